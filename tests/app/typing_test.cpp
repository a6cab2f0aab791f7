// What is typed is what is stored and drawn. Through the real window on an X server, keys come
// as the keyboard delivers them, 10 ms apart, while the program goes on with its own work (a form
// laid out again after each key, a list asked for on the database worker); the stored value is
// read back from the book and what a field shows from the screen itself.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "app/app_quiet.h"
#include "app/x_window.h"
#include "data/item_service.h"
#include "db/database.h"
#include "editor/line_views.h"
#include "ledger/postings.h"
#include "ledger/transaction_service.h"
#include "support/document_generator.h"
#include "support/wait_until.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
#include "shell/amounts.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "widgets/cut_text.h"
#include "shell/navigator.h"
#include "shell/routes.h"

namespace kv::test {
namespace {

constexpr int kFast = 10;  // ms a key

class Typing : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }
  QWidget* named(const char* name) { return shownChild(page(), QString::fromLatin1(name)); }
  QLineEdit* edit(const char* name) { return qobject_cast<QLineEdit*>(named(name)); }

  // Types into the suggestion field `name` and takes its first suggestion (shown current) by Enter.
  void suggest(const char* name, const QString& text) {
    QLineEdit* field = edit(name);
    ASSERT_TRUE(field) << name;
    typeInto(field, text, 30);
    quiet();  // the suggestions come from the database worker
    input().key(Qt::Key_Return);
    input().sync();
    quiet();
  }

  // The ledger "Cash in Hand" and the kind "On Account" chosen on a receipt's or payment's form,
  // then `party` from its list.
  void onAccountOf(const char* party) {
    ASSERT_TRUE(choose(named("accountPicker"), QStringLiteral("Cash in Hand")));
    ASSERT_TRUE(choose(named("kindPicker"), QStringLiteral("On Account")));
    ASSERT_TRUE(choose(named("partyPicker"), QString::fromLatin1(party)));
  }

  // Types Product 1 into the line's item cell `cell` and takes a suggestion by Enter: the one
  // shown current, or after Down (`down`) the first.
  void takeProduct(QLineEdit* cell, bool down) {
    ASSERT_TRUE(cell) << "no item cell; " << tableShape().toStdString();
    typeInto(cell, QStringLiteral("Product 1"), 30);
    quiet();
    if (down) input().key(Qt::Key_Down);
    input().key(Qt::Key_Return);
    input().sync();
    quiet();
  }
  // A new document with Product 1 on its first line: the form of `route` opened, its Cash tab
  // pressed (`cash`), `party` taken from the name's suggestions (none: left empty), Product 1 taken
  // as takeProduct takes it, and `price` (when given) typed into the line's price.
  struct NewDocument {
    const char* route = app::partyLinks::addSaleInvoice;
    bool cash = false;
    const char* party = "Customer 2";
    bool down = false;
    const char* price = nullptr;
  };
  void startWithProduct(const NewDocument& d) {
    visit(root(), {QString::fromLatin1(d.route), {}});
    quiet();
    if (d.cash) press("cashTab");
    if (d.party) suggest("partyName", QString::fromLatin1(d.party));
    if (HasFatalFailure()) return;
    const auto cells = page()->findChildren<QLineEdit*>(QStringLiteral("itemCell"));
    ASSERT_NO_FATAL_FAILURE(takeProduct(cells.isEmpty() ? nullptr : cells.front(), d.down));
    if (!d.price) return;
    ASSERT_TRUE(lineField(QStringLiteral("Price"))) << "no price cell; " << tableShape().toStdString();
    typeFast([&] { return lineField(QStringLiteral("Price")); }, QString::fromLatin1(d.price));
    quiet();
  }

  // Enter on the open pop-up with `text` typed while the program is taking it: the keys are sent
  // when the Enter reaches the pop-up's window and taken by the server before the program goes
  // on, so they stand in the queue of the window that holds the keyboard then, the pop-up's, as a
  // quick hand's keys do on a busy machine. False when the Enter never reached a pop-up.
  bool enterTyping(const QString& text) {
    SentDuringEnter during(&input(), [this, text] { input().type(text, kFast); });
    input().key(Qt::Key_Return);
    input().sync();
    return during.sent;
  }
  // While it lives: the keys `send` sends, sent once, when an Enter reaches an open pop-up's
  // window, and taken by the server before the program goes on.
  struct SentDuringEnter : QObject {
    XInput* input;
    std::function<void()> send;
    bool sent = false;
    SentDuringEnter(XInput* in, std::function<void()> s) : input(in), send(std::move(s)) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (!sent && watched->isWindowType() && event->type() == QEvent::KeyPress && QApplication::activePopupWidget() &&
          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
        sent = true;
        send();
        input->serverSync();
      }
      return false;
    }
  };

  // Clicks the button and waits for what it starts (a save on the database worker).
  void press(const char* name) {
    auto* button = qobject_cast<QAbstractButton*>(named(name));
    ASSERT_TRUE(button) << name;
    reveal(button);
    input().click(button);
    input().sync();
    quiet();
  }

  // A sale of one product to the book's first customer, dated now, unpaid.
  void saleToday(double price) {
    DocumentSpec d;
    d.type = data::TxnType::saleInvoice;
    std::tie(d.number, d.baseNumber) = nextNumber(d.type);
    d.date = QDateTime::currentMSecsSinceEpoch();
    d.partyUuid = book->customerUuid;
    d.partyName = book->customerName;
    LineSpec line;
    line.accountUuid = ledger::AccountRoles::load("INV").account("salesAc");
    line.inventoryUuid = book->productUuid;
    line.itemName = "Product";
    line.unitPrice = price;
    d.lines = {line};
    const auto saved = ledger::TransactionService().addTransaction(*buildDocument(d));
    ASSERT_TRUE(saved.isSuccess) << saved.message;
  }

  // The newest document of the module, as stored.
  nlohmann::ordered_json newest(const char* module) {
    const auto rows = db::RE_ZARIRAROdb().queryRows(
        "SELECT txn_amount, balance_due, txn_number FROM txn_common_journal WHERE module_type = ? AND is_deleted = 0 "
        "ORDER BY rowid DESC LIMIT 1",
        {module});
    return rows.empty() ? nlohmann::ordered_json() : rows.front();
  }
  int count(const char* module) {
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT COUNT(*) FROM txn_common_journal WHERE module_type = ? AND is_deleted = 0", {module})
        .get<int>();
  }

  // The field of the line table's first line under the header `column` (the table is found again
  // each time: a line is laid out anew as it changes).
  QLineEdit* lineField(const QString& column) {
    for (auto* table : page()->findChildren<QTableView*>()) {
      if (!table->isVisible() || !table->model()) continue;
      QHeaderView* header = table->horizontalHeader();
      for (int section = 0; section < header->count(); ++section) {
        const QString title = table->model()->headerData(section, Qt::Horizontal).toString();
        if (!title.startsWith(column)) continue;
        QWidget* cell = table->indexWidget(table->model()->index(0, section));
        if (!cell) continue;
        if (auto* field = qobject_cast<QLineEdit*>(cell)) return field;
        if (auto* field = cell->findChild<QLineEdit*>()) return field;
      }
    }
    return nullptr;
  }

  // The field of the items table's first line in `column` (the table is found again each time).
  QLineEdit* lineCell(app::editor::RowItemType column) {
    auto* table = qobject_cast<QTableWidget*>(shownChild(page(), QStringLiteral("itemsTable")));
    QWidget* part = table ? app::editor::itemsTableCell(table, 0, column) : nullptr;
    if (auto* field = qobject_cast<QLineEdit*>(part)) return field;
    return part ? part->findChild<QLineEdit*>() : nullptr;
  }

  // The titles and rows of the visible tables (for messages).
  QString tableShape() {
    QStringList out;
    for (auto* table : page()->findChildren<QTableView*>()) {
      if (!table->isVisible() || !table->model()) continue;
      QStringList titles;
      for (int c = 0; c < table->model()->columnCount(); ++c)
        titles << table->model()->headerData(c, Qt::Horizontal).toString() + QStringLiteral("%1").arg(
                      table->indexWidget(table->model()->index(0, c)) ? QStringLiteral("*") : QString());
      out << QStringLiteral("%1 rows: ").arg(table->model()->rowCount()) + titles.join(QLatin1Char('|'));
    }
    return out.join(QStringLiteral("; "));
  }

  // Types `text` into the field at 10 ms a key; the field (found again by `find`: a form may have
  // laid itself out anew meanwhile) keeps all of it and the screen shows what the field draws.
  void typeFast(const std::function<QLineEdit*()>& find, const QString& text) {
    QLineEdit* field = find();
    ASSERT_TRUE(field);
    typeInto(field, text, kFast);
    quiet();
    field = find();
    ASSERT_TRUE(field) << "the field went";
    EXPECT_EQ(field->text(), text);
    QString why;
    EXPECT_TRUE(screenShowsWidget(field, &why)) << why.toStdString();
  }
  void typeFast(const char* name, const QString& text) {
    typeFast([this, name] { return edit(name); }, text);
  }
  // The same over what the field holds already (a line's quantity "1.00"): clicked, emptied by
  // End and Backspace, then typed.
  void retypeFast(const std::function<QLineEdit*()>& find, const QString& text) { retype(find, text, text); }
  // `keys` typed so over what the field holds, which then keeps and shows `kept`.
  void retype(const std::function<QLineEdit*()>& find, const QString& keys, const QString& kept) {
    QLineEdit* field = find();
    ASSERT_TRUE(field);
    ASSERT_TRUE(clickInto(field)) << "the keyboard did not come into the field";
    field = find();
    ASSERT_TRUE(field) << "the field went";
    // Emptied as a person does it: End and Backspace while text is left. The count read here can
    // fall short of what the field shows once the keys arrive (its form laid out anew meanwhile on
    // a slow machine); every key typed next must land all the same.
    const auto emptied = [&] {
      QLineEdit* now = find();
      return now && now->text().isEmpty() && now->hasFocus();
    };
    for (int round = 0; round < 3 && !emptied(); ++round) {
      field = find();
      if (!field) break;
      input().key(Qt::Key_End);
      for (qsizetype i = 0; i < field->text().size(); ++i) input().key(Qt::Key_Backspace);
      input().sync();
      waitUntil(emptied, 3000);
    }
    ASSERT_TRUE(waitUntil(emptied)) << "the field was not emptied: \"" << (find() ? find()->text().toStdString() : std::string("(gone)")) << "\", focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("nothing"));
    input().type(keys, kFast);
    input().sync();
    quiet();
    field = find();
    ASSERT_TRUE(field) << "the field went";
    EXPECT_EQ(field->text(), kept);
    QString why;
    EXPECT_TRUE(screenShowsWidget(field, &why)) << why.toStdString();
  }
  // The journal form's line dialog opened by `add` ("addDebit", "addCredit") with the list's
  // ledger at `row` taken (the list's first row is "+ Add"); null when it did not open, with the
  // reason in `why`.
  QWidget* journalLine(const char* add, int row, std::string* why = nullptr) {
    const auto fail = [why](const char* reason) -> QWidget* {
      if (why) *why = reason;
      return nullptr;
    };
    press(add);
    QWidget* dialog = nullptr;
    for (QWidget* w : window().findChildren<QWidget*>(QStringLiteral("journalLineDialog")))
      if (w->isVisible()) dialog = w;
    if (!dialog) return fail("no line dialog");
    QWidget* account = shownChild(dialog, QStringLiteral("lineAccount"));
    if (!account) return fail("no account field");
    reveal(account);
    input().click(account);
    input().sync();
    quiet();
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return fail("the account list did not open");
    QAbstractItemView* list = qobject_cast<QAbstractItemView*>(popup);
    if (!list) list = popup->findChild<QAbstractItemView*>();
    if (!list || !list->model() || list->model()->rowCount() <= row) return fail("the account list is too short");
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    quiet();
    input().click(list->viewport(), list->visualRect(index).center());
    input().sync();
    quiet();
    return QApplication::activePopupWidget() ? fail("no account was taken") : dialog;
  }
  // The amount field of the journal's open line dialog.
  QLineEdit* journalAmount() {
    for (QWidget* w : window().findChildren<QWidget*>(QStringLiteral("journalLineDialog")))
      if (w->isVisible())
        if (QWidget* amount = shownChild(w, QStringLiteral("lineAmount"))) return amount->findChild<QLineEdit*>();
    return nullptr;
  }
  // Saves the journal's open line dialog.
  void saveJournalLine() {
    for (QWidget* w : window().findChildren<QWidget*>(QStringLiteral("journalLineDialog")))
      if (w->isVisible())
        if (auto* save = qobject_cast<QAbstractButton*>(shownChild(w, QStringLiteral("lineSave")))) {
          input().click(save);
          input().sync();
          quiet();
          return;
        }
    ADD_FAILURE() << "no line dialog to save";
  }

  // The lines of the newest document of the module, as stored.
  std::vector<nlohmann::ordered_json> newestLines(const char* module) {
    return db::RE_ZARIRAROdb().queryRows(
        "SELECT qty, unit_price, discount_value FROM txn_common_line_items WHERE txn_uuid = "
        "(SELECT txn_uuid FROM txn_common_journal WHERE module_type = ? AND is_deleted = 0 ORDER BY rowid DESC LIMIT 1)",
        {module});
  }
  // Saves the sale on screen (no widget having been made a native window meanwhile) and reads
  // its stored lines; none when it was not saved.
  std::vector<nlohmann::ordered_json> saveSaleAndReadItsLines() {
    EXPECT_EQ(input().mappedChildWindows(&window()), 0) << "widgets were made native windows";
    const int before = count("INV");
    press("saveButton");
    if (count("INV") != before + 1) {
      ADD_FAILURE() << "not saved";
      return {};
    }
    return newestLines("INV");
  }
};

