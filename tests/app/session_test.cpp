// The signed-in session through the whole root view against the stand-in server: what is loaded
// for one user and business never serves another, the main menu stands beside the screens only
// once the dashboard has loaded, and a logout whose upload failed can be called off.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <sqlite3.h>

#include "shell/ardeno_app.h"
#include "backup/recovery_screen.h"
#include "backup/restore_backup_bloc.h"
#include "builder/business_builder.h"
#include "data/session.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "db/file_fault.h"
#include "shell/formats.h"
#include "home/dashboard_bloc.h"
#include "home/home_drawer.h"
#include "login/login_bloc.h"
#include "shell/metadata_bloc.h"
#include "shell/my_app.h"
#include "platform/device.h"
#include "platform/key_value_store.h"
#include "platform/paths.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "support/foreign_books.h"
#include "support/stand_in.h"
#include "support/unwritable.h"
#include "widgets/chrome.h"
#include "support/wait_until.h"
#include "app/app_quiet.h"

namespace kv::app {
namespace {

namespace fs = std::filesystem;

using kv::test::waitUntil;

// A fresh machine: empty key-value store and database folder, the session key in memory, the
// stand-in server (one-time password fixed) named by the environment the root view reads, and
// the whole window at 960 by 640.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    kv::platform::setKeyValueStore({});
    setSessionKeyStore(std::make_shared<SessionKeyStore>(SessionKeyStore::Mode::memoryOnly));
    kv::platform::setApplicationDataFolder(appData);
    previousObserver = setSnackBarObserver([this](const QString& text, SnackBarTypes, int) { messages << text; });
    previousDevice = kv::platform::setDeviceIdentifierSource([] { return std::optional<std::string>("dev-1"); });
    qputenv("KV_SERVER_URL", QByteArray::fromStdString(server.baseUrl()));
    qputenv("KV_REACHABILITY_HOST", "localhost");
    savedType = AppService::deviceScreenType();
    AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  }
  // The program's window as start-up opens it, on "/home-screen".
  void start() {
    window = std::make_unique<MyApp>(nullptr);
    window->show();
  }
  ~SessionTest() override {
    window.reset();
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
    AppService::instance().setDeviceScreenType(savedType);
    qunsetenv("KV_SERVER_URL");
    qunsetenv("KV_REACHABILITY_HOST");
    setSnackBarObserver(previousObserver);
    kv::platform::setDeviceIdentifierSource(previousDevice);
    kv::platform::setApplicationDataFolder({});
    setSessionKeyStore({});
    kv::data::resetSession();
    kv::platform::setKeyValueStore({});  // the signed-in number and flags stay with this test
    fs::remove_all(appData);
  }

  ArdenoApp& root() { return window->root(); }
  login::LoginBloc& login() { return root().scope().read<login::LoginBloc>(); }
  MetaDataBloc& meta() { return root().scope().read<MetaDataBloc>(); }
  QString route() { return root().navigator().currentRoute(); }

  // Signs the mobile number in from the login screen, as a person does once it shows (the start-up
  // check's own route, or the logout's: a number sent sooner would see the check's route take the
  // place of its own); a new user then sets up a business, a known one lands on the restore screen.
  void signIn(const std::string& mobile, bool newUser) {
    ASSERT_TRUE(waitUntil([&] { return route() == routes::login; })) << "no login screen but " << route().toStdString();
    login().add<login::SendOtp>(mobile);
    ASSERT_TRUE(waitUntil([&] { return route() == routes::otpScreen; }));
    login().add<login::VerifyOtp>("123456");
    if (!newUser) {
      ASSERT_TRUE(waitUntil([&] { return route() == routes::backupRestore && login().is<login::AuthenticatedState>(); },
                            kv::test::kServerChainMs));
      return;
    }
    ASSERT_TRUE(waitUntil([&] { return route() == routes::createBusinessScreen; }));
    login::SetUpBusiness setup;
    setup.businessName = "Business of " + mobile;
    setup.constitutionId = login().constitutions().front().constitutionId.value();
    setup.industryId = login().industries().front().industryId.value();
    login().add(std::make_shared<const login::SetUpBusiness>(setup));
    waitForDashboard();
  }
  void waitForDashboard() {
    ASSERT_TRUE(waitUntil([&] {
      return route() == routes::dashboard && root().sidePanelShown() && meta().is<FetchedMetaDataState>();
    }, kv::test::kServerChainMs));
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
  }
  // With KV_SHOTS_DIR set, a picture of the window for looking at.
  void shot(const char* name) {
    const QByteArray dir = qgetenv("KV_SHOTS_DIR");
    if (dir.isEmpty() || !window) return;
    QCoreApplication::processEvents();
    window->grab().save(QString::fromUtf8(dir) + "/" + QString::fromLatin1(name));
  }
  std::string selectedBusiness() { return kv::data::selectedBusinessUuid().value_or(""); }

