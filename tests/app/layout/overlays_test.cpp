// Messages, dialogs and sheets over the real screens, as a user meets them at the window's minimum
// (960×640), a laptop (1280×800) and full HD (1920×1080) beside the main menu, and on a phone
// (390×844): an error bar provoked for real (an empty form's save, a refused server) covers no
// button or field a user must press and stays over the pages, off the menu and its edge.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTcpServer>
#include <QTextEdit>

#include "layout/layout_checks.h"
#include "layout/route_sweep.h"
#include "real_input.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "widgets/chrome.h"

namespace kv::app {
namespace {

const std::vector<QSize> kSizes = {{960, 640}, {1280, 800}, {1920, 1080}, {390, 844}};

std::string sizeName(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

// A port nothing listens on: the server refuses every request at once.
QByteArray refusingServer() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  const quint16 port = server.serverPort();
  server.close();
  return "http://127.0.0.1:" + QByteArray::number(port);
}

bool pressable(const QWidget* w) {
  if (const QWidget* parent = w->parentWidget(); parent && (parent->inherits("QScrollBar") || parent->inherits("QTabBar")))
    return false;
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTabBar*>(w);
}

// The error bar on show in `root`, or null.
QWidget* shownBar(ArdenoApp& root) {
  auto* host = root.findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
  return host && host->isVisible() && !host->currentText().isEmpty() ? host : nullptr;
}

// What the bar on show hides: the buttons and fields of `scope` (the page, or an open dialog's
// card) under it, and on a desktop any part of it past the pages (over the menu or its edge).
QStringList whatTheBarHides(ArdenoApp& root, QWidget* scope) {
  QStringList found;
  auto* host = root.findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
  const QRect bar = host->geometry();
  const QRect pages(root.navigator().mapTo(&root, QPoint(0, 0)), root.navigator().size());
  if (!pages.contains(bar) && !scope->inherits("kv::app::DialogOverlay"))
    found << QStringLiteral("the bar (%1,%2 %3×%4) reaches past the pages (%5,%6 %7×%8)")
                 .arg(bar.x()).arg(bar.y()).arg(bar.width()).arg(bar.height())
                 .arg(pages.x()).arg(pages.y()).arg(pages.width()).arg(pages.height());
  for (QWidget* w : scope->findChildren<QWidget*>()) {
    if (!w->isVisible() || !pressable(w)) continue;
    const QRect shown = test::shownRect(w, &root);
    if (shown.intersects(bar))
      found << QStringLiteral("the bar covers %1 (%2,%3 %4×%5)")
                   .arg(test::describe(w)).arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height());
  }
  return found;
}

QAbstractButton* buttonNamed(QWidget* in, const QString& text) {
  for (auto* b : in->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->text() == text) return b;
  return nullptr;
}

class ErrorBars : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    serverWas_ = qgetenv("KV_SERVER_URL");
    qputenv("KV_SERVER_URL", refusingServer());
    book_ = new test::SampleBook();
  }
  static void TearDownTestSuite() {
    delete book_;
    book_ = nullptr;
    if (serverWas_.isEmpty()) qunsetenv("KV_SERVER_URL");
    else qputenv("KV_SERVER_URL", serverWas_);
  }
  static test::SampleBook* book_;
  static QByteArray serverWas_;
};
test::SampleBook* ErrorBars::book_ = nullptr;
QByteArray ErrorBars::serverWas_;

// Each error as a user provokes it, on its screen at each size: the bar it brings covers none of
// the screen's buttons and fields (the contra form's "Pay Now" at its foot, the fields of company
// settings) and stands over the pages, never across the menu's edge; the bar of a screen left
// while it shows finds its place over the dashboard too.
TEST_F(ErrorBars, HideNothingAUserMustPress) {
  for (const QSize size : kSizes) {
    SCOPED_TRACE(sizeName(size));
    auto root = test::signedInApp(size);
    ASSERT_TRUE(root);
    const bool desktop = isDesktop(deviceScreenTypeFromSize(size));

    // The contra form's "Pay Now" pressed with nothing filled in.
    test::visit(*root, {QString::fromLatin1(routes::contraForm), {}});
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    QAbstractButton* pay = buttonNamed(page, QStringLiteral("Pay Now"));
    ASSERT_TRUE(pay);
    test::click(pay);
    test::settle(50);
    ASSERT_TRUE(shownBar(*root)) << "no error after an empty Pay Now";
    QStringList hidden = whatTheBarHides(*root, page);
    EXPECT_TRUE(hidden.isEmpty()) << "contra form:\n  " << hidden.join(QStringLiteral("\n  ")).toStdString();
    while (shownBar(*root)) SnackBarHost::of(root.get())->dismissCurrent();

    // Company settings with the server refusing its lists, and then saved without them.
    test::visit(*root, {QString::fromLatin1(routes::companySettings), {}});
    for (int wait = 0; wait < 100 && !shownBar(*root); ++wait) test::settle(20);
    page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    ASSERT_TRUE(shownBar(*root)) << "the refused lists are not said";
    hidden = whatTheBarHides(*root, page);
    EXPECT_TRUE(hidden.isEmpty()) << "company settings:\n  " << hidden.join(QStringLiteral("\n  ")).toStdString();
    // Once the page has come to rest and filled its fields, the bar still hides none of them.
    test::settle(300);
    if (shownBar(*root)) {
      hidden = whatTheBarHides(*root, page);
      EXPECT_TRUE(hidden.isEmpty()) << "company settings, at rest:\n  " << hidden.join(QStringLiteral("\n  ")).toStdString();
    }

    // Left for the dashboard while the bar shows: it stands over the dashboard's page now.
    root->navigator().pop();
    test::settle(450);
    ASSERT_EQ(root->navigator().currentRoute(), QLatin1String(routes::dashboard));
    if (shownBar(*root)) {
      hidden = whatTheBarHides(*root, root->navigator().currentWidget());
      EXPECT_TRUE(hidden.isEmpty()) << "dashboard:\n  " << hidden.join(QStringLiteral("\n  ")).toStdString();
    }
    while (shownBar(*root)) SnackBarHost::of(root.get())->dismissCurrent();
    EXPECT_EQ(root->sidePanelShown(), desktop);
  }
}

}  // namespace
}  // namespace kv::app
