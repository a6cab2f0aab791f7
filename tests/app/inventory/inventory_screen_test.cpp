#include "inventory/inventory_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QListView>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTest>
#include <QProgressBar>

#include <cmath>
#include <future>

#include "app/inventory/inventory_fixture.h"
#include "inventory/inventory_controller.h"
#include "inventory/item_tables.h"
#include "shell/database_worker.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/item_views.h"
#include "widgets/card_grid_view.h"
#include "app/card_menus.h"
#include "platform/clock.h"

namespace kv::app::inventory {
namespace {

using test::settle;

TEST(InventoryTabs, FollowTheItemType) {
  const std::vector<std::pair<std::string, QStringList>> cases = {
      {"Product", {"Product", "Category", "Units"}},
      {"Services", {"Services", "Category", "Units"}},
      {"Products and Services", {"Product", "Services", "Category", "Units"}},
      {"Goods", {"Product", "Services", "Category", "Units"}},
      {"", {"Product", "Services", "Category", "Units"}},
  };
  for (const auto& [type, labels] : cases) {
    QStringList shown;
    for (InventoryTab t : tabsFor(type)) shown << tabLabel(t);
    EXPECT_EQ(shown, labels) << type;
  }
  EXPECT_EQ(rowMenuEntries(true), (QStringList{"Edit", "Duplicate", "Add to Category", "Mark as Inactive"}));
  EXPECT_EQ(rowMenuEntries(false), (QStringList{"Mark as Active", "Delete"}));
}

TEST(ItemTable, CellTexts) {
  data::InventoryListing none{.uuid = "a", .name = "Bolt", .barcode = "", .isProduct = true};
  // The value is the stock's at its average cost, as the item's details show it, whatever the
  // item's purchase price; none when nothing came in.
  data::InventoryListing negative{.uuid = "b", .name = "Nut", .barcode = "NB1", .isProduct = true,
                                  .purchasePrice = 10.0, .stockQty = -3, .stockValue = -28.5};
  data::InventoryListing neverIn{.uuid = "e", .name = "Pin", .isProduct = true, .purchasePrice = 10.0, .stockQty = -2};
  data::InventoryListing coded{.uuid = "d", .name = "Washer", .code = "W-7", .barcode = "890123", .isProduct = true};
  using P = ProductListingRowType;
  EXPECT_EQ(cellText(P::SalePrice, none, {}), "0.00");
  EXPECT_EQ(cellText(P::ItemCode, none, {}), "");
  EXPECT_EQ(cellText(P::InStock, negative, {}), "-3.00");
  EXPECT_EQ(cellText(P::StockValue, negative, {}), "-28.50");
  EXPECT_EQ(cellText(P::StockValue, neverIn, {}), "N/A");
  EXPECT_EQ(cellText(P::StockValue, none, {}), "");  // not read yet
  EXPECT_EQ(cellText(P::ItemCode, negative, {}), "NB1");  // no code of its own: its barcode
  EXPECT_EQ(cellText(P::ItemCode, coded, {}), "W-7");     // the code typed in its form
  EXPECT_EQ(cellText(ServiceListingRowType::ItemCode, coded, {}), "W-7");
  EXPECT_EQ(cellText(P::Unit, negative, "Numbers"), "Numbers");
  data::InventoryListing service{.uuid = "c", .name = "Repair", .isProduct = false, .gstRate = 0.25};
  EXPECT_EQ(cellText(ServiceListingRowType::GST, service, {}), "0.25");
  EXPECT_EQ(cardPrice(std::nullopt), "₹ -");
  EXPECT_EQ(cardPrice(123456.5), "₹ 1,23,456.50");
  QStringList titles;
  for (auto c : ServiceListing::currentList()) titles << title(c);
  EXPECT_EQ(titles, (QStringList{"Name", "Item Code", "Unit", "Sale Price", "Purchase Price", "GST %", "Status", "Action"}));
}

class InventoryScreenTest : public test::InventoryFixture {
 protected:
  void SetUp() override {
    InventoryFixture::SetUp();
    controller.metaDataBloc = &metaData;
  }
  void TearDown() override {
    AppService::instance().setDeviceScreenType(DeviceScreenType::unidentified);
    InventoryFixture::TearDown();
  }
  void start() {
    controller.onInit();
    controller.loadData();
    settle();
  }
  QStringList names(const std::vector<data::InventoryListing>& list) {
    QStringList n;
    for (const auto& i : list) n << QString::fromStdString(i.name);
    return n;
  }
  InventoryController controller;
};

TEST_F(InventoryScreenTest, SearchFiltersTheSelectedTabAndATabChangeClearsIt) {
  auto abacus = item("Abacus", "P1");
  save(abacus);
  auto bolt = item("Bolt", "P2");
  bolt.barcode = "XAB9";
  save(bolt);
  save(item("Nail", "P3"));
  save(item("Cabling work", "S1", false));
  const std::string tools = category("Tools");
  category("Tabs", tools);
  category("Spanners", tools);
  category("Paint");
  start();
  EXPECT_TRUE(controller.hasProducts);
  EXPECT_TRUE(controller.hasServices);
  // The "Item Code" column shows the code each item was saved with.
  QStringList codes;
  for (const auto& i : controller.shownItems(true)) codes << cellText(ProductListingRowType::ItemCode, i, {});
  EXPECT_EQ(codes, (QStringList{"P1", "P2", "P3"}));

  controller.onSearchTextChange("aB");
  EXPECT_EQ(names(controller.shownItems(true)), (QStringList{"Abacus", "Bolt"}));
  EXPECT_EQ(names(controller.shownItems(false)), QStringList{"Cabling work"});

  controller.onTabChanged(2);  // "Category"
  EXPECT_EQ(controller.searchText(), "");
  EXPECT_EQ(controller.filteredItems().size(), 4u);
  EXPECT_EQ(controller.getSearchTitleName(), "Search categories");
  controller.onSearchTextChange("TAB");
  ASSERT_EQ(controller.filteredCategories().size(), 1u);
  EXPECT_EQ(controller.filteredCategories()[0].name, "Tools");
  EXPECT_EQ(controller.filteredCategories()[0].subCategories.size(), 2u);  // all of them

  controller.onTabChanged(3);  // "Units"
  EXPECT_EQ(controller.getSearchTitleName(), "Search unit");
  const size_t allUnits = controller.filteredUnits().size();
  controller.onSearchTextChange("kgs");  // stored in capitals
  ASSERT_GE(allUnits, 2u);
  ASSERT_EQ(controller.filteredUnits().size(), 1u);
  EXPECT_EQ(controller.filteredUnits()[0].gstCode, "KGS");
}

TEST_F(InventoryScreenTest, RowActionsReportAndReload) {
  const std::string used = save(item("Used", "P1"));
  start();
  QSignalSpy messages(&controller, &InventoryController::messageShown);
  auto listed = [&](const std::string& uuid) {
    for (const auto& i : controller.items)
      if (i.uuid == uuid) return std::optional<data::InventoryListing>(i);
    return std::optional<data::InventoryListing>();
  };

  controller.onRowMenu("Mark as Inactive", *listed(used));
  settle();
  EXPECT_EQ(messages.takeLast().at(0).toString(), "Marked as Inactive");
  EXPECT_FALSE(listed(used)->active);

  useOnDocument(used, "inv-1");
  controller.onRowMenu("Delete", *listed(used));
  settle();
  auto last = messages.takeLast();
  EXPECT_EQ(last.at(0).toString(), "Item have transactions.");
  EXPECT_EQ(last.at(1).value<SnackBarTypes>(), SnackBarTypes::error);
  ASSERT_TRUE(listed(used));

  data::executeMultipleWrites({data::getUpdateQueryByField({{"txn_status", "TRVD"}}, "txn_uuid", "inv-1",
                                                           "txn_common_journal")});
  controller.onRowMenu("Delete", *listed(used));
  settle();
  EXPECT_EQ(messages.takeLast().at(0).toString(), "Item Deleted");
  EXPECT_FALSE(listed(used));
  EXPECT_FALSE(controller.hasProducts);

  QSignalSpy editors(&controller, &InventoryController::openEditorRequested);
  data::InventoryListing row{.uuid = "u1"};
  controller.onRowMenu("Duplicate", row);
  const QVariantMap args = editors.takeFirst().at(0).toMap();
  EXPECT_EQ(args.value("uuid"), "u1");
  EXPECT_EQ(args.value("isDuplicate"), true);
}

TEST_F(InventoryScreenTest, ServicesOnlyScreen) {
  invt()["general"]["itemType"] = "Services";
  save(item("Repair", "S1", false));
  Rx<int> index{1};
  NewInventoryScreen screen(&controller, index);
  settle();
  QStringList labels;
  for (int i = 0; i < screen.tabBar()->count(); ++i) labels << screen.tabBar()->tabText(i);
  EXPECT_EQ(labels, (QStringList{"Services", "Category", "Units"}));
  EXPECT_EQ(screen.searchField()->placeholderText(), "Search by name/barcode");
  EXPECT_TRUE(screen.scannerShown());
  EXPECT_EQ(screen.currentTabView()->objectName(), "serviceViewTab");

  screen.tabBar()->setCurrentIndex(2);
  EXPECT_EQ(screen.searchField()->placeholderText(), "Search unit");
  EXPECT_FALSE(screen.scannerShown());
  EXPECT_FALSE(screen.addButton()->isVisibleTo(&screen));
  screen.tabBar()->setCurrentIndex(1);
  EXPECT_TRUE(screen.addButton()->isVisibleTo(&screen));
  // No category yet.
  auto* categories = qobject_cast<CategoryTab*>(screen.currentTabView());
  ASSERT_TRUE(categories);
  EXPECT_TRUE(categories->showsEmptyState());
  EXPECT_TRUE(categories->list()->isHidden());

  // Back from the dashboard's Sale tab goes Home first.
  screen.goBack();
  EXPECT_EQ(index(), 0);
}

// The lines a tab's list shows: "left|right" each.
QStringList lines(const QListView* list) {
  QStringList shown;
  const QAbstractItemModel* model = list->model();
  for (int r = 0; r < model->rowCount(); ++r)
    shown << model->index(r, 0).data().toString() + "|" + model->index(r, 1).data().toString();
  return shown;
}

TEST_F(InventoryScreenTest, CategoryTabListsTheCategoriesWithTheirSubCategories) {
  start();
  controller.onTabChanged(2);  // "Category": the search filters the categories
  CategoryTab tab(&controller);
  tab.resize(600, 400);
  tab.show();
  settle();
  EXPECT_TRUE(tab.showsEmptyState());
  EXPECT_TRUE(tab.list()->isHidden());

  const std::string tools = category("Tools");
  category("Tabs", tools);
  category("Spanners", tools);
  const std::string paint = category("Paint");
  auto brush = item("Brush", "P1");
  brush.category_uuid = paint;
  save(brush);
  controller.loadData();
  settle();
  EXPECT_FALSE(tab.showsEmptyState());
  QListView* list = tab.list();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(lines(list), (QStringList{"Tools|0", "Tabs|0", "Spanners|0", "Paint|1"}));
  const QAbstractItemModel* model = list->model();
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Categories");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Items");
  EXPECT_GT(model->index(0, 0).data(Qt::FontRole).value<QFont>().pixelSize(),
            model->index(1, 0).data(Qt::FontRole).value<QFont>().pixelSize());

