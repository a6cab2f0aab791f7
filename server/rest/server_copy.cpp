#include "rest/server_copy.h"

#include <simdjson.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "data/data_sync.h"
#include "db/database.h"
#include "db/schema.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "rest/transfer_reception.h"

namespace kv::server {

namespace fs = std::filesystem;
using kv::Json;
using Element = simdjson::dom::element;

namespace {

// The text of a change set as it streams from its file, decompressed when it is kept in
// Zstandard frames, a run at a time.
class SetText {
 public:
  explicit SetText(const fs::path& file) : in_(file, std::ios::binary), compressed_(file.extension() == ".zst") {
    if (!in_) throw std::runtime_error("Cannot read " + file.string());
    if (compressed_) {
      stream_ = ZSTD_createDStream();
      if (!stream_) throw std::bad_alloc();
      ZSTD_initDStream(stream_);
      input_.resize(ZSTD_DStreamInSize());
    }
    buffer_.resize(compressed_ ? ZSTD_DStreamOutSize() : std::size_t{1} << 20);
  }
  ~SetText() {
    if (stream_) ZSTD_freeDStream(stream_);
  }
  SetText(const SetText&) = delete;
  SetText& operator=(const SetText&) = delete;

  // The next character, or -1 at the end.
  int peek() {
    if (at_ == size_ && !refill()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  int take() {
    const int c = peek();
    if (c >= 0) ++at_;
    return c;
  }
  int peekNonBlank() {
    for (;;) {
      const int c = peek();
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
      ++at_;
    }
  }
  void expect(char c) {
    if (peekNonBlank() != c) throw std::runtime_error(std::string("A change set is not as written: expected ") + c);
    ++at_;
  }
  // The next JSON value whole, as text (into `out`, unless it is skipped), taken from the buffer a
  // run at a time.
  void value(std::string* out) {
    if (out) out->clear();
    const int first = peekNonBlank();
    if (first < 0) throw std::runtime_error("A change set ends too soon");
    const bool scalar = first != '{' && first != '[' && first != '"';
    int depth = 0;
    bool inString = false, escaped = false;
    for (;;) {
      if (at_ == size_ && !refill()) throw std::runtime_error("A change set ends too soon");
      const char* const run = buffer_.data() + at_;
      const char* const end = buffer_.data() + size_;
      const char* p = run;
      bool done = false;
      while (p < end) {
        const char c = *p;
        if (inString) {
          // A string's characters up to its closing quote, found by memchr (most of a set's text).
          if (escaped) {
            escaped = false;
            ++p;
            continue;
          }
          const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
          const char* const stop = quote ? quote : end;
          if (const auto* backslash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(stop - p)))) {
            p = backslash + 1;
            escaped = true;
            continue;
          }
          p = stop;
          if (!quote) continue;
          ++p;
          inString = false;
          if (depth == 0) {
            done = true;
            break;
          }
          continue;
        }
        if (scalar && depth == 0 && (c == ',' || c == ']' || c == '}' || c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
          done = true;  // a number or a literal ends before its separator
          break;
        }
        ++p;
        if (c == '"') {
          inString = true;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) {
            done = true;
            break;
          }
        }
      }
      if (out) out->append(run, static_cast<std::size_t>(p - run));
      at_ += static_cast<std::size_t>(p - run);
      if (done) return;
    }
  }

 private:
  bool refill() {
    at_ = size_ = 0;
    if (!compressed_) {
      in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
      size_ = static_cast<std::size_t>(in_.gcount());
      return size_ > 0;
    }
    for (;;) {
      if (inAt_ == inSize_) {
        in_.read(input_.data(), static_cast<std::streamsize>(input_.size()));
        inSize_ = static_cast<std::size_t>(in_.gcount());
        inAt_ = 0;
        if (inSize_ == 0) return false;
      }
      ZSTD_inBuffer in{input_.data(), inSize_, inAt_};
      ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
      const std::size_t r = ZSTD_decompressStream(stream_, &out, &in);
      if (ZSTD_isError(r)) throw std::runtime_error(std::string("A change set cannot be decompressed: ") + ZSTD_getErrorName(r));
      inAt_ = in.pos;
      size_ = out.pos;
      if (size_ > 0) return true;
    }
  }

