#pragma once
// The connectivity watcher: while synchronisation is switched on it follows the machine's
// connection; on each reconnection it collects the rows changed since `lastSyncDate`, posts
// them to "/user/mergeDeviceTxns" and attaches the cloud listener; on each loss it detaches the
// listener. `lastSyncDate` moves on only after the server accepted a change set.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "data/data_sync.h"
#include "data/result.h"

namespace kv::app {

class ApiService;

// A change set written to a working file in the data folder (its owner's only), compressed as
// it is written, and sent from it piece by piece, so that it is never held whole in memory or on
// the disk; the moment it was taken and the places where it may be cut. The file is a run of
// Zstandard frames, each the text of one of the writer's runs (about a mebibyte), and where each
// frame's text lies is kept with it, so that a piece is read by decompressing only the frames it
// lies in. It may be sent while it is still being written: the pieces that lie in what is
// written go at once, the last one once the whole is written. Copies share the file and how far
// it is written; the file is removed when the last copy lets go of it, by this process only (one
// left by a process that ended goes at the next start: see removeChangeSetsLeftBehind).
class ChangeSetFile {
 public:
  // A file written whole.
  ChangeSetFile(std::int64_t moment, QString path, std::size_t bytes = 0, std::vector<kv::data::ChangeSetCut> cuts = {});
  std::int64_t moment() const;
  const QString& path() const { return holder_->path; }
  // The bytes written so far: the whole once it is complete.
  std::size_t bytes() const;
  bool complete() const;
  // Whether its writing failed.
  bool failed() const;
  // The text of the writer's result, once complete.
  std::string message() const;

  // While it is written (on the writer's thread): it is growing; a frame of the text was written
  // (`text` bytes of it from `textFrom`, in `stored` bytes of the file from `storedFrom`); it grew
  // to `bytes` with the cuts that lie within them; it is complete; the writing failed with `why`.
  void setGrowing();
  void addFrame(std::size_t textFrom, std::size_t text, std::uint64_t storedFrom, std::size_t stored);
  void grew(std::size_t bytes, const kv::data::ChangeSetCut* cuts, std::size_t count);
  void setWritten(std::int64_t moment, std::size_t bytes, std::vector<kv::data::ChangeSetCut> cuts,
                  std::string message = {});
  void setFailed(std::string why);

  // The piece that begins at cut `from` (0 for the first) and ends at the first cut at least
  // `bytes` further on, or at the end: a change set of its own (kv::data::changeSetPiece), handed
  // to `part` in parts (its head, its text from the file a mebibyte at a time, its end), never
  // held whole; each call also says which of the three the part belongs to and that one's whole
  // length. Gives the cut where the next piece
  // begins, how far into the set it reaches and whether it is the last. A set without cuts (no
  // entry) is one piece, its whole text. While the file grows, a piece whose end is not written
  // yet is not ready (nullopt, nothing handed on). Throws when the file cannot be read or its
  // writing failed.
  struct Piece {
    std::size_t next = 0;
    std::size_t reaches = 0;
    bool last = true;
  };
  enum class Section { head, file, end };
  using PartSink = std::function<void(std::string_view part, Section section, std::size_t sectionSize)>;
  std::optional<Piece> pieceInParts(std::size_t from, std::size_t bytes, const PartSink& part) const;

 private:
  // Removes the file when it goes: one per file, never copied.
  struct Holder {
    Holder() = default;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder();
    QString path;
  };
  // Where a frame of the text lies in the file.
  struct Frame {
    std::size_t textFrom = 0;
    std::size_t text = 0;
    std::uint64_t storedFrom = 0;
    std::size_t stored = 0;
  };
  // Hands the text from `from` to `through` to `part`, decompressing the frames it lies in.
  void readText(std::size_t from, std::size_t through, const std::vector<Frame>& frames, const PartSink& part,
                std::size_t sectionSize) const;
  // How far the file is written, shared by the writer's thread and the sender's.
  struct State {
    mutable std::mutex mutex;
    std::vector<Frame> frames;
    std::int64_t moment = 0;
    std::size_t bytes = 0;
    std::vector<kv::data::ChangeSetCut> cuts;
    bool complete = true;
    std::optional<std::string> failure;
    std::string message;
  };
  std::shared_ptr<Holder> holder_;
  std::shared_ptr<State> state_;
};

// A change set's pieces as they go on the wire: each read from the file and compressed
// (Zstandard) on a thread of its own while the piece before it is on its way, so the sender only
// takes it when its turn comes. Made one at a time, the one asked for last.
class ChangeSetPieces {
 public:
  struct Made {
    QByteArray body;            // the piece's text, compressed
    std::size_t textBytes = 0;  // the size of its text before
    std::size_t next = 0;
    std::size_t reaches = 0;
    bool last = true;
  };
  ChangeSetPieces(ChangeSetFile file, std::size_t largestText);
  ~ChangeSetPieces();
  ChangeSetPieces(const ChangeSetPieces&) = delete;
  ChangeSetPieces& operator=(const ChangeSetPieces&) = delete;
  // The piece from cut `from` whose body comes to about `bytes` (ChangeSetFile::pieceInParts, with as
  // much text as the last piece's compression puts in that many bytes, at most `largestText`),
  // once made; until then nullopt, and it is being made. Taking one begins the next of the same
  // size. Throws what making it threw.
  std::optional<Made> take(std::size_t from, std::size_t bytes);

