#pragma once
// What every pop-up list of the forms does, whatever draws it. The field opens its list with a
// click, Enter, Space, Alt+Down or F4, never with Tab. In the open list Up and Down move, typing
// goes to the list's search field (or, without one, jumps to the first entry starting with what
// was typed), Enter chooses, Esc and a click outside close it. A list with nothing to offer shows
// a row saying so instead of opening empty. The list closes with its field (hidden, disabled,
// gone, or moved with its window) and never outlives the window's close.
#include <functional>

#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QLineEdit;
class QModelIndex;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace kv::app {

// The row an empty list shows.
inline QString nothingToChoose() { return QStringLiteral("Nothing to choose"); }
// The row a search that matches nothing shows.
inline QString nothingMatches() { return QStringLiteral("No match found"); }

// `field` (the button the user focuses) calls `open` on Enter, Space, Alt+Down and F4; it is
// marked as a field, so that a screen may open with the focus on it.
void openOnKeys(QWidget* field, std::function<void()> open);

// `field` (a date field that opens a date picker, which takes digits into its date line) opens
// it on a digit too, as Enter does (a button by its click), and the digit goes on into the
// picker: a date typed on the field is never dropped. The keys after it reach the picker, which
// has the focus by then.
void openOnDigits(QWidget* field);

// Makes `popup` (a Qt::Popup window holding `list`, and `search` above it when given) follow the
// keys above; `choose` gets the row chosen by Enter, a click or a double click. Rows that are
// hidden or cannot be selected are never chosen.
void listKeys(QWidget* popup, QListWidget* list, QLineEdit* search, std::function<void(QListWidgetItem*)> choose);

// Whether a row is what was typed whole: its text, in any case, or the figure of a rate ("5",
// "5%" and "GST 5" are "GST 5%", not "GST 0.25%" or "GST 1.5%", which hold a 5 too).
bool rowIsTyped(const QString& row, const QString& typed);

// Marks the row that adds a new entry ("+ Add"): it is chosen only when highlighted itself, never
// as the list's first row for an Enter typed without a highlighted row.
void markAsAddRow(QListWidgetItem* item);

// Shows `text` in a grey row that cannot be chosen while no other row of `list` is shown, and
// hides it otherwise. Call it again after the rows change (a search).
void noticeWhenEmpty(QListWidget* list, const QString& text);

// Closes `popup` when `field` is hidden or disabled, or when the window it stands in moves or
// changes size.
void closeWithField(QWidget* popup, QWidget* field);

// Deletes `popup` (a Qt::Popup window) once it is closed, in place of Qt::WA_DeleteOnClose, but
// keeps its window, hidden and no longer owned by the field (which a choice may build anew), until
// the window system has taken the keyboard from it. The window system sends the keys typed while
// the list is open on its side to the list's window; on a slow machine a quick hand's keys after
// the Enter that chose are still on their way when the list closes, and a key sent to a window
// already gone is dropped before the program sees it. Such a key goes on to where the keyboard is
// now (the keys held after a choice take it first).
void deleteWhenClosed(QWidget* popup);

// The same for a pop-up kept for the next opening (a button's menu): closed, it is hidden, and the
// keys still on their way to its window go on to where the keyboard is now.
void keepWindowWhenClosed(QWidget* popup);

// A sheet's search field over its list or table: Up and Down (and Page Up and Page Down) move the
// highlighted row while the typing stays in the field, Enter chooses the highlighted row, or the
// first one when none is.
void searchDrivesView(QLineEdit* search, QAbstractItemView* view, std::function<void(const QModelIndex&)> choose);

// A row of a two-level picker list (expense types, item categories): its text (in the row's
// Qt::FontRole font) from the left, elided at the right; a row whose kSubRowRole is true (a sub-type,
// a sub-category) is set in by 24. The current row stands on light blue with the text keeping its
// colour, a row under the pointer on a paler blue.
class IndentedRowDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kSubRowRole = Qt::UserRole + 79;
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kv::app
