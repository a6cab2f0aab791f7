// The lists of a sale invoice's fields and line cells by keys, through the real window on an X
// server: passing through by Tab and Shift+Tab opens none of them; a key typed, F4, Alt+Down
// (and Enter or Space on a picker: the unit, GST rate and ITC cells) opens it, wide enough for
// its rows, several rows high, beside the cell and never over it, the cell's own choice shown as
// current; Enter takes the row shown current, and an empty field shows none, so that Enter there
// takes no party.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>

#include "app/popup_reads.h"
#include "app/key_walk.h"
#include "app/x_window.h"
#include "db/database.h"
#include "editor/line_views.h"
#include "editor/suggest_field.h"
#include "widgets/input_fields.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

using app::editor::RowItemType;

class LineLists : public KeyWalkTest {
 public:
  // With KV_SHOTS_DIR set, a picture of the window as the screen shows it, for looking at.
  void shot(const char* name) {
    const QByteArray dir = qgetenv("KV_SHOTS_DIR");
    if (dir.isEmpty()) return;
    input().sync();
    quiet();
    const QRect area(window().mapToGlobal(QPoint(0, 0)), window().size());
    input().screenImage(area).save(QStringLiteral("%1/%2-%3.png").arg(QString::fromUtf8(dir)).arg(window().width()).arg(QString::fromLatin1(name)));
  }

  // The suggestion box or list shown over the window now, if any.
  QWidget* listShown() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    for (auto* box : window().findChildren<QListWidget*>(QStringLiteral("suggestionsBox")))
      if (box->isVisible()) return box;
    return nullptr;
  }
  QListWidget* boxShown() { return qobject_cast<QListWidget*>(listShown()); }

  // Row `row` of an open list, read from the screen: drawn on a ground unlike every other row in
  // sight, with its text standing out from that ground.
  void expectRowDrawnCurrent(QAbstractItemView* view, int row) {
    input().sync();
    quiet();
    const auto seen = [&](int r) { return rowShown(view, r); };
    const auto ground = [](const QImage& image) { return groundOf(image, 4); };
    const QImage current = seen(row);
    ASSERT_FALSE(current.isNull());
    int others = 0;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
      if (r == row || !view->viewport()->rect().contains(view->visualRect(view->model()->index(r, 0)))) continue;
      ++others;
      EXPECT_NE(ground(seen(r)).rgb(), ground(current).rgb()) << "row " << r << " is drawn as the current row " << row;
    }
    EXPECT_GE(others, 1);
    EXPECT_GT(ground(current).lightness() - darkestOf(current), 100) << "the current row's text is not readable on its ground";
  }

  // The line and column of the line cell with the focus (-1 when the focus is in none).
  std::pair<int, int> focusedCell() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      const QVariant line = w->property("kvLine");
      const QVariant column = w->property("kvLineColumn");
      if (line.isValid() && column.isValid()) return {line.toInt(), column.toInt()};
      if (line.isValid()) {
        // A kind chooser beside its figure: the figure's column.
        if (auto* figure = w->findChild<QLineEdit*>(); figure && figure->property("kvLineColumn").isValid())
          return {line.toInt(), figure->property("kvLineColumn").toInt()};
        return {line.toInt(), -1};
      }
    }
    return {-1, -1};
  }
  // The error on show, if any.
  QString shownError() {
    auto* host = window().findChild<app::SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
    return host && host->isVisible() && host->currentType() == app::SnackBarTypes::error ? host->currentText() : QString();
  }
  bool focusOn(const char* name) {
    QWidget* w = QApplication::focusWidget();
    return w && w->objectName() == QLatin1String(name);
  }
  // Tab (Shift+Tab) until `there` holds, asserting at every step that no list opened.
  template <typename F>
  bool tabUntil(F&& there, int times, bool back, const char* where) {
    for (int i = 0; i < times && !there(); ++i) {
      key(back ? Qt::Key_Backtab : Qt::Key_Tab);
      EXPECT_EQ(listShown(), nullptr) << where << ": a list opened as the focus came to " << focused().toStdString();
    }
    return there();
  }
  bool tabToCell(int line, RowItemType column, bool back) {
    return tabUntil([&] { return focusedCell() == std::pair(line, static_cast<int>(column)); }, 40, back,
                    back ? "Shift+Tab" : "Tab");
  }
  QLineEdit* cell(int line, RowItemType column) {
    auto* table = qobject_cast<QTableWidget*>(shownChild(page(), QStringLiteral("itemsTable")));
    QWidget* part = table ? app::editor::itemsTableCell(table, line, column) : nullptr;
    if (auto* field = qobject_cast<QLineEdit*>(part)) return field;
    return part ? part->findChild<QLineEdit*>() : nullptr;
  }

  // The open box, as a person reads it: drawn on the screen, beside `field` and not over it,
  // below it when the window has room there, each row whole, and at least four rows in sight
  // (or all there are).
  void expectReadable(QLineEdit* field, const char* what) {
    SCOPED_TRACE(what);
    shot(what);
    QListWidget* box = boxShown();
    ASSERT_NE(box, nullptr) << "no list";
    ASSERT_TRUE(input().sync());
    quiet();
    QString why;
    EXPECT_TRUE(screenShowsWidget(box, &why)) << why.toStdString();
    QWidget* top = field->window();
    const QRect cellRect(field->mapTo(top, QPoint(0, 0)), field->size());
    const QRect boxRect(box->mapTo(top, QPoint(0, 0)), box->size());
    EXPECT_FALSE(boxRect.intersects(cellRect)) << "the list covers its cell";
    EXPECT_TRUE(top->rect().contains(boxRect)) << "the list runs out of the window";
    const int rowHeight = box->sizeHintForRow(0) > 0 ? box->sizeHintForRow(0) : 36;
    EXPECT_GE(box->viewport()->height() / rowHeight, std::min(box->count(), 4)) << "too few rows in sight";
    if (boxRect.top() < cellRect.top()) {
      EXPECT_LT(top->height() - cellRect.bottom(), boxRect.height() + 20) << "above its cell with room below it";
    }
    const QFontMetrics metrics(box->item(0)->font());
    for (int i = 0; i < box->count(); ++i)
      EXPECT_LE(metrics.horizontalAdvance(box->item(i)->text()) + 16, box->viewport()->width())
          << "row cut: " << box->item(i)->text().toStdString();
  }
};

