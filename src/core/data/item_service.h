#pragma once
// The pickers of the document editors: items with what a line needs from them, the
// expense-type tree, expense accounts; and adding an expense type. Every list is the selected
// business's, without deleted rows.
#include <string>
#include <vector>

#include "data/drop_downs.h"
#include "data/result.h"

namespace kv::data {

class ItemService {
 public:
  // Active items with the price side of the sale flag (sales details for sales documents,
  // purchase details otherwise) and their GST details. "Items fetched".
  Result<std::vector<ItemDropDownModel>> getItemsDropDownList(bool sale) const;
  // Top-level expense types with their sub-types. "Expense Types Fetched".
  Result<std::vector<ExpenseType>> getExpenseTypes() const;
  // Stores a new expense type of the selected business; data {"uuid"}. Never raises.
  Result<> addExpenseType(const ExpenseType& type) const;
  // Active ledgers whose account type is an expense ("EXPNS"). "COA Fetched".
  Result<std::vector<CommonDropDownModel>> getChartOfAccountDropDown() const;
};

// The active ledgers of the selected business whose account type has the master code ("REV",
// "EXPNS"), in stored order.
std::vector<CommonDropDownModel> activeLedgersOfType(const std::string& masterCode);

}  // namespace kv::data
