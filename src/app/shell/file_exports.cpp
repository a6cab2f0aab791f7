#include "shell/file_exports.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace kv::app {

namespace {
QString& downloadOverride() {
  static QString folder;
  return folder;
}
QString& shareOverride() {
  static QString folder;
  return folder;
}
FileSharer& sharer() {
  static FileSharer f = [](const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
  };
  return f;
}
}  // namespace

QString getDownloadPath() {
  QString folder = downloadOverride();
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  QDir().mkpath(folder);
  return folder;
}

void setDownloadFolder(const QString& folder) { downloadOverride() = folder; }

QString shareDirectory() {
  const QString folder = shareOverride().isEmpty() ? QDir::tempPath() : shareOverride();
  QDir().mkpath(folder);
  return folder;
}

void setShareDirectory(const QString& folder) { shareOverride() = folder; }

FileSharer setFileSharer(FileSharer next) {
  FileSharer previous = sharer();
  if (next) sharer() = std::move(next);
  return previous;
}

void shareFile(const QString& path) {
  if (sharer()) sharer()(path);
}

bool askPermission() { return true; }

}  // namespace kv::app
