/*
 * Exercises the account service against a business database: creating, editing and deactivating
 * cash, bank and liability accounts, and saving ledgers and groups in the chart of accounts. Calls
 * go in through AccountService, and the tests then read the rows back through the record classes,
 * because one saved account spreads over an account row, a ledger row, an audit row and sometimes
 * a bank details row. The service calls take no business argument; they act on the business that
 * the BusinessSession has selected, so a session must exist before the first call. Accounts and
 * ledgers the tests don't create, such as "Cash in Hand", come with the session and count in the
 * expected totals.
 */
#include "ledger/account_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/statements.h"
#include "support/business_session.h"

namespace kv::ledger {
namespace {

using ::testing::ElementsAre;

// Compared as plain text with the type and group ids written on ledgers, so they must stay equal
// to the ids the service uses.
constexpr const char* kAssetType = "d95f20c6-29c2-11ed-9022-dea49a159dd4";
constexpr const char* kLiabilityType = "06506266-29c3-11ed-9022-dea49a159dd4";
constexpr const char* kCashAndBank = "55337ee2-29df-11ed-9022-dea49a159dd4";

// Builds the map that addCashBankLiability takes. With no bank argument the bank_details key is
// left out altogether instead of being stored as null. The map carries no uuid, so it describes a
// new account until a test adds one.
Json account(const std::string& type, const std::string& name, const std::string& code, Json bank = nullptr) {
  Json m = {{"name", name}, {"ledger_code", code}, {"type", type}, {"opening_balance", 2500.0}, {"date", 1'711'909'800'000}};
  if (!bank.is_null()) m["bank_details"] = std::move(bank);
  return m;
}

// The number is passed as a string so that "001234" and "1234" stay different all the way to the
// database.
Json bankDetails(const std::string& number) {
  return {{"bank_name", "State Bank"}, {"account_holder_name", "Asha Rao"}, {"account_number", number},
          {"ifsc_code", "SBIN0001234"}};
}

// Looks up by name alone, so a test must give its accounts distinct names to be sure which row it
// gets.
db::Cash_bank_account byName(const std::string& name) {
  return db::Cash_bank_account().select().name().equals(name).toSingleOrDefault();
}
// Follows the account's ledger_uuid to its ledger. An account without one searches for the empty
// string instead of dereferencing an empty optional.
db::Chart_of_account ledgerOf(const db::Cash_bank_account& a) {
  return db::Chart_of_account().select().uuid().equals(a.ledger_uuid.value_or("")).toSingleOrDefault();
}

class Accounts : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each TEST_F, so every test starts with its own
  // session.
  kv::test::BusinessSession db_;
};

TEST_F(Accounts, NewAccountsWriteTheirRowsAndLedgerByType) {
  struct Case {
    const char* type;
    const char* code;
    const char* number;  // none: no bank details given
    const char* ledgerType;
    std::optional<std::string> group;
    // Whether a bank details row is expected. It is true for LIABILITY although that case gives no
    // details, so the row depends on the account type and not only on the input.
    bool bankRow;
  } cases[] = {{"BANK", "1120", "001234", kAssetType, kCashAndBank, true},
               {"CASH", "1150", nullptr, kAssetType, kCashAndBank, false},
               {"LIABILITY", "2210", nullptr, kLiabilityType, std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string name = std::string(c.type) + " account";
    auto r = AccountService::addCashBankLiability(account(c.type, name, c.code, c.number ? bankDetails(c.number) : nullptr));
    ASSERT_TRUE(r.isSuccess) << r.message;
    EXPECT_EQ(r.message, "Account created successfully");
    const auto stored = byName(name);
    EXPECT_EQ(stored.business_uuid, db_.businessUuid);
    EXPECT_EQ(stored.active, 1);
    const auto ledger = ledgerOf(stored);
    EXPECT_EQ(ledger.account_type_uuid, c.ledgerType);
    EXPECT_EQ(ledger.account_group_uuid, c.group);
    // Set for all three types, cash and liability included, so is_bank doesn't tell a bank account
    // from the others.
    EXPECT_EQ(ledger.is_bank, 1);
    EXPECT_EQ(ledger.code, stored.ledger_code);
    EXPECT_EQ(ledger.opening_balance, 2500.0);
    EXPECT_EQ(ledger.opening_balance_date, 1'711'909'800'000);
    // The account and its ledger share one audit row; the count below confirms that this row
    // really exists.
    EXPECT_EQ(ledger.audit_uuid, stored.audit_uuid);
    EXPECT_EQ(ledger.business_uuid, db_.businessUuid);
    // A cash account is expected to have no bank details, and value_or("") turns that into a
    // search that should count 0.
    EXPECT_EQ(db::Global_bank_detail().select().uuid().equals(stored.bank_details_uuid.value_or("")).toCount(),
              c.bankRow ? 1 : 0);
    EXPECT_EQ(db::Kv_audit_field().select().uuid().equals(*stored.audit_uuid).toCount(), 1);
  }
  // The account number keeps its leading zeros.
  const auto bank = db::Global_bank_detail().select().uuid().equals(*byName("BANK account").bank_details_uuid).toSingleOrDefault();
  EXPECT_EQ(bank.account_number, "001234");
}

TEST_F(Accounts, DuplicateCodesAndNumbersAreRefusedWithCodeOne) {
  ASSERT_TRUE(AccountService::addCashBankLiability(account("BANK", "SBI Current", "1120", bankDetails("001234"))).isSuccess);
  ASSERT_TRUE(AccountService::addCashBankLiability(account("CASH", "Petty Cash", "1150")).isSuccess);
  ASSERT_TRUE(AccountService::addCashBankLiability(account("CASH", "Shop Cash", "1151")).isSuccess);  // no number to collide

  struct Case {
    Json map;
    const char* message;
  } cases[] = {
      {account("BANK", "HDFC", "1121", bankDetails("001234")), "Account Already Exists with same account number"},
      {account("BANK", "HDFC", "1120", bankDetails("99")), "Account Already Exists with same ledger code"},
      {account("CASH", "Drawer", "1111"), "Account Already Exists with same ledger code"},  // the Cash in Hand ledger
  };
  for (const auto& c : cases) {
    auto r = AccountService::addCashBankLiability(c.map);
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(r.message, c.message);
    // Code 1 marks a duplicate, which lets a caller tell it from other failures, such as the code
    // 0 at the end of this test.
    EXPECT_EQ(r.code, 1);
  }
  // "1234" is another number than "001234".
  EXPECT_TRUE(AccountService::addCashBankLiability(account("BANK", "HDFC", "1121", bankDetails("1234"))).isSuccess);

  // Editing under its own code and number passes both checks and updates all three rows.
  const auto sbi = byName("SBI Current");
  Json edit = account("BANK", "SBI Salary", "1120", bankDetails("001234"));
  // The ids turn the map into an edit: they name the account, ledger, audit and bank details rows
  // to write. They also let the duplicate checks pass over the account's own code and number.
  edit["uuid"] = *sbi.uuid;
  edit["ledger_uuid"] = *sbi.ledger_uuid;
  edit["audit_uuid"] = *sbi.audit_uuid;
  edit["bank_details"]["uuid"] = *sbi.bank_details_uuid;
  edit["bank_details"]["branch_name"] = "Camp";
  auto r = AccountService::addCashBankLiability(edit);
  ASSERT_TRUE(r.isSuccess) << r.message;
  // The same uuid under the new name shows that the row was updated, not inserted a second time.
  EXPECT_EQ(byName("SBI Salary").uuid, sbi.uuid);
  EXPECT_EQ(ledgerOf(byName("SBI Salary")).name, "SBI Salary");
  EXPECT_EQ(db::Global_bank_detail().select().uuid().equals(*sbi.bank_details_uuid).toSingleOrDefault().branch_name, "Camp");

  // An edit whose bank details lost their uuid cannot say which row to update.
  edit["bank_details"].erase("uuid");
  // 777 is used by no other account, so the refusal below can't come from the duplicate number
  // check.
  edit["bank_details"]["account_number"] = "777";
  r = AccountService::addCashBankLiability(edit);
  EXPECT_FALSE(r.isSuccess);
  EXPECT_EQ(r.code, 0);
}

TEST_F(Accounts, DeactivationIsRefusedWhileTheLedgerHasPostings) {
  ASSERT_TRUE(AccountService::addCashBankLiability(account("BANK", "SBI", "1120", bankDetails("5"))).isSuccess);
  ASSERT_TRUE(AccountService::addCashBankLiability(account("BANK", "Axis", "1121", bankDetails("6"))).isSuccess);
  const auto sbi = byName("SBI");
  const auto axis = byName("Axis");
  // The posting is written straight to the table, without going through a transaction. Only SBI's
  // ledger gets one, which leaves Axis as the account that may be deactivated.
  data::executeMultipleWrites({data::getInsertQuery(
      "txn_account_postings", {{"txn_uuid", "t1"}, {"account_uuid", *sbi.ledger_uuid}, {"debit_amount", 10.0}})});

  // True asks for the account to be made inactive, false for active. The ledger uuid comes before
  // the account uuid; both are strings, so swapping them would still compile.
  auto r = AccountService::activeInactiveAccount(true, *sbi.ledger_uuid, *sbi.uuid);
  EXPECT_FALSE(r.isSuccess);
  EXPECT_EQ(r.message, "Cannot inactive bank whose transactions are made");
  EXPECT_EQ(byName("SBI").active, 1);

  r = AccountService::activeInactiveAccount(true, *axis.ledger_uuid, *axis.uuid);
  ASSERT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(r.message, "Account is inactive now");
  EXPECT_EQ(byName("Axis").active, 0);
  // The ledger is switched off together with its account. The axis copy was read before the
  // change, but ledgerOf uses only its ledger_uuid and fetches the ledger afresh.
  EXPECT_EQ(ledgerOf(axis).active, 0);

  // The drop-down leaves the inactive account out; the full list has it.
  const auto dropDown = AccountService::getAccountDropDown();
  EXPECT_EQ(dropDown.message, "Accounts Fetched");
  std::vector<std::string> names;
  for (const auto& a : dropDown.data["cash_bank_accounts"]) names.push_back(a["name"]);
  // ElementsAre also checks the order, so the list must come back as Cash in Hand, then SBI.
  EXPECT_THAT(names, ElementsAre("Cash in Hand", "SBI"));
  // Without an argument only active accounts are returned: 2 of the 3, as Axis is now inactive.
  EXPECT_EQ(CashBankDao::getAllEntries().size(), 2u);
  EXPECT_EQ(CashBankDao::getAllEntries(false).size(), 3u);

  // Postings block only deactivation. SBI was still active, and asking for active again gives the
  // ordinary message.
  r = AccountService::activeInactiveAccount(false, *sbi.ledger_uuid, *sbi.uuid);
  EXPECT_EQ(r.message, "Account is active now");
  // Ids that match no row must give a failure, not a success that changed nothing.
  EXPECT_FALSE(AccountService::activeInactiveAccount(false, "none", "none").isSuccess);
}

TEST_F(Accounts, GroupsAndLedgersRefuseAnotherRowsCode) {
  db::Chart_of_accounts_group group;
  group.name = "Branch Expenses";
  group.code = "5400";
  group.coa_type_uuid = "402882ca-29c3-11ed-9022-dea49a159dd4";
  auto r = AccountService::addChartOfAccountGroup(group);
  ASSERT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(r.message, "Group saved successfully");
  // The object still has no uuid, so this is an attempt to add another group, now under a code
  // that is taken.
  group.code = "1110";  // Cash and Bank
  r = AccountService::addChartOfAccountGroup(group);
  EXPECT_EQ(r.message, "Group with same ledger code already exists");

  // Read back to obtain the uuid the row was stored with. With it, saving under the group's own
  // code 5400 is an update, and the count of 1 below shows that no second group was added.
  auto stored = db::Chart_of_accounts_group().select().code().equals("5400").toSingleOrDefault();
  stored.name = "Branch Costs";
  ASSERT_TRUE(AccountService::addChartOfAccountGroup(stored).isSuccess);
  EXPECT_EQ(db::Chart_of_accounts_group().select().code().equals("5400").toList().size(), 1u);

  db::Chart_of_account ledger;
  ledger.name = "Rent";
  ledger.code = "5304";
  ledger.account_type_uuid = "402882ca-29c3-11ed-9022-dea49a159dd4";
  r = AccountService::addChartOfAccount(ledger);
  ASSERT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(r.message, "Account saved successfully");
  const auto rent = db::Chart_of_account().select().code().equals("5304").toSingleOrDefault();
  // The test never sets business_uuid; the service fills it in from the selected business.
  EXPECT_EQ(rent.business_uuid, db_.businessUuid);
  // The name Rent is taken by now as well, yet the message is about the code, so the code check is
  // the one reported when both collide.
  ledger.code = "5303";  // Round Off
  EXPECT_EQ(AccountService::addChartOfAccount(ledger).message, "Account with same ledger code already exists");
}

// A ledger's type places its postings in every period's statements, closed years too: once it
// has postings the type stays (its name, code and group within the type may change); a ledger
// without postings takes another type. A cash, bank or liability account with postings keeps its
// kind of ledger the same way.
TEST_F(Accounts, ALedgerWithPostingsKeepsItsType) {
  constexpr const char* kExpenses = "402882ca-29c3-11ed-9022-dea49a159dd4";
  // Gives a ledger one debit posting, which is enough to fix its type. The ledger id is part of
  // txn_uuid, so postings to different ledgers don't share a transaction.
  const auto post = [](const std::string& ledger) {
    data::executeMultipleWrites({data::getInsertQuery(
        "txn_account_postings",
        {{"txn_uuid", "t-" + ledger}, {"account_uuid", ledger}, {"debit_amount", 3000.0}, {"txn_date", 1'711'909'800'000}})});
  };
  db::Chart_of_account rent;
  rent.name = "Office Rent";
  rent.code = "5310";
  rent.account_type_uuid = kExpenses;
  ASSERT_TRUE(AccountService::addChartOfAccount(rent).isSuccess);
  db::Chart_of_account stored = db::Chart_of_account().select().code().equals("5310").toSingleOrDefault();
  post(*stored.uuid);

  // The second case mixes a forbidden change with an allowed one: the whole edit must be refused,
  // so the new name isn't saved either.
  struct Case {
    const char* what;
    const char* type;
    const char* name;
    bool saved;
  } cases[] = {
      {"to assets", kAssetType, "Office Rent", false},
      {"to liabilities, renamed", kLiabilityType, "Rent", false},
      {"renamed within its type", kExpenses, "Shop Rent", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the row as first stored, so the edits don't build on one another.
    db::Chart_of_account edit = stored;
    edit.account_type_uuid = c.type;
    edit.name = c.name;
    const auto r = AccountService::addChartOfAccount(edit);
    EXPECT_EQ(r.isSuccess, c.saved) << r.message;
    if (!c.saved) {
      EXPECT_EQ(r.message, "Cannot change the type of the account whose transactions are made");
    }
    // Read again from the database, because a refusal message alone wouldn't show that nothing was
    // written. The type is expected unchanged in every case, the name only where the edit was
    // refused.
    const auto now = db::Chart_of_account().select().uuid().equals(*stored.uuid).toSingleOrDefault();
    EXPECT_EQ(now.account_type_uuid, kExpenses);
    EXPECT_EQ(now.name, c.saved ? c.name : "Office Rent");
  }

  // Without postings the type may change.
  db::Chart_of_account fresh;
  fresh.name = "Deposits";
  fresh.code = "5311";
  fresh.account_type_uuid = kExpenses;
  ASSERT_TRUE(AccountService::addChartOfAccount(fresh).isSuccess);
  // The reload supplies the uuid. Without it the next save would count as a new ledger and collide
  // with the code 5311 already stored.
  fresh = db::Chart_of_account().select().code().equals("5311").toSingleOrDefault();
  fresh.account_type_uuid = kAssetType;
  ASSERT_TRUE(AccountService::addChartOfAccount(fresh).isSuccess);
  EXPECT_EQ(db::Chart_of_account().select().code().equals("5311").toSingleOrDefault().account_type_uuid, kAssetType);

  // A loan account with postings stays a liability; a bank account with postings stays an asset.
  ASSERT_TRUE(AccountService::addCashBankLiability(account("LIABILITY", "Car Loan", "2210")).isSuccess);
  ASSERT_TRUE(AccountService::addCashBankLiability(account("BANK", "SBI", "1120", bankDetails("5"))).isSuccess);
  // Each account is asked to cross to the other side: the loan from liability to asset, the bank
  // account from asset to liability.
  for (const auto& [name, otherType] : {std::pair{"Car Loan", "BANK"}, std::pair{"SBI", "LIABILITY"}}) {
    SCOPED_TRACE(name);
    const auto a = byName(name);
    const auto typeBefore = ledgerOf(a).account_type_uuid;
    post(*a.ledger_uuid);
    // The account keeps its own code, and the number 9 is free, so neither duplicate check can be
    // the cause of the refusal.
    Json edit = account(otherType, name, *a.ledger_code, bankDetails("9"));
    edit["uuid"] = *a.uuid;
    edit["ledger_uuid"] = *a.ledger_uuid;
    edit["audit_uuid"] = *a.audit_uuid;
    // An edit whose bank details have no uuid is refused for that reason alone, so the id is
    // passed on wherever the account has a bank details row.
    if (a.bank_details_uuid) edit["bank_details"]["uuid"] = *a.bank_details_uuid;
    const auto r = AccountService::addCashBankLiability(edit);
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(r.message, "Cannot change the type of the account whose transactions are made");
    // Both rows must be untouched: changing the account's type while its ledger kept the old one
    // would leave the two in disagreement.
    EXPECT_EQ(byName(name).type, a.type);
    EXPECT_EQ(ledgerOf(a).account_type_uuid, typeBefore);
  }
}

// Two ledgers of one business never share a name (in any letter case, with spaces round it or
// not), whether made in the chart of accounts or as a cash, bank or liability account; a ledger
// keeps its own name when edited, and another business may use the name.
TEST(AccountNames, ALedgerNameIsTheBusinesssOnce) {
  // Built in the test instead of taken from the fixture, since it needs the option that adds a
  // second business.
  kv::test::BusinessSession db({.secondBusiness = true});
  constexpr const char* kExpenses = "402882ca-29c3-11ed-9022-dea49a159dd4";
  db::Chart_of_account rent;
  rent.name = "Office Rent";
  rent.code = "5310";
  rent.account_type_uuid = kExpenses;
  ASSERT_TRUE(AccountService::addChartOfAccount(rent).isSuccess);

  struct Case {
    const char* name;
    bool ledger;  // made in the chart of accounts, else as a cash account
    bool saved;
  } cases[] = {
      {"Office Rent", true, false}, {"  office rent ", true, false}, {"OFFICE RENT", false, false},
      {"Cash in Hand", true, false}, {"cash in hand", false, false}, {"Office Rents", true, true},
  };
  // Every case takes a fresh code, 5320 to 5325, so a refusal can only be about the name.
  int code = 5320;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data::Result<> r;
    if (c.ledger) {
      db::Chart_of_account l;
      l.name = c.name;
      l.code = std::to_string(code++);
      l.account_type_uuid = kExpenses;
      r = AccountService::addChartOfAccount(l);
    } else {
      r = AccountService::addCashBankLiability(account("CASH", c.name, std::to_string(code++)));
    }
    EXPECT_EQ(r.isSuccess, c.saved) << r.message;
    if (!c.saved) {
      EXPECT_EQ(r.message, "Account with same name already exists");
    }
  }
  EXPECT_EQ(db::Chart_of_account().select().name().equals("Office Rent").toCount(), 1);

  // Edited under its own name, and renamed to a free one.
  auto stored = db::Chart_of_account().select().code().equals("5310").toSingleOrDefault();
  // Only the balance changes, so this passes only if the name check leaves out the ledger being
  // edited.
  stored.opening_balance = 100.0;
  EXPECT_TRUE(AccountService::addChartOfAccount(stored).isSuccess);
  // This name belongs to another ledger, so renaming onto it is refused just as creating it would
  // be.
  stored.name = "Cash in Hand";
  EXPECT_EQ(AccountService::addChartOfAccount(stored).message, "Account with same name already exists");

  // The other business has its own names.
  db.select(db.secondBusinessUuid);
  rent.code = "5310";
  // The same object is saved again with the same name and code; only the selected business
  // differs, so both checks must be limited to that business.
  EXPECT_TRUE(AccountService::addChartOfAccount(rent).isSuccess);
}

TEST(AccountsOfTwoBusinesses, EachBusinessSeesItsOwnAccountsAndCodes) {
  kv::test::BusinessSession db({.secondBusiness = true});
  ASSERT_TRUE(AccountService::addCashBankLiability(account("BANK", "SBI", "1120", bankDetails("001234"))).isSuccess);

  // Switches the business that the static service and DAO calls work on from here on.
  db.select(db.secondBusinessUuid);
  // Its own "Cash in Hand" only, and the same code and number are free here.
  ASSERT_EQ(CashBankDao::getAllEntries(false).size(), 1u);
  EXPECT_EQ(AccountService::getAccountDropDown().data["cash_bank_accounts"].size(), 1u);
  auto r = AccountService::addCashBankLiability(account("BANK", "SBI South", "1120", bankDetails("001234")));
  EXPECT_TRUE(r.isSuccess) << r.message;
  // Its own Cash in Hand and SBI South; the first business's SBI isn't counted.
  EXPECT_EQ(CashBankDao::getAllEntries().size(), 2u);

  // Going back shows the other direction: SBI South doesn't appear in the first business's list.
  db.select(db.businessUuid);
  std::vector<std::string> names;
  for (const auto& a : CashBankDao::getAllEntries()) names.push_back(*a.name);
  EXPECT_THAT(names, ElementsAre("Cash in Hand", "SBI"));
}

}  // namespace
}  // namespace kv::ledger
