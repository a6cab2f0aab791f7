// The day book: which documents it lists and with which postings, its workbook's layout, the
// download and the share, the hub's names and the screens as a user meets them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "app/reports/reports_fixture.h"
#include "app/reports/workbook_reader.h"
#include "platform/log.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "reports/reports_controller.h"
#include "reports/reports_screens.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "support/wait_until.h"

extern char** environ;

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
  // Downloads (or shares) the day book and waits for the export's end: the written path or "".
  static QString exported(ReportsController& c, bool share) {
    std::optional<QString> written;
    const auto done = [&written](const QString& path) { written = path; };
    if (share) c.shareXLS(done);
    else c.downloadXLS(done);
    EXPECT_TRUE(kv::test::waitUntil([&] { return written.has_value(); }));
    return written.value_or(QString());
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
  for (const CustomRow& r : c.dayBook().first) shown.push_back(r.txnUuid);
  EXPECT_EQ(shown, (std::vector<std::string>{"today-last-moment", "late-today", "a-month-ago"}));

  c.pickPeriod(QDate(2024, 1, 1), QDate(2024, 1, 31));
  c.pickPeriod(QDate(2025, 3, 15), QDate(2025, 3, 15));
  test::settle();
  ASSERT_EQ(c.dayBook().count, 2u);
  EXPECT_EQ(c.dayBook().first.at(1).txnUuid, "late-today");
  EXPECT_EQ(c.toDate().toMSecsSinceEpoch(), day(2025, 3, 16) - 1);
}

TEST_F(DayBook, AFailedLoadIsShownAndKeepsTheList) {
  header("today", kNow - 1, "INV");
  ReportsController c;
  c.getDayBookData();
  test::settle();
  ASSERT_EQ(c.dayBook().count, 1u);

  db::RE_ZARIRAROdb().executeWrite({"ALTER TABLE txn_account_postings RENAME TO postings_gone", {}});
  kv::platform::CapturedLog log;
  c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 15));
  test::settle();
  EXPECT_EQ(c.dayBook().count, 1u);
  EXPECT_EQ(c.dayBook().first.size(), 1u);
  // The database's words (naming the missing table) go to the log only.
  EXPECT_EQ(c.error(), QStringLiteral("The day book could not be read"));
  EXPECT_TRUE(log.contains("txn_account_postings"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, c.error());
  EXPECT_EQ(messages[0].type, SnackBarTypes::error);
}

// The workbook as another program reads it: each posting on its own row under its document, the
// amounts as numbers at the business's decimal places (no float noise), a document without
// postings on one row of its own.
TEST_F(DayBook, TheWorkbookPutsEachPostingOnItsOwnRowUnderItsDocument) {
  const std::string till = book.account("Till", type::assets, std::nullopt);
  const std::string sales = book.account("Sales", type::revenue, std::nullopt);
  const std::string rent = book.account("Rent", type::expenses, std::nullopt);
  header("a", day(2025, 3, 5), "INV", "TRAP", 0, {}, 1500.0);
  posting("a", till, 1500.0, 0.0);
  posting("a", sales, 0.0, 1500.0);
  header("b", day(2025, 3, 6), "MJL", "TRAP", 0, {}, nullptr);
  header("c", day(2025, 3, 7), "PMT");
  posting("c", rent, 0.5427118644074653, 0.0);
  ReportsController c;
  c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 15));
  test::settle();
  const QString written = exported(c, false);
  ASSERT_FALSE(written.isEmpty());
  const auto workbook = test::readWorkbook(written.toStdString());
  ASSERT_TRUE(workbook.ok);
  std::vector<std::vector<std::string>> rows;
  for (int r = 1; r <= 5; ++r) {
    std::vector<std::string> line;
    for (const char* col : {"A", "B", "C", "D", "E"}) line.push_back(workbook.text(col + std::to_string(r)));
    rows.push_back(line);
  }
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                      {"Date", "Txn No.", "Particulars", "Debit Amount ", "Credit Amount "},
                      {"07 Mar, 25", "c-no", "Rent", "0.54", "0"},
                      {"06 Mar, 25", "b-no", "", "", ""},
                      {"05 Mar, 25", "a-no", "Till", "1500", "0"},
                      {"", "", "Sales", "0", "1500"}}));
  EXPECT_TRUE(workbook.cells.at("D1").style.bold);
  EXPECT_FALSE(workbook.anyFormula());
}

