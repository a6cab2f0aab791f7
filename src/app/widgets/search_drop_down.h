#pragma once
// The pickers of the forms over a list of named entries (units, accounts, GST rates, ...): the
// label is the hint while nothing is chosen and a small caption above the chosen entry's name
// otherwise. With search, a field above the open list keeps the entries whose name holds the
// typed text, ignoring case.
#include <functional>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QFrame;

namespace kv::app {

class BoxContainer;

struct CommonSearchDropDownOptions {
  QString label = {};
  QStringList items = {};  // the entries' shown names
  int selected = -1;       // none
  // Called with the position of the chosen entry in `items`.
  std::function<void(int)> onChanged = {};
  bool search = false;
  QString searchHint = {};
};

class CommonSearchDropDown : public QWidget {
  Q_OBJECT
 public:
  explicit CommonSearchDropDown(CommonSearchDropDownOptions options, QWidget* parent = nullptr);

  // Shows another entry as chosen (-1: none).
  void setSelected(int index);
  QString shownText() const;
  bool captionShown() const;
  // Opens the list (as a click does); returns it.
  QListWidget* openList();
  // The search field of the open list (null without search or when closed).
  QLineEdit* searchField() const { return search_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void filter(const QString& text);
  CommonSearchDropDownOptions options_;
  BoxContainer* box_;
  QLabel* caption_;
  QLabel* text_;
  QPointer<QFrame> popup_;
  QPointer<QListWidget> list_;
  QPointer<QLineEdit> search_;
};

}  // namespace kv::app
