/*
 * Checks the change set made for the server: groups of rows whose audit row changed at or after a
 * given moment, stamped with the moment it was taken. The tests write rows directly, mostly with
 * audit rows dated after those of the builder, then ask DataSyncService for everything since a
 * moment and look at which rows and nested details come back. The stored moment of the last
 * synchronisation decides how much is sent, and replacing the book removes it so that the whole
 * new book follows. The listener test swaps the process-wide cloud store factory and device source
 * and puts them back at its end.
 */
#include "data/data_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/log.h"
#include "support/business_database.h"
#include "support/foreign_books.h"
#include "support/rows.h"

namespace kv::data {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

void insertChecked(const char* table, const Json& row) {
  // ASSERT needs a function returning void, and on failure it leaves only this helper: the calling
  // test goes on with the row missing.
  auto r = db::RE_ZARIRAROdb().executeBatch({getInsertQuery(table, row)});
  ASSERT_TRUE(r.success) << r.error;
}

// A row with its own audit row, updated at the given moment.
void audited(const char* table, Json row, std::int64_t updatedAt) {
  // The audit id joins the moment with the row's first value, for example
  // audit-4100000000000-cb-cash. Many rows share one moment, so the first column passed in has to
  // be the row's own identifier, or two audit rows would get the same id.
  const std::string audit = "audit-" + std::to_string(updatedAt) + "-" + textForm(row.begin().value());
  insertChecked("kv_audit_fields", {{"uuid", audit}, {"updated_at", updatedAt}, {"created_at", updatedAt}});
  // The row itself holds only this link; the time of change lives in the audit row. Without the
  // link a row is not sent at all, as the pg-unaudited case shows.
  row["audit_uuid"] = audit;
  insertChecked(table, row);
}

// Returns a pointer into the list, so the list has to outlive it, and null when nothing matches.
// Each entry must hold the key and the column, because reading through a const Json does not
// create a missing one.
const Json* entryWith(const Json& list, const char* key, const char* column, const std::string& value) {
  for (const auto& e : list)
    if (e[key][column] == value) return &e;
  return nullptr;
}

// The fixed order of groups in a change set. A group without rows is left out altogether, so this
// list is filtered by the keys present before it is compared.
const std::vector<std::string> kGroupOrder{
    "company_settings",     "module_settings", "series_settings", "chart_of_accounts", "chart_of_account_groups",
    "cash_bank_accounts",   "party_groups",    "expense_type",    "inventory_categories", "inventories",
    "parties",              "transactions",    "financial_settings", "audits"};

// After everything the builder wrote.
constexpr std::int64_t kEarlier = 4'000'000'000'000;
// One step after kEarlier. A row dated exactly here is sent and one dated kEarlier is not, which
// pins the lower bound as inclusive.
constexpr std::int64_t kSince = 4'000'000'000'001;
constexpr std::int64_t kLater = 4'100'000'000'000;

TEST(DataSyncEmpty, AnEmptyDatabaseGivesAnEmptyChangeSet) {
  test::TempDatabase db;
  // The clock counts in microseconds and the change set is stamped in milliseconds, so
  // 1'700'000'000'123'000 here becomes 1'700'000'000'123 below.
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(1'700'000'000'123'000));
  auto r = DataSyncService().syncInitialData(0);
  EXPECT_TRUE(r.isSuccess);
  EXPECT_EQ(r.message, "Data synced successfully");
  // Though asked from 0, the set stays quite empty: with no rows there is no whole-book mark
  // either.
  EXPECT_EQ(r.data, Json::object());
  EXPECT_EQ(r.dataClass, 1'700'000'000'123);
  auto text = DataSyncService().syncChangeSetText(0);
  ASSERT_TRUE(text.isSuccess);
  EXPECT_EQ(text.dataClass->text, "{}");
  EXPECT_EQ(text.dataClass->moment, 1'700'000'000'123);
}

// Every test starts from a newly built business with its settings and accounts. Their audit rows
// are older than kSince, so a test asking from there sees its own audited rows and the financial
// settings.
class DataSync : public ::testing::Test {
 protected:
  test::BusinessDatabase db;
};

TEST_F(DataSync, ANewBusinessSendsEverythingInTheFixedOrderAndFinancialSettingsAlways) {
  auto all = DataSyncService().syncInitialData(0);
  ASSERT_TRUE(all.isSuccess) << all.message;
  const auto keys = test::keysOf(all.data);
  for (const char* key : {"company_settings", "module_settings", "chart_of_accounts", "chart_of_account_groups",
                          "cash_bank_accounts", "financial_settings", "audits"})
    EXPECT_THAT(keys, ::testing::Contains(key));
  // The keys present keep the order of the groups.
  std::vector<std::string> ordered;
  // The expected keys are the fixed order reduced to the groups present, so the comparison checks
  // the sequence without listing which groups a new business fills.
  for (const auto& k : kGroupOrder)
    if (all.data.contains(k)) ordered.push_back(k);
  // Taken from the epoch: the whole book, which the server's copy becomes.
  ordered.push_back(kWholeBookKey);
  EXPECT_EQ(keys, ordered);
  EXPECT_EQ(all.data[kWholeBookKey], true);
  // The one account of a new business is its cash: no bank details.
  ASSERT_EQ(all.data["cash_bank_accounts"].size(), 1u);
  EXPECT_THAT(test::keysOf(all.data["cash_bank_accounts"][0]), ElementsAre("cash_bank_accounts"));

  // Nothing changed since: only the financial settings, which are sent every time.
  auto none = DataSyncService().syncInitialData(std::numeric_limits<std::int64_t>::max());
  // No audit row reaches the largest possible moment. The whole-book mark is missing as well,
  // since it goes only with a set taken from the epoch.
  EXPECT_THAT(test::keysOf(none.data), ElementsAre("financial_settings"));
  EXPECT_EQ(none.data["financial_settings"][0]["business_uuid"], db.businessUuid);
}

TEST_F(DataSync, OnlyRowsWhoseAuditRowChangedSinceTheMomentAreSent) {
  audited("party_group", {{"uuid", "pg-old"}, {"name", "Old"}}, kEarlier);
  audited("party_group", {{"uuid", "pg-at"}, {"name", "At"}}, kSince);
  audited("party_group", {{"uuid", "pg-new"}, {"name", "New"}}, kLater);
  insertChecked("party_group", {{"uuid", "pg-unaudited"}, {"name", "No audit row"}});
  auto r = DataSyncService().syncInitialData(kSince);
  // Collected in a set because the test fixes which rows are sent, not their order.
  std::set<std::string> sent;
  for (const auto& g : r.data["party_groups"]) sent.insert(g["uuid"].get<std::string>());
  EXPECT_EQ(sent, (std::set<std::string>{"pg-at", "pg-new"}));
  // Rows as stored: every column of the table, id included.
  EXPECT_TRUE(r.data["party_groups"][0].contains("id"));
  // The audit rows that selected the groups travel too: here those of pg-at and pg-new, while the
  // older one stays behind.
  EXPECT_EQ(r.data["audits"].size(), 2u);
}

TEST_F(DataSync, CashAndBankAccountsCarryTheirOwnBankDetailsOnly) {
  // One details row is named by both a cash and a bank account, a third account names a row that
  // does not exist, and a fourth names none. This separates the effect of the account type from
  // that of the link.
  insertChecked("global_bank_details", {{"uuid", "gbd-1"}, {"bank_name", "State Bank"}, {"account_number", "0012345"}});
  audited("cash_bank_accounts", {{"uuid", "cb-cash"}, {"name", "Petty Cash"}, {"type", "CASH"}, {"bank_details_uuid", "gbd-1"}}, kLater);
  audited("cash_bank_accounts", {{"uuid", "cb-bank"}, {"name", "SBI"}, {"type", "BANK"}, {"bank_details_uuid", "gbd-1"}}, kLater);
  audited("cash_bank_accounts", {{"uuid", "cb-missing"}, {"name", "Gone"}, {"type", "BANK"}, {"bank_details_uuid", "gbd-x"}}, kLater);
  audited("cash_bank_accounts", {{"uuid", "cb-none"}, {"name", "Card"}, {"type", "LIABILITY"}}, kLater);
  const Json list = DataSyncService().syncInitialData(kSince).data["cash_bank_accounts"];
  ASSERT_EQ(list.size(), 4u);
  // The type decides, not the link: cb-cash names gbd-1 and still goes without details.
  EXPECT_FALSE(entryWith(list, "cash_bank_accounts", "uuid", "cb-cash")->contains("global_bank_details"));
  const Json& bank = (*entryWith(list, "cash_bank_accounts", "uuid", "cb-bank"))["global_bank_details"];
  EXPECT_EQ(bank["bank_name"], "State Bank");
  // The account number is text from end to end, so its leading zeros survive.
  EXPECT_EQ(bank["account_number"], "0012345");
  // A missing row, and no bank details at all, give an empty record, not another account's details.
  for (const char* uuid : {"cb-missing", "cb-none"}) {
    const Json& empty = (*entryWith(list, "cash_bank_accounts", "uuid", uuid))["global_bank_details"];
    // An empty record keeps the full set of ten keys, each with a null value, so its shape is the
    // same as that of a filled one.
    EXPECT_THAT(test::keysOf(empty), ElementsAre("id", "uuid", "bank_name", "account_holder_name", "account_number",
                                           "card_number", "ifsc_code", "upi_id", "branch_name", "branch_address"))
        << uuid;
    for (const auto& [k, v] : empty.items()) EXPECT_TRUE(v.is_null()) << uuid << " " << k;
  }
}

TEST_F(DataSync, ItemsCarryTheDetailsTheyName) {
  insertChecked("inventory_sales_purchase_details", {{"uuid", "spd-p"}, {"unit_price", 7.5}});
  insertChecked("inventory_gst_details", {{"uuid", "gst-1"}, {"rate", 18.0}});
  // The four links have three outcomes. The empty sales link leaves its key out, the purchase and
  // GST links bring their rows, and the stock link, which names a missing row, still brings a
  // record of defaults with a null uuid and a min_qty of 0.0.
  audited("inventory", {{"uuid", "item-1"}, {"name", "Pen"}, {"sales_details_uuid", ""}, {"purchase_details_uuid", "spd-p"},
                        {"gst_details_uuid", "gst-1"}, {"stock_details_uuid", "stock-missing"}}, kLater);
  const Json item = DataSyncService().syncInitialData(kSince).data["inventories"][0];
  EXPECT_THAT(test::keysOf(item), ElementsAre("inventory", "purchase_detail", "inventory_gst_details", "inventory_stock_details"));
  EXPECT_EQ(item["inventory"]["is_product"], 1);  // as its record writes it: defaults in place of nulls
  EXPECT_EQ(item["purchase_detail"]["unit_price"], 7.5);
  // No tax type was inserted for spd-p; the value comes from the default of the record.
  EXPECT_EQ(item["purchase_detail"]["tax_type"], "NTAX");
  EXPECT_EQ(item["inventory_gst_details"]["rate"], 18.0);
  EXPECT_TRUE(item["inventory_stock_details"]["uuid"].is_null());
  EXPECT_EQ(item["inventory_stock_details"]["min_qty"], 0.0);
}

TEST_F(DataSync, PartiesCarryTheirAttachmentsAndTdsMapping) {
  audited("party", {{"uuid", "party-1"}, {"name", "Ravi"}}, kLater);
  audited("party", {{"uuid", "party-2"}, {"name", "Meena"}}, kLater);
  insertChecked("document_details", {{"uuid", "doc-1"}, {"name", "pan.pdf"}, {"abs_path", "/tmp/pan.pdf"}});
  // A document reaches its party only through this mapping: doc_uuid names the document and
  // entity_uuid the party, so both rows are needed.
  insertChecked("document_entity_mapping", {{"doc_uuid", "doc-1"}, {"entity_uuid", "party-1"}});
  insertChecked("party_tds_mapping", {{"tds_uuid", "tds-194c"}, {"party_uuid", "party-1"}});
  const Json parties = DataSyncService().syncInitialData(kSince).data["parties"];
  const Json& ravi = *entryWith(parties, "party", "uuid", "party-1");
  EXPECT_THAT(test::keysOf(ravi), ElementsAre("party", "document_details", "party_tds_mapping"));
  EXPECT_EQ(ravi["document_details"][0]["name"], "pan.pdf");
  EXPECT_EQ(ravi["party_tds_mapping"]["tds_uuid"], "tds-194c");
  // A party with neither attachments nor TDS mapping has no such keys, rather than an empty list
  // or a null.
  EXPECT_THAT(test::keysOf(*entryWith(parties, "party", "uuid", "party-2")), ElementsAre("party"));
}

TEST_F(DataSync, APaymentCarriesItsSettlementLinesAndADeletedDocumentIsSentToo) {
  audited("txn_common_journal", {{"txn_uuid", "pmt-1"}, {"module_type", "PMT"}, {"txn_status", "TRPD"}}, kLater);
  insertChecked("txn_account_postings", {{"txn_uuid", "pmt-1"}, {"account_uuid", "vendor"}, {"debit_amount", 500.0}});
  insertChecked("txn_account_postings", {{"txn_uuid", "pmt-1"}, {"account_uuid", "cash"}, {"credit_amount", 500.0}});
  insertChecked("txn_bank_payment_receipt", {{"txn_uuid", "pmt-1"}, {"bank_account_uuid", "cb-1"}});
  insertChecked("txn_bank_payment_receipt_line", {{"pay_txn_uuid", "pmt-1"}, {"aganist_txn_uuid", "bill-1"}, {"pay_amount", 300.0}});
  insertChecked("txn_bank_payment_receipt_line", {{"pay_txn_uuid", "pmt-1"}, {"aganist_txn_uuid", "bill-2"}, {"pay_amount", 200.0}});
  // Lines belong to a payment through pay_txn_uuid. This one settles the same bill for another
  // payment and must stay out, which leaves 300 and 200 for pmt-1.
  insertChecked("txn_bank_payment_receipt_line", {{"pay_txn_uuid", "pmt-other"}, {"aganist_txn_uuid", "bill-1"}, {"pay_amount", 1.0}});
  audited("txn_common_journal", {{"txn_uuid", "inv-9"}, {"module_type", "INV"}, {"is_deleted", 1}}, kLater);
  insertChecked("txn_sales_invoice", {{"txn_uuid", "inv-9"}});

  const Json txns = DataSyncService().syncInitialData(kSince).data["transactions"];
  const Json& payment = *entryWith(txns, "txn_common_journal", "txn_uuid", "pmt-1");
  EXPECT_THAT(test::keysOf(payment), ElementsAre("txn_common_journal", "txn_account_postings", "txn_bank_payment_receipt",
                                           "txn_bank_payment_receipt_line"));
  EXPECT_EQ(payment["txn_account_postings"].size(), 2u);
  ASSERT_EQ(payment["txn_bank_payment_receipt_line"].size(), 2u);
  EXPECT_EQ(payment["txn_bank_payment_receipt_line"][0]["aganist_txn_uuid"], "bill-1");
  EXPECT_EQ(payment["txn_bank_payment_receipt"]["is_auto"], 0);  // its record's default
  // The deleted flag does not filter the document out; it is sent along, so the receiver can tell
  // that the document is gone.
  const Json& invoice = *entryWith(txns, "txn_common_journal", "txn_uuid", "inv-9");
  EXPECT_EQ(invoice["txn_common_journal"]["is_deleted"], 1);
  // The kind of document decides its detail table: INV brings txn_sales_invoice, where PMT above
  // brought the payment rows. Tables without rows for the document, such as its postings here, add
  // no key.
  EXPECT_THAT(test::keysOf(invoice), ElementsAre("txn_common_journal", "txn_sales_invoice"));
}

TEST_F(DataSync, AFailingReadFailsTheWholeChangeSet) {
  audited("txn_common_journal", {{"txn_uuid", "inv-1"}, {"module_type", "INV"}}, kLater);
  // Dropped after the write: the running totals' triggers on the journal read the table.
  ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch({{"DROP TABLE txn_stock_movements", {}}}).success);
  auto r = DataSyncService().syncInitialData(0);
  EXPECT_FALSE(r.isSuccess);
  EXPECT_THAT(r.message, ::testing::HasSubstr("txn_stock_movements"));
  // A failure hands over neither the groups already read nor a moment, so there is nothing that
  // could be recorded as a finished synchronisation. The text form below behaves in the same way.
  EXPECT_EQ(r.data, Json::object());
  EXPECT_FALSE(r.dataClass);
  auto text = DataSyncService().syncChangeSetText(0);
  EXPECT_FALSE(text.isSuccess);
  EXPECT_THAT(text.message, ::testing::HasSubstr("txn_stock_movements"));
  EXPECT_FALSE(text.dataClass);
}

TEST(LastSyncDate, ReadsZeroUntilASynchronisationIsRecorded) {
  platform::InMemoryKeyValueStore store;
  // Zero is also the moment that asks for the whole book, so a first synchronisation needs no
  // special case.
  EXPECT_EQ(lastSyncDate(store), 0);
  storeLastSyncDate(store, 1'717'000'000'000);
  EXPECT_EQ(lastSyncDate(store), 1'717'000'000'000);
}

// A restore puts another book in place: the moment of the last synchronisation goes with the old
// book, so the next change set is the whole new one. A refused book changes nothing.
TEST_F(DataSync, ReplacingTheBookSendsTheWholeNewBookNext) {
  // Installs a private store and keeps the previous one for the last line. The reference taken
  // next points into the installed store, so it may be used only until that line puts the old one
  // back.
  const auto previous = platform::setKeyValueStore(std::make_shared<platform::InMemoryKeyValueStore>());
  auto& store = *platform::keyValueStore();
  storeLastSyncDate(store, 500);
  const db::BookOwner owner{db.mobile, db.userUuid, ""};
  // With an owner given, a book of another account is refused by an exception, and the stored
  // moment has to remain 500.
  EXPECT_ANY_THROW(writeToDatabase(test::otherAccountsBooks(db.mobile, db.userUuid).front().bytes, &owner));
  EXPECT_EQ(lastSyncDate(store), 500);

  writeToDatabase(test::businessBook("Restored Traders"));
  // The key is removed rather than set to zero. lastSyncDate then reads 0, which makes the next
  // change set the whole restored book.
  EXPECT_FALSE(store.contains(kLastSyncDateKey));
  const auto next = DataSyncService().syncInitialData(lastSyncDate(store));
  ASSERT_TRUE(next.isSuccess) << next.message;
  EXPECT_EQ(next.data[kWholeBookKey], true);
  ASSERT_EQ(next.data["company_settings"].size(), 1u);
  EXPECT_EQ(next.data["company_settings"][0]["business_name"], "Restored Traders");
  platform::setKeyValueStore(previous);
}

// A cloud store that only counts its subscriptions.
class CountingStore : public platform::CloudDocumentStore {
 public:
  void signInAnonymously() override { signedIn_ = true; }
  bool isSignedIn() const override { return signedIn_; }
  void setDocument(const platform::DocumentPath&, const Json&) override {}
  std::uint64_t listen(const platform::DocumentPath& path, platform::CollectionListener listener) override {
    // Hands over a document with a destructive statement while still inside listen, so the test
    // can show that received text is not executed.
    listener({platform::DocumentChange{platform::DocumentChange::Kind::Added, "doc", Json{{"queries", {"DROP TABLE users"}}}}});
    paths.push_back(path);
    // Ids start at 1 and do not repeat. live holds the subscriptions not yet cancelled, whereas
    // paths keeps each path ever listened to.
    live.insert(++next_);
    return next_;
  }
  void cancel(std::uint64_t subscription) override { live.erase(subscription); }