TEST_F(DayBook, DownloadAndShareWriteTheDayBook) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  header("a", day(2025, 3, 5), "INV");
  posting("a", cash, 1500.0, 0.0);
  ReportsController c;
  EXPECT_EQ(exported(c, false), QString());  // nothing loaded: nothing written, nothing said
  EXPECT_EQ(exported(c, true), QString());
  EXPECT_TRUE(messages.empty());
  c.getDayBookData();
  test::settle();

  const QString downloaded = exported(c, false);
  EXPECT_EQ(QFileInfo(downloaded).fileName(), QString::number(kNow) + QStringLiteral(".xlsx"));
  EXPECT_EQ(QFileInfo(downloaded).absolutePath(), QFileInfo(downloads_.path()).absoluteFilePath());
  EXPECT_EQ(files(downloads_), QStringList{QFileInfo(downloaded).fileName()});  // no part left beside it
  ASSERT_EQ(messages.size(), 1u);
  // It says where the file went.
  EXPECT_EQ(messages[0].text, QStringLiteral("XLS Downloaded Successfully: ") + QDir::toNativeSeparators(downloaded));
  EXPECT_EQ(messages[0].type, SnackBarTypes::success);
  auto book = test::readWorkbook(downloaded.toStdString());
  EXPECT_EQ(book.text("C2"), "Till");
  EXPECT_EQ(book.text("D2"), "1500");
  EXPECT_EQ(book.text("E2"), "0");
  // A second download in the same millisecond keeps the first file and takes a numbered name.
  const QString again = exported(c, false);
  EXPECT_EQ(QFileInfo(again).fileName(), QString::number(kNow) + QStringLiteral(" (2).xlsx"));
  EXPECT_EQ(files(downloads_).size(), 2);
  EXPECT_EQ(test::readWorkbook(downloaded.toStdString()).text("D2"), "1500");
  messages.clear();

  const QString shared = exported(c, true);
  EXPECT_EQ(QFileInfo(shared).absolutePath(), QFileInfo(shares_.path()).absoluteFilePath());
  EXPECT_EQ(sharedFiles, (std::vector<QString>{shared}));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(QFileInfo(shared).suffix(), QStringLiteral("xlsx"));
  book = test::readWorkbook(shared.toStdString());
  EXPECT_EQ(book.text("D2"), "1500");
  EXPECT_TRUE(messages.empty());
}

