// The application tests run inside one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "platform/memory.h"
#include "shell/database_worker.h"
#include "shell/session_key_store.h"
#include "shell/theme.h"

int main(int argc, char** argv) {
  kv::platform::keepFreedHeapTop();
  // The application's own folders (its data folder, the platform's per-user folders) are a
  // temporary one: no test writes into the user's own.
  QTemporaryDir home;
  if (home.isValid()) qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  kv::app::initResources();
  kv::app::applyTheme(app);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // A window shown by a test asks the secret store for the session key at once: the store and its
  // D-Bus link go while the application they live in still exists.
  kv::app::setSessionKeyStore({});
  // As the program does at its end: the worker closes the book before the process's statics go.
  kv::app::DatabaseWorker::instance().stop();
  return status;
}
