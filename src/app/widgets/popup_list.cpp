#include "widgets/popup_list.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "shell/focus_order.h"
#include "shell/theme.h"

namespace kv::app {

namespace {

constexpr int kNoticeRole = Qt::UserRole + 77;
constexpr int kAddRowRole = Qt::UserRole + 78;

bool isEnter(const QKeyEvent* k) { return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter; }

bool choosable(const QListWidgetItem* item) {
  return item && !item->isHidden() && (item->flags() & Qt::ItemIsEnabled) && (item->flags() & Qt::ItemIsSelectable);
}

// Runs `open` on the keys that open a closed list.
class OpenKeys : public QObject {
 public:
  OpenKeys(QWidget* field, std::function<void()> open) : QObject(field), open_(std::move(open)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* k = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    const bool opens = (mods == Qt::NoModifier && (isEnter(k) || k->key() == Qt::Key_Space || k->key() == Qt::Key_F4)) ||
                       (mods == Qt::AltModifier && k->key() == Qt::Key_Down);
    if (!opens) return QObject::eventFilter(watched, event);
    if (open_) open_();
    return true;
  }

 private:
  std::function<void()> open_;
};

// Opens the field's picker on a digit and hands the digit on to what has the focus then.
class DigitKeys : public QObject {
 public:
  explicit DigitKeys(QWidget* field) : QObject(field), field_(field) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != field_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* k = static_cast<QKeyEvent*>(event);
    const QString text = k->text();
    if (text.size() != 1 || !text[0].isDigit()) return QObject::eventFilter(watched, event);
    if ((k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) != Qt::NoModifier)
      return QObject::eventFilter(watched, event);
    QPointer<QWidget> field(field_);
    if (auto* button = qobject_cast<QAbstractButton*>(field_)) {
      button->click();
    } else {
      QKeyEvent open(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
      QCoreApplication::sendEvent(field_, &open);
    }
    QWidget* now = QApplication::focusWidget();
    if (now && now != field.data() && !(field && field->isAncestorOf(now))) {
      QKeyEvent digit(QEvent::KeyPress, k->key(), k->modifiers(), text);
      QCoreApplication::sendEvent(now, &digit);
    }
    return true;
  }

