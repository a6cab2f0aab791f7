// The day book: which documents it lists and with which postings, its workbook's layout, the
// download and the share, the hub's names and the screens as a user meets them.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "app/reports/reports_fixture.h"
#include "app/reports/workbook_reader.h"
#include "platform/log.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "reports/reports_controller.h"
#include "reports/reports_screens.h"
#include "shell/routes.h"
#include "shell/screen_type.h"

namespace kv::app::reports {
namespace {

using test::day;
using test::LedgerBook;

class DayBook : public test::ReportsFixture {
 protected:
  // A document header of the selected business unless another is given.
  static void header(const std::string& txn, std::optional<std::int64_t> date, const Json& moduleType,
                     const Json& status = "TRAP", int deleted = 0, std::string business = {}, const Json& amount = 100.0) {
    LedgerBook::insert("txn_common_journal",
                       {{"txn_uuid", txn}, {"txn_number", txn + "-no"}, {"txn_date", date ? Json(*date) : Json()},
                        {"module_type", moduleType}, {"txn_status", status}, {"txn_amount", amount},
                        {"is_deleted", deleted},
                        {"business_uuid", business.empty() ? *data::selectedBusinessUuid() : business}});
  }
  static void posting(const std::string& txn, const std::string& account, const Json& debit, const Json& credit) {
    LedgerBook::insert("txn_account_postings",
                       {{"txn_uuid", txn}, {"account_uuid", account}, {"debit_amount", debit}, {"credit_amount", credit}});
  }
  std::vector<std::string> listed(std::int64_t from, std::int64_t to) {
    std::vector<std::string> out;
    for (const CustomRow& r : loadDayBook(from, to, 2)) out.push_back(r.txnUuid);
    return out;
  }
};

TEST_F(DayBook, ListsTheKindsThatPostOfThisBusinessNewestFirstBothBoundsIncluded) {
  const std::int64_t from = day(2025, 3, 1), to = day(2025, 3, 31);
  header("kept-from", from, "INV");
  header("kept-to", to, "RCP", "TRPD");
  header("kept-mid", day(2025, 3, 10), "MJL");
  header("before", from - 1, "INV");
  header("after", to + 1, "INV");
  header("voided", day(2025, 3, 11), "INV", "TRVD");
  header("no-status", day(2025, 3, 11), "INV", nullptr);
  header("no-kind", day(2025, 3, 11), nullptr);
  header("no-date", std::nullopt, "INV");
  for (const char* kind : {"SOR", "POR", "SDC", "SQU"}) header(std::string("kind-") + kind, day(2025, 3, 12), kind);
  header("deleted", day(2025, 3, 13), "PMT", "TRPD", 1);
  header("other-business", day(2025, 3, 13), "INV", "TRAP", 0, "another-business");
  EXPECT_EQ(listed(from, to), (std::vector<std::string>{"kept-to", "kept-mid", "kept-from"}));
  EXPECT_TRUE(listed(day(2024, 1, 1), day(2024, 1, 2)).empty());
}

TEST_F(DayBook, EachDocumentCarriesItsOwnPostingsInStoredOrderWithTheirAccounts) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  const std::string nameless = book.account("", type::assets, std::nullopt);
  LedgerBook::insert("chart_of_accounts", {{"uuid", "no-name"}, {"account_type_uuid", type::assets}});
  header("a", day(2025, 3, 5), "INV", "TRAP", 0, {}, 1500.0);
  header("b", day(2025, 3, 6), "EXP", "TRAP", 0, {}, nullptr);
  header("c", day(2025, 3, 7), "PMT", "TRPD", 0, {}, 0.0);
  posting("a", cash, 1500.0, 0.0);
  posting("b", cash, 0.0, 40.0);
  posting("a", "gone", nullptr, 1500.0);
  posting("b", "no-name", 40.0, nullptr);
  posting("elsewhere", cash, 7.0, 0.0);
  (void)nameless;
  db::RE_ZARIRAROdb().queryRows("UPDATE txn_common_journal SET txn_amount = NULL WHERE txn_uuid = 'b'");

