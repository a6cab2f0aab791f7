#include "shell/my_app.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/ardeno_app.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/menus.h"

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

QList<DialogOverlay*> MyApp::closeDialogs() const {
  QList<DialogOverlay*> out;
  for (auto* d : findChildren<DialogOverlay*>(QStringLiteral("closeDialog"), Qt::FindDirectChildrenOnly))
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
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 12);
  auto* title = new QLabel(QString::fromLatin1(kCloseQuestion), content);
  title->setObjectName(QStringLiteral("closeDialogTitle"));
  title->setFont(appFont(18));
  title->setWordWrap(true);
  column->addWidget(title);
  column->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* no = new TextButton(QStringLiteral("No"), content);
  auto* yes = new TextButton(QStringLiteral("Yes"), content);
  buttons->addWidget(no);
  buttons->addWidget(yes);
  column->addLayout(buttons);

  auto* dialog = new DialogOverlay(this, content, /*barrierDismissible=*/true);
  dialog->setObjectName(QStringLiteral("closeDialog"));
  keepOutOfRoutes(dialog);  // the window's own question, over whatever route is shown
  connect(no, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  connect(yes, &QPushButton::clicked, this, [this, dialog] {
    dialog->dismiss();
    destroyWindow();
  });
  dialog->open();
}

void MyApp::destroyWindow() {
  preventClose_ = false;
  close();
}

}  // namespace kv::app