 private:
  QWidget* field_;
};

// The keys of an open list.
class ListKeys : public QObject {
 public:
  ListKeys(QWidget* popup, QListWidget* list, QLineEdit* search, std::function<void(QListWidgetItem*)> choose)
      : QObject(popup), popup_(popup), list_(list), search_(search), choose_(std::move(choose)) {
    list->installEventFilter(this);
    if (search) search->installEventFilter(this);
    if (popup != list) popup->installEventFilter(this);
    QObject::connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(item); });
    QObject::connect(list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { pick(item); });
    // The current row always shows: the one chosen before, else the first that Enter would take,
    // also after each letter typed in the search (once the rows that no longer match are hidden).
    QTimer::singleShot(0, this, [this] { showCurrent(); });
    if (search)
      QObject::connect(search, &QLineEdit::textChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
          showTyped();
          showCurrent();
        });
      });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A press beside the pop-up reaches the pop-up itself; a list that is its own pop-up would
    // take it as a press on no row and stay open.
    if (watched == popup_ && event->type() == QEvent::MouseButtonPress &&
        !popup_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      popup_->close();
      return true;
    }
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      popup_->close();
      return true;
    }
    if (watched == search_) {
      switch (k->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
          move(k->key());
          return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
          // The highlighted row, else the first that matches what was typed.
          QListWidgetItem* item = choosable(list_->currentItem()) ? list_->currentItem() : firstShown();
          if (item) pick(item);
          return true;
        }
        default:
          return false;
      }
    }
    if (watched == list_ && isEnter(k)) {
      if (choosable(list_->currentItem())) pick(list_->currentItem());
      return true;
    }
    // Up and Down in the list start from the row the user highlighted: a row the list made current
    // by itself when it took the focus is not highlighted, and the first Down goes to the top.
    if (watched == list_ && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up || k->key() == Qt::Key_PageDown ||
         k->key() == Qt::Key_PageUp)) {
      move(k->key());
      return true;
    }
    // Typing in the list goes to its search field.
    if (watched == list_ && search_ && !k->text().isEmpty() && k->text().at(0).isPrint()) {
      search_->setFocus();
      QCoreApplication::sendEvent(search_, event);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The first row shown that Enter takes without a highlighted row: never the add row.
  QListWidgetItem* firstShown() const {
    for (int i = 0; i < list_->count(); ++i)
      if (choosable(list_->item(i)) && !list_->item(i)->data(kAddRowRole).toBool()) return list_->item(i);
    return nullptr;
  }

  // A shown row that is what was typed whole becomes the current one, as Enter should take it
  // rather than the first row that holds the text ("5" shows GST 0.25 %, 1.5 % and 5 %).
  void showTyped() {
    if (!list_ || !search_ || search_->text().trimmed().isEmpty()) return;
    for (int i = 0; i < list_->count(); ++i) {
      QListWidgetItem* item = list_->item(i);
      if (!choosable(item) || item->data(kAddRowRole).toBool() || !rowIsTyped(item->text(), search_->text())) continue;
      list_->setCurrentItem(item);
      item->setSelected(true);
      list_->scrollToItem(item);
      return;
    }
  }

  void showCurrent() {
    if (!list_) return;
    QListWidgetItem* current = list_->currentItem();
    if (choosable(current) && current->isSelected()) return;
    if (QListWidgetItem* first = firstShown()) {
      list_->setCurrentItem(first);
      first->setSelected(true);
      list_->scrollToItem(first);
    }
  }

  void move(int key) {
    std::vector<int> rows;
    for (int i = 0; i < list_->count(); ++i)
      if (choosable(list_->item(i))) rows.push_back(i);
    if (rows.empty()) return;
    QListWidgetItem* currentItem = list_->currentItem();
    const int current = currentItem && currentItem->isSelected() ? list_->currentRow() : -1;
    auto at = std::find(rows.begin(), rows.end(), current);
    const int page = std::max(1, list_->viewport()->height() / std::max(1, list_->sizeHintForRow(rows.front())) - 1);
    int index = at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
    const int last = static_cast<int>(rows.size()) - 1;
    switch (key) {
      case Qt::Key_Down: index = index < 0 ? 0 : std::min(index + 1, last); break;
      case Qt::Key_Up: index = index < 0 ? last : std::max(index - 1, 0); break;
      case Qt::Key_PageDown: index = std::min(std::max(index, 0) + page, last); break;
      case Qt::Key_PageUp: index = std::max((index < 0 ? last : index) - page, 0); break;
    }
    list_->setCurrentRow(rows[static_cast<size_t>(index)]);
    list_->scrollToItem(list_->currentItem());
  }

  void pick(QListWidgetItem* item) {
    if (picked_ || !choosable(item)) return;
    picked_ = true;
    if (choose_) choose_(item);
  }

  QWidget* popup_;
  QPointer<QListWidget> list_;
  QPointer<QLineEdit> search_;
  std::function<void(QListWidgetItem*)> choose_;
  bool picked_ = false;
};

