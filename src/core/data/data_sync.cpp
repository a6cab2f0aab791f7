#include "data/data_sync.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "data/session.h"
#include "db/database.h"
#include "db/read_transaction.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "db/schema.h"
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

std::optional<std::string> presentValue(const Json& value) {
  auto v = asText(value);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The rows of a table named by uuid in a column of the changed rows of `owner`, in table order.
std::string namedSql(std::string_view table, const char* owner, const char* column) {
  return "SELECT * FROM " + std::string(table) + " WHERE uuid IN (SELECT o." + column + " FROM " + owner +
         " AS o INNER JOIN kv_audit_fields AS b ON o.audit_uuid = b.uuid WHERE b.updated_at >= ?) ORDER BY id";
}

// The rows of a table named by uuid in a column of the changed rows of `owner`, each as its
// record writes it, by uuid, read in one statement; of two rows of one uuid the first stored, as
// a lookup by uuid finds it.
template <class Record>
class NamedRecords {
 public:
  NamedRecords(const char* owner, const char* column, std::int64_t since) {
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(namedSql(Record::kTableName, owner, column), {since}))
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
constexpr const char* kChangedItems =
    "SELECT i.uuid FROM inventory i INNER JOIN kv_audit_fields a ON i.audit_uuid = a.uuid WHERE a.updated_at >= ?";
constexpr const char* kChangedBusinesses =
    "SELECT u.business_uuid FROM user_business u INNER JOIN kv_audit_fields a ON u.audit_uuid = a.uuid "
    "WHERE a.updated_at >= ?";

// An item's opening stock: its stock movements of no document, as stored.
std::string openingStockSql() {
  return std::string("SELECT * FROM txn_stock_movements WHERE inventory_uuid IN (") + kChangedItems +
         ") AND module_type = 'OPBL' AND coalesce(txn_uuid, '') = '' ORDER BY inventory_uuid, id";
}
// A business's own list of shipping addresses: its addresses that are neither a party's nor the
// business's own, as stored.
std::string businessAddressesSql() {
  return std::string("SELECT * FROM address_details WHERE business_uuid IN (") + kChangedBusinesses +
         ") AND coalesce(is_party, 0) = 0 AND coalesce(is_business, 0) = 0 ORDER BY business_uuid, id";
}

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
         owners + ") ORDER BY b.entity_uuid, b.rowid, a.rowid";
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

void appendSyncColumn(std::string& out, const db::RowCursor& row, int column,
                      db::RowCursor::Kind kind) {
  switch (kind) {
    case db::RowCursor::Kind::null: out += "null"; return;
    case db::RowCursor::Kind::integer: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, row.integer(column)).ptr;
      out.append(digits, end);
      return;
    }
    case db::RowCursor::Kind::real: {
      // The library's own shortest form (and "null" for what JSON cannot hold), as dump() writes it.
      const double value = row.real(column);
      if (!std::isfinite(value)) {
        out += "null";
        return;
      }
      char digits[64];
      out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, value));
      return;
    }
    default: appendSyncString(out, row.textView(column));
  }
}
void appendSyncColumn(std::string& out, const db::RowCursor& row, int column) {
  appendSyncColumn(out, row, column, row.kind(column));
}

// The members of a statement's rows as queryRows makes them: each name once, in the place of its
// first column, with the value of its last.
struct SyncRowShape {
  std::vector<std::string> names;
  std::vector<std::string> keys;  // the names as written, with their colon
  std::vector<int> columns;

