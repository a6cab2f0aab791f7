#pragma once
// The routes of start-up, sign-in, business creation, backup and restore, and the dashboard's
// stand-in page until the home screen takes "/dashboard" over (a later add of a name wins).
namespace kv::app {

class RouteTable;

void registerSignInRoutes(RouteTable& table);
void registerDashboardPlaceholder(RouteTable& table);

}  // namespace kv::app