  // The main menu's "Logout" entry, then one of the dialog's buttons.
  QWidget* menuEntry(const QString& title) {
    for (QWidget* w : root().findChildren<QWidget*>(QStringLiteral("menuEntry")))
      if (w->property("title") == title && w->isVisible()) return w;
    return nullptr;
  }
  QPushButton* logoutButton(const char* name) {
    for (auto* b : window->findChildren<QPushButton*>(QString::fromLatin1(name)))
      if (b->isVisible()) return b;
    return nullptr;
  }
  void logOut() {
    QWidget* entry = menuEntry(QStringLiteral("Logout"));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logoutButton("logoutConfirm") != nullptr; }));
    logoutButton("logoutConfirm")->click();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::login; }));
    EXPECT_FALSE(root().sidePanelShown());
  }

  fs::path appData = kv::test::makeTempFolder("kv-appdata-");
  SnackBarObserver previousObserver;
  kv::platform::DeviceIdentifierSource previousDevice;
  QStringList messages;
  kv::test::StandIn server{std::string("123456")};
  kv::test::TempDatabase database;
  DeviceScreenType savedType{};
  std::unique_ptr<MyApp> window;
};

TEST_F(SessionTest, AnotherUsersRestoreBringsItsOwnDecimalPlacesAndSettings) {
  start();
  // B has a business with the default two places, backed up at logout.
  signIn("9000000002", true);
  const std::string businessB = selectedBusiness();
  logOut();

  // A works with three places and changes the party settings in memory, as the screens do.
  signIn("9000000001", true);
  const std::string businessA = selectedBusiness();
  ASSERT_NE(businessA, businessB);
  ASSERT_TRUE(kv::db::RE_ZARIRAROdb()
                  .executeWrite({"UPDATE setting_financial SET decimal_limit = 3 WHERE business_uuid = ?", {businessA}})
                  .success);
  meta().add<FetchMetaData>();
  ASSERT_TRUE(waitUntil([&] { return meta().is<FetchedMetaDataState>(); }));
  ASSERT_EQ(meta().decimalLimit(), 3);
  logOut();

  // B again on this machine: the restore screen has no menu beside it, not even A's.
  signIn("9000000002", false);
  EXPECT_FALSE(root().sidePanelShown());
  EXPECT_FALSE(home::appDashBoardBloc()->loaded());
  root().scope().read<backup::RestoreBackupBloc>().add<backup::RestoreBackup>(std::nullopt);
  waitForDashboard();

  EXPECT_EQ(selectedBusiness(), businessB);
  EXPECT_EQ(meta().decimalLimit(), 2);
  // Every module's settings are B's rows, so a save finds them.
  auto rows = kv::db::RE_ZARIRAROdb().queryRows("SELECT uuid FROM m_module_custom_setting WHERE business_uuid = ?",
                                                {businessB});
  std::set<std::string> ofB;
  for (const auto& row : rows) ofB.insert(kv::asText(row.value("uuid", Json())).value_or(""));
  ASSERT_FALSE(meta().moduleSettings.empty());
  for (const auto& m : meta().moduleSettings) EXPECT_TRUE(ofB.count(m.uuid.value_or(""))) << *m.moduleCode;
}

