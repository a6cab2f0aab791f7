// A program that ends during a party import, run by the import tests: it opens the book in
// FOLDER as signing in leaves it (USER's BUSINESS selected), starts the import of FILE, and once
// the import has come as far as STEP says, quits as the program does when its window closes (the
// event loop ends, the application says it is about to quit, the database worker stops). Prints
// "quit reading N" or "quit saving N" (rows read, parties written) and "ended" last.
//   kv_import_quit_child FOLDER USER BUSINESS FILE STEP      (STEP: reading, saving)
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "data/session.h"
#include "db/database.h"
#include "db/records.h"
#include "parties/import_party.h"
#include "shell/database_worker.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s FOLDER USER BUSINESS FILE reading|saving\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  using namespace kv;
  db::setDatabaseFolder(argv[1]);
  data::SessionValues session = data::SessionValues::initial();
  session.currentUser = db::User().select().uuid().equals(std::string(argv[2])).toSingleOrDefault();
  session.selectedBusiness = db::User_busines().select().business_uuid().equals(std::string(argv[3])).toSingleOrDefault();
  if (auto settings = db::Setting_financial().select().business_uuid().equals(std::string(argv[3])).toSingle())
    session.financialSettings = *settings;
  data::replaceSession(session);

  const QString file = QString::fromLocal8Bit(argv[4]);
  const bool whileSaving = std::strcmp(argv[5], "saving") == 0;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  auto* run = app::partyimport::ImportRun::start({file, folder + "/1.xlsx", folder + "/2.xlsx", folder + "/3.xlsx"}, {}, 2);
  bool quitting = false;
  QObject::connect(run, &app::partyimport::ImportRun::progressed, &app, [&] {
    const auto p = run->progress();
    const bool there = whileSaving ? p.storing && p.stored >= 1000 : !p.storing && p.read >= 2000;
    if (!there || quitting) return;
    quitting = true;
    std::printf("quit %s %d\n", whileSaving ? "saving" : "reading", whileSaving ? p.stored : p.read);
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  QObject::connect(run, &app::partyimport::ImportRun::finished, &app, [](const QVariantMap&, const QString& message) {
    std::printf("finished before the quit: %s\n", message.toUtf8().constData());
    QCoreApplication::exit(1);
  });
  const int status = app.exec();
  app::DatabaseWorker::instance().stop();
  std::printf("ended\n");
  return status;
}
