// Properties every book has, over generated books of two businesses with openings that do not
// balance, voids, deletes and edits: for every period the trial balance's debits equal its
// credits and agree with a trial balance computed here in plain SQL; the balance sheet's sides
// agree; the profit and loss account of the year to date is the balance sheet's current-year
// earning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "data/statements.h"
#include "db/database.h"
#include "ledger/chart_of_accounts_repository.h"
#include "ledger/postings.h"
#include "ledger/report_service.h"
#include "ledger/stock.h"
#include "ledger_fixture.h"
#include "platform/clock.h"
#include "statement_tree.h"
#include "support/book_generator.h"

namespace kv::ledger {
namespace {

using test::kTolerance;
using test::kYear1;
using test::kYear2;
using test::kYear3;
using test::kYear4;
using test::midnight;

struct Sides {
  double debit = 0, credit = 0;
};

// An undated opening counts from the beginning of the books, whatever year the settings name.
constexpr std::int64_t kUndatedFrom = std::numeric_limits<std::int64_t>::min();

// The books of one business as they are defined, in plain SQL over the stored rows (never through
// the running totals or the code under test): postings and movements of deleted documents never
// count; an opening counts from its date, an undated one from the books' start; stock is valued at
// the average cost of what came in; the items' opening stock ("OPBL" movements of no document) is
// brought in, never earned.
class PlainBook {
 public:
  PlainBook(std::string business, std::int64_t booksStart) : business_(std::move(business)), start_(booksStart) {}

  // Per ledger name: balance-sheet ledgers at `to` (openings dated up to then and postings),
  // revenue and expense ledgers over [from, to]; with `income`, revenue and expense ledgers only.
  std::map<std::string, double> ledgers(std::int64_t from, std::int64_t to, bool incomeOnly, bool positionOnly) const {
    std::map<std::string, double> out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT l.name AS name, l.sign * CASE WHEN l.income"
             " THEN (CASE WHEN l.opened BETWEEN ?3 AND ?4 THEN l.sign * l.opening ELSE 0 END) + " + moved(">= ?3") +
             " ELSE (CASE WHEN l.opened <= ?4 THEN l.sign * l.opening ELSE 0 END) + " + moved(">= ?5") +
             " END AS amount, l.income AS income FROM (" + kLedgers + ") AS l",
             {start_, business_, from, to, std::numeric_limits<std::int64_t>::min()})) {
      const bool income = asInteger(row["income"]).value_or(0) != 0;
      if ((incomeOnly && !income) || (positionOnly && income)) continue;
      out[asText(row["name"]).value_or("")] += asReal(row["amount"]).value_or(0);
    }
    return out;
  }

  // The ledgers' amounts added up by the side of their section (Assets and Expenses the debit side).
  Sides ledgerSides(std::int64_t from, std::int64_t to) const {
    const std::string amounts =
        "SELECT l.debitSide AS debitSide, l.sign * CASE WHEN l.income"
        " THEN (CASE WHEN l.opened BETWEEN ?3 AND ?4 THEN l.sign * l.opening ELSE 0 END) + " + moved(">= ?3") +
        " ELSE (CASE WHEN l.opened <= ?4 THEN l.sign * l.opening ELSE 0 END) + " + moved(">= ?5") +
        " END AS amount FROM (" + kLedgers + ") AS l";
    const std::vector<Json> args{start_, business_, from, to, std::numeric_limits<std::int64_t>::min()};
    return {scalar("SELECT TOTAL(amount) FROM (" + amounts + ") WHERE debitSide", args),
            scalar("SELECT TOTAL(amount) FROM (" + amounts + ") WHERE NOT debitSide", args)};
  }

  // Revenue less expenses of the revenue and expense ledgers within [lo, hi] (openings and postings).
  double incomeWithin(std::int64_t lo, std::int64_t hi) const {
    return scalar("SELECT TOTAL(CASE WHEN l.revenue THEN 1 ELSE -1 END * ((CASE WHEN l.opened BETWEEN ?3 AND ?4 THEN l.opening ELSE 0 END) +"
                  " l.sign * (SELECT TOTAL(x.debit_amount - x.credit_amount) FROM txn_account_postings AS x"
                  " WHERE x.account_uuid = l.uuid AND x.txn_date BETWEEN ?3 AND ?4 AND " + kLive + ")))"
                  " FROM (" + kLedgers + ") AS l WHERE l.income",
                  {start_, business_, lo, hi});
  }
  double earlierIncome(std::int64_t from) const { return incomeWithin(std::numeric_limits<std::int64_t>::min(), from - 1); }