TEST_F(SessionTest, BackAfterAFailedLogoutUploadKeepsTheUserAndTheMenu) {
  start();
  signIn("9000000003", true);
  // The server no longer knows the key: the upload before logout is refused.
  sessionKeyStore().setSessionKey(std::string(64, 'a'));
  QWidget* entry = menuEntry(QStringLiteral("Logout"));
  ASSERT_NE(entry, nullptr);
  QTest::mouseClick(entry, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return logoutButton("logoutConfirm") != nullptr; }));
  shot("logout_question_960x640.png");
  logoutButton("logoutConfirm")->click();
  ASSERT_TRUE(waitUntil([&] { return login().is<login::LogoutBackupFailedState>() && logoutButton("logoutBack"); }));
  // The whole question and both buttons stand inside the dialog's card, inside the window, at
  // both desktop sizes.
  for (const QSize size : {QSize(960, 640), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    QCoreApplication::processEvents();
    QLabel* question = nullptr;
    for (auto* label : window->findChildren<QLabel*>(QStringLiteral("logoutQuestion")))
      if (label->isVisible()) question = label;
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->text().endsWith("Log out anyway?"));
    EXPECT_GE(question->height() + 1, question->heightForWidth(question->width())) << question->text().toStdString();
    QWidget* card = question->parentWidget();
    while (card && card->objectName() != QLatin1String("dialogCard")) card = card->parentWidget();
    ASSERT_NE(card, nullptr);
    const QRect cardArea(card->mapTo(window.get(), QPoint(0, 0)), card->size());
    EXPECT_TRUE(window->rect().contains(cardArea));
    for (QWidget* part : {static_cast<QWidget*>(question), static_cast<QWidget*>(logoutButton("logoutBack")),
                          static_cast<QWidget*>(logoutButton("logoutConfirm"))})
      EXPECT_TRUE(card->rect().contains(QRect(part->mapTo(card, QPoint(0, 0)), part->size()))) << part->objectName().toStdString();
    shot(size.width() == 960 ? "logout_failed_960x640.png" : "logout_failed_1280x800.png");
  }
  window->resize(960, 640);

  logoutButton("logoutBack")->click();
  ASSERT_TRUE(waitUntil([&] { return root().sidePanelShown(); }));
  EXPECT_TRUE(login().is<login::AuthenticatedState>());
  EXPECT_EQ(route(), routes::dashboard);
  EXPECT_NE(menuEntry(QStringLiteral("Logout")), nullptr);
  EXPECT_TRUE(kv::platform::keyValueStore()->contains(login::keys::phoneNumber));

  // Again, and this time out anyway.
  QTest::mouseClick(menuEntry(QStringLiteral("Logout")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return logoutButton("logoutConfirm") != nullptr; }));
  logoutButton("logoutConfirm")->click();
  ASSERT_TRUE(waitUntil([&] { return login().is<login::LogoutBackupFailedState>() && logoutButton("logoutConfirm"); }));
  logoutButton("logoutConfirm")->click();
  ASSERT_TRUE(waitUntil([&] { return route() == routes::login; }));
  EXPECT_FALSE(root().sidePanelShown());
  EXPECT_FALSE(kv::platform::keyValueStore()->contains(login::keys::phoneNumber));
}

// Start-up on a damaged book --------------------------------------------------------------------

class RecoveryTest : public SessionTest {
 protected:
  // A signed-in user's book on this computer, whose start-up check goes to the dashboard.
  void makeBook() {
    DatabaseWorker::instance().drain();
    kv::db::DatabaseModel::closeAll();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(kv::db::databasePath().string() + suffix));
    kv::server::NewBusiness business;
    business.name = "Asha Traders";
    business.gstin = "27ABCDE1234F1Z0";
    built = kv::server::BusinessDatabaseBuilder().create(kv::db::databasePath(), {kMobile, "Asha", "", {}}, business);
    auto& store = *kv::platform::keyValueStore();
    store.setString(login::keys::phoneNumber, kMobile);
    store.setString(login::keys::userUUID, built.userUuid);
    store.setString(login::keys::dbVersion, login::kCurrentDbVersion);
  }
  // Overwrites the schema page after the file's header: nothing in it can be read any more.
  static void damage(const fs::path& file) {
    kv::db::DatabaseModel::closeAll();
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    const std::string garbage(3000, '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  backup::DatabaseRecoveryScreen* recoveryScreen() {
    return qobject_cast<backup::DatabaseRecoveryScreen*>(root().navigator().currentWidget());
  }
  bool bookOpens() {
    try {
      return kv::asInteger(kv::db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM users")).value_or(0) == 1;
    } catch (const std::exception&) {
      return false;
    }
  }

  static constexpr const char* kMobile = "9876543210";
  kv::server::BuiltBusiness built;
};

// The copy buttons' texts, once the copies have been checked.
std::vector<std::string> copyTexts(backup::DatabaseRecoveryScreen& screen) {
  std::vector<std::string> out;
  for (QPushButton* b : screen.copyButtons()) out.push_back(b->text().toStdString());
  return out;
}

TEST_F(RecoveryTest, ADamagedBookOffersTheSoundPreviousCopyAndOpensIt) {
  makeBook();
  const fs::path book = kv::db::databasePath();
  const fs::path previous = kv::db::previousDatabasePath(book);
  fs::copy_file(book, previous);
  damage(book);
  start();
  ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
  auto* screen = recoveryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->findChild<QLabel*>("recoveryTitle")->text(), "Your books cannot be opened");
  // Nothing has been touched yet, and no engine text reached the screen.
  EXPECT_TRUE(fs::exists(previous));
  for (const QString& m : messages) EXPECT_FALSE(m.contains("malformed")) << m.toStdString();
  ASSERT_TRUE(waitUntil([&] { return screen->copiesListed(); }));
  ASSERT_EQ(screen->copyButtons().size(), 1u);
  EXPECT_TRUE(screen->copyButtons().front()->isVisible());
  EXPECT_TRUE(screen->copyButtons().front()->text().startsWith("Open the copy of Asha Traders saved "));
  EXPECT_TRUE(screen->fileButton()->isVisible());
  EXPECT_TRUE(screen->quitButton()->isVisible());
  shot("recovery_960x640.png");

  QTest::mouseClick(screen->copyButtons().front(), Qt::LeftButton);
  // The start-up check runs again on the copy and reaches the signed-in dashboard.
  ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard && root().sidePanelShown(); }));
  EXPECT_TRUE(bookOpens());
  EXPECT_EQ(kv::data::selectedBusinessUuid(), built.businessUuid);
  // The damaged file was kept apart from the good copies (the sound one it was replaced by stays
  // the newest good copy).
  ASSERT_EQ(kv::db::damagedCopies(book).size(), 1u);
  EXPECT_FALSE(kv::db::databaseFileFault(kv::db::damagedCopies(book).front()).empty());
  EXPECT_TRUE(kv::db::databaseFileFault(kv::db::previousDatabasePath(book)).empty());
}

