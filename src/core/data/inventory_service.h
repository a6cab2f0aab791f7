#pragma once
// The data service of the inventory screens: saving items and categories, the item list with
// prices, stock and picture, the category tree, deleting and switching items, and the data of
// the item details screen, the item editor and its account pickers. Every list is the selected
// business's, without deleted rows.
#include <string>
#include <vector>

#include "data/inventory_records.h"
#include "data/result.h"

namespace kv::data {

class InventoryService {
 public:
  // "Inventory saved successfully". Refused with "Bar code is already linked with another item"
  // or "Item code is already linked with another item" when another item of the business that
  // is not deleted holds the barcode or the code.
  static Result<> addInventory(const InventoryDetail& item);
  // "Category Added Successfully"; data {"uuid": the new category's uuid}.
  static Result<> addInventoryCategory(const InventoryCategory& category);
  // "Categories Fetched"; the top-level categories with their sub-categories and item counts
  // (a top-level category counts the items of its sub-categories too). Read errors are raised.
  static Result<std::vector<InventoryCategory>> getCategories();
  // "Inventory fetched"; every item with its prices, quantity in stock and picture. Without
  // `stock` no item's stock is read (a list of many items reads the stock of the rows in sight,
  // by itemStocksAsOn).
  static Result<std::vector<InventoryListing>> getInventoryItems(bool stock = true);
  // "Item deleted from inventory": the item is marked deleted and its stock movements go.
  // Refused with "Cannot delete item who's transactions are created" while a document that is
  // neither voided nor deleted has a line of it.
  static Result<> deleteItem(const std::string& uuid);
  // isActive is the item's present state: true makes it inactive. "Item marked as inactive"
  // or "Item marked as active".
  static Result<> activeInactiveInventory(bool isActive, const std::string& uuid);
  // "Item view fetch"; the item's prices, quantity and value in stock (from the running totals),
  // the paths of its attachments, how many stock movements it has and the first page of them
  // (kMovementsFirstScreen, newest first). Raises when the business has no such item.
  static Result<InventoryView> getInventoryViewData(const std::string& uuid);
  // `limit` of the item's stock movements from `offset`, newest first (undated ones last), as
  // getInventoryViewData lists them.
  static std::vector<StockTransactions> stockMovements(const std::string& uuid, std::size_t offset, std::size_t limit);
  static constexpr std::size_t kMovementsFirstScreen = 100;
  // "Inventory data fetched"; the item as the editor edits it (a new product when none is stored).
  static Result<InventoryDetail> getInventoryInitialData(const std::string& uuid);
  // "Accounts fetched"; data {"sales_accounts", "purchase_accounts"}: the active revenue and
  // expense ledgers of the business as {"uuid", "name"} maps.
  static Result<> getSalesAndPurchaseAccounts();
};

}  // namespace kv::data
