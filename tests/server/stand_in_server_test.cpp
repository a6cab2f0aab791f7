#include "rest/stand_in_server.h"
#include "rest/transfer_reception.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <map>
#include <set>
#include <tuple>
#include <regex>

#include <zstd.h>
#include <thread>

#include "builder/base64.h"
#include "builder/business_builder.h"
#include "db/database.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/compression.h"
#include "platform/uuid.h"
#include "support/foreign_books.h"
#include "support/patient_client.h"
#include "support/stand_in.h"
#include "support/temp_database.h"

namespace kv::server {
namespace {

namespace fs = std::filesystem;
using kv::Json;
using ::testing::HasSubstr;
using ::testing::Not;

class StandInServerTest : public ::testing::Test {
 protected:
  Json call(const std::string& method, const std::string& path, const Json& body = Json::object(),
            const std::string& key = {}) {
    httplib::Client client = kv::test::patientClient(server.port());
    httplib::Headers headers{{"x-device-id", "test-device"}};
    if (!key.empty()) headers.emplace("x-auth-key", key);
    auto res = method == "GET" ? client.Get(path, headers) : client.Post(path, headers, body.dump(), "application/json");
    if (!res) throw std::runtime_error("no answer from " + path);
    lastBody = res->body;
    EXPECT_EQ(res->status, 200) << path;
    return Json::parse(res->body);
  }
  Json post(const std::string& path, const Json& body, const std::string& key = {}) { return call("POST", path, body, key); }

  static Json loginModel(const std::string& mobile) {
    return Json{{"mobile", mobile}, {"ipAddress", "N/A"}, {"source", "MOBILE_APP"}, {"deviceId", "dev"}, {"version", "KV-1.0"}};
  }
  static Json otpModel(const std::string& mobile, const std::string& otp) {
    Json j = loginModel(mobile);
    j["otp"] = otp;
    return j;
  }
  // Signs the mobile number in and returns the verification payload.
  Json signIn(const std::string& mobile = "9876543210") {
    EXPECT_EQ(post("/user/loginSignup", loginModel(mobile))["status"], 200);
    Json verified = post("/user/verifyOtp", otpModel(mobile, server.lastOtp()));
    EXPECT_EQ(verified["status"], 200) << verified.dump();
    return verified["data"]["user"];
  }
  static Json setupModel(const std::string& mobile) {
    return Json{{"businessName", "Asha Traders"}, {"businessDescription", ""}, {"constitutionId", 1},
                {"industryId", 17},           {"pan", ""},                  {"businessPhone", mobile},
                {"gstinRegistered", true},    {"gstin", "27ABCDE1234F1Z0"}, {"mobile", mobile},
                {"businessAddress", ""},      {"address1", ""},             {"pincode", 411001},
                {"cityName", "Pune"},         {"logo", ""},                 {"stateName", ""},
                {"countryName", ""},          {"booksStartDate", "2025-06-15"},
                {"financialYearStartFrom", "2025-06-15"}, {"ipAddress", "N/A"}, {"source", "MOBILE_APP"},
                {"deviceId", "dev"},          {"version", "KV-1.0"}};
  }
  static Json exchange(const std::string& mobile, const std::string& data) {
    return Json{{"mobile", mobile}, {"businessUUID", ""}, {"dataString", data}};
  }
  std::vector<std::uint8_t> decodeRestore(const std::string& key, const std::string& mobile = "9876543210") {
    Json restored = post("/user/business/restore", exchange(mobile, ""), key);
    EXPECT_EQ(restored["status"], 200) << restored.dump();
    return base64Decode(restored["data"]["user"]["dataString"].get<std::string>()).value_or(std::vector<std::uint8_t>{});
  }
  // Every file of a folder by name, with its bytes.
  static std::map<std::string, std::vector<std::uint8_t>> folderBytes(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& entry : fs::directory_iterator(folder)) out[entry.path().filename().string()] = readFileBytes(entry.path());
    return out;
  }
  // The book with one value changed, as the user's work changes it between two backups: the same
  // user and business.
  static std::vector<std::uint8_t> changedBook(const std::vector<std::uint8_t>& book, int version) {
    const fs::path folder = kv::test::makeTempFolder();
    const fs::path file = folder / "book.db";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(book.data()), static_cast<std::streamsize>(book.size()));
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const std::string sql = "UPDATE user_business SET email = 'books" + std::to_string(version) + "@example.in'";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto bytes = readFileBytes(file);
    fs::remove_all(folder);
    return bytes;
  }

  kv::test::StandIn server;
  std::string lastBody;
};

