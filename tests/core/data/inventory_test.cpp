/*
 * Exercises a business's items against a database: issuing codes, saving an item with its nested
 * details and opening stock, deletion, listing, the item view, categories, and items made from
 * document lines. Most saves go through InventoryService, while one test takes the statements
 * built by InventoryDao and runs them itself to pin their order. Stock is not a figure the tests
 * set: it follows from movement rows, written by a save for opening stock or by a helper for
 * documents. The business selected in the session limits codes, checks and lists, which the last
 * test shows by switching it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/balances.h"
#include "data/inventory_dao.h"
#include "data/inventory_service.h"
#include "data/statements.h"
#include "db/records.h"
#include "platform/clock.h"
#include "support/business_session.h"
#include "support/statement_kinds.h"

namespace kv::data {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Writes a row past the checks of the service, which lets a test set up states the service would
// not create, such as a movement without a document behind it.
void insert(const char* table, const Json& row) { executeMultipleWrites({getInsertQuery(table, row)}); }

// Stock details stay unset, so saving such an item writes no movement until a test gives it an
// opening balance. The two prices differ so that a mix-up of sale and purchase shows in the
// listing.
InventoryDetail product(const std::string& name, const std::string& code, const std::string& barcode = "") {
  InventoryDetail item;
  item.name = name;
  item.code = code;
  item.barcode = barcode;
  item.is_product = true;
  item.sales_details.unit_price = 120.0;
  item.purchase_details.unit_price = 90.0;
  return item;
}

// Saves the item and returns its uuid (the service does not hand it back).
std::string save(const InventoryDetail& item) {
  auto r = InventoryService::addInventory(item);
  // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After a
  // failed save the test therefore goes on.
  EXPECT_TRUE(r.isSuccess) << r.message;
  // Finds the item by its code among those not deleted, without looking at the business. The code
  // must therefore be unique among live items of the whole database, or another item's uuid may
  // come back.
  return db::Inventory().select().code().equals(item.code.value_or("")).and_().is_deleted().equals(0).toSingleOrDefault().uuid.value_or("");
}

std::vector<db::Txn_stock_movement> movementsOf(const std::string& item) {
  return db::Txn_stock_movement().select().inventory_uuid().equals(item).toList();
}

// A stock movement of the selected business, as a document's save writes it.
void move(const std::string& item, const char* type, double qty, double value, Json date = 1'712'000'000'000) {
  // The direction lies in adj_type alone; callers pass quantity and value as positive numbers for
  // both directions. The date is a Json so that a test can pass null for an undated movement.
  insert("txn_stock_movements", {{"txn_uuid", "t"}, {"inventory_uuid", item}, {"adj_type", type}, {"qty", qty},
                                 {"total_value", value}, {"date", date}, {"business_uuid", businessScope()}});
}

InventoryCategory category(const std::string& name, std::optional<std::string> parent = std::nullopt) {
  InventoryCategory c;
  c.name = name;
  c.parent_uuid = std::move(parent);
  return c;
}

class Inventory : public ::testing::Test {
 protected:
  // A new business, already selected, for each test. Rows inserted by hand carry its uuid where a
  // query is limited to the business.
  test::BusinessSession db_;
};

TEST_F(Inventory, CodesCountTheBusinessesItemsAndPassOverTakenOnes) {
  // Odd numbers are marked deleted, so 20 of the 41 services are gone, and the next code is still
  // S00042: deleted items count too. Products are counted apart, which is why their first code is
  // P00001.
  std::vector<SqlStatement> services;
  for (int i = 0; i < 41; ++i)
    services.push_back(getInsertQuery("inventory", {{"uuid", "s" + std::to_string(i)}, {"code", "X" + std::to_string(i)},
                                                    {"is_product", 0}, {"is_deleted", i % 2},
                                                    {"business_uuid", db_.businessUuid}}));
  executeMultipleWrites(services);
  EXPECT_EQ(InventoryDao::generateItemCode(false), "S00042");
  EXPECT_EQ(InventoryDao::generateItemCode(true), "P00001");

  // Items made in one batch get distinct codes, passing over a code already held.
  insert("inventory", {{"uuid", "p"}, {"code", "P00002"}, {"is_product", 0}, {"business_uuid", db_.businessUuid}});
  // The item holding P00002 is a service, so the count of products is still 0 and numbering starts
  // at P00001. The set remembers codes handed out but not yet stored; without it each of the three
  // calls would give P00001.
  std::set<std::string> issued;
  std::vector<std::string> codes;
  for (int i = 0; i < 3; ++i) codes.push_back(InventoryDao::generateItemCode(true, &issued));
  EXPECT_THAT(codes, ElementsAre("P00001", "P00003", "P00004"));
}

TEST_F(Inventory, OpeningStockIsOneMovementRewrittenOnEverySave) {
  InventoryDetail item = product("Basmati 5kg", "P00001");
  item.stock_details.opening_balance = 10;
  item.stock_details.unit_price = 5;
  item.stock_details.opening_date = 1'711'909'800'000;
  const std::string uuid = save(item);

  // The first round looks at what the first save wrote, the second at what saving the item as read
  // back wrote. A save that added a movement instead of replacing it would show two in the second
  // round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto movements = movementsOf(uuid);
    ASSERT_EQ(movements.size(), 1u);
    EXPECT_EQ(movements[0].module_type, "OPBL");
    EXPECT_EQ(movements[0].adj_type, "INCR");
    EXPECT_EQ(movements[0].qty, 10.0);
    EXPECT_EQ(movements[0].unit_price, 5.0);
    // Quantity times unit price: 10 at 5 gives 50.
    EXPECT_EQ(movements[0].total_value, 50.0);
    // An opening movement belongs to no document, so its transaction is empty and only the module
    // type OPBL tells where it comes from.
    EXPECT_EQ(movements[0].txn_uuid, "");
    EXPECT_EQ(movements[0].date, 1'711'909'800'000);
    EXPECT_EQ(movements[0].business_uuid, db_.businessUuid);
    // Saved again as the editor reads it back.
    auto stored = InventoryService::getInventoryInitialData(uuid);
    ASSERT_TRUE(stored.dataClass);
    auto r = InventoryService::addInventory(*stored.dataClass);
    ASSERT_TRUE(r.isSuccess) << r.message;
  }
  // Three saves have run by now, one before the loop and one in each round, and there is still a
  // single item with a single stock row.
  EXPECT_EQ(db::Inventory().select().toCount(), 1);
  EXPECT_EQ(db::Inventory_stock_detail().select().toCount(), 1);

  // Opening stock at price 0 reads back as 0 and saves again; a quantity of 0 drops the movement.
  auto stored = *InventoryService::getInventoryInitialData(uuid).dataClass;
  // A price of 0 is a price: the movement stays and is worth 0. A missing price is another matter,
  // and the last case of this test expects a refusal for it.
  stored.stock_details.unit_price = 0;
  ASSERT_TRUE(InventoryService::addInventory(stored).isSuccess);
  stored = *InventoryService::getInventoryInitialData(uuid).dataClass;
  EXPECT_EQ(stored.stock_details.unit_price, 0.0);
  ASSERT_TRUE(InventoryService::addInventory(stored).isSuccess);
  EXPECT_EQ(movementsOf(uuid)[0].total_value, 0.0);
  stored.stock_details.opening_balance = 0;
  ASSERT_TRUE(InventoryService::addInventory(stored).isSuccess);
  EXPECT_TRUE(movementsOf(uuid).empty());

  // Opening stock without a unit price cannot be valued.
  InventoryDetail unpriced = product("Loose rice", "P00002");
  unpriced.stock_details.opening_balance = 3;
  EXPECT_FALSE(InventoryService::addInventory(unpriced).isSuccess);
}

TEST_F(Inventory, StatementOrderOfNewAndStoredItems) {
  InventoryDetail item = product("Basmati 5kg", "P00001");
  item.gst_details.itc_eligibility = ItcClaimedOptions::inputGoods;  // alone it makes the GST part not blank
  item.stock_details.opening_balance = 2;
  item.stock_details.unit_price = 50;
  item.documents.push_back(CommonDocumentDetail{"rice.jpg", 1, ".jpg", "/p/rice.jpg", 1});
  // This only builds the statements. Nothing is stored until executeMultipleWrites runs them, yet
  // the uuid of the new item is already known and serves the steps below.
  const ItemQuery q = InventoryDao::getAddItemQuery(item);
  // The detail rows, one each for sale and purchase, come before the item that holds their uuids.
  // The old movement and the old attachment links are deleted before new ones are inserted, which
  // keeps a repeated save from doubling them; for a new item these deletions find nothing.
  EXPECT_THAT(test::statementKinds(q.sql),
              ElementsAre("INSERT kv_audit_fields", "INSERT inventory_sales_purchase_details",
                          "INSERT inventory_sales_purchase_details", "INSERT inventory_gst_details",
                          "INSERT inventory_stock_details", "DELETE txn_stock_movements", "INSERT txn_stock_movements",
                          "INSERT inventory", "DELETE document_entity_mapping", "INSERT document_details",
                          "INSERT document_entity_mapping"));
  executeMultipleWrites(q.sql);
  const auto gst = db::Inventory_gst_detail().select().toSingleOrDefault();
  // Only the eligibility was set, so the rate reads back as 0.0.
  EXPECT_EQ(gst.rate, 0.0);
  EXPECT_EQ(gst.itc_eligibility, "Input Goods");

  // A blank item: audit, the item with no detail rows, the attachments' removal.
  InventoryDetail blank;
  blank.name = "Service charge";
  const ItemQuery b = InventoryDao::getAddItemQuery(blank);
  EXPECT_THAT(test::statementKinds(b.sql),
              ElementsAre("INSERT kv_audit_fields", "INSERT inventory", "DELETE document_entity_mapping"));
  executeMultipleWrites(b.sql);
  const auto row = db::Inventory().select().uuid().equals(b.uuid).toSingleOrDefault();
  // Blank parts write no row, and the item's links to them stay null instead of pointing at empty
  // rows.
  EXPECT_FALSE(row.sales_details_uuid);
  EXPECT_FALSE(row.stock_details_uuid);
  EXPECT_EQ(row.active, 1);

  // A stored, inactive item is updated under its audit row and stays inactive.
  ASSERT_TRUE(InventoryService::activeInactiveInventory(true, q.uuid).isSuccess);
  auto stored = *InventoryService::getInventoryInitialData(q.uuid).dataClass;
  const ItemQuery s = InventoryDao::getAddItemQuery(stored);
  EXPECT_EQ(s.uuid, q.uuid);
  // A stored item keeps its audit row, so the sequence opens with an UPDATE in place of the INSERT
  // of a new item.
  EXPECT_EQ(test::statementKinds(s.sql).front(), "UPDATE kv_audit_fields");
  // Index 7 is the place of the item's own statement in the list above, after the audit, four
  // detail and two movement statements. Adding a statement before it shifts this number.
  EXPECT_EQ(test::statementKinds(s.sql)[7], "UPDATE inventory");
  executeMultipleWrites(s.sql);
  EXPECT_EQ(db::Inventory().select().uuid().equals(q.uuid).toSingleOrDefault().active, 0);
  EXPECT_EQ(db::Document_detail().select().toCount(), 1);  // replaced, not added
}

TEST_F(Inventory, BarcodeAndCodeChecks) {
  // Three holders of codes and barcodes follow: a live item, a deleted one, and one of a business
  // that is not selected. Only the live one may block a new item.
  const std::string rice = save(product("Rice", "P00001", "890100"));
  const std::string gone = save(product("Old", "P00002", "890200"));
  ASSERT_TRUE(InventoryService::deleteItem(gone).isSuccess);
  insert("inventory", {{"uuid", "elsewhere"}, {"code", "P00009"}, {"barcode", "890900"}, {"is_deleted", 0},
                       {"business_uuid", db_.secondBusinessUuid + "other"}});

  // The cases build on each other, because an accepted item stays stored: each accepted row needs
  // a code that no earlier one took. An empty barcode is not compared, so the last two rows are
  // both saved without one.
  struct Case {
    const char* code;
    const char* barcode;
    const char* refusal;  // none: saved
  } cases[] = {
      {"P00003", "890100", "Bar code is already linked with another item"},
      {"P00001", "", "Item code is already linked with another item"},
      {"P00001", "777", "Item code is already linked with another item"},
      {"P00004", "890200", nullptr},  // held only by a deleted item
      {"P00005", "890900", nullptr},  // held by another business's item
      {"P00006", "", nullptr},
      {"P00002", "", nullptr},        // the deleted item's code
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto r = InventoryService::addInventory(product("New", c.code, c.barcode));
    EXPECT_EQ(r.isSuccess, c.refusal == nullptr);
    if (c.refusal) {
      EXPECT_EQ(r.message, c.refusal);
    }
  }
  // The item saved unchanged passes both checks.
  auto stored = *InventoryService::getInventoryInitialData(rice).dataClass;
  // The stored item holds its own code and barcode, so both checks have to leave out the item
  // being saved, or no item could be edited.
  EXPECT_TRUE(InventoryService::addInventory(stored).isSuccess);
}

TEST_F(Inventory, DeletionIsRefusedOnlyByLiveDocuments) {
  // Describes the one document that uses the item. TRAP and TRPD block the deletion, while a
  // document with status TRVD, or one marked deleted, does not.
  struct Case {
    const char* status;
    int deleted;
    bool refused;
  } cases[] = {{"TRAP", 0, true}, {"TRPD", 0, true}, {"TRVD", 0, false}, {"TRAP", 1, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    InventoryDetail item = product("Item", "P0" + std::to_string(++n));
    item.stock_details.opening_balance = 4;
    item.stock_details.unit_price = 1;
    const std::string uuid = save(item);
    move(uuid, "DECR", 1, 1);
    const std::string txn = "txn" + std::to_string(n);
    insert("txn_common_journal", {{"txn_uuid", txn}, {"txn_status", c.status}, {"is_deleted", c.deleted}});
    // This line is what ties the document to the item. The movement above does not block by
    // itself: the cases where deletion succeeds have one as well.
    insert("txn_common_line_items", {{"uuid", "l" + txn}, {"txn_uuid", txn}, {"inventory_uuid", uuid}});
    auto r = InventoryService::deleteItem(uuid);
    if (c.refused) {
      EXPECT_FALSE(r.isSuccess);
      EXPECT_EQ(r.message, "Cannot delete item who's transactions are created");
      // The opening stock and the outgoing movement are both still there, so a refusal has removed
      // nothing.
      EXPECT_EQ(movementsOf(uuid).size(), 2u);
    } else {
      ASSERT_TRUE(r.isSuccess) << r.message;
      EXPECT_EQ(r.message, "Item deleted from inventory");
      // Deletion removes the movements, the opening one included, but keeps the item's row and
      // only sets its flag.
      EXPECT_TRUE(movementsOf(uuid).empty());
      EXPECT_EQ(db::Inventory().select().uuid().equals(uuid).toSingleOrDefault().is_deleted, 1);
    }
  }
  EXPECT_FALSE(InventoryService::deleteItem("no-such-item").isSuccess);
}

TEST_F(Inventory, ListingAndView) {
  InventoryDetail unitAndRate = product("A none", "P00001");
  unitAndRate.primary_unit_uuid = "unit-a";
  unitAndRate.gst_details.rate = 18;
  const std::string none = save(unitAndRate);
  const std::string seven = save(product("B seven", "P00002"));
  const std::string minus = save(product("C minus", "P00003"));
  // Three kinds of stock: the first item has no movements, this one has 10 in and 3 out, which
  // leaves 7, and the last has only 2 going out, which leaves -2. The outgoing movement has a
  // later date so that the order in the view can be checked.
  move(seven, "INCR", 10, 100);
  move(seven, "DECR", 3, 30, 1'712'100'000'000);
  move(minus, "DECR", 2, 20);
  // The first attachment decides the picture.
  InventoryDetail pictured = *InventoryService::getInventoryInitialData(seven).dataClass;
  pictured.documents = {CommonDocumentDetail{"bill.pdf", 1, ".pdf", "/p/bill.pdf", 0},
                        CommonDocumentDetail{"pic.jpg", 1, ".jpg", "/p/pic.jpg", 1}};
  ASSERT_TRUE(InventoryService::addInventory(pictured).isSuccess);
  InventoryDetail withPicture = *InventoryService::getInventoryInitialData(none).dataClass;
  withPicture.documents = {CommonDocumentDetail{"pic.jpg", 1, ".jpg", "/p/a.jpg", 1}};
  ASSERT_TRUE(InventoryService::addInventory(withPicture).isSuccess);
  ASSERT_TRUE(InventoryService::activeInactiveInventory(true, minus).isSuccess);

  auto r = InventoryService::getInventoryItems();
  EXPECT_EQ(r.message, "Inventory fetched");
  ASSERT_TRUE(r.dataClass);
  ASSERT_EQ(r.dataClass->size(), 3u);
  // Keyed by name so that the checks do not depend on the order of the list; the three names
  // differ.
  std::map<std::string, InventoryListing> byName;
  for (const auto& item : *r.dataClass) byName[item.name] = item;
  // When stock is read, an item without movements shows 0. An unset quantity means that the stock
  // was not asked for, as in the bare list below.
  EXPECT_EQ(byName["A none"].stockQty, 0);
  EXPECT_EQ(byName["A none"].imagePath, "/p/a.jpg");
  EXPECT_EQ(byName["B seven"].stockQty, 7);
  // Its first attachment is the PDF, so there is no picture although an image follows it.
  EXPECT_FALSE(byName["B seven"].imagePath);
  EXPECT_EQ(byName["C minus"].stockQty, -2);
  // Without their stock the rows are the same; the stock of a few is read by their uuids (an item
  // without movements, or of no item, is left out).
  const auto bare = InventoryService::getInventoryItems(/*stock=*/false);
  ASSERT_EQ(bare.dataClass->size(), 3u);
  for (const auto& item : *bare.dataClass) {
    EXPECT_FALSE(item.stockQty) << item.name;
    EXPECT_EQ(item.uuid, byName[item.name].uuid);
  }
  const auto some = itemStocksAsOn({seven, minus, none, "no such item"}, platform::nowMillis());
  EXPECT_EQ(some.size(), 2u);
  EXPECT_EQ(some.at(seven).quantity, 7);
  EXPECT_EQ(some.at(minus).quantity, -2);
  // An inactive item stays in the list and is told apart by its flag.
  EXPECT_FALSE(byName["C minus"].active);
  EXPECT_EQ(byName["A none"].salePrice, 120.0);
  EXPECT_EQ(byName["A none"].purchasePrice, 90.0);
  EXPECT_EQ(byName["A none"].primaryUnitUuid, "unit-a");
  EXPECT_EQ(byName["A none"].gstRate, 18.0);
  EXPECT_FALSE(byName["B seven"].primaryUnitUuid);
  EXPECT_FALSE(byName["B seven"].gstRate);

  auto view = InventoryService::getInventoryViewData(seven);
  EXPECT_EQ(view.message, "Item view fetch");
  EXPECT_EQ(view.dataClass->stockQty, 7);
  // Stock is valued at the average price of what came in: 100 / 10 is 10 for each unit, and 7
  // units give 70.
  EXPECT_EQ(view.dataClass->stockValue, 70);
  EXPECT_THAT(view.dataClass->documentPaths, ElementsAre("/p/bill.pdf", "/p/pic.jpg"));
  ASSERT_EQ(view.dataClass->transactions.size(), 2u);
  EXPECT_EQ(view.dataClass->movementCount, 2u);
  EXPECT_EQ(view.dataClass->transactions[0].title, "Stock-Out");  // newest first
  EXPECT_EQ(view.dataClass->transactions[1].title, "Stock-In");

  view = InventoryService::getInventoryViewData(minus);
  EXPECT_EQ(view.dataClass->stockQty, -2);
  // Nothing has come in, so there is no incoming price to average, and the value is left unset
  // instead of being given as 0.
  EXPECT_FALSE(view.dataClass->stockValue);

  // An opening movement without a date still shows.
  move(none, "INCR", 5, 25, nullptr);
  view = InventoryService::getInventoryViewData(none);
  ASSERT_EQ(view.dataClass->transactions.size(), 1u);
  EXPECT_FALSE(view.dataClass->transactions[0].date);
  EXPECT_EQ(view.dataClass->stockValue, 25);

  // An unknown uuid is treated in two ways: the view throws, whereas the read for the editor
  // succeeds with a new item that has no uuid and is a product.
  EXPECT_THROW(InventoryService::getInventoryViewData("no-such-item"), std::exception);
  auto fresh = InventoryService::getInventoryInitialData("no-such-item");
  EXPECT_FALSE(fresh.dataClass->uuid);
  EXPECT_EQ(fresh.dataClass->is_product, true);
  // Nested rows the item does not have come back empty, not filled with column defaults.
  EXPECT_FALSE(fresh.dataClass->gst_details.rate);
  EXPECT_FALSE(fresh.dataClass->sales_details.unit_price);
  EXPECT_FALSE(fresh.dataClass->stock_details.opening_balance);
}

