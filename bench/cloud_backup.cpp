// A book's cloud backup and its restore as the application runs them, against a running server:
// the book copied on the database worker and sent in pieces, each answered before the next; then
// (with --restore) brought back in pieces into a working file and put in the book's place. The
// process's peak memory (VmHWM) is read before and reset between the steps, so each step's own
// peak is told. Prints one line:
//   cloud-backup <MB> MB book: open peak <MiB>; backup <ms> ms, <pieces> pieces, peak <MiB>;
//   restore <ms> ms, peak <MiB> MiB
// or "cloud-backup failed: <reason>" (exit status 1).
//
// With --schema, the schema update's request of a start instead (the book sent to
// "/user/business/updateSchema" and answered), as the start sends it: from a copy, its text made
// as it goes out. Prints one line:
//   schema-update <MB> MB book: open peak <MiB>; from a copy <ms> ms, peak <MiB>
//   [; whole text <ms> ms, peak <MiB>]
//
// usage: kv_cloud_backup --book FOLDER --server URL --key SESSIONKEY --mobile MOBILE [--restore]
//                        [--whole] [--schema]
//   FOLDER holds the book as RE_ZARIRARO.db (a copy: --restore replaces it); the key is one the
//   server issued to MOBILE, the user of the book (sign in with curl against `kv_server
//   --fixed-otp`). --whole also reads the book whole as Base64 text, as a backup did before it was
//   sent from a copy, and tells that step's peak; with --schema, it also sends the schema update
//   as it went before it was sent from a copy (the book read whole as Base64 text, then posted),
//   after the other (the peak is reset between them, but not what the allocator keeps).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "backup/restore_backup_bloc.h"
#include "db/database.h"
#include "db/value.h"
#include "platform/key_value_store.h"
#include "platform/paths.h"
#include "shell/api_service.h"
#include "shell/database_file.h"
#include "shell/database_worker.h"
#include "shell/session_key_store.h"
#include "signed_in_bench.h"

namespace {

// The process's peak resident memory since the last reset, in MiB.
long peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return -1;
}
// Starts the peak afresh from what the process holds now.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

[[noreturn]] void fail(const std::string& why) {
  std::printf("cloud-backup failed: %s\n", why.c_str());
  std::fflush(stdout);
  std::_Exit(1);
}

// The book read whole as Base64 text on the database worker, as a backup and the schema update
// did before they were sent from a copy (kept here to measure against).
void readDatabaseBase64(QObject* context, std::function<void(std::string)> done,
                        std::function<void(const std::string&)> failed) {
  kv::app::DatabaseWorker::instance().run<std::string>(
      context,
      [] {
        const auto path = kv::db::databasePath();
        kv::db::DatabaseModel::close(path);  // folds the log into the file
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("The file " + path.string() + " cannot be opened");
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
      },
      std::move(done), std::move(failed));
}

