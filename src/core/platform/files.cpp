/*
 * Makes folders and files that are closed to other users, and replaces files in steps that a crash
 * cannot leave half done. A durable write fills a part file beside the target, syncs it, renames
 * it and then syncs the folder; a rename that reached the disk ahead of the bytes could leave a
 * broken file under the real name. The low-level helpers report failure through errno, which the
 * durable writers turn into exceptions, so errno is saved before a close or unlink that could
 * change it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kv::platform {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::system_error lastError(const std::string& what) { return std::system_error(errno, std::generic_category(), what); }

// A folder whose mode is not the application's to change: the file system's root, the home
// folder, a shared folder such as /tmp (sticky), or one another user owns.
bool foreignFolder(const fs::path& folder, const struct stat& info) {
  // The sticky bit is tested apart from the owner because root owns /tmp: for a process run as
  // root the first test alone would let its mode be changed.
  if (info.st_uid != geteuid() || (info.st_mode & S_ISVTX) != 0) return true;
  std::error_code ec;
  if (fs::equivalent(folder, "/", ec)) return true;
  if (const char* home = std::getenv("HOME"); home && *home && fs::equivalent(folder, home, ec)) return true;
  return false;
}

void setMode(const char* path, const struct stat& info, mode_t mode) {
  // The mask drops the file type and keeps the mode bits: a folder's 040755 becomes 0755, which
  // differs from 0700 and is changed, while 040700 needs no call.
  if ((info.st_mode & 07777) != mode) ::chmod(path, mode);
}


// A name beside `file` that no other writer of this process or another picks.
fs::path partName(const fs::path& file) {
  // The process id tells processes apart and the counter tells calls apart, across threads too:
  // the third name made in process 812, for book.db, is book.db.part-812-3.
  static std::atomic<unsigned> counter{0};
  fs::path part = file;
  part += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  return part;
}

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
DurableStepHook& hookSlot() {
  static DurableStepHook hook;
  return hook;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take fewer bytes than it was given: when 10 of 25 are taken, the next turn
    // starts 10 bytes further on with 15 left.
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {
// Makes the missing levels of `folder` owner-only, from the top down (the desktop's data folder,
// too, when it does not exist yet), and returns the folder's absolute name and what it is. The
// empty name (the folder of a bare file name) is the working folder.
fs::path makeMissingLevels(const fs::path& folder, struct stat& info) {
  std::error_code ec;
  const fs::path absolute = (folder.empty() ? fs::current_path(ec) : fs::absolute(folder, ec)).lexically_normal();
  if (ec) throw fs::filesystem_error("Cannot find the folder", folder, ec);
  std::vector<fs::path> missing;
  // Collected from the deepest level up, since mkdir makes one level at a time: with only /home/u
  // there, /home/u/a/b gives /home/u/a/b, then /home/u/a, and the loop below makes them in
  // reverse.
  for (fs::path p = absolute; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so without this the walk would not end.
    if (p == p.parent_path()) break;
  }
  // EEXIST is no failure: another process may have made the level meanwhile, and a name ending in
  // a slash is listed twice, as /a/b/ and as /a/b.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), kFolderMode) != 0 && errno != EEXIST)
      throw fs::filesystem_error("Cannot make the folder", *it, std::error_code(errno, std::generic_category()));
  if (::stat(absolute.c_str(), &info) != 0)
    throw fs::filesystem_error("Cannot read the folder", absolute, std::error_code(errno, std::generic_category()));
  // A plain file of that name passes both the search for missing levels and the EEXIST case, so it
  // is turned away here.
  if (!S_ISDIR(info.st_mode))
    throw fs::filesystem_error("Not a folder", absolute, std::make_error_code(std::errc::not_a_directory));
  return absolute;
}
}  // namespace

void makePrivateFolder(const fs::path& folder) {
  struct stat info {};
  const fs::path absolute = makeMissingLevels(folder, info);
  // An existing 0755 folder is narrowed here; makeFolderFor leaves out just this step.
  if (!foreignFolder(absolute, info)) setMode(absolute.c_str(), info, kFolderMode);
}

void makeFolderFor(const fs::path& folder) {
  struct stat info {};
  makeMissingLevels(folder, info);
}

void tightenPrivateFolder(const fs::path& folder) {
  struct stat info {};
  // lstat shows a link as a link, so the two cases can differ: a link to a folder is followed, one
  // to a regular file is left alone.
  if (::lstat(folder.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode)) {
    if (info.st_uid == geteuid()) setMode(folder.c_str(), info, kFileMode);
    return;
  }
  if (S_ISLNK(info.st_mode)) {
    // The data folder may itself be a link the user made: what it points to is the folder.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  } else if (!S_ISDIR(info.st_mode)) {
    return;
  }
  // Done before the walk, so that an owned folder its user could not list is open by the time the
  // iterator reads it.
  if (!foreignFolder(folder, info)) setMode(folder.c_str(), info, kFolderMode);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    struct stat entry {};
    // chmod follows links, so the entry is read with lstat: a link then matches neither kind
    // below, and what it points to keeps its mode.
    if (::lstat(it->path().c_str(), &entry) != 0 || entry.st_uid != geteuid()) continue;
    if (S_ISDIR(entry.st_mode))
      setMode(it->path().c_str(), entry, kFolderMode);
    else if (S_ISREG(entry.st_mode))
      setMode(it->path().c_str(), entry, kFileMode);
  }
}

int createPrivateFile(const fs::path& file) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs the process starts with exec.
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool copyBytes(int in, int out, std::int64_t size, bool* inFailed) {
  // Reaching the end of a file sets no errno, so callers of this lambda pass EIO when `in` ends
  // too early.
  const auto readFailed = [inFailed](int error) {
    if (inFailed) *inFailed = true;
    errno = error;
    return false;
  };
  if (inFailed) *inFailed = false;
  std::int64_t copied = 0;
  bool kernel = true;
  off_t inStart = 0, outStart = 0;
  std::vector<char> buffer;
  while (copied < size) {
    // At most 8 MiB a turn: a size of 20 MiB is asked for as 8, 8 and 4 when each turn is served
    // in full.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - copied, std::int64_t{8} << 20));
    if (kernel) {
      // Taken while nothing is copied, so these stay the starting offsets; the kernel call moves
      // the files' own offsets as it goes.
      if (copied == 0) {
        inStart = ::lseek(in, 0, SEEK_CUR);
        outStart = ::lseek(out, 0, SEEK_CUR);
      }
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
      if (n > 0) {
        copied += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return readFailed(EIO);  // shorter than it was
      // These codes say that the kernel cannot copy between this pair of files, as EXDEV does
      // across file systems; another error, such as ENOSPC, ends the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) return false;
      // Not between these files: by hand from where the kernel stopped.
      kernel = false;
      buffer.resize(std::size_t{1} << 20);
      // Going on by hand needs two files that can seek: if `in` stood at 100 and 8 MiB are done,
      // reading resumes at 100 plus 8 MiB.
      if (inStart < 0 || outStart < 0 || ::lseek(in, inStart + copied, SEEK_SET) < 0 ||
          ::lseek(out, outStart + copied, SEEK_SET) < 0)
        return false;
    }
    const ssize_t n = ::read(in, buffer.data(), std::min(want, buffer.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return readFailed(errno);
    if (n == 0) return readFailed(EIO);
    if (!writeAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    copied += n;
  }
  return true;
}

int createPartFile(const fs::path& file, fs::path& part) {
  part = partName(file);
  return createPrivateFile(part);
}

bool syncDescriptor(int fd) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool syncFile(const fs::path& file) {
  // fsync works on the file, not on one descriptor's writes, so a fresh read-only descriptor also
  // flushes what another handle wrote.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = syncDescriptor(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

bool syncFolder(const fs::path& folder) {
  // The parent path of a bare name such as book.db is empty, and open refuses an empty name.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = syncDescriptor(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

namespace {

// Puts a written working file in its place; on failure the working file goes and the error is raised.
void renameIntoPlace(const fs::path& part, const fs::path& target) {
  if (::rename(part.c_str(), target.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(part.c_str());
    errno = renameError;
    throw lastError("Cannot rename " + part.string());
  }
}

}  // namespace

void writeFileDurably(const fs::path& file, std::string_view bytes) {
  const fs::path part = partName(file);
  const int fd = createPrivateFile(part);
  if (fd < 0) throw lastError("Cannot make " + part.string());
  // After a failed write the sync is skipped, so errno still tells why the write failed.
  const bool written = writeAll(fd, bytes) && syncDescriptor(fd);
  const int saved = errno;
  ::close(fd);
  if (!written) {
    ::unlink(part.c_str());
    errno = saved;
    throw lastError("Cannot write " + part.string());
  }
  // A process stopped here leaves the old file untouched and the part file beside it.
  durableStep("written");
  renameIntoPlace(part, file);
  durableStep("renamed");
  // The rename is already visible to other programs; this sync makes it outlast a power cut. When
  // it throws, `file` already has the new bytes.
  if (!syncFolder(file.parent_path())) throw lastError("Cannot sync " + file.parent_path().string());
  durableStep("folder synced");
}

void copyFileDurably(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw lastError("Cannot read " + from.string());
  const fs::path part = partName(to);
  const int out = createPrivateFile(part);
  if (out < 0) {
    const int saved = errno;
    ::close(in);
    errno = saved;
    throw lastError("Cannot make " + part.string());
  }
  bool copied = true;
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file and counts as success; a negative result is a failed read.
      copied = n == 0;
      break;
    }
    if (!writeAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      copied = false;
      break;
    }
  }
  copied = copied && syncDescriptor(out);
  const int saved = errno;
  ::close(in);
  ::close(out);
  if (!copied) {
    ::unlink(part.c_str());
    errno = saved;
    throw lastError("Cannot copy " + from.string());
  }
  durableStep("copied");
  renameIntoPlace(part, to);
  if (!syncFolder(to.parent_path())) throw lastError("Cannot sync " + to.parent_path().string());
}

void keepFileAs(const fs::path& from, const fs::path& to) {
  // Both names then share one content: a write in place shows under both, while writeFileDurably
  // on one leaves the other as it was. When `to` exists, link fails with EEXIST, which throws
  // below instead of going on to the copy, whose rename would replace `to`.
  if (::link(from.c_str(), to.c_str()) == 0) {
    durableStep("linked");
    if (!syncFolder(to.parent_path())) throw lastError("Cannot sync " + to.parent_path().string());
    return;
  }
  // A file system without hard links (or a link count at its end): a copy of its own.
  if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP)
    throw lastError("Cannot keep " + from.string());
  copyFileDurably(from, to);
}

bool isNoSpaceError(const std::error_code& error) {
  // Only in these two categories is the number an errno; elsewhere the same number can mean
  // something else.
  if (error.category() != std::generic_category() && error.category() != std::system_category()) return false;
  return error.value() == ENOSPC || error.value() == EDQUOT;
}

std::string plainFileError(const std::error_code& error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category()) return {};
  switch (error.value()) {
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EROFS:
      return "the disk is read-only";
    case EACCES:
    case EPERM:
      return "Kv Lumo is not allowed to write there";
    case ENOTDIR:
      return "it is not a folder";
    case EIO:
      return "the disk could not be written";
    default:
      return {};
  }
}

void setDurableStepHook(DurableStepHook hook) {
  std::lock_guard lock(hookMutex());
  hookSlot() = std::move(hook);
}

void durableStep(std::string_view step) {
  DurableStepHook hook;
  {
    std::lock_guard lock(hookMutex());
    // The hook runs on a copy with the mutex free, so it may call setDurableStepHook itself.
    hook = hookSlot();
  }
  if (hook) hook(step);
}

}  // namespace kv::platform