// An item with many movements: the view reads its figures from the running totals and its first
// page of movements, newest first (those of one moment the later made first, undated ones last);
// the rest is read a page at a time. Figures and pages agree with plain reads of the movements,
// also after movements change or go.
TEST_F(Inventory, ManyMovementsComeAPageAtATimeWithTheirFiguresFromTheTotals) {
  const std::string item = save(product("Bolts", "P00001"));
  const std::string other = save(product("Nuts", "P00002"));
  const std::int64_t day = 86'400'000, start = 1'712'000'000'000;
  constexpr int kMovements = 260;
  std::vector<SqlStatement> rows;
  for (int i = 0; i < kMovements; ++i) {
    // Movements 1, 4, 7 and so on go out and the others come in. The date below moves on a day
    // after every four movements, so the order within a day rests on the id, and number 7 has no
    // date at all, which puts one row at the very end.
    const bool in = i % 3 != 1;
    rows.push_back(getInsertQuery("txn_stock_movements",
                                  {{"txn_uuid", "t" + std::to_string(i)}, {"inventory_uuid", item},
                                   {"adj_type", in ? "INCR" : "DECR"}, {"qty", 1.25 + i % 7}, {"total_value", 10.1 * (1 + i % 5)},
                                   {"date", i == 7 ? Json() : Json(start + (i / 4) * day)}, {"business_uuid", businessScope()}}));
  }
  // A movement of another item, which must show up neither in the figures nor in the pages of the
  // first.
  rows.push_back(getInsertQuery("txn_stock_movements", {{"txn_uuid", "x"}, {"inventory_uuid", other}, {"adj_type", "INCR"},
                                                        {"qty", 5}, {"total_value", 50}, {"date", start},
                                                        {"business_uuid", businessScope()}}));
  executeMultipleWrites(rows);
  // The same figures and order by plain reads of the movements.
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    // TOTAL gives 0.0 where SUM would give null, so the values can be dereferenced even if no row
    // has the wanted direction.
    const auto sums = db::RE_ZARIRAROdb().queryRows(
        "SELECT TOTAL(CASE WHEN adj_type = 'INCR' THEN qty END) AS qin, TOTAL(CASE WHEN adj_type = 'INCR' THEN 0 ELSE qty END) "
        "AS qout, TOTAL(CASE WHEN adj_type = 'INCR' THEN total_value END) AS vin, count(*) AS n FROM txn_stock_movements "
        "WHERE inventory_uuid = ?",
        {item});
    const double qin = *asReal(sums[0]["qin"]), qout = *asReal(sums[0]["qout"]), vin = *asReal(sums[0]["vin"]);
    // The test for null sorts as 0 or 1, which puts undated rows last; the id then settles equal
    // dates.
    const auto order = db::RE_ZARIRAROdb().queryRows(
        "SELECT date, qty FROM txn_stock_movements WHERE inventory_uuid = ? ORDER BY date IS NULL, date DESC, id DESC", {item});
    const auto view = *InventoryService::getInventoryViewData(item).dataClass;
    // Compared within a tolerance, because running totals and a fresh sum may add the same
    // fractions in a different order and differ in the last digits.
    EXPECT_NEAR(*view.stockQty, qin - qout, 1e-6);
    ASSERT_TRUE(view.stockValue);
    EXPECT_NEAR(*view.stockValue, vin / qin * (qin - qout), 1e-6);
    ASSERT_EQ(view.movementCount, order.size());
    std::vector<StockTransactions> all = view.transactions;
    EXPECT_EQ(all.size(), std::min<std::size_t>(order.size(), InventoryService::kMovementsFirstScreen));
    // The number of movements already held is the offset of the next page. An empty page before
    // the count is reached would keep this loop going for ever, so the assertion inside leaves the
    // lambda.
    while (all.size() < view.movementCount) {
      const auto page = InventoryService::stockMovements(item, all.size(), InventoryService::kMovementsFirstScreen);
      ASSERT_FALSE(page.empty());
      all.insert(all.end(), page.begin(), page.end());
    }
    ASSERT_EQ(all.size(), order.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i].date, asInteger(order[i]["date"])) << i;
      EXPECT_EQ(all[i].qty, asReal(order[i]["qty"])) << i;
    }
  };
  check("as saved");
  // These writes go past the service, so the totals have to follow the rows themselves. The first
  // raises each outgoing quantity; the second removes two incoming movements, t3 and t5, and one
  // outgoing, t4.
  executeMultipleWrites({{"UPDATE txn_stock_movements SET qty = qty + 2 WHERE inventory_uuid = ? AND adj_type = 'DECR'", {item}},
                         {"DELETE FROM txn_stock_movements WHERE inventory_uuid = ? AND txn_uuid IN ('t3', 't4', 't5')", {item}}});
  check("changed and removed");
}

