#include "widgets/input_fields.h"
#include "widgets/month_year_choice.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextCharFormat>
#include <QValidator>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/focus_order.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "shell/regions.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/cut_text.h"
#include "widgets/popup_list.h"

namespace kv::app {

// ---- Number fields -----------------------------------------------------------------------------

namespace {

// Refuses what is no number of its kind, visibly: a refused key or paste is named in a message.
// A refused key is dropped alone and the keys after it are taken as usual ("12a3" is 123, "5 000"
// is 5000, a second point of "1.2.3" leaves 1.23), except where the keys after it would make
// another number: after a point refused by a figure of whole numbers (the "4" of "500.4" would
// make 5004) or a minus refused at the start of a figure that takes no negative one (-500 would
// be 500), what is typed at the same place is refused with it; typing elsewhere, moving the
// caret, deleting or leaving the field ends that. In a figure (an amount, price or quantity) a
// comma typed after a digit of the whole part is digit grouping ("1,00,000", "7,500"): it is
// taken without a word and the field keeps the number without it.
class NumberValidator : public QValidator {
 public:
  NumberValidator(NumberKind kind, QLineEdit* edit) : QValidator(edit), kind_(kind), edit_(edit) {
    last_ = edit->text();
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) {
      last_ = t;
      refusing_ = false;
    });
    connect(edit, &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
      if (refusing_ && now != refusedAt_) refusing_ = false;
    });
    connect(edit, &QLineEdit::editingFinished, this, [this] { refusing_ = false; });
    // The selection an edit replaces (its signal comes after the edit has been validated).
    connect(edit, &QLineEdit::selectionChanged, this, [this] {
      selectionStart_ = edit_ ? edit_->selectionStart() : -1;
      selectionLength_ = edit_ && selectionStart_ >= 0 ? edit_->selectedText().size() : 0;
    });
    connect(edit, &QLineEdit::inputRejected, this, [this] { rejected(); });
  }

  State validate(QString& input, int& pos) const override {
    // What this edit put in, against the text before it.
    qsizetype head = 0;
    qsizetype tail = 0;
    const qsizetype selectionEnd = selectionStart_ + selectionLength_;
    if (selectionStart_ >= 0 && selectionLength_ > 0 && selectionEnd <= last_.size() &&
        input.size() >= last_.size() - selectionLength_ && input.startsWith(last_.left(selectionStart_)) &&
        input.endsWith(last_.mid(selectionEnd))) {
      // What replaced the selection is all that was put in, even where it begins or ends with the
      // characters it replaced (1,23,456.78 pasted over 123456.7).
      head = selectionStart_;
      tail = last_.size() - selectionEnd;
    } else {
      while (head < input.size() && head < last_.size() && input.at(head) == last_.at(head)) ++head;
      while (tail < input.size() - head && tail < last_.size() - head &&
             input.at(input.size() - 1 - tail) == last_.at(last_.size() - 1 - tail))
        ++tail;
    }
    const QString put = input.mid(head, input.size() - head - tail);
    const bool inserted = head + tail == last_.size() && !put.isEmpty();
    if (refusing_ && holding_ && inserted && head == refusedAt_ && !(edit_ && edit_->hasSelectedText())) {
      // Typed on after a refused key: refused with it.
      attempt_ = refused_ + put;
      put_ = put;
      attemptAt_ = head;
      return Invalid;
    }
    if (inserted && put == QStringLiteral(",") && groups(last_, head)) {
      // Digit grouping: the number stays as it was, the caret where the comma went.
      input = last_;
      pos = static_cast<int>(head);
      return Acceptable;
    }
    if (input == QStringLiteral(".") || input == QStringLiteral("-.")) {
      // The point completed with its leading zero, the caret after it.
      if (kind_.decimals > 0 && (input == QStringLiteral(".") || kind_.negative)) {
        input.insert(input.size() - 1, QLatin1Char('0'));
        pos = static_cast<int>(input.size());
        return Acceptable;
      }
    }
    if (isPartialNumber(input, kind_)) return Acceptable;
    if (put.size() > 1) {
      // A pasted number with blanks around it (copied from a table or a message) is the number.
      const QString trimmed = put.trimmed();
      const QString candidate = input.left(head) + trimmed + input.right(tail);
      if (!trimmed.isEmpty() && candidate != input && isPartialNumber(candidate, kind_)) {
        input = candidate;
        pos = static_cast<int>(head + trimmed.size());
        return Acceptable;
      }
    }
    attempt_ = input;
    put_ = put;
    attemptAt_ = head;
    return Invalid;
  }

 private:
  void rejected() {
    const QString put = put_, attempt = attempt_;
    put_.clear();
    attempt_.clear();
    if (!edit_ || !edit_->hasFocus() || attempt.isEmpty()) return;
    if (refusing_) {
      // Still the same refusal (nothing was taken since): the message already shows.
      refused_ = attempt;
      return;
    }
    if (put.size() <= 1) {
      // A key: what was typed so far is named. Only a key that changes what the digits after it
      // mean has what follows it at that place refused too.
      refusing_ = true;
      holding_ = changesWhatFollows(put, attemptAt_);
      refusedAt_ = static_cast<int>(attemptAt_);  // where it was typed (the caret goes back there)
      refused_ = attempt;
      showSnackBar(edit_, refusedNumberMessage(attempt, attempt, kind_), SnackBarTypes::error);
      return;
    }
    showSnackBar(edit_, refusedNumberMessage(put, attempt, kind_), SnackBarTypes::error);
  }

  // A figure: an amount, price or quantity, bounded by what the books hold (no phone number, PIN
  // or account number, whose blanks, dashes and points are separators dropped alone).
  bool figure() const { return kind_.largest > 0; }

  // A comma put at `at` into `text` stands between digits of the whole part of a figure.
  bool groups(const QString& text, qsizetype at) const {
    if (!figure() || at <= 0 || at > text.size() || !text.at(at - 1).isDigit()) return false;
    return !text.left(at).contains(QLatin1Char('.'));
  }

  // A refused key after which the digits typed at the same place would make another number.
  bool changesWhatFollows(const QString& key, qsizetype at) const {
    if (!figure()) return false;
    if (key == QStringLiteral(".")) return kind_.decimals == 0;
    if (key == QStringLiteral("-")) return at == 0 && !kind_.negative;
    return false;
  }

  NumberKind kind_;
  QPointer<QLineEdit> edit_;
  QString last_;
  mutable QString attempt_;
  mutable QString put_;
  mutable qsizetype attemptAt_ = 0;  // where the refused edit put its text
  bool refusing_ = false;   // a key was refused and nothing else happened since
  bool holding_ = false;    // and what is typed at its place is refused with it
  int refusedAt_ = -1;      // where it was typed
  QString refused_;         // the field's text as it would have been with the refused keys
  qsizetype selectionStart_ = -1;  // the field's selection, when it has one
  qsizetype selectionLength_ = 0;
};

}  // namespace

namespace {
// A double-click in a number field selects the whole figure, not the word of it under the pointer
// (the digits after the point of "1.00"), so that what is typed next replaces the figure.
class WholeFigureOnDoubleClick : public QObject {
 public:
  explicit WholeFigureOnDoubleClick(QLineEdit* edit) : QObject(edit), edit_(edit) {
    setObjectName(QStringLiteral("wholeFigureOnDoubleClick"));
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_ && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      edit_->setFocus(Qt::MouseFocusReason);
      edit_->selectAll();
      return true;
    }
    return false;
  }

 private:
  QLineEdit* edit_;
};
}  // namespace

