#include "shell/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <QStandardPaths>
#include <QString>

#include "data/documents_dao.h"
#include "platform/log.h"

#include "db/book_check.h"
#include "db/database.h"
#include "db/file_fault.h"
#include "shell/database_worker.h"
#include "shell/file_exports.h"
#include "shell/key_value_store.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kv::app {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> dataFolderSetting() {
  if (const char* dir = std::getenv("KV_DATA_DIR"); dir && *dir) return fs::absolute(fs::path(dir)).lexically_normal();
  return std::nullopt;
}

// The desktop's folder of per-user data (~/.local/share), where the data folder and the former
// ones lie.
// A relative XDG_DATA_HOME is ignored, as the desktop's rules say: the folder would depend on the
// folder the program was started from.
bool relativeDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  return xdg && *xdg && !fs::path(xdg).is_absolute();
}

fs::path desktopDataHome() {
  if (relativeDataHome()) return kv::platform::applicationDataFolder().parent_path();
  const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!home.isEmpty() && fs::path(home.toStdString()).is_absolute()) return fs::path(home.toStdString());
  return kv::platform::applicationDataFolder().parent_path();
}

// Writes a block into a new file of the folder (then removes it): the error of the first call
// that fails, none when the folder can be written.
std::error_code probeFolder(const fs::path& folder) {
  const fs::path probe = folder / (".kvlumo-probe-" + std::to_string(::getpid()));
  ::unlink(probe.c_str());
  const int fd = kv::platform::createPrivateFile(probe);
  if (fd < 0) return {errno, std::generic_category()};
  const std::string block(16 * 1024, '\0');
  std::error_code error;
  for (std::size_t done = 0; done < block.size();) {
    const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = {n < 0 ? errno : ENOSPC, std::generic_category()};
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

// Moves one file, durably: renamed where it can be, else copied (synced) and the original
// removed. A name already taken in the data folder is left where it is.
bool moveFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec)) return true;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) {
    kv::platform::debugLog("Not moved: " + from.string() + ": " + std::error_code(errno, std::generic_category()).message());
    return false;
  }
  try {
    kv::platform::copyFileDurably(from, to);
  } catch (const std::system_error& e) {
    kv::platform::debugLog(std::string("Not moved: ") + e.what());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

// The names of the book's own files in a folder: its log first, then the kept copies and their
// logs, the book itself last (a stop part-way leaves the book where it was, with nothing it
// needs gone: its log is found again beside the book's new place).
std::vector<std::string> bookFilesIn(const fs::path& folder) {
  const std::string book = kv::db::kDatabaseFileName;
  std::vector<std::string> logs, copies;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(book, 0) != 0 || name == book || !it->is_regular_file(ec)) continue;
    const std::string rest = name.substr(book.size());
    if (rest == "-wal") {
      logs.push_back(name);
    } else if ((rest.rfind(".previous", 0) == 0 || rest.rfind(".damaged", 0) == 0) &&
               rest.find("-shm") == std::string::npos && rest.find(".part") == std::string::npos) {
      copies.push_back(name);
    }
  }
  std::vector<std::string> out = logs;
  out.insert(out.end(), copies.begin(), copies.end());
  out.push_back(book);
  return out;
}

// The first column of the first row of a query, when it could be read.
std::optional<int> firstNumber(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::optional<int> out;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return out;
}

// What a book in the data folder holds, read before a former book may take its place: whether it
// could be read, whether someone is signed in to it, and whether it holds a business (a user who
// logged out leaves the business in it). An empty file or one without tables (a start stopped
// while making it) holds neither.
struct BookHolds {
  bool readable = false;
  bool users = false;
  bool businesses = false;
};
BookHolds holdsOf(const fs::path& book) {
  BookHolds held;
  std::error_code ec;
  if (fs::file_size(book, ec) == 0 && !ec) {
    held.readable = true;
    return held;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(book.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    auto rowsIn = [db](const char* table) -> std::optional<bool> {
      const std::string named = std::string("SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name = '") +
                                table + "'";
      const auto there = firstNumber(db, named.c_str());
      if (!there) return std::nullopt;
      if (*there == 0) return false;
      const auto any = firstNumber(db, (std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")").c_str());
      if (!any) return std::nullopt;
      return *any == 1;
    };
    const auto users = rowsIn("users");
    const auto businesses = rowsIn("user_business");
    held.readable = users.has_value() && businesses.has_value();
    held.users = users.value_or(true);
    held.businesses = businesses.value_or(true);
  }
  sqlite3_close(db);
  return held;
}

}  // namespace

