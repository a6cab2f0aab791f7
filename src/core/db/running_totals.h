#pragma once
// Running totals of the business database, kept beside the model's tables so that statements
// and balances never have to read every posting:
//
//   kv_account_day_totals  per account and day: the debit and credit totals and the number of
//                          the live postings dated that day;
//   kv_item_day_totals     per business, item and day: the quantity that came in ("INCR", less
//                          the returns to the supplier), the quantity that went out (any other
//                          movement), the values of what came in and of what went out, and the value of the items' opening stock
//                          ("OPBL" movements of no document), over the live stock movements
//                          dated that day.
//
// A save adds its document's sums to kv_account_day_recent and kv_item_day_recent instead (the
// same columns, keyed by day first, so that a save writes a page or two of them), which go into
// the tables above at the next open. The totals of a key are the sums of its rows in both tables:
// a row taken away is taken from the first table, whose sums may then be below zero.
//
// A posting or movement is live unless a journal row of its document is marked deleted; it
// belongs to the day `date div 86,400,000` (UTC days of epoch milliseconds). Undated rows are
// kept under kUndatedDay; rows dated with text are never counted, as no date range holds them.
// Amounts and quantities are kept as whole millionths, so totals are exact sums and never drift
// however often rows come and go.
//
// The totals move in the same transaction as every write. A new posting or movement is noted by
// the program's connection as it is written (TotalsNotes, through the connection's update hook)
// and added, summed by account or item and day, before the next statement that could change what
// counts or read what was added, and always before the commit. Triggers on the postings, the
// stock movements and the journal keep every other change: a row changed or removed, a document
// marked deleted or brought back. A file without them (an older book, a restored backup, a file
// made by the server) gets them built when it is opened, in one transaction; so does a file
// whose triggers were lost when a table was rebuilt.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

struct sqlite3;

