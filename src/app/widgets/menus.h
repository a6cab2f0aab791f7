#pragma once
// Pop-up menus and dialogs that belong to what opened them.
class QMenu;
class QWidget;

namespace kv::app {

class DialogOverlay;

// A pop-up menu for a button in a row or card, kept inside the button's window when it shows. It
// is not the button's child: a list reload that deletes the row while the menu is open closes the
// menu (and deletes it afterwards) instead of destroying it in use.
QMenu* anchoredMenu(QWidget* anchor);

// Dialogs and sheets belong to the route shown when they open and close, without running their
// callers' follow-ups, when that route's page goes (a pop, a replacement, a sign-out). The
// window's own dialogs (the close question) are kept out of this.
void keepOutOfRoutes(DialogOverlay* dialog);

}  // namespace kv::app
