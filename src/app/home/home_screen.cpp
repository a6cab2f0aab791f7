/*
 * Builds the dashboard's widgets for the current screen type and fills them from the dashboard
 * bloc's states. build() creates the sections and wraps those that show data in a shimmer; apply()
 * then pushes figures and loading flags into whichever sections exist, a null pointer meaning that
 * the layout has none. A change of screen type replaces the body and applies the bloc's present
 * state to the new one. Refreshes follow the master data, a change of the books, and the screen
 * showing again after a change it missed. The drawer is an overlay beside the body, so rebuilds
 * between phone and tablet leave it in place.
 */
#include "home/home_screen.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "shell/books_changed.h"
#include "backup/restore_backup_bloc.h"
#include "data/session.h"
#include "shell/formats.h"
#include "home/dashboard_cards.h"
#include "home/dashboard_tables.h"
#include "home/home_drawer.h"
#include "home/home_export.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/regions.h"
#include "platform/clock.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/shimmer_loading.h"

namespace kv::app::home {

namespace {

constexpr unsigned kPageGrey = 0xFFF5F7FA;

// The drawer of phones and tablets: the menu from the left over a dimming barrier. It opens with
// the keyboard on its first entry (never on the sync switch above the entries, which a Space would
// turn on); Esc closes it and gives the keyboard back to the button that opened it, F6 and
// Shift+F6 close it and give the keyboard to the page, as the window's menu sheet does.
class DrawerOverlay : public QWidget {
 public:
  // The overlay is in no layout of its parent, so it filters the parent's events to follow its
  // size.
  DrawerOverlay(HomeDrawer* drawer, QWidget* parent) : QWidget(parent), drawer_(drawer) {
    setObjectName(QStringLiteral("drawerOverlay"));
    // The overlay becomes the drawer's parent and takes it along when it is deleted.
    drawer_->setParent(this);
    parent->installEventFilter(this);
    hide();
  }
  // Removing a filter that is not installed does nothing, so this holds for an open and a closed
  // drawer alike.
  ~DrawerOverlay() override { qApp->removeEventFilter(this); }

  void open() {
    // The opener is noted only on the way from hidden to shown; a second call while open finds the
    // focus inside the drawer and must not overwrite it.
    if (!isVisible()) {
      QWidget* focus = QApplication::focusWidget();
      opener_ = focus && !isAncestorOf(focus) ? focus : nullptr;
    }
    // An overlay made after its parent got its size has seen no Resize yet, so it is placed here.
    // raise() is needed because a rebuild adds a newer body, and a newer child is stacked on top.
    place();
    raise();
    show();
    // Installing the same filter again only moves it to the front, so the single removal in
    // closeDrawer() is enough however often this runs.
    qApp->installEventFilter(this);
    focusMainMenu(drawer_, true);
  }

