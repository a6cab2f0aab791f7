#pragma once
// The content of the item tabs of the inventory screen: on desktop screen types a table with one
// column per member of the tab's column list and a row menu; on the others a list of item cards.
// Both are views of one model of the controller's filtered items of the tab's kind and offer the
// same row menu.
#include <vector>

#include <QString>
#include <QWidget>

#include "data/inventory_records.h"

class QStackedWidget;
class QTableView;

namespace kv::app {
class CardGridView;
}

namespace kv::app::inventory {

class InventoryController;
class ItemTableModel;

enum class ProductListingRowType { Name, ItemCode, Unit, SalePrice, PurchasePrice, InStock, StockValue, Status, Action };
enum class ServiceListingRowType { Name, ItemCode, Unit, SalePrice, PurchasePrice, GST, Status, Action };

QString title(ProductListingRowType column);
QString title(ServiceListingRowType column);

// The columns, in order; the table shows `currentList`, filled once from filteredValues().
struct ProductListing {
  static std::vector<ProductListingRowType> filteredValues();
  static const std::vector<ProductListingRowType>& currentList();
};
struct ServiceListing {
  static std::vector<ServiceListingRowType> filteredValues();
  static const std::vector<ServiceListingRowType>& currentList();
};

// What a text cell shows for an item (Status and Action have no text). `unitName` is the name of
// the item's primary unit ("" when it has none).
QString cellText(ProductListingRowType column, const data::InventoryListing& item, const QString& unitName);
QString cellText(ServiceListingRowType column, const data::InventoryListing& item, const QString& unitName);

// "-" for none, else the amount with the business's decimal places (the cards' prices).
QString cardPrice(const std::optional<double>& price);

// The product tab (products) or the service tab. Each one made starts a load of the items.
class ItemViewTab : public QWidget {
  Q_OBJECT
 public:
  ItemViewTab(InventoryController* controller, bool products, QWidget* parent = nullptr);
  bool products() const { return products_; }
  // The table shown now (null while the cards, the loading or the empty state are shown).
  QTableView* table() const;
  // The cards' list shown now (null while the table, the loading or the empty state are shown).
  CardGridView* cards() const;

 private:
  // Shows the controller's items; `readAgain` when they were read anew.
  void rebuild(bool readAgain);
  InventoryController* controller_;
  bool products_;
  ItemTableModel* model_;
  QStackedWidget* pages_;
  QWidget* loading_;
  QWidget* empty_;
  QTableView* table_;
  CardGridView* cards_;
};

}  // namespace kv::app::inventory
