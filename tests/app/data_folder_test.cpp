// One data folder, with the real program in processes of its own and a home folder of the test's:
// started from two working folders it finds the same book; a book where earlier versions kept it
// is moved in; everything it makes is its owner's only; a data folder it cannot write (not allowed,
// a full disk, a lock that cannot be written) is said so with the folder's name, never as "already
// open".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <map>
#include <memory>

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include "builder/business_builder.h"
#include "db/database.h"
#include "login/login_bloc.h"
#include "db/book_check.h"
#include "db/file_fault.h"
#include "home/home_export.h"
#include "platform/paths.h"
#include "shell/database_worker.h"
#include "shell/key_value_store.h"
#include "shell/startup.h"
#include "shell/single_instance.h"
#include "support/foreign_books.h"
#include "support/temp_database.h"
#include "support/unwritable.h"

namespace kv::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMobile = "9876543210";

// The program started in `workingFolder` with `home` as the home folder and no data folder set
// (KV_DATA_DIR unset), on no screen; `wrapper`, when given, is a shell command line run in its
// place that ends by starting the program ("$KV_APP"); `dataHome`, when given, is its XDG_DATA_HOME.
class Program {
 public:
  Program(const fs::path& home, const fs::path& workingFolder, const QString& wrapper = {}, const QString& dataHome = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KV_DATA_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) env.remove(name);
    if (!dataHome.isEmpty()) env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KV_SERVER_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("KV_REACHABILITY_HOST"), QStringLiteral("localhost"));
    env.insert(QStringLiteral("KV_APP"), QStringLiteral(KV_APP_BINARY));
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    if (wrapper.isEmpty())
      process_.start(QStringLiteral(KV_APP_BINARY), {});
    else
      process_.start(QStringLiteral("sh"), {QStringLiteral("-c"), wrapper});
  }
  ~Program() { end(); }
  void end() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
  }
  // Waits until the program's console (standard error) holds the text.
  bool says(const std::string& text, int millis = 30000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      console_ += process_.readAllStandardError().toStdString();
      if (console_.find(text) != std::string::npos) return true;
      if (timer.elapsed() > millis || process_.state() == QProcess::NotRunning) {
        process_.waitForFinished(100);
        console_ += process_.readAllStandardError().toStdString();
        return console_.find(text) != std::string::npos;
      }
      process_.waitForReadyRead(100);
    }
  }
  const std::string& console() {
    console_ += process_.readAllStandardError().toStdString();
    return console_;
  }

 private:
  QProcess process_;
  std::string console_;
};

// The desktop's data folder of the program for a home folder.
fs::path dataFolderOf(const fs::path& home) { return home / ".local" / "share" / "KvLumo"; }

// A signed-in user's book in `folder`, and the settings that go with it in `settingsFolder`.
void makeSignedInBook(const fs::path& folder, const fs::path& settingsFolder) {
  fs::create_directories(folder);
  kv::server::NewBusiness business;
  business.name = "Asha Traders";
  const auto built = kv::server::BusinessDatabaseBuilder().create(folder / "RE_ZARIRARO.db", {kMobile, "Asha", "", {}}, business);
  fs::create_directories(settingsFolder);
  SettingsKeyValueStore store(QString::fromStdString((settingsFolder / "kvlumo.ini").string()));
  store.setString(login::keys::phoneNumber, kMobile);
  store.setString(login::keys::userUUID, built.userUuid);
  store.setString(login::keys::dbVersion, login::kCurrentDbVersion);
}

fs::perms modeOf(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }
constexpr fs::perms kFolderMode = fs::perms::owner_all;
constexpr fs::perms kFileMode = fs::perms::owner_read | fs::perms::owner_write;

class DataFolderTest : public ::testing::Test {
 protected:
  ~DataFolderTest() override { fs::remove_all(work); }
  fs::path work = kv::test::makeTempFolder("kv-data-folder-");
  fs::path home = work / "home";
};

TEST_F(DataFolderTest, StartedFromTwoWorkingFoldersItFindsTheSameBook) {
  makeSignedInBook(dataFolderOf(home) / "databases", dataFolderOf(home));
  const fs::path book = dataFolderOf(home) / "databases" / "RE_ZARIRARO.db";
  for (const char* where : {"terminal", "launcher"}) {
    SCOPED_TRACE(where);
    const fs::path here = work / where;
    fs::create_directories(here);
    Program program(home, here);
    ASSERT_TRUE(program.says("screenName /dashboard")) << program.console();
    program.end();
    // Nothing made where it was started from: the one book served both.
    EXPECT_FALSE(fs::exists(here / "databases"));
    std::size_t books = 0;
    for (const auto& entry : fs::recursive_directory_iterator(work))
      books += entry.path().filename() == "RE_ZARIRARO.db" ? 1 : 0;
    EXPECT_EQ(books, 1u);
  }
  EXPECT_TRUE(fs::exists(book));
}

