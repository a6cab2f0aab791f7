// Sign-in, business set-up, schema update, backup and restore, logout and the sync trigger,
// against the stand-in server on 127.0.0.1 (and a scripted server for answers it never gives).
#include <httplib.h>
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <fstream>
#include <set>
#include <random>
#include <thread>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "shell/api_service.h"
#include "backup/recovery_screen.h"
#include "backup/restore_backup_bloc.h"
#include "backup/restore_screen.h"
#include "shell/connectivity.h"
#include "shell/database_file.h"
#include "data/data_sync.h"
#include "data/party_services.h"
#include "data/session.h"
#include "data/settings_services.h"
#include "db/records.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "db/read_transaction.h"
#include "login/login_bloc.h"
#include "shell/navigator.h"
#include "platform/clock.h"
#include "platform/compression.h"
#include "platform/device.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "support/unwritable.h"
#include "platform/sockets.h"
#include "shell/routes.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "support/business_database.h"
#include "support/foreign_books.h"
#include "support/patient_client.h"
#include "support/stand_in.h"
#include "support/trickling_relay.h"
#include "support/wait_until.h"

namespace kv::app {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
namespace keys = login::keys;

constexpr const char* kMobile = "9876543210";

using kv::test::waitUntil;

kv::platform::KeyValueStore& store() { return *kv::platform::keyValueStore(); }

// A server that answers every request with what the test scripts.
class ScriptedServer {
 public:
  explicit ScriptedServer(httplib::Server::Handler handler) {
    http_.Post(".*", handler);
    http_.Get(".*", handler);
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::yield();
  }
  ~ScriptedServer() {
    http_.stop();
    thread_.join();
  }
  ApiSettings settings(int timeoutMs = kv::test::kPatientRequestMs) const {
    return ApiSettings{QStringLiteral("http://127.0.0.1:%1").arg(port_), QStringLiteral("localhost"), timeoutMs};
  }
  int hits = 0;

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
};

// What every test starts from: a fresh key-value store, the session key in memory, a fresh
// application data folder, the stand-in server (one-time password fixed), an empty database
// folder, the messages shown, and a navigator whose pages record their arguments.
class SignInTest : public ::testing::Test {
 protected:
  SignInTest() {
    kv::platform::setKeyValueStore({});
    keyStore = std::make_shared<SessionKeyStore>(SessionKeyStore::Mode::memoryOnly);
    setSessionKeyStore(keyStore);
    kv::platform::setApplicationDataFolder(appData);
    previousObserver = setSnackBarObserver([this](const QString& text, SnackBarTypes type, int seconds) {
      messages.push_back(Message{text.toStdString(), type, seconds});
    });
    previousDevice = kv::platform::setDeviceIdentifierSource([] { return std::optional<std::string>("dev-1 main\n"); });
    for (const char* name : {routes::homeScreen, routes::login, routes::otpScreen, routes::createBusinessScreen,
                             routes::backupRestore, routes::dashboard, routes::databaseRecovery})
      table.add(QString::fromLatin1(name), [](const QVariant& arguments, RouteContext&) {
        auto* page = new QWidget;
        page->setProperty("arguments", arguments);
        return page;
      });
    navigator = std::make_unique<Navigator>(table);
    navigator->push(QString::fromLatin1(routes::homeScreen));
  }
  ~SignInTest() override {
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
    setSnackBarObserver(previousObserver);
    kv::platform::setDeviceIdentifierSource(previousDevice);
    kv::platform::setApplicationDataFolder({});
    setSessionKeyStore({});
    kv::data::resetSession();
    fs::remove_all(appData);
  }

  ApiSettings settings() const {
    return ApiSettings{QString::fromStdString(server.baseUrl()), QStringLiteral("localhost"), kv::test::kPatientRequestMs};
  }
  QString route() const { return navigator->currentRoute(); }
  QVariant routeArguments() const { return navigator->currentWidget()->property("arguments"); }
  // The change sets the server merged, every user's, in the order of their names (the time they
  // were merged).
  std::vector<fs::path> mergedFiles() const {
    std::vector<fs::path> files;
    if (fs::exists(server.folder() / "merges"))
      for (const auto& user : fs::directory_iterator(server.folder() / "merges"))
        for (const auto& file : fs::directory_iterator(user)) files.push_back(file.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  bool shown(const std::string& text) const {
    return std::any_of(messages.begin(), messages.end(), [&](const Message& m) { return m.text == text; });
  }
  // Replaces the empty database folder by one holding a business of kMobile.
  void useBusinessDatabase() {
    DatabaseWorker::instance().drain();
    database.reset();
    auto business = std::make_unique<kv::test::BusinessDatabase>();
    businessUuid = business->businessUuid;
    userUuid = business->userUuid;
    database = std::move(business);
  }
  // Signs kMobile in at the server directly and keeps the key as the bloc would. A local book
  // made by useBusinessDatabase becomes the book of the user the server knows (the server takes
  // only its user's book).
  std::string serverSessionKey() {
    httplib::Client client = kv::test::patientClient(server.port());
    const Json body = LoginModel{kMobile, "N/A", "dev"}.toMap();
    client.Post("/user/loginSignup", body.dump(), "application/json");
    auto res = client.Post("/user/verifyOtp", OtpModel{kMobile, "N/A", "123456", "dev"}.toMap().dump(), "application/json");
    const Json user = Json::parse(res->body)["data"]["user"];
    if (!userUuid.empty()) {
      DatabaseWorker::instance().drain();
      // The user's rows and what the user wrote (the server takes only a set the user wrote).
      const auto r = kv::db::RE_ZARIRAROdb().executeBatch(
          {{"UPDATE users SET uuid = ? WHERE uuid = ?", {user["uuid"], userUuid}},
           {"UPDATE kv_audit_fields SET created_by = ? WHERE created_by = ?", {user["uuid"], userUuid}},
           {"UPDATE kv_audit_fields SET updated_by = ? WHERE updated_by = ?", {user["uuid"], userUuid}}});
      EXPECT_TRUE(r.success) << r.error;
      userUuid = user["uuid"].get<std::string>();
    }
    return user["sessionKey"].get<std::string>();
  }
  std::int64_t usersRows() {
    return kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM users")).value_or(-1);
  }
  // Runs the full sign-in and business set-up through the bloc.
  void signInAndSetUp() {
    bloc.add<login::SendOtp>(kMobile);
    ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
    bloc.add<login::VerifyOtp>("123456");
    ASSERT_TRUE(waitUntil([&] { return route() == routes::createBusinessScreen; }));
    login::SetUpBusiness setup;
    setup.gstin = "27ABCDE1234F1Z0";
    setup.businessName = "Asha Traders";
    setup.constitutionId = bloc.constitutions().front().constitutionId.value();
    setup.industryId = bloc.industries().front().industryId.value();
    bloc.add(std::make_shared<const login::SetUpBusiness>(setup));
    ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard; }, kv::test::kServerChainMs));
    DatabaseWorker::instance().drain();
  }

  struct Message {
    std::string text;
    SnackBarTypes type;
    int seconds;
  };
  fs::path appData = kv::test::makeTempFolder("kv-appdata-");
  std::shared_ptr<SessionKeyStore> keyStore;
  SnackBarObserver previousObserver;
  kv::platform::DeviceIdentifierSource previousDevice;
  std::vector<Message> messages;
  kv::test::StandIn server{std::string("123456")};
  std::unique_ptr<kv::test::TempDatabase> database = std::make_unique<kv::test::TempDatabase>();
  std::string businessUuid, userUuid;
  RouteTable table;
  std::unique_ptr<Navigator> navigator;
  ApiService api{settings()};
  LoginService upload{settings()};
  login::LoginBloc bloc{api, upload, [this] { return navigator.get(); }};
};

// The client -------------------------------------------------------------------------------------

TEST(ApiServiceTest, RefusalsAndTransportFailuresAreToldApart) {
  struct Case {
    const char* what;
    int http;
    std::string body;
    bool ardeno;
    std::string message;
  };
  const Case cases[] = {
      {"a refusal in the envelope", 200, R"({"status":500,"message":"Books are locked","data":{}})", true,
       "Books are locked"},
      {"a status given as text", 200, R"({"status":"200","message":"odd","data":{"user":{}}})", true, "odd"},
      {"no status at all", 200, R"({"message":"half an answer"})", true, "half an answer"},
      {"HTTP 500", 500, R"({"status":200,"message":"ok","data":{"user":{}}})", false,
       "The server could not handle the request (HTTP 500)"},
      {"an answer that is not JSON", 200, "<html>busy</html>", false, "The server's answer could not be read"},
  };
  for (const Case& c : cases) {
    ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.http;
      res.set_content(c.body, "application/json");
    });
    ApiService api(scripted.settings());
    std::optional<ApiError> error;
    api.makePostRequest(QStringLiteral("/user/loginSignup"), Json::object(), &api,
                        [](const Json&) { ADD_FAILURE(); }, [&](const ApiError& e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); })) << c.what;
    EXPECT_EQ(isArdenoError(*error), c.ardeno) << c.what;
    EXPECT_EQ(errorText(*error), c.message) << c.what;
  }
}

// The process's TCP connections whose far end is `port` on this machine, as descriptors.
std::vector<int> connectionsTo(int port) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      found.push_back(fd);
  }
  return found;
}

// A request's body goes out whole at once: its last bytes do not wait for the server to
// acknowledge the ones before (which it holds back until it answers, so each request would wait
// out the system's acknowledgement delay). Read from the real connection the request went on.
TEST(ApiServiceTest, ARequestsConnectionSendsItsLastBytesAtOnce) {
  ScriptedServer scripted([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":200,"message":"ok","data":{}})", "application/json");
  });
  const int port = QUrl(scripted.settings().baseUrl).port();
  ApiService api(scripted.settings());
  bool answered = false;
  Json body = Json::object();
  body["text"] = std::string(300'000, 'x');
  api.makePostRequest(QStringLiteral("/user/mergeDeviceTxns"), body, &api, [&](const Json&) { answered = true; },
                      [](const ApiError& e) { ADD_FAILURE() << errorText(e); });
  ASSERT_TRUE(waitUntil([&] { return answered; }));
  // The connection stays open for the next request; it is the one read here.
  const std::vector<int> connections = connectionsTo(port);
  ASSERT_FALSE(connections.empty());
  for (const int fd : connections) EXPECT_TRUE(kv::platform::sendsAtOnce(fd));
}

// A server that cannot be reached is told in plain words; the network library's own words go to the log.
TEST(ApiServiceTest, AServerThatCannotBeReachedIsToldInPlainWords) {
  ApiSettings gone;
  {
    ScriptedServer closed([](const httplib::Request&, httplib::Response&) {});
    gone = closed.settings();
  }  // nothing listens on its port any more
  kv::platform::CapturedLog log;
  ApiService api(gone);
  std::optional<ApiError> error;
  api.makePostRequest(QStringLiteral("/user/loginSignup"), Json::object(), &api, [](const Json&) { ADD_FAILURE(); },
                      [&](const ApiError& e) { error = e; });
  ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
  EXPECT_FALSE(isArdenoError(*error));
  EXPECT_EQ(errorText(*error), "Cannot reach the server. Please check the connection and try again.");
  EXPECT_TRUE(log.contains("Request failed: "));
}

TEST(ApiServiceTest, PayloadIsDataUserWhetherObjectOrList) {
  ScriptedServer scripted([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":200,"message":"ok","data":{"user":[{"industryId":1,"name":"Retail"}]}})",
                    "application/json");
  });
  ApiService api(scripted.settings());
  std::optional<Json> payload;
  api.makeGetRequest(QStringLiteral("/user/business/industries"), &api, [&](const Json& p) { payload = p; },
                     [](const ApiError&) { ADD_FAILURE(); });
  ASSERT_TRUE(waitUntil([&] { return payload.has_value(); }));
  EXPECT_EQ(*payload, Json::parse(R"([{"industryId":1,"name":"Retail"}])"));
}

TEST(ApiServiceTest, OfflineSendsNothingAndSaysSoOnce) {
  std::atomic<int> hits{0};
  ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("{}", "application/json");
  });
  std::vector<std::string> shown;
  auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { shown.push_back(t.toStdString()); });
  ApiService api(scripted.settings(), [](QObject*, std::function<void(bool)> done) { done(false); });
  std::optional<ApiError> error;
  api.makePostRequest(QStringLiteral("/user/loginSignup"), Json::object(), &api, [](const Json&) { ADD_FAILURE(); },
                      [&](const ApiError& e) { error = e; });
  ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
  setSnackBarObserver(previous);
  EXPECT_FALSE(isArdenoError(*error));
  EXPECT_EQ(shown, std::vector<std::string>{kOfflineMessage});
  EXPECT_EQ(hits, 0);
}

TEST(ApiServiceTest, ASilentServerTimesOut) {
  ScriptedServer scripted([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    res.set_content("{}", "application/json");
  });
  ApiService api(scripted.settings(/*timeoutMs=*/100));
  std::optional<ApiError> error;
  api.makeGetRequest(QStringLiteral("/user/business/industries"), &api, [](const Json&) { ADD_FAILURE(); },
                     [&](const ApiError& e) { error = e; });
  ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
  EXPECT_EQ(errorText(*error), "The server did not answer in time. Please try again.");
}

TEST(ApiServiceTest, AnswerModelsRefuseWrongShapesAndNeverReadTheOtp) {
  EXPECT_THROW(SentOtpResponse::fromMap(Json{{"ipAddress", "N/A"}}), std::runtime_error);
  EXPECT_THROW(VerifyOtpResponse::fromMap(Json{{"setupFlag", "yes"}}), std::runtime_error);
  EXPECT_THROW(DatabaseAnswer::fromMap(Json{{"dataString", ""}}), std::runtime_error);
  EXPECT_THROW(BusinessResponseModel::fromMap(Json{{"financialYearStartFrom", "2025-02-30"}, {"booksStartDate", "2025-02-01"}}),
               std::runtime_error);
  EXPECT_NO_THROW(VerifyOtpResponse::fromMap(Json::object()));  // every field may be absent
  const auto sent = SentOtpResponse::fromMap(Json{{"mobile", kMobile}, {"otp", "123456"}, {"ipAddress", "N/A"}});
  EXPECT_EQ(sent.mobile, kMobile);
}

// Sign-in ----------------------------------------------------------------------------------------

TEST_F(SignInTest, SignInToDashboardWithTheKeyOnlyAfterVerification) {
  signInAndSetUp();
  EXPECT_TRUE(bloc.is<login::AuthenticatedState>());
  EXPECT_TRUE(shown(std::string("OTP sent to ") + kMobile));

  // No key before verification; the issued key on every request after it; the device trimmed.
  for (const char* path : {"/user/loginSignup", "/user/verifyOtp"}) {
    const auto seen = server.requests(path);
    ASSERT_EQ(seen.size(), 1u) << path;
    EXPECT_FALSE(seen[0].headers.count("x-auth-key")) << path;
    EXPECT_EQ(seen[0].headers.at("x-device-id"), "dev-1 main");
  }
  const std::string key = keyStore->sessionKey().value_or("");
  EXPECT_EQ(key.size(), 64u);
  for (const char* path : {"/user/business/constitution", "/user/business/industries", "/user/business/setup"}) {
    const auto seen = server.requests(path);
    ASSERT_EQ(seen.size(), 1u) << path;
    EXPECT_EQ(seen[0].headers.at("x-auth-key"), key) << path;
  }
  // The key is nowhere in the key-value store.
  for (const char* k : {keys::userUUID, keys::phoneNumber, keys::setupFlag, keys::dbLastTimestamp, keys::dbVersion,
                        keys::sessionKey})
    if (auto v = store().get(k)) {
      EXPECT_THAT(v->dump(), ::testing::Not(HasSubstr(key))) << k;
    }
  EXPECT_FALSE(store().contains(keys::sessionKey));

  // The set-up wrote the server's database in place of the local one.
  EXPECT_EQ(store().getString(keys::phoneNumber), kMobile);
  EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.3");
  EXPECT_TRUE(store().getInt(keys::dbLastTimestamp).has_value());
  kv::db::RE_ZARIRAROdb db;
  EXPECT_EQ(db.queryScalar("SELECT gstin FROM user_business"), "27ABCDE1234F1Z0");
  EXPECT_EQ(db.queryScalar("SELECT uuid FROM users WHERE mobile = ?", {kMobile}), store().getString(keys::userUUID).value());
}

// The logo picked when the business is created stays with it: a copy in the application's data
// folder (the picked file may go), named by the new book's business row.
TEST_F(SignInTest, TheLogoPickedAtCreationIsKeptInTheBook) {
  const fs::path picked = appData / "picked" / "shop logo.png";
  fs::create_directories(picked.parent_path());
  {
    std::ofstream out(picked, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n-a-picture-written-elsewhere-";
  }
  bloc.add<login::SendOtp>(kMobile);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
  bloc.add<login::VerifyOtp>("123456");
  ASSERT_TRUE(waitUntil([&] { return route() == routes::createBusinessScreen; }));
  login::SetUpBusiness setup;
  setup.businessName = "Asha Traders";
  setup.logo = picked.string();
  setup.constitutionId = bloc.constitutions().front().constitutionId.value();
  setup.industryId = bloc.industries().front().industryId.value();
  bloc.add(std::make_shared<const login::SetUpBusiness>(setup));
  ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard; }));
  DatabaseWorker::instance().drain();
  const std::string logo =
      kv::asText(kv::db::RE_ZARIRAROdb().queryScalar("SELECT logo FROM user_business")).value_or("");
  ASSERT_FALSE(logo.empty());
  EXPECT_EQ(fs::path(logo).parent_path(), appData / "attachments");
  fs::remove_all(picked.parent_path());
  std::ifstream in(logo, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string("\x89PNG\r\n\x1a\n-a-picture-written-elsewhere-"));
  // The change is the book's own: the next sync carries it.
  EXPECT_EQ(kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar(
                "SELECT count(*) FROM user_business b JOIN kv_audit_fields a ON a.uuid = b.audit_uuid")).value_or(0), 1);
}

TEST_F(SignInTest, WrongCodeIsTheServersMessageAndMovesNowhere) {
  bloc.add<login::SendOtp>(kMobile);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
  bloc.add<login::VerifyOtp>("000000");
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::ErrorState>(); }));
  EXPECT_EQ(static_cast<const login::ErrorState&>(*bloc.state()).message, "Invalid OTP");
  EXPECT_EQ(route(), routes::otpScreen);
  EXPECT_FALSE(keyStore->sessionKey().has_value());
  EXPECT_FALSE(store().contains(keys::phoneNumber));
}

// An answer the sign-in cannot read is told in plain words at every step; the reader's own words
// (which name fields of the exchange) go to the log, and nothing is stored or navigated.
TEST_F(SignInTest, AnUnreadableAnswerAtAnySignInStepIsToldPlainly) {
  struct Step {
    const char* what;
    Json user;
    std::function<void(login::LoginBloc&)> send;
  };
  const Step steps[] = {
      {"send", Json::object(), [](login::LoginBloc& b) { b.add<login::SendOtp>(kMobile); }},
      {"resend", Json{{"mobile", 9876543210LL}}, [](login::LoginBloc& b) { b.add<login::ReSendOtp>(); }},
      {"verify", Json{{"sessionKey", 42}}, [](login::LoginBloc& b) { b.add<login::VerifyOtp>("123456"); }},
      {"set up", Json{{"sqliteData", "AAAA"}, {"booksStartDate", "2026-12-01"}},
       [](login::LoginBloc& b) {
         login::SetUpBusiness setup;
         setup.businessName = "Asha Traders";
         b.add(std::make_shared<const login::SetUpBusiness>(setup));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"status", 200}, {"message", "ok"}, {"data", {{"user", step.user}}}}.dump(),
                      "application/json");
    });
    ApiService scriptedApi(scripted.settings());
    login::LoginBloc signIn(scriptedApi, upload, [this] { return navigator.get(); });
    kv::platform::CapturedLog log;
    step.send(signIn);
    ASSERT_TRUE(waitUntil([&] { return signIn.is<login::ErrorState>(); }));
    EXPECT_EQ(static_cast<const login::ErrorState&>(*signIn.state()).message, "The server's answer could not be read");
    EXPECT_TRUE(log.contains("The server's answer was not read: The server's answer has"));
    EXPECT_EQ(route(), routes::homeScreen);
    EXPECT_FALSE(keyStore->sessionKey().has_value());
  }
}

