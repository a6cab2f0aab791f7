#pragma once
// The service through which the document screens save, open, void, delete and list the eleven
// sales, purchase and expense document kinds, and through which manual journals are saved.
// Void and delete also serve contra entries, journals and vouchers by their txn_uuid.
// Numbers, duplicate checks and listings are those of the selected business.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/result.h"
#include "data/transaction_detail.h"
#include "db/value.h"
#include "ledger/receipt_payment.h"

namespace kv::ledger {

// A manual journal to save.
struct ManualJournal {
  std::optional<std::string> txnUuid;
  std::optional<std::string> auditUuid;
  std::string txnNumber;
  std::int64_t txnDate = 0;  // epoch milliseconds
  std::string narration;
  double amount = 0;  // the total of the credit lines
  std::int64_t baseTxnNumber = 0;
  std::vector<CreditDebit> credits;
  std::vector<CreditDebit> debits;
  std::optional<std::int64_t> autoReversingDate;  // epoch milliseconds
};

// One row of a document listing. Dates are epoch milliseconds.
struct CommonDisplayItems {
  std::optional<std::string> txn_uuid;
  std::optional<std::string> txn_number;
  std::optional<std::int64_t> txn_date;
  std::optional<std::int64_t> due_date;
  std::optional<std::string> party_name;
  std::optional<double> total_amount;
  std::optional<std::string> txn_status;
  std::optional<std::string> mode_of_payment;
  bool is_gst = false;
  std::optional<double> balance_due;
  std::optional<std::string> type;
  std::optional<std::string> delivery_type;
  std::optional<std::int64_t> org_inv_date;
  std::optional<std::string> org_inv_no;

  // Raises TypeError on a value of another type than the field's.
  static CommonDisplayItems fromMap(const Json& map);
  Json toMap() const;
};

// The rows a listing reads first, before the rest: more than the tallest window shows at once.
inline constexpr std::size_t kListingFirstScreen = 50;

// The rows of one listing, typed, with the status filter names the screen offers (none when
// there are no rows) and how many rows the whole listing has (more than `rows` when only its
// first screenful was read).
struct TransactionListing {
  std::vector<CommonDisplayItems> rows;
  std::vector<std::string> filters;
  std::size_t total = 0;
};

class TransactionService {
 public:
  // Saves a new or edited document: title + " saved successfully" / " updated successfully";
  // refused with title + " already exists with same txn number". The document goes to the
  // cloud store first; nothing is written locally when that fails.
  data::Result<> addTransaction(const data::TransactionDetail& record) const;

  // What an editor opens with: data {"parties", "cash_bank_accounts", "txn_number"} and, for a
  // stored document, the document as its kind's typed record. "Data Fetched".
  data::Result<std::shared_ptr<data::TransactionDetail>> getInitialTransactionData(
      const std::optional<std::string>& txnUuid, data::TxnType type) const;

  // "Transaction voided successfully": status "TRVD", postings and stock removed, the vouchers
  // that settled it withdrawn.
  data::Result<> voidTransaction(const std::string& txnUuid) const;
  // "Transaction deleted successfully": marked deleted and, like a void, its postings, stock
  // and settlements undone.
  data::Result<> deleteTransaction(const std::string& txnUuid) const;

  // "Transactions fetched"; data {"data": row maps newest first, "filters": status names}.
  // Read errors are raised.
  data::Result<> getTransactionListing(std::string_view moduleCode) const;
  // The same rows typed, read with one statement; with `limit`, only the newest `limit` rows (the
  // first screenful of a long listing) and the count of all of them. Read errors and rows that
  // break the listing's rules are raised.
  TransactionListing listTransactions(std::string_view moduleCode, std::optional<std::size_t> limit = std::nullopt) const;
  // The keys of the listing's documents in its order (newest first), read from an index alone; and
  // the rows of some of those keys in the keys' order (a key whose document has gone is left out),
  // so that a long listing is read a page at a time.
  std::vector<std::int64_t> listingKeys(std::string_view moduleCode) const;
  TransactionListing listTransactionsByKeys(std::string_view moduleCode, const std::vector<std::int64_t>& keys) const;

  // "Journal saved successfully"; refused with "Journal already exists with same number", when
  // a line is not above zero, or when debits and credits differ at the decimal places.
  data::Result<> addManualJournal(const ManualJournal& journal) const;
};

}  // namespace kv::ledger
