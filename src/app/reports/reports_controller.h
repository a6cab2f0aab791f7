#pragma once
// The controller of the reports hub and the day book: the hub's groups of report names, the
// report chosen there, the day book's period and its transactions with their postings, and the
// day book written as a workbook to download or to share.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QString>

#include "shell/database_worker.h"
#include "shell/file_export_job.h"
#include "shell/observable.h"
#include "reports/sheet.h"

namespace kv::app::reports {

enum class ScreenTitle {
  purchaseRegister,
  saleRegister,
  dayBook,
  cashBook,
  bankBook,
  trialBalance,
  balanceSheet,
  profitAndLoss,
  ledgerAccount,
  stockSummary,
  stockAgeingAnalysis,
  cashFlow
};

// One transaction of the day book with its postings (the three lists run in step, one entry per
// posting in stored order).
struct CustomRow {
  std::string date;  // "dd MMM, yy"
  std::string txnNumber;
  std::string txnUuid;
  std::string moduleType;
  std::string amount;  // with the business's decimal places; "" when the document has none
  std::vector<double> debits;
  std::vector<double> credits;
  std::vector<std::string> accountNames;
  bool operator==(const CustomRow&) const = default;
};

// A group of the hub: its title, whether it is open and its report names.
struct ReportGroup {
  std::string title;
  std::vector<std::string> names;
  std::unique_ptr<Rx<bool>> expanded = std::make_unique<Rx<bool>>(false);
};

// The title of a transaction kind as the day book names it ("Sales Invoice" for "INV"); a code
// that names no kind as it is.
QString dayBookKindTitle(const std::string& moduleType);

// The ten groups of the hub, in order, all closed.
std::vector<ReportGroup> reportGroups();

// The day book's transactions of the selected business in [from, to] (milliseconds, both
// included), newest first (those of one moment the later made first): every kind but orders,
// quotations and delivery challans, neither voided nor deleted, each with its postings and their
// accounts' names; the first `limit` of them when given. One query: call it on the database worker.
std::vector<CustomRow> loadDayBook(std::int64_t from, std::int64_t to, int decimalPlaces,
                                   std::optional<std::size_t> limit = std::nullopt);

// The documents of the day book of [from, to] from the `offset`-th (0 for the newest) on, at most
// `limit` of them, as loadDayBook gives them. Knowing how many the period lists (`count`), a page
// nearer the end is read from the oldest side, so that any page costs at most half the period's
// documents stepped over. One query: call it on the database worker.
std::vector<CustomRow> loadDayBookRows(std::int64_t from, std::int64_t to, int decimalPlaces, std::size_t offset,
                                       std::size_t limit, std::optional<std::size_t> count = std::nullopt);

// A place in the day book's order: a document's date and id.
struct DayBookPlace {
  std::int64_t date = 0, id = 0;
};
// A page of the day book: its documents and the place of the last one (none without documents).
struct DayBookPage {
  std::vector<CustomRow> rows;
  std::optional<DayBookPlace> last;
};
// As loadDayBook, the documents after `after` in the day book's order (from the first without it).
DayBookPage loadDayBookPage(std::int64_t from, std::int64_t to, int decimalPlaces, std::optional<std::size_t> limit,
                            std::optional<DayBookPlace> after);
// How many documents the day book of [from, to] lists. One query: call it on the database worker.
std::int64_t countDayBook(std::int64_t from, std::int64_t to);

// Writes the day-book workbook of [from, to] to `path`: headings in row 1, each document from row 2
// on with its date and number (and its kind's title in the last column, "Type"), its postings one per row (account, debit, credit) beginning on its
// own row, the amounts as numbers with the business's decimal places. A day book longer than a
// sheet (1,048,576 rows) goes on on further sheets, each with its headings, a document never
// split between two; every write is checked, and a file that could not be written whole is
// reported, never called complete. Reads the whole period in
// one pass on one state of the file, through a read-only connection of its own (the database
// worker is never held), and writes each row as it is read (the memory it takes does not grow with
// the period); runs on a thread of its own, never the worker's or the window's. Every few hundred
// documents it says how many are written of how many and stops when `cancelled` says so. Empty
// when the file is complete, else why not.
std::string writeDayBookWorkbook(const std::string& path, std::int64_t from, std::int64_t to, int decimalPlaces,
                                 const std::function<bool()>& cancelled,
                                 const std::function<void(std::int64_t done, std::int64_t total)>& progress);

// The rows a sheet of the day-book workbook holds, its headings' row included: the format's
// 1,048,576 unless a test sets fewer (0 restores it).
std::uint32_t dayBookSheetRows();
void setDayBookSheetRows(std::uint32_t rows);

// Called on the export's thread each time writeDayBookWorkbook says how far it is, with the
// documents written (none by default): lets a test hold an export mid-way.
void setDayBookExportStepHook(std::function<void(std::int64_t done)> hook);

// The day book of a period as a load read it: its period, how many documents it lists and the
// first page of them; `read` counts the loads.
struct DayBookSet {
  std::int64_t from = 0, to = 0;
  int decimalPlaces = 2;
  std::size_t count = 0;
  std::vector<CustomRow> first;
  std::uint64_t read = 0;
  bool operator==(const DayBookSet&) const = default;
};
// The documents a load reads with the count (the list's first page).
inline constexpr std::size_t kDayBookPage = 100;

// How far a workbook being written is: documents written of all.
struct ExportProgress {
  std::int64_t done = 0, total = 0;
  bool operator==(const ExportProgress&) const = default;
};

class ReportsController : public Controller {
  Q_OBJECT
 public:
  // The day book of the 30 days up to now.
  explicit ReportsController(QObject* parent = nullptr);

