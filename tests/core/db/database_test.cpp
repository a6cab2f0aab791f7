#include "db/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "db/book_check.h"
#include "db/file_fault.h"
#include "db/running_totals.h"
#include "db/insert_rows.h"
#include "db/read_transaction.h"
#include "db/write_transaction.h"
#include "db/row_cursor.h"
#include "db/schema.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "support/book_dump.h"
#include "support/foreign_books.h"
#include "support/temp_database.h"
#include "support/unwritable.h"

namespace kv::db {
namespace {

using ::testing::HasSubstr;

// Runs raw SQL on a file outside the model, to prepare fixtures as another program would.
void writeOffered(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void rawExec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The CREATE text as stored; SQLite writes its first two words in capitals.
std::string storedCreate(const DatabaseModel& db, const std::string& name) {
  auto sql = db.queryScalar("SELECT sql FROM sqlite_master WHERE name = ?", {name}).get<std::string>();
  if (sql.rfind("CREATE TABLE ", 0) == 0) sql.replace(0, 13, "Create table ");
  return sql;
}

class DatabaseTest : public ::testing::Test {
 protected:
  test::TempDatabase temp;
  RE_ZARIRAROdb db;
};

TEST_F(DatabaseTest, NewFileGetsVersionBookkeepingAndTablesInCreationOrder) {
  EXPECT_EQ(databasePath().filename(), "RE_ZARIRARO.db");
  EXPECT_EQ(db.queryScalar("PRAGMA user_version"), 1);
  auto rows = db.queryRows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid");
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r["name"]);
  ASSERT_EQ(names.size(), 64u);
  EXPECT_EQ(names[0], "kv_table_registry");
  EXPECT_EQ(names[1], "kv_sequences");
  for (size_t i = 0; i < 57; ++i) EXPECT_EQ(names[i + 2], businessSchema().tables[i].name);
  // The running totals, outside the model's tables.
  EXPECT_EQ(names[59], "kv_account_day_totals");
  EXPECT_EQ(names[60], "kv_item_day_totals");
  EXPECT_EQ(names[61], "kv_account_day_recent");
  EXPECT_EQ(names[62], "kv_item_day_recent");
  EXPECT_EQ(names[63], "kv_totals_info");
  EXPECT_EQ(storedCreate(db, "txn_common_journal"), table("txn_common_journal").createStatement());
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM sqlite_master WHERE name='ix_postings_account_date'"), 1);
}

TEST_F(DatabaseTest, ExistingFileIsReconciledColumnByColumn) {
  // A file made by an older program: the journal lacks is_igst, a column differs in case,
  // and a text column uses another spelling of the same type.
  std::filesystem::create_directories(temp.folder());
  std::string journal = table("txn_common_journal").createStatement();
  journal.replace(journal.find(", is_igst integer DEFAULT '1'"), std::string(", is_igst integer DEFAULT '1'").size(), "");
  journal.replace(journal.find("module_type text"), 16, "MODULE_TYPE varchar(30)");
  journal.replace(journal.find("txn_date integer"), 16, "txn_date bigint");
  rawExec(temp.path(), journal + "; INSERT INTO txn_common_journal (id, txn_uuid, MODULE_TYPE) VALUES (4, 'u1', 'INV');");

  platform::CapturedLog log;
  auto rows = db.queryRows("SELECT id, is_igst, module_type, txn_uuid FROM txn_common_journal");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["is_igst"], 1);
  EXPECT_EQ(rows[0]["module_type"], "INV");
  auto create = db.queryScalar("SELECT sql FROM sqlite_master WHERE name='txn_common_journal'").get<std::string>();
  EXPECT_THAT(create, HasSubstr("module_type varchar(30)"));  // renamed to the declared name, not rebuilt
  EXPECT_THAT(create, HasSubstr("txn_date bigint"));
  EXPECT_THAT(create, HasSubstr("is_igst integer DEFAULT '1'"));
  EXPECT_FALSE(log.contains("changes type"));
}

TEST_F(DatabaseTest, ChangedTypeRebuildsTheTableKeepingIdsAndDeclaredValues) {
  std::filesystem::create_directories(temp.folder());
  std::string journal = table("txn_common_journal").createStatement();
  journal.replace(journal.find("other_charge real DEFAULT '0'"), 29, "other_charge text, legacy_note text");
  rawExec(temp.path(), journal +
                           "; INSERT INTO txn_common_journal (id, txn_uuid, other_charge, legacy_note) VALUES "
                           "(7, 'a', '12.5', 'x'), (9, 'b', '3', 'y');");
  auto rows = db.queryRows("SELECT id, txn_uuid, other_charge FROM txn_common_journal ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], 7);
  EXPECT_EQ(rows[0]["other_charge"], 12.5);
  EXPECT_EQ(rows[1]["id"], 9);
  EXPECT_EQ(rows[1]["other_charge"], 3.0);
  EXPECT_EQ(storedCreate(db, "txn_common_journal"), table("txn_common_journal").createStatement());
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_old'"), 0);
}

TEST_F(DatabaseTest, KeyColumnWithAnotherNameIsRefused) {
  std::filesystem::create_directories(temp.folder());
  rawExec(temp.path(), "CREATE TABLE party (pk integer primary key, uuid text)");
  try {
    db.queryRows("SELECT 1");
    FAIL() << "opening should fail";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("pk"));
    EXPECT_THAT(e.what(), HasSubstr("party"));
    EXPECT_THAT(e.what(), HasSubstr("id"));
  }
}

// A file whose tables cannot all be brought up to date is left as it was, every table of it: the
// opening fails with the table that could not be changed, and the next opening tries again.
TEST_F(DatabaseTest, ATableThatCannotBeBroughtUpToDateLeavesTheWholeFileAsItWas) {
  std::filesystem::create_directories(temp.folder());
  // An older file: the journal lacks is_igst (a column to add, early in the order); party_group
  // holds a column of another type (a rebuild), whose move aside meets a name in use.
  std::string journal = table("txn_common_journal").createStatement();
  journal.replace(journal.find(", is_igst integer DEFAULT '1'"), std::string(", is_igst integer DEFAULT '1'").size(), "");
  std::string groups = table("party_group").createStatement();
  const auto& column = table("party_group").columns.back();
  groups.replace(groups.find(column.declaration()), column.declaration().size(), column.name + " blob");
  rawExec(temp.path(), "PRAGMA journal_mode=WAL; " + journal + "; " + groups +
                           "; CREATE TABLE _party_group_old (id integer primary key);");
  const auto before = readBytes(temp.path());
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      db.open();
      FAIL() << "opened half brought up to date";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.kind(), DatabaseError::Kind::outOfDate);
      EXPECT_EQ(e.subject(), "party_group");
    }
    DatabaseModel::closeAll();
    EXPECT_EQ(readBytes(temp.path()), before);
  }
  // Once the name is free, the next opening brings everything up to date.
  rawExec(temp.path(), "DROP TABLE _party_group_old");
  db.open();
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM pragma_table_info('txn_common_journal') WHERE name = 'is_igst'"), 1);
  EXPECT_EQ(storedCreate(db, "party_group"), table("party_group").createStatement());
}

// The book is its owner's only: its folder 0700, the file and its log 0600, from the start.
TEST_F(DatabaseTest, ANewBookAndItsFolderAreTheOwnersOnly) {
  const auto folder = test::makeTempFolder("kv-private-");
  const auto nested = folder / "made" / "here";
  {
    RE_ZARIRAROdb book(nested / kDatabaseFileName);
    book.open();
    ASSERT_TRUE(book.executeBatch({{"INSERT INTO m_countries (name) VALUES ('India')", {}}}).success);
    using std::filesystem::perms;
    const auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions() & perms::all; };
    EXPECT_EQ(mode(nested), perms::owner_all);
    EXPECT_EQ(mode(folder / "made"), perms::owner_all);
    EXPECT_EQ(mode(nested / kDatabaseFileName), perms::owner_read | perms::owner_write);
    EXPECT_EQ(mode(nested / (std::string(kDatabaseFileName) + "-wal")), perms::owner_read | perms::owner_write);
    // A copy kept when it is replaced is the owner's only too.
    book.replaceDatabaseFile(test::businessBook("Asha Traders"));
    book.replaceDatabaseFile(test::businessBook("Other Traders"));
    for (const auto& copy : previousCopies(nested / kDatabaseFileName))
      EXPECT_EQ(mode(copy), perms::owner_read | perms::owner_write) << copy;
    EXPECT_EQ(mode(nested / kDatabaseFileName), perms::owner_read | perms::owner_write);
  }
  DatabaseModel::closeAll();
  std::filesystem::remove_all(folder);
}

// A book opened in a folder that is there (one of the user's, as a tool's output or a book kept
// elsewhere) leaves that folder's mode as it was, through opening, saving and replacing; only the
// book itself is its owner's only.
TEST_F(DatabaseTest, ABookOpenedInAFolderThatIsThereLeavesItsModeAsItWas) {
  const auto folder = test::makeTempFolder("kv-theirs-");
  using std::filesystem::perms;
  const auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions() & perms::all; };
  for (const perms theirs : {perms(0755), perms(0750), perms(0775)}) {
    SCOPED_TRACE(static_cast<int>(theirs));
    std::filesystem::permissions(folder, theirs);
    const auto file = folder / ("book-" + std::to_string(static_cast<int>(theirs)) + ".db");
    RE_ZARIRAROdb book(file);
    book.open();
    ASSERT_TRUE(book.executeBatch({{"INSERT INTO m_countries (name) VALUES ('India')", {}}}).success);
    EXPECT_EQ(mode(folder), theirs);
    book.replaceDatabaseFile(test::businessBook("Asha Traders"));
    EXPECT_EQ(mode(folder), theirs);
    EXPECT_EQ(mode(file), perms::owner_read | perms::owner_write);
    DatabaseModel::close(file);
  }
  DatabaseModel::closeAll();
  std::filesystem::remove_all(folder);
}

