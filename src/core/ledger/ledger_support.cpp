#include "ledger/ledger_support.h"

#include "data/codes.h"
#include "data/errors.h"
#include "data/session.h"
#include "db/database.h"
#include "db/records.h"

namespace kv::ledger {

Json businessKey() {
  auto uuid = data::selectedBusinessUuid();
  return uuid ? Json(*uuid) : Json("");
}

std::string requireBusinessUuid() {
  auto uuid = data::selectedBusinessUuid();
  if (!hasText(uuid)) throw data::DataException("No business is selected");
  return *uuid;
}

double atDecimalPlaces(double amount) {
  const double r = data::roundToDecimalPlaces(amount);
  return r == 0.0 ? 0.0 : r;
}

bool sameAtDecimalPlaces(double a, double b) { return atDecimalPlaces(a) == atDecimalPlaces(b); }
bool isZeroAtDecimalPlaces(double amount) { return atDecimalPlaces(amount) == 0.0; }
bool notBelowAtDecimalPlaces(double a, double b) { return atDecimalPlaces(a) >= atDecimalPlaces(b); }

AccountTypes AccountTypes::load() {
  AccountTypes t;
  for (const auto& row : db::Chart_of_accounts_type().select().toList()) {
    if (!row.uuid) continue;
    t.counts_[*row.uuid] += 1;
    t.codes_[*row.uuid] = row.master_code.value_or("");
  }
  return t;
}

std::string AccountTypes::masterCodeOfType(const std::optional<std::string>& typeUuid) const {
  const auto count = typeUuid ? counts_.find(*typeUuid) : counts_.end();
  if (count == counts_.end()) throw data::DataException("The account type of a ledger does not exist");
  if (count->second != 1) throw data::DataException("The account type of a ledger is stored more than once");
  return codes_.at(*typeUuid);
}

std::string AccountTypes::masterCodeOfAccount(const std::optional<std::string>& accountUuid) const {
  if (!hasText(accountUuid)) throw data::DataException("A ledger account is missing");
  auto account = db::Chart_of_account().select().uuid().equals(*accountUuid).toSingle();
  if (!account) throw data::DataException("The ledger account " + *accountUuid + " does not exist");
  return masterCodeOfType(account->account_type_uuid);
}

std::string masterCodeByQuery(const std::string& ledgerUuid) {
  const std::string sql = "SELECT b.master_code FROM " + std::string(db::Chart_of_account::kTableName) +
                          " as a INNER JOIN " + std::string(db::Chart_of_accounts_type::kTableName) +
                          " as b on a.account_type_uuid = b.uuid WHERE a.uuid = ?";
  const Json code = db::RE_ZARIRAROdb().queryScalar(sql, {ledgerUuid});
  if (!code.is_string())
    throw data::DataException("The ledger account " + ledgerUuid + " does not exist or has no account type");
  return code.get<std::string>();
}

void requireOfSelectedBusiness(std::string_view table, const std::string& uuid, const char* what) {
  // Looked up by uuid: "+" keeps the planner off the business index, which would read every row
  // of the business.
  const Json count = db::RE_ZARIRAROdb().queryScalar(
      "SELECT COUNT(*) FROM " + std::string(table) + " WHERE uuid = ? AND +business_uuid = ?", {uuid, businessKey()});
  if (asInteger(count).value_or(0) == 0)
    throw Refusal(std::string("This ") + what + " does not belong to the selected business");
}

namespace {
db::Txn_common_journal liveTransaction(const std::string& txnUuid) {
  auto row = db::Txn_common_journal()
                 .select()
                 .txn_uuid()
                 .equals(txnUuid)
                 .and_()
                 .business_uuid()
                 .equals(businessKey())
                 .and_()
                 .is_deleted()
                 .equalsOrNull(0)
                 .toSingle();
  if (!row) throw Refusal("Transaction not found");
  return *row;
}
}  // namespace

void requireDeletable(const std::string& txnUuid) { liveTransaction(txnUuid); }

void requireVoidable(const std::string& txnUuid) {
  if (liveTransaction(txnUuid).txn_status == "TRVD") throw Refusal("Transaction is already voided");
}

data::SqlStatement postingInsert(const std::string& txnUuid, const std::string& accountUuid,
                                 const std::string& masterCode, std::optional<std::int64_t> txnDate, double debit,
                                 double credit, const std::optional<std::string>& lineItemUuid,
                                 const std::optional<std::string>& tag) {
  db::Txn_account_posting p;
  p.txn_uuid = txnUuid;
  p.account_uuid = accountUuid;
  p.master_account_code = masterCode;
  p.txn_date = txnDate;
  p.debit_amount = debit;
  p.credit_amount = credit;
  p.line_item_uuid = lineItemUuid;
  p.tag = tag;
  return data::getInsertQuery(db::Txn_account_posting::kTableName, p.toMap());
}

}  // namespace kv::ledger
