// Every screen over a generated book with rows in every listing, at the window's minimum
// (960×640), a laptop (1280×800) and a full-HD screen (1920×1080) with the main menu beside the
// screens, and in a phone-shaped window (390×844), as a user sees it: no sideways scroll bar, no
// widget past the page's edge, the round "+" over no row, card or control once the page is
// scrolled to its end, and no two buttons or fields over each other. And the listings follow the
// window when it is made larger and smaller again.
#include <gtest/gtest.h>

#include <map>

#include <QAbstractItemView>
#include <QLabel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <QCoreApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "db/database.h"
#include "db/records.h"
#include "documents/editor_screen.h"
#include "documents/listing_model.h"
#include "layout/layout_checks.h"
#include "layout/route_sweep.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "widgets/card_grid_view.h"
#include "widgets/chrome.h"

namespace kv::app {
namespace {

// Rows in every listing, some listings longer than a screen.
constexpr int kBookDocuments = 160;

QString nameOf(const test::RouteVisit& visit) {
  const QString argument = visit.argument.typeId() == QMetaType::QString ? visit.argument.toString() : QString();
  return argument.isEmpty() ? visit.route : visit.route + QLatin1Char(' ') + argument;
}

class FitTest : public ::testing::TestWithParam<QSize> {
 protected:
  static void SetUpTestSuite() { book_ = new test::SampleBook(kBookDocuments); }
  static void TearDownTestSuite() {
    delete book_;
    book_ = nullptr;
  }
  static test::SampleBook* book_;
};
test::SampleBook* FitTest::book_ = nullptr;

TEST_P(FitTest, EveryScreenFitsItsWindow) {
  const QSize size = GetParam();
  const bool desktop = isDesktop(deviceScreenTypeFromSize(size));
  // Screens that may scroll sideways at the window's minimum, and why.
  const std::map<QString, const char*> sidewaysAt960 = {};
  // Screens that may scroll sideways in a phone-shaped window, and why.
  const std::map<QString, const char*> sidewaysOnPhone = {
      {QStringLiteral("/chart-of-accounts"), "the ledgers' table keeps its five columns and the strip of types scrolls"},
      {QStringLiteral("/settings/series-settings"), "the strip of document kinds scrolls"},
  };
  auto root = test::signedInApp(size);
  ASSERT_TRUE(root);
  int listings = 0;
  for (const auto& visit : test::everyRoute(*book_)) {
    if (root->size() != size) root->resize(size);  // after a page that made it grow
    test::visit(*root, visit);
    const QString name = nameOf(visit);
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(root->sidePanelShown(), desktop);
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    const QRect pageInWindow(page->mapTo(root.get(), QPoint(0, 0)), page->size());
    EXPECT_TRUE(root->rect().contains(pageInWindow));

    QStringList faults;
    // The window keeps the size it was given: a page that asks for more makes the whole window
    // wider or taller than the screen it stands on.
    if (root->size() != size)
      faults << QStringLiteral("the window grew to %1×%2").arg(root->width()).arg(root->height());
    const bool excused = desktop ? size.width() <= 960 && sidewaysAt960.count(name) : sidewaysOnPhone.count(name) > 0;
    if (!excused) {
      faults << test::sidewaysScrolling(page);
    }
    faults << test::pastTheEdge(page, page->rect());
    faults << test::overlappingControls(page);
    faults << test::cutTitles(page);
    faults << test::unevenFieldsOnARow(page);
    test::scrollEverythingToTheEnd(page);
    faults << test::underTheRoundPlus(page);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();

    if (visit.route == QLatin1String(routes::transactionListingScreen)) {
      // The book gives every listing rows to show.
      ++listings;
      EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
    }
  }
  EXPECT_EQ(listings, 11);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FitTest,
                         ::testing::Values(QSize(960, 640), QSize(1280, 800), QSize(1920, 1080), QSize(390, 844)),
                         [](const auto& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// The list of a listing page: its largest shown list of rows or cards.
QAbstractItemView* shownList(QWidget* page) {
  QAbstractItemView* largest = nullptr;
  for (auto* view : page->findChildren<QAbstractItemView*>())
    if (view->isVisible() && !test::shownRect(view, page).isEmpty() &&
        (!largest || view->width() * view->height() > largest->width() * largest->height()))
      largest = view;
  return largest;
}

// A listing opened at the window's minimum, the window made full-HD and then small again: the
// list stays shown and fills the room beside the menu each time, without the page being opened
// again (the sale invoices' table went when the window grew, until the page was reopened), and
// every column shown has its title whole.
TEST(ListingResize, TheListFollowsTheWindowBothWays) {
  test::SampleBook book(kBookDocuments);
  namespace r = routes;
  const std::vector<test::RouteVisit> listings = [] {
    std::vector<test::RouteVisit> out;
    for (const char* code : {"INV", "SQU", "SOR", "SDC", "SCN", "SDN", "PBL", "POR", "PDN", "PCN", "EXP"})
      out.push_back({QString::fromLatin1(r::transactionListingScreen), QString::fromLatin1(code)});
    out.push_back({QString::fromLatin1(r::paymentAndReceipt), QStringLiteral("PMT")});
    out.push_back({QString::fromLatin1(r::paymentAndReceipt), QStringLiteral("RCP")});
    for (const char* route : {r::partyScreen, r::inventoryScreen, r::chartOfAccounts, r::contra, r::journal, r::cashAndBanks})
      out.push_back({QString::fromLatin1(route), {}});
    return out;
  }();
  const QSize small(960, 640), large(1920, 1080);
  for (const auto& listing : listings) {
    const QString name = nameOf(listing);
    SCOPED_TRACE(name.toStdString());
    auto root = test::signedInApp(small);
    ASSERT_TRUE(root);
    test::visit(*root, listing);
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    for (const QSize size : {large, small, large}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      root->resize(size);
      test::settle();
      ASSERT_EQ(root->navigator().currentWidget(), page) << "the page was replaced";
      EXPECT_TRUE(root->sidePanelShown());
      QAbstractItemView* list = shownList(page);
      if (!list) {
        // A list whose rows the page's own filter leaves out (the contra entries of this month)
        // shows its empty state instead.
        auto* empty = page->findChild<EmptyState*>();
        EXPECT_TRUE(empty && empty->isVisible() && !test::shownRect(empty, page).isEmpty()) << "neither a list nor its empty state";
        continue;
      }
      const QRect seen = test::shownRect(list, page);
      // The list spans the page but for its margins and reaches down to the page's foot.
      EXPECT_GE(seen.width(), page->width() - 48) << "the list is " << seen.width() << " of " << page->width();
      EXPECT_GE(seen.bottom(), page->height() - 48) << "the list ends at " << seen.bottom() << " of " << page->height();
      EXPECT_LE(page->width(), root->navigator().width());
      const QStringList sideways = test::sidewaysScrolling(page);
      EXPECT_TRUE(sideways.isEmpty()) << sideways.join(QStringLiteral("; ")).toStdString();
      // A column given way at the small size shows its title whole when it comes back.
      const QStringList titles = test::cutTitles(page);
      EXPECT_TRUE(titles.isEmpty()) << titles.join(QStringLiteral("; ")).toStdString();
    }
  }
}


// The sale invoices' table as a user meets it: at the window's minimum the least important
// columns give way while the row menu's stays whole in view; at full HD every column shows and
// the columns fill the width exactly; a party's name too long for its column ends in "…" and
// shows whole in a tooltip; a click on a document's number opens that document.
TEST(ListingColumns, TheRowMenuStaysAndTheNumberOpensTheDocument) {
  test::SampleBook book(kBookDocuments);
  using Col = documents::DesktopTransactionRowType;
  for (const QSize size : {QSize(960, 640), QSize(1920, 1080)}) {
    SCOPED_TRACE(std::to_string(size.width()));
    auto root = test::signedInApp(size);
    ASSERT_TRUE(root);
    test::visit(*root, {QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV")});
    QWidget* page = root->navigator().currentWidget();
    auto* table = page->findChild<documents::TransactionTableView*>(QStringLiteral("transactionTable"));
    ASSERT_TRUE(table);
    documents::TransactionRowsModel* model = table->rows();
    ASSERT_GT(model->rowCount(), 0);
    const int action = model->columnOf(Col::Action);
    ASSERT_GE(action, 0);
    EXPECT_FALSE(table->isColumnHidden(action));
    const QRect menuCell = table->visualRect(model->index(0, action));
    EXPECT_TRUE(table->viewport()->rect().contains(menuCell));
    int shownWidth = 0, hidden = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
      if (table->isColumnHidden(c)) ++hidden;
      else shownWidth += table->columnWidth(c);
    }
    EXPECT_EQ(shownWidth, table->viewport()->width());
    if (size.width() <= 960) {
      EXPECT_TRUE(table->isColumnHidden(model->columnOf(Col::SalesType)));  // the first to give way
      EXPECT_FALSE(table->isColumnHidden(model->columnOf(Col::Customer)));
    } else {
      EXPECT_EQ(hidden, 0);
    }
  }

  auto root = test::signedInApp(QSize(1280, 800));
  ASSERT_TRUE(root);
  // A party with a name longer than any column.
  const std::string longName = "Sri Venkateswara Agro Industries and Cold Storage Private Limited";
  ASSERT_TRUE(db::RE_ZARIRAROdb().executeWrite({"UPDATE party SET name = ? WHERE uuid = ?", {longName, book.customerUuid}}).success);
  test::visit(*root, {QString::fromLatin1(routes::transactionListingScreen), QStringLiteral("INV")});
  QWidget* page = root->navigator().currentWidget();
  auto* table = page->findChild<documents::TransactionTableView*>(QStringLiteral("transactionTable"));
  ASSERT_TRUE(table);
  documents::TransactionRowsModel* model = table->rows();
  const int customer = model->columnOf(Col::Customer);
  int longRow = -1;
  for (int r = 0; r < model->rowCount() && longRow < 0; ++r)
    if (model->index(r, customer).data().toString() == QString::fromStdString(longName)) longRow = r;
  ASSERT_GE(longRow, 0);
  table->scrollTo(model->index(longRow, customer));
  test::settle();
  const QRect cell = table->visualRect(model->index(longRow, customer));
  ASSERT_LT(table->columnWidth(customer), table->fontMetrics().horizontalAdvance(QString::fromStdString(longName)));
  QHelpEvent hover(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
  QCoreApplication::sendEvent(table->viewport(), &hover);
  EXPECT_EQ(QToolTip::text(), QString::fromStdString(longName));
  QToolTip::hideText();

  // The number of the first row that is not voided opens its document.
  const int number = model->columnOf(Col::Number);
  int open = -1;
  for (int r = 0; r < model->rowCount() && open < 0; ++r)
    if (model->row(r).txn_status.value_or("") != "Void") open = r;
  ASSERT_GE(open, 0);
  table->scrollTo(model->index(open, number));
  test::settle();
  const std::string uuid = model->row(open).txn_uuid.value_or("");
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(model->index(open, number)).center());
  test::settle();
  auto* editor = qobject_cast<documents::DocumentEditorScreen*>(root->navigator().currentWidget());
  ASSERT_TRUE(editor) << root->navigator().currentRoute().toStdString();
  EXPECT_EQ(editor->controller()->uuid.value_or(""), uuid);
}

// The day book's column titles stand over their figures: "Debit" and "Credit" end where the
// amounts of the postings under them end, though the titles' band reaches over the list's scroll
// bar and the tiles stop beside it.
TEST(DayBookTitles, EndWhereTheirFiguresEnd) {
  test::SampleBook book(kBookDocuments);
  for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
    SCOPED_TRACE(std::to_string(size.width()));
    auto root = test::signedInApp(size);
    ASSERT_TRUE(root);
    test::visit(*root, {QString::fromLatin1(routes::purchaseRegister), {}});
    QWidget* page = root->navigator().currentWidget();
    ASSERT_TRUE(page);
    auto* list = page->findChild<CardGridView*>(QStringLiteral("dayBookList"));
    auto* band = page->findChild<QWidget*>(QStringLiteral("tableTitleBar"));
    ASSERT_TRUE(list && band);
    ASSERT_GT(list->model()->rowCount(), 0);
    ASSERT_TRUE(list->verticalScrollBar()->isVisible()) << "the book's day book is longer than the window";
    const QModelIndex first = list->model()->index(0, 0);
    const QRect place = list->visualRect(first);
    const std::unique_ptr<QWidget> tile = list->cards()->card(first, place.size());
    ASSERT_TRUE(tile);
    const int tileLeft = list->viewport()->mapTo(page, place.topLeft()).x();
    for (const auto& [title, figureName] : {std::pair{QStringLiteral("Debit"), "postingDebit"},
                                            std::pair{QStringLiteral("Credit"), "postingCredit"}}) {
      QLabel* head = nullptr;
      for (auto* label : band->findChildren<QLabel*>())
        if (label->text() == title) head = label;
      auto* figure = tile->findChild<QLabel*>(QLatin1String(figureName));
      ASSERT_TRUE(head && figure) << title.toStdString();
      const int titleEnd = head->mapTo(page, QPoint(head->width(), 0)).x();
      const int figureEnd = tileLeft + figure->mapTo(tile.get(), QPoint(figure->width(), 0)).x();
      EXPECT_NEAR(titleEnd, figureEnd, 2) << title.toStdString();
    }
  }
}

}  // namespace
}  // namespace kv::app
