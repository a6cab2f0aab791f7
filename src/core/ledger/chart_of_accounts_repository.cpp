/*
 * Joins accounts, groups, types and balances in memory into the records that the chart of accounts
 * screens show. getAccountsAndGroups reads everything up front, walks the accounts while summing
 * balances per group, and only then builds the group list, because that list needs the finished
 * sums. The group readers share liveGroups and hasParent, so they agree on what is deleted and
 * what is a sub-group. Broken links to a type or parent raise a DataException instead of giving a
 * partial list.
 */
#include "ledger/chart_of_accounts_repository.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "data/balances.h"
#include "data/errors.h"
#include "db/database.h"
#include "ledger/ledger_support.h"
#include "platform/clock.h"

namespace kv::ledger {
namespace {

// A missing or blank text gives "". For "  ab " the first and last kept positions are 2 and 3, so
// two characters are copied.
std::string trimmed(const std::optional<std::string>& s) {
  if (!s) return {};
  const auto first = s->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s->find_last_not_of(" \t\r\n");
  return s->substr(first, last - first + 1);
}

// An empty parent uuid counts as none. Callers rely on a true result before they dereference
// parent_group_uuid.
bool hasParent(const db::Chart_of_accounts_group& g) { return g.parent_group_uuid && !g.parent_group_uuid->empty(); }

// COALESCE makes a group whose deleted flag is null count as live.
std::vector<db::Chart_of_accounts_group> liveGroups() {
  auto q = db::Chart_of_accounts_group().select();
  return q.where("COALESCE(is_deleted, 0) = 0").toList();
}

// Returns a reference into types, so the result is valid only as long as the caller's vector. A
// group without a type uuid matches nothing and raises.
const data::COAType& typeOfGroup(const db::Chart_of_accounts_group& g, const std::vector<data::COAType>& types) {
  for (const auto& t : types)
    if (t.uuid && g.coa_type_uuid && *t.uuid == *g.coa_type_uuid) return t;
  throw data::DataException("The account type of group " + g.name.value_or("") + " is not known");
}

}  // namespace

AccountsAndGroups AccountDao::getAccountsAndGroups(const std::vector<data::COAType>& types) const {
  const std::string business = requireBusinessUuid();
  // Each live account of the business with its balance as on now, by the one rule of balances.
  const auto balances = data::ledgerBalancesAsOn(data::LedgerSet::all, platform::nowMillis());
  // A ledger without a deleted flag (an older book) is listed, as every balance counts it.
  const auto rows = db::Chart_of_account()
                        .select()
                        .where("COALESCE(is_deleted, 0) = 0")
                        .and_()
                        .business_uuid()
                        .equals(business)
                        .toList();

  // Names of every group, deleted ones too: an account still says where it was placed.
  std::unordered_map<std::string, db::Chart_of_accounts_group> byUuid;
  // emplace keeps the first group read under a uuid and ignores later ones; groups without a uuid
  // cannot be looked up.
  for (auto& g : db::Chart_of_accounts_group().select().toList())
    if (g.uuid) byUuid.emplace(*g.uuid, g);
  // Call only after hasParent, since the parent uuid is dereferenced unchecked. The map is not
  // changed afterwards, so the returned reference stays good.
  auto parentOf = [&](const db::Chart_of_accounts_group& g) -> const db::Chart_of_accounts_group& {
    auto it = byUuid.find(*g.parent_group_uuid);
    if (it == byUuid.end()) throw data::DataException("The parent group of " + g.name.value_or("") + " does not exist");
    return it->second;
  };

  AccountsAndGroups out;
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, double> groupTotals;
  for (auto account : rows) {
    const auto found = account.uuid ? balances.find(*account.uuid) : balances.end();
    const double balance = found == balances.end() ? 0.0 : found->second;
    // The balance goes only to the group the account names, not to that group's parent. With 100
    // in a sub-group and 50 directly in its parent, the totals are 100 and 50, not 100 and 150.
    if (account.account_group_uuid) groupTotals[*account.account_group_uuid] += balance;
    if (!account.uuid) throw data::DataException("An account without uuid");
    if (!seen.insert(*account.uuid).second) continue;

    const std::string typeUuid = trimmed(account.account_type_uuid);
    const data::COAType* type = nullptr;
    // The loop goes on after a match on purpose: a second type with the same trimmed uuid must
    // raise, not be passed over.
    for (const auto& t : types)
      if (trimmed(t.uuid) == typeUuid) {
        if (type) throw data::DataException("The account type of " + account.name.value_or("") + " is ambiguous");
        type = &t;
      }
    if (!type) throw data::DataException("The account type of " + account.name.value_or("") + " is not known");

    // Both names stay "-" when the account has no group or its group is not found. A group with a
    // parent fills both; a top-level one fills only the first.
    std::string groupName = "-", subGroupName = "-";
    if (account.account_group_uuid) {
      auto it = byUuid.find(*account.account_group_uuid);
      if (it != byUuid.end()) {
        const auto& group = it->second;
        if (hasParent(group)) {
          groupName = parentOf(group).name.value_or("");
          subGroupName = group.name.value_or("");
        } else {
          groupName = group.name.value_or("");
        }
      }
    }
    out.accounts.push_back({std::move(account), balance, type->name.value_or(""), groupName, subGroupName});
  }

  auto groups = liveGroups();
  // The stable form keeps the read order within the sub-groups and within the top-level groups; a
  // plain partition could shuffle them.
  std::stable_partition(groups.begin(), groups.end(), hasParent);
  for (auto& g : groups) {
    const auto& type = typeOfGroup(g, types);
    std::string parentName = hasParent(g) ? parentOf(g).name.value_or("") : "-";
    // Taken before the push below, which moves g away. A group that no account names directly gets
    // 0.
    const double total = g.uuid && groupTotals.count(*g.uuid) ? groupTotals[*g.uuid] : 0.0;
    out.groups.push_back({std::move(g), std::move(parentName), type.name.value_or(""), total});
  }
  return out;
}

std::vector<chart::SearchAccountGroup> AccountDao::getGroupTypes(const std::vector<data::COAType>& types) const {
  std::vector<chart::SearchAccountGroup> buckets;
  for (auto& g : liveGroups()) {
    if (hasParent(g)) continue;
    const std::string name = typeOfGroup(g, types).name.value_or("");
    // Buckets are matched by type name, not uuid, so two types of one name share a bucket. The
    // linear search keeps buckets in order of first appearance.
    auto it = std::find_if(buckets.begin(), buckets.end(), [&](const auto& b) { return b.typeName == name; });
    if (it == buckets.end()) it = buckets.insert(buckets.end(), chart::SearchAccountGroup{name, {}});
    it->groups.push_back(std::move(g));
  }
  return buckets;
}

std::vector<db::Chart_of_accounts_group> AccountDao::getAllSubGroups() const {
  auto groups = liveGroups();
  groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return !hasParent(g); }), groups.end());
  return groups;
}

}  // namespace kv::ledger
