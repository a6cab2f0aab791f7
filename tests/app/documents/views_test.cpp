// The listing and the editors as a user meets them in the running shell: the routes that open
// them, what they show for the inputs that cause it, and the round trip of a new document.
// With KV_SCREENSHOT_DIR set, each view is also written there as PNG.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "app/documents/documents_fixture.h"
#include "app/app_window.h"
#include "shell/ardeno_app.h"
#include "documents/editor_screen.h"
#include "documents/listing_model.h"
#include "documents/listing_views.h"
#include "shell/dashboard_tab.h"
#include "shell/navigator.h"
#include "print_preview.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "editor/line_views.h"
#include "editor/settings_views.h"
#include "shell/snack_bar.h"
#include "widgets/chrome.h"

namespace kv::app::documents {
namespace {

void shoot(QWidget* w, const char* name) {
  const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// The whole of a scrolling page, as a long screenshot.
void shootScrolled(QWidget* page, const char* name) {
  for (auto* area : page->findChildren<QScrollArea*>())
    if (area->isVisibleTo(page) && area->widget()) {
      shoot(area->widget(), name);
      return;
    }
}

QStringList labelTexts(QWidget* w) {
  QStringList out;
  for (auto* l : w->findChildren<QLabel*>())
    if (l->isVisibleTo(w)) out << l->text();
  for (auto* b : w->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(w)) out << b->text();
  for (auto* e : w->findChildren<QLineEdit*>())
    if (e->isVisibleTo(w)) out << e->placeholderText();
  return out;
}

class ViewsTest : public test::DocumentsTest {
 protected:
  void start(DeviceScreenType type, QSize size) {
    registerDocumentRoutes(ArdenoApp::routeTable());
    registerListingRoutes(ArdenoApp::routeTable());
    app = kv::test::openAppWindow(type, size);
  }
  void TearDown() override {
    kv::test::closeAppWindow(app);
    test::DocumentsTest::TearDown();
  }
  QWidget* top() { return app->navigator().currentWidget(); }
  // The first shown child of the top page (replaced views wait hidden for their deletion).
  template <class T>
  T* find(const char* name = nullptr) {
    const auto all = name ? top()->findChildren<T*>(QString::fromLatin1(name)) : top()->findChildren<T*>();
    for (T* w : all)
      if (w->isVisibleTo(top())) return w;
    return nullptr;
  }
  std::unique_ptr<ArdenoApp> app;
};

TEST_F(ViewsTest, DesktopInvoiceFromTheListingAndBack) {
  start(DeviceScreenType::desktop, QSize(1280, 800));
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
  test::settle();
  auto* listing = qobject_cast<TransactionListingScreen*>(top());
  ASSERT_NE(listing, nullptr);
  EXPECT_TRUE(labelTexts(listing).contains("No sales made yet"));
  EXPECT_EQ(find<QLineEdit>("listingSearch"), nullptr);  // no documents: no search
  shoot(top(), "listing_empty_desktop");

  find<QPushButton>("addDocument")->click();
  test::settle();
  auto* screen = qobject_cast<DocumentEditorScreen*>(top());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(app->navigator().currentRoute(), "AddSaleInvoiceScreen");
  auto* c = screen->controller();
  ASSERT_TRUE(c->isLoaded) << c->loadError.toStdString();
  EXPECT_EQ(find<QLabel>("editorTitle")->text(), "Sales Invoice");
  EXPECT_NE(find<QWidget>("creditDebitSwitch"), nullptr);
  EXPECT_EQ(find<QPushButton>("saveButton")->text(), "Save");
  auto* table = find<QTableWidget>("itemsTable");
  ASSERT_NE(table, nullptr);
  // The sixteen entries of a sale, without the ITC eligibility of purchases.
  int entries = 0;
  for (const auto column : editor::RowItemTypes::filteredValues(true))
    if (editor::itemsTableCell(table, 0, column)) ++entries;
  EXPECT_EQ(entries, 16);
  EXPECT_EQ(editor::itemsTableCell(table, 0, editor::RowItemType::ITCEligibility), nullptr);
  EXPECT_EQ(table->rowCount(), 2);  // the empty line and the totals

  c->header->partyNameController.set("Acme Traders");
  test::DocumentsTest::setLine(*c, line("Steel Bottle", 2, 450, 18));
  test::settle();
  EXPECT_EQ(find<QLabel>("grandTotal")->text(), "₹ 1,062.00");
  c->header->changeCreditCashTab(true);
  test::settle();
  EXPECT_NE(find<QWidget>("receiptRow"), nullptr);
  EXPECT_EQ(find<QLabel>("balanceDue")->text(), "₹ 1,062.00");
  shoot(top(), "sales_invoice_desktop");
  c->header->changeCreditCashTab(false);
  test::settle();

  find<QPushButton>("saveButton")->click();
  test::settle();
  // Saved: back on the listing, which has read its rows again.
  ASSERT_EQ(top(), listing);
  EXPECT_EQ(listing->controller()->transactions().size(), 1u);
  auto* rows = find<QTableView>("transactionTable");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->model()->rowCount(), 1);
  EXPECT_EQ(rows->model()->index(0, 2).data().toString(), "Acme Traders");
  EXPECT_NE(find<QLineEdit>("listingSearch"), nullptr);
  shoot(top(), "listing_desktop");

  // The print entries open the sales print preview of the row's document: the A4 page, then the
  // 3-inch roll; the preview's back returns to the listing.
  for (const char* entry : {"Print", "Print Thermal(3mm)"}) {
    listing->runMenuEntry(entry, listing->controller()->transactions().front());
    test::settle();
    auto* preview = qobject_cast<print::InvoiceScreen*>(top());
    ASSERT_NE(preview, nullptr) << entry;
    EXPECT_EQ(app->navigator().currentRoute(), "InvoiceScreen");
    for (int i = 0; i < 20 && preview->busy(); ++i) test::settle();
    ASSERT_FALSE(preview->busy()) << entry;
    EXPECT_TRUE(preview->preview()->bytes().startsWith("%PDF")) << entry;
    app->navigator().pop();
    test::settle();
    ASSERT_EQ(top(), listing);
  }

  // Edit opens the stored invoice for an update.
  listing->runMenuEntry("Edit", listing->controller()->transactions().front());
  test::settle();
  auto* edit = qobject_cast<DocumentEditorScreen*>(top());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(find<QPushButton>("saveButton")->text(), "Update");
  EXPECT_EQ(find<QLabel>("creditCashChip")->text(), "Credit");
}

TEST_F(ViewsTest, ASettledInvoiceOpensLockedOnDesktop) {
  {
    // An invoice of 1000 with 600 received.
    auto e = open("INV");
    e->header->partyNameController.set("Acme Traders");
    test::DocumentsTest::setLine(*e, line("Steel Bottle", 1, 1000));
    e->settings.partialPayment = true;
    e->header->changeCreditCashTab(true);
    e->header->chooseReceiptAccount(0, e->header->accounts.at(1), "600");
    ASSERT_EQ(saveAndSettle(*e), "Sales Invoice saved successfully");
  }
  ASSERT_EQ(storedHeader("INV").txn_status, "TRPP");
  start(DeviceScreenType::desktop, QSize(1280, 800));
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
  test::settle();
  auto* listing = qobject_cast<TransactionListingScreen*>(top());
  ASSERT_NE(listing, nullptr);
  listing->runMenuEntry("Edit", listing->controller()->transactions().front());
  test::settle();
  auto* screen = qobject_cast<DocumentEditorScreen*>(top());
  ASSERT_NE(screen, nullptr);
  auto* c = screen->controller();
  ASSERT_TRUE(c->isLoaded) << c->loadError.toStdString();
  EXPECT_FALSE(c->canEditBalance);
  std::vector<QString> said;
  QObject::connect(c, &editor::EditorController::messageShown, c,
                   [&](const QString& t, SnackBarTypes) { said.push_back(t); });
  auto* table = find<QTableWidget>("itemsTable");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 2);
  shoot(top(), "sales_invoice_settled_desktop");

