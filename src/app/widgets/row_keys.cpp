#include "widgets/row_keys.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTableView>

#include "shell/theme.h"
#include "widgets/card_grid_view.h"
#include "widgets/item_views.h"

namespace kv::app {

namespace {

constexpr const char* kFilterName = "rowKeys";
constexpr const char* kMarkName = "currentRowMark";

// The ring over the current row: the accent blue round the row over a pale tint of it, so that
// the row's own texts keep their colours on a light ground. It lets every click through.
class RowMark : public QWidget {
 public:
  explicit RowMark(QWidget* viewport, int radius) : QWidget(viewport), radius_(radius) {
    setObjectName(QLatin1String(kMarkName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = argb(AppColors::accentBlue);
    tint.setAlpha(22);
    p.setPen(QPen(argb(AppColors::accentBlue), 2));
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius_, radius_);
  }

 private:
  int radius_;
};

QString plainText(const QAction* action) { return action->text().remove(QLatin1Char('&')).trimmed(); }

class RowKeysFilter : public QObject {
 public:
  RowKeysFilter(QAbstractItemView* view, RowKeys keys)
      : QObject(view), viewObject_(view), view_(view), keys_(std::move(keys)) {
    setObjectName(QLatin1String(kFilterName));
    const bool cards = qobject_cast<CardGridView*>(view) != nullptr;
    mark_ = new RowMark(view->viewport(), cards ? 8 : 3);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    watchModel();
  }

  void setKeys(RowKeys keys) { keys_ = std::move(keys); }
  bool showOnly() const { return keys_.showOnly; }
  int row() const { return row_ < rowCount() ? row_ : -1; }
  QWidget* mark() const { return mark_->isVisible() ? mark_ : nullptr; }

  void setRow(int row) {
    const int count = rowCount();
    row_ = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    remember();
    show();
  }

  QMenu* openMenu(int row, bool chooseDelete) {
    if (row < 0 || row >= rowCount()) return nullptr;
    QMenu* menu = nullptr;
    if (keys_.menu) {
      menu = keys_.menu(row);
    } else if (auto* cards = qobject_cast<CardGridView*>(view_.data())) {
      const QRect spot = cards->partRect(row, QStringLiteral("cardMenu"));
      if (spot.isEmpty()) return nullptr;
      emit cards->cardClicked(row, QStringLiteral("cardMenu"), spot);
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    } else {
      menu = openRowMenu(view_, row);
    }
    if (!menu) return nullptr;
    menu_ = menu;
    if (chooseDelete) {
      QAction* remove = nullptr;
      for (QAction* action : menu->actions())
        if (action->isEnabled() && action->isVisible() && plainText(action).compare(QLatin1String("Delete"), Qt::CaseInsensitive) == 0)
          remove = action;
      if (!remove) {
        // The row offers no delete: nothing opens.
        menu->close();
        return nullptr;
      }
      menu->setActiveAction(remove);
    } else if (!menu->actions().isEmpty()) {
      // The first entry is the current one, as a menu opened by the keyboard shows it.
      for (QAction* action : menu->actions())
        if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
          menu->setActiveAction(action);
          break;
        }
    }
    return menu;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // While the view is destroyed (its viewport and children go first and pass their events here),
    // it is no item view any more: nothing of it is read.
    if (!qobject_cast<QAbstractItemView*>(viewObject_)) return false;
    if (watched == view_->viewport()) {
      // The list laid out anew for another size of window with the keys on a row in its sight: the
      // row is in its sight again (it was left where the old scroll put it, below the fold).
      if (event->type() == QEvent::Resize && view_->hasFocus() && rowSeen_ && row() >= 0)
        QTimer::singleShot(0, this, [this] {
          if (!view_ || !view_->hasFocus() || row() < 0) return;
          if (!view_->viewport()->rect().contains(rowRect(row()))) moveTo(row());
        });
      if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) place();
      if (event->type() == QEvent::MouseButtonPress) {
        // A row pressed becomes the current one: the keys go on from there.
        const QModelIndex pressed = view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (pressed.isValid()) {
          row_ = pressed.row();
          remember();
        }
        place();
        dropCellFocus();
      }
      return false;
    }
    if (watched != view_) return false;
    switch (event->type()) {
      case QEvent::FocusIn:
        if (row() < 0 && rowCount() > 0) {
          const int kept = rowRemembered();
          row_ = kept >= 0 ? kept : firstRowInSight();
          remember();
        }
        show();
        dropCellFocus();
        break;
      case QEvent::FocusOut:
        mark_->hide();
        break;
      case QEvent::Show:
      case QEvent::Resize:
        place();
        break;
      case QEvent::ContextMenu: {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (menuEvent->reason() != QContextMenuEvent::Keyboard) break;
        // The Menu key comes as a key and, from the window system, as this event too.
        if (!menu_ && row() >= 0) openMenu(row(), false);
        return true;
      }
      case QEvent::KeyPress:
        return key(static_cast<QKeyEvent*>(event));
      default:
        break;
    }
    return false;
  }

