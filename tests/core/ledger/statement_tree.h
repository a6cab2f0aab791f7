#pragma once
// Finding rows in statement trees, for tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledger/report_model.h"
#include "platform/clock.h"

namespace kv::ledger::test {

// The financial years the generated books span, from local midnights of 1 April.
inline std::int64_t midnight(int y, int m, int d) { return platform::fromLocalDateTime({y, m, d}); }
inline const std::int64_t kYear1 = midnight(2024, 4, 1);
inline const std::int64_t kYear2 = midnight(2025, 4, 1);
inline const std::int64_t kYear3 = midnight(2026, 4, 1);
inline const std::int64_t kYear4 = midnight(2027, 4, 1);

// Statements sum amounts of two decimal places: this far apart, two figures are the same.
inline constexpr double kTolerance = 1e-4;

inline const BalanceSheetModel& section(const std::vector<BalanceSheetModel>& tree, const std::string& name) {
  for (const auto& s : tree)
    if (s.name == name) return s;
  throw std::runtime_error("no section " + name);
}

// Every account row of the tree with the name of the node that lists it.
inline void forEachAccount(const std::vector<BalanceSheetModel>& tree,
                           const std::function<void(const COADetail&, const std::string& listedIn)>& f) {
  for (const auto& s : tree)
    for (const auto& t : s.accountTypes) {
      for (const auto& a : t.accounts) f(a, t.name);
      for (const auto& g : t.groups) {
        for (const auto& a : g.accounts) f(a, g.name);
        for (const auto& sub : g.subGroups)
          for (const auto& a : sub.accounts) f(a, sub.name);
      }
    }
}

// The amount of the account of that name, none when the tree does not list it.
inline std::optional<double> amountOf(const std::vector<BalanceSheetModel>& tree, const std::string& account) {
  std::optional<double> found;
  forEachAccount(tree, [&](const COADetail& a, const std::string&) {
    if (a.coaName == account) found = a.amount;
  });
  return found;
}

// The group or special row of that name anywhere in the tree (top-level or sub-group).
inline const GroupDetail* groupOf(const std::vector<BalanceSheetModel>& tree, const std::string& name) {
  for (const auto& s : tree)
    for (const auto& t : s.accountTypes)
      for (const auto& g : t.groups) {
        if (g.name == name) return &g;
        for (const auto& sub : g.subGroups)
          if (sub.name == name) return &sub;
      }
  return nullptr;
}

inline const AccountTypeDetail& typeOf(const std::vector<BalanceSheetModel>& tree, const std::string& name) {
  for (const auto& s : tree)
    for (const auto& t : s.accountTypes)
      if (t.name == name) return t;
  throw std::runtime_error("no type " + name);
}

inline double totalOf(const std::vector<BalanceSheetModel>& tree, const std::string& sectionName) {
  return section(tree, sectionName).total;
}

}  // namespace kv::ledger::test
