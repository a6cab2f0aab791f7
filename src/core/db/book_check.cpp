#include "db/book_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "db/file_fault.h"
#include "db/running_totals.h"
#include "db/schema.h"
#include "platform/log.h"

namespace kv::db {

namespace fs = std::filesystem;

CheckLimits CheckLimits::forFile(std::uintmax_t bytes) {
  // SQLite's default page; a file of larger pages has fewer of them, and is allowed as many steps.
  const auto pages = static_cast<std::int64_t>(bytes / 4096 + 1);
  const auto mebibytes = static_cast<std::int64_t>(bytes >> 20);
  return CheckLimits{kCheckBaseSteps + pages * kCheckStepsPerPage, kCheckBaseTime + mebibytes * kCheckTimePerMiB};
}

// Its own namespace: the library is built in unity files, where names of anonymous namespaces meet.
namespace book_check {

std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The work ran past its bound.
struct OutOfBounds {};

// Set when the program ends: every check at work stops at its next look.
std::atomic<bool> checksAbandoned{false};

// Opens a file to look at it without changing it or leaving anything beside it: a file with a
// log beside it is opened read-write (the log is folded in as the program's own opening would,
// and goes with the last connection); one without is opened read-only as unchanging
// (immutable), so that no log or shared-memory file is made. Returns SQLite's result code.
int openForChecking(const fs::path& file, sqlite3** db) {
  std::error_code ec;
  if (fs::exists(fs::path(file).concat("-wal"), ec))
    return sqlite3_open_v2(file.c_str(), db, SQLITE_OPEN_READWRITE, nullptr);
  // As a URI: the name's own characters that a URI gives a meaning are written as escapes.
  std::string uri = "file:";
  for (const unsigned char c : file.string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    } else {
      uri += static_cast<char>(c);
    }
  }
  uri += "?immutable=1";
  return sqlite3_open_v2(uri.c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
}

// A file opened on a connection of its own (see openForChecking) for a few questions, every statement within
// one bound of steps and time for the whole connection. Views and triggers are not run on it:
// the questions ask tables, and a statement that would read a view fails.
class BoundedFile {
 public:
  BoundedFile(const fs::path& file, const CheckLimits& limits)
      : stepsLeft_(limits.steps),
        deadline_(std::chrono::steady_clock::now() + limits.time),
        heapGrowth_(limits.heapGrowth) {
    openCode_ = openForChecking(file, &db_);
    if (openCode_ != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // One step of the engine is bounded too: no value it makes or reads passes the length, so
    // that no single function call or row can take more than a few times that in memory or more
    // than a moment in time between two looks of the progress handler.
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                  static_cast<int>(std::clamp<std::int64_t>(limits.longestValue, 1024, kCheckLongestValue)));
    sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    sqlite3_progress_handler(db_, kStepsPerCall, &BoundedFile::progress, this);
    memoryAtStart_ = sqlite3_memory_used();
  }
  ~BoundedFile() { sqlite3_close(db_); }
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;

  bool open() const { return db_ != nullptr; }
  // SQLite's result code of the opening.
  int openCode() const { return openCode_; }
  sqlite3* handle() const { return db_; }

