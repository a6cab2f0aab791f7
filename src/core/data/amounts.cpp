#include "data/amounts.h"

#include <cmath>

#include "data/codes.h"
#include "data/errors.h"

namespace kv::data {

bool holdable(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestAmount; }

std::string tooLargeMessage(const std::string& what) {
  return what + " is larger than the books can hold (at most 1,00,00,00,00,000)";
}

void requireHoldable(double value, const std::string& what) {
  if (!holdable(value)) throw Refusal(tooLargeMessage(what));
}

void requireHoldableColumns(const std::vector<Json>& values, const std::vector<std::string>& columns,
                            const std::string& amountWhat) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Json& v = values[i];
    if (!v.is_number_float() || holdable(v.get<double>())) continue;
    const std::string& column = i < columns.size() ? columns[i] : std::string();
    if (column == "qty" || column == "free_qty" || column == "total_qty") throw Refusal(tooLargeMessage("The quantity"));
    if (column == "unit_price") throw Refusal(tooLargeMessage("The price"));
    throw Refusal(tooLargeMessage(amountWhat));
  }
}

double storedAmount(double amount) {
  const double r = roundToDecimalPlaces(amount);
  return r == 0.0 ? 0.0 : r;
}

}  // namespace kv::data
