// Pictures of every registered route over a small sample book, at the window's minimum
// (960×640), a laptop (1280×800), a full-HD screen (1920×1080) and a phone-shaped window
// (390×844): one PNG per route and size, named after the route and the size, and where the page
// scrolls, a second one of its whole scrolled content at that width ("…_whole.png"). A third
// argument names other sizes, e.g. "960x860,768x1024".
//   kv_route_shots FOLDER [ROUTE-FILTER] [SIZES]
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/navigator.h"
#include "layout/route_sweep.h"
#include "shell/theme.h"

namespace {

// The book of the pictures: every listing with rows, some of them longer than a screen.
constexpr int kShotsBookDocuments = 160;

// The shown list over a model whose rows scroll furthest, if any.
QAbstractItemView* tallestView(QWidget* page) {
  QAbstractItemView* tallest = nullptr;
  for (auto* view : page ? page->findChildren<QAbstractItemView*>() : QList<QAbstractItemView*>())
    if (view->isVisible() && view->verticalScrollBar()->maximum() > 0 &&
        (!tallest || view->verticalScrollBar()->maximum() > tallest->verticalScrollBar()->maximum()))
      tallest = view;
  return tallest;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication qt(argc, argv);
  kv::app::initResources();
  kv::app::applyTheme(qt);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [ROUTE-FILTER] [WxH,...]\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  QDir().mkpath(folder);

  int written = 0;
  {
    kv::test::SampleBook book(kShotsBookDocuments);
    std::vector<QSize> sizes = {{960, 640}, {1280, 800}, {1920, 1080}, {390, 844}};
    if (argc > 3) {
      sizes.clear();
      for (const QString& size : QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList sides = size.split(QLatin1Char('x'));
        if (sides.size() == 2 && sides[0].toInt() > 0 && sides[1].toInt() > 0) sizes.emplace_back(sides[0].toInt(), sides[1].toInt());
      }
      if (sizes.empty()) {
        std::fprintf(stderr, "no size in \"%s\"\n", argv[3]);
        return 2;
      }
    }
    for (const QSize size : sizes) {
      auto root = kv::test::signedInApp(size);
      if (!root) {
        std::fprintf(stderr, "%dx%d: the dashboard did not open\n", size.width(), size.height());
        return 1;
      }
      const auto visits = kv::test::everyRoute(book);
      for (const auto& visit : visits) {
        if (!filter.isEmpty() && !visit.route.contains(filter)) continue;
        kv::test::visit(*root, visit);
        QString name = visit.route.mid(1);
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (name.isEmpty()) name = QStringLiteral("root");
        // A route that shows one of several lists is named with its list.
        if (std::count_if(visits.begin(), visits.end(), [&](const auto& v) { return v.route == visit.route; }) > 1)
          name += QLatin1Char('-') + visit.argument.toString();
        const QString path = QStringLiteral("%1/%2_%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height());
        if (root->grab().save(path)) ++written;
        else std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        // The page's tallest scrolled content, whole.
        QWidget* page = root->navigator().currentWidget();
        QWidget* content = nullptr;
        for (auto* area : page ? page->findChildren<QScrollArea*>() : QList<QScrollArea*>())
          if (area->isVisible() && area->widget() && area->widget()->height() > area->viewport()->height() &&
              (!content || area->widget()->height() > content->height()))
            content = area->widget();
        const QString whole = QString(path).replace(QStringLiteral(".png"), QStringLiteral("_whole.png"));
        if (content) {
          if (content->grab().save(whole)) ++written;
        } else if (QAbstractItemView* view = tallestView(page)) {
          // A list over a model draws only the rows in sight: made as tall as its rows for the picture.
          const QSize shown = view->size();
          view->resize(shown.width(), shown.height() + view->verticalScrollBar()->maximum());
          if (view->grab().save(whole)) ++written;
          view->resize(shown);
        }
      }
    }
  }
  kv::app::DatabaseWorker::instance().stop();
  std::printf("%d pictures in %s\n", written, qPrintable(folder));
  return 0;
}