  // The divider closes each category's group, under its last sub-category, not between its lines.
  const QImage shot = list->viewport()->grab().toImage();
  auto dividerUnder = [&](int row) {
    const QRect line = list->visualRect(model->index(row, 0));
    return shot.pixelColor(line.center().x(), line.bottom()) == argb(AppColors::borderGrey);
  };
  EXPECT_EQ((std::vector<bool>{dividerUnder(0), dividerUnder(1), dividerUnder(2), dividerUnder(3)}),
            (std::vector<bool>{false, false, true, true}));

  // A search for a sub-category keeps its category whole; one without a hit leaves the list
  // empty under its header (the empty state is for a book without categories).
  controller.onSearchTextChange("spann");
  EXPECT_EQ(lines(list), (QStringList{"Tools|0", "Tabs|0", "Spanners|0"}));
  controller.onSearchTextChange("zzz");
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_FALSE(tab.showsEmptyState());
  EXPECT_TRUE(list->isVisible());
}

TEST_F(InventoryScreenTest, CategoryTabGrowsNoWidgetPerCategoryAndKeepsRoomForTheAddButton) {
  start();
  CategoryTab tab(&controller);
  tab.resize(600, 400);
  tab.show();
  category("First");
  controller.getCategories();
  settle();
  const qsizetype widgets = tab.findChildren<QWidget*>().size();
  for (int i = 0; i < 200; ++i) category("Category " + std::to_string(i));
  controller.getCategories();
  settle();
  QListView* list = tab.list();
  ASSERT_EQ(list->model()->rowCount(), 201);
  EXPECT_EQ(tab.findChildren<QWidget*>().size(), widgets);

  // Scrolled to its end, the last line stands 80 px above the list's foot, clear of the round "+".
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  settle();
  const QRect last = list->visualRect(list->model()->index(200, 0));
  EXPECT_EQ(list->viewport()->height() - 1 - last.bottom(), 80);

  // A redraw of the controller that changes no category keeps the list where it was.
  list->verticalScrollBar()->setValue(300);
  controller.update();
  controller.getCategories();
  settle();
  EXPECT_EQ(list->verticalScrollBar()->value(), 300);
}

TEST_F(InventoryScreenTest, UnitsTabListsCodeAndNameOfEveryUnit) {
  start();
  controller.onTabChanged(3);  // "Units"
  Units tab(&controller);
  tab.resize(600, 400);
  tab.show();
  settle();
  QListView* list = tab.list();
  QStringList expected;
  for (const auto& u : controller.filteredUnits())
    expected << QString::fromStdString(u.gstCode.value_or("") + "|" + u.name.value_or(""));
  ASSERT_GE(expected.size(), 2);
  EXPECT_EQ(lines(list), expected);
  EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Short Code");
  EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "Name");
  controller.onSearchTextChange("kgs");
  ASSERT_EQ(list->model()->rowCount(), 1);
  EXPECT_TRUE(lines(list).front().startsWith("KGS|"));
}

