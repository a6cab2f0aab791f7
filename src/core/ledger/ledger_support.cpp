/*
 * Checks and building blocks for writing ledger entries. Callers first pass the guards, which
 * raise when the business, account or transaction does not fit, and then collect SQL statements
 * that are returned or appended here but not executed. Account codes come either from the
 * AccountTypes maps, filled by one read of the type table, or from a join query per ledger. Reads
 * go straight to the database, and the business checks share countOf, where a result of 0 leads to
 * a refusal.
 */
#include "ledger/ledger_support.h"

#include <algorithm>

#include "data/amounts.h"
#include "data/codes.h"
#include "data/errors.h"
#include "data/session.h"
#include "db/database.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "db/value.h"
#include "platform/uuid.h"

namespace kv::ledger {

std::string requireBusinessUuid() {
  auto uuid = data::selectedBusinessUuid();
  if (!hasText(uuid)) throw data::DataException("No business is selected");
  return *uuid;
}

double atDecimalPlaces(double amount) {
  const double r = data::roundToDecimalPlaces(amount);
  // Negative zero equals 0.0, so the test catches it too and returns plain zero.
  return r == 0.0 ? 0.0 : r;
}

bool sameAtDecimalPlaces(double a, double b) { return atDecimalPlaces(a) == atDecimalPlaces(b); }
bool isZeroAtDecimalPlaces(double amount) { return atDecimalPlaces(amount) == 0.0; }
bool notBelowAtDecimalPlaces(double a, double b) { return atDecimalPlaces(a) >= atDecimalPlaces(b); }

// Fills both maps from the same rows, so a uuid in counts_ is also in codes_; the lookups below
// rely on that when they call at().
AccountTypes AccountTypes::load() {
  AccountTypes t;
  // Read by position (every save loads the types): no record per row.
  static const std::string sql =
      "SELECT uuid, master_code FROM " + std::string(db::Chart_of_accounts_type::kTableName);
  db::forEachRow(db::RE_ZARIRAROdb(), sql, {}, [&t](const db::RowCursor& row) {
    if (row.isNull(0)) return;
    std::string uuid = *row.fieldText(0);
    // Counted before the next line moves the uuid away. A uuid stored twice keeps the later row's
    // code, but its count of 2 makes both lookups reject it.
    t.counts_[uuid] += 1;
    // A null code is kept as an empty text, so the type still counts as existing.
    t.codes_[std::move(uuid)] = row.fieldText(1).value_or("");
  });
  return t;
}

std::string AccountTypes::masterCodeOfType(const std::optional<std::string>& typeUuid) const {
  // An absent uuid takes the same path as an unknown one and raises the same error.
  const auto count = typeUuid ? counts_.find(*typeUuid) : counts_.end();
  if (count == counts_.end()) throw data::DataException("The account type of a ledger does not exist");
  if (count->second != 1) throw data::DataException("The account type of a ledger is stored more than once");
  return codes_.at(*typeUuid);
}

// The pointer leads into codes_, so it must not outlive this object.
const std::string* AccountTypes::singleTypeCode(const std::string& typeUuid) const {
  const auto count = counts_.find(typeUuid);
  if (count == counts_.end() || count->second != 1) return nullptr;
  return &codes_.at(typeUuid);
}

std::string AccountTypes::masterCodeOfAccount(const std::optional<std::string>& accountUuid) const {
  if (!hasText(accountUuid)) throw data::DataException("A ledger account is missing");
  // Only the type's column is read: a document asks this for each of its accounts.
  static const std::string sql =
      "SELECT account_type_uuid FROM " + std::string(db::Chart_of_account::kTableName) + " WHERE uuid = ? LIMIT 1";
  const auto rows = db::RE_ZARIRAROdb().queryRows(sql, {*accountUuid});
  if (rows.empty()) throw data::DataException("The ledger account " + *accountUuid + " does not exist");
  // An account with a null type becomes an absent uuid, which masterCodeOfType reports as a type
  // that does not exist.
  const Json type = rows.front().value("account_type_uuid", Json());
  return masterCodeOfType(type.is_null() ? std::nullopt : std::optional<std::string>(textForm(type)));
}

std::string masterCodeByQuery(const std::string& ledgerUuid) {
  const std::string sql = "SELECT b.master_code FROM " + std::string(db::Chart_of_account::kTableName) +
                          " as a INNER JOIN " + std::string(db::Chart_of_accounts_type::kTableName) +
                          " as b on a.account_type_uuid = b.uuid WHERE a.uuid = ?";
  const Json code = db::RE_ZARIRAROdb().queryScalar(sql, {ledgerUuid});
  // The inner join gives no row when the account or its type is missing. A null code raises here
  // as well, whereas AccountTypes::load keeps it as an empty text.
  if (!code.is_string())
    throw data::DataException("The ledger account " + ledgerUuid + " does not exist or has no account type");
  return code.get<std::string>();
}

// An unknown uuid and one of another business both count 0, so they get the same refusal.
void requireOfSelectedBusiness(std::string_view table, const std::string& uuid, const char* what) {
  // Looked up by uuid: "+" keeps the planner off the business index, which would read every row
  // of the business.
  if (countOf("SELECT COUNT(*) FROM " + std::string(table) + " WHERE uuid = ? AND +business_uuid = ?", {uuid, data::businessScope()}) == 0)
    throw Refusal(std::string("This ") + what + " does not belong to the selected business");
}

// Repeats are dropped because the query counts distinct uuids: {a, b, a, ""} becomes {a, b} and
// must count 2. With nothing left to look up, no query runs and the check passes. The views point
// into the caller's strings, which must stay alive during the call.
void requireAllOfSelectedBusiness(std::string_view table, const std::vector<std::string_view>& uuids, const char* what) {
  std::vector<std::string_view> wanted;
  wanted.reserve(uuids.size());
  for (const auto& uuid : uuids)
    if (!uuid.empty() && std::find(wanted.begin(), wanted.end(), uuid) == wanted.end()) wanted.push_back(uuid);
  // A few hundred at a time keeps each statement's list of values short.
  constexpr std::size_t kChunk = 200;
  // 450 uuids are checked as 0 to 200, 200 to 400 and 400 to 450; the first chunk that falls short
  // raises.
  for (std::size_t from = 0; from < wanted.size(); from += kChunk) {
    const std::size_t to = std::min(wanted.size(), from + kChunk);
    // "+" keeps the planner on the uuid index, as above.
    std::string sql = "SELECT COUNT(DISTINCT uuid) FROM " + std::string(table) + " WHERE uuid IN (?";
    std::vector<Json> args;
    args.reserve(to - from + 1);
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) sql += ",?";
      args.emplace_back(std::string(wanted[i]));
    }
    sql += ") AND +business_uuid = ?";
    // Bound last, because its placeholder follows the uuid list.
    args.push_back(data::businessScope());
    if (countOf(sql, args) != static_cast<std::int64_t>(to - from))
      throw Refusal(std::string("This ") + what + " does not belong to the selected business");
  }
}

