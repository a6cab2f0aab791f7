#pragma once
// The key-value store of the application (sign-in state, device identifier, sync switch and
// time). The shell puts a store persisted on disk in place; the core only needs this interface.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json.h"

namespace kv::platform {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  // The stored value, none when the key is absent.
  virtual std::optional<Json> get(const std::string& key) const = 0;
  virtual void set(const std::string& key, const Json& value) = 0;
  virtual void remove(const std::string& key) = 0;

  bool contains(const std::string& key) const { return get(key).has_value(); }
  // Typed reads: none when absent or of another kind.
  std::optional<std::string> getString(const std::string& key) const;
  std::optional<std::int64_t> getInt(const std::string& key) const;
  std::optional<bool> getBool(const std::string& key) const;
  void setString(const std::string& key, const std::string& value) { set(key, Json(value)); }
  void setInt(const std::string& key, std::int64_t value) { set(key, Json(value)); }
  void setBool(const std::string& key, bool value) { set(key, Json(value)); }
};

// A store that lives as long as the process (tests, and until the shell installs its own).
class InMemoryKeyValueStore : public KeyValueStore {
 public:
  std::optional<Json> get(const std::string& key) const override;
  void set(const std::string& key, const Json& value) override;
  void remove(const std::string& key) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Json> values_;
};

// The process's store; an in-memory one until another is installed. setKeyValueStore with an
// empty pointer installs a fresh in-memory store. Returns the previous store.
std::shared_ptr<KeyValueStore> setKeyValueStore(std::shared_ptr<KeyValueStore> store);
std::shared_ptr<KeyValueStore> keyValueStore();

}  // namespace kv::platform
