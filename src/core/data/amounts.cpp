/*
 * Guards the size of amounts and converts them between doubles and whole units of money. Values
 * beyond the bound raise Refusal with a message naming what was too large. Unit counts go through
 * decimal text rather than a multiplication, so binary fractions cannot shift the last digit.
 */
#include "data/amounts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "data/codes.h"
#include "data/errors.h"
#include "data/session.h"

namespace kv::data {

bool holdable(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestAmount; }

std::string tooLargeMessage(const std::string& what) {
  return what + " is larger than the books can hold (at most 10,00,00,00,00,000)";
}

void requireHoldable(double value, const std::string& what) {
  if (!holdable(value)) throw Refusal(tooLargeMessage(what));
}

void requireHoldableColumns(const std::vector<Json>& values, const std::vector<std::string>& columns,
                            const std::string& amountWhat) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Json& v = values[i];
    // Only floating values are checked; integers, texts and nulls pass.
    if (!v.is_number_float() || holdable(v.get<double>())) continue;
    const std::string& column = i < columns.size() ? columns[i] : std::string();
    if (column == "qty" || column == "free_qty" || column == "total_qty") throw Refusal(tooLargeMessage("The quantity"));
    if (column == "unit_price") throw Refusal(tooLargeMessage("The price"));
    throw Refusal(tooLargeMessage(amountWhat));
  }
}

double storedAmount(double amount) {
  const double r = roundToDecimalPlaces(amount);
  // -0.0 equals 0.0, so a tiny negative amount rounded away comes back as plain zero.
  return r == 0.0 ? 0.0 : r;
}

int bookPlaces() { return std::clamp(decimalLimit(), 0, 6); }

std::int64_t unitsOf(double amount, int places) {
  places = std::clamp(places, 0, 6);
  // Keeps the count under the 64-bit limit of about 9.22e18; at two places the bound is 9e16.
  if (!std::isfinite(amount) || std::fabs(amount) > 9e18 / std::pow(10.0, places))
    throw Refusal(tooLargeMessage("The amount"));
  std::string text = doubleString(amount, places);
  // Dropping the point turns "12.34" into "1234", hence 1234 units.
  text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
  std::int64_t units = 0;
  const char* b = text.data();
  const auto r = std::from_chars(b, b + text.size(), units);
  // Overflow or a leftover character refuses the amount instead of returning part of it.
  if (r.ec != std::errc() || r.ptr != b + text.size()) throw Refusal(tooLargeMessage("The amount"));
  return units;
}

std::int64_t unitsOf(double amount) { return unitsOf(amount, bookPlaces()); }

double amountOfUnits(std::int64_t units, int places) {
  static constexpr double kScale[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};
  // 1234 units at two places are 1234 / 100 = 12.34.
  const double amount = static_cast<double>(units) / kScale[std::clamp(places, 0, 6)];
  return amount == 0.0 ? 0.0 : amount;
}

double amountOfUnits(std::int64_t units) { return amountOfUnits(units, bookPlaces()); }

}  // namespace kv::data
