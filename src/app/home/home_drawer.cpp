#include "home/home_drawer.h"

#include <memory>
#include <optional>

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>

#include "shell/ardeno_app.h"
#include "shell/connectivity.h"
#include "data/session.h"
#include "editor/settings_views.h"
#include "home/dashboard_cards.h"
#include "login/login_bloc.h"
#include "parties/parties_support.h"
#include "shell/focus_order.h"
#include "shell/formats.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/regions.h"
#include "platform/key_value_store.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/menus.h"
#include "widgets/form_keys.h"

namespace kv::app::home {

namespace {

constexpr unsigned kHighlight = 0x1A0076BC;  // the blue at 10 %

// Empties a layout of one or two levels; widgets go at once or at the next turn of the loop.
void clearLayout(QLayout* layout, bool later) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      later ? w->deleteLater() : delete w;
    }
    if (QLayout* inner = item->layout()) clearLayout(inner, later);
    delete item;
  }
}

MenuTarget dashboardRule(const char* route, QVariant argument = {}, bool refresh = false) {
  return {MenuTarget::Rule::dashboard, QString::fromLatin1(route), std::move(argument), refresh};
}
MenuTarget onTop(const char* route, QVariant argument = {}) {
  return {MenuTarget::Rule::onTop, QString::fromLatin1(route), std::move(argument), false};
}
SubEntry listing(const char* label, const char* key, const char* moduleCode) {
  return {QString::fromUtf8(label), QString::fromLatin1(key),
          dashboardRule(routes::transactionListingScreen, QString::fromLatin1(moduleCode))};
}

// A row of the menu: a click, Enter or Space runs it; the menu's other keys go to `keys`.
class Tile : public QWidget {
 public:
  using Keys = std::function<bool(QWidget* tile, QKeyEvent* event)>;
  Tile(std::function<void()> onTap, Keys keys, QWidget* parent = nullptr)
      : QWidget(parent), onTap_(std::move(onTap)), keys_(std::move(keys)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("kvMenuEntry", true);
  }
  void tap() {
    if (onTap_) onTap_();
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && onTap_) onTap_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (keys_ && keys_(this, event)) return;
    QWidget::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    // The menu scrolls to show the row the keys came to.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
        scroll->ensureWidgetVisible(this, 0, 8);
        break;
      }
  }

 private:
  std::function<void()> onTap_;
  Keys keys_;
};

// The round avatar: an image cropped to a circle, or a letter.
class Avatar : public QWidget {
 public:
  Avatar(QImage image, QString initial, int size, QWidget* parent)
      : QWidget(parent), image_(std::move(image)), initial_(std::move(initial)) {
    setFixedSize(size, size);
    setObjectName(QStringLiteral("appLogo"));
    setProperty("initial", initial_);
    setProperty("hasImage", !image_.isNull());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.fillPath(circle, argb(AppColors::accentBlue));
    if (!image_.isNull()) {
      p.setClipPath(circle);
      const QImage covered = image_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      p.drawImage(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered);
      return;
    }
    p.setPen(Qt::white);
    p.setFont(appFont(height() / 2, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, initial_);
  }

 private:
  QImage image_;
  QString initial_;
};

}  // namespace

QWidget* showAppLogo(const QString& logoPath, const QString& initial, int size, QWidget* parent) {
  QImage image;
  if (!logoPath.isEmpty() && QFileInfo(logoPath).isFile()) image.load(logoPath);
  return new Avatar(std::move(image), initial.toUpper(), size, parent);
}

QString initialOf(const std::string& name) {
  const QString text = QString::fromStdString(name);
  return text.isEmpty() ? QString() : text.left(1);
}

const std::vector<MenuEntry>& menuEntries() {
  using K = MenuEntry::Kind;
  static const std::vector<MenuEntry> entries = {
      {QStringLiteral("Dashboard"), homeIcon(QStringLiteral("dashboard")), K::dashboard, false, {}, {}},
      {QStringLiteral("Sales"),
       homeIcon(QStringLiteral("sales")),
       K::section,
       true,
       {},
       {listing("Quote/Estimate/\nProforma", "salesQuotation", "SQU"), listing("Sales Order", "salesOrder", "SOR"),
        listing("Delivery Challan", "deliveryChallan", "SDC"), listing("Invoice", "invoice", "INV"),
        listing("Credit Note/Sale Return", "credit", "SCN"), listing("Debit Note", "debit", "SDN")}},
      {QStringLiteral("Purchase"),
       homeIcon(QStringLiteral("purchase")),
       K::section,
       true,
       {},
       {listing("Purchase Order", "purchase", "POR"), listing("Purchase Invoice", "purchaseinvoice", "PBL"),
        listing("Debit Note/Purchase Return", "debit", "PDN"), listing("Credit Note", "credit", "PCN")}},
      {QStringLiteral("Expense"),
       homeIcon(QStringLiteral("expense")),
       K::section,
       true,
       {},
       {listing("Expense", "expense", "EXP")}},
      {QStringLiteral("Journal"), homeIcon(QStringLiteral("journal")), K::sectionThenGo, false,
       dashboardRule(routes::journal), {}},
      {QStringLiteral("Cash & Bank"),
       homeIcon(QStringLiteral("cash_bank")),
       K::section,
       true,
       {},
       {{QStringLiteral("Cash & Bank Accounts"), QStringLiteral("cash"), dashboardRule(routes::cashAndBanks)},
        {QStringLiteral("Receipt"), QStringLiteral("receipt"), dashboardRule(routes::paymentAndReceipt, QStringLiteral("RCP"))},
        {QStringLiteral("Payment"), QStringLiteral("payment"), dashboardRule(routes::paymentAndReceipt, QStringLiteral("PMT"))},
        {QStringLiteral("Contra/Transfer"), QStringLiteral("contra"), dashboardRule(routes::contra)}}},
      {QStringLiteral("Inventory"), homeIcon(QStringLiteral("inventory")), K::select, false,
       dashboardRule(routes::inventoryScreen), {}},
      {QStringLiteral("Party"), homeIcon(QStringLiteral("party")), K::select, false, dashboardRule(routes::partyScreen), {}},
      {QStringLiteral("Chart Of Accounts"), homeIcon(QStringLiteral("chart_of_accounts")), K::select, false,
       dashboardRule(routes::chartOfAccounts, {}, true), {}},
      {QStringLiteral("Reports"),
       homeIcon(QStringLiteral("reports")),
       K::section,
       true,
       {},
       {{QStringLiteral("Balance Sheet"), QStringLiteral("balance"), onTop(routes::reports, QStringLiteral("balance_sheet"))},
        {QStringLiteral("Profit & Loss"), QStringLiteral("profit"), onTop(routes::reports, QStringLiteral("profit_loss"))},
        {QStringLiteral("Trial Balance"), QStringLiteral("trial"), onTop(routes::reports, QStringLiteral("trail_balance"))},
        {QStringLiteral("Daybook"), QStringLiteral("daybook"), onTop(routes::purchaseRegister)}}},
      {QStringLiteral("Settings"),
       homeIcon(QStringLiteral("settings")),
       K::section,
       true,
       {},
       {{QStringLiteral("Financial"), QStringLiteral("financial"), dashboardRule(routes::financialSettings, {}, true)},
        {QStringLiteral("Company"), QStringLiteral("company"), dashboardRule(routes::companySettings, {}, true)},
        {QStringLiteral("Inventory"), QStringLiteral("inventory"), dashboardRule(routes::inventorySettings, {}, true)},
        {QStringLiteral("Party"), QStringLiteral("party"), dashboardRule(routes::partySettings, {}, true)},
        {QStringLiteral("Series Setting"), QStringLiteral("series_setting"), dashboardRule(routes::seriesSettings, {}, true)}}},
      {QStringLiteral("Utilities"),
       homeIcon(QStringLiteral("utilities")),
       K::section,
       true,
       {},
       {{QStringLiteral("Backup & Restore"), QStringLiteral("backupandrestore"), dashboardRule(routes::backupRestore, {}, true)},
        {QStringLiteral("Import Party"), QStringLiteral("import_party"), dashboardRule(routes::importPartyScreen)}}},
      {QStringLiteral("Logout"), homeIcon(QStringLiteral("logout")), K::logout, true, {}, {}},
  };
  return entries;
}

