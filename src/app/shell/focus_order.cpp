#include "shell/focus_order.h"

#include <algorithm>
#include <unordered_set>

#include <QAbstractItemView>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include "widgets/row_keys.h"

namespace kv::app {

namespace {

constexpr const char* kFieldProperty = "kvField";

bool isRadio(const QWidget* w) {
  if (const auto* radio = qobject_cast<const QRadioButton*>(w)) return radio->autoExclusive();
  return w->property("kvRadio").toBool();
}

bool radioChosen(const QWidget* w) {
  if (const auto* radio = qobject_cast<const QRadioButton*>(w)) return radio->isChecked();
  return w->property("kvChecked").toBool();
}

// A group of radios (those of one parent) is one stop: the chosen radio, or the first when none
// is chosen. The arrows move between them.
bool standsForItsGroup(const QWidget* w) {
  if (!isRadio(w) || radioChosen(w)) return true;
  const QWidget* parent = w->parentWidget();
  if (!parent) return true;
  const QWidget* first = nullptr;
  for (QObject* child : parent->children()) {
    auto* sibling = qobject_cast<QWidget*>(child);
    if (!sibling || !isRadio(sibling) || sibling->isHidden() || !sibling->isEnabled()) continue;
    if (radioChosen(sibling)) return false;
    if (!first || sibling->y() < first->y() || (sibling->y() == first->y() && sibling->x() < first->x())) first = sibling;
  }
  return first == w;
}

bool takesTabFocus(const QWidget* w, const QWidget* root) {
  if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || w->focusProxy()) return false;
  if (!standsForItsGroup(w)) return false;
  if (w->window() != root->window() || !w->isVisibleTo(root)) return false;
  if (w->property("kvNoTabFocus").toBool()) return false;
  // An item view's own parts (its headers, a calendar's days) are its own to walk through; the
  // widgets standing in its cells (a line table's fields) are stops like any other.
  for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
    if (auto* view = qobject_cast<const QAbstractItemView*>(p)) {
      const QWidget* cells = view->viewport();
      if (!cells || cells == w || !cells->isAncestorOf(w)) return false;
    }
  return true;
}

bool isField(const QWidget* w) {
  if (w->property(kFieldProperty).toBool()) return true;
  if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(w)) return !rich->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

}  // namespace

namespace {

// What a scrolling area or an item view shows its stops in: the area's content, the view's cells.
QWidget* contentOf(const QWidget* area) {
  if (area->property("kvReadAsBlock").toBool()) return const_cast<QWidget*>(area);
  if (auto* a = qobject_cast<const QScrollArea*>(area)) return a->widget();
  if (auto* v = qobject_cast<const QAbstractItemView*>(area)) return v->viewport();
  return nullptr;
}

// The scrolling area or item view `w` stands in the content of, the outermost below `root`, or
// none.
QWidget* areaOf(const QWidget* w, const QWidget* root) {
  QWidget* area = nullptr;
  for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
    if (QWidget* content = contentOf(p); content && content != w && content->isAncestorOf(w)) area = p;
  return area;
}

// Scrolls every area and item view round `target` (below `root`) to show it.
void showWithin(QWidget* root, QWidget* target) {
  QWidget* inner = target;  // the child of `p` that holds the target
  for (QWidget* p = target->parentWidget(); p && p != root->parentWidget(); inner = p, p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p)) {
      area->ensureWidgetVisible(target);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(p->parentWidget()); view && view->viewport() == p) {
      // `inner` is the widget of a cell: the view scrolls to the cell.
      const QModelIndex cell = view->indexAt(inner->geometry().center());
      if (cell.isValid()) view->scrollTo(cell);
    }
  }
}

}  // namespace

