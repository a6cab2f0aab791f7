#pragma once
// The one way messages reach the user: a coloured bar at the bottom of the window. A new bar
// waits behind the one shown by the same window.
#include <deque>
#include <functional>
#include <string>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace kv::app {

enum class SnackBarTypes { error, success, info };

// "SnackBarTypes." followed by the value's name.
std::string toString(SnackBarTypes type);
unsigned snackBarColor(SnackBarTypes type);

// Shows `text` in the message area of the window that holds `context` (the root window when
// `context` is null), for `durationInSeconds` seconds, a long text for longer (see below). An
// error has no time of its own: it stays until the user's next key or click (whatever the caller
// asked for); a message given after it waits at least kErrorSeconds behind it.
constexpr int kErrorSeconds = 4;
// A message stays at least as long as it takes to read it at kReadCharsPerSecond, up to
// kLongestSeconds (a path of a hundred characters stays five seconds).
constexpr int kReadCharsPerSecond = 20;
constexpr int kLongestSeconds = 10;
void showSnackBar(QWidget* context, const QString& text, SnackBarTypes type, int durationInSeconds = 1);

// An error about one field: the error bar, and the focus on the field (scrolled into sight), so
// that the user corrects it at once.
void showFieldError(QWidget* field, const QString& text);

// The field of the form round `context` (its dialog, else its page) that an error message of a
// form's check names ("Please enter party name", "Please select a Organisation type", "Invalid
// GSTIN"): the field whose label, hint or name holds most of the message's own words. A field may
// also name the messages that are its own, by the property "kvErrors" (a list of texts any of
// which the message holds). None when the message asks for nothing or names no field. An error
// bar shown over a form puts the focus there.
QWidget* fieldOfError(QWidget* context, const QString& message);

// Sees every message given to showSnackBar, shown or not (tests). Returns the previous observer.
using SnackBarObserver = std::function<void(const QString& text, SnackBarTypes type, int durationInSeconds)>;
SnackBarObserver setSnackBarObserver(SnackBarObserver observer);

// The message area of one window: shows one bar at a time, queues the rest.
class SnackBarHost : public QWidget {
  Q_OBJECT
 public:
  explicit SnackBarHost(QWidget* window);

  // The host of a window, made on first use.
  static SnackBarHost* of(QWidget* window);

  void enqueue(const QString& text, SnackBarTypes type, int durationInSeconds);

  // What is shown now (empty when nothing) and how many wait; how long it shows at least.
  QString currentText() const { return showing_ ? current_.text : QString(); }
  SnackBarTypes currentType() const { return current_.type; }
  int currentDurationSeconds() const { return current_.seconds; }
  int queued() const { return static_cast<int>(queue_.size()); }
  // Ends the bar shown now and shows the next one.
  void dismissCurrent();
  // What the bar's timer runs: a message goes; an error makes way for a message waiting behind
  // it, else goes on waiting for the next key or click.
  void shownLongEnough();
  // An error bar on show, waiting for the user's next action: the next key or click ends it.
  bool waitsForAction() const { return showing_ && current_.type == SnackBarTypes::error && armed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Message {
    QString text;
    SnackBarTypes type = SnackBarTypes::info;
    int seconds = 1;
  };
  void showNext();
  void place();

  std::deque<Message> queue_;
  Message current_;
  bool showing_ = false;
  bool readEnough_ = false;  // an error shown at least kErrorSeconds: a new message takes its place
  // An error shown and seen by the event loop once: keys and clicks from then on are the user's
  // answer to it (not the ones already on their way when it came).
  bool armed_ = false;
  QTimer timer_;
  QTimer follow_;
  QWidget* bar_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace kv::app
