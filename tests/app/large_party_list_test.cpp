// The party list of a book with more parties than it reads whole, driven through the real window
// on an X server: the list counts every party, Ctrl+End from the keyboard lands on the last party
// with its name and balance drawn, the search typed by keys narrows it to what plain SQL finds, and
// a click on a found row opens that party's details. Every figure is compared with plain SQL.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>

#include "app/x_window.h"
#include "data/party_services.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/write_transaction.h"
#include "parties/party_controller.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

// More than the list reads whole.
constexpr int kManyParties = static_cast<int>(app::PartyListing::kHeldParties) + 3000;

class LargePartyList : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }

  // Customers named as shops are ("Mehta Textiles 7"), each with its own mobile number and an
  // opening balance, written as an import writes them.
  void enlargeBook() {
    static const char* surnames[] = {"Sharma", "Mehta", "Joshi", "Iyer", "Nair", "Bansal", "Ghosh"};
    static const char* trades[] = {"Textiles", "Plastics", "Traders", "Stores", "Logistics"};
    db::WriteTransaction transaction{db::RE_ZARIRAROdb()};
    std::vector<data::AddPartyFromFile> batch;
    for (int i = 0; i < kManyParties; ++i) {
      data::AddPartyFromFile row;
      row.name = std::string(surnames[i % 7]) + " " + trades[(i / 7) % 5] + " " + std::to_string(i / 35 + 1);
      row.mobile = std::to_string(9100000000LL + i);
      row.primaryType = "Customer";
      row.openingBalance = 100.0 + i % 997 + 0.25;
      batch.push_back(std::move(row));
      if (batch.size() == 500) {
        ASSERT_TRUE(data::PartyServices::addMultipleParties(batch).isSuccess);
        batch.clear();
      }
    }
    transaction.commit();
  }

  struct Row {
    QString name;
    double balance = 0;
  };
  // The rows the list shows, by plain SQL in the order they are stored: each listed ledger's first
  // party whose name, GSTIN, mobile or PAN holds the text in any case (every party for none), with
  // the ledger's balance as on now: its opening (an undated one counts) and its postings dated by
  // now of documents not deleted, in the ledger's natural sign (debits less credits for an asset).
  static std::vector<Row> partiesHolding(const QString& text) {
    std::vector<Row> out;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (const auto& r : db::RE_ZARIRAROdb().queryRows(
             "SELECT p.name, (CASE WHEN COALESCE(a.opening_balance_date, ?3) <= ?3 THEN COALESCE(a.opening_balance, 0) "
             "ELSE 0 END) + (CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END) * (SELECT "
             "TOTAL(x.debit_amount - x.credit_amount) FROM txn_account_postings AS x WHERE x.account_uuid = a.uuid AND "
             "x.txn_date <= ?3 AND NOT EXISTS (SELECT 1 FROM txn_common_journal AS j WHERE j.txn_uuid = x.txn_uuid AND "
             "j.is_deleted = 1)) FROM chart_of_accounts AS a JOIN chart_of_accounts_types AS t ON t.uuid = "
             "a.account_type_uuid JOIN party AS p ON p.ledger_uuid = a.uuid AND p.is_deleted = 0 AND p.rowid = (SELECT "
             "MIN(q.rowid) FROM party AS q WHERE q.ledger_uuid = a.uuid AND q.is_deleted = 0 AND q.business_uuid = ?1) "
             "WHERE a.business_uuid = ?1 AND a.is_deleted = 0 AND a.is_party = 1 "
             "AND (instr(lower(COALESCE(p.name, '')), ?2) OR instr(lower(COALESCE(p.gstin, '')), ?2) OR "
             "instr(lower(COALESCE(p.mobile, '')), ?2) OR instr(lower(COALESCE(p.pan, '')), ?2)) ORDER BY a.rowid",
             {data::businessScope(), text.toLower().toStdString(), now})) {
      const auto& cells = r;
      auto it = cells.begin();
      Row row;
      row.name = QString::fromStdString(it->is_null() ? std::string() : it->get<std::string>());
      ++it;
      row.balance = it->is_number() ? it->get<double>() : 0;
      out.push_back(row);
    }
    return out;
  }

  QTableView* table() { return qobject_cast<QTableView*>(shownChild(page(), QStringLiteral("partyTable"))); }
  QLineEdit* searchBox() {
    for (auto* edit : page()->findChildren<QLineEdit*>())
      if (edit->isVisible() && edit->placeholderText().startsWith(QStringLiteral("Search"))) return edit;
    return nullptr;
  }

  // A balance cell's text as a number ("-₹ 1,234.50" is -1234.5).
  static double amountOf(QString text) {
    const bool negative = text.startsWith(QLatin1Char('-'));
    text.remove(QRegularExpression(QStringLiteral("[^0-9.]")));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? (negative ? -value : value) : std::nan("");
  }

  // The rows in sight, from the first drawn to the last, once each shows its name and balance.
  struct InSight {
    int first = -1, last = -1;
  };
  InSight rowsInSight(QTableView* t) {
    InSight s;
    s.first = t->rowAt(0);
    s.last = t->rowAt(t->viewport()->height() - 1);
    if (s.last < 0) s.last = t->model()->rowCount() - 1;
    return s;
  }
  bool drawnWhole(QTableView* t) {
    const InSight s = rowsInSight(t);
    if (s.first < 0) return false;
    for (int r = s.first; r <= s.last; ++r)
      if (t->model()->index(r, 0).data().toString().isEmpty() || t->model()->index(r, 3).data().toString().isEmpty())
        return false;
    return true;
  }
  // Every row in sight against the rows plain SQL gives.
  void expectInSight(QTableView* t, const std::vector<Row>& expected, const char* when) {
    ASSERT_TRUE(waitUntil([&] {
      quiet();
      return drawnWhole(t);
    })) << when << ": the rows in sight were not drawn";
    const InSight s = rowsInSight(t);
    ASSERT_GT(s.last, s.first) << when;
    for (int r = s.first; r <= s.last; ++r) {
      ASSERT_LT(r, static_cast<int>(expected.size())) << when;
      EXPECT_EQ(t->model()->index(r, 0).data().toString(), expected[static_cast<size_t>(r)].name) << when << " row " << r;
      EXPECT_NEAR(amountOf(t->model()->index(r, 3).data().toString()), expected[static_cast<size_t>(r)].balance, 0.005)
          << when << " row " << r;
    }
  }
};

