// One truth on every screen, over generated books whose documents and openings run past today:
// at several moments, every screen's own balance function (the parties' listing and details, the
// chart of accounts, the cash and bank screen, the dashboard, the items' listing and details) gives
// what an independent plain-SQL "as on now" over the stored rows gives; and for several periods the
// rows each statement screen shows add up to the totals it shows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "app/home/home_fixture.h"
#include "cashbank/cash_and_banks_bloc.h"
#include "data/balances.h"
#include "data/inventory_service.h"
#include "data/party_services.h"
#include "data/statements.h"
#include "db/database.h"
#include "home/dashboard_bloc.h"
#include "home/dashboard_queries.h"
#include "ledger/chart_of_accounts_repository.h"
#include "ledger/report_service.h"
#include "parties/party_details_controller.h"
#include "reports/report_controller.h"
#include "reports/statement_screens.h"
#include "platform/uuid.h"
#include "support/book_generator.h"

namespace kv::app::home::test {
namespace {

// The totals keep each posting in whole millionths: a sum of many may differ from the plain one
// by a few millionths, far below a paisa.
constexpr double kTolerance = 1e-4;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

// The books as defined, in plain SQL over the stored rows, never through the running totals: a
// ledger's balance as on `now` is its opening when dated by then (an undated one from the books'
// start) plus its postings dated by then, of documents not marked deleted, in the natural sign of
// its type; an item's stock is what came in less what went out by then (an undated movement from
// the books' start), valued at the average cost of what came in.
class PlainBook {
 public:
  PlainBook(std::string business, std::int64_t booksStart) : business_(std::move(business)), start_(booksStart) {}

  std::map<std::string, double> ledgers(std::int64_t now) const {
    std::map<std::string, double> out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT a.uuid AS uuid, (CASE WHEN COALESCE(a.opening_balance_date, ?1) <= ?3 THEN"
             " COALESCE(a.opening_balance, 0) ELSE 0 END) + (CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END)"
             " * (SELECT TOTAL(p.debit_amount - p.credit_amount) FROM txn_account_postings AS p WHERE p.account_uuid = a.uuid"
             " AND p.txn_date <= ?3 AND NOT EXISTS (SELECT 1 FROM txn_common_journal AS j WHERE j.txn_uuid = p.txn_uuid"
             " AND j.is_deleted = 1)) AS balance"
             " FROM chart_of_accounts AS a JOIN chart_of_accounts_types AS t ON t.uuid = a.account_type_uuid"
             " WHERE a.business_uuid = ?2 AND a.is_deleted = 0",
             {start_, business_, now}))
      out[asText(row["uuid"]).value_or("")] = asReal(row["balance"]).value_or(0);
    return out;
  }

  struct Stock {
    double quantity = 0;
    std::optional<double> value;
  };
  std::map<std::string, Stock> items(std::int64_t now) const {
    std::map<std::string, Stock> out;
    for (const auto& [uuid, stock] : plainItemStocks(business_, start_, now)) {
      Stock s;
      s.quantity = stock.quantity;
      if (stock.averageCost) s.value = s.quantity * *stock.averageCost;
      out[uuid] = s;
    }
    return out;
  }

