#pragma once
// The chart of accounts as its screens and editors read it: every live account of the selected
// business with its balance as on now (data/balances.h) and the names of its type, group and
// sub-group; every group with the total of the accounts placed directly in it; the top-level
// groups bucketed by type name for the group picker; and the sub-groups. It only reads.
#include <string>
#include <vector>

#include "data/metadata.h"
#include "db/records.h"

namespace kv::ledger {

// The chart-of-accounts screens' records. (The statements have records of the same names.)
namespace chart {

struct AccountDetail {
  db::Chart_of_account account;
  double balance = 0;
  std::string typeName;
  std::string groupName;     // the top-level group's name ("-" when none)
  std::string subGroupName;  // the sub-group's name ("-" when the account is not in a sub-group)
};

struct GroupDetail {
  db::Chart_of_accounts_group group;
  std::string parentName;  // "-" for a top-level group
  std::string typeName;
  double total = 0;        // balances of the accounts placed directly in the group
};

struct SearchAccountGroup {
  std::string typeName;
  std::vector<db::Chart_of_accounts_group> groups;  // top-level groups of that type
};

}  // namespace chart

struct AccountsAndGroups {
  std::vector<chart::AccountDetail> accounts;
  std::vector<chart::GroupDetail> groups;  // sub-groups first, then top-level groups
};

class AccountDao {
 public:
  // The balance of an account is its balance as on now, as in the statements: its opening balance
  // when dated by now (an undated one from the books' start) plus its postings dated by now
  // (postings of deleted documents and undated ones left out), in the natural sign of its type's
  // master code. Raises when an
  // account's type matches none or several of the given types, when a group's type is not among
  // them, or when a sub-group's parent group does not exist; and on database errors.
  AccountsAndGroups getAccountsAndGroups(const std::vector<data::COAType>& types) const;

  // Live top-level groups bucketed by the name of their type, buckets in the order their first
  // group was read. Raises when a group's type is not among the given types.
  std::vector<chart::SearchAccountGroup> getGroupTypes(const std::vector<data::COAType>& types) const;

  // Live groups that have a parent group, in stored order.
  std::vector<db::Chart_of_accounts_group> getAllSubGroups() const;
};

}  // namespace kv::ledger
