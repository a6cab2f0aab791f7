// The home screen's layouts, the main menu, the logout dialog and the "/dashboard" route.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <thread>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QAbstractAnimation>
#include <QTest>

#include "shell/api_service.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "app/home/home_fixture.h"
#include "shell/ardeno_app.h"
#include "shell/connectivity.h"
#include "data/statements.h"
#include "home/dashboard_cards.h"
#include "home/dashboard_screen.h"
#include "home/dashboard_tables.h"
#include "home/home_drawer.h"
#include "home/home_export.h"
#include "home/home_screen.h"
#include "login/login_bloc.h"
#include "shell/metadata_bloc.h"
#include "platform/key_value_store.h"
#include "platform/uuid.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/shimmer_loading.h"
#include "app/app_quiet.h"
#include "support/wait_until.h"

namespace kv::app::home::test {
namespace {

// Sets the screen type for one test.
class ScreenTypeScope {
 public:
  explicit ScreenTypeScope(DeviceScreenType type) : saved_(AppService::deviceScreenType()) {
    AppService::instance().setDeviceScreenType(type);
  }
  ~ScreenTypeScope() { AppService::instance().setDeviceScreenType(saved_); }

 private:
  DeviceScreenType saved_;
};

QStringList cardTitles(const HomeScreen& screen) {
  QStringList out;
  for (CustomCard* c : screen.cards()) out << c->title();
  return out;
}

using HomeScreenTest = HomeTest;

TEST_F(HomeScreenTest, EachScreenTypeShowsItsCardsAndSections) {
  struct Case {
    DeviceScreenType type;
    QStringList cards;
    bool phoneOnly;  // charts, stock table and watch list
    bool drawer;
  } cases[] = {
      {DeviceScreenType::mobile,
       {"Sales This FY", "Purchases This FY", "Cash & Bank", "Total Debtors", "Total Creditors"},
       true,
       true},
      {DeviceScreenType::tablet,
       {"Sales This FY", "Purchases This FY", "Cash & Bank", "Total Debtors", "Total Creditors"},
       false,
       true},
      {DeviceScreenType::desktop,
       {"Sales This FY", "Purchases This FY", "Cash & Bank", "Total Creditors", "Total Debtors", "Total Items",
        "Stock Valuation"},
       false,
       false},
      {DeviceScreenType::largeScreenDesktop,
       {"Sales This FY", "Purchases This FY", "Cash & Bank", "Total Creditors", "Total Debtors", "Total Items",
        "Stock Valuation"},
       false,
       false},
      {DeviceScreenType::unidentified, {}, false, true},
  };
  DashBoardBloc bloc;
  for (const auto& c : cases) {
    ScreenTypeScope type(c.type);
    HomeScreen screen(&bloc);
    settle();
    EXPECT_EQ(cardTitles(screen), c.cards) << toString(c.type);
    EXPECT_EQ(screen.salesChart() != nullptr, c.phoneOnly);
    EXPECT_EQ(screen.stockSection() != nullptr, c.phoneOnly);
    EXPECT_EQ(screen.watchListSection() != nullptr, c.phoneOnly);
    EXPECT_EQ(screen.drawer() != nullptr, c.drawer);
    EXPECT_EQ(screen.panel() != nullptr, c.type != DeviceScreenType::unidentified);
  }
}

TEST_F(HomeScreenTest, SectionsWithoutDataDisappearAndTheTotalTakesTheColourOfItsSign) {
  ScreenTypeScope type(DeviceScreenType::mobile);
  DashBoardBloc bloc;
  HomeScreen screen(&bloc);
  screen.resize(400, 800);
  screen.show();
  // Before the first load everything is drawn, shimmering.
  EXPECT_TRUE(screen.shimmerOf(screen.recentTransactionsSection())->isLoading());
  EXPECT_FALSE(screen.shimmerOf(screen.recentTransactionsSection())->isHidden());
  settle();  // the screen refreshed the dashboard when it started (no master data to wait for)
  EXPECT_FALSE(screen.shimmerOf(screen.watchListSection())->isLoading());
  EXPECT_TRUE(screen.shimmerOf(screen.recentTransactionsSection())->isHidden());
  EXPECT_TRUE(screen.shimmerOf(screen.stockSection())->isHidden());
  EXPECT_EQ(screen.panel()->totalText(), "₹0.00");
  EXPECT_FALSE(screen.panel()->totalNegative());
  EXPECT_TRUE(screen.panel()->asOfText().startsWith("As of June 15, 2024"));

  const std::string card = addLedger({.name = "Card", .opening = -0.01, .isBank = 1});
  addDocument({.module = "PBL", .amount = 20});
  refreshed(bloc);
  EXPECT_EQ(screen.panel()->totalText(), "-₹0.01");
  EXPECT_TRUE(screen.panel()->totalNegative());
  EXPECT_FALSE(screen.shimmerOf(screen.recentTransactionsSection())->isHidden());
}

// What a section's table shows, row by row: the texts of each row's cells, joined by " | ".
QStringList tableRows(QWidget* section) {
  QStringList out;
  auto* table = section ? section->findChild<DashboardTable*>() : nullptr;
  if (!table) return out;
  for (QWidget* row : table->findChildren<QWidget*>(QStringLiteral("tableRow"))) {
    QStringList texts;
    for (QLabel* cell : row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) texts << cell->text();
    out << texts.join(QStringLiteral(" | "));
  }
  return out;
}

// "Top 5 Customers By Sales" lists the five active customers with the highest sales of the year,
// highest first, each with that figure: live sales invoices of the business less its sales
// returns, whatever the customer's balance; a customer whose only invoice was voided is no one's
// top customer.
TEST_F(HomeScreenTest, TheTopCustomersAreTheFiveWithTheHighestSalesOfTheYear) {
  ScreenTypeScope type(DeviceScreenType::mobile);
  const auto customer = [&](const std::string& name, double opening = 0, int active = 1) {
    return addParty(name, "Customer", addLedger({.name = name, .opening = opening, .isParty = 1}), active);
  };
  const auto sale = [&](const std::string& party, double amount, std::int64_t date, const char* module = "INV",
                        const char* status = "TRAP", int deleted = 0, std::string business = {}) {
    addDocument({.module = module, .status = status, .amount = amount, .date = date, .deleted = deleted,
                 .business = std::move(business), .party = party});
  };
  // Today is 15 June 2024; the year runs from 1 April 2024.
  const std::string ravi = customer("Ravi Stores", 8);
  sale(ravi, 1500, localMillis(2024, 4, 5));
  sale(ravi, 700, localMillis(2024, 6, 1));
  sale(ravi, 130, localMillis(2024, 6, 2), "SCN");  // a sales return
  const std::string walkIn = customer("Walk In", 99999);
  sale(walkIn, 1000, localMillis(2024, 5, 1));
  sale(walkIn, 400, localMillis(2024, 5, 2), "SOR");  // an order is no sale
  sale(customer("Voided Only"), 5000, localMillis(2024, 5, 3), "INV", "TRVD");
  sale(customer("Deleted Only"), 9000, localMillis(2024, 5, 3), "INV", "TRAP", 1);
  sale(customer("Last Year"), 50000, localMillis(2024, 3, 10));
  sale(customer("Next Year"), 60000, localMillis(2025, 4, 2));
  sale(customer("Sleeping", 0, 0), 4000, localMillis(2024, 5, 4));
  sale(customer("Elsewhere"), 7000, localMillis(2024, 5, 4), "INV", "TRAP", 0, "another-business");
  for (int i = 1; i <= 6; ++i) sale(customer("C" + std::to_string(i)), 100 * i, localMillis(2024, 4, 20));

  DashBoardBloc bloc;
  HomeScreen screen(&bloc);
  screen.resize(400, 800);
  settle();
  EXPECT_EQ(tableRows(screen.customersSection()),
            (QStringList{"Ravi Stores | 2,070.00", "Walk In | 1,000.00", "C6 | 600.00", "C5 | 500.00", "C4 | 400.00"}));
}

// A dashboard step that fails stops shimmering, and the user is told once, however many steps
// failed; the steps that did not fail show their figures.
TEST_F(HomeScreenTest, AFailedStepStopsLoadingAndTellsTheUserOnce) {
  ScreenTypeScope type(DeviceScreenType::mobile);
  addDocument({.module = "INV", .amount = 250, .date = localMillis(2024, 6, 1)});
  // The documents, read by most steps, are gone; the cash and bank accounts are not.
  data::executeMultipleWrites({{"ALTER TABLE txn_common_journal RENAME TO kv_gone", {}}});
  QStringList told;
  const SnackBarObserver previous = setSnackBarObserver([&](const QString& text, SnackBarTypes t, int) {
    if (t == SnackBarTypes::error) told << text;
  });
  DashBoardBloc bloc;
  HomeScreen screen(&bloc);
  screen.resize(400, 800);
  screen.show();
  settle();
  EXPECT_EQ(told, QStringList{"Unable to load the dashboard"});
  for (QWidget* section : {screen.customersSection(), screen.recentTransactionsSection(), screen.stockSection()})
    EXPECT_FALSE(screen.shimmerOf(section)->isLoading()) << section->objectName().toStdString();
  const LoadingHomePageModel& l = *bloc.fetched()->loadingHomePageModel;
  EXPECT_FALSE(l.salesLoading || l.purchasesLoading || l.transactionsLoading || l.salesChartLoading ||
               l.customersLoading || l.stocksLoading);
  // Another refresh that fails tells once more.
  refreshed(bloc);
  EXPECT_EQ(told.size(), 2);
  setSnackBarObserver(previous);
  data::executeMultipleWrites({{"ALTER TABLE kv_gone RENAME TO txn_common_journal", {}}});
}

// A part that could not be read never claims the book is empty: the cash and bank card and the
// customers table say they could not be read (without their add buttons), and nothing keeps
// loading; once the book reads again, a refresh shows the figures. A customer without sales is
// no missing customer.
TEST_F(HomeScreenTest, APartThatCouldNotBeReadIsNoEmptyBook) {
  ScreenTypeScope type(DeviceScreenType::mobile);
  addParty("Asha", "Customer", addLedger({.name = "Asha", .opening = 10, .isParty = 1}));
  addLedger({.name = "Bank A", .opening = 40, .isBank = 1});
  // The ledgers cannot be read.
  data::executeMultipleWrites({{"ALTER TABLE chart_of_accounts RENAME TO kv_gone", {}}});
  const SnackBarObserver previous = setSnackBarObserver([](const QString&, SnackBarTypes, int) {});
  DashBoardBloc bloc;
  HomeScreen screen(&bloc);
  screen.resize(400, 800);
  screen.show();
  settle();
  auto emptyText = [&](const char* name) {
    for (auto* label : screen.findChildren<QLabel*>(QString::fromLatin1(name)))
      if (label->isVisibleTo(&screen)) return label->text();
    return QString();
  };
  const LoadingHomePageModel& l = *bloc.fetched()->loadingHomePageModel;
  EXPECT_TRUE(l.cashBankFailed);
  EXPECT_TRUE(l.customersFailed);
  EXPECT_FALSE(l.cashBankLoading || l.customersLoading || l.userDetailsLoading);
  EXPECT_EQ(emptyText("cashBankEmptyText"), QStringLiteral("The accounts could not be read\nTry again later"));
  for (auto* button : screen.findChildren<QPushButton*>(QStringLiteral("addAccountButton")))
    EXPECT_FALSE(button->isVisibleTo(&screen));
  EXPECT_EQ(emptyText("tableEmptyText"), QStringLiteral("The customers could not be read\nTry again later"));
  setSnackBarObserver(previous);

  // Readable again: the next refresh shows the accounts, and the customer without sales is said
  // to have none, not to be missing.
  data::executeMultipleWrites({{"ALTER TABLE kv_gone RENAME TO chart_of_accounts", {}}});
  refreshed(bloc);
  settle();
  EXPECT_FALSE(bloc.fetched()->loadingHomePageModel->cashBankFailed);
  EXPECT_EQ(emptyText("cashBankEmptyText"), QString());
  EXPECT_EQ(emptyText("tableEmptyText"), QStringLiteral("No sales to customers yet this year"));
}

// Runs the worker's jobs and the posted work until neither brings more (a write's word reaches
// the screen, which reads its figures again on the worker).
void settleAll() {
  for (int i = 0; i < 20; ++i) {
    const auto sent = DatabaseWorker::instance().sent();
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (DatabaseWorker::instance().sent() == sent) return;
  }
}

QString cardValue(const HomeScreen& screen, const QString& title) {
  for (CustomCard* c : screen.cards())
    if (c->title() == title) return c->value();
  return {};
}

// The pixels of the card's figure drawn in the colour figures are written in, as the window
// draws the card (with its placeholder's shimmer while it loads).
int figureInk(const HomeScreen& screen, const QString& title) {
  for (CustomCard* c : screen.cards()) {
    if (c->title() != title) continue;
    QWidget* drawn = screen.shimmerOf(c) ? static_cast<QWidget*>(screen.shimmerOf(c)) : c;
    QLabel* figure = nullptr;
    for (QLabel* label : c->findChildren<QLabel*>())
      if (label->property("fullText").isValid()) figure = label;
    if (!figure) return -1;
    const QImage image = drawn->grab().toImage();
    const QRect area(figure->mapTo(drawn, QPoint(0, 0)) * image.devicePixelRatio(), figure->size() * image.devicePixelRatio());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
      for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
        if (image.pixel(x, y) == AppColors::textColor) ++ink;
    return ink;
  }
  return -1;
}

// While its figure is read, every card shows its placeholder (never a zero that the book does
// not hold); the count of items, once it comes, is grouped as every count on screen.
TEST_F(HomeScreenTest, EveryCardShowsItsPlaceholderUntilItsFigureComes) {
  ScreenTypeScope type(DeviceScreenType::desktop);
  std::vector<data::SqlStatement> items;
  for (int i = 0; i < 1234; ++i)
    items.push_back(data::getInsertQuery(
        "inventory", Json{{"uuid", platform::uuidV1()}, {"name", "Item " + std::to_string(i)}, {"business_uuid", db_.businessUuid}}));
  data::executeMultipleWrites(items);
  // The database worker held back: the dashboard's reads wait behind this job.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  QObject context;
  DatabaseWorker::instance().run<bool>(&context, [held] { held.wait(); return true; }, [](bool) {});
  DashBoardBloc bloc;
  HomeScreen screen(&bloc);
  screen.resize(1280, 800);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  QCoreApplication::processEvents();
  const QStringList titles = {"Sales This FY", "Purchases This FY", "Cash & Bank", "Total Creditors", "Total Debtors",
                              "Total Items", "Stock Valuation"};
  ASSERT_EQ(cardTitles(screen), titles);
  for (CustomCard* c : screen.cards()) {
    ASSERT_TRUE(screen.shimmerOf(c)) << c->title().toStdString();
    EXPECT_TRUE(screen.shimmerOf(c)->isLoading()) << c->title().toStdString();
    EXPECT_EQ(figureInk(screen, c->title()), 0) << c->title().toStdString() << " drawn as a figure while it loads";
  }
  release.set_value();
  settleAll();
  EXPECT_EQ(cardValue(screen, "Total Items"), "1,234");
  for (CustomCard* c : screen.cards()) EXPECT_FALSE(screen.shimmerOf(c)->isLoading()) << c->title().toStdString();
  EXPECT_GT(figureInk(screen, "Total Items"), 0);
}

// The figures on screen follow the books while the dashboard stays shown: a save made through the
// program's write path on the database worker (as a dialog over the dashboard saves), a run of
// writes (an import) read once rather than once a write, a book put in place by a restore; a
// dashboard hidden meanwhile reads them when it shows again, and a refresh, writing nothing,
// never starts another.
TEST_F(HomeScreenTest, TheFiguresFollowTheBooksWhileTheDashboardIsShown) {
  ScreenTypeScope type(DeviceScreenType::desktop);
  DashBoardBloc bloc;
  HomeScreen screen(&bloc);
  screen.resize(1280, 800);
  screen.show();
  settleAll();
  int emitted = 0;
  QObject counter;
  stateListener(bloc, &counter, [&](const StatePtr&) { ++emitted; });
  ASSERT_EQ(cardValue(screen, "Sales This FY"), "₹0");

  // A save, as a dialog's, on the worker.
  DatabaseWorker::instance().run<bool>(
      &screen,
      [this] {
        addDocument({.module = "INV", .amount = 1500, .date = localMillis(2024, 6, 1)});
        return true;
      },
      {});
  settleAll();
  EXPECT_EQ(cardValue(screen, "Sales This FY"), "₹1,500");
  const int oneRefresh = emitted;
  EXPECT_GT(oneRefresh, 0);

  // Nothing written: the refresh did not start another.
  emitted = 0;
  settleAll();
  EXPECT_EQ(emitted, 0);

  // An import: 200 writes one after the other, each its own commit, then the dashboard reads once.
  for (int i = 0; i < 200; ++i)
    DatabaseWorker::instance().run<bool>(
        &screen,
        [this] {
          addDocument({.module = "INV", .amount = 10, .date = localMillis(2024, 6, 2)});
          return true;
        },
        {});
  settleAll();
  EXPECT_EQ(cardValue(screen, "Sales This FY"), "₹3,500");
  EXPECT_EQ(emitted, oneRefresh);

  // Hidden (another screen over it): nothing is read until it shows again, then the new figures.
  screen.hide();
  emitted = 0;
  addDocument({.module = "SCN", .amount = 500, .date = localMillis(2024, 6, 3)});  // a sales return
  settleAll();
  EXPECT_EQ(emitted, 0);
  screen.show();
  settleAll();
  EXPECT_EQ(cardValue(screen, "Sales This FY"), "₹3,000");

  // A restore puts another book in place: its figures show. The book restored is this one as it
  // was with one more sale.
  const std::filesystem::path copy = db_.path().parent_path() / "restored.db";
  addDocument({.module = "INV", .amount = 2000, .date = localMillis(2024, 6, 4)});
  settleAll();
  EXPECT_EQ(cardValue(screen, "Sales This FY"), "₹5,000");
  db::DatabaseModel::close(db_.path());
  std::filesystem::copy_file(db_.path(), copy);
  data::executeMultipleWrites({{"DELETE FROM txn_common_journal WHERE txn_amount = 2000", {}}});
  settleAll();
  EXPECT_EQ(cardValue(screen, "Sales This FY"), "₹3,000");
  std::ifstream in(copy, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DatabaseWorker::instance().run<bool>(
      &screen,
      [&bytes] {
        data::writeToDatabase(bytes, nullptr);
        return true;
      },
      {});
  settleAll();
  EXPECT_EQ(cardValue(screen, "Sales This FY"), "₹5,000");
}

TEST_F(HomeScreenTest, EveryPauseAsksForOneBackupAndACaptureHidesTheMenus) {
  ScreenTypeScope type(DeviceScreenType::desktop);
  DashBoardBloc bloc;
  HomeScreen screen(&bloc);
  int backups = 0;
  screen.setOnPaused([&] { ++backups; });
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  emit app->applicationStateChanged(Qt::ApplicationHidden);
  emit app->applicationStateChanged(Qt::ApplicationActive);
  emit app->applicationStateChanged(Qt::ApplicationSuspended);
  EXPECT_EQ(backups, 2);

  screen.resize(1100, 700);
  screen.show();
  addLedger({.name = "Bank", .opening = 50, .isBank = 1});
  refreshed(bloc);
  EXPECT_TRUE(screen.panel()->menusShown());
  QTemporaryDir shares;
  setShareDirectory(shares.path());
  FileSharer previous = setFileSharer([](const QString&) {});
  std::vector<bool> during;
  QObject context;
  screen.homeController()->showExportMenus.listen(&context, [&](bool) { during.push_back(screen.panel()->menusShown()); });
  screen.panel()->shareMenu()->trigger(0);  // "Share PNG"
  kv::test::waitUntil([&] { return during.size() >= 2; });
  settle();
  EXPECT_EQ(during, (std::vector<bool>{false, true}));
  // The share is named after what it holds and when it was made.
  const QStringList written = QDir(shares.path()).entryList(QDir::Files);
  ASSERT_EQ(written.size(), 1);
  EXPECT_TRUE(written.front().startsWith("Cash And Bank ") && written.front().endsWith(".png")) << written.front().toStdString();
  setShareDirectory({});
  setFileSharer(previous);
}

using MainMenuTest = HomeTest;

TEST_F(MainMenuTest, SectionsOpenOneAtATimeAndSelectionsKeepThemOpen) {
  HomeDrawerController menu(nullptr);
  auto entry = [](const QString& title) -> const MenuEntry& {
    for (const auto& e : menuEntries())
      if (e.title == title) return e;
    throw std::runtime_error("no entry");
  };
  EXPECT_EQ(menu.selectedEntry.value(), "Dashboard");
  menu.tapEntry(entry("Sales"), nullptr);
  EXPECT_TRUE(menu.isOpen("Sales"));
  menu.tapEntry(entry("Purchase"), nullptr);
  EXPECT_TRUE(menu.isOpen("Purchase"));
  EXPECT_FALSE(menu.isOpen("Sales"));
  menu.tapEntry(entry("Purchase"), nullptr);
  EXPECT_FALSE(menu.isOpen("Purchase"));
  menu.tapEntry(entry("Sales"), nullptr);
  for (const char* select : {"Inventory", "Party", "Chart Of Accounts"}) {
    menu.tapEntry(entry(select), nullptr);
    EXPECT_EQ(menu.selectedEntry.value(), select);
    EXPECT_TRUE(menu.isOpen("Sales"));
  }
  // Keys are shared across sections: "credit" marks both credit-note rows.
  const SubEntry& salesCredit = entry("Sales").subEntries[4];
  const SubEntry& purchaseCredit = entry("Purchase").subEntries[3];
  EXPECT_EQ(salesCredit.label, "Credit Note/Sale Return");
  menu.tapSubEntry(salesCredit, nullptr);
  EXPECT_EQ(menu.selectedSubEntry.value(), purchaseCredit.key);
  EXPECT_EQ(menu.selectedEntry.value(), "Chart Of Accounts");
}

TEST_F(MainMenuTest, EntriesGoAboveTheDashboardAndReportsAboveWhateverIsShown) {
  RouteTable table;
  for (const char* route : {routes::dashboard, routes::transactionListingScreen, routes::reports, routes::chartOfAccounts,
                            routes::purchaseRegister})
    table.add(QString::fromLatin1(route), [](const QVariant&, RouteContext&) { return new QWidget; });
  Navigator nav(table);
  DashBoardBloc bloc;
  HomeDrawerController menu(&bloc);
  auto entry = [](const QString& title) -> const MenuEntry& {
    for (const auto& e : menuEntries())
      if (e.title == title) return e;
    throw std::runtime_error("no entry");
  };
  auto names = [&] {
    QStringList out;
    for (const auto& n : nav.routeNames()) out << n;
    return out;
  };
  ScreenTypeScope type(DeviceScreenType::desktop);
  nav.push(routes::dashboard);
  menu.tapSubEntry(entry("Purchase").subEntries[1], &nav);  // "Purchase Invoice"
  menu.tapSubEntry(entry("Sales").subEntries[3], &nav);     // "Invoice" while the purchase listing is shown
  EXPECT_EQ(names(), (QStringList{"/dashboard", "/transaction-listing-screen"}));
  menu.tapSubEntry(entry("Reports").subEntries[0], &nav);  // "Balance Sheet" goes on top
  menu.tapSubEntry(entry("Reports").subEntries[3], &nav);  // "Daybook" too
  EXPECT_EQ(names(), (QStringList{"/dashboard", "/transaction-listing-screen", "/reports", "/reports/purchase-register"}));

  // "Dashboard" on desktop leaves only the dashboard; on the dashboard or on a phone it does nothing.
  menu.tapEntry(entry("Dashboard"), &nav);
  EXPECT_EQ(names(), QStringList{"/dashboard"});
  {
    ScreenTypeScope phone(DeviceScreenType::mobile);
    nav.push(routes::reports);
    menu.tapEntry(entry("Dashboard"), &nav);
    EXPECT_EQ(names(), (QStringList{"/dashboard", "/reports"}));
    nav.pop();
  }

  // Closing the chart of accounts loads the dashboard again.
  menu.tapEntry(entry("Chart Of Accounts"), &nav);
  int emissions = 0;
  QObject context;
  stateListener(bloc, &context, [&](const StatePtr&) { ++emissions; });
  nav.pop();
  settle();
  EXPECT_EQ(emissions, 10);
}

// A connection watcher that never reports.
class SilentWatcher : public ConnectionStatusWatcher {
 public:
  void start() override {}
};

// While it lives, turning sync on starts a watch that never reports, so nothing is collected or
// sent; the checker's own parts come back when it goes, also after a failed assertion.
class QuietSync {
 public:
  QuietSync() : previous_(InternetConnectivityChecker::instance().parts()) {
    InternetConnectivityChecker::instance().setParts({.watcher = [] { return std::make_unique<SilentWatcher>(); },
                                                      .collect = {},
                                                      .attachListener = [] {},
                                                      .detachListener = [] {},
                                                      .api = {}});
  }
  ~QuietSync() { InternetConnectivityChecker::instance().setParts(previous_); }
  QuietSync(const QuietSync&) = delete;
  QuietSync& operator=(const QuietSync&) = delete;

 private:
  InternetConnectivityChecker::Parts previous_;
};

TEST_F(MainMenuTest, TheSyncSwitchStoresItsValueAndThenStartsOrStopsTheWatcher) {
  auto& checker = InternetConnectivityChecker::instance();
  const QuietSync quiet;
  HomeDrawerController menu(nullptr);
  menu.setSync(true);
  EXPECT_TRUE(menu.syncEnabled.value());
  EXPECT_EQ(platform::keyValueStore()->getBool("isSyncOn"), true);
  EXPECT_TRUE(checker.listening());
  menu.setSync(false);
  EXPECT_EQ(platform::keyValueStore()->getBool("isSyncOn"), false);
  EXPECT_FALSE(checker.listening());
}

// A connection watcher that reports the connection at once.
class OnlineWatcher : public ConnectionStatusWatcher {
 public:
  void start() override { emit statusChanged(InternetConnectionStatus::connected); }
};

TEST_F(MainMenuTest, TurningSyncOnShowsHowFarTheSyncHasComeUnderTheSwitch) {
  auto& checker = InternetConnectivityChecker::instance();
  const auto previous = checker.parts();
  std::atomic<bool> release{false};
  checker.setParts({.watcher = [] { return std::make_unique<OnlineWatcher>(); },
                    // A change set of two entries, taken once the test lets it go.
                    .collect =
                        [&release](std::int64_t, const ChangeSetStarted&) {
                          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                          return writeChangeSetFile([](const data::ChangeSetSink& sink) {
                            const std::string text = R"({"audits":[{"uuid":"a"},{"uuid":"b"}]})";
                            sink(text);
                            auto w = data::Result<data::ChangeSetWritten>::success("Data synced successfully");
                            w.dataClass = data::ChangeSetWritten{1, text.size(), {{11, 11, "audits"}, {23, 24, "audits"}, {36, 36, ""}}};
                            return w;
                          });
                        },
                    .attachListener = [] {},
                    .detachListener = [] {},
                    // No server listens there: every piece fails, soon.
                    .api =
                        [] {
                          auto api = std::make_unique<ApiService>(
                              ApiSettings{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("localhost"), 2000},
                              [](QObject*, std::function<void(bool)> done) { done(true); });
                          api->setRetryPauseMs(300);
                          return api;
                        }});
  DashBoardBloc bloc;
  HomeDrawer drawer(&bloc);
  refreshed(bloc);
  drawer.resize(260, 640);
  drawer.show();
  auto* state = drawer.findChild<QLabel*>("syncProgress");
  auto* toggle = drawer.findChild<QAbstractButton*>("syncSwitch");
  ASSERT_NE(state, nullptr);
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(state->isVisible());
  QTest::mouseClick(toggle, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->isVisible(); }, 30000));
  EXPECT_EQ(state->text(), "Preparing your changes to sync…");
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->text() == "Syncing… 0%"; }, 30000)) << state->text().toStdString();
  // The pieces never get through: the line goes once the sync has given up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isVisible(); }, 30000));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !checker.listening(); }, 30000));
  checker.setParts(previous);
}

