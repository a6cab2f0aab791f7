/*
 * Builds SQL text from collected criteria, runs it on the business database, and writes single
 * rows given as JSON maps. A QueryState gathers criteria, each with its own arguments, plus orders
 * and groups; whereText and arguments later walk the criteria in the same order, so the "?" places
 * and the bound values line up. runSelect, runCount and runDelete hand both to RE_ZARIRAROdb.
 * readField and readId turn map entries into typed fields, while saveRow and upsertRow build their
 * own statements from a map and give an empty result when the write fails.
 */
#include "db/query.h"

#include <cctype>
#include <string_view>

#include "platform/log.h"

namespace kv::db {

void QueryState::add(const std::string& templ, const std::string& field, std::vector<Json> args) {
  std::string text = templ;
  // The search resumes after the inserted name, so a name that itself holds "{field}" cannot make
  // the loop endless.
  for (size_t pos = text.find("{field}"); pos != std::string::npos; pos = text.find("{field}", pos + field.size()))
    text.replace(pos, 7, field);
  criteria_.push_back({pendingJoiner_ + text, std::move(args)});
  pendingJoiner_.clear();
}

// An array gives one argument per element, so "a BETWEEN ? AND ?" with [1, 5] binds 1 and 5. A
// null is bound only when the text has a "?" for it. An empty text adds nothing and leaves the
// pending joiner for the next criterion.
void QueryState::where(const std::string& text, const Json& parameterValue) {
  if (text.empty()) return;
  std::vector<Json> args;
  if (parameterValue.is_array()) {
    for (const auto& v : parameterValue) args.push_back(v);
  } else if (!parameterValue.is_null() || text.find('?') != std::string::npos) {
    args.push_back(parameterValue);
  }
  // The parentheses keep an OR inside the caller's text from mixing with the neighbouring
  // criteria.
  criteria_.push_back({pendingJoiner_ + "(" + text + ")", std::move(args)});
  pendingJoiner_.clear();
}

void QueryState::orderByDesc(const std::string& column) {
  if (!column.empty()) orders_.push_back(column + " desc ");
}

void QueryState::groupBy(const std::string& column) {
  if (!column.empty()) groups_.push_back(" " + column + " ");
}

void QueryState::markMissingValue(const std::string& field) {
  // The first field marked stays, and it is the one refuseMissing names.
  if (missingValue_.empty()) missingValue_ = field;
}

namespace {

// The column of a criterion that is a plain equality (" col=? " after its joiner), else empty.
std::string_view equalityColumn(std::string_view text) {
  if (text.rfind(" AND ", 0) == 0) text.remove_prefix(5);
  // The shape is exact, spaces included: " AND  uuid=? " loses its joiner, and " uuid=? " then
  // yields "uuid". Criteria from where() start with a parenthesis and so never match.
  if (text.size() < 5 || text.front() != ' ' || text.substr(text.size() - 3) != "=? ") return {};
  const std::string_view column = text.substr(1, text.size() - 4);
  for (char c : column)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
  return column;
}

// Whether an index of the table starts with the column.
bool leadsAnIndex(const std::string& table, std::string_view column) {
  // Only the first column counts, because SQLite can seek in an index by one equality only when
  // that column leads it.
  for (const IndexDescriptor& ix : businessSchema().indexes)
    if (ix.table == table && !ix.columns.empty() && ix.columns.front() == column) return true;
  return false;
}

}  // namespace

std::string QueryState::whereText() const {
  // A row looked up by a uuid of its own index together with its business: the files keep no
  // statistics, so the planner would take the business index, which holds every row of the
  // business, as readily as the uuid's. "+" keeps it off the business index; the business is
  // still checked on the row found.
  bool anyOr = false, business = false, byUuid = false;
  for (const auto& c : criteria_) {
    anyOr = anyOr || c.text.rfind(" OR ", 0) == 0;
    const std::string_view column = equalityColumn(c.text);
    // "business_uuid" also ends in "uuid", so it is tested first and cannot pass for the row's own
    // uuid.
    if (column == "business_uuid") business = true;
    else if (column.size() >= 4 && column.substr(column.size() - 4) == "uuid" && leadsAnIndex(table_, column))
      byUuid = true;
  }
  // With an OR between criteria the uuid no longer narrows the result to its own row, so the
  // planner keeps its free choice of index.
  const bool keepOffBusiness = business && byUuid && !anyOr;
  std::string w;
  for (const auto& c : criteria_) {
    if (keepOffBusiness && equalityColumn(c.text) == "business_uuid") {
      // Whatever stands before the column, joiner and spaces, is kept; only the "+" is added, so
      // the number and order of "?" places stay the same.
      w += c.text.substr(0, c.text.size() - std::string_view("business_uuid=? ").size()) + "+business_uuid=? ";
      continue;
    }
    w += c.text;
  }
  return w;
}

namespace {
std::string scopedColumn(std::string_view alias, const char* name) {
  std::string text(alias);
  if (!text.empty()) text += '.';
  return text + name;
}
}  // namespace

// `business` goes into the text as it is, so it may be a "?" or a column: alias "p" and "?" give
// "p.is_deleted = 0 AND p.business_uuid = ?".
std::string liveInBusinessSql(std::string_view alias, std::string_view business, bool keepOffIndex) {
  return scopedColumn(alias, "is_deleted") + " = 0 AND " + (keepOffIndex ? "+" : "") +
         scopedColumn(alias, "business_uuid") + " = " + std::string(business);
}

std::string activeInBusinessSql(std::string_view alias, std::string_view business, bool keepOffIndex) {
  return scopedColumn(alias, "active") + " = 1 AND " + liveInBusinessSql(alias, business, keepOffIndex);
}

// Arguments of a criterion without a "?" are dropped, as they would shift the values of the places
// after it.
std::vector<Json> QueryState::arguments() const {
  std::vector<Json> args;
  for (const auto& c : criteria_)
    if (c.text.find('?') != std::string::npos)
      for (const auto& a : c.args) args.push_back(a);
  return args;
}

namespace {
std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
  return s;
}
}  // namespace

