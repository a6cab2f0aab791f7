// The sales invoice editor and the settings drawer as a user meets them: what they show for
// the inputs that cause it. With KV_SCREENSHOT_DIR set, each view is also written there as PNG.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "app/editor/editor_fixture.h"
#include "support/wait_until.h"
#include "shell/ardeno_app.h"
#include "data/statements.h"
#include "editor/items_table.h"
#include "editor/line_item_screen.h"
#include "editor/line_views.h"
#include "editor/settings_views.h"
#include "editor/suggest_field.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "widgets/input_fields.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"

namespace kv::app::editor {
namespace {

void shoot(QWidget* w, const char* name) {
  const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// A priced line of `qty` × `price` without tax, named.
data::CommonLineItems pricedLine(const char* name, double qty, double price) {
  data::CommonLineItems l = emptyLine();
  l.item_name = name;
  l.qty = qty;
  l.unit_price = price;
  l.tax_type = data::TaxType::withOutTax;
  l.calculatePrice();
  return l;
}

// The field, selector or button of a cell of the desktop items table, whichever way its columns
// are laid out.
QWidget* cell(QTableWidget* table, int row, RowItemType column) { return itemsTableCell(table, row, column); }
QLineEdit* cellEdit(QTableWidget* table, int row, RowItemType column) {
  QWidget* w = cell(table, row, column);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
  return w ? w->findChild<QLineEdit*>() : nullptr;
}
QComboBox* cellSelector(QTableWidget* table, int row, RowItemType column) {
  QWidget* w = cell(table, row, column);
  return w ? w->findChild<QComboBox*>() : nullptr;
}
// Replaces a cell's text as a user does: select all, then type.
void typeInto(QLineEdit* e, const QString& text) {
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClicks(e, text);
}

class EditorViewsTest : public test::EditorFixture {
 protected:
  void SetUp() override {
    test::EditorFixture::SetUp();
    data::executeMultipleWrites({data::getInsertQuery(
        "party", {{"uuid", "p1"}, {"name", "Acme Traders"}, {"party_code", "C00001"}, {"business_uuid", db_.businessUuid},
                  {"active", 1}, {"is_deleted", 0}})});
    data::executeMultipleWrites({data::getInsertQuery(
        "inventory", {{"uuid", "i1"}, {"name", "Steel Bottle"}, {"sales_details_uuid", "s1"}, {"gst_details_uuid", "g1"},
                      {"business_uuid", db_.businessUuid}, {"active", 1}, {"is_deleted", 0}})});
    data::executeMultipleWrites({data::getInsertQuery("inventory_sales_purchase_details",
                                                      {{"uuid", "s1"}, {"unit_price", 450.0}, {"tax_type", "ETAX"}})});
    data::executeMultipleWrites({data::getInsertQuery("inventory_gst_details", {{"uuid", "g1"}, {"rate", 18.0}})});
    AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
    app = std::make_unique<ArdenoApp>(nullptr);
    app->resize(1280, 800);
    app->scope().read<MetaDataBloc>().add<FetchMetaData>();
    test::settle();
  }
  void TearDown() override {
    app.reset();
    AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
    RowItemTypes::currentList().set({});
    test::EditorFixture::TearDown();
  }
  // A lines controller over `lines` with its rows of cells, and the desktop table over it.
  std::unique_ptr<CommonAddedItemSectionController> tableLines(std::vector<data::CommonLineItems> list,
                                                               const std::string& moduleCode = "INV") {
    RowItemTypes::currentList().set(RowItemTypes::filteredValues(moduleCode != "INV"));
    auto lines = std::make_unique<CommonAddedItemSectionController>(
        std::make_shared<std::vector<data::CommonLineItems>>(std::move(list)), moduleCode, false);
    lines->metaDataBloc = &app->scope().read<MetaDataBloc>();
    QObject::connect(lines.get(), &EditorController::messageShown, lines.get(),
                     [this](const QString& t, SnackBarTypes) { shown.push_back(t); });
    lines->onInit();
    test::settle();
    return lines;
  }
  std::unique_ptr<ArdenoApp> app;
  std::vector<QString> shown;
};

TEST_F(EditorViewsTest, TheLineItemEditorHandsItsLineBackToTheList) {
  auto lines = std::make_unique<CommonAddedItemSectionController>(nullptr, "INV", false);
  lines->metaDataBloc = &app->scope().read<MetaDataBloc>();
  auto* section = commonAddedItemSection(lines.get(), true, false, false);
  app->navigator().addWidget(section);  // shown over the home route, as a document screen would be
  app->navigator().setCurrentWidget(section);
  test::settle();
  section->findChild<QPushButton*>(QStringLiteral("addItems"))->click();
  test::settle();
  auto* screen = qobject_cast<CommonAddItemScreen*>(app->navigator().currentWidget());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(app->navigator().currentRoute(), "/common-add-item");
  auto* c = screen->controller();
  std::vector<QString> messages;
  QObject::connect(c, &EditorController::messageShown, c, [&](const QString& t, SnackBarTypes) { messages.push_back(t); });
  screen->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Please enter item name");
  shoot(screen, "line_item_editor");

  // A name typed in full binds the item; the line comes back to the list, appended.
  c->itemNameController.set(" steel bottle ");
  c->commonLineItemDetail.qty = 2;
  c->commonLineItemDetail.unit_price = 450;
  c->commonLineItemDetail.tax_type = data::TaxType::withOutTax;
  c->updatePrice();
  screen->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
  test::settle();
  ASSERT_EQ(lines->lineItems->size(), 1u);
  EXPECT_EQ(lines->lineItems->front().inventory_uuid, "i1");
  EXPECT_EQ(lines->lineItems->front().item_name, "steel bottle");
  EXPECT_DOUBLE_EQ(lines->totalAmount, 900.0);
  // The list shows it; a locked document refuses more lines.
  auto* locked = commonAddedItemSection(lines.get(), false, false, false);
  std::vector<QString> refused;
  QObject::connect(lines.get(), &EditorController::messageShown, lines.get(),
                   [&](const QString& t, SnackBarTypes) { refused.push_back(t); });
  locked->findChild<QPushButton*>(QStringLiteral("addItems"))->click();
  EXPECT_EQ(refused, std::vector<QString>{"Cannot add items to an invoice whose receipt is already generated"});
  EXPECT_EQ(locked->findChildren<QWidget*>(QStringLiteral("deleteLine")).size(), 0);
  delete locked;
}

TEST_F(EditorViewsTest, TheItemsTableOfALockedDocumentRefusesEveryChange) {
  // The same stored line in an open document and in one whose receipt has been generated.
  for (const bool canEdit : {true, false}) {
    SCOPED_TRACE(canEdit);
    shown.clear();
    auto lines = tableLines({pricedLine("Steel Bottle", 1, 1000)});
    ItemsTableView view(lines.get(), "INV", std::string("acc"), canEdit);
    view.resize(1200, 300);
    view.show();
    test::settle();
    QTableWidget* table = view.table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);

    typeInto(cellEdit(table, 0, RowItemType::Qty), QStringLiteral("5"));
    EXPECT_EQ(lines->lineItems->at(0).qty, canEdit ? 5.0 : 1.0);
    EXPECT_DOUBLE_EQ(lines->totalAmount, canEdit ? 5000.0 : 1000.0);
    EXPECT_EQ(cellEdit(table, 0, RowItemType::Item)->isReadOnly(), !canEdit);
    // A locked line is drawn as locked and takes no keys (its cells drawn as inputs dropped every
    // key typed into them without a sign).
    for (RowItemType column : {RowItemType::Item, RowItemType::Qty, RowItemType::PriceUnit, RowItemType::Description}) {
      SCOPED_TRACE(RowItemTypes::toString(column).toStdString());
      ASSERT_TRUE(cellEdit(table, 0, column));
      EXPECT_EQ(cellEdit(table, 0, column)->isEnabled(), canEdit);
    }
    EXPECT_EQ(cellSelector(table, 0, RowItemType::Discount)->isEnabled(), canEdit);
    EXPECT_EQ(cellSelector(table, 0, RowItemType::PriceUnit)->isEnabled(), canEdit);
    EXPECT_EQ(view.findChildren<QToolButton*>(QStringLiteral("removeLine")).size(), canEdit ? 1 : 0);
    EXPECT_TRUE(shown.empty());

    view.findChild<QPushButton*>(QStringLiteral("addNewLine"))->click();
    test::settle();
    EXPECT_EQ(lines->lineItems->size(), canEdit ? 2u : 1u);
    EXPECT_EQ(view.table()->rowCount(), canEdit ? 3 : 2);
    if (canEdit) EXPECT_TRUE(shown.empty());
    else EXPECT_EQ(shown, std::vector<QString>{"Cannot add items to an invoice whose receipt is already generated"});
  }
}

// What of a title, figure or choice the table shows cut: a title wider than its column even on
// two lines (a title stacked over another on more than its one line), a figure or a choice wider
// than the field that shows it, a field past its column. Every entry of the column list has its
// cell in every line.
QStringList cutTexts(QTableWidget* table) {
  QStringList cut;
  const auto& columns = RowItemTypes::currentList()();
  QHeaderView* header = table->horizontalHeader();
  QFont bold = header->font();
  bold.setWeight(QFont::DemiBold);  // the sections' titles are drawn in the style sheet's weight
  const QFontMetrics titles(bold);
  for (int c = 0; c < table->columnCount(); ++c) {
    const int width = table->columnWidth(c);
    const QStringList stack = table->horizontalHeaderItem(c)->text().split(QLatin1Char('\n'));
    const int room = width - 14;  // the section's padding and border
    int lines = 0;
    for (const QString& title : stack) {
      for (const QString& word : title.split(QLatin1Char(' ')))
        if (titles.horizontalAdvance(word) > room) cut << QStringLiteral("title %1 in %2 px").arg(title).arg(width);
      const int taken = titles.boundingRect(QRect(0, 0, std::max(1, room), 1000), Qt::TextWordWrap, title).height() /
                        titles.lineSpacing();
      if (stack.size() > 1 && taken > 1) cut << QStringLiteral("stacked title %1 on %2 lines in %3 px").arg(title).arg(taken).arg(width);
      lines += taken;
    }
    if (lines > std::max<int>(2, static_cast<int>(stack.size())) || header->height() < lines * titles.lineSpacing() + 12)
      cut << QStringLiteral("title %1 on %2 lines in %3 px, header %4 px").arg(stack.join(QLatin1Char('/'))).arg(lines).arg(width).arg(header->height());
    const QString title = stack.join(QLatin1Char('/'));
    for (int r = 0; r < table->rowCount(); ++r) {
      QWidget* w = table->cellWidget(r, c);
      if (!w) continue;
      if (w->width() > width) cut << QStringLiteral("cell %1 of %2 is %3 px in %4").arg(r).arg(title).arg(w->width()).arg(width);
      for (QWidget* part : w->findChildren<QWidget*>())
        if (part->isVisibleTo(w) && QRect(part->mapTo(w, QPoint(0, 0)), part->size()).right() >= w->width())
          cut << QStringLiteral("a part of cell %1 of %2 stands past its column").arg(r).arg(title);
      QList<QLabel*> labels = w->findChildren<QLabel*>();
      if (auto* label = qobject_cast<QLabel*>(w)) labels << label;
      for (QLabel* label : labels)
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
          cut << QStringLiteral("%1 in %2").arg(label->text(), title);
      for (QComboBox* chooser : w->findChildren<QComboBox*>()) {
        const QString shown = chooser->currentIndex() < 0 ? chooser->placeholderText() : chooser->currentText();
        if (chooser->fontMetrics().horizontalAdvance(shown) + 30 > chooser->width())
          cut << QStringLiteral("choice %1 in %2").arg(shown, title);
      }
      QList<QLineEdit*> edits = w->findChildren<QLineEdit*>();
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edits << edit;
      for (QLineEdit* edit : edits) {
        // An item's name or a description shows its start, the whole text in its tooltip.
        if (edit == cell(table, r, RowItemType::Item) || edit == cell(table, r, RowItemType::Description)) continue;
        // A figure, or the hint of an empty field ("0.00", never "0…").
        const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        if (edit->fontMetrics().horizontalAdvance(shown) + 16 > edit->width())
          cut << QStringLiteral("%1 in %2 (%3 px)").arg(shown, title).arg(edit->width());
      }
    }
  }
  for (int r = 0; r + 1 < table->rowCount(); ++r)
    for (const RowItemType column : columns)
      if (!cell(table, r, column)) cut << QStringLiteral("line %1 has no %2").arg(r + 1).arg(RowItemTypes::toString(column));
  return cut;
}

// The columns share the table's width: with room to spare none is left over; short of room
// the item's name and description give way first, and no column ever becomes narrower than
// its title (on two lines) and its figures and choices need, whole. Where the room cannot hold
// every entry side by side (beside the menu of a 1280×800 window), related entries stack one
// over the other, titles too, and the table still fits without a sideways scroll bar, large
// figures included; only where even the stacked columns do not fit does it scroll sideways
// rather than cut a figure. A long item name shows its start, the whole name in its tooltip.
TEST_F(EditorViewsTest, TheItemsTableSharesItsWidthAtEveryWidth) {
  const QString longName = QStringLiteral("Stainless steel insulated water bottle, one litre, with a bamboo lid");
  data::CommonLineItems big = pricedLine(longName.toUtf8().constData(), 3, 1234567.5);
  big.discount_value = 12.5;
  big.discount_type = data::FlatPercentageOptions::percentage;
  big.calculatePrice();
  // Large figures: a lakh of units, and a price of ₹ 9,99,99,999.99 with 18 % GST.
  data::CommonLineItems lakh = pricedLine("Cement", 100000, 999999.99);
  data::CommonLineItems dear = pricedLine("Turbine", 1, 99999999.99);
  dear.gst_rate = 18;
  dear.cess = 2.5;
  dear.cess_type = data::FlatPercentageOptions::percentage;
  dear.calculatePrice();
  struct Case {
    const char* name;
    std::vector<data::CommonLineItems> lines;
  };
  const Case cases[] = {{"everyday figures", {big, pricedLine("Pen", 1, 10)}},
                        {"large figures", {big, lakh, dear}},
                        {"an empty line", {emptyLine()}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = tableLines(c.lines);
    ItemsTableView view(lines.get(), "INV", std::string("acc"));
    view.show();
    // 960 px is the table's room in the editor beside the menu of a 1280×800 window, 1640 at
    // 1920×1080.
    for (const int width : {700, 3200, 960, 1000, 1640}) {
      SCOPED_TRACE(width);
      view.resize(width, view.height());
      test::settle();
      QTableWidget* table = view.table();
      ASSERT_NE(table, nullptr);
      int sum = 0;
      for (int k = 0; k < table->columnCount(); ++k) sum += table->columnWidth(k);
      const int room = table->viewport()->width();
      const QStringList cut = cutTexts(table);
      EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("\n")).toStdString();
      if (width >= 960) {
        EXPECT_EQ(sum, room);
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
      } else {
        // Every column at what it needs, the table scrolls to show the rest.
        EXPECT_GE(sum, room);
        EXPECT_EQ(table->horizontalScrollBar()->isVisible(), sum > room);
      }
      // Side by side where that fits, one over the other beside the menu of a laptop.
      if (width == 3200) { EXPECT_FALSE(view.stacked()); }
      if (width <= 1000) { EXPECT_TRUE(view.stacked()); }
      // The view is as tall as the table's titles and rows.
      EXPECT_GE(view.height(), table->horizontalHeader()->height() + table->rowCount() * table->rowHeight(0));
      if (c.lines.size() > 1) {
        QLineEdit* item = cellEdit(table, 0, RowItemType::Item);
        EXPECT_EQ(item->text(), longName);
        EXPECT_EQ(item->toolTip(), longName);
        EXPECT_EQ(item->cursorPosition(), 0);
      }
    }
  }
}

// Stacked, the entries of a cell are parted by a thin blue rule drawn in the pixel between them,
// on a line's white and on the totals row's tint alike, and nowhere inside an entry.
TEST_F(EditorViewsTest, StackedEntriesArePartedByARuleAsDrawn) {
  using T = RowItemType;
  auto lines = tableLines({pricedLine("Pen", 2, 10), pricedLine("Ink", 1, 50)});
  ItemsTableView view(lines.get(), "INV", std::string("acc"));
  view.resize(960, 500);
  view.show();
  test::settle();
  QTableWidget* table = view.table();
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(view.stacked());
  const struct {
    const char* name;
    int row;
    RowItemType upper;  // the entry over a rule
  } cases[] = {{"a line's item over its description", 0, T::Item},
               {"a line's quantity over its unit", 1, T::Qty},
               {"the totals' quantity over the unit's", table->rowCount() - 1, T::Qty}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* upper = cell(table, c.row, c.upper);
    ASSERT_NE(upper, nullptr);
    QWidget* holder = upper->parentWidget();
    ASSERT_NE(holder, table->viewport());
    // What the table draws where the cell is.
    const QImage drawn = table->viewport()->grab(holder->geometry()).toImage();
    const int x = holder->width() - 3;  // in the margin beside the entry's text
    const int gap = upper->geometry().bottom() + 1;
    const QColor rule = drawn.pixelColor(x, gap), inside = drawn.pixelColor(x, gap - 3);
    EXPECT_LT(rule.red(), inside.red() - 15) << rule.name().toStdString() << " on " << inside.name().toStdString();
    EXPECT_GT(rule.blue(), rule.red() + 30) << rule.name().toStdString();
    // Inside the entry above and below, no rule.
    EXPECT_EQ(drawn.pixelColor(x, gap - 3), drawn.pixelColor(x, gap - 10));
    EXPECT_EQ(drawn.pixelColor(x, gap + 3), inside);
  }
}

// Stacked or side by side, a line's cells are worked by mouse and keys: a click and typing edit a
// stacked cell, and Tab goes through the line's editable cells in reading order, the price,
// discount and cess kinds included, then on to the next line.
TEST_F(EditorViewsTest, TabGoesThroughTheLineCellsInReadingOrder) {
  using T = RowItemType;
  for (const int width : {960, 3200}) {
    SCOPED_TRACE(width);
    auto lines = tableLines({pricedLine("Pen", 2, 10), pricedLine("Ink", 1, 50)});
    ItemsTableView view(lines.get(), "INV", std::string("acc"));
    view.resize(width, 400);
    view.show();
    QApplication::setActiveWindow(&view);
    test::settle();
    QTableWidget* table = view.table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(view.stacked(), width < 1640);
    // A click into the first line's quantity, typing over it.
    QLineEdit* qty = cellEdit(table, 0, T::Qty);
    QTest::mouseClick(qty, Qt::LeftButton);
    ASSERT_TRUE(qty->hasFocus());
    QTest::keyClick(qty, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(qty, QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(lines->lineItems->at(0).qty.value_or(0), 3);
    EXPECT_EQ(cellEdit(table, 0, T::GrossAmt)->text(), "30.00");
    // From the description, Tab by Tab.
    QTest::mouseClick(cellEdit(table, 0, T::Description), Qt::LeftButton);
    ASSERT_TRUE(cellEdit(table, 0, T::Description)->hasFocus());
    struct Stop {
      int line;
      RowItemType column;
      bool chooser;
    };
    // The HSN/SAC cell shows the item's code and takes no typing: no stop.
    const Stop expected[] = {{0, T::Qty, false},        {0, T::Unit, false},
                             {0, T::PriceUnit, false},   {0, T::PriceUnit, true},   {0, T::Discount, false},
                             {0, T::Discount, true},     {0, T::FreightUnit, false}, {0, T::DeliveryUnit, false},
                             {0, T::GSTRate, false},     {0, T::Cess, false},       {0, T::Cess, true},
                             {0, T::AddCess, false},     {1, T::Item, false}};
    // Side by side the cells are read from left to right; stacked, the entries of a column from
    // top to bottom before the next column.
    const Stop stackedOrder[] = {{0, T::Qty, false},         {0, T::Unit, false},
                                 {0, T::GSTRate, false},    {0, T::PriceUnit, false},   {0, T::PriceUnit, true},
                                 {0, T::Discount, false},   {0, T::Discount, true},     {0, T::Cess, false},
                                 {0, T::Cess, true},        {0, T::FreightUnit, false}, {0, T::DeliveryUnit, false},
                                 {0, T::AddCess, false},    {1, T::Item, false}};
    const Stop* order = view.stacked() ? stackedOrder : expected;
    for (int k = 0; k < 13; ++k) {
      const Stop& stop = order[k];
      SCOPED_TRACE(RowItemTypes::toString(stop.column).toStdString() + (stop.chooser ? " kind" : "") + " of line " +
                   std::to_string(stop.line + 1));
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      QTest::keyClick(focused, Qt::Key_Tab);
      test::settle();
      QWidget* want = stop.chooser ? static_cast<QWidget*>(cellSelector(view.table(), stop.line, stop.column))
                                   : static_cast<QWidget*>(cellEdit(view.table(), stop.line, stop.column));
      ASSERT_NE(want, nullptr);
      ASSERT_EQ(QApplication::focusWidget(), want);
    }
    // Backtab goes back the same way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    test::settle();
    EXPECT_EQ(QApplication::focusWidget(), cellEdit(view.table(), 0, T::AddCess));
  }
}

TEST_F(EditorViewsTest, TheItemsTableShowsTheDiscountKindItsArithmeticApplies) {
  data::CommonLineItems flat = pricedLine("Pen", 1, 100);
  flat.discount_value = 5;
  flat.discount_type = data::FlatPercentageOptions::flat;
  flat.calculatePrice();
  // A line stored with a discount and no kind was reckoned as a percentage.
  data::CommonLineItems unmarked = pricedLine("Ink", 2, 50);
  unmarked.discount_value = 10;
  unmarked.calculatePrice();
  ASSERT_DOUBLE_EQ(*unmarked.total_discount_amount, 10);
  auto lines = tableLines({emptyLine(), flat, unmarked});
  ItemsTableView view(lines.get(), "INV", std::string("acc"));
  view.resize(1200, 300);
  view.show();
  test::settle();
  QTableWidget* table = view.table();
  ASSERT_NE(table, nullptr);
  // A line without a kind shows Flat and holds it; a stored Flat shows Flat; the stored
  // percentage shows as one and keeps its amounts.
  EXPECT_EQ(cellSelector(table, 0, RowItemType::Discount)->currentText(), "Flat");
  EXPECT_EQ(lines->lineItems->at(0).discount_type, data::FlatPercentageOptions::flat);
  EXPECT_EQ(cellSelector(table, 0, RowItemType::Cess)->currentText(), "Percentage(%)");
  EXPECT_EQ(cellSelector(table, 1, RowItemType::Discount)->currentText(), "Flat");
  EXPECT_EQ(cellSelector(table, 2, RowItemType::Discount)->currentText(), "Percentage(%)");
  EXPECT_DOUBLE_EQ(*lines->lineItems->at(2).total_discount_amount, 10);

  typeInto(cellEdit(table, 0, RowItemType::Qty), QStringLiteral("2"));
  typeInto(cellEdit(table, 0, RowItemType::PriceUnit), QStringLiteral("450"));
  typeInto(cellEdit(table, 0, RowItemType::Discount), QStringLiteral("10"));
  const auto& line = lines->lineItems->at(0);
  EXPECT_EQ(cellSelector(table, 0, RowItemType::Discount)->currentText(), "Flat");
  EXPECT_EQ(line.discount_type, data::FlatPercentageOptions::flat);
  EXPECT_DOUBLE_EQ(*line.total_discount_amount, 20);  // 10 off each of the two, as shown
  EXPECT_EQ(cellEdit(table, 0, RowItemType::GrossAmt)->text(), "880.00");

  // Choosing Percentage(%) takes the value as a percentage.
  QComboBox* kind = cellSelector(table, 0, RowItemType::Discount);
  kind->setFocus();
  QTest::keyClick(kind, Qt::Key_Down);
  EXPECT_EQ(kind->currentText(), "Percentage(%)");
  EXPECT_EQ(line.discount_type, data::FlatPercentageOptions::percentage);
  EXPECT_DOUBLE_EQ(*line.total_discount_amount, 90);  // 10 % of 900
  EXPECT_EQ(cellEdit(table, 0, RowItemType::GrossAmt)->text(), "810.00");
}

TEST_F(EditorViewsTest, TheItemsTableRemovesLinesAndAddsTheStoredCess) {
  // Two lines as read from a stored document: the cess is in total_cess_amount only.
  data::CommonLineItems first = pricedLine("Pen", 1, 100);
  data::CommonLineItems second = pricedLine("Ink", 2, 50);
  first.cessAmount.reset();
  first.total_cess_amount = 12.5;  // 10 of cess and 2.5 of additional cess
  first.add_cess = 2.5;
  second.cessAmount.reset();
  second.total_cess_amount = 4;
  auto lines = tableLines({first, second});
  ItemsTableView view(lines.get(), "INV", std::string("acc"));
  view.resize(1200, 300);
  view.show();
  test::settle();
  QTableWidget* table = view.table();
  ASSERT_NE(table, nullptr);
  auto total = [&](RowItemType column) {
    auto* label = qobject_cast<QLabel*>(cell(view.table(), view.table()->rowCount() - 1, column));
    return label ? label->text() : QString();
  };
  EXPECT_EQ(total(RowItemType::Cess), "₹ 14.00");
  EXPECT_EQ(total(RowItemType::AddCess), "₹ 2.50");

  auto removers = view.findChildren<QToolButton*>(QStringLiteral("removeLine"));
  ASSERT_EQ(removers.size(), 2);
  removers.front()->click();  // the first row's
  test::settle();
  ASSERT_EQ(lines->lineItems->size(), 1u);
  EXPECT_EQ(lines->lineItems->at(0).item_name, "Ink");
  ASSERT_NE(view.table(), nullptr);
  EXPECT_EQ(view.table()->rowCount(), 2);
  EXPECT_EQ(cellEdit(view.table(), 0, RowItemType::SerialNo)->text(), "1");
  EXPECT_EQ(cellEdit(view.table(), 0, RowItemType::Item)->text(), "Ink");
  EXPECT_DOUBLE_EQ(lines->totalAmount, 100);
  EXPECT_EQ(total(RowItemType::Cess), "₹ 4.00");
}

// The invoice's settings in use cannot be read (a header's options are no list): the line editor
// says so once, naming the module, and offers the fields of the settings it came with, the
// discount among them. A discount of nothing shows no sign.
TEST_F(EditorViewsTest, TheLineEditorSaysOnceThatSettingsCannotBeReadAndOffersTheDelivered) {
  MetaDataBloc& meta = app->scope().read<MetaDataBloc>();
  data::ModuleSettings* invoice = meta.moduleSetting("INV");
  ASSERT_NE(invoice, nullptr);
  for (Json& header : invoice->currentJsonList)
    if (header["title"] == "Item Setting") header["options"] = "none";
  std::vector<std::string> said;
  const auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { said.push_back(t.toStdString()); });
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    app->navigator().push(QString::fromLatin1(routes::commonAddItem),
                          QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("INV")}, {QStringLiteral("isGst"), true}});
    test::settle();
    auto* screen = qobject_cast<CommonAddItemScreen*>(app->navigator().currentWidget());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->findChild<TextFormFieldWithDropdown*>(QStringLiteral("discount")), nullptr);
    auto* discount = screen->findChild<QLabel*>(QStringLiteral("Discount"));
    ASSERT_NE(discount, nullptr);
    EXPECT_EQ(discount->text(), "₹ 0.00");
    if (opening == 1) {
      // Typed: 2 at 100 with 10 off shows the sign before a real amount.
      auto type = [&](const char* name, const char* text) {
        QLineEdit* e = screen->findChild<TextFormFieldWithDropdown*>(QString::fromLatin1(name))->lineEdit();
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClicks(e, QString::fromLatin1(text));
      };
      type("quantity", "2");
      type("price", "100");
      type("discount", "10");
      EXPECT_EQ(discount->text(), "-₹ 20.00");
    }
    app->navigator().pop();
    test::settle();
  }
  setSnackBarObserver(previous);
  EXPECT_EQ(std::count(said.begin(), said.end(), "The Sales Invoice settings cannot be read: the settings it came with are used"),
            1);
}

