/*
 * Checks how database records convert to and from JSON maps, what SQL text the query builders
 * produce, and how records and queries behave against a real SQLite database. The plain tests work
 * in memory and compare field values, map order and exact SQL, spaces included. The fixture tests
 * insert rows with literal SQL through the fixture's db member, then mostly read them back through
 * builders such as Party().select(). Those builders are never handed that member, so both sides
 * have to reach the same database for the expected rows to appear.
 */
#include "db/records.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_database.h"

namespace kv::db {
namespace {

TEST(Records, FromMapConvertsByColumnType) {
  // Three outcomes differ here. A value that fits after conversion is stored ("7" becomes 7, the
  // number 5 becomes the text "5"), a key with no matching column is ignored, and a value of the
  // wrong kind leaves the field empty. The real 5.0 is refused for is_igst although it is whole,
  // and the field does not fall back to its default of 1.
  auto j = Txn_common_journal::fromMap(Json::parse(R"({"id":"7","is_igst":5.0,"other_charge":5,"txn_number":5,"nope":1})"));
  EXPECT_EQ(j.id, 7);
  EXPECT_FALSE(j.is_igst.has_value());
  EXPECT_EQ(j.other_charge, 5.0);
  EXPECT_EQ(j.txn_number, "5");
  EXPECT_EQ(j.base_txn_number, 0);  // default kept where the map is silent

  // Text that does not convert completely is dropped instead of being cut short: "27.5" must not
  // turn into 27, nor "abc" into 0.0.
  auto bad = Txn_common_journal::fromMap(Json::parse(R"({"id":"x","place_of_supply":"27.5","txn_amount":"abc"})"));
  EXPECT_FALSE(bad.id.has_value());
  EXPECT_FALSE(bad.place_of_supply.has_value());
  EXPECT_FALSE(bad.txn_amount.has_value());
}

TEST(Records, DefaultsFollowTheDeclaredColumns) {
  // A default-constructed record already carries the column defaults, while columns without one,
  // such as id, start empty. Code that builds a record by hand relies on both halves.
  Txn_common_line_item line;
  EXPECT_EQ(line.tax_type, "NTAX");
  EXPECT_EQ(line.unit_uuid, "0");
  EXPECT_EQ(line.qty, 0.0);
  EXPECT_FALSE(line.itc_claim_value.has_value());
  EXPECT_FALSE(line.id.has_value());

  Txn_common_journal journal;
  EXPECT_EQ(journal.is_igst, 1);
  EXPECT_EQ(journal.txn_amount, 0.0);
  EXPECT_FALSE(journal.txn_uuid.has_value());

  // Passing false turns the defaults off, so an absent column stays empty. That is how a caller
  // can tell "not supplied" from "supplied with the default value": is_igst is 1 in the journal
  // above but empty here.
  auto bare = Txn_common_journal::fromMap(Json::object(), false);
  EXPECT_FALSE(bare.is_igst.has_value());
  EXPECT_FALSE(bare.txn_amount.has_value());
}

TEST(Records, ToMapKeepsColumnOrderAndNulls) {
  Setting_financial s;
  s.business_uuid = "b1";
  Json m = s.toMap();
  // Collects the keys in iteration order, because the order itself is under test. A map type that
  // sorted its keys would put book_start_date first and fail.
  std::vector<std::string> keys;
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("id", "business_uuid", "book_start_date", "fy_start_date", "currency_code",
                                           "sales_tax_type", "purchase_tax_type", "decimal_limit", "round_off_type"));
  // Indexing a missing key would also give null, so this line alone does not prove that id is
  // present; the key list above does.
  EXPECT_TRUE(m["id"].is_null());
  EXPECT_EQ(m["decimal_limit"], 2);
  // The round trip also covers the empty fields: a null in the map has to come back as null.
  EXPECT_EQ(Setting_financial::fromMap(m).toMap(), m);
}

// A record's values without the map are its map's values in the map's order (the inserts of lines
// and stock movements put them in the places of an INSERT made from the map's keys).
TEST(Records, ColumnValuesFollowTheMap) {
  // The values are picked to expose differences between the two paths: a quote inside text that
  // must stay unescaped, a fraction, a negative quantity, and a field emptied on purpose that must
  // still occupy its place as null. A skipped null would shift the later values into the wrong
  // columns of the INSERT.
  Txn_common_line_item line;
  line.id = 4;
  line.uuid = "l1";
  line.description = "Tea 'Assam'";
  line.unit_price = 118.47;
  line.account_uuid.reset();
  Txn_stock_movement movement;
  movement.qty = -2.5;
  const auto mapValues = [](const Json& map) {
    std::vector<Json> out;
    for (const auto& [key, value] : map.items()) out.push_back(value);
    return out;
  };
  EXPECT_EQ(columnValues(line), mapValues(line.toMap()));
  EXPECT_EQ(columnValues(Txn_common_line_item::blank()), mapValues(Txn_common_line_item::blank().toMap()));
  EXPECT_EQ(columnValues(movement), mapValues(movement.toMap()));
}

TEST(Records, QueryTextsAreExact) {
  auto q = Txn_common_journal().select();
  q.module_type().equals("MJL").and_().is_deleted().equals(0);
  // The doubled spaces belong to the expected text. A condition carries its own leading and
  // trailing space, and the joining words add theirs.
  EXPECT_EQ(q.sql(), "SELECT * FROM txn_common_journal WHERE  module_type=?  AND  is_deleted=? ");
  // Arguments are gathered in the order the conditions were written, which has to match the order
  // of the question marks.
  EXPECT_EQ(q.arguments(), (std::vector<Json>{"MJL", 0}));

  // not_() flips the operator that follows it, so "not less than or equal" is written as ">", and
  // for isNull it adds the word NOT. In the last case the value is null, so equalsIfPresent drops
  // its condition together with the pending not_() and the and_() after it; otherwise the text
  // would begin with a dangling AND.
  struct Case {
    std::function<void(Txn_common_journalFilterBuilder&)> build;
    const char* where;
  } cases[] = {
      {[](auto& b) { b.txn_status().not_().equals("TRVD"); }, " txn_status<>? "},
      {[](auto& b) { b.is_deleted().equalsOrNull(0); }, " (is_deleted=? OR is_deleted IS NULL) "},
      {[](auto& b) { b.party_uuid().isNull(); }, " party_uuid IS  NULL "},
      {[](auto& b) { b.party_uuid().not_().isNull(); }, " party_uuid IS  NOT  NULL "},
      {[](auto& b) { b.notes().contains("x"); }, " notes  LIKE ? "},
      {[](auto& b) { b.txn_date().not_().lessThanOrEquals(5); }, " txn_date>? "},
      {[](auto& b) { b.txn_date().greaterThanOrEquals(1).or_().txn_date().lessThan(0); },
       " txn_date>=?  OR  txn_date<? "},
      {[](auto& b) { b.where("(module_type == ?) AND (party_uuid == ?)", Json::array({"INV", "p"})); },
       "((module_type == ?) AND (party_uuid == ?))"},
      {[](auto& b) { b.txn_uuid().not_().equalsIfPresent(nullptr).and_().module_type().equals("RCP"); },
       " module_type=? "},
  };
  for (auto& c : cases) {
    Txn_common_journalFilterBuilder b;
    c.build(b);
    EXPECT_EQ(b.queryState().whereText(), c.where);
  }

  // An aggregate takes the given alias, or the column's own name when none is given, as the sum
  // below shows. The ordering column need not be among the selected ones.
  auto listing = Txn_common_journal().select({Txn_common_journalFields::base_txn_number.max("currentMax")});
  listing.module_type().equals("INV").orderByDesc(Txn_common_journalFields::txn_date).top(5);
  EXPECT_EQ(listing.sql(),
            "SELECT MAX(base_txn_number) AS currentMax FROM txn_common_journal WHERE  module_type=?  ORDER BY "
            "txn_date desc  LIMIT 5");
  EXPECT_EQ(Txn_common_journalFields::txn_amount.sum(), "SUM(txn_amount) AS txn_amount");
}

// In SQLite a unary plus before a column stops that term from using an index without changing what
// it matches. The builder adds it to business_uuid when an equality on an indexed uuid column is
// joined to it by AND, so the planner is left with the far more selective uuid.
TEST(Records, ALookupByAnIndexedUuidKeepsOffTheBusinessIndex) {
  struct Case {
    const char* what;
    std::string where;
    const char* expected;
  };
  const auto journal = [](auto build) {
    Txn_common_journalFilterBuilder b;
    build(b);
    return b.queryState().whereText();
  };
  // The second case shows that the plus cannot be settled when the business condition is added,
  // since the uuid arrives later. An inequality or an OR leaves the business term alone, because
  // the uuid then does not narrow the search to one key. The last two cases share the column name
  // uuid but differ by table, so the rule depends on the table's indexes and not on the name.
  const Case cases[] = {
      {"uuid, then business",
       journal([](auto& b) { b.txn_uuid().equals("t").and_().business_uuid().equals("b").and_().is_deleted().equals(0); }),
       " txn_uuid=?  AND  +business_uuid=?  AND  is_deleted=? "},
      {"business, then uuid", journal([](auto& b) { b.business_uuid().equals("b").and_().txn_uuid().equals("t"); }),
       " +business_uuid=?  AND  txn_uuid=? "},
      {"another indexed uuid", journal([](auto& b) { b.party_uuid().equals("p").and_().business_uuid().equals("b"); }),
       " party_uuid=?  AND  +business_uuid=? "},
      {"no uuid", journal([](auto& b) { b.module_type().equals("INV").and_().business_uuid().equals("b"); }),
       " module_type=?  AND  business_uuid=? "},
      {"a uuid that differs", journal([](auto& b) { b.txn_uuid().not_().equals("t").and_().business_uuid().equals("b"); }),
       " txn_uuid<>?  AND  business_uuid=? "},
      {"an alternative", journal([](auto& b) { b.txn_uuid().equals("t").or_().business_uuid().equals("b"); }),
       " txn_uuid=?  OR  business_uuid=? "},
      {"a uuid without an index",
       [] {
         Txn_expense_typeFilterBuilder b;
         b.uuid().equals("e").and_().business_uuid().equals("b");
         return b.queryState().whereText();
       }(),
       " uuid=?  AND  business_uuid=? "},
      {"a party by uuid",
       [] {
         PartyFilterBuilder b;
         b.uuid().equals("p").and_().business_uuid().equals("b");
         return b.queryState().whereText();
       }(),
       " uuid=?  AND  +business_uuid=? "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.where, c.expected) << c.what;
}

// GoogleTest creates a new fixture object for each test, and the row counts expected below hold
// only if the tables start out empty.
class RecordsDbTest : public ::testing::Test {
 protected:
  // Members are constructed in declaration order and destroyed in reverse, so the temporary
  // database is set up before db and outlives it. Keep this order.
  test::TempDatabase temp;
  RE_ZARIRAROdb db;

  // Writes three columns only, leaving the rest to the table's own defaults; a later check on
  // is_igst depends on that. A failed ASSERT here returns from this helper, not from the calling
  // test, which would carry on without the row.
  void addJournal(const std::string& uuid, const std::string& module, int deleted) {
    Txn_common_journal j;
    j.txn_uuid = uuid;
    j.module_type = module;
    j.is_deleted = deleted;
    ASSERT_TRUE(db.executeBatch({{"INSERT INTO txn_common_journal (txn_uuid, module_type, is_deleted) VALUES (?, ?, ?)",
                                  {uuid, module, deleted}}})
                    .success);
  }
};

TEST_F(RecordsDbTest, ADocumentOfItsBusinessIsFoundThroughItsUuidIndex) {
  // Two businesses' documents; the lookup of one by uuid and business reads it through the uuid
  // index and finds only the selected business's row.
  std::vector<Statement> rows;
  // Odd numbers go to b1 and even ones to b2, so t7 belongs to b1 and t8 to b2, with 20 rows for
  // each business.
  for (int i = 0; i < 40; ++i)
    rows.push_back({"INSERT INTO txn_common_journal (txn_uuid, business_uuid, module_type) VALUES (?, ?, 'INV')",
                    {"t" + std::to_string(i), i % 2 ? "b1" : "b2"}});
  ASSERT_TRUE(db.executeBatch(rows).success);
  auto lookup = [](const char* uuid, const char* business) {
    auto q = Txn_common_journal().select();
    q.txn_uuid().equals(uuid).and_().business_uuid().equals(business);
    return q;
  };
  const auto q = lookup("t7", "b1");
  std::string plan;
  // Joins the detail text of the plan rows into one string. The searches below match SQLite's own
  // wording, so they are sensitive to the index name and its column order.
  for (const auto& r : db.queryRows("EXPLAIN QUERY PLAN " + q.sql(), q.arguments())) plan += r["detail"].get<std::string>();
  // The index led by the uuid (it also holds is_deleted, for the running totals' check of a live
  // document), not the business's.
  EXPECT_NE(plan.find("USING INDEX ix_journal_txn_deleted (txn_uuid=?)"), std::string::npos) << plan;
  // The running totals' triggers ask, for every posting and stock row written, whether its
  // document is deleted: answered from the index alone.
  std::string live;
  for (const auto& r : db.queryRows("EXPLAIN QUERY PLAN SELECT 1 FROM txn_common_journal WHERE txn_uuid = ? AND is_deleted = 1",
                                    {"t7"}))
    live += r["detail"].get<std::string>();
  EXPECT_NE(live.find("COVERING INDEX ix_journal_txn_deleted"), std::string::npos) << live;
  EXPECT_EQ(lookup("t7", "b1").toSingle()->txn_uuid, "t7");
  EXPECT_FALSE(lookup("t7", "b2").toSingle().has_value());
  EXPECT_EQ(lookup("t8", "b2").toCount(), 1);
}

// The business scope, written by the builders and as SQL text, picks the same rows: those of the
// business that are not deleted (and active, for the active scope). A null flag is neither.
TEST_F(RecordsDbTest, TheBusinessScopeReadsTheSameRowsAsBuilderAndAsText) {
  // The flags are Json and not int so that a row can hold a real NULL, which SQL comparisons with
  // 0 or 1 never match.
  struct Row {
    const char* code;
    const char* business;
    Json active;
    Json deleted;
  };
  const Row rows[] = {
      {"live", "b1", 1, 0},           {"inactive", "b1", 0, 0},       {"deleted", "b1", 1, 1},
      {"other", "b2", 1, 0},          {"null-active", "b1", nullptr, 0}, {"null-deleted", "b1", 1, nullptr},
      {"inactive-deleted", "b1", 0, 1},
  };
  std::vector<Statement> inserts;
  for (const Row& r : rows)
    inserts.push_back({"INSERT INTO party (uuid, party_code, business_uuid, active, is_deleted) VALUES (?, ?, ?, ?, ?)",
                       {std::string("u-") + r.code, r.code, r.business, r.active, r.deleted}});
  ASSERT_TRUE(db.executeBatch(inserts).success);

  // Sets make the comparison independent of row order, which these queries do not specify.
  const auto codes = [](const std::vector<Party>& parties) {
    std::set<std::string> out;
    for (const auto& p : parties) out.insert(p.party_code.value_or(""));
    return out;
  };
  const auto codesOf = [&](const std::string& sql, const std::vector<Json>& args) {
    std::set<std::string> out;
    for (const auto& r : db.queryRows(sql, args)) out.insert(r["party_code"].get<std::string>());
    return out;
  };
  // A null active flag does not matter to the live scope, which tests only deletion and business,
  // but it keeps the row out of the active scope.
  const std::set<std::string> live{"live", "inactive", "null-active"};
  const std::set<std::string> active{"live"};

  EXPECT_EQ(codes(Party().select().liveInBusiness("b1").toList()), live);
  EXPECT_EQ(codes(Party().select().activeInBusiness("b1").toList()), active);
  EXPECT_EQ(codes(Party().select().activeInBusiness("b2").toList()), std::set<std::string>{"other"});
  EXPECT_EQ(codesOf("SELECT party_code FROM party WHERE " + liveInBusinessSql(), {"b1"}), live);
  // The caller supplies the table alias and the placeholder, so the scope can sit beside other
  // numbered parameters. No row has the code "nothing", so the first condition removes no rows.
  EXPECT_EQ(codesOf("SELECT p.party_code FROM party AS p WHERE p.party_code <> ?1 AND " + activeInBusinessSql("p", "?2"),
                    {"nothing", "b1"}),
            active);

  // The builder joins the scope like any other condition, and binds the business as a value.
  auto q = Party().select();
  // The quote-laden business name must travel as an argument and match no row. Had it been pasted
  // into the SQL, its OR would have matched every row.
  q.primary_type().equals("CUST").and_().activeInBusiness("b1' OR '1'='1");
  EXPECT_EQ(q.queryState().whereText(), " primary_type=?  AND  active=?  AND  is_deleted=?  AND  business_uuid=? ");
  EXPECT_EQ(q.arguments(), (std::vector<Json>{"CUST", 1, 0, "b1' OR '1'='1"}));
  EXPECT_EQ(q.toCount(), 0);
  EXPECT_EQ(liveInBusinessSql("a", "?3"), "a.is_deleted = 0 AND a.business_uuid = ?3");
  // Kept off the business's index, the scope reads the same rows.
  EXPECT_EQ(liveInBusinessSql("p", "?1", true), "p.is_deleted = 0 AND +p.business_uuid = ?1");
  EXPECT_EQ(codesOf("SELECT p.party_code FROM party AS p WHERE " + activeInBusinessSql("p", "?1", true), {"b1"}), active);
  EXPECT_EQ(codesOf("SELECT party_code FROM party WHERE " + liveInBusinessSql({}, "?", true), {"b1"}), live);
}

TEST_F(RecordsDbTest, TerminalOperationsReadRows) {
  addJournal("a", "INV", 0);
  addJournal("b", "INV", 1);
  addJournal("c", "PBL", 0);

  auto invoices = Txn_common_journal().select().module_type().equals("INV").and_().is_deleted().equals(0).toList();
  ASSERT_EQ(invoices.size(), 1u);
  EXPECT_EQ(invoices[0].txn_uuid, "a");
  EXPECT_EQ(invoices[0].is_igst, 1);  // the stored default

  // A query without conditions counts deleted rows too; leaving them out is up to the caller.
  EXPECT_EQ(Txn_common_journal().select().toCount(), 3);
  EXPECT_EQ(Txn_common_journal().select().is_deleted().equals(0).toCount(), 2);

  auto partial = Txn_common_journal().select({"txn_uuid"}).txn_uuid().equals("c").toList();
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_FALSE(partial[0].is_igst.has_value());  // columns not selected stay unset
  // Unlike toList, toSingle fills columns that were not selected with their defaults, so is_igst
  // reads 1 here although it was never fetched.
  EXPECT_EQ(Txn_common_journal().select({"txn_uuid"}).txn_uuid().equals("c").toSingle()->is_igst, 1);

  // With no matching row, toSingleOrDefault returns a record holding the defaults and no id, while
  // toSingle returns an empty optional. An empty id is how a caller recognises the first case.
  auto none = Txn_common_journal().select().txn_uuid().equals("zzz").toSingleOrDefault();
  EXPECT_FALSE(none.id.has_value());
  EXPECT_EQ(none.is_igst, 1);
  EXPECT_FALSE(Txn_common_journal().select().txn_uuid().equals("zzz").toSingle().has_value());

  // toListObject returns only the selected columns. Sorting by txn_uuid downwards puts "c" first,
  // hence PBL.
  auto maps = Txn_common_journal().select({"module_type"}).orderByDesc("txn_uuid").toListObject();
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0], Json({{"module_type", "PBL"}}));