std::vector<QWidget*> readingOrder(const QWidget* root) {
  struct Placed {
    QWidget* widget;  // a stop, or a scrolling area standing for the stops it holds
    QRect rect;
  };
  std::vector<QWidget*> stops;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (takesTabFocus(w, root)) stops.push_back(w);
  // A container that holds fields of its own (a scroll area round a form, a table with fields in
  // its cells) is no stop itself: Tab goes to its fields. The fields of a scrolling area or of a
  // table's cells are read in the order they stand in its content, wherever it is scrolled to, at
  // the area's place on the screen.
  // The widgets that hold a stop: every stop's parents up to its window (as isAncestorOf walks),
  // marked once each, so that a page of a thousand cells costs a thousand short walks, not a
  // million.
  std::unordered_set<const QWidget*> holders;
  for (const QWidget* o : stops)
    for (const QWidget* p = o->isWindow() ? nullptr : o->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget())
      if (!holders.insert(p).second) break;  // its parents are marked already
  std::vector<Placed> placed;
  std::vector<QWidget*> areas;
  for (QWidget* w : stops) {
    if (holders.count(w)) continue;
    if (QWidget* area = areaOf(w, root)) {
      if (std::find(areas.begin(), areas.end(), area) == areas.end()) {
        areas.push_back(area);
        placed.push_back({area, QRect(area->mapTo(root, QPoint(0, 0)), area->size())});
      }
      continue;
    }
    placed.push_back({w, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.rect.top() < b.rect.top(); });
  // Rows: a widget joins the row while the middle of it or of the row's first widget lies within
  // the other's height.
  std::vector<std::vector<Placed>> rows;
  for (const Placed& p : placed) {
    if (!rows.empty()) {
      const QRect first = rows.back().front().rect;
      const int middle = p.rect.center().y();
      if ((middle >= first.top() && middle <= first.bottom()) ||
          (first.center().y() >= p.rect.top() && first.center().y() <= p.rect.bottom())) {
        rows.back().push_back(p);
        continue;
      }
    }
    rows.push_back({p});
  }
  std::vector<QWidget*> out;
  const std::unordered_set<const QWidget*> isStop(stops.begin(), stops.end());
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); });
    for (const Placed& p : row) {
      if (std::find(areas.begin(), areas.end(), p.widget) == areas.end()) {
        out.push_back(p.widget);
        continue;
      }
      for (QWidget* inner : readingOrder(contentOf(p.widget)))
        if (isStop.count(inner)) out.push_back(inner);
    }
  }
  return out;
}

bool moveFocusInReadingOrder(QWidget* root, bool next) {
  const std::vector<QWidget*> order = readingOrder(root);
  if (order.empty()) return false;
  QWidget* focused = root->window()->focusWidget();
  int at = -1;
  for (int i = 0; i < static_cast<int>(order.size()); ++i)
    if (order[i] == focused || (focused && order[i]->isAncestorOf(focused))) at = i;
  const int count = static_cast<int>(order.size());
  int to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
  if (at < 0 && focused && focused != root) {
    // The focus is on a container of stops (a table whose cell had it): Tab goes to its first
    // stop, Shift+Tab to the one before it.
    for (int i = 0; i < count; ++i)
      if (focused->isAncestorOf(order[i])) {
        to = next ? i : (i + count - 1) % count;
        break;
      }
  }
  QWidget* target = order[to];
  // Every scroll area and table it stands in shows it.
  showWithin(root, target);
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void readAsBlock(QWidget* block) { block->setProperty("kvReadAsBlock", true); }

void revealWithin(QWidget* root, QWidget* target) { showWithin(root, target); }

void revealOnceLaidOut(QWidget* target) {
  if (!target || target->isWindow()) return;
  revealWithin(target->window(), target);
  // What holds it still moves as the page is laid out on the next turns (a line table made anew
  // grows the page above the field): shown again then, while the keys are still there.
  for (const int ms : {0, 100})
    QTimer::singleShot(ms, target, [t = QPointer<QWidget>(target)] {
      if (t && t->hasFocus() && !seenWhole(t)) revealWithin(t->window(), t);
    });
}

bool seenWhole(const QWidget* widget) {
  const QWidget* w = widget->window();
  const QRect rect(widget->mapTo(w, QPoint(0, 0)), widget->size());
  QRect seen = w->rect();
  for (const QWidget* p = widget->parentWidget(); p && p != w; p = p->parentWidget())
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p))
      seen &= QRect(area->viewport()->mapTo(w, QPoint(0, 0)), area->viewport()->size());
  return rect.top() >= seen.top() && rect.bottom() <= seen.bottom() && rect.left() <= seen.right() &&
         rect.right() >= seen.left();
}