// Only copies that would be taken are offered: sound, a business book, and (while someone is
// signed in) that user's. With nobody signed in any user's book may be taken, and each button
// says whose it is. Every copy offered opens.
TEST_F(RecoveryTest, EveryCopyOfferedIsOneThatOpensAndSaysWhoseBookItIs) {
  struct Case {
    const char* what;
    bool signedIn;
    std::vector<std::string> offered;  // the copies' businesses, newest first
  } cases[] = {
      {"signed in", true, {"Asha Traders", "Asha Traders"}},
      {"nobody signed in", false, {"Asha Traders", "Other Traders", "Asha Traders"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeBook();
    if (!c.signedIn) kv::platform::keyValueStore()->remove(login::keys::phoneNumber);
    const fs::path book = kv::db::databasePath();
    auto copyNamed = [&](const char* stamp) { return fs::path(book.string() + ".previous-" + stamp); };
    struct Copy {
      fs::path file;
      std::vector<std::uint8_t> bytes;
    };
    const std::vector<Copy> copies{
        {copyNamed("20261201-091500-000"), kv::test::fileBytes(book)},
        {copyNamed("20261203-091500-000"), kv::test::otherAccountsBooks(kMobile, built.userUuid).front().bytes},
        {copyNamed("20261205-091500-000"), kv::test::fileBytes(book)},
        {copyNamed("20261207-091500-000"), kv::test::foreignBooks().front().bytes},  // no business book
        {copyNamed("20261210-091500-000"), kv::test::fileBytes(book)},                // damaged below
    };
    for (const Copy& copy : copies)
      std::ofstream(copy.file, std::ios::binary)
          .write(reinterpret_cast<const char*>(copy.bytes.data()), static_cast<std::streamsize>(copy.bytes.size()));
    damage(copies.back().file);
    damage(book);
    start();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
    auto* screen = recoveryScreen();
    ASSERT_TRUE(waitUntil([&] { return screen->copiesListed(); }));
    std::vector<std::string> expected;
    for (const std::string& business : c.offered) expected.push_back("Open the copy of " + business + " saved ");
    const auto texts = copyTexts(*screen);
    shot(c.signedIn ? "recovery_copies_signed_in.png" : "recovery_copies_nobody.png");
    ASSERT_EQ(texts.size(), expected.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].rfind(expected[i], 0), 0u) << texts[i];
    // Named by the moment each was put aside.
    const auto fifth = std::chrono::sys_days(std::chrono::year(2026) / 12 / 5) + std::chrono::hours(9) +
                       std::chrono::minutes(15);
    EXPECT_EQ(QString::fromStdString(texts.front()),
              "Open the copy of Asha Traders saved " +
                  formatDateMillis(std::chrono::duration_cast<std::chrono::milliseconds>(fifth.time_since_epoch()).count(),
                                   dateAndTimeFormat));

    // Each one offered opens: the book is damaged again before the next is tried.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      if (i > 0) {
        window.reset();
        DatabaseWorker::instance().drain();
        damage(book);
        start();
        ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
        screen = recoveryScreen();
        ASSERT_TRUE(waitUntil([&] { return screen->copiesListed(); }));
        ASSERT_GT(screen->copyButtons().size(), i);
      }
      QTest::mouseClick(screen->copyButtons()[i], Qt::LeftButton);
      if (c.signedIn) {
        ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard && root().sidePanelShown(); }));
        EXPECT_TRUE(bookOpens());
      } else {
        // Nobody to open them for: the books are in place and the sign-in is next.
        ASSERT_TRUE(waitUntil([&] { return route() == routes::login; }));
        EXPECT_TRUE(kv::db::databaseFileFault(book).empty());
        EXPECT_TRUE(kv::db::businessBookProblem(book).empty());
      }
    }
    window.reset();
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
    kv::db::DatabaseModel::closeAll();
    for (const auto& copy : kv::db::previousCopies(book)) fs::remove(copy);
  }
}

