#include "app/x_input.h"

#include "shell/keyboard.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QColor>
#include <QStringList>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

// After Qt's headers: Xlib defines macros (Bool, Status, None, …) that Qt's names would meet.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace kv::test {

namespace {

// How long a timer-driven walk waits for the mark sent behind its input (whenDelivered).
constexpr int kMarkDeadlineMs = 15000;
// How long it then waits for the releases of its clicks that a window manager may hold.
constexpr int kClicksDeadlineMs = 10000;

unsigned long keysymOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: case Qt::Key_Backtab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Page_Up;
    case Qt::Key_PageDown: return XK_Page_Down;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Menu: return XK_Menu;
    default: break;
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return XK_F1 + static_cast<unsigned long>(qtKey - Qt::Key_F1);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return XK_a + static_cast<unsigned long>(qtKey - Qt::Key_A);
  if (qtKey >= 0x20 && qtKey < 0x7f) return static_cast<unsigned long>(qtKey);
  return 0;
}

}  // namespace

struct XInput::Impl : QAbstractNativeEventFilter {
  Display* display = nullptr;
  Atom mark = 0;
  unsigned long sent = 0;      // marks sent
  unsigned long received = 0;  // marks that came back
  std::map<unsigned long, std::vector<std::function<void()>>> waiting;
  QWindow* markWindow = nullptr;
  KeyCode shift = 0, control = 0, alt = 0;

  // Button releases sent onto a window of the application, and seen by it. A window manager
  // holds a click on a window it has grabbed the button of (openbox, to raise it) and hands it
  // on later, as late as a loaded machine makes it: the click may come after input sent behind
  // it, so a sync waits for it too. A click outside every window of the program never comes to
  // it and is not counted.
  unsigned long releasesSent = 0;
  unsigned long releasesSeen = 0;

  // Counts a click's release when the point is on a window of the program.
  void expectRelease(QPoint global, int clicks = 1) {
    if (QGuiApplication::topLevelAt(global)) releasesSent += static_cast<unsigned long>(clicks);
  }
  int xinputOpcode = -1;
  // The window manager's round trip (managerSync).
  Window managerProbe = 0;
  Atom frameExtents = 0, requestFrameExtents = 0;
  bool managerAnswered = false;  // it answered once: it does answer
  bool managerSilent = false;    // it never answered: none that does

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const int kind = event->response_type & 0x7f;
    if (kind == XCB_BUTTON_RELEASE) ++releasesSeen;
    if (kind == XCB_GE_GENERIC) {
      auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
      if (generic->extension == xinputOpcode && generic->event_type == 5 /* XI_ButtonRelease */) ++releasesSeen;
    }
    if (kind != XCB_CLIENT_MESSAGE) return false;
    auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
    if (client->type != mark) return false;
    received = std::max<unsigned long>(received, client->data.data32[0]);
    // The input before the mark is read; what it posted runs on the next turns of the loop.
    for (auto it = waiting.begin(); it != waiting.end() && it->first <= received;) {
      for (auto& done : it->second)
        QTimer::singleShot(0, qApp, [done = std::move(done)] {
          QCoreApplication::sendPostedEvents();
          QTimer::singleShot(0, qApp, done);
        });
      it = waiting.erase(it);
    }
    return true;
  }

  void flush() { XFlush(display); }

  unsigned long sendMark() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(markWindow->winId());
    event.xclient.message_type = mark;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(++sent);
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    return sent;
  }

  // Presses or releases the modifiers; `delay` ms (in the server) before the first of them. The
  // delay left over when there is none.
  unsigned long modifiers(Qt::KeyboardModifiers mods, bool down, unsigned long delay) {
    for (const auto& [flag, code] : {std::pair{Qt::ShiftModifier, shift}, std::pair{Qt::ControlModifier, control},
                                     std::pair{Qt::AltModifier, alt}})
      if (mods & flag) {
        XTestFakeKeyEvent(display, code, down, delay);
        delay = 0;
      }
    return delay;
  }

  // Presses and releases the key of `keysym`; `delay` ms before the press.
  bool stroke(unsigned long keysym, Qt::KeyboardModifiers mods, unsigned long delay) {
    const KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
    if (code == 0) return false;
    // A character reached with Shift on this keyboard (":" , "?", capitals) takes it.
    if (XkbKeycodeToKeysym(display, code, 0, 0) != static_cast<KeySym>(keysym) &&
        XkbKeycodeToKeysym(display, code, 0, 1) == static_cast<KeySym>(keysym))
      mods |= Qt::ShiftModifier;
    // The wait is the server's: it holds this connection's next request that long.
    delay = modifiers(mods, true, delay);
    XTestFakeKeyEvent(display, code, True, delay);
    XTestFakeKeyEvent(display, code, False, 0);
    modifiers(mods, false, 0);
    return true;
  }
};