// A relative XDG_DATA_HOME is ignored, as the desktop's rules say: started from two working
// folders with XDG_DATA_HOME "data", the program opens the one book of the desktop's data folder
// both times and makes nothing under either working folder.
TEST_F(DataFolderTest, ARelativeDataHomeIsIgnored) {
  makeSignedInBook(dataFolderOf(home) / "databases", dataFolderOf(home));
  for (const char* where : {"terminal", "launcher"}) {
    SCOPED_TRACE(where);
    const fs::path here = work / where;
    fs::create_directories(here);
    Program program(home, here, {}, QStringLiteral("data"));
    ASSERT_TRUE(program.says("screenName /dashboard")) << program.console();
    program.end();
    EXPECT_FALSE(fs::exists(here / "data"));
    EXPECT_FALSE(fs::exists(here / "databases"));
  }
  std::size_t books = 0;
  for (const auto& entry : fs::recursive_directory_iterator(work))
    books += entry.path().filename() == "RE_ZARIRARO.db" ? 1 : 0;
  EXPECT_EQ(books, 1u);
}

// A book an earlier version kept in the "databases" folder of the folder it was started from, or
// in the earlier run script's lower-case folder (with the settings beside it), is moved into the
// data folder at start, with its kept copies: the signed-in dashboard opens on it, and nothing of
// it is left behind.
TEST_F(DataFolderTest, ABookAtAFormerPlaceIsMovedIn) {
  struct Case {
    const char* what;
    fs::path books;     // where the book was
    fs::path settings;  // where its settings were
  } cases[] = {
      {"the working folder's databases", work / "started-here" / "databases", dataFolderOf(home)},
      {"the lower-case folder", home / ".local" / "share" / "kvlumo" / "databases", home / ".local" / "share" / "kvlumo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    fs::remove_all(work / "started-here");
    fs::create_directories(work / "started-here");
    makeSignedInBook(c.books, c.settings);
    const fs::path copy = c.books / "RE_ZARIRARO.db.previous-20260101-101500-000";
    fs::copy_file(c.books / "RE_ZARIRARO.db", copy);
    const auto bytes = kv::test::fileBytes(c.books / "RE_ZARIRARO.db");
    {
      Program program(home, work / "started-here");
      ASSERT_TRUE(program.says("screenName /dashboard")) << program.console();
      EXPECT_THAT(program.console(), ::testing::HasSubstr("The book was moved from " + c.books.string()));
    }
    const fs::path into = dataFolderOf(home) / "databases";
    EXPECT_TRUE(fs::exists(into / "RE_ZARIRARO.db"));
    EXPECT_EQ(kv::test::fileBytes(into / copy.filename()), bytes);
    EXPECT_FALSE(fs::exists(c.books / "RE_ZARIRARO.db"));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(c.books)) << "the emptied folder stays";
    EXPECT_TRUE(fs::exists(dataFolderOf(home) / "kvlumo.ini"));
    // Once moved, a start finds it in its new place, and says nothing of moving.
    Program again(home, work);
    ASSERT_TRUE(again.says("screenName /dashboard")) << again.console();
    EXPECT_THAT(again.console(), ::testing::Not(::testing::HasSubstr("The book was moved")));
  }
}

