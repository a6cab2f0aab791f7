#pragma once
// The two-level trees of a business's groups (party groups, item categories): each live top-level
// group with its live sub-groups, both in the order they were stored.
#include <utility>
#include <vector>

#include "data/session.h"

namespace kv::data {

template <class Record>
std::vector<std::pair<Record, std::vector<Record>>> liveGroupTree() {
  const auto rows = Record().select().liveInBusiness(businessScope()).toList();
  std::vector<std::pair<Record, std::vector<Record>>> tree;
  for (const auto& row : rows)
    if (!row.parent_uuid) tree.emplace_back(row, std::vector<Record>{});
  // A sub-group whose parent is no live top-level group is in no tree.
  for (const auto& row : rows)
    if (row.parent_uuid)
      for (auto& [top, subs] : tree)
        if (top.uuid == row.parent_uuid) subs.push_back(row);
  return tree;
}

}  // namespace kv::data
