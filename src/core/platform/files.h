#pragma once
// The application's own files: kept for their owner's eyes only (folders 0700, files 0600) and
// written durably (a new file written and synced, then renamed into place and its folder synced),
// so that a power cut at any moment leaves either the old file or the new one whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace kv::platform {

// For a folder of the program's own (its data folder and the folders in it): creates the folder
// and any missing folders above it with mode 0700 (folders above that exist keep their mode; the
// folder itself is made 0700). Throws std::filesystem::filesystem_error.
void makePrivateFolder(const std::filesystem::path& folder);

// For a file the program writes where it was told to (a book or a backup named by the user, a
// data folder chosen by them): creates the missing folders with mode 0700, and leaves every
// folder that exists as it is, the folder itself too, which may be the user's own. The empty name
// (a bare file name's folder) is the working folder. Throws std::filesystem::filesystem_error.
void makeFolderFor(const std::filesystem::path& folder);

// Gives every folder and regular file this user owns under `folder` (and the folder itself) the
// owner-only mode, 0700 and 0600; symbolic links are neither followed nor changed. A regular file
// at `folder` is made 0600. For folders made before their files were made so. Failures are skipped.
void tightenPrivateFolder(const std::filesystem::path& folder);

// Opens a new file for writing with mode 0600; fails when the name exists (it never follows or
// truncates what is there). Returns the descriptor, or -1 with errno set.
int createPrivateFile(const std::filesystem::path& file);

// Opens a new file beside `file` for writing, under a name no other writer of this process or
// another picks (`file` followed by ".part-" and a number), with mode 0600; `part` is set to that
// name. Returns the descriptor, or -1 with errno set.
int createPartFile(const std::filesystem::path& file, std::filesystem::path& part);

// Writes every byte to `fd` (again after an interrupted write); false with errno set when a write
// fails or writes nothing.
bool writeAll(int fd, std::string_view bytes);

// Copies `size` bytes of `in` to `out`, each from where it stands: by the kernel where it can
// (nothing of the file passes through this process's memory), else through one buffer of a
// mebibyte. False with errno set when a step fails or `in` ends before `size`; `inFailed` is then
// set when reading `in` was what failed.
bool copyBytes(int in, int out, std::int64_t size, bool* inFailed = nullptr);

// fsync of a file's descriptor or of a folder (so that the names made, renamed or removed in it
// last); false with errno set when it fails.
bool syncDescriptor(int fd);
bool syncFolder(const std::filesystem::path& folder);
// fsync of a file that was written through another handle (a database changed by SQLite).
bool syncFile(const std::filesystem::path& file);

// Writes `bytes` to `file` durably: to a new file beside it (removed on failure), synced, renamed
// over `file`, then the folder synced. Throws std::system_error carrying the failing call's error.
void writeFileDurably(const std::filesystem::path& file, std::string_view bytes);

// Copies `from` to `to` (which must not exist) durably: into a new file beside `to`, synced,
// renamed, the folder synced. Throws std::system_error.
void copyFileDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the file `from` also under the name `to` (which must not exist) without copying it where
// the file system allows (a hard link), else by copyFileDurably; the folder is synced. Throws
// std::system_error.
void keepFileAs(const std::filesystem::path& from, const std::filesystem::path& to);

// How a message names a disk without room left, after a colon ("…: the disk is full").
inline constexpr const char* kDiskFull = "the disk is full";

// The error of the last failed call as a plain sentence for the user's message ("the disk is
// full", "it is read-only", "permission is denied"), empty for an error without one.
std::string plainFileError(const std::error_code& error);
// Whether an error (an errno value of either category) says the file system has no room (or no
// quota) left.
bool isNoSpaceError(const std::error_code& error);

// Steps of a durable write that tests stop a process between (see setDurableStepHook); called
// with the step's name after each of its writes is done.
using DurableStepHook = std::function<void(std::string_view step)>;
void setDurableStepHook(DurableStepHook hook);
void durableStep(std::string_view step);

}  // namespace kv::platform
