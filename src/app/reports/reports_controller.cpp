#include "reports/reports_controller.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <QDir>
#include <QFileInfo>
#include <utility>

#include "shell/amounts.h"
#include "data/codes.h"
#include "data/session.h"
#include "db/database.h"
#include "db/read_transaction.h"
#include "db/row_cursor.h"
#include "db/value.h"
#include "ledger/postings.h"
#include "shell/file_exports.h"
#include "shell/formats.h"
#include "shell/day_range.h"
#include "platform/clock.h"
#include "reports/report_controller.h"
#include "reports/report_files.h"
#include "shell/database_worker.h"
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
// The picked documents come newest first, or oldest first for a page near the end of a period
// (?7 documents stepped over from that side).
constexpr const char* kDayBookHead =
    "WITH RECURSIVE kinds(kind) AS ("
    "SELECT (SELECT min(module_type) FROM txn_common_journal WHERE business_uuid = ?1) UNION ALL "
    "SELECT (SELECT min(module_type) FROM txn_common_journal WHERE business_uuid = ?1 AND module_type > kind) "
    "FROM kinds WHERE kind IS NOT NULL) "
    "SELECT j.id, j.txn_uuid, j.txn_number, j.txn_date, j.module_type, j.txn_amount, p.rowid, p.debit_amount, "
    "p.credit_amount, (SELECT c.name FROM chart_of_accounts c WHERE c.uuid = p.account_uuid LIMIT 1), p.account_uuid "
    "FROM (SELECT d.id, d.txn_uuid, d.txn_number, d.txn_date, d.module_type, d.txn_amount FROM kinds "
    "JOIN txn_common_journal d ON d.business_uuid = ?1 AND d.module_type = kinds.kind "
    "WHERE kinds.kind NOT IN ('SOR', 'POR', 'SDC', 'SQU') AND d.txn_date >= ?2 AND d.txn_date <= ?3 "
    "AND (d.txn_date < ?5 OR d.id < ?6) "
    "AND d.txn_status <> 'TRVD' AND (d.is_deleted = 0 OR d.is_deleted IS NULL) ";
constexpr const char* kDayBookTail =
    " LIMIT ?4 OFFSET ?7) j "
    "LEFT JOIN txn_account_postings p ON p.txn_uuid = j.txn_uuid";
const std::string& dayBookSql(bool newestFirst) {
  static const std::string newest = std::string(kDayBookHead) + "ORDER BY d.txn_date DESC, d.id DESC" + kDayBookTail;
  static const std::string oldest = std::string(kDayBookHead) + "ORDER BY d.txn_date ASC, d.id ASC" + kDayBookTail;
  return newestFirst ? newest : oldest;
}
enum DayBookColumn { kId, kUuid, kNumber, kDate, kModule, kAmount, kPosting, kDebit, kCredit, kAccount, kAccountUuid };

// The round-off ledgers of the business (of every module that posts) and the name the day book
// gives the round-off of a document that has no posting of its own there.
struct RoundOffLedgers {
  std::unordered_set<std::string> uuids;
  std::string name = "Round Off";

  static RoundOffLedgers read() {
    RoundOffLedgers r;
    for (const char* module : {"INV", "SDN", "SCN", "PBL", "PDN", "PCN", "EXP"}) {
      try {
        if (const std::string* uuid = ledger::AccountRoles::load(module).accountIfSet("roundOffAc")) r.uuids.insert(*uuid);
      } catch (const std::exception&) {
        // A module without readable settings names no round-off ledger.
      }
    }
    for (const std::string& uuid : r.uuids) {
      const Json name = db::RE_ZARIRAROdb().queryScalar("SELECT name FROM chart_of_accounts WHERE uuid = ? LIMIT 1", {uuid});
      if (name.is_string() && !name.get<std::string>().empty()) {
        r.name = name.get<std::string>();
        break;
      }
    }
    return r;
  }
};

