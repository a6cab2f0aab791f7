/*
 * Builds the inventory page: a tab bar, a search field and an add button around a single view,
 * made anew from the controller's tabs when a tab is shown. The controller holds the state: the
 * bar and the field pass their changes to it, and the screen follows its tabIndex, searchText and
 * signals. The category and units tabs flatten the controller's filtered lists into InventoryLine
 * rows; InventoryLineModel holds them, and InventoryLineDelegate measures and paints them in a
 * list view. The screen connects its listeners before it calls onInit, so that tabs built during
 * that call are not missed.
 */
#include "inventory/inventory_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "editor/editor_widgets.h"
#include "shell/dashboard_tab.h"
#include "inventory/inventory_controller.h"
#include "inventory/item_pickers.h"
#include "inventory/item_tables.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "widgets/item_views.h"

namespace kv::app::inventory {


namespace {

// The left title takes the spare width, which pushes the right one to the far edge. The 16 px side
// margins equal the inset the delegate paints its texts with.
QWidget* headerLine(const QString& left, const QString& right) {
  auto* line = new QWidget;
  line->setObjectName(QStringLiteral("listHeader"));
  line->setAttribute(Qt::WA_StyledBackground, true);
  setRole(line, StyleRole::band, QStringLiteral("background: %1; border-radius: 6px;").arg(cssColor(AppColors::paleBlue)));
  auto* h = new QHBoxLayout(line);
  h->setContentsMargins(16, 10, 16, 10);
  h->addWidget(textLabel(left, AppText::subtitle), 1);
  h->addWidget(textLabel(right, AppText::subtitle));
  return line;
}

// The looks of a line: its two texts, how far it is set in and its room above; a line that
// closes its group has 10 px below it and a thin divider.
struct LineLook {
  TextStyle left;
  TextStyle right;
  int indent = 0;
  int above = 10;
};

}  // namespace

// One line of a tab: a category, one of its sub-categories or a unit.
struct InventoryLine {
  enum class Kind { category, subCategory, unit };
  Kind kind = Kind::unit;
  QString left;
  QString right;
  bool first = false;  // the list's first line: 4 px more above it
  bool last = false;   // closes its group
  // Compares the first and last flags as well as the texts, so a line that only moved to the end
  // of its group counts as changed and gets its divider.
  bool operator==(const InventoryLine&) const = default;

  // Both the model, for fonts and colours, and the delegate, for indent and room above, take their
  // values from here, so a change of looks reaches measuring and painting together.
  LineLook look() const {
    switch (kind) {
      case Kind::category:
        return {{16, QFont::Bold, AppColors::titleColor}, {15, QFont::DemiBold, AppColors::titleColor}, 0, 10};
      case Kind::subCategory:
        return {{13, QFont::Normal, AppColors::hintGrey}, {13, QFont::Normal, AppColors::hintGrey}, 20, 4};
      // Leaves the switch for the return below it, which also gives the function a result on the
      // path after the switch.
      case Kind::unit:
        break;
    }
    return {{14, QFont::Normal, AppColors::grey300}, {14, QFont::Normal, AppColors::grey300}, 0, 10};
  }
};

// The lines under the tab's two titles: column 0 holds the left text, column 1 the right one.
class InventoryLineModel : public RowTableModel<InventoryLine> {
 public:
  using RowTableModel::RowTableModel;

  // The lines anew, unless they are the ones shown (the list keeps its place then).
  void show(std::vector<InventoryLine> lines) {
    // The flags are set before the comparison because the rows held already carry theirs; compared
    // without them, an unchanged list would look new. An empty list has no front or back to mark.
    if (!lines.empty()) {
      lines.front().first = true;
      lines.back().last = true;
    }
    if (lines != rows()) setRows(std::move(lines));
  }

  // The list view shows column 0 only; the delegate fetches column 1 itself through
  // siblingAtColumn, so both columns have to answer the text, font and colour roles.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!holds(index)) return {};
    const InventoryLine& line = row(index.row());
    const LineLook look = line.look();
    const TextStyle& style = index.column() == 0 ? look.left : look.right;
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:
        return index.column() == 0 ? line.left : line.right;
      case Qt::FontRole:
        return appFont(style.pixelSize, style.weight);
      case Qt::ForegroundRole:
        return argb(style.color);
      default:
        return {};
    }
  }
};

