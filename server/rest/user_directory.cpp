/*
 * Keeps the server's users in memory, with one JSON file for each, and decides who may sign in and
 * which businesses are whose. A sign-in runs from issueOtp through verifyOtp to openSession, which
 * needs a user already made by signUp or adopt. Later requests come back to the user through the
 * digest of their session key. The public methods take the one mutex themselves, while the helpers
 * find, heldBusinesses, limitsOf and keep rely on the caller holding it. Users and session digests
 * outlive a restart; pending codes and the counts of tries live in memory only.
 */
#include "rest/user_directory.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "platform/uuid.h"

namespace kv::server {

namespace fs = std::filesystem;

namespace {

void randomBytes(unsigned char* out, int count) {
  // RAND_bytes gives 1 only on success. Any other result throws, so no code or key is ever made
  // from an unfilled buffer.
  if (RAND_bytes(out, count) != 1) throw std::runtime_error("The random number generator failed");
}

// The names here must match those fromJson reads. An unset dbLastTimestamp is written as null,
// which fromJson reads back as unset.
Json toJson(const UserRecord& u) {
  return Json{{"id", u.id},
              {"uuid", u.uuid},
              {"mobile", u.mobile},
              {"name", u.name},
              {"email", u.email},
              {"userAccountNo", u.userAccountNo},
              {"defaultBusiness", u.defaultBusiness},
              {"dbLastTimestamp", u.dbLastTimestamp ? Json(*u.dbLastTimestamp) : Json()},
              {"deviceId", u.deviceId},
              {"sessionDigests", u.sessionDigests},
              {"businesses", u.businesses},
              {"backupId", u.backupId}};
}

// Missing fields take empty defaults, so files written before a field existed still load. The
// checks that a record can be used at all (mobile and uuid) are left to the constructor.
UserRecord fromJson(const Json& j) {
  UserRecord u;
  u.id = j.value("id", std::int64_t{0});
  u.uuid = j.value("uuid", std::string());
  u.mobile = j.value("mobile", std::string());
  u.name = j.value("name", std::string());
  u.email = j.value("email", std::string());
  u.userAccountNo = j.value("userAccountNo", std::string());
  u.defaultBusiness = j.value("defaultBusiness", std::string());
  if (j.contains("dbLastTimestamp") && j["dbLastTimestamp"].is_number_integer())
    u.dbLastTimestamp = j["dbLastTimestamp"].get<std::int64_t>();
  u.deviceId = j.value("deviceId", std::string());
  if (j.contains("sessionDigests") && j["sessionDigests"].is_array())
    for (const Json& d : j["sessionDigests"])
      if (d.is_string()) u.sessionDigests.push_back(d.get<std::string>());
  u.backupId = j.value("backupId", std::string());
  // Entries that are empty or not strings are dropped one by one, without refusing the record.
  if (j.contains("businesses") && j["businesses"].is_array())
    for (const Json& b : j["businesses"])
      if (b.is_string() && !b.get_ref<const std::string&>().empty()) u.businesses.push_back(b.get<std::string>());
  return u;
}

// A business is named by its identity (8-4-4-4-12 hexadecimal digits); any other text names no
// business a book can hold and is never taken as one.
bool isBusinessIdentity(std::string_view name) {
  // 32 digits and four dashes make 36 characters, so the dashes stand at 8, 13, 18 and 23. Digits
  // of either case pass.
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Gives the key by which business names are compared, so that two spellings differing only in
// letter case are one business. The records keep the name as it was sent.
std::string lowered(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// How many businesses one user may come to hold: far more than a person keeps, few enough that the
// directory cannot be filled with names by one account.
constexpr std::size_t kMostBusinessesAUser = 10000;

}  // namespace

// Exactly ten ASCII digits: no country code, sign or space.
bool validMobile(const std::string& mobile) {
  return mobile.size() == 10 && std::all_of(mobile.begin(), mobile.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string randomOtp() {
  // Rejection sampling keeps the six digits uniform.
  for (;;) {
    unsigned char b[4];
    randomBytes(b, 4);
    const std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    // Four random bytes give 0 to 4,294,967,295. The last 967,296 values would favour the low
    // codes, so they are drawn again; that is about one draw in 4,400.
    constexpr std::uint32_t kLimit = 4'294'000'000u;  // a multiple of 1,000,000
    if (v >= kLimit) continue;
    char buf[8];
    // Leading zeros are kept: a draw of 1,234,000,042 leaves 42 and gives "000042".
    std::snprintf(buf, sizeof buf, "%06u", v % 1'000'000u);
    return buf;
  }
}

// 32 random bytes as 64 hexadecimal digits, high half of each byte first: the byte 0xa7 becomes
// "a7".
std::string randomSessionKey() {
  unsigned char b[32];
  randomBytes(b, sizeof b);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Gives 64 lower-case hexadecimal digits. Stored digests are looked up by this exact text, so a
// change of its form would end every open session.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("Cannot compute a digest");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Loads the users' own files first, then moves over those of the single older file, if there is
// one. An empty `codes` means random codes.
UserDirectory::UserDirectory(fs::path folder, Now now, CodeSource codes)
    : folder_(folder / "users"), now_(std::move(now)), codes_(std::move(codes)) {
  if (!codes_) codes_ = randomOtp;
  // Takes one record into the three things that must agree: users_, byDigest_ and nextId_. A
  // second record for a mobile number replaces the first, whose digests leave the index so that
  // they open nothing. False means the record has no valid mobile number or uuid.
  const auto take = [this](const Json& j) {
    UserRecord u = fromJson(j);
    if (!validMobile(u.mobile) || !kv::platform::isUuidText(u.uuid)) return false;
    nextId_ = std::max(nextId_, u.id + 1);
    if (const UserRecord* before = find(u.mobile))
      for (const std::string& digest : before->sessionDigests) byDigest_.erase(digest);
    for (const std::string& digest : u.sessionDigests) byDigest_[digest] = u.mobile;
    users_[u.mobile] = std::move(u);
    return true;
  };
  // With the error code, a folder that does not exist yet reads as no users instead of throwing.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    // Also passes over a ".json.tmp" left by a write that was cut off, since its extension is
    // ".tmp".
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    const Json j = Json::parse(in, nullptr, /*allow_exceptions=*/false);
    // One damaged file stops the start, so a user is not silently lost. In the older file below, a
    // record that take refuses is only skipped.
    if (!j.is_object() || !take(j)) throw std::runtime_error("A user's file is damaged: " + entry.path().string());
  }
  // The users of an older server, kept in one file: each now in a file of their own.
  const fs::path older = folder / "users.json";
  if (!fs::exists(older)) return;
  std::ifstream in(older);
  const Json all = Json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!all.is_object()) throw std::runtime_error("The users file is damaged: " + older.string());
  nextId_ = std::max(nextId_, all.value("nextId", std::int64_t{1}));
  if (all.contains("users") && all["users"].is_array())
    for (const Json& j : all["users"])
      if (take(j)) keep(users_.at(j.value("mobile", std::string())));
  in.close();
  // Renamed only after each user taken has a file. A stop before this repeats the move at the next
  // start; without the rename, every start would put the old records back over newer ones.
  fs::rename(older, fs::path(older).concat(".kept-as-files"));
}

// Writes the whole record to a temporary file and renames it over the old one, so a stop midway
// leaves the earlier file whole. Every change to a UserRecord must end here or it is gone after a
// restart.
void UserDirectory::keep(const UserRecord& user) const {
  if (!kv::platform::isUuidText(user.uuid)) throw std::runtime_error("A user uuid is not safe as a file name");
  fs::create_directories(folder_);
  const fs::path file = folder_ / (user.uuid + ".json");
  const fs::path temp = fs::path(file).concat(".tmp");
  {
    std::ofstream out(temp, std::ios::trunc);
    out << toJson(user).dump(2) << "\n";
    out.flush();
    if (!out) throw std::runtime_error("Cannot write " + temp.string());
  }
  // Set before the rename, so the file never stands under its final name with wider permissions.
  fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write);
  fs::rename(temp, file);
}

// Gives a pointer into users_, to be used only while the mutex is held.
UserRecord* UserDirectory::find(const std::string& mobile) {
  auto it = users_.find(mobile);
  return it == users_.end() ? nullptr : &it->second;
}

// Maps each held business, in lower case, to the mobile number of its holder. The pointers are to
// the keys of users_, so the map is good only under the same lock.
std::unordered_map<std::string, const std::string*> UserDirectory::heldBusinesses(const std::string& first) const {
  std::unordered_map<std::string, const std::string*> held;
  const auto add = [&held](const std::string& mobile, const UserRecord& u) {
    if (!u.defaultBusiness.empty()) held.emplace(lowered(u.defaultBusiness), &mobile);
    for (const std::string& business : u.businesses)
      if (!business.empty()) held.emplace(lowered(business), &mobile);
  };
  // emplace keeps the first entry for a key, so a business that both `first` and another user hold
  // counts as the first's. Meeting the same user again in the loop changes nothing.
  if (const auto own = users_.find(first); own != users_.end()) add(own->first, own->second);
  for (const auto& [mobile, u] : users_) add(mobile, u);
  return held;
}

// All or nothing: one name held by another user, or one new name that is no identity, refuses the
// whole list before anything is changed. Empty names are passed over.
bool UserDirectory::claimBusinesses(const std::string& mobile, const std::vector<std::string>& businesses) {
  std::lock_guard lock(mutex_);
  UserRecord* user = find(mobile);
  if (!user) throw std::runtime_error("No user has this mobile number");
  const auto held = heldBusinesses(mobile);
  std::vector<std::string> met;
  std::unordered_set<std::string> seen;
  for (const std::string& business : businesses) {
    if (business.empty()) continue;
    std::string key = lowered(business);
    // Looked up before the form is checked, so a name the user already holds passes even if it is
    // not a proper identity.
    if (const auto holder = held.find(key); holder != held.end()) {
      if (*holder->second != mobile) return false;
      continue;
    }
    if (!isBusinessIdentity(business)) return false;
    // The same business named twice, in whatever case, is added and counted once.
    if (seen.insert(std::move(key)).second) met.push_back(business);
  }
  if (met.empty()) return true;
  // With 9,998 held, three new ones are refused together; adoptUnheldBusinesses would take two and
  // stop.
  if (user->businesses.size() + met.size() > kMostBusinessesAUser) return false;
  user->businesses.insert(user->businesses.end(), met.begin(), met.end());
  keep(*user);
  return true;
}

// The lenient counterpart of claimBusinesses: names that are malformed, held by anyone or repeated
// are skipped, and the rest are added up to the limit.
void UserDirectory::adoptUnheldBusinesses(const std::string& mobile, const std::vector<std::string>& businesses) {
  std::lock_guard lock(mutex_);
  UserRecord* user = find(mobile);
  if (!user) throw std::runtime_error("No user has this mobile number");
  const auto held = heldBusinesses(mobile);
  std::unordered_set<std::string> seen;
  bool added = false;
  for (const std::string& business : businesses) {
    if (business.empty() || !isBusinessIdentity(business)) continue;
    std::string key = lowered(business);
    if (held.count(key) || !seen.insert(std::move(key)).second) continue;
    if (user->businesses.size() >= kMostBusinessesAUser) break;
    user->businesses.push_back(business);
    added = true;
  }
  if (added) keep(*user);
}

// Signing up a known number gives the record as it stands, so the call can be repeated.
UserRecord UserDirectory::signUp(const std::string& mobile) {
  std::lock_guard lock(mutex_);
  if (UserRecord* known = find(mobile)) return *known;
  UserRecord u;
  u.id = nextId_++;
  u.uuid = kv::platform::uuidV1();
  u.mobile = mobile;
  char account[24];
  // At least eight digits: id 7 gives "KV00000007", and longer ids simply run longer.
  std::snprintf(account, sizeof account, "KV%08lld", static_cast<long long>(u.id));
  u.userAccountNo = account;
  // Written before it enters users_: if the write throws, memory holds no user that the disk
  // lacks.
  keep(u);
  return users_[mobile] = std::move(u);
}

// Puts a ready-made record in place of the one with the same mobile number, or adds it. The id it
// comes with is ignored: the earlier record's id is kept, or a new one given.
UserRecord UserDirectory::adopt(UserRecord user) {
  if (!validMobile(user.mobile) || !kv::platform::isUuidText(user.uuid))
    throw std::runtime_error("A user needs a mobile number and a uuid");
  std::lock_guard lock(mutex_);
  if (UserRecord* before = find(user.mobile)) {
    for (const std::string& digest : before->sessionDigests) byDigest_.erase(digest);
    std::error_code ec;
    // Files are named by uuid, so under a new uuid the old file would stay and be loaded as a
    // second record for this number.
    if (before->uuid != user.uuid) fs::remove(folder_ / (before->uuid + ".json"), ec);
    user.id = before->id;
  } else {
    user.id = nextId_++;
  }
  if (user.userAccountNo.empty()) {
    char account[24];
    std::snprintf(account, sizeof account, "KV%08lld", static_cast<long long>(user.id));
    user.userAccountNo = account;
  }
  for (const std::string& digest : user.sessionDigests) byDigest_[digest] = user.mobile;
  keep(user);
  return users_[user.mobile] = std::move(user);
}

std::optional<UserRecord> UserDirectory::findByMobile(const std::string& mobile) const {
  std::lock_guard lock(mutex_);
  auto it = users_.find(mobile);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

// Only digests are stored, so the key is hashed and its digest looked up. The user is returned as
// a copy, usable after the lock is released.
std::optional<UserRecord> UserDirectory::findBySessionKey(const std::string& sessionKey) const {
  if (sessionKey.empty()) return std::nullopt;
  const std::string digest = sha256Hex(sessionKey);
  std::lock_guard lock(mutex_);
  const auto holder = byDigest_.find(digest);
  if (holder == byDigest_.end()) return std::nullopt;
  return users_.at(holder->second);
}

// Drops sends and wrong tries an hour old or more, so the sizes of the two lists are the counts
// for the last hour. A lock is not touched here.
UserDirectory::Limits& UserDirectory::limitsOf(const std::string& mobile) {
  Limits& l = limits_[mobile];
  const std::int64_t hourAgo = now_() - kHourMillis;
  auto old = [hourAgo](std::int64_t at) { return at <= hourAgo; };
  std::erase_if(l.sends, old);
  std::erase_if(l.wrong, old);
  return l;
}

std::int64_t UserDirectory::lockedFor(const std::string& mobile) {
  std::lock_guard lock(mutex_);
  const std::int64_t left = limitsOf(mobile).lockedUntil - now_();
  return left > 0 ? left : 0;
}

OtpIssue UserDirectory::issueOtp(const std::string& mobile) {
  std::lock_guard lock(mutex_);
  Limits& limits = limitsOf(mobile);
  const std::int64_t now = now_();
  if (limits.lockedUntil > now) return {{}, OtpIssue::Refusal::locked, limits.lockedUntil - now};
  auto pending = otps_.find(mobile);
  // The short wait holds only while a code is pending; once a code is used up or found expired,
  // the next may be sent at once.
  if (pending != otps_.end() && !limits.sends.empty() && now - limits.sends.back() < kResendIntervalMillis)
    return {{}, OtpIssue::Refusal::tooSoon, limits.sends.back() + kResendIntervalMillis - now};
  if (limits.sends.size() >= kSendsPerHour)
    return {{}, OtpIssue::Refusal::tooManySends, limits.sends.front() + kHourMillis - now};
  PendingOtp otp;
  otp.code = codes_();
  otp.expiresAt = now + kOtpLifetimeMillis;
  // Replaces any code still pending, with its tries starting afresh. The wrong tries counted for
  // the number stay.
  otps_[mobile] = otp;
  limits.sends.push_back(now);
  return {otp.code, OtpIssue::Refusal::none, 0};
}

OtpCheck UserDirectory::verifyOtp(const std::string& mobile, const std::string& code) {
  std::lock_guard lock(mutex_);
  Limits& limits = limitsOf(mobile);
  const std::int64_t now = now_();
  if (limits.lockedUntil > now) return OtpCheck::locked;
  auto it = otps_.find(mobile);
  if (it == otps_.end()) return OtpCheck::noCode;
  PendingOtp& otp = it->second;
  // A code is still good at the very millisecond it expires.
  if (now > otp.expiresAt) {
    otps_.erase(it);
    return OtpCheck::expired;
  }
  // Once its tries are spent, even the right code ends up here and counts as a wrong try.
  if (otp.attemptsLeft <= 0 || code != otp.code) {
    // Every wrong try counts for the number, whichever code it was meant for.
    limits.wrong.push_back(now);
    if (limits.wrong.size() >= kWrongPerHour) {
      limits.lockedUntil = now + kLockoutMillis;
      // Ends the life of `otp`, which must not be used after this.
      otps_.erase(it);
      return OtpCheck::locked;
    }
    // A code tried too often stays spent (not forgotten): asking again says so.
    if (otp.attemptsLeft > 0) --otp.attemptsLeft;
    return otp.attemptsLeft <= 0 ? OtpCheck::tooManyAttempts : OtpCheck::wrong;
  }
  otps_.erase(it);  // a code is good for one sign-in
  // A successful sign-in clears the number's sends and wrong tries. `limits` refers to the erased
  // entry, so this comes last.
  limits_.erase(mobile);
  return OtpCheck::accepted;
}

// The key itself is given out only here; the record keeps its digest. The user must exist already.
std::string UserDirectory::openSession(const std::string& mobile, const std::string& deviceId) {
  const std::string key = randomSessionKey();
  const std::string digest = sha256Hex(key);
  std::lock_guard lock(mutex_);
  UserRecord* user = find(mobile);
  if (!user) throw std::runtime_error("No user has this mobile number");
  user->sessionDigests.push_back(digest);
  byDigest_[digest] = mobile;
  // The list runs from oldest to newest, so a sign-in beyond the limit ends the oldest session, in
  // the index as well as in the record.
  while (user->sessionDigests.size() > kSessionsPerUser) {
    byDigest_.erase(user->sessionDigests.front());
    user->sessionDigests.erase(user->sessionDigests.begin());
  }
  user->deviceId = deviceId;
  keep(*user);
  return key;
}

void UserDirectory::setDefaultBusiness(const std::string& mobile, const std::string& businessUuid) {
  std::lock_guard lock(mutex_);
  UserRecord* user = find(mobile);
  if (!user) throw std::runtime_error("No user has this mobile number");
  // heldBusinesses counts the default as held by this user even when it is not in their list.
  user->defaultBusiness = businessUuid;
  keep(*user);
}

// The time and a new backup identity are set together and written in one file, so each backup
// noted has an identity of its own.
UserRecord UserDirectory::noteBackup(const std::string& mobile) {
  std::lock_guard lock(mutex_);
  UserRecord* user = find(mobile);
  if (!user) throw std::runtime_error("No user has this mobile number");
  user->dbLastTimestamp = now_();
  user->backupId = kv::platform::uuidV1();
  keep(*user);
  return *user;
}

std::string UserDirectory::backupIdentity(const std::string& mobile) {
  std::lock_guard lock(mutex_);
  UserRecord* user = find(mobile);
  if (!user) throw std::runtime_error("No user has this mobile number");
  // Made at the first asking and stored, so that later calls give the same identity until
  // noteBackup changes it.
  if (user->backupId.empty()) {
    user->backupId = kv::platform::uuidV1();
    keep(*user);
  }
  return user->backupId;
}

}  // namespace kv::server
