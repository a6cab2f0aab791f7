#pragma once
// Manual journals (module "MJL"): the controller that every journal view shares while the
// "/journal" route lives. It holds the loaded journals and the subset on screen with the search,
// the status filters and the date range; the fields of the entry form; the module's settings; and
// the accounts and types the line dialog offers. Reads and saves run on the database worker.
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QString>

#include "data/metadata.h"
#include "shell/database_worker.h"
#include "db/records.h"
#include "editor/editor_support.h"
#include "ledger/numbering.h"
#include "print/print_models.h"

namespace kv::app {
class MetaDataBloc;
class SettingsBloc;
}

namespace kv::app::accounts {

using editor::RxList;
using ledger::TxnNumber;

// One journal as the list knows it: its header, its manual-journal row (an empty row when none
// is stored) and its postings, with the two sides split once.
struct JournalListModel {
  JournalListModel(db::Txn_common_journal journal, db::Txn_manual_journal manualJournal,
                   std::vector<db::Txn_account_posting> postings);

  db::Txn_common_journal journal;
  db::Txn_manual_journal manualJournal;
  std::vector<db::Txn_account_posting> postings;
  std::vector<db::Txn_account_posting> creditAccounts;  // credit_amount above 0, in order
  double totalCredit = 0;
  std::vector<db::Txn_account_posting> debitAccounts;   // debit_amount above 0, in order
  double totalDebit = 0;
};

// One debit or credit line of the entry form.
struct JournalAccountEntryModel {
  std::optional<db::Chart_of_account> account;
  std::optional<data::COAType> accountType;
  std::optional<std::string> description;
  std::optional<double> amount;

  // A copy in which every given value replaces the old one.
  JournalAccountEntryModel copyWith(std::optional<db::Chart_of_account> account,
                                    std::optional<data::COAType> accountType = std::nullopt,
                                    std::optional<double> amount = std::nullopt,
                                    std::optional<std::string> description = std::nullopt) const;
};

enum class JournalFilterType { Posted, Void };
enum class DebitCreditType { debit, credit };
// "JournalFilterType." / "DebitCreditType." followed by the value's name.
std::string toString(JournalFilterType type);
std::string toString(DebitCreditType type);
// The status a filter keeps: "TRAP" for Posted, "TRVD" for Void.
std::string statusOf(JournalFilterType type);

class JournalController : public editor::EditorController {
  Q_OBJECT
 public:
  // Starts reading the accounts and the journals at once and takes up the "MJL" settings.
  JournalController(MetaDataBloc& metaData, SettingsBloc& settingsBloc, QObject* parent = nullptr);

  const std::string moduleCode = "MJL";

  Rx<bool> isLoading{true};
  Rx<bool> isDateRangeChosen{false};
  Rx<RxList<JournalListModel>> shownJournals;
  Rx<RxList<JournalListModel>> journals;
  Rx<QString> searchText;
  Rx<std::vector<JournalFilterType>> selectedFilters;
  Rx<QDateTime> rangeStart;
  Rx<QDateTime> rangeEnd;
  Rx<bool> isEdit{false};
  Rx<std::optional<int>> editIndex;
  Rx<RxList<db::Chart_of_account>> accounts;
  Rx<RxList<data::COAType>> accountTypes;
  Rx<RxList<JournalAccountEntryModel>> debitEntries;
  Rx<RxList<JournalAccountEntryModel>> creditEntries;
  Rx<QString> journalNumberText;
  Rx<QDateTime> journalDate;
  Rx<std::optional<QDateTime>> autoReversingDate;
  Rx<QString> narration;
  Rx<QString> defaultGstin;
  Rx<bool> autoReverseDateEnabled{true};
  Rx<bool> accountDescriptionEnabled{true};
  Rx<bool> timeOnTxnEnabled{false};
  std::optional<data::ModuleSettings> settings;  // the "MJL" row, none when the business has none

  // ---- Settings ----
  void loadJournalSettings();
  // Writes the whole "MJL" map (defaultGstin, defaultBranch null, timeOnTxn, autoReveseDate,
  // accountDesciption), puts the row back into the master data and asks SettingsBloc to store it.
  void updateJournalSettings();

  // ---- Texts ----
  QString dateText() const;                            // journalDate, "dd/MM/yyyy"
  std::optional<QString> autoReversingDateText() const;  // "dd MMM yyyy"
  QString startDate() const;                           // rangeStart, "dd MMM yyyy"
  QString endDate() const;
  double totalDebit() const;
  double totalCredit() const;

  // ---- The list ----
  // The journals inside the date range that match the search, in the order of `journals`.
  RxList<JournalListModel> filteredJournals();
  // Of filteredJournals(), those of a ticked status (all when nothing is ticked).
  RxList<JournalListModel> statusFilteredJournals();
  void setSearch(const QString& text);
  void getJournalList();
  void getAccountsWithTypesList();
  // A picked range (first and last day) or none when the picker was dismissed.
  void changeDate(const std::optional<std::pair<QDate, QDate>>& range);
  // The range picker closed: the range taken, the list drawn again without the status
  // filters, and the dates shown from now on.
  void dateRangeClosed(const std::optional<std::pair<QDate, QDate>>& range);
  // The filter sheet: a tick on or off, "Apply" (the ticked statuses of the date range and
  // search) and "Clear" (no ticks; the date range and search only).
  void toggleFilter(JournalFilterType type);
  void applyFilters();
  void clearFilters();
  void voidTransaction(const std::string& txnUuid);
  void deleteTransaction(const std::string& txnUuid);

  // ---- The form ----
  // Puts the shown journal at `index` into the form for editing; returns its number, or none
  // for a void journal (which cannot be opened).
  std::optional<TxnNumber> loadForEdit(int index);
  // What closing the form leaves: no lines, number, narration or auto reversing date, the date
  // now, not editing.
  void clearForm();
  // The first check of the form that fails, none when it may be saved.
  std::optional<QString> checkJournal() const;
  // Checks and saves the form under `txnNumber` (the suggested number, or the edited journal's).
  // A success reloads the list and announces journalSaved.
  void addJournal(const TxnNumber& txnNumber);
  bool saving() const { return saving_; }

  // ---- Vouchers ----
  // The voucher of a journal, names read from the chart of accounts (runs queries).
  static print::JournalModelFields voucherFields(const JournalListModel& journal, bool autoReverseDateEnabled);
  // "Journal <number> <date>.pdf" ("Journal MJL-3 01-06-2025.pdf").
  static QString voucherFileName(const JournalListModel& journal);
  // Makes the voucher's PDF and opens the print preview; isLoading covers it until the preview closes.
  void generateJournalModel(const JournalListModel& journal);
  // Makes the voucher's PDF and shares it as a file.
  void generateJournalModelAndShare(const JournalListModel& journal);

 signals:
  void journalSaved();

 private:
  // `then` gets the bytes, the file name and a notice for the preview (empty: none).
  void makeVoucher(const JournalListModel& journal, std::function<void(QByteArray, QString, QString)> then);

  MetaDataBloc& metaData_;
  SettingsBloc& settingsBloc_;
  LatestRequest listReads_;
  LatestRequest accountReads_;
  bool saving_ = false;
};

}  // namespace kv::app::accounts
