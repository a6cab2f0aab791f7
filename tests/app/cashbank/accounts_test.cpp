// The money accounts: their balances and filtering, the account forms' checks and records, the
// state holder's save and activation flows, and the accounts screen's cards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>

#include <QLineEdit>
#include <QTest>

#include "cashbank/account_forms.h"
#include "cashbank/cash_and_banks_bloc.h"
#include "cashbank/cash_and_banks_screen.h"
#include "app/card_menus.h"
#include "cashbank_fixture.h"
#include "shell/theme.h"

namespace kv::app::cashbank::test {
namespace {

using ::testing::ElementsAre;

// Keyed by account name, so comparing two results ignores the order of the list. An account
// without a name goes under "", and when two share a name the later one's balance replaces the
// earlier.
std::map<std::string, double> balances(const std::vector<CashAndBankDetail>& list) {
  std::map<std::string, double> out;
  for (const auto& d : list) out[d.account.name.value_or("")] = d.balance;
  return out;
}

// Keeps the order of the list, so tests that compare these names check the order as well as which
// accounts are there.
std::vector<std::string> names(const std::vector<CashAndBankDetail>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.account.name.value_or(""));
  return out;
}

// GoogleTest builds a new fixture object for each test, so `db_` and `metaData` start afresh and
// no test relies on accounts another one stored.
class Accounts : public CashBankFixture {};

// A bank balance grows with debits, a liability's with credits. Current Account: 500 + 1000 - 250
// = 1250. Visa Card: 500 + 1000 - 250 = 1250, with the larger amount on the credit side this time.
// Idle Bank has no postings and stays at its opening 75.5.
TEST_F(Accounts, BalancesFollowTheLedgerNatureAndSkipDeletedDocuments) {
  const auto bank = addAccount("BANK", "Current Account", "1201", 500);
  const auto card = addAccount("LIABILITY", "Visa Card", "2201", 500);
  const auto idle = addAccount("BANK", "Idle Bank", "1202", 75.5);
  addPosting(*bank.ledger_uuid, 1000, 0);
  addPosting(*bank.ledger_uuid, 0, 250);
  // The deleted flag sits on the journal row, not on the posting. If the posting were counted, the
  // balance would be 11249 instead of 1250.
  addPosting(*bank.ledger_uuid, 9999, 0, /*documentDeleted=*/true);
  addPosting(*card.ledger_uuid, 0, 1000);
  addPosting(*card.ledger_uuid, 250, 0);
  // The first argument is the state the account has now, not the one wanted: true on an active
  // account leaves it inactive, as the row check below shows. The inactive account must still be
  // listed with its balance.
  ASSERT_TRUE(ledger::AccountService::activeInactiveAccount(true, *idle.ledger_uuid, *idle.uuid).isSuccess);

  const auto list = fetchCashOfBanks();
  EXPECT_EQ(balances(list), (std::map<std::string, double>{
                                {"Cash in Hand", 0}, {"Current Account", 1250}, {"Visa Card", 1250}, {"Idle Bank", 75.5}}));
  const auto idleRow = std::find_if(list.begin(), list.end(), [](auto& d) { return d.account.name == "Idle Bank"; });
  EXPECT_FALSE(idleRow->isActive());
  // Relies on the list starting with "Cash in Hand", which the business holds without this test
  // adding it.
  EXPECT_FALSE(list.front().bankDetail.has_value());  // cash has no bank details
  // No number was given to `addAccount`, so the fixture made one from the ledger code: "1202" +
  // "0001".
  EXPECT_EQ(idleRow->accountNumberText(), "12020001");
}

// The lower-case search "cur" has to find both "Current Account" and "CURRENT Card", and the kind
// then narrows the result. An empty search matches every account of the chosen kind.
TEST_F(Accounts, FilterMatchesNamesInAnyCaseAndTheKind) {
  addAccount("BANK", "Current Account", "1201");
  addAccount("LIABILITY", "CURRENT Card", "2201");
  // Carries the number 99001 so that the search for "99001" has an account it would find if
  // numbers were looked at.
  addAccount("BANK", "Savings", "1202", 0, "99001");
  const auto all = fetchCashOfBanks();
  struct Case {
    BankDataTypes type;
    QString search;
    std::vector<std::string> expected;
  } cases[] = {{BankDataTypes::all, "cur", {"Current Account", "CURRENT Card"}},
               {BankDataTypes::bank, "cur", {"Current Account"}},
               {BankDataTypes::liability, "", {"CURRENT Card"}},
               {BankDataTypes::cash, "", {"Cash in Hand"}},
               {BankDataTypes::all, "99001", {}},  // numbers are not searched
               {BankDataTypes::bank, "", {"Current Account", "Savings"}}};
  for (const auto& c : cases) {
    // Puts the kind and the search text into a failure message, since all cases share one
    // expectation.
    SCOPED_TRACE(toString(c.type) + " " + c.search.toStdString());
    EXPECT_EQ(names(filterList(all, c.type, c.search)), c.expected);
  }
}

// A bank form that `save()` accepts as it stands, from which a test changes only the field it is
// about. The opening balance stays blank, so no date is needed. The empty uuid makes it a new
// account. The metadata must be loaded already, because the provider and account type are taken
// from the front of its lists.
AccountFormState bankForm(const MetaDataBloc& metaData) {
  AccountFormState s(AccountKind::bank, "", metaData.globalData, {});
  s.name = "State Bank";
  s.selectedProvider = s.providers.front();
  s.accountHolder = "Asha Rao";
  s.selectedAccountType = s.accountTypes.front();
  // The leading zeros are deliberate: they show whether the number is handled as text or as a
  // numeral.
  s.accountNumber = s.reEnterAccountNumber = "001234";
  s.ifsc = "ABCD0001234";
  s.ledgerCode = "1201";
  return s;
}

// `save()` returns either a message or the finished record. An empty string here means a record
// came back, so a case expecting "" is one the form must accept. The outcome is taken by value,
// which keeps the pointer into it valid until the text has been copied out.
QString messageOf(std::variant<QString, AccountDetail> outcome) {
  auto* m = std::get_if<QString>(&outcome);
  return m ? *m : QString();
}

// The checks run in a fixed order and only the first failing one is reported: with everything
// empty the answer is the bank name's message. The repeated number is compared as text, so 001234
// and 1234 differ although they are numerically equal. For the IFSC code, ABCD1001234 has the
// right length but a 1 in fifth place, while ABCD000123 is one character short. An opening balance
// of 500 needs a date, but -500 or unreadable text does not.
TEST_F(Accounts, BankFormChecksStopAtTheFirstFailure) {
  struct Case {
    const char* what;
    std::function<void(AccountFormState&)> change;
    const char* message;
  } cases[] = {
      {"all empty", [&](AccountFormState& s) { s = AccountFormState(AccountKind::bank, "", metaData.globalData, {}); },
       "Bank Name cannot be empty"},
      {"no provider", [](AccountFormState& s) { s.selectedProvider.reset(); }, "Select a bank provider"},
      {"no holder", [](AccountFormState& s) { s.accountHolder.clear(); }, "Account holder cannot be empty"},
      {"no type", [](AccountFormState& s) { s.selectedAccountType.reset(); }, "Select an Account type"},
      {"no number", [](AccountFormState& s) { s.accountNumber.clear(); }, "Bank Account Number cannot be empty"},
      {"letters", [](AccountFormState& s) { s.accountNumber = s.reEnterAccountNumber = "12A4"; }, "Invalid account number"},
      {"zeros differ", [](AccountFormState& s) { s.reEnterAccountNumber = "1234"; }, "Bank Account Number does not match"},
      {"no ifsc", [](AccountFormState& s) { s.ifsc.clear(); }, "IFSC Code cannot be empty"},
      {"fifth not zero", [](AccountFormState& s) { s.ifsc = "ABCD1001234"; }, "Invalid IFSC Code"},
      {"ten characters", [](AccountFormState& s) { s.ifsc = "ABCD000123"; }, "Invalid IFSC Code"},
      {"no ledger code", [](AccountFormState& s) { s.ledgerCode.clear(); }, "Ledger code cannot be empty"},
      {"balance without date", [](AccountFormState& s) { s.openingBalance = "500"; }, "Date cannot be empty"},
      {"negative balance needs no date", [](AccountFormState& s) { s.openingBalance = "-500"; }, ""},
      {"text balance counts as 0", [](AccountFormState& s) { s.openingBalance = "abc"; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new valid form, so its one change is the sole cause of the message
    // and changes do not pile up.
    AccountFormState s = bankForm(metaData);
    c.change(s);
    EXPECT_EQ(messageOf(s.save()), c.message);
  }
}

// The opening balance, typed key by key, takes an amount at the business's decimal places (two
// here) within what the books hold.
TEST_F(Accounts, TheOpeningBalanceFieldTakesAnAmountTheBooksCanHold) {
  // Keys that would break a limit are dropped and the text before them stays. After "12.34"
  // further decimals are refused. Of fourteen nines twelve remain, as a thirteenth would pass
  // 1000000000000. Minus 1000000000000 itself is accepted, and so is the point after it, but the 5
  // would go beyond the limit, which leaves "-1000000000000." in the field.
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {{"12.34567890123456", "12.34"},
               {"99999999999999", "999999999999"},
               {"-1000000000000.5", "-1000000000000."},
               {"250.5", "250.5"}};
  // The field must behave the same way in all three kinds of form.
  for (const AccountKind kind : {AccountKind::bank, AccountKind::cash, AccountKind::liability}) {
    CashAndBanksBloc bloc;
    AccountForm form(kind, QString(), &bloc, &metaData);
    QLineEdit* opening = form.field(QStringLiteral("Opening Balance"));
    ASSERT_NE(opening, nullptr);
    for (const Case& c : cases) {
      opening->clear();
      // Sends one key at a time, so every intermediate text passes through the field's input
      // checks. `setText` would not do, because QLineEdit does not validate text set that way.
      QTest::keyClicks(opening, QString::fromLatin1(c.typed));
      EXPECT_EQ(opening->text().toStdString(), c.kept) << c.typed;
      // The form's state must follow the field at each case, since `save()` reads the state and
      // not the widget.
      EXPECT_EQ(form.state().openingBalance.toStdString(), c.kept) << c.typed;
    }
  }
}

// The cash form asks for a name, then a ledger code, and has no bank fields to check. The
// liability form's checks depend on the account type: a credit card needs a card number, another
// type an account number, and `save()` clears whichever of the two does not apply.
TEST_F(Accounts, CashAndLiabilityFormsHaveTheirOwnChecks) {
  AccountFormState cash(AccountKind::cash, "", metaData.globalData, {});
  EXPECT_EQ(messageOf(cash.save()), "Name cannot be empty");
  cash.name = "Petty";
  EXPECT_EQ(messageOf(cash.save()), "Ledger code cannot be empty");

  AccountFormState card(AccountKind::liability, "", metaData.globalData, {});
  EXPECT_EQ(messageOf(card.save()), "Bank Liability Name cannot be empty");
  card.name = "Visa";
  card.selectedProvider = card.providers.front();
  card.accountHolder = "Asha";
  for (const auto& t : card.accountTypes)
    if (t.code == "CCACC") card.selectedAccountType = t;
  card.accountNumber = card.reEnterAccountNumber = "5555";
  // The account number 5555 does not count for a credit card. `save()` empties it even though this
  // attempt ends in a message, so a failed save can still change the form's state.
  EXPECT_EQ(messageOf(card.save()), "Credit Card Number cannot be empty");
  EXPECT_TRUE(card.accountNumber.isEmpty());  // a credit card keeps no account number
  card.cardNumber = "4111111111111111";
  card.ifsc = "HDFC0000001";
  card.ledgerCode = "2201";
  // `std::get` throws if `save()` returned a message instead, so the test cannot go on without a
  // record.
  auto detail = std::get<AccountDetail>(card.save());
  EXPECT_TRUE(detail.bank_details->toMap()["account_number"].is_null());
  EXPECT_EQ(detail.bank_details->toMap()["card_number"], "4111111111111111");

  // Another liability type empties the card number at save time.
  for (const auto& t : card.accountTypes)
    if (t.code != "CCACC") card.selectedAccountType = t;
  // The account number was already emptied by the credit card saves above, so the new type finds
  // none. The card number is cleared in the same call, which is why the form now holds neither.
  EXPECT_EQ(messageOf(card.save()), "Bank Account Number cannot be empty");
  EXPECT_TRUE(card.cardNumber.isEmpty());
}

// The expected keys are not in alphabetical order, so this also fixes the order in which `toMap()`
// writes them. Adding, dropping or moving a key breaks the test.
TEST_F(Accounts, TheRecordsMapKeepsItsKeysAndLeadingZeros) {
  AccountFormState s = bankForm(metaData);
  s.openingBalance = "250.5";
  s.openingDate = QDate(2024, 4, 1);
  const Json map = std::get<AccountDetail>(s.save()).toMap();
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ElementsAre("uuid", "audit_uuid", "name", "ledger_code", "ledger_uuid", "opening_balance", "date",
                                "type", "provider_uuid", "account_type_uuid", "bank_details", "active"));
  EXPECT_EQ(map["opening_balance"], 250.5);
  // The date is stored as milliseconds since the epoch at local midnight. The expected value is
  // computed in the same way, so the test holds in any time zone.
  EXPECT_EQ(map["date"], QDateTime(QDate(2024, 4, 1), QTime(0, 0)).toMSecsSinceEpoch());
  EXPECT_EQ(map["bank_details"]["account_number"], "001234");
  EXPECT_EQ(map["bank_details"]["bank_name"], "State Bank");
  // A UPI id that was never filled in is written as empty text, not as null.
  EXPECT_EQ(map["bank_details"]["upi_id"], "");
  EXPECT_EQ(map["active"], 1);
}

// One state holder goes through a first save, a refused duplicate and an edit. Events are handed
// to the worker, so `settle()` has to run before the resulting state or the stored accounts are
// looked at.
TEST_F(Accounts, SavingThroughTheHolderAddsEditsAndRefusesDuplicates) {
  CashAndBanksBloc bloc;
  std::vector<std::string> seen;
  QObject context;
  // Records the dynamic type of every state passed on. Only the last state can be read after
  // `settle()`, so this is how the passing `SavingState` is seen.
  stateListener(bloc, &context, [&](const StatePtr& s) { seen.push_back(typeid(*s).name()); });

  AccountFormState s = bankForm(metaData);
  s.openingBalance = "900";
  s.openingDate = QDate(2024, 4, 1);
  bloc.add<accounts::AddCashBankLiability>(std::get<AccountDetail>(s.save()));
  settle();
  ASSERT_TRUE(bloc.is<accounts::SavedState>());
  EXPECT_EQ(seen.front(), typeid(accounts::SavingState).name());

  // The same ledger code again is refused as a validation failure, never an error.
  AccountFormState twin = bankForm(metaData);
  // The account number differs while the ledger code stays 1201, so a repeated number cannot be
  // the reason for the refusal.
  twin.accountNumber = twin.reEnterAccountNumber = "777";
  bloc.add<accounts::AddCashBankLiability>(std::get<AccountDetail>(twin.save()));
  settle();
  ASSERT_TRUE(bloc.is<accounts::ValidationFailedState>());
  EXPECT_EQ(std::static_pointer_cast<const accounts::ValidationFailedState>(bloc.state())->message,
            "Account Already Exists with same ledger code");

  // The account list in the holder is filled by a fetch. The new account is then expected at its
  // end, where `back()` picks it up below.
  bloc.add<accounts::FetchBanksCashLiability>();
  settle();
  EXPECT_EQ(balances(bloc.accounts()).at("State Bank"), 900);

  // Editing keeps every identifier, so the stored rows are updated in place.
  const QString uuid = QString::fromStdString(*bloc.accounts().back().account.uuid);
  // Given a uuid and the fetched list, the form fills itself from the matching account, whereas
  // `bankForm` passes an empty uuid and gets a blank form. The number comes back with its zeros in
  // both fields, and the balance 900 returns as the text "900.0".
  AccountFormState edit(AccountKind::bank, uuid, metaData.globalData, bloc.accounts());
  EXPECT_TRUE(edit.isEdit);
  EXPECT_EQ(edit.saveButtonText(), "Save");
  EXPECT_EQ(edit.accountNumber, "001234");
  EXPECT_EQ(edit.reEnterAccountNumber, "001234");
  EXPECT_EQ(edit.openingBalance, "900.0");
  EXPECT_EQ(edit.openingDate, QDate(2024, 4, 1));
  ASSERT_TRUE(edit.selectedProvider && edit.selectedAccountType);
  edit.name = "State Bank Main";
  const AccountDetail detail = std::get<AccountDetail>(edit.save());
  // The account, its ledger, its audit entry and its bank details each have their own identifier.
  // All four must survive the edit.
  EXPECT_EQ(detail.uuid, bloc.accounts().back().account.uuid);
  EXPECT_EQ(detail.ledger_uuid, bloc.accounts().back().account.ledger_uuid);
  EXPECT_EQ(detail.audit_uuid, bloc.accounts().back().account.audit_uuid);
  EXPECT_EQ(detail.bank_details->uuid, bloc.accounts().back().bankDetail->uuid);
  // The fetch is added without settling in between, so the check below also relies on the two
  // events being handled in order. Two names prove that the account was renamed: a second insert
  // would have made three.
  bloc.add<accounts::AddCashBankLiability>(detail);
  bloc.add<accounts::FetchBanksCashLiability>();
  settle();
  EXPECT_EQ(names(bloc.accounts()), (std::vector<std::string>{"Cash in Hand", "State Bank Main"}));
}

// An account whose ledger has postings cannot be made inactive, while one without can be switched
// both ways. After each attempt the list is shown again under the filter chosen before it.
TEST_F(Accounts, ActivationRefusedForPostedLedgersAndShownUnderTheKeptFilter) {
  const auto bank = addAccount("BANK", "Current Account", "1201");
  const auto spare = addAccount("BANK", "Spare", "1202");
  addPosting(*bank.ledger_uuid, 100, 0);
  CashAndBanksBloc bloc;
  bloc.add<accounts::FetchBanksCashLiability>();
  // Both bank accounts contain an "a". So does "Cash in Hand", which only the kind keeps out, so
  // the expected two names depend on the filter still being applied.
  bloc.add<accounts::FilterList>(BankDataTypes::bank, "a");
  settle();

  // `active` is the state before the request: 1 asks for inactive and 0 for active again. The
  // order matters, because the last case needs the account the second one switched off.
  struct Case {
    std::string uuid, ledger;
    int active;
    bool expectActive;
  } cases[] = {{*bank.uuid, *bank.ledger_uuid, 1, true},     // postings: refused
               {*spare.uuid, *spare.ledger_uuid, 1, false},  // made inactive
               {*spare.uuid, *spare.ledger_uuid, 0, true}};  // made active again
  for (const auto& c : cases) {
    bloc.add<accounts::ActiveInactiveAccount>(c.active, c.uuid, c.ledger);
    // Checked before `settle()`, because the loading state is set as soon as the event is added
    // and is gone once the work is done.
    EXPECT_TRUE(bloc.is<accounts::LoadingState>());
    settle();
    auto fetched = std::dynamic_pointer_cast<const accounts::FetchedBankDetailState>(bloc.state());
    ASSERT_TRUE(fetched);
    // The same two names in every case: a refused request still ends in a fetched list, and an
    // inactive account is not dropped from it.
    EXPECT_EQ(names(fetched->accounts), (std::vector<std::string>{"Current Account", "Spare"}));
    auto row = bloc.find(QString::fromStdString(c.uuid));
    EXPECT_EQ(row->isActive(), c.expectActive);
  }
  // A fetch shows every account again, whatever the kept filter.
  bloc.add<accounts::FetchBanksCashLiability>();
  settle();
  // Three accounts: the two added here and "Cash in Hand".
  EXPECT_EQ(std::static_pointer_cast<const accounts::FetchedBankDetailState>(bloc.state())->accounts.size(), 3u);
}

// The cards are built straight from records made by hand, with no stored accounts involved. The
// liability and the bank record hold both a card number and an account number, so the line shown
// depends on the account's type alone.
TEST_F(Accounts, CardsShowNumbersBalancesAndTheirMenus) {
  CashAndBankDetail liability;
  liability.account.name = "visa";
  liability.account.type = "LIABILITY";
  liability.account.active = 1;
  liability.bankDetail = db::Global_bank_detail();
  liability.bankDetail->card_number = "4111";
  liability.bankDetail->account_number = "9000";
  liability.balance = -250.5;
  CashAndBankDetail cash;
  cash.account.name = "Cash";
  cash.account.type = "CASH";
  cash.account.active = 0;
  CashAndBankDetail bank = liability;
  bank.account.type = "BANK";
  // Negative zero must appear as plain ₹0.00, without a minus sign.
  bank.balance = -0.0;

  CustomCardCashAndBanks card(liability);
  EXPECT_EQ(card.numberLine(), "Card No. 4111");
  // A negative balance shows its minus, the red only in addition.
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("balance"))->text(), "-₹250.50");
  EXPECT_EQ(card.amountColor(), AppColors::errorRed);
  EXPECT_THAT(card.menuLabels(), ElementsAre("Edit", "Payment", "Receipt", "Contra", "Mark as Inactive"));
  CustomCardCashAndBanks bankCard(bank);
  EXPECT_EQ(bankCard.numberLine(), "Acc No. 9000");
  EXPECT_EQ(bankCard.findChild<QLabel*>(QStringLiteral("balance"))->text(), "₹0.00");
  bank.balance = 1234567.5;
  // Digits are grouped the Indian way, the last three and then pairs: 1234567.5 becomes
  // 12,34,567.50.
  EXPECT_EQ(CustomCardCashAndBanks(bank).findChild<QLabel*>(QStringLiteral("balance"))->text(), "₹12,34,567.50");
  EXPECT_EQ(bankCard.amountColor(), AppColors::successGreen);
  CustomCardCashAndBanks inactive(cash);
  // Without bank details the number line is empty rather than a label with nothing after it.
  EXPECT_EQ(inactive.numberLine(), "");
  EXPECT_EQ(inactive.amountColor(), AppColors::iconGrey);
  EXPECT_THAT(inactive.menuLabels(), ElementsAre("Mark as Active"));
}

