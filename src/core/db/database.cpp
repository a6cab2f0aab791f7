#include "db/database.h"
#include "db/insert_rows.h"
#include "db/row_cursor.h"
#include "db/read_transaction.h"
#include "db/write_transaction.h"

#include "db/file_fault.h"
#include "db/book_check.h"
#include "db/books_changed.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <ctime>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "db/running_totals.h"
#include "db/change_marks.h"
#include "db/schema.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace kv::db {
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Location

namespace {
std::mutex& folderMutex() {
  static std::mutex m;
  return m;
}
fs::path& folderSetting() {
  static fs::path p;
  return p;
}
// The file in the set folder, made when the folder is set: every statement's model asks for it.
fs::path& databasePathSetting() {
  static fs::path p;
  return p;
}
}  // namespace

void setDatabaseFolder(const fs::path& folder) {
  std::lock_guard lock(folderMutex());
  folderSetting() = folder.empty() ? fs::path() : fs::absolute(folder);
  databasePathSetting() = folderSetting().empty() ? fs::path() : folderSetting() / kDatabaseFileName;
}

fs::path databaseFolder() {
  std::lock_guard lock(folderMutex());
  if (!folderSetting().empty()) return folderSetting();
  return fs::absolute(platform::applicationDataFolder() / "databases");
}

fs::path databasePath() {
  {
    std::lock_guard lock(folderMutex());
    if (!databasePathSetting().empty()) return databasePathSetting();
  }
  return databaseFolder() / kDatabaseFileName;
}

namespace {
// An earlier copy is named after the file, ".previous-" and the UTC moment it was replaced
// (yyyymmdd-hhmmss-mmm), so that the names sort by age. A copy made before copies were dated is
// named ".previous" alone and counts as the oldest. A damaged book kept is named the same way
// with ".damaged".
constexpr std::string_view kCopyMark = ".previous";
constexpr std::string_view kDamagedMark = ".damaged";

std::string copyStamp(std::int64_t millis) {
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];  // room for any int in every field, as the compiler counts; 20 are written
  std::snprintf(text, sizeof text, "-%04d%02d%02d-%02d%02d%02d-%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis % 1000));
  return text;
}
// The moment a dated copy's name gives (its suffix after the mark); none for another name.
std::optional<std::int64_t> suffixMoment(const std::string& suffix) {
  std::tm utc{};
  int millis = 0;
  if (suffix.size() != 20 ||
      std::sscanf(suffix.c_str(), "-%4d%2d%2d-%2d%2d%2d-%3d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &millis) != 7)
    return std::nullopt;
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&utc)) * 1000 + millis;
}

// The files beside `path` named after it with the mark and a moment (or the mark alone, when
// `undated`), newest first.
std::vector<fs::path> copiesMarked(const fs::path& path, std::string_view mark, bool undated) {
  const std::string prefix = path.filename().string() + std::string(mark);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0 || !it->is_regular_file(ec)) continue;
    const std::string rest = name.substr(prefix.size());
    if ((undated && rest.empty()) || (rest.size() == 20 && rest[0] == '-')) names.push_back(name);
  }
  // Dated names sort by age; the undated one is the oldest.
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
  });
  std::vector<fs::path> out;
  for (const auto& n : names) out.push_back(path.parent_path() / n);
  return out;
}

// The books found damaged in this run, by path.
std::mutex& damagedMutex() {
  static std::mutex m;
  return m;
}
std::vector<fs::path>& damagedFiles() {
  static std::vector<fs::path> files;
  return files;
}
void noteDamaged(const fs::path& file) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(file, ec);
  std::lock_guard lock(damagedMutex());
  auto& files = damagedFiles();
  const fs::path& p = ec ? file : canonical;
  if (std::find(files.begin(), files.end(), p) == files.end()) files.push_back(p);
}
void forgetDamaged(const fs::path& file) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(file, ec);
  std::lock_guard lock(damagedMutex());
  auto& files = damagedFiles();
  files.erase(std::remove(files.begin(), files.end(), ec ? file : canonical), files.end());
}
}  // namespace

std::vector<fs::path> previousCopies(const fs::path& path) { return copiesMarked(path, kCopyMark, true); }
std::vector<fs::path> damagedCopies(const fs::path& path) { return copiesMarked(path, kDamagedMark, false); }

bool knownDamaged(const fs::path& file) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(file, ec);
  std::lock_guard lock(damagedMutex());
  const auto& files = damagedFiles();
  return std::find(files.begin(), files.end(), ec ? file : canonical) != files.end();
}

std::optional<std::int64_t> copyMoment(const fs::path& copy) {
  const std::string name = copy.filename().string();
  for (const std::string_view mark : {kCopyMark, kDamagedMark}) {
    const auto at = name.rfind(mark);
    if (at != std::string::npos) return suffixMoment(name.substr(at + mark.size()));
  }
  return std::nullopt;
}

fs::path previousDatabasePath(const fs::path& path) {
  const auto copies = previousCopies(path);
  if (!copies.empty()) return copies.front();
  fs::path undated = path;
  undated += std::string(kCopyMark);
  return undated;
}