// The amount fields of the cash and bank forms, each typed at 10 ms a key through the window
// system and saved: the book holds what was typed (keys were lost while the receipt's form was
// laid out again after each key: 1234.56 was stored as 124.56 or 1234.6).
TEST_F(Typing, EveryAmountFieldStoresWhatIsTypedAtTenMillisecondsAKey) {
  addPettyCash();
  ASSERT_TRUE(open(kLaptop.size));
  struct Case {
    const char* what;
    const char* route;
    const char* module;
    std::function<void(Typing&)> prepare;  // everything but the amount
    const char* amount;
    const char* save;
  };
  const Case cases[] = {
      {"receipt", app::routes::receiptForm, "RCP", [](Typing& t) { t.onAccountOf("Customer 1"); }, "amountField",
       "saveButton"},
      {"receipt against bills", app::routes::receiptForm, "RCP",
       [](Typing& t) {
         ASSERT_TRUE(t.choose(t.named("accountPicker"), QStringLiteral("Cash in Hand")));
         // A bill of today, inside the range the form lists.
         t.saleToday(5000);
         ASSERT_TRUE(t.choose(t.named("kindPicker"), QStringLiteral("Against Bills")));
         ASSERT_TRUE(t.choose(t.named("partyPicker"), QStringLiteral("Customer 1")));
         // The amount goes to the customer's bills by itself.
         for (QWidget* radio : t.page()->findChildren<QWidget*>(QStringLiteral("customRadioTile")))
           if (radio->isVisible() && radio->accessibleName() == QLatin1String("Auto")) {
             t.input().click(radio);
             t.input().sync();
             t.quiet();
           }
       },
       "amountField", "saveButton"},
      {"payment", app::routes::paymentAgainstBill, "PMT", [](Typing& t) { t.onAccountOf("Vendor 1"); }, "amountField",
       "saveButton"},
      {"contra", app::routes::contraForm, "CTR",
       [](Typing& t) {
         ASSERT_TRUE(t.choose(t.named("payingPicker"), QStringLiteral("Cash in Hand")));
         QWidget* receiving = t.named("receivingPicker");
         ASSERT_TRUE(receiving);
         ASSERT_TRUE(t.choose(receiving, QStringLiteral("Petty Cash")));
       },
       "contraAmount", "payNow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    c.prepare(*this);
    if (HasFatalFailure()) return;
    const int before = count(c.module);
    typeFast(c.amount, QStringLiteral("1234.56"));
    press(c.save);
    ASSERT_EQ(count(c.module), before + 1) << "not saved";
    EXPECT_DOUBLE_EQ(newest(c.module)["txn_amount"].get<double>(), 1234.56);
  }
}

// A cash sale: a customer and an item taken from their suggestions, a price typed into the line,
// "Select bank" → "Cash in Hand", and the received amount typed: the field shows it (a native
// window made by the bank's list covered it with the hint "₹ 0.00") and the sale is stored with it.
TEST_F(Typing, TheReceivedAmountAfterSelectBankIsDrawnAndStored) {
  ASSERT_TRUE(open(kLaptop.size));
  // The price, into the line's cell under "Price / Unit" (clicked where the screen shows it).
  ASSERT_NO_FATAL_FAILURE(startWithProduct({.cash = true, .price = "1234.56"}));
  ASSERT_TRUE(choose(named("receiptAccount"), QStringLiteral("Cash in Hand")));
  EXPECT_EQ(input().mappedChildWindows(&window()), 0) << "widgets were made native windows";
  typeFast("receiptAmount", QStringLiteral("1234.56"));
  const int before = count("INV");
  press("saveButton");
  ASSERT_EQ(count("INV"), before + 1) << "not saved";
  const auto sale = newest("INV");
  EXPECT_DOUBLE_EQ(sale["txn_amount"].get<double>(), 1234.56);
  EXPECT_DOUBLE_EQ(sale["balance_due"].get<double>(), 0.0);
}

// The first choice of the account a cash document is received into (paid from) hands the keys to
// the amount box the choice has just opened, whether the account is taken by keys or by a click:
// amounts typed right after it land there, and the other amounts of the document keep theirs (the
// keys went past the still closed box: "2000.5" replaced an additional charge of 1680, a
// purchase's payment became its discount, an expense's went into its note). A cash sale and a cash
// purchase with a line and an amount of their own, and a cash expense. Chosen by keys also with
// the amount typed while the program is taking the Enter: the window system sends those keys to
// the list's window, which still holds the keyboard there, and they reach the program after the
// list has closed (a busy machine; the keys went nowhere).
TEST_F(Typing, TheFirstBankChoiceHandsTheKeysToTheAmountItOpened) {
  {
    const auto accounts = data::ItemService().getChartOfAccountDropDown();
    ASSERT_TRUE(accounts.isSuccess && accounts.dataClass && !accounts.dataClass->empty());
    ASSERT_TRUE(data::ItemService().addExpenseType(data::ExpenseType(accounts.dataClass->front().uuid, "Shop Rent", std::nullopt)).isSuccess);
  }
  ASSERT_TRUE(open(kLaptop.size));
  struct Case {
    const char* what;
    const char* route;
    const char* party;  // with a line of Product 1, or none
    const char* other;  // a field typed before the choice that must keep its text
  };
  const Case cases[] = {
      {"a cash sale", app::partyLinks::addSaleInvoice, "Customer 2", "additionalCharge"},
      {"a cash purchase", app::partyLinks::addPurchaseInvoice, "Vendor 1", "discountValue"},
      {"a cash expense", app::partyLinks::addExpense, nullptr, "notes"},
  };
  const auto text = [this](const char* name) {
    QWidget* w = named(name);
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (!edit && w) edit = w->findChild<QLineEdit*>();
    if (edit) return edit->text();
    auto* plain = w ? w->findChild<QPlainTextEdit*>() : nullptr;
    return plain ? plain->toPlainText() : QStringLiteral("(none)");
  };
  const auto focusIn = [](QWidget* w) {
    QWidget* f = QApplication::focusWidget();
    return w && f && (f == w || w->isAncestorOf(f));
  };
  enum class Way { keys, keysDuringEnter, click };
  for (const Case& c : cases)
    for (const Way way : {Way::keys, Way::keysDuringEnter, Way::click}) {
      const bool byKeys = way != Way::click;
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(way == Way::keys            ? "chosen by keys"
                   : way == Way::keysDuringEnter ? "chosen by keys, the amount typed while the Enter is taken"
                                                 : "chosen by a click");
      visit(root(), {QString::fromLatin1(c.route), {}});
      quiet();
      press("cashTab");
      if (c.party) {
        suggest("partyName", QString::fromLatin1(c.party));
        auto cells = page()->findChildren<QLineEdit*>(QStringLiteral("itemCell"));
        ASSERT_FALSE(cells.isEmpty());
        typeInto(cells.front(), QStringLiteral("Product 1"), 30);
        quiet();
        input().key(Qt::Key_Down);
        input().key(Qt::Key_Return);
        input().sync();
        quiet();
      }
      if (!c.party) {
        // An expense without GST of a type of its own, at 300.
        QWidget* withoutGst = nullptr;
        for (QWidget* w : page()->findChildren<QWidget*>())
          if (auto* b = qobject_cast<QAbstractButton*>(w);
              w->isVisible() && (w->objectName() == QLatin1String("Without GST") || w->accessibleName() == QLatin1String("Without GST") ||
                                 (b && b->text() == QLatin1String("Without GST"))))
            withoutGst = w;
        ASSERT_TRUE(withoutGst) << "no Without GST";
        input().click(withoutGst);
        input().sync();
        quiet();
        press("addItems");
        ASSERT_EQ(route(), QLatin1String(app::routes::commonAddItem));
        ASSERT_TRUE(named("expenseType"));
        input().click(named("expenseType"));
        input().sync();
        QListWidget* rows = nullptr;
        QListWidgetItem* row = nullptr;
        ASSERT_TRUE(waitUntil([&] {
          rows = qobject_cast<QListWidget*>(shownChild(&window(), QStringLiteral("expenseTypeRows")));
          const auto found = rows ? rows->findItems(QStringLiteral("Shop Rent"), Qt::MatchExactly) : QList<QListWidgetItem*>();
          row = found.isEmpty() ? nullptr : found.front();
          return row != nullptr;
        })) << "no expense type to choose";
        rows->scrollToItem(row);
        quiet();
        input().click(rows->viewport(), rows->visualItemRect(row).center());
        input().sync();
        quiet();
        ASSERT_TRUE(named("price"));
        typeInto(named("price")->findChild<QLineEdit*>(), QStringLiteral("300"), 30);
        input().key(Qt::Key_Return);
        input().sync();
        ASSERT_TRUE(waitUntil([this] { return route() == QLatin1String(app::partyLinks::addExpense); })) << route().toStdString();
        quiet();
      }
      ASSERT_TRUE(named(c.other)) << "no " << c.other;
      typeInto(named(c.other), QStringLiteral("16"), 30);
      quiet();
      const QString otherBefore = text(c.other);
      ASSERT_EQ(otherBefore, QStringLiteral("16"));
      ASSERT_TRUE(named("receiptAccount")) << "no account to receive into";
      if (byKeys) {
        for (int i = 0; i < 40 && !focusIn(named("receiptAccount")); ++i) {
          input().key(Qt::Key_Tab);
          input().sync();
          quiet();
        }
        ASSERT_TRUE(focusIn(named("receiptAccount"))) << "Tab never reached the account";
        input().key(Qt::Key_Return);
        input().sync();
        quiet();
        const auto current = [] {
          QWidget* popup = QApplication::activePopupWidget();
          auto* view = qobject_cast<QAbstractItemView*>(popup);
          if (!view && popup) view = popup->findChild<QAbstractItemView*>();
          return view && view->currentIndex().isValid() ? view->currentIndex().data().toString() : QString();
        };
        ASSERT_TRUE(QApplication::activePopupWidget()) << "Enter opened no list";
        for (int i = 0; i < 20 && !current().startsWith(QStringLiteral("Cash in Hand")); ++i) {
          input().key(Qt::Key_Down);
          input().sync();
          quiet();
        }
        ASSERT_TRUE(current().startsWith(QStringLiteral("Cash in Hand"))) << current().toStdString();
        if (way == Way::keysDuringEnter) {
          ASSERT_TRUE(enterTyping(QStringLiteral("2000.5"))) << "the Enter never reached the list";
        } else {
          input().key(Qt::Key_Return);
        }
      } else {
        ASSERT_TRUE(choose(named("receiptAccount"), QStringLiteral("Cash in Hand")));
      }
      // Typed at once, as a quick hand does.
      if (way != Way::keysDuringEnter) input().type(QStringLiteral("2000.5"), kFast);
      input().sync();
      quiet();
      EXPECT_EQ(text("receiptAmount"), QStringLiteral("2000.5")) << "the amount went elsewhere";
      EXPECT_EQ(text(c.other), otherBefore) << "the keys went into " << c.other;
      EXPECT_TRUE(focusIn(named("receiptAmount")));
      QString why;
      if (named("receiptAmount")) {
        EXPECT_TRUE(screenShowsWidget(named("receiptAmount"), &why)) << why.toStdString();
      }
    }
}

// The keys typed while the program is taking the Enter that chooses an entry of a menu go where
// the choice puts the keyboard: the window system sends them to the menu's window, which holds the
// keyboard until the menu closes, and they reach the program after it has closed (a busy machine;
// they went nowhere, the menu's window given up as it closed). Each menu is opened, its entry made
// current by keys and chosen by Enter with the keys typed during it.
TEST_F(Typing, KeysTypedWhileAMenusEnterIsTakenGoWhereTheChoicePutsTheKeyboard) {
  ASSERT_TRUE(open(kLaptop.size));
  const auto menu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
  const auto current = [&] {
    QMenu* m = menu();
    return m && m->activeAction() ? m->activeAction()->text() : QString();
  };
  // Down in the open menu until `entry` is current.
  const auto downTo = [&](const QString& entry) {
    for (int i = 0; i < 8 && current() != entry; ++i) {
      input().key(Qt::Key_Down);
      input().sync();
    }
    return current() == entry;
  };
  const auto focusedEdit = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };
  struct Case {
    const char* what;
    std::function<void()> openMenu;  // the menu open with the entry to choose current
    QString typed;
    std::function<QLineEdit*()> landing;  // where the keys belong once chosen
  };
  const Case cases[] = {
      {"the cash and bank list's + and Cash in Hand: the cash account's name",
       [&] {
         visit(root(), {QString::fromLatin1(app::routes::cashAndBanks), {}});
         quiet();
         press("addButton");
         ASSERT_TRUE(menu()) << "the + opened no menu";
         ASSERT_TRUE(downTo(QStringLiteral("Cash in Hand"))) << current().toStdString();
       },
       QStringLiteral("Petty Till"),
       [&]() -> QLineEdit* { return route() == QLatin1String(app::routes::cashForm) ? focusedEdit() : nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.openMenu();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(enterTyping(c.typed)) << "the Enter never reached the menu";
    quiet();
    EXPECT_FALSE(QApplication::activePopupWidget());
    QLineEdit* landed = c.landing();
    ASSERT_TRUE(landed) << "the choice put the keyboard elsewhere: " << route().toStdString();
    EXPECT_EQ(landed->text(), c.typed) << "the keys typed during the Enter went elsewhere";
    QString why;
    EXPECT_TRUE(screenShowsWidget(landed, &why)) << why.toStdString();
  }
  // A menu kept for the next opening, the dashboard's download menu: a Tab sent while Enter takes
  // its "Download CSV" moves the keyboard on from the button (it went nowhere), and the menu opened
  // again takes its own keys. Its button runs it in an event loop of its own, inside the Enter
  // that opens it: the keys in the menu are sent from a timer, each once the one before is taken.
  SCOPED_TRACE("the dashboard's download menu");
  visit(root(), {QString::fromLatin1(app::routes::dashboard), {}});
  quiet();
  QWidget* download = shownChild(page(), QStringLiteral("downloadPopMenu"));
  ASSERT_TRUE(download);
  const auto tabToDownload = [&](int key) {
    for (int i = 0; i < 12 && QApplication::focusWidget() != download; ++i) {
      input().key(key);
      input().sync();
    }
    return QApplication::focusWidget() == download;
  };
  ASSERT_TRUE(tabToDownload(Qt::Key_Tab)) << "Tab never reached the download button";
  bool waiting = false;
  const auto send = [&](int key) {
    waiting = true;
    input().key(key);
    input().whenDelivered([&waiting] { waiting = false; });
  };
  // Opens the menu by Enter and runs `step` on it until it says it is done; false when the menu
  // did not open or stays open.
  const auto withMenu = [&](const std::function<bool()>& step) {
    bool done = false;
    QTimer tick;
    tick.setInterval(40);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (!done && !waiting && menu() && menu()->isVisible()) done = step();
    });
    tick.start();
    input().key(Qt::Key_Return);
    input().sync();
    const bool closed = waitUntil([&] { return done && !QApplication::activePopupWidget(); });
    tick.stop();
    return closed;
  };
  std::unique_ptr<SentDuringEnter> tabDuring;
  ASSERT_TRUE(withMenu([&] {
    if (current() != QLatin1String("Download CSV")) {
      send(Qt::Key_Down);
      return false;
    }
    tabDuring = std::make_unique<SentDuringEnter>(&input(), [this] { input().key(Qt::Key_Tab); });
    send(Qt::Key_Return);
    return true;
  })) << "Download CSV was not taken";
  ASSERT_TRUE(tabDuring && tabDuring->sent) << "the Enter never reached the menu";
  tabDuring.reset();
  input().sync();
  quiet();
  EXPECT_NE(QApplication::focusWidget(), download) << "the Tab went nowhere";
  ASSERT_TRUE(tabToDownload(Qt::Key_Backtab)) << "Shift+Tab never came back to the download button";
  QString before, after;
  bool moved = false;
  ASSERT_TRUE(withMenu([&] {
    if (!moved) {
      before = current();
      moved = true;
      send(Qt::Key_Down);
      return false;
    }
    after = current();
    send(Qt::Key_Escape);
    return true;
  })) << "the menu opened again did not close by Esc";
  EXPECT_NE(after, before) << "the menu opened again did not take its Down";
}