TEST_F(EditorViewsTest, TheLineEditorOpensStoredValuesWithAllTheirDigits) {
  // The invoice's settings show the cess field (the delivered ones keep it off).
  MetaDataBloc& meta = app->scope().read<MetaDataBloc>();
  data::ModuleSettings* invoice = meta.moduleSetting("INV");
  ASSERT_NE(invoice, nullptr);
  {
    HeaderList tiles = readHeaderList(invoice->currentJsonList);
    auto& gst = findHeader(tiles, headers::gstTaxes);
    gst.toggleTile("cess").isEnabled.set(true);
    findHeader(tiles, headers::itemSetting).toggleTile("taxTypeAllow").isEnabled.set(true);
    invoice->currentJsonList = writeHeaderList(tiles);
  }
  data::CommonLineItems stored = pricedLine("Steel Bottle", 1.25, 99.99);
  stored.cess = 0.125;
  stored.gst_rate = 18;
  stored.discount_value = 2.5;  // no kind stored: taken as a percentage
  stored.calculatePrice();
  app->navigator().push(QString::fromLatin1(routes::commonAddItem),
                        QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("INV")},
                                    {QStringLiteral("isGst"), true},
                                    {QStringLiteral("lineItem"), QVariant::fromValue(stored)},
                                    {QStringLiteral("index"), 0},
                                    {QStringLiteral("canEditBalance"), true}});
  test::settle();
  auto* screen = qobject_cast<CommonAddItemScreen*>(app->navigator().currentWidget());
  ASSERT_NE(screen, nullptr);
  test::settle();
  auto field = [&](const char* name) {
    auto* f = screen->findChild<TextFormFieldWithDropdown*>(QString::fromLatin1(name));
    return f ? f : nullptr;
  };
  ASSERT_NE(field("quantity"), nullptr);
  EXPECT_EQ(field("quantity")->lineEdit()->text(), "1.25");
  ASSERT_NE(field("price"), nullptr);
  EXPECT_EQ(field("price")->lineEdit()->text(), "99.99");
  ASSERT_NE(field("cess"), nullptr);
  EXPECT_EQ(field("cess")->lineEdit()->text(), "0.125");
  if (auto* discount = field("discount")) {
    EXPECT_EQ(discount->lineEdit()->text(), "2.5");
    ASSERT_NE(discount->dropDown(), nullptr);
    EXPECT_EQ(discount->dropDown()->currentText(), "Percentage(%)");
  }
  shoot(screen, "line_item_editor_stored");
}