TEST_F(MainMenuTest, TheHeaderShowsTheBusinessOnceTheUserIsTakenUp) {
  DashBoardBloc bloc;
  HomeDrawer drawer(&bloc);
  EXPECT_TRUE(drawer.findChildren<QLabel*>("drawerBusinessName").isEmpty());
  data::executeMultipleWrites(
      {data::getUpdateQueryByField(Json{{"email", "null"}}, "business_uuid", db_.businessUuid, "user_business")});
  refreshed(bloc);
  auto names = drawer.findChildren<QLabel*>("drawerBusinessName");
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(names[0]->text(), "Asha Traders");
  QStringList lines;
  for (auto* l : drawer.findChildren<QLabel*>("drawerHeaderLine")) lines << l->text();
  EXPECT_EQ(lines, (QStringList{"+91 9876543210", ""}));  // an e-mail stored as "null" shows nothing
  auto* avatar = drawer.findChild<QWidget*>("appLogo");
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->property("initial").toString(), "A");
  EXPECT_FALSE(showAppLogo("/no/such/logo.png", "", 40)->property("hasImage").toBool());
}

TEST_F(MainMenuTest, TheSyncSwitchStaysInSightWhileTheDashboardsFiguresComeIn) {
  const QuietSync quiet;
  DashBoardBloc bloc;
  HomeDrawer drawer(&bloc);
  refreshed(bloc);
  drawer.resize(260, 640);
  drawer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawer));
  QPointer<QAbstractButton> toggle = drawer.findChild<QAbstractButton*>("syncSwitch");
  ASSERT_TRUE(toggle && toggle->isVisible());
  // A refresh brings each figure as a state of its own; after every one the switch the pointer
  // rests on is still there and shown (a header built anew at each state left none in sight until
  // the next turn of the event loop).
  int states = 0;
  bool alwaysShown = true;
  QObject watcher;
  stateListener(bloc, &watcher, [&](const StatePtr&) {
    ++states;
    if (!toggle || !toggle->isVisible()) alwaysShown = false;
  });
  refreshed(bloc);
  EXPECT_GT(states, 5);
  EXPECT_TRUE(alwaysShown);
  ASSERT_FALSE(toggle.isNull());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(drawer.controller()->syncEnabled.value());
  EXPECT_TRUE(toggle->isChecked());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(drawer.controller()->syncEnabled.value());
}

