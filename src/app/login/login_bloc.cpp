#include "login/login_bloc.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include "backup/recovery_screen.h"
#include "backup/restore_backup_bloc.h"
#include "shell/ardeno_app.h"
#include "shell/connectivity.h"
#include "data/session.h"
#include "data/settings_services.h"
#include "editor/documents_controller.h"
#include "shell/database_file.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "shell/routes.h"
#include "shell/session_events.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"

namespace kv::app::login {

namespace {

kv::platform::KeyValueStore& store() { return *kv::platform::keyValueStore(); }

void setOrRemove(const char* key, const std::optional<std::string>& value) {
  if (value) {
    store().setString(key, *value);
  } else {
    store().remove(key);
  }
}

void message(const std::string& text, SnackBarTypes type, int seconds = 1) {
  showSnackBar(rootContext(), QString::fromStdString(text), type, seconds);
}

// What the user reads when an answer of the server cannot be read: the reader's own words name
// fields of the exchange and go to the log only.
std::string unreadableAnswer(const std::exception& e) {
  kv::platform::debugLog(std::string("The server's answer was not read: ") + e.what());
  return "The server's answer could not be read";
}

std::string today() {
  const auto local = kv::platform::toLocalDateTime(kv::platform::nowMillis());
  return isoDate(local.year, local.month, local.day);
}

}  // namespace

KvUser KvUser::fromMap(const Json& row) {
  KvUser u;
  u.uuid = kv::asText(row.value("uuid", Json()));
  u.name = kv::asText(row.value("name", Json()));
  u.mobile = kv::asText(row.value("mobile", Json()));
  u.defaultBusiness = kv::asText(row.value("default_business", Json()));
  return u;
}

int Redirection::getRedirection() {
  const bool hasKey = sessionKeyStore().sessionKey().has_value();
  const std::optional<bool> setupFlag = store().getBool(keys::setupFlag);
  if (hasKey && setupFlag == false) return 0;
  if (!hasKey) return 2;
  if (setupFlag == true) return 1;
  return 2;
}

void removeOnboardingKeys() {
  store().remove(keys::userUUID);
  store().remove(keys::defaultBusiness);
  sessionKeyStore().removeSessionKey();
  store().remove(keys::phoneNumber);
  store().remove(keys::setupFlag);
  store().remove(keys::dbLastTimestamp);
}

std::string wifiAddress() {
  std::string v6;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    if (iface.type() != QNetworkInterface::Wifi || !(iface.flags() & QNetworkInterface::IsUp)) continue;
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.isLoopback()) continue;
      if (ip.protocol() == QAbstractSocket::IPv4Protocol) return ip.toString().toStdString();
      if (v6.empty() && ip.protocol() == QAbstractSocket::IPv6Protocol) v6 = ip.toString().toStdString();
    }
  }
  return v6.empty() ? "N/A" : v6;
}

LoginBloc::LoginBloc(ApiService& api, LoginService& upload, NavigatorSource navigator, QObject* parent)
    : BlocBase(std::make_shared<const UnAuthenticatedState>(), parent),
      api_(api),
      upload_(upload),
      navigator_(std::move(navigator)) {
  if (!navigator_) navigator_ = [] { return rootNavigator(); };
  on<InitLogin>([this](const InitLogin&) { initLogin(); });
  on<SendOtp>([this](const SendOtp& e) { sendOtp(e); });
  on<ReSendOtp>([this](const ReSendOtp&) { reSendOtp(); });
  on<VerifyOtp>([this](const VerifyOtp& e) { verifyOtp(e); });
  on<SetUpBusiness>([this](const SetUpBusiness& e) { setUpBusiness(e); });
  on<OnLogout>([this](const OnLogout& e) { logout(e); });
  on<CancelLogout>([this](const CancelLogout&) {
    // Only a logout that is waiting for the user's choice can be called off.
    if (is<LogoutBackupFailedState>() || is<LogoutBackupConflictState>()) emitState<AuthenticatedState>();
  });
  on<KeepBookOnLogout>([this](const KeepBookOnLogout& e) { keepBookOnLogout(e.thisComputersBook); });
}

void LoginBloc::replaceAll(const char* route, const QVariant& arguments) {
  if (Navigator* n = navigator_()) n->replaceAll(QString::fromLatin1(route), arguments);
}

void LoginBloc::push(const char* route) {
  if (Navigator* n = navigator_()) n->push(QString::fromLatin1(route));
}

void LoginBloc::fail(const ApiError& error) { failText(errorText(error)); }

