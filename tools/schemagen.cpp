// Generates the typed record classes of the business database and the compiled-in schema text
// from the schema description. Usage: kv_schemagen <schema.txt> <output folder>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "db/schema.h"

using kv::db::ColumnType;
using kv::db::Schema;
using kv::db::TableDescriptor;

namespace {

// Record-class writes exist only for the tables listed here.
bool hasRecordWrites(const TableDescriptor& t) { return t.name == "setting_financial"; }

const char* cppType(ColumnType t) {
  switch (t) {
    case ColumnType::Integer: return "std::optional<std::int64_t>";
    case ColumnType::Real: return "std::optional<double>";
    default: return "std::optional<std::string>";
  }
}

const char* enumName(ColumnType t) {
  switch (t) {
    case ColumnType::Integer: return "ColumnType::Integer";
    case ColumnType::Real: return "ColumnType::Real";
    case ColumnType::Unknown: return "ColumnType::Unknown";
    default: return "ColumnType::Text";
  }
}

std::string cppString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string defaultInitializer(const kv::db::ColumnDescriptor& c) {
  kv::Json v = c.rowDefault();
  if (v.is_null()) return {};
  if (c.type == ColumnType::Integer) return std::to_string(v.get<std::int64_t>());
  if (c.type == ColumnType::Real) return kv::realText(v.get<double>());
  return "std::string(" + cppString(v.get<std::string>()) + ")";
}

void writeHeader(std::ostream& h, const Schema& schema) {
  h << "#pragma once\n// Generated from the schema description by kv_schemagen. Do not edit.\n"
       "#include <cstdint>\n#include <optional>\n#include <string>\n#include <string_view>\n#include <vector>\n\n"
       "#include \"db/query.h\"\n\nnamespace kv::db {\n\n";
  for (const TableDescriptor& t : schema.tables) {
    const std::string& R = t.recordClass;
    h << "// ---- " << t.name << "\n";
    h << "struct Table" << R << " {\n  static constexpr std::string_view kName = " << cppString(t.name)
      << ";\n  static const std::string& tableName();\n  static const TableDescriptor& descriptor();\n};\n\n";
    if (!t.hasRecordClass) continue;
    h << "class " << R << "FilterBuilder;\nusing " << R << "Field = ColumnCondition<" << R << "FilterBuilder>;\n\n";
    h << "class " << R << " {\n public:\n  static constexpr std::string_view kTableName = " << cppString(t.name)
      << ";\n\n  std::optional<std::int64_t> id;\n";
    for (const auto& c : t.columns) h << "  " << cppType(c.type) << " " << c.name << ";\n";
    h << "\n  " << R << "();  // defaults set\n"
      << "  void setDefaultValues();\n"
      << "  static " << R << " fromMap(const Json& map, bool setDefaultValues = true);\n"
      << "  static " << R << " blank();  // every column null, defaults not set\n"
      << "  static std::vector<" << R << "> fromMapList(const std::vector<Json>& maps, bool setDefaultValues = true);\n"
      << "  Json toMap() const;\n  std::string toJson() const;\n"
      << "  " << R << "FilterBuilder select(std::vector<std::string> columnsToSelect = {}) const;\n"
      << "  " << R << "FilterBuilder distinct(std::vector<std::string> columns) const;\n";
    if (hasRecordWrites(t))
      h << "  // Updates the row when it has a key other than 0, else inserts it and takes the new key;\n"
           "  // a failed write gives nothing.\n"
           "  std::optional<std::int64_t> save();\n  std::optional<std::int64_t> saveAs();\n"
           "  std::optional<std::int64_t> upsert();\n";
    h << "};\n\n";
    h << "class " << R << "FilterBuilder : public FilterBuilderBase<" << R << "FilterBuilder, " << R << "> {\n public:\n"
      << "  using FilterBuilderBase::FilterBuilderBase;\n"
      << "  " << R << "Field id() { return condition_(\"id\", ColumnType::Integer); }\n";
    for (const auto& c : t.columns)
      h << "  " << R << "Field " << c.name << "() { return condition_(" << cppString(c.name) << ", " << enumName(c.type)
        << "); }\n";
    h << "};\n\n";
    h << "struct " << R << "Fields {\n  static inline const ColumnRef id{\"id\", ColumnType::Integer};\n";
    for (const auto& c : t.columns)
      h << "  static inline const ColumnRef " << c.name << "{" << cppString(c.name) << ", " << enumName(c.type) << "};\n";
    h << "};\n\n";
    h << "class " << R << "Manager : public TableProvider {\n public:\n  " << R << "Manager() : TableProvider("
      << cppString(t.name) << ") {}\n};\n\n";
    h << "inline " << R << "FilterBuilder " << R << "::select(std::vector<std::string> columnsToSelect) const {\n  return "
      << R << "FilterBuilder(std::move(columnsToSelect));\n}\n";
    h << "inline " << R << "FilterBuilder " << R << "::distinct(std::vector<std::string> columns) const {\n  return " << R
      << "FilterBuilder(std::move(columns), true);\n}\n\n";
  }
  // A record's values without its map, for the writes that put many rows of one table.
  h << "// The record's values in the order of its map: the key, then every column in table order.\n";
  for (const TableDescriptor& t : schema.tables)
    if (t.hasRecordClass) h << "std::vector<Json> columnValues(const " << t.recordClass << "& record);\n";
  h << "\n}  // namespace kv::db\n";
}

void writeSource(std::ostream& s, const Schema& schema) {
  s << "// Generated from the schema description by kv_schemagen. Do not edit.\n#include \"db/records.h\"\n"
       "\nnamespace kv::db {\n\n";
  for (const TableDescriptor& t : schema.tables) {
    const std::string& R = t.recordClass;
    s << "const std::string& Table" << R << "::tableName() {\n  static const std::string n(kName);\n  return n;\n}\n";
    s << "const TableDescriptor& Table" << R << "::descriptor() {\n  static const TableDescriptor& d = table(kName);\n"
      << "  return d;\n}\n\n";
    if (!t.hasRecordClass) continue;
    s << R << "::" << R << "() { setDefaultValues(); }\n\n";
    s << "void " << R << "::setDefaultValues() {\n";
    for (const auto& c : t.columns) {
      std::string init = defaultInitializer(c);
      if (!init.empty()) s << "  if (!" << c.name << ") " << c.name << " = " << init << ";\n";
    }
    s << "}\n\n";
    s << R << " " << R << "::blank() {\n  " << R << " r;\n";
    for (const auto& c : t.columns)
      if (c.hasDefault()) s << "  r." << c.name << ".reset();\n";
    s << "  return r;\n}\n\n";
    s << R << " " << R << "::fromMap(const Json& map, bool setDefaultValues) {\n  " << R << " r;\n"
      << "  if (!setDefaultValues) r = " << R << "::blank();\n";
    s << "  readId(r.id, map);\n";
    for (const auto& c : t.columns) s << "  readField(r." << c.name << ", map, " << cppString(c.name) << ");\n";
    s << "  return r;\n}\n\n";
    s << "std::vector<" << R << "> " << R << "::fromMapList(const std::vector<Json>& maps, bool setDefaultValues) {\n"
      << "  std::vector<" << R << "> out;\n  out.reserve(maps.size());\n"
      << "  for (const auto& m : maps) out.push_back(fromMap(m, setDefaultValues));\n  return out;\n}\n\n";
    // The columns appended in order to an object sized for them: no name looked up among those
    // before it, and no pairs copied as the object grows (their keys are const).
    s << "Json " << R << "::toMap() const {\n  Json m = Json::object();\n"
      << "  auto& fields = m.get_ref<Json::object_t&>();\n  fields.reserve(" << t.columns.size() + 1 << ");\n"
      << "  fields.emplace_back(\"id\", fieldJson(id));\n";
    for (const auto& c : t.columns)
      s << "  fields.emplace_back(" << cppString(c.name) << ", fieldJson(" << c.name << "));\n";
    s << "  return m;\n}\n\n";
    s << "std::string " << R << "::toJson() const { return toMap().dump(); }\n\n";
    s << "std::vector<Json> columnValues(const " << R << "& record) {\n  std::vector<Json> values;\n"
      << "  values.reserve(" << t.columns.size() + 1 << ");\n  values.push_back(fieldJson(record.id));\n";
    for (const auto& c : t.columns) s << "  values.push_back(fieldJson(record." << c.name << "));\n";
    s << "  return values;\n}\n\n";
    if (hasRecordWrites(t)) {
      s << "std::optional<std::int64_t> " << R << "::save() {\n  auto key = saveRow(std::string(kTableName), toMap());\n"
        << "  if (key) id = key;\n  return key;\n}\n";
      s << "std::optional<std::int64_t> " << R << "::saveAs() {\n  id.reset();\n  return save();\n}\n";
      s << "std::optional<std::int64_t> " << R << "::upsert() {\n  auto key = upsertRow(std::string(kTableName), toMap());\n"
        << "  if (key) id = key;\n  return key;\n}\n\n";
    }
  }
  s << "}  // namespace kv::db\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kv_schemagen <schema.txt> <output folder>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  Schema schema;
  try {
    schema = kv::db::parseSchema(text);
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  const std::string out = argv[2];
  {
    std::ofstream h(out + "/records.h");
    writeHeader(h, schema);
  }
  {
    std::ofstream s(out + "/records.cpp");
    writeSource(s, schema);
  }
  {
    std::ofstream t(out + "/schema_text.cpp");
    t << "// Generated from the schema description by kv_schemagen. Do not edit.\n#include \"db/schema.h\"\n\n"
         "namespace kv::db {\nstd::string_view schemaText() {\n  static const char text[] = R\"KVSCHEMA(" << text
      << ")KVSCHEMA\";\n  return {text, sizeof(text) - 1};\n}\n}  // namespace kv::db\n";
  }
  return 0;
}