  // Closes the drawer; the keyboard, when it was in it, goes back to the button that opened it
  // (`toOpener`), else to the page.
  void closeDrawer(bool toOpener) {
    // Asked before hide(), because hiding a widget takes the focus away from what is inside it.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    qApp->removeEventFilter(this);
    hide();
    // When the keyboard was elsewhere, closing must not pull it away from there.
    if (!hadFocus) return;
    // The opener may have been deleted or hidden since the drawer opened; the page then gets the
    // keyboard instead.
    if (toOpener && opener_ && opener_->isVisible()) {
      opener_->setFocus(Qt::OtherFocusReason);
      return;
    }
    focusPage(Navigator::of(parentWidget()));
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 90)); }
  void mousePressEvent(QMouseEvent* event) override {
    // A press that the drawer leaves unhandled also arrives here, in this widget's coordinates, so
    // its position decides: inside the drawer nothing happens, on the barrier the drawer closes.
    if (!drawer_->geometry().contains(event->pos())) closeDrawer(true);
  }
  // Serves two installations: on the parent for its resizes, for as long as the overlay lives, and
  // on the application for the keys, while the drawer is open. The parent's events may then pass
  // twice, which only places the overlay twice.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && isVisible() &&
        isAncestorOf(QApplication::focusWidget()) && watched == QApplication::focusWidget()) {
      // Before the window's shortcuts (F6 would only move between the menu and the page behind
      // the drawer) and the keys of the entries.
      const auto* k = static_cast<QKeyEvent*>(event);
      // A key from the numeric keypad carries this extra modifier, which must not keep it from
      // matching.
      const auto mods = k->modifiers() & ~Qt::KeypadModifier;
      const bool escape = k->key() == Qt::Key_Escape && mods == Qt::NoModifier;
      const bool region = k->key() == Qt::Key_F6 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
      if (escape || region) {
        event->accept();
        // One press comes as two events. Accepting the ShortcutOverride makes Qt deliver the key
        // as a plain KeyPress rather than as a shortcut, and the drawer closes on that second
        // event. Esc passes true and returns to the opener; F6 passes false and goes to the page.
        if (event->type() == QEvent::KeyPress) closeDrawer(escape);
        return true;
      }
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  void place() {
    setGeometry(parentWidget()->rect());
    // The drawer takes 82% of the width up to 304: a width of 360 gives 295, a width of 400 would
    // give 328 and is held at 304.
    drawer_->setGeometry(0, 0, std::min(304, static_cast<int>(width() * 0.82)), height());
  }
  HomeDrawer* drawer_;
  // Weak, because the menu button belongs to the body, which a rebuild deletes while the overlay
  // stays.
  QPointer<QWidget> opener_;
};

}  // namespace

// ---- CashBankPanel ----

CashBankPanel::CashBankPanel(HomeController* controller, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cashBankPanel"));
  // Without this attribute a QWidget subclass does not paint a background set by a style sheet.
  setAttribute(Qt::WA_StyledBackground);
  setRole(this, StyleRole::page);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  auto* head = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(textLabel(QStringLiteral("Cash and Bank Balance"), AppText::link.sized(15), this));
  asOf_ = textLabel({}, AppText::label.sized(12), this);
  asOf_->setObjectName(QStringLiteral("asOf"));
  titles->addWidget(asOf_);
  head->addLayout(titles, 1);
  // Both menus sit in one widget, so that a single call shows or hides them together.
  menus_ = new QWidget(this);
  auto* menuRow = new QHBoxLayout(menus_);
  menuRow->setContentsMargins(0, 0, 4, 0);
  menuRow->setSpacing(10);
  // The menus start without accounts; setData() hands them the current ones.
  share_ = sharePopMenu(controller, {});
  download_ = downloadPopMenu(controller, {});
  menuRow->addWidget(share_);
  menuRow->addWidget(download_);
  head->addWidget(menus_, 0, Qt::AlignTop);
  column->addLayout(head);
  chart_ = new CashBankBarChart(this);
  column->addWidget(chart_);

  totalBox_ = new QWidget(this);
  totalBox_->setObjectName(QStringLiteral("totalBox"));
  totalBox_->setAttribute(Qt::WA_StyledBackground);
  auto* totalRow = new QHBoxLayout(totalBox_);
  totalRow->setContentsMargins(14, 12, 14, 12);
  totalRow->addWidget(textLabel(QStringLiteral("Total Cash and Bank Balance "), AppText::strong, totalBox_), 1);
  total_ = new QLabel(totalBox_);
  total_->setObjectName(QStringLiteral("cashBankTotal"));
  total_->setFont(appFont(15, QFont::Bold));
  total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  totalRow->addWidget(total_);
  column->addWidget(totalBox_);

  if (controller) {
    controller->screenshotController.bind(this);
    // The present value is applied directly and later ones through the listener, so a panel built
    // while the menus are off starts without them.
    menus_->setVisible(controller->showExportMenus.value());
    controller->showExportMenus.listen(this, [this](bool shown) { menus_->setVisible(shown); });
  } else {
    // With no controller there is nothing to export through, so the menus stay away.
    menus_->hide();
  }
}

