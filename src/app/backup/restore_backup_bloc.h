#pragma once
// Backup and restore of the whole business database: to and from the server as Base64 text,
// and to and from backup files on this machine (a manual one and an automatic one per user).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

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

// The folder of the backup files: "backups" in the application's data folder.
std::filesystem::path backupFolder();
// "RE_ZARIRARO_" or "RE_ZARIRARO_AUTO_" + uuid + ".db" in that folder; none when the uuid holds
// anything but uuid characters (it comes from the server).
std::optional<std::filesystem::path> backupFile(const std::string& uuid, bool automatic);

// What the user is told when the server's answer to a restore cannot be read.
inline constexpr const char* kUnreadableBackupAnswer = "The backup sent by the server could not be read";

// Asks the server for the backup of the user signed in with `mobile` and puts it in place of the
// book (checked, the old file kept as a copy), then stores the backup's schema version and calls
// `done`. On any failure the book stays as it was and `failed` gets a text for the user. Nothing
// is called once `context` is gone.
void restoreCloudBackup(ApiService& api, const std::string& mobile, QObject* context, std::function<void()> done,
                        std::function<void(const std::string&)> failed);

class RestoreBackupBloc : public BlocBase {
  Q_OBJECT
 public:
  using NavigatorSource = std::function<Navigator*()>;
  RestoreBackupBloc(ApiService& api, LoginService& upload, NavigatorSource navigator = {}, QObject* parent = nullptr);

  const std::vector<FileDetail>& list() const { return list_; }

  // Whether backup files may be used here; on Windows and macOS never.
  bool askForPermission(bool showMessage, bool askIfNeeded, const std::string& messagePrefix);

 private:
  void getLocalBackUp(const GetLocalBackUp& event);
  void cloudBackup(const std::string& mobile);
  void fileBackup(bool automatic);
  void restore(const RestoreBackup& event);
  void restored();
  FileDetail cloudEntry() const;
  // While a transfer runs, the loading message carries how much of it has moved ("... 42%").
  void showProgress(ApiService& client, void (ApiService::*signal)(qint64, qint64), std::string message);
  void endProgress();

  ApiService& api_;
  LoginService& upload_;
  NavigatorSource navigator_;
  std::vector<FileDetail> list_;
  QMetaObject::Connection progress_;
  int shownPercent_ = -1;
};

}  // namespace kv::app::backup