  // Per item the quantity in less the quantity out, at the average cost of what came in (less what
  // went back to the supplier, at what it went back at), over the movements dated within [lo, cutoff].
  double stockAt(std::int64_t cutoff, std::int64_t lo = std::numeric_limits<std::int64_t>::min()) const {
    return scalar(
        "SELECT TOTAL(q * c) FROM (SELECT SUM(CASE WHEN x.adj_type = 'INCR' THEN x.qty ELSE -x.qty END) AS q,"
        " SUM(CASE WHEN x.adj_type = 'INCR' THEN x.total_value WHEN x.module_type = 'PDN' THEN -x.total_value END) /"
        " SUM(CASE WHEN x.adj_type = 'INCR' THEN x.qty WHEN x.module_type = 'PDN' THEN -x.qty END) AS c"
        " FROM txn_stock_movements AS x WHERE x.business_uuid = ?2 AND COALESCE(x.date, ?1) BETWEEN ?4 AND ?3 AND " + kLive +
            " GROUP BY x.inventory_uuid)",
        {start_, business_, cutoff, lo});
  }

  // The part of stockAt(cutoff) of the items whose value there is below zero.
  double belowZeroAt(std::int64_t cutoff) const {
    return scalar(
        "SELECT TOTAL(CASE WHEN q * c < 0 THEN q * c END) FROM (SELECT SUM(CASE WHEN x.adj_type = 'INCR' THEN x.qty ELSE -x.qty END) AS q,"
        " SUM(CASE WHEN x.adj_type = 'INCR' THEN x.total_value WHEN x.module_type = 'PDN' THEN -x.total_value END) /"
        " SUM(CASE WHEN x.adj_type = 'INCR' THEN x.qty WHEN x.module_type = 'PDN' THEN -x.qty END) AS c"
        " FROM txn_stock_movements AS x WHERE x.business_uuid = ?2 AND COALESCE(x.date, ?1) <= ?3 AND " + kLive +
            " GROUP BY x.inventory_uuid)",
        {start_, business_, cutoff});
  }

  // The items' opening stock dated within [lo, hi].
  double broughtIn(std::int64_t lo, std::int64_t hi) const {
    return scalar(
        "SELECT TOTAL(total_value) FROM txn_stock_movements WHERE business_uuid = ?2 AND module_type = 'OPBL'"
        " AND adj_type = 'INCR' AND COALESCE(txn_uuid, '') = '' AND COALESCE(date, ?1) BETWEEN ?3 AND ?4",
        {start_, business_, lo, hi});
  }
  double broughtInBefore(std::int64_t t) const { return broughtIn(std::numeric_limits<std::int64_t>::min(), t - 1); }

  // The accounts' openings dated up to `to` (Dr positive) and the opening stock up to then: what
  // the openings leave unbalanced.
  double unbalancedOpenings(std::int64_t to) const {
    return scalar("SELECT TOTAL(CASE WHEN l.opened <= ?3 THEN l.sign * l.opening ELSE 0 END) FROM (" + kLedgers + ") AS l",
                  {start_, business_, to}) +
           broughtIn(std::numeric_limits<std::int64_t>::min(), to);
  }

  // Revenue and expense ledgers' openings dated within [from, to], Dr positive.
  double incomeOpeningsWithin(std::int64_t from, std::int64_t to) const {
    return scalar("SELECT TOTAL(l.sign * l.opening) FROM (" + kLedgers + ") AS l WHERE l.income AND l.opened BETWEEN ?3 AND ?4",
                  {start_, business_, from, to});
  }

