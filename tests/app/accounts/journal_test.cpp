// Manual journals: the controller's list, filters, form checks and saves against a business
// database; the line dialog's rules; the settings; the voucher; and the list, form and settings
// views as a user meets them. With KV_SCREENSHOT_DIR set, the views are also written as PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "accounts/journal_form.h"
#include "accounts/journal_screens.h"
#include "app/accounts/accounts_fixture.h"
#include "app/calendar_clicks.h"
#include "app/card_menus.h"
#include "data/session.h"
#include "ledger/transaction_service.h"
#include "shell/navigator.h"
#include "print/pdf_share.h"
#include "shell/routes.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "widgets/search_drop_down.h"
#include "app/real_input.h"
#include <QApplication>
#include <QListWidget>

namespace kv::app::accounts {
namespace {

using test::kAssetType;
using test::kExpenseType;
using test::settle;
using test::shoot;

// Milliseconds since the epoch, the unit the journals' stored dates are in, so a result can be
// compared directly with a header's txn_date.
qint64 ms(const QDateTime& t) { return t.toMSecsSinceEpoch(); }

// Keeps the order of the list, so a comparison with the result checks the sorting as well as the
// content. A journal without a number becomes "?" and shows up as a mismatch.
std::vector<std::string> numbers(const std::vector<JournalListModel>& list) {
  std::vector<std::string> out;
  for (const auto& j : list) out.push_back(j.journal.txn_number.value_or("?"));
  return out;
}

// Gives each test two ledgers, one of expense type and one of asset type, and three helpers.
// store() writes through the service and so bypasses the controller, controller() loads what is
// stored by then, and line() builds an entry for the controller's debit or credit list.
class Journals : public test::AccountsFixture {
 protected:
  void SetUp() override {
    // GoogleTest calls only this override, so the base set-up has to be called by hand, and before
    // the ledgers are added.
    test::AccountsFixture::SetUp();
    rent = addLedger("Office Rent", "R-77", kExpenseType);
    cash = addLedger("Cash Box", "C-1", kAssetType);
  }
  // Stores a balanced journal of one debit (rent) and one credit (cash) line; returns its uuid.
  std::string store(const std::string& number, qint64 date, double amount, const std::string& narration = "",
                    std::int64_t base = 0) {
    // The same amount stands on both sides, so the journal balances whatever the caller passes.
    ledger::ManualJournal j;
    j.txnNumber = number;
    j.txnDate = date;
    j.narration = narration;
    j.amount = amount;
    j.baseTxnNumber = base;
    j.debits = {{amount, rent, std::string("Rent for May")}};
    j.credits = {{amount, cash, std::nullopt}};
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning
    // a string cannot do.
    EXPECT_TRUE(ledger::TransactionService().addManualJournal(j).isSuccess) << number;
    // The uuid is read back by number, so a test must give each journal a number of its own to get
    // the right one.
    return *db::Txn_common_journal().select().txn_number().equals(number).toSingle()->txn_uuid;
  }
  // Store the journals a test wants to see before calling this: the controller loads on its own,
  // and settle() lets that finish, so the lists can be checked at once.
  std::unique_ptr<JournalController> controller() {
    auto c = std::make_unique<JournalController>(metaData, app->scope().read<SettingsBloc>());
    settle();
    return c;
  }
  // Fills only the ledger and the amount. The account type and description stay unset, unlike in a
  // line written by JournalLineEditor or loaded for editing.
  JournalAccountEntryModel line(const std::string& account, double amount) {
    JournalAccountEntryModel e;
    e.account = db::Chart_of_account().select().uuid().equals(account).toSingle();
    e.amount = amount;
    return e;
  }
  std::string rent, cash;
};

// Four journals, each with a different fate: JV-1 is posted, JV-2 void but still listed, JV-3
// deleted and gone, JV-4 moved to another business and gone.
TEST_F(Journals, ListHoldsTheBusinessesLiveJournalsWithTheirSidesAndTotals) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  store("JV-1", now, 1500, "Rent for May");
  const std::string voided = store("JV-2", now, 200);
  const std::string deleted = store("JV-3", now, 300);
  ASSERT_TRUE(ledger::TransactionService().voidTransaction(voided).isSuccess);
  ASSERT_TRUE(ledger::TransactionService().deleteTransaction(deleted).isSuccess);
  store("JV-4", now, 50);
  // Only the header row is changed, with plain SQL. The postings keep their business, so it is the
  // header that decides whose list a journal belongs to.
  db::RE_ZARIRAROdb().executeWrite({"UPDATE txn_common_journal SET business_uuid = 'elsewhere' WHERE txn_number = 'JV-4'", {}});

