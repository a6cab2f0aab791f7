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
#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include "shell/api_service.h"
#include "data/data_sync.h"
#include "db/database.h"
#include "db/read_transaction.h"
#include "shell/database_worker.h"
#include "shell/my_app.h"
#include "platform/clock.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "shell/snack_bar.h"
#include "shell/user_text.h"

namespace kv::app {

namespace {
QString changesNotSynced() { return QStringLiteral("Your changes could not be synced"); }

// The stop flag of the synchronisation whose collector runs on this thread: its change set's
// writing gives up at the next run of text once it is set.
thread_local const std::atomic<bool>* collectionStop = nullptr;

// Which file the book is (a replacement renames another file into its place).
std::pair<dev_t, ino_t> bookIdentity() {
  struct stat info {};
  if (::stat(kv::db::databasePath().c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}
}  // namespace

ChangeSetFile::ChangeSetFile(std::int64_t moment, QString path, std::size_t bytes, std::vector<kv::data::ChangeSetCut> cuts)
    : holder_(std::make_shared<Holder>()), state_(std::make_shared<State>()) {
  // Made in place: a Holder that went out of scope would remove the file.
  holder_->path = std::move(path);
  state_->moment = moment;
  state_->bytes = bytes;
  state_->cuts = std::move(cuts);
}

std::int64_t ChangeSetFile::moment() const {
  std::lock_guard lock(state_->mutex);
  return state_->moment;
}

std::size_t ChangeSetFile::bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->bytes;
}

bool ChangeSetFile::complete() const {
  std::lock_guard lock(state_->mutex);
  return state_->complete;
}

bool ChangeSetFile::failed() const {
  std::lock_guard lock(state_->mutex);
  return state_->failure.has_value();
}

std::string ChangeSetFile::message() const {
  std::lock_guard lock(state_->mutex);
  return state_->message;
}

void ChangeSetFile::setGrowing() {
  std::lock_guard lock(state_->mutex);
  state_->complete = false;
}

void ChangeSetFile::grew(std::size_t bytes, const kv::data::ChangeSetCut* cuts, std::size_t count) {
  std::lock_guard lock(state_->mutex);
  state_->bytes = bytes;
  state_->cuts.insert(state_->cuts.end(), cuts, cuts + count);
}

void ChangeSetFile::setWritten(std::int64_t moment, std::size_t bytes, std::vector<kv::data::ChangeSetCut> cuts,
                               std::string message) {
  std::lock_guard lock(state_->mutex);
  state_->moment = moment;
  state_->bytes = bytes;
  state_->cuts = std::move(cuts);
  state_->message = std::move(message);
  state_->complete = true;
}

void ChangeSetFile::addFrame(std::size_t textFrom, std::size_t text, std::uint64_t storedFrom, std::size_t stored) {
  std::lock_guard lock(state_->mutex);
  state_->frames.push_back({textFrom, text, storedFrom, stored});
}

void ChangeSetFile::setFailed(std::string why) {
  std::lock_guard lock(state_->mutex);
  state_->failure = std::move(why);
}

ChangeSetFile::Holder::~Holder() {
  if (!path.isEmpty()) QFile::remove(path);
}

std::optional<ChangeSetFile::Piece> ChangeSetFile::pieceInParts(std::size_t from, std::size_t bytes,
                                                                const PartSink& part) const {
  // Where the piece starts and ends, from what is written so far.
  kv::data::ChangeSetCut begin;
  bool whole = false;  // a set without entries: its whole text
  Piece piece;
  std::size_t through = 0;  // the piece's text in the file ends there
  std::vector<Frame> frames;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->failure) throw std::runtime_error(*state_->failure);
    frames = state_->frames;
    const auto& cuts = state_->cuts;
    if (!state_->complete) {
      // Only a piece that ends at a cut already written; the last one waits for the whole.
      if (from >= cuts.size()) return std::nullopt;
      const std::size_t start = cuts[from].after;
      auto to = std::lower_bound(cuts.begin() + static_cast<std::ptrdiff_t>(from) + 1, cuts.end(), start + bytes,
                                 [](const kv::data::ChangeSetCut& cut, std::size_t at) { return cut.before < at; });
      if (to == cuts.end()) return std::nullopt;
      // Within the size asked for, unless one entry alone is larger.
      if (to->before > start + bytes && to - 1 > cuts.begin() + static_cast<std::ptrdiff_t>(from)) --to;
      begin = cuts[from];
      piece.next = static_cast<std::size_t>(to - cuts.begin());
      piece.last = false;
      through = to->before;
    } else if (cuts.empty()) {
      // A set without entries is the text as written.
      whole = true;
      through = frames.empty() ? 0 : frames.back().textFrom + frames.back().text;
    } else {
      if (from + 1 >= cuts.size()) throw std::logic_error("A piece of the change set was asked for past its end");
      // The last cut at most `bytes` after this one (the next one when none is), else the last.
      const std::size_t start = cuts[from].after;
      auto to = std::lower_bound(cuts.begin() + static_cast<std::ptrdiff_t>(from) + 1, cuts.end() - 1, start + bytes,
                                 [](const kv::data::ChangeSetCut& cut, std::size_t at) { return cut.before < at; });
      // Within the size asked for, unless one entry alone is larger (the receiver holds a piece
      // of at most the largest size whole).
      if (to->before > start + bytes && to - 1 > cuts.begin() + static_cast<std::ptrdiff_t>(from)) --to;
      begin = cuts[from];
      piece.next = static_cast<std::size_t>(to - cuts.begin());
      piece.last = piece.next + 1 == cuts.size();
      // The last piece ends as the whole set does (with what follows its groups).
      through = piece.last ? state_->bytes : to->before;
      if (through < to->before) throw std::runtime_error("The change set's file is shorter than its cuts");
    }
  }
  // A set without entries goes as it is; any other piece is a change set of its own: the group it
  // begins in, its entries, and the end of a list and of the set (the last piece's own end is in
  // the file).
  const std::string head = whole ? std::string() : kv::data::changeSetPiece(begin, {}, {});
  const std::string_view tail = whole || piece.last ? std::string_view() : std::string_view("]}");
  const std::size_t start = begin.after;
  if (!head.empty()) part(head, Section::head, head.size());
  readText(start, through, frames, part, through - start);
  if (!tail.empty()) part(tail, Section::end, tail.size());
  piece.reaches = through;
  return piece;
}

