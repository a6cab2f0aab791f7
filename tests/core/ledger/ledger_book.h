#pragma once
// A business database made by the builder, with helpers that write accounts, postings, stock
// movements and document headers directly, for the ledger's read side.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "platform/clock.h"
#include "support/business_database.h"

namespace kv::ledger::test {

// Account types and groups delivered in every business database.
namespace type {
inline const std::string assets = "d95f20c6-29c2-11ed-9022-dea49a159dd4";
inline const std::string liability = "06506266-29c3-11ed-9022-dea49a159dd4";
inline const std::string equity = "265a5120-29c3-11ed-9022-dea49a159dd4";
inline const std::string revenue = "c863c000-efba-11ee-9a11-4b564c554d4f";
inline const std::string expenses = "402882ca-29c3-11ed-9022-dea49a159dd4";
}  // namespace type
namespace group {
inline const std::string currentAssets = "c8fc5680-efba-11ee-9a11-4b564c554d4f";
inline const std::string customers = "408d4d56-29df-11ed-9022-dea49a159dd4";  // under Current Assets
inline const std::string fixedAssets = "cac61a00-efba-11ee-9a11-4b564c554d4f";
inline const std::string vendors = "0a1e67de-29c4-11ed-9022-dea49a159dd4";    // under Current Liabilities
inline const std::string capital = "ce59a100-efba-11ee-9a11-4b564c554d4f";
inline const std::string sales = "cf8ace00-efba-11ee-9a11-4b564c554d4f";
inline const std::string purchases = "d0bbfb00-efba-11ee-9a11-4b564c554d4f";
inline const std::string indirectExpenses = "d1ed2800-efba-11ee-9a11-4b564c554d4f";
}  // namespace group

// Local midnight (plus the given milliseconds) of a day.
inline std::int64_t day(int y, int m, int d, std::int64_t plusMillis = 0) {
  return platform::fromLocalDateTime({y, m, d}) + plusMillis;
}
inline constexpr std::int64_t kDay = 86'400'000;

class LedgerBook {
 public:
  explicit LedgerBook(const kv::test::BusinessOptions& options = {}) : db(options) { select(db.businessUuid); }
  ~LedgerBook() { data::resetSession(); }

  // Makes the given business the selected one, with the financial year starting 1 April 2024.
  void select(const std::string& business, std::int64_t fyStart = day(2024, 4, 1)) {
    data::SessionValues s = data::SessionValues::initial();
    s.selectedBusiness.business_uuid = business;
    s.financialSettings.fy_start_date = fyStart;
    data::replaceSession(s);
  }

  // Writes one row (without the debug console's copy of every statement).
  static void insert(const char* table, const Json& row) {
    auto r = db::RE_ZARIRAROdb().executeBatch({data::getInsertQuery(table, row)});
    if (!r.success) throw std::runtime_error(r.error);
  }

  // A ledger of the given business (the selected one by default).
  std::string account(const std::string& name, const std::string& typeUuid, const std::optional<std::string>& groupUuid,
                      double opening = 0, std::optional<std::int64_t> openingDate = std::nullopt,
                      std::optional<std::string> business = std::nullopt) {
    const std::string uuid = "acc-" + std::to_string(++accounts_);
    insert("chart_of_accounts", {{"uuid", uuid},
                                 {"name", name},
                                 {"code", "T" + std::to_string(accounts_)},
                                 {"account_type_uuid", typeUuid},
                                 {"account_group_uuid", groupUuid ? Json(*groupUuid) : Json()},
                                 {"opening_balance", opening},
                                 {"opening_balance_date", openingDate ? Json(*openingDate) : Json()},
                                 {"is_deleted", 0},
                                 {"business_uuid", business.value_or(*data::selectedBusinessUuid())}});
    return uuid;
  }

  // A document header; deleted ones keep their postings in place (as an older file may have them).
  static void document(const std::string& txn, std::int64_t date, bool deleted = false) {
    insert("txn_common_journal", {{"txn_uuid", txn}, {"txn_date", date}, {"module_type", "MJL"},
                                  {"is_deleted", deleted ? 1 : 0}, {"business_uuid", *data::selectedBusinessUuid()}});
  }

  static void post(const std::string& txn, const std::string& account, std::int64_t date, double debit, double credit,
                   const char* masterCode = "ASST") {
    insert("txn_account_postings", {{"txn_uuid", txn}, {"account_uuid", account}, {"master_account_code", masterCode},
                                     {"txn_date", date}, {"debit_amount", debit}, {"credit_amount", credit}});
  }

  // A balanced entry of one document: debit one account, credit another.
  static void entry(const std::string& txn, std::int64_t date, const std::string& debitAccount,
                    const std::string& creditAccount, double amount) {
    post(txn, debitAccount, date, amount, 0);
    post(txn, creditAccount, date, 0, amount);
  }

  static void move(const std::string& item, std::optional<std::int64_t> date, const char* adjType, double qty,
                   double totalValue, const std::string& txn = "",
                   std::optional<std::string> business = std::nullopt) {
    insert("txn_stock_movements", {{"txn_uuid", txn},
                                   {"inventory_uuid", item},
                                   {"date", date ? Json(*date) : Json()},
                                   {"qty", qty},
                                   {"unit_price", qty != 0 ? totalValue / qty : 0.0},
                                   {"total_value", totalValue},
                                   {"business_uuid", business.value_or(*data::selectedBusinessUuid())},
                                   {"adj_type", adjType},
                                   {"module_type", txn.empty() ? "OPBL" : "INV"}});
  }

  kv::test::BusinessDatabase db;

 private:
  int accounts_ = 0;
};

}  // namespace kv::ledger::test
