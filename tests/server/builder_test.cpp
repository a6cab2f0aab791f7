/*
 * Builds complete business databases and checks them from the outside, by querying tables, reading
 * the settings JSON and looking at file modes. Some tests start from a BusinessDatabase fixture,
 * others call the builder directly, and one runs the command-line program in a child process. The
 * database handle is given no path, so the fixture or temporary database is constructed before the
 * first query. The settings tests share a table of required keys, which a recursive search and a
 * ledger lookup then apply to every row of a business. Base64 is tested alone and also on the way
 * to replacing an open database.
 */
#include "builder/business_builder.h"

#include "builder/base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <tuple>
#include <set>

#include "db/database.h"
#include "data/validations.h"
#include "db/value.h"
#include "support/business_database.h"
#include "support/temp_database.h"

namespace kv::server {
namespace {

using kv::Json;
using kv::db::RE_ZARIRAROdb;

// A result that is not an integer becomes -1, which no count(*) can return, so a test expecting 0
// cannot pass by mistake.
std::int64_t count(const RE_ZARIRAROdb& db, const std::string& sql, const std::vector<Json>& args = {}) {
  return kv::asInteger(db.queryScalar(sql, args)).value_or(-1);
}

// The file's schema cookie, read outside the model; any CREATE, ALTER or DROP changes it.
std::int64_t schemaVersion(const std::filesystem::path& file) {
  // This connection is separate from the model's and read-only, so taking the reading can neither
  // create the file nor change the cookie being measured.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &st, nullptr);
  sqlite3_step(st);
  std::int64_t v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

TEST(BusinessBuilder, OpeningABuiltFileChangesNoSchema) {
  kv::test::BusinessDatabase business;
  const auto before = schemaVersion(business.path());
  RE_ZARIRAROdb db;
  db.open();
  EXPECT_EQ(count(db, "PRAGMA user_version"), 1);
  // Closing before the second reading makes the comparison cover what closing does to the file as
  // well as what opening does.
  kv::db::DatabaseModel::closeAll();
  EXPECT_EQ(schemaVersion(business.path()), before);
}

TEST(BusinessBuilder, BringsUserBusinessAndFinancialSettings) {
  kv::test::BusinessDatabase business;
  RE_ZARIRAROdb db;
  auto users = db.queryRows("SELECT * FROM users");
  // An ASSERT rather than an EXPECT, because the lines below index the first row and an empty
  // result has none.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]["mobile"], business.mobile);
  EXPECT_EQ(users[0]["default_business"], business.businessUuid);
  EXPECT_EQ(count(db, "SELECT count(*) FROM user_business WHERE business_uuid = ?", {business.businessUuid}), 1);

  // The inner join drops the business if its address_uuid matches no address, so getting one row
  // also proves the link.
  auto address = db.queryRows(
      "SELECT a.* FROM user_business b JOIN address_details a ON a.uuid = b.address_uuid WHERE b.business_uuid = ?",
      {business.businessUuid});
  ASSERT_EQ(address.size(), 1u);
  EXPECT_EQ(address[0]["state"], "Maharashtra");  // from the GSTIN's first two digits
  EXPECT_EQ(address[0]["is_business"], 1);
  EXPECT_EQ(db.queryScalar("SELECT pan FROM user_business"), "ABCDE1234F");

  auto fin = db.queryRows("SELECT * FROM setting_financial WHERE business_uuid = ?", {business.businessUuid});
  ASSERT_EQ(fin.size(), 1u);
  EXPECT_EQ(fin[0]["decimal_limit"], 2);
  EXPECT_EQ(fin[0]["round_off_type"], "NORMAL");
  // The column holds milliseconds since the epoch while time_t counts seconds here, hence the
  // division.
  std::time_t start = fin[0]["fy_start_date"].get<std::int64_t>() / 1000;
  std::tm local{};
  localtime_r(&start, &local);
  // tm_mon counts from 0, so 3 is April. Together with day 1 and hour 0 this asks for local
  // midnight on 1 April, in whatever time zone the test runs.
  EXPECT_EQ(local.tm_mon, 3);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM kv_audit_fields WHERE uuid = (SELECT audit_uuid FROM user_business)"), 1);
}

TEST(BusinessBuilder, FinancialYearStartsOnTheFirstOfApril) {
  // Builds a local time from a calendar date: tm_year counts from 1900 and tm_mon from 0, so
  // 2027-03-31 is stored as 127, 2, 31. Noon keeps the date well away from midnight, and tm_isdst
  // of -1 lets mktime work out daylight saving itself.
  auto at = [](int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
  };
  // Turns the builder's milliseconds back into a local calendar year, undoing the same 1900
  // offset.
  auto yearOf = [](std::int64_t ms) {
    std::time_t s = ms / 1000;
    std::tm t{};
    localtime_r(&s, &t);
    return t.tm_year + 1900;
  };
  // A date from April to December belongs to the year that started in its own calendar year. The
  // next two cases sit on either side of the boundary: 31 March 2027 is still in the year begun in
  // 2026, and one day later the answer is 2027.
  EXPECT_EQ(yearOf(financialYearStart(at(2026, 12, 13))), 2026);
  EXPECT_EQ(yearOf(financialYearStart(at(2027, 3, 31))), 2026);
  EXPECT_EQ(yearOf(financialYearStart(at(2027, 4, 1))), 2027);
}

TEST(BusinessBuilder, MasterListsAreCompleteAndLinked) {
  kv::test::BusinessDatabase business;
  RE_ZARIRAROdb db;
  // The 36 states and union territories, and the code 97 of supplies to Other Territory.
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_states"), 37);
  // The sample includes a code with a leading zero and the code 97, which lies outside the run of
  // the others.
  for (auto [name, code] : std::vector<std::pair<const char*, const char*>>{{"Maharashtra", "27"},
                                                                            {"Karnataka", "29"},
                                                                            {"Delhi", "07"},
                                                                            {"Ladakh", "38"},
                                                                            {"Andhra Pradesh", "37"},
                                                                            {"Other Territory", "97"}}) {
    auto rows = db.queryRows("SELECT state_code, gstin_prefix FROM m_states WHERE name = ?", {name});
    ASSERT_EQ(rows.size(), 1u) << name;
    EXPECT_EQ(rows[0]["gstin_prefix"], code) << name;
    // The two columns differ in form: gstin_prefix keeps its leading zero and state_code does not.
    // For Delhi "07" goes through stoi to 7 and is compared as "7".
    EXPECT_EQ(kv::textForm(rows[0]["state_code"]), std::to_string(std::stoi(code))) << name;
  }
  // Every state has its cities (Other Territory is no place of cities or PIN codes).
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_states s WHERE gstin_prefix <> '97' AND NOT EXISTS "
                      "(SELECT 1 FROM m_cities c WHERE c.state_id = s.id)"),
            0);
  // Follows the ids from PIN code to city, state and country. A broken link anywhere along the way
  // would leave no row.
  auto pin = db.queryRows(
      "SELECT c.name AS city, s.name AS state, n.name AS country FROM m_pincodes p JOIN m_cities c ON c.id = p.city_id "
      "JOIN m_states s ON s.id = c.state_id JOIN m_countries n ON n.id = s.country_id WHERE p.pincode = 560001");
  ASSERT_EQ(pin.size(), 1u);
  EXPECT_EQ(pin[0]["city"], "Bengaluru");
  EXPECT_EQ(pin[0]["state"], "Karnataka");
  EXPECT_EQ(pin[0]["country"], "India");
  // Looks for PIN codes whose city is missing. The inner joins used above would silently leave
  // such rows out, so they need a query of their own.
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_pincodes p WHERE NOT EXISTS (SELECT 1 FROM m_cities c WHERE c.id = p.city_id)"),
            0);

