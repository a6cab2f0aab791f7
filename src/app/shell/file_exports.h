#pragma once
// Where exported files go on the desktop: downloads into the user's download folder, shares into
// the temporary folder, which is then opened with the system's handler (a desktop has no share
// sheet). Tests point both folders elsewhere and replace the sharer.
#include <functional>

#include <QString>

namespace kv::app {

// The user's download folder (made when missing), or the one set by setDownloadFolder.
QString getDownloadPath();
// An empty text restores the default.
void setDownloadFolder(const QString& folder);

// The temporary folder (made when missing), or the one set by setShareDirectory.
QString shareDirectory();
void setShareDirectory(const QString& folder);

// Hands a written file to the user: by default its folder is opened with the system's handler.
// Returns the previous sharer.
using FileSharer = std::function<void(const QString& path)>;
FileSharer setFileSharer(FileSharer sharer);
void shareFile(const QString& path);

// The path of `name` in `folder`, numbered when a file of that name (or one being written under
// it) is there already ("name (2).xlsx"), so that no export replaces an earlier one.
QString uniquePath(const QString& folder, const QString& name);

// A desktop needs no storage permission.
bool askPermission();

}  // namespace kv::app