TEST_F(DayBook, TheHubOpensTheDayBookForElevenNamesOnly) {
  const auto groups = reportGroups();
  ASSERT_EQ(groups.size(), 10u);
  EXPECT_EQ(groups[2].names, (std::vector<std::string>{"Barcode", "Barcode"}));
  EXPECT_EQ(groups[9].title, "TDS Reports");

  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  {
    ArdenoApp app{nullptr};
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

// A long period: the list has every document's row from the load on (its scroll bar in
// proportion), reads the documents a page at a time as they come into view and keeps only a few
// pages in hand. Scrolled by keys and the wheel, every row in sight shows its own document with
// its postings, at the height its tile has; a closed tile is only its header.
TEST_F(DayBook, ALongDayBookReadsItsRowsAsTheyComeIntoViewAtTheirOwnHeights) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  constexpr int kDocuments = 2500;
  std::vector<db::Statement> rows;  // in one transaction
  for (int i = 0; i < kDocuments; ++i) {
    const std::string txn = "d" + std::to_string(i);
    rows.push_back(data::getInsertQuery(
        "txn_common_journal", {{"txn_uuid", txn}, {"txn_number", txn + "-no"}, {"txn_date", day(2025, 3, 1) + i * 1000},
                               {"module_type", "INV"}, {"txn_status", "TRAP"}, {"txn_amount", 100.0}, {"is_deleted", 0},
                               {"business_uuid", *data::selectedBusinessUuid()}}));
    // Documents of none to six postings.
    for (int k = 0; k < i % 7; ++k)
      rows.push_back(data::getInsertQuery("txn_account_postings", {{"txn_uuid", txn}, {"account_uuid", cash},
                                                                   {"debit_amount", 1.0 + k}, {"credit_amount", 0.0}}));
  }
  ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch(rows).success);
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  ReportsController c;
  PurchaseRegister screen(&c);
  screen.resize(1280, 800);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 1));
  test::settle();
  CardGridView* list = screen.list();
  auto* model = static_cast<DayBookRowsModel*>(list->model());
  // Every row from the load on, only the first page of them read.
  ASSERT_EQ(model->rowCount(), kDocuments);
  EXPECT_TRUE(model->inHand(0));
  EXPECT_FALSE(model->inHand(kDocuments / 2));
  EXPECT_FALSE(model->inHand(kDocuments - 1));

  // The rows in sight, top to bottom, read back from the list: each its own document's number
  // and postings, as high as its own tile is, the next one right under it.
  const auto shown = [&](const char* where) {
    SCOPED_TRACE(where);
    test::settle();  // the pages asked for while drawing come in
    list->viewport()->repaint();
    test::settle();
    std::vector<int> seen;
    for (int y = 0; y < list->viewport()->height(); ++y) {
      const QModelIndex index = list->indexAt(QPoint(10, y));
      if (index.isValid() && (seen.empty() || seen.back() != index.row())) seen.push_back(index.row());
    }
    EXPECT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const int row = seen[i];
      SCOPED_TRACE(row);
      const int document = kDocuments - 1 - row;
      const QModelIndex index = model->index(row, 0);
      EXPECT_EQ(index.data().toString(), QString("d%1-no").arg(document));
      const QRect place = list->visualRect(index);
      const std::unique_ptr<QWidget> tile = list->cards()->card(index, place.size());
      if (!tile) {
        ADD_FAILURE() << "no tile";
        continue;
      }
      EXPECT_EQ(tile->findChild<QLabel*>("tileNumber")->text(), QString("No: <b>d%1-no</b>").arg(document));
      const int postings = screen.expanded(row) ? document % 7 : 0;
      EXPECT_EQ(tile->findChildren<QLabel*>("postingAccount").size(), document % 7);
      EXPECT_EQ(place.height(), list->cards()->heightFor(index, place.width())) << postings << " postings";
      if (i > 0) { EXPECT_EQ(list->visualRect(model->index(seen[i - 1], 0)).bottom() + 2, place.top()); }
      if (i + 1 < seen.size()) { EXPECT_EQ(seen[i + 1], row + 1); }
    }
    return seen;
  };

  std::vector<int> seen = shown("opened");
  EXPECT_EQ(seen.front(), 0);
  // A click gives the list the keyboard; Ctrl+End shows the last document at the bottom.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, 0)).bottomLeft() + QPoint(20, -3));
  QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
  seen = shown("at the end");
  EXPECT_EQ(seen.back(), kDocuments - 1);
  EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
  EXPECT_EQ(list->visualRect(model->index(kDocuments - 1, 0)).bottom(), list->viewport()->height() - 1);
  EXPECT_FALSE(model->inHand(kDocuments / 2));
  // Up by pages and by the wheel, into the middle of the period.
  for (int i = 0; i < 60; ++i) QTest::keyClick(list, Qt::Key_PageUp);
  shown("paged up");
  const QPoint at = list->viewport()->rect().center();
  for (int i = 0; i < 20; ++i) {
    QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), {}, QPoint(0, 120 * 3), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
  }
  seen = shown("wheeled up");
  EXPECT_GT(seen.front(), kDocuments / 4);
  EXPECT_LT(seen.back(), kDocuments - 1);

  // A tile in sight closed by a click on its header: only its header is left, and it stays
  // where it was.
  const int row = seen.at(1);
  const QRect before = list->visualRect(model->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, before.topLeft() + QPoint(20, 10));
  EXPECT_FALSE(screen.expanded(row));
  EXPECT_EQ(list->visualRect(model->index(row, 0)).top(), before.top());
  shown("a tile closed");

  // Every row read once (as a reader of the list's words would): a few pages stay in hand, the
  // others are read again when they come back into view.
  for (int r = 0; r < kDocuments; r += static_cast<int>(DayBookRowsModel::kPage)) (void)model->index(r, 0).data();
  test::settle();
  int inHand = 0;
  for (int r = 0; r < kDocuments; ++r) inHand += model->inHand(r) ? 1 : 0;
  EXPECT_LE(inHand, static_cast<int>(DayBookRowsModel::kPagesKept * DayBookRowsModel::kPage));
  QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
  seen = shown("back at the top");
  EXPECT_EQ(seen.front(), 0);

  // Read anew: every tile open again.
  c.getDayBookData();
  test::settle();
  EXPECT_TRUE(screen.expanded(row));
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