  // Every PIN code of India Post's directory (19,097 in the 2015 release, and five newer codes of
  // the first list), each once, with its city and today's state: the towns as well as the cities,
  // and the codes the directory files under states that have since been divided.
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_pincodes"), 19102);
  // The distinct count equals the total just above, so no PIN code is listed twice.
  EXPECT_EQ(count(db, "SELECT count(DISTINCT pincode) FROM m_pincodes"), 19102);
  const std::vector<std::tuple<int, const char*, const char*>> places = {
      {382330, "Ahmedabad", "Gujarat"},  // Naroda
      {334401, "Bikaner", "Rajasthan"},  // Gangashahar
      {505172, "Peddapalli", "Telangana"},
      {194101, "Leh", "Ladakh"},
      {396230, "Silvassa", "Dadra and Nagar Haveli and Daman and Diu"},
      {507121, "East Godavari", "Andhra Pradesh"},  // a Khammam mandal given to Andhra Pradesh
      {421306, "Kalyan", "Maharashtra"},            // a town of its own, not its district Thane
      {574109, "Dakshina Kannada", "Karnataka"},    // no city of its own listed: the district
  };
  // Each code must give exactly one row, so a PIN code tied to two cities fails here before its
  // names are compared.
  for (const auto& [code, city, state] : places) {
    auto rows = db.queryRows(
        "SELECT c.name AS city, s.name AS state FROM m_pincodes p JOIN m_cities c ON c.id = p.city_id "
        "JOIN m_states s ON s.id = c.state_id WHERE p.pincode = ?",
        {code});
    ASSERT_EQ(rows.size(), 1u) << code;
    EXPECT_EQ(rows[0]["city"], city) << code;
    EXPECT_EQ(rows[0]["state"], state) << code;
  }
  // Each state's PIN codes lie in its postal circles: Telangana's begin with 50, Ladakh's with 194.
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_pincodes p JOIN m_cities c ON c.id = p.city_id WHERE c.state_id = 36 "
                      "AND p.pincode / 10000 <> 50"),
            0);
  // Integer division cuts a six-digit code down to its leading digits: 194101 / 1000 is 194, and
  // in the check above 505172 / 10000 is 50.
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_pincodes p JOIN m_cities c ON c.id = p.city_id WHERE c.state_id = 38 "
                      "AND p.pincode / 1000 <> 194"),
            0);

  // Looking up doubles by exact equality works here because the whole rates and 0.25 have exact
  // binary forms. A rate such as 0.1 would depend on both sides being rounded alike.
  std::set<double> rates;
  for (const auto& r : db.queryRows("SELECT rate FROM m_gst_rate WHERE is_deleted = 0")) rates.insert(*kv::asReal(r["rate"]));
  for (double r : {0.0, 0.25, 3.0, 5.0, 12.0, 18.0, 28.0}) EXPECT_TRUE(rates.count(r)) << r;
  // These lists are checked against lower bounds, so entries can be added to them without touching
  // the test.
  EXPECT_GT(count(db, "SELECT count(*) FROM m_tds_rate"), 10);
  EXPECT_GT(count(db, "SELECT count(*) FROM m_hsn_sac_code"), 200);
  EXPECT_GT(count(db, "SELECT count(*) FROM inventory_units"), 20);
  // These codes must each occur exactly once in their module, whereas the modules in the loop
  // after this one just need some entry.
  for (auto [module, code] : std::vector<std::pair<const char*, const char*>>{
           {"payment_sub_type", "PAB"}, {"payment_sub_type", "POT"}, {"receipt_sub_type", "RAB"},
           {"receipt_sub_type", "ROT"}, {"liability-type", "CCACC"}})
    EXPECT_EQ(count(db, "SELECT count(*) FROM m_data_global WHERE module = ? AND code = ?", {module, code}), 1)
        << module << " " << code;
  for (const char* module : {"bank_provider_type", "bank-type", "conversion_type", "challan_type"})
    EXPECT_GT(count(db, "SELECT count(*) FROM m_data_global WHERE module = ?", {module}), 0) << module;
}

