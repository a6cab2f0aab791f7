#include "shell/ardeno_app.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QResizeEvent>

#include "accounts/accounts_routes.h"
#include "shell/api_service.h"
#include "backup/restore_backup_bloc.h"
#include "cashbank/cashbank_routes.h"
#include "data/metadata.h"
#include "data/session.h"
#include "data/settings_services.h"
#include "editor/line_item_screen.h"
#include "editor/settings_views.h"
#include "home/dashboard_screen.h"
#include "inventory/inventory_routes.h"
#include "login/login_bloc.h"
#include "login/sign_in_routes.h"
#include "shell/metadata_bloc.h"
#include "parties/parties_routes.h"
#include "platform/key_value_store.h"
#include "reports/reports_screens.h"
#include "shell/routes.h"
#include "settings/series_settings.h"
#include "settings/settings_routes.h"

namespace kv::app {

namespace {
ArdenoApp*& currentRoot() {
  static ArdenoApp* root = nullptr;
  return root;
}
}  // namespace

AppScope* rootScope() { return currentRoot() ? &currentRoot()->scope() : nullptr; }
Navigator* rootNavigator() { return currentRoot() ? &currentRoot()->navigator() : nullptr; }

void registerRoutes(RouteTable& table) {
  // Screens add their routes here as they are built.
  editor::registerSettingsRoutes(table);
  registerSignInRoutes(table);
  registerSettingsRoutes(table);
  home::registerDashboardRoutes(table);
  reports::registerReportRoutes(table);
  inventory::registerInventoryRoutes(table);
  editor::registerLineItemRoutes(table);
  registerPartyRoutes(table);
  cashbank::registerCashBankRoutes(table);
  accounts::registerAccountsRoutes(table);
}

void onRouteChange(const Routing& routing, const RouteCallbackContext& context) {
  if (routing.current != QLatin1String(routes::dashboard)) return;
  MetaDataBloc* metaData = context.metaData;
  if (!metaData) return;
  if (metaData->is<UnInitializedMetadata>()) metaData->add<FetchMetaData>();
  if (routing.isBack && context.registry) {
    if (QObject* parties = context.registry->findObject(QStringLiteral("PartyController")))
      QMetaObject::invokeMethod(parties, "loadData");
    for (const char* tag : {"INV", "PBL"}) {
      if (QObject* listing =
              context.registry->findObject(QStringLiteral("TransactionListingController"), QString::fromLatin1(tag)))
        QMetaObject::invokeMethod(listing, "loadDate");
    }
  }
  auto refresh = context.refreshDashBoard;
  waitForState<FetchedMetaDataState>(*metaData, context.context ? context.context : metaData,
                                     [refresh](std::shared_ptr<const FetchedMetaDataState>) {
                                       if (refresh) refresh();
                                     });
}

RouteTable& ArdenoApp::routeTable() {
  static RouteTable* table = [] {
    auto* t = new RouteTable;
    registerRoutes(*t);
    return t;
  }();
  return *table;
}

ArdenoApp::ArdenoApp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ardenoApp"));
  // Repositories first, then the application-wide state holders, in this order. The ones of
  // screens not built yet are added with them.
  currentRoot() = this;
  scope_.provide<ApiService>([](AppScope&) { return std::make_unique<ApiService>(); });
  scope_.provide<LoginService>([](AppScope&) { return std::make_unique<LoginService>(); });
  scope_.provide<SettingsBloc>([](AppScope&) {
    return std::make_unique<SettingsBloc>([](const Json& map) { return data::SettingsDao::saveSettings(map); });
  });
  scope_.provide<MetaDataBloc>([](AppScope&) {
    // The module settings and the financial setting are those of the selected business, so the
    // signed-in user is taken up before they are read: the dashboard's own step that does so is
    // queued only after this first load.
    return std::make_unique<MetaDataBloc>([] {
      if (auto phone = platform::keyValueStore()->getString(login::keys::phoneNumber)) data::setUserDetail(*phone);
      return data::MetaDataService().loadAppMetaData();
    });
  });
  scope_.provide<SeriesSettingsBloc>([](AppScope&) { return std::make_unique<SeriesSettingsBloc>(); });
  scope_.provide<backup::RestoreBackupBloc>([](AppScope& scope) {
    return std::make_unique<backup::RestoreBackupBloc>(scope.read<ApiService>(), scope.read<LoginService>());
  });
  scope_.provide<login::LoginBloc>([](AppScope& scope) {
    return std::make_unique<login::LoginBloc>(scope.read<ApiService>(), scope.read<LoginService>());
  });
  cashbank::provideCashBankStateHolders(scope_);
  accounts::provideAccountsStateHolders(scope_);

  tracker_ = new ScreenTypeTracker(this);
  navigator_ = new Navigator(routeTable(), this);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  row_->addWidget(navigator_, bodySizeFlex(AppService::deviceScreenType()));
  connect(tracker_, &ScreenTypeTracker::rebuildRequested, this, [this] { updateSidePanel(); });
  home::installDashboard(*this);

  navigator_->setRouteCallback([this](const Routing& routing) {
    onRouteChange(routing, RouteCallbackContext{scope_.find<MetaDataBloc>(), &navigator_->registry(),
                                                refreshDashBoard_, this});
  });
  // The side panel follows the sign-in: shown only while the newest sign-in state is authenticated.
  stateListener(scope_.read<login::LoginBloc>(), this, [this](const StatePtr& state) {
    setShellState(state && typeid(*state) == typeid(login::AuthenticatedState), dashboardFetched_);
  });
  navigator_->push(QString::fromLatin1(routes::homeScreen));
}

ArdenoApp::~ArdenoApp() {
  if (currentRoot() == this) currentRoot() = nullptr;
}

void ArdenoApp::setSidePanel(QWidget* panel) {
  if (sidePanel_) sidePanel_->deleteLater();
  sidePanel_ = panel;
  if (panel) {
    panel->setParent(this);
    row_->insertWidget(0, panel, 1);
  }
  updateSidePanel();
}

void ArdenoApp::setShellState(bool authenticated, bool dashboardFetched) {
  authenticated_ = authenticated;
  dashboardFetched_ = dashboardFetched;
  updateSidePanel();
}

bool ArdenoApp::sidePanelShown() const { return sidePanel_ && !sidePanel_->isHidden(); }

void ArdenoApp::updateSidePanel() {
  const DeviceScreenType type = AppService::deviceScreenType();
  row_->setStretchFactor(navigator_, bodySizeFlex(type));
  // While the dashboard is not loaded (before the first sign-in, after a sign-out, a restore or
  // a new business) the master data counts as not loaded either, signed in or not: the next
  // time "/dashboard" is shown it is read again from the book of the business now selected.
  if (!dashboardFetched_)
    if (auto* metaData = scope_.find<MetaDataBloc>()) metaData->add<ResetData>();
  const bool show = authenticated_ && dashboardFetched_ && isDesktop(type);
  if (sidePanel_) sidePanel_->setVisible(show);
}

void ArdenoApp::resizeEvent(QResizeEvent* event) {
  layoutPass();
  QWidget::resizeEvent(event);
}

void ArdenoApp::layoutPass() { SizeConfig::init(width(), height()); }

}  // namespace kv::app