void makeNumberField(QLineEdit* edit, NumberKind kind) {
  if (!edit) return;
  if (!edit->findChild<QObject*>(QStringLiteral("wholeFigureOnDoubleClick"), Qt::FindDirectChildrenOnly))
    new WholeFigureOnDoubleClick(edit);
  // A figure longer than the field shows its start and "…" while it is not being typed into.
  markCutText(edit);
  // The kind's own limit refuses a longer text whole; QLineEdit's would cut a paste short.
  edit->setMaxLength(32767);
  if (auto* old = dynamic_cast<NumberValidator*>(const_cast<QValidator*>(edit->validator()))) old->deleteLater();
  edit->setValidator(new NumberValidator(kind, edit));
  edit->setInputMethodHints(kind.decimals > 0 ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
}


namespace {
constexpr int kDefaultMaxLength = 200;
constexpr int kNumberMaxLength = 16;

QString labelStyle(int px) {
  return QStringLiteral("color: %1; font-size: %2px; font-weight: 400; background: transparent;")
      .arg(cssColor(AppColors::grey300))
      .arg(px);
}

int labelPixelSize() { return ScreenSpecific<int>(14, {.mobile = 10}); }

QString editStyle() {
  return QStringLiteral("QLineEdit { border: none; background: transparent; color: %1; font-size: 16px; }"
                        "QLineEdit:disabled { color: %2; }")
      .arg(cssColor(AppColors::textColor), cssColor(AppColors::hintGrey));
}
}  // namespace

// ---- FormattedLineEdit -------------------------------------------------------------------------

FormattedLineEdit::FormattedLineEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, &FormattedLineEdit::onEdited);
}

void FormattedLineEdit::setTextKeepingFormat(const QString& text) {
  setText(text);
  last_ = TextEditingValue{text, cursorPosition(), cursorPosition()};
}

void FormattedLineEdit::onEdited(const QString& text) {
  const TextEditingValue typed{text, cursorPosition(), cursorPosition()};
  const TextEditingValue kept = applyFormatters(formatters_, last_, typed);
  if (kept.text != text) {
    const QSignalBlocker blocker(this);
    setText(kept.text);
    setSelection(kept.selectionBase, kept.selectionExtent - kept.selectionBase);
    if (kept.selectionBase == kept.selectionExtent) setCursorPosition(kept.selectionExtent);
  }
  last_ = TextEditingValue{this->text(), cursorPosition(), cursorPosition()};
  emit edited(this->text());
}

// ---- FormattedTextEdit -------------------------------------------------------------------------

FormattedTextEdit::FormattedTextEdit(int lines, QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(true);
  setFont(appFont(16));
  setFixedHeight(fontMetrics().lineSpacing() * lines + 2 * static_cast<int>(document()->documentMargin()) + 4);
  connect(this, &QPlainTextEdit::textChanged, this, &FormattedTextEdit::onChanged);
}

void FormattedTextEdit::setTextKeepingFormat(const QString& text) {
  applying_ = true;
  setPlainText(text);
  applying_ = false;
  last_ = TextEditingValue::collapsed(text);
}

void FormattedTextEdit::onChanged() {
  if (applying_) return;
  const QString text = toPlainText();
  const int caret = textCursor().position();
  TextEditingValue kept = applyFormatters(formatters_, last_, TextEditingValue{text, caret, caret});
  if (maxLength_ > 0 && kept.text.size() > maxLength_) kept = last_;
  if (kept.text != text) {
    applying_ = true;
    setPlainText(kept.text);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min<int>(kept.selectionExtent, static_cast<int>(kept.text.size())));
    setTextCursor(cursor);
    applying_ = false;
  }
  last_ = TextEditingValue{toPlainText(), textCursor().position(), textCursor().position()};
  emit edited(toPlainText());
}

// ---- FieldFrame --------------------------------------------------------------------------------

FieldFrame::FieldFrame(QWidget* parent) : QWidget(parent), box_(new QFrame(this)), label_(new QLabel(box_)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(box_);
  box_->setObjectName(QStringLiteral("fieldBox"));
  auto* column = new QVBoxLayout(box_);
  column->setContentsMargins(12, 4, 8, 4);
  column->setSpacing(0);
  label_->setObjectName(QStringLiteral("floatingLabel"));
  label_->hide();
  column->addWidget(label_);
  row_ = new QHBoxLayout;
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(4);
  column->addLayout(row_);
  restyle();
}

void FieldFrame::setLabel(const QString& label) { label_->setText(label); }

void FieldFrame::setBorderColor(std::optional<unsigned> color) {
  border_ = color;
  restyle();
}

void FieldFrame::setFocused(bool focused) {
  focused_ = focused;
  restyle();
}

void FieldFrame::setLabelFloating(bool floating) {
  const bool shown = floating && !label_->text().isEmpty();
  label_->setVisible(shown);
  // The label above the text takes a pixel from each margin: the field keeps its height (48 on
  // desktops) whether the label floats (a focused or filled field) or not.
  box_->layout()->setContentsMargins(12, shown ? 3 : 4, 8, shown ? 3 : 4);
}

void FieldFrame::restyle() {
  const unsigned color = focused_ ? AppColors::accentBlue : border_.value_or(AppColors::borderGrey);
  box_->setStyleSheet(plainBorder_
                          ? QStringLiteral("#fieldBox { background: white; border: none; border-bottom: 1px solid %1; }")
                                .arg(cssColor(color))
                          : QStringLiteral("#fieldBox { background: white; border: 1px solid %1; border-radius: 8px; }")
                                .arg(cssColor(color)));
  label_->setStyleSheet(labelStyle(labelPixelSize()));
}

// ---- CommonInputTextField ----------------------------------------------------------------------

