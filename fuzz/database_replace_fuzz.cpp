// Replacing the business database with a file sent as Base64, over any input: a refused file
// leaves the open database exactly as it was, an accepted one opens, and nothing crashes. The
// first input byte chooses the form: Base64 text decoded as the application decodes what the
// server sends, or raw bytes behind a database file header (to reach the deeper checks).
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/session.h"
#include "db/database.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::int64_t markers() {
  return kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM party_group WHERE name = 'marker'"))
      .value_or(-1);
}

// The database every input starts from: a business file holding one marked row.
const std::vector<std::uint8_t>& original() {
  static const std::vector<std::uint8_t> bytes = [] {
    const fs::path folder = fs::temp_directory_path() / ("kv-fuzz-db-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    kv::db::setDatabaseFolder(folder);
    kv::db::RE_ZARIRAROdb().executeWrite({"INSERT INTO party_group (uuid, name) VALUES ('m', 'marker')", {}});
    kv::db::DatabaseModel::closeAll();
    return fileBytes(kv::db::databasePath());
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& start = original();
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes;
  if (data[0] % 2 == 0) {
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return 0;  // refused before the file is touched
    bytes.assign(decoded.decoded.begin(), decoded.decoded.end());
  } else {
    static const char header[16] = "SQLite format 3";
    bytes.assign(header, header + 16);
    bytes.insert(bytes.end(), data + 1, data + size);
  }

  bool replaced = true;
  try {
    kv::data::writeToDatabase(bytes);
  } catch (const kv::db::DatabaseError&) {
    replaced = false;
  }
  if (!replaced) {
    // Refused: the old database is untouched.
    if (markers() != 1) __builtin_trap();
    return 0;
  }
  try {
    kv::db::RE_ZARIRAROdb().open();  // reconciled against the business schema
  } catch (const kv::db::DatabaseError&) {
  }
  // Back to the starting file for the next input; that must always be accepted.
  kv::data::writeToDatabase(start);
  if (markers() != 1) __builtin_trap();
  return 0;
}