  const auto rows = loadDayBook(day(2025, 3, 1), day(2025, 3, 31), 2);
  ASSERT_EQ(rows.size(), 3u);
  const CustomRow& c = rows[0];
  EXPECT_EQ(c.txnUuid, "c");
  EXPECT_EQ(c.amount, "0.00");
  EXPECT_TRUE(c.debits.empty() && c.credits.empty() && c.accountNames.empty());
  const CustomRow& b = rows[1];
  EXPECT_EQ(b.amount, "");
  EXPECT_EQ(b.accountNames, (std::vector<std::string>{"Till", ""}));
  EXPECT_EQ(b.debits, (std::vector<double>{0, 40}));
  EXPECT_EQ(b.credits, (std::vector<double>{40, 0}));
  const CustomRow& a = rows[2];
  EXPECT_EQ(a.date, "05 Mar, 25");
  EXPECT_EQ(a.txnNumber, "a-no");
  EXPECT_EQ(a.moduleType, "INV");
  EXPECT_EQ(a.amount, "1500.00");
  EXPECT_EQ(a.accountNames, (std::vector<std::string>{"Till", ""}));
  EXPECT_EQ(a.debits, (std::vector<double>{1500, 0}));
  EXPECT_EQ(a.credits, (std::vector<double>{0, 1500}));
}

// A limit counts documents, not postings: each of the first documents comes whole. Documents of
// one moment come the later made first, with or without a limit.
TEST_F(DayBook, TheFirstDocumentsComeWithAllTheirPostingsAndOneMomentTheLaterMadeFirst) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  const std::int64_t moment = day(2025, 3, 10);
  header("older", day(2025, 3, 2), "INV");
  header("made-first", moment, "RCP");
  header("made-second", moment, "PMT");
  header("newest", day(2025, 3, 12), "MJL");
  for (const char* txn : {"made-second", "newest", "made-first", "newest", "made-second", "newest"})
    posting(txn, cash, 1.0, 0.0);
  struct Case {
    std::optional<std::size_t> limit;
    std::vector<std::string> documents;
  };
  for (const Case& k : {Case{std::nullopt, {"newest", "made-second", "made-first", "older"}},
                        Case{1, {"newest"}}, Case{2, {"newest", "made-second"}},
                        Case{3, {"newest", "made-second", "made-first"}}, Case{0, {}}}) {
    const auto rows = loadDayBook(day(2025, 3, 1), day(2025, 3, 31), 2, k.limit);
    std::vector<std::string> documents;
    for (const CustomRow& r : rows) documents.push_back(r.txnUuid);
    EXPECT_EQ(documents, k.documents) << (k.limit ? *k.limit : 99);
    for (const CustomRow& r : rows) {
      const std::size_t postings = r.txnUuid == "newest" ? 3 : r.txnUuid == "made-second" ? 2 : r.txnUuid == "made-first" ? 1 : 0;
      EXPECT_EQ(r.accountNames.size(), postings) << r.txnUuid;
      EXPECT_EQ(r.debits.size(), postings) << r.txnUuid;
    }
  }
}

TEST_F(DayBook, TheOpeningPeriodAndAPickedPeriodAndTheLatestLoadWins) {
  // The opening period runs over whole days: from 30 days before today to the end of today.
  header("today-last-moment", day(2025, 3, 16) - 1, "INV");
  header("late-today", kNow + 1, "INV");
  header("tomorrow", day(2025, 3, 16), "INV");
  header("a-month-ago", day(2025, 2, 13), "INV");
  header("earlier", day(2025, 2, 13) - 1, "INV");
  ReportsController c;
  c.getDayBookData();
  test::settle();
  std::vector<std::string> shown;
  for (const CustomRow& r : c.dayBookRows()) shown.push_back(r.txnUuid);
  EXPECT_EQ(shown, (std::vector<std::string>{"today-last-moment", "late-today", "a-month-ago"}));

  c.pickPeriod(QDate(2024, 1, 1), QDate(2024, 1, 31));
  c.pickPeriod(QDate(2025, 3, 15), QDate(2025, 3, 15));
  test::settle();
  ASSERT_EQ(c.dayBookRows().size(), 2u);
  EXPECT_EQ(c.dayBookRows()[1].txnUuid, "late-today");
  EXPECT_EQ(c.toDate().toMSecsSinceEpoch(), day(2025, 3, 16) - 1);
}

