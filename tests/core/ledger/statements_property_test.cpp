// Properties every book has, over generated books of two businesses with openings that do not
// balance, voids, deletes and edits: for every period the trial balance's debits equal its
// credits and agree with a trial balance computed here in plain SQL; the balance sheet's sides
// agree; the profit and loss account of the year to date is the balance sheet's current-year
// earning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/statements.h"
#include "db/database.h"
#include "ledger/report_service.h"
#include "ledger_fixture.h"
#include "statement_tree.h"
#include "support/book_generator.h"

namespace kv::ledger {
namespace {

std::int64_t midnight(int y, int m, int d) { return platform::fromLocalDateTime({y, m, d}); }

const std::int64_t kYear1 = midnight(2024, 4, 1);
const std::int64_t kYear2 = midnight(2025, 4, 1);
const std::int64_t kYear3 = midnight(2026, 4, 1);
const std::int64_t kYear4 = midnight(2027, 4, 1);

constexpr double kTolerance = 1e-4;

struct Sides {
  double debit = 0, credit = 0;
};

// The trial balance of a business as the books define it, in plain SQL over the stored rows:
// balance-sheet ledgers at `to` with their openings dated up to then (an undated opening at the
// books' start), revenue and expense ledgers over the period, the stock carried in and brought in
// as opening stock, the earlier earnings, and what the openings leave unbalanced on the side
// that balances it. Postings and movements of deleted documents never count.
Sides trialBalanceInSql(const std::string& business, std::int64_t booksStart, std::int64_t from, std::int64_t to) {
  db::RE_ZARIRAROdb db;
  const std::string live = "COALESCE((SELECT MAX(j.is_deleted) FROM txn_common_journal AS j WHERE j.txn_uuid = x.txn_uuid), 0) = 0";
  auto scalar = [&](const std::string& sql, const std::vector<Json>& args) {
    return asReal(db.queryScalar(sql, args)).value_or(0.0);
  };
  // Per ledger: Dr-positive sign, whether it is a revenue or expense ledger, the side of its section.
  const std::string ledgers =
      "SELECT a.uuid AS uuid, COALESCE(a.opening_balance, 0) AS opening, COALESCE(a.opening_balance_date, ?1) AS opened,"
      " CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END AS sign,"
      " t.master_code IN ('REV', 'EXPNS') AS income, t.master_name IN ('Assets', 'Expenses') AS debitSide,"
      " t.master_code = 'REV' AS revenue"
      " FROM chart_of_accounts AS a JOIN chart_of_accounts_types AS t ON t.uuid = a.account_type_uuid"
      " WHERE a.business_uuid = ?2 AND COALESCE(a.is_deleted, 0) = 0";
  const std::string moved =
      "(SELECT TOTAL(x.debit_amount - x.credit_amount) FROM txn_account_postings AS x WHERE x.account_uuid = l.uuid"
      " AND x.txn_date >= ?3 AND x.txn_date <= ?4 AND " + live + ")";
  // A ledger's amount in its natural sign: balance-sheet ledgers up to `to`, income ledgers over the period.
  const std::string amounts =
      "SELECT l.debitSide AS debitSide, l.sign * "
      " CASE WHEN l.income THEN (CASE WHEN l.opened >= ?3 AND l.opened <= ?4 THEN l.sign * l.opening ELSE 0 END) + " +
      moved + " ELSE (CASE WHEN l.opened <= ?4 THEN l.sign * l.opening ELSE 0 END) + " +
      "(SELECT TOTAL(x.debit_amount - x.credit_amount) FROM txn_account_postings AS x WHERE x.account_uuid = l.uuid"
      " AND x.txn_date <= ?4 AND " + live + ") END AS amount FROM (" + ledgers + ") AS l";
  const double debitLedgers =
      scalar("SELECT TOTAL(amount) FROM (" + amounts + ") WHERE debitSide", {booksStart, business, from, to});
  const double creditLedgers =
      scalar("SELECT TOTAL(amount) FROM (" + amounts + ") WHERE NOT debitSide", {booksStart, business, from, to});
  // Earnings before the period from the revenue and expense ledgers.
  const double earlierIncome = scalar(
      "SELECT TOTAL(CASE WHEN l.revenue THEN 1 ELSE -1 END * ((CASE WHEN l.opened < ?3 THEN l.opening ELSE 0 END) +"
      " l.sign * (SELECT TOTAL(x.debit_amount - x.credit_amount) FROM txn_account_postings AS x"
      " WHERE x.account_uuid = l.uuid AND x.txn_date < ?3 AND " + live + ")))"
      " FROM (" + ledgers + ") AS l WHERE l.income",
      {booksStart, business, from});
  // Stock at a cutoff: per item the quantity in less the quantity out, at the average cost of what came in.
  auto stockAt = [&](std::int64_t cutoff) {
    return scalar(
        "SELECT TOTAL(q * c) FROM (SELECT SUM(CASE WHEN x.adj_type = 'INCR' THEN x.qty ELSE -x.qty END) AS q,"
        " SUM(CASE WHEN x.adj_type = 'INCR' THEN x.total_value END) / SUM(CASE WHEN x.adj_type = 'INCR' THEN x.qty END) AS c"
        " FROM txn_stock_movements AS x WHERE x.business_uuid = ?2 AND COALESCE(x.date, ?1) <= ?3 AND " + live +
            " GROUP BY x.inventory_uuid)",
        {booksStart, business, cutoff});
  };
  auto broughtIn = [&](std::int64_t lo, std::int64_t hi) {
    return scalar(
        "SELECT TOTAL(total_value) FROM txn_stock_movements WHERE business_uuid = ?2 AND module_type = 'OPBL'"
        " AND COALESCE(date, ?1) >= ?3 AND COALESCE(date, ?1) <= ?4",
        {booksStart, business, lo, hi});
  };
  const double stockBefore = stockAt(from - 1);
  const double openingStock = stockBefore + broughtIn(from, to);
  const double earlierEarnings = earlierIncome + stockBefore - broughtIn(std::numeric_limits<std::int64_t>::min(), from - 1);
  const double openings =
      scalar("SELECT TOTAL(CASE WHEN l.opened <= ?3 THEN l.sign * l.opening ELSE 0 END) FROM (" + ledgers + ") AS l",
             {booksStart, business, to}) +
      broughtIn(std::numeric_limits<std::int64_t>::min(), to);
  Sides s;
  s.debit = debitLedgers + openingStock + (openings < 0 ? -openings : 0);
  s.credit = creditLedgers + earlierEarnings + (openings > 0 ? openings : 0);
  return s;
}

class StatementProperties : public test::TwoBusinessTest {};

TEST_F(StatementProperties, EveryPeriodBalancesAndAgreesWithPlainSql) {
  // Both businesses' current year is the second; each gets a book of its own.
  data::executeMultipleWrites({data::getUpdateQueryByField({{"fy_start_date", kYear2}}, "business_uuid", db_.businessUuid,
                                                           "setting_financial"),
                               data::getUpdateQueryByField({{"fy_start_date", kYear2}}, "business_uuid",
                                                           db_.secondBusinessUuid, "setting_financial")});
  struct Book {
    std::string business;
    int documents;
    std::uint32_t seed;
  };
  const Book books[] = {{db_.businessUuid, 160, 11}, {db_.secondBusinessUuid, 80, 23}};
  for (const auto& b : books) {
    selectBusiness(b.business);
    const auto counts = kv::test::generateBook({b.documents, b.seed, kYear1, kYear4});
    EXPECT_GT(counts.voided, 0);
    EXPECT_GT(counts.deleted, 0);
    EXPECT_GT(counts.edited, 0);
  }

  struct Period {
    std::int64_t from, to;
  };
  const Period periods[] = {{kYear1, kYear2 - 1},
                            {kYear2, kYear3 - 1},
                            {kYear3, kYear4 - 1},
                            {midnight(2024, 10, 15), midnight(2025, 8, 21) - 1},
                            {kYear1 - 365LL * 86'400'000, kYear1 - 1},  // before the documents
                            {midnight(2025, 1, 1), midnight(2025, 1, 2) - 1}};
  ReportService reports;
  for (const auto& b : books) {
    selectBusiness(b.business);
    for (const auto& p : periods) {
      SCOPED_TRACE(::testing::Message() << "business " << b.business << ", period " << p.from << " to " << p.to);
      const auto tb = *reports.getTrialBalance(p.from, p.to).dataClass;
      const double debit = test::totalOf(tb, "Assets") + test::totalOf(tb, "Expenses");
      const double credit = test::totalOf(tb, "Equity") + test::totalOf(tb, "Liabilities") + test::totalOf(tb, "Revenue");
      EXPECT_NEAR(debit, credit, kTolerance);
      const Sides sql = trialBalanceInSql(b.business, kYear2, p.from, p.to);
      EXPECT_NEAR(sql.debit, sql.credit, kTolerance);
      EXPECT_NEAR(debit, sql.debit, kTolerance);
      EXPECT_NEAR(credit, sql.credit, kTolerance);

      const auto bs = *reports.getBalanceSheetWithGroups(p.to).dataClass;
      EXPECT_NEAR(test::totalOf(bs, "Equity & Liabilities"), test::totalOf(bs, "Assets"), kTolerance);
      const auto tbDifference = openingDifferenceOf(tb), bsDifference = openingDifferenceOf(bs);
      EXPECT_NEAR(tbDifference.amount, bsDifference.amount, kTolerance);
      EXPECT_EQ(tbDifference.side, bsDifference.side);

      const std::int64_t yearStart = financialYearStartFor(kYear2, p.to);
      const auto pl = *reports.getProfitLossReport(yearStart, p.to).dataClass;
      EXPECT_NEAR(test::totalOf(pl, "Revenue") - test::totalOf(pl, "Expenses"),
                  test::groupOf(bs, "Current year earning")->total, kTolerance);
    }
  }
}

}  // namespace
}  // namespace kv::ledger
