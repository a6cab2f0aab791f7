/*
 * Parses the compiled-in schema text once and serves table lookups from that shared copy.
 */
#include "db/schema.h"

#include <stdexcept>

namespace kv::db {

const Schema& businessSchema() {
  // Initialised on the first call, thread-safely; if parsing throws, the next call tries again.
  static const Schema schema = parseSchema(schemaText());
  return schema;
}

const TableDescriptor& table(std::string_view tableName) {
  const TableDescriptor* t = businessSchema().find(tableName);
  if (!t) throw std::out_of_range("unknown table " + std::string(tableName));
  return *t;
}

}  // namespace kv::db