  // The columns from `first` on.
  explicit SyncRowShape(const db::RowCursor& row, int first = 0) {
    for (int i = first; i < row.columnCount(); ++i) {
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
  // The row's text in `key`, when present and not empty (as presentText reads the row's map).
  std::optional<std::string> present(const db::RowCursor& row, int keyColumn) const {
    if (keyColumn < 0) return std::nullopt;
    auto v = asText(row.value(keyColumn));
    if (!v || v->empty()) return std::nullopt;
    return v;
  }
};

// A record's map written straight from a statement's columns, as Record::fromMap(row).toMap()
// dumps it: "id" and the record's columns in its order, a null or missing value as the record's
// default, a value stored as its member's type as it is; a value stored as another type goes
// through the record's own reading of it.
class RecordText {
 public:
  template <class Record>
  static RecordText of(const SyncRowShape& shape) {
    return RecordText(Record().toMap(), db::table(Record::kTableName), shape);
  }

  void write(std::string& out, const db::RowCursor& row) const {
    for (const Member& m : members_) {
      out += m.key;
      const auto stored = m.column < 0 ? db::RowCursor::Kind::null : row.kind(m.column);
      if (stored == db::RowCursor::Kind::null)
        out += m.fallback;
      else if (stored == m.kind)
        appendSyncColumn(out, row, m.column, stored);
      else
        out += converted(m, row).dump();
    }
    out += '}';
  }
  // The member's value as the record reads it (null when the record has no such member).
  Json value(const db::RowCursor& row, std::string_view name) const {
    for (const Member& m : members_) {
      if (m.name != name) continue;
      const auto stored = m.column < 0 ? db::RowCursor::Kind::null : row.kind(m.column);
      if (stored == db::RowCursor::Kind::null) return Json::parse(m.fallback);
      return stored == m.kind ? row.value(m.column) : converted(m, row);
    }
    return Json();
  }

 private:
  struct Member {
    std::string name;
    std::string key;  // with the brace or comma before it and the colon after it
    db::RowCursor::Kind kind;  // as its member keeps it
    bool isId = false;
    int column = -1;
    std::string fallback;  // the default, written
  };

  RecordText(const Json& blank, const db::TableDescriptor& table, const SyncRowShape& shape) {
    for (auto it = blank.begin(); it != blank.end(); ++it) {
      Member m;
      m.name = it.key();
      m.isId = members_.empty() && m.name == "id";
      m.kind = db::RowCursor::Kind::text;
      if (m.isId) {
        m.kind = db::RowCursor::Kind::integer;
      } else {
        for (const auto& c : table.columns)
          if (c.name == m.name) {
            if (c.type == db::ColumnType::Integer) m.kind = db::RowCursor::Kind::integer;
            if (c.type == db::ColumnType::Real) m.kind = db::RowCursor::Kind::real;
          }
      }
      m.key = members_.empty() ? "{" : ",";
      appendSyncString(m.key, m.name);
      m.key += ':';
      m.column = shape.column(m.name);
      m.fallback = it.value().dump();
      members_.push_back(std::move(m));
    }
  }

  // The value as the record reads it from the map queryRows makes (a value there is never null).
  static Json converted(const Member& m, const db::RowCursor& row) {
    Json one = Json::object();
    one[m.name] = row.value(m.column);
    if (m.isId) {
      std::optional<std::int64_t> id;
      db::readId(id, one);
      return db::fieldJson(id);
    }
    switch (m.kind) {
      case db::RowCursor::Kind::integer: {
        std::optional<std::int64_t> v;
        db::readField(v, one, m.name.c_str());
        return db::fieldJson(v);
      }
      case db::RowCursor::Kind::real: {
        std::optional<double> v;
        db::readField(v, one, m.name.c_str());
        return db::fieldJson(v);
      }
      default: {
        std::optional<std::string> v;
        db::readField(v, one, m.name.c_str());
        return db::fieldJson(v);
      }
    }
  }

  std::vector<Member> members_;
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

// The text written so far, handed on in runs of about kRun bytes as entries are completed, so
// that a change set of any size is never held whole. With a distance for cuts it also notes the
// places between entries where a transfer may cut the text (ChangeSetCut), at least that far apart.
class SyncOut {
 public:
  SyncOut(const ChangeSetSink& sink, std::size_t cutEvery, const ChangeSetCutsSink& cutsSink)
      : sink_(sink), cutsSink_(cutsSink), cutEvery_(cutEvery) {
    text.reserve(kRun + kRun / 4);
    text += '{';
  }
  // The text not handed on yet.
  std::string text;

  // The group whose entries follow (its key is written with its first entry).
  void beginGroup(const char* key) {
    group_ = key;
    groupOpen_ = false;
  }
  // The text so far goes on at each group's end, so that the first pieces can go while the
  // documents, which come after the small groups, are still being written.
  void endGroup() {
    if (groupOpen_) text += ']';
    groupOpen_ = false;
    flush();
  }
  // Before each entry of the group: opens the group or separates the entry from the one before,
  // and notes a cut before the entry once the last cut is far enough behind.
  void entry() {
    anyEntry_ = true;
    if (groupOpen_) {
      text += ',';
    } else {
      if (anyGroup_) text += ',';
      appendSyncString(text, group_);
      text += ":[";
      groupOpen_ = anyGroup_ = true;
    }
    if (cutEvery_ && (cuts_.empty() || entriesEnd_ - cuts_.back().after >= cutEvery_))
      cuts_.push_back(ChangeSetCut{cuts_.empty() ? size() : entriesEnd_, size(), group_});
  }
  // After a complete entry: hands the text on once it fills a run.
  void rowDone() {
    entriesEnd_ = size();
    if (text.size() >= kRun) flush();
  }
  // Ends the set: with `flag`, a member of that name set to true follows the groups when any
  // group had entries; the last cut after the last entry.
  void finish(const char* flag = nullptr) {
    endGroup();
    if (!cuts_.empty()) {
      cuts_.push_back(ChangeSetCut{entriesEnd_, entriesEnd_, ""});
      ended_ = true;
    }
    if (flag && anyEntry_) {
      if (anyGroup_) text += ',';
      appendSyncString(text, flag);
      text += ":true";
    }
    text += '}';
    flush();
  }
  std::size_t size() const { return size_ + text.size(); }
  std::vector<ChangeSetCut> takeCuts() { return std::move(cuts_); }
  // Entries written one after another (no commas between them) to `file`, each ending where
  // `ends` says, added as if written here.
  void entriesFrom(std::FILE* file, const std::vector<std::size_t>& ends) {
    std::rewind(file);
    std::size_t at = 0;
    for (const std::size_t end : ends) {
      entry();
      const std::size_t length = end - at;
      const std::size_t old = text.size();
      text.resize(old + length);
      if (std::fread(text.data() + old, 1, length, file) != length)
        throw std::runtime_error("A part of the change set written aside could not be read back");
      at = end;
      rowDone();
    }
  }

 private:
  void flush() {
    if (text.empty()) return;
    sink_(text);
    size_ += text.size();
    text.clear();
    // Every cut made so far lies within the text handed on; the last one goes only with the
    // set's end (ChangeSetWritten), so that no piece taken meanwhile ends there.
    const std::size_t made = cuts_.size() - (ended_ ? 1 : 0);
    if (cutsSink_ && published_ < made) {
      cutsSink_(cuts_.data() + published_, made - published_);
      published_ = made;
    }
  }

  static constexpr std::size_t kRun = std::size_t{1} << 20;
  const ChangeSetSink& sink_;
  const ChangeSetCutsSink& cutsSink_;
  const std::size_t cutEvery_;  // 0: no cuts
  std::size_t published_ = 0;   // cuts handed to cutsSink_
  bool ended_ = false;          // the last cut is made
  std::size_t size_ = 0;        // handed on
  std::size_t entriesEnd_ = 0;  // where the last entry's text ended
  std::vector<ChangeSetCut> cuts_;
  const char* group_ = "";
  bool groupOpen_ = false;  // the group's key and list are open
  bool anyGroup_ = false;   // a group was written
  bool anyEntry_ = false;  // some group had an entry
};

// A change set's documents are written by several threads at once once there are this many:
// two, or up to kChangeSetReaders on a machine of more cores.
constexpr std::size_t kDocumentsWorthSplitting = 128;
// About this many documents in each run the threads take in turn (a few mebibytes of text), and at
// least this many runs for each thread, so that the set grows steadily from the start.
constexpr std::size_t kDocumentsInARun = 256;
constexpr std::size_t kRunsForEachReader = 4;
constexpr int kChangeSetReaders = 4;
int changeSetReaders() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 2, kChangeSetReaders);
}

// The changed documents and the rows of each, read side by side in one order: the changed audit
// rows by their time (the index's order, no sort), then each one's journal rows, then each journal
// row's rows of a table. Every statement starts with the keys of the audit row and the journal row,
// so a document's rows are those that carry its two.
constexpr int kOrderColumns = 2;
// `bounded`: only documents changed before a second time (the statement's second argument).
std::string orderedByChange(const std::string& columns, const std::string& joins, const std::string& conditions,
                            const std::string& order, bool bounded = false) {
  return "SELECT b.rowid AS kv_audit_row, a.rowid AS kv_journal_row, " + columns +
         " FROM kv_audit_fields AS b CROSS JOIN txn_common_journal AS a" + joins +
         " WHERE b.updated_at >= ?" + (bounded ? " AND b.updated_at < ?" : "") + " AND a.audit_uuid = b.uuid" +
         conditions + " ORDER BY b.updated_at, b.rowid, a.rowid" + order;
}
// A table's rows of the changed documents, by `key`, each document's in table order.
std::string documentRowsSql(std::string_view table, std::string_view key = "txn_uuid", bool bounded = false) {
  return orderedByChange("c.*", " CROSS JOIN " + std::string(table) + " AS c",
                         " AND a.txn_uuid <> '' AND c." + std::string(key) + " = a.txn_uuid", ", c.rowid", bounded);
}
// The address each changed document ships to.
std::string shipAddressSql(bool bounded = false) {
  return orderedByChange("c.*", " CROSS JOIN address_details AS c",
                         " AND a.txn_uuid <> '' AND c.uuid = a.ship_add_uuid", ", c.rowid", bounded);
}
// The files attached to the changed documents, each document's in the order of their mapping.
std::string documentFilesSql(bool bounded = false) {
  return orderedByChange("d.*, m.*", " CROSS JOIN document_entity_mapping AS m CROSS JOIN document_details AS d",
                         " AND a.txn_uuid <> '' AND m.entity_uuid = a.txn_uuid AND d.uuid = m.doc_uuid",
                         ", m.rowid, d.rowid", bounded);
}

// A journal row met through one audit row: the key every statement's rows carry. The statements
// all take the same order, so a statement's next row belongs to the document being written or to
// one after it.
struct ChangeOrder {
  std::int64_t audit = 0, journal = 0;
  explicit ChangeOrder(const db::RowCursor& row) : audit(row.integer(0)), journal(row.integer(1)) {}
  bool operator==(const ChangeOrder&) const = default;
};

// One part of a document in the change set: a table's rows as a list, or its first row alone
// written by `shape` (a detail record).
struct DocumentPart {
  std::string_view key;
  std::string sql;
  RecordText (*record)(const SyncRowShape&) = nullptr;
};

template <class Record>
DocumentPart detailPart(bool bounded) {
  return {Record::kTableName, documentRowsSql(Record::kTableName, "txn_uuid", bounded), &RecordText::of<Record>};
}

// The documents changed at or after `from` (and before `to`, when given), each with its rows,
// through `sync` (entry() before each, rowDone() after it, the text in `sync.text`); the number
// written.
template <class Out>
std::size_t writeDocuments(Out& sync, std::int64_t from, std::optional<std::int64_t> to) {
  const bool bounded = to.has_value();
  // In the order of a document's members.
  const DocumentPart parts[] = {
      {"txn_account_postings", documentRowsSql("txn_account_postings", "txn_uuid", bounded)},
      detailPart<db::Txn_bank_contra>(bounded),
      detailPart<db::Txn_bank_payment_receipt>(bounded),
      {"txn_bank_payment_receipt_line", documentRowsSql("txn_bank_payment_receipt_line", "pay_txn_uuid", bounded)},
      {"txn_common_line_items", documentRowsSql("txn_common_line_items", "txn_uuid", bounded)},
      detailPart<db::Txn_expense>(bounded),
      detailPart<db::Txn_manual_journal>(bounded),
      detailPart<db::Txn_purchase_credit_debit_note>(bounded),
      detailPart<db::Txn_purchase_invoice>(bounded),
      detailPart<db::Txn_purchase_order>(bounded),
      detailPart<db::Txn_sales_challan>(bounded),
      detailPart<db::Txn_sales_credit_debit_note>(bounded),
      detailPart<db::Txn_sales_invoice>(bounded),
      detailPart<db::Txn_sales_order>(bounded),
      detailPart<db::Txn_sales_quotation>(bounded),
      {"txn_stock_movements", documentRowsSql("txn_stock_movements", "txn_uuid", bounded)},
      {"document_details", documentFilesSql(bounded)},
      // The address it ships to (a record; an empty one when the address is gone, below).
      {"address_details", shipAddressSql(bounded), &RecordText::of<db::Address_detail>},
  };
  constexpr std::size_t kShipAddress = std::size(parts) - 1;
  const std::string emptyAddress = db::Address_detail().toMap().dump();
  std::vector<Json> args{Json(from)};
  if (bounded) args.emplace_back(*to);
  std::vector<db::StatementText> statements;
  statements.push_back({orderedByChange("a.*", "", "", "", bounded), args});
  for (const DocumentPart& part : parts) statements.push_back({part.sql, args});
  std::size_t written = 0;
  std::string& out = sync.text;
  db::readTogether(db::RE_ZARIRAROdb(), statements, [&](std::vector<db::RowStream>& streams) {
    // Each statement's row shape, and a record's writer where its rows are records; made at its first row.
    std::vector<std::optional<SyncRowShape>> shapes(streams.size());
    std::vector<std::optional<RecordText>> records(streams.size());
    for (std::size_t i = 1; i < streams.size(); ++i) streams[i].next();
    db::RowStream& journal = streams[0];
    while (journal.next()) {
      const db::RowCursor& row = journal.row();
      if (!shapes[0]) {
        shapes[0].emplace(row, kOrderColumns);
        records[0] = RecordText::of<db::Txn_common_journal>(*shapes[0]);
      }
      const ChangeOrder document(row);
      ++written;
      sync.entry();
      out += "{\"txn_common_journal\":";
      records[0]->write(out, row);
      for (std::size_t i = 0; i < std::size(parts); ++i) {
        const DocumentPart& part = parts[i];
        db::RowStream& rows = streams[i + 1];
        std::size_t taken = 0;
        for (; rows.atRow(); rows.next()) {
          const db::RowCursor& child = rows.row();
          if (ChangeOrder(child) != document) break;
          if (taken++ == 0) {
            if (!shapes[i + 1]) {
              shapes[i + 1].emplace(child, kOrderColumns);
              if (part.record) records[i + 1] = part.record(*shapes[i + 1]);
            }
            out += ',';
            appendSyncString(out, part.key);
            out += part.record ? ":" : ":[";
          } else if (part.record) {
            continue;  // a document's first detail row only
          } else {
            out += ',';
          }
          if (part.record)
            records[i + 1]->write(out, child);
          else
            shapes[i + 1]->write(out, child);
        }
        if (taken && !part.record) out += ']';
        if (i == kShipAddress && taken == 0 && presentValue(records[0]->value(row, "ship_add_uuid")))
          out += ",\"address_details\":" + emptyAddress;
      }
      out += '}';
      sync.rowDone();
    }
  });
  return written;
}

// A run of the changed documents written aside, while the runs before it are still to go into the
// set: the entries one after another in a temporary file, and where each ends.
class AsideOut {
 public:
  AsideOut() : file_(std::tmpfile()) {
    if (!file_) throw std::runtime_error("A temporary file for the change set could not be made");
    text.reserve(kRun + kRun / 4);
  }
  ~AsideOut() {
    if (file_) std::fclose(file_);
  }
  AsideOut(const AsideOut&) = delete;
  AsideOut& operator=(const AsideOut&) = delete;
  std::string text;
  void entry() {
    if (stop && *stop) throw std::runtime_error("The change set was given up");
  }
  void rowDone() {
    ends.push_back(size_ + text.size());
    if (text.size() >= kRun) flush();
  }
  void flush() {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
      throw std::runtime_error("A part of the change set could not be written aside");
    size_ += text.size();
    text.clear();
    if (std::fflush(file_) != 0) throw std::runtime_error("A part of the change set could not be written aside");
  }
  std::FILE* file() const { return file_; }
  std::vector<std::size_t> ends;
  const std::atomic<bool>* stop = nullptr;

