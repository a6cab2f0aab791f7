#pragma once
// "/database-recovery": shown instead of a stuck screen when the book on this computer cannot be
// opened or a read meets a damaged file. It says so and offers the ways on: each earlier copy of
// the file that can take the book's place (it passes the integrity check, opens as a business
// book and, while someone is signed in, is that user's; each named by its business and the
// moment it was put aside), the cloud backup (signed in) or signing in for it, a backup file, or
// quitting. Nothing is deleted unless the user picks a way: the damaged file is then kept as a
// copy by the replacement itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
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

class DatabaseRecoveryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit DatabaseRecoveryScreen(ApiService& api, QWidget* parent = nullptr);

  // One button per copy offered, newest first (empty until the copies have been checked).
  const std::vector<QPushButton*>& copyButtons() const { return copyButtons_; }
  // True once the copies have been checked and their buttons made.
  bool copiesListed() const { return copiesListed_; }
  QPushButton* cloudButton() const { return cloud_; }
  QPushButton* fileButton() const { return file_; }
  QPushButton* quitButton() const { return quit_; }
  QString statusText() const;

  // Puts the bytes in place of the book, then runs the start-up check again.
  void restoreFrom(std::string bytes);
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
};

}  // namespace kv::app::backup
