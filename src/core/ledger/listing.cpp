#include <algorithm>
#include <unordered_map>

#include "data/errors.h"
#include "data/map_read.h"
#include "data/session.h"
#include "db/read_transaction.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "ledger/ledger_support.h"
#include "ledger/transaction_service.h"
#include "platform/clock.h"

namespace kv::ledger {
namespace {

std::string statusText(const std::string& status) {
  if (status == "TRPP") return "Partially Paid";
  if (status == "TRAP") return "Approved";
  if (status == "TRPD") return "Paid";
  return "";
}

bool isExpiring(const std::string& m) { return m == "SOR" || m == "SQU" || m == "POR"; }
bool isSalesNote(const std::string& m) { return m == "SCN" || m == "SDN"; }
bool isPurchaseNote(const std::string& m) { return m == "PCN" || m == "PDN"; }

// The filter names a module's listing offers once it has a row.
std::vector<std::string> moduleFilters(const std::string& m) {
  std::vector<std::string> out{"Approved"};
  if (isExpiring(m)) out.push_back("Expired");
  if (isSalesNote(m) || isPurchaseNote(m) || m == "INV" || m == "PBL" || m == "EXP") {
    out.push_back("Partially Paid");
    out.push_back("Paid");
  }
  if (m == "EXP") {
    out.push_back("GST");
    out.push_back("Non-GST");
  }
  out.push_back("Void");
  return out;
}

// The first detail row (in table order) of each document, and the columns read from it.
struct DetailColumns {
  const char* table = nullptr;
  std::vector<const char*> columns;
};
DetailColumns detailOf(const std::string& m) {
  if (m == "SOR") return {"txn_sales_order", {"expriy_date"}};
  if (m == "SQU") return {"txn_sales_quotation", {"expriy_date"}};
  if (m == "POR") return {"txn_purchase_order", {"valid_till"}};
  if (m == "SDC") return {"txn_sales_challan", {"challan_type"}};
  if (isSalesNote(m)) return {"txn_sales_credit_debit_note", {"original_inv_date", "orginal_inv_number"}};
  if (isPurchaseNote(m)) return {"txn_purchase_credit_debit_note", {"original_inv_date", "orginal_inv_number"}};
  if (m == "EXP") return {"txn_expense", {"is_gst_expense"}};
  return {};
}

// The journal's columns by position, then the party's name, then the detail columns.
enum Column {
  kUuid,
  kDate,
  kDue,
  kParty,
  kGstin,
  kAmount,
  kBalance,
  kLater,
  kStatus,
  kNumber,
  kCash,
  kPartyName,
  kKey,
  kDetail
};

// The listing's statement: its documents in order, the newest `limit` of them (bound last), or
// those whose keys are bound as `keyed` values (in no order). The moment the dues stand at is
// bound first: a document's due is as on now, as the party's balance counts it (what vouchers
// dated later settle on it is not paid yet), so the stored due comes with what those vouchers pay.
std::string listingSql(const std::string& module, bool limited, std::size_t keyed = 0) {
  const DetailColumns detail = detailOf(module);
  std::string sql =
      "SELECT j.txn_uuid, j.txn_date, j.due_date, j.party_uuid, j.party_gstin, j.txn_amount, j.balance_due, "
      "(SELECT TOTAL(l.pay_amount) FROM txn_bank_payment_receipt_line AS l JOIN txn_common_journal AS v ON "
      "v.txn_uuid = l.pay_txn_uuid WHERE l.aganist_txn_uuid = j.txn_uuid AND v.txn_date > ? AND "
      "COALESCE(v.is_deleted, 0) = 0 AND COALESCE(v.txn_status, '') <> 'TRVD'), "
      "j.txn_status, j.txn_number, j.is_cash, p.name, j.id";
  for (const char* c : detail.columns) sql += std::string(", d.") + c;
  sql +=
      " FROM txn_common_journal j LEFT JOIN party p ON p.id = (SELECT q.id FROM party q WHERE q.uuid = j.party_uuid "
      "ORDER BY q.id LIMIT 1)";
  if (detail.table)
    sql += std::string(" LEFT JOIN ") + detail.table + " d ON d.id = (SELECT e.id FROM " + detail.table +
           " e WHERE e.txn_uuid = j.txn_uuid ORDER BY e.id LIMIT 1)";
  // Newest first; documents of one moment in the order they were made, the latest first.
  sql += " WHERE j.business_uuid = ? AND j.module_type = ? AND (j.is_deleted = 0 OR j.is_deleted IS NULL)";
  if (keyed > 0) {
    sql += " AND j.id IN (";
    for (std::size_t i = 0; i < keyed; ++i) sql += i ? ",?" : "?";
    return sql + ")";
  }
  sql += " ORDER BY j.txn_date DESC, j.id DESC";
  if (limited) sql += " LIMIT ?";
  return sql;
}

// A column read as the listing's row type reads it: absent when null, raised when of another type.
std::optional<std::string> columnText(const db::RowCursor& row, int column, const char* key) {
  if (row.isNull(column)) return std::nullopt;
  if (!row.isText(column))
    throw data::TypeError(std::string("The value of ") + key + " must be a text, not " + row.value(column).dump());
  return row.text(column);
}
std::optional<double> columnReal(const db::RowCursor& row, int column, const char* key) {
  if (row.isNull(column)) return std::nullopt;
  if (!row.isNumber(column))
    throw data::TypeError(std::string("The value of ") + key + " must be a number, not " + row.value(column).dump());
  return row.real(column);
}
// A document's required column.
void require(const db::RowCursor& row, int column, const char* key, bool text) {
  if (text ? !row.isText(column) : !row.isInteger(column))
    throw data::TypeError(std::string("A listed document has no ") + key);
}
// A detail column read as its record reads it: integers from their text form too.
std::optional<std::int64_t> recordInteger(const db::RowCursor& row, int column) { return row.fieldInteger(column); }
std::optional<std::string> recordText(const db::RowCursor& row, int column) { return row.fieldText(column); }

// The map of one row, with the keys its module delivers.
Json rowMap(const std::string& module, const CommonDisplayItems& r) {
  using data::maps::opt;
  Json m = Json::object();
  m["module_code"] = module;
  m["txn_uuid"] = opt(r.txn_uuid);
  m["txn_number"] = opt(r.txn_number);
  m["total_amount"] = opt(r.total_amount);
  m["balance_due"] = opt(r.balance_due);
  m["type"] = opt(r.type);
  if (module == "SDC") m["delivery_type"] = opt(r.delivery_type);
  if (isSalesNote(module) || isPurchaseNote(module)) {
    m["org_inv_date"] = opt(r.org_inv_date);
    m["org_inv_no"] = opt(r.org_inv_no);
  }
  if (module == "EXP") m["is_gst"] = r.is_gst;
  m["txn_date"] = opt(r.txn_date);
  m["due_date"] = opt(r.due_date);
  m["txn_status"] = opt(r.txn_status);
  m["mode_of_payment"] = opt(r.mode_of_payment);
  m["party_name"] = opt(r.party_name);
  return m;
}

// One listed document as its row shows it (the module's kind decides the status and details).
CommonDisplayItems listedRow(const db::RowCursor& row, const std::string& module, std::int64_t now) {
  const bool expiring = isExpiring(module);
  const bool note = isSalesNote(module) || isPurchaseNote(module);
  const bool paid = note || module == "INV" || module == "PBL" || module == "EXP";
  require(row, kUuid, "txn_uuid", true);
  require(row, kStatus, "txn_status", true);
  require(row, kParty, "party_uuid", true);
  require(row, kDate, "txn_date", false);
  const std::string status = row.text(kStatus);
  const bool cash = recordInteger(row, kCash) == 1;
  CommonDisplayItems r;
  r.txn_uuid = row.text(kUuid);
  r.txn_number = columnText(row, kNumber, "txn_number");
  r.txn_date = row.integer(kDate);
  r.total_amount = columnReal(row, kAmount, "total_amount");
  r.balance_due = columnReal(row, kBalance, "balance_due");
  const double later = row.isNumber(kLater) ? row.real(kLater) : 0.0;
  if (r.balance_due && later != 0) *r.balance_due += later;
  r.type = row.isText(kGstin) && !row.text(kGstin).empty() ? "B2B" : "B2C";
  r.party_name = columnText(row, kPartyName, "party_name");
  if (expiring) {
    const auto until = recordInteger(row, kDetail);
    r.txn_status = until && *until < now ? "Expired" : "Approved";
    r.mode_of_payment = "Amount";
    r.due_date = until;
  } else if (module == "SDC") {
    r.txn_status = "Approved";
    r.mode_of_payment = "Amount";
    r.delivery_type = recordText(row, kDetail);
  } else if (paid) {
    r.txn_status = statusText(status);
    // What is paid only by vouchers dated later is not paid yet: the status says what the due shows.
    if (later > 0 && r.balance_due && (status == "TRPD" || status == "TRPP"))
      r.txn_status = *r.balance_due >= r.total_amount.value_or(0.0) - 0.0005 ? "Approved" : "Partially Paid";
    r.mode_of_payment = cash ? "Cash" : "Credit";
    if (note) {
      r.org_inv_date = recordInteger(row, kDetail);
      r.org_inv_no = recordText(row, kDetail + 1);
    } else if (module == "EXP") {
      r.is_gst = recordInteger(row, kDetail) == 1;
    } else {
      // An invoice without a due date is due on its date.
      r.due_date = row.isInteger(kDue) ? row.integer(kDue) : *r.txn_date;
    }
  } else {
    r.txn_status = "";
    r.mode_of_payment = "";
  }
  if (status == "TRVD") r.txn_status = "Void";
  return r;
}

}  // namespace

TransactionListing TransactionService::listTransactions(std::string_view moduleCode, std::optional<std::size_t> limit) const {
  const std::string module(moduleCode);
  const std::int64_t now = platform::nowMillis();
  std::vector<Json> args{now, data::businessScope(), module};
  if (limit) args.emplace_back(static_cast<std::int64_t>(*limit));
  TransactionListing listing;
  // The first screenful and the count of all rows on one state of the file.
  const db::ReadTransaction read{db::RE_ZARIRAROdb()};
  db::forEachRow(db::RE_ZARIRAROdb(), listingSql(module, limit.has_value()), args,
                 [&](const db::RowCursor& row) { listing.rows.push_back(listedRow(row, module, now)); });
  if (!listing.rows.empty()) listing.filters = moduleFilters(module);
  listing.total = listing.rows.size();
  if (limit && listing.rows.size() >= *limit) {
    const Json all = db::RE_ZARIRAROdb().queryScalar(
        "SELECT count(*) FROM txn_common_journal j WHERE j.business_uuid = ? AND j.module_type = ? AND "
        "(j.is_deleted = 0 OR j.is_deleted IS NULL)",
        {data::businessScope(), module});
    if (all.is_number_integer()) listing.total = std::max(listing.total, all.get<std::size_t>());
  }
  return listing;
}

std::vector<std::int64_t> TransactionService::listingKeys(std::string_view moduleCode) const {
  // Read from the index that holds the date and the deleted mark, in its order, and put in the
  // listing's order here: newest first, the later key first within a moment, undated last.
  struct Key {
    std::optional<std::int64_t> date;
    std::int64_t id;
  };
  std::vector<Key> read;
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT j.id, j.txn_date FROM txn_common_journal j WHERE j.business_uuid = ? AND j.module_type = ? "
                 "AND (j.is_deleted = 0 OR j.is_deleted IS NULL)",
                 {data::businessScope(), std::string(moduleCode)}, [&](const db::RowCursor& r) {
                   read.push_back({r.isInteger(1) ? std::optional<std::int64_t>(r.integer(1)) : std::nullopt, r.integer(0)});
                 });
  std::sort(read.begin(), read.end(), [](const Key& a, const Key& b) {
    if (a.date.has_value() != b.date.has_value()) return a.date.has_value();
    if (a.date && *a.date != *b.date) return *a.date > *b.date;
    return a.id > b.id;
  });
  std::vector<std::int64_t> keys;
  keys.reserve(read.size());
  for (const Key& k : read) keys.push_back(k.id);
  return keys;
}

