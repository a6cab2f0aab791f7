// Every registered route opened over a small signed-in book, at a desktop and at a phone size,
// and then the whole window destroyed, as quitting does: nothing may crash, and Qt may not warn
// about objects used after they were destroyed. Menus and sheets close with what owns them.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QAbstractItemView>

#include "accounts/journal_controller.h"
#include "accounts/journal_screens.h"
#include "cashbank/cash_and_banks_bloc.h"
#include "shell/ardeno_app.h"
#include "data/session.h"
#include "shell/database_worker.h"
#include "documents/editor_screen.h"
#include "documents/listing_views.h"
#include "db/database.h"
#include "editor/settings_controller.h"
#include "home/dashboard_bloc.h"
#include "home/dashboard_cards.h"
#include "home/dashboard_queries.h"
#include "home/home_screen.h"
#include "ledger/transaction_service.h"
#include "login/login_bloc.h"
#include "shell/metadata_bloc.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/paths.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "widgets/card_grid_view.h"
#include "app/card_menus.h"
#include "shell/session_key_store.h"
#include "layout/route_sweep.h"
#include "support/document_generator.h"
#include "support/temp_database.h"
#include "widgets/item_views.h"
#include "widgets/shimmer_loading.h"
#include "widgets/chrome.h"
#include "widgets/menus.h"
#include "app/app_quiet.h"
#include "support/wait_until.h"

namespace kv::app {
namespace {

namespace fs = std::filesystem;

// Qt's warnings while a case runs; those about destroyed objects fail it.
class WarningLog {
 public:
  WarningLog() {
    current() = this;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtDebugMsg && type != QtInfoMsg && current()) current()->lines << text;
    });
  }
  ~WarningLog() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  QStringList aboutDestroyedObjects() const {
    QStringList out;
    for (const QString& line : lines)
      if (line.contains(QLatin1String("destroy"), Qt::CaseInsensitive) ||
          line.contains(QLatin1String("delet"), Qt::CaseInsensitive) ||
          line.contains(QLatin1String("dangling"), Qt::CaseInsensitive))
        out << line;
    return out;
  }
  QStringList lines;

 private:
  static WarningLog*& current() {
    static WarningLog* log = nullptr;
    return log;
  }
  QtMessageHandler previous_ = nullptr;
};

// What opens the first shown menu of a list's row or card: a click on its button, on the menu
// button a card list draws in its first card, or on a table's row menu cell. None when nothing
// shown has one.
std::function<void()> firstMenu(QWidget& window) {
  for (auto* button : window.findChildren<QAbstractButton*>())
    if (button->isVisible() && (button->objectName() == "cardMenu" || button->objectName() == "rowMenu"))
      return [button = QPointer<QAbstractButton>(button)] {
        auto* tool = qobject_cast<QToolButton*>(button.data());
        if (tool && tool->menu()) tool->showMenu();
        else if (button) button->click();
      };
  for (auto* view : window.findChildren<CardGridView*>())
    if (view->isVisible() && !view->partRect(0, QStringLiteral("cardMenu")).isEmpty())
      return [view = QPointer<CardGridView>(view)] {
        if (view)
          QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partRect(0, QStringLiteral("cardMenu")).center());
      };
  // A table whose rows have a menu cell.
  for (auto* view : window.findChildren<QAbstractItemView*>())
    if (view->isVisible() && view->model() && view->model()->rowCount() > 0 && offersRowMenu(view))
      return [view = QPointer<QAbstractItemView>(view)] {
        if (view) openRowMenu(view, 0);
      };
  return {};
}

struct MenuRun {
  bool opened = false;    // a menu was up at the turn after it showed, when `meanwhile` ran
  bool outlived = false;  // and one was still up long after it (closed by the test)
};