TEST_F(StandInServerTest, OneTimePasswordGoesToTheOutboxAndConsoleNeverIntoAReply) {
  Json sent = post("/user/loginSignup", loginModel("9876543210"));
  ASSERT_EQ(sent["status"], 200);
  EXPECT_EQ(sent["data"]["user"]["mobile"], "9876543210");
  EXPECT_FALSE(sent["data"]["user"].contains("otp"));
  const std::string code = server.lastOtp();
  ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;
  EXPECT_THAT(lastBody, Not(HasSubstr(code)));
  const auto console = server.console();
  EXPECT_TRUE(std::any_of(console.begin(), console.end(), [&](const std::string& l) {
    return l.find(code) != std::string::npos;
  }));

  // A wrong code is refused in the envelope; the right one signs in once.
  Json wrong = post("/user/verifyOtp", otpModel("9876543210", code == "000000" ? "111111" : "000000"));
  EXPECT_EQ(wrong["status"], 400);
  EXPECT_EQ(wrong["message"], "Invalid OTP");
  Json verified = post("/user/verifyOtp", otpModel("9876543210", code));
  ASSERT_EQ(verified["status"], 200);
  const Json& user = verified["data"]["user"];
  EXPECT_TRUE(std::regex_match(user["sessionKey"].get<std::string>(), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(user["setupFlag"], true);
  EXPECT_TRUE(kv::platform::isUuidText(user["uuid"].get<std::string>()));
  EXPECT_TRUE(user["dbLastTimestamp"].is_null());
  EXPECT_EQ(post("/user/verifyOtp", otpModel("9876543210", code))["status"], 400);

  // The key is kept only as a digest.
  std::ifstream in(server.folder() / "users.json");
  const std::string usersFile((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(usersFile, Not(HasSubstr(user["sessionKey"].get<std::string>())));
  EXPECT_THAT(usersFile, Not(HasSubstr(code)));

  // A resend issues a fresh code for a known number only.
  EXPECT_EQ(post("/user/generateOtp", loginModel("9876543210"))["status"], 200);
  EXPECT_EQ(post("/user/generateOtp", loginModel("9123456780"))["status"], 404);
}

TEST_F(StandInServerTest, OneTimePasswordsCannotBeGuessedAcrossResends) {
  auto clock = std::make_shared<kv::platform::ManualClock>(std::int64_t{1'750'000'000'000'000});
  kv::platform::ScopedClock scoped(clock);
  auto seconds = [&](int s) { clock->advance(std::int64_t{s} * 1'000'000); };
  const std::string mobile = "9876543210";
  auto wrongFor = [&] { return server.lastOtp() == "000000" ? "111111" : "000000"; };

  // A resend inside the screen's 35-second countdown is refused and says how long to wait.
  ASSERT_EQ(post("/user/loginSignup", loginModel(mobile))["status"], 200);
  seconds(10);
  Json early = post("/user/generateOtp", loginModel(mobile));
  EXPECT_EQ(early["status"], 429);
  EXPECT_EQ(early["message"], "Please wait 25 seconds before requesting another OTP.");
  seconds(25);
  EXPECT_EQ(post("/user/generateOtp", loginModel(mobile))["status"], 200);

  // Wrong codes count for the number whatever the resends: ten within the hour lock it.
  struct Step {
    int wrongTries;
    bool resendAfter;
  } steps[] = {{4, true}, {4, true}};
  for (const Step& step : steps) {
    for (int i = 0; i < step.wrongTries; ++i) EXPECT_EQ(post("/user/verifyOtp", otpModel(mobile, wrongFor()))["message"], "Invalid OTP");
    seconds(36);
    if (step.resendAfter) { EXPECT_EQ(post("/user/generateOtp", loginModel(mobile))["status"], 200); }
  }
  EXPECT_EQ(post("/user/verifyOtp", otpModel(mobile, wrongFor()))["message"], "Invalid OTP");  // the 9th
  Json tenth = post("/user/verifyOtp", otpModel(mobile, wrongFor()));
  EXPECT_EQ(tenth["status"], 429);
  EXPECT_EQ(tenth["message"], "Too many wrong OTPs were entered for this number. Please try again in 15 minutes.");
  // Locked: even the right code of a new request is neither sent nor taken.
  seconds(60);
  Json resend = post("/user/generateOtp", loginModel(mobile));
  EXPECT_EQ(resend["status"], 429);
  EXPECT_EQ(resend["message"], "Too many wrong OTPs were entered for this number. Please try again in 14 minutes.");
  EXPECT_EQ(post("/user/verifyOtp", otpModel(mobile, server.lastOtp()))["status"], 429);
  // Other numbers are not affected; after the lockout the number signs in again.
  EXPECT_EQ(post("/user/loginSignup", loginModel("9123456780"))["status"], 200);
  seconds(15 * 60);
  ASSERT_EQ(post("/user/generateOtp", loginModel(mobile))["status"], 200);
  EXPECT_EQ(post("/user/verifyOtp", otpModel(mobile, server.lastOtp()))["status"], 200);
}

TEST_F(StandInServerTest, ACodeTriedTooOftenStaysSpentAndSendsAreCountedPerHour) {
  auto clock = std::make_shared<kv::platform::ManualClock>(std::int64_t{1'750'000'000'000'000});
  kv::platform::ScopedClock scoped(clock);
  const std::string mobile = "9876543210";
  ASSERT_EQ(post("/user/loginSignup", loginModel(mobile))["status"], 200);
  const std::string wrong = server.lastOtp() == "000000" ? "111111" : "000000";
  for (int i = 0; i < 4; ++i) post("/user/verifyOtp", otpModel(mobile, wrong));
  EXPECT_EQ(post("/user/verifyOtp", otpModel(mobile, wrong))["message"], "Too many wrong attempts. Please request a new OTP.");
  // Not "no OTP was sent": the code that was sent is spent, even when the right one follows.
  EXPECT_EQ(post("/user/verifyOtp", otpModel(mobile, server.lastOtp()))["message"],
            "Too many wrong attempts. Please request a new OTP.");

  // Five codes an hour, however the countdown is waited out.
  for (int i = 0; i < 4; ++i) {
    clock->advance(std::int64_t{40} * 1'000'000);
    EXPECT_EQ(post("/user/generateOtp", loginModel(mobile))["status"], 200) << i;
  }
  clock->advance(std::int64_t{40} * 1'000'000);
  Json sixth = post("/user/generateOtp", loginModel(mobile));
  EXPECT_EQ(sixth["status"], 429);
  EXPECT_THAT(sixth["message"].get<std::string>(), HasSubstr("Too many OTPs were requested for this number."));
  clock->advance(std::int64_t{60} * 60 * 1'000'000);
  EXPECT_EQ(post("/user/generateOtp", loginModel(mobile))["status"], 200);
}

TEST_F(StandInServerTest, MobileNumbersAreTenDigits) {
  for (const Json& mobile : {Json(""), Json("98765"), Json("98765432101"), Json("98765abcde"), Json(9876543210LL),
                             Json("9876543210\n")}) {
    for (const char* path : {"/user/loginSignup", "/user/generateOtp", "/user/verifyOtp"}) {
      Json body = otpModel("x", "123456");
      body["mobile"] = mobile;
      EXPECT_EQ(post(path, body)["status"], 400) << path << " " << mobile.dump();
    }
  }
  EXPECT_EQ(call("POST", "/user/loginSignup", Json::array())["status"], 400);
}

TEST_F(StandInServerTest, BusinessEndpointsNeedTheKeyTheServerIssued) {
  const std::string key = signIn()["sessionKey"];
  const std::string unknown(64, 'a');
  for (const char* path : {"/user/business/constitution", "/user/business/industries"}) {
    for (const std::string& k : {std::string(), unknown}) {
      Json refused = call("GET", path, {}, k);
      EXPECT_EQ(refused["status"], 401) << path;
      EXPECT_TRUE(refused["data"]["user"].is_null());
    }
    EXPECT_EQ(call("GET", path, {}, key)["status"], 200) << path;
  }
  for (const char* path : {"/user/business/setup", "/user/business/updateSchema", "/user/business/backup",
                           "/user/business/restore", "/user/mergeDeviceTxns"}) {
    for (const std::string& k : {std::string(), unknown})
      EXPECT_EQ(post(path, exchange("9876543210", ""), k)["status"], 401) << path;
  }
}

TEST_F(StandInServerTest, SetUpMakesTheBusinessDatabaseAndKeepsItAsTheBackup) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];

  Json types = call("GET", "/user/business/constitution", {}, key)["data"]["user"];
  Json industries = call("GET", "/user/business/industries", {}, key)["data"]["user"];
  ASSERT_TRUE(types.is_array() && !types.empty());
  ASSERT_TRUE(industries.is_array() && !industries.empty());
  EXPECT_TRUE(types[0]["constitutionId"].is_number_integer() && types[0]["name"].is_string());
  EXPECT_TRUE(industries[0]["industryId"].is_number_integer() && industries[0]["code"].is_string());

  Json reply = post("/user/business/setup", setupModel("9876543210"), key);
  ASSERT_EQ(reply["status"], 200) << reply.dump().substr(0, 300);
  const Json& business = reply["data"]["user"];
  EXPECT_EQ(business["dbVersion"], kDbVersion);
  EXPECT_EQ(business["booksStartDate"], "2025-06-15");
  EXPECT_EQ(business["pincode"], 411001);
  auto bytes = base64Decode(business["sqliteData"].get<std::string>());
  ASSERT_TRUE(bytes.has_value());

  const fs::path folder = kv::test::makeTempFolder();
  {
    std::ofstream(folder / "db", std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    kv::db::DatabaseModel db(folder / "db");
    auto users = db.queryRows("SELECT uuid, mobile, default_business FROM users");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["uuid"], user["uuid"]);
    EXPECT_EQ(users[0]["default_business"], business["businessUUID"]);
    auto b = db.queryRows("SELECT business_name, gstin, industry_id, constitution_id FROM user_business");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]["gstin"], "27ABCDE1234F1Z0");
    EXPECT_EQ(b[0]["industry_id"], 17);
    // The financial year of 15 June 2025 starts on 1 April 2025.
    const auto fy = kv::platform::toLocalDateTime(
        kv::asInteger(db.queryScalar("SELECT fy_start_date FROM setting_financial")).value_or(0));
    EXPECT_EQ(fy.year * 10000 + fy.month * 100 + fy.day, 20250401);
    kv::db::DatabaseModel::close(folder / "db");
  }
  fs::remove_all(folder);

  EXPECT_EQ(decodeRestore(key), *bytes);
  EXPECT_EQ(post("/user/business/setup", setupModel("9876543210"), key)["status"], 409);

  // Signing in again: the business is there to restore.
  const Json again = signIn();
  EXPECT_EQ(again["setupFlag"], false);
  EXPECT_EQ(again["defaultBusiness"], business["businessUUID"]);
  EXPECT_TRUE(again["dbLastTimestamp"].is_number_integer());
}

TEST_F(StandInServerTest, SetUpRefusesWhatItCannotUse) {
  const std::string key = signIn()["sessionKey"];
  struct Case {
    const char* what;
    const char* key;
    Json value;
    int status;
  };
  const Case cases[] = {
      {"no name", "businessName", "  ", 400},
      {"a malformed GSTIN", "gstin", "27ABCDE1234F1Z", 400},
      {"a malformed PAN", "pan", "ABCDE12345", 400},
      {"no organisation type", "constitutionId", nullptr, 400},
      {"an impossible date", "financialYearStartFrom", "2025-02-30", 400},
      {"a date of another form", "booksStartDate", "15/06/2025", 400},
      {"another mobile number", "mobile", "9123456780", 403},
  };
  for (const Case& c : cases) {
    Json body = setupModel("9876543210");
    body[c.key] = c.value;
    EXPECT_EQ(post("/user/business/setup", body, key)["status"], c.status) << c.what;
  }
  // Without a GSTIN a state the master list does not know is left out.
  Json body = setupModel("9876543210");
  body["gstin"] = "";
  body["stateName"] = "Atlantis";
  EXPECT_EQ(post("/user/business/setup", body, key)["status"], 200);
}

TEST_F(StandInServerTest, BackupIsReplacedOnlyByASoundDatabaseOfTheSameUser) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  const std::string uuid = user["uuid"];
  ASSERT_EQ(post("/user/business/setup", setupModel("9876543210"), key)["status"], 200);
  const auto original = decodeRestore(key);
  const fs::path folder = server.folder() / "backups" / uuid;

  const std::string notDatabase = base64Encode(std::vector<std::uint8_t>(4096, 'x'));
  for (const std::string& data : {std::string(), std::string("@@not base64@@"), notDatabase}) {
    Json refused = post("/user/business/backup", exchange("9876543210", data), key);
    EXPECT_EQ(refused["status"], 400) << data.substr(0, 20);
    EXPECT_FALSE(refused["message"].get<std::string>().empty());
  }
  EXPECT_EQ(decodeRestore(key), original);

  // Another user's book is refused, however often it is sent: the backup and the folder stay
  // byte for byte.
  const auto folderBefore = folderBytes(folder);
  for (const auto& foreign : kv::test::otherAccountsBooks("9876543210", uuid)) {
    SCOPED_TRACE(foreign.what);
    for (int attempt = 0; attempt < 2; ++attempt) {
      Json refused = post("/user/business/backup", exchange("9876543210", base64Encode(foreign.bytes)), key);
      EXPECT_EQ(refused["status"], 403);
      EXPECT_EQ(refused["message"], kv::db::kAnotherAccountsBook);
    }
    EXPECT_EQ(folderBytes(folder), folderBefore);
    EXPECT_EQ(decodeRestore(key), original);
  }

  // The user's own book, changed since, is taken; the one before is kept under a dated name.
  const auto changed = changedBook(original, 1);
  Json accepted = post("/user/business/backup", exchange("9876543210", base64Encode(changed)), key);
  ASSERT_EQ(accepted["status"], 200) << accepted.dump();
  EXPECT_EQ(decodeRestore(key), changed);
  const auto copies = kv::db::previousCopies(folder / "RE_ZARIRARO.db");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_THAT(copies.front().filename().string(), ::testing::StartsWith("RE_ZARIRARO.db.previous-"));
  EXPECT_EQ(readFileBytes(copies.front()), original);

  // The schema update checks what it is sent and changes nothing.
  Json schema = post("/user/business/updateSchema",
                     Json{{"mobile", "9876543210"}, {"businessUUID", "x"}, {"dataString", base64Encode(changed)}}, key);
  EXPECT_EQ(schema["status"], 200);
  EXPECT_EQ(schema["data"]["user"]["dataString"], "");
  EXPECT_EQ(schema["data"]["user"]["dbVersion"], kDbVersion);
  EXPECT_EQ(post("/user/business/updateSchema", exchange("9876543210", notDatabase), key)["status"], 400);
  const auto foreign = kv::test::otherAccountsBooks("9876543210", uuid).front();
  Json foreignSchema = post("/user/business/updateSchema", exchange("9876543210", base64Encode(foreign.bytes)), key);
  EXPECT_EQ(foreignSchema["status"], 403);
  EXPECT_EQ(foreignSchema["message"], kv::db::kAnotherAccountsBook);
}

// Earlier backups are kept as the application keeps earlier books: one dated copy per distinct
// content (the same book sent again keeps none), the newest ten, and always the oldest.
TEST_F(StandInServerTest, EarlierBackupsAreKeptByDistinctContentAndTheOldestStays) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  ASSERT_EQ(post("/user/business/setup", setupModel("9876543210"), key)["status"], 200);
  const auto original = decodeRestore(key);
  const fs::path backup = server.folder() / "backups" / user["uuid"].get<std::string>() / "RE_ZARIRARO.db";
  for (int version = 1; version <= 8; ++version) {
    const auto book = changedBook(original, version);
    // Sent twice: the second time the backup is that very book, and no copy is made of it.
    for (int attempt = 0; attempt < 2; ++attempt)
      ASSERT_EQ(post("/user/business/backup", exchange("9876543210", base64Encode(book)), key)["status"], 200);
  }
  EXPECT_EQ(readFileBytes(backup), changedBook(original, 8));
  std::vector<std::vector<std::uint8_t>> kept;
  for (const auto& copy : kv::db::previousCopies(backup)) kept.push_back(readFileBytes(copy));
  std::vector<std::vector<std::uint8_t>> expected;
  for (int version = 7; version >= 1; --version) expected.push_back(changedBook(original, version));
  expected.push_back(original);
  EXPECT_TRUE(kept == expected) << kept.size() << " copies";
}

// Whatever the server checks, taken or refused, nothing of the check is left in its checking
// folder, and the user's backup folder holds only books (no log or shared memory beside them).
TEST_F(StandInServerTest, ChecksLeaveNothingBehind) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  ASSERT_EQ(post("/user/business/setup", setupModel("9876543210"), key)["status"], 200);
  const auto original = decodeRestore(key);
  const std::string notDatabase = base64Encode(std::vector<std::uint8_t>(4096, 'x'));
  struct Sent {
    const char* what;
    const char* path;
    std::string data;
    int status;
  } sent[] = {
      {"a changed book", "/user/business/backup", base64Encode(changedBook(original, 1)), 200},
      {"another account's book", "/user/business/backup",
       base64Encode(kv::test::otherAccountsBooks("9876543210", user["uuid"].get<std::string>()).front().bytes), 403},
      {"no business book", "/user/business/backup", base64Encode(kv::test::foreignBooks().front().bytes), 400},
      {"no database", "/user/business/backup", notDatabase, 400},
      {"a schema update", "/user/business/updateSchema", base64Encode(changedBook(original, 2)), 200},
      {"a schema update of another's book", "/user/business/updateSchema",
       base64Encode(kv::test::otherAccountsBooks("9876543210", user["uuid"].get<std::string>()).front().bytes), 403},
  };
  const fs::path backups = server.folder() / "backups" / user["uuid"].get<std::string>();
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(post(s.path, exchange("9876543210", s.data), key)["status"], s.status);
    std::error_code ec;
    for (const auto& left : fs::directory_iterator(server.folder() / "tmp", ec)) ADD_FAILURE() << left.path();
    for (const auto& entry : fs::directory_iterator(backups)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find("-wal"), std::string::npos) << name;
      EXPECT_EQ(name.find("-shm"), std::string::npos) << name;
    }
  }
}