  // A comparing operator with no value does not silently match everything.
  EXPECT_THROW(Txn_common_journal().select().txn_uuid().equals(nullptr).toList(), DatabaseError);
  EXPECT_EQ(Txn_common_journal().select().txn_uuid().equalsIfPresent(nullptr).toCount(), 3);
}

TEST_F(RecordsDbTest, UsersDeleteCountsAndRefusesLimits) {
  ASSERT_TRUE(db.executeBatch({{"INSERT INTO users (uuid) VALUES ('1'), ('2'), ('3')", {}}}).success);
  auto limited = User().select().top(1).delete_();
  EXPECT_FALSE(limited.success);
  EXPECT_EQ(limited.message, "You can not use top() or page() function with delete() method");
  EXPECT_EQ(User().select().toCount(), 3);

  // A condition dropped for lack of a value makes the delete refuse to run, since otherwise it
  // would clear the whole table. Calling delete_() with no condition at all, as further down, does
  // delete everything.
  auto skipped = User().select().uuid().equalsIfPresent(nullptr).delete_();
  EXPECT_FALSE(skipped.success);
  EXPECT_EQ(User().select().toCount(), 3);

  auto one = User().select().uuid().equals("2").delete_();
  EXPECT_TRUE(one.success);
  EXPECT_EQ(one.message, "1 items deleted");

  // One of the three users is gone by now, so this insert brings the count back to the 3 reported
  // by the full delete.
  ASSERT_TRUE(db.executeBatch({{"INSERT INTO users (uuid) VALUES ('4')", {}}}).success);
  auto all = User().select().delete_();
  EXPECT_TRUE(all.success);
  EXPECT_EQ(all.message, "3 items deleted");
  EXPECT_EQ(User().select().toCount(), 0);
}

