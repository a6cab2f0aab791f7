/*
 * Checks, stores and reads the items and categories of the inventory screens. The saving, deleting
 * and switching methods run inside runGuarded and send their statements as one batch through
 * executeMultipleWrites, after any check that can refuse the request. The reading methods have no
 * such guard, so what they raise reaches the caller. Items are joined with their price and GST
 * rows, while stock figures come from the balance functions as on the present moment. The editor's
 * data is assembled as a map and turned into a record by InventoryDetail::fromMap.
 */
#include "data/inventory_service.h"

#include "data/balances.h"
#include "data/documents_dao.h"
#include "data/drop_downs.h"
#include "data/errors.h"
#include "data/group_tree.h"
#include "data/inventory_dao.h"
#include "data/item_service.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/read_transaction.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "platform/clock.h"
#include "platform/uuid.h"

namespace kv::data {
namespace {

// Another item of the business, not deleted, whose column holds the value.
bool heldByAnotherItem(const char* column, const std::string& value, const std::optional<std::string>& ownUuid) {
  // The column name becomes part of the SQL text, so pass only fixed names from the code; the
  // values are bound. The item's own uuid is excluded so that saving an edited item with its code
  // unchanged does not collide with itself.
  const auto count = db::RE_ZARIRAROdb().queryScalar(
      std::string("SELECT COUNT(1) FROM inventory WHERE ") + column +
          " = ? AND uuid <> ? AND " + db::liveInBusinessSql(),
      {value, ownUuid.value_or(""), businessScope()});
  return asInteger(count).value_or(0) > 0;
}

std::int64_t itemsIn(const std::optional<std::string>& category) {
  // Only deleted items are left out, so inactive ones count too. This runs one query for each
  // category node.
  return db::Inventory()
      .select()
      .category_uuid()
      .equals(category.value_or(""))
      .and_()
      .is_deleted()
      .equals(0)
      .toCount();
}

// The count set here covers the node's own items; getCategories adds those of the sub-categories.
InventoryCategory categoryNode(const db::Inventory_category& row) {
  InventoryCategory node;
  node.uuid = row.uuid;
  node.name = row.name;
  node.description = row.description;
  node.parent_uuid = row.parent_uuid;
  node.active = row.active == 1;
  node.itemCount = itemsIn(row.uuid);
  return node;
}

std::vector<Json> accountsOf(const char* masterCode) {
  std::vector<Json> out;
  for (const CommonDropDownModel& account : activeLedgersOfType(masterCode))
    out.push_back({{"uuid", account.uuid}, {"name", account.name}});
  return out;
}

// The price table is joined twice, as b for sales and c for purchase, and the left joins keep an
// item that lacks a detail row, with nulls in its place. The text ends inside its WHERE clause so
// that a caller can append further conditions, and the business scope must be the first value
// bound. It is built once at program start, which is why the business is bound at each call.
const std::string kItemWithPrices =
    "select a.uuid,a.name,a.barcode,a.is_product,a.active,a.primary_unit_uuid,b.unit_price as salePrice,"
    "c.unit_price as purchasePrice,g.rate as gstRate from inventory as a LEFT join inventory_sales_purchase_details as "
    "b on a.sales_details_uuid = b.uuid LEFT join inventory_sales_purchase_details as c on a.purchase_details_uuid = "
    "c.uuid LEFT join inventory_gst_details as g on a.gst_details_uuid = g.uuid WHERE " +
    db::liveInBusinessSql("a");

}  // namespace

Result<> InventoryService::addInventory(const InventoryDetail& item) {
  return runGuarded("Inventory saved successfully", [&](Result<>& result) {
    // The row serves only the two checks below; the statements are built from the item itself.
    const db::Inventory row = db::Inventory::fromMap(item.toMap());
    if (row.barcode && !row.barcode->empty() && heldByAnotherItem("barcode", *row.barcode, item.uuid)) {
      // Failing the result does not stop the function, so the return is what keeps the batch from
      // running. When barcode and code both collide, only the barcode is reported.
      result.fail("Bar code is already linked with another item");
      return;
    }
    // An item without a code collides with nothing.
    if (row.code && heldByAnotherItem("code", *row.code, item.uuid)) {
      result.fail("Item code is already linked with another item");
      return;
    }
    executeMultipleWrites(InventoryDao::getAddItemQuery(item).sql);
  });
}

Result<> InventoryService::addInventoryCategory(const InventoryCategory& category) {
  return runGuarded("Category Added Successfully", [&](Result<>& result) {
    db::Inventory_category row = db::Inventory_category::fromMap(category.toMap());
    const AuditEntry audit = AuditDao::addAudit();
    // The row is always stored as a new one: its id is cleared and its uuid, business and audit
    // entry are set here, whatever the caller's record held.
    row.id.reset();
    row.uuid = platform::uuidV1();
    row.business_uuid = selectedBusinessUuid();
    row.audit_uuid = audit.uuid;
    // The audit entry goes in ahead of the category that refers to it, in the same batch.
    executeMultipleWrites({audit.statement, getInsertQuery("inventory_category", row.toMap())});
    // Set after the write, so a batch that raises leaves no uuid in the result.
    result.data["uuid"] = *row.uuid;
  });
}

Result<std::vector<InventoryCategory>> InventoryService::getCategories() {
  auto result = Result<std::vector<InventoryCategory>>::success("Categories Fetched");
  std::vector<InventoryCategory> nodes;
  for (const auto& [top, subs] : liveGroupTree<db::Inventory_category>()) {
    InventoryCategory node = categoryNode(top);
    for (const auto& sub : subs) {
      InventoryCategory child = categoryNode(sub);
      // A top-level category with 3 items of its own and sub-categories of 2 and 4 ends at 9. The
      // count has to be read before the child is moved into the list.
      node.itemCount += child.itemCount;
      node.subCategories.push_back(std::move(child));
    }
    nodes.push_back(std::move(node));
  }
  result.dataClass = std::move(nodes);
  return result;
}

Result<std::vector<InventoryListing>> InventoryService::getInventoryItems(bool withStock) {
  auto result = Result<std::vector<InventoryListing>>::success("Inventory fetched");
  const db::RE_ZARIRAROdb model;
  // Opened before the stocks are read and held through the item query, so that quantities and
  // items belong to the same state of the data.
  const db::ReadTransaction read{model};
  // Each item's stock as on now, by the one rule of balances.
  const auto stocks = withStock ? itemStocksAsOn(platform::nowMillis()) : std::unordered_map<std::string, ItemStock>{};
  std::vector<InventoryListing> items;
  // Read by position, each item with its first picture (the first of its attachments, when that
  // one is a profile picture), in one statement: a large book has tens of thousands of items.
  std::string last;
  // The callback reads columns by number, so a change to the SELECT list must be matched there.
  // The ordering by a.rowid keeps the rows of one item together, which the duplicate test needs,
  // and m.rowid puts its earliest attachment first.
  db::forEachRow(
      model,
      "SELECT a.uuid, a.name, a.code, a.barcode, a.is_product, a.active, b.unit_price, c.unit_price,"
      " a.primary_unit_uuid, g.rate, d.abs_path, d.profile_flag FROM inventory AS a"
      " LEFT JOIN inventory_sales_purchase_details AS b ON a.sales_details_uuid = b.uuid"
      " LEFT JOIN inventory_sales_purchase_details AS c ON a.purchase_details_uuid = c.uuid"
      " LEFT JOIN inventory_gst_details AS g ON a.gst_details_uuid = g.uuid"
      " LEFT JOIN document_entity_mapping AS m ON m.entity_uuid = a.uuid"
      " LEFT JOIN document_details AS d ON d.uuid = m.doc_uuid"
      " WHERE " + db::liveInBusinessSql("a") + " ORDER BY a.rowid, m.rowid",
      {businessScope()}, [&](const db::RowCursor& row) {
        std::string uuid = row.fieldText(0).value_or("");
        // An item with several attachments comes once, with its first.
        if (!items.empty() && uuid == last) return;
        // Copied before the uuid is moved into the item below; the next row is compared with it.
        last = uuid;
        InventoryListing item;
        item.uuid = std::move(uuid);
        item.name = row.fieldText(1).value_or("");
        item.code = row.fieldText(2).value_or("");
        item.barcode = row.fieldText(3).value_or("");
        item.isProduct = row.fieldInteger(4) == 1;
        item.active = row.fieldInteger(5) == 1;
        item.salePrice = row.fieldReal(6);
        item.purchasePrice = row.fieldReal(7);
        item.primaryUnitUuid = row.fieldText(8);
        item.gstRate = row.fieldReal(9);
        if (withStock) {
          const auto stock = stocks.find(item.uuid);
          // An item with no entry in the stock map shows quantity 0 but no value. When stock was
          // not asked for, both stay unset.
          item.stockQty = stock == stocks.end() ? 0.0 : stock->second.quantity;
          if (stock != stocks.end()) item.stockValue = stock->second.value;
        }
        // An item without attachments has null here, which is not 1, so it gets no picture.
        if (row.fieldInteger(11) == 1) item.imagePath = row.fieldText(10);
        items.push_back(std::move(item));
      });
  result.dataClass = std::move(items);
  return result;
}

Result<> InventoryService::deleteItem(const std::string& uuid) {
  return runGuarded("Item deleted from inventory", [&](Result<>& result) {
    // Counts the item's lines in documents that still stand; a single one is enough to refuse the
    // deletion.
    const auto lines = db::RE_ZARIRAROdb().queryScalar(
        "SELECT COUNT(*) as count from txn_common_line_items as a INNER JOIN txn_common_journal as b on a.txn_uuid = "
        "b.txn_uuid WHERE a.inventory_uuid = ? AND b.txn_status != ? AND b.is_deleted = 0",
        {uuid, "TRVD"});
    if (asInteger(lines).value_or(0) > 0) {
      result.fail("Cannot delete item who's transactions are created");
      return;
    }
    SqlStatement item = getUpdateQueryByField({{"is_deleted", 1}}, "uuid", uuid, "inventory");
    item.unchangedError = "The item was not found";
    // The item row stays, marked as deleted, while its movements are removed. Both belong to one
    // batch so that neither happens alone.
    executeMultipleWrites({item, getDeleteQueryByField("inventory_uuid", uuid, "txn_stock_movements")});
  });
}

Result<> InventoryService::activeInactiveInventory(bool isActive, const std::string& uuid) {
  // The message and the stored flag both turn the given state round: true reports "inactive" and
  // writes 0. Change them together.
  return runGuarded(std::string("Item marked as ") + (isActive ? "inactive" : "active"), [&](Result<>&) {
    SqlStatement item = getUpdateQueryByField({{"active", isActive ? 0 : 1}}, "uuid", uuid, "inventory");
    item.unchangedError = "The item was not found";
    executeMultipleWrites({item});
  });
}

Result<InventoryView> InventoryService::getInventoryViewData(const std::string& uuid) {
  auto result = Result<InventoryView>::success("Item view fetch");
  const db::RE_ZARIRAROdb model;
  // The figures, the count and the first page on one state of the file.
  const db::ReadTransaction read{model};
  // The values follow the order of the placeholders: the scope for the condition inside
  // kItemWithPrices, then the uuid appended here. A deleted item or one of another business yields
  // no row and raises below.
  const auto rows = model.queryRows(kItemWithPrices + " AND a.uuid = ?", {businessScope(), uuid});
  if (rows.empty()) throw DataException("The item was not found");
  const Json& row = rows.front();
  // The constructor takes the purchase price before the sale price. Both have the same type, so
  // swapping them would still compile.
  InventoryView view(asText(row["name"]), asReal(row["purchasePrice"]), asReal(row["salePrice"]));
  view.documentPaths = DocumentsDao::getDocumentPaths(uuid);

  // The stock as on now, by the one rule of balances (from the running totals).
  const ItemStock stock = itemStockAsOn(uuid, platform::nowMillis());
  view.stockQty = stock.quantity;
  view.stockValue = stock.value;
  // Counts post-dated movements too, though the stock quantity above leaves them out, so the list
  // can show more than the quantity accounts for.
  view.movementCount = static_cast<std::size_t>(
      asInteger(model.queryScalar("SELECT count(*) FROM txn_stock_movements WHERE inventory_uuid = ?", {uuid})).value_or(0));
  view.transactions = stockMovements(uuid, 0, kMovementsFirstScreen);
  result.dataClass = std::move(view);
  return result;
}

// Movements of the same date are ordered by rowid, which gives them a fixed order, so that
// successive pages neither repeat nor skip one. With a limit of 100, offset 100 gives the 101st to
// the 200th.
std::vector<StockTransactions> InventoryService::stockMovements(const std::string& uuid, std::size_t offset,
                                                                 std::size_t limit) {
  std::vector<StockTransactions> out;
  const std::int64_t now = platform::nowMillis();
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT date, qty, total_value, adj_type FROM txn_stock_movements WHERE inventory_uuid = ? "
                 "ORDER BY date DESC, rowid DESC LIMIT ? OFFSET ?",
                 {uuid, static_cast<std::int64_t>(limit), static_cast<std::int64_t>(offset)}, [&](const db::RowCursor& m) {
                   StockTransactions t;
                   t.date = m.fieldInteger(0);
                   // A missing quantity or value is shown as 0, whereas a missing date stays
                   // unset.
                   t.qty = m.fieldReal(1).value_or(0);
                   t.totalValue = m.fieldReal(2).value_or(0);
                   // Anything other than "INCR", a missing type included, is listed as stock going
                   // out.
                   t.isStockIn = m.fieldText(3) == std::optional<std::string>("INCR");
                   t.title = t.isStockIn ? "Stock-In" : "Stock-Out";
                   // Listed, but not in the stock as on now: said on the row.
                   t.postDated = t.date && *t.date > now;
                   // A movement dated exactly now, or one without a date, does not get the suffix.
                   if (t.postDated) t.title += " (post-dated)";
                   out.push_back(std::move(t));
                 });
  return out;
}

