#pragma once
// Keys and clicks as a person makes them: through the window system to the window that has the
// focus (an open pop-up first), so that the application's own filters, pop-ups and focus rules
// see them as they see a keyboard and a mouse.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace kv::test {

// The window a key goes to now: an open pop-up's, else the focus widget's.
inline QWindow* keyWindow() {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->window()->windowHandle();
  if (QWidget* focus = QApplication::focusWidget()) return focus->window()->windowHandle();
  if (QWidget* active = QApplication::activeWindow()) return active->windowHandle();
  return nullptr;
}

inline void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  if (QWindow* window = keyWindow()) QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
  QCoreApplication::processEvents();
}

inline void type(const QString& text) {
  for (const QChar c : text)
    if (QWindow* window = keyWindow()) QTest::keyClick(window, c.toLatin1());
  QCoreApplication::processEvents();
}

// A click at `at` in `w` (its middle when none is given).
inline void click(QWidget* w, QPoint at = QPoint(-1, -1)) {
  QWidget* window = w->window();
  if (at.x() < 0) at = w->rect().center();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window, at));
  QCoreApplication::processEvents();
}

// Shows the window and waits until it has the keyboard.
inline bool showActive(QWidget* window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window, 30000);
}

}  // namespace kv::test