// Copies put aside within one minute (restores one after another) are never offered under the
// same words: their buttons name the seconds too; a copy alone in its minute keeps the minute.
TEST_F(RecoveryTest, CopiesPutAsideWithinOneMinuteAreToldApart) {
  makeBook();
  const fs::path book = kv::db::databasePath();
  const char* stamps[] = {"20261205-091500-000", "20261205-091530-000", "20261207-101500-000"};
  for (const char* stamp : stamps) fs::copy_file(book, fs::path(book.string() + ".previous-" + stamp));
  damage(book);
  start();
  ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
  auto* screen = recoveryScreen();
  ASSERT_TRUE(waitUntil([&] { return screen->copiesListed(); }));
  const auto at = [](int day, int hour, int minute, int second) {
    const auto t = std::chrono::sys_days(std::chrono::year(2026) / 12 / day) + std::chrono::hours(hour) +
                   std::chrono::minutes(minute) + std::chrono::seconds(second);
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  const QString named = QStringLiteral("Open the copy of Asha Traders saved ");
  EXPECT_EQ(copyTexts(*screen),
            (std::vector<std::string>{(named + formatDateMillis(at(7, 10, 15, 0), dateAndTimeFormat)).toStdString(),
                                      (named + formatDateMillis(at(5, 9, 15, 30), dateAndSecondsFormat)).toStdString(),
                                      (named + formatDateMillis(at(5, 9, 15, 0), dateAndSecondsFormat)).toStdString()}));
  shot("recovery_copies_same_minute.png");
}

// A book damaged inside by another program (random bytes over pages after the first 4 KB):
// whether the start-up check meets the damage or a read after it (the user and business pages
// whole, the chart of accounts not), the recovery screen comes, never a stuck screen or a
// dashboard of placeholders.
TEST_F(RecoveryTest, ABookDamagedInsideLeadsToTheRecoveryScreenWhereverTheDamageIsRead) {
  struct Case {
    const char* what;
    std::string pages;  // which pages another program writes over
  } cases[] = {
      {"every page after the first", "all"},
      {"the chart of accounts' pages only", "chart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeBook();
    const fs::path book = kv::db::databasePath();
    const fs::path kept = fs::path(book.string() + ".previous-20261201-091500-000");
    fs::copy_file(book, kept, fs::copy_options::overwrite_existing);
    // Which pages, read before the damage (page numbers from 1); the damage is written by dd.
    std::vector<std::int64_t> pages;
    {
      kv::db::RE_ZARIRAROdb db;
      ASSERT_EQ(kv::asInteger(db.queryScalar("PRAGMA page_size")).value_or(0), 4096);
      if (c.pages == "all") {
        const auto count = kv::asInteger(db.queryScalar("PRAGMA page_count")).value_or(0);
        for (std::int64_t page = 2; page <= count; ++page) pages.push_back(page);
      } else {
        for (const Json& row : db.queryRows("SELECT pageno FROM dbstat WHERE name = 'chart_of_accounts'"))
          pages.push_back(kv::asInteger(row["pageno"]).value_or(0));
        // The user and the business stay readable, and so does the schema.
        EXPECT_EQ(db.queryScalar("SELECT count(1) FROM users"), 1);
      }
      ASSERT_FALSE(pages.empty());
    }
    kv::db::DatabaseModel::closeAll();
    for (std::size_t i = 0; i < pages.size();) {
      // Runs of neighbouring pages in one write.
      std::size_t j = i + 1;
      while (j < pages.size() && pages[j] == pages[j - 1] + 1) ++j;
      const std::string command = "dd if=/dev/urandom of='" + book.string() + "' bs=4096 seek=" +
                                  std::to_string(pages[i] - 1) + " count=" + std::to_string(j - i) +
                                  " conv=notrunc status=none";
      ASSERT_EQ(std::system(command.c_str()), 0);
      i = j;
    }

    start();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }, 20000));
    EXPECT_FALSE(root().sidePanelShown());
    auto* screen = recoveryScreen();
    ASSERT_TRUE(waitUntil([&] { return screen->copiesListed(); }));
    ASSERT_EQ(screen->copyButtons().size(), 1u);
    for (const QString& m : messages) EXPECT_FALSE(m.contains("malformed")) << m.toStdString();
    QTest::mouseClick(screen->copyButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard && root().sidePanelShown(); }));
    waitForDashboard();
    EXPECT_TRUE(bookOpens());
    EXPECT_EQ(route(), routes::dashboard);
    window.reset();
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
    kv::db::DatabaseModel::closeAll();
    for (const auto& copy : kv::db::previousCopies(book)) fs::remove(copy);
  }
}

