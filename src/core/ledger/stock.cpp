#include "ledger/stock.h"
#include "platform/data_log.h"

#include <algorithm>
#include <unordered_map>

#include "data/errors.h"
#include "data/session.h"
#include "db/row_cursor.h"
#include "db/running_totals.h"
#include "data/stock_returns.h"
#include "ledger/ledger_support.h"
#include "platform/log.h"

namespace kv::ledger {
namespace {

using data::DataException;
using data::TxnType;

double needOnLine(const std::optional<double>& v, const char* what) {
  if (!v) throw DataException(std::string("A product line of the document has no ") + what);
  return *v;
}

// Whether each line's item is a product, read in one statement. An item made in the same batch
// is not stored yet; items are products unless marked otherwise.
std::vector<bool> productFlags(const std::vector<db::Txn_common_line_item>& lines) {
  std::vector<Json> uuids;
  std::string places;
  for (const auto& line : lines) {
    if (!hasText(line.inventory_uuid)) throw DataException("A line of the document has no item");
    if (std::find(uuids.begin(), uuids.end(), Json(*line.inventory_uuid)) != uuids.end()) continue;
    uuids.emplace_back(*line.inventory_uuid);
    places += places.empty() ? "?" : ", ?";
  }
  // The first row of an item as the index gives it, as a lookup of one item would take it.
  std::unordered_map<std::string, Json> flags;
  if (!uuids.empty())
    db::forEachRow(db::RE_ZARIRAROdb(),
                   "SELECT uuid, is_product FROM inventory WHERE uuid IN (" + places + ") ORDER BY uuid, rowid", uuids,
                   [&](const db::RowCursor& row) { flags.emplace(row.text(0), row.value(1)); });
  std::vector<bool> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    const auto it = flags.find(*line.inventory_uuid);
    out.push_back(it == flags.end() || it->second.is_null() || asInteger(it->second) == 1);
  }
  return out;
}

}  // namespace

StockIn StockMovementDao::stockInBefore(const std::string& inventoryUuid, std::int64_t date) {
  // The stock-in of the whole days before the date's own day comes from the running totals (in
  // millionths), that of its own day up to the date from the movements: an item's earlier
  // movements are not read one by one; undated opening stock counts from the books' start. A
  // return to the supplier takes back what it came in at.
  const std::int64_t day = db::dayOf(date);
  std::string increases;
  for (const char* table : db::kItemTotalsTables)
    increases += std::string(increases.empty() ? "" : " UNION ALL ") + "SELECT value_in, qty_in FROM " + table +
                 " WHERE business_uuid = ?1 AND inventory_uuid = ?2 AND day >= ?3 AND day < ?4";
  const std::string sign = db::stockInSign("m");
  const auto rows = db::RE_ZARIRAROdb().queryRows(
      "SELECT t.value + d.value AS value, t.qty + d.qty AS qty FROM"
      " (SELECT COALESCE(kv_sum(value_in), 0) / 1000000.0 AS value, COALESCE(kv_sum(qty_in), 0) / 1000000.0 AS qty FROM"
      " (" + increases + ")) AS t,"
      " (SELECT TOTAL(" + sign + " * m.total_value) AS value, TOTAL(" + sign + " * m.qty) AS qty"
      "  FROM txn_stock_movements AS m WHERE m.inventory_uuid = ?2 AND m.business_uuid = ?1 AND m.date >= ?5 AND"
      "  m.date < ?6 AND NOT EXISTS (SELECT 1 FROM txn_common_journal AS j WHERE j.txn_uuid = COALESCE(m.txn_uuid, '')"
      "  AND j.is_deleted = 1)) AS d",
      {data::businessScope(), inventoryUuid, db::kUndatedDay, day, day * db::kDayMillis, date});
  if (rows.empty()) return {};
  return {asReal(rows[0]["value"]).value_or(0.0), asReal(rows[0]["qty"]).value_or(0.0)};
}

double StockMovementDao::averageUnitValueBefore(const std::string& inventoryUuid, std::int64_t date) {
  const StockIn in = stockInBefore(inventoryUuid, date);
  // No stock-in, or stock-in that adds up to no quantity: no value per unit.
  return in.qty > 0.0 ? in.value / in.qty : 0.0;
}

