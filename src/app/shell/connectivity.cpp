#include "shell/connectivity.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHostInfo>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryFile>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "shell/api_service.h"
#include "data/data_sync.h"
#include "db/database.h"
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

// Which file the book is (a replacement renames another file into its place).
std::pair<dev_t, ino_t> bookIdentity() {
  struct stat info {};
  if (::stat(kv::db::databasePath().c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}
}  // namespace

ChangeSetFile::ChangeSetFile(std::int64_t moment, QString path, std::size_t bytes, std::vector<kv::data::ChangeSetCut> cuts)
    : moment_(moment),
      bytes_(bytes),
      holder_(std::make_shared<Holder>()),
      cuts_(std::make_shared<const std::vector<kv::data::ChangeSetCut>>(std::move(cuts))) {
  // Made in place: a Holder that went out of scope would remove the file.
  holder_->path = std::move(path);
}

void ChangeSetFile::setWritten(std::int64_t moment, std::size_t bytes, std::vector<kv::data::ChangeSetCut> cuts) {
  moment_ = moment;
  bytes_ = bytes;
  cuts_ = std::make_shared<const std::vector<kv::data::ChangeSetCut>>(std::move(cuts));
}

ChangeSetFile::Holder::~Holder() {
  if (!path.isEmpty()) QFile::remove(path);
}

ChangeSetFile::Piece ChangeSetFile::piece(std::size_t from, std::size_t bytes) const {
  QFile file(path());
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("The change set's file could not be read: " + file.errorString().toStdString());
  const auto& cuts = *cuts_;
  Piece piece;
  if (cuts.empty()) {
    piece.text = file.readAll();
    piece.reaches = static_cast<std::size_t>(piece.text.size());
    if (file.error() != QFileDevice::NoError)
      throw std::runtime_error("The change set's file could not be read: " + file.errorString().toStdString());
    return piece;
  }
  if (from + 1 >= cuts.size()) throw std::logic_error("A piece of the change set was asked for past its end");
  // The first cut at least `bytes` after this one, else the last.
  const std::size_t start = cuts[from].after;
  auto to = std::lower_bound(cuts.begin() + static_cast<std::ptrdiff_t>(from) + 1, cuts.end() - 1, start + bytes,
                             [](const kv::data::ChangeSetCut& cut, std::size_t at) { return cut.before < at; });
  piece.next = static_cast<std::size_t>(to - cuts.begin());
  piece.last = piece.next + 1 == cuts.size();
  // The last piece ends as the whole set does (with what follows its groups).
  const std::size_t end = to->before;
  const std::size_t through = piece.last ? bytes_ : end;
  if (through < end) throw std::runtime_error("The change set's file is shorter than its cuts");
  QByteArray read(static_cast<qsizetype>(through - start), Qt::Uninitialized);
  if (!file.seek(static_cast<qint64>(start)) || file.read(read.data(), read.size()) != read.size())
    throw std::runtime_error("The change set's file could not be read: " + file.errorString().toStdString());
  const std::string_view text(read.constData(), static_cast<std::size_t>(read.size()));
  const std::string made = piece.last ? kv::data::changeSetPiece(cuts[from], text.substr(0, end - start), text.substr(end - start))
                                      : kv::data::changeSetPiece(cuts[from], text);
  piece.text = QByteArray(made.data(), static_cast<qsizetype>(made.size()));
  piece.reaches = through;
  return piece;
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
  // The file goes with the last copy of `made`, whatever happens.
  ChangeSetFile made(0, file.fileName());
  kv::data::Result<kv::data::ChangeSetWritten> written;
  try {
    written = write([&file](std::string_view text) {
      if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        throw std::runtime_error("The change set's file could not be written: " + file.errorString().toStdString());
    });
    if (written.isSuccess && (!file.flush() || file.error() != QFileDevice::NoError))
      throw std::runtime_error("The change set's file could not be written: " + file.errorString().toStdString());
  } catch (const std::exception& e) {
    written = kv::data::Result<kv::data::ChangeSetWritten>::internalFailure(e.what());
  }
  file.close();
  Taken result;
  result.isSuccess = written.isSuccess;
  result.message = std::move(written.message);
  result.code = written.code;
  result.internal = written.internal;
  if (written.isSuccess && written.dataClass) {
    made.setWritten(written.dataClass->moment, written.dataClass->bytes, std::move(written.dataClass->cuts));
    result.dataClass = made;
  }
  return result;
}

kv::data::Result<ChangeSetFile> collectChangeSet(std::int64_t sinceMillis, std::size_t cutEvery) {
  if (cutEvery == 0) cutEvery = ApiSettings::fromEnvironment().pieces.smallest;
  return writeChangeSetFile([sinceMillis, cutEvery](const kv::data::ChangeSetSink& sink) {
    return kv::data::DataSyncService().writeChangeSet(sinceMillis, sink, cutEvery);
  });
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
  parts_.collect = [](std::int64_t since) { return collectChangeSet(since); };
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

void InternetConnectivityChecker::setSyncStage(SyncStage stage, int pieces, qint64 done, qint64 total) {
  stage_ = stage;
  emit syncProgress(stage, pieces, done, total);
}

QString syncProgressText(InternetConnectivityChecker::SyncStage stage, qint64 done, qint64 total) {
  switch (stage) {
    case InternetConnectivityChecker::SyncStage::collecting:
      return QStringLiteral("Preparing your changes to sync…");
    case InternetConnectivityChecker::SyncStage::sending:
      return total > 0 ? QStringLiteral("Syncing… %1%").arg(std::clamp<qint64>(done, 0, total) * 100 / total)
                       : QStringLiteral("Syncing…");
    case InternetConnectivityChecker::SyncStage::idle:
      break;
  }
  return {};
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
  // The change set is collected on a thread of its own, on a connection of its own (the database
  // worker and the screens go on meanwhile), then sent piece by piece; the next change set starts
  // where this one was taken (its moment), so nothing changed meanwhile is missed.
  auto collect = checker.parts().collect;
  const auto book = bookIdentity();
  checker.setSyncStage(InternetConnectivityChecker::SyncStage::collecting);
  QPointer<InternetConnectivityChecker> guard(&checker);
  std::thread([collect, since, guard, book] {
    kv::data::Result<ChangeSetFile> result;
    try {
      result = collect(since);
    } catch (const std::exception& e) {
      result = kv::data::Result<ChangeSetFile>::internalFailure(e.what());
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, result, since, book]() mutable {
          if (!guard) return;
          auto& c = *guard;
          if (!result.isSuccess || !result.dataClass) {
            if (result.isSuccess) result = kv::data::Result<ChangeSetFile>::internalFailure("The change set came without its file");
            c.setSyncStage(InternetConnectivityChecker::SyncStage::idle);
            showSnackBar(rootContext(), shownError(result, changesNotSynced()), SnackBarTypes::error);
            return;
          }
          ApiService* api = c.parts().api().release();
          api->setParent(&c);
          const std::string text = result.message;
          const ChangeSetFile body = *result.dataClass;
          const std::int64_t takenAt = body.moment();
          const auto total = static_cast<qint64>(body.bytes());
          QElapsedTimer took;
          took.start();
          c.setSyncStage(InternetConnectivityChecker::SyncStage::sending, 0, 0, total);
          auto pieces = std::make_shared<int>(0);
          // The file stays until the exchange has ended either way; each piece is read from it as
          // it goes, as large as the link carries; the moment is stored only once the server has
          // taken the last piece.
          api->postInPieces(
              QStringLiteral("/user/mergeDeviceTxns"),
              [body](std::int64_t from, std::size_t bytes) {
                ChangeSetFile::Piece taken = body.piece(static_cast<std::size_t>(from), bytes);
                ApiService::Piece piece;
                piece.body = ApiService::Body(std::move(taken.text));
                piece.next = static_cast<std::int64_t>(taken.next);
                piece.done = static_cast<std::int64_t>(taken.reaches);
                piece.last = taken.last;
                return piece;
              },
              total, api,
              [guard, pieces](std::int64_t done, std::int64_t all, int answered) {
                *pieces = answered;
                if (guard) guard->setSyncStage(InternetConnectivityChecker::SyncStage::sending, answered, done, all);
              },
              [api, guard, text, takenAt, body, pieces, took, since, book](const Json&) {
                api->deleteLater();
                // The moment goes on only for the book the set was taken from, and only from where
                // this sync started: a book replaced (a restore, another user) or a moment moved
                // meanwhile is left for the next sync, which then sends what it must.
                auto& keys = *kv::platform::keyValueStore();
                if (bookIdentity() == book && kv::data::lastSyncDate(keys) == since)
                  kv::data::storeLastSyncDate(keys, takenAt);
                else
                  kv::platform::debugLog("The book changed hands during the sync: its moment is not kept");
                kv::platform::debugLog("Sync finished: " + std::to_string(*pieces) + " pieces in " +
                                       std::to_string(took.elapsed()) + " ms");
                if (guard) guard->setSyncStage(InternetConnectivityChecker::SyncStage::idle);
                showSnackBar(rootContext(), QString::fromStdString(text), SnackBarTypes::success);
              },
              [api, guard, body](const ApiError& error) {
                api->deleteLater();
                kv::platform::debugLog("The change set was not merged: " + errorText(error));
                if (guard) guard->setSyncStage(InternetConnectivityChecker::SyncStage::idle);
              });
        },
        Qt::QueuedConnection);
  }).detach();
  checker.parts().attachListener();
}

}  // namespace kv::app