  auto c = controller();
  EXPECT_FALSE(c->isLoading());
  // journals() and shownJournals() agree here because both journals are dated now, inside the
  // first range, and neither a search nor a status filter is set.
  EXPECT_EQ(numbers(c->journals()), (std::vector<std::string>{"JV-1", "JV-2"}));
  EXPECT_EQ(numbers(c->shownJournals()), (std::vector<std::string>{"JV-1", "JV-2"}));
  const JournalListModel& posted = c->journals()[0];
  EXPECT_EQ(posted.totalDebit, 1500);
  EXPECT_EQ(posted.totalCredit, 1500);
  ASSERT_EQ(posted.debitAccounts.size(), 1u);
  EXPECT_EQ(posted.debitAccounts[0].account_uuid, rent);
  EXPECT_EQ(posted.debitAccounts[0].tag, "Rent for May");
  EXPECT_EQ(posted.manualJournal.narration, "Rent for May");
  // JV-2 was stored with 200 on each side, so totals of zero can only come from the voiding.
  const JournalListModel& voidJournal = c->journals()[1];
  EXPECT_EQ(voidJournal.totalCredit, 0);  // a void journal's postings are gone
  EXPECT_EQ(voidJournal.totalDebit, 0);
  // The accounts offered are the business's active ledgers.
  EXPECT_TRUE(std::any_of(c->accounts().begin(), c->accounts().end(), [&](const auto& a) { return a.uuid == rent; }));
  for (const auto& a : c->accounts()) EXPECT_EQ(a.business_uuid, db_.businessUuid);
}

// The range runs from 10 May 00:00 to the last millisecond of 12 May. JV-START and JV-LATE sit
// exactly on its two edges; JV-BEFORE and JV-AFTER lie one millisecond outside them and must never
// show.
TEST_F(Journals, DateRangeSearchAndStatusFiltersNarrowTheList) {
  const QDateTime day(QDate(2025, 5, 10), QTime(0, 0));
  store("JV-START", ms(day), 10);
  // 10 May plus two days, 23 hours and 59 minutes is 12 May 23:59. The narration has CASH in
  // capitals for the search for "cash" below.
  store("JV-END", ms(day.addDays(2).addSecs(23 * 3600 + 59 * 60)), 10, "Closing CASH count");
  store("JV-LATE", ms(day.addDays(3)) - 1, 10);  // the last millisecond of the range
  store("JV-BEFORE", ms(day) - 1, 10);
  store("JV-AFTER", ms(day.addDays(3)), 10);
  const std::string voided = store("jv-void", ms(day.addDays(1)), 10);
  ASSERT_TRUE(ledger::TransactionService().voidTransaction(voided).isSuccess);
  auto c = controller();

  // The first list covers 30 days either side of now: none of these.
  EXPECT_TRUE(c->shownJournals().empty());
  c->dateRangeClosed(std::nullopt);  // a dismissed picker keeps the range but shows the dates
  EXPECT_TRUE(c->isDateRangeChosen());
  // The picker hands over bare dates. The controller has to stretch the end to 23:59:59.999, or
  // everything made during the last day would drop out.
  c->dateRangeClosed(std::pair{day.date(), day.date().addDays(2)});
  EXPECT_EQ(c->rangeEnd(), QDateTime(day.date().addDays(2), QTime(23, 59, 59, 999)));
  EXPECT_EQ(numbers(c->shownJournals()), (std::vector<std::string>{"JV-START", "JV-END", "JV-LATE", "jv-void"}));

  struct Case {
    QString search;
    std::vector<std::string> shown;
  };
  // "JV-V" finds "jv-void", so case is ignored. "cash" finds JV-END by its narration alone: all of
  // these journals credit the ledger "Cash Box", yet the others stay out, so ledger names are not
  // searched.
  for (const Case& k : std::vector<Case>{{"JV-V", {"jv-void"}}, {"cash", {"JV-END"}}, {"zzz", {}}, {"", {"JV-START", "JV-END", "JV-LATE", "jv-void"}}}) {
    c->setSearch(k.search);
    EXPECT_EQ(numbers(c->shownJournals()), k.shown) << k.search.toStdString();
  }

  c->toggleFilter(JournalFilterType::Void);
  EXPECT_EQ(numbers(c->shownJournals()).size(), 4u);  // ticking alone changes nothing
  c->applyFilters();
  EXPECT_EQ(numbers(c->shownJournals()), (std::vector<std::string>{"jv-void"}));
  // Void is still ticked, so both statuses are now chosen and all four journals return.
  c->toggleFilter(JournalFilterType::Posted);
  c->applyFilters();
  EXPECT_EQ(numbers(c->shownJournals()), (std::vector<std::string>{"JV-START", "JV-END", "JV-LATE", "jv-void"}));
  // Takes Posted off again and leaves Void alone applied, so that the new range below has a
  // narrowed list to widen.
  c->toggleFilter(JournalFilterType::Posted);
  c->applyFilters();
  c->dateRangeClosed(std::pair{day.date(), day.date().addDays(2)});  // a new range shows both statuses again
  EXPECT_EQ(numbers(c->shownJournals()).size(), 4u);
  // The new range shows everything, but the tick on Void is kept; it takes clearFilters() to
  // remove it.
  EXPECT_EQ(c->selectedFilters().size(), 1u);
  c->clearFilters();
  EXPECT_TRUE(c->selectedFilters().empty());
}

// checkJournal() returns the first message that applies, or nothing when the journal may be saved.
// The cases follow the order of the checks: number, its characters, its uniqueness, debit lines,
// credit lines, totals.
TEST_F(Journals, FormChecksStopAtTheFirstFailure) {
  const std::string voided = store("JV-9", QDateTime::currentMSecsSinceEpoch(), 10);
  ASSERT_TRUE(ledger::TransactionService().voidTransaction(voided).isSuccess);
  auto c = controller();
  struct Case {
    QString number;
    std::vector<double> debits, credits;
    QString message;
  };
  // Some cases fail more than one check and so pin the order: with no debits against 100 the
  // totals differ too, yet the missing debits are reported. In the last case 0.1 + 0.2 is
  // 0.30000000000000004 as a double, which a plain comparison with 0.3 would refuse.
  const std::vector<Case> cases = {
      {"", {100}, {100}, "Please enter a number."},
      {"JV 1", {100}, {100}, "Only / and - are allowed in Journal"},
      {"JV-9", {100}, {100}, "Journal number already exist."},  // also the number of a void journal
      {"JV-10", {}, {100}, "Please add debit entries"},
      {"JV-10", {100}, {}, "Please add credit entries"},
      {"JV-10", {100, 50}, {140}, "Total credit and debit does not match, please correct your entries."},
      {"JV-10", {100, 50}, {150}, ""},
      {"JV-10", {0.1, 0.2}, {0.3}, ""},  // equal at the business's decimal places
  };
  for (const auto& k : cases) {
    c->journalNumberText.set(k.number);
    RxList<JournalAccountEntryModel> debits, credits;
    for (double d : k.debits) debits.push_back(line(rent, d));
    for (double d : k.credits) credits.push_back(line(cash, d));
    c->debitEntries.set(debits);
    c->creditEntries.set(credits);
    // No message is turned into an empty string, so a case with an empty message expects the
    // journal to pass.
    EXPECT_EQ(c->checkJournal().value_or(QString()), k.message) << k.number.toStdString();
  }
  // A stored line whose ledger is no longer offered cannot be saved.
  auto orphan = line(rent, 150);
  // The credit side still holds the 0.3 of the last case against a debit of 150. That the message
  // is about the account shows that this check comes before the one on totals.
  orphan.account.reset();
  c->debitEntries.set(std::vector<JournalAccountEntryModel>{orphan});
  EXPECT_EQ(c->checkJournal().value_or(QString()), QStringLiteral("Please select a account."));
}

// Follows one journal from its first save to an edit in place, then a second one with a number
// typed by hand, which is refused once and then stored. The base number is checked after each
// stored save.
TEST_F(Journals, NewAndEditedJournalsAreStoredWithTheirNumbersDescriptionsAndDates) {
  auto c = controller();
  int saved = 0;
  // Counts the signal, so a save that reported itself twice would be noticed.
  QObject::connect(c.get(), &JournalController::journalSaved, [&] { ++saved; });
  const TxnNumber suggested = ledger::SeriesSettingService().generateTxnNumber("MJL");
  c->journalNumberText.set(QString::fromStdString(suggested.number));
  const QDateTime date(QDate(2025, 6, 1), QTime(10, 30));
  c->journalDate.set(date);
  c->autoReversingDate.set(QDateTime(QDate(2025, 7, 1), QTime(0, 0)));
  c->narration.set(QStringLiteral("Rent for June"));
  auto debit = line(rent, 1500);
  debit.description = "June rent";
  c->debitEntries.set(std::vector<JournalAccountEntryModel>{debit});
  // Two credit lines, 1000 + 500, meet the single debit of 1500. They also let the edit below
  // check that the order of lines is kept.
  c->creditEntries.set(std::vector<JournalAccountEntryModel>{line(cash, 1000), line(cash, 500)});
  // The suggestion goes along with the save because the base number depends on it. If the
  // journal's number is still the suggested one, the stored base is the suggestion's plus one; if
  // another was typed, it stays as suggested.
  c->addJournal(suggested);
  settle();
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(texts(SnackBarTypes::success), (std::vector<std::string>{"Successfully Added"}));
  auto header = db::Txn_common_journal().select().txn_number().equals(suggested.number).toSingle();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->base_txn_number, suggested.base_number + 1);
  EXPECT_EQ(header->txn_amount, 1500);
  EXPECT_EQ(header->txn_date, ms(date));
  // A journal spans two tables joined by txn_uuid: the common header has number, date and amount,
  // the manual journal row the narration and the auto-reversing date.
  auto detail = db::Txn_manual_journal().select().txn_uuid().equals(*header->txn_uuid).toSingle();
  EXPECT_EQ(detail->auto_revsering_date, ms(QDateTime(QDate(2025, 7, 1), QTime(0, 0))));
  // Nothing here asks for a reload: the save itself brings the list up to date.
  ASSERT_EQ(c->journals().size(), 1u);
  EXPECT_EQ(c->journals()[0].debitAccounts[0].tag, "June rent");

