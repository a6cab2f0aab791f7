#pragma once
// A business book for the report screens: the builder's database with the financial year from
// 1 April 2024, the clock stopped at 15 March 2025 10:30:45.123, the written workbooks kept in a
// temporary folder, files "opened" and messages shown recorded instead.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include "core/ledger/ledger_book.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "shell/file_exports.h"
#include "platform/clock.h"
#include "reports/report_files.h"
#include "shell/snack_bar.h"
#include "app/app_quiet.h"

// QStrings in failure messages as their text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kv::app::reports::test {

using ledger::test::day;
using ledger::test::LedgerBook;
namespace type = ledger::test::type;
namespace group = ledger::test::group;

// Runs everything sent to the database worker and delivers the results.
// Until the application is quiet (app_quiet.h).
inline void settle() { kv::test::settleQuiet(); }

// With KV_SCREENSHOT_DIR set, writes the widget there as "<name>.png".
inline void shoot(QWidget* w, const QString& name) {
  const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct Message {
  QString text;
  SnackBarTypes type;
};

class ReportsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previousClock_ = platform::setClock(std::make_shared<platform::ManualClock>(kNow * 1000));
    setDownloadFolder(downloads_.path());
    setShareDirectory(shares_.path());
    previousOpener_ = setFileOpener([this](const QString& path) { opened.push_back(path); });
    previousSharer_ = setFileSharer([this](const QString& path) { sharedFiles.push_back(path); });
    previousObserver_ = setSnackBarObserver(
        [this](const QString& text, SnackBarTypes type, int) { messages.push_back({text, type}); });
  }
  void TearDown() override {
    settle();
    setFileOpener(previousOpener_);
    setFileSharer(previousSharer_);
    setSnackBarObserver(previousObserver_);
    setDownloadFolder({});
    setShareDirectory({});
    platform::setClock(previousClock_);
    db::DatabaseModel::closeAll();
  }

  // Files written into a folder, by name.
  static QStringList files(const QTemporaryDir& dir) { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

  static inline const std::int64_t kNow = day(2025, 3, 15, ((10 * 60 + 30) * 60 + 45) * 1000 + 123);

  LedgerBook book;
  QTemporaryDir downloads_;
  QTemporaryDir shares_;
  std::vector<QString> opened;       // files opened with the system's handler
  std::vector<QString> sharedFiles;  // files handed to the share stand-in
  std::vector<Message> messages;

 private:
  std::shared_ptr<platform::Clock> previousClock_;
  FileOpener previousOpener_;
  FileSharer previousSharer_;
  SnackBarObserver previousObserver_;
};

}  // namespace kv::app::reports::test

// The ledger book's account types and groups, by the names the report tests use.
namespace kv::app::reports {
namespace type = ledger::test::type;
namespace group = ledger::test::group;
}  // namespace kv::app::reports
