// The sign-in, business creation and restore screens, driven as a user would, against a
// scripted server that records what it is sent.
#include <httplib.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTest>
#include <QTimer>

#include "shell/api_service.h"
#include "backup/restore_backup_bloc.h"
#include "backup/restore_screen.h"
#include "shell/database_worker.h"
#include "login/create_business_screen.h"
#include "login/login_bloc.h"
#include "login/login_screens.h"
#include "shell/navigator.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "shell/routes.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "support/temp_database.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "support/wait_until.h"
#include "app/real_input.h"
#include <QApplication>
#include <QLineEdit>
#include "app/app_quiet.h"

namespace kv::app {
namespace {

namespace keys = login::keys;

using kv::test::waitUntil;
// Opens the drop-down's list and clicks the item at `row`.
void choose(login::BusinessIndustryDropDown* dropDown, int row) {
  // Rows count from 0 in the order the server listed them: with this server's answers,
  // organisation row 1 is constitutionId 4 and industry row 0 is industryId 17. The signal is
  // emitted directly, so no mouse position inside the popup matters, but the row must exist in the
  // list.
  QListWidget* list = dropDown->open();
  emit list->itemClicked(list->item(row));
}
// The current store is looked up at each call, because the fixture puts a new one in place for
// every test.
kv::platform::KeyValueStore& store() { return *kv::platform::keyValueStore(); }

// Records each request; refuses everything but the two lists.
class RecordingServer {
 public:
  // The port is bound before the thread starts, so settings() can give it out as soon as the
  // constructor returns. Waiting for is_running() means that a test's first request finds a
  // listening server and that the destructor stops one that is really running.
  RecordingServer() {
    // Runs on the HTTP library's own threads while the test thread reads the record, hence the
    // lock around each use of seen_ and raw_.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        // Parsing is told not to throw, so a body that is no JSON is recorded as a discarded value
        // instead of raising inside the server. A request without a body, such as a GET, is
        // recorded as null.
        seen_.push_back({req.path, req.body.empty() ? Json() : Json::parse(req.body, nullptr, false)});
      }
      {
        std::lock_guard lock(mutex_);
        // A scripted answer wins over the built-in ones, and it is copied into the response under
        // the lock so that answerWith() cannot change it halfway. The request has already been
        // recorded, so bodies() counts scripted paths too.
        if (const auto raw = raw_.find(req.path); raw != raw_.end()) {
          res.set_content(raw->second, "application/json");
          return;
        }
      }
      // Stays null for every path but the two lists, and that null is what turns the answer into a
      // refusal below.
      Json user;
      if (req.path == "/user/business/constitution")
        user = Json::parse(R"([{"constitutionId":1,"name":"Proprietorship"},{"constitutionId":4,"name":"Private Limited Company"}])");
      if (req.path == "/user/business/industries")
        user = Json::parse(R"([{"industryId":17,"name":"Retail","code":"RTL"},{"industryId":19,"name":"Trading","code":"TRD"},
                               {"industryId":6,"name":"Fashion and Apparel","code":"FAS"}])");
      const bool ok = !user.is_null();
      // The HTTP status is 200 even for a refusal; the 400 stands only in the envelope. Clients
      // therefore meet a server that answered and said no, with "Refused" as its words, and not a
      // failed transport.
      res.set_content(Json{{"status", ok ? 200 : 400}, {"message", ok ? "ok" : "Refused"}, {"data", {{"user", user}}}}.dump(),
                      "application/json");
    };
    // The pattern matches any path, so a request the test did not expect is recorded and refused
    // as well.
    http_.Get(".*", handler);
    http_.Post(".*", handler);
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::yield();
  }
  ~RecordingServer() {
    // stop() makes listen_after_bind() return and so lets the join end. The thread must be joined
    // before its member is destroyed, since destroying a joinable std::thread ends the program.
    http_.stop();
    thread_.join();
  }
  ApiSettings settings() const {
    return ApiSettings{QStringLiteral("http://127.0.0.1:%1").arg(port_), QStringLiteral("localhost"), 20000};
  }
  // From now on the answer to a path is this text, as it is.
  void answerWith(const std::string& path, std::string text) {
    std::lock_guard lock(mutex_);
    raw_[path] = std::move(text);
  }
  // The bodies sent to a path, in order.
  std::vector<Json> bodies(const std::string& path) const {
    // The result is a copy made under the lock, so a test can go on reading it while further
    // requests arrive.
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [p, body] : seen_)
      if (p == path) out.push_back(body);
    return out;
  }

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
  // Guards seen_ and raw_, which the test thread and the server's threads share; mutable so that
  // the const bodies() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> seen_;
  std::map<std::string, std::string> raw_;
};