void pushByDashboardRule(Navigator& navigator, const QString& route, const QVariant& argument,
                         std::function<void()> onReturn) {
  const QString dashboard = QString::fromLatin1(routes::dashboard);
  while (navigator.currentRoute() != dashboard && navigator.canPop()) navigator.pop();
  Navigator::ResultCallback callback;
  if (onReturn) callback = [onReturn](const QVariant&) { onReturn(); };
  navigator.push(route, argument, std::move(callback));
}

// ---- HomeDrawerController ----

HomeDrawerController::HomeDrawerController(DashBoardBloc* bloc, QObject* parent) : Controller(parent), bloc_(bloc) {
  for (const MenuEntry& e : menuEntries())
    if (e.kind == MenuEntry::Kind::section || e.kind == MenuEntry::Kind::sectionThenGo)
      open_[e.title] = std::make_unique<Rx<bool>>(false);
}

bool HomeDrawerController::isOpen(const QString& section) const {
  auto it = open_.find(section);
  return it != open_.end() && it->second->value();
}

Rx<bool>& HomeDrawerController::openFlag(const QString& section) { return *open_.at(section); }

void HomeDrawerController::toggleSection(const QString& title) {
  // Opening or closing a section moves no highlight: that belongs to the page on top.
  for (auto& [name, flag] : open_) flag->set(name == title ? !flag->value() : false);
}

namespace {
// The pages a move back to the dashboard closes: those above it (all but the first when the
// dashboard is not in the stack).
std::vector<QWidget*> pagesAboveDashboard(const Navigator& navigator) {
  const std::vector<QString> names = navigator.routeNames();
  const std::vector<QWidget*> pages = navigator.pages();
  size_t from = 1;
  for (size_t i = names.size(); i-- > 0;)
    if (names[i] == QLatin1String(routes::dashboard)) {
      from = i + 1;
      break;
    }
  std::vector<QWidget*> above;
  for (size_t i = from; i < pages.size(); ++i) above.push_back(pages[i]);
  return above;
}
}  // namespace

void HomeDrawerController::go(const MenuTarget& target, Navigator* navigator) {
  if (!navigator || target.rule == MenuTarget::Rule::none) return;
  if (target.rule == MenuTarget::Rule::onTop) {
    // The page below stays as it is, unsaved work and all.
    navigator->push(target.route, target.argument);
    return;
  }
  std::function<void()> onReturn;
  if (target.refreshOnReturn) {
    QPointer<DashBoardBloc> bloc = bloc_;
    onReturn = [bloc] {
      if (bloc) refreshDashBoard(*bloc);
    };
  }
  // The pages above the dashboard close: a form among them with unsaved changes asks first.
  QPointer<Navigator> guard(navigator);
  leavePagesAsking(pagesAboveDashboard(*navigator), [guard, target, onReturn = std::move(onReturn)] {
    if (guard) pushByDashboardRule(*guard, target.route, target.argument, onReturn);
  });
}

void HomeDrawerController::tapEntry(const MenuEntry& entry, Navigator* navigator, std::function<void()> openLogout) {
  switch (entry.kind) {
    case MenuEntry::Kind::dashboard:
      if (navigator && isDesktop(AppService::deviceScreenType()) &&
          navigator->currentRoute() != QLatin1String(routes::dashboard)) {
        QPointer<Navigator> guard(navigator);
        leavePagesAsking(navigator->pages(), [guard] {
          if (guard) guard->replaceAll(QString::fromLatin1(routes::dashboard));
        });
      }
      return;
    case MenuEntry::Kind::section:
      toggleSection(entry.title);
      return;
    case MenuEntry::Kind::sectionThenGo:
      toggleSection(entry.title);
      go(entry.target, navigator);
      return;
    case MenuEntry::Kind::select:
      // The highlight follows once the page is on top (followStack); without a navigator to
      // follow it is set here.
      if (!navigator) selectedEntry.set(entry.title);
      go(entry.target, navigator);
      return;
    case MenuEntry::Kind::logout:
      // A question over the page, not a page: the highlight stays on the page.
      if (openLogout) openLogout();
      return;
  }
}