// Lets what a route reads arrive: the database worker drained and its answers delivered until a
// round sends nothing new (a list read in two steps sends its second read from the first answer).
bool readsDone() {
  return QTest::qWaitFor(
      [] {
        DatabaseWorker& worker = DatabaseWorker::instance();
        const std::uint64_t before = worker.sent();
        worker.drain();
        // The answers delivered, and what they post in turn (a list's rows shown by a queued show).
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        return worker.sent() == before;
      },
      20000);
}

// Tells when a pop-up window first shows.
class PopupShows : public QObject {
 public:
  explicit PopupShows(std::function<void()> shown) : shown_(std::move(shown)) { qApp->installEventFilter(this); }
  ~PopupShows() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !seen_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->windowType() == Qt::Popup) {
      seen_ = true;
      shown_();
    }
    return false;
  }

 private:
  std::function<void()> shown_;
  bool seen_ = false;
};

// Opens the menu as a click does (a tool button's own menu runs its loop until it closes), runs
// `meanwhile` at the turn after the menu shows, then waits until no pop-up is up. The menu of a
// row or a route that goes closes as its view goes, by a deferred deletion that only the loop the
// menu runs in delivers: the wait runs in that loop. A menu still up after 10 s outlived what it
// belonged to; it is closed.
MenuRun openMenuWhile(const std::function<void()>& open, std::function<void()> meanwhile) {
  MenuRun run;
  bool done = false;
  QElapsedTimer since;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup && since.elapsed() < 10000) return;
    if (popup) {
      run.outlived = true;
      popup->close();
    }
    look.stop();
    done = true;
  });
  PopupShows shows([&] {
    QTimer::singleShot(0, &look, [&run, &since, &look, meanwhile] {
      run.opened = QApplication::activePopupWidget() != nullptr;
      meanwhile();
      since.start();
      look.start();
    });
  });
  open();
  // A menu that never shows leaves `opened` false (and `meanwhile` not run).
  if (!QTest::qWaitFor([&] { return done; }, 20000)) return run;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return run;
}

