/*
 * Checks what AccountDao reports about a business's chart of accounts: signed balances, group and
 * sub-group names, group totals, the group pickers and the errors for broken references. A test
 * first writes accounts, groups and postings through LedgerBook, then reads the live account types
 * with coaTypes and hands them to the DAO, which matches accounts and groups against that list.
 * Rows have to be written before the DAO is called, because balances and totals are taken at that
 * moment. The find helpers then pick single entries out of the returned result by account name or
 * group uuid.
 */
#include "ledger/chart_of_accounts_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/errors.h"
#include "db/database.h"
#include "ledger_book.h"

namespace kv::ledger {
namespace {

using test::LedgerBook;
namespace type = test::type;
namespace group = test::group;

// Returns a fresh vector on each call, so a test can remove a type from its own copy and see how
// the DAO reacts.
std::vector<data::COAType> coaTypes() {
  std::vector<data::COAType> types;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows("SELECT * FROM chart_of_accounts_types WHERE is_deleted = 0"))
    types.push_back(data::COAType::fromMap(row));
  return types;
}

// The reference points into the caller's result, so that result must be kept in a variable while
// the reference is used. Of two accounts with one name the first is returned, so tests give their
// accounts distinct names.
const chart::AccountDetail& find(const AccountsAndGroups& all, const std::string& name) {
  for (const auto& a : all.accounts)
    if (a.account.name == name) return a;
  // Throwing makes the test fail with the missing account's name.
  throw std::runtime_error("no account " + name);
}
// Points into the caller's result like find, but gives null for an absent group, so a test can
// assert on its presence.
const chart::GroupDetail* findGroup(const AccountsAndGroups& all, const std::string& uuid) {
  for (const auto& g : all.groups)
    if (g.group.uuid == uuid) return &g;
  return nullptr;
}

class ChartOfAccounts : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture anew for each test, so each one starts with its own book.
  // The second business is there to show that its accounts stay out of the selected one's listing.
  LedgerBook book{{.secondBusiness = true}};
};

// A balance stands as on now, as in the balance sheet: a posting or an opening dated later is not
// in it yet, an undated opening counts from the books' start.
TEST_F(ChartOfAccounts, BalanceTakesTheSignOfTheAccountTypeAndStandsAsOnNow) {
  // Each case opens with 1000 and has 300 debited in 2020. Debit-natured types add it, 1000 + 300
  // = 1300, and credit-natured types subtract it, 1000 - 300 = 700. With the opening dated 2099
  // only the 300 remains.
  struct Case {
    std::string type;
    std::string group;
    std::optional<std::int64_t> opened;
    double expected;
  } cases[] = {
      {type::assets, group::fixedAssets, test::day(2024, 4, 1), 1300},
      {type::expenses, group::purchases, test::day(2024, 4, 1), 1300},
      {type::liability, group::vendors, test::day(2024, 4, 1), 700},
      {type::equity, group::capital, test::day(2024, 4, 1), 700},
      {type::revenue, group::sales, test::day(2024, 4, 1), 700},
      {type::assets, group::fixedAssets, test::day(2099, 1, 1), 300},  // opened later
      {type::equity, group::capital, std::nullopt, 700},               // undated
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string acc = book.account("A" + std::to_string(++n), c.type, c.group, 1000, c.opened);
    // The postings carry a master code that disagrees with the type: the type decides.
    LedgerBook::post("t" + std::to_string(n), acc, test::day(2020, 1, 1), 300, 0, "REV");
    // Were this credit counted, the first asset would show 800 and the liability 1200.
    LedgerBook::post("t" + std::to_string(n), acc, test::day(2099, 1, 1), 0, 500, "REV");  // dated later
  }
  const auto all = AccountDao().getAccountsAndGroups(coaTypes());
  // The counter starts again so that A1, A2 and so on meet the same cases they were created from.
  n = 0;
  for (const auto& c : cases) EXPECT_EQ(find(all, "A" + std::to_string(++n)).balance, c.expected) << c.type;
}

