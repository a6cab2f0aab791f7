#pragma once
// Checking a database file without opening it as the business database, and telling the
// application when the open book turns out to be damaged.
#include <filesystem>
#include <functional>
#include <string>

struct sqlite3;

namespace kv::db {

// Why the file is not a sound SQLite database (missing, too short, not a database, failing its
// integrity check); empty when it is sound. Checks the file on a connection of its own.
std::string databaseFileFault(const std::filesystem::path& file);

// Called with the file's path whenever a statement of the program's own connection to a file
// meets SQLite's "corrupt" or "not a database" error: at opening, in a read or in a write. It is
// called on the thread that ran the statement, possibly many times; an empty function (the
// default) does nothing.
void setDamagedFileHandler(std::function<void(const std::filesystem::path&)> handler);

// Whether a result code of SQLite says the file is damaged (corrupt, or not a database).
bool isDamagedFileCode(int code);

// Passes `code`, the result of a call on `db`, to the handler when it says the file is damaged;
// returns it.
int noteFileFault(sqlite3* db, int code);

}  // namespace kv::db
