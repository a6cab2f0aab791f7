#pragma once
// Backup and restore of the whole business database: to and from the server as Base64 text,
// and to and from backup files on this machine (a manual one and an automatic one per user).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QTemporaryFile>

#include "shell/api_service.h"
#include "shell/bloc.h"

namespace kv::app {
class Navigator;
}

namespace kv::app::backup {

enum class BackupTypes { local, cloud, auto_ };

// One entry of the backups offered: a file on this machine, or none for the server's backup.
struct FileDetail {
  std::optional<std::filesystem::path> file;
  QString title;
  QString subtitle;
  QString icon;  // the icon's name (iconPath)
};

// Events.
struct BackupRestoreEvent : BlocEvent {};
struct GetLocalBackUp : BackupRestoreEvent {
  explicit GetLocalBackUp(std::string u) : uuid(std::move(u)) {}
  std::string uuid;
};
struct MakeBackup : BackupRestoreEvent {
  MakeBackup(BackupTypes t, std::string m) : type(t), mobile(std::move(m)) {}
  BackupTypes type;
  std::string mobile;  // the cloud backup's only
};
struct RestoreBackup : BackupRestoreEvent {
  explicit RestoreBackup(std::optional<std::filesystem::path> f, bool flag = true) : file(std::move(f)), flag(flag) {}
  std::optional<std::filesystem::path> file;
  bool flag;
};
// After a cloud backup met another computer's newer backup (BackupConflictState): keep this
// computer's book (the cloud backup is brought here as an earlier book first, then this book
// takes its place in the cloud) or the cloud backup (nothing is uploaded).
struct ResolveBackupConflict : BackupRestoreEvent {
  explicit ResolveBackupConflict(bool keep) : keepThisComputersBook(keep) {}
  bool keepThisComputersBook;
};
// At sign-in, instead of restoring: the book on this computer, which is the user's, is kept and
// opened.
struct KeepLocalBook : BackupRestoreEvent {};

// States.
struct RestoreBackupState : BlocState {};
struct LoadingState : RestoreBackupState {
  explicit LoadingState(std::string m) : message(std::move(m)) {}
  std::string message;
};
struct ErrorState : RestoreBackupState {
  explicit ErrorState(std::string m) : message(std::move(m)) {}
  std::string message;
};
struct DataRestoredBackedUpState : RestoreBackupState {
  explicit DataRestoredBackedUpState(std::string m) : message(std::move(m)) {}
  std::string message;
};
struct FetchedDataFromStorage : RestoreBackupState {};
// The cloud backup was replaced by another computer since this one last restored or backed up:
// the user chooses which book to keep (ResolveBackupConflict).
struct BackupConflictState : RestoreBackupState {
  explicit BackupConflictState(BackupConflict c) : conflict(std::move(c)) {}
  BackupConflict conflict;
};

// The book on this computer as a restore meets it: whether it is the signed-in user's (signed in
// now, or signed out of and of the user's business), and whether it has changes that are not in
// the cloud backup it descends from (or its descent is not known), up to when.
struct LocalBook {
  bool usersBook = false;
  bool unsentChanges = false;
  // Not the user's: a book another account signed out of here with changes not in its cloud backup.
  bool othersUnsentWork = false;
  std::string businessName;
  std::int64_t changedAt = 0;
};
// Read on the database worker.
LocalBook readLocalBook();

// A book signed out of on this computer that is the signed-in user's (it holds the user's
// default business, as the server named it at sign-in) gets its user row back, so that it opens
// as the user's and, once replaced, is offered among the user's earlier books. Database worker.
void adoptSignedOutBook();

// The folder of the backup files: "backups" in the application's data folder.
std::filesystem::path backupFolder();
// "RE_ZARIRARO_" or "RE_ZARIRARO_AUTO_" + uuid + ".db" in that folder; none when the uuid holds
// anything but uuid characters (it comes from the server).
std::optional<std::filesystem::path> backupFile(const std::string& uuid, bool automatic);

// What the user is told when the server's answer to a restore cannot be read.
inline constexpr const char* kUnreadableBackupAnswer = "The backup sent by the server could not be read";

// The cloud backup brought to this computer: a temporary file (removed with the last copy of
// the handle), the backup's identity and its schema version.
struct FetchedBackup {
  std::shared_ptr<QTemporaryFile> file;
  std::string backupId;
  std::string dbVersion;
};
// Brings the backup of the user signed in with `mobile` from the server, piece by piece, into a
// temporary file. On any failure `failed` gets a text for the user. Nothing is called once
// `context` is gone.
void fetchCloudBackup(ApiService& api, const std::string& mobile, QObject* context,
                      std::function<void(FetchedBackup)> done, std::function<void(const std::string&)> failed);

// Asks the server for the backup of the user signed in with `mobile` and puts it in place of the
// book (checked, the old file kept as a copy), then stores the backup's schema version and notes
// that the book descends from that backup, and calls `done`. On any failure the book stays as it
// was and `failed` gets a text for the user. Nothing is called once `context` is gone.
void restoreCloudBackup(ApiService& api, const std::string& mobile, QObject* context, std::function<void()> done,
                        std::function<void(const std::string&)> failed);

// Brings the cloud backup to this computer as an earlier book beside the book (checked as a
// replacement checks a book; offered then in Backup & Restore), without putting it in place.
void keepCloudBackupHere(ApiService& api, const std::string& mobile, QObject* context, std::function<void()> done,
                         std::function<void(const std::string&)> failed);

// Notes that the book on this computer descends from the cloud backup `backupId` as it is now
// (kv::data::CloudBackupBase), then `done`.
void rememberCloudBackup(const std::string& backupId, QObject* context, std::function<void()> done);

class RestoreBackupBloc : public BlocBase {
  Q_OBJECT
 public:
  using NavigatorSource = std::function<Navigator*()>;
  RestoreBackupBloc(ApiService& api, LoginService& upload, NavigatorSource navigator = {}, QObject* parent = nullptr);

  const std::vector<FileDetail>& list() const { return list_; }
  // The book on this computer, as the last listing found it.
  const LocalBook& localBook() const { return localBook_; }

  // Whether backup files may be used here; on Windows and macOS never.
  bool askForPermission(bool showMessage, bool askIfNeeded, const std::string& messagePrefix);

 private:
  void getLocalBackUp(const GetLocalBackUp& event);
  // Uploads the book naming its base: the cloud backup it descends from, or `replacing` (the one
  // the user chose to replace).
  void cloudBackup(const std::string& mobile, std::optional<std::string> replacing = std::nullopt);
  void resolveConflict(bool keepThisComputersBook);
  void keepLocalBook();
  void fileBackup(bool automatic);
  void restore(const RestoreBackup& event);
  void restored();
  std::optional<FileDetail> cloudEntry() const;
  // While a transfer runs, the loading message carries how much of it has moved ("... 42%").
  void showProgress(ApiService& client, void (ApiService::*signal)(qint64, qint64), std::string message);
  void endProgress();

  ApiService& api_;
  LoginService& upload_;
  NavigatorSource navigator_;
  std::vector<FileDetail> list_;
  LocalBook localBook_;
  std::optional<BackupConflict> conflict_;
  std::string conflictMobile_;
  QMetaObject::Connection progress_;
  int shownPercent_ = -1;
};

}  // namespace kv::app::backup
