#include "home/dashboard_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/balances.h"
#include "data/codes.h"
#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "db/running_totals.h"
#include "db/totals_reads.h"
#include "home/dashboard_bloc.h"
#include "platform/clock.h"

namespace kv::app::home {

namespace {

constexpr const char* kVoided = "TRVD";

std::vector<Json> rows(const std::string& sql, const std::vector<Json>& args) {
  return db::RE_ZARIRAROdb().queryRows(sql, args);
}

double real(const Json& v) { return asReal(v).value_or(0); }

// A ledger's sums in millionths, as the totals keep them.
// Wider than the totals' integers: a ledger's sums over many days may pass what one holds.
struct Millionths {
  __int128 debitBefore = 0, creditBefore = 0, debit = 0, credit = 0;
};

PostedSums sumsOf(__int128 debit, __int128 credit, const std::string& code) {
  return PostedSums{static_cast<double>(debit) / 1e6, static_cast<double>(credit) / 1e6, code};
}

double movementOf(const std::unordered_map<std::string, PostedSums>& sums, const std::string& account) {
  auto it = sums.find(account);
  return it == sums.end() ? 0 : it->second.movement();
}

}  // namespace

FinancialYear financialYearOf(std::int64_t millis) {
  const platform::LocalDateTime now = platform::toLocalDateTime(millis);
  const int startYear = now.month <= 3 ? now.year - 1 : now.year;
  platform::LocalDateTime first{.year = startYear, .month = 4, .day = 1};
  // The year ends at the last millisecond of 31 March: a document at 23:59:59.500 belongs to it.
  platform::LocalDateTime next{.year = startYear + 1, .month = 4, .day = 1};
  return {platform::fromLocalDateTime(first), platform::fromLocalDateTime(next) - 1};
}

double PostedSums::movement() const {
  return masterCode == "ASST" || masterCode == "EXPNS" ? debit - credit : credit - debit;
}

namespace {
// The sales documents of the dashboard's rule: live invoices (counted up) and sales returns
// (counted down) of the business dated within [?3, ?4]; `amount` is the signed amount.
constexpr const char* kSales =
    "SELECT party_uuid, txn_date, CASE WHEN module_type = 'INV' THEN txn_amount ELSE -txn_amount END AS amount "
    "FROM txn_common_journal WHERE business_uuid = ?1 AND module_type IN ('INV', 'SCN') AND txn_status <> ?2 "
    "AND is_deleted = 0 AND txn_date BETWEEN ?3 AND ?4";
// The purchase documents of the same rule: live bills up, debit notes (purchase returns) down.
constexpr const char* kPurchases =
    "SELECT party_uuid, txn_date, CASE WHEN module_type = 'PBL' THEN txn_amount ELSE -txn_amount END AS amount "
    "FROM txn_common_journal WHERE business_uuid = ?1 AND module_type IN ('PBL', 'PDN') AND txn_status <> ?2 "
    "AND is_deleted = 0 AND txn_date BETWEEN ?3 AND ?4";

double totalAsOn(const char* documents, std::int64_t asOn) {
  const auto result = rows(std::string("SELECT TOTAL(amount) AS total FROM (") + documents + ")",
                           {Json(data::businessScope()), Json(kVoided), Json(financialYearOf(asOn).first), Json(asOn)});
  return result.empty() ? 0 : real(result.front()["total"]);
}
}  // namespace

double salesAsOn(std::int64_t asOn) { return totalAsOn(kSales, asOn); }

double purchasesAsOn(std::int64_t asOn) { return totalAsOn(kPurchases, asOn); }

namespace {

// A row of `totalAmount` by `yearMonth` ("YYYY-MM"); nothing for a row whose month cannot be read.
std::optional<MonthTotal> monthTotalOf(const Json& row) {
  const std::string ym = asText(row["yearMonth"]).value_or("");
  const auto y = parseIntegerText(ym.substr(0, 4));
  const auto m = ym.size() >= 7 ? parseIntegerText(ym.substr(5, 2)) : std::nullopt;
  if (!y || !m) return std::nullopt;
  return MonthTotal{static_cast<int>(*y), static_cast<int>(*m), real(row["totalAmount"])};
}

std::vector<MonthTotal> monthlyOf(const char* documents, std::int64_t asOn) {
  std::vector<MonthTotal> out;
  for (const Json& row : rows(std::string("SELECT TOTAL(amount) AS totalAmount, strftime('%Y-%m', txn_date/1000, "
                                          "'unixepoch', 'localtime') AS yearMonth FROM (") +
                                  documents + ") GROUP BY yearMonth ORDER BY yearMonth",
                              {Json(data::businessScope()), Json(kVoided), Json(financialYearOf(asOn).first),
                               Json(asOn)})) {
    if (auto month = monthTotalOf(row)) out.push_back(*month);
  }
  return out;
}

}  // namespace

std::vector<MonthTotal> monthlySales(std::int64_t asOn) { return monthlyOf(kSales, asOn); }

std::vector<MonthTotal> monthlyPurchases(std::int64_t asOn) { return monthlyOf(kPurchases, asOn); }

std::vector<db::Txn_common_journal> latestInvoices() {
  // The five newest of each kind, each read backwards through the (business, kind, date) index,
  // then the five newest of those; the later row first among documents of one date.
  const auto newestOf = [](const char* module) {
    return std::string("SELECT * FROM (SELECT * FROM txn_common_journal WHERE business_uuid = ?1 AND module_type = '") +
           module + "' AND txn_status != ?2 AND is_deleted = 0 ORDER BY txn_date DESC, id DESC LIMIT 5)";
  };
  return db::Txn_common_journal::fromMapList(
      rows(newestOf("INV") + " UNION ALL " + newestOf("PBL") + " ORDER BY txn_date DESC, id DESC LIMIT 5",
           {Json(data::businessScope()), Json(kVoided)}));
}

std::vector<StockData> topStockItems(const std::unordered_map<std::string, data::ItemStock>& stocks, bool byQuantity) {
  // What went out of each item by the moment the stocks stand at (data/balances.h), the items
  // with none left out; the largest first, an item's uuid deciding between equal ones.
  std::vector<std::pair<const std::string*, const data::ItemStock*>> moved;
  for (const auto& [uuid, stock] : stocks)
    if (stock.quantityOut != 0 || stock.valueOut != 0) moved.emplace_back(&uuid, &stock);
  const auto key = [byQuantity](const data::ItemStock& s) { return byQuantity ? s.quantityOut : s.valueOut; };
  const std::size_t shown = std::min<std::size_t>(moved.size(), 5);
  std::partial_sort(moved.begin(), moved.begin() + static_cast<std::ptrdiff_t>(shown), moved.end(),
                    [&key](const auto& a, const auto& b) {
                      const double ka = key(*a.second), kb = key(*b.second);
                      return ka != kb ? ka > kb : *a.first < *b.first;
                    });
  std::vector<StockData> out;
  for (std::size_t i = 0; i < shown; ++i) {
    const auto item = db::Inventory().select().uuid().equals(*moved[i].first).toSingle();
    out.push_back({item ? item->name.value_or("") : std::string(), moved[i].second->quantityOut,
                   moved[i].second->valueOut});
  }
  return out;
}

std::int64_t itemCount() {
  return db::Inventory().select().liveInBusiness(data::businessScope()).toCount();
}

void scaleBars(std::vector<BarChartData>& accounts) {
  double largest = 0;
  for (const auto& a : accounts) largest = std::max(largest, std::abs(a.balance));
  if (largest == 0) return;
  for (auto& a : accounts) a.barValue = a.balance / largest * 6;
}

namespace {

// The kind of the party that names a ledger, for the debtors and creditors.
enum PartyKind : int { kNoKind = -1, kCustomer = 0, kOtherParty = 1 };

// Each party ledger's kind: that of the first live party of the business that names it (none when
// no party does, or its type is empty), from one pass over the business's parties in their stored
// order. The uuids are kept in large blocks, not one allocation each: a book may hold a hundred
// thousand parties.
class LedgerKinds {
 public:
  LedgerKinds() {
    db::forEachRow(db::RE_ZARIRAROdb(),
                   "SELECT ledger_uuid, primary_type FROM party WHERE " + db::liveInBusinessSql({}, "?1", true) +
                       " AND ledger_uuid IS NOT NULL ORDER BY rowid",
                   {Json(data::businessScope())}, [this](const db::RowCursor& row) {
                     const std::string_view ledger = row.textView(0);
                     if (kinds_.find(ledger) != kinds_.end()) return;
                     const std::string_view type = row.isNull(1) ? std::string_view() : row.textView(1);
                     kinds_.emplace(keep(ledger), type == "Customer" ? kCustomer : type.empty() ? kNoKind : kOtherParty);
                   });
  }
  int of(std::string_view ledger) const {
    const auto it = kinds_.find(ledger);
    return it == kinds_.end() ? kNoKind : it->second;
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  // A copy of the text that stays where it is while this lives: a block is never filled beyond
  // the room it was made with, so its characters never move.
  std::string_view keep(std::string_view text) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size())
      blocks_.emplace_back().reserve(std::max(kBlock, text.size()));
    std::string& block = blocks_.back();
    const std::size_t at = block.size();
    block.append(text);
    return {block.data() + at, text.size()};
  }
  std::vector<std::string> blocks_;
  std::unordered_map<std::string_view, int> kinds_;
};

}  // namespace

