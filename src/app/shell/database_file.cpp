#include "shell/database_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <span>
#include <utility>

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "data/data_sync.h"
#include "data/session.h"
#include "shell/connectivity.h"
#include "shell/database_worker.h"
#include "db/book_check.h"
#include "db/database.h"
#include "db/file_fault.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/picked_file.h"
#include "shell/routes.h"
#include "shell/session_events.h"
#include "shell/startup.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/key_value_store.h"
#include "platform/uuid.h"
#include "platform/log.h"

namespace kv::app {

std::string damagedBookFault() {
  const std::filesystem::path book = kv::db::databasePath();
  std::error_code ec;
  if (!std::filesystem::exists(book, ec)) return {};  // no book yet: nothing to recover
  return kv::db::databaseFileFault(book);
}

BookProblem bookProblem() {
  using Kind = BookProblem::Kind;
  const std::filesystem::path book = kv::db::databasePath();
  const std::filesystem::path folder = kv::platform::applicationDataFolder();
  // Why the book cannot be written: the folder's own reason when the folder cannot be written
  // (with its name), else the book's file.
  // The screen that says so offers to try again.
  const std::string then = "then choose \"Try again\"";
  const auto cannotWrite = [&](std::error_code error) {
    std::string message = dataFolderProblem(folder, error, then);
    if (message.empty()) message = dataFolderProblem(book.parent_path(), error, then);
    if (message.empty())
      message = "Kv Lumo cannot write to your books in " + book.string() +
                ": the file is read-only. Make it writable for your user, " + then + ".";
    return BookProblem{Kind::cannotWrite, message};
  };
  // A damaged book and its side files are set apart byte for byte before anything here opens
  // it (an opening folds its log into it): with a log it is checked on copies, without one read
  // as unchanging.
  const auto setApartIfDamaged = [&book]() -> bool {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(book, ec)) return false;
    const auto logSize = std::filesystem::file_size(book.string() + "-wal", ec);
    const std::optional<std::string> fault = !ec && logSize > 0 ? faultOnCopies(book, true) : damagedBookFault();
    if (!fault || fault->empty() || *fault == kv::db::kBookCheckTooLong) return false;
    try {
      const auto copy = kv::db::setApartForRecovery(book);
      kv::platform::debugLog("The damaged book was set apart with its side files as " + copy.string());
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("The damaged book was not set apart: ") + e.what());
    }
    return true;
  };
  if (setApartIfDamaged()) return {Kind::damaged, {}};
  try {
    kv::db::DatabaseModel(book).open();
  } catch (const kv::db::DatabaseError& e) {
    kv::platform::debugLog(std::string("The book cannot be opened: ") + e.what());
    switch (e.kind()) {
      case kv::db::DatabaseError::Kind::damaged:
        return {Kind::damaged, {}};
      case kv::db::DatabaseError::Kind::outOfDate:
        return {Kind::outOfDate,
                "Kv Lumo could not bring your books up to date for this version" +
                    (e.subject().empty() ? std::string() : " (their table \"" + e.subject() + "\" could not be changed)") +
                    ", so it cannot open them."};
      case kv::db::DatabaseError::Kind::cannotWrite:
        return cannotWrite({});
      case kv::db::DatabaseError::Kind::noSpace:
        return cannotWrite(std::make_error_code(std::errc::no_space_on_device));
      case kv::db::DatabaseError::Kind::other:
        break;
    }
    if (!damagedBookFault().empty()) return {Kind::damaged, {}};
    // Neither damaged nor out of date: a folder that cannot be written says so; anything else is
    // the caller's own failure to tell.
    if (std::string message = dataFolderProblem(folder, {}, then); !message.empty()) return {Kind::cannotWrite, message};
    return {};
  }
  return {};
}