XInput::XInput() : d(new Impl) {}

XInput* XInput::instance() {
  static XInput* input = [] () -> XInput* {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
      XCloseDisplay(display);
      return nullptr;
    }
    auto* in = new XInput;
    in->d->display = display;
    in->d->mark = XInternAtom(display, "KV_TEST_INPUT_MARK", False);
    in->d->shift = XKeysymToKeycode(display, XK_Shift_L);
    in->d->control = XKeysymToKeycode(display, XK_Control_L);
    in->d->alt = XKeysymToKeycode(display, XK_Alt_L);
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) in->d->xinputOpcode = opcode;
    in->d->markWindow = new QWindow;
    in->d->markWindow->create();
    qApp->installNativeEventFilter(in->d);
    return in;
  }();
  return input;
}

void XInput::moveTo(QPoint global) {
  XTestFakeMotionEvent(d->display, -1, global.x(), global.y(), 0);
  d->flush();
}

void XInput::clickAt(QPoint global, Qt::MouseButton button) {
  const unsigned int b = button == Qt::RightButton ? 3 : button == Qt::MiddleButton ? 2 : 1;
  XTestFakeMotionEvent(d->display, -1, global.x(), global.y(), 0);
  XTestFakeButtonEvent(d->display, b, True, 0);
  XTestFakeButtonEvent(d->display, b, False, 0);
  d->expectRelease(global);
  d->flush();
}

void XInput::click(QWidget* w, QPoint at, Qt::MouseButton button) {
  if (at.x() < 0) at = w->rect().center();
  clickAt(w->mapToGlobal(at), button);
}

void XInput::doubleClick(QWidget* w, QPoint at) {
  if (at.x() < 0) at = w->rect().center();
  const QPoint global = w->mapToGlobal(at);
  XTestFakeMotionEvent(d->display, -1, global.x(), global.y(), 0);
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(d->display, 1, True, 0);
    XTestFakeButtonEvent(d->display, 1, False, 0);
  }
  d->expectRelease(global, 2);
  d->flush();
}

void XInput::wheel(int steps) {
  const unsigned int b = steps > 0 ? 5 : 4;
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(d->display, DefaultRootWindow(d->display), &root, &child, &x, &y, &wx, &wy, &mask);
  for (int i = 0; i < std::abs(steps); ++i) {
    XTestFakeButtonEvent(d->display, b, True, 0);
    XTestFakeButtonEvent(d->display, b, False, 0);
  }
  d->expectRelease(QPoint(x, y), std::abs(steps));
  d->flush();
}

void XInput::key(int qtKey, Qt::KeyboardModifiers modifiers) {
  if (qtKey == Qt::Key_Backtab) modifiers |= Qt::ShiftModifier;
  if (const unsigned long keysym = keysymOf(qtKey)) d->stroke(keysym, modifiers, 0);
  d->flush();
}

void XInput::type(const QString& text, int msPerKey) {
  for (const QChar c : text) {
    const unsigned long keysym = c == QLatin1Char('\n') ? XK_Return : c.unicode() < 0x100 ? c.unicode() : 0;
    if (keysym) d->stroke(keysym, Qt::NoModifier, static_cast<unsigned long>(msPerKey));
  }
  d->flush();
}

void XInput::serverSync() { XSync(d->display, False); }

