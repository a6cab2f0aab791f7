#include "inventory/item_tables.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "editor/editor_widgets.h"
#include "inventory/inventory_controller.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/card_grid_view.h"
#include "widgets/chrome.h"
#include "widgets/fab_room_table.h"
#include "widgets/item_views.h"
#include "widgets/menus.h"

namespace kv::app::inventory {


namespace {

// Prices and values at the business's decimal places; stock at least at two.
QString money(double value) { return groupedAmount(value, businessDecimalLimit()); }
QString quantity(double value) { return groupedAmount(value, std::max(2, businessDecimalLimit())); }

// The entries of a row's menu; a chosen entry goes to the controller with the item.
void fillRowMenu(InventoryController* controller, QMenu* menu, const data::InventoryListing& item) {
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; min-width: 180px; }"
                                     "QMenu::item { padding: 14px 16px; color: %2; }"
                                     "QMenu::item:selected { background: %3; }")
                          .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::textColor), cssColor(AppColors::lightBlue)));
  menu->setFont(appFont(14));
  for (const QString& entry : rowMenuEntries(item.active)) {
    QAction* action = menu->addAction(entry);
    QObject::connect(action, &QAction::triggered, controller,
                     [controller, entry, item] { controller->onRowMenu(entry, item); });
  }
}

// The three dots of a card, where its menu opens.
QToolButton* menuDots(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("cardMenu"));
  button->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(20, 20), argb(AppColors::grey300)));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The round badge of a card: the picture, or the name's first letter in white.
class Badge : public QWidget {
 public:
  Badge(const std::optional<std::string>& path, const QString& name, QWidget* parent) : QWidget(parent) {
    setFixedSize(48, 48);
    if (path) picture_ = QPixmap(QString::fromStdString(*path));
    if (!name.isEmpty()) letter_ = name.left(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect());
    p.fillPath(circle, argb(AppColors::accentBlue));
    if (!picture_.isNull()) {
      p.setClipPath(circle);
      const QPixmap scaled = picture_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
      return;
    }
    p.setPen(Qt::white);
    p.setFont(appFont(18, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, letter_);
  }

 private:
  QPixmap picture_;
  QString letter_;
};

// One item card of the list shown on phones and tablets.
class InventoryCustomItem : public QFrame {
 public:
  explicit InventoryCustomItem(const data::InventoryListing& item, QWidget* parent = nullptr) : QFrame(parent) {
    setObjectName(QStringLiteral("inventoryCard"));
    setCursor(Qt::PointingHandCursor);
    const bool active = item.active;
    const unsigned grey = AppColors::iconGrey;
    setRole(this, StyleRole::card, active ? QString() : QStringLiteral("background: %1;").arg(cssColor(AppColors::borderGrey)));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 4, 12);
    v->setSpacing(8);
    auto* top = new QHBoxLayout;
    const QString name = QString::fromStdString(item.name);
    top->addWidget(new Badge(item.imagePath, name, this));
    auto* nameLabel = textLabel(QFontMetrics(appFont(15, QFont::DemiBold)).elidedText(name, Qt::ElideRight, 150), 15,
                           QFont::DemiBold, active ? AppColors::titleColor : grey);
    nameLabel->setObjectName(QStringLiteral("cardName"));
    top->addWidget(nameLabel, 1);
    top->addWidget(menuDots(this));
    v->addLayout(top);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(16);
    auto figure = [&](const QString& label, const QString& value, unsigned color, const char* objectName) {
      auto* box = new QVBoxLayout;
      box->setSpacing(2);
      box->addWidget(textLabel(label, 12, QFont::Medium, active ? AppColors::hintGrey : grey));
      auto* l = textLabel(value, 14, QFont::DemiBold, active ? color : grey);
      l->setObjectName(QLatin1String(objectName));
      box->addWidget(l);
      figures->addLayout(box);
    };
    figure(QStringLiteral("Sale Price"), cardPrice(item.salePrice), AppColors::textColor, "cardSalePrice");
    figure(QStringLiteral("Purchase Price"), cardPrice(item.purchasePrice), AppColors::textColor, "cardPurchasePrice");
    if (item.isProduct) {
      // A stock below zero keeps its minus; the red only adds to it. Blank until it is read.
      const QString stock = item.stockQty ? groupedAmount(*item.stockQty) : QString();
      const bool negative = stock.startsWith(QLatin1Char('-'));
      figure(QStringLiteral("In stock"), stock, negative ? AppColors::errorRed : AppColors::successGreen, "cardStock");
    }
    figures->addStretch(1);
    v->addLayout(figures);
  }

};

}  // namespace

