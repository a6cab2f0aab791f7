// Pickers and choice lists drawn in a sheet or a page, worked by keys through the window system
// as every other picker is: the list takes the focus as one Tab stop, its current row shows from
// the start (read from the screen), typing narrows it with the first match current, Up and Down
// move, Enter takes the row shown and the focus goes on to the next field.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>

#include "app/key_walk.h"
#include "app/x_window.h"
#include "cashbank/voucher_form.h"
#include "db/records.h"
#include "widgets/chrome.h"
#include "data/item_service.h"
#include "db/database.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

class SheetPickers : public KeyWalkTest {
 public:

  // Expense types under the book's first expense ledger: three of the top level, the last with a
  // sub-type.
  void addExpenseTypes() {
    const auto ledgers = data::ItemService().getChartOfAccountDropDown();
    ASSERT_TRUE(ledgers.isSuccess && ledgers.dataClass && !ledgers.dataClass->empty()) << ledgers.message;
    const std::optional<std::string> account = ledgers.dataClass->front().uuid;
    data::ItemService service;
    for (const char* name : {"Office Rent", "Tea Snacks", "Travel"})
      ASSERT_TRUE(service.addExpenseType(data::ExpenseType(account, std::string(name), std::nullopt)).isSuccess);
    const auto travel = db::RE_ZARIRAROdb().queryScalar("SELECT uuid FROM txn_expense_types WHERE expense = 'Travel'");
    ASSERT_FALSE(travel.is_null());
    ASSERT_TRUE(service.addExpenseType(data::ExpenseType(account, std::string("Taxi"), travel.get<std::string>())).isSuccess);
  }

  QListWidget* typeRows() { return qobject_cast<QListWidget*>(shownChild(&window(), QStringLiteral("expenseTypeRows"))); }

  // What the list shows as its current row, read from the screen: the one row drawn on a ground
  // unlike the others' (empty when none or several are), with its text readable on it.
  QString rowSeenCurrent(QAbstractItemView* view) {
    // The pointer off the list: a row under it is drawn as hovered.
    input().moveTo(view->window()->mapToGlobal(QPoint(2, 2)));
    input().sync();
    quiet();
    const auto seen = [&](int r) { return rowShown(view, r); };
    const auto ground = [](const QImage& image) { return groundOf(image, 6); };
    std::map<QRgb, QList<int>> byGround;
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->viewport()->rect().intersects(view->visualRect(view->model()->index(r, 0))))
        byGround[ground(seen(r)).rgb()] << r;
    int marked = -1;
    if (byGround.size() == 1 && view->model()->rowCount() == 1 && QColor::fromRgb(byGround.begin()->first) != QColor(Qt::white))
      marked = 0;
    for (const auto& [rgb, rows] : byGround)
      if (rows.size() == 1 && byGround.size() == 2 && QColor::fromRgb(rgb) != QColor(Qt::white)) marked = rows.front();
    if (marked < 0) return {};
    const QImage row = seen(marked);
    if (ground(row).lightness() - darkestOf(row) < 100) return QStringLiteral("(unreadable)");
    return view->model()->index(marked, 0).data().toString();
  }

  // The expense's item page, its focus on the expense type.
  bool openExpenseItem() {
    visit(root(), {QString::fromLatin1(app::partyLinks::addExpense), {}});
    quiet();
    QWidget* add = shownChild(page(), QStringLiteral("addItems"));
    if (!add) return false;
    add->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    quiet();
    return root().navigator().currentRoute() == QLatin1String(app::routes::commonAddItem) &&
           waitUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QLatin1String("expenseType"); });
  }
  QString chosenType() {
    auto* field = qobject_cast<QAbstractButton*>(shownChild(page(), QStringLiteral("expenseType")));
    return field ? field->text() : QString();
  }
};

