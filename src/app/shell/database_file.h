#pragma once
// The whole business database file as it travels to and from the server: read (with its log
// folded in) and encoded in Base64, or decoded and put in place of the local file. Both run on
// the database worker; results come back on the user-interface thread.
#include <functional>
#include <string>

#include <QObject>

namespace kv::app {

// What start-up needs to know: the fault of the book file at the one database path, empty when
// it opens soundly or when there is no book yet.
std::string damagedBookFault();

// The file at the one database path, in standard Base64 with padding.
void readDatabaseBase64(QObject* context, std::function<void(std::string)> done,
                        std::function<void(const std::string&)> failed);

// Decodes the text (strictly: anything but Base64 fails) and replaces the database file with
// it. The new file is checked before it is moved into place and the old one is kept as a copy;
// on any failure the old file stays and `failed` gets the reason.
void installDatabaseBase64(const std::string& base64, QObject* context, std::function<void()> done,
                           std::function<void(const std::string&)> failed);

// The same for bytes read from a file.
void installDatabaseBytes(std::string bytes, QObject* context, std::function<void()> done,
                          std::function<void(const std::string&)> failed);
// The same for the bytes of a file, read from the disk as they are checked (never held whole).
void installDatabaseFile(const QString& file, QObject* context, std::function<void()> done,
                         std::function<void(const std::string&)> failed);

}  // namespace kv::app