// A download or share asked for while the list holds only the first page of a long period writes
// the whole period; when the period cannot be read, nothing is written and the user is told.
TEST_F(DayBook, AnExportOfALongPeriodHasTheWholePeriod) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  constexpr int kDocuments = 260;
  for (int i = 0; i < kDocuments; ++i) {
    const std::string txn = "d" + std::to_string(i);
    header(txn, day(2025, 3, 1) + i * 60'000, "INV");
    posting(txn, cash, 1.0 + i, 0.0);
  }
  for (const bool readFails : {false, true}) {
    SCOPED_TRACE(readFails ? "the read fails" : "the read succeeds");
    ReportsController c;
    std::vector<QString> written;
    int asked = 0;
    c.dayBook.listen(&c, [&](const DayBookSet& set) {
      if (asked++) return;
      EXPECT_EQ(set.count, static_cast<std::size_t>(kDocuments));
      EXPECT_EQ(set.first.size(), kDayBookPage);
      if (readFails) db::RE_ZARIRAROdb().executeWrite({"ALTER TABLE txn_account_postings RENAME TO postings_gone", {}});
      c.downloadXLS([&](const QString& path) { written.push_back(path); });
    });
    c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 1));
    ASSERT_TRUE(kv::test::waitUntil([&] { return written.size() == 1; }));
    if (!readFails) {
      ASSERT_EQ(files(downloads_).size(), 1);
      const auto workbook = test::readWorkbook(written[0].toStdString());
      EXPECT_EQ(workbook.text("B2"), "d259-no");
      EXPECT_EQ(workbook.text("B" + std::to_string(kDocuments + 1)), "d0-no");
      continue;
    }
    EXPECT_EQ(written[0], QString());
    EXPECT_EQ(files(downloads_).size(), 1);  // only the first case's
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().text.startsWith("The file "));
    EXPECT_EQ(messages.back().type, SnackBarTypes::error);
    db::RE_ZARIRAROdb().executeWrite({"ALTER TABLE postings_gone RENAME TO txn_account_postings", {}});
  }
}

// A long export, a page at a time on a thread of its own: the day book screen shows how far it is
// while the window goes on, and its Cancel leaves nothing in the folder.
TEST_F(DayBook, ALongExportShowsItsProgressAndCanBeCancelled) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  constexpr int kDocuments = 2600;
  std::vector<db::Statement> rows;  // in one transaction
  for (int i = 0; i < kDocuments; ++i) {
    const std::string txn = "d" + std::to_string(i);
    rows.push_back(data::getInsertQuery(
        "txn_common_journal", {{"txn_uuid", txn}, {"txn_number", txn + "-no"}, {"txn_date", day(2025, 3, 1) + i * 1000},
                               {"module_type", "INV"}, {"txn_status", "TRAP"}, {"txn_amount", 100.0}, {"is_deleted", 0},
                               {"business_uuid", *data::selectedBusinessUuid()}}));
    rows.push_back(data::getInsertQuery(
        "txn_account_postings", {{"txn_uuid", txn}, {"account_uuid", cash}, {"debit_amount", 1.0 + i}, {"credit_amount", 0.0}}));
  }
  ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch(rows).success);
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  ReportsController c;
  PurchaseRegister screen(&c);
  screen.resize(1280, 800);
  screen.show();
  c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 1));
  test::settle();
  auto* row = screen.findChild<QWidget*>("dayBookExport");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->isVisible());

  // To the end, with progress shown on the way.
  std::vector<QString> written;
  std::vector<QString> progressTexts;
  c.exporting.listen(&screen, [&](const std::optional<ExportProgress>& p) {
    if (p) progressTexts.push_back(screen.findChild<QLabel*>("dayBookExportText")->text());
  });
  QTest::mouseClick(screen.findChild<QPushButton*>("downloadDayBook"), Qt::LeftButton);
  EXPECT_TRUE(row->isVisible());
  ASSERT_TRUE(kv::test::waitUntil([&] { return !c.exporting().has_value(); }));
  EXPECT_FALSE(row->isVisible());
  ASSERT_EQ(files(downloads_).size(), 1);
  const auto workbook = test::readWorkbook(QDir(downloads_.path()).filePath(files(downloads_)[0]).toStdString());
  EXPECT_EQ(workbook.text("B2"), "d2599-no");
  EXPECT_EQ(workbook.text("B" + std::to_string(kDocuments + 1)), "d0-no");
  EXPECT_EQ(workbook.text("D" + std::to_string(kDocuments + 1)), "1");
  ASSERT_FALSE(progressTexts.empty());
  EXPECT_EQ(progressTexts.back(), QString("Writing the day book: 2600 of 2600 documents"));

  // Cancelled on its way: nothing under a workbook's name, nor a part of one.
  QDir(downloads_.path()).removeRecursively();
  QDir().mkpath(downloads_.path());
  messages.clear();
  c.downloadXLS([&](const QString& path) { written.push_back(path); });
  ASSERT_TRUE(c.exporting().has_value());
  QTest::mouseClick(screen.findChild<QPushButton*>("cancelDayBookExport"), Qt::LeftButton);
  ASSERT_TRUE(kv::test::waitUntil([&] { return !written.empty(); }));
  EXPECT_EQ(written, std::vector<QString>{QString()});
  EXPECT_TRUE(QDir(downloads_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "The day book was not saved");
  AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
}