// The book damaged while the program runs (another program writes over its pages): the first
// screen the user opens from the menu that reads the damaged pages leads to the recovery screen,
// the menu gone, instead of a screen that never fills.
TEST_F(RecoveryTest, ABookDamagedWhileTheProgramRunsLeadsToTheRecoveryScreen) {
  makeBook();
  const fs::path book = kv::db::databasePath();
  fs::copy_file(book, fs::path(book.string() + ".previous-20261201-091500-000"), fs::copy_options::overwrite_existing);
  start();
  waitForDashboard();
  std::int64_t pages = 0;
  {
    std::ifstream in(book, std::ios::binary | std::ios::ate);
    pages = static_cast<std::int64_t>(in.tellg()) / 4096;
  }
  ASSERT_GT(pages, 1);
  const std::string command = "dd if=/dev/urandom of='" + book.string() + "' bs=4096 seek=1 count=" +
                              std::to_string(pages - 1) + " conv=notrunc status=none";
  ASSERT_EQ(std::system(command.c_str()), 0);

  auto* drawer = root().findChild<home::HomeDrawer*>();
  ASSERT_TRUE(drawer);
  // The items' pages were never read since the start: the first look at them meets the damage.
  QWidget* items = nullptr;
  for (QWidget* row : drawer->findChildren<QWidget*>(QStringLiteral("menuEntry")))
    if (row->property("title").toString() == QLatin1String("Inventory")) items = row;
  ASSERT_TRUE(items && items->isVisible());
  QTest::mouseClick(items, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }, 20000)) << route().toStdString();
  EXPECT_FALSE(root().sidePanelShown());
  auto* screen = recoveryScreen();
  ASSERT_TRUE(waitUntil([&] { return screen->copiesListed(); }));
  ASSERT_EQ(screen->copyButtons().size(), 1u);
  QTest::mouseClick(screen->copyButtons().front(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard && root().sidePanelShown(); }));
  EXPECT_TRUE(bookOpens());
  window.reset();
  DatabaseWorker::instance().drain();
  QCoreApplication::processEvents();
  kv::db::DatabaseModel::closeAll();
  for (const auto& copy : kv::db::previousCopies(book)) fs::remove(copy);
}

TEST_F(RecoveryTest, WithoutASoundCopyOnlyBackupsAndQuitAreOfferedAndABadFileChangesNothing) {
  struct Case {
    const char* what;
    bool copy;         // an earlier copy beside the book
    bool copyDamaged;  // and it fails its check too
  } cases[] = {{"no copy", false, false}, {"damaged copy", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeBook();
    const fs::path book = kv::db::databasePath();
    const fs::path previous = kv::db::previousDatabasePath(book);
    fs::remove(previous);
    if (c.copy) fs::copy_file(book, previous);
    if (c.copyDamaged) damage(previous);
    damage(book);
    start();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
    auto* screen = recoveryScreen();
    ASSERT_TRUE(waitUntil([&] { return screen->copiesListed(); }));
    EXPECT_TRUE(screen->copyButtons().empty());
    EXPECT_EQ(screen->cloudButton()->text(), "Sign in to restore the cloud backup");  // no session key here

    // A file that is no book leaves everything as it was and says so.
    const fs::path junk = appData / "junk.db";
    std::ofstream(junk) << "not a database";
    const auto before = fs::file_size(book);
    screen->restoreFromFile(junk);
    ASSERT_TRUE(waitUntil([&] { return screen->statusText().startsWith("The books were not restored: "); }));
    EXPECT_EQ(route(), routes::databaseRecovery);
    EXPECT_EQ(fs::file_size(book), before);
    EXPECT_TRUE(screen->fileButton()->isEnabled());
    window.reset();
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
  }
}

TEST_F(RecoveryTest, TheCloudBackupOfTheSignedInUserReplacesTheDamagedBook) {
  // The server holds this user's backup: made by signing up on another machine.
  start();
  signIn(kMobile, true);
  const std::string business = selectedBusiness();
  window.reset();
  DatabaseWorker::instance().drain();
  damage(kv::db::databasePath());
  start();
  ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
  auto* screen = recoveryScreen();
  EXPECT_EQ(screen->cloudButton()->text(), "Restore the cloud backup");
  screen->cloudButton()->click();
  ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard && root().sidePanelShown(); }));
  EXPECT_TRUE(bookOpens());
  EXPECT_EQ(selectedBusiness(), business);
}

