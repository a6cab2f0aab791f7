#include "db/totals_reads.h"

#include <algorithm>

#include "db/running_totals.h"

namespace kv::db::totals {
namespace {

// Dates far beyond any book's; the ranges are clamped to them so that day arithmetic stays exact.
constexpr std::int64_t kEarliest = -(std::int64_t{1} << 62);
constexpr std::int64_t kLatest = std::int64_t{1} << 62;

std::string n(std::int64_t v) { return std::to_string(v); }

// A row of a live document: its journal row, looked up through the uuid index, is not marked
// deleted. The rows read here are a few days' worth, so a lookup each beats listing every
// deleted journal row, which reads the whole journal.
const char* const kLiveTxn =
    "NOT EXISTS (SELECT 1 FROM txn_common_journal AS dj WHERE dj.txn_uuid = COALESCE(%.txn_uuid, '') AND "
    "dj.is_deleted = 1)";

std::string liveOf(const char* alias) {
  std::string s = kLiveTxn;
  s.replace(s.find('%'), 1, alias);
  return s;
}

std::string wholeDays(const DayCover& c) {
  std::string s = "day BETWEEN " + n(c.firstDay) + " AND " + n(c.lastDay);
  if (!c.cutDays.empty()) {
    s += " AND day NOT IN (";
    for (size_t i = 0; i < c.cutDays.size(); ++i) s += (i ? ", " : "") + n(c.cutDays[i]);
    s += ")";
  }
  return s;
}

// The arms joined by UNION ALL; `none` (a select of no rows) when there are none.
std::string unionOf(const std::vector<std::string>& arms, const char* none) {
  if (arms.empty()) return none;
  std::string sql;
  for (const auto& a : arms) sql += (sql.empty() ? "" : " UNION ALL ") + a;
  return sql;
}

}  // namespace

DayCover coverOf(std::int64_t lo, std::int64_t hi, const std::vector<std::int64_t>& splits) {
  DayCover c;
  // A bound beyond every book's dates is moved to a day boundary there: no row lies in the day it
  // would cut, so that day is read from the totals like any other.
  if (lo < kEarliest) lo = dayOf(kEarliest) * kDayMillis;
  if (hi > kLatest) hi = dayOf(kLatest) * kDayMillis + kDayMillis - 1;
  if (lo > hi) return c;
  c.empty = false;
  const std::int64_t dl = dayOf(lo), dh = dayOf(hi);
  std::vector<std::int64_t> cut;
  if (lo != dl * kDayMillis) cut.push_back(dl);
  if (hi != dh * kDayMillis + kDayMillis - 1) cut.push_back(dh);
  for (std::int64_t p : splits)
    if (p > lo && p <= hi && p != dayOf(p) * kDayMillis) cut.push_back(dayOf(p));
  std::sort(cut.begin(), cut.end());
  cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
  for (std::int64_t d : cut)
    c.pieces.push_back({std::max(lo, d * kDayMillis), std::min(hi, d * kDayMillis + kDayMillis - 1)});
  c.firstDay = dl;
  c.lastDay = dh;
  while (c.firstDay <= c.lastDay && std::binary_search(cut.begin(), cut.end(), c.firstDay)) ++c.firstDay;
  while (c.lastDay >= c.firstDay && std::binary_search(cut.begin(), cut.end(), c.lastDay)) --c.lastDay;
  for (std::int64_t d : cut)
    if (d > c.firstDay && d < c.lastDay) c.cutDays.push_back(d);
  return c;
}

std::string postingRows(const DayCover& c, const std::string& accounts, std::int64_t lo, std::int64_t hi,
                        std::optional<std::int64_t> undatedAt) {
  return unionOf(postingArms(c, accounts, lo, hi, undatedAt),
                 "SELECT NULL AS account_uuid, 0 AS at, 0 AS debit, 0 AS credit, 0 AS n WHERE 0");
}

std::vector<std::string> postingArms(const DayCover& c, const std::string& accounts, std::int64_t lo, std::int64_t hi,
                                     std::optional<std::int64_t> undatedAt) {
  std::vector<std::string> arms;
  // The totals of a key are the sums of its rows in both tables (see running_totals.h).
  for (const char* table : kAccountTotalsTables) {
    if (!c.empty && c.firstDay <= c.lastDay)
      arms.push_back("SELECT account_uuid, day * " + n(kDayMillis) + " AS at, debit, credit, postings AS n FROM " +
                     table + " WHERE account_uuid " + accounts + " AND " + wholeDays(c));
    if (undatedAt && *undatedAt >= lo && *undatedAt <= hi)
      arms.push_back("SELECT account_uuid, " + n(*undatedAt) + " AS at, debit, credit, postings AS n FROM " + table +
                     " WHERE account_uuid " + accounts + " AND day = " + n(kUndatedDay));
  }
  for (const auto& [from, to] : c.pieces)
    arms.push_back("SELECT p.account_uuid AS account_uuid, p.txn_date AS at, " + micro("p.debit_amount") +
                   " AS debit, " + micro("p.credit_amount") + " AS credit, 1 AS n FROM txn_account_postings AS p WHERE p.account_uuid " + accounts + " AND p.txn_date BETWEEN " +
                   n(from) + " AND " + n(to) + " AND " + liveOf("p"));
  return arms;
}

std::string movementRows(const DayCover& c, std::int64_t lo, std::int64_t hi, std::optional<std::int64_t> undatedAt,
                         const std::string& items) {
  return unionOf(movementArms(c, lo, hi, undatedAt, items),
                 "SELECT NULL AS inventory_uuid, 0 AS at, 0 AS qty_in, 0 AS qty_out, 0 AS value_in, 0 AS value_out, "
                 "0 AS opening_value WHERE 0");
}

std::vector<std::string> movementArms(const DayCover& c, std::int64_t lo, std::int64_t hi,
                                      std::optional<std::int64_t> undatedAt, const std::string& items) {
  std::vector<std::string> arms;
  const std::string ofItems = items.empty() ? std::string() : " AND inventory_uuid " + items;
  for (const char* table : kItemTotalsTables) {
    const std::string sums = std::string(", qty_in, qty_out, value_in, value_out, opening_value FROM ") + table +
                             " WHERE business_uuid = ?1" + ofItems;
    if (!c.empty && c.firstDay <= c.lastDay)
      arms.push_back("SELECT inventory_uuid, day * " + n(kDayMillis) + " AS at" + sums + " AND " + wholeDays(c));
    if (undatedAt && *undatedAt >= lo && *undatedAt <= hi)
      arms.push_back("SELECT inventory_uuid, " + n(*undatedAt) + " AS at" + sums + " AND day = " + n(kUndatedDay));
  }
  for (const auto& [from, to] : c.pieces) {
    const auto sums = movementSums("m");
    arms.push_back("SELECT COALESCE(m.inventory_uuid, '') AS inventory_uuid, m.date AS at, " + sums[0] +
                   " AS qty_in, " + sums[1] + " AS qty_out, " + sums[2] + " AS value_in, " + sums[3] +
                   " AS value_out, " + sums[4] + " AS opening_value FROM txn_stock_movements AS m WHERE m.inventory_uuid IN (SELECT "
                   "inventory_uuid FROM " + kItemTotalsTables[0] + " WHERE business_uuid = ?1 UNION SELECT "
                   "inventory_uuid FROM " + kItemTotalsTables[1] + " WHERE business_uuid = ?1) AND m.business_uuid = ?1" +
                   (items.empty() ? std::string() : " AND m.inventory_uuid " + items) + " AND m.date BETWEEN " + n(from) + " AND " + n(to) + " AND " + liveOf("m"));
  }
  return arms;
}

}  // namespace kv::db::totals
