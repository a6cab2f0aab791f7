// Screens built again never reach what went with an earlier screen. Through the real window on an
// X server: every route opened, the dashboard reached again through the main menu, and the window
// resized by its frame across every size class (the phone, tablet, desktop and large desktop
// layouts are each built anew), then the route again and the sizes again. A screen that kept an
// object of a route that has gone crashed here (the cash and bank panel's menus took the home
// controller of the first dashboard, freed when the menu's "Dashboard" replaced it).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "app/x_window.h"
#include "data/session.h"
#include "db/database.h"
#include "home/dashboard_cards.h"
#include "home/dashboard_queries.h"
#include "home/home_export.h"
#include "ledger/transaction_service.h"
#include "platform/clock.h"
#include "shell/database_worker.h"
#include "support/document_generator.h"
#include "support/wait_until.h"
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
  ASSERT_TRUE(waitUntil([&] { return shownChild(&window(), QStringLiteral("downloadPopMenu")) != nullptr; }));
  const std::pair<const char*, const char*> entries[] = {{"Download PNG", "Downloaded Successfully: "},
                                                         {"Download JPEG", "Downloaded Successfully: "},
                                                         {"Download PDF", "PDF Downloaded Successfully: "},
                                                         {"Download CSV", "CSV Downloaded Successfully: "},
                                                         {"Download XLS", "XLS Downloaded Successfully: "}};
  for (const auto& [entry, said] : entries) {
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
    const bool opened = waitUntil([&] { return chosen; }, 10000);
    pick.stop();
    ASSERT_TRUE(opened) << "the menu did not open";
    waitUntil([&] { return QDir(downloads).entryList(QDir::Files).size() != static_cast<qsizetype>(before); }, 10000);
    const QStringList files = QDir(downloads).entryList(QDir::Files, QDir::Time);
    ASSERT_EQ(files.size(), before + 1) << "nothing was written";
    const QString written = downloads + QLatin1Char('/') + files.front();
    EXPECT_GT(QFileInfo(written).size(), 0);
    // The bar says where the file went; it goes before the next entry.
    auto* host = window().findChild<app::SnackBarHost*>();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->currentText(), QString::fromLatin1(said) + QDir::toNativeSeparators(written));
    host->dismissCurrent();
  }
  app::setDownloadFolder({});
}

// The sales by the dashboard's rule, in plain SQL: the financial year's invoices up to now less
// its sales returns.
double salesInSql() {
  const std::int64_t now = platform::nowMillis();
  return asReal(db::RE_ZARIRAROdb()
                    .queryRows("SELECT TOTAL(CASE WHEN module_type = 'INV' THEN txn_amount ELSE -txn_amount END) AS "
                               "total FROM txn_common_journal WHERE module_type IN ('INV', 'SCN') AND txn_status != "
                               "'TRVD' AND is_deleted = 0 AND business_uuid = ? AND txn_date BETWEEN ? AND ?",
                               {data::selectedBusinessUuid().value_or(""), app::home::financialYearOf(now).first, now})
                    .front()["total"])
      .value_or(-1);
}

