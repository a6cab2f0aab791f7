#pragma once
// Makes a file or a folder unwritable for the test's processes, whoever runs them: a user's by its
// mode (write bits off), root's by the file system's unchangeable attribute (root passes every
// mode). Undone when the object goes. False when neither can be done here (then skip).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kv::test {

class Unwritable {
 public:
  explicit Unwritable(std::filesystem::path path) : path_(std::move(path)) {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return;
    folder_ = S_ISDIR(info.st_mode);
    mode_ = info.st_mode & 07777;
    if (::geteuid() == 0) {
      attribute_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
    } else {
      ::chmod(path_.c_str(), mode_ & ~0222u);
    }
    done_ = !writable();
  }
  ~Unwritable() {
    if (attribute_) std::system(("chattr -i '" + path_.string() + "' 2>/dev/null").c_str());
    else ::chmod(path_.c_str(), mode_);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  explicit operator bool() const { return done_; }

 private:
  bool writable() const {
    if (folder_) {
      const std::filesystem::path probe = path_ / ".kv-unwritable-probe";
      const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) return false;
      ::close(fd);
      ::unlink(probe.c_str());
      return true;
    }
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  std::filesystem::path path_;
  bool folder_ = false;
  bool attribute_ = false;
  bool done_ = false;
  mode_t mode_ = 0;
};

}  // namespace kv::test
