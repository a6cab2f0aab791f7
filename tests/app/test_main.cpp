// The application tests run inside one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "shell/theme.h"

int main(int argc, char** argv) {
  // The application's own folders (its data folder, the platform's per-user folders) are a
  // temporary one: no test writes into the user's own.
  QTemporaryDir home;
  if (home.isValid()) qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  kv::app::initResources();
  kv::app::applyTheme(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
