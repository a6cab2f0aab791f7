// The sales invoice editor and the settings drawer as a user meets them: what they show for
// the inputs that cause it. With KV_SCREENSHOT_DIR set, each view is also written there as PNG.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/editor/editor_fixture.h"
#include "ardeno_app.h"
#include "data/statements.h"
#include "editor/items_table.h"
#include "editor/line_item_screen.h"
#include "editor/line_views.h"
#include "editor/settings_views.h"
#include "screen_type.h"

namespace kv::app::editor {
namespace {

void shoot(QWidget* w, const char* name) {
  const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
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
    app = std::make_unique<ArdenoApp>();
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
  std::unique_ptr<ArdenoApp> app;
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
