#pragma once
// The schema description of the business database: the 57 tables in creation order,
// their columns with declared types and defaults, which tables have record classes,
// and the indexes created at open. It is read from the schema text compiled into the
// program and is the single source for opening, reconciling, statements and records.
#include <string>
#include <string_view>
#include <vector>

#include "db/value.h"

namespace kv::db {

// The model's four column types; the others only arise when a file's declared type is mapped.
enum class ColumnType { Text, Integer, Real, Unknown, Numeric, Boolean, Blob, Date, DateTime, DateTimeUtc };

std::string_view columnTypeWord(ColumnType type);

// Maps a declared type text found in a file to a column type, first rule that applies:
// empty → unknown; "char"/"clob" → text; "int" → integer; "double"/"float"/"numeric(" → real;
// "decimal" → numeric; starting "bool" → boolean; then the word before "(".
ColumnType mapDeclaredType(std::string_view declared);

struct ColumnDescriptor {
  std::string name;
  ColumnType type = ColumnType::Text;
  Json defaultValue;  // null when the column has no default; otherwise an integer or a text

  bool hasDefault() const { return !defaultValue.is_null(); }
  // "name type" or "name type DEFAULT 'x'", as stored in CREATE and ADD COLUMN statements.
  std::string declaration() const;
  // The value a new row object holds: integer default for integer columns, 0.0 for reals,
  // the default's text for text columns; null without a default.
  Json rowDefault() const;
};

struct IndexDescriptor {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  std::string createStatement() const;  // CREATE INDEX IF NOT EXISTS ...
};

struct TableDescriptor {
  int position = 0;
  std::string name;
  std::string recordClass;  // the record-class name, also for descriptor-only tables
  bool hasRecordClass = false;
  std::vector<ColumnDescriptor> columns;  // without the implied id column

  const ColumnDescriptor* column(std::string_view columnName) const;
  bool hasColumn(std::string_view columnName) const;
  std::string createStatement() const;
  std::string addColumnStatement(const ColumnDescriptor& column) const;
};

struct Schema {
  std::vector<TableDescriptor> tables;   // creation order
  std::vector<IndexDescriptor> indexes;

  const TableDescriptor* find(std::string_view tableName) const;
};

// Parses the schema text; throws std::runtime_error naming the line on a malformed line.
Schema parseSchema(std::string_view text);

// The record-class name of a table: the singular with its first letter in upper case.
std::string recordClassName(std::string_view tableName);

// The schema of the business database, parsed once per process.
const Schema& businessSchema();
const TableDescriptor& table(std::string_view tableName);  // throws when unknown

// The compiled-in schema text (generated from schema.txt).
std::string_view schemaText();

}  // namespace kv::db
