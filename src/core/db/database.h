#pragma once
// The business database file and its four raw operations. Every model object works on the
// one open connection of the file's path; the connection is opened on first use, when the
// file is created if needed, brought to user version 1 and reconciled with the schema.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/value.h"

namespace kv::db {

inline constexpr const char* kDatabaseFileName = "RE_ZARIRARO.db";

// The folder the database file lives in; the application and tests set it before first use.
// Without a setting it is "databases" in the application's data folder
// (platform::applicationDataFolder), whatever the working folder.
void setDatabaseFolder(const std::filesystem::path& folder);
std::filesystem::path databaseFolder();
// The one function that gives the database file's path to everyone.
std::filesystem::path databasePath();

class DatabaseError : public std::runtime_error {
 public:
  // What kind of failure, where a caller must tell them apart (the start-up check does).
  enum class Kind {
    other,
    damaged,      // the file is not a sound database
    cannotWrite,  // the file or its folder cannot be written (read-only, not allowed)
    noSpace,      // the disk is full
    outOfDate,    // a table could not be brought up to date with the schema; nothing was changed
  };
  using std::runtime_error::runtime_error;
  DatabaseError(const std::string& what, Kind kind, std::string subject = {})
      : std::runtime_error(what), kind_(kind), subject_(std::move(subject)) {}
  Kind kind() const { return kind_; }
  // What the failure is about, where the kind has one: the table that could not be brought up to
  // date.
  const std::string& subject() const { return subject_; }

 private:
  Kind kind_ = Kind::other;
  std::string subject_;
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

  // Replaces the database file by the given bytes. They are written to a new file beside the
  // database, synced, and checked (SQLite header, integrity check, a business book of a version
  // this program knows: see businessBookProblem; with an owner, the owner's book: see
  // bookOwnerProblem); only then is the connection closed and the new file put in place by
  // installBook. The next operation opens the new file and reconciles it afresh. A power cut at
  // any moment leaves the old book or the new one whole. On any failure the old file and its
  // copies stay as they were, nothing of the new file is left and DatabaseError says why.
  void replaceDatabaseFile(std::span<const std::uint8_t> bytes, const BookOwner* owner = nullptr) const;
  // The same for the `size` bytes of an open file from its start (`fd`, read from where it
  // stands), copied piece by piece: a book of any size is never held in memory.
  // A file that ends before its size fails as a file that cannot be read.
  void replaceDatabaseFile(int fd, std::int64_t size, const BookOwner* owner = nullptr) const;

  // Opens the file now (creating and reconciling it) and raises any error of opening. A book that
  // cannot be written (a read-only file or folder) is not opened: DatabaseError of kind
  // cannotWrite. A table that cannot be brought up to date leaves the file as it was: outOfDate.
  void open() const;

  // Closes every open connection of the process (tests, shutdown). The next operation reopens.
  static void closeAll();
  // Closes the connection of one file, folding its log into it, so the file can be copied or sent.
  static void close(const std::filesystem::path& path);