  // Opened from the list and saved under its own number: updated in place, same base number.
  c->dateRangeClosed(std::pair{QDate(2025, 5, 1), QDate(2025, 6, 30)});
  // Fills the form from the stored journal, turns editing on and returns the journal's own number,
  // which has to be handed back to addJournal() on saving. A successful save turns editing off
  // again.
  const std::optional<TxnNumber> own = c->loadForEdit(0);
  ASSERT_TRUE(own);
  EXPECT_TRUE(c->isEdit());
  EXPECT_EQ(c->narration(), QStringLiteral("Rent for June"));
  EXPECT_EQ(c->journalDate(), date);
  ASSERT_EQ(c->creditEntries().size(), 2u);
  EXPECT_EQ(c->creditEntries()[1].amount, 500);
  EXPECT_EQ(c->debitEntries()[0].description, "June rent");
  // The debit was built by line() without an account type, so the type seen here was looked up
  // while loading.
  EXPECT_EQ(c->debitEntries()[0].accountType->uuid, kExpenseType);
  c->narration.set(QStringLiteral("Rent for June, corrected"));
  c->addJournal(*own);
  settle();
  EXPECT_EQ(texts(SnackBarTypes::success).back(), "Successfully Updated");
  EXPECT_FALSE(c->isEdit());
  // A count of one proves that the row was updated and no second journal was added beside it.
  EXPECT_EQ(db::Txn_common_journal().select().module_type().equals("MJL").toCount(), 1);
  // Read again, since the row fetched earlier dates from before the edit.
  header = db::Txn_common_journal().select().txn_number().equals(suggested.number).toSingle();
  EXPECT_EQ(header->base_txn_number, suggested.base_number + 1);
  EXPECT_EQ(db::Txn_manual_journal().select().txn_uuid().equals(*header->txn_uuid).toSingle()->narration,
            "Rent for June, corrected");