void HomeDrawerController::tapSubEntry(const SubEntry& sub, Navigator* navigator, std::function<void()> closeDrawer) {
  // The highlight follows once the page is on top (followStack): a move turned down ("Keep
  // Editing" for unsaved work) leaves it on the page still shown. Without a navigator to follow it
  // is set here.
  if (!navigator) selectedSubEntry.set(sub.key);
  if (sub.key == QLatin1String("import_party") && isNotDesktop(AppService::deviceScreenType()) && closeDrawer)
    closeDrawer();
  go(sub.target, navigator);
}

namespace {
bool leadsTo(const MenuTarget& target, const QString& name, const QVariant& argument) {
  if (target.rule == MenuTarget::Rule::none || target.route != name) return false;
  return !target.argument.isValid() || target.argument.toString() == argument.toString();
}

// Where a page the menu has no entry for belongs: the route and argument of the entry that
// leads to it. A page opened on the way of another (a new party, item or account from a
// picker) is `passing`: it takes the place of the page under it, and its own only when nothing
// under it has one.
struct MenuPlace {
  QString route;
  QVariant argument;
  bool passing = false;
};

QString moduleCodeOf(const QVariant& argument) {
  return argument.toMap().value(QStringLiteral("moduleCode")).toString();
}

std::optional<MenuPlace> placeOf(const QString& name, const QVariant& argument) {
  auto at = [](const char* route, QVariant argument = {}) {
    return MenuPlace{QString::fromLatin1(route), std::move(argument), false};
  };
  auto listingOf = [](const QString& moduleCode) {
    return MenuPlace{QString::fromLatin1(routes::transactionListingScreen), moduleCode, false};
  };
  // The document editors: by route, by the name they are opened under, or by their module code.
  static const std::map<QString, QString> editors = {
      {QString::fromLatin1(partyLinks::addSaleInvoice), QStringLiteral("INV")},
      {QString::fromLatin1(partyLinks::addPurchaseInvoice), QStringLiteral("PBL")},
      {QString::fromLatin1(partyLinks::addExpense), QStringLiteral("EXP")},
      {QString::fromLatin1(routes::addSaleOrderScreen), QStringLiteral("SOR")},
      {QString::fromLatin1(routes::addSalesQuotationsScreen), QStringLiteral("SQU")},
      {QString::fromLatin1(routes::addSalesDeliveryChallanScreen), QStringLiteral("SDC")},
      {QStringLiteral("AddSaleInvoiceScreen"), QStringLiteral("INV")},
      {QStringLiteral("AddPurchaseInvoiceScreen"), QStringLiteral("PBL")},
      {QStringLiteral("AddPurchaseOrderScreen"), QStringLiteral("POR")},
      {QStringLiteral("AddExpenseScreen"), QStringLiteral("EXP")},
  };
  if (auto it = editors.find(name); it != editors.end()) return listingOf(it->second);
  if (name == QLatin1String(routes::addSalesCreditDebitNote) || name == QLatin1String(routes::addPurchaseCreditDebitNote))
    return listingOf(moduleCodeOf(argument));
  if (name == QLatin1String(routes::commonAddItem)) {
    MenuPlace place = listingOf(moduleCodeOf(argument));
    place.passing = true;
    return place;
  }
  static const std::map<QString, const char*> owners = {
      {QString::fromLatin1(routes::partyDetailsScreen), routes::partyScreen},
      {QString::fromLatin1(routes::partyTransactionDetailScreen), routes::partyScreen},
      {QString::fromLatin1(routes::productDetailsScreen), routes::inventoryScreen},
      {QString::fromLatin1(routes::itemsScreen), routes::inventoryScreen},
      {QString::fromLatin1(routes::bankForm), routes::cashAndBanks},
      {QString::fromLatin1(routes::cashForm), routes::cashAndBanks},
      {QString::fromLatin1(routes::liabilityForm), routes::cashAndBanks},
      {QString::fromLatin1(routes::contraForm), routes::contra},
      {QString::fromLatin1(routes::journalForm), routes::journal},
      {QString::fromLatin1(routes::coaSettings), routes::chartOfAccounts},
      {QString::fromLatin1(routes::importPartyResultScreen), routes::importPartyScreen},
  };
  if (auto it = owners.find(name); it != owners.end()) return at(it->second);
  // The receipt form, and the payment forms of every kind.
  if (name == QLatin1String(routes::receiptForm)) return at(routes::paymentAndReceipt, QStringLiteral("RCP"));
  for (const char* payment : {routes::paymentAgainstBill, routes::paymentAdvance, routes::paymentOnAccount, routes::paymentOther})
    if (name == QLatin1String(payment)) return at(routes::paymentAndReceipt, QStringLiteral("PMT"));
  static const std::map<QString, const char*> passing = {
      {QString::fromLatin1(routes::addPartyScreen), routes::partyScreen},
      {QString::fromLatin1(routes::addInventoryScreenNew), routes::inventoryScreen},
      {QString::fromLatin1(routes::addAccount), routes::chartOfAccounts},
      {QString::fromLatin1(routes::addGroup), routes::chartOfAccounts},
  };
  if (auto it = passing.find(name); it != passing.end()) return MenuPlace{QString::fromLatin1(it->second), {}, true};
  return std::nullopt;
}
}  // namespace

bool HomeDrawerController::select(const QString& name, const QVariant& argument) {
  for (const MenuEntry& entry : menuEntries()) {
    if (leadsTo(entry.target, name, argument)) {
      selectedEntry.set(entry.title);
      selectedSubEntry.set(QString());
      return true;
    }
    for (const SubEntry& sub : entry.subEntries) {
      if (!leadsTo(sub.target, name, argument)) continue;
      const bool moved = selectedEntry.value() != entry.title || selectedSubEntry.value() != sub.key;
      selectedEntry.set(entry.title);
      selectedSubEntry.set(sub.key);
      // The section opens when the highlight comes to it, and as a tap on it does, alone: the
      // one open before closes (a restore after the sign-in opened Utilities beside the Cash &
      // Bank of the last page). A section the user closed while its page stays on top stays
      // closed.
      if (auto it = open_.find(entry.title); moved && it != open_.end()) {
        for (auto& [name, flag] : open_)
          if (name != entry.title) flag->set(false);
        it->second->set(true);
      }
      return true;
    }
  }
  return false;
}