 private:
  int rowCount() const {
    return view_ && view_->model() ? view_->model()->rowCount(view_->rootIndex()) : 0;
  }

  void watchModel() {
    QAbstractItemModel* model = view_->model();
    if (!model) return;
    const auto later = [this] { QMetaObject::invokeMethod(this, [this] { show(); }, Qt::QueuedConnection); };
    connect(model, &QAbstractItemModel::modelReset, this, later);
    connect(model, &QAbstractItemModel::layoutChanged, this, later);
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, later);
  }

  // The view's own current cell, which it would draw with a focus frame of its own: the ring over
  // the row stands for it.
  void dropCellFocus() {
    QMetaObject::invokeMethod(this, [this] {
      if (view_ && view_->selectionModel()) view_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }, Qt::QueuedConnection);
  }

  // The rows of one line of cards.
  int perLine() const {
    if (auto* cards = qobject_cast<CardGridView*>(view_.data())) return std::max(1, cards->columns());
    return 1;
  }

  QRect rowRect(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    QAbstractItemModel* model = view_->model();
    if (auto* table = qobject_cast<QTableView*>(view_.data())) {
      const int width = std::min(view_->viewport()->width(), table->horizontalHeader()->length() - table->horizontalHeader()->offset());
      return QRect(0, table->rowViewportPosition(row), std::max(0, width), table->rowHeight(row));
    }
    QRect rect = view_->visualRect(model->index(row, 0, view_->rootIndex()));
    for (int c = 1; c < model->columnCount(view_->rootIndex()); ++c)
      rect |= view_->visualRect(model->index(row, c, view_->rootIndex()));
    return rect;
  }

  int firstRowInSight() const {
    const QModelIndex top = view_->indexAt(QPoint(8, 8));
    if (top.isValid() && rowRect(top.row()).top() >= 0) return top.row();
    for (int r = 0; r < rowCount(); ++r)
      if (rowRect(r).top() >= 0) return r;
    return 0;
  }