TEST_F(SignInTest, AUserWithABusinessIsSentToRestoreWhichBringsItBack) {
  signInAndSetUp();
  const std::string original = kv::asText(kv::db::RE_ZARIRAROdb().queryScalar("SELECT business_uuid FROM user_business")).value();

  // A fresh start on another machine: nothing local, sign in again.
  useBusinessDatabase();
  kv::platform::setKeyValueStore({});
  keyStore->removeSessionKey();
  login::LoginBloc again(api, upload, [this] { return navigator.get(); });
  again.add<login::SendOtp>(kMobile);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
  again.add<login::VerifyOtp>("123456");
  ASSERT_TRUE(waitUntil([&] { return route() == routes::backupRestore; }));
  EXPECT_EQ(routeArguments(), QVariant(false));
  EXPECT_TRUE(again.is<login::AuthenticatedState>());
  EXPECT_EQ(store().getBool(keys::setupFlag), false);

  backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
  restore.add<backup::RestoreBackup>(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::DataRestoredBackedUpState>(); }));
  EXPECT_EQ(static_cast<const backup::DataRestoredBackedUpState&>(*restore.state()).message,
            "Database Restored Successfully");
  EXPECT_EQ(route(), routes::dashboard);
  EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.3");
  EXPECT_EQ(kv::db::RE_ZARIRAROdb().queryScalar("SELECT business_uuid FROM user_business"), original);
  // The file it replaced was kept.
  EXPECT_THAT(kv::db::previousCopies(), ::testing::SizeIs(1));
}

// Start-up ---------------------------------------------------------------------------------------

TEST_F(SignInTest, StartUpWithoutALocalUserFollowsTheStoredKeys) {
  struct Case {
    const char* what;
    bool key;
    std::optional<bool> setupFlag;
    const char* route;
    QVariant arguments;
  };
  const Case cases[] = {
      {"first start", false, std::nullopt, routes::login, {}},
      {"verified, has a business", true, false, routes::backupRestore, QVariant(false)},
      {"verified, no business yet", true, true, routes::createBusinessScreen, {}},
      {"a key without a flag", true, std::nullopt, routes::login, {}},
  };
  const std::string key = serverSessionKey();
  for (const Case& c : cases) {
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    kv::platform::setKeyValueStore({});
    c.key ? keyStore->setSessionKey(key) : keyStore->removeSessionKey();
    if (c.setupFlag) store().setBool(keys::setupFlag, *c.setupFlag);
    login::LoginBloc startup(api, upload, [this] { return navigator.get(); });
    startup.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] { return route() != routes::homeScreen; })) << c.what;
    EXPECT_EQ(route(), c.route) << c.what;
    EXPECT_EQ(routeArguments(), c.arguments) << c.what;
    EXPECT_FALSE(startup.is<login::AuthenticatedState>()) << c.what;
    if (c.route == std::string(routes::createBusinessScreen)) {
      EXPECT_FALSE(startup.constitutions().empty());
      EXPECT_FALSE(startup.industries().empty());
    }
  }
  EXPECT_TRUE(server.requests("/user/business/updateSchema").empty());
}

TEST_F(SignInTest, StartUpWithALocalUserGoesToTheDashboardAfterTheSchemaGate) {
  useBusinessDatabase();
  const std::string key = serverSessionKey();
  struct Case {
    const char* what;
    std::optional<std::string> dbVersion;
    int schemaUpdates;
  };
  const Case cases[] = {
      {"current version", std::string("KvLumo-1.3"), 0},
      {"older version", std::string("KvLumo-1.2"), 1},
      {"no version", std::nullopt, 1},
  };
  int updates = 0;
  for (const Case& c : cases) {
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    kv::platform::setKeyValueStore({});
    keyStore->setSessionKey(key);
    store().setString(keys::phoneNumber, kMobile);
    if (c.dbVersion) store().setString(keys::dbVersion, *c.dbVersion);
    login::LoginBloc startup(api, upload, [this] { return navigator.get(); });
    startup.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard; })) << c.what;
    EXPECT_TRUE(startup.is<login::AuthenticatedState>()) << c.what;
    EXPECT_EQ(startup.businessUUID(), businessUuid) << c.what;
    updates += c.schemaUpdates;
    EXPECT_EQ(server.requests("/user/business/updateSchema").size(), static_cast<size_t>(updates)) << c.what;
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.3") << c.what;
  }
  const auto sent = server.requests("/user/business/updateSchema");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].headers.at("x-auth-key"), key);
}

// The server refuses the schema update itself ("Business not found"): the user stays signed in on
// the book as it was, told so; the user's row, the book and the stored version are unchanged, and
// the next start asks again.
TEST_F(SignInTest, ASchemaUpdateTheServerRefusesKeepsTheUserSignedInOnTheBookAsItWas) {
  useBusinessDatabase();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  store().setString(keys::dbVersion, "KvLumo-1.0");
  keyStore->setSessionKey(std::string(64, 'c'));
  const fs::path book = kv::db::databasePath();
  auto bookBytes = [&] {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::close(book);
    return kv::test::fileBytes(book);
  };
  const Json userRow = kv::db::RE_ZARIRAROdb().queryRows("SELECT * FROM users").at(0);
  const auto before = bookBytes();
  int asked = 0;
  ScriptedServer scripted([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/user/business/updateSchema") ++asked;
    res.set_content(Json{{"status", 400}, {"message", "Business not found"}}.dump(), "application/json");
  });
  ApiService scriptedApi(scripted.settings());
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    messages.clear();
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    login::LoginBloc startup(scriptedApi, upload, [this] { return navigator.get(); });
    startup.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard; }));
    EXPECT_TRUE(startup.is<login::AuthenticatedState>());
    EXPECT_EQ(asked, start);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Message& m) {
      return m.text.find("Business not found") != std::string::npos &&
             m.text.find("opens them as they were") != std::string::npos;
    }));
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.0");
    EXPECT_EQ(store().getString(keys::phoneNumber), kMobile);
    EXPECT_EQ(store().getString(keys::userUUID), userUuid);
    EXPECT_TRUE(keyStore->sessionKey().has_value());
    DatabaseWorker::instance().drain();
    EXPECT_EQ(kv::db::RE_ZARIRAROdb().queryRows("SELECT * FROM users"), std::vector<Json>{userRow});
    EXPECT_EQ(bookBytes(), before);
  }
}

// A start whose session key did not outlast the run before (a desktop without a keyring keeps it
// for one run only) cannot ask the server for the schema update: the book opens as it was, the
// user stays signed in with every key and the user's row as they were, and no version is stored.
// The next start that holds a key asks for the update.
TEST_F(SignInTest, AStartWithoutASessionKeyOpensTheBookAndLeavesTheUpdateForLater) {
  useBusinessDatabase();
  const std::string key = serverSessionKey();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  store().setString(keys::defaultBusiness, businessUuid);
  store().remove(keys::dbVersion);
  keyStore->removeSessionKey();
  const Json userRow = kv::db::RE_ZARIRAROdb().queryRows("SELECT * FROM users").at(0);

  navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
  login::LoginBloc keyless(api, upload, [this] { return navigator.get(); });
  keyless.add<login::InitLogin>();
  ASSERT_TRUE(waitUntil([&] { return route() != routes::homeScreen; }));
  EXPECT_EQ(route(), routes::dashboard);
  EXPECT_TRUE(keyless.is<login::AuthenticatedState>());
  EXPECT_TRUE(server.requests("/user/business/updateSchema").empty());
  EXPECT_FALSE(store().getString(keys::dbVersion).has_value());
  EXPECT_EQ(store().getString(keys::phoneNumber), kMobile);
  EXPECT_EQ(store().getString(keys::userUUID), userUuid);
  EXPECT_EQ(store().getString(keys::defaultBusiness), businessUuid);
  DatabaseWorker::instance().drain();
  EXPECT_EQ(kv::db::RE_ZARIRAROdb().queryRows("SELECT * FROM users"), std::vector<Json>{userRow});

  // Signed in again: the next start asks for the update and stores its version.
  keyStore->setSessionKey(key);
  navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
  login::LoginBloc keyed(api, upload, [this] { return navigator.get(); });
  keyed.add<login::InitLogin>();
  ASSERT_TRUE(waitUntil([&] { return route() != routes::homeScreen; }));
  EXPECT_EQ(route(), routes::dashboard);
  EXPECT_EQ(server.requests("/user/business/updateSchema").size(), 1u);
  EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.3");
}

// The data folder turns read-only while the schema update waits for the server: whatever the
// answer, the start shows the screen that says the books cannot be written (and offers "Try
// again"), never a dashboard of a book that cannot be read; no version is stored for a book that
// was not updated. Once the folder can be written again the next start opens the book.
TEST_F(SignInTest, AFolderThatTurnsReadOnlyWhileTheSchemaUpdateWaitsShowsTheScreenThatSaysSo) {
  useBusinessDatabase();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  keyStore->setSessionKey(std::string(64, 'c'));
  const fs::path book = kv::db::databasePath();
  const std::string bookText = DatabaseWorker::instance().call<std::string>([&] {
    kv::db::DatabaseModel::close(book);
    const auto bytes = kv::test::fileBytes(book);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toBase64()
        .toStdString();
  });
  struct Case {
    const char* what;
    std::string dataString;
    std::optional<std::string> version;  // stored after the answer
  };
  const Case cases[] = {{"nothing to replace", "", "KvLumo-1.3"}, {"an updated book", bookText, "KvLumo-1.2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store().setString(keys::dbVersion, "KvLumo-1.2");
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    std::mutex m;
    std::condition_variable cv;
    bool asked = false, answer = false;
    ScriptedServer scripted([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/user/business/updateSchema") {
        std::unique_lock lock(m);
        asked = true;
        cv.wait(lock, [&] { return answer; });
      }
      res.set_content(Json{{"status", 200},
                           {"message", "ok"},
                           {"data", {{"user", {{"dataString", c.dataString}, {"dbVersion", "KvLumo-1.3"}}}}}}
                          .dump(),
                      "application/json");
    });
    // The answer goes whatever happens below (the server's thread never waits for ever).
    struct Release {
      std::function<void()> release;
      ~Release() { release(); }
    } release{[&] {
      std::lock_guard lock(m);
      answer = true;
      cv.notify_all();
    }};
    ApiService scriptedApi(scripted.settings());
    login::LoginBloc startup(scriptedApi, upload, [this] { return navigator.get(); });
    startup.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard lock(m);
      return asked;
    }));
    // The book closed, as the copy made for the update leaves it (its log folded in and gone).
    DatabaseWorker::instance().call<bool>([&] {
      kv::db::DatabaseModel::close(book);
      return true;
    });
    {
      kv::test::Unwritable locked(book.parent_path());
      if (!locked) GTEST_SKIP() << "the folder cannot be made unwritable here";
      release.release();
      ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; })) << route().toStdString();
      DatabaseWorker::instance().drain();
      // The screen the route shows, read back as drawn.
      const auto why = backup::RecoveryReason::fromArgument(routeArguments());
      EXPECT_EQ(why.kind, backup::RecoveryReason::Kind::cannotWrite);
      backup::DatabaseRecoveryScreen screen(scriptedApi, why);
      screen.resize(960, 640);
      screen.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
      EXPECT_EQ(screen.findChild<QLabel*>("recoveryTitle")->text(), "Your books cannot be written");
      EXPECT_TRUE(screen.findChild<QLabel*>("recoveryText")->text().contains("Try again"));
      ASSERT_NE(screen.retryButton(), nullptr);
      EXPECT_TRUE(screen.retryButton()->isVisible());
      EXPECT_EQ(store().getString(keys::dbVersion), c.version);
      EXPECT_EQ(store().getString(keys::userUUID), userUuid);
    }
    // Writable again: the start opens the book, its user as it was.
    store().setString(keys::dbVersion, login::kCurrentDbVersion);
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    login::LoginBloc again(scriptedApi, upload, [this] { return navigator.get(); });
    again.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard; })) << route().toStdString();
    DatabaseWorker::instance().drain();
    EXPECT_EQ(kv::asText(kv::db::RE_ZARIRAROdb().queryScalar("SELECT uuid FROM users")), userUuid);
  }
}

// The server no longer knows the session key: signed out, to sign in again.
TEST_F(SignInTest, ARefusedSchemaUpdateSignsOut) {
  useBusinessDatabase();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  store().setBool(keys::setupFlag, false);
  store().setString(keys::dbVersion, "KvLumo-1.0");
  keyStore->setSessionKey(std::string(64, 'a'));  // the server does not know it
  bloc.add<login::InitLogin>();
  ASSERT_TRUE(waitUntil([&] { return route() == routes::login; }));
  DatabaseWorker::instance().drain();
  for (const char* k : {keys::userUUID, keys::phoneNumber, keys::setupFlag, keys::dbVersion})
    EXPECT_FALSE(store().contains(k)) << k;
  EXPECT_FALSE(keyStore->sessionKey().has_value());
  EXPECT_EQ(usersRows(), 0);
}

// The schema update's body, made as it goes out, is the JSON the whole text made: the head, the
// book's Base64 text read in pieces and the tail, whatever the book's size against Base64's groups
// of three bytes and the piece, however the network layer reads it (any lengths, back to the start
// or to the middle), and whatever the mobile number and uuid hold (a value that looks like the
// key is escaped, never taken for it).
TEST(ApiServiceTest, TheExchangeBodyIsTheWholeTextsJsonReadInAnyPieces) {
  struct Owner {
    std::string mobile, business;
  };
  const Owner owners[] = {{kMobile, "2b8f5c1e-0a4d-11f1-9c3e-5b7a1d2c3e4f"},
                          {R"(98"dataString":""76)", "a\\b\n\"dataString\":\"\""}};
  const std::int64_t pieces[] = {3, 7, 3 * 1024};  // 7 reads two groups at a time
  for (const std::int64_t piece : pieces) {
    const std::int64_t whole = std::max<std::int64_t>(3, piece / 3 * 3);
    std::vector<std::int64_t> sizes = {0, 1, 2, 3, 4, 5, 6};
    for (const std::int64_t around : {whole, 2 * whole, 3 * whole})
      for (const std::int64_t d : {-2, -1, 0, 1, 2}) sizes.push_back(around + d);
    for (const std::int64_t size : sizes) {
      if (size < 0) continue;
      QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
      for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
      const auto book = std::make_shared<BackupBytesInMemory>(bytes);
      for (const Owner& o : owners) {
        SCOPED_TRACE(::testing::Message() << "piece " << piece << ", book " << size << " bytes, mobile " << o.mobile);
        const QByteArray expected =
            QByteArray::fromStdString(databaseExchange(o.mobile, o.business, bytes.toBase64().toStdString()).dump());
        for (const qint64 step : {qint64{1}, qint64{5}, qint64{4096}, qint64{1} << 30}) {
          DatabaseExchangeBody body(o.mobile, o.business, book, piece);
          ASSERT_TRUE(body.isOpen());
          EXPECT_FALSE(body.isSequential());
          EXPECT_EQ(body.size(), expected.size());
          QByteArray read;
          while (!body.atEnd()) {
            const QByteArray got = body.read(step);
            ASSERT_FALSE(got.isEmpty()) << "at " << body.pos();
            read += got;
          }
          EXPECT_EQ(read, expected) << "read " << step << " at a time";
          EXPECT_TRUE(body.read(10).isEmpty());
          // Sent again from the start (a connection that closed) and from its middle.
          for (const qint64 at : {qint64{0}, expected.size() / 2}) {
            ASSERT_TRUE(body.seek(at));
            EXPECT_EQ(body.readAll(), expected.mid(at)) << "again from " << at;
          }
        }
      }
    }
  }
}

// A book that cannot be read while its body goes out (a failing disk, at its first piece or its
// last) fails the request: nothing is taken for an answer, and nothing waits for the time-out.
TEST(ApiServiceTest, ABodyThatCannotBeReadOnTheWayFailsItsRequest) {
  // Reads fail from `failFrom` on.
  class Failing final : public BackupBytes {
   public:
    Failing(std::int64_t size, std::int64_t failFrom) : size_(size), failFrom_(failFrom) {}
    std::int64_t size() const override { return size_; }
    QByteArray read(std::int64_t offset, std::int64_t length) const override {
      if (offset + length > failFrom_) throw std::runtime_error("an input/output error");
      return QByteArray(static_cast<qsizetype>(length), 'k');
    }

   private:
    std::int64_t size_, failFrom_;
  };
  std::atomic<int> answered{0};
  ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
    ++answered;
    res.set_content(R"({"status":200,"message":"ok","data":{"user":{"dataString":"","dbVersion":"KvLumo-1.3"}}})",
                    "application/json");
  });
  const std::int64_t size = 40 * DatabaseExchangeBody::kPieceBytes + 1;
  struct Case {
    const char* what;
    std::int64_t failFrom;
  } cases[] = {{"the first piece", 0}, {"the last piece", size - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApiService api(scripted.settings(/*timeoutMs=*/60000));
    kv::platform::CapturedLog log;
    std::optional<ApiError> error;
    api.postDatabaseExchange(QStringLiteral("/user/business/updateSchema"), kMobile, "b",
                             std::make_shared<Failing>(size, c.failFrom), &api, [](const Json&) { ADD_FAILURE(); },
                             [&](const ApiError& e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, 30000));
    EXPECT_FALSE(isArdenoError(*error));
    EXPECT_TRUE(log.contains("The body of the request could not be read: an input/output error"));
    EXPECT_EQ(answered, 0);
  }
}

// The schema update at start-up sends the book as the whole text did, byte for byte (the server
// sees no change), from a copy that is gone once the request ends; books of each size against
// Base64's groups of three bytes, and across the body's piece.
TEST_F(SignInTest, TheSchemaUpdateSendsTheBookAsTheWholeTextDid) {
  useBusinessDatabase();
  struct Received {
    std::string body;
    std::string length;
  };
  std::mutex mutex;
  std::vector<Received> received;
  ScriptedServer scripted([&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      received.push_back({req.body, req.get_header_value("Content-Length")});
    }
    res.set_content(R"({"status":200,"message":"Database is up to date","data":{"user":{"dataString":"","dbVersion":"KvLumo-1.3"}}})",
                    "application/json");
  });
  ApiService scriptedApi(scripted.settings());
  const fs::path sync = changeSetFolder().toStdString();
  // The book's file with its log folded in, and its pages.
  auto bookBytes = [] {
    return DatabaseWorker::instance().call<std::string>([] {
      kv::db::DatabaseModel::close(kv::db::databasePath());
      std::ifstream in(kv::db::databasePath(), std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    });
  };
  auto pages = [] {
    return kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar("PRAGMA page_count")).value_or(0);
  };
  const std::int64_t pageSize = kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar("PRAGMA page_size")).value_or(0);
  ASSERT_GT(pageSize, 0);
  // Books of at least so many pages whose size leaves each remainder after groups of three bytes:
  // from the first book, and around one and two pieces of the body.
  struct Target {
    std::int64_t pages;
    int remainder;
  };
  const std::int64_t atPiece = DatabaseExchangeBody::kPieceBytes / pageSize;
  std::vector<Target> targets;
  for (const std::int64_t p : {std::int64_t{0}, atPiece - 1, 2 * atPiece})
    for (const int r : {0, 1, 2}) targets.push_back({p, r});
  std::set<std::int64_t> remainders;
  bool acrossPiece = false;
  for (const Target target : targets) {
    // The book grown to the pages wanted.
    while (pages() < target.pages || pages() * pageSize % 3 != target.remainder) {
      const auto r = kv::db::RE_ZARIRAROdb().executeBatch(
          {{"CREATE TABLE IF NOT EXISTS grown(b BLOB)", {}}, {"INSERT INTO grown VALUES (zeroblob(300))", {}}});
      ASSERT_TRUE(r.success) << r.error;
    }
    const std::string expectedBook = bookBytes();
    remainders.insert(static_cast<std::int64_t>(expectedBook.size()) % 3);
    acrossPiece = acrossPiece || static_cast<std::int64_t>(expectedBook.size()) > DatabaseExchangeBody::kPieceBytes;
    SCOPED_TRACE(::testing::Message() << "a book of " << expectedBook.size() << " bytes");
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    store().setString(keys::phoneNumber, kMobile);
    store().remove(keys::dbVersion);  // as after a logout, or an older version's
    keyStore->setSessionKey("key");
    login::LoginBloc startup(scriptedApi, upload, [this] { return navigator.get(); });
    startup.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard; }));
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.3");
    Received got;
    {
      std::lock_guard lock(mutex);
      ASSERT_EQ(received.size(), 1u);
      got = received.front();
      received.clear();
    }
    const std::string base64 =
        QByteArray::fromRawData(expectedBook.data(), static_cast<qsizetype>(expectedBook.size())).toBase64().toStdString();
    const std::string expected = databaseExchange(kMobile, businessUuid, base64).dump();
    EXPECT_EQ(got.length, std::to_string(expected.size()));
    EXPECT_TRUE(got.body == expected) << "sent " << got.body.size() << " bytes, the whole text's body "
                                      << expected.size();
    EXPECT_TRUE(bookBytes() == expectedBook);
    // The working copy went with the request.
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(sync) || fs::is_empty(sync); }));
  }
  EXPECT_EQ(remainders, (std::set<std::int64_t>{0, 1, 2}));
  EXPECT_TRUE(acrossPiece);
}

