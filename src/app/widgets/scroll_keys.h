#pragma once
// The keys that scroll a list or table whose rows are not selected one by one: Up and Down by a
// row's step, Page Up and Page Down by a page, Home and Ctrl+Home to the top, End and Ctrl+End to
// the bottom (the last row, however long the list).
class QAbstractScrollArea;
class QKeyEvent;

namespace kv::app {

// Scrolls the area for a key of those above and takes the event (true); other keys are left.
bool scrollByKey(QAbstractScrollArea* area, QKeyEvent* event);

}  // namespace kv::app