// Puts the real screens, holders and navigator in front of a RecordingServer. Each test opens a
// screen by its route, acts on its widgets, and then compares three things: the bodies the server
// recorded, the error messages collected in `errors`, and the route the navigator ended on.
// Requests are answered through the event loop, so results are awaited with waitUntil.
class SignInScreensTest : public ::testing::Test {
 protected:
  // The body runs after all members are built: the server already has its port, and the holders
  // that the route builders reach through `this` exist. The process-wide store, key store and
  // message observer are replaced here, so nothing left by an earlier test is seen.
  SignInScreensTest() {
    kv::platform::setKeyValueStore({});
    setSessionKeyStore(std::make_shared<SessionKeyStore>(SessionKeyStore::Mode::memoryOnly));
    // Collects error messages and drops the other kinds, so a test that counts `errors` is not
    // disturbed by information or success messages. The earlier observer is kept for the
    // destructor.
    previous = setSnackBarObserver([this](const QString& text, SnackBarTypes type, int) {
      if (type == SnackBarTypes::error) errors.push_back(text.toStdString());
    });
    table.add(QString::fromLatin1(routes::login),
              [this](const QVariant&, RouteContext&) { return new login::LoginScreen(bloc); });
    table.add(QString::fromLatin1(routes::otpScreen),
              [this](const QVariant&, RouteContext&) { return new login::OTPScreen(bloc); });
    table.add(QString::fromLatin1(routes::createBusinessScreen),
              [this](const QVariant&, RouteContext&) { return new login::CreateBusinessScreen(bloc); });
    // An argument that is not a bool counts as true, the screen inside the application. So the
    // text "not a flag" gives the title "Backup & Restore", while false gives the onboarding form
    // titled "Restore".
    table.add(QString::fromLatin1(routes::backupRestore), [this](const QVariant& arguments, RouteContext&) {
      return new backup::RestoreScreen(restore, arguments.typeId() == QMetaType::Bool ? arguments.toBool() : true);
    });
    // A blank page is enough here: the dashboard serves as a place to come from or go back to.
    table.add(QString::fromLatin1(routes::dashboard), [](const QVariant&, RouteContext&) { return new QWidget; });
    window.resize(960, 640);
    navigator = new Navigator(table, &window);
    navigator->resize(960, 640);
    window.show();
  }
  ~SignInScreensTest() override {
    // Work still queued is finished and its posted results are delivered while the holders and
    // screens exist. Only then is the observer put back, since it writes into this object's
    // `errors`.
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
    setSnackBarObserver(previous);
    setSessionKeyStore({});
  }

  // Pushes the route and returns the page now on top, or null when that page is of another type,
  // which is why tests check the pointer before using it.
  template <typename Screen>
  Screen* open(const char* route, const QVariant& arguments = {}) {
    navigator->push(QString::fromLatin1(route), arguments);
    return qobject_cast<Screen*>(navigator->currentWidget());
  }
  // Fills the holder's two lists from the server.
  void fetchLists() {
    // The industries are asked for once the constitutions have arrived, so `done` means both lists
    // are in. Failures are swallowed and show up as the wait running out. The assertion leaves
    // this helper alone: the calling test goes on after it fails.
    bool done = false;
    bloc.getConstitutionList([&] { bloc.getIndustryType([&] { done = true; }, [](const ApiError&) {}); },
                             [](const ApiError&) {});
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }
  // An empty string stands for no error, so a comparison fails with readable text instead of
  // reading the back of an empty vector.
  std::string lastError() const { return errors.empty() ? std::string() : errors.back(); }

  // Declared first because api and upload take its port in their initialisers; for the same reason
  // it is destroyed last, after everything that may still talk to it.
  RecordingServer server;
  kv::test::TempDatabase database;
  SnackBarObserver previous;
  std::vector<std::string> errors;
  ApiService api{server.settings()};
  LoginService upload{server.settings()};
  RouteTable table;
  QWidget window;
  Navigator* navigator = nullptr;
  // The navigator is passed as a function because the pointer is still null when the holders are
  // built; the constructor's body sets it later.
  login::LoginBloc bloc{api, upload, [this] { return navigator; }};
  backup::RestoreBackupBloc restore{api, upload, [this] { return navigator; }};
};