// Runs for each fetched state. The date comes from the clock at that moment, not from the figures,
// so a screen left open past midnight keeps the earlier date until the next state arrives.
void CashBankPanel::setData(const HomePageModel& model, const LoadingHomePageModel& loading) {
  asOf_->setText(QStringLiteral("As of ") + formatDateMillis(platform::nowMillis(), dateFormatMonth));
  share_->setAccounts(model.cashBankAccounts);
  download_->setAccounts(model.cashBankAccounts);
  chart_->setData(model.cashBankAccounts, loading.cashBankChartLoading, loading.cashBankFailed);
  // Strictly below zero: a total of exactly 0 still shows in green.
  negative_ = model.cashBankTotal < 0;
  total_->setText(rupees(model.cashBankTotal));
  setTextColor(total_, negative_ ? AppColors::errorRed : AppColors::successGreen);
  // The id selector keeps the background and the rounded corners on the box itself, off the labels
  // inside it.
  totalBox_->setStyleSheet(QStringLiteral("#totalBox { background: %1; border-radius: 8px; }")
                               .arg(cssColor(negative_ ? AppColors::lightRed : AppColors::lightGreen)));
}

QString CashBankPanel::asOfText() const { return asOf_->text(); }
QString CashBankPanel::totalText() const { return total_->text(); }
// Asks for the menus' own hidden flag rather than isVisible(), which would also be false whenever
// the panel itself is not on screen.
bool CashBankPanel::menusShown() const { return !menus_->isHidden(); }

QWidget* closingBlock(QWidget* parent) {
  auto* block = new QWidget(parent);
  block->setObjectName(QStringLiteral("closingBlock"));
  block->setFixedHeight(230);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  for (const char* word : {"Complexity", "Simplified!"}) {
    auto* l = textLabel(QString::fromLatin1(word), 54, QFont::ExtraBold, 0x33A0A0A0, block);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssRgba(0x66C8C8C8)));
    column->addWidget(l);
  }
  column->addSpacing(12);
  column->addWidget(textLabel(QStringLiteral("Created with ❤️  in India"), AppText::label.sized(13), block));
  // Takes up what is left of the fixed height, so that the words stay together at the top.
  column->addStretch(1);
  return block;
}

// ---- HomeScreen ----

class HomeScreen::Lifecycle : public LifecycleWatcher {
 public:
  explicit Lifecycle(HomeScreen* screen) : LifecycleWatcher(screen), screen_(screen) {}
  // Looks the callback up at each pause, so one set later through setOnPaused() replaces the
  // default, and an empty one turns the request off.
  void onInactive() override {
    if (screen_->onPaused_) screen_->onPaused_();
  }
  void onDetached() override {}

 private:
  HomeScreen* screen_;
};

HomeScreen::HomeScreen(DashBoardBloc* bloc, MetaDataBloc* metaData, HomeController* controller, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("homeScreen"));
  initHomeResources();
  AppScope* scope = rootScope();
  bloc_ = bloc ? bloc : appDashBoardBloc();
  // Without a root scope or a registered bloc this stays null, and the refresh below no longer
  // waits for the master data.
  metaData_ = metaData ? metaData : (scope ? scope->find<MetaDataBloc>() : nullptr);
  // A controller made here is the screen's child and ends with it; one passed in keeps its own
  // owner.
  controller_ = controller ? controller : new HomeController(this);
  // The scope and the backup bloc are looked up at each pause instead of being captured, and when
  // either is absent the pause asks for nothing.
  onPaused_ = [] {
    if (AppScope* s = rootScope())
      if (auto* backups = s->find<backup::RestoreBackupBloc>())
        backups->add<backup::MakeBackup>(backup::BackupTypes::auto_, std::string());
  };
  lifecycle_ = new Lifecycle(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  build();
  // A signal that reports the type already laid out costs nothing, as build() returns early for
  // it.
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { build(); });
  // Subscribed after the first build(), which has already applied the bloc's state of that moment.
  if (bloc_) stateListener(*bloc_, this, [this](const StatePtr& state) { apply(state); });

  // Once the master data is loaded, every figure is asked for again.
  auto refresh = [this](auto) {
    // apply() leaves the tablet's header alone, so only a forced rebuild can put the avatar in.
    if (layoutType_ == DeviceScreenType::tablet) build(/*force=*/true);  // its header shows the business now
    if (bloc_) refreshDashBoard(*bloc_);
  };
  // With no master data bloc there is nothing to wait for and the refresh runs at once. The
  // lambda's auto parameter lets it take the awaited state or a nullptr, and it uses neither.
  if (metaData_)
    waitForState<FetchedMetaDataState>(*metaData_, this, refresh);
  else
    refresh(nullptr);

  // A save from a dialog over the dashboard, an import, a synchronisation or a restore: the figures
  // on screen follow the books. A hidden screen reads them when it shows again.
  connect(&BooksChanged::instance(), &BooksChanged::changed, this, [this] {
    if (!bloc_) return;
    if (isVisible())
      bloc_->refreshAfterChange();
    else
      changedWhileHidden_ = true;
  });
}

