/*
 * Saves random documents of eleven kinds through the transaction service and checks that the
 * postings each leaves, and those of the vouchers paid with it, have equal debits and credits. The
 * generator makes a spec, buildDocument turns it into a document, addTransaction saves it, and the
 * stored row gives the uuid under which the postings are read back. Some rounds save the same
 * document again with other lines. The one test repeats this at different decimal places in a
 * single book, then sums the whole postings table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "db/records.h"
#include "ledger/ledger_support.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "support/document_generator.h"

namespace kv::ledger {
namespace {

using data::TxnType;

constexpr TxnType kKinds[] = {TxnType::saleInvoice,     TxnType::saleOrder,         TxnType::saleQuotation,
                              TxnType::saleDelivery,    TxnType::saleCreditNote,    TxnType::saleDebitNote,
                              TxnType::purchaseInvoice, TxnType::purchaseOrder,     TxnType::purchaseDebitNote,
                              TxnType::purchaseCreditNote, TxnType::expense};

// Orders, quotations and sale deliveries must leave no postings; the other seven kinds in the list
// must leave some.
bool posts(TxnType t) {
  return t != TxnType::saleOrder && t != TxnType::saleQuotation && t != TxnType::saleDelivery && t != TxnType::purchaseOrder;
}

class EveryDocumentBalances : public test::LedgerTest {
 protected:
  // Has to come before the run() it is meant for, since documents already saved are not saved
  // again under the new places.
  void useDecimalPlaces(int places) {
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", places}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    data::setUserDetail(db_.mobile);
  }

  // Saves `rounds` random documents of every kind (and saves some of them again as edits) and
  // checks that each document and each voucher paid with it balances.
  void run(std::uint32_t seed, int rounds) {
    kv::test::DocumentGenerator generator(seed);
    generator.prepare();
    TransactionService service;
    for (int round = 0; round < rounds; ++round) {
      for (TxnType kind : kKinds) {
        // One day later each round, so round 19 is dated 20 April 2026.
        auto spec = generator.next(kind, test::localNoon(2026, 4, 1) + round * 86'400'000LL);
        auto result = service.addTransaction(*kv::test::buildDocument(spec));
        ASSERT_TRUE(result.isSuccess) << result.message << " (" << data::title(kind) << ", round " << round << ")";
        const auto row = db::Txn_common_journal()
                             .select()
                             .module_type()
                             .equals(std::string(data::dbKey(kind)))
                             .and_()
                             .txn_number()
                             .equals(spec.number)
                             .and_()
                             .business_uuid()
                             .equals(db_.businessUuid)
                             .toSingle();
        ASSERT_TRUE(row);
        const std::string uuid = *row->txn_uuid;
        if (round % 4 == 3) {
          // Saved again as an edit with other random lines.
          auto edit = generator.next(kind, spec.date);
          // Number, base number and both uuids are carried over from the first save, so the
          // service sees the same document and not a new one. The payments are cleared, so the
          // edit brings none of its own.
          edit.number = spec.number;
          edit.baseNumber = spec.baseNumber;
          edit.txnUuid = uuid;
          edit.auditUuid = row->audit_uuid;
          edit.paid.clear();
          // An edit below what was paid with the document is refused and changes nothing.
          auto again = service.addTransaction(*kv::test::buildDocument(edit));
          const double paid = row->txn_amount.value_or(0) - row->balance_due.value_or(0);
          // The row was read before the edit, so amount less balance due is what the first save
          // paid. With 100 paid, an edit to 99.996 must pass and one to 99.99 must be refused.
          if (edit.lines.empty() || kv::test::buildDocument(edit)->txnCommonJournal.txn_amount.value_or(0) >= paid - 0.005)
            ASSERT_TRUE(again.isSuccess) << again.message;
          else
            ASSERT_EQ(again.message.rfind("The amount cannot be less than what was already", 0), 0u) << again.message;
        }
        check(kind, uuid);
        ++saved_;
      }
    }
  }

  void check(TxnType kind, const std::string& uuid) {
    const auto postings = test::postingsOf(uuid);
    // Checked both ways, because a document without postings would pass the balance check below as
    // 0 against 0.
    EXPECT_EQ(!postings.empty(), posts(kind)) << data::title(kind);
    EXPECT_TRUE(balanced(uuid)) << data::title(kind) << " " << uuid << " off by " << test::imbalanceOf(uuid);
    for (const auto& line : db::Txn_bank_payment_receipt_line().select().aganist_txn_uuid().equals(uuid).toList())
      EXPECT_TRUE(balanced(*line.pay_txn_uuid)) << "a voucher paid with a " << data::title(kind);
  }

  // Debits equal credits at the business's decimal places (and to far below a paisa).
  static bool balanced(const std::string& uuid) {
    double debit = 0, credit = 0;
    for (const auto& p : test::postingsOf(uuid)) {
      debit += p.debit;
      credit += p.credit;
    }
    return sameAtDecimalPlaces(debit, credit) && std::fabs(debit - credit) < 1e-6;
  }

  int saved_ = 0;
};

TEST_F(EveryDocumentBalances, ForEveryKindWithRandomLinesChargesCessReverseChargeAndCredit) {
  run(20261214, 20);
  useDecimalPlaces(0);
  run(7, 5);
  useDecimalPlaces(3);
  run(42, 5);
  // Eleven kinds over 20 + 5 + 5 rounds; edits are not counted. A failed ASSERT only leaves run(),
  // so this also catches a run that stopped early.
  EXPECT_EQ(saved_, 330);

  // The whole book balances too.
  const Json total = db::RE_ZARIRAROdb().queryScalar(
      "SELECT SUM(debit_amount) - SUM(credit_amount) FROM txn_account_postings");
  EXPECT_NEAR(total.get<double>(), 0.0, 1e-6);
}

}  // namespace
}  // namespace kv::ledger