// ---------------------------------------------------------------------------------------------
// Connection: one per path for the process.

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void bindValue(sqlite3_stmt* st, int index, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      sqlite3_bind_null(st, index);
      break;
    case Json::value_t::boolean:
      sqlite3_bind_int64(st, index, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      sqlite3_bind_int64(st, index, v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      sqlite3_bind_int64(st, index, static_cast<std::int64_t>(v.get<std::uint64_t>()));
      break;
    case Json::value_t::number_float:
      sqlite3_bind_double(st, index, v.get<double>());
      break;
    case Json::value_t::string: {
      // Not copied: the bound values outlive every step of the statement, whose bindings are
      // cleared when it is reset (StatementReset).
      const auto& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      break;
    }
    default: {
      std::string s = v.dump();
      sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

Json columnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(st, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(st, i);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
    default:
      return nullptr;
  }
}

// The kind of a failure SQLite reported with `rc` on `db` (may be null).
DatabaseError::Kind failureKind(sqlite3* db, int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return DatabaseError::Kind::damaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return DatabaseError::Kind::cannotWrite;
    case SQLITE_FULL:
      return DatabaseError::Kind::noSpace;
    case SQLITE_IOERR: {
      const int error = db ? sqlite3_system_errno(db) : 0;
      if (platform::isNoSpaceError(std::error_code(error, std::generic_category())))
        return DatabaseError::Kind::noSpace;
      if (error == EROFS || error == EACCES || error == EPERM) return DatabaseError::Kind::cannotWrite;
      return DatabaseError::Kind::other;
    }
    default:
      return DatabaseError::Kind::other;
  }
}

DatabaseError::Kind errnoKind(const std::error_code& error) {
  if (platform::isNoSpaceError(error)) return DatabaseError::Kind::noSpace;
  if (error == std::errc::read_only_file_system || error == std::errc::permission_denied ||
      error == std::errc::operation_not_permitted)
    return DatabaseError::Kind::cannotWrite;
  return DatabaseError::Kind::other;
}


std::mutex& booksChangedMutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& booksChangedListener() {
  static std::function<void()> listener;
  return listener;
}
// A write of the program has been committed.
void booksChanged() {
  std::function<void()> listener;
  {
    std::lock_guard lock(booksChangedMutex());
    listener = booksChangedListener();
  }
  if (listener) listener();
}

}  // namespace

void setBooksChangedListener(std::function<void()> listener) {
  std::lock_guard lock(booksChangedMutex());
  booksChangedListener() = std::move(listener);
}

// One connection to a file. Outside the file-local names: the states of ReadTransaction and
// SnapshotSet, classes of the header, hold connections.
class Connection {
 public:
  // A read-only connection opens the file as it is (no creation, no reconciling) and only reads.
  explicit Connection(fs::path path, bool readOnly = false) : path_(std::move(path)), readOnly_(readOnly) {}
  ~Connection() { close(); }

  std::recursive_mutex& mutex() { return mutex_; }

  // Opens, initialises and reconciles the file when not open yet; raises on failure.
  void ensureOpen() {
    if (db_) return;
    if (readOnly_) {
      sqlite3* db = nullptr;
      const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc != SQLITE_OK) {
        std::string err = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DatabaseError("Cannot open database " + path_.string() + ": " + err);
      }
      db_ = db;
      sqlite3_busy_timeout(db_, kBusyMillis);
      addTotalsFunctions(db_);
      return;
    }
    // The book is its owner's only: the file (and so its log, which takes the file's mode) 0600
    // from the moment it is made, in a folder made 0700 when it is missing. A folder that is there
    // keeps its mode: a book opened elsewhere may lie in a folder of the user's (the application's
    // own folders are made so at start).
    try {
      platform::makeFolderFor(path_.parent_path());
    } catch (const fs::filesystem_error& e) {
      throw DatabaseError("Cannot open database " + path_.string() + ": " + e.what(), errnoKind(e.code()));
    }
    if (::access(path_.c_str(), F_OK) != 0 && errno == ENOENT) {
      if (const int fd = platform::createPrivateFile(path_); fd >= 0) {
        ::close(fd);
      } else if (errno != EEXIST) {
        const std::error_code error(errno, std::generic_category());
        throw DatabaseError("Cannot open database " + path_.string() + ": " + error.message(), errnoKind(error));
      }
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      noteFileFault(db, rc);
      const auto kind = failureKind(db, rc);
      std::string err = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close(db);
      throw DatabaseError("Cannot open database " + path_.string() + ": " + err, kind);
    }
    // SQLite opens a file it may not write read-only without a word; the books are never used
    // that way (every save would fail), so it is said at once.
    if (sqlite3_db_readonly(db, "main") == 1) {
      sqlite3_close(db);
      throw DatabaseError("Cannot open database " + path_.string() + ": the file cannot be written",
                          DatabaseError::Kind::cannotWrite);
    }
    db_ = db;
    try {
      sqlite3_busy_timeout(db_, kBusyMillis);
      if (addTotalsFunctions(db_) != SQLITE_OK) throw DatabaseError("Cannot open database " + path_.string());
      exec("PRAGMA journal_mode=WAL");
      exec("PRAGMA synchronous=FULL");
      // The log keeps no more than this when the file has all of it: a big write (an import)
      // does not hold its room on the disk after the next commit.
      exec("PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimit));
      // A row replaced by INSERT OR REPLACE leaves the running totals as a deleted row does.
      exec("PRAGMA recursive_triggers=ON");
      // What the file holds is read once; again only after bringing it up to date changed it.
      auto objects = schemaObjects();
      if (reconcile(objects, userVersion())) objects = schemaObjects();
      createIndexes(objects);
      claimOwnerlessAddresses();
      ensureRunningTotals(objects);
      // New postings and stock movements are noted for the totals from the first write on.
      if (std::string err = totalsNotes_.attach(db_); !err.empty())
        throw DatabaseError("Cannot open database " + path_.string() + ": " + err);
      watchRowChanges(db_, watch_);
      // The change marking is set up by the first write (see startMarking): a connection that
      // only reads never parses its triggers.
    } catch (...) {
      close();
      throw;
    }
  }

  void close() {
    for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.st);
    cache_.clear();
    lru_.clear();
    totalsNotes_.detach();
    if (db_) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
    marking_ = false;
    readOpen_ = false;
    held_ = false;
    writing_ = false;
  }

  // A ReadTransaction scope begins or ends on this connection.
  void beginReading() {
    if (reading_++ == 0) openRead();
  }
  void endReading() {
    if (--reading_ == 0) closeRead();
  }

  std::vector<Json> query(const std::string& sql, const std::vector<Json>& args, bool firstRowOnly) {
    sqlite3_stmt* st = prepare(sql);
    StatementReset reset{st};
    bindAll(st, args);
    std::vector<Json> rows;
    const int n = sqlite3_column_count(st);
    std::vector<std::string> names;
    names.reserve(n);
    for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(st, i));
    // With every name once, a row's columns are appended in order without looking each name up
    // among those before it; a name given twice keeps its last column, as an assignment does.
    bool unique = true;
    for (int i = 0; i < n && unique; ++i)
      for (int j = 0; j < i && unique; ++j) unique = names[i] != names[j];
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        Json row = Json::object();
        if (unique) {
          auto& fields = row.get_ref<Json::object_t&>();
          fields.reserve(n);
          for (int i = 0; i < n; ++i) fields.emplace_back(names[i], columnValue(st, i));
        } else {
          for (int i = 0; i < n; ++i) row[names[i]] = columnValue(st, i);
        }
        rows.push_back(std::move(row));
        if (firstRowOnly) break;
      } else if (rc == SQLITE_DONE) {
        break;
      } else {
        throw DatabaseError(failure(rc));
      }
    }
    return rows;
  }

  void eachRow(const std::string& sql, const std::vector<Json>& args, const std::function<void(const RowCursor&)>& each) {
    sqlite3_stmt* st = prepare(sql);
    StatementReset reset{st};
    bindAll(st, args);
    const RowCursor row(st);
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) each(row);
      else if (rc == SQLITE_DONE) break;
      else throw DatabaseError(failure(rc));
    }
  }

  void readTogether(const std::vector<StatementText>& statements,
                    const std::function<void(std::vector<RowStream>&)>& read) {
    std::vector<sqlite3_stmt*> prepared;
    prepared.reserve(statements.size());
    for (const StatementText& s : statements) {
      sqlite3_stmt* st = prepare(s.sql);
      // One prepared statement cannot be two streams.
      if (std::find(prepared.begin(), prepared.end(), st) != prepared.end())
        throw DatabaseError("a statement is read twice together: " + s.sql);
      prepared.push_back(st);
    }
    std::vector<StatementReset> resets;
    resets.reserve(prepared.size());
    std::vector<RowStream> streams;
    streams.reserve(prepared.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      resets.push_back({prepared[i]});
      bindAll(prepared[i], statements[i].args);
      streams.emplace_back(prepared[i]);
    }
    // One read transaction for all of them, so that they see the same rows.
    const bool own = sqlite3_get_autocommit(db_) != 0;
    if (own)
      if (std::string err = control(kBeginRead); !err.empty()) throw DatabaseError(err);
    struct EndRead {
      Connection* c;
      bool own;
      std::vector<StatementReset>& resets;
      ~EndRead() {
        resets.clear();  // the statements are reset before the transaction ends
        if (own) c->control(kCommit);
      }
    } end{this, own, resets};
    read(streams);
  }

  // Runs one write; returns the error text or empty.
  std::string run(const Statement& s) {
    sqlite3_stmt* st = nullptr;
    try {
      st = prepare(s.sql);
    } catch (const DatabaseError& e) {
      return e.what();
    }
    StatementReset reset{st};
    if (static_cast<int>(s.args.size()) != sqlite3_bind_parameter_count(st))
      return "Statement expects " + std::to_string(sqlite3_bind_parameter_count(st)) + " values but " +
             std::to_string(s.args.size()) + " were given: " + s.sql;
    bindAll(st, s.args);
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) continue;
      if (rc == SQLITE_DONE) return {};
      return failure(rc);
    }
  }

  // Runs a group of one-row inserts of one text as one insert of their rows; returns the error
  // text or empty.
  std::string runRows(const std::vector<Statement>& statements, const RowGroup& g) {
    const std::string& one = statements[g.first].sql;
    // More values than a statement may bind: the rows go one by one.
    if (statements[g.first].args.size() * g.rows >
        static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1))) {
      for (std::size_t r = g.first; r < g.first + g.rows; ++r)
        if (std::string err = run(statements[r]); !err.empty()) return err;
      return {};
    }
    if (rowsTexts_.size() >= kCacheSize && !rowsTexts_.count(one)) rowsTexts_.clear();  // texts no longer run
    auto& texts = rowsTexts_[one];
    auto text = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == g.rows; });
    if (text == texts.end()) text = texts.insert(texts.end(), {g.rows, insertOfRows(one, g.rows)});
    sqlite3_stmt* st = nullptr;
    try {
      st = prepare(text->second);
    } catch (const DatabaseError& e) {
      return e.what();
    }
    StatementReset reset{st};
    // Each row's values fill its own places, as each statement on its own would bind them.
    const int each = sqlite3_bind_parameter_count(st) / static_cast<int>(g.rows);
    int at = 1;
    for (std::size_t r = g.first; r < g.first + g.rows; ++r) {
      if (static_cast<int>(statements[r].args.size()) != each)
        return "Statement expects " + std::to_string(each) + " values but " +
               std::to_string(statements[r].args.size()) + " were given: " + one;
      for (const Json& v : statements[r].args) bindValue(st, at++, v);
    }
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) continue;
      if (rc == SQLITE_DONE) return {};
      return failure(rc);
    }
  }

  // Runs the statements in one transaction. `marked`: the rows they change are marked for the
  // synchronisation (every write of the program; the file's own upkeep while opening is not).
  BatchResult batch(const std::vector<Statement>& statements, bool marked = true) {
    BatchResult result;
    const ReadPause pause(*this);
    std::string err = marked ? startMarking() : std::string();
    const bool inner = held_;
    if (err.empty()) err = inner ? enterHeld() : control(kBegin);
    if (!err.empty()) {
      result.success = false;
      result.error = err;
      return result;
    }
    for (const RowGroup& g : rowGroups(statements)) {
      const Statement& s = statements[g.first];
      // New postings and movements are added to the totals before anything else runs, and once
      // for all of a document's postings and movements written one after the other.
      if (!totalsNotes_.empty() && !insertsTotalledRowsOnly(s.sql)) err = totalsNotes_.flush();
      if (err.empty()) err = g.rows > 1 ? runRows(statements, g) : run(s);
      if (err.empty() && !s.unchangedError.empty() && sqlite3_changes(db_) == 0) err = s.unchangedError;
      if (!err.empty()) break;
    }
    if (err.empty()) err = totalsNotes_.flush();
    if (err.empty()) err = stampMarked();
    if (err.empty()) err = control(inner ? kRelease : kCommit);
    if (!err.empty()) {
      if (inner) leaveHeldUndone();
      else control(kRollback);
      totalsNotes_.rolledBack();
      result.success = false;
      result.error = err;
    }
    changeNotes_.clear();  // stamped and committed, or rolled back with the rows they name
    totalsNotes_.clear();
    // A program's write on its own is in the file now; inside a scope, once the scope commits.
    if (result.success && marked && !inner) booksChanged();
    return result;
  }

  // One write in a transaction of its own, so that what it changes is marked with it.
  WriteResult write(const Statement& s) {
    WriteResult r;
    const ReadPause pause(*this);
    std::string err = startMarking();
    const bool inner = held_;
    if (err.empty()) err = inner ? enterHeld() : control(kBegin);
    if (!err.empty()) {
      r.success = false;
      r.error = err;
      return r;
    }
    err = run(s);
    if (err.empty()) {
      r.lastInsertId = sqlite3_last_insert_rowid(db_);
      r.changes = sqlite3_changes64(db_);
      err = totalsNotes_.flush();
      if (err.empty()) err = stampMarked();
    }
    if (err.empty()) err = control(inner ? kRelease : kCommit);
    if (!err.empty()) {
      if (inner) leaveHeldUndone();
      else control(kRollback);
      totalsNotes_.rolledBack();
      r = WriteResult{};
      r.success = false;
      r.error = err;
    }
    changeNotes_.clear();
    totalsNotes_.clear();
    if (r.success && !inner) booksChanged();
    return r;
  }

  // Sets the change marking up on this connection before its first write: the update hook and the
  // functions that note into changeNotes_, then the temporary triggers in one transaction of their
  // own (each statement on its own would commit the temporary schema once per statement; inside
  // the write's transaction a rollback of the write would take them away again). Returns the
  // error text or empty.
  std::string startMarking() {
    if (marking_) return {};
    std::string err = registerChangeMarking(db_, changeNotes_);
    if (err.empty()) err = execNoThrow("BEGIN");
    for (const std::string& sql : changeMarkingSetup())
      if (err.empty()) err = execNoThrow(sql);
    if (err.empty()) err = execNoThrow("COMMIT");
    if (!err.empty()) {
      execNoThrow("ROLLBACK");
      return err;
    }
    marking_ = true;
    return {};
  }

  // A WriteTransaction scope begins: one transaction around every write until it ends; each
  // batch and write inside it is a savepoint of its own, so that a failed one leaves the others.
  // Returns the error text or empty.
  std::string beginHeld() {
    if (held_) return "A write transaction is open already";
    closeRead();
    std::string err = startMarking();
    // The scope starts from an empty log (when no reader holds it): what was committed before is
    // in the file, so that the log of a scope taken back holds only its own pages and can be
    // emptied then without writing to the file, a full one too.
    if (err.empty()) releaseLog();
    if (err.empty()) err = control(kBegin);
    if (err.empty()) held_ = true;
    writing_ = held_;
    return err;
  }
  // A WriteTransaction scope is open: read by other threads without the connection's lock.
  bool writing() const { return writing_.load(); }
  // The scope ends: everything written in it is committed (an error text when it could not be,
  // and then nothing is), or rolled back.
  std::string commitHeld() {
    if (!held_) return "No write transaction is open";
    held_ = false;
    writing_ = false;
    if (sqlite3_get_autocommit(db_)) {
      totalsNotes_.rolledBack();
      return "The write transaction was rolled back";
    }
    std::string err = control(kCommit);
    if (!err.empty()) {
      control(kRollback);
      totalsNotes_.rolledBack();
      releaseLog();
    }
    return err;
  }
  void rollbackHeld() {
    if (!held_) return;
    held_ = false;
    writing_ = false;
    if (db_ && !sqlite3_get_autocommit(db_)) control(kRollback);
    totalsNotes_.rolledBack();
    releaseLog();
  }

  // Carries the log into the file and empties it, so that its room goes back to the disk: after a
  // scope's writes were taken back (megabytes for an import, and a full disk the likeliest reason
  // it failed), and before a scope begins. A reader still on an earlier state keeps the log in
  // use: then it is left, without waiting, for a later commit (see kLogSizeLimit).
  void releaseLog() {
    if (!db_ || !sqlite3_get_autocommit(db_)) return;
    sqlite3_busy_timeout(db_, 0);
    const int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_, kBusyMillis);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
      platform::debugLog(std::string("The book's log was not emptied: ") + sqlite3_errmsg(db_));
  }

  // Moves the audit stamps of the main rows the transaction changed (see change_marks.h).
  std::string stampMarked() {
    if (!marking_) return {};
    const Json now = platform::nowMillis();
    // Copied first: the stamps themselves are audit rows written, which the marking notes again.
    const std::vector<std::string> audits(changeNotes_.audits().begin(), changeNotes_.audits().end());
    const std::vector<std::string> journals(changeNotes_.journals().begin(), changeNotes_.journals().end());
    for (const auto& [text, uuids] : {std::pair{kStampAudit, &audits}, {kStampJournal, &journals}})
      for (const std::string& uuid : *uuids)
        if (std::string err = run({text, {now, uuid}}); !err.empty()) return err;
    return {};
  }

 private:
  struct StatementReset {
    sqlite3_stmt* st;
    ~StatementReset() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  };

  // A batch or write inside a WriteTransaction scope starts its savepoint. The database rolls a
  // whole transaction back on some failures (a full disk, memory): then nothing more is written
  // in the scope, which can only end undone.
  std::string enterHeld() {
    if (sqlite3_get_autocommit(db_)) return "The write transaction was rolled back";
    return control(kSavepoint);
  }
  // A failed batch or write inside the scope: its own changes go, the scope's earlier ones stay.
  void leaveHeldUndone() {
    if (sqlite3_get_autocommit(db_)) return;  // the database has rolled the whole scope back
    control(kRollbackTo);
    control(kRelease);
  }

  // A write inside a ReadTransaction scope: the read transaction ends before it and starts again
  // after it.
  struct ReadPause {
    Connection& c;
    explicit ReadPause(Connection& connection) : c(connection) { c.closeRead(); }
    ~ReadPause() {
      if (c.reading_ > 0) c.openRead();
    }
  };

  // The read transaction of a ReadTransaction scope. Failing to start one only leaves each read to
  // its own, as without a scope.
  void openRead() {
    if (readOpen_ || !db_ || !sqlite3_get_autocommit(db_)) return;
    readOpen_ = control(kBeginRead).empty();
  }
  void closeRead() {
    if (!readOpen_) return;
    readOpen_ = false;
    if (db_ && !sqlite3_get_autocommit(db_) && !control(kCommit).empty()) control(kRollback);
  }

  static constexpr size_t kCacheSize = 256;
  static constexpr int kBusyMillis = 10000;  // how long a call waits for another writer of the file
  static constexpr long long kLogSizeLimit = 4ll << 20;
  static constexpr const char* kBegin = "BEGIN IMMEDIATE";
  static constexpr const char* kBeginRead = "BEGIN";
  static constexpr const char* kCommit = "COMMIT";
  static constexpr const char* kRollback = "ROLLBACK";
  static constexpr const char* kSavepoint = "SAVEPOINT kv_held";
  static constexpr const char* kRelease = "RELEASE kv_held";
  static constexpr const char* kRollbackTo = "ROLLBACK TO kv_held";

  // The text of the error `rc` of a call on this connection; a damaged file is reported as well.
  std::string failure(int rc) {
    noteFileFault(db_, rc);
    return sqlite3_errmsg(db_);
  }

  // A transaction's start or end, through the statement cache (sqlite3_exec would parse it
  // anew each time); returns the error text or empty.
  std::string control(const char* sql) { return run({sql, {}}); }

  // The connection's prepared statement of this text, prepared once and kept (the least
  // recently used one gives way when the cache is full).
  sqlite3_stmt* prepare(const std::string& sql) {
    // A document's lines and postings run one text many times in a row: the text is compared with
    // the last one's before it is hashed.
    if (!lru_.empty() && *lru_.front() == sql) return frontStatement_;
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second.use);
      return frontStatement_ = it->second.st;
    }
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                &tail);
    if (rc != SQLITE_OK) {
      std::string err = failure(rc);
      sqlite3_finalize(st);
      throw DatabaseError(err);
    }
    if (!st) throw DatabaseError("empty statement");
    if (tail && *tail) {
      std::string rest(tail);
      if (rest.find_first_not_of(" \t\r\n;") != std::string::npos) {
        sqlite3_finalize(st);
        throw DatabaseError("only one statement may be run at a time: " + sql);
      }
    }
    if (cache_.size() >= kCacheSize) {
      const auto oldest = cache_.find(*lru_.back());
      sqlite3_finalize(oldest->second.st);
      lru_.pop_back();
      cache_.erase(oldest);
    }
    const auto added = cache_.emplace(sql, Cached{st, {}}).first;
    lru_.push_front(&added->first);
    added->second.use = lru_.begin();
    return frontStatement_ = st;
  }

  void bindAll(sqlite3_stmt* st, const std::vector<Json>& args) {
    const int expected = sqlite3_bind_parameter_count(st);
    if (static_cast<int>(args.size()) != expected)
      throw DatabaseError("Statement expects " + std::to_string(expected) + " values but " +
                          std::to_string(args.size()) + " were given");
    for (size_t i = 0; i < args.size(); ++i) bindValue(st, static_cast<int>(i) + 1, args[i]);
  }

  void exec(const std::string& sql) {
    if (std::string err = execNoThrow(sql); !err.empty())
      throw DatabaseError(err, failureKind(db_, sqlite3_extended_errcode(db_)));
  }

  std::string execNoThrow(const std::string& sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return {};
    noteFileFault(db_, rc);
    std::string err = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return err;
  }

  std::int64_t userVersion() {
    auto rows = query("PRAGMA user_version", {}, true);
    return rows.empty() ? 0 : rows[0].begin()->get<std::int64_t>();
  }

  // The statements that bring a file of user version `version` to version 1: a new file (or one
  // that never had a version) first receives the two bookkeeping tables; a version above 1 is
  // overwritten, nothing is migrated down.
  static std::vector<std::pair<std::string, std::string>> versionStatements(std::int64_t version) {
    std::vector<std::pair<std::string, std::string>> out;
    if (version == 1) return out;
    if (version == 0) {
      out.emplace_back("kv_table_registry",
                       "CREATE TABLE kv_table_registry (id integer primary key, table_name text, version int, "
                       "properties text)");
      out.emplace_back("kv_sequences", "CREATE TABLE kv_sequences (id text UNIQUE, value integer)");
    }
    out.emplace_back("", "PRAGMA user_version = 1");
    return out;
  }

  struct FileColumn {
    std::string name;
    std::string type;
    bool key;
    std::string lowerName;
  };

  // Every table's columns as the file declares them, read in one statement, by lowercase name.
  std::unordered_map<std::string, std::vector<FileColumn>> allFileColumns() {
    std::unordered_map<std::string, std::vector<FileColumn>> out;
    for (const auto& r : query("SELECT m.name AS tbl, p.name AS name, p.type AS type, p.pk AS pk FROM sqlite_master AS m,"
                               " pragma_table_info(m.name) AS p WHERE m.type = 'table' ORDER BY m.name, p.cid",
                               {}, false))
      out[lower(r["tbl"].get<std::string>())].push_back({r["name"].get<std::string>(),
                                                         r["type"].is_string() ? r["type"].get<std::string>() : "",
                                                         r["pk"].get<std::int64_t>() != 0,
                                                         lower(r["name"].get<std::string>())});
    return out;
  }

  // The file's tables, indexes and triggers as sqlite_master lists them.
  struct SchemaObject {
    std::string type;
    std::string name;
    std::string sql;
  };
  std::vector<SchemaObject> schemaObjects() {
    sqlite3_stmt* st = prepare("SELECT type, name, sql FROM sqlite_master");
    StatementReset reset{st};
    const auto text = [st](int i) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))) : std::string();
    };
    std::vector<SchemaObject> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back({text(0), text(1), text(2)});
    if (rc != SQLITE_DONE) throw DatabaseError(failure(rc));
    return out;
  }

  // True when every table of the schema is in the file as this program creates it: the file
  // keeps the text of each CREATE TABLE (with the columns ADD COLUMN appended), so a table made
  // by this program, or brought up to date column by column, reads back as its own statement.
  static bool tablesAsDeclared(const std::vector<SchemaObject>& objects) {
    std::unordered_map<std::string_view, std::string_view> stored;
    for (const auto& o : objects)
      if (o.type == "table") stored.emplace(o.name, o.sql);
    static const std::vector<std::pair<std::string, std::string>> declared = [] {
      std::vector<std::pair<std::string, std::string>> out;
      for (const TableDescriptor& t : businessSchema().tables) out.emplace_back(t.name, t.createStatement());
      return out;
    }();
    for (const auto& [name, made] : declared) {
      const auto it = stored.find(name);
      if (it == stored.end()) return false;
      // SQLite keeps the statement's first words in capitals.
      constexpr std::string_view kHead = "CREATE TABLE";
      if (it->second.size() != made.size() || it->second.substr(0, kHead.size()) != kHead ||
          it->second.substr(kHead.size()) != std::string_view(made).substr(kHead.size()))
        return false;
    }
    return true;
  }

  // Brings the file's tables to the schema, all of them in one transaction; true when it changed
  // any. A statement that fails rolls every table back to what it was and raises DatabaseError of
  // kind outOfDate naming the table (or the kind of the failure, when the file cannot be written):
  // a book is never used half brought up to date.
  bool reconcile(const std::vector<SchemaObject>& objects, std::int64_t version) {
    // Each statement with the table it brings up to date; the version first.
    std::vector<std::pair<std::string, std::string>> statements = versionStatements(version);
    if (tablesAsDeclared(objects)) return runUpToDate(statements);
    const auto fileTables = allFileColumns();
    bool totalsTriggersDropped = false;
    for (const TableDescriptor& t : businessSchema().tables) {
      const auto inFile = fileTables.find(lower(t.name));
      static const std::vector<FileColumn> none;
      const auto& cols = inFile == fileTables.end() ? none : inFile->second;
      if (cols.empty()) {
        statements.emplace_back(t.name, t.createStatement());
        continue;
      }
      auto keyIt = std::find_if(cols.begin(), cols.end(), [](const FileColumn& c) { return c.key; });
      const FileColumn& key = keyIt != cols.end() ? *keyIt : cols.front();
      if (key.name != "id")
        throw DatabaseError("Table " + t.name + " has the key column " + key.name +
                                "; the only allowed key column is id",
                            DatabaseError::Kind::outOfDate, t.name);

      bool rebuild = false;
      for (const ColumnDescriptor& c : t.columns) {
        const std::string want = lower(c.name);
        auto found = std::find_if(cols.begin(), cols.end(), [&](const FileColumn& f) {
          return f.lowerName == want && f.lowerName != key.lowerName;
        });
        if (found == cols.end()) {
          statements.emplace_back(t.name, t.addColumnStatement(c));
          continue;
        }
        if (found->name != c.name) {
          // The same column in other letters: give it the declared name, so that rows read back
          // carry the names the program looks for.
          statements.emplace_back(t.name, "ALTER TABLE " + t.name + " RENAME COLUMN \"" + found->name + "\" TO " + c.name);
        }
        if (mapDeclaredType(found->type) != c.type) {
          platform::debugLog("Column " + c.name + " changes type to " + std::string(columnTypeWord(c.type)) +
                             " from " + std::string(columnTypeWord(mapDeclaredType(found->type))) + " in table " +
                             t.name);
          rebuild = true;
        }
      }
      if (rebuild) {
        // The totals' triggers name the tables they read; a table moved aside and dropped would
        // leave them naming a table that is gone. They are dropped here and built again after.
        if (!totalsTriggersDropped)
          for (const std::string& name : runningTotalsTriggers())
            statements.emplace_back(t.name, "DROP TRIGGER IF EXISTS " + name);
        totalsTriggersDropped = true;
        std::string list = "id";
        for (const auto& c : t.columns) list += ", " + c.name;
        // Declared columns that the file lacks are added before the copy, so it can read them.
        statements.emplace_back(t.name, "ALTER TABLE " + t.name + " RENAME TO _" + t.name + "_old");
        statements.emplace_back(t.name, t.createStatement());
        statements.emplace_back(t.name, "INSERT INTO " + t.name + " (" + list + ")\n  SELECT " + list + "\n  FROM _" +
                                            t.name + "_old");
        statements.emplace_back(t.name, "DROP TABLE _" + t.name + "_old");
      }
    }
    return runUpToDate(statements);
  }

  // Runs the statements that bring the file up to date in one transaction (see reconcile); true
  // when there were any.
  bool runUpToDate(const std::vector<std::pair<std::string, std::string>>& statements) {
    if (statements.empty()) return false;
    if (std::string err = control(kBegin); !err.empty())
      throw DatabaseError("Cannot bring the tables up to date: " + err, failureKind(db_, sqlite3_extended_errcode(db_)));
    for (const auto& [table, sql] : statements) {
      if (std::string err = execNoThrow(sql); !err.empty()) {
        auto kind = failureKind(db_, sqlite3_extended_errcode(db_));
        if (kind == DatabaseError::Kind::other) kind = DatabaseError::Kind::outOfDate;
        control(kRollback);
        platform::debugLog("Cannot bring table " + table + " up to date: " + err);
        throw DatabaseError("Cannot bring table " + table + " up to date: " + err, kind, table);
      }
    }
    if (std::string err = control(kCommit); !err.empty()) {
      const auto kind = failureKind(db_, sqlite3_extended_errcode(db_));
      control(kRollback);
      throw DatabaseError("Cannot bring the tables up to date: " + err,
                          kind == DatabaseError::Kind::other ? DatabaseError::Kind::outOfDate : kind);
    }
    return true;
  }

  // Every address belongs to a business (address_details.business_uuid, which older files gain
  // at open). A row without one takes the business of what uses it: the business whose own
  // address it is, the party whose address it is, a document shipped to it; a row that
  // nothing uses goes to the user's default business (the first business when none is named).
  // Once every row has its business this is one look into the index.
  void claimOwnerlessAddresses() {
    if (query("SELECT 1 FROM address_details WHERE business_uuid IS NULL LIMIT 1", {}, true).empty()) return;
    const std::vector<Statement> statements = {
        {"UPDATE address_details SET business_uuid = o.business_uuid FROM (SELECT address_uuid, MIN(business_uuid) "
         "AS business_uuid FROM user_business WHERE address_uuid IS NOT NULL AND business_uuid IS NOT NULL GROUP BY "
         "address_uuid) AS o WHERE address_details.business_uuid IS NULL AND address_details.uuid = o.address_uuid",
         {}},
        {"UPDATE address_details SET business_uuid = o.business_uuid FROM (SELECT address_uuid, MIN(business_uuid) "
         "AS business_uuid FROM party WHERE address_uuid IS NOT NULL AND business_uuid IS NOT NULL GROUP BY "
         "address_uuid) AS o WHERE address_details.business_uuid IS NULL AND address_details.uuid = o.address_uuid",
         {}},
        {"UPDATE address_details SET business_uuid = o.business_uuid FROM (SELECT ship_add_uuid, MIN(business_uuid) "
         "AS business_uuid FROM txn_common_journal WHERE ship_add_uuid IS NOT NULL AND business_uuid IS NOT NULL "
         "GROUP BY ship_add_uuid) AS o WHERE address_details.business_uuid IS NULL AND address_details.uuid = "
         "o.ship_add_uuid",
         {}},
        {"UPDATE address_details SET business_uuid = COALESCE((SELECT default_business FROM users WHERE "
         "default_business IS NOT NULL AND default_business <> '' ORDER BY id LIMIT 1), (SELECT business_uuid FROM "
         "user_business WHERE business_uuid IS NOT NULL ORDER BY id LIMIT 1)) WHERE business_uuid IS NULL",
         {}},
    };
    BatchResult r = batch(statements, false);
    if (!r.success) platform::debugLog("Cannot give the addresses their businesses: " + r.error);
  }

  void createIndexes(const std::vector<SchemaObject>& objects) {
    std::vector<std::string> present;
    for (const auto& o : objects)
      if (o.type == "index") present.push_back(o.name);
    for (const IndexDescriptor& ix : businessSchema().indexes) {
      if (std::find(present.begin(), present.end(), ix.name) != present.end()) continue;
      if (std::string err = execNoThrow(ix.createStatement()); !err.empty())
        platform::debugLog("Cannot create index " + ix.name + ": " + err);
    }
  }

  void dropRunningTotalsTriggers() {
    for (const std::string& name : runningTotalsTriggers()) execNoThrow("DROP TRIGGER IF EXISTS " + name);
  }

  // Builds the running totals when the file lacks them, or any of their triggers, or holds
  // another layout of them: in one transaction, telling the progress listener how far it is.
  void ensureRunningTotals(const std::vector<SchemaObject>& objects) {
    std::vector<std::string> present;
    for (const auto& o : objects)
      if (o.name.rfind("kv_", 0) == 0) present.push_back(o.name);
    bool complete = true;
    for (const auto* names : {&runningTotalsTables(), &runningTotalsTriggers()})
      for (const std::string& name : *names)
        if (std::find(present.begin(), present.end(), name) == present.end()) complete = false;
    if (complete) {
      const auto rows = query("SELECT version FROM kv_totals_info", {}, false);
      complete = rows.size() == 1 && rows[0]["version"] == Json(kRunningTotalsVersion);
    }
    if (complete) {
      // The recent saves' sums go into the totals' tables, so that they stay few.
      const auto recent = query(std::string("SELECT EXISTS (SELECT 1 FROM ") + kAccountTotalsTables[1] +
                                    ") OR EXISTS (SELECT 1 FROM " + kItemTotalsTables[1] + ") AS any",
                                {}, true);
      if (recent.empty() || recent[0]["any"] != Json(1)) return;
      std::vector<Statement> statements;
      for (auto& sql : runningTotalsSettle()) statements.push_back({std::move(sql), {}});
      if (const BatchResult r = batch(statements, false); !r.success)
        throw DatabaseError("Cannot settle the running totals: " + r.error);
      return;
    }

    // The work grows with the rows summed; the engine's steps are counted against an estimate.
    std::int64_t rows = 0;
    for (const char* table : {"txn_account_postings", "txn_stock_movements"}) {
      const auto r = query(std::string("SELECT MAX(rowid) AS n FROM ") + table, {}, true);
      if (!r.empty() && r[0]["n"].is_number_integer()) rows += r[0]["n"].get<std::int64_t>();
    }
    struct Progress {
      std::int64_t expected;
      std::int64_t steps = 0;
      int shown = -1;
    } progress{std::max<std::int64_t>(rows, 1) * 400};
    constexpr int kStepsPerCall = 100'000;
    const bool large = rows > 20'000;
    if (large) {
      reportRunningTotalsProgress(0);
      sqlite3_progress_handler(
          db_, kStepsPerCall,
          [](void* p) -> int {
            auto& pr = *static_cast<Progress*>(p);
            pr.steps += kStepsPerCall;
            const int percent = static_cast<int>(std::min<std::int64_t>(99, pr.steps * 100 / pr.expected));
            if (percent != pr.shown) reportRunningTotalsProgress(pr.shown = percent);
            return 0;
          },
          &progress);
    }
    std::vector<Statement> statements;
    for (const std::string& name : runningTotalsTriggers()) statements.push_back({"DROP TRIGGER IF EXISTS " + name, {}});
    for (const std::string& table : runningTotalsTables()) statements.push_back({"DROP TABLE IF EXISTS " + table, {}});
    for (auto& sql : runningTotalsSchema()) statements.push_back({std::move(sql), {}});
    for (auto& sql : runningTotalsRebuild()) statements.push_back({std::move(sql), {}});
    const BatchResult r = batch(statements, false);
    if (large) {
      sqlite3_progress_handler(db_, 0, nullptr, nullptr);
      reportRunningTotalsProgress(100);
    }
    if (!r.success) throw DatabaseError("Cannot build the running totals: " + r.error);
  }

  fs::path path_;
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
  bool marking_ = false;  // the change marking is set up (by the first write)
  ChangeNotes changeNotes_;  // what the marking noted in the running write transaction
  TotalsNotes totalsNotes_;  // the new postings and movements not in the totals yet
  RowWatch watch_{&changeNotes_, &totalsNotes_};  // what the update hook notes into
  int reading_ = 0;       // ReadTransaction scopes open on this connection
  bool readOpen_ = false;  // their read transaction is open
  bool held_ = false;      // a WriteTransaction scope is open on this connection
  std::atomic<bool> writing_{false};  // the same, for other threads
  std::recursive_mutex mutex_;  // recursive: a ReadTransaction holds it around the calls it serves
  // The prepared statements by their text, and their texts from the most recently used one
  // (the keys of the map, which stay where they are while their entry lives).
  struct Cached {
    sqlite3_stmt* st;
    std::list<const std::string*>::iterator use;
  };
  std::unordered_map<std::string, Cached> cache_;
  std::list<const std::string*> lru_;
  // The inserts of several rows made for a one-row insert's text, by their count of rows.
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::string>>> rowsTexts_;
  sqlite3_stmt* frontStatement_ = nullptr;  // the statement of lru_'s first text
};

