// The keyboard's place when a window is made tall (taller than wide: the forms in one column, the
// lists as cards) and wide again, through the real window on an X server: the field being typed
// into keeps the focus, its text, caret and selection, and the next key lands in it and in no other
// field; a line cell of a sale invoice is kept by its line's card in the tall window and comes back
// with its selection; a list keeps its current row, shown, in the table and in the cards. (The tall
// arrangement put the focus on whatever stood at the field's place in the Tab order there: the
// credit limit for a mobile number, the Agent check box for the balance, the price's tax type for
// the price, the "Show HSN/SAC Number" check box for a quantity, and the first party for the last.)
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTableWidget>

#include "app/x_window.h"
#include "data/inventory_dao.h"
#include "data/party_services.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/write_transaction.h"
#include "editor/line_views.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "support/wait_until.h"
#include "widgets/row_keys.h"

namespace kv::test {
namespace {

using app::editor::RowItemType;

// Taller than wide: one column (a phone's arrangement) at a desktop's width, and at the window's
// narrowest.
const NamedSize kTallAtDesktopWidth{"1000x1400", {1000, 1400}};
const NamedSize kTallAtMinimumWidth{"960x1400", {960, 1400}};

class TallWindow : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }

  void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    input().key(qtKey, modifiers);
    input().sync();
    quiet();
  }
  void type(const QString& text) {
    input().type(text, 20);
    input().sync();
    quiet();
  }
  static QString focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return QStringLiteral("(nothing)");
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
    if (auto* e = qobject_cast<QLineEdit*>(w)) out += QStringLiteral(" \"%1\" = %2").arg(e->placeholderText(), e->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out += QStringLiteral(" \"%1\"").arg(b->text());
    for (QWidget* p = w->parentWidget(); p && p != w->window(); p = p->parentWidget())
      if (!p->objectName().isEmpty()) return out + QStringLiteral(" in #") + p->objectName();
    return out;
  }
  // What a text field holds.
  static QString textOf(const QWidget* w) {
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* plainEdit = qobject_cast<const QPlainTextEdit*>(w)) return plainEdit->toPlainText();
    return {};
  }
  static QString selectedOf(const QWidget* w) {
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->selectedText();
    if (auto* plainEdit = qobject_cast<const QPlainTextEdit*>(w)) return plainEdit->textCursor().selectedText();
    return {};
  }
  // Every text field and check box shown on the page, with what it holds.
  std::map<QWidget*, QString> fields() {
    std::map<QWidget*, QString> out;
    for (QWidget* w : page()->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) out[w] = textOf(w);
      else if (auto* box = qobject_cast<QAbstractButton*>(w); box && box->isCheckable()) out[w] = box->isChecked() ? "on" : "off";
    }
    return out;
  }
  // The figure as typed: a field's grouping and a phone number's spaces aside, and the places a
  // figure is shown with once the form is laid out again ("250" typed shows as "250.00").
  static QString plain(QString text) {
    text.remove(QLatin1Char(' ')).remove(QLatin1Char(','));
    static const QRegularExpression places(QStringLiteral("^(-?[0-9]+)\\.0+$"));
    if (const QRegularExpressionMatch m = places.match(text); m.hasMatch()) return m.captured(1);
    return text;
  }

  QLineEdit* cell(int line, RowItemType column) {
    auto* table = qobject_cast<QTableWidget*>(shownChild(page(), QStringLiteral("itemsTable")));
    QWidget* part = table ? app::editor::itemsTableCell(table, line, column) : nullptr;
    if (auto* field = qobject_cast<QLineEdit*>(part)) return field;
    return part ? part->findChild<QLineEdit*>() : nullptr;
  }
  std::pair<int, int> focusedCell() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      const QVariant line = w->property("kvLine");
      const QVariant column = w->property("kvLineColumn");
      if (line.isValid()) return {line.toInt(), column.isValid() ? column.toInt() : -1};
    }
    return {-1, -1};
  }
  bool resizeAndSettle(const NamedSize& size) {
    QString why;
    const bool done = resizeTo(size, &why);
    EXPECT_TRUE(done) << size.name << ": " << why.toStdString();
    input().sync();
    quiet();
    return done;
  }
};