// A table of the book that cannot be brought up to date at open leads to the recovery screen with
// the reason, and the book stays as it was; a copy offered opens.
TEST_F(RecoveryTest, ATableThatCannotBeBroughtUpToDateLeadsToTheRecoveryScreenWithTheReason) {
  makeBook();
  const fs::path book = kv::db::databasePath();
  fs::copy_file(book, kv::db::previousDatabasePath(book));
  // Another program changed a table's column and left a table in the way of bringing it back.
  kv::db::DatabaseModel::closeAll();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(book.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "ALTER TABLE party_group RENAME COLUMN audit_uuid TO audit_old; "
                           "ALTER TABLE party_group ADD COLUMN audit_uuid blob; "
                           "CREATE TABLE _party_group_old (id integer primary key)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const auto before = kv::test::fileBytes(book);
  start();
  ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
  auto* screen = recoveryScreen();
  EXPECT_EQ(screen->findChild<QLabel*>("recoveryTitle")->text(), "Your books cannot be opened");
  const QString text = screen->findChild<QLabel*>("recoveryText")->text();
  EXPECT_TRUE(text.startsWith("Kv Lumo could not bring your books up to date for this version")) << text.toStdString();
  EXPECT_TRUE(text.contains("party_group")) << text.toStdString();
  EXPECT_FALSE(text.contains("damaged")) << text.toStdString();
  ASSERT_TRUE(waitUntil([&] { return screen->copiesListed(); }));
  ASSERT_EQ(screen->copyButtons().size(), 1u);
  shot("recovery_out_of_date.png");
  kv::db::DatabaseModel::closeAll();
  EXPECT_EQ(kv::test::fileBytes(book), before);
  QTest::mouseClick(screen->copyButtons().front(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard && root().sidePanelShown(); }));
  EXPECT_TRUE(bookOpens());
}

// A sound book that cannot be written is not called damaged: the screen says it cannot be
// written and why, offers no replacement, and once it can be written again "Try again" opens it.
TEST_F(RecoveryTest, ABookThatCannotBeWrittenIsSaidSoWithoutReplacements) {
  makeBook();
  const fs::path book = kv::db::databasePath();
  fs::copy_file(book, kv::db::previousDatabasePath(book));
  kv::db::DatabaseModel::closeAll();
  const auto before = kv::test::fileBytes(book);
  {
    kv::test::Unwritable locked(book);
    if (!locked) GTEST_SKIP() << "the book cannot be made unwritable here";
    start();
    ASSERT_TRUE(waitUntil([&] { return route() == routes::databaseRecovery; }));
    auto* screen = recoveryScreen();
    EXPECT_EQ(screen->findChild<QLabel*>("recoveryTitle")->text(), "Your books cannot be written");
    const QString text = screen->findChild<QLabel*>("recoveryText")->text();
    EXPECT_TRUE(text.contains(QString::fromStdString(book.string()))) << text.toStdString();
    EXPECT_TRUE(text.contains("not damaged")) << text.toStdString();
    EXPECT_TRUE(screen->copyButtons().empty());
    EXPECT_FALSE(screen->cloudButton()->isVisible());
    EXPECT_FALSE(screen->fileButton()->isVisible());
    ASSERT_NE(screen->retryButton(), nullptr);
    EXPECT_TRUE(screen->retryButton()->isVisible());
    EXPECT_TRUE(screen->quitButton()->isVisible());
    kv::test::settleQuiet();
    EXPECT_TRUE(screen->copyButtons().empty());
    shot("recovery_cannot_write.png");
    EXPECT_EQ(kv::test::fileBytes(book), before);
    EXPECT_TRUE(kv::db::damagedCopies(book).empty());
  }
  // Writable again.
  QTest::mouseClick(recoveryScreen()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return route() == routes::dashboard && root().sidePanelShown(); }));
  EXPECT_TRUE(bookOpens());
  EXPECT_EQ(kv::db::previousCopies(book).size(), 1u);
}