namespace {

// The process-wide connections, one per path.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<fs::path, std::shared_ptr<Connection>>& registry() {
  static std::map<fs::path, std::shared_ptr<Connection>> r;
  return r;
}

// The connections of this thread's SnapshotReader scopes, which take the place of the shared one.
thread_local std::vector<std::pair<fs::path, std::shared_ptr<Connection>>> snapshotConnections;

std::shared_ptr<Connection> connectionFor(const fs::path& path) {
  for (auto it = snapshotConnections.rbegin(); it != snapshotConnections.rend(); ++it)
    if (it->first == path) return it->second;
  std::lock_guard lock(registryMutex());
  auto& slot = registry()[path];
  if (!slot) slot = std::make_shared<Connection>(path);
  return slot;
}

std::shared_ptr<Connection> takeConnection(const fs::path& path) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(path);
  if (it == registry().end()) return nullptr;
  auto c = std::move(it->second);
  registry().erase(it);
  return c;
}

// Only a plain query can take a LIMIT clause (not a PRAGMA or other statement).
bool isQuery(const std::string& sql) {
  auto start = sql.find_first_not_of(" \t\r\n(");
  if (start == std::string::npos) return false;
  const std::string head = lower(sql.substr(start, 6));
  return head == "select" || head.rfind("with", 0) == 0 || head.rfind("values", 0) == 0;
}

