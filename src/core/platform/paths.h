#pragma once
// Where the application keeps its own files (the local cloud stand-in, backups).
#include <filesystem>

namespace kv::platform {

// The application's data folder: the one set last, else $XDG_DATA_HOME/KvLumo, else
// ~/.local/share/KvLumo, else "KvLumo" under the temporary folder. Not created here.
std::filesystem::path applicationDataFolder();
// An empty path restores the default.
void setApplicationDataFolder(const std::filesystem::path& folder);

}  // namespace kv::platform