// A document's postings as the day book shows them: at the business's places and balanced (a
// book written before postings were kept at the business's places has documents whose rounded
// postings do not; the difference is shown on their round-off, see ledger::showAtDecimalPlaces).
void showBalanced(std::vector<double>& debits, std::vector<double>& credits, std::vector<std::string>& names,
                  const std::vector<bool>& roundOff, const RoundOffLedgers& ledgers, int places) {
  std::vector<ledger::ShownPosting> postings(debits.size());
  for (std::size_t i = 0; i < postings.size(); ++i) postings[i] = {debits[i], credits[i], i < roundOff.size() && roundOff[i]};
  const auto extra = ledger::showAtDecimalPlaces(postings, places);
  for (std::size_t i = 0; i < postings.size(); ++i) {
    debits[i] = postings[i].debit;
    credits[i] = postings[i].credit;
  }
  if (!extra) return;
  debits.push_back(extra->debit);
  credits.push_back(extra->credit);
  names.push_back(ledgers.name);
}
// How many documents the day book of a period lists (the same documents as above).
constexpr const char* kDayBookCountSql =
    "WITH RECURSIVE kinds(kind) AS ("
    "SELECT (SELECT min(module_type) FROM txn_common_journal WHERE business_uuid = ?1) UNION ALL "
    "SELECT (SELECT min(module_type) FROM txn_common_journal WHERE business_uuid = ?1 AND module_type > kind) "
    "FROM kinds WHERE kind IS NOT NULL) "
    "SELECT count(*) FROM kinds JOIN txn_common_journal d ON d.business_uuid = ?1 AND d.module_type = kinds.kind "
    "WHERE kinds.kind NOT IN ('SOR', 'POR', 'SDC', 'SQU') AND d.txn_date >= ?2 AND d.txn_date <= ?3 "
    "AND d.txn_status <> 'TRVD' AND (d.is_deleted = 0 OR d.is_deleted IS NULL)";

QString fileNameNow() { return QString::number(platform::nowMillis()) + QStringLiteral(".xlsx"); }

}  // namespace

QString dayBookKindTitle(const std::string& moduleType) {
  try {
    return QString::fromStdString(std::string(data::title(data::getTxnTypeFromModuleCode(moduleType))));
  } catch (const std::exception&) {
    return QString::fromStdString(moduleType);
  }
}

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
  return loadDayBookPage(from, to, decimalPlaces, limit, std::nullopt).rows;
}

std::int64_t countDayBook(std::int64_t from, std::int64_t to) {
  const Json n = db::RE_ZARIRAROdb().queryScalar(kDayBookCountSql, {data::businessScope(), from, to});
  return n.is_number_integer() ? n.get<std::int64_t>() : 0;
}

