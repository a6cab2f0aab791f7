#include "reports/report_files.h"
#include "shell/file_export_job.h"
#include "shell/file_exports.h"
#include "shell/user_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace kv::app::reports {

namespace {
FileOpener& opener() {
  static FileOpener o = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  return o;
}
}  // namespace

FileOpener setFileOpener(FileOpener o) {
  FileOpener previous = std::move(opener());
  opener() = std::move(o);
  return previous;
}

void openWithSystemHandler(const QString& path) {
  if (opener()) opener()(path);
}

SavedWorkbook writeWorkbook(const Sheet& sheet, const QString& folder, const QString& fileName) {
  if (folder.isEmpty() || !QDir(folder).exists()) return {{}, QStringLiteral("No folder to save the file in")};
  // Never over an earlier file: a name already taken is numbered. The workbook is written beside
  // it under a hidden name and takes its own name only once it is whole and on the disk.
  const QString path = uniquePath(folder, fileName);
  const QString part = FileExportJob::partPath(path);
  std::string error = saveWorkbook(sheet, part.toStdString());
  if (error.empty()) {
    if (const int fd = ::open(part.toLocal8Bit().constData(), O_RDONLY); fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    if (!QFile::rename(part, path)) error = "The file could not be put in place";
  }
  if (!error.empty()) {
    QFile::remove(part);
    // The workbook library's words go to the log.
    return {{}, workerFailure(error, QStringLiteral("The file %1 could not be saved").arg(QFileInfo(path).fileName()))};
  }
  return {path, {}};
}

QString savedMessage(const QString& path) {
  return QStringLiteral("XLS Downloaded Successfully: %1").arg(QDir::toNativeSeparators(path));
}

}  // namespace kv::app::reports