TEST_F(MainMenuTest, RowsKeepTheirHeightWhenAnotherSectionsEntryIsChosen) {
  DashBoardBloc bloc;
  HomeDrawer drawer(&bloc);
  drawer.resize(240, 640);
  drawer.show();
  auto section = [&drawer](const QString& title) {
    for (auto* area : drawer.findChildren<QWidget*>("subEntries"))
      if (area->property("section").toString() == title) return area;
    return static_cast<QWidget*>(nullptr);
  };
  ASSERT_NE(section("Sales"), nullptr);
  const auto rows = section("Sales")->findChildren<QWidget*>("subEntry");
  ASSERT_EQ(rows.size(), 6);
  const int rowHeight = rows[1]->sizeHint().height();  // "Sales Order", one line

  // Choosing an entry of Reports repaints every row; then Sales opens.
  // A section slides open: wait until no slide runs, however slow the machine.
  auto slid = [&drawer] {
    return QTest::qWaitFor([&drawer] {
      for (auto* slide : drawer.findChildren<QAbstractAnimation*>())
        if (slide->state() == QAbstractAnimation::Running) return false;
      return true;
    }, 5000);
  };
  for (const auto& e : menuEntries())
    if (e.title == "Reports") {
      drawer.controller()->tapEntry(e, nullptr);
      ASSERT_TRUE(slid());
      drawer.controller()->tapSubEntry(e.subEntries[0], nullptr);
    }
  for (const auto& e : menuEntries())
    if (e.title == "Sales") drawer.controller()->tapEntry(e, nullptr);
  settle();  // the slide starts and ends
  ASSERT_TRUE(slid());
  // and its rows are laid out in the height it slid to.
  EXPECT_TRUE(QTest::qWaitFor([&] { return section("Sales")->height() >= section("Sales")->sizeHint().height(); }, 30000));
  for (auto* row : rows) EXPECT_GE(row->height(), rowHeight) << row->property("key").toString().toStdString();
}

