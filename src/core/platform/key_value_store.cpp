/*
 * Keeps JSON values under string keys and hands out the one store the process uses. The typed
 * reads go through the virtual get, so they work the same for a store of another kind. One mutex
 * guards the in-memory map, and a separate one guards the slot that holds the current store.
 */
#include "platform/key_value_store.h"

namespace kv::platform {

std::optional<std::string> KeyValueStore::getString(const std::string& key) const {
  auto v = get(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> KeyValueStore::getInt(const std::string& key) const {
  auto v = get(key);
  // Nothing is converted: a stored 3.0 or "3" gives none.
  if (!v || !v->is_number_integer()) return std::nullopt;
  return v->get<std::int64_t>();
}

std::optional<bool> KeyValueStore::getBool(const std::string& key) const {
  auto v = get(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<Json> InMemoryKeyValueStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void InMemoryKeyValueStore::set(const std::string& key, const Json& value) {
  std::lock_guard lock(mutex_);
  values_[key] = value;
}

void InMemoryKeyValueStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
}

namespace {
std::mutex& storeMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<KeyValueStore>& storeSlot() {
  static std::shared_ptr<KeyValueStore> s = std::make_shared<InMemoryKeyValueStore>();
  return s;
}
}  // namespace

std::shared_ptr<KeyValueStore> setKeyValueStore(std::shared_ptr<KeyValueStore> store) {
  std::lock_guard lock(storeMutex());
  auto previous = storeSlot();
  storeSlot() = store ? std::move(store) : std::make_shared<InMemoryKeyValueStore>();
  return previous;
}

std::shared_ptr<KeyValueStore> keyValueStore() {
  std::lock_guard lock(storeMutex());
  // The caller shares ownership, so its store stays alive after another is installed, but what it
  // writes there does not reach the new one.
  return storeSlot();
}

}  // namespace kv::platform