// The received amount of a cash sale and the additional charge of a sale being typed while the
// window is resized across its size classes (and a tall window): the keyboard stays in the box,
// and a digit typed after each resize joins the amount there; nothing goes into the note (the
// focus moved to "Add Note" after a resize from 960 to 1920, and the next keys went into the note;
// the charge's box made again showed "8" as "8.00", and the next digit was a refused third
// decimal).
TEST_F(Typing, AnAmountBeingTypedKeepsTheKeysAcrossEverySizeClass) {
  struct Case {
    const char* what;
    bool cash;
    const char* box;
    const char* first;  // typed before the first resize (the charge's box takes seven characters)
  };
  for (const Case& c : {Case{"cash sale's received amount", true, "receiptAmount", "87"},
                        Case{"sale's additional charge", false, "additionalCharge", "8"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(open(kMinimum.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    if (c.cash) press("cashTab");
    suggest("partyName", QStringLiteral("Customer 2"));
    auto cells = page()->findChildren<QLineEdit*>(QStringLiteral("itemCell"));
    ASSERT_FALSE(cells.isEmpty());
    typeInto(cells.front(), QStringLiteral("Product 1"), 30);
    quiet();
    input().key(Qt::Key_Down);
    input().key(Qt::Key_Return);
    input().sync();
    quiet();
    if (c.cash) {
      ASSERT_TRUE(choose(named("receiptAccount"), QStringLiteral("Cash in Hand")));
    }
    quiet();
    const auto amount = [this, &c]() -> QLineEdit* {
      QWidget* w = named(c.box);
      auto* edit = qobject_cast<QLineEdit*>(w);
      return edit ? edit : (w ? w->findChild<QLineEdit*>() : nullptr);
    };
    const auto noteText = [this] {
      QWidget* w = named("notes");
      if (!w) return QString();
      if (auto* plain = w->findChild<QPlainTextEdit*>()) return plain->toPlainText();
      if (auto* edit = w->findChild<QLineEdit*>()) return edit->text();
      return QString();
    };
    ASSERT_TRUE(amount());
    QString typed = QString::fromLatin1(c.first);
    typeFast(amount, typed);
    const NamedSize sizes[] = {kFullHd, kLaptop, kMinimum, kTall, kFullHd, kMinimum};
    char digit = '1';
    for (const NamedSize& size : sizes) {
      SCOPED_TRACE(size.name);
      QString why;
      ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
      quiet();
      QWidget* focus = QApplication::focusWidget();
      ASSERT_TRUE(amount()) << "no box";
      EXPECT_EQ(focus, amount()) << "the keyboard went to "
                                 << (focus ? (focus->objectName().isEmpty() ? focus->metaObject()->className()
                                                                            : focus->objectName().toStdString().c_str())
                                           : "nothing");
      input().type(QString(QLatin1Char(digit)), kFast);
      input().sync();
      quiet();
      typed += QLatin1Char(digit++);
      ASSERT_TRUE(amount());
      EXPECT_EQ(amount()->text(), typed);
      EXPECT_EQ(noteText(), QString()) << "the keys went into the note";
      if (amount()->text() != typed) typed = amount()->text();
    }
    QString why;
    EXPECT_TRUE(screenShowsWidget(amount(), &why)) << why.toStdString();
    window_.reset();
    quiet();
  }
}

// The customer's name typed after a Place of Supply was chosen from its list: the field keeps it
// and the screen shows it (it stayed invisible under a native window).
TEST_F(Typing, TheCustomerNameTypedAfterAPlaceOfSupplyIsDrawn) {
  for (const NamedSize& size : {kLaptop, kMinimum, kFullHd}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    ASSERT_TRUE(choose(named("placeOfSupply"), QStringLiteral("Karnataka")));
    EXPECT_EQ(input().mappedChildWindows(&window()), 0) << "widgets were made native windows";
    typeFast("partyName", QStringLiteral("Walk-in Buyer"));
    window_.reset();
    quiet();
  }
}


// A sale's additional charge typed at 10 ms a key through the window system over what the box
// holds, after a line's price: the box keeps and shows it, and the sale is stored with it.
TEST_F(Typing, TheAdditionalChargeIsStoredAsTyped) {
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_NO_FATAL_FAILURE(startWithProduct({.price = "1234.56"}));
  ASSERT_TRUE(edit("additionalCharge")) << "no additional charge";
  retypeFast([&] { return edit("additionalCharge"); }, QStringLiteral("1680.75"));
  const auto lines = saveSaleAndReadItsLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(lines[0]["unit_price"].get<double>(), 1234.56);
  const auto charge = db::RE_ZARIRAROdb().queryScalar(
      "SELECT other_charge FROM txn_common_journal WHERE module_type = 'INV' AND is_deleted = 0 ORDER BY rowid DESC LIMIT 1");
  EXPECT_DOUBLE_EQ(charge.get<double>(), 1680.75);
}

// An additional charge typed in the desktop card is shown in every layout the window takes
// while the total counts it: the tall (stacked) footer showed only "+ Add Other Charge" beside a
// Total Amount that held the charge, so the figures shown did not add up.
TEST_F(Typing, ATypedAdditionalChargeIsShownAtEverySizeClass) {
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_NO_FATAL_FAILURE(startWithProduct({.price = "1234.56"}));
  ASSERT_TRUE(edit("additionalCharge")) << "no additional charge";
  retypeFast([&] { return edit("additionalCharge"); }, QStringLiteral("1680.75"));
  input().key(Qt::Key_Tab);
  input().sync();
  quiet();
  // The total as the desktop card shows it: the price and the charge.
  auto* grand = qobject_cast<QLabel*>(named("grandTotal"));
  ASSERT_TRUE(grand);
  const QString total = grand->text();
  EXPECT_EQ(total, app::amountText(1234.56 + 1680.75));
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    QString why;
    ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
    quiet();
    // The desktop card's box, or the stacked footer's field.
    QLineEdit* charge = edit("additionalCharge");
    if (!charge)
      if (QWidget* field = named("otherCharge")) charge = field->findChild<QLineEdit*>();
    ASSERT_TRUE(charge) << "the charge is not shown";
    reveal(charge);
    quiet();
    EXPECT_EQ(charge->text(), QStringLiteral("1680.75"));
    EXPECT_TRUE(screenShowsWidget(charge, &why)) << why.toStdString();
    auto* shownTotal = qobject_cast<QLabel*>(named("grandTotal"));
    if (!shownTotal) shownTotal = qobject_cast<QLabel*>(named("totalAmount"));
    ASSERT_TRUE(shownTotal) << "no total shown";
    EXPECT_EQ(shownTotal->text(), total);
  }
}

// The largest price a line takes, typed through the window system: every amount the sale then
// shows (the line's cells, the totals row, the card's figures) is drawn whole, or where its room
// is short while the table keeps its columns under typing, drawn with "…": never cut to another
// figure ("123456789012" for 123456789012.34). After a resize to each size class the table is laid
// out for it and shows every figure whole.
TEST_F(Typing, TheLargestAmountIsDrawnWholeOrVisiblyCutAtEverySizeClass) {
  ASSERT_TRUE(open(kLaptop.size));
  const QString largest = QStringLiteral("999999999999.99");
  ASSERT_NO_FATAL_FAILURE(startWithProduct({.price = "999999999999.99"}));
  input().key(Qt::Key_Tab);
  input().sync();
  quiet();
  // Every amount on the page (a field or a label holding a figure of the price's size): what it
  // draws, whole or its start and "…"; `whole`: nothing may be cut.
  const QRegularExpression bigFigure(QStringLiteral("^-?(₹ ?)?[0-9,]{12,}(\\.[0-9]+)?$"));
  const auto check = [&](bool whole) {
    int seen = 0;
    QStringList faults;
    for (QWidget* w : page()->findChildren<QWidget*>()) {
      if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w))) continue;
      if (qobject_cast<QLineEdit*>(w) && w->hasFocus()) continue;
      const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QLineEdit*>(w)->text();
      if (!bigFigure.match(text).hasMatch()) continue;
      ++seen;
      const QString drawn = app::drawnText(w);
      if (drawn == text) continue;
      if (whole) faults << QStringLiteral("%1 drawn \"%2\" (%3)").arg(text, drawn, w->objectName());
      else if (!drawn.endsWith(QChar(0x2026)) || !text.startsWith(drawn.chopped(1)))
        faults << QStringLiteral("%1 cut to \"%2\" without a mark (%3)").arg(text, drawn, w->objectName());
    }
    // The line's figures and the totals (the stacked footer: its totals).
    EXPECT_GE(seen, 2) << "no figures found";
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("; ")).toStdString();
  };
  {
    SCOPED_TRACE("as typed, at 1280");
    check(false);
    QLineEdit* price = lineField(QStringLiteral("Price"));
    ASSERT_TRUE(price);
    EXPECT_EQ(price->text(), largest);
    reveal(price);
    quiet();
    QString why;
    EXPECT_TRUE(screenShowsWidget(price, &why)) << why.toStdString();
  }
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    QString why;
    ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
    quiet();
    check(app::isDesktop(app::AppService::deviceScreenType()));
  }
}

