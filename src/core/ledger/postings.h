#pragma once
// The double-entry ledger postings of a sales, purchase or expense document: the party's
// ledger for the document total, the charge, discount and round-off accounts of the module's
// account roles, and per line its own account, freight, delivery and tax accounts. Every
// document balances: whatever rounding leaves between the two sides goes to the round-off
// account.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/codes.h"
#include "data/statements.h"
#include "db/records.h"
#include "ledger/report_model.h"

namespace kv::ledger {

// The account roles of a module (the "accountSetting" tile of its settings in the selected
// business): role key ("cgstOutput") to account uuid.
class AccountRoles {
 public:
  // Raises when the module has no settings row, its text is not a list of tiles, or it has no
  // or several "accountSetting" tiles.
  static AccountRoles load(std::string_view moduleCode);
  // The account of a role; raises when the role is missing, given twice or names no account.
  const std::string& account(std::string_view role) const;
  // The account of a role given once and naming one; none otherwise (account() says why).
  const std::string* accountIfSet(std::string_view role) const;

 private:
  AccountRoles() = default;  // only load() makes one, with its table
  // The roles read from one settings text; shared by the saves that read the same text.
  struct Table {
    std::string module;
    std::unordered_map<std::string, std::string> accounts;
    std::unordered_map<std::string, int> counts;
  };
  std::shared_ptr<const Table> table_;
};

// A stored posting as statements show it.
struct ShownPosting {
  double debit = 0, credit = 0;
  bool roundOff = false;  // to the round-off account
};

// A stored document's postings as statements show them, balanced at `places`: each amount
// rounded there, and whatever the rounding leaves between the two sides (of postings that balance
// as stored) shown on the document's round-off posting (its last one to the round-off account),
// or, when it has none, returned as a posting of its own to the round-off account for the caller
// to show after the others. Books written before postings were kept at the business's places are
// shown so; a document whose postings are whole units already comes back unchanged, and one whose
// postings do not balance as stored comes back only rounded.
std::optional<ShownPosting> showAtDecimalPlaces(std::vector<ShownPosting>& postings, int places);

// The decimal places a stored sales, purchase or expense document's own figures were made at
// (data::placesMadeAt over its header, its stored lines and its postings), up to the business's;
// none when no places up to them make its figures (a document stored before they were kept at the
// business's places). `igst` is as the header stores it.
std::optional<int> storedDocumentPlaces(const std::string& txnUuid, data::TxnType type, const db::Txn_common_journal& header,
                                        const std::vector<db::Txn_common_line_item>& lines);

class AccountPostingDao {
 public:
  // The INSERTs of the document's postings. `partyMasterCode` and `partyLedgerUuid` are those
  // of a party made in the same batch (absent for a stored party, whose ledger is looked up).
  // The postings are whole units of `places` (the business's when none).
  std::vector<data::SqlStatement> addAccountPostingData(const db::Txn_common_journal& journal,
                                                        const std::vector<db::Txn_common_line_item>& lines,
                                                        data::TxnType type,
                                                        const std::optional<std::string>& partyMasterCode,
                                                        const std::optional<std::string>& partyLedgerUuid,
                                                        std::optional<int> places = std::nullopt) const;

  // Reads of the selected business's postings for the statements (postings of deleted documents
  // never count; dates in epoch milliseconds, every bound included).

  // Revenue less expenses of the postings and opening balances dated within [startDate, endDate]
  // (everything up to endDate when there is no start), less the stock value strictly before the
  // start, plus the stock value at the end.
  double getTotalEarningInRange(std::int64_t endDate, std::optional<std::int64_t> startDate = std::nullopt) const;

  // One account of the trial-balance export: its opening balance (when dated on or before the
  // end, undated from the books' start) plus its postings before the start, the debits and
  // credits within [start, end], and the closing balance, in the natural sign of its type. A
  // revenue or expense account's opening dated within [start, end] is in the debits or credits,
  // not the opening. groupUuid and typeUuid stay unset.
  ExportCOADetail getChartOfAccountDetail(const db::Chart_of_account& account, std::int64_t end,
                                          std::int64_t start) const;
};

}  // namespace kv::ledger