// Until the items are read, each item tab and the category tab show that they load (a running
// bar), never the empty state of a book without items; then the rows, or the empty state of a
// book that has none. In the table of the desktop and in the cards of a phone.
TEST_F(InventoryScreenTest, TheTabsShowThatTheyLoadUntilTheItemsAreRead) {
  save(item("Bolt", "P1"));
  save(item("Nut", "P2"));
  const auto shownTexts = [](QWidget* root) {
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty()) out << label->text();
    return out;
  };
  const auto runningBar = [](QWidget* root) {
    for (QProgressBar* bar : root->findChildren<QProgressBar*>())
      if (bar->isVisible() && bar->minimum() == 0 && bar->maximum() == 0) return true;
    return false;
  };
  for (const DeviceScreenType type : {DeviceScreenType::desktop, DeviceScreenType::mobile}) {
    SCOPED_TRACE(toString(type));
    AppService::instance().setDeviceScreenType(type);
    InventoryController fresh;
    fresh.metaDataBloc = &metaData;
    // The database worker held back: the screen's reads wait behind this job.
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    QObject context;
    DatabaseWorker::instance().run<bool>(&context, [held] { held.wait(); return true; }, [](bool) {});
    Rx<int> index{0};
    NewInventoryScreen screen(&fresh, index);
    screen.resize(type == DeviceScreenType::desktop ? 1280 : 400, 800);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QCoreApplication::processEvents();
    auto* tab = qobject_cast<ItemViewTab*>(screen.currentTabView());
    ASSERT_TRUE(tab);
    EXPECT_TRUE(runningBar(tab));
    EXPECT_FALSE(shownTexts(&screen).contains("No Products added yet."));
    EXPECT_EQ(tab->table(), nullptr);
    EXPECT_EQ(tab->cards(), nullptr);
    screen.tabBar()->setCurrentIndex(screen.tabBar()->count() - 2);  // "Category"
    QCoreApplication::processEvents();
    auto* categories = qobject_cast<CategoryTab*>(screen.currentTabView());
    ASSERT_TRUE(categories);
    EXPECT_TRUE(runningBar(categories));
    EXPECT_FALSE(categories->showsEmptyState());
    screen.tabBar()->setCurrentIndex(0);
    QCoreApplication::processEvents();

    release.set_value();
    settle();
    tab = qobject_cast<ItemViewTab*>(screen.currentTabView());
    ASSERT_TRUE(tab);
    EXPECT_FALSE(runningBar(tab));
    EXPECT_FALSE(shownTexts(&screen).contains("No Products added yet."));
    if (type == DeviceScreenType::desktop) {
      ASSERT_TRUE(tab->table());
      EXPECT_EQ(tab->table()->model()->rowCount(), 2);
    } else {
      ASSERT_TRUE(tab->cards());
      EXPECT_EQ(tab->cards()->model()->rowCount(), 2);
    }
    screen.tabBar()->setCurrentIndex(screen.tabBar()->count() - 2);
    QCoreApplication::processEvents();
    categories = qobject_cast<CategoryTab*>(screen.currentTabView());
    ASSERT_TRUE(categories);
    EXPECT_FALSE(runningBar(categories));
    EXPECT_TRUE(categories->showsEmptyState());  // the book has no category
  }
}