TransactionListing TransactionService::listTransactionsByKeys(std::string_view moduleCode,
                                                              const std::vector<std::int64_t>& keys) const {
  const std::string module(moduleCode);
  TransactionListing listing;
  if (keys.empty()) return listing;
  std::unordered_map<std::int64_t, std::size_t> place;
  place.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) place.emplace(keys[i], i);
  const std::int64_t now = platform::nowMillis();
  std::vector<Json> args{now, data::businessScope(), module};
  args.reserve(keys.size() + 3);
  for (std::int64_t key : keys) args.emplace_back(key);
  std::vector<std::optional<CommonDisplayItems>> found(keys.size());
  db::forEachRow(db::RE_ZARIRAROdb(), listingSql(module, false, keys.size()), args, [&](const db::RowCursor& row) {
    if (auto it = place.find(row.integer(kKey)); it != place.end()) found[it->second] = listedRow(row, module, now);
  });
  for (auto& row : found)
    if (row) listing.rows.push_back(std::move(*row));
  if (!listing.rows.empty()) listing.filters = moduleFilters(module);
  listing.total = listing.rows.size();
  return listing;
}

data::Result<> TransactionService::getTransactionListing(std::string_view moduleCode) const {
  const std::string module(moduleCode);
  const TransactionListing listing = listTransactions(moduleCode);
  Json list = Json::array();
  for (const auto& r : listing.rows) list.push_back(rowMap(module, r));
  auto result = data::Result<>::success("Transactions fetched");
  result.data = Json{{"data", list}, {"filters", listing.filters}};
  return result;
}