namespace kv::db {

inline constexpr std::int64_t kDayMillis = 86'400'000;
// The day under which undated rows are kept: below every real day.
inline constexpr std::int64_t kUndatedDay = -4'611'686'018'427'387'904LL;
// Totals are kept in millionths.
inline constexpr double kTotalsScale = 1'000'000.0;
// The magnitude, in rupees or units, below which a value's millionths are held in an integer:
// the largest 64-bit integer (9.22 * 10^18) over the scale, kept clear of its end so that the
// rounded product never passes it. The text goes into SQL as it is (the triggers' text stays).
inline constexpr const char* kLargestWholeMillionths = "9.2e12";
static_assert(9.2e12 * kTotalsScale < 9.2233720368547758e18);
// The SQL of a value (a column or an expression; NULL counts as 0) in whole millionths: an
// integer, or a real beyond kLargestWholeMillionths rather than one held at the integer's end.
// TotalsNotes computes the same from the value itself (running_totals.cpp).
std::string micro(const std::string& value);
// How a stock movement (the row or alias `r`) counts in its item's stock-in: 1 for what came in
// ("INCR"), -1 for a return to the supplier (a purchase debit note, "PDN", which takes back what
// came in at what it came in at), 0 for what went out.
std::string stockInSign(const std::string& r);
// A movement's sums in whole millionths, in the order of the item totals' columns: qty_in,
// qty_out, value_in, value_out, opening_value. A return to the supplier counts as stock-in taken
// back, not as stock that went out.
std::vector<std::string> movementSums(const std::string& r);
// The largest sum of a day's rows of one account or item the connection adds, in millionths
// (10^12 in rupees or units): a write whose sums pass it is refused (TotalsNotes::flush), so that
// many days' totals still add up within what a 64-bit integer holds when they are read. An amount
// beyond what an integer holds is never held at its end: it is kept as a real, and a sum read over
// integers that passes the end fails.
inline constexpr std::int64_t kLargestDayTotal = 1'000'000'000'000'000'000LL;
// The largest sum of all the days of one account or item, in millionths (9 × 10^12 in rupees or
// units): a write that would take one beyond it is refused (TotalsNotes::flush), so that every
// read of a ledger's or item's totals stays within what a 64-bit integer holds, exact to the
// millionth, with room to spare for sums taken in any order.
inline constexpr std::int64_t kLargestLifetimeTotal = 9'000'000'000'000'000'000LL;
// The refusals of those writes, naming the ledger or item: "The day's total of Cash in Hand would
// be larger than the books can hold (at most 10,00,00,00,00,000 in a day)", and "The total of ...
// (at most 90,00,00,00,00,000 in all)".
enum class TotalsLimit { day, lifetime };
std::string totalsRefusal(TotalsLimit limit, const std::string& name);
// The error text is one of those refusals.
bool isTotalsRefusal(std::string_view error);

// The aggregate every read of the totals sums with: SUM as SQLite has it (NULL over no value, an
// integer while every value is one), except that integers whose sum passes what an integer holds
// give a real instead of failing with "integer overflow". Each connection of the program has it.
inline constexpr const char* kTotalsSum = "kv_sum";
// Adds kv_sum to a connection; returns SQLite's result code.
int addTotalsFunctions(sqlite3* db);

// The day of an instant in epoch milliseconds (rounded down).
constexpr std::int64_t dayOf(std::int64_t millis) {
  return millis >= 0 ? millis / kDayMillis : (millis + 1) / kDayMillis - 1;
}

// The tables whose rows add up to the totals of an account and day, and of an item and day: the
// totals' own and the recent saves'. Every reader adds both.
inline constexpr const char* kAccountTotalsTables[] = {"kv_account_day_totals", "kv_account_day_recent"};
inline constexpr const char* kItemTotalsTables[] = {"kv_item_day_totals", "kv_item_day_recent"};

// The statements that create the totals' tables and triggers (all "IF NOT EXISTS").
std::vector<std::string> runningTotalsSchema();
// The statements that empty the totals and fill them again from the postings and movements.
std::vector<std::string> runningTotalsRebuild();
// The statements that move the recent saves' sums (kv_account_day_recent, kv_item_day_recent)
// into the totals' tables; the totals stay what they are.
std::vector<std::string> runningTotalsSettle();
// The tables and the triggers a file must hold for its totals to be kept.
const std::vector<std::string>& runningTotalsTables();
const std::vector<std::string>& runningTotalsTriggers();
// The version of the totals' layout and triggers; a file that holds another is built again
// (2: the triggers' conditions without temporary indexes; 3: deferred documents; 4: the recent
// saves' tables; 5: new rows added by the connection, not by triggers; 6: an amount beyond what an
// integer holds kept as a real, not held at the integer's end; 7: a return to the supplier taken
// from the stock-in).
inline constexpr int kRunningTotalsVersion = 7;

// What a connection's write transaction inserted into the postings and the stock movements and
// has not added to the totals yet: summed in memory by document, account or item, and day, as
// the triggers' SQL would sum them (a row with a value that SQL would read otherwise, such as an
// amount held as text, is kept by its rowid and summed by SQL). Only inserts are noted.
class TotalsNotes {
 public:
  TotalsNotes();
  ~TotalsNotes();
  TotalsNotes(const TotalsNotes&) = delete;
  TotalsNotes& operator=(const TotalsNotes&) = delete;

  // Learns where the file keeps the columns the totals read; after the file's tables are final.
  // Returns the error text or empty.
  std::string attach(sqlite3* db);
  // Finalises the statements it prepared; before the connection closes.
  void detach();
  // A row of `table` about to be inserted (called from the update hook).
  void rowInserted(sqlite3* db, const char* table, std::int64_t rowid);
  // A row of `table` about to be updated or deleted (`op`, called from the update hook): a change
  // the triggers carry into the totals makes what is known of the keys' sums be read afresh.
  void rowChanging(sqlite3* db, int op, const char* table);
  bool empty() const;
  // Adds what was noted, of the documents live now, to the recent saves' tables and forgets it.
  // A sum that passes kLargestDayTotal, noted or as the recent table then holds it, or a key's
  // sums over all days that would pass kLargestLifetimeTotal, is refused with totalsRefusal().
  // Returns the error text or empty (the caller rolls the transaction back).
  std::string flush();
  // Forgets what was noted (the transaction ended).
  void clear();
  // Forgets what was noted and what is known of the keys' sums over all days (the transaction was
  // rolled back).
  void rolledBack();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when running `sql` can neither change which rows count nor read the totals, so that what
// was noted may wait past it: a plain insert into the postings or the stock movements.
bool insertsTotalledRowsOnly(std::string_view sql);

// Told how far a build of the totals has come (0 to 100) while a large file is opened; the
// application shows it. Returns the previous listener.
using TotalsProgress = std::function<void(int percent)>;
TotalsProgress setRunningTotalsProgress(TotalsProgress listener);
void reportRunningTotalsProgress(int percent);

}  // namespace kv::db
