// A first day with the program by keys alone, through the real window system: the program's window
// on a private X server with a window manager, every key sent through the server (XTEST) and no
// mouse event at all. Sign-in against the stand-in server on 127.0.0.1, a PAN-only business, a
// customer, an item and a sale invoice of it; at the end the figures the screens show are read
// back and set against the book read with plain SQL.
#include <gtest/gtest.h>


#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/x_window.h"
#include "db/database.h"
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
#include "support/stand_in.h"
#include "support/temp_database.h"

namespace kv::test {
namespace {

class FirstDay : public ::testing::Test {
 public:
  void SetUp() override {
    if (!xServerRunning) GTEST_SKIP() << "no X server (Xvfb and openbox: scripts/setup installs them)";
    input_ = XInput::instance();
    if (!input_) GTEST_SKIP() << "no XTEST on the display";
    appData_ = makeTempFolder("kv-firstday-");
    platform::setApplicationDataFolder(appData_);
    database_ = std::make_unique<TempDatabase>();
    platform::setKeyValueStore({});
    app::setSessionKeyStore(std::make_shared<app::SessionKeyStore>(app::SessionKeyStore::Mode::memoryOnly));
    previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("first-day"); });
    server_ = std::make_unique<StandIn>(std::string("123456"));
    qputenv("KV_SERVER_URL", QByteArray::fromStdString(server_->baseUrl()));
    qputenv("KV_REACHABILITY_HOST", "localhost");
  }

  void TearDown() override {
    if (!input_) return;
    window_.reset();
    settle(0);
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

  // The program's window as it starts on a machine without a user: the sign-in.
  bool start(QSize size) {
    registerProgramRoutes();
    app::AppService::instance().setDeviceScreenType(app::deviceScreenTypeFromSize(size));
    window_ = std::make_unique<app::MyApp>(nullptr);
    window_->resize(size);
    window_->show();
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get())) return false;
    input_->sync();
    return waitFor([this] { return route() == QLatin1String(app::routes::login); });
  }

  QString route() { return window_->root().navigator().currentRoute(); }

  template <typename F>
  bool waitFor(F&& condition, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
      if (clock.elapsed() > ms) return false;
      settle(50);
    }
    return true;
  }

  // Keys, each through the X server, then until the program has handled them.
  void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) input_->key(qtKey, modifiers);
    input_->sync();
    settle(150);
  }
  void type(const QString& text) {
    input_->type(text, 15);
    input_->sync();
    settle(150);
  }

  // The widget with the keyboard focus, described for the messages.
  static QString focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return QStringLiteral("(nothing)");
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->placeholderText() + QStringLiteral(" = ") + e->text();
    if (text.isEmpty()) text = w->property("title").toString();
    if (text.isEmpty()) text = w->accessibleName();
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
    QWidget* p = w->parentWidget();
    if (p) out += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('#') + p->objectName();
    if (!text.isEmpty()) out += QStringLiteral(" \"%1\"").arg(text.left(40));
    return out;
  }

  // The focus is on the widget named `name` (or one inside it, or one whose hint starts with it).
  static bool focusIs(const QString& name) {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (w->objectName() == name || w->property("title").toString() == name) return true;
      if (auto* e = qobject_cast<QLineEdit*>(w); e && !name.isEmpty() && e->placeholderText().startsWith(name)) return true;
    }
    return false;
  }

  // The text a visible table on the page shows in the row holding `name`, all its cells joined.
  QString shownRow(const QString& name) {
    QWidget* page = window_->root().navigator().currentWidget();
    for (auto* view : page->findChildren<QAbstractItemView*>()) {
      if (!view->isVisible() || !view->model()) continue;
      const QAbstractItemModel* m = view->model();
      for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
        if (cells.join(QLatin1Char(' ')).contains(name)) return cells.join(QStringLiteral(" | "));
      }
    }
    return {};
  }

  XInput* input_ = nullptr;
  std::filesystem::path appData_;
  std::unique_ptr<TempDatabase> database_;
  std::unique_ptr<StandIn> server_;
  std::unique_ptr<app::MyApp> window_;
  platform::DeviceIdentifierSource previousDevice_;
};

