#pragma once
// What the books can hold. Every amount, price and quantity is kept in the running totals as a
// whole number of millionths in a 64-bit integer (db/running_totals.h), which holds up to
// 9,223,372,036,854.775807. A value entered, a line, a document and a day's running total of a
// ledger or an item stay within 10^12 (₹10,00,00,00,00,000): far beyond any small business's books,
// exact to the paisa as a double (amounts are doubles, exact to the paisa far past 10^13), and
// leaving room for several days of such totals to be added up exactly when a balance is read.
// A read whose sum still passes what an integer holds fails instead of showing a wrong figure.
#include <cstdint>
#include <string>
#include <vector>

#include "db/value.h"

namespace kv::data {

inline constexpr double kLargestAmount = 1e12;

// The value is a finite number within the bound.
bool holdable(double value);

// The refusal of `what` (an amount, a price, a quantity...) beyond the bound:
// "<What> is larger than the books can hold (at most 10,00,00,00,00,000)".
std::string tooLargeMessage(const std::string& what);

// Raises Refusal(tooLargeMessage(what)) unless the value is holdable.
void requireHoldable(double value, const std::string& what);

// Raises Refusal unless every real value among a record's column values (as db::columnValues
// gives them, `columns` naming them in the same order) is holdable: "The quantity" for a
// quantity column ("qty", "free_qty", "total_qty"), "The price" for a price column ("unit_price"),
// `amountWhat` for any other.
void requireHoldableColumns(const std::vector<Json>& values, const std::vector<std::string>& columns,
                            const std::string& amountWhat);

// An amount as the books store it: rounded to the business's decimal places (on its decimal
// value, ties away from zero: 1.005 is 1.01 at two places), never -0.
double storedAmount(double amount);

// The business's decimal places as the books count whole units of money: 0 to 6.
int bookPlaces();
// A holdable amount in whole units of the business's places (paise at two places), rounded as
// storedAmount rounds; raises Refusal(tooLargeMessage("The amount")) beyond what a unit count holds.
std::int64_t unitsOf(double amount);
// A count of units as an amount (the nearest double to the decimal it stands for).
double amountOfUnits(std::int64_t units);
// The same at the given places (0 to 6) rather than the business's.
std::int64_t unitsOf(double amount, int places);
double amountOfUnits(std::int64_t units, int places);

}  // namespace kv::data
