/*
 * Checks the trial balance, profit and loss account, balance sheet and trial balance export
 * against small books whose figures can be worked out by hand. Each test opens accounts in a
 * LedgerBook, adds entries, stock movements or openings, and then reads the reports for a period
 * or an as-on date. The trees are searched by name for accounts, groups, types and sections, and
 * several figures are read a second time through the posting DAO, which has to agree. The later
 * tests follow openings that nothing balances into the difference row, and opening stock into the
 * profit and loss account.
 */
#include "ledger/report_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "data/errors.h"
#include "ledger/postings.h"
#include "ledger/stock.h"
#include "ledger_book.h"
#include "statement_tree.h"

namespace kv::ledger {
namespace {

using test::day;
using test::kDay;
using test::LedgerBook;
using test::amountOf;
using test::groupOf;
using test::totalOf;
using test::typeOf;
namespace type = test::type;
namespace group = test::group;

const std::int64_t kFrom = day(2024, 4, 1);
const std::int64_t kTo = day(2025, 4, 1) - 1;  // 31 March 2025, 23:59:59.999

// Gives each test its own book and wrappers that run a report over the financial year 2024-25
// unless told otherwise. The wrappers check the report's message, which differs for each report,
// and hand back its rows. Tests that build a book for each case do not use this fixture.
class Statements : public ::testing::Test {
 protected:
  std::vector<BalanceSheetModel> trialBalance(std::int64_t from = kFrom, std::int64_t to = kTo) {
    auto r = ReportService().getTrialBalance(from, to);
    EXPECT_TRUE(r.isSuccess);
    EXPECT_EQ(r.message, "Trial Balance sheet ");
    return *r.dataClass;
  }
  std::vector<BalanceSheetModel> profitLoss(std::int64_t from = kFrom, std::int64_t to = kTo) {
    auto r = ReportService().getProfitLossReport(from, to);
    EXPECT_EQ(r.message, "Profit sheet ");
    return *r.dataClass;
  }
  std::vector<BalanceSheetModel> balanceSheet(std::int64_t asOn = kTo) {
    auto r = ReportService().getBalanceSheetWithGroups(asOn);
    EXPECT_EQ(r.message, "Balance sheet ");
    return *r.dataClass;
  }
  std::vector<TrialBalanceExport> exportRows(std::int64_t from = kFrom, std::int64_t to = kTo) {
    auto r = ReportService().getTrialBalanceExport(from, to);
    EXPECT_EQ(r.message, "Trial Balance export ");
    return *r.dataClass;
  }
  // Looks at accounts directly under a type first, then at those in the type's groups, and returns
  // the first with that name. It does not go into subGroups, so an account listed in "Customers"
  // is not found here and has to be looked up by hand.
  static const ExportCOADetail* exported(const std::vector<TrialBalanceExport>& rows, const std::string& name) {
    for (const auto& s : rows)
      for (const auto& t : s.types) {
        for (const auto& a : t.accounts)
          if (a.name == name) return &a;
        for (const auto& g : t.groups)
          for (const auto& a : g.accounts)
            if (a.name == name) return &a;
      }
    return nullptr;
  }

