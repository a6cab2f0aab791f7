#pragma once
// The key-value store of the desktop application, persisted on disk through QSettings (an INI
// file). Each value keeps its JSON kind: texts stay texts, numbers numbers, flags flags.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QString>

#include "platform/key_value_store.h"

class QSettings;

namespace kv::app {

class SettingsKeyValueStore : public kv::platform::KeyValueStore {
 public:
  explicit SettingsKeyValueStore(const QString& iniFile);
  ~SettingsKeyValueStore() override;

  std::optional<Json> get(const std::string& key) const override;
  void set(const std::string& key, const Json& value) override;
  void remove(const std::string& key) override;

  QString fileName() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace kv::app
