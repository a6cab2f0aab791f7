/*
 * Builds the widgets the document editors are made of: cards, captioned fields, date buttons,
 * bottom sheets, the save bar and a wrapping row. The building functions mostly return a widget
 * without a parent, which the caller must place in a layout or a sheet. Typed text and taps leave
 * through callbacks handed over at build time. Rebuilder ties a view to its controllers: an update
 * is queued, then the whole content is built anew and the old content deleted, so a pointer to a
 * widget inside it must not be kept across an update.
 */
#include "editor/editor_widgets.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ledger/numbering.h"
#include "shell/focus_order.h"
#include "shell/formats.h"
#include "shell/observable.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/flow_layout.h"
#include "widgets/popup_list.h"
#include "widgets/popup_place.h"
#include "widgets/input_fields.h"

namespace kv::app::editor {

namespace {

// The room around a desktop card, with the card's soft shadow drawn in it. The shadow is painted
// here, a few faint rings around the card: as a graphics effect on the card, every repaint of
// anything in it (a key typed in a line's cell, the cursor's blink) drew the whole card with its
// table into an image of its size and blurred it, which was most of the time and memory of
// opening a long document.
class CardRoom : public QWidget {
 public:
  void setCard(QWidget* card) { card_ = card; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!card_ || !card_->isVisible()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // A black of 31 blurred over about 5 pixels, a pixel lower than the card.
    const QRectF under = QRectF(card_->geometry()).translated(0, 1);
    constexpr int alphas[] = {13, 9, 5, 3, 1};
    // Ring k lies k + 0.5 pixels outside the card, and its corner radius grows by the same amount
    // to stay parallel to the card's corners of 10. The first has offset 0.5, radius 10.5 and
    // alpha 13; the last has offset 4.5, radius 14.5 and alpha 1. The radius here must follow the
    // one in desktopCard().
    for (int k = 0; k < 5; ++k) {
      const qreal out = k + 0.5;
      p.setPen(QPen(QColor(0, 0, 0, alphas[k]), 1));
      p.drawRoundedRect(under.adjusted(-out, -out, out, out), 10 + out, 10 + out);
    }
  }

 private:
  // Becomes null by itself when the card is destroyed, which paintEvent() tests.
  QPointer<QWidget> card_;
};

}  // namespace

QWidget* desktopCard(QWidget* child) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("desktopCard"));
  // The name selector keeps the white ground and the round corners off the widgets inside the
  // card.
  card->setStyleSheet(QStringLiteral("#desktopCard { background: white; border-radius: 10px; }"));
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(15, 15, 15, 15);
  v->addWidget(child);
  auto* outer = new CardRoom;
  outer->setCard(card);
  auto* o = new QVBoxLayout(outer);
  o->setContentsMargins(16, 16, 16, 0);
  o->addWidget(card);
  return outer;
}

QWidget* commonGapWidget(bool visible) {
  // A null result is passed over by column() and FlowBox::add(), so a hidden bar can be handed to
  // them directly.
  if (!visible) return nullptr;
  auto* bar = new QFrame;
  bar->setFixedHeight(2);
  setRole(bar, StyleRole::gapBar);
  return bar;
}

QWidget* desktopDivideLine(int padding) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, padding, 0, padding);
  v->addWidget(commonGapWidget());
  return w;
}

QString fieldStyle() {
  return QStringLiteral("QLineEdit, QComboBox { border: 1px solid #9A9A9A; border-radius: 8px; padding: 0 10px;"
                        " background: white; color: #242424; font-size: 14px; }"
                        " QLineEdit:focus, QComboBox:focus { border-color: #0076BC; }"
                        " QLineEdit:disabled { background: #F5F5F5; color: #9A9A9A; }");
}

QWidget* labelled(const QString& label, QWidget* editor, int width, int height) {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  v->addWidget(textLabel(label, AppText::label.sized(12)));
  editor->setFixedSize(width, height);
  // Other editors keep their own style sheet; dateBox(), for one, sets its own, which this would
  // replace.
  if (qobject_cast<QLineEdit*>(editor)) editor->setStyleSheet(fieldStyle());
  // The box is named after its caption: "Notes" gives "NotesBox".
  box->setObjectName(label + QStringLiteral("Box"));
  v->addWidget(editor);
  return box;
}

QLineEdit* plainLineEdit(const QString& initial, const QString& hint, int maxLength,
                         std::function<void(const QString&)> onChange) {
  auto* e = new QLineEdit;
  e->setText(initial);
  e->setPlaceholderText(hint);
  e->setMaxLength(maxLength);
  // textEdited reports the user's typing and not setText(), so a text set by the program does not
  // reach the callback.
  QObject::connect(e, &QLineEdit::textEdited, e, [onChange = std::move(onChange)](const QString& t) {
    if (onChange) onChange(t);
  });
  return e;
}