CommonInputTextField::CommonInputTextField(CommonInputTextFieldOptions options, QWidget* parent)
    : FieldFrame(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("commonInputTextField"));
  if (options_.maxLines > 1) {
    multi_ = new FormattedTextEdit(options_.maxLines, box_);
    multi_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; background: transparent; color: %1; }")
                              .arg(cssColor(AppColors::textColor)));
    row_->addWidget(multi_, 1);
  } else {
    edit_ = new FormattedLineEdit(box_);
    edit_->setStyleSheet(editStyle());
    edit_->setFont(appFont(16));
    row_->addWidget(edit_, 1);
  }
  setLabel(options_.labelText.value_or(QString()));
  setBorderColor(options_.borderColor);

  // Formatters, chosen once; a number keyboard makes a number field (digits only for phones and
  // with isOnlyDigits, else a number with the business's decimal places).
  std::vector<TextInputFormatter> formatters;
  if (options_.isDesktopCaps) formatters.emplace_back(UpperCaseTextFormatter{});
  std::optional<NumberKind> number;
  switch (options_.keyboardType) {
    case KeyboardType::phone:
      number = NumberKind{.decimals = 0, .negative = false, .maxLength = effectiveMaxLength()};
      break;
    case KeyboardType::number:
      number = options_.isOnlyDigits
                   ? NumberKind{.decimals = 0, .negative = false, .maxLength = effectiveMaxLength()}
                   : NumberKind{.decimals = businessDecimalLimit(), .negative = true, .maxLength = effectiveMaxLength(),
                                .largest = kBooksLimit};  // an amount, price or quantity
      break;
    default:
      formatters.emplace_back(DenyCharactersFormatter{QStringLiteral(":|")});
  }
  const QString placeholder = options_.hintText.value_or(options_.labelText.value_or(QString()));
  if (multi_) {
    if (number) formatters.emplace_back(NumberTextFormatter{*number});
    multi_->setFormatters(std::move(formatters));
    multi_->setMaxLength(effectiveMaxLength());
    multi_->setTextKeepingFormat(options_.initialValue.value_or(QString()));
    multi_->setEnabled(options_.enabled);
    multi_->setPlaceholderText(placeholder);
  } else {
    edit_->setFormatters(std::move(formatters));
    edit_->setMaxLength(effectiveMaxLength());
    if (number) makeNumberField(edit_, *number);
    edit_->setTextKeepingFormat(options_.initialValue.value_or(QString()));
    edit_->setEnabled(options_.enabled);
    edit_->setPlaceholderText(placeholder);
  }
  setLabelFloating(!text().isEmpty());

  if (options_.imagePathOfSuffixIcon) {
    suffix_ = new QToolButton(box_);
    suffix_->setAutoRaise(true);
    setRole(suffix_, StyleRole::plainButton);
    suffix_->setIcon(svgIcon(*options_.imagePathOfSuffixIcon, QSize(22, 22),
                             argb(options_.suffixIconColor.value_or(AppColors::iconGrey))));
    suffix_->setIconSize(QSize(22, 22));
    suffix_->setCursor(Qt::PointingHandCursor);
    row_->addWidget(suffix_);
    row_->addSpacing(8);
    connect(suffix_, &QToolButton::clicked, this, [this] {
      if (options_.suffixIconOnTap) options_.suffixIconOnTap();
    });
    // An icon that does nothing (the opening balance's "i") is no Tab stop: Tab goes from the
    // value to the next field instead of resting on it.
    if (!options_.suffixIconOnTap) suffix_->setFocusPolicy(Qt::NoFocus);
  }
  auto changed = [this](const QString& text) {
    setLabelFloating(focused() || !text.isEmpty());
    if (options_.onChanged) options_.onChanged(text);
  };
  if (multi_) {
    connect(multi_, &FormattedTextEdit::edited, this, changed);
    multi_->installEventFilter(this);
  } else {
    connect(edit_, &FormattedLineEdit::edited, this, changed);
    // The keyboard's action key moves to the next field.
    connect(edit_, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    edit_->installEventFilter(this);
  }
  updateEcho();
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, &CommonInputTextField::applyScreenType);
  applyScreenType();
}

int CommonInputTextField::hintWidth() const {
  const QString hint = edit_ ? edit_->placeholderText() : multi_->placeholderText();
  if (hint.isEmpty()) return 0;
  QWidget* editor = edit_ ? static_cast<QWidget*>(edit_) : static_cast<QWidget*>(multi_);
  editor->ensurePolished();  // the style sheet's font
  // Beside the hint: the box's margins (12 and 8) and border, the editor's own margins and caret,
  // and an icon at the end with the room kept after it.
  int chrome = 12 + 8 + 2 + 8;
  if (suffix_) chrome += suffix_->sizeHint().width() + 8 + row_->spacing();
  return editor->fontMetrics().horizontalAdvance(hint) + chrome;
}

QString CommonInputTextField::text() const { return multi_ ? multi_->text() : edit_->text(); }

int CommonInputTextField::effectiveMaxLength() const {
  if (options_.keyboardType == KeyboardType::number && options_.maxLength == kDefaultMaxLength)
    return kNumberMaxLength;
  return options_.maxLength;
}

bool CommonInputTextField::textHidden() const { return edit_ && edit_->echoMode() == QLineEdit::Password; }

void CommonInputTextField::updateEcho() {
  if (!edit_) return;  // text of several lines is never hidden
  const bool hidden = options_.changeOnFocus ? !focused() : options_.obscureText;
  edit_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
}

bool CommonInputTextField::eventFilter(QObject* watched, QEvent* event) {
  const bool editor = watched == edit_ || watched == multi_;
  if (editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    const bool hasFocus = event->type() == QEvent::FocusIn;
    if (options_.onFocusChange) {
      options_.onFocusChange(hasFocus);  // the field's own flag stays as it is
    } else {
      setFocused(hasFocus);
      setLabelFloating(hasFocus || !text().isEmpty());
      updateEcho();
    }
  }
  return FieldFrame::eventFilter(watched, event);
}

void CommonInputTextField::applyScreenType() {
  const DeviceScreenType type = AppService::deviceScreenType();
  auto* outer = static_cast<QVBoxLayout*>(layout());
  plainBorder_ = type == DeviceScreenType::unidentified;
  if (type == DeviceScreenType::mobile || type == DeviceScreenType::tablet) {
    outer->setContentsMargins(options_.horizontalPadding, 12, options_.horizontalPadding, 12);
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // One height for every one-line field, with or without an icon or a floating label.
    if (!multi_) box_->setMinimumHeight(48);
  } else {
    // Desktop types: as high as the pickers beside it (48); 200 wide, or the width a form
    // gives it through the "desktopWidth" property (a negative one fills its line).
    outer->setContentsMargins(0, 0, 0, 0);
    const int wanted = property("desktopWidth").toInt();
    if (wanted < 0) {
      setMinimumWidth(200);
      setMaximumWidth(QWIDGETSIZE_MAX);
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else if (wanted > 0) {
      setFixedWidth(wanted);
    } else {
      // 200, or wider where its hint needs it ("Alternate Number(Optional)" read "Alternate
      // Number(Op…").
      setFixedWidth(std::max(200, hintWidth()));
    }
    if (!multi_) box_->setMinimumHeight(48);
  }
  restyle();
}

// ---- CustomTextFormField -----------------------------------------------------------------------

CustomTextFormField::CustomTextFormField(const QString& hintText, const QString& labelText, QLineEdit* controller,
                                         CustomTextFormFieldOptions options, QWidget* parent)
    : FieldFrame(parent), options_(std::move(options)), edit_(controller) {
  setObjectName(QStringLiteral("customTextFormField"));
  edit_->setParent(box_);
  edit_->setStyleSheet(editStyle());
  edit_->setFont(appFont(16));
  edit_->setPlaceholderText(hintText.isEmpty() ? labelText : hintText);
  edit_->setEnabled(options_.enabled);
  const bool number = options_.keyboardType == KeyboardType::number;
  edit_->setMaxLength(number && options_.maxLength == kDefaultMaxLength ? kNumberMaxLength : options_.maxLength);
  // A desktop keyboard is not restricted the way a phone's numeric one is: the field refuses
  // what such a keyboard could not type, and a paste that is no number whole.
  if (!edit_->validator() && (number || options_.keyboardType == KeyboardType::phone))
    makeNumberField(edit_, number && !options_.isOnlyDigits ? NumberKind{.decimals = businessDecimalLimit(), .negative = true,
                                               .maxLength = edit_->maxLength()}
                                  : NumberKind{.decimals = 0, .negative = false, .maxLength = edit_->maxLength()});
  row_->addWidget(edit_, 1);
  setLabel(labelText);
  setBorderColor(options_.borderColor);
  setLabelFloating(!edit_->text().isEmpty());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // One field height whether the label floats above a text or not (an empty field stood 32 high
  // between filled ones and the pickers, 48).
  box_->setMinimumHeight(48);
  if (options_.imagePathOfSuffixIcon) {
    auto* suffix = new QToolButton(box_);
    suffix->setAutoRaise(true);
    setRole(suffix, StyleRole::plainButton);
    suffix->setIcon(svgIcon(*options_.imagePathOfSuffixIcon, QSize(22, 22), argb(AppColors::iconGrey)));
    suffix->setIconSize(QSize(22, 22));
    row_->addWidget(suffix);
    row_->addSpacing(8);
    connect(suffix, &QToolButton::clicked, this, [this] {
      if (options_.suffixIcononTap) options_.suffixIcononTap();
    });
    if (!options_.suffixIcononTap) suffix->setFocusPolicy(Qt::NoFocus);
  }
  // A text set by the program (a loaded value, a cleared form) floats or lowers the label too.
  connect(edit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { setLabelFloating(focused() || !text.isEmpty()); });
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (options_.onChanged) {
      options_.onChanged(text);
    } else if (options_.isCaps) {
      const QSignalBlocker blocker(edit_);
      edit_->setText(text.toUpper());
      edit_->setCursorPosition(static_cast<int>(edit_->text().size()));
    }
  });
  edit_->installEventFilter(this);
  updateEcho();
}