TEST_F(Inventory, ActivationMessagesAndStoredFlag) {
  const std::string uuid = save(product("Rice", "P00001"));
  struct Case {
    // isActive is the state before the call, not the one wanted: true makes the item inactive and
    // stores 0.
    bool isActive;
    const char* message;
    int stored;
  } cases[] = {{true, "Item marked as inactive", 0}, {false, "Item marked as active", 1}};
  for (const auto& c : cases) {
    auto r = InventoryService::activeInactiveInventory(c.isActive, uuid);
    ASSERT_TRUE(r.isSuccess);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(db::Inventory().select().uuid().equals(uuid).toSingleOrDefault().active, c.stored);
  }
  EXPECT_FALSE(InventoryService::activeInactiveInventory(true, "no-such-item").isSuccess);
}

TEST_F(Inventory, CategoriesCountTheirItems) {
  auto top = InventoryService::addInventoryCategory(category("Grains"));
  ASSERT_TRUE(top.isSuccess) << top.message;
  EXPECT_EQ(top.message, "Category Added Successfully");
  const std::string topUuid = top.data["uuid"];
  const std::string subUuid = InventoryService::addInventoryCategory(category("Rice", topUuid)).data["uuid"];
  ASSERT_TRUE(InventoryService::addInventoryCategory(category("Grains")).isSuccess);  // names may repeat
  int n = 0;
  // Two items go into the main category and three into its subcategory. Within the loop the name
  // category means the uuid and hides the helper function.
  for (const auto& [category, count] : {std::pair{topUuid, 2}, std::pair{subUuid, 3}})
    for (int i = 0; i < count; ++i) {
      InventoryDetail item = product("Item", "P0" + std::to_string(++n));
      item.category_uuid = category;
      save(item);
    }
  InventoryDetail deleted = product("Gone", "P09");
  deleted.category_uuid = subUuid;
  // This item lies in the subcategory and would raise the counts to 6 and 4 if deleted items were
  // included.
  ASSERT_TRUE(InventoryService::deleteItem(save(deleted)).isSuccess);

  auto r = InventoryService::getCategories();
  EXPECT_EQ(r.message, "Categories Fetched");
  // The two top-level categories, both named Grains; the subcategory is not listed beside them but
  // inside its parent.
  ASSERT_EQ(r.dataClass->size(), 2u);
  const InventoryCategory& grains = r.dataClass->front();
  // A category counts the items of its subcategories too: 2 of its own and 3 below give 5.
  EXPECT_EQ(grains.itemCount, 5);
  ASSERT_EQ(grains.subCategories.size(), 1u);
  EXPECT_EQ(grains.subCategories[0].itemCount, 3);
  EXPECT_EQ(grains.subCategories[0].parent_uuid, topUuid);
}

