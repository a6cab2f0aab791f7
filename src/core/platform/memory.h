#pragma once
// Tuning of the process's allocator, set once where a program starts.

namespace kv::platform {

// Where the process allocates with glibc's allocator (the tests and the tools that write books;
// the program, the server and the benchmarks allocate with jemalloc, which keeps its freed pages):
// the heap keeps up to 32 MiB free at its top. A save's commit can leave a few hundred KiB free
// there (what its statements and journals held); glibc gives such a top back to the system at
// once (past 128 KiB), and taking it again at the next save costs a system call and, on a machine
// with several cores, a flush of every core's page tables: once a third of a save's CPU. Call it
// at the start, before the first book is opened; a second call changes nothing.
void keepFreedHeapTop();

// Gives back to the system the pages jemalloc holds freed (its dirty and muzzy pages, in every
// arena), which it otherwise keeps for a second or until it next allocates much. Call it after a
// large list is built (its growth leaves its earlier, smaller copies freed): so the program's
// resident size is what it holds. Does nothing where the allocator is another.
void returnFreedPages();

}  // namespace kv::platform
