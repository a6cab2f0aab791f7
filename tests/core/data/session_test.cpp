/*
 * Follows a sign-in through the session. setUserDetail looks up the user by mobile number, then
 * their default business with its settings and address, and finally opens the cloud store and the
 * device's stream. The accessors read the shared values it leaves behind, so tests check them
 * after each call, including calls that throw partway. The last two tests cover the local user
 * table and replacing the whole database file. Cloud store and device identifier are swapped for
 * local ones, which must be put back afterwards.
 */
#include "data/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "data/errors.h"
#include "data/statements.h"
#include "builder/business_builder.h"
#include "platform/device.h"
#include "support/temp_database.h"

namespace kv::data {
namespace {

void insert(const char* table, const Json& row) { executeMultipleWrites({getInsertQuery(table, row)}); }

// The two setters that install a replacement return what was there before. The fixture keeps both
// so that TearDown can restore them.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSession();
    previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("dev-7"); });
    cloudFolder_ = test::makeTempFolder();
    // The lambda captures this, so it must not stay installed beyond the fixture's life. Its
    // counter shows how often a store is really created.
    previousFactory_ = setCloudStoreFactory([this](const CloudOptions&) {
      ++storesMade_;
      return std::make_shared<platform::LocalCloudDocumentStore>(cloudFolder_);
    });
    // u1 defaults to b2, the second business row, so code that simply took the first row would
    // fail. u2 points to a business without a row.
    insert("users", {{"uuid", "u1"}, {"mobile", "9876543210"}, {"default_business", "b2"}});
    insert("users", {{"uuid", "u2"}, {"mobile", "9000000000"}, {"default_business", "b-missing"}});
    insert("users", {{"uuid", "u3"}, {"mobile", "9111111111"}, {"default_business", "b1"}});
    insert("user_business", {{"business_uuid", "b1"}, {"business_name", "First"}, {"address_uuid", "a1"}});
    insert("user_business", {{"business_uuid", "b2"}, {"business_name", "Second"}, {"address_uuid", "a2"}});
    // Only b2 has settings, and its 3 decimal places differ from the initial 2, so a value that
    // was never loaded is noticed.
    insert("setting_financial", {{"business_uuid", "b2"}, {"decimal_limit", 3}, {"round_off_type", "UPWARD"}});
    insert("address_details", {{"uuid", "a2"}, {"city", "Pune"}, {"is_business", 1}});
  }
  void TearDown() override {
    setCloudStoreFactory(previousFactory_);
    platform::setDeviceIdentifierSource(previousDevice_);
    resetSession();
    std::filesystem::remove_all(cloudFolder_);
  }
  test::TempDatabase db_;
  platform::DeviceIdentifierSource previousDevice_;
  CloudStoreFactory previousFactory_;
  std::filesystem::path cloudFolder_;
  int storesMade_ = 0;
};

TEST_F(Session, InitialValuesBeforeAnyoneSignsIn) {
  // Getters for values work without a user and give defaults, while fireStore throws, as there is
  // no store to return yet.
  EXPECT_EQ(decimalLimit(), 2);
  EXPECT_EQ(financialSettings().round_off_type, "NORMAL");
  EXPECT_EQ(currentUser().setup_flag, 1);
  EXPECT_EQ(selectedBusiness().gstin_registered, 0);
  EXPECT_EQ(businessAddress().is_party, 0);
  EXPECT_FALSE(selectedBusinessUuid());
  EXPECT_THROW(fireStore(), DataException);
}

