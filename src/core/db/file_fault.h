#pragma once
// Checking a database file without opening it as the business database.
#include <filesystem>
#include <string>

namespace kv::db {

// Why the file is not a sound SQLite database (missing, too short, not a database, failing its
// integrity check); empty when it is sound. Checks the file on a connection of its own.
std::string databaseFileFault(const std::filesystem::path& file);

}  // namespace kv::db