void HomeDrawerController::followStack(const std::vector<QString>& names, const std::vector<QVariant>& arguments) {
  std::optional<MenuPlace> passingPlace;
  for (size_t i = names.size(); i-- > 0;) {
    const QVariant argument = i < arguments.size() ? arguments[i] : QVariant();
    if (names[i] == QLatin1String(routes::dashboard)) break;
    if (select(names[i], argument)) return;
    const std::optional<MenuPlace> place = placeOf(names[i], argument);
    if (!place) continue;
    if (!place->passing && select(place->route, place->argument)) return;
    if (place->passing && !passingPlace) passingPlace = place;
  }
  if (passingPlace && select(passingPlace->route, passingPlace->argument)) return;
  selectedEntry.set(QStringLiteral("Dashboard"));
  selectedSubEntry.set(QString());
}

void HomeDrawerController::setSync(bool on) {
  syncEnabled.set(on);
  try {
    platform::keyValueStore()->setBool(login::keys::isSyncOn, on);
  } catch (const std::exception&) {
    return;  // a failed write leaves the watcher as it is
  }
  if (syncEnabled.value())
    InternetConnectivityChecker::instance().initNetworkListener();
  else
    InternetConnectivityChecker::instance().removeNetworkListener();
}

// ---- HomeDrawer ----

HomeDrawer::HomeDrawer(DashBoardBloc* bloc, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("homeDrawer"));
  markAsMainMenu(this);  // F6 and F10 come to it (shell/regions.h)
  setMinimumWidth(240);  // the entries' titles stay whole beside a narrow window
  setAttribute(Qt::WA_StyledBackground);
  setRole(this, StyleRole::page);
  if (!bloc) bloc = appDashBoardBloc();
  controller_ = new HomeDrawerController(bloc, this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bar keeps its place whether or not the entries fill the height: opening a section
  // never moves the menu sideways.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("drawerContent"));
  setRole(content, StyleRole::page);
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 12, 0, 16);
  column->setSpacing(0);

  header_ = new QWidget(content);
  headerLayout_ = new QVBoxLayout(header_);
  headerLayout_->setContentsMargins(16, 4, 16, 12);
  column->addWidget(header_);
  column->addWidget(new CustomDivider(content));
  entries_ = new QWidget(content);
  column->addWidget(entries_);
  column->addSpacing(24);
  auto* logo = new QLabel(content);
  logo->setPixmap(svgPixmap(homeIcon(QStringLiteral("logo")), QSize(126, 30), QColor(), logo->devicePixelRatioF()));
  column->addWidget(logo, 0, Qt::AlignHCenter);
  auto* version = new QLabel(QStringLiteral("version 0.1.1"), content);
  setTextStyle(version, AppText::caption.sized(11));
  column->addWidget(version, 0, Qt::AlignHCenter);
  column->addStretch(1);

  buildEntries();
  if (DashBoardBloc* b = controller_->bloc()) {
    buildHeader(b->state());
    stateListener(*b, this, [this](const StatePtr& state) { buildHeader(state); });
  } else {
    buildHeader(nullptr);
  }
}

namespace {
// Scrolls the menu, where needed, to show the highlighted row (the sub-entry, else the entry):
// a page reached from elsewhere may light an entry below the menu's fold. A row in sight does
// not move the menu, so a choice made in it keeps the menu where the user left it.
void revealSelected(HomeDrawer* drawer) {
  auto* scroll = drawer->findChild<QScrollArea*>();
  if (!scroll || !scroll->isVisible()) return;
  const QString entry = drawer->controller()->selectedEntry.value();
  const QString key = drawer->controller()->selectedSubEntry.value();
  QWidget* row = nullptr;
  if (!key.isEmpty())
    for (QWidget* area : drawer->findChildren<QWidget*>(QStringLiteral("subEntries")))
      if (area->property("section").toString() == entry)
        for (QWidget* sub : area->findChildren<QWidget*>(QStringLiteral("subEntry")))
          if (sub->property("key").toString() == key) row = sub;
  if (!row)
    for (QWidget* tile : drawer->findChildren<QWidget*>(QStringLiteral("menuEntry")))
      if (tile->property("title").toString() == entry) row = tile;
  if (row) scroll->ensureWidgetVisible(row, 0, 16);
}
}  // namespace

QSize HomeDrawer::minimumSizeHint() const {
  // What the entries need, never the width the window gave the menu last (a fixed width is also a
  // least width: counted here, a wide window's menu would stay wide after the window is made
  // smaller again).
  QSize least = QWidget::minimumSizeHint();
  auto* scroll = findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  if (scroll && scroll->widget())
    least.setWidth(std::max(least.width(), scroll->widget()->minimumSizeHint().width() +
                                               scroll->verticalScrollBar()->sizeHint().width() + 2 * scroll->frameWidth()));
  return least;
}

bool HomeDrawer::focusNextPrevChild(bool next) {
  // Tab goes round the menu; F6 leaves it for the page.
  return moveFocusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void HomeDrawer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The highlight follows the route on top, however it was reached.
  Navigator* n = navigator();
  if (!n || n == followed_) return;
  if (followed_) disconnect(followed_, nullptr, this, nullptr);
  followed_ = n;
  auto follow = [this, n] {
    // The pages lie in the navigator in the order of the stack, each with its route and arguments.
    std::vector<QString> names;
    std::vector<QVariant> arguments;
    for (int i = 0; i < n->count(); ++i) {
      names.push_back(n->widget(i)->property("routeName").toString());
      arguments.push_back(n->widget(i)->property("routeArguments"));
    }
    controller_->followStack(names, arguments);
    // Once an opening section has slid open (300 ms).
    QTimer::singleShot(320, this, [this] { revealSelected(this); });
  };
  // Once per turn of the event loop: the menu's "dashboard rule" pops routes one by one before it
  // pushes its target, and a section of a page only passed through must not open meanwhile.
  auto pending = std::make_shared<bool>(false);
  connect(n, &Navigator::routeChanged, this, [this, follow, pending] {
    if (*pending) return;
    *pending = true;
    QTimer::singleShot(0, this, [follow, pending] {
      *pending = false;
      follow();
    });
  });
  follow();
}