 private:
  // The replacement, with the new file written by `write` (to the open descriptor; false with
  // errno set when it fails).
  void replaceWith(const std::function<bool(int fd)>& write, const BookOwner* owner) const;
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
// A backup offered in the book's place whose file is damaged: it is refused, and the books stay
// as they were.
inline constexpr const char* kDamagedBackup = "This backup file is damaged. Your books are unchanged.";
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
// The businesses a book holds (its user_business rows) and whether any of its rows is kept under
// a business it does not hold; none when it cannot be read as a business book within its bound.
struct BookBusinesses {
  std::vector<std::string> held;  // sorted
  bool rowsOfOthers = false;
};
std::optional<BookBusinesses> readBookBusinesses(const std::filesystem::path& file);

// Earlier books kept beside a book that was replaced. A good copy is named after the book,
// ".previous-" and the moment it was put aside; of those, the newest kKeptCopies distinct ones of
// each book (BookIdentity::key: its user and business, so one user's copies never push out
// another's) stay, and besides them the oldest copy of each book always stays. A book
// that was damaged when it was replaced is kept apart, as ".damaged-" and the moment, and never
// counts among the good copies; the newest kKeptDamaged of those stay. A copy keeps its log
// ("-wal") beside it when the book had one, and goes with its side files when it is pruned.
inline constexpr std::size_t kKeptCopies = 10;
inline constexpr std::size_t kKeptDamaged = 3;
// The good copies kept beside the file at `path`, newest first.
std::vector<std::filesystem::path> previousCopies(const std::filesystem::path& path = databasePath());
// The damaged books kept beside it, newest first.
std::vector<std::filesystem::path> damagedCopies(const std::filesystem::path& path = databasePath());

// A good copy of a book as a user chooses among them: the file, the business it holds and the
// moment it was put aside (epoch milliseconds). Read without leaving anything beside the copy.
struct KeptCopy {
  std::filesystem::path file;
  std::string businessName;
  std::string userUuid;
  std::int64_t savedAt = 0;
};
// previousCopies with their business and moment, newest first.
std::vector<KeptCopy> keptCopies(const std::filesystem::path& path = databasePath());

// Before the file at `target` is replaced by the file `incoming`: keeps it beside itself under a
// dated name (damaged books apart), unless its bytes equal those of `incoming` or of a good copy
// kept already (a book never lost, and no copy made twice). The copy is a second name of the same
// file where the file system allows, else a copy synced before it is named. Raises DatabaseError
// when the copy cannot be made.
void keepEarlierCopy(const std::filesystem::path& target, const std::filesystem::path& incoming);
// Keeps another book (a file of its own, checked by the caller) beside the file at `target` as an
// earlier copy, as a replacement keeps the file it replaces (none when the same bytes are kept
// already, or are the file itself), and prunes the copies. Raises DatabaseError when it cannot.
void keepBookAsCopy(const std::filesystem::path& book, const std::filesystem::path& target);
// Sets the book at `target` apart with its log, byte for byte, as a damaged copy beside it (the
// book copied, its log moved under the copy's name), and leaves the book without its log: for a
// log found not to belong to the book. Call before anything opens the book. Returns the copy.
// Raises DatabaseError when it cannot (the book and its log then stay as they were).
std::filesystem::path setApartWithLog(const std::filesystem::path& target);
// Sets the book at `target` and its side files ("-wal", "-shm", "-journal", those present) apart
// byte for byte as a damaged copy beside it, each copied and synced, and leaves them where they
// are: done before anything opens a book found damaged. None is made when the newest damaged copy
// holds the same bytes already. Returns the copy. Raises DatabaseError when it cannot (nothing
// is left of a copy begun).
std::filesystem::path setApartForRecovery(const std::filesystem::path& target);
// Removes the copies beside `target` beyond those kept (see kKeptCopies, kKeptDamaged), each with
// its side files, and what a copy cut short by a stop left behind.
void pruneEarlierCopies(const std::filesystem::path& target);
// Puts the checked file `incoming` in place of `target`, whose connection must be closed: the old
// file kept (keepEarlierCopy), its side files removed, the new one renamed into place, the folder
// synced, the copies pruned. Raises DatabaseError (the old file stays) when a step fails.
void installBook(const std::filesystem::path& incoming, const std::filesystem::path& target);
// Removes a file's side files ("-wal", "-shm", "-journal").
void removeSideFiles(const std::filesystem::path& file);
// The moment (epoch milliseconds) a copy's dated name gives; none for another name.
std::optional<std::int64_t> copyMoment(const std::filesystem::path& copy);
// The newest of them (the file the last replacement put aside); `path` + ".previous" when none
// is kept, the name an earlier copy had before copies were dated.
std::filesystem::path previousDatabasePath(const std::filesystem::path& path);

// Whether the book at `file` was found damaged in this run (by a statement of the program's own
// connection or by databaseFileFault): it is then kept apart when it is replaced.
bool knownDamaged(const std::filesystem::path& file);

}  // namespace kv::db
