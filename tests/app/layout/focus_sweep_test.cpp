// The keyboard over every screen of the running shell: each screen that has a field opens with the
// focus in it (the top one, the leftmost of its row), Tab walks the screen in reading order and
// stays in it, F6 goes from every screen to the main menu and back, every list walks its rows and
// opens the current one by Enter, a widget that takes the focus by a key shows it, and Enter
// presses a focused button.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>

#include "app/popup_reads.h"
#include "app/real_input.h"
#include "editor/line_items_controller.h"
#include "editor/line_views.h"
#include "layout/route_sweep.h"
#include "layout/sample_book_suite.h"
#include "shell/ardeno_app.h"
#include "shell/keyboard.h"
#include "shell/navigator.h"
#include "shell/regions.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "widgets/row_keys.h"

namespace kv::app {
namespace {

class FocusSweep : public test::SampleBookSuite<> {};

// A widget a person types into or opens a list from: text fields, spin and combo boxes, and the
// drop-downs' buttons (their frames are named so).
bool isTypedInto(const QWidget* w) {
  if (auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

bool shownOn(const QWidget* page, const QWidget* w) {
  return w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->window() == page->window();
}

// Reading order of two places: rows top to bottom (two places whose middles lie within each
// other's height are one row), each row left to right; a form's column marked to be read whole
// (a document's payment column beside its figures) is read to its end before the next.
bool readsBefore(const QRect& a, const QRect& b) {
  const bool sameRow = (a.center().y() >= b.top() && a.center().y() <= b.bottom()) ||
                       (b.center().y() >= a.top() && b.center().y() <= a.bottom());
  return sameRow ? a.left() < b.left() : a.top() < b.top();
}

// Where a widget stands for reading, whatever a scrolling form is scrolled to: the scrolling areas
// round it, outermost first, each with the place of the widget's branch inside the area's content,
// after its place on the page.
// A column of a form read whole before the column beside it (marked so) is a step like an area.
struct ReadPlace {
  std::vector<std::pair<const QWidget*, QRect>> steps;  // (area, column or none, place within it)
};

ReadPlace readPlaceOn(const QWidget* page, const QWidget* w) {
  std::vector<const QWidget*> areas;  // innermost first
  for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
    if (auto* a = qobject_cast<const QScrollArea*>(p); (a && a->widget() && a->widget()->isAncestorOf(w)) ||
                                                        p->property("kvReadAsBlock").toBool())
      areas.push_back(p);
  std::reverse(areas.begin(), areas.end());
  ReadPlace place;
  const QWidget* within = page;
  for (const QWidget* a : areas) {
    place.steps.push_back({a, QRect(a->mapTo(within, QPoint(0, 0)), a->size())});
    auto* area = qobject_cast<const QScrollArea*>(a);
    within = area ? area->widget() : a;
  }
  place.steps.push_back({nullptr, QRect(w->mapTo(within, QPoint(0, 0)), w->size())});
  return place;
}

bool readsBefore(const ReadPlace& a, const ReadPlace& b) {
  for (size_t i = 0; i < a.steps.size() && i < b.steps.size(); ++i) {
    if (a.steps[i].first != b.steps[i].first || a.steps[i].first == nullptr)
      return readsBefore(a.steps[i].second, b.steps[i].second);
  }
  return false;
}

TEST_F(FocusSweep, EveryScreenOpensInItsFirstFieldAndTabWalksItInReadingOrder) {
  auto root = test::signedInApp(QSize(1280, 800));
  ASSERT_TRUE(root);
  ASSERT_TRUE(test::showActive(root.get()));
  int screensWithFields = 0;
  for (const test::RouteVisit& v : test::everyRoute(*book_)) {
    if (v.route == QLatin1String(routes::login) || v.route == QLatin1String(routes::homeScreen)) continue;
    SCOPED_TRACE(v.route.toStdString());
    test::visit(*root, v);
    test::settle();
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    // The first typed-into field of the page, found by place.
    QWidget* first = nullptr;
    for (QWidget* w : page->findChildren<QWidget*>())
      if (shownOn(page, w) && isTypedInto(w) && (!first || readsBefore(readPlaceOn(page, w), readPlaceOn(page, first)))) first = w;
    QWidget* focused = QApplication::focusWidget();
    if (first) {
      ++screensWithFields;
      ASSERT_TRUE(focused && page->isAncestorOf(focused)) << "no focus on the page";
      // The focus is in a field that stands no later than the first typed-into one (a drop-down
      // above it is a first field too).
      EXPECT_FALSE(readsBefore(readPlaceOn(page, first), readPlaceOn(page, focused)))
          << focused->metaObject()->className() << " " << focused->objectName().toStdString();
    }
    // Tab walks forward in reading order until it comes round to the first stop again (a page
    // with nothing to stop at, a list still empty, leaves Tab to the window).
    if (!focused || !page->isAncestorOf(focused)) continue;
    const QList<QWidget*> all = page->findChildren<QWidget*>();
    if (std::none_of(all.begin(), all.end(), [page](QWidget* w) { return shownOn(page, w); })) continue;
    // Both places are taken at the same moment: a field's box may move its text as it gains or
    // loses the focus (its label rises above it).
    QPointer<QWidget> previous = focused;
    QWidget* start = focused;
    int wraps = 0;
    for (int step = 0; step < 40; ++step) {
      test::press(Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      ASSERT_TRUE(now && page->isAncestorOf(now)) << "Tab left the page at step " << step;
      if (now == previous) {
        // Tab stays where it is only on a page with no other stop.
        int stops = 0;
        for (QWidget* w : all) stops += shownOn(page, w) ? 1 : 0;
        EXPECT_EQ(stops, 1) << "Tab stays on " << now->metaObject()->className() << " " << now->objectName().toStdString();
        break;
      }
      const ReadPlace here = readPlaceOn(page, now);
      // Inside one table Tab keeps the table's own order (a column of stacked entries top to
      // bottom, then the next column), which the table's own test reads; only moves between the
      // page's places count here.
      const auto tableOf = [](QWidget* w) -> QWidget* {
        for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
          if (qobject_cast<QAbstractItemView*>(p)) return p;
        return nullptr;
      };
      const bool sameTable = previous && tableOf(previous) && tableOf(previous) == tableOf(now);
      if (previous && !sameTable && !readsBefore(readPlaceOn(page, previous), here)) ++wraps;  // round to the top
      previous = now;
      if (now == start || wraps > 1) break;
    }
    EXPECT_LE(wraps, 1) << "Tab went back up more than once";
    while (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
  }
  EXPECT_GT(screensWithFields, 10);
}

// The regions and the lists of every screen, by keys alone. F6 takes the focus from the page to
// the main menu and F6 again back to the page, wherever the page had it; every list of rows on the
// screen is reached by Tab, walks its rows by Home and Down with its current row shown, and Enter
// on the current row opens it (a page, a dialog or a sheet comes).
TEST_F(FocusSweep, F6ReachesTheMenuFromEveryScreenAndEveryListOpensItsRowByEnter) {
  auto root = test::signedInApp(QSize(1280, 800));
  ASSERT_TRUE(root);
  ASSERT_TRUE(test::showActive(root.get()));
  Navigator& nav = root->navigator();
  const auto focused = [] { return QApplication::focusWidget(); };
  const auto listsOf = [](QWidget* page) {
    std::vector<QAbstractItemView*> lists;
    for (auto* v : page->findChildren<QAbstractItemView*>())
      if (v->isVisibleTo(page) && (v->focusPolicy() & Qt::TabFocus) && v->model() && v->model()->rowCount(v->rootIndex()) > 0 &&
          v->window() == page->window() && v->findChild<QObject*>(QStringLiteral("rowKeys"), Qt::FindDirectChildrenOnly))
        lists.push_back(v);
    return lists;
  };
  int menusReached = 0;
  int listsOpened = 0;
  for (const test::RouteVisit& v : test::everyRoute(*book_)) {
    if (v.route == QLatin1String(routes::login) || v.route == QLatin1String(routes::homeScreen)) continue;
    SCOPED_TRACE(v.route.toStdString() + " " + v.argument.toString().toStdString());
    test::visit(*root, v);
    test::settle();
    QWidget* page = nav.currentWidget();
    ASSERT_TRUE(page);
    while (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    // F6 goes to the menu, whichever region had the focus, and again back to the page.
    QWidget* before = focused();
    const bool onPage = before && page->isAncestorOf(before);
    test::press(Qt::Key_F6);
    QWidget* menu = shownMainMenu(root.get());
    ASSERT_TRUE(menu) << "no main menu beside the screen";
    const auto describe = [](QWidget* w) {
      return w ? std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() : std::string("nothing");
    };
    ASSERT_TRUE(focused() && menu->isAncestorOf(focused()))
        << "F6 did not reach the menu: the focus is on " << describe(focused()) << ", over the page "
        << describe(openOverlay(root.get()));
    ++menusReached;
    test::press(Qt::Key_F6);
    ASSERT_TRUE(focused() && page->isAncestorOf(focused())) << "F6 did not come back to the page";
    if (onPage) {
      EXPECT_EQ(focused(), before) << "the page's focus was not where it was";
    }

    // Each list, on the screen as it opens.
    const size_t lists = listsOf(page).size();
    for (size_t k = 0; k < lists; ++k) {
      if (k > 0) {
        test::visit(*root, v);
        test::settle();
        page = nav.currentWidget();
      }
      const std::vector<QAbstractItemView*> shown = listsOf(page);
      if (k >= shown.size()) break;
      QAbstractItemView* list = shown[k];
      SCOPED_TRACE(list->metaObject()->className() + std::string(" ") + list->objectName().toStdString());
      // Reached by Tab, as a person reaches it.
      for (int step = 0; step < 80 && focused() != list; ++step) test::press(Qt::Key_Tab);
      ASSERT_EQ(focused(), list) << "Tab does not reach the list";
      test::press(Qt::Key_Home);
      EXPECT_EQ(currentRow(list), 0);
      ASSERT_TRUE(currentRowMark(list)) << "the current row is not shown";
      EXPECT_TRUE(currentRowMark(list)->isVisible());
      if (list->model()->rowCount(list->rootIndex()) > 1) {
        test::press(Qt::Key_Down);
        EXPECT_GT(currentRow(list), 0);  // the next row, or the one below in a grid of cards
      }
      // Rows that only show figures (a party's documents, an item's stock movements) open
      // nothing, by a click or by Enter.
      if (rowsShowOnly(list)) continue;
      QWidget* overlayBefore = openOverlay(root.get());
      const int row = currentRow(list);
      const QRect rowBefore = list->visualRect(list->model()->index(row, 0, list->rootIndex()));
      QStringList said;
      const auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { said << t; });
      test::press(Qt::Key_Return);
      test::settle();
      setSnackBarObserver(previous);
      // A page, a dialog, a sheet or the row's menu comes, the row opens where it stands (a day
      // book's tile), or a message says why it does not open (a system account).
      const bool opened = nav.currentWidget() != page || openOverlay(root.get()) != overlayBefore ||
                          QApplication::activePopupWidget() != nullptr || !said.isEmpty() ||
                          list->visualRect(list->model()->index(row, 0, list->rootIndex())).size() != rowBefore.size();
      EXPECT_TRUE(opened) << "Enter opened nothing";
      listsOpened += opened ? 1 : 0;
      while (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
      for (int i = 0; i < 3 && openOverlay(root.get()); ++i) {
        test::press(Qt::Key_Escape);
        test::settle();
      }
    }
  }
  EXPECT_GT(menusReached, 30);
  EXPECT_GT(listsOpened, 8);
}

// A document's line keyed from the keyboard alone: the item chosen from its cell's list by Enter
// (the focus then in the quantity), Tab on through the line's fields (price typed as it comes), past the
// last line to "+ Add New" and out of the table to the field below it; Shift+Tab back the same
// way, and from the first line's first field to the field above the table. Every editor with a
// line table does so.
TEST_F(FocusSweep, ALineIsKeyedByTabAndTabLeavesTheTableForTheFieldBelow) {
  using editor::RowItemType;
  auto root = test::signedInApp(QSize(1280, 800));
  ASSERT_TRUE(root);
  ASSERT_TRUE(test::showActive(root.get()));
  const QStringList editors{QStringLiteral("/add-sale-invoice-screen"), QStringLiteral("/add-purchase-invoice-screen"),
                            QString::fromLatin1(routes::addSaleOrderScreen), QString::fromLatin1(routes::addSalesCreditDebitNote),
                            QString::fromLatin1(routes::addSalesDeliveryChallanScreen),
                            QString::fromLatin1(routes::addSalesQuotationsScreen)};
  int keyed = 0;
  for (const test::RouteVisit& v : test::everyRoute(*book_)) {
    if (!editors.contains(v.route)) continue;
    SCOPED_TRACE(v.route.toStdString());
    ++keyed;
    test::visit(*root, v);
    test::settle();
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    const auto table = [page]() -> QTableWidget* {
      for (auto* t : page->findChildren<QTableWidget*>(QStringLiteral("itemsTable")))
        if (t->isVisibleTo(page)) return t;
      return nullptr;
    };
    const auto field = [&table](int row, RowItemType column) -> QWidget* {
      QWidget* cell = table() ? editor::itemsTableCell(table(), row, column) : nullptr;
      if (qobject_cast<QLineEdit*>(cell)) return cell;
      return cell ? cell->findChild<QLineEdit*>() : nullptr;
    };
    const auto inTable = [&table](QWidget* w) { return w && table() && table()->isAncestorOf(w); };
    const auto top = [page](QWidget* w) { return w->mapTo(page, QPoint(0, 0)).y(); };
    ASSERT_TRUE(table());
    ASSERT_EQ(table()->rowCount(), 2);  // one line and the totals
    QWidget* item = field(0, RowItemType::Item);
    ASSERT_TRUE(item);
    for (QWidget* p = item->parentWidget(); p && p != page; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(table());
    test::settle();

    // The item, chosen from the list the click opens: the cell is empty, so the first item (below
    // the add entry at the top) is current; Up marks the add entry, Down the first item again,
    // which Enter takes; the focus goes on to the line's quantity, selected to be typed over.
    test::click(item);
    test::settle();
    const QString firstItem = kv::test::markedSuggestion(page->window());
    EXPECT_FALSE(firstItem.isEmpty());
    EXPECT_NE(firstItem, QStringLiteral("+ Add New Item"));
    test::press(Qt::Key_Up);
    EXPECT_EQ(kv::test::markedSuggestion(page->window()), QStringLiteral("+ Add New Item"));
    test::press(Qt::Key_Down);
    EXPECT_EQ(kv::test::markedSuggestion(page->window()), firstItem);
    EXPECT_NE(kv::test::markedSuggestion(page->window()), QStringLiteral("+ Add New Item"));
    test::press(Qt::Key_Return);
    test::settle();
    auto* chosen = qobject_cast<QLineEdit*>(field(0, RowItemType::Item));
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(chosen->text().isEmpty());
    auto* quantity = qobject_cast<QLineEdit*>(field(0, RowItemType::Qty));
    ASSERT_TRUE(quantity);
    ASSERT_EQ(QApplication::focusWidget(), quantity) << "the item's choice did not hand the focus to the quantity";
    test::type(QStringLiteral("2"));

    // Tab on through the line, typing the price where it comes; the fields come in the order of
    // their columns.
    const auto columnOf = [&table](QWidget* w) {
      return table()->indexAt(table()->viewport()->mapFromGlobal(w->mapToGlobal(w->rect().center()))).column();
    };
    int lastColumn = columnOf(quantity);
    QWidget* lastCell = quantity;
    QWidget* now = nullptr;
    for (int step = 0; step < 30; ++step) {
      test::press(Qt::Key_Tab);
      test::settle();
      now = QApplication::focusWidget();
      ASSERT_TRUE(now && page->isAncestorOf(now)) << "Tab left the page at step " << step;
      if (!inTable(now)) break;
      if (now->objectName() == QLatin1String("addNewLine")) continue;
      const int column = columnOf(now);
      EXPECT_GE(column, lastColumn) << "step " << step;  // a price cell holds its kind's chooser too
      EXPECT_NE(now, lastCell) << "step " << step;
      lastColumn = column;
      lastCell = now;
      if (now == field(0, RowItemType::PriceUnit)) test::type(QStringLiteral("150"));
    }
    ASSERT_FALSE(inTable(now)) << "Tab stays in the table";
    EXPECT_GT(top(now), top(table()) + table()->height() - 40) << "Tab did not go on below the table";
    QWidget* below = now;
    // What was typed stands in the line, as its cells show it.
    EXPECT_EQ(qobject_cast<QLineEdit*>(field(0, RowItemType::Qty))->text(), QStringLiteral("2.00"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(field(0, RowItemType::PriceUnit))->text(), QStringLiteral("150.00"));

    // Shift+Tab goes back into the table: "+ Add New", then the last field of the line.
    test::press(Qt::Key_Backtab, Qt::ShiftModifier);
    test::settle();
    EXPECT_EQ(QApplication::focusWidget(), table()->findChild<QPushButton*>(QStringLiteral("addNewLine")));
    test::press(Qt::Key_Backtab, Qt::ShiftModifier);
    test::settle();
    EXPECT_EQ(QApplication::focusWidget(), lastCell);
    // Enter on "+ Add New" adds a line and puts the focus in its item cell.
    test::press(Qt::Key_Tab);
    test::press(Qt::Key_Return);
    test::settle();
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_EQ(QApplication::focusWidget(), field(1, RowItemType::Item));
    // From the first line's first field, Shift+Tab goes to the field above the table.
    test::click(field(0, RowItemType::Item));
    test::settle();
    ASSERT_EQ(QApplication::focusWidget(), field(0, RowItemType::Item));
    test::press(Qt::Key_Backtab, Qt::ShiftModifier);
    test::settle();
    now = QApplication::focusWidget();
    ASSERT_TRUE(now && page->isAncestorOf(now));
    EXPECT_FALSE(inTable(now));
    EXPECT_LT(top(now), top(table()));
    EXPECT_NE(now, below);
    while (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
  }
  EXPECT_EQ(keyed, editors.size());
}

// A button reached by Tab shows a ring round it, and Enter presses it; a click takes the ring
// away again.
TEST_F(FocusSweep, AKeyMovedFocusShowsItsRingAndEnterPressesTheButton) {
  auto root = test::signedInApp(QSize(1280, 800));
  ASSERT_TRUE(root);
  ASSERT_TRUE(test::showActive(root.get()));
  test::visit(*root, {QString::fromLatin1(routes::bankForm), {}});
  QWidget* page = root->navigator().currentWidget();
  ASSERT_TRUE(page);
  QPushButton* cancel = nullptr;
  for (auto* b : page->findChildren<QPushButton*>())
    if (b->text() == QLatin1String("Cancel") && b->isVisible()) cancel = b;
  ASSERT_TRUE(cancel);
  for (int step = 0; step < 30 && QApplication::focusWidget() != cancel; ++step) test::press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), cancel);
  QWidget* ring = focusRingOf(cancel);
  ASSERT_TRUE(ring);
  EXPECT_TRUE(ring->isVisible());
  EXPECT_EQ(ring->geometry(), cancel->rect());
  test::press(Qt::Key_Return);
  test::settle();
  EXPECT_EQ(root->navigator().currentRoute(), QLatin1String(routes::dashboard));
}


// A document editor left by Esc or by its back arrow asks "Discard changes?" once something was
// typed (leaving a changed quotation by the arrow used to ask nothing); untouched, it just goes.
TEST_F(FocusSweep, AChangedEditorAsksBeforeItIsLeft) {
  auto root = test::signedInApp(QSize(1280, 800));
  ASSERT_TRUE(root);
  ASSERT_TRUE(test::showActive(root.get()));
  Navigator& nav = root->navigator();
  const QString quotation = QString::fromLatin1(routes::addSalesQuotationsScreen);
  const auto question = [&]() -> QWidget* {
    for (auto* d : root->findChildren<QWidget*>(QStringLiteral("discardChangesDialog")))
      if (d->isVisible()) return d;
    return nullptr;
  };
  test::visit(*root, {quotation, {}});
  test::press(Qt::Key_Escape);
  test::settle();
  EXPECT_EQ(nav.currentRoute(), QLatin1String(routes::dashboard));
  EXPECT_EQ(question(), nullptr);

  for (const bool byArrow : {false, true}) {
    SCOPED_TRACE(byArrow ? "back arrow" : "Esc");
    test::visit(*root, {quotation, {}});
    QWidget* editor = nav.currentWidget();
    // Something typed into the editor's notes, or else into its last typed-into field.
    QPlainTextEdit* notes = nullptr;
    for (auto* t : editor->findChildren<QPlainTextEdit*>())
      if (t->isVisible() && t->isEnabled()) notes = t;
    QLineEdit* typed = nullptr;
    if (!notes)
      for (auto* l : editor->findChildren<QLineEdit*>())
        if (l->isVisible() && l->isEnabled() && !l->isReadOnly() && l->objectName() != QLatin1String("partyName")) typed = l;
    ASSERT_TRUE(notes || typed);
    QWidget* field = notes ? static_cast<QWidget*>(notes) : typed;
    // Scrolled to, as a person scrolls to the notes below the fold.
    for (QWidget* p = field->parentWidget(); p && p != editor; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(field);
    test::settle();
    test::click(field);
    // Digits, which a text and an amount field both take.
    test::type(QStringLiteral("12"));
    test::settle();
    ASSERT_TRUE(notes ? notes->toPlainText().contains(QLatin1String("12")) : typed->text().contains(QLatin1String("12")));
    if (byArrow) {
      test::click(editor->findChild<QWidget*>(QStringLiteral("appBackButton")));
    } else {
      test::press(Qt::Key_Escape);
    }
    test::settle();
    ASSERT_TRUE(question());
    test::click(question()->findChild<QPushButton*>(QStringLiteral("keepEditing")));
    test::settle();
    EXPECT_EQ(nav.currentWidget(), editor);
    test::click(editor->findChild<QWidget*>(QStringLiteral("appBackButton")));
    test::settle();
    ASSERT_TRUE(question());
    test::click(question()->findChild<QPushButton*>(QStringLiteral("discardChanges")));
    test::settle();
    EXPECT_EQ(nav.currentRoute(), QLatin1String(routes::dashboard));
  }
}

}  // namespace
}  // namespace kv::app