Navigator* HomeDrawer::navigator() const {
  if (Navigator* n = Navigator::of(const_cast<HomeDrawer*>(this))) return n;
  return rootNavigator();
}

void HomeDrawer::buildHeader(const StatePtr& state) {
  auto* fetched = dynamic_cast<const FetchedDashBoardState*>(state.get());
  if (!fetched || fetched->loadingHomePageModel->userDetailsLoading) {
    clearLayout(headerLayout_, /*later=*/false);
    headerShows_.clear();
    return;
  }
  controller_->syncEnabled.set(fetched->homePageModel->syncOn);

  // Each figure of the dashboard that comes in is a new state: the header is built again only
  // when what it shows has changed, so that its switch stays where it is under the pointer.
  const db::User_busines business = data::selectedBusiness();
  const std::string name = business.business_name.value_or("");
  const std::string email = business.email.value_or("");
  const QStringList shows{QString::fromStdString(name), QString::fromStdString(business.logo.value_or("")),
                          QString::fromStdString(email), QString::fromStdString(data::currentUser().mobile.value_or(""))};
  if (shows == headerShows_) return;
  clearLayout(headerLayout_, /*later=*/false);
  headerShows_ = shows;
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(showAppLogo(QString::fromStdString(business.logo.value_or("")), initialOf(name), 44, header_), 0,
                 Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  auto* title = new QLabel(QString::fromStdString(name), header_);
  title->setObjectName(QStringLiteral("drawerBusinessName"));
  title->setWordWrap(true);
  setTextStyle(title, AppText::link.sized(15));
  lines->addWidget(title);
  for (const QString& text : {QStringLiteral("+91 ") + QString::fromStdString(data::currentUser().mobile.value_or("")),
                              email == "null" ? QString() : QString::fromStdString(email)}) {
    auto* l = new QLabel(text, header_);
    l->setObjectName(QStringLiteral("drawerHeaderLine"));
    setTextStyle(l, AppText::caption.in(AppColors::grey300));
    lines->addWidget(l);
  }
  row->addLayout(lines, 1);
  headerLayout_->addLayout(row);

  auto* syncRow = new QHBoxLayout;
  auto* syncLabel = new QLabel(QStringLiteral("Enable Sync"), header_);
  setTextStyle(syncLabel, AppText::strong.sized(13));
  syncRow->addWidget(syncLabel, 1);
  auto* toggle = new editor::SwitchButton(controller_->syncEnabled.value(), header_);
  toggle->setObjectName(QStringLiteral("syncSwitch"));
  // The switch shows its turn at once; the turn is stored and acted on (the connection watch, a
  // sync and what they set off) at the next turn of the event loop, never inside Qt's handling of
  // the click or key on the switch, which that work may take away with a rebuilt header.
  connect(toggle, &QAbstractButton::toggled, controller_, [controller = controller_](bool on) {
    controller->syncEnabled.set(on);
    QMetaObject::invokeMethod(controller, [controller, on] { controller->setSync(on); }, Qt::QueuedConnection);
  });
  controller_->syncEnabled.listen(toggle, [toggle](bool on) {
    const QSignalBlocker block(toggle);
    toggle->setChecked(on);
  });
  syncRow->addWidget(toggle);
  headerLayout_->addSpacing(10);
  headerLayout_->addLayout(syncRow);
  // How far a synchronisation under way has come; hidden while none runs.
  auto* syncState = new QLabel(header_);
  syncState->setObjectName(QStringLiteral("syncProgress"));
  setTextStyle(syncState, AppText::caption.in(AppColors::grey300));
  auto& checker = InternetConnectivityChecker::instance();
  auto show = [syncState](InternetConnectivityChecker::SyncStage stage, int, qint64 done, qint64 total) {
    const QString text = syncProgressText(stage, done, total);
    syncState->setText(text);
    syncState->setVisible(!text.isEmpty());
  };
  show(checker.syncStage(), 0, 0, 0);
  connect(&checker, &InternetConnectivityChecker::syncProgress, syncState, show);
  headerLayout_->addWidget(syncState);
}

std::vector<QWidget*> HomeDrawer::reachableRows() const {
  std::vector<QWidget*> rows;
  for (QWidget* w : readingOrder(entries_))
    if (w->property("kvMenuEntry").toBool()) rows.push_back(w);
  return rows;
}

bool HomeDrawer::menuKey(QWidget* tile, QKeyEvent* event) {
  if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  auto* row = static_cast<Tile*>(tile);
  const bool sub = tile->objectName() == QLatin1String("subEntry");
  const QString title = tile->property(sub ? "section" : "title").toString();
  const MenuEntry* entry = nullptr;
  for (const MenuEntry& e : menuEntries())
    if (e.title == title) entry = &e;
  const bool section = !sub && entry && !entry->subEntries.empty();
  const std::vector<QWidget*> rows = reachableRows();
  const auto at = std::find(rows.begin(), rows.end(), tile);
  const auto focusRow = [](QWidget* w) {
    if (w) w->setFocus(Qt::TabFocusReason);
  };
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      row->tap();
      return true;
    case Qt::Key_Up:
      if (at != rows.end() && at != rows.begin()) focusRow(*(at - 1));
      return true;
    case Qt::Key_Down:
      if (at != rows.end() && at + 1 != rows.end()) focusRow(*(at + 1));
      return true;
    case Qt::Key_Home:
      if (!rows.empty()) focusRow(rows.front());
      return true;
    case Qt::Key_End:
      if (!rows.empty()) focusRow(rows.back());
      return true;
    case Qt::Key_Right:
      // A closed section opens; an open one hands the focus to its first row.
      if (!section) return true;
      if (!controller_->isOpen(title)) {
        row->tap();
      } else {
        for (QWidget* area : findChildren<QWidget*>(QStringLiteral("subEntries")))
          if (area->property("section").toString() == title)
            for (QWidget* w : rows)
              if (area->isAncestorOf(w)) {
                focusRow(w);
                return true;
              }
      }
      return true;
    case Qt::Key_Left:
      // A row of a section goes back to its section; an open section closes.
      if (sub) {
        for (QWidget* w : rows)
          if (w->objectName() == QLatin1String("menuEntry") && w->property("title").toString() == title) focusRow(w);
      } else if (section && controller_->isOpen(title)) {
        row->tap();
      }
      return true;
    default:
      return false;
  }
}

