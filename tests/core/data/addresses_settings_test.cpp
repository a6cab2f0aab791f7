/*
 * Runs the address, settings and attachment services against a real SQLite book and then reads the
 * rows back through the db records, so each outcome is checked in the result's message and in the
 * file. BusinessSession supplies the book, a user and a selected business. That selection is
 * shared state: it decides whose addresses are listed, changed or deleted, so a test that works
 * with two businesses must select one before it calls a service. Where a row has to break the
 * services' rules or come from an older book, it is written directly with query builders or plain
 * SQLite.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

#include "data/address_service.h"
#include "data/documents_dao.h"
#include "data/metadata.h"
#include "data/settings_services.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/records.h"
#include "platform/clock.h"
#include "support/business_session.h"
#include "support/temp_database.h"

namespace kv::data {
namespace {

using ::testing::ElementsAre;

// GoogleTest builds a new fixture object for each TEST_F, so every test starts from its own book
// and no test sees addresses another has saved.
class Addresses : public ::testing::Test {
 protected:
  test::BusinessSession db_;
  // Counts over the whole table by type name alone, with no filter on business or party, so rows
  // of every owner add up in the result.
  std::int64_t count(const std::string& typeName) {
    return db::Address_detail().select().type_name().equals(typeName).toCount();
  }
};

TEST_F(Addresses, TypeNamesAreUniqueAndAnEmptyUuidMakesANewRow) {
  // The PIN code goes in as text and is expected back as the number 411019. is_party is not given
  // at all and must be stored as 0, not null.
  Json home = {{"uuid", ""}, {"type_name", "Godown"}, {"address1", "Plot 7"}, {"pincode", "411019"}};
  auto r = AddressService::saveAddress(home);
  ASSERT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(r.message, "Address saved successfully");
  ASSERT_EQ(count("Godown"), 1);
  const auto stored = db::Address_detail().select().type_name().equals("Godown").toSingleOrDefault();
  EXPECT_EQ(stored.pincode, 411019);
  EXPECT_EQ(stored.is_party, 0);

  // Another address under the same name, or under the business's own, is refused.
  for (const char* name : {"Godown", "Business"}) {
    // No uuid key at all here, where the first save had an empty one: both are treated as a new
    // address and so meet the name check. "Business" is already taken by the row the session's
    // business came with.
    r = AddressService::saveAddress({{"type_name", name}, {"address1", "elsewhere"}});
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(r.message, "Address already exists with same type");
  }
  // The same row saved again under its own uuid is an update.
  Json again = stored.toMap();
  // The map made from the stored row carries its uuid, so the name check has to leave that row out
  // of the comparison. Otherwise no address could be edited without also being renamed.
  again["address2"] = "Near the market";
  ASSERT_TRUE(AddressService::saveAddress(again).isSuccess);
  EXPECT_EQ(count("Godown"), 1);
  EXPECT_EQ(db::Address_detail().select().uuid().equals(*stored.uuid).toSingleOrDefault().address2, "Near the market");

  // The list leaves out the business's own address.
  auto list = AddressService::getAddress();
  EXPECT_EQ(list.message, "Address");
  std::vector<std::string> names;
  // ElementsAre with a single name also proves the absence of "Business", which is in the table at
  // this point.
  for (const auto& a : list.data["address_list"]) names.push_back(a["type_name"]);
  EXPECT_THAT(names, ElementsAre("Godown"));

  // Deletion goes by uuid and succeeds because no document ships to this address; the refusal has
  // its own test further down.
  ASSERT_TRUE(AddressService::deleteAddress(*stored.uuid).isSuccess);
  EXPECT_EQ(count("Godown"), 0);
}

TEST_F(Addresses, TypeNamesAreComparedAmongTheSameOwnersAddresses) {
  auto save = [](const Json& map) { return AddressService::saveAddress(map); };
  // Two parties may each have their own "Shop"; a shipping "Shop" is still free once.
  for (const char* line : {"Acme lane", "Zeta road"}) {
    // Neither map says which party it belongs to, yet both saves pass, so a name already used by
    // one party address does not block another.
    const auto r = save({{"type_name", "Shop"}, {"address1", line}, {"is_party", 1}, {"is_business", 0}});
    EXPECT_TRUE(r.isSuccess) << line << ": " << r.message;
  }
  // Two party rows named "Shop" exist by now. This one has is_party 0 and is compared only with
  // other shipping addresses, so it is the first of its kind.
  EXPECT_TRUE(save({{"type_name", "Shop"}, {"address1", "Market"}, {"is_party", 0}, {"is_business", 0}}).isSuccess);
  const auto second = save({{"type_name", "Shop"}, {"address1", "Bazaar"}, {"is_party", 0}, {"is_business", 0}});
  EXPECT_FALSE(second.isSuccess);
  EXPECT_EQ(second.message, "Address already exists with same type");
  // Two party rows and one shipping row make 3; the refused "Bazaar" must not have left a fourth.
  EXPECT_EQ(count("Shop"), 3);
}

TEST_F(Addresses, TheListHoldsOnlyTheSelectedBusinesssAddresses) {
  // Inserting directly avoids the service's checks and lets a row name any business, which the
  // selected session would not allow through saveAddress.
  auto insert = [](const char* table, const Json& row) { executeMultipleWrites({getInsertQuery(table, row)}); };
  const std::string ours = db_.businessUuid;
  // Five addresses cover the combinations: a party address and a shipping address for each
  // business, and the other business's own address. Only the two whose business_uuid is the
  // selected one may be listed.
  insert("address_details",
         {{"uuid", "ours"}, {"type_name", "Acme"}, {"is_party", 1}, {"is_business", 0}, {"business_uuid", ours}});
  insert("address_details",
         {{"uuid", "theirs"}, {"type_name", "Other Co"}, {"is_party", 1}, {"is_business", 0}, {"business_uuid", "another"}});
  insert("address_details", {{"uuid", "other-business"}, {"type_name", "Business"}, {"is_party", 0}, {"is_business", 1},
                             {"business_uuid", "another"}});
  insert("address_details",
         {{"uuid", "free"}, {"type_name", "Warehouse"}, {"is_party", 0}, {"is_business", 0}, {"business_uuid", ours}});
  insert("address_details", {{"uuid", "their-free"}, {"type_name", "Godown"}, {"is_party", 0}, {"is_business", 0},
                             {"business_uuid", "another"}});
  // The party rows tie the two party addresses to their owners in the same way as in a used book,
  // so a list that looked through parties would also have to keep the businesses apart.
  insert("party", {{"uuid", "p1"}, {"name", "Acme"}, {"address_uuid", "ours"}, {"business_uuid", db_.businessUuid},
                   {"is_deleted", 0}});
  insert("party", {{"uuid", "p2"}, {"name", "Other Co"}, {"address_uuid", "theirs"}, {"business_uuid", "another"},
                   {"is_deleted", 0}});
  insert("user_business", {{"business_uuid", "another"}, {"business_name", "Another"}, {"address_uuid", "other-business"}});
  std::vector<std::string> uuids;
  // The result is kept in a named variable because the loop walks a reference into its data.
  // Called directly in the loop header, the temporary would be destroyed before the first step
  // under the rules before C++23.
  const auto list = AddressService::getAddress();
  for (const auto& a : list.data.at("address_list")) uuids.push_back(a["uuid"]);
  // The order of the list is not part of this check. Party addresses are listed along with
  // shipping ones: "ours" has is_party 1 and still belongs in the result.
  EXPECT_THAT(uuids, ::testing::UnorderedElementsAre("ours", "free"));
}

// Each business keeps its own addresses: the same type name in two businesses, each listing,
// changing and deleting only its own.
TEST(AddressesOfTwoBusinesses, EachBusinessHasItsOwnShop) {
  // The first business is the selected one at the start, as the business_uuid check below shows;
  // db.select changes that later.
  test::BusinessSession db({.secondBusiness = true});
  const Json shop = {{"type_name", "Shop"}, {"address1", "Market road"}, {"is_party", 0}, {"is_business", 0}};
  auto r = AddressService::saveAddress(shop);
  ASSERT_TRUE(r.isSuccess) << r.message;
  // Searching by name alone is enough while a single "Shop" exists. Once the second business has
  // one too, the query below has to add the business.
  const std::string first = *db::Address_detail().select().type_name().equals("Shop").toSingleOrDefault().uuid;
  EXPECT_EQ(db::Address_detail().select().uuid().equals(first).toSingleOrDefault().business_uuid, db.businessUuid);

  db.select(db.secondBusinessUuid);
  // Returns the uuids, not the names, of what the service lists, and asks again at each call, so
  // the same lambda shows the effect of every save and every change of selection.
  auto listed = [] {
    std::vector<std::string> names;
    const auto list = AddressService::getAddress();
    for (const auto& a : list.data.at("address_list")) names.push_back(a["uuid"]);
    return names;
  };
  EXPECT_TRUE(listed().empty());  // the first business's Shop is not offered here
  Json theirs = shop;
  theirs["address1"] = "Brigade road";
  r = AddressService::saveAddress(theirs);
  ASSERT_TRUE(r.isSuccess) << r.message;
  // Both businesses have a "Shop" now, so the business_uuid condition is what picks the second
  // one's row.
  const auto second = db::Address_detail().select().type_name().equals("Shop").and_().business_uuid().equals(
                          db.secondBusinessUuid).toSingleOrDefault();
  // Stops the test if no row was found, since the next line dereferences the optional uuid.
  ASSERT_TRUE(second.uuid);
  EXPECT_THAT(listed(), ElementsAre(*second.uuid));
  // A second Shop in the same business is still refused.
  r = AddressService::saveAddress(shop);
  EXPECT_EQ(r.message, "Address already exists with same type");
  // The other business's row is neither changed nor deleted from here.
  Json other = db::Address_detail().select().uuid().equals(first).toSingleOrDefault().toMap();
  // The map holds the uuid of the first business's row while the second business is selected.
  // Knowing a uuid must not be enough to write to it.
  other["address1"] = "Taken over";
  EXPECT_FALSE(AddressService::saveAddress(other).isSuccess);
  EXPECT_FALSE(AddressService::deleteAddress(first).isSuccess);
  // Read straight from the table, because the service would not list this row for the second
  // business. Both the text and the owner have to be as they were saved.
  const auto kept = db::Address_detail().select().uuid().equals(first).toSingleOrDefault();
  EXPECT_EQ(kept.address1, "Market road");
  EXPECT_EQ(kept.business_uuid, db.businessUuid);

  // Back in the first business, its list holds its own Shop alone, so the second Shop has not
  // leaked the other way either.
  db.select(db.businessUuid);
  EXPECT_THAT(listed(), ElementsAre(first));
}

// A book written before addresses had a business (here by plain SQLite, as an older program left
// it): at open each row takes the business of what uses it.
TEST(AddressesOfTwoBusinesses, AnOlderBookGivesEachAddressTheBusinessThatUsesIt) {
  test::BusinessSession db({.secondBusiness = true});
  const std::string first = db.businessUuid, second = db.secondBusinessUuid;
  // The program's own connections must go before another handle alters the schema. The next db
  // query then opens the book again, and that opening is what fills in the businesses.
  db::DatabaseModel::closeAll();
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.path().c_str(), &raw), SQLITE_OK);
    // The index is dropped first because SQLite refuses to drop a column that an index still uses.
    // The new rows cover each way to find an owner: through a party, through a document, through
    // two documents of which one is deleted, and through nothing.
    const std::string script =
        "DROP INDEX IF EXISTS ix_address_business;"
        "ALTER TABLE address_details DROP COLUMN business_uuid;"
        "INSERT INTO address_details (uuid, type_name, is_party, is_business) VALUES"
        " ('party-address', 'Zeta(V00001)', 1, 0), ('shipped', 'Godown', 0, 0), ('spare', 'Shop', 0, 0),"
        " ('both', 'Depot', 0, 0);"
        "INSERT INTO party (uuid, name, address_uuid, business_uuid, is_deleted) VALUES"
        " ('zeta', 'Zeta', 'party-address', '" + second + "', 0);"
        "INSERT INTO txn_common_journal (txn_uuid, txn_date, ship_add_uuid, business_uuid, is_deleted) VALUES"
        " ('t1', 1700000000000, 'shipped', '" + second + "', 0),"
        " ('t2', 1700000000000, 'both', '" + second + "', 0), ('t3', 1700000000000, 'both', '" + second + "', 1);";
    char* error = nullptr;
    // sqlite3_exec sets the error text only on failure, hence the null test before it is streamed.
    ASSERT_EQ(sqlite3_exec(raw, script.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // Closed before the first businessOf call, so the upgrade at open does not meet a second
    // connection on the same file.
    sqlite3_close(raw);
  }
  // A null business reads as "none", which cannot be mistaken for a uuid, so a row that the
  // upgrade passed over shows up plainly in the failure text.
  auto businessOf = [](const std::string& uuid) {
    return db::Address_detail().select().uuid().equals(uuid).toSingleOrDefault().business_uuid.value_or("none");
  };
  // This is the first query since closeAll, so it is the one that opens the older book.
  EXPECT_EQ(businessOf("party-address"), second);
  EXPECT_EQ(businessOf("shipped"), second);
  // The live document t2 and the deleted t3 belong to the same business, so there is no conflict
  // to settle and the address goes to that business.
  EXPECT_EQ(businessOf("both"), second);
  // Used by nothing: the user's default business.
  EXPECT_EQ(businessOf("spare"), db::User().select().uuid().equals(db.userUuid).toSingleOrDefault().default_business);
  // Each business's own address is its own again.
  for (const std::string& business : {first, second}) {
    // Follows the link from the business to its address row, then asks which business that row was
    // given. The two must point at each other.
    const auto row = db::User_busines().select().business_uuid().equals(business).toSingleOrDefault();
    ASSERT_TRUE(row.address_uuid);
    EXPECT_EQ(businessOf(*row.address_uuid), business);
  }
  // Covers rows the test does not name: after the upgrade no address may be left without a
  // business, or it would appear in no business's list.
  EXPECT_EQ(db::Address_detail().select().business_uuid().isNull().toCount(), 0);
  // The second business lists its own.
  db.select(second);
  std::vector<std::string> listed;
  const auto list = AddressService::getAddress();
  for (const auto& a : list.data.at("address_list")) listed.push_back(a["uuid"]);
  std::vector<std::string> want{"party-address", "shipped", "both"};
  // The owner of "spare" depends on which business is the user's default, so the expected list has
  // three or four entries accordingly.
  if (businessOf("spare") == second) want.push_back("spare");
  EXPECT_THAT(listed, ::testing::UnorderedElementsAreArray(want));
}

TEST_F(Addresses, AnAddressALiveDocumentShipsToIsKept) {
  ASSERT_TRUE(AddressService::saveAddress({{"type_name", "Godown"}, {"address1", "Plot 7"}}).isSuccess);
  const std::string uuid = *db::Address_detail().select().type_name().equals("Godown").toSingleOrDefault().uuid;
  // A journal row with these five columns is enough to stand for a document: the refusal depends
  // on ship_add_uuid naming the address while is_deleted is 0.
  executeMultipleWrites({getInsertQuery("txn_common_journal", {{"txn_uuid", "t1"}, {"txn_date", 1700000000000},
                                                               {"ship_add_uuid", uuid}, {"is_deleted", 0},
                                                               {"business_uuid", db_.businessUuid}})});
  auto r = AddressService::deleteAddress(uuid);
  EXPECT_FALSE(r.isSuccess);
  EXPECT_EQ(r.message, "Cannot delete address used in transactions");
  // internal separates a rule of the service from an error of the engine; the trigger test below
  // expects the opposite value.
  EXPECT_FALSE(r.internal);  // the service's own refusal, shown as it is
  EXPECT_EQ(count("Godown"), 1);
  // Once the document is deleted, the address goes.
  executeMultipleWrites({getUpdateQueryByField(Json{{"is_deleted", 1}}, "txn_uuid", "t1", "txn_common_journal")});
  // The journal row still exists and still names the address, but with is_deleted 1 it no longer
  // holds it back.
  r = AddressService::deleteAddress(uuid);
  EXPECT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(count("Godown"), 0);
}

// A write the database refuses fails with the database's text, marked as the engine's own.
TEST_F(Addresses, AWriteTheDatabaseRefusesIsAnInternalFailure) {
  // RAISE(ABORT) in a BEFORE INSERT trigger makes SQLite refuse every insert into the table with
  // this text, which gives a dependable engine failure after the service's own checks have passed.
  db::RE_ZARIRAROdb().executeWrite(
      {"CREATE TRIGGER no_addresses BEFORE INSERT ON address_details BEGIN SELECT RAISE(ABORT, 'addresses are closed'); END",
       {}});
  const auto r = AddressService::saveAddress({{"type_name", "Godown"}, {"address1", "Plot 7"}});
  EXPECT_FALSE(r.isSuccess);
  EXPECT_TRUE(r.internal);
  // Searches within the message instead of comparing it whole, since other text may surround the
  // trigger's words.
  EXPECT_NE(r.message.find("addresses are closed"), std::string::npos) << r.message;
  EXPECT_EQ(count("Godown"), 0);
}

TEST(AddressDetailRecord, MapFormHasTenKeysAndNoDefaults) {
  // Reading is lenient: "41x" is not a whole number and becomes absent, the number 7 becomes the
  // text "7", and the text "1" becomes 1. Nothing throws, unlike the line and header records.
  const AddressDetail a = AddressDetail::fromMap({{"pincode", "41x"}, {"city", 7}, {"is_business", "1"}});
  EXPECT_FALSE(a.pincode);
  EXPECT_EQ(a.city, "7");
  EXPECT_EQ(a.is_business, 1);
  // A key missing from the map stays unset instead of turning into 0, so a caller can still tell
  // "not given" from "no".
  EXPECT_FALSE(a.is_party);
  std::vector<std::string> keys;
  const Json m = a.toMap();
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
  // Checks order as well as names, and shows that business_uuid is not part of this map form.
  EXPECT_THAT(keys, ElementsAre("uuid", "type_name", "address1", "address2", "city", "state", "country", "pincode",
                                "is_party", "is_business"));
}

class CompanySettings : public ::testing::Test {
 protected:
  test::BusinessSession db_;
  // Reads the row from the file at every call. selectedBusiness() gives the session's copy, and
  // the tests compare the two to see that a save reaches both.
  db::User_busines business() const {
    return db::User_busines().select().business_uuid().equals(db_.businessUuid).toSingleOrDefault();
  }
  std::int64_t businessAddresses() const { return db::Address_detail().select().is_business().equals(1).toCount(); }
};

TEST_F(CompanySettings, TheAddressGoesOnlyWhenEveryFieldIsCleared) {
  const auto original = business();
  ASSERT_TRUE(original.address_uuid);
  // Going through the map form keeps the uuid of the existing row, so the save below changes that
  // row and does not add one.
  AddressDetail address = AddressDetail::fromMap(businessAddress().toMap());

  // Clearing only the PIN code keeps the row, without the PIN code.
  address.pincode.reset();
  auto edited = original;
  edited.business_name = "Asha Traders LLP";
  auto r = CompanySettingsService::updateCompanySettings(address, edited);
  ASSERT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(r.message, "Settings saved successfully");
  auto stored = db::Address_detail().select().uuid().equals(*original.address_uuid).toSingleOrDefault();
  EXPECT_EQ(stored.city, "Pune");
  EXPECT_FALSE(stored.pincode);
  EXPECT_EQ(business().business_name, "Asha Traders LLP");
  // The file and the session are separate copies, and a save must refresh both, or screens would
  // go on showing the old name until the next login.
  EXPECT_EQ(selectedBusiness().business_name, "Asha Traders LLP");
  EXPECT_EQ(businessAddress().toMap(), stored.toMap());

  // Every field cleared: the row goes and the business has no address.
  r = CompanySettingsService::updateCompanySettings(AddressDetail{}, business());
  ASSERT_TRUE(r.isSuccess) << r.message;
  // The link is cleared together with the row, so the business does not keep the uuid of an
  // address that no longer exists.
  EXPECT_FALSE(business().address_uuid);
  EXPECT_EQ(db::Address_detail().select().uuid().equals(*original.address_uuid).toCount(), 0);
  EXPECT_FALSE(businessAddress().uuid);

  // Entered again: a new "Business" row with a new uuid.
  AddressDetail fresh;
  // Only the three visible fields are filled in. The uuid, the type name "Business" and
  // is_business 1 that are checked below must come from the service.
  fresh.address1 = "1 FC Road";
  fresh.city = "Pune";
  fresh.pincode = 411004;
  r = CompanySettingsService::updateCompanySettings(fresh, business());
  ASSERT_TRUE(r.isSuccess) << r.message;
  const auto now = business();
  ASSERT_TRUE(now.address_uuid);
  EXPECT_NE(now.address_uuid, original.address_uuid);
  stored = db::Address_detail().select().uuid().equals(*now.address_uuid).toSingleOrDefault();
  EXPECT_EQ(stored.type_name, "Business");
  EXPECT_EQ(stored.is_business, 1);
  EXPECT_EQ(businessAddress().toMap(), stored.toMap());
  // One row in all: the earlier address was really removed, and entering it again did not leave a
  // duplicate behind.
  EXPECT_EQ(businessAddresses(), 1);
}

TEST_F(CompanySettings, AFailedSaveLeavesSessionAndFileAlone) {
  const auto before = business();
  auto wrong = before;
  wrong.email = "x";
  SessionValues s = session();
  // The session now names a business that has no row, while the record passed in still has the
  // real uuid.
  s.selectedBusiness.business_uuid = "no-such-business";
  replaceSession(s);
  // The empty address would delete the address row if any part of the save went through, so the
  // count of 1 at the end shows that nothing was applied.
  auto r = CompanySettingsService::updateCompanySettings(AddressDetail{}, wrong);
  EXPECT_FALSE(r.isSuccess);
  EXPECT_EQ(selectedBusiness().business_uuid, "no-such-business");
  EXPECT_EQ(db::Address_detail().select().uuid().equals(*before.address_uuid).toCount(), 1);
}

TEST_F(CompanySettings, EachModuleSettingsSaveAddsAnAuditRow) {
  // The clock counts microseconds while the audit columns hold milliseconds: 1'760'000'000'000'000
  // here is stored as 1'760'000'000'000.
  auto clock = std::make_shared<platform::ManualClock>(1'760'000'000'000'000);
  // setClock replaces the clock for the whole process and hands back the old one, which is put
  // back after the second save so that later tests do not run on a stopped clock.
  auto previous = platform::setClock(clock);
  auto row = db::M_module_custom_setting()
                 .select()
                 .module_code()
                 .equals("PARTY")
                 .and_()
                 .business_uuid()
                 .equals(db_.businessUuid)
                 .toSingleOrDefault();
  const auto auditRows = [] { return db::Kv_audit_field().select().toCount(); };
  const auto before = auditRows();
  const auto original = db::Kv_audit_field().select().uuid().equals(row.audit_uuid.value_or("")).toSingleOrDefault();
  // The settings are edited as parsed JSON, while the row keeps them as text; the check on "group"
  // below parses the stored text again.
  ModuleSettings settings = ModuleSettings::fromMap(row.toMap());
  (*settings.currentJson)["group"] = true;
  ASSERT_TRUE(SettingsDao::saveSettings(settings.toMap()).isSuccess);
  // Has to be read between the two saves, because the second one overwrites audit_uuid on the
  // settings row.
  const auto first = db::M_module_custom_setting().select().uuid().equals(*row.uuid).toSingleOrDefault().audit_uuid;
  // Five seconds in microseconds, so the two audit rows carry different times and can be told
  // apart.
  clock->advance(5'000'000);
  auto r = SettingsDao::saveSettings(settings.toMap());
  ASSERT_TRUE(r.isSuccess) << r.message;
  platform::setClock(previous);

  // Two saves, two new audit rows; the row names the latest, the earlier ones are untouched.
  EXPECT_EQ(auditRows(), before + 2);
  const auto stored = db::M_module_custom_setting().select().uuid().equals(*row.uuid).toSingleOrDefault();
  ASSERT_TRUE(stored.audit_uuid && first);
  EXPECT_NE(stored.audit_uuid, row.audit_uuid);
  EXPECT_NE(stored.audit_uuid, first);
  EXPECT_EQ(parseSettingsJson(*stored.current_json)["group"], true);
  const auto audit = db::Kv_audit_field().select().uuid().equals(*stored.audit_uuid).toSingleOrDefault();
  // The start plus 5'000'000 microseconds, in milliseconds: 1'760'000'005'000. Created and updated
  // are equal because the row is new, not an older one touched again.
  EXPECT_EQ(audit.created_at, 1'760'000'005'000);
  EXPECT_EQ(audit.updated_at, 1'760'000'005'000);
  EXPECT_EQ(db::Kv_audit_field().select().uuid().equals(*first).toSingleOrDefault().created_at, 1'760'000'000'000);
  // The settings row may start without an audit row, and then there is no earlier one to compare.
  if (row.audit_uuid) {
    const auto untouched = db::Kv_audit_field().select().uuid().equals(*row.audit_uuid).toSingleOrDefault();
    EXPECT_EQ(untouched.updated_at, original.updated_at);
  }

  // A save without a uuid and one with an unknown uuid must both fail; neither may report success
  // when no row was changed.
  Json noKey = settings.toMap();
  noKey.erase("uuid");
  EXPECT_FALSE(SettingsDao::saveSettings(noKey).isSuccess);
  noKey["uuid"] = "no-such-row";
  EXPECT_FALSE(SettingsDao::saveSettings(noKey).isSuccess);
}

TEST_F(CompanySettings, AttachmentsAreReplacedWhole) {
  // The two maps differ on purpose: one brings its own uuid and a numeric size, the other a size
  // as text and a profile flag.
  const Json a = {{"name", "a.pdf"}, {"size", 1}, {"abs_path", "/d/a.pdf"}, {"mime_type", ".pdf"}, {"uuid", "given"}};
  const Json b = {{"name", "b.jpg"}, {"size", "2"}, {"abs_path", "/d/b.jpg"}, {"mime_type", ".jpg"}, {"profile_flag", 1}};
  // getDocumentQueries only builds the statements; nothing is stored until they run together in
  // executeMultipleWrites.
  executeMultipleWrites(DocumentsDao::getDocumentQueries("owner", std::vector<Json>{a, b}));
  EXPECT_THAT(DocumentsDao::getDocumentPaths("owner"), ElementsAre("/d/a.pdf", "/d/b.jpg"));
  const auto details = DocumentsDao::getDocumentDetails("owner");
  ASSERT_EQ(details.size(), 2u);
  // The uuid in the map is ignored and a new one is made, so saving a copied attachment cannot
  // collide with the row it came from.
  EXPECT_NE(details[0]["uuid"], "given");
  EXPECT_EQ(details[1]["size"], 2);
  EXPECT_EQ(details[1]["entity_uuid"], "owner");

  // Saved with none: two row deletes and one mapping delete, nothing inserted.
  const auto none = DocumentsDao::getDocumentQueries("owner", std::vector<Json>{});
  // The number of deletes depends on what is stored when the queries are built: 2 documents and 1
  // mapping delete make 3. Built before the first batch ran, the list would have no row deletes.
  ASSERT_EQ(none.size(), 3u);
  EXPECT_EQ(none[0].sql, "DELETE FROM document_details WHERE uuid = ?");
  EXPECT_EQ(none[2].sql, "DELETE FROM document_entity_mapping WHERE entity_uuid = ?");
  executeMultipleWrites(none);
  EXPECT_TRUE(DocumentsDao::getDocumentPaths("owner").empty());
  // Counts the whole table, so no document row is left over without a mapping.
  EXPECT_EQ(db::Document_detail().select().toCount(), 0);
}

// The files a book names live beside it: a file in the application's former folder is moved in,
// a user's own file is copied in and stays where it was, a missing one leaves its row alone.
TEST(BookFiles, TheFilesABookNamesAreBroughtBesideIt) {
  test::BusinessSession db;
  namespace fs = std::filesystem;
  const fs::path root = kv::test::makeTempFolder("kv-files-");
  const fs::path home = root / "data" / "attachments";
  const fs::path former = root / "old" / "attachments";
  // Creates the folders on the way and returns the path as text, ready to be stored in abs_path.
  auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return file.string();
  };
  // A missing file reads as "(none)", so a failed check shows that instead of crashing. The 64
  // bytes are ample for the short texts used here.
  auto read = [](const std::string& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return std::string("(none)");
    char buffer[64] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    return std::string(buffer, n);
  };
  const std::string ours = write(former / "a1.pdf", "former copy");
  const std::string users = write(root / "Documents" / "scan.jpg", "user's scan");
  const std::string inPlace = write(home / "kept.png", "in place");
  // This path is never written to disk, so the row names a file that does not exist.
  const std::string gone = (root / "gone.pdf").string();
  // d2 and d3 name the same file, which tests that one copy serves both rows.
  const std::pair<const char*, std::string> rows[] = {
      {"d1", ours}, {"d2", users}, {"d3", users}, {"d4", inPlace}, {"d5", gone}};
  for (const auto& [uuid, path] : rows)
    executeMultipleWrites({getInsertQuery("document_details", {{"uuid", uuid}, {"name", "f"}, {"abs_path", path}})});
  auto pathOf = [](const char* uuid) {
    return db::Document_detail().select().uuid().equals(uuid).toSingleOrDefault().abs_path.value_or("");
  };

  // The result counts rows given a new path, not files: d1 is moved, and d2 and d3 share one copy,
  // making 3. d4 is already in place and d5 has no file.
  EXPECT_EQ(DocumentsDao::gatherFiles(home, {former}), 3);
  const std::string moved = pathOf("d1");
  EXPECT_EQ(fs::path(moved).parent_path(), home);
  // The file may get a new name in the folder, but the extension must survive.
  EXPECT_EQ(fs::path(moved).extension(), ".pdf");
  EXPECT_EQ(read(moved), "former copy");
  EXPECT_FALSE(fs::exists(ours));  // the application's own former file goes
  const std::string copied = pathOf("d2");
  EXPECT_EQ(fs::path(copied).parent_path(), home);
  EXPECT_EQ(pathOf("d3"), copied);  // one copy for one file
  EXPECT_EQ(read(copied), "user's scan");
  EXPECT_EQ(read(users), "user's scan");  // the user's own file stays
  EXPECT_EQ(pathOf("d4"), inPlace);
  EXPECT_EQ(pathOf("d5"), gone);
  // A second run changes nothing, so it can be repeated at will; the missing file of d5 does not
  // count either.
  EXPECT_EQ(DocumentsDao::gatherFiles(home, {former}), 0);  // all in place now
  fs::remove_all(root);
}

}  // namespace
}  // namespace kv::data
