#include "data/data_sync.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "data/session.h"
#include "db/database.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace kv::data {
namespace {

// The rows of a table whose audit row was updated at or after `since`, as stored. A row without
// an audit row is never selected.
std::string changedSql(const char* table) {
  return std::string("SELECT a.* FROM ") + table +
         " as a INNER JOIN kv_audit_fields as b on a.audit_uuid = b.uuid WHERE b.updated_at >= ?";
}
std::vector<Json> changedRows(const char* table, std::int64_t since) {
  return db::RE_ZARIRAROdb().queryRows(changedSql(table), {since});
}

std::optional<std::string> presentText(const Json& row, const char* key) {
  auto v = asText(row.contains(key) ? row[key] : Json());
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The rows of a table named by uuid in a column of the changed rows of `owner`, each as its
// record writes it, by uuid, read in one statement; of two rows of one uuid the first stored, as
// a lookup by uuid finds it.
template <class Record>
class NamedRecords {
 public:
  NamedRecords(const char* owner, const char* column, std::int64_t since) {
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT * FROM " + std::string(Record::kTableName) + " WHERE uuid IN (SELECT o." + column + " FROM " +
                 owner + " AS o INNER JOIN kv_audit_fields AS b ON o.audit_uuid = b.uuid WHERE b.updated_at >= ?) "
                 "ORDER BY id",
             {since}))
      if (auto uuid = asText(row["uuid"])) rows_.emplace(*uuid, Record::fromMap(row, true).toMap());
  }
  // The record of that uuid, or an empty record's map when there is none.
  Json operator()(const std::optional<std::string>& uuid) const {
    if (uuid)
      if (auto it = rows_.find(*uuid); it != rows_.end()) return it->second;
    return Record().toMap();
  }

 private:
  std::unordered_map<std::string, Json> rows_;
};

// An object with room for `keys` members: growing copies the members it holds (their keys are
// const), which for a document's rows is most of the change set.
Json objectFor(std::size_t keys) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().reserve(keys);
  return object;
}

// The rows of a table that belong to the documents changed at or after `since`, grouped by the
// document, in table order. Each child table is read once for all changed documents.
using Grouped = std::unordered_map<std::string, std::vector<Json>>;
constexpr const char* kChangedDocuments =
    "SELECT j.txn_uuid FROM txn_common_journal j INNER JOIN kv_audit_fields a ON j.audit_uuid = a.uuid "
    "WHERE a.updated_at >= ?";
constexpr const char* kChangedParties =
    "SELECT p.uuid FROM party p INNER JOIN kv_audit_fields a ON p.audit_uuid = a.uuid WHERE a.updated_at >= ?";

// The statements of the change set's reads: the rows of a table that
// belong to the changed owners (ordered by the owner and then as stored: the owner's index gives
// that order without a sort, and each owner's rows stay in table order), and the files attached to
// the changed owners.
std::string childSql(std::string_view table, const char* key = "txn_uuid", const char* owners = kChangedDocuments) {
  return "SELECT * FROM " + std::string(table) + " WHERE " + key + " IN (" + owners + ") ORDER BY " + key + ", id";
}
std::string attachedSql(const char* owners) {
  return std::string("SELECT * from document_details as a INNER JOIN document_entity_mapping as b on "
                     "b.doc_uuid = a.uuid WHERE b.entity_uuid IN (") +
         owners + ")";
}

Grouped grouped(const std::string& sql, const char* key, std::int64_t since) {
  Grouped rows;
  for (Json& row : db::RE_ZARIRAROdb().queryRows(sql, {since}))
    if (auto uuid = presentText(row, key)) rows[*uuid].push_back(std::move(row));
  return rows;
}

// Ordered by the owner and then as stored: the owner's index gives the rows in that order
// without a sort, and each owner's rows stay in table order.
Grouped childRows(std::string_view table, std::int64_t since, const char* key = "txn_uuid",
                  const char* owners = kChangedDocuments) {
  return grouped(childSql(table, key, owners), key, since);
}

// The attached documents of the changed owners, grouped by owner.
Grouped attachedDocuments(const char* owners, std::int64_t since) {
  return grouped(attachedSql(owners), "entity_uuid", since);
}

// A document's detail record (one per document, the first in table order), as its record writes it.
struct DetailRows {
  std::string key;
  Grouped rows;
  Json (*shape)(const Json&);
};

