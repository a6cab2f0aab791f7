#pragma once
// Running totals of the business database, kept beside the model's tables so that statements
// and balances never have to read every posting:
//
//   kv_account_day_totals  per account and day: the debit and credit totals and the number of
//                          the live postings dated that day;
//   kv_item_day_totals     per business, item and day: the quantity that came in ("INCR"), the
//                          quantity that went out (any other movement), the values of what came
//                          in and of what went out, and the value of the items' opening stock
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
// Triggers on the postings, the stock movements and the journal keep the totals in the same
// transaction as every write, whichever code makes it. A file without them (an older book, a
// restored backup, a file made by the server) gets them built when it is opened, in one
// transaction; so does a file whose triggers were lost when a table was rebuilt.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"

namespace kv::db {

inline constexpr std::int64_t kDayMillis = 86'400'000;
// The day under which undated rows are kept: below every real day.
inline constexpr std::int64_t kUndatedDay = -4'611'686'018'427'387'904LL;
// Totals are kept in millionths.
inline constexpr double kTotalsScale = 1'000'000.0;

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
// saves' tables).
inline constexpr int kRunningTotalsVersion = 4;

// A save adds a document's rows to the totals once, grouped by account or item and day, instead
// of one row at a time: `deferTotals` (the first statement of its transaction) notes the document
// and the last posting and movement before it; the rows of the document written after them are
// left out by the triggers until `endDeferredTotals` (the last statement before the commit) adds
// them, if the document is live then. Rows written before, and other documents' rows, are kept as
// they change. A deferral left open would keep its rows out of the totals: the two go in one
// transaction, and a rebuild ends any it finds.
Statement deferTotals(const std::string& txnUuid);
Statement endDeferredTotals(const std::string& txnUuid);
// The statements of a save of document `txnUuid`, between its deferral and the deferral's end.
std::vector<Statement> withDeferredTotals(const std::string& txnUuid, std::vector<Statement> statements);

// Told how far a build of the totals has come (0 to 100) while a large file is opened; the
// application shows it. Returns the previous listener.
using TotalsProgress = std::function<void(int percent)>;
TotalsProgress setRunningTotalsProgress(TotalsProgress listener);
void reportRunningTotalsProgress(int percent);

}  // namespace kv::db
