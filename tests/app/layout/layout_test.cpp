// Every route fits the desktop window: at the window's minimum (960×640) and a laptop's
// 1280×800, with the main menu beside the screens, no screen's content reaches past the room
// the navigator gives it (which would cut it off or scroll the whole page sideways), and the
// dialogs show their whole text.
#include <gtest/gtest.h>

#include <set>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "shell/ardeno_app.h"
#include "cashbank/cashbank_widgets.h"
#include "cashbank/contra.h"
#include "cashbank/payment_receipt_screen.h"
#include "documents/listing_views.h"
#include "editor/header_views.h"
#include "editor/line_item_editor_controller.h"
#include "editor/line_item_screen.h"
#include "editor/line_views.h"
#include "inventory/item_pickers.h"
#include "login/sign_in_widgets.h"
#include "parties/party_screen.h"
#include "shell/my_app.h"
#include "widgets/input_fields.h"
#include "widgets/search_drop_down.h"
#include "home/home_drawer.h"
#include "layout/route_sweep.h"
#include "layout/sample_book_suite.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "widgets/chrome.h"

namespace kv::app {
namespace {

// Whether the widget and all its ancestors up to `top` are shown.
bool shownWithin(const QWidget* w, const QWidget* top) {
  for (; w && w != top; w = w->parentWidget())
    if (w->isHidden()) return false;
  return true;
}

// The descendant of an item view's viewport: cells that scroll with their table.
bool insideItemView(const QWidget* w, const QWidget* top) {
  for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
    if (auto* view = qobject_cast<const QAbstractItemView*>(p))
      if (view->viewport()->isAncestorOf(w)) return true;
  return false;
}

// The shown widgets of `page` that reach past its right edge, and the scroll areas that scroll
// their content sideways.
QStringList overflowing(QWidget* page) {
  QStringList found;
  const int right = page->width();
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!shownWithin(w, page) || w->width() <= 0 || w->height() <= 0 || insideItemView(w, page)) continue;
    if (w->isWindow()) continue;
    const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
    if (r.right() > right + 1 && w->parentWidget() && w->parentWidget()->width() > 0) {
      // Only the outermost widget that overflows is reported.
      const QWidget* parent = w->parentWidget();
      const QRect pr(parent->mapTo(page, QPoint(0, 0)), parent->size());
      if (parent == page || pr.right() <= right + 1)
        found << QStringLiteral("%1 (%2) ends at %3 of %4")
                     .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                     .arg(r.right())
                     .arg(right);
    }
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      // Tables may scroll when their columns cannot fit; the party, item and ledger tables share
      // their width.
      static const QStringList mustFit = {QStringLiteral("partyTable"), QStringLiteral("itemTable"),
                                          QStringLiteral("ledgerTable")};
      if (qobject_cast<QAbstractItemView*>(area) && !mustFit.contains(area->objectName())) continue;
      if (area->horizontalScrollBar()->maximum() > 0)
        found << QStringLiteral("%1 (%2) scrolls sideways by %3")
                     .arg(QString::fromLatin1(area->metaObject()->className()), area->objectName())
                     .arg(area->horizontalScrollBar()->maximum());
    }
  }
  return found;
}

// Shown labels of `root` whose text does not fit them.
QStringList cutLabels(QWidget* root) {
  QStringList found;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!shownWithin(label, root) || label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
    const QSize hint = label->sizeHint();
    const bool cut = label->wordWrap() ? label->height() + 1 < label->heightForWidth(label->width())
                                       : label->width() + 1 < hint.width() || label->height() + 1 < hint.height();
    if (cut)
      found << QStringLiteral("\"%1\" in %2×%3 needs %4×%5")
                   .arg(label->text())
                   .arg(label->width())
                   .arg(label->height())
                   .arg(hint.width())
                   .arg(label->wordWrap() ? label->heightForWidth(label->width()) : hint.height());
  }
  return found;
}

class LayoutTest : public test::SampleBookSuite<::testing::TestWithParam<QSize>> {};

TEST_P(LayoutTest, EveryRouteFitsBesideTheMenu) {
  const QSize size = GetParam();
  auto root = test::signedInApp(size);
  ASSERT_TRUE(root);
  ASSERT_TRUE(isDesktop(AppService::deviceScreenType()));
  for (const auto& visit : test::everyRoute(*book_)) {
    test::visit(*root, visit);
    SCOPED_TRACE(visit.route.toStdString());
    EXPECT_TRUE(root->sidePanelShown());
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    EXPECT_LE(page->width(), root->navigator().width());
    const QStringList over = overflowing(page);
    EXPECT_TRUE(over.isEmpty()) << visit.route.toStdString() << ": " << over.join(QStringLiteral("; ")).toStdString();
  }
}

