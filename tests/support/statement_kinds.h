#pragma once
// The kind and table of each statement of a list ("INSERT party", "UPDATE inventory",
// "DELETE txn_stock_movements"), to check the order a builder gives.
#include <string>
#include <vector>

#include "db/database.h"

namespace kv::test {

inline std::vector<std::string> statementKinds(const std::vector<db::Statement>& statements) {
  std::vector<std::string> out;
  for (const auto& s : statements) {
    const std::string verb = s.sql.substr(0, s.sql.find(' '));
    std::size_t start = verb.size() + 1;
    if (verb == "INSERT" || verb == "DELETE") start = s.sql.find(' ', start) + 1;  // INTO, FROM
    out.push_back(verb + " " + s.sql.substr(start, s.sql.find_first_of(" (", start) - start));
  }
  return out;
}

}  // namespace kv::test