bool XInput::sync(int timeoutMs) {
  const unsigned long mark = d->sendMark();
  // Shared with the mark's waiter: a mark that comes after the deadline finds the flag still there,
  // never a place on a stack this call has left.
  const auto came = std::make_shared<bool>(false);
  d->waiting[mark].push_back([came] { *came = true; });
  QDeadlineTimer deadline(timeoutMs);
  while (!*came && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  bool back = *came;
  // Clicks a window manager held come later.
  while (d->releasesSeen < d->releasesSent && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  back = back && d->releasesSeen >= d->releasesSent;
  // One that never came (its window went under it) is not waited for again.
  d->releasesSeen = d->releasesSent;
  // The layouts and paints posted in reply.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  return back;
}

bool XInput::managerSync(int timeoutMs, std::string* why) {
  // A window of this connection's own, never mapped: the manager answers a request for its frame
  // extents by setting them on it, and it handles its requests in the order the server sent them.
  if (!d->managerProbe) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    d->managerProbe = XCreateWindow(d->display, DefaultRootWindow(d->display), -10, -10, 1, 1, 0, CopyFromParent,
                                    InputOnly, CopyFromParent, CWEventMask, &attributes);
    d->frameExtents = XInternAtom(d->display, "_NET_FRAME_EXTENTS", False);
    d->requestFrameExtents = XInternAtom(d->display, "_NET_REQUEST_FRAME_EXTENTS", False);
  }
  if (d->managerSilent) return true;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = d->managerProbe;
  request.xclient.message_type = d->requestFrameExtents;
  request.xclient.format = 32;
  XSendEvent(d->display, DefaultRootWindow(d->display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &request);
  XFlush(d->display);
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    XEvent event{};
    while (XCheckTypedWindowEvent(d->display, d->managerProbe, PropertyNotify, &event))
      if (event.xproperty.atom == d->frameExtents) {
        d->managerAnswered = true;
        return true;
      }
    if (deadline.hasExpired()) break;
    // Waits for the server's next word on this connection, woken now and then to look again.
    pollfd fd{ConnectionNumber(d->display), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
    XEventsQueued(d->display, QueuedAfterReading);
  }
  // A manager that never answered one is not waited for again; one that did and stops is a failure.
  if (!d->managerAnswered) {
    std::fprintf(stderr, "The window manager does not answer for frame extents: quiet is not waited for in it.\n");
    d->managerSilent = true;
    return true;
  }
  if (why) *why = "the window manager did not answer within " + std::to_string(timeoutMs) + " ms";
  return false;
}

std::string XInput::windowsDisagree() const {
  std::string said;
  const auto add = [&said](const std::string& what) { said += (said.empty() ? "" : "; ") + what; };
  const auto name = [](QWindow* w) {
    return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\" (" +
           w->title().toStdString() + ")";
  };
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (!w->isVisible() || !w->handle() || w == d->markWindow) continue;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d->display, static_cast<Window>(w->winId()), &attributes)) continue;
    if (attributes.map_state != IsViewable) add("the window " + name(w) + " is shown but not mapped on the screen");
    else if (!w->isExposed()) add("the window " + name(w) + " is mapped but not yet exposed to Qt");
  }
  QWindow* focus = QGuiApplication::focusWindow();
  // A pop-up takes the keyboard by a grab, not by the focus.
  if (focus && focus->type() != Qt::Popup && focus->type() != Qt::ToolTip) {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(d->display, &focused, &revert);
    if (focused != static_cast<Window>(focus->winId()))
      add("Qt's focus window is " + name(focus) + " but the server's focus is on window " + std::to_string(focused));
  }
  return said;
}

void XInput::whenDelivered(std::function<void()> done) {
  const unsigned long mark = d->sendMark();
  // Then the clicks a window manager held, as sync() waits for them.
  // The step holds itself only weakly (a strong hold of its own would never be let go): whoever
  // calls it, the mark's waiter or the next timer, keeps it while it runs.
  auto waitForClicks = std::make_shared<std::function<void(int)>>();
  // The clicks' wait is bounded in time, not in tries: on a loaded machine a thousand 20 ms timers
  // outlast the walk's watchdog (a click that opens a menu's own loop may never report its release).
  auto clicksDeadline = std::make_shared<QDeadlineTimer>();
  *waitForClicks = [this, done = std::move(done), clicksDeadline,
                    self = std::weak_ptr<std::function<void(int)>>(waitForClicks)](int tries) {
    if (tries == 0) *clicksDeadline = QDeadlineTimer(kClicksDeadlineMs);
    const bool seen = d->releasesSeen >= d->releasesSent;
    if (seen || clicksDeadline->hasExpired()) {
      if (!seen) std::fprintf(stderr, "A click's release did not come within %d ms; the walk goes on\n", kClicksDeadlineMs);
      d->releasesSeen = d->releasesSent;
      done();
      return;
    }
    QTimer::singleShot(20, qApp, [again = self.lock(), tries] { (*again)(tries + 1); });
  };
  d->waiting[mark].push_back([waitForClicks] { (*waitForClicks)(0); });
  // A mark sent while one of the program's pop-ups holds the keyboard has been seen, rarely, never
  // to come back, though the program goes on answering inside the pop-up's loop. The walk is not
  // left standing for it: after a generous deadline it goes on as if the mark had come (and a
  // mark that still comes then finds nothing left to call).
  QTimer::singleShot(kMarkDeadlineMs, qApp, [this, mark, waitForClicks] {
    const auto it = d->waiting.find(mark);
    if (it == d->waiting.end()) return;
    d->waiting.erase(it);
    std::fprintf(stderr, "The mark %lu did not come back within %d ms; the walk goes on\n", mark, kMarkDeadlineMs);
    (*waitForClicks)(0);
  });
}

