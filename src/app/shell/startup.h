#pragma once
// The start-up steps before the root view: the one data folder of the application's files, the
// key-value store persisted on disk, and the version and device identifier written to it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace kv::platform {
class KeyValueStore;
}

namespace kv::app {

// The one folder of the application's files (the book and its copies in "databases", settings,
// lock, attachments, backups, working files): KV_DATA_DIR when set, else the desktop's data
// folder (QStandardPaths::AppDataLocation), whatever folder the program was started from.
std::filesystem::path dataFolder();

// Makes the data folder when missing (0700, and any missing folder above it too, never wider).
// The desktop's data folder is made 0700 when it is there too; a folder named by KV_DATA_DIR is
// left as it is (it may be the user's own). Throws std::filesystem::filesystem_error.
void makeDataFolder(const std::filesystem::path& folder);

// Sets the data folder (and the book's folder in it) for everyone, makes it (makeDataFolder) and
// makes the book's folder its owner's only.
// Returns the message for the user when the folder cannot be made or written (with its name and
// why, such as a full disk), empty when it can.
std::string prepareFolders();

// The message for the user when the data folder cannot be written, for the error met (an empty
// error: the folder is probed for the reason); empty when it can be. `then` says what to do once
// the folder can be written.
inline constexpr const char* kStartAgain = "then start Kv Lumo again";
std::string dataFolderProblem(const std::filesystem::path& folder, std::error_code error = {},
                              const std::string& then = kStartAgain);

// Where earlier versions kept the book: "databases" in the folder the program was started from,
// and the lower-case data folder of the earlier run script. When the data folder holds no book
// and one of these does, the book (its log and kept copies with it) and the settings beside it
// are moved into the data folder, durably and with nothing lost. Returns the message for the
// user ("Your books were moved ..."), empty when nothing was moved. Only without KV_DATA_DIR.
std::string moveInFormerBook();
// The damage databaseFileFault finds in a copy of the book at `book` (with its log when
// `withLog`) made in a folder of its own, so that the book itself is never opened: empty when
// sound, none when the copy could not be made or the check ran past its bound.
std::optional<std::string> faultOnCopies(const std::filesystem::path& book, bool withLog);
// A log ("-wal") beside the book that does not belong to it (with it the book reads as damaged,
// without it as sound; checked on copies, before anything opens the book) is set apart with a
// copy of the book, byte for byte, and the book opens without it; a book damaged with its log and
// without it is set apart with its side files, byte for byte, for the recovery that follows.
// Returns the message for the user, empty when no stray log was set apart.
std::string setApartStrayLog();
// The former places, in the order they are looked at.
std::filesystem::path formerWorkingFolderBooks();
std::filesystem::path formerLowerCaseFolder();

// The folder of the book's files (attachments, party pictures): "attachments" in the data folder.
std::filesystem::path attachmentsFolder();
// Where earlier versions kept those files (the per-user folder of the desktop's former names).
std::filesystem::path formerAttachmentsFolder();
// Brings every file the book names into attachmentsFolder() (see DocumentsDao::gatherFiles);
// failures go to the debug log. Runs on the database worker.
void gatherBookFiles();

// Makes the data folder and what it holds owner-only again (files made by others' defaults, such
// as the lock and the settings file, on their first start). Quick when nothing needs a change. In
// a folder named by KV_DATA_DIR only what the program keeps there is changed, not the folder
// itself nor anything else in it.
void tightenDataFolder();

// Removes the working files an earlier run left when it ended before it was done with them (a
// kill, a crash, a power cut): a book coming in (".incoming", with its side files) and the part
// files of copies and results being written (".part", ".part-<n>") in the book's folder, the
// backups' folder and the data folder itself, and the files shared by earlier runs
// (removeSharedFiles). Only names the program makes go; a folder named by KV_DATA_DIR keeps the
// user's own files. Run once this run holds the data folder, before anything is written.
void removeWorkingFilesLeftBehind();

// Ends the process with `code` once `within` has passed, unless it ended before: for the end of the
// run, once the window has gone, so that no work left running keeps a process without a window.
void endWithin(std::chrono::milliseconds within, int code);

// The end of the run once the window has gone (the event loop returned `code`): a check of an
// offered book at work stops at its next look, the database worker ends its job and closes the
// book; should a copy, an upload or any other job still hold on, the process ends all the same
// within `within` (SQLite's own log keeps the book whole). Returns `code` when it ended in order.
int endRun(int code, std::chrono::milliseconds within = std::chrono::seconds(5));

// Opens the store persisted on disk (kvlumo.ini in the application's data folder) and installs
// it as the process's store.
std::shared_ptr<kv::platform::KeyValueStore> openKeyValueStore();

// Writes `version` and then `deviceId` (also when the platform reports none: then null).
void recordStartValues(kv::platform::KeyValueStore& store, const std::string& version);

}  // namespace kv::app