namespace {

// The day book's documents after `after` (or from the first), `skip` stepped over from the newest
// (or from the oldest when not `newestFirst`), at most `limit`; in the day book's order.
DayBookPage readDayBook(std::int64_t from, std::int64_t to, int decimalPlaces, std::optional<std::size_t> limit,
                        std::optional<DayBookPlace> after, std::size_t skip, bool newestFirst) {
  const std::int64_t most = limit ? static_cast<std::int64_t>(*limit) : -1;
  // After a place: the documents before it in the day book's order (an earlier moment, or the
  // same moment and made earlier).
  const std::int64_t upTo = after ? std::min(to, after->date) : to;
  const std::int64_t beforeDate = after ? after->date : std::numeric_limits<std::int64_t>::max();
  const std::int64_t beforeId = after ? after->id : 0;
  std::vector<CustomRow> rows;
  // Each row's document: its date and id, which put the rows in order.
  struct Document {
    std::int64_t date, id;
    bool operator>(const Document& o) const { return date != o.date ? date > o.date : id > o.id; }
  };
  std::vector<Document> documents;
  std::unordered_map<std::int64_t, std::size_t> placeOf;
  std::size_t current = 0;
  const RoundOffLedgers roundOffLedgers = RoundOffLedgers::read();
  std::vector<std::vector<bool>> roundOff;  // per row, per posting: to a round-off ledger
  db::forEachRow(db::RE_ZARIRAROdb(), dayBookSql(newestFirst),
                 {data::businessScope(), from, upTo, most, beforeDate, beforeId, static_cast<std::int64_t>(skip)},
                 [&](const db::RowCursor& row) {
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
        roundOff.emplace_back();
      }
    }
    if (row.isNull(kPosting)) return;
    CustomRow& r = rows[current];
    r.debits.push_back(row.fieldReal(kDebit).value_or(0.0));
    r.credits.push_back(row.fieldReal(kCredit).value_or(0.0));
    r.accountNames.push_back(row.fieldText(kAccount).value_or(""));
    roundOff[current].push_back(roundOffLedgers.uuids.count(row.fieldText(kAccountUuid).value_or("")) > 0);
  });
  for (std::size_t i = 0; i < rows.size(); ++i)
    showBalanced(rows[i].debits, rows[i].credits, rows[i].accountNames, roundOff[i], roundOffLedgers, decimalPlaces);
  // The statement gives the documents in their order; should it not, they are put in it here.
  if (!std::is_sorted(documents.begin(), documents.end(), std::greater<>())) {
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return documents[a] > documents[b]; });
    std::vector<CustomRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
    std::sort(documents.begin(), documents.end(), std::greater<>());
  }
  DayBookPage page;
  page.rows = std::move(rows);
  if (!documents.empty()) page.last = DayBookPlace{documents.back().date, documents.back().id};
  return page;
}

}  // namespace

DayBookPage loadDayBookPage(std::int64_t from, std::int64_t to, int decimalPlaces, std::optional<std::size_t> limit,
                            std::optional<DayBookPlace> after) {
  return readDayBook(from, to, decimalPlaces, limit, after, 0, true);
}

std::vector<CustomRow> loadDayBookRows(std::int64_t from, std::int64_t to, int decimalPlaces, std::size_t offset,
                                       std::size_t limit, std::optional<std::size_t> count) {
  if (count) {
    if (offset >= *count) return {};
    // From the oldest side when fewer documents lie beyond the page's end than before its start.
    const std::size_t end = std::min(*count, offset + limit);
    if (*count - end < offset) return readDayBook(from, to, decimalPlaces, end - offset, std::nullopt, *count - end, false).rows;
  }
  return readDayBook(from, to, decimalPlaces, limit, std::nullopt, offset, true).rows;
}

namespace {

// Stops a day book's export from inside its reading.
struct ExportCancelled {};
struct ExportFailed {
  std::string why;
};

lxw_row_t& sheetRows() {
  static lxw_row_t rows = LXW_ROW_MAX;
  return rows;
}

std::function<void(std::int64_t)>& exportStepHook() {
  static std::function<void(std::int64_t)> hook;
  return hook;
}

// How often an export says how far it is and looks for a cancel, in documents.
constexpr std::int64_t kExportStep = 256;

}  // namespace

void setDayBookExportStepHook(std::function<void(std::int64_t done)> hook) { exportStepHook() = std::move(hook); }

std::uint32_t dayBookSheetRows() { return sheetRows(); }

void setDayBookSheetRows(std::uint32_t rows) { sheetRows() = rows == 0 ? LXW_ROW_MAX : std::min<lxw_row_t>(rows, LXW_ROW_MAX); }

