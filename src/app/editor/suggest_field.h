#pragma once
// A one-line text field with a box of suggestions below it (above it when the window has more
// room there), as wide as the field and tall enough for six rows at least. While the field has
// the focus the box lists what the caller's suggestions function answers for the current text,
// asked again 30 ms after the text stops changing; a field focused by the program (a screen
// opening with it) waits for the first key. The box shows its current row from the start: the
// suggestion naming what the field holds, else the first suggestion (below an add entry, which
// is never current by itself). Down and Up move from it, Enter chooses it (waiting for the
// answer to the text as typed when the last keys are still being asked about); Enter goes on to
// the form only when the box shows no choice. Esc and a click outside close the box. Choosing a suggestion (mouse or keyboard) unfocuses the field, closes the box and hands
// the suggestion to the caller, which sets the text it wants.
//
// The lookup runs on the database worker, never on the user-interface thread: the caller's
// function takes the text (and a copy of whatever list it searches) on the user-interface thread
// and answers the lookup to run there. While an answer is awaited the box shows the previous
// answer (or "Loading…"); text typed meanwhile is kept as one queued request, asked once the
// answer is in, for the latest text. An answer that arrives after the field lost the focus opens
// no box.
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
    bool action = false;  // an entry that starts something (adding a party) rather than a choice
  };
  // The search itself, run on the database worker; it must only use what it holds.
  using Lookup = std::function<std::vector<Row>()>;
  // Called on the user-interface thread with the text; answers the lookup for it.
  using Suggestions = std::function<Lookup(const QString& text)>;
  using Choice = std::function<void(QLineEdit& field, int index)>;

  SuggestField(Suggestions suggestions, Choice onChoice, SuggestFieldSettings settings = {}, QWidget* parent = nullptr);
  ~SuggestField() override;

  // What the box shows now (tests): the rows, "No Items Found!", "Error: …", "Loading…" or nothing.
  QStringList shownRows() const;
  bool boxOpen() const;
  // An answer is awaited; another request is queued behind it.
  bool loading() const { return inFlight_; }
  bool requestQueued() const { return queued_; }
  // Asks now, without the wait (tests and the first opening); while an answer is awaited the
  // request is queued instead.
  void askNow();
  void choose(int index);

 signals:
  // The field lost the focus other than by a choice (Tab, a click elsewhere), with its text.
  void leftWithoutChoice(const QString& text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void openBox();
  void closeBox();
  void placeBox();
  // Fills the box from answer_ (or the error, or the loading row).
  void render(const QString& error);
  void answered(std::vector<Row> rows, const QString& error);
  // The box answers the text as it stands (nothing asked or awaited for it).
  bool answerReady() const;
  // The row the box shows current for its answer: -1 when none is a choice.
  int markedRow() const;

  Suggestions suggestions_;
  Choice onChoice_;
  SuggestFieldSettings settings_;
  QTimer wait_;
  QPointer<QListWidget> box_;
  std::vector<Row> answer_;
  bool answeredOnce_ = false;
  bool inFlight_ = false;
  bool queued_ = false;
  bool choosing_ = false;
  bool enterWaits_ = false;
};

}  // namespace kv::app::editor