QWidget* firstField(const QWidget* root) {
  for (QWidget* w : readingOrder(root))
    if (isField(w)) return w;
  return nullptr;
}

void markAsField(QWidget* widget) { widget->setProperty(kFieldProperty, true); }

bool isFieldWidget(const QWidget* widget) { return widget && isField(widget); }

bool focusFirstField(QWidget* root) {
  QWidget* field = firstField(root);
  if (!field) return false;
  showWithin(root, field);
  field->setFocus(Qt::OtherFocusReason);
  return true;
}

void markAwaitingRebuild(QWidget* part, bool awaiting) {
  part->setProperty("kvAwaitingRebuild", awaiting ? QVariant(true) : QVariant());
}

bool awaitsRebuild(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w->property("kvAwaitingRebuild").toBool()) return true;
  return false;
}

namespace {
// The widgets under `root` of the class and name of `w`, in the order they were made.
QList<QWidget*> alike(const QWidget* root, const QString& className, const QString& name) {
  QList<QWidget*> out;
  for (QWidget* w : root->findChildren<QWidget*>(name.isEmpty() ? QString() : name))
    if (QLatin1String(w->metaObject()->className()) == className && (!name.isEmpty() || w->objectName().isEmpty()))
      out << w;
  return out;
}

// Those of them shown in `root` (a part built anew leaves its old widgets hidden until they go).
QList<QWidget*> shownAlike(const QWidget* root, const QString& className, const QString& name) {
  QList<QWidget*> out = alike(root, className, name);
  out.removeIf([root](const QWidget* w) { return !w->isVisibleTo(root); });
  return out;
}

constexpr QChar kApart(0x1f);

// What a widget says it is: its accessible name and title, and a field's hint or a button's text
// ("" when it says nothing).
QString textsOf(const QWidget* w) {
  QStringList parts{w->accessibleName(), w->property("title").toString()};
  if (const auto* line = qobject_cast<const QLineEdit*>(w)) parts << line->placeholderText();
  else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) parts << plain->placeholderText();
  else if (const auto* rich = qobject_cast<const QTextEdit*>(w)) parts << rich->placeholderText();
  else if (const auto* combo = qobject_cast<const QComboBox*>(w)) parts << combo->placeholderText();
  else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) parts << button->text();
  const QString texts = parts.join(kApart);
  return texts.size() == parts.size() - 1 ? QString() : texts;
}

// What names `w` itself, wherever it stands: its class, its name and its texts.
QString ownNames(const QWidget* w) {
  // A menu's entry bears the key of what it opens besides its title ("credit" in two sections).
  return QString::fromLatin1(w->metaObject()->className()) + kApart + w->objectName() + kApart +
         w->property("key").toString() + kApart + textsOf(w);
}

// The labels of the field `w` stands in: those within the widgets round it (below `root`) that
// hold no other stop, shown or not (a label that floats above a filled field only).
QString fieldLabels(const QWidget* w, const QWidget* root) {
  const QWidget* field = w;
  for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
    const QList<QWidget*> inside = p->findChildren<QWidget*>();
    const bool another = std::any_of(inside.begin(), inside.end(), [w, p](const QWidget* c) {
      return c != w && !w->isAncestorOf(c) && (c->focusPolicy() & Qt::TabFocus) && !qobject_cast<const QLabel*>(c) &&
             c->isVisibleTo(p);
    });
    if (another) break;
    field = p;
  }
  QStringList texts;
  for (const QLabel* label : field->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  return texts.join(kApart);
}