// A new sale invoice of three lines at a laptop's and a full-HD size, filled by keys: Tab through
// the header into the table and along every cell of each line opens no list; the unit and GST
// rate cells open theirs by Enter, Space, F4 or Alt+Down, showing the line's own choice as
// current; a rate typed into the last line's cell is marked and taken by Enter, and the cell then
// reads "18.00 %", the rate its list names "GST 18%"; the invoice saved by Enter holds the rates
// chosen.
TEST_F(LineLists, TabOpensNoListAndTheKeysThatDoOpenAReadableOne) {
  for (const NamedSize& size : {kLaptop, kFullHd}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    auto* party = qobject_cast<QLineEdit*>(shownChild(page(), QStringLiteral("partyName")));
    ASSERT_NE(party, nullptr);
    typeInto(party, QStringLiteral("Customer"), 30);
    quiet();
    ASSERT_FALSE(kv::test::markedSuggestion(&window()).isEmpty()) << "a typed name marks no party";
    key(Qt::Key_Return);
    quiet();
    for (int line = 0; line < 3; ++line) {
      SCOPED_TRACE(line);
      ASSERT_TRUE(tabToCell(line, RowItemType::Item, false)) << focused().toStdString();
      ASSERT_TRUE(cell(line, RowItemType::Item)->text().isEmpty());
      type(QStringLiteral("Product"));
      ASSERT_NE(boxShown(), nullptr) << "typing opened no list";
      EXPECT_FALSE(kv::test::markedSuggestion(&window()).isEmpty());
      key(Qt::Key_Return);
      quiet();
      ASSERT_EQ(focusedCell(), std::pair(line, static_cast<int>(RowItemType::Qty))) << focused().toStdString();
      // The rest of the line by Tab, then "+ Add New": no list opens on the way.
      QSet<int> passed;
      ASSERT_TRUE(tabUntil([&] {
        passed.insert(focusedCell().second);
        return focusOn("addNewLine");
      }, 30, false, "along the line")) << focused().toStdString();
      EXPECT_TRUE(passed.contains(static_cast<int>(RowItemType::Unit)));
      EXPECT_TRUE(passed.contains(static_cast<int>(RowItemType::GSTRate)));
      if (line < 2) key(Qt::Key_Return);
    }
    // Back by Shift+Tab into the last line's GST rate cell: nothing opens. F4 opens the rates; a
    // rate typed narrows them to it, marked, and Enter takes it.
    ASSERT_TRUE(tabToCell(2, RowItemType::GSTRate, true)) << focused().toStdString();
    QLineEdit* rate = cell(2, RowItemType::GSTRate);
    ASSERT_NE(rate, nullptr);
    key(Qt::Key_F4);
    ASSERT_NE(boxShown(), nullptr) << "F4 opened no list; focus on " << focused().toStdString();
    type(QStringLiteral("18"));
    EXPECT_EQ(kv::test::markedSuggestion(&window()), QStringLiteral("GST 18%"));
    expectReadable(rate, "the rates for 18");
    key(Qt::Key_Return);
    quiet();
    EXPECT_EQ(listShown(), nullptr);
    rate = cell(2, RowItemType::GSTRate);
    EXPECT_EQ(rate->text(), QStringLiteral("18.00"));
    EXPECT_FALSE(rate->hasFocus()) << "the focus stayed in the rate";
    {
      // The cell reads as the rate its list names ("GST 18%"): the figure with "%" after it, drawn
      // on the screen beside the figure and not over it.
      auto* percent = rate->findChild<QLabel*>(QStringLiteral("cellSuffix"));
      ASSERT_NE(percent, nullptr) << "no % after the rate";
      EXPECT_TRUE(percent->isVisible());
      EXPECT_EQ(percent->text(), QStringLiteral("%"));
      EXPECT_GE(rate->textMargins().right(), percent->fontMetrics().horizontalAdvance(percent->text()));
      EXPECT_LE(percent->geometry().right(), rate->width());
      EXPECT_LE(rate->fontMetrics().horizontalAdvance(rate->text()) + rate->textMargins().right() + 12, rate->width())
          << "the rate and its % do not fit the cell";
      input().sync();
      quiet();
      QString why;
      EXPECT_TRUE(screenShowsWidget(percent, &why)) << why.toStdString();
    }
    // Back into it by Shift+Tab: each key that asks opens every rate with the line's own shown
    // current; Esc closes them and the line keeps its rate.
    ASSERT_TRUE(tabToCell(2, RowItemType::GSTRate, true)) << focused().toStdString();
    struct Opener {
      const char* name;
      int qtKey;
      Qt::KeyboardModifiers modifiers;
    };
    for (const Opener& o : {Opener{"F4", Qt::Key_F4, Qt::NoModifier}, Opener{"Alt+Down", Qt::Key_Down, Qt::AltModifier},
                            Opener{"Enter", Qt::Key_Return, Qt::NoModifier}, Opener{"Space", Qt::Key_Space, Qt::NoModifier}}) {
      SCOPED_TRACE(o.name);
      key(o.qtKey, o.modifiers);
      ASSERT_NE(boxShown(), nullptr) << "no list; focus on " << focused().toStdString();
      EXPECT_GE(boxShown()->count(), 4) << "not every rate is offered";
      EXPECT_EQ(kv::test::markedSuggestion(&window()), QStringLiteral("GST 18%"));
      expectReadable(rate, "the GST rates");
      key(Qt::Key_Escape);
      EXPECT_EQ(listShown(), nullptr);
      EXPECT_EQ(rate->text(), QStringLiteral("18.00"));
      EXPECT_TRUE(rate->hasFocus()) << focused().toStdString();
    }
    // The unit cell of the first line, reached by Shift+Tab: Enter opens its units with the
    // line's own current; Esc leaves it as it was.
    ASSERT_TRUE(tabToCell(0, RowItemType::Unit, true)) << focused().toStdString();
    QLineEdit* unit = cell(0, RowItemType::Unit);
    const QString unitHeld = unit->text();
    key(Qt::Key_Return);
    ASSERT_NE(boxShown(), nullptr) << "Enter opened no units";
    if (!unitHeld.isEmpty()) {
      EXPECT_EQ(kv::test::markedSuggestion(&window()), unitHeld);
    }
    expectReadable(unit, "the units");
    key(Qt::Key_Escape);
    EXPECT_EQ(unit->text(), unitHeld);
    // Saved by Enter in a quantity: the last line carries 18%.
    ASSERT_TRUE(tabToCell(0, RowItemType::Qty, true)) << focused().toStdString();
    const int before = db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM txn_common_journal WHERE module_type = 'INV'").get<int>();
    key(Qt::Key_Return);
    db::RE_ZARIRAROdb book;
    const auto saved = [&] {
      return book.queryScalar("SELECT count(*) FROM txn_common_journal WHERE module_type = 'INV'").get<int>() == before + 1;
    };
    EXPECT_TRUE(waitUntil(saved)) << "the invoice was not saved";
    quiet();
    ASSERT_EQ(book.queryScalar("SELECT count(*) FROM txn_common_journal WHERE module_type = 'INV'").get<int>(), before + 1);
    const auto rates = book.queryRows(
        "SELECT gst_rate FROM txn_common_line_items WHERE txn_uuid = (SELECT txn_uuid FROM txn_common_journal "
        "WHERE module_type = 'INV' ORDER BY rowid DESC LIMIT 1) ORDER BY rowid");
    ASSERT_EQ(rates.size(), 3u);
    EXPECT_DOUBLE_EQ(rates[2]["gst_rate"].get<double>(), 18.0);
    window_.reset();
    quiet();
  }
}

