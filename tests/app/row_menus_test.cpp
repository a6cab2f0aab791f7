// The menus of cards and of the "+" buttons worked by keys through the window system: a menu
// opened by the Menu key, by Enter on a card or by Enter on "+" shows its current entry, drawn
// on the screen in a colour of its own behind readable text, and the current entry follows the
// arrows, so that the entry Enter runs is the one the user sees. Read back from the screen, also
// after the window went through the size classes and came back to the list.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>


#include "app/x_window.h"
#include "cashbank/voucher_form_bloc.h"
#include "db/database.h"
#include "db/records.h"
#include "ledger/receipt_payment.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"
#include "widgets/card_grid_view.h"
#include "widgets/row_keys.h"

namespace kv::test {
namespace {

class RowMenus : public XWindowTest {
 public:
  // A voucher of `amount` on account of the sample book's customer (a receipt) or vendor (a
  // payment), through "Cash in Hand".
  void addVoucher(const std::string& module, const std::string& number, double amount) {
    const auto cash = db::Cash_bank_account().select().name().equals("Cash in Hand").toSingleOrDefault();
    ASSERT_TRUE(cash.uuid);
    app::cashbank::TxnReceiptPaymentDetail v;
    v.moduleType = module;
    v.txnDate = 1'711'909'800'000;
    v.txnNumber = number;
    v.txnAmount = amount;
    v.bankDetailsUuid = *cash.uuid;
    v.bankLedgerUuid = cash.ledger_uuid;
    v.partyUuid = module == "RCP" ? book->customerUuid : book->vendorUuid;
    v.moduleSubType = module == "RCP" ? "RAC" : "PAC";
    const auto r = ledger::ReceiptPaymentService().generatePaymentReceipt(v.toMap());
    ASSERT_TRUE(r.isSuccess) << r.message;
  }

  void key(int qtKey) {
    input().key(qtKey);
    input().sync();
    quiet();
  }

  QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

  // The colour the screen shows at the left of the menu entry (inside its padding, left of its
  // text), and the colour of its text's darkest dot.
  struct EntryLook {
    QColor ground;
    QColor ink;
  };
  EntryLook look(QMenu* menu, QAction* action) {
    const QRect place = menu->actionGeometry(action);
    const QImage shown = input().screenImage(QRect(menu->mapToGlobal(place.topLeft()), place.size()));
    EntryLook out{shown.pixelColor(8, shown.height() / 2), shown.pixelColor(8, shown.height() / 2)};
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (shown.pixelColor(x, y).lightness() < out.ink.lightness()) out.ink = shown.pixelColor(x, y);
    return out;
  }

  // The entry of the open menu the screen shows as current: the one drawn on a ground other
  // than the menu's white; empty when none or more than one are.
  QString entryShownCurrent() {
    QMenu* menu = openMenu();
    if (!menu) return {};
    input().sync();
    quiet();
    QStringList marked;
    for (QAction* action : menu->actions())
      if (look(menu, action).ground != QColor(Qt::white)) marked << action->text();
    return marked.size() == 1 ? marked.front() : marked.join(QLatin1Char('+'));
  }

  // The entry's text stands out from its ground (a dark text on the light tint, not white on
  // white or blue on blue).
  bool readable(const QString& entry) {
    QMenu* menu = openMenu();
    if (!menu) return false;
    for (QAction* action : menu->actions())
      if (action->text() == entry) {
        const EntryLook l = look(menu, action);
        return l.ground.lightness() - l.ink.lightness() > 100;
      }
    return false;
  }

  static QAbstractItemView* focusedList() { return qobject_cast<QAbstractItemView*>(QApplication::focusWidget()); }

