/*
 * Holds what an inventory screen shows: the tabs, the items, categories and units, the search
 * results, and the stocks of the rows in sight. onInit() takes the tabs and units from the master
 * data, while loadData() reads the items and, after them, the categories. Search results and stock
 * requests are positions in the list of items, so they hold for one read of it only and loadData()
 * renews them. Stocks are read in batches as rows ask for them. Deleting an item or switching its
 * active state reads the items again.
 */
#include "inventory/inventory_controller.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "data/balances.h"
#include "data/inventory_service.h"
#include "inventory/inventory_settings_map.h"
#include "shell/metadata_bloc.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace kv::app::inventory {

namespace {
// The search text must already be in lower case. An absent text never matches, not even an empty
// search, while a present one matches an empty search.
bool holds(const std::optional<std::string>& text, const QString& lowered) {
  return text && QString::fromStdString(*text).toLower().contains(lowered);
}
void logFailure(const std::string& what, const std::string& error) { platform::debugLog(what + error); }
}  // namespace

RxList<data::InventoryCategory> matchingCategories(const std::vector<data::InventoryCategory>& categories,
                                                   const QString& text) {
  // A category counts as found through its own name or that of any subcategory, and comes back
  // whole: searching "PRIM" finds a category "Paint" that has a subcategory "Primer", with its
  // other subcategories too.
  const QString lowered = text.toLower();
  const auto matches = [&lowered](const data::InventoryCategory& c) {
    if (holds(c.name, lowered)) return true;
    for (const auto& sub : c.subCategories)
      if (holds(sub.name, lowered)) return true;
    return false;
  };
  RxList<data::InventoryCategory> shown;
  for (const auto& c : categories)
    if (matches(c)) shown.push_back(c);
  return shown;
}

QString tabLabel(InventoryTab tab) {
  switch (tab) {
    case InventoryTab::product:
      return QStringLiteral("Product");
    case InventoryTab::services:
      return QStringLiteral("Services");
    case InventoryTab::category:
      return QStringLiteral("Category");
    case InventoryTab::units:
      return QStringLiteral("Units");
  }
  // Reached only by a value outside the enumeration.
  return {};
}

// Category and units close the list for each item type, an order that getSearchTitleName() counts
// on. An unknown or empty type gets all four tabs.
std::vector<InventoryTab> tabsFor(const std::string& itemType) {
  std::vector<InventoryTab> tabs;
  if (itemType == kItemTypeProduct) {
    tabs = {InventoryTab::product};
  } else if (itemType == kItemTypeServices) {
    tabs = {InventoryTab::services};
  } else {
    tabs = {InventoryTab::product, InventoryTab::services};
  }
  tabs.push_back(InventoryTab::category);
  tabs.push_back(InventoryTab::units);
  return tabs;
}

// onRowMenu() recognises the entries by these exact words, so a change of wording has to be made
// in both places. An inactive item can only be made active again or deleted.
QStringList rowMenuEntries(bool active) {
  if (active)
    return {QStringLiteral("Edit"), QStringLiteral("Duplicate"), QStringLiteral("Add to Category"),
            QStringLiteral("Mark as Inactive")};
  return {QStringLiteral("Mark as Active"), QStringLiteral("Delete")};
}

InventoryController::InventoryController(QObject* parent) : EditorController(parent) {}

void InventoryController::onInit() {
  MetaDataBloc* store = metaData();
  // A call during the wait or after the tabs are set up does nothing. Without a store nothing is
  // marked, so a later call can still succeed.
  if (!store || waiting_ || tabsReady) return;
  waiting_ = true;
  waitForState<FetchedMetaDataState>(*store, this, [this, store](std::shared_ptr<const FetchedMetaDataState>) {
    waiting_ = false;
    tabModification();
    tabIndex.set(0);
    units = store->inventoryUnits;
    onFilterUnitList(QString());
    // Set after the tabs, units and filter, so that whoever answers the signal finds all of them
    // in place.
    tabsReady = true;
    emit tabsRebuilt();
    update();
  });
}

void InventoryController::tabModification() {
  // Without an "INVT" entry the screen offers both kinds, as for an item type it does not know.
  const Json* map = metaData() ? inventorySettingsMap(*metaData()) : nullptr;
  itemType = map ? settingItemType(*map) : std::string();
  tabs = tabsFor(itemType);
}