// A form's field being typed into, through the tall window and back: after each resize the field
// has the focus (waited for: the form builds itself again), a key typed goes into it, at the caret
// or over the selection, and no other field or check box changes; at the end the form holds it all.
TEST_F(TallWindow, AFormsFieldKeepsTheFocusAndTheKeysThroughTheTallArrangement) {
  using Find = std::function<QWidget*(TallWindow&)>;
  const auto byHint = [](const char* hint) -> Find {
    return [hint](TallWindow& t) -> QWidget* {
      for (QLineEdit* edit : t.page()->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit->placeholderText() == QLatin1String(hint)) return edit;
      for (QPlainTextEdit* edit : t.page()->findChildren<QPlainTextEdit*>())
        if (edit->isVisible() && edit->placeholderText() == QLatin1String(hint)) return edit;
      return nullptr;
    };
  };
  const auto byName = [](const char* name) -> Find {
    return [name](TallWindow& t) -> QWidget* {
      QWidget* w = shownChild(t.page(), QString::fromLatin1(name));
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return w;
      if (!w) return nullptr;
      if (auto* edit = w->findChild<QLineEdit*>()) return edit;
      return w->findChild<QPlainTextEdit*>();
    };
  };
  struct Case {
    const char* what;
    const char* route;
    Find field;
    const char* first;  // typed at the start
    bool selectAll;     // then marked by Shift+Home, to be typed over after the first resize
    std::vector<NamedSize> walk;
    const char* keys;  // one typed after each resize
    const char* held;  // what the field holds at the end
  };
  const std::vector<NamedSize> wideWalk{kTallAtDesktopWidth, kFullHd, kLaptop};
  const std::vector<NamedSize> narrowWalk{kTallAtMinimumWidth, kLaptop};
  const Case cases[] = {
      {"a party's mobile number", app::routes::addPartyScreen, byHint("Mobile Number"), "98", false, wideWalk, "765",
       "98765"},
      {"a party's mobile number, selected", app::routes::addPartyScreen, byHint("Mobile Number"), "98", true,
       narrowWalk, "54", "54"},
      {"a party's balance", app::routes::addPartyScreen, byHint("Opening Balance"), "250", false, wideWalk, "013",
       "250013"},
      {"a party's credit days", app::routes::addPartyScreen, byHint("Credit Days"), "3", false, narrowWalk, "05",
       "305"},
      {"an item's sales price", app::routes::addInventoryScreenNew, byName("salesPrice"), "45", false, wideWalk, "678",
       "45678"},
      {"an item's purchase price, selected", app::routes::addInventoryScreenNew, byName("purchasePrice"), "30", true,
       narrowWalk, "12", "12"},
      {"an expense's note", app::partyLinks::addExpense, byHint("Add Note"), "Tea", false, wideWalk, "abc", "Teaabc"},
      {"a sale's note", app::partyLinks::addSaleInvoice, byHint("Add Note"), "Paid", false, narrowWalk, "xy", "Paidxy"},
      // The charge's own box on a desktop, the stacked footer's field in the tall window.
      {"a sale's additional charge", app::partyLinks::addSaleInvoice, byName("additionalCharge"), "12", false,
       {kTallAtDesktopWidth}, "3", "123"},
  };
  ASSERT_TRUE(open(kLaptop.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(resizeAndSettle(kLaptop));
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    QWidget* field = c.field(*this);
    ASSERT_NE(field, nullptr) << "no field on " << route().toStdString();
    typeInto(field, QString::fromLatin1(c.first), 20);
    quiet();
    QString expected = QString::fromLatin1(c.first);
    ASSERT_EQ(plain(textOf(field)), expected);
    if (c.selectAll) {
      key(Qt::Key_Home, Qt::ShiftModifier);
      ASSERT_EQ(plain(selectedOf(field)), expected);
      expected.clear();  // the first key types it over
    }
    for (size_t step = 0; step < c.walk.size(); ++step) {
      const NamedSize& size = c.walk[step];
      SCOPED_TRACE(size.name);
      ASSERT_TRUE(resizeAndSettle(size));
      ASSERT_TRUE(waitUntil([&] {
        QWidget* now = c.field(*this);
        return now && QApplication::focusWidget() == now;
      }, 3000)) << "the focus went to " << focused().toStdString();
      QWidget* now = c.field(*this);
      EXPECT_EQ(plain(textOf(now)), c.selectAll && step == 0 ? QString::fromLatin1(c.first) : expected);
      const std::map<QWidget*, QString> before = fields();
      type(QString(QLatin1Char(c.keys[step])));
      expected += QLatin1Char(c.keys[step]);
      EXPECT_EQ(plain(textOf(now)), expected) << "the key went to " << focused().toStdString();
      for (const auto& [w, held] : fields()) {
        if (w == now || !before.count(w)) continue;
        EXPECT_EQ(held, before.at(w)) << "typed into another field: " << w->metaObject()->className();
      }
      QString why;
      EXPECT_TRUE(screenShowsWidget(now, &why)) << why.toStdString();
    }
    EXPECT_EQ(plain(textOf(c.field(*this))), QString::fromLatin1(c.held));
  }
}

// A sale invoice's quantity cell, just chosen (its "1.00" selected), through the tall window, where
// the lines are cards: the focus stays on the line's card (Tab goes on from it, Enter opens the
// line), a key typed there changes no field; back at a desktop size the cell has the focus again
// with its figure selected, the next key types it over, and Tab goes along the line.
TEST_F(TallWindow, ALineCellIsKeptByItsCardInTheTallWindowAndComesBack) {
  ASSERT_TRUE(open(kLaptop.size));
  for (const NamedSize& tall : {kTallAtDesktopWidth, kTallAtMinimumWidth}) {
    SCOPED_TRACE(tall.name);
    ASSERT_TRUE(resizeAndSettle(kLaptop));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    auto* party = qobject_cast<QLineEdit*>(shownChild(page(), QStringLiteral("partyName")));
    ASSERT_NE(party, nullptr);
    typeInto(party, QStringLiteral("Customer"), 30);
    quiet();
    key(Qt::Key_Return);
    quiet();
    for (int i = 0; i < 40 && focusedCell() != std::pair(0, static_cast<int>(RowItemType::Item)); ++i) key(Qt::Key_Tab);
    ASSERT_EQ(focusedCell(), std::pair(0, static_cast<int>(RowItemType::Item))) << focused().toStdString();
    type(QStringLiteral("Product"));
    key(Qt::Key_Return);
    quiet();
    ASSERT_EQ(focusedCell(), std::pair(0, static_cast<int>(RowItemType::Qty))) << focused().toStdString();
    const QString qty = cell(0, RowItemType::Qty)->text();
    ASSERT_FALSE(qty.isEmpty());
    ASSERT_EQ(cell(0, RowItemType::Qty)->selectedText(), qty);

    ASSERT_TRUE(resizeAndSettle(tall));
    EXPECT_TRUE(waitUntil([&] { return focusedCell() == std::pair(0, -1); }))
        << "the focus went to " << focused().toStdString();
    QWidget* card = QApplication::focusWidget();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->objectName(), QStringLiteral("lineRow")) << focused().toStdString();
    QString why;
    EXPECT_TRUE(focusRingSeenWhole(card, &why)) << why.toStdString();
    // Enter opens the line, as a click on the card does; Esc comes back to the card.
    key(Qt::Key_Return);
    quiet();
    EXPECT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::commonAddItem); }))
        << route().toStdString();
    key(Qt::Key_Escape);
    quiet();
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::partyLinks::addSaleInvoice); }))
        << route().toStdString();
    ASSERT_TRUE(waitUntil([&] { return focusedCell() == std::pair(0, -1); }))
        << "back from the line, the focus went to " << focused().toStdString();
    card = QApplication::focusWidget();
    const std::map<QWidget*, QString> before = fields();
    type(QStringLiteral("5"));
    EXPECT_EQ(fields(), before) << "a key typed on the card changed a field";
    EXPECT_EQ(QApplication::focusWidget(), card) << focused().toStdString();

    ASSERT_TRUE(resizeAndSettle(kLaptop));
    ASSERT_TRUE(waitUntil([&] { return focusedCell() == std::pair(0, static_cast<int>(RowItemType::Qty)); }))
        << "the focus went to " << focused().toStdString();
    QLineEdit* again = cell(0, RowItemType::Qty);
    EXPECT_EQ(again->text(), qty);
    EXPECT_EQ(again->selectedText(), qty) << "the quantity is no longer selected";
    type(QStringLiteral("7"));
    EXPECT_EQ(plain(cell(0, RowItemType::Qty)->text()), QStringLiteral("7"));
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedCell().first, 0) << "Tab left the line for " << focused().toStdString();

    // The line opened from its card, the window made wide again meanwhile: back from the line the
    // focus is on the line, in its cells now (it was nowhere, and Tab went on below the lines).
    ASSERT_TRUE(resizeAndSettle(tall));
    ASSERT_TRUE(waitUntil([&] { return focusedCell() == std::pair(0, -1); })) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::commonAddItem); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(resizeAndSettle(kLaptop));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::partyLinks::addSaleInvoice); }))
        << route().toStdString();
    EXPECT_TRUE(waitUntil([&] { return focusedCell().first == 0 && focusedCell().second >= 0; }))
        << "back from the line, the focus went to " << focused().toStdString();
    EXPECT_TRUE(screenShowsWidget(QApplication::focusWidget(), &why)) << why.toStdString();
  }
}

