// The figures a document shows add up with what it holds, at every size class, read from the
// screen through the real window: a stored document's money already received and where it went,
// an additional charge typed in one layout and shown in the next.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>

#include "app/x_window.h"
#include "db/database.h"
#include "ledger/postings.h"
#include "ledger/transaction_service.h"
#include "shell/ardeno_app.h"
#include "shell/amounts.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/document_generator.h"
#include "support/wait_until.h"
#include "parties/parties_support.h"
#include "widgets/search_drop_down.h"

namespace kv::test {
namespace {

class FiguresDrawn : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }
  QWidget* named(const char* name) { return shownChild(page(), QString::fromLatin1(name)); }

  // Stores a document of one line worth `price` with `paid` received (paid) at once into the
  // book's cash account; its number.
  std::string store(data::TxnType type, double price, std::vector<double> paid) {
    const auto cash = db::RE_ZARIRAROdb().queryRows(
        "SELECT uuid, ledger_uuid, name FROM cash_bank_accounts WHERE name = 'Cash in Hand' AND is_deleted = 0");
    if (cash.empty()) {
      ADD_FAILURE() << "no cash account";
      return {};
    }
    const bool sale = type == data::TxnType::saleInvoice;
    DocumentSpec d;
    d.type = type;
    std::tie(d.number, d.baseNumber) = nextNumber(type);
    d.date = QDateTime::currentMSecsSinceEpoch();
    d.partyUuid = sale ? book->customerUuid : book->vendorUuid;
    d.cash = true;
    LineSpec line;
    line.accountUuid = ledger::AccountRoles::load(sale ? "INV" : "PBL").account(sale ? "salesAc" : "purchaseAc");
    line.inventoryUuid = book->productUuid;
    line.itemName = "Product";
    line.unitPrice = price;
    d.lines = {line};
    for (double amount : paid)
      d.paid.push_back({cash.front()["uuid"].get<std::string>(), cash.front()["ledger_uuid"].get<std::string>(),
                        cash.front()["name"].get<std::string>(), amount});
    const auto saved = ledger::TransactionService().addTransaction(*buildDocument(d));
    EXPECT_TRUE(saved.isSuccess) << saved.message;
    return d.number;
  }

  int vouchers(const char* module) {
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT COUNT(*) FROM txn_common_journal WHERE module_type = ? AND is_deleted = 0", {module})
        .get<int>();
  }