// The small sample book (parties, items and a few dozen documents, so lists have rows and row
// menus) with one journal, whose signed-in user's start-up check goes straight to the dashboard.
class RouteSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kv::test::registerProgramRoutes(); }
  RouteSweep() {
    kv::platform::setApplicationDataFolder(appData);
    qputenv("KV_SERVER_URL", "http://127.0.0.1:9");  // nothing listens: requests fail at once
    qputenv("KV_REACHABILITY_HOST", "localhost");
    addDocuments();
    addJournal();
    savedType = AppService::deviceScreenType();
  }
  ~RouteSweep() override {
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
    AppService::instance().setDeviceScreenType(savedType);
    qunsetenv("KV_SERVER_URL");
    qunsetenv("KV_REACHABILITY_HOST");
    kv::platform::setApplicationDataFolder({});
    setSessionKeyStore({});
    fs::remove_all(appData);
  }

  // A few documents of the kinds with lists, written as after a sign-in (the cloud store open), so
  // every list has a row and its menu.
  void addDocuments() {
    kv::data::setUserDetail(kv::platform::keyValueStore()->getString(login::keys::phoneNumber).value_or(""));
    kv::test::DocumentGenerator generator(17);
    generator.prepare(2, 2, 1);
    const std::int64_t day = 24LL * 3600 * 1000;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    int n = 0;
    for (const auto type : {kv::data::TxnType::saleInvoice, kv::data::TxnType::purchaseInvoice, kv::data::TxnType::expense,
                            kv::data::TxnType::saleOrder}) {
      const auto added = ledger::TransactionService().addTransaction(*kv::test::buildDocument(generator.next(type, now - ++n * day)));
      ASSERT_TRUE(added.isSuccess) << added.message;
    }
  }

  void addJournal() {
    auto ledgers = kv::db::RE_ZARIRAROdb().queryRows(
        "SELECT uuid FROM chart_of_accounts WHERE business_uuid = ? AND is_deleted = 0 LIMIT 2",
        {kv::data::selectedBusinessUuid().value_or("")});
    ASSERT_EQ(ledgers.size(), 2u);
    ledger::ManualJournal j;
    j.txnNumber = "MJL-1";
    j.txnDate = QDateTime::currentMSecsSinceEpoch();
    j.amount = 100;
    j.debits = {{100, ledgers[0]["uuid"].get<std::string>(), std::nullopt}};
    j.credits = {{100, ledgers[1]["uuid"].get<std::string>(), std::nullopt}};
    ASSERT_TRUE(ledger::TransactionService().addManualJournal(j).isSuccess);
  }

  // The program's window at a size, signed in on the dashboard with its master data loaded: the
  // splash screen sends the start-up check as soon as it is shown.
  std::unique_ptr<MyApp> openWindow(QSize size, DeviceScreenType type) {
    AppService::instance().setDeviceScreenType(type);
    auto window = std::make_unique<MyApp>(nullptr);
    window->setMinimumSize(0, 0);
    window->resize(size);
    window->show();
    AppService::instance().setDeviceScreenType(type);
    auto* bloc = home::appDashBoardBloc();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return window->root().navigator().currentRoute() == routes::dashboard && bloc && bloc->loaded() &&
                 window->root().scope().read<MetaDataBloc>().is<FetchedMetaDataState>();
        },
        20000));
    return window;
  }

  // The argument a user's way to the route hands over.
  QVariant argumentFor(const kv::test::RouteVisit& visit, MyApp& window) {
    if (visit.route == routes::commonJournalMoreSettings) {
      settings = editor::makeSettingsController(window.root().scope().read<MetaDataBloc>(), "INV", {});
      return QVariant::fromValue(settings.get());
    }
    return visit.argument;
  }

  kv::test::SampleBook book;
  fs::path appData = kv::test::makeTempFolder("kv-appdata-");
  DeviceScreenType savedType{};
  std::unique_ptr<editor::AddCommonJournalSettingsController> settings;
};

// The splash screen stands only while the start-up check works: from the window shown to the
// dashboard showing every figure, only the database worker's answers and other posted events are
// delivered, and no timer ever fires; the cards show the book's totals, read here with plain SQL.
TEST_F(RouteSweep, TheDashboardFollowsTheSplashScreenWithoutWaitingForATimer) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  auto window = std::make_unique<MyApp>(nullptr);
  window->resize(1280, 800);
  window->show();
  Navigator& navigator = window->root().navigator();
  EXPECT_EQ(navigator.currentRoute(), QLatin1String(routes::homeScreen));
  auto* bloc = home::appDashBoardBloc();
  ASSERT_TRUE(bloc);
  const auto cardsShown = [&] {
    if (navigator.currentRoute() != QLatin1String(routes::dashboard)) return false;
    auto* home = window->findChild<home::HomeScreen*>();
    if (!home || home->cards().empty()) return false;
    for (home::CustomCard* card : home->cards()) {
      auto* shimmer = qobject_cast<ShimmerLoading*>(card->parentWidget());
      if (!shimmer || shimmer->isLoading()) return false;
    }
    return true;
  };
  bool shown = false;
  for (int round = 0; round < 500 && !shown; ++round) {
    DatabaseWorker::instance().drain();
    QCoreApplication::sendPostedEvents();  // posted events only: no timer is run
    shown = cardsShown() && window->root().scope().read<MetaDataBloc>().is<FetchedMetaDataState>();
  }
  ASSERT_TRUE(shown) << "at " << navigator.currentRoute().toStdString();

  // The sales and purchases by the dashboard's one rule: the financial year's invoices (bills) up
  // to now less its sales returns (debit notes).
  const std::int64_t now = platform::nowMillis();
  const auto netOf = [now](const char* module, const char* returns) {
    return kv::db::RE_ZARIRAROdb()
        .queryRows("SELECT TOTAL(CASE WHEN module_type = ? THEN txn_amount ELSE -txn_amount END) AS total FROM "
                   "txn_common_journal WHERE module_type IN (?, ?) AND txn_status != 'TRVD' AND is_deleted = 0 AND "
                   "business_uuid = ? AND txn_date BETWEEN ? AND ?",
                   {module, module, returns, kv::data::selectedBusinessUuid().value_or(""),
                    home::financialYearOf(now).first, now})
        .front()["total"];
  };
  const Json sales = netOf("INV", "SCN");
  std::map<QString, QString> values;
  for (home::CustomCard* card : window->findChild<home::HomeScreen*>()->cards()) values[card->title()] = card->value();
  for (const auto& [title, total] :
       {std::pair{"Sales This FY", asReal(sales).value_or(-1)}, std::pair{"Purchases This FY", asReal(netOf("PBL", "PDN")).value_or(-1)}}) {
    ASSERT_GT(total, 0) << title;
    EXPECT_EQ(values[QString::fromLatin1(title)], home::cardValueText(total)) << title;
  }
  window.reset();
  DatabaseWorker::instance().drain();
  QCoreApplication::processEvents();
}

