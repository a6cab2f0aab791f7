#pragma once
// A small disk of the test's own: a tmpfs of a given size, filled up to the room a case wants, so
// that a write meets a full disk as the user does (the system's own "no space left"). It is
// mounted in a mount namespace of the test process's own (see ownMountNamespace), so that nothing
// of it outlives the process, and the programs the test starts (the sqlite3 shell) see it too.
// Needs root (a mount); where it cannot be made the object is false and says why.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {

// Puts this process into a mount namespace of its own whose mounts reach no other process's (a
// private copy of the system's). Call it before the process starts its first thread (from a
// static initializer): a thread's mounts are seen only by the threads it starts later. Done once;
// true when done.
inline bool ownMountNamespace() {
  static const bool done = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return done;
}

class SmallDisk {
 public:
  // `at`: an existing folder the disk is mounted over (what was in it is hidden meanwhile);
  // otherwise a new folder of its own.
  explicit SmallDisk(std::int64_t bytes, const std::filesystem::path& at = {}) {
    if (!ownMountNamespace()) {
      why = "a small file system of its own needs root and a mount namespace here";
      return;
    }
    if (at.empty()) {
      std::string folder = (std::filesystem::temp_directory_path() / "kv-small-disk-XXXXXX").string();
      if (!::mkdtemp(folder.data())) {
        why = std::string("no folder for the disk: ") + std::strerror(errno);
        return;
      }
      folder_ = folder;
      made_ = true;
    } else {
      folder_ = at;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why = std::string("the disk could not be mounted: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    if (made_) ::rmdir(folder_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  explicit operator bool() const { return mounted_; }

  const std::filesystem::path& folder() const { return folder_; }

  // The room left for a file, in bytes.
  std::int64_t room() const {
    struct statvfs info {};
    if (::statvfs(folder_.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
  }

  // Leaves `bytes` of room (to the page): a filler file takes the rest. False when there is less.
  bool leave(std::int64_t bytes) {
    makeRoom();
    const std::int64_t take = room() - bytes;
    if (take < 0) return false;
    const std::filesystem::path filler = folder_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> zeros(1 << 16, '\0');
    for (std::int64_t left = take; left > 0;) {
      const ssize_t n = ::write(fd, zeros.data(), static_cast<size_t>(std::min<std::int64_t>(left, zeros.size())));
      if (n <= 0) break;
      left -= n;
    }
    ::close(fd);
    return true;
  }
  // Takes the filler away.
  void makeRoom() { ::unlink((folder_ / "filler").c_str()); }

  std::string why;  // why there is no disk, when there is none

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool made_ = false;
};

}  // namespace kv::test
