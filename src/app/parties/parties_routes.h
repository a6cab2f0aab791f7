#pragma once
// The routes of the party screens.
#include "shell/observable.h"

class QWidget;

namespace kv::app {

class RouteTable;
class RouteContext;

// Adds "/party-screen", "/add-party-screen", "/party-details-screen",
// "/party-transaction-detail-screen", "/import-party-screen" and "/import-party-result-screen".
void registerPartyRoutes(RouteTable& table);

// The party list as a page of `context`'s route, its back action following the dashboard's
// shared tab index when one is given. The route "/party-screen" (also the dashboard's Party tab)
// gives the dashboard's own index.
QWidget* makePartyScreen(RouteContext& context, Rx<int>* dashboardIndex);

// The party screens' icons (called by the route table; safe to call again).
void initPartyResources();

}  // namespace kv::app
