#pragma once
// The statements of an item: the item row, its sales, purchase, GST and stock detail rows, its
// opening stock movement and its attached files. Nothing here writes: the inventory service runs
// the statements as one batch, and the document batch appends them to its own when a line
// names an item that is not stored yet.
#include <set>
#include <string>
#include <vector>

#include "data/inventory_records.h"
#include "data/statements.h"
#include "db/value.h"

namespace kv::data {

struct ItemQuery {
  std::string uuid;               // the item's uuid (new for a new item)
  std::vector<SqlStatement> sql;  // in the order to run
};

class InventoryDao {
 public:
  // The statements that store a new or edited item (new when its uuid is missing or empty), in
  // this order: audit; sales, purchase and GST detail rows (each only when not blank); the stock
  // detail row with the removal and rewrite of the opening stock movement; the item row (always
  // active, of the selected business); the attachments (the item's earlier ones removed).
  static ItemQuery getAddItemQuery(const InventoryDetail& item);

  // A new item for a document line that names an item not yet stored (the line's map form, with
  // "item_name"): a product priced on the line's side (a service for "EXP"), with the line's unit,
  // account, price, tax type, discount, GST rate and cess. `issued` collects the codes handed
  // out in one batch, so that several new items of a document get distinct codes.
  static InventoryDetail makeItemData(const Json& line, const std::string& moduleCode,
                                      std::set<std::string>* issued = nullptr);

  // The next item code of the selected business: "P" for a product, "S" for a service, then
  // (the number of stored items of that kind + 1), padded with zeros to five digits. Deleted and
  // inactive items count; a code held by an item of the business or already in `issued` is
  // passed over for the next free one, which is added to `issued`.
  static std::string generateItemCode(bool isProduct, std::set<std::string>* issued = nullptr);
};

// The opening stock movement of an item: "INCR", module "OPBL", no document (empty txn_uuid),
// quantity the opening balance at the opening unit price, dated the opening date, in the
// selected business. Raises when the opening balance or unit price is missing.
SqlStatement addInitialStockData(const std::string& itemUuid, const StockDetail& stock);

}  // namespace kv::data