// The widgets within `scope` (under `root`) that take the focus by Tab and bear the names `own`,
// in the order they were made; with `labels` set, only those whose field's labels read so.
QList<QWidget*> namedAlike(const QWidget* scope, const QWidget* root, const QString& own, const QString* labels) {
  QList<QWidget*> out;
  for (QWidget* w : scope->findChildren<QWidget*>())
    if (takesTabFocus(w, root) && ownNames(w) == own && (!labels || fieldLabels(w, root) == *labels)) out << w;
  return out;
}

// The fields within `root` that say `texts` of themselves, whatever their class (a line on a
// desktop, a box of several lines in the tall window), in the order they were made.
QList<QWidget*> fieldsSaying(const QWidget* root, const QString& texts) {
  QList<QWidget*> out;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (takesTabFocus(w, root) && isField(w) && textsOf(w) == texts) out << w;
  return out;
}

// The one widget named `name` shown in `root`, or none.
QWidget* shownNamed(const QWidget* root, const QString& name) {
  QWidget* found = nullptr;
  for (QWidget* w : root->findChildren<QWidget*>(name)) {
    if (!w->isVisibleTo(root)) continue;
    if (found) return nullptr;
    found = w;
  }
  return found;
}
}  // namespace

void FocusMemory::remember(QWidget* root, QWidget* focused) {
  // The line given the focus for its cell (the line shows no cells now): the cell is still the
  // place to come back to.
  if (standIn_ && focused == standIn_) {
    widget_ = focused;
    return;
  }
  standIn_ = nullptr;
  widget_ = focused;
  const std::vector<QWidget*> order = readingOrder(root);
  index_ = -1;
  for (int i = 0; i < static_cast<int>(order.size()); ++i)
    if (order[i] == focused) index_ = i;
  name_.clear();
  const QString name = focused->objectName();
  if (!name.isEmpty() && root->findChildren<QWidget*>(name).size() == 1) name_ = name;
  // A name many widgets share (the cells of a line table): the place among them.
  alikeName_ = name;
  className_ = QString::fromLatin1(focused->metaObject()->className());
  alikeIndex_ = name.isEmpty() ? -1 : static_cast<int>(shownAlike(root, className_, name).indexOf(focused));
  line_ = column_ = -1;
  for (const QWidget* w = focused; w && w != root; w = w->parentWidget())
    if (w->property("kvLine").isValid() && w->property("kvLineColumn").isValid()) {
      line_ = w->property("kvLine").toInt();
      column_ = w->property("kvLineColumn").toInt();
      break;
    }
  chooser_ = qobject_cast<const QComboBox*>(focused) != nullptr;
  // What names it, and its place among its like in each uniquely named widget round it (a line
  // cell is known by its cell).
  anchors_.clear();
  own_ = ownNames(focused);
  labels_ = line_ < 0 ? fieldLabels(focused, root) : QString();
  for (const QWidget* w = line_ < 0 ? focused->parentWidget() : nullptr; w; w = w == root ? nullptr : w->parentWidget()) {
    const bool screen = w == root;
    if (!screen && (w->objectName().isEmpty() || shownNamed(root, w->objectName()) != w)) continue;
    anchors_.push_back({screen ? QString() : w->objectName(),
                        static_cast<int>(namedAlike(w, root, own_, &labels_).indexOf(focused)),
                        static_cast<int>(namedAlike(w, root, own_, nullptr).indexOf(focused))});
  }
  texts_ = line_ < 0 && isField(focused) ? textsOf(focused) : QString();
  textsIndex_ = texts_.isEmpty() ? -1 : static_cast<int>(fieldsSaying(root, texts_).indexOf(focused));
  model_ = nullptr;
  row_ = rows_ = -1;
  text_.clear();
  cursor_ = selectionStart_ = -1;
  selectionLength_ = 0;
  leaving(focused);
}

