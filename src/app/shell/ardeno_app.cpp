#include "shell/ardeno_app.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "shell/api_service.h"
#include "shell/database_file.h"
#include "data/settings_services.h"
#include "shell/metadata_bloc.h"
#include "shell/regions.h"
#include "shell/routes.h"
#include "shell/session_events.h"

namespace kv::app {

namespace {
ArdenoApp*& currentRoot() {
  static ArdenoApp* root = nullptr;
  return root;
}
// The main menu's sheet: the side panel from the window's left over a dimming barrier; a click
// on the barrier closes it.
class MenuSheetHost : public QWidget {
 public:
  MenuSheetHost(QWidget* parent, std::function<void()> close) : QWidget(parent), close_(std::move(close)) {
    setObjectName(QStringLiteral("menuSheet"));
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 90)); }
  void mousePressEvent(QMouseEvent* event) override {
    bool onPanel = false;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child->isVisible() && child->geometry().contains(event->position().toPoint())) onPanel = true;
    if (!onPanel && close_) close_();
    event->accept();
  }

 private:
  std::function<void()> close_;
};
}  // namespace

AppScope* rootScope() { return currentRoot() ? &currentRoot()->scope() : nullptr; }
Navigator* rootNavigator() { return currentRoot() ? &currentRoot()->navigator() : nullptr; }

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

RouteTable& ArdenoApp::routeTable(ApplicationParts parts) {
  static RouteTable* table = [parts] {
    auto* t = new RouteTable;
    if (parts.registerRoutes) parts.registerRoutes(*t);
    return t;
  }();
  return *table;
}

