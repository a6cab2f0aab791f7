#pragma once
// Keyboard focus within a screen or a dialog: Tab and Shift+Tab go through its fields in reading
// order (rows top to bottom, each row left to right, wherever the widgets were made), a screen
// opens with the focus in its first field, and a screen that rebuilds its fields keeps the focus
// where it was.
#include <vector>

#include <QPointer>
#include <QString>

class QWidget;

namespace kv::app {

// The widgets under `root` that take the focus by Tab, shown and enabled, in reading order. Two
// widgets stand in one row when the middle of either lies within the other's height. The fields
// of a scrolling area, and the widgets in a table's cells (a document's line table), are read in
// the order they stand in its content, at the area's place; the area or table is no stop itself.
// The radios of one parent are one stop: the chosen one (the first when none is).
std::vector<QWidget*> readingOrder(const QWidget* root);

// Marks `block` (a column of a form beside another) as read whole: its stops top to bottom in its
// own reading order, at its place among what stands beside it, before the column to its right.
void readAsBlock(QWidget* block);

// Moves the focus from the focus widget to the next (or previous) widget of `root`'s reading
// order, wrapping at either end; a focus outside `root` goes to its first (or last) widget.
// Scroll areas on the way show the widget. Returns false when `root` has nothing to focus.
bool moveFocusInReadingOrder(QWidget* root, bool next);

// The first field of `root`: the first widget in reading order that takes typed input or opens a
// list (line and text edits, spin boxes, combo boxes, drop-downs marked as fields); else none.
QWidget* firstField(const QWidget* root);

// Marks a widget (a drop-down's button, say) as a field for firstField.
void markAsField(QWidget* widget);
// Whether `widget` is a field in that sense.
bool isFieldWidget(const QWidget* widget);

// Scrolls every scrolling area and table between `root` and `target` to show `target`.
void revealWithin(QWidget* root, QWidget* target);

// Shows `target` through the scrolling areas round it now, and again once the layouts pending
// now have run while it still has the focus: the focus put back into a part built or laid out
// anew is seen there, not left scrolled away until a key comes.
void revealOnceLaidOut(QWidget* target);

// Whether `widget` is seen from top to bottom through every scrolling area and table that holds
// it (a field scrolled partly or wholly out of its page is not).
bool seenWhole(const QWidget* widget);

// Focuses `root`'s first field; false when it has none (yet).
bool focusFirstField(QWidget* root);

// Marks a part of a screen as waiting to be built again (asked for, to run on a later turn of the
// event loop), or as built.
void markAwaitingRebuild(QWidget* part, bool awaiting);
// Whether `widget` stands in a part of a screen waiting to be built again: what it shows (a
// field closed until a choice is made) is about to change.
bool awaitsRebuild(const QWidget* widget);

// The focus of one screen across rebuilds: remembers which of its widgets had the focus and, when
// that widget goes, gives the focus to its counterpart once the screen has been built again.
// A widget is known again by what it is, never by where it stands: a screen laid out in another
// arrangement (one column for a tall window, two or more for a wide one) puts its fields in
// another order. In turn:
// - a widget standing in a cell of a line table (itself, or a widget round it, carrying the
//   properties "kvLine" and "kvLineColumn") by that cell: its line and column, and whether it was
//   the cell's kind chooser, wherever the table built anew puts the cell;
// - a list (an item view) by the rows it shows: the view over the same rows, which takes the
//   list's current row (its row keys' one) and shows it;
// - by its name when it is unique;
// - by what names it: its class, its own name, key (a menu entry's), hint, text or accessible name
//   and the labels of the field it stands in (the widgets round it holding no other stop), within
//   the innermost widget round it that bears a unique name in both arrangements, the same one of
//   its like there; or a field of another kind saying the same of itself (its hint);
// - a line cell whose line shows no cells now (the tall arrangement shows each line as a card)
//   by the line itself (a widget carrying "kvLine" alone); the cell is still remembered, and takes
//   the focus back with its caret and selection when the table comes again.
// Only a widget known by none of these goes by its place in reading order.
class FocusMemory {
 public:
  void remember(QWidget* root, QWidget* focused);
  // The remembered widget is losing the focus (before a line edit drops its selection on losing
  // it): its text, caret and selection, for its counterpart.
  void leaving(const QWidget* focused);
  // The counterpart of the remembered widget in `root` now, or none.
  QWidget* counterpart(const QWidget* root) const;
  // Whether the remembered widget is gone and its named counterpart not made in `root` yet.
  bool awaited(const QWidget* root) const;
  // Gives `again` (a counterpart) the focus, with the caret and the selection as they were in a
  // field showing the same text (or the same followed by what the form adds, a figure's places);
  // a list takes the current row and shows it.
  void focus(QWidget* again) const;
  // The focus came to `now` in `root` from the remembered list as the list went out of sight (a
  // stack of views showing another): `now`, when it is the list's counterpart, takes its current
  // row and shows it.
  void carryTo(const QWidget* root, QWidget* now) const;

 private:
  struct Anchor {
    QString name;    // a widget round the remembered one with a unique name ("" for the screen)
    int named = -1;  // its place among the widgets there of its class named as it is
    int own = -1;    // among those of its class with its own names (its field's labels aside)
  };
  QWidget* cellCounterpart(const QWidget* root) const;
  QWidget* lineCounterpart(const QWidget* root) const;
  QWidget* listCounterpart(const QWidget* root) const;
  QWidget* describedCounterpart(const QWidget* root) const;

  QPointer<QWidget> widget_;  // the widget itself, while it lives
  QString name_;
  int index_ = -1;
  QString alikeName_;
  QString className_;
  int alikeIndex_ = -1;  // among the widgets of its name and class, in the order they were made
  int line_ = -1;        // the line table's cell, when it stood in one
  int column_ = -1;
  bool chooser_ = false;
  QString own_;     // what names the widget itself, and with its field's labels
  QString labels_;
  QString texts_;  // what a field says of itself, and its place among the fields saying it
  int textsIndex_ = -1;
  std::vector<Anchor> anchors_;  // innermost first, the screen last
  int row_ = -1;  // a list's current row, and how many rows it had
  int rows_ = -1;
  QPointer<QObject> model_;
  mutable QPointer<QWidget> standIn_;  // a line given the focus for its cell
  QString text_;  // a field's text, caret and selection as it lost the focus
  int cursor_ = -1;
  int selectionStart_ = -1;
  int selectionLength_ = 0;
};

// The keyboard's place in a part of a screen that is built again: which widget had the focus
// (its name and class, and its place among the widgets of that name and class in the order they
// were made) and, in a line edit, its cursor and selection. restore() gives the focus to the
// counterpart in the new part at once, in the same turn of the event loop, so that a key typed
// meanwhile never finds no field and the next key goes where the last one did.
class FocusHandover {
 public:
  // Notes the focus when it is inside `root` (nothing otherwise).
  explicit FocusHandover(const QWidget* root);
  bool held() const { return held_; }
  // Focuses the counterpart inside `root` (shown, or about to be) and puts its cursor and
  // selection back when it holds the same text; a widget that was in sight is kept in sight.
  // False when there is none.
  bool restore(const QWidget* root) const;

 private:
  void note(const QWidget* root, const QWidget* widget);
  bool held_ = false;
  QString name_;
  QString className_;
  int index_ = -1;
  QString text_;
  int cursor_ = -1;
  int selectionStart_ = -1;
  int selectionLength_ = 0;
  bool seen_ = false;  // seen whole: its counterpart is kept in sight
};

}  // namespace kv::app
