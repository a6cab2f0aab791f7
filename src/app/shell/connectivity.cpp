#include "shell/connectivity.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryFile>

#include "shell/api_service.h"
#include "data/data_sync.h"
#include "shell/database_worker.h"
#include "shell/my_app.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "shell/snack_bar.h"
#include "shell/user_text.h"

namespace kv::app {

namespace {
QString changesNotSynced() { return QStringLiteral("Your changes could not be synced"); }
}  // namespace

ChangeSetFile::ChangeSetFile(std::int64_t moment, QString path) : moment_(moment), holder_(std::make_shared<Holder>()) {
  holder_->path = std::move(path);
}

ChangeSetFile::Holder::~Holder() {
  if (!path.isEmpty()) QFile::remove(path);
}

namespace {
// A change set's file outlives its exchange only when the process ended during the upload (a quit
// or a crash); the next change set removes such files once they are an hour old, which no upload
// in progress is.
void removeLeftChangeSets() {
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
  const QDir folder(QDir::tempPath());
  for (const QFileInfo& left : folder.entryInfoList({QStringLiteral("kv-change-set-*.json")}, QDir::Files))
    if (left.lastModified().toUTC() < before) QFile::remove(left.absoluteFilePath());
}
}  // namespace

kv::data::Result<ChangeSetFile> writeChangeSetFile(const ChangeSetWriter& write) {
  using Taken = kv::data::Result<ChangeSetFile>;
  removeLeftChangeSets();
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kv-change-set-XXXXXX.json"));
  file.setAutoRemove(false);
  if (!file.open()) return Taken::internalFailure("The change set's file could not be made: " + file.errorString().toStdString());
  // From here on the file goes with the last copy of this, whatever happens.
  ChangeSetFile made(0, file.fileName());
  auto written = write([&file](std::string_view piece) {
    if (file.write(piece.data(), static_cast<qint64>(piece.size())) != static_cast<qint64>(piece.size()))
      throw std::runtime_error("The change set's file could not be written: " + file.errorString().toStdString());
  });
  if (written.isSuccess && (!file.flush() || file.error() != QFileDevice::NoError))
    written = kv::data::Result<kv::data::ChangeSetWritten>::internalFailure(
        "The change set's file could not be written: " + file.errorString().toStdString());
  file.close();
  Taken result;
  result.isSuccess = written.isSuccess;
  result.message = std::move(written.message);
  result.code = written.code;
  result.internal = written.internal;
  if (written.isSuccess && written.dataClass) {
    made.setMoment(written.dataClass->moment);
    result.dataClass = made;
  }
  return result;
}

kv::data::Result<ChangeSetFile> collectChangeSet(std::int64_t sinceMillis) {
  return writeChangeSetFile(
      [sinceMillis](const kv::data::ChangeSetSink& sink) { return kv::data::DataSyncService().writeChangeSet(sinceMillis, sink); });
}

const char* statusName(InternetConnectionStatus status) {
  return status == InternetConnectionStatus::connected ? "connected" : "disconnected";
}

ReachabilityPoller::ReachabilityPoller(QString host, int intervalMs, QObject* parent)
    : ConnectionStatusWatcher(parent), host_(std::move(host)) {
  timer_.setInterval(intervalMs);
  connect(&timer_, &QTimer::timeout, this, &ReachabilityPoller::poll);
}

void ReachabilityPoller::start() {
  poll();
  timer_.start();
}

void ReachabilityPoller::poll() {
  QHostInfo::lookupHost(host_, this, [this](const QHostInfo& info) {
    const auto addresses = info.addresses();
    const int online = info.error() == QHostInfo::NoError && !addresses.isEmpty() && !addresses.first().isNull();
    if (online == known_) return;
    known_ = online;
    emit statusChanged(online ? InternetConnectionStatus::connected : InternetConnectionStatus::disconnected);
  });
}

InternetConnectivityChecker::InternetConnectivityChecker() {
  parts_.watcher = [] { return std::make_unique<ReachabilityPoller>(ApiSettings::fromEnvironment().reachabilityHost); };
  parts_.collect = collectChangeSet;
  // The cloud listener's failures are told on the console; they never stop the watch.
  parts_.attachListener = [] {
    try {
      kv::data::DataSyncService().attachFirebaseListener();
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("The cloud listener was not attached: ") + e.what());
    }
  };
  parts_.detachListener = [] {
    try {
      kv::data::DataSyncService().detachListener();
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("The cloud listener was not detached: ") + e.what());
    }
  };
  parts_.api = [] { return std::make_unique<ApiService>(); };
}

