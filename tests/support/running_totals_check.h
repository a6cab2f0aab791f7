#pragma once
// The running totals of the open database against the postings and stock movements summed afresh
// by plain SQL written here on its own terms: the live rows (no journal row of the document
// marked deleted), amounts in millionths, days of 86,400,000 ms counted from the epoch (rounded
// down), undated rows under one day of their own.
#include <string>

namespace kv::test {

// Empty when every total equals its sum; otherwise the first row where they part.
std::string runningTotalsDifference();

}  // namespace kv::test