TEST_F(MainMenuTest, TheLogoutDialogAsksFirstAndBackOnlyClosesIt) {
  ApiService api;
  LoginService upload;
  login::LoginBloc login(api, upload);
  LogOutDialog dialog(login, nullptr);
  auto* question = dialog.findChild<QLabel*>("logoutQuestion");
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->text(), "Are you sure you want to log out");
  int closes = 0;
  QObject::connect(&dialog, &LogOutDialog::closeRequested, [&] { ++closes; });
  dialog.findChild<QPushButton*>("logoutBack")->click();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(login.is<login::UnAuthenticatedState>());
}

using DashboardRouteTest = HomeTest;

TEST_F(DashboardRouteTest, TheBottomBarShowsOnlyOnPhonePlatformsOnceTheMasterDataIsLoaded) {
  ScreenTypeScope type(DeviceScreenType::mobile);
  RouteTable table;
  Navigator nav(table);
  MetaDataBloc meta([] { return Json::object(); });
  selectedDashboardTab().set(0);
  DashBoardScreen desktopOs(nav, 1, &meta, {.desktopPlatform = true});
  DashBoardScreen phoneOs(nav, 2, &meta, {.desktopPlatform = false});
  EXPECT_FALSE(phoneOs.bottomBarShown());
  meta.add<FetchMetaData>();
  settle();
  ASSERT_TRUE(meta.is<FetchedMetaDataState>());
  EXPECT_FALSE(desktopOs.bottomBarShown());
  EXPECT_TRUE(phoneOs.bottomBarShown());
  EXPECT_TRUE(qobject_cast<HomeScreen*>(phoneOs.currentTab()));

  // "Party": the party tab (or its stand-in) replaces Home; back to 0 brings a new Home tab.
  QWidget* bar = phoneOs.findChild<QWidget*>("bottomBar");
  QWidget* party = nullptr;
  for (auto* item : bar->findChildren<QWidget*>("bottomItem"))
    if (item->property("label") == "Party") party = item;
  ASSERT_NE(party, nullptr);
  QTest::mouseClick(party, Qt::LeftButton);
  EXPECT_EQ(selectedDashboardTab().value(), 4);
  EXPECT_FALSE(qobject_cast<HomeScreen*>(phoneOs.currentTab()));
  selectedDashboardTab().set(0);
  EXPECT_TRUE(qobject_cast<HomeScreen*>(phoneOs.currentTab()));
  settle();
}

