/*
 * Keeps the state of the journal list and of the journal entry form, and carries out reading,
 * filtering, saving and printing. Reads fill journals, the full list; the filters derive
 * shownJournals from it without changing it. Editing starts from a position in shownJournals,
 * which fills the form and is remembered so that saving can find the stored identifiers again. A
 * save is checked first, runs as a database job and is followed by a new read. Vouchers are
 * gathered in a database job, rendered, and then previewed or shared.
 */
#include "accounts/journal_controller.h"

#include <algorithm>
#include <map>

#include <QFile>
#include <QFileInfo>

#include "data/session.h"
#include "data/validations.h"
#include "shell/formats.h"
#include "shell/day_range.h"
#include "ledger/ledger_support.h"
#include "ledger/transaction_service.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/user_text.h"
#include "platform/log.h"
#include "print/pdf_share.h"
#include "print/invoice_controller.h"
#include "print/print_generator.h"
#include "print/print_preview.h"

namespace kv::app::accounts {

namespace {

QString journalNotSaved() { return QStringLiteral("The journal could not be saved"); }
constexpr const char* kDayMonthYear = "dd MMM yyyy";

double amountOf(const std::optional<double>& v) { return v.value_or(0.0); }

// The search text must already be in lower case, since only the field is converted here.
bool containsLower(const std::optional<std::string>& field, const QString& search) {
  // A missing field counts as matching.
  return !field || QString::fromStdString(*field).toLower().contains(search);
}

// The journals of the selected business, each with its manual-journal row and its postings, in
// stored order: three reads in all.
std::vector<JournalListModel> readJournals() {
  const std::string business = data::businessScope();
  auto headers = db::Txn_common_journal()
                           .select()
                           .module_type()
                           .equals("MJL")
                           .and_()
                           .liveInBusiness(business)
                           .toList();
  // The business-and-date index would hand them back by date; the list keeps the stored order.
  std::stable_sort(headers.begin(), headers.end(),
                   [](const auto& a, const auto& b) { return a.id.value_or(0) < b.id.value_or(0); });
  // Both detail reads use the same condition as the header read, so they return rows for the
  // listed journals without one query per journal.
  const std::string ofJournals =
      "txn_uuid IN (SELECT txn_uuid FROM txn_common_journal WHERE module_type = 'MJL' AND " + db::liveInBusinessSql() +
      ")";
  std::map<std::string, db::Txn_manual_journal> details;
  // try_emplace keeps the first row when a journal has more than one; rows without a uuid are
  // skipped.
  for (auto& row : db::Txn_manual_journal().select().where(ofJournals, business).toList())
    if (row.txn_uuid) details.try_emplace(*row.txn_uuid, std::move(row));
  std::map<std::string, std::vector<db::Txn_account_posting>> postings;
  for (auto& row : db::Txn_account_posting().select().where(ofJournals, business).toList())
    if (row.txn_uuid) postings[*row.txn_uuid].push_back(std::move(row));

  std::vector<JournalListModel> list;
  list.reserve(headers.size());
  for (const auto& header : headers) {
    const std::string uuid = header.txn_uuid.value_or("");
    auto detail = details.find(uuid);
    auto lines = postings.find(uuid);
    // A header without details still gets its place in the list, with an empty manual-journal row
    // and no postings.
    list.emplace_back(header, detail != details.end() ? detail->second : db::Txn_manual_journal(),
                      lines != postings.end() ? lines->second : std::vector<db::Txn_account_posting>{});
  }
  return list;
}

// The name of the first ledger of that uuid, empty when none.
std::string accountName(const std::string& uuid) {
  auto row = db::Chart_of_account().select().uuid().equals(uuid).toSingle();
  return row ? row->name.value_or("") : std::string();
}

std::vector<ledger::CreditDebit> linesOf(const std::vector<JournalAccountEntryModel>& entries) {
  std::vector<ledger::CreditDebit> lines;
  // A missing account turns into an empty uuid here. addJournal() never sends one, because
  // checkJournal() refuses such entries beforehand.
  for (const auto& e : entries)
    lines.push_back({amountOf(e.amount), e.account ? e.account->uuid.value_or("") : std::string(), e.description});
  return lines;
}

double sumOf(const std::vector<JournalAccountEntryModel>& entries) {
  double sum = 0;
  for (const auto& e : entries) sum += amountOf(e.amount);
  return sum;
}
}  // namespace

// ---- Records ----

JournalListModel::JournalListModel(db::Txn_common_journal j, db::Txn_manual_journal m,
                                   std::vector<db::Txn_account_posting> p)
    : journal(std::move(j)), manualJournal(std::move(m)), postings(std::move(p)) {
  // Reads the member, as the parameter has been moved from. Only amounts above zero are sorted
  // into a side: credits of 100 and 50 with a debit of 150 give two credit accounts, one debit
  // account and 150 on both totals. A posting of zero on both sides is in neither list but stays
  // in postings.
  for (const auto& posting : postings) {
    if (amountOf(posting.credit_amount) > 0) {
      creditAccounts.push_back(posting);
      totalCredit += *posting.credit_amount;
    }
    if (amountOf(posting.debit_amount) > 0) {
      debitAccounts.push_back(posting);
      totalDebit += *posting.debit_amount;
    }
  }
}

JournalAccountEntryModel JournalAccountEntryModel::copyWith(std::optional<db::Chart_of_account> newAccount,
                                                            std::optional<data::COAType> newType,
                                                            std::optional<double> newAmount,
                                                            std::optional<std::string> newDescription) const {
  // An argument left out means "keep the present value", so this method can replace a field but
  // not empty it.
  JournalAccountEntryModel copy = *this;
  if (newAccount) copy.account = std::move(newAccount);
  if (newType) copy.accountType = std::move(newType);
  if (newAmount) copy.amount = newAmount;
  if (newDescription) copy.description = std::move(newDescription);
  return copy;
}

std::string toString(JournalFilterType type) {
  return type == JournalFilterType::Posted ? "JournalFilterType.Posted" : "JournalFilterType.Void";
}
std::string toString(DebitCreditType type) {
  return type == DebitCreditType::debit ? "DebitCreditType.debit" : "DebitCreditType.credit";
}
// These codes are compared with the stored txn_status when the ticked filters are applied;
// loadForEdit() tests for "TRVD" as well.
std::string statusOf(JournalFilterType type) { return type == JournalFilterType::Posted ? "TRAP" : "TRVD"; }

// ---- JournalController ----

JournalController::JournalController(MetaDataBloc& metaData, SettingsBloc& settingsBloc, QObject* parent)
    : EditorController(parent), metaData_(metaData), settingsBloc_(settingsBloc) {
  metaDataBloc = &metaData;
  const QDateTime now = QDateTime::currentDateTime();
  // The range has to be set before the list is read, since the result is filtered by it. Opened on
  // 15 June, it runs from 16 May to 15 July.
  rangeStart.set(dayStart(now.date().addDays(-30)));
  rangeEnd.set(dayEnd(now.date().addDays(30)));
  journalDate.set(now);
  journals.listen(this, [](const RxList<JournalListModel>& list) {
    kv::platform::debugLog("Journals Count - " + std::to_string(list.size()));
  });
  // The ledgers read here are what loadForEdit() later matches stored postings against.
  getAccountsWithTypesList();
  getJournalList();
  journalNumberText.set(QStringLiteral("0"));
  loadJournalSettings();
}

void JournalController::loadJournalSettings() {
  const data::ModuleSettings* row = metaData_.moduleSetting(moduleCode);
  if (!row) {
    kv::platform::debugLog("The journal settings row (MJL) is missing; the defaults apply");
    // With no settings held, updateJournalSettings() returns without saving anything.
    settings.reset();
    return;
  }
  settings = *row;
  const Json current = row->currentJson.value_or(Json::object());
  // A key that is absent or of another type leaves the current value untouched; the same holds for
  // the flags below.
  if (auto it = current.find("defaultGstin"); it != current.end() && it->is_string())
    defaultGstin.set(QString::fromStdString(it->get<std::string>()));
  auto flag = [&](const char* key, Rx<bool>& value) {
    if (auto it = current.find(key); it != current.end() && it->is_boolean()) value.set(it->get<bool>());
  };
  // The keys must be spelled exactly as updateJournalSettings() writes them, or a saved choice
  // would not be found again.
  flag("autoReveseDate", autoReverseDateEnabled);
  flag("accountDesciption", accountDescriptionEnabled);
  flag("timeOnTxn", timeOnTxnEnabled);
}

void JournalController::updateJournalSettings() {
  if (!settings) return;
  // The stored map is written back with the drawer's values; keys it does not show stay as stored.
  Json current = settings->currentJson && settings->currentJson->is_object() ? *settings->currentJson : Json::object();
  current["defaultGstin"] = defaultGstin().toStdString();
  if (!current.contains("defaultBranch")) current["defaultBranch"] = nullptr;  // no control of its own
  current["timeOnTxn"] = timeOnTxnEnabled();
  current["autoReveseDate"] = autoReverseDateEnabled();
  current["accountDesciption"] = accountDescriptionEnabled();
  settings->currentJson = current;
  // The row held by the metadata is replaced too, so whoever reads moduleSettings from there sees
  // the new values.
  for (auto& m : metaData_.moduleSettings)
    if (m.uuid == settings->uuid) m = *settings;
  settingsBloc_.add<SaveSettings>(*settings);
}

QString JournalController::dateText() const { return formatDate(journalDate(), dateFormat); }

std::optional<QString> JournalController::autoReversingDateText() const {
  if (!autoReversingDate()) return std::nullopt;
  return formatDate(*autoReversingDate(), kDayMonthYear);
}

QString JournalController::startDate() const { return formatDate(rangeStart(), kDayMonthYear); }
QString JournalController::endDate() const { return formatDate(rangeEnd(), kDayMonthYear); }
// Both totals are added up from the entries on each call, so they cannot lag behind an edited
// line.
double JournalController::totalDebit() const { return sumOf(debitEntries()); }
double JournalController::totalCredit() const { return sumOf(creditEntries()); }

// Builds a new list by date range and search text and leaves both journals and shownJournals
// alone; the callers publish the result. The status ticks play no part here.
RxList<JournalListModel> JournalController::filteredJournals() {
  isLoading.set(true);
  const QString search = searchText().toLower();
  const qint64 from = rangeStart().toMSecsSinceEpoch();
  const qint64 to = rangeEnd().toMSecsSinceEpoch();
  RxList<JournalListModel> shown;
  for (const auto& j : journals()) {
    // A journal without a date counts as dated now, so it shows while the range includes the
    // present moment.
    const qint64 date = j.journal.txn_date.value_or(QDateTime::currentMSecsSinceEpoch());
    if (date < from || date > to) continue;  // both bounds belong to the range
    // Number and narration are alternatives: a journal is dropped only when neither matches. With
    // the search "rent", number "12" and narration "Office rent" stay in the list, as the
    // narration contains it.
    if (!search.isEmpty() && !containsLower(j.journal.txn_number, search) &&
        !containsLower(j.manualJournal.narration, search))
      continue;
    shown.push_back(j);
  }
  isLoading.set(false);
  return shown;
}

RxList<JournalListModel> JournalController::statusFilteredJournals() {
  RxList<JournalListModel> shown = filteredJournals();
  // No ticks means no restriction by status, rather than an empty list.
  if (selectedFilters().empty()) return shown;
  // One matching tick is enough to keep a journal. With both ticked, "TRAP" and "TRVD" stay and a
  // journal of another status, or of none, is removed.
  std::erase_if(shown, [this](const JournalListModel& j) {
    return std::none_of(selectedFilters().begin(), selectedFilters().end(),
                        [&](JournalFilterType f) { return j.journal.txn_status == statusOf(f); });
  });
  return shown;
}

void JournalController::setSearch(const QString& text) {
  searchText.set(text);
  shownJournals.set(filteredJournals());
}

void JournalController::getJournalList() {
  listReads_.run<std::vector<JournalListModel>>(
      this, &readJournals,
      [this](std::vector<JournalListModel> list) {
        // The full list must be set before filtering, because filteredJournals() reads it.
        journals.set(std::move(list));
        shownJournals.set(filteredJournals());
      },
      [this](const std::string& error) {
        isLoading.set(false);
        showMessage(workerFailure(error, QStringLiteral("The journals could not be read")));
      });
}

void JournalController::getAccountsWithTypesList() {
  accountReads_.run<std::vector<db::Chart_of_account>>(
      this,
      [] {
        // Only active ledgers of the business are offered, so a posting to one that has since
        // become inactive finds no match in loadForEdit().
        return db::Chart_of_account().select().activeInBusiness(data::businessScope()).toList();
      },
      [this](std::vector<db::Chart_of_account> rows) {
        accounts.set(std::move(rows));
        // The types come from the metadata already in memory, not from a query, and are taken over
        // together with the ledgers.
        accountTypes.set(metaData_.coaTypes);
      },
      [](const std::string& error) { kv::platform::debugLog("Journal accounts not read: " + error); });
}

void JournalController::changeDate(const std::optional<std::pair<QDate, QDate>>& range) {
  // No range means nothing was picked, and the previous one stays.
  if (!range) return;
  // Stretching the bounds to the start and end of their days lets a range from the 5th to the 5th
  // cover that whole day. The shown list is not filtered again here; dateRangeClosed() does that.
  rangeStart.set(dayStart(range->first));
  rangeEnd.set(dayEnd(range->second));
}

void JournalController::dateRangeClosed(const std::optional<std::pair<QDate, QDate>>& range) {
  changeDate(range);
  shownJournals.set(filteredJournals());
  isDateRangeChosen.set(true);
}

void JournalController::toggleFilter(JournalFilterType type) {
  // Only the ticks change; the list follows when applyFilters() is called.
  selectedFilters.modify([type](std::vector<JournalFilterType>& ticks) {
    if (auto it = std::find(ticks.begin(), ticks.end(), type); it != ticks.end())
      ticks.erase(it);
    else
      ticks.push_back(type);
  });
}

// This is where the ticks take effect. Searching, closing the date range and reading the list
// publish a result filtered by date and search alone.
void JournalController::applyFilters() { shownJournals.set(statusFilteredJournals()); }

void JournalController::clearFilters() {
  // The date range and the search text are kept, so the list can still be shorter than journals.
  selectedFilters.set({});
  shownJournals.set(filteredJournals());
}

void JournalController::voidTransaction(const std::string& txnUuid) {
  // The uuid is copied into the job, which may run after this call has returned. The list is read
  // again on either outcome, so the screen shows what the database holds.
  DatabaseWorker::instance().run<bool>(
      this, [txnUuid] { return ledger::TransactionService().voidTransaction(txnUuid).isSuccess; },
      [this](bool) { getJournalList(); }, [this](const std::string&) { getJournalList(); });
}

void JournalController::deleteTransaction(const std::string& txnUuid) {
  // Follows the same course as voidTransaction(), including the new read after an error.
  DatabaseWorker::instance().run<bool>(
      this, [txnUuid] { return ledger::TransactionService().deleteTransaction(txnUuid).isSuccess; },
      [this](bool) { getJournalList(); }, [this](const std::string&) { getJournalList(); });
}

std::optional<TxnNumber> JournalController::loadForEdit(int index) {
  // The index is a position in shownJournals, not in journals. For a position out of range or a
  // voided journal the form stays as it was.
  if (index < 0 || index >= static_cast<int>(shownJournals().size())) return std::nullopt;
  const JournalListModel& j = shownJournals()[index];
  if (j.journal.txn_status == "TRVD") return std::nullopt;
  narration.set(QString::fromStdString(j.manualJournal.narration.value_or("")));
  journalNumberText.set(QString::fromStdString(j.journal.txn_number.value_or("")));
  journalDate.set(QDateTime::fromMSecsSinceEpoch(j.journal.txn_date.value_or(0)));
  autoReversingDate.set(j.manualJournal.auto_revsering_date
                            ? std::optional(QDateTime::fromMSecsSinceEpoch(*j.manualJournal.auto_revsering_date))
                            : std::nullopt);
  // The shown list is deliberately left unfiltered at this point: the reference j and the index
  // both rely on its present order.
  selectedFilters.set({});
  // Turns stored postings back into form lines. A posting whose ledger is not among the offered
  // ones still becomes a line, with its amount but no account, and checkJournal() then refuses the
  // save until an account is chosen.
  auto entriesOf = [this](const std::vector<db::Txn_account_posting>& postings, bool credit) {
    RxList<JournalAccountEntryModel> entries;
    for (const auto& p : postings) {
      JournalAccountEntryModel entry;
      for (const auto& a : accounts())
        if (a.uuid && a.uuid == p.account_uuid) {
          entry.account = a;
          break;
        }
      if (entry.account)
        for (const auto& t : accountTypes())
          if (t.uuid && t.uuid == entry.account->account_type_uuid) {
            entry.accountType = t;
            break;
          }
      entry.description = p.tag;
      entry.amount = credit ? p.credit_amount : p.debit_amount;
      entries.push_back(std::move(entry));
    }
    return entries;
  };
  // Uses the sides sorted by the JournalListModel constructor, so a posting with a credit of 500
  // returns as a credit line of 500.
  creditEntries.set(entriesOf(j.creditAccounts, true));
  debitEntries.set(entriesOf(j.debitAccounts, false));
  isEdit.set(true);
  // addJournal() uses this position to find the stored journal's identifiers.
  editIndex.set(index);
  return TxnNumber{j.journal.txn_number.value_or(""), j.journal.base_txn_number.value_or(0)};
}

void JournalController::clearForm() {
  narration.set(QString());
  journalNumberText.set(QString());
  journalDate.set(QDateTime::currentDateTime());
  autoReversingDate.set(std::nullopt);
  creditEntries.set({});
  debitEntries.set({});
  // editIndex keeps its old value, which does no harm because addJournal() looks at it only while
  // isEdit is true.
  isEdit.set(false);
}

// Reports the first problem found, in the order of the checks, or none when the journal may be
// saved.
std::optional<QString> JournalController::checkJournal() const {
  const QString number = journalNumberText();
  if (number.isEmpty()) return QStringLiteral("Please enter a number.");
  if (!data::validTxnNumber(number.toStdString()))
    return QString::fromStdString(data::txnNumberValidateErrorMessage(moduleCode));
  // An edited journal would collide with its own stored number, so only new ones are compared. The
  // search covers journals rather than shownJournals, so a number hidden by the filters is found
  // too.
  if (!isEdit()) {
    const std::string text = number.toStdString();
    for (const auto& j : journals())
      if (j.journal.txn_number == text) return QStringLiteral("Journal number already exist.");
  }
  if (debitEntries().empty()) return QStringLiteral("Please add debit entries");
  if (creditEntries().empty()) return QStringLiteral("Please add credit entries");
  // A stored line whose ledger is no longer offered has no account to post to.
  auto withoutAccount = [](const JournalAccountEntryModel& e) { return !e.account || !e.account->uuid; };
  if (std::any_of(debitEntries().begin(), debitEntries().end(), withoutAccount) ||
      std::any_of(creditEntries().begin(), creditEntries().end(), withoutAccount))
    return QStringLiteral("Please select a account.");
  // The sums are doubles: credits of 0.1 and 0.2 add up to 0.30000000000000004, and an exact
  // comparison with a debit of 0.3 would refuse a balanced journal.
  if (!ledger::sameAtDecimalPlaces(totalCredit(), totalDebit()))
    return QStringLiteral("Total credit and debit does not match, please correct your entries.");
  return std::nullopt;
}

void JournalController::addJournal(const TxnNumber& txnNumber) {
  // A second call while a save is running is ignored, so a double tap does not store the journal
  // twice.
  if (saving_) return;
  if (auto refusal = checkJournal()) {
    showMessage(*refusal);
    return;
  }
  ledger::ManualJournal record;
  const bool editing = isEdit() && editIndex() && *editIndex() < static_cast<int>(shownJournals().size());
  if (editing) {
    const auto& stored = shownJournals()[*editIndex()].journal;
    // Both identifiers tie the record to the stored journal; for a new one they stay unset.
    record.txnUuid = stored.txn_uuid;
    record.auditUuid = stored.audit_uuid;
  }
  record.txnNumber = journalNumberText().toStdString();
  record.txnDate = journalDate().toMSecsSinceEpoch();
  record.narration = narration().toStdString();
  // Either total would do, since checkJournal() has just found them equal at the decimal places in
  // use.
  record.amount = totalCredit();
  // The base number moves on only when a new journal keeps the number it was offered. With an
  // offered number on base 7, keeping it saves 8; typing another number, or editing, saves 7.
  record.baseTxnNumber = !isEdit() && record.txnNumber == txnNumber.number ? txnNumber.base_number + 1
                                                                            : txnNumber.base_number;
  record.credits = linesOf(creditEntries());
  record.debits = linesOf(debitEntries());
  if (autoReversingDate()) record.autoReversingDate = autoReversingDate()->toMSecsSinceEpoch();

  saving_ = true;
  DatabaseWorker::instance().run<data::Result<>>(
      this, [record] { return ledger::TransactionService().addManualJournal(record); },
      [this](data::Result<> result) {
        // Cleared on success, refusal and error alike, as otherwise later saves would be ignored.
        saving_ = false;
        if (!result.isSuccess) {
          // The form and isEdit are left as they are, so the user can correct the entry and save
          // again.
          showMessage(shownError(result, journalNotSaved()));
          return;
        }
        // The flag has to be read before it is reset, as it decides which message appears.
        if (isEdit()) {
          showMessage(QStringLiteral("Successfully Updated"), SnackBarTypes::success);
          isEdit.set(false);
        } else {
          showMessage(QStringLiteral("Successfully Added"), SnackBarTypes::success);
        }
        getJournalList();
        shownJournals.set(filteredJournals());
        // Emitted after isEdit is reset and the new read has been requested, so listeners find the
        // controller out of edit mode.
        emit journalSaved();
      },
      [this](const std::string& error) {
        saving_ = false;
        showMessage(workerFailure(error, journalNotSaved()));
      });
}

// ---- Vouchers ----

print::JournalModelFields JournalController::voucherFields(const JournalListModel& journal, bool autoReverseDateEnabled) {
  // Runs inside the database job, as it looks up one ledger name per posting. It uses no
  // controller state, which is why the auto-reverse setting arrives as a parameter.
  print::JournalModelFields fields;
  // Every amount at the business's places, grouped as the other documents print them: no
  // "0.30000000000000004", no "3000.0".
  const int places = data::decimalLimit();
  const auto amount = [places](double v) { return print::groupedAmount(v, places); };
  int serial = 0;
  // Every posting is printed, numbered from 1 in stored order, including one with zero on both
  // sides. An unknown ledger leaves the name blank.
  for (const auto& p : journal.postings)
    fields.lineItems.push_back({++serial, QString::fromStdString(p.tag.value_or("")),
                                QString::fromStdString(accountName(p.account_uuid.value_or(""))),
                                amount(amountOf(p.debit_amount)), amount(amountOf(p.credit_amount))});
  const db::User_busines business = data::selectedBusiness();
  // The issuer, under the GSTIN the journal stored when it was made.
  fields.issuer = print::issuerOf(business, journal.journal.company_gstin);
  const print::BusinessLogo logo = print::readLogo(business.logo);
  fields.logoBytes = logo.bytes;
  fields.logoLeftOut = logo.leftOut;
  fields.journalNumber = QString::fromStdString(journal.journal.txn_number.value_or(""));
  fields.journalDate = formatDateMillis(journal.journal.txn_date.value_or(0), dayBookDateFormat);
  const auto& reversing = journal.manualJournal.auto_revsering_date;
  // Takes both the setting and a stored date; with either missing, the voucher prints "N/A".
  fields.autoReversingDate = autoReverseDateEnabled && reversing ? formatDateMillis(*reversing, dayBookDateFormat)
                                                                 : QStringLiteral("N/A");
  fields.creditTotal = amount(journal.totalCredit);
  fields.debitTotal = amount(journal.totalDebit);
  fields.narrationText = QString::fromStdString(journal.manualJournal.narration.value_or(""));
  // Has to follow the filling of the issuer, from which it is copied.
  fields.businessGstinText = fields.issuer.gstin;
  return fields;
}

QString JournalController::voucherFileName(const JournalListModel& journal) {
  const auto& j = journal.journal;
  // Without a date the name gets an empty date part instead of a made-up day.
  return print::documentFileName(QStringLiteral("Journal"), QString::fromStdString(j.txn_number.value_or("")),
                                 j.txn_date ? formatDateMillis(*j.txn_date, dateFormat) : QString());
}

void JournalController::makeVoucher(const JournalListModel& journal,
                                    std::function<void(QByteArray, QString, QString)> then) {
  // The flag stays on until the work is over. Failures below switch it off themselves; on success
  // that duty passes to the callback.
  isLoading.set(true);
  // Journal, setting and file name are all taken now, so changes made on the screen while the job
  // runs do not reach this voucher.
  DatabaseWorker::instance().run<print::JournalModelFields>(
      this, [journal, reverse = autoReverseDateEnabled()] { return voucherFields(journal, reverse); },
      [this, then = std::move(then), name = voucherFileName(journal)](print::JournalModelFields fields) {
        QByteArray bytes;
        // Must be read before the fields are moved into the model two steps later.
        const QString notice = fields.logoLeftOut ? print::logoLeftOutNotice() : QString();
        try {
          bytes = print::PrintGenerator::instance().generateEJournal(print::JournalModel(std::move(fields)));
        } catch (const std::exception& e) {
          // The renderer's text stays in the debug log.
          platform::debugLog(std::string("Journal not printed: ") + e.what());
          isLoading.set(false);
          showMessage(print::documentNotPrepared());
          return;
        }
        // isLoading is still true here, so each callback passed in has to clear it on all of its
        // paths.
        then(std::move(bytes), name, notice);
      },
      [this](const std::string& error) {
        platform::debugLog("Journal not printed: " + error);
        isLoading.set(false);
        showMessage(print::documentNotPrepared());
      });
}

void JournalController::generateJournalModel(const JournalListModel& journal) {
  makeVoucher(journal, [this](QByteArray bytes, QString name, QString notice) {
    Navigator* navigator = view ? Navigator::of(view) : nullptr;
    // With no view or navigator there is no page whose closing could end the loading state, so it
    // ends here.
    if (!navigator) {
      isLoading.set(false);
      return;
    }
    navigator->pushPage(
        QStringLiteral("InvoiceScreen"),
        [bytes, name, notice](const QVariant&, RouteContext&) -> QWidget* {
          // The page builder owns copies of the bytes and texts, so it does not depend on the
          // controller.
          return new print::journal::InvoiceScreen(bytes, name, notice);
        },
        [self = QPointer<JournalController>(this)](const QVariant&) {
          // Loading ends when the preview reports its result. The guarded pointer is needed
          // because the controller may have been destroyed by then.
          if (self) self->isLoading.set(false);
        });
  });
}

void JournalController::generateJournalModelAndShare(const JournalListModel& journal) {
  makeVoucher(journal, [this](QByteArray bytes, QString name, QString notice) {
    const print::SavedFile saved = print::sharePdf(bytes, name);
    isLoading.set(false);
    // An empty path means that nothing was saved, and the error text is shown instead.
    if (saved.path.isEmpty()) {
      showMessage(saved.error);
      return;
    }
    showMessage(QStringLiteral("Saved as ") + saved.path, SnackBarTypes::success);
    // The notice about a logo left out follows the success message, as the document was saved all
    // the same.
    if (!notice.isEmpty()) showMessage(notice, SnackBarTypes::info);
  });
}

}  // namespace kv::app::accounts