namespace {

FormattedLineEdit* formattedEdit(const QString& label, const QString& hint, const QString& initial, int maxLength,
                                 std::function<void(const QString&)> onChange, bool caps, bool digits) {
  auto* e = new FormattedLineEdit;
  e->setObjectName(label);
  std::vector<TextInputFormatter> formatters;
  if (caps) formatters.emplace_back(UpperCaseTextFormatter{});
  e->setFormatters(std::move(formatters));
  e->setMaxLength(maxLength);
  // Whole numbers without a minus sign: no decimals and no negative values are allowed.
  if (digits) makeNumberField(e, {.decimals = 0, .negative = false, .maxLength = maxLength});
  // The initial text goes in before the connection below is made, so filling the field does not
  // reach onChange.
  e->setTextKeepingFormat(initial);
  e->setPlaceholderText(hint);
  QObject::connect(e, &FormattedLineEdit::edited, e, [onChange = std::move(onChange)](const QString& t) {
    if (onChange) onChange(t);
  });
  return e;
}

}  // namespace

QWidget* desktopTextField(const QString& label, const QString& hint, const QString& initial, int maxLength,
                          std::function<void(const QString&)> onChange, bool caps, bool digits) {
  return labelled(label, formattedEdit(label, hint, initial, maxLength, std::move(onChange), caps, digits));
}

int txnNumberFieldWidth() {
  QFont font = appFont(14);
  // Set in pixels to agree with the 14px of fieldStyle(); measured in another size, the width
  // would not fit the text shown.
  font.setPixelSize(14);
  // The text, the padding of 10 on each side, the outline and the line edit's own margins.
  const int text = QFontMetrics(font).horizontalAdvance(QString::fromLatin1(ledger::kWideTxnNumberSample));
  // The additions come to 34 pixels: a sample of 180 gives a field of 214, while one of 150 would
  // give 184 and is raised to 200.
  return std::max(200, text + 2 * 10 + 2 * 1 + 2 * 2 + 8);
}

QWidget* desktopNumberField(const QString& label, const QString& initial, std::function<void(const QString&)> onChange) {
  QWidget* box = desktopTextField(label, label, initial, ledger::kLongestTxnNumber, std::move(onChange));
  // Replaces the fixed width that labelled() has just given the field; the box around it has no
  // fixed width and follows.
  if (auto* edit = box->findChild<QLineEdit*>()) edit->setFixedWidth(txnNumberFieldWidth());
  return box;
}

QWidget* phoneTextField(const QString& label, const QString& hint, const QString& initial, int maxLength,
                        std::function<void(const QString&)> onChange, bool caps, bool digits) {
  auto* e = formattedEdit(label, hint, initial, maxLength, std::move(onChange), caps, digits);
  // Just the height is fixed, so on a phone the field takes the width its layout offers.
  e->setFixedHeight(52);
  setRole(e, StyleRole::textField, QStringLiteral("color: %1;").arg(cssColor(AppColors::textColor)));
  return column({textLabel(label, AppText::label.sized(12)), e}, 4);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // A press that is dragged off the frame and released outside does not count as a click.
  if (rect().contains(event->position().toPoint())) emit clicked();
}

void ClickableFrame::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // A key held down clicks once, since its repeats are left out. The keypad modifier is masked
  // because the keypad's Enter carries it; with Ctrl, Shift or Alt held the key goes on to QFrame.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat() &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    emit clicked();
    return;
  }
  QFrame::keyPressEvent(event);
}

// The result is in local time, so the same stored value can show another hour, or another day, in
// another time zone. toMillis() gives the same count back.
QDateTime fromMillis(std::int64_t millis) { return QDateTime::fromMSecsSinceEpoch(millis); }
std::int64_t toMillis(const QDateTime& date) { return date.toMSecsSinceEpoch(); }

QPushButton* dateBox(const QString& shown, bool placeholder, std::function<void()> onTap) {
  auto* b = new QPushButton(shown);
  b->setCursor(Qt::PointingHandCursor);
  b->setIcon(svgIcon(iconPath(QStringLiteral("calendar")), QSize(18, 18), argb(AppColors::hintGrey)));
  // The reversed direction puts the calendar icon on the far side of the text.
  b->setLayoutDirection(Qt::RightToLeft);
  b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; text-align: left;"
                                  " padding: 0 10px; background: white; color: %2; font-size: 14px; }")
                       .arg(cssColor(AppColors::borderGrey), cssColor(placeholder ? AppColors::hintGrey : AppColors::textColor)));
  QObject::connect(b, &QPushButton::clicked, b, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  return b;
}