 private:
  static constexpr std::size_t kRun = std::size_t{1} << 20;
  std::FILE* file_;
  std::size_t size_ = 0;
};

// The changed documents, comma-separated; the number written. A long list is split by the time of
// change into short runs of documents, written at once by threads of their own, each on a
// connection of `set` (all at one state of the file; this thread reads through the first). The
// runs go into the set in order as soon as each is written, so that the set grows at the pace of
// all the threads together and its first pieces can go while the rest is written: this thread
// writes a run straight into the set when it is the next one due, and otherwise aside, and hands
// on the runs the others finished between its own.
std::size_t writeTransactions(SyncOut& sync, std::int64_t since, const db::SnapshotSet& set) {
  // The times of change of the documents, in their order; the runs begin at times that split them
  // about evenly (a time is never split: the runs are bounded by times).
  std::vector<std::int64_t> bounds;
  if (set.size() > 1) {
    std::vector<std::int64_t> times;
    db::forEachRow(db::RE_ZARIRAROdb(),
                   "SELECT b.updated_at FROM kv_audit_fields AS b CROSS JOIN txn_common_journal AS a"
                   " WHERE b.updated_at >= ? AND a.audit_uuid = b.uuid ORDER BY b.updated_at",
                   {since}, [&times](const db::RowCursor& row) { times.push_back(row.integer(0)); });
    if (times.size() >= kDocumentsWorthSplitting) {
      const std::size_t runs = std::max<std::size_t>(static_cast<std::size_t>(set.size()) * kRunsForEachReader,
                                                     times.size() / kDocumentsInARun);
      for (std::size_t k = 1; k < runs; ++k) {
        const std::int64_t at = times[times.size() * k / runs];
        if (at > (bounds.empty() ? since : bounds.back())) bounds.push_back(at);
      }
    }
  }
  if (bounds.empty()) return writeDocuments(sync, since, std::nullopt);
  const std::size_t runs = bounds.size() + 1;
  auto runFrom = [&](std::size_t k) { return k == 0 ? since : bounds[k - 1]; };
  auto runTo = [&](std::size_t k) {
    return k < bounds.size() ? std::optional<std::int64_t>(bounds[k]) : std::nullopt;
  };
  // A run written aside; it goes once it is done and every run before it has gone.
  struct Run {
    std::unique_ptr<AsideOut> out;
    std::size_t written = 0;
    bool done = false;
    std::exception_ptr failure;
  };
  std::vector<Run> asides(runs);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<bool> stop{false};
  std::exception_ptr firstFailure;  // the failure that stopped the others (under the mutex)
  std::size_t taken = 0;  // runs taken by a thread so far (under the mutex)
  std::size_t handed = 0;  // runs gone into the set (moved on by this thread alone, under the mutex)
  std::size_t total = 0;
  // A thread takes the next run only while it lies within `window` runs of the next one due, so
  // the runs waiting to go, and their files, stay few however far the others have gone ahead.
  const std::size_t window = kRunsForEachReader * static_cast<std::size_t>(set.size());
  auto take = [&](bool wait) -> std::optional<std::size_t> {
    std::unique_lock lock(mutex);
    if (wait) finished.wait(lock, [&] { return stop || taken >= runs || taken < handed + window; });
    if (stop || taken >= runs || taken >= handed + window) return std::nullopt;
    return taken++;
  };
  auto writeAside = [&](std::size_t k) {
    auto out = std::make_unique<AsideOut>();
    out->stop = &stop;
    std::size_t count = 0;
    std::exception_ptr failure;
    try {
      count = writeDocuments(*out, runFrom(k), runTo(k));
      out->flush();
      std::string().swap(out->text);  // all in its file now: a run waiting to go holds no memory
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex);
      asides[k].out = std::move(out);
      asides[k].written = count;
      asides[k].failure = failure;
      asides[k].done = true;
      if (failure && !firstFailure) firstFailure = failure;
      if (failure) stop = true;
    }
    finished.notify_all();
  };
  // Hands on the next run due if it is done (with `wait`, once it is); whether one went.
  auto handOne = [&](bool wait) {
    Run run;
    {
      std::unique_lock lock(mutex);
      if (wait) finished.wait(lock, [&] { return asides[handed].done; });
      if (!asides[handed].done) return false;
      if (asides[handed].failure) std::rethrow_exception(firstFailure);
      run = std::move(asides[handed]);
    }
    sync.entriesFrom(run.out->file(), run.out->ends);
    total += run.written;
    {
      std::lock_guard lock(mutex);
      ++handed;
    }
    finished.notify_all();
    return true;
  };
  std::vector<std::thread> threads;
  auto stopAll = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    finished.notify_all();
    for (auto& t : threads)
      if (t.joinable()) t.join();
  };
  try {
    for (int index = 1; index < set.size(); ++index)
      threads.emplace_back([&, index] {
        const db::SnapshotReader reader(set, index);
        while (const auto k = take(true)) writeAside(*k);
      });
    while (handed < runs) {
      while (handed < runs && handOne(false)) {
      }
      if (handed >= runs) break;
      const auto k = take(false);
      if (!k) {
        // Every run is taken, or the window is full: the next one due is waited for.
        handOne(true);
      } else if (*k == handed) {
        total += writeDocuments(sync, runFrom(*k), runTo(*k));
        {
          std::lock_guard lock(mutex);
          ++handed;
        }
        finished.notify_all();
      } else {
        writeAside(*k);
      }
    }
  } catch (...) {
    stopAll();
    throw;
  }
  stopAll();
  return total;
}