// The expense picker: Enter opens it with the first type current; "Tea" typed leaves one row,
// current, and Enter takes it, the focus going on to the price. Opened again, the type chosen is
// current; Down and Up in the search move; Tab puts the focus in the list (one stop: the next
// Tab leaves it), where Down moves and Enter takes the sub-type "Taxi". Then by Space and F4, and
// at the window's other sizes.
TEST_F(SheetPickers, TheExpensePickerWorksByKeysLikeEveryPicker) {
  addExpenseTypes();
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(openExpenseItem()) << root().navigator().currentRoute().toStdString() << " " << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return typeRows() != nullptr; })) << "Enter opened no list";
  QListWidget* rows = typeRows();
  ASSERT_EQ(rows->count(), 4);
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Office Rent"));
  EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "the search has not the keys: " << focused().toStdString();
  type(QStringLiteral("Tea"));
  rows = typeRows();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->count(), 1);
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Tea Snacks"));
  key(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([this] { return typeRows() == nullptr; })) << "Enter took no type";
  EXPECT_EQ(chosenType(), QStringLiteral("Tea Snacks"));
  EXPECT_TRUE(waitUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() != QLatin1String("expenseType"); }))
      << "the focus stayed on the expense type";

  // Again, by Shift+Tab back to the field and Space; the type chosen is current.
  for (int i = 0; i < 6 && QApplication::focusWidget()->objectName() != QLatin1String("expenseType"); ++i) key(Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("expenseType")) << focused().toStdString();
  key(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([this] { return typeRows() != nullptr; })) << "Space opened no list";
  rows = typeRows();
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Tea Snacks"));
  key(Qt::Key_Down);
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Travel"));
  key(Qt::Key_Up);
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Tea Snacks"));
  // Into the list: one Tab, the current row kept; Down moves in it.
  key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), rows) << focused().toStdString();
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Tea Snacks"));
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Taxi"));
  key(Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), rows) << "each row is a Tab stop of its own";
  EXPECT_NE(typeRows(), nullptr) << "Tab closed the list";
  key(Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), rows) << focused().toStdString();
  key(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([this] { return typeRows() == nullptr; })) << "Enter in the list took no type";
  EXPECT_EQ(chosenType(), QStringLiteral("Taxi"));

  // F4, after the window went through every size class: "tax" leaves Travel and under it Taxi,
  // the one that matches current; Esc closes the list and the type stays.
  for (const NamedSize& size : kEverySizeClass) ASSERT_TRUE(resizeTo(size)) << size.name;
  quiet();
  for (int i = 0; i < 8 && QApplication::focusWidget() && QApplication::focusWidget()->objectName() != QLatin1String("expenseType"); ++i)
    key(Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("expenseType")) << focused().toStdString();
  key(Qt::Key_F4);
  ASSERT_TRUE(waitUntil([this] { return typeRows() != nullptr; })) << "F4 opened no list";
  rows = typeRows();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->count(), 4) << "the list opened narrowed by an earlier search";
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Taxi"));
  type(QStringLiteral("tax"));
  rows = typeRows();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->count(), 2);
  EXPECT_EQ(rowSeenCurrent(rows), QStringLiteral("Taxi"));
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([this] { return typeRows() == nullptr; })) << "Esc left the list open";
  EXPECT_EQ(chosenType(), QStringLiteral("Taxi"));
}