// The items of a tab, one column per member of its column list; the Status column's text is the
// active flag, drawn as a chip, and the Action column's cell is the row menu. The rows are the
// controller's items at the positions shown, never copied: a tab of tens of thousands of items
// costs their positions.
class ItemTableModel : public QAbstractTableModel {
 public:
  template <class Column>
  ItemTableModel(const std::vector<Column>& columns, InventoryController* controller, QObject* parent)
      : QAbstractTableModel(parent), titles_(titles(columns)), controller_(controller) {
    for (Column c : columns) {
      texts_.push_back([c](const data::InventoryListing& item, const QString& unit) { return cellText(c, item, unit); });
      const int column = static_cast<int>(texts_.size()) - 1;
      if (c == Column::Status) statusColumn = column;
      if (c == Column::Action) actionColumn = column;
      if constexpr (std::is_same_v<Column, ProductListingRowType>)
        if (c == Column::InStock || c == Column::StockValue) stockColumns_.push_back(column);
    }
    // The stocks of the rows in sight are read as the views draw them, and drawn once they come.
    if (!stockColumns_.empty())
      connect(controller_, &InventoryController::stocksCame, this, [this] {
        if (rowCount() == 0) return;
        const auto [first, last] = std::minmax_element(stockColumns_.begin(), stockColumns_.end());
        emit dataChanged(index(0, *first), index(rowCount() - 1, *last));
      });
  }

  // The items at these positions of the controller's list, read anew; the units' names as they
  // are now.
  void setRows(std::vector<std::uint32_t> positions) {
    beginResetModel();
    positions_ = std::move(positions);
    units_.clear();
    for (const auto& u : controller_->units)
      if (u.uuid) units_.emplace(*u.uuid, QString::fromStdString(u.name.value_or("")));
    endResetModel();
  }
  // Whether the model shows these rows already.
  bool shows(const std::vector<std::uint32_t>& positions) const { return positions == positions_; }
  const data::InventoryListing& item(int r) const { return controller_->items[positions_[static_cast<size_t>(r)]]; }
  // Asks for the stock of the row's item unless it is read.
  void wantStock(int r) const { controller_->wantStock(positions_[static_cast<size_t>(r)]); }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(positions_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
  }
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= titles_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return titles_[section];
    return {};
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const data::InventoryListing& shown = item(index.row());
    if (!shown.stockQty && std::find(stockColumns_.begin(), stockColumns_.end(), index.column()) != stockColumns_.end()) {
      // Not read yet: blank until it comes.
      if (role == Qt::DisplayRole) wantStock(index.row());
      if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return {};
    }
    switch (role) {
      case Qt::DisplayRole:
        // In words, as the row menu names the two states ("Mark as Active"), never a raw flag.
        if (index.column() == statusColumn) return shown.active ? QStringLiteral("Active") : QStringLiteral("Inactive");
        [[fallthrough]];
      case Qt::ToolTipRole: {
        if (index.column() == statusColumn || index.column() == actionColumn) return {};
        const QString text = texts_[static_cast<size_t>(index.column())](shown, unitName(shown));
        return text.isEmpty() && role == Qt::ToolTipRole ? QVariant() : QVariant(text);
      }
      case Qt::BackgroundRole:
        return listingRowColor(index.row());
      case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
      default: return {};
    }
  }

  int statusColumn = -1;
  int actionColumn = -1;

 private:
  template <class Column>
  static QStringList titles(const std::vector<Column>& columns) {
    QStringList out;
    for (Column c : columns) out << title(c);
    return out;
  }
  QString unitName(const data::InventoryListing& item) const {
    if (!item.primaryUnitUuid) return {};
    const auto found = units_.find(*item.primaryUnitUuid);
    return found == units_.end() ? QString() : found->second;
  }
  QStringList titles_;
  InventoryController* controller_;
  std::vector<int> stockColumns_;  // "In Stock" and "Stock Value"
  std::vector<std::function<QString(const data::InventoryListing&, const QString&)>> texts_;
  std::vector<std::uint32_t> positions_;
  std::unordered_map<std::string, QString> units_;
};

