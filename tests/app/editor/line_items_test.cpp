/*
 * Tests the controller that keeps a document's lines, their totals and the table cells showing
 * them, together with the table logic that edits it. The fixture seeds a small inventory and sets
 * a column list and a screen type; those two settings are process-wide and are put back
 * afterwards. A controller is built over a list of lines, given its metadata and only then
 * initialised. An edit through the table changes the stored line and reprices it, and a callback
 * brings the controller's totals up to date.
 */
#include "editor/line_items_controller.h"

#include <gtest/gtest.h>

#include "app/editor/editor_fixture.h"
#include "data/statements.h"
#include "editor/items_table.h"
#include "shell/screen_type.h"

namespace kv::app::editor {
namespace {

// calculatePrice() comes last because it works from the fields set before it; priced(2, 50) adds
// 100 to the subtotal.
data::CommonLineItems priced(double qty, double price, double gstRate = 0, double cess = 0) {
  data::CommonLineItems l = emptyLine();
  l.qty = qty;
  l.unit_price = price;
  l.tax_type = data::TaxType::withOutTax;
  l.gst_rate = gstRate;
  l.cess = cess;
  l.cess_type = data::FlatPercentageOptions::flat;
  l.calculatePrice();
  return l;
}

class LineItemsTest : public test::EditorFixture {
 protected:
  // The base fixture is set up first, as the rows below need its business uuid and its units.
  void SetUp() override {
    test::EditorFixture::SetUp();
    RowItemTypes::currentList().set(RowItemTypes::filteredValues(false));
    AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
    auto insert = [](const char* table, const Json& row) { data::executeMultipleWrites({data::getInsertQuery(table, row)}); };
    const std::string b = db_.businessUuid;
    insert("inventory", {{"uuid", "i1"}, {"name", "Pen"}, {"hsn_sac_code", "9608"}, {"primary_unit_uuid", unitUuid()},
                         {"sales_details_uuid", "s1"}, {"purchase_details_uuid", "p1"}, {"gst_details_uuid", "g1"},
                         {"business_uuid", b}, {"active", 1}, {"is_deleted", 0}});
    // Inactive, so it is among the controller's items but is not suggested; the deleted item after
    // it is in neither.
    insert("inventory", {{"uuid", "i2"}, {"name", "Pencil"}, {"business_uuid", b}, {"active", 0}, {"is_deleted", 0}});
    insert("inventory", {{"uuid", "i3"}, {"name", "Gone"}, {"business_uuid", b}, {"active", 1}, {"is_deleted", 1}});
    insert("inventory_sales_purchase_details", {{"uuid", "s1"}, {"unit_price", 50.0}, {"discount", 10.0},
                                                {"discount_type", "PCT"}, {"tax_type", "ETAX"}});
    // Price and account differ from the sales side, so a line that took the purchase side by
    // mistake would show 30 and acc-p instead of 50 and the default account.
    insert("inventory_sales_purchase_details", {{"uuid", "p1"}, {"unit_price", 30.0}, {"account_uuid", "acc-p"}});
    insert("inventory_gst_details", {{"uuid", "g1"}, {"rate", 18.0}, {"itc_eligibility", "Input Goods"}});
  }
  void TearDown() override {
    RowItemTypes::currentList().set({});
    AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
    test::EditorFixture::TearDown();
  }
  std::string unitUuid() const { return metaData.inventoryUnits.at(0).uuid.value_or(""); }
  std::unique_ptr<CommonAddedItemSectionController> make(std::vector<data::CommonLineItems> lines,
                                                         std::string module = "INV") {
    auto c = std::make_unique<CommonAddedItemSectionController>(
        std::make_shared<std::vector<data::CommonLineItems>>(std::move(lines)), module, false);
    c->metaDataBloc = &metaData;
    c->onInit();
    test::settle();
    return c;
  }
};

TEST_F(LineItemsTest, SumsCountCessTwiceAndAbsentValuesAsZero) {
  auto none = make({}, "EXP");
  EXPECT_EQ(none->lineItems->size(), 0u);  // no empty line for an expense
  EXPECT_EQ(none->totalAmount, 0);

  // Amounts are set by hand and not priced, so the sums below hold only while opening a document
  // adds up what its lines store.
  data::CommonLineItems a = emptyLine(), b = emptyLine();
  a.item_name = "Pen";
  a.gst_amount = 18;
  a.total_cess_amount = 2;
  a.total_amount = 120;
  a.qty = 5;
  b.item_name = "Ink";
  b.gst_amount = 18;
  b.total_cess_amount = 2;
  b.qty.reset();
  // The empty line "+ Add New" leaves, of quantity 1, has no item: its quantity is no part of
  // the total quantity.
  auto c = make({a, b, emptyLine()});
  // 18 + 2 for each of the two lines: the cess is part of the tax total and is also reported
  // alone, 2 + 2 = 4, on the next line.
  EXPECT_DOUBLE_EQ(c->totalTax, 40);
  EXPECT_DOUBLE_EQ(c->totalCess, 4);
  EXPECT_DOUBLE_EQ(c->totalQty, 5);
  EXPECT_DOUBLE_EQ(c->totalAmount, 120);
  EXPECT_EQ(c->cellControllers().size(), 3u);  // one row per stored line, no empty line added
}

TEST_F(LineItemsTest, NewDesktopDocumentGetsOneEmptyLineAndRowsFollowTheLines) {
  auto c = make({});
  ASSERT_EQ(c->lineItems->size(), 1u);
  ASSERT_EQ(c->cellControllers().size(), 1u);
  EXPECT_EQ(c->cellControllers()[0].size(), 16u);  // a sales table has no ITC column
  EXPECT_EQ(c->cellControllers()[0][RowItemTypes::i(RowItemType::Qty)]->value(), "1.00");
  EXPECT_EQ(c->cellControllers()[0][RowItemTypes::i(RowItemType::PriceUnit)]->value(), "");
  ASSERT_EQ(c->inventoryDetails().size(), 2u);  // deleted items stay out

  c->addItem(priced(2, 50), -1);  // a tablet or desktop layout also gets a row
  EXPECT_EQ(c->cellControllers()[1][0]->value(), "2");
  // The -1 above appended a line; an index in range overwrites one, so the 2 × 50 line stays and
  // the subtotal is 100 + 10 = 110.
  c->addItem(priced(1, 10), 0);  // replaces the first line
  EXPECT_EQ(c->lineItems->size(), 2u);
  EXPECT_DOUBLE_EQ(c->subTotal, 110);

  // addItem() looks at the screen type when it is called, so the same controller now has three
  // lines but two rows, and deleteItem(2) must manage without a row at that index. Dropping the 5
  // takes the subtotal back to 110.
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  c->addItem(priced(1, 5), -1);  // a phone layout: the line only
  EXPECT_EQ(c->lineItems->size(), 3u);
  EXPECT_EQ(c->cellControllers().size(), 2u);
  c->deleteItem(2);
  EXPECT_EQ(c->lineItems->size(), 2u);
  EXPECT_DOUBLE_EQ(c->subTotal, 110);
}

TEST_F(LineItemsTest, OnlyTheDesktopTableStartsWithALine) {
  // A phone-shaped window lists the added lines: none before the user adds one.
  const std::pair<DeviceScreenType, size_t> cases[] = {{DeviceScreenType::mobile, 0},
                                                       {DeviceScreenType::tablet, 0},
                                                       {DeviceScreenType::desktop, 1},
                                                       {DeviceScreenType::largeScreenDesktop, 1}};
  for (const auto& [type, lines] : cases) {
    // Has to come before make(), because the starting line is decided while the controller
    // initialises.
    AppService::instance().setDeviceScreenType(type);
    auto c = make({});
    EXPECT_EQ(c->lineItems->size(), lines) << toString(type);
    EXPECT_EQ(c->cellControllers().size(), lines) << toString(type);
  }
}

TEST_F(LineItemsTest, ReverseChargeIsRefusedOnALockedDocument) {
  auto c = make({});
  std::vector<std::string> messages;
  QObject::connect(c.get(), &EditorController::messageShown, c.get(),
                   [&](const QString& t, SnackBarTypes) { messages.push_back(t.toStdString()); });
  EXPECT_FALSE(c->toggleReverseCharge(false));
  EXPECT_EQ(messages, std::vector<std::string>{"Cannot edit amount if receipt is generated"});
  // The argument says whether the document may still be edited. The flag is true after this one
  // accepted call, which shows that the refused call did not flip it.
  EXPECT_TRUE(c->toggleReverseCharge(true));
  EXPECT_TRUE(c->isReverseCharge());
}

TEST_F(LineItemsTest, TableEditsRepriceTheLineAndTheTotals) {
  auto c = make({});
  int updates = 0;
  ItemsTableLogic table(*c, "INV", std::string("acc-default"), [&] {
    ++updates;
    c->updatePrices();
  });
  // Only active items are offered.
  auto found = table.itemSuggestions("pen");
  ASSERT_EQ(found.size(), 1u);
  table.chooseItem(0, found[0]);
  // A reference into the vector, good only until a line is inserted; after insertItem() below the
  // line is fetched again.
  const auto& line = c->lineItems->at(0);
  EXPECT_EQ(line.item_name, "Pen");
  EXPECT_EQ(line.unit_price, 50);  // the sales side
  EXPECT_EQ(line.discount_type, data::FlatPercentageOptions::percentage);
  EXPECT_EQ(line.gst_rate, 18);
  EXPECT_TRUE(line.gst_rate_uuid);
  EXPECT_EQ(line.account_uuid, "acc-default");  // the sales detail names no account
  EXPECT_EQ(line.unit_uuid, unitUuid());
  EXPECT_EQ(c->cellControllers()[0][RowItemTypes::i(RowItemType::Item)]->value(), "Pen");
  // 1 × 50, less 10 %, plus 18 % GST.
  EXPECT_DOUBLE_EQ(*line.total_amount, 53.1);
  EXPECT_EQ(c->cellControllers()[0][RowItemTypes::i(RowItemType::GrossAmt)]->value(), "53.10");

  // 2 × 50 = 100, less 10 is 90, plus 16.20 GST is 106.20.
  table.editNumber(0, RowItemType::Qty, "2");
  EXPECT_DOUBLE_EQ(*line.total_amount, 106.2);
  EXPECT_DOUBLE_EQ(c->totalAmount, 106.2);
  table.editNumber(0, RowItemType::Qty, "");  // cleared: unset, priced as 0
  EXPECT_FALSE(line.qty);
  EXPECT_DOUBLE_EQ(*line.total_amount, 0);

  // Choosing an item keeps what the line already has.
  table.editNumber(0, RowItemType::Qty, "1");
  table.editNumber(0, RowItemType::PriceUnit, "70");
  // The item's own price is 50; the 70 typed before must survive this second choice.
  table.chooseItem(0, found[0]);
  EXPECT_EQ(line.unit_price, 70);
  EXPECT_GT(updates, 4);

  // Totals row: two lines of an item, 2 × 50.00 and 1 × 100.50, and grouping of thousands.
  auto named = [](data::CommonLineItems l) {
    l.item_name = "Pen";
    return l;
  };
  c->insertItem(named(priced(2, 50)), 1);
  // Written straight into the vector with no repricing call after it, so totalText() must work
  // from the stored lines. The price column totals quantity times price, 100 + 100.50, not the
  // bare unit prices.
  c->lineItems->at(0) = named(priced(1, 100.5));
  EXPECT_EQ(table.totalText(RowItemType::PriceUnit), "₹ 200.50");
  EXPECT_EQ(table.totalText(RowItemType::Qty), "3.00");
  EXPECT_EQ(table.totalText(RowItemType::Description), "Total Item Value");
  EXPECT_EQ(table.totalText(RowItemType::GSTRate), "");
  EXPECT_EQ(groupedAmount(1234.5), "1,234.50");
  // The last three digits form one group and the rest go in pairs: 1234567 becomes 12,34,567.
  EXPECT_EQ(groupedAmount(-1234567), "-12,34,567.00");

  // A rate without a number shows 0.00 and unsets the line's rate.
  table.chooseGstRate(0, data::GstRate{});
  EXPECT_FALSE(c->lineItems->at(0).gst_rate);
  EXPECT_EQ(c->cellControllers()[0][RowItemTypes::i(RowItemType::GSTRate)]->value(), "0.00");
}

}  // namespace
}  // namespace kv::app::editor
