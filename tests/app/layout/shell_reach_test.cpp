// What a desktop user reaches in the running shell: the party table's row menu and row click,
// the party details' new-document tiles, and the main menu following the route on top.
#include <gtest/gtest.h>

#include <set>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTransform>

#include "shell/ardeno_app.h"
#include "db/records.h"
#include "documents/editor_screen.h"
#include "editor/common_journal_controller.h"
#include "home/home_drawer.h"
#include "layout/route_sweep.h"
#include "parties/party_details_screen.h"
#include "parties/party_screen.h"
#include "shell/routes.h"
#include "shell/screen_type.h"

namespace kv::app {
namespace {

class ShellReach : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { book_ = new test::SampleBook; }
  static void TearDownTestSuite() {
    delete book_;
    book_ = nullptr;
  }
  void SetUp() override {
    root_ = test::signedInApp(QSize(1280, 800));
    ASSERT_TRUE(root_);
  }
  void TearDown() override { root_.reset(); }

  Navigator& nav() { return root_->navigator(); }
  // The party chosen in the header of the editor on top (empty when none is).
  std::string editorParty() {
    auto* screen = qobject_cast<documents::DocumentEditorScreen*>(nav().currentWidget());
    if (!screen || !screen->controller()->header) return {};
    const auto& chosen = screen->controller()->header->selectedParty();
    return chosen ? chosen->uuid.value_or("") : std::string();
  }
  // The party details' argument for the sample book's first customer.
  static QVariantMap customerDetails() {
    return {{"partyName", QString::fromStdString(book_->customerName)},
            {"primaryType", "Customer"},
            {"uuid", QString::fromStdString(book_->customerUuid)},
            {"is_active", "1"}};
  }
  static bool partyActive(const std::string& uuid) {
    return db::Party().select().uuid().equals(uuid).toSingleOrDefault().active.value_or(1) == 1;
  }

  static test::SampleBook* book_;
  std::unique_ptr<ArdenoApp> root_;
};
test::SampleBook* ShellReach::book_ = nullptr;

// The table row showing the party `uuid` (-1 when none does).
int rowOf(PartyScreen* screen, const std::string& uuid) {
  const auto& rows = screen->controller()->partyList();
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].uuid == uuid) return static_cast<int>(r);
  return -1;
}

