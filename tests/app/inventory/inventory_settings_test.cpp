/*
 * Checks how the inventory settings controller and its screen load, change and write back the INVT
 * settings map. A test prepares the fixture's metadata, calls open(), changes values on the
 * controller or through the screen's buttons, and then calls leave(). Leaving has two effects that
 * are checked apart: the map in the metadata changes at once, and the row goes to the settings
 * bloc, whose write arrives later. The bloc writes into the `saved` list instead of a database, so
 * tests call settle() before they look there.
 */
#include "inventory/inventory_settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include "app/inventory/inventory_fixture.h"
#include "inventory/inventory_controller.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"

namespace kv::app::inventory {
namespace {

using test::settle;

class InventorySettingsTest : public test::InventoryFixture {
 protected:
  // The write function given to the bloc keeps the row and reports success, so a test sees exactly
  // what would have been stored.
  SettingsBloc settingsBloc{[this](const Json& map) {
    saved.push_back(map);
    return data::Result<>::success("Settings saved successfully");
  }};
  std::vector<Json> saved;
  // Empty but for the test that puts an InventoryController in it, so elsewhere leave() runs with
  // no inventory tabs to bring up to date.
  ControllerRegistry registry;

  // Runs onInit() by hand, as nothing else does it here. Changes to invt() have to be made before
  // this call for the controller to start from them.
  std::unique_ptr<InventorySettingsController> open() {
    auto c = std::make_unique<InventorySettingsController>(&metaData, &settingsBloc, &registry);
    c->onInit();
    return c;
  }
  // The stored row's current map as the last save wrote it.
  Json savedMap() const { return saved.empty() ? Json() : Json::parse(saved.back()["current_json"].get<std::string>()); }
};

TEST_F(InventorySettingsTest, LeavingAtOnceRewritesTheSameMap) {
  // A copy, taken before leave() writes to the map that invt() gives access to; a reference would
  // compare the map with itself.
  const Json stored = invt();
  auto c = open();
  ASSERT_TRUE(c->hasSettings());
  // The delivered values are shown.
  EXPECT_EQ(c->itemType(), "Products and Services");
  EXPECT_EQ(c->qtyDecimalLimit(), 2);
  EXPECT_TRUE(c->itc());
  EXPECT_FALSE(c->markupEnable());
  EXPECT_EQ(c->leave(), "Products and Services");
  settle();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(savedMap().dump(), stored.dump());  // same keys, same order
}

TEST_F(InventorySettingsTest, ChangesReachTheStoreAtOnceAndTheInventoryTabs) {
  // An inventory controller is alive while the settings change, so leave() has tabs to refresh.
  auto* inventory = registry.put(1, new InventoryController);
  inventory->metaDataBloc = &metaData;
  inventory->onInit();
  // With "Product" as item type three tabs remain, numbered 0 to 2, so tab 3 no longer exists and
  // the index is expected back at 0.
  inventory->onTabChanged(3);  // the units tab of four
  auto c = open();
  c->itemType.set("Product");
  c->changeQtyDecimalLimit(-1);
  c->changeQtyDecimalLimit(-1);
  c->changeQtyDecimalLimit(-1);  // 2 → 0, where the counter stops
  c->itc.set(false);
  c->batchManagement.set(true);
  EXPECT_EQ(c->leave(), "Product");
  // Every later reader of this run sees the new values before the row is written.
  EXPECT_EQ(invt()["general"]["itemType"], "Product");
  EXPECT_EQ(invt()["levels"]["qtyDecimalLimit"], 0);
  EXPECT_EQ(invt()["tax"]["itc"], false);
  EXPECT_EQ(inventory->tabLabels(), (QStringList{"Product", "Category", "Units"}));
  EXPECT_EQ(inventory->tabIndex(), 0);
  EXPECT_EQ(inventory->getSearchTitleName(), "Search by name/barcode");
  // The checks above have to stay before this call: they show that the map changes without waiting
  // for the write. Those below need the write to have arrived.
  settle();
  EXPECT_EQ(savedMap()["levels"]["qtyDecimalLimit"], 0);
  EXPECT_EQ(savedMap()["other"]["batchManagement"], true);
}

TEST_F(InventorySettingsTest, KeysMissingOrOfAnotherKindAreWrittenWhole) {
  // Replaces the whole map: "levels" and "tax" are missing as groups, "discounts" holds a text
  // instead of a flag, and "description" is a key the screen has no control for.
  invt() = Json::parse(R"({"general":{"itemType":"Goods","description":true},
                            "pricing":{"discounts":"yes","salePurchase":false},
                            "other":{"customFields":false}})");
  auto c = open();
  EXPECT_EQ(c->itemType(), "Goods");   // an unknown text is kept as it is
  EXPECT_FALSE(c->discounts());        // not a flag: the screen's own start value
  EXPECT_FALSE(c->salePurchase());
  EXPECT_TRUE(c->description());
  EXPECT_TRUE(c->stockMantain());      // missing group: start value
  c->leave();
  const Json m = invt();
  EXPECT_EQ(m["general"]["itemType"], "Goods");
  EXPECT_EQ(m["general"]["description"], true);  // no control: written back as loaded
  EXPECT_EQ(m["other"]["customFields"], false);
  // Counts the keys inside the groups, not the groups. Five were loaded, so leave() has added
  // thirteen.
  int keys = 0;
  for (const auto& [group, values] : m.items()) keys += static_cast<int>(values.size());
  EXPECT_EQ(keys, 18);
  // Existing keys keep their place; the missing ones follow in the screen's order.
  std::vector<std::string> general;
  for (const auto& [key, value] : m["general"].items()) general.push_back(key);
  EXPECT_EQ(general, (std::vector<std::string>{"itemType", "description", "barcodeScan"}));
  EXPECT_EQ(m["pricing"]["discounts"], false);
}

TEST_F(InventorySettingsTest, TheQuantityDecimalsCounterKeepsToZeroToFour) {
  struct Case {
    Json stored;
    const char* button;
    int clicks;
    std::int64_t shown;
  };
  // A stored value out of range is brought into it on loading, before a click: -3 shows as 0, so
  // one plus gives 1 and not -2, and 9 shows as 4 with no click at all.
  const Case cases[] = {{2, "qtyMinus", 1, 1}, {2, "qtyMinus", 5, 0}, {0, "qtyMinus", 1, 0}, {2, "qtyPlus", 2, 4},
                        {4, "qtyPlus", 1, 4},  {-3, "qtyPlus", 0, 0},  {-3, "qtyPlus", 1, 1}, {9, "qtyMinus", 0, 4}};
  for (const Case& k : cases) {
    // Each case overwrites what the leave() of the case before it stored, so the cases do not
    // build on each other.
    invt()["levels"]["qtyDecimalLimit"] = k.stored;
    auto c = open();
    InventorySettings screen(c.get());
    auto* button = screen.findChild<QPushButton*>(k.button);
    // A disabled button ignores click(). Five clicks on minus from 2 count down twice, and the
    // other three meet a button that is already off.
    for (int i = 0; i < k.clicks; ++i) button->click();
    const std::string what = k.stored.dump() + " " + k.button + " x" + std::to_string(k.clicks);
    EXPECT_EQ(c->qtyDecimalLimit(), k.shown) << what;
    EXPECT_EQ(screen.findChild<QLabel*>("qtyDecimalLimit")->text(), QString::number(k.shown)) << what;
    EXPECT_EQ(screen.findChild<QPushButton*>("qtyMinus")->isEnabled(), k.shown > 0) << what;
    EXPECT_EQ(screen.findChild<QPushButton*>("qtyPlus")->isEnabled(), k.shown < 4) << what;
    c->leave();
    EXPECT_EQ(invt()["levels"]["qtyDecimalLimit"], k.shown) << what;
  }
}

TEST_F(InventorySettingsTest, WithoutAnEntryLeavingStoresNothing) {
  // The entry has to go before open(), so that the controller finds no INVT settings to load and
  // leave() has no row to write.
  std::erase_if(metaData.moduleSettings, [](const auto& m) { return m.moduleCode == "INVT"; });
  auto c = open();
  EXPECT_FALSE(c->hasSettings());
  c->leave();
  settle();
  EXPECT_TRUE(saved.empty());
}

// The other four flags follow the general one both ways; closing is checked on one of them.
TEST_F(InventorySettingsTest, OpeningGeneralExpandsTheOtherFlags) {
  auto c = open();
  c->setGeneralExpanded(true);
  for (auto* flag : {&c->levelsExpanded, &c->pricingExpanded, &c->taxExpanded, &c->otherExpanded})
    EXPECT_TRUE((*flag)());
  c->setGeneralExpanded(false);
  EXPECT_FALSE(c->otherExpanded());
}

TEST_F(InventorySettingsTest, ScreenRowsFollowTheLoadedValues) {
  auto c = open();
  InventorySettings screen(c.get());
  // The name belongs to the whole row, label included. The button that can be checked and clicked
  // is a child of it, hence the second search.
  auto* itc = screen.findChild<QWidget*>("switch_ITC");
  ASSERT_TRUE(itc);
  auto* sw = itc->findChild<QAbstractButton*>();
  EXPECT_TRUE(sw->isChecked());
  sw->click();
  EXPECT_FALSE(c->itc());
  screen.findChild<QPushButton*>("qtyMinus")->click();
  EXPECT_EQ(c->qtyDecimalLimit(), 1);
  // All five sections start collapsed; a header opens its own section only.
  for (const char* row : {"switch_Barcode Scan", "switch_Stock Levels", "switch_Markup", "switch_ITC", "switch_Category"})
    EXPECT_FALSE(screen.findChild<QWidget*>(row)->isVisibleTo(&screen)) << row;
  // The headers share one object name, so the section is found first and the header inside it.
  screen.findChild<QWidget*>("section_Tax")->findChild<QPushButton*>("sectionHeader")->click();
  // The screen is never shown in this test, so isVisible() would be false for every row.
  // isVisibleTo() tells whether the row would appear if the screen did.
  EXPECT_TRUE(itc->isVisibleTo(&screen));
  EXPECT_FALSE(screen.findChild<QWidget*>("switch_Markup")->isVisibleTo(&screen));
}

}  // namespace
}  // namespace kv::app::inventory