// A schema update that does not go through leaves the book and the stored version as they were
// (the update runs again at the next start) and leaves no working copy; a refusal signs out, the
// book still as it was.
TEST_F(SignInTest, AFailedSchemaUpdateLeavesTheBookAndItsVersion) {
  useBusinessDatabase();
  struct Case {
    const char* what;
    int http;
    std::string answer;
    bool noCopy;        // the working copy cannot be made
    bool unreachable;   // nothing listens
    const char* route;
    std::optional<std::string> version;
    const char* logged;
  };
  const std::string ok = R"({"status":200,"message":"ok","data":{"user":{"dataString":"","dbVersion":"KvLumo-1.3"}}})";
  const Case cases[] = {
      {"no room for the copy", 200, ok, true, false, routes::dashboard, "KvLumo-1.2",
       "The schema update did not run: The database file could not be read"},
      {"HTTP 500", 500, ok, false, false, routes::dashboard, "KvLumo-1.2",
       "The schema update did not run: The server could not handle the request (HTTP 500)"},
      {"no server", 200, ok, false, true, routes::dashboard, "KvLumo-1.2",
       "The schema update did not run: Cannot reach the server"},
      {"an answer without a version", 200, R"({"status":200,"message":"ok","data":{"user":{"dataString":""}}})", false,
       false, routes::dashboard, "KvLumo-1.2", "The schema update did not run: The server's answer has no text"},
      {"a refusal", 200, R"({"status":401,"message":"Session expired","data":{}})", false, false, routes::login,
       std::nullopt, nullptr},
  };
  const fs::path sync = changeSetFolder().toStdString();
  auto bookBytes = [] {
    return DatabaseWorker::instance().call<std::string>([] {
      kv::db::DatabaseModel::close(kv::db::databasePath());
      std::ifstream in(kv::db::databasePath(), std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ScriptedServer> scripted(std::in_place, [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.http;
      res.set_content(c.answer, "application/json");
    });
    ApiService scriptedApi(scripted->settings());
    if (c.unreachable) scripted.reset();
    fs::remove_all(sync);
    if (c.noCopy) std::ofstream(sync) << "not a folder";
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    store().setString(keys::phoneNumber, kMobile);
    store().setString(keys::dbVersion, "KvLumo-1.2");
    keyStore->setSessionKey("key");
    const std::string before = bookBytes();
    kv::platform::CapturedLog log;
    login::LoginBloc startup(scriptedApi, upload, [this] { return navigator.get(); });
    startup.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] { return route() == c.route; }));
    DatabaseWorker::instance().drain();
    EXPECT_EQ(store().getString(keys::dbVersion), c.version);
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged));
    }
    // A refusal signs out: the user's rows go from the book, nothing else.
    if (c.route != std::string(routes::login)) {
      EXPECT_TRUE(bookBytes() == before);
    }
    if (c.noCopy) {
      EXPECT_TRUE(fs::is_regular_file(sync));
      fs::remove(sync);
    } else {
      EXPECT_TRUE(waitUntil([&] { return !fs::exists(sync) || fs::is_empty(sync); }));
    }
    if (c.route == std::string(routes::login)) {
      EXPECT_EQ(usersRows(), 0);
    }
  }
}

// A start-up check that fails keeps the splash screen and says why for a minute, unless the book
// itself cannot be opened: then the recovery screen follows, and the engine's words stay in the log.
TEST_F(SignInTest, AFailedStartUpStaysOnTheSplashUnlessTheBookIsDamaged) {
  struct Case {
    const char* what;
    bool damagedBook;
  } cases[] = {{"lists refused, no book yet", false}, {"damaged book", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    messages.clear();
    kv::platform::setKeyValueStore({});
    keyStore->setSessionKey(std::string(64, 'a'));
    store().setBool(keys::setupFlag, true);  // the lists are fetched, and refused
    if (c.damagedBook) {
      useBusinessDatabase();
      store().setString(keys::phoneNumber, kMobile);
      store().setString(keys::dbVersion, "KvLumo-1.3");
      kv::db::DatabaseModel::closeAll();
      std::fstream f(kv::db::databasePath(), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(100);
      const std::string garbage(3000, '\xA5');
      f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    kv::platform::CapturedLog log;
    bloc.add<login::InitLogin>();
    if (c.damagedBook) {
      ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
      DatabaseWorker::instance().drain();
      QCoreApplication::processEvents();
      EXPECT_TRUE(messages.empty()) << messages.front().text;
      EXPECT_TRUE(log.contains("The book cannot be opened"));
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back().type, SnackBarTypes::info);
    EXPECT_EQ(messages.back().seconds, 60);
    EXPECT_THAT(messages.back().text, HasSubstr("sign in again"));
    EXPECT_EQ(route(), routes::homeScreen);
  }
}

// Backup, restore and logout ----------------------------------------------------------------------

TEST_F(SignInTest, RestoreOfAnUnusableDatabaseKeepsTheOldOne) {
  useBusinessDatabase();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::dbVersion, "KvLumo-1.3");
  for (const std::string& dataString : {std::string("%%% not base64 %%%"),
                                       QByteArray("definitely not a database").toBase64().toStdString()}) {
    ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"status", 200}, {"message", "ok"},
                           {"data", {{"user", {{"dataString", dataString}, {"dbVersion", "KvLumo-9"}}}}}}
                          .dump(),
                      "application/json");
    });
    ApiService scriptedApi(scripted.settings());
    backup::RestoreBackupBloc restore(scriptedApi, upload, [this] { return navigator.get(); });
    restore.add<backup::RestoreBackup>(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return restore.is<backup::ErrorState>(); })) << dataString;
    EXPECT_FALSE(static_cast<const backup::ErrorState&>(*restore.state()).message.empty());
    EXPECT_EQ(route(), routes::homeScreen);
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.3");
    EXPECT_EQ(kv::db::RE_ZARIRAROdb().queryScalar("SELECT business_uuid FROM user_business"), businessUuid);
  }
}

// The restore screen's holder and the recovery screen ask for the cloud backup the same way: an
// answer that cannot be read is told in plain words, the reader's own never reach the user, and
// the book stays.
TEST_F(SignInTest, AnUnreadableRestoreAnswerIsToldPlainlyWhereverTheRestoreStarts) {
  useBusinessDatabase();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::dbVersion, "KvLumo-1.3");
  keyStore->setSessionKey(std::string(64, 'a'));
  const Json answers[] = {
      Json{{"dbVersion", "KvLumo-9"}},                        // no database at all
      Json{{"dataString", 42}, {"dbVersion", "KvLumo-9"}},    // a number for the database
      Json{{"dataString", "AAAA"}, {"dbVersion", nullptr}},   // no version
      Json::array({"not", "an", "object"}),
  };
  for (const Json& user : answers) {
    SCOPED_TRACE(user.dump());
    std::string encodings;
    ScriptedServer scripted([&](const httplib::Request& req, httplib::Response& res) {
      encodings = req.get_header_value("Accept-Encoding");
      res.set_content(Json{{"status", 200}, {"message", "ok"}, {"data", {{"user", user}}}}.dump(), "application/json");
    });
    ApiService scriptedApi(scripted.settings());
    kv::platform::CapturedLog log;

    backup::RestoreBackupBloc restore(scriptedApi, upload, [this] { return navigator.get(); });
    restore.add<backup::RestoreBackup>(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return restore.is<backup::ErrorState>(); }));
    EXPECT_EQ(static_cast<const backup::ErrorState&>(*restore.state()).message, backup::kUnreadableBackupAnswer);
    // A piece of a book is asked for as it is, never packed again by the server (a large book's
    // restore took a quarter of an hour of the server's packing).
    EXPECT_EQ(encodings, "identity");

    backup::DatabaseRecoveryScreen screen(scriptedApi);
    ASSERT_EQ(screen.cloudButton()->text(), "Restore the cloud backup");
    screen.cloudButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen.cloudButton()->isEnabled(); }));
    EXPECT_EQ(screen.statusText(), QStringLiteral("The books were not restored: ") + backup::kUnreadableBackupAnswer);

    EXPECT_TRUE(log.contains("The restore answer was not read"));  // the details, for the log
    EXPECT_EQ(route(), routes::homeScreen);
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.3");
    EXPECT_EQ(kv::db::RE_ZARIRAROdb().queryScalar("SELECT business_uuid FROM user_business"), businessUuid);
  }
}

TEST_F(SignInTest, OnlyABackupTheServerAcceptedMovesTheBackupTime) {
  useBusinessDatabase();
  backup::RestoreBackupBloc backups(api, upload, [this] { return navigator.get(); });
  store().setInt(keys::dbLastTimestamp, 1000);

  keyStore->setSessionKey(std::string(64, 'a'));  // refused by the server
  backups.add<backup::MakeBackup>(backup::BackupTypes::cloud, kMobile);
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::ErrorState>(); }));
  EXPECT_EQ(static_cast<const backup::ErrorState&>(*backups.state()).message,
            "Your session has ended. Please sign in again.");
  EXPECT_EQ(store().getInt(keys::dbLastTimestamp), 1000);

  keyStore->setSessionKey(serverSessionKey());
  backups.add<backup::MakeBackup>(backup::BackupTypes::cloud, kMobile);
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::DataRestoredBackedUpState>(); }));
  EXPECT_GT(store().getInt(keys::dbLastTimestamp).value_or(0), 1000);
  EXPECT_TRUE(fs::exists(server.folder() / "backups"));
}

TEST_F(SignInTest, CloudBackupAndRestoreShowHowMuchHasMoved) {
  useBusinessDatabase();
  keyStore->setSessionKey(serverSessionKey());
  store().setString(keys::phoneNumber, kMobile);
  backup::RestoreBackupBloc backups(api, upload, [this] { return navigator.get(); });
  std::vector<std::string> loading;
  QObject::connect(&backups, &BlocBase::stateChanged, &backups, [&](StatePtr state) {
    if (auto* l = dynamic_cast<const backup::LoadingState*>(state.get())) loading.push_back(l->message);
  });
  // The share moved, as whole percents that only grow, up to all of it.
  auto percents = [&](const std::string& prefix) {
    std::vector<int> seen;
    for (const std::string& m : loading)
      if (m.rfind(prefix + " ", 0) == 0 && m.back() == '%') seen.push_back(std::stoi(m.substr(prefix.size() + 1)));
    return seen;
  };

  backups.add<backup::MakeBackup>(backup::BackupTypes::cloud, kMobile);
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::DataRestoredBackedUpState>(); }));
  auto sent = percents("Backing up data to cloud...");
  ASSERT_FALSE(sent.empty()) << ::testing::PrintToString(loading);
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_EQ(sent.back(), 100);

  loading.clear();
  backups.add<backup::RestoreBackup>(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::DataRestoredBackedUpState>() || backups.is<backup::ErrorState>(); }));
  ASSERT_TRUE(backups.is<backup::DataRestoredBackedUpState>());
  auto received = percents("Restoring database...");
  ASSERT_FALSE(received.empty()) << ::testing::PrintToString(loading);
  EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
  EXPECT_EQ(received.back(), 100);
}

TEST_F(SignInTest, BackupFilesOnThisMachine) {
  useBusinessDatabase();
  backup::RestoreBackupBloc backups(api, upload, [this] { return navigator.get(); });
  // No signed-in user yet: the automatic backup does nothing, the manual one says why.
  backups.add<backup::MakeBackup>(backup::BackupTypes::auto_, "");
  backups.add<backup::MakeBackup>(backup::BackupTypes::local, "");
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::ErrorState>(); }));

  kv::data::setUserDetail(kMobile);
  backups.add<backup::MakeBackup>(backup::BackupTypes::local, "");
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::DataRestoredBackedUpState>(); }));
  EXPECT_EQ(static_cast<const backup::DataRestoredBackedUpState&>(*backups.state()).message,
            "Data backed up successfully to local storage");
  // The backups are the owner's only, like everything in the data folder.
  EXPECT_EQ(fs::status(backup::backupFile(userUuid, false)->parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
  backups.add<backup::MakeBackup>(backup::BackupTypes::auto_, "");
  DatabaseWorker::instance().drain();
  QCoreApplication::processEvents();

  // The cloud backup is listed once the server said it keeps one (the time of it, at sign-in).
  backups.add<backup::GetLocalBackUp>(userUuid);
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::FetchedDataFromStorage>(); }));
  std::vector<std::string> titles;
  for (const auto& f : backups.list()) titles.push_back(f.title.toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"Auto backup found from your phone", "Manual backup found from your phone"}));
  store().setInt(keys::dbLastTimestamp, 1'780'000'000'000);
  backups.add<backup::GetLocalBackUp>(userUuid);
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::FetchedDataFromStorage>(); }));
  titles.clear();
  for (const auto& f : backups.list()) titles.push_back(f.title.toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"Cloud Back up found", "Auto backup found from your phone",
                                              "Manual backup found from your phone"}));

  // A uuid from outside never becomes a path; a file gone since the listing is said so.
  backups.add<backup::GetLocalBackUp>("../" + userUuid);
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::FetchedDataFromStorage>(); }));
  EXPECT_EQ(backups.list().size(), 1u);
  EXPECT_FALSE(backup::backupFile("../x", false).has_value());
  backups.add<backup::RestoreBackup>(appData / "gone.db");
  EXPECT_EQ(static_cast<const backup::ErrorState&>(*backups.state()).message, "Database file not found...");

  const fs::path manual = *backup::backupFile(userUuid, false);
  backups.add<backup::RestoreBackup>(manual);
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::DataRestoredBackedUpState>(); }));
  EXPECT_EQ(route(), routes::dashboard);

  // A backup that cannot be written says why in plain words, and leaves nothing of itself.
  const auto before = kv::test::fileBytes(manual);
  kv::test::Unwritable locked(manual.parent_path());
  if (!locked) GTEST_SKIP() << "the backups folder cannot be made unwritable here";
  backups.add<backup::MakeBackup>(backup::BackupTypes::local, "");
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::ErrorState>(); }));
  EXPECT_EQ(static_cast<const backup::ErrorState&>(*backups.state()).message,
            "The backup file could not be written: Kv Lumo is not allowed to write there.");
  EXPECT_EQ(kv::test::fileBytes(manual), before);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(manual.parent_path())) ++files;
  EXPECT_EQ(files, 2u);  // the manual and the automatic backup
}

// "Manual backup found" and "Restore", as the user does it, with a manual backup made to hold its
// check (its `users` a view that never ends): the check ends, its refusal is the message shown
// and the book stays byte for byte.
TEST_F(SignInTest, AManualBackupMadeToHoldItsCheckIsRefusedOnTheRestoreScreen) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  const fs::path book = kv::db::databasePath();
  auto bookBytes = [&] {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::close(book);
    return kv::test::fileBytes(book);
  };
  const auto before = bookBytes();
  const fs::path manual = *backup::backupFile(userUuid, false);
  fs::create_directories(manual.parent_path());
  const auto endless = kv::test::endlessViewBook();
  std::ofstream(manual, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(endless.data()), static_cast<std::streamsize>(endless.size()));

  backup::RestoreBackupBloc bloc(api, upload, [this] { return navigator.get(); });
  backup::RestoreScreen screen(bloc, true);
  screen.resize(960, 640);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* title : screen.findChildren<QLabel*>(QStringLiteral("rowTitle")))
      if (title->text() == QLatin1String("Manual backup found from your phone") && title->isVisible())
        row = title->parentWidget();
    return row != nullptr;
  }));
  QTest::mouseClick(row, Qt::LeftButton);
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* b : screen.findChildren<QPushButton*>())
      if (b->text() == QLatin1String("Restore") && b->isVisible()) confirm = b;
    return confirm != nullptr;
  }));
  messages.clear();
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return bloc.is<backup::ErrorState>(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Message& m) {
    return m.text == kv::db::kNotABusinessBook && m.type == SnackBarTypes::error;
  }));
  EXPECT_EQ(bookBytes(), before);
  EXPECT_TRUE(kv::db::previousCopies().empty());
  EXPECT_FALSE(fs::exists(book.string() + ".incoming"));
}

// Restoring a backup file of this computer: when the book here was changed after the file was
// written, the question says that those changes are not in THIS backup (not the cloud's) and when
// each was made; Cancel leaves the book as it was. A file written after the last change gets the
// plain question.
TEST_F(SignInTest, RestoringAnOlderDeviceBackupSaysWhichChangesAreNotInIt) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  const fs::path book = kv::db::databasePath();
  auto bookBytes = [&] {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::close(book);
    return kv::test::fileBytes(book);
  };
  backup::RestoreBackupBloc bloc(api, upload, [this] { return navigator.get(); });
  bloc.add<backup::MakeBackup>(backup::BackupTypes::local, "");
  ASSERT_TRUE(waitUntil([&] { return bloc.is<backup::DataRestoredBackedUpState>(); }));
  const fs::path manual = *backup::backupFile(userUuid, false);
  const auto before = bookBytes();
  struct Case {
    const char* name;
    std::chrono::hours fileAge;  // how long before now the backup file was written
    const char* title;
    const char* saysOfTheFile;  // in the question's text; null: nothing of it
  };
  const Case cases[] = {
      {"a backup older than the last change", std::chrono::hours(24 * 365 * 20),
       "This computer's book has changes that are not in this backup", "after this backup was made on"},
      {"a backup newer than the last change", std::chrono::hours(-1), "Restore this backup?", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::last_write_time(manual, fs::file_time_type::clock::now() - c.fileAge);
    backup::RestoreScreen screen(bloc, true);
    screen.resize(960, 640);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (auto* title : screen.findChildren<QLabel*>(QStringLiteral("rowTitle")))
        if (title->text() == QLatin1String("Manual backup found from your phone") && title->isVisible())
          row = title->parentWidget();
      return row != nullptr;
    }));
    ASSERT_GT(bloc.localBook().changedAt, 0);
    QTest::mouseClick(row, Qt::LeftButton);
    QLabel* title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      title = screen.findChild<QLabel*>(QStringLiteral("questionTitle"));
      return title && title->isVisible();
    }));
    EXPECT_EQ(title->text().toStdString(), c.title);
    const QString text = screen.findChild<QLabel*>(QStringLiteral("questionText"))->text();
    EXPECT_FALSE(text.contains(QLatin1String("cloud"))) << text.toStdString();
    if (c.saysOfTheFile) {
      EXPECT_TRUE(text.contains(QLatin1String(c.saysOfTheFile))) << text.toStdString();
    }
    QPushButton* cancel = nullptr;
    for (auto* b : screen.findChildren<QPushButton*>())
      if (b->text() == QLatin1String("Cancel") && b->isVisible()) cancel = b;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !title || !title->isVisible(); }));
    EXPECT_EQ(bookBytes(), before);
  }
}

