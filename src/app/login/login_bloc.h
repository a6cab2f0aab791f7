#pragma once
// The signed-in state of the application: where the user goes at start-up, sign-in by a
// one-time password, the set-up of the first business (the server makes its database), the
// schema update of the local database, and logout. It owns the sign-in keys of the key-value
// store; the session key itself lives in the secret store.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QVariant>

#include "shell/api_service.h"
#include "shell/bloc.h"
#include "data/data_sync.h"
#include "db/value.h"

namespace kv::app {
class Navigator;
}

namespace kv::app::login {

// The sign-in keys.
namespace keys {
inline constexpr const char* userUUID = "userUUID";
inline constexpr const char* sessionKey = "sessionKey";  // in the secret store, never in the key-value file
inline constexpr const char* phoneNumber = "phoneNumber";
inline constexpr const char* setupFlag = "setupFlag";
inline constexpr const char* dbLastTimestamp = "dbLastTimestamp";
inline constexpr const char* dbVersion = "dbVersion";
inline constexpr const char* lastSyncDate = kv::data::kLastSyncDateKey;
inline constexpr const char* isSyncOn = "isSyncOn";
// The signed-in user's default business as the server named it at sign-in: a book signed out of
// on this computer that holds it is the user's.
inline constexpr const char* defaultBusiness = "defaultBusiness";
}  // namespace keys

inline constexpr const char* kCurrentDbVersion = "KvLumo-1.3";

// Events.
struct LoginEvent : BlocEvent {};
struct InitLogin : LoginEvent {};
struct SendOtp : LoginEvent {
  explicit SendOtp(std::string m) : mobile(std::move(m)) {}
  std::string mobile;
};
struct ReSendOtp : LoginEvent {};
struct VerifyOtp : LoginEvent {
  explicit VerifyOtp(std::string code) : otp(std::move(code)) {}
  std::string otp;
};
// A place found by reverse geocoding.
struct LocatedPlace {
  std::string name;
  std::string street;
  std::string postalCode;
  std::string locality;
  std::string administrativeArea;
  std::string country;
};
struct SetUpBusiness : LoginEvent {
  std::string gstin;
  std::string pan;
  std::string businessName;
  std::string logo;
  std::int64_t constitutionId = 0;
  std::int64_t industryId = 0;
  std::optional<LocatedPlace> place;
};
// Logout. With `uploadFirst` the database is uploaded before the sign-in keys go; when that
// upload fails nothing is removed and LogoutBackupFailedState asks the user. Without it (the
// user chose to log out anyway) the upload is skipped.
struct OnLogout : LoginEvent {
  explicit OnLogout(bool upload = true) : uploadFirst(upload) {}
  bool uploadFirst;
};

// "Back" after a failed logout upload: the user stays signed in.
struct CancelLogout : LoginEvent {};

// After LogoutBackupConflictState: which book the cloud keeps. This computer's book: the cloud
// backup is brought here as an earlier book first, then this book takes its place, then the
// sign-out. The cloud backup: nothing is uploaded; the book stays on this computer, and a
// restore at the next sign-in asks before it replaces it.
struct KeepBookOnLogout : LoginEvent {
  explicit KeepBookOnLogout(bool keep) : thisComputersBook(keep) {}
  bool thisComputersBook;
};

// States.
struct LoginState : BlocState {};
struct UnAuthenticatedState : LoginState {};
struct AuthenticatedState : LoginState {};
struct LoadingState : LoginState {
  explicit LoadingState(std::string m) : message(std::move(m)) {}
  std::string message;
};
struct ErrorState : LoginState {
  explicit ErrorState(std::string m) : message(std::move(m)) {}
  std::string message;
};
// The backup before logout failed; nothing was removed. `message` says why.
struct LogoutBackupFailedState : LoginState {
  explicit LogoutBackupFailedState(std::string m) : message(std::move(m)) {}
  std::string message;
};
// The cloud backup was replaced by another computer after this one last restored or backed up:
// nothing was uploaded or removed; the user chooses which book to keep (KeepBookOnLogout) or goes
// back (CancelLogout).
struct LogoutBackupConflictState : LoginState {
  explicit LogoutBackupConflictState(BackupConflict c) : conflict(std::move(c)) {}
  BackupConflict conflict;
};

// The local user row as the start-up check reads it.
struct KvUser {
  std::optional<std::string> uuid, name, mobile, defaultBusiness;
  static KvUser fromMap(const Json& row);
};

class Redirection {
 public:
  // 0: onboarding restore, 1: business creation, 2: sign-in; from the stored keys.
  static int getRedirection();
};

// Removes userUUID, sessionKey, phoneNumber, setupFlag and dbLastTimestamp (leaving onboarding;
// dbVersion and the users rows stay).
void removeOnboardingKeys();

class LoginBloc : public BlocBase {
  Q_OBJECT
 public:
  using NavigatorSource = std::function<Navigator*()>;

  LoginBloc(ApiService& api, LoginService& upload, NavigatorSource navigator = {}, QObject* parent = nullptr);

  const std::string& businessUUID() const { return businessUuid_; }
  const std::string& mobileNumber() const { return mobile_; }
  const std::vector<Constitution>& constitutions() const { return constitutions_; }
  const std::vector<Industry>& industries() const { return industries_; }

  // Fill the lists from the server (each emptied first); `done` after success.
  void getConstitutionList(std::function<void()> done, OnError failed);
  void getIndustryType(std::function<void()> done, OnError failed);

  // The schema update; `done(true)` when the server refused it and the user was signed out.
  void syncDatabase(const std::string& mobile, std::function<void(bool signedOut)> done);
  void postSchemaUpdate(const std::string& mobile, std::function<void(bool signedOut)> done,
                        std::function<void(const std::string&)> ignore);

  // Removes every sign-in key and the users rows, stops synchronisation; then `done`.
  void fullSignOut(std::function<void()> done);

 private:
  void initLogin();
  void sendOtp(const SendOtp& event);
  void reSendOtp();
  // Asks the server at `path` to send a one-time password to mobile_; on its answer shows
  // `sentText` and the number, then opens the OTP screen when `toOtpScreen`.
  void requestOtp(const QString& path, const char* sentText, bool toOtpScreen);
  void verifyOtp(const VerifyOtp& event);
  void setUpBusiness(const SetUpBusiness& event);
  void keepLogo(const std::string& picked);
  void logout(const OnLogout& event);
  // Uploads the book naming its base (or `replacing`), then signs out.
  void uploadThenSignOut(const std::string& phone, std::optional<std::string> replacing);
  void keepBookOnLogout(bool thisComputersBook);
  void signOutAfterLogout();

  void replaceAll(const char* route, const QVariant& arguments = {});
  void push(const char* route);
  void fail(const ApiError& error);
  void failText(const std::string& text);
  void fillListsThen(std::function<void()> then, OnError failed);
  void gatherAddresses();

  ApiService& api_;
  LoginService& upload_;
  NavigatorSource navigator_;

  std::string businessUuid_;
  std::string mobile_;
  std::string ipAddress_;
  std::string deviceId_;
  std::vector<Constitution> constitutions_;
  std::vector<Industry> industries_;
  std::optional<BackupConflict> conflict_;
};

// The device's Wi-Fi IPv4 address, else its Wi-Fi IPv6 address, else "N/A".
std::string wifiAddress();

}  // namespace kv::app::login
