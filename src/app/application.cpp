// The application assembled from its subsystems: the routes each one adds, the application-wide
// state holders and what the subsystems wire into the root view. The shell calls these and names
// no screen itself.
#include "accounts/accounts_routes.h"
#include "backup/backup_routes.h"
#include "bank_details/add_bank_details.h"
#include "backup/restore_backup_bloc.h"
#include "cashbank/cashbank_routes.h"
#include "data/metadata.h"
#include "data/session.h"
#include "editor/line_item_screen.h"
#include "editor/settings_views.h"
#include "home/dashboard_screen.h"
#include "inventory/inventory_routes.h"
#include "login/login_bloc.h"
#include "login/sign_in_routes.h"
#include "parties/parties_routes.h"
#include "platform/key_value_store.h"
#include "reports/reports_screens.h"
#include "settings/series_settings.h"
#include "settings/settings_routes.h"
#include "shell/api_service.h"
#include "shell/ardeno_app.h"
#include "shell/metadata_bloc.h"
#include "shell/totals_progress.h"

namespace kv::app {
namespace {

void registerRoutes(RouteTable& table) {
  editor::registerSettingsRoutes(table);
  registerSignInRoutes(table);
  registerBackupRoutes(table);
  registerSettingsRoutes(table);
  registerBankDetailsRoutes(table);
  home::registerDashboardRoutes(table);
  reports::registerReportRoutes(table);
  inventory::registerInventoryRoutes(table);
  editor::registerLineItemRoutes(table);
  registerPartyRoutes(table);
  cashbank::registerCashBankRoutes(table);
  accounts::registerAccountsRoutes(table);
}

void provideApplicationStateHolders(AppScope& scope) {
  scope.provide<MetaDataBloc>([](AppScope&) {
    // The module settings and the financial setting are those of the selected business, so the
    // signed-in user is taken up before they are read: the dashboard's own step that does so is
    // queued only after this first load.
    return std::make_unique<MetaDataBloc>([] {
      if (auto phone = platform::keyValueStore()->getString(login::keys::phoneNumber)) data::setUserDetail(*phone);
      return data::MetaDataService().loadAppMetaData();
    });
  });
  scope.provide<SeriesSettingsBloc>([](AppScope&) { return std::make_unique<SeriesSettingsBloc>(); });
  scope.provide<backup::RestoreBackupBloc>([](AppScope& s) {
    return std::make_unique<backup::RestoreBackupBloc>(s.read<ApiService>(), s.read<LoginService>());
  });
  scope.provide<login::LoginBloc>([](AppScope& s) {
    return std::make_unique<login::LoginBloc>(s.read<ApiService>(), s.read<LoginService>());
  });
  cashbank::provideCashBankStateHolders(scope);
  accounts::provideAccountsStateHolders(scope);
}

void installApplication(ArdenoApp& root) {
  home::installDashboard(root);
  // A large book whose running totals are built when it is opened shows how far the build is.
  new TotalsProgress(&root);
  // The side panel follows the sign-in: shown only while the newest sign-in state is authenticated.
  ArdenoApp* app = &root;
  stateListener(root.scope().read<login::LoginBloc>(), app, [app](const StatePtr& state) {
    const bool signedIn = state && [&state] {
      const BlocState& shown = *state;
      return typeid(shown) == typeid(login::AuthenticatedState);
    }();
    app->setShellState(signedIn, app->dashboardFetched());
  });
}

}  // namespace

ApplicationParts applicationParts() { return {registerRoutes, provideApplicationStateHolders, installApplication}; }

}  // namespace kv::app
