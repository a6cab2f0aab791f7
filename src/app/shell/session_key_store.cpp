#include "shell/session_key_store.h"

#include <cstdlib>

#include <qt6keychain/keychain.h>

#include "shell/my_app.h"
#include "platform/log.h"
#include "shell/snack_bar.h"

namespace kv::app {

namespace {
const QString kService = QStringLiteral("Kv Lumo");
const QString kEntry = QStringLiteral("sessionKey");

std::shared_ptr<SessionKeyStore>& slot() {
  static std::shared_ptr<SessionKeyStore> store;
  return store;
}

SecretResult resultOf(const QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError:
      return SecretResult::ok;
    case QKeychain::EntryNotFound:
      return SecretResult::notFound;
    case QKeychain::AccessDeniedByUser:
      return SecretResult::cancelled;
    case QKeychain::AccessDenied:
      return SecretResult::locked;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      return SecretResult::unavailable;
    default:
      return SecretResult::failed;
  }
}

class KeychainBackend : public SecretBackend {
 public:
  void read(Done done) override {
    auto* job = new QKeychain::ReadPasswordJob(kService, this);
    run(job, [job, done] { done(resultOf(*job), job->error() ? job->errorString().toStdString() : job->textData().toStdString()); });
  }
  void write(const std::string& secret, Done done) override {
    auto* job = new QKeychain::WritePasswordJob(kService, this);
    job->setTextData(QString::fromStdString(secret));
    run(job, [job, done] { done(resultOf(*job), job->errorString().toStdString()); });
  }
  void remove(Done done) override {
    auto* job = new QKeychain::DeletePasswordJob(kService, this);
    run(job, [job, done] { done(resultOf(*job), job->errorString().toStdString()); });
  }

 private:
  void run(QKeychain::Job* job, std::function<void()> finished) {
    job->setKey(kEntry);
    job->setInsecureFallback(false);  // never a plain file
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this, [finished = std::move(finished)] { finished(); });
    job->start();
  }
};

void tell(const char* text, SnackBarTypes type) {
  showSnackBar(rootContext(), QString::fromLatin1(text), type, 6);
}

}  // namespace

std::shared_ptr<SecretBackend> keychainBackend() { return std::make_shared<KeychainBackend>(); }

SessionKeyStore& sessionKeyStore() {
  auto& s = slot();
  if (!s) {
    const char* mode = std::getenv("KV_SECRET_STORE");
    const bool memory = mode && std::string(mode) == "memory";
    s = std::make_shared<SessionKeyStore>(memory ? SessionKeyStore::Mode::memoryOnly : SessionKeyStore::Mode::secretStore);
  }
  return *s;
}

void setSessionKeyStore(std::shared_ptr<SessionKeyStore> store) { slot() = std::move(store); }

SessionKeyStore::SessionKeyStore(Mode mode, QObject* parent)
    : SessionKeyStore(mode == Mode::secretStore ? keychainBackend() : nullptr, parent) {}

SessionKeyStore::SessionKeyStore(std::shared_ptr<SecretBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
  if (!backend_) loaded_ = true;
}

void SessionKeyStore::noStore(const std::string& why) {
  memoryOnly_ = true;
  kv::platform::debugLog("The desktop secret store is not available (" + why +
                         "); the session key is kept in memory for this run only");
  if (!toldNoStore_) tell(kNoKeyringMessage, SnackBarTypes::info);
  toldNoStore_ = true;
}

void SessionKeyStore::load(QObject* context, std::function<void()> done) {
  if (loaded_) {
    if (done) done();
    return;
  }
  waiting_.emplace_back(context, std::move(done));
  if (loading_) return;
  loading_ = true;
  readStore();
}

void SessionKeyStore::readStore() {
  backend_->read([this](SecretResult result, const std::string& text) {
    const bool wasLocked = locked_;
    locked_ = false;
    switch (result) {
      case SecretResult::ok:
        // A key set while the read ran is newer than the stored one.
        if (!key_) key_ = text;
        break;
      case SecretResult::notFound:
        break;
      case SecretResult::locked:
      case SecretResult::cancelled:
        locked_ = true;
        tell(wasLocked ? kKeyringStillLockedMessage : kKeyringLockedMessage, SnackBarTypes::info);
        break;
      case SecretResult::unavailable:
      case SecretResult::failed:
        noStore(text);
        break;
    }
    loaded_ = true;
    loading_ = false;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [ctx, f] : waiting)
      if (ctx && f) f();
  });
}

void SessionKeyStore::ensureKey(QObject* context, std::function<void()> done) {
  if (locked_ && !loading_ && !key_ && backend_ && !memoryOnly_) loaded_ = false;
  load(context, std::move(done));
}

void SessionKeyStore::setSessionKey(const std::string& key) {
  key_ = key;
  locked_ = false;
  if (!backend_ || memoryOnly_) return;
  backend_->write(key, [this](SecretResult result, const std::string& why) {
    switch (result) {
      case SecretResult::ok:
        break;
      case SecretResult::locked:
      case SecretResult::cancelled:
        // The key works for this run; the next start asks to sign in again.
        kv::platform::debugLog("The session key was not stored: the keyring stayed locked");
        if (!toldNoStore_) tell(kNoKeyringMessage, SnackBarTypes::info);
        toldNoStore_ = true;
        break;
      default:
        noStore(why);
    }
  });
}

void SessionKeyStore::removeSessionKey(std::function<void(bool)> done) {
  key_.reset();
  locked_ = false;
  if (!backend_ || memoryOnly_) {
    if (done) done(true);
    return;
  }
  remove(0, std::move(done));
}

void SessionKeyStore::remove(int attempt, std::function<void(bool)> done) {
  backend_->remove([this, attempt, done = std::move(done)](SecretResult result, const std::string& why) {
    switch (result) {
      case SecretResult::ok:
      case SecretResult::notFound:
        verifyRemoved(attempt, done);
        return;
      case SecretResult::locked:
      case SecretResult::cancelled:
        // A locked store asks to be unlocked when it is used again: once more.
        if (attempt == 0) {
          remove(attempt + 1, done);
          return;
        }
        removalFailed("the keyring stayed locked", done);
        return;
      case SecretResult::unavailable:
        // No store any more: nothing of the key is left in it to use.
        if (done) done(true);
        return;
      case SecretResult::failed:
        removalFailed(why, done);
        return;
    }
  });
}

void SessionKeyStore::verifyRemoved(int attempt, std::function<void(bool)> done) {
  backend_->read([this, attempt, done = std::move(done)](SecretResult result, const std::string&) {
    if (result == SecretResult::notFound || result == SecretResult::unavailable) {
      if (done) done(true);
      return;
    }
    if (result == SecretResult::ok && attempt == 0) {
      remove(attempt + 1, done);  // still there: one more delete
      return;
    }
    removalFailed(result == SecretResult::ok ? "the entry is still there" : "the keyring could not be read", done);
  });
}

void SessionKeyStore::removalFailed(const std::string& why, const std::function<void(bool)>& done) {
  kv::platform::debugLog("The session key could not be removed from the secret store: " + why);
  tell(kKeyNotRemovedMessage, SnackBarTypes::error);
  if (done) done(false);
}

}  // namespace kv::app