TEST_F(DayBook, AFailedLoadIsShownAndKeepsTheList) {
  header("today", kNow - 1, "INV");
  ReportsController c;
  c.getDayBookData();
  test::settle();
  ASSERT_EQ(c.dayBookRows().size(), 1u);

  db::RE_ZARIRAROdb().executeWrite({"ALTER TABLE txn_account_postings RENAME TO postings_gone", {}});
  kv::platform::CapturedLog log;
  c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 15));
  test::settle();
  EXPECT_EQ(c.dayBookRows().size(), 1u);
  // The database's words (naming the missing table) go to the log only.
  EXPECT_EQ(c.error(), QStringLiteral("The day book could not be read"));
  EXPECT_TRUE(log.contains("txn_account_postings"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, c.error());
  EXPECT_EQ(messages[0].type, SnackBarTypes::error);
}

TEST_F(DayBook, TheWorkbookPutsEachPostingOnItsOwnRowUnderItsDocument) {
  const std::vector<CustomRow> rows{
      {"05 Mar, 25", "INV-1", "a", "INV", "1500.00", {1500, 0}, {0, 1500}, {"Till", "Sales"}},
      {"06 Mar, 25", "MJL-2", "b", "MJL", "", {}, {}, {}},
      {"07 Mar, 25", "PMT-3", "c", "PMT", "0.00", {0.5}, {0}, {"Rent"}},
  };
  const Sheet sheet = dayBookSheet(rows, [](double v) { return kv::realText(v); });
  std::vector<std::vector<std::string>> written;
  for (int r = 1; r <= sheet.lastRow(); ++r) {
    std::vector<std::string> line;
    for (int col = 0; col < 5; ++col) line.push_back(sheet.text(r, col));
    written.push_back(line);
  }
  EXPECT_EQ(written, (std::vector<std::vector<std::string>>{
                         {"Date", "Txn No.", "Particulars", "Debit Amount ", "Credit Amount "},
                         {"05 Mar, 25", "INV-1", "Till", "1500.0", "0.0"},
                         {"", "", "Sales", "0.0", "1500.0"},
                         {"06 Mar, 25", "MJL-2", "", "", ""},
                         {"07 Mar, 25", "PMT-3", "Rent", "0.5", "0.0"}}));
  EXPECT_EQ(sheet.find("D1")->style.name, "Heading 4");
  EXPECT_TRUE(sheet.find("D1")->style.bold);
}

