#pragma once
// Rows for a test's fixture: one row of a model table written as the application would, and the
// keys of a map in their order.

#include <string>
#include <vector>

#include "data/statements.h"

namespace kv::test {

inline void insertRow(const char* table, const Json& row) {
  data::executeMultipleWrites({data::getInsertQuery(table, row)});
}

inline std::vector<std::string> keysOf(const Json& map) {
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace kv::test
