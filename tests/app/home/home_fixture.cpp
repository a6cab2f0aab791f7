/*
 * Implements the dashboard tests' fixture: SetUp puts fixed sources of device id, key-value store,
 * cloud store and time in place around a built business database, and TearDown puts back or resets
 * what it replaced. The add functions write single rows through one insert helper and mostly hand
 * back the new uuid, which links a ledger to a party or an item to a movement. refreshed then
 * makes a bloc read those rows and waits for the result. plainItemStocks computes stock separately
 * with one query, as a figure to compare against.
 */
#include "app/home/home_fixture.h"

#include <QCoreApplication>

#include "data/statements.h"
#include "db/database.h"
#include "shell/database_worker.h"
#include "platform/cloud_store.h"
#include "platform/device.h"
#include "platform/key_value_store.h"
#include "platform/uuid.h"
#include "support/temp_database.h"
#include "app/app_quiet.h"

namespace kv::app::home::test {

// Reads the parts as local time, so the same date gives different numbers in different time zones;
// compare results with other localMillis values, not with fixed numbers.
std::int64_t localMillis(int year, int month, int day, int hour, int minute, int second) {
  return platform::fromLocalDateTime({.year = year, .month = month, .day = day, .hour = hour, .minute = minute,
                                      .second = second});
}

std::map<std::string, PlainItemStock> plainItemStocks(const std::string& business, std::int64_t booksStart,
                                                      std::int64_t now) {
  std::map<std::string, PlainItemStock> out;
  // Every type but INCR counts as outward in the quantity, but the cost takes only INCR rows and,
  // subtracted, outward PDN rows. With 10 in for 100, a PDN of 2 for 20 and another 3 out, the
  // quantity is 5 and the cost 80 / 8 = 10. If the divisor is zero or null, SQLite yields null and
  // so no average cost. NOT EXISTS keeps movements that have no journal row at all. The
  // placeholders are numbered, so the bound values follow ?1, ?2, ?3, not their order in the text.
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT m.inventory_uuid AS item, i.name AS name,"
           " TOTAL(CASE WHEN m.adj_type = 'INCR' THEN m.qty ELSE -m.qty END) AS q,"
           " SUM(CASE WHEN m.adj_type = 'INCR' THEN m.total_value WHEN m.module_type = 'PDN' THEN -m.total_value END) /"
           " SUM(CASE WHEN m.adj_type = 'INCR' THEN m.qty WHEN m.module_type = 'PDN' THEN -m.qty END) AS cost"
           " FROM txn_stock_movements AS m LEFT JOIN inventory AS i ON i.uuid = m.inventory_uuid"
           " WHERE m.business_uuid = ?2 AND COALESCE(m.date, ?1) <= ?3 AND NOT EXISTS (SELECT 1 FROM"
           " txn_common_journal AS j WHERE j.txn_uuid = m.txn_uuid AND j.is_deleted = 1) GROUP BY m.inventory_uuid",
           {booksStart, business, now}))
    out[asText(row["item"]).value_or("")] = {asText(row["name"]).value_or(""), asReal(row["q"]).value_or(0),
                                             asReal(row["cost"])};
  return out;
}

HomeTest::HomeTest(kv::test::BusinessOptions options) : db_(options) {}

void HomeTest::SetUp() {
  data::resetSession();
  // The setter returns the source it replaces, which TearDown needs to put it back.
  previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("device-1"); });
  platform::setKeyValueStore(nullptr);
  // Must follow the store's reset, or the signed-in number would go to the store being dropped.
  platform::keyValueStore()->setString("phoneNumber", db_.mobile);
  cloudFolder_ = kv::test::makeTempFolder("kv-home-cloud-");
  // The lambda holds its own copy of the folder path, so it does not depend on the fixture object.
  // Each call makes a new store object over the same folder.
  previousFactory_ = data::setCloudStoreFactory([folder = cloudFolder_](const data::CloudOptions&) {
    return std::make_shared<platform::LocalCloudDocumentStore>(folder);
  });
  // The clock is built from microseconds, hence the factor 1000 on localMillis. Noon leaves twelve
  // hours to the day's edge on either side.
  clock_ = std::make_shared<platform::ManualClock>(localMillis(2024, 6, 15, 12) * 1000);
  scopedClock_ = std::make_unique<platform::ScopedClock>(clock_);
  // The books start with the financial year the clock stands in (an undated opening counts from then).
  data::executeMultipleWrites({data::getUpdateQueryByField({{"fy_start_date", localMillis(2024, 4, 1)}}, "business_uuid",
                                                           db_.businessUuid, "setting_financial")});
  // Comes last, once the stored number, the clock and the start of the financial year are in
  // place.
  data::setUserDetail(db_.mobile);
}