bool CustomTextFormField::textHidden() const { return edit_->echoMode() == QLineEdit::Password; }

void CustomTextFormField::updateEcho() {
  const bool hidden = options_.changeOnFocus ? !focused() : options_.obscureText;
  edit_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
}

bool CustomTextFormField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    const bool hasFocus = event->type() == QEvent::FocusIn;
    if (options_.onFocusChange) {
      options_.onFocusChange(hasFocus);
    } else {
      setFocused(hasFocus);
      setLabelFloating(hasFocus || !edit_->text().isEmpty());
      updateEcho();
    }
  }
  return FieldFrame::eventFilter(watched, event);
}

// ---- Date picker and CommonDateField -----------------------------------------------------------

QWidget* monthYearChoice(QCalendarWidget* calendar) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("monthYearChoice"));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 4);
  h->setSpacing(8);
  auto* month = new QComboBox(row);
  month->setObjectName(QStringLiteral("monthChoice"));
  for (int m = 1; m <= 12; ++m) month->addItem(QLocale::c().standaloneMonthName(m), m);
  auto* year = new QComboBox(row);
  year->setObjectName(QStringLiteral("yearChoice"));
  for (int y = calendar->minimumDate().year(); y <= calendar->maximumDate().year(); ++y) year->addItem(QString::number(y), y);
  for (QComboBox* box : {month, year}) {
    box->setFont(appFont(14, QFont::Medium));
    box->setMaxVisibleItems(12);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  }
  h->addWidget(month, 1);
  h->addWidget(year, 1);
  auto follow = [month, year](int y, int m) {
    const QSignalBlocker b1(month), b2(year);
    month->setCurrentIndex(month->findData(m));
    year->setCurrentIndex(year->findData(y));
  };
  follow(calendar->yearShown(), calendar->monthShown());
  QObject::connect(calendar, &QCalendarWidget::currentPageChanged, row, follow);
  auto turn = [calendar, month, year] {
    if (month->currentIndex() >= 0 && year->currentIndex() >= 0)
      calendar->setCurrentPage(year->currentData().toInt(), month->currentData().toInt());
  };
  QObject::connect(month, &QComboBox::activated, row, turn);
  QObject::connect(year, &QComboBox::activated, row, turn);
  return row;
}

namespace {
// Runs `onKey` on the key presses `target` receives; a press it answers true to goes no further.
class KeyHook : public QObject {
 public:
  KeyHook(QWidget* target, std::function<bool(QKeyEvent*)> onKey) : QObject(target), onKey_(std::move(onKey)) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && onKey_(static_cast<QKeyEvent*>(event))) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(QKeyEvent*)> onKey_;
};

// The pickers' "Cancel" and confirm buttons at the end of a row under `column`.
std::pair<TextButton*, TextButton*> pickerButtons(QVBoxLayout* column, QWidget* content, const QString& confirm) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new TextButton(QStringLiteral("Cancel"), content);
  auto* ok = new TextButton(confirm, content);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  return {cancel, ok};
}
}  // namespace

std::optional<QDate> typedDate(const QString& text) {
  const QString t = text.trimmed();
  for (const char* format : {"dd/MM/yyyy", "d/M/yyyy", "ddMMyyyy", "dd-MM-yyyy", "d-M-yyyy", "dd.MM.yyyy"}) {
    const QDate d = QDate::fromString(t, QString::fromLatin1(format));
    if (d.isValid()) return d;
  }
  return std::nullopt;
}

namespace {
// Digits and "/" typed on the calendar go to the date line above it (the calendar would take them
// for a date editor of its own and jump to whatever they made, August 2015 at worst).
class TypedToLine : public QObject {
 public:
  TypedToLine(QWidget* calendar, QLineEdit* line) : QObject(calendar), lineOf_([line] { return line; }) {}
  // The line is the one `lineOf` names when the digit comes (a range's first or last day).
  TypedToLine(QWidget* calendar, std::function<QLineEdit*()> lineOf) : QObject(calendar), lineOf_(std::move(lineOf)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(event);
    const QString text = k->text();
    if (text.size() != 1 || !(text[0].isDigit() || text[0] == QLatin1Char('/'))) return false;
    if ((k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) != Qt::NoModifier) return false;
    QLineEdit* line = lineOf_();
    if (!line) return false;
    line->setFocus(Qt::OtherFocusReason);
    line->selectAll();
    line->insert(text);
    return true;
  }

 private:
  std::function<QLineEdit*()> lineOf_;
};

// The line above a calendar a date is typed into ("dd/mm/yyyy").
QLineEdit* typedDateLine(QWidget* parent, const QString& name) {
  auto* line = new QLineEdit(parent);
  line->setObjectName(name);
  line->setPlaceholderText(QStringLiteral("dd/mm/yyyy"));
  line->setMaxLength(10);
  line->setFont(appFont(15));
  line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9/.\\-]{0,10}")), line));
  line->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 6px 10px; }"
                                     "QLineEdit:focus { border-color: %2; }")
                          .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::accentBlue)));
  return line;
}

// What is wrong with a date typed in `line` for `calendar` (its words for the user), or none
// when it is a date the calendar offers; `date` gets it.
std::optional<QString> typedDateRefusal(const QLineEdit* line, const QCalendarWidget* calendar, std::optional<QDate>* date) {
  const std::optional<QDate> d = typedDate(line->text());
  if (d && *d >= calendar->minimumDate() && *d <= calendar->maximumDate()) {
    if (date) *date = d;
    return std::nullopt;
  }
  if (!d) return QStringLiteral("Enter the date as dd/mm/yyyy");
  return QStringLiteral("Enter a date from %1 to %2")
      .arg(formatDate(QDateTime(calendar->minimumDate(), QTime(0, 0)), dateFormat),
           formatDate(QDateTime(calendar->maximumDate(), QTime(0, 0)), dateFormat));
}
}  // namespace

