#pragma once
// Where exported files go on the desktop: downloads into the user's download folder, shares into
// a private folder of the data folder ("shared", 0700, its files 0600), which is then opened with
// the system's handler (a desktop has no share sheet); what is shared there goes at the next start
// (removeSharedFiles). Tests point both folders elsewhere and replace the sharer.
#include <functional>

#include <QString>

namespace kv::app {

// The user's download folder (made when missing), or the one set by setDownloadFolder.
QString getDownloadPath();
// An empty text restores the default.
void setDownloadFolder(const QString& folder);

// The private folder of shares (made owner-only when missing), or the one set by setShareDirectory.
QString shareDirectory();
void setShareDirectory(const QString& folder);
// Removes every file of the default folder of shares: those handed on by an earlier run.
void removeSharedFiles();

// Hands a written file to the user, made its owner's only first: by default its folder is opened
// with the system's handler.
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