TEST_F(DayBook, DownloadAndShareWriteTheDayBookWithTheirAmountTexts) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  header("a", day(2025, 3, 5), "INV");
  posting("a", cash, 1500.0, 0.0);
  ReportsController c;
  EXPECT_EQ(c.downloadXLS(), QString());  // nothing loaded: nothing written, nothing said
  EXPECT_EQ(c.shareXLS(), QString());
  EXPECT_TRUE(messages.empty());
  c.getDayBookData();
  test::settle();

  const QString downloaded = c.downloadXLS();
  EXPECT_EQ(QFileInfo(downloaded).fileName(), QString::number(kNow) + QStringLiteral(".xlsx"));
  EXPECT_EQ(QFileInfo(downloaded).absolutePath(), QFileInfo(downloads_.path()).absoluteFilePath());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "XLS Downloaded Successfully");
  EXPECT_EQ(messages[0].type, SnackBarTypes::success);
  auto book = test::readWorkbook(downloaded.toStdString());
  EXPECT_EQ(book.text("C2"), "Till");
  EXPECT_EQ(book.text("D2"), "1500.0");
  EXPECT_EQ(book.text("E2"), "0.0");
  EXPECT_FALSE(book.anyFormula());

  const QString shared = c.shareXLS();
  EXPECT_EQ(QFileInfo(shared).absolutePath(), QFileInfo(shares_.path()).absoluteFilePath());
  EXPECT_EQ(sharedFiles, (std::vector<QString>{shared}));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(QFileInfo(shared).suffix(), QStringLiteral("xlsx"));
  book = test::readWorkbook(shared.toStdString());
  EXPECT_EQ(book.text("D2"), "1500.00");
  EXPECT_EQ(book.text("E2"), "0.00");
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(DayBook, TheHubOpensTheDayBookForElevenNamesOnly) {
  const auto groups = reportGroups();
  ASSERT_EQ(groups.size(), 10u);
  EXPECT_EQ(groups[2].names, (std::vector<std::string>{"Barcode", "Barcode"}));
  EXPECT_EQ(groups[9].title, "TDS Reports");

  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  {
    ArdenoApp app;
    Navigator& navigator = app.navigator();
    navigator.replaceAll(QString::fromLatin1(routes::reports));
    auto* hub = qobject_cast<Reports*>(navigator.currentWidget());
    ASSERT_NE(hub, nullptr);
    ReportsController* controller = hub->controller();
    int opened = 0;
    for (const ReportGroup& g : groups) {
      for (const std::string& name : g.names) {
        const bool opens = moveToScreen(navigator, name);
        if (!opens) {
          EXPECT_EQ(navigator.currentRoute(), QString::fromLatin1(routes::reports)) << name;
          continue;
        }
        ++opened;
        EXPECT_EQ(navigator.currentRoute(), QString::fromLatin1(routes::purchaseRegister)) << name;
        auto* dayBook = qobject_cast<PurchaseRegister*>(navigator.currentWidget());
        ASSERT_NE(dayBook, nullptr);
        EXPECT_EQ(dayBook->controller(), controller) << name;  // the hub's controller
        EXPECT_EQ(controller->screenName(), ScreenTitle::dayBook);
        navigator.pop();
      }
    }
    EXPECT_EQ(opened, 11);
    test::settle();
  }
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

TEST_F(DayBook, HubGroupsOpenOneByOneAndKeepTheirStateInTheController) {
  ReportsController c;
  Reports hub(&c);
  auto headers = hub.findChildren<CustomExpandableWidget*>();
  ASSERT_EQ(headers.size(), 10);
  auto visibleNames = [&] {
    QStringList names;
    for (auto* b : hub.findChildren<QPushButton*>(QStringLiteral("reportName")))
      if (b->isVisibleTo(&hub)) {
        // As the button shows its text: a lone "&" marks a shortcut key and is not drawn.
        QString shown = b->text();
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        names << shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
      }
    return names;
  };
  EXPECT_TRUE(visibleNames().isEmpty());
  c.groups[5].expanded->set(true);
  EXPECT_EQ(visibleNames(), (QStringList{"Balance Sheet", "Profit & Loss", "Cash Flow", "Funds Flow"}));
  c.groups[3].expanded->set(true);
  EXPECT_EQ(visibleNames().size(), 7);
  hub.resize(1280, 800);
  hub.show();
  test::shoot(&hub, QStringLiteral("reports_hub_desktop"));
  c.groups[5].expanded->set(false);
  EXPECT_EQ(visibleNames(), (QStringList{"Cash Book", "Bank Book", "Bank Reconcillation"}));
}

TEST_F(DayBook, TheScreenShowsNoDataFoundThenOneOpenTilePerDocument) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  header("a", day(2025, 3, 5), "INV", "TRAP", 0, {}, 0.0);
  header("b", day(2025, 3, 6), "XYZ");
  posting("a", cash, 0.0, 25.0);
  ReportsController c;
  PurchaseRegister screen(&c);
  auto* empty = screen.findChild<QWidget*>(QStringLiteral("emptyState"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisibleTo(&screen));
  test::settle();
  EXPECT_FALSE(empty->isVisibleTo(&screen));
  CardGridView* list = screen.list();
  ASSERT_EQ(list->model()->rowCount(), 2);
  // The tiles the list draws, made for their rows.
  auto tile = [&](int row) {
    const QModelIndex index = list->model()->index(row, 0);
    std::unique_ptr<QWidget> made = list->cards()->card(index, QSize(800, 300));
    return std::unique_ptr<CustomListItemWithData>(qobject_cast<CustomListItemWithData*>(made.release()));
  };
  EXPECT_EQ(tile(0)->title(), "XYZ");  // a code that names no kind
  EXPECT_EQ(tile(1)->title(), "Sales Invoice");
  EXPECT_TRUE(tile(1)->expanded());
  EXPECT_EQ(tile(1)->findChild<QLabel*>(QStringLiteral("tileAmount"))->text(), "Amount: <b>0.00</b>");
  EXPECT_EQ(tile(1)->findChild<QLabel*>(QStringLiteral("postingDebit"))->text(), "-");
  EXPECT_EQ(tile(1)->findChild<QLabel*>(QStringLiteral("postingCredit"))->text(), "25.00");
  EXPECT_EQ(tile(0)->findChildren<QLabel*>(QStringLiteral("postingAccount")).size(), 0);
  screen.resize(1280, 800);
  screen.show();
  test::settle();
  test::shoot(&screen, QStringLiteral("day_book_desktop"));
  screen.resize(400, 760);
  test::settle();
  test::shoot(&screen, QStringLiteral("day_book_phone"));

  // A click on a tile's header closes it and a second opens it again; a click on its postings
  // does neither.
  const QModelIndex second = list->model()->index(1, 0);
  const int open = list->visualRect(second).height();
  const QPoint onHeader = list->visualRect(second).topLeft() + QPoint(20, 10);
  const QPoint postings = list->visualRect(second).bottomLeft() + QPoint(20, -5);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, postings);
  EXPECT_TRUE(screen.expanded(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onHeader);
  EXPECT_FALSE(screen.expanded(1));
  EXPECT_FALSE(tile(1)->expanded());
  EXPECT_LT(list->visualRect(second).height(), open);
  EXPECT_TRUE(screen.expanded(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onHeader);
  EXPECT_TRUE(screen.expanded(1));
  EXPECT_EQ(list->visualRect(second).height(), open);
  // Other rows read, every tile is open.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onHeader);
  header("c", day(2025, 3, 4), "INV");
  c.getDayBookData();
  test::settle();
  ASSERT_EQ(list->model()->rowCount(), 3);
  EXPECT_TRUE(screen.expanded(1));
}

// A long period: the list shows the first screenful at once and the rest under it when it comes,
// leaving the tiles the user already closed as they are; every row is then in the list, the last
// one at the end of its scroll bar. Rows read anew all open again.
TEST_F(DayBook, ALongPeriodShowsItsFirstScreenfulThenTheRestUnderIt) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  constexpr int kDocuments = 130;
  for (int i = 0; i < kDocuments; ++i) {
    const std::string txn = "d" + std::to_string(i);
    header(txn, day(2025, 3, 1) + i * 60'000, "INV");
    posting(txn, cash, 1.0 + i, 0.0);
  }
  ReportsController c;
  PurchaseRegister screen(&c);
  screen.resize(1280, 800);
  screen.show();
  CardGridView* list = screen.list();
  std::vector<std::size_t> arrived;
  c.dayBookRows.listen(&screen, [&](const std::vector<CustomRow>& rows) {
    arrived.push_back(rows.size());
    if (arrived.size() != 1) return;
    // The first screenful is on the screen: the user closes the first tile.
    EXPECT_EQ(list->model()->rowCount(), static_cast<int>(kDayBookFirstScreen));
    EXPECT_FALSE(list->model()->canFetchMore({}));
    const QPoint onHeader = list->visualRect(list->model()->index(0, 0)).topLeft() + QPoint(20, 10);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onHeader);
    EXPECT_FALSE(screen.expanded(0));
  });
  c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 1));
  test::settle();
  EXPECT_EQ(arrived, (std::vector<std::size_t>{kDayBookFirstScreen, static_cast<std::size_t>(kDocuments)}));
  EXPECT_FALSE(screen.expanded(0));
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "d129-no");
  EXPECT_FALSE(list->model()->canFetchMore({}));
  ASSERT_EQ(list->model()->rowCount(), kDocuments);
  EXPECT_EQ(list->model()->index(kDocuments - 1, 0).data().toString(), "d0-no");
  // Ctrl+End on the clicked list shows the last tile.
  QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
  EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->model()->index(kDocuments - 1, 0))));

  // Read anew: the first screenful again, every tile open.
  c.getDayBookData();
  test::settle();
  EXPECT_TRUE(screen.expanded(0));
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "d129-no");
}

