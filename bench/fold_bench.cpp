// The stand-in server's fold of one kept change set into a fresh copy of a user's books, timed:
// the part of a first sync the server spends after the set's pieces came (or, folded as they
// come, while they come). Prints one line:
//   fold <ms> ms, <cpu ms> ms of CPU, <MiB> MiB of text
//
// usage: kv_fold_bench SET_FILE
//   SET_FILE is a change set the server kept (data/merges/<user uuid>/<time>-<n>.json.zst).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "rest/server_copy.h"

namespace {

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2 || !fs::is_regular_file(argv[1])) {
    std::fprintf(stderr, "usage: kv_fold_bench SET_FILE\n");
    return 2;
  }
  const fs::path folder = fs::temp_directory_path() / ("kv-fold-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  int status = 0;
  try {
    kv::server::ServerCopy copy(folder / "RE_ZARIRARO.db");
    const double cpu = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    copy.fold(argv[1]);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("fold %lld ms, %.0f ms of CPU, %.1f MiB kept\n", static_cast<long long>(ms), cpuMs() - cpu,
                static_cast<double>(fs::file_size(argv[1])) / (1 << 20));
  } catch (const std::exception& e) {
    std::printf("fold failed: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(folder);
  return status;
}
