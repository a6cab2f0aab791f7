#include "support/running_totals_check.h"

#include <algorithm>

#include "db/database.h"

namespace kv::test {
namespace {

std::vector<Json> rows(const std::string& sql) { return db::RE_ZARIRAROdb().queryRows(sql); }

// The totals as the postings and movements give them, written out here on their own terms: the
// live rows (no journal row of the document marked deleted), amounts in millionths, days of
// 86,400,000 whole ms counted from the epoch (rounded down), undated rows under one day of their
// own, rows dated with text or bytes left out.
const char* const kDay =
    "(CASE WHEN %1 IS NULL THEN -4611686018427387904 WHEN %1 >= 0 THEN CAST(%1 AS INTEGER) / 86400000 "
    "ELSE (CAST(%1 AS INTEGER) + 1) / 86400000 - 1 END)";

std::string dayOf(const std::string& column) {
  std::string s = kDay;
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, column);
  return s;
}

std::string millionths(const std::string& column) {
  return "CAST(ROUND(COALESCE(" + column + ", 0) * 1000000) AS INTEGER)";
}

const std::string kLive =
    "COALESCE(txn_uuid, '') NOT IN (SELECT txn_uuid FROM txn_common_journal WHERE is_deleted = 1 AND txn_uuid IS NOT "
    "NULL)";


std::vector<Json> expectedAccountTotals() {
  return rows("SELECT account_uuid, " + dayOf("txn_date") + " AS day, SUM(" + millionths("debit_amount") +
              ") AS debit, SUM(" + millionths("credit_amount") + ") AS credit, COUNT(*) AS postings "
              "FROM txn_account_postings WHERE account_uuid IS NOT NULL AND typeof(txn_date) IN ('integer', 'real', 'null') "
              "AND " + kLive +
              " GROUP BY 1, 2 ORDER BY 1, 2");
}

std::vector<Json> expectedItemTotals() {
  return rows("SELECT business_uuid, COALESCE(inventory_uuid, '') AS inventory_uuid, " + dayOf("date") + " AS day, "
              // A return to the supplier ("PDN") takes back stock-in; everything else not "INCR" went out.
              "SUM(CASE WHEN adj_type = 'INCR' THEN " + millionths("qty") + " WHEN module_type = 'PDN' THEN -" +
              millionths("qty") + " ELSE 0 END) AS qty_in, "
              "SUM(CASE WHEN adj_type = 'INCR' OR module_type = 'PDN' THEN 0 ELSE " + millionths("qty") + " END) AS qty_out, "
              "SUM(CASE WHEN adj_type = 'INCR' THEN " + millionths("total_value") + " WHEN module_type = 'PDN' THEN -" +
              millionths("total_value") + " ELSE 0 END) AS value_in, "
              "SUM(CASE WHEN adj_type = 'INCR' OR module_type = 'PDN' THEN 0 ELSE " + millionths("total_value") +
              " END) AS value_out, "
              "SUM(CASE WHEN adj_type = 'INCR' AND module_type = 'OPBL' AND COALESCE(txn_uuid, '') = '' THEN " +
              millionths("total_value") + " ELSE 0 END) AS opening_value, COUNT(*) AS movements FROM txn_stock_movements WHERE business_uuid IS NOT NULL AND typeof(date) IN ('integer', 'real', "
              "'null') AND " + kLive +
              " GROUP BY 1, 2, 3 ORDER BY 1, 2, 3");
}

// The totals of a key as kept: the sums of its rows in the totals table and in the recent saves'
// table; a key whose sums all come to nothing holds no rows.
std::vector<Json> kept(const std::string& keys, const std::vector<std::string>& sums, const std::string& table,
                       const std::string& recent) {
  std::string columns = keys, summed = keys, none;
  for (const auto& s : sums) {
    columns += ", " + s;
    summed += ", SUM(" + s + ") AS " + s;
    none += std::string(none.empty() ? "" : " AND ") + "SUM(" + s + ") = 0";
  }
  const size_t keyCount = static_cast<size_t>(std::count(keys.begin(), keys.end(), ',')) + 1;
  std::string order;
  for (size_t i = 1; i <= keyCount; ++i) order += (i > 1 ? ", " : "") + std::to_string(i);
  return rows("SELECT " + summed + " FROM (SELECT " + columns + " FROM " + table + " UNION ALL SELECT " + columns +
              " FROM " + recent + ") GROUP BY " + order + " HAVING NOT (" + none + ") ORDER BY " + order);
}

}  // namespace

std::vector<Json> keptAccountTotals() {
  return kept("account_uuid, day", {"debit", "credit", "postings"}, "kv_account_day_totals", "kv_account_day_recent");
}

std::vector<Json> keptItemTotals() {
  return kept("business_uuid, inventory_uuid, day",
              {"qty_in", "qty_out", "value_in", "value_out", "opening_value", "movements"}, "kv_item_day_totals",
              "kv_item_day_recent");
}

namespace {

// Names the first row where two lists of totals part.
std::string firstDifference(const std::vector<Json>& got, const std::vector<Json>& want) {
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const Json g = i < got.size() ? got[i] : Json();
    const Json w = i < want.size() ? want[i] : Json();
    if (g != w) return "row " + std::to_string(i) + ": kept " + g.dump() + ", summed " + w.dump();
  }
  return "";
}

}  // namespace

std::string runningTotalsDifference() {
  if (auto d = firstDifference(keptAccountTotals(), expectedAccountTotals()); !d.empty()) return "account totals, " + d;
  if (auto d = firstDifference(keptItemTotals(), expectedItemTotals()); !d.empty()) return "item totals, " + d;
  return "";
}

}  // namespace kv::test
