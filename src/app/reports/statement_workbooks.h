#pragma once
// The financial statements as spreadsheets: the balance sheet with its two sides, the profit
// and loss account as a trading account and an income statement, and the trial balance with
// opening, debit, credit and closing columns. Each comes "Group Wise" (ledger flag false) or
// "Group with Ledger" (true). Every cell holds text; amounts are written with the business's
// decimal places.
#include <string>
#include <vector>

#include "ledger/report_model.h"
#include "reports/sheet.h"

namespace kv::app::reports {

// Amounts as the statements show them: a figure that rounds to zero at the decimal places
// counts as zero and is written without a minus sign.
struct StatementAmounts {
  int places = 2;
  bool isZero(double amount) const;
  std::string text(double amount) const;
};

// Rows 1 to 3 of every statement: the business's name, its address and its tax number.
struct WorkbookHeading {
  std::string businessName;
  std::string address;    // address1, city, state and PIN code joined by single blanks
  std::string taxNumber;  // the GSTIN, else the PAN, else ""
  // The selected business's, from the data layer's session.
  static WorkbookHeading ofSelectedBusiness();
};

// What a writer is given besides the statement: the heading, the period's texts in
// "dd-MMM-y" and the decimal places of amounts.
struct StatementPage {
  WorkbookHeading heading;
  std::string from;  // the as-on date of the balance sheet
  std::string to;
  int decimalPlaces = 2;
};

// The sections "Equity & Liabilities" (columns A and B) and "Assets" (C and D).
Sheet balanceSheetSheet(const std::vector<ledger::BalanceSheetModel>& sections, bool withLedgers,
                        const StatementPage& page);

// The trading account (revenue, direct expense, gross profit) and the income statement
// (indirect income, indirect expense, net profit) of the sections "Revenue" and "Expenses".
Sheet profitLossSheet(const std::vector<ledger::BalanceSheetModel>& sections, bool withLedgers,
                      const StatementPage& page);

// The trial-balance export's sections.
Sheet trialBalanceSheet(const std::vector<ledger::TrialBalanceExport>& sections, bool withLedgers,
                        const StatementPage& page);

}  // namespace kv::app::reports