  // What went out of each item by `now` (movements other than those in and the returns to the supplier), in quantity and value.
  struct Outflow {
    std::string name;
    double quantity = 0, value = 0;
  };
  std::vector<Outflow> outflows(std::int64_t now) const {
    std::vector<Outflow> out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT i.name AS name, TOTAL(m.qty) AS q, TOTAL(m.total_value) AS v FROM txn_stock_movements AS m"
             " JOIN inventory AS i ON i.uuid = m.inventory_uuid WHERE m.business_uuid = ?2 AND m.adj_type <> 'INCR'"
             " AND m.module_type IS NOT 'PDN'"
             " AND COALESCE(m.date, ?1) <= ?3 AND NOT EXISTS (SELECT 1 FROM txn_common_journal AS j"
             " WHERE j.txn_uuid = m.txn_uuid AND j.is_deleted = 1) GROUP BY m.inventory_uuid",
             {start_, business_, now}))
      out.push_back({asText(row["name"]).value_or(""), asReal(row["q"]).value_or(0), asReal(row["v"]).value_or(0)});
    return out;
  }

  // The live documents of a kind (not voided, not deleted), their dates and amounts.
  std::vector<std::pair<std::int64_t, double>> documents(const char* module) const {
    std::vector<std::pair<std::int64_t, double>> out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT txn_date, txn_amount FROM txn_common_journal WHERE business_uuid = ? AND module_type = ? AND"
             " is_deleted = 0 AND txn_status <> 'TRVD'",
             {business_, module}))
      out.emplace_back(asInteger(row["txn_date"]).value_or(0), asReal(row["txn_amount"]).value_or(0));
    return out;
  }

  // Each live customer's sales invoices less its sales returns dated in [first, last].
  std::map<std::string, double> customerSales(std::int64_t first, std::int64_t last) const {
    std::map<std::string, double> out;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT p.name AS name, j.module_type AS module, j.txn_amount AS amount FROM txn_common_journal AS j"
             " JOIN party AS p ON p.uuid = j.party_uuid WHERE j.business_uuid = ?1 AND j.module_type IN ('INV', 'SCN')"
             " AND j.is_deleted = 0 AND j.txn_status <> 'TRVD' AND j.txn_date >= ?2 AND j.txn_date <= ?3"
             " AND p.is_deleted = 0 AND p.active = 1 AND p.primary_type = 'Customer'",
             {business_, first, last}))
      out[asText(row["name"]).value_or("")] +=
          (asText(row["module"]) == "INV" ? 1 : -1) * asReal(row["amount"]).value_or(0);
    return out;
  }

 private:
  std::string business_;
  std::int64_t start_;
};

double at(const std::map<std::string, double>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? 0.0 : it->second;
}

// The rows a statement screen draws, in the order it draws them: what each says and its amount.
struct ShownRow {
  QString kind;  // the row's object name
  QString name;
  double amount = 0;
};
std::vector<ShownRow> shownRows(QWidget* view) {
  static const std::set<QString> kinds{"sectionTitle", "accountTypeRow", "ledgerRow", "groupRow", "subGroupRow",
                                       "sectionTotal"};
  std::vector<ShownRow> out;
  for (QWidget* w : view->findChildren<QWidget*>()) {
    if (!kinds.count(w->objectName())) continue;
    ShownRow row{w->objectName(), {}, 0};
    if (auto* label = qobject_cast<QLabel*>(w)) {
      row.name = label->text();
    } else {
      const auto labels = w->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
      if (labels.size() >= 2) {
        row.name = labels.front()->text();
        row.amount = labels.back()->text().remove(QLatin1Char(',')).toDouble();
      }
    }
    out.push_back(row);
  }
  return out;
}

// Every total the screen shows is what the rows shown under it add up to: a section's types, a
// type's ledgers of no group and its groups, a group's own ledgers and sub-groups when it shows
// any. Each shown figure is rounded, so a sum may be off by half a paisa a row.
void expectRowsAddUp(const std::vector<ShownRow>& rows, const std::string& what) {
  SCOPED_TRACE(what);
  struct Node {
    double amount = 0, children = 0;
    int count = 0;
    QString name;
  };
  Node section, type, group;
  bool inType = false, inGroup = false;
  const auto check = [](const Node& n, const char* level) {
    if (n.count == 0) return;
    EXPECT_NEAR(n.children, n.amount, 0.005 * (n.count + 1) + 1e-9) << level << " " << n.name.toStdString();
  };
  for (const ShownRow& r : rows) {
    if (r.kind == "sectionTitle") {
      section = Node{0, 0, 0, r.name};
      inType = inGroup = false;
    } else if (r.kind == "accountTypeRow") {
      if (inGroup) check(group, "group");
      if (inType) check(type, "type");
      type = Node{r.amount, 0, 0, r.name};
      inType = true;
      inGroup = false;
      section.children += r.amount;
      ++section.count;
    } else if (r.kind == "groupRow") {
      if (inGroup) check(group, "group");
      group = Node{r.amount, 0, 0, r.name};
      inGroup = true;
      type.children += r.amount;
      ++type.count;
    } else if (r.kind == "ledgerRow" || r.kind == "subGroupRow") {
      Node& parent = inGroup ? group : type;
      parent.children += r.amount;
      ++parent.count;
    } else if (r.kind == "sectionTotal") {
      if (inGroup) check(group, "group");
      if (inType) check(type, "type");
      inType = inGroup = false;
      section.amount = r.amount;
      // A section with no types shows a total of 0.
      EXPECT_NEAR(section.children, section.amount, 0.005 * (section.count + 1) + 1e-9)
          << "section " << section.name.toStdString();
    }
  }
}