void ChangeSetFile::readText(std::size_t from, std::size_t through, const std::vector<Frame>& frames,
                             const PartSink& part, std::size_t sectionSize) const {
  if (from >= through) return;
  QFile file(path());
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("The change set's file could not be read: " + file.errorString().toStdString());
  // The frame read last on this thread, kept for the next piece, which mostly begins in it.
  thread_local struct {
    const void* set = nullptr;
    std::size_t frame = 0;
    std::string text;
    std::string stored;
  } last;
  // The first frame whose text ends after `from`.
  auto at = std::upper_bound(frames.begin(), frames.end(), from,
                             [](std::size_t offset, const Frame& f) { return offset < f.textFrom + f.text; });
  for (; from < through; ++at) {
    if (at == frames.end()) throw std::runtime_error("The change set's file is shorter than its cuts");
    const auto index = static_cast<std::size_t>(at - frames.begin());
    if (last.set != state_.get() || last.frame != index || last.text.size() != at->text) {
      last.set = nullptr;
      last.stored.resize(at->stored);
      if (!file.seek(static_cast<qint64>(at->storedFrom)) ||
          file.read(last.stored.data(), static_cast<qint64>(at->stored)) != static_cast<qint64>(at->stored))
        throw std::runtime_error("The change set's file could not be read: " + file.errorString().toStdString());
      try {
        kv::platform::decompressZstd(last.stored, at->text, last.text);
      } catch (const kv::platform::DecompressError& e) {
        throw std::runtime_error(std::string("The change set's file could not be read: ") + e.what());
      }
      if (last.text.size() != at->text) throw std::runtime_error("The change set's file could not be read");
      last.set = state_.get();
      last.frame = index;
    }
    const std::size_t end = std::min(through, at->textFrom + at->text);
    part(std::string_view(last.text).substr(from - at->textFrom, end - from), Section::file, sectionSize);
    from = end;
  }
}