HomeScreen::~HomeScreen() = default;

// Makes up for what was missed while hidden: one flag stands for any number of changes, so five
// saves behind another tab cost a single refresh here.
void HomeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!changedWhileHidden_ || !bloc_) return;
  changedWhileHidden_ = false;
  bloc_->refreshAfterChange();
}

// Returns the shimmer, which is the widget to put in a layout. The view becomes its child, and
// shimmerOf() relies on exactly that to find the way back.
QWidget* HomeScreen::wrap(QWidget* view, bool loading) {
  auto* shimmer = new ShimmerLoading(loading, view);
  view->setProperty("shimmered", true);
  return shimmer;
}

// Null for a null view and for one whose parent is no shimmer. apply() uses the result unchecked,
// so each section it updates has to go through wrap() first.
ShimmerLoading* HomeScreen::shimmerOf(QWidget* view) const {
  return view ? qobject_cast<ShimmerLoading*>(view->parentWidget()) : nullptr;
}

QWidget* HomeScreen::recentTransactionsSection() const { return transactions_; }
QWidget* HomeScreen::stockSection() const { return stock_; }
QWidget* HomeScreen::customersSection() const { return customers_; }
QWidget* HomeScreen::watchListSection() const { return watchList_; }

// Gives the cards in the order the layout made them, which differs by screen type: the debtors'
// card is fourth on a phone and fifth on a desktop.
std::vector<CustomCard*> HomeScreen::cards() const {
  std::vector<CustomCard*> out;
  for (const auto& [card, view] : cards_) out.push_back(view);
  return out;
}

// Builds the top row and sets headerRow_ and avatarSlot_. With fromMetaData the avatar is decided
// here, once, from the master data; otherwise the slot starts empty and apply() fills it.
QWidget* HomeScreen::header(bool withMenu, bool fromMetaData) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("homeHeader"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 10, 16, 10);
  layout->setSpacing(12);
  if (withMenu) {
    auto* menu = new QPushButton(row);
    menu->setObjectName(QStringLiteral("menuButton"));
    menu->setIcon(svgIcon(homeIcon(QStringLiteral("menu")), QSize(24, 24), argb(AppColors::textColor)));
    menu->setIconSize(QSize(24, 24));
    menu->setFlat(true);
    menu->setCursor(Qt::PointingHandCursor);
    connect(menu, &QPushButton::clicked, this, &HomeScreen::openDrawer);
    layout->addWidget(menu);
  }
  auto* logo = new QLabel(row);
  // Drawn at the screen's pixel ratio, so that the logo stays sharp on a scaled display.
  logo->setPixmap(svgPixmap(homeIcon(QStringLiteral("logo")), QSize(134, 32), QColor(), logo->devicePixelRatioF()));
  layout->addWidget(logo);
  layout->addStretch(1);
  avatarSlot_ = new QWidget(row);
  avatarSlot_->setObjectName(QStringLiteral("avatarSlot"));
  avatarSlot_->setFixedSize(40, 40);
  avatarSlot_->setAttribute(Qt::WA_StyledBackground);
  // A radius of 20 on a slot of 40 by 40 makes a circle.
  avatarSlot_->setStyleSheet(QStringLiteral("#avatarSlot { background: %1; border-radius: 20px; }").arg(cssColor(AppColors::accentBlue)));
  // The layout exists from the start, because apply() empties and refills the slot through it.
  new QHBoxLayout(avatarSlot_);
  avatarSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(avatarSlot_);
  bool loading = true;
  if (fromMetaData) {
    // The tablet's header follows the master data rather than the dashboard.
    loading = !(metaData_ && metaData_->is<FetchedMetaDataState>());
    if (!loading) {
      const auto business = data::selectedBusiness();
      avatarSlot_->layout()->addWidget(showAppLogo(QString::fromStdString(business.logo.value_or("")),
                                                   initialOf(business.business_name.value_or("")), 40, avatarSlot_));
    }
  }
  auto* shimmer = new ShimmerLoading(loading, row);
  // Marks whose header this is. Without the mark apply() would treat the tablet's avatar as its
  // own and replace it with each state.
  shimmer->setProperty("fromMetaData", fromMetaData);
  headerRow_ = shimmer;
  return shimmer;
}

