#pragma once
// The text drop-down of the forms, drawn in the shared rounded frame.
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;

namespace kv::app {

class BoxContainer;

struct CustomDropDownOptions {
  QString value = {};  // the selected text; empty: none
  QString hintText = {};
  std::function<void(const QString&)> onChanged = {};
  QStringList items = {};
  std::optional<unsigned> borderColor = {};  // the border grey when none
  bool isFloatingLabel = false;
  int labelPadding = 16;
  int rightPadding = 8;
  QString emptyText = {};  // the row an empty list shows; "Nothing to choose" when none
};

// Shows the parent's value (or the hint) and offers the item texts in a white menu at most 200
// high; the parent stores the chosen text and rebuilds the drop-down with it. The menu follows
// the pop-up conventions of popup_list.h (keys, closing, a row saying an empty list is empty).
class CustomDropDown : public QWidget {
  Q_OBJECT
 public:
  explicit CustomDropDown(CustomDropDownOptions options, QWidget* parent = nullptr);

  bool isOpen() const { return open_; }
  QString shownText() const;
  bool hintShown() const { return options_.value.isEmpty(); }
  bool floatingLabelShown() const;
  unsigned arrowColor() const;
  BoxContainer* box() const { return box_; }
  // Opens the menu (as a click does); returns its list.
  QListWidget* openMenu();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setOpen(bool open);
  CustomDropDownOptions options_;
  BoxContainer* box_;
  QPushButton* button_;
  QLabel* text_;
  QLabel* arrow_;
  QLabel* label_;
  QPointer<QListWidget> menu_;
  bool open_ = false;
};

}  // namespace kv::app
