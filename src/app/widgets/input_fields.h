#pragma once
// The shared input views every form is built from, so that fields look and behave alike on every
// screen: on phones and tablets full-width boxes with their own border, on desktop types
// narrower outlined fields. None of them validates, stores or shows messages itself.
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "data/codes.h"
#include "data/metadata.h"
#include "shell/formats.h"

class QComboBox;
class QFrame;
class QLabel;
class QToolButton;
class QHBoxLayout;

namespace kv::app {

class DialogOverlay;

enum class KeyboardType { text, number, phone, emailAddress, multiline };

// Makes `edit` a number field of the kind. An edit, typed or pasted, whose text would be no
// number of the kind is refused whole: the field keeps its last text. A refused text of more than
// one character at once (a paste, a drop) is named in an error message over the field, never
// reduced to the digits it holds; blanks around a pasted number are dropped. A refused key is
// named and dropped alone: the keys after it are taken ("12a3" is 123), save where they would
// make another number (the digits after a point in a figure of whole numbers). In a figure (a
// kind bounded by `largest`: an amount, price or quantity) a comma typed after a digit of the
// whole part is digit grouping and taken without a word ("1,00,000" is 100000). A lone "."
// becomes "0.". The field's own length limit is lifted: the kind's limit refuses a longer paste
// whole instead of cutting it.
void makeNumberField(QLineEdit* edit, NumberKind kind);

// A line edit that runs input formatters on every edit (typed or pasted), keeping the text and
// selection they return.
class FormattedLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit FormattedLineEdit(QWidget* parent = nullptr);
  void setFormatters(std::vector<TextInputFormatter> formatters) { formatters_ = std::move(formatters); }
  void setTextKeepingFormat(const QString& text);

 signals:
  // After every edit, with the text the formatters kept (listen to this, not textEdited).
  void edited(const QString& text);

 private:
  void onEdited(const QString& text);
  std::vector<TextInputFormatter> formatters_;
  TextEditingValue last_;
};

// The several-line counterpart (fields with more than one line): the same formatters, a length
// limit, and a height of `lines` lines of text.
class FormattedTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  FormattedTextEdit(int lines, QWidget* parent = nullptr);
  void setFormatters(std::vector<TextInputFormatter> formatters) { formatters_ = std::move(formatters); }
  void setMaxLength(int length) { maxLength_ = length; }
  void setTextKeepingFormat(const QString& text);
  QString text() const { return toPlainText(); }

 signals:
  void edited(const QString& text);

 private:
  void onChanged();
  std::vector<TextInputFormatter> formatters_;
  TextEditingValue last_;
  int maxLength_ = 0;
  bool applying_ = false;
};

// The look shared by the fields: a rounded box (radius 8) whose border is the accent blue while
// the field has the focus and otherwise the caller's colour or the border grey, a floating label
// (grey 0xFF6C6C6C, 10 on phones and tablets, 14 on desktop types) and 16-point text.
class FieldFrame : public QWidget {
  Q_OBJECT
 public:
  explicit FieldFrame(QWidget* parent = nullptr);
  QFrame* box() const { return box_; }
  QHBoxLayout* row() const { return row_; }
  void setLabel(const QString& label);
  void setBorderColor(std::optional<unsigned> color);
  void setFocused(bool focused);
  bool focused() const { return focused_; }
  // The label floats above the text while it has the focus or a text.
  void setLabelFloating(bool floating);
  QLabel* floatingLabel() const { return label_; }

 protected:
  void restyle();
  QFrame* box_;
  QLabel* label_;
  QHBoxLayout* row_;
  std::optional<unsigned> border_;
  bool focused_ = false;
  bool plainBorder_ = false;  // the unidentified screen type: the toolkit's plain border
};

struct CommonInputTextFieldOptions {
  std::optional<QString> hintText = {};
  std::optional<QString> initialValue = {};
  std::optional<QString> labelText = {};
  std::optional<unsigned> borderColor = {};
  bool changeOnFocus = false;
  bool enabled = true;
  int horizontalPadding = 16;
  std::optional<QString> imagePathOfSuffixIcon = {};
  bool isDesktopCaps = false;
  bool isOnlyDigits = false;
  KeyboardType keyboardType = KeyboardType::text;
  int maxLength = 200;
  int maxLines = 1;
  bool obscureText = false;
  std::function<void(const QString&)> onChanged = {};
  std::function<void(bool)> onFocusChange = {};
  std::optional<unsigned> suffixIconColor = {};
  std::function<void()> suffixIconOnTap = {};
};

