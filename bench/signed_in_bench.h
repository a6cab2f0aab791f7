#pragma once
// What the benches that talk to a running server share: their command line, and a process that
// stands as the signed-in application over a given book.
#include <memory>
#include <string>

#include <QTemporaryDir>

#include "db/database.h"
#include "platform/paths.h"
#include "shell/session_key_store.h"

namespace kv::bench {

// The word after `name` on the command line, or "" when it is not there.
inline std::string argument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return argv[i + 1];
  return {};
}

// Whether `name` stands on the command line.
inline bool flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == name) return true;
  return false;
}

// For as long as it lives: the application's data in a folder of its own, the book read from
// `book` (it holds RE_ZARIRARO.db) and `key` the session's key, held in memory only.
class SignedInBench {
 public:
  SignedInBench(const std::string& book, const std::string& key) {
    kv::platform::setApplicationDataFolder(data_.path().toStdString());
    kv::db::setDatabaseFolder(book);
    auto keys = std::make_shared<app::SessionKeyStore>(app::SessionKeyStore::Mode::memoryOnly);
    app::setSessionKeyStore(keys);
    keys->setSessionKey(key);
  }

 private:
  QTemporaryDir data_;
};

}  // namespace kv::bench