Result<InventoryDetail> InventoryService::getInventoryInitialData(const std::string& uuid) {
  auto result = Result<InventoryDetail>::success("Inventory data fetched");
  const db::Inventory item = db::Inventory().select().uuid().equals(uuid).toSingleOrDefault();
  // The item's own columns are the base; the keys added below give the map the four nested maps
  // and the document list without which fromMap raises.
  Json map = item.toMap();
  // A nested row the item does not have comes back empty, not filled with column defaults.
  auto nested = [](auto query, const std::optional<std::string>& uuid) {
    using Row = decltype(query.toSingleOrDefault());
    // The uuid here is that of the detail row, hiding the item's uuid of the outer method. The
    // query type is left open so that one helper serves all three detail tables.
    return query.uuid().equals(uuid.value_or("")).toSingle().value_or(Row::blank()).toMap();
  };
  map["sales_details"] = nested(db::Inventory_sales_purchase_detail().select(), item.sales_details_uuid);
  map["purchase_details"] = nested(db::Inventory_sales_purchase_detail().select(), item.purchase_details_uuid);
  map["gst_details"] = nested(db::Inventory_gst_detail().select(), item.gst_details_uuid);
  map["stock_details"] = nested(db::Inventory_stock_detail().select(), item.stock_details_uuid);
  Json documents = Json::array();
  // Each mapping row leads to one document, read by its own query, in the order the mappings come.
  for (const auto& mapping :
       db::Document_entity_mapping().select().entity_uuid().equals(item.uuid.value_or("")).toList())
    documents.push_back(
        db::Document_detail().select().uuid().equals(mapping.doc_uuid.value_or("")).toSingleOrDefault().toMap());
  map["documents"] = std::move(documents);
  result.dataClass = InventoryDetail::fromMap(map);
  return result;
}

Result<> InventoryService::getSalesAndPurchaseAccounts() {
  Result<> result = Result<>::success("Accounts fetched");
  // The two lists differ only in the master code that picks the ledgers, and each entry carries
  // just what a picker needs, uuid and name.
  result.data["sales_accounts"] = accountsOf("REV");
  result.data["purchase_accounts"] = accountsOf("EXPNS");
  return result;
}

}  // namespace kv::data
