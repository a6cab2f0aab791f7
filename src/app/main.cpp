// Kv Lumo: prepares the application and its window, records the version and the device
// identifier in the key-value store and starts the root view.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "shell/ardeno_app.h"
#include "shell/connectivity.h"
#include "shell/database_worker.h"
#include "documents/editor_screen.h"
#include "documents/listing_views.h"
#include "shell/my_app.h"
#include "shell/session_key_store.h"
#include "shell/screen_type.h"
#include "shell/single_instance.h"
#include "shell/snack_bar.h"
#include "shell/startup.h"
#include "shell/theme.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#ifdef KV_APP_SESSION
#include "app_session.h"  // the benchmark's session through the window (bench/app_session.sh)
#endif

// The allocator (jemalloc, where the program is linked with it) keeps the pages freed by a screen
// that read a large list only a second, not ten, and hands them back at once once they are given
// up; two arenas, one for the window's thread and one for the database worker's, instead of four
// per core each holding freed pages of its own. A large book's lists (a hundred thousand parties,
// fifty thousand items) come and go as their screens open and close: this keeps the process about
// a fifth smaller, at no cost to the screens' speed.
extern "C" {
// NOLINTNEXTLINE: the name and type jemalloc reads its options from.
const char* malloc_conf = "narenas:2,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

int main(int argc, char** argv) {
  // A business's dates are India's, whatever the machine's zone: before Qt reads the zone.
  kv::platform::useIndiaTime();
  QApplication app(argc, argv);
  // The desktop's data folder of the application is named after it alone: ~/.local/share/KvLumo.
  QApplication::setApplicationName(QStringLiteral("KvLumo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kv Lumo"));
  QApplication::setApplicationVersion(QStringLiteral(KV_APP_VERSION));
  kv::app::initResources();
  kv::app::applyTheme(app);
  app.setWindowIcon(QIcon(kv::app::iconPath(QStringLiteral("app_icon"))));

  // Screens of the libraries above the shell add their routes before the root view is built.
  kv::app::documents::registerDocumentRoutes(kv::app::ArdenoApp::routeTable());
  kv::app::documents::registerListingRoutes(kv::app::ArdenoApp::routeTable());

  // A message that ends the start: on the console for whoever started the program, and shown.
  auto cannotStart = [](const std::string& text) {
    kv::platform::debugLog("Kv Lumo cannot start: " + text);
    QMessageBox::warning(nullptr, QStringLiteral("Kv Lumo"), QString::fromStdString(text));
    return 1;
  };
  // One data folder, whatever folder the program was started from.
  if (std::string problem = kv::app::prepareFolders(); !problem.empty()) return cannotStart(problem);
  // One running copy per data folder: a second start brings the first one's window forward.
  kv::app::SingleInstance instance(kv::platform::applicationDataFolder());
  switch (instance.claim()) {
    case kv::app::SingleInstance::Claim::first:
      break;
    case kv::app::SingleInstance::Claim::broughtForward:
      return 0;
    case kv::app::SingleInstance::Claim::openElsewhere:
      return cannotStart(kv::app::kBooksOpenElsewhere);
    case kv::app::SingleInstance::Claim::cannotWrite:
      return cannotStart(instance.problem());
  }
  // This copy holds the data folder: a change set's working file left by one that ended during
  // an upload is nobody's now.
  kv::app::removeChangeSetsLeftBehind();
  // So is what it left of a book coming in, a copy or a result being written, or a share.
  kv::app::removeWorkingFilesLeftBehind();
  // A book left where earlier versions kept it comes into the data folder (said once the window
  // is up).
  const std::string moved = kv::app::moveInFormerBook();
  // A log beside the book that is not its own never reaches it.
  const std::string setApart = kv::app::setApartStrayLog();
  auto store = kv::app::openKeyValueStore();
  kv::app::recordStartValues(*store, KV_APP_VERSION);
  // Files made before the data folder was its owner's only (and the lock and settings just made).
  kv::app::tightenDataFolder();
  // The secret store is asked for the session key now, so that its answer comes while the window
  // is made and drawn; the start-up check waits for it.
  kv::app::sessionKeyStore().load(nullptr, {});

  // The window opens where it was left (at its minimum size the first time); its screen type is
  // known before the first view is built.
  kv::app::AppService::instance().setDeviceScreenType(kv::app::deviceScreenTypeFromSize(kv::app::MyApp::openingSize()));
  kv::app::MyApp window{nullptr};
#ifdef KV_APP_SESSION
  kv::bench::startAppSession(window);
#endif
  window.show();
  window.raise();
  window.activateWindow();
  for (const std::string& said : {moved, setApart})
    if (!said.empty())
      QTimer::singleShot(0, &window, [said] {
        kv::app::showSnackBar(nullptr, QString::fromStdString(said), kv::app::SnackBarTypes::info, 15);
      });
  instance.onShowRequested([&window] {
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
  });

  const int code = app.exec();
  // The window has gone: whatever still runs ends with it, within seconds, so that the next start
  // never finds the books "already open" without a window.
  return kv::app::endRun(code);
}
