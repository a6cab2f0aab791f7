#pragma once
// The transaction listing of one module code: the documents the transaction engine lists,
// narrowed in memory by the search text, the date range and the chosen filter names; void and
// delete of a row; and the module's settings drawer, stored when it closes. Also what the
// listing's views show for a row (titles, columns, due texts, the row menu).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QString>

#include "shell/database_worker.h"
#include "editor/settings_controller.h"
#include "ledger/transaction_service.h"
#include "shell/observable.h"
#include "shell/snack_bar.h"

class QWidget;

namespace kv::app {
class MetaDataBloc;
class SettingsBloc;
}

namespace kv::app::documents {

using ledger::CommonDisplayItems;

class TransactionListingController : public Controller {
  Q_OBJECT
 public:
  explicit TransactionListingController(std::string moduleCode, QObject* parent = nullptr);
  ~TransactionListingController() override;

  std::string moduleCode;
  Rx<bool> isSettingsLoading{true};
  bool isLoading = true;
  bool hasTransactions = false;
  std::optional<QDateTime> startDate, endDate;
  QString searchText;  // the search field's text
  std::vector<std::string> filters;
  std::vector<std::string> selectedFilters;
  MetaDataBloc* metaData = nullptr;
  SettingsBloc* settingsBloc = nullptr;
  std::unique_ptr<editor::AddCommonJournalSettingsController> settingsController;
  QPointer<QWidget> view;  // messages appear over it

  // Start-up: the state holders of the root view (unless given), the first load, and the
  // settings drawer's controller once the master data is loaded.
  void onInit();
  // Reloads the rows and the filter names, then filters again: the first screenful at once, the
  // rest of a long listing after it; `done` runs when all are in.
  Q_INVOKABLE void loadDate();
  void loadDate(std::function<void()> done);
  // The rows read, newest first.
  const std::vector<CommonDisplayItems>& transactions() const { return transactions_; }
  // Puts `rows` in place of the rows read (as a load does) and narrows them again. `total` is how
  // many rows the whole listing has when `rows` are only its first screenful (none: all are in).
  void setTransactions(std::vector<CommonDisplayItems> rows, std::optional<std::size_t> total = std::nullopt);
  // How many rows the views show: those the narrowing leaves, or, while only the first screenful
  // of a long listing is in and nothing narrows it, every row of the listing (the rows after the
  // first screenful are still to come).
  std::size_t shownCount() const;
  // The rows the search text, the date range and the chosen filters leave, in order, as their
  // places in transactions(): narrowing copies no row.
  const std::vector<std::uint32_t>& filteredTransactions() const { return filtered_; }
  const CommonDisplayItems& filteredRow(std::size_t i) const { return transactions_[filtered_[i]]; }
  // Narrows the rows again after the search text, the date range or the chosen filters changed.
  // A longer search text with all else as before looks only at the rows the last one left.
  void filterTransactionList();
  // The date range picked: the whole days from the first to the last, both included.
  void setDateRange(QDate first, QDate last);
  void voidTransaction(const std::string& txnUuid, std::function<void()> done = {});
  void deleteTransaction(const std::string& txnUuid, std::function<void()> done = {});
  void getSettingsController(std::function<void()> done = {});
  // Reads the accounts the settings' drop-downs offer into settingsController; `done` says whether
  // they are in place (a failure is shown).
  void readSettingsAccounts(std::function<void(bool)> done);
  // Stores the drawer's settings (nothing while they are still loading).
  void onDrawerClosed();

  // The due line of a phone card: `days` from today to its due date.
  static QString getOverDueText(int days, std::optional<std::int64_t> dueDate, const std::string& moduleCode);

 signals:
  void messageShown(const QString& text, kv::app::SnackBarTypes type);

 private:
  void showMessage(const QString& text, SnackBarTypes type);
  // `failure` is shown in place of a failed result's message when that message is the engine's.
  void afterChange(const data::Result<>& result, const QString& failure, std::function<void()> done);
  void changeFailed(const std::string& error, const QString& failure, std::function<void()> done);
  void showLoaded(ledger::TransactionListing listing);
  void loadFailed(const std::string& error, const std::function<void()>& done);
  // A long listing after its first screenful: its keys in order, how many of them are read, and
  // the rows read so far; shown when the last page is in.
  struct Rest {
    std::vector<std::int64_t> keys;
    std::size_t read = 0;
    ledger::TransactionListing listing;
  };
  static constexpr std::size_t kListingPage = 1000;
  void loadPage(std::shared_ptr<Rest> rest, std::function<void()> done);
  LatestRequest loads_;
  std::vector<CommonDisplayItems> transactions_;
  std::size_t total_ = 0;  // the rows of the whole listing, also those still to come
  std::vector<std::uint32_t> filtered_;
  // Each row's number and party name in lower case, made at the first search over the rows.
  struct SearchKey {
    QString number, party;
  };
  std::vector<SearchKey> searchKeys_;
  // What the last narrowing left filtered_ for.
  struct Narrowing {
    QString needle;
    std::optional<QDateTime> start, end;
    std::vector<std::string> filters;
  };
  std::optional<Narrowing> narrowed_;
};

// The listing's title and empty message by module code ("" for an unknown code).
QString listingTitle(const std::string& moduleCode);
QString listingEmptyMessage(const std::string& moduleCode);

// The columns of the desktop table, in order.
enum class DesktopTransactionRowType {
  Number,
  Date,
  Vendor,
  Customer,
  Consignee,
  InvoiceAmount,
  Settled,
  PaidAmount,
  ReceivedAmount,
  Balance,
  DueAmount,
  DueDays,
  ExpireOn,
  InvoiceInfo,
  PurchaseInvInfo,
  ChallanType,
  SalesType,
  Status,
  Action,
};

struct DesktopTransactionRowTypes {
  static QString title(DesktopTransactionRowType type);
  // The columns a module shows ("EXP" and unknown codes: none of their own).
  static std::vector<DesktopTransactionRowType> forModule(const std::string& moduleCode);
  // The process-wide list the tables show; each listing screen sets it for its module.
  static Rx<std::vector<DesktopTransactionRowType>>& currentList();
  // The text of a cell (Status and Action have views of their own).
  static QString cellText(DesktopTransactionRowType type, const CommonDisplayItems& row, const QDateTime& now);
};

// The due text of the desktop table and its colour, counted in whole days from the local date of
// `now` to the due date's (empty for paid and voided rows, for rows without a due date and for
// rows due in more than 9 days).
struct DueText {
  QString text;
  unsigned color = 0;
};
DueText desktopDueText(const CommonDisplayItems& row, const QDateTime& now);

// The whole days from `today` to the due date's local date, negative once it has passed; none
// for a row without a due date and for a paid or voided row (their cards have no due line).
std::optional<int> cardDays(const CommonDisplayItems& row, QDate today);

// The row menu's entries: the print entries of sales documents, "Edit" and "Void"; "Delete"
// alone for a voided row.
std::vector<QString> rowMenuEntries(const std::string& moduleCode, const std::string& status);

}  // namespace kv::app::documents
