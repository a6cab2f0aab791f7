/*
 * Checks the item editor, from the rules of its controller down to the keys pressed in its pickers
 * and dialogs. Tests write items and categories through the fixture, get a loaded
 * NewAddInventoryController from open(), change it by its setters or through an
 * AddInventoryScreen, and save it with saveWith(), which returns the message shown. The outcome is
 * then read from the database rows or from a controller opened anew. Pickers and dialogs open over
 * a plain window and report through callbacks. Loading, saving and redrawing finish later, so
 * settle() comes before such a result is looked at.
 */
#include "inventory/item_editor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListView>
#include <QTableView>
#include <QTest>

#include "app/inventory/inventory_fixture.h"
#include "inventory/item_editor_controller.h"
#include "inventory/item_pickers.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/search_drop_down.h"
#include "app/real_input.h"
#include <QApplication>

namespace kv::app::inventory {
namespace {

using test::settle;

class ItemEditorTest : public test::InventoryFixture {
 protected:
  // Without a uuid this is a new item; with one it is the stored item, or a copy of it if
  // `duplicate` is set. The metadata and both connections have to be in place before onInit(),
  // which starts loading and may already need them.
  std::unique_ptr<NewAddInventoryController> open(bool duplicate = false, bool product = true,
                                                  std::optional<std::string> uuid = std::nullopt) {
    auto c = std::make_unique<NewAddInventoryController>(duplicate, product, std::move(uuid));
    c->metaDataBloc = &metaData;
    QObject::connect(c.get(), &editor::EditorController::messageShown, c.get(),
                     [this](const QString& text, SnackBarTypes) { messages.push_back(text.toStdString()); });
    QObject::connect(c.get(), &NewAddInventoryController::saved, c.get(), [this] { ++saves; });
    c->onInit();
    settle();
    EXPECT_FALSE(c->isLoading);
    return c;
  }
  // Saves and reports the message shown.
  std::string saveWith(NewAddInventoryController& c) {
    // Emptied first, so that a message from an earlier save cannot pass for this one's. An empty
    // result means that the save showed nothing.
    messages.clear();
    c.saveInventory();
    settle();
    return messages.empty() ? std::string() : messages.back();
  }
  // Needs at least one unit in the metadata. The reference points into the metadata's own list.
  const data::InventoryUnit& unit() const { return metaData.inventoryUnits.front(); }
  static std::vector<db::Txn_stock_movement> openingOf(const std::string& item) {
    // The opening stock is kept as a movement of its own module type, so movements made by
    // documents are not counted here.
    return db::Txn_stock_movement().select().inventory_uuid().equals(item).and_().module_type().equals("OPBL").toList();
  }
  std::vector<std::string> messages;
  // Counts the saves of all controllers opened in a test; saveWith() does not reset it.
  int saves = 0;
};

TEST_F(ItemEditorTest, SaveChecksInOrder) {
  // `fill` brings a new item to the state to be checked. An empty message means that the item may
  // be saved.
  struct Case {
    const char* name;
    std::function<void(NewAddInventoryController&)> fill;
    const char* message;
  };
  // Supplies name, code and unit, so that in the cases using it a stock rule is the first one
  // broken.
  auto named = [this](NewAddInventoryController& c) {
    c.setName("Rice");
    c.setCode("P1");
    c.choosePrimaryUnit(unit());
  };
  // The message expected is that of the first rule broken, in this order: name, unit (for products
  // only), code, then quantity, price and date of the opening stock. An item with just a name
  // lacks both unit and code, and the unit is asked for. A minimum level by itself calls for none
  // of the opening figures.
  const std::vector<Case> cases = {
      {"nothing", [](auto&) {}, "Item Name is mandatory"},
      {"name erased", [](auto& c) { c.setName("R"); c.setName(""); }, "Item Name is mandatory"},
      {"product without unit, before the code", [](auto& c) { c.setName("Rice"); }, "Item Unit is mandatory"},
      {"service without unit", [](auto& c) { c.setName("Repair"); c.setKind(false); }, "Item Code is mandatory"},
      {"price only", [&](auto& c) { named(c); c.setStockNumber(StockField::unitPrice, "5"); }, "Enter quantity in hand"},
      {"quantity 0", [&](auto& c) { named(c); c.setStockNumber(StockField::openingBalance, "0"); },
       "Please enter quantity more than zero"},
      {"no price", [&](auto& c) { named(c); c.setStockNumber(StockField::openingBalance, "3"); }, "Enter unit price"},
      {"price 0", [&](auto& c) {
         named(c);
         c.setStockNumber(StockField::openingBalance, "3");
         c.setStockNumber(StockField::unitPrice, "0");
       }, "Please enter unit price more than zero"},
      {"no date", [&](auto& c) {
         named(c);
         c.setStockNumber(StockField::openingBalance, "3");
         c.setStockNumber(StockField::unitPrice, "2");
       }, "Select opening date"},
      {"levels only", [&](auto& c) { named(c); c.setStockNumber(StockField::minQty, "4"); }, ""},
  };
  for (const auto& k : cases) {
    // A new controller for each case, so that nothing typed in one carries over to the next.
    auto c = open();
    k.fill(*c);
    EXPECT_EQ(c->validate(), k.message) << k.name;
  }
}

TEST_F(ItemEditorTest, DiscountKindFollowsTheAmountTyped) {
  auto c = open();
  using F = data::FlatPercentageOptions;
  // 150 cannot be a percentage, so the kind turns to flat; 15 turns it back.
  c->setDiscountText(PriceSide::sales, "150");
  EXPECT_EQ(c->salesDiscountType(), F::flat);
  c->setDiscountText(PriceSide::sales, "15");
  EXPECT_EQ(c->salesDiscountType(), F::percentage);
  c->chooseDiscountType(PriceSide::sales, "Flat");
  // Typing decides last: the kind goes back to percentage although "Flat" was chosen by hand just
  // before.
  c->setDiscountText(PriceSide::sales, "15");
  EXPECT_EQ(c->inventoryDetail.sales_details.discount_type, F::percentage);
  EXPECT_EQ(c->inventoryDetail.sales_details.discount, 15.0);
  // The cess follows the same rule as the discount: an amount over 100 is flat.
  c->setCessText("101");
  EXPECT_EQ(c->inventoryDetail.gst_details.cess_type, F::flat);
  // An emptied price is unset, not zero.
  c->setPriceText(PriceSide::sales, "12");
  c->setPriceText(PriceSide::sales, "");
  EXPECT_FALSE(c->inventoryDetail.sales_details.unit_price);
  c->chooseTaxType(PriceSide::purchase, "Without Tax");
  EXPECT_EQ(c->inventoryDetail.purchase_details.tax_type, data::TaxType::withOutTax);
  // A price is shown with every digit it has.
  EXPECT_EQ(priceText(12.55), "12.55");
  EXPECT_EQ(priceText(125.99), "125.99");
  EXPECT_EQ(priceText(40.0), "40");
  EXPECT_EQ(priceText(std::nullopt), "");
}

TEST_F(ItemEditorTest, FieldsKeepWhatWasTyped) {
  auto c = open();
  AddInventoryScreen screen(c.get());
  screen.resize(1280, 800);
  screen.show();
  settle();
  // A named field may hold more than one line edit, so the one that shows is taken. Returns null
  // if the field is missing or has none in sight.
  auto edit = [&](const char* name) -> QLineEdit* {
    auto* w = screen.findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) return nullptr;
    for (auto* e : w->findChildren<QLineEdit*>())
      if (e->isVisibleTo(&screen)) return e;
    return nullptr;
  };
  QLineEdit* price = edit("salesPrice");
  ASSERT_NE(price, nullptr);
  // The keys arrive one at a time, so the text passes through "125." on its way. Writing the
  // number back into the field at that point would lose the decimal point and give 12599.
  QTest::keyClicks(price, QStringLiteral("125.99"));
  EXPECT_EQ(c->inventoryDetail.sales_details.unit_price, 125.99);
  // A save refused (no name yet) redraws the form: the fields still show what was typed.
  EXPECT_FALSE(saveWith(*c).empty());
  settle();
  // The redraw may have replaced the line edit, so it is looked up again and `price` is no longer
  // used.
  ASSERT_NE(edit("salesPrice"), nullptr);
  EXPECT_EQ(edit("salesPrice")->text(), "125.99");
  EXPECT_EQ(c->inventoryDetail.sales_details.unit_price, 125.99);
}

TEST_F(ItemEditorTest, TheLocationKeepsEveryCharacterThroughAnEdit) {
  auto stored = item("Drill", "P5");
  stored.primary_unit_uuid = unit().uuid;
  stored.stock_details.opening_balance = 10;  // the stock panel opens with the item
  stored.stock_details.unit_price = 5;
  stored.stock_details.opening_date = 1'700'000'000'000;
  stored.stock_details.location = "Rack 2";
  const std::string uuid = save(stored);
  // The field is part of the stock panel, so the result is null while that is not built.
  auto locationField = [](QWidget& screen) -> QLineEdit* {
    auto* w = screen.findChild<QWidget*>(QStringLiteral("location"));
    return w ? w->findChild<QLineEdit*>() : nullptr;
  };
  // Every character a location may hold in a store room, ":" and "|" among them.
  const QString typed = QStringLiteral("Bay:3|Shelf/4 #5 \\ Ünit-6 (top) & 7% \"A\" ;,.*?<>_+=~`@$^[]{}'!");
  {
    // The block ends the first screen and controller before the item is opened again, so the text
    // seen later can come from the database only. The screen is declared after the controller it
    // points to and is therefore destroyed before it.
    auto c = open(false, true, uuid);
    AddInventoryScreen screen(c.get());
    screen.resize(1280, 800);
    screen.show();
    settle();
    QLineEdit* location = locationField(screen);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->text(), "Rack 2");
    // The old text is removed and the new one typed by key events, so the field's own input
    // handling is part of the test, which setText() would bypass.
    location->setFocus();
    location->selectAll();
    QTest::keyClick(location, Qt::Key_Backspace);
    QTest::keyClicks(location, typed);
    EXPECT_EQ(location->text(), typed);
    EXPECT_EQ(saveWith(*c), "Inventory saved successfully");
  }
  // The location is not in the item's row but in the stock row that it points to. If either is
  // missing, a default row comes back and the comparison fails.
  const auto row = db::Inventory().select().uuid().equals(uuid).toSingleOrDefault();
  const auto stock = db::Inventory_stock_detail().select().uuid().equals(row.stock_details_uuid.value_or("")).toSingleOrDefault();
  EXPECT_EQ(QString::fromStdString(stock.location.value_or("")), typed);
  // Opened again, the field shows it whole.
  auto again = open(false, true, uuid);
  AddInventoryScreen screen(again.get());
  settle();
  ASSERT_NE(locationField(screen), nullptr);
  EXPECT_EQ(locationField(screen)->text(), typed);
}

