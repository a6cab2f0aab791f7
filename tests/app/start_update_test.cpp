// A start that brings the book's schema up to date, through the real window on an X server: the
// splash stays while the book goes to the server from a working copy beside it; Alt+F4 and "Yes"
// by keys close the window while the server has not answered yet. The copy goes with the window,
// the book and its stored version stay as they were, and the next start sends the book again and
// opens the dashboard.
#include <httplib.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include "app/x_window.h"
#include "db/database.h"
#include "login/login_bloc.h"
#include "platform/json.h"
#include "platform/key_value_store.h"
#include "shell/api_service.h"
#include "shell/connectivity.h"
#include "shell/database_worker.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/session_key_store.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;
namespace keys = app::login::keys;

// A server whose schema update answers only once the test lets it, and the bodies it received.
class HeldSchemaServer {
 public:
  HeldSchemaServer() {
    http_.Post("/user/business/updateSchema", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      bodies_.push_back(req.body);
      answered_.wait(lock, [this] { return released_; });
      res.set_content(
          R"({"status":200,"message":"Database is up to date","data":{"user":{"dataString":"","dbVersion":")" +
              std::string(app::login::kCurrentDbVersion) + R"("}}})",
          "application/json");
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::yield();
  }
  ~HeldSchemaServer() {
    release();
    http_.stop();
    thread_.join();
  }
  QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(port_); }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    answered_.notify_all();
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable answered_;
  bool released_ = false;
  std::vector<std::string> bodies_;
};

class StartUpdate : public XWindowTest {
 protected:
  // The book's file as another program reads it (its log folded in).
  static std::string bookBytes() {
    return app::DatabaseWorker::instance().call<std::string>([] {
      db::DatabaseModel::closeAll();
      std::ifstream in(db::databasePath(), std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    });
  }
  static bool noWorkingCopy() {
    const fs::path sync = app::changeSetFolder().toStdString();
    return !fs::exists(sync) || fs::is_empty(sync);
  }
};

TEST_F(StartUpdate, AQuitWhileTheBookGoesLeavesItAsItWasAndTheNextStartSendsItAgain) {
  HeldSchemaServer server;
  qputenv("KV_SERVER_URL", server.url());
  auto store = platform::keyValueStore();
  store->remove(keys::dbVersion);  // as after a logout, or with the books of an older version
  app::sessionKeyStore().setSessionKey("a-session-key");
  const std::string before = bookBytes();

  registerProgramRoutes();
  app::AppService::instance().setDeviceScreenType(app::deviceScreenTypeFromSize(kLaptop.size));
  window_ = std::make_unique<app::MyApp>(nullptr);
  window_->resize(kLaptop.size);
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), 30000));
  input().sync();
  // The book went whole; the server holds its answer: the splash, the working copy beside the book.
  ASSERT_TRUE(waitUntil([&] { return server.bodies().size() == 1; }));
  const std::string sent = server.bodies().front();
  EXPECT_EQ(route(), QLatin1String(app::routes::homeScreen));
  EXPECT_FALSE(noWorkingCopy());

  // Alt+F4 through the window manager; the plain question answered "Yes" by keys.
  input().key(Qt::Key_F4, Qt::AltModifier);
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return !window().closeDialogs().isEmpty(); })) << "no question after Alt+F4";
  QWidget* dialog = window().closeDialogs().back();
  auto* title = dialog->findChild<QLabel*>(QStringLiteral("closeDialogTitle"));
  ASSERT_TRUE(title);
  QString why;
  EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(title, &why); })) << why.toStdString();
  EXPECT_EQ(title->text(), QStringLiteral("Are you sure you want to close Kv Lumo?"));
  input().key(Qt::Key_Tab);
  input().key(Qt::Key_Return);
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return !window().isVisible(); })) << "the window stayed after Yes";
  window_.reset();
  quiet();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(waitUntil([&] { return noWorkingCopy(); })) << "the working copy stayed after the window";
  EXPECT_FALSE(store->contains(keys::dbVersion));
  // The book as it was when it went (what the start itself wrote at its opening included), and
  // the body the JSON of it: nothing was written after the copy.
  const std::string after = bookBytes();
  EXPECT_GE(after.size(), before.size());
  const Json body = Json::parse(sent, nullptr, false);
  ASSERT_TRUE(body.is_object() && body.contains("dataString")) << sent.substr(0, 200);
  EXPECT_TRUE(body["dataString"].get<std::string>() == QByteArray::fromStdString(after).toBase64().toStdString())
      << "the server received " << sent.size() << " bytes for a book of " << after.size();
  EXPECT_EQ(body["mobile"], store->getString(keys::phoneNumber).value_or(""));

  // The server answers now; the next start sends the book again and opens the dashboard.
  server.release();
  window_ = signedInWindow(kLaptop.size);
  ASSERT_TRUE(window_) << "no dashboard at the next start";
  EXPECT_EQ(server.bodies().size(), 2u);
  EXPECT_GE(server.bodies().back().size(), sent.size());
  EXPECT_EQ(store->getString(keys::dbVersion), std::optional<std::string>(app::login::kCurrentDbVersion));
  EXPECT_TRUE(waitUntil([&] { return noWorkingCopy(); }));
}

}  // namespace
}  // namespace kv::test