std::shared_ptr<const BookSnapshot> BookSnapshot::take() {
  const auto book = kv::db::databasePath();
  const std::filesystem::path folder = changeSetFolder().toStdString();
  const std::filesystem::path copy = folder / ("backup-" + kv::platform::uuidV1() + ".db");
  std::error_code why;
  int in = -1, out = -1;
  try {
    kv::platform::makePrivateFolder(folder);
    kv::db::DatabaseModel::close(book);  // folds the log into the file
    in = ::open(book.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat seen {};
    if (in < 0 || ::fstat(in, &seen) != 0 || !S_ISREG(seen.st_mode)) {
      why = std::error_code(errno, std::generic_category());
      throw std::runtime_error("The file " + book.string() + " cannot be opened");
    }
    out = kv::platform::createPrivateFile(copy);
    if (out < 0 || !kv::platform::copyBytes(in, out, seen.st_size)) {
      why = std::error_code(errno, std::generic_category());
      throw std::runtime_error("The copy " + copy.string() + " could not be written");
    }
    ::close(in);
    in = -1;
    if (::close(std::exchange(out, -1)) != 0) {
      why = std::error_code(errno, std::generic_category());
      throw std::runtime_error("The copy " + copy.string() + " could not be written");
    }
    const int reader = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (reader < 0) {
      why = std::error_code(errno, std::generic_category());
      throw std::runtime_error("The copy " + copy.string() + " cannot be opened");
    }
    return std::shared_ptr<const BookSnapshot>(new BookSnapshot(copy.string(), reader, seen.st_size));
  } catch (const std::exception& e) {
    if (const auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) why = f->code();
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    // The file system's words go to the log; the user reads plain ones.
    kv::platform::debugLog(std::string("The book was not copied for its backup: ") + e.what());
    if (why && kv::platform::isNoSpaceError(why))
      throw std::runtime_error("The backup could not be prepared: there is no room on the disk for a copy of the book");
    throw std::runtime_error("The database file could not be read");
  }
}

BookSnapshot::~BookSnapshot() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

QByteArray BookSnapshot::read(std::int64_t offset, std::int64_t length) const {
  length = std::clamp<std::int64_t>(std::min(length, size_ - offset), 0, size_);
  QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
  std::int64_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, static_cast<std::size_t>(length - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("The copy of the book " + path_ + " could not be read");
    got += n;
  }
  return bytes;
}

void snapshotDatabase(QObject* context, std::function<void(std::shared_ptr<const BookSnapshot>)> done,
                      std::function<void(const std::string&)> failed) {
  DatabaseWorker::instance().run<std::shared_ptr<const BookSnapshot>>(context, [] { return BookSnapshot::take(); },
                                                                      std::move(done), std::move(failed));
}

void postBookForSchemaUpdate(ApiService& api, const std::string& mobile, const std::string& businessUuid,
                             QObject* context, OnData done, OnError failed) {
  QPointer<ApiService> client(&api);
  QPointer<QObject> guard(context);
  snapshotDatabase(
      context,
      [client, guard, mobile, businessUuid, done, failed](std::shared_ptr<const BookSnapshot> copy) {
        if (!client || !guard) return;
        client->postDatabaseExchange(QStringLiteral("/user/business/updateSchema"), mobile, businessUuid,
                                     std::move(copy), guard, done, failed);
      },
      [failed](const std::string& why) {
        if (failed) failed(TransportError{why, 0});
      });
}

namespace {
BookUploadAnswer readUploadAnswer(const Json& envelope) {
  BookUploadAnswer answer;
  answer.message = kv::asText(envelope.value("message", Json())).value_or("");
  const auto status = envelope.find("status");
  if (status != envelope.end() && status->is_number() && status->get<double>() == 200) {
    answer.kind = BookUploadAnswer::Kind::accepted;
  } else if (auto conflict = BackupConflict::fromEnvelope(envelope)) {
    answer.kind = BookUploadAnswer::Kind::conflict;
    answer.conflict = std::move(conflict);
  } else {
    answer.kind = BookUploadAnswer::Kind::refused;
    if (answer.message.empty()) answer.message = "The server refused the backup";
  }
  return answer;
}
}  // namespace

void uploadBook(LoginService& upload, const std::string& mobile, std::optional<std::string> replacing,
                QObject* context, std::function<void()> sending,
                std::function<void(const BookUploadAnswer&)> answered, std::function<void(const std::string&)> failed) {
  std::string base = kNoBackupBase;
  if (replacing)
    base = *replacing;
  else if (const auto known = kv::data::cloudBackupBase(*kv::platform::keyValueStore()))
    base = known->backupId;
  QPointer<LoginService> client(&upload);
  DatabaseWorker::instance().run<std::int64_t>(
      context, [] { return kv::data::latestBookChange(); },
      [client, context, mobile, base, sending, answered, failed](std::int64_t changedAt) {
        snapshotDatabase(
            context,
            [client, context, mobile, base, sending, answered, failed, changedAt](std::shared_ptr<const BookSnapshot> book) {
              if (!client) return;
              if (sending) sending();
              client->sendDbToStorage(
                  mobile, book, context,
                  [answered, changedAt](const Json& envelope) {
                    const BookUploadAnswer answer = readUploadAnswer(envelope);
                    if (answer.kind == BookUploadAnswer::Kind::accepted) {
                      const Json data = envelope.value("data", Json::object());
                      const Json user = data.is_object() ? data.value("user", Json()) : Json();
                      if (const auto id = kv::asText(user.is_object() ? user.value("backupId", Json()) : Json()))
                        kv::data::storeCloudBackupBase(*kv::platform::keyValueStore(), {*id, changedAt});
                    }
                    answered(answer);
                  },
                  [failed](const ApiError& e) { failed(errorText(e)); }, base);
            },
            failed);
      },
      failed);
}

std::optional<kv::db::BookOwner> signedInOwner() {
  const auto store = kv::platform::keyValueStore();
  if (!store) return std::nullopt;
  // The sign-in's keys: the number signed in with and the uuid the server gave for it.
  const auto mobile = store->getString("phoneNumber");
  if (!mobile || mobile->empty()) return std::nullopt;
  kv::db::BookOwner owner;
  owner.mobile = *mobile;
  owner.userUuid = store->getString("userUUID").value_or("");
  if (owner.userUuid.empty()) {
    const auto user = kv::data::currentUser();
    if (user.mobile == mobile && user.uuid) owner.userUuid = *user.uuid;
  }
  return owner;
}

namespace {
// Set while the recovery screen is asked for; cleared when a book takes the damaged one's place.
std::atomic<bool>& damagedBookShown() {
  static std::atomic<bool> shown{false};
  return shown;
}
}  // namespace

void watchForDamagedBook() {
  damagedBookShown() = false;
  kv::db::setDamagedFileHandler([](const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::equivalent(file, kv::db::databasePath(), ec)) return;  // a copy or a file offered
    if (damagedBookShown().exchange(true)) return;
    // Set apart byte for byte with its side files now, on the thread that met the damage, before
    // its connection closes (a close folds the log into the book) or anything replaces it.
    try {
      const auto copy = kv::db::setApartForRecovery(kv::db::databasePath());
      kv::platform::debugLog("The damaged book was set apart with its side files as " + copy.string());
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("The damaged book was not set apart: ") + e.what());
    }
    QMetaObject::invokeMethod(
        qApp,
        [] {
          Navigator* navigator = rootNavigator();
          if (!navigator) {
            damagedBookShown() = false;
            return;
          }
          kv::platform::debugLog("The book on this computer is damaged: the recovery screen is shown");
          // What was loaded from the book goes with it (the menu beside the screens too).
          announceSessionChange();
          if (navigator->currentRoute() != QLatin1String(routes::databaseRecovery))
            navigator->replaceAll(QString::fromLatin1(routes::databaseRecovery));
        },
        Qt::QueuedConnection);
  });
}