ChangeSetPieces::ChangeSetPieces(ChangeSetFile file, std::size_t largestText)
    : file_(std::move(file)), largestText_(std::max<std::size_t>(largestText, 1)), thread_([this] { work(); }) {}

ChangeSetPieces::~ChangeSetPieces() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::optional<ChangeSetPieces::Made> ChangeSetPieces::take(std::size_t from, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // The link is paced by what goes on the wire: the text is as large as the last piece's
  // compression makes the body asked for, within the largest text a piece carries.
  const auto textFor = [this](std::size_t body) {
    return static_cast<std::size_t>(
        std::clamp(static_cast<double>(body) * textPerBodyByte_, 1.0, static_cast<double>(largestText_)));
  };
  const std::pair<std::size_t, std::size_t> wanted{from, textFor(bytes)};
  if (madeFor_ == wanted) {
    if (failure_) {
      auto failure = failure_;
      failure_ = nullptr;
      madeFor_.reset();
      std::rethrow_exception(failure);
    }
    Made made = std::move(*made_);
    made_.reset();
    madeFor_.reset();
    // How well the pieces compress, by the one that goes now: the next ones are sized by it.
    if (!made.body.isEmpty()) textPerBodyByte_ = static_cast<double>(made.textBytes) / static_cast<double>(made.body.size());
    // The next one is made while this one is on its way.
    if (made.last)
      asked_.reset();
    else
      asked_ = std::pair{made.next, textFor(bytes)};
    lock.unlock();
    wake_.notify_all();
    return made;
  }
  if (asked_ != wanted) {
    asked_ = wanted;
    lock.unlock();
    wake_.notify_all();
  }
  return std::nullopt;
}

void ChangeSetPieces::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto due = [this] { return stopping_ || (asked_ && asked_ != madeFor_ && asked_ != notYet_); };
    // A piece that lies past what the file holds so far is tried again shortly.
    if (notYet_ && asked_ == notYet_)
      wake_.wait_for(lock, std::chrono::milliseconds(2), due);
    else
      wake_.wait(lock, due);
    if (stopping_) return;
    if (!asked_ || asked_ == madeFor_) continue;
    const auto job = *asked_;
    lock.unlock();
    std::optional<Made> made;
    std::exception_ptr failure;
    try {
      // Compressed as it is read: the piece's text is never held whole. Its head, its text from
      // the file and its end are frames of their own, so a server that keeps what it receives
      // compressed can keep the entries' frame as it came instead of compressing them again.
      std::string compressed;
      std::optional<kv::platform::ZstdFrameWriter> frame;
      std::optional<ChangeSetFile::Section> framed;
      std::size_t textBytes = 0;
      const std::optional<ChangeSetFile::Piece> piece = file_.pieceInParts(
          job.first, job.second, [&](std::string_view part, ChangeSetFile::Section section, std::size_t sectionSize) {
            if (framed != section) {
              if (frame) frame->finish();
              frame.emplace(sectionSize, compressed);
              framed = section;
            }
            frame->add(part);
            textBytes += part.size();
          });
      if (piece) {
        if (!frame) frame.emplace(0, compressed);
        frame->finish();
        made.emplace();
        made->body = QByteArray(compressed.data(), static_cast<qsizetype>(compressed.size()));
        made->textBytes = textBytes;
        made->next = piece->next;
        made->reaches = piece->reaches;
        made->last = piece->last;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (!made && !failure) {
      notYet_ = job;
      continue;
    }
    notYet_.reset();
    // Kept until it is taken, or until another piece asked for in its place is made.
    madeFor_ = job;
    made_ = std::move(made);
    failure_ = failure;
  }
}

