#pragma once
// A fresh database folder for one test: the process's database path points into a new
// temporary folder while the object lives; connections are closed and the folder removed after.
#include <filesystem>

#include "db/database.h"

namespace kv::test {

class TempDatabase {
 public:
  TempDatabase();
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path path() const { return db::databasePath(); }

 private:
  std::filesystem::path folder_;
};

// A new empty temporary folder (removed by the caller).
std::filesystem::path makeTempFolder(const char* prefix = "kv-test-");

}  // namespace kv::test