void HomeDrawer::buildEntries() {
  auto* column = new QVBoxLayout(entries_);
  column->setContentsMargins(8, 8, 8, 0);
  column->setSpacing(2);
  for (const MenuEntry& entry : menuEntries()) {
    auto* tile = new Tile(
        [this, &entry] {
          controller_->tapEntry(entry, navigator(), [this] {
            // Logging out closes every page: unsaved work in a form asks "Discard changes?" first.
            QPointer<HomeDrawer> self(this);
            leaveAllPagesAsking(navigator(), [self] {
              if (!self) return;
              if (AppScope* scope = rootScope())
                if (auto* login = scope->find<login::LoginBloc>()) LogOutDialog::open(self, *login, self->navigator());
            });
          });
        },
        [this](QWidget* t, QKeyEvent* event) { return menuKey(t, event); }, entries_);
    tile->setObjectName(QStringLiteral("menuEntry"));
    tile->setProperty("title", entry.title);
    tile->setAccessibleName(entry.title);  // what it shows, for a screen reader
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(tile);
    icon->setPixmap(svgPixmap(entry.icon, QSize(20, 20), argb(AppColors::textColor), icon->devicePixelRatioF()));
    row->addWidget(icon);
    auto* title = new QLabel(entry.title, tile);
    row->addWidget(title, 1);
    if (entry.chevron) {
      auto* chevron = new QLabel(tile);
      chevron->setObjectName(QStringLiteral("chevron"));
      const QPixmap closed = svgPixmap(homeIcon(QStringLiteral("chevron_right")), QSize(16, 16),
                                       argb(AppColors::accentBlue), chevron->devicePixelRatioF());
      chevron->setPixmap(closed);
      row->addWidget(chevron);
      // A section's chevron points down while it is open.
      if (entry.kind == MenuEntry::Kind::section || entry.kind == MenuEntry::Kind::sectionThenGo)
        controller_->openFlag(entry.title).listen(chevron, [chevron, closed](bool open) {
          chevron->setPixmap(open ? closed.transformed(QTransform().rotate(90), Qt::SmoothTransformation) : closed);
        });
    }
    auto paintTile = [this, tile, title, entry] {
      const bool selected = controller_->selectedEntry.value() == entry.title;
      tile->setProperty("kvCurrentEntry", selected && controller_->selectedSubEntry.value().isEmpty());
      tile->setStyleSheet(QStringLiteral("#menuEntry { background: %1; border-radius: 6px; }")
                              .arg(selected ? cssRgba(kHighlight) : QStringLiteral("white")));
      setTextStyle(title, selected ? AppText::link.weighted(QFont::Bold) : AppText::body.weighted(QFont::Medium));
    };
    paintTile();
    controller_->selectedEntry.listen(tile, [paintTile](const QString&) { paintTile(); });
    // The entry is the page's own only while no entry of its section is: a move between a
    // section's entry and another entry sets the two one after the other.
    controller_->selectedSubEntry.listen(tile, [paintTile](const QString&) { paintTile(); });
    column->addWidget(tile);

    if (entry.subEntries.empty()) continue;
    auto* area = new QWidget(entries_);
    area->setObjectName(QStringLiteral("subEntries"));
    area->setProperty("section", entry.title);
    auto* subColumn = new QVBoxLayout(area);
    // Indented under the entry's title; the longest label ("Debit Note/Purchase Return") whole
    // beside the scroll bar in the menu's least width.
    subColumn->setContentsMargins(22, 0, 0, 4);
    subColumn->setSpacing(0);
    for (const SubEntry& sub : entry.subEntries) {
      auto* subTile = new Tile([this, &sub] { controller_->tapSubEntry(sub, navigator(), closeDrawer_); },
                               [this](QWidget* t, QKeyEvent* event) { return menuKey(t, event); }, area);
      subTile->setProperty("section", entry.title);
      subTile->setObjectName(QStringLiteral("subEntry"));
      subTile->setProperty("key", sub.key);
      subTile->setAccessibleName(sub.label);
      auto* subRow = new QHBoxLayout(subTile);
      subRow->setContentsMargins(0, 0, 4, 0);
      subRow->setSpacing(8);
      auto* connector = new QFrame(subTile);
      connector->setFixedWidth(1);
      setRole(connector, StyleRole::divider);
      subRow->addWidget(connector);
      auto* label = new QLabel(sub.label, subTile);
      subRow->addWidget(label, 1);
      auto paintSub = [this, subTile, label, key = sub.key, section = entry.title] {
        // Keys repeat across sections ("credit", "debit"): the section must be the selected one.
        const bool selected = controller_->selectedSubEntry.value() == key && controller_->selectedEntry.value() == section;
        subTile->setProperty("kvCurrentEntry", selected);
        subTile->setStyleSheet(QStringLiteral("#subEntry { background: %1; border-radius: 6px; }")
                                   .arg(selected ? cssRgba(kHighlight) : QStringLiteral("white")));
        label->setFont(appFont(13, selected ? QFont::DemiBold : QFont::Normal));
        // The padding belongs to the style sheet: a style sheet set again drops contents margins.
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent; padding: 9px 0;")
                                 .arg(cssColor(selected ? AppColors::accentBlue : AppColors::textColor)));
      };
      paintSub();
      controller_->selectedSubEntry.listen(subTile, [paintSub](const QString&) { paintSub(); });
      controller_->selectedEntry.listen(subTile, [paintSub](const QString&) { paintSub(); });
      subColumn->addWidget(subTile);
    }
    area->setMaximumHeight(0);
    auto* slide = new QPropertyAnimation(area, "maximumHeight", area);
    slide->setDuration(300);
    // The rows of a closed section take no focus; one that had it hands it to its section.
    auto reach = [area, tile](bool open) {
      for (auto* sub : area->findChildren<QWidget*>(QStringLiteral("subEntry"))) {
        if (!open && sub->hasFocus()) tile->setFocus(Qt::OtherFocusReason);
        sub->setFocusPolicy(open ? Qt::StrongFocus : Qt::NoFocus);
      }
    };
    controller_->openFlag(entry.title).listen(area, [area, slide, reach](bool open) {
      slide->stop();
      slide->setStartValue(area->height());
      slide->setEndValue(open ? area->sizeHint().height() : 0);
      slide->start();
      reach(open);
    });
    reach(controller_->isOpen(entry.title));
    column->addWidget(area);
  }
}

