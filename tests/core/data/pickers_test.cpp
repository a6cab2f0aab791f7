/*
 * Checks the pick lists ItemService builds from the database and the records that carry them to
 * and from maps. The Pickers tests share a fixture that seeds rows and selects business b1 in the
 * session. Service calls take no business argument, so the session decides whose rows come back,
 * and it has to be set before a call. The last three tests use neither fixture nor database: they
 * build records in memory, pass them through toMap and fromMap, and pin down key order, defaults,
 * blank parts and rejected input.
 */
#include "data/item_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unordered_set>

#include "data/errors.h"
#include "data/inventory_records.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/records.h"
#include "platform/log.h"
#include "support/temp_database.h"
#include "support/rows.h"

namespace kv::data {
namespace {

class Pickers : public ::testing::Test {
 protected:
  // Works on a full copy of the initial values and hands it back with replaceSession, so b1 is the
  // one value that differs from a fresh session.
  void SetUp() override {
    resetSession();
    SessionValues s = SessionValues::initial();
    s.selectedBusiness.business_uuid = "b1";
    replaceSession(s);
    // Business b1: a product with both sides, a service with purchase details only, a deleted
    // item and an inactive one; business b2: one item.
    test::insertRow("inventory", {{"uuid", "i1"}, {"name", "Pen"}, {"is_product", 1}, {"sales_details_uuid", "s1"},
                         {"purchase_details_uuid", "p1"}, {"gst_details_uuid", "g1"}, {"business_uuid", "b1"},
                         {"active", 1}, {"is_deleted", 0}});
    // Carries no sales_details_uuid and no gst_details_uuid. That makes this item come out without
    // price, tax type and GST rate in the sales list, while it still has to be listed.
    test::insertRow("inventory", {{"uuid", "i2"}, {"name", "Repair"}, {"is_product", 0}, {"purchase_details_uuid", "p2"},
                         {"business_uuid", "b1"}, {"active", 1}, {"is_deleted", 0}});
    // This row and the next two each miss the list for a single reason: deleted, inactive, or
    // owned by b2. An expected size of two therefore tests each filter separately.
    test::insertRow("inventory", {{"uuid", "i3"}, {"name", "Gone"}, {"business_uuid", "b1"}, {"active", 1}, {"is_deleted", 1}});
    test::insertRow("inventory", {{"uuid", "i4"}, {"name", "Off"}, {"business_uuid", "b1"}, {"active", 0}, {"is_deleted", 0}});
    test::insertRow("inventory", {{"uuid", "i5"}, {"name", "Other"}, {"business_uuid", "b2"}, {"active", 1}, {"is_deleted", 0}});
    // The two sides of the pen differ in price, 10 for sales and 7 for purchases, so the price in
    // a result tells which details row was read.
    test::insertRow("inventory_sales_purchase_details", {{"uuid", "s1"}, {"unit_price", 10.0}, {"discount", 1.0},
                                                {"discount_type", "PCT"}, {"tax_type", "With Tax"}, {"account_uuid", "acc-s"}});
    test::insertRow("inventory_sales_purchase_details", {{"uuid", "p1"}, {"unit_price", 7.0}, {"tax_type", "NTAX"}});
    test::insertRow("inventory_sales_purchase_details", {{"uuid", "p2"}, {"unit_price", 50.0}, {"tax_type", "ETAX"}});
    test::insertRow("inventory_gst_details", {{"uuid", "g1"}, {"rate", 18.0}, {"cess", 1.0}, {"cess_type", "FLAT"},
                                     {"itc_eligibility", "Input Goods"}});
  }
  // The session is not part of the fixture object and would otherwise carry b1 into whichever test
  // runs next.
  void TearDown() override { resetSession(); }
  // Constructed before SetUp and destroyed after TearDown, as googletest creates the fixture
  // object first, so the inserts in SetUp already have a database to go to.
  test::TempDatabase db_;
};

// The flag picks the side: true joins items to their sales details, false to their purchase
// details. The set of items stays the same, and an item lacking the chosen side keeps its place
// with empty values.
TEST_F(Pickers, ItemsOfTheSelectedBusinessWithTheirPriceSide) {
  auto sales = ItemService().getItemsDropDownList(true);
  EXPECT_EQ(sales.message, "Items fetched");
  ASSERT_EQ(sales.dataClass->size(), 2u);
  const auto& pen = (*sales.dataClass)[0];
  EXPECT_EQ(pen.unitPrice, 10.0);
  EXPECT_EQ(pen.taxType, TaxType::withTax);
  EXPECT_EQ(pen.discountType, FlatPercentageOptions::percentage);
  EXPECT_EQ(pen.accountUuid, "acc-s");
  EXPECT_EQ(pen.gstRate, 18.0);
  EXPECT_EQ(pen.cessType, FlatPercentageOptions::flat);
  EXPECT_EQ(pen.itcEligibility, ItcClaimedOptions::inputGoods);
  EXPECT_TRUE(pen.isProduct);
  const auto& repair = (*sales.dataClass)[1];  // no sales details: no price, no fallback to purchases
  EXPECT_FALSE(repair.unitPrice);
  EXPECT_FALSE(repair.taxType);
  EXPECT_FALSE(repair.gstRate);
  EXPECT_FALSE(repair.isProduct);

  auto purchases = ItemService().getItemsDropDownList(false);
  ASSERT_EQ(purchases.dataClass->size(), 2u);
  EXPECT_EQ((*purchases.dataClass)[0].unitPrice, 7.0);
  EXPECT_FALSE((*purchases.dataClass)[0].taxType);  // "NTAX"
  // The stored code ETAX on p2 reads as withOutTax, whereas NTAX on p1 leaves the tax type empty.
  EXPECT_EQ((*purchases.dataClass)[1].taxType, TaxType::withOutTax);

  // Changes the business in a copy of the current session. The same call then returns i5 alone,
  // which shows that the business is looked up again and not kept from earlier calls.
  SessionValues s = session();
  s.selectedBusiness.business_uuid = "b2";
  replaceSession(s);
  auto other = ItemService().getItemsDropDownList(true);
  ASSERT_EQ(other.dataClass->size(), 1u);
  EXPECT_EQ((*other.dataClass)[0].uuid, "i5");
}

TEST_F(Pickers, ExpenseTypesAddedAndReadAsATwoLevelTree) {
  ItemService service;
  auto rent = service.addExpenseType(ExpenseType("acc-rent", "Rent", std::nullopt));
  ASSERT_TRUE(rent.isSuccess) << rent.message;
  EXPECT_EQ(rent.message, "Expense type added successfully");
  // The new uuid comes back in the result's data, and the next call needs it as the parent that
  // places Office under Rent.
  const std::string rentUuid = rent.data["uuid"];
  auto office = service.addExpenseType(ExpenseType("acc-rent", "Office", rentUuid, std::nullopt, "Main office"));
  service.addExpenseType(ExpenseType("acc", "Deep", office.data["uuid"].get<std::string>()));
  service.addExpenseType(ExpenseType("acc", "Travel", std::nullopt));
  // Inserted directly, because addExpenseType files its rows under the selected business, b1, and
  // could not produce a row for b2.
  test::insertRow("txn_expense_types", {{"uuid", "x"}, {"expense", "Other business"}, {"business_uuid", "b2"}});
  test::insertRow("txn_expense_types", {{"uuid", "y"}, {"expense", "Deleted"}, {"business_uuid", "b1"}, {"is_deleted", 1}});

  // Reads the stored row, since the values checked here were not passed in by the caller: the
  // business comes from the session, active is set to 1, and audit_uuid must lead to an existing
  // audit row.
  auto row = db::Txn_expense_type().select().uuid().equals(rentUuid).toSingle();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->business_uuid, "b1");
  EXPECT_EQ(row->active, 1);
  EXPECT_TRUE(db::Kv_audit_field().select().uuid().equals(*row->audit_uuid).toSingle());