std::string writeDayBookWorkbook(const std::string& path, std::int64_t from, std::int64_t to, int decimalPlaces,
                                 const std::function<bool()>& cancelled,
                                 const std::function<void(std::int64_t, std::int64_t)>& progress) {
  // The whole period in one state of the file, read on this thread through a connection of its own:
  // the database worker, and the screens behind it, never wait for the export.
  const db::SnapshotReader snapshot{db::RE_ZARIRAROdb()};
  const std::int64_t total = countDayBook(from, to);
  // Rows go to the file as they are written; the writer keeps only the row being written.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // Freed without being written when the writing stops early (cancelled, or a read failed).
  std::unique_ptr<lxw_workbook, void (*)(lxw_workbook*)> unfinished(workbook_new_opt(path.c_str(), &options),
                                                                          lxw_workbook_free);
  lxw_workbook* workbook = unfinished.get();
  if (!workbook) return "The file " + path + " cannot be made";
  lxw_format* heading = workbook_add_format(workbook);
  format_set_bold(heading);
  format_set_font_color(heading, 0x44546A);
  // Amounts are numbers with the business's decimal places.
  lxw_format* amount = workbook_add_format(workbook);
  const std::string pattern = decimalPlaces > 0 ? "0." + std::string(static_cast<std::size_t>(decimalPlaces), '0') : "0";
  format_set_num_format(amount, pattern.c_str());

  // Every write is checked: a workbook with a cell left out is never called saved.
  lxw_error failed = LXW_NO_ERROR;
  const auto check = [&failed](lxw_error e) {
    if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR) failed = e;
  };
  // A sheet holds so many rows (its headings in the first): a day book longer than that goes on
  // on a further sheet, with the headings again, and a document is never split between sheets.
  const lxw_row_t rowsPerSheet = dayBookSheetRows();
  lxw_worksheet* sheet = nullptr;
  lxw_row_t next = 0;  // the first row of the sheet not written yet
  const auto newSheet = [&] {
    sheet = workbook_add_worksheet(workbook, nullptr);
    if (!sheet) return false;
    // The kind of each document, as the day book's screen titles it, follows the five columns
    // the workbook has always had.
    const char* heads[] = {"Date", "Txn No.", "Particulars", "Debit Amount ", "Credit Amount ", "Type"};
    for (lxw_col_t col = 0; col < 6; ++col) check(worksheet_write_string(sheet, 0, col, heads[col], heading));
    next = 1;
    return true;
  };
  if (!newSheet()) return "The workbook's sheet cannot be made";

  // Each document's rows are written together once all its postings are read, newest first: its
  // first row takes its date and number and its first posting; each further posting takes a row
  // of its own. Its postings are written balanced as the day book shows them.
  const RoundOffLedgers roundOffLedgers = RoundOffLedgers::read();
  struct Document {
    std::string day, number, kind;
    std::vector<std::string> names;
    std::vector<double> debits, credits;
    std::vector<bool> roundOff;  // per posting: to a round-off ledger
  } document;
  bool pending = false;
  const auto writeDocument = [&]() -> std::string {
    if (!pending) return {};
    pending = false;
    // Balanced as the day book shows them (a round-off row may be added).
    showBalanced(document.debits, document.credits, document.names, document.roundOff, roundOffLedgers, decimalPlaces);
    const lxw_row_t rows = static_cast<lxw_row_t>(std::max<std::size_t>(1, document.names.size()));
    if (rows > rowsPerSheet - 1) return "A document has more postings than a sheet of a workbook holds";
    if (next + rows > rowsPerSheet && !newSheet()) return "The workbook's next sheet cannot be made";
    check(worksheet_write_string(sheet, next, 0, document.day.c_str(), nullptr));
    check(worksheet_write_string(sheet, next, 1, document.number.c_str(), nullptr));
    check(worksheet_write_string(sheet, next, 5, document.kind.c_str(), nullptr));
    for (std::size_t i = 0; i < document.names.size(); ++i) {
      const lxw_row_t r = next + static_cast<lxw_row_t>(i);
      check(worksheet_write_string(sheet, r, 2, document.names[i].c_str(), nullptr));
      check(worksheet_write_number(sheet, r, 3, document.debits[i], amount));
      check(worksheet_write_number(sheet, r, 4, document.credits[i], amount));
    }
    next += rows;
    if (failed != LXW_NO_ERROR) return std::string("A cell of the workbook cannot be written: ") + lxw_strerror(failed);
    return {};
  };
  std::int64_t documentId = 0, done = 0;
  // The day's text is made once per day: [dayFrom, dayTo) is the day it was made for.
  std::int64_t dayFrom = 0, dayTo = 0;
  std::string dayText;
  progress(0, total);
  try {
    db::forEachRow(db::RE_ZARIRAROdb(), dayBookSql(true), {data::businessScope(), from, to, std::int64_t{-1},
                                                           std::numeric_limits<std::int64_t>::max(), std::int64_t{0},
                                                           std::int64_t{0}},
                   [&](const db::RowCursor& row) {
      const std::int64_t id = row.integer(kId);
      if (done == 0 || id != documentId) {
        if (done > 0 && done % kExportStep == 0) {
          progress(done, std::max(total, done));
          if (const auto& hook = exportStepHook()) hook(done);
          if (cancelled()) throw ExportCancelled{};
        }
        if (std::string why = writeDocument(); !why.empty()) throw ExportFailed{std::move(why)};
        documentId = id;
        ++done;
        const std::int64_t date = row.fieldInteger(kDate).value_or(0);
        if (dayText.empty() || date < dayFrom || date >= dayTo) {
          const QDate d = QDateTime::fromMSecsSinceEpoch(date).date();
          dayFrom = d.startOfDay().toMSecsSinceEpoch();
          dayTo = d.addDays(1).startOfDay().toMSecsSinceEpoch();
          dayText = formatDateMillis(date, dayBookDateFormat).toStdString();
        }
        document.day = dayText;
        document.number = row.fieldText(kNumber).value_or("");
        document.kind = dayBookKindTitle(row.fieldText(kModule).value_or("")).toStdString();
        document.names.clear();
        document.debits.clear();
        document.credits.clear();
        document.roundOff.clear();
        pending = true;
      }
      if (row.isNull(kPosting)) return;
      document.names.push_back(row.fieldText(kAccount).value_or(""));
      document.debits.push_back(row.fieldReal(kDebit).value_or(0.0));
      document.credits.push_back(row.fieldReal(kCredit).value_or(0.0));
      document.roundOff.push_back(roundOffLedgers.uuids.count(row.fieldText(kAccountUuid).value_or("")) > 0);
    });
    if (std::string why = writeDocument(); !why.empty()) return why;
  } catch (const ExportCancelled&) {
    return "cancelled";
  } catch (const ExportFailed& f) {
    return f.why;
  }
  progress(done, std::max(total, done));
  if (cancelled()) return "cancelled";
  const lxw_error error = workbook_close(unfinished.release());
  if (error != LXW_NO_ERROR) return std::string("The workbook cannot be written: ") + lxw_strerror(error);
  return {};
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
    // The list stays as it was; the user is told why it did not change.
    loading_ = false;
    error.set(workerFailure(text, QStringLiteral("The day book could not be read")));
    showSnackBar(nullptr, error(), SnackBarTypes::error);
    if (done) done();
  };
  // How many documents the period lists and the first page of them, in one turn of the worker;
  // the list reads the others as they come into view.
  requests_.run<DayBookSet>(
      this,
      [from, to, places] {
        DayBookSet set{.from = from, .to = to, .decimalPlaces = places};
        set.first = loadDayBook(from, to, places, kDayBookPage);
        set.count = set.first.size() < kDayBookPage ? set.first.size()
                                                    : static_cast<std::size_t>(std::max<std::int64_t>(0, countDayBook(from, to)));
        set.count = std::max(set.count, set.first.size());
        return set;
      },
      [this, done](DayBookSet set) {
        loading_ = false;
        error.set({});
        set.read = ++reads_;
        dayBook.set(std::move(set));
        if (done) done();
      },
      failed);
}

