#pragma once
// "/database-recovery": shown instead of a stuck screen when the book on this computer cannot be
// opened: a read met a damaged file, or a table of it could not be brought up to date for this
// version (the reason is said). It offers the ways on: each earlier copy of the file that can
// take the book's place (it passes the integrity check, opens as a business book and, while
// someone is signed in, is that user's; each named by its business and the moment it was put
// aside), the cloud backup (signed in) or signing in for it, a backup file, or quitting. Nothing
// is deleted unless the user picks a way: the book is then kept as a copy by the replacement
// itself (a damaged one apart from the good copies).
//
// A sound book that cannot be written (a read-only file or folder, a full disk) is not called
// damaged: the screen says why and offers only to try again or to quit, no replacement.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kv::app {
class ApiService;
}

namespace kv::db {
struct BookOwner;
}

namespace kv::app::backup {

// An earlier copy of the book the recovery can offer.
struct EarlierCopy {
  std::filesystem::path file;
  std::string businessName;
  std::int64_t savedAt = 0;  // when it was put aside (epoch milliseconds)
};

// The copies kept beside the book that can take its place, newest first: each passes the
// integrity check, is a business book and, with an owner, is the owner's.
std::vector<EarlierCopy> soundEarlierCopies(const std::optional<kv::db::BookOwner>& owner);
// Whether the kept copy is a book signed out of (no user row left in it) whose business is the
// signed-in user's default business: offered to that user among the earlier books.
bool signedOutBookOf(const std::filesystem::path& file, const kv::db::BookOwner& owner);
// Such a copy made the user's: written whole into a new file beside the book (".adopted.part",
// for the caller to install and remove) with the user's row added; the copy stays as it is.
// Throws with a plain message.
std::filesystem::path adoptedCopyOf(const std::filesystem::path& file, const kv::db::BookOwner& owner);

// Why the screen is shown: the route's argument (a map of "kind" and "reason"; none: damaged).
struct RecoveryReason {
  enum class Kind { damaged, outOfDate, cannotWrite };
  Kind kind = Kind::damaged;
  QString reason;  // the plain reason, said on the screen (none for a damaged book)
  QVariant toArgument() const;
  static RecoveryReason fromArgument(const QVariant& argument);
};

class DatabaseRecoveryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit DatabaseRecoveryScreen(ApiService& api, QWidget* parent = nullptr)
      : DatabaseRecoveryScreen(api, RecoveryReason{}, parent) {}
  DatabaseRecoveryScreen(ApiService& api, const RecoveryReason& why, QWidget* parent = nullptr);

  // One button per copy offered, newest first (empty until the copies have been checked).
  const std::vector<QPushButton*>& copyButtons() const { return copyButtons_; }
  // True once the copies have been checked and their buttons made.
  bool copiesListed() const { return copiesListed_; }
  QPushButton* cloudButton() const { return cloud_; }
  QPushButton* fileButton() const { return file_; }
  QPushButton* quitButton() const { return quit_; }
  // Shown when the book cannot be written: the start-up check again.
  QPushButton* retryButton() const { return retry_; }
  QString statusText() const;

  // Puts the file (an ordinary one only) in place of the book, then runs the start-up check again.
  void restoreFromFile(const std::filesystem::path& file);

 private:
  void restoreFromCloud();
  void busy(const QString& text);
  void failed(const std::string& why);

  ApiService& api_;
  QLabel* status_ = nullptr;
  QVBoxLayout* copies_ = nullptr;
  std::vector<QPushButton*> copyButtons_;
  bool copiesListed_ = false;
  QPushButton* cloud_ = nullptr;
  QPushButton* file_ = nullptr;
  QPushButton* quit_ = nullptr;
  QPushButton* retry_ = nullptr;
};

}  // namespace kv::app::backup
