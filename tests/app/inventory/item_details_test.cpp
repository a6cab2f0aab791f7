#include "inventory/item_details.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/inventory/inventory_fixture.h"

namespace kv::app::inventory {
namespace {

using test::settle;

TEST(ItemFigures, Texts) {
  EXPECT_EQ(stockFigure(12), "12.0");
  EXPECT_EQ(stockFigure(2.5), "2.5");
  EXPECT_EQ(stockFigure(-5), "5.0");  // the sign shows only as the colour
  EXPECT_EQ(stockValueFigure(std::nullopt), "N/A");
  EXPECT_EQ(stockValueFigure(-50), "50.00");
  EXPECT_EQ(priceFigure(std::nullopt), "NA");
  EXPECT_EQ(priceFigure(7.5), "₹ 7.50");
}

class ItemDetailsTest : public test::InventoryFixture {
 protected:
  // The shown text and colour of a figure of the page.
  static std::pair<QString, QString> figure(ProductDetails& page, const char* name) {
    auto* l = page.findChild<QLabel*>(name);
    if (!l) return {};
    const QString css = l->styleSheet();
    return {l->text(), css.mid(css.indexOf(QLatin1Char('#')), 7).toUpper()};
  }
  std::unique_ptr<ProductDetails> show(const std::string& uuid) {
    controller = std::make_unique<InventoryViewController>(uuid);
    auto page = std::make_unique<ProductDetails>(controller.get());
    settle();
    return page;
  }
  std::unique_ptr<InventoryViewController> controller;
};

TEST_F(ItemDetailsTest, FiguresAndMovements) {
  struct Case {
    const char* name;
    double opening;     // 0: no opening stock
    double out;         // 0: nothing went out
    QString stock, stockColour, value, valueColour;
    int rows;
  };
  const std::vector<Case> cases = {
      {"no movements", 0, 0, "0.0", "#0BA700", "N/A", "#BBBBBB", 0},
      {"opening 10 at 5", 10, 0, "10.0", "#0BA700", "50.00", "#0BA700", 1},
      {"10 in worth 100, 15 out", 10, 15, "5.0", "#EF4444", "50.00", "#EF4444", 2},
      {"only out", 0, 4, "4.0", "#EF4444", "N/A", "#BBBBBB", 1},
  };
  int n = 0;
  for (const auto& k : cases) {
    auto d = item(k.name, "P" + std::to_string(++n));
    d.purchase_details.unit_price = 8;
    if (k.opening > 0) {
      d.stock_details.opening_balance = k.opening;
      d.stock_details.unit_price = k.out > 0 ? 10 : 5;
      d.stock_details.opening_date = 1'700'000'000'000;
    }
    const std::string uuid = save(d);
    if (k.out > 0) useOnDocument(uuid, "txn-" + std::to_string(n), k.out);
    auto page = show(uuid);
    EXPECT_EQ(figure(*page, "stock"), std::make_pair(k.stock, k.stockColour)) << k.name;
    EXPECT_EQ(figure(*page, "stockValue"), std::make_pair(k.value, k.valueColour)) << k.name;
    EXPECT_EQ(figure(*page, "salePrice").first, "NA") << k.name;
    EXPECT_EQ(figure(*page, "purchasePrice").first, "₹ 8.00") << k.name;
    EXPECT_EQ(page->findChildren<QWidget*>("stockTransactionItem").size(), k.rows) << k.name;
    EXPECT_EQ(page->findChild<QWidget*>("stockTransactions") != nullptr, k.rows > 0) << k.name;
  }
}

TEST_F(ItemDetailsTest, AnUnknownItemSaysSo) {
  auto page = show("no-such-item");
  auto* error = page->findChild<QLabel*>("loadError");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text().startsWith("The item could not be read"));
}

}  // namespace
}  // namespace kv::app::inventory
