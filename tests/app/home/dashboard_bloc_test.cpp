// The dashboard's state holder against a real business database.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <span>

#include <QFile>

#include "core/ledger/statement_tree.h"
#include "data/statements.h"
#include "home/dashboard_queries.h"
#include "ledger/postings.h"
#include "ledger/report_service.h"
#include "support/book_generator.h"
#include "app/home/home_fixture.h"
#include "platform/key_value_store.h"
#include "platform/log.h"
#include "shell/database_worker.h"
#include "shell/snack_bar.h"
#include "db/database.h"
#include "ledger/account_service.h"

namespace kv::app::home::test {
namespace {

std::map<std::string, const BarChartData*> byName(const std::vector<BarChartData>& bars) {
  std::map<std::string, const BarChartData*> out;
  for (const auto& b : bars) out[b.name] = &b;
  return out;
}

const AccountWatchlistData* watched(const HomePageModel& m, const std::string& name) {
  for (const auto& w : m.watchList)
    if (w.accountName == name) return &w;
  return nullptr;
}

bool allClear(const LoadingHomePageModel& l) {
  return !(l.salesLoading || l.purchasesLoading || l.cashBankLoading || l.salesChartLoading ||
           l.purchaseChartLoading || l.creditorsLoading || l.debtorsLoading || l.userDetailsLoading ||
           l.cashBankChartLoading || l.customersLoading || l.stocksLoading || l.watchListLoading ||
           l.transactionsLoading);
}

using DashBoardTest = HomeTest;

TEST_F(DashBoardTest, ANewBusinessShowsZerosAndEveryFlagClearsAfterOneRefresh) {
  DashBoardBloc bloc;
  const auto initial = bloc.fetched();
  EXPECT_TRUE(initial->loadingHomePageModel->salesLoading && initial->loadingHomePageModel->transactionsLoading);

  int emissions = 0;
  QObject context;
  stateListener(bloc, &context, [&](const StatePtr&) { ++emissions; });
  const auto state = refreshed(bloc);
  EXPECT_EQ(emissions, 10);  // one per step
  EXPECT_NE(state->homePageModel, initial->homePageModel);  // the initial state has models of its own
  EXPECT_TRUE(initial->loadingHomePageModel->salesLoading);
  EXPECT_TRUE(allClear(*state->loadingHomePageModel));

  const HomePageModel& m = *state->homePageModel;
  EXPECT_EQ(m.totalSales, 0);
  EXPECT_EQ(m.totalPurchases, 0);
  EXPECT_EQ(m.cashBankTotal, 0);
  EXPECT_EQ(m.totalDebtors, 0);
  EXPECT_EQ(m.totalCreditors, 0);
  EXPECT_TRUE(m.salesChart.empty() && m.purchaseChart.empty() && m.customers.empty() && m.stocks.empty() &&
              m.recentTransactions.empty());
  // The builder's one cash account, unscaled.
  ASSERT_EQ(m.cashBankAccounts.size(), 1u);
  EXPECT_EQ(m.cashBankAccounts[0].name, "Cash in Hand");
  EXPECT_EQ(m.cashBankAccounts[0].barValue, 0);
  EXPECT_FALSE(m.syncOn);
}

TEST(FinancialYear, RunsFromFirstAprilToTheLastMillisecondOfMarch) {
  struct Case {
    std::int64_t now;
    std::int64_t first;
    std::int64_t last;
  } cases[] = {
      {localMillis(2024, 3, 15, 10), localMillis(2023, 4, 1), localMillis(2024, 3, 31, 23, 59, 59) + 999},
      {localMillis(2024, 4, 1), localMillis(2024, 4, 1), localMillis(2025, 3, 31, 23, 59, 59) + 999},
      {localMillis(2025, 1, 1), localMillis(2024, 4, 1), localMillis(2025, 3, 31, 23, 59, 59) + 999},
      {localMillis(2024, 12, 31, 23, 59, 59), localMillis(2024, 4, 1), localMillis(2025, 3, 31, 23, 59, 59) + 999},
      {localMillis(2025, 3, 31, 23, 59, 59) + 999, localMillis(2024, 4, 1), localMillis(2025, 3, 31, 23, 59, 59) + 999},
  };
  for (const auto& c : cases) {
    const FinancialYear year = financialYearOf(c.now);
    EXPECT_EQ(year.first, c.first);
    EXPECT_EQ(year.last, c.last);
  }
}

TEST_F(DashBoardTest, TotalsSeriesAndRecentInvoicesLeaveOutVoidedDeletedAndOtherBusinessesDocuments) {
  // Today is 15 June 2024: the year runs from 1 April 2024.
  for (const char* status : {"TRAP", "TRPP", "TRPD"})
    addDocument({.module = "INV", .status = status, .amount = 100, .date = localMillis(2024, 4, 10)});
  addDocument({.module = "INV", .status = "TRAP", .amount = 50, .date = localMillis(2024, 6, 2), .number = "S-9"});
  addDocument({.module = "INV", .status = "TRVD", .amount = 1000, .date = localMillis(2024, 6, 3)});
  addDocument({.module = "INV", .status = std::nullopt, .amount = 2000, .date = localMillis(2024, 6, 4)});
  addDocument({.module = "INV", .amount = 4000, .date = localMillis(2024, 6, 5), .deleted = 1});
  addDocument({.module = "INV", .amount = 8000, .date = localMillis(2024, 3, 31, 23), .number = "S-0"});
  addDocument({.module = "SOR", .amount = 16000, .date = localMillis(2024, 6, 6)});
  addDocument({.module = "PBL", .status = "TRPD", .amount = 70, .date = localMillis(2024, 5, 20), .number = "P-1"});
  addDocument({.module = "PBL", .status = "TRAP", .amount = 30, .date = localMillis(2024, 5, 21), .number = "P-2"});
  // Half a second before the year ends, and just after it.
  addDocument({.module = "PBL", .status = "TRAP", .amount = 7, .date = localMillis(2025, 3, 31, 23, 59, 59) + 500,
               .number = "P-3"});
  addDocument({.module = "PBL", .status = "TRAP", .amount = 900, .date = localMillis(2025, 4, 1), .number = "P-4"});
  // Sales and purchases follow one rule, as the top five customers do: the year's documents up to
  // now, less the year's returns (sales credit notes, purchase debit notes).
  addDocument({.module = "SCN", .status = "TRAP", .amount = 20, .date = localMillis(2024, 6, 1)});
  addDocument({.module = "PDN", .status = "TRAP", .amount = 15, .date = localMillis(2024, 6, 3)});
  addDocument({.module = "PBL", .status = "TRAP", .amount = 400, .date = localMillis(2024, 3, 31, 23)});

  DashBoardBloc bloc;
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  EXPECT_DOUBLE_EQ(m.totalSales, 330);  // 3×100 + 50 − 20, without last year's 8000
  EXPECT_DOUBLE_EQ(m.totalPurchases, 85);  // 70 + 30 − 15: not last year's 400, nor the bills dated later

  // Only this year's months with documents up to now, in ascending order.
  ASSERT_EQ(m.salesChart.size(), 2u);
  EXPECT_EQ(m.salesChart[0].month, QDateTime(QDate(2024, 4, 1), QTime(0, 0)));
  EXPECT_DOUBLE_EQ(m.salesChart[0].amount, 300);
  EXPECT_EQ(m.salesChart[1].month, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
  EXPECT_DOUBLE_EQ(m.salesChart[1].amount, 30);
  ASSERT_EQ(m.purchaseChart.size(), 2u);
  EXPECT_EQ(m.purchaseChart[0].month, QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
  EXPECT_DOUBLE_EQ(m.purchaseChart[0].amount, 100);
  EXPECT_EQ(m.purchaseChart[1].month, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
  EXPECT_DOUBLE_EQ(m.purchaseChart[1].amount, -15);

  ASSERT_EQ(m.recentTransactions.size(), 5u);
  std::vector<std::string> numbers;
  for (const auto& t : m.recentTransactions) numbers.push_back(t.txn_number.value_or(""));
  EXPECT_EQ(numbers[0], "P-4");
  EXPECT_EQ(numbers[1], "P-3");
  EXPECT_EQ(numbers[2], "S-9");
  EXPECT_EQ(numbers[3], "P-2");
  EXPECT_EQ(numbers[4], "P-1");
  for (const auto& t : m.recentTransactions) {
    EXPECT_NE(t.txn_status.value_or(""), "TRVD");
    EXPECT_NE(t.txn_number.value_or(""), "S-0");  // older than every other invoice
  }
}

// A post-dated invoice is no sale yet: Total Sales, the chart and the top five customers count
// the year's invoices up to now less its returns, and count it once its day has come.
TEST_F(DashBoardTest, APostDatedInvoiceCountsInNoSalesFigureUntilItsDay) {
  const std::string asha = addParty("Asha", "Customer", addLedger({.name = "Asha", .isParty = 1}));
  addDocument({.module = "INV", .amount = 500, .date = localMillis(2024, 5, 10), .party = asha});
  addDocument({.module = "SCN", .amount = 50, .date = localMillis(2024, 5, 12), .party = asha});
  addDocument({.module = "INV", .amount = 900, .date = localMillis(2024, 6, 20), .party = asha});
  DashBoardBloc bloc;
  {
    const HomePageModel& m = *refreshed(bloc)->homePageModel;  // today is 15 June 2024
    EXPECT_DOUBLE_EQ(m.totalSales, 450);
    ASSERT_EQ(m.customers.size(), 1u);
    EXPECT_DOUBLE_EQ(m.customers[0].amount, m.totalSales);
    ASSERT_EQ(m.salesChart.size(), 1u);
    EXPECT_DOUBLE_EQ(m.salesChart[0].amount, 450);
  }
  platform::ScopedClock later(std::make_shared<platform::ManualClock>(localMillis(2024, 6, 21) * 1000));
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  EXPECT_DOUBLE_EQ(m.totalSales, 1350);
  ASSERT_EQ(m.customers.size(), 1u);
  EXPECT_DOUBLE_EQ(m.customers[0].amount, 1350);
  ASSERT_EQ(m.salesChart.size(), 2u);
  EXPECT_DOUBLE_EQ(m.salesChart[1].amount, 900);
}

// The five latest come from both kinds; a voided or deleted document never takes a place, however
// new, and of two documents of one date the later entered comes first.
TEST_F(DashBoardTest, TheLatestInvoicesAreTheFiveNewestLiveOnesOfBothKinds) {
  addDocument({.module = "PBL", .amount = 1, .date = localMillis(2024, 4, 30), .number = "P-1"});
  for (int day = 1; day <= 6; ++day)
    addDocument({.module = "INV", .amount = 1, .date = localMillis(2024, 5, day), .number = "S-" + std::to_string(day)});
  addDocument({.module = "PBL", .amount = 1, .date = localMillis(2024, 5, 5), .number = "P-2"});
  addDocument({.module = "INV", .status = "TRVD", .amount = 1, .date = localMillis(2024, 5, 7), .number = "S-7"});
  addDocument({.module = "INV", .amount = 1, .date = localMillis(2024, 5, 8), .number = "S-8", .deleted = 1});
  addDocument({.module = "PBL", .status = "TRVD", .amount = 1, .date = localMillis(2024, 5, 9), .number = "P-3"});
  addDocument({.module = "PBL", .amount = 1, .date = localMillis(2024, 5, 10), .number = "P-4", .deleted = 1});
  addDocument({.module = "SOR", .amount = 1, .date = localMillis(2024, 5, 11), .number = "O-1"});
  addDocument({.module = "INV", .amount = 1, .date = localMillis(2024, 5, 12), .number = "X-1", .business = "another"});

  DashBoardBloc bloc;
  std::vector<std::string> numbers;
  for (const auto& t : refreshed(bloc)->homePageModel->recentTransactions) numbers.push_back(t.txn_number.value_or(""));
  EXPECT_EQ(numbers, (std::vector<std::string>{"S-6", "P-2", "S-5", "S-4", "S-3"}));
}

// The cash and bank, party and watch-list cards share one read of the balances per refresh; the
// next refresh reads them again. Today's postings before now count (read from the rows of the day,
// the running totals keep whole days), those later today or of a deleted document do not.
TEST_F(DashBoardTest, EachRefreshReadsTheBalancesAfreshForTheThreeBalanceCards) {
  const std::string bank = addLedger({.name = "Bank A", .isBank = 1, .tracked = 1});
  const std::string asha = addLedger({.name = "Asha", .isParty = 1});
  addParty("Asha", "Customer", asha);
  addPosting(bank, "ASST", 100, 0);
  DashBoardBloc bloc;
  {
    const HomePageModel& m = *refreshed(bloc)->homePageModel;
    EXPECT_DOUBLE_EQ(byName(m.cashBankAccounts).at("Bank A")->balance, 100);
    EXPECT_DOUBLE_EQ(m.totalDebtors, 0);
    EXPECT_DOUBLE_EQ(watched(m, "Bank A")->closingBalance, 100);
  }
  addPosting(bank, "ASST", 30, 0, localMillis(2024, 6, 15, 9));
  addPosting(asha, "ASST", 40, 0, localMillis(2024, 6, 15, 11, 59, 59));
  addPosting(bank, "ASST", 500, 0, localMillis(2024, 6, 15, 12, 0, 1));  // later today
  const std::string gone = addDocument({.module = "INV", .amount = 7, .date = localMillis(2024, 6, 15, 10), .deleted = 1});
  data::executeMultipleWrites({data::getInsertQuery(
      "txn_account_postings", Json{{"txn_uuid", gone}, {"account_uuid", bank}, {"master_account_code", "ASST"},
                                   {"txn_date", localMillis(2024, 6, 15, 10)}, {"debit_amount", 7.0}, {"credit_amount", 0.0}})});
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  EXPECT_DOUBLE_EQ(byName(m.cashBankAccounts).at("Bank A")->balance, 130);
  EXPECT_DOUBLE_EQ(m.cashBankTotal, 130);
  EXPECT_DOUBLE_EQ(m.totalDebtors, 40);
  const auto* w = watched(m, "Bank A");
  ASSERT_NE(w, nullptr);
  EXPECT_DOUBLE_EQ(w->debit, 130);
  EXPECT_DOUBLE_EQ(w->closingBalance, 130);
}

// A refresh of an unchanged book may take up the last refresh's sums, never beyond the moment a
// dated entry falls due: a posting later today, an opening dated tomorrow, a party's posting of
// next week, the next financial year; and never after a write of the program.
TEST_F(DashBoardTest, RefreshesOfAnUnchangedBookFollowTheClockPastEachDatedEntry) {
  const std::string bank = addLedger({.name = "Bank A", .isBank = 1, .tracked = 1});
  const std::string later = addLedger({.name = "Bank B", .opening = 70, .isBank = 1, .opened = localMillis(2024, 6, 16)});
  const std::string asha = addLedger({.name = "Asha", .isParty = 1});
  addParty("Asha", "Customer", asha);
  addPosting(bank, "ASST", 100, 0, localMillis(2024, 6, 1));
  addPosting(bank, "ASST", 30, 0, localMillis(2024, 6, 15, 14));
  addPosting(asha, "ASST", 40, 0, localMillis(2024, 6, 20, 9));
  addPosting(bank, "ASST", 5, 0, localMillis(2025, 4, 2));
  DashBoardBloc bloc;
  struct Moment {
    std::int64_t at;
    double bankA, bankB, debtors, broughtForward;
  };
  const Moment moments[] = {
      {localMillis(2024, 6, 15, 12), 100, 0, 0, 0},
      {localMillis(2024, 6, 15, 13, 59, 59), 100, 0, 0, 0},
      {localMillis(2024, 6, 15, 14), 130, 0, 0, 0},
      {localMillis(2024, 6, 15, 23, 59, 59), 130, 0, 0, 0},
      {localMillis(2024, 6, 16), 130, 70, 0, 0},
      {localMillis(2024, 6, 20, 8, 59), 130, 70, 0, 0},
      {localMillis(2024, 6, 20, 9), 130, 70, 40, 0},
      {localMillis(2025, 4, 1, 12), 130, 70, 40, 130},  // the year before is brought forward
      {localMillis(2025, 4, 2), 135, 70, 40, 130},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.at);
    clock_->set(m.at * 1000);
    for (int twice = 0; twice < 2; ++twice) {
      const HomePageModel& shown = *refreshed(bloc)->homePageModel;
      EXPECT_DOUBLE_EQ(byName(shown.cashBankAccounts).at("Bank A")->balance, m.bankA);
      EXPECT_DOUBLE_EQ(byName(shown.cashBankAccounts).at("Bank B")->balance, m.bankB);
      EXPECT_DOUBLE_EQ(shown.cashBankTotal, m.bankA + m.bankB);
      EXPECT_DOUBLE_EQ(shown.totalDebtors, m.debtors);
      const auto* w = watched(shown, "Bank A");
      ASSERT_NE(w, nullptr);
      EXPECT_DOUBLE_EQ(w->openingBalance, m.broughtForward);
      EXPECT_DOUBLE_EQ(w->closingBalance, m.bankA);
    }
  }
  // A write between two refreshes at one moment: the next shows it.
  addPosting(asha, "ASST", 2, 0, localMillis(2025, 4, 1));
  EXPECT_DOUBLE_EQ(refreshed(bloc)->homePageModel->totalDebtors, 42);
  addParty("Bina", "Customer", addLedger({.name = "Bina", .opening = 3, .isParty = 1}));
  EXPECT_DOUBLE_EQ(refreshed(bloc)->homePageModel->totalDebtors, 45);
}

TEST_F(DashBoardTest, TheSecondBusinessInTheFileCountsNothing) {
  addDocument({.module = "INV", .amount = 500, .business = "another-business"});
  const std::string bank = addLedger({.name = "Other Bank", .isBank = 1, .business = "another-business"});
  addPosting(bank, "ASST", 900, 0);
  DashBoardBloc bloc;
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  EXPECT_EQ(m.totalSales, 0);
  EXPECT_TRUE(m.recentTransactions.empty());
  EXPECT_EQ(byName(m.cashBankAccounts).count("Other Bank"), 0u);
  EXPECT_EQ(m.cashBankTotal, 0);
}

TEST_F(DashBoardTest, CashAndBankBalancesScaleIntoBarsOfSixAndLiabilitiesShowWhatIsOwed) {
  const std::string a = addLedger({.name = "Bank A", .opening = 40, .isBank = 1});
  const std::string b = addLedger({.name = "Bank B", .isBank = 1});
  const std::string c = addLedger({.name = "Bank C", .opening = 25, .isBank = 1});
  const std::string loan = addLedger({.name = "Card", .isBank = 1});
  addLedger({.name = "Closed", .opening = 999, .isBank = 1, .deleted = 1});
  addPosting(a, "ASST", 80, 20);     // 40 + 60 = 100
  addPosting(b, "ASST", 0, 50);      // -50
  addPosting(loan, "LBTS", 0, 500);  // 500 owed on the card: shown below zero, never held
  DashBoardBloc bloc;
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  auto bars = byName(m.cashBankAccounts);
  ASSERT_EQ(bars.size(), 5u);  // with the builder's cash account
  EXPECT_DOUBLE_EQ(m.cashBankTotal, 100 - 50 + 25);
  EXPECT_DOUBLE_EQ(bars["Card"]->balance, -500);
  EXPECT_DOUBLE_EQ(bars["Card"]->barValue, -6);
  EXPECT_DOUBLE_EQ(bars["Bank A"]->balance, 100);
  EXPECT_DOUBLE_EQ(bars["Bank A"]->barValue, 1.2);
  EXPECT_DOUBLE_EQ(bars["Bank B"]->barValue, -0.6);

  std::vector<BarChartData> plain{{"x", 100, 0}, {"y", -50, 0}, {"z", 25, 0}};
  scaleBars(plain);
  EXPECT_DOUBLE_EQ(plain[0].barValue, 6);
  EXPECT_DOUBLE_EQ(plain[1].barValue, -3);
  EXPECT_DOUBLE_EQ(plain[2].barValue, 1.5);
  std::vector<BarChartData> zeros{{"x", 0, 0}, {"y", 0, 0}};
  scaleBars(zeros);
  EXPECT_EQ(zeros[0].barValue, 0);
  EXPECT_EQ(zeros[1].barValue, 0);
}

TEST_F(DashBoardTest, DebtorsAreCustomersAndCreditorsEveryoneElse) {
  const std::string asha = addLedger({.name = "Asha", .opening = 100, .isParty = 1});
  addParty("Asha", "Customer", asha);
  addPosting(asha, "ASST", 50, 20);  // 130
  const std::string vendor = addLedger({.name = "Ravi", .opening = 200, .isParty = 1});
  addParty("Ravi", "Vendor", vendor);
  addPosting(vendor, "LBTS", 100, 300);  // 400
  const std::string agent = addLedger({.name = "Agent", .opening = 5, .isParty = 1});
  addParty("Agent", "Agent", agent);
  const std::string sleeping = addLedger({.name = "Sleeping", .opening = 7, .isParty = 1});
  addParty("Sleeping", "Customer", sleeping, /*active=*/0);
  const std::string gone = addLedger({.name = "Gone", .opening = 1000, .isParty = 1});
  addParty("Gone", "Customer", gone, 1, /*deleted=*/1);
  for (int i = 1; i <= 6; ++i) addParty("C" + std::to_string(i), "Customer", addLedger({.name = "C", .opening = 1, .isParty = 1}));
  // A ledger two parties name counts by the first of them that is not deleted.
  const std::string shared = addLedger({.name = "Shared", .opening = 11, .isParty = 1});
  addParty("Shared before", "Customer", shared, 1, /*deleted=*/1);
  addParty("Shared now", "Vendor", shared);
  const std::string twice = addLedger({.name = "Twice", .opening = 13, .isParty = 1});
  addParty("Twice first", "Customer", twice);
  addParty("Twice second", "Vendor", twice);
  // A ledger no party names counts nowhere; a tracked party's ledger is on the watch list too.
  addLedger({.name = "Orphan", .opening = 17, .isParty = 1});
  addParty("Watched", "Vendor", addLedger({.name = "Watched", .opening = 19, .isParty = 1, .tracked = 1}));

  DashBoardBloc bloc;
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  EXPECT_DOUBLE_EQ(m.totalDebtors, 130 + 7 + 6 + 13);  // the inactive customer counts, the deleted one not
  EXPECT_DOUBLE_EQ(m.totalCreditors, 400 + 5 + 11 + 19);
  EXPECT_EQ(m.customerCount, 1 + 1 + 6 + 1);
  const auto watched = std::find_if(m.watchList.begin(), m.watchList.end(),
                                    [](const AccountWatchlistData& w) { return w.accountName == "Watched"; });
  ASSERT_NE(watched, m.watchList.end());
  EXPECT_DOUBLE_EQ(watched->closingBalance, 19);
  EXPECT_TRUE(m.customers.empty());  // balances are no sales
}

// The session ends while the ledger sums are read beside the database worker (a logout, then
// another book restored in its place): the restore waits for the read, what the read found in the
// old book is dropped with the session it belonged to, and the dashboard shows the restored book's
// figures, never once the old book's.
TEST_F(DashBoardTest, ASessionEndingWhileTheSumsAreReadShowsOnlyTheNextBooksFigures) {
  addParty("Asha", "Customer", addLedger({.name = "Asha", .opening = 100, .isParty = 1}));
  settle();
  db::DatabaseModel::close(db::databasePath());
  QFile file(QString::fromStdString(db::databasePath().string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray backup = file.readAll();
  file.close();
  // After the backup, twenty thousand customers of 1,000 each: their sums take a while to read.
  const auto many = db::RE_ZARIRAROdb().executeBatch(
      {{"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT INTO "
        "chart_of_accounts (uuid, name, opening_balance, is_party, is_bank, enable_tracking, is_deleted, business_uuid) "
        "SELECT 'many-' || i, 'Many ' || i, 1000, 1, 0, 0, 0, ?1 FROM n",
        {Json(db_.businessUuid)}},
       {"INSERT INTO party (uuid, name, primary_type, ledger_uuid, active, is_deleted, business_uuid) SELECT "
        "'party-' || uuid, name, 'Customer', uuid, 1, 0, ?1 FROM chart_of_accounts WHERE uuid LIKE 'many-%'",
        {Json(db_.businessUuid)}}});
  ASSERT_TRUE(many.success) << many.error;

  DashBoardBloc bloc;
  QObject context;
  bool ended = false, restored = false;
  std::vector<double> shownAfter;
  stateListener(bloc, &context, [&](const StatePtr&) {
    if (ended) shownAfter.push_back(bloc.fetched()->homePageModel->totalDebtors);
  });
  refreshDashBoard(bloc);
  // The session ends at once, as a logout does, while the refresh's reads are under way; the
  // restore goes to the worker as Backup & Restore sends it, then the new session's refresh.
  ended = true;
  bloc.add<ResetDashBoard>();
  DatabaseWorker::instance().run<bool>(
      &context,
      [&backup] {
        db::RE_ZARIRAROdb().replaceDatabaseFile(
            std::span(reinterpret_cast<const std::uint8_t*>(backup.constData()), static_cast<std::size_t>(backup.size())));
        return true;
      },
      [&](bool) {
        restored = true;
        refreshDashBoard(bloc);
      },
      [](const std::string& e) { ADD_FAILURE() << e; });
  for (int i = 0; i < 4; ++i) settle();
  ASSERT_TRUE(restored);
  EXPECT_DOUBLE_EQ(bloc.fetched()->homePageModel->totalDebtors, 100);
  EXPECT_EQ(bloc.fetched()->homePageModel->customerCount, 1);
  ASSERT_FALSE(shownAfter.empty());
  for (const double debtors : shownAfter) EXPECT_TRUE(debtors == 0 || debtors == 100) << debtors;
}

TEST_F(DashBoardTest, TheWatchListSplitsPostingsAtTheStartOfTheYear) {
  // Today is 15 June 2024; the books and the year start on 1 April 2024.
  const std::string expenses = "402882ca-29c3-11ed-9022-dea49a159dd4";
  const std::string idle = addLedger({.name = "Idle", .opening = -200, .tracked = 1});
  const std::string rent = addLedger({.name = "Rent", .opening = 10, .tracked = 1, .opened = localMillis(2024, 1, 1)});
  addPosting(rent, "EXPNS", 40, 0, localMillis(2024, 3, 31, 23, 59, 59));  // before the year: opening 50
  addPosting(rent, "EXPNS", 300, 20, localMillis(2024, 4, 1));
  addPosting(rent, "EXPNS", 5, 0, localMillis(2030, 1, 1));  // dated later: not yet in the books
  addLedger({.name = "Untracked", .opening = 1});
  // Openings count from their date: an asset's opening of the year is brought forward, an
  // expense's is the year's movement, one dated later counts nowhere yet.
  addLedger({.name = "Deposit", .opening = 70, .tracked = 1, .opened = localMillis(2024, 5, 1),
             .typeUuid = "d95f20c6-29c2-11ed-9022-dea49a159dd4"});
  addLedger({.name = "Old Repairs", .opening = 90, .tracked = 1, .opened = localMillis(2024, 5, 1), .typeUuid = expenses});
  addLedger({.name = "Later", .opening = 30, .tracked = 1, .opened = localMillis(2024, 7, 1), .typeUuid = expenses});

  DashBoardBloc bloc;
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  struct Row {
    const char* name;
    double opening, debit, credit, closing;
  } rows[] = {{"Idle", -200, 0, 0, -200},         {"Rent", 50, 300, 20, 330}, {"Deposit", 70, 0, 0, 70},
              {"Old Repairs", 0, 90, 0, 90},      {"Later", 0, 0, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* w = watched(m, row.name);
    ASSERT_NE(w, nullptr);
    EXPECT_DOUBLE_EQ(w->openingBalance, row.opening);
    EXPECT_DOUBLE_EQ(w->debit, row.debit);
    EXPECT_DOUBLE_EQ(w->credit, row.credit);
    EXPECT_DOUBLE_EQ(w->closingBalance, row.closing);
  }
  EXPECT_EQ(watched(m, "Untracked"), nullptr);
  EXPECT_NE(watched(m, "Sales"), nullptr);  // tracked by every new business
}

// On a generated book with documents before and after today and openings that do not balance,
// the dashboard's balances are those of the statements as on now: each cash and bank ledger and
// each party's ledger as in the balance sheet, the stock value as its closing stock, each
// tracked ledger as the trial-balance export of the year to now shows it.
TEST_F(DashBoardTest, TheFiguresAgreeWithTheStatementsOfTheSameBook) {
  const std::int64_t now = localMillis(2024, 6, 15, 12);
  const auto counts = kv::test::generateBook({90, 17, localMillis(2024, 1, 5), localMillis(2024, 11, 20)});
  ASSERT_GT(counts.documents, 0);
  ASSERT_GT(counts.voided + counts.deleted, 0);
  DashBoardBloc bloc;
  const HomePageModel& m = *refreshed(bloc)->homePageModel;

  const auto bs = *ledger::ReportService().getBalanceSheetWithGroups(now).dataClass;
  auto inBalanceSheet = [&](const std::string& name) { return ledger::test::amountOf(bs, name).value_or(0); };
  // A liability account (a loan, a card) shows what is owed below zero and is no cash: the total
  // is the balance sheet's Cash and Bank group.
  const auto owed = [this](const std::string& name) {
    return asText(db::RE_ZARIRAROdb().queryScalar(
                      "SELECT t.master_code FROM chart_of_accounts AS a JOIN chart_of_accounts_types AS t ON t.uuid = "
                      "a.account_type_uuid WHERE a.name = ? AND a.business_uuid = ? AND a.is_deleted = 0",
                      {name, db_.businessUuid}))
               .value_or("") == "LBTS";
  };
  double cashBank = 0;
  int liabilities = 0;
  for (const auto& account : m.cashBankAccounts) {
    SCOPED_TRACE(account.name);
    const bool isOwed = owed(account.name);
    EXPECT_NEAR(account.balance, isOwed ? -inBalanceSheet(account.name) : inBalanceSheet(account.name), 1e-4);
    if (isOwed) ++liabilities;
    else cashBank += account.balance;
  }
  EXPECT_GT(liabilities, 0);
  EXPECT_NEAR(m.cashBankTotal, cashBank, 1e-4);
  const auto* group = ledger::test::groupOf(bs, "Cash and Bank");
  ASSERT_NE(group, nullptr);
  EXPECT_NEAR(m.cashBankTotal, group->total, 1e-4);
  double debtors = 0, creditors = 0;
  for (const auto& party : db::Party().select().is_deleted().equals(0).and_().business_uuid().equals(db_.businessUuid).toList()) {
    const auto ledger = db::Chart_of_account().select().uuid().equals(party.ledger_uuid.value_or("")).toSingle();
    if (!ledger || ledger->is_deleted.value_or(0) == 1) continue;
    (party.primary_type.value_or("") == "Customer" ? debtors : creditors) += inBalanceSheet(ledger->name.value_or(""));
  }
  EXPECT_NEAR(m.totalDebtors, debtors, 1e-4);
  EXPECT_NEAR(m.totalCreditors, creditors, 1e-4);
  // The balance sheet shows its closing stock at the business's places.
  EXPECT_NEAR(m.stockValue, ledger::test::groupOf(bs, "Closing Stock")->total, 0.005 + 1e-7);

  const std::int64_t yearStart = financialYearOf(now).first;
  ASSERT_FALSE(m.watchList.empty());
  for (const auto& w : m.watchList) {
    SCOPED_TRACE(w.accountName);
    const auto account = db::Chart_of_account()
                             .select()
                             .name()
                             .equals(w.accountName)
                             .and_()
                             .business_uuid()
                             .equals(db_.businessUuid)
                             .and_()
                             .is_deleted()
                             .equals(0)
                             .toSingle();
    ASSERT_TRUE(account);
    // The export at the business's places; the watch list's closing is the balance as on now, so a
    // revenue or expense ledger (which the export opens at zero, its earlier earnings being in
    // "Retain Earning") agrees in the year's movement.
    const auto exported = ledger::AccountPostingDao().getChartOfAccountDetail(*account, now, yearStart);
    constexpr double kPaisa = 0.005 + 1e-7;
    EXPECT_NEAR(w.debit, exported.debit, kPaisa);
    EXPECT_NEAR(w.credit, exported.credit, kPaisa);
    const auto type = db::Chart_of_accounts_type().select().uuid().equals(account->account_type_uuid.value_or("")).toSingle();
    const std::string code = type ? type->master_code.value_or("") : std::string();
    if (code == "REV" || code == "EXPNS") {
      EXPECT_NEAR(w.closingBalance - w.openingBalance, exported.closingBalance - exported.openingBalance, 3 * kPaisa);
    } else {
      EXPECT_NEAR(w.openingBalance, exported.openingBalance, kPaisa);
      EXPECT_NEAR(w.closingBalance, exported.closingBalance, 3 * kPaisa);
    }
  }
}

TEST_F(DashBoardTest, TheStockListTakesOutgoingMovementsByValueOrQuantity) {
  const std::string pens = addItem("Pens");
  const std::string ink = addItem("Ink");
  addMovement(pens, "DECR", 100, 50);
  addMovement(pens, "DECR", 20, 10);  // pens: 120 out, worth 60
  addMovement(ink, "DECR", 3, 900);   // ink: 3 out, worth 900
  addMovement(ink, "INCR", 500, 5000);  // what came in is no sale
  DashBoardBloc bloc;
  const HomePageModel& byValue = *refreshed(bloc)->homePageModel;
  ASSERT_EQ(byValue.stocks.size(), 2u);
  EXPECT_EQ(byValue.stocks[0].itemName, "Ink");
  EXPECT_DOUBLE_EQ(byValue.stocks[0].quantity, 3);
  EXPECT_DOUBLE_EQ(byValue.stocks[0].amount, 900);
  EXPECT_EQ(byValue.totalItems, 2);

  bloc.add<FetchStocks>(true);
  settle();
  const auto& byQuantity = bloc.fetched()->homePageModel->stocks;
  ASSERT_EQ(byQuantity.size(), 2u);
  EXPECT_EQ(byQuantity[0].itemName, "Pens");
  EXPECT_DOUBLE_EQ(byQuantity[0].quantity, 120);
  EXPECT_DOUBLE_EQ(byQuantity[0].amount, 60);
}

TEST_F(DashBoardTest, TheSyncSwitchStartsTheWatcherAtEachRefreshAndAFailedSignInStopsIt) {
  int starts = 0;
  DashBoardBloc bloc(DashBoardBloc::Hooks{[&] { ++starts; }});
  refreshed(bloc);
  EXPECT_EQ(starts, 0);
  EXPECT_FALSE(bloc.fetched()->homePageModel->syncOn);

  platform::keyValueStore()->setBool("isSyncOn", true);
  refreshed(bloc);
  refreshed(bloc);
  EXPECT_EQ(starts, 2);  // the watcher itself keeps one subscription
  EXPECT_TRUE(bloc.fetched()->homePageModel->syncOn);

  // A failing take-up emits nothing for its step and leaves the flag as it was.
  DashBoardBloc fresh(DashBoardBloc::Hooks{[&] { ++starts; }});
  data::resetSession();
  data::setCloudStoreFactory([](const data::CloudOptions&) -> std::shared_ptr<platform::CloudDocumentStore> {
    return std::make_shared<platform::FailingCloudDocumentStore>();
  });
  platform::CapturedLog log;
  QStringList told;
  const SnackBarObserver previous =
      setSnackBarObserver([&](const QString& text, SnackBarTypes, int) { told << text; });
  const auto state = refreshed(fresh);
  setSnackBarObserver(previous);
  EXPECT_EQ(starts, 2);
  // The user was not taken up: the header stops loading and says so; the user is told.
  EXPECT_FALSE(state->loadingHomePageModel->userDetailsLoading);
  EXPECT_TRUE(state->loadingHomePageModel->userDetailsFailed);
  EXPECT_FALSE(fresh.loaded());
  EXPECT_FALSE(state->loadingHomePageModel->salesLoading);  // the other steps are not affected
  EXPECT_TRUE(log.contains("Dashboard: "));
  EXPECT_EQ(told, QStringList{"Unable to load the dashboard"});
}

// Cash, banks and a loan made as the cash and bank screen makes them: the card's total is the
// trial balance's Cash and Bank group, the loan is shown as owed, and repaying part of it from a
// bank lowers the total by what was paid.
TEST_F(DashBoardTest, TheCashAndBankTotalIsTheTrialBalancesCashAndBankGroupWithALoanBeside) {
  const auto account = [](const std::string& type, const std::string& name, double opening) {
    Json map = {{"name", name}, {"ledger_code", name.substr(0, 3) + "1"}, {"type", type}, {"opening_balance", opening}};
    if (type != "CASH")
      map["bank_details"] = {{"bank_name", name}, {"account_holder_name", "Asha Rao"},
                             {"account_number", name.substr(0, 3) + "0001"}, {"ifsc_code", "SBIN0001234"}};
    const auto added = ledger::AccountService::addCashBankLiability(map);
    EXPECT_TRUE(added.isSuccess) << added.message;
    return db::Chart_of_account().select().name().equals(name).toSingleOrDefault().uuid.value_or("");
  };
  const std::string bankA = account("BANK", "Canara Current", 50000);
  account("BANK", "Union Overdraft", -20000);
  account("CASH", "Petty Cash", 800);
  const std::string loan = account("LIABILITY", "Vehicle Loan", 100000);
  const auto cashAndBankGroup = [] {
    const auto tb = ledger::ReportService().getTrialBalance(localMillis(2024, 4, 1), platform::nowMillis());
    EXPECT_TRUE(tb.isSuccess) << tb.message;
    const auto* group = tb.dataClass ? kv::ledger::test::groupOf(*tb.dataClass, "Cash and Bank") : nullptr;
    return group ? group->total : -1.0;
  };
  DashBoardBloc bloc;
  {
    const HomePageModel& m = *refreshed(bloc)->homePageModel;
    EXPECT_DOUBLE_EQ(m.cashBankTotal, 30800);
    EXPECT_DOUBLE_EQ(m.cashBankTotal, cashAndBankGroup());
    auto bars = byName(m.cashBankAccounts);
    ASSERT_TRUE(bars.count("Vehicle Loan"));
    EXPECT_DOUBLE_EQ(bars["Vehicle Loan"]->balance, -100000);
    EXPECT_DOUBLE_EQ(bars["Vehicle Loan"]->barValue, -6);
  }
  // 10,000 of the loan repaid from the current account.
  addPosting(bankA, "ASST", 0, 10000, localMillis(2024, 6, 10));
  addPosting(loan, "LBTS", 10000, 0, localMillis(2024, 6, 10));
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  EXPECT_DOUBLE_EQ(m.cashBankTotal, 20800);
  EXPECT_DOUBLE_EQ(m.cashBankTotal, cashAndBankGroup());
  EXPECT_DOUBLE_EQ(byName(m.cashBankAccounts)["Vehicle Loan"]->balance, -90000);
}

// On 1 April the new year has begun for every figure alike: last year's sales and purchases are
// out of both totals and both charts; the documents of the morning are in, a bill dated later
// that day is not yet, and the day's returns and debit notes net them.
TEST_F(DashBoardTest, OnTheFirstOfAprilSalesAndPurchasesCountTheNewYearAlike) {
  clock_->set(localMillis(2025, 4, 1, 11) * 1000);
  const std::string asha = addParty("Asha", "Customer", addLedger({.name = "Asha", .isParty = 1}));
  for (const char* module : {"INV", "PBL"})
    addDocument({.module = module, .amount = 47000, .date = localMillis(2025, 3, 31, 18), .party = asha});
  addDocument({.module = "INV", .amount = 1200, .date = localMillis(2025, 4, 1, 9), .party = asha});
  addDocument({.module = "SCN", .amount = 200, .date = localMillis(2025, 4, 1, 10), .party = asha});
  addDocument({.module = "PBL", .amount = 900, .date = localMillis(2025, 4, 1, 9)});
  addDocument({.module = "PDN", .amount = 100, .date = localMillis(2025, 4, 1, 10)});
  addDocument({.module = "PBL", .amount = 5000, .date = localMillis(2025, 4, 1, 15)});  // later today
  addDocument({.module = "INV", .amount = 5000, .date = localMillis(2025, 4, 2), .party = asha});
  DashBoardBloc bloc;
  const HomePageModel& m = *refreshed(bloc)->homePageModel;
  EXPECT_DOUBLE_EQ(m.totalSales, 1000);
  EXPECT_DOUBLE_EQ(m.totalPurchases, 800);
  ASSERT_EQ(m.salesChart.size(), 1u);
  EXPECT_EQ(m.salesChart[0].month, QDateTime(QDate(2025, 4, 1), QTime(0, 0)));
  EXPECT_DOUBLE_EQ(m.salesChart[0].amount, 1000);
  ASSERT_EQ(m.purchaseChart.size(), 1u);
  EXPECT_EQ(m.purchaseChart[0].month, QDateTime(QDate(2025, 4, 1), QTime(0, 0)));
  EXPECT_DOUBLE_EQ(m.purchaseChart[0].amount, 800);
  ASSERT_EQ(m.customers.size(), 1u);
  EXPECT_DOUBLE_EQ(m.customers[0].amount, 1000);
}

}  // namespace
}  // namespace kv::app::home::test