PartyFigures partyTotalsAsOn(std::int64_t asOn) {
  const LedgerKinds kinds;
  const auto sums = data::sumLedgerBalancesAsOn(data::LedgerSet::parties, asOn, 2,
                                                [&kinds](std::string_view ledger) { return kinds.of(ledger); });
  PartyFigures out;
  out.debtors = sums[kCustomer].value();
  out.creditors = sums[kOtherParty].value();
  out.customerCount = sums[kCustomer].ledgers;
  return out;
}

PartyFigures partyFigures(std::int64_t asOn) {
  PartyFigures out = partyTotalsAsOn(asOn);
  out.customers = topCustomers(asOn);
  return out;
}

LedgerSums ledgerSums(std::int64_t yearStart, std::int64_t asOn) {
  LedgerSums out;
  out.asOn = asOn;
  out.yearStart = yearStart;
  // The live ledgers that are tracked, found on the way: the reads below look them up by uuid
  // instead of going through every ledger of the business again.
  Json tracked = Json::array();
  // Each live ledger's balance but the parties', and the ledgers the cards list, with what they
  // show of them: read here rather than by going through the business's every ledger again.
  std::vector<std::pair<std::int64_t, LedgerSums::Ledger>> banks, watched;
  data::forEachLedgerBalanceAsOn(
      data::LedgerSet::allButParties, asOn,
      "a.enable_tracking = 1 AND a.is_deleted = 0, a.is_bank = 1 AND a.is_deleted = 0, a.rowid, a.name,"
      " a.opening_balance, a.opening_balance_date",
      [&](std::string_view ledger, double balance, const db::RowCursor& row) {
        out.balances.emplace(ledger, balance);
        const bool isWatched = row.fieldInteger(6).value_or(0) == 1, isBank = row.fieldInteger(7).value_or(0) == 1;
        if (!isWatched && !isBank) return;
        const LedgerSums::Ledger l{std::string(ledger), row.fieldText(9).value_or(""), row.fieldReal(10).value_or(0.0),
                                   row.fieldInteger(11)};
        if (isWatched) {
          tracked.push_back(l.uuid);
          watched.emplace_back(row.integer(8), l);
        }
        if (isBank) banks.emplace_back(row.integer(8), l);
      });
  // In stored order, as the cards list them.
  for (auto [from, to] : {std::pair{&banks, &out.banks}, std::pair{&watched, &out.watched}}) {
    std::sort(from->begin(), from->end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [rowid, ledger] : *from) to->push_back(std::move(ledger));
  }
  // The banks' ledgers of a liability type (the type's code, or else the one their postings carry)
  // hold what is owed: a loan or a credit card is not cash.
  if (!out.banks.empty()) {
    Json bankList = Json::array();
    for (const auto& b : out.banks) bankList.push_back(b.uuid);
    std::unordered_map<std::string, bool> owed;
    for (const Json& row : rows("SELECT a.uuid, COALESCE(t.master_code, (SELECT p.master_account_code FROM "
                                "txn_account_postings AS p WHERE p.account_uuid = a.uuid LIMIT 1)) AS code FROM "
                                "chart_of_accounts AS a LEFT JOIN chart_of_accounts_types AS t ON t.uuid = "
                                "a.account_type_uuid WHERE a.uuid IN (SELECT value FROM json_each(?2)) AND "
                                "+a.business_uuid = ?1",
                                {Json(data::businessScope()), Json(bankList.dump())}))
      owed[asText(row["uuid"]).value_or("")] = asText(row["code"]).value_or("") == "LBTS";
    for (auto& b : out.banks) b.owed = owed[b.uuid];
  }
  // The tracked ledgers' postings split at the year's start. Each arm of the read (the whole days
  // from the totals, the days cut by the year's start and by now from the postings) is summed per
  // account on its own, the totals in their stored order without a sort; the arms' sums are added
  // here. Undated postings lie in no range.
  namespace t = db::totals;
  const std::string accounts = "IN (SELECT value FROM json_each(?3))";
  const std::string trackedList = tracked.dump();
  std::string sql;
  for (const std::string& arm :
       t::postingArms(t::coverOf(t::kBeginning, asOn, {yearStart}), accounts, t::kBeginning, asOn, std::nullopt))
    sql += (sql.empty() ? "" : " UNION ALL ") +
           ("SELECT account_uuid, kv_sum(CASE WHEN at < ?2 THEN debit END) AS debit_before, kv_sum(CASE WHEN at < ?2 "
            "THEN credit END) AS credit_before, kv_sum(debit) AS debit, kv_sum(credit) AS credit FROM (" + arm +
            ") GROUP BY account_uuid");
  std::unordered_map<std::string, Millionths> sums;
  // A sum beyond what an integer holds comes as a real.
  const auto whole = [](const Json& v) -> __int128 {
    if (const auto i = asInteger(v)) return *i;
    return static_cast<__int128>(asReal(v).value_or(0.0));
  };
  if (!sql.empty())
    for (const Json& row : rows(sql, {Json(data::businessScope()), Json(yearStart), Json(trackedList)})) {
      Millionths& m = sums[asText(row["account_uuid"]).value_or("")];
      m.debitBefore += whole(row["debit_before"]);
      m.creditBefore += whole(row["credit_before"]);
      m.debit += whole(row["debit"]);
      m.credit += whole(row["credit"]);
    }
  // The code that decides a balance's sign is that of the account's type, as in the statements,
  // or else the one its postings carry.
  for (const Json& row : rows("SELECT a.uuid, t.master_code AS type_code, (SELECT p.master_account_code FROM "
                              "txn_account_postings AS p WHERE p.account_uuid = a.uuid LIMIT 1) AS posted_code FROM "
                              "chart_of_accounts AS a LEFT JOIN chart_of_accounts_types AS t ON t.uuid = "
                              "a.account_type_uuid WHERE a.uuid IN (SELECT value FROM json_each(?2)) AND +a.business_uuid = ?1 AND "
                              "a.enable_tracking = 1",
                              {Json(data::businessScope()), Json(trackedList)})) {
    const std::string account = asText(row["uuid"]).value_or("");
    const auto typeCode = asText(row["type_code"]);
    out.typeCode[account] = typeCode.value_or("");
    auto it = sums.find(account);
    if (it == sums.end()) continue;
    const std::string code = typeCode ? *typeCode : asText(row["posted_code"]).value_or("");
    const Millionths& m = it->second;
    out.before[account] = sumsOf(m.debitBefore, m.creditBefore, code);
    out.since[account] = sumsOf(m.debit - m.debitBefore, m.credit - m.creditBefore, code);
  }
  return out;
}