// A manual backup file another program damaged (cut short, a page overwritten, its schema page
// overwritten) is refused on the restore screen with words that say it is the backup that is
// damaged and the books are unchanged; the books are left exactly as they were, and no copy or
// working file is made. A sound backup restores after it on the same screen.
TEST_F(SignInTest, ADamagedBackupFileIsNamedAsTheBackupAndTheBooksAreUnchanged) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  const fs::path book = kv::db::databasePath();
  auto bookBytes = [&] {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::close(book);
    return kv::test::fileBytes(book);
  };
  const auto before = bookBytes();
  const fs::path sound = appData / "sound-copy.db";
  fs::copy_file(book, sound);
  const std::size_t pages = before.size() / 4096;
  ASSERT_GT(pages, 8u);
  const fs::path manual = *backup::backupFile(userUuid, false);
  fs::create_directories(manual.parent_path());
  // Each written by the shell's own tools, not by this program.
  const QString from = QString::fromStdString(sound.string()), to = QString::fromStdString(manual.string());
  const QString garbage = QStringLiteral("head -c %1 /dev/zero | tr '\\0' '\\245' | dd of='%2' bs=1 seek=%3 conv=notrunc 2>/dev/null");
  struct Case {
    const char* what;
    QString command;
  } cases[] = {
      {"cut short", QStringLiteral("head -c %1 '%2' > '%3'").arg(before.size() / 2).arg(from, to)},
      {"a page in the middle overwritten",
       QStringLiteral("cp '%1' '%2' && ").arg(from, to) + garbage.arg(4096).arg(to).arg(4096 * (pages / 2))},
      {"its schema page overwritten", QStringLiteral("cp '%1' '%2' && ").arg(from, to) + garbage.arg(3996).arg(to).arg(100)},
  };
  auto restoreManual = [&](backup::RestoreBackupBloc& bloc, backup::RestoreScreen& screen) {
    QWidget* row = nullptr;
    if (!waitUntil([&] {
          for (auto* title : screen.findChildren<QLabel*>(QStringLiteral("rowTitle")))
            if (title->text() == QLatin1String("Manual backup found from your phone") && title->isVisible())
              row = title->parentWidget();
          return row != nullptr;
        }))
      return false;
    QTest::mouseClick(row, Qt::LeftButton);
    QPushButton* confirm = nullptr;
    if (!waitUntil([&] {
          for (auto* b : screen.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Restore") && b->isVisible()) confirm = b;
          return confirm != nullptr;
        }))
      return false;
    messages.clear();
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The outcome as the screen says it.
    return waitUntil([&] {
      return std::any_of(messages.begin(), messages.end(), [](const Message& m) {
        return m.type == SnackBarTypes::error || m.type == SnackBarTypes::success;
      });
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(manual);
    ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), c.command}), 0);
    ASSERT_TRUE(fs::exists(manual));
    ASSERT_NE(kv::test::fileBytes(manual), before);
    backup::RestoreBackupBloc bloc(api, upload, [this] { return navigator.get(); });
    backup::RestoreScreen screen(bloc, true);
    screen.resize(960, 640);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    ASSERT_TRUE(restoreManual(bloc, screen));
    QCoreApplication::processEvents();
    std::vector<std::string> said;
    for (const Message& m : messages)
      if (m.type == SnackBarTypes::error) said.push_back(m.text);
    EXPECT_EQ(said, std::vector<std::string>{kv::db::kDamagedBackup});
    EXPECT_EQ(bookBytes(), before);
    EXPECT_TRUE(kv::db::previousCopies().empty());
    EXPECT_TRUE(kv::db::damagedCopies(book).empty());
    for (const char* suffix : {".incoming", ".incoming-wal", ".incoming-shm"})
      EXPECT_FALSE(fs::exists(book.string() + suffix)) << suffix;
    EXPECT_FALSE(kv::db::knownDamaged(book));
  }
  // A sound backup in its place restores on the same screen.
  fs::remove(manual);
  fs::copy_file(sound, manual);
  backup::RestoreBackupBloc bloc(api, upload, [this] { return navigator.get(); });
  backup::RestoreScreen screen(bloc, true);
  screen.resize(960, 640);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  ASSERT_TRUE(restoreManual(bloc, screen));
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Message& m) {
    return m.type == SnackBarTypes::success && m.text == "Database Restored Successfully";
  }));
  EXPECT_EQ(bookBytes(), before);
}

// The local backup is written to a new file of its own, synced and then named: a link left at its
// former working name or at the backup's own name is never written through.
TEST_F(SignInTest, ALocalBackupNeverWritesThroughALinkAtItsNames) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  const fs::path target = *backup::backupFile(userUuid, false);
  fs::create_directories(target.parent_path());
  // A backup folder an earlier version left open to everyone.
  fs::permissions(target.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path working = target.string() + ".tmp";
  const fs::path victims[] = {appData / "victim-working.txt", appData / "victim-backup.txt"};
  for (const fs::path& victim : victims) std::ofstream(victim) << "precious";
  fs::create_symlink(victims[0], working);
  fs::create_symlink(victims[1], target);

  backup::RestoreBackupBloc backups(api, upload, [this] { return navigator.get(); });
  backups.add<backup::MakeBackup>(backup::BackupTypes::local, "");
  ASSERT_TRUE(waitUntil([&] { return backups.is<backup::DataRestoredBackedUpState>() || backups.is<backup::ErrorState>(); }));
  ASSERT_TRUE(backups.is<backup::DataRestoredBackedUpState>());
  for (const fs::path& victim : victims) {
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious") << victim;
  }
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_TRUE(fs::is_regular_file(target));
  // The owner's only, in a folder of the owner's only.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(target.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  DatabaseWorker::instance().drain();
  kv::db::DatabaseModel::close(kv::db::databasePath());
  EXPECT_EQ(kv::test::fileBytes(target), kv::test::fileBytes(kv::db::databasePath()));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{target.filename().string(), working.filename().string()}));
}

// A backup file offered for a restore that is no ordinary file (a FIFO, a link to one) is
// refused at once with its reason, from the restore screen's holder and the recovery screen: its
// reading never holds the worker, and the book stays.
TEST_F(SignInTest, ABackupFileThatIsNoOrdinaryFileIsRefusedAtOnce) {
  useBusinessDatabase();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  const fs::path book = kv::db::databasePath();
  DatabaseWorker::instance().drain();
  kv::db::DatabaseModel::close(book);
  const auto before = kv::test::fileBytes(book);
  const fs::path fifo = appData / "offered.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path linked = appData / "linked.db";
  fs::create_symlink(fifo, linked);
  for (const fs::path& file : {fifo, linked}) {
    SCOPED_TRACE(file.filename().string());
    const std::string refusal = "The file " + file.filename().string() + " cannot be used: it is not an ordinary file";
    backup::RestoreBackupBloc fromFile(api, upload, [this] { return navigator.get(); });
    fromFile.add<backup::RestoreBackup>(file);
    ASSERT_TRUE(waitUntil([&] { return fromFile.is<backup::ErrorState>(); }));
    EXPECT_EQ(static_cast<const backup::ErrorState&>(*fromFile.state()).message, refusal);
    backup::DatabaseRecoveryScreen recovery(api);
    recovery.restoreFromFile(file);
    ASSERT_TRUE(waitUntil([&] { return recovery.fileButton()->isEnabled() && !recovery.statusText().isEmpty(); }));
    EXPECT_EQ(recovery.statusText(), QStringLiteral("The books were not restored: ") + QString::fromStdString(refusal));
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::close(book);
    EXPECT_EQ(kv::test::fileBytes(book), before);
  }
}

TEST_F(SignInTest, LogoutKeepsTheSignInWhenTheUploadFailsUntilTheUserAgrees) {
  signInAndSetUp();
  keyStore->setSessionKey(std::string(64, 'a'));  // the upload is refused
  bloc.add<login::OnLogout>();
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::LogoutBackupFailedState>(); }));
  EXPECT_TRUE(store().contains(keys::phoneNumber));
  EXPECT_EQ(usersRows(), 1);

  bloc.add<login::OnLogout>(false);  // the user chose to log out anyway
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::UnAuthenticatedState>(); }));
  for (const char* k : {keys::userUUID, keys::phoneNumber, keys::setupFlag, keys::dbLastTimestamp, keys::dbVersion})
    EXPECT_FALSE(store().contains(k)) << k;
  EXPECT_FALSE(keyStore->sessionKey().has_value());
  EXPECT_EQ(usersRows(), 0);
  EXPECT_TRUE(fs::exists(kv::db::databasePath()));  // the file itself stays

  // Signed in again with a book of this user (the signed-out book holds no user, and the server
  // takes only its user's business book: here the one it made) and a key the server knows: the
  // upload goes first and the sign-out follows.
  DatabaseWorker::instance().drain();
  kv::db::DatabaseModel::closeAll();
  for (const auto& user : fs::directory_iterator(server.folder() / "backups"))
    fs::copy_file(user.path() / "RE_ZARIRARO.db", kv::db::databasePath(), fs::copy_options::overwrite_existing);
  keyStore->setSessionKey(serverSessionKey());
  store().setString(keys::phoneNumber, kMobile);
  bloc.add<login::OnLogout>();
  ASSERT_TRUE(waitUntil([&] { return !store().contains(keys::phoneNumber) && bloc.is<login::UnAuthenticatedState>(); }));
  // Two uploads, the second in pieces.
  const auto uploads = server.requests("/user/business/backup");
  std::set<std::string> transfers;
  for (const auto& upload : uploads) transfers.insert(upload.headers.at("x-transfer-id"));
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(uploads.back().headers.at("x-auth-key").size(), 64u);
}

// A refused upload is said the same way at logout and from the backup screen: the server's text,
// else a plain one (an empty text never reaches the user); the book stays and nothing is stored as
// the backup it descends from.
TEST_F(SignInTest, ARefusedUploadIsSaidTheSameWayAtLogoutAndFromTheBackupScreen) {
  signInAndSetUp();
  struct Case {
    const char* what;
    Json answer;
    const char* said;
  } cases[] = {
      {"the server's text", Json{{"status", 403}, {"message", "Backups are paused"}}, "Backups are paused"},
      {"an empty text", Json{{"status", 500}, {"message", ""}}, "The server refused the backup"},
      {"no text", Json{{"status", 500}}, "The server refused the backup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.answer.dump(), "application/json");
    });
    LoginService refusing(scripted.settings());
    const auto baseBefore = kv::data::cloudBackupBase(store());

    login::LoginBloc leaving(api, refusing, [this] { return navigator.get(); });
    leaving.add<login::OnLogout>();
    ASSERT_TRUE(waitUntil([&] { return leaving.is<login::LogoutBackupFailedState>(); }));
    EXPECT_EQ(static_cast<const login::LogoutBackupFailedState&>(*leaving.state()).message, c.said);
    EXPECT_TRUE(store().contains(keys::phoneNumber));

    backup::RestoreBackupBloc backingUp(api, refusing, [this] { return navigator.get(); });
    backingUp.add<backup::MakeBackup>(backup::BackupTypes::cloud, kMobile);
    ASSERT_TRUE(waitUntil([&] { return backingUp.is<backup::ErrorState>(); }));
    EXPECT_EQ(static_cast<const backup::ErrorState&>(*backingUp.state()).message, c.said);

    const auto baseAfter = kv::data::cloudBackupBase(store());
    EXPECT_EQ(baseAfter ? baseAfter->backupId : "(none)", baseBefore ? baseBefore->backupId : "(none)");
    DatabaseWorker::instance().drain();
  }
}

// Synchronisation --------------------------------------------------------------------------------

class FakeWatcher : public ConnectionStatusWatcher {
 public:
  static inline FakeWatcher* current = nullptr;
  FakeWatcher() { current = this; }
  ~FakeWatcher() override { current = nullptr; }
  void start() override { emit statusChanged(InternetConnectionStatus::connected); }
};

// The whole text of a change set's working file (its frames one after the other).
std::string changeSetText(const ChangeSetFile& made) {
  QFile file(made.path());
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  std::string text;
  kv::platform::decompressZstd(file.readAll().toStdString(), std::size_t{1} << 30, text);
  return text;
}

// A change set's working file lies in the data folder ("sync"), never in the system's temporary
// folder, is compressed as it is written (a run of frames, far smaller than its text, its owner's
// only), reads back whole piece by piece, and goes when its last copy goes. A working file of
// another process is never touched by a change set, however old; one left by a process of this
// data folder that ended goes at the next start (removeChangeSetsLeftBehind).
TEST(ChangeSetFiles, TheWorkingFileIsInTheDataFolderCompressedAndOnlyItsOwnProcessRemovesIt) {
  QTemporaryDir data, temp;
  ASSERT_TRUE(data.isValid() && temp.isValid());
  kv::platform::setApplicationDataFolder(data.path().toStdString());
  struct Reset {
    ~Reset() { kv::platform::setApplicationDataFolder({}); }
  } reset;
  // The temporary folder is this test's for its length, whatever way it ends.
  struct TempFolder {
    bool had = qEnvironmentVariableIsSet("TMPDIR");
    QByteArray saved = qgetenv("TMPDIR");
    explicit TempFolder(const QString& path) { qputenv("TMPDIR", path.toUtf8()); }
    ~TempFolder() {
      if (had) qputenv("TMPDIR", saved);
      else qunsetenv("TMPDIR");
    }
  } tempFolder(temp.path());
  ASSERT_TRUE(QDir().mkpath(changeSetFolder()));
  const QString others = changeSetFolder() + QStringLiteral("/change-set-other1.zst");
  {
    QFile file(others);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("another process's");
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3 * 3600), QFileDevice::FileModificationTime));
  }
  // A text of several runs, as the collector hands it on.
  std::string whole;
  auto made = writeChangeSetFile([&whole](const kv::data::ChangeSetSink& sink) {
    std::string run = R"({"audits":[)";
    for (int i = 0; i < 30000; ++i) {
      if (i > 0) run += ',';
      run += Json{{"uuid", "entry-" + std::to_string(i)}, {"note", "the same words again and again"}}.dump();
      if (run.size() > (std::size_t{1} << 20)) {
        whole += run;
        sink(run);
        run.clear();
      }
    }
    run += "]}";
    whole += run;
    sink(run);
    auto w = kv::data::Result<kv::data::ChangeSetWritten>::success("Data synced successfully");
    w.dataClass = kv::data::ChangeSetWritten{1, whole.size(), {}};
    return w;
  });
  ASSERT_TRUE(made.dataClass);
  const QString path = made.dataClass->path();
  EXPECT_TRUE(path.startsWith(changeSetFolder() + QLatin1Char('/'))) << path.toStdString();
  EXPECT_TRUE(QDir(temp.path()).isEmpty());
  const QFileInfo info(path);
  EXPECT_LT(info.size() * 5, static_cast<qint64>(whole.size()));
  EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                  QFileDevice::WriteOther),
            QFileDevice::Permissions());
  EXPECT_EQ(changeSetText(*made.dataClass), whole);
  // Read back through its piece, as it is sent.
  std::string read;
  ASSERT_TRUE(made.dataClass->pieceInParts(0, 1, [&read](std::string_view part, ChangeSetFile::Section, std::size_t) {
    read += part;
  }));
  EXPECT_EQ(read, whole);
  made.dataClass.reset();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(QFile::exists(others));
  // At the next start the data folder is this process's: what another left goes.
  removeChangeSetsLeftBehind();
  EXPECT_FALSE(QFile::exists(others));
}

TEST_F(SignInTest, ReconnectionPostsTheChangeSetAndMovesTheSyncTimeOnlyWhenAccepted) {
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  int attached = 0, detached = 0, collected = 0;
  bool collectionFails = false;
  std::int64_t asked = -1;
  std::vector<QString> files;  // the change sets' files, each gone once its exchange ended
  checker.setParts({[] { return std::make_unique<FakeWatcher>(); },
                    [&](std::int64_t since, const ChangeSetStarted&) {
                      ++collected;
                      asked = since;
                      // The text as written, in two pieces, and the moment the set was taken.
                      auto r = writeChangeSetFile([&](const kv::data::ChangeSetSink& sink) {
                        using Written = kv::data::Result<kv::data::ChangeSetWritten>;
                        if (collectionFails) return Written::internalFailure("no such table: kv_audit_fields");
                        sink(R"({"audits":[{"uuid")");
                        sink(R"(:"a-1"}]})");
                        auto w = Written::success("Data synced successfully");
                        w.dataClass = kv::data::ChangeSetWritten{777, 29};
                        return w;
                      });
                      if (r.dataClass) files.push_back(r.dataClass->path());
                      return r;
                    },
                    [&] { ++attached; }, [&] { ++detached; },
                    [this] { return std::make_unique<ApiService>(settings()); }});
  auto waitForMerges = [&](size_t n) { return waitUntil([&] { return server.requests("/user/mergeDeviceTxns").size() >= n; }); };

  kv::platform::CapturedLog log;
  keyStore->setSessionKey(std::string(64, 'a'));  // refused: the time stays
  store().setInt(keys::lastSyncDate, 500);
  checker.initNetworkListener();
  checker.initNetworkListener();  // a running watch stays as it is
  ASSERT_TRUE(waitForMerges(1));
  ASSERT_TRUE(waitUntil([&] { return log.contains("The change set was not merged"); }));
  EXPECT_EQ(asked, 500);
  EXPECT_EQ(store().getInt(keys::lastSyncDate), 500);
  EXPECT_EQ(collected, 1);
  EXPECT_EQ(attached, 1);

  keyStore->setSessionKey(serverSessionKey());
  emit FakeWatcher::current->statusChanged(InternetConnectionStatus::disconnected);
  EXPECT_EQ(detached, 1);
  emit FakeWatcher::current->statusChanged(InternetConnectionStatus::connected);
  ASSERT_TRUE(waitUntil([&] { return shown("Data synced successfully"); }));
  EXPECT_EQ(store().getInt(keys::lastSyncDate), 777);
  // The server took the text the pieces make.
  std::vector<Json> merged;
  for (const fs::path& file : mergedFiles()) merged.push_back(kv::test::StandIn::merged(file));
  EXPECT_EQ(merged, std::vector<Json>{Json::parse(R"({"audits":[{"uuid":"a-1"}]})")});
  // Refused or taken, the file is gone once its exchange ended.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(waitUntil([&] { return !QFile::exists(files[0]) && !QFile::exists(files[1]); }));
  EXPECT_TRUE(shown("Internet Status : disconnected"));
  EXPECT_TRUE(shown("Internet Status : connected"));

  collectionFails = true;  // nothing is posted, the failure is shown in plain words, the database's in the log
  const size_t posted = server.requests("/user/mergeDeviceTxns").size();
  emit FakeWatcher::current->statusChanged(InternetConnectionStatus::connected);
  ASSERT_TRUE(waitUntil([&] { return shown("Your changes could not be synced"); }));
  EXPECT_FALSE(shown("no such table: kv_audit_fields"));
  EXPECT_TRUE(log.contains("no such table: kv_audit_fields"));
  EXPECT_EQ(server.requests("/user/mergeDeviceTxns").size(), posted);
  EXPECT_EQ(files.size(), 2u);  // a failed collection leaves no file

  // Logout stops the watch.
  bloc.fullSignOut([] {});
  EXPECT_FALSE(checker.listening());
  EXPECT_EQ(FakeWatcher::current, nullptr);
  checker.setParts(saved);
}

TEST_F(SignInTest, TheDataLayersChangeSetReachesTheServer) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  keyStore->setSessionKey(serverSessionKey());
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  parts.api = [this] { return std::make_unique<ApiService>(settings()); };
  checker.setParts(parts);  // the data layer's collector and listener stay
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return shown("Data synced successfully"); }));
  checker.removeNetworkListener();
  checker.setParts(saved);

  const std::vector<fs::path> merges = mergedFiles();
  ASSERT_EQ(merges.size(), 1u);
  const Json changeSet = kv::test::StandIn::merged(merges[0]);
  for (const char* group : {"company_settings", "module_settings", "chart_of_accounts", "financial_settings", "audits"})
    EXPECT_TRUE(changeSet.contains(group)) << group;
  // The text written from the rows carries what the tree of the same rows holds.
  EXPECT_EQ(changeSet, kv::data::DataSyncService().syncInitialData(0).data);
  EXPECT_GT(store().getInt(keys::lastSyncDate).value_or(0), 0);
}


// Only a business book replaces the book ------------------------------------------------------------

TEST_F(SignInTest, RestoreRefusesFilesThatAreNotBusinessBooksAndTheBookStaysByteForByte) {
  useBusinessDatabase();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  const fs::path book = kv::db::databasePath();
  auto bookBytes = [&] {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::close(book);
    return kv::test::fileBytes(book);
  };
  const auto before = bookBytes();
  for (const auto& foreign : kv::test::foreignBooks()) {
    SCOPED_TRACE(foreign.what);
    const std::string dataString =
        QByteArray(reinterpret_cast<const char*>(foreign.bytes.data()), static_cast<qsizetype>(foreign.bytes.size()))
            .toBase64()
            .toStdString();
    ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"status", 200}, {"message", "ok"},
                           {"data", {{"user", {{"dataString", dataString}, {"dbVersion", "KvLumo-9"}}}}}}
                          .dump(),
                      "application/json");
    });
    ApiService scriptedApi(scripted.settings());
    backup::RestoreBackupBloc fromServer(scriptedApi, upload, [this] { return navigator.get(); });
    fromServer.add<backup::RestoreBackup>(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return fromServer.is<backup::ErrorState>(); }));
    EXPECT_EQ(static_cast<const backup::ErrorState&>(*fromServer.state()).message, foreign.refusal);

    const fs::path file = appData / "offered.db";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(foreign.bytes.data()), static_cast<std::streamsize>(foreign.bytes.size()));
    backup::RestoreBackupBloc fromFile(api, upload, [this] { return navigator.get(); });
    fromFile.add<backup::RestoreBackup>(file);
    ASSERT_TRUE(waitUntil([&] { return fromFile.is<backup::ErrorState>(); }));
    EXPECT_EQ(static_cast<const backup::ErrorState&>(*fromFile.state()).message, foreign.refusal);

    EXPECT_EQ(route(), routes::homeScreen);
    EXPECT_EQ(bookBytes(), before);
    EXPECT_TRUE(kv::db::previousCopies().empty());
  }

  // An older book is a book: it is taken, and the one it replaces is kept.
  const fs::path older = appData / "older.db";
  const auto olderBytes = kv::test::olderBook("Older Traders", userUuid);
  std::ofstream(older, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(olderBytes.data()), static_cast<std::streamsize>(olderBytes.size()));
  backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
  restore.add<backup::RestoreBackup>(older);
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::DataRestoredBackedUpState>(); }));
  EXPECT_EQ(kv::db::RE_ZARIRAROdb().queryScalar("SELECT business_name FROM user_business"), "Older Traders");
  ASSERT_THAT(kv::db::previousCopies(), ::testing::SizeIs(1));
  EXPECT_EQ(kv::test::fileBytes(kv::db::previousCopies().front()), before);
}