// The title says what the screen does: a new item and a duplicate are added, a stored item is
// edited; the stock the item starts with is labelled as its opening stock, not what is in hand.
TEST_F(ItemEditorTest, TheTitleSaysAddOrEditAndTheOpeningStockIsLabelledSo) {
  auto stored = item("Hammer", "P9");
  stored.stock_details.opening_balance = 4;
  stored.stock_details.unit_price = 50;
  const std::string uuid = save(stored);
  struct Case {
    const char* name;
    bool duplicate;
    std::optional<std::string> uuid;
    QString title;
  };
  // A duplicate has the uuid of its source and still counts as an addition; the title cannot be
  // chosen by the presence of a uuid alone.
  for (const Case& k : {Case{"new", false, std::nullopt, "Add Inventory"}, Case{"duplicate", true, uuid, "Add Inventory"},
                        Case{"stored", false, uuid, "Edit Inventory"}}) {
    auto c = open(k.duplicate, true, k.uuid);
    AddInventoryScreen screen(c.get());
    screen.resize(1280, 800);
    screen.show();
    settle();
    auto* title = screen.findChild<QLabel*>(QStringLiteral("appBarTitle"));
    ASSERT_NE(title, nullptr) << k.name;
    EXPECT_EQ(title->text(), k.title) << k.name;
    auto* opening = screen.findChild<QWidget*>(QStringLiteral("openingBalance"));
    ASSERT_NE(opening, nullptr) << k.name;
    // The caption may be a label or the placeholder of the line edit, so both are gathered.
    // filter() matches parts of a text, so an added mark such as an asterisk does no harm.
    QStringList texts;
    for (auto* l : opening->findChildren<QLabel*>()) texts << l->text();
    for (auto* e : opening->findChildren<QLineEdit*>()) texts << e->placeholderText();
    EXPECT_FALSE(texts.filter(QStringLiteral("Opening Stock")).isEmpty()) << k.name << " " << texts.join("|").toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Quantity in hand")).isEmpty()) << k.name;
  }
}

