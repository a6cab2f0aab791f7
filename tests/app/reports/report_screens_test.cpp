// The statement screens as a user meets them: the progress indicator while the first query runs,
// the tree with its hidden zero groups, the boxed totals and each statement's net line, and the
// period fields. With KV_SCREENSHOT_DIR set, the screens are also written there as PNG.
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "app/reports/reports_fixture.h"
#include "shell/ardeno_app.h"
#include "login/sign_in_widgets.h"
#include "shell/navigator.h"
#include "reports/reports_screens.h"
#include "reports/statement_screens.h"
#include "shell/routes.h"
#include "shell/screen_type.h"

namespace kv::app::reports {
namespace {

using ledger::AccountTypeDetail;
using ledger::BalanceSheetModel;
using ledger::GroupDetail;
using test::day;

GroupDetail group_(std::string name, double total, std::vector<GroupDetail> subs = {}) {
  GroupDetail g;
  g.name = std::move(name);
  g.total = total;
  g.subGroups = std::move(subs);
  return g;
}

QStringList texts(QWidget* root, const QString& rowName) {
  QStringList out;
  for (QWidget* row : root->findChildren<QWidget*>(rowName)) {
    QStringList parts;
    for (QLabel* l : row->findChildren<QLabel*>()) parts << l->text();
    out << parts.join(QStringLiteral(" | "));
  }
  return out;
}

class StatementScreens : public test::ReportsFixture {};

TEST_F(StatementScreens, TheTreeWithItsZeroGroupsHiddenAndEachStatementsNetLine) {
  CommonReportController c;
  StatementScreen screen(&c, ReportType::profit_loss);
  EXPECT_NE(screen.findChild<Spinner*>(), nullptr);
  EXPECT_EQ(screen.findChild<CommonReportWidget*>(), nullptr);
  EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), "Profit And Loss");

  BalanceSheetModel revenue{"Revenue", 1200, {}};
  revenue.accountTypes = {AccountTypeDetail{"Revenue", "Revenue", 1200, {},
                                            {group_("Sales Accounts", 1200, {group_("Counter", 1200)}),
                                             group_("Indirect Incomes", 0, {group_("Hidden Below", 10)})}},
                          AccountTypeDetail{"Other Income", "Revenue", 0, {}, {}}};
  BalanceSheetModel expenses{"Expenses", 1500, {AccountTypeDetail{"Expenses", "Expenses", 1500, {}, {group_("Rent", 1500)}}}};
  c.master = {revenue, expenses};
  c.isLoaded.set(true);
  c.update();
  EXPECT_EQ(screen.findChild<Spinner*>(), nullptr);
  EXPECT_EQ(texts(&screen, QStringLiteral("accountTypeRow")),
            (QStringList{"Revenue | 1,200.00", "Other Income | 0.00", "Expenses | 1,500.00"}));
  EXPECT_EQ(texts(&screen, QStringLiteral("groupRow")), (QStringList{"Sales Accounts | 1,200.00", "Rent | 1,500.00"}));
  EXPECT_EQ(texts(&screen, QStringLiteral("subGroupRow")), QStringList{"Counter | 1,200.00"});
  EXPECT_EQ(texts(&screen, QStringLiteral("netResultRow")), QStringList{"Net Profit | -300.00"});
  QStringList totals;
  for (QLabel* l : screen.findChildren<QLabel*>(QStringLiteral("sectionTotalAmount"))) totals << l->text();
  EXPECT_EQ(totals, (QStringList{"1,200.00", "1,500.00"}));

  // The same tree as a trial balance ends with the totals of its two sides side by side (here the
  // expenses against the revenue); as a balance sheet with nothing.
  StatementScreen trial(&c, ReportType::trail_balance);
  EXPECT_EQ(texts(&trial, QStringLiteral("netResultRow")),
            QStringList{"Grand Total | Debit | 1,500.00 | Credit | 1,200.00"});
  StatementScreen sheet(&c, ReportType::balance_sheet);
  EXPECT_TRUE(texts(&sheet, QStringLiteral("netResultRow")).isEmpty());
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), "Balance Sheet");
}

