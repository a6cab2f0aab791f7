// One person signs out and another signs in on the same window, then the window is resized across
// its size classes: through the real window system on a private X server (keys and clicks through
// XTEST), against the stand-in server on 127.0.0.1. The screens built for the first user must not
// be reached by the second user's rebuilds; an error at sign-in stays until the next key.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/app_quiet.h"
#include "app/x_window.h"
#include "db/database.h"
#include "home/home_drawer.h"
#include "home/home_screen.h"
#include "platform/device.h"
#include "platform/key_value_store.h"
#include "platform/paths.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "support/stand_in.h"
#include "support/temp_database.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

class UserSwitch : public ::testing::Test {
 public:
  void SetUp() override {
    if (!xServerRunning) GTEST_SKIP() << "no X server (Xvfb and openbox: scripts/setup installs them)";
    input_ = XInput::instance();
    if (!input_) GTEST_SKIP() << "no XTEST on the display";
    appData_ = makeTempFolder("kv-userswitch-");
    platform::setApplicationDataFolder(appData_);
    database_ = std::make_unique<TempDatabase>();
    platform::setKeyValueStore({});
    app::setSessionKeyStore(std::make_shared<app::SessionKeyStore>(app::SessionKeyStore::Mode::memoryOnly));
    previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("user-switch"); });
    server_ = std::make_unique<StandIn>(std::string("123456"));
    qputenv("KV_SERVER_URL", QByteArray::fromStdString(server_->baseUrl()));
    qputenv("KV_REACHABILITY_HOST", "localhost");
  }

  void TearDown() override {
    if (!input_) return;
    window_.reset();
    quiet();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app::DatabaseWorker::instance().drain();
    server_.reset();
    database_.reset();
    app::setSessionKeyStore({});
    platform::setDeviceIdentifierSource(previousDevice_);
    qunsetenv("KV_SERVER_URL");
    qunsetenv("KV_REACHABILITY_HOST");
    platform::setApplicationDataFolder({});
    std::error_code ignored;
    std::filesystem::remove_all(appData_, ignored);
    app::AppService::instance().setDeviceScreenType(app::DeviceScreenType::unidentified);
  }

  bool start(QSize size) {
    registerProgramRoutes();
    app::AppService::instance().setDeviceScreenType(app::deviceScreenTypeFromSize(size));
    window_ = std::make_unique<app::MyApp>(nullptr);
    window_->resize(size);
    window_->show();
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get(), 30000)) return false;
    input_->sync();
    return waitFor([this] { return route() == QLatin1String(app::routes::login); });
  }

  QString route() { return window_->root().navigator().currentRoute(); }
  QWidget* page() { return window_->root().navigator().currentWidget(); }
  app::SnackBarHost* bar() { return window_->findChild<app::SnackBarHost*>(); }

  // Waits for a state that comes from outside the application's own work (the stand-in server's
  // answer on its socket) or follows from it.
  template <typename F>
  bool waitFor(F&& condition, int ms = 20000) {
    return waitUntil([&] { return condition(); }, ms);
  }
  // Waits until the application and the window manager are through with what was sent.
  static void quiet() { settleQuiet(); }

  void key(int qtKey, int times = 1) {
    for (int i = 0; i < times; ++i) input_->key(qtKey);
    input_->sync();
    quiet();
  }
  void type(const QString& text) {
    input_->type(text, 15);
    input_->sync();
    quiet();
  }
  void click(QWidget* w) {
    input_->click(w);
    input_->sync();
    quiet();
  }

  // The mobile number and its code typed on the sign-in screens (the code's sixth digit sends it).
  void signIn(const QString& mobile) {
    ASSERT_EQ(route(), QLatin1String(app::routes::login));
    auto* number = qobject_cast<QLineEdit*>(shownChild(page(), QStringLiteral("mobileNumber")));
    ASSERT_TRUE(number);
    click(number);
    type(mobile);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::otpScreen); })) << route().toStdString();
    quiet();
  }
  void typeCode() { type(QString::fromStdString(server_->lastOtp())); }

  // A new user's business by keys: PAN, its number, the name and the first entry of each list.
  void setUpBusiness(const QString& name, const QString& pan) {
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::createBusinessScreen); }))
        << route().toStdString();
    quiet();
    key(Qt::Key_Backtab);
    key(Qt::Key_Right);  // PAN
    key(Qt::Key_Tab);
    type(pan);
    key(Qt::Key_Tab);
    type(name);
    key(Qt::Key_Tab);
    for (int list = 0; list < 2; ++list) {
      key(Qt::Key_Return);
      ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; })) << "list " << list << " did not open";
      key(Qt::Key_Down);
      key(Qt::Key_Return);
    }
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::dashboard) && window_->root().sidePanelShown(); }))
        << route().toStdString();
    app::DatabaseWorker::instance().drain();
    quiet();
  }

  app::home::HomeDrawer* menu() {
    for (auto* d : window_->findChildren<app::home::HomeDrawer*>())
      if (d->isVisible()) return d;
    return nullptr;
  }
  QWidget* menuEntry(const QString& title) {
    if (!menu()) return nullptr;
    for (QWidget* tile : menu()->findChildren<QWidget*>(QStringLiteral("menuEntry")))
      if (tile->isVisible() && tile->property("title").toString() == title) return tile;
    return nullptr;
  }
  QAbstractButton* shownButton(const char* name) {
    for (auto* b : window_->findChildren<QAbstractButton*>(QString::fromLatin1(name)))
      if (b->isVisible()) return b;
    return nullptr;
  }

  // "Logout" in the main menu, then the dialog's confirmation: the book goes to the cloud first.
  void logOut() {
    QWidget* entry = menuEntry(QStringLiteral("Logout"));
    ASSERT_TRUE(entry);
    click(entry);
    ASSERT_TRUE(waitFor([this] { return shownButton("logoutConfirm") != nullptr; }));
    click(shownButton("logoutConfirm"));
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::login); }, 60000)) << route().toStdString();
    quiet();
  }

  // The window is drawn at its new size with what a signed-in person sees: the menu beside the
  // page on desktop sizes (its business name the signed-in one's), the page itself, and the
  // screen shows what the page and the menu draw.
  void expectDrawn(const NamedSize& size, const QString& business) {
    SCOPED_TRACE(size.name);
    ASSERT_EQ(window_->size(), size.size);
    ASSERT_TRUE(page() && page()->isVisible());
    QString why;
    EXPECT_TRUE(screenShowsWidget(page(), &why)) << why.toStdString();
    if (!app::isDesktop(app::AppService::deviceScreenType())) return;
    ASSERT_TRUE(window_->root().sidePanelShown()) << "no menu beside the page";
    ASSERT_TRUE(menu());
    auto* name = menu()->findChild<QLabel*>(QStringLiteral("drawerBusinessName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), business);
    EXPECT_TRUE(screenShowsWidget(menu(), &why)) << why.toStdString();
  }

  XInput* input_ = nullptr;
  std::filesystem::path appData_;
  std::unique_ptr<TempDatabase> database_;
  std::unique_ptr<StandIn> server_;
  std::unique_ptr<app::MyApp> window_;
  platform::DeviceIdentifierSource previousDevice_;
};

// A signs in and sets up a business, looks at the party list and the dashboard, and signs out;
// B signs in (a wrong code first: its error stays drawn until B's next key) with a business of
// their own; then the window crosses the size classes on the dashboard and on a listing. No
// crash, each screen drawn at each size with B's business in the menu.
TEST_F(UserSwitch, AnotherUserThenEverySizeClassOnTheDashboardAndAListing) {
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  signIn(QStringLiteral("9876543210"));
  typeCode();
  setUpBusiness(QStringLiteral("Asha Traders"), QStringLiteral("ABCDE1234F"));
  // A's screens: a listing, the dashboard again, a size class crossed.
  click(menuEntry(QStringLiteral("Party")));
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); }));
  click(menuEntry(QStringLiteral("Dashboard")));
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::dashboard); }));
  ASSERT_TRUE(input_->resize(window_.get(), kFullHd.size));
  quiet();
  ASSERT_TRUE(input_->resize(window_.get(), kLaptop.size));
  quiet();
  logOut();
  if (HasFatalFailure()) return;

  // B, with a wrong code first: the error is said and stays until B's next key.
  signIn(QStringLiteral("9123456780"));
  type(QStringLiteral("111111"));
  ASSERT_TRUE(waitFor([this] { return bar() && bar()->isVisible() && bar()->currentType() == app::SnackBarTypes::error; }))
      << "no error for a wrong code";
  const QString said = bar()->currentText();
  // What is under test is a time: the error outlasts any bar's own time (a few seconds) and
  // stays until the next key. A person's pause, then whatever it set off is let through.
  quiet();
  pauseFor(6000);
  quiet();
  ASSERT_EQ(route(), QLatin1String(app::routes::otpScreen));
  EXPECT_TRUE(bar()->isVisible()) << "the error went before the next action";
  EXPECT_EQ(bar()->currentText(), said);
  QString why;
  auto* text = bar()->findChild<QLabel*>(QStringLiteral("snackBarText"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(screenShowsWidget(text, &why)) << why.toStdString();
  key(Qt::Key_Backspace, 6);
  EXPECT_FALSE(bar()->isVisible()) << "the error stayed after the next key";
  typeCode();
  setUpBusiness(QStringLiteral("Bala Stores"), QStringLiteral("BCDEF2345G"));
  if (HasFatalFailure()) return;
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT business_name FROM user_business").get<std::string>(), "Bala Stores");

  // Every size class on B's dashboard, then on B's party list.
  const QString business = QStringLiteral("Bala Stores");
  for (const NamedSize& size : {kFullHd, kMinimum, kLaptop}) {
    ASSERT_TRUE(input_->resize(window_.get(), size.size)) << size.name;
    quiet();
    ASSERT_EQ(route(), QLatin1String(app::routes::dashboard));
    expectDrawn(size, business);
  }
  click(menuEntry(QStringLiteral("Party")));
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); }));
  for (const NamedSize& size : {kFullHd, kMinimum, kTall, kLaptop}) {
    ASSERT_TRUE(input_->resize(window_.get(), size.size)) << size.name;
    quiet();
    ASSERT_EQ(route(), QLatin1String(app::routes::partyScreen));
    expectDrawn(size, business);
  }
  // Back to the dashboard by the menu, and across the classes once more.
  click(menuEntry(QStringLiteral("Dashboard")));
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::dashboard); }));
  for (const NamedSize& size : {kFullHd, kMinimum}) {
    ASSERT_TRUE(input_->resize(window_.get(), size.size)) << size.name;
    quiet();
    expectDrawn(size, business);
  }
  EXPECT_TRUE(window_->isVisible());
}

}  // namespace
}  // namespace kv::test