TEST_F(ItemEditorTest, EditingOpensTheStoredItemAndReplacesItsOpeningStock) {
  const std::string tools = category("Tools");
  // A sub-category, so that opening the item has to look below the top level to find its category.
  const std::string spanners = category("Spanners", tools);
  auto stored = item("Wrench", "P7");
  stored.primary_unit_uuid = unit().uuid;
  stored.category_uuid = spanners;
  stored.gst_details.rate = 18;
  stored.stock_details.opening_balance = 10;
  stored.stock_details.unit_price = 5;
  stored.stock_details.opening_date = 1'700'000'000'000;
  const std::string uuid = save(stored);
  // Makes the item inactive, to see further down that an edit does not bring it back into use.
  data::InventoryService::activeInactiveInventory(true, uuid);

  auto c = open(false, true, uuid);
  EXPECT_EQ(c->saveLabel(), "Update");
  EXPECT_EQ(c->selectedPrimaryUnit()->uuid, unit().uuid);
  EXPECT_EQ(c->selectedCategory()->name, "Spanners");  // found under its parent
  ASSERT_TRUE(c->selectedGstRate());
  // The item was given a percentage and not a particular rate, and more than one rate may have 18.
  // The loop stops at the first of them, which is the one the editor should have selected.
  for (const auto& rate : metaData.gstRates) {
    if (rate.rate != 18.0) continue;
    EXPECT_EQ(c->selectedGstRate()->uuid, rate.uuid);  // the first rate of 18
    break;
  }
  EXPECT_TRUE(c->stockPanelStartsOpen());

  // Only the quantity changes; price and date stay as loaded. The save has to put the new figure
  // in place of the old movement: one row with 12, not a second one beside the 10.
  c->setStockNumber(StockField::openingBalance, "12");
  EXPECT_EQ(saveWith(*c), "Inventory saved successfully");
  EXPECT_EQ(saves, 1);
  auto opening = openingOf(uuid);
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_EQ(opening[0].qty, 12.0);
  EXPECT_EQ(db::Inventory().select().uuid().equals(uuid).toSingleOrDefault().active, 0);  // still inactive

  auto again = open(false, true, uuid);
  // Emptying quantity and price takes the opening stock away: the save goes through and no opening
  // movement remains.
  again->setStockNumber(StockField::openingBalance, "");
  again->setStockNumber(StockField::unitPrice, "");
  EXPECT_EQ(saveWith(*again), "Inventory saved successfully");
  EXPECT_TRUE(openingOf(uuid).empty());
  // The stock row now holds no quantity: the item still saves as it reads back.
  auto third = open(false, true, uuid);
  EXPECT_EQ(third->validate(), "");
  EXPECT_EQ(saveWith(*third), "Inventory saved successfully");
}