// A lookup that waits on the worker until the test lets it answer.
struct SlowLookup {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::vector<QString> asked;
  void setOpen(bool value) {
    {
      std::lock_guard lock(mutex);
      open = value;
    }
    changed.notify_all();
  }
  std::vector<QString> texts() {
    std::lock_guard lock(mutex);
    return asked;
  }
};

TEST_F(EditorViewsTest, TheTypeAheadLooksUpOnTheWorkerAndQueuesOneRequest) {
  auto slow = std::make_shared<SlowLookup>();
  QWidget window;
  window.resize(400, 400);
  auto* field = new SuggestField(
      [slow](const QString& text) -> SuggestField::Lookup {
        return [slow, text] {
          std::unique_lock lock(slow->mutex);
          slow->asked.push_back(text);
          slow->changed.wait(lock, [&] { return slow->open; });
          return std::vector<SuggestField::Row>{{text + QStringLiteral(" one")}, {text + QStringLiteral(" two")}};
        };
      },
      {}, {QStringLiteral("Item Name"), 200, {}}, &window);
  window.show();
  QApplication::setActiveWindow(&window);
  QTest::mouseClick(field, Qt::LeftButton);  // the user clicks into it
  QCoreApplication::processEvents();
  ASSERT_TRUE(field->hasFocus());
  // The first lookup waits on the worker; the window goes on and shows the loading state.
  EXPECT_TRUE(field->loading());
  EXPECT_EQ(field->shownRows(), QStringList{"Loading…"});
  // A burst of keys while the first lookup waits: one request waits behind it (the field asks
  // when the keys pause), for the text as it is when the answer comes.
  QTest::keyClicks(field, QStringLiteral("ab"));
  QTest::keyClick(field, Qt::Key_C);
  ASSERT_TRUE(kv::test::waitUntil([&] { return field->requestQueued(); })) << "no request waits";
  // The first lookup may wait behind earlier work on the worker before it begins.
  ASSERT_TRUE(kv::test::waitUntil([&] { return !slow->texts().empty(); }));
  field->askNow();  // asked again meanwhile: still the one waiting request
  EXPECT_TRUE(field->requestQueued());
  EXPECT_EQ(slow->texts().size(), 1u);

  slow->setOpen(true);
  ASSERT_TRUE(kv::test::waitUntil([&] { return slow->texts().size() >= 2 && !field->loading(); }));
  test::settle();
  // The first answer came, then exactly one more request for the text then in the field.
  EXPECT_EQ(slow->texts(), (std::vector<QString>{"", "abc"}));
  EXPECT_FALSE(field->loading());
  EXPECT_EQ(field->shownRows(), (QStringList{"abc one", "abc two"}));
  EXPECT_TRUE(field->boxOpen());

  // An answer that arrives after the field lost the focus opens no box.
  slow->setOpen(false);
  field->askNow();
  EXPECT_TRUE(field->loading());
  field->clearFocus();
  EXPECT_FALSE(field->boxOpen());
  slow->setOpen(true);
  EXPECT_TRUE(kv::test::waitUntil([&] { return !field->loading(); }));
  test::settle();
  EXPECT_FALSE(field->boxOpen());
  EXPECT_EQ(slow->texts().size(), 3u);
}

