#include <gtest/gtest.h>

#include "data/errors.h"
#include "db/records.h"
#include "ledger/postings.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "support/document_generator.h"

namespace kv::ledger {
namespace {

using data::TxnType;
using kv::test::DocumentSpec;
using kv::test::LineSpec;
using test::PostingRow;

class Documents : public test::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    customer_ = addParty("Ravi Stores");
    vendor_ = addParty("Mehta Supplies", "Vendor");
    product_ = addItem("Steel Rod");
    service_ = addItem("Fitting", false);
    home_ = kv::test::stateId("Maharashtra");
    away_ = kv::test::stateId("Karnataka");
  }

  // A document of one line of the kind's usual account, numbered with the next free number.
  DocumentSpec spec(TxnType type, double qty, double price, double gstRate = 0, bool claimItc = false) {
    DocumentSpec d;
    d.type = type;
    std::tie(d.number, d.baseNumber) = kv::test::nextNumber(type);
    d.date = test::localNoon(2026, 6, 1);
    d.partyUuid = data::isSaleType(type) ? customer_ : vendor_;
    d.placeOfSupply = home_;
    LineSpec l;
    l.inventoryUuid = product_;
    l.itemName = "Steel Rod";
    const auto roles = AccountRoles::load(data::dbKey(type));
    l.accountUuid = roles.account(data::isSaleType(type) ? "salesAc" : type == TxnType::expense ? "expenseAc" : "purchaseAc");
    l.qty = qty;
    l.unitPrice = price;
    l.gstRate = gstRate;
    l.claimItc = claimItc;
    if (type == TxnType::expense) l.expenseItemType = "Account", l.inventoryUuid.reset();
    d.lines.push_back(l);
    return d;
  }

  data::Result<> save(const DocumentSpec& d) { return TransactionService().addTransaction(*kv::test::buildDocument(d)); }

  // Saves and returns the stored document's uuid.
  std::string saved(const DocumentSpec& d) {
    auto r = save(d);
    EXPECT_TRUE(r.isSuccess) << r.message;
    return uuidOf(d.type, d.number);
  }

  static std::string uuidOf(TxnType type, const std::string& number) {
    auto row = db::Txn_common_journal()
                   .select()
                   .module_type()
                   .equals(std::string(data::dbKey(type)))
                   .and_()
                   .txn_number()
                   .equals(number)
                   .and_()
                   .is_deleted()
                   .equals(0)
                   .toSingle();
    return row ? *row->txn_uuid : std::string();
  }

  static db::Txn_common_journal header(const std::string& uuid) {
    return db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingleOrDefault();
  }
  static std::vector<db::Txn_stock_movement> movements(const std::string& uuid) {
    return db::Txn_stock_movement().select().txn_uuid().equals(uuid).toList();
  }

  std::string customer_, vendor_, product_, service_;
  std::int64_t home_ = 0, away_ = 0;
};

TEST_F(Documents, GstSplitFollowsThePlaceOfSupplyByStateName) {
  auto within = spec(TxnType::saleInvoice, 1, 1000, 18);
  EXPECT_EQ(test::postingsOf(saved(within)),
            (std::vector<PostingRow>{{"Ravi Stores", 1180, 0}, {"Sales", 0, 1000}, {"Output CGST", 0, 90}, {"Output SGST", 0, 90}}));

  auto across = spec(TxnType::saleInvoice, 1, 1000, 18);
  across.placeOfSupply = away_;
  const std::string acrossUuid = saved(across);
  EXPECT_EQ(test::postingsOf(acrossUuid),
            (std::vector<PostingRow>{{"Ravi Stores", 1180, 0}, {"Sales", 0, 1000}, {"Output IGST", 0, 180}}));
  EXPECT_EQ(header(acrossUuid).is_igst, 1);

  // No place of supply: CGST and SGST although the column's default is IGST.
  auto none = spec(TxnType::saleInvoice, 1, 100, 18);
  none.placeOfSupply.reset();
  EXPECT_EQ(header(saved(none)).is_igst, 0);

  // The business's state is compared by name without regard to case.
  const auto address = data::selectedBusiness().address_uuid.value_or("");
  data::executeMultipleWrites(
      {data::getUpdateQueryByField(Json{{"state", "MAHARASHTRA"}}, "uuid", address, "address_details")});
  EXPECT_EQ(header(saved(spec(TxnType::saleInvoice, 1, 100, 18))).is_igst, 0);

  // A place of supply that names no state refuses the save.
  auto unknown = spec(TxnType::saleInvoice, 1, 100, 18);
  unknown.placeOfSupply = 999999;
  EXPECT_EQ(save(unknown).message, "Exception: The place of supply is not a known state");
}

