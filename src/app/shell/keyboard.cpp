#include "shell/keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "shell/focus_order.h"
#include "shell/theme.h"

namespace kv::app {

namespace {

constexpr const char* kRingName = "focusRing";

// A line in the accent blue just inside the edge of the widget it stands on, with a white one
// inside it; it lets every click through.
class FocusRing : public QWidget {
 public:
  explicit FocusRing(QWidget* host) : QWidget(host) {
    setObjectName(QLatin1String(kRingName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    show();
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const qreal radius = std::min<qreal>(6, std::min(width(), height()) / 2.0);
    // Two lines: the accent blue at the edge, which shows on light widgets, and white inside it,
    // which shows on a button filled with the blue (the forms' Save, the sign-in's Continue).
    p.setPen(QPen(argb(AppColors::accentBlue), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    p.setPen(QPen(Qt::white, 2));
    const qreal inner = std::max<qreal>(0, radius - 2);
    p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), inner, inner);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(static_cast<QWidget*>(watched)->rect());
    // Children added later stay below the ring.
    if (watched == parent() && event->type() == QEvent::ChildAdded) QMetaObject::invokeMethod(this, [this] { raise(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
  }
};

// Text fields show the focus themselves (a caret, and their border in the accent blue); a page's
// scrolling area, which holds the focus only until a field takes it, wears no ring.
bool showsOwnFocus(const QWidget* w) {
  if (qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QAbstractItemView*>(w))
    return !w->property("kvScrollsByKeys").toBool();  // a document read by keys wears the ring
  if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (qobject_cast<const QPlainTextEdit*>(w) ||
      qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
    return true;
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
  return false;
}

bool isEnter(const QKeyEvent* k) {
  return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
         (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Inside an item view other than in a widget the view shows in a cell (a line table's fields
// and buttons, which take Enter as any field or button does): an editor the view opened, or
// a part of the view.
bool insideItemView(const QWidget* w) {
  const QWidget* inner = w;
  for (const QWidget* p = w->parentWidget(); p; inner = p, p = p->parentWidget()) {
    auto* view = qobject_cast<const QAbstractItemView*>(p);
    if (!view) continue;
    if (inner != view->viewport()) return true;
    // The child of the viewport that holds `w` must be the widget of a cell.
    const QWidget* cell = w;
    while (cell->parentWidget() != view->viewport()) cell = cell->parentWidget();
    if (view->indexWidget(view->indexAt(cell->geometry().center())) != cell) return true;
  }
  return false;
}

// Whether `widget` is seen from top to bottom through the scrolling areas round it, as they stand
// (the window's own size aside: it may have changed already).
bool seenInAreas(const QWidget* widget) {
  for (const QWidget* p = widget->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p)) {
      const QRect rect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
      if (rect.top() < 0 || rect.bottom() > area->viewport()->height()) return false;
    }
  return true;
}

// The field with the focus in `window`, in sight now, is shown again (the widget with the focus
// then: a part built anew hands it to its counterpart) once the window is laid out for its new
// size, over the next turns.
void keepFocusInSight(QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || focus->window() != window || !focus->isVisible() || !seenInAreas(focus)) return;
  for (const int ms : {0, 100, 300})
    QTimer::singleShot(ms, window, [window] {
      QWidget* now = QApplication::focusWidget();
      if (now && now->window() == window && now->isVisible() && !seenWhole(now)) revealWithin(window, now);
    });
}

class Conventions : public QObject {
 public:
  explicit Conventions(QApplication& app) : QObject(&app) {
    app.installEventFilter(this);
    connect(&app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
        // A page's scrolling area takes no focus: a click beside the fields leaves the focus in
        // the field that had it (the area took it, and what was typed next went nowhere).
        if (auto* area = qobject_cast<QScrollArea*>(watched); area && !area->property("kvScrollsByKeys").toBool())
          area->setFocusPolicy(Qt::NoFocus);
        // Tab leaves a table or list for the next widget, as from any other widget; the arrows
        // move within it (a table kept Tab, going round its cells forever).
        if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
          view->setTabKeyNavigation(false);
          showCurrentRow(view);
        }
        // A closed drop-down is not given the focus by a wheel turned over it (see Wheel below).
        if (auto* combo = qobject_cast<QComboBox*>(watched); combo && combo->focusPolicy() == Qt::WheelFocus)
          combo->setFocusPolicy(Qt::StrongFocus);
        break;
      case QEvent::Resize:
        // The window resized with the keys in a field in sight: the field is in sight again once
        // the page is laid out for the new size (a page laid out in one column, a line table
        // stacked, left it scrolled away until a key came).
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) keepFocusInSight(w);
        break;
      case QEvent::Wheel:
        // A wheel turned over a closed drop-down that does not have the focus scrolls the page
        // under it and leaves its choice alone: scrolling a form past a line's With/Without Tax
        // or a discount's kind changed the stored value unseen. Ignored here, the turn goes on
        // to the widgets round it. With the focus (clicked or tabbed to), the wheel turns it.
        if (auto* combo = qobject_cast<QComboBox*>(watched); combo && !combo->hasFocus()) {
          event->ignore();
          return true;
        }
        break;
      case QEvent::Show:
        // A drop-down's list polished before it went into its pop-up (its box measured first).
        if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
          showCurrentRow(view);
          firstRowCurrent(view);
        }
        break;
      case QEvent::KeyPress: {
        keyboardLast_ = true;
        listRowsAsAList(watched, event);
        auto* k = static_cast<QKeyEvent*>(event);
        QWidget* focus = QApplication::focusWidget();
        // A key for a field out of sight (the focus given to it while the page above it grew,
        // say) brings it into sight first: what is typed, and the list it opens, are seen.
        if (watched == focus && focus && !focus->isWindow() && !seenWhole(focus)) revealWithin(focus->window(), focus);
        if (watched != focus || !focus || !isEnter(k) || !focus->isEnabled() || insideItemView(focus)) break;
        if (auto* combo = qobject_cast<QComboBox*>(focus); combo && !combo->isEditable()) {
          combo->showPopup();
          return true;
        }
        // A button presses on Enter as on Space: push and tool buttons, and the drawn icon buttons
        // of the lists (a filter, a close icon); a check box or a switch leaves Enter to its form.
        if (auto* button = qobject_cast<QAbstractButton*>(focus);
            button && (qobject_cast<QPushButton*>(focus) || qobject_cast<QToolButton*>(focus) || !button->isCheckable())) {
          button->click();
          return true;
        }
        break;
      }
      case QEvent::ShortcutOverride:
        // A key that a shortcut takes (F6, F10, Esc) comes as no key press: it is a key all the same.
        keyboardLast_ = true;
        break;
      case QEvent::KeyRelease:
        // A key that moved the focus to a widget: the ring appears at once.
        if (keyboardLast_ && ring_ == nullptr) follow(QApplication::focusWidget());
        break;
      case QEvent::MouseButtonPress:
        listRowsAsAList(watched, event);
        keyboardLast_ = false;
        dropRing();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // An open list's current row shows in readable colours, whatever the sheets round it say (a
  // line table's white made it white on white, a drop-down's menu-like rows drew none): the
  // text's own colour on the pale blue the suggestion boxes mark their row with.
  static void showCurrentRow(QAbstractItemView* view) {
    if (view->window()->windowType() != Qt::Popup || view->property("kvReadableRow").toBool()) return;

    view->setProperty("kvReadableRow", true);
    view->setStyleSheet(view->styleSheet() + QStringLiteral(" QAbstractItemView::item { padding: 4px 8px; }") +
                        readableRow(QStringLiteral("QAbstractItemView::item:selected")));
  }
  // A drop-down without a choice yet (a price's With Tax / Without Tax) opens its list with the
  // first row current, as every list does: Enter takes the row seen, and the arrows move from
  // it. The drop-down's own value changes only when a row is taken.
  static void firstRowCurrent(QAbstractItemView* view) {
    auto* combo = qobject_cast<QComboBox*>(view->window()->parentWidget());
    if (view->window()->windowType() != Qt::Popup || !combo || combo->view() != view || !view->model()) return;
    if (view->currentIndex().isValid() || !view->selectionModel()) return;
    QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
      const QModelIndex index = model->index(r, combo->modelColumn(), view->rootIndex());
      if (!(index.flags() & Qt::ItemIsEnabled) || !(index.flags() & Qt::ItemIsSelectable)) continue;
      view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      return;
    }
  }
  // A drop-down's list draws its rows as a list's, not as a menu's (whose current row the sheets
  // round it left unmarked). Done as the list is about to open (a key or a click that opens it):
  // a drop-down makes its list only then, and asking for it sooner would make every list of a
  // form at once.
  static void listRowsAsAList(QObject* watched, QEvent* event) {
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (!combo || combo->isEditable() || combo->property("kvListRows").toBool()) return;
    if (event->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(event);
      const bool opens = isEnter(k) || k->key() == Qt::Key_Space || k->key() == Qt::Key_F4 ||
                         ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && (k->modifiers() & Qt::AltModifier));
      if (!opens) return;
    }
    combo->setProperty("kvListRows", true);
    if (QAbstractItemDelegate* shown = combo->itemDelegate();
        shown && qstrcmp(shown->metaObject()->className(), "QComboMenuDelegate") == 0)
      combo->setItemDelegate(new QStyledItemDelegate(combo));
  }

  static QString readableRow(const QString& selector) {
    return QStringLiteral(" %1 { background: %2; color: %3; }")
        .arg(selector, cssColor(AppColors::lightBlue), cssColor(AppColors::textColor));
  }

  void follow(QWidget* now) {
    if (ring_ && (!now || ring_->parentWidget() != now)) dropRing();
    if (!now || !keyboardLast_ || ring_ || showsOwnFocus(now) || now->isWindow()) return;
    if (now->focusPolicy() == Qt::NoFocus) return;  // given the focus by the program only
    if (now->window()->windowType() == Qt::Popup) return;  // an open list shows its current row
    ring_ = new FocusRing(now);
  }

  void dropRing() {
    if (!ring_) return;
    ring_->hide();
    ring_->deleteLater();
    ring_ = nullptr;
  }

  bool keyboardLast_ = false;
  QPointer<QWidget> ring_;
};

}  // namespace

void installKeyboardConventions(QApplication& app) {
  static QPointer<QObject> installed;
  if (installed) return;
  installed = new Conventions(app);
}

QWidget* focusRingOf(const QWidget* widget) {
  if (!widget) return nullptr;
  for (QObject* child : widget->children())
    if (auto* ring = dynamic_cast<FocusRing*>(child); ring && !ring->isHidden()) return ring;
  return nullptr;
}

}  // namespace kv::app