// The document editors keep their figures, the currency box and Save inside the room the
// scroll area shows: nothing of them is cut at the right, whatever the width.
TEST_P(LayoutTest, DocumentEditorsKeepFiguresCurrencyAndSaveInView) {
  auto root = test::signedInApp(GetParam());
  ASSERT_TRUE(root);
  int editors = 0;
  for (const auto& visit : test::everyRoute(*book_)) {
    test::visit(*root, visit);
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    auto* scroll = page->findChild<QAbstractScrollArea*>(QStringLiteral("editorScroll"));
    if (!scroll || !page->findChild<QWidget*>(QStringLiteral("lineStockItem"))) continue;
    SCOPED_TRACE(visit.route.toStdString());
    ++editors;
    QWidget* viewport = scroll->viewport();
    const QRect room(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    std::vector<QWidget*> wanted;
    for (const char* name : {"figSubTotal", "figGrandTotal", "grandTotal", "paymentAndFigures"})
      wanted.push_back(page->findChild<QWidget*>(QString::fromLatin1(name)));
    QWidget* save = nullptr;
    QWidget* currency = nullptr;
    for (auto* b : page->findChildren<QPushButton*>())
      if (b->text() == QLatin1String("Save") && shownWithin(b, page)) save = b;
    for (auto* c : page->findChildren<QComboBox*>())
      if (c->currentText() == QLatin1String("INR") && shownWithin(c, page)) currency = c;
    wanted.push_back(save);
    wanted.push_back(currency);
    for (QWidget* w : wanted) {
      ASSERT_TRUE(w);
      ASSERT_TRUE(shownWithin(w, page)) << w->objectName().toStdString();
      const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
      EXPECT_GE(r.left(), room.left()) << w->objectName().toStdString();
      EXPECT_LE(r.right(), room.right()) << w->objectName().toStdString();
      // And not cut by a narrower parent on the way.
      for (QWidget* p = w->parentWidget(); p && p != viewport; p = p->parentWidget()) {
        const QRect pr(p->mapToGlobal(QPoint(0, 0)), p->size());
        EXPECT_LE(r.right(), pr.right()) << w->objectName().toStdString() << " in " << p->metaObject()->className();
      }
    }
  }
  // The sales and purchase documents' editors.
  EXPECT_GE(editors, 7);
}

TEST_P(LayoutTest, LogoutDialogShowsItsWholeQuestion) {
  auto root = test::signedInApp(GetParam());
  ASSERT_TRUE(root);
  auto* drawer = root->findChild<home::HomeDrawer*>();
  ASSERT_TRUE(drawer);
  for (QWidget* tile : drawer->findChildren<QWidget*>(QStringLiteral("menuEntry")))
    if (tile->property("title").toString() == QLatin1String("Logout")) {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), tile->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), tile->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(tile, &press);
      QCoreApplication::sendEvent(tile, &release);
    }
  test::settle();
  auto* dialog = root->findChild<home::LogOutDialog*>();
  ASSERT_TRUE(dialog);
  const QStringList cut = cutLabels(dialog);
  EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
  auto* question = dialog->findChild<QLabel*>(QStringLiteral("logoutQuestion"));
  ASSERT_TRUE(question);
  EXPECT_TRUE(question->isVisible());
}

// Shown buttons of `root` whose words do not fit them.
QStringList cutButtons(QWidget* root) {
  QStringList found;
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (!shownWithin(button, root) || button->text().isEmpty()) continue;
    if (button->width() + 1 < button->sizeHint().width())
      found << QStringLiteral("\"%1\" in %2 needs %3").arg(button->text()).arg(button->width()).arg(button->sizeHint().width());
  }
  return found;
}

// The newest dialog shown over `window`.
DialogOverlay* shownDialog(QWidget* window) {
  DialogOverlay* shown = nullptr;
  for (auto* d : window->findChildren<DialogOverlay*>())
    if (d->isVisible()) shown = d;
  return shown;
}