// A download or share asked for while only the first screenful of a long period is in writes
// the whole period once the rest has come; when the rest cannot be read, nothing is written and
// the user is told.
TEST_F(DayBook, AnExportAskedBeforeTheRestOfAPeriodHasTheWholePeriod) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  constexpr int kDocuments = 60;
  for (int i = 0; i < kDocuments; ++i) {
    const std::string txn = "d" + std::to_string(i);
    header(txn, day(2025, 3, 1) + i * 60'000, "INV");
    posting(txn, cash, 1.0 + i, 0.0);
  }
  for (const bool restFails : {false, true}) {
    SCOPED_TRACE(restFails ? "the rest fails" : "the rest comes");
    ReportsController c;
    std::vector<QString> asked;
    c.dayBookRows.listen(&c, [&](const std::vector<CustomRow>& rows) {
      if (rows.size() != kDayBookFirstScreen) return;
      EXPECT_FALSE(c.dayBookWhole);
      if (restFails) db::RE_ZARIRAROdb().executeWrite({"ALTER TABLE txn_account_postings RENAME TO postings_gone", {}});
      asked.push_back(c.downloadXLS());
      asked.push_back(c.shareXLS());
    });
    c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 1));
    test::settle();
    EXPECT_EQ(asked, (std::vector<QString>{QString(), QString()}));
    if (!restFails) {
      ASSERT_EQ(files(downloads_).size(), 1);
      ASSERT_EQ(sharedFiles.size(), 1u);
      for (const QString& written : {QDir(downloads_.path()).filePath(files(downloads_)[0]), sharedFiles[0]}) {
        const auto workbook = test::readWorkbook(written.toStdString());
        EXPECT_EQ(workbook.text("B2"), "d59-no");
        EXPECT_EQ(workbook.text("B" + std::to_string(kDocuments + 1)), "d0-no");
      }
      continue;
    }
    EXPECT_EQ(sharedFiles.size(), 1u);  // only the first case's
    EXPECT_EQ(files(downloads_).size(), 1);
    EXPECT_EQ(c.error(), QStringLiteral("The day book could not be read"));
    // Asked again with only the first screenful in: nothing is written, the user is told why.
    messages.clear();
    EXPECT_EQ(c.downloadXLS(), QString());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The day book could not be read");
    EXPECT_EQ(files(downloads_).size(), 1);
    db::RE_ZARIRAROdb().executeWrite({"ALTER TABLE postings_gone RENAME TO txn_account_postings", {}});
  }
}

}  // namespace
}  // namespace kv::app::reports
