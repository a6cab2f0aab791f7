#pragma once
// A realistic large book of one business, built through the real services: documents of every
// kind with 1 to 30 lines over three financial years, amounts paid at once (receipts and
// payments), contra entries and manual journals, a few hundred parties and items. Building a
// large book takes minutes, so each size is built once and kept in a cache folder
// ($KV_BENCH_CACHE, or a folder under the system's temporary folder); a benchmark works on a
// copy of it.
//
// A book of the busy shape also has one customer with about a sixth of the documents (16,000 of
// 100,000, receipts counted) and one product on the first line of about one document in seven
// (12,500 stock movements of 100,000 documents): the party and item details of the application
// session open those.
#include <cstdint>
#include <filesystem>
#include <string>

#include "builder/business_builder.h"

namespace kv::bench {

struct LargeBook {
  std::filesystem::path folder;  // the working copy's folder (the database path points into it)
  std::string userUuid;
  std::string businessUuid;
  int documents = 0;
  std::int64_t yearStart = 0;  // the middle financial year, the current one of the book
};

// How many documents the benchmarks' book holds: $KV_BENCH_DOCUMENTS, or `fallback`.
// Moves everything in a book's log into the file and empties the log (no connection may be reading).
void emptyLog(const std::filesystem::path& file);
// Writes a file's pages to the disk, so that the first commits after a copy do not wait for them.
void flushToDisk(const std::filesystem::path& file);
// Asks the system to drop a file's pages from its page cache (written to the disk first), so that
// the next reader reads it from the disk.
void dropFromCache(const std::filesystem::path& file);

int bookSize(int fallback);

// The cached book of `documents` documents (built first when it is not cached): its file, its
// user and its business. Nothing may hold it open.
enum class BookShape { spread, busy };
struct CachedBook {
  std::filesystem::path file;
  std::string userUuid;
  std::string businessUuid;
};
CachedBook cachedLargeBook(int documents, std::uint32_t seed = 20240401, BookShape shape = BookShape::spread);

// Opens (building it first when it is not cached) a book of `documents` documents, copies it to
// a fresh working folder, points the database at it and selects its business in the session.
LargeBook openLargeBook(int documents, std::uint32_t seed = 20240401);

// Closes the database and removes the working copy.
void closeLargeBook(const LargeBook& book);

// Local midnight of a date, in epoch milliseconds.
std::int64_t midnight(int year, int month, int day);

// Writes a new book of the benchmarks' business ("Asha Traders", Pune, its financial year from
// 1 April 2025) for the benchmarks' user to `file`; returns the builder's user and business.
server::BuiltBusiness writeSampleBusiness(const std::filesystem::path& file);

// A new empty folder under the system's temporary folder.
std::filesystem::path newTempFolder();

// Takes up a book's user as signing in does (user, business, settings, address), with the cloud
// record of each saved document going nowhere: the benchmarks measure the local work.
void signInOffline(const std::string& mobile);

}  // namespace kv::bench
