// The statements over a generated book: a few hundred random documents of every kind across two
// financial years, saved through the transaction engine, some of them voided or deleted.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "data/codes.h"
#include "data/statements.h"
#include "ledger/postings.h"
#include "ledger/report_service.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "statement_tree.h"
#include "support/document_generator.h"

namespace kv::ledger {
namespace {

using data::TxnType;

using test::kTolerance;
using test::kYear1;
using test::kYear2;
using test::kYear3;
using test::kYear4;
using test::midnight;

class GeneratedBook : public test::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // The second year is the current one; openings that do not cancel each other: cash against
    // a smaller capital, and the products' opening stock.
    data::executeMultipleWrites(
        {data::getUpdateQueryByField({{"fy_start_date", kYear2}}, "business_uuid", db_.businessUuid,
                                     "setting_financial"),
         data::getUpdateQueryByField({{"opening_balance", 25000.0}, {"opening_balance_date", kYear1}}, "uuid",
                                     ledgerNamed("Cash in Hand"), "chart_of_accounts"),
         data::getUpdateQueryByField({{"opening_balance", 18000.0}, {"opening_balance_date", kYear1}}, "uuid",
                                     ledgerNamed("Capital"), "chart_of_accounts")});
    selectBusiness(db_.businessUuid);

    kv::test::DocumentGenerator generator(20240401);
    generator.prepare();
    // Stock comes in before it goes out, mostly: the purchases lead the sales.
    const TxnType kinds[] = {
        TxnType::purchaseInvoice,   TxnType::saleInvoice,    TxnType::saleInvoice,   TxnType::purchaseInvoice,
        TxnType::expense,           TxnType::saleCreditNote, TxnType::saleDebitNote, TxnType::purchaseCreditNote,
        TxnType::purchaseDebitNote, TxnType::saleDelivery,   TxnType::saleOrder,     TxnType::purchaseOrder};
    std::mt19937 rng(7);
    std::vector<std::string> saved;
    for (int i = 0; i < 300; ++i) {
      const TxnType kind = kinds[i % std::size(kinds)];
      const std::int64_t date = kYear1 + std::uniform_int_distribution<std::int64_t>(0, kYear3 - kYear1 - 1)(rng);
      auto spec = generator.next(kind, date);
      auto r = TransactionService().addTransaction(*kv::test::buildDocument(spec));
      ASSERT_TRUE(r.isSuccess) << r.message;
      if (i % 37 == 5) saved.push_back(spec.number + "|" + std::string(data::dbKey(kind)));
    }
    // Some documents are voided or deleted afterwards.
    bool voidIt = true;
    for (const auto& key : saved) {
      const auto bar = key.find('|');
      auto row = db::Txn_common_journal()
                     .select()
                     .txn_number()
                     .equals(key.substr(0, bar))
                     .and_()
                     .module_type()
                     .equals(key.substr(bar + 1))
                     .toSingle();
      ASSERT_TRUE(row);
      auto r = voidIt ? TransactionService().voidTransaction(*row->txn_uuid)
                      : TransactionService().deleteTransaction(*row->txn_uuid);
      ASSERT_TRUE(r.isSuccess) << r.message;
      voidIt = !voidIt;
    }
  }

  struct Period {
    std::int64_t from, to;
  };
  static std::vector<Period> periods() {
    return {{kYear1, kYear2 - 1},
            {kYear2, kYear3 - 1},
            {midnight(2024, 10, 15), midnight(2025, 8, 21) - 1},
            {kYear1, kYear3 - 1},
            {midnight(2025, 1, 1), midnight(2025, 1, 2) - 1}};
  }
};