// The first row of a query, each value as text ("" for NULL).
std::vector<std::string> firstRowAsText(sqlite3* db, const std::string& sql) {
  std::vector<std::string> row;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return row;
  if (sqlite3_step(statement) == SQLITE_ROW)
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* text = sqlite3_column_text(statement, i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
  sqlite3_finalize(statement);
  return row;
}

// A settings row that cannot be read never stops the start: the window opens with its menu, says
// once what could not be read, and uses the defaults.
TEST_F(RecoveryTest, AnUnreadableSettingsRowIsSaidOnceAndTheWindowOpensWithItsMenu) {
  struct Case {
    const char* what;
    const char* sql;
    const char* named;
  } cases[] = {
      {"an invoice settings row cut short",
       "UPDATE m_module_custom_setting SET current_json = substr(current_json, 1, 40) WHERE module_code = 'INV'",
       "the Sales Invoice settings"},
      {"purchase invoice settings whose both texts are cut short",
       "UPDATE m_module_custom_setting SET current_json = substr(current_json, 1, 40), "
       "default_json = substr(default_json, 1, 40) WHERE module_code = 'PBL'",
       "the Purchase Invoice settings"},
      {"party settings that are no JSON", "UPDATE m_module_custom_setting SET current_json = '{\"a\":' WHERE module_code = 'PARTY'",
       "the Party settings"},
      // A rate that cannot be read is left out, never offered as a rate of 0%.
      {"a GST rate whose rate is no number", "UPDATE m_gst_rate SET rate = 'abc' WHERE name = 'GST 18%'", "the GST rates"},
      {"a TDS rate whose rate is no number", "UPDATE m_tds_rate SET rate = 'ten' WHERE id = (SELECT MIN(id) FROM m_tds_rate)",
       "the TDS rates"},
      // A financial settings value that cannot be read takes its default; the rest of the row
      // (here a round-off type) stays in force.
      {"a decimal limit that is no number", "UPDATE setting_financial SET decimal_limit = 'abc', round_off_type = 'UPWARD'",
       "the Decimal Limit of the financial settings"},
      // (Each case names something else: a text is said once in a run.)
      {"a decimal limit past the places an amount holds, and a year start that is no date",
       "UPDATE setting_financial SET decimal_limit = 9, fy_start_date = 'later', round_off_type = 'UPWARD'",
       "the Decimal Limit of the financial settings and the FY Start Date of the financial settings"},
      {"a decimal limit of two and a half, and a book start that is no date",
       "UPDATE setting_financial SET decimal_limit = 2.5, book_start_date = '1 April', round_off_type = 'UPWARD'",
       "the Decimal Limit of the financial settings and the Book Start Date of the financial settings"},
      {"a book start date that is no date",
       "UPDATE setting_financial SET book_start_date = 'soon', round_off_type = 'UPWARD'",
       "the Book Start Date of the financial settings"},
      {"both, and a year start that is a blob",
       "UPDATE setting_financial SET decimal_limit = 'abc', book_start_date = 'soon', fy_start_date = x'00ff', "
       "round_off_type = 'UPWARD'",
       "the Decimal Limit of the financial settings, the Book Start Date of the financial settings and the FY Start "
       "Date of the financial settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeBook();
    const bool financial = std::string(c.named).find("financial settings") != std::string::npos;
    const std::string storedFinancial = "SELECT quote(decimal_limit), quote(book_start_date), quote(fy_start_date), "
                                        "round_off_type FROM setting_financial";
    std::vector<std::string> before;
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(kv::db::databasePath().c_str(), &db), SQLITE_OK);
      char* error = nullptr;
      ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
      ASSERT_GT(sqlite3_changes(db), 0);
      if (financial) before = firstRowAsText(db, storedFinancial);
      sqlite3_close(db);
    }
    messages.clear();
    start();
    waitForDashboard();
    EXPECT_TRUE(root().sidePanelShown());
    EXPECT_NE(menuEntry(QStringLiteral("Logout")), nullptr);
    int said = 0;
    for (const QString& m : messages)
      if (m.startsWith("Some of your settings could not be read")) {
        ++said;
        EXPECT_TRUE(m.contains(QString::fromLatin1(c.named))) << m.toStdString();
      }
    EXPECT_EQ(said, 1);
    // Back to the dashboard (the lists are read again): not said again.
    meta().add<ResetData>();
    meta().add<FetchMetaData>();
    ASSERT_TRUE(waitUntil([&] { return meta().is<FetchedMetaDataState>(); }));
    said = 0;
    for (const QString& m : messages) said += m.startsWith("Some of your settings could not be read") ? 1 : 0;
    EXPECT_EQ(said, 1);
    if (financial) {
      // The book goes on at 2 places and without the dates, here and in the data layer alike.
      EXPECT_EQ(meta().decimalLimit(), 2);
      EXPECT_EQ(kv::data::decimalLimit(), 2);
      EXPECT_EQ(kv::data::financialSettings().round_off_type, std::optional<std::string>("UPWARD"));
      EXPECT_EQ(meta().financialSetting.roundOffType, std::optional<std::string>("UPWARD"));
      if (std::string(c.named).find("Book Start") != std::string::npos) {
        EXPECT_EQ(kv::data::financialSettings().book_start_date, std::nullopt);
      }
      if (std::string(c.named).find("FY Start") != std::string::npos) {
        EXPECT_EQ(kv::data::financialSettings().fy_start_date, std::nullopt);
      }
    }
    if (std::string(c.named) == "the GST rates") {
      EXPECT_FALSE(meta().gstRates.empty());
      for (const auto& rate : meta().gstRates) EXPECT_NE(rate.name, std::optional<std::string>("GST 18%"));
    }
    if (std::string(c.named) == "the Sales Invoice settings") {
      // Its editor opens with the settings the module came with.
      ASSERT_NE(meta().moduleSetting("INV"), nullptr);
      EXPECT_TRUE(meta().moduleSetting("INV")->currentJsonList.is_null());
      EXPECT_FALSE(meta().moduleSetting("INV")->defaultJsonList.empty());
      shot("unreadable_settings.png");
    }
    window.reset();
    DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
    if (financial) {
      // The stored settings are left as they are.
      kv::db::DatabaseModel::closeAll();
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(kv::db::databasePath().c_str(), &db), SQLITE_OK);
      EXPECT_EQ(firstRowAsText(db, storedFinancial), before);
      sqlite3_close(db);
    }
  }
}

}  // namespace
}  // namespace kv::app
