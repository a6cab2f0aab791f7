/*
 * Computes the figures behind the financial statements: each account's debits and credits split at
 * the period's start, the stock value at given instants, and the earnings and export rows made
 * from them. forEachAccountFigures and readStock each build one SQL query over the running totals,
 * whose sums are divided by 1000000 to give amounts. The small functions after them only combine
 * those results in C++. An opening balance is classed once, as before, within or after the period,
 * and that class decides which figure it enters. Earnings take revenue less expenses and the stock
 * values together.
 */
#include "ledger/report_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/balances.h"
#include "data/codes.h"
#include "data/errors.h"
#include "data/session.h"
#include "ledger/ledger_support.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "ledger/postings.h"
#include "ledger/stock.h"
#include "ledger/totals_reads.h"

namespace kv::ledger {

bool isDebitNature(const std::optional<std::string>& masterCode) {
  return masterCode && (*masterCode == "ASST" || *masterCode == "EXPNS");
}

namespace detail {
namespace {

double realOf(const Json& v) { return asReal(v).value_or(0.0); }

}  // namespace

std::int64_t booksStart() { return data::booksStart(); }

bool AccountFigures::debitNature() const { return isDebitNature(masterCode); }
bool AccountFigures::isRevenue() const { return masterCode && *masterCode == "REV"; }
// Covers expenses as well as revenue: these are the accounts that make up the profit and loss.
bool AccountFigures::isIncome() const { return masterCode && (*masterCode == "REV" || *masterCode == "EXPNS"); }

// What the account stood at before the period, in its natural sign. An asset opened at 100 before
// the start, with 50 debited and 30 credited since, gives 120.
double AccountFigures::priorAmount() const {
  return (openingWhen == OpeningWhen::before ? opening : 0.0) + natural(priorDebit, priorCredit);
}
double AccountFigures::periodAmount() const {
  return (openingWhen == OpeningWhen::within ? opening : 0.0) + natural(debit, credit);
}

// The same AccountFigures object is passed to each call and overwritten by the next row, so a
// callback that keeps a figure must copy it. Rows dated from `lower` up to just before `from` are
// the prior sums, and those from `from` to `to` the period's.
void forEachAccountFigures(const std::string& business, TypeScope scope, std::int64_t from, std::int64_t to,
                           std::int64_t lower, bool idle, const std::function<void(const AccountFigures&)>& each) {
  // The postings come from the running totals: whole days from the day totals, the days cut by
  // `lower`, `from` or `to` from the postings themselves. Undated postings lie in no range.
  const std::string accounts = "IN (SELECT uuid FROM chart_of_accounts WHERE business_uuid = ?4)";
  // The placeholders are numbered to match the argument list at the end: from, to, lower,
  // business, books' start. The accounts text relies on ?4 being the business, so the two must
  // change together.
  const std::string posted = postingRows(coverOf(lower, to, {from}), accounts, lower, to, std::nullopt);
  // openingWhen is 0, 1 or 2 and is cast straight to OpeningWhen below, so the numbers must follow
  // that enum. The left join keeps accounts without postings, whose missing sums become 0.
  std::string sql =
      "SELECT a.uuid AS coaUuid, a.name AS coaName, a.account_group_uuid AS groupUuid,"
      " a.account_type_uuid AS coaTypeUuid, t.master_code AS masterCode,"
      " COALESCE(a.opening_balance, 0) AS opening,"
      " CASE WHEN COALESCE(a.opening_balance_date, ?5) < ?1 THEN 0"
      " WHEN COALESCE(a.opening_balance_date, ?5) <= ?2 THEN 1 ELSE 2 END AS openingWhen,"
      " COALESCE(s.priorDebit, 0) / 1000000.0 AS priorDebit, COALESCE(s.priorCredit, 0) / 1000000.0 AS priorCredit,"
      " COALESCE(s.priorCount, 0) AS priorCount, COALESCE(s.debit, 0) / 1000000.0 AS debit,"
      " COALESCE(s.credit, 0) / 1000000.0 AS credit, COALESCE(s.periodCount, 0) AS periodCount"
      " FROM chart_of_accounts AS a"
      " INNER JOIN chart_of_accounts_types AS t ON t.uuid = a.account_type_uuid"
      " LEFT JOIN (SELECT x.account_uuid AS account_uuid,"
      " kv_sum(CASE WHEN x.at < ?1 THEN x.debit END) AS priorDebit, kv_sum(CASE WHEN x.at < ?1 THEN x.credit END) AS priorCredit,"
      " kv_sum(CASE WHEN x.at < ?1 THEN x.n END) AS priorCount,"
      " kv_sum(CASE WHEN x.at >= ?1 THEN x.debit END) AS debit, kv_sum(CASE WHEN x.at >= ?1 THEN x.credit END) AS credit,"
      " kv_sum(CASE WHEN x.at >= ?1 THEN x.n END) AS periodCount"
      " FROM (" + posted + ") AS x GROUP BY x.account_uuid) AS s ON s.account_uuid = a.uuid"
      // A ledger without a deleted flag (an older book) is listed, as every balance counts it.
      " WHERE a.business_uuid = ?4 AND COALESCE(a.is_deleted, 0) = 0";
  if (scope == TypeScope::income) sql += " AND t.master_code IN ('REV', 'EXPNS')";
  // The COALESCE keeps accounts whose type has no master code: NULL NOT IN (...) is NULL in SQL,
  // which would drop them.
  if (scope == TypeScope::position) sql += " AND COALESCE(t.master_code, '') NOT IN ('REV', 'EXPNS')";
  if (!idle) sql += " AND (s.account_uuid IS NOT NULL OR COALESCE(a.opening_balance, 0) <> 0)";
  sql += " GROUP BY a.id";

  // One figure, its texts' buffers reused from row to row.
  AccountFigures f;
  // A text as stored; a number in the text form the statements have always shown; none as "null".
  const auto text = [](const db::RowCursor& row, int column, std::string& into) {
    if (row.isText(column)) {
      const std::string_view v = row.textView(column);
      into.assign(v.data(), v.size());
    } else {
      into = textForm(row.value(column));
    }
  };
  const auto optionalText = [&](const db::RowCursor& row, int column, std::optional<std::string>& into) {
    if (row.isNull(column)) {
      into.reset();
      return;
    }
    if (!into) into.emplace();
    text(row, column, *into);
  };
  const auto real = [](const db::RowCursor& row, int column) { return row.fieldReal(column).value_or(0.0); };
  const auto integer = [](const db::RowCursor& row, int column) { return row.fieldInteger(column).value_or(0); };
  db::forEachRow(db::RE_ZARIRAROdb(), sql, {from, to, lower, business, booksStart()}, [&](const db::RowCursor& row) {
    text(row, 0, f.uuid);
    text(row, 1, f.name);
    optionalText(row, 2, f.groupUuid);
    text(row, 3, f.typeUuid);
    optionalText(row, 4, f.masterCode);
    f.opening = real(row, 5);
    f.openingWhen = static_cast<OpeningWhen>(integer(row, 6));
    f.priorDebit = real(row, 7);
    f.priorCredit = real(row, 8);
    f.priorCount = integer(row, 9);
    f.debit = real(row, 10);
    f.credit = real(row, 11);
    f.periodCount = integer(row, 12);
    each(f);
  });
}

std::vector<AccountFigures> accountFigures(const std::string& business, TypeScope scope, std::int64_t from,
                                           std::int64_t to, std::int64_t lower) {
  std::vector<AccountFigures> out;
  forEachAccountFigures(business, scope, from, to, lower, true, [&](const AccountFigures& f) { out.push_back(f); });
  return out;
}

StockReadings readStock(const std::string& business, const std::vector<std::int64_t>& cutoffs,
                        std::optional<std::int64_t> start,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& openingRanges) {
  StockReadings out;
  // Filled with zeros first, one slot per cutoff or range in the caller's order, so the early
  // returns below still give results of the right size.
  out.values.assign(cutoffs.size(), 0.0);
  out.belowZero.assign(cutoffs.size(), 0.0);
  out.broughtIn.assign(openingRanges.size(), 0.0);
  // The instants read: from the earliest bound asked for to the latest; every cutoff and range
  // bound splits a day, which is then read from the movements themselves.
  std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = kBeginning;
  std::vector<std::int64_t> splits;
  for (std::int64_t c : cutoffs) {
    lo = std::min(lo, start.value_or(kBeginning));
    hi = std::max(hi, c);
    // A cutoff includes its own instant, so the split falls just after it. The largest value has
    // no successor and adding 1 would overflow.
    if (c != std::numeric_limits<std::int64_t>::max()) splits.push_back(c + 1);
  }
  if (start) splits.push_back(*start);
  for (const auto& [a, b] : openingRanges) {
    if (a > b) continue;
    lo = std::min(lo, a);
    hi = std::max(hi, b);
    splits.push_back(a);
    if (b != std::numeric_limits<std::int64_t>::max()) splits.push_back(b + 1);
  }
  // lo and hi start crossed and stay so when no cutoff or range covers an instant; everything is
  // then 0.
  if (lo > hi) return out;
  const std::int64_t undatedAt = booksStart();
  const auto arms = movementArms(coverOf(lo, hi, splits), lo, hi, undatedAt);
  if (arms.empty()) return out;

  // Per item and cutoff: the quantity in stock and the average cost of what came in, both over
  // the movements up to the cutoff (from `start`); the value is their product summed over the
  // items. Each source of rows is summed per item on its own (the totals in their stored order,
  // without a sort), then the sums are added up per item.
  std::vector<Json> args{business};
  // Adds a value and returns its own placeholder. The business holds ?1, so the first value bound
  // is ?2; as each call names the value it added, the order of calls inside one expression does
  // not matter.
  auto bind = [&](std::int64_t v) {
    args.push_back(v);
    return "?" + std::to_string(args.size());
  };
  const std::string from = start ? " AND x.at >= " + bind(*start) : std::string();
  std::string sums, added, outer;
  for (size_t i = 0; i < cutoffs.size(); ++i) {
    const std::string k = std::to_string(i);
    const std::string upTo = "x.at <= " + bind(cutoffs[i]) + from;
    sums += ", kv_sum(CASE WHEN " + upTo + " THEN x.qty_in - x.qty_out END) AS stock" + k + ", kv_sum(CASE WHEN " + upTo +
            " THEN x.value_in END) AS valueIn" + k + ", kv_sum(CASE WHEN " + upTo + " THEN x.qty_in END) AS qtyIn" + k;
    // The 1.0 forces a real division. An item with 10 in for 50 and 4 out has 6 in stock at an
    // average cost of 5, so a value of 30. With nothing in, the cost is NULL and the item adds
    // nothing.
    added += ", kv_sum(stock" + k + ") AS stock" + k + ", kv_sum(valueIn" + k + ") * 1.0 / kv_sum(qtyIn" + k + ") AS cost" + k;
    // An item below zero counts in both figures: 10 in for 50 and 12 out gives -2 at 5, which
    // lowers the value by 10 and puts -10 in belowZero.
    outer += ", TOTAL(stock" + k + " * cost" + k + ") / 1000000.0 AS value" + k + ", TOTAL(CASE WHEN stock" + k +
             " * cost" + k + " < 0 THEN stock" + k + " * cost" + k + " END) / 1000000.0 AS belowZero" + k;
  }
  for (size_t i = 0; i < openingRanges.size(); ++i) {
    const auto& [a, b] = openingRanges[i];
    const std::string k = std::to_string(i);
    sums += ", kv_sum(CASE WHEN x.at BETWEEN " + bind(a) + " AND " + bind(b) + " THEN x.opening_value END) AS opening" + k;
    added += ", kv_sum(opening" + k + ") AS opening" + k;
    outer += ", TOTAL(opening" + k + ") / 1000000.0 AS broughtIn" + k;
  }
  std::string perArm;
  // UNION ALL, since a plain UNION would merge equal rows from two sources and lose one of them.
  for (const auto& arm : arms)
    perArm += (perArm.empty() ? "" : " UNION ALL ") + std::string("SELECT x.inventory_uuid AS inventory_uuid") + sums +
              " FROM (" + arm + ") AS x GROUP BY x.inventory_uuid";
  const std::string sql = "SELECT 0" + outer + " FROM (SELECT inventory_uuid" + added + " FROM (" + perArm +
                          ") GROUP BY inventory_uuid)";
  const auto rows = db::RE_ZARIRAROdb().queryRows(sql, args);
  if (rows.empty()) return out;
  for (size_t i = 0; i < cutoffs.size(); ++i) {
    out.values[i] = realOf(rows.front()["value" + std::to_string(i)]);
    out.belowZero[i] = realOf(rows.front()["belowZero" + std::to_string(i)]);
  }
  for (size_t i = 0; i < openingRanges.size(); ++i)
    out.broughtIn[i] = realOf(rows.front()["broughtIn" + std::to_string(i)]);
  return out;
}

std::vector<double> stockValuesAt(const std::string& business, const std::vector<std::int64_t>& cutoffs,
                                  std::optional<std::int64_t> start) {
  return readStock(business, cutoffs, start, {}).values;
}

double openingStockWithin(const std::string& business, std::int64_t lower, std::int64_t upper) {
  if (lower > upper) return 0;
  return readStock(business, {}, std::nullopt, {{lower, upper}}).broughtIn.front();
}

// Puts all openings on one scale where a debit is positive: an asset's 100 stays 100, a
// liability's 100 becomes -100, and one dated after the period counts 0.
double openingAsDebit(const AccountFigures& f) {
  if (f.openingWhen == OpeningWhen::after) return 0;
  return f.debitNature() ? f.opening : -f.opening;
}

// 0 when the openings balance; above 0 the debit ones are larger. Asset openings of 100 against 80
// of equity give 20.
double netDebitOpenings(const std::vector<AccountFigures>& figures) {
  double net = 0;
  for (const auto& f : figures)
    if (f.openingWhen != OpeningWhen::after) net += openingAsDebit(f);
  return net;
}

ExportCOADetail exportAccount(const AccountFigures& f) {
  ExportCOADetail a;
  a.name = f.name;
  a.isCredit = !f.debitNature();
  // Revenue and expense accounts bring nothing forward. For the others an opening dated within the
  // period is not in priorAmount and joins the debits or credits below instead.
  a.openingBalance = f.isIncome() ? 0.0 : f.priorAmount();
  a.debit = f.debit;
  a.credit = f.credit;
  if (f.openingWhen == OpeningWhen::within) {
    // The sign picks the side: a liability opened at 50 adds 50 to the credits, one opened at -50
    // adds 50 to the debits.
    const double asDebit = f.debitNature() ? f.opening : -f.opening;
    (asDebit > 0 ? a.debit : a.credit) += std::abs(asDebit);
  }
  a.closingBalance = a.openingBalance + f.natural(a.debit, a.credit);
  return a;
}

double earningsOf(const std::vector<AccountFigures>& figures, double (AccountFigures::*amount)() const) {
  double earnings = 0;
  for (const auto& f : figures)
    if (f.isIncome()) earnings += f.earning((f.*amount)());
  return earnings;
}

}  // namespace detail

double StockMovementDao::getCurrentStockValue(std::int64_t endDate, std::optional<std::int64_t> startDate) const {
  return detail::stockValuesAt(requireBusinessUuid(), {endDate}, startDate).front();
}

double AccountPostingDao::getTotalEarningInRange(std::int64_t endDate, std::optional<std::int64_t> startDate) const {
  using namespace detail;
  const std::string business = requireBusinessUuid();
  const std::int64_t from = startDate.value_or(kBeginning);
  auto figures = accountFigures(business, TypeScope::income, from, endDate, from);
  // Without a start everything up to the end counts, undated opening balances included. The
  // opening stock of the range came into the books without being bought: it is no earning.
  const double income = startDate ? earningsOf(figures, &AccountFigures::periodAmount)
                                  : earningsOf(figures, &AccountFigures::cumulativeAmount);
  const double broughtIn = openingStockWithin(business, from, endDate);
  if (!startDate) return income - broughtIn + stockValuesAt(business, {endDate}).front();
  // Cutoffs include their instant, hence justBefore for the stock at the start. With revenue less
  // expenses of 200, stock of 50 before and 90 at the end, and 20 brought in as opening stock, the
  // earnings are 200 - 50 - 20 + 90 = 220.
  auto stock = stockValuesAt(business, {justBefore(*startDate), endDate});
  return income - stock[0] - broughtIn + stock[1];
}

ExportCOADetail AccountPostingDao::getChartOfAccountDetail(const db::Chart_of_account& account, std::int64_t end,
                                                           std::int64_t start) const {
  if (!account.uuid) throw data::DataException("The account has no uuid");
  db::RE_ZARIRAROdb model;
  Json code = account.account_type_uuid
                  ? model.queryScalar("SELECT master_code FROM chart_of_accounts_types WHERE uuid = ?",
                                      {*account.account_type_uuid})
                  : Json();
  if (code.is_null())
    throw data::DataException("The account type of " + account.name.value_or(*account.uuid) + " is not known");
  // The account's postings from the running totals, split at the period's start.
  const std::string posted = detail::postingRows(detail::coverOf(detail::kBeginning, end, {start}), "IN (?1)",
                                                 detail::kBeginning, end, std::nullopt);
  const std::string sql =
      "SELECT TOTAL(CASE WHEN x.at < ?2 THEN x.debit END) / 1000000.0 AS priorDebit,"
      " TOTAL(CASE WHEN x.at < ?2 THEN x.credit END) / 1000000.0 AS priorCredit,"
      " TOTAL(CASE WHEN x.at >= ?2 THEN x.debit END) / 1000000.0 AS debit,"
      " TOTAL(CASE WHEN x.at >= ?2 THEN x.credit END) / 1000000.0 AS credit FROM (" + posted + ") AS x";
  // An aggregate without GROUP BY gives one row even when the account has no postings, so front()
  // has one to read, with sums of 0.
  Json sums = model.queryRows(sql, {*account.uuid, start}).front();

  detail::AccountFigures f;
  f.masterCode = asText(code);
  f.opening = account.opening_balance.value_or(0.0);
  // Undated, the opening counts from the books' start, as in the statements.
  const std::int64_t opened = account.opening_balance_date.value_or(detail::booksStart());
  f.openingWhen = opened > end     ? detail::OpeningWhen::after
                  : opened < start ? detail::OpeningWhen::before
                                   : detail::OpeningWhen::within;
  f.priorDebit = detail::realOf(sums["priorDebit"]);
  f.priorCredit = detail::realOf(sums["priorCredit"]);
  f.debit = detail::realOf(sums["debit"]);
  f.credit = detail::realOf(sums["credit"]);

  // The account's row as the export has it, each figure at the business's decimal places.
  ExportCOADetail d = detail::exportAccount(f);
  d.name = account.name.value_or("");
  d.openingBalance = data::roundToDecimalPlaces(d.openingBalance);
  d.debit = data::roundToDecimalPlaces(d.debit);
  d.credit = data::roundToDecimalPlaces(d.credit);
  // Worked out again from the rounded figures so that the row adds up as shown. At two places an
  // opening of 0.004 and debits of 0.004 show as 0.00 each, and the closing is 0.00, where
  // rounding their exact sum would give 0.01.
  d.closingBalance = data::roundToDecimalPlaces(d.openingBalance + (d.isCredit ? d.credit - d.debit : d.debit - d.credit));
  return d;
}

}  // namespace kv::ledger