TEST_F(Accounts, TheScreenKeepsItsSearchWhenTheKindChangesAndListsCards) {
  addAccount("BANK", "Current Account", "1201");
  addAccount("LIABILITY", "Card", "2201");
  CashAndBanksBloc bloc;
  CashAndBanksScreen screen(&bloc);
  settle();
  // No fetch is added here, so the screen has to ask for the accounts itself. The three are the
  // two added above and "Cash in Hand".
  EXPECT_EQ(screen.cards().size(), 3u);
  screen.searchField()->setText("c");
  // `setText` does not emit `textEdited`, which Qt reserves for changes made by the user, so the
  // signal is sent by hand after the text is in place.
  emit screen.searchField()->textEdited("c");
  screen.chooseFilter("Bank");
  EXPECT_EQ(screen.searchField()->text(), "c");
  // "Card" and "Cash in Hand" also contain a c, but neither is a bank account.
  ASSERT_EQ(screen.cards().size(), 1u);
  EXPECT_EQ(screen.cards().front().account.name, "Current Account");
  // Resets only the kind. The search text "c" still applies to the list that follows.
  screen.chooseFilter("Remove Filter");
  EXPECT_EQ(screen.selectedType(), BankDataTypes::all);
  EXPECT_EQ(screen.cards().size(), 3u);  // "Cash in Hand", "Current Account" and "Card" all hold a c
}