namespace {

// The table shares its width among the columns: each as wide as its content and title when they
// fit (the room left shared out evenly), else the narrow ones keep theirs and the others share
// the rest, the titles on two lines and the cells' texts elided with the whole text in a tooltip.
class ItemTable : public FabRoomTable {
 protected:
  void resizeEvent(QResizeEvent* event) override {
    FabRoomTable::resizeEvent(event);
    shareWidth();
  }

 public:
  void shareWidth() {
    const int columns = model() ? model()->columnCount() : 0;
    const int room = viewport()->width();
    if (columns == 0 || room <= 0) return;
    QHeaderView* header = horizontalHeader();
    const QFontMetrics titleMetrics(header->font());
    constexpr int kPadding = 24;  // the header's and the cells' room beside their text
    std::vector<int> natural, least;
    for (int k = 0; k < columns; ++k) {
      const QString title = model()->headerData(k, Qt::Horizontal).toString();
      int longestWord = 0;
      for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longestWord = std::max(longestWord, titleMetrics.horizontalAdvance(word));
      const int content = contentWidthInSight(this, k) + kPadding;
      natural.push_back(std::max({content, titleMetrics.horizontalAdvance(title) + kPadding, 96}));
      least.push_back(std::max(content, longestWord + kPadding));
    }
    int total = 0;
    for (int w : natural) total += w;
    const auto widths = sharedColumnWidths(total <= room ? natural : least, room);
    bool wrapped = false;
    for (int k = 0; k < columns; ++k) {
      setColumnWidth(k, widths[static_cast<size_t>(k)]);
      const QString title = model()->headerData(k, Qt::Horizontal).toString();
      wrapped = wrapped || titleMetrics.horizontalAdvance(title) + kPadding > widths[static_cast<size_t>(k)];
    }
    // Two lines of titles when one of them does not fit on one.
    if (oneLine_ == 0) oneLine_ = header->sizeHint().height();
    header->setFixedHeight(wrapped ? oneLine_ + titleMetrics.lineSpacing() : oneLine_);
  }

 private:
  int oneLine_ = 0;
};

void openItem(QWidget* from, const data::InventoryListing& item) {
  if (Navigator* navigator = Navigator::of(from))
    navigator->push(QString::fromLatin1(routes::productDetailsScreen), QString::fromStdString(item.uuid));
}

}  // namespace

QString title(ProductListingRowType c) {
  switch (c) {
    case ProductListingRowType::Name: return QStringLiteral("Name");
    case ProductListingRowType::ItemCode: return QStringLiteral("Item Code");
    case ProductListingRowType::Unit: return QStringLiteral("Unit");
    case ProductListingRowType::SalePrice: return QStringLiteral("Sale Price");
    case ProductListingRowType::PurchasePrice: return QStringLiteral("Purchase Price");
    case ProductListingRowType::InStock: return QStringLiteral("In Stock");
    case ProductListingRowType::StockValue: return QStringLiteral("Stock Value");
    case ProductListingRowType::Status: return QStringLiteral("Status");
    case ProductListingRowType::Action: return QStringLiteral("Action");
  }
  return {};
}

QString title(ServiceListingRowType c) {
  switch (c) {
    case ServiceListingRowType::Name: return QStringLiteral("Name");
    case ServiceListingRowType::ItemCode: return QStringLiteral("Item Code");
    case ServiceListingRowType::Unit: return QStringLiteral("Unit");
    case ServiceListingRowType::SalePrice: return QStringLiteral("Sale Price");
    case ServiceListingRowType::PurchasePrice: return QStringLiteral("Purchase Price");
    case ServiceListingRowType::GST: return QStringLiteral("GST %");
    case ServiceListingRowType::Status: return QStringLiteral("Status");
    case ServiceListingRowType::Action: return QStringLiteral("Action");
  }
  return {};
}