// The first start of this version was from another folder (a desktop launcher), which made an
// empty book in the data folder; the next start from the folder that holds the books still moves
// them in, in place of the empty one.
TEST_F(DataFolderTest, ABookAtAFormerPlaceIsMovedInAfterAStartFromAnotherFolderMadeAnEmptyOne) {
  const fs::path books = work / "books-here" / "databases";
  makeSignedInBook(books, dataFolderOf(home));
  fs::create_directories(work / "launcher");
  const fs::path into = dataFolderOf(home) / "databases" / "RE_ZARIRARO.db";
  {
    // Signed in, but without the books here: the sign-in is asked for.
    Program launcher(home, work / "launcher");
    ASSERT_TRUE(launcher.says("screenName /login")) << launcher.console();
    ASSERT_TRUE(fs::exists(into)) << launcher.console();
  }
  EXPECT_TRUE(fs::exists(books / "RE_ZARIRARO.db"));
  Program program(home, work / "books-here");
  ASSERT_TRUE(program.says("The book was moved from " + books.string())) << program.console();
  ASSERT_TRUE(program.says("screenName /dashboard")) << program.console();
  program.end();
  EXPECT_FALSE(fs::exists(books / "RE_ZARIRARO.db"));
  EXPECT_FALSE(fs::exists(books));
  // The signed-in user's books, not the empty ones.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(into.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(1) FROM users WHERE mobile = '9876543210'", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// A book in the data folder that someone logged out of keeps its business: when a start finds a
// book at a former place too, the signed-out book is kept byte for byte as a dated earlier book
// beside the one moved in (listed among the kept copies Backup & Restore offers), never removed.
TEST_F(DataFolderTest, ASignedOutBookWithItsBusinessIsKeptWhenAFormerBookMovesIn) {
  const fs::path books = work / "books-here" / "databases";
  makeSignedInBook(books, dataFolderOf(home));
  const fs::path into = dataFolderOf(home) / "databases" / "RE_ZARIRARO.db";
  fs::create_directories(into.parent_path());
  {
    kv::server::NewBusiness business;
    business.name = "Signed Out Stores";
    (void)kv::server::BusinessDatabaseBuilder().create(into, {"9000000001", "Ravi", "", {}}, business);
    // Logged out of: the users rows go, the business stays.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(into.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM users", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const auto signedOut = kv::test::fileBytes(into);
  Program program(home, work / "books-here");
  ASSERT_TRUE(program.says("The book was moved from " + books.string())) << program.console();
  ASSERT_TRUE(program.says("screenName /dashboard")) << program.console();
  program.end();
  EXPECT_THAT(program.console(), ::testing::HasSubstr("was kept as an earlier book"));
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(into.parent_path()))
    if (entry.path().filename().string().rfind("RE_ZARIRARO.db.previous-", 0) == 0 &&
        entry.path().filename().string().find("-wal") == std::string::npos &&
        kv::test::fileBytes(entry.path()) == signedOut)
      kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u) << "the signed-out book, byte for byte";
  bool listed = false;
  for (const kv::db::KeptCopy& copy : kv::db::keptCopies(into))
    listed |= copy.file == kept.front() && copy.businessName == "Signed Out Stores";
  EXPECT_TRUE(listed);
  // The moved-in book is the signed-in user's.
  EXPECT_EQ(kv::db::readBookIdentity(into).value_or(kv::db::BookIdentity{}).mobile, kMobile);
}

