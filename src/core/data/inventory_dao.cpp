/*
 * Turns an edited item, or a document line that names a new one, into what the database needs.
 * getAddItemQuery checks the amounts, then gathers statements for the audit row, the detail rows,
 * the opening stock, the item and its attachments; it runs none of the writes itself. The caller
 * must run them in order. makeItemData and generateItemCode prepare an item with an unused code,
 * for saving the same way.
 */
#include "data/inventory_dao.h"

#include <algorithm>
#include <cmath>

#include "data/amounts.h"
#include "data/documents_dao.h"
#include "data/errors.h"
#include "data/field_text.h"
#include "data/map_read.h"
#include "data/session.h"
#include "data/stock_returns.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "platform/uuid.h"

namespace kv::data {
namespace {

// The statement of one detail row: an update of a stored row, else an insert under a new uuid.
template <class Row>
std::pair<std::string, SqlStatement> detailStatement(const Json& map, const char* table) {
  // The uuid decides between update and insert, and the row id is dropped in both cases. The uuid
  // is returned with the statement so the item row can point at its detail row.
  Row row = Row::fromMap(map);
  row.id.reset();
  if (given(row.uuid)) return {*row.uuid, getUpdateQueryByField(row.toMap(), "uuid", *row.uuid, table)};
  row.uuid = platform::uuidV1();
  return {*row.uuid, getInsertQuery(table, row.toMap())};
}

// A uuid alone makes the details count as not blank, so a stored row is still updated after its
// fields have been cleared.
bool gstBlank(const GstDetail& g) {
  return !given(g.uuid) && !g.cess && !g.rate && !g.itc_claim && !g.add_cess && !g.cess_type && !g.itc_eligibility;
}

}  // namespace

SqlStatement addInitialStockData(const std::string& itemUuid, const StockDetail& stock) {
  // Both values are needed for the total: 10 pieces at 25.5 give a total_value of 255. A throw
  // here ends getAddItemQuery before it has returned any statement.
  if (!stock.opening_balance) throw DataException("The opening stock has no quantity");
  if (!stock.unit_price) throw DataException("The opening stock has no unit price");
  Json row = Json::object();
  row["txn_uuid"] = "";
  row["inventory_uuid"] = itemUuid;
  row["date"] = maps::opt(stock.opening_date);
  row["qty"] = *stock.opening_balance;
  row["unit_price"] = *stock.unit_price;
  row["total_value"] = *stock.opening_balance * *stock.unit_price;
  row["business_uuid"] = maps::opt(selectedBusinessUuid());
  row["adj_type"] = "INCR";
  row["module_type"] = "OPBL";
  return getInsertQuery("txn_stock_movements", row);
}

ItemQuery InventoryDao::getAddItemQuery(const InventoryDetail& item) {
  // Prices, quantities and the opening stock's value within what the books hold.
  const auto check = [](const std::optional<double>& v, const char* what) {
    if (v) requireHoldable(*v, what);
  };
  for (const auto* side : {&item.sales_details, &item.purchase_details}) {
    check(side->unit_price, "The price");
    check(side->mrp, "The MRP");
    check(side->discount, "The discount");
  }
  const auto& stock = item.stock_details;
  check(stock.opening_balance, "The quantity");
  check(stock.unit_price, "The price");
  for (const auto* qty : {&stock.max_qty, &stock.min_qty, &stock.reorder_lvl, &stock.reorder_qty})
    check(*qty, "The quantity");
  // Checked apart from its factors, since two amounts that each fit can have a product that does
  // not.
  if (stock.opening_balance && stock.unit_price)
    requireHoldable(*stock.opening_balance * *stock.unit_price, "The opening stock's value");
  db::Inventory row = db::Inventory::fromMap(item.toMap());
  row.id.reset();
  row.active = 1;  // a new item is active; an edit leaves the stored flag alone (below)
  row.business_uuid = selectedBusinessUuid();

  ItemQuery out;
  const AuditEntry audit = AuditDao::addAudit(item.audit_uuid);
  out.sql.push_back(audit.statement);
  // Settled before the details, because the opening stock movement needs the item's uuid ahead of
  // the item's own statement.
  out.uuid = given(item.uuid) ? *item.uuid : platform::uuidV1();

  if (!item.sales_details.isBlank()) {
    auto [uuid, s] = detailStatement<db::Inventory_sales_purchase_detail>(item.sales_details.toMap(),
                                                                         "inventory_sales_purchase_details");
    // The item row takes the link here. When the details are blank this is skipped and the row
    // keeps what the item's map gave it.
    row.sales_details_uuid = uuid;
    out.sql.push_back(std::move(s));
  }
  if (!item.purchase_details.isBlank()) {
    auto [uuid, s] = detailStatement<db::Inventory_sales_purchase_detail>(item.purchase_details.toMap(),
                                                                         "inventory_sales_purchase_details");
    row.purchase_details_uuid = uuid;
    out.sql.push_back(std::move(s));
  }
  if (!gstBlank(item.gst_details)) {
    auto [uuid, s] = detailStatement<db::Inventory_gst_detail>(item.gst_details.toMap(), "inventory_gst_details");
    row.gst_details_uuid = uuid;
    out.sql.push_back(std::move(s));
  }
  if (!item.stock_details.isBlank()) {
    auto [uuid, s] = detailStatement<db::Inventory_stock_detail>(item.stock_details.toMap(), "inventory_stock_details");
    row.stock_details_uuid = uuid;
    out.sql.push_back(std::move(s));
    // The opening stock movement is written afresh on every save.
    out.sql.push_back({"DELETE FROM txn_stock_movements WHERE inventory_uuid = ? AND module_type = 'OPBL'", {out.uuid}});
    // A quantity of zero or none writes no movement, so after the delete above the item has no
    // opening stock. A positive quantity without a unit price throws.
    if (item.stock_details.opening_balance.value_or(0) > 0)
      out.sql.push_back(addInitialStockData(out.uuid, item.stock_details));
  }

  if (given(item.uuid)) {
    // A stored item keeps its audit row; one stored without it takes the new one.
    if (!row.audit_uuid) row.audit_uuid = audit.uuid;
    Json columns = row.toMap();
    // Without this the 1 set above would make an inactive item active again on every edit.
    columns.erase("active");
    out.sql.push_back(getUpdateQueryByField(columns, "uuid", out.uuid, "inventory"));
  } else {
    row.audit_uuid = audit.uuid;
    row.uuid = out.uuid;
    out.sql.push_back(getInsertQuery("inventory", row.toMap()));
  }
  // The attachments are replaced as a whole: an item saved with an empty documents list loses
  // those it had.
  for (auto& s : DocumentsDao::getDocumentQueries(out.uuid, item.documents)) out.sql.push_back(std::move(s));
  // A new opening stock or purchase price changes what the item's returns brought back and took
  // out: each valued again after the statements above, in date order.
  if (given(item.uuid))
    for (auto& s : returnValueUpdates(storedReturnsOf(out.uuid))) out.sql.push_back(std::move(s));
  return out;
}

InventoryDetail InventoryDao::makeItemData(const Json& line, const std::string& moduleCode, std::set<std::string>* issued) {
  const Json* name = maps::present(line, "item_name");
  // The name is the one field insisted on here; the optional fields below stay unset when the line
  // lacks them.
  if (!name || !name->is_string()) throw TypeError("The line's item_name must be a text");
  const db::Txn_common_line_item row = db::Txn_common_line_item::fromMap(line);
  static const std::set<std::string> salesKinds{"INV", "SCN", "SDN", "SOR", "SDC", "SQU"};
  // A code outside the set, "EXP" included, puts the line's price, discount and account on the
  // purchase side.
  const bool sale = salesKinds.count(moduleCode) > 0;
  const bool product = moduleCode != "EXP";

  InventoryDetail item;
  item.code = generateItemCode(product, issued);
  item.name = name->get<std::string>();
  item.primary_unit_uuid = row.unit_uuid;
  item.is_product = product;

  // A reference, so the assignments below fill the item itself; the other side is not touched.
  SalesPurchaseDetail& side = sale ? item.sales_details : item.purchase_details;
  side.account_uuid = row.account_uuid;
  side.unit_price = row.unit_price;
  if (row.tax_type) side.tax_type = getTaxTypeEnumValue(*row.tax_type);
  side.discount = row.discount_value;
  if (row.discount_type) side.discount_type = getFlatPercentEnumValue(*row.discount_type);

  item.gst_details.rate = row.gst_rate;
  item.gst_details.cess = row.cess;
  item.gst_details.add_cess = row.add_cess;
  if (row.cess_type) item.gst_details.cess_type = getFlatPercentEnumValue(*row.cess_type);
  return item;
}

std::string InventoryDao::generateItemCode(bool isProduct, std::set<std::string>* issued) {
  const std::string business = businessScope();
  // Counts only items of the same kind, and serves as a first guess: with 11 products stored the
  // search starts at P00012. That code may already be in use, so it is tested before it is given
  // out.
  const std::int64_t stored =
      db::Inventory().select().is_product().equals(isProduct ? 1 : 0).and_().business_uuid().equals(business).toCount();
  const char letter = isProduct ? 'P' : 'S';
  std::int64_t number = stored + 1;
  auto taken = [&](const std::string& code) {
    // Codes handed out earlier but not yet stored are known only from this set. Without it, two
    // new items prepared before either is saved would get the same code.
    if (issued && issued->count(code)) return true;
    return db::Inventory().select().code().equals(code).and_().business_uuid().equals(business).toCount() > 0;
  };
  // Moves up one number at a time until a code is free in the business: if P00012 and P00013 are
  // taken, the result is P00014.
  std::string code = numbered(letter, number);
  while (taken(code)) code = numbered(letter, ++number);
  // Recorded so that the next call with the same set passes over this code.
  if (issued) issued->insert(code);
  return code;
}

}  // namespace kv::data