// Lays cards out by shares: each stretch of zero or more takes the next card, and a negative one
// leaves a gap of that size. There must be at least as many cards as stretches that are not
// negative.
QWidget* HomeScreen::cardRow(const std::vector<Card>& cards, const std::vector<int>& stretches, bool phoneGrid) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  size_t c = 0;
  for (int stretch : stretches) {
    if (stretch < 0) {  // an empty space of that share
      layout->addStretch(-stretch);
      continue;
    }
    // Only a card moves the index on, so a gap uses none up: with -1, 2, 2, 2, -1 the second
    // stretch takes card 0.
    const Card card = cards[c++];
    const CardLook look = cardLook(card);
    // The value stays empty until apply() sets it; the shimmer starts in its loading state
    // meanwhile.
    auto* view = new CustomCard(look.icon, look.title, QString());
    cards_.emplace_back(card, view);
    layout->addWidget(wrap(view, true), stretch);
  }
  if (!phoneGrid) return row;
  // Phones: the cards two to a line across the width, instead of a row that scrolls sideways
  // under a bare scroll bar with the second card cut at the window's edge.
  auto* grid = new QWidget;
  auto* cells = new QGridLayout(grid);
  cells->setContentsMargins(0, 0, 0, 0);
  cells->setSpacing(12);
  int k = 0;
  // takeAt() hands the layout item over to the caller, who must delete it; the widget inside is
  // not deleted with it. Gaps have no widget and drop out of the grid.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Five cards land in rows 0, 0, 1, 1 and 2, so the fifth stands alone on the left.
      cells->addWidget(w, k / 2, k % 2);
      ++k;
    }
    delete item;
  }
  // Equal stretches share spare width evenly between the two columns, also beside the last card's
  // empty neighbour.
  cells->setColumnStretch(0, 1);
  cells->setColumnStretch(1, 1);
  // Adding the cards to the grid's layout made them children of the grid, so only the emptied row
  // goes here.
  delete row;
  return grid;
}

