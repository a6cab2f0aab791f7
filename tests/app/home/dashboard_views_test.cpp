// The dashboard's cards, charts, tables and the exports of the cash and bank panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QBarSet>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QStackedBarSeries>
#include <QTest>
#include <QVBoxLayout>
#include <QValueAxis>

#include "app/home/home_fixture.h"
#include "app/reports/workbook_reader.h"
#include "home/dashboard_cards.h"
#include "home/dashboard_tables.h"
#include "home/home_export.h"
#include "shell/snack_bar.h"
#include "shell/startup.h"
#include "shell/file_exports.h"
#include "platform/paths.h"
#include "platform/clock.h"

namespace kv::app::home::test {
namespace {

// The inputs sit on the edges of rounding and grouping. -2.5 must give 3 and not the 2 of
// round-half-to-even, 99999999.5 must carry into a new crore group, and -0.4 must lose its minus
// once it rounds to zero.
TEST(DashboardTexts, CardValuesAreWholeRupeesRoundedAwayFromZeroAndGrouped) {
  // Grouped the Indian way, as every amount on screen, with the minus before the rupee sign.
  const std::pair<double, const char*> cases[] = {
      {1234.5, "₹1,235"},       {-2.5, "-₹3"},          {0.4, "₹0"},          {-0.4, "₹0"},
      {0, "₹0"},                {99999999.5, "₹10,00,00,000"}, {804004985, "₹80,40,04,985"},
      {-3065.1, "-₹3,065"},     {47330, "₹47,330"},     {100000, "₹1,00,000"}};
  // The expected texts hold the multi-byte rupee sign, so they are decoded as UTF-8. The figure is
  // streamed so that a failure names its case.
  for (const auto& [figure, text] : cases) EXPECT_EQ(cardValueText(figure), QString::fromUtf8(text)) << figure;
}

// The year turns on 1 April: 10 February 2025 still belongs to 2024-25, while 1 April 2025 opens
// 2025-26. The second half is the closing year modulo 100 without padding, so 2009 reads "9" and
// 2000 reads "0".
TEST(DashboardTexts, TheYearRangeFollowsTheFinancialYear) {
  const std::pair<std::int64_t, const char*> cases[] = {{localMillis(2025, 2, 10), "2024-25"},
                                                        {localMillis(2025, 4, 1), "2025-26"},
                                                        {localMillis(2008, 4, 20), "2008-9"},
                                                        {localMillis(2000, 3, 31, 23), "1999-0"}};
  for (const auto& [now, text] : cases) {
    // localMillis gives milliseconds and the manual clock counts microseconds, hence the factor of
    // 1000. The clock is scoped to one iteration, so each case sees its own date.
    platform::ScopedClock clock(std::make_shared<platform::ManualClock>(now * 1000));
    EXPECT_EQ(getYearRange(), QString::fromLatin1(text));
  }
}

TEST(DashboardTexts, TrendAxesStepByThePowerOfTenOfTheLargestAmountWithCompactLabels) {
  // The step is the power of ten at or below the largest amount: 45000 gives 10000 and 250000
  // gives 100000. 99.6 gives 100 rather than 10, so the amount counts as rounded up to 100 first.
  // An amount of 0 still needs a step of 1, as an axis cannot advance by nothing.
  const std::pair<double, double> steps[] = {{45000, 10000}, {99.6, 100}, {250000, 100000}, {0, 1}, {9, 1}};
  for (const auto& [largest, step] : steps) EXPECT_EQ(axisStep(largest), step) << largest;

  // The unit depends on the largest amount on the axis as well as on the value. 50000 reads "50T"
  // beside a largest of 250000, whereas 45000 on an axis that ends there reads "45K". A largest of
  // exactly 100000 still takes the K form, and 2500000 beside a largest of 99000 reads "2.5M".
  // Fractions keep one decimal, so 12345 becomes "12.3K".
  struct Case {
    double value, largest;
    const char* label;
  } labels[] = {
      {45000, 45000, "45K"},      {12345, 45000, "12.3K"},  {500, 900, "500"},         {0, 45000, "0"},
      {200000, 250000, "2L"},     {50000, 250000, "50T"},   {25000000, 30000000, "2.5Cr"},
      {100000, 100000, "100K"},   {1500000, 1500000, "15L"}, {2500000, 99000, "2.5M"},
  };
  for (const auto& c : labels) EXPECT_EQ(compactAmount(c.value, c.largest), QString::fromLatin1(c.label)) << c.value;
}

TEST(DashboardCharts, AMonthlyTrendNeedsTwoMonthsAndAFinishedLoad) {
  // The headings below carry the financial year of the clock, not of the data, so the date is
  // pinned to February 2025, which falls in 2024-25.
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(localMillis(2025, 2, 10) * 1000));
  SalesPurchaseChart sales(true);
  SalesPurchaseChart purchases(false);
  const std::vector<SalesPurchaseChartData> one{{QDateTime(QDate(2024, 4, 1), QTime(0, 0)), 100}};
  auto two = one;
  two.push_back({QDateTime(QDate(2024, 6, 1), QTime(0, 0)), 45000});
  // The second argument says whether the load is still running. The three calls vary one condition
  // at a time: one month after loading, two months while loading, then two months after loading.
  sales.setData(one, false);
  EXPECT_TRUE(sales.isHidden());
  sales.setData(two, true);
  EXPECT_TRUE(sales.isHidden());
  sales.setData(two, false);
  // The test has not called show() yet, so it is setData itself that makes the chart visible.
  EXPECT_FALSE(sales.isHidden());
  EXPECT_EQ(sales.heading(), "Monthly Sales Trends(2024-25)");
  purchases.setData(two, false);
  EXPECT_EQ(purchases.heading(), "Monthly Purchase Trends(2024-25)");

