#include "shell/my_app.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QVBoxLayout>

#include "shell/ardeno_app.h"

namespace kv::app {

namespace {
QPointer<QWidget>& rootWindow() {
  static QPointer<QWidget> window;
  return window;
}
}  // namespace

QWidget* rootContext() { return rootWindow().data(); }

LifecycleWatcher::LifecycleWatcher(QObject* parent) : QObject(parent) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, &LifecycleWatcher::lifecycleChanged);
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { onDetached(); });
  }
}

LifecycleWatcher::~LifecycleWatcher() = default;

void LifecycleWatcher::lifecycleChanged(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
      onInactive();
      break;
    default:
      break;
  }
}

class MyApp::State : public LifecycleWatcher {
 public:
  using LifecycleWatcher::LifecycleWatcher;
  void onInactive() override {}
  void onDetached() override {}
};

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  setMinimumSize(kWindowWidth, kWindowHeight);
  resize(kWindowWidth, kWindowHeight);
  setAutoFillBackground(true);
  rootWindow() = this;
  state_ = new State(this);
  preventClose_ = true;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  root_ = new ArdenoApp(this);
  layout->addWidget(root_);
}

MyApp::~MyApp() = default;

QList<QWidget*> MyApp::closeDialogs() const {
  QList<QWidget*> out;
  for (auto* d : findChildren<QWidget*>(QStringLiteral("closeDialog"), Qt::FindDirectChildrenOnly))
    if (!d->isHidden()) out.append(d);
  return out;
}

void MyApp::closeEvent(QCloseEvent* event) {
  if (!preventClose_) {
    event->accept();
    return;
  }
  event->ignore();
  askToClose();
}

void MyApp::askToClose() {
  askBeforeClosing(this, [this] { destroyWindow(); });
}

void MyApp::destroyWindow() {
  preventClose_ = false;
  close();
}

}  // namespace kv::app