InternetConnectivityChecker& InternetConnectivityChecker::instance() {
  static InternetConnectivityChecker* checker = new InternetConnectivityChecker;
  return *checker;
}

void InternetConnectivityChecker::setParts(Parts parts) {
  if (parts.watcher) parts_.watcher = std::move(parts.watcher);
  if (parts.collect) parts_.collect = std::move(parts.collect);
  if (parts.attachListener) parts_.attachListener = std::move(parts.attachListener);
  if (parts.detachListener) parts_.detachListener = std::move(parts.detachListener);
  if (parts.api) parts_.api = std::move(parts.api);
}

void InternetConnectivityChecker::initNetworkListener() {
  kv::platform::debugLog("Attacing Internet Listener");
  if (watcher_) return;
  watcher_ = parts_.watcher();
  connect(watcher_.get(), &ConnectionStatusWatcher::statusChanged, this, &onConnectivityChange);
  watcher_->start();
}

void InternetConnectivityChecker::removeNetworkListener() {
  kv::platform::debugLog("Removing Internet Listener");
  watcher_.reset();
  parts_.detachListener();
}

void onConnectivityChange(InternetConnectionStatus status) {
  const bool online = status == InternetConnectionStatus::connected;
  // Shown only while the window exists (showSnackBar needs one).
  showSnackBar(rootContext(), QStringLiteral("Internet Status : ") + QLatin1String(statusName(status)),
                 SnackBarTypes::info);
  auto& checker = InternetConnectivityChecker::instance();
  if (!online) {
    checker.parts().detachListener();
    return;
  }
  const std::int64_t since = kv::data::lastSyncDate(*kv::platform::keyValueStore());
  // The next change set starts where this one was taken (its moment), so nothing changed
  // meanwhile is missed.
  auto collect = checker.parts().collect;
  DatabaseWorker::instance().run<kv::data::Result<ChangeSetFile>>(
      &checker, [collect, since] { return collect(since); },
      [](kv::data::Result<ChangeSetFile> result) {
        auto& c = InternetConnectivityChecker::instance();
        if (!result.isSuccess || !result.dataClass) {
          if (result.isSuccess) result = kv::data::Result<ChangeSetFile>::internalFailure("The change set came without its file");
          showSnackBar(rootContext(), shownError(result, changesNotSynced()), SnackBarTypes::error);
          return;
        }
        ApiService* api = c.parts().api().release();
        api->setParent(&c);
        const std::string text = result.message;
        const ChangeSetFile body = *result.dataClass;
        const std::int64_t takenAt = body.moment();
        // The file stays until the exchange has ended either way.
        api->makePostRequestFile(
            QStringLiteral("/user/mergeDeviceTxns"), body.path(), api,
            [api, text, takenAt, body](const Json&) {
              api->deleteLater();
              kv::data::storeLastSyncDate(*kv::platform::keyValueStore(), takenAt);
              showSnackBar(rootContext(), QString::fromStdString(text), SnackBarTypes::success);
            },
            [api, body](const ApiError& error) {
              api->deleteLater();
              kv::platform::debugLog("The change set was not merged: " + errorText(error));
            });
      },
      [](const std::string& error) {
        showSnackBar(rootContext(), workerFailure(error, changesNotSynced()), SnackBarTypes::error);
      });
  checker.parts().attachListener();
}

}  // namespace kv::app
