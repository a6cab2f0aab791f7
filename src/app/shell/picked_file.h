#pragma once
// Files the user picks (a logo, a picture, an attachment, a workbook to import, a backup to
// restore) are read only when they are ordinary files: never a FIFO or a device (whose opening
// or reading would hold the window) or a folder, whether picked by name or through a symbolic link
// (which is followed to what it names), and never past a size limit. The file is opened without waiting, so a check says so
// at once.
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

namespace kv::app {

// The limits of what is read from a picked file.
inline constexpr std::int64_t kPictureBytesLimit = std::int64_t{10} << 20;      // a logo or a picture
inline constexpr std::int64_t kAttachmentBytesLimit = std::int64_t{50} << 20;   // a document's attachment
inline constexpr std::int64_t kWorkbookBytesLimit = std::int64_t{256} << 20;    // a workbook to import
inline constexpr std::int64_t kBookFileBytesLimit = std::int64_t{8} << 30;      // a book to restore

// A picked file opened for reading (closed with it), or why it is not read.
class PickedFile {
 public:
  // Opens `path` when it is an ordinary file of at most `limit` bytes.
  static PickedFile open(const QString& path, std::int64_t limit);
  PickedFile(PickedFile&& other) noexcept;
  PickedFile& operator=(PickedFile&& other) noexcept;
  PickedFile(const PickedFile&) = delete;
  PickedFile& operator=(const PickedFile&) = delete;
  ~PickedFile();

  bool isOpen() const { return fd_ >= 0; }
  // The plain reason it was not opened ("The file logo.png cannot be used: ..."); empty when open.
  const QString& refusal() const { return refusal_; }
  std::int64_t size() const { return size_; }
  // The open file descriptor (owned here).
  int descriptor() const { return fd_; }

  // Reads the whole file (at most its size when opened); none when a read fails.
  std::optional<QByteArray> readAll();
  // Copies the whole file into a new file at `target` (made here, never an existing name or a
  // link followed; synced); false, with nothing left at `target`, when a step fails.
  bool copyTo(const QString& target);

 private:
  PickedFile() = default;
  int fd_ = -1;
  std::int64_t size_ = 0;
  QString refusal_;
};

// The whole of a picked file, or none with the reason in `why`.
std::optional<QByteArray> readPickedFile(const QString& path, std::int64_t limit, QString* why = nullptr);

// Megabytes as the limits' messages write them ("50 MB").
QString megabytesLimitText(std::int64_t bytes);

}  // namespace kv::app
