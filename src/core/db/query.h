#pragma once
// The record-class family shared by every table: column references, column conditions,
// the query builder with its terminal operations, and the table provider.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/schema.h"
#include "db/value.h"

namespace kv::db {

// A column of a table, for column lists, ordering and grouping.
class ColumnRef {
 public:
  ColumnRef(std::string name, ColumnType type) : name_(std::move(name)), type_(type) {}
  const std::string& name() const { return name_; }
  ColumnType type() const { return type_; }
  operator const std::string&() const { return name_; }  // NOLINT: the column text
  std::string sum(const std::string& alias = {}) const { return "SUM(" + name_ + ") AS " + (alias.empty() ? name_ : alias); }
  std::string max(const std::string& alias = {}) const { return "MAX(" + name_ + ") AS " + (alias.empty() ? name_ : alias); }

 private:
  std::string name_;
  ColumnType type_;
};

struct SaveResult {
  bool success = true;
  std::string message;
  std::string error;
};

// The query being built: criteria in order, columns, ordering, grouping and limit.
class QueryState {
 public:
  explicit QueryState(std::string table, std::vector<std::string> columns = {}, bool distinct = false)
      : table_(std::move(table)), columns_(std::move(columns)), distinct_(distinct) {}

  const std::string& table() const { return table_; }
  bool hasColumnList() const { return !columns_.empty(); }

  void join(const char* joiner) {
    if (!criteria_.empty()) pendingJoiner_ = joiner;
  }
  // Adds one criterion; "{field}" in the template is replaced by the column name.
  void add(const std::string& templ, const std::string& field, std::vector<Json> args);
  void where(const std::string& text, const Json& parameterValue);
  void orderByDesc(const std::string& column);
  void groupBy(const std::string& column);
  void top(std::int64_t n) { limit_ = n; }
  std::int64_t limit() const { return limit_; }

  // A comparing operator was given no value: the query must not run as if it had no condition.
  void markMissingValue(const std::string& field);
  const std::string& missingValue() const { return missingValue_; }

  std::string whereText() const;
  std::vector<Json> arguments() const;
  std::string selectSql(bool singleRow = false) const;
  std::string countSql() const;
  std::string deleteSql() const;

 private:
  struct Criterion {
    std::string text;
    std::vector<Json> args;
  };
  std::string table_;
  std::vector<std::string> columns_;
  bool distinct_ = false;
  std::vector<Criterion> criteria_;
  std::string pendingJoiner_;
  std::vector<std::string> orders_;
  std::vector<std::string> groups_;
  std::int64_t limit_ = 0;
  std::string missingValue_;
};

// The business scope written into an SQL text by hand, the same condition as the builders'
// liveInBusiness/activeInBusiness: `alias` names the table ("p" gives "p.is_deleted"; empty for
// none), `business` is the placeholder the business's uuid is bound to ("?" or a numbered "?2").
// `keepOffIndex` writes the business as "+business_uuid": where rows are found by another index
// (their uuid, their ledger), the planner is kept off the business's index, which holds every row
// of the business; the business is still checked on each row found.
//   liveInBusinessSql("p", "?2")  ->  "p.is_deleted = 0 AND p.business_uuid = ?2"
//   activeInBusinessSql()         ->  "active = 1 AND is_deleted = 0 AND business_uuid = ?"
std::string liveInBusinessSql(std::string_view alias = {}, std::string_view business = "?", bool keepOffIndex = false);
std::string activeInBusinessSql(std::string_view alias = {}, std::string_view business = "?", bool keepOffIndex = false);

// Runs the query texts on the model's database.
std::vector<Json> runSelect(const QueryState& q, bool singleRow);
std::int64_t runCount(const QueryState& q);
SaveResult runDelete(const QueryState& q);

template <class Builder>
class ColumnCondition {
 public:
  ColumnCondition(Builder* builder, std::string field, ColumnType type)
      : builder_(builder), field_(std::move(field)), type_(type) {}

  // Negates the next operator of this condition.
  ColumnCondition& not_() {
    isNot_ = " NOT ";
    return *this;
  }

  Builder& equals(const Json& v) { return compare(v, " {field}=? ", " {field}<>? "); }
  Builder& equalsOrNull(const Json& v) {
    return compare(v, " ({field}=? OR {field} IS NULL) ", " ({field}<>? OR {field} IS NULL) ");
  }
  Builder& greaterThanOrEquals(const Json& v) { return compare(v, " {field}>=? ", " {field}<? "); }
  Builder& lessThan(const Json& v) { return compare(v, " {field}<? ", " {field}>=? "); }
  Builder& lessThanOrEquals(const Json& v) { return compare(v, " {field}<=? ", " {field}>? "); }
  Builder& isNull() {
    state().add(" {field} IS " + isNot_ + " NULL ", field_, {});
    isNot_.clear();
    return *builder_;
  }
  Builder& contains(const Json& v) {
    if (v.is_null()) return missing();
    state().add(" {field} " + isNot_ + " LIKE ? ", field_, {Json("%" + textForm(v) + "%")});
    isNot_.clear();
    return *builder_;
  }

  // The same operators, but a null value leaves the condition out (the query then matches as if
  // it had not been written). Use only where leaving it out is meant.
  Builder& equalsIfPresent(const Json& v) { return v.is_null() ? skip() : equals(v); }

