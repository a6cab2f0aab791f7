// A save that takes stock below zero, as a person meets it through the real window on an X
// server: the editor asks before anything is stored, naming the item, what is in stock and what
// goes out; "Go Back" (or Esc) stores nothing and keeps the typed lines, "Save Anyway" (or Enter)
// stores the document once; an edit of a stored sale that goes no further below zero saves without
// asking. Stored documents' editors say "Edit …". The book is read back in plain SQL.
#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTableView>

#include "app/editor_window.h"
#include "data/codes.h"
#include "db/database.h"
#include "documents/editor_screen.h"
#include "documents/listing_model.h"
#include "home/home_drawer.h"
#include "editor/suggest_field.h"
#include "ledger/postings.h"
#include "ledger/transaction_service.h"
#include "parties/parties_support.h"
#include "platform/clock.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/document_generator.h"
#include "support/wait_until.h"
#include "widgets/card_grid_view.h"

namespace kv::test {
namespace {

class StockQuestionWindow : public EditorWindowTest {
 public:
  // The question over the window, while it is shown.
  QWidget* question() { return shownChild(&window(), QStringLiteral("stockBelowZeroDialog")); }
  QString questionText() {
    auto* label = qobject_cast<QLabel*>(shownChild(&window(), QStringLiteral("stockBelowZeroText")));
    return label ? label->text() : QString();
  }
  QString title() {
    auto* label = qobject_cast<QLabel*>(named(QStringLiteral("editorTitle")));
    return label ? label->text() : QString();
  }

  // Replaces what `field` holds by `text`, typed.
  void typeOver(QWidget* field, const QString& text) {
    ASSERT_TRUE(field);
    ASSERT_TRUE(clickInto(field));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(text, 20);
    ASSERT_TRUE(input().sync());
  }

  // A new sale invoice to the book's customer of `qty` of Product 1 at 10, typed.
  void typeSale(const QString& qty) {
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    ASSERT_TRUE(waitUntil([&] { return editor() && editor()->isLoaded && named(QStringLiteral("partyName")); }));
    ASSERT_NO_FATAL_FAILURE(takeSuggestion(qobject_cast<QLineEdit*>(named(QStringLiteral("partyName"))),
                                           QString::fromStdString(book->customerName).left(8)));
    ASSERT_TRUE(waitUntil([&] {
      const auto party = editor()->header->selectedParty();
      return party && party->uuid == book->customerUuid;
    })) << "no customer taken";
    ASSERT_NO_FATAL_FAILURE(takeSuggestion(lineField(QStringLiteral("Item")), QStringLiteral("Product 1")));
    ASSERT_TRUE(waitUntil([&] {
      const auto& lines = *editor()->lines->lineItems;
      return !lines.empty() && lines[0].inventory_uuid == book->productUuid;
    })) << "Product 1 not taken";
    ASSERT_NO_FATAL_FAILURE(typeOver(lineField(QStringLiteral("Qty")), qty));
    ASSERT_NO_FATAL_FAILURE(typeOver(lineField(QStringLiteral("Price")), QStringLiteral("10")));
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(input().sync());
  }

  void clickNamed(QWidget* in, const QString& name) {
    auto* button = qobject_cast<QAbstractButton*>(shownChild(in, name));
    ASSERT_TRUE(button) << "no " << name.toStdString();
    reveal(button);
    ASSERT_TRUE(waitUntil([&] { return screenShowsWidget(button); })) << name.toStdString() << " is not drawn";
    input().click(button);
    ASSERT_TRUE(input().sync());
  }

  // Plain SQL: the live sale invoices, and Product 1's stock as on now.
  static long long liveSales() {
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT COUNT(*) FROM txn_common_journal WHERE module_type = 'INV' AND is_deleted = 0")
        .get<long long>();
  }
  double productStock(const std::string& without = {}) {
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT TOTAL(CASE WHEN m.adj_type = 'INCR' THEN m.qty ELSE -m.qty END) FROM txn_stock_movements"
                     " AS m WHERE m.inventory_uuid = ? AND (m.date IS NULL OR m.date <= ?) AND (? = '' OR"
                     " COALESCE(m.txn_uuid, '') <> ?) AND COALESCE((SELECT MAX(j.is_deleted) FROM txn_common_journal AS j WHERE j.txn_uuid ="
                     " m.txn_uuid), 0) = 0",
                     {book->productUuid, platform::nowMillis(), without, without})
        .get<double>();
  }
  static QString quantity(double v) {
    QString s = QString::number(std::round(v * 1000) / 1000, 'f', 3);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
  }
  QString expectedQuestion(double inStock, const QString& goingOut) {
    return QStringLiteral("Stock of Product 1 (%1 in stock, %2 going out) goes below zero.").arg(quantity(inStock), goingOut);
  }