// Closes a popup that would otherwise stay behind its field.
class FieldWatch : public QObject {
 public:
  FieldWatch(QWidget* popup, QWidget* field) : QObject(popup), popup_(popup), field_(field), window_(field->window()) {
    field->installEventFilter(this);
    if (window_ && window_ != field) window_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool close = false;
    if (watched == field_) {
      close = event->type() == QEvent::Hide || (event->type() == QEvent::EnabledChange && field_ && !field_->isEnabled());
    } else if (watched == window_) {
      close = event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Hide ||
              event->type() == QEvent::Close;
    }
    if (close && popup_ && popup_->isVisible()) popup_->close();
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> popup_;
  QPointer<QWidget> field_;
  QPointer<QWidget> window_;
};

// A closed pop-up whose window is kept until the keyboard has left it (see deleteWhenClosed and
// keepWindowWhenClosed).
class ClosedPopup : public QObject {
 public:
  ClosedPopup(QWidget* popup, bool deletes) : QObject(popup), popup_(popup), deletes_(deletes) {
    popup->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A window that is closed is given up to the window system at once: the pop-up is hidden
    // instead (its window stays), however it is closed (a choice, Esc, a click outside).
    if (watched == popup_ && event->type() == QEvent::Close) {
      popup_->hide();
      event->ignore();
      return true;
    }
    // A pop-up kept for another opening takes its own keys again.
    if (watched == popup_ && event->type() == QEvent::Show) {
      stopWatching();
      return false;
    }
    // The last word of a hide, the pop-up hidden whole: it may change hands now.
    if (watched == popup_ && event->type() == QEvent::HideToParent) {
      retire();
      return false;
    }
    if (watched == window_ && watching_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
      // A key the window system sent while the list was open: the hidden list would swallow it.
      if (QWidget* to = keyTarget()) QCoreApplication::sendEvent(to, event);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void retire() {
    if (deleting_ || watching_ || !popup_) return;
    // The field holding the list may go with a choice (its form built anew): the window the field
    // stands in keeps it meanwhile. A pop-up stays a window: its window system window stays.
    if (deletes_) {
      QWidget* holder = popup_->parentWidget();
      if (holder && holder->window() != holder) popup_->setParent(holder->window(), popup_->windowFlags());
    }
    window_ = popup_->windowHandle();
    if (!window_ || QGuiApplication::focusWindow() != window_) {
      done();
      return;
    }
    watching_ = true;
    window_->installEventFilter(this);
    moved_ = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
      if (now != window_) done();
    });
    // A window system that never says where the keyboard went (a later opening is watched anew).
    QTimer::singleShot(kMaxKeepMs, this, [this, watch = ++watch_] {
      if (watch == watch_) done();
    });
  }

  void stopWatching() {
    if (!watching_) return;
    watching_ = false;
    ++watch_;
    disconnect(moved_);
    if (window_) window_->removeEventFilter(this);
  }

  void done() {
    stopWatching();
    if (!deletes_ || deleting_ || !popup_) return;
    deleting_ = true;
    popup_->deleteLater();
  }

  QWidget* keyTarget() const {
    if (QWidget* open = QApplication::activePopupWidget(); open && open != popup_)
      return open->focusWidget() ? open->focusWidget() : open;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != popup_ && !popup_->isAncestorOf(focus)) return focus;
    if (QWidget* holder = popup_->parentWidget()) return holder->window();
    // A menu of no field: the window that is active now.
    QWidget* active = QApplication::activeWindow();
    return active != popup_ ? active : nullptr;
  }

  static constexpr int kMaxKeepMs = 10000;
  QPointer<QWidget> popup_;
  QPointer<QWindow> window_;
  QMetaObject::Connection moved_;
  const bool deletes_;
  bool watching_ = false;
  bool deleting_ = false;
  int watch_ = 0;
};