TEST_F(GeneratedBook, TheStatementsBalanceAndAgree) {
  ReportService reports;
  AccountPostingDao postings;
  for (const auto& p : periods()) {
    SCOPED_TRACE(::testing::Message() << "period " << p.from << " to " << p.to);

    // The trial balance: debit-natural sections against credit-natural ones.
    const auto tb = *reports.getTrialBalance(p.from, p.to).dataClass;
    const double debits = test::totalOf(tb, "Assets") + test::totalOf(tb, "Expenses");
    const double credits =
        test::totalOf(tb, "Equity") + test::totalOf(tb, "Liabilities") + test::totalOf(tb, "Revenue");
    EXPECT_NEAR(debits, credits, kTolerance);
    // The statement holds the period's accounts; its sides may net below zero (cash paid out
    // beyond what came in, stock below zero valued at the average cost).
    int shown = 0;
    test::forEachAccount(tb, [&](const COADetail& a, const std::string&) { shown += a.amount != 0; });
    EXPECT_GT(shown, 0);
    // The openings left unbalanced stand on the credit side: 7000 of cash over capital, and the
    // opening stock dated up to the period's end.
    const auto difference = openingDifferenceOf(tb);
    EXPECT_EQ(difference.side, "Cr");
    EXPECT_GE(difference.amount, 7000 - kTolerance);

    // The balance sheet at the end of the period balances, and its current-year earning is the
    // result of the profit and loss account from the year's start.
    const auto bs = *reports.getBalanceSheetWithGroups(p.to).dataClass;
    EXPECT_NEAR(test::totalOf(bs, "Equity & Liabilities"), test::totalOf(bs, "Assets"), kTolerance);
    const std::int64_t yearStart = financialYearStartFor(p.to);
    const auto pl = *reports.getProfitLossReport(yearStart, p.to).dataClass;
    const double result = test::totalOf(pl, "Revenue") - test::totalOf(pl, "Expenses");
    // The statements show their rows at the business's places (a paisa of each row's rounding).
    double rows = 4;
    test::forEachAccount(pl, [&](const COADetail&, const std::string&) { rows += 1; });
    const double shownSums = 0.0101 * rows;
    EXPECT_NEAR(result, test::groupOf(bs, "Current year earning")->total, shownSums);
    EXPECT_NEAR(result, postings.getTotalEarningInRange(p.to, yearStart), shownSums);
    // Earnings add up over consecutive ranges.
    EXPECT_NEAR(test::groupOf(bs, "Retain Earning")->total + result, postings.getTotalEarningInRange(p.to), 2 * shownSums);

    // The export: closing = opening + the period's movement on every row; the period's debits
    // equal its credits; the openings balance; balance-sheet types close where the trial balance
    // shows them.
    const auto ex = *reports.getTrialBalanceExport(p.from, p.to).dataClass;
    auto movement = [](const auto& row) { return row.isCredit ? row.credit - row.debit : row.debit - row.credit; };
    double debit = 0, credit = 0, opening = 0;
    for (const auto& s : ex) {
      debit += s.debit;
      credit += s.credit;
      // Every section's openings balance (revenue and expense ledgers open at zero).
      opening += (s.name == "Assets" || s.name == "Expenses" ? 1 : -1) * s.openingBalance;
      for (const auto& t : s.types) {
        EXPECT_NEAR(t.closingBalance, t.openingBalance + movement(t), kTolerance) << t.name;
        for (const auto& a : t.accounts)
          EXPECT_NEAR(a.closingBalance, a.openingBalance + movement(a), kTolerance) << a.name;
        for (const auto& g : t.groups) {
          EXPECT_NEAR(g.closingBalance, g.openingBalance + movement(g), kTolerance) << g.name;
          for (const auto& a : g.accounts)
            EXPECT_NEAR(a.closingBalance, a.openingBalance + movement(a), kTolerance) << a.name;
        }
        if (s.name == "Assets" || s.name == "Equity" || s.name == "Liabilities") {
          // The export's rows are at the business's places, each within a paisa of its figure.
          std::size_t rows = t.accounts.size();
          for (const auto& g : t.groups) {
            rows += 1 + g.accounts.size();
            for (const auto& sub : g.subGroups) rows += sub.accounts.size();
          }
          EXPECT_NEAR(t.closingBalance, test::typeOf(tb, t.name).total, 0.0101 * static_cast<double>(rows)) << t.name;
        }
      }
    }
    EXPECT_NEAR(debit, credit, kTolerance);
    EXPECT_NEAR(opening, 0, kTolerance);
  }

  // Each listed account of the export agrees with the account's own query.
  {
    const auto p = periods()[2];
    const auto ex = *ReportService().getTrialBalanceExport(p.from, p.to).dataClass;
    std::map<std::string, ExportCOADetail> listed;
    for (const auto& s : ex)
      for (const auto& t : s.types) {
        for (const auto& a : t.accounts) listed[a.name] = a;
        for (const auto& g : t.groups)
          for (const auto& a : g.accounts) listed[a.name] = a;
      }
    ASSERT_FALSE(listed.empty());
    for (const auto& account : db::Chart_of_account().select().business_uuid().equals(db_.businessUuid).toList()) {
      auto it = listed.find(*account.name);
      if (it == listed.end()) continue;  // listed in a sub-group
      // Both at the business's places: the export's columns rounded as running totals, the single
      // account on its own, so within a paisa of each other.
      const auto one = postings.getChartOfAccountDetail(account, p.to, p.from);
      EXPECT_NEAR(one.openingBalance, it->second.openingBalance, 0.0101) << *account.name;
      EXPECT_NEAR(one.debit, it->second.debit, 0.0101) << *account.name;
      EXPECT_NEAR(one.credit, it->second.credit, 0.0101) << *account.name;
      EXPECT_NEAR(one.closingBalance, it->second.closingBalance, 0.0303) << *account.name;
    }
  }
}

}  // namespace
}  // namespace kv::ledger