// The server keeps a user's merged sets up to a bound: the newest twenty (within 256 MiB); the
// others go once the user's copy holds them, and another user's sets are not touched.
TEST_F(StandInServerTest, MergedSetsAreKeptUpToTheNewestTwentyOfAUser) {
  const Json user = signIn();
  const Json other = signIn("9876543211");
  ASSERT_EQ(post("/user/mergeDeviceTxns", Json{{"audits", Json::array({Json{{"uuid", "theirs"}}})}},
                 other["sessionKey"])["status"],
            200);
  for (int n = 1; n <= 25; ++n)
    ASSERT_EQ(post("/user/mergeDeviceTxns", Json{{"audits", Json::array({Json{{"uuid", "set " + std::to_string(n)}}})}},
                   user["sessionKey"])["status"],
              200);
  const fs::path folder = server.folder() / "merges" / user["uuid"].get<std::string>();
  // Every set in the copy: those beyond the bound are gone then.
  const fs::path copy = server.server().userCopy(user["uuid"].get<std::string>());
  std::set<std::string> folded;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM kv_folded", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) folded.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  EXPECT_EQ(folded.size(), 25u);
  std::set<std::string> kept;
  for (const auto& file : fs::directory_iterator(folder))
    kept.insert(kv::test::StandIn::merged(file.path())["audits"][0]["uuid"].get<std::string>());
  std::set<std::string> expected;
  for (int n = 6; n <= 25; ++n) expected.insert("set " + std::to_string(n));
  EXPECT_EQ(kept, expected);
  const fs::path theirs = server.folder() / "merges" / other["uuid"].get<std::string>();
  EXPECT_EQ(std::distance(fs::directory_iterator(theirs), {}), 1);
}

TEST_F(StandInServerTest, ABackupIsTakenOnlyWhenItIsABusinessBook) {
  const std::string key = signIn()["sessionKey"];
  ASSERT_EQ(post("/user/business/setup", setupModel("9876543210"), key)["status"], 200);
  const fs::path folder = server.folder() / "backups" / signIn()["uuid"].get<std::string>();
  // Two backups taken, so that there is a kept earlier one too.
  ASSERT_EQ(post("/user/business/backup", exchange("9876543210", base64Encode(changedBook(decodeRestore(key), 1))), key)["status"],
            200);
  const auto before = folderBytes(folder);
  const auto current = readFileBytes(folder / "RE_ZARIRARO.db");
  ASSERT_EQ(before.size(), 2u);

  for (const auto& foreign : kv::test::foreignBooks()) {
    SCOPED_TRACE(foreign.what);
    Json refused = post("/user/business/backup", exchange("9876543210", base64Encode(foreign.bytes)), key);
    EXPECT_EQ(refused["status"], 400);
    EXPECT_EQ(refused["message"], foreign.refusal);
    EXPECT_EQ(folderBytes(folder), before);
  }
  EXPECT_EQ(decodeRestore(key), current);
}

TEST_F(StandInServerTest, RestoreWithoutABackupIsRefused) {
  const std::string key = signIn()["sessionKey"];
  Json refused = post("/user/business/restore", exchange("9876543210", ""), key);
  EXPECT_EQ(refused["status"], 404);
  EXPECT_EQ(refused["message"], "No backup found for this mobile number");
}

TEST_F(StandInServerTest, MergeKeepsTheChangeSetUnderTheUser) {
  const Json user = signIn();
  const Json changeSet{{"audits", Json::array({Json{{"uuid", "a1"}, {"updated_at", 5}}})}};
  ASSERT_EQ(post("/user/mergeDeviceTxns", changeSet, user["sessionKey"])["status"], 200);
  const fs::path folder = server.folder() / "merges" / user["uuid"].get<std::string>();
  std::vector<fs::path> files(fs::directory_iterator(folder), {});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(kv::test::StandIn::merged(files[0]), changeSet);
}

// One request of a transfer in pieces.
httplib::Headers pieceHeaders(const std::string& key, const std::string& id, int piece, bool last) {
  return {{"x-device-id", "test-device"},
          {"x-auth-key", key},
          {"x-transfer-id", id},
          {"x-transfer-piece", std::to_string(piece)},
          {"x-transfer-last", last ? "1" : "0"}};
}

