#pragma once
// The routes of the business settings screens and the bank details form.
namespace kv::app {

class RouteTable;

// Adds "/company-settings", "/financial-settings", "/party-settings",
// "/settings/series-settings" and "/add-bank-details".
void registerSettingsRoutes(RouteTable& table);

}  // namespace kv::app