  // The main menu's entry clicked, and its screen come in place of the one shown.
  void goByMenu(const QString& entry) {
    QWidget* before = page();
    ASSERT_TRUE(clickMenu(entry)) << entry.toStdString();
    ASSERT_TRUE(waitUntil([&] { return page() && page() != before && !editor(); })) << entry.toStdString();
  }

  // The main menu's sub-entry `title` of the section of the same name clicked (the section's own
  // row bears the name too: a click on the name alone opens or closes the section), and its
  // screen come in place of the one shown.
  void goBySubEntry(const QString& title) {
    QWidget* before = page();
    app::home::HomeDrawer* drawer = nullptr;
    for (auto* d : window().findChildren<app::home::HomeDrawer*>())
      if (d->isVisible()) drawer = d;
    ASSERT_TRUE(drawer) << "no main menu";
    if (!drawer->controller()->isOpen(title)) {
      ASSERT_TRUE(clickMenu(title)) << title.toStdString();
    }
    const auto subRow = [&]() -> QWidget* {
      for (QWidget* area : drawer->findChildren<QWidget*>(QStringLiteral("subEntries"))) {
        if (!area->isVisible() || area->height() == 0) continue;
        for (QWidget* sub : area->findChildren<QWidget*>(QStringLiteral("subEntry"))) {
          const auto labels = sub->findChildren<QLabel*>();
          if (sub->isVisible() && !labels.isEmpty() && labels.front()->text() == title) return sub;
        }
      }
      return nullptr;
    };
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = subRow()) != nullptr; })) << "no sub-entry " << title.toStdString();
    quiet();  // the section has slid open
    reveal(row);
    ASSERT_TRUE(waitUntil([&] { return screenShowsWidget(row); })) << title.toStdString() << " is not drawn";
    input().click(row);
    ASSERT_TRUE(input().sync());
    ASSERT_TRUE(waitUntil([&] { return page() && page() != before && !editor(); })) << title.toStdString();
  }

  // The listed document numbered `number` opened by a click on its number.
  void openListed(const QString& number) {
    QTableView* table = nullptr;
    QModelIndex cell;
    ASSERT_TRUE(waitUntil([&] {
      for (auto* t : page()->findChildren<QTableView*>()) {
        if (!t->isVisible() || !t->model()) continue;
        for (int r = 0; r < t->model()->rowCount(); ++r)
          for (int c = 0; c < t->model()->columnCount(); ++c)
            if (t->model()->index(r, c).data().toString() == number) {
              table = t;
              cell = t->model()->index(r, c);
              return true;
            }
      }
      return false;
    })) << number.toStdString() << " is not listed";
    table->scrollTo(cell);
    input().click(table->viewport(), table->visualRect(cell).center());
    ASSERT_TRUE(input().sync());
    ASSERT_TRUE(waitUntil([&] {
      return editor() && editor()->isLoaded && !editor()->isLoading() && lineField(QStringLiteral("Price"));
    })) << "no editor opened";
  }
};