  bool tabToCards() {
    for (int i = 0; i < 10 && !qobject_cast<app::CardGridView*>(QApplication::focusWidget()); ++i) key(Qt::Key_Tab);
    return qobject_cast<app::CardGridView*>(QApplication::focusWidget()) != nullptr;
  }
};

// The card of a receipt and of a payment: its menu opened by the Menu key, by Shift+F10 and by
// Enter shows "Share" current, each Down the next entry down to "Void", Up the one before; Esc closes it and the voucher
// stays as it was. Then the same after the window went through every size class.
TEST_F(RowMenus, CardMenusShowTheirCurrentEntry) {
  addVoucher("RCP", "RCP-1", 200);
  addVoucher("RCP", "RCP-2", 300);
  addVoucher("PMT", "PMT-1", 100);
  ASSERT_TRUE(open());
  struct Case {
    const char* menuEntry;
    int opener;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {{"Receipt", Qt::Key_Menu, {}}, {"Receipt", Qt::Key_Return, {}}, {"Payment", Qt::Key_F10, Qt::ShiftModifier}};
  for (const Case& c : cases) {
    for (const bool afterResizes : {false, true}) {
      SCOPED_TRACE(std::string(c.menuEntry) + " opened by " + QKeySequence(c.opener | c.modifiers).toString().toStdString() +
                   (afterResizes ? " after the size classes" : ""));
      ASSERT_TRUE(clickMenu(QString::fromLatin1(c.menuEntry)));
      quiet();
      if (afterResizes) {
        for (const NamedSize& size : kEverySizeClass) ASSERT_TRUE(resizeTo(size)) << size.name;
        quiet();
      }
      ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
      ASSERT_TRUE(tabToCards());
      input().key(c.opener, c.modifiers);
      input().sync();
      ASSERT_TRUE(waitUntil([this] { return openMenu() != nullptr; }));
      // Each entry in turn, the last being "Void".
      QStringList entries;
      for (QAction* action : openMenu()->actions()) entries << action->text();
      ASSERT_GE(entries.size(), 2);
      EXPECT_EQ(entries.front(), QStringLiteral("Share"));
      EXPECT_EQ(entries.back(), QStringLiteral("Void"));
      for (int i = 0; i < entries.size(); ++i) {
        if (i > 0) key(Qt::Key_Down);
        EXPECT_EQ(entryShownCurrent(), entries[i]);
        EXPECT_TRUE(readable(entries[i])) << entries[i].toStdString();
      }
      key(Qt::Key_Up);
      EXPECT_EQ(entryShownCurrent(), entries[entries.size() - 2]);
      key(Qt::Key_Escape);
      EXPECT_TRUE(waitUntil([this] { return openMenu() == nullptr; }));
      app::DatabaseWorker::instance().drain();
      EXPECT_EQ(db::RE_ZARIRAROdb().queryRows("SELECT 1 FROM txn_common_journal WHERE txn_status = 'TRVD'").size(), 0u)
          << "nothing voided by the look";
    }
  }
}

// Cash & Bank's "+" opened by Enter: "Bank Account" current, then each entry in turn by Down,
// and Enter opens the entry shown.
TEST_F(RowMenus, AddMenuOpenedByKeysShowsItsCurrentEntry) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(clickMenu(QStringLiteral("Cash & Bank Accounts")));
  quiet();
  QWidget* add = shownChild(root().navigator().currentWidget(), QStringLiteral("addButton"));
  ASSERT_TRUE(add);
  for (int i = 0; i < 12 && QApplication::focusWidget() != add; ++i) key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), add);
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return openMenu() != nullptr; }));
  for (const char* entry : {"Bank Account", "Cash in Hand", "Liability"}) {
    EXPECT_EQ(entryShownCurrent(), QString::fromLatin1(entry));
    EXPECT_TRUE(readable(QString::fromLatin1(entry))) << entry;
    if (QLatin1String(entry) != QLatin1String("Liability")) key(Qt::Key_Down);
  }
  key(Qt::Key_Up);
  EXPECT_EQ(entryShownCurrent(), QStringLiteral("Cash in Hand"));
  key(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([this] { return route() == QLatin1String(app::routes::cashForm); }))
      << "Enter opens the entry shown, not another: " << route().toStdString();
}

}  // namespace
}  // namespace kv::test