DialogOverlay* showAppDatePicker(QWidget* context, QDate initial, std::function<void(std::optional<QDate>)> done,
                                 const QString& typed) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 12, 12, 8);
  // A date may be typed as well as picked: "dd/mm/yyyy" in the line above the calendar, which
  // follows it as soon as it reads as a date.
  auto* line = typedDateLine(content, QStringLiteral("datePickerTyped"));
  column->addWidget(line);
  auto* calendar = new QCalendarWidget(content);
  calendar->setObjectName(QStringLiteral("datePickerCalendar"));
  calendar->setDateRange(QDate(2015, 8, 1), QDate(2045, 8, 1));
  calendar->setSelectedDate(initial);
  calendar->setGridVisible(false);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar->setDateEditEnabled(false);
  // The calendar's days (its table) take the keys; digits go to the line.
  for (QWidget* days : calendar->findChildren<QAbstractItemView*>()) days->installEventFilter(new TypedToLine(calendar, line));
  column->addWidget(monthYearChoice(calendar));
  column->addWidget(calendar);
  auto* wrong = new QLabel(content);
  wrong->setObjectName(QStringLiteral("datePickerError"));
  setTextStyle(wrong, AppText::caption.in(AppColors::errorRed));
  wrong->hide();
  column->addWidget(wrong);
  const auto [cancelButton, okButton] = pickerButtons(column, content, QStringLiteral("OK"));
  TextButton* cancel = cancelButton;
  TextButton* ok = okButton;
  QObject::connect(line, &QLineEdit::textEdited, calendar, [calendar, wrong](const QString& text) {
    wrong->hide();
    const std::optional<QDate> d = typedDate(text);
    if (d && *d >= calendar->minimumDate() && *d <= calendar->maximumDate()) calendar->setSelectedDate(*d);
  });

  // The field the picker was opened from (the focus is in it): after a date is chosen the focus
  // goes on to the next field, as after any choice; a field that is its page's only one (a
  // statement's as-on date) keeps it. A form built anew while the picker is open has the field
  // found again there.
  OpenerField opener;
  if (QWidget* focus = QApplication::focusWidget();
      focus && (focus == context || context->isAncestorOf(focus)) && !context->property("kvKeepsFocusAfterChoice").toBool())
    opener = OpenerField(focus);
  auto* dialog = new DialogOverlay(context->window(), content, true);
  dialog->setObjectName(QStringLiteral("datePicker"));
  dialog->setDefaultButton(ok);
  auto result = std::make_shared<std::optional<QDate>>();
  // (Looked for once the form has shown the date, found again by its name when the form builds
  // it anew; a second picker the choice opens keeps the keys.)
  auto moveOn = [opener] {
    if (QWidget* field = opener.now(); field && field->isVisible()) focusAfterChoice(field);
  };
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, calendar, result, line, wrong, moveOn] {
    // A typed date that is no date (or out of the calendar's range) is said, not replaced.
    if (!line->text().trimmed().isEmpty()) {
      std::optional<QDate> d;
      if (const std::optional<QString> refusal = typedDateRefusal(line, calendar, &d)) {
        wrong->setText(*refusal);
        wrong->show();
        line->setFocus(Qt::OtherFocusReason);
        line->selectAll();
        return;
      }
      calendar->setSelectedDate(*d);
    }
    *result = calendar->selectedDate();
    moveOn();
    dialog->dismiss();
  });
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog, result, moveOn](QDate d) {
    *result = d;
    moveOn();
    dialog->dismiss();
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  QObject::connect(dialog, &DialogOverlay::dismissed, dialog, [result, done = std::move(done)] {
    if (done) done(*result);
  });
  dialog->open();
  // The days answer the keys at once: arrows move a day or a week, Page Up and Page Down a
  // month, Enter takes the day; digits go to the date line. What was typed on the field that
  // opened the picker starts the line.
  if (typed.isEmpty()) {
    calendar->setFocus(Qt::OtherFocusReason);
  } else {
    line->setFocus(Qt::OtherFocusReason);
    line->setText(typed);
    emit line->textEdited(typed);
  }
  return dialog;
}

DialogOverlay* showAppTimePicker(QWidget* context, QTime initial, std::function<void(std::optional<QTime>)> done) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 8);
  auto* caption = new QLabel(QStringLiteral("Select time"), content);
  setTextStyle(caption, AppText::label);
  column->addWidget(caption);
  auto* edit = new QTimeEdit(initial, content);
  edit->setObjectName(QStringLiteral("timeEdit"));
  edit->setDisplayFormat(QStringLiteral("hh:mm AP"));
  edit->setFont(appFont(24, QFont::DemiBold));
  column->addWidget(edit);
  const auto [cancelButton, okButton] = pickerButtons(column, content, QStringLiteral("OK"));
  TextButton* cancel = cancelButton;
  TextButton* ok = okButton;
  auto* dialog = new DialogOverlay(window, content, true);
  dialog->setObjectName(QStringLiteral("timePicker"));
  dialog->setDefaultButton(ok);
  auto answered = std::make_shared<bool>(false);
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, edit, done, answered] {
    *answered = true;
    const QTime time = edit->time();
    dialog->dismiss();
    if (done) done(time);
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  QObject::connect(dialog, &DialogOverlay::dismissed, window, [done, answered] {
    if (!*answered && done) done(std::nullopt);
  });
  dialog->open();
  return dialog;
}

