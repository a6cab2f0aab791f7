#include "reports/reports_controller.h"

#include <map>

#include "shell/amounts.h"
#include "data/codes.h"
#include "data/session.h"
#include "db/database.h"
#include "db/records.h"
#include "db/value.h"
#include "shell/file_exports.h"
#include "shell/formats.h"
#include "shell/day_range.h"
#include "platform/clock.h"
#include "reports/report_controller.h"
#include "reports/report_files.h"
#include "shell/snack_bar.h"
#include "shell/user_text.h"

namespace kv::app::reports {

namespace {

// The day book's documents: no voided one and no order, quotation or delivery challan.
db::Txn_common_journalFilterBuilder dayBookQuery(std::int64_t from, std::int64_t to,
                                                 std::vector<std::string> columns = {}) {
  auto q = db::Txn_common_journal().select(std::move(columns));
  q.txn_status().not_().equals("TRVD");
  for (const char* kind : {"SOR", "POR", "SDC", "SQU"}) q.and_().module_type().not_().equals(kind);
  q.and_().txn_date().lessThanOrEquals(to).and_().txn_date().greaterThanOrEquals(from);
  q.and_().business_uuid().equals(data::businessScope()).and_().is_deleted().equalsOrNull(0);
  q.orderByDesc("txn_date");
  return q;
}

QString fileNameNow() { return QString::number(platform::nowMillis()) + QStringLiteral(".xlsx"); }

}  // namespace

std::vector<ReportGroup> reportGroups() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> table{
      {"Sales", {"Sales Register", "Sales by Item", "Sales by Contact", "Sales by Performance", "SO", "HSN"}},
      {"Purchase",
       {"Purchase Register", "Purchase by Item", "Purchase by Vendor", "Purchase by Performance",
        "Category wise Purchase", "Batch Purchase"}},
      {"Barcode", {"Barcode", "Barcode"}},
      {"Cash and Bank", {"Cash Book", "Bank Book", "Bank Reconcillation"}},
      {"Daily Reports", {"Day Book", "Trial Balance", "General Ledger"}},
      {"Financial", {"Balance Sheet", "Profit & Loss", "Cash Flow", "Funds Flow"}},
      {"Performance Reports", {"Receivables", "Payables"}},
      {"Inventory Reports", {"Stock Summary", "Stock Performance", "Stock Ageing", "Stock Ledger"}},
      {"GST Reports",
       {"GSTR1", "HSN Wise Sales", "HSN Wise Purchase", "GST Wise Sales", "GST Wise Purchase", "Tax Liability",
        "Tax Impact", "GST Summary"}},
      {"TDS Reports", {"Deductions by Party", "Deductions by Section", "Lower Deductions", "TCS"}},
  };
  std::vector<ReportGroup> groups;
  for (const auto& [title, names] : table) groups.push_back(ReportGroup{title, names});
  return groups;
}

