#pragma once
// InventoryController: the page controller of the inventory screen. It builds the tabs from the
// item type of the "INVT" settings, loads the items and the categories of the selected
// business on the database worker, keeps the search text with its three filters, and carries
// out the row actions of the item tabs (edit, duplicate, activate, deactivate, delete).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>

#include "data/inventory_records.h"
#include "data/metadata.h"
#include "data/result.h"
#include "shell/database_worker.h"
#include "editor/editor_support.h"

namespace kv::app::inventory {

using editor::RxList;

enum class InventoryTab { product, services, category, units };
// "Product", "Services", "Category", "Units".
QString tabLabel(InventoryTab tab);
// The tabs of an item type: "Product" and "Services" each give their own item tab, any other
// text both; "Category" and "Units" always follow.
std::vector<InventoryTab> tabsFor(const std::string& itemType);

// The categories whose name or one of whose sub-categories' names holds the text, in any case (the
// category search of the inventory screen and of the item editor's category sheet).
RxList<data::InventoryCategory> matchingCategories(const std::vector<data::InventoryCategory>& categories,
                                                   const QString& text);

// The row menu of an item: "Edit", "Duplicate", "Add to Category", "Mark as Inactive" for an
// active item; "Mark as Active", "Delete" for an inactive one.
QStringList rowMenuEntries(bool active);

class InventoryController : public editor::EditorController {
  Q_OBJECT
 public:
  explicit InventoryController(QObject* parent = nullptr);

  // Waits until the metadata store is loaded, then builds the tabs and takes the units. The
  // items and categories are loaded by the first item tab shown.
  void onInit();

  std::vector<InventoryTab> tabs;  // in tab order
  std::vector<data::InventoryUnit> units;
  std::vector<data::InventoryCategory> categories;
  // The items read, each item's stock none until the rows in sight ask for it (wantStock).
  std::vector<data::InventoryListing> items;
  Rx<RxList<data::InventoryUnit>> filteredUnits;
  Rx<RxList<data::InventoryCategory>> filteredCategories;
  // The items the search keeps: their positions in `items`, in order (a list of tens of thousands
  // of items is searched and shown without a copy of it).
  Rx<RxList<std::uint32_t>> filteredItems;
  bool hasProducts = false;
  bool hasServices = false;
  // Whether the items, and the categories, have been read once: until then the tabs show that
  // they load, never that the book has none.
  bool itemsRead = false;
  bool categoriesRead = false;
  bool tabsReady = false;
  Rx<int> tabIndex{0};
  std::string itemType;
  Rx<QString> searchText;

  void tabModification();
  // The settings screen was left with this item type: new tabs, the first selected.
  void tabModificationAfterComingBackFromSettings(const std::string& newItemType);
  // The tab bar selected another tab: the search is emptied and every list shown whole.
  void onTabChanged(int index);
  QStringList tabLabels() const;
  InventoryTab currentTab() const;

  // Reloads the items, then the categories; `done` runs when both are in place. A failed read
  // stops the load and leaves the lists as they were.
  Q_INVOKABLE void loadData() { loadData({}); }
  void loadData(std::function<void()> done);
  void getCategories(std::function<void()> done = {});

  QString getSearchTitleName() const;
  // The search field changed: its text goes to the filter of the selected tab.
  void onSearchTextChange(const QString& text);
  void onFilterItemList(const QString& text);
  void onFilterCategoryList(const QString& text);
  void onFilterUnitList(const QString& text);
  // The shown items of one kind, in order; their positions in `items`.
  std::vector<data::InventoryListing> shownItems(bool products) const;
  std::vector<std::uint32_t> shownPositions(bool products) const;

  // Asks for the stock of the item at this position of `items` unless it is read or asked for:
  // read with the others asked for in the same turn of the event loop, a few hundred a read, as
  // on the moment they are read; stocksCame tells when they are in `items`.
  void wantStock(std::uint32_t position);

  void deleteIventoryItem(const std::string& uuid, std::function<void(data::Result<>)> done = {});
  void toggleActiveInactive(bool markInactive, const std::string& uuid, std::function<void()> done = {});

  // A row menu entry chosen for an item: "Edit" and "Duplicate" ask for the item editor
  // (openEditorRequested, with its route argument), the others change the item and report.
  void onRowMenu(const QString& entry, const data::InventoryListing& item);

 signals:
  void tabsRebuilt();
  // The item editor is to be opened with this argument; loadData runs when it closes.
  void openEditorRequested(const QVariant& arguments);
  // Stocks asked for by wantStock came.
  void stocksCame();

 private:
  LatestRequest itemsRequest_;
  // Each item's name, code and bar code in lower case, one item after another, and where each
  // item's words end: what the search looks through.
  std::string searched_;
  std::vector<std::uint32_t> searchedEnds_;
  LatestRequest categoriesRequest_;
  bool waiting_ = false;
  // The stocks of the rows in sight: per item unread, asked for or read; the positions asked for
  // and not yet sent; whether a read is sent or about to be; the read of items each read is for.
  void readAskedStocks();
  enum StockState : std::uint8_t { stockUnread, stockAsked, stockRead };
  std::vector<StockState> stockStates_;
  std::vector<std::uint32_t> stocksAsked_;
  bool readingStocks_ = false;
  std::uint64_t itemsRead_ = 0;
};

}  // namespace kv::app::inventory
