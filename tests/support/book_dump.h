#pragma once
// The whole book as another program reads it: the text of `sqlite3 .dump` (the SQLite shell),
// read-only beside the program's own connection.
#include <cstdio>
#include <filesystem>
#include <string>

#include "db/database.h"

namespace kv::test {

inline std::string dumpOfBook(const std::filesystem::path& file = db::databasePath()) {
  const std::string command = "sqlite3 -readonly '" + file.string() + "' .dump";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(sqlite3 could not be started)";
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) out += "(sqlite3 failed)";
  return out;
}

}  // namespace kv::test
