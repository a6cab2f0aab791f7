#include "shell/snack_bar.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

#include "shell/my_app.h"
#include "shell/theme.h"

namespace kv::app {

std::string toString(SnackBarTypes type) {
  switch (type) {
    case SnackBarTypes::error:
      return "SnackBarTypes.error";
    case SnackBarTypes::success:
      return "SnackBarTypes.success";
    case SnackBarTypes::info:
      return "SnackBarTypes.info";
  }
  return "SnackBarTypes.info";
}

unsigned snackBarColor(SnackBarTypes type) {
  switch (type) {
    case SnackBarTypes::error:
      return AppColors::errorRed;
    case SnackBarTypes::success:
      return AppColors::successGreen;
    case SnackBarTypes::info:
      return AppColors::accentBlue;
  }
  return AppColors::accentBlue;
}

namespace {
QString iconName(SnackBarTypes type) {
  switch (type) {
    case SnackBarTypes::error:
      return QStringLiteral("error_outline");
    case SnackBarTypes::success:
      return QStringLiteral("check_circle_outline");
    case SnackBarTypes::info:
      return QStringLiteral("info_outline");
  }
  return QStringLiteral("info_outline");
}
}  // namespace

namespace {
SnackBarObserver& snackBarObserver() {
  static SnackBarObserver observer;
  return observer;
}
}  // namespace

SnackBarObserver setSnackBarObserver(SnackBarObserver observer) {
  auto previous = std::move(snackBarObserver());
  snackBarObserver() = std::move(observer);
  return previous;
}

void showSnackBar(QWidget* context, const QString& text, SnackBarTypes type, int durationInSeconds) {
  if (snackBarObserver()) snackBarObserver()(text, type, durationInSeconds);
  QWidget* window = context ? context->window() : rootContext();
  if (!window) return;
  SnackBarHost::of(window)->enqueue(text, type, durationInSeconds);
}

SnackBarHost::SnackBarHost(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("snackBarHost"));
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("snackBar"));
  bar_->setAttribute(Qt::WA_StyledBackground, true);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(0);
  icon_ = new QLabel(bar_);
  label_ = new QLabel(bar_);
  label_->setObjectName(QStringLiteral("snackBarText"));
  label_->setWordWrap(true);
  label_->setFont(appFont(14, QFont::Medium));
  label_->setContentsMargins(16, 16, 16, 16);
  label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  row->addWidget(icon_);
  row->addWidget(label_, 1);
  auto* shadow = new QGraphicsDropShadowEffect(bar_);
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 70));
  bar_->setGraphicsEffect(shadow);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SnackBarHost::dismissCurrent);
  window->installEventFilter(this);
  hide();
}

SnackBarHost* SnackBarHost::of(QWidget* window) {
  if (auto* host = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
  return new SnackBarHost(window);
}

void SnackBarHost::enqueue(const QString& text, SnackBarTypes type, int durationInSeconds) {
  queue_.push_back(Message{text, type, durationInSeconds});
  if (!showing_) showNext();
}

void SnackBarHost::dismissCurrent() {
  timer_.stop();
  showing_ = false;
  hide();
  if (!queue_.empty()) showNext();
}

void SnackBarHost::showNext() {
  current_ = queue_.front();
  queue_.pop_front();
  showing_ = true;
  bar_->setStyleSheet(QStringLiteral("#snackBar { background: %1; }").arg(cssColor(snackBarColor(current_.type))));
  icon_->setPixmap(svgPixmap(iconPath(iconName(current_.type)), QSize(24, 24), Qt::white, devicePixelRatioF()));
  label_->setText(current_.text);
  place();
  show();
  raise();
  timer_.start(current_.seconds * 1000);
}

void SnackBarHost::place() {
  QWidget* window = parentWidget();
  const int width = window->width();
  const int height = std::max(bar_->layout()->totalHeightForWidth(width), bar_->sizeHint().height());
  setGeometry(0, window->height() - height, width, height);
  bar_->setGeometry(0, 0, width, height);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && showing_) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace kv::app
