#include "data/inventory_dao.h"

#include <algorithm>
#include <cmath>

#include "data/amounts.h"
#include "data/documents_dao.h"
#include "data/errors.h"
#include "data/field_text.h"
#include "data/map_read.h"
#include "data/session.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "platform/uuid.h"

namespace kv::data {
namespace {

// The statement of one detail row: an update of a stored row, else an insert under a new uuid.
template <class Row>
std::pair<std::string, SqlStatement> detailStatement(const Json& map, const char* table) {
  Row row = Row::fromMap(map);
  row.id.reset();
  if (given(row.uuid)) return {*row.uuid, getUpdateQueryByField(row.toMap(), "uuid", *row.uuid, table)};
  row.uuid = platform::uuidV1();
  return {*row.uuid, getInsertQuery(table, row.toMap())};
}

// The sale returns of a stored item valued again as its save leaves its stock-in (its opening
// stock and purchase price as saved): each at the average cost of the stock-in dated before it
// (returns to the supplier taken back), else at the purchase price, else at the average of all
// its stock-in; an update of each row whose value changes.
std::vector<SqlStatement> saleReturnValues(const std::string& item, const InventoryDetail& saved) {
  struct Move {
    std::optional<std::int64_t> date;
    std::int64_t id = 0;
    std::string module, adj;
    double qty = 0, value = 0;
  };
  const bool newOpening = !saved.stock_details.isBlank();
  std::vector<Move> moves;
  bool returns = false;
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT m.id, m.date, m.module_type, m.adj_type, m.qty, m.total_value FROM txn_stock_movements AS m"
                 " WHERE m.inventory_uuid = ?1 AND m.business_uuid = ?2 AND typeof(m.date) IN ('integer', 'null')"
                 " AND NOT EXISTS (SELECT 1 FROM txn_common_journal AS j WHERE j.txn_uuid = COALESCE(m.txn_uuid, '')"
                 " AND j.is_deleted = 1)",
                 {item, businessScope()}, [&](const db::RowCursor& row) {
                   Move m;
                   m.id = row.fieldInteger(0).value_or(0);
                   if (!row.isNull(1)) m.date = row.fieldInteger(1);
                   m.module = row.fieldText(2).value_or("");
                   m.adj = row.fieldText(3).value_or("");
                   m.qty = row.fieldReal(4).value_or(0.0);
                   m.value = row.fieldReal(5).value_or(0.0);
                   if (m.module == "OPBL" && newOpening) return;  // rewritten by this save
                   returns = returns || (m.module == "SCN" && m.adj == "INCR");
                   moves.push_back(std::move(m));
                 });
  if (!returns) return {};
  const auto& stock = saved.stock_details;
  if (newOpening && stock.opening_balance.value_or(0) > 0 && stock.unit_price) {
    Move opening;
    opening.date = stock.opening_date;
    opening.module = "OPBL";
    opening.adj = "INCR";
    opening.qty = *stock.opening_balance;
    opening.value = *stock.opening_balance * *stock.unit_price;
    moves.push_back(std::move(opening));
  }
  const auto sign = [](const Move& m) { return m.adj == "INCR" ? 1.0 : m.module == "PDN" ? -1.0 : 0.0; };
  const auto isReturn = [](const Move& m) { return m.module == "SCN" && m.adj == "INCR"; };
  // Undated opening stock counts from the books' start, before every dated movement.
  std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
    if (a.date.has_value() != b.date.has_value()) return !a.date.has_value();
    return a.date && *a.date < *b.date;
  });
  double allValue = 0, allQty = 0;
  for (const Move& m : moves)
    if (!isReturn(m)) allValue += sign(m) * m.value, allQty += sign(m) * m.qty;
  const double price = saved.purchase_details.unit_price.value_or(0.0);
  const double fallback = price > 0 ? price : allQty > 0 ? allValue / allQty : 0.0;

  std::vector<SqlStatement> out;
  double inValue = 0, inQty = 0;
  for (std::size_t i = 0; i < moves.size();) {
    std::size_t end = i;
    while (end < moves.size() && moves[end].date == moves[i].date) ++end;
    // What came in strictly before the day's moment values the returns of that moment.
    for (std::size_t k = i; k < end; ++k) {
      Move& m = moves[k];
      if (!isReturn(m) || !m.date) continue;
      const double unit = inQty > 0 ? inValue / inQty : fallback;
      const double value = unit * m.qty;
      if (std::abs(value - m.value) > 1e-9 * std::max(1.0, std::abs(value)))
        out.push_back({"UPDATE txn_stock_movements SET unit_price = ?, total_value = ? WHERE id = ?", {unit, value, m.id}});
      m.value = value;
    }
    for (std::size_t k = i; k < end; ++k) inValue += sign(moves[k]) * moves[k].value, inQty += sign(moves[k]) * moves[k].qty;
    i = end;
  }
  return out;
}