void makeDataFolder(const fs::path& folder) {
  if (dataFolderSetting())
    kv::platform::makeFolderFor(folder);
  else
    kv::platform::makePrivateFolder(folder);
}

fs::path dataFolder() {
  if (auto set = dataFolderSetting()) return *set;
  if (relativeDataHome()) return kv::platform::applicationDataFolder();
  const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!location.isEmpty()) return fs::path(location.toStdString());
  return kv::platform::applicationDataFolder();
}

std::string dataFolderProblem(const fs::path& folder, std::error_code error, const std::string& then) {
  if (!error) error = probeFolder(folder);
  if (!error) return {};
  kv::platform::debugLog("The data folder " + folder.string() + " cannot be written: " + error.message());
  const std::string start = "Kv Lumo cannot write to its data folder " + folder.string();
  if (kv::platform::isNoSpaceError(error)) return start + ": the disk is full. Make room on the disk, " + then + ".";
  const std::string why = kv::platform::plainFileError(error);
  if (!why.empty()) return start + ": " + why + ". Make the folder writable for your user, " + then + ".";
  return start + ". Make the folder writable for your user, " + then + ".";
}

std::string prepareFolders() {
  const fs::path folder = dataFolder();
  kv::platform::setApplicationDataFolder(folder);
  kv::db::setDatabaseFolder(folder / "databases");
  try {
    // Made owner-only where missing. The desktop's data folder is the program's own, and made so
    // when it is there too; a folder named by KV_DATA_DIR may be the user's own and keeps its mode.
    makeDataFolder(folder);
    kv::platform::makePrivateFolder(folder / "databases");
  } catch (const fs::filesystem_error& e) {
    return dataFolderProblem(folder, e.code());
  }
  return dataFolderProblem(folder);
}

fs::path formerWorkingFolderBooks() {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return ec ? fs::path() : here / "databases";
}

fs::path formerLowerCaseFolder() { return desktopDataHome() / "kvlumo"; }

std::string moveInFormerBook() {
  if (dataFolderSetting()) return {};
  const fs::path target = kv::db::databasePath();
  std::error_code ec;
  const bool bookHere = fs::exists(target, ec);
  if (ec) return {};
  const fs::path lowerCase = formerLowerCaseFolder();
  for (const fs::path& from : {formerWorkingFolderBooks(), lowerCase / "databases"}) {
    if (from.empty() || !fs::is_regular_file(from / kv::db::kDatabaseFileName, ec)) continue;
    if (fs::equivalent(from, target.parent_path(), ec)) continue;
    if (bookHere) {
      // A book in the data folder that someone is signed in to stays. One that no one is signed
      // in to gives way: made empty by a start from another folder (a desktop launcher) before
      // this one found the books where they were, or left by a logout with its business in it,
      // which is kept as a dated copy beside the book and offered in Backup & Restore.
      const BookHolds held = holdsOf(target);
      if (!held.readable || held.users) return {};
      if (held.businesses) {
        try {
          kv::db::keepEarlierCopy(target, from / kv::db::kDatabaseFileName);
        } catch (const std::exception& e) {
          kv::platform::debugLog(std::string("The signed-out book was not kept, so it stays: ") + e.what());
          return {};
        }
        kv::platform::debugLog("The signed-out book " + target.string() + " was kept as an earlier book");
      }
      kv::platform::debugLog("The book " + target.string() + " gives way to the one in " + from.string());
      fs::remove(target, ec);
      kv::db::removeSideFiles(target);
      if (fs::exists(target, ec)) return {};
    }
    std::vector<std::string> moved;
    bool whole = true;
    for (const std::string& name : bookFilesIn(from)) {
      if (!moveFile(from / name, target.parent_path() / name)) {
        whole = false;
        break;
      }
      moved.push_back(name);
    }
    kv::platform::syncFolder(target.parent_path());
    if (!whole) {
      // The book stays where it was, with what it needs.
      for (const std::string& name : moved) moveFile(target.parent_path() / name, from / name);
      kv::platform::syncFolder(from);
      return "Your books in " + from.string() + " could not be moved to " + target.parent_path().string() +
             ". Kv Lumo keeps its books there from now on: move them there, then start Kv Lumo again.";
    }
    kv::platform::syncFolder(from);
    // The folder the book lay in goes when nothing else is left in it.
    ::rmdir(from.c_str());
    // The run script's folder also held the settings that go with the book (who is signed in),
    // the backup files and the cloud store's files.
    if (from == lowerCase / "databases")
      for (const char* entry : {"kvlumo.ini", "backups", "cloud"})
        if (fs::exists(lowerCase / entry, ec) && !fs::exists(kv::platform::applicationDataFolder() / entry, ec))
          moveFile(lowerCase / entry, kv::platform::applicationDataFolder() / entry);
    kv::platform::debugLog("The book was moved from " + from.string() + " to " + target.parent_path().string());
    return "Your books were found in " + from.string() + " and moved to " + target.parent_path().string() +
           ", where Kv Lumo keeps them from now on.";
  }
  return {};
}

