/*
 * Opens a file by path, refuses it with a readable reason unless it is an ordinary file within a
 * size limit, then reads it whole or copies it out. Reading uses the descriptor that was checked,
 * so a path that changes afterwards has no effect. Reads advance its one file position and nothing
 * rewinds it, so an object serves a single readAll or copyTo.
 */
#include "shell/picked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>

namespace kv::app {

namespace {

QString notOrdinary(const QString& name) {
  return QStringLiteral("The file %1 cannot be used: it is not an ordinary file").arg(name);
}
QString unreadable(const QString& name) { return QStringLiteral("The file %1 could not be read").arg(name); }

}  // namespace

// Whole multiples of 1 << 30 print as GB, anything else as MB rounded down: 1 << 30 gives "1 GB",
// 1536 << 20 gives "1536 MB".
QString megabytesLimitText(std::int64_t bytes) {
  if (bytes >= (std::int64_t{1} << 30) && bytes % (std::int64_t{1} << 30) == 0)
    return QStringLiteral("%1 GB").arg(bytes >> 30);
  return QStringLiteral("%1 MB").arg(bytes >> 20);
}

PickedFile PickedFile::open(const QString& path, std::int64_t limit) {
  PickedFile file;
  const QString name = QFileInfo(path).fileName();
  const QByteArray native = QFile::encodeName(path);
  // Looked at before it is opened: a device is never opened. A link is followed to what it names
  // (a workbook kept elsewhere), which must be an ordinary file too.
  struct stat seen {};
  if (path.isEmpty() || ::stat(native.constData(), &seen) != 0) {
    file.refusal_ = unreadable(name);
    return file;
  }
  if (!S_ISREG(seen.st_mode)) {
    file.refusal_ = notOrdinary(name);
    return file;
  }
  // Opened without waiting (a FIFO put in its place meanwhile opens at once) and looked at again.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    file.refusal_ = errno == ELOOP || errno == EISDIR ? notOrdinary(name) : unreadable(name);
    return file;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    file.refusal_ = notOrdinary(name);
    return file;
  }
  // A size equal to the limit is accepted.
  if (opened.st_size > limit) {
    ::close(fd);
    file.refusal_ = QStringLiteral("The file %1 is larger than %2 and cannot be used").arg(name, megabytesLimitText(limit));
    return file;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The object takes ownership only here; each refusal above leaves fd_ at -1 and has closed
  // whatever it opened.
  file.fd_ = fd;
  file.size_ = opened.st_size;
  return file;
}

PickedFile::PickedFile(PickedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), refusal_(std::move(other.refusal_)) {}

PickedFile& PickedFile::operator=(PickedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left with -1, so its destructor does not close the descriptor again.
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    refusal_ = std::move(other.refusal_);
  }
  return *this;
}

PickedFile::~PickedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads at most the size noted at opening, so bytes appended since are ignored. No value means not
// open or a read error; an empty file gives an empty array.
std::optional<QByteArray> PickedFile::readAll() {
  if (fd_ < 0) return std::nullopt;
  QByteArray bytes;
  bytes.resize(static_cast<qsizetype>(size_));
  std::int64_t got = 0;
  while (got < size_) {
    const ssize_t n = ::read(fd_, bytes.data() + got, static_cast<std::size_t>(size_ - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // it shrank since
    got += n;
  }
  bytes.resize(static_cast<qsizetype>(got));
  return bytes;
}

bool PickedFile::copyTo(const QString& target) {
  if (fd_ < 0) return false;
  const QByteArray native = QFile::encodeName(target);
  // O_EXCL makes an existing target fail here, so the unlink below is reached only for a file this
  // call created.
  const int out = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  std::vector<char> buffer(std::size_t{1} << 20);
  std::int64_t copied = 0;
  bool ok = true;
  while (ok && copied < size_) {
    const auto want = std::min<std::int64_t>(size_ - copied, static_cast<std::int64_t>(buffer.size()));
    const ssize_t n = ::read(fd_, buffer.data(), static_cast<std::size_t>(want));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A write may take fewer bytes than asked: if 65536 of 1048576 go out, the next round starts
    // at offset 65536.
    for (ssize_t written = 0; ok && written < n;) {
      const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) written += w;
    }
    copied += n;
  }
  ok = ok && ::fsync(out) == 0;
  // close stands first so that it runs even after a failure; its own error also fails the copy.
  ok = ::close(out) == 0 && ok;
  if (!ok) ::unlink(native.constData());
  return ok;
}

std::optional<QByteArray> readPickedFile(const QString& path, std::int64_t limit, QString* why) {
  PickedFile file = PickedFile::open(path, limit);
  std::optional<QByteArray> bytes = file.readAll();
  // An opened file carries no refusal, so a failed read gets its text here; on success the
  // caller's string becomes empty.
  if (why) *why = file.isOpen() && !bytes ? unreadable(QFileInfo(path).fileName()) : file.refusal();
  return bytes;
}

}  // namespace kv::app
