// The statement controller over a real book: its default period, the query of each report type,
// a new date or period loading again (the latest query winning), a failed query, and the three
// workbooks written from it.
#include "reports/report_controller.h"

#include "app/reports/reports_fixture.h"
#include "app/reports/workbook_reader.h"
#include "data/session.h"
#include "platform/log.h"
#include "reports/statement_screens.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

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

// From the books' second year on, the profit and loss account and the trial balance still open
// on the financial year that holds today, whatever start the settings hold: an earlier year's
// 1 April (stored at 05:30 by a server on UTC), another day of an older book, or none.
TEST_F(StatementController, OpensOnTheCurrentFinancialYearWhateverYearTheSettingsName) {
  for (const std::optional<std::int64_t> stored :
       {std::optional(day(2022, 4, 1) + 330 * 60'000), std::optional(day(2021, 6, 15)), std::optional<std::int64_t>()}) {
    SCOPED_TRACE(stored.value_or(0));
    data::SessionValues v = data::session();
    v.financialSettings.fy_start_date = stored;
    data::replaceSession(v);
    for (const ReportType type : {ReportType::profit_loss, ReportType::trail_balance}) {
      CommonReportController c;
      c.onInit(type);
      EXPECT_EQ(c.fromDate().toMSecsSinceEpoch(), day(2024, 4, 1));
      EXPECT_EQ(c.toDate().toMSecsSinceEpoch(), day(2025, 3, 16) - 1);
      test::settle();
      EXPECT_TRUE(c.isLoaded());
    }
  }
}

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

// The download menu of each statement screen, chosen as a person does: each layout writes its
// own workbook under a name that says the layout, so the second of one period never replaces the
// first, and each file is opened.
TEST_F(StatementController, EachLayoutDownloadsItsOwnWorkbookAndOpensIt) {
  struct Case {
    ReportType type;
    QString name;  // before " (<layout>).xlsx"
    std::string title;  // row 4
  };
  const Case cases[] = {
      {ReportType::balance_sheet, QStringLiteral("Balance Sheet 15-Mar-2025"), "Balance Sheet"},
      {ReportType::profit_loss, QStringLiteral("Profit and Loss 01-Apr-2024 to 15-Mar-2025"), "Profit & Loss A/c"},
      {ReportType::trail_balance, QStringLiteral("Trail Balance 01-Apr-2024 to 15-Mar-2025"), "Trail Balance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    CommonReportController controller;
    controller.onInit(c.type);
    StatementScreen screen(&controller, c.type);
    screen.resize(1280, 800);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    test::settle();
    auto* download = screen.findChild<QToolButton*>(QStringLiteral("downloadReport"));
    ASSERT_NE(download, nullptr);
    const QStringList layouts{QStringLiteral("Group Wise"), QStringLiteral("Group with Ledger")};
    for (const QString& layout : layouts) {
      // The button opens its menu and waits in it: the entry is clicked from inside that wait.
      bool chosen = false;
      QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
          if (a->text() == layout) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            chosen = true;
            return;
          }
        menu->close();
      });
      QTest::mouseClick(download, Qt::LeftButton);
      ASSERT_TRUE(chosen) << layout.toStdString();
      test::settle();
    }
    QStringList expected;
    for (const QString& layout : layouts) expected << c.name + QStringLiteral(" (") + layout + QStringLiteral(").xlsx");
    QStringList written = files(downloads_);
    written.sort();
    EXPECT_EQ(written, expected);
    ASSERT_EQ(opened.size(), 2u);
    ASSERT_EQ(messages.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(QFileInfo(opened[i]).fileName(), expected[static_cast<qsizetype>(i)]);
      const auto book = test::readWorkbook(opened[i].toStdString());
      EXPECT_EQ(book.text("A4"), c.title);
      EXPECT_FALSE(book.anyFormula());
      // Each download says where its file went.
      EXPECT_EQ(messages[i].text, QStringLiteral("XLS Downloaded Successfully: ") + QDir::toNativeSeparators(opened[i]));
      EXPECT_EQ(messages[i].type, SnackBarTypes::success);
    }
    // The same download again (another book's statement of the same period has the same name)
    // keeps the first file and writes the second under a numbered name.
    const QByteArray first = [&] {
      QFile f(opened[0]);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QString again;
    DownloadReportButton::generateRoportType(&controller, c.type, QStringLiteral("Group Wise"),
                                             [&](QString path) { again = path; });
    test::settle();
    EXPECT_EQ(QFileInfo(again).fileName(), c.name + QStringLiteral(" (Group Wise) (2).xlsx"));
    QFile kept(opened[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), first);
    EXPECT_EQ(files(downloads_).size(), 3);
    for (const QString& path : opened) QFile::remove(path);
    opened.clear();
    messages.clear();
  }
}

// Before a statement has loaded, its download writes nothing (the trial balance queries for
// itself).
TEST_F(StatementController, ADownloadBeforeTheStatementLoadedWritesNothing) {
  for (const ReportType type : {ReportType::balance_sheet, ReportType::profit_loss}) {
    CommonReportController controller;
    controller.onInit(type);
    QString written = QStringLiteral("none yet");
    DownloadReportButton::generateRoportType(&controller, type, QStringLiteral("Group Wise"),
                                             [&](QString path) { written = path; });
    EXPECT_EQ(written, QString());
    EXPECT_TRUE(files(downloads_).isEmpty());
    test::settle();
  }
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
