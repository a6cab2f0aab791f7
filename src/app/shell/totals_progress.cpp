#include "shell/totals_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "db/running_totals.h"

namespace kv::app {

// What the listener holds: the listener may still be called on the worker a moment after the
// display is gone, so it reaches the display only on the window's thread, through a pointer
// that is cleared with it.
struct TotalsProgress::Relay {
  QPointer<TotalsProgress> target;
  db::TotalsProgress previous;
};

TotalsProgress::TotalsProgress(QWidget* window) : QObject(window), window_(window), relay_(std::make_shared<Relay>()) {
  relay_->target = this;
  relay_->previous = db::setRunningTotalsProgress([relay = relay_](int percent) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [relay, percent] {
          if (relay->target) relay->target->show(percent);
        },
        Qt::QueuedConnection);
  });
}

TotalsProgress::~TotalsProgress() {
  db::setRunningTotalsProgress(std::move(relay_->previous));
  delete dialog_;
}

void TotalsProgress::show(int percent) {
  if (percent >= 100) {
    if (dialog_) dialog_->deleteLater();
    dialog_ = nullptr;
    return;
  }
  if (!dialog_) {
    dialog_ = new QProgressDialog(QString::fromUtf8(kLabel), QString(), 0, 100, window_);
    dialog_->setObjectName(QStringLiteral("totalsProgress"));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
  }
  dialog_->setValue(percent);
  dialog_->show();
}

}  // namespace kv::app