// The bills page of a manual allocation ("Add More"), by keys: Tab from its search reaches the
// bills as one stop, and so does Down; Up and Down move the current bill, drawn on the screen;
// Space ticks and unticks it. Esc with a bill ticked asks "Discard changes?" (Esc there keeps
// the page and its tick); with nothing changed Esc leaves at once as "Cancel".
TEST_F(SheetPickers, TheBillsPageTicksBillsByKeys) {
  ASSERT_TRUE(open(kLaptop.size));
  const auto sale = db::Txn_common_journal().select().txn_uuid().equals(book->saleUuid).toSingleOrDefault();
  ASSERT_TRUE(sale.txn_uuid);
  auto bills = std::make_shared<app::cashbank::Documents>();
  for (const char* number : {"INV-1", "INV-2", "INV-3"}) {
    app::cashbank::ReceiptPaymentDetail d;
    d.txnCommonJournal = sale;
    d.txnCommonJournal.txn_number = number;
    bills->push_back(d);
  }
  QPointer<app::cashbank::AddBill> shownPage;
  QVariant result = QStringLiteral("(open)");
  root().navigator().pushPage(
      QString::fromLatin1(app::routes::addBill),
      [bills, &shownPage](const QVariant&, app::RouteContext&) -> QWidget* {
        auto* p = new app::cashbank::AddBill(bills, /*hidePay=*/true, /*selectable=*/true, 2);
        shownPage = p;
        return p;
      },
      [&result](const QVariant& r) { result = r; });
  ASSERT_TRUE(waitUntil([&] { return shownPage && shownPage->isVisible(); }));
  quiet();
  QWidget* list = shownChild(shownPage, QStringLiteral("billRows"));
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 8 && !qobject_cast<QLineEdit*>(QApplication::focusWidget()); ++i) key(Qt::Key_Tab);
  ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << focused().toStdString();
  // Tab from the search: the bills, one stop.
  key(Qt::Key_Tab);
  list = shownChild(shownPage, QStringLiteral("billRows"));
  ASSERT_EQ(QApplication::focusWidget(), list) << focused().toStdString();
  key(Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), list);
  EXPECT_FALSE(QApplication::focusWidget() && QApplication::focusWidget()->objectName().startsWith(QLatin1String("select")))
      << "a check box is a Tab stop of its own";
  // Down from the search.
  for (int i = 0; i < 8 && !qobject_cast<QLineEdit*>(QApplication::focusWidget()); ++i) key(Qt::Key_Backtab);
  key(Qt::Key_Down);
  list = shownChild(shownPage, QStringLiteral("billRows"));
  ASSERT_EQ(QApplication::focusWidget(), list) << "Down in the search: " << focused().toStdString();
  // The current bill, read from the screen: the accent blue of its ring at its left edge, row by
  // row as Down moves it.
  const auto markedRowTop = [&]() -> int {
    QWidget* mark = shownChild(shownPage, QStringLiteral("currentBillMark"));
    if (!mark) return -1;
    input().sync();
    quiet();
    const QImage seen = input().screenImage(QRect(mark->mapToGlobal(QPoint(0, 0)), mark->size()));
    const QColor edge = seen.pixelColor(1, seen.height() / 2);
    if (std::abs(edge.blue() - 0xBC) > 40 || edge.red() > 80) return -2;  // no ring drawn
    return mark->mapTo(shownPage, QPoint(0, 0)).y();
  };
  const int first = markedRowTop();
  ASSERT_GE(first, 0);
  key(Qt::Key_Down);
  const int second = markedRowTop();
  EXPECT_GT(second, first);
  key(Qt::Key_End);
  EXPECT_GT(markedRowTop(), second);
  key(Qt::Key_Up);
  EXPECT_EQ(markedRowTop(), second);
  key(Qt::Key_Space);
  ASSERT_TRUE(shownPage);
  EXPECT_FALSE(shownPage->documents()[0].selected);
  EXPECT_TRUE(shownPage->documents()[1].selected) << "Space ticked no bill";
  EXPECT_EQ(QApplication::focusWidget(), shownChild(shownPage, QStringLiteral("billRows"))) << "the tick lost the keyboard";
  EXPECT_EQ(markedRowTop(), second);
  // Esc asks before the tick is lost; Esc on the question keeps the page.
  const auto asking = [this] {
    for (auto* label : window().findChildren<QLabel*>())
      if (label->isVisible() && label->text() == QLatin1String("Discard changes?")) return true;
    return false;
  };
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil(asking)) << "Esc with a bill ticked asked nothing";
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !asking(); }));
  ASSERT_TRUE(shownPage && shownPage->isVisible());
  EXPECT_TRUE(shownPage->documents()[1].selected);
  // Unticked again: nothing changed, Esc leaves as "Cancel".
  if (QApplication::focusWidget() != shownChild(shownPage, QStringLiteral("billRows"))) {
    for (int i = 0; i < 8 && !qobject_cast<QLineEdit*>(QApplication::focusWidget()); ++i) key(Qt::Key_Tab);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
  }
  key(Qt::Key_Space);
  ASSERT_TRUE(shownPage);
  EXPECT_FALSE(shownPage->documents()[1].selected);
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return result.toString() == QLatin1String("Cancel"); })) << result.toString().toStdString();
}

}  // namespace
}  // namespace kv::test