TEST_F(ItemEditorTest, DuplicateIsANewItemWithItsOwnRows) {
  auto source = item("Bolt", "P1");
  source.barcode = "B-1";
  source.primary_unit_uuid = unit().uuid;
  source.sales_details.unit_price = 4;
  source.stock_details.opening_balance = 2;
  source.stock_details.unit_price = 3;
  source.stock_details.opening_date = 1'700'000'000'000;
  const std::string uuid = save(source);
  // Kept to show at the end that the source was not touched.
  const auto before = db::Inventory().select().uuid().equals(uuid).toSingleOrDefault();

  auto c = open(true, true, uuid);
  EXPECT_EQ(c->saveLabel(), "Save");
  // Code and barcode identify one item, so the copy starts without them.
  EXPECT_FALSE(c->inventoryDetail.code);
  EXPECT_FALSE(c->inventoryDetail.barcode);
  c->setCode("P1");
  // A refused save leaves the controller usable: `saves` stays at 0, and the same controller
  // succeeds once the code is changed.
  EXPECT_EQ(saveWith(*c), "Item code is already linked with another item");
  EXPECT_EQ(saves, 0);
  c->setCode("P2");
  EXPECT_EQ(saveWith(*c), "Inventory saved successfully");
  const auto copy = db::Inventory().select().code().equals("P2").toSingleOrDefault();
  ASSERT_TRUE(copy.uuid);
  // The copy needs detail rows of its own. If it pointed to those of its source, editing one item
  // would change the prices or stock of the other.
  EXPECT_NE(copy.uuid, before.uuid);
  EXPECT_NE(copy.audit_uuid, before.audit_uuid);
  EXPECT_NE(copy.sales_details_uuid, before.sales_details_uuid);
  EXPECT_NE(copy.stock_details_uuid, before.stock_details_uuid);
  // One opening movement each: the copy's stock is written for the copy and not added to the
  // source.
  EXPECT_EQ(openingOf(*copy.uuid).size(), 1u);
  EXPECT_EQ(openingOf(uuid).size(), 1u);
  const auto after = db::Inventory().select().uuid().equals(uuid).toSingleOrDefault();
  EXPECT_EQ(after.code, "P1");
  EXPECT_EQ(after.sales_details_uuid, before.sales_details_uuid);
}

