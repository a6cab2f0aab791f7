/*
 * Reads single fields of a JSON record into optional C++ values. The strict and the lenient
 * readers share one lookup, which folds a missing key and a null into a null pointer, so type
 * checks and text conversion see only values that are there. That pointer refers into the caller's
 * map, so it is good only while the map lives unchanged.
 */
#include "data/map_read.h"

#include "data/errors.h"

namespace kv::data::maps {
namespace {
[[noreturn]] void wrongType(const char* key, const char* expected, const Json& v) {
  throw TypeError(std::string("The value of ") + key + " must be " + expected + ", not " + v.dump());
}
}  // namespace

const Json* present(const Json& map, const char* key) {
  if (!map.is_object()) throw TypeError("A record must be read from a map");
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> strictText(const Json& map, const char* key) {
  const Json* v = present(map, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongType(key, "a text", *v);
  return v->get<std::string>();
}

std::optional<double> strictReal(const Json& map, const char* key) {
  const Json* v = present(map, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) wrongType(key, "a number", *v);
  return v->get<double>();
}

std::optional<std::int64_t> strictInteger(const Json& map, const char* key) {
  const Json* v = present(map, key);
  if (!v) return std::nullopt;
  // The check is on the stored kind, not the worth: 3 passes, but 3.0 is a floating number and
  // raises.
  if (!v->is_number_integer()) wrongType(key, "an integer", *v);
  return v->get<std::int64_t>();
}

std::optional<std::string> lenientText(const Json& map, const char* key) {
  const Json* v = present(map, key);
  return v ? std::optional<std::string>(textForm(*v)) : std::nullopt;
}

std::optional<std::int64_t> lenientInteger(const Json& map, const char* key, std::optional<std::int64_t> fallback) {
  const Json* v = present(map, key);
  // The fallback covers only text that fails to parse; a missing key gives nothing even when a
  // fallback was passed.
  if (!v) return std::nullopt;
  auto parsed = parseIntegerText(textForm(*v));
  return parsed ? parsed : fallback;
}

bool isOne(const Json* v) {
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  return v->is_number() && v->get<double>() == 1.0;
}

bool isZero(const Json* v) {
  if (!v) return false;
  if (v->is_boolean()) return !v->get<bool>();
  return v->is_number() && v->get<double>() == 0.0;
}

}  // namespace kv::data::maps