// A name typed in a later line's item cell that names no item: Tab and Shift+Tab are refused with
// the words "Choose an item from the list or add a new one", and the keyboard stays in that cell,
// so that the next key goes on with the name typed there (the words sent the focus to the first
// line's item cell, and a "5" typed next made the first line's item "5Product…"). Choosing an item
// there then lets the keys on to its quantity. With the lines stacked (the least window size) and
// side by side (a laptop's), keys typed quickly and slowly.
TEST_F(LineLists, ANameThatNamesNoItemKeepsTheKeysInItsOwnLine) {
  struct Case {
    NamedSize size;
    int msPerKey;
  };
  for (const Case& c : {Case{kMinimum, 10}, Case{kMinimum, 150}, Case{kLaptop, 10}, Case{kLaptop, 150}}) {
    SCOPED_TRACE(testing::Message() << c.size.name << ", " << c.msPerKey << " ms a key");
    ASSERT_TRUE(open(c.size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    ASSERT_TRUE(tabToCell(0, RowItemType::Item, false)) << focused().toStdString();
    type(QStringLiteral("Product"));
    key(Qt::Key_Return);
    quiet();
    ASSERT_EQ(focusedCell(), std::pair(0, static_cast<int>(RowItemType::Qty))) << focused().toStdString();
    const QString first = cell(0, RowItemType::Item)->text();
    ASSERT_FALSE(first.isEmpty());
    // "+ Add New" by Tab and Enter: the new line's item cell has the keys.
    ASSERT_TRUE(tabUntil([&] { return focusOn("addNewLine"); }, 30, false, "to + Add New")) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return focusedCell() == std::pair(1, static_cast<int>(RowItemType::Item)); }))
        << focused().toStdString();
    input().type(QStringLiteral("Pen"), c.msPerKey);
    if (c.msPerKey > 100) quiet();  // the list open with what it found before the Tab
    input().key(Qt::Key_Tab);
    input().sync();
    ASSERT_TRUE(waitUntil([&] { return shownError() == QStringLiteral("Choose an item from the list or add a new one"); }))
        << "said: " << shownError().toStdString();
    quiet();
    EXPECT_EQ(focusedCell(), std::pair(1, static_cast<int>(RowItemType::Item))) << "Tab went to " << focused().toStdString();
    key(Qt::Key_Backtab);
    EXPECT_EQ(focusedCell(), std::pair(1, static_cast<int>(RowItemType::Item))) << "Shift+Tab went to " << focused().toStdString();
    // The next keys go on with the name where it was typed; the first line keeps its item.
    input().type(QStringLiteral("5"), c.msPerKey);
    input().sync();
    quiet();
    EXPECT_EQ(cell(1, RowItemType::Item)->text(), QStringLiteral("Pen5"));
    EXPECT_EQ(cell(0, RowItemType::Item)->text(), first);
    QString why;
    EXPECT_TRUE(screenShowsWidget(cell(1, RowItemType::Item), &why)) << why.toStdString();
    // An item chosen there: the keys go on to that line's quantity.
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("Product"));
    key(Qt::Key_Return);
    quiet();
    EXPECT_EQ(focusedCell(), std::pair(1, static_cast<int>(RowItemType::Qty))) << focused().toStdString();
    EXPECT_EQ(cell(0, RowItemType::Item)->text(), first);
    EXPECT_FALSE(cell(1, RowItemType::Item)->property("untaken").toBool());
    window_.reset();
    quiet();
  }
}