template <class Record>
DetailRows detailRows(std::int64_t since) {
  return {std::string(Record::kTableName), childRows(Record::kTableName, since), [](const Json& row) { return Record::fromMap(row, true).toMap(); }};
}

// ---------------------------------------------------------------------------------------------
// The change set as text, written as the rows are read. Every value is written as nlohmann's
// dump() writes the value queryRows gives for it, so the text equals the tree's dump.

// A string as dump() writes it: printable ASCII without quotes or backslashes as it is, any
// other through the library's own escaping (control characters, non-ASCII text, invalid UTF-8).
void appendSyncString(std::string& out, std::string_view s) {
  for (const char c : s) {
    const auto ch = static_cast<unsigned char>(c);
    if (ch < 0x20 || ch >= 0x7F || ch == '"' || ch == '\\') {
      out += Json(std::string(s)).dump();
      return;
    }
  }
  out += '"';
  out += s;
  out += '"';
}

void appendSyncColumn(std::string& out, const db::RowCursor& row, int column) {
  if (row.isNull(column)) {
    out += "null";
  } else if (row.isInteger(column)) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, row.integer(column)).ptr;
    out.append(digits, end);
  } else if (row.isNumber(column)) {
    // The library's own shortest form (and "null" for what JSON cannot hold), as dump() writes it.
    const double value = row.real(column);
    if (!std::isfinite(value)) {
      out += "null";
      return;
    }
    char digits[64];
    out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, value));
  } else {
    appendSyncString(out, row.textView(column));
  }
}

// The members of a statement's rows as queryRows makes them: each name once, in the place of its
// first column, with the value of its last.
struct SyncRowShape {
  std::vector<std::string> names;
  std::vector<std::string> keys;  // the names as written, with their colon
  std::vector<int> columns;

  explicit SyncRowShape(const db::RowCursor& row) {
    for (int i = 0; i < row.columnCount(); ++i) {
      std::string name = row.columnName(i);
      if (auto at = std::find(names.begin(), names.end(), name); at != names.end()) {
        columns[static_cast<std::size_t>(at - names.begin())] = i;
        continue;
      }
      std::string key;
      appendSyncString(key, name);
      keys.push_back(key + ':');
      names.push_back(std::move(name));
      columns.push_back(i);
    }
  }
  int column(std::string_view name) const {
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : columns[static_cast<std::size_t>(at - names.begin())];
  }
  void write(std::string& out, const db::RowCursor& row) const {
    out += '{';
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i) out += ',';
      out += keys[i];
      appendSyncColumn(out, row, columns[i]);
    }
    out += '}';
  }
  Json map(const db::RowCursor& row) const {
    Json object = Json::object();
    auto& fields = object.get_ref<Json::object_t&>();
    fields.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) fields.emplace_back(names[i], row.value(columns[i]));
    return object;
  }
  // The row's text in `key`, when present and not empty (as presentText reads the row's map).
  std::optional<std::string> present(const db::RowCursor& row, int keyColumn) const {
    if (keyColumn < 0) return std::nullopt;
    auto v = asText(row.value(keyColumn));
    if (!v || v->empty()) return std::nullopt;
    return v;
  }
};

// Calls each(shape, row) for every row of the statement.
template <class Each>
void eachSyncRow(const std::string& sql, const std::vector<Json>& args, Each&& each) {
  std::optional<SyncRowShape> shape;
  db::forEachRow(db::RE_ZARIRAROdb(), sql, args, [&](const db::RowCursor& row) {
    if (!shape) shape.emplace(row);
    each(*shape, row);
  });
}

