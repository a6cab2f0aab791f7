// The three statement workbooks as sheets: which rows each mode writes, with which amounts,
// labels and styles, where the total rows fall, and what a written file holds when read back.
#include <gtest/gtest.h>

#include <optional>

#include <QTemporaryDir>

#include "app/reports/workbook_reader.h"
#include "db/value.h"
#include "reports/reports_controller.h"
#include "reports/statement_workbooks.h"

namespace kv::app::reports {
namespace {

using ledger::AccountTypeDetail;
using ledger::BalanceSheetModel;
using ledger::COADetail;
using ledger::ExportCOADetail;
using ledger::ExportGroupDetail;
using ledger::ExportTypeDetail;
using ledger::GroupDetail;
using ledger::TrialBalanceExport;

// The total is taken as given and never worked out from the accounts or sub-groups, so a tree can
// hold a group of zero total that still has ledgers in it. Accounts come before sub-groups in the
// arguments; a group with sub-groups only needs an empty list first.
GroupDetail group(std::string name, double total, std::vector<COADetail> accounts = {},
                  std::vector<GroupDetail> subGroups = {}) {
  GroupDetail g;
  g.name = std::move(name);
  g.total = total;
  g.accounts = std::move(accounts);
  g.subGroups = std::move(subGroups);
  return g;
}

// The groups passed here are the type's own, one level above the sub-groups that a group holds. As
// with a group, the total is stated and not summed.
AccountTypeDetail type(std::string name, double total, std::vector<COADetail> accounts = {},
                       std::vector<GroupDetail> groups = {}) {
  // The braces fill the fields by position, so the order of AccountTypeDetail's fields matters
  // here. The second one stays empty, as the expected rows do not depend on it.
  return AccountTypeDetail{std::move(name), {}, total, std::move(accounts), std::move(groups)};
}

// The heading that the sheets of these tests share: the three texts come out in A1 to A3, and the
// dates in row 5, which each statement words in its own way.
StatementPage page() {
  return {{"Asha Traders", "12 MG Road Pune Maharashtra 411001", "27ABCDE1234F1Z0"}, "01-Apr-2024", "31-Mar-2025", 2};
}

// The rows of one side or column group: name, amount and the name's style.
struct Row {
  std::string name, amount, style;
  // Lets a whole list of rows be compared with one EXPECT_EQ.
  bool operator==(const Row&) const = default;
};
// GoogleTest prints a mismatching row through this operator, so a failure shows the row's texts.
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name << " | " << r.amount << " | " << r.style; }

// Reads the rows first to last, both included. Rows count from 1 as in the file and columns from
// 0, so row 8 with column 0 is A8. The result does not say which row each entry came from, so a
// skipped row leaves no trace in it; tests that care about positions check cells by their address
// as well.
std::vector<Row> rows(const Sheet& sheet, int nameCol, int amountCol, int first, int last) {
  std::vector<Row> out;
  for (int r = first; r <= last; ++r) {
    const Cell* c = sheet.find(r, nameCol);
    // A cell may exist only for its border or style and is then not a row. A cell written with an
    // empty text does count: the blank line between the two parts of the profit and loss account
    // comes back as a row of empty strings.
    if (!c || !c->written) continue;
    out.push_back({c->text, sheet.text(r, amountCol), c->style.name});
  }
  return out;
}

// ---- Balance sheet ----

// Every amount rule of a side in one tree: a type of zero total, a type with groups, a type
// with accounts only, a group with sub-groups, groups and sub-groups of zero total (left out
// with their accounts), zero accounts (never written).
std::vector<BalanceSheetModel> balanceSheetTree() {
  // The left side adds up as -100 for Drawings, 1600 for Capital Account and 0 for Dormant, which
  // makes 1500. Dormant's ledgers of 50 and -50 cancel out, so leaving them out with their group
  // does not disturb the sum.
  BalanceSheetModel left{"Equity & Liabilities", 1500, {}};
  left.accountTypes = {
      type("Liability", 0),
      type("Equity", 1500, {COADetail{"Drawings", -100}, COADetail{"Unused", 0}},
           {group("Capital Account", 1600, {COADetail{"Capital", 1600}}),
            group("Dormant", 0, {COADetail{"Old Loan", 50}, COADetail{"Old Loan Return", -50}})}),
  };
  // The right side adds up as 200 of Petty Cash and 1200 of Cash and Bank, which make the 1400 of
  // Current Assets, and 100 of Closing Stock. Closing Stock has no ledgers, so its own row has to
  // carry the amount in both modes.
  BalanceSheetModel right{"Assets", 1500, {}};
  right.accountTypes = {
      type("Assets", 1500, {},
           {group("Current Assets", 1400, {COADetail{"Petty Cash", 200}},
                  {group("Cash and Bank", 1200, {COADetail{"Cash in Hand", 1200}}), group("Customers", 0)}),
            group("Closing Stock", 100)}),
  };
  return {left, right};
}

TEST(BalanceSheetWorkbook, EachModeWritesItsRowsWithTheirAmountsAndStyles) {
  struct Case {
    bool withLedgers;
    std::vector<Row> left, right;
  };
  // A type or group has a blank amount when rows below it carry the figure, so that no amount is
  // counted twice in the column. Capital Account shows 1600.00 while its ledger is hidden; with
  // the ledgers its cell is blank and the Capital row shows the 1600.00.
  const std::vector<Case> cases{
      // Without the ledgers, a ledger in none of the groups shown beside it still has a row of its
      // own, so that the rows under each type and group add up to it.
      {false,
       {{"Liability", "0.00", "AccountTypeStyle"},
        {"Equity", "", "AccountTypeStyle"},
        {"Drawings", "-100.00", "AccountTypeCOAStyle"},
        {"Capital Account", "1600.00", "groupStyle"}},
       {{"Assets", "", "assetsAccountTypeStyle"},
        {"Current Assets", "", "assetsGroupStyle"},
        {"Petty Cash", "200.00", "assetsGroupChartOfAccount"},
        {"Cash and Bank", "1200.00", "assetsSubGroupStyle"},
        {"Closing Stock", "100.00", "assetsGroupStyle"}}},
      {true,
       {{"Liability", "0.00", "AccountTypeStyle"},
        {"Equity", "", "AccountTypeStyle"},
        {"Drawings", "-100.00", "AccountTypeCOAStyle"},
        {"Capital Account", "", "groupStyle"},
        {"Capital", "1600.00", "groupChartOfAccount"}},
       {{"Assets", "", "assetsAccountTypeStyle"},
        {"Current Assets", "", "assetsGroupStyle"},
        {"Petty Cash", "200.00", "assetsGroupChartOfAccount"},
        {"Cash and Bank", "", "assetsSubGroupStyle"},
        {"Cash in Hand", "1200.00", "assetsSubGroupChartOfAccount"},
        {"Closing Stock", "100.00", "assetsGroupStyle"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withLedgers ? "Group with Ledger" : "Group Wise");
    const Sheet sheet = balanceSheetSheet(balanceSheetTree(), c.withLedgers, page());
    // Rows start at 8, and two empty rows follow the longer side before the total. Without ledgers
    // the sides have 4 and 5 rows, so the total is on row 8 + 5 + 2 = 15; with them 5 and 6 rows
    // put it on row 16.
    const int t = 8 + static_cast<int>(std::max(c.left.size(), c.right.size())) + 2;
    // The range runs up to the row just above the total, so it takes in the two empty rows too:
    // anything written there would show up as an extra row.
    EXPECT_EQ(rows(sheet, 0, 1, 8, t - 1), c.left);
    EXPECT_EQ(rows(sheet, 2, 3, 8, t - 1), c.right);
    // The amounts written on each side add up to its total.
    for (const auto* side : {&c.left, &c.right}) {
      double sum = 0;
      // Blank amounts count as zero, and the test must come first because std::stod throws on an
      // empty string. Without ledgers the left side gives 0 - 100 + 1600 = 1500 and the right side
      // 200 + 1200 + 100 = 1500.
      for (const Row& r : *side) sum += r.amount.empty() ? 0 : std::stod(r.amount);
      EXPECT_NEAR(sum, 1500, 1e-9);
    }
    EXPECT_EQ(sheet.text(t, 0), "Total");
    EXPECT_EQ(sheet.text(t, 1), "1500.00");
    EXPECT_EQ(sheet.text(t, 2), "Total");
    EXPECT_EQ(sheet.text(t, 3), "1500.00");
    EXPECT_TRUE(sheet.find(t, 3)->style.bold);
    EXPECT_EQ(sheet.find(t, 3)->style.align, Align::right);
  }
}

TEST(BalanceSheetWorkbook, HeadingAndTheTotalRowTwoRowsBelowTheLongerSide) {
  // Twelve rows on the left (8 to 19) and five on the assets side (8 to 12).
  BalanceSheetModel left{"Equity & Liabilities", 900, {}};
  // Each type has a row of its own and three group rows, so three types fill 3 * 4 = 12 rows. That
  // makes the left side the longer one, which the tree of the test above does not do.
  for (int t = 0; t < 3; ++t)
    left.accountTypes.push_back(type("Type " + std::to_string(t), 300,
                                     {}, {group("A", 100), group("B", 100), group("C", 100)}));
  BalanceSheetModel right{"Assets", 900, {type("Assets", 900, {}, {group("W", 200), group("X", 200), group("Y", 250),
                                                                    group("Z", 250)})}};
  const Sheet sheet = balanceSheetSheet({left, right}, false, page());

  EXPECT_EQ(sheet.text("A1"), "Asha Traders");
  EXPECT_EQ(sheet.text("A2"), "12 MG Road Pune Maharashtra 411001");
  EXPECT_EQ(sheet.text("A3"), "27ABCDE1234F1Z0");
  EXPECT_EQ(sheet.text("A4"), "Balance Sheet");
  EXPECT_TRUE(sheet.find("A4")->style.bold);
  EXPECT_EQ(sheet.find("A1")->style.name, "titleStyle");
  // The balance sheet's heading shows the page's first date alone, where the other two statements
  // show both dates.
  EXPECT_EQ(sheet.text("A5"), "01-Apr-2024");
  // One merge for each of the five heading rows, over columns A to D.
  EXPECT_EQ(sheet.merges().size(), 5u);
  for (const char* head : {"A7", "B7", "C7", "D7"}) EXPECT_TRUE(sheet.find(head)->style.bold) << head;
  EXPECT_EQ(sheet.text("A7"), "Equity & Liabilities");
  EXPECT_EQ(sheet.text("B7"), "Amount");
  EXPECT_EQ(sheet.text("C7"), "Assets");

  // The last row of each side, then the two empty rows 20 and 21, then the total on row 8 + 12 + 2
  // = 22. The total's row follows from the left side's length although the assets side ended on
  // row 12.
  EXPECT_EQ(sheet.text("A19"), "C");
  EXPECT_EQ(sheet.text("C12"), "Z");
  for (const char* empty : {"A20", "B20", "C20", "D20", "A21", "D21"}) EXPECT_EQ(sheet.text(empty), "") << empty;
  EXPECT_EQ(sheet.text("A22"), "Total");
  EXPECT_EQ(sheet.text("D22"), "900.00");

  // Borders: the head row boxed, columns A to C ruled on the left, D on both sides, the total
  // row boxed.
  auto edges = [&](const char* a1) {
    // The order is top, bottom, left, right, and the expected lists below follow it.
    const CellStyle& s = sheet.find(a1)->style;
    return std::vector<Line>{s.top, s.bottom, s.left, s.right};
  };
  using L = Line;
  // Columns A to C need only a left line, since the next column's left line closes them; D is the
  // last and needs both. D15 lies below the assets side's last row, 12, which shows that the
  // ruling goes on down beside the longer side.
  EXPECT_EQ(edges("B7"), (std::vector<L>{L::thin, L::thin, L::thin, L::thin}));
  EXPECT_EQ(edges("A9"), (std::vector<L>{L::none, L::none, L::thin, L::none}));
  EXPECT_EQ(edges("D15"), (std::vector<L>{L::none, L::none, L::thin, L::thin}));
  EXPECT_EQ(edges("C22"), (std::vector<L>{L::thin, L::thin, L::thin, L::thin}));
  EXPECT_EQ(edges("D22"), (std::vector<L>{L::thin, L::thin, L::thin, L::thin}));
  EXPECT_EQ(sheet.widths().size(), 4u);
}

// An empty statement gives a sheet without a single cell, not even the heading.
TEST(BalanceSheetWorkbook, NothingBeforeTheStatementHasLoaded) {
  EXPECT_TRUE(balanceSheetSheet({}, true, page()).cells().empty());
  EXPECT_TRUE(profitLossSheet({}, true, page()).cells().empty());
  EXPECT_TRUE(trialBalanceSheet({}, true, page()).cells().empty());
}

// ---- Profit and loss ----

std::vector<BalanceSheetModel> fiveTypeAccount(double indirectExpense = 150) {
  // The section's 1250 is 1000 + 200 + 50. Sales Returns and Services have a zero total but hold a
  // ledger of 30 and a sub-group of 40, to show what becomes of the contents of a zero group.
  BalanceSheetModel revenue{"Revenue", 1250, {}};
  revenue.accountTypes = {type("Revenue Account", 1000, {COADetail{"Sales", 1000}, COADetail{"Nil", 0}},
                               {group("Sales Returns", 0, {COADetail{"Returns", 30}}),
                                group("Services", 0, {}, {group("Repairs", 40, {COADetail{"Repairs", 40}})})}),
                          type("Direct Income", 200), type("Indirect Income", 50)};
  // The indirect expense is the one figure a test can change, and it moves the section's total
  // along with it. With 150 the net result is 1250 - 850 = 400.
  BalanceSheetModel expenses{"Expenses", 700 + indirectExpense, {}};
  expenses.accountTypes = {type("Direct Expense", 700, {}, {group("Purchase Accounts", 700, {COADetail{"Purchases", 700}})}),
                           type("Indirect Expense", indirectExpense)};
  return {revenue, expenses};
}

TEST(ProfitLossWorkbook, TradingAccountThenIncomeStatementInEachMode) {
  const Sheet wise = profitLossSheet(fiveTypeAccount(), false, page());
  // Direct income is part of the trading revenue: 1000 + 200 = 1200. Gross profit is 1200 - 700 =
  // 500, and net profit is 500 + 50 - 150 = 400.
  EXPECT_EQ(rows(wise, 0, 2, 8, 16), (std::vector<Row>{{"Trading Account:", "", ""},
                                                       {"Revenue", "1200.00", ""},
                                                       {"Direct Expense", "700.00", ""},
                                                       {"Gross Profit", "500.00", ""},
                                                       {"", "", ""},
                                                       {"Income Statement :", "", ""},
                                                       {"Indirect Income", "50.00", ""},
                                                       {"Indirect Expense", "150.00", ""},
                                                       {"Net Profit", "400.00", ""}}));
  EXPECT_EQ(wise.text("A4"), "Profit & Loss A/c");
  EXPECT_EQ(wise.text("A5"), "From 01-Apr-2024 to 31-Mar-2025");
  EXPECT_EQ(wise.text("A7"), "Particular");
  EXPECT_EQ(wise.text("B7"), "Amount(in Rs)");
  EXPECT_EQ(wise.find("C7")->style.top, Line::thick);
  EXPECT_EQ(wise.find("A16")->style.indent, 2);
  EXPECT_EQ(wise.find("C16")->style.bottom, Line::double_);
  EXPECT_EQ(wise.find("C11")->style.top, Line::thin);
  EXPECT_EQ(wise.find("C9")->style.bottom, Line::none);
  EXPECT_TRUE(wise.find("A8")->style.italic);

  // With ledgers: the lettered labels, the details in column B after their line, the
  // "Direct Income" row after the revenue's details; zero accounts and groups are left out.
  const Sheet ledger = profitLossSheet(fiveTypeAccount(), true, page());
  // Every row is read here whether or not something was written in it, unlike with rows(). The
  // range ends at row 24, one below the net profit, to show that nothing follows it.
  std::vector<std::vector<std::string>> written;
  for (int r = 8; r <= 24; ++r) written.push_back({ledger.text(r, 0), ledger.text(r, 1), ledger.text(r, 2)});
  // The rows of Sales Returns and Services are missing, yet the ledger of 30 and the sub-group of
  // 40 inside them are written; the balance sheet drops a zero group together with its accounts.
  // Repairs appears twice, once as the sub-group and once as its ledger. The 200.00 of Direct
  // Income is a detail already counted in the 1200.00 of line A.
  EXPECT_EQ(written, (std::vector<std::vector<std::string>>{{"Trading Account:", "", ""},
                                                            {"Revenue (A)", "", "1200.00"},
                                                            {"Sales", "1000.00", ""},
                                                            {"Returns", "30.00", ""},
                                                            {"Repairs", "40.00", ""},
                                                            {"Repairs", "40.00", ""},
                                                            {"Direct Income", "200.00", ""},
                                                            {"Direct Expense (B)", "", "700.00"},
                                                            {"Purchase Accounts", "700.00", ""},
                                                            {"Purchases", "700.00", ""},
                                                            {"Gross Profit (C=A-B)", "", "500.00"},
                                                            {"", "", ""},
                                                            {"Income Statement :", "", ""},
                                                            {"Indirect Income (D)", "", "50.00"},
                                                            {"Indirect Expense (E)", "", "150.00"},
                                                            {"Net Profit (C+D-E)", "", "400.00"},
                                                            {"", "", ""}}));
  // Row 14 is the Direct Income line, row 10 the ledger Sales and row 12 the sub-group Repairs,
  // which is styled as a group.
  EXPECT_EQ(ledger.find("A14")->style.name, "titleStyle");
  EXPECT_EQ(ledger.find("A10")->style.name, "chartOfAccountStyle");
  EXPECT_EQ(ledger.find("A12")->style.name, "groupStyle");
  EXPECT_EQ(ledger.find("B23")->style.top, Line::thick);
  EXPECT_EQ(ledger.find("C18")->style.bottom, Line::double_);
  EXPECT_EQ(ledger.find("C9")->style.align, Align::right);
}

TEST(ProfitLossWorkbook, ALossIsANegativeNetProfit) {
  // 1250 of revenue less 700 + 1000 of expenses is -450. The label stays "Net Profit" and only the
  // sign tells of the loss.
  const Sheet sheet = profitLossSheet(fiveTypeAccount(1000), false, page());
  EXPECT_EQ(sheet.text("A16"), "Net Profit");
  EXPECT_EQ(sheet.text("C16"), "-450.00");
}

TEST(ProfitLossWorkbook, OneTypePerSectionIsSplitIntoTheLinesByItsGroups) {
  // As the statements of a new business database come: "Revenue" and "Expenses" types whose
  // groups hold the trading and the indirect accounts, and the stock rows.
  BalanceSheetModel revenue{"Revenue", 1080, {}};
  // Misc Income is in no group, so it falls to the trading revenue: 1080 - 50 of Indirect Incomes
  // = 1030.
  revenue.accountTypes = {type("Revenue", 1080, {COADetail{"Misc Income", 30}},
                               {group("Sales Accounts", 1000, {COADetail{"Sales", 1000}}),
                                group("Indirect Incomes", 50, {COADetail{"Discount Received", 50}})})};
  BalanceSheetModel expenses{"Expenses", 720, {}};
  // The closing stock is a negative group, so that the section adds up: 600 + 100 + 120 + 200 -
  // 300 = 720. Only Indirect Expenses goes to the income statement, which leaves 720 - 120 = 600
  // as the direct expense.
  expenses.accountTypes = {type("Expenses", 720, {},
                                {group("Purchase Accounts", 600), group("Direct Expenses", 100),
                                 group("Indirect Expenses", 120), group("Opening Stock", 200),
                                 group("Less Closing Stock", -300)})};
  const Sheet sheet = profitLossSheet({revenue, expenses}, false, page());
  // Gross profit is 1030 - 600 = 430 and net profit 430 + 50 - 120 = 360, the same as 1080 - 720
  // from the sections, so the split loses nothing. Reading starts at row 9, past the "Trading
  // Account:" line.
  EXPECT_EQ(rows(sheet, 0, 2, 9, 16), (std::vector<Row>{{"Revenue", "1030.00", ""},
                                                        {"Direct Expense", "600.00", ""},
                                                        {"Gross Profit", "430.00", ""},
                                                        {"", "", ""},
                                                        {"Income Statement :", "", ""},
                                                        {"Indirect Income", "50.00", ""},
                                                        {"Indirect Expense", "120.00", ""},
                                                        {"Net Profit", "360.00", ""}}));
}

// ---- Trial balance ----

ExportCOADetail account(std::string name, double opening, double debit, double credit, double closing, bool credit_) {
  // Balances are signed towards the side that the last argument names. A negative one stands on
  // the other side: -250 with a debit side is written as "250.00Cr".
  ExportCOADetail a;
  a.name = std::move(name);
  a.openingBalance = opening;
  a.debit = debit;
  a.credit = credit;
  a.closingBalance = closing;
  a.isCredit = credit_;
  return a;
}

ExportTypeDetail exportType(std::string name, const ExportCOADetail& figures, std::vector<ExportCOADetail> accounts,
                            std::vector<ExportGroupDetail> groups = {}) {
  // The figures travel in an ExportCOADetail only to save five arguments. Its name is ignored,
  // which is why the callers pass an empty one.
  ExportTypeDetail t;
  t.name = std::move(name);
  t.openingBalance = figures.openingBalance;
  t.debit = figures.debit;
  t.credit = figures.credit;
  t.closingBalance = figures.closingBalance;
  t.isCredit = figures.isCredit;
  t.accounts = std::move(accounts);
  t.groups = std::move(groups);
  return t;
}

// The openings' difference as the ledger's export carries it: a special row of the asset type
// (a debit) or of the equity type (a credit), here both hung on the asset type.
struct Difference {
  double amount;
  bool credit;
};

std::vector<TrialBalanceExport> trialBalance(std::optional<Difference> difference = Difference{500, false}) {
  ExportGroupDetail bank;
  bank.name = "Cash and Bank";
  bank.openingBalance = 1000;
  bank.debit = 500;
  bank.credit = 200;
  bank.closingBalance = 1300;
  bank.isCredit = false;
  // Idle Bank opens at 300 and is credited 300, so it closes at zero. The group's own figures are
  // those of Cash in Hand alone; they are stated here and not summed from the ledgers.
  bank.accounts = {account("Cash in Hand", 1000, 500, 200, 1300, false), account("Idle Bank", 300, 0, 300, 0, false)};
  // This group closes at zero as well, 250 + 10 - 260, but it opened and moved, which is what
  // keeps its row in the sheet.
  ExportGroupDetail quiet;
  quiet.name = "Settled";
  quiet.openingBalance = 250;
  quiet.debit = 10;
  quiet.credit = 260;
  quiet.closingBalance = 0;
  quiet.isCredit = false;
  quiet.accounts = {account("Advance", -250, 0, 0, -250, false)};
  TrialBalanceExport equity{"Equity", 0, 0, 5000, {}};
  // The two numbers after a section's name are its debit and credit movement. They match those of
  // the section's type, and the grand total of 600 and 500 comes from them.
  TrialBalanceExport liabilities{"Liabilities", 100, 300, 2000,
                                 {exportType("Liability", account("", 800, 100, 300, 1000, true),
                                             {account("Vendor", 800, 100, 300, 1000, true)})}};
  std::vector<ExportGroupDetail> assetGroups{bank, quiet};
  if (difference) {
    ExportGroupDetail row;
    row.name = "Difference in Opening Balances";
    // Opening and closing are the same amount because the difference does not move in the period;
    // its debit and credit stay at zero.
    row.openingBalance = row.closingBalance = difference->amount;
    row.isCredit = difference->credit;
    // The row goes in last, after the ordinary groups. The straddling case further down relies on
    // this when it takes the last group as the difference row.
    assetGroups.push_back(row);
  }
  TrialBalanceExport assets{"Assets", 500, 200, 6500,
                            {exportType("Assets", account("", 1000, 500, 200, 1300, false), {}, assetGroups)}};
  // A type whose figures are all zero gets no row, and neither does a section without types, as
  // Equity and Expenses are here.
  TrialBalanceExport revenue{"Revenue", 0, 0, 0, {exportType("Revenue", account("", 0, 0, 0, 0, true), {})}};
  return {equity, liabilities, assets, revenue, {"Expenses", 0, 0, 0, {}}};
}

TEST(TrialBalanceWorkbook, RowsWithTheirSidesTheDifferenceRowAndTheGrandTotal) {
  struct Case {
    bool withLedgers;
    std::vector<std::vector<std::string>> rows;
  };
  const std::vector<Case> cases{
      // A row that closes at zero is written when it opened at an amount or moved ("Settled",
      // "Idle Bank"), so that the opening column adds up as the closing one does.
      {false,
       {{"Liability", "800.00Cr", "100.00", "300.00", "1000.00Cr"},
        {"Vendor", "800.00Cr", "100.00", "300.00", "1000.00Cr"},
        {"Assets", "1000.00Dr", "500.00", "200.00", "1300.00Dr"},
        {"Cash and Bank", "1000.00Dr", "500.00", "200.00", "1300.00Dr"},
        {"Settled", "250.00Dr", "10.00", "260.00", "0.00"},
        {"Difference in Opening Balances", "500.00Dr", "0.00", "0.00", "500.00Dr"},
        {"Grand Total", "", "600.00 ", "500.00 ", ""}}},
      {true,
       {{"Liability", "800.00Cr", "100.00", "300.00", "1000.00Cr"},
        {"Vendor", "800.00Cr", "100.00", "300.00", "1000.00Cr"},
        {"Assets", "1000.00Dr", "500.00", "200.00", "1300.00Dr"},
        {"Cash and Bank", "1000.00Dr", "500.00", "200.00", "1300.00Dr"},
        {"Cash in Hand", "1000.00Dr", "500.00", "200.00", "1300.00Dr"},
        {"Idle Bank", "300.00Dr", "0.00", "300.00", "0.00"},
        {"Settled", "250.00Dr", "10.00", "260.00", "0.00"},
        {"Advance", "250.00Cr", "0.00", "0.00", "250.00Cr"},
        {"Difference in Opening Balances", "500.00Dr", "0.00", "0.00", "500.00Dr"},
        {"Grand Total", "", "600.00 ", "500.00 ", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withLedgers ? "Group with Ledger" : "Group Wise");
    const Sheet sheet = trialBalanceSheet(trialBalance(), c.withLedgers, page());
    std::vector<std::vector<std::string>> written;
    // Reading goes on to the sheet's last row, so a row too many fails the comparison just as a
    // missing one does.
    for (int r = 8; r <= sheet.lastRow(); ++r) {
      std::vector<std::string> line;
      for (int col = 0; col < 5; ++col) line.push_back(sheet.text(r, col));
      written.push_back(line);
    }
    EXPECT_EQ(written, c.rows);
    // The grand total is the last expected row: 8 + 7 - 1 = 14 without the ledgers and 8 + 10 - 1
    // = 17 with them. Its debit is 100 + 500 and its credit 300 + 200; the 10 and 260 of Settled
    // are in neither, so the groups' rows are not what is summed.
    const int g = 8 + static_cast<int>(c.rows.size()) - 1;
    EXPECT_TRUE(sheet.find(g, 2)->style.bold);
    EXPECT_EQ(sheet.find(g, 0)->style.left, Line::thin);
    EXPECT_EQ(sheet.find(g, 4)->style.right, Line::thin);
    EXPECT_EQ(sheet.find(g, 3)->style.top, Line::thin);
    EXPECT_EQ(sheet.find(8, 0)->style.name, "accountTypeStyle");
    EXPECT_TRUE(sheet.find(8, 1)->style.bold);
    EXPECT_EQ(sheet.find(8, 4)->style.bottom, Line::thin);
    EXPECT_EQ(sheet.find(8, 4)->style.align, Align::right);
  }
  const Sheet wise = trialBalanceSheet(trialBalance(), false, page());
  EXPECT_EQ(wise.find("A9")->style.name, "chartOfAccountStyle");  // a ledger of no group
  // Group rows are italic while they are the lowest level shown. With the ledgers below them the
  // same row 11 is upright and has a line under its amounts.
  EXPECT_TRUE(wise.find("A11")->style.italic);
  EXPECT_EQ(wise.find("B11")->style.bottom, Line::none);
  EXPECT_TRUE(wise.find("A12")->style.italic);
  EXPECT_TRUE(wise.find("A13")->style.italic);
  const Sheet ledger = trialBalanceSheet(trialBalance(), true, page());
  EXPECT_FALSE(ledger.find("A11")->style.italic);
  EXPECT_EQ(ledger.find("B11")->style.bottom, Line::thin);
  EXPECT_EQ(ledger.find("A12")->style.name, "chartOfAccountStyle");
}

// The difference row comes with its side, in both layouts, and only when the openings leave one.
TEST(TrialBalanceWorkbook, TheOpeningDifferenceIsWrittenWithItsSide) {
  struct Case {
    std::optional<Difference> difference;
    std::string wise, withLedgers;  // the difference's opening cell, or the row's first cell without one
  } cases[] = {
      {Difference{500, false}, "500.00Dr", "500.00Dr"},
      {Difference{500, true}, "500.00Cr", "500.00Cr"},
      {Difference{-0.004, true}, "Grand Total", "Grand Total"},
      {std::nullopt, "Grand Total", "Grand Total"},
  };
  for (const auto& c : cases) {
    const Sheet wise = trialBalanceSheet(trialBalance(c.difference), false, page());
    const Sheet ledger = trialBalanceSheet(trialBalance(c.difference), true, page());
    // Here "Grand Total" marks a case without a difference row: the total moves up into the row
    // where the difference would have been, 13 without the ledgers and 16 with them. A difference
    // of -0.004 is such a case, as it is zero at the two decimals that are written.
    if (c.wise == "Grand Total") {
      EXPECT_EQ(wise.text("A13"), "Grand Total");
      EXPECT_EQ(ledger.text("A16"), "Grand Total");
      continue;
    }
    EXPECT_EQ(wise.text("A13"), "Difference in Opening Balances");
    EXPECT_EQ(wise.text("B13"), c.wise);
    EXPECT_EQ(wise.text("E13"), c.wise);
    EXPECT_EQ(ledger.text("A16"), "Difference in Opening Balances");
    EXPECT_EQ(ledger.text("B16"), c.withLedgers);
  }
  // Openings that balance as a whole but straddle the period's start: the row opens at the amount
  // brought forward and the openings dated within the period close it. It is written.
  auto straddling = trialBalance(Difference{0, false});
  // Index 2 is the Assets section, and its last group is the difference row. Passing a difference
  // of zero instead of none is what puts that row there; without it the last group would be
  // Settled. Opening 500 less a credit of 500 leaves the closing balance at zero.
  auto& row = straddling[2].types[0].groups.back();
  row.openingBalance = 500;
  row.credit = 500;
  const Sheet wise = trialBalanceSheet(straddling, false, page());
  EXPECT_EQ(wise.text("A13"), "Difference in Opening Balances");
  EXPECT_EQ(wise.text("B13"), "500.00Dr");
  EXPECT_EQ(wise.text("D13"), "500.00");
  EXPECT_EQ(wise.text("A14"), "Grand Total");
}

// Every group is written with its sub-groups, as the screen shows them; with the ledgers each
// ledger follows the group or sub-group it is in.
TEST(TrialBalanceWorkbook, SubGroupsAndTheirLedgersAreWritten) {
  ExportGroupDetail bankAccounts;
  bankAccounts.name = "Bank Accounts";
  bankAccounts.debit = 700;
  bankAccounts.closingBalance = 700;
  bankAccounts.isCredit = false;
  bankAccounts.accounts = {account("Current Account", 0, 700, 0, 700, false)};
  ExportGroupDetail customers;
  customers.name = "Customers";
  customers.openingBalance = 100;
  customers.credit = 100;
  customers.isCredit = false;
  customers.accounts = {account("Asha Traders", 100, 0, 100, 0, false)};
  // The group's figures cover its own ledger and both sub-groups: it opens at 1000 + 100 = 1100,
  // and 1100 + 700 - 100 gives the closing 1700.
  ExportGroupDetail current;
  current.name = "Current Assets";
  current.openingBalance = 1100;
  current.debit = 700;
  current.credit = 100;
  current.closingBalance = 1700;
  current.isCredit = false;
  current.accounts = {account("Cash in Hand", 1000, 0, 0, 1000, false)};
  current.subGroups = {bankAccounts, customers};
  const std::vector<TrialBalanceExport> tb{
      {"Assets", 700, 100, 1100, {exportType("Assets", account("", 1100, 700, 100, 1700, false), {}, {current})}}};
  const Sheet wise = trialBalanceSheet(tb, false, page());
  const Sheet ledger = trialBalanceSheet(tb, true, page());
  auto names = [](const Sheet& sheet) {
    std::vector<std::pair<std::string, int>> out;
    // The indent is taken with the name because it is what shows the level in the sheet. Every row
    // from 8 on must have a cell in column A, the grand total included.
    for (int r = 8; r <= sheet.lastRow(); ++r) out.emplace_back(sheet.text(r, 0), sheet.find(r, 0)->style.indent);
    return out;
  };
  using Named = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(names(wise), (Named{{"Assets", 0}, {"Current Assets", 1}, {"Bank Accounts", 2}, {"Customers", 2},
                                {"Grand Total", 0}}));
  // A ledger is indented one step further than what holds it: Cash in Hand is at 2 under its
  // group, Current Account at 3 under its sub-group. A group's own ledgers come before its
  // sub-groups.
  EXPECT_EQ(names(ledger), (Named{{"Assets", 0},
                                  {"Current Assets", 1},
                                  {"Cash in Hand", 2},
                                  {"Bank Accounts", 2},
                                  {"Current Account", 3},
                                  {"Customers", 2},
                                  {"Asha Traders", 3},
                                  {"Grand Total", 0}}));
  // Row 13 is Customers, which closes at zero but is written with its opening and its credit.
  EXPECT_EQ(ledger.text("B13"), "100.00Dr");
  EXPECT_EQ(ledger.text("D13"), "100.00");
  EXPECT_EQ(ledger.text("E13"), "0.00");
  EXPECT_TRUE(ledger.find("A12")->style.italic);
}

TEST(TrialBalanceWorkbook, Heading) {
  const Sheet sheet = trialBalanceSheet(trialBalance(), false, page());
  EXPECT_EQ(sheet.text("A4"), "Trail Balance");
  EXPECT_EQ(sheet.text("A5"), "01-Apr-2024 to 31-Mar-2025");
  EXPECT_TRUE(sheet.find("A1")->style.bold);
  EXPECT_EQ(sheet.text("B6"), "Openning Balance");
  EXPECT_EQ(sheet.text("C6"), "Transaction");
  EXPECT_EQ(sheet.text("C7"), "Debit");
  EXPECT_EQ(sheet.text("D7"), "Credit");
  EXPECT_EQ(sheet.text("E6"), "Closing Balance");
  // The heading takes two rows. Debit and Credit stand under Transaction with a line between,
  // while A7 has no top line, so the first column's head reads as one box over rows 6 and 7.
  EXPECT_EQ(sheet.find("D7")->style.top, Line::thin);
  EXPECT_EQ(sheet.find("A7")->style.left, Line::thin);
  EXPECT_EQ(sheet.find("A7")->style.top, Line::none);
}

// ---- the written file ----

// The look a cell of the sheet has in the file: an indent needs a horizontal alignment there,
// which is left when the sheet leaves it general.
CellStyle inFile(CellStyle style) {
  // The style's name is the sheet's own label and does not come back from the file, so it is
  // cleared before comparing. The argument is a copy, and the sheet's cell keeps its name.
  style.name.clear();
  if (style.indent > 0 and style.align == Align::general) style.align = Align::left;
  return style;
}

// (The day book's workbook is written row by row as it is read; day_book_test reads it back.)
TEST(Workbook, EachWorkbookReadsBackWithTheTextsAndTheLookOfItsCells) {
  const struct {
    const char* name;
    Sheet sheet;
  } cases[] = {
      {"Balance Sheet", balanceSheetSheet(balanceSheetTree(), true, page())},
      {"Profit and Loss, group wise", profitLossSheet(fiveTypeAccount(), false, page())},
      {"Profit and Loss with ledgers", profitLossSheet(fiveTypeAccount(), true, page())},
      {"Trail Balance, group wise", trialBalanceSheet(trialBalance(), false, page())},
      {"Trail Balance with ledgers", trialBalanceSheet(trialBalance(), true, page())},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".xlsx")).toStdString();
    // The result is the error's text, empty on success. The test stops here on a failure, since
    // there would be no file to read back.
    ASSERT_EQ(saveWorkbook(c.sheet, path), "");
    const test::ReadWorkbook book = test::readWorkbook(path);
    ASSERT_TRUE(book.ok);
    EXPECT_FALSE(book.anyFormula());
    // An empty text is stored as a blank cell, which the file leaves out when it has no look.
    for (const auto& [position, cell] : c.sheet.cells()) {
      const std::string a1 = cellName(position.first, position.second);
      // Only a cell that was written and has text must come back with a value. One that exists for
      // its border or fill comes back with a look and no value.
      const bool value = cell.written and not cell.text.empty();
      const auto read = book.cells.find(a1);
      if (read == book.cells.end()) {
        // The file may lack a cell only if it had neither text nor any look of its own; otherwise
        // something was lost in writing.
        EXPECT_FALSE(value) << a1;
        EXPECT_TRUE(inFile(cell.style) == CellStyle{}) << a1;
        continue;
      }
      EXPECT_EQ(read->second.hasValue, value) << a1;
      EXPECT_EQ(read->second.text, value ? cell.text : "") << a1;
      EXPECT_TRUE(read->second.style == inFile(cell.style)) << a1;
    }
    std::set<std::string> merges;
    for (const Range& m : c.sheet.merges())
      merges.insert(cellName(m.firstRow, m.firstCol) + ":" + cellName(m.lastRow, m.lastCol));
    EXPECT_EQ(book.merges, merges);
    std::set<int> sized;
    // Just the columns that have a width set are compared, not the widths themselves.
    for (const auto& [col, width] : c.sheet.widths()) sized.insert(col);
    EXPECT_EQ(book.sizedColumns, sized);
  }
}

TEST(Workbook, WhatTheFileHoldsForTheBalanceSheet) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("Balance Sheet 31-Mar-2024.xlsx")).toStdString();
  ASSERT_EQ(saveWorkbook(balanceSheetSheet(balanceSheetTree(), true, page()), path), "");
  const test::ReadWorkbook book = test::readWorkbook(path);
  ASSERT_TRUE(book.ok);
  EXPECT_EQ(book.merges, (std::set<std::string>{"A1:D1", "A2:D2", "A3:D3", "A4:D4", "A5:D5"}));
  EXPECT_TRUE(book.cells.at("A4").style.bold);
  EXPECT_FALSE(book.cells.at("A1").style.bold);
  EXPECT_EQ(book.cells.at("A1").style.align, Align::center);
  EXPECT_EQ(book.text("A10"), "Drawings");
  EXPECT_EQ(book.cells.at("A10").style.indent, 1);
  // Six rows on the assets side with the ledgers shown, from 8 to 13, then two empty ones: 8 + 6 +
  // 2 = 16.
  EXPECT_EQ(book.text("B16"), "1500.00");  // the Total row
  EXPECT_TRUE(book.cells.at("B16").style.bold);
  EXPECT_EQ(book.cells.at("B16").style.align, Align::right);
  EXPECT_EQ(book.cells.at("D16").style.right, Line::thin);
  EXPECT_EQ(book.sizedColumns, (std::set<int>{0, 1, 2, 3}));
}

TEST(Workbook, AFolderThatIsNotThereIsReported) {
  QTemporaryDir dir;
  const Sheet sheet = balanceSheetSheet(balanceSheetTree(), true, page());
  // The folder "missing" is not created on the way. The test asks only for some error text and
  // leaves its wording open.
  EXPECT_NE(saveWorkbook(sheet, dir.filePath(QStringLiteral("missing/x.xlsx")).toStdString()), "");
}

}  // namespace
}  // namespace kv::app::reports
