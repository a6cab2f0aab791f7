// Screens built again never reach what went with an earlier screen. Through the real window on an
// X server: every route opened, the dashboard reached again through the main menu, and the window
// resized by its frame across every size class (the phone, tablet, desktop and large desktop
// layouts are each built anew), then the route again and the sizes again. A screen that kept an
// object of a route that has gone crashed here (the cash and bank panel's menus took the home
// controller of the first dashboard, freed when the menu's "Dashboard" replaced it).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "app/x_window.h"
#include "home/home_export.h"
#include "home/home_screen.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/file_exports.h"
#include "shell/snack_bar.h"

namespace kv::test {
namespace {

// Qt's words for an object used after it went, or a connection to one.
QStringList aboutDestroyedObjects(const QStringList& warnings) {
  QStringList out;
  for (const QString& line : warnings)
    if (line.contains(QLatin1String("destroy"), Qt::CaseInsensitive) ||
        line.contains(QLatin1String("dangling"), Qt::CaseInsensitive))
      out << line;
  return out;
}

class Rebuilds : public XWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  static constexpr int kShares = 6;  // the routes are shared out among this many cases

  // Crosses every size class, failing on the first size the window did not take whole.
  void crossSizes(const QString& where) {
    for (const NamedSize& size : kEverySizeClass) {
      QString why;
      EXPECT_TRUE(resizeTo(size, &why)) << where.toStdString() << ": " << why.toStdString();
    }
  }
};

TEST_P(Rebuilds, EverySizeClassAfterASecondDashboardVisitOnEveryRoute) {
  ASSERT_TRUE(open(kLaptop.size));
  const QString dashboard = QString::fromLatin1(app::routes::dashboard);
  const std::vector<RouteVisit> visits = everyRoute(*book);
  int tried = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < visits.size(); i += kShares) {
    const RouteVisit& v = visits[i];
    const QString where = v.route + QLatin1Char(' ') + v.argument.toString();
    SCOPED_TRACE(where.toStdString());
    ++tried;
    visit(root(), v);
    // The dashboard again, as the menu's "Dashboard" brings it.
    if (route() != dashboard) {
      ASSERT_TRUE(clickMenu(QStringLiteral("Dashboard")));
    }
    ASSERT_EQ(route(), dashboard);
    crossSizes(QStringLiteral("the dashboard after ") + where);
    // The route once more over the dashboard reached twice, and every size again.
    visit(root(), v);
    crossSizes(where);
    ASSERT_TRUE(window().isVisible());
  }
  EXPECT_GT(tried, 0);
  const QStringList destroyed = aboutDestroyedObjects(warnings);
  EXPECT_TRUE(destroyed.isEmpty()) << destroyed.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Routes, Rebuilds, ::testing::Range(0, 6));

class DashboardReturn : public XWindowTest {};

// The dashboard reached again through the menu: its download entries write their files (they did
// nothing, holding the home controller of the first dashboard), at a size class crossed after
// the return too.
TEST_F(DashboardReturn, DownloadsWriteTheirFilesAfterAReturnAndAResize) {
  const QString downloads = QString::fromStdString(appData) + QStringLiteral("/Downloads");
  QDir().mkpath(downloads);
  app::setDownloadFolder(downloads);
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
  ASSERT_EQ(route(), QLatin1String(app::routes::partyScreen));
  ASSERT_TRUE(clickMenu(QStringLiteral("Dashboard")));
  ASSERT_EQ(route(), QLatin1String(app::routes::dashboard));
  ASSERT_TRUE(resizeTo(kFullHd));
  settle(400);
  for (const char* entry : {"Download PNG", "Download JPEG", "Download PDF", "Download CSV", "Download XLS"}) {
    SCOPED_TRACE(entry);
    auto* button = qobject_cast<app::home::ExportMenuButton*>(shownChild(&window(), QStringLiteral("downloadPopMenu")));
    ASSERT_TRUE(button);
    const int before = static_cast<int>(QDir(downloads).entryList(QDir::Files).size());
    // The menu runs its own loop: its entry is clicked from a timer once it shows.
    bool chosen = false;
    QTimer pick;
    pick.setInterval(30);
    QObject::connect(&pick, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || chosen) return;
      for (QAction* action : menu->actions())
        if (action->text() == QLatin1String(entry)) {
          chosen = true;
          input().click(menu, menu->actionGeometry(action).center());
        }
    });
    pick.start();
    input().click(button);
    input().sync();
    for (int wait = 0; wait < 20 && !chosen; ++wait) settle(50);
    pick.stop();
    ASSERT_TRUE(chosen) << "the menu did not open";
    for (int wait = 0; wait < 50 && QDir(downloads).entryList(QDir::Files).size() == static_cast<qsizetype>(before); ++wait)
      settle(50);
    const QStringList files = QDir(downloads).entryList(QDir::Files, QDir::Time);
    ASSERT_EQ(files.size(), before + 1) << "nothing was written";
    EXPECT_GT(QFileInfo(downloads + QLatin1Char('/') + files.front()).size(), 0);
    // The message goes before the next entry.
    if (auto* host = window().findChild<app::SnackBarHost*>()) host->dismissCurrent();
  }
  app::setDownloadFolder({});
}

}  // namespace
}  // namespace kv::test