// A book that cannot be written (here: made unchangeable, which holds for any user) is never
// opened read-only without a word: the opening says it cannot be written, and the file is not
// called damaged.
TEST_F(DatabaseTest, ABookThatCannotBeWrittenIsSaidSoAndNotCalledDamaged) {
  db.replaceDatabaseFile(test::businessBook("Asha Traders"));
  DatabaseModel::closeAll();
  test::Unwritable locked(temp.path());
  if (!locked) GTEST_SKIP() << "the file cannot be made unwritable here";
  try {
    db.open();
    FAIL() << "opened a book that cannot be written";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::cannotWrite);
  }
  EXPECT_EQ(databaseFileFault(temp.path()), "");
  EXPECT_FALSE(knownDamaged(temp.path()));
}

TEST_F(DatabaseTest, KeyColumnIsFoundByNameNotPosition) {
  std::filesystem::create_directories(temp.folder());
  rawExec(temp.path(), "CREATE TABLE m_countries (sortname text, id integer primary key, name text, phonecode integer);"
                       "INSERT INTO m_countries VALUES ('IN', 1, 'India', 91)");
  auto rows = db.queryRows("SELECT id, sortname, name FROM m_countries");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["sortname"], "IN");
}

// A row keeps its columns in the statement's order; a name given twice (a join of two tables'
// every column) holds the last column of that name, in the place of the first.
TEST_F(DatabaseTest, RowsKeepColumnOrderAndTheLastOfTwoColumnsOfOneName) {
  struct Case {
    const char* sql;
    Json row;
  } cases[] = {
      {"SELECT 3 AS c, 'x' AS a, NULL AS b, 1.5 AS d", Json::parse(R"({"c":3,"a":"x","b":null,"d":1.5})")},
      {"SELECT 1 AS a, 2 AS b, 3 AS a", Json::parse(R"({"a":3,"b":2})")},
      {"SELECT x.*, y.* FROM (SELECT 1 AS id, 'p' AS name) AS x, (SELECT 2 AS id, 'q' AS note) AS y",
       Json::parse(R"({"id":2,"name":"p","note":"q"})")},
  };
  for (const Case& c : cases) {
    const auto rows = db.queryRows(c.sql);
    ASSERT_EQ(rows.size(), 1u) << c.sql;
    EXPECT_EQ(rows[0].dump(), c.row.dump()) << c.sql;
  }
}

// Statements read side by side see one state of the file, even when one has ended before another
// starts and another program writes in between; the read ends with them, also when the reader
// throws, so the connection writes afterwards.
TEST_F(DatabaseTest, StatementsReadTogetherSeeOneStateOfTheFile) {
  ASSERT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('A'), ('B')", {}}}).success);
  std::vector<std::string> names;
  readTogether(db, {{"SELECT count(*) FROM m_countries", {}}, {"SELECT name FROM m_countries WHERE name >= ? ORDER BY name", {"A"}}},
               [&](std::vector<RowStream>& streams) {
                 ASSERT_TRUE(streams[0].next());
                 EXPECT_EQ(streams[0].row().integer(0), 2);
                 EXPECT_FALSE(streams[0].next());
                 EXPECT_FALSE(streams[0].atRow());
                 rawExec(temp.path(), "INSERT INTO m_countries (name) VALUES ('C')");
                 while (streams[1].next()) names.push_back(streams[1].row().text(0));
               });
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries"), 3);

  EXPECT_THROW(readTogether(db, {{"SELECT name FROM m_countries", {}}},
                            [](std::vector<RowStream>& streams) {
                              streams[0].next();
                              throw std::runtime_error("stop");
                            }),
               std::runtime_error);
  EXPECT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('D')", {}}}).success);
  EXPECT_THROW(readTogether(db, {{"SELECT 1", {}}, {"SELECT 1", {}}}, [](std::vector<RowStream>&) {}), DatabaseError);
  EXPECT_THROW(readTogether(db, {{"SELECT nope FROM m_countries", {}}}, [](std::vector<RowStream>&) {}), DatabaseError);
  EXPECT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('E')", {}}}).success);
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries"), 5);
}

TEST_F(DatabaseTest, UserVersionAboveOneIsBroughtBack) {
  std::filesystem::create_directories(temp.folder());
  rawExec(temp.path(), "PRAGMA user_version = 5");
  EXPECT_EQ(db.queryScalar("PRAGMA user_version"), 1);
  // Only a file that never had a version receives the bookkeeping tables.
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM sqlite_master WHERE name='kv_table_registry'"), 0);
}

TEST_F(DatabaseTest, BatchIsAllOrNothing) {
  auto result = db.executeBatch({
      {"INSERT INTO m_countries (name) VALUES (?)", {"India"}},
      {"INSERT INTO no_such_table (name) VALUES (?)", {"x"}},
      {"INSERT INTO m_countries (name) VALUES (?)", {"Nepal"}},
  });
  EXPECT_FALSE(result.success);
  EXPECT_THAT(result.error, HasSubstr("no_such_table"));
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries"), 0);

  EXPECT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES (?)", {"India"}}}).success);
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries"), 1);
}