void InventoryController::tabModificationAfterComingBackFromSettings(const std::string& newItemType) {
  tabs = tabsFor(newItemType);
  // The new list can be shorter: going from four tabs to three, an index of 3 would point past the
  // end.
  tabIndex.set(0);
  tabsReady = true;
  emit tabsRebuilt();
  update();
}

// Ignores an index outside the tabs. The search text is shared by the tabs, so it is cleared and
// all three filters are reset, and no tab keeps results for words that are no longer shown.
void InventoryController::onTabChanged(int index) {
  if (index < 0 || index >= static_cast<int>(tabs.size())) return;
  tabIndex.set(index);
  searchText.set(QString());
  onFilterItemList(QString());
  onFilterUnitList(QString());
  onFilterCategoryList(QString());
}

QStringList InventoryController::tabLabels() const {
  QStringList labels;
  for (InventoryTab t : tabs) labels << tabLabel(t);
  return labels;
}

InventoryTab InventoryController::currentTab() const {
  // Falls back to the products when the index fits no tab, as before the tabs are set up.
  const int i = tabIndex();
  return i >= 0 && i < static_cast<int>(tabs.size()) ? tabs[i] : InventoryTab::product;
}

namespace {
// The items read, with what the search looks through.
struct ReadItems {
  std::vector<data::InventoryListing> items;
  // The lowered names, codes and bar codes of all items in one string, in the order of the items.
  std::string searched;
  // Where each item's words end, which is where the next item's begin. An item "Nut" with code
  // "N1" and no bar code takes 3+1, 2+1 and 0+1 bytes with the separators, so its end is 8.
  std::vector<std::uint32_t> ends;
};
}  // namespace

// Reads the items and then the categories; done runs after both, and not at all when either read
// reports an error. The reading function captures nothing of the controller, whose members change
// only in the callbacks.
void InventoryController::loadData(std::function<void()> done) {
  itemsRequest_.run<std::shared_ptr<ReadItems>>(
      this,
      [] {
        auto read = std::make_shared<ReadItems>();
        // The stocks are read for the rows in sight (wantStock).
        auto result = data::InventoryService::getInventoryItems(/*stock=*/false);
        // A result without data counts as an empty list.
        read->items = result.dataClass.value_or(std::vector<data::InventoryListing>{});
        read->ends.reserve(read->items.size());
        for (const auto& item : read->items) {
          for (const std::string* word : {&item.name, &item.code, &item.barcode}) {
            // Lowered through QString so that letters beyond ASCII are covered too.
            // onFilterItemList() lowers its text the same way, which makes comparing the UTF-8
            // bytes enough.
            read->searched += QString::fromStdString(*word).toLower().toStdString();
            read->searched += '\x1F';  // no word runs into the next
          }
          read->ends.push_back(static_cast<std::uint32_t>(read->searched.size()));
        }
        return read;
      },
      [this, done = std::move(done)](std::shared_ptr<ReadItems> read) {
        items = std::move(read->items);
        // The stocks read or asked for were of the items before (a read under way is dropped).
        ++itemsRead_;
        // One state for each item, so the size is also the bound that wantStock() checks a
        // position against.
        stockStates_.assign(items.size(), stockUnread);
        stocksAsked_.clear();
        searched_ = std::move(read->searched);
        searchedEnds_ = std::move(read->ends);
        hasProducts = false;
        hasServices = false;
        for (const auto& item : items) (item.isProduct ? hasProducts : hasServices) = true;
        itemsRead = true;
        // The search text in force is applied to the new items, since the positions found before
        // belonged to the old list.
        onFilterItemList(searchText());
        getCategories([this, done] {
          update();
          if (done) done();
        });
      },
      // The tabs stop loading and show what they hold.
      [this](const std::string& error) {
        logFailure("Items not loaded: ", error);
        // The categories are marked as well, because their read starts only after the items
        // succeed.
        itemsRead = categoriesRead = true;
        update();
      });
}

void InventoryController::getCategories(std::function<void()> done) {
  categoriesRequest_.run<std::vector<data::InventoryCategory>>(
      this,
      [] {
        auto result = data::InventoryService::getCategories();
        return result.dataClass.value_or(std::vector<data::InventoryCategory>{});
      },
      [this, done = std::move(done)](std::vector<data::InventoryCategory> list) {
        categories = std::move(list);
        categoriesRead = true;
        onFilterCategoryList(QString());
        update();
        if (done) done();
      },
      [this](const std::string& error) {
        logFailure("Categories not loaded: ", error);
        // Counts as read although it failed, which ends the waiting; the categories held before
        // stay.
        categoriesRead = true;
        update();
      });
}

