#pragma once
// Reading one task's rows on one state of the file.
#include <cstdint>
#include <filesystem>
#include <memory>

namespace kv::db {

class DatabaseModel;

// While it lives, this thread's reads of the database run in one read transaction: the file is
// locked for reading once instead of once per query, and every read sees the same state of it.
// Other threads' calls on the same database wait until it ends, so keep it around reads only.
// A write made meanwhile on this thread ends the read transaction first and runs as it always
// does; the reads after it start a new one. Scopes may nest.
class ReadTransaction {
 public:
  explicit ReadTransaction(const DatabaseModel& database);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// While it lives, this thread's reads of the database run on a read-only connection of its own,
// in one read transaction (taken at the first read): they all see one state of the file, and
// they neither wait for nor hold up the program's connection, which other threads go on using and
// writing through. For long reads (a change set of a whole book) off the database worker. Only
// reads may run on this thread meanwhile: a write fails with the database's read-only error.
class SnapshotSet;
class SnapshotReader {
 public:
  explicit SnapshotReader(const DatabaseModel& database);
  // The same, begun without waiting for a write transaction under way on the program's
  // connection (a party import storing its rows): the reads see the book as it was at its last
  // commit, none of that transaction. Not for reads that must see every write stamped before
  // them (a change set): those take the plain form.
  enum AtLastCommit { atLastCommit };
  SnapshotReader(const DatabaseModel& database, AtLastCommit);
  // This thread reads through connection `index` of the set, at the set's state of the file.
  SnapshotReader(const SnapshotSet& set, int index);
  ~SnapshotReader();
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;

 private:
  std::filesystem::path path_;
};

// Read-only connections begun together at one state of the file, for one task's reads split
// across threads: each thread reads through its own with SnapshotReader(set, index), and they all
// see the same rows. Begun as SnapshotReader begins its connection (no write half done).
class SnapshotSet {
 public:
  SnapshotSet(const DatabaseModel& database, int count);
  ~SnapshotSet();
  SnapshotSet(const SnapshotSet&) = delete;
  SnapshotSet& operator=(const SnapshotSet&) = delete;
  int size() const;
  // The moment (epoch milliseconds) taken as the state was fixed: every write stamped before it is
  // in the state read, and every write not in it is stamped at or after it.
  std::int64_t moment() const;

 private:
  friend class SnapshotReader;
  struct State;
  std::unique_ptr<State> state_;
};

// Whether a WriteTransaction scope is open on the program's connection to the book at `path`
// now (the calls of other threads on that connection wait for it to end).
bool writeTransactionOpen(const std::filesystem::path& path);

// Whether the book at `path` waits to be replaced (a restore): a long read through a connection of
// its own (a change set, an export) gives up when it is, since the replacement waits for it, and
// no new one begins meanwhile (it fails).
bool replacementWaiting(const std::filesystem::path& path);

}  // namespace kv::db