// Rows as stored, comma-separated; the number written.
std::size_t writeRows(SyncOut& sync, const std::string& sql, const std::vector<Json>& args) {
  std::size_t written = 0;
  eachSyncRow(sql, args, [&](const SyncRowShape& shape, const db::RowCursor& row) {
    ++written;
    sync.entry();
    shape.write(sync.text, row);
    sync.rowDone();
  });
  return written;
}


// The texts of a statement's rows by the text in their `key` column (rows without one left out):
// an owner's rows comma-separated, or with `firstOnly` its first row alone; each row written by
// write(out, shape, row).
template <class Write>
std::unordered_map<std::string, std::string> textsByOwner(const std::string& sql, std::int64_t since, const char* key,
                                                          bool firstOnly, Write&& write) {
  std::unordered_map<std::string, std::string> texts;
  int keyColumn = -2;
  eachSyncRow(sql, {since}, [&](const SyncRowShape& shape, const db::RowCursor& row) {
    if (keyColumn == -2) keyColumn = shape.column(key);
    auto owner = shape.present(row, keyColumn);
    if (!owner) return;
    auto [at, added] = texts.try_emplace(std::move(*owner));
    if (!added && firstOnly) return;
    if (!added) at->second += ',';
    write(at->second, shape, row);
  });
  return texts;
}

