/*
 * Drives the main window and its close confirmation through real Qt events, then checks the
 * lifecycle hooks on their own. A close request leaves the window visible and adds a dialog to
 * closeDialogs(); the answer clicked there either removes that dialog or hides the window.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "platform/key_value_store.h"
#include "shell/my_app.h"

namespace kv::app {
namespace {

// Matches the exact label and gives null when no button under the dialog has it.
QPushButton* button(QWidget* dialog, const QString& text) {
  for (auto* b : dialog->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

TEST(MyApp, OpensAtItsMinimumSizeWithItsTitle) {
  platform::setKeyValueStore({});  // a first run: no place kept
  MyApp window{nullptr};
  window.show();
  EXPECT_EQ(window.windowTitle(), "Kv Lumo");
  EXPECT_EQ(window.size(), QSize(960, 640));
  EXPECT_EQ(window.minimumSize(), QSize(960, 640));
  window.resize(800, 500);  // cannot shrink below the opening size
  EXPECT_EQ(window.size(), QSize(960, 640));
  EXPECT_EQ(rootContext(), &window);
}

TEST(MyApp, CloseAsksFirstNoKeepsTheWindowYesClosesIt) {
  MyApp window{nullptr};
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  window.close();
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(window.closeDialogs().size(), 1);
  QWidget* dialog = window.closeDialogs().front();
  auto* title = dialog->findChild<QLabel*>(QStringLiteral("closeDialogTitle"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "Are you sure you want to close Kv Lumo?");
  std::vector<QString> order;
  for (auto* b : dialog->findChildren<QPushButton*>()) order.push_back(b->text());
  // findChildren follows the object tree, so this also fixes No ahead of Yes.
  EXPECT_EQ(order, (std::vector<QString>{"No", "Yes"}));

  QTest::mouseClick(button(dialog, "No"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.closeDialogs().isEmpty());

  // Tapping outside the dialog closes it the same way.
  window.close();
  // Fetched again because the first dialog has already left the list.
  dialog = window.closeDialogs().back();
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(window.closeDialogs().isEmpty());
  EXPECT_TRUE(window.isVisible());

  // A second request while a dialog is open puts a second one on top.
  window.close();
  window.close();
  ASSERT_EQ(window.closeDialogs().size(), 2);

  // The newest dialog is last; its Yes closes the window although another is still open beneath.
  QTest::mouseClick(button(window.closeDialogs().back(), "Yes"), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

TEST(LifecycleWatcher, PausingCallsOnInactiveOnly) {
  struct Watcher : LifecycleWatcher {
    int inactive = 0, detached = 0;
    void onInactive() override { ++inactive; }
    void onDetached() override { ++detached; }
  } watcher;
  struct Case {
    Qt::ApplicationState state;
    // A running total, since one watcher serves all rows: Hidden takes it from 0 to 1, Suspended
    // to 2, so row order matters.
    int inactive;
  } cases[] = {{Qt::ApplicationActive, 0}, {Qt::ApplicationInactive, 0}, {Qt::ApplicationHidden, 1},
               {Qt::ApplicationSuspended, 2}};
  for (const auto& c : cases) {
    watcher.lifecycleChanged(c.state);
    EXPECT_EQ(watcher.inactive, c.inactive) << c.state;
  }
  EXPECT_EQ(watcher.detached, 0);
  // Fires the quit signal by name without ending the application, so later tests can still run.
  QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
  EXPECT_EQ(watcher.detached, 1);
}

}  // namespace
}  // namespace kv::app