TEST_F(ChartOfAccounts, OnlyLiveAccountsOfTheSelectedBusinessAndPostingsOfLiveDocuments) {
  const std::string bank = book.account("Bank", type::assets, group::currentAssets, 100);
  const std::string loan = book.account("Loan", type::liability, std::nullopt);
  LedgerBook::document("kept", test::day(2024, 5, 1));
  LedgerBook::document("gone", test::day(2024, 5, 2), /*deleted=*/true);
  // Debits Bank and credits Loan: 100 + 50 = 150 for the asset, 0 + 50 = 50 for the liability.
  LedgerBook::entry("kept", test::day(2024, 5, 1), bank, loan, 50);
  // Counting this deleted document would bring Bank to 7150.
  LedgerBook::entry("gone", test::day(2024, 5, 2), bank, loan, 7000);
  LedgerBook::insert("chart_of_accounts", {{"uuid", "dead"}, {"name", "Dead"}, {"account_type_uuid", type::assets},
                                           {"is_deleted", 1}, {"business_uuid", book.db.businessUuid}});
  book.account("Elsewhere", type::assets, std::nullopt, 5, std::nullopt, book.db.secondBusinessUuid);
  LedgerBook::post("x", "dead", test::day(2024, 5, 1), 999, 0);

  const auto all = AccountDao().getAccountsAndGroups(coaTypes());
  EXPECT_EQ(find(all, "Bank").balance, 150);
  EXPECT_EQ(find(all, "Loan").balance, 50);
  for (const auto& a : all.accounts) {
    EXPECT_NE(a.account.name, "Dead");
    EXPECT_NE(a.account.name, "Elsewhere");
    EXPECT_EQ(a.account.business_uuid, book.db.businessUuid);
  }
  // The builder's own ledgers of the business are listed, without postings: balance 0.
  EXPECT_EQ(find(all, "Cash in Hand").balance, 0);
  // The deleted account counts in no group total.
  EXPECT_EQ(findGroup(all, group::currentAssets)->total, 150);
}

TEST_F(ChartOfAccounts, GroupNamesFollowTheTwoLevels) {
  book.account("Ravi", type::assets, group::customers);  // a sub-group of "Current Assets"
  book.account("Van", type::assets, group::fixedAssets);
  book.account("Loose", type::liability, std::nullopt);
  // A group uuid that matches nothing is not an error for an account: it is shown with "-", just
  // like an account without a group.
  book.account("Lost", type::liability, "no-such-group");
  // Blanks around the type uuid still find the type.
  book.account("Padded", " " + type::equity + " ", group::capital);
  const auto all = AccountDao().getAccountsAndGroups(coaTypes());
  // An account in a sub-group shows the parent as its group and its own group as the sub-group;
  // one directly in a top-level group has "-" for the second level.
  struct Case {
    const char* name;
    const char* typeName;
    const char* groupName;
    const char* subGroupName;
  } cases[] = {{"Ravi", "Assets", "Current Assets", "Customers"},
               {"Van", "Assets", "Fixed Assets", "-"},
               {"Loose", "Liability", "-", "-"},
               {"Lost", "Liability", "-", "-"},
               {"Padded", "Equity", "Capital Account", "-"}};
  for (const auto& c : cases) {
    const auto& a = find(all, c.name);
    EXPECT_EQ(a.typeName, c.typeName) << c.name;
    EXPECT_EQ(a.groupName, c.groupName) << c.name;
    EXPECT_EQ(a.subGroupName, c.subGroupName) << c.name;
  }
}

