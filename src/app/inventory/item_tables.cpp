#include "inventory/item_tables.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "editor/editor_widgets.h"
#include "inventory/inventory_controller.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/fab_room_table.h"
#include "widgets/menus.h"

namespace kv::app::inventory {


namespace {

QString twoDecimals(double value) { return QString::fromStdString(data::doubleString(value, 2)); }

// The button that opens the row menu; a chosen entry goes to the controller with the item.
QToolButton* rowMenuButton(InventoryController* controller, const data::InventoryListing& item, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("rowMenu"));
  button->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(20, 20), argb(AppColors::grey300)));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  QMenu* menu = anchoredMenu(button);
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid #E9E9E9; min-width: 180px; }"
                                     "QMenu::item { padding: 14px 16px; color: #242424; }"
                                     "QMenu::item:selected { background: #E6F1F8; }"));
  menu->setFont(appFont(14));
  for (const QString& entry : rowMenuEntries(item.active)) {
    QAction* action = menu->addAction(entry);
    QObject::connect(action, &QAction::triggered, controller,
                     [controller, entry, item] { controller->onRowMenu(entry, item); });
  }
  button->setMenu(menu);
  return button;
}

// The Status chip: the active flag as selectable text.
QWidget* statusChip(bool active, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(8, 4, 8, 4);
  auto* chip = new QLabel(active ? QStringLiteral("true") : QStringLiteral("false"), box);
  chip->setObjectName(QStringLiteral("statusChip"));
  chip->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  chip->setFont(appFont(13, QFont::Medium));
  chip->setStyleSheet(QStringLiteral("color: #0076BC; background: rgba(138, 192, 224, 77); border-radius: 10px;"
                                     " padding: 3px 12px;"));
  h->addWidget(chip, 0, Qt::AlignCenter);
  return box;
}

QString unitNameOf(const InventoryController& c, const data::InventoryListing& item) {
  if (!item.primaryUnitUuid) return {};
  for (const auto& u : c.units)
    if (u.uuid == item.primaryUnitUuid) return QString::fromStdString(u.name.value_or(""));
  return {};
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
  InventoryCustomItem(InventoryController* controller, const data::InventoryListing& item, QWidget* parent)
      : QFrame(parent), uuid_(QString::fromStdString(item.uuid)) {
    setObjectName(QStringLiteral("inventoryCard"));
    setCursor(Qt::PointingHandCursor);
    const bool active = item.active;
    const unsigned grey = AppColors::iconGrey;
    setStyleSheet(QStringLiteral("#inventoryCard { background: %1; border: 1px solid #E9E9E9; border-radius: 8px; }")
                      .arg(active ? QStringLiteral("white") : QStringLiteral("#E9E9E9")));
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
    top->addWidget(rowMenuButton(controller, item, this));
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
    figure(QStringLiteral("Sale Price"), QStringLiteral("₹ ") + cardPrice(item.salePrice), AppColors::textColor,
           "cardSalePrice");
    figure(QStringLiteral("Purchase Price"), QStringLiteral("₹ ") + cardPrice(item.purchasePrice),
           AppColors::textColor, "cardPurchasePrice");
    if (item.isProduct) {
      QString stock = QString::fromStdString(doubleString(item.stockQty));
      const bool negative = stock.contains(QLatin1Char('-'));
      stock.remove(QLatin1Char('-'));
      figure(QStringLiteral("In stock"), stock, negative ? AppColors::errorRed : AppColors::successGreen, "cardStock");
    }
    figures->addStretch(1);
    v->addLayout(figures);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
    if (Navigator* navigator = Navigator::of(this))
      navigator->push(QString::fromLatin1(routes::productDetailsScreen), uuid_);
  }

 private:
  QString uuid_;
};

template <class Column>
QTableWidget* itemTable(InventoryController* controller, const std::vector<data::InventoryListing>& items,
                        const std::vector<Column>& columns, QWidget* parent) {
  auto* table = new FabRoomTable(static_cast<int>(items.size()), static_cast<int>(columns.size()), parent);
  table->setObjectName(QStringLiteral("itemTable"));
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Sideways only when the columns cannot fit.
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setFont(appFont(14));
  table->setShowGrid(true);
  table->setStyleSheet(QStringLiteral("QTableWidget { border: none; gridline-color: rgba(255, 255, 255, 77); }"
                                      "QHeaderView::section { background: #E3F2FD; color: #141414; border: none;"
                                      " border-right: 1px solid rgba(255, 255, 255, 77); padding: 10px 12px;"
                                      " font-weight: 600; }"));
  QStringList titles;
  for (Column c : columns) titles << title(c);
  table->setHorizontalHeaderLabels(titles);
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  table->horizontalHeader()->setFont(appFont(14, QFont::DemiBold));
  const QColor white(Qt::white);
  const QColor grey(0xE9, 0xE9, 0xE9, 102);  // 40 %
  for (int r = 0; r < static_cast<int>(items.size()); ++r) {
    const auto& item = items[r];
    const QColor background = r % 2 == 0 ? white : grey;
    const QString unit = unitNameOf(*controller, item);
    for (int k = 0; k < static_cast<int>(columns.size()); ++k) {
      auto* cell = new QTableWidgetItem(cellText(columns[k], item, unit));
      cell->setToolTip(cell->text());
      cell->setBackground(background);
      cell->setTextAlignment(Qt::AlignCenter);
      table->setItem(r, k, cell);
      if (columns[k] == Column::Status)
        table->setCellWidget(r, k, statusChip(item.active, table));
      else if (columns[k] == Column::Action)
        table->setCellWidget(r, k, rowMenuButton(controller, item, table));
    }
    table->setRowHeight(r, 52);
  }
  // A click on a row outside its menu and chip opens the item's details, as a tap on a card does.
  std::vector<QString> uuids;
  for (const auto& item : items) uuids.push_back(QString::fromStdString(item.uuid));
  QObject::connect(table, &QTableWidget::cellClicked, table, [table, uuids](int r, int) {
    if (r < 0 || r >= static_cast<int>(uuids.size())) return;
    if (Navigator* navigator = Navigator::of(table))
      navigator->push(QString::fromLatin1(routes::productDetailsScreen), uuids[static_cast<size_t>(r)]);
  });
  table->viewport()->setCursor(Qt::PointingHandCursor);
  table->resizeColumnsToContents();
  for (int k = 0; k < table->columnCount(); ++k)
    table->setColumnWidth(k, std::max(table->columnWidth(k) + 24, 96));
  return table;
}