// Settles first, so that jobs still queued finish while the fixed clock, cloud factory and device
// id are in force. The folder goes last, after the factory that points to it has been replaced.
void HomeTest::TearDown() {
  settle();
  scopedClock_.reset();
  data::setCloudStoreFactory(previousFactory_);
  platform::setDeviceIdentifierSource(previousDevice_);
  data::resetSession();
  platform::setKeyValueStore(nullptr);
  std::filesystem::remove_all(cloudFolder_);
}

void HomeTest::settle() { kv::test::settleQuiet(); }

// The refresh only queues its reads; without settling before fetched, the caller could get a state
// with figures still loading.
std::shared_ptr<const FetchedDashBoardState> HomeTest::refreshed(DashBoardBloc& bloc) {
  refreshDashBoard(bloc);
  settle();
  return bloc.fetched();
}

namespace {
void insert(const char* table, const Json& row) { data::executeMultipleWrites({data::getInsertQuery(table, row)}); }
}  // namespace

// Writes the journal row alone, without postings or stock movements. A zero date stands for 1 June
// 2024, so the epoch itself cannot be stored, and an empty number becomes the first eight
// characters of the uuid.
std::string HomeTest::addDocument(const Doc& doc) {
  const std::string uuid = platform::uuidV1();
  insert("txn_common_journal", Json{{"txn_uuid", uuid},
                                    {"txn_number", doc.number.empty() ? uuid.substr(0, 8) : doc.number},
                                    {"txn_date", doc.date ? doc.date : localMillis(2024, 6, 1)},
                                    {"module_type", doc.module},
                                    {"txn_status", doc.status ? Json(*doc.status) : Json()},
                                    {"txn_amount", doc.amount},
                                    {"is_deleted", doc.deleted},
                                    {"party_uuid", doc.party.empty() ? Json() : Json(doc.party)},
                                    {"business_uuid", doc.business.empty() ? db_.businessUuid : doc.business}});
  return uuid;
}

// The opening balance is signed: -0.01 on a bank ledger makes the dashboard's total negative. An
// unset date or an empty type is stored as null, not as zero or an empty text.
std::string HomeTest::addLedger(const Ledger& ledger) {
  const std::string uuid = platform::uuidV1();
  insert("chart_of_accounts", Json{{"uuid", uuid},
                                   {"name", ledger.name},
                                   {"opening_balance", ledger.opening},
                                   {"is_bank", ledger.isBank},
                                   {"is_party", ledger.isParty},
                                   {"enable_tracking", ledger.tracked},
                                   {"is_deleted", ledger.deleted},
                                   {"opening_balance_date", ledger.opened ? Json(*ledger.opened) : Json()},
                                   {"account_type_uuid", ledger.typeUuid.empty() ? Json() : Json(ledger.typeUuid)},
                                   {"business_uuid", ledger.business.empty() ? db_.businessUuid : ledger.business}});
  return uuid;
}

// Each posting gets a transaction uuid of its own with no journal row behind it, so debit and
// credit need not balance.
void HomeTest::addPosting(const std::string& account, const std::string& masterCode, double debit, double credit,
                          std::int64_t date) {
  insert("txn_account_postings", Json{{"txn_uuid", platform::uuidV1()},
                                      {"account_uuid", account},
                                      {"master_account_code", masterCode},
                                      {"txn_date", date ? date : localMillis(2024, 6, 1)},
                                      {"debit_amount", debit},
                                      {"credit_amount", credit}});
}

std::string HomeTest::addParty(const std::string& name, const std::string& primaryType, const std::string& ledger,
                               int active, int deleted) {
  const std::string uuid = platform::uuidV1();
  insert("party", Json{{"uuid", uuid},
                       {"name", name},
                       {"primary_type", primaryType},
                       {"ledger_uuid", ledger},
                       {"active", active},
                       {"is_deleted", deleted},
                       {"business_uuid", db_.businessUuid}});
  return uuid;
}

// An item without movements is missing from plainItemStocks, which groups the movements.
std::string HomeTest::addItem(const std::string& name) {
  const std::string uuid = platform::uuidV1();
  insert("inventory", Json{{"uuid", uuid}, {"name", name}, {"business_uuid", db_.businessUuid}});
  return uuid;
}

// The direction comes from adjType, so qty is given as a positive number. The row has no date, so
// plainItemStocks counts it from booksStart, and no module type, so an outward one lowers the
// quantity but leaves the average cost alone.
void HomeTest::addMovement(const std::string& item, const std::string& adjType, double qty, double value) {
  insert("txn_stock_movements", Json{{"txn_uuid", platform::uuidV1()},
                                     {"inventory_uuid", item},
                                     {"qty", qty},
                                     {"total_value", value},
                                     {"adj_type", adjType},
                                     {"business_uuid", db_.businessUuid}});
}

}  // namespace kv::app::home::test
