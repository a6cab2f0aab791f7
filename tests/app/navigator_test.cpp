#include <gtest/gtest.h>

#include <algorithm>

#include <QLabel>
#include <QSignalSpy>

#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "platform/log.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/session_events.h"

#include "app/app_quiet.h"
namespace kv::app {

// Stand-ins for the controllers of the party list and the invoice listings, as the route
// callback finds them: by class name (and tag), whatever their namespace.
namespace standins {
class PartyController : public QObject {
  Q_OBJECT
 public:
  int loads = 0;
  Q_INVOKABLE void loadData() { ++loads; }
};

class TransactionListingController : public QObject {
  Q_OBJECT
 public:
  int loads = 0;
  Q_INVOKABLE void loadDate() { ++loads; }
};
}  // namespace standins
using standins::PartyController;
using standins::TransactionListingController;

namespace {

// A route table of plain pages; "/party-screen" registers a PartyController and
// "/transaction-listing-screen" a listing controller tagged with its module code argument.
struct Fixture {
  RouteTable table;
  std::vector<QVariant> arguments;
  Fixture() {
    for (const char* name : {routes::homeScreen, routes::dashboard, routes::login, routes::reports}) {
      table.add(QString::fromLatin1(name), [this, name](const QVariant& args, RouteContext&) {
        arguments.push_back(args);
        return new QLabel(QString::fromLatin1(name));
      });
    }
    table.add(QString::fromLatin1(routes::partyScreen), [](const QVariant&, RouteContext& context) {
      context.registerController(new PartyController);
      return new QLabel(QStringLiteral("parties"));
    });
    table.add(QString::fromLatin1(routes::transactionListingScreen), [](const QVariant& args, RouteContext& context) {
      context.registerController(new TransactionListingController, args.toString());
      return new QLabel(QStringLiteral("listing"));
    });
  }
};

TEST(Navigator, PushReplaceAllAndPopWithResult) {
  Fixture f;
  Navigator nav(f.table);
  std::vector<std::pair<QString, bool>> seen;
  nav.setRouteCallback([&](const Routing& r) { seen.emplace_back(r.current, r.isBack); });
  kv::platform::CapturedLog log;

  nav.push(routes::homeScreen);
  nav.replaceAll(routes::login);
  nav.push(routes::reports, 42);
  EXPECT_EQ(f.arguments.back(), QVariant(42));
  QVariant result;
  nav.push(routes::dashboard, {}, [&](const QVariant& r) { result = r; });
  EXPECT_EQ(nav.routeNames(), (std::vector<QString>{"/login", "/reports", "/dashboard"}));
  EXPECT_TRUE(nav.pop(QStringLiteral("saved")));
  EXPECT_EQ(result, QVariant(QStringLiteral("saved")));
  EXPECT_EQ(nav.currentRoute(), "/reports");
  EXPECT_EQ(qobject_cast<QLabel*>(nav.currentWidget())->text(), "/reports");

  // Replacing everything calls back once for the push and once for each removed route.
  nav.replaceAll(routes::dashboard);
  EXPECT_EQ(nav.routeNames(), std::vector<QString>{"/dashboard"});
  EXPECT_FALSE(nav.pop());  // the first route stays

  const std::vector<std::pair<QString, bool>> expected{
      {"/home-screen", false}, {"/login", false},     {"/login", false},     {"/reports", false},
      {"/dashboard", false},   {"/reports", true},    {"/dashboard", false}, {"/dashboard", false},
      {"/dashboard", false}};
  EXPECT_EQ(seen, expected);
  // The observer names the screen now shown: pushed, or the one below after a pop.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"screenName /home-screen", "screenName /login",
                                                   "screenName /reports", "screenName /dashboard",
                                                   "screenName /reports", "screenName /dashboard"}));
}

TEST(Navigator, ControllersLiveAsLongAsTheirRoute) {
  Fixture f;
  Navigator nav(f.table);
  nav.push(routes::dashboard);
  nav.push(routes::partyScreen);
  QPointer<PartyController> parties = nav.registry().find<PartyController>();
  ASSERT_TRUE(parties);
  nav.pop();
  EXPECT_EQ(nav.registry().find<PartyController>(), nullptr);  // no longer found at once
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(parties);  // and gone with its page
}