// A book with a log ("-wal") beside it, as a stop in the middle of writes leaves it: its own log
// is read into it (its rows are there); a log from another book is set apart with a copy of the
// book, byte for byte, and the book opens whole without it. Nothing is lost either way.
TEST_F(DataFolderTest, ALogBesideTheBookIsReadWhenItsOwnAndSetApartWhenNot) {
  // Writes `sql` to the book at `file` in WAL mode and leaves it with its log unfolded: the file
  // and the log as they were while the connection was open.
  auto withLogLeft = [&](const fs::path& file, const char* sql) {
    const fs::path aside = work / "aside";
    fs::remove_all(aside);
    fs::create_directories(aside);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    fs::copy_file(file, aside / "book");
    fs::copy_file(file.string() + "-wal", aside / "log");
    sqlite3_close(db);
    fs::remove(file.string() + "-shm");
    fs::copy_file(aside / "book", file, fs::copy_options::overwrite_existing);
    fs::copy_file(aside / "log", file.string() + "-wal", fs::copy_options::overwrite_existing);
  };
  constexpr const char* kOwnRows =
      "INSERT INTO party (uuid, name, business_uuid) SELECT 'logged-party', 'Logged Party', business_uuid FROM "
      "user_business LIMIT 1";
  // Each book with a table of notes of its own width; the other book's log adds notes to its own.
  auto notes = [](const fs::path& file, int width) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql = "CREATE TABLE IF NOT EXISTS kv_notes (x TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                            "SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO kv_notes SELECT printf('%." +
                            std::to_string(width) + "c', 'x') FROM n";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  constexpr const char* kOtherRows =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO kv_notes SELECT "
      "printf('%.40c', 'z') FROM n";
  // Parties of the book's own business written and folded into the file.
  auto ownParties = [](const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO party (uuid, name, business_uuid) SELECT 'own-' || n, 'Own Party ' || n, "
                           "(SELECT business_uuid FROM user_business LIMIT 1) FROM (SELECT 1 AS n UNION ALL SELECT 2 "
                           "UNION ALL SELECT 3)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  // The other book's own parties: laid over a book made alike, its pages read as sound.
  constexpr const char* kOtherParties =
      "INSERT INTO party (uuid, name, business_uuid) SELECT 'other-' || n, 'Other Party ' || n, "
      "(SELECT business_uuid FROM user_business LIMIT 1) FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3)";
  enum class Log { own, anotherDamaging, anotherReadingSound };
  const std::pair<Log, const char*> cases[] = {{Log::own, "its own log"},
                                               {Log::anotherDamaging, "another book's log that damages it"},
                                               {Log::anotherReadingSound, "another book's log that reads as sound"}};
  for (const auto& [kind, what] : cases) {
    SCOPED_TRACE(what);
    const bool own = kind == Log::own;
    fs::remove_all(home);
    const fs::path books = dataFolderOf(home) / "databases";
    const fs::path book = books / "RE_ZARIRARO.db";
    makeSignedInBook(books, dataFolderOf(home));
    if (kind == Log::anotherReadingSound)
      ownParties(book);
    else
      notes(book, 90);
    std::vector<std::uint8_t> bookBytes, logBytes;
    if (own) {
      withLogLeft(book, kOwnRows);
    } else {
      const fs::path other = work / "other" / "RE_ZARIRARO.db";
      fs::remove_all(other.parent_path());
      fs::create_directories(other.parent_path());
      kv::server::NewBusiness business;
      business.name = "Other Stores";
      (void)kv::server::BusinessDatabaseBuilder().create(other, {"9000000001", "Ravi", "", {}}, business);
      if (kind == Log::anotherDamaging) {
        notes(other, 40);
        withLogLeft(other, kOtherRows);
      } else {
        withLogLeft(other, kOtherParties);
      }
      fs::copy_file(other.string() + "-wal", book.string() + "-wal", fs::copy_options::overwrite_existing);
    }
    if (kind == Log::anotherReadingSound) {
      // The case itself: the book read with that log passes SQLite's own check.
      const fs::path probe = work / "probe";
      fs::remove_all(probe);
      fs::create_directories(probe);
      fs::copy_file(book, probe / "book.db");
      fs::copy_file(book.string() + "-wal", probe / "book.db-wal");
      EXPECT_EQ(kv::db::databaseFileFault(probe / "book.db"), "");
    }
    bookBytes = kv::test::fileBytes(book);
    logBytes = kv::test::fileBytes(book.string() + "-wal");
    ASSERT_FALSE(logBytes.empty());
    Program program(home, work);
    ASSERT_TRUE(program.says("screenName /dashboard")) << program.console();
    program.end();
    std::vector<fs::path> apart;
    for (const auto& entry : fs::directory_iterator(books))
      if (entry.path().filename().string().rfind("RE_ZARIRARO.db.damaged-", 0) == 0 &&
          entry.path().extension() != ".db-wal" && entry.path().string().find("-wal") == std::string::npos)
        apart.push_back(entry.path());
    const auto id = kv::db::readBookIdentity(book);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->mobile, kMobile);
    EXPECT_EQ(id->businessName, "Asha Traders");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(book.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT count(1) FROM party WHERE uuid = 'logged-party'), "
                                     "(SELECT integrity_check FROM pragma_integrity_check)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), own ? 1 : 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "ok");
    sqlite3_finalize(st);
    if (kind == Log::anotherReadingSound) {
      // The book's own parties, and none of the other book's.
      std::vector<std::string> names;
      ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM party WHERE uuid LIKE 'own-%' OR uuid LIKE 'other-%' ORDER BY name",
                                   -1, &st, nullptr),
                SQLITE_OK);
      while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
      EXPECT_EQ(names, (std::vector<std::string>{"Own Party 1", "Own Party 2", "Own Party 3"}));
    }
    sqlite3_close(db);
    if (own) {
      EXPECT_TRUE(apart.empty());
      EXPECT_THAT(program.console(), ::testing::Not(::testing::HasSubstr("set apart")));
    } else {
      EXPECT_THAT(program.console(), ::testing::HasSubstr("A log that does not belong to the book was set apart"));
      ASSERT_EQ(apart.size(), 1u);
      // The book and the stray log as they were, kept together.
      EXPECT_EQ(kv::test::fileBytes(apart.front()), bookBytes);
      EXPECT_EQ(kv::test::fileBytes(apart.front().string() + "-wal"), logBytes);
    }
  }
}

