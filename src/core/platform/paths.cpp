#include "platform/paths.h"

#include <cstdlib>
#include <mutex>

namespace kv::platform {
namespace {
std::mutex& pathMutex() {
  static std::mutex m;
  return m;
}
std::filesystem::path& folderSlot() {
  static std::filesystem::path p;
  return p;
}
}  // namespace

std::filesystem::path applicationDataFolder() {
  {
    std::lock_guard lock(pathMutex());
    if (!folderSlot().empty()) return folderSlot();
  }
  // A relative XDG_DATA_HOME is not taken (the desktop's rules say so): the folder would depend on
  // the folder the program was started from.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / "KvLumo";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "KvLumo";
  return std::filesystem::temp_directory_path() / "KvLumo";
}

void setApplicationDataFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(pathMutex());
  folderSlot() = folder;
}

}  // namespace kv::platform