CommonDisplayItems CommonDisplayItems::fromMap(const Json& map) {
  using namespace data::maps;
  CommonDisplayItems r;
  r.txn_uuid = strictText(map, "txn_uuid");
  r.txn_number = strictText(map, "txn_number");
  r.txn_date = strictInteger(map, "txn_date");
  r.due_date = strictInteger(map, "due_date");
  r.party_name = strictText(map, "party_name");
  r.total_amount = strictReal(map, "total_amount");
  r.txn_status = strictText(map, "txn_status");
  r.mode_of_payment = strictText(map, "mode_of_payment");
  if (const Json* gst = present(map, "is_gst")) {
    if (!gst->is_boolean()) throw data::TypeError("is_gst is not a flag");
    r.is_gst = gst->get<bool>();
  }
  r.balance_due = strictReal(map, "balance_due");
  r.type = strictText(map, "type");
  r.delivery_type = strictText(map, "delivery_type");
  r.org_inv_date = strictInteger(map, "org_inv_date");
  r.org_inv_no = strictText(map, "org_inv_no");
  return r;
}

Json CommonDisplayItems::toMap() const {
  using data::maps::opt;
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["txn_number"] = opt(txn_number);
  m["txn_date"] = opt(txn_date);
  m["due_date"] = opt(due_date);
  m["party_name"] = opt(party_name);
  m["total_amount"] = opt(total_amount);
  m["txn_status"] = opt(txn_status);
  m["mode_of_payment"] = opt(mode_of_payment);
  m["is_gst"] = is_gst;
  m["balance_due"] = opt(balance_due);
  m["type"] = opt(type);
  m["delivery_type"] = opt(delivery_type);
  m["org_inv_date"] = opt(org_inv_date);
  m["org_inv_no"] = opt(org_inv_no);
  return m;
}

}  // namespace kv::ledger