// Columns wider than their contents when the table has room to spare: the rest is shared out.
class SpreadColumns : public QObject {
 public:
  explicit SpreadColumns(QTableWidget* table) : QObject(table), table_(table) {
    for (int k = 0; k < table->columnCount(); ++k) natural_.push_back(table->columnWidth(k));
    table->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) spread();
    return false;
  }

 private:
  void spread() {
    int total = 0;
    for (int w : natural_) total += w;
    const int room = table_->viewport()->width() - total;
    const int n = static_cast<int>(natural_.size());
    for (int k = 0; k < n; ++k) table_->setColumnWidth(k, natural_[k] + (room > 0 && n ? room / n : 0));
  }
  QTableWidget* table_;
  std::vector<int> natural_;
};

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

QString cellText(ProductListingRowType c, const data::InventoryListing& item, const QString& unitName) {
  switch (c) {
    case ProductListingRowType::Name: return QString::fromStdString(item.name);
    case ProductListingRowType::ItemCode: return QString::fromStdString(item.barcode);
    case ProductListingRowType::Unit: return unitName;
    case ProductListingRowType::SalePrice: return twoDecimals(item.salePrice.value_or(0));
    case ProductListingRowType::PurchasePrice: return twoDecimals(item.purchasePrice.value_or(0));
    case ProductListingRowType::InStock: return twoDecimals(item.stockQty);
    case ProductListingRowType::StockValue: return twoDecimals(item.stockQty * item.purchasePrice.value_or(0));
    case ProductListingRowType::Status:
    case ProductListingRowType::Action: return {};
  }
  return {};
}

QString cellText(ServiceListingRowType c, const data::InventoryListing& item, const QString& unitName) {
  switch (c) {
    case ServiceListingRowType::Name: return QString::fromStdString(item.name);
    case ServiceListingRowType::ItemCode: return QString::fromStdString(item.barcode);
    case ServiceListingRowType::Unit: return unitName;
    case ServiceListingRowType::SalePrice: return twoDecimals(item.salePrice.value_or(0));
    case ServiceListingRowType::PurchasePrice: return twoDecimals(item.purchasePrice.value_or(0));
    case ServiceListingRowType::GST: return item.gstRate ? QString::number(*item.gstRate) : QString();
    case ServiceListingRowType::Status:
    case ServiceListingRowType::Action: return {};
  }
  return {};
}

QString cardPrice(const std::optional<double>& price) {
  return price ? QString::fromStdString(doubleString(*price)) : QStringLiteral("-");
}

ItemViewTab::ItemViewTab(InventoryController* controller, bool products, QWidget* parent)
    : QWidget(parent), controller_(controller), products_(products) {
  setObjectName(products ? QStringLiteral("productViewTab") : QStringLiteral("serviceViewTab"));
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  connect(controller_, &Controller::updated, this, [this] { rebuild(); });
  controller_->filteredItems.listen(this, [this](const auto&) { rebuild(); });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, [this] { rebuild(); });
  rebuild();
  controller_->loadData();
}

QTableWidget* ItemViewTab::table() const { return findChild<QTableWidget*>(QStringLiteral("itemTable")); }

void ItemViewTab::rebuild() {
  while (QLayoutItem* item = layout()->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const bool any = products_ ? controller_->hasProducts : controller_->hasServices;
  if (!any) {
    layout()->addWidget(new EmptyState(
        200, 180, products_ ? QStringLiteral("No Products added yet.") : QStringLiteral("No Services added yet."), this));
    return;
  }
  const auto shown = controller_->shownItems(products_);
  if (isDesktop(AppService::deviceScreenType())) {
    QTableWidget* table = products_ ? itemTable(controller_, shown, ProductListing::currentList(), this)
                                    : itemTable(controller_, shown, ServiceListing::currentList(), this);
    new SpreadColumns(table);
    layout()->addWidget(table);
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("inventoryViewList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  auto* v = new QVBoxLayout(list);
  v->setContentsMargins(12, 8, 12, 80);
  v->setSpacing(10);
  for (const auto& item : shown) v->addWidget(new InventoryCustomItem(controller_, item, list));
  v->addStretch(1);
  scroll->setWidget(list);
  layout()->addWidget(scroll);
}

}  // namespace kv::app::inventory
