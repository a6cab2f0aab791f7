// The generator behind the tests' and benchmarks' books makes only documents the engine takes,
// for any seed: a flat document discount never larger than what the document comes to, and a
// total that is something at the business's decimal places. Checked over many seeds without
// saving (the figures read back from each built record, against the lines' own sums), and by
// saving a sample of them and the documents that needed mending.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/amounts.h"
#include "data/codes.h"
#include "data/statements.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "support/document_generator.h"

namespace kv::ledger {
namespace {

using data::TxnType;

class GeneratedDocuments : public test::LedgerTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", GetParam()}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    selectBusiness(db_.businessUuid);
  }
};

TEST_P(GeneratedDocuments, EverySeedMakesDocumentsWorthSomethingWithinTheirDiscount) {
  const int places = GetParam();
  const TxnType kinds[] = {TxnType::purchaseInvoice,    TxnType::saleInvoice,       TxnType::expense,
                           TxnType::saleCreditNote,     TxnType::saleDebitNote,     TxnType::purchaseCreditNote,
                           TxnType::purchaseDebitNote,  TxnType::saleDelivery,      TxnType::saleOrder,
                           TxnType::saleQuotation,      TxnType::purchaseOrder};
  kv::test::DocumentGenerator prepared(1);
  prepared.prepare();
  TransactionService engine;
  int saved = 0, discounted = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    // The same stored parties and items, a new stream of documents per seed.
    kv::test::DocumentGenerator generator = prepared;
    generator.reseed(seed);
    for (int i = 0; i < 400; ++i) {
      const TxnType kind = kinds[i % std::size(kinds)];
      const auto spec = generator.next(kind, test::localNoon(2026, 6, 1));
      const auto record = kv::test::buildDocument(spec);
      const auto& h = record->txnCommonJournal;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", document " << i + 1 << " (" << data::dbKey(kind)
                                        << "), at " << places << " places");
      // What the lines and the charge come to before the document's discount.
      double lines = 0;
      for (const auto& line : record->txnCommonLineItems) lines += line.total_amount.value_or(0);
      EXPECT_GT(data::roundToDecimalPlaces(h.txn_amount.value_or(0)), 0);
      if (spec.discount > 0 && !spec.discountPercent) {
        ++discounted;
        EXPECT_LE(spec.discount, lines + spec.otherCharge);
      }
      // A sample is saved; the engine takes each.
      if (i % 40 == static_cast<int>(seed % 40)) {
        const auto r = engine.addTransaction(*record);
        EXPECT_TRUE(r.isSuccess) << r.message;
        ++saved;
      }
    }
  }
  EXPECT_GT(discounted, 100);
  EXPECT_GE(saved, 200);
}

TEST_P(GeneratedDocuments, KeepSoundMendsWhatTheEngineWouldRefuse) {
  kv::test::DocumentGenerator generator(3);
  generator.prepare();
  TransactionService engine;
  struct Case {
    const char* what;
    TxnType type;
    double qty, price, discount;
  };
  const Case cases[] = {
      // A purchase credit note of about 32 with a flat discount of 55.10.
      {"a discount above the document", TxnType::purchaseCreditNote, 1, 32.4, 55.10},
      {"a discount equal to the document", TxnType::saleInvoice, 2, 10, 20},
      // A hundredth of a unit at half a rupee: nothing at the business's places.
      {"a total that rounds to nothing", TxnType::saleInvoice, 0.01, 0.5, 0},
      {"a total that rounds to nothing with a discount", TxnType::purchaseInvoice, 0.01, 0.5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto spec = generator.next(c.type, test::localNoon(2026, 6, 1));
    spec.lines.resize(1);
    auto& line = spec.lines.front();
    line = kv::test::LineSpec{line.inventoryUuid, line.itemName, line.accountUuid};
    line.qty = c.qty;
    line.unitPrice = c.price;
    spec.paid.clear();
    spec.otherCharge = 0;
    spec.roundOff = false;
    spec.discount = c.discount;
    spec.discountPercent = false;
    kv::test::keepSound(spec);
    EXPECT_GT(data::roundToDecimalPlaces(kv::test::buildDocument(spec)->txnCommonJournal.txn_amount.value_or(0)), 0);
    const auto r = engine.addTransaction(*kv::test::buildDocument(spec));
    EXPECT_TRUE(r.isSuccess) << r.message;
  }
}

INSTANTIATE_TEST_SUITE_P(Places, GeneratedDocuments, ::testing::Values(2, 0),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "Places"; });

}  // namespace
}  // namespace kv::ledger