// A long list's current row, chosen by keys, through the tall window (the list as cards) and back
// to the table at each desktop size: the same row current, drawn and in sight each time, and a row
// moved to in the cards is the row the table shows. The parties, the items, the sale invoices, and
// the chart of accounts (one table laid out anew, which was left scrolled off its current row).
TEST_F(TallWindow, AListKeepsItsCurrentRowThroughTheCardsAndBack) {
  {
    db::WriteTransaction transaction{db::RE_ZARIRAROdb()};
    std::vector<data::AddPartyFromFile> batch;
    for (int i = 1; i <= 120; ++i) {
      data::AddPartyFromFile row;
      row.name = "Imp Party " + std::to_string(i);
      row.mobile = std::to_string(9200000000LL + i);
      row.primaryType = "Customer";
      batch.push_back(std::move(row));
    }
    ASSERT_TRUE(data::PartyServices::addMultipleParties(batch).isSuccess);
    std::vector<db::Statement> statements;
    for (int i = 1; i <= 80; ++i) {
      data::InventoryDetail item;
      item.name = "Imp Item " + std::to_string(i);
      item.code = "IMP" + std::to_string(1000 + i);
      item.is_product = true;
      item.sales_details.unit_price = 10.0 + i;
      for (auto& statement : data::InventoryDao::getAddItemQuery(item).sql) statements.push_back(std::move(statement));
    }
    data::executeMultipleWrites(statements);
    transaction.commit();
  }
  struct Case {
    const char* menu;
    const char* table;
    const char* cards;
    const char* search;  // the box Tab goes on from into the list
    int rows;            // at least
  };
  const Case cases[] = {{"Party", "partyTable", "partyCards", nullptr, 121},
                        {"Inventory", "itemTable", "inventoryViewList", "inventorySearch", 80},
                        // Built anew for each arrangement, over rows read anew.
                        {"Invoice", "transactionTable", "transactionCards", "listingSearch", 3},
                        // The same table in every arrangement, laid out anew.
                        {"Chart Of Accounts", "ledgerTable", "ledgerTable", nullptr, 20}};
  ASSERT_TRUE(open(kLaptop.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    ASSERT_TRUE(resizeAndSettle(kLaptop));
    ASSERT_TRUE(clickMenu(QString::fromLatin1(c.menu)));
    quiet();
    const auto shownList = [&]() -> QAbstractItemView* {
      for (const char* name : {c.table, c.cards})
        if (auto* view = qobject_cast<QAbstractItemView*>(shownChild(page(), QString::fromLatin1(name)))) return view;
      return nullptr;
    };
    const auto currentName = [&] {
      QAbstractItemView* view = shownList();
      const int row = view ? app::currentRow(view) : -1;
      return row >= 0 ? view->model()->index(row, 0).data().toString() : QString();
    };
    // The row current in the list that has the focus, its mark drawn whole in the list's sight.
    const auto expectCurrent = [&](const QString& name) {
      EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == shownList() && currentName() == name; }))
          << "current: " << currentName().toStdString() << ", the focus on " << focused().toStdString();
      quiet();
      QAbstractItemView* view = shownList();
      ASSERT_NE(view, nullptr);
      QWidget* mark = app::currentRowMark(view);
      ASSERT_NE(mark, nullptr) << "no current row drawn";
      const QRect rect = mark->geometry();
      EXPECT_TRUE(view->viewport()->rect().contains(rect))
          << "the current row is out of sight: " << rect.y() << "+" << rect.height() << " in " << view->viewport()->height();
      QString why;
      EXPECT_TRUE(screenShowsWidget(mark, &why)) << why.toStdString();
    };
    ASSERT_TRUE(waitUntil([&] { return shownList() && shownList()->model()->rowCount() >= c.rows; }));
    QAbstractItemView* table = shownList();
    ASSERT_EQ(table->objectName(), QString::fromLatin1(c.table));
    const int rows = table->model()->rowCount();
    // Into the list by keys: from the search box by Tab.
    QWidget* search = c.search ? shownChild(page(), QString::fromLatin1(c.search))
                               : shownChild(page(), QStringLiteral("searchBar"))->findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(clickInto(search));
    for (int i = 0; i < 8 && QApplication::focusWidget() != table; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), table) << focused().toStdString();
    key(Qt::Key_End);
    const QString last = table->model()->index(rows - 1, 0).data().toString();
    ASSERT_EQ(currentName(), last);
    const QString before = table->model()->index(rows - 2, 0).data().toString();
    struct Step {
      NamedSize size;
      bool cards;  // the cards shown, not the table
      int up;      // Up pressed there afterwards
    };
    const Step walk[] = {{kTallAtDesktopWidth, true, 1}, {kFullHd, false, 0}, {kTallAtMinimumWidth, true, 0}, {kLaptop, false, 0}};
    QString expected = last;
    for (const Step& s : walk) {
      SCOPED_TRACE(s.size.name);
      ASSERT_TRUE(resizeAndSettle(s.size));
      const QString view = QString::fromLatin1(s.cards ? c.cards : c.table);
      ASSERT_TRUE(waitUntil([&] { return shownList() && shownList()->objectName() == view; }));
      expectCurrent(expected);
      for (int i = 0; i < s.up; ++i) key(Qt::Key_Up);
      if (s.up) {
        expected = before;
        EXPECT_EQ(currentName(), expected);
      }
    }
  }
}

