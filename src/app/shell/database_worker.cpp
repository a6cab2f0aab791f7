#include "shell/database_worker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <filesystem>
#include <stdexcept>

#include "db/database.h"
#include "db/read_transaction.h"
#include "shell/books_changed.h"
#include "platform/log.h"

namespace kv::app {

DatabaseWorker& DatabaseWorker::instance() {
  static DatabaseWorker worker;
  return worker;
}

DatabaseWorker::DatabaseWorker() : relay_(new QObject) {
  if (QCoreApplication* app = QCoreApplication::instance()) relay_->moveToThread(app->thread());
  BooksChanged::instance();  // listening before the first job writes
  running_ = true;
  thread_ = std::thread([this] { loop(); });
}

DatabaseWorker::~DatabaseWorker() {
  stop();
  delete relay_;
}

bool DatabaseWorker::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
    ++sent_;
  }
  wake_.notify_one();
  return true;
}

void DatabaseWorker::deliver(std::function<void()> f) {
  QMetaObject::invokeMethod(relay_, std::move(f), Qt::QueuedConnection);
}

bool DatabaseWorker::bookHeldForWriting() { return kv::db::writeTransactionOpen(kv::db::databasePath()); }

void DatabaseWorker::startAtLastCommit(std::function<void(const Reading& reading)> task) {
  QThreadPool::globalInstance()->start([task = std::move(task)] {
    task([](const std::function<void()>& body) {
      const kv::db::SnapshotReader reader(kv::db::RE_ZARIRAROdb(), kv::db::SnapshotReader::atLastCommit);
      body();
    });
  });
}

void DatabaseWorker::startBeside(std::function<void(const Reading& reading)> task) {
  // Begun here, in turn: what the jobs before it wrote is in it. A book being replaced (or one
  // that cannot be opened) makes the job fail with the reason.
  std::shared_ptr<kv::db::SnapshotSet> set;
  std::string error;
  const std::filesystem::path book = kv::db::databasePath();
  error = attempt([&] { set = std::make_shared<kv::db::SnapshotSet>(kv::db::RE_ZARIRAROdb(), 1); });
  {
    std::lock_guard lock(mutex_);
    ++beside_;
  }
  QThreadPool::globalInstance()->start([this, task = std::move(task), set = std::move(set), error, book]() mutable {
    task([&](const std::function<void()>& body) {
      if (!set) throw std::runtime_error(error);
      // Another book taken up meanwhile (a sign-in of another user) would be read through the
      // program's connection instead: what is read is dropped as its session's is.
      if (kv::db::databasePath() != book) throw std::runtime_error("The book changed during the read");
      const kv::db::SnapshotReader reader(*set, 0);
      body();
    });
    set.reset();  // a restore waiting for the book's readers goes on now
    std::lock_guard lock(mutex_);
    if (--beside_ == 0) idle_.notify_all();
  });
}

std::string DatabaseWorker::attempt(const std::function<void()>& f) {
  try {
    f();
    return {};
  } catch (const std::exception& e) {
    return *e.what() ? e.what() : "Unknown error";
  } catch (...) {
    return "Unknown error";
  }
}

void DatabaseWorker::reportFailure(const std::function<void(const std::string&)>& failed, const std::string& error) {
  if (failed) {
    failed(error);
  } else {
    kv::platform::debugLog("Database worker: " + error);
  }
}

void DatabaseWorker::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      job = std::move(queue_.front());
    }
    job();
    {
      std::lock_guard lock(mutex_);
      queue_.pop_front();
      if (queue_.empty()) idle_.notify_all();
    }
  }
  kv::db::DatabaseModel::closeAll();
}

void DatabaseWorker::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && beside_ == 0; });
}

void DatabaseWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stopping_ = true;
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The reads beside it end with their connections of their own.
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return beside_ == 0; });
}

}  // namespace kv::app
