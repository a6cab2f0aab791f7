#pragma once
// What the listings' tables over item models share: the rows' model, the row menu of an action
// column, a chip cell, room under the last row for the page's round "+", and columns that share
// the table's width. (Cards over item models: widgets/card_grid_view.h.)
#include <functional>
#include <type_traits>
#include <vector>

#include <QColor>
#include <QHeaderView>
#include <QIcon>
#include <QMargins>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include "widgets/chrome.h"

class QListView;
class QMenu;

namespace kv::app {

// The rows of a listing under its column titles (also their tooltips), read-only: a row is
// enabled, neither selectable nor editable. A model of a listing gives what its cells show.
template <class Row>
class RowTableModel : public QAbstractTableModel {
 public:
  RowTableModel(QStringList titles, QObject* parent) : QAbstractTableModel(parent), titles_(std::move(titles)) {}

  // All rows anew: views and open row menus take them as read again.
  void setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  const std::vector<Row>& rows() const { return rows_; }
  const Row& row(int r) const { return rows_[static_cast<size_t>(r)]; }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
  }
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= titles_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return titles_[section];
    return {};
  }

 protected:
  // Whether `index` is a cell of a row held now.
  bool holds(const QModelIndex& index) const { return index.isValid() && index.row() < rowCount(); }

 private:
  QStringList titles_;
  std::vector<Row> rows_;
};

// Fills the menu of a row with its entries; their actions run what the row offers.
using RowMenuFiller = std::function<void(QMenu* menu, const QModelIndex& index)>;

// Pops up the menu of a row under `anchor` (a rectangle of the view's viewport), inside the
// window. The menu is deleted once it closes; it closes when the view's rows are read again,
// move or go, and with the view.
QMenu* popUpRowMenu(QAbstractItemView* view, const QRect& anchor, const QModelIndex& index, const RowMenuFiller& fill);

// The cell of a table's row menu: the three dots (or the listing's own `icon`) in the middle of
// the cell over the row's background; a click on the cell opens the menu under them.
class RowMenuDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit RowMenuDelegate(RowMenuFiller fill, QObject* parent = nullptr, QIcon icon = {});
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Opens the menu of `index` as a click on its cell does.
  QMenu* openMenu(QAbstractItemView* view, const QModelIndex& index) const;

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QRect dotsRect(const QRect& cell) const;
  RowMenuFiller fill_;
  QIcon icon_;
};

// A cell that shows its text in a rounded chip in the middle of the cell, over the row's
// background.
class ChipDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  struct Look {
    QColor text;
    QColor fill;
    QFont font;
    int radius = 10;
    QMargins padding{12, 3, 12, 3};
  };
  ChipDelegate(Look look, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QSize chipSize(const QString& text) const;
  Look look_;
};

// Opens the menu of a row of `view` as a click on its action column's cell does. None when the
// view has no such column.
QMenu* openRowMenu(QAbstractItemView* view, int row);
// Whether the rows of `view` have a menu cell.
bool offersRowMenu(const QAbstractItemView* view);

// A list or table whose scrolled content ends `room` pixels below its last row, so that the page's
// round "+" covers no row once the list is scrolled to its end. The view scrolls per pixel.
template <class View>
class ScrollRoomBelow : public View {
  static_assert(std::is_base_of_v<QAbstractItemView, View>);

 public:
  explicit ScrollRoomBelow(int room, QWidget* parent = nullptr) : View(parent), room_(room) {
    this->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  }

 protected:
  void updateGeometries() override {
    View::updateGeometries();
    // An empty list has no content: a list view keeps the size of the rows it last laid out
    // after they are gone, and the bar's range set from it fought the view's own empty range
    // (each set again on the other's layout request: the program never came back to its loop).
    int content = 0;
    if (!this->model() || this->model()->rowCount(this->rootIndex()) <= 0)
      content = 0;
    else if constexpr (std::is_base_of_v<QTableView, View>)
      content = this->verticalHeader()->length();
    else
      content = this->contentsSize().height();
    QScrollBar* bar = this->verticalScrollBar();
    const int room = std::max(room_, FloatingButton::roomBelow(this->viewport()));
    const int maximum = std::max(0, content + room - this->viewport()->height());
    if (bar->maximum() != maximum) bar->setRange(0, maximum);
  }

 private:
  int room_;
};

// A listing's desktop table: rows of `rowHeight` without a row header, not editable or
// selectable, its rows walked by the keyboard (widgets/row_keys.h), texts of 14 on one line ending in "…" when cut, the vertical scroll bar always
// shown and a sideways one only while the columns cannot share the width, a pointing hand over
// the rows.
void setUpListingTable(QTableView* table, int rowHeight);

// A listing table's look: no frame, faint white grid lines, header sections in the pale blue
// without borders and in semibold. `section` adds the sections' own declarations (a padding, a
// text colour); `rules` adds whole rules of the table's own.
void setListingTableLook(QTableView* table, const QString& section, const QString& rules = {});
// The background of a listing's row: white, then the border grey at 40 %, from the first row.
QColor listingRowColor(int row);
// The widest content of a table's column among the rows in sight (or the first ones, before the
// table is shown), as the column's width would need it: a list of a hundred thousand rows is not
// measured row by row, as QTableView::sizeHintForColumn measures a hidden table's.
int contentWidthInSight(const QTableView* table, int column);

// A list of lines that are neither selected nor edited: no frame and no focus, scrolled per pixel,
// never sideways.
void setUpLineList(QListView* list);

// The widths of a table's columns from their natural widths, sharing the room: columns that
// fit keep theirs and the room left is shared out evenly; when they do not fit, the narrow ones
// keep theirs and the wide ones share what is left (no column below `least`).
std::vector<int> sharedColumnWidths(const std::vector<int>& natural, int room, int least = 48);

}  // namespace kv::app