TEST_F(Inventory, ItemsMadeFromDocumentLines) {
  const Json line = {{"item_name", "Ghee 1L"},   {"unit_price", 100.0}, {"tax_type", "ITAX"}, {"discount_value", 5.0},
                     {"discount_type", "PCT"},   {"gst_rate", 18.0},    {"cess", 1.0},        {"cess_type", "FLAT"},
                     {"unit_uuid", "u-litre"},   {"account_uuid", "sales-ac"}};
  // None of these items is saved, so the table holds no product and the number starts again on
  // each call. Only this set makes the second item P00002.
  std::set<std::string> issued;
  const InventoryDetail sold = InventoryDao::makeItemData(line, "INV", &issued);
  EXPECT_EQ(sold.code, "P00001");
  EXPECT_EQ(sold.is_product, true);
  EXPECT_EQ(sold.primary_unit_uuid, "u-litre");
  EXPECT_EQ(sold.sales_details.unit_price, 100.0);
  EXPECT_EQ(sold.sales_details.tax_type, TaxType::withTax);
  EXPECT_EQ(sold.sales_details.discount, 5.0);
  EXPECT_EQ(sold.sales_details.discount_type, FlatPercentageOptions::percentage);
  EXPECT_EQ(sold.sales_details.account_uuid, "sales-ac");
  // A sale line fills only the sale side. A purchase line does the reverse, as the PBL case below
  // shows.
  EXPECT_TRUE(sold.purchase_details.isBlank());
  EXPECT_EQ(sold.gst_details.rate, 18.0);
  EXPECT_EQ(sold.gst_details.cess_type, FlatPercentageOptions::flat);
  // The line has no additional cess, and the missing value becomes 0.0.
  EXPECT_EQ(sold.gst_details.add_cess, 0.0);

  // A second new item of the same document gets the next code.
  EXPECT_EQ(InventoryDao::makeItemData(line, "PBL", &issued).code, "P00002");
  const InventoryDetail bought = InventoryDao::makeItemData({{"item_name", "Ghee"}}, "PBL");
  EXPECT_TRUE(bought.sales_details.isBlank());
  // The line gives nothing but a name: the missing price is taken as 0.0 and the missing unit as
  // the text 0.
  EXPECT_EQ(bought.purchase_details.unit_price, 0.0);
  EXPECT_EQ(bought.primary_unit_uuid, "0");
  const InventoryDetail expense = InventoryDao::makeItemData({{"item_name", "Courier"}}, "EXP");
  // An expense line makes a service, so its code is drawn from the S series and not from the
  // products' numbers.
  EXPECT_EQ(expense.is_product, false);
  EXPECT_THAT(*expense.code, StartsWith("S0000"));
  // A name that is a number is refused, not turned into text.
  EXPECT_THROW(InventoryDao::makeItemData({{"item_name", 5}}, "INV"), std::exception);
}

