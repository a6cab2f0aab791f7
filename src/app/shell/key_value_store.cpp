/*
 * Stores each value as its JSON text in an INI file and parses it again on reading; one mutex
 * guards all use of the settings object, and each change is synced before the lock is released.
 */
#include "shell/key_value_store.h"

#include <QSettings>

namespace kv::app {

SettingsKeyValueStore::SettingsKeyValueStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

SettingsKeyValueStore::~SettingsKeyValueStore() {
  std::lock_guard lock(mutex_);
  settings_->sync();
}

std::optional<Json> SettingsKeyValueStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const QString k = QString::fromStdString(key);
  // An absent key gives nullopt, while a stored JSON null comes back as a null value.
  if (!settings_->contains(k)) return std::nullopt;
  const std::string text = settings_->value(k).toString().toStdString();
  Json value = kv::parseJson(text);
  if (value.is_discarded()) return Json(text);  // written by hand as plain text
  return value;
}

void SettingsKeyValueStore::set(const std::string& key, const Json& value) {
  std::lock_guard lock(mutex_);
  // The dump keeps the quotes of a text, so the text "12" is read back as a text and not as the
  // number 12.
  settings_->setValue(QString::fromStdString(key), QString::fromStdString(value.dump()));
  settings_->sync();
}

void SettingsKeyValueStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  settings_->remove(QString::fromStdString(key));
  settings_->sync();
}

QString SettingsKeyValueStore::fileName() const {
  std::lock_guard lock(mutex_);
  return settings_->fileName();
}

}  // namespace kv::app