// The card's menu, opened with a click on the card in the grid, marks the account inactive; its
// card then offers only "Mark as Active", which brings it back.
TEST_F(Accounts, ACardsMenuInTheGridMarksTheAccountInactiveAndActiveAgain) {
  addAccount("BANK", "Current Account", "1201");
  CashAndBanksBloc bloc;
  CashAndBanksScreen screen(&bloc);
  // The size and `show()` come before the clicks, because the menu helper needs a laid-out,
  // visible grid to find the button in.
  screen.resize(960, 640);
  screen.show();
  settle();
  // Looks the row up by name on each call, since the list is loaded again after every change and a
  // row number kept from before may no longer fit. Gives -1 when there is no such card.
  const auto rowOf = [&](const std::string& name) {
    const auto cards = screen.cards();
    for (size_t i = 0; i < cards.size(); ++i)
      if (cards[i].account.name == name) return static_cast<int>(i);
    return -1;
  };
  const int row = rowOf("Current Account");
  ASSERT_GE(row, 0);
  // Reading the entries closes the menu again, so the choice below opens it anew.
  EXPECT_EQ(kv::test::cardMenuEntries(screen.grid(), row),
            (QStringList{"Edit", "Payment", "Receipt", "Contra", "Mark as Inactive"}));
  ASSERT_TRUE(kv::test::chooseFromCardMenu(screen.grid(), row, "Mark as Inactive"));
  settle();
  // Stops the test before -1 could be cast to `size_t` and used as an index.
  ASSERT_GE(rowOf("Current Account"), 0);
  EXPECT_FALSE(screen.cards()[static_cast<size_t>(rowOf("Current Account"))].isActive());
  EXPECT_EQ(kv::test::cardMenuEntries(screen.grid(), rowOf("Current Account")), QStringList{"Mark as Active"});
  ASSERT_TRUE(kv::test::chooseFromCardMenu(screen.grid(), rowOf("Current Account"), "Mark as Active"));
  settle();
  EXPECT_TRUE(screen.cards()[static_cast<size_t>(rowOf("Current Account"))].isActive());
}

}  // namespace
}  // namespace kv::app::cashbank::test