  // No line is added, removed or changed.
  find<QPushButton>("addNewLine")->click();
  test::settle();
  EXPECT_EQ(said, std::vector<QString>{"Cannot add items to an invoice whose receipt is already generated"});
  EXPECT_EQ(c->lines->lineItems->size(), 1u);
  EXPECT_EQ(find<QTableWidget>("itemsTable")->rowCount(), 2);
  EXPECT_EQ(find<QToolButton>("removeLine"), nullptr);
  auto* qty = qobject_cast<QLineEdit*>(editor::itemsTableCell(find<QTableWidget>("itemsTable"), 0, editor::RowItemType::Qty));
  ASSERT_NE(qty, nullptr);
  EXPECT_TRUE(qty->isReadOnly());
  QTest::keyClicks(qty, QStringLiteral("5"));
  EXPECT_EQ(c->lines->lineItems->front().qty, 1.0);

  find<QPushButton>("saveButton")->click();
  test::settle();
  const auto stored = storedHeader("INV");
  EXPECT_DOUBLE_EQ(stored.txn_amount.value_or(0), 1000);
  EXPECT_DOUBLE_EQ(stored.balance_due.value_or(0), 400);
}

// The purchase invoices' settings in use cannot be read: the listing says so once, naming the
// module; its drawer offers the settings the module came with, and closing it stores them in place
// of the unreadable text, so the editor opens without a word.
TEST_F(ViewsTest, UnreadableSettingsAreSaidOnceAndTheDrawerOffersTheDeliveredOnes) {
  start(DeviceScreenType::desktop, QSize(1280, 800));
  std::vector<QString> said;
  const auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { said.push_back(t); });
  MetaDataBloc& meta = app->scope().read<MetaDataBloc>();
  ASSERT_NE(meta.moduleSetting("PBL"), nullptr);
  meta.moduleSetting("PBL")->currentJsonList = Json::array({Json{{"title", "General"}, {"type", "Header"}}});
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("PBL"));
  test::settle();
  const QString message = QStringLiteral("The Purchase Invoice settings cannot be read: the settings it came with are used");
  EXPECT_EQ(std::count(said.begin(), said.end(), message), 1);
  QTest::mouseClick(find<QAbstractButton>("openSettings"), Qt::LeftButton);
  test::settle();
  auto* drawer = find<editor::AddCommonJournalSettingsDrawer>("settingsDrawer");
  ASSERT_NE(drawer, nullptr);  // not the empty stand-in of settings that never load
  QWidget* host = find<QWidget>("settingsDrawerHost");
  ASSERT_NE(host, nullptr);
  QWidget* beside = host->childAt(QPoint(10, 10));
  ASSERT_NE(beside, nullptr);
  QTest::mouseClick(beside, Qt::LeftButton);  // beside the drawer: it closes
  test::settle();
  EXPECT_NO_THROW(editor::DocumentSettings::read(meta, "PBL"));
  QTest::mouseClick(find<QPushButton>("addDocument"), Qt::LeftButton);
  test::settle();
  auto* screen = qobject_cast<DocumentEditorScreen*>(top());
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->controller()->isLoaded);
  EXPECT_EQ(std::count(said.begin(), said.end(), message), 1);
  setSnackBarObserver(previous);
}