  // One ledger's row of the trial-balance export.
  struct ExportRow {
    double opening = 0, debit = 0, credit = 0, closing = 0;
  };
  std::map<std::string, ExportRow> exportRows(std::int64_t from, std::int64_t to) const {
    std::map<std::string, ExportRow> out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT l.name AS name, l.sign AS sign, l.income AS income, l.opening AS opening, l.opened AS opened,"
             " (SELECT TOTAL(x.debit_amount - x.credit_amount) FROM txn_account_postings AS x WHERE x.account_uuid = l.uuid"
             " AND x.txn_date < ?3 AND " + kLive + ") AS prior,"
             " (SELECT TOTAL(x.debit_amount) FROM txn_account_postings AS x WHERE x.account_uuid = l.uuid"
             " AND x.txn_date BETWEEN ?3 AND ?4 AND " + kLive + ") AS debit,"
             " (SELECT TOTAL(x.credit_amount) FROM txn_account_postings AS x WHERE x.account_uuid = l.uuid"
             " AND x.txn_date BETWEEN ?3 AND ?4 AND " + kLive + ") AS credit FROM (" + kLedgers + ") AS l",
             {start_, business_, from, to})) {
      const double sign = asReal(row["sign"]).value_or(1);
      const bool income = asInteger(row["income"]).value_or(0) != 0;
      const double opening = asReal(row["opening"]).value_or(0);
      const std::int64_t opened = asInteger(row["opened"]).value_or(0);
      ExportRow& r = out[asText(row["name"]).value_or("")];
      double broughtForward = sign * asReal(row["prior"]).value_or(0);
      double debit = asReal(row["debit"]).value_or(0), credit = asReal(row["credit"]).value_or(0);
      // A revenue or expense ledger opens at zero: what it earned before the period is in the
      // earlier earnings. An opening dated within the period is movement on its side; one dated
      // before it is brought forward; one dated after it counts nowhere.
      if (income) broughtForward = 0;
      if (opened >= from && opened <= to)
        (sign * opening > 0 ? debit : credit) += std::abs(opening);
      else if (opened < from && !income)
        broughtForward += opening;
      r.opening += broughtForward;
      r.debit += debit;
      r.credit += credit;
      r.closing += broughtForward + sign * (debit - credit);
    }
    return out;
  }

 private:
  double scalar(const std::string& sql, const std::vector<Json>& args) const {
    return asReal(db::RE_ZARIRAROdb().queryScalar(sql, args)).value_or(0.0);
  }
  // The postings of ledger l dated from the bound to ?4, Dr positive.
  static std::string moved(const std::string& lower) {
    return "(SELECT TOTAL(x.debit_amount - x.credit_amount) FROM txn_account_postings AS x WHERE x.account_uuid = l.uuid"
           " AND x.txn_date " + lower + " AND x.txn_date <= ?4 AND " + kLive + ")";
  }

  inline static const std::string kLive =
      "COALESCE((SELECT MAX(j.is_deleted) FROM txn_common_journal AS j WHERE j.txn_uuid = x.txn_uuid), 0) = 0";
  // Per live ledger of business ?2 (books starting ?1): Dr-positive sign, whether it is a revenue
  // or expense ledger, the side of its section.
  inline static const std::string kLedgers =
      "SELECT a.uuid AS uuid, a.name AS name, COALESCE(a.opening_balance, 0) AS opening,"
      " COALESCE(a.opening_balance_date, ?1) AS opened,"
      " CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END AS sign,"
      " t.master_code IN ('REV', 'EXPNS') AS income, t.master_name IN ('Assets', 'Expenses') AS debitSide,"
      " t.master_code = 'REV' AS revenue"
      " FROM chart_of_accounts AS a JOIN chart_of_accounts_types AS t ON t.uuid = a.account_type_uuid"
      " WHERE a.business_uuid = ?2 AND COALESCE(a.is_deleted, 0) = 0";

  std::string business_;
  std::int64_t start_;
};

// The trial balance's two sides from the plain book: the ledgers on the side of their section,
// the stock carried in and brought in, the earlier earnings, and what the openings leave
// unbalanced on the side that balances it.
Sides trialBalanceInSql(const PlainBook& book, std::int64_t from, std::int64_t to) {
  const auto ledgers = book.ledgerSides(from, to);
  const double stockBefore = book.stockAt(from - 1);
  const double openingStock = stockBefore + book.broughtIn(from, to);
  const double earlierEarnings = book.earlierIncome(from) + stockBefore - book.broughtInBefore(from);
  const double openings = book.unbalancedOpenings(to);
  return {ledgers.debit + openingStock + (openings < 0 ? -openings : 0),
          ledgers.credit + earlierEarnings + (openings > 0 ? openings : 0)};
}

// A statement shows its rows at the business's places, rounded together down the statement (each
// at its own rounding but the fewest that must move a unit for the statement to add up): a row is
// within a unit of the last place (a paisa) of its figure in the books, and a total, the sum of
// its rows as shown, within a paisa for each of them. The earnings rows are made of three figures
// each rounded once (earnings, stock before, stock after).
constexpr double kRow = 0.01 + 1e-7;
double sums(const std::vector<BalanceSheetModel>& tree) {
  double rows = 4;  // the special rows
  test::forEachAccount(tree, [&](const COADetail&, const std::string&) { rows += 1; });
  return rows * kRow;
}

// Per account name, the amounts a statement lists (accounts of the same name added up).
std::map<std::string, double> listed(const std::vector<BalanceSheetModel>& tree) {
  std::map<std::string, double> out;
  test::forEachAccount(tree, [&](const COADetail& a, const std::string&) { out[a.coaName] += a.amount; });
  return out;
}

// Two lists of amounts by name agree: every name in either has the same amount in both, a name
// missing from one standing for zero.
void expectSameAmounts(const std::map<std::string, double>& actual, const std::map<std::string, double>& expected,
                       const char* what, double kTolerance) {
  for (const auto& [name, amount] : expected) {
    auto it = actual.find(name);
    EXPECT_NEAR(it == actual.end() ? 0.0 : it->second, amount, kTolerance) << what << ": " << name;
  }
  for (const auto& [name, amount] : actual)
    if (!expected.count(name)) {
      EXPECT_NEAR(amount, 0.0, kTolerance) << what << ": " << name << " is not in the book";
    }
}

double special(const std::vector<BalanceSheetModel>& tree, const std::string& name) {
  const GroupDetail* g = test::groupOf(tree, name);
  return g ? g->total : 0.0;
}

// The openings' difference row as the plain book has it: {amount, side}.
OpeningDifference differenceOf(double unbalanced) {
  if (unbalanced == 0) return {};
  return unbalanced > 0 ? OpeningDifference{unbalanced, "Cr"} : OpeningDifference{-unbalanced, "Dr"};
}