TEST_F(ItemEditorTest, ItemTypeDecidesTheKindOfANewItemOnly) {
  const std::string service = save(item("Repair", "S1", false));
  data::InventoryService::activeInactiveInventory(true, service);
  invt()["general"]["itemType"] = "Services";
  // A product is asked for, but the settings name services only and they win. The next pair shows
  // the same the other way round.
  auto fresh = open(false, true);
  EXPECT_FALSE(fresh->isItemProduct());
  EXPECT_FALSE(fresh->offersProduct());
  EXPECT_TRUE(fresh->offersServices());
  invt()["general"]["itemType"] = "Product";
  EXPECT_TRUE(open(false, false)->isItemProduct());

  // An inactive service edited while the settings name products only stays an inactive service.
  auto edited = open(false, true, service);
  // For a stored item its own kind counts, above both the argument of open() and the settings.
  EXPECT_FALSE(edited->isItemProduct());
  edited->choosePrimaryUnit(unit());
  EXPECT_EQ(saveWith(*edited), "Inventory saved successfully");
  const auto stored = db::Inventory().select().uuid().equals(service).toSingleOrDefault();
  EXPECT_EQ(stored.is_product, 0);
  EXPECT_EQ(stored.active, 0);
}

TEST_F(ItemEditorTest, CategoriesSearchPickAndAdd) {
  const std::string cables = category("Cables");
  const std::string office = category("Office");
  category("Pens", office);
  const std::string tabs = category("Tabs", office);
  category("Paint");
  auto c = open();
  // "ab" is found in "Cables" and, one level down, in "Tabs". The second brings in its parent
  // Office with Pens as well, while Paint drops out.
  c->filterCategoryList("ab");
  ASSERT_EQ(c->filteredCategories().size(), 2u);
  EXPECT_EQ(c->filteredCategories()[0].name, "Cables");
  EXPECT_EQ(c->filteredCategories()[1].subCategories.size(), 2u);  // all its sub-categories

  // A sub-category is picked as its parent's uuid, a colon and its place under the parent, counted
  // from 0: Pens is 0 and Tabs 1. A place that does not exist, such as 9, leaves the item without
  // a category, and a uuid alone picks the parent itself.
  c->onCategorySelected(QString::fromStdString(office) + ":1");
  EXPECT_EQ(c->selectedCategory()->name, "Tabs");
  EXPECT_EQ(c->inventoryDetail.category_uuid, tabs);
  c->onCategorySelected(QString::fromStdString(office) + ":9");
  EXPECT_FALSE(c->inventoryDetail.category_uuid);
  c->onCategorySelected(QString::fromStdString(cables));
  EXPECT_EQ(c->inventoryDetail.category_uuid, cables);

  // The add-category dialog: blanks are refused, surrounding blanks kept; a top-level category
  // made here can take a sub-category at once.
  AddCategoryForm form(c->categories);
  EXPECT_EQ(form.parentNames().front(), "Primary");
  // Spaces and a tab alone count as no name.
  form.name = "  \t ";
  form.save({});
  EXPECT_EQ(form.errorText(), "Please enter category name");
  // The new category comes back through the callback once it is written, so this stays empty until
  // settle() has run.
  std::optional<data::InventoryCategory> made;
  form.name = " Tools ";
  form.save([&](data::InventoryCategory m) { made = m; });
  settle();
  ASSERT_TRUE(made && made->uuid);
  EXPECT_EQ(db::Inventory_category().select().uuid().equals(*made->uuid).toSingleOrDefault().name, " Tools ");
  // Adds the category to the controller's list and also selects it for the item.
  c->onCategoryAdded(*made);
  EXPECT_EQ(c->categories.back().name, " Tools ");
  EXPECT_EQ(c->inventoryDetail.category_uuid, made->uuid);

  // A second form is made from the list as it is now, since the first one was built before " Tools
  // " existed. The parent is chosen by its exact name, blanks included.
  AddCategoryForm sub(c->categories);
  sub.chooseParent(" Tools ");
  sub.name = "Drills";
  std::optional<data::InventoryCategory> drills;
  sub.save([&](data::InventoryCategory m) { drills = m; });
  settle();
  ASSERT_TRUE(drills);
  c->onCategoryAdded(*drills);
  // The sub-category goes under its parent and not to the end of the top level.
  EXPECT_EQ(c->categories.back().subCategories.back().name, "Drills");
  // The search for "ab" is still the last one made, yet after an addition the whole list is
  // offered again.
  EXPECT_EQ(c->filteredCategories().size(), c->categories.size());
}