  // A typed number keeps the suggestion's base; the engine refuses a line that is not above zero.
  c->clearForm();
  EXPECT_TRUE(c->debitEntries().empty());
  EXPECT_TRUE(c->narration().isEmpty());
  c->journalNumberText.set(QStringLiteral("OWN-1"));
  // -5 + 10 makes 5, the same as the credit side. The totals match, so only the negative line can
  // be the reason for the refusal.
  c->debitEntries.set(std::vector<JournalAccountEntryModel>{line(rent, -5), line(rent, 10)});
  c->creditEntries.set(std::vector<JournalAccountEntryModel>{line(cash, 5)});
  c->addJournal(TxnNumber{"MJL-2", 1});
  settle();
  EXPECT_EQ(texts(SnackBarTypes::error).back(), "Please enter an amount greater than zero");
  // The refused save left the form as it was: the number and the credit line are still there, and
  // only the debit side is replaced.
  c->debitEntries.set(std::vector<JournalAccountEntryModel>{line(rent, 5)});
  c->addJournal(TxnNumber{"MJL-2", 1});
  settle();
  // The typed OWN-1 differs from the suggested MJL-2, so the base stays 1; under the suggested
  // number it would have become 2.
  EXPECT_EQ(db::Txn_common_journal().select().txn_number().equals("OWN-1").toSingle()->base_txn_number, 1);
}

// JournalLineEditor works on a copy and touches the controller's list only when save() succeeds.
// save() returns a message when it refuses and nothing when the line is written.
TEST_F(Journals, LineDialogWritesReplacesAndRemovesLines) {
  // The twin is of asset type while the first is an expense, so uuid and account type both tell
  // which one was picked.
  addLedger("Office Rent", "R-78", kAssetType);  // a second ledger of the same name
  auto c = controller();
  JournalLineEditor fresh(*c, DebitCreditType::debit);
  // The amount is valid here, so the missing account alone is reported. The loop below has an
  // account and so reaches the check on the amount.
  EXPECT_EQ(fresh.save(QString(), QStringLiteral("10")).value_or(QString()), QStringLiteral("Please select a account."));
  fresh.chooseAccountByName(QStringLiteral("Office Rent"));
  EXPECT_EQ(fresh.working().account->uuid, rent);  // the first of that name
  for (const QString& bad : {QString(), QStringLiteral("ten"), QStringLiteral("1.2.3")})
    EXPECT_EQ(fresh.save(QString(), bad).value_or(QString()), QStringLiteral("Please enter a valid amount."));
  EXPECT_TRUE(c->debitEntries().empty());  // nothing written until both checks pass
  EXPECT_FALSE(fresh.save(QStringLiteral("May rent"), QStringLiteral("150")));
  ASSERT_EQ(c->debitEntries().size(), 1u);
  EXPECT_EQ(c->debitEntries()[0].accountType->uuid, kExpenseType);
  EXPECT_EQ(c->totalDebit(), 150);

  JournalLineEditor second(*c, DebitCreditType::debit);
  second.chooseAccountByName(QStringLiteral("Cash Box"));
  EXPECT_FALSE(second.save(QString(), QStringLiteral("-20")));  // any number that reads
  // Given a line and its index, the editor replaces that line instead of adding one, so the list
  // stays at two.
  JournalLineEditor update(*c, DebitCreditType::debit, c->debitEntries()[0], 0);
  EXPECT_FALSE(update.save(QStringLiteral("May rent"), QStringLiteral("150")));
  ASSERT_EQ(c->debitEntries().size(), 2u);
  EXPECT_EQ(c->debitEntries()[0].description, "May rent");
  // On an editor opened for a stored line this removes the line. What remains is the second one,
  // hence the total of -20.
  JournalLineEditor(*c, DebitCreditType::debit, c->debitEntries()[0], 0).cancelOrDelete();
  ASSERT_EQ(c->debitEntries().size(), 1u);
  EXPECT_EQ(c->totalDebit(), -20);

  // Without the description setting a line carries an empty description.
  JournalLineEditor hidden(*c, DebitCreditType::credit, std::nullopt, std::nullopt, /*showDescription=*/false);
  // This editor was made with the description hidden, so save() has to drop the text it is given
  // and store an empty string.
  hidden.chooseAccountByName(QStringLiteral("Cash Box"));
  EXPECT_FALSE(hidden.save(QStringLiteral("typed anyway"), QStringLiteral("5")));
  EXPECT_EQ(c->creditEntries()[0].description, "");
}