bool endsWithSemicolon(const std::string& sql) {
  auto pos = sql.find_last_not_of(" \t\r\n");
  return pos != std::string::npos && sql[pos] == ';';
}

bool hasLimitWord(const std::string& sql) {
  const std::string l = lower(sql);
  for (size_t pos = l.find("limit"); pos != std::string::npos; pos = l.find("limit", pos + 1)) {
    const bool startOk = pos == 0 || !(std::isalnum(static_cast<unsigned char>(l[pos - 1])) || l[pos - 1] == '_');
    const size_t end = pos + 5;
    const bool endOk = end >= l.size() || !(std::isalnum(static_cast<unsigned char>(l[end])) || l[end] == '_');
    if (startOk && endOk) return true;
  }
  return false;
}

void removeIfExists(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

fs::path withSuffix(const fs::path& p, const char* suffix) {
  fs::path r = p;
  r += suffix;
  return r;
}

// Whether two files hold the same bytes (read side by side, stopping at the first difference).
bool sameBytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const auto sizeA = fs::file_size(a, ec);
  if (ec) return false;
  const auto sizeB = fs::file_size(b, ec);
  if (ec || sizeA != sizeB) return false;
  std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
  if (!inA || !inB) return false;
  std::vector<char> bufA(1 << 16), bufB(1 << 16);
  while (inA && inB) {
    inA.read(bufA.data(), static_cast<std::streamsize>(bufA.size()));
    inB.read(bufB.data(), static_cast<std::streamsize>(bufB.size()));
    if (inA.gcount() != inB.gcount()) return false;
    if (std::memcmp(bufA.data(), bufB.data(), static_cast<std::size_t>(inA.gcount())) != 0) return false;
  }
  return inA.eof() && inB.eof();
}