// The row menu of the table row showing `uuid`, opened by a click on the row's "Action" cell.
QMenu* rowMenuOf(PartyScreen* screen, QTableView* table, const std::string& uuid) {
  if (QWidget* open = QApplication::activePopupWidget()) open->close();
  const int r = rowOf(screen, uuid);
  if (r < 0) return nullptr;
  const QAbstractItemModel* model = table->model();
  for (int c = 0; c < model->columnCount(); ++c) {
    if (model->headerData(c, Qt::Horizontal).toString() != QLatin1String("Action")) continue;
    const QModelIndex cell = model->index(r, c);
    table->scrollTo(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  return nullptr;
}

QAction* entry(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

TEST_F(ShellReach, PartyTableRowsOfferTheCardsMenuAndOpenTheDetails) {
  test::visit(*root_, {QString::fromLatin1(routes::partyScreen), {}});
  auto* screen = qobject_cast<PartyScreen*>(nav().currentWidget());
  ASSERT_TRUE(screen);
  QTableView* table = screen->table();
  ASSERT_TRUE(table && table->isVisible());
  QStringList titles;
  for (int c = 0; c < table->model()->columnCount(); ++c) titles << table->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"Name", "Primary Type", "GSTIN", "Balance", "Action"}));
  // The columns share the width: nothing to scroll sideways.
  EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);

  const std::string vendor = book_->vendorUuid;
  QMenu* menu = rowMenuOf(screen, table, vendor);
  ASSERT_TRUE(menu);
  QStringList offered;
  for (QAction* a : menu->actions()) offered << a->text();
  EXPECT_EQ(offered, (QStringList{"Sale", "Inactive", "Purchase", "Edit"}));

  // "Inactive", then "Active" from the rebuilt row's menu, change the stored party.
  entry(menu, QStringLiteral("Inactive"))->trigger();
  test::settle();
  EXPECT_FALSE(partyActive(vendor));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  menu = rowMenuOf(screen, table, vendor);
  ASSERT_TRUE(menu);
  ASSERT_TRUE(entry(menu, QStringLiteral("Active")));
  EXPECT_TRUE(entry(menu, QStringLiteral("Delete")));
  entry(menu, QStringLiteral("Active"))->trigger();
  test::settle();
  EXPECT_TRUE(partyActive(vendor));

  // "Purchase" opens a purchase invoice for the party; "Edit" the party's editor.
  entry(rowMenuOf(screen, table, vendor), QStringLiteral("Purchase"))->trigger();
  test::settle();
  EXPECT_EQ(nav().currentRoute(), "/add-purchase-invoice-screen");
  EXPECT_EQ(editorParty(), vendor);
  nav().pop();
  test::settle();
  entry(rowMenuOf(screen, table, vendor), QStringLiteral("Edit"))->trigger();
  test::settle();
  EXPECT_EQ(nav().currentRoute(), routes::addPartyScreen);
  nav().pop();
  test::settle();

  // A click on the row's name opens its details.
  const int r = rowOf(screen, vendor);
  ASSERT_GE(r, 0);
  const QModelIndex name = table->model()->index(r, 0);
  table->scrollTo(name);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(name).center());
  test::settle();
  EXPECT_EQ(nav().currentRoute(), routes::partyDetailsScreen);
}