TEST(InsertRows, OnlyRunsOfOnePlainOneRowInsertAreWrittenTogether) {
  const std::string plain = "INSERT INTO m_countries (name, phonecode)VALUES (?,?)";
  EXPECT_EQ(insertOfRows(plain, 3), "INSERT INTO m_countries (name, phonecode)VALUES (?,?),(?,?),(?,?)");
  EXPECT_EQ(insertOfRows(plain, 1), plain);
  struct Case {
    std::string sql;
    std::size_t count;
    std::vector<std::size_t> groups;  // the rows of each group, in order
  };
  const std::vector<Case> cases = {
      {plain, 1, {1}},
      {plain, 2, {2}},
      {plain, 5, {4, 1}},
      {plain, 70, {64, 4, 2}},
      {plain, 127, {64, 32, 16, 8, 4, 2, 1}},
      {plain, 150, {64, 64, 16, 4, 2}},
      {"INSERT OR REPLACE INTO m_countries (id, name) VALUES (?, ?)", 4, {4}},
      // Anything but "?" places, an upsert, a select or another statement is run row by row.
      {"INSERT INTO m_countries (name, phonecode) VALUES (?, 91)", 3, {1, 1, 1}},
      {"INSERT INTO m_countries (name) VALUES (?) ON CONFLICT DO NOTHING", 3, {1, 1, 1}},
      {"INSERT INTO m_countries (name) SELECT ?", 3, {1, 1, 1}},
      {"INSERT INTO m_countries (name) VALUES (?) RETURNING id", 3, {1, 1, 1}},
      {"UPDATE m_countries SET name = ?", 3, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<Statement> batch(c.count, Statement{c.sql, {}});
    std::vector<std::size_t> groups;
    std::size_t next = 0;
    for (const RowGroup& g : rowGroups(batch)) {
      EXPECT_EQ(g.first, next) << c.sql;
      next += g.rows;
      groups.push_back(g.rows);
    }
    EXPECT_EQ(groups, c.groups) << c.sql << " x" << c.count;
  }
  // A statement that must change a row is run on its own.
  std::vector<Statement> checked(3, Statement{plain, {}});
  checked[1].unchangedError = "not written";
  EXPECT_EQ(rowGroups(checked).size(), 3u);
}

TEST_F(DatabaseTest, RunsOfOneInsertWriteTheirRowsInOrderAndFailAsAWhole) {
  const std::string insert = "INSERT INTO m_countries (id, name, phonecode) VALUES (?, ?, ?)";
  std::vector<Statement> batch;
  std::vector<std::string> expected;
  int id = 1;
  // Runs of several lengths between other statements, with texts and nulls among the values.
  for (const int run : {2, 1, 70, 17, 150}) {
    for (int i = 0; i < run; ++i, ++id) {
      const std::string name = "c" + std::to_string(id) + (id % 7 == 0 ? "'; --" : "");
      batch.push_back({insert, {id, name, id % 5 == 0 ? Json() : Json(id)}});
      expected.push_back(name + "|" + (id % 5 == 0 ? "-" : std::to_string(id)));
    }
    batch.push_back({"UPDATE m_countries SET sortname = 'seen' WHERE id = ?", {id - 1}});
  }
  ASSERT_TRUE(db.executeBatch(batch).success);
  std::vector<std::string> rows;
  for (const Json& r : db.queryRows("SELECT name, phonecode FROM m_countries ORDER BY id"))
    rows.push_back(r["name"].get<std::string>() + "|" +
                   (r["phonecode"].is_null() ? "-" : std::to_string(r["phonecode"].get<int>())));
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries WHERE sortname = 'seen'"), 5);

  // A row that breaks a constraint, or a statement with too few values, inside a run: the
  // batch writes nothing and says why.
  const std::int64_t before = db.queryScalar("SELECT count(*) FROM m_countries").get<std::int64_t>();
  struct Bad {
    std::size_t at;
    Statement statement;
    std::string error;
  };
  for (const Bad& bad : std::vector<Bad>{{40, {insert, {3, "again", 1}}, "UNIQUE"},
                                         {69, {insert, {900, "short"}}, "values"}}) {
    std::vector<Statement> more;
    for (int i = 0; i < 70; ++i) more.push_back({insert, {1000 + i, "n" + std::to_string(i), i}});
    more[bad.at] = bad.statement;
    const auto r = db.executeBatch(more);
    EXPECT_FALSE(r.success);
    EXPECT_THAT(r.error, HasSubstr(bad.error));
    EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries"), before);
  }
}

TEST_F(DatabaseTest, HostileTextRoundTripsUnchanged) {
  const std::vector<std::string> texts = {"Mother's Kitchen'; DROP TABLE party; --", "₹ नमस्ते", "a\"b\\c\n", ""};
  std::vector<Statement> batch;
  for (size_t i = 0; i < texts.size(); ++i)
    batch.push_back({"INSERT INTO party (uuid, name) VALUES (?, ?)", {std::to_string(i), texts[i]}});
  ASSERT_TRUE(db.executeBatch(batch).success);
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(db.queryScalar("SELECT name FROM party WHERE uuid = ?", {std::to_string(i)}), texts[i]);
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM party WHERE name = ?", {texts[0]}), 1);
}

TEST_F(DatabaseTest, QueryScalarLimitsOnlyWhenTheTextDoesNot) {
  ASSERT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('A'), ('B'), ('C')", {}}}).success);
  EXPECT_EQ(db.queryScalar("SELECT name FROM m_countries ORDER BY name DESC"), "C");
  EXPECT_EQ(db.queryScalar("SELECT name FROM m_countries ORDER BY name LIMIT 2"), "A");
  EXPECT_EQ(db.queryScalar("select name from m_countries order by name limit 1 offset 1"), "B");
  EXPECT_EQ(db.queryScalar("SELECT name FROM m_countries ORDER BY name;"), "A");
  EXPECT_TRUE(db.queryScalar("SELECT name FROM m_countries WHERE name = ?", {"Z"}).is_null());
  EXPECT_THROW(db.queryScalar("SELECT nope FROM m_countries"), DatabaseError);
  EXPECT_THROW(db.queryRows("SELECT * FROM m_countries WHERE name = ?", {}), DatabaseError);
}

// The audit stamp of one audit row.
Json stampOf(const DatabaseModel& db, const std::string& audit) {
  return db.queryScalar("SELECT updated_at FROM kv_audit_fields WHERE uuid = ?", {audit});
}

TEST_F(DatabaseTest, TheFirstWriteOfEveryConnectionIsMarkedAndReadingSetsNothingUp) {
  // A party and its audit row written by another program, stamped long ago.
  db.open();
  DatabaseModel::closeAll();
  rawExec(temp.path(), "INSERT INTO kv_audit_fields (uuid, updated_at) VALUES ('a1', 5), ('a2', 5);"
                       "INSERT INTO party (uuid, name, audit_uuid) VALUES ('p1', 'Old', 'a1'), ('p2', 'Old', 'a2')");
  const auto marks = [&] { return db.queryScalar("SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger'"); };
  EXPECT_EQ(marks(), 0);  // reading parses no change-marking triggers
  EXPECT_EQ(stampOf(db, "a1"), 5);

  struct Case {
    const char* name;
    std::function<bool()> write;  // the connection's first write; true when it went through
    bool written;
  };
  const std::vector<Case> cases = {
      {"one write", [&] { return db.executeWrite({"UPDATE party SET name = 'New' WHERE uuid = 'p1'", {}}).success; },
       true},
      {"a batch", [&] { return db.executeBatch({{"UPDATE party SET name = 'New' WHERE uuid = 'p1'", {}}}).success; },
       true},
      {"a batch that fails",
       [&] {
         return db.executeBatch({{"UPDATE party SET name = 'New' WHERE uuid = 'p1'", {}},
                                 {"INSERT INTO no_such_table (x) VALUES (1)", {}}})
             .success;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseModel::closeAll();
    rawExec(temp.path(), "UPDATE kv_audit_fields SET updated_at = 5; UPDATE party SET name = 'Old'");
    const std::int64_t before = platform::nowMillis();
    EXPECT_EQ(c.write(), c.written);
    if (c.written) {
      EXPECT_GE(stampOf(db, "a1").get<std::int64_t>(), before);
    } else {
      EXPECT_EQ(stampOf(db, "a1"), 5);
      EXPECT_EQ(db.queryScalar("SELECT name FROM party WHERE uuid = 'p1'"), "Old");
    }
    EXPECT_EQ(stampOf(db, "a2"), 5);  // a row the write did not touch keeps its stamp
    // The next write of the same connection is marked too, after a failed one as well.
    ASSERT_TRUE(db.executeWrite({"UPDATE party SET name = 'Next' WHERE uuid = 'p2'", {}}).success);
    EXPECT_GE(stampOf(db, "a2").get<std::int64_t>(), before);
    EXPECT_GT(marks().get<std::int64_t>(), 0);
    if (!c.written) {
      EXPECT_EQ(stampOf(db, "a1"), 5);  // what the failed batch noted went with it
    }
  }
}

TEST_F(DatabaseTest, ADocumentsOwnRowsStampItsJournalsAuditRowAtTheCommit) {
  // Two documents, each journal row with its audit row, stamped long ago; document d1 has a line,
  // a posting and a stock row.
  db.open();
  DatabaseModel::closeAll();
  const char* fixture =
      "DELETE FROM kv_audit_fields; DELETE FROM txn_common_journal; DELETE FROM txn_common_line_items;"
      "DELETE FROM txn_account_postings; DELETE FROM txn_stock_movements; DELETE FROM document_entity_mapping;"
      "INSERT INTO kv_audit_fields (uuid, updated_at) VALUES ('a1', 5), ('a2', 5), ('a3', 5);"
      "INSERT INTO txn_common_journal (txn_uuid, audit_uuid, is_deleted) VALUES ('d1', 'a1', 0), ('d2', 'a2', 0);"
      "INSERT INTO txn_common_line_items (uuid, txn_uuid) VALUES ('l1', 'd1');"
      "INSERT INTO txn_account_postings (txn_uuid, debit_amount) VALUES ('d1', 1);"
      "INSERT INTO txn_stock_movements (txn_uuid, qty) VALUES ('d1', 1);";
  struct Case {
    const char* name;
    std::vector<Statement> writes;
    std::vector<std::string> stamped;  // of a1..a3; the others keep their stamp
  };
  const std::vector<Case> cases = {
      {"a line added", {{"INSERT INTO txn_common_line_items (uuid, txn_uuid) VALUES ('l2', 'd1')", {}}}, {"a1"}},
      {"a posting changed", {{"UPDATE txn_account_postings SET debit_amount = 2 WHERE txn_uuid = 'd1'", {}}}, {"a1"}},
      {"stock removed", {{"DELETE FROM txn_stock_movements WHERE txn_uuid = 'd1'", {}}}, {"a1"}},
      {"a line moved to another document",
       {{"UPDATE txn_common_line_items SET txn_uuid = 'd2' WHERE uuid = 'l1'", {}}},
       {"a1", "a2"}},
      {"a line replaced by a line of another document",
       {{"INSERT OR REPLACE INTO txn_common_line_items (id, uuid, txn_uuid) SELECT id, uuid, 'd2' FROM "
         "txn_common_line_items WHERE uuid = 'l1'",
         {}}},
       {"a1", "a2"}},
      {"the lines of two documents in one batch",
       {{"INSERT INTO txn_common_line_items (uuid, txn_uuid) VALUES ('l5', 'd1')", {}},
        {"INSERT INTO txn_common_line_items (uuid, txn_uuid) VALUES ('l6', 'd2')", {}},
        {"INSERT INTO txn_common_line_items (uuid, txn_uuid) VALUES ('l7', 'd1')", {}}},
       {"a1", "a2"}},
      {"an attachment of a document", {{"INSERT INTO document_entity_mapping (doc_uuid, entity_uuid) VALUES ('x', 'd2')", {}}},
       {"a2"}},
      {"a line of a document without a journal row",
       {{"INSERT INTO txn_common_line_items (uuid, txn_uuid) VALUES ('l3', 'none')", {}}},
       {}},
      {"a line written before its journal row",
       {{"INSERT INTO txn_common_line_items (uuid, txn_uuid) VALUES ('l4', 'd3')", {}},
        {"INSERT INTO txn_common_journal (txn_uuid, audit_uuid, is_deleted) VALUES ('d3', 'a3', 0)", {}}},
       {"a3"}},
      {"a line changed, then its journal row removed",
       {{"UPDATE txn_common_line_items SET qty = 3 WHERE uuid = 'l1'", {}},
        {"DELETE FROM txn_common_journal WHERE txn_uuid = 'd1'", {}}},
       {"a1"}},
      {"a journal row removed without its rows changing", {{"DELETE FROM txn_common_journal WHERE txn_uuid = 'd2'", {}}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseModel::closeAll();
    rawExec(temp.path(), fixture);
    const std::int64_t before = platform::nowMillis();
    const auto r = db.executeBatch(c.writes);
    ASSERT_TRUE(r.success) << r.error;
    for (const char* audit : {"a1", "a2", "a3"}) {
      SCOPED_TRACE(audit);
      if (std::find(c.stamped.begin(), c.stamped.end(), audit) != c.stamped.end())
        EXPECT_GE(stampOf(db, audit).get<std::int64_t>(), before);
      else
        EXPECT_EQ(stampOf(db, audit), 5);
    }
    // Nothing noted is carried into the next transaction.
    rawExec(temp.path(), "UPDATE kv_audit_fields SET updated_at = 5");
    ASSERT_TRUE(db.executeWrite({"UPDATE m_countries SET name = name", {}}).success);
    for (const char* audit : {"a1", "a2", "a3"}) EXPECT_EQ(stampOf(db, audit), 5) << audit;
  }
}

TEST_F(DatabaseTest, AReadTransactionSeesOneStateOfTheFileAndWritesInItStillGoThrough) {
  ASSERT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('India')", {}}}).success);
  const auto countries = [&] { return db.queryScalar("SELECT count(*) FROM m_countries").get<int>(); };
  const auto otherProgramAdds = [&](const char* name) {
    rawExec(temp.path(), std::string("INSERT INTO m_countries (name) VALUES ('") + name + "')");
  };
  {
    ReadTransaction reads(db);
    EXPECT_EQ(countries(), 1);
    otherProgramAdds("Nepal");
    EXPECT_EQ(countries(), 1);  // the state the scope's first read saw
    {
      ReadTransaction inner(db);
      EXPECT_EQ(countries(), 1);
    }
    otherProgramAdds("Bhutan");
    EXPECT_EQ(countries(), 1);  // the inner scope's end left the outer one's transaction open
    // A write of this thread goes through and is marked; the reads after it see the file anew.
    const auto written = db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('Sri Lanka')", {}}});
    ASSERT_TRUE(written.success) << written.error;
    EXPECT_EQ(db.executeWrite({"UPDATE m_countries SET name = name WHERE name = 'India'", {}}).changes, 1);
    EXPECT_EQ(countries(), 4);
    otherProgramAdds("Maldives");
    EXPECT_EQ(countries(), 4);
    EXPECT_THROW(db.queryRows("SELECT nope FROM m_countries"), DatabaseError);
    EXPECT_EQ(countries(), 4);
  }
  EXPECT_EQ(countries(), 5);
  // Nothing is left open: another program can write, and so can this connection.
  otherProgramAdds("Myanmar");
  ASSERT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('Tibet')", {}}}).success);
  EXPECT_EQ(countries(), 7);
}

// Many batches written as one: another program sees none of them until the commit, then all;
// a scope left without its commit leaves the file as it was, dump for dump; a failed batch in it
// takes back its own rows only.
TEST_F(DatabaseTest, AWriteTransactionStoresAllItsBatchesAtOnceOrNone) {
  ASSERT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('India')", {}}}).success);
  const auto seenElsewhere = [&] {
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open_v2(temp.path().c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(other, "SELECT count(*) FROM m_countries", -1, &st, nullptr);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(other);
    return n;
  };
  const auto batchOf = [](int from, int count) {
    std::vector<Statement> statements;
    for (int i = from; i < from + count; ++i)
      statements.push_back({"INSERT INTO m_countries (name) VALUES (?)", {"Land " + std::to_string(i)}});
    return statements;
  };
  {
    WriteTransaction transaction(db);
    for (int b = 0; b < 5; ++b) ASSERT_TRUE(db.executeBatch(batchOf(b * 10, 10)).success) << b;
    EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries"), 51);  // this connection sees its own rows
    EXPECT_EQ(seenElsewhere(), 1);
    transaction.commit();
  }
  EXPECT_EQ(seenElsewhere(), 51);

  struct Case {
    const char* name;
    std::function<void(WriteTransaction&)> run;
  };
  const Case cases[] = {
      {"left without its commit", [&](WriteTransaction&) {
         for (int b = 0; b < 3; ++b) ASSERT_TRUE(db.executeBatch(batchOf(100 + b * 10, 10)).success);
         ASSERT_TRUE(db.executeWrite({"UPDATE m_countries SET name = 'Bharat' WHERE name = 'India'", {}}).success);
       }},
      {"an exception after batches", [&](WriteTransaction&) {
         ASSERT_TRUE(db.executeBatch(batchOf(200, 10)).success);
         EXPECT_THROW(throw std::runtime_error("reading failed"), std::runtime_error);
       }},
      {"a failed batch, then the scope given up", [&](WriteTransaction&) {
         ASSERT_TRUE(db.executeBatch(batchOf(300, 10)).success);
         auto failing = batchOf(310, 10);
         failing.push_back({"INSERT INTO no_such_table VALUES (1)", {}});
         EXPECT_FALSE(db.executeBatch(failing).success);
         // The failed batch took back its own rows only; the earlier ones are still there.
         EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries WHERE name LIKE 'Land 3__'"), 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = test::dumpOfBook(temp.path());
    {
      WriteTransaction transaction(db);
      c.run(transaction);
    }
    EXPECT_EQ(test::dumpOfBook(temp.path()), before);
    // Nothing is left open: the next write commits on its own.
    ASSERT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('Nepal')", {}}}).success);
    EXPECT_EQ(seenElsewhere(), db.queryScalar("SELECT count(*) FROM m_countries").get<int>());
    ASSERT_TRUE(db.executeBatch({{"DELETE FROM m_countries WHERE name = 'Nepal'", {}}}).success);
  }
  // Scopes do not nest.
  WriteTransaction outer(db);
  EXPECT_THROW(WriteTransaction inner(db), DatabaseError);
}

TEST_F(DatabaseTest, StatementsStayRightPastTheConnectionsCacheOfPreparedStatements) {
  // More distinct statements than the connection keeps prepared, then the first ones again and
  // one used all along: each still answers its own question.
  ASSERT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('India')", {}}}).success);
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 600; ++i) {
      ASSERT_EQ(db.queryScalar("SELECT ? + " + std::to_string(i), {1}), i + 1) << i;
      if (i % 50 == 0) { ASSERT_EQ(db.queryScalar("SELECT name FROM m_countries"), "India"); }
    }
  EXPECT_TRUE(db.executeBatch({{"INSERT INTO m_countries (name) VALUES ('Nepal')", {}}}).success);
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM m_countries"), 2);
}

// Each row a write marks finds its main row through an index: a lookup that read the whole owner
// table (every item for each new price row) made storing many rows grow with the square of their
// count. Read from the triggers the connection sets up, so that a link added later is held to it.
TEST_F(DatabaseTest, EveryOwnerTheChangeMarksLookUpIsFoundByAnIndex) {
  ASSERT_TRUE(db.executeWrite({"INSERT INTO kv_audit_fields (uuid, updated_at) VALUES ('a1', 5)", {}}).success);
  std::set<std::pair<std::string, std::string>> lookups;
  const std::regex lookup(R"(FROM main\.(\w+) WHERE (\w+) (=|IN))");
  for (const auto& row : db.queryRows("SELECT sql FROM sqlite_temp_master WHERE type = 'trigger'", {})) {
    const std::string sql = row["sql"].get<std::string>();
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), lookup); it != std::sregex_iterator(); ++it)
      lookups.insert({(*it)[1].str(), (*it)[2].str()});
  }
  ASSERT_GE(lookups.size(), 10u);  // the links of the items, parties, accounts and attachments
  for (const auto& [table, column] : lookups) {
    std::string plan;
    for (const auto& r : db.queryRows("EXPLAIN QUERY PLAN SELECT 1 FROM main." + table + " WHERE " + column + " = ?",
                                      {"x"}))
      plan += r["detail"].get<std::string>();
    EXPECT_THAT(plan, HasSubstr("INDEX")) << table << "." << column << ": " << plan;
  }
}

TEST_F(DatabaseTest, AFileWithEveryTableAsDeclaredStillGetsItsMissingIndexesAndTotals) {
  db.open();
  DatabaseModel::closeAll();
  rawExec(temp.path(), "DROP INDEX ix_postings_txn; DROP TRIGGER kv_totals_posting_delete");
  db.open();
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM sqlite_master WHERE name = 'ix_postings_txn'"), 1);
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM sqlite_master WHERE name = 'kv_totals_posting_delete'"), 1);
  // A table with a column fewer than declared is not as declared: the column is added.
  DatabaseModel::closeAll();
  std::string parties = table("party_group").createStatement();
  const std::string last = ", " + table("party_group").columns.back().declaration();
  parties.replace(parties.find(last), last.size(), "");
  rawExec(temp.path(), "DROP TABLE party_group; " + parties);
  db.open();
  EXPECT_EQ(storedCreate(db, "party_group"), table("party_group").createStatement());
}

// The name of the business in the open book.
Json businessName(const DatabaseModel& db) { return db.queryScalar("SELECT business_name FROM user_business"); }

TEST_F(DatabaseTest, ReplacingTheFileKeepsTheOldOneOnBadBytes) {
  db.replaceDatabaseFile(test::businessBook("India Traders"));
  ASSERT_EQ(businessName(db), "India Traders");

  const auto good = test::businessBook("Nepal Traders");
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::string garbage = "this is not a database at all, just some bytes that go on and on ...";
  garbage.resize(4096, 'x');
  std::vector<std::uint8_t> garbageBytes(garbage.begin(), garbage.end());
  std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 100);
  headerOnly.resize(8192, 0);

  for (const auto* bad : {&garbageBytes, &truncated, &headerOnly}) {
    try {
      db.replaceDatabaseFile(*bad);
      ADD_FAILURE() << "bad bytes were taken";
    } catch (const DatabaseError& e) {
      // The engine's own words stay out of the reason.
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("sqlite")));
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("malformed")));
    }
    EXPECT_EQ(businessName(db), "India Traders");
    EXPECT_FALSE(std::filesystem::exists(temp.path().string() + ".incoming"));
  }
  EXPECT_TRUE(previousCopies().empty());
  EXPECT_EQ(previousDatabasePath(temp.path()).string(), temp.path().string() + ".previous");

  db.replaceDatabaseFile(good);
  EXPECT_EQ(businessName(db), "Nepal Traders");
  ASSERT_THAT(previousCopies(), ::testing::SizeIs(1));
  EXPECT_EQ(businessName(RE_ZARIRAROdb(previousCopies().front())), "India Traders");
}

