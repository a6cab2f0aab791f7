/*
 * Turns the schema text into table, column and index descriptors, and those descriptors into SQL.
 * parseSchema works line by line: words() splits a line, modelType() reads a column's type, and
 * each column joins the table declared last. Index targets are checked once everything is read.
 * The descriptors then build their CREATE and ALTER statements from the same data. mapDeclaredType
 * goes the other way, from a type text found in a file to a ColumnType, and accepts more spellings
 * than the schema text does.
 */
#include "db/schema.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace kv::db {

std::string_view columnTypeWord(ColumnType type) {
  switch (type) {
    case ColumnType::Text: return "text";
    case ColumnType::Integer: return "integer";
    case ColumnType::Real: return "real";
    case ColumnType::Unknown: return "unknown";
    case ColumnType::Numeric: return "numeric";
    case ColumnType::Boolean: return "boolean";
    case ColumnType::Blob: return "blob";
    case ColumnType::Date: return "date";
    case ColumnType::DateTime: return "datetime";
    case ColumnType::DateTimeUtc: return "datetimeutc";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can warn
  // when a new one is left out.
  return "unknown";
}

// The order of the tests decides: "varchar(20)" is text through "char", and "int" anywhere in the
// text wins over the later rules.
ColumnType mapDeclaredType(std::string_view declared) {
  std::string t(declared);
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
  if (t.empty()) return ColumnType::Unknown;
  if (has("char") || has("clob")) return ColumnType::Text;
  if (has("int")) return ColumnType::Integer;
  // "numeric(10,2)" is real, while plain "numeric" passes on to the whole-word tests and stays
  // numeric.
  if (has("double") || has("float") || has("numeric(")) return ColumnType::Real;
  if (has("decimal")) return ColumnType::Numeric;
  if (t.rfind("bool", 0) == 0) return ColumnType::Boolean;
  // Without a parenthesis find gives npos and the whole text is the word. Trailing blanks go, so
  // "numeric (10,2)" still matches "numeric".
  std::string word = t.substr(0, t.find('('));
  while (!word.empty() && word.back() == ' ') word.pop_back();
  if (word == "text" || word == "string") return ColumnType::Text;
  if (word == "real") return ColumnType::Real;
  if (word == "blob") return ColumnType::Blob;
  if (word == "numeric") return ColumnType::Numeric;
  if (word == "date") return ColumnType::Date;
  if (word == "datetime") return ColumnType::DateTime;
  if (word == "datetimeutc") return ColumnType::DateTimeUtc;
  return ColumnType::Unknown;
}

std::string ColumnDescriptor::declaration() const {
  std::string d = name + " " + std::string(columnTypeWord(type));
  // Integer defaults are quoted too: 0 becomes DEFAULT '0', which SQLite turns back into a number
  // through the column's affinity.
  if (hasDefault()) d += " DEFAULT '" + textForm(defaultValue) + "'";
  return d;
}

// A default that cannot be read as the column's type gives null for an integer column but 0.0 for
// a real one.
Json ColumnDescriptor::rowDefault() const {
  if (!hasDefault()) return nullptr;
  switch (type) {
    case ColumnType::Integer:
      return asInteger(defaultValue) ? Json(*asInteger(defaultValue)) : Json(nullptr);
    case ColumnType::Real:
      return asReal(defaultValue) ? Json(*asReal(defaultValue)) : Json(0.0);
    default:
      return textForm(defaultValue);
  }
}

std::string IndexDescriptor::createStatement() const {
  std::string s = "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (";
  for (size_t i = 0; i < columns.size(); ++i) s += (i ? ", " : "") + columns[i];
  return s + ")";
}

// The pointer leads into the columns vector, so adding columns can invalidate it. Names match
// exactly, case included.
const ColumnDescriptor* TableDescriptor::column(std::string_view columnName) const {
  for (const auto& c : columns)
    if (c.name == columnName) return &c;
  return nullptr;
}

bool TableDescriptor::hasColumn(std::string_view columnName) const {
  // The id column is not in the list, since createStatement writes it itself, yet an index may
  // name it.
  return columnName == "id" || column(columnName) != nullptr;
}

std::string TableDescriptor::createStatement() const {
  // In SQLite this form makes id an alias of the rowid.
  std::string s = "Create table " + name + " (id integer primary key";
  for (const auto& c : columns) s += ", " + c.declaration();
  return s + ")";
}

std::string TableDescriptor::addColumnStatement(const ColumnDescriptor& c) const {
  return "ALTER TABLE " + name + " ADD COLUMN " + c.declaration();
}

const TableDescriptor* Schema::find(std::string_view tableName) const {
  for (const auto& t : tables)
    if (t.name == tableName) return &t;
  return nullptr;
}

std::string recordClassName(std::string_view tableName) {
  std::string n(tableName);
  auto ends = [&](const char* s) {
    std::string_view sv(s);
    return n.size() >= sv.size() && n.compare(n.size() - sv.size(), sv.size(), sv) == 0;
  };
  // The longer endings come first: "categories" gives "Category" and "addresses" gives "Address",
  // where dropping the "s" alone would leave "Categorie" and "Addresse".
  if (ends("ies")) n = n.substr(0, n.size() - 3) + "y";
  else if (ends("ses") || ends("oes")) n = n.substr(0, n.size() - 2);
  else if (ends("s")) n.pop_back();
  if (!n.empty()) n[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
  return n;
}

namespace {
// Blanks inside single quotes do not split. The quotes stay in the word, so parseSchema can tell
// the text '0' from the integer 0.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      cur += c;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

ColumnType modelType(const std::string& word, int lineNo) {
  if (word == "text") return ColumnType::Text;
  if (word == "integer") return ColumnType::Integer;
  if (word == "real") return ColumnType::Real;
  if (word == "unknown") return ColumnType::Unknown;
  throw std::runtime_error("schema line " + std::to_string(lineNo) + ": unknown column type " + word);
}
}  // namespace

Schema parseSchema(std::string_view text) {
  Schema schema;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    auto hash = line.find('#');
    // The cut comes before words() looks at quotes, so a default cannot contain "#".
    if (hash != std::string::npos) line.erase(hash);
    auto w = words(line);
    if (w.empty()) continue;
    // Always throws, so code after a failed check never runs and the indexing into w stays within
    // the checked size.
    auto fail = [&](const std::string& why) {
      throw std::runtime_error("schema line " + std::to_string(lineNo) + ": " + why);
    };
    if (w[0] == "table") {
      if (w.size() != 3) fail("expected: table <name> <RecordClass|->");
      TableDescriptor t;
      t.position = static_cast<int>(schema.tables.size());
      t.name = w[1];
      t.hasRecordClass = w[2] != "-";
      t.recordClass = t.hasRecordClass ? w[2] : recordClassName(w[1]);
      schema.tables.push_back(std::move(t));
    } else if (w[0] == "index") {
      // index <name> <table> <col>[,<col>...]
      if (w.size() != 4) fail("expected: index <name> <table> <columns>");
      IndexDescriptor ix{w[1], w[2], {}};
      std::string cols = w[3];
      size_t start = 0;
      // "a,b" gives a, then b. The <= lets a trailing comma yield an empty name, which the column
      // check at the end rejects.
      while (start <= cols.size()) {
        auto comma = cols.find(',', start);
        ix.columns.push_back(cols.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      schema.indexes.push_back(std::move(ix));
    } else {
      // Any other first word is a column name, so no column can be called "table" or "index".
      if (schema.tables.empty()) fail("column before any table");
      if (w.size() != 2 && w.size() != 4) fail("expected: <column> <type> [default <value>]");
      ColumnDescriptor c;
      c.name = w[0];
      c.type = modelType(w[1], lineNo);
      if (w.size() == 4) {
        if (w[2] != "default") fail("expected 'default'");
        const std::string& v = w[3];
        if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
          c.defaultValue = v.substr(1, v.size() - 2);
        } else if (auto i = parseIntegerText(v)) {
          c.defaultValue = *i;
        } else {
          fail("default must be an integer or a quoted text");
        }
      }
      schema.tables.back().columns.push_back(std::move(c));
    }
  }
  // Checked after the last line, so an index may stand above its table in the text.
  for (const auto& ix : schema.indexes) {
    const TableDescriptor* t = schema.find(ix.table);
    if (!t) throw std::runtime_error("index " + ix.name + " names unknown table " + ix.table);
    for (const auto& c : ix.columns)
      if (!t->hasColumn(c)) throw std::runtime_error("index " + ix.name + " names unknown column " + c);
  }
  return schema;
}

}  // namespace kv::db