// The export process, with its output on a pipe.
class ExportWriter {
 public:
  ExportWriter(const QString& folder, int documents, const char* mode) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string where = folder.toStdString(), count = std::to_string(documents);
    char* argv[] = {const_cast<char*>(KV_EXPORT_WRITER), const_cast<char*>(where.c_str()),
                    const_cast<char*>(count.c_str()), const_cast<char*>(mode), nullptr};
    const int rc = posix_spawn(&pid_, KV_EXPORT_WRITER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("cannot start the export writer");
  }
  ~ExportWriter() {
    if (pid_ > 0) kill();
    close(out_);
  }
  // Reads lines until one starts with `prefix` (true) or the process ends or 60 s pass (false).
  bool waitFor(const std::string& prefix) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (auto end = seen_.find('\n'); end != std::string::npos; end = seen_.find('\n')) {
        const std::string line = seen_.substr(0, end);
        seen_.erase(0, end + 1);
        if (line.rfind(prefix, 0) == 0) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[256];
      const auto n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<size_t>(n));
    }
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string seen_;
};

// A process ended by SIGKILL while it writes the day book leaves no file under a workbook's name:
// killed while it waits mid-way for its next page, and killed at moments spread over a whole
// export (reading, writing rows, packing the file), any workbook found is whole.
TEST(DayBookExport, AKilledExportLeavesNoFileUnderTheFinalName) {
  constexpr int kDocuments = 3000;
  const auto workbooks = [](const QTemporaryDir& folder) {
    return QDir(folder.path()).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
  };
  {
    SCOPED_TRACE("killed mid-way");
    QTemporaryDir folder;
    ExportWriter writer(folder.path(), kDocuments, "pause");
    ASSERT_TRUE(writer.waitFor("paused"));
    writer.kill();
    EXPECT_TRUE(workbooks(folder).isEmpty());
  }
  // A whole export, timed from its first progress to its end.
  std::chrono::steady_clock::duration length{};
  {
    QTemporaryDir folder;
    ExportWriter writer(folder.path(), kDocuments, "run");
    ASSERT_TRUE(writer.waitFor("progress"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writer.waitFor("done"));
    length = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(workbooks(folder).size(), 1);
  }
  // Kills at moments spread over that length, and a little past it.
  for (int tenth = 1; tenth <= 12; ++tenth) {
    SCOPED_TRACE(tenth);
    QTemporaryDir folder;
    ExportWriter writer(folder.path(), kDocuments, "run");
    ASSERT_TRUE(writer.waitFor("progress"));
    std::this_thread::sleep_for(length * tenth / 10);
    writer.kill();
    for (const QString& name : workbooks(folder)) {
      const auto book = test::readWorkbook(QDir(folder.path()).filePath(name).toStdString());
      ASSERT_TRUE(book.ok) << name.toStdString();
      EXPECT_EQ(book.text("B2"), "d2999-no");
      EXPECT_EQ(book.text("B" + std::to_string(2 * kDocuments)), "d0-no");
      EXPECT_EQ(book.text("C" + std::to_string(2 * kDocuments + 1)), "Sales");
    }
  }
  // Kills while the file is packed: its last rows are written, and the pack takes a moment.
  for (int millis : {0, 2, 5, 10, 20, 40, 80}) {
    SCOPED_TRACE(millis);
    QTemporaryDir folder;
    ExportWriter writer(folder.path(), kDocuments, "run");
    ASSERT_TRUE(writer.waitFor("progress " + std::to_string(kDocuments) + " "));
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
    writer.kill();
    for (const QString& name : workbooks(folder)) {
      const auto book = test::readWorkbook(QDir(folder.path()).filePath(name).toStdString());
      ASSERT_TRUE(book.ok) << name.toStdString();
      EXPECT_EQ(book.text("C" + std::to_string(2 * kDocuments + 1)), "Sales");
    }
  }
}

}  // namespace
}  // namespace kv::app::reports