// At the dashboard the master data is loaded and then the figures read; the thousands of PIN
// codes are read after the figures were asked for, and a PIN looked up once they are in is found.
TEST_F(DashboardRouteTest, TheFiguresAreReadBeforeThePinCodes) {
  MetaDataBloc meta;  // the application's own loader
  DashBoardBloc bloc;
  QObject context;
  std::optional<std::size_t> pinsWhenSalesCame;
  stateListener(bloc, &context, [&](const StatePtr&) {
    if (!pinsWhenSalesCame && !bloc.fetched()->loadingHomePageModel->salesLoading)
      pinsWhenSalesCame = meta.pinCodes.size();
  });
  onRouteChange({.current = QString::fromLatin1(routes::dashboard)},
                {.metaData = &meta, .refreshDashBoard = [&bloc] { refreshDashBoard(bloc); }, .context = &context});
  for (int i = 0; i < 3; ++i) settle();
  ASSERT_TRUE(meta.is<FetchedMetaDataState>());
  ASSERT_TRUE(pinsWhenSalesCame.has_value());
  EXPECT_EQ(*pinsWhenSalesCame, 0u);
  ASSERT_FALSE(meta.pinCodes.empty());
  const PinPlace* place = meta.pinDirectory()->find(*meta.pinCodes.front().pincode);
  ASSERT_NE(place, nullptr);
  EXPECT_FALSE(place->city.empty());
}

TEST_F(DashboardRouteTest, ATabShowsTheScreenOfItsRouteOnceRegistered) {
  Navigator nav(ArdenoApp::routeTable());  // a tab finds its screen in its navigator's routes
  selectedDashboardTab().set(0);
  DashBoardScreen dashboard(nav, 1, nullptr, {.desktopPlatform = true});
  selectedDashboardTab().set(3);  // "Inventory"
  EXPECT_NE(dashboard.currentTab()->objectName(), "unavailableTab");
  selectedDashboardTab().set(0);
  settle();
}

TEST(DashboardRoute, IsOneOfTheApplicationsRoutes) {
  EXPECT_TRUE(ArdenoApp::routeTable().contains(QString::fromLatin1(routes::dashboard)));
  EXPECT_TRUE(ArdenoApp::routeTable().find(QString::fromLatin1(routes::dashboard))->slides);
}

}  // namespace
}  // namespace kv::app::home::test
