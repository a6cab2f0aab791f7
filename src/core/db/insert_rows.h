#pragma once
// Consecutive inserts of one row each, with one text, run as inserts of several rows: SQLite
// sets a row trigger's program up once per statement, not once per row, and steps, resets and
// binds once per statement too. A document writes its lines, postings and stock movements so,
// dozens of one text in a row.
#include <cstddef>
#include <string>
#include <vector>

#include "db/database.h"

namespace kv::db {

// A run of statements[first, first + rows) to be written by one statement: when `rows` is more
// than one, every one of them is the same plain insert of one row of "?" places.
struct RowGroup {
  std::size_t first = 0;
  std::size_t rows = 1;
};

// How a batch's statements are run, in order: each on its own, or runs of one plain insert (at
// least two, none with an `unchangedError`) in groups of a few fixed sizes (so that a handful of
// texts serve every count of rows).
std::vector<RowGroup> rowGroups(const std::vector<Statement>& statements);

// The insert of `rows` rows for the plain one-row insert `sql` ("INSERT ... VALUES (?, ..., ?)").
std::string insertOfRows(const std::string& sql, std::size_t rows);

}  // namespace kv::db
