#pragma once
// A list or card grid worked by the keyboard as by the mouse. The view takes the focus (by Tab or
// a click) and shows its current row with a ring in the accent blue over a pale tint, keeping the
// row's own colours readable. Up and Down move the current row (Left and Right too in a grid of
// several cards a line), Page Up and Page Down by the rows in sight, Home and End (with or without
// Ctrl) to the first and last row; the view scrolls to show it. Enter opens the row as a click
// does; the Menu key and Shift+F10 open the row's menu; Delete opens that menu with its "Delete"
// entry chosen, so that a second key (Enter) deletes and Esc keeps the row.
#include <functional>

class QAbstractItemView;
class QMenu;
class QWidget;

namespace kv::app {

struct RowKeys {
  // What Enter runs on a row. None: a table emits `clicked` on the row's first cell outside its
  // menu column; a card grid reports a click on the card.
  std::function<void(int row)> open = {};
  // Opens the row's menu and returns it. None: the menu of a table's menu column, or a card's
  // "cardMenu" button; a row without a menu opens none.
  std::function<QMenu*(int row)> menu = {};
  // The rows only show figures (a party's documents in its details, an item's stock movements):
  // neither a click nor Enter opens them.
  bool showOnly = false;
};

// Whether the rows of `view` are shown only (see RowKeys::showOnly).
bool rowsShowOnly(const QAbstractItemView* view);

// Gives `view` the keys above. Calling it again replaces the actions.
void takeRowKeys(QAbstractItemView* view, RowKeys keys = {});

// The current row of a view with row keys (-1 when none), and a way to set it (tests, and a list
// that reopens on the row it left).
int currentRow(const QAbstractItemView* view);
void setCurrentRow(QAbstractItemView* view, int row);

// The ring over the current row of `view`, when one is shown (tests).
QWidget* currentRowMark(const QAbstractItemView* view);

// Opens the menu of `view`'s row `row` as the Menu key does; with `chooseDelete`, its "Delete"
// entry is made the active one (none when the menu has no such entry; the menu then closes).
QMenu* openRowMenuByKey(QAbstractItemView* view, int row, bool chooseDelete = false);

}  // namespace kv::app