TEST_F(LargePartyList, CtrlEndSearchAndAClickLandOnThePartiesPlainSqlFinds) {
  enlargeBook();
  const std::vector<Row> all = partiesHolding(QString());
  ASSERT_GT(all.size(), app::PartyListing::kHeldParties);
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    return table() && table()->model()->rowCount() == static_cast<int>(all.size());
  })) << "the list did not count every party";
  QTableView* t = table();
  expectInSight(t, all, "first screen");
  EXPECT_EQ(rowsInSight(t).first, 0);

  // Into the table by Tab from the search box, then Ctrl+End: the last party, drawn whole.
  ASSERT_TRUE(clickInto(searchBox()));
  for (int tabs = 0; tabs < 20 && QApplication::focusWidget() != t; ++tabs) {
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(input().sync());
    quiet();
  }
  ASSERT_EQ(QApplication::focusWidget(), t) << "the table did not take the keyboard by Tab";
  input().key(Qt::Key_End, Qt::ControlModifier);
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    return rowsInSight(t).last == static_cast<int>(all.size()) - 1;
  })) << "Ctrl+End did not reach the last row";
  expectInSight(t, all, "after Ctrl+End");
  // Back to the first row by Ctrl+Home.
  input().key(Qt::Key_Home, Qt::ControlModifier);
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    return rowsInSight(t).first == 0;
  }));
  expectInSight(t, all, "after Ctrl+Home");
  // To the end again, then some pages up by keys, through rows never read before.
  input().key(Qt::Key_End, Qt::ControlModifier);
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    return rowsInSight(t).last == static_cast<int>(all.size()) - 1;
  }));
  for (int i = 0; i < 3; ++i) input().key(Qt::Key_PageUp);
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    return rowsInSight(t).last < static_cast<int>(all.size()) - 1;
  }));
  expectInSight(t, all, "three pages up");

  // A search typed by keys while the list stands far down: the rows plain SQL finds, in their
  // order, from the first one.
  for (const QString& text : {QStringLiteral("Mehta Textiles 7"), QStringLiteral("910000799")}) {
    SCOPED_TRACE(text.toStdString());
    QLineEdit* field = searchBox();
    ASSERT_TRUE(field);
    ASSERT_TRUE(clickInto(field));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().key(Qt::Key_Backspace);
    typeInto(field, text, 20);
    const std::vector<Row> found = partiesHolding(text);
    ASSERT_GT(found.size(), 0u);
    ASSERT_LT(found.size(), all.size());
    ASSERT_TRUE(waitUntil([&] {
      quiet();
      return field->text() == text && t->model()->rowCount() == static_cast<int>(found.size());
    })) << "shown " << t->model()->rowCount() << " of the " << found.size() << " rows found";
    expectInSight(t, found, "found");
    EXPECT_EQ(rowsInSight(t).first, 0) << "the rows found are not shown from the first";
  }

  // A click on the first row found opens that party's details.
  const std::vector<Row> found = partiesHolding(QStringLiteral("910000799"));
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    return t->model()->index(0, 0).data().toString() == found.front().name;
  }));
  input().click(t->viewport(), t->visualRect(t->model()->index(0, 0)).center());
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    auto* name = qobject_cast<QLabel*>(shownChild(page(), QStringLiteral("partyName")));
    return route() == QLatin1String(app::routes::partyDetailsScreen) && name && name->text() == found.front().name;
  })) << "the details of " << found.front().name.toStdString() << " did not open";
}

