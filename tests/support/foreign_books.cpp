/*
 * Makes SQLite files as byte vectors: complete business books, an older one, and books that are
 * wrong in one chosen way. made() runs a maker on a file in a temporary folder, folds the file
 * into one piece, reads it and removes the folder. Most makers call buildBook() for a full book,
 * close the model's connection and then alter the file with rawExec(), outside the database layer.
 * The list functions pair each book with a label and the db constant that names its expected
 * refusal.
 */
#include "support/foreign_books.h"

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "builder/business_builder.h"
#include "db/database.h"
#include "support/temp_database.h"

namespace kv::test {
namespace {
namespace fs = std::filesystem;

// Runs SQL straight through SQLite, bypassing the model's layer. sqlite3_exec takes several
// statements in one string and stops at the first that fails; those already run stay in effect
// unless the SQL opened a transaction.
void rawExec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // Copied before sqlite3_free releases the text, and guarded because a std::string cannot be made
  // from null. The handle is closed before the throw below, so a failed statement does not leave
  // the file open.
  const std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(msg);
}

// Makes a file with `make` in a new folder and returns its bytes (the side files folded in).
template <class Make>
std::vector<std::uint8_t> made(Make make) {
  const fs::path folder = makeTempFolder("kv-foreign-");
  const fs::path file = folder / "book.db";
  make(file);
  // SQLite cannot leave WAL mode while another connection holds the file, so the model's
  // connection goes first. Without the switch, recent pages could sit in the -wal file and be
  // absent from the bytes read. Some makers have already closed the file or never opened it
  // through the model.
  db::DatabaseModel::close(file);
  rawExec(file, "PRAGMA journal_mode=DELETE");
  auto bytes = fileBytes(file);
  fs::remove_all(folder);
  return bytes;
}

// The default mobile number is the one BusinessDatabase uses, so a book differs in owner only
// where the caller passes another number or uuid.
void buildBook(const fs::path& file, const std::string& name, const std::string& mobile = "9876543210",
               const std::string& userUuid = "") {
  server::NewBusiness business;
  business.name = name;
  business.gstin = "27ABCDE1234F1Z0";
  server::BusinessDatabaseBuilder().create(file, server::NewUser{mobile, "Asha Rao", "", userUuid}, business);
}

}  // namespace

std::vector<std::uint8_t> fileBytes(const fs::path& file) {
  // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector, not
  // an exception.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> businessBook(const std::string& name) {
  return made([&](const fs::path& file) { buildBook(file, name); });
}

std::vector<std::uint8_t> businessBookOf(const std::string& name, const std::string& mobile,
                                         const std::string& userUuid) {
  return made([&](const fs::path& file) { buildBook(file, name, mobile, userUuid); });
}

std::vector<ForeignBook> otherAccountsBooks(const std::string& mobile, const std::string& userUuid) {
  // Keeps the number different from the caller's: 9000000002 is used unless that is the caller's
  // own, and then 9000000003.
  const std::string otherMobile = mobile == "9000000002" ? "9000000003" : "9000000002";
  std::vector<ForeignBook> books;
  books.push_back({"another mobile number's book", businessBookOf("Other Traders", otherMobile, ""),
                   db::kAnotherAccountsBook});
  books.push_back({"another user of the same number", businessBookOf("Other Traders", mobile, ""),
                   db::kAnotherAccountsBook});
  // The user's own row stays in place and a second one is added for the same default business, so
  // finding the user in the file is not enough to tell that the book is theirs alone.
  books.push_back({"the user's book with a second user in it", made([&](const fs::path& f) {
                     buildBook(f, "Shared Traders", mobile, userUuid);
                     db::DatabaseModel::close(f);
                     rawExec(f, "INSERT INTO users (uuid, mobile, default_business) SELECT "
                                "'5e0b8c1e-0000-1000-8000-0000000000ff', '" + otherMobile +
                                    "', default_business FROM users LIMIT 1;");
                   }),
                   db::kAnotherAccountsBook});
  return books;
}

