#pragma once
// The root view: the application-wide repositories and state holders, the screen-type tracking
// and scale values, the side panel beside the navigator, and the navigator with its route table,
// its route callback and its logging observer.
#include <functional>

#include <QPointer>
#include <QWidget>

#include "shell/app_scope.h"
#include "shell/application_parts.h"
#include "shell/focus_order.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"

class QHBoxLayout;

namespace kv::app {

class MetaDataBloc;

// The repositories and state holders of the running root view (null before it is built).
AppScope* rootScope();
// The navigator of the running root view (null before it is built).
Navigator* rootNavigator();

// What the route callback needs: the master-data holder, the controllers of the navigator and
// the dashboard's refresh (none until the dashboard exists).
struct RouteCallbackContext {
  MetaDataBloc* metaData = nullptr;
  ControllerRegistry* registry = nullptr;
  std::function<void()> refreshDashBoard;
  QObject* context = nullptr;  // waits end with it
};

// The route callback: whenever "/dashboard" is on top, load the master data when it is not
// loaded; after a return reload the party list and the sales and purchase invoice listings;
// then, once the master data is loaded, refresh the dashboard. Returns at once.
void onRouteChange(const Routing& routing, const RouteCallbackContext& context);

class ArdenoApp : public QWidget {
  Q_OBJECT
 public:
  explicit ArdenoApp(QWidget* parent, ApplicationParts parts = applicationParts());
  ~ArdenoApp() override;

  AppScope& scope() { return scope_; }
  Navigator& navigator() { return *navigator_; }
  // The process's route table; the first call registers the application's routes in it.
  static RouteTable& routeTable(ApplicationParts parts = applicationParts());

  // The main-menu side panel (the home screen's), shown beside the navigator on desktop types.
  void setSidePanel(QWidget* panel);
  // The side panel's width for a window of `windowWidth` of the type: its share of the width
  // beside the navigator's flex, and never less than the menu's titles need. One number for a
  // window width, whatever page is shown beside it; the panel stands wider only where its own
  // least width (its minimum size hint: the entries beside the scroll bar) asks for more.
  static int sidePanelWidth(int windowWidth, DeviceScreenType type);
  // The sign-in and dashboard states the side panel follows.
  void setShellState(bool authenticated, bool dashboardFetched);
  bool sidePanelShown() const;
  // The side panel as a sheet over the window's left, in the layouts that show it not beside the
  // screens (F10 and F6 open it, shell/regions.h): false when there is none to show.
  bool openMenuSheet();
  void closeMenuSheet();
  bool menuSheetOpen() const;
  bool dashboardFetched() const { return dashboardFetched_; }
  // Set by the dashboard: refreshes every panel of the dashboard.
  void setRefreshDashBoard(std::function<void()> refresh) { refreshDashBoard_ = std::move(refresh); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutPass();
  void updateSidePanel();

  AppScope scope_;
  ScreenTypeTracker* tracker_ = nullptr;
  Navigator* navigator_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QPointer<QWidget> sidePanel_;
  QPointer<QWidget> menuSheet_;
  bool authenticated_ = false;
  bool dashboardFetched_ = false;
  // The menu's entry that had the focus as the menu was put away for a tall window, given the
  // focus again when the menu comes back unless a key or click was made meanwhile.
  FocusMemory menuFocus_;
  bool menuFocusHeld_ = false;
  quint64 actionsAtMenuHidden_ = 0;
  std::function<void()> refreshDashBoard_;
};

}  // namespace kv::app
