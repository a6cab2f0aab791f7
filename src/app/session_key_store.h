#pragma once
// Where the session key lives: the desktop's secret store (through QtKeychain, entry
// "sessionKey" of the service "Kv Lumo"), mirrored in memory for the requests that read it.
// Where no secret store answers (no secret service running, tests, CI) the key is kept in
// memory for this run only. It is never written to a plain file or to the log.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

namespace kv::app {

class SessionKeyStore : public QObject {
  Q_OBJECT
 public:
  enum class Mode { secretStore, memoryOnly };

  explicit SessionKeyStore(Mode mode, QObject* parent = nullptr);

  // Reads the stored key from the secret store once; `done` runs (on the user-interface thread)
  // when the key is known. In memory-only mode at once.
  void load(QObject* context, std::function<void()> done);
  bool loaded() const { return loaded_; }

  std::optional<std::string> sessionKey() const { return key_; }
  void setSessionKey(const std::string& key);
  void removeSessionKey();

  // False once the secret store failed: the key then lasts for this run only.
  bool persistent() const { return mode_ == Mode::secretStore; }

 private:
  void fallBackToMemory(const QString& why);

  Mode mode_;
  bool loaded_ = false;
  bool loading_ = false;
  std::optional<std::string> key_;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
};

// The process's store: the secret store unless KV_SECRET_STORE=memory; tests put their own.
SessionKeyStore& sessionKeyStore();
void setSessionKeyStore(std::shared_ptr<SessionKeyStore> store);

}  // namespace kv::app
