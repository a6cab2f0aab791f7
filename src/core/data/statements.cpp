#include "data/statements.h"
#include "platform/data_log.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "data/errors.h"
#include "data/session.h"
#include "db/real_text.h"
#include "db/running_totals.h"
#include "db/schema.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/uuid.h"

namespace kv::data {
namespace {

const db::TableDescriptor& tableOf(std::string_view table) {
  const db::TableDescriptor* t = db::businessSchema().find(table);
  if (!t) throw DataException("Unknown table " + std::string(table));
  return *t;
}

const std::string& columnOf(const db::TableDescriptor& t, const std::string& column) {
  if (!t.hasColumn(column)) throw DataException("Unknown column " + column + " of table " + t.name);
  return column;
}

Json storable(const Json& v, const std::string& column) {
  if (v.is_object() || v.is_array() || v.is_binary() || v.is_discarded())
    throw DataException("The value of " + column + " cannot be stored");
  return v;
}

}  // namespace

std::string renderLiteral(const Json& value) {
  if (value.is_null()) return "null";
  return sqlLiteral(value);
}

namespace {
// The most a value's literal takes (a text with every character a quote, doubled; a number's
// digits; anything else as renderLiteral writes it).
std::size_t literalRoom(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return 2 * value.get_ref<const std::string&>().size() + 2;
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return kRealTextRoom;
    default: return renderLiteral(value).size();
  }
}

char* putRendered(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

// renderLiteral's text written at `at`, which has literalRoom(value) free; returns its end. A save
// renders every statement of its document for the cloud record.
char* putRenderedLiteral(char* at, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return putRendered(at, "null");
    case Json::value_t::string: {
      // Copied in runs up to each quote, which is doubled.
      const std::string_view text = value.get_ref<const std::string&>();
      *at++ = '\'';
      std::size_t from = 0;
      for (std::size_t quote = text.find('\''); quote != std::string_view::npos; quote = text.find('\'', from)) {
        at = putRendered(at, text.substr(from, quote + 1 - from));
        *at++ = '\'';
        from = quote + 1;
      }
      at = putRendered(at, text.substr(from));
      *at++ = '\'';
      return at;
    }
    case Json::value_t::boolean:
      *at++ = value.get<bool>() ? '1' : '0';
      return at;
    case Json::value_t::number_integer: return std::to_chars(at, at + 32, value.get<std::int64_t>()).ptr;
    case Json::value_t::number_unsigned: return std::to_chars(at, at + 32, value.get<std::uint64_t>()).ptr;
    case Json::value_t::number_float: return putRealText(at, value.get<double>());
    default: return putRendered(at, renderLiteral(value));
  }
}
}  // namespace

std::string renderStatement(const SqlStatement& statement) {
  const std::string_view sql = statement.sql;
  const std::vector<Json>& args = statement.args;
  // Written in place into room for the longest text the values can give, then cut to length.
  std::size_t room = sql.size();
  for (const Json& value : args) room += literalRoom(value);
  std::string out(room, '\0');
  char* at = out.data();
  // The text before the first place (an insert's list of columns) is copied whole; what follows,
  // places a character or a few apart, character by character.
  std::size_t from = std::min(sql.find('?'), sql.size());
  at = putRendered(at, sql.substr(0, from));
  std::size_t next = 0;
  for (; from < sql.size(); ++from) {
    if (sql[from] == '?' && next < args.size()) at = putRenderedLiteral(at, args[next++]);
    else *at++ = sql[from];
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

namespace {
// The INSERT text of a row that names the key and then every column in the table's order, as a
// record's map does; made once per table. Null for any other row.
const std::string* wholeRowInsert(const db::TableDescriptor& t, const Json& row) {
  if (row.size() != t.columns.size() + 1 || row.begin().key() != "id") return nullptr;
  auto it = std::next(row.begin());
  for (const auto& c : t.columns)
    if ((it++).key() != c.name) return nullptr;
  static std::mutex mutex;
  static std::unordered_map<const db::TableDescriptor*, std::string> texts;
  std::lock_guard lock(mutex);
  std::string& text = texts[&t];
  if (text.empty()) {
    std::string columns = "id", places = "?";
    for (const auto& c : t.columns) {
      columns += "," + c.name;
      places += ",?";
    }
    text = "INSERT INTO " + t.name + " (" + columns + ")VALUES (" + places + ")";
  }
  return &text;
}
}  // namespace

SqlStatement getInsertQuery(std::string_view table, const Json& row) {
  const auto& t = tableOf(table);
  SqlStatement s;
  if (const std::string* text = wholeRowInsert(t, row)) {
    s.args.reserve(row.size());
    for (auto it = row.begin(); it != row.end(); ++it) s.args.push_back(storable(it.value(), it.key()));
    s.sql = *text;
    return s;
  }
  std::string columns, places;
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!columns.empty()) {
      columns += ",";
      places += ",";
    }
    columns += columnOf(t, it.key());
    places += "?";
    s.args.push_back(storable(it.value(), it.key()));
  }
  s.sql = "INSERT INTO " + t.name + " (" + columns + ")VALUES (" + places + ")";
  return s;
}

