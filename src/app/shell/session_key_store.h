#pragma once
// Where the session key lives: the desktop's secret store (through QtKeychain, entry
// "sessionKey" of the service "Kv Lumo"), mirrored in memory for the requests that read it.
// Where no secret store answers (no secret service running, tests, CI) the key is kept in
// memory for this run only, and the user is told so once. It is never written to a plain file
// or to the log.
//
// QtKeychain reads a locked entry as "not found"; so before concluding that the key is absent
// (at start-up) or gone (at sign-out), the store asks the Secret Service itself whether the entry
// or its collection is locked, and asks it to unlock (the desktop's password prompt). A store that
// stays locked at start-up is said so and asked again when a server action needs the key; a key
// that stays at sign-out is said so, and the sign-out does not report success.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>

namespace kv::app {

enum class SecretResult { ok, notFound, locked, cancelled, unavailable, failed };

// One entry of a secret store, reached asynchronously; results come back on the
// user-interface thread.
class SecretBackend : public QObject {
  Q_OBJECT
 public:
  // The read's text with ok; an error text otherwise.
  using Done = std::function<void(SecretResult result, const std::string& text)>;
  virtual void read(Done done) = 0;
  virtual void write(const std::string& secret, Done done) = 0;
  virtual void remove(Done done) = 0;
  // Whether the entry, or the collection that holds or would hold it, is locked (a store that
  // cannot tell: not locked).
  virtual void locked(std::function<void(bool locked)> done) { done(false); }
  // Asks the store to unlock the entry and its collection (the desktop asks the user for the
  // keyring's password); whether they are unlocked now.
  virtual void unlock(std::function<void(bool unlocked)> done) { done(false); }
};

// The Secret Service on the session bus (org.freedesktop.secrets), asked what QtKeychain does
// not tell: whether the items with the given attributes, or the default collection, are locked;
// and to unlock them, through the service's prompt. Results come back on the calling thread.
class SecretServiceLocks : public QObject {
  Q_OBJECT
 public:
  // The attributes QtKeychain stores the entry under.
  SecretServiceLocks(QString service, QString key, QObject* parent = nullptr);
  // False also when no Secret Service answers.
  bool locked() const;
  // `done(unlocked)` once the service has answered (after the user's answer to its prompt).
  void unlock(std::function<void(bool unlocked)> done);

 private slots:
  void promptCompleted(bool dismissed, const QDBusVariant& result);

 private:
  QList<QDBusObjectPath> lockedObjects() const;
  QString service_, key_;
  QString prompt_;
  std::vector<std::function<void(bool)>> waiting_;
};

// The desktop's store through QtKeychain.
std::shared_ptr<SecretBackend> keychainBackend();

// The texts the user is told.
inline constexpr const char* kKeyringLockedMessage =
    "The keyring of this desktop is locked, so your sign-in could not be read. Kv Lumo asks to unlock it "
    "when it needs the server.";
inline constexpr const char* kKeyringStillLockedMessage =
    "The keyring of this desktop is still locked. Unlock it to reach the server.";
inline constexpr const char* kNoKeyringMessage =
    "This desktop has no keyring: your sign-in lasts only until Kv Lumo closes.";
inline constexpr const char* kKeyNotRemovedMessage =
    "Your sign-in could not be removed from the keyring of this desktop. Remove the entry \"Kv Lumo\" there: "
    "until then it can still be used.";

class SessionKeyStore : public QObject {
  Q_OBJECT
 public:
  enum class Mode { secretStore, memoryOnly };

  explicit SessionKeyStore(Mode mode, QObject* parent = nullptr);
  // A store over the given backend (tests put a stand-in).
  explicit SessionKeyStore(std::shared_ptr<SecretBackend> backend, QObject* parent = nullptr);

  // Reads the stored key from the secret store once; `done` runs (on the user-interface thread)
  // when the key is known or the store refused. In memory-only mode at once.
  void load(QObject* context, std::function<void()> done);
  bool loaded() const { return loaded_; }

  // Before a server action: when the store was locked, reads again (the store then asks to
  // unlock); `done` runs when that is over. Otherwise at once.
  void ensureKey(QObject* context, std::function<void()> done);
  // The store refused to be read (locked, its prompt cancelled): the key is not known.
  bool locked() const { return locked_; }

  std::optional<std::string> sessionKey() const { return key_; }
  void setSessionKey(const std::string& key);
  // Forgets the key and deletes it from the secret store, checking that it is gone; the user is
  // told when it is not. `done` gets whether the key is gone.
  void removeSessionKey(std::function<void(bool gone)> done = {});

  // False once the secret store failed: the key then lasts for this run only.
  bool persistent() const { return backend_ && !memoryOnly_; }

 private:
  void readStore();
  void noStore(const std::string& why);
  void readAnswered(SecretResult result, const std::string& text, bool askedToUnlock);
  void finishLoading();
  void remove(int attempt, std::function<void(bool)> done);
  void verifyRemoved(int attempt, std::function<void(bool)> done);
  void removalFailed(const std::string& why, const std::function<void(bool)>& done);

  std::shared_ptr<SecretBackend> backend_;  // null in memory-only mode
  bool memoryOnly_ = false;                 // the store turned out to be missing
  bool toldNoStore_ = false;
  bool loaded_ = false;
  bool loading_ = false;
  bool locked_ = false;
  std::optional<std::string> key_;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
};

// The process's store: the secret store unless KV_SECRET_STORE=memory; tests put their own.
SessionKeyStore& sessionKeyStore();
void setSessionKeyStore(std::shared_ptr<SessionKeyStore> store);

}  // namespace kv::app
