#include "home/dashboard_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "shell/ardeno_app.h"
#include "shell/connectivity.h"
#include "home/dashboard_bloc.h"
#include "home/dashboard_cards.h"
#include "home/home_drawer.h"
#include "home/home_export.h"
#include "home/home_screen.h"
#include "login/login_bloc.h"
#include "shell/metadata_bloc.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/session_events.h"
#include "shell/theme.h"
#include "widgets/chrome.h"

namespace kv::app::home {

namespace {


// One item of the bottom bar.
class BottomItem : public QWidget {
 public:
  BottomItem(const DashboardTab& tab, bool selected, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("bottomItem"));
    setProperty("label", tab.label);
    setProperty("selected", selected);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 10, 2, 0);
    column->setSpacing(4);
    const QSize iconSize(static_cast<int>(21.5 * SizeConfig::heightMultiplier), static_cast<int>(21.14 * SizeConfig::heightMultiplier));
    auto* icon = new QLabel(this);
    icon->setPixmap(svgPixmap(tab.icon, iconSize, argb(selected ? AppColors::accentBlue : AppColors::grey300), icon->devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* label = new QLabel(tab.label, this);
    setTextStyle(label, selected ? AppText::link.sized(12) : AppText::label.sized(12).in(AppColors::darkGrey));
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(4);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(selected ? QStringLiteral("background: %1;").arg(cssColor(AppColors::accentBlue)) : QStringLiteral("background: transparent;"));
    column->addWidget(bar);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->pos()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// What a tab shows while its screen is not part of the program.
QWidget* unavailable(const QString& label) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("unavailableTab"));
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  column->addWidget(new EmptyState(160, 120, label + QStringLiteral(" is not available yet"), page), 0, Qt::AlignCenter);
  column->addStretch(1);
  return page;
}

}  // namespace

const std::vector<DashboardTab>& dashboardTabs() {
  static const std::vector<DashboardTab> tabs = {
      {QStringLiteral("Home"), homeIcon(QStringLiteral("home_b")), {}, {}},
      {QStringLiteral("Sale"), homeIcon(QStringLiteral("sales_b")), QString::fromLatin1(routes::transactionListingScreen),
       QStringLiteral("INV")},
      {QStringLiteral("Purchase"), homeIcon(QStringLiteral("purchase_b")),
       QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("PBL")},
      {QStringLiteral("Inventory"), homeIcon(QStringLiteral("items_b")), QString::fromLatin1(routes::inventoryScreen), {}},
      {QStringLiteral("Party"), homeIcon(QStringLiteral("party_b")), QString::fromLatin1(routes::partyScreen), {}},
  };
  return tabs;
}

DashBoardScreen::DashBoardScreen(Navigator& navigator, int routeId, MetaDataBloc* metaData, Options options,
                                 QWidget* parent)
    : QWidget(parent),
      navigator_(&navigator),
      routeId_(routeId),
      metaData_(metaData),
      desktopPlatform_(options.desktopPlatform.value_or(PlatformFunc::isDesktop())) {
  setObjectName(QStringLiteral("dashBoardScreen"));
  RouteContext context(navigator, routeId);
  controller_ = context.registerController(new HomeController);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  showTab(selectedDashboardTab().value());
  selectedDashboardTab().listen(this, [this](int i) { showTab(i); });
  if (metaData_) stateListener(*metaData_, this, [this](const StatePtr&) { updateBottomBar(); });
  updateBottomBar();
}

QWidget* DashBoardScreen::getPage(const QVariant&, RouteContext& context) {
  AppScope* scope = rootScope();
  return new DashBoardScreen(context.navigator(), context.routeId(), scope ? scope->find<MetaDataBloc>() : nullptr);
}

void DashBoardScreen::showTab(int i) {
  const auto& tabs = dashboardTabs();
  if (i < 0 || i >= static_cast<int>(tabs.size())) i = 0;
  // Only the selected tab's view exists: the previous one goes.
  if (tab_) {
    layout()->removeWidget(tab_);
    tab_->deleteLater();
  }
  if (i == 0) {
    tab_ = new HomeScreen(nullptr, metaData_, controller_);
  } else if (const RouteDefinition* def = navigator_ ? navigator_->routes().find(tabs[static_cast<size_t>(i)].route) : nullptr) {
    RouteContext context(*navigator_, routeId_);
    const QString argument = tabs[static_cast<size_t>(i)].argument;
    tab_ = def->factory(argument.isEmpty() ? QVariant() : QVariant(argument), context);
  } else {
    tab_ = nullptr;
  }
  if (!tab_) tab_ = unavailable(tabs[static_cast<size_t>(i)].label);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, tab_, 1);
}

