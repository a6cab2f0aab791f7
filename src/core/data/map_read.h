#pragma once
// Reading record fields out of maps. Strict readers take each key with its type (a missing or
// null key gives nothing; another type raises TypeError); lenient readers take any present
// value through its text form.
#include <cstdint>
#include <optional>
#include <string>

#include "db/value.h"

namespace kv::data::maps {

const Json* present(const Json& map, const char* key);  // null when missing or null

std::optional<std::string> strictText(const Json& map, const char* key);
// Any number is taken as a real (an integer amount is still an amount).
std::optional<double> strictReal(const Json& map, const char* key);
std::optional<std::int64_t> strictInteger(const Json& map, const char* key);

std::optional<std::string> lenientText(const Json& map, const char* key);
// The value's text read as an integer; `fallback` when that fails.
std::optional<std::int64_t> lenientInteger(const Json& map, const char* key,
                                           std::optional<std::int64_t> fallback = std::nullopt);

// True when the value is the number 1 (or the flag true).
bool isOne(const Json* value);
// True when the value is the number 0 (or the flag false).
bool isZero(const Json* value);

inline Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json opt(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json opt(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json opt(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace kv::data::maps
