#include "ledger/settlement.h"

#include <map>
#include <optional>

#include "data/errors.h"
#include "db/records.h"
#include "ledger/ledger_support.h"

namespace kv::ledger {
namespace {

data::SqlStatement balanceUpdate(const std::string& txnUuid, double balance, const std::string& status) {
  Json set = Json::object();
  set["balance_due"] = balance;
  set["txn_status"] = status;
  return data::getUpdateQueryByField(set, "txn_uuid", txnUuid, db::Txn_common_journal::kTableName);
}

}  // namespace

std::string statusAfterSettlement(double balance) { return isZeroAtDecimalPlaces(balance) ? "TRPD" : "TRPP"; }

std::string statusAfterGiveBack(double balance, double documentAmount) {
  if (notBelowAtDecimalPlaces(balance, documentAmount)) return "TRAP";
  return isZeroAtDecimalPlaces(balance) ? "TRPD" : "TRPP";
}

void appendGiveBack(const std::string& voucherUuid, std::vector<data::SqlStatement>& out,
                    const std::string& exceptDocument) {
  const auto lines = db::Txn_bank_payment_receipt_line().select().pay_txn_uuid().equals(voucherUuid).toList();
  // Running balances, so two lines on one document add up.
  std::map<std::string, std::optional<db::Txn_common_journal>> documents;
  std::map<std::string, double> balances;
  std::vector<std::string> order;
  for (const auto& line : lines) {
    const std::string against = line.aganist_txn_uuid.value_or("");
    if (!exceptDocument.empty() && against == exceptDocument) continue;
    auto found = documents.find(against);
    if (found == documents.end()) {
      found = documents.emplace(against, db::Txn_common_journal().select().txn_uuid().equals(against).toSingle()).first;
      if (found->second) {
        balances[against] = found->second->balance_due.value_or(0.0);
        order.push_back(against);
      }
    }
    if (found->second) balances[against] += line.pay_amount.value_or(0.0);
    out.push_back(data::getDeleteQuery(db::fieldJson(line.id), db::Txn_bank_payment_receipt_line::kTableName));
  }
  for (const auto& uuid : order) {
    const auto& doc = *documents[uuid];
    if (doc.txn_status == "TRVD") continue;
    const double balance = atDecimalPlaces(balances[uuid]);
    out.push_back(balanceUpdate(uuid, balance, statusAfterGiveBack(balance, doc.txn_amount.value_or(0.0))));
  }
}

void appendWithdrawSettlements(const std::string& documentUuid, std::vector<data::SqlStatement>& out) {
  // Every voucher in force that settled the document loses its lines for it; its amount and
  // postings stay, for the money did move: what it paid on the document becomes unadjusted, and
  // the voucher's unadjusted amount (shown and printed with it) says so.
  std::map<std::string, double> withdrawn;  // voucher uuid → what it paid on the document
  std::vector<std::string> order;
  for (const auto& line : db::Txn_bank_payment_receipt_line().select().aganist_txn_uuid().equals(documentUuid).toList()) {
    const std::string voucher = line.pay_txn_uuid.value_or("");
    const auto header = db::Txn_common_journal().select().txn_uuid().equals(voucher).toSingle();
    if (!header || header->txn_status == "TRVD" || header->is_deleted == 1) continue;  // nothing in force to give back
    out.push_back(data::getDeleteQuery(db::fieldJson(line.id), db::Txn_bank_payment_receipt_line::kTableName));
    if (!withdrawn.count(voucher)) order.push_back(voucher);
    withdrawn[voucher] += line.pay_amount.value_or(0.0);
  }
  for (const auto& voucher : order) {
    const auto detail = db::Txn_bank_payment_receipt().select().txn_uuid().equals(voucher).toSingle();
    if (!detail) continue;
    Json set = Json::object();
    set["adjustment_amount"] = atDecimalPlaces(detail->adjustment_amount.value_or(0.0) + withdrawn[voucher]);
    out.push_back(data::getUpdateQueryByField(set, "txn_uuid", voucher, db::Txn_bank_payment_receipt::kTableName));
  }
}

}  // namespace kv::ledger
