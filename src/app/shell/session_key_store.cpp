/*
 * Keeps one session key in memory and mirrors it to the desktop's secret store through
 * asynchronous jobs. A load reads the entry and, where a locked keyring may be behind the answer,
 * asks to unlock and reads once more before it releases the waiting callers. A removal deletes,
 * reads back and checks the lock, with at most one more round. QtKeychain runs the entry jobs,
 * while a D-Bus helper answers the lock questions and drives the prompt. The loaded, loading,
 * locked and memory-only flags decide which calls reach the backend.
 */
#include "shell/session_key_store.h"

#include <cstdlib>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QTimer>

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
  // The split matters to the callers: locked and cancelled lead to an unlock request, unavailable
  // counts as a successful removal, and failed does not.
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
  KeychainBackend() : locks_(kService, kEntry, this) {}
  // Answers before the call returns, since the D-Bus queries underneath block.
  void locked(std::function<void(bool)> done) override { done(locks_.locked()); }
  void unlock(std::function<void(bool)> done) override { locks_.unlock(std::move(done)); }

  void read(Done done) override {
    auto* job = new QKeychain::ReadPasswordJob(kService, this);
    // The raw job pointer is still good here, because auto-delete disposes of the job only after
    // finished has been emitted.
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
    // With this as context, a job that ends after the backend is destroyed calls nothing.
    connect(job, &QKeychain::Job::finished, this, [finished = std::move(finished)] { finished(); });
    job->start();
  }
  SecretServiceLocks locks_;
};

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// How long the desktop's unlock prompt may wait for the user.
constexpr int kPromptWaitMs = 5 * 60 * 1000;

void tell(const char* text, SnackBarTypes type) {
  showSnackBar(rootContext(), QString::fromLatin1(text), type, 6);
}

}  // namespace

SecretServiceLocks::SecretServiceLocks(QString service, QString key, QObject* parent)
    : QObject(parent), service_(std::move(service)), key_(std::move(key)) {
  // QtDBus can marshal the attribute map and the path list only once their types are registered,
  // so this comes before any call that passes them.
  qDBusRegisterMetaType<QMap<QString, QString>>();
  qDBusRegisterMetaType<QList<QDBusObjectPath>>();
}

QList<QDBusObjectPath> SecretServiceLocks::lockedObjects() const {
  QList<QDBusObjectPath> objects;
  auto bus = QDBusConnection::sessionBus();
  // Without a session bus or a running service the list stays empty, which locked() reports as not
  // locked.
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kSecrets)) return objects;
  QDBusInterface secrets(kSecrets, kSecretsPath, kServiceInterface, bus);
  // The entry's item, when the service knows it (QtKeychain's attributes).
  QMap<QString, QString> attributes{{QStringLiteral("server"), service_}, {QStringLiteral("user"), key_}};
  QDBusMessage found = secrets.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
  // SearchItems answers with two lists, the unlocked items and then the locked ones, so index 1 is
  // the one wanted.
  if (found.type() == QDBusMessage::ReplyMessage && found.arguments().size() == 2)
    objects += qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));
  // The collection a new entry goes to.
  QDBusReply<QDBusObjectPath> alias = secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
  // The path "/" is the service's way of saying that no collection has this alias.
  if (alias.isValid() && alias.value().path() != QLatin1String("/")) {
    QDBusInterface collection(kSecrets, alias.value().path(), QStringLiteral("org.freedesktop.Secret.Collection"), bus);
    if (collection.property("Locked").toBool()) objects.push_back(alias.value());
  }
  return objects;
}

bool SecretServiceLocks::locked() const { return !lockedObjects().isEmpty(); }

