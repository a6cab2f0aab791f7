#pragma once
// Word that the books have changed, for views that show figures read from them.
#include <functional>

namespace kv::db {

// Told after each write of the program has reached the file: a batch or a single write committed
// on its own, a WriteTransaction committed, a book put in place of the current one (nothing for a
// write that failed or was rolled back, nor for the file's own upkeep while it is opened). Called on
// the thread that wrote, right after the commit, so it must be quick and must not use the database.
// One listener for the process (the application's); an empty function removes it.
void setBooksChangedListener(std::function<void()> listener);

}  // namespace kv::db