// The application's questions and small forms over a window at the desktop sizes: each shows
// its whole title, text and buttons inside the window.
TEST_P(LayoutTest, DialogsShowTheirWholeText) {
  auto root = test::signedInApp(GetParam());
  ASSERT_TRUE(root);
  QWidget* page = root->navigator().currentWidget();
  ASSERT_TRUE(page);
  editor::CommonLineItemsController expenseLine(std::nullopt, "EXP");
  expenseLine.expenseTypes = {data::ExpenseType(std::string("a1"), std::string("Office Supplies and Stationery"), std::nullopt,
                                                std::string("t1"))};
  expenseLine.expenseAccounts = {{"a1", "Indirect Expenses - Administrative and General"}};
  const std::pair<const char*, std::function<void()>> dialogs[] = {
      {"restore question",
       [&] {
         showQuestion(page, QStringLiteral("Restore this backup?"),
                      QStringLiteral("The data on this computer will be replaced by the backup. "
                                     "A copy of the current data is kept beside it."),
                      QStringLiteral("Cancel"), QStringLiteral("Restore"), {});
       }},
      {"add account (cash and bank)", [&] { cashbank::showAddAccountDialog(page, {}); }},
      {"add account (editor)", [&] { editor::openAddAccountDialog(page, nullptr); }},
      {"add category", [&] { inventory::openAddCategoryDialog(page, {}, {}); }},
      {"add expense type", [&] { editor::openAddExpenseType(page, &expenseLine, [](std::optional<data::ExpenseType>) {}); }},
  };
  for (const auto& [name, open] : dialogs) {
    SCOPED_TRACE(name);
    open();
    test::settle();
    DialogOverlay* dialog = shownDialog(root.get());
    ASSERT_TRUE(dialog);
    const QStringList cut = cutLabels(dialog->card()) + cutButtons(dialog->card());
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(root->rect().contains(QRect(dialog->card()->mapTo(root.get(), QPoint(0, 0)), dialog->card()->size())));
    const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
    if (!dir.isEmpty())
      root->grab().save(QStringLiteral("%1/dialog-%2-%3x%4.png")
                            .arg(QString::fromUtf8(dir), QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-')))
                            .arg(GetParam().width())
                            .arg(GetParam().height()));
    dialog->dismiss();
    test::settle();
  }
  root.reset();

  // The window's own question, "Are you sure you want to close Kv Lumo?".
  MyApp window{nullptr};
  window.resize(GetParam());
  window.show();
  test::settle();
  window.close();
  test::settle();
  ASSERT_EQ(window.closeDialogs().size(), 1);
  QWidget* card = qobject_cast<DialogOverlay*>(window.closeDialogs().front())->card();
  const QStringList cut = cutLabels(card) + cutButtons(card);
  EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
}

// The listings' settings drawers stand at the window's right edge (the payments' and contra's
// were centred again as soon as their content changed) and their switches, choosers and close
// icon keep the drawer's padding from that edge.
TEST_P(LayoutTest, SettingsDrawersKeepTheirPadding) {
  // Inside one of the drawers: a dialog's card, an edge sheet or the listing's drawer host.
  const auto inDrawer = [](const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (qobject_cast<const DialogOverlay*>(p) || p->inherits("kv::app::EdgeSheet") ||
          p->objectName() == QLatin1String("settingsDrawerHost"))
        return true;
    return false;
  };
  struct Case {
    const char* name;
    test::RouteVisit route;
    std::function<void(QWidget*)> open;
  } cases[] = {
      {"payments", {QString::fromLatin1(routes::paymentAndReceipt), QStringLiteral("PMT")},
       [](QWidget* page) { qobject_cast<cashbank::PaymentAndReceiptScreen*>(page)->openSettings(); }},
      {"contra", {QString::fromLatin1(routes::contra), {}},
       [](QWidget* page) { qobject_cast<cashbank::ContraScreen*>(page)->openSettingsDrawer(); }},
      {"parties", {QString::fromLatin1(routes::partyScreen), {}},
       [](QWidget* page) { qobject_cast<PartyScreen*>(page)->openSettingsDrawer(); }},
      {"invoices", {QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV")},
       [](QWidget* page) { qobject_cast<documents::TransactionListingScreen*>(page)->openDrawer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = test::signedInApp(GetParam());
    ASSERT_TRUE(root);
    test::visit(*root, c.route);
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    c.open(page);
    test::settle();
    const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
    if (!dir.isEmpty())
      root->grab().save(QStringLiteral("%1/drawer-%2-%3x%4.png")
                            .arg(QString::fromUtf8(dir), QString::fromLatin1(c.name))
                            .arg(GetParam().width())
                            .arg(GetParam().height()));
    int controls = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
      if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) || !inDrawer(w)) continue;
      const QRect r(w->mapTo(root.get(), QPoint(0, 0)), w->size());
      if (r.width() >= 250) continue;  // the barrier beside a drawer, a band across it ("More Settings")
      ++controls;
      EXPECT_GE(root->width() - 1 - r.right(), 12) << w->metaObject()->className() << " " << w->objectName().toStdString();
      // The drawers stand at the window's right edge.
      EXPECT_GE(r.left(), root->width() / 2) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    EXPECT_GT(controls, 0);
  }
}

// The item editor on desktop types: its text fields, pickers and price boxes are one height,
// and a text field is as wide as a picker (they were 200 x 32 beside 240 x 48 pickers).
TEST_P(LayoutTest, TheItemEditorsFieldsShareOneHeightAndWidth) {
  auto root = test::signedInApp(GetParam());
  ASSERT_TRUE(root);
  test::visit(*root, {QString::fromLatin1(routes::addInventoryScreenNew), {}});
  QWidget* page = root->navigator().currentWidget();
  ASSERT_TRUE(page);
  std::set<int> heights, singleWidths;
  int fields = 0;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!shownWithin(w, page)) continue;
    const bool text = qobject_cast<CommonInputTextField*>(w) && !static_cast<CommonInputTextField*>(w)->textEdit();
    const bool picker = qobject_cast<CommonSearchDropDown*>(w) || qobject_cast<BoxWithSuffixIcon*>(w);
    const bool priceBox = qobject_cast<TextFormFieldWithDropdown*>(w);
    if (!text && !picker && !priceBox) continue;
    ++fields;
    heights.insert(w->height());
    if (!priceBox) singleWidths.insert(w->width());
  }
  EXPECT_GE(fields, 10);
  EXPECT_EQ(heights, std::set<int>{48});
  EXPECT_EQ(singleWidths.size(), 1u);
}