// The texts of rows by their owner, in buffers of a fixed room (growing one large buffer copied
// it at every doubling), written in place: an owner's rows are written one after another (the
// statements read an owner's rows together); an owner met again after another's rows, or whose
// buffer is nearly full, has its text moved to the end of a buffer first. A row longer than the
// room left grows its buffer, which spans by offset survive.
class SyncTexts {
 public:
  // Writes a row of the owner with write(buffer), after a comma when the owner has rows already;
  // with `firstOnly`, a row of an owner that has one is left out.
  template <class Write>
  void add(std::string owner, bool firstOnly, Write&& write) {
    auto [at, added] = spans_.try_emplace(std::move(owner), Span{});
    Span& span = at->second;
    if (!added && firstOnly) return;
    const std::size_t held = span.end - span.begin;
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < held + kMargin) {
      chunks_.emplace_back();
      chunks_.back().reserve(std::max(kRoom, 2 * (held + kMargin)));
    }
    std::string& last = chunks_.back();
    const std::size_t lastIndex = chunks_.size() - 1;
    if (added) {
      span = Span{lastIndex, last.size(), last.size()};
    } else if (span.chunk != lastIndex || span.end != last.size()) {
      const std::string moved = chunks_[span.chunk].substr(span.begin, held);
      span = Span{lastIndex, last.size(), last.size()};
      last += moved;
    }
    if (!added) last += ',';
    write(last);
    span.end = last.size();
  }
  // The owner's text, or null when it has no rows.
  const std::string_view* find(const std::string& owner, std::string_view& text) const {
    const auto at = spans_.find(owner);
    if (at == spans_.end()) return nullptr;
    const Span& span = at->second;
    text = std::string_view(chunks_[span.chunk]).substr(span.begin, span.end - span.begin);
    return &text;
  }
  std::size_t size() const {
    std::size_t total = 0;
    for (const auto& chunk : chunks_) total += chunk.size();
    return total;
  }

 private:
  static constexpr std::size_t kRoom = std::size_t{4} << 20;
  static constexpr std::size_t kMargin = std::size_t{64} << 10;
  struct Span {
    std::size_t chunk = 0, begin = 0, end = 0;
  };
  std::vector<std::string> chunks_;
  std::unordered_map<std::string, Span> spans_;
};

// The texts of a statement's rows by the owner named in `key`: all of them, comma-separated
// (`shape` null), or the first one, as `shape` writes its map.
SyncTexts syncTexts(const std::string& sql, const char* key, std::int64_t since, Json (*shape)(const Json&) = nullptr) {
  SyncTexts texts;
  int keyColumn = -2;
  eachSyncRow(sql, {since}, [&](const SyncRowShape& rowShape, const db::RowCursor& row) {
    if (keyColumn == -2) keyColumn = rowShape.column(key);
    auto owner = rowShape.present(row, keyColumn);
    if (!owner) return;
    texts.add(std::move(*owner), shape != nullptr, [&](std::string& buffer) {
      if (shape)
        buffer += shape(rowShape.map(row)).dump();
      else
        rowShape.write(buffer, row);
    });
  });
  return texts;
}

template <class Record>
std::pair<std::string_view, SyncTexts> detailTexts(std::int64_t since) {
  return {Record::kTableName, syncTexts(childSql(Record::kTableName), "txn_uuid", since,
                                        [](const Json& row) { return Record::fromMap(row, true).toMap(); })};
}

// The changed documents, each with its rows, comma-separated; the number written.
std::size_t writeTransactions(std::string& out, std::int64_t since) {
  const SyncTexts postings = syncTexts(childSql("txn_account_postings"), "txn_uuid", since);
  const SyncTexts receiptLines =
      syncTexts(childSql("txn_bank_payment_receipt_line", "pay_txn_uuid"), "pay_txn_uuid", since);
  const SyncTexts lines = syncTexts(childSql("txn_common_line_items"), "txn_uuid", since);
  const SyncTexts movements = syncTexts(childSql("txn_stock_movements"), "txn_uuid", since);
  const SyncTexts documents = syncTexts(attachedSql(kChangedDocuments), "entity_uuid", since);
  const std::pair<std::string_view, SyncTexts> details[] = {
      detailTexts<db::Txn_bank_contra>(since),
      detailTexts<db::Txn_bank_payment_receipt>(since),
      detailTexts<db::Txn_expense>(since),
      detailTexts<db::Txn_manual_journal>(since),
      detailTexts<db::Txn_purchase_credit_debit_note>(since),
      detailTexts<db::Txn_purchase_invoice>(since),
      detailTexts<db::Txn_purchase_order>(since),
      detailTexts<db::Txn_sales_challan>(since),
      detailTexts<db::Txn_sales_credit_debit_note>(since),
      detailTexts<db::Txn_sales_invoice>(since),
      detailTexts<db::Txn_sales_order>(since),
      detailTexts<db::Txn_sales_quotation>(since),
  };
  // Room for the documents' rows and their headers at once: growing would copy the text so far.
  std::size_t rows = postings.size() + receiptLines.size() + lines.size() + movements.size() + documents.size();
  for (const auto& d : details) rows += d.second.size();
  out.reserve(out.size() + rows + rows / 4);
  std::size_t written = 0;
  eachSyncRow(changedSql("txn_common_journal"), {since}, [&](const SyncRowShape& shape, const db::RowCursor& row) {
    const Json header = db::Txn_common_journal::fromMap(shape.map(row)).toMap();
    if (written++) out += ',';
    out += "{\"txn_common_journal\":";
    out += header.dump();
    if (const auto txn = presentText(header, "txn_uuid")) {
      std::string_view text;
      auto list = [&](const char* key, const SyncTexts& texts) {
        if (texts.find(*txn, text)) {
          out += ',';
          appendSyncString(out, key);
          out += ":[";
          out += text;
          out += ']';
        }
      };
      auto first = [&](const std::pair<std::string_view, SyncTexts>& d) {
        if (d.second.find(*txn, text)) {
          out += ',';
          appendSyncString(out, d.first);
          out += ':';
          out += text;
        }
      };
      list("txn_account_postings", postings);
      first(details[0]);
      first(details[1]);
      list("txn_bank_payment_receipt_line", receiptLines);
      list("txn_common_line_items", lines);
      for (std::size_t i = 2; i < std::size(details); ++i) first(details[i]);
      list("txn_stock_movements", movements);
      list("document_details", documents);
    }
    out += '}';
  });
  return written;
}