TEST_F(EditorViewsTest, TheAddedItemsTotalsShowTheQuantityWithoutACurrencySign) {
  auto lines = std::make_unique<CommonAddedItemSectionController>(nullptr, "SDC", false);
  lines->metaDataBloc = &app->scope().read<MetaDataBloc>();
  data::CommonLineItems line;
  line.item_name = "Steel Bottle";
  line.qty = 3;
  line.unit_price = 450;
  lines->lineItems->push_back(line);
  lines->totalQty = 3;
  lines->subTotal = 1350;
  std::unique_ptr<QWidget> section(commonAddedItemSection(lines.get(), true, false, false));
  test::settle();
  QStringList totals;
  for (auto* l : section->findChildren<QLabel*>())
    if (l->text().startsWith("Total Quantity:") || l->text().startsWith("Sub Total:")) totals << l->text().simplified();
  EXPECT_TRUE(totals.contains("Total Quantity: 3.00")) << totals.join(" | ").toStdString();
  EXPECT_TRUE(totals.contains("Sub Total: ₹ 1,350.00")) << totals.join(" | ").toStdString();
}

TEST_F(EditorViewsTest, DrawerSwitchesChangeTheWorkingCopy) {
  auto controller = makeSettingsController(app->scope().read<MetaDataBloc>(), "INV", {});
  bool closed = false;
  AddCommonJournalSettingsDrawer drawer(controller.get(), [&] { closed = true; }, [] {});
  drawer.resize(300, 640);
  drawer.show();
  shoot(&drawer, "settings_drawer");
  auto rows = drawer.findChildren<QWidget*>(QStringLiteral("settingsSwitchRow"));
  ASSERT_EQ(rows.size(), 5);
  auto* phone = rows[3]->findChild<SwitchButton*>();
  ASSERT_TRUE(phone->isChecked());
  phone->click();
  EXPECT_FALSE(controller->tempData()->mainSettings[0]->toggle("searchPhone"));
  EXPECT_TRUE(controller->data()->mainSettings[0]->toggle("searchPhone"));
  EXPECT_NE(drawer.findChild<QPushButton*>(QStringLiteral("moreSettings")), nullptr);

  AddCommonJournalSettings page(controller.get());
  page.resize(960, 640);
  page.show();
  shoot(&page, "more_settings");
  page.resize(360, 690);  // a phone held upright
  shoot(&page, "more_settings_phone");
  EXPECT_GT(page.findChildren<SwitchButton*>().size(), 20);
}

}  // namespace
}  // namespace kv::app::editor
