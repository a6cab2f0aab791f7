#pragma once
// A signed-in business for the dashboard's tests: the business database of the builder, the
// key-value store holding the signed-in mobile number, a local cloud store in a temporary
// folder, and writers of the few rows each case needs (documents, ledgers, postings, parties,
// items, stock movements) straight into the tables the dashboard reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "data/session.h"
#include "db/value.h"
#include "home/dashboard_bloc.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/log.h"
#include "support/business_database.h"

namespace kv::app::home::test {

// Local midnight plus hours of a date, in epoch milliseconds.
std::int64_t localMillis(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Each item's stock as on `now`, in plain SQL over the stored movements, never through the running
// totals: what came in less what went out by then (an undated movement from `booksStart`), of
// documents not marked deleted, at the average cost of what came in (none when nothing of a known
// value came in). Keyed by the item's uuid.
struct PlainItemStock {
  std::string name;
  double quantity = 0;
  std::optional<double> averageCost;
};
std::map<std::string, PlainItemStock> plainItemStocks(const std::string& business, std::int64_t booksStart,
                                                      std::int64_t now);

class HomeTest : public ::testing::Test {
 protected:
  explicit HomeTest(kv::test::BusinessOptions options = {});
  void SetUp() override;
  void TearDown() override;

  // Runs every job sent to the database worker and delivers the results.
  static void settle();
  // The dashboard after a full refresh.
  std::shared_ptr<const FetchedDashBoardState> refreshed(DashBoardBloc& bloc);

  struct Doc {
    std::string module = "INV";
    std::optional<std::string> status = "TRAP";
    double amount = 0;
    std::int64_t date = 0;
    std::string number = {};
    int deleted = 0;
    std::string business = {};  // the selected one when empty
    std::string party = {};     // none when empty
  };
  std::string addDocument(const Doc& doc);

  struct Ledger {
    std::string name;
    double opening = 0;
    int isBank = 0;
    int isParty = 0;
    int tracked = 0;
    int deleted = 0;
    std::string business = {};
    std::optional<std::int64_t> opened = {};  // the opening balance's date; none when unset
    std::string typeUuid = {};                // the account type; none when empty
  };
  std::string addLedger(const Ledger& ledger);
  void addPosting(const std::string& account, const std::string& masterCode, double debit, double credit,
                  std::int64_t date = 0);
  std::string addParty(const std::string& name, const std::string& primaryType, const std::string& ledger,
                       int active = 1, int deleted = 0);
  std::string addItem(const std::string& name);
  void addMovement(const std::string& item, const std::string& adjType, double qty, double value);

  kv::test::BusinessDatabase db_;
  std::shared_ptr<platform::ManualClock> clock_;
  platform::CapturedLog log_;  // the statements written to the debug console

 private:
  std::filesystem::path cloudFolder_;
  data::CloudStoreFactory previousFactory_;
  platform::DeviceIdentifierSource previousDevice_;
  std::unique_ptr<platform::ScopedClock> scopedClock_;
};

}  // namespace kv::app::home::test
