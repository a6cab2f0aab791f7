#include "reports/reports_controller.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "shell/amounts.h"
#include "data/codes.h"
#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"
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

// The day book's documents of the selected business in [from, to] (no voided one and no order,
// quotation or delivery challan), newest first and those of one moment the later made first, at
// most `limit` of them (?4; a negative limit is none); each with its postings in stored order and
// their accounts' names. The documents are picked first, so that a limit counts documents, not
// postings. They are found through the (business, kind, date) index, one kind at a time: the
// business's kinds are walked with one index step each, so that a period is read without reading
// the business's other documents. The rows come as the documents were picked, each with its
// postings through their (document, stored order) index: an outer sort of every posting would
// cost more than the rest.
constexpr const char* kDayBookSql =
    "WITH RECURSIVE kinds(kind) AS ("
    "SELECT (SELECT min(module_type) FROM txn_common_journal WHERE business_uuid = ?1) UNION ALL "
    "SELECT (SELECT min(module_type) FROM txn_common_journal WHERE business_uuid = ?1 AND module_type > kind) "
    "FROM kinds WHERE kind IS NOT NULL) "
    "SELECT j.id, j.txn_uuid, j.txn_number, j.txn_date, j.module_type, j.txn_amount, p.rowid, p.debit_amount, "
    "p.credit_amount, (SELECT c.name FROM chart_of_accounts c WHERE c.uuid = p.account_uuid LIMIT 1) "
    "FROM (SELECT d.id, d.txn_uuid, d.txn_number, d.txn_date, d.module_type, d.txn_amount FROM kinds "
    "JOIN txn_common_journal d ON d.business_uuid = ?1 AND d.module_type = kinds.kind "
    "WHERE kinds.kind NOT IN ('SOR', 'POR', 'SDC', 'SQU') AND d.txn_date >= ?2 AND d.txn_date <= ?3 "
    "AND d.txn_status <> 'TRVD' AND (d.is_deleted = 0 OR d.is_deleted IS NULL) "
    "ORDER BY d.txn_date DESC, d.id DESC LIMIT ?4) j "
    "LEFT JOIN txn_account_postings p ON p.txn_uuid = j.txn_uuid";
enum DayBookColumn { kId, kUuid, kNumber, kDate, kModule, kAmount, kPosting, kDebit, kCredit, kAccount };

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

std::vector<CustomRow> loadDayBook(std::int64_t from, std::int64_t to, int decimalPlaces,
                                   std::optional<std::size_t> limit) {
  const std::int64_t most = limit ? static_cast<std::int64_t>(*limit) : -1;
  std::vector<CustomRow> rows;
  // Each row's document: its date and id, which put the rows in order.
  struct Document {
    std::int64_t date, id;
    bool operator>(const Document& o) const { return date != o.date ? date > o.date : id > o.id; }
  };
  std::vector<Document> documents;
  std::unordered_map<std::int64_t, std::size_t> placeOf;
  std::size_t current = 0;
  db::forEachRow(db::RE_ZARIRAROdb(), kDayBookSql, {data::businessScope(), from, to, most}, [&](const db::RowCursor& row) {
    // A document's rows come together, one per posting (one without postings when it has none).
    const std::int64_t id = row.integer(kId);
    if (rows.empty() || documents[current].id != id) {
      const auto [at, added] = placeOf.try_emplace(id, rows.size());
      current = at->second;
      if (added) {
        CustomRow& r = rows.emplace_back();
        const std::int64_t date = row.fieldInteger(kDate).value_or(0);
        r.date = formatDateMillis(date, dayBookDateFormat).toStdString();
        r.txnNumber = row.fieldText(kNumber).value_or("");
        r.txnUuid = row.fieldText(kUuid).value_or("");
        r.moduleType = row.fieldText(kModule).value_or("");
        if (const auto amount = row.fieldReal(kAmount)) r.amount = data::doubleString(*amount, decimalPlaces);
        documents.push_back({date, id});
      }
    }
    if (row.isNull(kPosting)) return;
    CustomRow& r = rows[current];
    r.debits.push_back(row.fieldReal(kDebit).value_or(0.0));
    r.credits.push_back(row.fieldReal(kCredit).value_or(0.0));
    r.accountNames.push_back(row.fieldText(kAccount).value_or(""));
  });
  // The statement gives the documents in their order; should it not, they are put in it here.
  if (!std::is_sorted(documents.begin(), documents.end(), std::greater<>())) {
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return documents[a] > documents[b]; });
    std::vector<CustomRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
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
  loading_ = true;
  const auto failed = [this, done](const std::string& text) {
    // The list stays as it was; the user is told why it did not change (an export waiting for
    // the whole period is not made).
    loading_ = false;
    afterWhole_.clear();
    error.set(workerFailure(text, QStringLiteral("The day book could not be read")));
    showSnackBar(nullptr, error(), SnackBarTypes::error);
    if (done) done();
  };
  // The first screenful is read and shown first; a long period's rest follows.
  requests_.run<std::vector<CustomRow>>(
      this, [from, to, places] { return loadDayBook(from, to, places, kDayBookFirstScreen); },
      [this, done, failed, from, to, places](std::vector<CustomRow> first) {
        const bool whole = first.size() < kDayBookFirstScreen;
        error.set({});
        ++dayBookRead;
        dayBookWhole = whole;
        dayBookRows.set(std::move(first));
        if (whole) {
          loaded();
          if (done) done();
          return;
        }
        requests_.run<std::vector<CustomRow>>(
            this, [from, to, places] { return loadDayBook(from, to, places); },
            [this, done](std::vector<CustomRow> rows) {
              dayBookWhole = true;
              dayBookRows.set(std::move(rows));
              loaded();
              if (done) done();
            },
            failed);
      },
      failed);
}

void ReportsController::loaded() {
  loading_ = false;
  for (const auto& exportIt : std::exchange(afterWhole_, {})) exportIt();
}

bool ReportsController::waitForWholePeriod(std::function<void()> exportIt) {
  if (dayBookWhole) return false;
  if (loading_) afterWhole_.push_back(std::move(exportIt));
  else showSnackBar(nullptr, QStringLiteral("The day book could not be read"), SnackBarTypes::error);
  return true;
}

void ReportsController::pickPeriod(QDate first, QDate last, std::function<void()> done) {
  fromDate.set(dayStart(first));
  toDate.set(endOfDay(last));
  getDayBookData(std::move(done));
}

QString ReportsController::getDownloadPath() { return kv::app::getDownloadPath(); }

QString ReportsController::downloadXLS() {
  if (waitForWholePeriod([this] { downloadXLS(); })) return {};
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
  if (waitForWholePeriod([this] { shareXLS(); })) return {};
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