  Rx<ScreenTitle> screenName{ScreenTitle::dayBook};
  std::vector<ReportGroup> groups;
  Rx<QDateTime> fromDate;
  Rx<QDateTime> toDate;
  // The day book of the period as the last load read it: how many documents it lists and the
  // first of them; the list reads the others a page at a time as they come into view
  // (readDayBookRows), so a period of any length holds only what was seen.
  Rx<DayBookSet> dayBook;
  // Why the last load failed (also shown in an error snack bar); empty while none failed since.
  Rx<QString> error;

  // Loads the day book of fromDate to toDate: how many documents it lists and the first page of
  // them; the latest load wins. `done` runs when they are in (or the load failed).
  void getDayBookData(std::function<void()> done = {});
  // A picked period: the first day from 00:00, the last up to its last moment; then a load.
  void pickPeriod(QDate first, QDate last, std::function<void()> done = {});

  // Writes the day book of the period into the download folder on a thread of its own (the
  // window stays responsive; `exporting` says how far it is) and says so when it is complete;
  // `done` gets the written path, or "" when nothing was written (an empty day book, another
  // export under way, a failure, which is shown, or a cancel). The whole period is written,
  // whatever part of it the list holds.
  void downloadXLS(std::function<void(const QString& path)> done = {});
  // Writes it into the share folder and hands it to the share sheet (as the download).
  void shareXLS(std::function<void(const QString& path)> done = {});
  // Reads `limit` documents of the day book from the `offset`-th, on the database worker, and
  // hands them to `done` on the user-interface thread (never when the read failed, which is shown
  // once per load). The rows are those of the period of the last load.
  void readDayBookRows(std::size_t offset, std::size_t limit, std::function<void(std::vector<CustomRow>)> done);
  // Stops the export under way: nothing is left under its file's name.
  void cancelExport();
  // The export under way and how far it is; none while no export runs.
  Rx<std::optional<ExportProgress>> exporting;
  // The folder downloads go to.
  static QString getDownloadPath();

 private:
  void exportDayBook(const QString& folder, bool share, std::function<void(const QString&)> done);
  LatestRequest requests_;
  bool loading_ = false;
  std::uint64_t reads_ = 0;
  std::uint64_t pageFailureShown_ = 0;  // the load whose failed page read was last shown
  std::unique_ptr<FileExportJob> export_;
};

}  // namespace kv::app::reports