// The sales invoices' settings, opened by clicks (the drawer, "More Settings"): each account choice of its "Account
// Setting" band offers the business's active, live accounts (by their names, in the book's order)
// and shows the one chosen; an inactive, a deleted and another business's account are not offered.
// The "More Settings" page's account combos offer the business's active, live accounts as plain
// SQL lists them, read when the page opens (not with the listing): an account added after the
// listing opened is offered, and after the page is closed and opened again one made inactive
// meanwhile is not.
TEST_F(ViewsTest, TheSettingsAccountChoicesAreTheBusinessesActiveLiveAccounts) {
  const db::RE_ZARIRAROdb book;
  const std::string business = data::businessScope();
  const auto write = [&book](const std::string& sql, std::vector<Json> args) {
    ASSERT_TRUE(book.executeWrite({sql, std::move(args)}).success) << sql;
  };
  const auto addAccount = [&](const char* values, std::vector<Json> args) {
    write(std::string("INSERT INTO chart_of_accounts (uuid, name, business_uuid, active, is_deleted, is_party) VALUES (") +
              values + ")",
          std::move(args));
  };
  // Among the accounts: a party's ledger (offered), an inactive one, a deleted one and one of
  // another business (none of them offered).
  addAccount("'party-ledger-1', 'Mehta Textiles', ?, 1, 0, 1", {business});
  addAccount("'inactive-1', 'Old Freight Account', ?, 0, 0, 0", {business});
  addAccount("'deleted-1', 'Deleted Charges Account', ?, 1, 1, 0", {business});
  addAccount("'elsewhere-1', 'Another Business Ledger', 'another-business', 1, 0, 0", {});

  start(DeviceScreenType::desktop, QSize(1280, 800));
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
  test::settle();
  // Added once the listing is open.
  addAccount("'late-1', 'Packing Charges', ?, 1, 0, 0", {business});

  // Opens the page from the drawer, its "Account Setting" band opened.
  const auto openPage = [&]() -> QWidget* {
    if (!find<editor::AddCommonJournalSettingsDrawer>("settingsDrawer")) {
      QTest::mouseClick(find<QAbstractButton>("openSettings"), Qt::LeftButton);
      test::settle();
    }
    if (!find<editor::AddCommonJournalSettingsDrawer>("settingsDrawer")) return nullptr;
    QTest::mouseClick(find<QPushButton>("moreSettings"), Qt::LeftButton);
    test::settle();
    QWidget* page = top();
    if (page->objectName() != QStringLiteral("moreSettingsPage")) return nullptr;
    for (auto* b : page->findChildren<QPushButton*>(QStringLiteral("settingsHeaderBand")))
      if (b->text().startsWith(QStringLiteral("Account Setting")) && b->text().endsWith(QStringLiteral("▾"))) {
        QTest::mouseClick(b, Qt::LeftButton);
        test::settle();
      }
    return page;
  };
  // Every account combo of the page offers what plain SQL lists and shows the account chosen.
  const auto checkPage = [&](QWidget* page, const char* offered, const char* notOffered) {
    QStringList names, uuids;
    for (const Json& row : book.queryRows("SELECT uuid, name FROM chart_of_accounts WHERE business_uuid = ? AND active = 1 "
                                          "AND is_deleted = 0 ORDER BY rowid",
                                          {business})) {
      uuids << QString::fromStdString(row["uuid"].get<std::string>());
      names << QString::fromStdString(row["name"].is_string() ? row["name"].get<std::string>() : std::string());
    }
    ASSERT_TRUE(uuids.contains(QLatin1String(offered)));
    ASSERT_FALSE(uuids.contains(QLatin1String(notOffered)));
    for (const char* left : {"inactive-1", "deleted-1", "elsewhere-1"}) ASSERT_FALSE(uuids.contains(QLatin1String(left)));
    int combos = 0;
    for (auto* combo : page->findChildren<QComboBox*>()) {
      if (!combo->isVisibleTo(page) || combo->count() <= 1) continue;  // the default GSTIN's one entry
      ++combos;
      QStringList shown, data;
      for (int i = 0; i < combo->count(); ++i) {
        shown << combo->itemText(i);
        data << combo->itemData(i).toString();
      }
      EXPECT_EQ(shown, names);
      EXPECT_EQ(data, uuids);
      // The combo shows the account the settings chose for its role.
      auto* title = combo->parentWidget()->findChild<QLabel*>();
      ASSERT_NE(title, nullptr);
      EXPECT_FALSE(combo->currentText().isEmpty()) << title->text().toStdString();
      EXPECT_EQ(combo->itemData(combo->currentIndex()).toString(), uuids.value(names.indexOf(combo->currentText())));
    }
    EXPECT_GE(combos, 8);  // sales, charges, discount, round-off and the four GST outputs
  };

  QWidget* page = openPage();
  ASSERT_NE(page, nullptr);
  checkPage(page, "late-1", "inactive-1");

  // Closed and opened again: what the accounts are then.
  write("UPDATE chart_of_accounts SET active = 0 WHERE uuid = 'late-1'", {});
  find<AppBackButton>()->click();
  test::settle();
  ASSERT_NE(top()->objectName(), QStringLiteral("moreSettingsPage"));
  page = openPage();
  ASSERT_NE(page, nullptr);
  checkPage(page, "party-ledger-1", "late-1");
}

