#pragma once
// The financial statements of the selected business: the trial balance and the profit and loss
// account of a period, the balance sheet as on a date, and the trial-balance export data.
//
// Every figure is read from the running totals (db/running_totals.h), never summed over every
// posting. Dates are milliseconds since the epoch of local dates and times; a period [from, to] includes
// both bounds, and "before the period" means strictly before `from`. Postings of deleted
// documents and deleted accounts never count. Stock is valued at average cost and carried into
// the statements by special rows, as are the earnings of earlier periods:
//   trial balance   "Opening Stock" (asset type), "Retain Earning" (equity type)
//   profit and loss "Opening Stock", "Less Closing Stock" (expense type, negated)
//   balance sheet   "Closing Stock" (asset type), "Retain Earning", "Current year earning" (equity type)
// "Opening Stock" is the stock carried in from before the range plus the opening stock dated
// within it; earnings are revenue less expenses less the opening stock plus the closing stock.
//
// Openings are part of the books from their date, an undated one from the books' start (the
// financial settings' start date). An item's opening stock is brought in, never earned: the
// range that holds its date shows it in "Opening Stock", and no earnings include it. Openings
// that do not balance each other (accounts' openings dated up to the statement's end, plus the
// opening stock up to then) are balanced by the "Difference in Opening Balances" row, so that
// debits equal credits in the trial balance and the balance sheet's two sides agree:
//   trial balance, balance sheet, export: under the equity type (a credit) when the debit
//   openings are the larger, under the asset type (a debit) when the credit ones are.
// Reads raise their errors; a returned result always reports success.
#include <cstdint>
#include <vector>

#include "data/result.h"
#include "ledger/report_model.h"

namespace kv::ledger {

class ReportService {
 public:
  // Sections "Equity", "Liabilities", "Assets", "Revenue", "Expenses". Balance-sheet accounts show
  // their balance at `to`; revenue and expense accounts the period's movement, their earlier
  // earnings being in "Retain Earning". Message "Trial Balance sheet ".
  data::Result<std::vector<BalanceSheetModel>> getTrialBalance(std::int64_t from, std::int64_t to) const;

  // Sections "Revenue", "Expenses" with the period's movement. Message "Profit sheet ".
  data::Result<std::vector<BalanceSheetModel>> getProfitLossReport(std::int64_t from, std::int64_t to) const;

  // Sections "Equity & Liabilities", "Assets" with every balance at asOn; the earnings of the
  // financial year that contains asOn up to asOn are its "Current year earning", earlier ones
  // its "Retain Earning", split at the financial year (1 April) of asOn. Message "Balance sheet ".
  data::Result<std::vector<BalanceSheetModel>> getBalanceSheetWithGroups(std::int64_t asOn) const;

  // Sections "Equity", "Liabilities", "Assets", "Revenue", "Expenses" of the export, every figure
  // at the business's decimal places. Each live account's row (ledger::detail::exportAccount):
  // a balance-sheet account opens at its balance before `from`, a revenue or expense account at
  // zero; openings dated within the period are its movement. "Opening Stock" opens at the stock
  // carried in and moves by the opening stock brought in within the period; "Retain Earning"
  // holds the earlier earnings, opening and closing; the difference in opening balances opens at
  // what the openings before the period leave unbalanced and moves by those within it. So the
  // closing column is the trial balance of the period and both columns balance. Groups list their
  // sub-groups (whose figures they include). Message "Trial Balance export ".
  data::Result<std::vector<TrialBalanceExport>> getTrialBalanceExport(std::int64_t from, std::int64_t to) const;
};

// The start of the financial year (1 April to 31 March) that holds asOn's day: midnight of the
// last 1 April on or before it.
std::int64_t financialYearStartFor(std::int64_t asOn);

}  // namespace kv::ledger