// Closing the drawer writes all five settings as one JSON map, to the database and to the copy in
// memory.
TEST_F(Journals, SettingsAreReadAndStoredAsTheWholeMap) {
  auto c = controller();
  EXPECT_FALSE(c->autoReverseDateEnabled());  // the business's delivered settings
  EXPECT_TRUE(c->accountDescriptionEnabled());
  EXPECT_FALSE(c->timeOnTxnEnabled());
  // A date in the form is not a setting: autoReveseDate must still be false in the map stored
  // below.
  c->autoReversingDate.set(QDateTime::currentDateTime());
  {
    // The page has a block of its own because its destruction triggers the write. The block must
    // end before settle() and the query, or the old map would be read.
    JournalDrawer page(c.get());
    EXPECT_EQ(page.defaultGstinText(), QString());  // a business with a GSTIN offers it in the drop-down
    c->timeOnTxnEnabled.set(true);
  }  // leaving the page stores the settings
  settle();
  // The column comes back as text and is compared as text, so the order of the keys and the null
  // count too.
  const Json stored = db::RE_ZARIRAROdb().queryScalar(
      "SELECT current_json FROM m_module_custom_setting WHERE module_code = 'MJL' AND business_uuid = ?", {db_.businessUuid});
  EXPECT_EQ(stored,
            R"({"defaultGstin":"","defaultBranch":null,"timeOnTxn":true,"autoReveseDate":false,"accountDesciption":true})");
  // The copy in memory must change with the row, since a controller created later takes its
  // settings from there.
  EXPECT_EQ(metaData.moduleSetting("MJL")->currentJson->at("timeOnTxn"), true);

  // Without a business GSTIN the page says "N/A".
  data::SessionValues values = data::session();
  values.selectedBusiness.gstin.reset();
  data::replaceSession(values);
  JournalDrawer page(c.get());
  EXPECT_EQ(page.defaultGstinText(), QStringLiteral("N/A"));
}

// The map may hold more or fewer keys than the drawer knows. Unknown keys must survive a write
// unchanged, and a missing one is written with its default.
TEST_F(Journals, SettingsKeepTheStoredKeysTheDrawerDoesNotShowAndAMissingOneTakesItsDefault) {
  // A reference into the metadata in memory, not a copy. The changes have to come before
  // controller(), which reads the map when it is created.
  Json& stored = *metaData.moduleSetting("MJL")->currentJson;
  // The keys are spelled exactly as in the stored map; any other spelling would be a different key
  // and leave the default in force.
  stored.erase("accountDesciption");
  stored["autoReveseDate"] = true;
  stored["defaultBranch"] = "b-1";
  stored["laterKey"] = Json::parse(R"([1,2])");
  auto c = controller();
  EXPECT_TRUE(c->autoReverseDateEnabled());
  EXPECT_TRUE(c->accountDescriptionEnabled());  // missing: the drawer's default
  c->timeOnTxnEnabled.set(true);
  c->updateJournalSettings();
  settle();
  // Parsed before comparing, so unlike in the test above the order of the keys does not matter.
  const Json written = Json::parse(db::RE_ZARIRAROdb().queryScalar(
      "SELECT current_json FROM m_module_custom_setting WHERE module_code = 'MJL' AND business_uuid = ?", {db_.businessUuid}).get<std::string>());
  EXPECT_EQ(written["autoReveseDate"], true);
  // The erased key is back, with the default the controller took for it.
  EXPECT_EQ(written["accountDesciption"], true);
  EXPECT_EQ(written["timeOnTxn"], true);
  EXPECT_EQ(written["defaultBranch"], "b-1");
  EXPECT_EQ(written["laterKey"], Json::parse(R"([1,2])"));
}

