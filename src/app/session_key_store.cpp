/*
 * Keeps the session key in memory and passes changes on to the desktop's secret store through
 * QtKeychain jobs that finish later on the event loop. Loading starts a single read and queues its
 * callers until it ends, while setting and removing change the key in memory at once, before their
 * job has run. A failed read or write switches the store to memory only for good, and later
 * changes then start no job. One shared instance is made at first use, unless another was put in
 * its place before.
 */
#include "session_key_store.h"

#include <cstdlib>

#include <qt6keychain/keychain.h>

#include "platform/log.h"

namespace kv::app {

namespace {
const QString kService = QStringLiteral("Kv Lumo");
const QString kEntry = QStringLiteral("sessionKey");

// A static inside a function is made on first use, so the store does not depend on the order in
// which globals are set up.
std::shared_ptr<SessionKeyStore>& slot() {
  static std::shared_ptr<SessionKeyStore> store;
  return store;
}
}  // namespace

SessionKeyStore& sessionKeyStore() {
  auto& s = slot();
  if (!s) {
    const char* mode = std::getenv("KV_SECRET_STORE");
    const bool memory = mode && std::string(mode) == "memory";
    s = std::make_shared<SessionKeyStore>(memory ? SessionKeyStore::Mode::memoryOnly : SessionKeyStore::Mode::secretStore);
  }
  return *s;
}

// A reference taken from sessionKeyStore() before this call dangles once the last shared pointer
// to the old store is gone.
void setSessionKeyStore(std::shared_ptr<SessionKeyStore> store) { slot() = std::move(store); }

SessionKeyStore::SessionKeyStore(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {
  if (mode_ == Mode::memoryOnly) loaded_ = true;
}

void SessionKeyStore::fallBackToMemory(const QString& why) {
  // A second failure changes and logs nothing. key_ is left alone, so the key goes on working for
  // this run.
  if (mode_ == Mode::memoryOnly) return;
  mode_ = Mode::memoryOnly;
  kv::platform::debugLog("The desktop secret store is not available (" + why.toStdString() +
                         "); the session key is kept in memory for this run only");
}

void SessionKeyStore::load(QObject* context, std::function<void()> done) {
  if (loaded_) {
    if (done) done();
    return;
  }
  // The context is held as a QPointer, so a caller destroyed before the read ends is skipped.
  waiting_.emplace_back(context, std::move(done));
  if (loading_) return;
  loading_ = true;
  auto* job = new QKeychain::ReadPasswordJob(kService, this);
  job->setKey(kEntry);
  job->setInsecureFallback(false);
  job->setAutoDelete(true);
  connect(job, &QKeychain::Job::finished, this, [this, job] {
    if (job->error() == QKeychain::NoError) {
      // A key set while the read ran is newer than the stored one.
      if (!key_) key_ = job->textData().toStdString();
    } else if (job->error() != QKeychain::EntryNotFound) {
      fallBackToMemory(job->errorString());
    }
    loaded_ = true;
    loading_ = false;
    // The list is moved out before it is walked: a callback may call load again, which finds
    // loaded_ true and is answered at once.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [ctx, f] : waiting)
      if (ctx && f) f();
  });
  job->start();
}

void SessionKeyStore::setSessionKey(const std::string& key) {
  key_ = key;
  if (mode_ != Mode::secretStore) return;
  auto* job = new QKeychain::WritePasswordJob(kService, this);
  job->setKey(kEntry);
  job->setInsecureFallback(false);
  job->setAutoDelete(true);
  job->setTextData(QString::fromStdString(key));
  connect(job, &QKeychain::Job::finished, this, [this, job] {
    if (job->error() != QKeychain::NoError) fallBackToMemory(job->errorString());
  });
  job->start();
}

void SessionKeyStore::removeSessionKey() {
  key_.reset();
  if (mode_ != Mode::secretStore) return;
  auto* job = new QKeychain::DeletePasswordJob(kService, this);
  job->setKey(kEntry);
  job->setInsecureFallback(false);
  job->setAutoDelete(true);
  connect(job, &QKeychain::Job::finished, this, [job] {
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
      kv::platform::debugLog("The session key could not be removed from the secret store: " +
                             job->errorString().toStdString());
  });
  job->start();
}

}  // namespace kv::app
