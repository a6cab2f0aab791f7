#pragma once
// The business database file and its four raw operations. Every model object works on the
// one open connection of the file's path; the connection is opened on first use, when the
// file is created if needed, brought to user version 1 and reconciled with the schema.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/value.h"

namespace kv::db {

inline constexpr const char* kDatabaseFileName = "RE_ZARIRARO.db";

// The folder the database file lives in; the application and tests set it before first use.
// Without a setting it is "databases" under the current working directory, made absolute.
void setDatabaseFolder(const std::filesystem::path& folder);
std::filesystem::path databaseFolder();
// The one function that gives the database file's path to everyone.
std::filesystem::path databasePath();

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One SQL statement with "?" places and the values bound to them in order.
struct Statement {
  std::string sql;
  std::vector<Json> args;
  // When not empty, a batch fails with this text (and writes nothing) if the statement
  // changed no row: an update or delete that must find its row says so here.
  std::string unchangedError = {};
};

struct BatchResult {
  bool success = true;
  std::string error;
};

struct WriteResult {
  bool success = true;
  std::string error;
  std::int64_t lastInsertId = 0;
  std::int64_t changes = 0;
};

// Whose book a file is: the signed-in user a book must belong to before it takes the place of
// the current one.
struct BookOwner {
  std::string mobile;
  std::string userUuid;  // empty when not known: the mobile number alone is compared
  std::string defaultBusiness;  // empty when not known: any business of the user's in the file
};

class DatabaseModel {
 public:
  // Works on the file at databasePath() as it is when the call is made.
  DatabaseModel();
  explicit DatabaseModel(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // Runs one SELECT with "?" places; rows as maps from result-column name to value.
  // Errors are raised as DatabaseError.
  std::vector<Json> queryRows(const std::string& sql, const std::vector<Json>& args = {}) const;

  // The first value of the first row, or null without rows. " LIMIT 1" is appended only to a
  // statement that does not limit itself and does not end with ";"; otherwise one row is stepped.
  Json queryScalar(const std::string& sql, const std::vector<Json>& args = {}) const;

  // Runs the statements in order in one transaction; the first failure rolls everything back
  // and is reported with the database's error text. Never raises for an SQL error.
  BatchResult executeBatch(const std::vector<Statement>& statements) const;

  // Runs one write statement on its own (record-class writes); never raises for an SQL error.
  WriteResult executeWrite(const Statement& statement) const;

  // Replaces the database file by the given bytes. They are written to a temporary file beside
  // the database and checked (SQLite header, integrity check, a business book of a version this
  // program knows: see businessBookProblem; with an owner, the owner's book: see
  // bookOwnerProblem); only then is the connection closed, the old file kept as a dated copy
  // (keepEarlierCopy), the new one renamed into place, the side files removed and the copies
  // pruned (pruneEarlierCopies). The next operation opens the new file and reconciles it afresh.
  // On any failure the old file and its copies stay as they were and DatabaseError says why.
  void replaceDatabaseFile(std::span<const std::uint8_t> bytes, const BookOwner* owner = nullptr) const;

  // Opens the file now (creating and reconciling it) and raises any error of opening.
  void open() const;

  // Closes every open connection of the process (tests, shutdown). The next operation reopens.
  static void closeAll();
  // Closes the connection of one file, folding its log into it, so the file can be copied or sent.
  static void close(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
};

// The business database model: the file "RE_ZARIRARO.db" and its 57 tables.
class RE_ZARIRAROdb : public DatabaseModel {
 public:
  using DatabaseModel::DatabaseModel;
};

// The user version of the books this program writes; an older book is brought up to it when
// opened, a newer one is not taken in place of the current book.
inline constexpr std::int64_t kSchemaVersion = 1;
inline constexpr const char* kNotABusinessBook = "The file is not a backup of a business book";
inline constexpr const char* kNewerBusinessBook =
    "The book comes from a newer version of the program. Please update the program to restore it.";
// Empty when the file is a business book this program can take: a user whose default business
// is in the file with its chart of accounts, and a user version not above kSchemaVersion. Else
// the plain reason (kNotABusinessBook or kNewerBusinessBook). Opens the file read-only.
std::string businessBookProblem(const std::filesystem::path& file);

inline constexpr const char* kAnotherAccountsBook = "This backup belongs to another account";
// Empty when every user row of the file is the owner (mobile number, and uuid and default
// business where the owner names them) and the owner's default business is in the file with its
// chart of accounts; else kAnotherAccountsBook. Opens the file read-only.
std::string bookOwnerProblem(const std::filesystem::path& file, const BookOwner& owner);

// What a book says of itself: its user and that user's default business, or for a book without
// a user row (one signed out of) its first business. Empty texts where the file has none.
struct BookIdentity {
  std::string userUuid;
  std::string mobile;
  std::string businessUuid;
  std::string businessName;
  // The user and business together, which tell one user's book from another's; empty when the
  // file names neither.
  std::string key() const;
};
// Read from the file opened read-only; none when it cannot be read as a database.
std::optional<BookIdentity> readBookIdentity(const std::filesystem::path& file);

// How many of the newest earlier files are kept beside a file replaced; besides them the oldest
// copy of each book (BookIdentity::key) always stays.
inline constexpr std::size_t kKeptCopies = 5;
// The earlier files kept beside the file at `path` by keepEarlierCopy, newest first.
std::vector<std::filesystem::path> previousCopies(const std::filesystem::path& path = databasePath());
// Before the file at `target` is replaced by the file `incoming`: keeps it beside itself under a
// dated name, unless its bytes equal those of `incoming` or of a copy kept already (a book never
// lost, and no copy made twice). Raises DatabaseError when the copy cannot be made.
void keepEarlierCopy(const std::filesystem::path& target, const std::filesystem::path& incoming);
// Removes the copies beside `target` beyond the newest kKeptCopies, except the oldest copy of
// each book.
void pruneEarlierCopies(const std::filesystem::path& target);
// The moment (epoch milliseconds) a copy's dated name gives; none for another name.
std::optional<std::int64_t> copyMoment(const std::filesystem::path& copy);
// The newest of them (the file the last replacement put aside); `path` + ".previous" when none
// is kept, the name an earlier copy had before copies were dated.
std::filesystem::path previousDatabasePath(const std::filesystem::path& path);

}  // namespace kv::db