// A labelled text field that keeps its own text, starting from `initialValue`.
class CommonInputTextField : public FieldFrame {
  Q_OBJECT
 public:
  explicit CommonInputTextField(CommonInputTextFieldOptions options, QWidget* parent = nullptr);

  QString text() const;
  // The one-line editor; null for a field of several lines, which uses textEdit().
  FormattedLineEdit* lineEdit() const { return edit_; }
  FormattedTextEdit* textEdit() const { return multi_; }
  QToolButton* suffixButton() const { return suffix_; }
  // The length limit in force (16 for a number keyboard left at the default 200).
  int effectiveMaxLength() const;
  bool textHidden() const;
  void applyScreenType();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateEcho();
  // The width that shows the hint whole in the field; 0 without a hint.
  int hintWidth() const;
  CommonInputTextFieldOptions options_;
  FormattedLineEdit* edit_ = nullptr;
  FormattedTextEdit* multi_ = nullptr;
  QToolButton* suffix_ = nullptr;
};

struct CustomTextFormFieldOptions {
  std::optional<unsigned> borderColor = {};
  bool changeOnFocus = false;
  bool enabled = true;
  std::optional<QString> imagePathOfSuffixIcon = {};
  bool isCaps = false;
  KeyboardType keyboardType = KeyboardType::text;
  bool isOnlyDigits = false;  // a number keyboard takes digits only
  int maxLength = 200;
  bool obscureText = false;
  std::function<void(const QString&)> onChanged = {};
  std::function<void(bool)> onFocusChange = {};
  std::function<void()> suffixIcononTap = {};
};

// A labelled one-line field editing a caller's line edit (which holds the text); full width on
// every screen type; no input formatters.
class CustomTextFormField : public FieldFrame {
  Q_OBJECT
 public:
  CustomTextFormField(const QString& hintText, const QString& labelText, QLineEdit* controller,
                      CustomTextFormFieldOptions options = {}, QWidget* parent = nullptr);
  QLineEdit* lineEdit() const { return edit_; }
  bool textHidden() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateEcho();
  CustomTextFormFieldOptions options_;
  QLineEdit* edit_;
};

// Opens the date picker over the window of `context` with `initial` selected, offering dates from
// 1 August 2015 to 1 August 2045; `done` gets the chosen date, or none when it is cancelled. A
// date may be typed ("dd/mm/yyyy") in the line above the calendar; digits typed on the calendar
// go there, and `typed` (what was typed on the field that opened it) starts it.
DialogOverlay* showAppDatePicker(QWidget* context, QDate initial, std::function<void(std::optional<QDate>)> done,
                                 const QString& typed = {});
// A date typed as "dd/mm/yyyy" (or d/m/yyyy, ddmmyyyy, with "-" or "."), none when it is none.
std::optional<QDate> typedDate(const QString& text);

// Opens the time picker over the window of `context` with `initial` shown; `done` gets the chosen
// time at "OK", or none when the picker is cancelled or dismissed.
DialogOverlay* showAppTimePicker(QWidget* context, QTime initial, std::function<void(std::optional<QTime>)> done);

// What the lists' date-range pickers do differently.
struct DateRangePickerOptions {
  // A last day tapped before the first: the two swap (true), or it starts the range again.
  bool earlierDaySwaps = false;
  // "Save" waits for the last day (true), or takes the first alone as a one-day range.
  bool saveNeedsLastDay = false;
  // How the picked days are written above the calendar, and the words while they are not picked.
  const char* dateFormat = "MMM dd";
  QString startHint = QStringLiteral("Start date");
  QString endHint = QStringLiteral("End date");
  // The box: 400 wide and this high at most (less where the window is lower), on desktop
  // platforms only or everywhere.
  int boxHeight = 600;
  bool boxEverywhere = false;
};

// Opens the date-range picker over the window of `context`, nothing preselected, offering dates
// from 1 August 2015 to 1 August 2045, in a box of 400 by 600 in the middle of the window on
// desktop platforms (see the options). The first tap picks the first day, the next one the last
// day, a third starts again; "Save" hands `done` the range, "Cancel" or a tap beside the box none.
using DateRange = std::pair<QDate, QDate>;
DialogOverlay* showDateRangePicker(QWidget* context, std::function<void(std::optional<DateRange>)> done,
                                   const DateRangePickerOptions& options = {});