TEST_F(SignInScreensTest, LoginTakesTenDigitsOnly) {
  auto* screen = open<login::LoginScreen>(routes::login);
  ASSERT_TRUE(screen);
  struct Case {
    const char* typed;
    const char* kept;
    const char* error;  // none: the code is requested
  };
  // Letters and signs are dropped as they are typed, and digits past the tenth are ignored:
  // "98765abc43210" keeps 98765 and 43210, and "987654321012" loses its last "12". Both leave
  // 9876543210, which is why one expected body serves every accepted case. Nine digits are kept in
  // the field but refused on submit.
  const Case cases[] = {
      {"", "", "Please enter your mobile number"},
      {"abc+-", "", "Please enter your mobile number"},
      {"987654321", "987654321", "Mobile number not valid"},
      {"98765abc43210", "9876543210", nullptr},
      {"987654321012", "9876543210", nullptr},
  };
  // Counts the accepted cases, because the server's record grows over the whole loop and is not
  // cleared between them.
  size_t requests = 0;
  for (const Case& c : cases) {
    errors.clear();
    screen->mobileField()->clear();
    QTest::keyClicks(screen->mobileField(), QString::fromLatin1(c.typed));
    EXPECT_EQ(screen->mobileField()->text(), QString::fromLatin1(c.kept)) << c.typed;
    screen->submit();
    if (c.error) {
      EXPECT_EQ(lastError(), c.error) << c.typed;
      continue;
    }
    ++requests;
    ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/loginSignup").size() == requests; })) << c.typed;
    const Json body = server.bodies("/user/loginSignup").back();
    EXPECT_EQ(body["mobile"], "9876543210");
    EXPECT_EQ(body["source"], "MOBILE_APP");
    EXPECT_EQ(body["version"], "KV-1.0");
    ASSERT_TRUE(waitUntil([&] { return bloc.is<login::ErrorState>(); }));
    EXPECT_EQ(lastError(), "Refused");  // the server's words, shown by the login screen
  }
}

// A hostile answer (lists nested 200,000 deep, and others past the bound of nesting) to the
// number typed and Enter: a plain error on the login screen, never a crash; the screen stays.
TEST_F(SignInScreensTest, AnAnswerNestedPastTheBoundIsAPlainError) {
  auto* screen = open<login::LoginScreen>(routes::login);
  ASSERT_TRUE(screen);
  struct Case {
    const char* what;
    std::string answer;
  };
  // `depth` times `open`, the leaf, `depth` times `close`.
  const auto nested = [](std::size_t depth, const std::string& open, const std::string& leaf, const std::string& close) {
    std::string text;
    // Reserves the exact size: 200,000 lists with no leaf need 200,000 × (1 + 1) = 400,000 bytes.
    text.reserve(depth * (open.size() + close.size()) + leaf.size());
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += leaf;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Leaves two objects open, which is why the cases close it with "}}". Those two levels come on
  // top of the nested part, so kMaxJsonDepth lists under data.user lie two levels past
  // kMaxJsonDepth.
  const std::string envelope = R"({"status":200,"message":"ok","data":{"user":)";
  const Case cases[] = {
      {"lists 200,000 deep", nested(200'000, "[", "", "]")},
      {"objects 100,000 deep under data.user", envelope + nested(100'000, R"({"a":)", "1", "}") + "}}"},
      {"lists just past the bound under data.user", envelope + nested(kv::kMaxJsonDepth, "[", "", "]") + "}}"},
  };
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.answerWith("/user/loginSignup", c.answer);
    // Cleared for each case, so the wait for a non-empty list below is ended by this answer's
    // message and not by the one before.
    errors.clear();
    screen->mobileField()->clear();
    QTest::keyClicks(screen->mobileField(), QStringLiteral("9876543210"));
    QTest::keyClick(screen->mobileField(), Qt::Key_Return);
    ++sent;
    ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/loginSignup").size() == static_cast<std::size_t>(sent); }));
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(lastError(), "The server's answer could not be read");
    EXPECT_EQ(navigator->currentRoute(), routes::login);
  }
}

TEST_F(SignInScreensTest, OneTimePasswordCountdownAndCode) {
  // Minutes and seconds, each padded to two digits: 125 seconds are 2 × 60 + 5, shown as "02 :
  // 05".
  EXPECT_EQ(login::countdownClock(35), "00 : 35");
  EXPECT_EQ(login::countdownClock(125), "02 : 05");
  EXPECT_EQ(login::countdownClock(0), "00 : 00");

  auto* screen = open<login::OTPScreen>(routes::otpScreen);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->countdownText(), "Resend OTP  00 : 35");
  EXPECT_TRUE(screen->timerRunning());
  EXPECT_TRUE(screen->resendButton()->isHidden());
  // The test calls tick() itself instead of waiting for real seconds: 34 calls take the count from
  // 35 to 1, and the next one reaches zero, stops the timer and brings out the resend button.
  for (int i = 0; i < 34; ++i) screen->tick();
  EXPECT_EQ(screen->countdownText(), "Resend OTP  00 : 01");
  screen->tick();
  EXPECT_FALSE(screen->timerRunning());
  EXPECT_FALSE(screen->resendButton()->isHidden());
  // The countdown is back at 35 before the server has answered; the request it sent is awaited
  // afterwards.
  QTest::mouseClick(screen->resendButton(), Qt::LeftButton);
  EXPECT_EQ(screen->countdownText(), "Resend OTP  00 : 35");
  ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/generateOtp").size() == 1; }));

  // Five digits send nothing, the sixth sends at once, letters never enter.
  login::OtpBoxes* boxes = screen->codeBoxes();
  // Six keys but five digits, so the code is still one short and no request is due yet.
  QTest::keyClicks(boxes, QStringLiteral("12a345"));
  EXPECT_EQ(boxes->text(), "12345");
  QTest::keyClicks(boxes, QStringLiteral("6"));
  ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/verifyOtp").size() == 1; }));
  EXPECT_EQ(server.bodies("/user/verifyOtp")[0]["otp"], "123456");
  // The refusal has to be in before the boxes are edited again, since the border's error colour
  // depends on it.
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::ErrorState>(); }));
  EXPECT_EQ(boxes->borderColor(), 0xFFEF4444u);
  // One Backspace takes away the 6, and the 7 completes the code again, so a second request goes
  // out with 123457 and no button pressed.
  QTest::keyClick(boxes, Qt::Key_Backspace);
  QTest::keyClicks(boxes, QStringLiteral("7"));
  ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/verifyOtp").size() == 2; }));
  EXPECT_EQ(server.bodies("/user/verifyOtp")[1]["otp"], "123457");
}