// Records named by uuid in a column of the changed rows of `owner`, written; of two rows of one
// uuid the first stored. A uuid with no row names an empty record.
template <class Record>
class NamedRecordTexts {
 public:
  NamedRecordTexts(const char* owner, const char* column, std::int64_t since) : empty_(Record().toMap().dump()) {
    std::optional<RecordText> record;
    int uuidColumn = -2;
    eachSyncRow(namedSql(Record::kTableName, owner, column), {since},
                [&](const SyncRowShape& shape, const db::RowCursor& row) {
                  if (!record) {
                    record = RecordText::of<Record>(shape);
                    uuidColumn = shape.column("uuid");
                  }
                  auto uuid = uuidColumn < 0 ? std::nullopt : asText(row.value(uuidColumn));
                  if (!uuid) return;
                  auto [at, added] = texts_.try_emplace(std::move(*uuid));
                  if (added) record->write(at->second, row);
                });
  }
  const std::string& operator()(const std::optional<std::string>& uuid) const {
    if (uuid)
      if (auto it = texts_.find(*uuid); it != texts_.end()) return it->second;
    return empty_;
  }

 private:
  std::string empty_;
  std::unordered_map<std::string, std::string> texts_;
};


// The changed businesses as stored, each with the address it names (an empty record when it is
// gone), as a party's address goes with the party.
std::size_t writeCompanySettings(SyncOut& sync, std::int64_t since) {
  const NamedRecordTexts<db::Address_detail> addresses("user_business", "address_uuid", since);
  const auto shipping = textsByOwner(businessAddressesSql(), since, "business_uuid", false,
                                     [](std::string& out, const SyncRowShape& shape, const db::RowCursor& row) {
                                       shape.write(out, row);
                                     });
  std::size_t written = 0;
  int address = -2, business = -2;
  eachSyncRow(changedSql("user_business"), {since}, [&](const SyncRowShape& shape, const db::RowCursor& row) {
    if (address == -2) {
      address = shape.column("address_uuid");
      business = shape.column("business_uuid");
    }
    std::string& out = sync.text;
    ++written;
    sync.entry();
    shape.write(out, row);
    // The address the business names and its list of shipping addresses go in the row's braces.
    if (const auto uuid = address < 0 ? std::nullopt : presentValue(row.value(address))) {
      out.pop_back();
      out += ",\"address_details\":";
      out += addresses(uuid);
      out += '}';
    }
    if (const auto uuid = business < 0 ? std::nullopt : presentValue(row.value(business)))
      if (auto it = shipping.find(*uuid); it != shipping.end()) {
        out.pop_back();
        out += ",\"shipping_addresses\":[";
        out += it->second;
        out += "]}";
      }
    sync.rowDone();
  });
  return written;
}

