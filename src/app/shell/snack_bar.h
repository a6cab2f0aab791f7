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
// `context` is null), for `durationInSeconds` seconds.
void showSnackBar(QWidget* context, const QString& text, SnackBarTypes type, int durationInSeconds = 1);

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

  // What is shown now (empty when nothing) and how many wait.
  QString currentText() const { return showing_ ? current_.text : QString(); }
  SnackBarTypes currentType() const { return current_.type; }
  int currentDurationSeconds() const { return current_.seconds; }
  int queued() const { return static_cast<int>(queue_.size()); }
  // Ends the bar shown now (as its timer does) and shows the next one.
  void dismissCurrent();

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
  QTimer timer_;
  QTimer follow_;
  QWidget* bar_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace kv::app