 private:
  void work();
  ChangeSetFile file_;
  std::size_t largestText_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // The piece asked for, and the one made (or what making it threw).
  std::optional<std::pair<std::size_t, std::size_t>> asked_;
  std::optional<std::pair<std::size_t, std::size_t>> madeFor_;
  std::optional<std::pair<std::size_t, std::size_t>> notYet_;  // past what the file holds
  std::optional<Made> made_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  double textPerBodyByte_ = 1;  // of the last piece taken
  std::thread thread_;
};

// The folder of the transfers' working files (change sets, copies of the book a cloud backup sends,
// cloud backups being brought back):
// "sync" in the data folder, its owner's only.
QString changeSetFolder();
// Removes the working files a process of this data folder left when it ended during a transfer.
// Only at start, while this process holds the data folder (no other process uses them then).
void removeChangeSetsLeftBehind();

// Whether the synchronisation whose collector runs on this thread was stopped (a logout, another
// user's sign-in, a replacement of the book): a collector gives up then.
bool collectionStopped();

// Writes a change set to a new working file: `write` hands its text, run by run, to the sink it
// is given, and gives its moment, size and cuts. A failing write (also of the file: a full disk)
// gives a failure and leaves no file.
using ChangeSetWriter =
    std::function<kv::data::Result<kv::data::ChangeSetWritten>(const kv::data::ChangeSetSink& sink)>;
kv::data::Result<ChangeSetFile> writeChangeSetFile(const ChangeSetWriter& write);
// The same, with the cuts handed on as they are made (to `cuts`), and the file handed to
// `started` (on the writer's thread) as soon as it exists, so that it can be sent while it grows.
using ChangeSetStreamWriter = std::function<kv::data::Result<kv::data::ChangeSetWritten>(
    const kv::data::ChangeSetSink& sink, const kv::data::ChangeSetCutsSink& cuts)>;
using ChangeSetStarted = std::function<void(const ChangeSetFile& file)>;
kv::data::Result<ChangeSetFile> streamChangeSetFile(const ChangeSetStreamWriter& write, const ChangeSetStarted& started);
// The data layer's change set of the rows changed at or after the time, in a temporary file,
// with a cut at least every `cutEvery` bytes (0: the smallest piece of the client's settings),
// handed to `started` as soon as it is begun. It reads on a connection of its own: run it off the
// database worker.
kv::data::Result<ChangeSetFile> collectChangeSet(std::int64_t sinceMillis, std::size_t cutEvery = 0,
                                                 const ChangeSetStarted& started = {});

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
  void setSyncStage(SyncStage stage, int pieces = 0, qint64 done = 0, qint64 total = 0);

  // Start the watch (kept when already running) and stop it (also detaches the cloud listener).
  void initNetworkListener();
  void removeNetworkListener();
  bool listening() const { return watcher_ != nullptr; }

  // Ends every synchronisation under way before its session ends (a logout, another user's
  // sign-in, a quit): its collector is told to stop and joined, its transfer stopped, its change
  // set's file removed; nothing of it reaches the server afterwards and its moment is not kept,
  // so the user's next synchronisation sends it again.
  void stopSyncs();
  // Synchronisations begun and not yet ended (their collectors joined).
  std::size_t syncsUnderWay() const { return runs_.size(); }

  // One synchronisation: its collector's thread, its transfer and its file (user-interface
  // thread, but `stop`, which the collector reads).
  struct SyncRun;
  // Begins one for the change set from `since` (onConnectivityChange).
  void startSync(std::int64_t since);

  // The pieces the watch uses; tests and the data layer put theirs in place.
  using WatcherFactory = std::function<std::unique_ptr<ConnectionStatusWatcher>()>;
  // Collects the change set of the rows changed at or after the time (runs on a thread of its
  // own): the typed payload is its JSON text in a temporary file, the moment it was taken and
  // where it may be cut. A collector that hands the file to `started` while it writes it has its
  // pieces sent meanwhile.
  using ChangeSetCollector =
      std::function<kv::data::Result<ChangeSetFile>(std::int64_t sinceMillis, const ChangeSetStarted& started)>;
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
  // server has answered and the bytes of the change set they carried of all. Ends with idle,
  // after the result is shown.
  void syncProgress(kv::app::InternetConnectivityChecker::SyncStage stage, int pieces, qint64 done, qint64 total);

 private:
  InternetConnectivityChecker();
  // A run's collector handed on its last result: it is joined. A run is kept until that and its
  // sending have both ended.
  void collected(const std::shared_ptr<SyncRun>& run);
  void settle(const std::shared_ptr<SyncRun>& run);
  std::unique_ptr<ConnectionStatusWatcher> watcher_;
  Parts parts_;
  SyncStage stage_ = SyncStage::idle;
  std::vector<std::shared_ptr<SyncRun>> runs_;
};

// The text that tells how far a synchronisation has come ("" when idle).
QString syncProgressText(InternetConnectivityChecker::SyncStage stage, qint64 done, qint64 total);

// The reaction to one status (its result is waited for by no one).
void onConnectivityChange(InternetConnectionStatus status);

}  // namespace kv::app
