#pragma once
// The map/value type of the whole core (the same alias as in db/value.h).
#include <nlohmann/json.hpp>

namespace kv {
using Json = nlohmann::ordered_json;
}  // namespace kv
