#include "ledger/stock.h"
#include "platform/data_log.h"

#include <algorithm>
#include <unordered_map>

#include "data/errors.h"
#include "data/session.h"
#include "db/row_cursor.h"
#include "db/running_totals.h"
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

double StockMovementDao::averageUnitValueBefore(const std::string& inventoryUuid, std::int64_t date) {
  // The increases of the whole days before the date's own day come from the running totals (in
  // millionths), those of its own day up to the date from the movements: an item's earlier
  // movements are not read one by one.
  const std::int64_t day = db::dayOf(date);
  std::string increases;
  for (const char* table : db::kItemTotalsTables)
    increases += std::string(increases.empty() ? "" : " UNION ALL ") + "SELECT value_in, qty_in FROM " + table +
                 " WHERE business_uuid = ?1 AND inventory_uuid = ?2 AND day > ?3 AND day < ?4";
  const auto rows = db::RE_ZARIRAROdb().queryRows(
      "SELECT t.value + d.value AS value, t.qty + d.qty AS qty FROM"
      " (SELECT COALESCE(kv_sum(value_in), 0) / 1000000.0 AS value, COALESCE(kv_sum(qty_in), 0) / 1000000.0 AS qty FROM"
      " (" + increases + ")) AS t,"
      " (SELECT TOTAL(CASE WHEN adj_type = 'INCR' THEN total_value ELSE 0 END) AS value,"
      "  TOTAL(CASE WHEN adj_type = 'INCR' THEN qty ELSE 0 END) AS qty"
      "  FROM txn_stock_movements WHERE inventory_uuid = ?2 AND date >= ?5 AND date < ?6) AS d",
      {data::businessScope(), inventoryUuid, db::kUndatedDay, day, day * db::kDayMillis, date});
  if (rows.empty()) return 0.0;
  const double qty = asReal(rows[0]["qty"]).value_or(0.0);
  // No increase, or increases that add up to no quantity: no value per unit.
  if (qty == 0.0) return 0.0;
  return asReal(rows[0]["value"]).value_or(0.0) / qty;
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
    const double qty = needOnLine(line.qty, "quantity");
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
      case TxnType::saleCreditNote: {
        const double unit = averageUnitValueBefore(*line.inventory_uuid, journal.txn_date.value_or(0));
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
        row.total_value = qty * price;
        break;
      }
    }
    out.push_back(recordInsert(row));
  }
  return out;
}

}  // namespace kv::ledger