namespace {

// Draws a line: the left text from 16 px in (elided when the right one leaves too little room),
// the right text at 16 px from the right edge, both centred on one text height; the divider
// under the last line of a group.
class InventoryLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The cast is unchecked: this delegate may only serve a view set directly on an
    // InventoryLineModel, with no proxy model between them.
    const auto* model = static_cast<const InventoryLineModel*>(index.model());
    const InventoryLine& line = model->row(index.row());
    const LineLook look = line.look();
    const QModelIndex right = index.siblingAtColumn(1);
    const QFont leftFont = index.data(Qt::FontRole).value<QFont>();
    const QFont rightFont = right.data(Qt::FontRole).value<QFont>();
    // On a row 400 px wide a sub-category's text starts at 16 + 20 = 36 px and is 400 - 32 - 20 =
    // 348 px wide, so it ends at 384, 16 px from the right edge.
    const QRect text(option.rect.left() + 16 + look.indent, option.rect.top() + above(line),
                     option.rect.width() - 32 - look.indent, textHeight(leftFont, rightFont));
    painter->save();
    const QString rightText = right.data().toString();
    const int rightWidth = QFontMetrics(rightFont).horizontalAdvance(rightText);
    painter->setFont(rightFont);
    painter->setPen(right.data(Qt::ForegroundRole).value<QColor>());
    painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, rightText);
    painter->setFont(leftFont);
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    // Keeps 8 px between the two texts unless the right one is empty: of 348 px, a number 30 px
    // wide leaves 310 for the left text. A right text wider than the line leaves 0 instead of a
    // negative room.
    const int room = std::max(0, text.width() - rightWidth - (rightText.isEmpty() ? 0 : 8));
    painter->drawText(text.adjusted(0, 0, -(text.width() - room), 0), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(leftFont).elidedText(index.data().toString(), Qt::ElideRight, room));
    // The divider takes the lowest pixel row of the line, the 1 px that sizeHint adds below the 10
    // px of room.
    if (line.last)
      painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                        argb(AppColors::borderGrey));
    painter->restore();
  }

  // Has to add up the same parts as paint, or texts would be cut off or the divider would touch
  // them. The width of 1 asks for no sideways room; paint works with the width the view gives.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const auto* model = static_cast<const InventoryLineModel*>(index.model());
    const InventoryLine& line = model->row(index.row());
    const int height = textHeight(index.data(Qt::FontRole).value<QFont>(),
                                  index.siblingAtColumn(1).data(Qt::FontRole).value<QFont>());
    // A unit that is first in the list and closes its own group is 14 + text height + 11 px high;
    // a sub-category in the middle of a group is 4 + text height.
    return {1, above(line) + height + (line.last ? 10 + 1 : 0)};
  }

 private:
  // The list's first line gets 4 px more: 14 instead of 10 for a category or a unit.
  static int above(const InventoryLine& line) { return line.look().above + (line.first ? 4 : 0); }
  // The height of one line of text in the larger of the two fonts, measured as a label measures it.
  static int textHeight(const QFont& left, const QFont& right) {
    auto height = [](const QFont& font) {
      return QFontMetrics(font).boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::TextSingleLine,
                                             QStringLiteral("X")).height();
    };
    // The two texts share one rectangle and are centred in it, so the taller font sets its height.
    return std::max(height(left), height(right));
  }
};

}  // namespace

// ---- InventoryLinesTab ------------------------------------------------------------------------

InventoryLinesTab::InventoryLinesTab(const QString& objectName, const QString& left, const QString& right,
                                     int roomBelow, QWidget* parent)
    : QWidget(parent) {
  setObjectName(objectName);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 0);
  header_ = headerLine(left, right);
  column->addWidget(header_);
  // The model belongs to the tab and the delegate to the list: a view takes ownership of neither,
  // so their parents have to delete them.
  model_ = new InventoryLineModel({left, right}, this);
  auto* list = new ScrollRoomBelow<QListView>(roomBelow, this);
  list->setObjectName(QStringLiteral("inventoryLines"));
  list->setModel(model_);
  list->setItemDelegate(new InventoryLineDelegate(list));
  setUpLineList(list);
  // The page shows through, as behind the other listings.
  list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list->viewport()->setAutoFillBackground(false);
  list_ = list;
  column->addWidget(list_, 1);
}

// ---- CategoryTab ------------------------------------------------------------------------------