// The changed cash and bank accounts as stored, each but cash with its bank details.
std::size_t writeCashBankAccounts(SyncOut& sync, std::int64_t since) {
  const NamedRecordTexts<db::Global_bank_detail> banks("cash_bank_accounts", "bank_details_uuid", since);
  std::size_t written = 0;
  int type = -2, details = -2;
  eachSyncRow(changedSql("cash_bank_accounts"), {since}, [&](const SyncRowShape& shape, const db::RowCursor& row) {
    if (type == -2) {
      type = shape.column("type");
      details = shape.column("bank_details_uuid");
    }
    std::string& out = sync.text;
    ++written;
    sync.entry();
    out += "{\"cash_bank_accounts\":";
    shape.write(out, row);
    if (textForm(type < 0 ? Json() : row.value(type)) != "CASH") {
      // An account without bank details gets an empty record, never some other account's details.
      out += ",\"global_bank_details\":";
      out += banks(details < 0 ? std::nullopt : presentValue(row.value(details)));
    }
    out += '}';
    sync.rowDone();
  });
  return written;
}

// The changed rows of `table`, each an entry {"<member>": its record, then what more(out, record,
// row) writes}; the number written.
template <class Record, class More>
std::size_t writeRecordEntries(SyncOut& sync, const char* table, const char* member, std::int64_t since, More&& more) {
  std::size_t written = 0;
  std::optional<RecordText> record;
  eachSyncRow(changedSql(table), {since}, [&](const SyncRowShape& shape, const db::RowCursor& row) {
    if (!record) record = RecordText::of<Record>(shape);
    std::string& out = sync.text;
    ++written;
    sync.entry();
    out += '{';
    appendSyncString(out, member);
    out += ':';
    record->write(out, row);
    more(out, *record, row);
    out += '}';
    sync.rowDone();
  });
  return written;
}

// The changed items, each with the details it names.
std::size_t writeInventoryItems(SyncOut& sync, std::int64_t since) {
  using Details = db::Inventory_sales_purchase_detail;
  const NamedRecordTexts<Details> sales("inventory", "sales_details_uuid", since);
  const NamedRecordTexts<Details> purchases("inventory", "purchase_details_uuid", since);
  const NamedRecordTexts<db::Inventory_gst_detail> gst("inventory", "gst_details_uuid", since);
  const NamedRecordTexts<db::Inventory_stock_detail> stock("inventory", "stock_details_uuid", since);
  auto asStored = [](std::string& out, const SyncRowShape& shape, const db::RowCursor& row) { shape.write(out, row); };
  const auto opening = textsByOwner(openingStockSql(), since, "inventory_uuid", false, asStored);
  const auto documents = textsByOwner(attachedSql(kChangedItems), since, "entity_uuid", false, asStored);
  return writeRecordEntries<db::Inventory>(
      sync, "inventory", "inventory", since, [&](std::string& out, const RecordText& item, const db::RowCursor& row) {
        auto named = [&](const char* member, const char* column, const auto& records) {
          if (auto uuid = presentValue(item.value(row, column))) {
            out += ',';
            appendSyncString(out, member);
            out += ':';
            out += records(uuid);
          }
        };
        named("sale_detail", "sales_details_uuid", sales);
        named("purchase_detail", "purchase_details_uuid", purchases);
        named("inventory_gst_details", "gst_details_uuid", gst);
        named("inventory_stock_details", "stock_details_uuid", stock);
        // Then its opening stock and its attached files.
        if (const auto uuid = presentValue(item.value(row, "uuid"))) {
          for (const auto& [member, texts] : {std::pair{"txn_stock_movements", &opening}, {"document_details", &documents}})
            if (auto it = texts->find(*uuid); it != texts->end()) {
              out += ',';
              appendSyncString(out, member);
              out += ":[";
              out += it->second;
              out += ']';
            }
        }
      });
}