  std::set<std::uint64_t> live;
  std::vector<platform::DocumentPath> paths;

 private:
  bool signedIn_ = false;
  std::uint64_t next_ = 0;
};

TEST_F(DataSync, TheListenerHoldsOneSubscriptionToTheDeviceCollectionAndRunsNothing) {
  auto store = std::make_shared<CountingStore>();
  // The factory returns the same store on every call, so the test can look into the one that the
  // service uses.
  auto previousFactory = setCloudStoreFactory([store](const CloudOptions&) { return store; });
  auto previousDevice = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("device-7"); });
  resetSession();
  platform::CapturedLog log;
  DataSyncService sync;
  sync.attachFirebaseListener();  // before sign-in there is nothing to listen to
  sync.detachListener();
  EXPECT_TRUE(store->paths.empty());

  // From here the session has a user, whose uuid forms the middle part of the path expected below.
  setUserDetail(db.mobile);
  sync.attachFirebaseListener();
  sync.attachFirebaseListener();  // a reconnection replaces the subscription
  EXPECT_EQ(store->live.size(), 1u);
  EXPECT_THAT(store->paths.back(), ElementsAre("users", db.userUuid, "device-7"));
  sync.detachListener();
  EXPECT_TRUE(store->live.empty());
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT COUNT(*) FROM users"), 1);  // the received text was not run
  std::vector<std::string> listenerLines;
  for (const auto& line : log.lines())
    if (line.find("Firebase") != std::string::npos) listenerLines.push_back(line);
  // The first two lines come from the attempt before sign-in, which is logged although it
  // subscribes to nothing. Replacing a subscription logs a second attachment but no removal.
  EXPECT_THAT(listenerLines, ElementsAreArray({"Attaching Firebase Listener", "Removing Firebase Listener",
                                               "Attaching Firebase Listener", "Attaching Firebase Listener",
                                               "Removing Firebase Listener"}));
  resetSession();
  setCloudStoreFactory(previousFactory);
  platform::setDeviceIdentifierSource(previousDevice);
}

}  // namespace
}  // namespace kv::data