// Queues the caller, then asks the service unless a prompt is already open. Outcomes that need no
// prompt are delivered through a zero timer, so done does not run inside this call. If two such
// timers are pending, the first empties the queue and the second finds nothing to do.
void SecretServiceLocks::unlock(std::function<void(bool)> done) {
  waiting_.push_back(std::move(done));
  if (!prompt_.isEmpty()) return;  // the prompt shown answers every caller
  auto finish = [this](bool unlocked) {
    // The prompt is cleared and the queue moved out before any callback runs, so a callback may
    // call unlock() again without disturbing this loop or being taken for a caller of the old
    // prompt.
    prompt_.clear();
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& f : waiting)
      if (f) f(unlocked);
  };
  const QList<QDBusObjectPath> objects = lockedObjects();
  if (objects.isEmpty()) {
    QTimer::singleShot(0, this, [finish] { finish(true); });
    return;
  }
  auto bus = QDBusConnection::sessionBus();
  QDBusInterface secrets(kSecrets, kSecretsPath, kServiceInterface, bus);
  QDBusMessage asked = secrets.call(QStringLiteral("Unlock"), QVariant::fromValue(objects));
  if (asked.type() != QDBusMessage::ReplyMessage || asked.arguments().size() != 2) {
    kv::platform::debugLog("The keyring could not be asked to unlock: " + asked.errorMessage().toStdString());
    QTimer::singleShot(0, this, [finish] { finish(false); });
    return;
  }
  // The second argument is the prompt's path, "/" when none is needed. The lock state is then
  // asked again rather than assumed.
  const QString prompt = qdbus_cast<QDBusObjectPath>(asked.arguments().at(1)).path();
  if (prompt.isEmpty() || prompt == QLatin1String("/")) {
    QTimer::singleShot(0, this, [this, finish] { finish(!locked()); });
    return;
  }
  // The service asks the user for the keyring's password and says how it went.
  prompt_ = prompt;
  // Connected before Prompt is called, so that a quick Completed signal is not missed. prompt_ has
  // to be set by then too, as the slot ignores signals while it is empty.
  bus.connect(kSecrets, prompt_, kPromptInterface, QStringLiteral("Completed"), this,
              SLOT(promptCompleted(bool, QDBusVariant)));
  QDBusInterface promptObject(kSecrets, prompt_, kPromptInterface, bus);
  QDBusMessage shown = promptObject.call(QStringLiteral("Prompt"), QString());
  if (shown.type() != QDBusMessage::ReplyMessage) {
    kv::platform::debugLog("The keyring's unlock prompt could not be shown: " + shown.errorMessage().toStdString());
    bus.disconnect(kSecrets, prompt_, kPromptInterface, QStringLiteral("Completed"), this,
                   SLOT(promptCompleted(bool, QDBusVariant)));
    QTimer::singleShot(0, this, [finish] { finish(false); });
    return;
  }
  // The timer is not cancelled when the prompt ends, so it remembers which prompt it was started
  // for. After 300000 ms it counts that prompt as dismissed, but does nothing if another one, or
  // none, is open by then.
  const QString waitingFor = prompt_;
  QTimer::singleShot(kPromptWaitMs, this, [this, waitingFor] {
    if (prompt_ == waitingFor) promptCompleted(true, QDBusVariant());
  });
}

void SecretServiceLocks::promptCompleted(bool dismissed, const QDBusVariant&) {
  // The prompt was already settled by its signal or by the timer, and its callers have been
  // answered.
  if (prompt_.isEmpty()) return;
  QDBusConnection::sessionBus().disconnect(kSecrets, prompt_, kPromptInterface, QStringLiteral("Completed"), this,
                                           SLOT(promptCompleted(bool, QDBusVariant)));
  prompt_.clear();
  // A prompt that was not dismissed is no proof by itself, so the lock state is read again.
  const bool unlocked = !dismissed && !locked();
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& f : waiting)
    if (f) f(unlocked);
}

std::shared_ptr<SecretBackend> keychainBackend() { return std::make_shared<KeychainBackend>(); }

SessionKeyStore& sessionKeyStore() {
  auto& s = slot();
  // The environment is looked at only while the slot is empty. A store set beforehand is used as
  // it is, and setting null makes the next call build a new one.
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
  // With no backend there is nothing to read, so load() answers at once from the start.
  if (!backend_) loaded_ = true;
}

void SessionKeyStore::noStore(const std::string& why) {
  // From here on setSessionKey() and removeSessionKey() stop at the memory copy, and nothing sets
  // the flag back during the life of this object.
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
  // Callers that arrive during a read join the queue, and only the first starts it. The context is
  // held weakly: if it is null or destroyed by the time the read ends, its callback is dropped.
  waiting_.emplace_back(context, std::move(done));
  if (loading_) return;
  loading_ = true;
  readStore();
}

void SessionKeyStore::readStore() {
  backend_->read([this](SecretResult result, const std::string& text) { readAnswered(result, text, false); });
}

