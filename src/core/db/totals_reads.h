#pragma once
// Reading the running totals (db/running_totals.h) for a range of instants. A range rarely starts
// and ends on the totals' day boundaries, and a statement splits it again (before and within a
// period, up to each cutoff): the whole days inside are read from the totals, the days cut by an
// end or a split are read from the postings or movements themselves. The balances, the
// statements and the dashboard read through these.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kv::db::totals {

// The earliest instant: a range from it has no lower bound.
inline constexpr std::int64_t kBeginning = std::numeric_limits<std::int64_t>::min();


// How a range of instants [lo, hi] split at some points (a point p parts the instants before p
// from those at or after it) is read.
struct DayCover {
  bool empty = true;
  std::int64_t firstDay = 0, lastDay = -1;  // the whole days read from the totals ...
  std::vector<std::int64_t> cutDays;        // ... except these, which lie in [firstDay, lastDay]
  std::vector<std::pair<std::int64_t, std::int64_t>> pieces;  // instants read from the rows
};
DayCover coverOf(std::int64_t lo, std::int64_t hi, const std::vector<std::int64_t>& splits = {});

// Rows (account_uuid, at, debit, credit, n) giving the live postings of the accounts picked by
// `accounts` (an "IN (...)" condition on an account uuid) dated within the cover; amounts in
// millionths, `at` an instant on the same side of every split as the postings it stands for.
// Undated postings stand at `undatedAt` when given and within [lo, hi], else nowhere.
std::string postingRows(const DayCover& cover, const std::string& accounts, std::int64_t lo, std::int64_t hi,
                        std::optional<std::int64_t> undatedAt);
// The same rows as the separate selects postingRows joins (none when there are no rows): a caller
// that sums each on its own reads the totals in their stored order, per account, without a sort.
std::vector<std::string> postingArms(const DayCover& cover, const std::string& accounts, std::int64_t lo,
                                     std::int64_t hi, std::optional<std::int64_t> undatedAt);

// Rows (inventory_uuid, at, qty_in, qty_out, value_in, value_out, opening_value) for the live stock
// movements of the business bound as ?1, in the same way; `items`, when given, is a condition on
// an item uuid ("= ?2", "IN (...)") that keeps the rows to those items.
std::string movementRows(const DayCover& cover, std::int64_t lo, std::int64_t hi,
                         std::optional<std::int64_t> undatedAt, const std::string& items = {});
// The same rows as the separate selects movementRows joins (none when there are no rows), for a
// caller that sums each on its own: a select over the totals alone keeps their order.
std::vector<std::string> movementArms(const DayCover& cover, std::int64_t lo, std::int64_t hi,
                                      std::optional<std::int64_t> undatedAt, const std::string& items = {});

}  // namespace kv::db::totals