// A main-menu entry with the focus, reached by keys, through the tall window (where the menu is
// put away behind its sheet) and back: the same entry has the focus again when the menu comes
// back, and a Space typed there never reaches the sync switch at the menu's head. (The entry's
// focus went to the next stop as the menu was hidden: Party's to "Chart Of Accounts", Logout's
// round to the "Enable Sync" switch, which a Space then switched on.)
TEST_F(TallWindow, AMenuEntryKeepsTheFocusThroughTheTallArrangement) {
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
  quiet();
  // The entry with the focus: its title, or its section and key for an entry within a section.
  const auto focusedEntry = []() -> QString {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (w->objectName() == QLatin1String("menuEntry")) return w->property("title").toString();
      if (w->objectName() == QLatin1String("subEntry"))
        return w->property("section").toString() + QLatin1Char('/') + w->property("key").toString();
    }
    return QStringLiteral("(not in the menu) ") + focused();
  };
  auto* sync = qobject_cast<QAbstractButton*>(shownChild(&root(), QStringLiteral("syncSwitch")));
  ASSERT_NE(sync, nullptr);
  const bool syncOn = sync->isChecked();
  struct Case {
    const char* what;
    std::vector<int> keys;  // from the page
    const char* entry;      // the entry they reach
    NamedSize tall;
    NamedSize back;
    bool moveOn = false;  // Tab pressed in the tall window: the page's focus is the user's now
  };
  const Case cases[] = {
      {"Logout by End, back to 1280", {Qt::Key_F6, Qt::Key_End}, "Logout", kTallAtDesktopWidth, kLaptop},
      {"Logout by End, back to 1920", {Qt::Key_F6, Qt::Key_End}, "Logout", kTallAtMinimumWidth, kFullHd},
      {"Party by F6, back to 1280", {Qt::Key_F6}, "Party", kTallAtMinimumWidth, kLaptop},
      {"Party by arrows, back to 1920", {Qt::Key_F6, Qt::Key_Down, Qt::Key_Up}, "Party", kTallAtDesktopWidth, kFullHd},
      {"Logout, then Tab in the tall window", {Qt::Key_F6, Qt::Key_End}, "Logout", kTallAtDesktopWidth, kLaptop, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(resizeAndSettle(kLaptop));
    root().navigator().focusPage();
    ASSERT_TRUE(waitUntil([&] { return page()->isAncestorOf(QApplication::focusWidget()); })) << focused().toStdString();
    for (int k : c.keys) key(k);
    ASSERT_EQ(focusedEntry(), QString::fromLatin1(c.entry));
    ASSERT_TRUE(resizeAndSettle(c.tall));
    EXPECT_FALSE(sync->isVisible());
    if (c.moveOn) {
      key(Qt::Key_Tab);
      QWidget* mine = QApplication::focusWidget();
      ASSERT_TRUE(mine && page()->isAncestorOf(mine)) << focused().toStdString();
      ASSERT_TRUE(resizeAndSettle(c.back));
      EXPECT_TRUE(waitUntil([&] { return page()->isAncestorOf(QApplication::focusWidget()); }))
          << focused().toStdString();
      EXPECT_EQ(sync->isChecked(), syncOn);
      continue;
    }
    ASSERT_TRUE(resizeAndSettle(c.back));
    EXPECT_TRUE(waitUntil([&] { return focusedEntry() == QLatin1String(c.entry); })) << focusedEntry().toStdString();
    key(Qt::Key_Space);
    EXPECT_EQ(sync->isChecked(), syncOn);
    if (QLatin1String(c.entry) == QLatin1String("Logout")) {
      // Space asks whether to log out; Esc turns the question down.
      const auto asked = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
          if (top->isVisible() && shownChild(top, QStringLiteral("logoutQuestion"))) return true;
        return false;
      };
      EXPECT_TRUE(waitUntil(asked));
      key(Qt::Key_Escape);
      EXPECT_TRUE(waitUntil([&] { return !asked(); }));
    }
    quiet();
    EXPECT_EQ(sync->isChecked(), syncOn);
  }
}

}  // namespace
}  // namespace kv::test