  std::ifstream in_;
  bool compressed_;
  ZSTD_DStream* stream_ = nullptr;
  std::vector<char> input_;
  std::size_t inAt_ = 0, inSize_ = 0;
  std::vector<char> buffer_;
  std::size_t at_ = 0, size_ = 0;
};

// Reads a change set's groups and entries as they come: `entry(group, text)` for each entry of a
// group (`wanted(group)` false skips the group's entries unread); gives whether the whole-book
// mark was there and true.
bool readEntries(const fs::path& file, const std::function<bool(const std::string&)>& wanted,
                 const std::function<void(const std::string& group, std::string& entry)>& entry,
                 const std::function<bool()>& stop) {
  SetText text(file);
  bool wholeBook = false;
  std::string scratch;
  text.expect('{');
  if (text.peekNonBlank() == '}') return false;
  for (;;) {
    text.value(&scratch);
    const Json name = Json::parse(scratch, nullptr, false);
    if (!name.is_string()) throw std::runtime_error("A change set's group has no name");
    const std::string group = name.get<std::string>();
    text.expect(':');
    if (group == kv::data::kWholeBookKey) {
      text.value(&scratch);
      wholeBook = wholeBook || scratch == "true";
    } else {
      const bool read = wanted(group);
      text.expect('[');
      if (text.peekNonBlank() == ']') {
        text.take();
      } else {
        for (;;) {
          if (stop && stop()) throw std::runtime_error("The fold was stopped");
          text.value(read ? &scratch : nullptr);
          if (read) entry(group, scratch);
          const int c = text.peekNonBlank();
          text.take();
          if (c == ']') break;
          if (c != ',') throw std::runtime_error("A change set's list is not as written");
        }
      }
    }
    const int c = text.peekNonBlank();
    text.take();
    if (c == '}') return wholeBook;
    if (c != ',') throw std::runtime_error("A change set is not as written");
  }
}

// The copy's file, written through plain statements (none of the program's own change marking or
// running totals: the copy holds what the sets hold).
class Book {
 public:
  explicit Book(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(db_);
      sqlite3_close(db_);
      throw std::runtime_error("Cannot open " + file.string() + ": " + why);
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Book() {
    for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  // Closing leaves what the log holds there, for a later connection to write to the file.
  void keepLogOnClose() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  void exec(const std::string& sql, const std::vector<Json>& args = {}) { step(sql, prepared(sql, args)); }
  // As exec, with the values as a set's entry holds them (texts bound where they are).
  void execValues(const std::string& sql, const std::vector<Element>& args) { execValues(sql, prepared(sql, {}), args); }
  // As exec, with the values as a set's entry holds them, through a statement kept under `key`
  // (made from `sql()` the first time).
  template <typename Sql>
  void execValuesAs(const std::string& key, const Sql& sql, const std::vector<Element>& args) {
    auto it = keyed_.find(key);
    if (it == keyed_.end()) {
      const std::string text = sql();
      it = keyed_.emplace(key, prepared(text, {})).first;
      texts_.emplace(it->second, text);
    }
    sqlite3_clear_bindings(it->second);
    execValues(texts_.at(it->second), it->second, args);
  }
  void execValues(const std::string& sql, sqlite3_stmt* st, const std::vector<Element>& args) {
    std::vector<std::string> written;  // objects and lists, stored as their text
    written.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      const Element& v = args[i];
      const int at = static_cast<int>(i) + 1;
      switch (v.type()) {
        case simdjson::dom::element_type::NULL_VALUE: sqlite3_bind_null(st, at); break;
        case simdjson::dom::element_type::BOOL: sqlite3_bind_int64(st, at, v.get_bool().value_unsafe() ? 1 : 0); break;
        case simdjson::dom::element_type::INT64: sqlite3_bind_int64(st, at, v.get_int64().value_unsafe()); break;
        case simdjson::dom::element_type::UINT64:
          sqlite3_bind_int64(st, at, static_cast<std::int64_t>(v.get_uint64().value_unsafe()));
          break;
        case simdjson::dom::element_type::DOUBLE: sqlite3_bind_double(st, at, v.get_double().value_unsafe()); break;
        case simdjson::dom::element_type::STRING: {
          const std::string_view text = v.get_string().value_unsafe();
          sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
          break;
        }
        default: {
          written.push_back(simdjson::minify(v));
          sqlite3_bind_text(st, at, written.back().c_str(), static_cast<int>(written.back().size()), SQLITE_STATIC);
        }
      }
    }
    step(sql, st);
  }
  // The first column of the first row, or none without a row.
  std::optional<Json> scalar(const std::string& sql, const std::vector<Json>& args = {}) {
    sqlite3_stmt* st = prepared(sql, args);
    std::optional<Json> out;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      switch (sqlite3_column_type(st, 0)) {
        case SQLITE_INTEGER: out = Json(static_cast<std::int64_t>(sqlite3_column_int64(st, 0))); break;
        case SQLITE_FLOAT: out = Json(sqlite3_column_double(st, 0)); break;
        case SQLITE_NULL: out = Json(); break;
        default: {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
          out = Json(std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0))));
        }
      }
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
    return out;
  }
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = prepared(sql, {});
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out.emplace_back(t ? t : "");
    }
    sqlite3_reset(st);
    return out;
  }

 private:
  void step(const std::string& sql, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
  }
  sqlite3_stmt* prepared(const std::string& sql, const std::vector<Json>& args) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
      it = statements_.emplace(sql, st).first;
    }
    sqlite3_stmt* st = it->second;
    sqlite3_clear_bindings(st);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const Json& v = args[i];
      const int at = static_cast<int>(i) + 1;
      if (v.is_null()) {
        sqlite3_bind_null(st, at);
      } else if (v.is_boolean()) {
        sqlite3_bind_int64(st, at, v.get<bool>() ? 1 : 0);
      } else if (v.is_number_integer()) {
        sqlite3_bind_int64(st, at, v.get<std::int64_t>());
      } else if (v.is_number()) {
        sqlite3_bind_double(st, at, v.get<double>());
      } else {
        const std::string s = v.is_string() ? v.get<std::string>() : v.dump();
        sqlite3_bind_text(st, at, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
    return st;
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::unordered_map<std::string, sqlite3_stmt*> keyed_;        // the same statements, by a key of their own
  std::unordered_map<sqlite3_stmt*, std::string> texts_;  // and their texts
};

// An element as a list or an object (empty when it is not one).
simdjson::dom::array arrayOf(const Element& e) {
  simdjson::dom::array out;
  if (e.get_array().get(out) != simdjson::SUCCESS) return {};
  return out;
}
simdjson::dom::object objectOf(const Element& e) {
  simdjson::dom::object out;
  if (e.get_object().get(out) != simdjson::SUCCESS) return {};
  return out;
}

// A member of an entry, or none (also when the entry is no object).
std::optional<Element> member(const Element& e, const char* key) {
  Element out;
  if (!e.is_object() || objectOf(e).at_key(key).get(out) != simdjson::SUCCESS) return std::nullopt;
  return out;
}

// Whether a row's value names something (a text that is not empty).
std::optional<std::string> named(const Element& row, const char* key) {
  const auto value = member(row, key);
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view text = value->get_string().value_unsafe();
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// A change time as sent: a whole number, a number cut to one, or -1 for anything else.
std::int64_t timeOf(const std::optional<Element>& v) {
  if (!v) return -1;
  switch (v->type()) {
    case simdjson::dom::element_type::INT64: return v->get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64: return static_cast<std::int64_t>(v->get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE: return static_cast<std::int64_t>(v->get_double().value_unsafe());
    default: return -1;
  }
}

// The rows of a list as sent: those of a list, one row, or none.
std::vector<Element> rowsOf(const std::optional<Element>& rows) {
  std::vector<Element> out;
  if (!rows) return out;
  if (rows->is_array()) {
    for (const Element r : arrayOf(*rows)) out.push_back(r);
  } else if (rows->is_object()) {
    out.push_back(*rows);
  }
  return out;
}

// The detail tables of a document, each sent as one row under its table's name.
constexpr const char* kDocumentDetails[] = {
    "txn_bank_contra",   "txn_bank_payment_receipt", "txn_expense",        "txn_manual_journal",
    "txn_purchase_credit_debit_note", "txn_purchase_invoice", "txn_purchase_order", "txn_sales_challan",
    "txn_sales_credit_debit_note",    "txn_sales_invoice",    "txn_sales_order",    "txn_sales_quotation"};

// A group whose entries are main rows of one table, as stored.
struct PlainGroup {
  const char* group;
  const char* table;
};
constexpr PlainGroup kPlainGroups[] = {
    {"module_settings", "m_module_custom_setting"}, {"series_settings", "txn_series_setting"},
    {"chart_of_accounts", "chart_of_accounts"},     {"chart_of_account_groups", "chart_of_accounts_groups"},
    {"party_groups", "party_group"},                {"expense_type", "txn_expense_types"},
    {"inventory_categories", "inventory_category"},
};

// One set folded into the copy. An entry is read where the parser holds it (simdjson's
// elements: the sets' text is read many times faster than into objects of their own, which took
// most of a large fold's time).
//
// A set that comes in pieces is folded as they come, before its change times (its audit rows, the
// last group) and its whole-book mark (in the last piece) are known: an entry whose row the copy
// already holds is then put aside (`putAside`), to be folded again once they are known
// (`settle`); an entry the copy holds nothing of goes in at once, as it would with them.
class Fold {
 public:
  Fold(Book& book, std::unordered_map<std::string, std::int64_t> changed, bool wholeBook, bool settled = true)
      : book_(book), changed_(std::move(changed)), wholeBook_(wholeBook), settled_(settled) {}

  // The change times and the whole-book mark are known from now on.
  void settle(bool wholeBook) {
    settled_ = true;
    wholeBook_ = wholeBook;
  }
  // Whether the last entry was put aside, to be given again after `settle`.
  bool putAside() const { return putAside_; }

  void entry(const std::string& group, const Element& e) {
    putAside_ = false;
    if (!e.is_object()) return;
    for (const PlainGroup& plain : kPlainGroups)
      if (group == plain.group) {
        if (wins(plain.table, "uuid", e)) put(plain.table, e, "uuid");
        return;
      }
    if (group == "company_settings") {
      if (!wins("user_business", "business_uuid", e)) return;
      put("user_business", e, "business_uuid");
      namedRecord(e, "address_uuid", e, "address_details", "address_details");
      // The business's own list of shipping addresses, as sent (none when none came).
      if (const auto business = named(e, "business_uuid")) {
        book_.exec("DELETE FROM address_details WHERE business_uuid = ? AND coalesce(is_party, 0) = 0 AND "
                   "coalesce(is_business, 0) = 0",
                   {*business});
        const auto list = member(e, "shipping_addresses");
        if (list && list->is_array())
          for (const Element address : arrayOf(*list)) put("address_details", address, "uuid");
      }
    } else if (group == "cash_bank_accounts") {
      const auto account = member(e, "cash_bank_accounts");
      if (!account || !wins("cash_bank_accounts", "uuid", *account)) return;
      put("cash_bank_accounts", *account, "uuid");
      namedRecord(*account, "bank_details_uuid", e, "global_bank_details", "global_bank_details");
    } else if (group == "inventories") {
      const auto item = member(e, "inventory");
      if (!item || !wins("inventory", "uuid", *item)) return;
      put("inventory", *item, "uuid");
      namedRecord(*item, "sales_details_uuid", e, "sale_detail", "inventory_sales_purchase_details");
      namedRecord(*item, "purchase_details_uuid", e, "purchase_detail", "inventory_sales_purchase_details");
      namedRecord(*item, "gst_details_uuid", e, "inventory_gst_details", "inventory_gst_details");
      namedRecord(*item, "stock_details_uuid", e, "inventory_stock_details", "inventory_stock_details");
      // Its opening stock (its movements of no document) and its files, as sent.
      if (const auto uuid = named(*item, "uuid")) {
        book_.exec("DELETE FROM txn_stock_movements WHERE inventory_uuid = ? AND module_type = 'OPBL' AND "
                   "coalesce(txn_uuid, '') = ''",
                   {*uuid});
        const auto opening = member(e, "txn_stock_movements");
        if (opening && opening->is_array())
          for (const Element movement : arrayOf(*opening))
            if (movement.is_object() && named(movement, "inventory_uuid") == *uuid && named(movement, "txn_uuid") == std::nullopt)
              insert("txn_stock_movements", movement);
        attachments(*uuid, member(e, "document_details"));
      }
    } else if (group == "parties") {
      const auto party = member(e, "party");
      if (!party || !wins("party", "uuid", *party)) return;
      put("party", *party, "uuid");
      const auto uuid = named(*party, "uuid");
      if (!uuid) return;
      replace("party_tds_mapping", "party_uuid", *uuid, member(e, "party_tds_mapping"));
      namedRecord(*party, "address_uuid", e, "address_details", "address_details");
      namedRecord(*party, "bank_details_uuid", e, "global_bank_details", "global_bank_details");
      attachments(*uuid, member(e, "document_details"));
    } else if (group == "transactions") {
      const auto header = member(e, "txn_common_journal");
      if (!header || !wins("txn_common_journal", "txn_uuid", *header)) return;
      // A document's rows come only with its journal row: a copy that held no journal row of it
      // holds none of its rows either, and has nothing of it to remove first (most of a first
      // sync's statements).
      const bool held = heldBefore_;
      if (held) put("txn_common_journal", *header, "txn_uuid");
      else insert("txn_common_journal", *header);
      const auto txn = named(*header, "txn_uuid");
      if (!txn) return;
      for (const char* list : {"txn_account_postings", "txn_common_line_items", "txn_stock_movements"})
        replace(list, "txn_uuid", *txn, member(e, list), held);
      replace("txn_bank_payment_receipt_line", "pay_txn_uuid", *txn, member(e, "txn_bank_payment_receipt_line"), held);
      for (const char* detail : kDocumentDetails) replace(detail, "txn_uuid", *txn, member(e, detail), held);
      attachments(*txn, member(e, "document_details"), held);
      namedRecord(*header, "ship_add_uuid", e, "address_details", "address_details");
    } else if (group == "financial_settings") {
      const auto business = named(e, "business_uuid");
      if (!business) return;
      // No change time: a whole book (perhaps an older one restored) only adds what is missing.
      if (!settled_ && book_.scalar("SELECT 1 FROM setting_financial WHERE business_uuid = ?", {*business})) {
        putAside_ = true;
        return;
      }
      if (wholeBook_ && book_.scalar("SELECT 1 FROM setting_financial WHERE business_uuid = ?", {*business})) return;
      put("setting_financial", e, "business_uuid");
    } else if (group == "audits") {
      const auto uuid = named(e, "uuid");
      if (!uuid) return;
      if (const auto at = member(e, "updated_at"); at && at->is_number()) changed_[*uuid] = timeOf(at);
      const auto held = book_.scalar("SELECT updated_at FROM kv_audit_fields WHERE uuid = ?", {*uuid});
      if (held && held->is_number_integer() && timeOf(member(e, "updated_at")) < held->get<std::int64_t>()) return;
      put("kv_audit_fields", e, "uuid");
    }
  }

 private:
  // Whether the entry's main row takes the place of the copy's: the copy holds none, or its change
  // time is no later than the entry's. (Notes in `heldBefore_` whether the copy held one.)
  bool wins(const char* table, const char* key, const Element& row) {
    heldBefore_ = true;
    const auto value = named(row, key);
    if (!value) return false;
    const auto held = book_.scalar(std::string("SELECT coalesce(max(b.updated_at), -1) FROM ") + table +
                                       " AS a LEFT JOIN kv_audit_fields AS b ON b.uuid = a.audit_uuid WHERE a." + key +
                                       " = ? HAVING count(a.rowid) > 0",
                                   {*value});
    if (!held) {
      heldBefore_ = false;
      return true;
    }
    if (!settled_) {
      putAside_ = true;
      return false;
    }
    std::int64_t incoming = -1;
    if (const auto audit = named(row, "audit_uuid"))
      if (const auto it = changed_.find(*audit); it != changed_.end()) incoming = it->second;
    const std::int64_t heldTime = held->is_number_integer() ? held->get<std::int64_t>()
                                  : held->is_number()       ? static_cast<std::int64_t>(held->get<double>())
                                                            : -1;
    return incoming >= heldTime;
  }

  // A row as sent, in place of the copy's rows of its key (the copy numbers its own rows).
  void put(const char* table, const Element& row, const char* key) {
    const auto value = named(row, key);
    if (!value) return;
    book_.exec(std::string("DELETE FROM ") + table + " WHERE " + key + " = ?", {*value});
    insert(table, row);
  }
  // The row's members that are columns of the table, in the table's order (the first of a name
  // sent twice), inserted through one statement for each set of columns.
  void insert(const char* table, const Element& row) {
    if (!row.is_object()) return;
    const Columns& columns = columnsOf(table);
    present_.clear();
    for (const simdjson::dom::key_value_pair field : objectOf(row)) {
      const auto it = columns.index.find(field.key);
      if (it != columns.index.end()) present_.emplace_back(it->second, field.value);
    }
    if (present_.empty()) return;
    std::stable_sort(present_.begin(), present_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    present_.erase(std::unique(present_.begin(), present_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                   present_.end());
    key_.assign(table);
    key_ += '\0';
    args_.clear();
    for (const auto& [column, value] : present_) {
      key_.append(reinterpret_cast<const char*>(&column), sizeof column);
      args_.push_back(value);
    }
    book_.execValuesAs(
        key_,
        [&] {
          std::string names, places;
          for (const auto& [column, value] : present_) {
            names += (names.empty() ? "" : ",") + columns.names[column];
            places += places.empty() ? "?" : ",?";
          }
          return std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + places + ")";
        },
        args_);
  }
  // An owner's rows of a table, replaced by those sent (a list, one row, or none). (`held`:
  // false when the copy is known to hold none of the owner's rows.)
  void replace(const char* table, const char* ownerColumn, const std::string& owner, const std::optional<Element>& rows,
               bool held = true) {
    if (held) book_.exec(std::string("DELETE FROM ") + table + " WHERE " + ownerColumn + " = ?", {owner});
    for (const Element& r : rowsOf(rows)) insert(table, r);
  }
  // A row the owner names by `column`, sent under `key`: as sent, or gone when it came as an
  // empty record (the owner names a row the book no longer has). Not sent: left as it is.
  void namedRecord(const Element& owner, const char* column, const Element& entry, const char* key, const char* table) {
    const auto record = member(entry, key);
    if (!record || !record->is_object()) return;
    if (named(*record, "uuid")) {
      put(table, *record, "uuid");
    } else if (const auto name = named(owner, column)) {
      book_.exec(std::string("DELETE FROM ") + table + " WHERE uuid = ?", {*name});
    }
  }
  // The files attached to an owner: each file's row, and the owner's mapping to them.
  void attachments(const std::string& owner, const std::optional<Element>& files, bool held = true) {
    // The owner's files before go with their mapping (each file row is its owner's own).
    if (held) {
      book_.exec("DELETE FROM document_details WHERE uuid IN (SELECT doc_uuid FROM document_entity_mapping WHERE "
                 "entity_uuid = ?)",
                 {owner});
      book_.exec("DELETE FROM document_entity_mapping WHERE entity_uuid = ?", {owner});
    }
    if (!files || !files->is_array()) return;
    for (const Element file : arrayOf(*files)) {
      if (!file.is_object()) continue;
      put("document_details", file, "uuid");
      if (const auto doc = named(file, "uuid"))
        book_.exec("INSERT INTO document_entity_mapping (doc_uuid, entity_uuid) VALUES (?, ?)", {*doc, owner});
    }
  }

  // A table's columns, and each one's place among them by its name.
  struct Columns {
    std::vector<std::string> names;
    std::unordered_map<std::string_view, std::uint32_t> index;
  };
  const Columns& columnsOf(const char* table) {
    const auto it = columns_.find(table);
    if (it != columns_.end()) return *it->second;
    auto made = std::make_unique<Columns>();
    for (const auto& c : kv::db::table(table).columns) made->names.push_back(c.name);
    for (std::uint32_t i = 0; i < made->names.size(); ++i) made->index.emplace(made->names[i], i);
    return *columns_.emplace(table, std::move(made)).first->second;
  }

  Book& book_;
  std::unordered_map<const char*, std::unique_ptr<Columns>> columns_;  // by the table's name as the code spells it
  std::vector<std::pair<std::uint32_t, Element>> present_;
  std::vector<Element> args_;
  std::string key_;
  std::unordered_map<std::string, std::int64_t> changed_;
  bool wholeBook_;
  bool settled_;
  bool putAside_ = false;
  bool heldBefore_ = true;  // whether the copy held the main row the last `wins` asked about
};

// Its time and number, from a change set's name "<time>-<n>.json[.zst]".
std::pair<std::int64_t, std::int64_t> arrival(const fs::path& file) {
  long long time = 0, number = 0;
  if (std::sscanf(file.filename().c_str(), "%lld-%lld", &time, &number) != 2) return {0, 0};
  return {time, number};
}

bool isChangeSet(const fs::path& file) {
  const std::string name = file.filename().string();
  auto endsWith = [&](std::string_view tail) {
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith(".json") || endsWith(".json.zst");
}

}  // namespace

std::vector<fs::path> changeSetsInOrder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(folder, ec))
    if (file.is_regular_file() && isChangeSet(file.path())) out.push_back(file.path());
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return arrival(a) < arrival(b); });
  return out;
}

ServerCopy::ServerCopy(fs::path file) : file_(std::move(file)) {
  if (!fs::exists(file_)) {
    // Made with the book's tables by the program's own model, then left to plain statements.
    kv::platform::makePrivateFolder(file_.parent_path());
    const fs::path part = fs::path(file_).concat(".part");
    kv::db::RE_ZARIRAROdb(part).open();
    kv::db::DatabaseModel::close(part);
    Book(part).exec("CREATE TABLE IF NOT EXISTS kv_folded (name TEXT PRIMARY KEY, folded_at INTEGER)");
    fs::rename(part, file_);
  }
}

std::vector<std::string> ServerCopy::folded() const {
  Book book(file_);
  return book.texts("SELECT name FROM kv_folded ORDER BY rowid");
}

namespace {

// An entry's text parsed where `parser` keeps it (valid until its next parse); none when it is not
// JSON. The text is given the room past its end the parser reads.
std::optional<Element> parsed(simdjson::dom::parser& parser, std::string& text) {
  const std::size_t size = text.size();
  text.reserve(size + simdjson::SIMDJSON_PADDING);
  Element out;
  if (parser.parse(text.data(), size, false).get(out) != simdjson::SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

void ServerCopy::fold(const fs::path& changeSet, const std::function<bool()>& stop) {
  simdjson::dom::parser parser;
  // The change times first: the audit rows come after the rows they date.
  std::unordered_map<std::string, std::int64_t> changed;
  const bool wholeBook = readEntries(
      changeSet, [](const std::string& group) { return group == "audits"; },
      [&](const std::string&, std::string& text) {
        const auto row = parsed(parser, text);
        if (!row) return;
        const auto uuid = named(*row, "uuid");
        const auto at = member(*row, "updated_at");
        if (uuid && at && at->is_number()) changed[*uuid] = timeOf(at);
      },
      stop);
  Book book(file_);
  // Room for a large set's pages until its commit: a smaller cache writes pages out to the log in
  // the middle of the transaction and again at its end.
  book.exec("PRAGMA cache_size = -65536");
  book.exec("BEGIN IMMEDIATE");
  try {
    Fold fold(book, std::move(changed), wholeBook);
    readEntries(
        changeSet, [](const std::string&) { return true; },
        [&](const std::string& group, std::string& text) {
          if (const auto e = parsed(parser, text)) fold.entry(group, *e);
        },
        stop);
    book.exec("INSERT OR REPLACE INTO kv_folded (name, folded_at) VALUES (?, strftime('%s','now') * 1000)",
              {changeSet.filename().string()});
    book.exec("COMMIT");
  } catch (...) {
    book.exec("ROLLBACK");
    throw;
  }
}

void pruneFoldedSets(const fs::path& folder, const std::vector<std::string>& folded, MergeBounds bounds) {
  const std::set<std::string> held(folded.begin(), folded.end());
  std::vector<fs::path> sets = changeSetsInOrder(folder);
  std::reverse(sets.begin(), sets.end());  // the newest first
  std::uintmax_t kept = 0;
  std::error_code ec;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const std::uintmax_t bytes = fs::file_size(sets[i], ec);
    kept += ec ? 0 : bytes;
    if (i == 0 || (i < bounds.sets && kept <= bounds.bytes)) continue;
    if (held.count(sets[i].filename().string())) fs::remove(sets[i], ec);
  }
}

namespace {

// The fold of one transfer's pieces, in one transaction of its own connection to the copy; each
// piece under a savepoint, so that a piece sent again takes the place of the last one.
struct PieceFold {
  std::mutex mutex;  // held while a piece is folded
  std::string transfer;
  std::int64_t lastPiece = -1;
  std::chrono::steady_clock::time_point lastUsed = std::chrono::steady_clock::now();
  std::unique_ptr<Book> book;
  std::unique_ptr<Fold> fold;
  simdjson::dom::parser parser;
  // The entries put aside until the set's change times are known (group, text), within a bound:
  // past it, the set is folded whole once taken.
  std::vector<std::pair<std::string, std::string>> putAside;
  std::size_t putAsideBytes = 0;
  bool wholeBook = false;
  // Where the last three stood before the last piece.
  std::size_t putAsideBefore = 0, putAsideBytesBefore = 0;
  bool wholeBookBefore = false;
  bool open = false;  // the transaction is open

  static constexpr std::size_t kPutAsideBound = std::size_t{64} << 20;

  ~PieceFold() { abandon(); }
  void abandon() {
    if (!open) return;
    open = false;
    try {
      book->exec("ROLLBACK");
    } catch (const std::exception&) {
      // The connection's close below rolls back what is left.
    }
  }
  // Folds a piece's entries (throws when it cannot).
  void add(std::string_view text, bool padded) {
    static_assert(kParserPadding >= simdjson::SIMDJSON_PADDING);
    Element root;
    const auto error = padded ? parser.parse(text.data(), text.size(), false).get(root)
                              : parser.parse(text.data(), text.size(), true).get(root);
    if (error != simdjson::SUCCESS || !root.is_object()) throw std::runtime_error("A piece is not a change set");
    for (const simdjson::dom::key_value_pair member : objectOf(root)) {
      const std::string group(member.key);
      if (group == kv::data::kWholeBookKey) {
        bool mark = false;
        if (member.value.get_bool().get(mark) == simdjson::SUCCESS) wholeBook = wholeBook || mark;
        continue;
      }
      for (const Element e : arrayOf(member.value)) {
        fold->entry(group, e);
        if (!fold->putAside()) continue;
        std::string& kept = putAside.emplace_back(group, simdjson::minify(e)).second;
        putAsideBytes += kept.size() + group.size();
        if (putAsideBytes > kPutAsideBound) throw std::runtime_error("Too much of the set waits for its change times");
      }
    }
  }
};

// Each keeper's folds of pieces under way, one per user (kept here, beside the folds' own type).
struct PieceFolds {
  std::mutex mutex;
  std::map<std::pair<const void*, std::string>, std::shared_ptr<PieceFold>> byUser;  // by keeper, user
};
PieceFolds& pieceFolds() {
  static PieceFolds folds;
  return folds;
}

}  // namespace

struct CopyKeeper::Impl {
  fs::path merges, copies;
  MergeBounds bounds;
  std::mutex foldMutex;  // one fold at a time, the keeper's or an asker's
  std::mutex makingMutex;  // a copy made at a time
  std::mutex queueMutex;
  std::condition_variable wake;
  std::set<std::string> due;
  std::set<std::string> checkpoints;  // users whose copy's log holds a set folded in pieces
  std::atomic<bool> stopping{false};
  std::thread thread;
  static constexpr std::chrono::minutes kPiecesIdle{2};

  fs::path copyFile(const std::string& user) {
    if (!kv::platform::isUuidText(user)) throw std::runtime_error("A user uuid is not safe as a folder name");
    const fs::path file = copies / user / kv::db::kDatabaseFileName;
    std::lock_guard lock(makingMutex);
    ServerCopy made(file);
    return file;
  }

  // The user's fold of pieces, taken away from the others (or none).
  std::shared_ptr<PieceFold> takePieces(const std::string& user, const std::string* transfer = nullptr) {
    auto& folds = pieceFolds();
    std::lock_guard lock(folds.mutex);
    const auto it = folds.byUser.find({this, user});
    if (it == folds.byUser.end() || (transfer && it->second->transfer != *transfer)) return nullptr;
    auto taken = std::move(it->second);
    folds.byUser.erase(it);
    return taken;
  }
  // Takes away this keeper's folds of pieces that `which` picks.
  std::vector<std::shared_ptr<PieceFold>> takeAllPieces(const std::function<bool(const PieceFold&)>& which) {
    std::vector<std::shared_ptr<PieceFold>> taken;
    auto& folds = pieceFolds();
    std::lock_guard lock(folds.mutex);
    for (auto it = folds.byUser.begin(); it != folds.byUser.end();) {
      if (it->first.first == this && which(*it->second)) {
        taken.push_back(std::move(it->second));
        it = folds.byUser.erase(it);
      } else {
        ++it;
      }
    }
    return taken;
  }
  void dropPieces(const std::string& user, const std::string* transfer = nullptr) {
    if (auto taken = takePieces(user, transfer)) {
      std::lock_guard held(taken->mutex);
      taken->abandon();
    }
  }
  // The folds of pieces that waited too long for their next piece go.
  void dropIdlePieces() {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& fold : takeAllPieces([&](const PieceFold& f) { return now - f.lastUsed > kPiecesIdle; })) {
      std::lock_guard held(fold->mutex);
      fold->abandon();
    }
  }

  void foldPiece(const std::string& user, const std::string& transfer, std::int64_t index, std::string_view text,
                 bool padded) {
    std::shared_ptr<PieceFold> fold;
    if (index == 0) {
      dropPieces(user);
      fold = std::make_shared<PieceFold>();
      fold->transfer = transfer;
      const fs::path file = copyFile(user);
      fold->book = std::make_unique<Book>(file);
      // The set's pages go to the copy's file after its answer, on the keeper's thread (see
      // `checkpoint`), not as the set is committed or the connection closes.
      fold->book->keepLogOnClose();
      fold->book->exec("PRAGMA wal_autocheckpoint = 0");
      fold->book->exec("PRAGMA cache_size = -65536");
      fold->book->exec("BEGIN IMMEDIATE");
      fold->open = true;
      fold->fold = std::make_unique<Fold>(*fold->book, std::unordered_map<std::string, std::int64_t>{}, false,
                                          /*settled=*/false);
      auto& folds = pieceFolds();
      std::lock_guard lock(folds.mutex);
      if (stopping) return;
      folds.byUser[{this, user}] = fold;
    } else {
      auto& folds = pieceFolds();
      std::lock_guard lock(folds.mutex);
      const auto it = folds.byUser.find({this, user});
      if (it == folds.byUser.end() || it->second->transfer != transfer) return;
      fold = it->second;
    }
    std::unique_lock held(fold->mutex);
    if (!fold->open) return;
    try {
      PieceFold& f = *fold;
      if (index == f.lastPiece + 1) {
        if (f.lastPiece >= 0) f.book->exec("RELEASE piece");
        f.book->exec("SAVEPOINT piece");
        f.putAsideBefore = f.putAside.size();
        f.putAsideBytesBefore = f.putAsideBytes;
        f.wholeBookBefore = f.wholeBook;
      } else if (index == f.lastPiece) {
        // Sent again: it takes the place of the last one.
        f.book->exec("ROLLBACK TO piece");
        f.putAside.resize(f.putAsideBefore);
        f.putAsideBytes = f.putAsideBytesBefore;
        f.wholeBook = f.wholeBookBefore;
      } else {
        throw std::runtime_error("A piece out of turn");
      }
      f.lastPiece = index;
      f.add(text, padded);
      f.lastUsed = std::chrono::steady_clock::now();
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("A change set's pieces are folded whole at its end: ") + e.what());
      fold->abandon();
      held.unlock();
      dropPieces(user, &transfer);
    }
  }

  bool endPieces(const std::string& user, const std::string& transfer, const std::string& setName) {
    const auto fold = takePieces(user, &transfer);
    if (!fold) return false;
    std::lock_guard held(fold->mutex);
    if (!fold->open) return false;
    PieceFold& f = *fold;
    try {
      f.fold->settle(f.wholeBook);
      for (auto& [group, text] : f.putAside) {
        Element e;
        if (f.parser.parse(text).get(e) != simdjson::SUCCESS) throw std::runtime_error("An entry put aside is lost");
        f.fold->entry(group, e);
      }
      f.book->exec("INSERT OR REPLACE INTO kv_folded (name, folded_at) VALUES (?, strftime('%s','now') * 1000)",
                   {setName});
      f.book->exec("COMMIT");
      f.open = false;
      {
        std::lock_guard lock(queueMutex);
        checkpoints.insert(user);
      }
      wake.notify_all();
      return true;
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("A change set's pieces are folded whole after all: ") + e.what());
      f.abandon();
      return false;
    }
  }

  // What the copy's log holds goes to its file, without waiting for a fold under way.
  void checkpoint(const std::string& user) {
    try {
      // Passive, and no more as it closes: a reader of the copy never waits for it.
      Book book(copies / user / kv::db::kDatabaseFileName);
      book.keepLogOnClose();
      book.exec("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("A user's copy was not written to its file: ") + e.what());
    }
  }

  fs::path bringUpToDate(const std::string& user) {
    if (!kv::platform::isUuidText(user)) throw std::runtime_error("A user uuid is not safe as a folder name");
    // A fold of pieces under way holds the copy: its set is folded whole once it is taken.
    dropPieces(user);
    std::lock_guard lock(foldMutex);
    ServerCopy copy(copyFile(user));
    const auto done = copy.folded();
    for (const fs::path& set : changeSetsInOrder(merges / user)) {
      if (stopping) break;
      if (std::find(done.begin(), done.end(), set.filename().string()) != done.end()) continue;
      copy.fold(set, [this] { return stopping.load(); });
    }
    if (!stopping) pruneFoldedSets(merges / user, copy.folded(), bounds);
    return copy.file();
  }

  void run() {
    // Behind the requests: the copy is kept at the lowest priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    std::unique_lock lock(queueMutex);
    for (;;) {
      wake.wait_for(lock, std::chrono::seconds(30), [this] { return stopping || !due.empty() || !checkpoints.empty(); });
      if (stopping) return;
      if (!checkpoints.empty()) {
        const std::string user = *checkpoints.begin();
        checkpoints.erase(checkpoints.begin());
        lock.unlock();
        checkpoint(user);
        lock.lock();
        continue;
      }
      if (due.empty()) {
        lock.unlock();
        dropIdlePieces();
        lock.lock();
        continue;
      }
      const std::string user = *due.begin();
      due.erase(due.begin());
      lock.unlock();
      try {
        bringUpToDate(user);
      } catch (const std::exception& e) {
        if (!stopping) kv::platform::debugLog(std::string("A user's copy was not brought up to date: ") + e.what());
      }
      lock.lock();
    }
  }
};

CopyKeeper::CopyKeeper(fs::path merges, fs::path copies, MergeBounds bounds) : impl_(std::make_unique<Impl>()) {
  impl_->merges = std::move(merges);
  impl_->copies = std::move(copies);
  impl_->bounds = bounds;
  impl_->thread = std::thread([this] { impl_->run(); });
}

CopyKeeper::~CopyKeeper() {
  {
    std::lock_guard lock(impl_->queueMutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->thread.join();
  for (const auto& fold : impl_->takeAllPieces([](const PieceFold&) { return true; })) {
    std::lock_guard held(fold->mutex);
    fold->abandon();
  }
}

void CopyKeeper::foldPiece(const std::string& userUuid, const std::string& transfer, std::int64_t index,
                           std::string_view text, bool padded) {
  try {
    impl_->foldPiece(userUuid, transfer, index, text, padded);
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("A change set's pieces are folded whole at its end: ") + e.what());
    impl_->dropPieces(userUuid, &transfer);
  }
}

bool CopyKeeper::endPieces(const std::string& userUuid, const std::string& transfer, const std::string& setName) {
  try {
    return impl_->endPieces(userUuid, transfer, setName);
  } catch (const std::exception&) {
    impl_->dropPieces(userUuid, &transfer);
    return false;
  }
}

void CopyKeeper::dropPieces(const std::string& userUuid, const std::string& transfer) {
  impl_->dropPieces(userUuid, &transfer);
}

void CopyKeeper::changed(const std::string& userUuid) {
  {
    std::lock_guard lock(impl_->queueMutex);
    impl_->due.insert(userUuid);
  }
  impl_->wake.notify_all();
}

fs::path CopyKeeper::upToDate(const std::string& userUuid) { return impl_->bringUpToDate(userUuid); }

std::vector<std::string> CopyKeeper::foldedSoFar(const std::string& userUuid) const {
  std::vector<std::string> out;
  if (!kv::platform::isUuidText(userUuid)) return out;
  const fs::path file = impl_->copies / userUuid / kv::db::kDatabaseFileName;
  sqlite3* db = nullptr;
  // No wait: while a fold writes, what it folds is not held yet anyway.
  if (fs::exists(file) && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM kv_folded", -1, &st, nullptr) == SQLITE_OK) {
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        if (const unsigned char* t = sqlite3_column_text(st, 0)) out.emplace_back(reinterpret_cast<const char*>(t));
      if (rc != SQLITE_DONE) out.clear();
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace kv::server