CategoryTab::CategoryTab(InventoryController* controller, QWidget* parent)
    : InventoryLinesTab(QStringLiteral("categoryTab"), QStringLiteral("Categories"), QStringLiteral("Items"), 80,
                        parent) {
  controller_ = controller;
  loading_ = editor::centredProgress();
  layout()->addWidget(loading_);
  empty_ = new EmptyState(200, 180, QStringLiteral("No categories added yet"), this);
  layout()->addWidget(empty_);
  // Both triggers are needed: categoriesRead and categories are plain fields that announce no
  // change of their own, while a search changes filteredCategories. When both fire for one change,
  // the second finds equal lines and leaves the model alone.
  connect(controller_, &Controller::updated, this, [this] { rebuild(); });
  controller_->filteredCategories.listen(this, [this](const auto&) { rebuild(); });
  // Fills the tab from what the controller holds already, as this view may be made long after the
  // categories were read.
  rebuild();
}

// Asks for the hidden flag and not for visibility, so the answer also holds while the screen
// itself is not on display.
bool CategoryTab::showsEmptyState() const { return !empty_->isHidden(); }

void CategoryTab::rebuild() {
  // Until the categories are read the tab shows that they load, never that there are none.
  const bool read = controller_->categoriesRead;
  // Looks at all categories, not at the filtered ones: a search without a match leaves the header
  // over an empty list and does not claim that no categories were added.
  const bool none = controller_->categories.empty();
  loading_->setVisible(!read);
  empty_->setVisible(read && none);
  header_->setVisible(read && !none);
  list_->setVisible(read && !none);
  std::vector<InventoryLine> lines;
  if (!none) {
    for (const auto& c : controller_->filteredCategories()) {
      // A new category closes the group before it. With A holding x and y, followed by B, the
      // lines are A, x, y, B: y is marked here when B comes, and B by the model's show as the
      // list's end.
      if (!lines.empty()) lines.back().last = true;
      lines.push_back({InventoryLine::Kind::category, QString::fromStdString(c.name.value_or("")),
                       QString::number(c.itemCount)});
      for (const auto& sub : c.subCategories)
        lines.push_back({InventoryLine::Kind::subCategory, QString::fromStdString(sub.name.value_or("")),
                         QString::number(sub.itemCount)});
    }
  }
  // Runs with no categories too, when the empty list clears any rows shown before.
  model_->show(std::move(lines));
}

// ---- Units ------------------------------------------------------------------------------------

Units::Units(InventoryController* controller, QWidget* parent)
    : InventoryLinesTab(QStringLiteral("unitsTab"), QStringLiteral("Short Code"), QStringLiteral("Name"), 16,
                        parent) {
  controller_ = controller;
  controller_->filteredUnits.listen(this, [this](const auto&) { rebuild(); });
  rebuild();
}

// Marks each unit as the last of its group, so each has its own divider. A missing code or name
// shows as empty text.
void Units::rebuild() {
  std::vector<InventoryLine> lines;
  for (const auto& u : controller_->filteredUnits())
    lines.push_back({InventoryLine::Kind::unit, QString::fromStdString(u.gstCode.value_or("")),
                     QString::fromStdString(u.name.value_or("")), false, true});
  model_->show(std::move(lines));
}

// ---- NewInventoryScreen -----------------------------------------------------------------------

