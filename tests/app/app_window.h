#pragma once
// The application's window as the screen tests open it: one screen kind and size, a blank page
// over the splash screen (which would start the sign-in check once shown), the master data loaded.
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QSize>
#include <QWidget>

#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"

namespace kv::test {

inline void drainWorker() {
  for (int i = 0; i < 4; ++i) {
    app::DatabaseWorker::instance().drain();
    QCoreApplication::processEvents();
  }
}

inline std::unique_ptr<app::ArdenoApp> openAppWindow(app::DeviceScreenType type, QSize size) {
  app::AppService::instance().setDeviceScreenType(type);
  auto window = std::make_unique<app::ArdenoApp>(nullptr);
  window->resize(size);
  window->navigator().pushPage(QStringLiteral("base"), [](const QVariant&, app::RouteContext&) { return new QWidget; });
  window->show();
  QApplication::setActiveWindow(window.get());
  window->scope().read<app::MetaDataBloc>().add<app::FetchMetaData>();
  drainWorker();
  return window;
}

// Closes the window and leaves the screen kind unset, as the next test expects it.
inline void closeAppWindow(std::unique_ptr<app::ArdenoApp>& window) {
  window.reset();
  drainWorker();
  app::AppService::instance().setDeviceScreenType(app::DeviceScreenType::unidentified);
}

}  // namespace kv::test