DialogOverlay* showDateRangePicker(QWidget* context, std::function<void(std::optional<DateRange>)> done,
                                   const DateRangePickerOptions& options) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("dateRangePicker"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 8);
  auto* caption = new QLabel(QStringLiteral("Select range"), content);
  setTextStyle(caption, AppText::label);
  column->addWidget(caption);
  auto* shown = new QLabel(content);
  shown->setObjectName(QStringLiteral("dateRangeText"));
  setTextStyle(shown, AppText::heading);
  column->addWidget(shown);
  // The first and the last day may be typed as well as picked ("dd/mm/yyyy"), each in its line;
  // digits typed on the calendar go to the line of the day picked next.
  auto* typedRow = new QHBoxLayout;
  typedRow->setSpacing(8);
  auto* fromLine = typedDateLine(content, QStringLiteral("dateRangeTypedFrom"));
  fromLine->setAccessibleName(options.startHint);
  auto* toLine = typedDateLine(content, QStringLiteral("dateRangeTypedTo"));
  toLine->setAccessibleName(options.endHint);
  typedRow->addWidget(fromLine, 1);
  typedRow->addWidget(toLine, 1);
  column->addLayout(typedRow);
  auto* calendar = new QCalendarWidget(content);
  calendar->setObjectName(QStringLiteral("dateRangeCalendar"));
  calendar->setDateRange(QDate(2015, 8, 1), QDate(2045, 8, 1));
  calendar->setGridVisible(false);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar->setDateEditEnabled(false);
  column->addWidget(monthYearChoice(calendar));
  column->addWidget(calendar, 1);
  auto* wrong = new QLabel(content);
  wrong->setObjectName(QStringLiteral("dateRangeError"));
  setTextStyle(wrong, AppText::caption.in(AppColors::errorRed));
  wrong->hide();
  column->addWidget(wrong);
  const auto [cancelButton, saveButton] = pickerButtons(column, content, QStringLiteral("Save"));
  TextButton* cancel = cancelButton;
  TextButton* save = saveButton;
  save->setObjectName(QStringLiteral("dateRangeSave"));
  if (options.boxEverywhere || PlatformFunc::isDesktop())
    content->setFixedSize(400, std::min(options.boxHeight, std::max(360, window->height() - 24)));

  struct Picked {
    std::optional<QDate> first, last;
    std::optional<DateRange> result;
  };
  auto picked = std::make_shared<Picked>();
  auto redraw = [calendar, shown, save, picked, options, fromLine, toLine] {
    calendar->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat inRange;
    inRange.setBackground(QColor(0xE3, 0xF2, 0xFD));
    QTextCharFormat end = inRange;
    end.setBackground(argb(AppColors::accentBlue));
    end.setForeground(Qt::white);
    if (picked->first) {
      const QDate last = picked->last.value_or(*picked->first);
      for (QDate d = *picked->first; d <= last; d = d.addDays(1)) calendar->setDateTextFormat(d, inRange);
      calendar->setDateTextFormat(*picked->first, end);
      calendar->setDateTextFormat(last, end);
    }
    auto text = [&options](const std::optional<QDate>& d, const QString& none) {
      return d ? formatDate(QDateTime(*d, QTime(0, 0)), options.dateFormat) : none;
    };
    shown->setText(text(picked->first, options.startHint) + QStringLiteral(" – ") + text(picked->last, options.endHint));
    // A typed day that is no date yet still lets "Save" say what is wrong with it.
    save->setEnabled(options.saveNeedsLastDay ? picked->last.has_value() || !toLine->text().trimmed().isEmpty()
                                              : picked->first.has_value() || !fromLine->text().trimmed().isEmpty());
  };
  // A day picked on the calendar shows in its line too.
  auto showPicked = [picked, fromLine, toLine] {
    const auto typed = [](const std::optional<QDate>& d) { return d ? formatDate(QDateTime(*d, QTime(0, 0)), dateFormat) : QString(); };
    fromLine->setText(typed(picked->first));
    toLine->setText(typed(picked->last));
  };
  auto pick = [picked, redraw, showPicked, wrong, swaps = options.earlierDaySwaps](QDate d) {
    wrong->hide();
    if (!picked->first || picked->last || (d < *picked->first && !swaps)) {
      picked->first = d;
      picked->last.reset();
    } else if (d < *picked->first) {
      picked->last = picked->first;
      picked->first = d;
    } else {
      picked->last = d;
    }
    showPicked();
    redraw();
  };
  // A click, or Enter or Space on the highlighted day, picks it.
  QObject::connect(calendar, &QCalendarWidget::clicked, content, pick);
  if (QWidget* days = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"))) {
    new KeyHook(days, [calendar, pick](QKeyEvent* k) {
      if (k->modifiers() != Qt::NoModifier && k->modifiers() != Qt::KeypadModifier) return false;
      if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter && k->key() != Qt::Key_Space) return false;
      pick(calendar->selectedDate());
      return true;
    });
    days->installEventFilter(new TypedToLine(calendar, [picked, fromLine, toLine]() -> QLineEdit* {
      return picked->first && !picked->last ? toLine : fromLine;
    }));
  }
  // A typed day that reads as a date the calendar offers is picked as it is typed.
  QObject::connect(fromLine, &QLineEdit::textEdited, content, [picked, calendar, redraw, wrong, fromLine] {
    wrong->hide();
    std::optional<QDate> d;
    if (!typedDateRefusal(fromLine, calendar, &d)) {
      picked->first = d;
      calendar->setSelectedDate(*d);
    }
    redraw();
  });
  QObject::connect(toLine, &QLineEdit::textEdited, content, [picked, calendar, redraw, wrong, toLine] {
    wrong->hide();
    std::optional<QDate> d;
    if (!typedDateRefusal(toLine, calendar, &d)) {
      picked->last = d;
      calendar->setSelectedDate(*d);
    }
    redraw();
  });
  // Enter after the first day goes on to the last one while it is still to be typed.
  new KeyHook(fromLine, [toLine](QKeyEvent* k) {
    if ((k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) || !toLine->text().trimmed().isEmpty()) return false;
    toLine->setFocus(Qt::TabFocusReason);
    return true;
  });
  redraw();

  auto* dialog = new DialogOverlay(window, content, true);
  dialog->setObjectName(QStringLiteral("dateRangePickerDialog"));
  dialog->setDefaultButton(save);
  QObject::connect(save, &QPushButton::clicked, dialog, [dialog, picked, calendar, fromLine, toLine, wrong, options] {
    // The typed days are checked as the date picker checks its typed date, the words said under
    // the calendar and the focus put in the line that is wrong.
    const auto refuse = [wrong](QLineEdit* line, const QString& words) {
      wrong->setText(words);
      wrong->show();
      line->setFocus(Qt::OtherFocusReason);
      line->selectAll();
    };
    std::optional<QDate> first = picked->first, last = picked->last;
    for (auto [line, day] : {std::pair{fromLine, &first}, std::pair{toLine, &last}}) {
      if (line->text().trimmed().isEmpty()) {
        day->reset();
        continue;
      }
      if (const std::optional<QString> refusal = typedDateRefusal(line, calendar, day)) return refuse(line, *refusal);
    }
    if (!first) return refuse(fromLine, QStringLiteral("Enter the date as dd/mm/yyyy"));
    if (!last && options.saveNeedsLastDay) return refuse(toLine, QStringLiteral("Enter the date as dd/mm/yyyy"));
    // Typed the wrong way round, the two days are still the range they name.
    if (last && *last < *first) std::swap(first, last);
    picked->result = DateRange{*first, last.value_or(*first)};
    dialog->dismiss();
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  QObject::connect(dialog, &DialogOverlay::dismissed, dialog, [picked, done = std::move(done)] {
    if (done) done(picked->result);
  });
  dialog->open();
  calendar->setFocus(Qt::OtherFocusReason);
  return dialog;
}

CommonDateField::CommonDateField(const QString& labelText, std::optional<QDate> initialDate,
                                 std::function<void(std::optional<QDate>)> onDate, QWidget* parent)
    : FieldFrame(parent), initial_(initialDate), onDate_(std::move(onDate)), edit_(new QLineEdit(box_)) {
  (void)labelText;  // the field's label always reads "Date"
  setObjectName(QStringLiteral("commonDateField"));
  setLabel(QStringLiteral("Date"));
  edit_->setReadOnly(true);
  edit_->setObjectName(QStringLiteral("dateFieldText"));
  edit_->setStyleSheet(editStyle());
  edit_->setFont(appFont(16));
  edit_->setPlaceholderText(QStringLiteral("Date"));
  edit_->setCursor(Qt::PointingHandCursor);
  row_->addWidget(edit_, 1);
  auto* icon = new QLabel(box_);
  icon->setPixmap(svgPixmap(iconPath(QStringLiteral("calendar")), QSize(22, 22), argb(AppColors::iconGrey),
                            devicePixelRatioF()));
  row_->addWidget(icon);
  row_->addSpacing(8);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  edit_->installEventFilter(this);
  box_->installEventFilter(this);
  icon->installEventFilter(this);
  // Tab stops here; Enter, Space, Alt+Down or F4 open the picker.
  openOnKeys(edit_, [this] { openPicker(); });
  refresh();
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, &CommonDateField::applyScreenType);
  applyScreenType();
}

QString CommonDateField::shownText() const { return edit_->text(); }

void CommonDateField::refresh() {
  const std::optional<QDate> shown = picked_ ? picked_ : initial_;
  edit_->setText(shown ? formatDate(QDateTime(*shown, QTime(0, 0)), dateFormat) : QString());
  setLabelFloating(shown.has_value());
}

DialogOverlay* CommonDateField::openPicker(const QString& typed) {
  // The form may be built anew while the picker is open (a resize into another size class lays it
  // out afresh): the date goes to the date field shown then, found again from this one's line.
  const OpenerField line(edit_);
  return showAppDatePicker(this, (picked_ ? picked_ : initial_).value_or(QDate::currentDate()), [line](std::optional<QDate> d) {
    // A cancelled picker changes nothing: the field keeps showing the date the form holds.
    if (!d) return;
    CommonDateField* self = nullptr;
    for (QWidget* w = line.now(); w && !self; w = w->parentWidget()) self = qobject_cast<CommonDateField*>(w);
    if (!self) return;
    self->picked_ = d;
    self->refresh();
    if (self->onDate_) self->onDate_(d);
  }, typed);
}