NewInventoryScreen::NewInventoryScreen(InventoryController* controller, Rx<int>& index, QWidget* parent)
    : QWidget(parent), controller_(controller), index_(index) {
  // The screen keeps a reference to the shared index and a plain pointer to the controller, so
  // both have to outlive it.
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
  tabBar_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 10px 18px; color: %1; border: none;"
                                        " border-bottom: 2px solid transparent; background: transparent; }"
                                        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                             .arg(cssColor(AppColors::grey300), cssColor(AppColors::accentBlue)));
  barHolder_ = new QWidget;
  barHolder_->setLayout(new QHBoxLayout);
  barHolder_->layout()->setContentsMargins(8, 0, 8, 0);
  v->addWidget(new CustomAppBar({.title = QStringLiteral("Inventory"),
                                 .showMore = true,
                                 .tabBar = barHolder_,
                                 .onMore = [this] {
                                   // The navigator is looked up at the click, through the widget's
                                   // place at that moment; without one the click does nothing.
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
    // Qt reports -1 when a tab bar has no current tab left, which is no tab to select.
    if (i < 0) return;
    controller_->onTabChanged(i);
  });
  // The view follows tabIndex and not the bar's own signal. If the index was changed elsewhere,
  // the bar is moved with its signals blocked, or it would report a selection back to onTabChanged
  // and empty the search.
  controller_->tabIndex.listen(this, [this](int i) {
    if (tabBar_->currentIndex() != i) {
      const QSignalBlocker block(tabBar_);
      tabBar_->setCurrentIndex(i);
    }
    showTab(i);
  });
  controller_->searchText.listen(this, [this](const QString& t) {
    // Text typed by the user is in the field already; setting it again would throw the cursor to
    // the end in the middle of typing.
    if (search_->text() != t) search_->setText(t);
  });
  connect(controller_, &InventoryController::tabsRebuilt, this, [this] { rebuildTabs(); });
  connect(controller_, &InventoryController::openEditorRequested, this,
          [this](const QVariant& arguments) { openEditor(arguments); });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { placeTabBar(); });
  placeTabBar();
  // Covers a controller whose tabs were built before this screen connected to tabsRebuilt.
  if (controller_->tabsReady) rebuildTabs();
  controller_->onInit();
}

QWidget* NewInventoryScreen::currentTabView() const { return content_->currentWidget(); }

bool NewInventoryScreen::scannerShown() const { return scanner_->isVisibleTo(searchBar_); }

void NewInventoryScreen::placeTabBar() {
  // Beside the search field on desktop types; at the foot of the title bar on the others.
  const bool desktop = isDesktop(AppService::deviceScreenType());
  QWidget* holder = desktop ? rowHolder_ : barHolder_;
  // Adding the bar to a layout takes it out of its former one and gives it a new parent, so the
  // same bar moves between the two holders with its tabs and selection.
  holder->layout()->addWidget(tabBar_);
  barHolder_->setVisible(!desktop);
}

void NewInventoryScreen::rebuildTabs() {
  {
    // Removing and adding tabs changes the bar's current index on the way; unblocked, each change
    // would reach onTabChanged as if the user had chosen a tab. As the bar stays silent, showTab
    // is called directly below.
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
  // Guards the lookups in tabs below, which is empty until the controller has built it.
  if (i < 0 || i >= static_cast<int>(controller_->tabs.size())) return;
  search_->setPlaceholderText(controller_->getSearchTitleName());
  scanner_->setVisible(i == 0);
  add_->setVisible(controller_->tabs[i] != InventoryTab::units);
  // Puts the button above its sibling widgets, the tab content among them.
  add_->raise();
  // A tab's view is made each time the tab is shown; an item tab loads the items as it is made.
  if (QWidget* old = content_->currentWidget()) {
    content_->removeWidget(old);
    // removeWidget only takes the view out of the stack. Deleting it later lets a call that began
    // inside the old view return first.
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
  // This is the dashboard's index, not the inventory tab: with index 2 the first call sets 0 and
  // stays, and a second call pops the route.
  if (index_() != 0) {
    index_.set(0);
    return;
  }
  if (Navigator* n = Navigator::of(this)) n->pop();
}

void NewInventoryScreen::add() {
  switch (controller_->currentTab()) {
    case InventoryTab::units:
      // showTab hides the button on this tab, but add is public and can be called without it.
      return;
    case InventoryTab::category:
      openAddCategoryDialog(this, controller_->categories,
                            [c = QPointer<InventoryController>(controller_)](std::optional<data::InventoryCategory>) {
                              // Reads the categories again whatever the dialog hands over. The
                              // QPointer turns null if the controller is gone by the time the
                              // dialog answers.
                              if (c) c->getCategories();
                            });
      return;
    case InventoryTab::product:
    case InventoryTab::services:
      openEditor(QVariantMap{{QStringLiteral("IsProduct"), controller_->tabIndex() == 0}});
      return;
  }
}

// Serves both the add button and the controller's request from a row menu. The items and
// categories are loaded again when the editor closes, unless the controller was deleted meanwhile.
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
    // Each opening of the route gets a new controller, registered with the route's context before
    // the screen that uses it is made.
    auto* controller = context.registerController(new InventoryController);
    return new NewInventoryScreen(controller, selectedDashboardTab());
  });
}

}  // namespace kv::app::inventory
