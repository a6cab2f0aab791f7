#include "platform/memory.h"

#include <cstddef>

#include <dlfcn.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv::platform {

void keepFreedHeapTop() {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void returnFreedPages() {
  // Looked up, not linked: the tests and tools allocate with glibc's allocator.
  using Ctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
  static const auto ctl = reinterpret_cast<Ctl>(dlsym(RTLD_DEFAULT, "mallctl"));
  // 4096 names every arena (MALLCTL_ARENAS_ALL).
  if (ctl) ctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
}

}  // namespace kv::platform
