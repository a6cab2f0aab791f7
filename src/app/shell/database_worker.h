#pragma once
// The one database worker: a thread that owns the business database connection, runs core calls
// one at a time in the order they were sent, and hands each result back on the user-interface
// thread. No view blocks on a query.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <QObject>
#include <QPointer>

namespace kv::app {

class DatabaseWorker {
 public:
  // The process's worker, started at first use.
  static DatabaseWorker& instance();

  DatabaseWorker();
  ~DatabaseWorker();
  DatabaseWorker(const DatabaseWorker&) = delete;
  DatabaseWorker& operator=(const DatabaseWorker&) = delete;

  // Runs `job` on the worker thread, then `done` with its result on the user-interface thread
  // (when `context` still exists). An exception of the job goes to `failed` as its text; without
  // `failed` it is written to the debug log.
  template <typename R>
  void run(QObject* context, std::function<R()> job, std::function<void(R)> done,
           std::function<void(const std::string&)> failed = {}) {
    post(context, std::move(job), std::move(done), std::move(failed), {});
  }

  // For a job that only reads: runs as `run` does, `done` told false. But while a write
  // transaction holds the book (a party import storing its rows, which holds the worker for as
  // long as it takes), the job runs at once on a thread of its own through a read-only connection
  // of its own, on the book as it was at its last commit: none of that transaction is read, and
  // `done` is told true (a commit after it is not in what it read).
  template <typename R>
  void read(QObject* context, std::function<R()> job, std::function<void(R, bool atLastCommit)> done,
            std::function<void(const std::string&)> failed = {}) {
    postRead(context, std::move(job), std::move(done), std::move(failed), {});
  }

  // For a long read that need not hold up the jobs sent after it: at its turn on the worker a
  // read-only connection of its own is begun at the book's state then (every job sent before it is
  // in what it reads, none sent after), and `job` runs through it on a thread of the pool while the
  // worker goes on with the next jobs; `done` and `failed` as for `run`. A quit waits for it; a
  // restore waits for it to end before it replaces the book.
  template <typename R>
  void readBeside(QObject* context, std::function<R()> job, std::function<void(R)> done,
                  std::function<void(const std::string&)> failed = {}) {
    postBeside<R>(context, std::move(job), std::move(done), std::move(failed));
  }

  // Runs `job` on the worker thread, in turn with the others, and waits for its result on the
  // calling thread: a thread of its own that reads the database a page at a time (never the
  // user-interface thread, nor the worker's). The job's exception is raised here, and so is one
  // when the worker has stopped.
  template <typename R>
  R call(std::function<R()> job) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> result = task->get_future();
    if (!enqueue([task] { (*task)(); })) throw std::runtime_error("The database worker has stopped");
    return result.get();
  }

  // True on the worker's own thread.
  bool isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // How many jobs have been sent so far: equal counts taken at two moments mean nothing was sent
  // in between.
  std::uint64_t sent() const { return sent_.load(); }

  // Waits until every job sent so far has run, the reads beside it too (tests, shutdown).
  void drain();

  // A test or the program's end: stops after the queued jobs and closes the connections there.
  void stop();

 private:
  friend class LatestRequest;
  using Generation = std::shared_ptr<std::atomic<std::uint64_t>>;

  using Ticket = std::optional<std::pair<Generation, std::uint64_t>>;
  // What a job off the worker reads through: runs what it is given inside the reading set up for it.
  using Reading = std::function<void(const std::function<void()>&)>;

  template <typename R>
  void post(QObject* context, std::function<R()> job, std::function<void(R)> done,
            std::function<void(const std::string&)> failed, Ticket ticket) {
    QPointer<QObject> guard(context);
    enqueue([this, guard, job = std::move(job), done = std::move(done), failed = std::move(failed),
             ticket = std::move(ticket)]() mutable {
      runThenDeliver<R>(guard, job, {}, [done = std::move(done)](R result) { if (done) done(std::move(result)); },
                        std::move(failed), std::move(ticket));
    });
  }