std::vector<ProductListingRowType> ProductListing::filteredValues() {
  using P = ProductListingRowType;
  return {P::Name, P::ItemCode, P::Unit, P::SalePrice, P::PurchasePrice, P::InStock, P::StockValue, P::Status, P::Action};
}

const std::vector<ProductListingRowType>& ProductListing::currentList() {
  static const std::vector<ProductListingRowType> list = filteredValues();
  return list;
}

std::vector<ServiceListingRowType> ServiceListing::filteredValues() {
  using S = ServiceListingRowType;
  return {S::Name, S::ItemCode, S::Unit, S::SalePrice, S::PurchasePrice, S::GST, S::Status, S::Action};
}

const std::vector<ServiceListingRowType>& ServiceListing::currentList() {
  static const std::vector<ServiceListingRowType> list = filteredValues();
  return list;
}

namespace {
// The code the item was given in its form ("Item Code *", which every item has); an item stored
// without one (from another device, say) shows its barcode.
QString itemCode(const data::InventoryListing& item) {
  return QString::fromStdString(item.code.empty() ? item.barcode : item.code);
}
}  // namespace

QString cellText(ProductListingRowType c, const data::InventoryListing& item, const QString& unitName) {
  switch (c) {
    case ProductListingRowType::Name: return QString::fromStdString(item.name);
    case ProductListingRowType::ItemCode: return itemCode(item);
    case ProductListingRowType::Unit: return unitName;
    case ProductListingRowType::SalePrice: return money(item.salePrice.value_or(0));
    case ProductListingRowType::PurchasePrice: return money(item.purchasePrice.value_or(0));
    case ProductListingRowType::InStock: return item.stockQty ? quantity(*item.stockQty) : QString();
    case ProductListingRowType::StockValue:
      // The value of the item's details: its stock at the average cost of what came in.
      if (!item.stockQty) return QString();
      return item.stockValue ? money(*item.stockValue) : QStringLiteral("N/A");
    case ProductListingRowType::Status:
    case ProductListingRowType::Action: return {};
  }
  return {};
}

QString cellText(ServiceListingRowType c, const data::InventoryListing& item, const QString& unitName) {
  switch (c) {
    case ServiceListingRowType::Name: return QString::fromStdString(item.name);
    case ServiceListingRowType::ItemCode: return itemCode(item);
    case ServiceListingRowType::Unit: return unitName;
    case ServiceListingRowType::SalePrice: return money(item.salePrice.value_or(0));
    case ServiceListingRowType::PurchasePrice: return money(item.purchasePrice.value_or(0));
    case ServiceListingRowType::GST: return item.gstRate ? QString::number(*item.gstRate) : QString();
    case ServiceListingRowType::Status:
    case ServiceListingRowType::Action: return {};
  }
  return {};
}

QString cardPrice(const std::optional<double>& price) { return price ? amountText(*price) : QStringLiteral("₹ -"); }