// The keys of a search field above a view.
class SearchKeys : public QObject {
 public:
  SearchKeys(QLineEdit* search, QAbstractItemView* view, std::function<void(const QModelIndex&)> choose)
      : QObject(search), view_(view), choose_(std::move(choose)) {
    search->installEventFilter(this);
    if (view->selectionMode() == QAbstractItemView::NoSelection) view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The row Enter takes always shows: the first one as soon as rows show (on opening and after
    // each search), until Up or Down highlight another.
    if (QAbstractItemModel* model = view->model()) {
      const auto later = [this] { QTimer::singleShot(0, this, [this] { showFirst(); }); };
      connect(model, &QAbstractItemModel::modelReset, this, later);
      connect(model, &QAbstractItemModel::rowsInserted, this, later);
      connect(model, &QAbstractItemModel::rowsRemoved, this, later);
      connect(model, &QAbstractItemModel::layoutChanged, this, later);
    }
    QTimer::singleShot(0, this, [this] { showFirst(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !view_ || !view_->model()) return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    const int rows = view_->model()->rowCount();
    const QModelIndex current = view_->currentIndex();
    const bool highlighted = current.isValid() && view_->selectionModel()->isRowSelected(current.row(), {});
    int row = highlighted ? current.row() : -1;
    switch (k->key()) {
      case Qt::Key_Down: row = std::min(row + 1, rows - 1); break;
      case Qt::Key_Up: row = std::max(row - 1, 0); break;
      case Qt::Key_PageDown: row = std::min(std::max(row, 0) + 8, rows - 1); break;
      case Qt::Key_PageUp: row = std::max(row - 8, 0); break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (rows > 0 && choose_) choose_(view_->model()->index(highlighted ? current.row() : 0, 0));
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
    if (rows <= 0) return true;
    const QModelIndex target = view_->model()->index(row, 0);
    view_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(target);
    return true;
  }

 private:
  void showFirst() {
    if (!view_ || !view_->model() || !view_->selectionModel()) return;
    const QModelIndex current = view_->currentIndex();
    if (current.isValid() && view_->selectionModel()->isRowSelected(current.row(), current.parent())) return;
    if (view_->model()->rowCount() <= 0) return;
    const QModelIndex first = view_->model()->index(0, 0);
    if (!(first.flags() & Qt::ItemIsSelectable)) return;
    view_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(first);
  }

  QPointer<QAbstractItemView> view_;
  std::function<void(const QModelIndex&)> choose_;
};

}  // namespace

void searchDrivesView(QLineEdit* search, QAbstractItemView* view, std::function<void(const QModelIndex&)> choose) {
  new SearchKeys(search, view, std::move(choose));
}

void openOnKeys(QWidget* field, std::function<void()> open) {
  field->installEventFilter(new OpenKeys(field, std::move(open)));
  markAsField(field);
}

void openOnDigits(QWidget* field) { field->installEventFilter(new DigitKeys(field)); }

void listKeys(QWidget* popup, QListWidget* list, QLineEdit* search, std::function<void(QListWidgetItem*)> choose) {
  new ListKeys(popup, list, search, std::move(choose));
}

bool rowIsTyped(const QString& row, const QString& typed) {
  const QString key = typed.trimmed();
  if (key.isEmpty()) return false;
  if (row.trimmed().compare(key, Qt::CaseInsensitive) == 0) return true;
  // The figure of "GST 5%", "5 %" or "5"; none for a text holding anything else.
  const auto figure = [](QString t, double* v) {
    t = t.trimmed();
    if (t.startsWith(QStringLiteral("GST"), Qt::CaseInsensitive)) t = t.mid(3).trimmed();
    if (t.endsWith(QLatin1Char('%'))) t.chop(1);
    bool ok = false;
    *v = t.trimmed().toDouble(&ok);
    return ok;
  };
  double a = 0, b = 0;
  return figure(row, &a) && figure(key, &b) && a == b;
}

void markAsAddRow(QListWidgetItem* item) { item->setData(kAddRowRole, true); }

void noticeWhenEmpty(QListWidget* list, const QString& text) {
  QListWidgetItem* notice = nullptr;
  bool anyShown = false;
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    if (item->data(kNoticeRole).toBool()) notice = item;
    else if (!item->isHidden()) anyShown = true;
  }
  if (!notice) {
    if (anyShown) return;  // a list with rows needs no notice
    notice = new QListWidgetItem(text, list);
    notice->setData(kNoticeRole, true);
    notice->setFlags(Qt::NoItemFlags);
    notice->setForeground(argb(AppColors::hintGrey));
    notice->setTextAlignment(Qt::AlignCenter);
    notice->setSizeHint(QSize(0, 40));
  }
  notice->setText(text);
  notice->setHidden(anyShown);
}

void closeWithField(QWidget* popup, QWidget* field) { new FieldWatch(popup, field); }

void deleteWhenClosed(QWidget* popup) { new ClosedPopup(popup, true); }

void keepWindowWhenClosed(QWidget* popup) { new ClosedPopup(popup, false); }

void IndentedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, argb(AppColors::lightBlue));
  else if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect, argb(AppColors::hoverBlue));
  const int indent = index.data(kSubRowRole).toBool() ? 24 : 0;
  const QFont font = index.data(Qt::FontRole).value<QFont>();
  painter->setFont(font);
  painter->setPen(argb(AppColors::textColor));
  const QRect text = option.rect.adjusted(8 + indent, 0, -8, 0);
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
  painter->restore();
}

QSize IndentedRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  return {1, QFontMetrics(index.data(Qt::FontRole).value<QFont>()).height() + 16};
}

}  // namespace kv::app
