#include "inventory/inventory_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "editor/editor_widgets.h"
#include "home/dashboard_screen.h"
#include "inventory/inventory_controller.h"
#include "inventory/item_pickers.h"
#include "inventory/item_tables.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app::inventory {


namespace {

QWidget* headerLine(const QString& left, const QString& right) {
  auto* line = new QWidget;
  line->setObjectName(QStringLiteral("listHeader"));
  line->setAttribute(Qt::WA_StyledBackground, true);
  line->setStyleSheet(QStringLiteral("#listHeader { background: #E3F2FD; border-radius: 6px; }"));
  auto* h = new QHBoxLayout(line);
  h->setContentsMargins(16, 10, 16, 10);
  h->addWidget(textLabel(left, 14, QFont::DemiBold, AppColors::titleColor), 1);
  h->addWidget(textLabel(right, 14, QFont::DemiBold, AppColors::titleColor));
  return line;
}

QScrollArea* listArea(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  return scroll;
}

void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
}

}  // namespace

// ---- CategoryTab ------------------------------------------------------------------------------

CategoryTab::CategoryTab(InventoryController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("categoryTab"));
  new QVBoxLayout(this);
  layout()->setContentsMargins(12, 8, 12, 0);
  connect(controller_, &Controller::updated, this, [this] { rebuild(); });
  controller_->filteredCategories.listen(this, [this](const auto&) { rebuild(); });
  rebuild();
}

void CategoryTab::rebuild() {
  clear(layout());
  if (controller_->categories.empty()) {
    layout()->addWidget(new EmptyState(200, 180, QStringLiteral("No categories added yet"), this));
    return;
  }
  layout()->addWidget(headerLine(QStringLiteral("Categories"), QStringLiteral("Items")));
  auto* scroll = listArea(this);
  auto* list = new QWidget(scroll);
  auto* v = new QVBoxLayout(list);
  v->setContentsMargins(0, 4, 0, 80);
  v->setSpacing(0);
  for (const auto& c : controller_->filteredCategories()) {
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("categoryRow"));
    auto* rv = new QVBoxLayout(row);
    rv->setContentsMargins(16, 10, 16, 10);
    rv->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(textLabel(QString::fromStdString(c.name.value_or("")), 16, QFont::Bold, AppColors::titleColor), 1);
    top->addWidget(textLabel(QString::number(c.itemCount), 15, QFont::DemiBold, AppColors::titleColor));
    rv->addLayout(top);
    for (const auto& sub : c.subCategories) {
      auto* line = new QHBoxLayout;
      line->setContentsMargins(20, 0, 0, 0);
      line->addWidget(textLabel(QString::fromStdString(sub.name.value_or("")), 13, QFont::Normal, AppColors::hintGrey), 1);
      line->addWidget(textLabel(QString::number(sub.itemCount), 13, QFont::Normal, AppColors::hintGrey));
      rv->addLayout(line);
    }
    v->addWidget(row);
    v->addWidget(new CustomDivider(list));
  }
  v->addStretch(1);
  scroll->setWidget(list);
  layout()->addWidget(scroll);
}

// ---- Units ------------------------------------------------------------------------------------

Units::Units(InventoryController* controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("unitsTab"));
  new QVBoxLayout(this);
  layout()->setContentsMargins(12, 8, 12, 0);
  controller_->filteredUnits.listen(this, [this](const auto&) { rebuild(); });
  rebuild();
}

void Units::rebuild() {
  clear(layout());
  layout()->addWidget(headerLine(QStringLiteral("Short Code"), QStringLiteral("Name")));
  auto* scroll = listArea(this);
  auto* list = new QWidget(scroll);
  auto* v = new QVBoxLayout(list);
  v->setContentsMargins(0, 4, 0, 16);
  v->setSpacing(0);
  for (const auto& u : controller_->filteredUnits()) {
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("unitRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 10, 16, 10);
    h->addWidget(textLabel(QString::fromStdString(u.gstCode.value_or("")), 14, QFont::Normal, AppColors::grey300), 1);
    h->addWidget(textLabel(QString::fromStdString(u.name.value_or("")), 14, QFont::Normal, AppColors::grey300));
    v->addWidget(row);
    v->addWidget(new CustomDivider(list));
  }
  v->addStretch(1);
  scroll->setWidget(list);
  layout()->addWidget(scroll);
}

// ---- NewInventoryScreen -----------------------------------------------------------------------

NewInventoryScreen::NewInventoryScreen(InventoryController* controller, Rx<int>& index, QWidget* parent)
    : QWidget(parent), controller_(controller), index_(index) {
  setObjectName(QStringLiteral("newInventoryScreen"));
  controller_->view = this;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  tabBar_ = new QTabBar;
  tabBar_->setObjectName(QStringLiteral("inventoryTabs"));
  tabBar_->setExpanding(false);
  tabBar_->setDrawBase(false);
  tabBar_->setFont(appFont(14, QFont::DemiBold));
  tabBar_->setStyleSheet(QStringLiteral(
      "QTabBar::tab { padding: 10px 18px; color: #6C6C6C; border: none; border-bottom: 2px solid transparent;"
      " background: transparent; }"
      "QTabBar::tab:selected { color: #0076BC; border-bottom: 2px solid #0076BC; }"));
  barHolder_ = new QWidget;
  barHolder_->setLayout(new QHBoxLayout);
  barHolder_->layout()->setContentsMargins(8, 0, 8, 0);
  v->addWidget(new CustomAppBar({.title = QStringLiteral("Inventory"),
                                 .showMore = true,
                                 .tabBar = barHolder_,
                                 .onMore = [this] {
                                   if (Navigator* n = Navigator::of(this))
                                     n->push(QString::fromLatin1(routes::inventorySettings));
                                 },
                                 .onBack = [this] { goBack(); }},
                                this));

  auto* row = new QWidget(this);
  auto* rh = new QHBoxLayout(row);
  rh->setContentsMargins(12, 8, 12, 8);
  rh->setSpacing(16);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("inventorySearch"));
  scanner_ = new QLabel;
  scanner_->setObjectName(QStringLiteral("scanner"));
  scanner_->setPixmap(svgPixmap(iconPath(QStringLiteral("scanner")), QSize(20, 20), argb(AppColors::grey300)));
  searchBar_ = new SearchBar([this](const QString& t) { controller_->onSearchTextChange(t); }, AppColors::hintGrey,
                             controller_->getSearchTitleName(), search_, scanner_);
  rh->addWidget(searchBar_, 1);
  rowHolder_ = new QWidget(row);
  rowHolder_->setLayout(new QHBoxLayout);
  rowHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  rh->addWidget(rowHolder_);
  v->addWidget(row);

  content_ = new QStackedWidget(this);
  v->addWidget(content_, 1);

  add_ = new FloatingButton([this] { add(); }, this);

  connect(tabBar_, &QTabBar::currentChanged, this, [this](int i) {
    if (i < 0) return;
    controller_->onTabChanged(i);
  });
  controller_->tabIndex.listen(this, [this](int i) {
    if (tabBar_->currentIndex() != i) {
      const QSignalBlocker block(tabBar_);
      tabBar_->setCurrentIndex(i);
    }
    showTab(i);
  });
  controller_->searchText.listen(this, [this](const QString& t) {
    if (search_->text() != t) search_->setText(t);
  });
  connect(controller_, &InventoryController::tabsRebuilt, this, [this] { rebuildTabs(); });
  connect(controller_, &InventoryController::openEditorRequested, this,
          [this](const QVariant& arguments) { openEditor(arguments); });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { placeTabBar(); });
  placeTabBar();
  if (controller_->tabsReady) rebuildTabs();
  controller_->onInit();
}

