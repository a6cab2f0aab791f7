// The party and item lists' searches typed through the real window on an X server, over a book of
// some thousands of parties and items: each key narrows the list to what plain SQL finds (a
// party's name or mobile number, an item's name or code), clearing the box by keys brings every
// row back at once without the list being read again (no loading bar), and after a resize into
// another size class (the cards instead of the table) the same search by keys finds the same rows.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QProgressBar>

#include "app/x_window.h"
#include "data/inventory_dao.h"
#include "data/party_services.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/write_transaction.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

constexpr int kParties = 3000;
constexpr int kItems = 2000;

class ListSearch : public XWindowTest, public QObject {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }

  // Parties named as shops are ("Mehta Textiles 7"), each with a mobile number of its own, and
  // items named by cloth and garment with codes "PB100000" on; written as an import writes them.
  void enlargeBook() {
    static const char* surnames[] = {"Sharma", "Mehta", "Joshi", "Iyer", "Nair", "Bansal", "Ghosh"};
    static const char* trades[] = {"Textiles", "Plastics", "Traders", "Stores", "Logistics"};
    static const char* cloths[] = {"Cotton", "Silk", "Linen", "Denim"};
    static const char* garments[] = {"Shirt", "Kurta", "Saree", "Stole", "Jacket"};
    db::WriteTransaction transaction{db::RE_ZARIRAROdb()};
    std::vector<data::AddPartyFromFile> batch;
    for (int i = 0; i < kParties; ++i) {
      data::AddPartyFromFile row;
      row.name = std::string(surnames[i % 7]) + " " + trades[(i / 7) % 5] + " " + std::to_string(i / 35 + 1);
      row.mobile = std::to_string(9100000000LL + i);
      row.primaryType = i % 3 == 0 ? "Vendor" : "Customer";
      batch.push_back(std::move(row));
      if (batch.size() == 500) {
        ASSERT_TRUE(data::PartyServices::addMultipleParties(batch).isSuccess);
        batch.clear();
      }
    }
    std::vector<db::Statement> statements;
    for (int i = 0; i < kItems; ++i) {
      data::InventoryDetail item;
      item.name = std::string(cloths[i % 4]) + " " + garments[(i / 4) % 5] + " " + std::to_string(i / 20 + 1);
      item.code = "PB" + std::to_string(100000 + i);
      item.is_product = true;
      item.sales_details.unit_price = 100.0 + i % 50;
      for (auto& s : data::InventoryDao::getAddItemQuery(item).sql) statements.push_back(std::move(s));
    }
    data::executeMultipleWrites(statements);
    transaction.commit();
  }

  static QStringList names(const char* sql, const QString& text) {
    QStringList out;
    for (const auto& row : db::RE_ZARIRAROdb().queryRows(sql, {data::businessScope(), text.toLower().toStdString()}))
      out << QString::fromStdString(row.begin()->is_null() ? std::string() : row.begin()->get<std::string>());
    return out;
  }
  // What the party list shows, by plain SQL, in the order it is stored: the names of the parties
  // whose name, GSTIN, mobile or PAN holds the text in any case (every party for none).
  static QStringList partiesHolding(const QString& text) {
    return names("SELECT p.name FROM party p JOIN chart_of_accounts a ON a.uuid = p.ledger_uuid WHERE "
                 "p.business_uuid = ?1 AND p.is_deleted = 0 AND a.is_deleted = 0 AND a.is_party = 1 AND "
                 "(instr(lower(COALESCE(p.name, '')), ?2) OR instr(lower(COALESCE(p.gstin, '')), ?2) OR "
                 "instr(lower(COALESCE(p.mobile, '')), ?2) OR instr(lower(COALESCE(p.pan, '')), ?2)) "
                 "ORDER BY a.rowid, p.rowid",
                 text);
  }
  // The products the item list shows for the text: name, code or bar code.
  static QStringList productsHolding(const QString& text) {
    return names("SELECT name FROM inventory WHERE business_uuid = ?1 AND is_deleted = 0 AND is_product = 1 AND "
                 "(instr(lower(COALESCE(name, '')), ?2) OR instr(lower(COALESCE(code, '')), ?2) OR "
                 "instr(lower(COALESCE(barcode, '')), ?2)) ORDER BY rowid",
                 text);
  }

  // The list view shown (the table on desktop sizes, the cards on the others) and its rows.
  QAbstractItemView* shownList(const char* table, const char* cards) {
    for (const char* name : {table, cards})
      if (auto* view = qobject_cast<QAbstractItemView*>(shownChild(page(), QString::fromLatin1(name)))) return view;
    return nullptr;
  }
  QLineEdit* searchBox(const char* name) {
    if (name) return qobject_cast<QLineEdit*>(shownChild(page(), QString::fromLatin1(name)));
    for (auto* edit : page()->findChildren<QLineEdit*>())
      if (edit->isVisible()) return edit;
    return nullptr;
  }

  // Counts each time a loading bar comes into sight.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QProgressBar*>(watched) &&
        watched->objectName() == QLatin1String("loadingIndicator"))
      ++loadingShown;
    return false;
  }
  int loadingShown = 0;

  struct Search {
    const char* text;  // typed by keys
    NamedSize size;    // the window's size meanwhile
  };
  // Each search typed into the list's box by keys, then cleared by Ctrl+A and Backspace: the list
  // shows the rows plain SQL finds, in their order, then every row again with no loading bar shown
  // (the rows of the last read, not read again).
  void searchBy(const char* table, const char* cards, const char* box, const std::vector<Search>& searches,
                QStringList (*holding)(const QString&)) {
    const int all = static_cast<int>(holding(QString()).size());
    for (const Search& s : searches) {
      SCOPED_TRACE(std::string(s.text) + " at " + s.size.name);
      QString why;
      ASSERT_TRUE(resizeTo(s.size, &why)) << why.toStdString();
      // Back at the list after the resize: every row, in the view of the size's class.
      ASSERT_TRUE(waitUntil([&] {
        quiet();
        QAbstractItemView* view = shownList(table, cards);
        return view && view->model()->rowCount() == all;
      })) << "the list did not show its " << all << " rows";
      const bool desktop = app::isDesktop(app::deviceScreenTypeFromSize(root().size()));
      EXPECT_EQ(shownList(table, cards)->objectName(), QString::fromLatin1(desktop ? table : cards));
      QLineEdit* field = searchBox(box);
      ASSERT_TRUE(field);
      const QString text = QString::fromUtf8(s.text);
      typeInto(field, text, 20);
      const QStringList foundNames = holding(text);
      const int found = static_cast<int>(foundNames.size());
      ASSERT_GT(found, 0);
      ASSERT_LT(found, all);
      EXPECT_TRUE(waitUntil([&] {
        quiet();
        QAbstractItemView* view = shownList(table, cards);
        return field->text() == text && view && view->model()->rowCount() == found;
      })) << "shown " << shownList(table, cards)->model()->rowCount() << " of the " << found << " rows found";
      const QAbstractItemModel* model = shownList(table, cards)->model();
      for (int r = 0; r < std::min(found, 40); ++r)
        EXPECT_EQ(model->index(r, 0).data().toString(), foundNames[r]) << r;
      // Cleared by keys: every row at once, without a loading bar.
      const int loadingBefore = loadingShown;
      input().key(Qt::Key_A, Qt::ControlModifier);
      input().key(Qt::Key_Backspace);
      ASSERT_TRUE(input().sync());
      EXPECT_TRUE(waitUntil([&] {
        quiet();
        return field->text().isEmpty() && shownList(table, cards)->model()->rowCount() == all;
      }));
      EXPECT_EQ(loadingShown, loadingBefore) << "the list was read again to clear the search";
    }
  }
};

