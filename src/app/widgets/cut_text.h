#pragma once
// A figure wider than the room its field or label has shows its start and "…": cut without a
// mark it reads as another figure (123456789012.34 drawn as "123456789012"). A field that has the
// keyboard shows its text as it is, scrolled to the caret, as it is being typed. The whole text
// stays what the widget holds (text()); only the drawing changes.
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace kv::app {

// Once for a widget (again does nothing); plain one-line text only.
void markCutText(QLineEdit* edit);
void markCutText(QLabel* label);

// What the widget draws now of its text: the whole text, or its start ending in "…".
QString drawnText(const QWidget* w);

}  // namespace kv::app
