#include "reports/report_files.h"
#include "shell/user_text.h"

#include <QDesktopServices>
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
  const QString path = QDir(folder).filePath(fileName);
  const std::string error = saveWorkbook(sheet, path.toStdString());
  // The workbook library's words go to the log.
  if (!error.empty()) return {{}, workerFailure(error, QStringLiteral("The file %1 could not be saved").arg(fileName))};
  return {path, {}};
}

}  // namespace kv::app::reports