TEST(HsnSheet, SearchesCodesOnly) {
  const std::vector<data::HsnSacCode> codes = {{"1006", "Rice"}, {"998314", "IT design"}, {"1001", "Wheat 998"}};
  // "Wheat 998" has the digits in its description, so one match means that descriptions are not
  // searched.
  auto shown = filterHsnCodes(codes, "998");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].code, "998314");
  EXPECT_TRUE(filterHsnCodes(codes, "rice").empty());
  EXPECT_EQ(filterHsnCodes(codes, "").size(), 3u);
}

TEST(HsnSheet, ASearchNarrowsTheTableAndAClickPicksThatRowsCode) {
  QWidget window;
  window.resize(960, 640);
  window.show();
  const std::vector<data::HsnSacCode> codes = {
      {"1006", "Rice"},
      {"998314", "Information technology design and development services, including the design of networks"},
      {"998311", "Management consulting and management services"},
      {"1001", "Wheat and meslin"}};
  std::vector<std::string> picked;
  // The sheet may delete itself on closing. A QPointer then turns null, where a plain pointer
  // would dangle at the last check.
  QPointer<DialogOverlay> sheet = openHsnCodeSheet(&window, codes, [&](const std::string& code) { picked.push_back(code); });
  settle();
  auto* table = window.findChild<QTableView*>(QStringLiteral("hsnTable"));
  ASSERT_TRUE(table && table->isVisible());
  EXPECT_EQ(table->model()->rowCount(), 4);
  // The long description wraps: its row is taller than a one-line row.
  EXPECT_GT(table->rowHeight(1), table->rowHeight(0));

  auto* search = window.findChild<QLineEdit*>();
  ASSERT_TRUE(search);
  // Two codes remain, and their rows are renumbered: 998311 moves from row 2 to row 1. A click
  // that took the row number for a place in the full list would pick 998314.
  QTest::keyClicks(search, QStringLiteral("9983"));
  settle();
  ASSERT_EQ(table->model()->rowCount(), 2);
  EXPECT_EQ(table->model()->index(1, 1).data().toString(), "Management consulting and management services");
  // visualRect() gives coordinates of the viewport, so the click is sent there and not to the
  // table.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 1)).center());
  settle();
  EXPECT_EQ(picked, (std::vector<std::string>{"998311"}));
  EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
}