bool DashBoardScreen::bottomBarShown() const { return bottomBar_ && !bottomBar_->isHidden(); }

void DashBoardScreen::updateBottomBar() {
  const bool show = metaData_ && metaData_->is<FetchedMetaDataState>() && !desktopPlatform_;
  if (!show) {
    if (bottomBar_) bottomBar_->hide();
    return;
  }
  if (bottomBar_) {
    layout()->removeWidget(bottomBar_);
    delete bottomBar_;
  }
  bottomBar_ = new QWidget(this);
  bottomBar_->setObjectName(QStringLiteral("bottomBar"));
  bottomBar_->setFixedHeight(80);
  bottomBar_->setAttribute(Qt::WA_StyledBackground);
  setRole(bottomBar_, StyleRole::page, QStringLiteral("border-top: 1px solid %1;").arg(cssColor(AppColors::borderGrey)));
  auto* row = new QHBoxLayout(bottomBar_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const auto& tabs = dashboardTabs();
  for (int i = 0; i < static_cast<int>(tabs.size()); ++i)
    row->addWidget(new BottomItem(tabs[static_cast<size_t>(i)], selectedDashboardTab().value() == i, [i] { selectedDashboardTab().set(i); }, bottomBar_), 1);
  layout()->addWidget(bottomBar_);
  // The selection follows the index.
  selectedDashboardTab().listen(bottomBar_, [this](int) { updateBottomBar(); });
}

void registerDashboardRoutes(RouteTable& table) {
  table.add(QString::fromLatin1(routes::dashboard), &DashBoardScreen::getPage, /*slides=*/true);
}

void installDashboard(ArdenoApp& root) {
  AppScope& scope = root.scope();
  scope.provide<DashBoardBloc>([](AppScope&) {
    return std::make_unique<DashBoardBloc>(
        DashBoardBloc::Hooks{[] { InternetConnectivityChecker::instance().initNetworkListener(); }});
  });
  DashBoardBloc& bloc = scope.read<DashBoardBloc>();
  root.setRefreshDashBoard([&bloc] { refreshDashBoard(bloc); });

  // A new user, business or book: the figures and the menu of the old one go (the root marks the
  // master data as not loaded on the same announcement).
  QObject::connect(&SessionEvents::instance(), &SessionEvents::sessionChanged, &bloc,
                   [&bloc] { bloc.add<ResetDashBoard>(); });

  // The main menu beside the navigator follows the sign-in state and each state of the dashboard:
  // it stands there only once the dashboard has taken up the signed-in user.
  auto* login = scope.find<login::LoginBloc>();
  auto signedIn = [login] { return login && login->is<login::AuthenticatedState>(); };
  auto built = std::make_shared<bool>(false);
  auto rebuild = [&root, &bloc, signedIn, built] {
    const bool in = signedIn();
    const bool loaded = bloc.loaded();
    // One menu, made when it is first shown (signed in, the user taken up) and kept: its header
    // follows the dashboard's states itself, and keeping it keeps its scroll position and open
    // sections. Until then the dashboard is made and its figures read without waiting for it.
    // The shell learns the state first: a menu put in place is laid out with the dashboard
    // counted as loaded.
    root.setShellState(in, loaded);
    if (in && loaded && !*built) {
      root.setSidePanel(new HomeDrawer(&bloc));
      *built = true;
    }
  };
  stateListener(bloc, &root, [rebuild](const StatePtr&) { rebuild(); });
  if (login) stateListener(*login, &root, [rebuild](const StatePtr&) { rebuild(); });
}

}  // namespace kv::app::home