// A damaged book, with or without its log and shared-memory file beside it, is set apart with
// them byte for byte before anything opens it, and the recovery screen that then says "Nothing
// has been deleted" is right: the files as they were are all kept.
TEST_F(DataFolderTest, ADamagedBookIsSetApartWithItsSideFilesByteForByteBeforeItIsOpened) {
  for (const bool logged : {true, false}) {
    SCOPED_TRACE(logged ? "with its log and shared-memory file" : "alone");
    fs::remove_all(home);
    const fs::path books = dataFolderOf(home) / "databases";
    const fs::path book = books / "RE_ZARIRARO.db";
    makeSignedInBook(books, dataFolderOf(home));
    std::map<std::string, std::vector<std::uint8_t>> kept;  // by side ("" for the book)
    if (logged) {
      // The files as a run that stopped left them: a party in the log, not folded in.
      const fs::path aside = work / "aside";
      fs::remove_all(aside);
      fs::create_directories(aside);
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(book.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db,
                             "INSERT INTO party (uuid, name, business_uuid) SELECT 'logged-party', 'Logged Party', "
                             "business_uuid FROM user_business LIMIT 1",
                             nullptr, nullptr, nullptr),
                SQLITE_OK)
          << sqlite3_errmsg(db);
      for (const char* side : {"", "-wal", "-shm"}) fs::copy_file(book.string() + side, aside / ("book" + std::string(side)));
      sqlite3_close(db);
      for (const char* side : {"", "-wal", "-shm"})
        fs::copy_file(aside / ("book" + std::string(side)), book.string() + side, fs::copy_options::overwrite_existing);
    }
    // The root page of the users table (which the start reads, and the log does not hold)
    // overwritten: damaged with the log and without it.
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(("file:" + book.string() + "?immutable=1").c_str(), &db,
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
                SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db,
                                   "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema "
                                   "WHERE name = 'users'",
                                   -1, &st, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      const std::int64_t page = sqlite3_column_int64(st, 0);
      const std::int64_t pageSize = sqlite3_column_int64(st, 1);
      sqlite3_finalize(st);
      sqlite3_close(db);
      ASSERT_GT(page, 1);
      if (logged) {
        // Not in the log: its frames' page numbers (a 32-byte head, then frames of a 24-byte head
        // and a page).
        const auto log = kv::test::fileBytes(book.string() + "-wal");
        for (std::size_t at = 32; at + 24 <= log.size(); at += 24 + static_cast<std::size_t>(pageSize)) {
          const std::int64_t framed = (std::int64_t{log[at]} << 24) | (log[at + 1] << 16) | (log[at + 2] << 8) | log[at + 3];
          ASSERT_NE(framed, page);
        }
      }
      std::fstream f(book, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>((page - 1) * pageSize));
      const std::string junk(static_cast<std::size_t>(pageSize), '\xab');
      f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    for (const char* side : {"", "-wal", "-shm"})
      if (fs::exists(book.string() + side)) kept[side] = kv::test::fileBytes(book.string() + side);
    ASSERT_EQ(kept.size(), logged ? 3u : 1u);

    Program program(home, work);
    ASSERT_TRUE(program.says("screenName /database-recovery")) << program.console();
    program.end();
    // A copy set apart holds the book and each side file as they were, byte for byte.
    std::vector<fs::path> apart;
    for (const auto& entry : fs::directory_iterator(books)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("RE_ZARIRARO.db.damaged-", 0) == 0 && !name.ends_with("-wal") && !name.ends_with("-shm") &&
          !name.ends_with("-journal"))
        apart.push_back(entry.path());
    }
    const bool whole = std::any_of(apart.begin(), apart.end(), [&](const fs::path& copy) {
      return std::all_of(kept.begin(), kept.end(), [&](const auto& file) {
        return fs::exists(copy.string() + file.first) && kv::test::fileBytes(copy.string() + file.first) == file.second;
      });
    });
    EXPECT_TRUE(whole) << apart.size() << " copies set apart\n" << program.console();
  }
}

// Everything the program makes is its owner's only, from the moment it is made: the desktop's
// data folder too when it was missing (never 0755); a data folder an earlier version made wider
// is tightened at start.
TEST_F(DataFolderTest, TheDataFolderAndEverythingInItAreTheOwnersOnly) {
  fs::create_directories(home);
  {
    Program program(home, work);
    ASSERT_TRUE(program.says("screenName /login")) << program.console();
  }
  const fs::path data = dataFolderOf(home);
  for (const fs::path& folder : {home / ".local", home / ".local" / "share", data, data / "databases"})
    EXPECT_EQ(modeOf(folder), kFolderMode) << folder;
  for (const fs::path& file : {data / "databases" / "RE_ZARIRARO.db", data / "kvlumo.ini", data / "kvlumo.lock"})
    EXPECT_EQ(modeOf(file), kFileMode) << file;

  // As an earlier version left them.
  for (const auto& entry : fs::recursive_directory_iterator(home / ".local"))
    fs::permissions(entry.path(), fs::is_directory(entry.path()) ? fs::perms(0755) : fs::perms(0644));
  fs::create_directories(data / "attachments");
  std::ofstream(data / "attachments" / "bill.pdf") << "%PDF";
  fs::permissions(data / "attachments", fs::perms(0755));
  fs::permissions(data / "attachments" / "bill.pdf", fs::perms(0644));
  {
    Program program(home, work);
    ASSERT_TRUE(program.says("screenName /login")) << program.console();
  }
  EXPECT_EQ(modeOf(data), kFolderMode);
  for (const auto& entry : fs::recursive_directory_iterator(data))
    EXPECT_EQ(modeOf(entry.path()), fs::is_directory(entry.path()) ? kFolderMode : kFileMode) << entry.path();
}

