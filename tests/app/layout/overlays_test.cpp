// Messages, dialogs and sheets over the real screens, as a user meets them at the window's minimum
// (960×640), a laptop (1280×800) and full HD (1920×1080) beside the main menu, and on a phone
// (390×844): an error bar provoked for real (an empty form's save, a refused server) covers no
// button or field a user must press and stays over the pages, off the menu and its edge.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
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
#include "db/database.h"
#include "widgets/input_fields.h"
#include <QDateTime>
#include <QLabel>
#include <QPointer>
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
    test::settle();
    ASSERT_TRUE(shownBar(*root)) << "no error after an empty Pay Now";
    QStringList hidden = whatTheBarHides(*root, page);
    EXPECT_TRUE(hidden.isEmpty()) << "contra form:\n  " << hidden.join(QStringLiteral("\n  ")).toStdString();
    while (shownBar(*root)) SnackBarHost::of(root.get())->dismissCurrent();

    // Company settings with the server refusing its lists, and then saved without them.
    test::visit(*root, {QString::fromLatin1(routes::companySettings), {}});
    for (int wait = 0; wait < 100 && !shownBar(*root); ++wait) test::settle();
    page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    ASSERT_TRUE(shownBar(*root)) << "the refused lists are not said";
    hidden = whatTheBarHides(*root, page);
    EXPECT_TRUE(hidden.isEmpty()) << "company settings:\n  " << hidden.join(QStringLiteral("\n  ")).toStdString();
    // Once the page has come to rest and filled its fields, the bar still hides none of them.
    test::settle();
    if (shownBar(*root)) {
      hidden = whatTheBarHides(*root, page);
      EXPECT_TRUE(hidden.isEmpty()) << "company settings, at rest:\n  " << hidden.join(QStringLiteral("\n  ")).toStdString();
    }

    // Left for the dashboard while the bar shows: it stands over the dashboard's page now.
    root->navigator().pop();
    test::settle();
    ASSERT_EQ(root->navigator().currentRoute(), QLatin1String(routes::dashboard));
    if (shownBar(*root)) {
      hidden = whatTheBarHides(*root, root->navigator().currentWidget());
      EXPECT_TRUE(hidden.isEmpty()) << "dashboard:\n  " << hidden.join(QStringLiteral("\n  ")).toStdString();
    }
    while (shownBar(*root)) SnackBarHost::of(root.get())->dismissCurrent();
    EXPECT_EQ(root->sidePanelShown(), desktop);
  }
}

// The expense type sheet of an expense line, opened by a click on its field at each size: sized to
// its content and whole inside the window (it ran off the bottom at 1280×800), its rows in sight;
// Esc closes it and leaves the line's form.
TEST_F(ErrorBars, TheExpenseTypeSheetStaysInsideTheWindow) {
  for (const QSize size : kSizes) {
    SCOPED_TRACE(sizeName(size));
    auto root = test::signedInApp(size);
    ASSERT_TRUE(root);
    ASSERT_TRUE(test::showActive(root.get()));
    test::visit(*root, {QString::fromLatin1(routes::commonAddItem), QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("EXP")}}});
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    if (!page->findChild<QWidget*>(QStringLiteral("expenseType"))) {
      // The line starts as another kind: "Expense" chosen first.
      QAbstractButton* expense = buttonNamed(page, QStringLiteral("Expense"));
      ASSERT_TRUE(expense);
      test::click(expense);
      test::settle();
    }
    auto* field = page->findChild<QAbstractButton*>(QStringLiteral("expenseType"));
    ASSERT_TRUE(field);
    test::click(field);
    test::settle();
    QPointer<DialogOverlay> sheet;
    for (auto* overlay : root->findChildren<DialogOverlay*>())
      if (overlay->isVisible()) sheet = overlay;
    ASSERT_TRUE(sheet) << "no sheet opened";
    const QRect card(sheet->card()->mapTo(root.get(), QPoint(0, 0)), sheet->card()->size());
    EXPECT_TRUE(root->rect().contains(card)) << card.x() << "," << card.y() << " " << card.width() << "×" << card.height();
    const QStringList past = test::pastTheEdge(sheet->card(), sheet->card()->rect());
    EXPECT_TRUE(past.isEmpty()) << past.join(QStringLiteral("\n  ")).toStdString();
    // Its search and the rows below it show
    auto* rows = sheet->findChild<QListWidget*>(QStringLiteral("expenseTypeRows"));
    int shown = 0;
    if (rows && rows->isVisible() && !test::shownRect(rows->viewport(), root.get()).isEmpty())
      for (int r = 0; r < rows->count(); ++r)
        if (rows->viewport()->rect().intersects(rows->visualItemRect(rows->item(r)))) ++shown;
    // (or, in a book without expense types, the words that say so)
    auto* empty = sheet->findChild<EmptyState*>();
    EXPECT_TRUE(shown > 0 || (empty && empty->isVisible() && !test::shownRect(empty, root.get()).isEmpty()));
    test::press(Qt::Key_Escape);
    test::settle();
    EXPECT_FALSE(sheet && sheet->isVisible());
    EXPECT_EQ(root->navigator().currentWidget(), page);
  }
}