// Runs at most twice for one load. With askedToUnlock false, a doubtful answer goes through the
// lock check and the unlock; with true, the answer is final. For example notFound, locked,
// unlocked, then a second read with ok ends with the key set.
void SessionKeyStore::readAnswered(SecretResult result, const std::string& text, bool askedToUnlock) {
  // "Not found" from a locked keyring is no answer: it is asked to unlock (the desktop's
  // prompt) and read again before the key is taken as absent.
  if (!askedToUnlock && (result == SecretResult::notFound || result == SecretResult::locked ||
                         result == SecretResult::cancelled)) {
    backend_->locked([this, result, text](bool locked) {
      if (!locked && result == SecretResult::notFound) {
        readAnswered(result, text, true);
        return;
      }
      backend_->unlock([this, result, text](bool unlocked) {
        if (!unlocked) {
          // After a refused unlock, notFound becomes locked, so that the key is reported as
          // unknown rather than absent.
          readAnswered(result == SecretResult::notFound ? SecretResult::locked : result, text, true);
          return;
        }
        backend_->read([this](SecretResult again, const std::string& t) { readAnswered(again, t, true); });
      });
    });
    return;
  }
  // Taken before the reset, so that a second load in a row that meets a locked keyring shows the
  // "still locked" text.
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
  finishLoading();
}

void SessionKeyStore::finishLoading() {
  // State and queue are settled before the callbacks run, so one that calls ensureKey() on a
  // locked store can start a new read with a queue of its own.
  loaded_ = true;
  loading_ = false;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [ctx, f] : waiting)
    if (ctx && f) f();
}

void SessionKeyStore::ensureKey(QObject* context, std::function<void()> done) {
  // Reopens the load only if the last one ended locked and no key has been set since. In the other
  // cases load() answers at once or joins the read in progress.
  if (locked_ && !loading_ && !key_ && backend_ && !memoryOnly_) loaded_ = false;
  load(context, std::move(done));
}

void SessionKeyStore::setSessionKey(const std::string& key) {
  // The key is usable at once, before the write has ended, and a failed write does not take it
  // back.
  key_ = key;
  locked_ = false;
  if (!backend_ || memoryOnly_) return;
  backend_->write(key, [this](SecretResult result, const std::string& why) {
    switch (result) {
      case SecretResult::ok:
        break;
      // Unlike noStore(), this leaves memoryOnly_ unset, so later writes and the delete at removal
      // still go to the backend.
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
  // The memory copy goes first, so sessionKey() is empty even if the store then fails to delete
  // its entry.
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
      case SecretResult::locked:
      case SecretResult::cancelled:
        // Whatever the delete said, the entry is looked for again (a locked keyring answers "not
        // found" and deletes nothing).
        verifyRemoved(attempt, done);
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

// Reads the entry back to learn whether the delete worked. If the first read still finds it, a
// second delete follows with attempt 1, and finding it again after that is a failure.
void SessionKeyStore::verifyRemoved(int attempt, std::function<void(bool)> done) {
  backend_->read([this, attempt, done = std::move(done)](SecretResult result, const std::string&) {
    if (result == SecretResult::unavailable) {
      if (done) done(true);
      return;
    }
    // The reason is kept as a plain pointer across the asynchronous unlock, so it has to be a
    // string literal; text from a temporary would be gone by then.
    auto tryAgain = [this, attempt, done](const char* why) {
      if (attempt > 0) {
        removalFailed(why, done);
        return;
      }
      // Locked: the keyring is asked to unlock, then the delete runs once more.
      backend_->unlock([this, attempt, done, why](bool unlocked) {
        if (!unlocked) {
          removalFailed(why, done);
          return;
        }
        remove(attempt + 1, done);
      });
    };
    if (result == SecretResult::notFound) {
      // An absent entry proves the removal only when the keyring is open, hence the lock check
      // before success is reported.
      backend_->locked([done, tryAgain](bool locked) {
        if (!locked) {
          if (done) done(true);
          return;
        }
        tryAgain("the keyring stayed locked");
      });
      return;
    }
    if (result == SecretResult::ok && attempt == 0) {
      remove(attempt + 1, done);  // still there: one more delete
      return;
    }
    if (result == SecretResult::locked || result == SecretResult::cancelled) {
      tryAgain("the keyring stayed locked");
      return;
    }
    // An ok that gets this far belongs to attempt 1, since attempt 0 has returned above.
    removalFailed(result == SecretResult::ok ? "the entry is still there" : "the keyring could not be read", done);
  });
}

// The one place where a removal reports false. It tells the user each time, with no once-only flag
// as for the missing keyring.
void SessionKeyStore::removalFailed(const std::string& why, const std::function<void(bool)>& done) {
  kv::platform::debugLog("The session key could not be removed from the secret store: " + why);
  tell(kKeyNotRemovedMessage, SnackBarTypes::error);
  if (done) done(false);
}

}  // namespace kv::app