TEST_F(RecordsDbTest, FinancialSettingsWrites) {
  Setting_financial s;
  s.business_uuid = "b1";
  s.round_off_type = "NORMAL";
  // Without an id, save inserts a row and stores the new key in the record, so the next save on
  // the same object updates that row and returns the same key.
  auto id = s.save();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(s.id, id);

  s.decimal_limit = 3;
  EXPECT_EQ(s.save(), id);
  EXPECT_EQ(Setting_financial().select().business_uuid().equals("b1").toSingle()->decimal_limit, 3);

  Setting_financial zero;  // id 0 is a new row with a new key
  zero.id = 0;
  zero.business_uuid = "b2";
  auto zeroId = zero.save();
  ASSERT_TRUE(zeroId.has_value());
  EXPECT_NE(*zeroId, 0);

  // saveAs inserts a second row and leaves the record holding its key, which is why the upsert
  // below changes the copy. The three rows are the first one, the one for b2, and this copy.
  auto copy = s.saveAs();
  ASSERT_TRUE(copy.has_value());
  EXPECT_NE(copy, id);
  EXPECT_EQ(Setting_financial().select().toCount(), 3);

  s.round_off_type = "UPWARD";
  EXPECT_EQ(s.upsert(), copy);
  EXPECT_EQ(Setting_financial().select().id().equals(*copy).toSingle()->round_off_type, "UPWARD");

  Setting_financial missing;  // updating a key no row has is a failure, not a success
  missing.id = 999;
  EXPECT_FALSE(missing.save().has_value());
  // Dropping the table forces a database error, which both writes report as an empty result
  // instead of throwing. It has to come last, as nothing in this test can use the table
  // afterwards.
  db.executeBatch({{"DROP TABLE setting_financial", {}}});
  Setting_financial failing;
  EXPECT_FALSE(failing.upsert().has_value());
  EXPECT_FALSE(failing.save().has_value());
}

TEST(RecordsFromMap, FlagsGivenAsTrueOrFalseReadAsOneOrZero) {
  // JSON booleans are accepted for integer flag columns alongside numeric text, and false is
  // stored as 0 instead of leaving the field empty.
  const Party p = Party::fromMap({{"customer", true}, {"vendor", false}, {"agent", "1"}});
  EXPECT_EQ(p.customer, 1);
  EXPECT_EQ(p.vendor, 0);
  EXPECT_EQ(p.agent, 1);
  EXPECT_EQ(p.employee, 0);  // the column default
}

}  // namespace
}  // namespace kv::db