// A sale of more than is in stock: asked before anything is stored; Esc goes back with the lines
// as typed; the save asked again by Enter on the focused Save, and Enter on "Save Anyway" stores
// the sale once with its stock movement.
TEST_F(StockQuestionWindow, ASaleBeyondStockAsksFirstAndIsStoredOnceWhenSavedAnyway) {
  ASSERT_TRUE(open(kLaptop.size));
  const long long before = liveSales();
  const double inStock = productStock();
  ASSERT_LT(inStock, 500);
  ASSERT_NO_FATAL_FAILURE(typeSale(QStringLiteral("500")));

  ASSERT_NO_FATAL_FAILURE(clickNamed(page(), QStringLiteral("saveButton")));
  ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "no question before the save";
  EXPECT_EQ(questionText(), expectedQuestion(inStock, QStringLiteral("500")));
  EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(shownChild(&window(), QStringLiteral("stockBelowZeroText"))); }));
  EXPECT_EQ(liveSales(), before) << "stored before the answer";

  // Esc: back to the editor, nothing stored, the line as typed.
  input().key(Qt::Key_Escape);
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
  EXPECT_EQ(route(), QString::fromLatin1(app::partyLinks::addSaleInvoice));
  ASSERT_TRUE(lineField(QStringLiteral("Qty")));
  EXPECT_EQ(lineField(QStringLiteral("Qty"))->text().toDouble(), 500);
  EXPECT_EQ(liveSales(), before);

  // The focus is back on Save: Enter saves again, which asks again, once.
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("saveButton"));
  input().key(Qt::Key_Return);
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "Enter did not save again";
  EXPECT_EQ(liveSales(), before);
  input().key(Qt::Key_Return);  // "Save Anyway" holds the focus
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] { return route() != QLatin1String(app::partyLinks::addSaleInvoice); })) << "not saved";
  EXPECT_EQ(question(), nullptr);
  EXPECT_EQ(liveSales(), before + 1);
  const Json stored = db::RE_ZARIRAROdb().queryRows(
      "SELECT m.qty, m.adj_type FROM txn_stock_movements AS m JOIN txn_common_journal AS j ON j.txn_uuid = m.txn_uuid"
      " WHERE j.module_type = 'INV' AND j.is_deleted = 0 AND m.inventory_uuid = ? ORDER BY j.rowid DESC LIMIT 2",
      {book->productUuid});
  ASSERT_GE(stored.size(), 1u);
  EXPECT_EQ(stored[0]["qty"], 500.0);
  EXPECT_EQ(stored[0]["adj_type"], "DECR");
  EXPECT_NEAR(productStock(), inStock - 500, 1e-9);
}

// A stored sale already below zero: an edit of its price saves without a question; an edit that
// takes more asks, naming the stock without the stored sale, and "Go Back" stores nothing. Its
// editor is titled as the kind, not "Add".
TEST_F(StockQuestionWindow, AnEditThatGoesNoFurtherBelowZeroSavesWithoutAsking) {
  // The sale of 500 stored as the editor stores it.
  kv::test::DocumentSpec d;
  d.type = data::TxnType::saleInvoice;
  std::tie(d.number, d.baseNumber) = kv::test::nextNumber(d.type);
  d.date = platform::nowMillis();
  d.partyUuid = book->customerUuid;
  kv::test::LineSpec line;
  line.inventoryUuid = book->productUuid;
  line.itemName = "Product 1";
  line.accountUuid = ledger::AccountRoles::load("INV").account("salesAc");
  line.qty = 500;
  line.unitPrice = 10;
  d.lines.push_back(line);
  ASSERT_TRUE(ledger::TransactionService().addTransaction(*kv::test::buildDocument(d)).isSuccess);
  const std::string uuid = asText(db::RE_ZARIRAROdb().queryScalar(
                                      "SELECT txn_uuid FROM txn_common_journal WHERE module_type = 'INV' AND txn_number = ?",
                                      {d.number}))
                               .value_or("");
  ASSERT_FALSE(uuid.empty());
  const auto storedLine = [&] {
    return db::RE_ZARIRAROdb().queryRows("SELECT qty, unit_price FROM txn_common_line_items WHERE txn_uuid = ?", {uuid});
  };
  ASSERT_TRUE(open(kLaptop.size));
  int asked = 0;
  ASSERT_NO_FATAL_FAILURE(goByMenu(QStringLiteral("Invoice")));
  ASSERT_NO_FATAL_FAILURE(openListed(QString::fromStdString(d.number)));
  EXPECT_EQ(title(), QStringLiteral("Sales Invoice"));
  QObject::connect(editor(), &app::documents::DocumentEditorController::stockGoesBelowZero, editor(),
                   [&asked] { ++asked; });
  ASSERT_NO_FATAL_FAILURE(typeOver(lineField(QStringLiteral("Price")), QStringLiteral("12")));
  input().key(Qt::Key_Tab);
  ASSERT_TRUE(input().sync());
  ASSERT_NO_FATAL_FAILURE(clickNamed(page(), QStringLiteral("saveButton")));
  ASSERT_TRUE(waitUntil([&] { return !editor(); })) << "the edit did not save: asked " << asked;
  EXPECT_EQ(asked, 0);
  auto rows = storedLine();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["qty"], 500.0);
  EXPECT_EQ(rows[0]["unit_price"], 12.0);

  // More going out: asked, with the stock as it stands without this sale; Go Back stores nothing.
  ASSERT_NO_FATAL_FAILURE(openListed(QString::fromStdString(d.number)));
  ASSERT_NO_FATAL_FAILURE(typeOver(lineField(QStringLiteral("Qty")), QStringLiteral("600")));
  input().key(Qt::Key_Tab);
  ASSERT_TRUE(input().sync());
  ASSERT_NO_FATAL_FAILURE(clickNamed(page(), QStringLiteral("saveButton")));
  ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "no question for more going out";
  EXPECT_EQ(questionText(), expectedQuestion(productStock(uuid), QStringLiteral("600")));
  ASSERT_NO_FATAL_FAILURE(clickNamed(question(), QStringLiteral("stockGoBack")));
  ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
  EXPECT_TRUE(editor());
  EXPECT_EQ(lineField(QStringLiteral("Qty"))->text().toDouble(), 600);
  rows = storedLine();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["qty"], 500.0);
}