TEST_F(ChartOfAccounts, GroupsListSubGroupsFirstWithTheTotalsOfTheirOwnAccounts) {
  const std::string ravi = book.account("Ravi", type::assets, group::customers, 40);
  book.account("Van", type::assets, group::currentAssets, 500);
  LedgerBook::post("t", ravi, test::day(2024, 6, 1), 60, 0);
  LedgerBook::insert("chart_of_accounts_groups", {{"uuid", "g-old"}, {"name", "Old"}, {"coa_type_uuid", type::assets},
                                                  {"is_deleted", 1}});
  const auto all = AccountDao().getAccountsAndGroups(coaTypes());

  // Once a top-level group has been seen, a later sub-group fails the check: sub, sub, top passes,
  // while sub, top, sub does not.
  bool topSeen = false;
  for (const auto& g : all.groups) {
    const bool sub = g.group.parent_group_uuid.has_value();
    EXPECT_FALSE(sub && topSeen) << "sub-group " << *g.group.name << " after a top-level group";
    topSeen = topSeen || !sub;
    EXPECT_NE(g.group.uuid, "g-old");  // deleted groups are not listed
  }
  const auto* customers = findGroup(all, group::customers);
  ASSERT_TRUE(customers);
  // The opening of 40 plus the 60 debited.
  EXPECT_EQ(customers->total, 100);
  EXPECT_EQ(customers->parentName, "Current Assets");
  EXPECT_EQ(customers->typeName, "Assets");
  const auto* current = findGroup(all, group::currentAssets);
  // Rolling Customers up into its parent would give 600.
  EXPECT_EQ(current->total, 500);  // its sub-group's accounts are not included
  EXPECT_EQ(current->parentName, "-");
}

TEST_F(ChartOfAccounts, PickersOfferLiveGroupsAndTakeAnEmptyParentAsTopLevel) {
  // The parent is an empty string, not NULL; the group must still appear among the top-level ones
  // and stay out of the sub-groups.
  LedgerBook::insert("chart_of_accounts_groups", {{"uuid", "g-empty"}, {"name", "Blank Parent"},
                                                  {"coa_type_uuid", type::assets}, {"parent_group_uuid", ""}});
  // Its parent is a real group, so only the deleted flag keeps it out of the sub-group picker.
  LedgerBook::insert("chart_of_accounts_groups", {{"uuid", "g-old"}, {"name", "Old"}, {"coa_type_uuid", type::assets},
                                                  {"parent_group_uuid", group::currentAssets}, {"is_deleted", 1}});
  AccountDao dao;
  const auto buckets = dao.getGroupTypes(coaTypes());
  std::vector<std::string> typeNames, assetGroups;
  for (const auto& b : buckets) {
    typeNames.push_back(b.typeName);
    if (b.typeName == "Assets")
      for (const auto& g : b.groups) assetGroups.push_back(*g.name);
  }
  // The order of the types is left open here, whereas the groups within a type are checked in
  // exact order below.
  EXPECT_THAT(typeNames, ::testing::UnorderedElementsAre("Assets", "Liability", "Equity", "Revenue", "Expenses"));
  // Being an exact list, this also shows that the sub-group Customers is not offered as a
  // top-level group.
  EXPECT_THAT(assetGroups, ::testing::ElementsAre("Current Assets", "Fixed Assets", "Investments", "Blank Parent"));

  std::vector<std::string> subs;
  for (const auto& g : dao.getAllSubGroups()) subs.push_back(*g.name);
  EXPECT_THAT(subs, ::testing::Contains("Customers"));
  EXPECT_THAT(subs, ::testing::Not(::testing::Contains("Old")));
  EXPECT_THAT(subs, ::testing::Not(::testing::Contains("Blank Parent")));
  EXPECT_THAT(subs, ::testing::Not(::testing::Contains("Current Assets")));
}

TEST_F(ChartOfAccounts, UnknownTypesAndParentsAreRaised) {
  AccountDao dao;
  auto types = coaTypes();
  types.erase(types.begin());  // the asset type is not offered
  EXPECT_THROW(dao.getAccountsAndGroups(types), data::DataException);
  EXPECT_THROW(dao.getGroupTypes(types), data::DataException);

  // Added after the checks above, so that those exceptions can come only from the missing type.
  LedgerBook::insert("chart_of_accounts_groups", {{"uuid", "orphan"}, {"name", "Orphan"},
                                                  {"coa_type_uuid", type::assets}, {"parent_group_uuid", "nobody"}});
  // The full list of types is passed this time, which leaves the unknown parent as the cause of
  // the exception.
  EXPECT_THROW(dao.getAccountsAndGroups(coaTypes()), data::DataException);
}

}  // namespace
}  // namespace kv::ledger