// A data folder named by KV_DATA_DIR may be a folder of the user's own: it keeps its mode, and so
// does everything of theirs in it; only what the program makes and keeps there is its owner's
// only, and tightened again at the next start when it was made wider.
TEST_F(DataFolderTest, AFolderOfTheUsersNamedAsTheDataFolderKeepsItsModeAndTheirFiles) {
  const fs::path theirs = home / "Documents" / "accounts";
  fs::create_directories(theirs / "letters");
  std::ofstream(theirs / "notes.txt") << "GST notes";
  std::ofstream(theirs / "letters" / "to-the-bank.txt") << "Dear Sir";
  const struct {
    fs::path path;
    fs::perms mode;
  } own[] = {{home / "Documents", fs::perms(0755)},
             {theirs, fs::perms(0750)},
             {theirs / "letters", fs::perms(0755)},
             {theirs / "notes.txt", fs::perms(0644)},
             {theirs / "letters" / "to-the-bank.txt", fs::perms(0640)}};
  for (const auto& entry : own) fs::permissions(entry.path, entry.mode);
  const QString wrapper = QStringLiteral("KV_DATA_DIR='%1' exec \"$KV_APP\"").arg(QString::fromStdString(theirs.string()));
  const fs::path programs[] = {theirs / "databases", theirs / "databases" / "RE_ZARIRARO.db", theirs / "kvlumo.ini",
                               theirs / "kvlumo.lock"};
  for (const char* start : {"first", "after its files were made wider"}) {
    SCOPED_TRACE(start);
    {
      Program program(home, work, wrapper);
      ASSERT_TRUE(program.says("screenName /login")) << program.console();
    }
    for (const auto& entry : own) EXPECT_EQ(modeOf(entry.path), entry.mode) << entry.path;
    for (const fs::path& p : programs)
      EXPECT_EQ(modeOf(p), fs::is_directory(p) ? kFolderMode : kFileMode) << p;
    EXPECT_FALSE(fs::exists(dataFolderOf(home))) << "the desktop's data folder is not used";
    for (const fs::path& p : programs) fs::permissions(p, fs::is_directory(p) ? fs::perms(0755) : fs::perms(0644));
  }
}

// What a killed run leaves goes at the next start: a restore's book coming in (a hostile one, with
// its log), a backup's part file, an import's unfinished result files and the files it shared. The
// next start opens the signed-in dashboard on the book as it was; the book, its settings and the
// user's backup stay.
TEST_F(DataFolderTest, WhatAKilledRunLeftIsGoneAtTheNextStart) {
  const fs::path data = dataFolderOf(home);
  makeSignedInBook(data / "databases", data);
  const fs::path book = data / "databases" / "RE_ZARIRARO.db";
  const auto write = [](const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  };
  const std::vector<std::uint8_t> some{'P', 'K', 3, 4};
  const std::vector<fs::path> left{data / "databases" / "RE_ZARIRARO.db.incoming",
                                   data / "databases" / "RE_ZARIRARO.db.incoming-journal",
                                   data / "backups" / "RE_ZARIRARO_5e0b8c1e-0000-1000-8000-000000000001.db.part-"
                                                      "6f1c2a10-9d3e-11f1-8000-0242ac120002",
                                   data / "1.xlsx.part-4242-1",
                                   data / "3.xlsx.part-4242-2",
                                   data / "shared" / "Cash And Bank 2026-12-18 09-03-07.000.csv"};
  write(left[0], kv::test::indexBombBook());
  for (std::size_t i = 1; i < left.size(); ++i) write(left[i], some);
  const fs::path kept = data / "backups" / "RE_ZARIRARO_5e0b8c1e-0000-1000-8000-000000000001.db";
  write(kept, kv::test::fileBytes(book));

  Program program(home, work);
  ASSERT_TRUE(program.says("screenName /dashboard")) << program.console();
  program.end();
  for (const fs::path& file : left) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(data / "kvlumo.ini"));
  EXPECT_TRUE(fs::exists(book));
}

