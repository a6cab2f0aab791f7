// The statement controller over a real book: its default period, the query of each report type,
// a new date or period loading again (the latest query winning), a failed query, and the three
// workbooks written from it.
#include "reports/report_controller.h"

#include "app/reports/reports_fixture.h"
#include "app/reports/workbook_reader.h"
#include "platform/log.h"
#include "reports/statement_screens.h"

namespace kv::app::reports {
namespace {

using test::day;

double sectionTotal(const CommonReportController& c, const std::string& name) {
  for (const auto& s : c.master)
    if (s.name == name) return s.total;
  return -1;
}

class StatementController : public test::ReportsFixture {
 protected:
  void SetUp() override {
    ReportsFixture::SetUp();
    cash = book.account("Till", type::assets, std::nullopt);
    sales = book.account("Counter Sales", type::revenue, group::sales);
    // A sale in January, and one later today than the moment the screen opens.
    sale("s1", day(2025, 1, 10, 12 * 3600 * 1000), 1000);
    sale("s2", day(2025, 3, 15, 18 * 3600 * 1000), 500);
  }
  void sale(const std::string& txn, std::int64_t date, double amount) {
    test::LedgerBook::document(txn, date);
    test::LedgerBook::post(txn, cash, date, amount, 0, "ASST");
    test::LedgerBook::post(txn, sales, date, 0, amount, "REV");
  }
  std::string cash, sales;
};

TEST_F(StatementController, OpensOnTheFinancialYearToTheEndOfTodayAndTheBalanceSheetAsOnNow) {
  CommonReportController c;
  c.onInit(ReportType::profit_loss);
  EXPECT_EQ(c.fromDate().toMSecsSinceEpoch(), day(2024, 4, 1));
  EXPECT_EQ(c.toDate().toMSecsSinceEpoch(), day(2025, 3, 16) - 1);
  EXPECT_EQ(c.asOnDate().toMSecsSinceEpoch(), kNow);
  EXPECT_FALSE(c.isLoaded());
  EXPECT_TRUE(c.master.empty());
  test::settle();
  EXPECT_TRUE(c.isLoaded());
  EXPECT_EQ(sectionTotal(c, "Revenue"), 1500);  // the whole of today counts in a period

  EXPECT_EQ(toString(ReportType::profit_loss), "ReportType.profit_loss");
  struct Case {
    QVariant argument;
    std::optional<ReportType> type;
  };
  for (const Case& a : {Case{QStringLiteral("balance_sheet"), ReportType::balance_sheet},
                        Case{QStringLiteral("ReportType.trail_balance"), ReportType::trail_balance},
                        Case{QStringLiteral("profit"), std::nullopt}, Case{QVariant(), std::nullopt},
                        Case{QVariant(1), std::nullopt}})
    EXPECT_EQ(reportTypeArgument(a.argument), a.type) << a.argument.toString().toStdString();
}

TEST_F(StatementController, APickedAsOnDateCountsUpToTheEndOfThatDay) {
  platform::CapturedLog log;
  CommonReportController c;
  int updates = 0;
  QObject::connect(&c, &Controller::updated, [&] { ++updates; });
  c.onInit(ReportType::balance_sheet);
  test::settle();
  ASSERT_TRUE(c.isLoaded());
  EXPECT_EQ(sectionTotal(c, "Assets"), 1000);  // the later sale of today is not in yet

  c.pickAsOnDate(QDate(2025, 3, 15));
  EXPECT_FALSE(c.isLoaded());
  EXPECT_TRUE(log.contains("isUpdateCalling"));
  test::settle();
  EXPECT_TRUE(c.isLoaded());
  EXPECT_EQ(sectionTotal(c, "Assets"), 1500);
  EXPECT_EQ(c.asOnDate().toMSecsSinceEpoch(), day(2025, 3, 16) - 1);
  EXPECT_GE(updates, 3);  // loading, the new date, loaded
}

TEST_F(StatementController, ANewPeriodLoadsItsStatementAndTheLatestPeriodWins) {
  for (ReportType t : {ReportType::profit_loss, ReportType::trail_balance}) {
    CommonReportController c;
    c.onInit(t);
    test::settle();
    c.pickPeriod(QDate(2025, 1, 1), QDate(2025, 1, 31));
    c.pickPeriod(QDate(2025, 3, 15), QDate(2025, 3, 15));
    EXPECT_FALSE(c.isLoaded());
    test::settle();
    ASSERT_TRUE(c.isLoaded());
    EXPECT_EQ(c.fromDate().toMSecsSinceEpoch(), day(2025, 3, 15));
    EXPECT_EQ(c.toDate().toMSecsSinceEpoch(), day(2025, 3, 16) - 1);
    EXPECT_EQ(sectionTotal(c, "Revenue"), 500) << toString(t);
  }
}

TEST_F(StatementController, AFailedQueryShowsWhyAndKeepsThePreviousTree) {
  CommonReportController c;
  c.onInit(ReportType::trail_balance);
  test::settle();
  ASSERT_EQ(c.master.size(), 5u);

  data::replaceSession(data::SessionValues::initial());  // no business selected
  c.pickPeriod(QDate(2025, 1, 1), QDate(2025, 1, 31));
  test::settle();
  EXPECT_FALSE(c.isLoaded());
  EXPECT_TRUE(c.error().contains(QStringLiteral("No business is selected"))) << c.error().toStdString();
  EXPECT_EQ(c.master.size(), 5u);

  StatementScreen screen(&c, ReportType::trail_balance);
  auto* shown = screen.findChild<QLabel*>(QStringLiteral("statementError"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), c.error());
}

TEST_F(StatementController, EachDownloadWritesItsWorkbookUnderItsNameAndOpensIt) {
  struct Case {
    ReportType type;
    QString file;
    std::string title;  // row 4
  };
  const Case cases[] = {
      {ReportType::balance_sheet, QStringLiteral("Balance Sheet 15-Mar-2025.xlsx"), "Balance Sheet"},
      {ReportType::profit_loss, QStringLiteral("Profit and Loss 01-Apr-2024 to 15-Mar-2025.xlsx"), "Profit & Loss A/c"},
      {ReportType::trail_balance, QStringLiteral("Trail Balance 01-Apr-2024 to 15-Mar-2025.xlsx"), "Trail Balance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    CommonReportController controller;
    controller.onInit(c.type);
    // Before the statement has loaded the balance sheet and the profit and loss account write
    // nothing; the trial balance queries for itself.
    QString written = QStringLiteral("none yet");
    DownloadReportButton::generateRoportType(&controller, c.type, QStringLiteral("Group Wise"),
                                             [&](QString path) { written = path; });
    test::settle();
    if (c.type != ReportType::trail_balance) {
      EXPECT_EQ(written, QString());
      EXPECT_TRUE(files(downloads_).isEmpty());
      DownloadReportButton::generateRoportType(&controller, c.type, QStringLiteral("Group with Ledger"),
                                               [&](QString path) { written = path; });
      test::settle();
    }
    EXPECT_EQ(files(downloads_), QStringList{c.file});
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), written);
    const auto book = test::readWorkbook(written.toStdString());
    EXPECT_EQ(book.text("A4"), c.title);
    EXPECT_FALSE(book.anyFormula());
    QFile::remove(written);
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(StatementController, AFileThatCannotBeWrittenIsReportedAndNothingOpens) {
  setDownloadFolder(downloads_.filePath(QStringLiteral("not-a-folder")));
  QFile blocker(downloads_.filePath(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  CommonReportController c;
  c.onInit(ReportType::balance_sheet);
  test::settle();
  EXPECT_EQ(c.balanceSheetXlGenerator().exportBalanceSheetXLS(c.master, false), QString());
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, SnackBarTypes::error);
}

}  // namespace
}  // namespace kv::app::reports
