#include "data/balances.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "db/running_totals.h"
#include "db/totals_reads.h"

namespace kv::data {
namespace {

namespace totals = db::totals;

// The ledgers of a set, as a condition on the chart row `a` (the business is bound as ?1).
std::string setCondition(LedgerSet set) {
  switch (set) {
    case LedgerSet::all: return "1";
    case LedgerSet::parties: return "a.is_party = 1";
    case LedgerSet::cashAndBank: return "a.uuid IN (SELECT ledger_uuid FROM cash_bank_accounts WHERE business_uuid = ?1)";
    case LedgerSet::allButParties: return "(COALESCE(a.is_party, 0) = 0 OR a.enable_tracking = 1 OR a.is_bank = 1)";
  }
  return "0";
}

// Whether the set holds (or is picked out of) the parties' ledgers, which a large book has by the
// hundred thousand.
bool isWide(LedgerSet set) { return set != LedgerSet::cashAndBank; }

// The ledgers with running totals (db/running_totals.h): every live posting is counted in the
// totals of its day, so these are all the ledgers that can have any. A select of account uuids.
std::string ledgersWithTotals() {
  std::string out;
  for (const char* table : db::kAccountTotalsTables)
    out += (out.empty() ? "" : " UNION ") + std::string("SELECT account_uuid FROM ") + table;
  return out;
}

// The statement of eachBalanceWhere: each ledger picked by `where` (a condition on the chart row
// `a`; the business is ?1, the books' start ?2, the moment ?3, further values after them) with its
// opening when dated by the moment, the master code that decides its sign, and its live postings
// dated by the moment, in millionths; its columns from 6 on are `extra`.
// `wide`: the condition picks many ledgers (every ledger, or every party's), most of which never
// had a posting. `byUuid`: it names the ledgers by uuid (a list, the ledgers with totals), which
// are then looked up through the uuid's index, not found among the business's hundred thousand.
std::string balanceSql(const std::string& where, bool wide, bool byUuid, std::int64_t asOn, const std::string& extra) {
  // A ledger of an older book may carry no deleted flag: it counts as live in every balance
  // (COALESCE, not the business-scope helper), so that nothing posted to it drops out of a total.
  const std::string business = byUuid ? "+a.business_uuid = ?1" : "a.business_uuid = ?1";
  // The ledgers whose postings are summed: for a wide set, those of the few ledgers with totals
  // that are in the set, each looked up by its uuid, instead of each of a hundred thousand party
  // ledgers. A few named ledgers are looked up themselves.
  const std::string accounts =
      "IN (SELECT a.uuid FROM chart_of_accounts AS a WHERE " +
      (wide ? "a.uuid IN (" + ledgersWithTotals() + ") AND +a.business_uuid = ?1" : business) +
      " AND COALESCE(a.is_deleted, 0) = 0 AND " + where + ")";
  // Each arm (the whole days from the totals, the day cut by the moment from the postings) is
  // summed per ledger on its own, the totals in their stored order without a sort.
  std::string sums;
  for (const std::string& arm :
       totals::postingArms(totals::coverOf(totals::kBeginning, asOn), accounts, totals::kBeginning, asOn, std::nullopt))
    sums += (sums.empty() ? "" : " UNION ALL ") +
            ("SELECT account_uuid, kv_sum(debit) AS debit, kv_sum(credit) AS credit FROM (" + arm + ") GROUP BY account_uuid");
  if (sums.empty()) sums = "SELECT NULL AS account_uuid, 0 AS debit, 0 AS credit WHERE 0";
  return "SELECT a.uuid AS uuid, COALESCE(a.opening_balance, 0) AS opening,"
         " COALESCE(a.opening_balance_date, ?2) <= ?3 AS opened,"
         " COALESCE((SELECT t.master_code FROM chart_of_accounts_types AS t"
         " WHERE TRIM(t.uuid) = TRIM(a.account_type_uuid) LIMIT 1),"
         " (SELECT p.master_account_code FROM txn_account_postings AS p"
         " WHERE p.account_uuid = a.uuid AND p.master_account_code IS NOT NULL LIMIT 1), '') AS code,"
         " x.debit AS debit, x.credit AS credit" + (extra.empty() ? std::string() : ", " + extra) +
         " FROM chart_of_accounts AS a LEFT JOIN (SELECT account_uuid, kv_sum(debit) AS debit, kv_sum(credit) AS credit"
         " FROM (" + sums + ") GROUP BY account_uuid) AS x ON x.account_uuid = a.uuid"
         " WHERE " + business + " AND COALESCE(a.is_deleted, 0) = 0 AND " + where;
}

// A row's postings in the natural sign of its code, in whole millionths: exact, but for sums the
// totals carry as reals (beyond what an integer holds), which come apart.
struct Moved {
  __int128 whole = 0;
  double beyond = 0;
  double value() const { return (static_cast<double>(whole) + beyond) / db::kTotalsScale; }
};
Moved movedOf(const db::RowCursor& row) {
  const std::string_view code = row.isNull(3) ? std::string_view() : row.textView(3);
  const bool debitNature = code == "ASST" || code == "EXPNS";
  Moved out;
  if (row.isInteger(4) && row.isInteger(5)) {
    const __int128 d = row.integer(4), c = row.integer(5);
    out.whole = debitNature ? d - c : c - d;
  } else {
    const double d = row.fieldReal(4).value_or(0.0), c = row.fieldReal(5).value_or(0.0);
    out.beyond = debitNature ? d - c : c - d;
  }
  return out;
}

// Each ledger picked by `where` (see balanceSql) given to `take` with its balance as on the
// moment and its row, whose columns from 6 on are `extra`.
void eachBalanceWhere(const std::string& where, bool wide, std::int64_t asOn, std::vector<Json> args,
                      const std::string& extra, const LedgerBalanceTaker& take) {
  args.insert(args.begin(), {Json(businessScope()), Json(booksStart()), Json(asOn)});
  // Read by position: the parties' ledgers of a large book are many.
  db::forEachRow(db::RE_ZARIRAROdb(), balanceSql(where, wide, !wide, asOn, extra), args, [&](const db::RowCursor& row) {
    if (row.isNull(0)) return;
    const double opening = row.fieldInteger(2).value_or(0) == 1 ? row.fieldReal(1).value_or(0.0) : 0.0;
    take(row.textView(0), opening + movedOf(row).value(), row);
  });
}

std::unordered_map<std::string, double> balancesWhere(const std::string& where, bool wide, std::int64_t asOn,
                                                      std::vector<Json> args) {
  std::unordered_map<std::string, double> out;
  eachBalanceWhere(where, wide, asOn, std::move(args), {},
                   [&out](std::string_view ledger, double balance, const db::RowCursor&) { out[std::string(ledger)] = balance; });
  return out;
}

// The stock of the items picked by `items` (an "IN (...)" condition on an item uuid, or empty
// for every item; the business is ?1), as on the moment.
std::unordered_map<std::string, ItemStock> stocksWhere(const std::string& items, std::int64_t asOn,
                                                       std::vector<Json> args) {
  std::string sums;
  for (const std::string& arm : totals::movementArms(totals::coverOf(totals::kBeginning, asOn), totals::kBeginning,
                                                     asOn, booksStart(), items))
    sums += (sums.empty() ? "" : " UNION ALL ") +
            ("SELECT inventory_uuid, kv_sum(qty_in) AS qty_in, kv_sum(qty_out) AS qty_out, kv_sum(value_in) AS value_in, "
             "kv_sum(value_out) AS value_out FROM (" + arm + ") GROUP BY inventory_uuid");
  std::unordered_map<std::string, ItemStock> out;
  if (sums.empty()) return out;
  args.insert(args.begin(), Json(businessScope()));
  const std::string sql =
      "SELECT inventory_uuid, TOTAL(qty_in) AS qty_in, TOTAL(qty_out) AS qty_out, TOTAL(value_in) AS value_in, "
      "TOTAL(value_out) AS value_out FROM (" + sums + ") GROUP BY inventory_uuid";
  // Read by position: a large book has tens of thousands of items.
  db::forEachRow(db::RE_ZARIRAROdb(), sql, args, [&out](const db::RowCursor& row) {
    if (row.isNull(0)) return;
    const double in = row.fieldReal(1).value_or(0.0), moved = row.fieldReal(2).value_or(0.0);
    ItemStock s;
    s.quantity = (in - moved) / db::kTotalsScale;
    if (in != 0) s.value = (in - moved) * (row.fieldReal(3).value_or(0.0) / in) / db::kTotalsScale;
    s.quantityOut = moved / db::kTotalsScale;
    s.valueOut = row.fieldReal(4).value_or(0.0) / db::kTotalsScale;
    out[row.text(0)] = s;
  });
  return out;
}

}  // namespace

std::int64_t booksStart() {
  // Whatever year the settings name: moving the financial year's start never drops an undated
  // opening from an earlier statement.
  return totals::kBeginning;
}

std::unordered_map<std::string, double> ledgerBalancesAsOn(LedgerSet set, std::int64_t asOn) {
  return balancesWhere(setCondition(set), isWide(set), asOn, {});
}

void forEachLedgerBalanceAsOn(LedgerSet set, std::int64_t asOn, const std::string& extra, const LedgerBalanceTaker& take) {
  eachBalanceWhere(setCondition(set), isWide(set), asOn, {}, extra, take);
}

double LedgerBalanceSum::value() const {
  return (static_cast<double>(millionths) + beyondMillionths) / db::kTotalsScale;
}

std::vector<LedgerBalanceSum> sumLedgerBalancesAsOn(LedgerSet set, std::int64_t asOn, int groups,
                                                    const std::function<int(std::string_view ledger)>& groupOf) {
  std::vector<LedgerBalanceSum> out(static_cast<std::size_t>(std::max(groups, 0)));
  const auto groupAt = [&](std::string_view ledger) -> LedgerBalanceSum* {
    const int g = groupOf(ledger);
    return g >= 0 && g < groups ? &out[static_cast<std::size_t>(g)] : nullptr;
  };
  const std::string where = setCondition(set);
  const std::vector<Json> args{Json(businessScope()), Json(booksStart()), Json(asOn)};
  // The openings of every ledger of the set, as whole millionths, each counted in its group. The
  // chart is read in its stored order, not through the business's index, for a set that is most
  // of it. A ledger without a deleted flag counts, as in balanceSql.
  db::forEachRow(db::RE_ZARIRAROdb(),
                 std::string("SELECT a.uuid, CASE WHEN COALESCE(a.opening_balance_date, ?2) <= ?3 THEN ") +
                     db::micro("a.opening_balance") + " END FROM chart_of_accounts AS a WHERE " +
                     (isWide(set) ? "+" : "") + "a.business_uuid = ?1 AND COALESCE(a.is_deleted, 0) = 0 AND " + where,
                 args, [&](const db::RowCursor& row) {
                   if (row.isNull(0)) return;
                   LedgerBalanceSum* sum = groupAt(row.textView(0));
                   if (!sum) return;
                   ++sum->ledgers;
                   if (row.isInteger(1))
                     sum->millionths += row.integer(1);
                   else if (row.isNumber(1))
                     sum->beyondMillionths += row.real(1);
                 });
  // The postings, of the ledgers of the set that have any, each in the sign of its type.
  db::forEachRow(db::RE_ZARIRAROdb(),
                 balanceSql("a.uuid IN (" + ledgersWithTotals() + ") AND " + where, isWide(set), true, asOn, {}),
                 args,
                 [&](const db::RowCursor& row) {
                   if (row.isNull(0) || (row.isNull(4) && row.isNull(5))) return;
                   LedgerBalanceSum* sum = groupAt(row.textView(0));
                   if (!sum) return;
                   const Moved moved = movedOf(row);
                   sum->millionths += moved.whole;
                   sum->beyondMillionths += moved.beyond;
                 });
  return out;
}

std::unordered_map<std::string, double> ledgerBalancesAsOn(const std::vector<std::string>& ledgers, std::int64_t asOn) {
  if (ledgers.empty()) return {};
  Json list = Json::array();
  for (const std::string& ledger : ledgers) list.push_back(ledger);
  return balancesWhere("a.uuid IN (SELECT value FROM json_each(?4))", false, asOn, {Json(list.dump())});
}

double ledgerBalanceAsOn(const std::string& ledgerUuid, std::int64_t asOn) {
  const auto found = balancesWhere("a.uuid = ?4", false, asOn, {Json(ledgerUuid)});
  const auto it = found.find(ledgerUuid);
  return it == found.end() ? 0.0 : it->second;
}

bool ledgerHasPostings(const std::string& ledgerUuid) {
  const Json found = db::RE_ZARIRAROdb().queryScalar(
      "SELECT EXISTS (SELECT 1 FROM txn_account_postings AS p WHERE p.account_uuid = ?1 AND NOT EXISTS (SELECT 1 FROM "
      "txn_common_journal AS j WHERE j.txn_uuid = COALESCE(p.txn_uuid, '') AND j.is_deleted = 1))",
      {Json(ledgerUuid)});
  return asInteger(found).value_or(0) == 1;
}

std::unordered_map<std::string, ItemStock> itemStocksAsOn(std::int64_t asOn) { return stocksWhere({}, asOn, {}); }

std::unordered_map<std::string, ItemStock> itemStocksAsOn(const std::vector<std::string>& items, std::int64_t asOn) {
  if (items.empty()) return {};
  Json list = Json::array();
  for (const std::string& item : items) list.push_back(item);
  return stocksWhere("IN (SELECT value FROM json_each(?2))", asOn, {Json(list.dump())});
}

ItemStock itemStockAsOn(const std::string& itemUuid, std::int64_t asOn) {
  const auto found = stocksWhere("= ?2", asOn, {Json(itemUuid)});
  const auto it = found.find(itemUuid);
  return it == found.end() ? ItemStock{} : it->second;
}

std::vector<StockShortfall> stockShortfalls(const std::vector<std::pair<std::string, double>>& outgoing,
                                            std::int64_t documentDate, std::int64_t now,
                                            const std::optional<std::string>& replacing) {
  std::vector<std::string> items;
  std::unordered_map<std::string, double> going;
  for (const auto& [item, qty] : outgoing) {
    if (item.empty() || qty <= 0) continue;
    if (!going.count(item)) items.push_back(item);
    going[item] += qty;
  }
  std::vector<StockShortfall> out;
  if (items.empty()) return out;
  Json list = Json::array();
  for (const std::string& item : items) list.push_back(item);
  // Products only, by name; services hold no stock.
  std::unordered_map<std::string, std::string> products;
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT uuid, name FROM inventory WHERE uuid IN (SELECT value FROM json_each(?1)) AND business_uuid = ?2"
                 " AND COALESCE(is_product, 1) = 1",
                 {Json(list.dump()), Json(businessScope())},
                 [&](const db::RowCursor& row) { products[row.text(0)] = row.fieldText(1).value_or(""); });
  // What the stored document moves as on a moment (an edit replaces it).
  const auto ownAsOn = [&](std::int64_t asOn) {
    std::unordered_map<std::string, double> own;
    if (!replacing) return own;
    db::forEachRow(db::RE_ZARIRAROdb(),
                   "SELECT inventory_uuid, TOTAL(CASE WHEN adj_type = 'INCR' THEN qty ELSE -qty END) FROM"
                   " txn_stock_movements WHERE txn_uuid = ?1 AND date <= ?2 GROUP BY inventory_uuid",
                   {Json(*replacing), Json(asOn)},
                   [&](const db::RowCursor& row) { own[row.text(0)] = row.fieldReal(1).value_or(0.0); });
    return own;
  };
  // At each moment: the stock without the stored document, and with it as stored. An item is
  // named when the document takes it below zero and lower than the stored document left it (an
  // edit that goes no further below zero is not asked about again).
  std::unordered_map<std::string, double> lowest;
  std::unordered_set<std::string> further;
  const auto micro = [](double v) { return std::llround(v * db::kTotalsScale); };
  for (const std::int64_t asOn : {documentDate, std::max(documentDate, now)}) {
    const auto stocks = itemStocksAsOn(items, asOn);
    const auto own = ownAsOn(asOn);
    for (const std::string& item : items) {
      const auto s = stocks.find(item);
      const auto o = own.find(item);
      const double stored = s == stocks.end() ? 0.0 : s->second.quantity;
      const double stock = stored - (o == own.end() ? 0.0 : o->second);
      const auto l = lowest.find(item);
      if (l == lowest.end() || stock < l->second) lowest[item] = stock;
      // Compared at the quantities' six places, as the totals keep them.
      const std::int64_t after = micro(stock - going[item]);
      if (after < 0 && after < micro(stored)) further.insert(item);
    }
  }
  for (const std::string& item : items) {
    const auto p = products.find(item);
    if (p == products.end() || !further.count(item)) continue;
    out.push_back({item, p->second, lowest[item], going[item]});
  }
  return out;
}

std::string shortfallMessage(const std::vector<StockShortfall>& shortfalls) {
  if (shortfalls.empty()) return {};
  // Up to three places, no trailing zeros: "16", "-2.5".
  const auto number = [](double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", std::round(v * 1000) / 1000 + 0.0);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? std::string("0") : s;
  };
  std::string parts;
  for (std::size_t i = 0; i < shortfalls.size(); ++i) {
    const auto& s = shortfalls[i];
    if (i) parts += i + 1 == shortfalls.size() ? " and " : ", ";
    parts += s.name + " (" + number(s.inStock) + " in stock, " + number(s.goingOut) + " going out)";
  }
  return shortfalls.size() == 1 ? "Stock of " + parts + " goes below zero." : "Stocks of " + parts + " go below zero.";
}

double stockValueOf(const std::unordered_map<std::string, ItemStock>& stocks) {
  double value = 0;
  for (const auto& [uuid, stock] : stocks) value += stock.value.value_or(0.0);
  return value;
}

}  // namespace kv::data
