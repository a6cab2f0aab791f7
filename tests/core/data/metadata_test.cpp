/*
 * Checks how master data is read from the database and turned into typed records. The fixture
 * seeds rows for two businesses, b1 and b2, along with deleted rows that must stay out of the
 * results. A test picks a business by replacing the session, and the load, which is given no
 * business, answers with that business's settings. Maps from that load then go through the
 * records' fromMap, and settings also back through toMap. The tests outside the fixture feed
 * hand-written maps straight to those conversions.
 */
#include "data/metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/errors.h"
#include "data/session.h"
#include "data/statements.h"
#include "support/temp_database.h"
#include "support/rows.h"

namespace kv::data {
namespace {

// A null uuid leaves the business as SessionValues::initial() has it, which is how a test asks for
// the state with no business chosen. The whole session is replaced, so nothing set by an earlier
// selection carries over.
void selectBusiness(const char* uuid) {
  SessionValues s = SessionValues::initial();
  if (uuid) s.selectedBusiness.business_uuid = uuid;
  replaceSession(s);
}

// The database is a member, so it exists before SetUp inserts the rows and is destroyed only after
// TearDown has reset the session.
class MetaData : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSession();
    test::insertRow("m_gst_rate", {{"uuid", "g18"}, {"name", "GST 18%"}, {"rate", 18.0}, {"is_deleted", 0}});
    test::insertRow("m_gst_rate", {{"uuid", "gold"}, {"name", "old"}, {"rate", 3.0}, {"is_deleted", 1}});
    test::insertRow("chart_of_accounts_types", {{"uuid", "t1"}, {"name", "Assets"}, {"master_code", "ASST"}, {"is_deleted", 0}});
    test::insertRow("chart_of_accounts_types", {{"uuid", "t2"}, {"name", "Gone"}, {"is_deleted", 1}});
    test::insertRow("m_module_custom_setting", {{"uuid", "s1"}, {"module_code", "PARTY"}, {"business_uuid", "b1"},
                                       {"current_json", R"({"footer":"Say \"hi\" from C:\\shop","gstin":true})"}});
    test::insertRow("m_module_custom_setting", {{"uuid", "s2"}, {"module_code", "PARTY"}, {"business_uuid", "b2"},
                                       {"current_json", "{}"}});
    test::insertRow("setting_financial", {{"business_uuid", "b1"}, {"decimal_limit", 3}, {"round_off_type", "DOWNWARD"}});
    // A stored limit of 0 differs from the fallback of 2, so a load that took zero for a missing
    // value would show up.
    test::insertRow("setting_financial", {{"business_uuid", "b2"}, {"decimal_limit", 0}});
  }
  void TearDown() override { resetSession(); }
  test::TempDatabase db_;
};

TEST_F(MetaData, TwelveListsOfTheSelectedBusiness) {
  test::insertRow("m_pincodes", {{"pincode", 411001}, {"city_id", 7}});
  test::insertRow("m_pincodes", {{"pincode", "560001"}, {"city_id", "9"}});  // stored as text
  selectBusiness("b1");
  Json meta = MetaDataService().loadAppMetaData();
  EXPECT_THAT(test::keysOf(meta), ::testing::ElementsAre("char_of_accounts_type", "inventory_units", "global_data", "gst_rates",
                                                   "module_settings", "tds_rates", "sac_codes", "pin_codes", "cities",
                                                   "states", "countries", "financial_settings"));
  // Without the PIN codes, which are read on their own, as the map has them.
  const Json lean = MetaDataService().loadAppMetaData(false);
  // The erase works on a copy because the PIN codes in meta are still compared below.
  Json full = meta;
  full.erase("pin_codes");
  EXPECT_EQ(lean, full);
  const auto pins = MetaDataService().loadPinCodes();
  // Both sizes are asserted before the loop, since it indexes the two lists side by side.
  ASSERT_EQ(pins.size(), 2u);
  ASSERT_EQ(pins.size(), meta["pin_codes"].size());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const PinCode fromMap = PinCode::fromMap(meta["pin_codes"][i]);
    EXPECT_EQ(pins[i].pincode, fromMap.pincode) << i;
    EXPECT_EQ(pins[i].cityId, fromMap.cityId) << i;
  }
  ASSERT_EQ(meta["gst_rates"].size(), 1u);  // the deleted rate is left out
  EXPECT_EQ(meta["gst_rates"][0]["uuid"], "g18");
  ASSERT_EQ(meta["char_of_accounts_type"].size(), 1u);
  ASSERT_EQ(meta["module_settings"].size(), 1u);  // not the other business's row
  EXPECT_EQ(meta["module_settings"][0]["uuid"], "s1");
  EXPECT_EQ(meta["financial_settings"]["decimal_limit"], 3);
  EXPECT_EQ(meta["financial_settings"]["round_off_type"], "DOWNWARD");

