// The window tests that go through a real X server: each run of the program starts its own Xvfb
// with openbox on it and runs its QApplication there (the xcb platform), so that keys, clicks and
// resizes come as the window system delivers them and the screen can be read back. Listing the
// cases (CTest's discovery) starts no server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QTemporaryDir>

#include "app/app_quiet.h"
#include "app/x_input.h"
#include "app/x_server.h"
#include "shell/database_worker.h"
#include "shell/session_key_store.h"
#include "shell/theme.h"

namespace kv::test {
// Whether this run has its X server (a run without one fails before any case; a listing has none).
bool xServerRunning = false;
}  // namespace kv::test

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  std::unique_ptr<kv::test::XServer> server;
  if (!listing && !kv::test::XServer::available()) {
    // A window case that cannot have its X server fails: skipped cases would read as passed in a
    // run that counts them.
    std::fprintf(stderr, "No X server: Xvfb and openbox are needed (scripts/setup installs them)\n");
    return 1;
  }
  if (!listing) {
    // Room for the widest size (1920 x 1080) and for a window taller than wide.
    server = std::make_unique<kv::test::XServer>(2400, 1500);
    if (!server->display().empty()) {
      setenv("DISPLAY", server->display().c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      kv::test::xServerRunning = true;
    } else {
      std::fprintf(stderr, "No X server: %s\n", server->failure().c_str());
      return 1;
    }
  }
  if (!kv::test::xServerRunning) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // No session manager, no desktop settings of the user's own.
  unsetenv("SESSION_MANAGER");
  QTemporaryDir home;
  if (home.isValid()) {
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  }
  int status = 0;
  {
    QApplication app(argc, argv);
    // The text cursor stays drawn: what the screen shows does not depend on the moment it is read.
    QApplication::setCursorFlashTime(0);
    kv::app::initResources();
    kv::app::applyTheme(app);
    // The application is quiet only once the window manager is too, and the server's windows and
    // focus are the ones Qt believes in.
    if (kv::test::xServerRunning)
      if (kv::test::XInput* input = kv::test::XInput::instance())
        kv::test::windowSystemRoundTrip() = [input] {
          std::string why;
          if (!input->managerSync(20000, &why)) return why;
          input->sync();
          return input->windowsDisagree();
        };
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
    // A run asked for cases that found none ran nothing: that is no pass (a shard may be empty).
    const bool sharded = std::getenv("GTEST_TOTAL_SHARDS") != nullptr;
    if (!listing && !sharded && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
      std::fprintf(stderr, "No case matched the filter: nothing ran\n");
      status = 1;
    }
    kv::app::setSessionKeyStore({});
    kv::app::DatabaseWorker::instance().stop();
  }
  return status;
}