namespace kv::app::reports {
namespace {

using test::day;

// Every sheet of a workbook as Python's own zip and XML readers see it: per sheet, its rows (from
// the first) of five cells' texts (numbers as Python prints them).
std::vector<std::vector<std::vector<std::string>>> sheetsByPython(const QString& path) {
  static const char* const script = R"(
import json, re, sys, zipfile, xml.etree.ElementTree as ET
m = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
r = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
z = zipfile.ZipFile(sys.argv[1])
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    shared = [''.join(t.text or '' for t in si.iter(m + 't')) for si in ET.fromstring(z.read('xl/sharedStrings.xml'))]
rels = {x.get('Id'): x.get('Target') for x in ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
out = []
for s in ET.fromstring(z.read('xl/workbook.xml')).find(m + 'sheets'):
    rows = {}
    for c in ET.fromstring(z.read('xl/' + rels[s.get(r)])).iter(m + 'c'):
        ref = c.get('r'); col = ord(ref[0]) - 65; row = int(ref[1:])
        v = c.find(m + 'v')
        if c.get('t') == 's': text = shared[int(v.text)]
        elif c.get('t') == 'inlineStr': text = ''.join(t.text or '' for t in c.iter(m + 't'))
        else: text = repr(float(v.text)) if v is not None else ''
        rows.setdefault(row, [''] * 6)[col] = text
    out.append([rows.get(i, [''] * 6) for i in range(1, max(rows) + 1)] if rows else [])
print(json.dumps(out))
)";
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
  EXPECT_TRUE(python.waitForFinished(120000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  std::vector<std::vector<std::vector<std::string>>> sheets;
  const Json parsed = Json::parse(python.readAllStandardOutput().toStdString(), nullptr, false);
  if (!parsed.is_array()) return sheets;
  for (const Json& sheet : parsed) {
    auto& rows = sheets.emplace_back();
    for (const Json& row : sheet) {
      auto& cells = rows.emplace_back();
      for (const Json& cell : row) cells.push_back(cell.get<std::string>());
    }
  }
  return sheets;
}

// Documents of different kinds may carry the same number ("Receipt 1" and "Sales Invoice 1" both
// read "1"): the workbook names each document's kind as the day book's screen titles it, read
// back by Python's own zip and XML readers.
TEST_F(DayBook, TheWorkbookNamesEachDocumentsKind) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  const std::string sales = book.account("Sales", type::revenue, std::nullopt);
  const std::string party = book.account("Asha Stores", type::assets, std::nullopt);
  struct Case {
    const char* txn;
    const char* module;
    int day;
    const char* kind;  // as the screen titles it
  };
  const Case cases[] = {{"inv", "INV", 5, "Sales Invoice"},
                        {"rcp", "RCP", 6, "Receipt"},
                        {"scn", "SCN", 7, "Sales Credit Note"},
                        {"mjl", "MJL", 8, "Journal"}};
  for (const Case& k : cases) {
    LedgerBook::insert("txn_common_journal",
                       {{"txn_uuid", k.txn}, {"txn_number", "1"}, {"txn_date", day(2025, 3, k.day)},
                        {"module_type", k.module}, {"txn_status", "TRAP"}, {"txn_amount", 100.0}, {"is_deleted", 0},
                        {"business_uuid", *data::selectedBusinessUuid()}});
    posting(k.txn, k.module == std::string("INV") ? party : cash, 100.0, 0.0);
    posting(k.txn, k.module == std::string("INV") ? sales : party, 0.0, 100.0);
  }
  ReportsController c;
  c.pickPeriod(QDate(2025, 3, 1), QDate(2025, 3, 15));
  test::settle();
  for (const bool share : {false, true}) {
    SCOPED_TRACE(share ? "shared" : "downloaded");
    const QString path = exported(c, share);
    ASSERT_FALSE(path.isEmpty());
    const auto sheets = sheetsByPython(path);
    ASSERT_EQ(sheets.size(), 1u);
    const auto& rows = sheets[0];
    ASSERT_EQ(rows.size(), 9u);  // the headings, then two postings a document
    EXPECT_EQ(rows[0][5], "Type");
    // Newest first; each document's first row carries its number and kind, its second neither.
    const char* kinds[] = {"Journal", "Sales Credit Note", "Receipt", "Sales Invoice"};
    for (int d = 0; d < 4; ++d) {
      const auto& first = rows[1 + 2 * d];
      const auto& second = rows[2 + 2 * d];
      EXPECT_EQ(first[1], "1");
      EXPECT_EQ(first[5], kinds[d]) << d;
      EXPECT_EQ(second[1], "");
      EXPECT_EQ(second[5], "") << d;
    }
  }
  // The screen's tiles read the same titles.
  for (const Case& k : cases) EXPECT_EQ(dayBookKindTitle(k.module), QString::fromLatin1(k.kind));
}

// A day book longer than a sheet goes on on further sheets, each with its headings, no document
// split between two; a document longer than a sheet is refused plainly and nothing is called
// saved. (A sheet is made short here; the format's own limit of 1,048,576 rows is the same code.)
TEST_F(DayBook, ADayBookLongerThanASheetGoesOnOnFurtherSheets) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  const std::string sales = book.account("Counter Sales", type::revenue, group::sales);
  const std::string gst = book.account("Output GST", type::liability, std::nullopt);
  // Seven documents, newest last made: 3, 2, 3, 1 (none), 3, 2, 3 postings, oldest first.
  const int postings[] = {3, 2, 3, 0, 3, 2, 3};
  for (int i = 0; i < 7; ++i) {
    const std::string txn = "d" + std::to_string(i);
    header(txn, day(2025, 3, 1 + i), "INV");
    if (postings[i] >= 2) {
      posting(txn, cash, 118.0 + i, 0.0);
      posting(txn, sales, 0.0, postings[i] == 3 ? 100.0 + i : 118.0 + i);
    }
    if (postings[i] == 3) posting(txn, gst, 0.0, 18.0);
  }
  struct Restore {
    ~Restore() { setDayBookSheetRows(0); }
  } restore;
  setDayBookSheetRows(8);  // the headings and seven rows
  ReportsController c;
  c.getDayBookData();
  test::settle();
  const QString path = exported(c, false);
  ASSERT_FALSE(path.isEmpty());
  const auto sheets = sheetsByPython(path);
  const std::vector<std::string> heads{"Date", "Txn No.", "Particulars", "Debit Amount ", "Credit Amount ", "Type"};
  // Newest first: d6 (3) d5 (2) | d4 (3) d3 (1 row) d2 (3) | d1 (2) d0 (3).
  ASSERT_EQ(sheets.size(), 3u);
  std::vector<std::string> order;
  double debit = 0, credit = 0;
  for (const auto& rows : sheets) {
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], heads);
    EXPECT_LE(rows.size(), 8u);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_FALSE(rows[1][1].empty()) << "a sheet begins with a document, not the rest of one";
    for (std::size_t r = 1; r < rows.size(); ++r) {
      if (!rows[r][1].empty()) order.push_back(rows[r][1]);
      if (!rows[r][3].empty()) debit += std::stod(rows[r][3]);
      if (!rows[r][4].empty()) credit += std::stod(rows[r][4]);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"d6-no", "d5-no", "d4-no", "d3-no", "d2-no", "d1-no", "d0-no"}));
  EXPECT_EQ(sheets[0].size(), 6u);
  EXPECT_EQ(sheets[1].size(), 8u);
  EXPECT_EQ(sheets[2].size(), 6u);
  EXPECT_NEAR(debit, credit, 1e-9);

  // A sheet of three rows cannot hold a document of three postings: refused, nothing left.
  messages.clear();
  setDayBookSheetRows(3);
  const QStringList before = files(downloads_);
  EXPECT_EQ(exported(c, false), QString());
  EXPECT_EQ(files(downloads_), before);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, SnackBarTypes::error);
}

}  // namespace
}  // namespace kv::app::reports

