#pragma once
// A one-line text field with a box of suggestions below it (above it when the window has no room
// for several rows there), at least as wide as the field and as its widest row, and never over
// the field. The box opens when the user asks for it: a key typed, F4 or Alt+Down, a click, and
// on a picker (a field whose text only searches its choices) Enter or Space; a field reached by
// Tab, Shift+Tab or the program stays closed, so that passing through opens nothing. The box
// lists what the caller's suggestions function answers for the current text, asked again 30 ms
// after the text stops changing; a picker opened otherwise than by typing, every choice. The box shows
// its current row from the start: the suggestion naming what the field holds, else, for a typed
// text or a list asked for (a click, F4, Alt+Down, a picker's Enter or Space), the first
// suggestion (below an add entry, which is never current by itself); a field emptied by typing
// marks none. Down and Up move from it, Enter chooses it (waiting for the answer to the
// text as typed when the last keys are still being asked about); Enter goes on to the form only
// when the box shows no current row. Esc, F4 and a click outside close the box. Choosing a
// suggestion (mouse or keyboard) unfocuses the field, closes the box and hands the suggestion to
// the caller, which sets the text it wants: the field holds the text the box answered meanwhile.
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
  // The text only searches the field's choices (a unit, a rate): Enter and Space open the box.
  bool picker = false;
  // The row naming the field's choice, where the field shows it otherwise (a rate as a figure);
  // none given, the field's text.
  std::function<QString()> shownChoice;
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
  // The text the box's rows answer: what was typed, or empty when the box shows every choice.
  // A choice's index counts in the caller's list for this text.
  QString searched() const { return answeredFor_; }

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
  // Opens the box asked for by a key or a click (not by typing).
  void openAsked();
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
  bool allChoices_ = false;  // the box was asked for without a text: it answers every choice
  bool openedByAsking_ = false;  // opened by a click or a key that asks for the list, nothing typed since
  QString asked_;            // the text of the request in flight
  QString answeredFor_;      // the text the box's answer is for
};

}  // namespace kv::app::editor
