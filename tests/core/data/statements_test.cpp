/*
 * Checks the SQL builders and the statements they make in two stages. The plain tests need no
 * rows: they compare a statement's text with its ? places, the same statement with its values
 * written in by renderStatement, and the message of a refused call. The DataBatch tests run such
 * statements through executeMultipleWrites and read the tables back, to show what a batch stores,
 * undoes and logs. Those tests also lean on the session, the device source and the clock, which
 * live outside the fixture and so have to be put back after use.
 */
#include "data/statements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/errors.h"
#include "data/session.h"
#include "db/records.h"
#include "db/schema.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/log.h"
#include "support/temp_database.h"

namespace kv::data {
namespace {

// Gives the text of a std::exception, or a fixed text when nothing was thrown, so a call that
// wrongly succeeds shows up as a mismatch of texts. Anything not derived from std::exception
// passes through and fails the test itself.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Statements, ShapesAndRenderedTexts) {
  Json partyGroup = Json::object();
  // A null id stays in the column list and is rendered as null; it is not left out of the insert.
  partyGroup["id"] = nullptr;
  partyGroup["uuid"] = "ab-cd";
  // The apostrophe is doubled in the rendered text only; the DataBatch test shows the stored name
  // keeps a single one.
  partyGroup["name"] = "Mother's Kitchen";
  Json update = Json::object();
  // The update by id names the id in SET and again in WHERE, so this map of two keys needs three
  // values: 7, 'TRVD', 7.
  update["id"] = 7;
  update["txn_status"] = "TRVD";
  Json byField = Json::object();
  byField["id"] = 9;  // never assigned by the update by key column
  byField["active"] = 0;
  Json numbers = Json::object();
  numbers["id"] = 1;
  // Text of digits stays quoted with its leading zeros, a real keeps its decimal point (5.0) and
  // an integer has none (5).
  numbers["txn_number"] = "0012";
  numbers["other_charge"] = 5.0;
  numbers["base_txn_number"] = 5;

