#pragma once
// The program's outermost view: the main window (960 by 640, also its minimum, titled
// "Kv Lumo"), its close confirmation and the lifecycle hooks.
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "shell/application_parts.h"

namespace kv::app {

class ArdenoApp;

inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 640;
inline constexpr const char* kWindowTitle = "Kv Lumo";
inline constexpr const char* kCloseQuestion = "Are you sure you want to close Kv Lumo?";
// The key of the key-value store under which the window keeps its place between runs: its size
// and position, and whether it was maximised.
inline constexpr const char* kWindowPlaceKey = "windowPlace";

// The root context: the main window, through which code without a view of its own finds the
// application-wide state holders, shows messages and opens dialogs. Null before start.
QWidget* rootContext();

// Asks over `window` whether to close it: a dialog named "closeDialog" with kCloseQuestion, "No"
// and "Yes"; "Yes" calls `close`, "No" or a tap outside only closes the dialog. The window only
// declares the question: the shared widgets, which draw the application's dialogs, define it.
// `question` replaces kCloseQuestion when given. Returns the dialog (it deletes itself once
// answered or dismissed).
QWidget* askBeforeClosing(QWidget* window, std::function<void()> close, const QString& question = {});

// Work under way that closing the window or logging out would stop (a party import): while it is
// set, the close and logout questions are its own. While such a question is open the work is held
// short of keeping anything, so that what the question promises stays true until it is answered.
// Set and cleared by that work on the user-interface thread.
class WorkStoppedByLeaving {
 public:
  virtual ~WorkStoppedByLeaving() = default;
  // The questions: whether to stop it, or, once it is keeping its results (it cannot be held any
  // more), the plain question with a word that its results are kept.
  virtual QString closeQuestion() const = 0;
  virtual QString logoutQuestion() const = 0;
  // Holds the work short of keeping anything until release(); false when it is keeping its results
  // already (its questions no longer hold then).
  virtual bool hold() = 0;
  virtual void release() = 0;
  // Stops it, keeping nothing of it; `loggingOut` when the user logs out.
  virtual void stop(bool loggingOut) = 0;
  // `done` on the user-interface thread once the work has ended, stopped or not (while `context`
  // exists).
  virtual void whenEnded(QObject* context, std::function<void()> done) = 0;
};
WorkStoppedByLeaving* workStoppedByLeaving();
void setWorkStoppedByLeaving(WorkStoppedByLeaving* work);

// The work under way held for as long as this object lives (a question open over it): made by the
// question with the question as its parent. held() is null when there was no work to hold, it was
// keeping its results already, or it has ended since.
class HeldWork : public QObject {
 public:
  explicit HeldWork(QObject* parent);
  ~HeldWork() override;
  // The work held, while it is under way.
  WorkStoppedByLeaving* held() const;

 private:
  WorkStoppedByLeaving* work_ = nullptr;
  quint64 serial_ = 0;
};

// Turns the application's lifecycle into two hooks: onInactive when the application is paused
// (hidden or suspended), onDetached when it is about to end. Resumed and inactive do nothing.
class LifecycleWatcher : public QObject {
  Q_OBJECT
 public:
  explicit LifecycleWatcher(QObject* parent = nullptr);
  ~LifecycleWatcher() override;
  virtual void onInactive() = 0;
  virtual void onDetached() = 0;

  // One lifecycle change (from the application, or a test).
  void lifecycleChanged(Qt::ApplicationState state);
};

// The main window. The close request is intercepted: a dialog asks "Are you sure you want to
// close Kv Lumo?" with "No" and "Yes"; only "Yes" closes the window, which ends the program.
class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(QWidget* parent, ApplicationParts parts = applicationParts());
  // The size the window opens at: the one it had when it was last closed (the screen's room when
  // it was maximised), else its minimum. The screen type is known from it before the first view.
  static QSize openingSize();
  ~MyApp() override;

  ArdenoApp& root() { return *root_; }
  // The close dialogs open now (the newest last).
  QList<QWidget*> closeDialogs() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Takes the place the window had when it was last closed, kept within the screen it opens on.
  void restorePlace();
  void keepPlace();
  void askToClose();
  void destroyWindow();

  class State;
  State* state_ = nullptr;  // the lifecycle hooks of the window (both do nothing)
  ArdenoApp* root_ = nullptr;
  bool preventClose_ = false;
};

}  // namespace kv::app