std::mutex& damagedHandlerMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const fs::path&)>& damagedHandler() {
  static std::function<void(const fs::path&)> handler;
  return handler;
}

}  // namespace

std::string BookIdentity::key() const {
  if (userUuid.empty() && businessUuid.empty()) return {};
  return userUuid + "|" + businessUuid;
}

void removeSideFiles(const fs::path& file) {
  for (const char* side : {"-wal", "-shm", "-journal"}) removeIfExists(withSuffix(file, side));
}

namespace {
// Whether the file has a log beside it that holds anything.
bool hasLog(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(withSuffix(file, "-wal"), ec);
  return !ec && size > 0;
}

// The name of a new copy of the target with the mark: stamped after now and after the newest of its
// kin (newest first), so that a clock set back never makes the newest copy look like the oldest,
// and held by no file nor log.
fs::path freshCopyName(const fs::path& target, std::string_view mark, const std::vector<fs::path>& kin) {
  std::int64_t moment = platform::nowMillis();
  if (!kin.empty())
    if (auto newest = copyMoment(kin.front())) moment = std::max(moment, *newest + 1);
  fs::path copy;
  std::error_code ec;
  do {
    copy = withSuffix(target, (std::string(mark) + copyStamp(moment++)).c_str());
  } while (fs::exists(copy, ec) || fs::exists(withSuffix(copy, "-wal"), ec));
  return copy;
}

// Whether the copy holds the bytes of the book at `target` and of each of the side files named
// (an empty side file counts as none).
bool sameAsKept(const fs::path& target, const fs::path& copy, std::initializer_list<const char*> sides) {
  if (!sameBytes(target, copy)) return false;
  const auto holds = [](const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return !ec && size > 0;
  };
  for (const char* side : sides) {
    const bool here = holds(withSuffix(target, side)), there = holds(withSuffix(copy, side));
    if (here != there || (here && !sameBytes(withSuffix(target, side), withSuffix(copy, side)))) return false;
  }
  return true;
}
}  // namespace