TEST_F(SignInScreensTest, BusinessCreationChecksInOrderAndSendsWhatWasChosen) {
  // The lists must be in the holder before the form opens, or choose() would find no rows to
  // click.
  fetchLists();
  auto* screen = open<login::CreateBusinessScreen>(routes::createBusinessScreen);
  ASSERT_TRUE(screen);
  using Kind = login::RegistrationKind;
  struct Case {
    Kind kind;
    const char* number;
    const char* name;
    bool type;
    bool industry;
    const char* error;
  };
  // Each row has a single fault, so the message tells which check stopped it. "27ABCDE1234F1Z" has
  // 14 characters where a GSTIN has 15; "ABCDE12345" has the right length for a PAN but ends in a
  // digit where a letter belongs.
  const Case cases[] = {
      {Kind::gstin, "", "Asha Traders", true, true, "GSTIN cannot be empty"},
      {Kind::gstin, "27ABCDE1234F1Z", "Asha Traders", true, true, "Invalid GSTIN*"},
      {Kind::pan, "", "Asha Traders", true, true, "PAN cannot be empty"},
      {Kind::pan, "ABCDE12345", "Asha Traders", true, true, "Invalid PAN"},
      {Kind::none, "", "", true, true, "Business name cannot be empty"},
      {Kind::none, "", "Asha Traders", false, true, "Please select a Organisation type"},
      {Kind::none, "", "Asha Traders", true, false, "Please select a Industry type"},
  };
  for (const Case& c : cases) {
    // Switching the kind is what clears the form, so the loop goes by way of another kind first.
    // Without the detour, two cases in a row of the same kind could type onto the entries of the
    // case before.
    screen->chooseKind(c.kind == Kind::gstin ? Kind::pan : Kind::gstin);  // a fresh form
    screen->chooseKind(c.kind);
    // There is no number field when the business has neither registration.
    if (screen->numberField()) QTest::keyClicks(screen->numberField(), QString::fromLatin1(c.number));
    QTest::keyClicks(screen->nameField(), QString::fromLatin1(c.name));
    if (c.type) choose(screen->organisationTypes(), 1);
    if (c.industry) choose(screen->industries(), 0);
    errors.clear();
    screen->submit();
    EXPECT_EQ(lastError(), c.error) << c.error;
  }
  // None of the seven faulty forms may have reached the server, so the request sent below is the
  // first one recorded on this path.
  EXPECT_TRUE(server.bodies("/user/business/setup").empty());

  // A PAN typed in small letters arrives in capitals; GSTIN stays empty; no place gives 0.
  screen->chooseKind(Kind::pan);
  QTest::keyClicks(screen->numberField(), QStringLiteral("abcde1234fzz"));
  EXPECT_EQ(screen->numberField()->text(), "ABCDE1234F");  // at most 10
  QTest::keyClicks(screen->nameField(), QStringLiteral("Asha Traders"));
  choose(screen->organisationTypes(), 1);
  choose(screen->industries(), 0);
  screen->submit();
  ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/business/setup").size() == 1; }));
  const Json body = server.bodies("/user/business/setup")[0];
  EXPECT_EQ(body["pan"], "ABCDE1234F");
  EXPECT_EQ(body["gstin"], "");
  EXPECT_EQ(body["businessName"], "Asha Traders");
  // The server is sent the ids it gave, not the rows clicked: row 1 of the organisation types is
  // id 4, and row 0 of the industries is id 17.
  EXPECT_EQ(body["constitutionId"], 4);
  EXPECT_EQ(body["industryId"], 17);
  EXPECT_EQ(body["pincode"], 0);
  EXPECT_EQ(body["address1"], "");
  EXPECT_EQ(body["gstinRegistered"], true);
  // The expected start of the books is today's date in local time, built from the application's
  // own clock, and the financial year is expected to start on the same day.
  const auto today = kv::platform::toLocalDateTime(kv::platform::nowMillis());
  EXPECT_EQ(body["booksStartDate"], isoDate(today.year, today.month, today.day));
  EXPECT_EQ(body["financialYearStartFrom"], body["booksStartDate"]);
  ASSERT_TRUE(waitUntil([&] { return bloc.is<login::ErrorState>(); }));
  EXPECT_EQ(screen->nameField()->text(), "Asha Traders");  // every entry stays after a refusal
}

