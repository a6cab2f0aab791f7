#pragma once
// Balances as on a moment: the one rule by which every screen that shows a balance reads it (the
// dashboard, the chart of accounts, the parties' listing and details, the cash and bank accounts,
// the items and the stock figures), so that no two screens tell a different story.
//
//   - an opening balance (of a ledger) or opening stock (of an item) counts from its date; one
//     without a date counts from the books' start (the financial settings' start date);
//   - a posting or stock movement counts from its date; an undated posting never counts, an
//     undated stock movement counts from the books' start;
//   - only the postings and movements of live documents count (a deleted document's are out, a
//     voided one has none);
//   - a ledger's balance is in the natural sign of its account type's master code: debits less
//     credits for "ASST" and "EXPNS", credits less debits for any other (a ledger whose type is
//     missing takes the code its postings carry).
//
// The sums come from the running totals, never from every posting. Every read is of the selected
// business only. Reads: call them on the database worker.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv::db {
class RowCursor;
}

namespace kv::data {

// The instant the books start: the earliest instant, whatever the financial settings say. An
// undated opening counts from it.
std::int64_t booksStart();

// The ledgers a read covers: every live ledger of the business, its parties' ledgers, its cash,
// bank and liability ledgers (those of its cash and bank accounts), or every live ledger but the
// parties' with the parties' ledgers that are tracked or marked as a bank's (a book holds few of
// those, however many parties it has).
enum class LedgerSet { all, parties, cashAndBank, allButParties };

// The balances of the set's live ledgers as on `asOn`, by ledger uuid (a ledger without opening
// or postings stands at 0).
std::unordered_map<std::string, double> ledgerBalancesAsOn(LedgerSet set, std::int64_t asOn);

// The balances of the set's live ledgers as on `asOn`, each given to `take` as it is read (none
// kept), with its row: its columns from 6 on are `extra`, SQL over the chart row `a` (the business
// is ?1), for what the reader needs beside each balance.
using LedgerBalanceTaker = std::function<void(std::string_view ledger, double balance, const db::RowCursor& row)>;
void forEachLedgerBalanceAsOn(LedgerSet set, std::int64_t asOn, const std::string& extra, const LedgerBalanceTaker& take);

// The balances of the set's live ledgers as on `asOn` added up by group: `groupOf` gives each
// ledger's group, from 0 to `groups` - 1, or -1 for a ledger that counts in none; one sum a group.
// Exact: every opening and posting is taken in whole millionths and added as an integer, so a
// group's sum is the sum of its ledgers' balances to the millionth, in whatever order. The openings
// are added as the chart is read and only the ledgers with postings are looked at one by one (for
// the sign of their type): a set of a hundred thousand ledgers costs two short reads.
struct LedgerBalanceSum {
  std::int64_t ledgers = 0;     // the ledgers of the group
  __int128 millionths = 0;      // their balances, in whole millionths ...
  double beyondMillionths = 0;  // ... but for amounts beyond what an integer holds, summed apart
  // The sum in rupees: the nearest double to the exact sum while its millionths fit in a double's
  // 53 bits (nine hundred crore), within its last bits beyond.
  double value() const;
};
std::vector<LedgerBalanceSum> sumLedgerBalancesAsOn(LedgerSet set, std::int64_t asOn, int groups,
                                                    const std::function<int(std::string_view ledger)>& groupOf);

// The balances of these ledgers as on `asOn`, by ledger uuid: each a live ledger of the business
// (any other is left out). A screen that shows a few rows of many reads theirs alone.
std::unordered_map<std::string, double> ledgerBalancesAsOn(const std::vector<std::string>& ledgers, std::int64_t asOn);

// One ledger's balance as on `asOn` (0 when the business has no such live ledger).
double ledgerBalanceAsOn(const std::string& ledgerUuid, std::int64_t asOn);

// The ledger has a posting of a live entry, of any date: it is part of the books, and what names
// it cannot be deleted.
bool ledgerHasPostings(const std::string& ledgerUuid);

// An item's stock as on a moment: the quantity that came in less the quantity that went out,
// and its value at the average cost of what came in (none when nothing came in); beside it what
// went out by then, in quantity and at the value it went out at.
struct ItemStock {
  double quantity = 0;
  std::optional<double> value;
  double quantityOut = 0, valueOut = 0;
};

// The stock of every item of the business that has movements, as on `asOn`, by item uuid.
std::unordered_map<std::string, ItemStock> itemStocksAsOn(std::int64_t asOn);
// The stock of these items as on `asOn`, by item uuid: each an item of the business with movements
// (any other is left out; it stands at none). A list of many items reads the rows in sight alone.
std::unordered_map<std::string, ItemStock> itemStocksAsOn(const std::vector<std::string>& items, std::int64_t asOn);
// One item's stock as on `asOn`.
ItemStock itemStockAsOn(const std::string& itemUuid, std::int64_t asOn);
// An item a document would take below zero: its name, what is in stock without the document,
// and what the document takes out.
struct StockShortfall {
  std::string item, name;
  double inStock = 0, goingOut = 0;
};
// The products of `outgoing` (item uuid and quantity going out, free units included) whose stock
// the document would take below zero, as on its date or as on now: the stock without what the
// stored document `replacing` (when it is an edit) moves, less what goes out, below zero and below
// what the stored document left. Each with its lowest stock without the document.
std::vector<StockShortfall> stockShortfalls(const std::vector<std::pair<std::string, double>>& outgoing,
                                            std::int64_t documentDate, std::int64_t now,
                                            const std::optional<std::string>& replacing);
// What a save says when it takes stock below zero: "Stock of Widget (16 in stock, 20 going out)
// goes below zero."
std::string shortfallMessage(const std::vector<StockShortfall>& shortfalls);

// The value of the business's stock from stocks read by itemStocksAsOn: the items' values added up.
double stockValueOf(const std::unordered_map<std::string, ItemStock>& stocks);

}  // namespace kv::data