  sales.resize(500, 320);
  sales.show();
  // The tip index counts the data points, not calendar months: point 1 is June although May has no
  // entry. The amount is ungrouped with one decimal, unlike the card texts.
  sales.showTip(1);
  EXPECT_EQ(sales.tip()->text(), "Jun\nRevenue : ₹45000.0");
  EXPECT_TRUE(sales.tip()->styleSheet().contains("#8fd78a"));
  purchases.resize(500, 320);
  purchases.show();
  purchases.showTip(0);
  EXPECT_EQ(purchases.tip()->text(), "Apr\nRevenue : ₹100.0");
  // Both charts label the amount "Revenue", so the tip's colour is what differs between sales and
  // purchases here.
  EXPECT_TRUE(purchases.tip()->styleSheet().contains("#f8a9a9"));
}

TEST(DashboardCharts, TheCashAndBankChartGivesWayToItsEmptyStateOnlyOnceLoaded) {
  CashBankBarChart chart;
  chart.resize(600, 300);
  chart.show();
  // An empty list during loading keeps the chart in place. The same empty list after loading means
  // there are no accounts, and the empty state takes over.
  chart.setData({}, true);
  EXPECT_TRUE(chart.chartShown());
  chart.setData({}, false);
  EXPECT_FALSE(chart.chartShown());
  QStringList buttons;
  // findChildren also returns widgets that are hidden, and the texts are compared in order, so
  // this fixes both the set of buttons and their sequence.
  for (auto* b : chart.findChildren<QPushButton*>("addAccountButton")) buttons << b->text();
  EXPECT_EQ(buttons, (QStringList{"Cash in Hand", "Bank A/C", "Liability"}));

  // The third number is the balance scaled so that the largest magnitude becomes 6: 100 gives 6,
  // -50 gives -3 and 25 gives 1.5. The tip for "Card" must show the balance of -50, not the scaled
  // -3.
  std::vector<BarChartData> accounts{{"Cash", 100, 6}, {"Card", -50, -3}, {"Bank", 25, 1.5}};
  chart.setData(accounts, false);
  EXPECT_TRUE(chart.chartShown());
  chart.showTip(1);
  EXPECT_EQ(chart.tip()->text(), "Card\nAmount : -₹50.00");
  EXPECT_TRUE(chart.tip()->styleSheet().contains("#ef4444"));
  chart.showTip(0);
  EXPECT_TRUE(chart.tip()->styleSheet().contains("#8fd78a"));
}

// The value axis covers every balance and 0 in whole steps of 1, 2 or 5 times a power of ten (at
// most twelve of them), and the columns stand at the balances themselves: a balance of -3065 was
// drawn on a -6..6 axis.
TEST(DashboardCharts, TheCashAndBankAxisCoversTheBalancesInRoundSteps) {
  // For {100, -50, 25} the span is 150. Twelve steps would be 12.5 each, so the next round step is
  // 20; -50 then widens to -60, while 100 is already a multiple. 12000 divided by 12 is exactly
  // 1000 and uses all twelve steps. 0.4 shows that the step does not go below 1.
  struct Case {
    std::vector<double> balances;
    double min, max, step;
  } cases[] = {
      {{-3065}, -3500, 0, 500},
      {{100, -50, 25}, -60, 100, 20},
      {{0.4}, 0, 1, 1},
      {{1250000, -10}, -200000, 1400000, 200000},
      {{12, 12000}, 0, 12000, 1000},
      {{0, 0}, -6, 6, 1},  // nothing to show: the axis as it opens
  };
  CashBankBarChart chart;
  chart.resize(600, 320);
  chart.show();
  // value(0) yields a null pointer on an empty list and the cast yields one on another type, so
  // the assertions on the axis and the series must come before either is used.
  auto* axis = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).value(0));
  ASSERT_TRUE(axis);
  auto* series = qobject_cast<QStackedBarSeries*>(chart.chart()->series().value(0));
  ASSERT_TRUE(series);
  // One chart serves all the cases, so the axis has to be worked out afresh on each setData. The
  // closing {0, 0} also checks that it returns to -6..6 after the 12000 of the case before.
  for (const Case& c : cases) {
    std::vector<BarChartData> accounts;
    for (double b : c.balances) accounts.push_back({"Account", b, 0});
    chart.setData(accounts, false);
    EXPECT_EQ(axis->min(), c.min) << c.balances.front();
    EXPECT_EQ(axis->max(), c.max) << c.balances.front();
    EXPECT_EQ(axis->tickInterval(), c.step) << c.balances.front();
    // Dynamic ticks are placed at the anchor plus multiples of the interval. With the anchor at 0
    // there is a tick on zero and the others fall on round amounts, even when the axis starts
    // below zero.
    EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(axis->tickAnchor(), 0);
    for (size_t i = 0; i < c.balances.size(); ++i) {
      // Each account has a value in both stacked bar sets, and the height drawn is their sum.
      // Comparing the sum with the balance proves the true amount is plotted, not the scaled third
      // number, which is 0 here.
      const double shown = series->barSets()[0]->at(static_cast<int>(i)) + series->barSets()[1]->at(static_cast<int>(i));
      EXPECT_EQ(shown, c.balances[i]);
      EXPECT_GE(shown, axis->min());
      EXPECT_LE(shown, axis->max());
    }
  }
}

