#pragma once
// Checking a book that comes from outside the program's own connection: a backup sent to the
// server, a restore, a new business, an earlier copy, a file picked for recovery. Each check runs
// on a connection of its own, opened read-only, with a bound on its work (SQLite's steps and the
// time, counted by its progress handler), so a hostile file (a view that never ends where a table
// is expected, a join of millions of rows) is refused within the bound instead of holding the
// thread that checks it. The book's own tables must be tables, and its triggers the program's.
//
// businessBookProblem, bookOwnerProblem and readBookIdentity (db/database.h) and
// databaseFileFault (db/file_fault.h) run within the same bounds. None of them leaves a file
// beside the book: a file without a log is opened as unchanging (immutable), one with a log
// read-write, its log folded in as the program's own opening would.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "db/database.h"

namespace kv::db {

// A single step of the check is bounded too: no value longer than this is made or read, and the
// check stops once SQLite's memory has grown by more than this since it began.
inline constexpr std::int64_t kCheckLongestValue = std::int64_t{64} << 20;
inline constexpr std::int64_t kCheckHeapGrowth = std::int64_t{256} << 20;

struct CheckLimits {
  // SQLite's virtual-machine steps for the whole check, and the time it may take.
  std::int64_t steps = 0;
  std::chrono::milliseconds time{0};
  // The longest value made or read, and how far SQLite's memory may grow in the check.
  std::int64_t longestValue = kCheckLongestValue;
  std::int64_t heapGrowth = kCheckHeapGrowth;
  // The bounds for a file of this many bytes: a fixed allowance for the questions asked of a
  // book (which read a few rows of a sound one) and the integrity check's steps for each page,
  // with room to spare.
  static CheckLimits forFile(std::uintmax_t bytes);
};

inline constexpr std::int64_t kCheckBaseSteps = 20'000'000;
inline constexpr std::int64_t kCheckStepsPerPage = 40'000;
inline constexpr std::chrono::milliseconds kCheckBaseTime{20'000};
inline constexpr std::chrono::milliseconds kCheckTimePerMiB{500};

// Stops every check at work at its next look (a few thousand steps of SQLite's, within one bounded
// step), and every later one at once, as the program ends; with false, checks run again.
void abandonBookChecks(bool abandoned = true);

inline constexpr const char* kBookCheckTooLong = "The book could not be checked in time and was not taken";

enum class BookFault { none, unreadable, damaged, notABook, newer, anotherAccount, tooLong };

struct BookVerdict {
  BookFault fault = BookFault::none;
  std::string message;  // the plain reason; empty when the book passed
  bool sound() const { return fault == BookFault::none; }
};

// How thorough the check of the file's pages is: SQLite's integrity check, or its quick check
// (every page read, the indexes not compared with their tables).
enum class PageCheck { full, quick };

// Everything a book offered from outside must pass before it takes any place of the user's book:
// first, its schema holds nothing the program's own books never hold (views, virtual tables,
// foreign triggers, indexes on expressions or on part of a table, generated columns, CHECK
// constraints or defaults that call functions, by name or as operators: concatenation, JSON's
// arrows, pattern matching), asked before any other statement reads it, since
// each runs the book's own expressions as it is read or checked; then a sound SQLite file (header,
// page check), a business book of a version this program knows whose own tables are tables, and
// with an owner, the owner's book. Within the file's limits (CheckLimits::forFile) unless given
// others.
BookVerdict checkOfferedBook(const std::filesystem::path& file, const BookOwner* owner = nullptr,
                             PageCheck pages = PageCheck::full);
BookVerdict checkOfferedBook(const std::filesystem::path& file, const BookOwner* owner, PageCheck pages,
                             const CheckLimits& limits);

// Why the file is not a sound SQLite file (header, integrity check), within the bounds of a file of
// `size` bytes; empty when it is (databaseFileFault's check). With `damageOnly`, a file that
// cannot be read for another reason than damage is not called damaged (empty).
std::string soundFileProblem(const std::filesystem::path& file, std::uintmax_t size, bool damageOnly = false);

// Drops from a checked file the triggers of the program's names whose text is not the one this
// program makes (an earlier version's): the running totals are then built afresh when the book
// is next opened, and no trigger but this program's own ever runs on it. Returns how many went.
int dropOthersTriggers(const std::filesystem::path& file);

}  // namespace kv::db