double StockMovementDao::returnedUnitValue(const std::string& inventoryUuid, std::int64_t date) {
  const StockIn before = stockInBefore(inventoryUuid, date);
  if (before.qty > 0.0) return before.value / before.qty;
  // Nothing came in before the return: what the item is bought at, else what its stock-in comes
  // to at any date, so that the return neither adds value nor dilutes the average for good.
  const Json price = db::RE_ZARIRAROdb().queryScalar(
      "SELECT c.unit_price FROM inventory AS a JOIN inventory_sales_purchase_details AS c ON c.uuid = "
      "a.purchase_details_uuid WHERE a.uuid = ? AND a.business_uuid = ? LIMIT 1",
      {inventoryUuid, data::businessScope()});
  const double master = asReal(price).value_or(0.0);
  if (master > 0.0) return master;
  // Else what the item was bought at, at any date (opening stock, purchases, purchase credit notes),
  // as data/stock_returns.h values it.
  const auto bought = db::RE_ZARIRAROdb().queryRows(data::boughtSums(), {inventoryUuid, data::businessScope()});
  const double qty = bought.empty() ? 0.0 : asReal(bought[0]["q"]).value_or(0.0);
  return qty > 0.0 ? asReal(bought[0]["v"]).value_or(0.0) / qty : 0.0;
}

std::vector<data::SqlStatement> StockMovementDao::addStockMovementData(const db::Txn_common_journal& journal,
                                                                        const std::vector<db::Txn_common_line_item>& lines,
                                                                        TxnType type) const {
  const std::vector<bool> products = productFlags(lines);

  const std::optional<std::string> business = data::selectedBusinessUuid();
  std::vector<data::SqlStatement> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!products[i]) continue;
    const auto& line = lines[i];
    db::Txn_stock_movement row;
    row.txn_uuid = journal.txn_uuid;
    row.date = journal.txn_date;
    row.inventory_uuid = line.inventory_uuid;
    row.line_item_uuid = line.uuid;
    row.business_uuid = business;
    row.module_type = std::string(data::dbKey(type));
    // Free units are stock: they come in with a purchase and go out with a sale at no price.
    const double paid = needOnLine(line.qty, "quantity");
    const double qty = paid + std::max(line.free_qty.value_or(0.0), 0.0);
    row.qty = qty;
    switch (type) {
      case TxnType::purchaseInvoice:
      case TxnType::purchaseCreditNote: {
        const double value = needOnLine(line.total_amount, "total amount") - needOnLine(line.total_itc_claimed, "input tax credit");
        row.adj_type = "INCR";
        row.total_value = value;
        row.unit_price = qty == 0 ? 0.0 : value / qty;  // no infinite price for a line without quantity
        break;
      }
      case TxnType::purchaseDebitNote: {
        // A return to the supplier leaves at the average cost of what came in before it, not at
        // its price; the update that values it follows in the same batch (returnsValuedAgain),
        // once the rows it reads are as the batch leaves them.
        row.adj_type = "DECR";
        row.total_value = 0.0;
        row.unit_price = 0.0;
        break;
      }
      case TxnType::saleCreditNote: {
        const double unit = returnedUnitValue(*line.inventory_uuid, journal.txn_date.value_or(0));
        platform::customerDataLog("Unit Price : " + realText(unit));
        row.adj_type = "INCR";
        row.unit_price = unit;
        row.total_value = unit * qty;
        break;
      }
      default: {
        const double price = needOnLine(line.unit_price, "unit price");
        row.adj_type = "DECR";
        row.unit_price = price;
        row.total_value = paid * price;
        break;
      }
    }
    out.push_back(recordInsert(row));
  }
  return out;
}

}  // namespace kv::ledger

namespace kv::ledger {
namespace {

// Whether a document of the kind brings stock in or takes it back from what came in: what the
// average cost of an item is made of.
bool movesStockIn(TxnType type) {
  return type == TxnType::purchaseInvoice || type == TxnType::purchaseCreditNote ||
         type == TxnType::purchaseDebitNote || type == TxnType::saleCreditNote;
}

}  // namespace

std::vector<data::SqlStatement> StockMovementDao::returnsValuedAgain(const std::string& txnUuid, TxnType type,
                                                                      std::optional<std::int64_t> date,
                                                                      const std::vector<db::Txn_common_line_item>& lines) {
  const std::string business = data::businessScope();
  const std::string live = data::liveMovement("m");
  // The items whose stock-in changes, and the earliest moment it changes at (none: from the
  // books' start, an undated row).
  std::vector<std::string> items;
  std::optional<std::int64_t> from;
  bool fromStart = false;
  const auto reach = [&](const std::string& item, std::optional<std::int64_t> at) {
    if (item.empty()) return;
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
    if (!at) fromStart = true;
    else if (!from || *at < *from) from = at;
  };
  // Whether the document is (or was) a purchase invoice, whose lines a return to the supplier may
  // name at any date.
  bool invoice = type == TxnType::purchaseInvoice;
  // What the document holds now.
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT m.inventory_uuid, m.date, m.module_type = 'PBL' FROM txn_stock_movements AS m WHERE m.txn_uuid = ?1 AND"
                 " m.business_uuid = ?2 AND " + db::stockInSign("m") + " <> 0 AND typeof(m.date) IN ('integer', 'null')"
                 " AND " + live,
                 {Json(txnUuid), Json(business)}, [&](const db::RowCursor& row) {
                   reach(row.fieldText(0).value_or(""), row.isNull(1) ? std::nullopt : row.fieldInteger(1));
                   if (row.fieldInteger(2).value_or(0) != 0) invoice = true;
                 });
  // What it will hold: its own returns are valued among the others.
  std::vector<data::StockReturn> own;
  const bool toSupplier = type == TxnType::purchaseDebitNote;
  if (movesStockIn(type))
    for (const auto& line : lines) {
      if (!hasText(line.inventory_uuid)) continue;
      reach(*line.inventory_uuid, date);
      if (toSupplier || (type == TxnType::saleCreditNote && date))
        own.push_back({date, txnUuid, line.uuid, *line.inventory_uuid, toSupplier, 0});
    }
  if (items.empty()) return {};