TEST_F(RouteSweep, EveryRouteOpensAndTheWindowGoesCleanlyAtDesktopAndPhoneSizes) {
  struct Size {
    const char* what;
    QSize size;
    DeviceScreenType type;
  } sizes[] = {{"desktop", {960, 640}, DeviceScreenType::desktop}, {"phone", {400, 800}, DeviceScreenType::mobile}};
  std::set<QString> withMenus;  // the routes whose row or card menu was open as they went
  for (const Size& size : sizes) {
    for (const kv::test::RouteVisit& visit : kv::test::everyRoute(book)) {
      SCOPED_TRACE(std::string(size.what) + " " + visit.route.toStdString());
      WarningLog warnings;
      {
        auto window = openWindow(size.size, size.type);
        window->root().navigator().push(visit.route, argumentFor(visit, *window));
        ASSERT_TRUE(readsDone());
        // A menu of the first row or card, open while the route goes.
        if (const auto open = firstMenu(*window)) {
          const MenuRun run = openMenuWhile(open, [&] { window->root().navigator().pop(); });
          EXPECT_TRUE(run.opened) << "the row's menu did not open";
          EXPECT_FALSE(run.outlived) << "a menu outlived its route";
          withMenus.insert(visit.route);
        }
        window.reset();
        DatabaseWorker::instance().drain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
      }
      settings.reset();
      EXPECT_TRUE(warnings.aboutDestroyedObjects().isEmpty()) << warnings.aboutDestroyedObjects().join('\n').toStdString();
    }
  }
  // The lists of the sample book had rows, so their menus were tried.
  for (const char* list : {routes::partyScreen, routes::inventoryScreen, routes::journal, routes::cashAndBanks,
                           routes::transactionListingScreen})
    EXPECT_TRUE(withMenus.count(QString::fromLatin1(list))) << list;
}