// The editors of stored documents and items say "Edit": opened from their lists by a click, and
// again after the window went to the phone size and back.
TEST_F(StockQuestionWindow, StoredDocumentsAndItemsOpenInEditors) {
  ASSERT_TRUE(open(kLaptop.size));
  struct Case {
    const char* menu;
    const char* module;
    const char* added;
    const char* edited;
  };
  const Case cases[] = {{"Purchase Invoice", "PBL", "Add Purchase Invoice", "Edit Purchase Invoice"},
                        {"Invoice", "INV", "Sales Invoice", "Sales Invoice"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    const QString number = QString::fromStdString(asText(db::RE_ZARIRAROdb().queryScalar(
        "SELECT txn_number FROM txn_common_journal WHERE module_type = ? AND is_deleted = 0 AND txn_status <> 'TRVD'"
        " ORDER BY txn_date DESC LIMIT 1", {std::string(c.module)})).value_or(""));
    ASSERT_FALSE(number.isEmpty());
    ASSERT_NO_FATAL_FAILURE(goByMenu(QString::fromLatin1(c.menu)));
    ASSERT_NO_FATAL_FAILURE(openListed(number));
    EXPECT_EQ(title(), QString::fromLatin1(c.edited));
    EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(named(QStringLiteral("editorTitle"))); }));
    QString why;
    ASSERT_TRUE(resizeTo(kTall, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return title() == QString::fromLatin1(c.edited); })) << title().toStdString();
    ASSERT_TRUE(resizeTo(kLaptop, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return title() == QString::fromLatin1(c.edited); })) << title().toStdString();
    // Back to the list, and a new one from its "+".
    input().key(Qt::Key_Escape);
    ASSERT_TRUE(input().sync());
    ASSERT_TRUE(waitUntil([&] { return !editor(); }));
    ASSERT_NO_FATAL_FAILURE(clickNamed(page(), QStringLiteral("addDocument")));
    ASSERT_TRUE(waitUntil([&] { return editor() && editor()->isLoaded; }));
    EXPECT_EQ(title(), QString::fromLatin1(c.added));
    input().key(Qt::Key_Escape);
    ASSERT_TRUE(input().sync());
    ASSERT_TRUE(waitUntil([&] { return !editor(); }));
  }

  // An item, at the phone size where items show as cards: "Edit" from its card's menu.
  ASSERT_NO_FATAL_FAILURE(goByMenu(QStringLiteral("Inventory")));
  QString why;
  ASSERT_TRUE(resizeTo(kTall, &why)) << why.toStdString();
  app::CardGridView* cards = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* v : page()->findChildren<app::CardGridView*>())
      if (v->isVisible() && v->model() && v->model()->rowCount() > 0) cards = v;
    return cards != nullptr;
  })) << "no items listed";
  const QRect spot = cards->partRect(0, QStringLiteral("cardMenu"));
  ASSERT_FALSE(spot.isEmpty());
  input().click(cards->viewport(), spot.center());
  ASSERT_TRUE(input().sync());
  QMenu* menu = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
  QAction* edit = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == QLatin1String("Edit")) edit = a;
  ASSERT_TRUE(edit) << "no Edit on the item's menu";
  input().click(menu, menu->actionGeometry(edit).center());
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] {
    for (auto* label : page()->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == QLatin1String("Edit Inventory")) return screenShowsWidget(label);
    return false;
  })) << "the item's editor is not titled Edit Inventory";
}

