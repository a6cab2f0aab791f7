#include "shell/my_app.h"

#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/key_value_store.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "widgets/form_keys.h"

namespace kv::app {

namespace {
QPointer<QWidget>& rootWindow() {
  static QPointer<QWidget> window;
  return window;
}
}  // namespace

QWidget* rootContext() { return rootWindow().data(); }

namespace {
struct WorkUnderWay {
  WorkStoppedByLeaving* work = nullptr;
  quint64 serial = 0;  // which work: a later one may take the same place in memory
};
WorkUnderWay& workUnderWay() {
  static WorkUnderWay under;
  return under;
}
}  // namespace

WorkStoppedByLeaving* workStoppedByLeaving() { return workUnderWay().work; }

void setWorkStoppedByLeaving(WorkStoppedByLeaving* work) {
  WorkUnderWay& under = workUnderWay();
  under.work = work;
  if (work) ++under.serial;
}

HeldWork::HeldWork(QObject* parent) : QObject(parent) {
  WorkStoppedByLeaving* work = workStoppedByLeaving();
  if (work && work->hold()) {
    work_ = work;
    serial_ = workUnderWay().serial;
  }
}

WorkStoppedByLeaving* HeldWork::held() const {
  // Only while it is the same work: one that ended is gone, and holds nothing any more.
  const WorkUnderWay& under = workUnderWay();
  return work_ && under.work == work_ && under.serial == serial_ ? work_ : nullptr;
}

HeldWork::~HeldWork() {
  if (WorkStoppedByLeaving* work = held()) work->release();
}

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

namespace {
// The place kept by the last run: the window's geometry as Qt writes it (Base64), its normal size
// and whether it was maximised. None when there is none, or it cannot be read.
struct KeptPlace {
  QByteArray geometry;
  QSize size;
  bool maximised = false;
};
std::optional<KeptPlace> keptPlace() {
  auto store = platform::keyValueStore();
  const std::optional<Json> value = store ? store->get(kWindowPlaceKey) : std::nullopt;
  if (!value || !value->is_object()) return std::nullopt;
  try {
    KeptPlace place;
    place.geometry = QByteArray::fromBase64(QByteArray::fromStdString(value->value("geometry", std::string())));
    place.size = QSize(value->value("width", 0), value->value("height", 0));
    place.maximised = value->value("maximised", false);
    if (place.geometry.isEmpty()) return std::nullopt;
    return place;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

QSize MyApp::openingSize() {
  const QSize least(kWindowWidth, kWindowHeight);
  const std::optional<KeptPlace> place = keptPlace();
  if (!place) return least;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize room = screen ? screen->availableGeometry().size() : least;
  const QSize size = place->maximised ? room : place->size.boundedTo(room);
  return size.expandedTo(least);
}

void MyApp::restorePlace() {
  const std::optional<KeptPlace> place = keptPlace();
  // Qt brings a place that lies off the screens, or is larger than the screen, back inside it.
  if (place) restoreGeometry(place->geometry);
}

void MyApp::keepPlace() {
  auto store = platform::keyValueStore();
  if (!store) return;
  const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  store->set(kWindowPlaceKey, Json{{"geometry", saveGeometry().toBase64().toStdString()},
                                   {"width", normal.width()},
                                   {"height", normal.height()},
                                   {"maximised", isMaximized()}});
}

MyApp::MyApp(QWidget* parent, ApplicationParts parts) : QWidget(parent) {
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  setMinimumSize(kWindowWidth, kWindowHeight);
  resize(kWindowWidth, kWindowHeight);
  restorePlace();
  setAutoFillBackground(true);
  rootWindow() = this;
  state_ = new State(this);
  preventClose_ = true;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  root_ = new ArdenoApp(this, parts);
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
  // An open list or menu would take the question's clicks and keys: it closes first.
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
  if (!preventClose_) {
    keepPlace();
    event->accept();
    return;
  }
  event->ignore();
  // Closing loses the unsaved work of a form: "Discard changes?" comes first, then the question
  // of closing. A second close while it is open waits for its answer.
  for (auto* asking : findChildren<QWidget*>(QStringLiteral("discardChangesDialog"), Qt::FindDirectChildrenOnly))
    if (!asking->isHidden()) return;
  QPointer<MyApp> self(this);
  leaveAllPagesAsking(findChild<Navigator*>(), [self] {
    if (self) self->askToClose();
  });
}

void MyApp::askToClose() {
  // Work under way is held while the question is open: "Yes" stops it before it keeps anything.
  auto* held = new HeldWork(nullptr);
  WorkStoppedByLeaving* work = held->held();
  QPointer<HeldWork> guard(held);
  QWidget* dialog = askBeforeClosing(
      this,
      [this, guard] {
        if (guard && guard->held()) guard->held()->stop(false);
        destroyWindow();
      },
      // Work that could not be held is keeping its results already: its question says so.
      work ? work->closeQuestion() : workStoppedByLeaving() ? workStoppedByLeaving()->closeQuestion() : QString());
  if (dialog)
    held->setParent(dialog);  // released when the question goes, answered or not
  else
    delete held;
}

void MyApp::destroyWindow() {
  preventClose_ = false;
  close();
}

}  // namespace kv::app
