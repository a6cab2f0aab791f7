#pragma once
// The map/value type of the whole core (the same alias as in db/value.h), and the reading of JSON
// text from outside within a bound of nesting.
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv {
using Json = nlohmann::ordered_json;

// The deepest nesting of lists and objects a JSON text from outside may have (a reply, a request,
// a stored setting). Every format of the system nests a few levels; a deeper text is refused
// before it is parsed, since the copies, comparisons and texts made of a tree go as deep as it.
inline constexpr int kMaxJsonDepth = 256;

// Whether the text's lists and objects nest no deeper than `limit` (brackets inside strings do
// not count). Reads the text once; says nothing of whether it is JSON.
inline bool jsonDepthWithin(std::string_view text, int limit = kMaxJsonDepth) {
  int depth = 0;
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < size && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Parses JSON text from outside: a discarded value (is_discarded()) when it is not JSON or nests
// deeper than kMaxJsonDepth; never throws for the text.
inline Json parseJson(std::string_view text) {
  if (!jsonDepthWithin(text)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace kv