TEST_F(SignInScreensTest, SwitchingTheKindClearsAllButTheLogo) {
  fetchLists();
  auto* screen = open<login::CreateBusinessScreen>(routes::createBusinessScreen);
  // No file is made at this path; the test only checks that the text survives the switch.
  screen->setLogo(QStringLiteral("/tmp/logo.png"));
  // Eighteen characters are typed; they are turned into capitals and cut to the fifteen of a
  // GSTIN, which drops the final "123".
  QTest::keyClicks(screen->numberField(), QStringLiteral("27abcde1234f1z0123"));
  EXPECT_EQ(screen->numberField()->text(), "27ABCDE1234F1Z0");
  QTest::keyClicks(screen->nameField(), QStringLiteral("Asha Traders"));
  choose(screen->industries(), 1);
  EXPECT_EQ(screen->industries()->shownText(), "Trading");

  screen->chooseKind(login::RegistrationKind::pan);
  EXPECT_TRUE(screen->numberField()->text().isEmpty());
  EXPECT_TRUE(screen->nameField()->text().isEmpty());
  // The prompt shown again stands for no choice, so the earlier "Trading" must not be sent with
  // the new form.
  EXPECT_EQ(screen->industries()->shownText(), "Select Industry Type*");
  EXPECT_EQ(screen->organisationTypes()->shownText(), "Select Organisation Type*");
  EXPECT_EQ(screen->logoPath(), "/tmp/logo.png");
  screen->chooseKind(login::RegistrationKind::none);
  EXPECT_EQ(screen->numberField(), nullptr);

  // The list keeps the names holding the typed part, in any case.
  login::BusinessIndustryDropDown* industries = screen->industries();
  industries->open();
  QTest::keyClicks(industries->searchField(), QStringLiteral("aPp"));
  // listed() gives places in the full list, not in the filtered one: "aPp" is found only in
  // "Fashion and Apparel", at 2. For "T" below, "Retail" and "Trading" match while the third name
  // has no t.
  EXPECT_EQ(industries->listed(), std::vector<int>{2});
  industries->searchField()->clear();
  QTest::keyClicks(industries->searchField(), QStringLiteral("T"));
  EXPECT_EQ(industries->listed(), (std::vector<int>{0, 1}));
}