std::int64_t countOf(const std::string& sql, const std::vector<Json>& args) {
  const Json count = db::RE_ZARIRAROdb().queryScalar(sql, args);
  return count.is_number_integer() ? count.get<std::int64_t>() : 0;
}

namespace {
// Finds the transaction within the selected business; a deleted mark of 0 or null counts as not
// deleted.
db::Txn_common_journal liveTransaction(const std::string& txnUuid) {
  auto row = db::Txn_common_journal()
                 .select()
                 .txn_uuid()
                 .equals(txnUuid)
                 .and_()
                 .business_uuid()
                 .equals(data::businessScope())
                 .and_()
                 .is_deleted()
                 .equalsOrNull(0)
                 .toSingle();
  if (!row) throw Refusal("Transaction not found");
  return *row;
}
}  // namespace

// The row itself is not needed; only the refusal raised when none is found matters.
void requireDeletable(const std::string& txnUuid) { liveTransaction(txnUuid); }

void requireVoidable(const std::string& txnUuid) {
  if (liveTransaction(txnUuid).txn_status == "TRVD") throw Refusal("Transaction is already voided");
}

data::SqlStatement postingInsert(const std::string& txnUuid, const std::string& accountUuid,
                                 const std::string& masterCode, std::optional<std::int64_t> txnDate, double debit,
                                 double credit, const std::optional<std::string>& lineItemUuid,
                                 const std::optional<std::string>& tag) {
  // The insert of a new posting record, made once; each posting puts its values in the places
  // of its columns (a document has dozens of postings: no map of the record for each).
  struct Blank {
    data::SqlStatement statement = data::getInsertQuery(db::Txn_account_posting::kTableName, db::Txn_account_posting().toMap());
    // The position of a column in the record map's iteration order, used as an index into the
    // statement's arguments. This holds only while getInsertQuery lists its arguments in that same
    // order.
    std::size_t at(const char* column) const {
      const Json map = db::Txn_account_posting().toMap();
      std::size_t i = 0;
      for (auto it = map.begin(); it != map.end(); ++it, ++i)
        if (it.key() == column) return i;
      throw data::DataException(std::string("A posting has no column ") + column);
    }
    // Looked up by name while the blank is built, so a renamed column raises at the first posting
    // instead of putting a value in the wrong place.
    std::size_t txn = at("txn_uuid"), account = at("account_uuid"), code = at("master_account_code"),
                date = at("txn_date"), debitAt = at("debit_amount"), creditAt = at("credit_amount"),
                line = at("line_item_uuid"), tagAt = at("tag");
  };
  static const Blank blank;
  // A copy, since the static blank is shared by later calls. Columns not assigned below keep the
  // blank record's values.
  data::SqlStatement s = blank.statement;
  s.args[blank.txn] = txnUuid;
  s.args[blank.account] = accountUuid;
  s.args[blank.code] = masterCode;
  s.args[blank.date] = db::fieldJson(txnDate);
  // Every posting is kept at the business's decimal places (its builder balanced it there).
  s.args[blank.debitAt] = data::storedAmount(debit);
  s.args[blank.creditAt] = data::storedAmount(credit);
  s.args[blank.line] = db::fieldJson(lineItemUuid);
  s.args[blank.tagAt] = db::fieldJson(tag);
  return s;
}