// The business set-up and the schema update install a file from the server the same way: only a
// business book replaces the book; anything else is refused and the book and its keys stay.
TEST_F(SignInTest, SetUpAndSchemaUpdateInstallOnlyABusinessBook) {
  useBusinessDatabase();
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  store().setBool(keys::setupFlag, false);
  const fs::path book = kv::db::databasePath();
  auto bookBytes = [&] {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::close(book);
    return kv::test::fileBytes(book);
  };
  const auto before = bookBytes();
  for (const auto& foreign : kv::test::foreignBooks()) {
    SCOPED_TRACE(foreign.what);
    const std::string dataString =
        QByteArray(reinterpret_cast<const char*>(foreign.bytes.data()), static_cast<qsizetype>(foreign.bytes.size()))
            .toBase64()
            .toStdString();
    ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
      const Json user{{"sqliteData", dataString},           {"dataString", dataString},
                      {"dbVersion", "KvLumo-9"},            {"financialYearStartFrom", "2026-04-01"},
                      {"booksStartDate", "2026-04-01"}};
      res.set_content(Json{{"status", 200}, {"message", "ok"}, {"data", {{"user", user}}}}.dump(), "application/json");
    });
    ApiService scriptedApi(scripted.settings());

    store().setString(keys::dbVersion, "KvLumo-1.0");
    store().setInt(keys::dbLastTimestamp, 1000);
    navigator->replaceAll(QString::fromLatin1(routes::createBusinessScreen));
    login::LoginBloc setUp(scriptedApi, upload, [this] { return navigator.get(); });
    login::SetUpBusiness setup;
    setup.businessName = "Asha Traders";
    setUp.add(std::make_shared<const login::SetUpBusiness>(setup));
    ASSERT_TRUE(waitUntil([&] { return setUp.is<login::ErrorState>(); }));
    EXPECT_EQ(static_cast<const login::ErrorState&>(*setUp.state()).message, foreign.refusal);
    EXPECT_EQ(route(), routes::createBusinessScreen);
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.0");
    EXPECT_EQ(store().getInt(keys::dbLastTimestamp), 1000);
    EXPECT_EQ(bookBytes(), before);

    // An older version at start-up asks for the schema update; the file it gets is refused, the
    // start goes on with the book as it was, and the update is asked again next time.
    keyStore->setSessionKey(std::string(64, 'b'));
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    login::LoginBloc startup(scriptedApi, upload, [this] { return navigator.get(); });
    kv::platform::CapturedLog log;
    startup.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard; }));
    EXPECT_TRUE(log.contains("The schema update did not run: " + foreign.refusal));
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.0");
    EXPECT_EQ(bookBytes(), before);
    EXPECT_TRUE(kv::db::previousCopies().empty());
  }
}

// A book belongs to its user: another account's book is refused wherever it comes from (the
// server's backup, a backup file, the recovery screen, a new business's or a schema update's
// file), with the same plain words, and the book, its copies and the sync moment stay.
TEST_F(SignInTest, AnotherAccountsBookIsRefusedWhereverItComesFrom) {
  useBusinessDatabase();
  // Signed in at the server: its key, and the uuid the server knows the user by.
  httplib::Client client("127.0.0.1", server.port());
  client.Post("/user/loginSignup", LoginModel{kMobile, "N/A", "dev"}.toMap().dump(), "application/json");
  const auto verified =
      client.Post("/user/verifyOtp", OtpModel{kMobile, "N/A", "123456", "dev"}.toMap().dump(), "application/json");
  ASSERT_TRUE(verified);
  const Json signedIn = Json::parse(verified->body)["data"]["user"];
  keyStore->setSessionKey(signedIn["sessionKey"].get<std::string>());
  const std::string owner = signedIn["uuid"];
  ASSERT_FALSE(owner.empty());
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, owner);
  store().setString(keys::dbVersion, "KvLumo-1.3");
  store().setInt(keys::lastSyncDate, 777);
  const fs::path book = kv::db::databasePath();
  // An earlier copy beside the book, which must stay as it is too.
  const auto earlier = kv::test::businessBookOf("Earlier Traders", kMobile, owner);
  std::ofstream(book.string() + ".previous-20261201-091500-000", std::ios::binary)
      .write(reinterpret_cast<const char*>(earlier.data()), static_cast<std::streamsize>(earlier.size()));
  auto bookBytes = [&] {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::close(book);
    return kv::test::fileBytes(book);
  };
  const auto before = bookBytes();
  const auto copiesBefore = kv::db::previousCopies();
  auto unchanged = [&] {
    EXPECT_EQ(bookBytes(), before);
    EXPECT_EQ(kv::db::previousCopies(), copiesBefore);
    EXPECT_EQ(store().getInt(keys::lastSyncDate), 777);
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.3");
  };

  for (const auto& foreign : kv::test::otherAccountsBooks(kMobile, owner)) {
    SCOPED_TRACE(foreign.what);
    ASSERT_EQ(foreign.refusal, kv::db::kAnotherAccountsBook);
    const QByteArray bytes(reinterpret_cast<const char*>(foreign.bytes.data()), static_cast<qsizetype>(foreign.bytes.size()));

    // The server's backup, as another program left it in the server's folder.
    const fs::path serverBackup = server.folder() / "backups" / owner / "RE_ZARIRARO.db";
    fs::create_directories(serverBackup.parent_path());
    std::ofstream(serverBackup, std::ios::binary | std::ios::trunc).write(bytes.constData(), bytes.size());
    backup::RestoreBackupBloc fromServer(api, upload, [this] { return navigator.get(); });
    fromServer.add<backup::RestoreBackup>(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return fromServer.is<backup::ErrorState>(); }));
    EXPECT_EQ(static_cast<const backup::ErrorState&>(*fromServer.state()).message, foreign.refusal);
    unchanged();

    // A backup file on this machine, through the restore screen's holder and the recovery screen.
    const fs::path file = appData / "offered.db";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.constData(), bytes.size());
    backup::RestoreBackupBloc fromFile(api, upload, [this] { return navigator.get(); });
    fromFile.add<backup::RestoreBackup>(file);
    ASSERT_TRUE(waitUntil([&] { return fromFile.is<backup::ErrorState>(); }));
    EXPECT_EQ(static_cast<const backup::ErrorState&>(*fromFile.state()).message, foreign.refusal);
    unchanged();
    backup::DatabaseRecoveryScreen recovery(api);
    recovery.restoreFromFile(file);
    ASSERT_TRUE(waitUntil([&] { return recovery.fileButton()->isEnabled() && !recovery.statusText().isEmpty(); }));
    EXPECT_EQ(recovery.statusText(), QStringLiteral("The books were not restored: ") + kv::db::kAnotherAccountsBook);
    unchanged();

    // The file a new business or a schema update brings.
    ScriptedServer scripted([&](const httplib::Request&, httplib::Response& res) {
      const Json user{{"sqliteData", bytes.toBase64().toStdString()}, {"dataString", bytes.toBase64().toStdString()},
                      {"dbVersion", "KvLumo-9"}, {"financialYearStartFrom", "2026-04-01"},
                      {"booksStartDate", "2026-04-01"}};
      res.set_content(Json{{"status", 200}, {"message", "ok"}, {"data", {{"user", user}}}}.dump(), "application/json");
    });
    ApiService scriptedApi(scripted.settings());
    navigator->replaceAll(QString::fromLatin1(routes::createBusinessScreen));
    login::LoginBloc setUp(scriptedApi, upload, [this] { return navigator.get(); });
    login::SetUpBusiness setup;
    setup.businessName = "Asha Traders";
    setUp.add(std::make_shared<const login::SetUpBusiness>(setup));
    ASSERT_TRUE(waitUntil([&] { return setUp.is<login::ErrorState>(); }));
    EXPECT_EQ(static_cast<const login::ErrorState&>(*setUp.state()).message, foreign.refusal);
    EXPECT_EQ(route(), routes::createBusinessScreen);
    unchanged();

    store().setString(keys::dbVersion, "KvLumo-1.0");
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
    login::LoginBloc startup(scriptedApi, upload, [this] { return navigator.get(); });
    kv::platform::CapturedLog log;
    startup.add<login::InitLogin>();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard; }));
    EXPECT_TRUE(log.contains(std::string("The schema update did not run: ") + foreign.refusal));
    EXPECT_EQ(store().getString(keys::dbVersion), "KvLumo-1.0");
    store().setString(keys::dbVersion, "KvLumo-1.3");
    unchanged();
    navigator->replaceAll(QString::fromLatin1(routes::homeScreen));
  }

  // As the user does it on the Backup & Restore screen: a click on the cloud backup and on
  // "Restore" in the question; the refusal is the message shown, and nothing changes.
  {
    const auto foreign = kv::test::otherAccountsBooks(kMobile, owner).front();
    const fs::path serverBackup = server.folder() / "backups" / owner / "RE_ZARIRARO.db";
    std::ofstream(serverBackup, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(foreign.bytes.data()), static_cast<std::streamsize>(foreign.bytes.size()));
    store().setInt(keys::dbLastTimestamp, 1'780'000'000'000);  // the server said it keeps a backup
    backup::RestoreBackupBloc bloc(api, upload, [this] { return navigator.get(); });
    backup::RestoreScreen screen(bloc, true);
    screen.resize(960, 640);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QWidget* cloud = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (auto* title : screen.findChildren<QLabel*>(QStringLiteral("rowTitle")))
        if (title->text() == QLatin1String("Cloud Back up found") && title->isVisible()) cloud = title->parentWidget();
      return cloud != nullptr;
    }));
    QTest::mouseClick(cloud, Qt::LeftButton);
    QPushButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (auto* b : screen.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Restore") && b->isVisible()) confirm = b;
      return confirm != nullptr;
    }));
    messages.clear();
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bloc.is<backup::ErrorState>(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Message& m) {
      return m.text == kv::db::kAnotherAccountsBook && m.type == SnackBarTypes::error;
    }));
    unchanged();
  }

  // The user's own book from the server is taken, and the next change set is the whole book.
  const auto own = kv::test::businessBookOf("Own Traders", kMobile, owner);
  std::ofstream(server.folder() / "backups" / owner / "RE_ZARIRARO.db", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(own.data()), static_cast<std::streamsize>(own.size()));
  backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
  restore.add<backup::RestoreBackup>(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::DataRestoredBackedUpState>(); }));
  EXPECT_EQ(kv::db::RE_ZARIRAROdb().queryScalar("SELECT business_name FROM user_business"), "Own Traders");
  EXPECT_FALSE(store().contains(keys::lastSyncDate));
  EXPECT_EQ(kv::test::fileBytes(kv::db::previousCopies().front()), before);
}

// A book put aside keeps its owner ---------------------------------------------------------------

// A logs out with work the cloud backup never got (the upload failed, "Log out anyway"); B signs in
// on this computer and asks to restore B's cloud backup: B is told first that A's unsent work is
// kept aside. A's book put aside, when A signs in again A's earlier book is offered and restored
// with A's party.
TEST_F(SignInTest, AnotherAccountsUnsentBookIsKeptAsideAndOfferedBackToItsOwner) {
  useBusinessDatabase();
  const std::string keyA = serverSessionKey();
  const std::string ownerA = userUuid;
  const std::string businessA = businessUuid;
  const std::string nameA = kv::asText(kv::db::RE_ZARIRAROdb().queryScalar(
                                           "SELECT business_name FROM user_business WHERE business_uuid = ?", {businessA}))
                                .value_or("");
  {
    const auto r = kv::db::RE_ZARIRAROdb().executeBatch(
        {{"INSERT INTO party (uuid, name, business_uuid) VALUES ('party-unsent', 'Unsent Party', ?)", {businessA}},
         {"DELETE FROM users", {}}});  // logged out anyway: the users rows go, the business stays
    ASSERT_TRUE(r.success) << r.error;
  }
  // B signs in here, with a cloud backup of B's own.
  const std::string mobileB = "9000000002";
  httplib::Client client("127.0.0.1", server.port());
  client.Post("/user/loginSignup", LoginModel{mobileB, "N/A", "dev"}.toMap().dump(), "application/json");
  const auto verified =
      client.Post("/user/verifyOtp", OtpModel{mobileB, "N/A", "123456", "dev"}.toMap().dump(), "application/json");
  ASSERT_TRUE(verified);
  const Json userB = Json::parse(verified->body)["data"]["user"];
  const std::string ownerB = userB["uuid"];
  const auto bookB = kv::test::businessBookOf("B Traders", mobileB, ownerB);
  fs::create_directories(server.folder() / "backups" / ownerB);
  std::ofstream(server.folder() / "backups" / ownerB / "RE_ZARIRARO.db", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bookB.data()), static_cast<std::streamsize>(bookB.size()));
  keyStore->setSessionKey(userB["sessionKey"].get<std::string>());
  store().setString(keys::phoneNumber, mobileB);
  store().setString(keys::userUUID, ownerB);
  store().setBool(keys::setupFlag, true);
  store().setInt(keys::dbLastTimestamp, 1'780'000'000'000);

  auto rowNamed = [](QWidget& screen, const QString& title) -> QWidget* {
    for (auto* label : screen.findChildren<QLabel*>(QStringLiteral("rowTitle")))
      if (label->text() == title && label->isVisible()) return label->parentWidget();
    return nullptr;
  };
  // The newest such button (a question's comes after the page's own).
  auto buttonNamed = [](QWidget& screen, const QString& text) -> QPushButton* {
    QPushButton* found = nullptr;
    for (auto* b : screen.findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible()) found = b;
    return found;
  };
  // The message of the first success or failure the holder reaches from now on (the screen lists
  // the backups again right after a success).
  auto outcomeOf = [](backup::RestoreBackupBloc& bloc) {
    auto said = std::make_shared<std::string>();
    QObject::connect(&bloc, &BlocBase::stateChanged, &bloc, [said](const StatePtr& state) {
      if (!said->empty() || !state) return;
      if (const auto* done = dynamic_cast<const backup::DataRestoredBackedUpState*>(state.get())) *said = done->message;
      if (const auto* error = dynamic_cast<const backup::ErrorState*>(state.get())) *said = "failed: " + error->message;
    });
    return said;
  };
  auto saying = [](QWidget& screen, const QString& text) {
    for (auto* label : screen.findChildren<QLabel*>())
      if (label->isVisible() && label->text().contains(text)) return true;
    return false;
  };
  {
    backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
    backup::RestoreScreen screen(restore, false);
    screen.resize(960, 640);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QWidget* cloud = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (cloud = rowNamed(screen, QStringLiteral("Cloud Back up found"))) != nullptr; }));
    QTest::mouseClick(cloud, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
      return saying(screen, QStringLiteral("This computer holds unsent work of another account; it will be kept aside "
                                           "for them"));
    }));
    // B restores by the question's own button: B's book takes the place of A's, and A's is put
    // aside as an earlier book, party and all.
    QPushButton* restoreButton = buttonNamed(screen, QStringLiteral("Restore"));
    ASSERT_NE(restoreButton, nullptr);
    const auto outcome = outcomeOf(restore);
    QTest::mouseClick(restoreButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !outcome->empty(); }, 60000));
    ASSERT_EQ(*outcome, "Database Restored Successfully");
  }
  DatabaseWorker::instance().drain();
  EXPECT_EQ(kv::asText(kv::db::RE_ZARIRAROdb().queryScalar("SELECT business_name FROM user_business")), "B Traders");
  EXPECT_EQ(kv::asText(kv::db::RE_ZARIRAROdb().queryScalar("SELECT uuid FROM users")), ownerB);
  ASSERT_EQ(kv::db::previousCopies().size(), 1u);

  // A signs in again, and is offered A's earlier book (without a user row) among the books of this
  // computer at sign-in; restored, it is A's with A's party, and B's book is kept aside in turn.
  DatabaseWorker::instance().drain();
  kv::platform::setKeyValueStore({});
  keyStore->setSessionKey(keyA);
  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, ownerA);
  store().setString(keys::defaultBusiness, businessA);
  store().setBool(keys::setupFlag, true);
  {
    backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
    backup::RestoreScreen screen(restore, false);
    screen.resize(960, 640);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QWidget* earlier = nullptr;
    const QString title = QStringLiteral("Earlier book: ") + QString::fromStdString(nameA);
    ASSERT_TRUE(waitUntil([&] { return (earlier = rowNamed(screen, title)) != nullptr; }));
    std::optional<fs::path> offered;
    for (const auto& entry : restore.list())
      if (entry.title == title) offered = entry.file;
    ASSERT_TRUE(offered.has_value());
    // It is the book A left, party and all, without a user row.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(offered->c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT name FROM party WHERE uuid = 'party-unsent'), (SELECT count(1) FROM users)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "Unsent Party");
    EXPECT_EQ(sqlite3_column_int(st, 1), 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_TRUE(backup::signedOutBookOf(*offered, kv::db::BookOwner{kMobile, ownerA, ""}));
    const auto offeredBytes = kv::test::fileBytes(*offered);

    // A restores it with a click on its row and on the question's "Restore".
    QTest::mouseClick(earlier, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return buttonNamed(screen, QStringLiteral("Restore")) != nullptr; }));
    const auto outcome = outcomeOf(restore);
    QTest::mouseClick(buttonNamed(screen, QStringLiteral("Restore")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !outcome->empty(); }, 60000));
    ASSERT_EQ(*outcome, "Database Restored Successfully");
    // The kept copy itself stays as it was.
    EXPECT_TRUE(kv::test::fileBytes(*offered) == offeredBytes);
  }
  DatabaseWorker::instance().drain();
  kv::db::RE_ZARIRAROdb book;
  EXPECT_EQ(kv::asText(book.queryScalar("SELECT name FROM party WHERE uuid = 'party-unsent' AND business_uuid = ?",
                                        {businessA})),
            "Unsent Party");
  EXPECT_EQ(book.queryRows("SELECT uuid, mobile, default_business FROM users"),
            (std::vector<Json>{Json{{"uuid", ownerA}, {"mobile", kMobile}, {"default_business", businessA}}}));
  // B's book, kept aside for B: B's user row and business, offered to B.
  bool keptForB = false;
  for (const fs::path& copy : kv::db::previousCopies()) {
    const auto id = kv::db::readBookIdentity(copy);
    if (id && id->userUuid == ownerB && id->businessName == "B Traders" &&
        kv::db::bookOwnerProblem(copy, kv::db::BookOwner{mobileB, ownerB, ""}).empty())
      keptForB = true;
  }
  EXPECT_TRUE(keptForB);
}

// A change set taken while writes run ----------------------------------------------------------------