// A book without items says so once they are read.
TEST_F(InventoryScreenTest, ABookWithoutItemsSaysSoOnceTheyAreRead) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  Rx<int> index{0};
  NewInventoryScreen screen(&controller, index);
  screen.resize(1280, 800);
  screen.show();
  settle();
  auto* tab = qobject_cast<ItemViewTab*>(screen.currentTabView());
  ASSERT_TRUE(tab);
  bool said = false;
  for (QLabel* label : tab->findChildren<QLabel*>())
    if (label->isVisible() && label->text() == "No Products added yet.") said = true;
  EXPECT_TRUE(said);
  for (QProgressBar* bar : tab->findChildren<QProgressBar*>()) EXPECT_FALSE(bar->isVisible());
}

TEST_F(InventoryScreenTest, DesktopTableAndPhoneCards) {
  for (int i = 1; i <= 12; ++i) {
    auto d = item("Item " + std::to_string(i), "P" + std::to_string(i));
    if (i == 1) d.purchase_details.unit_price = 10;
    save(d);
  }
  auto noSale = item("No sale", "P99");
  const std::string inactive = save(noSale);
  ASSERT_TRUE(data::InventoryService::activeInactiveInventory(true, inactive).isSuccess);
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  Rx<int> index{0};
  NewInventoryScreen screen(&controller, index);
  screen.resize(1000, 700);
  screen.show();
  settle();
  auto* tab = qobject_cast<ItemViewTab*>(screen.currentTabView());
  ASSERT_TRUE(tab);
  QTableView* table = tab->table();
  ASSERT_TRUE(table && table->isVisible());
  EXPECT_EQ(tab->cards(), nullptr);
  const QAbstractItemModel* model = table->model();
  ASSERT_EQ(model->rowCount(), 13);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
  for (int r = 0; r < 13; ++r) {
    const QColor bg = model->index(r, 0).data(Qt::BackgroundRole).value<QColor>();
    EXPECT_EQ(bg.alpha() == 255, r % 2 == 0) << r;  // white, then #E9E9E9 at 40 %
  }
  EXPECT_EQ(model->index(12, 3).data().toString(), "0.00");
  EXPECT_EQ(model->index(12, 0).data(Qt::ToolTipRole).toString(), model->index(12, 0).data().toString());
  const int status = static_cast<int>(ProductListing::currentList().size()) - 2;
  EXPECT_EQ(model->headerData(status, Qt::Horizontal).toString(), "Status");
  // The chip says the state in words, never a raw flag ("true").
  for (int r = 0; r < 13; ++r) {
    const bool isInactive = model->index(r, 0).data().toString() == "No sale";
    EXPECT_EQ(model->index(r, status).data().toString(), isInactive ? "Inactive" : "Active") << r;
  }

  // The row's "Action" cell opens the card's menu; its entries go to the controller with the row's item.
  const int action = status + 1;
  const QModelIndex cell = model->index(0, action);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu);
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->text();
  EXPECT_EQ(entries, rowMenuEntries(true));
  QSignalSpy editors(&controller, &InventoryController::openEditorRequested);
  const QString first = model->index(0, 0).data().toString();
  for (QAction* a : menu->actions())
    if (a->text() == "Duplicate") a->trigger();
  ASSERT_EQ(editors.size(), 1);
  const QVariantMap args = editors.takeFirst().at(0).toMap();
  EXPECT_EQ(args.value("isDuplicate"), true);
  const auto shown = controller.shownItems(true);
  EXPECT_EQ(args.value("uuid").toString().toStdString(), shown.front().uuid);
  EXPECT_EQ(QString::fromStdString(shown.front().name), first);
  menu->close();

  // An open row menu stays while the controller changes something else (its categories are read
  // after the items), and closes with its row when the items are read again.
  settle();
  QPointer<QMenu> open = openRowMenu(table, 1);
  ASSERT_TRUE(open);
  controller.update();
  settle();
  EXPECT_FALSE(open.isNull());
  EXPECT_EQ(QApplication::activePopupWidget(), open.data());
  controller.loadData();
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(open.isNull());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  // Phones: the same rows as cards, the same menu behind each card's dots.
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  settle();
  EXPECT_EQ(tab->table(), nullptr);
  CardGridView* cards = tab->cards();
  ASSERT_TRUE(cards && cards->isVisible());
  ASSERT_EQ(cards->model()->rowCount(), 13);
  const QModelIndex lastRow = cards->model()->index(12, 0);
  const auto last = cards->cards()->card(lastRow, QSize(360, cards->cards()->heightFor(lastRow, 360)));
  auto* price = last->findChild<QLabel*>("cardSalePrice");
  ASSERT_TRUE(price);
  EXPECT_EQ(price->text(), "₹ -");
  EXPECT_EQ(kv::test::cardMenuEntries(cards, 0), rowMenuEntries(true));
  ASSERT_TRUE(kv::test::chooseFromCardMenu(cards, 1, "Duplicate"));
  ASSERT_EQ(editors.size(), 1);
  EXPECT_EQ(editors.takeFirst().at(0).toMap().value("uuid").toString().toStdString(), shown[1].uuid);
}

