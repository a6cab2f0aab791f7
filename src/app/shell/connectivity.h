#pragma once
// The connectivity watcher: while synchronisation is switched on it follows the machine's
// connection; on each reconnection it collects the rows changed since `lastSyncDate`, posts
// them to "/user/mergeDeviceTxns" and attaches the cloud listener; on each loss it detaches the
// listener. `lastSyncDate` moves on only after the server accepted a change set.
#include <cstdint>
#include <functional>
#include <memory>

#include <QStringList>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "data/data_sync.h"
#include "data/result.h"

namespace kv::app {

class ApiService;

// A change set written to temporary files (readable by this user only), one per piece of its
// transfer, sent from disk so that it is never held whole in memory, and the moment it was
// taken. The files are removed when the last copy of this lets go of them.
class ChangeSetFile {
 public:
  ChangeSetFile(std::int64_t moment, QString path);
  std::int64_t moment() const { return moment_; }
  void setMoment(std::int64_t moment) { moment_ = moment; }
  // The first piece's file.
  const QString& path() const { return holder_->paths.front(); }
  // Every piece's file, in order.
  const QStringList& pieces() const { return holder_->paths; }
  void addPiece(QString path) { holder_->paths.push_back(std::move(path)); }

 private:
  struct Holder {
    QStringList paths;
    ~Holder();
  };
  std::int64_t moment_;
  std::shared_ptr<Holder> holder_;
};

// Writes a change set to a new temporary file: `write` hands its text, run by run, to the sink
// it is given. A failing write (also of the file: a full disk) gives a failure and leaves no file.
using ChangeSetWriter =
    std::function<kv::data::Result<kv::data::ChangeSetWritten>(const kv::data::ChangeSetSink& sink)>;
kv::data::Result<ChangeSetFile> writeChangeSetFile(const ChangeSetWriter& write);
// The same for a change set in pieces: `write` also calls `pieceEnd` after each piece's text,
// and each piece goes to a file of its own.
using ChangeSetPieceWriter = std::function<kv::data::Result<kv::data::ChangeSetWritten>(
    const kv::data::ChangeSetSink& sink, const std::function<void()>& pieceEnd)>;
kv::data::Result<ChangeSetFile> writeChangeSetPieceFiles(const ChangeSetPieceWriter& write);
// The data layer's change set of the rows changed at or after the time, in pieces of at most
// about `pieceBytes` (0: the size the request time-out allows), in temporary files. It reads on
// a connection of its own: run it off the database worker.
kv::data::Result<ChangeSetFile> collectChangeSet(std::int64_t sinceMillis, std::size_t pieceBytes = 0);

enum class InternetConnectionStatus { connected, disconnected };
const char* statusName(InternetConnectionStatus status);

// The platform's connection-status watcher: reports the current status at once when started
// and then every change.
class ConnectionStatusWatcher : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void start() = 0;

 signals:
  void statusChanged(kv::app::InternetConnectionStatus status);
};

// The default watcher: resolves the reachability host every few seconds.
class ReachabilityPoller : public ConnectionStatusWatcher {
  Q_OBJECT
 public:
  explicit ReachabilityPoller(QString host, int intervalMs = 5000, QObject* parent = nullptr);
  void start() override;

 private:
  void poll();
  QString host_;
  QTimer timer_;
  int known_ = -1;  // -1 unknown, else the last status reported
};

class InternetConnectivityChecker : public QObject {
  Q_OBJECT
 public:
  static InternetConnectivityChecker& instance();

  // A synchronisation under way: collecting, then sending its pieces; idle between.
  enum class SyncStage { idle, collecting, sending };
  SyncStage syncStage() const { return stage_; }
  void setSyncStage(SyncStage stage, int answered = 0, int pieces = 0);

  // Start the watch (kept when already running) and stop it (also detaches the cloud listener).
  void initNetworkListener();
  void removeNetworkListener();
  bool listening() const { return watcher_ != nullptr; }

  // The pieces the watch uses; tests and the data layer put theirs in place.
  using WatcherFactory = std::function<std::unique_ptr<ConnectionStatusWatcher>()>;
  // Collects the change set of the rows changed at or after the time (runs on the database worker):
  // the typed payload is its JSON text in a temporary file and the moment it was taken.
  using ChangeSetCollector = std::function<kv::data::Result<ChangeSetFile>(std::int64_t sinceMillis)>;
  using ApiFactory = std::function<std::unique_ptr<ApiService>()>;
  struct Parts {
    WatcherFactory watcher;
    ChangeSetCollector collect;
    std::function<void()> attachListener;
    std::function<void()> detachListener;
    ApiFactory api;
  };
  // The collector runs on a thread of its own (it reads on a connection of its own), so the
  // database worker and the screens never wait for it.
  // Empty members keep the defaults.
  void setParts(Parts parts);
  const Parts& parts() const { return parts_; }

 signals:
  // How far the synchronisation under way has come: its stage and, while sending, the pieces the
  // server has answered of all. Ends with idle, after the result is shown.
  void syncProgress(kv::app::InternetConnectivityChecker::SyncStage stage, int answered, int pieces);

 private:
  InternetConnectivityChecker();
  std::unique_ptr<ConnectionStatusWatcher> watcher_;
  Parts parts_;
  SyncStage stage_ = SyncStage::idle;
};

// The text that tells how far a synchronisation has come ("" when idle).
QString syncProgressText(InternetConnectivityChecker::SyncStage stage, int answered, int pieces);

// The reaction to one status (its result is waited for by no one).
void onConnectivityChange(InternetConnectionStatus status);

}  // namespace kv::app