TEST_F(StandInServerTest, AChangeSetInPiecesIsMergedAsOneSetOnceTheLastPieceIsIn) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  const fs::path merges = server.folder() / "merges" / user["uuid"].get<std::string>();
  auto entry = [](const char* uuid) { return Json{{"uuid", uuid}}; };
  // A group continues from one piece into the next.
  const std::vector<Json> pieces{
      Json{{"company_settings", {entry("b1")}}, {"parties", {entry("p1"), entry("p2")}}},
      Json{{"parties", {entry("p3")}}},
      Json{{"parties", {entry("p4")}}, {"transactions", {entry("t1")}}, {"audits", {entry("a1")}}},
  };
  const Json whole{{"company_settings", {entry("b1")}},
                   {"parties", {entry("p1"), entry("p2"), entry("p3"), entry("p4")}},
                   {"transactions", {entry("t1")}},
                   {"audits", {entry("a1")}}};
  httplib::Client client = kv::test::patientClient(server.port());
  const std::string id = kv::platform::uuidV1();
  auto send = [&](int i, const std::string& body, const std::string& transfer) {
    auto res = client.Post("/user/mergeDeviceTxns", pieceHeaders(key, transfer, i, i == 2), body, "application/json");
    return res ? Json::parse(res->body) : Json();
  };
  EXPECT_EQ(send(0, pieces[0].dump(), id)["status"], 200);
  // Piece 1 is sent again (its answer was lost) and smaller: it takes the place of the first.
  EXPECT_EQ(send(1, Json{{"parties", {entry("p3"), entry("p3x")}}}.dump(), id)["status"], 200);
  EXPECT_EQ(send(1, pieces[1].dump(), id)["status"], 200);
  EXPECT_FALSE(fs::exists(merges));                          // nothing merged before the last piece
  EXPECT_EQ(send(2, pieces[2].dump(), id)["status"], 200);
  std::vector<fs::path> files(fs::directory_iterator(merges), {});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(kv::test::StandIn::merged(files[0]), whole);
  EXPECT_TRUE(fs::is_empty(server.folder() / "transfers" / user["uuid"].get<std::string>()));

  // A transfer whose middle piece never came, or whose groups come back out of order, or with a
  // piece that is not a change set, is refused and merges nothing.
  const std::string gap = kv::platform::uuidV1();
  EXPECT_EQ(send(0, pieces[0].dump(), gap)["status"], 200);
  EXPECT_EQ(send(2, pieces[2].dump(), gap)["status"], 409);
  const std::string back = kv::platform::uuidV1();
  EXPECT_EQ(send(0, pieces[0].dump(), back)["status"], 200);
  EXPECT_EQ(send(1, Json{{"company_settings", {entry("b2")}}}.dump(), back)["status"], 400);
  EXPECT_EQ(send(2, pieces[2].dump(), back)["status"], 409);
  for (const std::string& notASet : {std::string(R"({"parties":{"uuid":"p1"}})"), std::string(R"([{"uuid":"p1"}])"),
                                     std::string(R"({"parties":[{"uuid":"p1"}])"), std::string(),
                                     std::string(R"({"parties":[],"whole_book":[true]})"),
                                     std::string(R"({"parties":[],"whole_book":1})")}) {
    const std::string bad = kv::platform::uuidV1();
    EXPECT_EQ(send(0, pieces[0].dump(), bad)["status"], 200);
    EXPECT_EQ(send(1, notASet, bad)["status"], 400) << notASet;
    EXPECT_EQ(send(2, pieces[2].dump(), bad)["status"], 409) << notASet;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(merges), {}), 1);
  EXPECT_TRUE(fs::is_empty(server.folder() / "transfers" / user["uuid"].get<std::string>()));
  // Pieces that are not numbered as a transfer's are refused.
  for (const auto& [piece, last, transfer] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"-1", "1", id}, {"", "1", id}, {"x", "1", id}, {"0", "2", id}, {"0", "", id}, {"0", "1", "../../etc"}}) {
    httplib::Headers h = pieceHeaders(key, transfer, 0, true);
    h.erase("x-transfer-piece");
    h.erase("x-transfer-last");
    h.emplace("x-transfer-piece", piece);
    h.emplace("x-transfer-last", last);
    auto res = client.Post("/user/mergeDeviceTxns", h, pieces[0].dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["status"], 400) << piece << "/" << last << " " << transfer;
  }

  // A whole book (the first set after a restore) says so after the groups of its last piece; the
  // merged set says so too.
  std::vector<fs::path> before(fs::directory_iterator(merges), {});
  const std::string wholeBook = kv::platform::uuidV1();
  Json last = pieces[2];
  last["whole_book"] = true;
  EXPECT_EQ(send(0, pieces[0].dump(), wholeBook)["status"], 200);
  EXPECT_EQ(send(1, pieces[1].dump(), wholeBook)["status"], 200);
  EXPECT_EQ(send(2, last.dump(), wholeBook)["status"], 200);
  std::vector<fs::path> after(fs::directory_iterator(merges), {});
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const fs::path& file : after) {
    if (std::find(before.begin(), before.end(), file) != before.end()) continue;
    Json expected = whole;
    expected["whole_book"] = true;
    EXPECT_EQ(kv::test::StandIn::merged(file), expected);
  }
}

TEST_F(StandInServerTest, AChangeSetsPiecesAreFoldedAsTheyComeWhateverTheirEntriesHold) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  const fs::path merges = server.folder() / "merges" / user["uuid"].get<std::string>();
  httplib::Client client = kv::test::patientClient(server.port());
  // Entries whose texts hold brackets, braces, quotes, backslashes and commas, lists inside
  // entries, an empty list, pieces written with spaces and line breaks.
  const Json tricky{{"name", "a]b}c,\"d\\"}, {"lines", Json::array({Json::array({1, "]"}), Json::object()})},
                    {"note", "[{\"x\":1}] \u00e9\u20b9"}};
  const std::vector<std::string> pieces{
      Json{{"parties", {tricky}}}.dump(2),
      R"( { "parties" : [ ] , "whole_book" : true , "transactions":[{"uuid":"t]1"} ,{"uuid":"t2"}] } )",
      R"({"transactions":[],"audits":[{"a":"\\"}]})",
  };
  const Json whole{{"parties", {tricky}},
                   {"transactions", {Json{{"uuid", "t]1"}}, Json{{"uuid", "t2"}}}},
                   {"audits", {Json{{"a", "\\"}}}},
                   {"whole_book", true}};
  const std::string id = kv::platform::uuidV1();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto res = client.Post("/user/mergeDeviceTxns", pieceHeaders(key, id, static_cast<int>(i), i + 1 == pieces.size()),
                           pieces[i], "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["status"], 200) << pieces[i];
  }
  std::vector<fs::path> files(fs::directory_iterator(merges), {});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(kv::test::StandIn::merged(files[0]), whole);
}

TEST_F(StandInServerTest, ACompressedChangeSetIsTakenAsItsTextAndAnUnreadableOneIsRefused) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  const fs::path merges = server.folder() / "merges" / user["uuid"].get<std::string>();
  httplib::Client client = kv::test::patientClient(server.port());
  auto post = [&](const std::string& body, const std::string& encoding, const std::string& id, int piece, bool last) {
    httplib::Headers h = pieceHeaders(key, id, piece, last);
    if (!encoding.empty()) h.emplace("Content-Encoding", encoding);
    auto res = client.Post("/user/mergeDeviceTxns", h, body, "application/json");
    return res ? Json::parse(res->body) : Json();
  };
  auto zstd = [](const std::string& text) {
    std::string out;
    kv::platform::compressZstd(text, out);
    return out;
  };
  // Pieces compressed (one of them in two frames) and a plain one, folded into one set.
  const std::string first = R"({"parties":[{"name":"a]b}c"},{"uuid":"p2"}]})";
  const std::string second = R"({"parties":[{"uuid":"p3"}],"transactions":[{"uuid":"t1"}]})";
  const std::string third = R"({"transactions":[{"uuid":"t2"}],"whole_book":true})";
  const std::string id = kv::platform::uuidV1();
  EXPECT_EQ(post(zstd(first), "zstd", id, 0, false)["status"], 200);
  EXPECT_EQ(post(zstd(second.substr(0, 20)) + zstd(second.substr(20)), "zstd", id, 1, false)["status"], 200);
  EXPECT_EQ(post(third, "", id, 2, true)["status"], 200);
  std::vector<fs::path> files(fs::directory_iterator(merges), {});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(kv::test::StandIn::merged(files[0]), Json::parse(R"({"parties":[{"name":"a]b}c"},{"uuid":"p2"},{"uuid":"p3"}],
                                            "transactions":[{"uuid":"t1"},{"uuid":"t2"}],"whole_book":true})"));

  // A coding the server does not read, damaged or cut-short data, and a frame that says it comes
  // to more than a body may hold (refused before anything is made of it) end their transfer.
  std::string damaged = zstd(first);
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  std::string bomb;
  {
    const std::size_t size = std::size_t{513} << 20;
    const std::string zeros(1 << 20, '\0');
    kv::platform::ZstdFrameWriter frame(size, bomb);
    for (std::size_t fed = 0; fed < size; fed += zeros.size()) frame.add(zeros);
    frame.finish();
  }
  ASSERT_LT(bomb.size(), 1u << 20);
  const struct {
    const char* what;
    std::string body;
    std::string encoding;
    int status;
  } refused[] = {
      {"another coding", first, "compress", 415},
      {"damaged", damaged, "zstd", 400},
      {"cut short", zstd(first).substr(0, 12), "zstd", 400},
      {"plain text said to be compressed", first, "zstd", 400},
      {"more than a body may hold", bomb, "zstd", 400},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    const std::string transfer = kv::platform::uuidV1();
    EXPECT_EQ(post(zstd(first), "zstd", transfer, 0, false)["status"], 200);
    EXPECT_EQ(post(r.body, r.encoding, transfer, 1, false)["status"], r.status);
    EXPECT_EQ(post(third, "", transfer, 2, true)["status"], 409);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(merges), {}), 1);
}

