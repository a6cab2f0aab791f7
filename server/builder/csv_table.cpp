/*
 * Turns CSV text into a header and rows of the same width: libcsv calls back for each field and
 * record, a collector gathers them, and the first record becomes the header.
 */
#include "builder/csv_table.h"

#include <csv.h>

#include <stdexcept>

namespace kv::server {
namespace {
struct Collector {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> current;
};

void onField(void* data, size_t len, void* state) {
  auto* c = static_cast<Collector*>(state);
  c->current.emplace_back(static_cast<const char*>(data), len);
}

void onRecord(int, void* state) {
  auto* c = static_cast<Collector*>(state);
  c->records.push_back(std::move(c->current));
  // A moved-from vector has unspecified contents, so this makes the next record start empty.
  c->current.clear();
}
}  // namespace

CsvTable parseCsv(std::string_view text, const std::string& source) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0)
    throw std::runtime_error("cannot start the CSV reader");
  Collector c;
  const size_t used = csv_parse(&parser, text.data(), text.size(), onField, onRecord, &c);
  // csv_fini delivers a last record that has no newline and, in strict mode, fails on an unclosed
  // quote.
  if (used != text.size() || csv_fini(&parser, onField, onRecord, &c) != 0) {
    std::string why = csv_strerror(csv_error(&parser));
    csv_free(&parser);
    throw std::runtime_error(source + ": " + why);
  }
  csv_free(&parser);
  CsvTable table;
  if (c.records.empty()) throw std::runtime_error(source + ": no header row");
  table.header = std::move(c.records.front());
  for (size_t i = 1; i < c.records.size(); ++i) {
    // The header counts as row 1, so i = 1 is reported as row 2; quoted line breaks can make this
    // differ from the text's line number.
    if (c.records[i].size() != table.header.size())
      throw std::runtime_error(source + ": row " + std::to_string(i + 1) + " has " +
                               std::to_string(c.records[i].size()) + " fields, the header " +
                               std::to_string(table.header.size()));
    table.rows.push_back(std::move(c.records[i]));
  }
  return table;
}

}  // namespace kv::server