QWidget* desktopDatePickerField(const QString& label, bool isTime, std::function<void()> onTap,
                                std::optional<std::int64_t> millis) {
  // Without a value the label itself stands in the button, in the hint colour, as a placeholder.
  const QString shown = millis ? formatDate(fromMillis(*millis), isTime ? timeFormat : dateFormat) : label;
  auto* box = dateBox(shown, !millis, std::move(onTap));
  box->setObjectName(label);
  if (!isTime) openOnDigits(box);
  return labelled(label, box);
}

// Returns the cancel button first and the confirming one second. Neither is connected here: the
// caller must do that.
std::pair<QPushButton*, QPushButton*> dialogButtons(QVBoxLayout* column, const QString& confirm) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new TextButton(QStringLiteral("Cancel"));
  auto* ok = new TextButton(confirm);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  return {cancel, ok};
}

DialogOverlay* showBottomSheet(QWidget* context, QWidget* content) {
  QWidget* window = context ? context->window() : nullptr;
  // Without a context there is no window to cover, so callers must test the result for null.
  if (!window) return nullptr;
  auto* overlay = new DialogOverlay(window, content, true);
  overlay->setBottomSheet(true);
  overlay->open();
  return overlay;
}

DialogOverlay* commonBottomSheet(QWidget* context, const QString& value, const QString& label,
                                 std::function<void(std::optional<QString>)> done, int maxLength) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("commonBottomSheet"));
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(16, 16, 16, 16);
  v->setSpacing(16);
  auto* head = new QHBoxLayout;
  head->addWidget(textLabel(QStringLiteral("Change ") + label, AppText::link.sized(16)));
  head->addStretch(1);
  auto* close = new QToolButton;
  close->setIcon(svgIcon(iconPath(QStringLiteral("close")), QSize(18, 18), argb(AppColors::titleColor)));
  close->setAutoRaise(true);
  head->addWidget(close);
  v->addLayout(head);
  // Shared by the field, which writes each change to it, and the save button, which reads it. It
  // starts as the given value, so saving an untouched field answers with that value.
  auto kept = std::make_shared<QString>(value);
  auto* field = new CommonInputTextField(
      {.hintText = label, .initialValue = value, .labelText = label, .maxLength = maxLength,
       .onChanged = [kept](const QString& t) { *kept = t; }});
  v->addWidget(field);
  auto* save = new CustomPrimaryButton({.text = QStringLiteral("Save")});
  v->addWidget(save);
  auto* overlay = showBottomSheet(context, content);
  if (!overlay) return nullptr;
  overlay->setDefaultButton(save);
  auto answered = std::make_shared<bool>(false);
  QObject::connect(save, &QPushButton::clicked, overlay, [overlay, kept, done, answered] {
    *answered = true;
    overlay->dismiss();
    done(*kept);
  });
  QObject::connect(close, &QToolButton::clicked, overlay, &DialogOverlay::dismiss);
  // Covers the ways out other than Save, the close button among them: done then gets no value,
  // which differs from an empty text that was saved.
  QObject::connect(overlay, &DialogOverlay::dismissed, overlay, [done, answered] {
    if (!*answered) done(std::nullopt);
  });
  return overlay;
}

// ---- Searchable drop-down ---------------------------------------------------------------------

CommonSearchDropDown* searchDropDown(CommonSearchDropDownOptions options, bool desktop, QWidget* parent) {
  using Caption = CommonSearchDropDownOptions::Caption;
  // A caption asked for inside the field is moved above it; the other choices stay as given.
  if (options.caption == Caption::inside) options.caption = Caption::above;
  options.keepCaptionRoom = desktop;
  options.width = desktop ? 200 : 0;
  options.height = desktop ? 48 : 52;
  options.borderColor = desktop ? AppColors::borderGrey : AppColors::dropdownBorder;
  // Copied first, because the options are moved into the widget on the next line.
  const QString name = options.label;
  auto* d = new CommonSearchDropDown(std::move(options), parent);
  d->setObjectName(name);
  return d;
}

// ---- Save bar ---------------------------------------------------------------------------------

