/*
 * Ties the process-wide database folder to one object's lifetime, so two such objects must not
 * overlap.
 */
#include "support/temp_database.h"

#include <cstdlib>
#include <string>

namespace kv::test {

// mkdtemp overwrites the six X's in place, hence the writable string.
std::filesystem::path makeTempFolder(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  char* made = mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("cannot make a temporary folder");
  return made;
}

TempDatabase::TempDatabase() : folder_(makeTempFolder()) {
  db::DatabaseModel::closeAll();
  db::setDatabaseFolder(folder_);
}

// Taking an error code keeps a failed removal from throwing out of the destructor.
TempDatabase::~TempDatabase() {
  db::DatabaseModel::closeAll();
  db::setDatabaseFolder({});
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

}  // namespace kv::test