std::string QueryState::selectSql(bool singleRow) const {
  std::string s = "SELECT ";
  if (distinct_) s += "DISTINCT ";
  s += columns_.empty() ? "* " : joined(columns_, ", ") + " ";
  s += "FROM " + table_;
  const std::string w = whereText();
  if (!w.empty()) s += " WHERE " + w;
  if (!groups_.empty()) s += " GROUP BY " + joined(groups_, ",");
  if (!orders_.empty()) s += " ORDER BY " + joined(orders_, ",");
  // A limit of 0 means no limit; singleRow overrides whatever limit is set.
  const std::int64_t limit = singleRow ? 1 : limit_;
  if (limit != 0) s += " LIMIT " + std::to_string(limit);
  return s;
}

std::string QueryState::countSql() const {
  QueryState copy = *this;
  copy.columns_ = {"COUNT(1) AS CNT"};
  // DISTINCT would apply to the single count row, not to the rows counted, so it is dropped.
  copy.distinct_ = false;
  return copy.selectSql();
}

std::string QueryState::deleteSql() const {
  // Only the table and the criteria are used; orders, groups and limit do not reach the statement.
  std::string s = "DELETE FROM " + table_;
  const std::string w = whereText();
  if (!w.empty()) s += " WHERE " + w;
  return s;
}

namespace {
// Raised before any SQL runs, so a query whose condition got no value does not go on to read rows
// without it.
void refuseMissing(const QueryState& q) {
  if (!q.missingValue().empty())
    throw DatabaseError("The condition on " + q.missingValue() + " of a query on " + q.table() + " has no value");
}
}  // namespace

std::vector<Json> runSelect(const QueryState& q, bool singleRow) {
  refuseMissing(q);
  return RE_ZARIRAROdb().queryRows(q.selectSql(singleRow), q.arguments());
}

std::int64_t runCount(const QueryState& q) {
  refuseMissing(q);
  return asInteger(RE_ZARIRAROdb().queryScalar(q.countSql(), q.arguments())).value_or(0);
}

// Matching no row is still a success, reported as "0 items deleted"; an SQL error comes back in
// the result instead of being raised.
SaveResult runDelete(const QueryState& q) {
  RE_ZARIRAROdb model;
  WriteResult r = model.executeWrite({q.deleteSql(), q.arguments()});
  if (!r.success) return {false, r.error, r.error};
  return {true, std::to_string(r.changes) + " items deleted", {}};
}

