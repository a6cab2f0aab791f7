/*
 * Chooses the folders for downloads and shares, finds a free file name in a folder, and hands a
 * finished file to the desktop. The two folder overrides and the current sharer are statics inside
 * accessor functions that return references, so the setters assign through the same call the
 * readers use. An empty override means the default folder, worked out again on each call.
 */
#include "shell/file_exports.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"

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

namespace {
std::filesystem::path defaultShareFolder() { return platform::applicationDataFolder() / "shared"; }
}  // namespace

QString shareDirectory() {
  const QString folder =
      shareOverride().isEmpty() ? QString::fromStdString(defaultShareFolder().string()) : shareOverride();
  // Files made to be handed to another program are the user's alone: never in a folder others read.
  try {
    // A failure here is only logged, and the path is returned all the same, so a caller learns of
    // it when it writes there.
    platform::makePrivateFolder(folder.toStdString());
  } catch (const std::filesystem::filesystem_error& e) {
    platform::debugLog(std::string("The folder of shares cannot be made: ") + e.what());
  }
  return folder;
}

// Clears the default folder only: one set by setShareDirectory is left alone. When the folder does
// not exist, the error code gives an empty walk.
void removeSharedFiles() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(defaultShareFolder(), ec)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

void setShareDirectory(const QString& folder) { shareOverride() = folder; }

// An empty `next` changes nothing, so passing one just reads the current sharer.
FileSharer setFileSharer(FileSharer next) {
  FileSharer previous = sharer();
  if (next) sharer() = std::move(next);
  return previous;
}

void shareFile(const QString& path) {
  std::error_code ec;
  std::filesystem::permissions(path.toStdString(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  if (sharer()) sharer()(path);
}

QString uniquePath(const QString& folder, const QString& name) {
  const QDir dir(folder);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot in first place starts a hidden name, not an extension: ".notes" becomes ".notes (2)",
  // while "a.tar.gz" becomes "a.tar (2).gz".
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  const auto taken = [&dir](const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a dangling one needs isSymLink(). The hidden name must match
    // FileExportJob::partPath, or an export still being written would not count as taken.
    return info.exists() || info.isSymLink() ||
           QFileInfo::exists(dir.filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".part")));
  };
  QString path = dir.filePath(name);
  for (int n = 2; taken(path); ++n) path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
  return path;
}

bool askPermission() { return true; }

}  // namespace kv::app
