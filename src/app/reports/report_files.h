#pragma once
// How a report workbook is written into a folder (the download folder or the share folder of
// file_exports.h) and how a written one is opened. Tests replace the opener.
#include <functional>

#include <QString>

#include "reports/sheet.h"

namespace kv::app::reports {

// Opens a written file with the system's handler for it; returns the previous opener.
using FileOpener = std::function<void(const QString& path)>;
FileOpener setFileOpener(FileOpener opener);
void openWithSystemHandler(const QString& path);

struct SavedWorkbook {
  QString path;   // the written file; empty when nothing was written
  QString error;  // why, when nothing was written
};

// Writes the sheet as `fileName` into `folder`, whole or not at all; a name already taken there is
// numbered ("… (2).xlsx"), so an earlier file is never replaced.
SavedWorkbook writeWorkbook(const Sheet& sheet, const QString& folder, const QString& fileName);

// What a download says once its file is saved: where it went.
QString savedMessage(const QString& path);

}  // namespace kv::app::reports
