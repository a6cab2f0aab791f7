/*
 * Checks the item details page, from the plain texts of its figures to the rows of its stock
 * movements. Items and documents are written to the fixture's database first; show() then makes a
 * controller for the uuid and a page over it, and settles so that the loaded rows are there.
 * Figures are found by object name and their colours read from the style sheets. The movement list
 * draws its rows from cards instead of holding a widget for each, so the tests ask it for a card
 * and for the place of a row, and work out positions from those.
 */
#include "inventory/item_details.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/inventory/inventory_fixture.h"
#include "widgets/card_grid_view.h"

namespace kv::app::inventory {
namespace {

using test::settle;

// Quantities keep at least one decimal. Money has two, with Indian grouping: the last three
// digits, then pairs, as in 12,34,567.50. A missing stock value reads "N/A", but a missing price
// "NA".
TEST(ItemFigures, Texts) {
  EXPECT_EQ(stockFigure(12), "12.0");
  EXPECT_EQ(stockFigure(2.5), "2.5");
  EXPECT_EQ(stockFigure(-5), "-5.0");  // the colour only adds to the sign
  EXPECT_EQ(stockValueFigure(std::nullopt), "N/A");
  EXPECT_EQ(stockValueFigure(-50), "-50.00");
  EXPECT_EQ(stockValueFigure(1234567.5), "12,34,567.50");
  EXPECT_EQ(priceFigure(std::nullopt), "NA");
  EXPECT_EQ(priceFigure(7.5), "₹ 7.50");
}

class ItemDetailsTest : public test::InventoryFixture {
 protected:
  // The shown text and colour of a figure of the page.
  static std::pair<QString, QString> figure(ProductDetails& page, const char* name) {
    auto* l = page.findChild<QLabel*>(name);
    // A label that is not on the page gives two empty texts, so the comparison fails with the
    // case's name instead of crashing.
    if (!l) return {};
    const QString css = l->styleSheet();
    // Takes the first colour in the style sheet: the '#' and six digits after it, in upper case so
    // that the spelling of the sheet does not matter.
    return {l->text(), css.mid(css.indexOf(QLatin1Char('#')), 7).toUpper()};
  }
  // The page keeps a plain pointer to the controller, which the fixture owns. A second call
  // replaces that controller, so the earlier page has to be destroyed first; the loops below do
  // this by keeping the page local to one round.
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
      // Below zero the minus shows; the red only adds to it.
      {"10 in worth 100, 15 out", 10, 15, "-5.0", "#EF4444", "-50.00", "#EF4444", 2},
      {"only out", 0, 4, "-4.0", "#EF4444", "N/A", "#BBBBBB", 1},
  };
  // Numbers the items, so that each case has a code of its own; the editor's tests show that a
  // code already in use is refused.
  int n = 0;
  for (const auto& k : cases) {
    auto d = item(k.name, "P" + std::to_string(++n));
    // Differs from the opening unit prices on purpose: the case "only out" still expects "N/A" as
    // stock value, so this price is not used to value the stock.
    d.purchase_details.unit_price = 8;
    if (k.opening > 0) {
      d.stock_details.opening_balance = k.opening;
      // Worked through: 10 at 10 is worth 100, and after 15 have gone out the -5 left counts as
      // -50. Without a document, 10 at 5 stays at 50.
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
    auto* list = page->findChild<CardGridView*>("stockTransactionList");
    // With no movements the page builds no list at all, which counts as 0 rows here.
    EXPECT_EQ(list ? list->model()->rowCount() : 0, k.rows) << k.name;
    EXPECT_EQ(page->findChild<QWidget*>("stockTransactions") != nullptr, k.rows > 0) << k.name;
  }
}

TEST_F(ItemDetailsTest, AnUnknownItemSaysSo) {
  auto page = show("no-such-item");
  auto* error = page->findChild<QLabel*>("loadError");
  ASSERT_TRUE(error);
  // Only the beginning is compared, as the text may go on with the reason.
  EXPECT_TRUE(error->text().startsWith("The item could not be read"));
}

// The labels of the card the list draws for `row`, by name.
std::map<QString, QLabel*> drawnLabels(CardGridView* list, int row, std::unique_ptr<QWidget>& card) {
  // Asks for the card at the size the row has in the list, so that its layout is the one drawn
  // there. The labels belong to the card, so the caller has to keep `card` for as long as it uses
  // the map. Labels without a name are left out.
  card = list->cards()->card(list->model()->index(row, 0), list->partRect(row).size());
  std::map<QString, QLabel*> out;
  for (auto* label : card->findChildren<QLabel*>())
    if (!label->objectName().isEmpty()) out[label->objectName()] = label;
  return out;
}

TEST_F(ItemDetailsTest, MovementsAreRowsOverAModelThatThePageScrollsUnderTheirTitles) {
  // An item with an opening stock and `outs` documents taking stock out, shown at `size`.
  int n = 0;
  auto shown = [&](int outs, QSize size) {
    ++n;
    auto d = item("Movements " + std::to_string(n), "M" + std::to_string(n));
    d.stock_details.opening_balance = 1000;
    d.stock_details.unit_price = 10;
    d.stock_details.opening_date = 1'700'000'000'000;
    const std::string uuid = save(d);
    // Document i takes out i, and the opening stock of 1000 is more than the largest of them, so a
    // row can be recognised by its quantity alone.
    for (int i = 1; i <= outs; ++i) useOnDocument(uuid, "m" + std::to_string(n) + "-" + std::to_string(i), i);
    auto page = show(uuid);
    page->resize(size);
    page->show();
    // Positions and scroll ranges are measured below, so the window has to be really on screen and
    // laid out first.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    settle();
    return page;
  };
  // Number of widgets on the page by number of documents. Both entries are filled again for each
  // size and compared at the end of its round.
  std::map<int, qsizetype> widgets;
  for (const QSize size : {QSize(960, 640), QSize(390, 844)}) {
    SCOPED_TRACE(size.width());
    for (const int outs : {1, 300}) {
      auto page = shown(outs, size);
      auto* list = page->findChild<CardGridView*>("stockTransactionList");
      ASSERT_TRUE(list);
      // The list counts every movement from the start; only the first page is read with the item.
      ASSERT_EQ(list->model()->rowCount(), outs + 1);
      widgets[outs] = page->findChildren<QWidget*>().size();
      auto* scroll = page->findChild<QScrollArea*>();
      ASSERT_TRUE(scroll);
      std::unique_ptr<QWidget> probe;
      // The last row stands for the oldest movement, the opening stock. In the long list it lies
      // beyond the first page read, so its text is still empty; with one document both rows are
      // read at once and there is nothing to see.
      if (outs >= 100) {
        EXPECT_EQ(drawnLabels(list, outs, probe).at("stockTransactionQuantity")->text(), "") << "read before it was in sight";
      }
      // The page scrolled a screen at a time to its end: each row in sight is drawn with its movement.
      std::map<int, double> quantities;
      QScrollBar* bar = scroll->verticalScrollBar();
      // Steps by one screen and stops after the round at the maximum, so the end is looked at even
      // when the last step is a short one. The maximum is read again in each round. If the page
      // does not scroll, there is one round at 0.
      for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep())) {
        bar->setValue(value);
        settle();
        for (int row = 0; row <= outs; ++row) {
          const QRect part = list->partRect(row);
          // The list itself does not scroll, the page does. A row's place in the list is therefore
          // carried over to the page's viewport before deciding whether it is in sight.
          if (!scroll->viewport()->rect().intersects(
                  QRect(list->viewport()->mapTo(scroll->viewport(), part.topLeft()), part.size())))
            continue;
          std::unique_ptr<QWidget> card;
          const QString text = drawnLabels(list, row, card).at("stockTransactionQuantity")->text();
          EXPECT_FALSE(text.isEmpty()) << "row " << row << " in sight at " << value << " is not drawn";
          quantities[row] = QString(text).remove(QLatin1Char(',')).toDouble();
        }
        if (value == bar->maximum()) break;
      }
      ASSERT_EQ(quantities.size(), static_cast<std::size_t>(outs + 1));
      bar->setValue(0);
      settle();
      // The rows' texts and colours (newest first: the opening stock last), and their columns under the titles.
      for (const int row : {0, outs}) {
        std::unique_ptr<QWidget> card;
        const auto labels = drawnLabels(list, row, card);
        const bool in = row == outs;
        EXPECT_EQ(quantities[row] == 1000, in) << row;
        EXPECT_EQ(labels.at("stockTransactionQuantity")->styleSheet().toUpper().contains(in ? "#0BA700" : "#EF4444"), true) << row;
        for (const auto& [title, part] : {std::pair{"Quantity", "stockTransactionQuantity"},
                                          std::pair{"Total Amount", "stockTransactionAmount"},
                                          std::pair{"Transactions", "stockTransactionItem"}}) {
          QLabel* heading = nullptr;
          for (auto* l : page->findChildren<QLabel*>())
            if (l->text() == title) heading = l;
          ASSERT_TRUE(heading) << title;
          // The transaction cell is fetched from the card as a plain widget, the other two from
          // the map of labels.
          QWidget* cell = part == std::string("stockTransactionItem") ? card->findChild<QWidget*>(part)
                                                                      : labels.at(part);
          ASSERT_TRUE(cell);
          const QRect head(heading->mapTo(page.get(), QPoint(0, 0)), heading->size());
          // The card is not placed on the page, so the cell's position is put together from two
          // parts: where the list draws the row, and where the cell lies inside the card.
          const QRect at(list->viewport()->mapTo(page.get(), list->partRect(row).topLeft() + cell->mapTo(card.get(), QPoint(0, 0))),
                         cell->size());
          // Quantities are centred under their title, with one pixel allowed for rounding; amounts
          // end where their title ends, and transactions start where theirs starts.
          if (part == std::string("stockTransactionQuantity")) EXPECT_NEAR(at.center().x(), head.center().x(), 1) << title;
          else if (part == std::string("stockTransactionAmount")) EXPECT_EQ(at.right(), head.right()) << title;
          else EXPECT_EQ(at.left(), head.left()) << title;
        }
      }
      // The quantities are all different, so equal sets over outs + 1 rows mean that each movement
      // was drawn in one row, with none missing or repeated.
      std::set<double> expected{1000};
      for (int i = 1; i <= outs; ++i) expected.insert(i);
      std::set<double> got;
      for (const auto& [row, text] : quantities) got.insert(text);
      EXPECT_EQ(got, expected);
      // The page scrolls the rows as a whole: at its end, the last row is in sight.
      EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
      // The list is exactly as tall as its rows, which is why it has nothing to scroll.
      // QRect::bottom() is the last pixel inside the row, hence the + 1.
      EXPECT_EQ(list->height(), list->partRect(outs).bottom() + 1);
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      const QRect last = list->partRect(outs);
      EXPECT_TRUE(scroll->viewport()->rect().contains(
          QRect(list->viewport()->mapTo(scroll->viewport(), last.topLeft()), last.size())));
    }
    // The rows are drawn, not kept: as many widgets for 301 movements as for 2.
    EXPECT_EQ(widgets[1], widgets[300]);
  }
}

}  // namespace
}  // namespace kv::app::inventory
