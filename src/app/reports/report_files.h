#pragma once
// Where the report workbooks are written and how a written one is opened. Tests point the
// folder elsewhere and replace the opener.
#include <functional>

#include <QString>

#include "reports/sheet.h"

namespace kv::app::reports {

// The folder downloaded reports go to: the user's download folder (made when missing), or the
// one set by setReportFolder.
QString reportFolder();
// An empty text restores the default.
void setReportFolder(const QString& folder);

// Opens a written file with the system's handler for it; returns the previous opener.
using FileOpener = std::function<void(const QString& path)>;
FileOpener setFileOpener(FileOpener opener);
void openWithSystemHandler(const QString& path);

// Where shared files go (the temporary folder, or the one set by setShareFolder) and the
// desktop's stand-in for a share sheet: the file's folder opened with the system's handler.
QString shareFolder();
void setShareFolder(const QString& folder);
void shareFile(const QString& path);

struct SavedWorkbook {
  QString path;   // the written file; empty when nothing was written
  QString error;  // why, when nothing was written
};

// Writes the sheet as `fileName` into `folder`, replacing a file of that name.
SavedWorkbook writeWorkbook(const Sheet& sheet, const QString& folder, const QString& fileName);

}  // namespace kv::app::reports