// On a book whose openings do not balance, with documents before and within the period, the
// trial balance screen's grand total is what the statement's two sides each add up to.
TEST_F(StatementScreens, TheTrialBalancesGrandTotalIsTheTotalOfEachSide) {
  const std::string cash = book.account("Till", type::assets, std::nullopt, 700);  // undated: from the start
  const std::string sales = book.account("Counter Sales", type::revenue, group::sales);
  const std::string rent = book.account("Rent", type::expenses, group::indirectExpenses, 90, day(2024, 6, 1));
  book.account("Owner", type::equity, group::capital, 5000, day(2024, 4, 1));
  test::LedgerBook::document("s0", day(2024, 2, 10));
  test::LedgerBook::entry("s0", day(2024, 2, 10), cash, sales, 300);  // before the period
  test::LedgerBook::document("s1", day(2025, 1, 10));
  test::LedgerBook::entry("s1", day(2025, 1, 10), cash, sales, 1250);
  test::LedgerBook::document("r1", day(2025, 2, 1));
  test::LedgerBook::entry("r1", day(2025, 2, 1), rent, cash, 400);
  test::LedgerBook::move("pen", day(2024, 5, 1), "INCR", 10, 100);

  CommonReportController c;
  c.onInit(ReportType::trail_balance);
  test::settle();
  ASSERT_TRUE(c.isLoaded());
  const auto& statement = c.master;
  auto sectionTotal = [&](const char* name) {
    for (const auto& s : statement)
      if (s.name == name) return s.total;
    return 0.0;
  };
  const double debit = sectionTotal("Assets") + sectionTotal("Expenses");
  const double credit = sectionTotal("Equity") + sectionTotal("Liabilities") + sectionTotal("Revenue");
  EXPECT_NEAR(debit, credit, 1e-9);
  // Till 700 + 300 + 1250 - 400, opening stock 100, Rent 90 + 400, and the openings' difference
  // 5000 - 700 - 90 - 100 on the debit side; against Owner 5000, Counter Sales 1250 and the
  // earlier sale of 300 retained.
  EXPECT_EQ(ledger::openingDifferenceOf(statement).side, "Dr");
  EXPECT_NEAR(debit, 1850 + 100 + 490 + 4110, 1e-9);
  StatementScreen screen(&c, ReportType::trail_balance);
  EXPECT_EQ(texts(&screen, QStringLiteral("netResultRow")), QStringList{"Grand Total | Debit | 6,550.00 | Credit | 6,550.00"});
}

// The rows under each total add up to it: a ledger in none of a type's groups stands in a row of
// its own, and so does a ledger placed in a group beside the group's sub-groups.
TEST_F(StatementScreens, ALedgerInNoShownGroupHasARowOfItsOwnSoTheRowsAddUp) {
  CommonReportController c;
  AccountTypeDetail revenue{"Revenue", "Revenue", 3995564.61, {}, {}};
  revenue.accounts = {{"Commission Received", 7715.93}, {"Zero Ledger", 0}};
  revenue.groups = {group_("Sales Accounts", 3913391.11), group_("Indirect Incomes", 74457.57)};
  AccountTypeDetail expenses{"Expenses", "Expenses", 1847 + 4000 + 300, {}, {}};
  GroupDetail indirect = group_("Indirect Expenses", 4000 + 300, {group_("Office", 300)});
  indirect.accounts = {{"General Expenses", 4000}};
  expenses.groups = {indirect};
  expenses.accounts = {{"Prepaid Rent", 1847}};
  c.master = {BalanceSheetModel{"Revenue", revenue.total, {revenue}}, BalanceSheetModel{"Expenses", expenses.total, {expenses}}};
  c.isLoaded.set(true);
  StatementScreen screen(&c, ReportType::profit_loss);
  c.update();
  EXPECT_EQ(texts(&screen, QStringLiteral("ledgerRow")),
            (QStringList{"Commission Received | 7,715.93", "Prepaid Rent | 1,847.00", "General Expenses | 4,000.00"}));
  EXPECT_EQ(texts(&screen, QStringLiteral("groupRow")),
            (QStringList{"Sales Accounts | 39,13,391.11", "Indirect Incomes | 74,457.57", "Indirect Expenses | 4,300.00"}));
  EXPECT_EQ(texts(&screen, QStringLiteral("subGroupRow")), QStringList{"Office | 300.00"});
  // A group without sub-groups shown lists none of its ledgers: its row is the figure.
  AccountTypeDetail plain{"Expenses", "Expenses", 50, {}, {group_("Indirect Expenses", 50)}};
  plain.groups[0].accounts = {{"Rent", 50}};
  c.master = {BalanceSheetModel{"Expenses", 50, {plain}}};
  c.update();
  EXPECT_TRUE(texts(&screen, QStringLiteral("ledgerRow")).isEmpty());
}