// The first half checks the voucher's texts, which are built from the journal alone. The second
// half checks the file name and the PDF written under it.
TEST_F(Journals, VoucherPrintsEachPostingWithItsSideAndTheAutoReversingDateOnlyWhenShown) {
  const QDateTime date(QDate(2025, 6, 1), QTime(10, 30));
  ledger::ManualJournal j;
  j.txnNumber = "JV-7";
  j.txnDate = ms(date);
  j.narration = "Rent";
  j.amount = 1500;
  j.debits = {{1500, rent, std::string("June rent")}};
  j.credits = {{1500, cash, std::nullopt}};
  j.autoReversingDate = ms(QDateTime(QDate(2025, 7, 1), QTime(0, 0)));
  ASSERT_TRUE(ledger::TransactionService().addManualJournal(j).isSuccess);
  auto c = controller();
  // A range of a single day covers that whole day, so a journal made at 10:30 is inside it.
  c->dateRangeClosed(std::pair{QDate(2025, 6, 1), QDate(2025, 6, 1)});
  ASSERT_EQ(c->shownJournals().size(), 1u);
  const JournalListModel& journal = c->shownJournals()[0];

  const print::JournalModelFields shown = JournalController::voucherFields(journal, true);
  // One item for each posting, the debit first. Each carries both columns, and the side that is
  // not used prints as zero.
  ASSERT_EQ(shown.lineItems.size(), 2u);
  EXPECT_EQ(shown.lineItems[0].serialNumber, 1);
  EXPECT_EQ(shown.lineItems[0].accountName, QStringLiteral("Office Rent"));
  EXPECT_EQ(shown.lineItems[0].postingTag, QStringLiteral("June rent"));
  // Amounts at the business's places, grouped: no "1500.0" and "0.0".
  EXPECT_EQ(shown.lineItems[0].debitText, QStringLiteral("1,500.00"));
  EXPECT_EQ(shown.lineItems[0].creditText, QStringLiteral("0.00"));
  EXPECT_EQ(shown.lineItems[1].accountName, QStringLiteral("Cash Box"));
  EXPECT_EQ(shown.journalDate, QStringLiteral("01 Jun, 25"));
  EXPECT_EQ(shown.autoReversingDate, QStringLiteral("01 Jul, 25"));
  EXPECT_EQ(shown.creditTotal, QStringLiteral("1,500.00"));
  // The issuer: the business's name and the GSTIN the journal stored.
  EXPECT_EQ(shown.businessGstinText, QStringLiteral("27ABCDE1234F1Z0"));
  EXPECT_EQ(shown.issuer.name, QStringLiteral("Asha Traders"));
  EXPECT_EQ(shown.issuer.gstin, QStringLiteral("27ABCDE1234F1Z0"));
  // The journal still has its date; the false flag alone turns the text into "N/A".
  EXPECT_EQ(JournalController::voucherFields(journal, false).autoReversingDate, QStringLiteral("N/A"));
  // Amounts that a double cannot hold exactly print at the business's places: 0.10 + 0.20 is
  // 0.30 on both sides, never "0.30000000000000004" against "0.3".
  {
    // A copy, so that amounts can be set by hand without touching the journal used further down.
    JournalListModel small = journal;
    small.postings[0].debit_amount = 0.1;
    small.totalDebit = 0.1 + 0.2;
    small.totalCredit = 0.3;
    const print::JournalModelFields fields = JournalController::voucherFields(small, true);
    EXPECT_EQ(fields.lineItems[0].debitText, QStringLiteral("0.10"));
    EXPECT_EQ(fields.debitTotal, QStringLiteral("0.30"));
    EXPECT_EQ(fields.creditTotal, QStringLiteral("0.30"));
  }
  // Named after the journal (kind, number and date), so that journals of one day keep their own files.
  EXPECT_EQ(JournalController::voucherFileName(journal), QStringLiteral("Journal JV-7 01-06-2025.pdf"));
  JournalListModel other = journal;
  // A slash would separate folders in a path, so the number's "JV/8" has to become "JV-8" in the
  // file name.
  other.journal.txn_number = "JV/8";
  EXPECT_EQ(JournalController::voucherFileName(other), QStringLiteral("Journal JV-8 01-06-2025.pdf"));

  // Shared as a PDF file under that name.
  QTemporaryDir folder;
  print::setShareFolder(folder.path());
  // The opener is replaced by one that does nothing, so sharing does not open a folder on the
  // desktop. It and the share folder outlive this test, which is why both are set back at the end.
  auto previousOpener = print::setFolderOpener([](const QString&) {});
  // Returns before the file is written: the controller reports loading until settle() has let the
  // work finish.
  c->generateJournalModelAndShare(journal);
  EXPECT_TRUE(c->isLoading());
  settle();
  EXPECT_FALSE(c->isLoading());
  QFile file(folder.filePath(QStringLiteral("Journal JV-7 01-06-2025.pdf")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A PDF file starts with these four bytes, so an empty file or one of another kind would fail
  // here.
  EXPECT_TRUE(file.read(4) == "%PDF");
  print::setFolderOpener(previousOpener);
  print::setShareFolder(QString());
}

// The line dialog's account picker: the add entry stays offered whatever is searched, and the
// ledger chosen from the narrowed list is the one the saved line carries.
TEST_F(Journals, LineDialogPicksItsAccountFromTheSearchableDropDown) {
  Navigator& navigator = app->navigator();
  navigator.push(QString::fromLatin1(routes::journal));
  settle();
  auto* list = qobject_cast<Journal*>(navigator.currentWidget());
  ASSERT_TRUE(list);
  list->openNew();
  settle();
  auto* form = qobject_cast<JournalForm*>(navigator.currentWidget());
  ASSERT_TRUE(form);
  // The list's controller serves the form and the dialog too, so a line saved in the dialog can be
  // read here.
  JournalController* c = list->controller();
  // Neither a line nor an index is passed, so the dialog adds a new line.
  DialogOverlay* dialog = addTransaction(form, c, DebitCreditType::debit, std::nullopt, std::nullopt);
  ASSERT_TRUE(dialog);
  auto* picker = dialog->findChild<CommonSearchDropDown*>(QStringLiteral("lineAccount"));
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->shownText(), QStringLiteral("Account*"));
  QTest::mouseClick(picker->findChild<QPushButton*>(), Qt::LeftButton);
  // Typed in capitals and taken from the end of the name: the search ignores case and matches
  // inside "Cash Box".
  QTest::keyClicks(picker->searchField(), QStringLiteral("BOX"));
  const QStringList shown = picker->shownEntries();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), QStringLiteral("+ Add"));
  EXPECT_TRUE(shown.contains(QStringLiteral("Cash Box")));
  EXPECT_FALSE(shown.contains(QStringLiteral("Office Rent")));
  // Rows are counted in the narrowed list, where "+ Add" takes the first place, so the index has
  // to come from the shown entries.
  picker->chooseRow(static_cast<int>(shown.indexOf(QStringLiteral("Cash Box"))));
  EXPECT_EQ(picker->shownText(), QStringLiteral("Cash Box"));
  dialog->findChild<CommonInputTextField*>(QStringLiteral("lineAmount"))->lineEdit()->setText(QStringLiteral("75"));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("lineSave")), Qt::LeftButton);
  ASSERT_EQ(c->debitEntries().size(), 1u);
  EXPECT_EQ(c->debitEntries()[0].account->uuid, cash);
  EXPECT_EQ(c->totalDebit(), 75);
  navigator.pop();
  settle();
}

