// What the drop shadows drawn as graphics effects cost on the paths a user repeats: a list
// scrolled a row at a time under the round "+" that stands over it, and under a message bar on
// show. Each frame is the list's area painted again, as a scroll paints it; each case runs with
// the widget's shadow and with it taken away, so that the difference is the shadow's.
// The frames are painted by Qt's raster engine on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

#include "shell/snack_bar.h"
#include "widgets/chrome.h"

namespace {

// Made once and left to the process's end: destroyed among the statics after main, it would
// outlive what Qt tears down before it.
QApplication& app() {
  static int argc = 1;
  static char name[] = "kv_bench_shadows";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *instance;
}

// A page of a laptop's size holding a list of 2,000 rows.
struct Page {
  QWidget window;
  QListWidget* list = nullptr;
  Page() {
    window.resize(1040, 740);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    list = new QListWidget(&window);
    for (int i = 0; i < 2000; ++i) list->addItem(QStringLiteral("Row %1 of the list, as a listing shows it").arg(i));
    column->addWidget(list);
    window.show();
    QApplication::processEvents();
  }
  // One row further down (back to the top at the end), painted at once.
  void frame() {
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 1);
    window.repaint();
  }
};

// The list scrolled under the round "+" of the listings; range(0) is 1 with its shadow.
void BM_ListUnderFloatingButton(benchmark::State& state) {
  app();
  Page page;
  auto* plus = new kv::app::FloatingButton([] {}, page.list);
  if (state.range(0) == 0) plus->setGraphicsEffect(nullptr);
  QApplication::processEvents();
  for (auto _ : state) page.frame();
  state.SetLabel(state.range(0) ? "with its shadow" : "without a shadow");
}
BENCHMARK(BM_ListUnderFloatingButton)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The list scrolled under an error bar on show; range(0) is 1 with its shadow.
void BM_ListUnderMessageBar(benchmark::State& state) {
  app();
  Page page;
  kv::app::showSnackBar(&page.window, QStringLiteral("Your session has ended. Please sign in again."),
                        kv::app::SnackBarTypes::error);
  auto* host = page.window.findChild<kv::app::SnackBarHost*>();
  if (!host) {
    state.SkipWithError("no message bar");
    return;
  }
  if (state.range(0) == 0)
    for (QWidget* w : host->findChildren<QWidget*>()) w->setGraphicsEffect(nullptr);
  QApplication::processEvents();
  for (auto _ : state) page.frame();
  host->dismissCurrent();
  state.SetLabel(state.range(0) ? "with its shadow" : "without a shadow");
}
BENCHMARK(BM_ListUnderMessageBar)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
