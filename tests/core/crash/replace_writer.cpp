// Replaces the business book of a folder by another file, and kills itself (SIGKILL) after the
// given number of the replacement's writes: kv_replace_writer <database folder> <new book file>
// <stop after> (0: never). Before the replacement it opens the book and saves into it, as a
// running program does, so the book has a log the replacement must deal with. Prints "replaced"
// when the replacement ends; a refusal is printed and ends it with 1.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/database.h"
#include "platform/files.h"
#include "platform/log.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kv_replace_writer <database folder> <new book file> <stop after>\n");
    return 2;
  }
  kv::platform::setLogSink(kv::platform::quietLogSink());
  kv::db::setDatabaseFolder(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const long stopAfter = std::strtol(argv[3], nullptr, 10);

  const kv::db::RE_ZARIRAROdb book;
  // A save into the old book: its log holds it until the connection is closed.
  if (!book.executeBatch({{"UPDATE user_business SET email = 'kept@example.in'", {}}}).success) return 3;

  long steps = 0;
  kv::platform::setDurableStepHook([&](std::string_view step) {
    std::printf("step %ld %.*s\n", ++steps, static_cast<int>(step.size()), step.data());
    std::fflush(stdout);
    if (steps == stopAfter) std::raise(SIGKILL);
  });
  try {
    book.replaceDatabaseFile(bytes);
  } catch (const std::exception& e) {
    std::printf("refused: %s\n", e.what());
    return 1;
  }
  std::printf("replaced\n");
  return 0;
}
