/*
 * Puts menus and text chips into the cells of item views and gives listing tables and lists their
 * common set-up, colours and column widths. A click in a RowMenuDelegate cell and a call of
 * openRowMenu both end in popUpRowMenu, which lets the delegate's filler add the entries and ties
 * the menu's life to the view's model. ChipDelegate measures and paints with the same chipSize, so
 * a cell as large as its hint shows the text whole. The two width functions only compute:
 * contentWidthInSight measures the rows on screen, sharedColumnWidths fits given widths to a room,
 * and neither resizes a column.
 */
#include "widgets/item_views.h"

#include <algorithm>
#include <numeric>

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "shell/theme.h"
#include "widgets/menus.h"
#include "widgets/popup_place.h"
#include "widgets/row_keys.h"

namespace kv::app {

// Returns while the menu is still open, since popup() does not wait for a choice. The menu deletes
// itself after closing, so a caller that keeps the pointer must guard it. The filler runs before
// the size is asked for, because the entries decide where the menu fits.
QMenu* popUpRowMenu(QAbstractItemView* view, const QRect& anchor, const QModelIndex& index, const RowMenuFiller& fill) {
  QMenu* menu = anchoredMenu(view);
  fill(menu, index);
  // Gone once closed, an entry chosen or not.
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  // The menu belongs to its row: rows read again, moved or gone close it.
  if (QAbstractItemModel* model = view->model()) {
    // Closing fires aboutToHide, which in turn schedules the deletion. The "about to" signals are
    // used so that the menu goes while the index it was filled for still names its row.
    auto close = [m = QPointer<QMenu>(menu)] {
      if (m) m->close();
    };
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, menu, close);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, menu, close);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, menu, close);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, menu, close);
  }
  // Under the anchor, from its left edge; moved left to stay inside the window.
  menu->ensurePolished();
  // The anchor is in viewport coordinates, which leave out the headers, so it is mapped through
  // the viewport and not through the view.
  menu->popup(menuPosition(view, QRect(view->viewport()->mapToGlobal(anchor.topLeft()), anchor.size()), menu->sizeHint()));
  return menu;
}

// ---- RowMenuDelegate ----

RowMenuDelegate::RowMenuDelegate(RowMenuFiller fill, QObject* parent, QIcon icon)
    : QStyledItemDelegate(parent), fill_(std::move(fill)), icon_(std::move(icon)) {}

// The square both the icon and the menu's position are taken from, so the menu opens under the
// dots and not under the cell's edge. In a cell of 40 by 36 it leaves 4 pixels at each side and 2
// above and below.
QRect RowMenuDelegate::dotsRect(const QRect& cell) const {
  QRect dots(0, 0, 32, 32);
  dots.moveCenter(cell.center());
  return dots;
}

void RowMenuDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);  // the row's background
  if (!(index.flags() & Qt::ItemIsEnabled)) return;      // a row still to come has no menu yet
  // Built at the first paint and then shared by all delegates, as painting runs for each visible
  // cell.
  static const QIcon dots = svgIcon(iconPath(QStringLiteral("more_vert")), QSize(20, 20), argb(AppColors::grey300));
  (icon_.isNull() ? dots : icon_).paint(painter, dotsRect(option.rect), Qt::AlignCenter);
}

QSize RowMenuDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(40, 36));
}

QMenu* RowMenuDelegate::openMenu(QAbstractItemView* view, const QModelIndex& index) const {
  return popUpRowMenu(view, dotsRect(view->visualRect(index)), index, fill_);
}

// The whole cell is the target, not just the dots: a left release anywhere in it opens the menu
// and is consumed. Other buttons and disabled rows go on to the base class.
bool RowMenuDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (event->type() == QEvent::MouseButtonRelease && (index.flags() & Qt::ItemIsEnabled)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    if (mouse->button() == Qt::LeftButton && view && option.rect.contains(mouse->position().toPoint())) {
      openMenu(view, index);
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- ChipDelegate ----

ChipDelegate::ChipDelegate(Look look, QObject* parent) : QStyledItemDelegate(parent), look_(std::move(look)) {}

QSize ChipDelegate::chipSize(const QString& text) const {
  const QFontMetrics metrics(look_.font);
  // A pixel more than the advance: the text's rounded width must not elide it.
  return QSize(metrics.horizontalAdvance(text) + 1, metrics.height()).grownBy(look_.padding);
}

void ChipDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The row's background without the text.
  QStyleOptionViewItem background = option;
  // Fills in the index's text along with its background brush and state, so the text has to be
  // cleared after this call, not before.
  initStyleOption(&background, index);
  background.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  const QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return;
  // In a cell smaller than its hint the chip shrinks to keep 4 pixels free at each side and 2
  // above and below; the text is then elided to what the padding leaves.
  QRect chip(QPoint(), chipSize(text).boundedTo(option.rect.size() - QSize(8, 4)));
  chip.moveCenter(option.rect.center());
  // The view paints its other cells with this same painter, so pen, brush, font and antialiasing
  // must be put back.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(look_.fill);
  painter->drawRoundedRect(chip, look_.radius, look_.radius);
  painter->setPen(look_.text);
  painter->setFont(look_.font);
  const QRect inside = chip.marginsRemoved(look_.padding);
  const QFontMetrics metrics(look_.font);
  painter->drawText(inside, Qt::AlignCenter,
                    metrics.horizontalAdvance(text) <= inside.width() ? text
                                                                     : metrics.elidedText(text, Qt::ElideRight, inside.width()));
  painter->restore();
}

QSize ChipDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QStyledItemDelegate::sizeHint(option, index).expandedTo(chipSize(index.data().toString()) + QSize(16, 8));
}

