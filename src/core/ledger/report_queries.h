#pragma once
// The aggregate queries the statements are built from. Internal to the ledger library.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/totals_reads.h"
#include "ledger/report_model.h"

namespace kv::ledger::detail {

inline constexpr std::int64_t kBeginning = db::totals::kBeginning;

// The last instant strictly before t.
inline std::int64_t justBefore(std::int64_t t) { return t == kBeginning ? t : t - 1; }

// The date the books start from: the beginning of time, whatever the financial settings say. An
// opening balance or opening stock stored without a date counts from it.
std::int64_t booksStart();


enum class TypeScope { all, income, position };

// When an account's opening balance is dated (an undated one at the books' start): before
// `from`, within [from, to], or after `to`.
enum class OpeningWhen { before = 0, within = 1, after = 2 };

// One live account of the business with its postings summed on both sides of `from`.
struct AccountFigures {
  std::string uuid;
  std::string name;
  std::optional<std::string> groupUuid;
  std::string typeUuid;
  std::optional<std::string> masterCode;
  double opening = 0;
  OpeningWhen openingWhen = OpeningWhen::before;
  double priorDebit = 0, priorCredit = 0;  // postings dated before `from`
  std::int64_t priorCount = 0;
  double debit = 0, credit = 0;            // postings dated within [from, to]
  std::int64_t periodCount = 0;

  bool debitNature() const;
  double natural(double dr, double cr) const { return debitNature() ? dr - cr : cr - dr; }
  // Opening balance dated before `from` plus the postings before `from`.
  double priorAmount() const;
  // Opening balance dated within the period plus the period's postings.
  double periodAmount() const;
  // Everything up to `to`.
  double cumulativeAmount() const { return priorAmount() + periodAmount(); }
  bool hasPrior() const { return priorCount > 0 || (openingWhen == OpeningWhen::before && opening != 0); }
  bool hasPeriod() const { return periodCount > 0 || (openingWhen == OpeningWhen::within && opening != 0); }
  // What the account adds to the earnings: revenue counts up, expenses down.
  double earning(double amount) const { return isRevenue() ? amount : -amount; }
  bool isRevenue() const;
  bool isIncome() const;  // revenue or expense: an account of the profit and loss account
};

// The live accounts of the selected business (deleted ones left out) with their postings dated
// from `lower` to `to`, split at `from`, summed from the running totals. Postings of deleted
// documents are left out; undated postings lie in no range.
std::vector<AccountFigures> accountFigures(const std::string& business, TypeScope scope, std::int64_t from,
                                           std::int64_t to, std::int64_t lower);

// The same figures one account at a time, in the same order, without holding them: `each` gets a
// figure valid for its call only and must not use the database. Without `idle`, an account with
// no posting from `lower` to `to` and no opening balance is left out in the query (it adds nothing
// to any statement), so that a book of many parties that never traded reads only those that did.
void forEachAccountFigures(const std::string& business, TypeScope scope, std::int64_t from, std::int64_t to,
                           std::int64_t lower, bool idle, const std::function<void(const AccountFigures&)>& each);

// An account's opening as a debit (positive) or credit (negative) amount when it is dated up to
// the figures' `to`, else 0: its part in netDebitOpenings.
double openingAsDebit(const AccountFigures& f);

// The stock figures a statement needs, read in one pass over the running totals of the business's
// live stock movements (undated ones at the books' start): the stock value at each cutoff
// (movements dated at or before it; with a start, none dated before it) and the opening stock
// (the items' "OPBL" movements of no document) dated within each range [lower, upper].
struct StockReadings {
  std::vector<double> values;     // one per cutoff
  std::vector<double> belowZero;  // one per cutoff: the part of the value of the items below zero
  std::vector<double> broughtIn;  // one per opening-stock range
};
StockReadings readStock(const std::string& business, const std::vector<std::int64_t>& cutoffs,
                        std::optional<std::int64_t> start,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& openingRanges);

// The business's stock value at each cutoff (movements dated at or before it, undated ones at
// the books' start; a start also leaves out movements dated before it).
std::vector<double> stockValuesAt(const std::string& business, const std::vector<std::int64_t>& cutoffs,
                                  std::optional<std::int64_t> start = std::nullopt);

// The value of the business's opening stock (the items' "OPBL" movements) dated within
// [lower, upper], undated ones at the books' start. Opening stock is brought into the books, not
// earned: the earnings of a range leave it out, and the range's "Opening Stock" includes it.
double openingStockWithin(const std::string& business, std::int64_t lower, std::int64_t upper);

// The openings of the accounts dated up to the figures' `to` (not after it), as a debit (positive)
// or credit (negative) amount. With the opening stock up to `to` added it is what the openings
// leave unbalanced: the "Difference in Opening Balances" of the statements.
double netDebitOpenings(const std::vector<AccountFigures>& figures);

// An account's row of the trial-balance export, as the books hold it (not rounded): a
// balance-sheet account opens at its balance before the period (its opening when dated before
// it, and its postings before it); a revenue or expense account opens at zero, what it earned
// before the period being in the earlier earnings. An opening dated within the period is part of
// the period's debits or credits, on its side; one dated after the period counts nowhere. The
// closing is the opening plus the period's movement: the account's amount in the trial balance.
ExportCOADetail exportAccount(const AccountFigures& f);

// The earnings of the business's accounts (figures of the income scope): revenue less expenses.
double earningsOf(const std::vector<AccountFigures>& figures, double (AccountFigures::*amount)() const);

}  // namespace kv::ledger::detail
