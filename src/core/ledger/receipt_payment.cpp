/*
 * Builds the SQL statements that save, void or delete a receipt or payment voucher, then runs them
 * as one batch. getReceiptPaymentQueries does the reads and checks and returns the statements in
 * order: audit, header, removal of old postings, the two new postings, the detail row, the
 * settlement lines and the bills' new balances. As nothing is written while the list is built, the
 * effect of earlier entries on a bill is carried in a map of running balances. Saving adds a
 * duplicate-number check; voiding and deleting drop the postings and call appendGiveBack.
 */
#include "ledger/receipt_payment.h"
#include "platform/data_log.h"

#include <map>
#include <set>

#include "data/amounts.h"
#include "data/errors.h"
#include "data/session.h"
#include "ledger/ledger_support.h"
#include "ledger/settlement.h"
#include "platform/log.h"
#include "platform/uuid.h"

namespace kv::ledger {
namespace {

using data::DataException;

std::optional<std::string> textAt(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  return textForm(*it);
}

// What a settled entry applies, within what the books hold and at the business's decimal places.
double amountOf(const Json& entry) {
  auto it = entry.find("amount");
  if (it == entry.end() || !it->is_number()) throw DataException("A settled document has no amount");
  const double amount = it->get<double>();
  data::requireHoldable(amount, "The amount settled");
  return data::storedAmount(amount);
}

}  // namespace

std::vector<data::SqlStatement> ReceiptPaymentService::getReceiptPaymentQueries(const Json& map,
                                                                                 bool updateBalance) const {
  if (!map.is_object()) throw DataException("The voucher is missing");
  const auto number = map.find("txn_number");
  if (number == map.end() || !number->is_string()) throw DataException("The voucher has no number");
  const auto entries = map.find("receipts_payments");
  if (entries == map.end() || !entries->is_array()) throw DataException("The voucher has no list of settled documents");

  std::vector<data::SqlStatement> out;
  // 1.-3. Audit and header.
  auto audit = data::AuditDao::addAudit(textAt(map, "audit_uuid"));
  out.push_back(audit.statement);
  auto header = db::Txn_common_journal::fromMap(map);
  const auto givenUuid = textAt(map, "txn_uuid");
  const bool existing = hasText(givenUuid);
  // The uuid of a new voucher is made here because the postings, the detail row and the settlement
  // lines queued below all carry it. Only a new voucher takes the fresh audit uuid.
  if (!existing) {
    header.txn_uuid = platform::uuidV1();
    header.audit_uuid = audit.uuid;
  }
  const std::string voucher = *header.txn_uuid;
  const auto business = data::selectedBusiness();
  // These fields override whatever the map held, so a caller cannot choose the status, the
  // business or the deleted flag.
  header.txn_status = "TRPD";
  header.company_gstin = business.gstin;
  header.business_uuid = requireBusinessUuid();
  header.is_deleted = 0;
  // The amount within what the books hold, stored at the business's decimal places.
  data::requireHoldable(header.txn_amount.value_or(0.0), "The amount");
  header.txn_amount = data::storedAmount(header.txn_amount.value_or(0.0));

  // 4.-5. Header statement and the old postings.
  if (existing) {
    Json row = header.toMap();
    row.erase("audit_uuid");
    out.push_back(data::getUpdateQueryByField(row, "txn_uuid", voucher, db::Txn_common_journal::kTableName));
  } else {
    out.push_back(data::getInsertQuery(db::Txn_common_journal::kTableName, header.toMap()));
  }
  // Queued before the new postings, which carry the same txn_uuid and would otherwise be removed
  // with the old ones. For a new voucher it matches nothing.
  out.push_back(data::getDeleteQueryByField("txn_uuid", voucher, db::Txn_account_posting::kTableName));

  // 6.-8. The counter posting and the cash or bank posting.
  const AccountTypes types = AccountTypes::load();
  const bool receipt = header.module_type == "RCP";
  // For ROT and POT the party_uuid column holds a ledger account itself, so no party is looked up.
  const bool otherLedger = header.module_sub_type == "ROT" || header.module_sub_type == "POT";
  std::string counterAccount, counterCode;
  if (otherLedger) {
    if (!hasText(header.party_uuid)) throw DataException("The voucher has no account");
    counterAccount = *header.party_uuid;
    counterCode = types.masterCodeOfAccount(counterAccount);
  } else {
    auto party = db::Party().select().uuid().equals(header.party_uuid.value_or("")).toSingle();
    // A party made in the same batch is not in the table yet, so its ledger comes from the map; a
    // stored party's own ledger is preferred when it has one.
    auto ledger = party && hasText(party->ledger_uuid) ? party->ledger_uuid : textAt(map, "party_ledger_uuid");
    if (!hasText(ledger)) throw DataException("The party of the voucher has no ledger account");
    counterAccount = *ledger;
    auto code = textAt(map, "party_master_code");
    counterCode = code ? *code : types.masterCodeOfAccount(counterAccount);
  }
  const double amount = header.txn_amount.value_or(0.0);
  // Written as a negation so that NaN is refused along with zero and negative amounts. The second
  // test refuses an amount that is zero at the business's decimal places.
  if (!(amount > 0) || isZeroAtDecimalPlaces(amount)) throw Refusal("Please enter an amount greater than zero");
  if (updateBalance) {
    // A voucher of its own names the business's ledgers and party; one made with a document may
    // name a party made in the same batch.
    if (otherLedger)
      requireOfSelectedBusiness(db::Chart_of_account::kTableName, counterAccount, "account");
    else
      requireOfSelectedBusiness(db::Party::kTableName, header.party_uuid.value_or(""), "party");
  }
  // The two postings mirror each other so the voucher balances. For a receipt of 500 this one
  // carries 0 and 500 and the cash or bank one below 500 and 0; a payment swaps them.
  out.push_back(postingInsert(voucher, counterAccount, counterCode, header.txn_date, receipt ? 0.0 : amount,
                              receipt ? amount : 0.0));
  const auto bankLedger = textAt(map, "bank_ledger_uuid");
  if (!hasText(bankLedger)) throw DataException("The voucher has no cash or bank account");
  requireOfSelectedBusiness(db::Chart_of_account::kTableName, *bankLedger, "account");
  out.push_back(postingInsert(voucher, *bankLedger, types.masterCodeOfAccount(bankLedger), header.txn_date,
                              receipt ? amount : 0.0, receipt ? 0.0 : amount));

  // 9. The voucher's detail row.
  auto detail = db::Txn_bank_payment_receipt::fromMap(map);
  // Set after fromMap so they win over the map. account_uuid takes the ledger posted to, which for
  // a party voucher is the party's ledger and not the party.
  detail.txn_uuid = voucher;
  detail.bank_account_uuid = header.bank_details_uuid;
  detail.account_uuid = counterAccount;
  if (existing)
    out.push_back(data::getUpdateQueryByField(detail.toMap(), "txn_uuid", voucher,
                                              db::Txn_bank_payment_receipt::kTableName));
  else
    out.push_back(data::getInsertQuery(db::Txn_bank_payment_receipt::kTableName, detail.toMap()));

  // 10. Settlement. A rewritten voucher first gives back what it settled before.
  std::map<std::string, double> running;       // document uuid → its balance as the statements leave it
  std::map<std::string, double> amountOfDoc;   // document uuid → its txn_amount
  std::set<std::string> restoredOnly;          // documents whose balance only comes back
  // Example: a bill of 1000 with 400 due, of which this voucher had settled 600, is brought back
  // to 1000 here. If the rewritten voucher settles 250, the loop further down leaves 750 due; if
  // it no longer names the bill, the last loop writes the full 1000.
  if (existing) {
    const auto oldLines = db::Txn_bank_payment_receipt_line().select().pay_txn_uuid().equals(voucher).toList();
    for (const auto& line : oldLines) {
      const std::string doc = line.aganist_txn_uuid.value_or("");
      // The balance is read once per document; further old lines against it add to the same
      // running figure. A second read would lose what was already added back, since the table has
      // not changed.
      if (!running.count(doc)) {
        auto stored = db::Txn_common_journal().select().txn_uuid().equals(doc).toSingle();
        if (!stored || stored->txn_status == "TRVD") continue;
        running[doc] = stored->balance_due.value_or(0.0);
        amountOfDoc[doc] = stored->txn_amount.value_or(0.0);
        restoredOnly.insert(doc);
      }
      running[doc] += line.pay_amount.value_or(0.0);
    }
    out.push_back(
        data::getDeleteQueryByField("pay_txn_uuid", voucher, db::Txn_bank_payment_receipt_line::kTableName));
  }
  // What the lines settle never exceeds the voucher's amount, and no line is negative.
  double settled = 0;
  for (const auto& entry : *entries) {
    const double paid = entry.is_object() ? amountOf(entry) : 0.0;
    if (paid < 0 && !isZeroAtDecimalPlaces(paid)) throw Refusal("Please enter an amount greater than zero");
    settled += paid;
  }
  // Settling the whole amount is allowed. The comparison is made at decimal places because a sum
  // of doubles can drift: 0.1 + 0.2 comes out slightly above 0.3 and must still fit a voucher of
  // 0.3.
  if (!notBelowAtDecimalPlaces(amount, settled)) throw Refusal("Unadjusted Amount cannot be negative");
  // Bills are settled only by a voucher against bills, of a party (the forms settle nothing
  // else): a receipt settles sales invoices, a payment purchase invoices and expenses.
  if (updateBalance && !entries->empty() && !otherLedger &&
      header.module_sub_type != (receipt ? "RAB" : "PAB"))
    throw Refusal(receipt ? "Only a receipt against bills settles bills" : "Only a payment against bills settles bills");
  std::set<std::string> checked;  // settled documents found sound
  for (const auto& entry : *entries) {
    if (!entry.is_object() || !entry.contains("txn_common_journal") || !entry["txn_common_journal"].is_object())
      throw DataException("A settled document is missing");
    const Json& document = entry["txn_common_journal"];
    const double paid = amountOf(entry);
    const auto docUuid = textAt(document, "txn_uuid");
    if (!hasText(docUuid)) throw DataException("A settled document has no uuid");
    db::Txn_bank_payment_receipt_line line;
    line.pay_txn_uuid = voucher;
    line.aganist_txn_uuid = docUuid;
    line.number = textAt(document, "txn_number");
    line.date = header.txn_date;
    line.pay_amount = paid;
    // The line is written even without updateBalance; the skip that follows leaves out only the
    // checks and the bill's own balance and status.
    out.push_back(data::getInsertQuery(db::Txn_bank_payment_receipt_line::kTableName, line.toMap()));
    if (!updateBalance) continue;
    // Only a live bill of the voucher's own party, in the selected business, is settled, and
    // never beyond its balance due.
    if (checked.insert(*docUuid).second) {
      auto stored = db::Txn_common_journal().select().txn_uuid().equals(*docUuid).toSingle();
      if (!stored || stored->business_uuid != header.business_uuid)
        throw Refusal("The bill to settle was not found");
      if (stored->is_deleted == 1 || stored->txn_status == "TRVD")
        throw Refusal("A voided or deleted bill cannot be settled");
      if (otherLedger || !hasText(stored->party_uuid) || stored->party_uuid != header.party_uuid)
        throw Refusal("A voucher can settle only its own party's bills");
      if (receipt ? stored->module_type != "INV" : stored->module_type != "PBL" && stored->module_type != "EXP")
        throw Refusal(receipt ? "A receipt settles only sales invoices"
                              : "A payment settles only purchase invoices and expenses");
      // A bill the old voucher settled already has its given-back balance here. Taking the stored
      // figure instead would refuse saving a fully paid bill's voucher again: 0 due less 600 is
      // below zero.
      if (!running.count(*docUuid)) running[*docUuid] = stored->balance_due.value_or(0.0);
    }
    // The bill is settled anew, so its status comes from statusAfterSettlement below and not from
    // the give-back loop at the end.
    restoredOnly.erase(*docUuid);
    // Entries for one bill add up: with 100 due, 60 leaves 40 and a further 50 is refused.
    if (atDecimalPlaces(running[*docUuid] - paid) < 0)
      throw Refusal("The amount settled against " + textAt(document, "txn_number").value_or("a bill") +
                          " is more than its balance due");
    const double balance = atDecimalPlaces(running[*docUuid] - paid);
    running[*docUuid] = balance;
    Json set{{"balance_due", balance}, {"txn_status", statusAfterSettlement(balance)}};
    out.push_back(data::getUpdateQueryByField(set, "txn_uuid", *docUuid, db::Txn_common_journal::kTableName));
  }
  if (updateBalance) {
    // Bills the old voucher settled and the new one leaves out. Their status is worked out against
    // the document's own amount, since part of it may still be settled by other vouchers.
    for (const auto& doc : restoredOnly) {
      const double balance = atDecimalPlaces(running[doc]);
      Json set{{"balance_due", balance}, {"txn_status", statusAfterGiveBack(balance, amountOfDoc[doc])}};
      out.push_back(data::getUpdateQueryByField(set, "txn_uuid", doc, db::Txn_common_journal::kTableName));
    }
  }

  // 11. Echo.
  if (platform::customerDataLogging())
    for (const auto& s : out) platform::customerDataLog(data::renderStatement(s));
  return out;
}

data::Result<> ReceiptPaymentService::generatePaymentReceipt(const Json& map) const {
  return data::runGuarded("Saved Successfully", [&](data::Result<>& result) {
    const auto number = map.is_object() ? map.find("txn_number") : map.end();
    if (!map.is_object() || number == map.end() || !number->is_string())
      throw DataException("The voucher has no number");
    const std::string module = textAt(map, "module_type").value_or("");
    // A number must be unique among the business's undeleted vouchers of the same module, so a
    // receipt and a payment may share one. Voided vouchers still hold their number, as the status
    // is not looked at.
    auto query = db::Txn_common_journal()
                     .select()
                     .txn_number()
                     .equals(*number)
                     .and_()
                     .module_type()
                     .equals(module)
                     .and_()
                     .is_deleted()
                     .equalsOrNull(0)
                     .and_()
                     .business_uuid()
                     .equals(data::businessScope());
    // An edited voucher is left out of the count, or it would clash with its own number.
    if (auto uuid = textAt(map, "txn_uuid")) query.and_().txn_uuid().not_().equals(*uuid);
    if (query.toCount() > 0) {
      result.fail(std::string(module == "PMT" ? "Payment" : "Receipt") + " already exists with same number");
      return;
    }
    data::executeMultipleWrites(getReceiptPaymentQueries(map));
  });
}

data::Result<> ReceiptPaymentService::voidReceiptPayment(const Json& headerRow) const {
  return data::runGuarded("Receipt voided successfully", [&](data::Result<>&) {
    const auto uuid = headerRow.is_object() ? textAt(headerRow, "txn_uuid") : std::nullopt;
    if (!hasText(uuid)) throw DataException("The voucher has no uuid");
    requireVoidable(*uuid);
    std::vector<data::SqlStatement> out;
    out.push_back(data::getUpdateQuery(headerRow, db::Txn_common_journal::kTableName));
    out.push_back(data::getDeleteQueryByField("txn_uuid", *uuid, db::Txn_account_posting::kTableName));
    appendGiveBack(*uuid, out);
    data::executeMultipleWrites(out);
  });
}

data::Result<> ReceiptPaymentService::deleteReceiptPayment(const std::string& txnUuid) const {
  return data::runGuarded("Receipt/Payment deleted successfully", [&](data::Result<>&) {
    requireDeletable(txnUuid);
    std::vector<data::SqlStatement> out;
    out.push_back(data::getUpdateQueryByField(Json{{"is_deleted", 1}}, db::Txn_bank_contraFields::txn_uuid.name(),
                                              txnUuid, db::Txn_common_journal::kTableName));
    auto stored = db::Txn_common_journal().select().txn_uuid().equals(txnUuid).toSingle();
    // A voucher already deleted or voided has had its settlement given back; doing so twice would
    // raise the bills' balances beyond what is owed.
    if (stored && stored->is_deleted != 1 && stored->txn_status != "TRVD") {
      out.push_back(data::getDeleteQueryByField("txn_uuid", txnUuid, db::Txn_account_posting::kTableName));
      appendGiveBack(txnUuid, out);
    }
    data::executeMultipleWrites(out);
  });
}

std::vector<db::Txn_common_journal> JournalDao::getJournalsByPartyIdAndModuleType(const std::string& moduleType,
                                                                                  const std::string& partyUuid) const {
  return db::Txn_common_journal()
      .select()
      .where("(module_type == ?) AND (party_uuid == ?) AND (txn_status == ? OR txn_status == ?) AND (is_deleted == ?) "
             "AND (business_uuid == ?)",
             Json::array({moduleType, partyUuid, "TRAP", "TRPP", 0, data::businessScope()}))
      .toList();
}

// Voided vouchers are listed too, as only deleted ones are filtered out; a missing deleted flag
// counts as not deleted.
std::vector<db::Txn_common_journal> JournalDao::getPaymentReceiptJournalsByModuleType(
    const std::string& moduleType) const {
  return db::Txn_common_journal()
      .select()
      .module_type()
      .equals(moduleType)
      .and_()
      .is_deleted()
      .equalsOrNull(0)
      .and_()
      .business_uuid()
      .equals(data::businessScope())
      .toList();
}

}  // namespace kv::ledger