void keepEarlierCopy(const fs::path& target, const fs::path& incoming) {
  const bool damaged = knownDamaged(target);
  const bool logged = hasLog(target);
  const auto copies = previousCopies(target);
  // A damaged book set apart as it is already (before it was opened for recovery) is not kept twice.
  if (damaged) {
    const auto apart = damagedCopies(target);
    if (!apart.empty() && sameAsKept(target, apart.front(), {"-wal"})) return;
  }
  if (!damaged && !logged) {
    if (sameBytes(target, incoming)) return;
    for (const fs::path& copy : copies)
      if (sameBytes(target, copy)) return;
  }
  const fs::path copy =
      freshCopyName(target, damaged ? kDamagedMark : kCopyMark, damaged ? damagedCopies(target) : copies);
  try {
    // The log first: a copy is never named without the log it needs.
    if (logged) platform::keepFileAs(withSuffix(target, "-wal"), withSuffix(copy, "-wal"));
    platform::keepFileAs(target, copy);
  } catch (const std::system_error& e) {
    removeSideFiles(copy);
    platform::debugLog(std::string("The old database was not copied: ") + e.what());
    throw DatabaseError("Cannot keep a copy of the old database", errnoKind(e.code()));
  }
  platform::durableStep("old book kept");
}

void keepBookAsCopy(const fs::path& book, const fs::path& target) {
  std::error_code ec;
  if (fs::exists(target, ec) && sameBytes(book, target)) return;
  const auto copies = previousCopies(target);
  for (const fs::path& copy : copies)
    if (sameBytes(book, copy)) return;
  const fs::path copy = freshCopyName(target, kCopyMark, copies);
  try {
    platform::keepFileAs(book, copy);
  } catch (const std::system_error& e) {
    removeSideFiles(copy);
    platform::debugLog(std::string("The book was not kept as an earlier copy: ") + e.what());
    throw DatabaseError("Cannot keep a copy of the book", errnoKind(e.code()));
  }
  pruneEarlierCopies(target);
}

fs::path setApartWithLog(const fs::path& target) {
  const fs::path copy = freshCopyName(target, kDamagedMark, damagedCopies(target));
  try {
    // The book is copied (it goes on being used); then its log moves beside the copy in one step.
    platform::copyFileDurably(target, copy);
    if (::rename(withSuffix(target, "-wal").c_str(), withSuffix(copy, "-wal").c_str()) != 0)
      throw std::system_error(errno, std::generic_category(), "rename");
  } catch (const std::system_error& e) {
    removeIfExists(copy);
    platform::debugLog(std::string("The book was not set apart with its log: ") + e.what());
    throw DatabaseError("Cannot keep a copy of the book", errnoKind(e.code()));
  }
  removeIfExists(withSuffix(target, "-shm"));
  platform::syncFolder(target.parent_path());
  platform::durableStep("book set apart with its log");
  return copy;
}

fs::path setApartForRecovery(const fs::path& target) {
  static constexpr const char* kSides[] = {"-wal", "-shm", "-journal"};
  std::error_code ec;
  auto present = [&](const fs::path& file) { return fs::is_regular_file(file, ec); };
  // The same book and log set apart already (a start and then the recovery's own check): that copy
  // stands (the shared-memory index is rebuilt from the log by whatever opens it).
  const auto kin = damagedCopies(target);
  if (!kin.empty() && sameAsKept(target, kin.front(), {"-wal", "-journal"})) return kin.front();
  const fs::path copy = freshCopyName(target, kDamagedMark, kin);
  try {
    // Copies, never second names of the same files: whatever opens the book next may write into
    // it and its log. The side files first, so that the copy is never named without them.
    for (const char* side : kSides)
      if (present(withSuffix(target, side))) platform::copyFileDurably(withSuffix(target, side), withSuffix(copy, side));
    platform::copyFileDurably(target, copy);
  } catch (const std::system_error& e) {
    removeSideFiles(copy);
    removeIfExists(copy);
    platform::debugLog(std::string("The damaged book was not set apart: ") + e.what());
    throw DatabaseError("Cannot keep a copy of the book", errnoKind(e.code()));
  }
  noteDamaged(target);
  platform::durableStep("damaged book set apart");
  return copy;
}

void pruneEarlierCopies(const fs::path& target) {
  const auto removeCopy = [](const fs::path& copy) {
    removeIfExists(copy);
    removeSideFiles(copy);
  };
  const auto copies = previousCopies(target);  // newest first
  if (copies.size() > kKeptCopies) {
    // Each book's own newest copies stay (one user's many replacements never push out the copies
    // of another user's book put aside here), and the oldest copy of each book, however many
    // newer ones came after it.
    std::vector<bool> keep(copies.size(), false);
    std::vector<std::string> keys(copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const auto id = readBookIdentity(copies[i]);
      keys[i] = id ? id->key() : std::string();
    }
    std::map<std::string, std::size_t> newer;
    for (std::size_t i = 0; i < copies.size(); ++i)
      if (newer[keys[i]]++ < kKeptCopies) keep[i] = true;
    std::vector<std::string> seen;
    for (std::size_t i = copies.size(); i-- > 0;) {
      if (keys[i].empty() || std::find(seen.begin(), seen.end(), keys[i]) != seen.end()) continue;
      seen.push_back(keys[i]);
      keep[i] = true;
    }
    for (std::size_t i = 0; i < copies.size(); ++i)
      if (!keep[i]) removeCopy(copies[i]);
  }
  const auto damaged = damagedCopies(target);
  for (std::size_t i = kKeptDamaged; i < damaged.size(); ++i) removeCopy(damaged[i]);
  // Side files whose copy is gone, and the parts of copies that a stop cut short.
  const std::string prefix = target.filename().string();
  std::error_code ec;
  std::vector<fs::path> left;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
    const std::string rest = name.substr(prefix.size());
    if (rest.rfind(kCopyMark, 0) != 0 && rest.rfind(kDamagedMark, 0) != 0) continue;
    if (name.find(".part-") != std::string::npos) {
      left.push_back(it->path());
      continue;
    }
    for (const char* side : {"-wal", "-shm", "-journal"}) {
      const std::string suffix(side);
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          !fs::exists(target.parent_path() / name.substr(0, name.size() - suffix.size())))
        left.push_back(it->path());
    }
  }
  for (const fs::path& p : left) removeIfExists(p);
}

void installBook(const fs::path& incoming, const fs::path& target) {
  {
    // Nothing is replaced unless the old file is kept first (or is kept already).
    std::error_code ec;
    if (fs::exists(target, ec)) keepEarlierCopy(target, incoming);
    // The old book's log and shared memory go before the new book takes its name: a log left
    // beside the new book would be read into it. (A closed connection folded its log into the
    // file already; a log that held anything is kept with the copy.)
    removeSideFiles(target);
    removeSideFiles(incoming);
    platform::durableStep("old side files removed");
    if (::rename(incoming.c_str(), target.c_str()) != 0) {
      const std::error_code error(errno, std::generic_category());
      platform::debugLog("The new database was not renamed into place: " + error.message());
      throw DatabaseError("The database file could not be replaced", errnoKind(error));
    }
    platform::durableStep("new book renamed");
    if (!platform::syncFolder(target.parent_path()))
      platform::debugLog("The database folder was not synced: " + std::string(std::strerror(errno)));
    platform::durableStep("folder synced");
    forgetDamaged(target);
  }
  pruneEarlierCopies(target);
}

