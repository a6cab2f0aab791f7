#pragma once
// Writing one task's many batches as one: all of them stored, or none.
#include <memory>

namespace kv::db {

class DatabaseModel;

// While it lives, this thread's writes to the database (batches and single writes) run inside one
// transaction: commit() stores them all at once; a scope left without commit() — a failure, a
// cancel, an exception — rolls every one of them back, and a program killed meanwhile leaves the
// file as it was. Inside the scope each batch is a savepoint of its own: a failed batch reports
// its error and takes back only its own changes, so the caller decides whether to go on. Other
// threads' calls on the same database wait until the scope ends; scopes do not nest. Raises
// DatabaseError when the transaction cannot begin.
class WriteTransaction {
 public:
  explicit WriteTransaction(const DatabaseModel& database);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Stores everything written in the scope; raises DatabaseError (and stores nothing) when the
  // commit fails. The scope has ended either way.
  void commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kv::db
