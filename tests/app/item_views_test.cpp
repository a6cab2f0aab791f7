// The listings' shared table pieces over item models, driven through real views: the row menu of
// an action column, the room under the last row and the shared widths.
#include <gtest/gtest.h>

#include <numeric>

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QScrollBar>
#include <QToolButton>

#include "widgets/item_views.h"
#include "app/app_quiet.h"

namespace kv::app {
namespace {

TEST(SharedColumnWidths, ShareTheRoomOrSqueezeTheWideColumns) {
  struct Case {
    const char* what;
    std::vector<int> natural;
    int room;
    std::vector<int> widths;
  } cases[] = {
      {"room to spare, shared evenly", {50, 50}, 200, {100, 100}},
      {"the odd pixels go to the last", {10, 20, 30}, 100, {23, 33, 44}},
      {"exactly the room", {40, 60}, 100, {40, 60}},
      {"narrow columns keep theirs", {30, 200, 200}, 230, {30, 100, 100}},
      {"a column wider than the share after others kept theirs", {30, 60, 300}, 200, {30, 60, 110}},
      {"all wide share equally", {100, 100, 100}, 150, {50, 50, 50}},
      {"never below the least width", {100, 100}, 40, {48, 48}},
      {"no room yet", {70, 80}, 0, {70, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sharedColumnWidths(c.natural, c.room), c.widths);
  }
}

TEST(SharedColumnWidths, FillTheRoomExactlyWheneverTheLeastWidthsFit) {
  // Every combination of a few widths and rooms: the columns fill the room to the pixel, none
  // is narrower than it needs when there is room for it, and none is wider than its natural
  // width unless all fit.
  const std::vector<int> sizes = {20, 48, 75, 96, 140, 333};
  for (int a : sizes)
    for (int b : sizes)
      for (int c : sizes)
        for (int room : {100, 197, 300, 705, 1200}) {
          const std::vector<int> natural = {a, b, c};
          const auto widths = sharedColumnWidths(natural, room);
          const int total = std::accumulate(widths.begin(), widths.end(), 0);
          const int wanted = a + b + c;
          SCOPED_TRACE(testing::Message() << a << " " << b << " " << c << " in " << room);
          if (wanted <= room) {
            EXPECT_EQ(total, room);
            for (size_t k = 0; k < 3; ++k) EXPECT_GE(widths[k], natural[k]);
          } else {
            if (room >= 3 * 48) { EXPECT_EQ(total, room); }
            for (size_t k = 0; k < 3; ++k) EXPECT_LE(widths[k], std::max(natural[k], 48));
          }
        }
}

// Shows `view` filling `window` at `size`.
void showFilling(QWidget& window, QWidget* view, QSize size) {
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  window.resize(size);
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  kv::test::settleQuiet();
}

// A table of names with a row menu in its last column, shown in a window.
struct MenuTable {
  QWidget window;
  QStandardItemModel model{0, 2};
  QTableView* table = new QTableView(&window);
  std::vector<QString> chosen;

  explicit MenuTable(int rows) {
    for (int r = 0; r < rows; ++r) model.appendRow({new QStandardItem(QStringLiteral("Row %1").arg(r)), new QStandardItem});
    table->setModel(&model);
    table->setItemDelegateForColumn(1, new RowMenuDelegate(
                                           [this](QMenu* menu, const QModelIndex& index) {
                                             const QString row = index.siblingAtColumn(0).data().toString();
                                             for (const char* entry : {"Edit", "Delete"})
                                               QObject::connect(menu->addAction(QString::fromLatin1(entry)),
                                                                &QAction::triggered, menu,
                                                                [this, row, entry] { chosen.push_back(row + " " + entry); });
                                           },
                                           table));
    showFilling(window, table, {400, 300});
  }
  QMenu* clickMenuCell(int row) {
    const QModelIndex cell = model.index(row, 1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
};

TEST(RowMenuDelegate, AClickOnTheCellOpensTheRowsMenuInsideTheWindow) {
  MenuTable t(5);
  QMenu* menu = t.clickMenuCell(2);
  ASSERT_TRUE(menu);
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{"Edit", "Delete"}));
  // The menu opens under its cell and stays inside the window, though the cell is at its right edge.
  const QRect shown(menu->pos(), menu->sizeHint());
  const QPoint windowRight = t.window.mapToGlobal(QPoint(t.window.width(), 0));
  EXPECT_LE(shown.right(), windowRight.x());
  EXPECT_GE(shown.top(), t.table->viewport()->mapToGlobal(t.table->visualRect(t.model.index(2, 1)).topLeft()).y());

  // Choosing an entry runs it for that row, and the menu goes.
  QPointer<QMenu> gone = menu;
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(t.chosen, (std::vector<QString>{"Row 2 Edit"}));
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(RowMenuDelegate, TheMenuClosesWhenItsRowsChange) {
  struct Case {
    const char* what;
    std::function<void(QStandardItemModel&)> change;
  } cases[] = {
      {"rows read again", [](QStandardItemModel& m) { m.clear(); }},
      {"a row removed", [](QStandardItemModel& m) { m.removeRow(0); }},
      {"a row added", [](QStandardItemModel& m) { m.insertRow(0, {new QStandardItem("New"), new QStandardItem}); }},
      {"rows sorted", [](QStandardItemModel& m) { m.sort(0, Qt::DescendingOrder); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuTable t(4);
    QPointer<QMenu> menu = t.clickMenuCell(1);
    ASSERT_TRUE(menu);
    c.change(t.model);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(t.chosen.empty());
  }
}

TEST(RowMenuDelegate, TheMenuGoesWithItsView) {
  auto t = std::make_unique<MenuTable>(3);
  QPointer<QMenu> menu = t->clickMenuCell(0);
  ASSERT_TRUE(menu);
  t.reset();
  // The menu closes at the next turn of the event loop (not while its view is being taken apart).
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(menu.isNull());
}

TEST(ScrollRoomBelow, TheLastRowEndsTheRoomAboveTheBottomAndAShortListScrollsOnlyForTheRoom) {
  struct Case {
    int rows;
    bool scrolls;
  } cases[] = {{2, false}, {5, true}, {400, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rows);
    QWidget window;
    QStandardItemModel model(k.rows, 2);
    auto* table = new ScrollRoomBelow<QTableView>(96, &window);
    table->verticalHeader()->setDefaultSectionSize(48);
    table->setModel(&model);
    showFilling(window, table, {400, 300});
    QScrollBar* bar = table->verticalScrollBar();
    const int content = 48 * k.rows;
    EXPECT_EQ(bar->maximum(), std::max(0, content + 96 - table->viewport()->height()));
    EXPECT_EQ(bar->maximum() > 0, k.scrolls);
    // Scrolled to the end, the room shows under the last row.
    bar->setValue(bar->maximum());
    const int lastBottom = table->rowViewportPosition(k.rows - 1) + table->rowHeight(k.rows - 1);
    if (k.scrolls) { EXPECT_EQ(table->viewport()->height() - lastBottom, 96); }
  }
}

}  // namespace
}  // namespace kv::app