  // Every row's values as texts (null as empty), at most `limit` rows; none when the statement
  // fails. Throws OutOfBounds when the bound ran out on the way.
  std::optional<std::vector<std::vector<std::string>>> rows(const char* sql, const std::vector<std::string>& args = {},
                                                            std::size_t limit = 1) {
    if (!db_) return std::nullopt;
    sqlite3_stmt* st = nullptr;
    std::optional<std::vector<std::vector<std::string>>> out;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK) {
      for (std::size_t i = 0; i < args.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i) + 1, args[i].c_str(), static_cast<int>(args[i].size()),
                          SQLITE_TRANSIENT);
      out.emplace();
      int rc = SQLITE_DONE;
      while (out->size() < limit && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto& row = out->emplace_back();
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          row.push_back(t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, c))) : std::string());
        }
      }
      if (out->size() < limit && rc != SQLITE_DONE) out.reset();
    }
    sqlite3_finalize(st);
    if (exceeded_) throw OutOfBounds{};
    return out;
  }
  // The first row; none when the statement fails or gives no row.
  std::optional<std::vector<std::string>> first(const char* sql, const std::vector<std::string>& args = {}) {
    auto all = rows(sql, args, 1);
    if (!all || all->empty()) return std::nullopt;
    return std::move(all->front());
  }
  bool exceeded() const { return exceeded_; }

 private:
  static constexpr int kStepsPerCall = 1000;
  static int progress(void* self) {
    auto& f = *static_cast<BoundedFile*>(self);
    f.stepsLeft_ -= kStepsPerCall;
    if (f.stepsLeft_ < 0 || std::chrono::steady_clock::now() > f.deadline_ ||
        sqlite3_memory_used() - f.memoryAtStart_ > f.heapGrowth_ || checksAbandoned.load())
      f.exceeded_ = true;
    return f.exceeded_ ? 1 : 0;
  }

  sqlite3* db_ = nullptr;
  int openCode_ = SQLITE_OK;
  std::int64_t stepsLeft_;
  std::chrono::steady_clock::time_point deadline_;
  std::int64_t heapGrowth_;
  sqlite3_int64 memoryAtStart_ = 0;
  bool exceeded_ = false;
};

std::uintmax_t sizeOf(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// Why the file is not a sound SQLite file; empty when it is. With `damageOnly`, a file that
// cannot be read for another reason than damage (it may not be read here, the disk failed) is not
// called damaged: empty, and the reason goes to the log.
std::string fileFault(const fs::path& file, std::uintmax_t size, BoundedFile& book, PageCheck pages,
                      bool damageOnly = false) {
  if (size < 100) return "The file is too short to be a database";
  {
    std::ifstream in(file, std::ios::binary);
    char header[16] = {};
    in.read(header, 16);
    if (!in && damageOnly) {
      platform::debugLog("The database file cannot be read: " + file.string());
      return {};
    }
    if (std::memcmp(header, "SQLite format 3", 16) != 0) return "The file is not a database";
  }
  if (!book.open()) {
    platform::debugLog(std::string("The database file cannot be opened: ") + sqlite3_errstr(book.openCode()));
    if (damageOnly && !isDamagedFileCode(book.openCode())) return {};
    return "The file cannot be opened as a database";
  }
  // The engine's own words go to the log only.
  std::string fault;
  sqlite3_stmt* st = nullptr;
  const char* sql = pages == PageCheck::full ? "PRAGMA integrity_check" : "PRAGMA quick_check";
  int rc = sqlite3_prepare_v2(book.handle(), sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (!text || std::strcmp(text, "ok") != 0) fault = text ? text : "unknown fault";
  } else if (!book.exceeded()) {
    const int code = sqlite3_extended_errcode(book.handle());
    if (damageOnly && !isDamagedFileCode(code)) {
      // Not read, but not found damaged either: the caller learns why when it opens the file.
      platform::debugLog(std::string("The database file cannot be checked: ") + sqlite3_errmsg(book.handle()));
    } else {
      fault = sqlite3_errmsg(book.handle());
    }
  }
  sqlite3_finalize(st);
  if (book.exceeded()) throw OutOfBounds{};
  if (fault.empty()) return {};
  platform::debugLog("The database file is damaged: " + file.string() + ": " + fault);
  return "The database is damaged";
}

// The triggers this program makes: by name, the table each is on and its text as SQLite keeps it.
struct OwnTrigger {
  std::string table;
  std::string text;
};
const std::map<std::string, OwnTrigger>& ownTriggers() {
  static const std::map<std::string, OwnTrigger> triggers = [] {
    std::map<std::string, OwnTrigger> out;
    constexpr std::string_view kMade = "CREATE TRIGGER IF NOT EXISTS ";
    for (const std::string& sql : runningTotalsSchema()) {
      if (sql.rfind(kMade, 0) != 0) continue;
      const std::size_t nameEnd = sql.find(' ', kMade.size());
      const std::string name = sql.substr(kMade.size(), nameEnd - kMade.size());
      const std::size_t on = sql.find(" ON ", nameEnd);
      const std::size_t tableEnd = sql.find(' ', on + 4);
      // SQLite keeps the statement without "IF NOT EXISTS".
      out[lowerCase(name)] = {lowerCase(sql.substr(on + 4, tableEnd - on - 4)), "CREATE TRIGGER " + sql.substr(kMade.size())};
    }
    return out;
  }();
  return triggers;
}

// The tables a book must hold as tables (never views): the schema's, the running totals' and the
// two the opening makes.
const std::vector<std::string>& ownTables() {
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> out;
    for (const TableDescriptor& t : businessSchema().tables) out.push_back(lowerCase(t.name));
    for (const std::string& t : runningTotalsTables()) out.push_back(lowerCase(t));
    out.push_back("kv_table_registry");
    out.push_back("kv_sequences");
    std::sort(out.begin(), out.end());
    return out;
  }();
  return tables;
}

