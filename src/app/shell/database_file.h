#pragma once
// The whole business database file as it travels to and from the server: read (with its log
// folded in) and encoded in Base64, or decoded and put in place of the local file. Both run on
// the database worker; results come back on the user-interface thread.
#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "db/database.h"

namespace kv::app {

// What start-up needs to know: the fault of the book file at the one database path, empty when
// it opens soundly or when there is no book yet.
std::string damagedBookFault();

// The file at the one database path, in standard Base64 with padding.
void readDatabaseBase64(QObject* context, std::function<void(std::string)> done,
                        std::function<void(const std::string&)> failed);

// The signed-in user a book must belong to: the mobile number signed in with and the user's
// uuid (as the server gave it at sign-in, else the local user row's); none while nobody is
// signed in.
std::optional<kv::db::BookOwner> signedInOwner();

// Sends the application to the recovery screen when a statement meets a damaged book file
// (SQLite's corrupt or not-a-database errors), from any thread, once until the book is replaced.
void watchForDamagedBook();

// Decodes the text (strictly: anything but Base64 fails) and replaces the database file with
// it. The new file is checked before it is moved into place (while someone is signed in, it must
// be that user's book: signedInOwner) and the old one is kept as a copy; on any failure the old
// file stays and `failed` gets the reason.
void installDatabaseBase64(const std::string& base64, QObject* context, std::function<void()> done,
                           std::function<void(const std::string&)> failed);

// The same for bytes read from a file.
void installDatabaseBytes(std::string bytes, QObject* context, std::function<void()> done,
                          std::function<void(const std::string&)> failed);
// The same for the bytes of a file, read from the disk as they are checked (never held whole).
void installDatabaseFile(const QString& file, QObject* context, std::function<void()> done,
                         std::function<void(const std::string&)> failed);

}  // namespace kv::app