TEST_F(ItemEditorTest, CategorySheetListsEachCategoryWithItsSubCategoriesAndPicksTheClickedOne) {
  category("Cables");
  const std::string office = category("Office");
  category("Pens", office);
  category("Tabs", office);
  auto c = open();
  QWidget window;
  window.resize(960, 640);
  window.show();
  QPointer<DialogOverlay> sheet = openCategorySheet(&window, c.get());
  settle();
  auto* list = window.findChild<QListView*>(QStringLiteral("categoryList"));
  ASSERT_TRUE(list && list->isVisible());
  // Reads the model anew on each call, so the same helper serves before and after a search.
  auto names = [list] {
    QStringList out;
    for (int r = 0; r < list->model()->rowCount(); ++r) out << list->model()->index(r, 0).data().toString();
    return out;
  };
  EXPECT_EQ(names(), (QStringList{"Cables", "Office", "Pens", "Tabs"}));
  // Top-level categories in bold, their sub-categories set in under them.
  EXPECT_TRUE(list->model()->index(1, 0).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(list->model()->index(3, 0).data(Qt::FontRole).value<QFont>().bold());
  // As drawn: a sub-category's name starts 24 further right than its category's, and the current
  // row stands on the light blue of every picker's current row.
  list->setCurrentIndex(list->model()->index(1, 0));
  settle();
  // Grabbed after the current row is set and drawn, as the picture is used for both the indents
  // and the highlight.
  const QImage drawn = list->viewport()->grab().toImage();
  // Finds the leftmost dark pixel of a row by going through it column by column, which works
  // because dark text stands on a light ground. The row is cut to the picture, so no pixel outside
  // it is read. Returns -1 if the row has no dark pixel.
  auto textStart = [&](int row) {
    const QRect r = list->visualRect(list->model()->index(row, 0)) & drawn.rect();
    for (int x = r.left(); x <= r.right(); ++x)
      for (int y = r.top(); y <= r.bottom(); ++y)
        if (QColor(drawn.pixel(x, y)).lightness() < 128) return x;
    return -1;
  };
  // A row without text would give -1 and make the differences below meaningless.
  ASSERT_GE(textStart(1), 0);
  // Letters do not begin at the very edge of their cell and differ in this, hence the 3 pixels
  // allowed.
  EXPECT_NEAR(textStart(2) - textStart(1), 24, 3) << "Office at " << textStart(1) << ", Pens at " << textStart(2);
  EXPECT_NEAR(textStart(3) - textStart(0), 24, 3) << "Cables at " << textStart(0) << ", Tabs at " << textStart(3);
  // The sample is taken near the right edge, clear of the name. One row height further down lies
  // the row of Pens, which must not have the colour of the current row.
  const QRect current = list->visualRect(list->model()->index(1, 0));
  EXPECT_EQ(QColor(drawn.pixel(current.right() - 2, current.center().y())), argb(AppColors::lightBlue));
  EXPECT_NE(QColor(drawn.pixel(current.right() - 2, current.center().y() + current.height())),
            argb(AppColors::lightBlue));

  // A search that leaves nothing shows the empty state; one that matches brings the rows back.
  c->filterCategoryList("no such category");
  settle();
  EXPECT_FALSE(list->isVisible());
  c->filterCategoryList("tab");
  settle();
  ASSERT_TRUE(list->isVisible());
  // Office does not match by itself but stays as the parent of Tabs, with Pens beside it. That
  // puts Tabs in row 2, where the click below lands.
  EXPECT_EQ(names(), (QStringList{"Office", "Pens", "Tabs"}));

  // A click on a sub-category picks it and closes the sheet.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
  settle();
  ASSERT_TRUE(c->selectedCategory());
  EXPECT_EQ(c->selectedCategory()->name, "Tabs");
  EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
}

TEST_F(ItemEditorTest, FormFollowsTheSwitches) {
  // The switches are set before open(), so that the form is built with them.
  invt()["other"]["category"] = false;
  invt()["levels"]["stockLvl"] = false;
  invt()["general"]["barcodeScan"] = true;
  category("Tools");
  auto stored = item("Drill", "P5");
  // The item itself has the alert on, so the field is missing because of the settings and not for
  // want of a value.
  stored.stock_details.is_lvl_alert = true;
  stored.stock_details.location = "Rack 2";
  const std::string uuid = save(stored);
  auto c = open(false, true, uuid);
  AddInventoryScreen screen(c.get());
  settle();
  EXPECT_FALSE(screen.findChild<QWidget*>("categoryField"));
  EXPECT_FALSE(screen.findChild<QWidget*>("stockLevelAlert"));
  EXPECT_TRUE(screen.findChild<QWidget*>("barcode"));
  EXPECT_TRUE(screen.findChild<QWidget*>("stockPanel"));
  // No "Secondary Unit *" selector, the kind shown as a box.
  for (auto* d : screen.findChildren<CommonSearchDropDown*>()) EXPECT_NE(d->shownText(), "Secondary Unit *");
  // A stored item shows its own kind alone; there is no box for the other one.
  EXPECT_TRUE(screen.findChild<QWidget*>("kind_Product"));
  EXPECT_FALSE(screen.findChild<QWidget*>("kind_Services"));

  // A service has no stock panel.
  auto s = open(false, false);
  AddInventoryScreen serviceScreen(s.get());
  settle();
  // The kind is set while the screen is already there, so the panel has to be absent after this
  // change too and not just in a form built anew.
  s->setKind(false);
  settle();
  EXPECT_FALSE(serviceScreen.findChild<QWidget*>("stockPanel"));
}

// The SAC/HSN sheet by keys alone: typing searches and the first match shows as the current row at
// once (it showed none until Down), Down and Up move the highlighted code from it while the typing
// stays in the search field, Enter picks it (Down and Enter used to pick nothing and leave the
// sheet open); Esc closes it.
TEST(HsnSheet, KeysAlonePickACode) {
  QWidget window;
  window.resize(960, 640);
  // Key events go to the widget with the focus in the active window, so a window that is merely
  // shown is not enough.
  ASSERT_TRUE(kv::test::showActive(&window));
  const std::vector<data::HsnSacCode> codes = {
      {"1006", "Rice"}, {"998314", "IT design"}, {"998311", "Management consulting"}, {"998312", "Business consulting"}};
  // "9983" leaves 998314, 998311 and 998312 in rows 0 to 2. Two Downs from row 0 reach 998312, and
  // an Up after them goes back to 998311. Enter without a Down takes row 0. An empty `picked`
  // means that the sheet closed without a choice.
  struct Case {
    const char* typed;
    std::vector<int> keys;
    std::vector<std::string> picked;
  } cases[] = {{"9983", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, {"998312"}},
               {"9983", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, {"998311"}},
               {"9983", {Qt::Key_Return}, {"998314"}},
               {"1006", {Qt::Key_Return}, {"1006"}},
               {"9983", {Qt::Key_Down, Qt::Key_Escape}, {}}};
  for (const Case& c : cases) {
    std::vector<std::string> picked;
    QPointer<DialogOverlay> sheet =
        openHsnCodeSheet(&window, codes, [&](const std::string& code) { picked.push_back(code); });
    settle();
    QTableView* table = nullptr;
    // A sheet closed in an earlier round may still be a child of the window, so the table that is
    // visible is taken and not the first one found.
    for (auto* t : window.findChildren<QTableView*>(QStringLiteral("hsnTable")))
      if (t->isVisible()) table = t;
    ASSERT_TRUE(table);
    EXPECT_EQ(table->currentIndex().row(), 0) << "no current row on opening";
    // Nothing is clicked first: the text reaches the search field only if the sheet opened with
    // the focus there.
    kv::test::type(QString::fromLatin1(c.typed));
    settle();
    // The first match is the current row, drawn so, before any Down.
    EXPECT_EQ(table->currentIndex().row(), 0) << c.typed;
    EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {})) << c.typed;
    for (int key : c.keys) kv::test::press(key);
    settle();
    EXPECT_EQ(picked, c.picked) << c.typed;
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
  }
}