TEST_F(Inventory, SalesAndPurchaseAccountsAreActiveLedgersOfTheBusiness) {
  // Account 4101 comes with the chart of a new business. Once inactive it has to drop out of the
  // sales accounts, which leaves the two names expected below, in that order.
  const auto sales = db::Chart_of_account().select().code().equals("4101").toSingleOrDefault();
  executeMultipleWrites({getUpdateQueryByField({{"active", 0}}, "uuid", *sales.uuid, "chart_of_accounts")});
  auto r = InventoryService::getSalesAndPurchaseAccounts();
  EXPECT_EQ(r.message, "Accounts fetched");
  std::vector<std::string> names;
  for (const auto& a : r.data["sales_accounts"]) names.push_back(a["name"]);
  EXPECT_THAT(names, ElementsAre("Other Charges Collected", "Discount Received"));
  EXPECT_FALSE(r.data["purchase_accounts"].empty());
}

TEST(InventoryOfTwoBusinesses, EachBusinessSeesItsOwnItemsAndCodes) {
  test::BusinessSession db({.secondBusiness = true});
  ASSERT_TRUE(InventoryService::addInventory(product("Rice", "P00001", "890100")).isSuccess);
  ASSERT_TRUE(InventoryService::addInventoryCategory(category("Grains")).isSuccess);
  // The product just saved counts, so the next code here is P00002; after the switch the other
  // business starts at P00001 again.
  EXPECT_EQ(InventoryDao::generateItemCode(true), "P00002");

  // Only the selection in the session changes. The calls below take no business, so they show that
  // each of them follows the selection.
  db.select(db.secondBusinessUuid);
  EXPECT_EQ(InventoryDao::generateItemCode(true), "P00001");
  EXPECT_TRUE(InventoryService::getInventoryItems().dataClass->empty());
  EXPECT_TRUE(InventoryService::getCategories().dataClass->empty());
  // The same code and barcode are free here.
  ASSERT_TRUE(InventoryService::addInventory(product("Rice", "P00001", "890100")).isSuccess);
  EXPECT_EQ(InventoryService::getInventoryItems().dataClass->size(), 1u);
  auto accounts = InventoryService::getSalesAndPurchaseAccounts();
  // Both businesses have an account 4101, so this lookup has to name the business, unlike the one
  // in the test before. Comparing uuids proves which of the two charts the list was taken from.
  const auto ownSales = db::Chart_of_account()
                            .select()
                            .code()
                            .equals("4101")
                            .and_()
                            .business_uuid()
                            .equals(db.secondBusinessUuid)
                            .toSingleOrDefault();
  EXPECT_EQ(accounts.data["sales_accounts"][0]["uuid"], *ownSales.uuid);
}

}  // namespace
}  // namespace kv::data
