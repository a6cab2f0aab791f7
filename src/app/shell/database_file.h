#pragma once
// The whole business database file as it travels to and from the server: copied (with its log
// folded in) and sent from the copy, or decoded and put in place of the local file. Both run on
// the database worker; results come back on the user-interface thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "db/database.h"
#include "shell/api_service.h"

namespace kv::app {

// What start-up needs to know when the book could not be read: what keeps it from opening.
struct BookProblem {
  enum class Kind {
    none,         // it opens soundly (or there is no book yet)
    damaged,      // the file is damaged: the recovery screen offers what can take its place
    outOfDate,    // a table could not be brought up to date: the same, with the reason
    cannotWrite,  // a sound book that cannot be written (read-only, a full disk): said, no replacement
  };
  Kind kind = Kind::none;
  std::string message;  // the plain reason for the user (none for a damaged book)
};
// Opens the book (creating it when there is none) and tells what keeps it from opening, or checks
// it whole when it opens: a read may have met damage the opening did not. Runs on the worker.
BookProblem bookProblem();
// The fault of the book file at the one database path (bookProblem's damaged), empty when it is
// not damaged or when there is no book yet.
std::string damagedBookFault();

// A copy of the book as it stood at one moment (its log folded in), in a working file of the data
// folder ("sync/backup-*", its owner's only): a cloud backup sends it piece by piece from the disk
// while the book goes on being written, and never holds it whole. The file goes with the last
// reference; one that a stopped process left goes at the next start (removeChangeSetsLeftBehind).
class BookSnapshot final : public BackupBytes {
 public:
  // Takes the copy now, on the calling thread (the database worker's; a test's when the worker is
  // idle). Throws std::runtime_error with a plain reason when it cannot (a full disk says so).
  static std::shared_ptr<const BookSnapshot> take();
  ~BookSnapshot() override;
  BookSnapshot(const BookSnapshot&) = delete;
  BookSnapshot& operator=(const BookSnapshot&) = delete;

  std::int64_t size() const override { return size_; }
  QByteArray read(std::int64_t offset, std::int64_t length) const override;
  const std::string& path() const { return path_; }

 private:
  BookSnapshot(std::string path, int fd, std::int64_t size) : path_(std::move(path)), fd_(fd), size_(size) {}
  std::string path_;
  int fd_;
  std::int64_t size_;
};

// Takes a BookSnapshot on the database worker; `done` gets it on the user-interface thread.
void snapshotDatabase(QObject* context, std::function<void(std::shared_ptr<const BookSnapshot>)> done,
                      std::function<void(const std::string&)> failed);

// The answer to an upload of the whole book (uploadBook), read the one way for every caller.
struct BookUploadAnswer {
  enum class Kind {
    accepted,  // the server keeps it; `message` is its text
    conflict,  // the server holds a backup the book does not descend from: `conflict`
    refused,   // any other answer; `message` is the server's text, else a plain one
  };
  Kind kind = Kind::refused;
  std::string message;
  std::optional<BackupConflict> conflict;
};

// Sends a copy of the book to the cloud backup (LoginService::sendDbToStorage), named as descending
// from `replacing` when given, else from the backup the book is known to descend from, else from
// none (kNoBackupBase). The book's latest change is read on the worker first and the copy taken
// there; `sending` is called (on the user-interface thread) as the copy starts to go out. When the
// server accepts it, the backup it names becomes the book's known base before `answered` is told.
// `failed` gets a plain reason when the copy could not be made or the transfer failed.
void uploadBook(LoginService& upload, const std::string& mobile, std::optional<std::string> replacing,
                QObject* context, std::function<void()> sending,
                std::function<void(const BookUploadAnswer&)> answered, std::function<void(const std::string&)> failed);

// The schema update's request: a copy of the book taken on the worker (a BookSnapshot) posted to
// "/user/business/updateSchema" as the database exchange of the mobile number, the business uuid
// and the copy's Base64 text, made as it goes out (ApiService::postDatabaseExchange): neither the
// book nor its text is held whole. The copy goes when the request ends. A copy that cannot be
// made fails as a TransportError with its plain reason. `done` gets the answer's data.user.
void postBookForSchemaUpdate(ApiService& api, const std::string& mobile, const std::string& businessUuid,
                             QObject* context, OnData done, OnError failed);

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