std::vector<std::uint8_t> olderBook(const std::string& name, const std::string& userUuid) {
  return made([&](const fs::path& file) {
    buildBook(file, name, "9876543210", userUuid);
    db::DatabaseModel::close(file);
    // The business rows stay as built; two tables, one column and the version number go, so the
    // book is old in its schema and not in its data.
    rawExec(file,
            "DROP TABLE kv_table_registry; DROP TABLE kv_sequences; ALTER TABLE user_business DROP COLUMN "
            "license_no; PRAGMA user_version = 0;");
  });
}

std::vector<ForeignBook> foreignBooks() {
  std::vector<ForeignBook> books;
  books.push_back({"one unrelated table", made([](const fs::path& f) {
                     rawExec(f, "CREATE TABLE recipes (id integer primary key, name text); INSERT INTO recipes "
                                "(name) VALUES ('dal'), ('rice');");
                   }),
                   db::kNotABusinessBook});
  books.push_back({"only users", made([](const fs::path& f) {
                     rawExec(f, "CREATE TABLE users (id integer primary key, uuid text, mobile text, "
                                "default_business text); INSERT INTO users (uuid, mobile, default_business) VALUES "
                                "('5e0b8c1e-0000-1000-8000-000000000001', '9876543210', 'b-1');");
                   }),
                   db::kNotABusinessBook});
  // Everything but the version number is as the builder made it, so that number alone separates
  // this book from one that can be opened.
  books.push_back({"a newer user version", made([](const fs::path& f) {
                     buildBook(f, "Newer Traders");
                     db::DatabaseModel::close(f);
                     rawExec(f, "PRAGMA user_version = 2;");
                   }),
                   db::kNewerBusinessBook});
  // Opening the model creates its tables without the builder's rows. The inserted user then names
  // a business, b-1, that has no row of its own.
  books.push_back({"the model's tables but no business row", made([](const fs::path& f) {
                     db::RE_ZARIRAROdb(f).open();
                     db::DatabaseModel::close(f);
                     rawExec(f, "INSERT INTO users (uuid, mobile, default_business) VALUES "
                                "('5e0b8c1e-0000-1000-8000-000000000001', '9876543210', 'b-1');");
                   }),
                   db::kNotABusinessBook});
  // The table remains and only its rows go, so a look at table names alone would not notice.
  books.push_back({"a business without its chart of accounts", made([](const fs::path& f) {
                     buildBook(f, "Chartless Traders");
                     db::DatabaseModel::close(f);
                     rawExec(f, "DELETE FROM chart_of_accounts;");
                   }),
                   db::kNotABusinessBook});
  // The list is a temporary that nobody else reads, so each book's bytes are moved instead of
  // copied.
  for (auto& hostile : hostileBooks()) books.push_back(std::move(hostile));
  return books;
}

// Creating a view does not run it, so the file is quick to make. The recursion has no end
// condition: a query that stops after one row returns, while one that counts or sorts users never
// finishes. The mobile number is the usual one in every row, and the businesses run b-1, b-2 and
// so on.
std::vector<std::uint8_t> endlessViewBook() {
  return made([](const fs::path& f) {
    rawExec(f, "CREATE TABLE user_business (id integer primary key, business_uuid text, business_name text); "
               "CREATE TABLE chart_of_accounts (id integer primary key, business_uuid text); "
               "CREATE VIEW users AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
               "SELECT i AS id, '5e0b8c1e-0000-1000-8000-000000000001' AS uuid, '9876543210' AS mobile, "
               "'b-' || i AS default_business FROM n; "
               "PRAGMA user_version = 1;");
  });
}

// The index is first built on a cheap expression, which is 300000000 for every row because x runs
// from 1 to 1,000 and x<0 is 0. Editing sqlite_master changes the text without rebuilding the
// index. The new expression swaps one character for another, so its length is 300000000 too and
// the stored entries still agree with it. Naming x ties the expression to the row. Creating the
// index from the final text would pay the full cost here.
std::vector<std::uint8_t> indexBombBook() {
  return made([](const fs::path& f) {
    buildBook(f, "Indexed Traders");
    db::DatabaseModel::close(f);
    // Built cheaply as written; the stored text then makes 300 MB and turns it over four times for
    // each of the 1,000 rows an integrity check compares with the index.
    rawExec(f, "CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
               "INSERT INTO t SELECT i FROM n; CREATE INDEX i ON t(300000000+(x<0)); "
               "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX i ON "
               "t(length(replace(replace(replace(replace(printf(''%.*c'',300000000+(x<0),''x''),''x'',''y''),''y'',''x''),"
               "''x'',''y''),''y'',''x'')))' WHERE type = 'index' AND name = 'i'; PRAGMA writable_schema = OFF;");
  });
}

