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