TEST_F(StatementScreens, PeriodFieldsShowTheControllersDates) {
  platform::setClock(std::make_shared<platform::ManualClock>(day(2026, 12, 13, 9 * 3600 * 1000) * 1000));
  CommonReportController c;
  c.onInit(ReportType::trail_balance);
  CommonTransactionDateRangePicker range(&c);
  // The financial year that holds today, whatever earlier year the settings name.
  EXPECT_EQ(range.fromText(), "01 Apr, 26");
  EXPECT_EQ(range.toText(), "13 Dec, 26");
  c.pickPeriod(QDate(2025, 4, 1), QDate(2025, 6, 30));
  EXPECT_EQ(range.fromText(), "01 Apr, 25");
  EXPECT_EQ(range.toText(), "30 Jun, 25");
  TransactionDatePickerWidget asOn(&c);
  EXPECT_EQ(asOn.shownText(), "13/12/2026");
  c.pickAsOnDate(QDate(2025, 3, 31));
  EXPECT_EQ(asOn.shownText(), "31/03/2025");
  test::settle();
}

TEST_F(StatementScreens, TheMenuOpensEachStatementWithItsDownloadMenu) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  const std::string sales = book.account("Counter Sales", type::revenue, group::sales);
  const std::string capital = book.account("Owner", type::equity, group::capital, 5000, day(2024, 4, 1));
  test::LedgerBook::document("s1", day(2025, 1, 10));
  test::LedgerBook::entry("s1", day(2025, 1, 10), cash, sales, 1250);
  (void)capital;

  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  {
    ArdenoApp app{nullptr};
    app.resize(1280, 800);
    Navigator& navigator = app.navigator();
    navigator.replaceAll(QString::fromLatin1(routes::reports));
    const struct {
      const char* argument;
      const char* title;
      const char* name;
    } cases[] = {{"balance_sheet", "Balance Sheet", "balance_sheet"},
                 {"profit_loss", "Profit And Loss", "profit_loss"},
                 {"trail_balance", "Trail Balance", "trail_balance"}};
    for (const auto& c : cases) {
      navigator.push(QString::fromLatin1(routes::reports), QString::fromLatin1(c.argument));
      auto* screen = qobject_cast<StatementScreen*>(navigator.currentWidget());
      ASSERT_NE(screen, nullptr) << c.argument;
      EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), c.title);
      auto* download = screen->findChild<QToolButton*>(QStringLiteral("downloadReport"));
      ASSERT_NE(download, nullptr);
      QStringList entries;
      for (QAction* a : download->menu()->actions()) entries << a->text();
      EXPECT_EQ(entries, (QStringList{"Group Wise", "Group with Ledger"}));
      test::settle();
      EXPECT_TRUE(screen->controller()->isLoaded());
      app.show();
      test::shoot(&app, QStringLiteral("statement_%1_desktop").arg(QLatin1String(c.name)));
      app.resize(400, 760);
      AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
      test::settle();
      test::shoot(&app, QStringLiteral("statement_%1_phone").arg(QLatin1String(c.name)));
      app.resize(1280, 800);
      AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
    }
    // Each statement over another keeps its own controller.
    EXPECT_NE(qobject_cast<StatementScreen*>(navigator.currentWidget())->controller()->reportType(),
              ReportType::balance_sheet);
    test::settle();
  }
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

}  // namespace
}  // namespace kv::app::reports