// A missing or null entry leaves the field as it was, in all three overloads; readId clears its
// field first instead.
void readField(std::optional<std::string>& field, const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return;
  field = textForm(*it);
}

void readField(std::optional<std::int64_t>& field, const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return;
  // A flag given as true or false is stored as 1 or 0, as its statement literal is.
  if (it->is_boolean()) {
    field = it->get<bool>() ? 1 : 0;
    return;
  }
  field = it->is_number_integer() ? std::optional<std::int64_t>(it->get<std::int64_t>())
                                  : parseIntegerText(textForm(*it));
}

void readField(std::optional<double>& field, const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return;
  field = it->is_number() ? std::optional<double>(it->get<double>()) : parseRealText(textForm(*it));
}

void readId(std::optional<std::int64_t>& field, const Json& map) {
  field.reset();
  auto it = map.find("id");
  if (it == map.end() || it->is_null()) return;
  field = it->is_number_integer() ? std::optional<std::int64_t>(it->get<std::int64_t>())
                                  : parseIntegerText(textForm(*it));
}

std::optional<std::int64_t> saveRow(const std::string& table, const Json& map) {
  RE_ZARIRAROdb model;
  const Json id = map.contains("id") ? map.at("id") : Json();
  // An id that is missing, null, 0 or not readable as an integer means a new row.
  const bool update = !id.is_null() && asInteger(id).value_or(0) != 0;
  std::vector<std::string> names;
  std::vector<Json> args;
  std::string sets, cols, places;
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (update && it.key() == "id") continue;  // the key is bound last, in the WHERE
    if (!update && it.key() == "id") continue;  // a new row takes a new key
    const bool null = it->is_null();
    sets += (sets.empty() ? "" : ", ") + it.key() + (null ? " = NULL" : " = ?");
    cols += (cols.empty() ? "" : ", ") + it.key();
    places += (places.empty() ? "" : ", ") + std::string(null ? "NULL" : "?");
    // Nulls are written into the SQL as NULL, so only the other values are bound. With id 7, name
    // "A" and a null note, the update reads "SET name = ?, note = NULL WHERE id=?" and binds "A",
    // then 7.
    if (!null) args.push_back(*it);
  }
  if (update) {
    args.push_back(id);
    WriteResult r = model.executeWrite({"UPDATE " + table + " SET " + sets + " WHERE id=?", args});
    // An update that finds no row counts as a failure, so the caller never gets back a key that is
    // not in the table.
    if (!r.success || r.changes == 0) {
      platform::debugLog("Update of " + table + " failed: " + (r.success ? "no row has that key" : r.error));
      return std::nullopt;
    }
    return asInteger(id);
  }
  WriteResult r = model.executeWrite({"INSERT INTO " + table + " (" + cols + ") VALUES (" + places + ")", args});
  if (!r.success) {
    platform::debugLog("Insert into " + table + " failed: " + r.error);
    return std::nullopt;
  }
  return r.lastInsertId;
}

// Unlike saveRow, the id is written with the other columns and nulls are bound as values. On a key
// conflict SQLite's OR REPLACE deletes the old row and inserts a new one, so columns absent from
// the map take their defaults, not their former values.
std::optional<std::int64_t> upsertRow(const std::string& table, const Json& map) {
  std::string cols, places;
  std::vector<Json> args;
  for (auto it = map.begin(); it != map.end(); ++it) {
    cols += (cols.empty() ? "" : ", ") + it.key();
    places += places.empty() ? "?" : ",?";
    args.push_back(*it);
  }
  WriteResult r = RE_ZARIRAROdb().executeWrite({"INSERT OR REPLACE INTO " + table + " (" + cols + ")  VALUES(" + places + ")", args});
  if (!r.success) {
    platform::debugLog("Upsert into " + table + " failed: " + r.error);
    return std::nullopt;
  }
  // Without an id in the map the key is the one SQLite assigned.
  if (!map.contains("id") || map.at("id").is_null()) return r.lastInsertId;
  return asInteger(map.at("id"));
}

}  // namespace kv::db