// The trial-balance export of [from, to] against the plain book and the trial balance's screen:
// every live ledger listed once (in its type, its group or its sub-group), with its opening,
// debits, credits and closing as the plain book has them (also as the single-ledger read gives
// them); each group's and type's figures are what is listed under it; the opening column and the
// closing column each balance, as does the period's movement; each section closes at the
// screen's total; the stock, earnings and difference rows open and close as the plain book has it.
struct ExportSpecials {
  double stockBefore = 0, broughtInWithin = 0, earlierEarnings = 0;
};
void checkExport(const PlainBook& book, std::int64_t from, std::int64_t to, const OpeningDifference& difference,
                 const std::vector<BalanceSheetModel>& screen, const ExportSpecials& specials) {
  const auto exported = *ReportService().getTrialBalanceExport(from, to).dataClass;
  // A paisa of each row's rounding, against the plain book's exact figures.
  constexpr double kPaisa = 0.005 + 1e-7;
  std::map<std::string, PlainBook::ExportRow> rows;
  std::map<std::string, int> listedTimes;
  double debit = 0, credit = 0, openingDebit = 0, closingDebit = 0;
  const ExportGroupDetail* differenceRow = nullptr;
  const ExportGroupDetail* stockRow = nullptr;
  const ExportGroupDetail* earningsRow = nullptr;
  auto add = [&](const ExportCOADetail& a) {
    auto& r = rows[a.name];
    ++listedTimes[a.name];
    r.opening += a.openingBalance;
    r.debit += a.debit;
    r.credit += a.credit;
    r.closing += a.closingBalance;
  };
  // Dr positive.
  auto drOf = [](double amount, bool isCredit) { return isCredit ? -amount : amount; };
  // What is folded into a row adds up to it.
  auto expectSums = [&](const auto& row, double opening, double dr, double cr, double closing, const std::string& what) {
    EXPECT_NEAR(row.openingBalance, opening, 1e-6) << what;
    EXPECT_NEAR(row.debit, dr, 1e-6) << what;
    EXPECT_NEAR(row.credit, cr, 1e-6) << what;
    EXPECT_NEAR(row.closingBalance, closing, 1e-6) << what;
  };
  for (const auto& section : exported) {
    double sectionDebit = 0, sectionCredit = 0, sectionClosing = 0;
    for (const auto& t : section.types) {
      openingDebit += drOf(t.openingBalance, t.isCredit);
      closingDebit += drOf(t.closingBalance, t.isCredit);
      sectionDebit += t.debit;
      sectionCredit += t.credit;
      sectionClosing += t.closingBalance;
      double o = 0, d = 0, c = 0, cl = 0;
      auto fold = [&](const auto& r) { o += r.openingBalance; d += r.debit; c += r.credit; cl += r.closingBalance; };
      for (const auto& a : t.accounts) {
        add(a);
        fold(a);
      }
      for (const auto& g : t.groups) {
        double go = 0, gd = 0, gc = 0, gcl = 0;
        auto gfold = [&](const auto& r) { go += r.openingBalance; gd += r.debit; gc += r.credit; gcl += r.closingBalance; };
        for (const auto& a : g.accounts) {
          add(a);
          gfold(a);
        }
        for (const auto& sub : g.subGroups) {
          double so = 0, sd = 0, sc = 0, scl = 0;
          for (const auto& a : sub.accounts) {
            add(a);
            so += a.openingBalance; sd += a.debit; sc += a.credit; scl += a.closingBalance;
          }
          EXPECT_TRUE(sub.subGroups.empty());
          expectSums(sub, so, sd, sc, scl, "sub-group " + sub.name);
          gfold(sub);
        }
        if (g.name == kOpeningDifferenceRow) differenceRow = &g;
        else if (g.name == "Opening Stock") stockRow = &g;
        else if (g.name == "Retain Earning") earningsRow = &g;
        else expectSums(g, go, gd, gc, gcl, "group " + g.name);
        fold(g);
      }
      expectSums(t, o, d, c, cl, "type " + t.name);
    }
    debit += section.debit;
    credit += section.credit;
    EXPECT_NEAR(section.debit, sectionDebit, 1e-6);
    EXPECT_NEAR(section.credit, sectionCredit, 1e-6);
    // Closing at the screen's total (equal when the books hold whole paise).
    EXPECT_NEAR(sectionClosing, test::totalOf(screen, section.name), sums(screen)) << "section " << section.name;
  }
  EXPECT_NEAR(debit, credit, 1e-6) << "the period's movement";
  EXPECT_NEAR(openingDebit, 0, 1e-6) << "the opening column";
  EXPECT_NEAR(closingDebit, 0, 1e-6) << "the closing column";
  ASSERT_TRUE(stockRow);
  EXPECT_NEAR(stockRow->openingBalance, specials.stockBefore, 2 * kPaisa);
  EXPECT_NEAR(stockRow->debit - stockRow->credit, specials.broughtInWithin, 2 * kPaisa);
  ASSERT_TRUE(earningsRow);
  EXPECT_NEAR(earningsRow->openingBalance, specials.earlierEarnings, 3 * kPaisa);
  EXPECT_NEAR(earningsRow->closingBalance, earningsRow->openingBalance, 1e-9);
  if (difference.side.empty()) {
    if (differenceRow) { EXPECT_NEAR(differenceRow->closingBalance, 0, kPaisa); }
  } else {
    ASSERT_TRUE(differenceRow);
    EXPECT_NEAR(differenceRow->closingBalance, difference.amount, 2 * kPaisa);
    EXPECT_EQ(differenceRow->isCredit, difference.side == "Cr");
  }
  // Every live ledger of the business is listed once, and agrees with the plain book.
  const auto plain = book.exportRows(from, to);
  const auto ledgers = db::Chart_of_account()
                           .select()
                           .business_uuid()
                           .equals(*data::selectedBusinessUuid())
                           .and_()
                           .is_deleted()
                           .equals(0)
                           .toList();
  std::map<std::string, int> named;
  for (const auto& account : ledgers) ++named[account.name.value_or("")];
  for (const auto& [name, times] : named) EXPECT_EQ(listedTimes[name], times) << "ledger " << name << " listed";
  for (const auto& [name, actual] : rows) {
    SCOPED_TRACE("export: " + name);
    auto it = plain.find(name);
    ASSERT_NE(it, plain.end());
    const auto& expected = it->second;
    // Each figure rounded together with its column: within a unit of the last place.
    const double within = named[name] * 2 * kPaisa;
    EXPECT_NEAR(actual.opening, expected.opening, within);
    EXPECT_NEAR(actual.debit, expected.debit, within);
    EXPECT_NEAR(actual.credit, expected.credit, within);
    EXPECT_NEAR(actual.closing, expected.closing, 3 * within);
  }
  // The single-ledger read of each ledger whose name no other ledger of the business has.
  for (const auto& account : ledgers) {
    if (named[account.name.value_or("")] != 1) continue;
    const auto one = AccountPostingDao().getChartOfAccountDetail(account, to, from);
    const auto& expected = rows.at(one.name);
    SCOPED_TRACE("single ledger: " + one.name);
    EXPECT_NEAR(one.openingBalance, expected.opening, 2 * kPaisa);
    EXPECT_NEAR(one.debit, expected.debit, 2 * kPaisa);
    EXPECT_NEAR(one.credit, expected.credit, 2 * kPaisa);
    EXPECT_NEAR(one.closingBalance, expected.closing, 4 * kPaisa);
  }
}

