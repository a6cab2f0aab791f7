#pragma once
// Waits until the application has nothing left to do of its own accord: no database job queued or
// running, no posted event unhandled, no deletion pending, no short single-shot timer still to
// fire (a page's first focus, a drawer's slide, a reveal after a layout), no animation running,
// no frame waiting to be drawn, and on the tests' X server everything the server sent read and
// handled. The tests that drive the program rest their waits on this state, never on a length of
// time: a loaded machine makes them last longer, not fail.
//
// Timers of a second or more are left out: they are behaviours of their own (a message's time on
// screen, a countdown, a time-out), which a test waits for by what they do. So are repeating
// timers (a cursor's blink, a connectivity check, a spinner) and endless animations (a loading
// shimmer, a busy bar), which never end; the navigator's look for a page's first field, which
// repeats a bounded number of times, is counted.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "shell/database_worker.h"

namespace kv::test {

// A round trip through the window system that returns once the window manager and then the
// application have handled what the server had so far, and says where the window system and the
// application still disagree (a window shown but not yet mapped or exposed, the keyboard focus
// handed to another window): "" when they agree. Set by the X tests' harness, none elsewhere.
inline std::function<std::string()>& windowSystemRoundTrip() {
  static std::function<std::string()> roundTrip;
  return roundTrip;
}

namespace quiet_detail {

constexpr int kShortTimerMs = 999;  // a second or more is a behaviour of its own
constexpr int kFrameTimerMs = 16;

inline std::string nameOf(const QObject* o) {
  std::string name = o->metaObject()->className();
  if (!o->objectName().isEmpty()) name += " \"" + o->objectName().toStdString() + "\"";
  return name;
}

// Counts the events that carry work posted to the user-interface thread: queued calls (the
// database worker's answers, a zero-time timer, a queued signal), deletions, layouts and the
// application's own events. A turn of the event loop that handled none of them left nothing behind.
// Queued calls to the application object itself are left out: the X harness's round trip
// (XInput::sync) is made of them.
class PostedWork : public QObject {
 public:
  static std::uint64_t handled() {
    static QPointer<PostedWork> counter;
    if (!counter) {
      counter = new PostedWork(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(counter);
    }
    return counter->count_;
  }
  // The last such event, for a failure's message.
  static std::string last() { return lastSeen(); }

 protected:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MetaCall && watched != QCoreApplication::instance()) || type == QEvent::DeferredDelete ||
        type == QEvent::LayoutRequest ||
        (type >= QEvent::User && type <= QEvent::MaxUser)) {
      ++count_;
      lastSeen() = "event " + std::to_string(static_cast<int>(type)) + " to " + nameOf(watched);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static std::string& lastSeen() {
    static std::string seen;
    return seen;
  }
  std::uint64_t count_ = 0;
};

// The objects the application's own timers and animations hang from.
inline std::vector<QObject*> roots() {
  std::vector<QObject*> all{QCoreApplication::instance()};
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    for (QWidget* w : QApplication::topLevelWidgets()) all.push_back(w);
  return all;
}

}  // namespace quiet_detail

// What keeps the application busy now besides the database worker, "" when nothing does.
inline std::string stillBusy() {
  using namespace quiet_detail;
  std::vector<std::string> busy;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  // QTimer::singleShot's timers hang from the dispatcher until they fire.
  if (dispatcher)
    for (QObject* child : dispatcher->children())
      for (const auto& timer : dispatcher->registeredTimers(child))
        if (timer.interval <= kShortTimerMs)
          busy.push_back("a single-shot timer of " + std::to_string(timer.interval) + " ms");
  for (QObject* root : roots()) {
    for (QTimer* timer : root->findChildren<QTimer*>()) {
      if (!timer->isActive() || timer->interval() > kShortTimerMs) continue;
      const bool boundedRepeat = timer->objectName() == QLatin1String("firstFocusTimer");
      if (timer->isSingleShot() || boundedRepeat)
        busy.push_back("a " + std::to_string(timer->interval()) + " ms timer of " +
                       (timer->parent() ? nameOf(timer->parent()) : std::string("the application")));
    }
    for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
      if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0 && !animation->group())
        busy.push_back("an animation of " + (animation->parent() ? nameOf(animation->parent()) : std::string("?")));
  }
  if (dispatcher && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    for (QWindow* window : QGuiApplication::allWindows())
      for (const auto& timer : dispatcher->registeredTimers(window))
        if (timer.interval <= kFrameTimerMs) busy.push_back("a frame of the window " + nameOf(window) + " to draw");
  std::string said;
  for (const std::string& b : busy) said += (said.empty() ? "" : "; ") + b;
  return said;
}

// Waits until the application is quiet (above), running its event loop, for at most `deadlineMs`
// (30 s: a busy machine needs it; a passing test never waits that long). False when it was still
// busy then, with what kept it so in `busy`.
inline bool waitForQuiet(std::string* busy = nullptr, int deadlineMs = 30000) {
  using quiet_detail::PostedWork;
  app::DatabaseWorker& worker = app::DatabaseWorker::instance();
  QDeadlineTimer deadline(deadlineMs);
  int quietTurns = 0;
  for (;;) {
    const std::uint64_t sentBefore = worker.sent();
    const std::uint64_t handledBefore = PostedWork::handled();
    worker.drain();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::string now = stillBusy();
    if (const auto& roundTrip = windowSystemRoundTrip())
      if (const std::string windows = roundTrip(); !windows.empty()) now += (now.empty() ? "" : "; ") + windows;
    // Quiet over two turns in a row that handled no posted work: what the work before them posted
    // has been handled too.
    if (now.empty() && worker.sent() == sentBefore && PostedWork::handled() == handledBefore) {
      if (++quietTurns >= 2) return true;
      continue;
    }
    quietTurns = 0;
    if (deadline.hasExpired()) {
      if (busy)
        *busy = !now.empty()                   ? now
                : worker.sent() != sentBefore ? std::string("the database worker, sent new jobs on every turn")
                                               : "work posted to the event loop on every turn (the last: " +
                                                     PostedWork::last() + ")";
      return false;
    }
    if (!now.empty()) {
      // A timer or an animation still to run: wait for the next event (its own, at the latest),
      // woken in any case before the deadline.
      QTimer wake;
      wake.setSingleShot(true);
      wake.start(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, quiet_detail::kShortTimerMs)));
      QEventLoop().processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
  }
}

// A pause of the person's own, for a behaviour that is a time (two clicks further apart than a
// double-click's interval, a message that outlasts any message's time): never a wait for the
// program, which waitForQuiet is.
inline void pauseFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Waits as waitForQuiet does; a failure of the test, saying what was still busy, when the
// application did not come quiet.
inline void settleQuiet() {
  std::string busy;
  if (!waitForQuiet(&busy)) ADD_FAILURE() << "The application was still busy after 30 s: " << busy;
}

}  // namespace kv::test
