#include "shell/snack_bar.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

#include "shell/my_app.h"
#include "shell/theme.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"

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

namespace {
// The screen a message given with `context` belongs to: the navigator page holding it, else the
// context itself; none for the window.
const QObject* screenOf(QWidget* context) {
  if (!context || context->isWindow()) return nullptr;
  for (QWidget* w = context; w && !w->isWindow(); w = w->parentWidget())
    if (qobject_cast<Navigator*>(w->parentWidget())) return w;
  return context;
}

// The screens the messages of each host belong to, in the order of its queue (none for a message
// of the whole window), and the one on show. A message waiting for its turn is dropped when its
// screen closes; the bar on show runs its time.
struct Sources {
  std::deque<const QObject*> queued;
  std::set<const QObject*> watched;
};
std::map<const SnackBarHost*, Sources>& sourcesByHost() {
  static std::map<const SnackBarHost*, Sources> map;
  return map;
}
const QObject*& pendingSource() {
  static const QObject* source = nullptr;  // the screen of the message being queued
  return source;
}
}  // namespace

void showSnackBar(QWidget* context, const QString& text, SnackBarTypes type, int durationInSeconds) {
  if (snackBarObserver()) snackBarObserver()(text, type, durationInSeconds);
  QWidget* window = context ? context->window() : rootContext();
  if (!window) return;
  pendingSource() = screenOf(context);
  SnackBarHost::of(window)->enqueue(text, type, durationInSeconds);
  pendingSource() = nullptr;
}

SnackBarHost::SnackBarHost(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("snackBarHost"));
  // Clicks go through to what the bar covers while it shows.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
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
  connect(this, &QObject::destroyed, [host = this] { sourcesByHost().erase(host); });
  hide();
}

SnackBarHost* SnackBarHost::of(QWidget* window) {
  if (auto* host = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
  return new SnackBarHost(window);
}

void SnackBarHost::enqueue(const QString& text, SnackBarTypes type, int durationInSeconds) {
  const QObject* source = pendingSource() == parentWidget() ? nullptr : pendingSource();
  Sources& sources = sourcesByHost()[this];
  if (source && sources.watched.insert(source).second)
    connect(source, &QObject::destroyed, this, [this, source] {
      // Drops the closed screen's waiting messages, keeping the queue and its sources in step.
      Sources& s = sourcesByHost()[this];
      s.watched.erase(source);
      std::deque<Message> kept;
      std::deque<const QObject*> keptSources;
      for (size_t i = 0; i < queue_.size(); ++i) {
        if (s.queued[i] == source) continue;
        kept.push_back(queue_[i]);
        keptSources.push_back(s.queued[i]);
      }
      queue_ = std::move(kept);
      s.queued = std::move(keptSources);
    });
  queue_.push_back(Message{text, type, durationInSeconds});
  sources.queued.push_back(source);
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
  if (auto& queued = sourcesByHost()[this].queued; !queued.empty()) queued.pop_front();
  showing_ = true;
  bar_->setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: %2px; }")
                          .arg(cssColor(snackBarColor(current_.type)))
                          .arg(isDesktop(AppService::deviceScreenType()) ? 8 : 0));
  icon_->setPixmap(svgPixmap(iconPath(iconName(current_.type)), QSize(24, 24), Qt::white, devicePixelRatioF()));
  label_->setText(current_.text);
  place();
  show();
  raise();
  timer_.start(current_.seconds * 1000);
}

void SnackBarHost::place() {
  QWidget* window = parentWidget();
  // On desktops the bar floats at the bottom left, at most half the window wide: the forms'
  // buttons at the bottom right (Cancel, Add, Save) stay in sight. Phones keep the full width.
  const bool floating = isDesktop(AppService::deviceScreenType());
  const int margin = floating ? 16 : 0;
  const int width = floating ? std::min(480, std::max(240, window->width() / 2 - 2 * margin)) : window->width();
  const int height = std::max(bar_->layout()->totalHeightForWidth(width), bar_->sizeHint().height());
  setGeometry(margin, window->height() - height - margin, width, height);
  bar_->setGeometry(0, 0, width, height);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && showing_) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace kv::app