// The start of the financial year that holds t: the last 1 April on or before it.
std::int64_t aprilFirstOnOrBefore(std::int64_t t) {
  const int year = platform::toLocalDateTime(t).year;
  const std::int64_t april = midnight(year, 4, 1);
  return april <= t ? april : midnight(year - 1, 4, 1);
}

class StatementProperties : public test::TwoBusinessTest {};

double netProfit(const std::vector<BalanceSheetModel>& pl) {
  return test::totalOf(pl, "Revenue") - test::totalOf(pl, "Expenses");
}

// The balance sheet as on a day of the books' second and third years splits its earnings at the
// start of the financial year of that day, whatever year the financial settings name: "Current
// year earning" is the net profit of that year up to the day, "Retain Earning" that of every
// earlier year; with the settings naming the first year, the third, or a later one.
TEST_F(StatementProperties, TheBalanceSheetsEarningsMoveIntoEachNewYear) {
  selectBusiness(db_.businessUuid);
  kv::test::generateBook({120, 5, kYear1, kYear4});
  ReportService reports;
  for (const std::int64_t settingsStart : {kYear1, kYear3, midnight(2029, 4, 1)}) {
    data::executeMultipleWrites({data::getUpdateQueryByField({{"fy_start_date", settingsStart}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    struct AsOn {
      std::int64_t at, yearStart;
    };
    for (const AsOn& c : {AsOn{midnight(2025, 12, 16) + 15 * 3'600'000, kYear2}, AsOn{kYear3 - 1, kYear2},
                          AsOn{kYear3, kYear3}, AsOn{midnight(2026, 12, 16) + 15 * 3'600'000, kYear3},
                          AsOn{kYear4 - 1, kYear3}}) {
      SCOPED_TRACE(::testing::Message() << "settings from " << settingsStart << ", as on " << c.at);
      EXPECT_EQ(financialYearStartFor(c.at), c.yearStart);
      const auto bs = *reports.getBalanceSheetWithGroups(c.at).dataClass;
      const auto thisYear = *reports.getProfitLossReport(c.yearStart, c.at).dataClass;
      const auto before = *reports.getProfitLossReport(kUndatedFrom, c.yearStart - 1).dataClass;
      // Each shown at the business's places (equal when the books hold whole paise).
      EXPECT_NEAR(special(bs, "Current year earning"), netProfit(thisYear), sums(thisYear));
      EXPECT_NEAR(special(bs, "Retain Earning"), netProfit(before), sums(before));
      EXPECT_NEAR(test::totalOf(bs, "Equity & Liabilities"), test::totalOf(bs, "Assets"), kTolerance);
    }
  }
}

// A statement's rows against their own figures rounded once: each moved off its own rounding by
// at most one unit, and only as far as the column needs to add up: every row that moved, moved
// the same way (Dr positive), so no two rows ever move against each other. `rows`: per row its
// name, its amount as shown and whether its section stands on the debit side; `own`: the plain
// book's figure of each name. Names listed twice are left out. Returns how many rows moved.
int expectTheFewestMoved(const std::vector<std::tuple<std::string, double, bool>>& rows,
                         const std::map<std::string, double>& own, const std::string& what) {
  std::map<std::string, int> times;
  for (const auto& [name, amount, debitSide] : rows) ++times[name];
  int moved = 0;
  std::int64_t net = 0;  // the moves added up, Dr positive, in paise
  for (const auto& [name, amount, debitSide] : rows) {
    if (times[name] != 1) continue;
    const auto it = own.find(name);
    const double figure = it == own.end() ? 0.0 : it->second;
    const std::int64_t ownPaise = std::llround(std::round(figure * 100));
    const std::int64_t shownPaise = std::llround(amount * 100);
    const std::int64_t d = shownPaise - ownPaise;
    EXPECT_LE(std::abs(d), 1) << what << ": " << name << " shows " << amount << " for " << figure;
    EXPECT_LT(std::abs(amount - figure), 0.01) << what << ": " << name;
    if (d == 0) continue;
    ++moved;
    net += debitSide ? d : -d;
  }
  EXPECT_EQ(moved, std::abs(net)) << what << ": rows moved against each other";
  return moved;
}

std::vector<std::tuple<std::string, double, bool>> rowsOf(const std::vector<BalanceSheetModel>& tree) {
  std::vector<std::tuple<std::string, double, bool>> out;
  for (const auto& s : tree) {
    const bool debitSide = s.name == "Assets" || s.name == "Expenses";
    test::forEachAccount({s}, [&](const COADetail& a, const std::string&) { out.emplace_back(a.coaName, a.amount, debitSide); });
  }
  return out;
}

// A book written before postings were kept in paise (postings and openings with fractions of a
// paisa, written here in plain SQL): every statement row is at its own figure rounded once but the
// fewest that must move a paisa for the statement to add up and balance, and those move one way.
TEST_F(StatementProperties, AnOldBooksRowsAreAtTheirOwnRoundingButTheFewest) {
  data::executeMultipleWrites({data::getUpdateQueryByField({{"fy_start_date", kYear2}}, "business_uuid", db_.businessUuid,
                                                           "setting_financial")});
  selectBusiness(db_.businessUuid);
  kv::test::generateBook({160, 17, kYear1, kYear4});
  // Each document's postings scaled alike, so that it still balances, and every opening: fractions
  // of a paisa everywhere.
  data::executeMultipleWrites(
      {{"UPDATE txn_account_postings SET debit_amount = debit_amount * 1.000371, credit_amount = credit_amount * 1.000371"
        " WHERE account_uuid IN (SELECT uuid FROM chart_of_accounts WHERE business_uuid = ?)",
        {db_.businessUuid}},
       {"UPDATE chart_of_accounts SET opening_balance = opening_balance * 1.000371 + 0.0037"
        " WHERE business_uuid = ? AND COALESCE(opening_balance, 0) <> 0",
        {db_.businessUuid}}});
  const PlainBook book(db_.businessUuid, kUndatedFrom);
  ReportService reports;
  int fractional = 0, moved = 0, rows = 0;
  for (const auto& [from, to] : {std::pair{kYear2, kYear3 - 1}, std::pair{kYear3, kYear4 - 1},
                                 std::pair{midnight(2024, 10, 15), midnight(2025, 8, 21) - 1}}) {
    SCOPED_TRACE(::testing::Message() << "period " << from << " to " << to);
    const auto plain = book.ledgers(from, to, false, false);
    for (const auto& [name, figure] : plain) fractional += std::abs(figure * 100 - std::round(figure * 100)) > 1e-3;

    const auto tb = *reports.getTrialBalance(from, to).dataClass;
    EXPECT_NEAR(test::totalOf(tb, "Assets") + test::totalOf(tb, "Expenses"),
                test::totalOf(tb, "Equity") + test::totalOf(tb, "Liabilities") + test::totalOf(tb, "Revenue"), 1e-6);
    const auto tbRows = rowsOf(tb);
    moved += expectTheFewestMoved(tbRows, plain, "trial balance");
    rows += static_cast<int>(tbRows.size());
    moved += expectTheFewestMoved(rowsOf(*reports.getProfitLossReport(from, to).dataClass),
                                  book.ledgers(from, to, true, false), "profit and loss");
    const auto bs = *reports.getBalanceSheetWithGroups(to).dataClass;
    EXPECT_NEAR(test::totalOf(bs, "Equity & Liabilities"), test::totalOf(bs, "Assets"), 1e-6);
    moved += expectTheFewestMoved(rowsOf(bs), book.ledgers(from, to, false, true), "balance sheet");

    // The export, column by column.
    std::vector<std::tuple<std::string, double, bool>> opening, debit, credit;
    std::map<std::string, double> ownOpening, ownDebit, ownCredit;
    for (const auto& [name, r] : book.exportRows(from, to)) {
      ownOpening[name] = r.opening;
      ownDebit[name] = r.debit;
      ownCredit[name] = r.credit;
    }
    const auto list = [&](const ExportCOADetail& a) {
      // The opening in the nature of its type, as the plain book has it.
      opening.emplace_back(a.name, a.openingBalance, !a.isCredit);
      debit.emplace_back(a.name, a.debit, true);
      credit.emplace_back(a.name, a.credit, true);
    };
    const auto exported = *reports.getTrialBalanceExport(from, to).dataClass;
    for (const auto& section : exported)
      for (const auto& t : section.types) {
        for (const auto& a : t.accounts) list(a);
        for (const auto& g : t.groups) {
          for (const auto& a : g.accounts) list(a);
          for (const auto& sub : g.subGroups)
            for (const auto& a : sub.accounts) list(a);
        }
      }
    moved += expectTheFewestMoved(opening, ownOpening, "export opening");
    moved += expectTheFewestMoved(debit, ownDebit, "export debits");
    moved += expectTheFewestMoved(credit, ownCredit, "export credits");
  }
  EXPECT_GT(fractional, 30) << "the book holds fractions of a paisa";
  EXPECT_GT(rows, 60);
  EXPECT_GT(moved, 0) << "some rows had to move for the statements to add up";
}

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

  constexpr std::int64_t kHour = 3'600'000;
  struct Period {
    std::int64_t from, to;
  };
  // Whole financial years, periods that start and end inside a day, a period before every
  // document and a single day.
  const std::vector<Period> fixed = {{kYear1, kYear2 - 1},
                            {kYear2, kYear3 - 1},
                            {kYear3, kYear4 - 1},
                            {midnight(2024, 10, 15), midnight(2025, 8, 21) - 1},
                            {midnight(2024, 10, 15) + 13 * kHour + 17, midnight(2025, 8, 21) + 9 * kHour},
                            {kYear1 + 7 * kHour, kYear2 + 7 * kHour},
                            {kYear1 - 365LL * 86'400'000, kYear1 - 1},  // before the documents
                            {midnight(2025, 1, 1), midnight(2025, 1, 2) - 1},
                            {midnight(2025, 1, 1) + 6 * kHour, midnight(2025, 1, 1) + 18 * kHour}};
  ReportService reports;
  for (const auto& b : books) {
    selectBusiness(b.business);
    const PlainBook book(b.business, kUndatedFrom);
    // Periods that start and end at the very instants of documents (their days hold rows on both
    // sides of the cut), and just beside them.
    std::vector<std::int64_t> dated;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT DISTINCT date FROM txn_stock_movements WHERE business_uuid = ? AND date IS NOT NULL ORDER BY date",
             {b.business}))
      dated.push_back(asInteger(row["date"]).value_or(0));
    ASSERT_GT(dated.size(), 20u);
    std::vector<Period> periods = fixed;
    for (size_t i = 0; i + 1 < 4; ++i) {
      const std::int64_t first = dated[dated.size() * i / 4 + 1], last = dated[dated.size() * (i + 2) / 4 - 2];
      periods.push_back({first, last});
      periods.push_back({first + 1, last - 1});
    }
    for (const auto& p : periods) {
      SCOPED_TRACE(::testing::Message() << "business " << b.business << ", period " << p.from << " to " << p.to);
      const double stockBefore = book.stockAt(p.from - 1), stockAtEnd = book.stockAt(p.to);
      const double openingStock = stockBefore + book.broughtIn(p.from, p.to);
      const OpeningDifference difference = differenceOf(book.unbalancedOpenings(p.to));

      // Trial balance: both sides, every ledger, the stock, earnings and difference rows.
      const auto tb = *reports.getTrialBalance(p.from, p.to).dataClass;
      const double debit = test::totalOf(tb, "Assets") + test::totalOf(tb, "Expenses");
      const double credit = test::totalOf(tb, "Equity") + test::totalOf(tb, "Liabilities") + test::totalOf(tb, "Revenue");
      EXPECT_NEAR(debit, credit, kTolerance);
      const Sides sql = trialBalanceInSql(book, p.from, p.to);
      EXPECT_NEAR(sql.debit, sql.credit, kTolerance);
      EXPECT_NEAR(debit, sql.debit, sums(tb));
      EXPECT_NEAR(credit, sql.credit, sums(tb));
      expectSameAmounts(listed(tb), book.ledgers(p.from, p.to, false, false), "trial balance", 2 * kRow);
      EXPECT_NEAR(special(tb, "Opening Stock"), openingStock, kRow);
      EXPECT_NEAR(special(tb, "Retain Earning"), book.earlierIncome(p.from) + stockBefore - book.broughtInBefore(p.from),
                  3 * kRow);
      const auto tbDifference = openingDifferenceOf(tb);
      EXPECT_NEAR(tbDifference.amount, difference.amount, kRow);
      EXPECT_EQ(tbDifference.side, difference.side);

      // Profit and loss of the period: every revenue and expense ledger, the stock rows, the result.
      const auto pl = *reports.getProfitLossReport(p.from, p.to).dataClass;
      expectSameAmounts(listed(pl), book.ledgers(p.from, p.to, true, false), "profit and loss", 2 * kRow);
      EXPECT_NEAR(special(pl, "Opening Stock"), openingStock, kRow);
      // The items below zero on a line of their own that adds them back, never netted silently.
      const double belowZero = book.belowZeroAt(p.to);
      EXPECT_NEAR(special(pl, "Less Closing Stock"), -(stockAtEnd - belowZero), kRow);
      EXPECT_NEAR(special(pl, "Add Stock below zero"), -belowZero, kRow);
      EXPECT_EQ(test::groupOf(pl, "Add Stock below zero") != nullptr, std::abs(belowZero) >= 0.005);
      const double result = book.incomeWithin(p.from, p.to) - openingStock + stockAtEnd;
      EXPECT_NEAR(test::totalOf(pl, "Revenue") - test::totalOf(pl, "Expenses"), result, sums(pl));
      EXPECT_NEAR(AccountPostingDao().getTotalEarningInRange(p.to, p.from), result, kTolerance);

      // Stock value at the end, of everything and of the period's movements alone.
      EXPECT_NEAR(StockMovementDao().getCurrentStockValue(p.to), stockAtEnd, kTolerance);
      EXPECT_NEAR(StockMovementDao().getCurrentStockValue(p.to, p.from), book.stockAt(p.to, p.from), kTolerance);

      // Balance sheet as on the end: both sides, every balance-sheet ledger, the special rows.
      const auto bs = *reports.getBalanceSheetWithGroups(p.to).dataClass;
      EXPECT_NEAR(test::totalOf(bs, "Equity & Liabilities"), test::totalOf(bs, "Assets"), kTolerance);
      expectSameAmounts(listed(bs), book.ledgers(p.from, p.to, false, true), "balance sheet", 2 * kRow);
      const std::int64_t yearStart = aprilFirstOnOrBefore(p.to);
      const double yearOpeningStock = book.stockAt(yearStart - 1) + book.broughtIn(yearStart, p.to);
      EXPECT_NEAR(special(bs, "Closing Stock"), stockAtEnd - belowZero, kRow);
      EXPECT_NEAR(special(bs, "Stock below zero"), belowZero, kRow);
      EXPECT_NEAR(special(bs, "Retain Earning"),
                  book.earlierIncome(yearStart) + book.stockAt(yearStart - 1) - book.broughtInBefore(yearStart), 3 * kRow);
      const double currentYear = book.incomeWithin(yearStart, p.to) - yearOpeningStock + stockAtEnd;
      EXPECT_NEAR(special(bs, "Current year earning"), currentYear, 3 * kRow);
      const auto bsDifference = openingDifferenceOf(bs);
      EXPECT_NEAR(bsDifference.amount, difference.amount, kRow);
      EXPECT_EQ(bsDifference.side, difference.side);
      const auto yearToDate = *reports.getProfitLossReport(yearStart, p.to).dataClass;
      EXPECT_NEAR(test::totalOf(yearToDate, "Revenue") - test::totalOf(yearToDate, "Expenses"), currentYear, sums(yearToDate));

      checkExport(book, p.from, p.to, difference, tb,
                  {stockBefore, book.broughtIn(p.from, p.to),
                   book.earlierIncome(p.from) + stockBefore - book.broughtInBefore(p.from)});
    }

    // The chart of accounts stands as on now: each ledger's balance is its amount in a trial
    // balance from before the books to now, and what the plain book gives, whatever lies later.
    std::vector<data::COAType> types;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows("SELECT * FROM chart_of_accounts_types WHERE is_deleted = 0"))
      types.push_back(data::COAType::fromMap(row));
    const std::int64_t early = kUndatedFrom;  // from before the books, undated openings included
    for (const std::int64_t now : {midnight(2025, 9, 10) + 14 * kHour + 3, dated[dated.size() / 2]}) {
      SCOPED_TRACE(::testing::Message() << "chart of accounts as on " << now);
      platform::ScopedClock clock(std::make_shared<platform::ManualClock>(now * 1000));
      const auto chart = AccountDao().getAccountsAndGroups(types);
      const auto tb = listed(*reports.getTrialBalance(early, now).dataClass);
      const auto plain = book.ledgers(early, now, false, false);
      std::map<std::string, double> balances;
      for (const auto& a : chart.accounts) balances[a.account.name.value_or("")] += a.balance;
      expectSameAmounts(balances, tb, "chart of accounts against the trial balance", 2 * kRow);
      expectSameAmounts(balances, plain, "chart of accounts against the plain book", kTolerance);
    }
  }
}

}  // namespace
}  // namespace kv::ledger
