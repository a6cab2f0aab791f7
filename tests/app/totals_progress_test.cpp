// The dialog that shows the running totals' build at open, driven by the reports the build sends
// from the database worker's thread.
#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QTest>
#include <QWidget>
#include <thread>

#include "db/database.h"
#include "db/running_totals.h"
#include "shell/totals_progress.h"
#include "support/business_database.h"

namespace kv::app {
namespace {

// Sends the reports from another thread, as the worker does, and lets the window's thread take them.
void reportFromWorker(std::initializer_list<int> percents) {
  std::thread worker([&] {
    for (int p : percents) db::reportRunningTotalsProgress(p);
  });
  worker.join();
  QCoreApplication::processEvents();
}

QProgressDialog* shown(QWidget& window) {
  auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("totalsProgress"));
  return dialog && dialog->isVisible() ? dialog : nullptr;
}

TEST(TotalsProgress, ADialogFollowsTheBuildAndClosesAtItsEnd) {
  QWidget window;
  window.resize(960, 640);
  window.show();
  TotalsProgress progress(&window);
  EXPECT_EQ(shown(window), nullptr);

  reportFromWorker({0, 25, 40});
  QProgressDialog* dialog = shown(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog, progress.dialog());
  EXPECT_EQ(dialog->value(), 40);
  EXPECT_EQ(dialog->labelText(), QString::fromUtf8(TotalsProgress::kLabel));
  EXPECT_TRUE(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);

  reportFromWorker({90, 100});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shown(window), nullptr);
  EXPECT_EQ(progress.dialog(), nullptr);

  // A later build (another book opened) shows a new dialog.
  reportFromWorker({10});
  ASSERT_NE(shown(window), nullptr);
  EXPECT_EQ(shown(window)->value(), 10);
  reportFromWorker({100});
}

// A small book whose totals are missing gets them built at open without a dialog; once the
// display is gone, reports reach whoever listened before it.
TEST(TotalsProgress, ASmallBookIsBuiltWithoutADialogAndTheListenerIsGivenBack) {
  kv::test::BusinessDatabase book;
  int before = -1;
  auto previous = db::setRunningTotalsProgress([&](int p) { before = p; });
  {
    QWidget window;
    window.show();
    TotalsProgress progress(&window);
    ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch({{"DROP TABLE kv_totals_info", {}}}).success);
    db::DatabaseModel::closeAll();
    std::thread worker([] { db::RE_ZARIRAROdb().open(); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM kv_totals_info"), 1);
    EXPECT_EQ(shown(window), nullptr);
    EXPECT_EQ(before, -1);
  }
  reportFromWorker({30});
  EXPECT_EQ(before, 30);
  db::setRunningTotalsProgress(previous);
  db::DatabaseModel::closeAll();
}

}  // namespace
}  // namespace kv::app
