#pragma once
// The keyboard conventions of the whole application, on top of Qt's own:
// - Enter presses the focused push or tool button (Qt leaves that to dialogs' buttons) and opens
//   the focused combo box's list (as Space, Alt+Down and F4 do);
// - a page's scrolling area takes no focus of its own (a click beside the fields keeps the focus
//   in the field that had it);
// - Tab leaves a table or list for the next widget (the arrows move within it);
// - a wheel turned over a drop-down without the focus scrolls the page, never the drop-down's
//   choice, and gives it no focus;
// - the widget that has the focus shows it: after a key moved the focus, a ring in the accent
//   blue is drawn around a button, check box, list or any widget whose own look does not change
//   with the focus (text fields show a caret and their border instead).
class QApplication;
class QWidget;

namespace kv::app {

void installKeyboardConventions(QApplication& app);

// The ring shown on `widget` now, or none (tests).
QWidget* focusRingOf(const QWidget* widget);

}  // namespace kv::app