// A list longer than a screen reads the stock of the rows in sight, not every item's first: the
// rows in sight show the stock and its value as plain SQL adds up the item's movements (of live
// documents, dated by now), a row a screen away is not read until it comes into sight (Ctrl+End,
// by keys); a search's rows, the rows read again after a change, and the cards a phone shows
// after the window narrows show theirs.
TEST_F(InventoryScreenTest, TheListShowsTheStockOfTheRowsInSightAndReadsTheOthersAsTheyComeIntoSight) {
  constexpr int kItems = 300;
  constexpr double kCost = 2.5;
  std::vector<data::SqlStatement> moves;
  const std::int64_t now = platform::nowMillis();
  const auto move = [&](const std::string& item, const char* type, double qty, std::int64_t at, const std::string& txn) {
    moves.push_back(data::getInsertQuery("txn_stock_movements", {{"txn_uuid", txn}, {"inventory_uuid", item}, {"adj_type", type},
                                                                 {"qty", qty}, {"total_value", qty * kCost}, {"date", at},
                                                                 {"business_uuid", db_.businessUuid}}));
  };
  std::vector<std::string> uuids;
  for (int i = 0; i < kItems; ++i) {
    const std::string n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')).toStdString();
    auto d = item("Item " + n, "P" + n);
    d.purchase_details.unit_price = kCost;
    uuids.push_back(save(d));
    if (i % 4 != 3) move(uuids.back(), "INCR", (i % 7) * 3 + 1.5, now - 40 * 86'400'000LL, "");
    if (i % 5 == 1) move(uuids.back(), "DECR", i % 11 + 0.25, now - 86'400'000LL, "");
  }
  // Of one item: an entry of a deleted document and one dated tomorrow count for nothing.
  moves.push_back(data::getInsertQuery("txn_common_journal", {{"txn_uuid", "gone"}, {"txn_status", "TRAP"}, {"is_deleted", 1},
                                                              {"module_type", "INV"}, {"business_uuid", db_.businessUuid}}));
  move(uuids[2], "DECR", 100, now - 1000, "gone");
  move(uuids[2], "INCR", 1000, now + 86'400'000LL, "");
  data::executeMultipleWrites(moves);
  // The stock plain SQL gives an item as on now.
  const auto plain = [now](const std::string& item) {
    return asReal(db::RE_ZARIRAROdb().queryScalar(
                      "SELECT TOTAL(CASE WHEN m.adj_type = 'INCR' THEN m.qty ELSE -m.qty END) FROM txn_stock_movements AS m"
                      " WHERE m.inventory_uuid = ? AND m.date <= ? AND NOT EXISTS (SELECT 1 FROM txn_common_journal AS j"
                      " WHERE j.txn_uuid = m.txn_uuid AND j.is_deleted = 1)",
                      {Json(item), Json(now + 60'000)}))
        .value_or(-1e18);
  };
  // Whether anything came into the item's stock by now: its value is the stock at the average cost
  // of what came in (all at kCost here), "N/A" when nothing did.
  const auto cameIn = [now](const std::string& item) {
    return asInteger(db::RE_ZARIRAROdb().queryScalar(
                         "SELECT EXISTS (SELECT 1 FROM txn_stock_movements AS m WHERE m.inventory_uuid = ? AND"
                         " m.adj_type = 'INCR' AND m.date <= ?)",
                         {Json(item), Json(now + 60'000)}))
               .value_or(0) == 1;
  };
  // What a cell shows, as a number ("-1,234.50" is -1234.5).
  const auto shownAmount = [](QString text) {
    const bool negative = text.startsWith(QLatin1Char('-'));
    text.remove(QRegularExpression(QStringLiteral("[^0-9.]")));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? (negative ? -value : value) : std::nan("");
  };

  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  Rx<int> index{0};
  NewInventoryScreen screen(&controller, index);
  screen.resize(1280, 800);
  screen.show();
  settle();
  auto* tab = qobject_cast<ItemViewTab*>(screen.currentTabView());
  ASSERT_TRUE(tab);
  QTableView* table = tab->table();
  ASSERT_TRUE(table && table->isVisible());
  const QAbstractItemModel* model = table->model();
  ASSERT_EQ(model->rowCount(), kItems);
  ASSERT_EQ(model->headerData(5, Qt::Horizontal).toString(), "In Stock");
  ASSERT_EQ(model->headerData(6, Qt::Horizontal).toString(), "Stock Value");
  const auto checkInSight = [&](const char* when) {
    const int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    if (last < 0) last = model->rowCount() - 1;
    ASSERT_GE(first, 0) << when;
    ASSERT_GT(last, first) << when;
    const auto shown = controller.shownItems(true);
    for (int r = first; r <= last; ++r) {
      const double expected = plain(shown[static_cast<size_t>(r)].uuid);
      const QString stock = model->index(r, 5).data().toString();
      EXPECT_NEAR(shownAmount(stock), expected, 0.005) << when << " row " << r << " " << stock.toStdString();
      if (cameIn(shown[static_cast<size_t>(r)].uuid)) {
        EXPECT_NEAR(shownAmount(model->index(r, 6).data().toString()), expected * kCost, 0.005 + 1e-9) << when << " row " << r;
      } else {
        EXPECT_EQ(model->index(r, 6).data().toString(), "N/A") << when << " row " << r;
      }
    }
  };
  checkInSight("first screen");
  EXPECT_EQ(model->index(2, 5).data().toString(), "7.50");  // 2 * 3 + 1.5: not the deleted or tomorrow's
  // A row far below was never read.
  EXPECT_FALSE(controller.items.back().stockQty.has_value());
  EXPECT_EQ(model->index(kItems - 1, 5).data(Qt::ToolTipRole), QVariant());

  table->setFocus();
  QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
  settle();
  EXPECT_GT(table->rowAt(0), 200);
  checkInSight("last screen");
  EXPECT_TRUE(controller.items.back().stockQty.has_value());

  QLineEdit* search = screen.searchField();
  ASSERT_NE(search, nullptr);
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("item 15"));
  settle();
  ASSERT_EQ(model->rowCount(), 10);  // Item 150 to Item 159
  checkInSight("search");

  // A change read again (as a row's menu does): the rows in sight show the stock as it is now.
  data::executeMultipleWrites({data::getInsertQuery(
      "txn_stock_movements", {{"inventory_uuid", controller.shownItems(true)[3].uuid}, {"adj_type", "INCR"}, {"qty", 40},
                              {"total_value", 40 * kCost}, {"date", now - 1000}, {"business_uuid", db_.businessUuid}})});
  controller.loadData();
  settle();
  ASSERT_EQ(model->rowCount(), 10);
  checkInSight("read again");

  // Narrowed to a phone: the cards in sight ask for theirs and show it.
  search->clear();
  settle();
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  screen.resize(390, 800);
  settle();
  CardGridView* cards = tab->cards();
  ASSERT_TRUE(cards && cards->isVisible());
  const QModelIndex top = cards->indexAt(QPoint(cards->viewport()->width() / 2, 20));
  const QModelIndex bottom = cards->indexAt(QPoint(cards->viewport()->width() / 2, cards->viewport()->height() - 20));
  ASSERT_TRUE(top.isValid());
  ASSERT_TRUE(bottom.isValid());
  ASSERT_GT(bottom.row(), top.row());
  const auto shown = controller.shownItems(true);
  for (int r = top.row(); r <= bottom.row(); ++r) {
    ASSERT_TRUE(shown[static_cast<size_t>(r)].stockQty.has_value()) << "card " << r << " in sight not read";
    const QModelIndex at = cards->model()->index(r, 0);
    const auto card = cards->cards()->card(at, QSize(358, cards->cards()->heightFor(at, 358)));
    auto* stock = card->findChild<QLabel*>("cardStock");
    ASSERT_TRUE(stock) << r;
    EXPECT_NEAR(shownAmount(stock->text()), plain(shown[static_cast<size_t>(r)].uuid), 0.005) << "card " << r;
  }
}

TEST_F(InventoryScreenTest, OnPhonesTheTabsStandAtTheFootOfTheTitleBar) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  Rx<int> index{0};
  NewInventoryScreen screen(&controller, index);
  screen.resize(390, 800);
  screen.show();
  settle();
  auto* tabs = screen.findChild<QTabBar*>("inventoryTabs");
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->count(), 4);
  auto* appBar = screen.findChild<QWidget*>("customAppBar");
  ASSERT_TRUE(appBar);
  EXPECT_TRUE(appBar->isAncestorOf(tabs));
  // The tabs arrive after the bar was placed; the title bar still makes room for them.
  EXPECT_GE(tabs->height(), tabs->sizeHint().height());
  EXPECT_TRUE(tabs->isVisible());
}

}  // namespace
}  // namespace kv::app::inventory