double balanceOf(const LedgerSums& sums, const std::string& account) {
  const auto it = sums.balances.find(account);
  return it == sums.balances.end() ? 0.0 : it->second;
}

CashBankFigures cashBankFigures(const LedgerSums& sums) {
  CashBankFigures out;
  for (const auto& account : sums.banks) {
    // A liability's balance is what is owed on it (credits less debits): shown below zero and
    // kept out of the cash the business holds.
    const double balance = account.owed ? 0.0 - balanceOf(sums, account.uuid) : balanceOf(sums, account.uuid);
    if (!account.owed) out.total += balance;
    out.accounts.push_back({account.name, balance, 0});
  }
  scaleBars(out.accounts);
  return out;
}

std::vector<CustomersData> topCustomers(std::int64_t asOn) {
  // Each active customer's sales by the dashboard's rule; the five highest, with that figure. The
  // parties with sales in the year are looked up by uuid, each in turn (CROSS JOIN keeps that
  // order, the unary plus keeps the type's index out): a book may hold fifty thousand customers,
  // most without a sale.
  std::vector<CustomersData> out;
  for (const Json& row : rows(
           std::string("SELECT p.name AS name, s.sales AS sales FROM (SELECT party_uuid, TOTAL(amount) AS sales FROM (") +
               kSales +
               ") WHERE party_uuid IS NOT NULL GROUP BY party_uuid) AS s CROSS JOIN party AS p ON "
               "p.uuid = s.party_uuid AND " +
               db::activeInBusinessSql("p", "?1", true) +
               " AND +p.primary_type = 'Customer' ORDER BY s.sales DESC, p.name, p.uuid",
           {Json(data::businessScope()), Json(kVoided), Json(financialYearOf(asOn).first), Json(asOn)})) {
    const double sales = real(row["sales"]);
    if (data::roundToDecimalPlaces(sales) <= 0) break;  // what was all returned or voided is no sale
    out.push_back({asText(row["name"]).value_or(""), sales});
    if (out.size() == 5) break;
  }
  return out;
}