TEST_F(SignInTest, AWriteRunningWhileTheChangeSetIsTakenReachesTheServerThenOrNext) {
  useBusinessDatabase();
  keyStore->setSessionKey(serverSessionKey());
  kv::data::setUserDetail(kMobile);  // the writes are the signed-in user's
  // With the real clock: a write stamped before the change set's moment may commit after its
  // reading began.
  auto write = [](const std::string& name) {
    auto r = kv::data::PartyServices::addPartyGroup(Json{{"name", name}, {"parent_uuid", nullptr}});
    if (!r.isSuccess) throw std::runtime_error(r.message);
  };
  std::vector<std::string> written;
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  parts.api = [this] { return std::make_unique<ApiService>(settings()); };
  // The change set is taken on the database worker while another thread writes between its reads.
  parts.collect = [&](std::int64_t since, const ChangeSetStarted& starting) {
    std::atomic<bool> started{false};
    std::jthread writer([&] {
      started = true;
      for (int i = 0; i < 20; ++i) write("During " + std::to_string(i));
    });
    while (!started) std::this_thread::yield();
    auto r = collectChangeSet(since, 0, starting);
    writer.join();
    return r;
  };
  checker.setParts(parts);
  for (int i = 0; i < 20; ++i) written.push_back("During " + std::to_string(i));
  // Writes queued on the worker right after the change set, before the server has taken it.
  checker.initNetworkListener();
  for (int i = 0; i < 5; ++i) {
    const std::string name = "After " + std::to_string(i);
    written.push_back(name);
    DatabaseWorker::instance().run<bool>(&checker, [write, name] { write(name); return true; }, {});
  }
  // A change set is read only once the server has answered it (its file is complete by then).
  auto synced = [&] {
    return std::count_if(messages.begin(), messages.end(), [](const Message& m) { return m.text == "Data synced successfully"; });
  };
  // (A piece the server was slow to answer on a busy machine is sent again: the server may hold
  // one set twice, never less.)
  ASSERT_TRUE(waitUntil([&] { return synced() == 1 && store().getInt(keys::lastSyncDate).has_value(); }));
  const std::size_t first = mergedFiles().size();
  ASSERT_GE(first, 1u);
  emit FakeWatcher::current->statusChanged(InternetConnectionStatus::connected);
  ASSERT_TRUE(waitUntil([&] { return synced() == 2; }));
  ASSERT_GT(mergedFiles().size(), first);
  // Every write is in the book now (the worker's may run after the second set was taken), and a
  // further sync sends what neither set held.
  // (Each collection's writer writes the same names again.)
  auto groupsWritten = [] {
    return kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar("SELECT count(DISTINCT name) FROM party_group WHERE name "
                                                             "LIKE 'During %' OR name LIKE 'After %'"))
        .value_or(-1);
  };
  ASSERT_TRUE(waitUntil([&] { return groupsWritten() == static_cast<std::int64_t>(written.size()); }))
      << groupsWritten() << " of " << written.size();
  const std::size_t second = mergedFiles().size();
  emit FakeWatcher::current->statusChanged(InternetConnectionStatus::connected);
  ASSERT_TRUE(waitUntil([&] { return synced() == 3; }));
  ASSERT_GT(mergedFiles().size(), second);
  checker.removeNetworkListener();
  checker.setParts(saved);

  std::set<std::string> sent;
  for (const fs::path& file : mergedFiles()) {
    const Json changeSet = kv::test::StandIn::merged(file);
    if (changeSet.contains("party_groups"))
      for (const Json& group : changeSet["party_groups"]) sent.insert(group.value("name", std::string()));
  }
  for (const std::string& name : written) EXPECT_TRUE(sent.count(name)) << name;
}

// Time-outs count silence ----------------------------------------------------------------------------

// A server on 127.0.0.1 that reads a request's body slowly and then answers with an envelope; or
// that never reads nor answers.
class SlowReader {
 public:
  // Reads the body at `bytesPerSecond` of wall time (so a busy machine's late wake-ups do not
  // slow it), except its last `lastAtOnce` bytes, read as fast as they come: the bytes the
  // buffers on the way hold once the client has handed on the whole body never wait on the rate.
  SlowReader(bool silent, std::int64_t bytesPerSecond = 0, std::size_t lastAtOnce = 0)
      : silent_(silent), rate_(bytesPerSecond), lastAtOnce_(lastAtOnce) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int buffer = 256 * 1024;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 1);
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowReader() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  ApiSettings settings(int timeoutMs) const {
    return ApiSettings{QStringLiteral("http://127.0.0.1:%1").arg(port_), QStringLiteral("localhost"), timeoutMs};
  }
  std::atomic<std::size_t> bodyRead{0};

 private:
  void serve() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string head;
    std::vector<char> buffer(64 * 1024);
    std::size_t length = 0;
    bool inBody = false;
    double tokens = 0;
    auto refilled = std::chrono::steady_clock::now();
    while (!stop_) {
      if (silent_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::size_t wanted = buffer.size();
      const bool paced = inBody && rate_ > 0 && length - bodyRead > lastAtOnce_;
      if (paced) {
        const auto now = std::chrono::steady_clock::now();
        tokens = std::min<double>(static_cast<double>(rate_) / 5,
                                  tokens + std::chrono::duration<double>(now - refilled).count() * static_cast<double>(rate_));
        refilled = now;
        wanted = std::min<std::size_t>({wanted, static_cast<std::size_t>(tokens), length - bodyRead - lastAtOnce_});
        if (wanted == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
      }
      const ssize_t n = ::recv(client, buffer.data(), wanted, 0);
      if (n <= 0) break;
      if (paced) tokens -= static_cast<double>(n);
      if (!inBody) {
        head.append(buffer.data(), static_cast<std::size_t>(n));
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        std::string lower = head.substr(0, end);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("content-length:");
        length = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
        bodyRead = head.size() - end - 4;
        inBody = true;
      } else {
        bodyRead += static_cast<std::size_t>(n);
      }
      if (bodyRead >= length) break;
    }
    if (!silent_ && !stop_) {
      const std::string body = R"({"status":200,"message":"Backup saved successfully","data":{"user":null}})";
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }

  bool silent_;
  std::int64_t rate_;
  std::size_t lastAtOnce_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ApiServiceTest, AnUploadThatKeepsMovingOutlastsTheTimeOutAndASilentServerDoesNot) {
  // The body takes longer than the time-out to move: the server reads 2 MB a second until the
  // last 5 MiB, more than the buffers on the way hold, which it reads as fast as they come. So the
  // client's progress moves all along, and the end never waits on the rate for bytes the buffers
  // held, however busy the machine.
  const Json body{{"mobile", kMobile}, {"dataString", std::string(11 * 1024 * 1024, 'A')}};
  constexpr int kTimeoutMs = 2000;

  SlowReader slow(/*silent=*/false, /*bytesPerSecond=*/2'000'000, /*lastAtOnce=*/5 * 1024 * 1024);
  ApiService api(slow.settings(kTimeoutMs), [](QObject*, std::function<void(bool)> done) { done(true); });
  qint64 lastSent = 0;
  int moves = 0;
  QObject::connect(&api, &ApiService::uploadProgress, [&](qint64 sent, qint64) {
    if (sent > lastSent) ++moves;
    lastSent = sent;
  });
  bool answered = false;
  std::optional<ApiError> error;
  QElapsedTimer took;
  took.start();
  api.makePostRequest(QStringLiteral("/user/business/backup"), body, &api, [&](const Json&) { answered = true; },
                      [&](const ApiError& e) { error = e; });
  ASSERT_TRUE(waitUntil([&] { return answered || error.has_value(); }));
  EXPECT_TRUE(answered) << (error ? errorText(*error) : std::string());
  // The exchange took longer than the time-out while the body moved.
  EXPECT_GT(took.elapsed(), kTimeoutMs);
  EXPECT_GT(moves, 1);
  EXPECT_EQ(slow.bodyRead.load(), body.dump().size());

  SlowReader silent(/*silent=*/true);
  ApiService quiet(silent.settings(kTimeoutMs), [](QObject*, std::function<void(bool)> done) { done(true); });
  std::optional<ApiError> timedOut;
  quiet.makePostRequest(QStringLiteral("/user/business/backup"), body, &quiet, [](const Json&) { ADD_FAILURE(); },
                        [&](const ApiError& e) { timedOut = e; });
  ASSERT_TRUE(waitUntil([&] { return timedOut.has_value(); }));
  EXPECT_EQ(errorText(*timedOut), "The server did not answer in time. Please try again.");
}

// Transfers over a slow link ---------------------------------------------------------------------

// The book of the test as Base64, as a backup reads it.
std::string bookAsBase64() {
  kv::db::DatabaseModel::close(kv::db::databasePath());
  QFile file(QString::fromStdString(kv::db::databasePath().string()));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll().toBase64().toStdString();
}

// The book as a backup sends it: a copy taken as the backup takes it.
std::shared_ptr<const BackupBytes> bookSnapshot() {
  DatabaseWorker::instance().drain();
  return BookSnapshot::take();
}

TEST_F(SignInTest, ABackupOverA20KBPerSecondLinkOutlastsTheTimeOutAndAStalledOneFailsWithinIt) {
  useBusinessDatabase();
  keyStore->setSessionKey(serverSessionKey());
  // The whole book (about 0.9 MB as Base64) takes some 45 s over the link, more than five times
  // the time-out: handed to the system at once it would sit in its buffers for far longer than
  // the time-out while the server reads it. Each piece is what the link moves in a quarter of the
  // time-out, so a busy machine's delays leave each answer well within it.
  constexpr int kTimeoutMs = 8000;
  const std::string data = bookAsBase64();
  ASSERT_GT(data.size(), 600'000u);
  auto online = [](QObject*, std::function<void(bool)> done) { done(true); };
  auto through = [](const kv::test::TricklingRelay& relay) {
    return ApiSettings{QStringLiteral("http://127.0.0.1:%1").arg(relay.port()), QStringLiteral("localhost"), kTimeoutMs};
  };
  {
    kv::test::TricklingRelay relay(server.port(), kv::app::kSlowestLinkBytesPerSecond);
    LoginService upload(through(relay), online);
    std::optional<Json> answer;
    std::optional<ApiError> error;
    QElapsedTimer took;
    took.start();
    upload.sendDbToStorage(kMobile, bookSnapshot(), &upload, [&](const Json& e) { answer = e; },
                           [&](const ApiError& e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return answer || error; }, 150'000));
    ASSERT_FALSE(error) << errorText(*error);
    EXPECT_EQ((*answer)["status"], 200) << answer->dump();
    EXPECT_EQ((*answer)["message"], "Backup saved successfully");
    EXPECT_GT(took.elapsed(), 5 * kTimeoutMs);
    EXPECT_GE(relay.forwarded(), static_cast<std::int64_t>(data.size()));
  }
  {
    // The link stops dead a third of the way: the upload fails on the time-out, within it.
    kv::test::TricklingRelay relay(server.port(), 0);
    relay.stallAfter(static_cast<std::int64_t>(data.size() / 3));
    LoginService upload(through(relay), online);
    std::optional<ApiError> error;
    upload.sendDbToStorage(kMobile, bookSnapshot(), &upload, [&](const Json&) { ADD_FAILURE() << "answered"; },
                           [&](const ApiError& e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, 60'000));
    const auto failedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(errorText(*error), "The server did not answer in time. Please try again.");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(failedAt - relay.stalledAt()).count(),
              kTimeoutMs * 3 / 2);
  }
}

TEST_F(SignInTest, ABookReplacedWhileItsChangeSetTravelsKeepsNoSyncMoment) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  keyStore->setSessionKey(serverSessionKey());
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  parts.api = [this] { return std::make_unique<ApiService>(settings()); };
  // A restore of the same user's book lands once the set is taken, before the server has it.
  parts.collect = [](std::int64_t since, const ChangeSetStarted&) {
    auto taken = collectChangeSet(since);
    const std::string copy = bookAsBase64();
    const auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(copy));
    kv::db::RE_ZARIRAROdb().replaceDatabaseFile(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    return taken;
  };
  checker.setParts(parts);
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return shown("Data synced successfully"); }));
  checker.removeNetworkListener();
  checker.setParts(saved);
  EXPECT_FALSE(server.requests("/user/mergeDeviceTxns").empty());
  // The next sync sends the restored book whole.
  EXPECT_FALSE(store().contains(keys::lastSyncDate));
}

TEST_F(SignInTest, ACloudBackupAndRestoreGoInPiecesAndBringBackTheBookItWas) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  keyStore->setSessionKey(serverSessionKey());
  auto online = [](QObject*, std::function<void(bool)> done) { done(true); };
  // Pieces of a few tens of kilobytes, growing from the first.
  ApiSettings small = settings();
  small.pieces = TransferPieces{.first = 16 * 1024, .smallest = 8 * 1024, .largest = 64 * 1024};
  const std::string data = bookAsBase64();
  LoginService upload(small, online);
  std::optional<Json> answer;
  upload.sendDbToStorage(kMobile, bookSnapshot(), &upload, [&](const Json& e) { answer = e; },
                         [&](const ApiError& e) { ADD_FAILURE() << errorText(e); });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  ASSERT_EQ((*answer)["status"], 200) << answer->dump();
  EXPECT_GT(server.requests("/user/business/backup").size(), 5u);
  const auto sent = QByteArray::fromBase64(QByteArray::fromStdString(data));
  std::vector<fs::path> backups;
  for (const auto& user : fs::directory_iterator(server.folder() / "backups")) backups.push_back(user.path() / "RE_ZARIRARO.db");
  ASSERT_EQ(backups.size(), 1u);
  std::ifstream kept(backups[0], std::ios::binary);
  const std::string keptBytes((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_TRUE(keptBytes == sent.toStdString());

  // Written after the backup: gone once it is restored.
  auto r = kv::data::PartyServices::addPartyGroup(Json{{"name", "After the backup"}, {"parent_uuid", nullptr}});
  ASSERT_TRUE(r.isSuccess) << r.message;
  ApiService api(small, online);
  std::optional<std::string> failure;
  bool restored = false;
  backup::restoreCloudBackup(api, kMobile, &api, [&] { restored = true; }, [&](const std::string& why) { failure = why; });
  ASSERT_TRUE(waitUntil([&] { return restored || failure; }));
  ASSERT_FALSE(failure) << *failure;
  // Each piece asked for from where the one before ended, larger as they come quickly.
  const auto pieces = server.requests("/user/business/restore");
  EXPECT_GT(pieces.size(), 3u);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces.front().headers.at("x-transfer-offset"), "0");
  EXPECT_EQ(pieces.front().headers.at("x-transfer-piece-bytes"), std::to_string(16 * 1024));
  std::int64_t offset = 0, asked = 0, largest = 0;
  for (const auto& piece : pieces) {
    EXPECT_EQ(std::stoll(piece.headers.at("x-transfer-offset")), offset + asked / 3 * 3);
    offset = std::stoll(piece.headers.at("x-transfer-offset"));
    asked = std::stoll(piece.headers.at("x-transfer-piece-bytes"));
    largest = std::max(largest, asked);
  }
  EXPECT_EQ(largest, 64 * 1024);
  DatabaseWorker::instance().drain();
  EXPECT_EQ(kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar(
                "SELECT count(*) FROM party_group WHERE name = 'After the backup'")),
            0);
}

TEST_F(SignInTest, AChangeSetGoesInPiecesAndAPieceCutOffIsSentAgainUntilTheSetIsIn) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  keyStore->setSessionKey(serverSessionKey());
  kv::test::TricklingRelay relay(server.port(), 0);
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  // Pieces of one size, cut at entries a kilobyte or more apart.
  constexpr std::size_t kPiece = 16 * 1024;
  parts.collect = [](std::int64_t since, const ChangeSetStarted& started) { return collectChangeSet(since, 1024, started); };
  parts.api = [&relay] {
    ApiSettings through{QStringLiteral("http://127.0.0.1:%1").arg(relay.port()), QStringLiteral("localhost"), 20000};
    through.pieces = TransferPieces{.first = kPiece, .smallest = kPiece, .largest = kPiece, .largestText = kPiece};
    auto api = std::make_unique<ApiService>(through, [](QObject*, std::function<void(bool)> done) { done(true); });
    api->setRetryPauseMs(50);
    return api;
  };
  checker.setParts(parts);
  std::vector<std::tuple<int, qint64, qint64>> progress;
  QObject listening;  // the connection goes with the test
  QObject::connect(&checker, &InternetConnectivityChecker::syncProgress, &listening,
                   [&](InternetConnectivityChecker::SyncStage stage, int pieces, qint64 done, qint64 total) {
                     if (stage == InternetConnectivityChecker::SyncStage::sending) progress.emplace_back(pieces, done, total);
                   });
  const Json whole = kv::data::DataSyncService().syncInitialData(0).data;
  const std::string text = whole.dump();
  const std::size_t size = text.size();
  ASSERT_GT(size, 8 * kPiece);
  // The pieces go compressed: a piece of the set's text comes to about this many bytes on the
  // link, with its request's head. The link drops in the middle of the third piece.
  std::string compressed;
  kv::platform::compressZstd(std::string_view(text).substr(size / 2, kPiece), compressed);
  const auto onTheLink = static_cast<std::int64_t>(compressed.size() + 500);
  relay.cutAfter(2 * onTheLink + onTheLink / 2);
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return shown("Data synced successfully"); }, 60'000));
  checker.removeNetworkListener();
  checker.setParts(saved);
  EXPECT_EQ(relay.cuts(), 1);
  EXPECT_GT(store().getInt(keys::lastSyncDate).value_or(0), 0);

  // Every piece was answered before the next went; the cut one went twice; only the last said so.
  const auto requests = server.requests("/user/mergeDeviceTxns");
  ASSERT_FALSE(progress.empty());
  const auto [pieces, done, total] = progress.back();
  EXPECT_GT(pieces, 3);
  EXPECT_EQ(done, total);
  EXPECT_EQ(total, static_cast<qint64>(size));
  std::vector<int> sent;
  for (const auto& r : requests) {
    EXPECT_EQ(r.headers.at("content-encoding"), "zstd");
    sent.push_back(std::stoi(r.headers.at("x-transfer-piece")));
    EXPECT_EQ(r.headers.at("x-transfer-last"), sent.back() + 1 == pieces ? "1" : "0");
  }
  std::vector<int> expected;
  for (int i = 0; i < pieces; ++i) expected.push_back(i);
  // The cut piece reached the server's handler at most once before it was sent again.
  sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
  EXPECT_EQ(sent, expected);
  // The server folded the pieces into one set: the one-piece set, entry for entry.
  const std::vector<fs::path> merges = mergedFiles();
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(kv::test::StandIn::merged(merges[0]), whole);
}

// A note of `length` random letters and digits: it compresses to about three quarters, as
// little as the link's pace needs to be read from it.
std::string randomNote(std::mt19937& random, std::size_t length) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string note(length, ' ');
  for (char& c : note) c = kLetters[random() % (sizeof kLetters - 1)];
  return note;
}

// A change set of `entries` entries of about a kilobyte each, cut at every entry.
kv::data::Result<ChangeSetFile> syntheticChangeSet(int entries) {
  return writeChangeSetFile([entries](const kv::data::ChangeSetSink& sink) {
    std::string text = R"({"audits":[)";
    std::vector<kv::data::ChangeSetCut> cuts;
    std::mt19937 random(7);
    for (int i = 0; i < entries; ++i) {
      if (i > 0) text += ',';
      cuts.push_back({text.size() - (i > 0 ? 1 : 0), text.size(), "audits"});
      text += Json{{"uuid", "entry-" + std::to_string(i)}, {"note", randomNote(random, 1000)}}.dump();
    }
    cuts.push_back({text.size(), text.size(), ""});
    text += "]}";
    sink(text);
    auto w = kv::data::Result<kv::data::ChangeSetWritten>::success("Data synced successfully");
    w.dataClass = kv::data::ChangeSetWritten{1, text.size(), std::move(cuts)};
    return w;
  });
}

// A piece goes as three frames: its head, its entries as the file holds them and its end, so a
// server that keeps the set compressed can keep the entries' frame as it came. The last piece's
// text from the file ends the set.
TEST(ChangeSetFiles, APieceGoesAsItsHeadItsEntriesAndItsEndInFramesOfTheirOwn) {
  auto made = syntheticChangeSet(40);
  ASSERT_TRUE(made.dataClass);
  const std::string text = changeSetText(*made.dataClass);
  ChangeSetPieces pieces(*made.dataClass, 1 << 20);
  auto take = [&](std::size_t from, std::size_t bytes) {
    std::optional<ChangeSetPieces::Made> piece;
    EXPECT_TRUE(waitUntil([&] { return (piece = pieces.take(from, bytes)).has_value(); }));
    return piece.value_or(ChangeSetPieces::Made{});
  };
  auto texts = [](const QByteArray& body) {
    const std::string compressed = body.toStdString();
    std::vector<std::string> out;
    for (const auto& frame : kv::platform::zstdFrames(compressed)) {
      kv::platform::decompressZstd(frame.compressed, frame.textSize, out.emplace_back());
      EXPECT_EQ(out.back().size(), frame.textSize);
    }
    return out;
  };
  const ChangeSetPieces::Made middle = take(3, 5000);
  ASSERT_FALSE(middle.last);
  const std::vector<std::string> frames = texts(middle.body);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], R"({"audits":[)");
  EXPECT_EQ(frames[1], text.substr(text.find(R"({"uuid":"entry-3")"), frames[1].size()));
  EXPECT_EQ(frames[1].front(), '{');
  EXPECT_EQ(frames[1].back(), '}');
  EXPECT_EQ(frames[2], "]}");
  EXPECT_EQ(Json::parse(frames[0] + frames[1] + frames[2])["audits"][0]["uuid"], "entry-3");
  const ChangeSetPieces::Made last = take(38, 1 << 20);
  ASSERT_TRUE(last.last);
  const std::vector<std::string> ending = texts(last.body);
  ASSERT_EQ(ending.size(), 2u);
  EXPECT_EQ(ending[0], R"({"audits":[)");
  EXPECT_EQ(ending[1], text.substr(text.find(R"({"uuid":"entry-38")")));
}