TEST_F(Session, TakesUpTheUserTheirBusinessSettingsAddressAndTheCloud) {
  setUserDetail("9876543210");
  EXPECT_EQ(currentUser().uuid, "u1");
  EXPECT_EQ(selectedBusiness().business_name, "Second");
  EXPECT_EQ(decimalLimit(), 3);
  EXPECT_EQ(financialSettings().round_off_type, "UPWARD");
  EXPECT_EQ(businessAddress().city, "Pune");
  ASSERT_TRUE(fireStore()->isSignedIn());
  auto stream = deviceCollectionStream();
  ASSERT_TRUE(stream);
  // The stream path is built from the user's uuid and the device identifier installed in SetUp.
  EXPECT_EQ(stream->path, (platform::DocumentPath{"users", "u1", "dev-7"}));

  // A second sign-in in the same process keeps the cloud handle and replaces the values.
  auto store = fireStore();
  // u3 defaults to b1, which has neither a settings row nor an address row, so anything left over
  // from u1 would show up in the checks below.
  setUserDetail("9111111111");
  EXPECT_EQ(fireStore(), store);
  EXPECT_EQ(storesMade_, 1);
  EXPECT_EQ(selectedBusiness().business_name, "First");
  EXPECT_EQ(decimalLimit(), 2);  // no settings row: 2 places and no round-off type
  EXPECT_FALSE(financialSettings().round_off_type);
  EXPECT_FALSE(businessAddress().uuid);  // its address row does not exist
  EXPECT_EQ(deviceCollectionStream()->path[1], "u3");
}

TEST_F(Session, AMissingBusinessOrUserSelectsNothingElse) {
  setUserDetail("9000000000");  // default business names no row
  EXPECT_FALSE(selectedBusiness().business_uuid);
  EXPECT_EQ(selectedBusiness().active, 1);
  EXPECT_EQ(decimalLimit(), 2);  // not some other business's settings
  EXPECT_FALSE(financialSettings().business_uuid);

  try {
    setUserDetail("0000000000");  // no such user: values are set, then the device stream fails
    FAIL();
  } catch (const DataException& e) {
    EXPECT_EQ(e.message(), "No signed-in user was found for this mobile number");
  }
  EXPECT_FALSE(currentUser().uuid);
  EXPECT_FALSE(selectedBusiness().business_uuid);
}

TEST_F(Session, NoCloudLeavesTheDatabaseValuesSetAndTheStoreClosed) {
  // Replaces the factory from SetUp for this test; TearDown restores the one saved before either.
  setCloudStoreFactory([](const CloudOptions&) { return std::make_shared<platform::FailingCloudDocumentStore>("offline"); });
  EXPECT_THROW(setUserDetail("9876543210"), platform::CloudError);
  // The cloud comes last, so its failure does not undo the values already read from the database.
  // Callers that catch the error find a selected business but no store and no stream.
  EXPECT_EQ(selectedBusiness().business_uuid, "b2");
  EXPECT_THROW(fireStore(), DataException);
  EXPECT_FALSE(deviceCollectionStream());
}

TEST_F(Session, UserDaoReadsAndDeletesTheLocalUsers) {
  UserDao dao;
  EXPECT_EQ(dao.getCurrentUser("9876543210")["uuid"], "u1");
  // No number, or one without a row, yields a full map of ten keys with defaults such as
  // setup_flag 1. Callers recognise it by the null uuid.
  Json none = dao.getCurrentUser(std::nullopt);
  EXPECT_TRUE(none["uuid"].is_null());
  EXPECT_EQ(none["setup_flag"], 1);
  EXPECT_EQ(none.size(), 10u);
  dao.deleteAllUsers();
  EXPECT_TRUE(dao.getCurrentUser("9876543210")["uuid"].is_null());
  // Deleting from an already empty table is not an error.
  EXPECT_NO_THROW(dao.deleteAllUsers());
}

TEST_F(Session, WriteToDatabaseReplacesTheFile) {
  // Another business book, of a user with another mobile number.
  const auto other = test::makeTempFolder();
  {
    server::NewBusiness business;
    business.name = "Copy Traders";
    server::BusinessDatabaseBuilder().create(other / "copy.db", server::NewUser{"9123456780", "Copy", "", ""}, business);
    // Closes the new database before its file is read as plain bytes below.
    db::DatabaseModel::closeAll();
  }
  std::ifstream in(other / "copy.db", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  writeToDatabase(bytes);
  EXPECT_TRUE(UserDao().getCurrentUser("9123456780")["uuid"].is_string());
  // The earlier user is gone, so the file is replaced and not merged.
  EXPECT_TRUE(UserDao().getCurrentUser("9876543210")["uuid"].is_null());

  const std::vector<std::uint8_t> junk{1, 2, 3};
  EXPECT_ANY_THROW(writeToDatabase(junk));
  EXPECT_TRUE(UserDao().getCurrentUser("9123456780")["uuid"].is_string());  // the old file stays
  std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace kv::data