bool gstBlank(const GstDetail& g) {
  return !given(g.uuid) && !g.cess && !g.rate && !g.itc_claim && !g.add_cess && !g.cess_type && !g.itc_eligibility;
}

}  // namespace

SqlStatement addInitialStockData(const std::string& itemUuid, const StockDetail& stock) {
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
  if (stock.opening_balance && stock.unit_price)
    requireHoldable(*stock.opening_balance * *stock.unit_price, "The opening stock's value");
  db::Inventory row = db::Inventory::fromMap(item.toMap());
  row.id.reset();
  row.active = 1;  // a new item is active; an edit leaves the stored flag alone (below)
  row.business_uuid = selectedBusinessUuid();

  ItemQuery out;
  const AuditEntry audit = AuditDao::addAudit(item.audit_uuid);
  out.sql.push_back(audit.statement);
  out.uuid = given(item.uuid) ? *item.uuid : platform::uuidV1();

  if (!item.sales_details.isBlank()) {
    auto [uuid, s] = detailStatement<db::Inventory_sales_purchase_detail>(item.sales_details.toMap(),
                                                                         "inventory_sales_purchase_details");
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
    if (item.stock_details.opening_balance.value_or(0) > 0)
      out.sql.push_back(addInitialStockData(out.uuid, item.stock_details));
  }

  if (given(item.uuid)) {
    // A stored item keeps its audit row; one stored without it takes the new one.
    if (!row.audit_uuid) row.audit_uuid = audit.uuid;
    Json columns = row.toMap();
    columns.erase("active");
    out.sql.push_back(getUpdateQueryByField(columns, "uuid", out.uuid, "inventory"));
  } else {
    row.audit_uuid = audit.uuid;
    row.uuid = out.uuid;
    out.sql.push_back(getInsertQuery("inventory", row.toMap()));
  }
  for (auto& s : DocumentsDao::getDocumentQueries(out.uuid, item.documents)) out.sql.push_back(std::move(s));
  // A new opening stock or purchase price changes what the item's sale returns brought back.
  if (given(item.uuid))
    for (auto& s : saleReturnValues(out.uuid, item)) out.sql.push_back(std::move(s));
  return out;
}

InventoryDetail InventoryDao::makeItemData(const Json& line, const std::string& moduleCode, std::set<std::string>* issued) {
  const Json* name = maps::present(line, "item_name");
  if (!name || !name->is_string()) throw TypeError("The line's item_name must be a text");
  const db::Txn_common_line_item row = db::Txn_common_line_item::fromMap(line);
  static const std::set<std::string> salesKinds{"INV", "SCN", "SDN", "SOR", "SDC", "SQU"};
  const bool sale = salesKinds.count(moduleCode) > 0;
  const bool product = moduleCode != "EXP";

  InventoryDetail item;
  item.code = generateItemCode(product, issued);
  item.name = name->get<std::string>();
  item.primary_unit_uuid = row.unit_uuid;
  item.is_product = product;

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
  const std::int64_t stored =
      db::Inventory().select().is_product().equals(isProduct ? 1 : 0).and_().business_uuid().equals(business).toCount();
  const char letter = isProduct ? 'P' : 'S';
  std::int64_t number = stored + 1;
  auto taken = [&](const std::string& code) {
    if (issued && issued->count(code)) return true;
    return db::Inventory().select().code().equals(code).and_().business_uuid().equals(business).toCount() > 0;
  };
  std::string code = numbered(letter, number);
  while (taken(code)) code = numbered(letter, ++number);
  if (issued) issued->insert(code);
  return code;
}

}  // namespace kv::data