TEST_F(ShellReach, PartyDetailsTilesOpenTheEditorsForThatParty) {
  const QVariantMap details = customerDetails();
  struct Case {
    const char* tile;
    const char* route;
  } cases[] = {{"Sale Invoice", "/add-sale-invoice-screen"},
               {"Purchase Invoice", "/add-purchase-invoice-screen"},
               {"Expenses", "/add-expense-screen"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile);
    test::visit(*root_, {QString::fromLatin1(routes::partyDetailsScreen), details});
    auto* screen = qobject_cast<PartyDetails*>(nav().currentWidget());
    ASSERT_TRUE(screen);
    screen->bottomSheet2();
    test::settle();
    QWidget* tile = nullptr;
    for (QWidget* t : root_->findChildren<QWidget*>(QStringLiteral("sheetTile")))
      if (t->isVisible() && t->property("label").toString() == QLatin1String(c.tile)) tile = t;
    ASSERT_TRUE(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    test::settle();
    EXPECT_EQ(nav().currentRoute(), c.route);
    EXPECT_EQ(editorParty(), book_->customerUuid);
  }
}

// The round "+" of a listing covers no row once the list is scrolled to its end: the party and
// item tables at the window's minimum, each row's cells (balance, menu) clear of the button, and
// a click on an item row opens its details as a tap on its card does.
TEST_F(ShellReach, TheRoundPlusLeavesTheLastRowsClearAndItemRowsOpen) {
  root_.reset();
  root_ = test::signedInApp(QSize(960, 640));
  ASSERT_TRUE(root_);
  struct Case {
    const char* route;
    const char* table;
  } cases[] = {{routes::partyScreen, "partyTable"}, {routes::inventoryScreen, "itemTable"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    test::visit(*root_, {QString::fromLatin1(c.route), {}});
    QWidget* page = nav().currentWidget();
    ASSERT_TRUE(page);
    auto* table = page->findChild<QTableView*>(QString::fromLatin1(c.table));
    ASSERT_TRUE(table && table->isVisible());
    ASSERT_GT(table->model()->rowCount(), 0);
    QWidget* plus = nullptr;
    for (auto* b : page->findChildren<QPushButton*>(QStringLiteral("floatingButton")))
      if (b->isVisible()) plus = b;
    ASSERT_TRUE(plus);
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    test::settle();
    const QRect button(plus->mapToGlobal(QPoint(0, 0)), plus->size());
    const int last = table->model()->rowCount() - 1;
    for (int col = 0; col < table->model()->columnCount(); ++col) {
      const QRect cell = table->visualRect(table->model()->index(last, col));
      const QRect seen = cell.intersected(table->viewport()->rect());
      if (seen.isEmpty()) continue;  // scrolled sideways out of sight
      const QRect onScreen(table->viewport()->mapToGlobal(seen.topLeft()), seen.size());
      EXPECT_FALSE(onScreen.intersects(button)) << "column " << col;
    }
  }
  // The item table's row opens the item.
  auto* table = nav().currentWidget()->findChild<QTableView*>(QStringLiteral("itemTable"));
  ASSERT_TRUE(table);
  table->scrollToTop();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
  test::settle();
  EXPECT_EQ(nav().currentRoute(), routes::productDetailsScreen);
}

// A route, the argument it is opened with, and the menu entry (and sub-entry) it lights.
struct MenuCase {
  const char* route;
  QVariant argument;
  const char* entry;
  const char* subKey;  // "" for a top-level entry
};

// The label of a menu row and whether it is drawn as the selected one.
bool subEntryHighlighted(home::HomeDrawer* drawer, const QString& section, const QString& key) {
  for (QWidget* area : drawer->findChildren<QWidget*>(QStringLiteral("subEntries"))) {
    if (area->property("section").toString() != section) continue;
    for (QWidget* row : area->findChildren<QWidget*>(QStringLiteral("subEntry")))
      if (row->property("key").toString() == key) return row->findChild<QLabel*>()->font().weight() >= QFont::DemiBold;
  }
  return false;
}
bool entryHighlighted(home::HomeDrawer* drawer, const QString& title) {
  for (QWidget* row : drawer->findChildren<QWidget*>(QStringLiteral("menuEntry")))
    if (row->property("title").toString() == title) {
      for (QLabel* l : row->findChildren<QLabel*>())
        if (l->text() == title) return l->font().weight() >= QFont::Bold;
    }
  return false;
}

TEST_F(ShellReach, TheMenuFollowsTheRouteOnTopAndKeepsItsPlace) {
  auto* drawer = root_->findChild<home::HomeDrawer*>();
  ASSERT_TRUE(drawer && drawer->isVisible());
  EXPECT_TRUE(entryHighlighted(drawer, "Dashboard"));

  // Routes opened from elsewhere than the menu.
  const MenuCase cases[] = {
      {routes::partyScreen, {}, "Party", ""},
      {routes::transactionListingScreen, QStringLiteral("PDN"), "Purchase", "debit"},
      {routes::transactionListingScreen, QStringLiteral("SDN"), "Sales", "debit"},
      {routes::paymentAndReceipt, QStringLiteral("RCP"), "Cash & Bank", "receipt"},
      {routes::seriesSettings, {}, "Settings", "series_setting"},
      {routes::dashboard, {}, "Dashboard", ""},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.argument.toString().toStdString());
    test::visit(*root_, {QString::fromLatin1(c.route), c.argument});
    EXPECT_TRUE(entryHighlighted(drawer, c.entry));
    EXPECT_EQ(drawer->controller()->selectedEntry(), c.entry);
    if (*c.subKey) {
      EXPECT_TRUE(drawer->controller()->isOpen(c.entry));
      EXPECT_TRUE(subEntryHighlighted(drawer, c.entry, c.subKey));
    }
    // Only one section's row is drawn as selected, though keys repeat across sections.
    int highlighted = 0;
    for (const char* section : {"Sales", "Purchase"})
      for (const char* key : {"debit", "credit"}) highlighted += subEntryHighlighted(drawer, section, key) ? 1 : 0;
    EXPECT_LE(highlighted, 1);
  }

  // A screen opened above a menu route keeps that route's entry.
  test::visit(*root_, {QString::fromLatin1(routes::partyScreen), {}});
  nav().push(QString::fromLatin1(routes::addPartyScreen));
  test::settle();
  EXPECT_EQ(drawer->controller()->selectedEntry(), "Party");

  // The same menu stays, scrolled where the user left it, with its section open (one at a time:
  // the Settings the sub-entry below belongs to).
  auto* scroll = drawer->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  drawer->controller()->openFlag("Settings").set(true);
  test::settle();
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  const int scrolled = scroll->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  for (const auto& e : home::menuEntries())
    if (e.title == "Settings") drawer->controller()->tapSubEntry(e.subEntries[4], &nav());
  test::settle();
  EXPECT_EQ(nav().currentRoute(), routes::seriesSettings);
  EXPECT_EQ(root_->findChild<home::HomeDrawer*>(), drawer);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
  EXPECT_TRUE(drawer->controller()->isOpen("Settings"));
}

// Pages the menu has no entry for light the entry they belong to, however they were reached:
// opened straight above the dashboard, through the editors' own opening, or passed on the way.
TEST_F(ShellReach, TheMenuPlacesPagesWithoutAnEntryOfTheirOwn) {
  auto* drawer = root_->findChild<home::HomeDrawer*>();
  ASSERT_TRUE(drawer && drawer->isVisible());
  const QVariantMap details = customerDetails();
  auto module = [](const char* code) { return QVariant(QVariantMap{{"moduleCode", QString::fromLatin1(code)}}); };
  const MenuCase cases[] = {
      {routes::partyDetailsScreen, details, "Party", ""},
      {routes::addPartyScreen, {}, "Party", ""},
      {"/add-sale-invoice-screen", {}, "Sales", "invoice"},
      {"/add-purchase-invoice-screen", {}, "Purchase", "purchaseinvoice"},
      {"/add-expense-screen", {}, "Expense", "expense"},
      {routes::addSaleOrderScreen, {}, "Sales", "salesOrder"},
      {routes::addSalesDeliveryChallanScreen, {}, "Sales", "deliveryChallan"},
      {routes::addSalesCreditDebitNote, module("SDN"), "Sales", "debit"},
      {routes::addPurchaseCreditDebitNote, module("PCN"), "Purchase", "credit"},
      {routes::commonAddItem, module("SQU"), "Sales", "salesQuotation"},
      {routes::paymentAgainstBill, {}, "Cash & Bank", "payment"},
      {routes::paymentAdvance, {}, "Cash & Bank", "payment"},
      {routes::receiptForm, {}, "Cash & Bank", "receipt"},
      {routes::bankForm, {}, "Cash & Bank", "cash"},
      {routes::contraForm, {}, "Cash & Bank", "contra"},
      {routes::productDetailsScreen, QString::fromStdString(book_->productUuid), "Inventory", ""},
      {routes::addInventoryScreenNew, {}, "Inventory", ""},
      {routes::journalForm, {}, "Journal", ""},
      {routes::coaSettings, {}, "Chart Of Accounts", ""},
      {routes::addGroup, {}, "Chart Of Accounts", ""},
      {routes::importPartyResultScreen, {}, "Utilities", "import_party"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(std::string(c.route));
    test::visit(*root_, {QString::fromLatin1(c.route), c.argument});
    EXPECT_EQ(nav().currentRoute(), c.route);
    EXPECT_TRUE(entryHighlighted(drawer, c.entry));
    EXPECT_FALSE(entryHighlighted(drawer, "Dashboard"));
    if (*c.subKey) {
      EXPECT_TRUE(drawer->controller()->isOpen(c.entry));
      EXPECT_TRUE(subEntryHighlighted(drawer, c.entry, c.subKey));
    }
  }

  // The editors as the listings and the dashboard open them, under names of their own.
  struct Opened {
    const char* moduleCode;
    const char* entry;
    const char* subKey;
  } opened[] = {{"INV", "Sales", "invoice"}, {"POR", "Purchase", "purchase"}, {"PDN", "Purchase", "debit"},
                {"EXP", "Expense", "expense"}};
  for (const Opened& o : opened) {
    SCOPED_TRACE(o.moduleCode);
    test::visit(*root_, {QString::fromLatin1(routes::dashboard), {}});
    documents::openDocumentEditor(nav().currentWidget(), o.moduleCode, std::nullopt);
    test::settle();
    ASSERT_TRUE(qobject_cast<documents::DocumentEditorScreen*>(nav().currentWidget()));
    EXPECT_TRUE(subEntryHighlighted(drawer, o.entry, o.subKey));
  }

  // A page on the way of another keeps the other's entry: a new party or item from an invoice.
  for (const char* passing : {routes::addPartyScreen, routes::addInventoryScreenNew}) {
    SCOPED_TRACE(passing);
    test::visit(*root_, {QString::fromLatin1(routes::dashboard), {}});
    documents::openDocumentEditor(nav().currentWidget(), "INV", std::nullopt);
    test::settle();
    nav().push(QString::fromLatin1(passing));
    test::settle();
    EXPECT_TRUE(subEntryHighlighted(drawer, "Sales", "invoice"));
    EXPECT_FALSE(entryHighlighted(drawer, "Party"));
    EXPECT_FALSE(entryHighlighted(drawer, "Inventory"));
  }
  // Back on the dashboard, the dashboard again.
  test::visit(*root_, {QString::fromLatin1(routes::dashboard), {}});
  EXPECT_TRUE(entryHighlighted(drawer, "Dashboard"));

  // An entry lit below the menu's fold is scrolled into sight.
  for (const char* section : {"Sales", "Purchase", "Cash & Bank", "Reports"}) drawer->controller()->openFlag(section).set(true);
  test::settle();
  auto* scroll = drawer->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  scroll->verticalScrollBar()->setValue(0);
  test::visit(*root_, {QString::fromLatin1(routes::partyDetailsScreen), details});
  test::settle();
  QWidget* party = nullptr;
  for (QWidget* row : drawer->findChildren<QWidget*>(QStringLiteral("menuEntry")))
    if (row->property("title").toString() == QLatin1String("Party")) party = row;
  ASSERT_TRUE(party);
  const QRect seen(party->mapTo(scroll->viewport(), QPoint(0, 0)), party->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(seen)) << seen.y() << " in " << scroll->viewport()->height();
}

}  // namespace
}  // namespace kv::app