// ---- LogOutDialog ----

namespace {
// The question's other answers ("Back"): dark text in a grey outline, which reads as a button one
// can press (the light grey of icons read as a disabled one); with the focus, navy on the pale
// blue inside the accent outline.
QString secondaryButtonStyle() {
  return QStringLiteral("QPushButton { color: %1; border: 1px solid %2; background: white; border-radius: 6px; padding: 10px; }"
                        " QPushButton:focus { color: %3; background: %4; border-color: %5; }")
      .arg(cssColor(AppColors::textColor), cssColor(AppColors::hintGrey), cssColor(AppColors::navyBlue),
           cssColor(AppColors::lightBlue), cssColor(AppColors::accentBlue));
}
}  // namespace

LogOutDialog::LogOutDialog(login::LoginBloc& bloc, Navigator* navigator, QWidget* parent)
    : QWidget(parent), bloc_(bloc), navigator_(navigator) {
  setObjectName(QStringLiteral("logOutDialog"));
  setMinimumWidth(isDesktop(AppService::deviceScreenType()) ? 360 : 280);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(24, 24, 24, 20);
  layout_->setSpacing(14);
  // Work under way (a party import) is held while the question is open: "Log out" stops it before
  // it keeps anything.
  held_ = new HeldWork(this);
  render(bloc_.state());
  stateListener(bloc_, this, [this](const StatePtr& state) {
    if (dynamic_cast<const login::UnAuthenticatedState*>(state.get())) {
      emit closeRequested();
      if (navigator_) navigator_->replaceAll(QString::fromLatin1(routes::login));
      return;
    }
    render(state);
  });
}

void LogOutDialog::render(const StatePtr& state) {
  // The buttons of the state before go, and with them the focus when one of them had it: it comes
  // back on the new state's first button (on the dialog itself while there is none), so that Esc
  // and Enter keep answering this question.
  const QWidget* focus = QApplication::focusWidget();
  QWidget* overlay = parentWidget() ? parentWidget()->parentWidget() : nullptr;  // the card's overlay
  const bool hadFocus = !focus || focus == this || isAncestorOf(focus) || (overlay && (focus == overlay || overlay->isAncestorOf(focus)));
  clearLayout(layout_, /*later=*/true);  // a state may arrive while one of its buttons is being clicked
  if (hadFocus) QTimer::singleShot(0, this, [this] { focusFirstButton(); });
  // Esc that reaches the overlay (the focus on it rather than in the card) is this state's "Back".
  auto* dialogOverlay = qobject_cast<DialogOverlay*>(overlay);
  if (dialogOverlay) dialogOverlay->setCancelButton(nullptr);
  auto cancelBy = [dialogOverlay](QPushButton* back) {
    if (dialogOverlay) dialogOverlay->setCancelButton(back);
  };
  if (auto* loading = dynamic_cast<const login::LoadingState*>(state.get())) {
    renderLoading(QString::fromStdString(loading->message));
    return;
  }
  if (auto* conflict = dynamic_cast<const login::LogoutBackupConflictState*>(state.get())) {
    renderConflict(conflict->conflict);
    for (QPushButton* back : findChildren<QPushButton*>(QStringLiteral("logoutBack"), Qt::FindDirectChildrenOnly))
      if (!back->isHidden()) cancelBy(back);
    return;
  }
  // The sign-in holder refuses to forget an unsaved book silently: after a failed upload it
  // asks whether to log out anyway.
  auto* failed = dynamic_cast<const login::LogoutBackupFailedState*>(state.get());
  auto* icon = new QLabel(this);
  icon->setPixmap(svgPixmap(homeIcon(QStringLiteral("warning")), QSize(44, 44), argb(0xFFF7CE46), icon->devicePixelRatioF()));
  layout_->addWidget(icon, 0, Qt::AlignHCenter);
  // Work that could not be held is keeping its results already: its question says so.
  WorkStoppedByLeaving* work = held_ && held_->held() ? held_->held() : workStoppedByLeaving();
  auto* question = new QLabel(
      failed ? QStringLiteral("The backup could not be uploaded: ") + QString::fromStdString(failed->message) +
                   QStringLiteral("\n\nIf you log out now, the changes since the last backup stay only on this "
                                  "computer. Log out anyway?")
      : work ? work->logoutQuestion()
             : QStringLiteral("Are you sure you want to log out"),
      this);
  question->setObjectName(QStringLiteral("logoutQuestion"));
  question->setWordWrap(true);
  question->setAlignment(Qt::AlignCenter);
  question->setFont(appFont(15, QFont::DemiBold));
  layout_->addWidget(question);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* back = new QPushButton(QStringLiteral("Back"), this);
  back->setObjectName(QStringLiteral("logoutBack"));
  back->setStyleSheet(secondaryButtonStyle());
  auto* leave = new QPushButton(QStringLiteral("Log out"), this);
  leave->setObjectName(QStringLiteral("logoutConfirm"));
  leave->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; "
                                      "padding: 10px; }")
                           .arg(cssColor(AppColors::navyBlue)));
  for (QPushButton* b : {back, leave}) {
    b->setFont(appFont(14, QFont::DemiBold));
    b->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(b, 1);
  }
  layout_->addLayout(buttons);
  cancelBy(back);
  connect(back, &QPushButton::clicked, this, [this] {
    // After a failed upload the holder waits for the user's choice: back means staying signed in.
    bloc_.add<login::CancelLogout>();
    emit closeRequested();
  });
  const bool uploadFirst = failed == nullptr;
  connect(leave, &QPushButton::clicked, this, [this, uploadFirst] { confirmLogout(uploadFirst); });
}