  LedgerBook book{{.secondBusiness = true}};
};

// Five expenses of 100 are paid from one cash account, each to its own account named after its
// case, so a wrong boundary shows up under the name of the date that broke it. The last case lies
// one millisecond after midnight of the day before, which would slip in if the start were compared
// too loosely.
TEST_F(Statements, APostingCountsInThePeriodExactlyFromItsFirstToItsLastMillisecond) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  struct Case {
    const char* account;
    std::int64_t date;
    bool inPeriod;
  } cases[] = {{"At from", kFrom, true},
               {"At to", kTo, true},
               {"Just before", kFrom - 1, false},
               {"Just after", kTo + 1, false},
               {"Day before, after 00:00", kFrom - kDay + 1, false}};
  for (const auto& c : cases) {
    const std::string rent = book.account(c.account, type::expenses, std::nullopt);
    LedgerBook::entry(c.account, c.date, rent, cash, 100);
  }
  const auto pl = profitLoss();
  const auto tb = trialBalance();
  const auto ex = exportRows();
  for (const auto& c : cases) {
    // An account with nothing in the period is missing from these two trees, not shown at zero,
    // hence nullopt. The export below does the reverse: it must have a row for the account, with
    // zeros in it.
    EXPECT_EQ(amountOf(pl, c.account), c.inPeriod ? std::optional<double>(100) : std::nullopt) << c.account;
    EXPECT_EQ(amountOf(tb, c.account), c.inPeriod ? std::optional<double>(100) : std::nullopt) << c.account;
    const auto* row = exported(ex, c.account);
    ASSERT_TRUE(row) << c.account;
    EXPECT_EQ(row->debit, c.inPeriod ? 100 : 0) << c.account;
    // An expense opens the period at zero: what it cost before the period is in the earlier
    // earnings ("Retain Earning"); after the period it counts nowhere.
    EXPECT_EQ(row->openingBalance, 0) << c.account;
    EXPECT_EQ(row->closingBalance, c.inPeriod ? 100 : 0) << c.account;
  }
  // An asset account's balance at `to` takes everything up to `to` and nothing after.
  EXPECT_EQ(amountOf(tb, "Till"), -400);
  // Four of the five payments are dated up to `to`, hence -400. As on the first millisecond of the
  // year three count (the two earlier ones and "At from"), and one millisecond before that only
  // the two earlier ones do.
  EXPECT_EQ(amountOf(balanceSheet(kTo), "Till"), -400);
  EXPECT_EQ(amountOf(balanceSheet(kFrom), "Till"), -300);
  EXPECT_EQ(amountOf(balanceSheet(kFrom - 1), "Till"), -200);
}

TEST_F(Statements, AnOpeningBalanceCountsFromItsDate) {
  const std::int64_t opened = day(2024, 6, 1);
  book.account("Savings", type::assets, group::currentAssets, 1000, opened);
  book.account("Old Savings", type::assets, group::currentAssets, 300);  // undated: from the beginning
  struct Case {
    std::int64_t asOn;
    std::optional<double> savings;
  } cases[] = {{opened - 1, std::nullopt}, {opened, 1000}, {kTo, 1000}};
  // The first two dates are one millisecond apart: the dated opening is absent at the first and
  // there in full at the second. The undated one has to show 300 on all three dates.
  for (const auto& c : cases) {
    const auto bs = balanceSheet(c.asOn);
    EXPECT_EQ(amountOf(bs, "Savings"), c.savings) << c.asOn;
    EXPECT_EQ(amountOf(bs, "Old Savings"), 300) << c.asOn;
  }
  // The export opens with the openings dated before the period; one dated within it is the
  // period's movement (a debit here), and one dated after it counts nowhere.
  const auto* within = exported(exportRows(), "Savings");
  EXPECT_EQ(within->openingBalance, 0);
  EXPECT_EQ(within->debit, 1000);
  EXPECT_EQ(within->closingBalance, 1000);
  // A period that starts one millisecond after the opening finds the 1000 in its opening column
  // and no movement. The period that ends one millisecond before it, checked next, has neither.
  EXPECT_EQ(exported(exportRows(opened + 1, kTo), "Savings")->openingBalance, 1000);
  EXPECT_EQ(exported(exportRows(opened + 1, kTo), "Savings")->debit, 0);
  EXPECT_EQ(exported(exportRows(kFrom, opened - 1), "Savings")->openingBalance, 0);
  EXPECT_EQ(exported(exportRows(kFrom, opened - 1), "Savings")->debit, 0);
  EXPECT_EQ(exported(exportRows(kFrom, opened - 1), "Savings")->closingBalance, 0);
}

// The value is the quantity left times the average cost of all that came in, where the average is
// the value in divided by the quantity in. The value written on an outward movement plays no part:
// 10 in worth 100 and 4 out leave 6 at 10 each, 60, although the 4 went out at 999.
TEST_F(Statements, StockIsValuedAtTheAverageCostOfWhatCameIn) {
  StockMovementDao stock;
  const std::int64_t d = day(2024, 5, 1);
  // Gives the movement "out by a deleted document" a document that is marked deleted. That
  // movement must be ignored, which leaves the full 50 in stock.
  LedgerBook::document("deleted-sale", d, /*deleted=*/true);
  struct Case {
    const char* what;
    std::function<void(const std::string& item)> moves;
    double value;
  } cases[] = {
      {"10 in worth 100, 4 out", [&](auto& i) { LedgerBook::move(i, d, "INCR", 10, 100, "p"); LedgerBook::move(i, d, "DECR", 4, 999, "s"); }, 60},
      {"average of two purchases", [&](auto& i) { LedgerBook::move(i, d, "INCR", 10, 100, "p"); LedgerBook::move(i, d, "INCR", 10, 300, "p2"); LedgerBook::move(i, d, "DECR", 5, 0, "s"); }, 300},
      {"only out", [&](auto& i) { LedgerBook::move(i, d, "DECR", 3, 30, "s"); }, 0},
      {"more out than in", [&](auto& i) { LedgerBook::move(i, d, "INCR", 2, 20, "p"); LedgerBook::move(i, d, "DECR", 5, 50, "s"); }, -30},
      {"undated opening stock", [&](auto& i) { LedgerBook::move(i, std::nullopt, "INCR", 5, 50); }, 50},
      {"out by a deleted document", [&](auto& i) { LedgerBook::move(i, d, "INCR", 5, 50, "p"); LedgerBook::move(i, d, "DECR", 5, 50, "deleted-sale"); }, 50},
      {"another business", [&](auto& i) { LedgerBook::move(i, d, "INCR", 5, 50, "p", book.db.secondBusinessUuid); }, 0},
      {"after the date", [&](auto& i) { LedgerBook::move(i, d + 1, "INCR", 5, 50, "p"); }, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The cases share one book and their stock adds up, so only the change made by each case is
    // compared. A new item name for each keeps one case's purchases out of another's average cost.
    const double before = stock.getCurrentStockValue(d);
    c.moves("item-" + std::to_string(++n));
    EXPECT_DOUBLE_EQ(stock.getCurrentStockValue(d) - before, c.value) << c.what;
  }
}

// Closing stock is a negative amount among the expenses, so the cost of goods sold comes out of
// the plain total of the section. Here 15 pens came in for 150, an average of 10, and 9 went out,
// which leaves 6 worth 60. Expenses are 100 + 50 - 60 = 90 against sales of 180.
TEST_F(Statements, ProfitAndLossCarriesOpeningStockAndNegatedClosingStock) {
  const std::string cash = book.account("Cash", type::assets, std::nullopt);
  const std::string purchases = book.account("Goods", type::expenses, group::purchases);
  const std::string sales = book.account("Counter Sales", type::revenue, group::sales);
  LedgerBook::move("pen", kFrom - kDay, "INCR", 5, 50, "old-purchase");  // stock at the start: 50
  LedgerBook::entry("old-purchase", kFrom - kDay, purchases, cash, 50);
  LedgerBook::move("pen", day(2024, 7, 1), "INCR", 10, 100, "purchase");  // average cost 10
  LedgerBook::entry("purchase", day(2024, 7, 1), purchases, cash, 100);
  LedgerBook::move("pen", day(2024, 8, 1), "DECR", 9, 180, "sale");  // 6 left: 60
  LedgerBook::entry("sale", day(2024, 8, 1), cash, sales, 180);

  const auto pl = profitLoss();
  EXPECT_EQ(groupOf(pl, "Opening Stock")->total, 50);
  EXPECT_EQ(groupOf(pl, "Less Closing Stock")->total, -60);
  const auto& expenses = typeOf(pl, "Expenses");
  // Only the purchase within the period counts as "Goods"; the earlier 50 reaches the period
  // through "Opening Stock" alone. Counting both would make the profit 40 instead of 90.
  EXPECT_EQ(expenses.total, 100 + 50 - 60);
  EXPECT_EQ(expenses.groups.back().name, "Less Closing Stock");
  EXPECT_EQ(totalOf(pl, "Revenue") - totalOf(pl, "Expenses"), 90);
  // The end of the range comes first and the start second, the other way round from the report
  // calls. Without a start the range takes in everything up to the end.
  EXPECT_DOUBLE_EQ(AccountPostingDao().getTotalEarningInRange(kTo, kFrom), 90);
  // Everything so far: 180 of sales against 150 of purchases, 60 still in stock.
  EXPECT_DOUBLE_EQ(AccountPostingDao().getTotalEarningInRange(kTo), 90);
}

// Profit made before the financial year of the as-on date goes to "Retain Earning", and profit
// since its start to "Current year earning". The entries lie on both sides of 1 April 2024: 3000 -
// 1000 = 2000 belongs to the year before and 500 to the new one. One millisecond before that date
// the whole 2000 still counts as current.
TEST_F(Statements, BalanceSheetSplitsEarningsAtTheFinancialYearOfTheAsOnDate) {
  const std::string cash = book.account("Cash", type::assets, std::nullopt);
  const std::string capital = book.account("Owner", type::equity, group::capital);
  const std::string sales = book.account("Counter Sales", type::revenue, group::sales);
  const std::string rent = book.account("Rent", type::expenses, group::indirectExpenses);
  LedgerBook::entry("capital", day(2023, 4, 1), cash, capital, 10000);
  LedgerBook::entry("sale-1", day(2023, 9, 1), cash, sales, 3000);   // year 2023-24
  LedgerBook::entry("rent-1", day(2024, 3, 31), rent, cash, 1000);   // last day of 2023-24
  LedgerBook::entry("sale-2", day(2024, 4, 1), cash, sales, 500);    // first day of 2024-25
  struct Case {
    std::int64_t asOn;
    double retained, currentYear;
  } cases[] = {
      {kTo, 2000, 500},
      {day(2024, 4, 1), 2000, 500},
      {day(2024, 4, 1) - 1, 0, 2000},  // before the settings' year start: the year before is current
      {day(2023, 8, 31), 0, 0},
  };
  for (const auto& c : cases) {
    const auto bs = balanceSheet(c.asOn);
    EXPECT_EQ(groupOf(bs, "Retain Earning")->total, c.retained) << c.asOn;
    EXPECT_EQ(groupOf(bs, "Current year earning")->total, c.currentYear) << c.asOn;
    // At the end of the year cash is 10000 + 3000 - 1000 + 500 = 12500, and on the other side
    // stand capital of 10000 and earnings of 2000 and 500. If either earnings row were left out
    // the two sides would differ.
    EXPECT_EQ(totalOf(bs, "Equity & Liabilities"), totalOf(bs, "Assets")) << c.asOn;
    EXPECT_EQ(amountOf(bs, "Rent"), std::nullopt);  // revenue and expense accounts stay out
  }
  // The settings' start is a day, its time of day aside (a server on UTC stored 1 April at 05:30),
  // and whatever day or year an older book stored there, the year runs 1 April to 31 March.
  for (const std::int64_t stored : {day(2024, 4, 1) + 330 * 60'000, day(2024, 6, 15), day(2021, 4, 1)}) {
    data::SessionValues v = data::session();
    v.financialSettings.fy_start_date = stored;
    data::replaceSession(v);
    for (const auto& c : cases) {
      const auto bs = balanceSheet(c.asOn);
      EXPECT_EQ(groupOf(bs, "Retain Earning")->total, c.retained) << stored << " " << c.asOn;
      EXPECT_EQ(groupOf(bs, "Current year earning")->total, c.currentYear) << stored << " " << c.asOn;
    }
  }
  const auto bs = balanceSheet();
  const auto& equity = typeOf(bs, "Equity");
  // Stops the test if there are fewer than two groups, as the unsigned size() - 2 below would wrap
  // round to a huge index.
  ASSERT_GE(equity.groups.size(), 2u);
  EXPECT_EQ(equity.groups[equity.groups.size() - 2].name, "Retain Earning");
  EXPECT_EQ(equity.groups.back().name, "Current year earning");

  // The year is India's, 1 April to 31 March, whatever the settings hold: without a start date
  // the balance sheet splits its earnings as before.
  data::SessionValues s = data::session();
  // Takes the start date out altogether. The report must still succeed and give the same two
  // earnings figures as the sheet read just before.
  s.financialSettings.fy_start_date.reset();
  data::replaceSession(s);
  const auto without = ReportService().getBalanceSheetWithGroups(kTo);
  ASSERT_TRUE(without.isSuccess && without.dataClass) << without.message;
  EXPECT_EQ(groupOf(*without.dataClass, "Retain Earning")->total, groupOf(bs, "Retain Earning")->total);
  EXPECT_EQ(groupOf(*without.dataClass, "Current year earning")->total, groupOf(bs, "Current year earning")->total);
}

// Builds one account for each way of hanging in the tree: straight under a type, in a group, in a
// sub-group, at a third level, in a deleted group and in a group whose parent is an empty string.
// Three more must stay out: a deleted account, one of another business, and one to which only a
// deleted document posted.
TEST_F(Statements, TreeHangsAccountsOnTypesGroupsAndSubGroups) {
  const std::string cash = book.account("Cash", type::assets, std::nullopt);
  const std::string ravi = book.account("Ravi", type::assets, group::customers);
  const std::string van = book.account("Van", type::assets, group::currentAssets);
  // The parent is an empty string here, not a missing value, and the group must still be taken as
  // top-level.
  LedgerBook::insert("chart_of_accounts_groups", {{"uuid", "g-blank"}, {"name", "Blank Parent"},
                                                  {"coa_type_uuid", type::revenue}, {"parent_group_uuid", ""}});
  // Its parent "Customers" itself lies in "Current Assets", which makes this group the third
  // level.
  LedgerBook::insert("chart_of_accounts_groups", {{"uuid", "g-deep"}, {"name", "Deep"}, {"coa_type_uuid", type::assets},
                                                  {"parent_group_uuid", group::customers}});
  LedgerBook::insert("chart_of_accounts_groups", {{"uuid", "g-old"}, {"name", "Old"}, {"coa_type_uuid", type::assets},
                                                  {"is_deleted", 1}});
  const std::string other = book.account("Other Income", type::revenue, std::string("g-blank"));
  const std::string deep = book.account("Deep Customer", type::assets, std::string("g-deep"));
  const std::string old = book.account("In Old Group", type::assets, std::string("g-old"));
  const std::string equity = book.account("Owner", type::equity, group::capital);
  const std::string gone = book.account("Gone", type::assets, std::nullopt);
  LedgerBook::insert("chart_of_accounts", {{"uuid", "dead"}, {"name", "Dead"}, {"account_type_uuid", type::assets},
                                           {"is_deleted", 1}, {"business_uuid", book.db.businessUuid}});
  // The opening of 777 would give this account an amount if the other business were not filtered
  // out.
  book.account("Elsewhere", type::assets, std::nullopt, 777, std::nullopt, book.db.secondBusinessUuid);
  const std::int64_t d = day(2024, 5, 1);
  LedgerBook::entry("a", d, ravi, equity, 100);
  LedgerBook::entry("b", d, van, equity, 200);
  LedgerBook::entry("c", d, cash, other, 40);
  LedgerBook::entry("d", d, deep, equity, 5);
  LedgerBook::entry("e", d, old, equity, 7);
  // A single debit of 1 with no credit, so if the deleted account were counted the assets would
  // total 353 instead of 352.
  LedgerBook::post("f", "dead", d, 1, 0);
  LedgerBook::document("g", d, /*deleted=*/true);
  LedgerBook::entry("g", d, gone, equity, 1000);

  const auto tb = trialBalance();
  std::vector<std::string> names;
  for (const auto& s : tb) names.push_back(s.name);
  // The five sections come in this fixed order, and "Liabilities" is there although the test opens
  // no account under it. The export test relies on the same order when it takes rows[2] for the
  // assets and rows[0] for equity.
  EXPECT_THAT(names, ::testing::ElementsAre("Equity", "Liabilities", "Assets", "Revenue", "Expenses"));

  std::map<std::string, std::string> listedIn;
  // Maps each listed account to the name of the node that holds it. Names that should be absent
  // are tested with count(), because operator[] would add them with an empty node name.
  test::forEachAccount(tb, [&](const COADetail& a, const std::string& node) { listedIn[a.coaName] = node; });
  EXPECT_EQ(listedIn["Ravi"], "Customers");
  EXPECT_EQ(listedIn["Van"], "Current Assets");
  EXPECT_EQ(listedIn["Cash"], "Assets");           // no group: directly under its type
  EXPECT_EQ(listedIn["Deep Customer"], "Customers");  // a third level is shown in its second-level ancestor
  EXPECT_EQ(listedIn["In Old Group"], "Assets");    // a deleted group is not shown, its accounts are
  EXPECT_EQ(listedIn["Other Income"], "Blank Parent");
  EXPECT_EQ(listedIn.count("Dead"), 0u);
  EXPECT_EQ(listedIn.count("Elsewhere"), 0u);
  EXPECT_EQ(listedIn.count("Gone"), 0u);  // only a deleted document posted to it

  const GroupDetail* current = groupOf(tb, "Current Assets");
  // A group's total takes in its sub-groups: Ravi's 100 and the deep customer's 5 make 105 in
  // "Customers", and Van's 200 brings the parent to 305. The type then adds the accounts directly
  // under it, Cash with 40 and the one from the deleted group with 7.
  EXPECT_EQ(current->total, 305);
  ASSERT_EQ(groupOf(tb, "Customers")->parentUuid, group::currentAssets);
  EXPECT_EQ(groupOf(tb, "Customers")->total, 105);
  const auto& assets = typeOf(tb, "Assets");
  EXPECT_EQ(assets.total, 305 + 40 + 7);
  EXPECT_EQ(assets.groups.back().name, "Opening Stock");
  EXPECT_EQ(typeOf(tb, "Equity").groups.back().name, "Retain Earning");
  // The group with an empty parent is top-level in the profit and loss account too.
  EXPECT_EQ(groupOf(profitLoss(), "Blank Parent")->total, 40);
  // Both sides come to 352: the assets against 312 of equity and 40 of revenue.
  EXPECT_EQ(totalOf(tb, "Assets") + totalOf(tb, "Expenses"),
            totalOf(tb, "Equity") + totalOf(tb, "Liabilities") + totalOf(tb, "Revenue"));
}

// Movements on the last millisecond before the period, on its first and on its last show which
// column each one falls in. The opening column holds 250 + 100 = 350 for Ravi; Van's 30 and Ravi's
// 20 are the debit and credit of the period, and the parent group closes at 350 + 30 - 20 = 360.
TEST_F(Statements, ExportBringsBalancesForwardAndFoldsSubGroupsIntoTheirParent) {
  const std::string ravi = book.account("Ravi", type::assets, group::customers, 250, day(2024, 1, 1));
  const std::string van = book.account("Van", type::assets, group::currentAssets);
  const std::string owner = book.account("Owner", type::equity, group::capital);
  LedgerBook::entry("a", kFrom - 1, ravi, owner, 100);
  LedgerBook::entry("b", kFrom, van, owner, 30);
  LedgerBook::entry("c", kTo, owner, ravi, 20);
  LedgerBook::move("pen", kFrom - 1, "INCR", 4, 40, "p");
  const std::string rent = book.account("Rent", type::expenses, group::indirectExpenses);
  LedgerBook::entry("r", kFrom - kDay, rent, owner, 100);  // an earlier loss of 100 - 40 of stock

  const auto rows = exportRows();
  std::vector<std::string> names;
  for (const auto& s : rows) names.push_back(s.name);
  EXPECT_THAT(names, ::testing::ElementsAre("Equity", "Liabilities", "Assets", "Revenue", "Expenses"));

  const ExportTypeDetail* assets = nullptr;
  for (const auto& t : rows[2].types)
    if (t.name == "Assets") assets = &t;
  ASSERT_TRUE(assets);
  const ExportGroupDetail* current = nullptr;
  for (const auto& g : assets->groups)
    if (g.name == "Current Assets") current = &g;
  ASSERT_TRUE(current);
  // Ravi (in the sub-group "Customers") counts in its parent's figures and is listed in the
  // sub-group, which the group lists.
  EXPECT_EQ(current->accounts.size(), 1u);
  const ExportGroupDetail* customers = nullptr;
  for (const auto& sub : current->subGroups)
    if (sub.name == "Customers") customers = &sub;
  ASSERT_TRUE(customers);
  ASSERT_EQ(customers->accounts.size(), 1u);
  EXPECT_EQ(customers->accounts[0].name, "Ravi");
  EXPECT_EQ(customers->openingBalance, 350);
  EXPECT_EQ(current->openingBalance, 350);
  EXPECT_EQ(current->debit, 30);
  EXPECT_EQ(current->credit, 20);
  EXPECT_EQ(current->closingBalance, 360);
  EXPECT_FALSE(current->isCredit);
  const auto& stock = assets->groups.back();
  EXPECT_EQ(stock.name, "Opening Stock");
  EXPECT_EQ(stock.openingBalance, 40);
  EXPECT_EQ(stock.closingBalance, 40);
  EXPECT_FALSE(stock.isCredit);
  // The group's 350 and the stock of 40. The other side agrees: 200 from the owner, less the loss
  // of 60, plus the difference of 250, is 390.
  EXPECT_EQ(assets->openingBalance, 390);
  EXPECT_EQ(rows[2].openingBalance, 390);

  // The earlier loss lies on the debit side of a credit-natural row; Ravi's opening, which
  // nothing balances, stands on the credit side as the difference in opening balances.
  const ExportTypeDetail* equity = &rows[0].types.front();
  ASSERT_GE(equity->groups.size(), 2u);
  const auto& earnings = equity->groups[equity->groups.size() - 2];
  EXPECT_EQ(earnings.name, "Retain Earning");
  const auto& difference = equity->groups.back();
  EXPECT_EQ(difference.name, "Difference in Opening Balances");
  EXPECT_EQ(difference.openingBalance, 250);
  EXPECT_EQ(difference.closingBalance, 250);
  EXPECT_TRUE(difference.isCredit);
  // Credit-natured rows hold credit balances as positive numbers, so a loss is negative while
  // isCredit stays true. The rent of 100 less the 40 of stock gives the 60.
  EXPECT_EQ(earnings.openingBalance, -60);
  EXPECT_TRUE(earnings.isCredit);
  EXPECT_TRUE(equity->isCredit);

  const auto* ownerRow = exported(rows, "Owner");
  EXPECT_TRUE(ownerRow->isCredit);
  // Two credits of 100 lie before the period. Within it a credit of 30 and a debit of 20 bring the
  // balance to 210.
  EXPECT_EQ(ownerRow->openingBalance, 200);
  EXPECT_EQ(ownerRow->closingBalance, 210);
  // The single-account query agrees with the export.
  const auto one = AccountPostingDao().getChartOfAccountDetail(
      db::Chart_of_account::fromMap({{"uuid", owner}, {"name", "Owner"}, {"account_type_uuid", type::equity}}), kTo, kFrom);
  EXPECT_EQ(one.openingBalance, 200);
  EXPECT_EQ(one.debit, 20);
  EXPECT_EQ(one.credit, 30);
  EXPECT_EQ(one.closingBalance, 210);
  EXPECT_TRUE(one.isCredit);
}

// Openings of every kind, alone and together, with and without documents: the difference row
// balances whatever the openings leave, on the side it belongs to, and opening stock is never
// profit.
TEST(Openings, TheStatementsBalanceWithTheDifferenceRowOnItsSide) {
  // Passes the book and its three standard accounts to a case, so that a case can add documents as
  // well as openings.
  struct Book {
    LedgerBook& book;
    std::string cash, capital, sales;
  };
  struct Case {
    const char* what;
    std::function<void(Book&)> make;
    // The amount is given without a sign; the side is "Cr" or "Dr", and empty when the amount is
    // 0.
    double difference;
    const char* side;
    double result = 0;  // of the profit and loss account of the period
    std::int64_t from = kFrom;
  };
  const std::int64_t d = day(2024, 6, 1);
  auto customer = [](Book& b, double amount, std::optional<std::int64_t> date) {
    b.book.account("Ravi", type::assets, group::customers, amount, date);
  };
  auto vendor = [d](Book& b, double amount) { b.book.account("Mehta", type::liability, group::vendors, amount, d); };
  auto bank = [](Book& b, double amount) { b.book.account("Bank", type::assets, group::currentAssets, amount, kFrom); };
  // No document is named for the movement, which is what makes it opening stock in these cases.
  auto stock = [](std::optional<std::int64_t> date, double value) { LedgerBook::move("pen", date, "INCR", 10, value); };
  auto sale = [d](Book& b, double amount) { LedgerBook::entry("sale", d + kDay, b.cash, b.sales, amount); };
  // With every kind together, 1000 + 2500 + 300 of debit openings less the vendor's 400 leave 3400
  // on the credit side. In the last case the vendor has 4000, so 200 stand on the debit side; the
  // sale and the capital entry balance in themselves and change only the result, to 750.
  const std::vector<Case> cases{
      {"a customer's opening", [&](Book& b) { customer(b, 1000, d); }, 1000, "Cr"},
      {"a customer's opening without a date", [&](Book& b) { customer(b, 1000, std::nullopt); }, 1000, "Cr"},
      // An opening without a date counts from the beginning of the books, whatever year the
      // financial settings name: a period before their start has it too.
      {"an undated opening in a year before the settings' start",
       [&](Book& b) { customer(b, 1000, std::nullopt); }, 1000, "Cr", 0, day(2023, 4, 1)},
      {"a vendor's opening", [&](Book& b) { vendor(b, 400); }, 400, "Dr"},
      {"a bank's opening", [&](Book& b) { bank(b, 2500); }, 2500, "Cr"},
      {"an overdrawn bank", [&](Book& b) { bank(b, -700); }, 700, "Dr"},
      {"a ledger's opening", [&](Book& b) { b.book.account("Loan", type::liability, std::nullopt, 900, d); }, 900, "Dr"},
      {"opening stock", [&](Book&) { stock(d, 300); }, 300, "Cr"},
      {"opening stock without a date", [&](Book&) { stock(std::nullopt, 300); }, 300, "Cr"},
      {"opening stock before the period", [&](Book&) { stock(kFrom - kDay, 300); }, 300, "Cr"},
      {"an opening after the period", [&](Book& b) { customer(b, 1000, kTo + 1); }, 0, ""},
      {"openings that balance",
       [&](Book& b) {
         bank(b, 500);
         b.book.account("Owner", type::equity, group::capital, 500, kFrom);
       },
       0, ""},
      {"every kind together",
       [&](Book& b) {
         customer(b, 1000, d);
         vendor(b, 400);
         bank(b, 2500);
         stock(d, 300);
       },
       3400, "Cr"},
      {"every kind with documents",
       [&](Book& b) {
         customer(b, 1000, std::nullopt);
         vendor(b, 4000);
         bank(b, 2500);
         stock(d, 300);
         sale(b, 750);
         LedgerBook::entry("capital", d, b.cash, b.capital, 5000);
       },
       200, "Dr", 750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new book for each case, since the expected figures hold nothing but that case's openings
    // and documents.
    LedgerBook book;
    Book b{book, book.account("Cash", type::assets, std::nullopt), book.account("Owner Capital", type::equity, group::capital),
           book.account("Counter Sales", type::revenue, group::sales)};
    c.make(b);
    ReportService reports;
    // Either way the period is one whole financial year: 2024-25, or 2023-24 for the case that
    // starts a year earlier. That is why the balance sheet's current year earning can be compared
    // with the result of the period below.
    const std::int64_t to = c.from == kFrom ? kTo : kFrom - 1;

    const auto tb = *reports.getTrialBalance(c.from, to).dataClass;
    EXPECT_NEAR(totalOf(tb, "Assets") + totalOf(tb, "Expenses"),
                totalOf(tb, "Equity") + totalOf(tb, "Liabilities") + totalOf(tb, "Revenue"), 1e-9);
    const auto tbDifference = openingDifferenceOf(tb);
    EXPECT_EQ(tbDifference.amount, c.difference);
    EXPECT_EQ(tbDifference.side, c.side);

    const auto bs = *reports.getBalanceSheetWithGroups(to).dataClass;
    EXPECT_NEAR(totalOf(bs, "Equity & Liabilities"), totalOf(bs, "Assets"), 1e-9);
    const auto bsDifference = openingDifferenceOf(bs);
    EXPECT_EQ(bsDifference.amount, c.difference);
    EXPECT_EQ(bsDifference.side, c.side);

    const auto pl = *reports.getProfitLossReport(c.from, to).dataClass;
    EXPECT_NEAR(totalOf(pl, "Revenue") - totalOf(pl, "Expenses"), c.result, 1e-9);
    EXPECT_NEAR(groupOf(bs, "Current year earning")->total, c.result, 1e-9);

    // The export carries the same row, its side being the nature of its type.
    const auto exported = *reports.getTrialBalanceExport(c.from, to).dataClass;
    const ExportGroupDetail* row = nullptr;
    for (const auto& s : exported)
      for (const auto& t : s.types)
        for (const auto& g : t.groups)
          if (g.name == kOpeningDifferenceRow) row = &g;
    if (c.difference == 0) {
      // The row must be missing altogether when the openings balance, not present with a zero.
      EXPECT_FALSE(row);
    } else {
      ASSERT_TRUE(row);
      EXPECT_EQ(row->closingBalance, c.difference);
      EXPECT_EQ(row->isCredit, std::string(c.side) == "Cr");
    }
    // Both columns of the export balance: the openings dated within the period are its movement.
    double openingDebit = 0, closingDebit = 0, debit = 0, credit = 0;
    for (const auto& s : exported) {
      debit += s.debit;
      credit += s.credit;
      for (const auto& t : s.types) {
        // Balances are positive on the natural side of their type, so those of credit types are
        // negated before adding. Assets of 390 and equity of 390 then give 0.
        openingDebit += t.isCredit ? -t.openingBalance : t.openingBalance;
        closingDebit += t.isCredit ? -t.closingBalance : t.closingBalance;
      }
    }
    EXPECT_NEAR(openingDebit, 0, 1e-9);
    EXPECT_NEAR(closingDebit, 0, 1e-9);
    EXPECT_NEAR(debit, credit, 1e-9);
  }
}

// Opening stock is charged to the period and what is left is taken off again, so only the pens
// sold cost anything. Ten pens cost 100 and four are sold for 80; the 60 still in stock makes the
// cost 40 and the profit 40. Without a sale 100 - 100 leaves no profit.
TEST(Openings, OpeningStockIsNeverProfit) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> opened;
    std::int64_t from;
    double result, openingStock;
  } cases[] = {
      {"opened within the period", day(2024, 5, 1), kFrom, 40, 100},
      {"opened before the period", day(2024, 1, 1), kFrom, 40, 100},
      {"undated", std::nullopt, kFrom, 40, 100},
      {"the period of the opening, without the sale", day(2024, 5, 1), kFrom, 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LedgerBook book;
    const std::string cash = book.account("Cash", type::assets, std::nullopt);
    const std::string sales = book.account("Counter Sales", type::revenue, group::sales);
    LedgerBook::move("pen", c.opened, "INCR", 10, 100);  // cost 10 a pen
    // The expected result also decides whether the case has a sale: a case with a result of 0 is
    // one without it.
    const bool sells = c.result != 0;
    if (sells) {
      LedgerBook::move("pen", day(2024, 7, 1), "DECR", 4, 80, "sale");
      LedgerBook::entry("sale", day(2024, 7, 1), cash, sales, 80);
    }
    const auto pl = *ReportService().getProfitLossReport(c.from, kTo).dataClass;
    // The row shows 100 in each case, also where the stock was opened on 1 May, after the period
    // had begun.
    EXPECT_EQ(groupOf(pl, "Opening Stock")->total, c.openingStock);
    EXPECT_EQ(groupOf(pl, "Less Closing Stock")->total, sells ? -60 : -100);
    EXPECT_NEAR(totalOf(pl, "Revenue") - totalOf(pl, "Expenses"), c.result, 1e-9);
    EXPECT_NEAR(AccountPostingDao().getTotalEarningInRange(kTo, c.from), c.result, 1e-9);
    EXPECT_NEAR(AccountPostingDao().getTotalEarningInRange(kTo), c.result, 1e-9);
  }
}

// A revenue or expense ledger's opening counts in the period that holds its date: dated within the
// export's period it is part of the movement (on its side), never the opening column; the
// difference row moves by its counterpart, so the period's debits equal its credits and the
// balance-sheet sections' openings still net to zero.
TEST(ExportOpenings, AnIncomeLedgersOpeningWithinThePeriodIsMovement) {
  const std::int64_t within = day(2024, 6, 1), before = day(2024, 1, 1), after = day(2025, 6, 1);
  // One ledger's opening for each case, with the columns expected for that ledger and the opening
  // and closing of the difference row. A negative opening moves to the other side as a positive
  // amount: an expense of -200 is a credit of 200.
  struct Case {
    const char* what;
    const std::string& type;
    double opening;
    std::int64_t opened;
    double openingColumn, debit, credit;
    const char* side;             // the difference row's side, "" for none
    double differenceOpening, differenceClosing;
    bool withCapital;             // a capital opening of 500 dated before the period balances it
  } cases[] = {
      {"expense within", type::expenses, 500, within, 0, 500, 0, "Cr", 0, 500, false},
      {"revenue within", type::revenue, 500, within, 0, 0, 500, "Dr", 0, 500, false},
      {"negative expense within", type::expenses, -200, within, 0, 0, 200, "Dr", 0, 200, false},
      // What it earned before the period is in "Retain Earning": it opens at zero.
      {"expense before", type::expenses, 500, before, 0, 0, 0, "Cr", 500, 500, false},
      {"expense after", type::expenses, 500, after, 0, 0, 0, "", 0, 0, false},
      // The openings balance as a whole, but the capital's lies before the period: the row opens
      // at the capital's counterpart and the period's expense opening closes it.
      {"expense within against capital before", type::expenses, 500, within, 0, 500, 0, "Dr", 500, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LedgerBook book;
    book.account("Old Rent", c.type, std::nullopt, c.opening, c.opened);
    if (c.withCapital) book.account("Owner", type::equity, group::capital, 500, before);
    const auto rows = *ReportService().getTrialBalanceExport(kFrom, kTo).dataClass;
    const ExportCOADetail* rent = nullptr;
    const ExportGroupDetail* difference = nullptr;
    double debit = 0, credit = 0, openingDebit = 0;
    for (const auto& s : rows) {
      // The sections' sums take in the movement of the difference row. For an expense of 500
      // opened within the period the ledger gives the debit, and the row, which goes from 0 to 500
      // on the credit side, gives the credit.
      debit += s.debit;
      credit += s.credit;
      for (const auto& t : s.types) {
        openingDebit += t.isCredit ? -t.openingBalance : t.openingBalance;
        for (const auto& a : t.accounts)
          if (a.name == "Old Rent") rent = &a;
        for (const auto& g : t.groups)
          if (g.name == kOpeningDifferenceRow) difference = &g;
      }
    }
    ASSERT_TRUE(rent);
    EXPECT_EQ(rent->openingBalance, c.openingColumn);
    EXPECT_EQ(rent->debit, c.debit);
    EXPECT_EQ(rent->credit, c.credit);
    EXPECT_EQ(debit, credit);
    // For the expense dated before the period, the loss of 500 in the earlier earnings and the
    // difference row's 500 on the credit side cancel out.
    EXPECT_EQ(openingDebit, 0);
    if (std::string(c.side).empty()) {
      EXPECT_FALSE(difference);
    } else {
      ASSERT_TRUE(difference);
      EXPECT_EQ(difference->isCredit, std::string(c.side) == "Cr");
      EXPECT_EQ(difference->openingBalance, c.differenceOpening);
      EXPECT_EQ(difference->closingBalance, c.differenceClosing);
    }
    // The single-ledger read agrees.
    const auto one = AccountPostingDao().getChartOfAccountDetail(
        db::Chart_of_account::fromMap({{"uuid", "acc-1"},
                                       {"name", "Old Rent"},
                                       {"account_type_uuid", c.type},
                                       {"opening_balance", c.opening},
                                       {"opening_balance_date", c.opened}}),
        kTo, kFrom);
    EXPECT_EQ(one.openingBalance, c.openingColumn);
    EXPECT_EQ(one.debit, c.debit);
    EXPECT_EQ(one.credit, c.credit);
    // The trial balance shows the same ledger with the period's amount.
    const auto tb = *ReportService().getTrialBalance(kFrom, kTo).dataClass;
    const double inPeriod = c.opened >= kFrom && c.opened <= kTo ? c.opening : 0;
    // An account without an amount in the period may be missing from the tree, and that counts as
    // 0 here.
    EXPECT_EQ(amountOf(tb, "Old Rent").value_or(0), inPeriod);
  }
}

TEST_F(Statements, NothingWithoutASelectedBusiness) {
  // The book is still there, and only the session is reset. Both calls must then throw instead of
  // returning an empty report or a value of 0, so the report is called directly and not through
  // the fixture's wrapper.
  data::resetSession();
  EXPECT_THROW(ReportService().getTrialBalance(kFrom, kTo), data::DataException);
  EXPECT_THROW(StockMovementDao().getCurrentStockValue(kTo), data::DataException);
}

}  // namespace
}  // namespace kv::ledger