// The date bar's range picker: "Save" waits for the last day, an earlier second day becomes the
// first, and the saved range is the list's.
TEST_F(Journals, TheDateBarsPickerTakesAWholeRangeInEitherOrder) {
  showApp();
  Navigator& navigator = app->navigator();
  navigator.push(QString::fromLatin1(routes::journal));
  settle();
  auto* list = qobject_cast<Journal*>(navigator.currentWidget());
  ASSERT_TRUE(list);
  DialogOverlay* picker = list->dateBar()->openPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->findChild<QWidget*>(QStringLiteral("dateRangePicker"))->size(), QSize(400, 500));
  auto* calendar = picker->findChild<QCalendarWidget*>(QStringLiteral("dateRangeCalendar"));
  auto* save = picker->findChild<QPushButton*>(QStringLiteral("dateRangeSave"));
  // The later day is clicked first. With one day chosen the range is incomplete and "Save" stays
  // disabled; the click on the 12th then completes it and swaps the two.
  ASSERT_TRUE(kv::test::clickCalendarDay(calendar, QDate(2025, 6, 20)));
  EXPECT_FALSE(save->isEnabled());
  ASSERT_TRUE(kv::test::clickCalendarDay(calendar, QDate(2025, 6, 12)));
  EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("dateRangeText"))->text(), QStringLiteral("12 Jun 2025 – 20 Jun 2025"));
  ASSERT_TRUE(save->isEnabled());
  QTest::mouseClick(save, Qt::LeftButton);
  settle();
  EXPECT_TRUE(list->controller()->isDateRangeChosen());
  EXPECT_EQ(list->controller()->rangeStart().date(), QDate(2025, 6, 12));
  EXPECT_EQ(list->controller()->rangeEnd().date(), QDate(2025, 6, 20));
}

// Takes one journal through its whole life on screen: the empty list, the new form, the card,
// opening for editing, voiding and deleting. Each stage needs the journal left by the one before.
TEST_F(Journals, ListAndFormViewsAsAUserMeetsThem) {
  showApp();
  Navigator& navigator = app->navigator();
  navigator.push(QString::fromLatin1(routes::journal));
  settle();
  auto* list = qobject_cast<Journal*>(navigator.currentWidget());
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->loading());
  // Nothing made yet: the empty state under the search and the range shown, which are always
  // there (a journal outside the range is found by moving it).
  EXPECT_TRUE(list->barsShown());
  EXPECT_EQ(list->emptyMessage(), QStringLiteral("No Journal made yet."));
  QTest::keyClicks(list->searchField(), QStringLiteral("x"));
  EXPECT_TRUE(list->barsShown());
  list->searchField()->clear();
  // The controller's search is emptied as well as the field, so a leftover "x" cannot hide the
  // journal made below.
  list->controller()->setSearch(QString());
  EXPECT_EQ(list->dateBar()->startLabel(), list->controller()->startDate());

  // A new journal: the series' number, two lines, saved.
  list->openNew();
  settle();
  auto* form = qobject_cast<JournalForm*>(navigator.currentWidget());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->title(), QStringLiteral("Create Journal"));
  EXPECT_EQ(form->saveText(), QStringLiteral("Add Journal"));
  ASSERT_TRUE(form->txnNumber());
  EXPECT_EQ(form->numberField()->text(), QString::fromStdString(form->txnNumber()->number));
  EXPECT_EQ(form->totalText(DebitCreditType::debit), QStringLiteral("₹0.00"));
  JournalController* c = list->controller();
  // The lines are written through the controller, not the form. That the form then shows them
  // proves it follows the controller's lists.
  JournalLineEditor debit(*c, DebitCreditType::debit);
  debit.chooseAccountByName(QStringLiteral("Office Rent"));
  ASSERT_FALSE(debit.save(QStringLiteral("May rent"), QStringLiteral("1500")));
  JournalLineEditor credit(*c, DebitCreditType::credit);
  credit.chooseAccountByName(QStringLiteral("Cash Box"));
  ASSERT_FALSE(credit.save(QString(), QStringLiteral("1500")));
  EXPECT_EQ(form->lineTexts(DebitCreditType::debit), (QStringList{"Office Rent | May rent | ₹1,500.00"}));
  EXPECT_EQ(form->totalText(DebitCreditType::credit), QStringLiteral("₹1,500.00"));
  shoot(form, "journal_form");
  form->save();
  settle();
  // Saving closes the form by itself; nothing here pops it.
  EXPECT_EQ(navigator.currentWidget(), list);
  EXPECT_TRUE(c->debitEntries().empty());  // closing the form empties it

  ASSERT_EQ(list->cardCount(), 1);
  // The caller owns the card, which shows the journal as it was when asked for. After a change it
  // has to be fetched again, as is done after the voiding.
  std::unique_ptr<JournalCard> card = list->card(0);
  EXPECT_EQ(card->creditText(), QStringLiteral("₹1,500.00"));
  EXPECT_EQ(card->debitText(), QStringLiteral("₹1,500.00"));
  EXPECT_EQ(card->statusText(), QStringLiteral("Posted"));
  EXPECT_EQ(card->menuEntries(), (QStringList{"Print", "Share", "Void"}));
  EXPECT_TRUE(list->barsShown());
  shoot(list, "journal_list");

  // Opened for editing with a click on the card in the list.
  QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {}, list->list()->partRect(0).center());
  settle();
  form = qobject_cast<JournalForm*>(navigator.currentWidget());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->title(), QStringLiteral("Edit Journal"));
  EXPECT_EQ(form->saveText(), QStringLiteral("Save"));
  EXPECT_EQ(form->numberField()->text(), QString::fromStdString(list->controller()->shownJournals()[0].journal.txn_number.value_or("")));
  // Left without saving, so the journal that gets voided next is unchanged.
  navigator.pop();
  settle();

  // Voided through the card's menu in the list: cannot be opened, offers only "Delete", and goes
  // when deleted.
  EXPECT_EQ(kv::test::cardMenuEntries(list->list(), 0), (QStringList{"Print", "Share", "Void"}));
  ASSERT_TRUE(kv::test::chooseFromCardMenu(list->list(), 0, QStringLiteral("Void")));
  settle();
  card = list->card(0);
  EXPECT_EQ(card->statusText(), QStringLiteral("Void"));
  EXPECT_EQ(card->menuEntries(), (QStringList{"Delete"}));
  QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {}, list->list()->partRect(0).center());
  settle();
  // The click on the void card opened no form: the list is still the current page.
  EXPECT_EQ(navigator.currentWidget(), list);
  ASSERT_TRUE(kv::test::chooseFromCardMenu(list->list(), 0, QStringLiteral("Delete")));
  settle();
  EXPECT_EQ(list->cardCount(), 0);
  EXPECT_EQ(list->emptyMessage(), QStringLiteral("No Journal made yet."));
}