// A date shown in "dd/MM/yyyy" that is not typed into in place; tapping it (or Enter, Space,
// Alt+Down, F4) opens the date picker, and a digit typed on it opens the picker with the digit
// in its date line.
class CommonDateField : public FieldFrame {
  Q_OBJECT
 public:
  CommonDateField(const QString& labelText, std::optional<QDate> initialDate,
                  std::function<void(std::optional<QDate>)> onDate, QWidget* parent = nullptr);
  QString shownText() const;
  std::optional<QDate> pickedDate() const { return picked_; }
  // Opens the picker (as a tap does), its date line starting with `typed`; returns it.
  DialogOverlay* openPicker(const QString& typed = {});
  void applyScreenType();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  std::optional<QDate> initial_;
  std::optional<QDate> picked_;
  std::function<void(std::optional<QDate>)> onDate_;
  QLineEdit* edit_;
};

// An element of a TextFormFieldWithDropdown's list.
using DropdownItem = std::variant<QString, data::InventoryUnit, data::TaxType, data::FlatPercentageOptions>;
// The value and the shown text of an element.
std::pair<QString, QString> dropdownEntry(const DropdownItem& item);

struct TextFormFieldWithDropdownOptions {
  bool enabled = true;
  std::function<void(const QString&)> onChanged = {};
  bool showDropDown = true;
  KeyboardType textInputType = KeyboardType::text;
};

// A text field with a drop-down at its right end.
class TextFormFieldWithDropdown : public QWidget {
  Q_OBJECT
 public:
  TextFormFieldWithDropdown(const QString& dropdownHint, std::function<void(const QString&)> onDropdownChanged,
                            std::optional<QString> selectedValue, const QString& hintText, const QString& initialText,
                            std::vector<DropdownItem> dropdownItems, const QString& labelText,
                            TextFormFieldWithDropdownOptions options = {}, QWidget* parent = nullptr);
  FormattedLineEdit* lineEdit() const { return edit_; }
  QComboBox* dropDown() const { return combo_; }
  void applyScreenType();

 private:
  FormattedLineEdit* edit_;
  QComboBox* combo_ = nullptr;
  QLabel* dropdownLabel_ = nullptr;
};

// A one-line search field with the search icon at its left.
class SearchBar : public FieldFrame {
  Q_OBJECT
 public:
  SearchBar(std::function<void(const QString&)> onChanged, unsigned iconAndHintColor, const QString& hintText,
            QLineEdit* controller, QWidget* trailing = nullptr, std::optional<unsigned> borderColor = {},
            QWidget* parent = nullptr);
  QLineEdit* lineEdit() const { return edit_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_;
};

// A tappable box with a text in hint grey and the calendar icon at its right.
class BoxWithSuffixIcon : public QFrame {
  Q_OBJECT
 public:
  BoxWithSuffixIcon(const QString& text, std::function<void()> onTap, double iconWidth, double iconHeight,
                    std::optional<unsigned> borderColor = {}, QWidget* parent = nullptr);
  // The text is a value (a chosen date), drawn in the text colour and not in the grey of a hint.
  void showAsValue();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
};

// A row 50 high: a 20×20 check box (radius 5, filled with the accent blue when checked), a gap
// of 4 and the label (16, medium). Tapping the row or the box calls onTap.
QWidget* customCheckBox(bool value, std::function<void()> onTap, const QString& label, QWidget* parent = nullptr);

// A radio button selected when `value` is true, followed by the label; tapping an unselected
// button calls onChanged with the button's value. The radios of one parent are one Tab stop;
// Space chooses the focused one, the arrows move to the next one and choose it.
class CustomRadioTile : public QWidget {
  Q_OBJECT
 public:
  CustomRadioTile(bool value, const QString& label, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  // As a tap: an unselected radio calls onChanged.
  void choose();
  // A radio that says how a field beside it is taken (how an amount goes to the bills): text typed
  // on the radio goes into `field`, which takes the focus, instead of being dropped.
  void passTypingTo(QLineEdit* field);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool value_;
  QString label_;
  std::function<void(bool)> onChanged_;
  QPointer<QLineEdit> typingTo_;
};

}  // namespace kv::app
