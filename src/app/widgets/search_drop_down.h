#pragma once
// The one picker of the forms over a list of named entries (units, accounts, states, GST rates,
// parties, ...): the label is the hint while nothing is chosen and a caption of the chosen
// entry's name otherwise. With search, a field above the open list keeps the entries whose name
// holds the typed text, ignoring case. The options cover the looks the forms ask for: the caption
// inside the box (phones) or above it (desktop editors, the cash and bank forms) or not at all, a
// fixed width and height, a disabled state, and an add entry at the head of the list. A list too
// long to hold (a book's parties) is not given whole: the picker asks a search for the entries it
// shows.
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QFrame;
class QPushButton;

namespace kv::app {

class BoxContainer;

struct CommonSearchDropDownOptions {
  // Where the label shows once an entry is chosen.
  enum class Caption {
    inside,  // small, inside the box above the entry's name
    above,   // above the box
    none,    // nowhere: the box shows the entry's name alone
  };
  QString label = {};
  QStringList items = {};  // the entries' shown names
  int selected = -1;       // none
  // Called with the position of the chosen entry in `items`.
  std::function<void(int)> onChanged = {};
  bool search = false;
  QString searchHint = {};
  // The first entry is an add entry: drawn in light blue and never shown as the choice (choosing
  // it still calls onChanged with 0). When `addEntryAlwaysOffered`, a search keeps it too.
  bool addEntry = false;
  bool addEntryAlwaysOffered = false;
  Caption caption = Caption::inside;
  // With the caption above, the room of the caption stays while nothing is chosen, so that
  // neighbouring fields line up.
  bool keepCaptionRoom = false;
  bool enabled = true;
  int width = 0;   // fixed width of the box; 0: as wide as it is given
  int height = 0;  // height of the box; 0: the shared box height (52 on phones held upright, else 48)
  std::optional<unsigned> borderColor = {};  // the box's outline while closed (else the light grey)
  // A list too long to hold: `items` are then only the entries always at the head of the open
  // list (the add entry), and below them come what `lookup` answers for the search text (for an
  // empty text too): the best few entries in order, each with the number onChanged is called with
  // when it is chosen (never one of the head's positions). `selected` is then the chosen entry's
  // number and `selectedText` its name.
  struct Entry {
    int key;
    QString name;
  };
  std::function<std::vector<Entry>(const QString& text)> lookup = {};
  QString selectedText = {};
};

class CommonSearchDropDown : public QWidget {
  Q_OBJECT
 public:
  explicit CommonSearchDropDown(CommonSearchDropDownOptions options, QWidget* parent = nullptr);

  // Shows another entry as chosen (-1: none); with a lookup, `name` is its name.
  void setSelected(int index, const QString& name = {});
  int selected() const { return options_.selected; }
  QString shownText() const;
  bool captionShown() const;
  // Opens the list (as a click does); returns it.
  QListWidget* openList();
  // The search field of the open list (null without search or when closed).
  QLineEdit* searchField() const;
  // Types into the search field of the list (opening it).
  void search(const QString& text);
  // The names the open list shows, in order; choosing the one at `row` (as a click does).
  QStringList shownEntries() const;
  void chooseRow(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool chosen() const;
  void refresh();
  void filter(const QString& text);
  // The rows of the open list asked of the lookup for the text.
  void fillFromLookup(const QString& text);
  void addRow(const QString& name, int key);
  void choose(int index, const QString& name);
  CommonSearchDropDownOptions options_;
  BoxContainer* box_;
  QPushButton* button_;
  QLabel* above_ = nullptr;  // the caption above the box
  QLabel* caption_;          // the caption inside the box
  QLabel* text_;
  QLabel* arrow_;
  QPointer<QFrame> popup_;
  QPointer<QListWidget> list_;
  QPointer<QLineEdit> search_;
};

}  // namespace kv::app