std::string appendEntryHeader(std::vector<data::SqlStatement>& out, const EntryHeader& entry) {
  // The audit comes first because the header stores its uuid, and its statement precedes the
  // header's in the list.
  auto audit = data::AuditDao::addAudit(entry.auditUuid);
  out.push_back(audit.statement);
  db::Txn_common_journal header;
  header.txn_uuid = entry.txnUuid ? *entry.txnUuid : platform::uuidV1();
  header.txn_number = entry.txnNumber;
  header.base_txn_number = entry.baseTxnNumber;
  header.txn_date = entry.txnDate;
  header.module_type = entry.moduleType;
  header.txn_status = entry.status;
  header.txn_amount = entry.amount;
  header.audit_uuid = audit.uuid;
  // This can raise when the audit statement is already in the list, so a caller that catches the
  // error must not run what was collected.
  header.business_uuid = requireBusinessUuid();
  header.company_gstin = data::selectedBusiness().gstin;
  std::string uuid = *header.txn_uuid;
  // An update needs the row to be stored already; a caller that picks its own uuid for a new entry
  // would get an update, not an insert.
  if (entry.txnUuid)
    out.push_back(data::getUpdateQueryByField(header.toMap(), "txn_uuid", uuid, db::Txn_common_journal::kTableName));
  else
    out.push_back(data::getInsertQuery(db::Txn_common_journal::kTableName, header.toMap()));
  return uuid;
}

}  // namespace kv::ledger