// Sign-in, a PAN-only business, the main menu, the party list and a customer with an opening
// balance, every step by keys through the X server; the error bar of a missing PIN code puts the
// focus on that field. At the end the party list shows the customer with the balance the book
// holds (read with plain SQL), and the business is the one typed.
TEST_F(FirstDay, SignInABusinessAndACustomerByKeysAlone) {
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  ASSERT_TRUE(focusIs(QStringLiteral("mobileNumber"))) << focused().toStdString();
  type(QStringLiteral("9876543210"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::otpScreen); })) << route().toStdString();
  settle(300);
  // The code's sixth digit sends it.
  type(QString::fromStdString(server_->lastOtp()));
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::createBusinessScreen); }))
      << route().toStdString();
  settle(500);

  // The business: PAN chosen by the arrow inside the radio group, its lists by Enter and Down.
  ASSERT_TRUE(focusIs(QStringLiteral("registrationNumber"))) << focused().toStdString();
  key(Qt::Key_Backtab);
  key(Qt::Key_Right);
  ASSERT_TRUE(focusIs(QStringLiteral("kindPAN"))) << focused().toStdString();
  key(Qt::Key_Tab);
  ASSERT_TRUE(focusIs(QStringLiteral("Enter PAN"))) << focused().toStdString();
  type(QStringLiteral("ABCDE1234F"));
  key(Qt::Key_Tab);
  type(QStringLiteral("Asha Traders"));
  key(Qt::Key_Tab);
  for (int list = 0; list < 2; ++list) {
    key(Qt::Key_Return);
    ASSERT_TRUE(QApplication::activePopupWidget()) << "list " << list << " did not open; " << focused().toStdString();
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_FALSE(QApplication::activePopupWidget());
  }
  key(Qt::Key_Tab);
  ASSERT_TRUE(focusIs(QStringLiteral("submitButton"))) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::dashboard); })) << route().toStdString();
  settle(800);

  // F10 to the menu, down to "Party", Enter.
  key(Qt::Key_F10);
  ASSERT_TRUE(focusIs(QStringLiteral("Dashboard"))) << focused().toStdString();
  for (int i = 0; i < 12 && !focusIs(QStringLiteral("Party")); ++i) key(Qt::Key_Down);
  ASSERT_TRUE(focusIs(QStringLiteral("Party"))) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); })) << route().toStdString();
  settle(500);
  // From the search, Tab to "+", Enter.
  key(Qt::Key_Tab);
  ASSERT_TRUE(focusIs(QStringLiteral("floatingButton"))) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::addPartyScreen); })) << route().toStdString();
  settle(500);

  // The customer: PAN, name, code and an opening balance.
  ASSERT_TRUE(focusIs(QStringLiteral("Enter PAN"))) << focused().toStdString();
  type(QStringLiteral("AAAPL1234C"));
  for (int i = 0; i < 10 && !focusIs(QStringLiteral("Party Name")); ++i) key(Qt::Key_Tab);
  ASSERT_TRUE(focusIs(QStringLiteral("Party Name"))) << focused().toStdString();
  type(QStringLiteral("Ravi Stores"));
  key(Qt::Key_Tab);
  type(QStringLiteral("C001"));
  for (int i = 0; i < 8 && !focusIs(QStringLiteral("Opening Balance")); ++i) key(Qt::Key_Tab);
  ASSERT_TRUE(focusIs(QStringLiteral("Opening Balance"))) << focused().toStdString();
  type(QStringLiteral("1500.50"));
  // Enter saves; the PIN code is missing: the error stays and the focus goes to its field.
  key(Qt::Key_Return);
  settle(300);
  ASSERT_EQ(route(), QLatin1String(app::routes::addPartyScreen));
  ASSERT_TRUE(focusIs(QStringLiteral("Enter PIN Code"))) << focused().toStdString();
  type(QStringLiteral("560001"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); })) << route().toStdString();
  app::DatabaseWorker::instance().drain();
  settle(500);

  // What the book holds, read apart from the program.
  db::RE_ZARIRAROdb book;
  const auto business = book.queryRows("SELECT business_name, pan, gstin FROM user_business");
  ASSERT_EQ(business.size(), 1u);
  EXPECT_EQ(business[0]["business_name"], "Asha Traders");
  EXPECT_EQ(business[0]["pan"], "ABCDE1234F");
  EXPECT_TRUE(business[0]["gstin"].is_null() || business[0]["gstin"] == "");
  const auto parties = book.queryRows(
      "SELECT name, party_code, pan, customer, opening_balance FROM party WHERE is_deleted = 0 AND name = 'Ravi Stores'");
  ASSERT_EQ(parties.size(), 1u);
  EXPECT_EQ(parties[0]["party_code"], "C001");
  EXPECT_EQ(parties[0]["pan"], "AAAPL1234C");
  EXPECT_EQ(parties[0]["customer"], 1);
  EXPECT_DOUBLE_EQ(parties[0]["opening_balance"].get<double>(), 1500.50);
  // What the party list shows: the customer with that balance.
  const QString row = shownRow(QStringLiteral("Ravi Stores"));
  EXPECT_TRUE(row.contains(QStringLiteral("1,500.50"))) << row.toStdString();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
}  // namespace kv::test