// A switch turned on the "More Settings" page is kept as it is turned, the drawer never closed:
// Back from the page and a resize to a phone's width and back lose nothing.
TEST_F(ViewsTest, AMoreSettingsSwitchIsKeptAsItIsTurned) {
  start(DeviceScreenType::desktop, QSize(1280, 800));
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV"));
  test::settle();
  auto* listing = qobject_cast<TransactionListingScreen*>(top());
  ASSERT_NE(listing, nullptr);
  MetaDataBloc* meta = listing->controller()->metaData;
  ASSERT_NE(meta, nullptr);
  const auto stored = [meta] {
    const data::ModuleSettings* entry = meta->moduleSetting("INV");
    return entry ? entry->currentJsonList.dump() : std::string();
  };
  QTest::mouseClick(find<QAbstractButton>("openSettings"), Qt::LeftButton);
  test::settle();
  ASSERT_NE(find<editor::AddCommonJournalSettingsDrawer>("settingsDrawer"), nullptr);
  QTest::mouseClick(find<QPushButton>("moreSettings"), Qt::LeftButton);
  test::settle();
  QWidget* page = top();
  ASSERT_EQ(page->objectName(), QStringLiteral("moreSettingsPage"));
  editor::SwitchButton* toggle = nullptr;
  for (auto* s : page->findChildren<editor::SwitchButton*>())
    if (s->isVisibleTo(page)) {
      toggle = s;
      break;
    }
  ASSERT_NE(toggle, nullptr);
  const std::string before = stored();
  QTest::mouseClick(toggle, Qt::LeftButton);
  test::settle();
  const std::string after = stored();
  EXPECT_NE(after, before);
  find<AppBackButton>()->click();
  test::settle();
  ASSERT_NE(top()->objectName(), QStringLiteral("moreSettingsPage"));
  app->resize(480, 800);
  test::settle();
  app->resize(1280, 800);
  test::settle();
  EXPECT_EQ(stored(), after);
}