TEST_F(ListSearch, ThePartySearchNarrowsByKeysAndClearsWithoutReadingTheListAgain) {
  enlargeBook();
  ASSERT_TRUE(open(kLaptop.size));
  qApp->installEventFilter(this);
  ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
  // A name on the table, a mobile number on the cards of the tall window, a name on the cards of
  // the smallest window, and back on the table at full HD.
  searchBy("partyTable", "partyCards", nullptr,
           {{"Joshi Plastics 1", kLaptop}, {"910000012", kTall}, {"mehta tex", kMinimum}, {"Ghosh", kFullHd}},
           &ListSearch::partiesHolding);
  qApp->removeEventFilter(this);
}

TEST_F(ListSearch, TheItemSearchFindsNamesAndCodesByKeys) {
  enlargeBook();
  ASSERT_TRUE(open(kLaptop.size));
  qApp->installEventFilter(this);
  ASSERT_TRUE(clickMenu(QStringLiteral("Inventory")));
  searchBy("itemTable", "inventoryViewList", "inventorySearch",
           {{"Cotton Shirt 1", kLaptop}, {"PB10135", kTall}, {"silk", kMinimum}, {"PB101999", kFullHd}},
           &ListSearch::productsHolding);
  qApp->removeEventFilter(this);
}

}  // namespace
}  // namespace kv::test