bool XInput::resize(QWidget* window, QSize size) {
  window = window->window();
  if (window->isMaximized()) maximise(window, false);
  XResizeWindow(d->display, static_cast<Window>(window->winId()), static_cast<unsigned>(size.width()),
                static_cast<unsigned>(size.height()));
  d->flush();
  QDeadlineTimer deadline(10000);
  while (window->size() != size && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  sync();
  return window->size() == size;
}

bool XInput::maximise(QWidget* window, bool on) {
  window = window->window();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window->winId());
  event.xclient.message_type = XInternAtom(d->display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0;  // add or remove
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(d->display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] = static_cast<long>(XInternAtom(d->display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 1;
  XSendEvent(d->display, DefaultRootWindow(d->display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  d->flush();
  QDeadlineTimer deadline(10000);
  while (window->isMaximized() != on && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  sync();
  return window->isMaximized() == on;
}

QImage XInput::screenImage(QRect area) const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

unsigned long XInput::cursorShown() const {
  // What the program asked of the server so far (the cursor it set as the pointer came) is done
  // before the server is asked which cursor it shows: the program's requests go on its own
  // connection, and one that waits for a reply there follows all of them.
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_connection_t* connection = x11->connection();
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }
  XFixesCursorImage* image = XFixesGetCursorImage(d->display);
  if (!image) return 0;
  const unsigned long serial = image->cursor_serial;
  XFree(image);
  return serial;
}

int XInput::mappedChildWindows(QWidget* window) const {
  std::function<int(Window)> count = [&](Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    int mapped = 0;
    if (!XQueryTree(d->display, w, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(d->display, children[i], &attributes) && attributes.map_state == IsViewable) ++mapped;
      mapped += count(children[i]);
    }
    if (children) XFree(children);
    return mapped;
  };
  return count(static_cast<Window>(window->window()->winId()));
}

DrawnPair drawnPair(QWidget* w) {
  DrawnPair pair;
  const QRect area(w->mapToGlobal(QPoint(0, 0)), w->size());
  if (XInput* input = XInput::instance()) pair.onScreen = input->screenImage(area);
  // What the window draws there: the widget over whatever stands behind it.
  QWidget* top = w->window();
  pair.drawn = top->grab(QRect(w->mapTo(top, QPoint(0, 0)), w->size())).toImage().convertToFormat(QImage::Format_RGB32);
  return pair;
}

bool screenShowsWidget(QWidget* w, QString* why) {
  const DrawnPair pair = drawnPair(w);
  if (pair.onScreen.size() != pair.drawn.size()) {
    if (why) *why = QStringLiteral("the screen's picture has another size");
    return false;
  }
  int differing = 0;
  for (int y = 0; y < pair.drawn.height(); ++y)
    for (int x = 0; x < pair.drawn.width(); ++x)
      if (pair.drawn.pixel(x, y) != pair.onScreen.pixel(x, y)) ++differing;
  // A few pixels of anti-aliasing at the widget's edge against what stands behind it.
  const int allowed = (pair.drawn.width() + pair.drawn.height()) * 2;
  // KV_X_SHOTS=folder keeps both pictures of a widget the screen does not show, to look at.
  if (differing > allowed && !qEnvironmentVariableIsEmpty("KV_X_SHOTS")) {
    static int n = 0;
    const QString base = qEnvironmentVariable("KV_X_SHOTS") + QStringLiteral("/unshown-%1-").arg(++n);
    pair.onScreen.save(base + QStringLiteral("screen.png"));
    pair.drawn.save(base + QStringLiteral("drawn.png"));
  }
  if (differing > allowed && why)
    *why = QStringLiteral("%1 of %2 pixels differ from what the widget draws")
               .arg(differing)
               .arg(pair.drawn.width() * pair.drawn.height());
  return differing <= allowed;
}

bool focusRingSeenWhole(QWidget* w, QString* why) {
  XInput* input = XInput::instance();
  if (!input || !w) return false;
  // A little round the widget: the ring stands just inside its edge.
  const QRect area(w->mapToGlobal(QPoint(0, 0)), w->size());
  const QImage seen = input->screenImage(area);
  if (seen.size() != area.size()) {
    if (why) *why = QStringLiteral("the screen's picture has another size");
    return false;
  }
  const QColor blue(0x00, 0x76, 0xBC);
  const auto isBlue = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= seen.width() || y >= seen.height()) return false;
    const QColor c = seen.pixelColor(x, y);
    return std::abs(c.red() - blue.red()) + std::abs(c.green() - blue.green()) + std::abs(c.blue() - blue.blue()) < 90;
  };
  // Along the middle half of each side, the line within three pixels of the edge.
  struct Side {
    const char* name;
    bool horizontal;
    int at;
  };
  const Side sides[] = {{"top", true, 0}, {"bottom", true, seen.height() - 4},
                        {"left", false, 0}, {"right", false, seen.width() - 4}};
  QStringList missing;
  for (const Side& side : sides) {
    const int length = side.horizontal ? seen.width() : seen.height();
    int hit = 0, looked = 0;
    for (int k = length / 4; k < length * 3 / 4; ++k, ++looked) {
      bool found = false;
      for (int d = 0; d < 4 && !found; ++d)
        found = side.horizontal ? isBlue(k, side.at + d) : isBlue(side.at + d, k);
      hit += found ? 1 : 0;
    }
    if (looked == 0 || hit * 10 < looked * 9) missing << QStringLiteral("%1 (%2 of %3)").arg(QString::fromLatin1(side.name)).arg(hit).arg(looked);
  }
  if (!missing.isEmpty() && why) *why = QStringLiteral("the ring is not seen along its ") + missing.join(QStringLiteral(", "));
  if (!missing.isEmpty() && !qEnvironmentVariableIsEmpty("KV_X_SHOTS")) {
    static int n = 0;
    seen.save(qEnvironmentVariable("KV_X_SHOTS") + QStringLiteral("/ring-%1.png").arg(++n));
  }
  return missing.isEmpty();
}

bool contentClearOfFocusRing(QWidget* w, QString* why) {
  XInput* input = XInput::instance();
  if (!input || !w) return false;
  QWidget* ring = app::focusRingOf(w);
  if (ring) ring->hide();
  input->sync();
  QCoreApplication::processEvents();
  input->sync();
  const QImage seen = input->screenImage(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
  if (ring) ring->show();
  if (seen.isNull() || seen.width() < 24 || seen.height() < 24) {
    if (why) *why = QStringLiteral("no picture of the widget");
    return false;
  }
  // The ring's two lines take the five pixels along each edge. Each line of pixels there, along
  // the edge, is one colour where nothing stands on it (the ground, or the widget's own border);
  // pixels apart from that colour are the widget's text or icon.
  constexpr int band = 5;
  const auto apart = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90;
  };
  // Pixels of the line from `from`, `steps` long in the direction (dx, dy), apart from its commonest colour.
  const auto strays = [&](QPoint from, int dx, int dy, int steps) {
    std::map<QRgb, int> counts;
    for (int k = 0; k < steps; ++k) ++counts[seen.pixel(from.x() + k * dx, from.y() + k * dy)];
    QRgb common = 0;
    int most = -1;
    for (const auto& [rgb, n] : counts)
      if (n > most) most = n, common = rgb;
    int off = 0;
    for (int k = 0; k < steps; ++k) off += apart(QColor(seen.pixel(from.x() + k * dx, from.y() + k * dy)), QColor(common)) ? 1 : 0;
    return off;
  };
  QStringList sides;
  int left = 0, right = 0, top = 0, bottom = 0;
  const int width = seen.width(), h = seen.height();
  // Away from the corners, which a rounded border turns.
  constexpr int corner = 10;
  for (int d = 0; d < band; ++d) {
    left += strays(QPoint(d, corner), 0, 1, h - 2 * corner);
    right += strays(QPoint(width - 1 - d, corner), 0, 1, h - 2 * corner);
    top += strays(QPoint(corner, d), 1, 0, width - 2 * corner);
    bottom += strays(QPoint(corner, h - 1 - d), 1, 0, width - 2 * corner);
  }
  if (left > 2) sides << QStringLiteral("left (%1 pixels)").arg(left);
  if (right > 2) sides << QStringLiteral("right (%1 pixels)").arg(right);
  if (top > 2) sides << QStringLiteral("top (%1 pixels)").arg(top);
  if (bottom > 2) sides << QStringLiteral("bottom (%1 pixels)").arg(bottom);
  if (!sides.isEmpty() && why) *why = QStringLiteral("the widget's own drawing runs under its ring at the ") + sides.join(QStringLiteral(", "));
  if (!sides.isEmpty() && !qEnvironmentVariableIsEmpty("KV_X_SHOTS")) {
    static int n = 0;
    seen.save(qEnvironmentVariable("KV_X_SHOTS") + QStringLiteral("/under-ring-%1.png").arg(++n));
  }
  return sides.isEmpty();
}

}  // namespace kv::test