// A statement's text as SQLite reads it, in tokens: words, quoted names, literals (strings, blobs,
// numbers) and marks; comments and spaces left out.
struct SqlToken {
  enum class Kind { word, name, literal, mark } kind;
  std::string text;  // a word in lower case; a mark's character
};
std::vector<SqlToken> sqlTokens(std::string_view sql) {
  std::vector<SqlToken> out;
  std::size_t i = 0;
  const auto closing = [&](char close) {
    // Past the closing character (doubled, it stands for itself), or the end.
    for (++i; i < sql.size(); ++i)
      if (sql[i] == close) {
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
          ++i;
          continue;
        }
        ++i;
        return;
      }
  };
  while (i < sql.size()) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'') {
      closing('\'');
      out.push_back({SqlToken::Kind::literal, {}});
    } else if ((c == 'x' || c == 'X') && i + 1 < sql.size() && sql[i + 1] == '\'') {
      ++i;
      closing('\'');
      out.push_back({SqlToken::Kind::literal, {}});
    } else if (c == '"' || c == '`' || c == '[') {
      closing(c == '[' ? ']' : static_cast<char>(c));
      out.push_back({SqlToken::Kind::name, {}});
    } else if (std::isdigit(c) || (c == '.' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      out.push_back({SqlToken::Kind::literal, {}});
    } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
      const std::size_t from = i;
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$' ||
                                static_cast<unsigned char>(sql[i]) >= 0x80))
        ++i;
      out.push_back({SqlToken::Kind::word, lowerCase(std::string(sql.substr(from, i - from)))});
    } else {
      out.push_back({SqlToken::Kind::mark, std::string(1, static_cast<char>(c))});
      ++i;
    }
  }
  return out;
}

// Whether the tokens from `from` to `to` call a function: a name before an opening bracket (but
// the words of SQL's own that stand there), a matching operator, or an operator that is a function
// as much: concatenation (a chain of them keeps every longer and longer piece it made until the
// expression ends, gigabytes from a row of kilobytes, all within a few steps) and JSON's "->" and
// "->>".
bool callsAFunction(const std::vector<SqlToken>& tokens, std::size_t from, std::size_t to) {
  static const std::vector<std::string> ownWords = {"and",  "between", "case", "cast",   "check", "default", "else",
                                                    "in",   "is",      "not",  "or",     "then",  "when"};
  static const std::vector<std::string> matching = {"glob", "like", "match", "regexp"};
  for (std::size_t i = from; i < to && i < tokens.size(); ++i) {
    const SqlToken& t = tokens[i];
    if (t.kind == SqlToken::Kind::word && std::find(matching.begin(), matching.end(), t.text) != matching.end())
      return true;
    const bool named = t.kind == SqlToken::Kind::name ||
                       (t.kind == SqlToken::Kind::word && std::find(ownWords.begin(), ownWords.end(), t.text) == ownWords.end());
    if (named && i + 1 < tokens.size() && tokens[i + 1].kind == SqlToken::Kind::mark && tokens[i + 1].text == "(")
      return true;
    const bool operatorCall = t.kind == SqlToken::Kind::mark && i + 1 < to && i + 1 < tokens.size() &&
                              tokens[i + 1].kind == SqlToken::Kind::mark &&
                              ((t.text == "|" && tokens[i + 1].text == "|") || (t.text == "-" && tokens[i + 1].text == ">"));
    if (operatorCall) return true;
  }
  return false;
}