// A stored expense opens from its card in the expense list (expenses are listed as cards at every
// size) in an editor titled "Edit Expense", which stays so after the window went to the phone size
// and back.
TEST_F(StockQuestionWindow, AStoredExpenseOpensForEditFromItsCard) {
  const auto newest = db::RE_ZARIRAROdb().queryRows(
      "SELECT txn_uuid, txn_number FROM txn_common_journal WHERE module_type = 'EXP' AND is_deleted = 0 AND"
      " txn_status <> 'TRVD' ORDER BY txn_date DESC, rowid DESC LIMIT 1");
  ASSERT_EQ(newest.size(), 1u) << "the book has no expense";
  const QString uuid = QString::fromStdString(asText(newest[0]["txn_uuid"]).value_or(""));
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_NO_FATAL_FAILURE(goBySubEntry(QStringLiteral("Expense")));
  ASSERT_TRUE(waitUntil([&] {
    auto* heading = qobject_cast<QLabel*>(named(QStringLiteral("listingTitle")));
    return heading && heading->text() == QStringLiteral("Expense");
  })) << "not the expense list";
  // The cards shown, and the expense's row among them: rows are read as they come in sight, so
  // each is brought in sight until the expense's is.
  QPointer<app::CardGridView> cards;
  int row = -1;
  const auto findCard = [&] {
    cards = nullptr;
    row = -1;
    for (auto* v : page()->findChildren<app::CardGridView*>())
      if (v->isVisible() && v->model() && v->model()->rowCount() > 0) cards = v;
    if (!cards) return false;
    QAbstractItemModel* model = cards->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex index = model->index(r, 0);
      const QVariant of = index.data(app::documents::TransactionRowsModel::UuidRole);
      if (!of.isValid()) {
        cards->scrollTo(index);
        return false;
      }
      if (of.toString() == uuid) {
        cards->scrollTo(index);
        row = r;
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(waitUntil(findCard)) << "the newest expense is not listed";
  // The list stands still (its rows read, the window manager through) before the click, and the
  // card is drawn where it is clicked.
  quiet();
  ASSERT_TRUE(waitUntil([&] {
    return findCard() && cards->viewport()->rect().contains(cards->partRect(row).center()) && screenShowsWidget(cards);
  }));
  const QRect card = cards->partRect(row);
  input().click(cards->viewport(), QPoint(card.left() + 16, card.center().y()));
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] { return editor() && editor()->isLoaded && !editor()->isLoading(); }))
      << "no editor opened: " << route().toStdString();
  EXPECT_EQ(editor()->uuid.value_or(""), uuid.toStdString());
  EXPECT_EQ(title(), QStringLiteral("Edit Expense"));
  EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(named(QStringLiteral("editorTitle"))); }));
  QString why;
  ASSERT_TRUE(resizeTo(kTall, &why)) << why.toStdString();
  ASSERT_TRUE(waitUntil([&] { return title() == QStringLiteral("Edit Expense"); })) << title().toStdString();
  EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(named(QStringLiteral("editorTitle"))); }));
  ASSERT_TRUE(resizeTo(kLaptop, &why)) << why.toStdString();
  ASSERT_TRUE(waitUntil([&] { return title() == QStringLiteral("Edit Expense"); })) << title().toStdString();
  EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(named(QStringLiteral("editorTitle"))); }));
  EXPECT_EQ(editor()->uuid.value_or(""), uuid.toStdString());
}

}  // namespace
}  // namespace kv::test