// The add-category dialog, which a click beside does not close, by keys: it opens with the focus
// in its name, Enter saves as "Save" does and Esc closes it as "Cancel" does.
TEST_F(ItemEditorTest, TheAddCategoryDialogSavesOnEnterAndClosesOnEsc) {
  auto c = open();
  QWidget window;
  window.resize(960, 640);
  ASSERT_TRUE(kv::test::showActive(&window));
  // Gets one entry for each time a dialog closes: the category that was made, or nothing if it was
  // cancelled.
  std::vector<std::optional<data::InventoryCategory>> closed;
  QPointer<DialogOverlay> dialog =
      openAddCategoryDialog(&window, c->categories, [&](std::optional<data::InventoryCategory> m) { closed.push_back(m); });
  settle();
  ASSERT_TRUE(dialog);
  // Checked before typing, as the keys below go to whatever has the focus.
  EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
  kv::test::type(QStringLiteral("Cables"));
  kv::test::press(Qt::Key_Return);
  settle();
  ASSERT_EQ(closed.size(), 1u);
  ASSERT_TRUE(closed[0].has_value());
  EXPECT_EQ(closed[0]->name, "Cables");
  EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());

  dialog = openAddCategoryDialog(&window, c->categories, [&](std::optional<data::InventoryCategory> m) { closed.push_back(m); });
  settle();
  // A name is typed first, so that Esc has something to throw away. The database is asked at the
  // end, since an empty callback value alone would not show that nothing was written.
  kv::test::type(QStringLiteral("Pens"));
  kv::test::press(Qt::Key_Escape);
  settle();
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_FALSE(closed[1].has_value());
  EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
  EXPECT_TRUE(db::Inventory_category().select().name().equals("Pens").toList().empty());
}

}  // namespace
}  // namespace kv::app::inventory