bool collectionStopped() { return collectionStop && collectionStop->load(); }

QString changeSetFolder() {
  return QString::fromStdString((kv::platform::applicationDataFolder() / "sync").string());
}

void removeChangeSetsLeftBehind() {
  const QDir folder(changeSetFolder());
  for (const QFileInfo& left :
       folder.entryInfoList({QStringLiteral("change-set-*"), QStringLiteral("restore-*"), QStringLiteral("backup-*")},
                             QDir::Files))
    QFile::remove(left.absoluteFilePath());
}

kv::data::Result<ChangeSetFile> writeChangeSetFile(const ChangeSetWriter& write) {
  return streamChangeSetFile(
      [&write](const kv::data::ChangeSetSink& sink, const kv::data::ChangeSetCutsSink&) { return write(sink); }, {});
}

kv::data::Result<ChangeSetFile> streamChangeSetFile(const ChangeSetStreamWriter& write, const ChangeSetStarted& started) {
  using Taken = kv::data::Result<ChangeSetFile>;
  try {
    kv::platform::makePrivateFolder(changeSetFolder().toStdString());
  } catch (const std::filesystem::filesystem_error& e) {
    return Taken::internalFailure(std::string("The change set's folder could not be made: ") + e.what());
  }
  QTemporaryFile file(changeSetFolder() + QStringLiteral("/change-set-XXXXXX.zst"));
  file.setAutoRemove(false);
  if (!file.open()) return Taken::internalFailure("The change set's file could not be made: " + file.errorString().toStdString());
  // The file goes with the last copy of `made`, whatever happens.
  ChangeSetFile made(0, file.fileName());
  if (started) {
    made.setGrowing();
    started(made);
  }
  kv::data::Result<kv::data::ChangeSetWritten> written;
  std::size_t handedOn = 0;
  std::uint64_t stored = 0;
  std::string compressed;
  try {
    written = write(
        // Each run of the text is one frame, written (and flushed while the file is sent as it
        // grows) before the cuts within it are told.
        [&](std::string_view text) {
          if (collectionStop && collectionStop->load()) throw std::runtime_error("The synchronisation was stopped");
          // A replacement of the book waits for this collection's readers.
          if (kv::db::replacementWaiting(kv::db::databasePath()))
            throw std::runtime_error("The book is being replaced");
          if (text.empty()) return;
          kv::platform::compressZstd(text, compressed);
          if (file.write(compressed.data(), static_cast<qint64>(compressed.size())) !=
                  static_cast<qint64>(compressed.size()) ||
              (started && !file.flush()))
            throw std::runtime_error("The change set's file could not be written: " + file.errorString().toStdString());
          made.addFrame(handedOn, text.size(), stored, compressed.size());
          stored += compressed.size();
          handedOn += text.size();
        },
        [&made, &handedOn, &started](const kv::data::ChangeSetCut* cuts, std::size_t count) {
          if (started) made.grew(handedOn, cuts, count);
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
    made.setWritten(written.dataClass->moment, written.dataClass->bytes, std::move(written.dataClass->cuts), result.message);
    result.dataClass = made;
  } else {
    made.setFailed(result.message.empty() ? std::string("The change set could not be written") : result.message);
  }
  return result;
}

kv::data::Result<ChangeSetFile> collectChangeSet(std::int64_t sinceMillis, std::size_t cutEvery,
                                                 const ChangeSetStarted& started) {
  if (cutEvery == 0) cutEvery = ApiSettings::fromEnvironment().pieces.smallest;
  return streamChangeSetFile(
      [sinceMillis, cutEvery](const kv::data::ChangeSetSink& sink, const kv::data::ChangeSetCutsSink& cuts) {
        return kv::data::DataSyncService().writeChangeSet(sinceMillis, sink, cutEvery, cuts);
      },
      started);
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
  parts_.collect = [](std::int64_t since, const ChangeSetStarted& started) { return collectChangeSet(since, 0, started); };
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
  // Nothing outlives the application: a sync under way ends with it, its collector joined.
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &InternetConnectivityChecker::stopSyncs);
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

struct InternetConnectivityChecker::SyncRun {
  // Set when the sync is stopped: the collector gives up at its next run of text.
  std::atomic<bool> stop{false};
  std::thread collector;
  // The change set's file once the collector began it (read and written under `mutex`).
  std::mutex mutex;
  QString file;
  // Touched on the user-interface thread only: whether the sending began and whether the sync
  // has ended, and the transfer, which is the user's it was begun for.
  bool sending = false;
  bool ended = false;
  std::shared_ptr<TransferOwner> owner;
};

void InternetConnectivityChecker::startSync(std::int64_t since) {
  // The change set is collected on a thread of its own, on a connection of its own (the database
  // worker and the screens go on meanwhile), and sent piece by piece as it is written; the next
  // change set starts where this one was taken (its moment), so nothing changed meanwhile is missed.
  auto run = std::make_shared<SyncRun>();
  // The set is the signed-in user's: every piece goes with that user's key, whoever signs in
  // meanwhile (a logout stops the sync before that).
  if (auto key = authKeyHeader()) run->owner = TransferOwner::begin(std::move(key));
  else run->owner = TransferOwner::begin();
  runs_.push_back(run);
  auto collect = parts_.collect;
  const auto book = bookIdentity();
  setSyncStage(SyncStage::collecting);
  QPointer<InternetConnectivityChecker> guard(this);
  // Sends the change set in pieces, each read from the file as it goes, as large as the link
  // carries; the moment is stored only once the server has taken the last piece.
  auto send = [guard, run, since, book](const ChangeSetFile& body) {
    if (!guard || run->sending || run->ended) return;
    run->sending = true;
    auto& c = *guard;
    ApiService* api = c.parts().api().release();
    api->setParent(&c);
    auto took = std::make_shared<QElapsedTimer>();
    took->start();
    // The size is known once the whole is written; until then the progress shows no share.
    auto total = [body] { return body.complete() ? static_cast<qint64>(body.bytes()) : 0; };
    c.setSyncStage(SyncStage::sending, 0, 0, total());
    auto pieces = std::make_shared<int>(0);
    auto end = [guard, run] {
      run->ended = true;
      if (!guard) return;
      guard->setSyncStage(SyncStage::idle);
      guard->settle(run);
    };
    auto made = std::make_shared<ChangeSetPieces>(body, api->settings().pieces.largestText);
    api->postInPieces(
        QStringLiteral("/user/mergeDeviceTxns"),
        [made](std::int64_t from, std::size_t bytes) {
          ApiService::Piece piece;
          std::optional<ChangeSetPieces::Made> taken = made->take(static_cast<std::size_t>(from), bytes);
          if (!taken) {
            piece.ready = false;
            return piece;
          }
          piece.body = ApiService::Body(std::move(taken->body));
          piece.body.headers.emplace_back("Content-Encoding", kv::platform::kZstdEncoding);
          piece.next = static_cast<std::int64_t>(taken->next);
          piece.done = static_cast<std::int64_t>(taken->reaches);
          piece.last = taken->last;
          return piece;
        },
        0, api,
        [guard, run, pieces, total](std::int64_t done, std::int64_t, int answered) {
          *pieces = answered;
          if (guard && !run->ended) guard->setSyncStage(SyncStage::sending, answered, done, total());
        },
        [api, end, run, body, pieces, took, since, book](const Json&) {
          api->deleteLater();
          if (run->ended) return;
          // The moment goes on only for the book the set was taken from, and only from where
          // this sync started: a book replaced (a restore, another user) or a moment moved
          // meanwhile is left for the next sync, which then sends what it must.
          auto& keys = *kv::platform::keyValueStore();
          if (bookIdentity() == book && kv::data::lastSyncDate(keys) == since)
            kv::data::storeLastSyncDate(keys, body.moment());
          else
            kv::platform::debugLog("The book changed hands during the sync: its moment is not kept");
          kv::platform::debugLog("Sync finished: " + std::to_string(*pieces) + " pieces in " +
                                 std::to_string(took->elapsed()) + " ms");
          end();
          const std::string said = body.message();
          showSnackBar(rootContext(), QString::fromStdString(said.empty() ? "Data synced successfully" : said),
                       SnackBarTypes::success);
        },
        [api, end, run, body](const ApiError& error) {
          api->deleteLater();
          // The collection failed: its end says so (and ends the sync), whichever comes first.
          if (run->ended || body.failed()) return;
          kv::platform::debugLog("The change set was not merged: " + errorText(error));
          end();
        },
        run->owner);
  };
  run->collector = std::thread([collect, since, guard, send, run] {
    collectionStop = &run->stop;
    kv::data::Result<ChangeSetFile> result;
    // The file as soon as it is begun: its pieces go while the rest is written.
    const ChangeSetStarted started = [send, run](const ChangeSetFile& file) {
      {
        std::lock_guard lock(run->mutex);
        run->file = file.path();
      }
      QMetaObject::invokeMethod(QCoreApplication::instance(), [send, file] { send(file); }, Qt::QueuedConnection);
    };
    try {
      result = collect(since, started);
    } catch (const std::exception& e) {
      result = kv::data::Result<ChangeSetFile>::internalFailure(e.what());
    }
    collectionStop = nullptr;
    // A stopped sync's set goes now (its file with its last copy).
    if (run->stop) result = kv::data::Result<ChangeSetFile>::internalFailure("The synchronisation was stopped");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, result, send, run]() mutable {
          if (!guard) return;
          guard->collected(run);
          if (run->ended) return;
          if (!result.isSuccess || !result.dataClass) {
            if (result.isSuccess) result = kv::data::Result<ChangeSetFile>::internalFailure("The change set came without its file");
            // A sending under way stops at the piece the failed file cannot give.
            run->ended = true;
            guard->setSyncStage(SyncStage::idle);
            guard->settle(run);
            showSnackBar(rootContext(), shownError(result, changesNotSynced()), SnackBarTypes::error);
            return;
          }
          // A collector that wrote the file whole before handing it on: sent now.
          send(*result.dataClass);
        },
        Qt::QueuedConnection);
  });
}

void InternetConnectivityChecker::collected(const std::shared_ptr<SyncRun>& run) {
  // Its thread has handed on its last result: it ends at once.
  if (run->collector.joinable()) run->collector.join();
  settle(run);
}

void InternetConnectivityChecker::settle(const std::shared_ptr<SyncRun>& run) {
  if (run->ended && !run->collector.joinable()) std::erase(runs_, run);
}

void InternetConnectivityChecker::stopSyncs() {
  if (runs_.empty()) return;
  const auto runs = std::move(runs_);
  runs_.clear();
  for (const auto& run : runs) {
    run->stop = true;
    run->ended = true;
    run->owner->stop();
  }
  for (const auto& run : runs) {
    if (run->collector.joinable()) run->collector.join();
    QString file;
    {
      std::lock_guard lock(run->mutex);
      file = run->file;
    }
    if (!file.isEmpty()) QFile::remove(file);
  }
  kv::platform::debugLog("The synchronisation under way was stopped");
  setSyncStage(SyncStage::idle);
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
  checker.startSync(kv::data::lastSyncDate(*kv::platform::keyValueStore()));
  checker.parts().attachListener();
}

}  // namespace kv::app