// Rows as stored, comma-separated; the number written.
std::size_t writeRows(std::string& out, const std::string& sql, const std::vector<Json>& args) {
  std::size_t written = 0;
  eachSyncRow(sql, args, [&](const SyncRowShape& shape, const db::RowCursor& row) {
    if (written++) out += ',';
    shape.write(out, row);
  });
  return written;
}

std::size_t writeEntries(std::string& out, const std::vector<Json>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    out += entries[i].dump();
  }
  return entries.size();
}

struct Listener {
  std::mutex mutex;
  std::optional<DeviceCollectionStream> stream;
  std::uint64_t subscription = 0;
};
Listener& listener() {
  static Listener l;
  return l;
}

// The callback of the device's collection: received documents are not acted on (and nothing
// received is ever run).
void realTimeDataListener(const std::vector<platform::DocumentChange>&) {}

}  // namespace

std::vector<Json> DataSyncDao::getCompanySettings(std::int64_t since) const { return changedRows("user_business", since); }
std::vector<Json> DataSyncDao::getModuleSettings(std::int64_t since) const {
  return changedRows("m_module_custom_setting", since);
}
std::vector<Json> DataSyncDao::getSeriesSettings(std::int64_t since) const {
  return changedRows("txn_series_setting", since);
}
std::vector<Json> DataSyncDao::getChartOfAccounts(std::int64_t since) const {
  return changedRows("chart_of_accounts", since);
}
std::vector<Json> DataSyncDao::getChartOfAccountGroups(std::int64_t since) const {
  return changedRows("chart_of_accounts_groups", since);
}
std::vector<Json> DataSyncDao::getPartyGroups(std::int64_t since) const { return changedRows("party_group", since); }
std::vector<Json> DataSyncDao::getExpenseTypes(std::int64_t since) const {
  return changedRows("txn_expense_types", since);
}
std::vector<Json> DataSyncDao::getInventoryCategories(std::int64_t since) const {
  return changedRows("inventory_category", since);
}