// A spreadsheet shared from the dashboard is made in a working folder of its own; a run killed
// while it is being made leaves that folder, and the next start removes it with the shares. It is
// made beside the shares (private to the user), never in the system's temporary folder, where
// nothing of the books is left for other users to read and no start sweeps. The run is a process
// of its own, killed for real the moment a folder appears in either place.
TEST_F(DataFolderTest, ASpreadsheetShareKilledHalfWayLeavesNothingAfterTheNextStart) {
  const fs::path data = dataFolderOf(home);
  makeSignedInBook(data / "databases", data);
  const fs::path shared = data / "shared";
  const fs::path systemTemp = work / "tmp";
  fs::create_directories(systemTemp);
  const auto folderIn = [](const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.is_directory()) return true;
    return false;
  };
  // The share, in a child process, killed by a watcher of its own as soon as a folder is made in
  // the folder of shares or the temporary folder. The kill may land a moment after the folder has
  // gone again: tried until a run is caught with its folder.
  const auto killedShare = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("TMPDIR", systemTemp.c_str(), 1);
      platform::setApplicationDataFolder(data);
      app::setShareDirectory({});
      app::setFileSharer([](const QString&) {});
      app::shareDirectory();
      const int watch = ::inotify_init();
      if (watch < 0 || ::inotify_add_watch(watch, shared.c_str(), IN_CREATE) < 0 ||
          ::inotify_add_watch(watch, systemTemp.c_str(), IN_CREATE) < 0)
        std::_Exit(2);
      std::thread watcher([watch] {
        alignas(inotify_event) char events[4096];
        for (;;) {
          const ssize_t n = ::read(watch, events, sizeof events);
          if (n <= 0) std::_Exit(3);
          for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_ISDIR) ::kill(::getpid(), SIGKILL);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          }
        }
      });
      app::home::HomeController controller;
      app::home::shareExport(app::home::ExportKind::xls, &controller, {{"Cash", 100, 6}, {"Bank", 50, 3}}, {});
      watcher.join();
      std::_Exit(4);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    return true;
  };
  bool caught = false;
  for (int run = 0; run < 20 && !caught; ++run) {
    ASSERT_TRUE(killedShare());
    caught = folderIn(shared) || folderIn(systemTemp);
  }
  ASSERT_TRUE(caught) << "no run was killed while its spreadsheet was being made";

  Program program(home, work);
  ASSERT_TRUE(program.says("screenName /dashboard")) << program.console();
  program.end();
  EXPECT_TRUE(fs::is_empty(shared)) << "the folder of shares is swept at the start";
  for (const auto& entry : fs::recursive_directory_iterator(systemTemp))
    ADD_FAILURE() << "left in the system's temporary folder: " << entry.path();
  EXPECT_TRUE(fs::exists(data / "databases" / "RE_ZARIRARO.db"));
}

