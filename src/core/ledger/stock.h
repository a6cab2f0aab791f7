#pragma once
// Stock movements of a document: one row per product line, free units included, "DECR" for what
// leaves (sales, challans and sales debit notes at the line's price; purchase debit notes, the
// returns to the supplier, at the average cost of what came in before them, never more than that
// stock-in holds: the difference from their price is not stock), "INCR" for what comes in
// (purchases and purchase credit notes at cost less the input tax credit, sales credit notes at
// the item's average cost before the document's date). Returns of both kinds are valued by
// data/stock_returns.h.
//
// An item's stock is valued at the average cost of its stock-in: purchases, purchase credit
// notes, sales returns and opening stock, less the returns to the supplier (db::stockInSign).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/codes.h"
#include "data/statements.h"
#include "db/records.h"

namespace kv::ledger {

// What came into an item's stock: its value and quantity.
struct StockIn {
  double value = 0, qty = 0;
};

class StockMovementDao {
 public:
  std::vector<data::SqlStatement> addStockMovementData(const db::Txn_common_journal& journal,
                                                       const std::vector<db::Txn_common_line_item>& lines,
                                                       data::TxnType type) const;

  // The value of one unit of the item as all its increases dated before `date` give it (0 when
  // there are none).
  static double averageUnitValueBefore(const std::string& inventoryUuid, std::int64_t date);
  // The value and quantity of the item's stock-in dated before `date`: what came in, less what
  // went back to the supplier.
  static StockIn stockInBefore(const std::string& inventoryUuid, std::int64_t date);
  // The value of one unit a sale return brings back on `date`: the average of what came in
  // before it; with nothing in before it, the item's purchase price, else the average of what it
  // was bought at (data/stock_returns.h).
  static double returnedUnitValue(const std::string& inventoryUuid, std::int64_t date);
  // The statements that value again the returns (sale returns and returns to the supplier) a
  // change of a document's stock-in reaches, to run after the document's own statements: the
  // document `txnUuid` as stored is replaced by `lines` of `type` dated `date` (no lines: it is
  // deleted or voided). The returns of the items it touches, dated after the earliest of its old
  // and new dates (its own returns included), each valued by data/stock_returns.h. In the order
  // of their dates, so that each reads the values of the returns before it as they now are.
  static std::vector<data::SqlStatement> returnsValuedAgain(const std::string& txnUuid, data::TxnType type,
                                                            std::optional<std::int64_t> date,
                                                            const std::vector<db::Txn_common_line_item>& lines);

  // The value of the selected business's stock at endDate: per item, the quantity in ("INCR")
  // less the quantity out, times the average cost of what came in; movements dated within
  // [startDate, endDate], or up to endDate (undated opening stock included) when there is no
  // start. Movements of deleted documents never count; an item that never came in is worth nothing.
  double getCurrentStockValue(std::int64_t endDate, std::optional<std::int64_t> startDate = std::nullopt) const;
};

}  // namespace kv::ledger
