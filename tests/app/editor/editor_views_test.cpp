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
#include "editor/sales_invoice_screen.h"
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

TEST_F(EditorViewsTest, NewSalesInvoicePricesItsLinesAndRefusesAnIncompleteSave) {
  auto* screen = new AddSalesInvoiceScreen;
  screen->resize(1280, 800);
  test::settle();
  test::settle();
  ASSERT_NE(screen->header(), nullptr);
  EXPECT_EQ(screen->findChild<QLineEdit*>(QStringLiteral("txnNumber"))->text(), "1");
  auto* table = screen->findChild<QTableWidget*>(QStringLiteral("itemsTable"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columnCount(), 16);
  EXPECT_EQ(table->rowCount(), 2);  // the empty line and the totals row
  EXPECT_EQ(table->height(), 140);

  // Fill the empty line from the item and two of it; the figures follow.
  ItemsTableLogic logic(*screen->lines(), "INV", std::string(), [&] { screen->lines()->updatePrices(); });
  logic.chooseItem(0, screen->lines()->inventoryDetails().at(0));
  logic.editNumber(0, RowItemType::Qty, "2");
  test::settle();
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("grandTotal"))->text(), "₹ 1062.00");
  screen->show();
  shoot(screen, "sales_invoice_desktop");

  // No party yet: the save stops at the header check.
  std::vector<QString> messages;
  QObject::connect(screen->header(), &EditorController::messageShown, screen,
                   [&](const QString& t, SnackBarTypes) { messages.push_back(t); });
  screen->save();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Please select a customer");

  // Cash with a part paid and partial payment allowed by the delivered settings: the status.
  screen->header()->partyNameController.set("Acme Traders");
  screen->header()->changeCreditCashTab(true);
  test::settle();
  screen->header()->chooseReceiptAccount(0, screen->header()->accounts.at(1), "500");
  test::settle();
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("balanceDue"))->text(), "₹ 562.00");
  shoot(screen, "sales_invoice_cash_desktop");
  data::TransactionDetail stored;
  documentSaver() = [&](const data::TransactionDetail& d) {
    stored = d;
    return data::Result<>::success("Transaction saved successfully");
  };
  screen->save();
  test::settle();
  documentSaver() = {};
  EXPECT_EQ(stored.txnCommonJournal.txn_status, "TRPP");
  EXPECT_EQ(stored.txnCommonJournal.party_uuid, "p1");
  EXPECT_EQ(stored.txnCommonJournal.module_type, "INV");
  EXPECT_EQ(stored.txnCommonJournal.due_date, stored.txnCommonJournal.txn_date);
  ASSERT_EQ(stored.receipts.size(), 1u);
  EXPECT_EQ(stored.txnCommonLineItems.size(), 1u);
  delete screen;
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