void LogOutDialog::confirmLogout(bool uploadFirst) {
  WorkStoppedByLeaving* work = workStoppedByLeaving();
  if (!work) {
    bloc_.add<login::OnLogout>(uploadFirst);
    return;
  }
  // The work under way stops first and keeps nothing (one already keeping its results ends
  // first); the logout, and its backup of the book, come once it has ended.
  work->stop(true);
  delete held_.data();
  renderLoading(QStringLiteral("Logging off.."));
  work->whenEnded(this, [this, uploadFirst] { bloc_.add<login::OnLogout>(uploadFirst); });
}

void LogOutDialog::renderLoading(const QString& text) {
  clearLayout(layout_, /*later=*/true);
  auto* busy = new QLabel(QStringLiteral("⏳"), this);
  busy->setAlignment(Qt::AlignCenter);
  busy->setFont(appFont(28));
  layout_->addWidget(busy);
  auto* message = new QLabel(text, this);
  message->setObjectName(QStringLiteral("logoutMessage"));
  message->setAlignment(Qt::AlignCenter);
  setTextStyle(message, AppText::link);
  layout_->addWidget(message);
  if (auto* overlay = qobject_cast<DialogOverlay*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
    overlay->setCancelButton(nullptr);
  setFocus(Qt::OtherFocusReason);  // Esc and Enter still reach the dialog while it works
}

void LogOutDialog::renderConflict(const BackupConflict& conflict) {
  // Another computer's book is the cloud backup now: neither book is replaced unasked.
  auto* icon = new QLabel(this);
  icon->setPixmap(svgPixmap(homeIcon(QStringLiteral("warning")), QSize(44, 44), argb(0xFFF7CE46), icon->devicePixelRatioF()));
  layout_->addWidget(icon, 0, Qt::AlignHCenter);
  const QString business = conflict.businessName.empty() ? QStringLiteral("your business")
                                                         : QString::fromStdString(conflict.businessName);
  const QString when = conflict.backedUpAt ? QStringLiteral(" on ") + formatDateMillis(*conflict.backedUpAt, dateAndTimeFormat)
                                           : QString();
  auto* question = new QLabel(
      QStringLiteral("Another computer backed up the book of %1 to the cloud%2, after this computer last restored "
                     "or backed up. Which book do you want to keep in the cloud?")
          .arg(business, when),
      this);
  question->setObjectName(QStringLiteral("logoutQuestion"));
  question->setWordWrap(true);
  question->setAlignment(Qt::AlignCenter);
  question->setFont(appFont(15, QFont::DemiBold));
  layout_->addWidget(question);
  auto* detail = new QLabel(QStringLiteral("Keeping this computer's book brings the cloud backup here first, among the "
                                           "earlier books in Backup & Restore. Keeping the cloud backup leaves this "
                                           "computer's book here, and the next sign-in asks before replacing it."),
                            this);
  detail->setObjectName(QStringLiteral("logoutDetail"));
  detail->setWordWrap(true);
  detail->setAlignment(Qt::AlignCenter);
  setTextStyle(detail, AppText::caption.sized(13));
  layout_->addWidget(detail);
  auto button = [this](const QString& text, const char* name, bool primary) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setStyleSheet(primary ? QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                              "border-radius: 6px; padding: 10px; }")
                                   .arg(cssColor(AppColors::navyBlue))
                             : secondaryButtonStyle());
    b->setFont(appFont(14, QFont::DemiBold));
    b->setCursor(Qt::PointingHandCursor);
    layout_->addWidget(b);
    return b;
  };
  auto* mine = button(QStringLiteral("Keep this computer's book"), "logoutKeepLocal", true);
  auto* cloud = button(QStringLiteral("Keep the cloud backup"), "logoutKeepCloud", false);
  auto* back = button(QStringLiteral("Back"), "logoutBack", false);
  connect(mine, &QPushButton::clicked, this, [this] { bloc_.add<login::KeepBookOnLogout>(true); });
  connect(cloud, &QPushButton::clicked, this, [this] { bloc_.add<login::KeepBookOnLogout>(false); });
  connect(back, &QPushButton::clicked, this, [this] {
    bloc_.add<login::CancelLogout>();
    emit closeRequested();
  });
}

void LogOutDialog::focusFirstButton() {
  if (!isVisible()) return;
  // In the order they were laid out (the state's own buttons; those of the state before are hidden).
  for (QPushButton* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    // A button just laid out into the shown card is shown by a call still queued; those of the
    // state before were hidden on purpose.
    if (button->isHidden() && !button->testAttribute(Qt::WA_WState_ExplicitShowHide)) button->show();
    if (!button->isHidden() && button->isEnabled()) {
      button->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  setFocus(Qt::OtherFocusReason);  // Esc and Enter still reach the dialog while it works
}

void LogOutDialog::keyPressEvent(QKeyEvent* event) {
  // Esc answers the question as "Back" does; while the logout runs there is nothing to go back to.
  if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (auto* back = findChild<QPushButton*>(QStringLiteral("logoutBack")); back && back->isVisible()) back->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

LogOutDialog* LogOutDialog::open(QWidget* context, login::LoginBloc& bloc, Navigator* navigator) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  auto* dialog = new LogOutDialog(bloc, navigator);
  auto* overlay = new DialogOverlay(window, dialog, /*barrierDismissible=*/false);
  overlay->setObjectName(QStringLiteral("logOutOverlay"));
  // The window's own question, over whatever page is shown until it is answered (an import that
  // ends meanwhile opens its result under it).
  keepOutOfRoutes(overlay);
  connect(dialog, &LogOutDialog::closeRequested, overlay, &DialogOverlay::dismiss);
  overlay->open();
  return dialog;
}

}  // namespace kv::app::home