std::vector<Json> DataSyncDao::getCashBankAccounts(std::int64_t since) const {
  const NamedRecords<db::Global_bank_detail> banks("cash_bank_accounts", "bank_details_uuid", since);
  std::vector<Json> entries;
  for (Json& account : changedRows("cash_bank_accounts", since)) {
    const bool cash = textForm(account["type"]) == "CASH";
    // An account without bank details gets an empty record, never some other account's details.
    Json details = cash ? Json() : banks(presentText(account, "bank_details_uuid"));
    Json entry = objectFor(2);
    entry["cash_bank_accounts"] = std::move(account);
    if (!cash) entry["global_bank_details"] = std::move(details);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getInventoryItems(std::int64_t since) const {
  using Details = db::Inventory_sales_purchase_detail;
  const NamedRecords<Details> sales("inventory", "sales_details_uuid", since);
  const NamedRecords<Details> purchases("inventory", "purchase_details_uuid", since);
  const NamedRecords<db::Inventory_gst_detail> gst("inventory", "gst_details_uuid", since);
  const NamedRecords<db::Inventory_stock_detail> stock("inventory", "stock_details_uuid", since);
  std::vector<Json> entries;
  for (const Json& row : changedRows("inventory", since)) {
    Json item = db::Inventory::fromMap(row).toMap();
    const auto saleUuid = presentText(item, "sales_details_uuid");
    const auto purchaseUuid = presentText(item, "purchase_details_uuid");
    const auto gstUuid = presentText(item, "gst_details_uuid");
    const auto stockUuid = presentText(item, "stock_details_uuid");
    Json entry = objectFor(5);
    entry["inventory"] = std::move(item);
    if (saleUuid) entry["sale_detail"] = sales(saleUuid);
    if (purchaseUuid) entry["purchase_detail"] = purchases(purchaseUuid);
    if (gstUuid) entry["inventory_gst_details"] = gst(gstUuid);
    if (stockUuid) entry["inventory_stock_details"] = stock(stockUuid);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getParties(std::int64_t since) const {
  const Grouped documents = attachedDocuments(kChangedParties, since);
  const Grouped tds = childRows(db::Party_tds_mapping::kTableName, since, "party_uuid", kChangedParties);
  std::vector<Json> entries;
  for (const Json& row : changedRows("party", since)) {
    Json party = db::Party::fromMap(row).toMap();
    const auto uuid = presentText(party, "uuid");
    Json entry = objectFor(3);
    entry["party"] = std::move(party);
    if (uuid) {
      if (auto it = documents.find(*uuid); it != documents.end()) entry["document_details"] = it->second;
      if (auto it = tds.find(*uuid); it != tds.end())
        entry["party_tds_mapping"] = db::Party_tds_mapping::fromMap(it->second.front(), true).toMap();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getTransactions(std::int64_t since) const {
  // Each document takes its rows out of these (a document is listed once).
  Grouped postings = childRows("txn_account_postings", since);
  Grouped receiptLines = childRows("txn_bank_payment_receipt_line", since, "pay_txn_uuid");
  Grouped lines = childRows("txn_common_line_items", since);
  Grouped movements = childRows("txn_stock_movements", since);
  Grouped documents = attachedDocuments(kChangedDocuments, since);
  const DetailRows details[] = {
      detailRows<db::Txn_bank_contra>(since),
      detailRows<db::Txn_bank_payment_receipt>(since),
      detailRows<db::Txn_expense>(since),
      detailRows<db::Txn_manual_journal>(since),
      detailRows<db::Txn_purchase_credit_debit_note>(since),
      detailRows<db::Txn_purchase_invoice>(since),
      detailRows<db::Txn_purchase_order>(since),
      detailRows<db::Txn_sales_challan>(since),
      detailRows<db::Txn_sales_credit_debit_note>(since),
      detailRows<db::Txn_sales_invoice>(since),
      detailRows<db::Txn_sales_order>(since),
      detailRows<db::Txn_sales_quotation>(since),
  };

  std::vector<Json> entries;
  for (const Json& row : changedRows("txn_common_journal", since)) {
    Json header = db::Txn_common_journal::fromMap(row).toMap();
    auto txn = presentText(header, "txn_uuid");
    // The journal and the few of its rows a document has (postings, its detail, receipt lines,
    // lines, movements, files).
    Json entry = objectFor(8);
    entry["txn_common_journal"] = std::move(header);
    if (!txn) {
      entries.push_back(std::move(entry));
      continue;
    }
    auto list = [&](const char* key, Grouped& rows) {
      if (auto it = rows.find(*txn); it != rows.end()) entry[key] = std::move(it->second);
    };
    auto first = [&](const DetailRows& d) {
      if (auto it = d.rows.find(*txn); it != d.rows.end()) entry[d.key] = d.shape(it->second.front());
    };
    list("txn_account_postings", postings);
    first(details[0]);
    first(details[1]);
    list("txn_bank_payment_receipt_line", receiptLines);
    list("txn_common_line_items", lines);
    for (size_t i = 2; i < std::size(details); ++i) first(details[i]);
    list("txn_stock_movements", movements);
    list("document_details", documents);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getFinancialSettings() const { return db::Setting_financial().select().toListObject(); }

std::vector<Json> DataSyncDao::getAuditFields(std::int64_t since) const {
  return db::Kv_audit_field().select().updated_at().greaterThanOrEquals(since).toListObject();
}

Result<std::int64_t> DataSyncService::syncInitialData(std::int64_t since) const {
  // The moment is taken before the reads: a row changed while they run is sent again next time.
  const std::int64_t moment = platform::nowMillis();
  auto result = runGuarded<std::int64_t>("Data synced successfully", [&](Result<std::int64_t>& r) {
    DataSyncDao dao;
    std::pair<const char*, std::vector<Json>> groups[] = {
        {"company_settings", dao.getCompanySettings(since)},
        {"module_settings", dao.getModuleSettings(since)},
        {"series_settings", dao.getSeriesSettings(since)},
        {"chart_of_accounts", dao.getChartOfAccounts(since)},
        {"chart_of_account_groups", dao.getChartOfAccountGroups(since)},
        {"cash_bank_accounts", dao.getCashBankAccounts(since)},
        {"party_groups", dao.getPartyGroups(since)},
        {"expense_type", dao.getExpenseTypes(since)},
        {"inventory_categories", dao.getInventoryCategories(since)},
        {"inventories", dao.getInventoryItems(since)},
        {"parties", dao.getParties(since)},
        {"transactions", dao.getTransactions(since)},
        {"financial_settings", dao.getFinancialSettings()},
        {"audits", dao.getAuditFields(since)},
    };
    Json changes = objectFor(std::size(groups));
    for (auto& [key, rows] : groups)
      if (!rows.empty()) changes[key] = std::move(rows);
    r.data = std::move(changes);
    r.dataClass = moment;
  });
  if (!result.isSuccess) result.data = Json::object();
  return result;
}

Result<ChangeSetText> DataSyncService::syncChangeSetText(std::int64_t since) const {
  const std::int64_t moment = platform::nowMillis();
  auto result = runGuarded<ChangeSetText>("Data synced successfully", [&](Result<ChangeSetText>& r) {
    DataSyncDao dao;
    std::string out = "{";
    // Each group in its fixed order, left out when it has no rows.
    auto group = [&](const char* key, auto&& write) {
      const std::size_t mark = out.size();
      if (mark > 1) out += ',';
      appendSyncString(out, key);
      out += ":[";
      if (write() == 0) {
        out.resize(mark);
        return;
      }
      out += ']';
    };
    auto rows = [&](const char* table) { return [&out, table, since] { return writeRows(out, changedSql(table), {since}); }; };
    auto entries = [&out](std::vector<Json> (DataSyncDao::*read)(std::int64_t) const, const DataSyncDao& d,
                          std::int64_t from) { return [&out, read, &d, from] { return writeEntries(out, (d.*read)(from)); }; };
    group("company_settings", rows("user_business"));
    group("module_settings", rows("m_module_custom_setting"));
    group("series_settings", rows("txn_series_setting"));
    group("chart_of_accounts", rows("chart_of_accounts"));
    group("chart_of_account_groups", rows("chart_of_accounts_groups"));
    group("cash_bank_accounts", entries(&DataSyncDao::getCashBankAccounts, dao, since));
    group("party_groups", rows("party_group"));
    group("expense_type", rows("txn_expense_types"));
    group("inventory_categories", rows("inventory_category"));
    group("inventories", entries(&DataSyncDao::getInventoryItems, dao, since));
    group("parties", entries(&DataSyncDao::getParties, dao, since));
    group("transactions", [&] { return writeTransactions(out, since); });
    // Both as stored, through the statements their reads in the tree run.
    group("financial_settings", [&] {
      const auto query = db::Setting_financial().select();
      return writeRows(out, query.sql(), query.arguments());
    });
    group("audits", [&] {
      const auto query = db::Kv_audit_field().select().updated_at().greaterThanOrEquals(since);
      return writeRows(out, query.sql(), query.arguments());
    });
    out += '}';
    r.dataClass = ChangeSetText{moment, std::move(out)};
  });
  if (!result.isSuccess) result.dataClass.reset();
  return result;
}

void DataSyncService::attachFirebaseListener() const {
  platform::debugLog("Attaching Firebase Listener");
  auto stream = deviceCollectionStream();
  Listener& l = listener();
  std::lock_guard lock(l.mutex);
  // One subscription at a time: a reconnection replaces the one held instead of adding another.
  if (l.stream) l.stream->cancel(l.subscription);
  l.stream.reset();
  if (!stream) return;
  l.subscription = stream->listen(realTimeDataListener);
  l.stream = std::move(stream);
}

void DataSyncService::detachListener() const {
  platform::debugLog("Removing Firebase Listener");
  Listener& l = listener();
  std::lock_guard lock(l.mutex);
  if (l.stream) l.stream->cancel(l.subscription);
  l.stream.reset();
}

std::int64_t lastSyncDate(const platform::KeyValueStore& store) { return store.getInt(kLastSyncDateKey).value_or(0); }

void storeLastSyncDate(platform::KeyValueStore& store, std::int64_t moment) { store.setInt(kLastSyncDateKey, moment); }

}  // namespace kv::data
