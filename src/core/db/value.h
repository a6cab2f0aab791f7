#pragma once
// Values as the database holds them: integer, real, text or null, kept distinct.
// Maps of rows, statement arguments and cloud documents all use ordered JSON,
// whose key order is part of several formats.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace kv {

// The text form of a value: a text is itself, an integer its decimal digits, a real its
// shortest round-trip digits with at least one decimal place ("5.0", "0.1", "1e+21"),
// null "null" and a flag "true" or "false".
std::string textForm(const Json& value);

// Shortest round-trip text of a double, with ".0" added to whole numbers.
std::string realText(double value);

// A decimal integer numeral (optional sign, digits, surrounding blanks allowed); anything else gives nothing.
std::optional<std::int64_t> parseIntegerText(std::string_view text);

// A decimal number (integer, fraction or exponent form, "NaN", "Infinity"); anything else gives nothing.
std::optional<double> parseRealText(std::string_view text);

// Reading a value as a number or text the way rows do; null and unparsable values give nothing.
std::optional<std::int64_t> asInteger(const Json& value);
std::optional<double> asReal(const Json& value);
std::optional<std::string> asText(const Json& value);

// The value rendered as an SQL literal for logs: texts quoted with inner quotes doubled,
// reals with a decimal point, null as NULL.
std::string sqlLiteral(const Json& value);

}  // namespace kv