// The focus put back by the program is put back in sight: every scrolling area round the field
// shows it whole, before any key is pressed (it stayed scrolled away until a key came: the
// expense back from its Add Item page with "+ Add Items" focused below the page's top, a sale
// line's quantity after the table was laid out anew at the least window size). Keys only.
TEST_F(LineLists, TheFocusPutBackIsInSight) {
  // Where `w` is not seen whole through the scrolling areas round it, what hides it.
  const auto hidden = [](QWidget* w) -> std::string {
    if (!w) return "no focus";
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) {
        const QRect seen(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        if (!area->viewport()->rect().contains(seen))
          return QStringLiteral("%1 at %2,%3 %4x%5 outside %6's %7x%8")
              .arg(w->objectName()).arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height())
              .arg(area->objectName()).arg(area->viewport()->width()).arg(area->viewport()->height())
              .toStdString();
      }
    return {};
  };
  {
    SCOPED_TRACE("the expense back from Add Item");
    ASSERT_TRUE(open(kMinimum.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addExpense), {}});
    quiet();
    ASSERT_TRUE(tabUntil([&] { return focusOn("addItems"); }, 40, false, "to + Add Items")) << focused().toStdString();
    QWidget* add = QApplication::focusWidget();
    ASSERT_TRUE(hidden(add).empty()) << hidden(add);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return root().navigator().currentRoute() == QLatin1String(app::routes::commonAddItem); }));
    quiet();
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return root().navigator().currentRoute() == QLatin1String(app::partyLinks::addExpense); }))
        << root().navigator().currentRoute().toStdString();
    ASSERT_TRUE(waitUntil([&] { return focusOn("addItems"); })) << focused().toStdString();
    EXPECT_TRUE(waitUntil([&] { return hidden(QApplication::focusWidget()).empty(); }))
        << hidden(QApplication::focusWidget());
    window_.reset();
    quiet();
  }
  {
    SCOPED_TRACE("a sale line's quantity, the table laid out anew");
    ASSERT_TRUE(open(kLaptop.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    ASSERT_TRUE(tabToCell(0, RowItemType::Item, false)) << focused().toStdString();
    type(QStringLiteral("Product"));
    key(Qt::Key_Return);
    quiet();
    ASSERT_EQ(focusedCell(), std::pair(0, static_cast<int>(RowItemType::Qty))) << focused().toStdString();
    for (const NamedSize& size : {kMinimum, kFullHd, kMinimum}) {
      SCOPED_TRACE(size.name);
      QString why;
      ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
      input().sync();
      quiet();
      ASSERT_TRUE(waitUntil([&] { return focusedCell() == std::pair(0, static_cast<int>(RowItemType::Qty)); }))
          << focused().toStdString();
      EXPECT_TRUE(waitUntil([&] { return hidden(QApplication::focusWidget()).empty(); }))
          << hidden(QApplication::focusWidget());
      EXPECT_TRUE(screenShowsWidget(QApplication::focusWidget(), &why)) << why.toStdString();
    }
    window_.reset();
    quiet();
  }
}

// Tab from the last line's last cell goes on below the table to the end of the page, never back
// up to the header's date (it went round to the date, so Save was reached only backwards): the
// part under the table is read a column at a time, the payment column top to bottom, then the
// figures beside it, and Shift+Tab walks the same stops back. Two lines, keys only, at a laptop's
// and a full-HD size.
TEST_F(LineLists, TabGoesOnBelowTheLinesColumnByColumn) {
  for (const NamedSize& size : {kLaptop, kFullHd}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    for (int line = 0; line < 2; ++line) {
      ASSERT_TRUE(tabToCell(line, RowItemType::Item, false)) << focused().toStdString();
      type(QStringLiteral("Product"));
      key(Qt::Key_Return);
      quiet();
      ASSERT_EQ(focusedCell(), std::pair(line, static_cast<int>(RowItemType::Qty))) << focused().toStdString();
      if (line == 0) {
        ASSERT_TRUE(tabUntil([&] { return focusOn("addNewLine"); }, 30, false, "to + Add New")) << focused().toStdString();
        key(Qt::Key_Return);
      }
    }
    ASSERT_TRUE(tabUntil([&] { return focusOn("addNewLine"); }, 30, false, "to + Add New")) << focused().toStdString();
    auto* table = qobject_cast<QTableWidget*>(shownChild(page(), QStringLiteral("itemsTable")));
    ASSERT_NE(table, nullptr);
    const auto below = [&](QWidget* w) {
      return w->mapTo(page(), QPoint(0, 0)).y() >= table->mapTo(page(), QPoint(0, 0)).y() + table->height() - 4;
    };
    // The column a stop below the table stands in: its left edge on the page (0 for none).
    const auto columnOf = [&](QWidget* w) {
      for (QWidget* p = w; p && p != page(); p = p->parentWidget())
        if (p->property("kvReadAsBlock").toBool()) return p->mapTo(page(), QPoint(0, 0)).x() + 1;
      return 0;
    };
    std::vector<QPointer<QWidget>> forward;
    bool saved = false;
    for (int step = 0; step < 40 && !saved; ++step) {
      key(Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      ASSERT_TRUE(now && page()->isAncestorOf(now)) << "Tab left the page: " << focused().toStdString();
      ASSERT_TRUE(below(now)) << "Tab went back up to " << focused().toStdString() << " at step " << step;
      if (!forward.empty() && columnOf(now) > 0) {  // Save stands under both columns
        EXPECT_GE(columnOf(now), columnOf(forward.back())) << focused().toStdString() << " read before the column to its left";
      }
      forward.push_back(now);
      saved = now->objectName() == QLatin1String("saveButton");
    }
    ASSERT_TRUE(saved) << "Save was not reached";
    EXPECT_NE(columnOf(forward.front()), columnOf(forward[forward.size() - 2])) << "one column only";
    // Shift+Tab: the same stops backwards, into the table again.
    for (int i = static_cast<int>(forward.size()) - 2; i >= 0; --i) {
      key(Qt::Key_Backtab);
      EXPECT_EQ(QApplication::focusWidget(), forward[static_cast<size_t>(i)].data()) << "Shift+Tab went to " << focused().toStdString();
    }
    key(Qt::Key_Backtab);
    EXPECT_TRUE(focusOn("addNewLine")) << focused().toStdString();
    window_.reset();
    quiet();
  }
}

// A resize across the line table's layouts (side by side, stacked) and across the size classes,
// with the focus in a line cell being typed into: after each resize the same cell of the same line
// has the focus and shows all that was typed, the next key goes on at the caret, and Tab and
// Shift+Tab move to the cells beside it in the line (the focus was lost: the next Tab went to the
// main menu). The item's name, a quantity, a price, a discount and the discount's kind chooser,
// reached by keys; 1920 → 960 → 1280 → 1300 → 1920.
TEST_F(LineLists, AResizeAcrossTheTablesLayoutsKeepsTheFocusInTheLineCellBeingTyped) {
  const NamedSize wideLaptop{"1300x780", {1300, 780}};
  const NamedSize walk[] = {kMinimum, kLaptop, wideLaptop, kFullHd};
  struct Case {
    const char* name;
    RowItemType column;
    bool chooser;         // the kind chooser beside the figure, not the figure
    const char* keys[5];  // typed before the first resize and after each one
  };
  const Case cases[] = {
      {"the item's name", RowItemType::Item, false, {"Pr", "o", "d", "u", "ct"}},
      {"a quantity", RowItemType::Qty, false, {"1", "2", "5", ".", "5"}},
      {"a price", RowItemType::PriceUnit, false, {"2", "5", "0", ".", "75"}},
      {"a discount", RowItemType::Discount, false, {"1", "0", ".", "2", "5"}},
      {"the discount's kind", RowItemType::Discount, true, {"", "", "", "", ""}},
  };
  ASSERT_TRUE(open(kFullHd.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(resizeTo(kFullHd));
    quiet();
    // Into the first line's cell by keys, from the item cell.
    if (focusedCell().first != 0) {
      QLineEdit* item = cell(0, RowItemType::Item);
      ASSERT_NE(item, nullptr);
      ASSERT_TRUE(clickInto(item));
    }
    const bool back = focusedCell().second > static_cast<int>(c.column);
    auto there = [&] {
      const bool onChooser = qobject_cast<QComboBox*>(QApplication::focusWidget()) != nullptr;
      return focusedCell() == std::pair(0, static_cast<int>(c.column)) && onChooser == c.chooser;
    };
    ASSERT_TRUE(tabUntil(there, 40, back, "to the cell")) << focused().toStdString();
    QString typed;
    for (int step = 0; step < 5; ++step) {
      if (step > 0) {
        const NamedSize& size = walk[step - 1];
        SCOPED_TRACE(size.name);
        QString why;
        ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
        input().sync();
        quiet();
        EXPECT_TRUE(waitUntil([&] { return there(); }))
            << "the focus went to " << focused().toStdString();
        if (!there()) return;
        if (!c.chooser) {
          EXPECT_EQ(cell(0, c.column)->text(), typed) << "what was typed is gone";
        }
      }
      if (*c.keys[step]) {
        key(Qt::Key_End);  // typing goes on after what is there (a figure reached by Tab is selected)
        if (step == 0) {
          // The cell's own text is typed over.
          QLineEdit* field = cell(0, c.column);
          while (!field->text().isEmpty()) key(Qt::Key_Backspace);
        }
        input().type(QString::fromLatin1(c.keys[step]), 20);
        input().sync();
        quiet();
        typed += QString::fromLatin1(c.keys[step]);
        // A list the item's name opened is closed again, the name left as typed.
        if (c.column == RowItemType::Item && listShown()) key(Qt::Key_Escape);
        ASSERT_EQ(cell(0, c.column)->text(), typed);
      }
    }
    // Tab and Shift+Tab go along the line from there, never out of the table; from a name that
    // names no item (typed, none chosen) Tab is refused and the cell keeps the keys.
    const bool refused = c.column == RowItemType::Item;
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedCell().first, 0) << "Tab went to " << focused().toStdString();
    EXPECT_EQ(there(), refused) << (refused ? "Tab left a name that names no item" : "Tab stayed");
    key(Qt::Key_Backtab);
    EXPECT_TRUE(there()) << "Shift+Tab went to " << focused().toStdString();
    if (!c.chooser) {
      // A name as typed; a figure as the line holds it, at its places once left ("125.50").
      if (c.column == RowItemType::Item) {
        EXPECT_EQ(cell(0, c.column)->text(), typed);
      } else {
        EXPECT_DOUBLE_EQ(cell(0, c.column)->text().remove(QLatin1Char(',')).toDouble(), typed.toDouble())
            << cell(0, c.column)->text().toStdString();
      }
      QString why;
      EXPECT_TRUE(screenShowsWidget(cell(0, c.column), &why)) << why.toStdString();
    }
    if (refused) {
      // Emptied, the cell lets the keys go on to the next case's cell.
      key(Qt::Key_A, Qt::ControlModifier);
      key(Qt::Key_Backspace);
      if (listShown()) key(Qt::Key_Escape);
    }
  }
}

// A resize across the line table's layouts keeps what the keys had marked in the focused cell: a
// figure selected stays selected and the next key types it over, a part selected stays that part,
// a caret stays where it stood (the table laid out anew put the caret at the start of the figure:
// "5" typed over a selected 4.00 made 54.00). A sale invoice with a customer and an item chosen
// by keys, the quantity selected as the choice left it; then a price and a quantity reached by Tab
// and marked by Shift+arrows or moved into by arrows; through the wide layout and back, and
// through the narrowest size, the wide one and back.
TEST_F(LineLists, AResizeAcrossTheTablesLayoutsKeepsTheSelectionAndCaretInALineCell) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  auto* party = qobject_cast<QLineEdit*>(shownChild(page(), QStringLiteral("partyName")));
  ASSERT_NE(party, nullptr);
  typeInto(party, QStringLiteral("Customer"), 30);
  quiet();
  key(Qt::Key_Return);
  quiet();
  ASSERT_TRUE(tabToCell(0, RowItemType::Item, false)) << focused().toStdString();
  type(QStringLiteral("Product"));
  key(Qt::Key_Return);
  quiet();
  ASSERT_EQ(focusedCell(), std::pair(0, static_cast<int>(RowItemType::Qty))) << focused().toStdString();
  struct Keys {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
  };
  struct Case {
    const char* name;
    RowItemType column;
    std::vector<Keys> mark;  // typed in the cell before the resizes
    std::vector<NamedSize> walk;
    const char* typed;  // after the resizes
  };
  const std::vector<NamedSize> wideAndBack{kFullHd, kLaptop};
  const std::vector<NamedSize> narrowWideAndBack{kMinimum, kFullHd, kLaptop};
  // A little wider than a laptop: the same size class, the lines side by side.
  const std::vector<NamedSize> sideBySideAndBack{{"1300x780", {1300, 780}}, kLaptop};
  const Case cases[] = {
      {"the quantity as the item's choice selected it", RowItemType::Qty, {}, wideAndBack, "5"},
      {"a price selected by Tab", RowItemType::PriceUnit, {}, narrowWideAndBack, "7"},
      {"a price's last two places", RowItemType::PriceUnit,
       {{Qt::Key_End, Qt::NoModifier}, {Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, Qt::ShiftModifier}},
       wideAndBack, "25"},
      {"a quantity selected by Tab", RowItemType::Qty, {}, sideBySideAndBack, "6"},
      {"a quantity's whole part, marked leftwards", RowItemType::Qty,
       {{Qt::Key_End, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier},
        {Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Home, Qt::ShiftModifier}},
       narrowWideAndBack, "3"},
      {"a caret before a quantity's point", RowItemType::Qty,
       {{Qt::Key_End, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier},
        {Qt::Key_Left, Qt::NoModifier}},
       wideAndBack, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(resizeTo(kLaptop));
    quiet();
    const bool back = focusedCell().second > static_cast<int>(c.column);
    const auto there = [&] {
      return focusedCell() == std::pair(0, static_cast<int>(c.column)) &&
             qobject_cast<QComboBox*>(QApplication::focusWidget()) == nullptr;
    };
    ASSERT_TRUE(tabUntil(there, 40, back, "to the cell")) << focused().toStdString();
    for (const Keys& k : c.mark) key(k.qtKey, k.modifiers);
    QLineEdit* field = cell(0, c.column);
    ASSERT_TRUE(field && field->hasFocus());
    const QString text = field->text();
    const QString selected = field->selectedText();
    const int start = field->hasSelectedText() ? field->selectionStart() : -1;
    const int caret = field->cursorPosition();
    if (c.mark.empty()) {
      ASSERT_EQ(selected, text) << "the figure is not selected whole";
    }
    // What typing there makes of the figure.
    QString expected = text;
    if (start >= 0) expected.replace(start, selected.size(), QString::fromLatin1(c.typed));
    else expected.insert(caret, QString::fromLatin1(c.typed));
    for (const NamedSize& size : c.walk) {
      SCOPED_TRACE(size.name);
      QString why;
      ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
      input().sync();
      quiet();
      EXPECT_TRUE(waitUntil([&] { return there(); })) << "the focus went to " << focused().toStdString();
      if (!there()) return;
      field = cell(0, c.column);
      EXPECT_EQ(field->text(), text);
      EXPECT_EQ(field->selectedText(), selected) << "what was marked is no longer marked";
      EXPECT_EQ(field->hasSelectedText() ? field->selectionStart() : -1, start);
      EXPECT_EQ(field->cursorPosition(), caret) << "the caret moved";
    }
    input().type(QString::fromLatin1(c.typed), 20);
    input().sync();
    quiet();
    EXPECT_EQ(cell(0, c.column)->text(), expected);
    key(Qt::Key_Tab);
    // The line holds the figure typed, shown at its places once left.
    EXPECT_DOUBLE_EQ(cell(0, c.column)->text().remove(QLatin1Char(',')).toDouble(),
                     QString(expected).remove(QLatin1Char(',')).toDouble())
        << cell(0, c.column)->text().toStdString();
    QString why;
    EXPECT_TRUE(screenShowsWidget(cell(0, c.column), &why)) << why.toStdString();
  }
}

// The wheel turned over the editor's closed drop-downs while they do not have the focus scrolls
// the page and changes none of them (scrolling past a line's With/Without Tax changed the line's
// tax kind unseen), nor gives them the focus; a drop-down with the focus still turns by the wheel.
// Each drop-down of a sale invoice's first line and of its document discount, through the X
// server's pointer and wheel, at the least window size (where the page scrolls most).
TEST_F(LineLists, TheWheelOverAnUnfocusedDropDownScrollsThePageAndChangesNoChoice) {
  ASSERT_TRUE(open(kMinimum.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  ASSERT_NE(shownChild(page(), QStringLiteral("itemsTable")), nullptr);
  // Found again each time: the table lays itself out anew as its room changes.
  auto chooserOf = [&](RowItemType column) -> QComboBox* {
    auto* table = qobject_cast<QTableWidget*>(shownChild(page(), QStringLiteral("itemsTable")));
    QWidget* part = table ? app::editor::itemsTableCell(table, 0, column) : nullptr;
    return part ? part->findChild<QComboBox*>() : nullptr;
  };
  struct Case {
    const char* name;
    std::function<QComboBox*()> find;
  };
  const Case cases[] = {
      {"the line's With/Without Tax", [&] { return chooserOf(RowItemType::PriceUnit); }},
      {"the line's discount kind", [&] { return chooserOf(RowItemType::Discount); }},
      {"the line's cess kind", [&] { return chooserOf(RowItemType::Cess); }},
      {"the document discount's kind", [&] { return qobject_cast<QComboBox*>(shownChild(page(), QStringLiteral("discountKind"))); }},
  };
  // Found again each time too: the page is built anew as the document's data comes.
  auto pageBar = [this]() -> QScrollBar* {
    for (auto* area : page()->findChildren<QScrollArea*>(QStringLiteral("editorScroll")))
      if (area->isVisible()) return area->verticalScrollBar();
    return nullptr;
  };
  int met = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.find() || !c.find()->isVisible()) continue;  // not among the columns this book shows
    ++met;
    // The page scrolled so that the drop-down stands in its upper part: there is page to scroll on.
    ASSERT_NE(pageBar(), nullptr);
    pageBar()->setValue(0);
    quiet();
    QPointer<QComboBox> box = c.find();
    QPointer<QScrollBar> bar = pageBar();
    ASSERT_TRUE(box && bar);
    auto* area = qobject_cast<QScrollArea*>(bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr);
    ASSERT_TRUE(area && area->widget() && area->widget()->isAncestorOf(box));
    // Its place in the page's content is the scroll value that brings it to the top.
    const int top = box->mapTo(area->widget(), QPoint(0, 0)).y();
    bar->setValue(std::max(0, top - 60));
    quiet();
    ASSERT_TRUE(box && bar) << "the page was built anew";
    ASSERT_FALSE(box->hasFocus());
    const int chosen = box->currentIndex();
    const int scrolledTo = bar->value();
    input().moveTo(box->mapToGlobal(box->rect().center()));
    input().wheel(1);
    input().sync();
    quiet();
    ASSERT_TRUE(box && bar) << "the page was built anew";
    EXPECT_EQ(box->currentIndex(), chosen) << "the wheel changed it to " << box->currentText().toStdString();
    EXPECT_FALSE(box->hasFocus()) << "the wheel gave it the focus";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    if (scrolledTo < bar->maximum()) {
      EXPECT_GT(bar->value(), scrolledTo) << "the page did not scroll";
    }
    // Up again, over whatever the pointer stands on now.
    input().wheel(-1);
    input().sync();
    quiet();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->currentIndex(), chosen);
  }
  EXPECT_GE(met, 3) << "too few of the drop-downs were found";
  // Given the focus by keys, a drop-down turns by the wheel as ever.
  QComboBox* kind = chooserOf(RowItemType::Discount);
  ASSERT_NE(kind, nullptr);
  reveal(kind);
  QLineEdit* discount = cell(0, RowItemType::Discount);
  ASSERT_TRUE(clickInto(discount));
  key(Qt::Key_Tab);
  ASSERT_TRUE(kind->hasFocus()) << focused().toStdString();
  const int before = kind->currentIndex();
  input().moveTo(kind->mapToGlobal(kind->rect().center()));
  input().wheel(before == 0 ? 1 : -1);
  input().sync();
  quiet();
  EXPECT_NE(kind->currentIndex(), before);
}

// The customer field reached by Tab with nothing in it: no list; Enter there takes no party (the
// form's own Enter: the invoice is not saved without one); F4 shows every party with the first
// party current (the add entry above it never is by itself), drawn so, and Enter takes it.
TEST_F(LineLists, AnEmptyCustomerFieldTakesNoPartyByEnter) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  auto chosenParty = [this] {
    for (auto* e : page()->findChildren<QLineEdit*>(QStringLiteral("partyName")))
      if (e->isVisible()) return e->text();
    return QString();
  };
  const auto invoices = [] {
    return db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM txn_common_journal WHERE module_type = 'INV'").get<int>();
  };
  const int before = invoices();
  ASSERT_TRUE(tabUntil([this] { return focusOn("partyName"); }, 12, false, "to the customer")) << focused().toStdString();
  key(Qt::Key_Return);
  quiet();
  EXPECT_TRUE(chosenParty().isEmpty()) << chosenParty().toStdString();
  EXPECT_EQ(invoices(), before);
  if (!focusOn("partyName")) {
    ASSERT_TRUE(tabUntil([this] { return focusOn("partyName"); }, 12, true, "back")) << focused().toStdString();
  }
  key(Qt::Key_F4);
  quiet();
  ASSERT_NE(boxShown(), nullptr) << "F4 opened no list";
  ASSERT_GE(boxShown()->count(), 2);
  EXPECT_EQ(boxShown()->item(0)->text(), QStringLiteral("+ Add Party"));
  const QString first = boxShown()->item(1)->text();
  EXPECT_EQ(kv::test::markedSuggestion(&window()), first);
  expectRowDrawnCurrent(boxShown(), 1);
  // Up marks the add entry, Down the first party again, and Enter takes the party marked.
  key(Qt::Key_Up);
  EXPECT_EQ(kv::test::markedSuggestion(&window()), QStringLiteral("+ Add Party"));
  key(Qt::Key_Down);
  EXPECT_EQ(kv::test::markedSuggestion(&window()), first);
  key(Qt::Key_Return);
  quiet();
  EXPECT_TRUE(first.startsWith(chosenParty()) && !chosenParty().isEmpty()) << first.toStdString() << " / " << chosenParty().toStdString();
  EXPECT_EQ(invoices(), before);
}