TEST_F(ViewsTest, BackFromAListingShownAsADashboardTabReturnsToTheHomeTab) {
  start(DeviceScreenType::desktop, QSize(1280, 800));
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("PBL"));
  test::settle();
  auto* listing = qobject_cast<TransactionListingScreen*>(top());
  ASSERT_NE(listing, nullptr);
  selectedDashboardTab().set(2);
  find<AppBackButton>()->click();
  test::settle();
  EXPECT_EQ(selectedDashboardTab().value(), 0);
  EXPECT_EQ(top(), listing);
  find<AppBackButton>()->click();  // on the home tab already: the route closes
  test::settle();
  EXPECT_NE(top(), listing);
}

TEST_F(ViewsTest, PhoneExpenseAndItsListing) {
  start(DeviceScreenType::mobile, QSize(360, 690));
  app->navigator().push(QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("EXP"));
  test::settle();
  auto* listing = qobject_cast<TransactionListingScreen*>(top());
  ASSERT_NE(listing, nullptr);
  listing->routeToPage(std::nullopt);
  test::settle();
  auto* screen = qobject_cast<DocumentEditorScreen*>(top());
  ASSERT_NE(screen, nullptr);
  const QStringList texts = labelTexts(screen);
  for (const char* t : {"Add Expense", "Expense no.", "Party Name*", "With GST", "Without GST", "Credit", "Cash",
                        "Add Items", "  Upload Files", "Save"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
  EXPECT_EQ(find<QWidget>("itemsTable"), nullptr);  // expenses list their lines
  shoot(top(), "expense_phone");

  auto* c = screen->controller();
  c->header->partyNameController.set("Power Company");
  test::DocumentsTest::setLine(*c, line("Electricity", 1, 1500));
  test::settle();
  // The line's discount of nothing reads without a sign.
  EXPECT_FALSE(labelTexts(screen).contains("-₹ 0.00"));
  EXPECT_TRUE(labelTexts(screen).contains("Discount"));
  shoot(top(), "expense_phone_lines");
  shootScrolled(top(), "expense_phone_full");
  find<QPushButton>("saveButton")->click();
  test::settle();
  ASSERT_EQ(top(), listing);
  auto* cards = find<CardGridView>("transactionCards");
  ASSERT_NE(cards, nullptr);
  ASSERT_EQ(cards->model()->rowCount(), 1);
  const auto card = cards->cards()->card(cards->model()->index(0, 0), cards->visualRect(cards->model()->index(0, 0)).size());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->findChild<QLabel*>("gstPill")->text(), "● GST");
  EXPECT_EQ(card->findChild<QLabel*>("statusTag")->text(), "Approved");
  shoot(top(), "listing_phone");

  // The filter sheet: tick "Void", apply; the chip shows and no card matches.
  listing->openFilterSheet();
  test::settle();
  auto* sheet = app->findChild<QWidget*>("filterSheet");
  ASSERT_NE(sheet, nullptr);
  for (auto* box : sheet->findChildren<QCheckBox*>("filterBox"))
    if (box->text() == "Void") box->setChecked(true);
  sheet->findChild<QPushButton*>("applyFilters")->click();
  test::settle();
  EXPECT_EQ(listing->controller()->selectedFilters, std::vector<std::string>{"Void"});
  EXPECT_NE(find<QPushButton>("filterChip"), nullptr);
  EXPECT_EQ(find<CardGridView>("transactionCards"), nullptr);
  EXPECT_NE(find<QWidget>("emptyState"), nullptr);
  find<QPushButton>("filterChip")->click();  // removing the last chip shows every row again
  test::settle();
  ASSERT_NE(find<CardGridView>("transactionCards"), nullptr);
  EXPECT_EQ(find<CardGridView>("transactionCards")->model()->rowCount(), 1);
}

TEST_F(ViewsTest, NotesOpenByTheirRouteWithTheirModule) {
  start(DeviceScreenType::desktop, QSize(1280, 800));
  struct Case {
    const char* route;
    QVariant argument;
    QString title;
    QString number;
  };
  const QVariantMap debit{{"moduleCode", "SDN"}};
  const QVariantMap purchaseCredit{{"moduleCode", "PCN"}};
  for (const Case& k : {Case{routes::addSalesCreditDebitNote, debit, "Debit Note", "DN Number *"},
                        Case{routes::addPurchaseCreditDebitNote, purchaseCredit, "Credit Note", "CN No. *"},
                        Case{routes::addSaleOrderScreen, QVariant(), "Sales Order", "Order No. *"},
                        Case{routes::addSalesDeliveryChallanScreen, QVariant(), "Delivery Challan", "Challan No. *"}}) {
    app->navigator().push(QString::fromLatin1(k.route), k.argument);
    test::settle();
    auto* screen = qobject_cast<DocumentEditorScreen*>(top());
    ASSERT_NE(screen, nullptr) << k.route;
    ASSERT_TRUE(screen->controller()->isLoaded) << screen->controller()->loadError.toStdString();
    const QStringList texts = labelTexts(screen);
    EXPECT_TRUE(texts.contains(k.title)) << k.route;
    EXPECT_TRUE(texts.contains(k.number)) << k.route;
    if (std::string(k.route) == routes::addSalesCreditDebitNote) shoot(top(), "debit_note_desktop");
    if (std::string(k.route) == routes::addSalesDeliveryChallanScreen) {
      EXPECT_TRUE(texts.contains("Challan type *"));
    }
    app->navigator().pop();
    test::settle();
  }
  // An unknown module code says so.
  app->navigator().push(QString::fromLatin1(routes::addSalesCreditDebitNote), QVariantMap{{"moduleCode", "XYZ"}});
  EXPECT_NE(find<QLabel>("loadError"), nullptr);
}

}  // namespace
}  // namespace kv::app::documents