ItemViewTab::ItemViewTab(InventoryController* controller, bool products, QWidget* parent)
    : QWidget(parent), controller_(controller), products_(products) {
  setObjectName(products ? QStringLiteral("productViewTab") : QStringLiteral("serviceViewTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  model_ = products ? new ItemTableModel(ProductListing::currentList(), controller_, this)
                    : new ItemTableModel(ServiceListing::currentList(), controller_, this);
  pages_ = new QStackedWidget(this);
  column->addWidget(pages_);
  loading_ = editor::centredProgress();
  pages_->addWidget(loading_);
  empty_ = new EmptyState(200, 180, products_ ? QStringLiteral("No Products added yet.") : QStringLiteral("No Services added yet."));
  pages_->addWidget(empty_);

  auto* table = new ItemTable;
  table->setObjectName(QStringLiteral("itemTable"));
  table->setModel(model_);
  // The widths are shared again when the stocks in sight come after the rows.
  connect(model_, &QAbstractItemModel::dataChanged, table, [table] { table->shareWidth(); });
  setUpListingTable(table, 52);
  setListingTableLook(table, QStringLiteral("color: %1; border-right: 1px solid rgba(255, 255, 255, 77); padding: 10px 12px;")
                                 .arg(cssColor(AppColors::titleColor)));
  table->horizontalHeader()->setDefaultAlignment(Qt::Alignment::fromInt(Qt::AlignCenter | Qt::TextWordWrap));
  table->horizontalHeader()->setFont(appFont(14, QFont::DemiBold));
  if (model_->statusColumn >= 0)
    table->setItemDelegateForColumn(model_->statusColumn,
                                    new ChipDelegate({.text = argb(AppColors::accentBlue),
                                                      .fill = QColor(138, 192, 224, 77),
                                                      .font = appFont(13, QFont::Medium)},
                                                     table));
  if (model_->actionColumn >= 0)
    table->setItemDelegateForColumn(model_->actionColumn,
                                    new RowMenuDelegate(
                                        [this](QMenu* menu, const QModelIndex& index) {
                                          fillRowMenu(controller_, menu, model_->item(index.row()));
                                        },
                                        table));
  // A click on a row outside its menu opens the item's details, as a tap on a card does.
  connect(table, &QTableView::clicked, this, [this, table](const QModelIndex& index) {
    if (index.column() == model_->actionColumn || index.row() >= model_->rowCount()) return;
    openItem(table, model_->item(index.row()));
  });
  table_ = table;
  pages_->addWidget(table);

  auto* cards = new CardGridView(
      model_,
      [this](const QModelIndex& index) -> QWidget* {
        model_->wantStock(index.row());
        return new InventoryCustomItem(model_->item(index.row()));
      },
      // One column as wide as the list, read anew on every key of the search: only the cards
      // drawn are made (and measured as they are drawn).
      {.margins = QMargins(12, 8, 12, 80), .spacing = 10, .measuredRows = 0});
  cards->setObjectName(QStringLiteral("inventoryViewList"));
  // A tap on a card opens the item; one on its three dots, the row's menu.
  connect(cards, &CardGridView::cardClicked, this, [this, cards](int row, const QString& part, const QRect& spot) {
    if (row < 0 || row >= model_->rowCount()) return;
    if (part == QLatin1String("cardMenu")) {
      popUpRowMenu(cards, spot, model_->index(row, 0), [this](QMenu* menu, const QModelIndex& index) {
        fillRowMenu(controller_, menu, model_->item(index.row()));
      });
      return;
    }
    if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
    openItem(cards, model_->item(row));
  });
  cards_ = cards;
  pages_->addWidget(cards);

  connect(controller_, &Controller::updated, this, [this] { rebuild(false); });
  controller_->filteredItems.listen(this, [this](const auto&) { rebuild(true); });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { rebuild(false); });
  rebuild(true);
  controller_->loadData();
}

QTableView* ItemViewTab::table() const { return pages_->currentWidget() == table_ ? table_ : nullptr; }

CardGridView* ItemViewTab::cards() const { return pages_->currentWidget() == cards_ ? cards_ : nullptr; }

void ItemViewTab::rebuild(bool readAgain) {
  std::vector<std::uint32_t> shown = controller_->shownPositions(products_);
  if (readAgain || !model_->shows(shown)) model_->setRows(std::move(shown));
  const bool any = products_ ? controller_->hasProducts : controller_->hasServices;
  if (!controller_->itemsRead)
    pages_->setCurrentWidget(loading_);
  else if (!any)
    pages_->setCurrentWidget(empty_);
  else if (isDesktop(AppService::deviceScreenType()))
    pages_->setCurrentWidget(table_);
  else
    pages_->setCurrentWidget(cards_);
  if (pages_->currentWidget() == table_) static_cast<ItemTable*>(table_)->shareWidth();
}

}  // namespace kv::app::inventory
