#pragma once
// What a user sees of a page, checked from its widgets as they stand in the window: sideways
// scroll bars, widgets standing past the page or the window, the round "+" over rows, cards and
// controls, and controls lying over each other. Each check returns one line per fault found
// (empty when there is none), naming the widget by its class, object name and text.
#include <QRect>
#include <QStringList>

class QWidget;

namespace kv::test {

// The part of `w` that shows, in `top`'s coordinates: its rectangle cut by every parent's up to
// `top` (empty when a parent hides it or cuts it away).
QRect shownRect(const QWidget* w, const QWidget* top);

// Whether `w` stands in the viewport of a scroll area or list below `top`: such a widget scrolls,
// and the viewport cuts it on purpose.
bool scrolledContent(const QWidget* w, const QWidget* top);

// A short description of a widget for a fault's line: class, object name, text.
QString describe(const QWidget* w);

// Scroll areas and lists of `page` that show a sideways scroll bar, and tab bars whose tabs do
// not all fit.
QStringList sidewaysScrolling(QWidget* page);

// Shown widgets of `page` (other than scrolled content) that reach past `room` (a rectangle in
// `page`'s coordinates: the page's own, or the window's).
QStringList pastTheEdge(QWidget* page, const QRect& room);

// Scrolls every shown scroll area and list of `page` to its end (as a user does to reach the last
// row) and lets the page lay itself out.
void scrollEverythingToTheEnd(QWidget* page);

// The rows, cards, buttons, fields and texts of `page` that a shown round "+" lies over.
QStringList underTheRoundPlus(QWidget* page);

// Column titles of the shown tables of `page` that do not show whole: a title is drawn whole on
// one line or on more, or (where even its longest word finds no room) ends in "…" inside its
// section; a title cut at its section's edges ("cd. Amou" for "Recd. Amount") is a fault. Read
// from the header's pixels, each section against the same title drawn with room to spare.
QStringList cutTitles(QWidget* page);

// Pairs of shown buttons and fields of `page` that lie over each other (neither inside the other).
QStringList overlappingControls(QWidget* page);

// Fields of `page` standing side by side on one row whose boxes differ in height (a 32-high text
// box beside a 48-high drop-down): single-line text fields, drop-downs and pickers.
QStringList unevenFieldsOnARow(QWidget* page);

}  // namespace kv::test