// Lays the screen out for the current type. It does nothing when that layout already stands,
// unless forced, and the first call always goes through because there is no body yet.
void HomeScreen::build(bool force) {
  const DeviceScreenType type = AppService::deviceScreenType();
  if (body_ && type == layoutType_ && !force) return;
  layoutType_ = type;
  // The controller given went with its route: the screen's own takes its place.
  if (!controller_) controller_ = new HomeController(this);
  if (body_) {
    layout()->removeWidget(body_);
    body_->deleteLater();
  }
  // The old body lives until the event loop deletes it, so the pointers into it are dropped now;
  // otherwise apply() would go on filling widgets that are about to vanish.
  cards_.clear();
  panel_ = nullptr;
  transactions_ = nullptr;
  customers_ = nullptr;
  watchList_ = nullptr;
  stock_ = nullptr;
  salesChart_ = purchaseChart_ = nullptr;
  headerRow_ = avatarSlot_ = nullptr;

  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("homeBody"));
  body_->setAttribute(Qt::WA_StyledBackground);
  body_->setStyleSheet(QStringLiteral("#homeBody { background: %1; }").arg(cssColor(kPageGrey)));
  layout()->addWidget(body_);
  auto* frame = new QVBoxLayout(body_);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);

  const bool phone = type == DeviceScreenType::mobile;
  const bool tablet = type == DeviceScreenType::tablet;
  const bool desktop = type == DeviceScreenType::desktop;
  const bool large = type == DeviceScreenType::largeScreenDesktop;

  // The drawer of phones and tablets (also on the empty body of an unidentified type).
  if (!drawerOverlay_ && !desktop && !large) {
    // Made once and kept through later rebuilds for as long as the type is neither of the
    // desktops.
    drawer_ = new HomeDrawer(bloc_);
    auto* overlay = new DrawerOverlay(drawer_, this);
    drawerOverlay_ = overlay;
    // The drawer's own request to close passes false: the keyboard goes on to the page, not back
    // to the menu button.
    drawer_->setCloseDrawer([overlay] { overlay->closeDrawer(false); });
  } else if (drawerOverlay_ && (desktop || large)) {
    // An open drawer may be on screen when the window grows to a desktop; it goes with the
    // overlay, whose destructor takes the key filter off the application.
    drawerOverlay_->deleteLater();
    drawerOverlay_ = nullptr;
    drawer_ = nullptr;
  }
  if (!phone && !tablet && !desktop && !large) return;  // unidentified: an empty body

  // The header is placed outside the scroll area, so it stays in view while the sections scroll.
  frame->addWidget(header(phone || tablet, tablet));

  auto* scroll = new QScrollArea(body_);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the view and scrolls up and down only, since the horizontal
  // bar is off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frame->addWidget(scroll, 1);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("homeContent"));
  content->setAttribute(Qt::WA_StyledBackground);
  setRole(content, StyleRole::page, QStringLiteral("border-radius: 12px;"));
  scroll->setWidget(content);
  auto* list = new QVBoxLayout(content);
  const int margin = phone ? 12 : 20;
  list->setContentsMargins(margin, margin, margin, margin);
  list->setSpacing(20);

  // The panel, the transactions and the customers appear in all four layouts; with these helpers
  // each branch only decides their place.
  auto addPanel = [&] {
    panel_ = new CashBankPanel(controller_);
    list->addWidget(wrap(panel_, true));
  };
  auto addTransactions = [&] {
    transactions_ = new TransactionTableSection;
    list->addWidget(wrap(transactions_, true));
  };
  auto addCustomers = [&] {
    customers_ = new CustomersTableSection;
    list->addWidget(wrap(customers_, true));
  };
  const std::vector<Card> five{Card::totalSales, Card::totalPurchases, Card::cashBank, Card::totalDebtors,
                               Card::totalCreditors};
  // The order of the calls is the order on the page. Only phones get the two charts, the stock
  // table and the watch list.
  if (phone) {
    list->addWidget(cardRow(five, {1, 1, 1, 1, 1}, true));
    salesChart_ = new SalesPurchaseChart(true);
    list->addWidget(wrap(salesChart_, true));
    addPanel();
    addTransactions();
    purchaseChart_ = new SalesPurchaseChart(false);
    list->addWidget(wrap(purchaseChart_, true));
    stock_ = new StockTable(bloc_);
    list->addWidget(wrap(stock_, true));
    addCustomers();
    watchList_ = new AccountWatchListSection;
    list->addWidget(wrap(watchList_, true));
  } else if (tablet) {
    list->addWidget(cardRow(five, {1, 1, 1, 1, 1}, false));
    addPanel();
    addTransactions();
    addCustomers();
  } else if (desktop) {
    list->addWidget(cardRow({Card::totalSales, Card::totalPurchases, Card::cashBank, Card::totalCreditors}, {1, 1, 1, 1},
                            false));
    // The shares add up to 8, so each card takes 2/8, a quarter, much as in the row of four above,
    // and a gap of 1/8 on either side centres the three.
    list->addWidget(cardRow({Card::totalDebtors, Card::totalItems, Card::stockValuation}, {-1, 2, 2, 2, -1}, false));
    addPanel();
    addTransactions();
    addCustomers();
  } else {
    list->addWidget(cardRow({Card::totalSales, Card::totalPurchases, Card::cashBank, Card::totalCreditors,
                             Card::totalDebtors, Card::totalItems, Card::stockValuation},
                            {1, 1, 1, 1, 1, 1, 1}, false));
    addPanel();
    addTransactions();
    addCustomers();
  }
  list->addWidget(closingBlock());
  list->addSpacing(40);
  // Takes the spare height when the content is shorter than the view, so the sections are not
  // spread apart.
  list->addStretch(1);
  // New sections start empty and loading. Applying the present state fills them now rather than at
  // the bloc's next change.
  if (bloc_) apply(bloc_->state());
}