// Counts from the end, where units and categories always stand: with four tabs, index 3 searches
// units and 2 categories, with three tabs 2 and 1. Whatever is left searches items.
QString InventoryController::getSearchTitleName() const {
  const int n = static_cast<int>(tabs.size());
  const int i = tabIndex();
  if (i == n - 1) return QStringLiteral("Search unit");
  if (i == n - 2) return QStringLiteral("Search categories");
  return QStringLiteral("Search by name/barcode");
}

// Filters only the list of the current tab. Products and services share one result, which
// shownPositions() splits by kind.
void InventoryController::onSearchTextChange(const QString& text) {
  searchText.set(text);
  switch (currentTab()) {
    case InventoryTab::product:
    case InventoryTab::services:
      onFilterItemList(text);
      break;
    case InventoryTab::category:
      onFilterCategoryList(text);
      break;
    case InventoryTab::units:
      onFilterUnitList(text);
      break;
  }
}

void InventoryController::onFilterItemList(const QString& text) {
  // The items whose name, code or bar code holds the text, in any case: a few milliseconds for
  // tens of thousands of items, the words lowered once when the items were read.
  const std::string needle = text.toLower().toStdString();
  // Slices of a view copy nothing, which matters because one is taken for each item.
  const std::string_view searched(searched_);
  RxList<std::uint32_t> shown;
  std::uint32_t begin = 0;
  for (std::uint32_t i = 0; i < searchedEnds_.size() && i < items.size(); ++i) {
    const std::uint32_t end = searchedEnds_[i];
    // Searching inside the item's own slice keeps a match from reaching into its neighbour. In the
    // bytes 0 to 8 of "Nut" and "N1" the text "n1" is found at 4; an empty text is found at once,
    // so every item shows.
    if (searched.substr(begin, end - begin).find(needle) != std::string_view::npos) shown.push_back(i);
    // Has to run for items that do not match too, or the next slice would start too early.
    begin = end;
  }
  filteredItems.set(std::move(shown));
}

void InventoryController::onFilterCategoryList(const QString& text) {
  filteredCategories.set(matchingCategories(categories, text));
}

// A unit is found by its name or its GST code, in any case.
void InventoryController::onFilterUnitList(const QString& text) {
  const QString t = text.toLower();
  RxList<data::InventoryUnit> shown;
  for (const auto& u : units)
    if (holds(u.name, t) || holds(u.gstCode, t)) shown.push_back(u);
  filteredUnits.set(std::move(shown));
}

// Picks one kind out of the search result and keeps the order of the items. Positions beyond the
// list are skipped.
std::vector<std::uint32_t> InventoryController::shownPositions(bool products) const {
  std::vector<std::uint32_t> shown;
  for (std::uint32_t i : filteredItems())
    if (i < items.size() && items[i].isProduct == products) shown.push_back(i);
  return shown;
}

// Copies each row found, where shownPositions() gives only the numbers.
std::vector<data::InventoryListing> InventoryController::shownItems(bool products) const {
  std::vector<data::InventoryListing> shown;
  for (std::uint32_t i : shownPositions(products)) shown.push_back(items[i]);
  return shown;
}

// Each position goes from unread to asked to read, so a row drawn many times is asked for once in
// each read of the items.
void InventoryController::wantStock(std::uint32_t position) {
  if (position >= stockStates_.size() || stockStates_[position] != stockUnread) return;
  stockStates_[position] = stockAsked;
  stocksAsked_.push_back(position);
  // A read is already queued or under way and will take up this position when it goes on, so two
  // never run side by side.
  if (readingStocks_) return;
  readingStocks_ = true;
  // Read once the views have asked for every row they draw.
  QMetaObject::invokeMethod(this, [this] { readAskedStocks(); }, Qt::QueuedConnection);
}