namespace kv::app {
namespace {

// The menu's row of a top-level entry.
QWidget* menuTile(home::HomeDrawer* drawer, const QString& title) {
  for (QWidget* row : drawer->findChildren<QWidget*>(QStringLiteral("menuEntry")))
    if (row->property("title").toString() == title) return row;
  return nullptr;
}

// A click in the middle of a widget the menu scrolled into sight, as a user makes it.
void clickInMenu(home::HomeDrawer* drawer, QWidget* w) {
  drawer->findChild<QScrollArea*>()->ensureWidgetVisible(w, 0, 0);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
  test::settle();  // a section slides open in 300 ms
}

QImage chevronOf(home::HomeDrawer* drawer, const QString& title) {
  auto* chevron = menuTile(drawer, title)->findChild<QLabel*>(QStringLiteral("chevron"));
  return chevron ? chevron->pixmap().toImage() : QImage();
}

int sectionHeight(home::HomeDrawer* drawer, const QString& section) {
  for (QWidget* area : drawer->findChildren<QWidget*>(QStringLiteral("subEntries")))
    if (area->property("section").toString() == section) return area->height();
  return -1;
}

// Clicking a section's header opens and closes it without taking the highlight from the page on
// top; its chevron points down while it is open and right while it is closed.
TEST(MainMenu, ASectionOpensAndClosesUnderTheHighlightOfThePageShown) {
  test::SampleBook book;
  auto root = test::signedInApp(QSize(1280, 800));
  ASSERT_TRUE(root);
  auto* drawer = root->findChild<home::HomeDrawer*>();
  ASSERT_TRUE(drawer && drawer->isVisible());
  test::visit(*root, {QString::fromLatin1(routes::partyScreen), {}});
  ASSERT_TRUE(entryHighlighted(drawer, "Party"));
  const QImage closed = chevronOf(drawer, "Purchase");
  ASSERT_FALSE(closed.isNull());
  ASSERT_EQ(chevronOf(drawer, "Sales"), closed);

  clickInMenu(drawer, menuTile(drawer, "Sales"));
  EXPECT_GT(sectionHeight(drawer, "Sales"), 0);
  EXPECT_TRUE(entryHighlighted(drawer, "Party"));
  EXPECT_FALSE(entryHighlighted(drawer, "Sales"));
  EXPECT_EQ(chevronOf(drawer, "Sales"), closed.transformed(QTransform().rotate(90), Qt::SmoothTransformation));
  EXPECT_EQ(chevronOf(drawer, "Purchase"), closed);

  clickInMenu(drawer, menuTile(drawer, "Sales"));
  EXPECT_EQ(sectionHeight(drawer, "Sales"), 0);
  EXPECT_TRUE(entryHighlighted(drawer, "Party"));
  EXPECT_EQ(chevronOf(drawer, "Sales"), closed);

  // "Logout" asks over the page: the highlight stays on the page.
  clickInMenu(drawer, menuTile(drawer, "Logout"));
  EXPECT_TRUE(entryHighlighted(drawer, "Party"));
  EXPECT_FALSE(entryHighlighted(drawer, "Logout"));
}

// The menu is as wide at a window width whatever page stands beside it (it was 240 beside the
// dashboard and 227 beside the settings), and opening sections until the entries need the scroll
// bar moves nothing sideways.
TEST(MainMenu, ItsWidthIsOneNumberAtAWindowWidth) {
  test::SampleBook book;
  for (const QSize size : {QSize(960, 640), QSize(1280, 800), QSize(1920, 1080)}) {
    SCOPED_TRACE(std::to_string(size.width()));
    auto root = test::signedInApp(size);
    ASSERT_TRUE(root);
    auto* drawer = root->findChild<home::HomeDrawer*>();
    ASSERT_TRUE(drawer);
    std::set<int> widths;
    for (const char* route : {routes::dashboard, routes::companySettings, routes::partyScreen, routes::inventoryScreen,
                              routes::seriesSettings, routes::chartOfAccounts}) {
      test::visit(*root, {QString::fromLatin1(route), {}});
      widths.insert(drawer->width());
    }
    EXPECT_EQ(widths, std::set<int>{std::max(ArdenoApp::sidePanelWidth(size.width(), AppService::deviceScreenType()),
                                             drawer->minimumSizeHint().width())});

    for (const auto& e : home::menuEntries())
      if (e.kind == home::MenuEntry::Kind::section) drawer->controller()->openFlag(e.title).set(false);
    test::settle();
    auto* scroll = drawer->findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(0);
    test::settle();
    // Where the entries stand across the menu: their left edge and width.
    auto across = [&](QWidget* tile) { return std::pair{tile->mapTo(root.get(), QPoint(0, 0)).x(), tile->width()}; };
    QWidget* tile = menuTile(drawer, "Dashboard");
    const auto before = across(tile);
    for (const char* section : {"Sales", "Purchase", "Settings"}) drawer->controller()->openFlag(section).set(true);
    test::settle();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(across(tile), before);
  }
}

}  // namespace
}  // namespace kv::app