  // The settings text with a quote and a backslash loads as stored.
  ModuleSettings party = ModuleSettings::fromMap(meta["module_settings"][0]);
  ASSERT_TRUE(party.currentJson);
  EXPECT_EQ((*party.currentJson)["footer"], "Say \"hi\" from C:\\shop");
  EXPECT_EQ(party.toMap()["current_json"], R"({"footer":"Say \"hi\" from C:\\shop","gstin":true})");

  selectBusiness("b2");
  meta = MetaDataService().loadAppMetaData();
  EXPECT_EQ(meta["module_settings"][0]["uuid"], "s2");
  EXPECT_EQ(FinancialSetting::fromMap(meta["financial_settings"]).decimalLimit, 0);
}

TEST_F(MetaData, ABusinessWithoutFinancialSettingsGetsTwoPlaces) {
  // The cast gives both list elements the type const char*; a bare nullptr would leave the loop's
  // list without a common type.
  for (const char* business : {"b3", static_cast<const char*>(nullptr)}) {
    selectBusiness(business);
    Json fin = MetaDataService().loadAppMetaData()["financial_settings"];
    EXPECT_EQ(fin["decimal_limit"], 2);
    EXPECT_TRUE(fin["round_off_type"].is_null());
    EXPECT_TRUE(fin["business_uuid"].is_null());
    FinancialSetting f = FinancialSetting::fromMap(fin);
    EXPECT_EQ(f.decimalLimit, 2);
    EXPECT_FALSE(f.roundOffType);
  }
}

TEST(ModuleSettingsJson, ReadAsStoredWithTheOldCleaningOnlyAsFallback) {
  // Legacy text: a JSON object written as text inside text, with escaped line breaks.
  Json legacy = {{"uuid", "s"}, {"module_code", "INVT"}, {"default_json", R"({\n  \"stock\": true\n})"},
                 {"current_json", R"([{"valueType":"general"}])"}};
  // In a raw string \n is a backslash and an n, so default_json is not valid JSON as it stands and
  // reads only after the cleaning. The current_json text holds an array, which lands in
  // currentJsonList and leaves currentJson unset; toMap writes it back from there.
  ModuleSettings m = ModuleSettings::fromMap(legacy);
  ASSERT_TRUE(m.defaultJson);
  EXPECT_EQ((*m.defaultJson)["stock"], true);
  EXPECT_FALSE(m.currentJson);
  EXPECT_EQ(m.currentJsonList.size(), 1u);
  EXPECT_EQ(m.toMap()["current_json"], R"([{"valueType":"general"}])");

  // A JSON string holding JSON is read once more.
  EXPECT_EQ(parseSettingsJson(R"("{\"a\":1}")")["a"], 1);

  // Keys missing from the input still appear in toMap, and a null default_json comes out as the
  // text of an empty list.
  Json nullDefault = {{"uuid", "s"}, {"default_json", nullptr}, {"current_json", "{}"}};
  ModuleSettings n = ModuleSettings::fromMap(nullDefault);
  EXPECT_THAT(test::keysOf(n.toMap()), ::testing::ElementsAre("uuid", "module_code", "default_json", "current_json", "audit_uuid"));
  EXPECT_EQ(n.toMap()["default_json"], "[]");

  // Valid JSON that is neither an object nor a list is a TypeError, while for malformed text just
  // some exception is required.
  EXPECT_THROW(ModuleSettings::fromMap(Json{{"current_json", "42"}}), TypeError);
  EXPECT_ANY_THROW(ModuleSettings::fromMap(Json{{"current_json", "{not json"}}));
}

TEST(MasterRecords, Conversions) {
  States s = States::fromMap({{"id", 14}, {"country_id", "101"}, {"name", "Maharashtra"}, {"state_code", "27"}});
  EXPECT_EQ(s.id, 14);
  EXPECT_EQ(s.countryId, 101);
  EXPECT_EQ(s.stateCode, 27);
  EXPECT_FALSE(States::fromMap({{"state_code", 27.0}}).stateCode);  // 27.0 is no whole-number text
  // Strictness differs by field: the id of States refuses text and that of City refuses 1.0, yet
  // country_id and the id of Country accept digits as text.
  EXPECT_THROW(States::fromMap({{"id", "14"}}), TypeError);
  EXPECT_THROW(City::fromMap({{"id", 1.0}}), TypeError);
  EXPECT_EQ(PinCode::fromMap({{"pincode", "0411001"}}).pincode, 411001);
  EXPECT_EQ(GstRate::fromMap({{"rate", "18"}}).rate, 18.0);
  // A stored rate that does not read is refused, never taken as no rate (charged as 0%).
  EXPECT_THROW(TdsRate::fromMap({{"rate", "ten"}}), TypeError);
  EXPECT_THROW(GstRate::fromMap({{"rate", "abc"}}), TypeError);
  EXPECT_FALSE(GstRate::fromMap({{"rate", nullptr}}).rate);
  EXPECT_EQ(Country::fromMap({{"id", "91"}}).id, 91);
  // The fraction is dropped, so 2.5 gives 2, whereas null stays unset and does not become 0.
  EXPECT_EQ(FinancialSetting::fromMap({{"decimal_limit", 2.5}}).decimalLimit, 2);
  EXPECT_FALSE(FinancialSetting::fromMap({{"decimal_limit", nullptr}}).decimalLimit);
  EXPECT_EQ(COAType::fromMap({{"master_name", "Assets"}}).masterName, "Assets");
}

}  // namespace
}  // namespace kv::data