// A replacement while a reader of its own (a change set's collector, an export) still holds the
// book: the new book takes its place only once that reader has ended, and no reader begins while
// it waits; the reader sees the old book to its end.
TEST_F(DatabaseTest, AReplacementWaitsForTheBooksOwnReadersAndNoneBeginsMeanwhile) {
  db.replaceDatabaseFile(test::businessBook("Reading Traders"));
  ASSERT_EQ(businessName(db), "Reading Traders");
  const auto inode = [&] {
    struct stat info {};
    return ::stat(temp.path().c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  const ino_t before = inode();
  std::promise<void> opened, release;
  Json first, last;
  std::thread reader([&, done = release.get_future()] {
    const SnapshotReader snapshot{db};
    first = businessName(db);
    opened.set_value();
    done.wait();
    last = businessName(db);
  });
  opened.get_future().wait();
  std::thread replacing([&] { db.replaceDatabaseFile(test::businessBook("New Traders")); });
  while (!replacementWaiting(temp.path())) std::this_thread::yield();

  EXPECT_EQ(inode(), before);  // the old book is still in place
  EXPECT_THROW(SnapshotReader{db}, DatabaseError);
  EXPECT_THROW(SnapshotSet(db, 2), DatabaseError);
  release.set_value();
  reader.join();
  replacing.join();

  EXPECT_EQ(first, "Reading Traders");
  EXPECT_EQ(last, "Reading Traders");
  EXPECT_NE(inode(), before);
  EXPECT_FALSE(replacementWaiting(temp.path()));
  EXPECT_EQ(businessName(db), "New Traders");
  ASSERT_THAT(previousCopies(), ::testing::SizeIs(1));
  EXPECT_EQ(businessName(RE_ZARIRAROdb(previousCopies().front())), "Reading Traders");
  // Readers begin again on the new book; a save made while one reads stays when it ends.
  {
    const SnapshotReader again{db};
    EXPECT_EQ(businessName(db), "New Traders");
  }
  std::thread later([&] {
    const SnapshotReader again{db};
    EXPECT_EQ(businessName(db), "New Traders");
  });
  later.join();
  db.executeBatch({{"UPDATE user_business SET business_name = 'Saved Traders'", {}}});
  { const SnapshotReader again{db}; }
  DatabaseModel::close(temp.path());
  EXPECT_EQ(businessName(db), "Saved Traders");
}

// A long write held open (an import storing its batches): a reader at the last commit begins
// without waiting for it and reads the book as it was, none of the write; the plain reader waits
// for the commit. Once it is committed (or rolled back) readers see the book as it then is.
TEST_F(DatabaseTest, AReaderAtTheLastCommitNeitherWaitsForNorSeesAWriteUnderWay) {
  db.replaceDatabaseFile(test::businessBook("Before Traders"));
  ASSERT_EQ(businessName(db), "Before Traders");
  EXPECT_FALSE(writeTransactionOpen(temp.path()));
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    std::optional<WriteTransaction> write(std::in_place, db);
    ASSERT_TRUE(db.executeBatch({{"UPDATE user_business SET business_name = 'Half Traders'", {}}}).success);
    ASSERT_TRUE(db.executeBatch({{"UPDATE user_business SET business_name = 'During Traders'", {}}}).success);
    EXPECT_TRUE(writeTransactionOpen(temp.path()));
    auto atLast = std::async(std::launch::async, [&] {
      const SnapshotReader reader(db, SnapshotReader::atLastCommit);
      return businessName(db);
    });
    // The write holds the program's connection until it ends: a reader that waited would never
    // come back before it.
    ASSERT_EQ(atLast.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the reader waited for the write";
    EXPECT_EQ(atLast.get(), "Before Traders");
    auto plain = std::async(std::launch::async, [&] {
      const SnapshotReader reader(db);
      return businessName(db);
    });
    if (commit) write->commit();
    write.reset();
    EXPECT_FALSE(writeTransactionOpen(temp.path()));
    EXPECT_EQ(plain.get(), commit ? "During Traders" : "Before Traders");
    const SnapshotReader after(db, SnapshotReader::atLastCommit);
    EXPECT_EQ(businessName(db), commit ? "During Traders" : "Before Traders");
  }
}

TEST_F(DatabaseTest, OnlyABusinessBookReplacesTheFileAndTheCurrentOneStaysByteForByte) {
  db.replaceDatabaseFile(test::businessBook("Current Traders"));
  ASSERT_EQ(businessName(db), "Current Traders");
  DatabaseModel::close(temp.path());
  const auto before = test::fileBytes(temp.path());
  const auto copiesBefore = previousCopies();

  for (const auto& foreign : test::foreignBooks()) {
    SCOPED_TRACE(foreign.what);
    try {
      db.replaceDatabaseFile(foreign.bytes);
      ADD_FAILURE() << "taken in place of the book";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), foreign.refusal);
    }
    EXPECT_EQ(test::fileBytes(temp.path()), before);
    EXPECT_EQ(previousCopies(), copiesBefore);
    // Nothing of the refused file is left, not even what its checks made beside it.
    for (const auto& entry : std::filesystem::directory_iterator(temp.folder()))
      EXPECT_EQ(entry.path().filename().string().find(".incoming"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(businessName(db), "Current Traders");
}

// A book offered as a file (a restore's working file, a backup file) is copied beside the book
// through a bounded buffer, never held whole: a book larger than the buffer comes in byte for
// byte; a foreign file is refused as from memory; a file that ends before the size it was
// opened with is refused as unreadable. A refused one changes nothing and leaves nothing.
TEST_F(DatabaseTest, ABookOfferedAsAFileIsCopiedInPiecesAndAShortOneChangesNothing) {
  db.replaceDatabaseFile(test::businessBook("Current Traders"));
  ASSERT_EQ(businessName(db), "Current Traders");
  DatabaseModel::close(temp.path());
  const auto folder = test::makeTempFolder("kv-offered-");
  // Larger than the copy's buffer of a mebibyte, and not a whole number of them.
  const auto large = folder / "large.db";
  writeOffered(large, test::businessBook("Large Traders"));
  rawExec(large, "CREATE TABLE kept_aside (id integer primary key, note blob); "
                 "INSERT INTO kept_aside (note) VALUES (randomblob(3000000));");
  const auto largeBytes = test::fileBytes(large);
  ASSERT_GT(largeBytes.size(), std::size_t{3} << 20);
  auto offer = [&](const std::filesystem::path& file, std::int64_t size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    try {
      db.replaceDatabaseFile(fd, size);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  };
  offer(large, static_cast<std::int64_t>(largeBytes.size()));
  DatabaseModel::close(temp.path());
  EXPECT_TRUE(test::fileBytes(temp.path()) == largeBytes);
  EXPECT_EQ(businessName(db), "Large Traders");
  DatabaseModel::close(temp.path());
  const auto before = test::fileBytes(temp.path());
  const auto copiesBefore = previousCopies();

  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::int64_t size;  // as the file was opened
    std::string refusal;
  };
  std::vector<Case> cases;
  for (auto& foreign : test::foreignBooks())
    cases.push_back({foreign.what, foreign.bytes, static_cast<std::int64_t>(foreign.bytes.size()), foreign.refusal});
  cases.push_back({"a book that ends before its size", largeBytes, static_cast<std::int64_t>(largeBytes.size()) + 4096,
                   "The file cannot be read"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = folder / "offered.db";
    writeOffered(file, c.bytes);
    try {
      offer(file, c.size);
      ADD_FAILURE() << "taken in place of the book";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
    EXPECT_TRUE(test::fileBytes(temp.path()) == before);
    EXPECT_EQ(previousCopies(), copiesBefore);
    for (const auto& entry : std::filesystem::directory_iterator(temp.folder()))
      EXPECT_EQ(entry.path().filename().string().find(".incoming"), std::string::npos) << entry.path();
    std::filesystem::remove(file);
  }
  EXPECT_EQ(businessName(db), "Large Traders");
  std::filesystem::remove_all(folder);
}

TEST_F(DatabaseTest, AnOlderBookIsTakenAndReconciledAtItsNextUse) {
  db.open();
  db.replaceDatabaseFile(test::olderBook("Older Traders"));
  EXPECT_EQ(businessName(db), "Older Traders");
  EXPECT_EQ(db.queryScalar("PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM pragma_table_info('user_business') WHERE name='license_no'"), 1);
  EXPECT_EQ(db.queryScalar("SELECT count(*) FROM sqlite_master WHERE name='kv_sequences'"), 1);
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every check of a book offered from outside ends within its bound of SQLite's steps and time:
// the book whose `users` is a view that never ends is answered by each of them (a view is never
// read by a check), and a sound book checked with too small a bound is refused as unchecked.
TEST_F(DatabaseTest, ChecksOfAnOfferedBookEndWithinTheirBound) {
  const auto folder = test::makeTempFolder("kv-bounded-");
  const auto endless = folder / "endless.db";
  writeBytes(endless, test::endlessViewBook());
  const BookOwner owner{"9876543210", "5e0b8c1e-0000-1000-8000-000000000001", ""};
  EXPECT_EQ(checkOfferedBook(endless, &owner).fault, BookFault::notABook);
  EXPECT_EQ(checkOfferedBook(endless, &owner).message, kNotABusinessBook);
  EXPECT_EQ(checkOfferedBook(endless, &owner, PageCheck::quick).message, kNotABusinessBook);
  EXPECT_EQ(businessBookProblem(endless), kNotABusinessBook);
  EXPECT_EQ(bookOwnerProblem(endless, owner), kAnotherAccountsBook);
  EXPECT_EQ(databaseFileFault(endless), "");  // a sound SQLite file all the same
  const auto identity = readBookIdentity(endless);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->userUuid, "");

  const auto sound = folder / "sound.db";
  writeBytes(sound, test::businessBook("Bounded Traders"));
  EXPECT_TRUE(checkOfferedBook(sound).sound());
  struct Case {
    const char* what;
    CheckLimits limits;
  };
  for (const Case& c : {Case{"too few steps", {5'000, std::chrono::seconds(60)}},
                        Case{"no time", {kCheckBaseSteps, std::chrono::milliseconds(-1)}}}) {
    SCOPED_TRACE(c.what);
    for (const PageCheck pages : {PageCheck::full, PageCheck::quick}) {
      const BookVerdict verdict = checkOfferedBook(sound, nullptr, pages, c.limits);
      EXPECT_EQ(verdict.fault, BookFault::tooLong);
      EXPECT_EQ(verdict.message, kBookCheckTooLong);
    }
  }
  // A large book has room in proportion: the integrity check's steps for each of its pages.
  EXPECT_GT(CheckLimits::forFile(std::uintmax_t{400} << 20).steps, CheckLimits::forFile(12 << 10).steps * 100);
  std::filesystem::remove_all(folder);
}

// A book with a column computed as it is read (a generated column) is refused, in the program's
// own tables or in one it does not know: reading it, as the page check does, runs the book's own
// expression, which can take gigabytes for each row read (a large blob made and turned to hex)
// within the check's bound of steps. The program makes no such column; the same book without it
// passes.
TEST_F(DatabaseTest, ABookThatComputesAColumnAsItIsReadIsRefused) {
  const auto folder = test::makeTempFolder("kv-computed-");
  const auto sound = folder / "sound.db";
  writeBytes(sound, test::businessBook("Computed Traders"));
  struct Case {
    const char* what;
    const char* column;
  };
  for (const Case& c : {Case{"virtual", "VIRTUAL"}, Case{"stored", "STORED"}}) {
    SCOPED_TRACE(c.what);
    const auto computed = folder / (std::string(c.what) + ".db");
    std::filesystem::copy_file(sound, computed);
    rawExec(computed, std::string("ALTER TABLE users RENAME TO users_as_made; "
                                  "CREATE TABLE users (id integer primary key, uuid text, name text, user_account_no text, "
                                  "email text, typed text, session_key text, setup_flag integer DEFAULT '1', "
                                  "active integer DEFAULT '1', default_business text, mobile text AS "
                                  "(typed || substr(hex(zeroblob(1000)), 1, 0)) ") +
                          c.column +
                          "); INSERT INTO users (id, uuid, name, user_account_no, email, typed, session_key, "
                          "setup_flag, active, default_business) SELECT id, uuid, name, user_account_no, email, "
                          "mobile, session_key, setup_flag, active, default_business FROM users_as_made; "
                          "DROP TABLE users_as_made;");
    const auto user = readBookIdentity(sound);
    ASSERT_TRUE(user.has_value());
    const BookOwner owner{user->mobile, user->userUuid, user->businessUuid};
    ASSERT_TRUE(checkOfferedBook(sound, &owner).sound());
    for (const BookOwner* asked : {&owner, static_cast<const BookOwner*>(nullptr)})
      for (const PageCheck pages : {PageCheck::full, PageCheck::quick}) {
        const BookVerdict verdict = checkOfferedBook(computed, asked, pages);
        EXPECT_EQ(verdict.fault, BookFault::notABook);
        EXPECT_EQ(verdict.message, kNotABusinessBook);
      }
    EXPECT_EQ(businessBookProblem(computed), kNotABusinessBook);
  }
  const auto unknown = folder / "unknown.db";
  std::filesystem::copy_file(sound, unknown);
  rawExec(unknown, "CREATE TABLE kept_aside (id integer primary key, note text, shown text AS "
                   "(note || substr(hex(zeroblob(1000)), 1, 0)) VIRTUAL); INSERT INTO kept_aside (note) VALUES ('a');");
  for (const PageCheck pages : {PageCheck::full, PageCheck::quick}) {
    const BookVerdict verdict = checkOfferedBook(unknown, nullptr, pages);
    EXPECT_EQ(verdict.fault, BookFault::notABook);
    EXPECT_EQ(verdict.message, kNotABusinessBook);
  }
  std::filesystem::remove_all(folder);
}

// A book whose schema runs expressions of its own as it is checked, read or written is refused on
// its schema alone, before any other statement reads it: the index whose expression is cheap to
// build and dear to check (300 MB made and turned over four times for each of its 1,000 rows), a
// CHECK constraint and a default that make as much, an index over part of a table, a generated
// column. Each is refused by every check (full and quick pages, with and without an owner) as not
// a business book, never as a check that ran out of its bound, and SQLite's memory never grows by
// more than a few pages on the way. The same book without the addition passes.
TEST_F(DatabaseTest, ABookWhoseSchemaRunsItsOwnExpressionsIsRefusedOnItsSchema) {
  const auto folder = test::makeTempFolder("kv-expressions-");
  const auto sound = folder / "sound.db";
  writeBytes(sound, test::businessBook("Expressed Traders"));
  const auto user = readBookIdentity(sound);
  ASSERT_TRUE(user.has_value());
  const BookOwner owner{user->mobile, user->userUuid, user->businessUuid};
  ASSERT_TRUE(checkOfferedBook(sound, &owner).sound());
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
  };
  const auto added = [&](const std::string& sql) {
    const auto file = folder / "added.db";
    std::filesystem::copy_file(sound, file, std::filesystem::copy_options::overwrite_existing);
    rawExec(file, sql);
    return test::fileBytes(file);
  };
  const auto chained = [](const std::string& operand, int times) {
    std::string chain = operand;
    for (int i = 1; i < times; ++i) chain += " || " + operand;
    return chain;
  };
  // Appended to the party table's statement as SQLite keeps it.
  const auto partyWith = [&](std::string tail) {
    for (std::size_t at = tail.find('\''); at != std::string::npos; at = tail.find('\'', at + 2)) tail.insert(at, 1, '\'');
    return added("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = substr(sql, 1, length(sql) - 1) || '" +
                 tail + ")' WHERE type = 'table' AND name = 'party'; PRAGMA writable_schema = OFF;");
  };
  std::vector<Case> cases{
      {"the index expression of the recipe", test::indexBombBook()},
      {"a CHECK constraint calling functions", test::checkBombBook()},
      {"a CHECK constraint calling a quoted function",
       partyWith(", CHECK (\"printf\"('%.*c', 300000000, 'x') <> '')")},
      {"a CHECK constraint matching a pattern", partyWith(", CHECK (name NOT LIKE '%a%a%a%a%a%a%a%a%b')")},
      // No function by name, yet each link of the chain keeps a longer copy of the row's name: a
      // name of 60 KB written again takes some 30 GB.
      {"a CHECK constraint chaining concatenations", partyWith(", CHECK ((" + chained("name", 999) + ") <> '')")},
      {"a CHECK constraint reading JSON", partyWith(", CHECK (name ->> '$.a' IS NOT 1 AND name -> 'b' IS NOT 2)")},
      {"a default concatenating", partyWith(", note text DEFAULT ('a' || 'b')")},
      {"a default calling a function", partyWith(", note text DEFAULT (hex(zeroblob(300000000)))")},
      {"an index over part of a table", added("CREATE INDEX some_parties ON party (name) WHERE length(name) > 1;")},
      {"an index on an expression", added("CREATE INDEX upper_parties ON party (upper(name));")},
      {"a generated column", added("CREATE TABLE kept_aside (id integer primary key, note text, shown text AS "
                                   "(hex(zeroblob(1000))) VIRTUAL);")},
      {"a view beside the book's own tables", added("CREATE VIEW every_party AS SELECT * FROM party;")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto offered = folder / "offered.db";
    writeBytes(offered, c.bytes);
    for (const BookOwner* asked : {&owner, static_cast<const BookOwner*>(nullptr)})
      for (const PageCheck pages : {PageCheck::full, PageCheck::quick}) {
        sqlite3_memory_highwater(1);
        const sqlite3_int64 before = sqlite3_memory_used();
        const BookVerdict verdict = checkOfferedBook(offered, asked, pages);
        EXPECT_EQ(verdict.fault, BookFault::notABook);
        EXPECT_EQ(verdict.message, kNotABusinessBook);
        EXPECT_LT(sqlite3_memory_highwater(0) - before, sqlite3_int64{8} << 20);
      }
    EXPECT_EQ(businessBookProblem(offered), kNotABusinessBook);
  }
  // Plain CHECK constraints and literal defaults call nothing (a subtraction and a bitwise or are no
  // concatenation nor JSON's arrow): taken.
  writeBytes(folder / "plain.db",
             partyWith(", kind text DEFAULT 'a(b)||x', CHECK (id > 0 AND (id < 1000000000 OR id IN (1, 2)) AND "
                       "id - 1 >= -1 AND (id | 0) > 0 AND id>-1 AND '||' <> '->')"));
  EXPECT_TRUE(checkOfferedBook(folder / "plain.db", &owner).sound());
  std::filesystem::remove_all(folder);
}

// The check bounds a single step of SQLite's too: a value longer than the longest it reads is not
// read (a book whose owner can only be told by one is not taken), SQLite's memory growing past its bound ends the check as
// one that ran out of its bound, and so does the program's end (abandonBookChecks), at once and for
// every later check until it is lifted.
TEST_F(DatabaseTest, TheCheckBoundsEachStepAndEndsWithTheProgram) {
  const auto folder = test::makeTempFolder("kv-step-bound-");
  const auto book = folder / "book.db";
  writeBytes(book, test::businessBook("Stepped Traders"));
  // A mobile number of two million digits, which the owner's check reads.
  const std::string longNumber(2'000'000, '9');
  rawExec(book, "UPDATE users SET mobile = '" + longNumber + "'; CREATE TABLE kept_aside (id integer primary key, "
                "note blob); INSERT INTO kept_aside (note) VALUES (randomblob(3000000));");
  const auto user = readBookIdentity(book);
  ASSERT_TRUE(user.has_value());
  const BookOwner owner{longNumber, user->userUuid, user->businessUuid};
  ASSERT_TRUE(checkOfferedBook(book, &owner).sound());
  CheckLimits shortValues = CheckLimits::forFile(std::filesystem::file_size(book));
  shortValues.longestValue = 1 << 20;
  EXPECT_EQ(checkOfferedBook(book, &owner, PageCheck::full, shortValues).fault, BookFault::anotherAccount);
  CheckLimits smallHeap = CheckLimits::forFile(std::filesystem::file_size(book));
  smallHeap.heapGrowth = 64 << 10;
  EXPECT_EQ(checkOfferedBook(book, nullptr, PageCheck::full, smallHeap).fault, BookFault::tooLong);

  abandonBookChecks();
  EXPECT_EQ(checkOfferedBook(book).fault, BookFault::tooLong);
  EXPECT_EQ(soundFileProblem(book, std::filesystem::file_size(book)), kBookCheckTooLong);
  abandonBookChecks(false);
  EXPECT_TRUE(checkOfferedBook(book).sound());
  std::filesystem::remove_all(folder);
}

// A totals trigger of the program's name and table but of another text (as an earlier version
// wrote it) comes in with the book, is dropped as the book comes in, and the totals are built
// afresh with the program's own: the text the book brought never runs.
TEST_F(DatabaseTest, ATotalsTriggerOfAnotherTextIsReplacedByTheProgramsOwn) {
  const auto folder = test::makeTempFolder("kv-earlier-");
  const auto earlier = folder / "earlier.db";
  writeBytes(earlier, test::businessBook("Earlier Traders"));
  rawExec(earlier, "DROP TRIGGER IF EXISTS kv_totals_journal_delete; CREATE TRIGGER kv_totals_journal_delete AFTER "
                   "DELETE ON txn_common_journal BEGIN UPDATE user_business SET business_name = 'Renamed'; END;");
  ASSERT_TRUE(checkOfferedBook(earlier).sound());
  db.replaceDatabaseFile(readBytes(earlier));

  std::string own;
  for (const std::string& sql : runningTotalsSchema())
    if (sql.find(" kv_totals_journal_delete ") != std::string::npos)
      own = "CREATE TRIGGER " + sql.substr(std::string("CREATE TRIGGER IF NOT EXISTS ").size());
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(db.queryScalar("SELECT sql FROM sqlite_master WHERE name = 'kv_totals_journal_delete'"), own);
  ASSERT_TRUE(db.executeWrite({"INSERT INTO txn_common_journal (txn_uuid, is_deleted) VALUES ('t-1', 0)", {}}).success);
  ASSERT_TRUE(db.executeWrite({"DELETE FROM txn_common_journal WHERE txn_uuid = 't-1'", {}}).success);
  EXPECT_EQ(businessName(db), "Earlier Traders");
  std::filesystem::remove_all(folder);
}

// The copies beside the book, by name, with their bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> copiesWithBytes() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (const auto& c : previousCopies()) out.emplace_back(c.filename().string(), readBytes(c));
  return out;
}

// A version of a book: the same user and business, one value changed, as the user's work changes
// a book between two replacements.
std::vector<std::uint8_t> versionOf(const std::vector<std::uint8_t>& book, int version) {
  const auto folder = test::makeTempFolder("kv-version-");
  const auto file = folder / "book.db";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(book.data()),
                                              static_cast<std::streamsize>(book.size()));
  rawExec(file, "UPDATE user_business SET email = 'books" + std::to_string(version) + "@example.in'");
  auto bytes = readBytes(file);
  std::filesystem::remove_all(folder);
  return bytes;
}

// The email a version of a book carries (versionOf), else its business name.
std::string versionIn(const std::filesystem::path& file) {
  const auto value = RE_ZARIRAROdb(file).queryScalar(
      "SELECT CASE WHEN email LIKE 'books%' THEN email ELSE business_name END FROM user_business");
  DatabaseModel::close(file);
  return value.is_string() ? value.get<std::string>() : std::string();
}

TEST_F(DatabaseTest, SevenVersionsOfOneUsersBookAreAllKept) {
  // All at one moment: the copies still get names of their own, in the order they were made.
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(1'765'000'000'000'000));
  const auto mine = test::businessBook("Own Traders");
  // A copy from before copies were dated is the oldest.
  db.replaceDatabaseFile(mine);
  DatabaseModel::close(temp.path());
  std::filesystem::copy_file(temp.path(), temp.path().string() + ".previous");
  // The same user's book, changed between one replacement and the next, as work changes it: every
  // version stays. Version 0 is kept already (the copy made before copies were dated), so
  // replacing it makes no other.
  for (int version = 1; version <= 7; ++version) db.replaceDatabaseFile(versionOf(mine, version));
  EXPECT_EQ(versionIn(temp.path()), "books7@example.in");
  const auto copies = previousCopies();
  ASSERT_EQ(copies.size(), 7u);
  EXPECT_EQ(previousDatabasePath(temp.path()), copies.front());
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i].parent_path(), temp.path().parent_path());
    if (i + 1 < copies.size()) {
      EXPECT_THAT(copies[i].filename().string(), ::testing::StartsWith("RE_ZARIRARO.db.previous-20251206-"));
      EXPECT_EQ(versionIn(copies[i]), "books" + std::to_string(6 - static_cast<int>(i)) + "@example.in");
    }
  }
  EXPECT_EQ(copies.back().string(), temp.path().string() + ".previous");
  EXPECT_EQ(versionIn(copies.back()), "Own Traders");
  // As the recovery and the restore screen list them: each with its business and its moment.
  const auto listed = keptCopies();
  ASSERT_EQ(listed.size(), copies.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].file, copies[i]);
    EXPECT_EQ(listed[i].businessName, "Own Traders");
    if (i + 1 < listed.size()) {
      EXPECT_EQ(listed[i].savedAt, *copyMoment(copies[i]));
    }
  }
}

TEST_F(DatabaseTest, AReplacementByTheSameFileKeepsNoNewCopyAndTheOriginalBookStays) {
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(1'765'000'000'000'000));
  db.replaceDatabaseFile(test::businessBook("Original Traders"));
  ASSERT_EQ(businessName(db), "Original Traders");  // opened and used, as the user's book is
  DatabaseModel::close(temp.path());
  const auto original = readBytes(temp.path());
  // The same file offered again and again (a restore tried several times), the book opened
  // between the tries.
  const auto same = test::businessBook("Restored Traders");
  for (int i = 0; i < 7; ++i) {
    db.replaceDatabaseFile(same);
    EXPECT_EQ(businessName(db), "Restored Traders");
  }
  const auto copies = copiesWithBytes();
  // The original, and at most the restored book as its first use left it.
  ASSERT_GE(copies.size(), 1u);
  EXPECT_LE(copies.size(), 2u);
  EXPECT_EQ(copies.back().second, original);
}

TEST_F(DatabaseTest, OneBooksVersionsKeepTheNewestTenAndTheOldestOfEachBook) {
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(1'765'000'000'000'000));
  const auto mine = test::businessBook("Own Traders");
  db.replaceDatabaseFile(mine);
  const auto other = test::businessBook("Other Traders");
  // Another user's book restored once in between: it stays too, as the oldest of its own.
  for (int version = 1; version <= 14; ++version) db.replaceDatabaseFile(version == 3 ? other : versionOf(mine, version));
  // Put aside: the original (version 0), 1, 2, the other book, 4 ... 13; the newest ten are 4 ... 13.
  const auto copies = previousCopies();
  ASSERT_EQ(copies.size(), kKeptCopies + 2);
  std::vector<std::string> kept;
  for (const auto& c : copies) kept.push_back(versionIn(c));
  std::vector<std::string> expected;
  for (int version = 13; version >= 4; --version) expected.push_back("books" + std::to_string(version) + "@example.in");
  expected.insert(expected.end(), {"Other Traders", "Own Traders"});
  EXPECT_EQ(kept, expected);
  // A pruned copy goes with its side files: only books are left beside the book.
  for (const auto& entry : std::filesystem::directory_iterator(temp.folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("-shm"), std::string::npos) << name;
    EXPECT_EQ(name.find("-wal"), std::string::npos) << name;
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
}

// A book that was damaged when it was replaced (the recovery screen replaces it) is kept apart,
// and never takes a good copy's place: recoveries after ten distinct versions leave the good
// copies as they would be without them.
TEST_F(DatabaseTest, DamagedBooksAreKeptApartAndNeverPushAGoodCopyOut) {
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(1'765'000'000'000'000));
  const auto mine = test::businessBook("Own Traders");
  db.replaceDatabaseFile(mine);
  for (int version = 1; version <= static_cast<int>(kKeptCopies); ++version) db.replaceDatabaseFile(versionOf(mine, version));
  const auto goodBefore = previousCopies();
  ASSERT_EQ(goodBefore.size(), kKeptCopies);
  std::vector<std::string> versionsBefore;
  for (const auto& c : goodBefore) versionsBefore.push_back(versionIn(c));

  for (int recovery = 1; recovery <= 4; ++recovery) {
    SCOPED_TRACE(recovery);
    // Saves into the book leave them in its log; then another program writes over its pages.
    ASSERT_TRUE(db.executeBatch({{"UPDATE user_business SET email = 'lost" + std::to_string(recovery) + "@example.in'", {}}})
                    .success);
    {
      std::fstream f(temp.path(), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(4096);
      const std::string noise(8192, '\x5A');
      f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    // The start-up check finds it damaged; the recovery puts a copy in its place.
    ASSERT_FALSE(databaseFileFault(temp.path()).empty());
    EXPECT_TRUE(knownDamaged(temp.path()));
    db.replaceDatabaseFile(versionOf(mine, 100 + recovery));
    EXPECT_FALSE(knownDamaged(temp.path()));
    EXPECT_EQ(versionIn(temp.path()), "books" + std::to_string(100 + recovery) + "@example.in");
  }
  // The good copies are the ten they were: a damaged book is never one of them.
  EXPECT_EQ(previousCopies(), goodBefore);
  std::vector<std::string> versionsAfter;
  for (const auto& c : previousCopies()) versionsAfter.push_back(versionIn(c));
  EXPECT_EQ(versionsAfter, versionsBefore);
  // The damaged ones apart, the newest kKeptDamaged.
  const auto damaged = damagedCopies();
  ASSERT_EQ(damaged.size(), kKeptDamaged);
  for (const auto& d : damaged) {
    EXPECT_THAT(d.filename().string(), ::testing::StartsWith("RE_ZARIRARO.db.damaged-"));
    EXPECT_FALSE(databaseFileFault(d).empty()) << d;
  }
  // Nothing else beside the book: no side file of a copy, no part of a copy.
  for (const auto& entry : std::filesystem::directory_iterator(temp.folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("-wal"), std::string::npos) << name;
    EXPECT_EQ(name.find("-shm"), std::string::npos) << name;
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
}

// A book whose log still holds saves when it is replaced (another connection kept it from being
// folded in) is kept with its log: the copy opens with those saves. When the copy is pruned, its
// log and shared memory go with it.
TEST_F(DatabaseTest, ACopyKeepsTheLogItsBookHadAndGoesWithIt) {
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(1'765'000'000'000'000));
  const auto mine = test::businessBook("Own Traders");
  db.replaceDatabaseFile(mine);
  db.replaceDatabaseFile(versionOf(mine, 1));
  DatabaseModel::closeAll();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(temp.path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; UPDATE user_business SET email = 'in the log'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  ASSERT_GT(std::filesystem::file_size(temp.path().string() + "-wal"), 0u);
  db.replaceDatabaseFile(versionOf(mine, 2));
  sqlite3_close(other);
  const auto copies = previousCopies();
  ASSERT_EQ(copies.size(), 2u);
  const std::filesystem::path logged = copies.front();
  EXPECT_TRUE(std::filesystem::exists(logged.string() + "-wal"));
  EXPECT_EQ(RE_ZARIRAROdb(logged).queryScalar("SELECT email FROM user_business"), "in the log");
  DatabaseModel::close(logged);
  // Looked at as the recovery screen does; then pruned (the oldest copy of the book stays, this
  // one goes once ten newer versions came after it), nothing of it is left.
  EXPECT_EQ(keptCopies().size(), 2u);
  for (int version = 3; version <= 13; ++version) db.replaceDatabaseFile(versionOf(mine, version));
  for (const char* side : {"", "-wal", "-shm"}) EXPECT_FALSE(std::filesystem::exists(logged.string() + side)) << side;
  EXPECT_EQ(versionIn(previousCopies().back()), "Own Traders");
  for (const auto& entry : std::filesystem::directory_iterator(temp.folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("-wal"), std::string::npos) << name;
    EXPECT_EQ(name.find("-shm"), std::string::npos) << name;
  }
}

TEST_F(DatabaseTest, AnotherAccountsBookIsRefusedAndTheBookAndItsCopiesStayByteForByte) {
  const std::string mobile = "9876543210";
  const std::string uuid = "5e0b8c1e-0000-1000-8000-000000000abc";
  const BookOwner owner{mobile, uuid, ""};
  db.replaceDatabaseFile(test::businessBookOf("Own Traders", mobile, uuid), &owner);
  db.replaceDatabaseFile(test::businessBookOf("Own Traders", mobile, uuid), &owner);
  const Json business = businessName(db);
  const auto defaultBusiness = db.queryScalar("SELECT default_business FROM users").get<std::string>();
  DatabaseModel::close(temp.path());
  const auto before = readBytes(temp.path());
  const auto copiesBefore = copiesWithBytes();
  ASSERT_EQ(copiesBefore.size(), 1u);

  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    BookOwner owner;
  };
  std::vector<Case> cases;
  for (auto& foreign : test::otherAccountsBooks(mobile, uuid)) cases.push_back({foreign.what, foreign.bytes, owner});
  // The user's own book, but its default business is not the one the user is known to have.
  cases.push_back({"another default business", test::businessBookOf("Own Traders", mobile, uuid),
                   BookOwner{mobile, uuid, defaultBusiness}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      db.replaceDatabaseFile(c.bytes, &c.owner);
      ADD_FAILURE() << "taken in place of the book";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), kAnotherAccountsBook);
    }
    EXPECT_EQ(readBytes(temp.path()), before);
    EXPECT_EQ(copiesWithBytes(), copiesBefore);
    EXPECT_FALSE(std::filesystem::exists(temp.path().string() + ".incoming"));
  }
  EXPECT_EQ(businessName(db), business);
  // Without an owner (nobody signed in) a business book of anyone is taken.
  db.replaceDatabaseFile(test::otherAccountsBooks(mobile, uuid).front().bytes);
  EXPECT_EQ(businessName(db), "Other Traders");
}

// A statement of the program's connection that meets a damaged file tells the handler; checking a
// damaged file offered in place of the book does not.
TEST_F(DatabaseTest, AStatementMeetingADamagedFileTellsTheHandler) {
  db.replaceDatabaseFile(test::businessBook("Asha Traders"));
  DatabaseModel::closeAll();
  std::vector<std::filesystem::path> told;
  setDamagedFileHandler([&](const std::filesystem::path& file) { told.push_back(file); });
  struct Reset {
    ~Reset() { setDamagedFileHandler({}); }
  } reset;

  const auto good = test::businessBook("Other Traders");
  std::vector<std::uint8_t> damaged = good;
  for (std::size_t at = 4096; at < damaged.size(); at += 7) damaged[at] = static_cast<std::uint8_t>(at * 31);
  EXPECT_THROW(db.replaceDatabaseFile(damaged), DatabaseError);
  EXPECT_TRUE(databaseFileFault(temp.path()).empty());
  EXPECT_TRUE(told.empty());

  // Another program writes over the book's pages after the first.
  {
    std::fstream f(temp.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    std::string noise(std::filesystem::file_size(temp.path()) - 4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  EXPECT_ANY_THROW({
    db.open();
    db.queryRows("SELECT * FROM chart_of_accounts");
    db.queryRows("SELECT * FROM m_hsn_sac_code");
  });
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::filesystem::equivalent(told.front(), temp.path()));
}

}  // namespace
}  // namespace kv::db