namespace {
// A replacement never meets a synchronisation of the book it replaces: the one under way is
// stopped (its collector, which reads the book on connections of its own, joined) before the
// book is put in place, and the next one sends the new book whole. (A collection begun after this
// gives up once the replacement waits for its readers.)
void stopSyncsBeforeReplacing() {
  InternetConnectivityChecker::instance().stopSyncs();
}
}  // namespace

void installDatabaseBytes(std::string bytes, QObject* context, std::function<void()> done,
                          std::function<void(const std::string&)> failed) {
  stopSyncsBeforeReplacing();
  DatabaseWorker::instance().run<bool>(
      context,
      [bytes = std::move(bytes), owner = signedInOwner()] {
        kv::data::writeToDatabase(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                  owner ? &*owner : nullptr);
        damagedBookShown() = false;
        return true;
      },
      [done = std::move(done)](bool) {
        // Another book: what was loaded from the old one is stale.
        announceSessionChange();
        if (done) done();
      },
      std::move(failed));
}

void installDatabaseFile(const QString& file, QObject* context, std::function<void()> done,
                         std::function<void(const std::string&)> failed) {
  stopSyncsBeforeReplacing();
  DatabaseWorker::instance().run<bool>(
      context,
      [file, owner = signedInOwner()] {
        // Only an ordinary file (never a FIFO or a device, which would hold the worker, nor a
        // link at the name) is read, in pieces as it is copied beside the book: never held whole.
        PickedFile picked = PickedFile::open(file, kBookFileBytesLimit);
        if (!picked.isOpen()) throw std::runtime_error(picked.refusal().toStdString());
        kv::data::writeToDatabase(picked.descriptor(), picked.size(), owner ? &*owner : nullptr);
        damagedBookShown() = false;
        return true;
      },
      [done = std::move(done)](bool) {
        announceSessionChange();
        if (done) done();
      },
      std::move(failed));
}

void installDatabaseBase64(const std::string& base64, QObject* context, std::function<void()> done,
                           std::function<void(const std::string&)> failed) {
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) {
    // Reported after the caller's own steps, as any other outcome.
    DatabaseWorker::instance().run<bool>(
        context, []() -> bool { throw std::runtime_error("The database sent by the server is not valid Base64"); }, {},
        std::move(failed));
    return;
  }
  installDatabaseBytes(decoded.decoded.toStdString(), context, std::move(done), std::move(failed));
}

}  // namespace kv::app