// The spreadsheet writer's own working files (made and unlinked at once, but left behind by a kill
// between the two) are made beside the workbook in the private folder, never in the system's
// temporary folder: a share creates nothing there at all. In a child process of its own, whose
// TMPDIR is a folder watched from before the share to after it; the names made there come back
// through a pipe.
TEST_F(DataFolderTest, ASpreadsheetShareMakesNothingInTheSystemTemporaryFolder) {
  const fs::path data = dataFolderOf(home);
  makeSignedInBook(data / "databases", data);
  const fs::path systemTemp = work / "tmp";
  fs::create_directories(systemTemp);
  int names[2];
  ASSERT_EQ(::pipe(names), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(names[0]);
    ::setenv("TMPDIR", systemTemp.c_str(), 1);
    platform::setApplicationDataFolder(data);
    app::setShareDirectory({});
    app::setFileSharer([](const QString&) {});
    const int watch = ::inotify_init1(IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, systemTemp.c_str(), IN_CREATE) < 0) std::_Exit(2);
    QString made;
    {
      app::home::HomeController controller;
      app::home::shareExport(app::home::ExportKind::xls, &controller, {{"Cash", 100, 6}, {"Bank", 50, 3}},
                             [&made](const QString& path) { made = path; });
    }
    std::string report = made.isEmpty() ? std::string("no share\n") : std::string();
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        report += std::string("made ") + (event->len ? event->name : "?") + "\n";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    if (::write(names[1], report.data(), report.size()) < 0) std::_Exit(3);
    std::_Exit(0);
  }
  ::close(names[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(names[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  ::close(names[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(report, "") << "in the system's temporary folder";
  int shares = 0;
  for (const auto& entry : fs::directory_iterator(data / "shared")) {
    EXPECT_EQ(entry.path().extension(), ".xlsx") << entry.path();
    ++shares;
  }
  EXPECT_EQ(shares, 1) << "the share and nothing else is left in the folder of shares";
  EXPECT_TRUE(fs::is_empty(systemTemp));
}

// The end of a run, once the window has gone (endRun, as the program's main calls it), in a process
// of its own: a check of an offered book that would go on and on stops at once and the run ends in
// order; a job that never ends (a copy or an upload held by the disk or the network) does not keep
// the process: it ends with the run's code within the few seconds allowed. Either way no process
// is left without a window to say the books are "already open".
TEST(EndOfRunDeathTest, TheRunEndsWhateverTheWorkerIsDoing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path folder = kv::test::makeTempFolder("kv-end-of-run-");
  const fs::path book = folder / "offered.db";
  {
    const auto bytes = kv::test::businessBook("Checked Traders");
    std::ofstream(book, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  // The exit codes tell the two ends apart: 3 (or 4) from the run's end in order, 7 when the process
  // was ended as the allowance ran out.
  const auto endWhileWorking = [&](std::function<bool()> job, int inOrder) {
    std::atomic<bool> started{false};
    DatabaseWorker::instance().run<bool>(nullptr, std::function<bool()>([&, job] {
                                           started = true;
                                           return job();
                                         }),
                                         std::function<void(bool)>([](bool) {}));
    while (!started) std::this_thread::yield();
    endRun(7, std::chrono::seconds(3));
    std::_Exit(inOrder);
  };
  EXPECT_EXIT(endWhileWorking(
                  [&] {
                    // A check that only the end of the run stops.
                    while (kv::db::checkOfferedBook(book).fault != kv::db::BookFault::tooLong) {
                    }
                    return true;
                  },
                  3),
              ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(endWhileWorking(
                  [] {
                    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
                    return true;
                  },
                  4),
              ::testing::ExitedWithCode(7), "");
  fs::remove_all(folder);
}

// A data folder the program cannot write says so, with the folder's name and why, and opens no
// screen; never "already open". Cases: a folder it is not allowed to write, a full disk (a small
// file system of its own, filled), and a lock that cannot be written.
TEST_F(DataFolderTest, ADataFolderThatCannotBeWrittenIsSaidSo) {
  const fs::path data = dataFolderOf(home);
  fs::create_directories(data / "databases");
  {
    SCOPED_TRACE("not allowed");
    kv::test::Unwritable locked(data);
    if (!locked) GTEST_SKIP() << "the folder cannot be made unwritable here";
    Program program(home, work);
    ASSERT_TRUE(program.says("Kv Lumo cannot start:")) << program.console();
    EXPECT_THAT(program.console(), ::testing::HasSubstr("Kv Lumo cannot write to its data folder " + data.string()));
    EXPECT_THAT(program.console(), ::testing::Not(::testing::HasSubstr("already open")));
    EXPECT_THAT(program.console(), ::testing::Not(::testing::HasSubstr("screenName")));
  }
  {
    SCOPED_TRACE("a lock that cannot be written");
    fs::create_directories(data / "kvlumo.lock");  // a folder where the lock file goes
    Program program(home, work);
    ASSERT_TRUE(program.says("Kv Lumo cannot start:")) << program.console();
    EXPECT_THAT(program.console(), ::testing::HasSubstr("Kv Lumo cannot write its lock file " +
                                                        (data / "kvlumo.lock").string() + " in its data folder " +
                                                        data.string()));
    EXPECT_THAT(program.console(), ::testing::Not(::testing::HasSubstr("already open")));
    fs::remove(data / "kvlumo.lock");
  }
  {
    SCOPED_TRACE("a full disk");
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system of its own needs root here";
    // In a mount namespace of its own, so nothing outlives the program.
    const QString wrapper =
        QStringLiteral("exec unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs \"%1\" && "
                       "(dd if=/dev/zero of=\"%1/fill\" bs=4k 2>/dev/null; true) && exec \"$KV_APP\"'")
            .arg(QString::fromStdString(data.string()));
    Program program(home, work, wrapper);
    if (!program.says("Kv Lumo cannot start:")) {
      if (program.console().find("unshare") != std::string::npos || program.console().find("mount") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << program.console();
      FAIL() << program.console();
    }
    EXPECT_THAT(program.console(), ::testing::HasSubstr("Kv Lumo cannot write to its data folder " + data.string() +
                                                        ": the disk is full"));
    EXPECT_THAT(program.console(), ::testing::Not(::testing::HasSubstr("already open")));
  }
}

}  // namespace
}  // namespace kv::app