// Each row of "Last 5 Transactions" is drawn in its own colour (light green for a sale, light red
// otherwise) however the rows are refreshed, beside the watch list whose rows share the object
// name: a purchase row came out green.
TEST(DashboardTables, EachTransactionRowIsDrawnInItsOwnColour) {
  db::Txn_common_journal sale;
  sale.txn_number = "INV-1";
  sale.module_type = "INV";
  sale.txn_date = localMillis(2024, 4, 5, 15);
  sale.txn_amount = 1180;
  // The copy differs from the sale in number and module type only, so a difference in row colour
  // cannot come from the date or the amount.
  db::Txn_common_journal purchase = sale;
  purchase.txn_number = "PBL-1";
  purchase.module_type = "PBL";

  QWidget page;
  auto* column = new QVBoxLayout(&page);
  auto* watch = new AccountWatchListSection(&page);
  auto* transactions = new TransactionTableSection(&page);
  column->addWidget(watch);
  column->addWidget(transactions);
  page.resize(1200, 700);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  // The lists change both length (3, 5, 3) and the kind at a given position: row 0 is a purchase,
  // then a sale, then a purchase again. A row that kept its earlier colour would therefore show
  // up.
  const std::vector<std::vector<db::Txn_common_journal>> refreshes{
      {purchase, sale, purchase}, {sale, purchase, purchase, sale, purchase}, {purchase, purchase, sale}};
  for (const auto& shown : refreshes) {
    watch->setData({{"Cash", 0, 10, 0, 10}, {"Loan", 0, 0, 10, -10}}, false);
    transactions->setData(shown);
    // Lets the events queued by the refresh run before the page is captured.
    QCoreApplication::processEvents();
    const QImage picture = page.grab().toImage();
    // The search starts at the transactions section because the watch list uses the same object
    // name for its rows. The exact count also shows that no row of the previous refresh is left
    // among the children.
    const QList<QWidget*> rows = transactions->findChildren<QWidget*>(QStringLiteral("tableRow"));
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(shown.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
      const bool isSale = shown[static_cast<size_t>(i)].module_type == "INV";
      // A grab is measured in device pixels and widget positions in logical ones, so the point is
      // scaled: at a ratio of 2, page point (10, 200) is read at pixel (20, 400). The offset of 4
      // moves the sample in from the row's corner.
      const QPoint inside = rows[i]->mapTo(&page, QPoint(4, 4)) * picture.devicePixelRatio();
      EXPECT_EQ(picture.pixelColor(inside).rgb(), isSale ? 0xFFE7F6E6u : 0xFFFDECECu)
          << "row " << i << " of " << shown.size();
    }
  }
}

