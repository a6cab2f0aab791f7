/*
 * Builds the waiting view, the form column and the choice dialog that pages share. The spinner
 * drives itself from its own timer, tied to being shown or hidden, so a page only switches the
 * busy view in and sets its message. A question is a two-button case of the choice dialog, so both
 * close and run their actions the same way.
 */
#include "login/sign_in_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/my_app.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"

namespace kv::app {

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(40, 40);
  timer_.setInterval(33);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // 12 degrees every 33 ms makes 30 steps, about one turn a second; the remainder keeps the
    // angle between 0 and 348.
    angle_ = (angle_ + 12) % 360;
    update();
  });
}

void Spinner::showEvent(QShowEvent* event) {
  timer_.start();
  QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(argb(AppColors::accentBlue), 4, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start turns
  // the arc clockwise; 270 degrees leave a quarter open.
  painter.drawArc(box, -angle_ * 16, 270 * 16);
}

BusyView::BusyView(QWidget* parent) : QWidget(parent), message_(new QLabel(this)) {
  setObjectName(QStringLiteral("busyView"));
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  auto* spinner = new Spinner(this);
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  message_->setObjectName(QStringLiteral("busyMessage"));
  setTextStyle(message_, AppText::body.in(AppColors::accentBlue));
  message_->setAlignment(Qt::AlignCenter);
  column->addWidget(message_);
  column->addStretch(1);
}

QWidget* centredColumn(QWidget* parent, QVBoxLayout** column) {
  auto* outer = new QWidget(parent);
  auto* row = new QHBoxLayout(outer);
  auto* inner = new QWidget(outer);
  // Read once, when the column is built: a later turn of the device does not change its width.
  const bool phoneUpright = SizeConfig::isMobilePortrait && !SizeConfig::isTabletPortrait;
  if (phoneUpright) {
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(inner);
  } else {
    row->setContentsMargins(0, 0, 0, 0);
    inner->setFixedWidth(456);
    row->addStretch(1);
    row->addWidget(inner);
    row->addStretch(1);
  }
  *column = new QVBoxLayout(inner);
  (*column)->setContentsMargins(0, 0, 0, 0);
  return outer;
}

void showQuestion(QWidget* context, const QString& title, const QString& text, const QString& noText,
                  const QString& yesText, std::function<void()> onYes) {
  // The first choice has an empty action, so it only closes the dialog.
  showChoices(context, title, text, {{noText, {}}, {yesText, std::move(onYes)}});
}

void showChoices(QWidget* context, const QString& title, const QString& text, std::vector<Choice> choices) {
  // Without a context the root window carries the dialog; with neither, nothing is shown and no
  // action runs.
  QWidget* window = context ? context->window() : rootContext();
  if (!window) return;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("questionDialog"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 12);
  auto* heading = new QLabel(title, content);
  heading->setObjectName(QStringLiteral("questionTitle"));
  heading->setFont(appFont(18, QFont::DemiBold));
  heading->setWordWrap(true);
  column->addWidget(heading);
  column->addSpacing(8);
  auto* body = new QLabel(text, content);
  body->setObjectName(QStringLiteral("questionText"));
  body->setFont(appFont(14));
  body->setWordWrap(true);
  column->addWidget(body);
  column->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Made before the buttons, because their handlers capture it and are disconnected when it is
  // destroyed.
  auto* dialog = new DialogOverlay(window, content, /*barrierDismissible=*/true);
  for (Choice& choice : choices) {
    auto* button = new TextButton(choice.text, content);
    buttons->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, action = std::move(choice.action)] {
      // Dismissed first, so an action that opens another dialog does not start beneath this one.
      dialog->dismiss();
      // Calling an empty std::function would throw.
      if (action) action();
    });
  }
  column->addLayout(buttons);
  dialog->open();
}

}  // namespace kv::app