// The changed parties, each with its attached files and TDS mapping, then its address and bank
// details (a change of either marks the party changed, so the rows travel with it).
std::size_t writeParties(SyncOut& sync, std::int64_t since) {
  const NamedRecordTexts<db::Address_detail> addresses("party", "address_uuid", since);
  const NamedRecordTexts<db::Global_bank_detail> banks("party", "bank_details_uuid", since);
  const auto documents = textsByOwner(attachedSql(kChangedParties), since, "entity_uuid", false,
                                      [](std::string& out, const SyncRowShape& shape, const db::RowCursor& row) {
                                        shape.write(out, row);
                                      });
  std::optional<RecordText> mapping;
  const auto tds = textsByOwner(childSql(db::Party_tds_mapping::kTableName, "party_uuid", kChangedParties), since,
                                "party_uuid", true,
                                [&mapping](std::string& out, const SyncRowShape& shape, const db::RowCursor& row) {
                                  if (!mapping) mapping = RecordText::of<db::Party_tds_mapping>(shape);
                                  mapping->write(out, row);
                                });
  return writeRecordEntries<db::Party>(
      sync, "party", "party", since, [&](std::string& out, const RecordText& party, const db::RowCursor& row) {
        if (const auto uuid = presentValue(party.value(row, "uuid"))) {
          if (auto it = documents.find(*uuid); it != documents.end()) {
            out += ",\"document_details\":[";
            out += it->second;
            out += ']';
          }
          if (auto it = tds.find(*uuid); it != tds.end()) {
            out += ",\"party_tds_mapping\":";
            out += it->second;
          }
        }
        if (auto address = presentValue(party.value(row, "address_uuid"))) {
          out += ",\"address_details\":";
          out += addresses(address);
        }
        if (auto bank = presentValue(party.value(row, "bank_details_uuid"))) {
          out += ",\"global_bank_details\":";
          out += banks(bank);
        }
      });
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

std::vector<Json> DataSyncDao::getCompanySettings(std::int64_t since) const {
  // Each business as stored, with the address it names (an empty record when it is gone).
  const NamedRecords<db::Address_detail> addresses("user_business", "address_uuid", since);
  const Grouped shipping = grouped(businessAddressesSql(), "business_uuid", since);
  std::vector<Json> rows = changedRows("user_business", since);
  for (Json& row : rows) {
    if (const auto address = presentText(row, "address_uuid")) row["address_details"] = addresses(address);
    // And the business's own list of shipping addresses, as stored.
    if (const auto business = presentText(row, "business_uuid"))
      if (auto it = shipping.find(*business); it != shipping.end()) row["shipping_addresses"] = it->second;
  }
  return rows;
}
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
  const Grouped opening = grouped(openingStockSql(), "inventory_uuid", since);
  const Grouped documents = attachedDocuments(kChangedItems, since);
  std::vector<Json> entries;
  for (const Json& row : changedRows("inventory", since)) {
    Json item = db::Inventory::fromMap(row).toMap();
    const auto saleUuid = presentText(item, "sales_details_uuid");
    const auto purchaseUuid = presentText(item, "purchase_details_uuid");
    const auto gstUuid = presentText(item, "gst_details_uuid");
    const auto stockUuid = presentText(item, "stock_details_uuid");
    const auto uuid = presentText(item, "uuid");
    Json entry = objectFor(7);
    entry["inventory"] = std::move(item);
    if (saleUuid) entry["sale_detail"] = sales(saleUuid);
    if (purchaseUuid) entry["purchase_detail"] = purchases(purchaseUuid);
    if (gstUuid) entry["inventory_gst_details"] = gst(gstUuid);
    if (stockUuid) entry["inventory_stock_details"] = stock(stockUuid);
    // Its opening stock and its attached files.
    if (uuid) {
      if (auto it = opening.find(*uuid); it != opening.end()) entry["txn_stock_movements"] = it->second;
      if (auto it = documents.find(*uuid); it != documents.end()) entry["document_details"] = it->second;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getParties(std::int64_t since) const {
  const Grouped documents = attachedDocuments(kChangedParties, since);
  const Grouped tds = childRows(db::Party_tds_mapping::kTableName, since, "party_uuid", kChangedParties);
  const NamedRecords<db::Address_detail> addresses("party", "address_uuid", since);
  const NamedRecords<db::Global_bank_detail> banks("party", "bank_details_uuid", since);
  std::vector<Json> entries;
  for (const Json& row : changedRows("party", since)) {
    Json party = db::Party::fromMap(row).toMap();
    const auto uuid = presentText(party, "uuid");
    const auto address = presentText(party, "address_uuid");
    const auto bank = presentText(party, "bank_details_uuid");
    Json entry = objectFor(5);
    entry["party"] = std::move(party);
    if (uuid) {
      if (auto it = documents.find(*uuid); it != documents.end()) entry["document_details"] = it->second;
      if (auto it = tds.find(*uuid); it != tds.end())
        entry["party_tds_mapping"] = db::Party_tds_mapping::fromMap(it->second.front(), true).toMap();
    }
    // Beside the party's own rows: its address and bank details, an empty record when gone.
    if (address) entry["address_details"] = addresses(address);
    if (bank) entry["global_bank_details"] = banks(bank);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getTransactions(std::int64_t since) const {
  Grouped postings = childRows("txn_account_postings", since);
  Grouped receiptLines = childRows("txn_bank_payment_receipt_line", since, "pay_txn_uuid");
  Grouped lines = childRows("txn_common_line_items", since);
  Grouped movements = childRows("txn_stock_movements", since);
  Grouped documents = attachedDocuments(kChangedDocuments, since);
  const NamedRecords<db::Address_detail> shipTo("txn_common_journal", "ship_add_uuid", since);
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
  // In the order the text's merged reads take.
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(orderedByChange("a.*", "", "", ""), {since})) {
    Json header = db::Txn_common_journal::fromMap(row).toMap();
    auto txn = presentText(header, "txn_uuid");
    const auto shipAddress = presentText(header, "ship_add_uuid");
    // The journal and the few of its rows a document has (postings, its detail, receipt lines,
    // lines, movements, files).
    Json entry = objectFor(8);
    entry["txn_common_journal"] = std::move(header);
    if (!txn) {
      entries.push_back(std::move(entry));
      continue;
    }
    // Copied: a document met twice (through two audit rows, or two journal rows of one txn_uuid)
    // carries its rows each time, as the text does.
    auto list = [&](const char* key, const Grouped& rows) {
      if (auto it = rows.find(*txn); it != rows.end()) entry[key] = it->second;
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
    // The address it ships to, as a party's address goes with the party.
    if (shipAddress) entry["address_details"] = shipTo(shipAddress);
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
    Json changes = objectFor(std::size(groups) + 1);
    for (auto& [key, rows] : groups)
      if (!rows.empty()) changes[key] = std::move(rows);
    if (since <= 0 && !changes.empty()) changes[kWholeBookKey] = true;
    r.data = std::move(changes);
    r.dataClass = moment;
  });
  if (!result.isSuccess) result.data = Json::object();
  return result;
}

Result<ChangeSetWritten> DataSyncService::writeChangeSet(std::int64_t since, const ChangeSetSink& sink,
                                                         std::size_t cutEvery, const ChangeSetCutsSink& cutsSink) const {
  auto result = runGuarded<ChangeSetWritten>("Data synced successfully", [&](Result<ChangeSetWritten>& r) {
    // Read on a connection of its own, in one state of the file fixed at the set's moment: the
    // program's connection (the database worker's) stays free for the screens meanwhile.
    const db::SnapshotSet set(db::RE_ZARIRAROdb(), changeSetReaders());
    const std::int64_t moment = set.moment();
    const db::SnapshotReader snapshot(set, 0);
    SyncOut sync(sink, cutEvery, cutsSink);
    // Each group in its fixed order; a group without rows writes nothing.
    auto group = [&](const char* key, auto&& write) {
      sync.beginGroup(key);
      write();
      sync.endGroup();
    };
    auto rows = [&](const char* table) { return [&sync, table, since] { return writeRows(sync, changedSql(table), {since}); }; };
    group("company_settings", [&] { return writeCompanySettings(sync, since); });
    group("module_settings", rows("m_module_custom_setting"));
    group("series_settings", rows("txn_series_setting"));
    group("chart_of_accounts", rows("chart_of_accounts"));
    group("chart_of_account_groups", rows("chart_of_accounts_groups"));
    group("cash_bank_accounts", [&] { return writeCashBankAccounts(sync, since); });
    group("party_groups", rows("party_group"));
    group("expense_type", rows("txn_expense_types"));
    group("inventory_categories", rows("inventory_category"));
    group("inventories", [&] { return writeInventoryItems(sync, since); });
    group("parties", [&] { return writeParties(sync, since); });
    group("transactions", [&] { return writeTransactions(sync, since, set); });
    // Both as stored, through the statements their reads in the tree run.
    group("financial_settings", [&] {
      const auto query = db::Setting_financial().select();
      return writeRows(sync, query.sql(), query.arguments());
    });
    group("audits", [&] {
      const auto query = db::Kv_audit_field().select().updated_at().greaterThanOrEquals(since);
      return writeRows(sync, query.sql(), query.arguments());
    });
    // Taken from the epoch: the whole book, said after the groups.
    sync.finish(since <= 0 ? kWholeBookKey : nullptr);
    r.dataClass = ChangeSetWritten{moment, sync.size(), sync.takeCuts()};
  });
  if (!result.isSuccess) result.dataClass.reset();
  return result;
}

std::string changeSetPiece(const ChangeSetCut& from, std::string_view entries, std::string_view end) {
  std::string piece;
  piece.reserve(entries.size() + std::strlen(from.group) + end.size() + 6);
  piece += '{';
  appendSyncString(piece, from.group);
  piece += ":[";
  piece += entries;
  piece += end;
  return piece;
}

Result<ChangeSetText> DataSyncService::syncChangeSetText(std::int64_t since) const {
  std::string text;
  auto written = writeChangeSet(since, [&text](std::string_view piece) { text += piece; });
  Result<ChangeSetText> result;
  result.isSuccess = written.isSuccess;
  result.message = std::move(written.message);
  result.code = written.code;
  result.internal = written.internal;
  if (written.dataClass) result.dataClass = ChangeSetText{written.dataClass->moment, std::move(text)};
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

void bookReplaced() {
  if (auto store = platform::keyValueStore()) {
    store->remove(kLastSyncDateKey);
    store->remove(kCloudBackupBaseKey);
  }
}

std::optional<CloudBackupBase> cloudBackupBase(const platform::KeyValueStore& store) {
  const std::optional<Json> kept = store.get(kCloudBackupBaseKey);
  if (!kept || !kept->is_object()) return std::nullopt;
  const auto id = kept->find("backupId");
  const auto at = kept->find("changedAt");
  if (id == kept->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  CloudBackupBase base;
  base.backupId = id->get<std::string>();
  if (at != kept->end() && at->is_number_integer()) base.changedAt = at->get<std::int64_t>();
  return base;
}

void storeCloudBackupBase(platform::KeyValueStore& store, const CloudBackupBase& base) {
  store.set(kCloudBackupBaseKey, Json{{"backupId", base.backupId}, {"changedAt", base.changedAt}});
}

std::int64_t latestBookChange() {
  return asInteger(db::RE_ZARIRAROdb().queryScalar("SELECT max(updated_at) FROM kv_audit_fields")).value_or(0);
}

}  // namespace kv::data
