#pragma once
// A one-line text field with a box of suggestions below it. While the field has the focus the
// box lists what the caller's suggestions function answers for the current text, asked again
// 300 ms after the text stops changing. Choosing a suggestion (mouse or keyboard) unfocuses the
// field, closes the box and hands the suggestion to the caller, which sets the text it wants.
#include <functional>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QListWidget;
class QLabel;

namespace kv::app::editor {

struct SuggestFieldSettings {
  QString hintText;
  int maxLength = 200;
  std::function<void(const QString&)> onChanged;
};

// The element type is erased: suggestions are indexes into the caller's last answer.
class SuggestField : public QLineEdit {
  Q_OBJECT
 public:
  // The answer for a text: the rows' texts and whether each is shown in the accent colour.
  struct Row {
    QString text;
    bool accent = false;
  };
  using Suggestions = std::function<std::vector<Row>(const QString& text)>;
  using Choice = std::function<void(QLineEdit& field, int index)>;

  SuggestField(Suggestions suggestions, Choice onChoice, SuggestFieldSettings settings = {}, QWidget* parent = nullptr);
  ~SuggestField() override;

  // What the box shows now (tests): the rows, "No Items Found!", "Error: …" or nothing.
  QStringList shownRows() const;
  bool boxOpen() const;
  // Asks now, without the wait (tests and the first opening).
  void askNow();
  void choose(int index);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void openBox();
  void closeBox();
  void placeBox();

  Suggestions suggestions_;
  Choice onChoice_;
  SuggestFieldSettings settings_;
  QTimer wait_;
  QPointer<QListWidget> box_;
  std::vector<Row> answer_;
};

}  // namespace kv::app::editor