QWidget* NewInventoryScreen::currentTabView() const { return content_->currentWidget(); }

bool NewInventoryScreen::scannerShown() const { return scanner_->isVisibleTo(searchBar_); }

void NewInventoryScreen::placeTabBar() {
  // Beside the search field on desktop types; at the foot of the title bar on the others.
  const bool desktop = isDesktop(AppService::deviceScreenType());
  QWidget* holder = desktop ? rowHolder_ : barHolder_;
  holder->layout()->addWidget(tabBar_);
  barHolder_->setVisible(!desktop);
}

void NewInventoryScreen::rebuildTabs() {
  {
    const QSignalBlocker block(tabBar_);
    while (tabBar_->count() > 0) tabBar_->removeTab(0);
    for (const QString& label : controller_->tabLabels()) tabBar_->addTab(label);
    tabBar_->setCurrentIndex(controller_->tabIndex());
  }
  // The bar was placed while it had no tabs: its holder is to make room for them now.
  tabBar_->updateGeometry();
  showTab(controller_->tabIndex());
}

void NewInventoryScreen::showTab(int i) {
  if (i < 0 || i >= static_cast<int>(controller_->tabs.size())) return;
  search_->setPlaceholderText(controller_->getSearchTitleName());
  scanner_->setVisible(i == 0);
  add_->setVisible(controller_->tabs[i] != InventoryTab::units);
  add_->raise();
  // A tab's view is made each time the tab is shown; an item tab loads the items as it is made.
  if (QWidget* old = content_->currentWidget()) {
    content_->removeWidget(old);
    old->deleteLater();
  }
  QWidget* view = nullptr;
  switch (controller_->tabs[i]) {
    case InventoryTab::product:
      view = new ItemViewTab(controller_, true);
      break;
    case InventoryTab::services:
      view = new ItemViewTab(controller_, false);
      break;
    case InventoryTab::category:
      view = new CategoryTab(controller_);
      break;
    case InventoryTab::units:
      view = new Units(controller_);
      break;
  }
  content_->addWidget(view);
  content_->setCurrentWidget(view);
}

void NewInventoryScreen::goBack() {
  if (index_() != 0) {
    index_.set(0);
    return;
  }
  if (Navigator* n = Navigator::of(this)) n->pop();
}

void NewInventoryScreen::add() {
  switch (controller_->currentTab()) {
    case InventoryTab::units:
      return;
    case InventoryTab::category:
      openAddCategoryDialog(this, controller_->categories,
                            [c = QPointer<InventoryController>(controller_)](std::optional<data::InventoryCategory>) {
                              if (c) c->getCategories();
                            });
      return;
    case InventoryTab::product:
    case InventoryTab::services:
      openEditor(QVariantMap{{QStringLiteral("IsProduct"), controller_->tabIndex() == 0}});
      return;
  }
}

void NewInventoryScreen::openEditor(const QVariant& arguments) {
  Navigator* n = Navigator::of(this);
  if (!n) return;
  n->push(QString::fromLatin1(routes::addInventoryScreenNew), arguments,
          [c = QPointer<InventoryController>(controller_)](const QVariant&) {
            if (c) c->loadData();
          });
}

void registerInventoryScreenRoute(RouteTable& table) {
  table.add(QString::fromLatin1(routes::inventoryScreen), [](const QVariant&, RouteContext& context) -> QWidget* {
    auto* controller = context.registerController(new InventoryController);
    return new NewInventoryScreen(controller, home::DashBoardScreen::index());
  });
}

}  // namespace kv::app::inventory