// The organisation and industry lists open below their field, else above it, else on the
// roomier side shortened to fit: never over the field, never past the window, and a search
// keeps the list on its side.
TEST(BusinessIndustryList, OpensBesideItsFieldInsideTheWindow) {
  std::vector<QString> names;
  for (int i = 0; i < 12; ++i) names.push_back(QStringLiteral("Industry %1").arg(i + 1));
  struct Case {
    const char* where;
    int top;  // the field's top in a 400 x 320 window
  } cases[] = {{"top", 10}, {"bottom", 260}, {"middle", 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // A new window for each case; it is the field's parent and deletes it at the end of the pass.
    QWidget window;
    window.resize(400, 320);
    auto* field = new login::BusinessIndustryDropDown(names, std::nullopt, QStringLiteral("Select Industry Type*"), {}, &window);
    field->setGeometry(20, c.top, 360, 50);
    window.show();
    QCoreApplication::processEvents();
    // Checks the list's place and returns whether it lies above the field, so the same check can
    // run before and after the search. It uses EXPECT with an early return because ASSERT cannot
    // be used in a function that returns a value.
    auto check = [&]() -> bool {
      auto* popup = field->findChild<QFrame*>(QStringLiteral("dropDownList"));
      EXPECT_TRUE(popup && popup->isVisible());
      if (!popup) return false;
      // All three rectangles are taken in screen coordinates, since positions relative to
      // different parents could not be compared.
      const QRect list(popup->mapToGlobal(QPoint(0, 0)), popup->size());
      const QRect own(field->mapToGlobal(QPoint(0, 0)), field->size());
      const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
      EXPECT_FALSE(list.intersects(own));
      EXPECT_TRUE(area.contains(list)) << list.y() << "+" << list.height();
      return list.top() < own.top();
    };
    field->open();
    QCoreApplication::processEvents();
    const bool above = check();
    // The field is 50 high in a window of 320. At 10 there are 260 pixels below it, so the list
    // opens there. At 260 only 10 remain below, and at 150 there are 120 below against 150 above,
    // so both open upwards.
    EXPECT_EQ(above, c.top > 100);
    // The names holding a 1 are Industry 1, 10, 11 and 12. The shorter list might now fit below
    // the middle field, yet it has to stay on the side where it opened.
    QTest::keyClicks(field->searchField(), QStringLiteral("1"));  // four of the twelve
    QCoreApplication::processEvents();
    EXPECT_EQ(field->listed().size(), 4u);
    EXPECT_EQ(check(), above);
  }
}

// A position source that answers a request as the test says: with a position, an error, or
// not at all (the request then times out, as Qt's sources report it).
class ScriptedPositionSource : public QGeoPositionInfoSource {
 public:
  enum class Answer { position, error, silence };
  ScriptedPositionSource(Answer answer, QObject* parent) : QGeoPositionInfoSource(parent), answer_(answer) {}
  // No earlier position is offered, so the screen cannot answer the click from an old one.
  QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
  PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
  int minimumUpdateInterval() const override { return 0; }
  Error error() const override { return error_; }
  void startUpdates() override {}
  void stopUpdates() override {}
  void requestUpdate(int timeout) override {
    requested = timeout;
    // The answer comes later through the event loop, as a real source's would, which leaves the
    // test time to see the dialog open. Silence is reported as a time-out after 50 ms instead of
    // waiting out the requested time. The timer is tied to this object and dies with it.
    QTimer::singleShot(answer_ == Answer::silence ? 50 : 10, this, [this] {
      switch (answer_) {
        case Answer::position:
          emit positionUpdated(QGeoPositionInfo(QGeoCoordinate(18.52, 73.85), QDateTime::currentDateTime()));
          break;
        case Answer::error:
          error_ = AccessError;
          emit errorOccurred(error_);
          break;
        case Answer::silence:
          // Set before the signal goes out, so a handler that asks error() gets the same value.
          error_ = UpdateTimeoutError;
          emit errorOccurred(error_);
          break;
      }
    });
  }
  int requested = 0;

 private:
  Answer answer_;
  Error error_ = NoError;
};

TEST_F(SignInScreensTest, LocationThatCannotBeFetchedSaysSoAndKeepsTheForm) {
  struct Case {
    const char* what;
    std::optional<ScriptedPositionSource::Answer> source;  // none: this desktop has no position source
  } cases[] = {{"no position source", std::nullopt},
               {"the source fails", ScriptedPositionSource::Answer::error},
               {"no position in time", ScriptedPositionSource::Answer::silence},
               {"a position but no geocoding", ScriptedPositionSource::Answer::position}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value no request would carry, so a source that was never asked cannot pass for one that
    // was.
    int requestedTimeout = -1;
    auto previous = login::setPositionSourceFactory([&](QObject* parent) -> QGeoPositionInfoSource* {
      if (!c.source) return nullptr;
      auto* source = new ScriptedPositionSource(*c.source, parent);
      QObject::connect(source, &QObject::destroyed, [&, source] { requestedTimeout = source->requested; });
      return source;
    });
    auto* screen = open<login::CreateBusinessScreen>(routes::createBusinessScreen);
    QTest::keyClicks(screen->nameField(), QStringLiteral("Asha Traders"));
    auto* location = screen->findChild<QPushButton*>(QStringLiteral("useCurrentLocation"));
    ASSERT_TRUE(location);
    // Errors pile up over the cases, and each ends with the same text. Comparing the text alone
    // would be satisfied by the case before, so the wait also needs the count to grow, and the
    // exact count shows that the message came once.
    const size_t before = errors.size();
    QTest::mouseClick(location, Qt::LeftButton);
    auto* dialog = window.findChild<DialogOverlay*>(QStringLiteral("fetchingLocation"));
    ASSERT_TRUE(dialog);
    // Checked straight after the click: the dialog shows even where there is no position source,
    // and goes away once the failure is told.
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(waitUntil([&] { return errors.size() > before && lastError() == "Unable to fetch location"; }));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(errors.size(), before + 1);  // told once
    EXPECT_EQ(navigator->currentRoute(), routes::createBusinessScreen);
    EXPECT_EQ(screen->nameField()->text(), "Asha Traders");
    EXPECT_TRUE(screen->addressText()->text().isEmpty());
    // Objects released with deleteLater() wait for the event loop; this carries out their deletion
    // now, before the check below and while this pass's variables still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (c.source) { EXPECT_EQ(requestedTimeout, login::kLocationTimeoutMs); }
    login::setPositionSourceFactory(previous);
  }
}

TEST_F(SignInScreensTest, BackFromOnboardingLeavesForLoginKeepingTheVersion) {
  for (const char* route : {routes::createBusinessScreen, routes::backupRestore}) {
    // Puts a page underneath, so that a single route left at the end shows that going back cleared
    // the whole stack and did not merely pop one page.
    navigator->replaceAll(QString::fromLatin1(routes::dashboard));
    for (const char* k : {keys::userUUID, keys::phoneNumber, keys::dbVersion}) store().setString(k, "x");
    store().setBool(keys::setupFlag, false);
    store().setInt(keys::dbLastTimestamp, 5);
    sessionKeyStore().setSessionKey("key");
    QWidget* screen = nullptr;
    // Compared as std::string because two const char pointers would be compared by address, not by
    // their text.
    if (route == std::string(routes::createBusinessScreen)) {
      auto* s = open<login::CreateBusinessScreen>(route);
      screen = s;
      s->back();
    } else {
      // The false argument opens the screen as part of sign-in; inside the application its back
      // button returns to the page before instead of signing out.
      auto* s = open<backup::RestoreScreen>(route, false);
      screen = s;
      EXPECT_EQ(s->title(), "Restore");
      s->back();
    }
    ASSERT_TRUE(screen) << route;
    EXPECT_EQ(navigator->currentRoute(), routes::login) << route;
    EXPECT_EQ(navigator->routeNames().size(), 1u) << route;
    for (const char* k : {keys::userUUID, keys::phoneNumber, keys::setupFlag, keys::dbLastTimestamp})
      EXPECT_FALSE(store().contains(k)) << route << " " << k;
    EXPECT_FALSE(sessionKeyStore().sessionKey().has_value()) << route;
    EXPECT_EQ(store().getString(keys::dbVersion), "x") << route;
  }
}

TEST_F(SignInScreensTest, RestoreScreenOffersBackupsInTheApplicationAndAsksBeforeRestoring) {
  // Reads the titles a user would see. Visibility is asked relative to the screen, so rows hidden
  // by the screen itself are left out whatever its parents' state.
  auto rowTitles = [](QWidget* screen) {
    std::vector<std::string> out;
    for (auto* label : screen->findChildren<QLabel*>(QStringLiteral("rowTitle")))
      if (label->isVisibleTo(screen)) out.push_back(label->text().toStdString());
    return out;
  };
  // The server kept a backup of the user's (it said when, at sign-in).
  store().setInt(keys::dbLastTimestamp, 1'780'000'000'000);
  navigator->replaceAll(QString::fromLatin1(routes::dashboard));
  auto* inApp = open<backup::RestoreScreen>(routes::backupRestore, QVariant(QStringLiteral("not a flag")));
  ASSERT_TRUE(inApp);
  // The backups are listed once the worker has looked for them.
  const std::vector<std::string> inAppRows{"Backup data to our cloud", "Backup data in your device",
                                           "Cloud Back up found"};
  // The result is not checked here: if the rows never match, the comparison below fails and prints
  // what was shown.
  waitUntil([&] { return rowTitles(inApp) == inAppRows; });
  EXPECT_EQ(inApp->title(), "Backup & Restore");
  EXPECT_EQ(rowTitles(inApp), (std::vector<std::string>{"Backup data to our cloud", "Backup data in your device",
                                                         "Cloud Back up found"}));
  inApp->back();
  EXPECT_EQ(navigator->currentRoute(), routes::dashboard);

  store().setString(keys::phoneNumber, "9876543210");
  auto* onboarding = open<backup::RestoreScreen>(routes::backupRestore, false);
  waitUntil([&] { return !rowTitles(onboarding).empty(); });
  // At sign-in the two rows that make a backup are absent, so the cloud backup is entry 0 for the
  // tap below.
  EXPECT_EQ(rowTitles(onboarding), std::vector<std::string>{"Cloud Back up found"});
  onboarding->tapEntry(0);
  QCoreApplication::processEvents();
  auto dialogs = window.findChildren<DialogOverlay*>();
  ASSERT_EQ(dialogs.size(), 1);
  QPushButton* confirm = nullptr;
  for (auto* b : dialogs[0]->findChildren<QPushButton*>())
    if (b->text() == "Restore") confirm = b;
  ASSERT_TRUE(confirm);
  // Gives a request sent too early the time to arrive; without the pause the empty record would
  // prove little.
  kv::test::settleQuiet();
  EXPECT_TRUE(server.bodies("/user/business/restore").empty());  // nothing before the answer
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/business/restore").size() == 1; }));
  // The extra parentheses keep the macro from splitting the braces at their commas. The phone
  // number stored above is what names the user to the server.
  EXPECT_EQ(server.bodies("/user/business/restore")[0],
            (Json{{"mobile", "9876543210"}, {"businessUUID", ""}, {"dataString", ""}}));
  ASSERT_TRUE(waitUntil([&] { return restore.is<backup::ErrorState>(); }));
  EXPECT_EQ(lastError(), "Refused");
}

// Keys alone through sign-in: the login screen opens with the focus in the phone field (typed
// digits were lost), Enter asks for the code; the business form opens in its first field, Tab
// goes down it and its two lists are chosen by typing and Enter; Enter on Submit sends it.
TEST_F(SignInScreensTest, SignInAndSetUpAreWorkedByKeysAlone) {
  // Keyboard focus belongs to the active window, so without this focusWidget() could stay null and
  // the typed keys would have nowhere to go.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
  auto* login = open<login::LoginScreen>(routes::login);
  ASSERT_TRUE(login);
  waitUntil([&] { return QApplication::focusWidget() == login->mobileField(); });
  EXPECT_EQ(QApplication::focusWidget(), login->mobileField());
  // No widget is named, so the digits land in the phone field only if it really holds the focus.
  kv::test::type(QStringLiteral("9876543210"));
  EXPECT_EQ(login->mobileField()->text(), "9876543210");
  kv::test::press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/loginSignup").size() == 1u; }));

  fetchLists();
  auto* form = open<login::CreateBusinessScreen>(routes::createBusinessScreen);
  ASSERT_TRUE(form);
  // Lets the form finish opening, so that the focus read below is where it came to rest.
  kv::test::settleQuiet();
  QLineEdit* number = form->numberField();
  ASSERT_TRUE(number);
  EXPECT_EQ(QApplication::focusWidget(), number);
  kv::test::type(QStringLiteral("27ABCDE1234F1Z0"));
  kv::test::press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->nameField());
  kv::test::type(QStringLiteral("Asha Traders"));
  const auto lists = form->findChildren<login::BusinessIndustryDropDown*>();
  ASSERT_EQ(lists.size(), 2);
  // Tab reaches the first list; a choice hands the focus on to the next one.
  kv::test::press(Qt::Key_Tab);
  // The loop presses no Tab between the lists: after the first choice the focus must already be in
  // the second one.
  for (auto* list : lists) {
    QCoreApplication::processEvents();
    // The focus may sit on a child widget inside the drop-down, so the check asks for an ancestor
    // rather than for the list itself. The next line shows that arriving by key opens nothing.
    EXPECT_TRUE(list->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    kv::test::press(Qt::Key_Return);
    ASSERT_TRUE(QApplication::activePopupWidget());
    kv::test::press(Qt::Key_Down);
    kv::test::press(Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Which row was taken does not matter here; it is enough that the prompt has given way to a
    // chosen name.
    EXPECT_NE(list->shownText(), list == lists.front() ? "Select Organisation Type*" : "Select Industry Type*");
  }
  // On to Submit, and Enter presses it.
  auto* submit = form->findChild<QPushButton*>(QStringLiteral("submitButton"));
  // Other fields lie between the lists and the button. The limit of five steps makes an
  // unreachable button fail the check below instead of looping for ever.
  for (int step = 0; step < 5 && QApplication::focusWidget() != submit; ++step) kv::test::press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), submit);
  kv::test::press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return server.bodies("/user/business/setup").size() == 1; }));
  const Json sent = server.bodies("/user/business/setup")[0];
  EXPECT_EQ(sent["gstin"], "27ABCDE1234F1Z0");
  EXPECT_EQ(sent["businessName"], "Asha Traders");
}

}  // namespace
}  // namespace kv::app