// A second route registering a type already registered shares the first controller, which lives
// until the last route holding it goes: the second route's screen never holds a freed one, in
// whichever order the routes go (a dashboard made by "replace all" while the old one stands).
TEST(Navigator, AControllerTwoRoutesRegisteredLivesUntilTheLastOfThemGoes) {
  for (const bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "the first route goes first" : "the second route goes first");
    ControllerRegistry registry;
    QPointer<PartyController> first = registry.put(1, new PartyController);
    auto* second = new PartyController;
    QPointer<PartyController> secondGuard(second);
    EXPECT_EQ(registry.put(2, second), first.data());
    EXPECT_FALSE(secondGuard);  // the second one is not kept
    registry.removeRoute(firstGoesFirst ? 1 : 2, /*deferred=*/true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first);
    EXPECT_EQ(registry.find<PartyController>(), first.data());
    registry.removeRoute(firstGoesFirst ? 2 : 1, /*deferred=*/true);
    EXPECT_EQ(registry.find<PartyController>(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
  }
}

TEST(Navigator, PagesSlideInOnPhonesAndTabletsAndWhereMarked) {
  RouteTable table;
  table.add("/plain", [](const QVariant&, RouteContext&) { return new QWidget; });
  table.add("/sliding", [](const QVariant&, RouteContext&) { return new QWidget; }, /*slides=*/true);
  Navigator nav(table);
  nav.resize(960, 640);
  nav.show();
  const DeviceScreenType saved = AppService::deviceScreenType();
  struct Case {
    DeviceScreenType type;
    bool plain, sliding;
  } cases[] = {{DeviceScreenType::unidentified, false, true},
               {DeviceScreenType::mobile, true, true},
               {DeviceScreenType::tablet, true, true},
               {DeviceScreenType::desktop, false, true},
               {DeviceScreenType::largeScreenDesktop, false, true}};
  for (const auto& c : cases) {
    AppService::instance().setDeviceScreenType(c.type);
    nav.push("/plain");
    EXPECT_EQ(nav.lastOpenSlid(), c.plain) << toString(c.type);
    nav.push("/sliding");
    EXPECT_EQ(nav.lastOpenSlid(), c.sliding) << toString(c.type);
  }
  AppService::instance().setDeviceScreenType(saved);
}

TEST(RouteArguments, DefaultsWhenAbsentOrOfAnotherKind) {
  // "/backup-restore": a flag, true when absent or not a yes/no value.
  struct FlagCase {
    QVariant argument;
    bool expected;
  } flags[] = {{QVariant(), true}, {QVariant(false), false}, {QVariant(true), true}, {QVariant("no"), true}, {QVariant(0), true}};
  for (const auto& c : flags) EXPECT_EQ(flagArgument(c.argument, true), c.expected) << c.argument.toString().toStdString();

  // "/add-account": the uuid to edit, empty for a new one.
  EXPECT_EQ(textArgument(QVariant()), "");
  EXPECT_EQ(textArgument(QVariant(7)), "");
  EXPECT_EQ(textArgument(QVariant("acc-1")), "acc-1");

  // "/common-add-item": index -1 and isGst true when absent.
  const QVariantMap none = mapArgument(QVariant());
  EXPECT_EQ(intEntry(none, "index", -1), -1);
  EXPECT_TRUE(flagEntry(none, "isGst", true));
  const QVariantMap given = mapArgument(QVariantMap{{"index", 2}, {"isGst", false}, {"moduleCode", "INV"}});
  EXPECT_EQ(intEntry(given, "index", -1), 2);
  EXPECT_FALSE(flagEntry(given, "isGst", true));
  EXPECT_EQ(textEntry(given, "moduleCode"), QString("INV"));
  EXPECT_EQ(textEntry(given, "uuid"), std::nullopt);
}

TEST(Navigator, UnknownRouteOpensAnEmptyPage) {
  RouteTable empty;
  Navigator nav(empty);
  kv::platform::CapturedLog log;
  nav.push(QStringLiteral("/nowhere"));
  EXPECT_EQ(nav.currentRoute(), "/nowhere");
  EXPECT_TRUE(log.contains("/nowhere"));
}

// The route callback against a master-data holder whose loads the test completes by hand.
struct CallbackFixture : Fixture {
  int loads = 0;
  int refreshes = 0;
  MetaDataBloc metaData{[this] {
    ++loads;
    return Json::object();
  }};
  Navigator nav{table};
  CallbackFixture() {
    nav.setRouteCallback([this](const Routing& r) {
      onRouteChange(r, RouteCallbackContext{&metaData, &nav.registry(), [this] { ++refreshes; }, &nav});
    });
  }
  void settle() { kv::test::settleQuiet(); }
};

TEST(RouteCallback, ReturnToDashboardReloadsListingsPushDoesNot) {
  CallbackFixture f;
  f.nav.push(routes::dashboard);
  f.settle();
  EXPECT_EQ(f.loads, 1);
  EXPECT_TRUE(f.metaData.is<FetchedMetaDataState>());
  EXPECT_EQ(f.refreshes, 1);

  f.nav.push(routes::partyScreen);
  f.nav.push(routes::transactionListingScreen, QStringLiteral("INV"));
  auto* parties = f.nav.registry().find<PartyController>();
  auto* sales = f.nav.registry().find<TransactionListingController>(QStringLiteral("INV"));
  ASSERT_TRUE(parties && sales);

  // A push of the dashboard on top refreshes it without the reloads.
  f.nav.push(routes::dashboard);
  f.settle();
  EXPECT_EQ(parties->loads, 0);
  EXPECT_EQ(sales->loads, 0);
  EXPECT_EQ(f.refreshes, 2);
  EXPECT_EQ(f.loads, 1);  // loaded already

  // Back on a dashboard below: a return reloads the listings, then refreshes.
  f.nav.pop();  // to the listing: not the dashboard, nothing happens
  EXPECT_EQ(sales->loads, 0);
  f.nav.pop();  // to the party list
  f.nav.push(routes::dashboard);
  f.nav.push(routes::reports);
  f.nav.pop();  // return to "/dashboard"
  f.settle();
  EXPECT_EQ(parties->loads, 1);
  EXPECT_EQ(f.refreshes, 4);
}

TEST(RouteCallback, ResetMetadataIsFetchedAgainBeforeTheRefresh) {
  CallbackFixture f;
  f.nav.push(routes::dashboard);
  f.settle();
  f.metaData.add<ResetData>();
  EXPECT_TRUE(f.metaData.is<UnInitializedMetadata>());
  f.nav.push(routes::reports);
  f.nav.pop();
  // The refresh waits for the new load.
  EXPECT_EQ(f.refreshes, 1);
  f.settle();
  EXPECT_EQ(f.loads, 2);
  EXPECT_EQ(f.refreshes, 2);
}

// A root view of a desktop type at 960 x 640, shown, with a stand-in menu as its side panel; the
// screen type is restored afterwards.
struct DesktopRoot {
  DesktopRoot() {
    root.resize(960, 640);
    root.show();
    root.setSidePanel(panel);
  }
  ~DesktopRoot() { AppService::instance().setDeviceScreenType(saved); }
  const DeviceScreenType saved = AppService::deviceScreenType();
  const bool desktopType = (AppService::instance().setDeviceScreenType(DeviceScreenType::desktop), true);  // before the root
  ArdenoApp root{nullptr};
  QLabel* panel = new QLabel("menu");
};

TEST(RootView, SidePanelOnDesktopTypesOnceSignedInAndTheDashboardIsLoaded) {
  DesktopRoot desktop;
  ArdenoApp& root = desktop.root;
  QLabel* panel = desktop.panel;
  MetaDataBloc& meta = root.scope().read<MetaDataBloc>();
  int resets = 0;
  QObject context;
  stateListener(meta, &context, [&](const StatePtr& s) { resets += typeid(*s) == typeid(UnInitializedMetadata); });

  EXPECT_FALSE(root.sidePanelShown());  // not signed in: no panel, no reset
  EXPECT_EQ(resets, 0);
  // Signed in, the dashboard loading: no panel. The master data the dashboard waits for is not
  // reset by the layout (a resize then would leave it marked as not loaded for good); another
  // session is what resets it.
  root.setShellState(true, false);
  EXPECT_FALSE(root.sidePanelShown());
  EXPECT_EQ(resets, 0);
  announceSessionChange();
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(meta.is<UnInitializedMetadata>());
  root.setShellState(true, true);
  EXPECT_TRUE(root.sidePanelShown());
  QCoreApplication::processEvents();
  // 1/7 of the width beside a flex of 6, and never narrower than the menu's titles need.
  EXPECT_EQ(panel->width(), std::max(240, root.width() / 7));
  root.resize(2100, 1400);
  QCoreApplication::processEvents();
  EXPECT_EQ(AppService::deviceScreenType(), DeviceScreenType::desktop);
  EXPECT_EQ(panel->width(), 300);

  root.resize(1000, 900);  // a tablet shape: the navigator takes the whole width
  EXPECT_EQ(AppService::deviceScreenType(), DeviceScreenType::tablet);
  EXPECT_FALSE(root.sidePanelShown());
  root.resize(1920, 1000);  // large desktop: 1/9, at least 240
  EXPECT_TRUE(root.sidePanelShown());
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->width(), 240);
  root.resize(2700, 1400);
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->width(), 300);

  const QString shown = root.navigator().currentRoute();
  root.setShellState(false, true);  // logout
  EXPECT_FALSE(root.sidePanelShown());
  EXPECT_EQ(root.navigator().currentRoute(), shown);  // the menu going moves no screen
}

// The menu coming beside the screens (after a sign-in or a new business) lays out and paints
// the content area before anything else runs, on a background of its own: it used to show slices
// of the old picture until the first screen of the business was made.
TEST(RootView, TheContentAreaIsPaintedAtOnceWhenTheMenuComes) {
  DesktopRoot desktop;
  ArdenoApp& root = desktop.root;
  root.setShellState(true, false);
  QCoreApplication::processEvents();
  struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } count;
  root.navigator().installEventFilter(&count);
  root.setShellState(true, true);  // no event is processed before the checks
  EXPECT_TRUE(root.sidePanelShown());
  EXPECT_GT(count.paints, 0);
  EXPECT_EQ(root.navigator().x(), desktop.panel->width());
  EXPECT_TRUE(root.navigator().autoFillBackground());
  root.navigator().removeEventFilter(&count);
}

}  // namespace
}  // namespace kv::app

#include "navigator_test.moc"