// Each list drawn anew (its data read again) while a row's menu is open: the menu goes with its
// row, nothing is freed while in use, and the list has its rows again.
TEST_F(RouteSweep, EveryListsRowMenuClosesWhenTheListReloads) {
  struct List {
    const char* route;
    QVariant argument;
    std::function<void(MyApp&)> reload;
  };
  auto invoke = [](const char* className, const char* tag, const char* method) {
    return [=](MyApp& window) {
      QObject* controller = window.root().navigator().registry().findObject(QString::fromLatin1(className),
                                                                            QString::fromLatin1(tag));
      ASSERT_NE(controller, nullptr) << className;
      QMetaObject::invokeMethod(controller, method);
    };
  };
  const List lists[] = {
      {routes::partyScreen, {}, invoke("PartyController", "", "loadData")},
      {routes::inventoryScreen, {}, invoke("InventoryController", "", "loadData")},
      {routes::transactionListingScreen, QStringLiteral("INV"), invoke("TransactionListingController", "INV", "loadDate")},
      {routes::cashAndBanks, {},
       [](MyApp& window) { window.root().scope().read<cashbank::CashAndBanksBloc>().add<cashbank::accounts::FetchBanksCashLiability>(); }},
  };
  for (const List& list : lists) {
    SCOPED_TRACE(list.route);
    WarningLog warnings;
    auto window = openWindow({960, 640}, DeviceScreenType::desktop);
    window->root().navigator().push(QString::fromLatin1(list.route), list.argument);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstMenu(*window) != nullptr; }, 30000));
    const MenuRun run = openMenuWhile(firstMenu(*window), [&] { list.reload(*window); });
    EXPECT_TRUE(run.opened);
    EXPECT_FALSE(run.outlived) << "the menu outlived its row";
    EXPECT_EQ(window->root().navigator().currentRoute(), list.route);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstMenu(*window) != nullptr; }, 30000));
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(warnings.aboutDestroyedObjects().isEmpty()) << warnings.aboutDestroyedObjects().join('\n').toStdString();
  }
}

TEST_F(RouteSweep, AJournalCardsMenuClosesWhenTheListReloadsAndQuitWithTheFormOpenIsClean) {
  WarningLog warnings;
  auto window = openWindow({960, 640}, DeviceScreenType::desktop);
  Navigator& nav = window->root().navigator();
  nav.push(QString::fromLatin1(routes::journal));
  auto* list = qobject_cast<accounts::Journal*>(nav.currentWidget());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->cardCount() > 0; }, 10000));
  ASSERT_NE(kv::test::openCardMenu(list->list(), 0), nullptr);
  // The list draws its cards anew: the open menu closes with its card, nothing is freed in use.
  list->controller()->shownJournals.refresh();
  kv::test::settleQuiet();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  ASSERT_GT(list->cardCount(), 0);

  // The form over the list, then the window goes as quitting does.
  nav.push(QString::fromLatin1(routes::journalForm));
  ASSERT_TRUE(kv::test::waitUntil([&] { return nav.currentRoute() == QLatin1String(routes::journalForm); }));
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(warnings.aboutDestroyedObjects().isEmpty()) << warnings.aboutDestroyedObjects().join('\n').toStdString();
}

TEST_F(RouteSweep, ASheetClosesWhenItsRouteIsReplaced) {
  auto window = openWindow({960, 640}, DeviceScreenType::desktop);
  Navigator& nav = window->root().navigator();
  nav.push(QString::fromLatin1(routes::reports));
  auto* content = new QLabel(QStringLiteral("sheet"));
  auto* sheet = new DialogOverlay(window.get(), content, false);
  sheet->setBottomSheet(true);
  sheet->open();
  QPointer<DialogOverlay> guard(sheet);
  int followUps = 0;
  QObject::connect(sheet, &DialogOverlay::dismissed, [&] { ++followUps; });
  nav.replaceAll(QString::fromLatin1(routes::login));  // a sign-out, say
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the page goes
  EXPECT_FALSE(guard && guard->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(followUps, 0);  // the gone route's follow-ups do not run

  // A pushed route keeps the sheet of the one below: it steps aside while the pushed page shows
  // and comes back when that page goes. The window's own close question stays.
  QPointer<DialogOverlay> kept = new DialogOverlay(window.get(), new QLabel(QStringLiteral("kept")), false);
  kept->open();
  nav.push(QString::fromLatin1(routes::otpScreen));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->isVisible());
  nav.pop();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->isVisible());
  window->close();
  ASSERT_EQ(window->closeDialogs().size(), 1);
  nav.replaceAll(QString::fromLatin1(routes::login));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window->closeDialogs().size(), 1);
}

}  // namespace
}  // namespace kv::app