// A piece's entries stay within the size asked for, more only when one entry alone is larger: the
// receiver refuses a piece past the largest text, so a piece must never reach past it by the
// entry that crosses it. The pieces, one after another, are still the whole set.
TEST(ChangeSetFiles, APieceEndsAtTheLastCutWithinItsSize) {
  auto made = syntheticChangeSet(40);
  ASSERT_TRUE(made.dataClass);
  const std::string text = changeSetText(*made.dataClass);
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{1500}, std::size_t{2500}, std::size_t{10'000}, text.size()}) {
    SCOPED_TRACE(bytes);
    std::size_t from = 0;
    std::string entries;
    for (int pieces = 0; pieces < 100; ++pieces) {
      std::string fileText;
      const auto piece = made.dataClass->pieceInParts(
          from, bytes, [&fileText](std::string_view part, ChangeSetFile::Section section, std::size_t) {
            if (section == ChangeSetFile::Section::file) fileText += part;
          });
      ASSERT_TRUE(piece);
      const Json read = Json::parse(R"({"audits":[)" + fileText + (piece->last ? "" : "]}"));
      const std::size_t count = read["audits"].size();
      // Only the last piece carries the set's end after its entries.
      const std::size_t ownText = piece->last ? fileText.size() - 2 : fileText.size();
      if (count > 1) {
        EXPECT_LE(ownText, bytes);
      }
      EXPECT_GE(count, 1u);
      entries += fileText;
      if (piece->last) break;
      entries += ',';
      from = piece->next;
    }
    EXPECT_EQ(R"({"audits":[)" + entries, text);
  }
}

TEST_F(SignInTest, PiecesGrowWhileTheLinkIsFastShrinkWhenItSlowsTo20KBPerSecondAndNeverTimeOut) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  keyStore->setSessionKey(serverSessionKey());
  // The link is fast, then moves 20 KB a second for 300 kB, then is fast again.
  kv::test::TricklingRelay relay(server.port(), 0);
  constexpr std::int64_t kSlowFrom = 400'000, kSlowTo = 700'000;
  relay.rateFrom(kSlowFrom, kv::app::kSlowestLinkBytesPerSecond);
  relay.rateFrom(kSlowTo, 0);
  // The largest piece takes half the time-out over the slow link: a piece sized for the fast link
  // that meets the slow one still gets its answer in time, and the next ones are made smaller.
  constexpr int kTimeoutMs = 12'000;
  constexpr std::size_t kLargest = 128 * 1024;
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  constexpr int kEntries = 1500;
  parts.collect = [](std::int64_t, const ChangeSetStarted&) { return syntheticChangeSet(kEntries); };
  parts.api = [&relay] {
    ApiSettings through{QStringLiteral("http://127.0.0.1:%1").arg(relay.port()), QStringLiteral("localhost"), kTimeoutMs};
    through.pieces = TransferPieces{.first = 16 * 1024, .smallest = 4 * 1024, .largest = kLargest};
    return std::make_unique<ApiService>(through, [](QObject*, std::function<void(bool)> done) { done(true); });
  };
  checker.setParts(parts);
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return shown("Data synced successfully"); }, 120'000));
  checker.removeNetworkListener();
  checker.setParts(saved);
  EXPECT_GT(store().getInt(keys::lastSyncDate).value_or(0), 0);

  // Each piece went once (none timed out and was sent again); its size and where it began on the link.
  struct Sent {
    std::int64_t bytes;
    std::int64_t at;
  };
  std::vector<Sent> sent;
  std::int64_t at = 0;
  for (const auto& r : server.requests("/user/mergeDeviceTxns")) {
    EXPECT_EQ(std::stoul(r.headers.at("x-transfer-piece")), sent.size());
    const std::int64_t bytes = std::stoll(r.headers.at("content-length"));
    sent.push_back({bytes, at});
    at += bytes + 400;  // about its head
  }
  ASSERT_GT(sent.size(), 8u);
  EXPECT_LE(sent.front().bytes, 18 * 1024);
  auto describe = [&] {
    std::string out;
    for (const Sent& s : sent) out += std::to_string(s.bytes / 1024) + "K@" + std::to_string(s.at / 1000) + "k ";
    return out;
  };
  // Grown to the largest over the fast link before it slowed.
  constexpr std::int64_t kNearLargest = kLargest * 9 / 10;
  auto grown = std::find_if(sent.begin(), sent.end(), [](const Sent& s) { return s.bytes >= kNearLargest; });
  ASSERT_NE(grown, sent.end()) << describe();
  EXPECT_LT(grown->at, kSlowFrom) << describe();
  // Shrunk while it was slow: what 20 KB/s moves in a quarter of the time-out, not much more.
  auto shrunk = std::find_if(grown, sent.end(), [](const Sent& s) { return s.bytes <= 70'000; });
  ASSERT_NE(shrunk, sent.end()) << describe();
  EXPECT_GT(shrunk->at, kSlowFrom) << describe();
  EXPECT_LT(shrunk->at, kSlowTo) << describe();
  // Grown again once it was fast.
  auto again = std::find_if(shrunk, sent.end(), [](const Sent& s) { return s.bytes >= kNearLargest; });
  ASSERT_NE(again, sent.end()) << describe();
  EXPECT_GT(again->at, kSlowTo) << describe();
  // The server folded the pieces into the set, entry for entry.
  const std::vector<fs::path> merges = mergedFiles();
  ASSERT_EQ(merges.size(), 1u);
  const Json merged = kv::test::StandIn::merged(merges[0]);
  ASSERT_EQ(merged["audits"].size(), static_cast<std::size_t>(kEntries));
  for (std::size_t i = 0; i < kEntries; ++i) EXPECT_EQ(merged["audits"][i]["uuid"], "entry-" + std::to_string(i));
}

TEST_F(SignInTest, AChangeSetsFirstPiecesGoWhileTheRestIsStillBeingWritten) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  keyStore->setSessionKey(serverSessionKey());
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  parts.api = [this] {
    ApiSettings small = settings();
    small.pieces = TransferPieces{.first = 16 * 1024, .smallest = 16 * 1024, .largest = 16 * 1024, .largestText = 16 * 1024};
    return std::make_unique<ApiService>(small, [](QObject*, std::function<void(bool)> done) { done(true); });
  };
  // A change set of 400 entries of about a kilobyte, written in eight runs as the data layer
  // writes it; after the fourth run the writer waits (a minute at most) for the server to have a
  // piece, as a long collection of a large book would go on meanwhile.
  constexpr int kEntries = 400, kRuns = 8;
  std::atomic<bool> sentWhileWriting{false};
  std::string whole;
  parts.collect = [&](std::int64_t, const ChangeSetStarted& started) {
    return streamChangeSetFile(
        [&](const kv::data::ChangeSetSink& sink, const kv::data::ChangeSetCutsSink& cutsSink) {
          std::string text = R"({"audits":[)";
          std::size_t handed = 0;
          std::vector<kv::data::ChangeSetCut> cuts;
          std::size_t told = 0;
          for (int i = 0; i < kEntries; ++i) {
            if (i > 0) text += ',';
            cuts.push_back({text.size() - (i > 0 ? 1 : 0), text.size(), "audits"});
            text += Json{{"uuid", "entry-" + std::to_string(i)}, {"note", std::string(1000, 'x')}}.dump();
            if ((i + 1) % (kEntries / kRuns) != 0) continue;
            sink(std::string_view(text).substr(handed));
            handed = text.size();
            cutsSink(cuts.data() + told, cuts.size() - told);
            told = cuts.size();
            if (i + 1 == kEntries / 2)
              for (int wait = 0; wait < 6000 && !sentWhileWriting; ++wait) {
                sentWhileWriting = !server.requests("/user/mergeDeviceTxns").empty();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }
          cuts.push_back({text.size(), text.size(), ""});
          text += "]}";
          sink(std::string_view(text).substr(handed));
          whole = text;
          auto w = kv::data::Result<kv::data::ChangeSetWritten>::success("Data synced successfully");
          w.dataClass = kv::data::ChangeSetWritten{4242, text.size(), std::move(cuts)};
          return w;
        },
        started);
  };
  checker.setParts(parts);
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return shown("Data synced successfully"); }, 120'000));
  checker.removeNetworkListener();
  checker.setParts(saved);
  EXPECT_TRUE(sentWhileWriting);
  EXPECT_EQ(store().getInt(keys::lastSyncDate).value_or(0), 4242);
  // Each piece once, in turn, only the last one said so; the server folded them into the set.
  const auto requests = server.requests("/user/mergeDeviceTxns");
  ASSERT_GT(requests.size(), 8u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].headers.at("x-transfer-piece"), std::to_string(i));
    EXPECT_EQ(requests[i].headers.at("x-transfer-last"), i + 1 == requests.size() ? "1" : "0");
  }
  const std::vector<fs::path> merges = mergedFiles();
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(kv::test::StandIn::merged(merges[0]), Json::parse(whole));
}

TEST_F(SignInTest, ACollectionThatFailsWhileItsFirstPiecesAreOnTheWayIsShownAndKeepsNoMoment) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  keyStore->setSessionKey(serverSessionKey());
  store().setInt(keys::lastSyncDate, 500);
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  parts.api = [this] {
    ApiSettings small = settings();
    small.pieces = TransferPieces{.first = 16 * 1024, .smallest = 16 * 1024, .largest = 16 * 1024};
    return std::make_unique<ApiService>(small, [](QObject*, std::function<void(bool)> done) { done(true); });
  };
  // The writer hands on a few entries, waits (a minute at most) until the sending has begun, and
  // then fails as a read of the database can.
  std::atomic<bool> sending{false};
  QObject listening;
  QObject::connect(&checker, &InternetConnectivityChecker::syncProgress, &listening,
                   [&](InternetConnectivityChecker::SyncStage stage, int, qint64, qint64) {
                     if (stage == InternetConnectivityChecker::SyncStage::sending) sending = true;
                   });
  parts.collect = [&](std::int64_t, const ChangeSetStarted& started) {
    return streamChangeSetFile(
        [&](const kv::data::ChangeSetSink& sink, const kv::data::ChangeSetCutsSink& cutsSink) {
          const std::string text = R"({"audits":[{"uuid":"a"},{"uuid":"b"})";
          sink(text);
          const kv::data::ChangeSetCut cuts[] = {{11, 11, "audits"}, {23, 24, "audits"}};
          cutsSink(cuts, 2);
          for (int wait = 0; wait < 6000 && !sending; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return kv::data::Result<kv::data::ChangeSetWritten>::internalFailure("database disk image is malformed");
        },
        started);
  };
  checker.setParts(parts);
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return shown("Your changes could not be synced"); }, 60'000));
  ASSERT_TRUE(waitUntil([&] { return checker.syncStage() == InternetConnectivityChecker::SyncStage::idle; }));
  checker.removeNetworkListener();
  checker.setParts(saved);
  EXPECT_TRUE(sending);
  EXPECT_FALSE(shown("database disk image is malformed"));
  EXPECT_FALSE(shown("Data synced successfully"));
  EXPECT_EQ(store().getInt(keys::lastSyncDate), 500);
}

}  // namespace
}  // namespace kv::app

namespace kv::app {
namespace {

// The transfers of one user ---------------------------------------------------------------------

constexpr const char* kOtherMobile = "9123456780";

// The change sets the server merged for one user (by the uuid it gave them), in order.
std::vector<Json> mergedSetsOf(const kv::test::StandIn& server, const std::string& userUuid) {
  std::vector<fs::path> files;
  const fs::path folder = server.folder() / "merges" / userUuid;
  if (fs::exists(folder))
    for (const auto& file : fs::directory_iterator(folder)) files.push_back(file.path());
  std::sort(files.begin(), files.end());
  std::vector<Json> sets;
  for (const auto& file : files) sets.push_back(kv::test::StandIn::merged(file));
  return sets;
}

// A's whole book is on its way through a link that holds it when A logs out and B signs in on
// this computer; the held piece's time-out passes while B is signed in. Nothing of A's reaches the
// server with B's key, A's transfer ends at the logout (its collector joined, its file gone), and
// A's next sign-in, which brings A's book back, sends it whole again.
// Bytes that count what is read of them: the most at one read, and in all.
class CountedBytes final : public BackupBytes {
 public:
  explicit CountedBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}
  std::int64_t size() const override { return bytes_.size(); }
  QByteArray read(std::int64_t offset, std::int64_t length) const override {
    largest = std::max(largest, length);
    total += length;
    return bytes_.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(length));
  }
  mutable std::int64_t largest = 0, total = 0;

 private:
  QByteArray bytes_;
};

// A backup's pieces are, byte for byte, the bodies that the book's whole Base64 text gave when it
// was cut into pieces (as earlier versions send a backup and the server takes it), whatever the
// book's size and the sizes asked; each piece reads only its own bytes of the book, and each byte
// once.
TEST(BackupPieces, EachPieceIsTheWholeTextsPieceByteForByteAndReadsOnlyItsOwnBytes) {
  std::mt19937 random(54);
  // Sizes on each side of a group of three bytes, pages, and a book of a megabyte.
  const std::vector<qsizetype> sizes{0, 1, 2, 3, 4, 5, 6, 7, 4095, 4096, 4097, 3 * 65536, 3 * 65536 + 1, 3 * 65536 + 2,
                                     1'000'003};
  // Sizes asked: the smallest there is, sizes that are no multiple of four, runs that grow and
  // shrink as a link's pace changes, and the largest piece.
  const std::vector<std::vector<std::size_t>> asks{
      {1}, {4}, {5, 6, 7}, {16 * 1024}, {16 * 1024 + 3, 64 * 1024, 9, 4 * 1024 * 1024 + 2}, {4 * 1024 * 1024}};
  for (const qsizetype size : sizes) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) b = static_cast<char>(random());
    const std::string whole = bytes.toBase64().toStdString();
    ASSERT_EQ(static_cast<std::int64_t>(whole.size()), base64Length(size));
    for (const auto& ask : asks) {
      if (size > 100'000 && ask.front() < 1024) continue;  // a quarter of a million pieces says nothing more
      CountedBytes book(bytes);
      std::int64_t from = 0;
      std::size_t turn = 0;
      bool last = false;
      while (!last) {
        const std::size_t asked = ask[turn++ % ask.size()];
        book.largest = 0;
        const ApiService::Piece piece = backupPiece(kMobile, book, from, asked);
        const std::string part = whole.substr(static_cast<std::size_t>(from), std::max<std::size_t>(4, asked / 4 * 4));
        ASSERT_EQ(piece.body.bytes.toStdString(), databaseExchange(kMobile, "", part).dump())
            << size << " bytes, piece at " << from << " of " << asked;
        ASSERT_EQ(piece.next, from + static_cast<std::int64_t>(part.size()));
        ASSERT_EQ(piece.done, piece.next);
        ASSERT_EQ(piece.last, from + part.size() >= whole.size());
        EXPECT_LE(book.largest, static_cast<std::int64_t>(std::max<std::size_t>(4, asked / 4 * 4) / 4 * 3));
        from = piece.next;
        last = piece.last;
      }
      EXPECT_EQ(from, static_cast<std::int64_t>(whole.size()));
      EXPECT_EQ(book.total, size) << "each byte read once";
    }
  }
  // A place inside a group of four, or past the text, is no piece of it.
  CountedBytes book(QByteArray(10, 'x'));
  EXPECT_THROW(backupPiece(kMobile, book, 2, 16), std::runtime_error);
  EXPECT_THROW(backupPiece(kMobile, book, 20, 16), std::runtime_error);
}

namespace {
// The working files a transfer left in the data folder.
QStringList transferFilesLeft() {
  return QDir(changeSetFolder()).entryList(QDir::Files);
}
std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
fs::path serverBackupOf(const kv::test::StandIn& server) {
  for (const auto& user : fs::directory_iterator(server.folder() / "backups")) return user.path() / "RE_ZARIRARO.db";
  return {};
}
std::int64_t partyGroupsNamed(const std::string& name) {
  DatabaseWorker::instance().drain();
  return kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM party_group WHERE name = ?", {name}))
      .value_or(-1);
}
}  // namespace

