#include "shell/startup.h"

#include <cstdlib>

#include <QStandardPaths>
#include <QString>

#include "data/documents_dao.h"
#include "platform/log.h"

#include "db/database.h"
#include "shell/key_value_store.h"
#include "platform/device.h"
#include "platform/paths.h"

namespace kv::app {

void prepareFolders() {
  if (const char* dir = std::getenv("KV_DATA_DIR"); dir && *dir) {
    const std::filesystem::path folder(dir);
    kv::platform::setApplicationDataFolder(folder);
    kv::db::setDatabaseFolder(folder / "databases");
  }
}

std::filesystem::path attachmentsFolder() { return kv::platform::applicationDataFolder() / "attachments"; }

std::filesystem::path formerAttachmentsFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty()) return {};
  return std::filesystem::path(base.toStdString()) / "attachments";
}

void gatherBookFiles() {
  try {
    const int moved = kv::data::DocumentsDao::gatherFiles(attachmentsFolder(), {formerAttachmentsFolder()});
    if (moved > 0) kv::platform::debugLog("Files brought beside the book: " + std::to_string(moved));
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("Files not brought beside the book: ") + e.what());
  }
}

std::shared_ptr<kv::platform::KeyValueStore> openKeyValueStore() {
  const std::filesystem::path folder = kv::platform::applicationDataFolder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  auto store = std::make_shared<SettingsKeyValueStore>(QString::fromStdString((folder / "kvlumo.ini").string()));
  kv::platform::setKeyValueStore(store);
  return store;
}

void recordStartValues(kv::platform::KeyValueStore& store, const std::string& version) {
  store.setString("version", version);
  const std::optional<std::string> deviceId = kv::platform::deviceIdentifier();
  store.set("deviceId", deviceId ? Json(*deviceId) : Json(nullptr));
}

}  // namespace kv::app