// A list opened by keys on a field with nothing chosen yet shows its first row current, drawn
// apart in readable colours, and Enter takes that row: the price kind of a new item (With Tax /
// Without Tax), the ITC eligibility of a purchase line.
TEST_F(LineLists, ListsWithNothingChosenOpenOnTheirFirstRow) {
  ASSERT_TRUE(open(kLaptop.size));
  {
    SCOPED_TRACE("a new item's sales price kind, by Enter");
    visit(root(), {QString::fromLatin1(app::routes::addInventoryScreenNew), {}});
    quiet();
    auto* price = page()->findChild<app::TextFormFieldWithDropdown*>(QStringLiteral("salesPrice"));
    ASSERT_NE(price, nullptr);
    QComboBox* kind = price->dropDown();
    ASSERT_NE(kind, nullptr);
    ASSERT_TRUE(tabUntil([kind] { return QApplication::focusWidget() == kind; }, 30, false, "to the price kind"))
        << focused().toStdString();
    const int held = kind->currentIndex();
    key(Qt::Key_Return);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "Enter opened no list";
    shot("new-item-kind-open");
    const int current = kind->view()->currentIndex().row();
    EXPECT_EQ(current, held < 0 ? 0 : held) << "the list opened without its current row";
    if (current >= 0) expectRowDrawnCurrent(kind->view(), current);
    EXPECT_EQ(kind->currentIndex(), held) << "opening the list chose a kind";
    key(Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(kind->currentText(), QStringLiteral("With Tax"));
  }
  {
    SCOPED_TRACE("a purchase line's ITC eligibility, by F4");
    visit(root(), {QString::fromLatin1(app::partyLinks::addPurchaseInvoice), {}});
    quiet();
    QLineEdit* itc = cell(0, RowItemType::ITCEligibility);
    ASSERT_NE(itc, nullptr) << "no ITC column";
    ASSERT_TRUE(itc->text().isEmpty()) << itc->text().toStdString();
    // Reached by Tab from the line's item: nothing opens on the way.
    ASSERT_TRUE(clickInto(cell(0, RowItemType::Item)));
    quiet();
    key(Qt::Key_Escape);
    ASSERT_TRUE(tabToCell(0, RowItemType::ITCEligibility, false)) << focused().toStdString();
    key(Qt::Key_F4);
    ASSERT_TRUE(waitUntil([this] { return boxShown() && boxShown()->count() >= 2; })) << "F4 opened no list";
    const QString first = boxShown()->item(0)->text();
    EXPECT_EQ(kv::test::markedSuggestion(&window()), first);
    expectRowDrawnCurrent(boxShown(), 0);
    key(Qt::Key_Down);
    const QString second = boxShown()->item(1)->text();
    EXPECT_EQ(kv::test::markedSuggestion(&window()), second) << "Down from the first row";
    key(Qt::Key_Return);
    quiet();
    itc = cell(0, RowItemType::ITCEligibility);
    ASSERT_NE(itc, nullptr);
    EXPECT_EQ(itc->text(), second);
  }
}

// The price kind of an expense's item ("Select Type": With Tax / Without Tax) opened by Enter:
// its list shows the row the arrows move to as current, drawn in the pale blue with the text
// readable on it, and Enter takes that row.
TEST_F(LineLists, TheExpenseItemsPriceKindShowsItsCurrentRow) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addExpense), {}});
  quiet();
  QWidget* add = shownChild(page(), QStringLiteral("addItems"));
  ASSERT_NE(add, nullptr);
  add->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  quiet();
  ASSERT_EQ(root().navigator().currentRoute(), QStringLiteral("/common-add-item"));
  auto* price = page()->findChild<app::TextFormFieldWithDropdown*>(QStringLiteral("price"));
  ASSERT_NE(price, nullptr);
  QComboBox* kind = price->dropDown();
  ASSERT_NE(kind, nullptr);
  ASSERT_TRUE(tabUntil([kind] { return QApplication::focusWidget() == kind; }, 20, false, "to the price kind"))
      << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "Enter opened no list";
  shot("kind-open");
  key(Qt::Key_Down);
  shot("kind-down");
  auto* view = kind->view();
  ASSERT_TRUE(view->currentIndex().isValid()) << "no current row";
  ASSERT_EQ(kind->count(), 2);
  // Read from the screen: the current row's ground stands out from the other row's.
  const auto ground = [&](int row) { return groundOf(rowShown(view, row), 4); };
  const auto apart = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  const int current = view->currentIndex().row();
  EXPECT_GE(apart(ground(current), ground(1 - current)), 30)
      << "the current row is not drawn apart: " << ground(current).name().toStdString() << " beside "
      << ground(1 - current).name().toStdString();
  // And Enter takes it.
  const QString marked = kind->itemText(current);
  key(Qt::Key_Return);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(kind->currentText(), marked);
}

}  // namespace
}  // namespace kv::test
