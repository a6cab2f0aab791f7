#pragma once
// The running totals of the open database against the postings and stock movements summed afresh
// by plain SQL written here on its own terms: the live rows (no journal row of the document
// marked deleted), amounts in millionths, days of 86,400,000 ms counted from the epoch (rounded
// down), undated rows under one day of their own.
#include <string>
#include <vector>

#include "db/value.h"

namespace kv::test {

// The totals as the program keeps them (per key, the sums of its rows in the totals table and the
// recent saves' table, keys that sum to nothing left out), in key order.
std::vector<Json> keptAccountTotals();
std::vector<Json> keptItemTotals();

// Empty when every total equals its sum; otherwise the first row where they part.
std::string runningTotalsDifference();

}  // namespace kv::test