void ReportsController::readDayBookRows(std::size_t offset, std::size_t limit,
                                        std::function<void(std::vector<CustomRow>)> done) {
  const DayBookSet& set = dayBook();
  const std::int64_t from = set.from, to = set.to;
  const int places = set.decimalPlaces;
  const std::size_t count = set.count;
  const std::uint64_t read = set.read;
  DatabaseWorker::instance().run<std::vector<CustomRow>>(
      this, [from, to, places, offset, limit, count] { return loadDayBookRows(from, to, places, offset, limit, count); },
      std::move(done), [this, read](const std::string& text) {
        // Said once per load: the rows not read stay empty.
        const QString shown = workerFailure(text, QStringLiteral("The day book could not be read"));
        if (pageFailureShown_ == read) return;
        pageFailureShown_ = read;
        showSnackBar(nullptr, shown, SnackBarTypes::error);
      });
}

void ReportsController::pickPeriod(QDate first, QDate last, std::function<void()> done) {
  fromDate.set(dayStart(first));
  toDate.set(endOfDay(last));
  getDayBookData(std::move(done));
}

QString ReportsController::getDownloadPath() { return kv::app::getDownloadPath(); }

void ReportsController::downloadXLS(std::function<void(const QString&)> done) {
  exportDayBook(getDownloadPath(), false, std::move(done));
}

