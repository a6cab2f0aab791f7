#pragma once
// The small views every document editor is assembled from: cards, gaps and dividers, labelled
// desktop boxes, date fields, the searchable drop-down of phones and desktops, the save bar,
// bottom sheets with the one-text sheet, the time picker, and a container that builds its
// content again whenever its controller asks.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "widgets/search_drop_down.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace kv::app {
class Controller;
class DialogOverlay;
class FlowLayout;
}

namespace kv::app::editor {

// The white rounded card of the desktop editors (margin 16, inset 15, soft shadow).
QWidget* desktopCard(QWidget* child);
// A bar 2 high in #EDEDED across the width (nothing when not visible).
QWidget* commonGapWidget(bool visible = true);
QWidget* desktopDivideLine(int padding = 15);
// The look of the editors' line edits and combo boxes.
QString fieldStyle();
// A label above an editor of width × height (the desktop fields are 200 × 48).
QWidget* labelled(const QString& label, QWidget* editor, int width = 200, int height = 48);
// A one-line edit with a first text, hint and limit; `onChange` gets every edit.
QLineEdit* plainLineEdit(const QString& initial, const QString& hint, int maxLength,
                         std::function<void(const QString&)> onChange);

// DesktopTextField: the label above a 200 × 48 field with a grey outline that turns blue while
// focused; `caps` writes what is typed in capitals, `digits` keeps digits only. The line edit is
// named after the label.
QWidget* desktopTextField(const QString& label, const QString& hint, const QString& initial, int maxLength,
                          std::function<void(const QString&)> onChange, bool caps = false, bool digits = false);
// The same as wide as the screen and 52 high, for phones and tablets.
QWidget* phoneTextField(const QString& label, const QString& hint, const QString& initial, int maxLength,
                        std::function<void(const QString&)> onChange, bool caps = false, bool digits = false);

// A frame that reports a click anywhere on it; one that takes the focus reports Enter and Space
// as a click.
class ClickableFrame : public QFrame {
  Q_OBJECT
 public:
  using QFrame::QFrame;
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

QDateTime fromMillis(std::int64_t millis);
std::int64_t toMillis(const QDateTime& date);
// A date box: the text (grey while it is the placeholder) and a calendar icon.
QPushButton* dateBox(const QString& shown, bool placeholder, std::function<void()> onTap);
// desktopDatePickerField: the label above a 200 × 48 box showing the date ("dd/MM/yyyy") or the
// time ("hh:mm aa") of `millis`, or the label in grey when there is none.
QWidget* desktopDatePickerField(const QString& label, bool isTime, std::function<void()> onTap,
                                std::optional<std::int64_t> millis);

// "Cancel" and the confirming button at the right end of a dialog's column: (cancel, confirm).
std::pair<QPushButton*, QPushButton*> dialogButtons(QVBoxLayout* column, const QString& confirm);

// A bottom sheet over the window of `context` holding `content`.
DialogOverlay* showBottomSheet(QWidget* context, QWidget* content);
// commonBottomSheet: "Change " + label with one field (at most `maxLength` characters) and
// "Save"; `done` gets the kept text, or none when the sheet is closed otherwise.
DialogOverlay* commonBottomSheet(QWidget* context, const QString& value, const QString& label,
                                 std::function<void(std::optional<QString>)> done, int maxLength = 16);

// The width of a desktop field that shows a document number: the 200 of the desktop fields, or
// more, so that a number as long as a busy series makes is drawn whole in the fields' 14 px.
int txnNumberFieldWidth();
// desktopTextField for a document number: as long as a series can make, drawn that wide.
QWidget* desktopNumberField(const QString& label, const QString& initial, std::function<void(const QString&)> onChange);

// The editors' searchable drop-down, the shared one in the editors' look: on desktops 200 × 48
// with a light outline and the label's room kept above it, on phones as wide as the screen and 52
// high. The label floats above a chosen value unless `options.caption` says none. Named after
// its label.
CommonSearchDropDown* searchDropDown(CommonSearchDropDownOptions options, bool desktop, QWidget* parent = nullptr);

// BottomSectionCustomWidget: the blue save button on a white band; full width on phones, 216
// wide elsewhere (always full width when `fullWidth`).
class BottomSectionCustomWidget : public QWidget {
  Q_OBJECT
 public:
  BottomSectionCustomWidget(const QString& label, std::function<void()> onTap, bool fullWidth = false,
                            QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }

 private:
  QPushButton* button_;
};

// A view rebuilt from scratch by `build` whenever rebuild() runs or a followed controller
// updates; the rebuild waits for the event loop, so a view may ask for it from its own handler.
class Rebuilder : public QWidget {
  Q_OBJECT
 public:
  explicit Rebuilder(std::function<QWidget*()> build, QWidget* parent = nullptr);
  void follow(Controller* controller);
  void rebuild();
  void rebuildNow();
  QWidget* content() const { return content_; }

 private:
  std::function<QWidget*()> build_;
  QPointer<QWidget> content_;
  bool pending_ = false;
};

// A running progress bar (object name "busy") in the middle of the space it is given.
QWidget* centredProgress();

// A vertical list of widgets (nulls skipped) with the given spacing and no margins.
QWidget* column(std::initializer_list<QWidget*> parts, int spacing = 0);
// A wrapping row as the desktop blocks lay out their fields, over the shared flow layout: each
// field `leftInset` in from what stands before it and `spacing` after it, `runSpacing` between
// runs (15, 15 and 11 unless given). It asks for the room of its fields in one run, at most 900.
class FlowBox : public QWidget {
  Q_OBJECT
 public:
  explicit FlowBox(int spacing = 15, int runSpacing = 15, int leftInset = 11, QWidget* parent = nullptr);
  void add(QWidget* widget);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  FlowLayout* flow_;
  int spacing_, inset_;
};

}  // namespace kv::app::editor