// A line's description typed at 10 ms a key on a new sale and a new quote, and the window then
// taken across the size classes (1280 → 1920 → 1280, 960 → 1920): the description cell keeps and
// shows the text at every size (it went blank as the table was laid out side by side at 1920, while
// the line still held the text) and the document is stored with it. The HSN/SAC cell shows the
// item's code and takes no typing: a line keeps no code of its own (a typed one was shown, then
// stored nowhere and printed as "NA").
TEST_F(Typing, ALinesDescriptionIsKeptAcrossTheSizeClassesAndItsHsnIsTheItems) {
  const auto set = db::RE_ZARIRAROdb().executeWrite({"UPDATE inventory SET hsn_sac_code = '9617' WHERE name = 'Product 1'"});
  ASSERT_TRUE(set.success && set.changes == 1) << set.error;
  struct Case {
    const char* what;
    const char* route;
    const char* module;
    const char* expiry;  // the date box a quote asks for before it is stored
  };
  const Case cases[] = {{"sale", app::partyLinks::addSaleInvoice, "INV", nullptr},
                        {"quote", app::routes::addSalesQuotationsScreen, "SQU", "Expire on *"}};
  const QString description = QStringLiteral("Red pair, gift box of 6");
  using app::editor::RowItemType;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(open(kLaptop.size));
    ASSERT_NO_FATAL_FAILURE(startWithProduct({.route = c.route}));
    ASSERT_TRUE(lineCell(RowItemType::HSNSAC)) << "no HSN/SAC cell; " << tableShape().toStdString();
    EXPECT_EQ(lineCell(RowItemType::HSNSAC)->text(), QStringLiteral("9617"));
    // Clicked and typed on: the keys change nothing there, and go to no other cell of the line
    // either (the click left them with the cell that had the keyboard before: the quantity or the
    // description took the code).
    const RowItemType others[] = {RowItemType::Qty, RowItemType::PriceUnit, RowItemType::Description};
    std::map<RowItemType, QString> cellsBefore;
    for (RowItemType other : others)
      if (QLineEdit* cell = lineCell(other)) cellsBefore[other] = cell->text();
    input().click(lineCell(RowItemType::HSNSAC));
    input().type(QStringLiteral("1234"), kFast);
    input().sync();
    quiet();
    EXPECT_EQ(lineCell(RowItemType::HSNSAC)->text(), QStringLiteral("9617"));
    for (const auto& [other, text] : cellsBefore) {
      SCOPED_TRACE(app::editor::RowItemTypes::toString(other).toStdString());
      ASSERT_TRUE(lineCell(other));
      EXPECT_EQ(lineCell(other)->text(), text) << "the keys typed on the HSN/SAC cell went here";
    }
    ASSERT_TRUE(lineCell(RowItemType::Description)) << "no description cell; " << tableShape().toStdString();
    typeFast([&] { return lineCell(RowItemType::Description); }, description);
    input().key(Qt::Key_Tab);
    input().sync();
    quiet();
    for (const NamedSize& size : {kFullHd, kLaptop, kMinimum, kFullHd}) {
      SCOPED_TRACE(size.name);
      QString why;
      ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
      quiet();
      for (const auto& [column, text] : {std::pair(RowItemType::Description, description),
                                         std::pair(RowItemType::HSNSAC, QStringLiteral("9617"))}) {
        QLineEdit* cell = lineCell(column);
        ASSERT_TRUE(cell) << tableShape().toStdString();
        SCOPED_TRACE(app::editor::RowItemTypes::toString(column).toStdString());
        EXPECT_EQ(cell->text(), text);
        // Brought into sight as a person scrolls to it, and read from the screen.
        if (auto* table = qobject_cast<QTableWidget*>(shownChild(page(), QStringLiteral("itemsTable"))))
          table->scrollTo(table->indexAt(cell->mapTo(table->viewport(), cell->rect().center())));
        reveal(cell);
        input().sync();
        quiet();
        EXPECT_TRUE(screenShowsWidget(cell, &why)) << why.toStdString();
      }
    }
    if (c.expiry) {
      // Its calendar opened by a click, the day typed into it and taken by Enter.
      QWidget* box = named(c.expiry);
      ASSERT_TRUE(box) << "no " << c.expiry;
      reveal(box);
      input().click(box);
      input().sync();
      const auto picker = [this] { return shownChild(&window(), QStringLiteral("datePicker")); };
      ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; })) << "no calendar";
      input().type(QStringLiteral("31122030"), 20);
      input().sync();
      quiet();
      input().key(Qt::Key_Return);
      input().sync();
      ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; })) << "the calendar stays";
      quiet();
    }
    const int before = count(c.module);
    press("saveButton");
    auto* bar = window().findChild<app::SnackBarHost*>();
    ASSERT_EQ(count(c.module), before + 1)
        << "not saved: " << (bar && bar->isVisible() ? bar->currentText().toStdString() : std::string("nothing said"));
    const auto stored = db::RE_ZARIRAROdb().queryScalar(
        "SELECT description FROM txn_common_line_items WHERE txn_uuid = (SELECT txn_uuid FROM txn_common_journal "
        "WHERE module_type = ? AND is_deleted = 0 ORDER BY rowid DESC LIMIT 1)",
        {c.module});
    EXPECT_EQ(stored.is_string() ? stored.get<std::string>() : std::string("(none)"), description.toStdString());
    window_.reset();
    quiet();
  }
}