std::vector<KeptCopy> keptCopies(const fs::path& path) {
  std::vector<KeptCopy> out;
  for (const fs::path& copy : previousCopies(path)) {
    KeptCopy kept{copy, {}, {}, 0};
    if (auto id = readBookIdentity(copy)) {
      kept.businessName = id->businessName;
      kept.userUuid = id->userUuid;
    }
    if (auto moment = copyMoment(copy)) {
      kept.savedAt = *moment;
    } else {
      // A copy named before copies were dated: when it was last written.
      std::error_code ec;
      const auto written = fs::last_write_time(copy, ec);
      if (!ec)
        kept.savedAt =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
                .count();
    }
    out.push_back(std::move(kept));
  }
  return out;
}

void setDamagedFileHandler(std::function<void(const fs::path&)> handler) {
  std::lock_guard lock(damagedHandlerMutex());
  damagedHandler() = std::move(handler);
}

bool isDamagedFileCode(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

int noteFileFault(sqlite3* db, int code) {
  if (!db || !isDamagedFileCode(code)) return code;
  const char* name = sqlite3_db_filename(db, "main");
  const fs::path file = name ? fs::path(name) : fs::path();
  std::function<void(const fs::path&)> handler;
  {
    std::lock_guard lock(damagedHandlerMutex());
    handler = damagedHandler();
  }
  platform::debugLog("The database file is damaged: " + file.string() + ": " + sqlite3_errstr(code));
  if (!file.empty()) noteDamaged(file);
  if (handler) handler(file);
  return code;
}

// ---------------------------------------------------------------------------------------------
// DatabaseModel

DatabaseModel::DatabaseModel() : path_(databasePath()) {}
DatabaseModel::DatabaseModel(fs::path path) : path_(std::move(path)) {}

void DatabaseModel::open() const {
  auto c = connectionFor(path_);
  std::lock_guard lock(c->mutex());
  c->ensureOpen();
}

std::vector<Json> DatabaseModel::queryRows(const std::string& sql, const std::vector<Json>& args) const {
  auto c = connectionFor(path_);
  std::lock_guard lock(c->mutex());
  c->ensureOpen();
  return c->query(sql, args, false);
}

Json DatabaseModel::queryScalar(const std::string& sql, const std::vector<Json>& args) const {
  std::string text = sql;
  if (isQuery(text) && !hasLimitWord(text) && !endsWithSemicolon(text)) text += " LIMIT 1";
  // The first column of the first row, read by position (no row of names is made).
  Json value;
  bool first = true;
  forEachRow(*this, text, args, [&](const RowCursor& row) {
    if (first) value = row.value(0);
    first = false;
  });
  return value;
}

BatchResult DatabaseModel::executeBatch(const std::vector<Statement>& statements) const {
  BatchResult result;
  try {
    auto c = connectionFor(path_);
    std::lock_guard lock(c->mutex());
    c->ensureOpen();
    result = c->batch(statements);
  } catch (const std::exception& e) {
    result.success = false;
    result.error = e.what();
  }
  if (!result.success) platform::debugLog("Batch failed: " + result.error);
  return result;
}

WriteResult DatabaseModel::executeWrite(const Statement& statement) const {
  WriteResult result;
  try {
    auto c = connectionFor(path_);
    std::lock_guard lock(c->mutex());
    c->ensureOpen();
    result = c->write(statement);
  } catch (const std::exception& e) {
    result.success = false;
    result.error = e.what();
  }
  return result;
}

namespace {
// The book's readers of their own (snapshot connections) and the replacements waiting for them:
// a replacement puts the new file in place only once no such connection holds the old one (one
// closed after would remove the log by the book's name, the new book's by then), and none begins
// while it waits.
struct BookReaders {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<fs::path, int> open;
  std::map<fs::path, int> replacing;
};
BookReaders& bookReaders() {
  static BookReaders readers;
  return readers;
}

// How long a replacement waits for the readers of the book to end (they are told to give up).
constexpr auto kReadersEndWithin = std::chrono::seconds(60);

// While it lives, the book at `path` is being replaced: no reader begins, and it waits for the
// readers open to end.
class ReplacingBook {
 public:
  explicit ReplacingBook(fs::path path) : path_(std::move(path)) {
    auto& r = bookReaders();
    std::unique_lock lock(r.mutex);
    ++r.replacing[path_];
    if (!r.ended.wait_for(lock, kReadersEndWithin, [&] { return r.open[path_] == 0; })) {
      if (--r.replacing[path_] == 0) r.replacing.erase(path_);
      platform::debugLog("Readers of the book did not end: it is not replaced");
      throw DatabaseError("Kv Lumo is still reading your books. Please try again in a moment.");
    }
  }
  ~ReplacingBook() {
    auto& r = bookReaders();
    std::lock_guard lock(r.mutex);
    if (--r.replacing[path_] == 0) r.replacing.erase(path_);
  }
  ReplacingBook(const ReplacingBook&) = delete;
  ReplacingBook& operator=(const ReplacingBook&) = delete;

 private:
  fs::path path_;
};

// A read-only connection of its own to the book, counted among its readers until it goes.
std::shared_ptr<Connection> bookReader(const fs::path& path) {
  auto& r = bookReaders();
  {
    std::lock_guard lock(r.mutex);
    if (auto it = r.replacing.find(path); it != r.replacing.end() && it->second > 0)
      throw DatabaseError("Your books are being replaced");
    ++r.open[path];
  }
  return std::shared_ptr<Connection>(new Connection(path, /*readOnly=*/true), [path](Connection* c) {
    delete c;
    auto& readers = bookReaders();
    {
      std::lock_guard lock(readers.mutex);
      if (--readers.open[path] == 0) readers.open.erase(path);
    }
    readers.ended.notify_all();
  });
}

}  // namespace

bool replacementWaiting(const fs::path& path) {
  auto& r = bookReaders();
  std::lock_guard lock(r.mutex);
  const auto it = r.replacing.find(path);
  return it != r.replacing.end() && it->second > 0;
}

void DatabaseModel::replaceDatabaseFile(std::span<const std::uint8_t> bytes, const BookOwner* owner) const {
  replaceWith(
      [bytes](int fd) {
        return platform::writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      },
      owner);
}

void DatabaseModel::replaceDatabaseFile(int source, std::int64_t size, const BookOwner* owner) const {
  bool unread = false;  // the file offered, not the new one, failed
  try {
    replaceWith(
        [source, size, &unread](int fd) { return platform::copyBytes(source, fd, size, &unread); },
        owner);
  } catch (const DatabaseError&) {
    if (unread) throw DatabaseError("The file cannot be read");
    throw;
  }
}

void DatabaseModel::replaceWith(const std::function<bool(int)>& write, const BookOwner* owner) const {
  const fs::path target = path_;
  const fs::path incoming = withSuffix(target, ".incoming");
  const auto removeIncoming = [&] {
    removeIfExists(incoming);
    removeSideFiles(incoming);
  };
  try {
    try {
      platform::makeFolderFor(target.parent_path());
    } catch (const fs::filesystem_error& e) {
      platform::debugLog(std::string("The database folder cannot be made: ") + e.what());
      throw DatabaseError("The database file could not be replaced", errnoKind(e.code()));
    }
    // What a replacement stopped part-way left behind.
    removeIncoming();
    {
      // A new file of the owner's only, never one found under the name; written whole and synced
      // before anything else happens.
      const int fd = platform::createPrivateFile(incoming);
      bool written = fd >= 0 && write(fd);
      written = written && platform::syncDescriptor(fd);
      const std::error_code error(errno, std::generic_category());
      if (fd >= 0) ::close(fd);
      if (!written) {
        platform::debugLog("The new database file was not written: " + error.message());
        throw DatabaseError(platform::isNoSpaceError(error) ? "There is no room on the disk for the database"
                                                            : "The database file could not be written",
                            errnoKind(error));
      }
    }
    platform::durableStep("new book written");
    // Only a sound business book of a version this program knows takes the book's place, and only
    // the book of the user it is installed for; no trigger but the program's own goes with it.
    if (const BookVerdict verdict = checkOfferedBook(incoming, owner); !verdict.sound())
      throw DatabaseError(verdict.message);
    if (dropOthersTriggers(incoming) > 0 && !platform::syncFile(incoming))
      throw DatabaseError("The database file could not be written");
    removeSideFiles(incoming);

    // The checks passed: once the book's own readers have ended (and while no new one begins),
    // close the open connection (which folds its log into the file), then the new file takes the
    // old one's place, the old one kept.
    const ReplacingBook replacing(target);
    auto old = takeConnection(target);
    if (old) {
      std::lock_guard lock(old->mutex());
      old->close();
    }
    installBook(incoming, target);
    platform::debugLog("Database file replaced: " + target.string());
    booksChanged();
  } catch (const DatabaseError&) {
    removeIncoming();
    throw;
  } catch (const std::exception& e) {
    // A file system's or the engine's words go to the log; the refusals above are written for
    // the user.
    removeIncoming();
    platform::debugLog(std::string("The database file was not replaced: ") + e.what());
    throw DatabaseError("The database file could not be replaced");
  }
}

void DatabaseModel::close(const fs::path& path) {
  auto c = takeConnection(path);
  if (!c) return;
  std::lock_guard lock(c->mutex());
  c->close();
}

void DatabaseModel::closeAll() {
  std::map<fs::path, std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(registryMutex());
    all.swap(registry());
  }
  for (auto& [p, c] : all) {
    std::lock_guard lock(c->mutex());
    c->close();
  }
}