std::optional<std::string> faultOnCopies(const fs::path& book, bool withLog) {
  const std::string name = book.filename().string();
  const fs::path probe = kv::platform::applicationDataFolder() / ("checking-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(probe, ec);
  fs::create_directories(probe, ec);
  if (!ec) fs::copy_file(book, probe / name, ec);
  if (!ec && withLog) fs::copy_file(fs::path(book.string() + "-wal"), probe / (name + "-wal"), ec);
  std::optional<std::string> found;
  if (!ec) {
    found = kv::db::databaseFileFault(probe / name);
    if (*found == kv::db::kBookCheckTooLong) found.reset();
  }
  fs::remove_all(probe, ec);
  return found;
}

// Whether the log beside `book` is another book's although the book reads as sound with it (a
// log of another book made alike lays that book's pages over this one's): with the log the book
// keeps rows under a business it does not hold, or no longer holds a business it held without it.
// Checked on copies in a folder of their own; none when that could not be told.
std::optional<bool> anotherBooksLogOnCopies(const fs::path& book) {
  const std::string name = book.filename().string();
  const fs::path probe = kv::platform::applicationDataFolder() / ("checking-" + std::to_string(::getpid()));
  std::error_code ec;
  auto businesses = [&](bool withLog) -> std::optional<kv::db::BookBusinesses> {
    fs::remove_all(probe, ec);
    fs::create_directories(probe, ec);
    if (!ec) fs::copy_file(book, probe / name, ec);
    if (!ec && withLog) fs::copy_file(fs::path(book.string() + "-wal"), probe / (name + "-wal"), ec);
    if (ec) return std::nullopt;
    return kv::db::readBookBusinesses(probe / name);
  };
  const auto alone = businesses(false);
  const auto logged = alone ? businesses(true) : std::nullopt;
  fs::remove_all(probe, ec);
  if (!alone || !logged) return std::nullopt;
  if (logged->rowsOfOthers && !alone->rowsOfOthers) return true;
  return !std::includes(logged->held.begin(), logged->held.end(), alone->held.begin(), alone->held.end());
}

std::string setApartStrayLog() {
  const fs::path book = kv::db::databasePath();
  const fs::path log = book.parent_path() / (book.filename().string() + "-wal");
  std::error_code ec;
  if (!fs::is_regular_file(book, ec)) return {};
  const auto logSize = fs::file_size(log, ec);
  if (ec || logSize == 0) return {};
  // Checked on copies in a folder of their own: the book itself is never opened with the log
  // here (a connection that closed would write the log into it).
  const auto withLog = faultOnCopies(book, true);
  const auto alone = withLog && !withLog->empty() ? faultOnCopies(book, false) : std::nullopt;
  // Sound with its log and its own, or not known: left as it is. A log of another book that reads
  // as sound over this one is set apart as one that damages it is.
  if (!withLog) return {};
  if (withLog->empty()) {
    if (!anotherBooksLogOnCopies(book).value_or(false)) return {};
    const auto bookAlone = faultOnCopies(book, false);
    if (!bookAlone || !bookAlone->empty()) return {};
  } else if (!alone) {
    return {};
  }
  if (!withLog->empty() && !alone->empty()) {
    // Damaged without the log too: the recovery screen's. The book and its side files are set
    // apart byte for byte before anything opens them (the opening that finds the damage would
    // fold the log into the book).
    try {
      const fs::path copy = kv::db::setApartForRecovery(book);
      kv::platform::debugLog("The damaged book was set apart with its side files as " + copy.string());
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("The damaged book was not set apart: ") + e.what());
    }
    return {};
  }
  fs::path copy;
  try {
    copy = kv::db::setApartWithLog(book);
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("A log that does not belong to the book was not set apart: ") + e.what());
    return {};
  }
  kv::platform::debugLog("A log that does not belong to the book was set apart with a copy of it: " + copy.string());
  return "A log file beside your books did not belong to them. Your books open without it; it was kept with a "
         "copy of your books as " +
         copy.filename().string() + " in " + copy.parent_path().string() + ".";
}

