#pragma once
// "/dashboard", where the user works from after sign-in: five tabs (Home, the sales and the
// purchase invoice listings, inventory and parties) switched by a bottom bar on phone and tablet
// platforms; on desktop operating systems the main menu beside the screens opens the others.
// Also the pieces the root view takes from the dashboard: its state holder, its refresh and the
// main menu as side panel.
#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "shell/dashboard_tab.h"
#include "shell/navigator.h"
#include "shell/observable.h"
#include "home/home_export.h"

namespace kv::app {
class ArdenoApp;
class MetaDataBloc;
}  // namespace kv::app

namespace kv::app::home {

class DashBoardBloc;
class HomeController;

// The index of the selected tab and its views.
struct DashboardTab {
  QString label;
  QString icon;
  QString route;      // the screen's own route ("" for Home)
  QString argument;   // the listing's module code
};
const std::vector<DashboardTab>& dashboardTabs();

class DashBoardScreen : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // Whether the operating system is a desktop one (no bottom bar there); the platform's when unset.
    std::optional<bool> desktopPlatform;
  };
  DashBoardScreen(Navigator& navigator, int routeId, MetaDataBloc* metaData, Options options = {},
                  QWidget* parent = nullptr);

  static QWidget* getPage(const QVariant& arguments, RouteContext& context);

  QWidget* currentTab() const { return tab_; }
  bool bottomBarShown() const;
  HomeController* homeController() const { return controller_; }

 private:
  void showTab(int index);
  void updateBottomBar();

  QPointer<Navigator> navigator_;
  int routeId_;
  QPointer<MetaDataBloc> metaData_;
  bool desktopPlatform_;
  QPointer<HomeController> controller_;
  QWidget* tab_ = nullptr;
  QWidget* bottomBar_ = nullptr;
};

// Adds "/dashboard".
void registerDashboardRoutes(RouteTable& table);

// Gives the root view the dashboard: provides DashBoardBloc, hands its refresh to the route
// callback and, while a user is signed in, builds the main menu beside the navigator on each
// state of the dashboard.
void installDashboard(ArdenoApp& root);

}  // namespace kv::app::home
