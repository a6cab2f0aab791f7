#pragma once
// Statements of the data layer: the five builders, the audited batch and the audit row.
//
// A statement is SQL text with "?" places and its bound values (db::Statement). Its rendered
// text (values written as SQL literals) exists only for the debug console and the cloud record
// of a saved document. Table and column names come from the schema description: a row map
// whose key is not a column of its table is refused before anything is built.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/value.h"

namespace kv::data {

using SqlStatement = db::Statement;

// A value as an SQL literal: text quoted with inner quotes doubled, null as null, integers in
// digits, reals with a decimal point (5.0), flags as 1 or 0.
std::string renderLiteral(const Json& value);
// The statement's text with each "?" replaced by its value's literal.
std::string renderStatement(const SqlStatement& statement);

// INSERT INTO t (a,b)VALUES (?,?)
SqlStatement getInsertQuery(std::string_view table, const Json& row);
// UPDATE t SET id = ?,a = ? WHERE id = ?; raises "id cannot be null during time of update".
SqlStatement getUpdateQuery(const Json& row, std::string_view table);
// UPDATE t SET a = ? WHERE key = ?; the id entry is left out; raises "Field Value Cannot be null".
SqlStatement getUpdateQueryByField(Json row, std::string_view keyColumn, const Json& keyValue,
                                   std::string_view table);
// DELETE FROM t WHERE key = ? (a null key value matches no row).
SqlStatement getDeleteQueryByField(std::string_view keyColumn, const Json& keyValue, std::string_view table);
// DELETE FROM t WHERE id = ?; raises "id cannot be null during delete".
SqlStatement getDeleteQuery(const Json& id, std::string_view table);

// Runs the statements in order as one transaction, after writing each distinct statement's
// rendered text to the debug console once. On failure nothing is written: a statement that
// changed no row raises a DataException with its unchangedError, any other failure a
// db::DatabaseError with the database's text.
void executeMultipleWrites(const std::vector<SqlStatement>& statements);

// "DESKTOP_APP" on Windows, "MOBILE_APP" on every other platform.
std::string auditSource();

struct AuditEntry {
  std::string uuid;         // the audit row's uuid: the audited row's audit_uuid
  SqlStatement statement;   // put first in the caller's list
};

class AuditDao {
 public:
  // Without a uuid: a new audit row (insert of all nine columns, created = updated from one
  // clock read). With the uuid of an existing audit row: its update, which leaves the created
  // time and user as they are.
  static AuditEntry addAudit(const std::optional<std::string>& uuid = std::nullopt);
};

}  // namespace kv::data