// The settings headers and keys every document editor looks up, with the modules that need them.
struct RequiredKey {
  // Compared with a tile's title, at whatever depth the tile sits.
  const char* header;
  // Compared with the valueType of the header's direct options, letter for letter.
  const char* key;
  // Module codes the requirement applies to; other modules are not checked for it, even if they
  // have the key.
  std::set<std::string> modules;
};

const std::set<std::string> kSales = {"INV", "SOR", "SQU", "SDC", "SCN", "SDN"};
const std::set<std::string> kPurchase = {"PBL", "POR", "PCN", "PDN"};
// The sales and purchase codes together with EXP. Being in this set also decides that a module's
// settings must be an array of headers instead of an object.
const std::set<std::string> kAll = {"INV", "SOR", "SQU", "SDC", "SCN", "SDN", "PBL", "POR", "PCN", "PDN", "EXP"};
// The modules that must have exactly one account header. SOR, SQU, SDC and POR are the members of
// kAll left out.
const std::set<std::string> kPosted = {"INV", "SCN", "SDN", "PBL", "PCN", "PDN", "EXP"};

// The same key may be required under different headers for different modules, so a requirement is
// the header and key together. A new row here is enforced for every business that the settings
// check is run on.
std::vector<RequiredKey> requiredKeys() {
  std::vector<RequiredKey> keys;
  for (const char* k : {"searchPhone", "timeOnTxn", "pan", "gstin", "addCharge", "address"})
    keys.push_back({"General", k, kAll});
  // With the next row this covers all of kAll without overlap: the four modules outside kPosted
  // keep bankDetail under General, and the seven inside it keep it under the payment header.
  keys.push_back({"General", "bankDetail", {"SOR", "SQU", "SDC", "POR"}});
  keys.push_back({"Payment & Bank Details", "bankDetail", kPosted});
  keys.push_back({"General", "expireOn", {"SOR", "SQU"}});
  keys.push_back({"General", "challanType", {"SDC"}});
  keys.push_back({"General", "deliveryDate", {"POR"}});
  keys.push_back({"General", "validTill", {"POR"}});
  for (const char* k : {"reverseCharge", "placeOfSupply", "cess", "addCess", "focItem"}) keys.push_back({"Gst & Taxes", k, kAll});
  // The spelling of a key has to equal the stored valueType, so it can change only together with
  // the settings the builder writes.
  keys.push_back({"Gst & Taxes", "itcEligibilty", {"PBL", "POR", "PCN", "PDN", "EXP"}});
  for (const char* k : {"irnNumber", "ackDate", "ackNumber"}) keys.push_back({"E-Invoice", k, kPosted});
  keys.push_back({"Price & Discount", "invoiceLvlDiscount", kAll});
  keys.push_back({"Price & Discount", "itemLvlDiscount", kAll});
  keys.push_back({"Price & Discount", "itemLvlFreightDelivery", kAll});
  // The union of both sets leaves out EXP alone, which needs no barCode.
  std::set<std::string> salesAndPurchase = kSales;
  salesAndPurchase.insert(kPurchase.begin(), kPurchase.end());
  keys.push_back({"Item Setting", "barCode", salesAndPurchase});
  keys.push_back({"Item Setting", "taxTypeAllow", kAll});
  keys.push_back({"Item Setting", "uom", kAll});
  keys.push_back({"Payment & Bank Details", "partialPayment", kPosted});
  keys.push_back({"Payment & Bank Details", "multitendor", kPosted});
  // The three account rows divide kPosted between them, so each posted module needs exactly one of
  // these roles.
  keys.push_back({"Account Setting", "salesAc", {"INV", "SCN", "SDN"}});
  keys.push_back({"Account Setting", "purchaseAc", {"PBL", "PCN", "PDN"}});
  keys.push_back({"Account Setting", "expenseAc", {"EXP"}});
  return keys;
}