  // The module's listing, and a click on the document's number there; true when its editor came.
  bool openFromListing(const char* module, const std::string& number) {
    visit(root(), {QString::fromLatin1(app::routes::transactionListingScreen), QString::fromLatin1(module)});
    quiet();
    const QString wanted = QString::fromStdString(number);
    for (auto* view : page()->findChildren<QAbstractItemView*>()) {
      if (!view->isVisible() || !view->model()) continue;
      const QAbstractItemModel* m = view->model();
      for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) {
          const QModelIndex index = m->index(r, c);
          if (index.data().toString() != wanted) continue;
          view->scrollTo(index);
          quiet();
          input().click(view->viewport(), view->visualRect(index).center());
          input().sync();
          return waitUntil([this] {
            quiet();
            auto* save = qobject_cast<QAbstractButton*>(named("saveButton"));
            return save && save->text() == QLatin1String("Update");
          });
        }
    }
    ADD_FAILURE() << "no row shows " << number;
    return false;
  }

  // The rows of receipts already made that the editor shows, top to bottom.
  QList<QWidget*> storedRows() {
    QList<QWidget*> rows;
    for (QWidget* row : page()->findChildren<QWidget*>(QStringLiteral("storedReceiptRow")))
      if (row->isVisible()) rows << row;
    std::sort(rows.begin(), rows.end(),
              [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
    return rows;
  }
  // Each such row as "<account> <amount>"; each brought into sight and read from the screen too
  // (the page may be laid out again meanwhile: the row is found again each time).
  QStringList storedRowsShown() {
    QStringList out;
    const qsizetype count = storedRows().size();
    for (qsizetype i = 0; i < count; ++i) {
      QString text, why;
      const bool seen = waitUntil([&] {
        const QList<QWidget*> rows = storedRows();
        if (i >= rows.size()) return false;
        reveal(rows[i]);
        quiet();
        const QList<QWidget*> again = storedRows();
        if (i >= again.size()) return false;
        auto* account = again[i]->findChild<app::CommonSearchDropDown*>(QStringLiteral("storedReceiptAccount"));
        auto* amount = again[i]->findChild<QLineEdit*>(QStringLiteral("storedReceiptAmount"));
        if (!account || !amount) {
          text = QStringLiteral("(a row without its parts)");
          return true;
        }
        EXPECT_FALSE(amount->isEnabled()) << "what was received is not typed over";
        text = account->shownText() + QLatin1Char(' ') + amount->text();
        return screenShowsWidget(account, &why) && screenShowsWidget(amount, &why);
      }, 5000);
      EXPECT_TRUE(seen) << "row " << i << " not seen on the screen: " << why.toStdString();
      out << text;
    }
    return out;
  }
  QString label(const char* name) {
    auto* l = qobject_cast<QLabel*>(named(name));
    return l ? l->text() : QStringLiteral("(none)");
  }
};

// A stored cash sale or purchase opened by a click on its number shows what was received (paid)
// with it and the account it went to, beside the totals that count it, in the desktop card and
// after a resize to the tall layout and back; an Update makes no second voucher of it. A settled
// document shows its receipts and takes no more; one still due offers a row for the rest.
TEST_F(FiguresDrawn, AStoredDocumentShowsWhatWasReceivedAndWhere) {
  struct Case {
    const char* what;
    data::TxnType type;
    const char* module;
    const char* voucher;
    double price;
    std::vector<double> paid;
    QStringList rows;
    QString received;
    bool takesMore;
  };
  const Case cases[] = {
      {"sale, part received", data::TxnType::saleInvoice, "INV", "RCP", 5825.19, {2000.5},
       {QStringLiteral("Cash in Hand 2000.50")}, QStringLiteral("₹ 2,000.50"), true},
      {"sale, settled in two", data::TxnType::saleInvoice, "INV", "RCP", 1000, {600, 400},
       {QStringLiteral("Cash in Hand 600.00"), QStringLiteral("Cash in Hand 400.00")}, QStringLiteral("₹ 1,000.00"),
       false},
      {"purchase, part paid", data::TxnType::purchaseInvoice, "PBL", "PMT", 12438.54, {5000},
       {QStringLiteral("Cash in Hand 5000.00")}, QStringLiteral("₹ 5,000.00"), true},
  };
  ASSERT_TRUE(open(kLaptop.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string number = store(c.type, c.price, c.paid);
    const int before = vouchers(c.voucher);
    ASSERT_TRUE(openFromListing(c.module, number));
    EXPECT_EQ(storedRowsShown(), c.rows);
    EXPECT_EQ(label("received"), c.received);
    // A row for more only while something is still due.
    EXPECT_EQ(named("receiptAccount") != nullptr, c.takesMore);
    for (const NamedSize& size : {kTall, kLaptop}) {
      SCOPED_TRACE(size.name);
      QString why;
      ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
      quiet();
      EXPECT_EQ(storedRowsShown(), c.rows);
    }
    auto* save = qobject_cast<QAbstractButton*>(named("saveButton"));
    ASSERT_TRUE(save);
    reveal(save);
    input().click(save);
    input().sync();
    EXPECT_TRUE(waitUntil([this] {
      quiet();
      auto* shown = qobject_cast<QAbstractButton*>(named("saveButton"));
      return !shown || shown->text() != QLatin1String("Update");
    })) << "not updated";
    EXPECT_EQ(vouchers(c.voucher), before) << "what was received was saved again";
  }
}

}  // namespace
}  // namespace kv::test
