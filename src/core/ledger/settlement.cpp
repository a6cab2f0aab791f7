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
  const auto lines = db::Txn_bank_payment_receipt_line().select().aganist_txn_uuid().equals(documentUuid).toList();
  // The vouchers in the order their first line came, with what each paid on this document.
  std::vector<std::string> vouchers;
  std::map<std::string, std::vector<db::Txn_bank_payment_receipt_line>> linesOf;
  for (const auto& line : lines) {
    const std::string voucher = line.pay_txn_uuid.value_or("");
    if (!linesOf.count(voucher)) vouchers.push_back(voucher);
    linesOf[voucher].push_back(line);
  }

  for (const auto& voucherUuid : vouchers) {
    auto header = db::Txn_common_journal().select().txn_uuid().equals(voucherUuid).toSingle();
    if (!header || header->txn_status == "TRVD" || header->is_deleted == 1) continue;  // nothing in force to withdraw
    const auto& mine = linesOf[voucherUuid];
    double paid = 0;
    for (const auto& l : mine) paid += l.pay_amount.value_or(0.0);
    const auto allLines = db::Txn_bank_payment_receipt_line().select().pay_txn_uuid().equals(voucherUuid).toCount();
    const bool otherDocuments = allLines > static_cast<std::int64_t>(mine.size());
    const double remaining = atDecimalPlaces(header->txn_amount.value_or(0.0) - paid);

    if (remaining <= 0) {
      // Nothing of the voucher remains: it is voided with its postings; what it paid on other
      // documents (if anything) is given back to them. Its line for this document stays.
      out.push_back(data::getUpdateQueryByField(Json{{"txn_status", "TRVD"}}, "txn_uuid", voucherUuid,
                                                db::Txn_common_journal::kTableName));
      out.push_back(data::getDeleteQueryByField("txn_uuid", voucherUuid, db::Txn_account_posting::kTableName));
      if (otherDocuments) appendGiveBack(voucherUuid, out, documentUuid);
      continue;
    }

    // The voucher stays in force for the rest of its amount.
    header->txn_amount = remaining;
    out.push_back(data::getUpdateQuery(header->toMap(), db::Txn_common_journal::kTableName));
    for (const auto& l : mine)
      out.push_back(data::getDeleteQuery(db::fieldJson(l.id), db::Txn_bank_payment_receipt_line::kTableName));
    const auto postings = db::Txn_account_posting().select().txn_uuid().equals(voucherUuid).toList();
    out.push_back(data::getDeleteQueryByField("txn_uuid", voucherUuid, db::Txn_account_posting::kTableName));
    for (const auto& p : postings) {
      const bool debit = p.debit_amount.value_or(0.0) != 0.0;
      out.push_back(postingInsert(voucherUuid, p.account_uuid.value_or(""), p.master_account_code.value_or(""),
                                  p.txn_date, debit ? remaining : 0.0, debit ? 0.0 : remaining, p.line_item_uuid,
                                  p.tag));
    }
  }
}

}  // namespace kv::ledger