  struct Case {
    SqlStatement statement;
    std::string sql;
    std::string rendered;
  } cases[] = {
      {getInsertQuery("party_group", partyGroup), "INSERT INTO party_group (id,uuid,name)VALUES (?,?,?)",
       "INSERT INTO party_group (id,uuid,name)VALUES (null,'ab-cd','Mother''s Kitchen')"},
      {getUpdateQuery(update, "txn_common_journal"), "UPDATE txn_common_journal SET id = ?,txn_status = ? WHERE id = ?",
       "UPDATE txn_common_journal SET id = 7,txn_status = 'TRVD' WHERE id = 7"},
      {getUpdateQueryByField(byField, "uuid", "ab-cd", "party"), "UPDATE party SET active = ? WHERE uuid = ?",
       "UPDATE party SET active = 0 WHERE uuid = 'ab-cd'"},
      {getUpdateQuery(numbers, "txn_common_journal"), "",
       "UPDATE txn_common_journal SET id = 1,txn_number = '0012',other_charge = 5.0,base_txn_number = 5 WHERE id = 1"},
      {getDeleteQueryByField("txn_uuid", nullptr, "txn_account_postings"), "DELETE FROM txn_account_postings WHERE txn_uuid = ?",
       "DELETE FROM txn_account_postings WHERE txn_uuid = null"},
      {getDeleteQuery(3, "party"), "DELETE FROM party WHERE id = ?", "DELETE FROM party WHERE id = 3"},
  };
  for (const auto& c : cases) {
    // An empty sql marks a case that checks the rendering only, as the numbers case does.
    if (!c.sql.empty()) {
      EXPECT_EQ(c.statement.sql, c.sql);
    }
    EXPECT_EQ(renderStatement(c.statement), c.rendered);
  }
  // The map given to the update by key column is the caller's own copy: it is not changed.
  EXPECT_TRUE(byField.contains("id"));
}

TEST(Statements, ARecordsWholeRowInsertsEveryColumnInTheTablesOrder) {
  // For every table: the key and then each column, as a record's map gives them, in the order
  // the table declares them; the same keys in another order name the columns in that order.
  for (const auto& t : db::businessSchema().tables) {
    SCOPED_TRACE(t.name);
    Json row = Json::object();
    row["id"] = nullptr;
    std::string columns = "id", places = "?";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      // Even columns get a text holding a quote and odd ones an integer, each with its index (v'0,
      // 1, v'2, 3), so values landing in the wrong column would not compare equal.
      row[t.columns[i].name] = i % 2 ? Json(static_cast<std::int64_t>(i)) : Json("v'" + std::to_string(i));
      columns += "," + t.columns[i].name;
      places += ",?";
    }
    const auto s = getInsertQuery(t.name, row);
    EXPECT_EQ(s.sql, "INSERT INTO " + t.name + " (" + columns + ")VALUES (" + places + ")");
    // Asserted, since the loop below reads args by index; args[0] is the id, so column i is at i +
    // 1.
    ASSERT_EQ(s.args.size(), t.columns.size() + 1);
    for (std::size_t i = 0; i < t.columns.size(); ++i) EXPECT_EQ(s.args[i + 1], row[t.columns[i].name]);

    // One column reads the same in either order, and the search below needs another column's comma
    // after the name.
    if (t.columns.size() < 2) continue;
    Json swapped = Json::object();
    swapped["id"] = nullptr;
    // The decrement sits in the condition because an unsigned i is always at least 0; with three
    // columns the body sees 2, 1, 0.
    for (std::size_t i = t.columns.size(); i-- > 0;) swapped[t.columns[i].name] = row[t.columns[i].name];
    const auto other = getInsertQuery(t.name, swapped);
    // The match must start right after the table's name, so the column declared last directly
    // follows the id. For party_group that is position 24, the length of "INSERT INTO party_group
    // ".
    EXPECT_EQ(other.sql.find("(id," + t.columns.back().name + ","), std::string("INSERT INTO " + t.name + " ").size());
    EXPECT_EQ(other.args[1], row[t.columns.back().name]);
  }
  // A whole row is refused like any other when a value cannot be stored.
  Json group = db::Party_group().toMap();
  // An array is refused by the insert builder although renderLiteral can write one as JSON text,
  // as the next test shows.
  group["name"] = Json::array({1, 2});
  EXPECT_EQ(errorOf([&] { getInsertQuery("party_group", group); }), "Exception: The value of name cannot be stored");
  // Places without a value are left as they are.
  EXPECT_EQ(renderStatement({"UPDATE party SET name = ? WHERE uuid = ?", {"a?b"}}),
            "UPDATE party SET name = 'a?b' WHERE uuid = ?");
}