void InventoryController::readAskedStocks() {
  // A few screens' rows a read; what is asked meanwhile goes in the next.
  constexpr std::size_t kRowsARead = 400;
  // Works through the queue a batch at a time, each answer starting the next: 1000 rows go as 400,
  // 400 and 200, and the call after that finds none and stops.
  const std::size_t taken = std::min(stocksAsked_.size(), kRowsARead);
  std::vector<std::uint32_t> rows(stocksAsked_.begin(), stocksAsked_.begin() + static_cast<std::ptrdiff_t>(taken));
  stocksAsked_.erase(stocksAsked_.begin(), stocksAsked_.begin() + static_cast<std::ptrdiff_t>(taken));
  // Clearing the flag here lets the next wantStock() start a new round.
  if (rows.empty()) {
    readingStocks_ = false;
    return;
  }
  std::vector<std::string> uuids;
  uuids.reserve(rows.size());
  // The positions fit the present items, because loadData() empties the queue whenever it replaces
  // them.
  for (const std::uint32_t row : rows) uuids.push_back(items[row].uuid);
  using Stocks = std::unordered_map<std::string, data::ItemStock>;
  DatabaseWorker::instance().run<Stocks>(
      this, [uuids] { return data::itemStocksAsOn(uuids, platform::nowMillis()); },
      [this, rows, read = itemsRead_](Stocks found) {
        // After a reload the same positions may belong to other items, so an answer from before it
        // is ignored.
        if (read == itemsRead_) {
          for (const std::uint32_t row : rows) {
            // An item without movements stands at 0, as in a whole read.
            const auto it = found.find(items[row].uuid);
            items[row].stockQty = it == found.end() ? 0.0 : it->second.quantity;
            items[row].stockValue = it == found.end() ? std::nullopt : it->second.value;
            stockStates_[row] = stockRead;
          }
          emit stocksCame();
        }
        // Goes on even after an ignored answer, since rows of the new list may be waiting by now.
        readAskedStocks();
      },
      [this](const std::string& error) {
        // The rows stay without a stock (never asked again in this read of the items).
        logFailure("Stocks not read: ", error);
        // Without this call the flag would stay set after a failure and no later request would
        // start a read.
        readAskedStocks();
      });
}

void InventoryController::deleteIventoryItem(const std::string& uuid, std::function<void(data::Result<>)> done) {
  DatabaseWorker::instance().run<data::Result<>>(
      this, [uuid] { return data::InventoryService::deleteItem(uuid); },
      [this, done = std::move(done)](data::Result<> result) {
        // Starts the reload whatever the result was; done is called without waiting for the new
        // list.
        loadData();
        if (done) done(std::move(result));
      });
}

void InventoryController::toggleActiveInactive(bool markInactive, const std::string& uuid, std::function<void()> done) {
  DatabaseWorker::instance().run<data::Result<>>(
      this, [markInactive, uuid] { return data::InventoryService::activeInactiveInventory(markInactive, uuid); },
      [this, done = std::move(done)](data::Result<>) {
        loadData();
        if (done) done();
      });
}

// Edit and Duplicate only ask for the editor through a signal, while the other entries handled
// here change the item and report with a message. Words that match none do nothing.
void InventoryController::onRowMenu(const QString& entry, const data::InventoryListing& item) {
  const QString uuid = QString::fromStdString(item.uuid);
  if (entry == QLatin1String("Edit")) {
    emit openEditorRequested(QVariantMap{{QStringLiteral("uuid"), uuid}});
  } else if (entry == QLatin1String("Duplicate")) {
    emit openEditorRequested(QVariantMap{{QStringLiteral("uuid"), uuid}, {QStringLiteral("isDuplicate"), true}});
  } else if (entry == QLatin1String("Mark as Inactive") || entry == QLatin1String("Mark as Active")) {
    // Both directions share this branch, and the entry's words decide which one is meant.
    const bool markInactive = entry == QLatin1String("Mark as Inactive");
    toggleActiveInactive(markInactive, item.uuid, [this, markInactive] {
      showMessage(markInactive ? QStringLiteral("Marked as Inactive") : QStringLiteral("Marked as Active"),
                  SnackBarTypes::success);
    });
  } else if (entry == QLatin1String("Delete")) {
    deleteIventoryItem(item.uuid, [this](data::Result<> result) {
      if (result.isSuccess)
        showMessage(QStringLiteral("Item Deleted"), SnackBarTypes::success);
      else
        showMessage(QStringLiteral("Item have transactions."), SnackBarTypes::error);
    });
  }
  // "Add to Category" has no action.
}

}  // namespace kv::app::inventory