// A sale line's quantity and discount typed at 10 ms a key through the window system over what
// the cells hold ("1.00", "0.00"), in the table laid out side by side (1920) and stacked (960,
// 1280): each cell keeps and shows what was typed, and the sale is stored with them.
TEST_F(Typing, ASaleLinesQuantityAndDiscountAreStoredAsTyped) {
  for (const NamedSize& size : {kFullHd, kLaptop, kMinimum}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    suggest("partyName", QStringLiteral("Customer 2"));
    const auto cell = [this](app::editor::RowItemType column) { return lineCell(column); };
    using app::editor::RowItemType;
    ASSERT_NO_FATAL_FAILURE(takeProduct(cell(RowItemType::Item), true));
    ASSERT_TRUE(cell(RowItemType::PriceUnit)) << "no price cell; " << tableShape().toStdString();
    typeFast([&] { return cell(RowItemType::PriceUnit); }, QStringLiteral("200"));
    ASSERT_TRUE(cell(RowItemType::Qty)) << "no quantity cell; " << tableShape().toStdString();
    retypeFast([&] { return cell(RowItemType::Qty); }, QStringLiteral("12.5"));
    ASSERT_TRUE(cell(RowItemType::Discount)) << "no discount cell; " << tableShape().toStdString();
    retypeFast([&] { return cell(RowItemType::Discount); }, QStringLiteral("10"));
    const auto lines = saveSaleAndReadItsLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0]["qty"].get<double>(), 12.5);
    EXPECT_DOUBLE_EQ(lines[0]["unit_price"].get<double>(), 200.0);
    EXPECT_DOUBLE_EQ(lines[0]["discount_value"].get<double>(), 10.0);
    window_.reset();
    quiet();
  }
}

// A journal's line amount typed at 10 ms a key into the line's dialog, a debit and a credit of
// the same amount, and the journal saved: the dialog's field keeps and shows it, and the journal
// is stored with it.
TEST_F(Typing, AJournalLinesAmountIsStoredAsTyped) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::journalForm), {}});
  quiet();
  // The first two ledgers of the list ("+ Add" heads it), one for each side.
  int row = 1;
  for (const char* add : {"addDebit", "addCredit"}) {
    SCOPED_TRACE(add);
    std::string why;
    ASSERT_TRUE(journalLine(add, row++, &why)) << why;
    typeFast([this] { return journalAmount(); }, QStringLiteral("1234.56"));
    saveJournalLine();
  }
  const int before = count("MJL");
  press("journalSave");
  ASSERT_EQ(count("MJL"), before + 1) << "not saved";
  EXPECT_DOUBLE_EQ(newest("MJL")["txn_amount"].get<double>(), 1234.56);
}