fs::path attachmentsFolder() { return kv::platform::applicationDataFolder() / "attachments"; }

fs::path formerAttachmentsFolder() { return desktopDataHome() / "Kv Lumo" / "Kv Lumo" / "attachments"; }

void gatherBookFiles() {
  try {
    const int moved = kv::data::DocumentsDao::gatherFiles(
        attachmentsFolder(), {formerAttachmentsFolder(), formerLowerCaseFolder() / "attachments"});
    if (moved > 0) kv::platform::debugLog("Files brought beside the book: " + std::to_string(moved));
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("Files not brought beside the book: ") + e.what());
  }
}

void tightenDataFolder() {
  const fs::path folder = kv::platform::applicationDataFolder();
  if (!dataFolderSetting()) {
    kv::platform::tightenPrivateFolder(folder);
    return;
  }
  // A folder the user named may hold files of theirs: only what the program keeps there is made
  // owner-only, and the folder keeps its mode.
  for (const char* entry : {"databases", "backups", "attachments", "cloud", "sync", "kvlumo.ini", "kvlumo.lock"})
    kv::platform::tightenPrivateFolder(folder / entry);
}

namespace {
// Whether a name is one of a working file the program makes: a book coming in (in the book's
// folder), or the part file of a copy or result being written: "<name>.part-" and a number or a
// uuid (createPartFile's, a backup's), or in the book's folder "<name>.part".
bool workingFileName(const std::string& name, bool bookFolder) {
  if (bookFolder && name.find(".incoming") != std::string::npos) return true;
  const std::size_t part = name.rfind(".part");
  if (part == std::string::npos || part == 0) return false;
  const std::string tail = name.substr(part + 5);
  if (tail.empty()) return bookFolder;
  if (tail[0] != '-' || tail.size() < 2) return false;
  return tail.find_first_not_of("0123456789abcdef-", 1) == std::string::npos;
}
}  // namespace

void removeWorkingFilesLeftBehind() {
  const fs::path folder = kv::platform::applicationDataFolder();
  const fs::path books = kv::db::databasePath().parent_path();
  struct Place {
    fs::path folder;
    bool bookFolder;
  };
  int removed = 0;
  for (const Place& place : {Place{books, true}, Place{folder / "backups", false}, Place{folder, false}}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(place.folder, ec)) {
      std::error_code ignored;
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) continue;
      if (!workingFileName(entry.path().filename().string(), place.bookFolder)) continue;
      if (fs::remove(entry.path(), ignored)) ++removed;
    }
  }
  removeSharedFiles();
  if (removed > 0) kv::platform::debugLog("Working files left by an earlier run removed: " + std::to_string(removed));
}

void endWithin(std::chrono::milliseconds within, int code) {
  std::thread([within, code] {
    std::this_thread::sleep_for(within);
    kv::platform::debugLog("Work still running as the program ended was left");
    std::_Exit(code);
  }).detach();
}

int endRun(int code, std::chrono::milliseconds within) {
  kv::db::abandonBookChecks();
  endWithin(within, code);
  DatabaseWorker::instance().stop();
  return code;
}

std::shared_ptr<kv::platform::KeyValueStore> openKeyValueStore() {
  const fs::path folder = kv::platform::applicationDataFolder();
  try {
    makeDataFolder(folder);
  } catch (const fs::filesystem_error& e) {
    kv::platform::debugLog(std::string("The data folder cannot be made: ") + e.what());
  }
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
