#pragma once
// Receipts ("RCP") and payments ("PMT") with the settlement of documents, and contra entries
// ("CTR") between the business's own cash, bank and liability accounts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/drop_downs.h"
#include "data/result.h"
#include "data/statements.h"
#include "db/records.h"
#include "db/value.h"
#include "ledger/numbering.h"

namespace kv::ledger {

// One side of a contra entry or one line of a manual journal: an amount and a ledger.
struct CreditDebit {
  double amount = 0;
  std::string accountUuid;                 // chart_of_accounts uuid; empty when read from a stored entry
  std::optional<std::string> description;  // a journal line's description, kept with its posting
};

struct ContraDetail {
  std::optional<std::string> txnUuid;
  std::optional<std::string> auditUuid;
  std::string txnNumber;
  std::int64_t txnDate = 0;  // epoch milliseconds
  double amount = 0;
  std::string paymentAccountUuid;  // cash_bank_accounts uuid the money leaves
  std::string receiptAccountUuid;  // cash_bank_accounts uuid the money enters
  std::int64_t baseTxnNumber = 0;
  CreditDebit credit;  // the paying account's ledger
  CreditDebit debit;   // the receiving account's ledger
};

struct ContraListing {
  std::string txnNumber;
  std::string txnUuid;
  std::string txnStatus;
  std::string paymentAccountName;
  std::string receiptAccountName;
  std::string paymentAccountUuid;
  std::string receiptAccountUuid;
  std::int64_t txnDate = 0;
  double amount = 0;
};

class ReceiptPaymentService {
 public:
  // The statements of one voucher described by the voucher map (see the keys below), built
  // after the reads they need; nothing is written. With updateBalance the settled documents'
  // balances and statuses are moved as well. A voucher that already exists ("txn_uuid" given)
  // first gives back what it settled before.
  //
  // Keys: "module_type" ("RCP" or "PMT"), "module_sub_type", "txn_uuid", "audit_uuid",
  // "txn_number" (required), "base_txn_number", "txn_date", "txn_amount", "party_uuid" (the
  // ledger for "ROT"/"POT"), "bank_details_uuid", "bank_ledger_uuid", "party_ledger_uuid",
  // "party_master_code", "receipts_payments" (required: {"txn_common_journal", "amount"} per
  // settled document) and any column of txn_common_journal or txn_bank_payment_receipt.
  std::vector<data::SqlStatement> getReceiptPaymentQueries(const Json& map, bool updateBalance = true) const;

  // Saves a voucher: "Saved Successfully", or "Receipt"/"Payment" + " already exists with same number".
  data::Result<> generatePaymentReceipt(const Json& map) const;
  // Voids a voucher given as its stored header row (with id) carrying "TRVD": its postings are
  // removed and what it settled is given back. "Receipt voided successfully".
  data::Result<> voidReceiptPayment(const Json& headerRow) const;
  // Deletes a voucher: marked deleted, its postings removed and what it settled given back.
  // "Receipt/Payment deleted successfully".
  data::Result<> deleteReceiptPayment(const std::string& txnUuid) const;

  // Saves a new or edited contra entry: "Contra saved successfully".
  data::Result<> addContra(const ContraDetail& contra) const;
  // The form's accounts and next number (and the stored entry when a uuid is given). Raises.
  data::Result<ContraDetail> getInitialContraData(const std::optional<std::string>& uuid = std::nullopt) const;
  // The selected business's contra entries, with the accounts they use as "filters". Raises.
  data::Result<std::vector<ContraListing>> getContrasList() const;
};

class JournalDao {
 public:
  // The party's open documents of one module ("TRAP" or "TRPP") in the selected business.
  std::vector<db::Txn_common_journal> getJournalsByPartyIdAndModuleType(const std::string& moduleType,
                                                                        const std::string& partyUuid) const;
  // The module's vouchers of the selected business that are not deleted.
  std::vector<db::Txn_common_journal> getPaymentReceiptJournalsByModuleType(const std::string& moduleType) const;
};

}  // namespace kv::ledger