void FocusMemory::leaving(const QWidget* focused) {
  if (!focused || focused != widget_) return;
  if (const auto* list = qobject_cast<const QAbstractItemView*>(focused); list && list->model()) {
    model_ = list->model();
    rows_ = list->model()->rowCount();
    row_ = currentRow(list);
  }
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focused)) {
    const QTextCursor caret = plain->textCursor();
    text_ = plain->toPlainText();
    cursor_ = caret.position();
    selectionStart_ = caret.hasSelection() ? caret.selectionStart() : -1;
    selectionLength_ = caret.hasSelection() ? caret.selectionEnd() - caret.selectionStart() : 0;
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(focused)) {
    text_ = edit->text();
    cursor_ = edit->cursorPosition();
    selectionStart_ = edit->hasSelectedText() ? edit->selectionStart() : -1;
    selectionLength_ = edit->hasSelectedText() ? static_cast<int>(edit->selectedText().size()) : 0;
  }
}

QWidget* FocusMemory::cellCounterpart(const QWidget* root) const {
  if (line_ < 0) return nullptr;
  for (QWidget* cell : root->findChildren<QWidget*>()) {
    if (cell->property("kvLine").toInt() != line_ || !cell->property("kvLine").isValid() ||
        cell->property("kvLineColumn").toInt() != column_ || !cell->property("kvLineColumn").isValid() ||
        !cell->isVisibleTo(root))
      continue;
    QWidget* target = nullptr;
    if (chooser_) target = cell->findChild<QComboBox*>();
    if (!target) target = qobject_cast<QLineEdit*>(cell) ? cell : cell->findChild<QLineEdit*>();
    if (target && takesTabFocus(target, root)) return target;
  }
  return nullptr;
}

QWidget* FocusMemory::lineCounterpart(const QWidget* root) const {
  if (line_ < 0) return nullptr;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->property("kvLine").isValid() && w->property("kvLine").toInt() == line_ &&
        !w->property("kvLineColumn").isValid() && takesTabFocus(w, root))
      return w;
  return nullptr;
}

QWidget* FocusMemory::listCounterpart(const QWidget* root) const {
  if (rows_ < 0) return nullptr;
  // The view over the same rows (a table and the cards of a tall window share them); else the one
  // list showing as many rows (a list built anew over rows read again).
  QWidget* same = nullptr;
  QList<QWidget*> alikeLists;
  for (auto* view : root->findChildren<QAbstractItemView*>()) {
    if (view == widget_ || !view->model() || !takesTabFocus(view, root)) continue;
    if (view->model() == model_ && !same) same = view;
    if (view->model()->rowCount() == rows_) alikeLists << view;
  }
  if (same) return same;
  return alikeLists.size() == 1 ? alikeLists.front() : nullptr;
}

QWidget* FocusMemory::describedCounterpart(const QWidget* root) const {
  for (const Anchor& anchor : anchors_) {
    const QWidget* scope = anchor.name.isEmpty() ? root : shownNamed(root, anchor.name);
    if (!scope) continue;  // not made in this arrangement
    if (anchor.named >= 0) {
      const QList<QWidget*> named = namedAlike(scope, root, own_, &labels_);
      if (anchor.named < named.size()) return named[anchor.named];
    }
    // Its field's labels read otherwise here (a section's title standing in the field's column).
    if (anchor.own >= 0) {
      const QList<QWidget*> own = namedAlike(scope, root, own_, nullptr);
      if (anchor.own < own.size()) return own[anchor.own];
    }
  }
  // A field of another kind saying the same (a note of one line on a desktop, of several in the
  // tall window).
  if (textsIndex_ >= 0) {
    const QList<QWidget*> saying = fieldsSaying(root, texts_);
    if (textsIndex_ < saying.size()) return saying[textsIndex_];
  }
  return nullptr;
}

