#pragma once
// Small pieces shared by the transaction engine's services: the selected business as a query
// value, money compared at the business's decimal places, master codes of ledgers and the
// posting statement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/errors.h"
#include "data/statements.h"
#include "db/records.h"
#include "db/value.h"

namespace kv::ledger {

// The selected business's uuid; raises DataException("No business is selected") without one.
std::string requireBusinessUuid();

// An amount rounded to the business's decimal places (ties away from zero), never -0.
double atDecimalPlaces(double amount);
// Both sides rounded to the business's decimal places before they are compared.
bool sameAtDecimalPlaces(double a, double b);
bool isZeroAtDecimalPlaces(double amount);
bool notBelowAtDecimalPlaces(double a, double b);  // a >= b

// The master codes of the account types ("ASST", "LBTS", "REV", "EXPNS"), read once.
class AccountTypes {
 public:
  static AccountTypes load();
  // The master code of the single type with this uuid; raises when none or several match.
  std::string masterCodeOfType(const std::optional<std::string>& typeUuid) const;
  // The master code of a ledger's type; raises when the ledger does not exist.
  std::string masterCodeOfAccount(const std::optional<std::string>& accountUuid) const;
  // The master code of the single type with this uuid; none when none or several match.
  const std::string* singleTypeCode(const std::string& typeUuid) const;

 private:
  std::unordered_map<std::string, std::string> codes_;
  std::unordered_map<std::string, int> counts_;
};

// The master code of a ledger's type by one join query; raises when the ledger or its type is
// missing.
std::string masterCodeByQuery(const std::string& ledgerUuid);

// The first column of the first row of a counting query, read as an integer (0 without a row).
std::int64_t countOf(const std::string& sql, const std::vector<Json>& args);

// The INSERT of one ledger posting; the amounts are stored at the business's decimal places.
data::SqlStatement postingInsert(const std::string& txnUuid, const std::string& accountUuid,
                                 const std::string& masterCode, std::optional<std::int64_t> txnDate,
                                 double debit, double credit,
                                 const std::optional<std::string>& lineItemUuid = std::nullopt,
                                 const std::optional<std::string>& tag = std::nullopt);

// The INSERT of a record of a table's type `R` (a line, a stock movement): the text made once
// from a blank record's map, the record's values in the same order without a map of their own.
template <class R>
data::SqlStatement recordInsert(const R& record) {
  static const std::string text = data::getInsertQuery(R::kTableName, R().toMap()).sql;
  data::SqlStatement s;
  s.sql = text;
  s.args = db::columnValues(record);
  return s;
}

using data::Refusal;

// Raises Refusal("This <what> does not belong to the selected business") unless `uuid`
// names a row of `table` (one with a business_uuid column) of the selected business.
void requireOfSelectedBusiness(std::string_view table, const std::string& uuid, const char* what);
// The same for several rows of one table, read together (empty uuids are not looked up).
void requireAllOfSelectedBusiness(std::string_view table, const std::vector<std::string_view>& uuids, const char* what);

// A transaction of the selected business that is not deleted can be deleted, one that is not
// voided either can be voided; otherwise these raise Refusal("Transaction not found") or
// Refusal("Transaction is already voided").
void requireDeletable(const std::string& txnUuid);
void requireVoidable(const std::string& txnUuid);

// The journal header of an entry that its own service writes whole (a contra entry, a manual
// journal): its audit row, then the header, inserted, or updated in place when the entry is stored
// already (`txnUuid` present). Appends both statements to `out`; returns the entry's txn_uuid.
struct EntryHeader {
  const std::optional<std::string>& txnUuid;
  const std::optional<std::string>& auditUuid;
  const std::string& txnNumber;
  std::int64_t baseTxnNumber = 0;
  std::int64_t txnDate = 0;
  double amount = 0;
  const char* moduleType = "";
  const char* status = "";
};
std::string appendEntryHeader(std::vector<data::SqlStatement>& out, const EntryHeader& entry);

// A present, non-empty text.
inline bool hasText(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace kv::ledger