bool ledgerSumsStand(std::int64_t from, std::int64_t to) {
  if (to < from) return false;
  if (to == from) return true;
  const std::int64_t start = data::booksStart();
  if (start > from && start <= to) return false;  // undated openings count from the books' start
  // A live posting dated in the span is in the totals of its day; only the postings of the
  // accounts with totals on those days are looked at, each through its (account, date) index.
  std::string days;
  for (const char* table : db::kAccountTotalsTables)
    days += std::string(days.empty() ? "" : " UNION ") + "SELECT account_uuid FROM " + table + " WHERE day BETWEEN ?4 AND ?5";
  const Json moved = db::RE_ZARIRAROdb().queryScalar(
      "SELECT EXISTS (SELECT 1 FROM txn_account_postings AS p WHERE p.account_uuid IN (" + days +
          ") AND p.txn_date > ?2 AND p.txn_date <= ?3)"
          " OR EXISTS (SELECT 1 FROM chart_of_accounts WHERE business_uuid = ?1 AND opening_balance_date > ?2"
          " AND opening_balance_date <= ?3)",
      {Json(data::businessScope()), Json(from), Json(to), Json(db::dayOf(from)), Json(db::dayOf(to))});
  return asInteger(moved).value_or(1) == 0;
}

std::vector<AccountWatchlistData> watchList(const LedgerSums& sums) {
  // As the trial-balance export of [yearStart, now] has them: the balance brought forward, the
  // year's debits and credits, the balance now. A revenue or expense ledger's opening dated in the
  // year is part of the year's movement; any other ledger's is part of what it brings forward.
  const std::int64_t now = sums.asOn, yearStart = sums.yearStart;
  std::vector<AccountWatchlistData> out;
  const std::int64_t booksStart = data::booksStart();
  for (const auto& account : sums.watched) {
    auto later = sums.since.find(account.uuid);
    PostedSums moved = later == sums.since.end() ? PostedSums{} : later->second;
    auto typed = sums.typeCode.find(account.uuid);
    const std::string code = typed == sums.typeCode.end() ? std::string() : typed->second;
    if (!code.empty()) moved.masterCode = code;
    double opening = movementOf(sums.before, account.uuid);
    // An opening balance counts from its date (an undated one from the books' start), a posting
    // from its date, as in the statements.
    const std::int64_t opened = account.openingDate.value_or(booksStart);
    const double openingBalance = account.opening;
    if (opened < yearStart) {
      opening += openingBalance;
    } else if (opened <= now) {
      if (code == "REV" || code == "EXPNS") {
        const double asDebit = code == "EXPNS" ? openingBalance : -openingBalance;
        (asDebit > 0 ? moved.debit : moved.credit) += std::abs(asDebit);
      } else {
        opening += openingBalance;
      }
    }
    // The closing balance is the ledger's balance as on now, as every screen shows it.
    out.push_back({account.name, opening, moved.credit, moved.debit, balanceOf(sums, account.uuid)});
  }
  return out;
}

}  // namespace kv::app::home