TEST(DashboardTables, RowsCarryTheirTextsColoursAndBackgrounds) {
  // A negative customer balance keeps its minus but stays in the plain text colour, unlike the
  // watch list cells below.
  const TableRow customer = customerTableRow({"Asha", -1500});
  EXPECT_EQ(customer.cells[1].text, "-1,500.00");
  EXPECT_EQ(customer.cells[1].color, 0xFF242424u);  // not coloured

  // The background follows the closing balance alone. "Rent" opens at -200 in red yet has a green
  // row because it closes at 300, and "Flat" opens at 5 in green yet has a grey row because it
  // closes at 0. Colours are 0xAARRGGBB, so the leading 99, 66 and 1A are the opacities of the
  // green, red and grey tints.
  struct WatchCase {
    AccountWatchlistData account;
    QString opening, closing;
    unsigned openingColor, closingColor, background;
  } watch[] = {
      // The colour adds to the sign; it never stands for it alone.
      {{"Rent", -200, 0, 500, 300}, "-200.00", "300.00", 0xFFEF4444, 0xFF0BA700, 0x99E7F6E6},
      {{"Big", 123456.5, 0, 0, -2345678}, "1,23,456.50", "-23,45,678.00", 0xFF0BA700, 0xFFEF4444, 0x66FDECEC},
      // A closing balance that rounds to zero at the business's places is neither red nor green.
      {{"Dust", 0, 0, 0, -0.001}, "0.00", "0.00", 0xFF6C6C6C, 0xFF6C6C6C, 0x1AE9E9E9},
      {{"Flat", 5, 5, 0, 0}, "5.00", "0.00", 0xFF0BA700, 0xFF6C6C6C, 0x1AE9E9E9},
  };
  for (const auto& c : watch) {
    const TableRow row = accountTableRow(c.account);
    EXPECT_EQ(row.cells[1].text, c.opening);
    EXPECT_EQ(row.cells[4].text, c.closing);
    EXPECT_EQ(row.cells[1].color, c.openingColor);
    EXPECT_EQ(row.cells[4].color, c.closingColor);
    EXPECT_EQ(row.background, c.background);
  }

  db::Txn_common_journal sale;
  sale.txn_number = "INV-7";
  sale.module_type = "INV";
  sale.txn_date = localMillis(2024, 4, 5, 15);
  sale.txn_amount = 1180;
  db::Txn_common_journal purchase = sale;
  // Only the module type changes and the number stays "INV-7", so the "Purchase" label and the red
  // background must come from module_type and not from the number's prefix.
  purchase.module_type = "PBL";
  const TableRow saleRow = transactionTableRow(sale);
  // The date is written day first, so 5 April 2024 reads 05/04/2024, and the hour of 15 does not
  // appear.
  EXPECT_EQ((QStringList{saleRow.cells[0].text, saleRow.cells[1].text, saleRow.cells[2].text, saleRow.cells[3].text}),
            (QStringList{"INV-7", "Sale", "05/04/2024", "1,180.00"}));
  EXPECT_EQ(saleRow.background, 0xFFE7F6E6u);
  EXPECT_EQ(transactionTableRow(purchase).cells[1].text, "Purchase");
  EXPECT_EQ(transactionTableRow(purchase).background, 0xFFFDECECu);
}

TEST(DashboardTables, EmptySectionsOfferTheirButtonOnlyOnceLoaded) {
  CustomersTableSection customers;
  // While loading, an empty list still shows the table, so the button does not flash up before the
  // data arrives. The later calls go to the empty state and back, as the section must be able to
  // switch both ways.
  customers.setData({}, true);
  EXPECT_TRUE(customers.tableShown());
  customers.setData({}, false);
  EXPECT_FALSE(customers.tableShown());
  EXPECT_EQ(customers.emptyButton()->text(), "Party");
  customers.setData({{"Asha", 10}}, false);
  EXPECT_TRUE(customers.tableShown());
  EXPECT_EQ(customers.table()->rowCount(), 1);

  AccountWatchListSection watch;
  watch.setData({}, false);
  EXPECT_FALSE(watch.tableShown());
  EXPECT_EQ(watch.emptyButton()->text(), "Account");
  // A short table takes its own height, not that of the empty state it replaced.
  watch.setData({{"Sales", 10, 0, 5, 15}}, false);
  EXPECT_TRUE(watch.tableShown());
  // The button's parent is the empty state itself, and its minimum height is the bound to stay
  // under. Both hints are checked because a layout honours either one: if only one shrank, the
  // section could still be given the taller space.
  const int emptyHeight = watch.emptyButton()->parentWidget()->minimumHeight();
  EXPECT_LT(watch.sizeHint().height(), emptyHeight);
  EXPECT_LT(watch.minimumSizeHint().height(), emptyHeight);
}