BottomSectionCustomWidget::BottomSectionCustomWidget(const QString& label, std::function<void()> onTap, bool fullWidth,
                                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("saveBar"));
  // A subclass of QWidget does not paint a style sheet background by itself; this attribute makes
  // it do so.
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(16, 24, 16, 16);
  button_ = new QPushButton(label);
  button_->setObjectName(QStringLiteral("saveButton"));
  button_->setCursor(Qt::PointingHandCursor);
  button_->setFont(appFont(16, QFont::Bold));
  button_->setFixedHeight(42);
  setRole(button_, StyleRole::primaryButton);
  const bool wide = fullWidth || AppService::deviceScreenType() == DeviceScreenType::mobile;
  if (!wide) {
    button_->setFixedWidth(216);
    // The stretch pushes the narrow button to the right edge. A wide one gets the stretch factor
    // itself and fills the bar.
    h->addStretch(1);
  }
  h->addWidget(button_, wide ? 1 : 0);
  connect(button_, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// ---- Rebuilder --------------------------------------------------------------------------------

Rebuilder::Rebuilder(std::function<QWidget*()> build, QWidget* parent) : QWidget(parent), build_(std::move(build)) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // The layout must be in place by now, since rebuildNow() adds to it. The build function already
  // runs here, so whatever it uses must exist before the Rebuilder is made.
  rebuildNow();
}

void Rebuilder::follow(Controller* controller) {
  // Several controllers may be followed, one call for each. The connection ends with whichever of
  // the two objects goes first.
  if (controller) connect(controller, &Controller::updated, this, &Rebuilder::rebuild);
}

void Rebuilder::rebuild() {
  // Updates are gathered: three in a row before the timer fires lead to one rebuild.
  if (pending_) return;
  pending_ = true;
  // A choice made in it looks for the next field once it is built again (a receipt's amount
  // opened by its account).
  markAwaitingRebuild(this, true);
  // Waiting for the event loop lets the handler that caused the update finish before its widget is
  // replaced. With this object as the context, the call is dropped if the Rebuilder is destroyed
  // first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the build, so an update sent while building queues another rebuild and is not
    // lost.
    pending_ = false;
    markAwaitingRebuild(this, false);
    rebuildNow();
  });
}

void Rebuilder::rebuildNow() {
  // The field being typed into hands the keyboard (and its cursor and selection) to its
  // counterpart in the new content before the old content goes: a key that comes meanwhile is
  // never left without a field.
  const FocusHandover focus(content_);
  QPointer<QWidget> old = content_;
  // The new content is built while the old still exists. A missing function or a null result
  // leaves the Rebuilder empty.
  content_ = build_ ? build_() : nullptr;
  if (content_) {
    layout()->addWidget(content_);
    if (focus.held()) {
      // A widget added to a visible parent's layout is otherwise shown by a later queued call; it
      // must be visible now for its field to take the keyboard at once.
      content_->show();
      focus.restore(content_);
    }
  }
  if (old) {
    layout()->removeWidget(old);
    old->hide();
    // Deleted later because a signal of a widget inside it may still be running; it is hidden
    // above so that it does not show until then.
    old->deleteLater();
  }
}

QWidget* centredProgress() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  auto* busy = new QProgressBar;
  busy->setObjectName(QStringLiteral("busy"));
  // An equal minimum and maximum of 0 makes the bar run without end, as no progress is known.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(120, 6);
  v->addWidget(busy, 0, Qt::AlignCenter);
  return w;
}

QWidget* column(std::initializer_list<QWidget*> parts, int spacing) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(spacing);
  for (QWidget* p : parts)
    if (p) v->addWidget(p);
  return w;
}

// ---- Wrapping row -----------------------------------------------------------------------------

FlowBox::FlowBox(int spacing, int runSpacing, int leftInset, QWidget* parent)
    : QWidget(parent), flow_(new FlowLayout(this, spacing + leftInset, runSpacing)), spacing_(spacing), inset_(leftInset) {
  flow_->setContentsMargins(leftInset, 0, 0, 0);
  QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells the parent layout to ask heightForWidth(), so the box grows when its items wrap onto
  // more rows.
  p.setHeightForWidth(true);
  setSizePolicy(p);
}

void FlowBox::add(QWidget* widget) {
  if (!widget) return;
  flow_->addWidget(widget);
  // Shown explicitly, so that an item added while the box is already on screen appears too.
  widget->show();
}

int FlowBox::heightForWidth(int width) const { return flow_->heightForWidth(width); }

QSize FlowBox::sizeHint() const {
  int w = 0;
  for (int i = 0; i < flow_->count(); ++i)
    if (const QWidget* item = flow_->itemAt(i)->widget(); item && !item->isHidden())
      w += item->sizeHint().width() + inset_ + spacing_;
  return {std::min(w, 900), heightForWidth(std::min(w, 900))};
}

// The height depends on the present width; before a layout has given one, 600 is assumed.
QSize FlowBox::minimumSizeHint() const { return {200, heightForWidth(width() > 0 ? width() : 600)}; }

}  // namespace kv::app::editor
