/*
 * Checks the business schema description against facts that the rest of the program depends on:
 * table order and counts, record class names, the SQL made for creating and altering tables, and
 * column types. The first tests read the built-in schema through businessSchema() and table(). The
 * last two feed text of their own to mapDeclaredType and parseSchema, so they don't depend on the
 * built-in tables. A deliberate schema change has to be matched by new literals here.
 */
#include "db/schema.h"

#include <gtest/gtest.h>

#include <set>

#include "db/records.h"

namespace kv::db {
namespace {

TEST(Schema, HoldsTheFiftySevenTablesInCreationOrder) {
  const auto& tables = businessSchema().tables;
  // ASSERT stops the test on a wrong count, since indexing at 55 below would read past the end of
  // a shorter list.
  ASSERT_EQ(tables.size(), 57u);
  EXPECT_EQ(tables.front().name, "m_countries");
  EXPECT_EQ(tables[5].name, "user_business");
  EXPECT_EQ(tables[55].name, "txn_common_journal");
  EXPECT_EQ(tables.back().name, "txn_bank_payment_receipt");

  int withRecords = 0;
  std::set<std::string> names;
  for (const auto& t : tables) {
    // The bool adds 0 or 1, so the 49 expected below means that 8 of the 57 tables have no record
    // class; m_roles is one of them.
    withRecords += t.hasRecordClass;
    // insert() reports false for a name already in the set, so a table described twice fails here
    // under its own name.
    EXPECT_TRUE(names.insert(t.name).second) << t.name;
    EXPECT_EQ(recordClassName(t.name), t.recordClass) << t.name;
  }
  EXPECT_EQ(withRecords, 49);
  EXPECT_FALSE(businessSchema().find("m_roles")->hasRecordClass);
  EXPECT_EQ(table("txn_common_journal").columns.size(), 42u);
  EXPECT_EQ(table("party").columns.size(), 34u);
}

TEST(Schema, RecordClassNamesFollowTheSingularRule) {
  // The rule works on letters, not on English: "ies" becomes "y", otherwise one final "s" is
  // dropped, and the first letter is raised. That is why user_business gives User_busines, and a
  // name without a final "s" keeps its ending.
  EXPECT_EQ(recordClassName("m_cities"), "M_city");
  EXPECT_EQ(recordClassName("user_business"), "User_busines");
  EXPECT_EQ(recordClassName("kv_audit_fields"), "Kv_audit_field");
  EXPECT_EQ(recordClassName("inventory"), "Inventory");
  EXPECT_EQ(recordClassName("inventory_discounts_party_mapping"), "Inventory_discounts_party_mapping");
}

TEST(Schema, StoredCreateFormQuotesDefaults) {
  const std::string journal = table("txn_common_journal").createStatement();
  // rfind with position 0 can match only at the very start, so this is a prefix test. Defaults are
  // quoted even on integer and real columns.
  EXPECT_EQ(journal.rfind("Create table txn_common_journal (id integer primary key, txn_uuid text, txn_number text, "
                          "base_txn_number integer DEFAULT '0'",
                          0),
            0u)
      << journal;
  EXPECT_NE(journal.find(", is_igst integer DEFAULT '1',"), std::string::npos);
  EXPECT_NE(journal.find(", other_charge real DEFAULT '0',"), std::string::npos);
  EXPECT_EQ(journal.back(), ')');
  EXPECT_NE(table("txn_common_line_items").createStatement().find("tax_type text DEFAULT 'NTAX'"), std::string::npos);
  EXPECT_NE(table("txn_common_line_items").createStatement().find("unit_uuid text DEFAULT '0'"), std::string::npos);
  EXPECT_NE(table("setting_financial").createStatement().find("decimal_limit integer DEFAULT '2'"), std::string::npos);
  EXPECT_EQ(table("txn_common_journal").addColumnStatement(*table("txn_common_journal").column("is_igst")),
            "ALTER TABLE txn_common_journal ADD COLUMN is_igst integer DEFAULT '1'");
}

TEST(Schema, BankNumbersAreText) {
  // An integer column would drop leading zeros, turning 001234 into 1234.
  EXPECT_EQ(table("global_bank_details").column("account_number")->type, ColumnType::Text);
  EXPECT_EQ(table("global_bank_details").column("card_number")->type, ColumnType::Text);
}

TEST(Schema, DeclaredTypesMapLikeTheFileReader) {
  struct Case {
    const char* declared;
    ColumnType type;
  } cases[] = {
      {"", ColumnType::Unknown},          {"varchar(30)", ColumnType::Text},  {"CLOB", ColumnType::Text},
      {"bigint", ColumnType::Integer},    {"INTEGER", ColumnType::Integer},   {"double", ColumnType::Real},
      {"numeric(10,2)", ColumnType::Real}, {"decimal(5)", ColumnType::Numeric}, {"boolean", ColumnType::Boolean},
      {"text", ColumnType::Text},         {"String", ColumnType::Text},       {"real", ColumnType::Real},
      {"blob", ColumnType::Blob},         {"numeric", ColumnType::Numeric},   {"date", ColumnType::Date},
      {"datetime", ColumnType::DateTime}, {"timestamp", ColumnType::Unknown}, {"unknown", ColumnType::Unknown},
  };
  // Case and length don't matter for most names, but numeric does depend on its arguments:
  // numeric(10,2) maps to Real while plain numeric stays Numeric. An empty or unlisted name gives
  // Unknown instead of an error.
  for (const auto& c : cases) EXPECT_EQ(mapDeclaredType(c.declared), c.type) << c.declared;
}

TEST(Schema, MalformedDescriptionsAreRefusedWithTheLine) {
  // Refused in turn: a column line before any table, a column type the description doesn't accept,
  // and an index over a column the table lacks.
  EXPECT_THROW(parseSchema("  orphan text\n"), std::runtime_error);
  EXPECT_THROW(parseSchema("table t T\n  a varchar\n"), std::runtime_error);
  EXPECT_THROW(parseSchema("table t T\n  a text\nindex ix t b\n"), std::runtime_error);
  try {
    parseSchema("table t T\n  a integer default x\n");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos);
  }
}

}  // namespace
}  // namespace kv::db
