#pragma once
// Where the session key lives: the desktop's secret store (through QtKeychain, entry
// "sessionKey" of the service "Kv Lumo"), mirrored in memory for the requests that read it.
// Where no secret store answers (no secret service running, tests, CI) the key is kept in
// memory for this run only, and the user is told so once. It is never written to a plain file
// or to the log.
//
// A locked store (its unlock prompt refused or cancelled at start-up) is said so and asked
// again when a server action needs the key. A full sign-out deletes the key and checks that
// it is gone, asking the store to unlock when it is locked; the user is told when it stays.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