// Handles fetched states only; any other state, or a null one, leaves what is on screen as it is.
void HomeScreen::apply(const StatePtr& state) {
  auto* fetched = dynamic_cast<const FetchedDashBoardState*>(state.get());
  if (!fetched || !body_) return;
  const HomePageModel& m = *fetched->homePageModel;
  const LoadingHomePageModel& l = *fetched->loadingHomePageModel;
  for (const auto& [card, view] : cards_) {
    view->setValue(cardValue(card, m));
    view->setNote(cardNote(card, m));
    shimmerOf(view)->setLoading(cardLoading(card, l));
  }
  if (panel_) {
    panel_->setData(m, l);
    shimmerOf(panel_)->setLoading(l.cashBankChartLoading);
  }
  if (transactions_) {
    transactions_->setData(m.recentTransactions);
    shimmerOf(transactions_)->setLoading(l.transactionsLoading);
    // The section disappears only when it is loaded and empty. The shimmer is hidden rather than
    // the view inside, so that no gap is left in the column.
    shimmerOf(transactions_)->setVisible(l.transactionsLoading || !m.recentTransactions.empty());
  }
  if (customers_) {
    // Unlike the transactions, this section stays in place when it is empty or failed, and is told
    // which it is.
    customers_->setData(m.customers, l.customersLoading, l.customersFailed, m.customerCount);
    shimmerOf(customers_)->setLoading(l.customersLoading);
  }
  if (watchList_) {
    watchList_->setData(m.watchList, l.watchListLoading, l.watchListFailed);
    shimmerOf(watchList_)->setLoading(l.watchListLoading);
  }
  if (stock_) {
    // The table was given the bloc when it was made, so only its shimmer is handled here.
    shimmerOf(stock_)->setLoading(l.stocksLoading);
    shimmerOf(stock_)->setVisible(l.stocksLoading || !m.stocks.empty());
  }
  // The chart data goes in by pointer, which spares a copy of it in the list; both charts are null
  // outside the phone layout.
  for (auto [chart, data, loading] : {std::tuple{salesChart_, &m.salesChart, l.salesChartLoading},
                                      std::tuple{purchaseChart_, &m.purchaseChart, l.purchaseChartLoading}}) {
    if (!chart) continue;
    chart->setData(*data, loading);
    shimmerOf(chart)->setLoading(loading);
  }
  // The header row of phones and desktops follows the user's details.
  if (headerRow_ && !headerRow_->property("fromMetaData").toBool()) {
    // header() stores nothing but a ShimmerLoading in headerRow_, which this cast depends on.
    auto* shimmer = static_cast<ShimmerLoading*>(headerRow_);
    shimmer->setLoading(l.userDetailsLoading);
    QLayout* slot = avatarSlot_->layout();
    // Emptied for each state, or the logos would line up side by side. Deleting a layout item does
    // not delete its widget, so both are deleted.
    while (QLayoutItem* item = slot->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (!l.userDetailsLoading) {
      const auto business = data::selectedBusiness();
      slot->addWidget(showAppLogo(QString::fromStdString(business.logo.value_or("")),
                                  initialOf(business.business_name.value_or("")), 40, avatarSlot_));
    }
  }
}

// Does nothing on the desktop layouts, which have no overlay. The cast holds because build()
// stores only a DrawerOverlay there.
void HomeScreen::openDrawer() {
  if (auto* overlay = static_cast<DrawerOverlay*>(drawerOverlay_)) overlay->open();
}

// isVisible() also needs the screen itself to be shown, so a drawer left open on a hidden screen
// counts as closed.
bool HomeScreen::drawerOpen() const { return drawerOverlay_ && drawerOverlay_->isVisible(); }

}  // namespace kv::app::home