  int rowsInSight() const {
    const QRect rect = rowRect(std::max(0, row()));
    const int height = std::max(1, rect.height());
    // A list as tall as its rows shows what the page round it shows.
    int room = view_->viewport()->height();
    if (view_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
      if (auto* area = pageOf()) room = area->viewport()->height();
    return std::max(1, room / height) * perLine();
  }

  QScrollArea* pageOf() const {
    for (QWidget* p = view_->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
  }

  // What a row shows (its texts, and the value its first cell holds for the program), by which
  // it is found again when the rows are read anew.
  QString rowIdentity(int row) const {
    if (!view_ || row < 0 || row >= rowCount()) return {};
    QAbstractItemModel* model = view_->model();
    QStringList parts;
    for (int c = 0; c < model->columnCount(view_->rootIndex()); ++c)
      parts << model->index(row, c, view_->rootIndex()).data(Qt::DisplayRole).toString();
    parts << model->index(row, 0, view_->rootIndex()).data(Qt::UserRole).toString();
    const QString identity = parts.join(QChar(0x1F));
    return identity.size() > parts.size() - 1 ? identity : QString();  // rows that show no text are not told apart
  }

  void remember() {
    wanted_ = rowIdentity(row_);
    wantedAt_ = row_;
  }

  // The row that shows what the current row showed before the rows were read anew (the document
  // opened from it and left by Esc): the same place first, then the rows round it. -1: none.
  int rowRemembered() const {
    if (wanted_.isEmpty()) return -1;
    const int count = rowCount();
    const int from = std::clamp(wantedAt_, 0, std::max(0, count - 1));
    for (int d = 0; d <= kLookAround && (from - d >= 0 || from + d < count); ++d) {
      if (from + d < count && rowIdentity(from + d) == wanted_) return from + d;
      if (d > 0 && from - d >= 0 && rowIdentity(from - d) == wanted_) return from - d;
    }
    return -1;
  }

  void show() {
    if (!view_) return;
    const int count = rowCount();
    if (count == 0) {
      // The rows are being read anew: the row to come back to is kept.
      row_ = -1;
      place();
      return;
    }
    const int kept = rowRemembered();
    if (kept >= 0 && kept != row_) {
      row_ = kept;
      if (view_->hasFocus()) {
        moveTo(kept);
        return;
      }
    } else if (kept < 0 && row_ >= count) {
      row_ = count - 1;
    } else if (kept < 0 && row_ < 0 && wantedAt_ >= 0) {
      // The row is gone (deleted meanwhile): the row now in its place.
      row_ = std::min(wantedAt_, count - 1);
    }
    place();
  }

  void place() {
    if (!view_) return;
    const QRect rect = rowRect(row());
    // Whether the row stands in the list's sight, as the user last saw it (not as a resize has
    // just left it).
    const QSize size = view_->viewport()->size();
    if (size == placedAt_) rowSeen_ = !rect.isEmpty() && view_->viewport()->rect().intersects(rect);
    placedAt_ = size;
    if (!view_->hasFocus() || rect.isEmpty()) {
      mark_->hide();
      return;
    }
    mark_->setGeometry(rect);
    mark_->show();
    mark_->raise();
  }

  void moveTo(int row) {
    const int count = rowCount();
    if (count == 0) return;
    row_ = std::clamp(row, 0, count - 1);
    remember();
    const QModelIndex index = view_->model()->index(row_, 0, view_->rootIndex());
    view_->scrollTo(index);
    if (QScrollArea* page = pageOf(); page && view_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
      // A list as tall as its rows: the page round it scrolls to the row.
      const QRect rect = rowRect(row_);
      const QPoint middle = view_->viewport()->mapTo(page->widget(), rect.center());
      page->ensureVisible(middle.x(), middle.y(), rect.width() / 2, rect.height() / 2 + 8);
    }
    place();
  }

  void open(int row) {
    if (row < 0 || keys_.showOnly) return;
    if (keys_.open) {
      keys_.open(row);
      return;
    }
    if (auto* cards = qobject_cast<CardGridView*>(view_.data())) {
      emit cards->cardClicked(row, QString(), cards->partRect(row));
      return;
    }
    QAbstractItemModel* model = view_->model();
    for (int c = 0; c < model->columnCount(view_->rootIndex()); ++c) {
      if (qobject_cast<RowMenuDelegate*>(view_->itemDelegateForColumn(c))) continue;
      if (auto* table = qobject_cast<QTableView*>(view_.data()); table && table->isColumnHidden(c)) continue;
      emit view_->clicked(model->index(row, c, view_->rootIndex()));
      return;
    }
  }

  bool key(QKeyEvent* k) {
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const int count = rowCount();
    const int at = row();
    switch (k->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
        if (!plain || count == 0) return false;
        moveTo(at < 0 ? 0 : at + (k->key() == Qt::Key_Up ? -perLine() : perLine()));
        return true;
      case Qt::Key_Left:
      case Qt::Key_Right:
        if (!plain || count == 0 || perLine() == 1) return false;
        moveTo(at < 0 ? 0 : at + (k->key() == Qt::Key_Left ? -1 : 1));
        return true;
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        if (!plain || count == 0) return false;
        moveTo(at < 0 ? 0 : at + (k->key() == Qt::Key_PageUp ? -rowsInSight() : rowsInSight()));
        return true;
      case Qt::Key_Home:
      case Qt::Key_End:
        if ((mods & ~Qt::ControlModifier) != Qt::NoModifier || count == 0) return false;
        moveTo(k->key() == Qt::Key_Home ? 0 : count - 1);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (!plain || at < 0) return false;
        open(at);
        return true;
      case Qt::Key_Menu:
        if (at >= 0) openMenu(at, false);
        return true;
      case Qt::Key_F10:
        if (mods != Qt::ShiftModifier) return false;
        if (at >= 0) openMenu(at, false);
        return true;
      case Qt::Key_Delete:
        if (!plain || at < 0) return false;
        openMenu(at, true);
        return true;
      default:
        return false;
    }
  }

  QObject* const viewObject_;  // the filter is the view's child: it goes before the view's QObject
  QPointer<QAbstractItemView> view_;
  RowKeys keys_;
  RowMark* mark_;
  QPointer<QMenu> menu_;
  int row_ = -1;
  bool rowSeen_ = false;  // the current row in the list's sight at its last place
  QSize placedAt_;        // the size of the list's sight then
  QString wanted_;  // what the current row showed (rowIdentity), and where
  int wantedAt_ = -1;
  static constexpr int kLookAround = 200;  // rows looked at either side of the old place
};

RowKeysFilter* filterOf(const QAbstractItemView* view) {
  return view ? view->findChild<RowKeysFilter*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

void takeRowKeys(QAbstractItemView* view, RowKeys keys) {
  if (!view) return;
  if (RowKeysFilter* filter = filterOf(view)) {
    filter->setKeys(std::move(keys));
    return;
  }
  view->setFocusPolicy(Qt::StrongFocus);
  new RowKeysFilter(view, std::move(keys));
}

bool rowsShowOnly(const QAbstractItemView* view) {
  const RowKeysFilter* filter = filterOf(view);
  return filter && filter->showOnly();
}

int currentRow(const QAbstractItemView* view) {
  const RowKeysFilter* filter = filterOf(view);
  return filter ? filter->row() : -1;
}

void setCurrentRow(QAbstractItemView* view, int row) {
  if (RowKeysFilter* filter = filterOf(view)) filter->setRow(row);
}

QWidget* currentRowMark(const QAbstractItemView* view) {
  const RowKeysFilter* filter = filterOf(view);
  return filter ? filter->mark() : nullptr;
}

QMenu* openRowMenuByKey(QAbstractItemView* view, int row, bool chooseDelete) {
  RowKeysFilter* filter = filterOf(view);
  return filter ? filter->openMenu(row, chooseDelete) : nullptr;
}

}  // namespace kv::app
