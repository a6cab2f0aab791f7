#pragma once
// The controller of the three financial statement screens: the reporting period, the statement
// tree of the screen's report type as the ledger's report queries give it, and the three
// spreadsheet writers that read the period from it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QVariant>

#include "shell/database_worker.h"
#include "ledger/report_model.h"
#include "shell/observable.h"
#include "reports/sheet.h"

namespace kv::app::reports {

enum class ReportType { balance_sheet, profit_loss, trail_balance };

// "ReportType." followed by the member's name.
std::string toString(ReportType type);
// The report type a statement route was opened with: the member's name ("profit_loss") or its
// text form ("ReportType.profit_loss"); none for anything else.
std::optional<ReportType> reportTypeArgument(const QVariant& argument);

class CommonReportController;

// What the writers share: the date format "dd-MMM-y" of the period in the sheet and the file
// name, and where the file goes. `done` (tests, the menu) gets the written file's path, empty
// when nothing was written.
class StatementXlGenerator {
 public:
  StatementXlGenerator(QString dateFormat, CommonReportController& controller)
      : dateFormat_(std::move(dateFormat)), controller_(controller) {}
  std::string dateText(const QDateTime& date) const;

 protected:
  // Writes the sheet under the file name (numbered when taken) in the download folder, says where
  // it went and opens it; a failure is shown in an error message.
  QString saveAndOpen(const Sheet& sheet, const QString& fileName) const;
  QString dateFormat_;
  CommonReportController& controller_;
};

class BalanceSheetXlGenerator : public StatementXlGenerator {
 public:
  using StatementXlGenerator::StatementXlGenerator;
  // "Balance Sheet <as-on date> (<layout>).xlsx", the layout "Group Wise" or "Group with
  // Ledger"; nothing when the statement has not loaded.
  QString exportBalanceSheetXLS(const std::vector<ledger::BalanceSheetModel>& sections, bool withLedgers) const;
};

class ProfitLossXlGenerator : public StatementXlGenerator {
 public:
  using StatementXlGenerator::StatementXlGenerator;
  // "Profit and Loss <from> to <to> (<layout>).xlsx"; nothing when the statement has not loaded.
  QString exportProfitLossXl(const std::vector<ledger::BalanceSheetModel>& sections, bool withLedgers) const;
};

class TrailBalanceXlGenerator : public StatementXlGenerator {
 public:
  using StatementXlGenerator::StatementXlGenerator;
  // Queries the trial-balance export of the controller's period, then writes
  // "Trail Balance <from> to <to> (<layout>).xlsx".
  void exportTrailBalance(bool withLedgers, std::function<void(QString)> done = {}) const;
};

class CommonReportController : public Controller {
  Q_OBJECT
 public:
  // The period from the financial year's start to now, the balance sheet as on now.
  explicit CommonReportController(QObject* parent = nullptr);
  ~CommonReportController() override;

  Rx<QDateTime> asOnDate;
  Rx<bool> isLoaded{false};
  Rx<QDateTime> fromDate;
  Rx<QDateTime> toDate;
  // Why the last query failed; empty while none failed since.
  Rx<QString> error;
  std::vector<ledger::BalanceSheetModel> master;

  BalanceSheetXlGenerator& balanceSheetXlGenerator();
  ProfitLossXlGenerator& profitLossXlGenerator();
  TrailBalanceXlGenerator& trailBalanceXlGenerator();

  // Once, when the screen registers the controller: the period's bounds set to whole days, the
  // first query started and the listeners attached.
  void onInit(ReportType type);
  ReportType reportType() const { return type_; }

  // Starts the query of the type for the current dates; `master` and `isLoaded` follow when it
  // completes. The latest query wins over one started before it.
  void getResult(ReportType type);

  // A picked as-on date: that day up to its last moment.
  void pickAsOnDate(QDate day);
  // A picked period: the first day from 00:00, the last day up to its last moment.
  void pickPeriod(QDate first, QDate last);

 private:
  ReportType type_ = ReportType::balance_sheet;
  LatestRequest requests_;
  std::unique_ptr<BalanceSheetXlGenerator> balanceSheetXl_;
  std::unique_ptr<ProfitLossXlGenerator> profitLossXl_;
  std::unique_ptr<TrailBalanceXlGenerator> trailBalanceXl_;
};

// The last moment of a day (23:59:59.999, local time).
QDateTime endOfDay(QDate day);

}  // namespace kv::app::reports