void LoginBloc::failText(const std::string& text) { emitState<ErrorState>(text); }

void LoginBloc::gatherAddresses() {
  ipAddress_ = wifiAddress();
  deviceId_ = deviceIdHeader();
}

namespace {

// Reads a list the server answers with into `into` (kept as it was when the answer is unreadable).
template <class Item>
void fetchList(ApiService& api, QObject* context, const QString& path, std::vector<Item>& into,
               std::function<void()> done, OnError failed) {
  api.makeGetRequest(
      path, context,
      [&into, done, failed](const Json& list) {
        std::vector<Item> out;
        try {
          if (!list.is_array()) throw std::runtime_error("The server's answer could not be read");
          for (const Json& item : list) out.push_back(Item::fromMap(item));
        } catch (const std::exception& e) {
          failed(TransportError{unreadableAnswer(e)});
          return;
        }
        into = std::move(out);
        done();
      },
      failed);
}

}  // namespace

void LoginBloc::getConstitutionList(std::function<void()> done, OnError failed) {
  fetchList(api_, this, QStringLiteral("/user/business/constitution"), constitutions_, std::move(done),
            std::move(failed));
}

void LoginBloc::getIndustryType(std::function<void()> done, OnError failed) {
  fetchList(api_, this, QStringLiteral("/user/business/industries"), industries_, std::move(done), std::move(failed));
}

void LoginBloc::fillListsThen(std::function<void()> then, OnError failed) {
  constitutions_.clear();
  industries_.clear();
  getConstitutionList([this, then, failed] { getIndustryType(then, failed); }, failed);
}

// Start-up check ---------------------------------------------------------------------------------

void LoginBloc::initLogin() {
  // A book that cannot be opened (damaged, out of date, or in a folder that cannot be written)
  // leads to the recovery screen, which says why; otherwise `otherwise` runs.
  auto recoveryOr = [this](std::function<void()> otherwise) {
    DatabaseWorker::instance().run<BookProblem>(
        this, [] { return bookProblem(); },
        [this, otherwise](BookProblem problem) {
          if (problem.kind == BookProblem::Kind::none) {
            otherwise();
            return;
          }
          kv::platform::debugLog("The book cannot be opened: " + (problem.message.empty() ? "damaged" : problem.message));
          backup::RecoveryReason why;
          why.kind = problem.kind == BookProblem::Kind::outOfDate     ? backup::RecoveryReason::Kind::outOfDate
                     : problem.kind == BookProblem::Kind::cannotWrite ? backup::RecoveryReason::Kind::cannotWrite
                                                                      : backup::RecoveryReason::Kind::damaged;
          why.reason = QString::fromStdString(problem.message);
          // A read that met the damage may have shown the recovery screen already.
          if (Navigator* n = navigator_(); n && (n->currentRoute() != QLatin1String(routes::databaseRecovery) ||
                                                 why.kind != backup::RecoveryReason::Kind::damaged))
            replaceAll(routes::databaseRecovery, why.toArgument());
        },
        [otherwise](const std::string& why) {
          kv::platform::debugLog("The book was not checked: " + why);
          otherwise();
        });
  };
  // Other failures keep the splash screen and say why for a minute.
  auto startupFailed = [recoveryOr](const std::string& text) {
    recoveryOr([text] { message(text, SnackBarTypes::info, 60); });
  };
  const auto phone = store().getString(keys::phoneNumber);
  DatabaseWorker::instance().run<Json>(
      this, [phone] { return kv::data::UserDao().getCurrentUser(phone); },
      [this, startupFailed, recoveryOr](Json row) {
        const KvUser user = KvUser::fromMap(row);
        if (!user.uuid) {
          switch (Redirection::getRedirection()) {
            case 0:
              replaceAll(routes::backupRestore, false);
              break;
            case 1:
              fillListsThen([this] { replaceAll(routes::createBusinessScreen); },
                            [startupFailed](const ApiError& e) { startupFailed(errorText(e)); });
              break;
            default:
              replaceAll(routes::login);
          }
          return;
        }
        if (!user.defaultBusiness || !user.mobile) {
          startupFailed("The local user has no business");
          return;
        }
        businessUuid_ = *user.defaultBusiness;
        auto toDashboard = [this] {
          emitState<AuthenticatedState>();
          // The master data is read on the worker while the dashboard is made: its figures are
          // asked for once it is in.
          if (AppScope* scope = rootScope())
            if (auto* metaData = scope->find<MetaDataBloc>(); metaData && metaData->is<UnInitializedMetadata>())
              metaData->add<FetchMetaData>();
          replaceAll(routes::dashboard);
        };
        if (store().getString(keys::dbVersion) == std::optional<std::string>(kCurrentDbVersion)) {
          toDashboard();
          return;
        }
        // The book was closed and copied for the update, and may have been replaced: it is opened
        // again before the dashboard reads it (a folder that turned read-only while the update
        // waited shows the screen that says so, never a dashboard of a book that cannot be read).
        syncDatabase(*user.mobile, [toDashboard, recoveryOr](bool signedOut) {
          if (!signedOut) recoveryOr(toDashboard);
        });
      },
      startupFailed);
}