// A sale saved while the dashboard stays on screen (as a synchronisation brings one, or a dialog
// over it saves one), through the service the editor saves with on the database worker: the
// "Sales This FY" card drawn in the window shows the new figure without a visit elsewhere, and
// still after the window is resized across every size class.
TEST_F(DashboardReturn, TheFiguresFollowASaleSavedWhileTheDashboardIsShown) {
  ASSERT_TRUE(open(kLaptop.size));
  auto totalSales = [&] {
    for (auto* card : window().findChildren<app::home::CustomCard*>())
      if (card->isVisible() && card->title() == QLatin1String("Sales This FY")) return card->value();
    return QString();
  };
  // The cards show the book's figures once their reads are in.
  waitUntil([&] { return totalSales() == app::home::cardValueText(salesInSql()); }, 10000);
  const QString before = totalSales();
  ASSERT_FALSE(before.isEmpty());
  ASSERT_EQ(before, app::home::cardValueText(salesInSql()));
  bool saved = false;
  std::string failure;
  app::DatabaseWorker::instance().run<bool>(
      &window(),
      [] {
        DocumentGenerator generator(77);
        generator.prepare(1, 1, 0);
        const auto result = ledger::TransactionService().addTransaction(
            *buildDocument(generator.next(data::TxnType::saleInvoice, platform::nowMillis() - 3'600'000)));
        if (!result.isSuccess) throw std::runtime_error(result.message);
        return true;
      },
      [&](bool) { saved = true; }, [&](const std::string& error) { failure = error; });
  waitUntil([&] { return saved || !failure.empty(); });
  ASSERT_TRUE(saved) << failure;
  const QString expected = app::home::cardValueText(salesInSql());
  ASSERT_NE(expected, before);
  waitUntil([&] { return totalSales() == expected; }, 10000);
  EXPECT_EQ(totalSales(), expected);
  ASSERT_EQ(route(), QLatin1String(app::routes::dashboard));
  for (const NamedSize& size : kEverySizeClass) {
    ASSERT_TRUE(resizeTo(size)) << size.name;
    // The card built anew at this size reads its figure again.
    waitUntil([&] { return totalSales() == expected; }, 10000);
    EXPECT_EQ(totalSales(), expected) << size.name;
  }
}

// A download or share menu of the dashboard left open while the window crosses a size class (the
// walk of seed 99 crashed there): the dashboard is built again and its menu buttons with it, the
// open menu closes, and the window stands drawn with its menu; the new buttons open their menus.
TEST_F(DashboardReturn, AMenuLeftOpenWhileTheWindowCrossesASizeClass) {
  ASSERT_TRUE(open(kLaptop.size));
  for (const char* name : {"downloadPopMenu", "sharePopMenu"}) {
    for (const NamedSize& size : {kFullHd, kLaptop}) {
      SCOPED_TRACE(std::string(name) + " " + size.name);
      QPointer<QWidget> button = shownChild(&window(), QString::fromLatin1(name));
      ASSERT_TRUE(button);
      // The keyboard on the dashboard's other menu button, as Tab leaves it: the focus comes back
      // to it as the open menu closes.
      QWidget* other = shownChild(&window(), QLatin1String(name) == QLatin1String("sharePopMenu")
                                                 ? QStringLiteral("downloadPopMenu")
                                                 : QStringLiteral("sharePopMenu"));
      ASSERT_TRUE(other);
      other->setFocus(Qt::TabFocusReason);
      // The menu runs its own loop: the resize is made from a timer once it shows.
      bool resized = false;
      bool crossed = false;
      QTimer during;
      during.setInterval(30);
      QObject::connect(&during, &QTimer::timeout, [&] {
        if (resized || !qobject_cast<QMenu*>(QApplication::activePopupWidget())) return;
        resized = true;
        crossed = input().resize(&window(), size.size);
      });
      during.start();
      input().click(button);
      input().sync();
      const bool opened = waitUntil([&] { return resized; }, 10000);
      during.stop();
      ASSERT_TRUE(opened) << "the menu did not open";
      EXPECT_TRUE(crossed) << "the window did not take the size";
      // The dashboard is built again at the new size, and the open menu goes with its button.
      waitUntil([&] { return button.isNull() && !QApplication::activePopupWidget(); });
      for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i) {
        input().key(Qt::Key_Escape);
        input().sync();
        waitUntil([] { return !QApplication::activePopupWidget(); });
      }
      EXPECT_TRUE(button.isNull()) << "the dashboard was not built again";
      ASSERT_TRUE(window().isVisible());
      ASSERT_EQ(route(), QLatin1String(app::routes::dashboard));
      EXPECT_TRUE(root().sidePanelShown());
      QString why;
      EXPECT_TRUE(screenShowsWidget(root().navigator().currentWidget(), &why)) << why.toStdString();
    }
  }
}

}  // namespace
}  // namespace kv::test