// Searches the tiles and their nested options depth first. It goes on after a hit so that matches
// counts duplicates too; the caller must start it at 0, since it is only added to. The result is
// the last match found, or null if there is none, and it points into tiles, which must therefore
// outlive it.
const Json* headerNamed(const Json& tiles, const std::string& title, int& matches) {
  const Json* found = nullptr;
  for (const auto& t : tiles) {
    if (t.value("title", "") == title) {
      ++matches;
      found = &t;
    }
    if (t.contains("options")) {
      if (const Json* inner = headerNamed(t["options"], title, matches)) found = inner;
    }
  }
  return found;
}

// Which master code a posting role's ledger must have.
std::set<std::string> allowedCodes(const std::string& role) {
  // Exact role names are tested first, then parts of names. The fragment "nput" matches both
  // "Input" and "input" but not "Output". A role that fits none of these may post to either a REV
  // or an EXPNS ledger.
  if (role == "salesAc") return {"REV"};
  if (role == "purchaseAc" || role == "expenseAc") return {"EXPNS"};
  if (role.find("Output") != std::string::npos) return {"LBTS"};
  if (role.find("nput") != std::string::npos) return {"ASST"};
  return {"REV", "EXPNS"};
}

// Checks every settings row of one business, then that no expected module was missing. It returns
// void because the ASSERT macros need that; a failed one leaves this function but not the calling
// test.
void checkModuleSettings(const RE_ZARIRAROdb& db, const std::string& businessUuid) {
  std::set<std::string> seen;
  for (const auto& row :
       db.queryRows("SELECT * FROM m_module_custom_setting WHERE business_uuid = ?", {businessUuid})) {
    const std::string code = row["module_code"];
    // insert reports false in second when the code was already there, which exposes a repeated
    // module.
    EXPECT_TRUE(seen.insert(code).second) << "two rows for " << code;
    // Nothing has been edited in a freshly built database, so the current settings must still
    // equal the defaults.
    EXPECT_EQ(row["default_json"], row["current_json"]) << code;
    Json settings = Json::parse(row["current_json"].get<std::string>());
    // Modules outside kAll hold a plain object without headers, so the checks below do not apply
    // to them.
    if (!kAll.count(code)) {
      EXPECT_TRUE(settings.is_object()) << code;
      continue;
    }
    ASSERT_TRUE(settings.is_array()) << code;
    EXPECT_EQ(settings.at(0)["title"], "General") << code;
    for (const auto& req : requiredKeys()) {
      if (!req.modules.count(code)) continue;
      int headers = 0;
      const Json* header = headerNamed(settings, req.header, headers);
      // Exactly one header is required: 0 would leave a null pointer for the loop below, and 2
      // would make it unclear which one holds the key.
      ASSERT_EQ(headers, 1) << code << ": header " << req.header;
      int keys = 0;
      // The comparison adds 0 or 1, so a missing key ends at 0 and a doubled one at 2, and both
      // fail.
      for (const auto& tile : (*header)["options"]) keys += tile.value("valueType", "") == req.key;
      EXPECT_EQ(keys, 1) << code << ": " << req.header << " / " << req.key;
    }
    int accountHeaders = 0;
    for (const auto& top : settings) {
      // Account headers are recognised by valueType rather than title, and only at the top level.
      if (top.value("valueType", "") != "accountSetting") continue;
      ++accountHeaders;
      for (const auto& tile : top["options"]) {
        // Only drop-down tiles carry a selected ledger; other tiles under the header have no uuid
        // to look up.
        if (tile.value("type", "") != "DropDown") continue;
        const std::string role = tile["valueType"];
        // The ledger must belong to the same business. With two businesses in the file, a setting
        // that points at the other one's ledger finds no row here.
        auto ledger = db.queryRows(
            "SELECT a.active, a.is_deleted, t.master_code FROM chart_of_accounts a JOIN chart_of_accounts_types t ON "
            "t.uuid = a.account_type_uuid WHERE a.uuid = ? AND a.business_uuid = ?",
            {tile["selectedValue"], businessUuid});
        ASSERT_EQ(ledger.size(), 1u) << code << ": " << role << " names no ledger of the business";
        EXPECT_EQ(ledger[0]["active"], 1) << code << " " << role;
        EXPECT_EQ(ledger[0]["is_deleted"], 0) << code << " " << role;
        EXPECT_TRUE(allowedCodes(role).count(ledger[0]["master_code"].get<std::string>()))
            << code << ": " << role << " posts to a " << ledger[0]["master_code"] << " ledger";
      }
    }
    // A module outside kPosted may have an account header or not, but any ledgers it names were
    // still checked above.
    if (kPosted.count(code)) { EXPECT_EQ(accountHeaders, 1) << code; }
  }
  // The loop above sees only rows that exist, so a module with no row at all is caught here.
  for (const auto& code : kAll) EXPECT_TRUE(seen.count(code)) << code;
  for (const char* code : {"PARTY", "INVT"}) EXPECT_TRUE(seen.count(code)) << code;
}