// The line dialog as the user meets it: "Add More" opens it with the focus on its account
// picker, the picker chosen from by a search and a click shows the chosen account on the screen
// (the dialog's shadow kept showing "Account*"), Enter in the amount saves the line and Esc
// closes the dialog without one.
TEST_F(Journals, TheLineDialogShowsTheChosenAccountAndSavesOnEnter) {
  showApp();
  app->activateWindow();
  // Focus and typed keys depend on the window being active, so the test waits for that, up to 30
  // seconds, before it goes on.
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get(), 30000));
  Navigator& navigator = app->navigator();
  navigator.push(QString::fromLatin1(routes::journal));
  settle();
  auto* list = qobject_cast<Journal*>(navigator.currentWidget());
  ASSERT_TRUE(list);
  list->openNew();
  settle();
  auto* form = qobject_cast<JournalForm*>(navigator.currentWidget());
  ASSERT_TRUE(form);
  JournalController* c = list->controller();
  // Clicks the first visible "Add More" of the form, which is the one for the debit side, as the
  // saved line shows. The dialog is then looked up by name from the application window; without a
  // button the result is null.
  const auto openDialog = [&]() -> DialogOverlay* {
    QPushButton* more = nullptr;
    for (auto* b : form->findChildren<QPushButton*>())
      if (b->text().contains(QStringLiteral("Add More")) && b->isVisible()) {
        more = b;
        break;
      }
    if (!more) return nullptr;
    kv::test::click(more);
    settle();
    return app->findChild<DialogOverlay*>(QStringLiteral("journalLine"));
  };
  DialogOverlay* dialog = openDialog();
  ASSERT_TRUE(dialog);
  auto* picker = dialog->findChild<CommonSearchDropDown*>(QStringLiteral("lineAccount"));
  ASSERT_TRUE(picker);
  // The focus may sit on a widget inside the picker, so the picker is asked whether it contains
  // the focused one.
  EXPECT_TRUE(picker->isAncestorOf(QApplication::focusWidget()));
  // What the window shows where the picker stands, before and after the choice.
  const auto shownPicker = [&] {
    // Grabs the picker's rectangle out of the whole window. This shows what the user sees there,
    // which the picker's own text cannot prove.
    return app->grab(QRect(picker->mapTo(app.get(), QPoint(0, 0)), picker->size())).toImage();
  };
  const QImage before = shownPicker();
  kv::test::click(picker->findChild<QPushButton*>());
  // Sent to whatever has the focus, so this also checks that opening the picker puts the cursor in
  // its search field.
  kv::test::type(QStringLiteral("Office"));
  settle();
  auto* rows = picker->findChild<QListWidget*>(QStringLiteral("searchDropDownList"));
  ASSERT_TRUE(rows);
  QListWidgetItem* office = nullptr;
  for (int i = 0; i < rows->count(); ++i)
    if (!rows->item(i)->isHidden() && rows->item(i)->text() == QLatin1String("Office Rent")) office = rows->item(i);
  ASSERT_TRUE(office);
  // visualItemRect() is in the coordinates of the viewport, so the click has to go to the viewport
  // and not to the list widget.
  kv::test::click(rows->viewport(), rows->visualItemRect(office).center());
  settle();
  EXPECT_EQ(picker->shownText(), "Office Rent");
  EXPECT_NE(shownPicker(), before);  // the screen shows the choice, not the hint

  auto* amount = dialog->findChild<CommonInputTextField*>(QStringLiteral("lineAmount"));
  kv::test::click(amount->lineEdit());
  kv::test::type(QStringLiteral("1200"));
  kv::test::press(Qt::Key_Return);
  settle();
  ASSERT_EQ(c->debitEntries().size(), 1u);
  EXPECT_EQ(c->debitEntries()[0].account->uuid, rent);
  EXPECT_EQ(c->debitEntries()[0].amount, 1200);
  // After closing, the dialog may be gone or merely hidden until it is deleted; both count as
  // closed.
  EXPECT_FALSE(app->findChild<DialogOverlay*>(QStringLiteral("journalLine")) &&
               app->findChild<DialogOverlay*>(QStringLiteral("journalLine"))->isVisible());

  // Esc closes a new line's dialog and adds nothing.
  ASSERT_TRUE(openDialog());
  // The first Esc goes to the dialog and closes only that. The second, further down, reaches the
  // form.
  kv::test::press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(c->debitEntries().size(), 1u);
  for (auto* d : app->findChildren<DialogOverlay*>(QStringLiteral("journalLine"))) EXPECT_FALSE(d->isVisible());
  // The form holds a line now: Esc asks before it is lost.
  kv::test::press(Qt::Key_Escape);
  settle();
  DialogOverlay* question = app->findChild<DialogOverlay*>(QStringLiteral("discardChangesDialog"));
  ASSERT_TRUE(question && question->isVisible());
  // Confirming gives up the unsaved line and leads back to the list.
  kv::test::click(question->findChild<QPushButton*>(QStringLiteral("discardChanges")));
  settle();
  EXPECT_EQ(navigator.currentWidget(), list);
}

}  // namespace
}  // namespace kv::app::accounts