QWidget* FocusMemory::counterpart(const QWidget* root) const {
  // The widget itself while it still stands on the screen (a list, a field the page kept).
  if (widget_ && root->isAncestorOf(widget_) && widget_->isVisibleTo(root) && widget_->isEnabled() &&
      (widget_->focusPolicy() & Qt::TabFocus))
    return widget_;
  // A line table's cell: the same cell of the same line, not a cell made in the same order; or,
  // when the lines show no cells, the line itself.
  if (QWidget* cell = cellCounterpart(root)) return cell;
  if (QWidget* line = lineCounterpart(root)) return line;
  if (QWidget* list = listCounterpart(root)) return list;
  if (!name_.isEmpty()) {
    const QList<QWidget*> named = root->findChildren<QWidget*>(name_);
    if (named.size() == 1 && takesTabFocus(named.front(), root)) return named.front();
  }
  if (QWidget* described = describedCounterpart(root)) return described;
  if (alikeIndex_ >= 0) {
    const QList<QWidget*> same = shownAlike(root, className_, alikeName_);
    if (alikeIndex_ < same.size() && takesTabFocus(same[alikeIndex_], root)) return same[alikeIndex_];
  }
  if (index_ < 0) return nullptr;
  const std::vector<QWidget*> order = readingOrder(root);
  return index_ < static_cast<int>(order.size()) ? order[static_cast<size_t>(index_)] : nullptr;
}

bool FocusMemory::awaited(const QWidget* root) const {
  if (widget_ && root->isAncestorOf(widget_) && widget_->isVisibleTo(root)) return false;
  // A line table lays itself out once it has its room: its cells come a turn or two later.
  if (line_ >= 0) return cellCounterpart(root) == nullptr && lineCounterpart(root) == nullptr;
  if (alikeIndex_ >= 0 && shownAlike(root, className_, alikeName_).size() <= alikeIndex_) return true;
  // A part of the page built on a later turn (a form's note built again as its document came):
  // the widget known by what names it is awaited too.
  if (!name_.isEmpty()) {
    const QList<QWidget*> named = root->findChildren<QWidget*>(name_);
    if (named.size() == 1 && takesTabFocus(named.front(), root)) return false;
  }
  return (!anchors_.empty() || textsIndex_ >= 0) && listCounterpart(root) == nullptr &&
         describedCounterpart(root) == nullptr;
}

namespace {
// Makes `row` the current row of `list` and brings it into sight (again once the list has its
// size, when it has just been shown).
void showRow(QAbstractItemView* list, int row) {
  if (row < 0 || !list->model() || row >= list->model()->rowCount()) return;
  setCurrentRow(list, row);
  list->scrollTo(list->model()->index(row, 0));
  QTimer::singleShot(0, list, [list = QPointer<QAbstractItemView>(list), row] {
    if (list && list->model() && row < list->model()->rowCount()) list->scrollTo(list->model()->index(row, 0));
  });
}

// Puts the caret (and the selection) at `cursor` in a field's text `shown` that was `was`: as it
// was in the same text, or in the same text followed by what the form adds to a value (places
// after a figure). False when the text is another.
bool caretFits(const QString& shown, const QString& was, int cursor, int selectionStart, int selectionLength) {
  if (cursor < 0 || !shown.startsWith(was)) return false;
  return cursor <= was.size() && selectionStart + selectionLength <= was.size();
}
}  // namespace

void FocusMemory::carryTo(const QWidget* root, QWidget* now) const {
  auto* list = qobject_cast<QAbstractItemView*>(now);
  const auto* left = qobject_cast<const QAbstractItemView*>(widget_.data());
  if (!list || !left || left == list || left->isVisibleTo(root) || listCounterpart(root) != list) return;
  showRow(list, currentRow(left) >= 0 ? currentRow(left) : row_);
}