// Whether a table's statement holds a CHECK constraint or a DEFAULT that calls a function.
bool checksOrDefaultsCall(std::string_view createTable) {
  const auto tokens = sqlTokens(createTable);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const SqlToken& t = tokens[i];
    if (t.kind != SqlToken::Kind::word || (t.text != "check" && t.text != "default")) continue;
    if (tokens[i + 1].kind != SqlToken::Kind::mark || tokens[i + 1].text != "(") continue;
    // The bracketed expression, to its closing bracket (or the end).
    std::size_t end = i + 2;
    for (int depth = 1; end < tokens.size() && depth > 0; ++end) {
      if (tokens[end].kind != SqlToken::Kind::mark) continue;
      if (tokens[end].text == "(") ++depth;
      if (tokens[end].text == ")") --depth;
    }
    if (callsAFunction(tokens, i + 2, end)) return true;
  }
  return false;
}

// Whether the file's schema holds what the program's own books never hold: what would run the
// book's own expressions as it is read or checked (an index on an expression or over part of its
// table, a generated column, a CHECK constraint or a DEFAULT that calls a function, a virtual
// table) and, unless only those are asked about (`expressionsOnly`), a view or a trigger not of
// the program's names on its table. Asked of the schema alone, before any other statement reads
// the file. None when the schema cannot be read (the page check then says why).
std::optional<bool> foreignSchema(BoundedFile& book, bool expressionsOnly = false) {
  const auto objects = book.rows("SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master", {},
                                 static_cast<std::size_t>(-1));
  if (!objects) return std::nullopt;
  for (const auto& o : *objects) {
    const std::string& type = o[0];
    const std::string& sql = o[3];
    if (type == "view") {
      if (!expressionsOnly) return true;
    } else if (type == "trigger") {
      const auto own = ownTriggers().find(lowerCase(o[1]));
      if (!expressionsOnly && (own == ownTriggers().end() || lowerCase(o[2]) != own->second.table)) return true;
    } else if (type == "table") {
      if (lowerCase(sql.substr(0, 20)).rfind("create virtual", 0) == 0) return true;
      if (checksOrDefaultsCall(sql)) return true;
      if (book.first("SELECT 1 FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3)", {o[1]})) return true;
    } else if (type == "index") {
      if (book.first("SELECT 1 FROM pragma_index_xinfo(?1) WHERE cid = -2", {o[1]})) return true;
      if (book.first("SELECT 1 FROM pragma_index_list(?1) WHERE name = ?2 AND partial = 1", {o[2], o[1]})) return true;
    } else {
      return true;
    }
  }
  return false;
}

// Whether the file's schema is one this program can open safely: its own tables are tables (not
// views or virtual tables), every trigger is one of the program's, on its table, and nothing of it
// runs an expression of the book's own (foreignSchema).
bool ownShape(BoundedFile& book) {
  const auto objects = book.rows("SELECT type, name FROM sqlite_master", {}, static_cast<std::size_t>(-1));
  if (!objects) return false;
  const auto& tables = ownTables();
  for (const auto& o : *objects)
    if (std::binary_search(tables.begin(), tables.end(), lowerCase(o[1])) && o[0] != "table") return false;
  return !foreignSchema(book).value_or(true);
}

std::string bookProblem(BoundedFile& book) {
  if (!book.open()) return kNotABusinessBook;
  const auto version = book.first("PRAGMA user_version");
  if (!version) return kNotABusinessBook;
  const long long v = std::atoll(version->front().c_str());
  if (v < 0) return kNotABusinessBook;
  if (v > kSchemaVersion) return kNewerBusinessBook;
  if (!ownShape(book)) return kNotABusinessBook;
  if (!book.first("SELECT 1 FROM users u INNER JOIN user_business b ON b.business_uuid = u.default_business "
                  "WHERE u.uuid IS NOT NULL AND u.uuid <> '' AND EXISTS (SELECT 1 FROM chart_of_accounts c "
                  "WHERE c.business_uuid = b.business_uuid) LIMIT 1"))
    return kNotABusinessBook;
  return {};
}