// The detail of a saved sale at the window's minimum beside the menu: its boxes show the saved
// document's number, date and time (they showed "00", "dd/mm/yyyy" and "00:00 PM") and its party's
// name, read here straight from the book; its fields fill the form's width in rows of one height.
TEST_F(ErrorBars, ASavedSalesDetailShowsItsValuesAcrossTheForm) {
  auto root = test::signedInApp(QSize(960, 640));
  ASSERT_TRUE(root);
  const auto rows = db::RE_ZARIRAROdb().queryRows(
      "SELECT j.txn_number, j.txn_date, p.name FROM txn_common_journal j JOIN party p ON p.uuid = j.party_uuid "
      "WHERE j.txn_uuid = ?",
      {book_->saleUuid});
  ASSERT_EQ(rows.size(), 1u);
  const QString number = QString::fromStdString(rows[0]["txn_number"].get<std::string>());
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(rows[0]["txn_date"].get<std::int64_t>());
  const QString party = QString::fromStdString(rows[0]["name"].get<std::string>());
  test::visit(*root, {QString::fromLatin1(routes::partyTransactionDetailScreen), QString::fromStdString(book_->saleUuid)});
  QWidget* page = root->navigator().currentWidget();
  ASSERT_TRUE(page);
  auto shownText = [page](const char* box) {
    auto* label = page->findChild<QLabel*>(QString::fromLatin1(box));
    return label ? label->text() : QString();
  };
  EXPECT_EQ(shownText("Invoice no."), number);
  EXPECT_EQ(shownText("Date"), at.date().toString(QStringLiteral("dd/MM/yyyy")));
  EXPECT_EQ(shownText("Time"), at.time().toString(QStringLiteral("h:mm AP")));
  QLineEdit* name = nullptr;
  for (auto* edit : page->findChildren<QLineEdit*>())
    if (edit->isVisible() && edit->placeholderText() == QLatin1String("Customer Name")) name = edit;
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text(), party);
  // Every field of the form stands across it: none keeps a narrow box at the left edge.
  int fields = 0;
  for (auto* field : page->findChildren<FieldFrame*>()) {
    if (!field->isVisible()) continue;
    ++fields;
    EXPECT_GE(field->width(), (page->width() - 64) / 2) << test::describe(field).toStdString();
  }
  EXPECT_GT(fields, 5);
  const QStringList uneven = test::unevenFieldsOnARow(page);
  EXPECT_TRUE(uneven.isEmpty()) << uneven.join(QStringLiteral("\n  ")).toStdString();
}

}  // namespace
}  // namespace kv::app