TEST_F(Documents, StockMovesByKind) {
  // A purchase at 250 + 18% GST, credit claimed: stock comes in at cost without the tax.
  const std::string purchase = saved(spec(TxnType::purchaseInvoice, 4, 250, 18, true));
  EXPECT_EQ(header(purchase).txn_amount, 1180);
  auto in = movements(purchase);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].adj_type, "INCR");
  EXPECT_DOUBLE_EQ(*in[0].total_value, 1000);
  EXPECT_DOUBLE_EQ(*in[0].unit_price, 250);
  EXPECT_DOUBLE_EQ(*in[0].qty, 4);

  // Without the credit the tax stays in the cost.
  auto kept = movements(saved(spec(TxnType::purchaseInvoice, 4, 250, 18, false)));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_DOUBLE_EQ(*kept[0].unit_price, 295);

  // A sale moves stock out at its own price; the free quantity moves nothing; services never move.
  auto sale = spec(TxnType::saleInvoice, 3, 50);
  sale.lines[0].freeQty = 1;
  LineSpec fitting = sale.lines[0];
  fitting.inventoryUuid = service_;
  sale.lines.push_back(fitting);
  auto out = movements(saved(sale));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].adj_type, "DECR");
  EXPECT_DOUBLE_EQ(*out[0].qty, 3);
  EXPECT_DOUBLE_EQ(*out[0].total_value, 150);
}

TEST_F(Documents, SalesCreditNoteTakesBackAtTheAveragePurchaseValue) {
  auto first = spec(TxnType::purchaseInvoice, 10, 100);
  first.date = test::localNoon(2026, 5, 1);
  saved(first);
  auto second = spec(TxnType::purchaseInvoice, 10, 140);
  second.date = test::localNoon(2026, 5, 2);
  saved(second);
  // A purchase on the note's own date does not enter the average.
  auto sameDay = spec(TxnType::purchaseInvoice, 10, 1000);
  sameDay.date = test::localNoon(2026, 6, 1);
  saved(sameDay);

  auto note = spec(TxnType::saleCreditNote, 2, 300);
  auto back = movements(saved(note));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].adj_type, "INCR");
  EXPECT_DOUBLE_EQ(*back[0].unit_price, 120);
  EXPECT_DOUBLE_EQ(*back[0].total_value, 240);

  // An item never bought comes back at 0; a note without items moves nothing.
  auto unbought = spec(TxnType::saleCreditNote, 2, 300);
  unbought.lines[0].inventoryUuid = addItem("Copper Wire");
  auto zero = movements(saved(unbought));
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_DOUBLE_EQ(*zero[0].total_value, 0);
  auto withoutItems = spec(TxnType::saleCreditNote, 2, 300);
  withoutItems.withItems = false;
  const std::string plain = saved(withoutItems);
  EXPECT_TRUE(movements(plain).empty());
  EXPECT_FALSE(test::postingsOf(plain).empty());
}

TEST_F(Documents, APurchaseLineWithoutQuantityHasNoInfinitePrice) {
  auto d = spec(TxnType::purchaseInvoice, 0, 100);
  d.lines[0].cess = 10;  // a flat cess gives the line a value without any quantity
  auto in = movements(saved(d));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_DOUBLE_EQ(in[0].total_value.value_or(-1), 10);
  EXPECT_DOUBLE_EQ(in[0].unit_price.value_or(-1), 0);
}

TEST_F(Documents, OrdersAndQuotationsPostNothingAndChallansOnlyMoveStock) {
  struct Case {
    TxnType type;
    bool postings;
    bool stock;
  } cases[] = {
      {TxnType::saleOrder, false, false},     {TxnType::saleQuotation, false, false},
      {TxnType::purchaseOrder, false, false}, {TxnType::saleDelivery, false, true},
      {TxnType::expense, true, false},        {TxnType::saleInvoice, true, true},
  };
  for (const auto& c : cases) {
    const std::string uuid = saved(spec(c.type, 2, 100, 18));
    EXPECT_EQ(!test::postingsOf(uuid).empty(), c.postings) << data::title(c.type);
    EXPECT_EQ(!movements(uuid).empty(), c.stock) << data::title(c.type);
  }
}

}  // namespace
}  // namespace kv::ledger
