#pragma once
// The start-up steps before the root view: the folders of the application's files, the
// key-value store persisted on disk, and the version and device identifier written to it.
#include <filesystem>
#include <memory>
#include <string>

namespace kv::platform {
class KeyValueStore;
}

namespace kv::app {

// With KV_DATA_DIR set, the application's files (key-value store, database, backups) live there;
// otherwise in the platform's defaults.
void prepareFolders();

// The folder of the book's files (attachments, party pictures): "attachments" in the
// application's data folder, beside the book's own folder.
std::filesystem::path attachmentsFolder();
// Where earlier versions kept those files (the platform's per-user data folder).
std::filesystem::path formerAttachmentsFolder();
// Brings every file the book names into attachmentsFolder() (see DocumentsDao::gatherFiles);
// failures go to the debug log. Runs on the database worker.
void gatherBookFiles();

// Opens the store persisted on disk (kvlumo.ini in the application's data folder) and installs
// it as the process's store.
std::shared_ptr<kv::platform::KeyValueStore> openKeyValueStore();

// Writes `version` and then `deviceId` (also when the platform reports none: then null).
void recordStartValues(kv::platform::KeyValueStore& store, const std::string& version);

}  // namespace kv::app