// A phone-shaped window: the dashboard's cards, chart and tables fit its width (the cards two to
// a line, the empty chart's buttons wrapping) instead of being cut at the right edge.
TEST(PhoneLayout, TheDashboardFitsAPhonesWidth) {
  test::SampleBook book;
  auto root = test::signedInApp(QSize(390, 844));
  ASSERT_TRUE(root);
  test::visit(*root, {QString::fromLatin1(routes::dashboard), {}});
  QWidget* page = root->navigator().currentWidget();
  ASSERT_TRUE(page);
  EXPECT_LE(page->width(), 390);
  const QStringList over = overflowing(page);
  EXPECT_TRUE(over.isEmpty()) << over.join(QStringLiteral("; ")).toStdString();
}

// Phone-shaped windows: the editors' row of number, date and time shows each whole within the
// page (the delivery challan's row of three cut its date to "15/12/202", and at 360 px wide
// its time box stood past the page's edge).
TEST(PhoneLayout, TheEditorsNumberRowsShowTheirWholeDate) {
  test::SampleBook book;
  for (const QSize size : {QSize(390, 844), QSize(360, 780)}) {
    auto root = test::signedInApp(size);
    ASSERT_TRUE(root);
    int rows = 0;
    for (const char* route : {routes::addSalesDeliveryChallanScreen, routes::addSaleOrderScreen, "/add-sale-invoice-screen",
                              "/add-purchase-invoice-screen", "/add-expense-screen"}) {
      SCOPED_TRACE(std::to_string(size.width()) + " " + route);
      test::visit(*root, {QString::fromLatin1(route), {}});
      QWidget* page = root->navigator().currentWidget();
      ASSERT_TRUE(page);
      for (auto* row : page->findChildren<editor::CustomDateTimeNumberPicker*>()) {
        if (!row->isVisible()) continue;
        ++rows;
        const QStringList cut = cutLabels(row);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
        const QStringList over = overflowing(page);
        EXPECT_TRUE(over.isEmpty()) << over.join(QStringLiteral("; ")).toStdString();
      }
    }
    EXPECT_EQ(rows, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(DesktopSizes, LayoutTest, ::testing::Values(QSize(960, 640), QSize(1280, 800)),
                         [](const auto& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace kv::app