  template <typename R>
  void postRead(QObject* context, std::function<R()> job, std::function<void(R, bool)> done,
                std::function<void(const std::string&)> failed, Ticket ticket) {
    if (!bookHeldForWriting()) {
      post<R>(
          context, std::move(job), [done = std::move(done)](R result) { if (done) done(std::move(result), false); },
          std::move(failed), std::move(ticket));
      return;
    }
    QPointer<QObject> guard(context);
    startAtLastCommit([this, guard, job = std::move(job), done = std::move(done), failed = std::move(failed),
                       ticket = std::move(ticket)](const Reading& reading) mutable {
      runThenDeliver<R>(guard, job, reading,
                        [done = std::move(done)](R result) { if (done) done(std::move(result), true); },
                        std::move(failed), std::move(ticket));
    });
  }

  template <typename R>
  void postBeside(QObject* context, std::function<R()> job, std::function<void(R)> done,
                  std::function<void(const std::string&)> failed) {
    QPointer<QObject> guard(context);
    enqueue([this, guard, job = std::move(job), done = std::move(done), failed = std::move(failed)]() mutable {
      startBeside([this, guard, job = std::move(job), done = std::move(done),
                   failed = std::move(failed)](const Reading& reading) mutable {
        runThenDeliver<R>(guard, job, reading, [done = std::move(done)](R result) { if (done) done(std::move(result)); },
                          std::move(failed), std::nullopt);
      });
    });
  }

  // The one place a job is run and its outcome handed over: runs `job` (through `reading` when
  // there is one) on this thread, then on the user-interface thread gives `done` its result, or
  // `failed` the text of its exception, unless `context` is gone or a newer request of the same
  // screen (`ticket`) was sent meanwhile.
  template <typename R, typename Done>
  void runThenDeliver(const QPointer<QObject>& guard, std::function<R()>& job, const Reading& reading, Done done,
                      std::function<void(const std::string&)> failed, Ticket ticket) {
    std::optional<R> result;
    std::string error = attempt([&] {
      if (reading)
        reading([&] { result.emplace(job()); });
      else
        result.emplace(job());
    });
    deliver([guard, done = std::move(done), failed = std::move(failed), ticket = std::move(ticket),
             result = std::move(result), error = std::move(error)]() mutable {
      if (!guard) return;
      if (ticket && ticket->first->load() != ticket->second) return;  // a newer request of the same screen won
      if (result)
        done(std::move(*result));
      else
        reportFailure(failed, error);
    });
  }

  // Whether a write transaction holds the book now.
  static bool bookHeldForWriting();
  // Runs `task` on a thread of the pool; it reads through `reading`, which runs what it is given
  // inside a read-only connection of the thread's own at the book's last commit.
  static void startAtLastCommit(std::function<void(const Reading& reading)> task);
  // On the worker thread: begins a read-only connection at the book's state now (every job sent
  // before is in it, none after), then runs `task` on a thread of the pool, reading through it.
  // Counted among the reads under way until it has handed its outcome over.
  void startBeside(std::function<void(const Reading& reading)> task);
  // Runs `f`: "" when it returns, else the text of what it threw.
  static std::string attempt(const std::function<void()>& f);
  // False when the worker is stopping: the job does not run.
  bool enqueue(std::function<void()> job);
  // Runs `f` on the user-interface thread.
  void deliver(std::function<void()> f);
  static void reportFailure(const std::function<void(const std::string&)>& failed, const std::string& error);
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::atomic<std::uint64_t> sent_{0};
  int beside_ = 0;  // reads beside the worker under way
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
  QObject* relay_ = nullptr;  // lives on the user-interface thread
};

// The requests of one screen: only the result of the latest one is delivered; an older result
// arriving after a newer request was sent is dropped.
class LatestRequest {
 public:
  explicit LatestRequest(DatabaseWorker& worker = DatabaseWorker::instance())
      : worker_(worker), generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  template <typename R>
  void run(QObject* context, std::function<R()> job, std::function<void(R)> done,
           std::function<void(const std::string&)> failed = {}) {
    const std::uint64_t ticket = ++*generation_;
    worker_.post(context, std::move(job), std::move(done), std::move(failed), std::make_pair(generation_, ticket));
  }
  // The same for a read (DatabaseWorker::read).
  template <typename R>
  void read(QObject* context, std::function<R()> job, std::function<void(R, bool atLastCommit)> done,
            std::function<void(const std::string&)> failed = {}) {
    const std::uint64_t ticket = ++*generation_;
    worker_.postRead(context, std::move(job), std::move(done), std::move(failed), std::make_pair(generation_, ticket));
  }

 private:
  DatabaseWorker& worker_;
  DatabaseWorker::Generation generation_;
};

}  // namespace kv::app
