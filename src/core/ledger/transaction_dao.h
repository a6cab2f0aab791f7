#pragma once
// The statement list that stores one sales, purchase or expense document in one batch, in
// this order: its audit row, a party made on the fly, the vendor's bank details, the header
// (with the IGST decision), the kind's detail row, the lines (with items made on the fly), the
// attachments, the postings, the stock movements and one voucher per amount paid at once.
// Nothing is written here.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/statements.h"
#include "data/transaction_detail.h"
#include "db/records.h"

namespace kv::ledger {

struct TransactionQueries {
  std::vector<data::SqlStatement> statements;
  std::string txnUuid;  // the document's (new for a new document)
};

class TransactionDao {
 public:
  // Reads what the statements need; raises on any failure (nothing is written then).
  TransactionQueries getTransactionsQuery(const data::TransactionDetail& record) const;

  // The stored document's typed record: its kind's detail row read by uuid (defaults when
  // missing) with the given header, lines and attachments; bank details only on the purchase
  // and expense kinds.
  std::shared_ptr<data::TransactionDetail> getTxnSpecificClass(const data::TransactionDetail& detail,
                                                               const std::string& txnUuid, data::TxnType type) const;
};

// 1 (IGST) when the place of supply (an m_states id) names another state than the business's
// address, compared by name without regard to case; 0 (CGST and SGST) when they are the same,
// when there is no place of supply or the business has no address. Raises when the place of
// supply names no state.
int isIgst(const std::optional<std::int64_t>& placeOfSupply);
// The state named in the selected business's address (none in it when it names none); none when
// the business has no address row. The editor prices with it as isIgst decides.
std::optional<std::optional<std::string>> businessState();

// The place of supply (an m_states id) of the stored invoice a note of that kind names by its
// number: a sales note's sale invoice, a purchase note's bill (by its number or the vendor's),
// of the same party, in force. None when there is none.
std::optional<std::int64_t> originalPlaceOfSupply(data::TxnType noteType, const std::string& number,
                                                  const std::string& partyUuid);

// A document line as its stored row: the row its map would give (what the line leaves empty
// keeps the row's default), without building the map.
db::Txn_common_line_item lineRecord(const data::CommonLineItems& line);

// A document header as its stored row: the row its map would give (what the header leaves empty
// keeps the row's default; the map's is_hsn_sac_details is no column), without building the map.
db::Txn_common_journal headerRecord(const data::CommonJournal& header);

// The detail table of a kind ("txn_sales_invoice", ...); none for receipts, payments, contra and journals.
std::optional<std::string_view> detailTableOf(data::TxnType type);

}  // namespace kv::ledger