namespace kv::app::reports {
namespace {

// A day book past the format's own limit: 350,000 documents of three postings each (1,400,000
// rows with their headings) written by the download's writer, read back by Python: two sheets,
// the first full to its last document (at most 1,048,576 rows), every document once, debits equal
// to credits. (Long: the rows are inserted in two statements.)
TEST_F(DayBook, ADayBookPastTheSheetsLastRowIsWrittenWholeOnTwoSheets) {
  const std::string cash = book.account("Till", type::assets, std::nullopt);
  const std::string sales = book.account("Counter Sales", type::revenue, group::sales);
  const std::string gst = book.account("Output GST", type::liability, std::nullopt);
  constexpr int kDocuments = 350'000;
  const std::int64_t first = day(2025, 2, 14);
  const std::string business = *data::selectedBusinessUuid();
  const auto r = db::RE_ZARIRAROdb().executeBatch(
      {{"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
        "INSERT INTO txn_common_journal (txn_uuid, txn_number, txn_date, module_type, txn_status, txn_amount, "
        "is_deleted, business_uuid) SELECT 'big-' || i, 'B-' || i, ?2 + i * 7000, 'INV', 'TRAP', 118, 0, ?3 FROM n",
        {kDocuments, first, business}},
       {"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
        "INSERT INTO txn_account_postings (txn_uuid, txn_date, account_uuid, debit_amount, credit_amount) "
        "SELECT 'big-' || i, ?2 + i * 7000, a.uuid, a.dr, a.cr FROM n, (SELECT ?3 AS uuid, 118.0 AS dr, 0.0 AS cr, 1 AS k "
        "UNION ALL SELECT ?4, 0.0, 100.0, 2 UNION ALL SELECT ?5, 0.0, 18.0, 3) AS a ORDER BY i, a.k",
        {kDocuments, first, cash, sales, gst}}});
  ASSERT_TRUE(r.success) << r.error;

  QTemporaryDir folder;
  const std::string path = folder.filePath(QStringLiteral("day book.xlsx")).toStdString();
  const std::string why = writeDayBookWorkbook(path, first, first + std::int64_t{kDocuments} * 7000, 2,
                                               [] { return false; }, [](std::int64_t, std::int64_t) {});
  ASSERT_EQ(why, "");
  // Counted by Python from the sheets' XML as it streams: rows, documents (a number in B),
  // debits and credits, and whether a sheet begins with a document.
  static const char* const script = R"(
import json, sys, zipfile, xml.etree.ElementTree as ET
m = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
rels = {x.get('Id'): x.get('Target') for x in ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
rid = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
out = []
for s in ET.fromstring(z.read('xl/workbook.xml')).find(m + 'sheets'):
    rows = documents = 0; dr = cr = 0.0; head = None; second = None
    for _, el in ET.iterparse(z.open('xl/' + rels[s.get(rid)])):
        if el.tag == m + 'row':
            rows = max(rows, int(el.get('r')))
            el.clear()
        elif el.tag == m + 'c':
            ref = el.get('r'); v = el.find(m + 'v'); t = el.find('.//' + m + 't')
            if ref == 'A1': head = t.text if t is not None else None
            if ref == 'B2': second = t.text if t is not None else None
            if ref[0] == 'B' and ref != 'B1': documents += 1
            if ref[0] == 'D' and v is not None: dr += float(v.text)
            if ref[0] == 'E' and v is not None: cr += float(v.text)
    out.append({'rows': rows, 'documents': documents, 'dr': dr, 'cr': cr, 'head': head, 'second': second})
print(json.dumps(out))
)";
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromStdString(path)});
  ASSERT_TRUE(python.waitForFinished(600000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const Json sheets = Json::parse(python.readAllStandardOutput().toStdString());
  ASSERT_EQ(sheets.size(), 2u);
  std::int64_t documents = 0;
  double dr = 0, cr = 0;
  for (const Json& sheet : sheets) {
    EXPECT_EQ(sheet["head"], "Date");
    EXPECT_TRUE(sheet["second"].is_string());  // each sheet begins with a document
    documents += sheet["documents"].get<std::int64_t>();
    dr += sheet["dr"].get<double>();
    cr += sheet["cr"].get<double>();
  }
  // The first sheet holds as many whole documents as fit under its last row.
  EXPECT_EQ(sheets[0]["rows"].get<std::int64_t>(), 1 + (1'048'576 - 1) / 3 * 3);
  EXPECT_EQ(documents, kDocuments);
  EXPECT_NEAR(dr, 118.0 * kDocuments, 1e-3);
  EXPECT_NEAR(cr, dr, 1e-3);
}

}  // namespace
}  // namespace kv::app::reports
