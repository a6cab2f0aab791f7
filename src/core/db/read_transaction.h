#pragma once
// Reading one task's rows on one state of the file.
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

}  // namespace kv::db