TEST(BusinessBuilder, EveryModuleSettingIsThereOnceAndPointsAtRightLedgers) {
  kv::test::BusinessDatabase business;
  checkModuleSettings(RE_ZARIRAROdb(), business.businessUuid);
}

TEST(BusinessBuilder, SecondBusinessHasItsOwnLedgersAndSharesTheRest) {
  kv::test::BusinessDatabase business({.secondBusiness = true});
  RE_ZARIRAROdb db;
  ASSERT_FALSE(business.secondBusinessUuid.empty());
  // Both businesses are checked in full, which shows that adding the second did not disturb the
  // settings of the first.
  checkModuleSettings(db, business.businessUuid);
  checkModuleSettings(db, business.secondBusinessUuid);
  EXPECT_EQ(count(db, "SELECT count(*) FROM chart_of_accounts_types"), 5);
  // Distinct uuids equal to the row count mean that the second business got new groups, and in the
  // next check new ledgers, rather than copies under the same uuid.
  EXPECT_EQ(count(db, "SELECT count(DISTINCT uuid) FROM chart_of_accounts_groups"),
            count(db, "SELECT count(*) FROM chart_of_accounts_groups"));
  EXPECT_EQ(count(db, "SELECT count(DISTINCT uuid) FROM chart_of_accounts"), count(db, "SELECT count(*) FROM chart_of_accounts"));
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_states"), 37);
  // The business added last becomes the user's default.
  EXPECT_EQ(db.queryScalar("SELECT default_business FROM users"), business.secondBusinessUuid);
  EXPECT_EQ(count(db, "SELECT count(*) FROM user_business"), 2);
  EXPECT_EQ(count(db, "SELECT count(*) FROM setting_financial"), 2);
  EXPECT_EQ(db.queryScalar("SELECT a.state FROM user_business b JOIN address_details a ON a.uuid = b.address_uuid "
                           "WHERE b.business_uuid = ?",
                           {business.secondBusinessUuid}),
            "Karnataka");
}