// The cloud backup from the Backup & Restore screen's holder sends a copy of the book as it stood
// when the backup began: what is written while its pieces travel is not in it, and the server
// keeps exactly the bytes a backup made the old way (the whole file read and encoded at once)
// sends. The copy goes when the backup ends, and the backup restores to the book it was.
TEST_F(SignInTest, ACloudBackupSendsTheBookAsItStoodWhenItBeganByteForByteAndLeavesNoCopyBehind) {
  useBusinessDatabase();
  kv::data::setUserDetail(kMobile);
  keyStore->setSessionKey(serverSessionKey());
  for (int i = 0; i < 200; ++i) {
    auto r = kv::data::PartyServices::addPartyGroup(
        Json{{"name", "Group " + std::to_string(i * 7919 % 1000)}, {"parent_uuid", nullptr}});
    ASSERT_TRUE(r.isSuccess) << r.message;
  }
  auto online = [](QObject*, std::function<void(bool)> done) { done(true); };
  ApiSettings small = settings();
  small.pieces = TransferPieces{.first = 16 * 1024, .smallest = 8 * 1024, .largest = 32 * 1024};
  LoginService slowUpload(small, online);
  ApiService slowApi(small, online);
  backup::RestoreBackupBloc backups(slowApi, slowUpload, [this] { return navigator.get(); });
  DatabaseWorker::instance().drain();
  const std::string oldWay = bookAsBase64();  // what a backup sent before: the whole file encoded at once

  backups.add<backup::MakeBackup>(backup::BackupTypes::cloud, kMobile);
  ASSERT_TRUE(waitUntil([&] { return server.requests("/user/business/backup").size() >= 2; }));
  auto written = kv::data::PartyServices::addPartyGroup(Json{{"name", "Written while it travelled"}, {"parent_uuid", nullptr}});
  ASSERT_TRUE(written.isSuccess) << written.message;
  ASSERT_TRUE(waitUntil([&] { return !backups.is<backup::LoadingState>(); }, 60'000));
  ASSERT_TRUE(backups.is<backup::DataRestoredBackedUpState>());
  EXPECT_GT(server.requests("/user/business/backup").size(), 10u);
  EXPECT_TRUE(fileBytes(serverBackupOf(server)) == QByteArray::fromBase64(QByteArray::fromStdString(oldWay)).toStdString());
  EXPECT_THAT(transferFilesLeft(), ::testing::IsEmpty());
  EXPECT_EQ(partyGroupsNamed("Written while it travelled"), 1);

  store().setString(keys::phoneNumber, kMobile);
  store().setString(keys::userUUID, userUuid);
  backups.add<backup::RestoreBackup>(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !backups.is<backup::LoadingState>(); }, 60'000));
  ASSERT_TRUE(backups.is<backup::DataRestoredBackedUpState>())
      << (backups.is<backup::ErrorState>() ? static_cast<const backup::ErrorState&>(*backups.state()).message : "");
  EXPECT_EQ(partyGroupsNamed("Written while it travelled"), 0);
  EXPECT_EQ(partyGroupsNamed("Group 919"), 1);
  EXPECT_THAT(transferFilesLeft(), ::testing::IsEmpty());
}

// A backup the server refuses at its second or at its last piece, from the Backup & Restore
// screen or at logout: the server keeps its earlier backup byte for byte, the book stays whole
// with everything written since, the user is told the server's reason (at logout, with the
// question whether to log out anyway, still signed in), and no copy of the book is left behind.
TEST_F(SignInTest, ABackupRefusedAtItsSecondOrLastPieceLeavesTheBookAndTheEarlierBackupAsTheyWere) {
  signInAndSetUp();
  const std::string mobile = store().getString(keys::phoneNumber).value();
  backup::RestoreBackupBloc backups(api, upload, [this] { return navigator.get(); });
  for (int i = 0; i < 300; ++i) {
    auto r = kv::data::PartyServices::addPartyGroup(Json{{"name", "Group " + std::to_string(i)}, {"parent_uuid", nullptr}});
    ASSERT_TRUE(r.isSuccess) << r.message;
  }
  backups.add<backup::MakeBackup>(backup::BackupTypes::cloud, mobile);
  ASSERT_TRUE(waitUntil([&] { return !backups.is<backup::LoadingState>(); }, 60'000));
  ASSERT_TRUE(backups.is<backup::DataRestoredBackedUpState>());
  const std::string earlier = fileBytes(serverBackupOf(server));
  ASSERT_FALSE(earlier.empty());
  const auto backedUpAt = store().getInt(keys::dbLastTimestamp);
  auto r = kv::data::PartyServices::addPartyGroup(Json{{"name", "Since the backup"}, {"parent_uuid", nullptr}});
  ASSERT_TRUE(r.isSuccess) << r.message;

  struct Case {
    const char* piece;
    std::function<bool(const std::map<std::string, std::string>&)> refused;
  };
  const std::vector<Case> cases{
      {"the second", [](const auto& headers) { return headers.at("x-transfer-piece") == "1"; }},
      {"the last", [](const auto& headers) { return headers.at("x-transfer-last") == "1"; }},
  };
  for (const Case& c : cases)
    for (const bool atLogout : {false, true}) {
      SCOPED_TRACE(std::string(c.piece) + " piece" + (atLogout ? " at logout" : " from the backup screen"));
      const std::size_t before = server.requests("/user/business/backup").size();
      server.refuseWhen([&c](const std::string&, const std::string& path, const std::map<std::string, std::string>& headers)
                            -> std::optional<kv::server::StandInOptions::Refusal> {
        if (path != "/user/business/backup" || !headers.contains("x-transfer-piece") || !c.refused(headers)) return {};
        return kv::server::StandInOptions::Refusal{503, "The backup store is full. Please try again later."};
      });
      std::string told;
      if (atLogout) {
        bloc.add<login::OnLogout>();
        ASSERT_TRUE(waitUntil([&] { return bloc.is<login::LogoutBackupFailedState>(); }, 60'000));
        told = static_cast<const login::LogoutBackupFailedState&>(*bloc.state()).message;
        EXPECT_EQ(store().getString(keys::phoneNumber), mobile);  // still signed in
        EXPECT_EQ(usersRows(), 1);
        bloc.add<login::CancelLogout>();
        ASSERT_TRUE(waitUntil([&] { return bloc.is<login::AuthenticatedState>(); }));
      } else {
        backups.add<backup::MakeBackup>(backup::BackupTypes::cloud, mobile);
        ASSERT_TRUE(waitUntil([&] { return !backups.is<backup::LoadingState>(); }, 60'000));
        ASSERT_TRUE(backups.is<backup::ErrorState>());
        told = static_cast<const backup::ErrorState&>(*backups.state()).message;
        EXPECT_EQ(store().getInt(keys::dbLastTimestamp), backedUpAt);
      }
      server.refuseWhen({});
      EXPECT_EQ(told, "The backup store is full. Please try again later.");
      const auto pieces = server.requests("/user/business/backup");
      EXPECT_GE(pieces.size() - before, 2u);
      EXPECT_TRUE(fileBytes(serverBackupOf(server)) == earlier);
      EXPECT_EQ(partyGroupsNamed("Since the backup"), 1);
      EXPECT_EQ(kv::db::RE_ZARIRAROdb().queryScalar("PRAGMA integrity_check"), "ok");
      EXPECT_THAT(transferFilesLeft(), ::testing::IsEmpty());
    }

  // Nothing refused: the book goes up with what was written since.
  bloc.add<login::OnLogout>();
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::UnAuthenticatedState>(); }, 60'000));
  EXPECT_FALSE(fileBytes(serverBackupOf(server)) == earlier);
}

TEST_F(SignInTest, ALogoutAndAnotherUsersSignInWhileABookTravelsSendNothingOfItWithTheirKey) {
  signInAndSetUp();
  const std::string userA = store().getString(keys::userUUID).value();
  const std::string keyA = keyStore->sessionKey().value();
  auto r = kv::data::PartyServices::addPartyGroup(Json{{"name", "Wholesale buyers"}, {"parent_uuid", nullptr}});
  ASSERT_TRUE(r.isSuccess) << r.message;
  DatabaseWorker::instance().drain();

  kv::test::TricklingRelay relay(server.port(), 0);
  relay.stallAfter(3000);  // the first piece is held on the way
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  std::mutex filesMutex;
  std::vector<QString> files;
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  parts.collect = [&](std::int64_t since, const ChangeSetStarted& started) {
    return collectChangeSet(since, 1024, [&, started](const ChangeSetFile& file) {
      {
        std::lock_guard lock(filesMutex);
        files.push_back(file.path());
      }
      started(file);
    });
  };
  parts.api = [&relay] {
    ApiSettings through{QStringLiteral("http://127.0.0.1:%1").arg(relay.port()), QStringLiteral("localhost"), 1500};
    through.pieces = TransferPieces{.first = 16 * 1024, .smallest = 16 * 1024, .largest = 16 * 1024};
    auto api = std::make_unique<ApiService>(through, [](QObject*, std::function<void(bool)> done) { done(true); });
    api->setRetryPauseMs(50);
    return api;
  };
  checker.setParts(parts);
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return relay.stalled(); }));
  EXPECT_EQ(checker.syncsUnderWay(), 1u);

  bloc.add<login::OnLogout>();
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::UnAuthenticatedState>(); }));
  // Ended with the session: the collector joined, the change set's file gone.
  EXPECT_EQ(checker.syncsUnderWay(), 0u);
  EXPECT_FALSE(checker.listening());
  {
    std::lock_guard lock(filesMutex);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_FALSE(QFile::exists(files.front()));
  }

  // B signs in on this computer; the link moves again, long after the held piece's time-out.
  bloc.add<login::SendOtp>(kOtherMobile);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
  bloc.add<login::VerifyOtp>("123456");
  ASSERT_TRUE(waitUntil([&] { return route() == routes::createBusinessScreen; }));
  const std::string keyB = keyStore->sessionKey().value();
  const std::string userB = store().getString(keys::userUUID).value();
  ASSERT_NE(keyA, keyB);
  relay.resume();
  QElapsedTimer passing;
  passing.start();
  while (passing.elapsed() < 3 * 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  // Every piece that reached the server carried A's key (bytes already on the wire when the
  // transfer stopped may still arrive, as A's); nothing was kept for B.
  const auto pieces = server.requests("/user/mergeDeviceTxns");
  for (const auto& piece : pieces) EXPECT_EQ(piece.headers.at("x-auth-key"), keyA);
  EXPECT_THAT(mergedSetsOf(server, userB), ::testing::IsEmpty());
  const std::size_t keptForA = mergedSetsOf(server, userA).size();
  EXPECT_LE(keptForA, 1u);
  EXPECT_FALSE(store().contains(keys::lastSyncDate));

  // B leaves; A's next sign-in brings A's book back, and its first sync sends it whole.
  bloc.fullSignOut([] {});
  bloc.add<login::SendOtp>(kMobile);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
  bloc.add<login::VerifyOtp>("123456");
  ASSERT_TRUE(waitUntil([&] { return route() == routes::backupRestore; }));
  backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
  restore.add<backup::RestoreBackup>(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::DataRestoredBackedUpState>(); }));
  DatabaseWorker::instance().drain();
  kv::data::setUserDetail(kMobile);
  parts.api = [this] { return std::make_unique<ApiService>(settings()); };
  checker.setParts(parts);
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return mergedSetsOf(server, userA).size() == keptForA + 1; }));
  checker.removeNetworkListener();
  checker.setParts(saved);
  const Json set = mergedSetsOf(server, userA).back();
  EXPECT_EQ(set.value(kv::data::kWholeBookKey, false), true);
  bool groupSent = false;
  for (const Json& group : set.value("party_groups", Json::array())) groupSent |= group.value("name", "") == "Wholesale buyers";
  EXPECT_TRUE(groupSent);
  EXPECT_THAT(mergedSetsOf(server, userB), ::testing::IsEmpty());
}

// A transfer keeps the key it began with on every piece, whatever the store holds meanwhile.
// A restore while a synchronisation still reads the book on a connection of its own: the sync is
// stopped and its reader has ended before the backup takes the book's place; the backup came
// through a working file of the data folder, which is gone after.
TEST_F(SignInTest, ARestoreStopsTheSyncThatStillReadsTheBookBeforeItIsPutInPlace) {
  signInAndSetUp();
  DatabaseWorker::instance().drain();
  const auto inode = [] {
    struct stat info {};
    return ::stat(kv::db::databasePath().c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  auto& checker = InternetConnectivityChecker::instance();
  const auto saved = checker.parts();
  std::atomic<bool> reading{false}, stopped{false}, replacedWhileReading{false};
  InternetConnectivityChecker::Parts parts;
  parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
  parts.collect = [&](std::int64_t since, const ChangeSetStarted& started) {
    {
      // Reads as a collection of a large book does, and gives up only when it is stopped.
      const kv::db::SnapshotReader snapshot{kv::db::RE_ZARIRAROdb()};
      (void)kv::db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM user_business");
      const ino_t book = inode();
      reading = true;
      while (!collectionStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stopped = true;
      if (inode() != book) replacedWhileReading = true;
    }
    return collectChangeSet(since, 1024, started);
  };
  parts.api = [this] { return std::make_unique<ApiService>(settings()); };
  checker.setParts(parts);
  checker.initNetworkListener();
  ASSERT_TRUE(waitUntil([&] { return reading.load(); }));
  EXPECT_EQ(checker.syncsUnderWay(), 1u);

  backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
  restore.add<backup::RestoreBackup>(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::DataRestoredBackedUpState>(); }));
  checker.removeNetworkListener();
  checker.setParts(saved);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(replacedWhileReading);
  EXPECT_EQ(checker.syncsUnderWay(), 0u);
  EXPECT_TRUE(QDir(changeSetFolder()).entryList({QStringLiteral("restore-*"), QStringLiteral("change-set-*")}, QDir::Files).isEmpty());
}

TEST_F(SignInTest, EveryPieceOfATransferCarriesTheKeyItBeganWith) {
  signInAndSetUp();
  const std::string keyA = keyStore->sessionKey().value();
  kv::test::TricklingRelay relay(server.port(), 0);
  relay.rateFrom(20 * 1024, 200 * 1024);  // slow after the first piece or two
  ApiSettings through{QStringLiteral("http://127.0.0.1:%1").arg(relay.port()), QStringLiteral("localhost"), 20000};
  through.pieces = TransferPieces{.first = 16 * 1024, .smallest = 8 * 1024, .largest = 16 * 1024};
  LoginService slow(through, [](QObject*, std::function<void(bool)> done) { done(true); });
  std::optional<Json> answer;
  slow.sendDbToStorage(kMobile, bookSnapshot(), &slow, [&](const Json& e) { answer = e; },
                       [&](const ApiError& e) { ADD_FAILURE() << errorText(e); });
  ASSERT_TRUE(waitUntil([&] { return server.requests("/user/business/backup").size() >= 2; }));
  keyStore->setSessionKey(std::string(64, 'b'));  // another key stored meanwhile
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 60'000));
  EXPECT_EQ((*answer)["status"], 200) << answer->dump();
  const auto pieces = server.requests("/user/business/backup");
  ASSERT_GT(pieces.size(), 3u);
  for (const auto& piece : pieces) EXPECT_EQ(piece.headers.at("x-auth-key"), keyA);
}

}  // namespace
}  // namespace kv::app

namespace kv::app {
namespace {

// Two computers of one user -----------------------------------------------------------------------

// One computer: its data folder (the book and its copies), its settings and its session key.
struct Computer {
  fs::path folder = kv::test::makeTempFolder("kv-computer-");
  std::shared_ptr<kv::platform::KeyValueStore> settings = std::make_shared<kv::platform::InMemoryKeyValueStore>();
  std::shared_ptr<SessionKeyStore> keys = std::make_shared<SessionKeyStore>(SessionKeyStore::Mode::memoryOnly);
  ~Computer() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

class TwoComputersTest : public SignInTest {
 protected:
  ~TwoComputersTest() override {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::closeAll();
  }
  // Works on that computer from now on, as its own program would.
  void use(Computer& c) {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::closeAll();
    kv::data::resetSession();
    kv::platform::setApplicationDataFolder(c.folder);
    kv::db::setDatabaseFolder(c.folder / "databases");
    kv::platform::setKeyValueStore(c.settings);
    setSessionKeyStore(c.keys);
    keyStore = c.keys;
    if (store().contains(keys::phoneNumber)) kv::data::setUserDetail(kMobile);
  }
  // The user signs in on this computer and brings the cloud backup back, as the restore screen does.
  void signInAndRestore() {
    bloc.add<login::SendOtp>(kMobile);
    ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
    bloc.add<login::VerifyOtp>("123456");
    ASSERT_TRUE(waitUntil([&] { return route() == routes::backupRestore; }));
    backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
    restore.add<backup::RestoreBackup>(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return restore.is<backup::DataRestoredBackedUpState>(); }));
    DatabaseWorker::instance().drain();
    kv::data::setUserDetail(kMobile);
  }
  // One synchronisation of this computer's book, as a reconnection starts it.
  void syncNow() {
    auto& checker = InternetConnectivityChecker::instance();
    const auto saved = checker.parts();
    InternetConnectivityChecker::Parts parts;
    parts.watcher = [] { return std::make_unique<FakeWatcher>(); };
    parts.api = [this] { return std::make_unique<ApiService>(settings()); };
    checker.setParts(parts);
    messages.clear();
    checker.initNetworkListener();
    EXPECT_TRUE(waitUntil([&] { return shown("Data synced successfully"); }));
    checker.removeNetworkListener();
    checker.setParts(saved);
    DatabaseWorker::instance().drain();
  }
  std::vector<std::string> copyRows(const std::string& sql) {
    const fs::path copy = server.server().userCopy(store().getString(keys::userUUID).value());
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row += (i ? "|" : "") + std::string(t ? t : "NULL");
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }
  static void addCustomer(const std::string& name) {
    const Json map = {{"name", name}, {"party_code", "C-" + name.substr(0, 3)}, {"primary_type", "Customer"},
                      {"customer", true}, {"vendor", false}, {"employee", false}, {"agent", false}, {"gst_type", "NA"},
                      {"opening_balance", 0.0}, {"invoice_type", "NA"},
                      {"address_detail", {{"address1", "4 Station Road"}, {"city", "Pune"}, {"state", "Maharashtra"},
                                          {"country", "India"}, {"pincode", 411001}}}};
    const auto r = kv::data::PartyServices::addParty(map);
    EXPECT_TRUE(r.isSuccess) << r.message;
    DatabaseWorker::instance().drain();
  }

  Computer first, second;
};

// Computer 1 makes a customer and syncs; computer 2 restores the backup taken before the customer
// existed and syncs its whole book; computer 1 changes the business's address and syncs again. The
// server's copy still holds the customer, with its address, and the business's new address.
TEST_F(TwoComputersTest, AnOlderBookSentWholeByAnotherComputerTakesNothingAway) {
  use(first);
  signInAndSetUp();
  kv::data::setUserDetail(kMobile);
  addCustomer("Meera Stores");
  syncNow();
  EXPECT_EQ(copyRows("SELECT name FROM party WHERE name = 'Meera Stores'"), std::vector<std::string>{"Meera Stores"});

  use(second);
  signInAndRestore();  // the backup the server made at set-up: no customer yet
  EXPECT_EQ(kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM party WHERE name = 'Meera Stores'")), 0);
  syncNow();
  EXPECT_EQ(copyRows("SELECT name FROM party WHERE name = 'Meera Stores'"), std::vector<std::string>{"Meera Stores"});

  use(first);
  auto business = kv::db::User_busines().select().toSingleOrDefault();
  kv::data::AddressDetail address;
  address.address1 = "12 Market Yard";
  address.city = "Pune";
  address.state = "Maharashtra";
  address.pincode = 411037;
  const auto saved = kv::data::CompanySettingsService::updateCompanySettings(address, business);
  ASSERT_TRUE(saved.isSuccess) << saved.message;
  syncNow();
  EXPECT_EQ(copyRows("SELECT p.name, a.address1 FROM party p JOIN address_details a ON a.uuid = p.address_uuid "
                     "WHERE p.name = 'Meera Stores'"),
            std::vector<std::string>{"Meera Stores|4 Station Road"});
  EXPECT_EQ(copyRows("SELECT a.address1, a.pincode FROM user_business b JOIN address_details a ON a.uuid = b.address_uuid"),
            std::vector<std::string>{"12 Market Yard|411037"});
}

// Computer 2 restores computer 1's backup, works and logs out (its book is the cloud backup now);
// computer 1 goes on working and logs out: the server answers that the cloud backup moved on, and
// the user is asked which book to keep. Keeping the cloud backup leaves computer 1's book on it;
// the next sign-in's restore says the book has changes the cloud lacks, and once restored the
// replaced book is offered in Backup & Restore with its business name, and brings the work back.
TEST_F(TwoComputersTest, NeitherComputerReplacesTheOthersWorkUnasked) {
  use(first);
  signInAndSetUp();
  kv::data::setUserDetail(kMobile);
  ASSERT_TRUE(kv::data::cloudBackupBase(store()).has_value());  // the set-up backup is the book's base

  use(second);
  signInAndRestore();
  addCustomer("From Two");
  bloc.add<login::OnLogout>();
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::UnAuthenticatedState>(); }));

  use(first);
  addCustomer("Later On One");
  bloc.add<login::OnLogout>();
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::LogoutBackupConflictState>(); }));
  const auto& conflict = static_cast<const login::LogoutBackupConflictState&>(*bloc.state()).conflict;
  EXPECT_EQ(conflict.businessName, "Asha Traders");
  EXPECT_TRUE(conflict.backedUpAt.has_value());
  EXPECT_TRUE(store().contains(keys::phoneNumber));  // nothing removed while the user chooses
  bloc.add<login::KeepBookOnLogout>(false);          // the cloud keeps computer 2's book
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::UnAuthenticatedState>(); }));

  // Computer 1 signs in again: its book has work the cloud backup lacks, and the restore says so.
  bloc.add<login::SendOtp>(kMobile);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
  bloc.add<login::VerifyOtp>("123456");
  ASSERT_TRUE(waitUntil([&] { return route() == routes::backupRestore; }));
  backup::RestoreBackupBloc restore(api, upload, [this] { return navigator.get(); });
  restore.add<backup::GetLocalBackUp>(store().getString(keys::userUUID).value());
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::FetchedDataFromStorage>(); }));
  EXPECT_TRUE(restore.localBook().usersBook);
  EXPECT_TRUE(restore.localBook().unsentChanges);
  EXPECT_EQ(restore.localBook().businessName, "Asha Traders");
  restore.add<backup::RestoreBackup>(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::DataRestoredBackedUpState>(); }));
  DatabaseWorker::instance().drain();
  auto customers = [] {
    std::vector<std::string> names;
    for (const Json& row : kv::db::RE_ZARIRAROdb().queryRows("SELECT name FROM party WHERE primary_type = 'Customer' ORDER BY name"))
      names.push_back(row["name"]);
    return names;
  };
  EXPECT_EQ(customers(), std::vector<std::string>{"From Two"});

  // The book the restore replaced is offered, by its business and when it was put aside.
  restore.add<backup::GetLocalBackUp>(store().getString(keys::userUUID).value());
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::FetchedDataFromStorage>(); }));
  EXPECT_FALSE(restore.localBook().unsentChanges);
  std::optional<fs::path> earlier;
  for (const auto& entry : restore.list())
    if (entry.title == QLatin1String("Earlier book: Asha Traders")) {
      earlier = entry.file;
      EXPECT_TRUE(entry.subtitle.startsWith(QLatin1String("Put aside on "))) << entry.subtitle.toStdString();
    }
  ASSERT_TRUE(earlier.has_value());
  restore.add<backup::RestoreBackup>(*earlier);
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::DataRestoredBackedUpState>(); }));
  DatabaseWorker::instance().drain();
  EXPECT_EQ(customers(), std::vector<std::string>{"Later On One"});
}

// Keeping this computer's book at logout: the cloud backup comes here first, among the earlier
// books, then this book takes its place in the cloud.
TEST_F(TwoComputersTest, KeepingThisComputersBookKeepsTheCloudBackupHereFirst) {
  use(first);
  signInAndSetUp();
  kv::data::setUserDetail(kMobile);
  use(second);
  signInAndRestore();
  addCustomer("From Two");
  bloc.add<login::OnLogout>();
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::UnAuthenticatedState>(); }));

  use(first);
  addCustomer("Later On One");
  bloc.add<login::OnLogout>();
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::LogoutBackupConflictState>(); }));
  bloc.add<login::KeepBookOnLogout>(true);
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::UnAuthenticatedState>(); }, 60'000));

  // The cloud holds computer 1's book now; computer 2's is kept on computer 1.
  const auto named = [](const fs::path& file) {
    sqlite3* db = nullptr;
    std::vector<std::string> names;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM party WHERE primary_type = 'Customer' ORDER BY name", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return names;
  };
  std::vector<fs::path> backups;
  for (const auto& user : fs::directory_iterator(server.folder() / "backups")) backups.push_back(user.path() / "RE_ZARIRARO.db");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(named(backups[0]), std::vector<std::string>{"Later On One"});
  bool keptHere = false;
  for (const fs::path& copy : kv::db::previousCopies()) keptHere |= named(copy) == std::vector<std::string>{"From Two"};
  EXPECT_TRUE(keptHere);
}

}  // namespace
}  // namespace kv::app