std::string ownerProblem(BoundedFile& book, const BookOwner& owner) {
  // Every user row is the owner's, and the owner's default business is in the file with its chart.
  const auto others = book.first(
      "SELECT COUNT(1) FROM users WHERE NOT (COALESCE(CAST(mobile AS TEXT), '') = ?1 AND "
      "(?2 = '' OR COALESCE(uuid, '') = ?2) AND (?3 = '' OR COALESCE(default_business, '') = ?3))",
      {owner.mobile, owner.userUuid, owner.defaultBusiness});
  const auto own = book.first(
      "SELECT 1 FROM users u INNER JOIN user_business b ON b.business_uuid = u.default_business "
      "WHERE CAST(u.mobile AS TEXT) = ?1 AND u.uuid IS NOT NULL AND u.uuid <> '' AND (?2 = '' OR u.uuid = ?2) AND "
      "(?3 = '' OR u.default_business = ?3) AND EXISTS (SELECT 1 FROM chart_of_accounts c "
      "WHERE c.business_uuid = b.business_uuid) LIMIT 1",
      {owner.mobile, owner.userUuid, owner.defaultBusiness});
  if (owner.mobile.empty() || !others || others->front() != "0" || !own) return kAnotherAccountsBook;
  return {};
}

// Runs `check` on the file within its bounds; the bound running out gives `tooLong`.
template <typename Check>
auto bounded(const fs::path& file, const CheckLimits& limits, Check check, decltype(check(std::declval<BoundedFile&>())) tooLong) {
  BoundedFile book(file, limits);
  try {
    return check(book);
  } catch (const OutOfBounds&) {
    platform::debugLog("The check of " + file.filename().string() + " ran past its bound");
    return tooLong;
  }
}

}  // namespace book_check

using book_check::bookProblem;
using book_check::bounded;
using book_check::BoundedFile;
using book_check::fileFault;
using book_check::foreignSchema;
using book_check::lowerCase;
using book_check::openForChecking;
using book_check::ownerProblem;
using book_check::ownShape;
using book_check::ownTriggers;
using book_check::sizeOf;

void abandonBookChecks(bool abandoned) { book_check::checksAbandoned = abandoned; }

BookVerdict checkOfferedBook(const fs::path& file, const BookOwner* owner, PageCheck pages) {
  return checkOfferedBook(file, owner, pages, CheckLimits::forFile(sizeOf(file)));
}

BookVerdict checkOfferedBook(const fs::path& file, const BookOwner* owner, PageCheck pages, const CheckLimits& limits) {
  return bounded(
      file, limits,
      [&](BoundedFile& book) -> BookVerdict {
        // Asked before the pages are read: the page check would run the book's own expressions.
        if (foreignSchema(book).value_or(false)) return {BookFault::notABook, kNotABusinessBook};
        if (std::string why = fileFault(file, sizeOf(file), book, pages); !why.empty())
          // The file offered is damaged, not the user's book, which stays as it is.
          return why == "The database is damaged" ? BookVerdict{BookFault::damaged, kDamagedBackup}
                                                  : BookVerdict{BookFault::unreadable, why};
        if (std::string why = bookProblem(book); !why.empty())
          return {why == kNewerBusinessBook ? BookFault::newer : BookFault::notABook, why};
        if (owner)
          if (std::string why = ownerProblem(book, *owner); !why.empty()) return {BookFault::anotherAccount, why};
        return {};
      },
      BookVerdict{BookFault::tooLong, kBookCheckTooLong});
}

int dropOthersTriggers(const fs::path& file) {
  sqlite3* db = nullptr;
  int dropped = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // A checked file: its triggers are all of the program's names (a few), and none runs here.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    std::vector<std::string> others;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, COALESCE(sql, '') FROM sqlite_master WHERE type = 'trigger'", -1, &st,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const auto own = ownTriggers().find(lowerCase(name));
        if (own == ownTriggers().end() || own->second.text != text) others.push_back(name);
      }
    }
    sqlite3_finalize(st);
    for (const std::string& name : others) {
      std::string quoted = "\"";
      for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      quoted += '"';
      if (sqlite3_exec(db, ("DROP TRIGGER IF EXISTS " + quoted).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        ++dropped;
    }
  }
  sqlite3_close(db);
  return dropped;
}

std::string businessBookProblem(const fs::path& file) {
  return bounded(file, CheckLimits::forFile(sizeOf(file)), [](BoundedFile& book) { return bookProblem(book); },
                 std::string(kBookCheckTooLong));
}