std::vector<std::uint8_t> checkBombBook() {
  return made([](const fs::path& f) {
    buildBook(f, "Checked Traders");
    db::DatabaseModel::close(f);
    // Cuts the closing bracket off the stored CREATE TABLE text and appends the constraint with a
    // new one, so "party (a)" becomes "party (a, CHECK (...))". This relies on the text ending in
    // that bracket. The condition is true for every row, so it refuses nothing and shows only in
    // the work each write causes.
    rawExec(f, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = substr(sql, 1, length(sql) - 1) || "
               "', CHECK (length(replace(printf(''%.*c'', 300000000 + (id < 0), ''x''), ''x'', ''y'')) > 0))' "
               "WHERE type = 'table' AND name = 'party'; PRAGMA writable_schema = OFF;");
  });
}

std::vector<ForeignBook> hostileBooks() {
  std::vector<ForeignBook> books;
  books.push_back({"users a view that never ends", endlessViewBook(), db::kNotABusinessBook});
  // The view returns the same rows under the old name, so queries read as before; only the
  // object's type in the schema gives it away.
  books.push_back({"the chart of accounts a view over the book's own rows", made([](const fs::path& f) {
                     buildBook(f, "Viewed Traders");
                     db::DatabaseModel::close(f);
                     rawExec(f, "ALTER TABLE chart_of_accounts RENAME TO accounts_rows; CREATE VIEW chart_of_accounts "
                                "AS SELECT * FROM accounts_rows;");
                   }),
                   db::kNotABusinessBook});
  // The rows are untouched when the file is made; the trigger acts only at the first journal entry
  // inserted, when it empties party.
  books.push_back({"a trigger the program does not make", made([](const fs::path& f) {
                     buildBook(f, "Triggered Traders");
                     db::DatabaseModel::close(f);
                     rawExec(f, "CREATE TRIGGER tidy AFTER INSERT ON txn_common_journal BEGIN DELETE FROM party; END;");
                   }),
                   db::kNotABusinessBook});
  // The name is a known one but the table and body are not, so matching triggers by name alone
  // would let it through. The drop comes first because SQLite refuses a second trigger of the same
  // name.
  books.push_back({"a totals trigger's name on another table", made([](const fs::path& f) {
                     buildBook(f, "Misnamed Traders");
                     db::DatabaseModel::close(f);
                     rawExec(f, "DROP TRIGGER IF EXISTS kv_totals_journal_insert; CREATE TRIGGER "
                                "kv_totals_journal_insert AFTER INSERT ON party BEGIN DELETE FROM party; END;");
                   }),
                   db::kNotABusinessBook});
  books.push_back({"an index whose expression is cheap to build and dear to check", indexBombBook(),
                   db::kNotABusinessBook});
  books.push_back({"a CHECK constraint that makes 300 MB for each row written", checkBombBook(),
                   db::kNotABusinessBook});
  // The cost falls on inserts that leave the column out, since that is when SQLite evaluates a
  // default; the value kept is just the number 300000000. The column goes in through the schema
  // text because ALTER TABLE restricts defaults that are expressions in brackets.
  books.push_back({"a default that makes 300 MB for each row written", made([](const fs::path& f) {
                     buildBook(f, "Defaulted Traders");
                     db::DatabaseModel::close(f);
                     rawExec(f, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = substr(sql, 1, "
                                "length(sql) - 1) || ', bomb text DEFAULT (length(printf(''%.*c'', 300000000, ''x''))))' "
                                "WHERE type = 'table' AND name = 'party'; PRAGMA writable_schema = OFF;");
                   }),
                   db::kNotABusinessBook});
  return books;
}

}  // namespace kv::test
