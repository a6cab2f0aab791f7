#pragma once
// The financial statements as trees: sections holding account types, types holding their
// ungrouped accounts and their top-level groups, groups holding accounts and one level of
// sub-groups, with a total at every level; and the rows of the trial-balance export.
// Every amount is in the natural sign of its account: a debit balance is positive for the
// master codes "ASST" and "EXPNS", a credit balance for every other master code.
#include <optional>
#include <string>
#include <vector>

namespace kv::ledger {

// Account types the statements hang their stock and earnings rows on (delivered in every
// business database with these uuids).
inline constexpr const char* kAssetTypeUuid = "d95f20c6-29c2-11ed-9022-dea49a159dd4";
inline constexpr const char* kEquityTypeUuid = "265a5120-29c3-11ed-9022-dea49a159dd4";
inline constexpr const char* kExpenseTypeUuid = "402882ca-29c3-11ed-9022-dea49a159dd4";

// The statements' row for openings that do not balance each other. It stands under the equity
// type (a credit) when the debit openings are the larger, under the asset type (a debit) when the
// credit ones are, with a positive amount.
inline constexpr const char* kOpeningDifferenceRow = "Difference in Opening Balances";
// The value of the items whose stock is below zero, apart from the closing stock of the items in
// stock: a line of the balance sheet's assets (a negative amount), and a line of the profit and
// loss account's expenses that adds it back.
inline constexpr const char* kStockBelowZeroRow = "Stock below zero";
inline constexpr const char* kStockBelowZeroAddedRow = "Add Stock below zero";

// Master codes of a debit nature; every other code is of a credit nature.
bool isDebitNature(const std::optional<std::string>& masterCode);

struct COADetail {
  std::string coaName;
  double amount = 0;
};

struct GroupDetail {
  std::string name;
  std::string typeUuid;
  std::optional<std::string> parentUuid;  // set on sub-groups only
  double total = 0;                       // its accounts' amounts plus its sub-groups' totals
  std::vector<COADetail> accounts;
  std::vector<GroupDetail> subGroups;     // one level deep: a sub-group's own list stays empty
};

struct AccountTypeDetail {
  std::string name;
  std::string masterName;
  double total = 0;                 // its ungrouped accounts plus its top-level groups
  std::vector<COADetail> accounts;  // accounts of the type placed in no group
  std::vector<GroupDetail> groups;  // top-level groups, then the statement's special rows
};

struct BalanceSheetModel {
  std::string name;
  double total = 0;
  std::vector<AccountTypeDetail> accountTypes;
};

// The "Difference in Opening Balances" row of a trial balance or balance sheet: its amount and
// the side it stands on ("Dr" under the asset type, "Cr" under the equity type); amount 0 and no
// side when the statement has none.
struct OpeningDifference {
  double amount = 0;
  std::string side;
};
OpeningDifference openingDifferenceOf(const std::vector<BalanceSheetModel>& statement);

// The trial-balance export: per row the opening balance brought forward to the period's start,
// the period's debits and credits, the closing balance and the side its amounts lie on
// (isCredit: a positive amount is a credit balance). Its closing column is the trial balance of
// the period as the screen shows it; its opening column the same books as they stood before the
// period, so both columns balance.
struct ExportCOADetail {
  std::string name;
  std::optional<std::string> groupUuid;
  std::optional<std::string> typeUuid;
  double openingBalance = 0;
  double closingBalance = 0;
  double credit = 0;
  double debit = 0;
  bool isCredit = true;
};

struct ExportGroupDetail {
  std::string name;
  std::string typeUuid;
  std::optional<std::string> parentUuid;  // set on sub-groups only
  double openingBalance = 0;
  double closingBalance = 0;
  double credit = 0;
  double debit = 0;
  bool isCredit = true;
  std::vector<ExportCOADetail> accounts;      // the accounts placed directly in the group
  std::vector<ExportGroupDetail> subGroups;   // one level deep: a sub-group's own list stays empty
};

struct ExportTypeDetail {
  std::string name;
  std::string masterName;
  double openingBalance = 0;
  double closingBalance = 0;
  double credit = 0;
  double debit = 0;
  bool isCredit = true;
  std::vector<ExportCOADetail> accounts;  // accounts of the type placed in no group
  std::vector<ExportGroupDetail> groups;  // top-level groups, then the special rows
};

struct TrialBalanceExport {
  std::string name;
  double debit = 0;
  double credit = 0;
  double openingBalance = 0;
  std::vector<ExportTypeDetail> types;
};

}  // namespace kv::ledger
