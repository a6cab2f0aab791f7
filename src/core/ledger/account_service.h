#pragma once
// Cash, bank and liability accounts with their ledgers, and the ledgers and groups of the chart
// of accounts. A cash, bank or liability account is a cash_bank_accounts row plus its ledger (a
// chart_of_accounts row with is_bank 1) that vouchers and documents post to; a bank or liability
// account also has a global_bank_details row. Every write is one audited batch.
#include <string>
#include <vector>

#include "data/result.h"
#include "db/records.h"
#include "db/value.h"

namespace kv::ledger {

using data::Result;

class AccountService {
 public:
  // "Accounts Fetched"; data {"cash_bank_accounts": [{"uuid", "ledger_uuid", "name"}]}: the active
  // accounts of the selected business. Read errors are raised.
  static Result<> getAccountDropDown();

  // isActive is the account's present state: true makes it inactive. "Account is inactive now" or
  // "Account is active now"; refused with "Cannot inactive bank whose transactions are made" when
  // an active account's ledger has postings. A failing read of the postings is raised.
  static Result<> activeInactiveAccount(bool isActive, const std::string& ledgerUuid, const std::string& cashBankUuid);

  // Creates or edits (when "uuid" is given) a cash, bank or liability account from the account
  // map: cash_bank_accounts columns plus "bank_details" (global_bank_details columns; account
  // and card numbers are kept as text). "Account created successfully"; refused with code 1 and
  // "Account Already Exists with same ledger code" or "Account Already Exists with same account
  // number" when another account of the business holds them.
  static Result<> addCashBankLiability(const Json& accountMap);

  // "Group saved successfully"; refused with "Group with same ledger code already exists".
  static Result<> addChartOfAccountGroup(db::Chart_of_accounts_group group);
  // "Account saved successfully"; refused with "Account with same ledger code already exists".
  static Result<> addChartOfAccount(db::Chart_of_account account);
};

class CashBankDao {
 public:
  // The cash, bank and liability accounts of the selected business (only the active ones unless
  // isActive is false); deleted ones are left out.
  static std::vector<db::Cash_bank_account> getAllEntries(bool isActive = true);
};

}  // namespace kv::ledger