using StockToggleTest = HomeTest;

// The two items are chosen so that the orderings disagree: Ink leads by amount (900 against 60)
// and Pens leads by quantity (120 against 3). The first row therefore tells which ordering is in
// force.
TEST_F(StockToggleTest, TheToggleAsksForTheOtherOrderingOnlyWhenItChanges) {
  const std::string pens = addItem("Pens");
  const std::string ink = addItem("Ink");
  addMovement(pens, "DECR", 120, 60);
  addMovement(ink, "DECR", 3, 900);
  DashBoardBloc bloc;
  StockTable table(&bloc);
  EXPECT_EQ(table.rowCount(), 0);  // the header row only, before the stock step
  refreshed(bloc);
  // This has to be an assertion that stops the test, since the next lines index into the rows.
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.rows()[0].cells[0].text, "Ink");
  EXPECT_EQ(table.rows()[0].cells[2].color, 0xFF0BA700u);

  // Counting starts after the first refresh, so the states emitted while loading are not included.
  int emissions = 0;
  QObject context;
  stateListener(bloc, &context, [&](const StatePtr&) { ++emissions; });
  table.amountButton()->click();  // already selected: nothing asked
  // Settling before the check gives a wrongly sent request time to produce its state; without it,
  // zero emissions would prove little.
  settle();
  EXPECT_EQ(emissions, 0);
  table.quantityButton()->click();
  settle();
  EXPECT_EQ(emissions, 1);
  EXPECT_TRUE(table.byQuantity());
  EXPECT_EQ(table.rows()[0].cells[0].text, "Pens");
}

TEST(PanelExport, TheTableHoldsTheAccountsBetweenEmptyRowsAndTheTotal) {
  const std::vector<BarChartData> accounts{{"Cash", 100, 0}, {"Bank, Main", 250.5, 0}, {"Card \"Gold\"", 0, 0}};
  // Rows end in CRLF except the last. A field with a comma or a quote is wrapped in quotes and its
  // inner quotes are doubled. Amounts are written without grouping, which would otherwise bring
  // commas into the figures.
  EXPECT_EQ(csvText(panelTable(accounts, false)),
            "Cash And Bank,Outstandings\r\n,\r\nCash,100.00\r\n\"Bank, Main\",250.50\r\n\"Card \"\"Gold\"\"\",0.00\r\n,\r\n"
            "Total Amount,350.50");
  // The second argument selects the spreadsheet form, whose heading is spelled "OutStandings"
  // where the CSV has "Outstandings". Three accounts make seven rows: heading, empty, the
  // accounts, empty, total.
  const PanelTable sheet = panelTable(accounts, true);
  ASSERT_EQ(sheet.size(), 7u);  // n + 4 rows
  EXPECT_EQ(sheet[0].second, "OutStandings");
  EXPECT_EQ(sheet[5], std::make_pair(QString(), QString()));
  EXPECT_EQ(sheet[6], std::make_pair(QString("Total Amount"), QString("350.50")));
  // Balances summed in binary are written at the places, and the total is the rows' total.
  const std::vector<BarChartData> summed{{"Cash", 1805925.9299999997, 0}, {"Bank", 10.006, 0}, {"Card", 20.006, 0}};
  const PanelTable noisy = panelTable(summed, false);
  EXPECT_EQ(noisy[2].second, "1805925.93");
  EXPECT_EQ(noisy[3].second, "10.01");
  EXPECT_EQ(noisy[4].second, "20.01");
  // The total adds the rounded rows: 1805925.93 + 10.01 + 20.01 = 1805955.95. Adding the raw
  // balances first would give about 1805955.942 and print .94, which would not match the rows
  // above it.
  EXPECT_EQ(noisy[6].second, "1805955.95");

  // The fraction has three digits when the microseconds are whole milliseconds (45000 gives .045)
  // and six otherwise (45123 gives .045123). The time uses hyphens because the text becomes part
  // of a file name.
  EXPECT_EQ(downloadTimeText(localMillis(2024, 4, 5, 9, 3, 7) * 1000 + 45000), "2024-04-05 09-03-07.045");
  EXPECT_EQ(downloadTimeText(localMillis(2024, 4, 5, 9, 3, 7) * 1000 + 45123), "2024-04-05 09-03-07.045123");
}

