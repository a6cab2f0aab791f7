#include "reports/report_files.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace kv::app::reports {

namespace {
QString& folderOverride() {
  static QString folder;
  return folder;
}
QString& shareOverride() {
  static QString folder;
  return folder;
}
FileOpener& opener() {
  static FileOpener o = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  return o;
}
}  // namespace

QString reportFolder() {
  QString folder = folderOverride();
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  QDir().mkpath(folder);
  return folder;
}

void setReportFolder(const QString& folder) { folderOverride() = folder; }

QString shareFolder() {
  const QString folder = shareOverride().isEmpty() ? QDir::tempPath() : shareOverride();
  QDir().mkpath(folder);
  return folder;
}

void setShareFolder(const QString& folder) { shareOverride() = folder; }

void shareFile(const QString& path) { openWithSystemHandler(QFileInfo(path).absolutePath()); }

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
  const QString path = QDir(folder).filePath(fileName);
  const std::string error = saveWorkbook(sheet, path.toStdString());
  if (!error.empty()) return {{}, QString::fromStdString(error)};
  return {path, {}};
}

}  // namespace kv::app::reports
