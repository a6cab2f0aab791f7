#pragma once
// The stand-in server's users: who signed up with which mobile number, the one-time passwords
// waiting to be verified, the session keys issued, and each user's business state. Each user is
// kept in a file of their own, "users/<user uuid>.json" in the server's data folder (session keys
// only as their SHA-256 digests), written when that user changes: a sign-up writes one small
// file, never every user. One-time passwords live in memory only. Safe to call from any thread;
// users are handed out as copies.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/json.h"

namespace kv::server {

struct UserRecord {
  std::int64_t id = 0;
  std::string uuid;
  std::string mobile;
  std::string name;
  std::string email;
  std::string userAccountNo;
  std::string defaultBusiness;  // empty until a business is set up
  std::optional<std::int64_t> dbLastTimestamp;
  std::string deviceId;
  std::vector<std::string> sessionDigests;  // newest last
  // The businesses known as the user's besides the default one: set up for them, in a backup
  // taken from them, or first named in a change set they sent.
  std::vector<std::string> businesses;
  // The user's backup as it stands: a new identity for each backup kept. An upload that names
  // another one does not descend from it.
  std::string backupId;

  // True while the user still has to set up a business.
  bool setupFlag() const { return defaultBusiness.empty(); }
};

// Why verification failed.
enum class OtpCheck { accepted, noCode, wrong, expired, tooManyAttempts, locked };

// A code sent, or why none was: the last one went out too recently, too many went out this
// hour, or the number is locked after too many wrong codes. `waitMillis` says for how long.
struct OtpIssue {
  enum class Refusal { none, tooSoon, tooManySends, locked };
  std::string code;  // empty when refused
  Refusal refusal = Refusal::none;
  std::int64_t waitMillis = 0;
};

class UserDirectory {
 public:
  using Now = std::function<std::int64_t()>;  // milliseconds since the epoch
  using CodeSource = std::function<std::string()>;

  // Loads the users kept in the folder (and those of an older "users.json", which are then kept
  // one file each).
  UserDirectory(std::filesystem::path folder, Now now, CodeSource codes);

  // The user of this mobile number, made (and kept) when there is none.
  UserRecord signUp(const std::string& mobile);
  // A user made elsewhere (the user of a book prepared for the server): kept as given, under the
  // number it had or a new one, in place of any user of its mobile number.
  UserRecord adopt(UserRecord user);
  std::optional<UserRecord> findByMobile(const std::string& mobile) const;
  // The user holding this session key; none for an unknown or empty key.
  std::optional<UserRecord> findBySessionKey(const std::string& sessionKey) const;

  // A new six-digit code for the mobile number, replacing any earlier one, unless the number's
  // limits refuse it. The limits hold per number across resends: one code per kResendInterval
  // while an earlier one is still waiting, kSendsPerHour codes an hour, and after
  // kWrongPerHour wrong codes within an hour no code is sent or accepted for kLockoutMillis.
  // A successful verification clears the number's counts.
  OtpIssue issueOtp(const std::string& mobile);
  OtpCheck verifyOtp(const std::string& mobile, const std::string& code);
  // While `verifyOtp` answers `locked`: the milliseconds until the number is free again.
  std::int64_t lockedFor(const std::string& mobile);

  // A new session key for the user of the mobile number (kept as its digest; a few per user,
  // oldest dropped).
  std::string openSession(const std::string& mobile, const std::string& deviceId);
  // The user's default business, and a new backup kept (its moment and a new identity); each
  // keeps the user. `noteBackup` gives the user as it is then.
  void setDefaultBusiness(const std::string& mobile, const std::string& businessUuid);
  UserRecord noteBackup(const std::string& mobile);
  // The identity of the user's backup; one is given to a backup kept before backups had one.
  std::string backupIdentity(const std::string& mobile);

  // Whether every business named is the user's: those no user is known to hold become the user's
  // (all or none of them); false, and nothing changed, when another user holds one.
  bool claimBusinesses(const std::string& mobile, const std::vector<std::string>& businesses);
  // The businesses named that no user is known to hold become the user's; those another user
  // holds stay theirs.
  void adoptUnheldBusinesses(const std::string& mobile, const std::vector<std::string>& businesses);

  static constexpr std::int64_t kOtpLifetimeMillis = 10 * 60 * 1000;
  static constexpr int kOtpAttempts = 5;
  static constexpr std::int64_t kResendIntervalMillis = 35 * 1000;  // the OTP screen's countdown
  static constexpr std::int64_t kHourMillis = 60 * 60 * 1000;
  static constexpr size_t kSendsPerHour = 5;
  static constexpr size_t kWrongPerHour = 10;
  static constexpr std::int64_t kLockoutMillis = 15 * 60 * 1000;
  static constexpr size_t kSessionsPerUser = 8;

 private:
  struct PendingOtp {
    std::string code;
    std::int64_t expiresAt = 0;
    int attemptsLeft = kOtpAttempts;
  };

  // Writes the user's file (atomically). Called with the mutex held: one small file.
  void keep(const UserRecord& user) const;
  UserRecord* find(const std::string& mobile);
  // The businesses every user is known to hold, each with its holder's mobile number, taken in
  // one pass: a set naming many businesses is checked against it name by name, never by going
  // through every user's businesses again for each name. A business the user `first` holds is
  // theirs. Names are compared without regard to case, as identities are. Mutex held.
  std::unordered_map<std::string, const std::string*> heldBusinesses(const std::string& first) const;

  std::filesystem::path folder_;  // users/
  Now now_;
  CodeSource codes_;
  mutable std::mutex mutex_;
  std::int64_t nextId_ = 1;
  std::map<std::string, UserRecord> users_;               // by mobile number
  std::unordered_map<std::string, std::string> byDigest_;  // session key digest -> mobile number
  std::map<std::string, PendingOtp> otps_;                // by mobile number
  // Per mobile number, in memory: when codes were sent and wrong codes were tried (the last
  // hour's), and until when the number is locked.
  struct Limits {
    std::vector<std::int64_t> sends;
    std::vector<std::int64_t> wrong;
    std::int64_t lockedUntil = 0;
  };
  std::map<std::string, Limits> limits_;
  Limits& limitsOf(const std::string& mobile);
};

// Ten digits.
bool validMobile(const std::string& mobile);
// A random six-digit code and a random 64-character hexadecimal key (OpenSSL's generator).
std::string randomOtp();
std::string randomSessionKey();
std::string sha256Hex(const std::string& text);

}  // namespace kv::server
