/*
 * Loads the balance sheet, the profit and loss or the trial balance for the chosen dates and
 * exports them as workbooks. The controller turns its dates into milliseconds, passes them to a
 * query and takes the outcome into master, error and isLoaded. The generators read their dates
 * from the controller that creates them; two of them write sections handed in by the caller, while
 * the trial balance export runs a query of its own. onInit has to run before dates are picked,
 * because it stores the report type and attaches the listeners behind the reload.
 */
#include "reports/report_controller.h"

#include "shell/amounts.h"
#include "data/session.h"
#include "shell/file_exports.h"
#include "shell/formats.h"
#include "shell/day_range.h"
#include "ledger/report_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "reports/report_files.h"
#include "reports/statement_workbooks.h"
#include "shell/snack_bar.h"
#include "shell/user_text.h"

namespace kv::app::reports {

using ledger::BalanceSheetModel;

namespace {

// The formatted dates also go into file names, so the pattern has to stay free of characters such
// as a slash.
constexpr const char* kSheetDateFormat = "dd-MMM-yyyy";  // 05-Apr-2024

QDateTime now() { return QDateTime::fromMSecsSinceEpoch(platform::nowMillis()); }

// The first day of the statements' default period: 1 April of the financial year that holds
// today, as the balance sheet splits its earnings (never the first year the settings name).
QDate financialYearStart() {
  // On 10 February 2025 this gives 1 April 2024, and on 2 April 2025 it gives 1 April 2025. The
  // instant is read in local time and only its date is kept.
  return QDateTime::fromMSecsSinceEpoch(ledger::financialYearStartFor(platform::nowMillis())).date();
}

// The layout a workbook's name carries, so that the two layouts of one period are two files.
QString layoutName(bool withLedgers) {
  return withLedgers ? QStringLiteral("Group with Ledger") : QStringLiteral("Group Wise");
}

// The balance sheet passes an empty `to`, since it stands for a single day.
StatementPage page(const WorkbookHeading& heading, std::string from, std::string to) {
  return {heading, std::move(from), std::move(to), businessDecimalLimit()};
}

}  // namespace

// reportTypeArgument compares against these texts, so a changed text here also changes which
// arguments are accepted.
std::string toString(ReportType type) {
  switch (type) {
    case ReportType::balance_sheet:
      return "ReportType.balance_sheet";
    case ReportType::profit_loss:
      return "ReportType.profit_loss";
    case ReportType::trail_balance:
      return "ReportType.trail_balance";
  }
  return {};
}

std::optional<ReportType> reportTypeArgument(const QVariant& argument) {
  // Anything but a string, an unset argument included, gives no type.
  if (argument.typeId() != QMetaType::QString) return std::nullopt;
  std::string text = argument.toString().toStdString();
  // Accepts both the short and the full form: "profit_loss" becomes "ReportType.profit_loss", and
  // a text that already has the prefix is left alone. The comparison is case-sensitive.
  if (text.rfind("ReportType.", 0) != 0) text = "ReportType." + text;
  for (ReportType t : {ReportType::balance_sheet, ReportType::profit_loss, ReportType::trail_balance})
    if (toString(t) == text) return t;
  return std::nullopt;
}

QDateTime endOfDay(QDate day) { return dayEnd(day); }

// ---- writers ----

std::string StatementXlGenerator::dateText(const QDateTime& date) const {
  // The temporary byte array lives until the end of the full expression, so the pointer stays
  // valid during the call.
  return formatDate(date, dateFormat_.toLatin1().constData()).toStdString();
}

QString StatementXlGenerator::saveAndOpen(const Sheet& sheet, const QString& fileName) const {
  const SavedWorkbook saved = writeWorkbook(sheet, getDownloadPath(), fileName);
  if (saved.path.isEmpty()) {
    showSnackBar(nullptr, saved.error, SnackBarTypes::error);
    return {};
  }
  showSnackBar(nullptr, savedMessage(saved.path), SnackBarTypes::success);
  openWithSystemHandler(saved.path);
  return saved.path;
}

QString BalanceSheetXlGenerator::exportBalanceSheetXLS(const std::vector<BalanceSheetModel>& sections,
                                                       bool withLedgers) const {
  // Without sections no file is written and no message shown; the caller sees only the empty path.
  if (sections.empty()) return {};
  const std::string asOn = dateText(controller_.asOnDate());
  const Sheet sheet = balanceSheetSheet(sections, withLedgers, page(WorkbookHeading::ofSelectedBusiness(), asOn, {}));
  // Gives a name such as "Balance Sheet 05-Apr-2024 (Group Wise).xlsx". Passing both texts to one
  // arg call fills the places in a single pass, so neither text is searched for further markers.
  return saveAndOpen(sheet, QStringLiteral("Balance Sheet %1 (%2).xlsx").arg(QString::fromStdString(asOn), layoutName(withLedgers)));
}

QString ProfitLossXlGenerator::exportProfitLossXl(const std::vector<BalanceSheetModel>& sections,
                                                  bool withLedgers) const {
  if (sections.empty()) return {};
  const std::string from = dateText(controller_.fromDate());
  const std::string to = dateText(controller_.toDate());
  const Sheet sheet = profitLossSheet(sections, withLedgers, page(WorkbookHeading::ofSelectedBusiness(), from, to));
  return saveAndOpen(sheet, QStringLiteral("Profit and Loss %1 to %2 (%3).xlsx")
                                .arg(QString::fromStdString(from), QString::fromStdString(to), layoutName(withLedgers)));
}

// Returns before the workbook exists. `done` receives the path later, or an empty string when
// there was no data or the read or save failed.
void TrailBalanceXlGenerator::exportTrailBalance(bool withLedgers, std::function<void(QString)> done) const {
  // The dates are taken before the query starts, so a period picked meanwhile cannot make the
  // heading or file name differ from the data.
  const std::int64_t from = controller_.fromDate().toMSecsSinceEpoch();
  const std::int64_t to = controller_.toDate().toMSecsSinceEpoch();
  const std::string fromText = dateText(controller_.fromDate());
  const std::string toText = dateText(controller_.toDate());
  auto finish = [done](const QString& path) {
    if (done) done(path);
  };
  // The result callback uses `this`, so the generator must still exist when it runs; the
  // controller that owns the generator is passed along as the context.
  DatabaseWorker::instance().run<std::vector<ledger::TrialBalanceExport>>(
      &controller_,
      [from, to] { return ledger::ReportService().getTrialBalanceExport(from, to).dataClass.value_or(std::vector<ledger::TrialBalanceExport>{}); },
      [this, withLedgers, fromText, toText, finish](std::vector<ledger::TrialBalanceExport> sections) {
        if (sections.empty()) return finish({});
        const Sheet sheet =
            trialBalanceSheet(sections, withLedgers, page(WorkbookHeading::ofSelectedBusiness(), fromText, toText));
        finish(saveAndOpen(sheet, QStringLiteral("Trail Balance %1 to %2 (%3).xlsx")
                                      .arg(QString::fromStdString(fromText), QString::fromStdString(toText),
                                           layoutName(withLedgers))));
      },
      [finish](const std::string& error) {
        showSnackBar(nullptr, workerFailure(error, QStringLiteral("The trial balance could not be read")),
                     SnackBarTypes::error);
        finish({});
      });
}

// ---- controller ----

CommonReportController::CommonReportController(QObject* parent)
    : Controller(parent),
      asOnDate(now()),
      fromDate(dayStart(financialYearStart())),
      toDate(now()) {}

// Defined where the generator types are complete, as std::unique_ptr needs in order to delete
// them.
CommonReportController::~CommonReportController() = default;

// Created on the first call and reused afterwards; the reference is valid as long as the
// controller lives.
BalanceSheetXlGenerator& CommonReportController::balanceSheetXlGenerator() {
  if (!balanceSheetXl_) balanceSheetXl_ = std::make_unique<BalanceSheetXlGenerator>(kSheetDateFormat, *this);
  return *balanceSheetXl_;
}

ProfitLossXlGenerator& CommonReportController::profitLossXlGenerator() {
  if (!profitLossXl_) profitLossXl_ = std::make_unique<ProfitLossXlGenerator>(kSheetDateFormat, *this);
  return *profitLossXl_;
}

TrailBalanceXlGenerator& CommonReportController::trailBalanceXlGenerator() {
  if (!trailBalanceXl_) trailBalanceXl_ = std::make_unique<TrailBalanceXlGenerator>(kSheetDateFormat, *this);
  return *trailBalanceXl_;
}

void CommonReportController::onInit(ReportType type) {
  type_ = type;
  // The constructor leaves toDate at the current moment; moving it to the end of the day takes in
  // all of today before the first query reads it.
  toDate.set(endOfDay(toDate().date()));
  fromDate.set(dayStart(fromDate().date()));
  getResult(type_);
  isLoaded.listen(this, [this](bool) { update(); });
  // Only asOnDate reloads through a listener. fromDate and toDate have none here, so pickPeriod
  // reloads explicitly.
  asOnDate.listen(this, [this](const QDateTime&) {
    getResult(type_);
    platform::debugLog("isUpdateCalling");
    update();
  });
}

void CommonReportController::getResult(ReportType type) {
  isLoaded.set(false);
  error.set({});
  // The worker function gets plain copies of the dates and does not touch the controller's fields.
  const std::int64_t asOn = asOnDate().toMSecsSinceEpoch();
  const std::int64_t from = fromDate().toMSecsSinceEpoch();
  const std::int64_t to = toDate().toMSecsSinceEpoch();
  requests_.run<std::vector<BalanceSheetModel>>(
      this,
      [type, asOn, from, to] {
        const ledger::ReportService service;
        switch (type) {
          case ReportType::balance_sheet:
            return service.getBalanceSheetWithGroups(asOn).dataClass.value_or(std::vector<BalanceSheetModel>{});
          case ReportType::profit_loss:
            return service.getProfitLossReport(from, to).dataClass.value_or(std::vector<BalanceSheetModel>{});
          case ReportType::trail_balance:
            return service.getTrialBalance(from, to).dataClass.value_or(std::vector<BalanceSheetModel>{});
        }
        return std::vector<BalanceSheetModel>{};
      },
      [this](std::vector<BalanceSheetModel> sections) {
        // The sections are stored before isLoaded is set, because its listener calls update() and
        // the view should then find the new data.
        master = std::move(sections);
        error.set({});
        isLoaded.set(true);
      },
      [this](const std::string& text) {
        // isLoaded stays false on failure, so no listener refreshes the view and update() is
        // called directly. master keeps its previous sections.
        error.set(workerFailure(text, QStringLiteral("The report could not be read")));
        update();
      });
}

// The listener attached in onInit does the reload, so there is no getResult call here.
void CommonReportController::pickAsOnDate(QDate day) { asOnDate.set(endOfDay(day)); }

void CommonReportController::pickPeriod(QDate first, QDate last) {
  // Both ends are set before the single getResult, so the query never sees a new start with an old
  // end.
  fromDate.set(dayStart(first));
  toDate.set(endOfDay(last));
  getResult(type_);
  update();
}

}  // namespace kv::app::reports
