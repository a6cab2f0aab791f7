// The main window as the program opens it, run by the window-place test on a real X server with
// a window manager: it opens the window where the last run left it, does one step of the test
// and closes the window through its question ("Yes"), which keeps the place for the next run.
// Prints "place X Y W H maximised M" once the window is shown, then "closed".
//   kv_window_place_child STEP      (STEP: look, move, maximise, restore)
#include <cstdio>
#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "shell/database_worker.h"
#include "shell/my_app.h"
#include "shell/screen_type.h"
#include "shell/startup.h"
#include "shell/theme.h"

namespace {

void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void print(const kv::app::MyApp& window) {
  const QRect r = window.isMaximized() ? window.normalGeometry() : window.geometry();
  const QRect shown = window.geometry();
  std::printf("place %d %d %d %d maximised %d shown %d %d %d %d\n", r.x(), r.y(), r.width(), r.height(),
              window.isMaximized() ? 1 : 0, shown.x(), shown.y(), shown.width(), shown.height());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kv::app::initResources();
  kv::app::applyTheme(app);
  const char* step = argc > 1 ? argv[1] : "look";
  kv::app::prepareFolders();
  kv::app::openKeyValueStore();
  kv::app::AppService::instance().setDeviceScreenType(kv::app::deviceScreenTypeFromSize(kv::app::MyApp::openingSize()));
  int code = 0;
  {
    kv::app::MyApp window{nullptr};
    window.show();
    wait(800);  // the window manager places and frames the window
    print(window);
    if (std::strcmp(step, "move") == 0) {
      window.setGeometry(140, 100, 1100, 700);
    } else if (std::strcmp(step, "maximise") == 0) {
      window.showMaximized();
    } else if (std::strcmp(step, "restore") == 0) {
      window.showNormal();
      wait(500);
      window.setGeometry(300, 60, 1200, 700);
    }
    wait(800);
    // Closed as a user closes it: the question, then "Yes".
    window.close();
    wait(100);
    bool answered = false;
    for (QWidget* dialog : window.closeDialogs())
      for (auto* b : dialog->findChildren<QAbstractButton*>())
        if (b->text() == QLatin1String("Yes") && !answered) {
          b->click();
          answered = true;
        }
    wait(300);
    if (!answered || window.isVisible()) code = 1;
    else std::printf("closed\n");
  }
  kv::app::DatabaseWorker::instance().stop();
  return code;
}