// ---------------------------------------------------------------------------------------------
// Rows by column position

RowCursor::Kind RowCursor::kind(int column) const {
  switch (sqlite3_column_type(st_, column)) {
    case SQLITE_NULL: return Kind::null;
    case SQLITE_INTEGER: return Kind::integer;
    case SQLITE_FLOAT: return Kind::real;
    case SQLITE_TEXT: return Kind::text;
    default: return Kind::bytes;
  }
}
bool RowCursor::isNull(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }
bool RowCursor::isText(int column) const {
  const int type = sqlite3_column_type(st_, column);
  return type == SQLITE_TEXT || type == SQLITE_BLOB;
}
bool RowCursor::isInteger(int column) const { return sqlite3_column_type(st_, column) == SQLITE_INTEGER; }
bool RowCursor::isNumber(int column) const {
  const int type = sqlite3_column_type(st_, column);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}
std::string RowCursor::text(int column) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, column));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st_, column)));
}
std::string_view RowCursor::textView(int column) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, column));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, column))) : std::string_view();
}
std::string_view valueText(sqlite3_value* v) {
  const auto* p = v ? static_cast<const char*>(sqlite3_value_blob(v)) : nullptr;
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}
int RowCursor::columnCount() const { return sqlite3_column_count(st_); }
std::string RowCursor::columnName(int column) const { return sqlite3_column_name(st_, column); }
std::int64_t RowCursor::integer(int column) const { return sqlite3_column_int64(st_, column); }
double RowCursor::real(int column) const { return sqlite3_column_double(st_, column); }
Json RowCursor::value(int column) const { return columnValue(st_, column); }
std::optional<std::string> RowCursor::fieldText(int column) const {
  switch (sqlite3_column_type(st_, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_TEXT: return text(column);
    default: return textForm(value(column));
  }
}
std::optional<std::int64_t> RowCursor::fieldInteger(int column) const {
  switch (sqlite3_column_type(st_, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return integer(column);
    default: return parseIntegerText(textForm(value(column)));
  }
}
std::optional<double> RowCursor::fieldReal(int column) const {
  switch (sqlite3_column_type(st_, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return real(column);
    default: return parseRealText(textForm(value(column)));
  }
}

struct ReadTransaction::State {
  std::shared_ptr<Connection> connection;
  std::unique_lock<std::recursive_mutex> lock;
};

ReadTransaction::ReadTransaction(const DatabaseModel& database) {
  auto c = connectionFor(database.path());
  std::unique_lock lock(c->mutex());
  c->ensureOpen();
  c->beginReading();
  state_ = std::make_unique<State>(State{std::move(c), std::move(lock)});
}

ReadTransaction::~ReadTransaction() {
  if (state_) state_->connection->endReading();
}

// The scope's two ends on its connection, and the connection's lock held meanwhile.
struct WriteTransaction::State {
  std::function<std::string()> commit;
  std::function<void()> rollback;
  std::unique_lock<std::recursive_mutex> lock;
};

WriteTransaction::WriteTransaction(const DatabaseModel& database) {
  auto c = connectionFor(database.path());
  std::unique_lock lock(c->mutex());
  c->ensureOpen();
  if (std::string err = c->beginHeld(); !err.empty()) throw DatabaseError(err);
  state_ = std::make_unique<State>(State{[c] { return c->commitHeld(); }, [c] { c->rollbackHeld(); }, std::move(lock)});
}

WriteTransaction::~WriteTransaction() {
  if (state_) state_->rollback();
}

void WriteTransaction::commit() {
  if (!state_) throw DatabaseError("No write transaction is open");
  const std::string err = state_->commit();
  state_.reset();
  if (!err.empty()) throw DatabaseError(err);
  booksChanged();
}

namespace {
// Read-only connections begun at one state of the file. `atLastCommit`: without waiting for a
// write transaction under way on the program's connection (see SnapshotReader::atLastCommit).
std::vector<std::shared_ptr<Connection>> snapshotConnectionsAt(const fs::path& path, int count,
                                                               bool atLastCommit = false,
                                                               std::int64_t* moment = nullptr) {
  std::vector<std::shared_ptr<Connection>> made;
  for (int i = 0; i < count; ++i) made.push_back(bookReader(path));
  // The program's connection holds its lock through each write transaction: taken here, no
  // write is half done, so every write stamped before this moment is in the state read, and
  // every later one is stamped after it. (It also opens and reconciles a file not opened yet.)
  // A write transaction under way has the file open and reconciled: a reader at the last commit
  // does not wait for it (the file's log keeps what it has not committed from every reader).
  auto shared = connectionFor(path);
  std::unique_lock lock(shared->mutex(), std::defer_lock);
  if (!(atLastCommit && shared->writing())) lock.lock();
  if (lock.owns_lock()) shared->ensureOpen();
  // Under the lock the writes stamp and commit under: a write that commits after the state read
  // is stamped at or after this moment.
  if (moment) *moment = platform::nowMillis();
  for (auto& c : made) {
    c->ensureOpen();
    // Long reads that go through their rows once: a small cache is enough, and several such
    // connections at once stay small.
    c->query("PRAGMA cache_size=-512", {}, true);
    c->beginReading();
    c->query("SELECT 1 FROM sqlite_master LIMIT 1", {}, true);  // the state read is fixed by the first read
  }
  return made;
}
}  // namespace

SnapshotReader::SnapshotReader(const DatabaseModel& database) : path_(database.path()) {
  snapshotConnections.emplace_back(path_, std::move(snapshotConnectionsAt(path_, 1).front()));
}

SnapshotReader::SnapshotReader(const DatabaseModel& database, AtLastCommit) : path_(database.path()) {
  snapshotConnections.emplace_back(path_, std::move(snapshotConnectionsAt(path_, 1, /*atLastCommit=*/true).front()));
}

bool writeTransactionOpen(const fs::path& path) {
  std::lock_guard lock(registryMutex());
  const auto it = registry().find(path);
  return it != registry().end() && it->second && it->second->writing();
}

struct SnapshotSet::State {
  fs::path path;
  std::int64_t moment = 0;
  std::vector<std::shared_ptr<Connection>> connections;
};

SnapshotSet::SnapshotSet(const DatabaseModel& database, int count) : state_(std::make_unique<State>()) {
  state_->path = database.path();
  state_->connections = snapshotConnectionsAt(state_->path, std::max(count, 1), false, &state_->moment);
}

std::int64_t SnapshotSet::moment() const { return state_->moment; }

SnapshotSet::~SnapshotSet() = default;

int SnapshotSet::size() const { return static_cast<int>(state_->connections.size()); }

SnapshotReader::SnapshotReader(const SnapshotSet& set, int index) : path_(set.state_->path) {
  snapshotConnections.emplace_back(path_, set.state_->connections.at(static_cast<std::size_t>(index)));
}

SnapshotReader::~SnapshotReader() {
  for (auto it = snapshotConnections.rbegin(); it != snapshotConnections.rend(); ++it)
    if (it->first == path_) {
      it->second->endReading();
      snapshotConnections.erase(std::next(it).base());
      break;
    }
}

void forEachRow(const DatabaseModel& database, const std::string& sql, const std::vector<Json>& args,
                const std::function<void(const RowCursor&)>& each) {
  auto c = connectionFor(database.path());
  std::lock_guard lock(c->mutex());
  c->ensureOpen();
  c->eachRow(sql, args, each);
}

bool RowStream::next() {
  if (ended_) return false;
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return atRow_ = true;
  atRow_ = false;
  ended_ = true;
  if (rc != SQLITE_DONE) {
    sqlite3* db = sqlite3_db_handle(st_);
    noteFileFault(db, rc);
    throw DatabaseError(sqlite3_errmsg(db));
  }
  return false;
}

void readTogether(const DatabaseModel& database, const std::vector<StatementText>& statements,
                  const std::function<void(std::vector<RowStream>& streams)>& read) {
  auto c = connectionFor(database.path());
  std::lock_guard lock(c->mutex());
  c->ensureOpen();
  c->readTogether(statements, read);
}

std::string databaseFileFault(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec == std::errc::no_such_file_or_directory) return "The file cannot be read";
  if (ec) {
    // Not found damaged: a file that may not be read here is said so when it is opened.
    platform::debugLog("The database file cannot be read: " + file.string() + ": " + ec.message());
    return {};
  }
  std::string fault = soundFileProblem(file, size, /*damageOnly=*/true);
  // A check that ran past its bound found no damage.
  if (!fault.empty() && fault != kBookCheckTooLong) noteDamaged(file);
  return fault;
}

}  // namespace kv::db