std::vector<CustomRow> loadDayBook(std::int64_t from, std::int64_t to, int decimalPlaces) {
  std::vector<CustomRow> rows;
  std::map<std::string, std::vector<std::size_t>> byTxn;
  // Read with a column list, so that a missing amount stays missing instead of taking the
  // column's default.
  const std::vector<std::string> columns{"txn_uuid", "txn_number", "txn_date", "module_type", "txn_amount"};
  for (const db::Txn_common_journal& j : dayBookQuery(from, to, columns).toList()) {
    CustomRow row;
    if (j.txn_date) row.date = formatDateMillis(*j.txn_date, dayBookDateFormat).toStdString();
    row.txnNumber = j.txn_number.value_or("");
    row.txnUuid = j.txn_uuid.value_or("");
    row.moduleType = j.module_type.value_or("");
    if (j.txn_amount) row.amount = data::doubleString(*j.txn_amount, decimalPlaces);
    byTxn[row.txnUuid].push_back(rows.size());
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return rows;

  // The postings of those documents in stored order, each with its account's name.
  const auto documents = dayBookQuery(from, to, {"txn_uuid"});
  const std::string sql =
      "SELECT p.txn_uuid, p.debit_amount, p.credit_amount, "
      "(SELECT c.name FROM chart_of_accounts c WHERE c.uuid = p.account_uuid LIMIT 1) AS account_name "
      "FROM txn_account_postings p WHERE p.txn_uuid IN (" +
      documents.sql() + ") ORDER BY p.rowid";
  for (const Json& posting : db::RE_ZARIRAROdb().queryRows(sql, documents.arguments())) {
    auto it = byTxn.find(kv::asText(posting["txn_uuid"]).value_or(""));
    if (it == byTxn.end()) continue;
    for (std::size_t index : it->second) {
      CustomRow& row = rows[index];
      row.debits.push_back(kv::asReal(posting["debit_amount"]).value_or(0.0));
      row.credits.push_back(kv::asReal(posting["credit_amount"]).value_or(0.0));
      row.accountNames.push_back(kv::asText(posting["account_name"]).value_or(""));
    }
  }
  return rows;
}

Sheet dayBookSheet(const std::vector<CustomRow>& rows, const std::function<std::string(double)>& amountText) {
  Sheet sheet;
  CellStyle heading;
  heading.name = "Heading 4";
  heading.bold = true;
  heading.fontColor = 0x44546A;
  const char* heads[] = {"Date", "Txn No.", "Particulars", "Debit Amount ", "Credit Amount "};
  for (int col = 0; col < 5; ++col) sheet.write(1, col, heads[col], heading);
  int row = 2;
  for (const CustomRow& txn : rows) {
    sheet.write(row, 0, txn.date);
    sheet.write(row, 1, txn.txnNumber);
    for (std::size_t i = 0; i < txn.accountNames.size(); ++i) {
      const int r = row + static_cast<int>(i);
      sheet.write(r, 2, txn.accountNames[i]);
      sheet.write(r, 3, amountText(txn.debits[i]));
      sheet.write(r, 4, amountText(txn.credits[i]));
    }
    row += std::max<int>(1, static_cast<int>(txn.accountNames.size()));
  }
  return sheet;
}

ReportsController::ReportsController(QObject* parent)
    : Controller(parent),
      groups(reportGroups()),
      fromDate(dayStart(QDateTime::fromMSecsSinceEpoch(platform::nowMillis()).date().addDays(-30))),
      toDate(dayEnd(QDateTime::fromMSecsSinceEpoch(platform::nowMillis()).date())) {}

void ReportsController::getDayBookData(std::function<void()> done) {
  const std::int64_t from = fromDate().toMSecsSinceEpoch();
  const std::int64_t to = toDate().toMSecsSinceEpoch();
  const int places = businessDecimalLimit();
  requests_.run<std::vector<CustomRow>>(
      this, [from, to, places] { return loadDayBook(from, to, places); },
      [this, done](std::vector<CustomRow> rows) {
        error.set({});
        dayBookRows.set(std::move(rows));
        if (done) done();
      },
      [this, done](const std::string& text) {
        // The list stays as it was; the user is told why it did not change.
        error.set(workerFailure(text, QStringLiteral("The day book could not be read")));
        showSnackBar(nullptr, error(), SnackBarTypes::error);
        if (done) done();
      });
}

void ReportsController::pickPeriod(QDate first, QDate last, std::function<void()> done) {
  fromDate.set(dayStart(first));
  toDate.set(endOfDay(last));
  getDayBookData(std::move(done));
}

QString ReportsController::getDownloadPath() { return kv::app::getDownloadPath(); }

QString ReportsController::downloadXLS() {
  if (dayBookRows().empty()) return {};
  const Sheet sheet = dayBookSheet(dayBookRows(), [](double v) { return kv::realText(v); });
  const SavedWorkbook saved = writeWorkbook(sheet, getDownloadPath(), fileNameNow());
  if (saved.path.isEmpty()) {
    showSnackBar(nullptr, saved.error, SnackBarTypes::error);
    return {};
  }
  showSnackBar(nullptr, QStringLiteral("XLS Downloaded Successfully"), SnackBarTypes::success);
  return saved.path;
}

QString ReportsController::shareXLS() {
  if (dayBookRows().empty()) return {};
  const int places = businessDecimalLimit();
  const Sheet sheet = dayBookSheet(dayBookRows(), [places](double v) { return data::doubleString(v, places); });
  const SavedWorkbook saved = writeWorkbook(sheet, shareDirectory(), fileNameNow());
  if (saved.path.isEmpty()) {
    showSnackBar(nullptr, saved.error, SnackBarTypes::error);
    return {};
  }
  shareFile(saved.path);
  return saved.path;
}

}  // namespace kv::app::reports