ArdenoApp::ArdenoApp(QWidget* parent, ApplicationParts parts) : QWidget(parent) {
  setObjectName(QStringLiteral("ardenoApp"));
  // Repositories first, then the application-wide state holders, in this order.
  currentRoot() = this;
  scope_.provide<ApiService>([](AppScope&) { return std::make_unique<ApiService>(); });
  scope_.provide<LoginService>([](AppScope&) { return std::make_unique<LoginService>(); });
  scope_.provide<SettingsBloc>([](AppScope&) {
    return std::make_unique<SettingsBloc>([](const Json& map) { return data::SettingsDao::saveSettings(map); });
  });
  if (parts.provideStateHolders) parts.provideStateHolders(scope_);

  tracker_ = new ScreenTypeTracker(this);
  navigator_ = new Navigator(routeTable(parts), this);
  // The content area paints its own background: no region of it is left with what was drawn
  // there before while a page is being made.
  navigator_->setAutoFillBackground(true);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  row_->addWidget(navigator_, bodySizeFlex(AppService::deviceScreenType()));
  connect(tracker_, &ScreenTypeTracker::rebuildRequested, this, [this] { updateSidePanel(); });
  // Another user, business or book (a sign-in, a sign-out, a restore, a new business): the master
  // data read for the old one counts as not loaded, and is read again from the book now selected
  // the next time "/dashboard" is shown. A load of the old one still under way is dropped when it
  // comes back. Only the session's change does so: a load of the current session stays loaded
  // whatever the window does meanwhile (a resize, a sign-in state) while the dashboard loads.
  connect(&SessionEvents::instance(), &SessionEvents::sessionChanged, this, [this] {
    if (auto* metaData = scope_.find<MetaDataBloc>()) metaData->add<ResetData>();
  });
  if (parts.install) parts.install(*this);

  navigator_->setRouteCallback([this](const Routing& routing) {
    onRouteChange(routing, RouteCallbackContext{scope_.find<MetaDataBloc>(), &navigator_->registry(),
                                                refreshDashBoard_, this});
  });
  setMenuSheet(navigator_, {.open = [this] { return openMenuSheet(); },
                            .close = [this] { closeMenuSheet(); },
                            .isOpen = [this] { return menuSheetOpen(); }});
  // A page opened from the sheet's menu (or any route change) puts the sheet away.
  connect(navigator_, &Navigator::routeChanged, this, [this] {
    if (menuSheetOpen()) closeMenuSheet();
  });
  // A read that meets a damaged book leads to the recovery screen, whatever screen is shown.
  watchForDamagedBook();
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

bool ArdenoApp::sidePanelShown() const {
  return sidePanel_ && !sidePanel_->isHidden() && sidePanel_->parentWidget() == this;
}

bool ArdenoApp::openMenuSheet() {
  if (menuSheetOpen()) return true;
  if (!sidePanel_ || !authenticated_ || !dashboardFetched_ || isDesktop(AppService::deviceScreenType())) return false;
  if (!menuSheet_) menuSheet_ = new MenuSheetHost(this, [this] { closeMenuSheet(); });
  row_->removeWidget(sidePanel_);
  sidePanel_->setParent(menuSheet_);
  menuSheet_->setGeometry(rect());
  sidePanel_->setFixedWidth(std::min(304, static_cast<int>(width() * 0.82)));
  sidePanel_->setGeometry(0, 0, sidePanel_->width(), height());
  sidePanel_->show();
  menuSheet_->raise();
  menuSheet_->show();
  return true;
}

void ArdenoApp::closeMenuSheet() {
  if (!menuSheet_) return;
  // Hidden with the focus in it, the sheet would pass the focus on to the next stop of the
  // window (the page's back arrow), which the page would then take for its own place of the
  // focus: the focus is let go first, and the page's own place is where it goes back to.
  if (QWidget* focus = QApplication::focusWidget(); focus && menuSheet_->isAncestorOf(focus)) focus->clearFocus();
  menuSheet_->hide();
  if (sidePanel_ && sidePanel_->parentWidget() == menuSheet_) {
    sidePanel_->hide();
    sidePanel_->setParent(this);
    row_->insertWidget(0, sidePanel_, 1);
    updateSidePanel();
  }
}

bool ArdenoApp::menuSheetOpen() const { return menuSheet_ && menuSheet_->isVisible(); }

int ArdenoApp::sidePanelWidth(int windowWidth, DeviceScreenType type) {
  constexpr int kLeast = 240;  // the longest entry, "Debit Note/Purchase Return", whole beside the scroll bar
  return std::max(kLeast, static_cast<int>(std::lround(windowWidth / double(1 + bodySizeFlex(type)))));
}

void ArdenoApp::updateSidePanel() {
  const DeviceScreenType type = AppService::deviceScreenType();
  // The menu's sheet goes when the menu comes beside the screens again, or leaves with the user.
  if (menuSheetOpen() && (isDesktop(type) || !authenticated_ || !dashboardFetched_)) {
    const bool inMenu = sidePanel_ && sidePanel_->isAncestorOf(QApplication::focusWidget());
    closeMenuSheet();
    if (inMenu && sidePanelShown()) focusMainMenu(this, false);
  }
  row_->setStretchFactor(navigator_, bodySizeFlex(type));
  // Its width is fixed by the window's, not left to what the page beside it asks for.
  if (sidePanel_) sidePanel_->setFixedWidth(std::max(sidePanelWidth(width(), type), sidePanel_->minimumSizeHint().width()));
  const bool show = authenticated_ && dashboardFetched_ && isDesktop(type);
  const bool wasShown = sidePanelShown();
  // The menu put away for a window laid out without it (a tall one) while one of its entries has
  // the focus: hidden with the focus in it, the menu would pass the focus on to its next stop (the
  // next entry, from the last one round to the sync switch at its head), where it would still be
  // when the menu came back. The entry is remembered and the page takes the focus meanwhile.
  QWidget* focus = QApplication::focusWidget();
  const bool putAway = sidePanel_ && wasShown && !show && authenticated_ && dashboardFetched_ &&
                       focus && sidePanel_->isAncestorOf(focus);
  if (putAway) {
    menuFocus_.remember(sidePanel_, focus);
    menuFocusHeld_ = true;
    focus->clearFocus();
  }
  if (sidePanel_) sidePanel_->setVisible(show);
  if (putAway) {
    navigator_->focusPage();
    actionsAtMenuHidden_ = userActions();
  }
  // The menu back beside the screens: the entry has the focus again, unless the user has moved
  // on meanwhile (a key or a click made while the menu was away).
  if (sidePanel_ && show && !wasShown && menuFocusHeld_) {
    menuFocusHeld_ = false;
    if (userActions() == actionsAtMenuHidden_)
      if (QWidget* again = menuFocus_.counterpart(sidePanel_)) menuFocus_.focus(again);
  }
  if (!show && !authenticated_) menuFocusHeld_ = false;
  // The menu comes beside the screens (a sign-in, a new business): the row is laid out and
  // painted at once, before the first screen of the business is made, instead of showing slices
  // of the old picture in the content area until that work is done.
  if (sidePanel_ && show && !wasShown && isVisible()) {
    row_->activate();
    repaint();
  }
}

void ArdenoApp::resizeEvent(QResizeEvent* event) {
  layoutPass();
  if (menuSheetOpen()) {
    menuSheet_->setGeometry(rect());
    sidePanel_->setFixedWidth(std::min(304, static_cast<int>(width() * 0.82)));
    sidePanel_->setGeometry(0, 0, sidePanel_->width(), height());
    QWidget::resizeEvent(event);
    return;
  }
  if (sidePanel_)
    sidePanel_->setFixedWidth(std::max(sidePanelWidth(width(), AppService::deviceScreenType()), sidePanel_->minimumSizeHint().width()));
  QWidget::resizeEvent(event);
}

void ArdenoApp::layoutPass() { SizeConfig::init(width(), height()); }

}  // namespace kv::app