// Points downloads and shares at temporary folders, replaces the system's share sheet with a
// recorder and stops the clock, so that file names can be predicted and nothing lands in the
// user's own folders.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(downloads_.isValid() && shares_.isValid());
    setDownloadFolder(downloads_.path());
    setShareDirectory(shares_.path());
    previous_ = setFileSharer([this](const QString& path) { shared_ << path; });
  }
  // The recorder captures this fixture, so the former sharer has to be put back before the fixture
  // is destroyed. The folder settings outlive a test as well and are cleared for the next one.
  void TearDown() override {
    setDownloadFolder({});
    setShareDirectory({});
    setFileSharer(previous_);
  }
  // Runs an export to its end (captures wait 20 ms).
  // Starts an export and waits for its answer (up to `waitMs`; none comes where nothing is written).
  static QString run(const std::function<void(std::function<void(QString)>)>& start, int waitMs = 20000) {
    QString written;
    bool done = false;
    start([&](QString path) {
      written = path;
      done = true;
    });
    // The export runs on the database worker: wait for its answer, however busy the machine.
    if (!QTest::qWaitFor([&] { return done; }, waitMs)) return {};
    return written;
  }

  QTemporaryDir downloads_, shares_;
  QStringList shared_;
  FileSharer previous_;
  // The clock stands still at 09:03:07, so exports within one test share a timestamp and compete
  // for the same file name.
  platform::ScopedClock clock_{std::make_shared<platform::ManualClock>(localMillis(2024, 4, 5, 9, 3, 7) * 1000)};
  std::vector<BarChartData> accounts_{{"Cash", 100, 6}, {"Bank", 50, 3}};
};

TEST_F(ExportTest, DownloadsAndSharesWriteTheirFilesUnderTheirNames) {
  HomeController controller;
  for (ExportKind kind : {ExportKind::csv, ExportKind::xls}) {
    const QString path = run([&](auto done) { downloadExport(kind, &controller, accounts_, done); });
    // The xls kind produces the .xlsx format, so the extension differs from the name of the kind.
    const QString ext = kind == ExportKind::csv ? "csv" : "xlsx";
    EXPECT_EQ(path, downloads_.path() + "/2024-04-05 09-03-07.000." + ext);
    if (kind == ExportKind::csv) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_TRUE(file.readAll().startsWith("Cash And Bank,Outstandings\r\n"));
      continue;
    }
    const auto book = reports::test::readWorkbook(path.toStdString());
    ASSERT_TRUE(book.ok);
    EXPECT_EQ(book.text("A1"), "Cash And Bank");
    EXPECT_EQ(book.text("B1"), "OutStandings");
    EXPECT_TRUE(book.cells.at("A1").style.bold);
    EXPECT_FALSE(book.anyFormula());
  }
  const QString shared = run([&](auto done) { shareExport(ExportKind::csv, &controller, accounts_, done); });
  EXPECT_EQ(shared, shares_.path() + "/Cash And Bank 2024-04-05 09-03-07.000.csv");
  EXPECT_EQ(shared_, QStringList{shared});

  // Nothing happens without accounts.
  EXPECT_EQ(run([&](auto done) { downloadExport(ExportKind::csv, &controller, {}, done); }), QString());
  EXPECT_EQ(run([&](auto done) { shareExport(ExportKind::png, &controller, {}, done); }), QString());
  // Just the CSV and the workbook from the loop are present, so the exports without accounts left
  // no file behind.
  EXPECT_EQ(QDir(downloads_.path()).entryList(QDir::Files).size(), 2);

  // A share that cannot be written opens no share sheet.
  QFile blocker(shares_.path() + "/not a folder");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  setShareDirectory(blocker.fileName() + "/shares");
  EXPECT_EQ(run([&](auto done) { shareExport(ExportKind::xls, &controller, accounts_, done); }), QString());
  EXPECT_EQ(shared_, QStringList{shared});
}

