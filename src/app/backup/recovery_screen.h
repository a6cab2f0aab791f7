#pragma once
// "/database-recovery": shown at start-up instead of the splash's endless message when the
// book on this computer cannot be opened. It says so and offers the ways on: the previous copy
// of the file (the newest kept copy that passes the integrity check), the cloud backup (signed in)
// or signing in for it, a backup file, or quitting. Nothing is deleted unless the user picks a
// way: the damaged file is then kept as the previous copy by the replacement itself.
#include <filesystem>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kv::app {
class ApiService;
}

namespace kv::app::backup {

// The earlier copy the recovery offers: the newest of the dated copies kept beside the book by
// every replacement that passes the integrity check; none when no copy does.
std::optional<std::filesystem::path> soundEarlierCopy();

class DatabaseRecoveryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit DatabaseRecoveryScreen(ApiService& api, QWidget* parent = nullptr);

  QPushButton* previousCopyButton() const { return previous_; }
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
  std::optional<std::filesystem::path> previousCopy_;
  QLabel* status_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* cloud_ = nullptr;
  QPushButton* file_ = nullptr;
  QPushButton* quit_ = nullptr;
};

}  // namespace kv::app::backup