// A GSTIN of code 97 is a business in Other Territory (supplies to offshore areas and the like).
TEST(BusinessBuilder, AGstinOfCode97MakesABusinessInOtherTerritory) {
  kv::test::TempDatabase temp;
  BusinessDatabaseBuilder builder;
  NewBusiness b;
  b.name = "Offshore Supplies";
  b.gstin = "97AAECM5678N1ZI";
  // Confirms first that the number passes validation, so a failure further down concerns the state
  // and not a malformed GSTIN. No state name is set, which leaves the GSTIN as the only source for
  // it.
  ASSERT_TRUE(kv::data::validateGSTINReg(b.gstin));
  const auto built = builder.create(temp.path(), {"9876543210", "A", {}, {}}, b);
  RE_ZARIRAROdb db;
  EXPECT_EQ(db.queryScalar("SELECT a.state FROM user_business b JOIN address_details a ON a.uuid = b.address_uuid "
                           "WHERE b.business_uuid = ?",
                           {built.businessUuid}),
            "Other Territory");
}

TEST(BusinessBuilder, RefusesUnknownStates) {
  kv::test::TempDatabase temp;
  BusinessDatabaseBuilder builder;
  NewBusiness b;
  b.name = "X";
  b.gstin = "99ABCDE1234F1Z5";
  EXPECT_THROW(builder.create(temp.path(), {"9876543210", "A", {}, {}}, b), std::runtime_error);
  // With the GSTIN emptied, the second refusal has to come from the unknown state name and not
  // from the prefix 99 again.
  b.gstin.clear();
  b.stateName = "Atlantis";
  EXPECT_THROW(builder.create(temp.path(), {"9876543210", "A", {}, {}}, b), std::runtime_error);
}