// A share goes into the private folder of shares in the data folder (0700), made its owner's only
// (0600) before it is handed on, never into the system's temporary folder for every user to read;
// the next start removes what earlier runs shared, and what the data folder holds besides stays.
TEST_F(ExportTest, ASharedFileIsTheOwnersOnlyAndGoneAtTheNextStart) {
  namespace fs = std::filesystem;
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  const fs::path folder = data.path().toStdString();
  platform::setApplicationDataFolder(folder);
  // Clears the folder set by SetUp. With no share directory set, shares go to "shared" under the
  // data folder, and that default is what this test examines.
  setShareDirectory({});
  HomeController controller;
  std::vector<QString> shares;
  for (ExportKind kind : {ExportKind::csv, ExportKind::xls}) {
    shares.push_back(run([&](auto done) { shareExport(kind, &controller, accounts_, done); }));
    ASSERT_FALSE(shares.back().isEmpty());
    const fs::path shared = shares.back().toStdString();
    EXPECT_EQ(shared.parent_path(), folder / "shared");
    // The mask keeps the nine read, write and execute bits, so equality also proves that group and
    // others have no access at all.
    EXPECT_EQ(fs::status(shared.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(shared_, QStringList(shares.begin(), shares.end()));
  // Stands for the settings that live in the data folder beside the shares; the clean-up below
  // must leave it alone.
  std::ofstream(folder / "kvlumo.ini") << "[General]\n";

  // Called directly in place of a restart. Both shared files must be gone afterwards, whichever
  // kind they are.
  removeWorkingFilesLeftBehind();
  for (const QString& path : shares) EXPECT_FALSE(fs::exists(path.toStdString())) << path.toStdString();
  EXPECT_TRUE(fs::exists(folder / "kvlumo.ini"));
  platform::setApplicationDataFolder({});
}

// Exports made at the same moment, or on the same day, are all kept: a share is named after what
// it holds and when, and a name already taken in the folder is numbered.
TEST_F(ExportTest, NoExportReplacesAnEarlierOne) {
  HomeController controller;
  EXPECT_EQ(shareFileName(ExportKind::xls, localMillis(2024, 4, 5, 9, 3, 7) * 1000 + 45123),
            "Cash And Bank 2024-04-05 09-03-07.045123.xlsx");
  EXPECT_EQ(shareFileName(ExportKind::jpeg, localMillis(2024, 4, 5, 9, 3, 7) * 1000), "Cash And Bank 2024-04-05 09-03-07.000.jpeg");
  struct Case {
    ExportKind kind;
    bool share;
    QStringList names;  // three exports at the same moment, in order
  } cases[] = {
      {ExportKind::csv, true,
       {"Cash And Bank 2024-04-05 09-03-07.000.csv", "Cash And Bank 2024-04-05 09-03-07.000 (2).csv",
        "Cash And Bank 2024-04-05 09-03-07.000 (3).csv"}},
      {ExportKind::xls, true,
       {"Cash And Bank 2024-04-05 09-03-07.000.xlsx", "Cash And Bank 2024-04-05 09-03-07.000 (2).xlsx",
        "Cash And Bank 2024-04-05 09-03-07.000 (3).xlsx"}},
      {ExportKind::csv, false,
       {"2024-04-05 09-03-07.000.csv", "2024-04-05 09-03-07.000 (2).csv", "2024-04-05 09-03-07.000 (3).csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.first().toStdString());
    QStringList written;
    for (int i = 0; i < 3; ++i) {
      std::vector<BarChartData> accounts = accounts_;
      // The cash balance becomes 100, 101 and 102, so the contents tell which export a file came
      // from.
      accounts.front().balance += i;  // each export holds its own figures
      const QString path = run([&](auto done) {
        c.share ? shareExport(c.kind, &controller, accounts, done) : downloadExport(c.kind, &controller, accounts, done);
      });
      written << QFileInfo(path).fileName();
    }
    EXPECT_EQ(written, c.names);
    // Only the CSV can be searched as plain text; a workbook is a compressed archive.
    if (c.kind != ExportKind::csv) continue;
    // Each file still holds what was exported into it.
    const QString folder = c.share ? shares_.path() : downloads_.path();
    for (int i = 0; i < 3; ++i) {
      QFile file(folder + "/" + c.names[i]);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      // The numbering must follow the order of the exports: the file marked (2) holds
      // "Cash,101.00" and the one marked (3) holds "Cash,102.00". Overwriting would leave the
      // wrong figure in an earlier file.
      EXPECT_TRUE(file.readAll().contains("Cash," + QByteArray::number(100 + i) + ".00\r\n")) << i;
    }
  }
}

// A download chosen from the panel's menu says where its file went, on the bar of its window, as
// the statements' downloads do; one that cannot be written says so and claims nothing.
TEST_F(ExportTest, ADownloadSaysWhereItsFileWent) {
  HomeController controller;
  QWidget window;
  window.resize(640, 480);
  auto* layout = new QVBoxLayout(&window);
  ExportMenuButton* button = downloadPopMenu(&controller, accounts_);
  layout->addWidget(button);
  controller.screenshotController.bind(&window);
  window.show();
  std::vector<std::pair<QString, SnackBarTypes>> said;
  // The observer is shared by the whole program and writes into a local vector, so the previous
  // one is kept and put back at the end.
  const SnackBarObserver previous =
      setSnackBarObserver([&](const QString& text, SnackBarTypes type, int) { said.emplace_back(text, type); });
  // The third entry repeats the first while the clock stands still, so its message must name the
  // numbered file that was really written and not the name first tried.
  struct Case {
    const char* entry;
    const char* message;
    const char* name;
  } cases[] = {
      {"Download CSV", "CSV Downloaded Successfully: ", "2024-04-05 09-03-07.000.csv"},
      {"Download XLS", "XLS Downloaded Successfully: ", "2024-04-05 09-03-07.000.xlsx"},
      {"Download CSV", "CSV Downloaded Successfully: ", "2024-04-05 09-03-07.000 (2).csv"},
  };
  SnackBarHost* bar = SnackBarHost::of(&window);
  // Clears the earlier messages before triggering the menu entry, so the wait ends on the message
  // of this download. It returns false if none comes within 20 seconds.
  auto choose = [&](const QString& entry) {
    said.clear();
    for (QAction* action : button->menu()->actions())
      if (action->text() == entry) action->trigger();
    return QTest::qWaitFor([&] { return !said.empty(); }, 20000);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(choose(QString::fromLatin1(c.entry)));
    const QString path = downloads_.path() + "/" + c.name;
    EXPECT_TRUE(QFileInfo::exists(path));
    const QString expected = QString::fromLatin1(c.message) + QDir::toNativeSeparators(path);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].first, expected);
    EXPECT_EQ(said[0].second, SnackBarTypes::success);
    EXPECT_EQ(bar->currentText(), expected);  // on the window the panel is in
    // A message whose point is a path stays long enough to read the path, not the one second of
    // a short message.
    EXPECT_GE(bar->currentDurationSeconds(), 3) << expected.size() << " characters";
    // Takes the message down so that the next round reads its own text from the bar.
    bar->dismissCurrent();
  }

  // A folder that cannot take the file: an error naming it, no success, nothing written.
  QFile blocker(downloads_.path() + "/not a folder");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The download folder now lies beneath a regular file, so it can be neither created nor written
  // to.
  setDownloadFolder(blocker.fileName() + "/downloads");
  ASSERT_TRUE(choose(QStringLiteral("Download XLS")));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].second, SnackBarTypes::error);
  EXPECT_TRUE(said[0].first.startsWith("The file ")) << said[0].first.toStdString();
  EXPECT_TRUE(said[0].first.endsWith(" could not be saved")) << said[0].first.toStdString();
  setSnackBarObserver(previous);
}

TEST_F(ExportTest, ImagesAreCapturedWithTheMenusHiddenAndNothingIsWrittenWithoutARegion) {
  HomeController controller;
  // No widget is bound to the screenshot controller yet, so there is nothing to capture and no
  // file is reported. The wait is cut to one second because it may have to run out.
  EXPECT_EQ(run([&](auto done) { downloadExport(ExportKind::png, &controller, accounts_, done); }, 1000), QString());
  EXPECT_TRUE(controller.showExportMenus.value());

  QWidget panel;
  panel.resize(300, 200);
  panel.show();
  controller.screenshotController.bind(&panel);
  std::vector<bool> seen;
  QObject context;
  // Listening starts after the attempt without a region, so the recorded values belong to the
  // three captures below.
  controller.showExportMenus.listen(&context, [&](bool shown) { seen.push_back(shown); });
  // Downloaded images carry the prefix "file_name", while a shared file is named after what it
  // holds. A null format marks the PDF, which is checked by its leading signature instead of being
  // loaded as an image.
  struct Case {
    ExportKind kind;
    bool share;
    const char* name;
    const char* format;
  } cases[] = {{ExportKind::png, false, "file_name2024-04-05 09-03-07.000.png", "PNG"},
               {ExportKind::jpeg, false, "file_name2024-04-05 09-03-07.000.jpeg", "JPEG"},
               {ExportKind::pdf, true, "Cash And Bank 2024-04-05 09-03-07.000.pdf", nullptr}};
  for (const auto& c : cases) {
    const QString path = run([&](auto done) {
      c.share ? shareExport(c.kind, &controller, accounts_, done) : downloadExport(c.kind, &controller, accounts_, done);
    });
    EXPECT_EQ(QFileInfo(path).fileName(), QString::fromLatin1(c.name));
    if (c.format) {
      QImage image;
      EXPECT_TRUE(image.load(path, c.format));
      // A fresh grab of the panel has the same device pixel ratio, so equal sizes mean the whole
      // panel was captured at full resolution.
      EXPECT_EQ(image.size(), panel.grab().size());
    } else {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_TRUE(file.readAll().startsWith("%PDF"));
    }
  }
  // Each of the three captures hides the menus and then shows them again, which gives three pairs
  // of false and true. A missing true would mean the menus stayed hidden after an export.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true, false, true}));
}

}  // namespace
}  // namespace kv::app::home::test
