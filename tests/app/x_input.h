#pragma once
// Keys, clicks, wheel turns and window resizes through the X server, as a keyboard, a mouse and a
// window manager deliver them (the XTEST extension), for tests whose QApplication runs on a real
// X server (x_server.h, x_test_main.cpp). Every event takes the whole way: the server picks the
// window under the pointer or with the focus, Qt's xcb plugin reads it on its own thread, and the
// application's filters, pop-ups and focus rules see it as they see a person's.
//
// Sending does not wait. sync() (or whenDelivered() from a timer-driven walk) waits until the
// application has read and handled everything sent so far: a mark sent behind the input through
// the same server comes back to the application only after the input did.
#include <functional>
#include <string>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace kv::test {

class XInput {
 public:
  // The connection to the display the application runs on; null when there is none.
  static XInput* instance();

  // The pointer moved to `at` in `w` (its middle when none is given), then a click.
  void click(QWidget* w, QPoint at = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton);
  void doubleClick(QWidget* w, QPoint at = QPoint(-1, -1));
  // At a point of the screen.
  void clickAt(QPoint global, Qt::MouseButton button = Qt::LeftButton);
  void moveTo(QPoint global);
  // Wheel turns at the pointer's place: positive scrolls down.
  void wheel(int steps);
  // A key with modifiers (Qt::Key_Backtab is Shift+Tab).
  void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Each character as a key press and release, `msPerKey` apart as the server delivers them
  // (0: as fast as it takes them). Characters outside the keyboard's map are skipped.
  void type(const QString& text, int msPerKey = 0);
  // Waits until the server has taken everything sent so far (each key then stands in the queue
  // of the window it was sent to), not until the program has read it.
  void serverSync();
  // Asks the window manager to give the top-level window `window` this size (as dragging its
  // edge does) and waits until the application has laid it out at that size. False when the
  // size did not come.
  bool resize(QWidget* window, QSize size);
  // Maximised (true) or back to its normal size (false), through the window manager.
  bool maximise(QWidget* window, bool on);

  // Waits until the application has handled everything sent so far (also the layout and paint
  // events it posted in reply). False when it did not come back within `timeoutMs`.
  bool sync(int timeoutMs = 20000);
  // Waits until the window manager has handled everything sent to the server so far (a map, a
  // raise, a focus it hands on): a request only the manager answers, sent behind them, is seen
  // answered. True at once when no manager answers such requests. False, saying so in `why`,
  // when the answer did not come within `timeoutMs`.
  bool managerSync(int timeoutMs = 20000, std::string* why = nullptr);
  // Where the window system and the application disagree: a shown window of the program the
  // server has not mapped or Qt has not seen exposed, or a keyboard focus the server gives to
  // another window than Qt's focus window. "" when they agree.
  std::string windowsDisagree() const;
  // Calls `done` once the application has handled everything sent so far, without waiting here:
  // for walks driven by timers, which go on inside a pop-up's own event loop.
  void whenDelivered(std::function<void()> done);

  // What the screen shows in `area` (global coordinates), read from the X server.
  QImage screenImage(QRect area) const;
  // The cursor the screen shows now (the X server's serial of its image): equal serials, the
  // same cursor. 0 when it cannot be read.
  unsigned long cursorShown() const;
  // The mapped X windows inside `window` (Qt widgets that were made native windows of their own).
  int mappedChildWindows(QWidget* window) const;

 private:
  XInput();
  struct Impl;
  Impl* d;
};

// What the screen shows where `w` stands, beside what the window draws there (the widget over
// whatever stands behind it): equal when nothing covers it and the screen is up to date.
struct DrawnPair {
  QImage onScreen;
  QImage drawn;
};
DrawnPair drawnPair(QWidget* w);
// True when the screen shows what `w` draws there.
bool screenShowsWidget(QWidget* w, QString* why = nullptr);
// True when the screen shows the focus ring round `w` whole: its accent-blue line along each of
// the four sides (a ring cut by what holds the widget misses a side or most of one).
bool focusRingSeenWhole(QWidget* w, QString* why = nullptr);
// True when nothing `w` shows (its text, its icon) stands where its focus ring is drawn, along its
// edges: read from the screen with the ring put away for the moment (a button whose text ran to
// its edge had the ring cut through it).
bool contentClearOfFocusRing(QWidget* w, QString* why = nullptr);

}  // namespace kv::test