// A sale line's figures as a person types them, a price in thousands among them, are drawn whole
// at every desktop width, in the table side by side (full HD) and stacked: each figure cell, and
// the worked-out taxable value and gross amount, shows its whole text, none cut at either end (at
// 1920 the price column was sized for "0.00" and showed 100.00 as "00.00").
TEST_F(Typing, ASaleLinesFiguresAreDrawnWholeAtEveryDesktopWidth) {
  using app::editor::RowItemType;
  struct Typed {
    RowItemType column;
    const char* text;
  };
  const Typed typed[] = {{RowItemType::Qty, "2"}, {RowItemType::PriceUnit, "1250.75"}, {RowItemType::Discount, "25"}};
  for (const NamedSize& size : {kFullHd, kLaptop, kMinimum}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    suggest("partyName", QStringLiteral("Customer 2"));
    const auto cell = [this](RowItemType column) { return lineCell(column); };
    ASSERT_NO_FATAL_FAILURE(takeProduct(cell(RowItemType::Item), true));
    for (const Typed& t : typed) {
      SCOPED_TRACE(t.text);
      ASSERT_TRUE(cell(t.column)) << tableShape().toStdString();
      retypeFast([&] { return cell(t.column); }, QString::fromLatin1(t.text));
    }
    // Off the line (its figures shown as stored), then each read as drawn.
    input().key(Qt::Key_Tab);
    input().sync();
    quiet();
    for (RowItemType column : {RowItemType::Qty, RowItemType::PriceUnit, RowItemType::Discount, RowItemType::Taxable,
                               RowItemType::GrossAmt}) {
      QLineEdit* field = cell(column);
      if (!field) continue;  // not among the columns shown
      SCOPED_TRACE(field->text().toStdString());
      ASSERT_FALSE(field->text().isEmpty());
      // Inside the cell's padding (6 each side), the line edit's own margins and its text margins.
      const QMargins m = field->textMargins();
      const int room = field->width() - m.left() - m.right() - 2 * 6 - 2 * 2;
      EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), room)
          << "cut: a cell " << field->width() << " wide; " << tableShape().toStdString();
      // Brought into sight as a person scrolls to it, and read from the screen.
      if (auto* table = qobject_cast<QTableWidget*>(shownChild(page(), QStringLiteral("itemsTable"))))
        table->scrollTo(table->indexAt(field->mapTo(table->viewport(), field->rect().center())));
      reveal(field);
      input().sync();
      quiet();
      QString why;
      EXPECT_TRUE(screenShowsWidget(field, &why)) << why.toStdString();
    }
    window_.reset();
    quiet();
  }
}

// An expense line's price typed at 10 ms a key on the line's screen ("Add Items" of a new
// expense): the field keeps and shows it, and the line's sub total is worked out from it.
TEST_F(Typing, AnExpenseLinesPriceIsKeptAndDrawnAsTyped) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addExpense), {}});
  quiet();
  press("addItems");
  ASSERT_EQ(route(), QLatin1String(app::routes::commonAddItem));
  QWidget* price = named("price");
  ASSERT_TRUE(price) << "no price field";
  typeFast([this] { return named("price") ? named("price")->findChild<QLineEdit*>() : nullptr; }, QStringLiteral("1234.56"));
  QString subTotal;
  for (QLabel* l : page()->findChildren<QLabel*>())
    if (l->isVisible() && l->text().startsWith(QStringLiteral("Sub Total"))) subTotal = l->text();
  EXPECT_TRUE(subTotal.contains(QStringLiteral("1234.56"))) << subTotal.toStdString();
}