std::string bookOwnerProblem(const fs::path& file, const BookOwner& owner) {
  return bounded(
      file, CheckLimits::forFile(sizeOf(file)),
      [&](BoundedFile& book) -> std::string {
        if (!ownShape(book)) return kAnotherAccountsBook;
        return ownerProblem(book, owner);
      },
      std::string(kBookCheckTooLong));
}

std::optional<BookIdentity> readBookIdentity(const fs::path& file) {
  return bounded(
      file, CheckLimits::forFile(sizeOf(file)),
      [](BoundedFile& book) -> std::optional<BookIdentity> {
        if (!book.open() || !book.first("SELECT COUNT(1) FROM sqlite_master")) return std::nullopt;
        // Its rows are not read when reading them could run the book's own expressions.
        if (foreignSchema(book, /*expressionsOnly=*/true).value_or(true)) return std::nullopt;
        BookIdentity id;
        if (auto user = book.first("SELECT uuid, CAST(mobile AS TEXT), default_business FROM users WHERE uuid IS NOT "
                                   "NULL AND uuid <> '' ORDER BY id LIMIT 1")) {
          id.userUuid = (*user)[0];
          id.mobile = (*user)[1];
          id.businessUuid = (*user)[2];
        }
        // A book signed out of has no user row: its first business says whose it is.
        if (id.businessUuid.empty())
          if (auto first = book.first("SELECT business_uuid FROM user_business WHERE business_uuid IS NOT NULL AND "
                                      "business_uuid <> '' ORDER BY id LIMIT 1"))
            id.businessUuid = first->front();
        if (!id.businessUuid.empty())
          if (auto name = book.first(
                  "SELECT business_name FROM user_business WHERE business_uuid = ?1 ORDER BY id LIMIT 1",
                  {id.businessUuid}))
            id.businessName = name->front();
        return id;
      },
      std::optional<BookIdentity>());
}

std::optional<BookBusinesses> readBookBusinesses(const fs::path& file) {
  BoundedFile book(file, CheckLimits::forFile(sizeOf(file)));
  BookBusinesses out;
  try {
    if (!book.open() || !book.first("SELECT COUNT(1) FROM sqlite_master")) return std::nullopt;
    if (foreignSchema(book, /*expressionsOnly=*/true).value_or(true) || !ownShape(book)) return std::nullopt;
    const auto held = book.rows(
        "SELECT DISTINCT business_uuid FROM user_business WHERE business_uuid IS NOT NULL AND business_uuid <> '' "
        "ORDER BY 1",
        {}, std::numeric_limits<std::size_t>::max());
    if (!held) return std::nullopt;
    for (const auto& row : *held) out.held.push_back(row.front());
    // Only the program's own tables are asked, each by its own (quoted) name.
    for (const std::string& table : book_check::ownTables()) {
      if (table == "user_business") continue;
      if (!book.first("SELECT 1 FROM pragma_table_info(?1) WHERE lower(name) = 'business_uuid'", {table})) continue;
      std::string quoted = "\"";
      for (const char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      quoted += "\"";
      const std::string sql = "SELECT 1 FROM " + quoted +
                              " WHERE business_uuid IS NOT NULL AND business_uuid <> '' AND business_uuid NOT IN "
                              "(SELECT business_uuid FROM user_business WHERE business_uuid IS NOT NULL) LIMIT 1";
      if (book.first(sql.c_str())) {
        out.rowsOfOthers = true;
        break;
      }
    }
  } catch (const book_check::OutOfBounds&) {
    platform::debugLog("The check of " + file.filename().string() + " ran past its bound");
    return std::nullopt;
  }
  return out;
}

std::string soundFileProblem(const fs::path& file, std::uintmax_t size, bool damageOnly) {
  return bounded(file, CheckLimits::forFile(size),
                 [&](BoundedFile& book) -> std::string {
                   // The page check would run the book's own expressions: such a book is not used.
                   if (book.open() && foreignSchema(book, /*expressionsOnly=*/true).value_or(false))
                     return "The database is damaged";
                   return fileFault(file, size, book, PageCheck::full, damageOnly);
                 },
                 std::string(kBookCheckTooLong));
}

}  // namespace kv::db