  auto types = service.getExpenseTypes();
  EXPECT_EQ(types.message, "Expense Types Fetched");
  // Six rows exist, two are roots: Rent and Travel. Office is a child, Deep sits on the third
  // level, x belongs to b2 and y is deleted.
  ASSERT_EQ(types.dataClass->size(), 2u);
  const auto& top = (*types.dataClass)[0];
  EXPECT_EQ(top.expense, "Rent");
  ASSERT_EQ(top.children.size(), 1u);  // the sub-sub-type is listed nowhere
  EXPECT_EQ(top.children[0].description, "Main office");
  EXPECT_TRUE((*types.dataClass)[1].children.empty());
}

TEST_F(Pickers, AddingAnExpenseTypeThatCannotBeWrittenFails) {
  // Removes just the expense table, so the audit table could still take its row. The zero count at
  // the end thus shows that both writes stand or fall together.
  db::RE_ZARIRAROdb().executeBatch({{"DROP TABLE txn_expense_types", {}}});
  auto r = ItemService().addExpenseType(ExpenseType("a", "Rent", std::nullopt));
  EXPECT_FALSE(r.isSuccess);
  EXPECT_TRUE(r.internal);  // the database's text, not a message for the user
  EXPECT_EQ(db::Kv_audit_field().select().toCount(), 0);  // nothing of the batch was written
}

TEST_F(Pickers, ExpenseAccountsOfTheSelectedBusiness) {
  // An account holds only the uuid of its type. Whether it is an expense account depends on the
  // master_code of that type row, so the two types differ in nothing else that matters here.
  test::insertRow("chart_of_accounts_types", {{"uuid", "t-exp"}, {"master_code", "EXPNS"}});
  test::insertRow("chart_of_accounts_types", {{"uuid", "t-ast"}, {"master_code", "ASST"}});
  test::insertRow("chart_of_accounts", {{"uuid", "a1"}, {"name", "Rent"}, {"account_type_uuid", "t-exp"}, {"active", 1},
                               {"is_deleted", 0}, {"business_uuid", "b1"}});
  // Of the accounts other than a1, a2 has the wrong type, a3 the wrong business and a4 is deleted,
  // so each drops out through one condition.
  test::insertRow("chart_of_accounts", {{"uuid", "a2"}, {"name", "Cash"}, {"account_type_uuid", "t-ast"}, {"active", 1},
                               {"is_deleted", 0}, {"business_uuid", "b1"}});
  test::insertRow("chart_of_accounts", {{"uuid", "a3"}, {"name", "Theirs"}, {"account_type_uuid", "t-exp"}, {"active", 1},
                               {"is_deleted", 0}, {"business_uuid", "b2"}});
  test::insertRow("chart_of_accounts", {{"uuid", "a4"}, {"name", "Old"}, {"account_type_uuid", "t-exp"}, {"active", 1},
                               {"is_deleted", 1}, {"business_uuid", "b1"}});
  auto r = ItemService().getChartOfAccountDropDown();
  EXPECT_EQ(r.message, "COA Fetched");
  EXPECT_EQ(*r.dataClass, (std::vector<CommonDropDownModel>{{"a1", "Rent"}}));
}

TEST(DropDownRecords, EqualityAndStrictReading) {
  AccountDropDownModel a{"u", "Cash", "l"};
  AccountDropDownModel b = AccountDropDownModel::fromMap(a.toMap());
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<AccountDropDownModel>()(a), std::hash<AccountDropDownModel>()(b));
  // Needs equality and hash to agree; if equal records hashed differently, the set could keep
  // both.
  std::unordered_set<AccountDropDownModel> set{a, b};
  EXPECT_EQ(set.size(), 1u);
  // Compares text, so key order counts: uuid, ledger_uuid, name. That is neither alphabetical nor
  // the order of the initialiser above.
  EXPECT_EQ(a.toMap().dump(), R"({"uuid":"u","ledger_uuid":"l","name":"Cash"})");
  // A missing ledger_uuid is an error here, and so is a null name below; neither is replaced by a
  // default.
  EXPECT_THROW(AccountDropDownModel::fromMap({{"uuid", "u"}, {"name", "Cash"}}), TypeError);
  EXPECT_THROW(CommonDropDownModel::fromMap({{"uuid", "u"}, {"name", nullptr}}), TypeError);
}