void LoginBloc::syncDatabase(const std::string& mobile, std::function<void(bool)> done) {
  // Failures other than a refusal leave the old database and version: the update runs again at
  // the next start.
  auto ignore = [done](const std::string& why) {
    kv::platform::debugLog("The schema update did not run: " + why);
    done(false);
  };
  // Without a session key in this run (a store that keeps it for one run only, or one that stays
  // locked) the server could only refuse the update as a session it does not know, which would
  // sign the user out of a book that opens as it is: the update waits for a start that holds it.
  sessionKeyStore().ensureKey(this, [this, mobile, done, ignore] {
    if (!authKeyHeader()) {
      ignore("no session key in this run");
      return;
    }
    postSchemaUpdate(mobile, done, ignore);
  });
}

void LoginBloc::postSchemaUpdate(const std::string& mobile, std::function<void(bool)> done,
                                 std::function<void(const std::string&)> ignore) {
  // The book goes from a copy, its text made as the request sends it: a large book is never
  // held whole.
  postBookForSchemaUpdate(
      api_, mobile, businessUuid_, this,
      [this, done, ignore](const Json& user) {
        DatabaseAnswer answer;
        try {
          answer = DatabaseAnswer::fromMap(user);
        } catch (const std::exception& e) {
          ignore(e.what());
          return;
        }
        auto keep = [answer, done] {
          store().setString(keys::dbVersion, answer.dbVersion);
          store().setInt(keys::dbLastTimestamp, kv::platform::nowMillis());
          done(false);
        };
        if (answer.dataString.empty()) {
          keep();
        } else {
          installDatabaseBase64(answer.dataString, this, keep, ignore);
        }
      },
      [this, done, ignore](const ApiError& error) {
        if (!isArdenoError(error)) {
          ignore(errorText(error));
          return;
        }
        if (std::get<ArdenoError>(error).status == 401) {
          // The session is no longer the server's: signed out, to sign in again.
          fullSignOut([this, done] {
            replaceAll(routes::login);
            done(true);
          });
          return;
        }
        // Refused otherwise: the user stays signed in with the book as it was (its user row
        // and version untouched), told so; the update is asked for again at the next start.
        kv::platform::debugLog("The schema update was refused: " + errorText(error));
        message("Your books could not be updated now (" + errorText(error) +
                    "). Kv Lumo opens them as they were and tries again at the next start.",
                SnackBarTypes::info, 30);
        done(false);
      });
}

namespace {
// Before a session ends or another begins: nothing started for the user signed in so far goes on
// (a synchronisation and its collector, a backup or restore under way).
void endTransfersOfTheSession() {
  InternetConnectivityChecker::instance().stopSyncs();
  stopAllTransfers();
}
}  // namespace

void LoginBloc::fullSignOut(std::function<void()> done) {
  endTransfersOfTheSession();
  InternetConnectivityChecker::instance().removeNetworkListener();
  store().remove(keys::userUUID);
  sessionKeyStore().removeSessionKey();
  store().remove(keys::phoneNumber);
  store().remove(keys::setupFlag);
  store().remove(keys::dbLastTimestamp);
  store().remove(keys::dbVersion);
  store().remove(keys::lastSyncDate);  // the next user's rows are not this user's
  store().remove(keys::defaultBusiness);
  DatabaseWorker::instance().run<bool>(
      this,
      [] {
        kv::data::UserDao().deleteAllUsers();
        return true;
      },
      [done](bool) {
        announceSessionChange();
        done();
      },
      [done](const std::string& error) {
        kv::platform::debugLog("The local users were not deleted: " + error);
        announceSessionChange();
        done();
      });
}

// Sign-in ----------------------------------------------------------------------------------------