TEST_F(StandInServerTest, EntriesThatCameInAFrameOfTheirOwnAreKeptInThatFrameAsItCame) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  const fs::path merges = server.folder() / "merges" / user["uuid"].get<std::string>();
  httplib::Client client = kv::test::patientClient(server.port());
  auto zstd = [](std::string_view text) {
    std::string out;
    kv::platform::compressZstd(text, out);
    return out;
  };
  auto post = [&](const std::string& body, const std::string& id, int piece, bool last) {
    httplib::Headers h = pieceHeaders(key, id, piece, last);
    h.emplace("Content-Encoding", "zstd");
    auto res = client.Post("/user/mergeDeviceTxns", h, body, "application/json");
    return res ? Json::parse(res->body) : Json();
  };
  // As the application sends them: the head, the entries and the end, each a frame of its own;
  // then a piece whose one frame also holds its head, and a last one over two groups.
  const std::string parties = R"({"uuid":"p1","name":"a],b"},{"uuid":"p2"})";
  const std::string more = R"({"uuid":"p3"})";
  const std::string transactions = R"({"uuid":"t1","lines":[{"q":1}]})";
  const std::string partiesFrame = zstd(parties);
  const std::string transactionsFrame = zstd(transactions);
  const std::string id = kv::platform::uuidV1();
  EXPECT_EQ(post(zstd(R"({"parties":[)") + partiesFrame + zstd("]}"), id, 0, false)["status"], 200);
  EXPECT_EQ(post(zstd(R"({"parties":[)" + more) + zstd("]}"), id, 1, false)["status"], 200);
  // Sent again (its answer was lost): it takes the place of the one before.
  EXPECT_EQ(post(zstd(R"({"parties":[)" + more) + zstd("]}"), id, 1, false)["status"], 200);
  EXPECT_EQ(post(zstd(R"({"transactions":[)") + transactionsFrame + zstd(R"(],"audits":[{"a":1}],"whole_book":true})"),
                 id, 2, true)["status"],
            200);
  std::vector<fs::path> files(fs::directory_iterator(merges), {});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".zst");
  EXPECT_EQ(kv::test::StandIn::mergedText(files[0]),
            R"({"parties":[)" + parties + "," + more + R"(],"transactions":[)" + transactions +
                R"(],"audits":[{"a":1}],"whole_book":true})");
  std::ifstream in(files[0], std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find(partiesFrame), std::string::npos);
  EXPECT_NE(kept.find(transactionsFrame), std::string::npos);
}

TEST_F(StandInServerTest, ABackupInPiecesIsCheckedWholeAndKeptOnlyWhenSoundAndComesBackInPieces) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  ASSERT_EQ(post("/user/business/setup", setupModel("9876543210"), key)["status"], 200);
  const auto original = decodeRestore(key);
  httplib::Client client = kv::test::patientClient(server.port());
  // The bytes in pieces of whole Base64 groups (a multiple of three bytes each).
  auto sendInPieces = [&](const std::vector<std::uint8_t>& bytes, std::size_t pieceBytes) {
    const int pieces = static_cast<int>((bytes.size() + pieceBytes - 1) / pieceBytes);
    const std::string id = kv::platform::uuidV1();
    Json last;
    for (int i = 0; i < pieces; ++i) {
      const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(i * pieceBytes);
      const auto to = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), (i + 1) * pieceBytes));
      auto res = client.Post("/user/business/backup", pieceHeaders(key, id, i, i + 1 == pieces),
                             exchange("9876543210", base64Encode(std::vector<std::uint8_t>(from, to))).dump(),
                             "application/json");
      if (!res) return Json();
      last = Json::parse(res->body);
      if (i + 1 < pieces) {
        EXPECT_EQ(last["status"], 200) << last.dump();
      }
    }
    return last;
  };
  // The user's book as it stands later (a book of another user is refused, in pieces or not).
  const auto other = changedBook(original, 1);
  Json refused = sendInPieces(std::vector<std::uint8_t>(other.begin(), other.begin() + 30000), 3 * 4096);
  EXPECT_EQ(refused["status"], 400);
  EXPECT_EQ(decodeRestore(key), original);

  Json accepted = sendInPieces(other, 3 * 4096);
  ASSERT_EQ(accepted["status"], 200) << accepted.dump();
  EXPECT_EQ(accepted["message"], "Backup saved successfully");
  EXPECT_EQ(decodeRestore(key), other);

  // Brought back in pieces of whole Base64 groups, each of the size asked for from where the one
  // before ended, the same bytes; a piece past the end is refused.
  std::vector<std::uint8_t> joined;
  int pieces = 0;
  for (std::size_t asked = 6000; joined.size() < other.size(); asked += 3000, ++pieces) {
    httplib::Headers h{{"x-auth-key", key},
                       {"x-transfer-offset", std::to_string(joined.size())},
                       {"x-transfer-piece-bytes", std::to_string(asked + 1)}};
    auto res = client.Post("/user/business/restore", h, exchange("9876543210", "").dump(), "application/json");
    ASSERT_TRUE(res);
    const Json user = Json::parse(res->body)["data"]["user"];
    ASSERT_TRUE(user.is_object()) << res->body;
    EXPECT_EQ(user["size"], other.size());
    EXPECT_EQ(user["offset"], joined.size());
    auto bytes = base64Decode(user["dataString"].get<std::string>());
    ASSERT_TRUE(bytes);
    if (joined.size() + asked < other.size()) {
      EXPECT_EQ(bytes->size(), asked);  // whole groups of three
    }
    joined.insert(joined.end(), bytes->begin(), bytes->end());
  }
  EXPECT_GT(pieces, 3);
  EXPECT_TRUE(joined == other);
  httplib::Headers past{{"x-auth-key", key}, {"x-transfer-offset", std::to_string(other.size())}, {"x-transfer-piece-bytes", "10000"}};
  auto res = client.Post("/user/business/restore", past, exchange("9876543210", "").dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(Json::parse(res->body)["status"], 400);
}

// The book made to hold its check (its `users` a view that never ends) is refused, whole or in
// pieces, while another user signs in and backs up alongside; nothing of it stays on the server.
TEST_F(StandInServerTest, ABookMadeToHoldItsCheckIsRefusedWhileAnotherUserIsServed) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  const std::string uuid = user["uuid"];
  ASSERT_EQ(post("/user/business/setup", setupModel("9876543210"), key)["status"], 200);
  const fs::path folder = server.folder() / "backups" / uuid;
  const auto before = folderBytes(folder);
  const auto endless = kv::test::endlessViewBook();
  ASSERT_LT(endless.size(), 16u << 10);

  std::vector<Json> answers;
  std::jthread hostile([&] {
    httplib::Client client = kv::test::patientClient(server.port());
    for (int round = 0; round < 3; ++round) {
      auto whole = client.Post("/user/business/backup", {{"x-auth-key", key}},
                               exchange("9876543210", base64Encode(endless)).dump(), "application/json");
      answers.push_back(whole ? Json::parse(whole->body) : Json());
      auto piece = client.Post("/user/business/backup", pieceHeaders(key, kv::platform::uuidV1(), 0, true),
                               exchange("9876543210", base64Encode(endless)).dump(), "application/json");
      answers.push_back(piece ? Json::parse(piece->body) : Json());
    }
  });
  // Meanwhile another user signs up, sets up and backs up.
  const Json other = signIn("9000000001");
  const std::string otherKey = other["sessionKey"];
  ASSERT_EQ(post("/user/business/setup", setupModel("9000000001"), otherKey)["status"], 200);
  const auto otherBook = changedBook(decodeRestore(otherKey, "9000000001"), 1);
  EXPECT_EQ(post("/user/business/backup", exchange("9000000001", base64Encode(otherBook)), otherKey)["status"], 200);
  hostile.join();

  ASSERT_EQ(answers.size(), 6u);
  for (const Json& answer : answers) {
    EXPECT_EQ(answer["status"], 400) << answer.dump();
    EXPECT_EQ(answer["message"], kv::db::kNotABusinessBook);
  }
  EXPECT_EQ(folderBytes(folder), before);
  EXPECT_EQ(decodeRestore(otherKey, "9000000001"), otherBook);
  std::error_code ec;
  for (const fs::path& left : {server.folder() / "tmp", server.folder() / "transfers" / uuid}) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(left, ec)) names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::IsEmpty()) << left;
  }
}

// A raw request with the given head and no body; the server's first answer line, or "" when none
// came within ten seconds.
std::string answerToHeadOnly(int port, const std::string& head) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(s);
    return "";
  }
  timeval wait{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
  char buf[512];
  const ssize_t n = ::recv(s, buf, sizeof buf, 0);
  ::close(s);
  if (n <= 0) return "";
  const std::string got(buf, static_cast<std::size_t>(n));
  return got.substr(0, got.find("\r\n"));
}

TEST_F(StandInServerTest, ABodyOverTheLimitIsRefusedAsSoonAsItsLengthIsKnown) {
  const std::string key = signIn()["sessionKey"];
  // 600 MiB announced, none of it sent: the answer comes from the length alone, with or without
  // the client waiting for the go-ahead.
  for (const char* expect : {"", "Expect: 100-continue\r\n"}) {
    SCOPED_TRACE(expect);
    const std::string head = "POST /user/business/backup HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "x-auth-key: " + key + "\r\n" + expect + "Content-Length: " +
                             std::to_string(std::size_t{600} << 20) + "\r\n\r\n";
    EXPECT_THAT(answerToHeadOnly(server.port(), head), HasSubstr(" 413"));
  }
}

// The whole answer to a raw request with the given head and body, read until the server closes
// the connection (or ten seconds of silence).
std::string answerTo(int port, const std::string& head, const std::string& body = {}) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(s);
    return "";
  }
  timeval wait{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string request = head + body;
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  return got;
}