// Unset values still produce their keys: flags are written as 0, other values as null and the
// document list as an empty array. Nested parts are written as maps even when blank.
TEST(InventoryRecords, NewItemMapsWithEmptyPartsThatAreBlank) {
  InventoryDetail item;
  Json m = item.toMap();
  ASSERT_EQ(m.size(), 15u);
  EXPECT_EQ(m["is_product"], 0);
  EXPECT_EQ(m["documents"], Json::array());
  EXPECT_EQ(m["sales_details"].size(), 8u);
  EXPECT_TRUE(m["sales_details"]["unit_price"].is_null());
  EXPECT_EQ(m["stock_details"]["is_lvl_alert"], 0);
  EXPECT_TRUE(item.sales_details.isBlank());
  EXPECT_TRUE(item.purchase_details.isBlank());
  EXPECT_TRUE(item.stock_details.isBlank());

  InventoryDetail back = InventoryDetail::fromMap(m);
  EXPECT_EQ(back.is_product, false);
  // Mapping, reading and mapping again must give the same result, although an unset flag has
  // become a 0 on the way.
  EXPECT_EQ(back.toMap(), m);
}

TEST(InventoryRecords, StoredRowsReadBackAsTheScreensExpect) {
  // Has to exist before fromMap runs, because the test later looks for the opening date in what
  // was logged during reading.
  platform::CapturedLog log;
  StockDetail s = StockDetail::fromMap(
      {{"uuid", "st"}, {"opening_balance", 0.0}, {"unit_price", 0.0}, {"is_lvl_alert", 0}, {"min_qty", 0.0},
       {"opening_date", 1700000000123}});
  EXPECT_EQ(s.opening_balance, 0.0);  // a stored 0 stays 0
  EXPECT_EQ(s.unit_price, 0.0);
  EXPECT_EQ(s.is_lvl_alert, false);
  EXPECT_EQ(s.min_qty, 0.0);
  EXPECT_EQ(s.toMap()["opening_date"], 1700000000123);
  EXPECT_FALSE(s.isBlank());
  EXPECT_TRUE(log.contains("1700000000123"));
  // The same digits as text are refused, not parsed.
  EXPECT_THROW(StockDetail::fromMap({{"opening_date", "1700000000123"}}), TypeError);

  // An empty string does not count as content, but a flag does as soon as it is set, even to
  // false.
  StockDetail onlyLocation;
  onlyLocation.location = "";
  EXPECT_TRUE(onlyLocation.isBlank());
  onlyLocation.is_lvl_alert = false;
  EXPECT_FALSE(onlyLocation.isBlank());

  // Reading accepts labels and writing gives codes: "With Tax" becomes ITAX and "Percent" becomes
  // PCT. NTAX has no counterpart and is written as null.
  SalesPurchaseDetail withTax = SalesPurchaseDetail::fromMap({{"tax_type", "With Tax"}, {"discount_type", "Percent"}});
  EXPECT_EQ(withTax.toMap()["tax_type"], "ITAX");
  EXPECT_EQ(withTax.toMap()["discount_type"], "PCT");
  EXPECT_TRUE(SalesPurchaseDetail::fromMap({{"tax_type", "NTAX"}}).toMap()["tax_type"].is_null());
  SalesPurchaseDetail withUuid;
  withUuid.uuid = "x";
  EXPECT_FALSE(withUuid.isBlank());

  // The whole number 12 is accepted as a rate. The eligibility keeps its label when written,
  // unlike cess_type, which turns into a code.
  GstDetail g = GstDetail::fromMap({{"rate", 12}, {"itc_eligibility", "Capital Goods"}, {"cess_type", "Flat"}});
  EXPECT_EQ(g.toMap()["itc_eligibility"], "Capital Goods");
  EXPECT_EQ(g.toMap()["cess_type"], "FLAT");

  Json item = InventoryDetail().toMap();
  item["is_product"] = 1;
  EXPECT_EQ(InventoryDetail::fromMap(item).is_product, true);
  // A nested part must be a map; text in its place throws and is not treated as a blank part.
  item["gst_details"] = "none";
  EXPECT_THROW(InventoryDetail::fromMap(item), TypeError);

  InventoryCategory c;
  c.active = false;
  c.name = "Stationery";
  EXPECT_EQ(c.toMap().dump(),
            R"({"uuid":null,"audit_uuid":null,"active":0,"parent_uuid":null,"description":null,"name":"Stationery"})");
}

}  // namespace
}  // namespace kv::data
