// A process that writes the day book's workbook of a generated period into a folder, through the
// real controller and its export thread, for the test that kills it on the way:
//   kv_export_writer FOLDER DOCUMENTS pause|run
// It prints "progress <done> <total>" as the export goes and "done <path>" at its end. With
// "pause" the export's thread stops the first time it says how far it is (its first rows written)
// and prints "paused", so the export waits mid-way until the process is killed.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <QApplication>
#include <QDate>

#include "core/ledger/ledger_book.h"
#include "db/database.h"
#include "reports/reports_controller.h"
#include "shell/file_exports.h"
#include "shell/theme.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FOLDER DOCUMENTS pause|run\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const int documents = std::atoi(argv[2]);
  const bool pause = std::string(argv[3]) == "pause";
  setvbuf(stdout, nullptr, _IONBF, 0);

  using namespace kv;
  using ledger::test::day;
  ledger::test::LedgerBook book;
  const std::string till = book.account("Till", ledger::test::type::assets, std::nullopt);
  const std::string sales = book.account("Sales", ledger::test::type::revenue, std::nullopt);
  // One transaction for all the rows.
  std::vector<db::Statement> rows;
  for (int i = 0; i < documents; ++i) {
    const std::string txn = "d" + std::to_string(i);
    rows.push_back(data::getInsertQuery(
        "txn_common_journal", {{"txn_uuid", txn}, {"txn_number", txn + "-no"}, {"txn_date", day(2025, 3, 1) + i * 1000},
                               {"module_type", "INV"}, {"txn_status", "TRAP"}, {"txn_amount", 10.0 + i},
                               {"is_deleted", 0}, {"business_uuid", *data::selectedBusinessUuid()}}));
    for (const auto& [account, debit, credit] : {std::tuple{till, 10.0 + i, 0.0}, std::tuple{sales, 0.0, 10.0 + i}})
      rows.push_back(data::getInsertQuery("txn_account_postings", {{"txn_uuid", txn}, {"account_uuid", account},
                                                                    {"debit_amount", debit}, {"credit_amount", credit}}));
  }
  if (const auto written = db::RE_ZARIRAROdb().executeBatch(rows); !written.success) {
    std::fprintf(stderr, "%s\n", written.error.c_str());
    return 1;
  }
  db::DatabaseModel::closeAll();  // the worker opens it again on its thread

  app::setDownloadFolder(folder);
  app::reports::ReportsController controller;
  std::mutex m;
  std::condition_variable never;
  if (pause)
    app::reports::setDayBookExportStepHook([&](std::int64_t) {
      std::unique_lock lock(m);
      std::printf("paused\n");
      never.wait(lock, [] { return false; });
    });
  controller.exporting.listen(&controller, [&](const std::optional<app::reports::ExportProgress>& p) {
    if (p) std::printf("progress %lld %lld\n", static_cast<long long>(p->done), static_cast<long long>(p->total));
  });
  controller.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 2), [&] {
    controller.downloadXLS([&](const QString& path) {
      std::printf("done %s\n", path.toLocal8Bit().constData());
      app.quit();
    });
  });
  app.exec();
  std::fflush(stdout);
  _exit(0);  // the worker's thread is not waited for
}