  // The other documents' returns of those items: sale returns (dated) and returns to the supplier.
  struct Found {
    data::StockReturn r;
    bool naming = false;  // a return to the supplier that names an invoice
    bool bare = false;    // a sale return with nothing in before it
  };
  std::vector<Found> found;
  Json list = Json::array();
  for (const std::string& item : items) list.push_back(item);
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT m.date, m.txn_uuid, m.line_item_uuid, m.inventory_uuid, m.module_type = 'PDN', m.rowid,"
                 " m.module_type = 'PDN' AND EXISTS (SELECT 1 FROM txn_purchase_credit_debit_note AS d WHERE"
                 " d.txn_uuid = m.txn_uuid AND COALESCE(d.orginal_inv_number, '') <> ''),"
                 " m.module_type = 'SCN' AND (SELECT TOTAL(" + db::stockInSign("b") + " * b.qty) FROM"
                 " txn_stock_movements AS b WHERE b.inventory_uuid = m.inventory_uuid AND b.business_uuid = ?2 AND"
                 " (b.date IS NULL OR b.date < m.date) AND typeof(b.date) IN ('integer', 'null') AND " +
                     data::liveMovement("b") + ") <= 0"
                 " FROM txn_stock_movements AS m WHERE m.inventory_uuid IN (SELECT value FROM json_each(?1)) AND"
                 " m.business_uuid = ?2 AND ((m.module_type = 'SCN' AND m.adj_type = 'INCR' AND"
                 " typeof(m.date) = 'integer') OR (m.module_type = 'PDN' AND m.adj_type = 'DECR' AND"
                 " typeof(m.date) IN ('integer', 'null'))) AND COALESCE(m.txn_uuid, '') <> ?3 AND " + live,
                 {Json(list.dump()), Json(business), Json(txnUuid)}, [&](const db::RowCursor& row) {
                   Found f;
                   if (!row.isNull(0)) f.r.date = row.fieldInteger(0);
                   f.r.txn = row.fieldText(1).value_or("");
                   f.r.line = row.isNull(2) ? std::nullopt : row.fieldText(2);
                   f.r.item = row.fieldText(3).value_or("");
                   f.r.toSupplier = row.fieldInteger(4).value_or(0) != 0;
                   f.r.rowid = row.fieldInteger(5).value_or(0);
                   f.naming = row.fieldInteger(6).value_or(0) != 0;
                   f.bare = row.fieldInteger(7).value_or(0) != 0;
                   found.push_back(std::move(f));
                 });
  // A purchase invoice's lines are the cost of the returns that name it, at whatever date: from the
  // earliest return to the supplier of its items that names an invoice, everything after it is
  // valued again.
  if (invoice)
    for (const Found& f : found)
      if (f.naming) reach(f.r.item, f.r.date);
  // A sale return counts what came in strictly before it, a return to the supplier what came in up
  // to its moment: those before the first changed moment keep their value, unless the change is undated (it counts before every dated row). A sale return
  // with nothing in before it is valued by what the item was bought at, at any date, and the
  // returns after it by its value.
  std::unordered_map<std::string, std::int64_t> firstBare;
  for (const Found& f : found)
    if (f.bare && f.r.date) {
      auto [it, added] = firstBare.emplace(f.r.item, *f.r.date);
      if (!added) it->second = std::min(it->second, *f.r.date);
    }
  std::vector<data::StockReturn> returns;
  for (Found& f : found) {
    const auto bare = firstBare.find(f.r.item);
    // A return to the supplier counts the stock-in of its own moment too.
    const bool after = from && f.r.date && (*f.r.date > *from || (f.r.toSupplier && *f.r.date == *from));
    const bool reached = after || (f.r.date && bare != firstBare.end() && *f.r.date >= bare->second);
    if (fromStart || reached) returns.push_back(std::move(f.r));
  }
  for (auto& r : own) returns.push_back(std::move(r));
  data::sortReturns(returns);
  return data::returnValueUpdates(returns);
}

}  // namespace kv::ledger
