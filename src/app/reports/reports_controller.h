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

// The ten groups of the hub, in order, all closed.
std::vector<ReportGroup> reportGroups();

// The day book's transactions of the selected business in [from, to] (milliseconds, both
// included), newest first (those of one moment the later made first): every kind but orders,
// quotations and delivery challans, neither voided nor deleted, each with its postings and their
// accounts' names; the first `limit` of them when given. One query: call it on the database worker.
std::vector<CustomRow> loadDayBook(std::int64_t from, std::int64_t to, int decimalPlaces,
                                   std::optional<std::size_t> limit = std::nullopt);
// The documents the day book reads and shows before the rest of a long period.
inline constexpr std::size_t kDayBookFirstScreen = 50;

// The day-book workbook: headings in row 1, each transaction from row 2 on with its date and
// number, its postings one per row (account, debit, credit) beginning on its own row.
Sheet dayBookSheet(const std::vector<CustomRow>& rows, const std::function<std::string(double)>& amountText);

class ReportsController : public Controller {
  Q_OBJECT
 public:
  // The day book of the 30 days up to now.
  explicit ReportsController(QObject* parent = nullptr);

  Rx<ScreenTitle> screenName{ScreenTitle::dayBook};
  std::vector<ReportGroup> groups;
  Rx<QDateTime> fromDate;
  Rx<QDateTime> toDate;
  Rx<std::vector<CustomRow>> dayBookRows;
  // Counts the loads whose rows came in; the rest of a long period comes under the number of its
  // first screenful.
  std::uint64_t dayBookRead = 0;
  // Whether dayBookRows holds the whole period (not only its first screenful while the rest is read).
  bool dayBookWhole = true;
  // Why the last load failed (also shown in an error snack bar); empty while none failed since.
  Rx<QString> error;

  // Loads the day book of fromDate to toDate: its first screenful, then the rest of a long
  // period; the latest load wins. `done` runs when all are in (or a load failed).
  void getDayBookData(std::function<void()> done = {});
  // A picked period: the first day from 00:00, the last up to its last moment; then a load.
  void pickPeriod(QDate first, QDate last, std::function<void()> done = {});

  // Writes the day book into the download folder and says so; the written path, or "" when
  // nothing was written (an empty day book, or a failure, which is shown). Asked while only the
  // first screenful of a long period is in, it is written once the rest has come ("" now).
  QString downloadXLS();
  // Writes it into the share folder and hands it to the share sheet; the written path or "" (as
  // the download, once the whole period is in).
  QString shareXLS();
  // The folder downloads go to.
  static QString getDownloadPath();

 private:
  // The load has ended with the whole period: the exports asked for meanwhile are made.
  void loaded();
  // True when the export must wait: then it runs once the rest of the period is in, or the user is
  // told the day book could not be read (the rest's read failed).
  bool waitForWholePeriod(std::function<void()> exportIt);
  LatestRequest requests_;
  bool loading_ = false;
  std::vector<std::function<void()>> afterWhole_;  // the exports asked for before the rest came
};

}  // namespace kv::app::reports