// Runs the event loop until `finished` is set.
void waitFor(QCoreApplication& app, const bool& finished) {
  while (!finished) app.processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string book = kv::bench::argument(argc, argv, "--book");
  const std::string server = kv::bench::argument(argc, argv, "--server");
  const std::string key = kv::bench::argument(argc, argv, "--key");
  const std::string mobile = kv::bench::argument(argc, argv, "--mobile");
  if (book.empty() || server.empty() || key.empty() || mobile.empty()) {
    std::fprintf(stderr,
                 "usage: kv_cloud_backup --book FOLDER --server URL --key SESSIONKEY --mobile MOBILE [--restore] "
                 "[--whole] [--schema]\n");
    return 2;
  }
  setenv("KV_SERVER_URL", server.c_str(), 1);
  QCoreApplication app(argc, argv);
  const kv::bench::SignedInBench signedIn(book, key);
  using namespace kv::app;
  auto online = [](QObject*, std::function<void(bool)> done) { done(true); };

  // The book is opened (and its totals brought up to date) before anything is measured.
  DatabaseWorker::instance().call<bool>([] {
    kv::db::RE_ZARIRAROdb().open();
    return true;
  });
  const double megabytes = static_cast<double>(std::filesystem::file_size(kv::db::databasePath())) / 1e6;
  const long openPeak = peakMiB();

  if (kv::bench::flag(argc, argv, "--schema")) {
    const std::string business =
        DatabaseWorker::instance().call<std::string>([mobile] {
          return kv::asText(kv::db::RE_ZARIRAROdb().queryScalar("SELECT default_business FROM users WHERE mobile = ?",
                                                                 {kv::Json(mobile)}))
              .value_or("");
        });
    ApiService api(ApiSettings::fromEnvironment(), online);
    auto answered = [](bool& finished) {
      return [&finished](const kv::Json& user) {
        if (!user.is_object() || !user.contains("dbVersion")) fail("the schema update's answer is not one: " + user.dump());
        finished = true;
      };
    };
    auto failed = [](const ApiError& e) { fail("the schema update failed: " + errorText(e)); };
    resetPeak();
    QElapsedTimer took;
    took.start();
    bool finished = false;
    postBookForSchemaUpdate(api, mobile, business, &app, answered(finished), failed);
    waitFor(app, finished);
    const qint64 copyMs = took.elapsed();
    const long copyPeak = peakMiB();
    std::printf("schema-update %.1f MB book: open peak %ld MiB; from a copy %lld ms, peak %ld MiB", megabytes, openPeak,
                static_cast<long long>(copyMs), copyPeak);
    if (kv::bench::flag(argc, argv, "--whole")) {
      resetPeak();
      took.restart();
      finished = false;
      readDatabaseBase64(
          &app,
          [&](std::string text) {
            api.makePostRequest(QStringLiteral("/user/business/updateSchema"), databaseExchange(mobile, business, text),
                                &app, answered(finished), failed);
          },
          [&](const std::string& why) { fail("the book was not read whole: " + why); });
      waitFor(app, finished);
      std::printf("; whole text %lld ms, peak %ld MiB", static_cast<long long>(took.elapsed()), peakMiB());
    }
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(0);
  }

  long wholePeak = -1;
  if (kv::bench::flag(argc, argv, "--whole")) {
    resetPeak();
    bool finished = false;
    std::size_t length = 0;
    readDatabaseBase64(
        &app,
        [&](std::string text) {
          length = text.size();
          finished = true;
        },
        [&](const std::string& why) { fail("the book was not read whole: " + why); });
    waitFor(app, finished);
    wholePeak = peakMiB();
    if (length == 0) fail("the book read whole is empty");
  }

  resetPeak();
  LoginService upload(ApiSettings::fromEnvironment(), online);
  int pieces = 0;
  QObject::connect(&upload.client(), &ApiService::uploadProgress, &app, [&](qint64, qint64) { ++pieces; });
  QElapsedTimer took;
  took.start();
  bool backedUp = false;
  snapshotDatabase(
      &app,
      [&](std::shared_ptr<const BookSnapshot> copy) {
        upload.sendDbToStorage(
            mobile, std::move(copy), &app,
            [&](const kv::Json& envelope) {
              if (envelope.value("status", 0) != 200) fail("the server refused the backup: " + envelope.dump());
              backedUp = true;
            },
            [&](const ApiError& e) { fail("the backup failed: " + errorText(e)); });
      },
      [&](const std::string& why) { fail("the book was not copied: " + why); });
  waitFor(app, backedUp);
  const qint64 backupMs = took.elapsed();
  const long backupPeak = peakMiB();

  qint64 restoreMs = -1;
  long restorePeak = -1;
  if (kv::bench::flag(argc, argv, "--restore")) {
    resetPeak();
    ApiService api(ApiSettings::fromEnvironment(), online);
    took.restart();
    bool restored = false;
    backup::restoreCloudBackup(
        api, mobile, &app, [&] { restored = true; }, [&](const std::string& why) { fail("the restore failed: " + why); });
    waitFor(app, restored);
    DatabaseWorker::instance().drain();
    restoreMs = took.elapsed();
    restorePeak = peakMiB();
  }

  std::printf("cloud-backup %.1f MB book: open peak %ld MiB", megabytes, openPeak);
  if (wholePeak >= 0) std::printf("; read whole as Base64 peak %ld MiB", wholePeak);
  std::printf("; backup %lld ms, %d pieces, peak %ld MiB", static_cast<long long>(backupMs), pieces, backupPeak);
  if (restoreMs >= 0) std::printf("; restore %lld ms, peak %ld MiB", static_cast<long long>(restoreMs), restorePeak);
  std::printf("\n");
  std::fflush(stdout);
  std::_Exit(0);
}
