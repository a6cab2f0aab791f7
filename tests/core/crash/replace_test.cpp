// A replacement of the book stopped between any two of its writes (the process killed with
// SIGKILL there) leaves a whole book in place, the old one or the new one, never neither; every
// copy kept beside it is whole; the next replacement leaves nothing of the stopped one behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/database.h"
#include "db/file_fault.h"
#include "support/foreign_books.h"
#include "support/temp_database.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool killed = false;
  int exitCode = -1;
  std::string output;
};

// Runs the writer to the end or to its stop.
Outcome replaceIn(const fs::path& folder, const fs::path& newBook, long stopAfter) {
  const std::string command = std::string("exec ") + KV_REPLACE_WRITER + " '" + folder.string() + "' '" +
                              newBook.string() + "' " + std::to_string(stopAfter);
  Outcome run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  const int status = ::pclose(pipe);
  // The shell is replaced by the writer: its end is the writer's.
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The business named in a book, read without changing it; empty when it cannot be read.
std::string businessIn(const fs::path& file) {
  const auto id = db::readBookIdentity(file);
  return id ? id->businessName : std::string();
}

// The names in the folder.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

TEST(BookReplacement, AStopBetweenAnyTwoWritesLeavesTheOldBookOrTheNewOneWhole) {
  const fs::path work = test::makeTempFolder("kv-replace-");
  const fs::path newBook = work / "new.db";
  writeFile(newBook, test::businessBook("New Traders"));
  const fs::path third = work / "third.db";
  writeFile(third, test::businessBook("Third Traders"));

  std::set<std::string> stepsSeen;
  bool ended = false;
  for (long stop = 1; stop < 40 && !ended; ++stop) {
    SCOPED_TRACE("stopped after write " + std::to_string(stop));
    const fs::path folder = work / ("books-" + std::to_string(stop));
    fs::create_directories(folder);
    const fs::path book = folder / db::kDatabaseFileName;
    writeFile(book, test::businessBook("Old Traders"));

    const Outcome run = replaceIn(folder, newBook, stop);
    ASSERT_TRUE(run.killed || run.exitCode == 0) << run.output;
    ended = !run.killed;
    for (std::size_t at = run.output.find("step "); at != std::string::npos; at = run.output.find("step ", at + 1))
      stepsSeen.insert(run.output.substr(at, run.output.find('\n', at) - at));

    // A whole book, the old one or the new one.
    EXPECT_EQ(db::databaseFileFault(book), "");
    const std::string business = businessIn(book);
    EXPECT_THAT(business, ::testing::AnyOf("Old Traders", "New Traders"));
    if (run.output.find("new book renamed") != std::string::npos) {
      EXPECT_EQ(business, "New Traders");
    }
    // Every copy whole and the old book, its save included.
    for (const fs::path& copy : db::previousCopies(book)) {
      EXPECT_EQ(db::databaseFileFault(copy), "") << copy;
      EXPECT_EQ(businessIn(copy), "Old Traders") << copy;
    }
    if (business == "New Traders") {
      const auto copies = db::previousCopies(book);
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(db::RE_ZARIRAROdb(copies.front()).queryScalar("SELECT email FROM user_business"), "kept@example.in");
      db::DatabaseModel::close(copies.front());
    }

    // The next replacement goes through and leaves only the book and its copies.
    const Outcome next = replaceIn(folder, third, 0);
    ASSERT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(businessIn(book), "Third Traders");
    for (const std::string& name : namesIn(folder)) {
      const bool own = name == db::kDatabaseFileName ||
                       (name.rfind(std::string(db::kDatabaseFileName) + ".previous-", 0) == 0 &&
                        name.find("part") == std::string::npos && name.find("-wal") == std::string::npos &&
                        name.find("-shm") == std::string::npos);
      EXPECT_TRUE(own) << name << " left in the folder";
    }
  }
  EXPECT_TRUE(ended) << "the replacement never ended";
  // The writes stopped between: the new file written and synced, the old one kept, the side
  // files removed, the rename, the folder synced.
  for (const char* step : {"new book written", "linked", "old book kept", "old side files removed",
                           "new book renamed", "folder synced"}) {
    bool seen = false;
    for (const std::string& s : stepsSeen) seen = seen || s.find(step) != std::string::npos;
    EXPECT_TRUE(seen) << step;
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace kv
