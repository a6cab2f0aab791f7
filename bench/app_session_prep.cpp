// Makes a signed-in application folder for bench/app_session.sh over the generated book of a
// size: the book (built once and kept in $KV_BENCH_CACHE) copied into the folder and opened once,
// so that the session does not pay for bringing it to the program's layout; the key-value store of
// a user who signed in on this machine; the book's user known to the stand-in server (in its data
// folder, before the server starts) with a session key it issued, which goes to the desktop's
// secret store as a sign-in puts it there.
//
// usage: kv_app_session_prep --documents N --data FOLDER --server-data FOLDER
// Prints "ready"; exit status 1 with the reason on standard error otherwise.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>

#include "db/database.h"
#include "db/row_cursor.h"
#include "large_book.h"
#include "platform/clock.h"
#include "rest/user_directory.h"
#include "shell/key_value_store.h"
#include "shell/session_key_store.h"

namespace fs = std::filesystem;

namespace {

std::string argument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return argv[i + 1];
  return {};
}

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int documents = std::atoi(argument(argc, argv, "--documents").c_str());
  const fs::path data = argument(argc, argv, "--data");
  const fs::path serverData = argument(argc, argv, "--server-data");
  if (documents <= 0 || data.empty() || serverData.empty())
    return fail("usage: kv_app_session_prep --documents N --data FOLDER --server-data FOLDER");
  QCoreApplication app(argc, argv);

  // The book, at the program's layout.
  const kv::bench::CachedBook cached = kv::bench::cachedLargeBook(documents);
  const fs::path folder = data / "databases";
  fs::create_directories(folder);
  const fs::path file = folder / kv::db::kDatabaseFileName;
  fs::copy_file(cached.file, file, fs::copy_options::overwrite_existing);
  kv::db::DatabaseModel::closeAll();
  kv::db::setDatabaseFolder(folder);
  std::string mobile, name;
  try {
    kv::db::RE_ZARIRAROdb().open();
    kv::db::forEachRow(kv::db::RE_ZARIRAROdb(), "SELECT mobile, name FROM users WHERE uuid = ?", {cached.userUuid},
                       [&](const kv::db::RowCursor& row) {
                         mobile = row.fieldText(0).value_or("");
                         name = row.fieldText(1).value_or("");
                       });
  } catch (const std::exception& e) {
    return fail(std::string("The book cannot be opened: ") + e.what());
  }
  kv::db::DatabaseModel::closeAll();
  kv::bench::emptyLog(file);
  if (mobile.empty()) return fail("The book has no user");

  // The stand-in server's user, with a session key.
  std::string key;
  {
    fs::create_directories(serverData);
    kv::server::UserDirectory users(serverData, [] { return kv::platform::nowMillis(); }, [] { return kv::server::randomOtp(); });
    kv::server::UserRecord& user = users.signUp(mobile);
    user.uuid = cached.userUuid;
    user.name = name;
    user.defaultBusiness = cached.businessUuid;
    key = users.openSession(user, "app-session");
    users.save();
  }

  // The key-value store of a user signed in on this machine.
  {
    kv::app::SettingsKeyValueStore store(QString::fromStdString((data / "kvlumo.ini").string()));
    store.set("phoneNumber", mobile);
    store.set("userUUID", cached.userUuid);
    store.set("setupFlag", false);
    store.set("dbVersion", "KvLumo-1.3");
    store.set("isSyncOn", false);
  }

  // The session key in the desktop's secret store.
  auto backend = kv::app::keychainBackend();
  QEventLoop wait;
  std::string why;
  bool stored = false;
  backend->write(key, [&](kv::app::SecretResult result, const std::string& text) {
    stored = result == kv::app::SecretResult::ok;
    why = text;
    wait.quit();
  });
  if (!stored && why.empty()) wait.exec();
  if (!stored) return fail("The session key could not be put in the secret store: " + why);
  std::printf("ready\n");
  return 0;
}