void ReportsController::shareXLS(std::function<void(const QString&)> done) {
  exportDayBook(shareDirectory(), true, std::move(done));
}

void ReportsController::exportDayBook(const QString& folder, bool share, std::function<void(const QString&)> done) {
  const auto nothing = [&done] {
    if (done) done({});
  };
  if (exporting().has_value()) {
    showSnackBar(nullptr, QStringLiteral("The day book is already being written"), SnackBarTypes::info);
    return nothing();
  }
  if (dayBook().count == 0) return nothing();
  if (folder.isEmpty() || !QDir(folder).exists()) {
    showSnackBar(nullptr, QStringLiteral("No folder to save the file in"), SnackBarTypes::error);
    return nothing();
  }
  // Never over an earlier file: a name already taken is numbered.
  const QString finalPath = uniquePath(folder, fileNameNow());
  const QString fileName = QFileInfo(finalPath).fileName();
  const std::int64_t from = fromDate().toMSecsSinceEpoch();
  const std::int64_t to = toDate().toMSecsSinceEpoch();
  const int places = businessDecimalLimit();
  // The whole period is read again by the writer, in one pass, whatever the list holds now.
  export_ = std::make_unique<FileExportJob>(
      finalPath, [from, to, places](const FileExportJob::Steps& steps) {
        return writeDayBookWorkbook(steps.path, from, to, places, steps.cancelled, steps.progress);
      });
  exporting.set(ExportProgress{});
  FileExportJob* job = export_.get();
  connect(job, &FileExportJob::progressed, this, [this](qint64 written, qint64 total) {
    exporting.set(ExportProgress{written, total});
  });
  const auto finish = [this, job](const QString& path, const std::function<void(const QString&)>& done) {
    exporting.set(std::nullopt);
    // The job goes once its thread has ended, after its signal.
    QMetaObject::invokeMethod(this, [this, job] {
      if (export_.get() == job) export_.reset();
    }, Qt::QueuedConnection);
    if (done) done(path);
  };
  connect(job, &FileExportJob::finished, this, [share, done, finish](const QString& path) {
    if (share) {
      shareFile(path);
    } else {
      showSnackBar(nullptr, savedMessage(path), SnackBarTypes::success);
    }
    finish(path, done);
  });
  connect(job, &FileExportJob::failed, this, [fileName, done, finish](const QString& why) {
    // The workbook library's or the database's words go to the log.
    showSnackBar(nullptr, workerFailure(why.toStdString(), QStringLiteral("The file %1 could not be saved").arg(fileName)),
                 SnackBarTypes::error);
    finish({}, done);
  });
  connect(job, &FileExportJob::stopped, this, [done, finish] {
    showSnackBar(nullptr, QStringLiteral("The day book was not saved"), SnackBarTypes::info);
    finish({}, done);
  });
  job->start();
}

void ReportsController::cancelExport() {
  if (export_) export_->cancel();
}

}  // namespace kv::app::reports
