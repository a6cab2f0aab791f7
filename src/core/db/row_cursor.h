#pragma once
// Reading a query's rows by column position, without building a map per row: for lists of many
// rows that need a few columns each (a listing of a large book).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/value.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace kv::db {

class DatabaseModel;

// The text or bytes of a value without a copy (a number as SQL writes it; empty for null), valid
// while the value is unchanged. Read as bytes: a text of a row as it changes is not followed by a
// zero byte, and asking SQLite for it as text would copy it to add one.
std::string_view valueText(sqlite3_value* v);

// The row being read. Its values live until the next row is read.
class RowCursor {
 public:
  explicit RowCursor(sqlite3_stmt* statement) : st_(statement) {}
  // What a value is stored as, told in one call.
  enum class Kind { null, integer, real, text, bytes };
  Kind kind(int column) const;
  bool isNull(int column) const;
  // Text or bytes.
  bool isText(int column) const;
  bool isInteger(int column) const;
  // An integer or a real.
  bool isNumber(int column) const;
  std::string text(int column) const;
  // The text or bytes without a copy, valid until the next row is read.
  std::string_view textView(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  // The value as DatabaseModel::queryRows gives it.
  Json value(int column) const;
  // The value as a record's field of that type reads it: absent when null; otherwise its text
  // form, or the number it holds or its text spells (absent when it spells none).
  std::optional<std::string> fieldText(int column) const;
  std::optional<std::int64_t> fieldInteger(int column) const;
  std::optional<double> fieldReal(int column) const;
  int columnCount() const;
  // The result column's name, as DatabaseModel::queryRows keys it.
  std::string columnName(int column) const;

 private:
  sqlite3_stmt* st_;
};

// Runs one SELECT with "?" places and calls `each` with every row in order. `each` must not use
// the database (the connection is held while the rows are read). Errors are raised as
// DatabaseError; what `each` throws stops the reading and goes to the caller.
void forEachRow(const DatabaseModel& database, const std::string& sql, const std::vector<Json>& args,
                const std::function<void(const RowCursor&)>& each);

// One statement of several read side by side (see readTogether), stepped by its reader.
class RowStream {
 public:
  explicit RowStream(sqlite3_stmt* statement) : st_(statement), cursor_(statement) {}
  // Steps to the next row: false at the end (and after it). Errors are raised as DatabaseError.
  bool next();
  // Whether the stream stands on a row (stepped, and not at its end).
  bool atRow() const { return atRow_; }
  const RowCursor& row() const { return cursor_; }

 private:
  sqlite3_stmt* st_;
  RowCursor cursor_;
  bool atRow_ = false;
  bool ended_ = false;
};

// A statement with its values.
struct StatementText {
  std::string sql;
  std::vector<Json> args;
};

// Prepares the statements and calls `read` with a stream for each, in their order, before any is
// stepped. They all read one state of the file (one read transaction, unless one is open already),
// so rows of several tables can be merged as they come. `read` must not use the database otherwise.
void readTogether(const DatabaseModel& database, const std::vector<StatementText>& statements,
                  const std::function<void(std::vector<RowStream>& streams)>& read);

}  // namespace kv::db
