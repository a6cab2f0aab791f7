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

QString uniquePath(const QString& folder, const QString& name) {
  const QDir dir(folder);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  const auto taken = [&dir](const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink() ||
           QFileInfo::exists(dir.filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".part")));
  };
  QString path = dir.filePath(name);
  for (int n = 2; taken(path); ++n) path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
  return path;
}

bool askPermission() { return true; }

}  // namespace kv::app