// The same list as cards, in a window taller than wide: the cards in sight name the parties plain
// SQL gives in their order, a search by keys shows as many cards as it finds, and a tap on the
// first opens its party.
TEST_F(LargePartyList, TheCardsOfATallWindowShowFindAndOpenThePartiesPlainSqlFinds) {
  enlargeBook();
  const std::vector<Row> all = partiesHolding(QString());
  ASSERT_TRUE(open(kTall.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
  const auto cards = [&] { return qobject_cast<QAbstractItemView*>(shownChild(page(), QStringLiteral("partyCards"))); };
  // The names of the cards in sight, top to bottom, once every one is drawn.
  const auto namesInSight = [&](QAbstractItemView* view) {
    QStringList names;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
      const QRect place = view->visualRect(view->model()->index(r, 0));
      if (place.top() >= view->viewport()->height()) break;
      if (place.bottom() < 0) continue;
      names << view->model()->index(r, 0).data().toString();
    }
    return names;
  };
  const auto expectCards = [&](const std::vector<Row>& expected, const char* when) {
    QStringList shown;
    ASSERT_TRUE(waitUntil([&] {
      quiet();
      QAbstractItemView* view = cards();
      if (!view || view->model()->rowCount() != static_cast<int>(expected.size())) return false;
      shown = namesInSight(view);
      return !shown.isEmpty() && !shown.contains(QString());
    })) << when << ": the cards in sight were not drawn";
    for (int r = 0; r < shown.size(); ++r) EXPECT_EQ(shown[r], expected[static_cast<size_t>(r)].name) << when << " card " << r;
  };
  expectCards(all, "first cards");

  const QString text = QStringLiteral("Joshi Plastics 1");
  QLineEdit* field = searchBox();
  ASSERT_TRUE(field);
  typeInto(field, text, 20);
  const std::vector<Row> found = partiesHolding(text);
  ASSERT_GT(found.size(), 0u);
  expectCards(found, "found");

  QAbstractItemView* view = cards();
  input().click(view->viewport(), view->visualRect(view->model()->index(0, 0)).center());
  ASSERT_TRUE(input().sync());
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    auto* name = qobject_cast<QLabel*>(shownChild(page(), QStringLiteral("partyName")));
    return route() == QLatin1String(app::routes::partyDetailsScreen) && name && name->text() == found.front().name;
  })) << "the details of " << found.front().name.toStdString() << " did not open";
}

}  // namespace
}  // namespace kv::test
