#include "ledger/report_queries.h"

#include <algorithm>

#include "data/errors.h"
#include "data/session.h"
#include "ledger/ledger_support.h"
#include "db/database.h"
#include "ledger/postings.h"
#include "ledger/stock.h"

namespace kv::ledger {

bool isDebitNature(const std::optional<std::string>& masterCode) {
  return masterCode && (*masterCode == "ASST" || *masterCode == "EXPNS");
}

namespace detail {
namespace {

double realOf(const Json& v) { return asReal(v).value_or(0.0); }
std::int64_t integerOf(const Json& v) { return asInteger(v).value_or(0); }
std::optional<std::string> textOf(const Json& v) { return asText(v); }

}  // namespace

std::int64_t booksStart() {
  const auto start = data::financialSettings().fy_start_date;
  return start ? *start : kBeginning;
}

// The deleted documents are few; their list is made once per statement.
std::string liveRow(const char* alias) {
  return std::string("COALESCE(") + alias +
         ".txn_uuid, '') NOT IN (SELECT txn_uuid FROM txn_common_journal WHERE is_deleted = 1 AND txn_uuid IS NOT NULL)";
}

bool AccountFigures::debitNature() const { return isDebitNature(masterCode); }
bool AccountFigures::isRevenue() const { return masterCode && *masterCode == "REV"; }
bool AccountFigures::isIncome() const { return masterCode && (*masterCode == "REV" || *masterCode == "EXPNS"); }

double AccountFigures::priorAmount() const {
  return (openingWhen == OpeningWhen::before ? opening : 0.0) + natural(priorDebit, priorCredit);
}
double AccountFigures::periodAmount() const {
  return (openingWhen == OpeningWhen::within ? opening : 0.0) + natural(debit, credit);
}

std::vector<AccountFigures> accountFigures(const std::string& business, TypeScope scope, std::int64_t from,
                                           std::int64_t to, std::int64_t lower) {
  std::string sql =
      "SELECT a.uuid AS coaUuid, a.name AS coaName, a.account_group_uuid AS groupUuid,"
      " a.account_type_uuid AS coaTypeUuid, t.master_code AS masterCode,"
      " COALESCE(a.opening_balance, 0) AS opening,"
      " CASE WHEN COALESCE(a.opening_balance_date, ?5) < ?1 THEN 0"
      " WHEN COALESCE(a.opening_balance_date, ?5) <= ?2 THEN 1 ELSE 2 END AS openingWhen,"
      " TOTAL(CASE WHEN p.txn_date < ?1 THEN p.debit_amount END) AS priorDebit,"
      " TOTAL(CASE WHEN p.txn_date < ?1 THEN p.credit_amount END) AS priorCredit,"
      " COUNT(CASE WHEN p.txn_date < ?1 THEN 1 END) AS priorCount,"
      " TOTAL(CASE WHEN p.txn_date >= ?1 THEN p.debit_amount END) AS debit,"
      " TOTAL(CASE WHEN p.txn_date >= ?1 THEN p.credit_amount END) AS credit,"
      " COUNT(CASE WHEN p.txn_date >= ?1 THEN 1 END) AS periodCount"
      " FROM chart_of_accounts AS a"
      " INNER JOIN chart_of_accounts_types AS t ON t.uuid = a.account_type_uuid"
      " LEFT JOIN txn_account_postings AS p ON p.account_uuid = a.uuid AND p.txn_date >= ?3 AND p.txn_date <= ?2"
      " AND " + liveRow("p") +
      " WHERE a.business_uuid = ?4 AND COALESCE(a.is_deleted, 0) = 0";
  if (scope == TypeScope::income) sql += " AND t.master_code IN ('REV', 'EXPNS')";
  if (scope == TypeScope::position) sql += " AND COALESCE(t.master_code, '') NOT IN ('REV', 'EXPNS')";
  sql += " GROUP BY a.id";

  std::vector<AccountFigures> out;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(sql, {from, to, lower, business, booksStart()})) {
    AccountFigures f;
    f.uuid = textOf(row["coaUuid"]).value_or("");
    f.name = textForm(row["coaName"]);
    f.groupUuid = textOf(row["groupUuid"]);
    f.typeUuid = textOf(row["coaTypeUuid"]).value_or("");
    f.masterCode = textOf(row["masterCode"]);
    f.opening = realOf(row["opening"]);
    f.openingWhen = static_cast<OpeningWhen>(integerOf(row["openingWhen"]));
    f.priorDebit = realOf(row["priorDebit"]);
    f.priorCredit = realOf(row["priorCredit"]);
    f.priorCount = integerOf(row["priorCount"]);
    f.debit = realOf(row["debit"]);
    f.credit = realOf(row["credit"]);
    f.periodCount = integerOf(row["periodCount"]);
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<double> stockValuesAt(const std::string& business, const std::vector<std::int64_t>& cutoffs,
                                  std::optional<std::int64_t> start) {
  if (cutoffs.empty()) return {};
  // Per item and cutoff: the quantity in stock and the average cost of what came in, both over
  // the movements dated up to the cutoff; the value is their product summed over the items.
  std::vector<Json> args{business, booksStart()};
  const std::string dated = "COALESCE(m.date, ?2)";
  std::string inner, outer;
  for (size_t i = 0; i < cutoffs.size(); ++i) {
    args.push_back(cutoffs[i]);
    const std::string k = std::to_string(i);
    const std::string upTo = "(" + dated + " <= ?" + std::to_string(args.size()) + ")";
    inner += ", SUM(CASE WHEN " + upTo + " THEN CASE WHEN m.adj_type = 'INCR' THEN m.qty ELSE -m.qty END END) AS stock" + k +
             ", SUM(CASE WHEN " + upTo + " AND m.adj_type = 'INCR' THEN m.total_value END)"
             " / SUM(CASE WHEN " + upTo + " AND m.adj_type = 'INCR' THEN m.qty END) AS cost" + k;
    outer += std::string(i ? ", " : "") + "TOTAL(stock" + k + " * cost" + k + ") AS value" + k;
  }
  const std::int64_t last = *std::max_element(cutoffs.begin(), cutoffs.end());
  args.push_back(last);
  std::string where = "m.business_uuid = ?1 AND " + dated + " <= ?" + std::to_string(args.size());
  if (start) {
    args.push_back(*start);
    where += " AND " + dated + " >= ?" + std::to_string(args.size());
  }
  const std::string sql = "SELECT " + outer + " FROM (SELECT m.inventory_uuid" + inner +
                          " FROM txn_stock_movements AS m WHERE " + where + " AND " + liveRow("m") +
                          " GROUP BY m.inventory_uuid)";
  auto rows = db::RE_ZARIRAROdb().queryRows(sql, args);
  std::vector<double> values;
  for (size_t i = 0; i < cutoffs.size(); ++i)
    values.push_back(rows.empty() ? 0.0 : realOf(rows.front()["value" + std::to_string(i)]));
  return values;
}

double openingStockWithin(const std::string& business, std::int64_t lower, std::int64_t upper) {
  if (lower > upper) return 0;
  const std::string sql =
      "SELECT TOTAL(m.total_value) FROM txn_stock_movements AS m WHERE m.business_uuid = ?1"
      " AND m.module_type = 'OPBL' AND m.adj_type = 'INCR' AND COALESCE(m.txn_uuid, '') = ''"
      " AND COALESCE(m.date, ?2) >= ?3 AND COALESCE(m.date, ?2) <= ?4";
  return realOf(db::RE_ZARIRAROdb().queryScalar(sql, {business, booksStart(), lower, upper}));
}

double netDebitOpenings(const std::vector<AccountFigures>& figures) {
  double net = 0;
  for (const auto& f : figures)
    if (f.openingWhen != OpeningWhen::after) net += f.debitNature() ? f.opening : -f.opening;
  return net;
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
  const std::string sql =
      "SELECT TOTAL(CASE WHEN p.txn_date < ?2 THEN p.debit_amount END) AS priorDebit,"
      " TOTAL(CASE WHEN p.txn_date < ?2 THEN p.credit_amount END) AS priorCredit,"
      " TOTAL(CASE WHEN p.txn_date >= ?2 THEN p.debit_amount END) AS debit,"
      " TOTAL(CASE WHEN p.txn_date >= ?2 THEN p.credit_amount END) AS credit"
      " FROM txn_account_postings AS p WHERE p.account_uuid = ?1 AND p.txn_date <= ?3 AND " +
      detail::liveRow("p");
  Json sums = model.queryRows(sql, {*account.uuid, start, end}).front();

  detail::AccountFigures f;
  f.masterCode = asText(code);
  f.opening = account.opening_balance.value_or(0.0);
  f.openingWhen = account.opening_balance_date && *account.opening_balance_date > end ? detail::OpeningWhen::after
                                                                                      : detail::OpeningWhen::before;
  f.priorDebit = detail::realOf(sums["priorDebit"]);
  f.priorCredit = detail::realOf(sums["priorCredit"]);
  f.debit = detail::realOf(sums["debit"]);
  f.credit = detail::realOf(sums["credit"]);

  ExportCOADetail d;
  d.name = account.name.value_or("");
  d.openingBalance = f.priorAmount();
  d.debit = f.debit;
  d.credit = f.credit;
  d.isCredit = !f.debitNature();
  d.closingBalance = d.openingBalance + f.natural(f.debit, f.credit);
  return d;
}

}  // namespace kv::ledger