SqlStatement getUpdateQuery(const Json& row, std::string_view table) {
  if (!row.is_object() || !row.contains("id") || row["id"].is_null())
    throw DataException("id cannot be null during time of update");
  const auto& t = tableOf(table);
  SqlStatement s;
  std::string sets;
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!sets.empty()) sets += ",";
    sets += columnOf(t, it.key()) + " = ?";
    s.args.push_back(storable(it.value(), it.key()));
  }
  s.sql = "UPDATE " + t.name + " SET " + sets + " WHERE id = ?";
  s.args.push_back(storable(row["id"], "id"));
  return s;
}

SqlStatement getUpdateQueryByField(Json row, std::string_view keyColumn, const Json& keyValue,
                                   std::string_view table) {
  if (row.is_object()) row.erase("id");
  if (keyValue.is_null()) throw DataException("Field Value Cannot be null");
  const auto& t = tableOf(table);
  const std::string key(keyColumn);
  columnOf(t, key);
  SqlStatement s;
  std::string sets;
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!sets.empty()) sets += ",";
    sets += columnOf(t, it.key()) + " = ?";
    s.args.push_back(storable(it.value(), it.key()));
  }
  s.sql = "UPDATE " + t.name + " SET " + sets + " WHERE " + key + " = ?";
  s.args.push_back(storable(keyValue, key));
  return s;
}

SqlStatement getDeleteQueryByField(std::string_view keyColumn, const Json& keyValue, std::string_view table) {
  const auto& t = tableOf(table);
  const std::string key(keyColumn);
  columnOf(t, key);
  return {"DELETE FROM " + t.name + " WHERE " + key + " = ?", {storable(keyValue, key)}};
}

SqlStatement getDeleteQuery(const Json& id, std::string_view table) {
  if (id.is_null()) throw DataException("id cannot be null during delete");
  const auto& t = tableOf(table);
  return {"DELETE FROM " + t.name + " WHERE id = ?", {storable(id, "id")}};
}

void executeMultipleWrites(const std::vector<SqlStatement>& statements) {
  // The statements' text carries customers' data: it is made only with the debug switch on and
  // someone reading the console, and each statement is shown once.
  if (platform::customerDataLogging() && platform::debugLogListening()) {
    std::unordered_set<std::string> written;
    for (const auto& s : statements) {
      std::string text = renderStatement(s);
      if (written.insert(text).second) platform::customerDataLog(text);
    }
  }
  const auto result = db::RE_ZARIRAROdb().executeBatch(statements);
  if (result.success) return;
  // A statement that changed no row fails with the text its service wrote for the user; any
  // other failure carries the database's own text.
  for (const auto& s : statements)
    if (!s.unchangedError.empty() && s.unchangedError == result.error) throw DataException(result.error);
  // The running totals' refusal of sums beyond what the books hold is written for the user too.
  if (db::isTotalsRefusal(result.error)) throw Refusal(result.error);
  throw db::DatabaseError(result.error);
}

std::string auditSource() { return platform::runsOnWindows() ? "DESKTOP_APP" : "MOBILE_APP"; }

namespace {
Json trimmedDeviceId() {
  auto id = platform::deviceIdentifier();
  if (!id) return nullptr;
  const char* blanks = " \t\r\n\f\v";
  const auto first = id->find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  const auto last = id->find_last_not_of(blanks);
  return id->substr(first, last - first + 1);
}
}  // namespace

AuditEntry AuditDao::addAudit(const std::optional<std::string>& uuid) {
  const bool existing = uuid.has_value();
  const std::string auditUuid = existing ? *uuid : platform::uuidV1();
  const std::int64_t now = platform::nowMillis();
  const Json user = db::fieldJson(currentUser().uuid);
  // The row's keys in the table's order, appended in place (an update leaves out the key and
  // the created time and user).
  Json row = Json::object();
  auto& fields = row.get_ref<Json::object_t&>();
  fields.reserve(9);
  if (!existing) fields.emplace_back("id", nullptr);
  fields.emplace_back("uuid", auditUuid);
  fields.emplace_back("updated_at", now);
  fields.emplace_back("updated_by", user);
  if (!existing) {
    fields.emplace_back("created_at", now);
    fields.emplace_back("created_by", user);
  }
  fields.emplace_back("version", "1.0.0");
  fields.emplace_back("device_id", trimmedDeviceId());
  fields.emplace_back("source", auditSource());
  if (existing) return {auditUuid, getUpdateQueryByField(std::move(row), "uuid", auditUuid, "kv_audit_fields")};
  return {auditUuid, getInsertQuery("kv_audit_fields", row)};
}

}  // namespace kv::data