 private:
  QueryState& state() { return builder_->queryState(); }
  Builder& compare(const Json& v, const char* plain, const char* negated) {
    if (v.is_null()) return missing();
    state().add(isNot_.empty() ? plain : negated, field_, {v});
    isNot_.clear();
    return *builder_;
  }
  Builder& missing() {
    state().markMissingValue(field_);
    isNot_.clear();
    return *builder_;
  }
  Builder& skip() {
    builder_->markSkipped();
    isNot_.clear();
    return *builder_;
  }

  Builder* builder_;
  std::string field_;
  ColumnType type_;
  std::string isNot_;
};

// The query builder of one table; Row is the table's row object.
template <class Derived, class Row>
class FilterBuilderBase {
 public:
  explicit FilterBuilderBase(std::vector<std::string> columns = {}, bool distinct = false)
      : q_(std::string(Row::kTableName), std::move(columns), distinct) {}

  QueryState& queryState() { return q_; }
  const QueryState& queryState() const { return q_; }
  void markSkipped() { skipped_ = true; }

  Derived& and_() {
    q_.join(" AND ");
    return self();
  }
  Derived& or_() {
    q_.join(" OR ");
    return self();
  }
  Derived& where(const std::string& text, const Json& parameterValue = nullptr) {
    q_.where(text, parameterValue);
    return self();
  }
  Derived& orderByDesc(const std::string& column) {
    q_.orderByDesc(column);
    return self();
  }
  Derived& orderByDesc(const std::vector<std::string>& columns) {
    for (const auto& c : columns)
      if (!c.empty()) q_.orderByDesc(c);
    return self();
  }
  Derived& groupBy(const std::string& column) {
    q_.groupBy(column);
    return self();
  }
  Derived& groupBy(const std::vector<std::string>& columns) {
    for (const auto& c : columns)
      if (!c.empty()) q_.groupBy(c);
    return self();
  }
  Derived& top(std::int64_t n) {
    q_.top(n);
    return self();
  }

  // The business scope: rows of `business` that are not deleted (is_deleted=0 AND business_uuid=?).
  // Join it like any other condition: `.module_type().equals("CTR").and_().liveInBusiness(b)`.
  Derived& liveInBusiness(const Json& business) {
    return self().is_deleted().equals(0).and_().business_uuid().equals(business);
  }
  // The same scope, of active rows only (active=1 AND is_deleted=0 AND business_uuid=?).
  Derived& activeInBusiness(const Json& business) {
    self().active().equals(1).and_();
    return liveInBusiness(business);
  }

  // The SELECT text and its arguments, as the terminal operations run them.
  std::string sql() const { return q_.selectSql(); }
  std::vector<Json> arguments() const { return q_.arguments(); }

  std::vector<Row> toList() const {
    std::vector<Row> out;
    for (const Json& m : runSelect(q_, false)) out.push_back(Row::fromMap(m, !q_.hasColumnList()));
    return out;
  }
  std::optional<Row> toSingle() const {
    auto rows = runSelect(q_, true);
    if (rows.empty()) return std::nullopt;
    return Row::fromMap(rows.front(), true);
  }
  Row toSingleOrDefault() const {
    auto r = toSingle();
    return r ? std::move(*r) : Row();
  }
  std::int64_t toCount() const { return runCount(q_); }
  std::vector<Json> toMapList() const { return runSelect(q_, false); }
  std::vector<Json> toListObject() const { return runSelect(q_, false); }
  std::string toJson() const {
    Json arr = Json::array();
    for (const auto& r : toList()) arr.push_back(r.toMap());
    return arr.dump();
  }
  // Deletes the matching rows. Refuses with a row limit, and when a condition was left out for
  // want of a value (the delete would reach rows it was not meant to).
  SaveResult delete_() const {
    if (q_.limit() != 0) return {false, "You can not use top() or page() function with delete() method", {}};
    if (skipped_ || !q_.missingValue().empty())
      return {false, "A condition of the delete has no value; nothing was deleted", {}};
    return runDelete(q_);
  }

 protected:
  template <class B>
  friend class ColumnCondition;
  Derived& self() { return static_cast<Derived&>(*this); }
  ColumnCondition<Derived> condition_(const char* name, ColumnType type) {
    return ColumnCondition<Derived>(&self(), name, type);
  }

 private:
  QueryState q_;
  bool skipped_ = false;
};

// Database access for one table by its name.
class TableProvider {
 public:
  explicit TableProvider(std::string tableName) : tableName_(std::move(tableName)) {}
  const std::string& tableName() const { return tableName_; }
  const RE_ZARIRAROdb& model() const { return model_; }

 private:
  RE_ZARIRAROdb model_;
  std::string tableName_;
};

// Reading a map value into a row field, the way every record class does.
void readField(std::optional<std::string>& field, const Json& map, const char* key);
void readField(std::optional<std::int64_t>& field, const Json& map, const char* key);
void readField(std::optional<double>& field, const Json& map, const char* key);
void readId(std::optional<std::int64_t>& field, const Json& map);

inline Json fieldJson(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json fieldJson(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json fieldJson(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

// The record-class writes (save, saveAs, upsert) over a row's map; see the row classes that have them.
std::optional<std::int64_t> saveRow(const std::string& table, const Json& map);
std::optional<std::int64_t> upsertRow(const std::string& table, const Json& map);

}  // namespace kv::db