TEST(BusinessBuilder, BytesReplaceTheLocalDatabase) {
  kv::test::TempDatabase local;
  RE_ZARIRAROdb db;
  db.open();
  // The local database starts without states, so the 37 found at the end must have come from the
  // replacing bytes.
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_states"), 0);

  // The new database is made in a folder of its own, which leaves the open local one untouched
  // until its file is replaced.
  auto folder = kv::test::makeTempFolder();
  BusinessDatabaseBuilder builder;
  NewBusiness b;
  b.name = "Kaveri Stores";
  b.stateName = "Karnataka";
  builder.create(folder / "made.db", {"9123456780", "Ravi", {}, {}}, b);
  const auto bytes = readFileBytes(folder / "made.db");
  const auto decoded = base64Decode(base64Encode(bytes));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, bytes);
  // The queries after this use the same handle without opening it again, so the replacement must
  // take effect for a database already in use.
  db.replaceDatabaseFile(*decoded);
  EXPECT_EQ(count(db, "SELECT count(*) FROM m_states"), 37);
  EXPECT_GT(count(db, "SELECT count(*) FROM m_module_custom_setting"), 10);
  std::filesystem::remove_all(folder);
}

// kv_make_business_db run in `workingFolder` with `out` as its --out; its exit status, and what it
// printed in `printed`.
int makeBusinessDb(const std::filesystem::path& workingFolder, const std::string& out, std::string& printed) {
  // The output file lies beside the working folder, not in it, so that folder receives nothing but
  // the tool's own files. The path must be absolute, because the child opens it after changing
  // directory and the parent reads it from elsewhere.
  const std::filesystem::path said = workingFolder.parent_path() / "said.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, which skips the exit handlers and stream buffers inherited
    // from the test process. Status 126 means the setup failed and 127 that the program could not
    // be started.
    if (::chdir(workingFolder.c_str()) != 0) ::_exit(126);
    // O_TRUNC discards the output of an earlier run. Standard output and error are then both
    // duplicated from this one descriptor, so they share a file position and do not overwrite each
    // other.
    const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) ::_exit(126);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl(KV_MAKE_BUSINESS_DB_BINARY, KV_MAKE_BUSINESS_DB_BINARY, "--out", out.c_str(), "--mobile", "9876543210",
            "--name", "Asha Rao", "--business", "Asha Traders", "--state", "Maharashtra", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Read only after waitpid, when the child has ended and its output is complete.
  std::ifstream in(said);
  std::ostringstream text;
  text << in.rdbuf();
  printed = text.str();
  // A child ended by a signal has no exit status and yields -1, which cannot be taken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The business's name in a book, read by plain SQL.
std::string businessNameIn(const std::filesystem::path& book) {
  // An empty name is returned if the file does not open, the query fails or there is no row, so
  // the caller's comparison fails with a readable message.
  sqlite3* db = nullptr;
  std::string name;
  if (sqlite3_open_v2(book.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT business_name FROM user_business", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The name was copied into the string first, because SQLite frees the column text along with
    // the statement. Finalizing a null statement does nothing, which covers a failed prepare.
    sqlite3_finalize(st);
  }
  // Called after a failed open as well, since SQLite usually hands back a connection even then.
  sqlite3_close(db);
  return name;
}

// The tool writes its book wherever --out names it: a bare file name in the working folder, a
// name in folders still to be made (made owner-only), a name in a folder of the user's. The
// folders that were there keep their mode; the book is its owner's only.
TEST(BusinessBuilderProgram, WritesTheBookWhereverItIsNamedAndLeavesTheFoldersThereAsTheyWere) {
  namespace fs = std::filesystem;
  const fs::path work = kv::test::makeTempFolder("kv-make-business-");
  // Masking with perms::all keeps the read, write and execute bits and drops set-id and sticky
  // bits, which some systems pass on to new folders.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  // The text given to --out and the place expected are kept apart, because the absolute case
  // passes a full path while its book is still described from the working folder.
  struct Case {
    const char* what;
    std::string out;
    fs::path book;                 // where it must be, from the working folder
    std::vector<fs::path> made;    // folders the tool makes: 0700
  } cases[] = {
      {"a bare file name", "x.db", "x.db", {}},
      {"a name in folders still to be made", "new/deeper/x.db", "new/deeper/x.db", {"new", "new/deeper"}},
      {"a name in a folder of the user's", "../theirs/x.db", "../theirs/x.db", {}},
      {"an absolute name", (work / "theirs" / "y.db").string(), "../theirs/y.db", {}},
  };
  const fs::path here = work / "here";
  fs::create_directories(here);
  fs::create_directories(work / "theirs");
  std::ofstream(work / "theirs" / "notes.txt") << "mine";
  // Modes are set explicitly because the umask affects what creation gives. The values 0755 and
  // 0750 differ from the tool's 0700, so tightening either folder would show.
  fs::permissions(here, fs::perms(0755));
  fs::permissions(work / "theirs", fs::perms(0750));
  fs::permissions(work / "theirs" / "notes.txt", fs::perms(0644));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string printed;
    ASSERT_EQ(makeBusinessDb(here, c.out, printed), 0) << printed;
    EXPECT_THAT(printed, ::testing::HasSubstr("business "));
    // Normalising removes the "..": work/here/../theirs/x.db becomes work/theirs/x.db.
    const fs::path book = (here / c.book).lexically_normal();
    EXPECT_EQ(businessNameIn(book), "Asha Traders");
    EXPECT_EQ(mode(book), fs::perms::owner_read | fs::perms::owner_write);
    for (const fs::path& folder : c.made) EXPECT_EQ(mode(here / folder), fs::perms::owner_all) << folder;
    // Repeated after every case, so a changed mode is reported under the case that caused it.
    EXPECT_EQ(mode(here), fs::perms(0755));
    EXPECT_EQ(mode(work / "theirs"), fs::perms(0750));
    EXPECT_EQ(mode(work / "theirs" / "notes.txt"), fs::perms(0644));
  }
  fs::remove_all(work);
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  // Lengths 0 to 4 cover each remainder modulo 3, and with it each amount of padding. The last
  // string has its length given, since its leading zero byte would otherwise end it at once.
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    std::vector<std::uint8_t> bytes(s.begin(), s.end());
    auto back = base64Decode(base64Encode(bytes));
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(*back, bytes) << s;
  }
  // A fixed expected text is needed as well, because an encoder and decoder sharing the same wrong
  // alphabet would still pass the round trip.
  EXPECT_EQ(base64Encode({'M', 'a', 'n'}), "TWFu");
  // A line break inside the text is accepted, as wrapped Base64 contains them.
  EXPECT_TRUE(base64Decode("TW\nFu").has_value());
  // In order: a group short of one character, padding inside a group, a character outside the
  // alphabet, padding after a full group, padding alone, and data after padding.
  for (const char* bad : {"TWF", "TW=u", "T*Fu", "TWFu=", "====", "TQ=x"}) EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kv::server
