#pragma once
// A signed-in user with a complete business (two when asked), a local cloud store in a
// temporary folder, a fixed device and, for dated cases, a manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/session.h"
#include "data/statements.h"
#include "db/value.h"
#include "platform/clock.h"
#include "platform/cloud_store.h"
#include "platform/device.h"
#include "support/business_database.h"

namespace kv::ledger::test {

class LedgerTest : public ::testing::Test {
 protected:
  explicit LedgerTest(kv::test::BusinessOptions options = {}) : db_(options) {}

  void SetUp() override {
    data::resetSession();
    previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("device-1"); });
    cloudFolder_ = kv::test::makeTempFolder("kv-cloud-");
    previousFactory_ = data::setCloudStoreFactory([this](const data::CloudOptions&) {
      auto store = std::make_shared<platform::LocalCloudDocumentStore>(cloudFolder_);
      cloud_ = store;
      return store;
    });
    // The first business is the selected one (adding a second makes that the user's default).
    selectBusiness(db_.businessUuid);
  }

  void TearDown() override {
    data::setCloudStoreFactory(previousFactory_);
    platform::setDeviceIdentifierSource(previousDevice_);
    data::resetSession();
    std::filesystem::remove_all(cloudFolder_);
  }

  // Makes the business the user's selected one, as signing in again would.
  void selectBusiness(const std::string& businessUuid) {
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"default_business", businessUuid}}, "uuid",
                                                             db_.userUuid, "users")});
    data::setUserDetail(db_.mobile);
  }

  // Replaces the cloud store of the session by the given one (signed in again).
  void useCloudStore(std::shared_ptr<platform::CloudDocumentStore> store) {
    data::resetSession();
    data::setCloudStoreFactory([store](const data::CloudOptions&) { return store; });
    data::setUserDetail(db_.mobile);
  }

  // The uuid of the selected business's ledger of this name.
  std::string ledgerNamed(const std::string& name) const;
  // The selected business's cash account {uuid, ledger uuid}.
  std::pair<std::string, std::string> cashAccount() const;
  // A stored customer ("Customer") or vendor ("Vendor") of the selected business with its ledger;
  // returns the party's uuid.
  std::string addParty(const std::string& name, const std::string& role = "Customer");
  // A stored item of the selected business; returns its uuid.
  std::string addItem(const std::string& name, bool product = true);

  kv::test::BusinessDatabase db_;
  std::shared_ptr<platform::LocalCloudDocumentStore> cloud_;

 private:
  platform::DeviceIdentifierSource previousDevice_;
  data::CloudStoreFactory previousFactory_;
  std::filesystem::path cloudFolder_;
};

class TwoBusinessTest : public LedgerTest {
 protected:
  TwoBusinessTest() : LedgerTest(kv::test::BusinessOptions{.secondBusiness = true}) {}
};

// One posting as the tests compare it: the ledger's name and the two amounts.
struct PostingRow {
  std::string account;
  double debit = 0;
  double credit = 0;
  bool operator==(const PostingRow& o) const;  // amounts equal within 1e-9
};
void PrintTo(const PostingRow& p, std::ostream* os);
// The postings of a transaction in the order they were written.
std::vector<PostingRow> postingsOf(const std::string& txnUuid);
// Sum of debits minus sum of credits of a transaction's postings.
double imbalanceOf(const std::string& txnUuid);

// Local noon of a calendar day, in epoch milliseconds.
inline std::int64_t localNoon(int year, int month, int day) {
  platform::LocalDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = 12;
  return platform::fromLocalDateTime(t);
}

// A manual clock standing at local noon of the given day while the object lives.
class ClockAt {
 public:
  ClockAt(int year, int month, int day)
      : scoped_(std::make_shared<platform::ManualClock>(localNoon(year, month, day) * 1000)) {}

 private:
  platform::ScopedClock scoped_;
};

}  // namespace kv::ledger::test
