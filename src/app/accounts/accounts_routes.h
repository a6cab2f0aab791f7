#pragma once
// The chart of accounts and journal screens in the shell: their routes and the application-wide
// state holders of the chart of accounts.
namespace kv::app {
class AppScope;
class RouteTable;
}

namespace kv::app::accounts {

// "/chart-of-accounts", "/add-account", "/add-group", "/coa-settings", "/journal" and
// "/journal/journal-form".
void registerAccountsRoutes(RouteTable& table);
// ChartOfAccountBloc and AddAccountBloc, made at their first use.
void provideAccountsStateHolders(AppScope& scope);

}  // namespace kv::app::accounts
