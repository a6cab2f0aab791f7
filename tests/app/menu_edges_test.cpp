// Every download menu and row menu opens inside the window at its smallest size (960×640), opened
// as a person opens it: a click on its button, or on the dots of the list's last row (the one
// nearest the window's bottom and right edges). The Trial Balance's download menu ran about
// 125 px past the window's right edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "app/x_window.h"
#include "cashbank/cashbank_widgets.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "support/wait_until.h"
#include "widgets/card_grid_view.h"
#include "widgets/item_views.h"

namespace kv::test {
namespace {

class MenuEdges : public XWindowTest {
 public:
  // Runs `openIt` and answers where the menu it opened showed once placed (a menu may be moved
  // once more as it shows); an empty rectangle when none opened. The menu is closed again.
  QRect menuShownBy(const std::function<void()>& openIt) {
    QRect shown;
    bool done = false;
    int ticks = 0;
    QTimer look;
    look.setInterval(40);
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (done || !menu || !menu->isVisible()) return;
      if (++ticks < 3) return;
      shown = menu->geometry();
      done = true;
      menu->close();
    });
    look.start();
    openIt();
    input().sync();
    waitUntil([&] { return done; });
    look.stop();
    if (auto* left = qobject_cast<QMenu*>(QApplication::activePopupWidget())) left->close();
    quiet();
    return shown;
  }

  QRect windowArea() { return QRect(window().mapToGlobal(QPoint(0, 0)), window().size()); }
};

TEST_F(MenuEdges, EveryDownloadAndRowMenuOpensInsideTheWindowAtItsSmallestSize) {
  ASSERT_TRUE(open(kMinimum.size));
  int opened = 0;
  QStringList outside;
  QStringList routesWithMenus;
  // The dashboard first (where the window opens), then every route above it.
  std::vector<RouteVisit> visits{RouteVisit{QStringLiteral("dashboard"), {}}};
  for (const RouteVisit& v : everyRoute(*book)) visits.push_back(v);
  for (const RouteVisit& v : visits) {
    const QString where = v.route + QLatin1Char(' ') + v.argument.toString();
    if (v.route != QLatin1String("dashboard")) {
      visit(root(), v);
      quiet();
    }
    QWidget* page = root().navigator().currentWidget();
    if (!page) continue;
    const auto measure = [&](const QString& what, const std::function<void()>& openIt) {
      const QRect shown = menuShownBy(openIt);
      if (shown.isEmpty()) return;
      ++opened;
      if (!routesWithMenus.contains(where)) routesWithMenus << where;
      if (!windowArea().contains(shown))
        outside << QStringLiteral("%1, %2: menu at %3,%4 %5x%6 in a window at %7,%8 %9x%10")
                       .arg(where, what)
                       .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                       .arg(windowArea().x()).arg(windowArea().y()).arg(windowArea().width()).arg(windowArea().height());
    };
    // Buttons that open a menu (the downloads).
    for (QToolButton* button : page->findChildren<QToolButton*>()) {
      if (!button->isVisible() || !button->menu() || button->menu()->actions().isEmpty()) continue;
      reveal(button);
      measure(button->objectName(), [&] { input().click(button); });
    }
    for (auto* button : page->findChildren<app::cashbank::CashAndBanksCustomPopupMenu*>()) {
      if (!button->isVisible()) continue;
      reveal(button);
      measure(QStringLiteral("cash and bank menu"), [&] { input().click(button); });
    }
    // A table's menu column: the dots of its last row.
    for (QTableView* table : page->findChildren<QTableView*>()) {
      if (!table->isVisible() || !table->model() || table->model()->rowCount() == 0) continue;
      for (int c = 0; c < table->model()->columnCount(); ++c) {
        auto* delegate = qobject_cast<app::RowMenuDelegate*>(table->itemDelegateForColumn(c));
        if (!delegate) continue;
        const QModelIndex last = table->model()->index(table->model()->rowCount() - 1, c);
        table->scrollTo(last);
        reveal(table);
        quiet();
        measure(QStringLiteral("row menu of %1").arg(table->objectName()),
                [&] { input().click(table->viewport(), table->visualRect(last).center()); });  // the dots stand in its middle
      }
    }
    // A card list's menu button on its last card.
    for (app::CardGridView* cards : page->findChildren<app::CardGridView*>()) {
      if (!cards->isVisible() || !cards->model() || cards->model()->rowCount() == 0) continue;
      const int last = cards->model()->rowCount() - 1;
      cards->scrollTo(cards->model()->index(last, 0));
      reveal(cards);
      quiet();
      const QRect spot = cards->partRect(last, QStringLiteral("cardMenu"));
      if (spot.isEmpty()) continue;
      measure(QStringLiteral("card menu of %1").arg(cards->objectName()),
              [&] { input().click(cards->viewport(), spot.center()); });
    }
  }
  EXPECT_TRUE(outside.isEmpty()) << outside.join(QLatin1Char('\n')).toStdString();
  // The downloads of the statements and the dashboard and the rows of the lists were met.
  EXPECT_GE(opened, 8) << routesWithMenus.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(std::any_of(routesWithMenus.begin(), routesWithMenus.end(),
                          [](const QString& r) { return r.endsWith(QLatin1String("trail_balance")); }))
      << routesWithMenus.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
}  // namespace kv::test
