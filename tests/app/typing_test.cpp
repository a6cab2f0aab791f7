// What is typed is what is stored and drawn. Through the real window on an X server, keys come
// as the keyboard delivers them, 10 ms apart, while the program goes on with its own work (a form
// laid out again after each key, a list asked for on the database worker); the stored value is
// read back from the book and what a field shows from the screen itself.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "app/x_window.h"
#include "db/database.h"
#include "ledger/postings.h"
#include "ledger/transaction_service.h"
#include "support/document_generator.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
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

  // Types into the suggestion field `name` and takes its first suggestion by Down and Enter.
  void suggest(const char* name, const QString& text) {
    QLineEdit* field = edit(name);
    ASSERT_TRUE(field) << name;
    typeInto(field, text, 30);
    settle(500);  // the suggestions come from the database worker
    input().key(Qt::Key_Down);
    input().key(Qt::Key_Return);
    input().sync();
    settle(300);
  }

  // Clicks the button and waits for what it starts (a save on the database worker).
  void press(const char* name) {
    auto* button = qobject_cast<QAbstractButton*>(named(name));
    ASSERT_TRUE(button) << name;
    reveal(button);
    input().click(button);
    input().sync();
    settle(600);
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

  // Types `text` into the field at 10 ms a key; the field (found again by `find`: a form may have
  // laid itself out anew meanwhile) keeps all of it and the screen shows what the field draws.
  void typeFast(const std::function<QLineEdit*()>& find, const QString& text) {
    QLineEdit* field = find();
    ASSERT_TRUE(field);
    typeInto(field, text, kFast);
    settle(100);
    field = find();
    ASSERT_TRUE(field) << "the field went";
    EXPECT_EQ(field->text(), text);
    QString why;
    EXPECT_TRUE(screenShowsWidget(field, &why)) << why.toStdString();
  }
  void typeFast(const char* name, const QString& text) {
    typeFast([this, name] { return edit(name); }, text);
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
      {"receipt", app::routes::receiptForm, "RCP",
       [](Typing& t) {
         ASSERT_TRUE(t.choose(t.named("accountPicker"), QStringLiteral("Cash in Hand")));
         ASSERT_TRUE(t.choose(t.named("kindPicker"), QStringLiteral("On Account")));
         ASSERT_TRUE(t.choose(t.named("partyPicker"), QStringLiteral("Customer 1")));
       },
       "amountField", "saveButton"},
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
             t.settle(200);
           }
       },
       "amountField", "saveButton"},
      {"payment", app::routes::paymentAgainstBill, "PMT",
       [](Typing& t) {
         ASSERT_TRUE(t.choose(t.named("accountPicker"), QStringLiteral("Cash in Hand")));
         ASSERT_TRUE(t.choose(t.named("kindPicker"), QStringLiteral("On Account")));
         ASSERT_TRUE(t.choose(t.named("partyPicker"), QStringLiteral("Vendor 1")));
       },
       "amountField", "saveButton"},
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
    settle(300);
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
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  settle(300);
  press("cashTab");
  suggest("partyName", QStringLiteral("Customer 2"));
  auto cells = page()->findChildren<QLineEdit*>(QStringLiteral("itemCell"));
  ASSERT_FALSE(cells.isEmpty());
  typeInto(cells.front(), QStringLiteral("Product 1"), 30);
  settle(500);
  input().key(Qt::Key_Down);
  input().key(Qt::Key_Return);
  input().sync();
  settle(300);
  // The price, into the line's cell under "Price / Unit" (clicked where the screen shows it).
  ASSERT_TRUE(lineField(QStringLiteral("Price"))) << "no price cell";
  typeFast([&] { return lineField(QStringLiteral("Price")); }, QStringLiteral("1234.56"));
  settle(300);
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

// The customer's name typed after a Place of Supply was chosen from its list: the field keeps it
// and the screen shows it (it stayed invisible under a native window).
TEST_F(Typing, TheCustomerNameTypedAfterAPlaceOfSupplyIsDrawn) {
  for (const NamedSize& size : {kLaptop, kMinimum, kFullHd}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    settle(300);
    ASSERT_TRUE(choose(named("placeOfSupply"), QStringLiteral("Karnataka")));
    EXPECT_EQ(input().mappedChildWindows(&window()), 0) << "widgets were made native windows";
    typeFast("partyName", QStringLiteral("Walk-in Buyer"));
    window_.reset();
    settle(0);
  }
}

}  // namespace
}  // namespace kv::test