void FocusMemory::focus(QWidget* again) const {
  if (!again) return;
  // Taken before the focus moves: the focus coming to `again` makes it the widget remembered.
  const QString text = text_;
  const int cursor = cursor_, selectionStart = selectionStart_, selectionLength = selectionLength_;
  // A list's current row: as the list left it (read from it while it lives).
  int row = row_;
  if (const auto* list = qobject_cast<const QAbstractItemView*>(widget_.data()); list && currentRow(list) >= 0)
    row = currentRow(list);
  // A line standing for one of its cells keeps the cell remembered.
  standIn_ = line_ >= 0 && again->property("kvLine").isValid() && !again->property("kvLineColumn").isValid() &&
                     again->property("kvLine").toInt() == line_
                 ? again
                 : nullptr;
  const bool itself = again == widget_;
  again->setFocus(Qt::OtherFocusReason);
  revealOnceLaidOut(again);
  if (auto* list = qobject_cast<QAbstractItemView*>(again);
      list && !itself && row >= 0 && list->model() && row < list->model()->rowCount()) {
    showRow(list, row);
    return;
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(again)) {
    if (!caretFits(plain->toPlainText(), text, cursor, selectionStart, selectionLength)) return;
    QTextCursor caret = plain->textCursor();
    if (selectionStart < 0) {
      caret.setPosition(cursor);
    } else {
      const int other = cursor == selectionStart ? selectionStart + selectionLength : selectionStart;
      caret.setPosition(other);
      caret.setPosition(cursor, QTextCursor::KeepAnchor);
    }
    plain->setTextCursor(caret);
    return;
  }
  // The caret where it was and what was selected selected still: the next key goes where the
  // last one did, or types the selection over.
  auto* edit = qobject_cast<QLineEdit*>(again);
  if (!edit || !caretFits(edit->text(), text, cursor, selectionStart, selectionLength)) return;
  if (selectionStart < 0) {
    edit->setCursorPosition(cursor);
  } else if (cursor == selectionStart) {
    edit->setSelection(selectionStart + selectionLength, -selectionLength);  // the caret at its start
  } else {
    edit->setSelection(selectionStart, selectionLength);
  }
}

FocusHandover::FocusHandover(const QWidget* root) { note(root, QApplication::focusWidget()); }

void FocusHandover::note(const QWidget* root, const QWidget* focused) {
  if (!root || !focused || !root->isAncestorOf(focused)) return;
  name_ = focused->objectName();
  className_ = QString::fromLatin1(focused->metaObject()->className());
  index_ = static_cast<int>(alike(root, className_, name_).indexOf(const_cast<QWidget*>(focused)));
  if (index_ < 0) return;
  held_ = true;
  seen_ = focused->isVisible() && seenWhole(focused);
  if (auto* edit = qobject_cast<const QLineEdit*>(focused)) {
    text_ = edit->text();
    cursor_ = edit->cursorPosition();
    if (edit->hasSelectedText()) {
      selectionStart_ = edit->selectionStart();
      selectionLength_ = static_cast<int>(edit->selectedText().size());
    }
  }
}

bool FocusHandover::restore(const QWidget* root) const {
  if (!held_ || !root) return false;
  const QList<QWidget*> candidates = alike(root, className_, name_);
  if (index_ >= candidates.size()) return false;
  QWidget* again = candidates[index_];
  if (!again->isEnabled() || again->isHidden()) return false;
  again->setFocus(Qt::OtherFocusReason);
  if (seen_) revealOnceLaidOut(again);
  auto* edit = qobject_cast<QLineEdit*>(again);
  if (!edit || edit->text() != text_ || cursor_ < 0) return true;
  if (selectionStart_ >= 0) {
    // The cursor stays at the end of the selection it was at.
    if (cursor_ == selectionStart_) edit->setSelection(selectionStart_ + selectionLength_, -selectionLength_);
    else edit->setSelection(selectionStart_, selectionLength_);
  } else {
    edit->setCursorPosition(cursor_);
  }
  return true;
}

}  // namespace kv::app
