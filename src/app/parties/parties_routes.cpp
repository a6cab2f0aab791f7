/*
 * Registers the party screens as factories in the route table. Each factory gives a new controller
 * to the RouteContext through registerController, then builds the widget around it; where the
 * controller uses a navigator, that is set before any init call. The list page can also be built
 * directly with makePartyScreen, which the list route itself uses with the dashboard's tab index.
 */
#include "parties/parties_routes.h"

#include <QVariantMap>

#include "shell/dashboard_tab.h"
#include "shell/navigator.h"
#include "parties/add_party_screen.h"
#include "parties/import_party_screen.h"
#include "parties/party_details_screen.h"
#include "parties/party_screen.h"
#include "parties/party_transaction_detail.h"
#include "shell/routes.h"

// Q_INIT_RESOURCE declares an external function, so it has to be expanded outside any namespace;
// within kv::app the linker would look for that function there.
static void initPartiesQrc() { Q_INIT_RESOURCE(parties); }

namespace kv::app {

void initPartyResources() {
  // A function-local static is initialised once, so later calls do nothing.
  static const bool done = [] {
    initPartiesQrc();
    return true;
  }();
  (void)done;
}

QWidget* makePartyScreen(RouteContext& context, Rx<int>* dashboardIndex) {
  // Called here as well as in registerPartyRoutes, so the page has its icons whichever of the two
  // runs first.
  initPartyResources();
  auto* controller = context.registerController(new PartyController(nullptr, nullptr, dashboardIndex));
  controller->navigator = &context.navigator();
  auto* screen = new PartyScreen(controller);
  controller->onInit();
  return screen;
}

void registerPartyRoutes(RouteTable& table) {
  initPartyResources();
  table.add(QString::fromLatin1(routes::partyScreen),
            [](const QVariant&, RouteContext& context) { return makePartyScreen(context, &selectedDashboardTab()); });
  table.add(
      QString::fromLatin1(routes::addPartyScreen),
      [](const QVariant& arguments, RouteContext& context) -> QWidget* {
        auto* controller = context.registerController(new AddPartyController);
        controller->navigator = &context.navigator();
        // The arguments go to the controller here, before the screen is built; the screen receives
        // only the controller.
        controller->onInit(arguments);
        return new AddPartyScreen(controller);
      },
      /*slides=*/true);
  table.add(QString::fromLatin1(routes::partyDetailsScreen), [](const QVariant& arguments, RouteContext& context) -> QWidget* {
    auto* controller = context.registerController(new PartyDetailsController);
    controller->navigator = &context.navigator();
    // toMap gives an empty map when the route was pushed without a map.
    return new PartyDetails(controller, arguments.toMap());
  });
  table.add(QString::fromLatin1(routes::partyTransactionDetailScreen),
            [](const QVariant& arguments, RouteContext& context) -> QWidget* {
              auto* controller = context.registerController(new PartyTransactionDetailController);
              // Without a non-empty string argument the screen opens with no document read.
              auto* screen = new PartyTransactionDetail(controller);
              // A saved document's uuid, when one is given.
              if (arguments.typeId() == QMetaType::QString && !arguments.toString().isEmpty())
                controller->readDocument(arguments.toString());
              return screen;
            });
  table.add(QString::fromLatin1(routes::importPartyScreen), [](const QVariant&, RouteContext& context) -> QWidget* {
    auto* controller = context.registerController(new ImportPartyController);
    controller->navigator = &context.navigator();
    auto* screen = new ImportPartyScreen(controller);
    controller->watchReturns();
    return screen;
  });
  table.add(QString::fromLatin1(routes::importPartyResultScreen), [](const QVariant& arguments, RouteContext& context) -> QWidget* {
    // Each result its own controller (tagged by its route), never an earlier result's still in
    // the stack below with that import's figures.
    auto* controller = context.registerController(new ImportPartyResultController(arguments.toMap()),
                                                  QString::number(context.routeId()));
    return new ImportPartyResult(controller);
  });
}

}  // namespace kv::app