class BalancesProperty : public HomeTest {};

TEST_F(BalancesProperty, EveryScreenGivesTheBalanceAsOnNowAndEveryStatementsRowsAddUp) {
  const std::int64_t from = localMillis(2024, 4, 1), to = localMillis(2026, 4, 1);
  const auto counts = kv::test::generateBook({180, 29, from, to});
  ASSERT_GT(counts.voided, 0);
  ASSERT_GT(counts.deleted, 0);
  // A few ledgers tracked on the dashboard's watch list: a cash account, a party and the sales.
  data::executeMultipleWrites({{"UPDATE chart_of_accounts SET enable_tracking = 1 WHERE business_uuid = ? AND"
                                " (is_bank = 1 OR is_party = 1 OR name = 'Sales')",
                                {db_.businessUuid}}});
  const PlainBook plain(db_.businessUuid, std::numeric_limits<std::int64_t>::min());  // undated: from the beginning

  std::vector<data::COAType> types;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows("SELECT * FROM chart_of_accounts_types"))
    types.push_back(data::COAType::fromMap(row));

  // Now: early, with most openings and documents still ahead; between two documents of one day;
  // and late in the book, the last day's documents after it.
  const std::int64_t someDocument = asInteger(db::RE_ZARIRAROdb().queryScalar(
                                                  "SELECT txn_date FROM txn_common_journal WHERE business_uuid = ? AND"
                                                  " txn_date > ? ORDER BY txn_date LIMIT 1 OFFSET 60",
                                                  {db_.businessUuid, from}))
                                        .value();
  DashBoardBloc kept;
  // Refreshed at each moment, before it too: what it read at the moment before must not stand.
  clock_->set((from + 40 * kDay) * 1000);
  refreshed(kept);
  int countedFigures = 0;  // the moments' sales and purchases that are not zero
  for (const std::int64_t now : {from + 40 * kDay + 13 * kHour + 7, someDocument - 1, to - 20 * kDay + 1}) {
    SCOPED_TRACE(::testing::Message() << "now " << now);
    clock_->set(now * 1000);
    const auto ledgers = plain.ledgers(now);
    const auto items = plain.items(now);
    // Something lies after now: documents and (early on) openings.
    EXPECT_GT(asInteger(db::RE_ZARIRAROdb().queryScalar(
                  "SELECT COUNT(*) FROM txn_account_postings WHERE txn_date > ?", {now})).value_or(0), 0);

    // The chart of accounts: every live ledger.
    const auto chart = ledger::AccountDao().getAccountsAndGroups(types);
    std::map<std::string, double> charted;
    for (const auto& a : chart.accounts) charted[*a.account.uuid] = a.balance;
    EXPECT_EQ(charted.size(), ledgers.size());
    for (const auto& [uuid, balance] : ledgers) EXPECT_NEAR(at(charted, uuid), balance, kTolerance) << "chart " << uuid;

    // The parties' listing and each party's details; debtors and creditors on the dashboard.
    const auto listing = data::PartyServices::getPartyListing();
    ASSERT_TRUE(listing.isSuccess);
    double debtors = 0, creditors = 0;
    int parties = 0;
    for (const Json& row : listing.data["data"]) {
      const std::string ledger = asText(row["ledger_uuid"]).value_or("");
      const std::string name = asText(row["name"]).value_or("");
      const double expected = at(ledgers, ledger);
      EXPECT_NEAR(asReal(row["total_balance"]).value_or(0), expected, kTolerance) << "listing " << name;
      PartyDetailsController details;
      details.onInit({{"uuid", QString::fromStdString(asText(row["uuid"]).value_or(""))}, {"partyName", QString()}});
      settle();
      ASSERT_TRUE(details.balance().has_value()) << name;
      EXPECT_NEAR(*details.balance(), expected, kTolerance) << "details " << name;
      (asText(row["primary_type"]) == "Customer" ? debtors : creditors) += expected;
      ++parties;
    }
    EXPECT_GT(parties, 6);
    // The party list reads the balances of the rows in sight by their ledgers: the same figures.
    std::vector<std::string> partyLedgers;
    for (const Json& row : listing.data["data"]) partyLedgers.push_back(asText(row["ledger_uuid"]).value_or(""));
    partyLedgers.push_back("no such ledger");
    const auto read = data::ledgerBalancesAsOn(partyLedgers, now);
    const std::map<std::string, double> byLedger(read.begin(), read.end());
    EXPECT_EQ(byLedger.count("no such ledger"), 0u);
    for (std::size_t i = 0; i + 1 < partyLedgers.size(); ++i) {
      EXPECT_EQ(byLedger.count(partyLedgers[i]), 1u) << "in sight " << partyLedgers[i];
      EXPECT_NEAR(at(byLedger, partyLedgers[i]), at(ledgers, partyLedgers[i]), kTolerance) << "in sight " << partyLedgers[i];
    }

    // The cash and bank screen.
    const auto accounts = cashbank::fetchCashOfBanks();
    ASSERT_FALSE(accounts.empty());
    std::map<std::string, double> cashBank;
    std::set<std::string> owed;  // the liability accounts: a loan or a card is owed, not held
    for (const auto& a : accounts) {
      EXPECT_NEAR(a.balance, at(ledgers, *a.chartOfAccount.uuid), kTolerance) << "cash and bank " << *a.account.name;
      cashBank[a.chartOfAccount.name.value_or("")] += a.balance;
      if (a.account.type == std::optional<std::string>("LIABILITY")) owed.insert(a.chartOfAccount.name.value_or(""));
    }

    // The dashboard: its cash and bank card and chart, debtors, creditors, the watch list and the
    // stock valuation. One kept from the moment before (which takes up its last sums only while
    // nothing dated between the two moves a balance) shows what a new one shows.
    DashBoardBloc bloc;
    const auto state = refreshed(bloc);
    const HomePageModel& home = *state->homePageModel;
    {
      const auto keptState = refreshed(kept);
      const HomePageModel& again = *keptState->homePageModel;
      EXPECT_NEAR(again.totalDebtors, debtors, kTolerance) << "kept dashboard";
      EXPECT_NEAR(again.totalCreditors, creditors, kTolerance) << "kept dashboard";
      EXPECT_NEAR(again.cashBankTotal, home.cashBankTotal, kTolerance) << "kept dashboard";
      ASSERT_EQ(again.watchList.size(), home.watchList.size());
      for (std::size_t i = 0; i < home.watchList.size(); ++i) {
        EXPECT_NEAR(again.watchList[i].openingBalance, home.watchList[i].openingBalance, kTolerance);
        EXPECT_NEAR(again.watchList[i].closingBalance, home.watchList[i].closingBalance, kTolerance);
      }
    }
    double cashBankTotal = 0;
    for (const auto& bar : home.cashBankAccounts) {
      // What is owed on a liability shows below zero and is no cash.
      const bool isOwed = owed.count(bar.name) > 0;
      EXPECT_NEAR(bar.balance, isOwed ? -at(cashBank, bar.name) : at(cashBank, bar.name), kTolerance)
          << "dashboard " << bar.name;
      if (!isOwed) cashBankTotal += bar.balance;
    }
    EXPECT_FALSE(owed.empty());
    EXPECT_EQ(home.cashBankAccounts.size(), accounts.size());
    EXPECT_NEAR(home.cashBankTotal, cashBankTotal, kTolerance);
    EXPECT_NEAR(home.totalDebtors, debtors, kTolerance);
    EXPECT_NEAR(home.totalCreditors, creditors, kTolerance);
    ASSERT_FALSE(home.watchList.empty());
    for (const auto& w : home.watchList) {
      double expected = 0;
      for (const auto& a : chart.accounts)
        if (a.account.name == w.accountName) expected = at(ledgers, *a.account.uuid);
      EXPECT_NEAR(w.closingBalance, expected, kTolerance) << "watch list " << w.accountName;
    }

    // The items' listing and details, and the dashboard's stock valuation.
    const auto listed = data::InventoryService::getInventoryItems();
    ASSERT_TRUE(listed.isSuccess);
    // The dashboard adds the items below zero apart from the items in stock.
    double stockValue = 0, stockBelowZero = 0;
    for (const auto& [uuid, s] : items) (s.value.value_or(0) < 0 ? stockBelowZero : stockValue) += s.value.value_or(0);
    int stocked = 0;
    for (const auto& item : *listed.dataClass) {
      const auto it = items.find(item.uuid);
      const PlainBook::Stock expected = it == items.end() ? PlainBook::Stock{} : it->second;
      ASSERT_TRUE(item.stockQty.has_value()) << item.name;
      EXPECT_NEAR(*item.stockQty, expected.quantity, kTolerance) << "item listing " << item.name;
      const auto view = data::InventoryService::getInventoryViewData(item.uuid);
      ASSERT_TRUE(view.isSuccess);
      EXPECT_NEAR(view.dataClass->stockQty.value_or(0), expected.quantity, kTolerance) << "item details " << item.name;
      EXPECT_EQ(view.dataClass->stockValue.has_value(), expected.value.has_value()) << item.name;
      if (expected.value) { EXPECT_NEAR(*view.dataClass->stockValue, *expected.value, kTolerance) << item.name; }
      if (expected.quantity != 0) ++stocked;
    }
    EXPECT_GT(stocked, 2);
    EXPECT_NEAR(home.stockValue, stockValue, kTolerance);
    EXPECT_NEAR(home.stockBelowZero, stockBelowZero, kTolerance);
    // The item list reads the stock of the rows in sight by their uuids: the same figures, an item
    // without movements (or none of the business's) left out.
    std::vector<std::string> inSight;
    for (const auto& item : *listed.dataClass) inSight.push_back(item.uuid);
    inSight.push_back("no such item");
    const auto stocksInSight = data::itemStocksAsOn(inSight, now);
    EXPECT_EQ(stocksInSight.count("no such item"), 0u);
    for (const auto& item : *listed.dataClass) {
      const auto it = items.find(item.uuid);
      const auto got = stocksInSight.find(item.uuid);
      if (it == items.end()) {
        EXPECT_EQ(got, stocksInSight.end()) << "in sight " << item.name;
        continue;
      }
      ASSERT_NE(got, stocksInSight.end()) << "in sight " << item.name;
      EXPECT_NEAR(got->second.quantity, it->second.quantity, kTolerance) << "in sight " << item.name;
      EXPECT_EQ(got->second.value.has_value(), it->second.value.has_value()) << "in sight " << item.name;
      if (it->second.value) { EXPECT_NEAR(*got->second.value, *it->second.value, kTolerance) << "in sight " << item.name; }
    }

    // The dashboard's other figures, by one rule: the year's sales invoices up to now less its
    // sales returns (as the five best customers count them) and the year's purchase bills up to
    // now less its debit notes, with their months; the five best customers and the five items
    // that went out most in value.
    const FinancialYear year = financialYearOf(now);
    for (const auto& [module, total, chart] :
         {std::tuple{"INV", home.totalSales, &home.salesChart}, std::tuple{"PBL", home.totalPurchases, &home.purchaseChart}}) {
      SCOPED_TRACE(module);
      const bool sales = std::string(module) == "INV";
      double all = 0;
      std::map<QDateTime, double> months;
      std::vector<std::pair<std::int64_t, double>> documents = plain.documents(module);
      for (const auto& [date, amount] : plain.documents(sales ? "SCN" : "PDN")) documents.emplace_back(date, -amount);
      for (const auto& [date, amount] : documents) {
        if (date < year.first || date > now) continue;
        all += amount;
        if (date < year.first || date > year.last) continue;
        const QDate day = QDateTime::fromMSecsSinceEpoch(date).date();
        months[QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0))] += amount;
      }
      if (all != 0) ++countedFigures;
      EXPECT_NEAR(total, all, kTolerance);
      ASSERT_EQ(chart->size(), months.size());
      auto month = months.begin();
      for (const auto& shown : *chart) {
        EXPECT_EQ(shown.month, month->first);
        EXPECT_NEAR(shown.amount, month->second, kTolerance);
        ++month;
      }
    }
    std::vector<std::pair<double, std::string>> best;
    for (const auto& [name, sales] : plain.customerSales(year.first, now))
      if (std::round(sales * 100) > 0) best.emplace_back(-sales, name);
    std::sort(best.begin(), best.end());
    best.resize(std::min<std::size_t>(best.size(), 5));
    ASSERT_EQ(home.customers.size(), best.size());
    for (std::size_t i = 0; i < best.size(); ++i) {
      EXPECT_EQ(home.customers[i].name, best[i].second) << i;
      EXPECT_NEAR(home.customers[i].amount, -best[i].first, kTolerance) << i;
    }
    auto out = plain.outflows(now);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
    out.resize(std::min<std::size_t>(out.size(), 5));
    ASSERT_EQ(home.stocks.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(home.stocks[i].itemName, out[i].name) << i;
      EXPECT_NEAR(home.stocks[i].quantity, out[i].quantity, kTolerance) << i;
      EXPECT_NEAR(home.stocks[i].amount, out[i].value, kTolerance) << i;
    }
  }

  // For several periods, the rows each statement screen shows add up to the totals it shows, and
  // the trial balance's two sides, shown side by side, are equal.
  struct Period {
    std::int64_t from, to;
  };
  const Period periods[] = {{from, localMillis(2025, 4, 1) - 1},
                            {localMillis(2025, 4, 1), to - 1},
                            {localMillis(2024, 10, 15) + 9 * kHour, localMillis(2025, 8, 21) + 17 * kHour},
                            {localMillis(2025, 1, 1), localMillis(2025, 1, 2) - 1}};
  ledger::ReportService reports;
  for (const auto& p : periods) {
    SCOPED_TRACE(::testing::Message() << "period " << p.from << " to " << p.to);
    const struct {
      reports::ReportType type;
      std::vector<ledger::BalanceSheetModel> tree;
    } statements[] = {{reports::ReportType::trail_balance, *reports.getTrialBalance(p.from, p.to).dataClass},
                      {reports::ReportType::profit_loss, *reports.getProfitLossReport(p.from, p.to).dataClass},
                      {reports::ReportType::balance_sheet, *reports.getBalanceSheetWithGroups(p.to).dataClass}};
    for (const auto& s : statements) {
      reports::CommonReportController controller;
      controller.master = s.tree;
      controller.isLoaded.set(true);
      reports::CommonReportWidget view(&controller, s.type);
      const auto rows = shownRows(&view);
      ASSERT_FALSE(rows.empty());
      expectRowsAddUp(rows, reports::toString(s.type));
      if (s.type == reports::ReportType::trail_balance) {
        auto* debit = view.findChild<QLabel*>(QStringLiteral("grandTotalDebit"));
        auto* credit = view.findChild<QLabel*>(QStringLiteral("grandTotalCredit"));
        ASSERT_TRUE(debit && credit);
        EXPECT_EQ(debit->text(), credit->text());
      }
    }
  }
  EXPECT_GE(countedFigures, 5) << "the book's sales and purchases were zero at most moments";
}

