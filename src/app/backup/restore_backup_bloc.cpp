#include "backup/restore_backup_bloc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "backup/recovery_screen.h"
#include "shell/ardeno_app.h"
#include "shell/connectivity.h"
#include "data/session.h"
#include "shell/database_file.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "shell/formats.h"
#include "login/login_bloc.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/picked_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/uuid.h"
#include "shell/routes.h"
#include "shell/session_events.h"
#include "shell/snack_bar.h"

namespace kv::app::backup {

namespace fs = std::filesystem;
namespace keys = login::keys;

namespace {

kv::platform::KeyValueStore& store() { return *kv::platform::keyValueStore(); }

constexpr bool backupFilesExistHere() {
#if defined(_WIN32) || defined(Q_OS_MACOS) || defined(__APPLE__)
  return false;
#else
  return true;
#endif
}

std::int64_t modifiedMillis(const fs::path& file) {
  const auto written = fs::last_write_time(file);
  const auto system = std::chrono::file_clock::to_sys(written);
  return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

QString backedUpAt(std::int64_t millis) {
  return QStringLiteral("Backed up at ") + formatDateMillis(millis, dateAndTimeFormat);
}

}  // namespace

fs::path backupFolder() { return kv::platform::applicationDataFolder() / "backups"; }

std::optional<fs::path> backupFile(const std::string& uuid, bool automatic) {
  if (!kv::platform::isUuidText(uuid)) return std::nullopt;
  return backupFolder() / ((automatic ? "RE_ZARIRARO_AUTO_" : "RE_ZARIRARO_") + uuid + ".db");
}

void fetchCloudBackup(ApiService& api, const std::string& mobile, QObject* context,
                      std::function<void(FetchedBackup)> done, std::function<void(const std::string&)> failed) {
  // In pieces of whole Base64 groups, each asked for once the one before has come, from where it
  // ended and sized by how the ones before came (PieceSizer), into a working file of the data
  // folder (its owner's only, removed when the restore is done; one a stopped process left goes
  // at the next start): the book is never held whole as text.
  struct Transfer {
    explicit Transfer(PieceSizer s) : sizer(s) {}
    std::shared_ptr<QTemporaryFile> file = std::make_shared<QTemporaryFile>(changeSetFolder() + QStringLiteral("/restore-XXXXXX.db"));
    std::int64_t offset = 0;
    std::int64_t size = -1;  // unknown before the first piece
    Json version;
    std::string dbVersion;
    std::string backupId;
    PieceSizer sizer;
    // The user it is brought back for, from its first piece to its last.
    std::shared_ptr<TransferOwner> owner = TransferOwner::begin();
  };
  auto transfer = std::make_shared<Transfer>(PieceSizer(api.settings().timeoutMs, api.settings().pieces));
  bool folder = true;
  try {
    kv::platform::makePrivateFolder(changeSetFolder().toStdString());
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("The restore's folder could not be made: ") + e.what());
    folder = false;
  }
  if (!folder || !transfer->file->open()) {
    kv::platform::debugLog("The restore's file could not be made: " + transfer->file->errorString().toStdString());
    QTimer::singleShot(0, context, [failed] { failed("The backup could not be brought back. Please try again."); });
    return;
  }
  auto finished = [transfer, done, failed] {
    if (!transfer->file->flush() || transfer->file->size() != transfer->size) {
      failed(kUnreadableBackupAnswer);
      return;
    }
    transfer->file->close();
    done(FetchedBackup{transfer->file, transfer->backupId, transfer->dbVersion});
  };
  QPointer<ApiService> client(&api);
  auto fetch = std::make_shared<std::function<void()>>();
  *fetch = [=, weak = std::weak_ptr<std::function<void()>>(fetch)]() {
    auto again = weak.lock();
    if (!client || !again) return;
    if (transfer->owner->stopped()) {
      failed(kTransferStopped);
      return;
    }
    const std::int64_t offset = transfer->offset;
    const std::size_t asked = transfer->sizer.next();
    ApiService::Body body(QByteArray::fromStdString(databaseExchange(mobile, "", "").dump()));
    body.piece = true;
    body.owner = transfer->owner;
    body.headers.emplace_back("x-transfer-offset", QByteArray::number(static_cast<qint64>(offset)));
    body.headers.emplace_back("x-transfer-piece-bytes", QByteArray::number(static_cast<qint64>(asked)));
    // A piece is asked for as it is: a server that packs its answers at its slowest setting spent
    // about ten seconds on each piece of a large book (a restore of 186 MB took over a quarter of an
    // hour) to save a little of a transfer that is local or fast anyway.
    body.headers.emplace_back("Accept-Encoding", "identity");
    QElapsedTimer took;
    took.start();
    client->makePostRequestBody(
        QStringLiteral("/user/business/restore"), body, context,
        [=](const Json& user) {
          DatabaseAnswer answer;
          std::optional<std::int64_t> at, size;
          try {
            answer = DatabaseAnswer::fromMap(user);
            at = kv::asInteger(user.value("offset", Json()));
            size = kv::asInteger(user.value("size", Json()));
          } catch (const std::exception& e) {
            // The reader's words name fields of the exchange: for the log only.
            kv::platform::debugLog(std::string("The restore answer was not read: ") + e.what());
            failed(kUnreadableBackupAnswer);
            return;
          }
          auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(answer.dataString),
                                                        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
          const bool whole = !user.contains("size") && offset == 0;  // a server that answers with the whole book at once
          if (whole) {
            at = 0;
            size = decoded ? decoded.decoded.size() : 0;
          }
          const Json version = user.value("dbLastTimestamp", Json());
          if (!decoded || decoded.decoded.isEmpty() || !at || *at != offset || !size ||
              offset + decoded.decoded.size() > *size ||
              (transfer->size >= 0 && (*size != transfer->size || version != transfer->version))) {
            kv::platform::debugLog("The restore's piece at " + std::to_string(offset) + " does not fit the pieces before it");
            failed(offset > 0 ? "The backup changed while it was brought back. Please try again."
                              : kUnreadableBackupAnswer);
            return;
          }
          transfer->size = *size;
          transfer->version = version;
          transfer->dbVersion = answer.dbVersion;
          transfer->backupId = kv::asText(user.value("backupId", Json())).value_or("");
          if (transfer->file->write(decoded.decoded) != decoded.decoded.size()) {
            kv::platform::debugLog("The restore's file could not be written: " + transfer->file->errorString().toStdString());
            failed("The backup could not be brought back. Please try again.");
            return;
          }
          transfer->sizer.answered(static_cast<std::size_t>(decoded.decoded.size()), took.elapsed());
          transfer->offset += decoded.decoded.size();
          if (client) emit client->downloadProgress(transfer->offset, transfer->size);
          if (transfer->offset < transfer->size) {
            (*again)();
            return;
          }
          finished();
        },
        [failed](const ApiError& e) { failed(errorText(e)); });
  };
  (*fetch)();
}

void rememberCloudBackup(const std::string& backupId, QObject* context, std::function<void()> done) {
  if (backupId.empty()) {
    if (done) done();
    return;
  }
  DatabaseWorker::instance().run<std::int64_t>(
      context, [] { return kv::data::latestBookChange(); },
      [backupId, done](std::int64_t changedAt) {
        kv::data::storeCloudBackupBase(store(), {backupId, changedAt});
        if (done) done();
      },
      [done](const std::string& why) {
        kv::platform::debugLog("The book's descent from its cloud backup was not noted: " + why);
        if (done) done();
      });
}

void restoreCloudBackup(ApiService& api, const std::string& mobile, QObject* context, std::function<void()> done,
                        std::function<void(const std::string&)> failed) {
  fetchCloudBackup(
      api, mobile, context,
      [context, done, failed](FetchedBackup fetched) {
        installDatabaseFile(
            fetched.file->fileName(), context,
            [context, done, fetched] {
              store().setString(keys::dbVersion, fetched.dbVersion);
              // The book descends from that backup now.
              rememberCloudBackup(fetched.backupId, context, done);
            },
            [failed, fetched](const std::string& why) { failed(why); });
      },
      failed);
}

void keepCloudBackupHere(ApiService& api, const std::string& mobile, QObject* context, std::function<void()> done,
                         std::function<void(const std::string&)> failed) {
  fetchCloudBackup(
      api, mobile, context,
      [context, done, failed](FetchedBackup fetched) {
        DatabaseWorker::instance().run<bool>(
            context,
            [fetched, owner = signedInOwner()] {
              const fs::path file = fetched.file->fileName().toStdString();
              // The checks a replacement makes: only a sound book of the signed-in user is kept.
              if (std::string why = kv::db::businessBookProblem(file); !why.empty()) throw std::runtime_error(why);
              if (owner)
                if (std::string why = kv::db::bookOwnerProblem(file, *owner); !why.empty()) throw std::runtime_error(why);
              kv::db::keepBookAsCopy(file, kv::db::databasePath());
              return true;
            },
            [done](bool) {
              if (done) done();
            },
            failed);
      },
      failed);
}

RestoreBackupBloc::RestoreBackupBloc(ApiService& api, LoginService& upload, NavigatorSource navigator, QObject* parent)
    : BlocBase(std::make_shared<const LoadingState>(""), parent),
      api_(api),
      upload_(upload),
      navigator_(std::move(navigator)) {
  if (!navigator_) navigator_ = [] { return rootNavigator(); };
  on<GetLocalBackUp>([this](const GetLocalBackUp& e) { getLocalBackUp(e); });
  on<MakeBackup>([this](const MakeBackup& e) {
    switch (e.type) {
      case BackupTypes::cloud:
        cloudBackup(e.mobile);
        break;
      case BackupTypes::local:
        fileBackup(false);
        break;
      case BackupTypes::auto_:
        fileBackup(true);
        break;
    }
  });
  on<RestoreBackup>([this](const RestoreBackup& e) { restore(e); });
  on<ResolveBackupConflict>([this](const ResolveBackupConflict& e) { resolveConflict(e.keepThisComputersBook); });
  on<KeepLocalBook>([this](const KeepLocalBook&) { keepLocalBook(); });
}

LocalBook readLocalBook() {
  LocalBook book;
  const fs::path file = kv::db::databasePath();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return book;
  const auto id = kv::db::readBookIdentity(file);
  if (!id) return book;
  const auto user = store().getString(keys::userUUID);
  const auto business = store().getString(keys::defaultBusiness);
  book.usersBook = id->userUuid.empty() ? business && !business->empty() && id->businessUuid == *business
                                        : user && id->userUuid == *user;
  if (!book.usersBook) {
    // Another account's business, signed out of with changes its cloud backup does not hold: a
    // restore puts it aside for them (offered to them among their earlier books), said first.
    if (id->userUuid.empty() && !id->businessUuid.empty()) {
      const std::int64_t changedAt = kv::data::latestBookChange();
      const auto base = kv::data::cloudBackupBase(store());
      book.othersUnsentWork = base ? changedAt > base->changedAt : changedAt > 0;
    }
    return book;
  }
  book.businessName = id->businessName;
  book.changedAt = kv::data::latestBookChange();
  // Changes since the cloud backup it descends from; any change at all when its descent is not known.
  const auto base = kv::data::cloudBackupBase(store());
  book.unsentChanges = base ? book.changedAt > base->changedAt : book.changedAt > 0;
  return book;
}

void adoptSignedOutBook() {
  const auto user = store().getString(keys::userUUID);
  const auto mobile = store().getString(keys::phoneNumber);
  const auto business = store().getString(keys::defaultBusiness);
  if (!user || !mobile || !business || business->empty()) return;
  const fs::path file = kv::db::databasePath();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  const auto id = kv::db::readBookIdentity(file);
  if (!id || !id->userUuid.empty() || id->businessUuid != *business) return;
  const auto r = kv::db::RE_ZARIRAROdb().executeBatch(
      {{"INSERT INTO users (uuid, mobile, default_business, setup_flag, active) VALUES (?, ?, ?, 1, 1)",
        {*user, *mobile, *business}}});
  if (!r.success) throw std::runtime_error("The book on this computer could not be opened for you");
}

bool RestoreBackupBloc::askForPermission(bool showMessage, bool askIfNeeded, const std::string& messagePrefix) {
  // This desktop has no storage permission to ask for: backup files are allowed wherever they
  // exist at all.
  (void)showMessage;
  (void)askIfNeeded;
  (void)messagePrefix;
  return backupFilesExistHere();
}

std::optional<FileDetail> RestoreBackupBloc::cloudEntry() const {
  // The time the server gave at sign-in for the user's backup (and the one a backup from here
  // stored): without it the server keeps no backup of the user's, and none is said to be found.
  const std::optional<std::int64_t> at = store().getInt(keys::dbLastTimestamp);
  if (!at) return std::nullopt;
  return FileDetail{std::nullopt, QStringLiteral("Cloud Back up found"), backedUpAt(*at), QStringLiteral("cloud")};
}

void RestoreBackupBloc::getLocalBackUp(const GetLocalBackUp& event) {
  const bool files = askForPermission(true, true, "Unable to fetch local backups");
  emitState<LoadingState>("Loading backups...");
  // The books kept on this computer and the book itself are read on the worker (each copy is
  // checked as a restore would check it).
  struct Found {
    std::vector<FileDetail> files;
    std::vector<EarlierCopy> earlier;
    LocalBook local;
  };
  DatabaseWorker::instance().run<Found>(
      this,
      [uuid = event.uuid, files, owner = signedInOwner()] {
        Found found;
        if (files)
          for (bool automatic : {true, false}) {
            const auto file = backupFile(uuid, automatic);
            std::error_code ec;
            if (!file || !fs::is_regular_file(*file, ec)) continue;
            found.files.push_back(FileDetail{*file,
                                             automatic ? QStringLiteral("Auto backup found from your phone")
                                                       : QStringLiteral("Manual backup found from your phone"),
                                             backedUpAt(modifiedMillis(*file)),
                                             automatic ? QStringLiteral("save") : QStringLiteral("phone")});
          }
        // The books this computer put aside when another took their place: the user's only.
        if (owner) found.earlier = soundEarlierCopies(owner);
        found.local = readLocalBook();
        return found;
      },
      [this](Found found) {
        list_.clear();
        if (auto cloud = cloudEntry()) list_.push_back(std::move(*cloud));
        for (FileDetail& f : found.files) list_.push_back(std::move(f));
        for (const EarlierCopy& copy : found.earlier)
          list_.push_back(FileDetail{copy.file,
                                     copy.businessName.empty() ? QStringLiteral("Earlier book on this computer")
                                                               : QStringLiteral("Earlier book: ") +
                                                                     QString::fromStdString(copy.businessName),
                                     QStringLiteral("Put aside on ") + formatDateMillis(copy.savedAt, dateAndTimeFormat),
                                     QStringLiteral("document")});
        localBook_ = found.local;
        emitState<FetchedDataFromStorage>();
      },
      [this](const std::string& why) {
        kv::platform::debugLog("The backups on this computer were not listed: " + why);
        list_.clear();
        if (auto cloud = cloudEntry()) list_.push_back(std::move(*cloud));
        localBook_ = {};
        emitState<FetchedDataFromStorage>();
      });
}

void RestoreBackupBloc::cloudBackup(const std::string& mobile, std::optional<std::string> replacing) {
  emitState<LoadingState>("Backing up data to cloud...");
  if (mobile.empty()) {
    emitState<ErrorState>("The signed-in mobile number is not known");
    return;
  }
  kv::app::uploadBook(
      upload_, mobile, std::move(replacing), this,
      [this] { showProgress(upload_.client(), &ApiService::uploadProgress, "Backing up data to cloud..."); },
      [this, mobile](const BookUploadAnswer& answer) {
        endProgress();
        switch (answer.kind) {
          case BookUploadAnswer::Kind::accepted:
            // Only a backup the server accepted moves the time on.
            store().setInt(keys::dbLastTimestamp, kv::platform::nowMillis());
            emitState<DataRestoredBackedUpState>(answer.message);
            break;
          case BookUploadAnswer::Kind::conflict:
            conflict_ = *answer.conflict;
            conflictMobile_ = mobile;
            emitState<BackupConflictState>(*answer.conflict);
            break;
          case BookUploadAnswer::Kind::refused:
            emitState<ErrorState>(answer.message);
            break;
        }
      },
      [this](const std::string& why) {
        endProgress();
        emitState<ErrorState>(why);
      });
}

void RestoreBackupBloc::resolveConflict(bool keepThisComputersBook) {
  if (!conflict_) return;
  const BackupConflict conflict = *conflict_;
  conflict_.reset();
  if (!keepThisComputersBook) {
    emitState<DataRestoredBackedUpState>("The cloud backup was kept. This computer's book was not backed up.");
    return;
  }
  // The book the cloud holds now is kept on this computer first, so that nothing is lost: it is
  // offered among the earlier books.
  emitState<LoadingState>("Keeping the cloud backup on this computer...");
  const std::string mobile = conflictMobile_;
  keepCloudBackupHere(
      api_, mobile, this, [this, mobile, conflict] { cloudBackup(mobile, conflict.backupId); },
      [this](const std::string& why) { emitState<ErrorState>(why); });
}

void RestoreBackupBloc::keepLocalBook() {
  emitState<LoadingState>("Opening this computer's book...");
  DatabaseWorker::instance().run<bool>(
      this,
      [] {
        adoptSignedOutBook();
        if (!readLocalBook().usersBook) throw std::runtime_error("The book on this computer is not yours");
        return true;
      },
      [this](bool) {
        // The version is left as it is: a book not updated yet is updated at the next start.
        // Another user on the book now: what was loaded before is stale.
        announceSessionChange();
        if (Navigator* n = navigator_()) n->replaceAll(QString::fromLatin1(routes::dashboard));
        emitState<DataRestoredBackedUpState>("This computer's book was kept");
      },
      [this](const std::string& why) { emitState<ErrorState>(why); });
}

void RestoreBackupBloc::showProgress(ApiService& client, void (ApiService::*signal)(qint64, qint64),
                                     std::string message) {
  endProgress();
  progress_ = connect(&client, signal, this, [this, message = std::move(message)](qint64 done, qint64 total) {
    if (total <= 0 || done < 0) return;
    const auto percent = static_cast<int>(std::min<qint64>(100, done * 100 / total));
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    emitState<LoadingState>(message + " " + std::to_string(percent) + "%");
  });
}

void RestoreBackupBloc::endProgress() {
  disconnect(progress_);
  shownPercent_ = -1;
}

void RestoreBackupBloc::fileBackup(bool automatic) {
  if (automatic) {
    if (!askForPermission(false, false, "")) return;
  } else {
    if (!askForPermission(true, true, "Unable to make backup")) return;
    emitState<LoadingState>("Making local backup...");
  }
  const auto uuid = kv::data::currentUser().uuid;
  DatabaseWorker::instance().run<bool>(
      this,
      [uuid, automatic] {
        if (!uuid) {
          if (automatic) return false;
          throw std::runtime_error("No user is signed in");
        }
        const auto target = backupFile(*uuid, automatic);
        if (!target) throw std::runtime_error("The user id is not valid");
        // Written to a new file of its own (never an existing name, never through a link), synced,
        // then named: whatever lies at either name is never written through.
        const fs::path temp = target->string() + ".part-" + kv::platform::uuidV1();
        std::error_code why;  // the file system's reason, when it gave one
        try {
          // The backups are the owner's only, like the rest of the data folder.
          kv::platform::makePrivateFolder(target->parent_path());
          const fs::path source = kv::db::databasePath();
          kv::db::DatabaseModel::close(source);  // folds the log into the file
          PickedFile book = PickedFile::open(QString::fromStdString(source.string()), kBookFileBytesLimit);
          if (!book.isOpen()) throw std::runtime_error(book.refusal().toStdString());
          if (!book.copyTo(QString::fromStdString(temp.string()))) {
            why = std::error_code(errno, std::generic_category());
            throw std::runtime_error("The copy " + temp.string() + " could not be written: " + why.message());
          }
          fs::rename(temp, *target);
          // The new name lasts only once its folder is written.
          if (!kv::platform::syncFolder(target->parent_path())) {
            why = std::error_code(errno, std::generic_category());
            throw std::runtime_error("The folder " + target->parent_path().string() + " could not be synced");
          }
        } catch (const std::exception& e) {
          if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) why = f->code();
          std::error_code ec;
          fs::remove(temp, ec);
          // The file system's words go to the log; the user reads plain ones.
          kv::platform::debugLog(std::string("The local backup was not written: ") + e.what());
          const std::string reason = why ? kv::platform::plainFileError(why) : std::string();
          throw std::runtime_error(reason.empty() ? std::string("The backup file could not be written")
                                                  : "The backup file could not be written: " + reason + ".");
        }
        return true;
      },
      [this, automatic](bool) {
        if (!automatic) emitState<DataRestoredBackedUpState>("Data backed up successfully to local storage");
      },
      [this, automatic](const std::string& why) {
        if (!automatic) emitState<ErrorState>(why);
      });
}

