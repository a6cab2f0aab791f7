#pragma once
// Views shared by the sign-in, business creation, restore and dashboard pages: the busy view
// (a spinner and the state's message), the centred form column, and a question dialog.
#include <functional>
#include <vector>

#include <QLabel>
#include <QTimer>
#include <QWidget>

class QVBoxLayout;

namespace kv::app {

// An indeterminate circular progress spinner in the accent blue.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

// Centred: the spinner and below it the message (accent blue, 14).
class BusyView : public QWidget {
  Q_OBJECT
 public:
  explicit BusyView(QWidget* parent = nullptr);
  void setMessage(const QString& message) { message_->setText(message); }
  QString message() const { return message_->text(); }

 private:
  QLabel* message_;
};

// A column 456 wide and centred (the full width with 16 of side padding for a phone held
// upright); `column` receives its layout.
QWidget* centredColumn(QWidget* parent, QVBoxLayout** column);

// A dialog over the window of `context`: a title, a text and two text buttons; `onYes` runs
// after the second one. Tapping outside closes it like the first.
void showQuestion(QWidget* context, const QString& title, const QString& text, const QString& noText,
                  const QString& yesText, std::function<void()> onYes);

// The same with a button per choice, in order (the last one stands out); each closes the dialog
// and runs its action. Tapping outside or Esc closes it and runs nothing.
struct Choice {
  QString text;
  std::function<void()> action;
};
void showChoices(QWidget* context, const QString& title, const QString& text, std::vector<Choice> choices);

}  // namespace kv::app