void LoginBloc::sendOtp(const SendOtp& event) {
  emitState<LoadingState>("Sending OTP");
  mobile_ = event.mobile;
  gatherAddresses();
  requestOtp(QStringLiteral("/user/loginSignup"), "OTP sent to ", true);
}

void LoginBloc::reSendOtp() {
  emitState<LoadingState>("Re Sending OTP");
  requestOtp(QStringLiteral("/user/generateOtp"), "OTP resend to ", false);
}

void LoginBloc::requestOtp(const QString& path, const char* sentText, bool toOtpScreen) {
  api_.makePostRequest(
      path, LoginModel{mobile_, ipAddress_, deviceId_}.toMap(), this,
      [this, sentText, toOtpScreen](const Json& user) {
        SentOtpResponse sent;
        try {
          sent = SentOtpResponse::fromMap(user);
        } catch (const std::exception& e) {
          failText(unreadableAnswer(e));
          return;
        }
        message(sentText + sent.mobile, SnackBarTypes::success);
        if (toOtpScreen) push(routes::otpScreen);
        emitState<UnAuthenticatedState>();
      },
      [this](const ApiError& e) { fail(e); });
}

void LoginBloc::verifyOtp(const VerifyOtp& event) {
  emitState<LoadingState>("Verifying OTP");
  api_.makePostRequest(
      QStringLiteral("/user/verifyOtp"), OtpModel{mobile_, ipAddress_, event.otp, deviceId_}.toMap(), this,
      [this](const Json& user) {
        VerifyOtpResponse verified;
        try {
          verified = VerifyOtpResponse::fromMap(user);
        } catch (const std::exception& e) {
          failText(unreadableAnswer(e));
          return;
        }
        // Another user from here on, whatever the book on disk still holds.
        endTransfersOfTheSession();
        announceSessionChange();
        setOrRemove(keys::userUUID, verified.uuid);
        setOrRemove(keys::defaultBusiness, verified.defaultBusiness);
        sessionKeyStore().setSessionKey(verified.sessionKey.value_or(""));
        store().setString(keys::phoneNumber, mobile_);
        if (verified.setupFlag) {
          store().setBool(keys::setupFlag, *verified.setupFlag);
        } else {
          store().remove(keys::setupFlag);
        }
        if (verified.dbLastTimestamp) {
          store().setInt(keys::dbLastTimestamp, *verified.dbLastTimestamp);
        } else {
          store().remove(keys::dbLastTimestamp);
        }
        if (verified.setupFlag == false) {
          replaceAll(routes::backupRestore, false);
          emitState<AuthenticatedState>();
          return;
        }
        fillListsThen(
            [this] {
              replaceAll(routes::createBusinessScreen);
              emitState<UnAuthenticatedState>();
            },
            [this](const ApiError& e) { fail(e); });
      },
      [this](const ApiError& e) { fail(e); });
}

// Business set-up --------------------------------------------------------------------------------

void LoginBloc::setUpBusiness(const SetUpBusiness& event) {
  emitState<LoadingState>("Setting up your business");
  if (mobile_.empty()) mobile_ = store().getString(keys::phoneNumber).value_or("");
  gatherAddresses();
  SetupBusinessModel model;
  model.businessName = event.businessName;
  model.constitutionId = event.constitutionId;
  model.industryId = event.industryId;
  model.pan = event.pan;
  model.gstin = event.gstin;
  model.logo = event.logo;
  model.mobile = mobile_;
  if (event.place) {
    model.address1 = event.place->name;
    model.pincode = kv::parseIntegerText(event.place->postalCode).value_or(0);
    model.cityName = event.place->locality;
    model.stateName = event.place->administrativeArea;
    model.countryName = event.place->country;
  }
  model.booksStartDate = today();
  model.financialYearStartFrom = model.booksStartDate;
  model.ipAddress = ipAddress_;
  model.deviceId = deviceId_;
  api_.makePostRequest(
      QStringLiteral("/user/business/setup"), model.toMap(), this,
      [this, logo = event.logo](const Json& user) {
        BusinessResponseModel business;
        try {
          business = BusinessResponseModel::fromMap(user);
          if (!business.sqliteData) throw std::runtime_error("The server sent no database");
        } catch (const std::exception& e) {
          failText(unreadableAnswer(e));
          return;
        }
        // The version and time belong to the book installed: a refused file leaves both as they were.
        installDatabaseBase64(
            *business.sqliteData, this,
            [this, version = business.dbVersion, logo, backupId = business.backupId] {
              setOrRemove(keys::dbVersion, version);
              store().setInt(keys::dbLastTimestamp, kv::platform::nowMillis());
              keepLogo(logo);
              // The new book is the cloud backup the server keeps of it.
              backup::rememberCloudBackup(backupId.value_or(""), this, [this] {
                replaceAll(routes::dashboard);
                emitState<AuthenticatedState>();
              });
            },
            [this](const std::string& why) { failText(why); });
      },
      [this](const ApiError& e) { fail(e); });
}