bool CommonDateField::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    openPicker();
    return true;
  }
  // A digit typed on the field starts a typed date in the picker, instead of going nowhere.
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    const QString text = k->text();
    if (text.size() == 1 && text[0].isDigit() && (k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier) {
      openPicker(text);
      return true;
    }
  }
  return FieldFrame::eventFilter(watched, event);
}

void CommonDateField::applyScreenType() {
  auto* outer = static_cast<QVBoxLayout*>(layout());
  if (isDesktop(AppService::deviceScreenType())) {
    outer->setContentsMargins(0, 0, 0, 0);
  } else {
    outer->setContentsMargins(16, 12, 16, 12);
  }
}

// ---- TextFormFieldWithDropdown -----------------------------------------------------------------

std::pair<QString, QString> dropdownEntry(const DropdownItem& item) {
  return std::visit(
      [](const auto& v) -> std::pair<QString, QString> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, QString>) {
          return {v, v};
        } else if constexpr (std::is_same_v<V, data::InventoryUnit>) {
          return {QString::fromStdString(v.uuid.value_or("")), QString::fromStdString(v.name.value_or(""))};
        } else if constexpr (std::is_same_v<V, data::TaxType>) {
          const QString t = v == data::TaxType::withTax ? QStringLiteral("With Tax") : QStringLiteral("Without Tax");
          return {t, t};
        } else {
          const QString t = v == data::FlatPercentageOptions::flat ? QStringLiteral("Flat") : QStringLiteral("Percentage(%)");
          return {t, t};
        }
      },
      item);
}

TextFormFieldWithDropdown::TextFormFieldWithDropdown(const QString& dropdownHint,
                                                     std::function<void(const QString&)> onDropdownChanged,
                                                     std::optional<QString> selectedValue, const QString& hintText,
                                                     const QString& initialText, std::vector<DropdownItem> dropdownItems,
                                                     const QString& labelText, TextFormFieldWithDropdownOptions options,
                                                     QWidget* parent)
    : QWidget(parent), edit_(new FormattedLineEdit(this)) {
  setObjectName(QStringLiteral("textFormFieldWithDropdown"));
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("dropdownFieldBox"));
  setRole(frame, StyleRole::card, QStringLiteral("border-color: %1;").arg(cssColor(AppColors::dropdownBorder)));
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(frame);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(12, 2, 4, 2);
  row->setSpacing(6);

  std::vector<TextInputFormatter> formatters;
  if (options.textInputType != KeyboardType::phone && options.textInputType != KeyboardType::number)
    formatters.emplace_back(DenyCharactersFormatter{QStringLiteral(":|,")});
  edit_->setParent(frame);
  edit_->setFormatters(std::move(formatters));
  edit_->setMaxLength(kNumberMaxLength);
  if (options.textInputType == KeyboardType::phone)
    makeNumberField(edit_, {.decimals = 0, .negative = false, .maxLength = kNumberMaxLength});
  else if (options.textInputType == KeyboardType::number)
    makeNumberField(edit_, {.decimals = businessDecimalLimit(), .negative = true, .maxLength = kNumberMaxLength,
                            .largest = kBooksLimit});
  edit_->setStyleSheet(editStyle());
  edit_->setFont(appFont(16));
  edit_->setPlaceholderText(hintText.isEmpty() ? labelText : hintText);
  edit_->setTextKeepingFormat(initialText);
  edit_->setEnabled(options.enabled);
  if (labelText.isEmpty()) {
    row->addWidget(edit_, 1);
  } else {
    // The label stays above a value, where the hint goes once something shows.
    auto* editColumn = new QVBoxLayout;
    editColumn->setSpacing(0);
    auto* label = new QLabel(labelText, frame);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setStyleSheet(labelStyle(10));
    editColumn->addWidget(label);
    editColumn->addWidget(edit_);
    auto follow = [label, edit = edit_] { label->setVisible(!edit->text().isEmpty()); };
    follow();
    connect(edit_, &QLineEdit::textChanged, label, follow);
    row->addLayout(editColumn, 1);
  }
  connect(edit_, &FormattedLineEdit::edited, this, [cb = options.onChanged](const QString& t) {
    if (cb) cb(t);
  });

  if (options.showDropDown) {
    auto* divider = new QFrame(frame);
    divider->setFixedWidth(1);
    setRole(divider, StyleRole::divider);
    row->addWidget(divider);
    auto* dropColumn = new QVBoxLayout;
    dropColumn->setSpacing(0);
    dropdownLabel_ = new QLabel(dropdownHint, frame);
    dropdownLabel_->setStyleSheet(labelStyle(10));
    dropColumn->addWidget(dropdownLabel_);
    combo_ = new QComboBox(frame);
    combo_->setObjectName(QStringLiteral("dropdown"));
    combo_->setPlaceholderText(dropdownHint);
    combo_->setMaxVisibleItems(5);  // the list opens about 200 high
    combo_->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent; font-size: 14px; color: %1; }")
                              .arg(cssColor(AppColors::textColor)));
    combo_->setFont(appFont(14));
    // As wide as its longest entry (or the hint), so that no choice is cut.
    const QFontMetrics metrics(appFont(14));
    int widest = metrics.horizontalAdvance(dropdownHint);
    for (const auto& item : dropdownItems) {
      auto [value, text] = dropdownEntry(item);
      combo_->addItem(text, value);
      widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    combo_->setMinimumWidth(widest + 32);  // and the arrow
    const int selected = selectedValue ? combo_->findData(*selectedValue) : -1;
    combo_->setCurrentIndex(selected);
    dropdownLabel_->setVisible(selected >= 0);  // the hint floats above a chosen value
    // A list with nothing to choose does not open.
    if (combo_->count() == 0) combo_->setEnabled(false);
    markAsField(combo_);
    dropColumn->addWidget(combo_);
    row->addLayout(dropColumn);
    connect(combo_, &QComboBox::activated, this, [this, cb = std::move(onDropdownChanged)](int index) {
      dropdownLabel_->setVisible(true);
      // The next field takes the focus once the list has closed and handed it back to the box
      // (moved before, the closing list took it back to the box).
      QTimer::singleShot(0, combo_, [combo = combo_] { focusAfterChoice(combo); });
      if (cb) cb(combo_->itemData(index).toString());
    });
  }
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, &TextFormFieldWithDropdown::applyScreenType);
  applyScreenType();
}

