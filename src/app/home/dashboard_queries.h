#pragma once
// The reads behind the dashboard's steps. Each runs on the database worker and reads the rows
// of the selected business only; deleted rows never count, and neither do voided documents.
// Dates are compared as stored: milliseconds since the epoch.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/balances.h"
#include "db/records.h"
#include "db/value.h"

namespace kv::app::home {

struct BarChartData;
struct StockData;
struct CustomersData;
struct AccountWatchlistData;

// The Indian financial year holding the moment: 1 April 00:00:00.000 to 31 March 23:59:59.999,
// local time.
struct FinancialYear {
  std::int64_t first = 0;
  std::int64_t last = 0;
};
FinancialYear financialYearOf(std::int64_t millis);

// The balance rule of the dashboard: debits less credits for accounts of the master code "ASST" or
// "EXPNS" (their type's code, or else the code their postings carry), credits less debits for
// every other code.
struct PostedSums {
  double debit = 0;
  double credit = 0;
  std::string masterCode;
  double movement() const;
};


// The dashboard's one rule for sales: the business's live sales invoices less its live sales
// returns (credit notes), dated from the start of the financial year that holds `asOn` up to
// `asOn` (a post-dated invoice is no sale yet). Total Sales, the sales chart and the top five
// customers all follow it.
double salesAsOn(std::int64_t asOn);

// The five latest sales and purchase invoices that are not voided, newest first.
std::vector<db::Txn_common_journal> latestInvoices();

// The module's monthly totals within the year, ascending months ("yyyy-MM" and the total).
struct MonthTotal {
  int year = 0;
  int month = 0;
  double amount = 0;
};
// The sales by month by the dashboard's rule (salesAsOn), ascending months.
std::vector<MonthTotal> monthlySales(std::int64_t asOn);

// The dashboard's one rule for purchases, as for sales: the business's live purchase bills less
// its live debit notes (purchase returns), dated from the start of the financial year that holds
// `asOn` up to `asOn`. Total Purchases and the purchase chart follow it.
double purchasesAsOn(std::int64_t asOn);
// The purchases by month by that rule, ascending months.
std::vector<MonthTotal> monthlyPurchases(std::int64_t asOn);

// The five items that went out most by the moment `stocks` stand at (as data::itemStocksAsOn
// reads them), by quantity or by value.
std::vector<StockData> topStockItems(const std::unordered_map<std::string, data::ItemStock>& stocks, bool byQuantity);
// Products and services of the business that are not deleted.
std::int64_t itemCount();

// Balances stand as on one moment by the one rule of balances (data/balances.h): an opening
// counts from its date (an undated one from the books' start), a posting from its date; undated
// postings never count.

// The balances of the ledgers the cash and bank and the watch-list cards show, as on the moment
// `asOn`, and the live postings of the tracked ledgers summed per ledger up to it: those before the
// financial year's start and those since. The parties' ledgers, which a book may hold by the
// hundred thousand, are not among them (partyTotalsAsOn adds those up).
struct LedgerSums {
  std::int64_t asOn = 0;
  std::int64_t yearStart = 0;
  // Every live ledger but the parties' (a party ledger that is tracked or a bank's is kept too).
  std::unordered_map<std::string, double> balances;
  // The live ledgers marked as a bank's (the cash and bank card's) and those tracked (the watch
  // list's), in stored order, as read with their balances.
  struct Ledger {
    std::string uuid, name;
    double opening = 0;
    std::optional<std::int64_t> openingDate;
    bool owed = false;  // a bank's ledger of a liability type (a loan, a credit card): money owed, not held
  };
  std::vector<Ledger> banks, watched;
  std::unordered_map<std::string, PostedSums> before, since;  // tracked ledgers with postings only
  std::unordered_map<std::string, std::string> typeCode;  // each tracked ledger's type's master code ("" when none)
};
LedgerSums ledgerSums(std::int64_t yearStart, std::int64_t asOn);

// The cash, bank and liability ledgers with their balances, scaled bars and the total. A
// liability (a loan, a credit card) shows what is owed on it as a negative balance and adds
// nothing to the total: that is the cash and bank the business holds, as the trial balance's
// Cash and Bank group has it.
struct CashBankFigures {
  std::vector<BarChartData> accounts;
  double total = 0;
};
CashBankFigures cashBankFigures(const LedgerSums& sums);
// Scales the bars to -6..6 by the largest absolute balance (left at 0 when every balance is 0).
void scaleBars(std::vector<BarChartData>& accounts);

// The five active customers with the highest sales by the dashboard's rule (salesAsOn: their live
// sales invoices of the business less their sales returns, from the year's start up to `asOn`),
// highest first, each with that figure; none without sales.
std::vector<CustomersData> topCustomers(std::int64_t asOn);

// Debtors (customers' balances), creditors (everyone else's) and the top five customers by sales.
struct PartyFigures {
  double debtors = 0;
  double creditors = 0;
  std::vector<CustomersData> customers;
  std::int64_t customerCount = 0;  // live customers of the business
};
// The debtors, the creditors and the count of customers as on `asOn` (no top five): the balances
// of the business's live party ledgers added up, exactly in millionths, by the type of the first
// live party that names each (a ledger no live party names counts nowhere): debtors the customers',
// creditors those of any other type; a ledger whose party has no type counts in neither.
PartyFigures partyTotalsAsOn(std::int64_t asOn);
// The same with the top five customers.
PartyFigures partyFigures(std::int64_t asOn);

// The ledger sums read as on `from` stand as they were as on `to` (from <= to) for a book that has
// not been written since: no live posting, no opening and not the books' start is dated after
// `from` and by `to`. (Not so for `to` before `from`.)
bool ledgerSumsStand(std::int64_t from, std::int64_t to);

// The tracked ledgers as the trial-balance export of [yearStart, asOn] shows them: the balance
// brought forward, the year's debits and credits, and the balance at the end.
std::vector<AccountWatchlistData> watchList(const LedgerSums& sums);

}  // namespace kv::app::home