TEST(Statements, EveryKindOfValueRendersAsItsLiteral) {
  // A text gains its two outer quotes and one more for each quote inside: a lone quote becomes
  // four, and forty become 82. The smallest int64 is written as a subtraction because C++ applies
  // the minus to 9223372036854775808, which no signed 64-bit integer holds.
  struct Case {
    Json value;
    std::string literal;
  } cases[] = {
      {Json(), "null"},
      {Json(""), "''"},
      {Json("it's ''x''"), "'it''s ''''x'''''"},
      {Json("'"), "''''"},
      {Json("'a'"), "'''a'''"},
      {Json("₹ नमस्ते"), "'₹ नमस्ते'"},
      {Json(true), "1"},
      {Json(false), "0"},
      {Json(0), "0"},
      {Json(std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
      {Json(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {Json(12.5), "12.5"},
      {Json(-3.0), "-3.0"},
      {Json(1e21), "1e+21"},
      // The longest texts of their kinds: every character a quote, the widest reals and integers.
      {Json(std::string(40, '\'')), "'" + std::string(80, '\'') + "'"},
      {Json(-9.876543210987654e20), "-987654321098765369344.0"},
      {Json(-1.2345678901234567e-6), "-0.0000012345678901234567"},
      {Json(-1.2345678901234567e-300), "-1.2345678901234568e-300"},
      {Json(std::int64_t{-1}), "-1"},
      {Json::array({1, "a"}), "[1,\"a\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(renderLiteral(c.value), c.literal);
    // The value fills two places, so the second must still be found after a first literal of any
    // of these lengths.
    EXPECT_EQ(renderStatement({"SELECT ?, ? FROM t", {c.value, c.value}}), "SELECT " + c.literal + ", " + c.literal + " FROM t");
  }
}

TEST(Statements, BuildersRefuseMissingKeysAndForeignNames) {
  Json noId = Json::object();
  noId["txn_status"] = "TRVD";
  Json nullId = Json::object();
  nullId["id"] = nullptr;
  Json injected = Json::object();
  injected["id"] = 1;
  // Table and column names become part of the SQL text, where a ? cannot stand for them, so a name
  // the schema does not know has to be refused before any text is built.
  injected["name = 'x' --"] = "y";
  struct Case {
    // Each call is kept as a function so that it throws inside errorOf, case by case, and not
    // while the array is being filled.
    std::function<void()> build;
    std::string text;
  } cases[] = {
      {[&] { getUpdateQuery(noId, "txn_common_journal"); }, "Exception: id cannot be null during time of update"},
      {[&] { getUpdateQuery(nullId, "txn_common_journal"); }, "Exception: id cannot be null during time of update"},
      {[&] { getUpdateQueryByField(noId, "uuid", nullptr, "party"); }, "Exception: Field Value Cannot be null"},
      {[&] { getDeleteQuery(nullptr, "party"); }, "Exception: id cannot be null during delete"},
      {[&] { getUpdateQuery(injected, "party"); }, "Exception: Unknown column name = 'x' -- of table party"},
      {[&] { getInsertQuery("party", injected); }, "Exception: Unknown column name = 'x' -- of table party"},
      {[&] { getDeleteQueryByField("1=1 OR uuid", "x", "party"); }, "Exception: Unknown column 1=1 OR uuid of table party"},
      {[&] { getInsertQuery("party; DROP TABLE party", noId); }, "Exception: Unknown table party; DROP TABLE party"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.build), c.text);
  try {
    getUpdateQuery(noId, "party");
  } catch (const DataException& e) {
    // message() is the bare text; what(), compared above, puts "Exception: " before it.
    EXPECT_EQ(e.message(), "id cannot be null during time of update");
  }
}

class DataBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSession();
    // The identifier ends in a newline, yet the audit rows are expected to hold 'desk-01' without
    // it. The source in use before is kept for TearDown.
    previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("desk-01\n"); });
  }
  void TearDown() override {
    platform::setDeviceIdentifierSource(previousDevice_);
    resetSession();
  }
  // Made before SetUp and destroyed after TearDown, so the session is reset both times while the
  // temporary database is there.
  test::TempDatabase db_;
  platform::DeviceIdentifierSource previousDevice_;
};

TEST_F(DataBatch, WritesAllOrNothingAndLogsEachDistinctStatementOnce) {
  Json group = Json::object();
  group["id"] = nullptr;
  group["uuid"] = "g1";
  group["name"] = "Mother's Kitchen";
  // With a null id each run gets a key of its own, so the same statement can be run twice in one
  // batch.
  const auto insert = getInsertQuery("party_group", group);
  {
    platform::CapturedLog log;
    // No row has the uuid g0, so the update changes nothing; without an unchangedError that does
    // not fail the batch.
    executeMultipleWrites({insert, getUpdateQueryByField(Json{{"name", "Trade"}}, "uuid", "g0", "party_group"), insert});
    EXPECT_EQ(log.lines().size(), 2u);  // the repeated insert is written once...
  }
  auto rows = db::Party_group().select().toList();
  ASSERT_EQ(rows.size(), 2u);  // ...and run twice
  EXPECT_EQ(rows[0].name, "Mother's Kitchen");  // stored unchanged

  Json g = group;
  std::vector<SqlStatement> five;
  for (int i = 0; i < 5; ++i) {
    g["uuid"] = "n" + std::to_string(i);
    five.push_back(getInsertQuery("party_group", g));
  }
  // Written by hand, as getInsertQuery would refuse the unknown column. It is the third of five,
  // so two good inserts run before it and must be undone.
  five[2] = {"INSERT INTO party_group (nope)VALUES (?)", {1}};
  // The database's own text is no message for the user: it is raised as a database error.
  EXPECT_THROW(executeMultipleWrites(five), db::DatabaseError);
  std::string error = errorOf([&] { executeMultipleWrites(five); });
  EXPECT_THAT(error, ::testing::Not(::testing::StartsWith("Exception: ")));
  EXPECT_THAT(error, ::testing::HasSubstr("nope"));
  // Still the two rows of the first batch: n0 and n1 were taken back in both failed runs.
  EXPECT_EQ(db::Party_group().select().toCount(), 2);

  EXPECT_NO_THROW(executeMultipleWrites({}));
}

TEST_F(DataBatch, AStatementThatMustChangeARowFailsTheBatchWhenItChangesNone) {
  auto update = getUpdateQueryByField(Json{{"name", "x"}}, "uuid", "", "party_group");
  // This text turns an update that changes no row into an error; no row here has an empty uuid.
  update.unchangedError = "Address not found";
  Json group{{"uuid", "g1"}, {"name", "a"}};
  EXPECT_EQ(errorOf([&] { executeMultipleWrites({getInsertQuery("party_group", group), update}); }),
            "Exception: Address not found");
  EXPECT_THROW(executeMultipleWrites({update}), DataException);  // a text the service wrote
  // The insert ran before the failing update and was rolled back with it.
  EXPECT_EQ(db::Party_group().select().toCount(), 0);
}

TEST_F(DataBatch, AuditRowsFromOneClockReadAndUpdatesKeepTheCreatedFields) {
  // The clock counts microseconds and the rows hold milliseconds: 1700000000123456 is stored as
  // 1700000000123.
  auto clock = std::make_shared<platform::ManualClock>(1'700'000'000'123'456);
  platform::ScopedClock scoped(clock);
  SessionValues s = SessionValues::initial();
  s.currentUser.uuid = "user-1";
  replaceSession(s);

  const int readsBefore = clock->reads();
  AuditEntry created = AuditDao::addAudit();
  EXPECT_EQ(clock->reads() - readsBefore, 2);  // one for the uuid, one for both times
  EXPECT_EQ(renderStatement(created.statement),
            "INSERT INTO kv_audit_fields (id,uuid,updated_at,updated_by,created_at,created_by,version,device_id,source)"
            "VALUES (null,'" + created.uuid + "',1700000000123,'user-1',1700000000123,'user-1','1.0.0','desk-01','MOBILE_APP')");
  executeMultipleWrites({created.statement});

  clock->set(1'700'000'999'000'000);
  s.currentUser.uuid = "user-2";
  replaceSession(s);
  // Given a uuid, addAudit makes an update in place of an insert. Its SET leaves out created_at
  // and created_by, which is why the row read back below still names user-1 and the first time.
  AuditEntry updated = AuditDao::addAudit(created.uuid);
  EXPECT_EQ(updated.uuid, created.uuid);
  EXPECT_EQ(renderStatement(updated.statement),
            "UPDATE kv_audit_fields SET uuid = '" + created.uuid +
                "',updated_at = 1700000999000,updated_by = 'user-2',version = '1.0.0',device_id = 'desk-01',"
                "source = 'MOBILE_APP' WHERE uuid = '" + created.uuid + "'");
  executeMultipleWrites({updated.statement});
  auto row = db::Kv_audit_field().select().uuid().equals(created.uuid).toSingle();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->created_at, 1700000000123);
  EXPECT_EQ(row->created_by, "user-1");
  EXPECT_EQ(row->updated_at, 1700000999000);
  EXPECT_EQ(row->updated_by, "user-2");
}

TEST_F(DataBatch, AuditWithoutUserOrDeviceWritesNulls) {
  // Replaces the fixture's source for this test; TearDown still restores the one from before
  // SetUp.
  platform::setDeviceIdentifierSource([] { return std::optional<std::string>(); });
  AuditEntry e = AuditDao::addAudit();
  // The values follow the insert's column order: id 0, uuid 1, updated_at 2, updated_by 3,
  // created_at 4, created_by 5, version 6, device_id 7, source 8.
  const auto& args = e.statement.args;
  EXPECT_TRUE(args[3].is_null());  // updated_by before a user is loaded
  EXPECT_TRUE(args[7].is_null());  // device_id
  EXPECT_EQ(auditSource(), "MOBILE_APP");
}

}  // namespace
}  // namespace kv::data