// Keys a number field refuses, and commas typed as digit grouping, through the window system at
// 10 ms a key into every amount field the program has: a refused key is dropped alone and the
// keys after it are taken as usual, and "1,00,000" is a lakh (after one refused key a field took
// no digit until Backspace: "12a3.4.5" was saved as 12, "1,234.56" as 1, "5 000" as 5, without a
// word). Each field shows what it keeps; where the form is saved on its own, the book holds the
// last amount typed.
TEST_F(Typing, EveryAmountFieldDropsARefusedKeyAloneAndTakesCommasAsGrouping) {
  addPettyCash();
  // Product 1 in stock for every sale typed below (a line's quantity of 1,234.56 among them): the
  // question before a sale below zero is not what this test is about.
  {
    DocumentSpec d;
    d.type = data::TxnType::purchaseInvoice;
    std::tie(d.number, d.baseNumber) = nextNumber(d.type);
    d.date = QDateTime::currentMSecsSinceEpoch() - 86'400'000;
    d.partyUuid = book->vendorUuid;
    LineSpec line;
    line.accountUuid = ledger::AccountRoles::load("PBL").account("purchaseAc");
    line.inventoryUuid = book->productUuid;
    line.itemName = "Product 1";
    line.qty = 100000;
    line.unitPrice = 1;
    d.lines = {line};
    const auto saved = ledger::TransactionService().addTransaction(*buildDocument(d));
    ASSERT_TRUE(saved.isSuccess) << saved.message;
  }
  ASSERT_TRUE(open(kLaptop.size));
  struct Typed {
    const char* keys;
    const char* kept;
  };
  const Typed typings[] = {{"12a3.4.5", "123.45"}, {"5 000", "5000"}, {"1,00,000", "100000"}, {"1,234.56", "1234.56"}};
  using Find = std::function<QLineEdit*(Typing&)>;
  const auto byName = [](const char* name) -> Find {
    return [name](Typing& t) -> QLineEdit* {
      QWidget* w = t.named(name);
      if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit;
      return w ? w->findChild<QLineEdit*>() : nullptr;
    };
  };
  const auto byHint = [](const char* hint) -> Find {
    return [hint](Typing& t) -> QLineEdit* {
      for (QLineEdit* edit : t.page()->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit->placeholderText() == QLatin1String(hint)) return edit;
      return nullptr;
    };
  };
  using app::editor::RowItemType;
  const auto cell = [](RowItemType column) -> Find {
    return [column](Typing& t) -> QLineEdit* {
      auto* table = qobject_cast<QTableWidget*>(shownChild(t.page(), QStringLiteral("itemsTable")));
      QWidget* part = table ? app::editor::itemsTableCell(table, 0, column) : nullptr;
      if (auto* field = qobject_cast<QLineEdit*>(part)) return field;
      return part ? part->findChild<QLineEdit*>() : nullptr;
    };
  };
  const auto visitRoute = [](const char* route) {
    return [route](Typing& t) {
      visit(t.root(), {QString::fromLatin1(route), {}});
      t.quiet();
    };
  };
  // A document of `route` with `party` and one line of Product 1 at 5000; `cash`: paid now, into
  // Cash in Hand.
  const auto document = [](const char* route, const char* party, bool cash) {
    return [route, party, cash](Typing& t) {
      visit(t.root(), {QString::fromLatin1(route), {}});
      t.quiet();
      if (cash) t.press("cashTab");
      t.suggest("partyName", QString::fromLatin1(party));
      auto cells = t.page()->findChildren<QLineEdit*>(QStringLiteral("itemCell"));
      ASSERT_FALSE(cells.isEmpty());
      t.typeInto(cells.front(), QStringLiteral("Product 1"), 30);
      t.quiet();
      t.input().key(Qt::Key_Down);
      t.input().key(Qt::Key_Return);
      t.input().sync();
      t.quiet();
      const auto price = [&t] {
        auto* table = qobject_cast<QTableWidget*>(shownChild(t.page(), QStringLiteral("itemsTable")));
        QWidget* part = table ? app::editor::itemsTableCell(table, 0, RowItemType::PriceUnit) : nullptr;
        if (auto* field = qobject_cast<QLineEdit*>(part)) return field;
        return part ? part->findChild<QLineEdit*>() : nullptr;
      };
      ASSERT_TRUE(price()) << "no price cell; " << t.tableShape().toStdString();
      t.retype(price, QStringLiteral("5000"), QStringLiteral("5000"));
      if (cash) {
        ASSERT_TRUE(t.choose(t.named("receiptAccount"), QStringLiteral("Cash in Hand")));
      }
    };
  };
  // Saves the document on screen and reads a figure of its newest line or header.
  const auto savedLine = [](const char* module, const char* column) {
    return [module, column](Typing& t) -> double {
      const int before = t.count(module);
      t.press("saveButton");
      // A quantity beyond the item's stock is asked about first: saved anyway, as typed.
      const auto anyway = [&] {
        return qobject_cast<QAbstractButton*>(shownChild(&t.window(), QStringLiteral("stockSaveAnyway")));
      };
      waitUntil([&] { return t.count(module) == before + 1 || anyway(); });
      if (anyway()) {
        // "Save Anyway" holds the focus: Enter answers.
        waitUntil([&] { return anyway() && anyway()->hasFocus(); });
        t.input().key(Qt::Key_Return);
        t.input().sync();
        waitUntil([&] { return t.count(module) == before + 1; });
      }
      if (t.count(module) != before + 1) {
        ADD_FAILURE() << "not saved";
        return 0;
      }
      return db::RE_ZARIRAROdb()
          .queryScalar(std::string("SELECT ") + column +
                           " FROM txn_common_line_items WHERE txn_uuid = (SELECT txn_uuid FROM txn_common_journal "
                           "WHERE module_type = ? AND is_deleted = 0 ORDER BY rowid DESC LIMIT 1)",
                       {module})
          .get<double>();
    };
  };
  const auto savedHeader = [](const char* module, const char* column, const char* save = "saveButton") {
    return [module, column, save](Typing& t) -> double {
      const int before = t.count(module);
      t.press(save);
      if (t.count(module) != before + 1) {
        ADD_FAILURE() << "not saved";
        return 0;
      }
      return db::RE_ZARIRAROdb()
          .queryScalar(std::string("SELECT ") + column +
                           " FROM txn_common_journal WHERE module_type = ? AND is_deleted = 0 ORDER BY rowid DESC LIMIT 1",
                       {module})
          .get<double>();
    };
  };
  struct Case {
    const char* what;
    std::function<void(Typing&)> open;  // the screen with all but the amount filled in
    Find field;
    std::function<double(Typing&)> saved;  // saves and reads back the stored amount; null: not saved here
  };
  const Case cases[] = {
      {"receipt",
       [](Typing& t) {
         visit(t.root(), {QString::fromLatin1(app::routes::receiptForm), {}});
         t.quiet();
         t.onAccountOf("Customer 1");
       },
       byName("amountField"), savedHeader("RCP", "txn_amount")},
      {"payment",
       [](Typing& t) {
         visit(t.root(), {QString::fromLatin1(app::routes::paymentAgainstBill), {}});
         t.quiet();
         t.onAccountOf("Vendor 1");
       },
       byName("amountField"), savedHeader("PMT", "txn_amount")},
      {"contra",
       [](Typing& t) {
         visit(t.root(), {QString::fromLatin1(app::routes::contraForm), {}});
         t.quiet();
         ASSERT_TRUE(t.choose(t.named("payingPicker"), QStringLiteral("Cash in Hand")));
         ASSERT_TRUE(t.choose(t.named("receivingPicker"), QStringLiteral("Petty Cash")));
       },
       byName("contraAmount"), savedHeader("CTR", "txn_amount", "payNow")},
      {"sale line's price", document(app::partyLinks::addSaleInvoice, "Customer 2", false),
       cell(RowItemType::PriceUnit), savedLine("INV", "unit_price")},
      {"sale line's quantity", document(app::partyLinks::addSaleInvoice, "Customer 2", false), cell(RowItemType::Qty),
       savedLine("INV", "qty")},
      {"sale line's discount", document(app::partyLinks::addSaleInvoice, "Customer 2", false),
       cell(RowItemType::Discount), savedLine("INV", "discount_value")},
      {"sale's additional charge", document(app::partyLinks::addSaleInvoice, "Customer 2", false),
       byName("additionalCharge"), savedHeader("INV", "other_charge")},
      {"cash sale's received amount", document(app::partyLinks::addSaleInvoice, "Customer 2", true),
       byName("receiptAmount"), savedHeader("INV", "5000 - balance_due")},
      {"purchase line's price", document(app::partyLinks::addPurchaseInvoice, "Vendor 1", false),
       cell(RowItemType::PriceUnit), savedLine("PBL", "unit_price")},
      {"cash purchase's paid amount", document(app::partyLinks::addPurchaseInvoice, "Vendor 1", true),
       byName("receiptAmount"), savedHeader("PBL", "5000 - balance_due")},
      {"journal line's amount",
       [](Typing& t) {
         visit(t.root(), {QString::fromLatin1(app::routes::journalForm), {}});
         t.quiet();
         ASSERT_TRUE(t.journalLine("addDebit", 1)) << "no debit line";
       },
       [](Typing& t) { return t.journalAmount(); },
       [](Typing& t) -> double {
         t.saveJournalLine();
         if (!t.journalLine("addCredit", 2)) {
           ADD_FAILURE() << "no credit line";
           return 0;
         }
         t.retype([&t] { return t.journalAmount(); }, QStringLiteral("1234.56"), QStringLiteral("1234.56"));
         t.saveJournalLine();
         const int before = t.count("MJL");
         t.press("journalSave");
         if (t.count("MJL") != before + 1) {
           ADD_FAILURE() << "not saved";
           return 0;
         }
         return t.newest("MJL")["txn_amount"].get<double>();
       }},
      {"expense line's price",
       [](Typing& t) {
         visit(t.root(), {QString::fromLatin1(app::partyLinks::addExpense), {}});
         t.quiet();
         t.press("addItems");
       },
       byName("price"), nullptr},
      {"party's opening balance", visitRoute(app::routes::addPartyScreen), byHint("Opening Balance"), nullptr},
      {"party's credit limit", nullptr, byHint("Credit Limit"), nullptr},
      {"cash account's opening balance", visitRoute(app::routes::cashForm), byHint("Opening Balance"), nullptr},
      {"ledger's opening balance", visitRoute(app::routes::addAccount), byHint("Enter Opening Balance"), nullptr},
      {"bank's opening balance", visitRoute(app::routes::addBankDetails), byHint("Opening Balance"), nullptr},
      {"item's sales price", visitRoute(app::routes::addInventoryScreenNew), byName("salesPrice"), nullptr},
      {"item's purchase price", nullptr, byName("purchasePrice"), nullptr},
      {"item's stock in hand", [](Typing& t) { t.press("stockPanelHeader"); }, byName("openingBalance"), nullptr},
      {"item's stock price", nullptr, byName("stockUnitPrice"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.open) c.open(*this);
    if (HasFatalFailure()) return;
    const auto find = [&] { return c.field(*this); };
    ASSERT_TRUE(find()) << "no field on " << route().toStdString();
    for (const Typed& typed : typings) {
      SCOPED_TRACE(typed.keys);
      retype(find, QString::fromLatin1(typed.keys), QString::fromLatin1(typed.kept));
    }
    if (c.saved) {
      EXPECT_DOUBLE_EQ(c.saved(*this), 1234.56);
    }
  }
}

// The document discount typed through the window system at a laptop's size and the window's
// minimum: its box shows the whole figure ("12.50" was drawn with its "1" cut off in a box too
// narrow for it).
TEST_F(Typing, TheDocumentDiscountShowsItsWholeFigure) {
  for (const NamedSize& size : {kLaptop, kMinimum}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    ASSERT_NO_FATAL_FAILURE(startWithProduct({.down = true}));
    ASSERT_TRUE(edit("discountValue")) << "no discount box";
    retypeFast([this] { return edit("discountValue"); }, QStringLiteral("12.50"));
    // Left, the box draws the figure the same with the caret after it (where typing left it) and
    // before it: a box too narrow scrolls its start out of sight to show the caret.
    input().key(Qt::Key_Tab);
    input().sync();
    quiet();
    QLineEdit* box = edit("discountValue");
    ASSERT_TRUE(box);
    box->setCursorPosition(static_cast<int>(box->text().size()));
    quiet();
    const QImage atEnd = box->grab().toImage();
    box->setCursorPosition(0);
    quiet();
    EXPECT_EQ(box->grab().toImage(), atEnd) << "\"" << box->text().toStdString() << "\" is cut in a box "
                                            << box->width() << " wide";
    window_.reset();
    quiet();
  }
}

// The party chosen by keys alone (Space opens the list, a few letters find the row, Enter takes it)
// and the amount typed at 10 ms a key as soon as the list has closed, with no pause: every key lands in
// the amount field and the voucher is stored with it (the focus moved a moment after the choice,
// so the keys typed meanwhile went to the voucher's number and the amount stayed empty).
TEST_F(Typing, TheAmountTypedStraightAfterAPartyChosenByKeysLandsInTheAmount) {
  ASSERT_TRUE(open(kLaptop.size));
  struct Case {
    const char* what;
    const char* route;
    const char* module;
    const char* party;
  };
  const Case cases[] = {
      {"receipt", app::routes::receiptForm, "RCP", "Customer 1"},
      {"payment", app::routes::paymentAgainstBill, "PMT", "Vendor 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    QWidget* account = named("accountPicker");
    ASSERT_TRUE(account);
    // The form's first list takes the keyboard (as Tab brings it there).
    QWidget* stop = account->findChild<QAbstractButton*>();
    ASSERT_TRUE(stop);
    stop->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([account] { QWidget* f = QApplication::focusWidget(); return f && (f == account || account->isAncestorOf(f)); }));
    // Each list opened by Space, searched and taken by Enter; the next list is the next stop.
    const auto pick = [this](const QString& text, bool last) {
      input().key(Qt::Key_Space);
      input().sync();
      ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }))
          << "no list opened; focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "")
          << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
      input().type(text, 30);
      input().sync();
      quiet();
      input().key(Qt::Key_Return);
      if (last) {
        // The typing starts as soon as the list has gone from the screen: a key the window
        // system delivered while the list still held the keyboard belonged to the list.
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        return;
      }
      input().sync();
      quiet();
    };
    pick(QStringLiteral("Cash"), false);
    if (HasFatalFailure()) return;
    pick(QStringLiteral("On"), false);
    if (HasFatalFailure()) return;
    pick(QString::fromLatin1(c.party), true);
    if (HasFatalFailure()) return;
    input().type(QStringLiteral("321.09"), kFast);
    input().sync();
    quiet();
    QLineEdit* amount = edit("amountField");
    if (!amount && named("amountField")) amount = named("amountField")->findChild<QLineEdit*>();
    ASSERT_TRUE(amount) << "no amount field";
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(amount->text(), QStringLiteral("321.09"))
        << "focus on " << (focused ? focused->objectName().toStdString() : std::string("nothing"));
    EXPECT_FALSE(QApplication::activePopupWidget()) << "a list or sheet opened";
    const int before = count(c.module);
    press("saveButton");
    ASSERT_EQ(count(c.module), before + 1) << "not saved";
    EXPECT_DOUBLE_EQ(newest(c.module)["txn_amount"].get<double>(), 321.09);
  }
}

