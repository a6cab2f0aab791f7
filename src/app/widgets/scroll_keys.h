#pragma once
// The keys that scroll a list or table whose rows are not selected one by one: Up and Down by a
// row's step, Page Up and Page Down by a page, Home and Ctrl+Home to the top, End and Ctrl+End to
// the bottom (the last row, however long the list).
#include <QScrollArea>

class QAbstractScrollArea;
class QKeyEvent;

namespace kv::app {

// Scrolls the area for a key of those above and takes the event (true); other keys are left.
bool scrollByKey(QAbstractScrollArea* area, QKeyEvent* event);

// A document shown to be read (a statement, a print preview): `area` is a Tab stop that scrolls by
// the keys above, and those keys, left unused by whatever else has the focus on `page` (its date
// field, its buttons), scroll it too.
void scrollByKeysOnPage(QWidget* page, QAbstractScrollArea* area);

// A page that scrolls as a whole (a header over a list as tall as its rows): a click on it gives
// it the keyboard (taking it from a field), and the keys above scroll it, Ctrl+End to the last row.
class ScrollingPage : public QScrollArea {
 public:
  explicit ScrollingPage(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kv::app
