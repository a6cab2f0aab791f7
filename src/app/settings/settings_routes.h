#pragma once
// The routes of the business settings screens.
namespace kv::app {

class RouteTable;

// Adds "/company-settings", "/financial-settings", "/party-settings" and
// "/settings/series-settings".
void registerSettingsRoutes(RouteTable& table);

}  // namespace kv::app