// The party ledgers' balances, exactly: each live party ledger's balance as on `now` in whole
// millionths by plain SQL over the stored rows (its opening when dated by then, its postings of
// live documents dated by then, in the sign of its type or else of its postings' code), with the
// type of the first live party of the business that names it; added up here in 128 bits.
struct PlainPartySums {
  __int128 customers = 0, others = 0;
  std::int64_t customerLedgers = 0;
};
PlainPartySums plainPartySums(const std::string& business, std::int64_t booksStart, std::int64_t now) {
  PlainPartySums out;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT (SELECT p.primary_type FROM party AS p WHERE p.ledger_uuid = a.uuid AND p.business_uuid = ?1"
           " AND p.is_deleted = 0 ORDER BY p.rowid LIMIT 1) AS kind,"
           " CASE WHEN COALESCE(a.opening_balance_date, ?2) <= ?3"
           " THEN CAST(ROUND(COALESCE(a.opening_balance, 0) * 1000000) AS INTEGER) ELSE 0 END AS opening,"
           " CASE WHEN COALESCE((SELECT t.master_code FROM chart_of_accounts_types AS t WHERE t.uuid = a.account_type_uuid),"
           " (SELECT p.master_account_code FROM txn_account_postings AS p WHERE p.account_uuid = a.uuid"
           " AND p.master_account_code IS NOT NULL LIMIT 1)) IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END AS sign,"
           " (SELECT SUM(CAST(ROUND(COALESCE(p.debit_amount, 0) * 1000000) AS INTEGER)"
           " - CAST(ROUND(COALESCE(p.credit_amount, 0) * 1000000) AS INTEGER)) FROM txn_account_postings AS p"
           " WHERE p.account_uuid = a.uuid AND p.txn_date <= ?3 AND NOT EXISTS (SELECT 1 FROM txn_common_journal AS j"
           " WHERE j.txn_uuid = p.txn_uuid AND j.is_deleted = 1)) AS moved"
           " FROM chart_of_accounts AS a WHERE a.business_uuid = ?1 AND COALESCE(a.is_deleted, 0) = 0 AND a.is_party = 1",
           {business, booksStart, now})) {
    const auto kind = asText(row["kind"]);
    if (!kind || kind->empty()) continue;
    const __int128 balance = static_cast<__int128>(asInteger(row["opening"]).value_or(0)) +
                             static_cast<__int128>(asInteger(row["sign"]).value_or(0)) * asInteger(row["moved"]).value_or(0);
    if (*kind == "Customer") {
      out.customers += balance;
      ++out.customerLedgers;
    } else {
      out.others += balance;
    }
  }
  return out;
}

