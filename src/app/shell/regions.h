#pragma once
// The regions of the window the keyboard moves between, as on any desktop: the main menu, the page
// and a sheet or dialog open over them. F6 goes to the next region and Shift+F6 to the one before
// (the focus lands where it last was in that region); F10 goes to the main menu's first entry.
// While a dialog or sheet is open it keeps the focus: F6 brings the focus back into it, and a
// focus that strays behind it (a widget of the page taking it when another is hidden, a page
// closing above) is brought back to the dialog's field that had it.
#include <functional>
#include <memory>

#include <QPointer>
#include <QtGlobal>

class QWidget;

namespace kv::app {

class FocusMemory;
class Navigator;

// Installs the keys above on the window that holds `navigator` (the navigator does it).
void installRegionKeys(Navigator* navigator);

// Marks `menu` as the window's main menu (the side menu, or the drawer while it is open).
void markAsMainMenu(QWidget* menu);
// Marks `overlay` (a widget over the whole window holding a dialog's card or a sheet) as one that
// keeps the focus while it is shown.
void markAsOverlay(QWidget* overlay);

// The main menu as a sheet over the window, for the layouts that show no menu beside the pages:
// `open` shows it (false when there is none to show now), `close` puts it away, `isOpen` tells.
// F10 and F6 open it when no menu is shown, with the focus on the page's entry (else the first);
// F6, Shift+F6 and Esc in it close it and give the focus back to the page.
struct MenuSheet {
  std::function<bool()> open;
  std::function<void()> close;
  std::function<bool()> isOpen;
};
void setMenuSheet(Navigator* navigator, MenuSheet sheet);

// The main menu shown in the window of `context`, or none.
QWidget* shownMainMenu(const QWidget* context);
// The topmost dialog or sheet shown over the window of `context`, or none.
QWidget* openOverlay(const QWidget* context);

// Puts the focus into `overlay`: where it last was in it, else its first field, else its first
// widget that takes the focus, else the overlay itself.
void focusIntoOverlay(QWidget* overlay);

// Puts the focus in the menu: on its first entry, or where it last was in it (else its
// highlighted entry). False when no menu is shown.
bool focusMainMenu(const QWidget* context, bool firstEntry);
// Puts the focus in the page on top: where it last was on it, else its first field, else its
// first list, else its first widget that takes the focus, else the page itself.
bool focusPage(Navigator* navigator);

// After a choice made for `field` (a party picked, a type chosen from a list), the focus goes to
// the next field after it in reading order within its dialog or page (after the last field, to
// the button marked as the default by the property "kvDefault", the dialog's "Save"), once the
// form has been built again for the choice (a field rebuilt meanwhile, at once or after the form
// has fetched what the choice brings, is found again by its name, else by its place). Keys typed
// in the meantime wait for that field and go to it; a click made in the meantime leaves the focus
// where the user put it.
void focusAfterChoice(QWidget* field);

// The field a dialog or picker was opened from, known again when its form is built anew while the
// dialog is open (a window resized into another size class lays some forms out afresh, with new
// widgets): what the dialog chooses goes to the field shown then, and the focus comes back to it
// or goes on from it, as without the resize.
class OpenerField {
 public:
  OpenerField() = default;
  explicit OpenerField(QWidget* field);
  // The field while it lives; once it is gone, its counterpart in its dialog or page now (known as
  // the navigator knows a page's focused widget again, see FocusMemory); none when there is none.
  QWidget* now() const;

 private:
  QPointer<QWidget> field_;
  QPointer<QWidget> region_;
  std::shared_ptr<const FocusMemory> memory_;
};

// True while the focus is leaving `field` (or a widget inside it): a message said as it is left
// does not bring the focus back to it.
bool isBeingLeft(const QWidget* field);

// How many keys and clicks the user has made so far (a count that only grows).
quint64 userActions();

// The widget a page opened by the keyboard starts on when it has no field to type into: its first
// list (a table or card grid), else its first widget that takes the focus other than its back
// button. None when it has nothing of the kind (yet).
QWidget* firstStop(const QWidget* page);

}  // namespace kv::app