// The logo picked on the creation screen goes into the new book: a copy in the application's
// data folder (the picked file may go), named by the business row. Queued on the database worker
// before anything the dashboard reads; a logo that cannot be kept is only written to the debug
// console, as a failed pick is, and the business stands without one.
void LoginBloc::keepLogo(const std::string& picked) {
  if (picked.empty()) return;
  DatabaseWorker::instance().run<std::string>(
      this,
      [picked, mobile = mobile_] {
        const auto copy = editor::copyPickedFile(QString::fromStdString(picked));
        if (!copy) return std::string("the picked file could not be copied");
        const KvUser user = KvUser::fromMap(kv::data::UserDao().getCurrentUser(mobile));
        if (!user.defaultBusiness) return std::string("the new book names no business");
        const auto saved = kv::data::CompanySettingsService::setLogo(*user.defaultBusiness, copy->path.toStdString());
        return saved.isSuccess ? std::string() : saved.message;
      },
      [](std::string why) {
        if (!why.empty()) kv::platform::debugLog("The logo was not kept: " + why);
      },
      [](const std::string& why) { kv::platform::debugLog("The logo was not kept: " + why); });
}

// Logout -----------------------------------------------------------------------------------------

void LoginBloc::logout(const OnLogout& event) {
  emitState<LoadingState>("Logging off..");
  // The book goes up whole now: a synchronisation or another transfer under way ends first.
  endTransfersOfTheSession();
  if (!event.uploadFirst) {
    signOutAfterLogout();
    return;
  }
  // Nothing is removed until the server has the database, or the user chose to go on without.
  const auto phone = store().getString(keys::phoneNumber);
  if (!phone) {
    emitState<LogoutBackupFailedState>("The signed-in mobile number is not known");
    return;
  }
  uploadThenSignOut(*phone, std::nullopt);
}

void LoginBloc::uploadThenSignOut(const std::string& phone, std::optional<std::string> replacing) {
  // The upload names the backup the book descends from: the server takes it only while its
  // backup is still that one, and a newer one another computer left is not replaced unasked.
  kv::app::uploadBook(
      upload_, phone, std::move(replacing), this, {},
      [this](const BookUploadAnswer& answer) {
        switch (answer.kind) {
          case BookUploadAnswer::Kind::accepted:
            signOutAfterLogout();
            break;
          case BookUploadAnswer::Kind::conflict:
            conflict_ = *answer.conflict;
            emitState<LogoutBackupConflictState>(*answer.conflict);
            break;
          case BookUploadAnswer::Kind::refused:
            emitState<LogoutBackupFailedState>(answer.message);
            break;
        }
      },
      [this](const std::string& why) { emitState<LogoutBackupFailedState>(why); });
}

void LoginBloc::keepBookOnLogout(bool thisComputersBook) {
  if (!is<LogoutBackupConflictState>() || !conflict_) return;
  const BackupConflict conflict = *conflict_;
  conflict_.reset();
  if (!thisComputersBook) {
    // The cloud keeps its backup; this book stays on this computer, and the next sign-in's restore
    // asks before it replaces it.
    emitState<LoadingState>("Logging off..");
    signOutAfterLogout();
    return;
  }
  const auto phone = store().getString(keys::phoneNumber);
  if (!phone) {
    emitState<LogoutBackupFailedState>("The signed-in mobile number is not known");
    return;
  }
  // The book the cloud holds now stays on this computer as an earlier book, then this one takes
  // its place in the cloud.
  emitState<LoadingState>("Keeping the cloud backup on this computer..");
  backup::keepCloudBackupHere(
      api_, *phone, this,
      [this, phone = *phone, conflict] {
        emitState<LoadingState>("Logging off..");
        uploadThenSignOut(phone, conflict.backupId);
      },
      [this](const std::string& why) { emitState<LogoutBackupFailedState>(why); });
}

void LoginBloc::signOutAfterLogout() {
  fullSignOut([this] { emitState<UnAuthenticatedState>(); });
}

}  // namespace kv::app::login