// Opens the menu of the first column that has a RowMenuDelegate of its own. Null without a model,
// for a row out of range, or when no column has one.
QMenu* openRowMenu(QAbstractItemView* view, int row) {
  QAbstractItemModel* model = view->model();
  if (!model || row < 0 || row >= model->rowCount()) return nullptr;
  for (int c = 0; c < model->columnCount(); ++c)
    if (auto* cell = qobject_cast<RowMenuDelegate*>(view->itemDelegateForColumn(c)))
      return cell->openMenu(view, model->index(row, c));
  return nullptr;
}

// Looks for the same delegate as openRowMenu but needs no row, so a table that is still empty can
// already answer true.
bool offersRowMenu(const QAbstractItemView* view) {
  const QAbstractItemModel* model = view->model();
  if (!model) return false;
  for (int c = 0; c < model->columnCount(); ++c)
    if (qobject_cast<RowMenuDelegate*>(view->itemDelegateForColumn(c))) return true;
  return false;
}

// ---- tables ----

void setUpListingTable(QTableView* table, int rowHeight) {
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(rowHeight);
  table->verticalHeader()->setMinimumSectionSize(rowHeight);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  // The keyboard walks the rows: Enter opens one, the Menu key its menu (widgets/row_keys.h).
  takeRowKeys(table);
  // Always shown, so the viewport's width does not jump when rows come or go.
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideRight);
  table->setFont(appFont(14));
  table->setShowGrid(true);
  table->viewport()->setCursor(Qt::PointingHandCursor);
}

void setListingTableLook(QTableView* table, const QString& section, const QString& rules) {
  // The titles' weight is the header's font, not the style sheet's: the header measures and cuts
  // its titles by its font, and a heavier one drawn from the sheet ran past its sections.
  table->horizontalHeader()->setFont(appFont(14, QFont::DemiBold));
  // `section` stands after the header's own background and border, and `rules` after everything,
  // so either can override what precedes it.
  table->setStyleSheet(QStringLiteral("QTableView { border: none; gridline-color: rgba(255, 255, 255, 77); }"
                                      " QHeaderView::section { background: %1; border: none; %2 } %3")
                           .arg(cssColor(AppColors::paleBlue), section, rules));
}

// Measures only about a screenful of rows, so the cost does not grow with the model, but the
// result can change with scrolling. rowAt gives -1 where no row lies, hence the lower bound of 0.
// With a viewport 400 high and rows of 36, 400 / 36 + 1 = 12 rows are measured. 0 without a model
// or rows.
int contentWidthInSight(const QTableView* table, int column) {
  const QAbstractItemModel* model = table->model();
  if (!model) return 0;
  const int rows = model->rowCount();
  const int first = std::max(0, table->rowAt(0));
  const int height = std::max(1, table->verticalHeader()->defaultSectionSize());
  const int last = std::min(rows, first + table->viewport()->height() / height + 1);
  int widest = 0;
  for (int r = first; r < last; ++r) widest = std::max(widest, table->sizeHintForIndex(model->index(r, column)).width());
  return widest;
}

QColor listingRowColor(int row) {
  QColor grey = argb(AppColors::borderGrey);
  grey.setAlpha(0x66);
  return row % 2 == 0 ? QColor(Qt::white) : grey;
}

// Widths that fit are stretched to fill the room exactly: 50, 60, 70 in 200 become 56, 66, 78.
// Otherwise only the wide ones are cut: 50, 200, 300 in 401 become 50, 176, 175. `least` bounds
// the cut columns, so the sum may exceed the room: with a least of 200 the same widths give 50,
// 200, 200. Without room the natural widths come back unchanged.
std::vector<int> sharedColumnWidths(const std::vector<int>& natural, int room, int least) {
  const int n = static_cast<int>(natural.size());
  std::vector<int> widths = natural;
  if (n == 0 || room <= 0) return widths;
  const int total = std::accumulate(natural.begin(), natural.end(), 0);
  if (total <= room) {
    // Each gets an even share of what is left; the last takes the odd pixels.
    const int extra = room - total;
    for (int k = 0; k < n; ++k) widths[k] += extra / n;
    widths[n - 1] += extra % n;
    return widths;
  }
  // The narrow columns keep their widths; the others share what is left equally.
  std::vector<bool> fixed(n, false);
  int left = room;
  int open = n;
  // Each narrow column leaves more for the rest, which may let another one fit, so passes repeat
  // until none is added. In 401 the first share is 133 and keeps the 50; the second is 351 / 2 =
  // 175 and keeps no more.
  for (bool changed = true; changed && open > 0;) {
    changed = false;
    const int share = left / open;
    for (int k = 0; k < n; ++k)
      if (!fixed[k] && natural[k] <= share) {
        fixed[k] = true;
        left -= natural[k];
        --open;
        changed = true;
      }
  }
  if (open == 0) return widths;
  const int share = std::max(least, left / open);
  // The pixels lost in the division go one each to the first cut columns; none are left over when
  // `least` has raised the share.
  int odd = std::max(0, left - share * open);
  for (int k = 0; k < n; ++k)
    if (!fixed[k]) {
      widths[k] = share + (odd > 0 ? 1 : 0);
      if (odd > 0) --odd;
    }
  return widths;
}

void setUpLineList(QListView* list) {
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setFocusPolicy(Qt::NoFocus);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace kv::app
