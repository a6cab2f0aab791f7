/*
 * Reads a module's documents on the database worker, narrows them in memory by search text, date
 * range and filter chips, and voids or deletes single documents; the free functions at the end
 * give the views their titles, columns, cell texts and menu entries. A load runs from loadDate
 * through showLoaded and setTransactions to filterTransactionList, which ends in update(). The
 * filtered list holds positions in transactions_, and searchKeys_ runs parallel to it, so rows
 * must be replaced through setTransactions, which drops both caches. A successful void or delete
 * reads the whole listing again instead of touching the rows in place.
 */
#include "documents/transaction_listing.h"

#include <algorithm>
#include <cmath>

#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "shell/bloc.h"
#include "data/codes.h"
#include "shell/formats.h"
#include "shell/metadata_bloc.h"
#include "shell/day_range.h"
#include "platform/log.h"
#include "shell/screen_type.h"
#include "shell/user_text.h"
#include "shell/qs.h"

namespace kv::app::documents {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}
// A text in lower case as QString::toLower makes it; an ASCII text without the trip through
// UTF-8 decoding and the case tables.
QString lowered(const std::optional<std::string>& text) {
  // A missing text becomes an empty string, which no typed search text is found in.
  if (!text) return {};
  // One QChar per byte is exact only while each byte is ASCII. The buffer starts uninitialised, so
  // it may be returned only after the loop has filled it to the end.
  QString out(static_cast<qsizetype>(text->size()), Qt::Uninitialized);
  QChar* at = out.data();
  for (const unsigned char c : *text) {
    // The first byte of a multi-byte character abandons the half-filled buffer and converts the
    // whole text again: "É" is stored as 0xC3 0x89, and 0xC3 already leads here.
    if (c >= 0x80) return QString::fromStdString(*text).toLower();
    *at++ = QChar(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return out;
}
// An amount of a row at the business's places, as the editor and the print show it.
QString shownAmount(std::optional<double> value) { return kv::app::groupedAmount(value.value_or(0)); }

}  // namespace

TransactionListingController::TransactionListingController(std::string code, QObject* parent)
    : Controller(parent), moduleCode(std::move(code)) {}

TransactionListingController::~TransactionListingController() = default;

void TransactionListingController::showMessage(const QString& text, SnackBarTypes type) {
  showSnackBar(view, text, type);
  emit messageShown(text, type);
}

// The rows are requested without waiting for the metadata; only the settings wait for it. Blocs
// that were set beforehand are kept, and without a root scope or metadata the listing still loads.
void TransactionListingController::onInit() {
  if (AppScope* scope = rootScope()) {
    if (!metaData) metaData = scope->find<MetaDataBloc>();
    if (!settingsBloc) settingsBloc = scope->find<SettingsBloc>();
  }
  loadDate();
  if (metaData)
    waitForState<FetchedMetaDataState>(*metaData, this,
                                       [this](std::shared_ptr<const FetchedMetaDataState>) { getSettingsController(); });
}

void TransactionListingController::loadDate() { loadDate({}); }

// Runs done once the load has ended, whether it succeeded or failed. On a long listing that is
// after the last page, not after the first screenful is shown.
void TransactionListingController::loadDate(std::function<void()> done) {
  isLoading = true;
  // The first screenful is read and shown first; on a long listing the rest follows.
  loads_.run<ledger::TransactionListing>(
      this,
      [code = moduleCode] { return ledger::TransactionService().listTransactions(code, ledger::kListingFirstScreen); },
      [this, done](ledger::TransactionListing first) {
        // Must be worked out before first is moved from. Fewer rows than were asked for means
        // there are no more; a listing of exactly kListingFirstScreen rows looks unfinished and
        // goes through the key stage too.
        const bool whole = first.rows.size() < ledger::kListingFirstScreen;
        showLoaded(std::move(first));
        if (whole) {
          if (done) done();
          return;
        }
        // The rest a page at a time by the listing's keys: the database worker answers the other
        // screens between the pages (the whole of a long listing at once held it for a fifth of a
        // second and more).
        loads_.run<std::vector<std::int64_t>>(
            this, [code = moduleCode] { return ledger::TransactionService().listingKeys(code); },
            [this, done](std::vector<std::int64_t> keys) {
              // The pages collect in a listing of their own that starts empty, not behind the rows
              // already shown. The finished listing then replaces the first screenful in one step,
              // so no row appears twice and the screen does not change with each page.
              auto rest = std::make_shared<Rest>();
              rest->keys = std::move(keys);
              loadPage(std::move(rest), std::move(done));
            },
            [this, done](const std::string& error) { loadFailed(error, done); });
      },
      [this, done](const std::string& error) { loadFailed(error, done); });
}

// Reads one page of keys and calls itself from the page's callback until all keys are used up, so
// each page is requested only when the one before has arrived. The shared rest carries the
// position and the collected rows from page to page.
void TransactionListingController::loadPage(std::shared_ptr<Rest> rest, std::function<void()> done) {
  const std::size_t from = rest->read;
  // The last page takes what is left: with pages of 500, 1200 keys are read as 500, 500 and 200.
  // With no keys the count is 0, and one empty page still passes through to show an empty list and
  // run done.
  const std::size_t count = std::min(kListingPage, rest->keys.size() - from);
  // The page's keys are copied out so that the worker gets its own vector; rest is touched only in
  // the callback.
  std::vector<std::int64_t> keys(rest->keys.begin() + static_cast<std::ptrdiff_t>(from),
                                 rest->keys.begin() + static_cast<std::ptrdiff_t>(from + count));
  loads_.run<ledger::TransactionListing>(
      this, [code = moduleCode, keys = std::move(keys)] { return ledger::TransactionService().listTransactionsByKeys(code, keys); },
      [this, rest, count, done](ledger::TransactionListing page) {
        // Advances by the keys asked for, not the rows returned. A document that has gone since
        // the keys were read yields no row, and counting rows would then request some keys twice.
        rest->read += count;
        for (auto& row : page.rows) rest->listing.rows.push_back(std::move(row));
        if (rest->read < rest->keys.size()) return loadPage(rest, done);
        ledger::TransactionListing& all = rest->listing;
        // Counts the rows that really came back, which can be fewer than the keys.
        all.total = all.rows.size();
        // The filter names come from the last page; if it brought none, those set with the first
        // screenful stay.
        if (!all.rows.empty()) all.filters = page.filters.empty() ? filters : page.filters;
        showLoaded(std::move(all));
        if (done) done();
      },
      [this, done](const std::string& error) { loadFailed(error, done); });
}

void TransactionListingController::showLoaded(ledger::TransactionListing listing) {
  // The filter names and the loading flag are set before setTransactions, because that call ends
  // in update() and the views must find them current.
  filters = std::move(listing.filters);
  isLoading = false;
  setTransactions(std::move(listing.rows), listing.total);
}

// The one way to replace the rows: everything derived from the old ones is dropped before the
// filter runs again.
void TransactionListingController::setTransactions(std::vector<CommonDisplayItems> rows, std::optional<std::size_t> total) {
  // Taken before rows is moved from. The total may exceed the rows at hand: a first screenful of
  // 50 out of 1200 gives 1200. Without a total the number of rows counts.
  total_ = std::max(rows.size(), total.value_or(0));
  transactions_ = std::move(rows);
  hasTransactions = !transactions_.empty();
  // The filter rebuilds the keys only when their number differs from the rows'. A new listing of
  // the same length would otherwise be searched by the old texts.
  searchKeys_.clear();
  // Forces a full pass, since the positions in filtered_ refer to the rows just replaced.
  narrowed_.reset();
  filterTransactionList();
}

// Ends a load that failed at any stage; after a failure in the later pages the first screenful
// remains. As done runs here too, its caller cannot tell from it that the rows are fresh.
void TransactionListingController::loadFailed(const std::string& error, const std::function<void()>& done) {
  // The previous rows stay.
  platform::debugLog("Transactions not loaded: " + error);
  isLoading = false;
  update();
  if (done) done();
}

void TransactionListingController::filterTransactionList() {
  const QString needle = searchText.toLower();
  // The lower-case keys are made at the first search and reused for each further keystroke, so a
  // listing that is never searched does not pay for them.
  if (!needle.isEmpty() && searchKeys_.size() != transactions_.size()) {
    searchKeys_.clear();
    searchKeys_.reserve(transactions_.size());
    for (const auto& row : transactions_) searchKeys_.push_back({lowered(row.txn_number), lowered(row.party_name)});
  }
  const auto keep = [&](std::uint32_t at) {
    const CommonDisplayItems& row = transactions_[at];
    if (!needle.isEmpty() && !searchKeys_[at].number.contains(needle) && !searchKeys_[at].party.contains(needle))
      return false;
    // The range counts only when both ends are set. A row without a date then drops out, though it
    // shows when there is no range.
    if (startDate && endDate) {
      if (!row.txn_date) return false;
      if (!withinRange(*row.txn_date, *startDate, *endDate)) return false;
    }
    // The chosen filters widen each other: with "Paid" and "GST" chosen, an unpaid GST row stays.
    // Search text and date range, in contrast, must both hold as well.
    if (!selectedFilters.empty()) {
      const bool byStatus = row.txn_status && contains(selectedFilters, *row.txn_status);
      const bool byGst = contains(selectedFilters, "GST") && row.is_gst;
      const bool byNonGst = contains(selectedFilters, "Non-GST") && !row.is_gst;
      if (!byStatus && !byGst && !byNonGst) return false;
    }
    return true;
  };
  // Every row the longer text finds, the shorter one found too.
  const bool narrower = narrowed_ && narrowed_->start == startDate && narrowed_->end == endDate &&
                        narrowed_->filters == selectedFilters && needle.contains(narrowed_->needle);
  // Going from "in" to "inv" tests only the rows already found; going back to "in" tests all rows
  // again, as "in" does not contain "inv". An unchanged text with the same dates and filters
  // leaves filtered_ as it is.
  if (narrower) {
    if (needle != narrowed_->needle) std::erase_if(filtered_, [&](std::uint32_t at) { return !keep(at); });
  } else {
    // Going through the rows in ascending order keeps the listing's order, and erasing in the
    // branch above preserves it.
    filtered_.clear();
    for (std::uint32_t at = 0; at < transactions_.size(); ++at)
      if (keep(at)) filtered_.push_back(at);
  }
  // Records what filtered_ now stands for; the next call relies on this to decide whether it may
  // narrow.
  narrowed_ = Narrowing{needle, startDate, endDate, selectedFilters};
  update();
}

// Without a filter this is the full total, even while only the first screenful has been read: 50
// rows of 1200 count as 1200. With one it counts the matches among the rows read so far.
std::size_t TransactionListingController::shownCount() const {
  const bool narrowed = !searchText.isEmpty() || (startDate && endDate) || !selectedFilters.empty();
  return narrowed ? filtered_.size() : std::max(filtered_.size(), total_);
}

// Sets both ends before filtering, since the filter ignores a range with one end missing.
void TransactionListingController::setDateRange(QDate first, QDate last) {
  startDate = dayStart(first);
  endDate = dayEnd(last);
  filterTransactionList();
}

// Handles a change the service answered, successful or refused. After a success done is passed to
// the reload and runs when that ends; after a refusal nothing is reloaded and done runs at once.
void TransactionListingController::afterChange(const data::Result<>& result, const QString& failure,
                                               std::function<void()> done) {
  showMessage(shownError(result, failure), result.isSuccess ? SnackBarTypes::success : SnackBarTypes::error);
  if (result.isSuccess) loadDate(done);
  else if (done) done();
}

// Handles a change that ended in an error on the worker, with no Result to show. The rows are not
// read again.
void TransactionListingController::changeFailed(const std::string& error, const QString& failure,
                                                std::function<void()> done) {
  showMessage(workerFailure(error, failure), SnackBarTypes::error);
  if (done) done();
}

// The uuid is copied into the job, since the caller's reference need not live until the worker
// gets to it. A refusal arrives as a Result in afterChange, an error in changeFailed; done runs on
// both paths.
void TransactionListingController::voidTransaction(const std::string& txnUuid, std::function<void()> done) {
  const QString failure = QStringLiteral("The document could not be voided");
  DatabaseWorker::instance().run<data::Result<>>(
      this, [txnUuid] { return ledger::TransactionService().voidTransaction(txnUuid); },
      [this, failure, done](data::Result<> r) { afterChange(r, failure, done); },
      [this, failure, done](const std::string& error) { changeFailed(error, failure, done); });
}

// Takes the same path as voidTransaction. The row is not removed here; it leaves the list with the
// reload that follows a success.
void TransactionListingController::deleteTransaction(const std::string& txnUuid, std::function<void()> done) {
  const QString failure = QStringLiteral("The document could not be deleted");
  DatabaseWorker::instance().run<data::Result<>>(
      this, [txnUuid] { return ledger::TransactionService().deleteTransaction(txnUuid); },
      [this, failure, done](data::Result<> r) { afterChange(r, failure, done); },
      [this, failure, done](const std::string& error) { changeFailed(error, failure, done); });
}

// Builds the settings from the metadata. An exception is only logged, and done runs in every case,
// so a caller must check settingsController itself.
void TransactionListingController::getSettingsController(std::function<void()> done) {
  // The accounts the "More Settings" page offers are read when it is to open (readSettingsAccounts),
  // not with the listing: a book of a hundred thousand parties has as many ledgers.
  try {
    if (metaData) {
      bool unreadable = false;
      settingsController = editor::makeSettingsController(*metaData, moduleCode, {}, &unreadable);
      if (unreadable)
        if (auto message = editor::unreadableSettingsMessageOnce(*metaData, moduleCode)) showMessage(*message, SnackBarTypes::error);
      // Reached only when the controller was built, even from unreadable settings. If building
      // throws, the flag keeps its value.
      isSettingsLoading.set(false);
    }
  } catch (const std::exception& e) {
    platform::debugLog("The settings of " + moduleCode + " cannot be read: " + e.what());
  }
  if (done) done();
}

// Passes true to done only when the accounts were read and handed to the settings controller.
void TransactionListingController::readSettingsAccounts(std::function<void(bool)> done) {
  DatabaseWorker::instance().run<std::vector<data::CommonDropDownModel>>(
      this, [] { return editor::settingsAccountOptions(); },
      [this, done](std::vector<data::CommonDropDownModel> accounts) {
        // Checked when the accounts arrive, not when they are requested, because the settings may
        // be built in between. Without a controller the accounts are dropped and done gets false.
        const bool ready = settingsController != nullptr;
        if (ready) settingsController->setAccountOptions(std::move(accounts));
        if (done) done(ready);
      },
      [this, done](const std::string& error) {
        showMessage(workerFailure(error, QStringLiteral("The accounts could not be read")), SnackBarTypes::error);
        if (done) done(false);
      });
}

void TransactionListingController::onDrawerClosed() {
  // Nothing is committed before the settings have been built, so closing the drawer early cannot
  // write over stored settings.
  if (isSettingsLoading() || !settingsController || !metaData) return;
  try {
    editor::commitSettings(*settingsController, *metaData, settingsBloc, moduleCode);
  } catch (const std::exception& e) {
    showMessage(workerFailure(e.what(), QStringLiteral("Settings could not be saved")), SnackBarTypes::error);
  }
}

// Negative days lie in the past, the sign cardDays uses.
QString TransactionListingController::getOverDueText(int days, std::optional<std::int64_t> dueDate,
                                                     const std::string& moduleCode) {
  // Comes before the module checks, so overdue orders get this wording too: -1 gives "• Overdue by
  // 1 day", -3 gives "• Overdue by 3 days".
  if (days < 0) {
    const int n = -days;
    return QStringLiteral("• Overdue by ") + QString::number(n) + QStringLiteral(" ") +
           (n == 1 ? QStringLiteral("day") : QStringLiteral("days"));
  }
  // Used by "POR" and the general wording. "SOR" shows the number of days instead: 4 gives "•
  // Expire on 4 days".
  const QString date = dueDate ? formatDateMillis(*dueDate, dateFormat) : QString();
  if (moduleCode == "SOR")
    return days == 0 ? QStringLiteral("• Expire today")
                     : QStringLiteral("• Expire on ") + QString::number(days) + QStringLiteral(" days");
  if (moduleCode == "POR")
    return days == 0 ? QStringLiteral("• Valid till today") : QStringLiteral("• Valid till ") + date;
  return days == 0 ? QStringLiteral("• Due today") : QStringLiteral("• Due on ") + date;
}

// ---- What the views show ----------------------------------------------------------------------

QString listingTitle(const std::string& m) {
  if (m == "SOR") return QStringLiteral("Sale Order");
  if (m == "SQU") return QStringLiteral("Sale Quotation");
  if (m == "SDC") return QStringLiteral("Delivery Challan");
  // Sales and purchase notes share a title; listingEmptyMessage tells them apart.
  if (m == "SCN" || m == "PCN") return QStringLiteral("Credit Note");
  if (m == "SDN" || m == "PDN") return QStringLiteral("Debit Note");
  if (m == "INV") return QStringLiteral("Sale Invoices");
  if (m == "POR") return QStringLiteral("Purchase Order");
  if (m == "PBL") return QStringLiteral("Purchase Invoices");
  if (m == "EXP") return QStringLiteral("Expense");
  return {};
}

QString listingEmptyMessage(const std::string& m) {
  if (m == "SOR") return QStringLiteral("No sales order made yet");
  if (m == "SQU") return QStringLiteral("No sales quotation made yet");
  if (m == "SDC") return QStringLiteral("No sales delivery challan made yet");
  if (m == "SCN") return QStringLiteral("No sales credit note made yet");
  if (m == "SDN") return QStringLiteral("No sales debit note made yet");
  if (m == "INV") return QStringLiteral("No sales made yet");
  if (m == "POR") return QStringLiteral("No purchase order made yet");
  if (m == "PBL") return QStringLiteral("No purchase made yet");
  if (m == "PCN") return QStringLiteral("No purchase credit note made yet");
  if (m == "PDN") return QStringLiteral("No purchase debit note made yet");
  return {};
}

using Col = DesktopTransactionRowType;

// The switch has no default label, so a compiler that warns about unhandled enumerators points
// here when a column is added.
QString DesktopTransactionRowTypes::title(Col c) {
  switch (c) {
    case Col::Number: return QStringLiteral("Number");
    case Col::Date: return QStringLiteral("Date");
    case Col::Vendor: return QStringLiteral("Vendor");
    case Col::Customer: return QStringLiteral("Customer");
    case Col::Consignee: return QStringLiteral("Consignee");
    case Col::InvoiceAmount: return QStringLiteral("Amount");
    case Col::Settled: return QStringLiteral("Settled");
    case Col::PaidAmount: return QStringLiteral("Paid Amount");
    case Col::ReceivedAmount: return QStringLiteral("Recd. Amount");
    case Col::Balance: return QStringLiteral("Balance");
    case Col::DueAmount: return QStringLiteral("Due Amount");
    case Col::DueDays: return QStringLiteral("Due Days");
    case Col::ExpireOn: return QStringLiteral("Expire On");
    case Col::InvoiceInfo: return QStringLiteral("Inv. Info");
    case Col::PurchaseInvInfo: return QStringLiteral("Purchase Inv. Info");
    case Col::ChallanType: return QStringLiteral("Challan Type");
    case Col::SalesType: return QStringLiteral("Sales Type");
    case Col::Status: return QStringLiteral("Status");
    case Col::Action: return QStringLiteral("Action");
  }
  return {};
}

// The order of the pushes below does not matter; extra only records which columns are wanted, and
// the loop at the end sets their order.
std::vector<Col> DesktopTransactionRowTypes::forModule(const std::string& m) {
  // The optional columns each module adds to Number, Date, Amount, Sales Type, Status, Action.
  std::vector<Col> extra;
  const bool salesCustomer = m == "INV" || m == "SOR" || m == "SQU" || m == "SCN" || m == "SDN";
  const bool purchase = m == "PBL" || m == "POR" || m == "PCN" || m == "PDN";
  if (purchase) extra.push_back(Col::Vendor);
  if (salesCustomer) extra.push_back(Col::Customer);
  if (m == "SDC") extra.push_back(Col::Consignee);
  if (m == "SCN" || m == "SDN" || m == "PCN" || m == "PDN") {
    extra.push_back(Col::Settled);
    extra.push_back(Col::Balance);
  }
  if (m == "PBL") extra.push_back(Col::PaidAmount);
  if (m == "INV") extra.push_back(Col::ReceivedAmount);
  if (m == "INV" || m == "PBL") {
    extra.push_back(Col::DueAmount);
    extra.push_back(Col::DueDays);
  }
  if (m == "SOR" || m == "SQU" || m == "SCN" || m == "SDN" || m == "POR") extra.push_back(Col::ExpireOn);
  if (m == "SCN" || m == "SDN") extra.push_back(Col::InvoiceInfo);
  if (m == "PCN" || m == "PDN") extra.push_back(Col::PurchaseInvInfo);
  if (m == "SDC") extra.push_back(Col::ChallanType);
  // A code that is none of the above, "EXP" among them, gets no columns at all rather than only
  // the common ones.
  if (extra.empty() && !salesCustomer && !purchase && m != "SDC") return {};
  std::vector<Col> out;
  // The columns come out in the order of the enum, and Action must stay its last value because the
  // loop stops there. "INV" adds Customer, ReceivedAmount, DueAmount and DueDays to the six common
  // columns, ten in all.
  for (int k = 0; k <= static_cast<int>(Col::Action); ++k) {
    const Col c = static_cast<Col>(k);
    const bool always = c == Col::Number || c == Col::Date || c == Col::InvoiceAmount || c == Col::SalesType ||
                        c == Col::Status || c == Col::Action;
    if (always || std::find(extra.begin(), extra.end(), c) != extra.end()) out.push_back(c);
  }
  return out;
}

// One list for the whole process, created at the first call. Setting it for one module changes
// what every other reader sees.
Rx<std::vector<Col>>& DesktopTransactionRowTypes::currentList() {
  static Rx<std::vector<Col>> list;
  return list;
}

DueText desktopDueText(const CommonDisplayItems& row, const QDateTime& now) {
  // A row without a status differs from both words, so it still gets its due text.
  if (!row.due_date || row.txn_status == std::optional<std::string>("Paid") ||
      row.txn_status == std::optional<std::string>("Void"))
    return {};
  const DueWording due = dueWording(*row.due_date, now.date());
  if (due.overdue) return {due.text, 0xFFF8A9A9};
  // Only near dates are shown: 9 days ahead still gets a text, 10 days ahead gets none.
  if (due.days > 9) return {};
  return {due.text, 0xFFFBE8AA};
}

QString DesktopTransactionRowTypes::cellText(Col c, const CommonDisplayItems& row, const QDateTime& now) {
  const double total = row.total_amount.value_or(0);
  const double due = row.balance_due.value_or(0);
  switch (c) {
    case Col::Number: return qs(row.txn_number);
    case Col::Date: return row.txn_date ? formatDateMillis(*row.txn_date, dateFormat) : QString();
    case Col::Vendor:
    case Col::Customer:
    case Col::Consignee: return qs(row.party_name);
    case Col::InvoiceAmount: return shownAmount(total);
    // The settled part is not read from the row but worked out: a total of 1000 with 250 still due
    // shows 750. A missing amount counts as 0.
    case Col::Settled:
    case Col::PaidAmount:
    case Col::ReceivedAmount: return shownAmount(total - due);
    case Col::Balance:
    case Col::DueAmount: return shownAmount(due);
    // Both columns are blank for paid and void rows and for dates more than 9 days ahead, as
    // desktopDueText decides.
    case Col::DueDays:
    case Col::ExpireOn: return desktopDueText(row, now).text;
    case Col::InvoiceInfo:
    case Col::PurchaseInvInfo: return qs(row.org_inv_no);
    case Col::ChallanType: return qs(row.delivery_type);
    case Col::SalesType: return qs(row.type);
    case Col::Status:
    case Col::Action: return {};
  }
  return {};
}

// No value means there is nothing to remind of, which differs from 0, due today. Unlike
// desktopDueText it sets no limit on how far ahead the date may be.
std::optional<int> cardDays(const CommonDisplayItems& row, QDate today) {
  if (!row.due_date || row.txn_status == std::optional<std::string>("Paid") ||
      row.txn_status == std::optional<std::string>("Void"))
    return std::nullopt;
  // Counts calendar days in local time, not spans of 24 hours: due on 7 March and seen on 10 March
  // gives -3, whatever the hour.
  return static_cast<int>(today.daysTo(QDateTime::fromMSecsSinceEpoch(*row.due_date).date()));
}

std::vector<QString> rowMenuEntries(const std::string& moduleCode, const std::string& status) {
  // Delete is offered only for a voided document, so a live one has to be voided first.
  if (status == "Void") return {QStringLiteral("Delete")};
  std::vector<QString> out;
  // The print entries come first and only for sales modules; the assignment replaces the whole
  // list, so it must stay ahead of the pushes.
  if (StringFunc::isSalesType(moduleCode))
    out = {QStringLiteral("Print"), QStringLiteral("Print Thermal(2mm)"), QStringLiteral("Print Thermal(3mm)")};
  out.push_back(QStringLiteral("Edit"));
  out.push_back(QStringLiteral("Void"));
  return out;
}

}  // namespace kv::app::documents