// The figure the dashboard shows for an exact sum of millionths.
double shownFor(__int128 millionths) { return static_cast<double>(millionths) / 1e6; }

// Debtors, creditors and the count of customers over generated books with party ledgers of every
// shape another program may have written beside the generated ones: openings dated before, between
// and after the moments or undated, negative, of paise, at the largest amount the books hold (their
// sum beyond what a 64-bit count of millionths holds) or not a number; postings today before and
// after now; parties of every type, none, deleted, of another business; a ledger two parties name,
// one no party names, one deleted or of no deleted mark, one without a type. At each moment the
// figures equal the plain sums to the millionth, through the party totals' read and through the
// dashboard's refresh, and the balances of the ledger pass add up to them.
TEST_F(BalancesProperty, DebtorsCreditorsAndCustomersAreThePartyLedgersSummedExactly) {
  const std::int64_t from = localMillis(2024, 4, 1), to = localMillis(2026, 4, 1);
  kv::test::generateBook({120, 7, from, to});
  const std::string debtorType = asText(db::RE_ZARIRAROdb().queryScalar(
                                            "SELECT uuid FROM chart_of_accounts_types WHERE master_code = 'ASST' LIMIT 1"))
                                     .value();
  const std::string creditorType = asText(db::RE_ZARIRAROdb().queryScalar(
                                              "SELECT uuid FROM chart_of_accounts_types WHERE master_code = 'LBTS' LIMIT 1"))
                                       .value();
  const std::int64_t moments[] = {from + 40 * kDay + 13 * kHour + 7, localMillis(2025, 6, 15, 12), to - 20 * kDay + 1};
  std::mt19937 random(54);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* types[] = {"Customer", "Vendor", "Agent", "Employee", ""};
  std::vector<std::string> ledgers;
  for (int i = 0; i < 160; ++i) {
    Ledger l{.name = "Shape " + std::to_string(i), .isParty = 1};
    l.opening = (pick(2) ? 1 : -1) * static_cast<double>(pick(10'000'000)) / 100;
    switch (pick(5)) {
      case 0: break;  // undated: from the books' start
      case 1: l.opened = from - 3 * kDay; break;
      case 2: l.opened = moments[pick(3)] + pick(3) - 1; break;  // just before, at or just after a moment
      default: l.opened = from + pick(800) * kDay + pick(24) * kHour;
    }
    if (i % 8 == 5) {  // the largest amount the books hold, undated: some customers' among them
      l.opening = 999'999'999'999.99;
      l.opened.reset();
    }
    l.typeUuid = pick(6) == 0 ? std::string() : pick(2) ? debtorType : creditorType;
    l.deleted = pick(15) == 0;
    const std::string ledger = addLedger(l);
    ledgers.push_back(ledger);
    if (pick(4) == 0) {
      const std::int64_t at = pick(2) ? moments[pick(3)] + (pick(2) ? -1 : 1) * pick(3) * kHour : from + pick(700) * kDay;
      addPosting(ledger, pick(2) ? "ASST" : "LBTS", static_cast<double>(pick(500'000)) / 100,
                 static_cast<double>(pick(500'000)) / 100, at);
    }
    switch (pick(12)) {
      case 0: break;  // no party names it
      case 1:         // a deleted party first, then a live one of another type
        addParty("Gone " + std::to_string(i), "Customer", ledger, 1, 1);
        addParty("Now " + std::to_string(i), types[pick(5)], ledger);
        break;
      case 2:  // two live parties: the first one's type counts
        addParty("First " + std::to_string(i), types[pick(5)], ledger);
        addParty("Second " + std::to_string(i), types[pick(5)], ledger);
        break;
      case 3:  // a party of another business names it
        data::executeMultipleWrites({data::getInsertQuery("party", Json{{"uuid", platform::uuidV1()}, {"name", "Elsewhere"}, {"primary_type", "Customer"},
                             {"ledger_uuid", ledger}, {"active", 1}, {"is_deleted", 0}, {"business_uuid", "another-business"}})});
        addParty("Here " + std::to_string(i), "Vendor", ledger);
        break;
      case 4: addParty("Untyped " + std::to_string(i), "", ledger); break;
      default: addParty("Party " + std::to_string(i), types[pick(4)], ledger, pick(5) ? 1 : 0);
    }
  }
  // A ledger of no deleted mark and one whose opening is not a number; a party naming no ledger.
  data::executeMultipleWrites({{"UPDATE chart_of_accounts SET is_deleted = NULL WHERE uuid = ?", {ledgers[3]}},
                               {"UPDATE chart_of_accounts SET opening_balance = 'many' WHERE uuid = ?", {ledgers[4]}}});
  addParty("Nowhere", "Customer", "no-such-ledger");
  ASSERT_GT(asInteger(db::RE_ZARIRAROdb().queryScalar(
                "SELECT COUNT(*) FROM chart_of_accounts WHERE opening_balance >= 999999999999 AND is_party = 1"))
                .value_or(0),
            15);

  DashBoardBloc bloc;
  for (const std::int64_t now : moments) {
    SCOPED_TRACE(::testing::Message() << "now " << now);
    clock_->set(now * 1000);
    const PlainPartySums plain = plainPartySums(db_.businessUuid, std::numeric_limits<std::int64_t>::min(), now);
    // Beyond a 64-bit count of millionths: a plain SUM of them in SQL would fail.
    EXPECT_GT(plain.customers + plain.others, static_cast<__int128>(std::numeric_limits<std::int64_t>::max()));
    EXPECT_GT(plain.customerLedgers, 20);

    const PartyFigures read = partyTotalsAsOn(now);
    EXPECT_EQ(read.debtors, shownFor(plain.customers));
    EXPECT_EQ(read.creditors, shownFor(plain.others));
    EXPECT_EQ(read.customerCount, plain.customerLedgers);

    const auto state = refreshed(bloc);
    EXPECT_EQ(state->homePageModel->totalDebtors, shownFor(plain.customers));
    EXPECT_EQ(state->homePageModel->totalCreditors, shownFor(plain.others));
    EXPECT_EQ(state->homePageModel->customerCount, plain.customerLedgers);

    // The ledger pass: each party ledger's balance as every screen reads it, added up by the type
    // plain SQL gives its ledger.
    std::map<std::string, std::string> kindOf;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT a.uuid AS uuid, (SELECT p.primary_type FROM party AS p WHERE p.ledger_uuid = a.uuid AND"
             " p.business_uuid = ?1 AND p.is_deleted = 0 ORDER BY p.rowid LIMIT 1) AS kind FROM chart_of_accounts AS a"
             " WHERE a.business_uuid = ?1 AND a.is_party = 1",
             {db_.businessUuid}))
      kindOf[asText(row["uuid"]).value_or("")] = asText(row["kind"]).value_or("");
    double debtors = 0, creditors = 0;
    for (const auto& [ledger, balance] : data::ledgerBalancesAsOn(data::LedgerSet::parties, now)) {
      const std::string& kind = kindOf[ledger];
      if (!kind.empty()) (kind == "Customer" ? debtors : creditors) += balance;
    }
    EXPECT_NEAR(read.debtors, debtors, std::abs(debtors) * 1e-12 + kTolerance);
    EXPECT_NEAR(read.creditors, creditors, std::abs(creditors) * 1e-12 + kTolerance);
  }
}

}  // namespace
}  // namespace kv::app::home::test