void RestoreBackupBloc::restored() {
  if (Navigator* n = navigator_()) n->replaceAll(QString::fromLatin1(routes::dashboard));
  emitState<DataRestoredBackedUpState>("Database Restored Successfully");
}

void RestoreBackupBloc::restore(const RestoreBackup& event) {
  emitState<LoadingState>("Restoring database...");
  auto failed = [this](const std::string& why) { emitState<ErrorState>(why); };
  // A book signed out of here that is the user's is theirs again before it is replaced: it is
  // kept as the user's earlier book and offered in Backup & Restore. (The worker runs this before
  // the replacement, which comes after it.)
  DatabaseWorker::instance().run<bool>(
      this,
      [] {
        adoptSignedOutBook();
        return true;
      },
      {}, [](const std::string& why) { kv::platform::debugLog("The book on this computer was not taken back: " + why); });
  if (event.file) {
    const fs::path file = *event.file;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) {
      emitState<ErrorState>("Database file not found...");
      return;
    }
    // An earlier book signed out of here and offered as the user's: made the user's in a new
    // file (the kept copy stays as it is), which then takes the book's place.
    const auto owner = signedInOwner();
    if (owner) {
      DatabaseWorker::instance().run<std::string>(
          this,
          [file, owner] { return signedOutBookOf(file, *owner) ? adoptedCopyOf(file, *owner).string() : std::string(); },
          [this, file, failed](std::string adopted) {
            if (adopted.empty()) {
              installDatabaseFile(QString::fromStdString(file.string()), this, [this] { restored(); }, failed);
              return;
            }
            auto drop = [adopted] {
              std::error_code ec;
              fs::remove(adopted, ec);
            };
            installDatabaseFile(
                QString::fromStdString(adopted), this,
                [this, drop] {
                  drop();
                  restored();
                },
                [drop, failed](const std::string& why) {
                  drop();
                  failed(why);
                });
          },
          failed);
      return;
    }
    // Read on the database worker, and only when it is an ordinary file.
    installDatabaseFile(QString::fromStdString(file.string()), this, [this] { restored(); }, failed);
    return;
  }
  const auto phone = store().getString(keys::phoneNumber);
  if (!phone) {
    emitState<ErrorState>("The signed-in mobile number is not known");
    return;
  }
  showProgress(api_, &ApiService::downloadProgress, "Restoring database...");
  restoreCloudBackup(
      api_, *phone, this,
      [this] {
        endProgress();
        restored();
      },
      [this, failed](const std::string& why) {
        endProgress();
        failed(why);
      });
}

}  // namespace kv::app::backup