// The party of a sale, a purchase and an expense taken from its suggestions by Enter, and digits
// typed at 10 ms a key straight after the Enter: they all land in the field after the party (the
// one the focus goes to after the choice), none in the party's name and none lost.
TEST_F(Typing, TheKeysTypedStraightAfterADocumentsPartyChoiceLandInTheNextField) {
  ASSERT_TRUE(open(kLaptop.size));
  struct Case {
    const char* what;
    const char* route;
    const char* party;
  };
  const Case cases[] = {
      {"sale", app::partyLinks::addSaleInvoice, "Customer 2"},
      {"purchase", app::partyLinks::addPurchaseInvoice, "Vendor 1"},
      {"expense", app::partyLinks::addExpense, "Vendor 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    QLineEdit* name = edit("partyName");
    ASSERT_TRUE(name);
    typeInto(name, QString::fromLatin1(c.party), 30);
    quiet();  // the suggestions come from the database worker
    input().key(Qt::Key_Return);
    input().type(QStringLiteral("4455"), kFast);
    input().sync();
    quiet();
    name = edit("partyName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QString::fromLatin1(c.party));
    auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(focused) << "the focus is in no field";
    EXPECT_NE(focused, name);
    EXPECT_TRUE(focused->text().endsWith(QStringLiteral("4455")))
        << focused->objectName().toStdString() << ": " << focused->text().toStdString();
  }
}

// A sale's document discount typed before the customer is chosen from the suggestions: the choice
// keeps it (the book's customers bring no discount of their own), the box shows it and the sale
// is stored with it (it was set back to 0.00 without a word).
TEST_F(Typing, ADocumentDiscountTypedBeforeTheCustomerStaysAfterTheChoice) {
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_NO_FATAL_FAILURE(startWithProduct({.party = nullptr, .price = "1000"}));
  ASSERT_TRUE(edit("discountValue")) << "no document discount";
  retypeFast([&] { return edit("discountValue"); }, QStringLiteral("12.5"));
  suggest("partyName", QStringLiteral("Customer 2"));
  QLineEdit* discount = edit("discountValue");
  ASSERT_TRUE(discount);
  EXPECT_DOUBLE_EQ(discount->text().toDouble(), 12.5) << discount->text().toStdString();
  reveal(discount);
  quiet();
  QString why;
  EXPECT_TRUE(screenShowsWidget(discount, &why)) << why.toStdString();
  EXPECT_EQ(input().mappedChildWindows(&window()), 0);
  const int before = count("INV");
  press("saveButton");
  ASSERT_EQ(count("INV"), before + 1) << "not saved";
  const auto stored = db::RE_ZARIRAROdb().queryScalar(
      "SELECT txn_discount_value FROM txn_common_journal WHERE module_type = 'INV' AND is_deleted = 0 ORDER BY rowid DESC LIMIT 1");
  EXPECT_DOUBLE_EQ(stored.get<double>(), 12.5);
}

// A double-click in a line's figure ("1.00" in Qty, a typed price, "0.00" in Discount) takes the
// whole figure, so that what is typed next replaces it: "10" after a double-click on "1.00" is 10
// (the double-click took only "00", the word after the point, and 1.10 came out), in the table
// laid out side by side (1920) and stacked (960).
TEST_F(Typing, ADoubleClickInALinesFigureTakesTheWholeFigure) {
  for (const NamedSize& size : {kFullHd, kMinimum}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addPurchaseInvoice), {}});
    quiet();
    using app::editor::RowItemType;
    const auto cell = [this](RowItemType column) { return lineCell(column); };
    ASSERT_NO_FATAL_FAILURE(takeProduct(cell(RowItemType::Item), true));
    ASSERT_TRUE(cell(RowItemType::PriceUnit)) << "no price cell; " << tableShape().toStdString();
    typeFast([&] { return cell(RowItemType::PriceUnit); }, QStringLiteral("1234.56"));
    struct Case {
      const char* what;
      RowItemType column;
      const char* typed;
    };
    const Case cases[] = {
        {"quantity", RowItemType::Qty, "10"},
        {"price", RowItemType::PriceUnit, "80"},
        {"discount", RowItemType::Discount, "5"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      QLineEdit* field = cell(c.column);
      ASSERT_TRUE(field) << tableShape().toStdString();
      reveal(field);
      // On the figure's last digits, where a word ends.
      const QPoint at(field->width() / 2, field->height() / 2);
      input().doubleClick(field, at);
      input().sync();
      quiet();
      field = cell(c.column);
      ASSERT_TRUE(field);
      EXPECT_EQ(field->selectedText(), field->text()) << "took only \"" << field->selectedText().toStdString() << "\"";
      input().type(QString::fromLatin1(c.typed), kFast);
      input().sync();
      quiet();
      field = cell(c.column);
      ASSERT_TRUE(field);
      EXPECT_EQ(field->text(), QString::fromLatin1(c.typed));
      QString why;
      EXPECT_TRUE(screenShowsWidget(field, &why)) << why.toStdString();
    }
    window_.reset();
    quiet();
  }
}


// A click into a line's figure cell, then digits typed: they replace the figure the cell holds
// ("1.00" in Qty, a typed price, "0.00" in Discount, Freight, Delivery, Cess and Add. Cess), as
// after Tab; a second click into the same cell places the caret, and what is typed then goes in
// there. The caret the first click left after "0.00" made every digit a third decimal, refused.
// In the table laid out side by side (1920) and stacked (960); the sale is stored as typed.
TEST_F(Typing, AClickIntoALinesFigureThenDigitsReplaceTheFigure) {
  for (const NamedSize& size : {kFullHd, kMinimum}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    suggest("partyName", QStringLiteral("Customer 2"));
    using app::editor::RowItemType;
    const auto cell = [this](RowItemType column) -> QLineEdit* {
      auto* table = qobject_cast<QTableWidget*>(shownChild(page(), QStringLiteral("itemsTable")));
      QWidget* part = app::editor::itemsTableCell(table, 0, column);
      if (auto* field = qobject_cast<QLineEdit*>(part)) return field;
      return part ? part->findChild<QLineEdit*>() : nullptr;
    };
    ASSERT_TRUE(cell(RowItemType::Item)) << "no item cell; " << tableShape().toStdString();
    typeInto(cell(RowItemType::Item), QStringLiteral("Product 1"), 30);
    quiet();
    input().key(Qt::Key_Down);
    input().key(Qt::Key_Return);
    input().sync();
    quiet();
    ASSERT_TRUE(cell(RowItemType::PriceUnit)) << "no price cell; " << tableShape().toStdString();
    typeFast([&] { return cell(RowItemType::PriceUnit); }, QStringLiteral("1234.56"));
    struct Case {
      const char* what;
      RowItemType column;
      const char* first;   // typed after the first click
      const char* second;  // typed after a second click at the figure's end
      const char* kept;
    };
    const Case cases[] = {
        {"quantity", RowItemType::Qty, "3", "5", "35"},
        {"price", RowItemType::PriceUnit, "8", "0", "80"},
        {"discount", RowItemType::Discount, "2", "5.5", "25.5"},
        {"freight", RowItemType::FreightUnit, "1", "2", "12"},
        {"delivery", RowItemType::DeliveryUnit, "4", "", "4"},
        {"cess", RowItemType::Cess, "1", "", "1"},
        {"additional cess", RowItemType::AddCess, "6", "", "6"},
    };
    const auto focusGone = [] {
      return QString::fromLatin1(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      QLineEdit* field = cell(c.column);
      ASSERT_TRUE(field) << tableShape().toStdString();
      if (field->text().isEmpty()) {
        // A figure of its own first: "0" typed and left by Tab shows "0.00".
        ASSERT_TRUE(clickInto(field));
        input().type(QStringLiteral("0"), kFast);
        input().key(Qt::Key_Tab);
        input().sync();
        quiet();
        field = cell(c.column);
        ASSERT_TRUE(field);
        ASSERT_EQ(field->text(), QStringLiteral("0.00"));
      }
      // The keyboard elsewhere (in the item cell), then one click on the figure's end.
      ASSERT_TRUE(clickInto(cell(RowItemType::Item)));
      field = cell(c.column);
      reveal(field);
      field = cell(c.column);
      const QPoint end(field->width() - 6, field->height() / 2);
      input().click(field, end);
      input().sync();
      ASSERT_TRUE(waitUntil([&] { return cell(c.column) && cell(c.column)->hasFocus(); }))
          << "the focus went to " << focusGone().toStdString();
      input().type(QString::fromLatin1(c.first), kFast);
      input().sync();
      quiet();
      field = cell(c.column);
      ASSERT_TRUE(field);
      EXPECT_EQ(field->text(), QString::fromLatin1(c.first));
      if (*c.second) {
        // The cell has the keyboard: a click at its end (not so soon that it makes a double-click
        // with the first) puts the caret there.
        quiet();
        kv::test::pauseFor(QApplication::doubleClickInterval() + 100);
        field = cell(c.column);
        ASSERT_TRUE(field);
        input().click(field, end);
        input().sync();
        quiet();
        input().type(QString::fromLatin1(c.second), kFast);
        input().sync();
        quiet();
      }
      field = cell(c.column);
      ASSERT_TRUE(field);
      EXPECT_EQ(field->text(), QString::fromLatin1(c.kept));
      QString why;
      EXPECT_TRUE(screenShowsWidget(field, &why)) << why.toStdString();
    }
    const auto lines = saveSaleAndReadItsLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0]["qty"].get<double>(), 35.0);
    EXPECT_DOUBLE_EQ(lines[0]["unit_price"].get<double>(), 80.0);
    EXPECT_DOUBLE_EQ(lines[0]["discount_value"].get<double>(), 25.5);
    window_.reset();
    quiet();
  }
}

}  // namespace
}  // namespace kv::test

