// The first synchronisation of a book as the application runs it: the change set collected on a
// thread and a connection of its own and sent in pieces, each answered before the next, to a
// running server. Meanwhile a small read goes to the database worker every 50 ms, as a screen's
// would, and the longest it waited is reported. Prints one line:
//   first-sync <ms> ms, <pieces> pieces, worker wait <ms> ms at most, peak <MiB> MiB
// or "first-sync failed: <reason>" (exit status 1).
//
// usage: kv_first_sync --book FOLDER --server URL --key SESSIONKEY
//   FOLDER holds the book as RE_ZARIRARO.db; the key is one the server issued (sign in with
//   curl against `kv_server --fixed-otp`).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "data/data_sync.h"
#include "db/database.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "shell/connectivity.h"
#include "shell/database_worker.h"
#include "shell/session_key_store.h"
#include "signed_in_bench.h"

namespace {

long peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string book = kv::bench::argument(argc, argv, "--book");
  const std::string server = kv::bench::argument(argc, argv, "--server");
  const std::string key = kv::bench::argument(argc, argv, "--key");
  if (book.empty() || server.empty() || key.empty()) {
    std::fprintf(stderr, "usage: kv_first_sync --book FOLDER --server URL --key SESSIONKEY\n");
    return 2;
  }
  setenv("KV_SERVER_URL", server.c_str(), 1);
  QCoreApplication app(argc, argv);
  const kv::bench::SignedInBench signedIn(book, key);
  using namespace kv::app;

  // The book is opened (and its totals brought up to date) before the clock starts.
  kv::db::RE_ZARIRAROdb().open();

  auto& checker = InternetConnectivityChecker::instance();
  QElapsedTimer took;
  qint64 longestWait = 0;
  int pieces = 0;
  bool sending = false;
  std::string failure;
  QObject::connect(&checker, &InternetConnectivityChecker::syncProgress, &app,
                   [&](InternetConnectivityChecker::SyncStage stage, int answered, qint64, qint64) {
                     if (stage == InternetConnectivityChecker::SyncStage::sending) {
                       sending = true;
                       pieces = answered;
                     }
                     if (stage != InternetConnectivityChecker::SyncStage::idle) return;
                     if (kv::data::lastSyncDate(*kv::platform::keyValueStore()) == 0)
                       failure = sending ? "the server did not take the change set" : "the change set was not collected";
                     app.quit();
                   });
  // A screen's small read every 50 ms: how long the worker keeps it waiting.
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, &app, [&] {
    auto asked = std::make_shared<QElapsedTimer>();
    asked->start();
    DatabaseWorker::instance().run<bool>(
        &app, [] { return kv::db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM party").is_number(); },
        [asked, &longestWait](bool) { longestWait = std::max(longestWait, asked->elapsed()); });
  });
  took.start();
  probe.start(50);
  checker.initNetworkListener();
  QTimer::singleShot(60 * 60 * 1000, &app, [&] {
    failure = "no end within an hour";
    app.quit();
  });
  app.exec();
  if (!failure.empty()) {
    std::printf("first-sync failed: %s\n", failure.c_str());
    std::fflush(stdout);
    std::_Exit(1);
  }
  std::printf("first-sync %lld ms, %d pieces, worker wait %lld ms at most, peak %ld MiB\n",
              static_cast<long long>(took.elapsed()), pieces, static_cast<long long>(longestWait), peakMiB());
  std::fflush(stdout);
  std::_Exit(0);
}