// `depth` times `open`, the leaf, `depth` times `close`.
std::string nested(std::size_t depth, const std::string& open, const std::string& leaf, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += leaf;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Bodies made to crash the server or fill its disk are refused with nothing written: JSON nested
// past the bound (as one request or as a piece, plain or compressed) and Zstandard that comes
// to more than a piece may hold, whether its frame says so or not.
TEST_F(StandInServerTest, BodiesNestedPastTheBoundOrInflatingPastAPieceAreRefusedAndNothingIsWritten) {
  const Json user = signIn();
  const std::string key = user["sessionKey"];
  const std::string uuid = user["uuid"];
  httplib::Client client = kv::test::patientClient(server.port());
  auto zstd = [](const std::string& text) {
    std::string out;
    kv::platform::compressZstd(text, out);
    return out;
  };
  // 500 MiB of one letter in a frame that does not say its size.
  std::string bomb;
  {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    std::string out(ZSTD_CStreamOutSize(), '\0');
    auto feed = [&](std::string_view text, ZSTD_EndDirective mode) {
      ZSTD_inBuffer in{text.data(), text.size(), 0};
      std::size_t left = 0;
      do {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        left = ZSTD_compressStream2(context, &o, &in, mode);
        bomb.append(out.data(), o.pos);
      } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
    };
    const std::string block(1 << 20, 'a');
    for (int i = 0; i < 500; ++i) feed(block, ZSTD_e_continue);
    feed({}, ZSTD_e_end);
    ZSTD_freeCCtx(context);
  }
  ASSERT_LT(bomb.size(), 64u << 10);

  const std::string deep = nested(100'000, "[", "", "]");
  const struct {
    const char* what;
    std::string body;
    const char* encoding;
    bool piece;
  } cases[] = {
      {"lists 100,000 deep", deep, "", false},
      {"lists 100,000 deep as a piece", deep, "", true},
      {"a group's rows 5,000 deep", R"({"parties":[)" + nested(5'000, R"({"a":)", "1", "}") + "]}", "", false},
      {"a group's rows 5,000 deep as a compressed piece", zstd(R"({"parties":[)" + nested(5'000, "[", "", "]") + "]}"),
       "zstd", true},
      {"500 MiB of Zstandard in 16 KiB", bomb, "zstd", false},
      {"500 MiB of Zstandard in 16 KiB as a piece", bomb, "zstd", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Headers h = c.piece ? pieceHeaders(key, kv::platform::uuidV1(), 0, true)
                                 : httplib::Headers{{"x-auth-key", key}};
    if (*c.encoding) h.emplace("Content-Encoding", c.encoding);
    auto res = client.Post("/user/mergeDeviceTxns", h, c.body, "application/json");
    ASSERT_TRUE(res);
    const Json answer = Json::parse(res->body);
    EXPECT_THAT(answer["status"].get<int>(), ::testing::AnyOf(400, 413)) << answer.dump();
    for (const fs::path& left : {server.folder() / "merges" / uuid, server.folder() / "transfers" / uuid})
      EXPECT_TRUE(!fs::exists(left) || fs::is_empty(left)) << left;
  }
  // The server goes on: a sound set is taken.
  const Json sound{{"parties", Json::array({Json{{"uuid", "p1"}}})}};
  EXPECT_EQ(post("/user/mergeDeviceTxns", sound, key)["status"], 200);
  EXPECT_EQ(std::distance(fs::directory_iterator(server.folder() / "merges" / uuid), {}), 1);
}

// A request is answered from its head when its body would not be taken: without a key the
// server issued (a large body), to a path it does not serve, past its endpoint's limit, or of a
// length it does not say. None of the body is sent here; the answer comes all the same.
TEST_F(StandInServerTest, ARequestIsRefusedOnItsHeadBeforeItsBodyIsRead) {
  const std::string key = signIn()["sessionKey"];
  const auto head = [](const std::string& path, const std::string& headers) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers + "\r\n";
  };
  const std::string fourteenMiB = "Content-Length: " + std::to_string(std::size_t{14} << 20) + "\r\n";
  const struct {
    const char* what;
    std::string head;
    const char* answer;
  } cases[] = {
      {"no key", head("/user/mergeDeviceTxns", fourteenMiB), R"("status":401)"},
      {"a key the server did not issue", head("/user/mergeDeviceTxns", "x-auth-key: " + std::string(64, 'f') + "\r\n" + fourteenMiB),
       R"("status":401)"},
      {"a path it does not serve", head("/user/anything", "x-auth-key: " + key + "\r\n" + fourteenMiB), R"("status":404)"},
      {"a sign-up past its limit", head("/user/loginSignup", fourteenMiB), R"("status":413)"},
      {"a change set sent whole past what a piece holds",
       head("/user/mergeDeviceTxns", "x-auth-key: " + key + "\r\nContent-Length: " +
                                         std::to_string(kv::server::kLargestPieceText + 1) + "\r\n"),
       R"("status":413)"},
      {"a body of a length it does not say", head("/user/mergeDeviceTxns", "x-auth-key: " + key + "\r\nTransfer-Encoding: chunked\r\n"),
       R"("status":411)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(answerTo(server.port(), c.head), HasSubstr(c.answer));
  }
  // A small body without a key is read and dropped: refused with the same answer.
  Json refused = post("/user/mergeDeviceTxns", Json{{"parties", Json::array()}}, std::string(64, 'f'));
  EXPECT_EQ(refused["status"], 401);
}

// A raw connection to the server from a local address of the loopback network (127.0.0.x), open
// until it is closed here or by the server.
class RawConnection {
 public:
  // With `receiveBuffer`, the connection's receive buffer is that small, so that what the client
  // leaves unread soon holds the server's answer back.
  RawConnection(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  // What the server sent until it closed the connection, once it has; none when it is still open
  // after `within`.
  std::optional<std::string> endedByServer(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    std::string got;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Signs the number in on the server at `port` (its outbox read from `server`) and sets up its
// business; the session key.
std::string signedUpWithBusiness(kv::test::StandIn& server, httplib::Client& client, const std::string& mobile) {
  const auto call = [&](const std::string& path, const Json& body, const std::string& key = {}) {
    httplib::Headers headers{{"x-device-id", "test-device"}};
    if (!key.empty()) headers.emplace("x-auth-key", key);
    auto res = client.Post(path, headers, body.dump(), "application/json");
    if (!res) throw std::runtime_error("no answer from " + path);
    Json answer = Json::parse(res->body);
    EXPECT_EQ(answer["status"], 200) << path << " " << answer.dump();
    return answer;
  };
  const Json login{{"mobile", mobile}, {"ipAddress", "N/A"}, {"source", "MOBILE_APP"}, {"deviceId", "dev"}, {"version", "KV-1.0"}};
  call("/user/loginSignup", login);
  Json otp = login;
  otp["otp"] = server.lastOtp();
  const std::string key = call("/user/verifyOtp", otp)["data"]["user"]["sessionKey"];
  Json setup{{"businessName", "Asha Traders"}, {"constitutionId", 1}, {"industryId", 17}, {"gstin", "27ABCDE1234F1Z0"},
             {"mobile", mobile}, {"businessPhone", mobile}, {"booksStartDate", "2025-06-15"},
             {"financialYearStartFrom", "2025-06-15"}};
  call("/user/business/setup", setup, key);
  return key;
}

// Eight clients that send a request's head one line a second and two hundred that connect and
// say nothing: another client signs in, sets up, syncs in pieces and backs up all the same, and
// every slow head is ended by the server (within its bound on a head), never by its client.
TEST(StandInConnections, SlowHeadsAndSilentConnectionsDoNotKeepTheServerFromOthers) {
  kv::server::ConnectionLimits limits;
  limits.head = std::chrono::seconds(8);
  kv::test::StandIn server(std::nullopt, limits);

  std::vector<std::optional<std::string>> ended(8);
  std::vector<std::jthread> slow;  // joined on every way out, before `ended` goes
  for (std::size_t i = 0; i < ended.size(); ++i)
    slow.emplace_back([&, i] {
      RawConnection c(server.port());
      c.send("POST /user/mergeDeviceTxns HTTP/1.1\r\nHost: 127.0.0.1\r\n");
      // One line a second for as long as the server takes them (a minute at most).
      for (int line = 0; line < 60; ++line) {
        if ((ended[i] = c.endedByServer(std::chrono::seconds(1)))) return;
        if (!c.send("x-line-" + std::to_string(line) + ": more\r\n")) break;
      }
      ended[i] = c.endedByServer(std::chrono::seconds(5));
    });
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 200; ++i) silent.push_back(std::make_unique<RawConnection>(server.port()));
  // The other client comes once the server has taken them all in: a connection taken in after it,
  // before its head was read, would find it the one that waited longest and send it away.
  for (int i = 0; i < 6000 && server.server().connectionsTakenIn() < ended.size() + silent.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  httplib::Client client = kv::test::patientClient(server.port());
  const std::string key = signedUpWithBusiness(server, client, "9876543210");
  const std::string transfer = kv::platform::uuidV1();
  for (int piece = 0; piece < 3; ++piece) {
    const Json set{{"parties", Json::array({Json{{"uuid", "p" + std::to_string(piece)}}})}};
    auto res = client.Post("/user/mergeDeviceTxns", pieceHeaders(key, transfer, piece, piece == 2), set.dump(),
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["status"], 200) << res->body;
  }
  auto restored = client.Post("/user/business/restore", {{"x-auth-key", key}},
                              Json{{"mobile", "9876543210"}, {"businessUUID", ""}, {"dataString", ""}}.dump(),
                              "application/json");
  ASSERT_TRUE(restored);
  const Json book = Json::parse(restored->body);
  ASSERT_EQ(book["status"], 200);
  auto backup = client.Post("/user/business/backup", {{"x-auth-key", key}},
                            Json{{"mobile", "9876543210"}, {"businessUUID", ""}, {"dataString", book["data"]["user"]["dataString"]}}.dump(),
                            "application/json");
  ASSERT_TRUE(backup);
  EXPECT_EQ(Json::parse(backup->body)["status"], 200) << backup->body;

  for (auto& t : slow) t.join();
  for (const auto& e : ended) {
    ASSERT_TRUE(e.has_value()) << "a slow head was never ended by the server";
    EXPECT_THAT(*e, ::testing::AnyOf(::testing::IsEmpty(), HasSubstr(" 400 ")));
  }
  // The silent ones went too: each was ended by the server, to make room or when its wait was over.
  for (auto& c : silent) EXPECT_TRUE(c->endedByServer(std::chrono::seconds(30)).has_value());
}

// Sixty-four connections from the address every client shares, each with a body announced long
// and left to trickle, fill the address's connections: a normal request is answered all the same,
// and again once two hundred silent connections join them, whether the slow bodies are of a
// request without a key (which holds no slot for its body) or of one with the user's key (the
// slowest goes first). Every slow body is ended by the server, to make room or because it came
// slower than the least pace after its first seconds.
TEST(StandInConnections, SlowBodiesAndSilentConnectionsDoNotKeepTheServerFromOthers) {
  kv::test::StandIn server;
  httplib::Client client = kv::test::patientClient(server.port());
  const std::string key = signedUpWithBusiness(server, client, "9876543210");
  struct Case {
    const char* what;
    std::string head;
  };
  const std::vector<Case> cases{
      {"without a key", "POST /user/loginSignup HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: 60000\r\n\r\n{"},
      {"with the user's key", "POST /user/business/backup HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/json\r\nx-auth-key: " + key + "\r\nContent-Length: 100000000\r\n\r\n{"}};
  const auto normalRequestAnswered = [&] {
    httplib::Client other("127.0.0.1", server.port());
    other.set_connection_timeout(30, 0);
    other.set_read_timeout(30, 0);
    auto res = other.Get("/user/business/industries", {{"x-auth-key", key}});
    if (!res) return std::string("no answer");
    return std::to_string(res->status) + " " + Json::parse(res->body)["status"].dump();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 64; ++i) {
      slow.push_back(std::make_unique<RawConnection>(server.port()));
      ASSERT_TRUE(slow.back()->send(c.head));
    }
    // Each holds its connection with its body begun.
    for (int i = 0; i < 3000 && server.server().openConnections() < 64; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(normalRequestAnswered(), "200 200");

    // Two hundred connect and say nothing; once the server has taken them all in (each sending an
    // older one away), a normal request comes.
    const std::uint64_t before = server.server().connectionsTakenIn();
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 200; ++i) silent.push_back(std::make_unique<RawConnection>(server.port()));
    for (int i = 0; i < 3000 && server.server().connectionsTakenIn() < before + 200; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto& s : slow) s->send("\"");  // a byte more of each body still open
    EXPECT_EQ(normalRequestAnswered(), "200 200");

    for (std::size_t i = 0; i < slow.size(); ++i)
      EXPECT_TRUE(slow[i]->endedByServer(std::chrono::seconds(60)).has_value()) << "slow body " << i << " was kept";
  }
}

// As many clients as an address may have connections (eight here) ask for a backup larger than a
// socket's buffers hold and take none of its answer: the server waits on each of them to take
// more, a normal request that comes meanwhile is answered all the same (the answer taken slowest
// goes to make room), and so is the next one.
TEST(StandInConnections, AnswersLeftUntakenDoNotKeepTheServerFromOthers) {
  kv::server::ConnectionLimits limits;
  limits.perAddress = 8;
  kv::test::StandIn server(std::nullopt, limits);
  httplib::Client client = kv::test::patientClient(server.port());
  const std::string key = signedUpWithBusiness(server, client, "9876543210");
  // The user's own book with eight mebibytes of a table of their own: still their backup.
  auto restored = client.Post("/user/business/restore", {{"x-auth-key", key}},
                              Json{{"mobile", "9876543210"}, {"businessUUID", ""}, {"dataString", ""}}.dump(),
                              "application/json");
  ASSERT_TRUE(restored);
  const auto book = base64Decode(Json::parse(restored->body)["data"]["user"]["dataString"].get<std::string>());
  ASSERT_TRUE(book.has_value());
  const fs::path folder = kv::test::makeTempFolder();
  const fs::path file = folder / "book.db";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(book->data()), static_cast<std::streamsize>(book->size()));
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  EXPECT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode = DELETE; CREATE TABLE kept_aside (x); WITH RECURSIVE n(i) AS (SELECT 1 "
                         "UNION ALL SELECT i + 1 FROM n WHERE i < 80) INSERT INTO kept_aside SELECT randomblob(100000) "
                         "FROM n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string padded = base64Encode(readFileBytes(file));
  fs::remove_all(folder);
  auto kept = client.Post("/user/business/backup", {{"x-auth-key", key}},
                          Json{{"mobile", "9876543210"}, {"businessUUID", ""}, {"dataString", padded}}.dump(),
                          "application/json");
  ASSERT_TRUE(kept);
  ASSERT_EQ(Json::parse(kept->body)["status"], 200) << kept->body;

  const std::string body = Json{{"mobile", "9876543210"}, {"businessUUID", ""}, {"dataString", ""}}.dump();
  const std::string ask = "POST /user/business/restore HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "x-auth-key: " + key + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<std::unique_ptr<RawConnection>> untaken;
  for (std::size_t i = 0; i < limits.perAddress; ++i) {
    untaken.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.1", 4096));
    ASSERT_TRUE(untaken.back()->send(ask));
  }
  // Every answer waits on its client: each is more than the buffers on the way hold.
  for (int i = 0; i < 12000 && server.server().answersWaiting() < untaken.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.server().answersWaiting(), untaken.size());

  const auto normalRequestAnswered = [&] {
    httplib::Client other = kv::test::patientClient(server.port());
    auto res = other.Get("/user/business/industries", {{"x-auth-key", key}});
    if (!res) return std::string("no answer");
    return std::to_string(res->status) + " " + Json::parse(res->body)["status"].dump();
  };
  EXPECT_EQ(normalRequestAnswered(), "200 200");
  EXPECT_EQ(normalRequestAnswered(), "200 200");
}

// Connections are bounded per address and in all: at a bound the connection that has waited
// longest for a request of its own goes, and the newcomer is served; a body that does not keep
// its pace ends its connection with nothing of it written.
TEST(StandInConnections, ConnectionsAreBoundedAndTheLongestWaitingGoesFirst) {
  kv::server::ConnectionLimits limits;
  limits.perAddress = 4;
  limits.inAll = 6;
  limits.idle = std::chrono::minutes(5);
  limits.bodyAllowance = std::chrono::seconds(2);
  limits.slowestBodyBytesPerSecond = 1 << 20;
  kv::test::StandIn server(std::nullopt, limits);
  const std::string ask = "GET /user/business/industries HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const auto waitForOpen = [&](std::size_t count) {
    for (int i = 0; i < 500 && server.server().openConnections() != count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server.server().openConnections();
  };

  std::vector<std::unique_ptr<RawConnection>> a;
  for (int i = 0; i < 4; ++i) {
    a.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    ASSERT_TRUE(a.back()->connected());
    ASSERT_EQ(waitForOpen(a.size()), a.size());
  }
  // A fifth from the same address: the first of them goes; the newcomer is answered.
  a.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
  EXPECT_TRUE(a[0]->endedByServer(std::chrono::seconds(10)).has_value());
  ASSERT_TRUE(a.back()->send(ask));
  const auto answer = a.back()->endedByServer(std::chrono::seconds(10));
  ASSERT_TRUE(answer.has_value());
  EXPECT_THAT(*answer, HasSubstr(R"("status":401)"));
  for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(a[i]->endedByServer(std::chrono::milliseconds(50)).has_value()) << i;

  // Others fill the bound in all (three of 127.0.0.2 and three of 127.0.0.3); one more from a
  // third address sends the longest waiting of all away: the second of 127.0.0.2's.
  std::vector<std::unique_ptr<RawConnection>> b;
  for (int i = 0; i < 3; ++i) b.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.3"));
  ASSERT_EQ(waitForOpen(6), 6u);
  RawConnection c(server.port(), "127.0.0.4");
  EXPECT_TRUE(a[1]->endedByServer(std::chrono::seconds(10)).has_value());
  EXPECT_FALSE(a[2]->endedByServer(std::chrono::milliseconds(50)).has_value());

  // A body that does not keep its pace: a mebibyte announced, a few bytes a second sent.
  a.clear();
  b.clear();
  const std::string key = [&] {
    httplib::Client client = kv::test::patientClient(server.port());
    return signedUpWithBusiness(server, client, "9876543210");
  }();
  RawConnection slowBody(server.port(), "127.0.0.5");
  slowBody.send("POST /user/mergeDeviceTxns HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nx-auth-key: " +
                key + "\r\nContent-Length: " + std::to_string(1 << 20) + "\r\n\r\n{\"parties\":[");
  std::optional<std::string> cut;
  for (int second = 0; second < 60 && !(cut = slowBody.endedByServer(std::chrono::seconds(1))); ++second)
    slowBody.send("{},");
  ASSERT_TRUE(cut.has_value());
  EXPECT_FALSE(fs::exists(server.folder() / "merges"));
}

TEST_F(StandInServerTest, SessionsAndUsersSurviveARestart) {
  const Json user = signIn();
  server.server().stop();
  StandInServer again({.dataFolder = server.folder(),
                       .fixedOtp = {},
                       .console = [](const std::string&) {},
                       .onRequest = {},
                       .connections = {}});
  const int port = again.start(0);
  ASSERT_GT(port, 0);
  httplib::Client client = kv::test::patientClient(port);
  auto res = client.Get("/user/business/industries", {{"x-auth-key", user["sessionKey"].get<std::string>()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(Json::parse(res->body)["status"], 200);
}

// Each user is kept in a file of their own: a sign-up writes its user's file and leaves every
// other user's as it was; the users an older server kept in one file are taken in at the start,
// their sessions still good.
TEST_F(StandInServerTest, ASignUpWritesItsOwnUsersFileOnlyAndAnOlderUsersFileIsTakenIn) {
  const Json first = signIn("9000000001");
  const Json second = signIn("9000000002");
  const fs::path users = server.folder() / "users";
  const auto before = folderBytes(users);
  ASSERT_EQ(before.size(), 2u);
  std::map<std::string, fs::file_time_type> written;
  for (const auto& entry : fs::directory_iterator(users)) written[entry.path().filename().string()] = entry.last_write_time();
  EXPECT_EQ(post("/user/loginSignup", loginModel("9000000003"))["status"], 200);
  const auto after = folderBytes(users);
  ASSERT_EQ(after.size(), 3u);
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(after.at(name), bytes) << name;
    EXPECT_EQ(fs::last_write_time(users / name), written.at(name)) << name;
  }

  // The two first as an older server kept them, in one file.
  server.server().stop();
  Json older{{"nextId", 7}, {"users", Json::array()}};
  for (const auto& [name, bytes] : before) {
    older["users"].push_back(Json::parse(std::string(bytes.begin(), bytes.end())));
    fs::remove(users / name);
  }
  std::ofstream(server.folder() / "users.json") << older.dump(2);
  StandInServer again({.dataFolder = server.folder(),
                       .fixedOtp = {},
                       .console = [](const std::string&) {},
                       .onRequest = {},
                       .connections = {}});
  const int port = again.start(0);
  ASSERT_GT(port, 0);
  httplib::Client client = kv::test::patientClient(port);
  for (const Json& user : {first, second}) {
    auto res = client.Get("/user/business/industries", {{"x-auth-key", user["sessionKey"].get<std::string>()}});
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["status"], 200);
  }
  EXPECT_EQ(folderBytes(users).size(), 3u);
  EXPECT_FALSE(fs::exists(server.folder() / "users.json"));
  // Numbered on from the older file's count.
  auto res = client.Post("/user/loginSignup", loginModel("9000000004").dump(), "application/json");
  ASSERT_TRUE(res);
  bool numbered = false;
  for (const auto& [name, bytes] : folderBytes(users)) {
    const Json user = Json::parse(std::string(bytes.begin(), bytes.end()));
    if (user["mobile"] == "9000000004") numbered = user["id"] == 7;
  }
  EXPECT_TRUE(numbered);
  again.stop();
}

// Two users send change sets in compressed pieces at the same time: each is checked and folded
// on its own, and each user's set comes out whole and unmixed.
TEST_F(StandInServerTest, TwoUsersChangeSetsInPiecesAreTakenAtOnceEachWhole) {
  const std::vector<std::string> mobiles{"9000000001", "9000000002"};
  std::vector<std::string> keys, uuids;
  for (const std::string& mobile : mobiles) {
    const Json user = signIn(mobile);
    keys.push_back(user["sessionKey"]);
    uuids.push_back(user["uuid"]);
  }
  constexpr int kPieces = 8;
  const auto pieceOf = [](std::size_t who, int piece) {
    Json rows = Json::array();
    for (int row = 0; row < 2000; ++row)
      rows.push_back(Json{{"uuid", "u" + std::to_string(who) + "-" + std::to_string(piece) + "-" + std::to_string(row)},
                          {"amount", row * 1.5}});
    return Json{{"parties", rows}};
  };
  std::vector<int> refused(mobiles.size(), 0);
  std::vector<std::jthread> senders;  // joined on every way out, before `refused` goes
  for (std::size_t who = 0; who < mobiles.size(); ++who)
    senders.emplace_back([&, who] {
      httplib::Client client = kv::test::patientClient(server.port());
      const std::string transfer = kv::platform::uuidV1();
      for (int piece = 0; piece < kPieces; ++piece) {
        std::string body;
        kv::platform::compressZstd(pieceOf(who, piece).dump(), body);
        httplib::Headers h = pieceHeaders(keys[who], transfer, piece, piece + 1 == kPieces);
        h.emplace("Content-Encoding", "zstd");
        auto res = client.Post("/user/mergeDeviceTxns", h, body, "application/json");
        if (!res || Json::parse(res->body)["status"] != 200) ++refused[who];
      }
    });
  for (auto& t : senders) t.join();
  for (std::size_t who = 0; who < mobiles.size(); ++who) {
    SCOPED_TRACE(mobiles[who]);
    EXPECT_EQ(refused[who], 0);
    const fs::path merges = server.folder() / "merges" / uuids[who];
    std::vector<fs::path> files(fs::directory_iterator(merges), {});
    ASSERT_EQ(files.size(), 1u);
    Json whole = Json::array();
    for (int piece = 0; piece < kPieces; ++piece) {
      const Json sent = pieceOf(who, piece);
      for (const Json& row : sent["parties"]) whole.push_back(row);
    }
    const Json merged = kv::test::StandIn::merged(files[0]);
    EXPECT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged.value("parties", Json::array()).size(), whole.size());
    EXPECT_TRUE(merged == (Json{{"parties", whole}}));
  }
}

}  // namespace
}  // namespace kv::server

namespace kv::server {
namespace {

// The mode bits of every folder and file under `folder` (itself included) that are not the
// owner-only ones: folder 0700, file 0600.
std::vector<std::string> widerThanTheOwners(const fs::path& folder) {
  std::vector<std::string> out;
  const auto check = [&out](const fs::path& p) {
    const auto status = fs::symlink_status(p);
    const auto mode = status.permissions() & fs::perms::all;
    const auto want = fs::is_directory(status) ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    if (mode != want) out.push_back(p.string());
  };
  check(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) check(entry.path());
  return out;
}

// The kv_server program on a free port until it is stopped (SIGTERM) or goes.
class ServerProgram {
 public:
  explicit ServerProgram(const fs::path& data) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::close(s);
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      ::execl(KV_SERVER_BINARY, KV_SERVER_BINARY, "--port", port.c_str(), "--data", data.c_str(), "--fixed-otp",
              "123456", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ServerProgram() { stop(); }
  int port() const { return port_; }
  // True once the program answers, however long a loaded machine takes to start it; false when it
  // ended first (or gave no answer in two minutes).
  bool answers() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < giveUp) {
      httplib::Client client = kv::test::patientClient(port_);
      if (client.Get("/user/business/industries")) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      ::usleep(20'000);
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Everything the server keeps is its owner's only: the folders it makes (those above its data
// folder too) 0700, the files 0600, from the start; a data folder an earlier version made wider
// is tightened when the server starts.
TEST(StandInServerProgram, ItsFilesAreItsOwnersOnly) {
  const fs::path work = kv::test::makeTempFolder("kv-server-modes-");
  const fs::path data = work / "made" / "for" / "server";
  const auto exercise = [&](ServerProgram& program) {
    ASSERT_TRUE(program.answers());
    httplib::Client client = kv::test::patientClient(program.port());
    const Json login{{"mobile", "9876543210"}, {"ipAddress", "N/A"}, {"source", "MOBILE_APP"}, {"deviceId", "d"},
                     {"version", "KV-1.0"}};
    ASSERT_TRUE(client.Post("/user/loginSignup", login.dump(), "application/json"));
    Json otp = login;
    otp["otp"] = "123456";
    auto verified = client.Post("/user/verifyOtp", otp.dump(), "application/json");
    ASSERT_TRUE(verified);
    const std::string key = Json::parse(verified->body)["data"]["user"]["sessionKey"];
    httplib::Headers headers{{"x-auth-key", key}, {"x-device-id", "d"}};
    Json setup{{"businessName", "Asha Traders"}, {"constitutionId", 1}, {"industryId", 17}, {"mobile", "9876543210"},
               {"booksStartDate", "2025-06-15"}, {"financialYearStartFrom", "2025-06-15"}};
    auto made = client.Post("/user/business/setup", headers, setup.dump(), "application/json");
    ASSERT_TRUE(made);
    EXPECT_EQ(Json::parse(made->body)["status"], 200) << made->body;
    const Json set{{"audits", Json::array({Json{{"uuid", "a1"}}})}};
    ASSERT_TRUE(client.Post("/user/mergeDeviceTxns", headers, set.dump(), "application/json"));
  };
  {
    ServerProgram program(data);
    exercise(program);
  }
  EXPECT_THAT(widerThanTheOwners(work / "made"), ::testing::IsEmpty());
  // Each user in a file of their own.
  EXPECT_TRUE(fs::is_directory(data / "users") && !fs::is_empty(data / "users"));
  EXPECT_TRUE(fs::exists(data / "outbox.txt"));

  // As an earlier version left them.
  for (const auto& entry : fs::recursive_directory_iterator(data))
    fs::permissions(entry.path(), fs::is_directory(entry.path()) ? fs::perms(0755) : fs::perms(0644));
  fs::permissions(data, fs::perms(0755));
  {
    ServerProgram program(data);
    ASSERT_TRUE(program.answers());
  }
  EXPECT_THAT(widerThanTheOwners(data), ::testing::IsEmpty());
  fs::remove_all(work);
}

}  // namespace
}  // namespace kv::server