void TextFormFieldWithDropdown::applyScreenType() {
  auto* outer = static_cast<QVBoxLayout*>(layout());
  if (isDesktop(AppService::deviceScreenType())) {
    outer->setContentsMargins(0, 0, 0, 0);
    setFixedSize(410, 48);
  } else {
    outer->setContentsMargins(16, 4, 16, 4);
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setFixedHeight(56 + 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

// ---- SearchBar ---------------------------------------------------------------------------------

SearchBar::SearchBar(std::function<void(const QString&)> onChanged, unsigned iconAndHintColor, const QString& hintText,
                     QLineEdit* controller, QWidget* trailing, std::optional<unsigned> borderColor, QWidget* parent)
    : FieldFrame(parent), edit_(controller) {
  setObjectName(QStringLiteral("searchBar"));
  auto* icon = new QLabel(box_);
  icon->setPixmap(svgPixmap(iconPath(QStringLiteral("search")), QSize(20, 20), argb(iconAndHintColor), devicePixelRatioF()));
  row_->addWidget(icon);
  edit_->setParent(box_);
  edit_->setStyleSheet(editStyle() + QStringLiteral("QLineEdit { font-size: 14px; }"));
  edit_->setPlaceholderText(hintText);
  QPalette p = edit_->palette();
  p.setColor(QPalette::PlaceholderText, argb(iconAndHintColor));
  edit_->setPalette(p);
  row_->addWidget(edit_, 1);
  if (trailing) row_->addWidget(trailing);
  setBorderColor(borderColor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(edit_, &QLineEdit::textEdited, this, [cb = std::move(onChanged)](const QString& t) {
    if (cb) cb(t);
  });
  edit_->installEventFilter(this);
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    setFocused(event->type() == QEvent::FocusIn);
  return FieldFrame::eventFilter(watched, event);
}

// ---- BoxWithSuffixIcon -------------------------------------------------------------------------

BoxWithSuffixIcon::BoxWithSuffixIcon(const QString& text, std::function<void()> onTap, double iconWidth,
                                     double iconHeight, std::optional<unsigned> borderColor, QWidget* parent)
    : QFrame(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("boxWithSuffixIcon"));
  const double hm = SizeConfig::heightMultiplier;
  const double wm = SizeConfig::widthMultiplier;
  setFixedHeight(static_cast<int>(52 * hm));
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("#boxWithSuffixIcon { background: white; border: 1px solid %1; border-radius: %2px; }")
                    .arg(cssColor(borderColor.value_or(AppColors::borderGrey)))
                    .arg(static_cast<int>(8 * hm)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(static_cast<int>(12 * wm), 0, static_cast<int>(12 * wm), 0);
  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("boxText"));
  setTextStyle(label, AppText::hint);
  row->addWidget(label, 1);
  auto* icon = new QLabel(this);
  const QSize size(static_cast<int>(iconWidth * hm), static_cast<int>(iconHeight * hm));
  icon->setPixmap(svgPixmap(iconPath(QStringLiteral("calendar")), size, argb(AppColors::iconGrey), devicePixelRatioF()));
  row->addWidget(icon);
  // The keys open what a tap opens.
  setFocusPolicy(Qt::StrongFocus);
  openOnKeys(this, [this] {
    if (onTap_) onTap_();
  });
}

void BoxWithSuffixIcon::showAsValue() {
  if (auto* label = findChild<QLabel*>(QStringLiteral("boxText"))) setTextStyle(label, AppText::hint.in(AppColors::textColor));
}

void BoxWithSuffixIcon::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  QFrame::mouseReleaseEvent(event);
}

// ---- customCheckBox and CustomRadioTile --------------------------------------------------------

namespace {
class CheckRow : public QWidget {
 public:
  CheckRow(bool value, std::function<void()> onTap, const QString& label, QWidget* parent)
      : QWidget(parent), value_(value), onTap_(std::move(onTap)), label_(label) {
    setObjectName(QStringLiteral("customCheckBox"));
    setFixedHeight(50);
    setCursor(Qt::PointingHandCursor);
    setFont(appFont(16, QFont::Medium));
    setMinimumWidth(24 + fontMetrics().horizontalAdvance(label_) + 4);
    setAccessibleName(label_);
    setProperty("checked", value_);
    setFocusPolicy(Qt::StrongFocus);  // Space ticks it, as a click does
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, (height() - 20) / 2.0, 20, 20);
    if (value_) {
      p.setPen(Qt::NoPen);
      p.setBrush(argb(AppColors::accentBlue));
      p.drawRoundedRect(box, 5, 5);
      p.drawPixmap(box.toRect().adjusted(2, 2, -2, -2),
                   svgPixmap(iconPath(QStringLiteral("check")), QSize(16, 16), Qt::white, devicePixelRatioF()));
    } else {
      p.setPen(QPen(argb(AppColors::hintGrey), 1.5));
      p.setBrush(Qt::white);
      p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    }
    p.setPen(argb(AppColors::textColor));
    p.drawText(QRect(25, 0, width() - 25, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && onTap_) {
      onTap_();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  bool value_;
  std::function<void()> onTap_;
  QString label_;
};
}  // namespace

QWidget* customCheckBox(bool value, std::function<void()> onTap, const QString& label, QWidget* parent) {
  return new CheckRow(value, std::move(onTap), label, parent);
}

CustomRadioTile::CustomRadioTile(bool value, const QString& label, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), label_(label), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("customRadioTile"));
  setFixedHeight(40);
  setCursor(Qt::PointingHandCursor);
  setFont(appFont(14));
  setMinimumWidth(32 + fontMetrics().horizontalAdvance(label_) + 4);
  setAccessibleName(label_);
  setFocusPolicy(Qt::StrongFocus);  // Space chooses it, as a click does
  // Its group (the radios beside it) is one Tab stop; the arrows choose among them.
  setProperty("kvRadio", true);
  setProperty("kvChecked", value_);
}

void CustomRadioTile::choose() {
  if (!value_ && onChanged_) onChanged_(true);
}

void CustomRadioTile::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint()) && !value_ && onChanged_) onChanged_(true);
}

void CustomRadioTile::passTypingTo(QLineEdit* field) { typingTo_ = field; }

void CustomRadioTile::keyPressEvent(QKeyEvent* event) {
  // Text typed here is meant for the field the radio goes with: it goes there, never dropped.
  const QString text = event->text();
  if (typingTo_ && typingTo_->isVisible() && typingTo_->isEnabled() && !typingTo_->isReadOnly() &&
      !text.isEmpty() && text.at(0).isPrint() && event->key() != Qt::Key_Space &&
      !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    QPointer<QLineEdit> field = typingTo_;
    field->setFocus(Qt::OtherFocusReason);
    field->end(false);
    QKeyEvent again(QEvent::KeyPress, event->key(), event->modifiers(), text, event->isAutoRepeat(), event->count());
    if (field) QCoreApplication::sendEvent(field, &again);
    return;
  }
  if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  if (event->key() == Qt::Key_Space) {
    choose();
    return;
  }
  const bool back = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up;
  const bool on = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
  if (!back && !on) {
    QWidget::keyPressEvent(event);
    return;
  }
  // The next radio of the group (round at either end) takes the focus and is chosen, as a radio
  // group does on every desktop. The focus moves first: a choice may build the radios anew.
  std::vector<CustomRadioTile*> group;
  if (QWidget* parent = parentWidget())
    for (QObject* child : parent->children())
      if (auto* radio = qobject_cast<CustomRadioTile*>(child); radio && !radio->isHidden() && radio->isEnabled())
        group.push_back(radio);
  std::stable_sort(group.begin(), group.end(), [](const QWidget* a, const QWidget* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  const auto at = std::find(group.begin(), group.end(), this);
  if (group.size() < 2 || at == group.end()) return;
  const auto count = static_cast<std::ptrdiff_t>(group.size());
  const std::ptrdiff_t here = at - group.begin();
  CustomRadioTile* next = group[static_cast<size_t>((here + (back ? count - 1 : 1)) % count)];
  // The chosen one is the group's stop from now on (what the screen remembers of the focus).
  setProperty("kvChecked", false);
  next->setProperty("kvChecked", true);
  next->setFocus(Qt::TabFocusReason);
  next->choose();
}

void CustomRadioTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(11, height() / 2.0);
  const QColor ring = value_ ? argb(AppColors::accentBlue) : argb(AppColors::hintGrey);
  p.setPen(QPen(ring, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, 9, 9);
  if (value_) {
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(centre, 5, 5);
  }
  p.setPen(argb(AppColors::textColor));
  p.drawText(QRect(30, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

}  // namespace kv::app
