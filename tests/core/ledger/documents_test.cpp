#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "data/errors.h"
#include "data/balances.h"
#include "data/inventory_service.h"
#include "db/records.h"
#include "ledger/postings.h"
#include "data/session.h"
#include "db/running_totals.h"
#include "ledger/stock.h"
#include "ledger/transaction_dao.h"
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

TEST_F(Documents, EveryPostingCarriesTheMasterCodeOfItsLedgersType) {
  // Sales and purchases, within the state and across it, with and without the credit claimed:
  // party, line, tax and charge ledgers each carry the code of their own type.
  std::vector<std::string> uuids;
  uuids.push_back(saved(spec(TxnType::saleInvoice, 3, 500, 12)));
  auto across = spec(TxnType::saleInvoice, 2, 1000, 18);
  across.placeOfSupply = away_;
  uuids.push_back(saved(across));
  uuids.push_back(saved(spec(TxnType::purchaseInvoice, 4, 250, 18, true)));
  uuids.push_back(saved(spec(TxnType::purchaseInvoice, 1, 90, 5)));
  for (const auto& uuid : uuids) {
    const auto rows = db::RE_ZARIRAROdb().queryRows(
        "SELECT count(*) AS postings, sum(p.master_account_code IS NOT t.master_code) AS wrong FROM txn_account_postings p "
        "JOIN chart_of_accounts a ON a.uuid = p.account_uuid JOIN chart_of_accounts_types t ON t.uuid = a.account_type_uuid "
        "WHERE p.txn_uuid = ?",
        {uuid});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GE(rows[0]["postings"], 2) << uuid;
    EXPECT_EQ(rows[0]["wrong"], 0) << uuid;
  }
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

  // A sale moves stock out at its own price, its free units with it at no price; services never move.
  auto sale = spec(TxnType::saleInvoice, 3, 50);
  sale.lines[0].freeQty = 1;
  LineSpec fitting = sale.lines[0];
  fitting.inventoryUuid = service_;
  sale.lines.push_back(fitting);
  auto out = movements(saved(sale));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].adj_type, "DECR");
  EXPECT_DOUBLE_EQ(*out[0].qty, 4);
  EXPECT_DOUBLE_EQ(*out[0].total_value, 150);

  // Free units bought come in with the purchase at no price: 10 + 2 for 1,000.
  auto bought = spec(TxnType::purchaseInvoice, 10, 100);
  bought.lines[0].freeQty = 2;
  auto free = movements(saved(bought));
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(free[0].adj_type, "INCR");
  EXPECT_DOUBLE_EQ(*free[0].qty, 12);
  EXPECT_DOUBLE_EQ(*free[0].total_value, 1000);

  // A return to the supplier goes back at the average cost of what came in up to it (20 for
  // 3,180, the same day's included), not at its own price of 130.
  auto returned = movements(saved(spec(TxnType::purchaseDebitNote, 2, 130, 18, true)));
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0].adj_type, "DECR");
  EXPECT_DOUBLE_EQ(*returned[0].qty, 2);
  EXPECT_NEAR(*returned[0].total_value, 318, 1e-9);
  EXPECT_NEAR(*returned[0].unit_price, 159, 1e-9);
}

// A return to the supplier takes out of stock the average cost of what came in up to it, whatever
// its own price (the difference is not stock), and never more value than the stock holds.
TEST_F(Documents, AReturnToTheSupplierLeavesAtTheAverageCostNeverMoreThanTheStockHolds) {
  struct Step {
    TxnType type;
    double qty, price;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // one a day from 1 May
    double quantity, value;   // in stock at the end of May
  };
  const Case cases[] = {
      // Every unit came in at 100: 10 sent back at 110 leave at 100, 8 left worth 800.
      {"returned above its cost",
       {{TxnType::purchaseInvoice, 5, 100}, {TxnType::purchaseInvoice, 10, 100}, {TxnType::purchaseDebitNote, 10, 110},
        {TxnType::purchaseInvoice, 10, 100}, {TxnType::saleInvoice, 7, 150}},
       8, 800},
      // 19 of 20 sent back at the dearer price leave at the average of 150: the one left is worth
      // 150, and a customer's return of one comes back at 150.
      {"returned at the dearer price",
       {{TxnType::purchaseInvoice, 10, 100}, {TxnType::purchaseInvoice, 10, 200}, {TxnType::purchaseDebitNote, 19, 200},
        {TxnType::saleCreditNote, 1, 250}},
       2, 300},
      // Bought and sent back on one day: the return takes out what they came in at.
      {"bought and returned", {{TxnType::purchaseInvoice, 10, 100}, {TxnType::purchaseDebitNote, 4, 90}}, 6, 600},
      // More sent back than came in: the return takes the whole value and no more; nothing is
      // left worth below zero.
      {"returned beyond what came in",
       {{TxnType::purchaseInvoice, 5, 100}, {TxnType::purchaseDebitNote, 8, 100}}, -3, 0},
  };
  int day = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string item = addItem(std::string("Brass Plate ") + c.name);
    for (const Step& step : c.steps) {
      auto d = spec(step.type, step.qty, step.price);
      d.lines[0].inventoryUuid = item;
      const bool sameDay = step.type == TxnType::purchaseDebitNote && std::string(c.name) == "bought and returned";
      d.date = test::localNoon(2026, 5, 1) + (sameDay ? day - 1 : day) * 86'400'000LL;
      if (!sameDay) ++day;
      saved(d);
    }
    const auto rows = db::RE_ZARIRAROdb().queryRows(
        "SELECT TOTAL(CASE WHEN adj_type = 'INCR' THEN qty ELSE -qty END) AS q, TOTAL(CASE WHEN adj_type = 'INCR' THEN"
        " total_value WHEN module_type = 'PDN' THEN -total_value END) AS v, TOTAL(CASE WHEN adj_type = 'INCR' THEN qty"
        " WHEN module_type = 'PDN' THEN -qty END) AS inq FROM txn_stock_movements WHERE inventory_uuid = ?",
        {item});
    ASSERT_EQ(rows.size(), 1u);
    const double q = asReal(rows[0]["q"]).value_or(0), v = asReal(rows[0]["v"]).value_or(0);
    const double inQty = asReal(rows[0]["inq"]).value_or(0);
    EXPECT_NEAR(q, c.quantity, 1e-9);
    EXPECT_NEAR(inQty > 0 ? q * v / inQty : 0, c.value, 1e-6);
    EXPECT_GE(v, -1e-9);
  }
  // The engine's own figure of the whole stock is theirs added up.
  double total = 0;
  for (const Case& c : cases) total += c.value;
  EXPECT_NEAR(StockMovementDao().getCurrentStockValue(test::localNoon(2026, 5, 31)), total, 1e-6);
}

// A return to the supplier that names its purchase invoice takes its goods out at that invoice's
// cost, for up to what the invoice brought in, and is valued again when the invoice changes; one
// that names no invoice of its party leaves at the average.
TEST_F(Documents, AReturnNamingItsInvoiceLeavesAtThatInvoicesCost) {
  const std::string otherVendor = addParty("Kale Traders", "Vendor");
  enum class Names { number, billNumber, unknownNumber, otherParty };
  enum class Then { nothing, voided, deleted, repriced };
  struct Case {
    const char* name;
    Names names;
    double qty;
    Then then;
    double value;  // the return's stock value at the end
  };
  // Each: 10 bought at 100, then 10 at 200 (vendor bill "VB-…"), then the return at 150.
  const Case cases[] = {
      {"by its number", Names::number, 4, Then::nothing, 800},
      {"by the vendor's bill number", Names::billNumber, 4, Then::nothing, 800},
      {"a number no invoice has", Names::unknownNumber, 4, Then::nothing, 600},
      {"an invoice of another party", Names::otherParty, 4, Then::nothing, 600},
      {"more than the invoice brought in", Names::number, 14, Then::nothing, 10 * 200 + 4 * 150},
      {"the invoice voided afterwards", Names::number, 4, Then::voided, 400},
      {"the invoice deleted afterwards", Names::number, 4, Then::deleted, 400},
      {"the invoice repriced afterwards", Names::number, 4, Then::repriced, 1000},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::string item = addItem("Copper Pipe " + std::to_string(n));
    auto cheap = spec(TxnType::purchaseInvoice, 10, 100);
    cheap.lines[0].inventoryUuid = item;
    cheap.date = test::localNoon(2026, 5, 1);
    saved(cheap);
    auto dear = spec(TxnType::purchaseInvoice, 10, 200);
    dear.lines[0].inventoryUuid = item;
    dear.date = test::localNoon(2026, 5, 2);
    const std::string bill = "VB-" + std::to_string(n);
    auto dearDocument = kv::test::buildDocument(dear);
    static_cast<data::PurchaseInvoiceDetail&>(*dearDocument).typeDetail.vendor_bill_number = bill;
    ASSERT_TRUE(TransactionService().addTransaction(*dearDocument).isSuccess);
    const std::string dearUuid = uuidOf(TxnType::purchaseInvoice, dear.number);

    auto back = spec(TxnType::purchaseDebitNote, c.qty, 150);
    back.lines[0].inventoryUuid = item;
    back.date = test::localNoon(2026, 5, 3);
    back.originalNumber = c.names == Names::billNumber ? bill : c.names == Names::unknownNumber ? "NONE-1" : dear.number;
    back.originalDate = dear.date;
    if (c.names == Names::otherParty) back.partyUuid = otherVendor;
    const std::string backUuid = saved(back);

    if (c.then == Then::voided) {
      ASSERT_TRUE(TransactionService().voidTransaction(dearUuid).isSuccess);
    }
    if (c.then == Then::deleted) {
      ASSERT_TRUE(TransactionService().deleteTransaction(dearUuid).isSuccess);
    }
    if (c.then == Then::repriced) {
      auto edit = dear;
      edit.txnUuid = dearUuid;
      edit.auditUuid = db::Txn_common_journal().select().txn_uuid().equals(dearUuid).toSingleOrDefault().audit_uuid;
      edit.lines[0].unitPrice = 250;
      auto editDocument = kv::test::buildDocument(edit);
      static_cast<data::PurchaseInvoiceDetail&>(*editDocument).typeDetail.vendor_bill_number = bill;
      const auto r = TransactionService().addTransaction(*editDocument);
      ASSERT_TRUE(r.isSuccess) << r.message;
    }
    const auto rows = db::RE_ZARIRAROdb().queryRows(
        "SELECT total_value, unit_price FROM txn_stock_movements WHERE txn_uuid = ? AND inventory_uuid = ?",
        {backUuid, item});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(asReal(rows[0]["total_value"]).value_or(-1), c.value, 1e-6);
    EXPECT_NEAR(asReal(rows[0]["unit_price"]).value_or(-1), c.value / c.qty, 1e-6);
    // Its postings stay at its price.
    const Json credit = db::RE_ZARIRAROdb().queryScalar(
        "SELECT TOTAL(credit_amount) FROM txn_account_postings WHERE txn_uuid = ?", {backUuid});
    EXPECT_NEAR(asReal(credit).value_or(0), c.qty * 150, 1e-6);
  }
}

// A supplier's bill numbers start again each year, so one number can name two invoices. The note
// names the one of the day it gives (the date field keeps the day's midnight, an invoice its time
// of day); with no day given, the latest that came in before the return, never a later one.
TEST_F(Documents, AReturnNamingANumberUsedTwiceTakesTheInvoiceOfItsDay) {
  constexpr std::int64_t hour = 3600 * 1000;
  const std::int64_t lastYear = test::localNoon(2025, 5, 1) + 3 * hour + hour / 2;  // 15:30
  const std::int64_t thisYear = test::localNoon(2026, 5, 1) - 2 * hour;             // 10:00
  struct Case {
    const char* name;
    std::int64_t returnDate;
    std::optional<std::int64_t> namedDay;
    double value;  // 4 units back: 100 each from last year's bill, 200 from this year's
  };
  const Case cases[] = {
      {"last year's day named, returned last year", test::localNoon(2025, 6, 1), test::localNoon(2025, 5, 1) - 12 * hour, 400},
      {"last year's day named, returned this year", test::localNoon(2026, 6, 1), test::localNoon(2025, 5, 1) - 12 * hour, 400},
      {"this year's day named", test::localNoon(2026, 6, 1), test::localNoon(2026, 5, 1) - 12 * hour, 800},
      {"no day named, returned last year", test::localNoon(2025, 6, 1), std::nullopt, 400},
      {"no day named, returned this year", test::localNoon(2026, 6, 1), std::nullopt, 800},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::string item = addItem("Brass Valve " + std::to_string(n));
    const std::string bill = "VB-7/" + std::to_string(n);
    for (const auto& [date, price] : {std::pair{lastYear, 100.0}, std::pair{thisYear, 200.0}}) {
      auto bought = spec(TxnType::purchaseInvoice, 10, price);
      bought.lines[0].inventoryUuid = item;
      bought.date = date;
      auto document = kv::test::buildDocument(bought);
      static_cast<data::PurchaseInvoiceDetail&>(*document).typeDetail.vendor_bill_number = bill;
      const auto r = TransactionService().addTransaction(*document);
      ASSERT_TRUE(r.isSuccess) << r.message;
    }
    auto back = spec(TxnType::purchaseDebitNote, 4, 150);
    back.lines[0].inventoryUuid = item;
    back.date = c.returnDate;
    back.originalNumber = bill;
    back.originalDate = c.namedDay;
    const std::string backUuid = saved(back);
    const Json value = db::RE_ZARIRAROdb().queryScalar(
        "SELECT total_value FROM txn_stock_movements WHERE txn_uuid = ? AND inventory_uuid = ?", {backUuid, item});
    EXPECT_NEAR(asReal(value).value_or(-1), c.value, 1e-6);
  }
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

  // Nothing came in before the return: it comes back at the item's purchase price; without one,
  // at the average of what comes in later; an item never bought at all comes back at 0.
  struct Case {
    const char* name;
    std::optional<double> purchasePrice;
    std::optional<double> laterPurchase;  // 4 bought at this price a day after the return
    double unit;
  };
  const Case cases[] = {{"purchase price", 75, 90, 75}, {"later purchase", std::nullopt, 90, 90}, {"never bought", std::nullopt, std::nullopt, 0}};
  for (const Case& c : cases) {
    const std::string item = addItem(std::string("Copper Wire ") + c.name);
    if (c.purchasePrice)
      data::executeMultipleWrites(
          {{"INSERT INTO inventory_sales_purchase_details (uuid, unit_price) VALUES (?, ?)", {"pd-" + item, *c.purchasePrice}},
           {"UPDATE inventory SET purchase_details_uuid = ? WHERE uuid = ?", {"pd-" + item, item}}});
    if (c.laterPurchase) {
      auto later = spec(TxnType::purchaseInvoice, 4, *c.laterPurchase);
      later.lines[0].inventoryUuid = item;
      later.date = test::localNoon(2026, 6, 2);
      saved(later);
    }
    auto unbought = spec(TxnType::saleCreditNote, 2, 300);
    unbought.lines[0].inventoryUuid = item;
    auto in = movements(saved(unbought));
    ASSERT_EQ(in.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(*in[0].unit_price, c.unit) << c.name;
    EXPECT_DOUBLE_EQ(*in[0].total_value, 2 * c.unit) << c.name;
  }
  auto withoutItems = spec(TxnType::saleCreditNote, 2, 300);
  withoutItems.withItems = false;
  const std::string plain = saved(withoutItems);
  EXPECT_TRUE(movements(plain).empty());
  EXPECT_FALSE(test::postingsOf(plain).empty());
}

// A sale return's cost follows the item's opening stock and purchase price as they are edited:
// the opening stock's price while it is the only stock-in before the return, the purchase price
// once there is none; a later return to the supplier follows both.
TEST_F(Documents, ReturnsAreValuedAgainWhenTheItemsOpeningOrPurchasePriceIsEdited) {
  data::InventoryDetail d;
  d.name = "Brass Tap";
  d.code = "BT-1";
  d.is_product = true;
  d.purchase_details.unit_price = 60;
  d.stock_details.opening_balance = 10;
  d.stock_details.unit_price = 50;
  d.stock_details.opening_date = test::localNoon(2026, 4, 1);
  ASSERT_TRUE(data::InventoryService::addInventory(d).isSuccess);
  const std::string item =
      asText(db::RE_ZARIRAROdb().queryScalar("SELECT uuid FROM inventory WHERE code = 'BT-1'")).value_or("");
  auto note = spec(TxnType::saleCreditNote, 2, 300);
  note.lines[0].inventoryUuid = item;
  note.lines[0].itemName = "Brass Tap";
  note.date = test::localNoon(2026, 5, 1);
  const std::string returned = saved(note);
  const auto valueOf = [&] {
    const auto rows = movements(returned);
    return rows.size() == 1 ? rows[0].total_value.value_or(-1) : -1.0;
  };
  EXPECT_DOUBLE_EQ(valueOf(), 100);
  // 4 sent back to the supplier at 999 later: at the average of the 12 in before them (50).
  auto back = spec(TxnType::purchaseDebitNote, 4, 999);
  back.lines[0].inventoryUuid = item;
  back.lines[0].itemName = "Brass Tap";
  back.date = test::localNoon(2026, 6, 10);
  const std::string sentBack = saved(back);
  const auto sentBackValue = [&] {
    const auto rows = movements(sentBack);
    return rows.size() == 1 ? rows[0].total_value.value_or(-1) : -1.0;
  };
  EXPECT_DOUBLE_EQ(sentBackValue(), 200);

  struct Step {
    const char* name;
    double openingQty, openingPrice, purchasePrice, value, sentBack;
  };
  // With the opening removed only the 2 returned by the customer came in: the 4 sent back take
  // their value and no more.
  for (const Step& s : {Step{"opening price edited", 10, 80, 60, 160, 320}, Step{"opening removed", 0, 80, 60, 120, 120},
                        Step{"purchase price edited", 0, 80, 75, 150, 150}}) {
    auto stored = *data::InventoryService::getInventoryInitialData(item).dataClass;
    stored.stock_details.opening_balance = s.openingQty;
    stored.stock_details.unit_price = s.openingPrice;
    stored.purchase_details.unit_price = s.purchasePrice;
    const auto r = data::InventoryService::addInventory(stored);
    ASSERT_TRUE(r.isSuccess) << s.name << ": " << r.message;
    EXPECT_DOUBLE_EQ(valueOf(), s.value) << s.name;
    EXPECT_NEAR(sentBackValue(), s.sentBack, 1e-9) << s.name;
    // The stock's value follows: 2 returned at their cost, plus the opening stock.
    EXPECT_NEAR(data::itemStockAsOn(item, test::localNoon(2026, 6, 1)).value.value_or(-1),
                s.value + s.openingQty * s.openingPrice, 1e-9)
        << s.name;
  }
}

// The stock a sale would take below zero, asked before it is saved: named with what is in stock
// without the document and what goes out; an edit that goes no further below zero than the stored
// sale is not named again.
TEST_F(Documents, ASaleNamesTheStockItTakesFurtherBelowZero) {
  auto bought = spec(TxnType::purchaseInvoice, 16, 100);
  bought.date = test::localNoon(2026, 5, 1);
  saved(bought);
  auto sale = spec(TxnType::saleInvoice, 20, 200);
  const std::string stored = saved(sale);
  const std::int64_t now = test::localNoon(2026, 7, 1);
  struct Case {
    const char* name;
    std::string item;
    double qty;
    bool edit;
    std::string said;
  };
  const Case cases[] = {
      {"a new sale beyond stock", product_, 20, false, "Stock of Steel Rod (-4 in stock, 20 going out) goes below zero."},
      {"a new sale within stock", product_, 0, false, ""},
      {"the stored sale as it is", product_, 20, true, ""},
      {"the stored sale taking less", product_, 18, true, ""},
      {"the stored sale taking more", product_, 25, true, "Stock of Steel Rod (16 in stock, 25 going out) goes below zero."},
      {"a service", service_, 50, false, ""},
  };
  for (const Case& c : cases) {
    const auto found = data::stockShortfalls({{c.item, c.qty}}, sale.date, now,
                                             c.edit ? std::optional<std::string>(stored) : std::nullopt);
    EXPECT_EQ(data::shortfallMessage(found), c.said) << c.name;
  }
}

// The average value of the increases before an instant, as the movements give it by plain SQL.
TEST_F(Documents, TheAverageValueBeforeAnInstantIsThatOfTheMovementsBeforeIt) {
  // Purchases and sales over several days, two on one day, one voided and one deleted after
  // saving, a quantity with many decimals; besides them rows dated with text and undated.
  std::vector<std::int64_t> instants;
  const double prices[] = {100, 140.35, 99.999, 1000, 7.125, 333.33};
  for (int i = 0; i < 6; ++i) {
    auto d = spec(i == 2 ? TxnType::saleInvoice : TxnType::purchaseInvoice, 3.5 + i * 1.333, prices[i]);
    d.date = test::localNoon(2026, 5, 1 + i / 2 * 3) + i % 2 * 3'600'000;
    const std::string uuid = saved(d);
    instants.push_back(d.date);
    if (i == 3) {
      ASSERT_TRUE(TransactionService().voidTransaction(uuid).isSuccess);
    }
    if (i == 4) {
      ASSERT_TRUE(TransactionService().deleteTransaction(uuid).isSuccess);
    }
  }
  const std::string business = *data::selectedBusinessUuid();
  data::executeMultipleWrites({
      {"INSERT INTO txn_stock_movements (business_uuid, inventory_uuid, adj_type, qty, total_value, date) VALUES "
       "(?, ?, 'INCR', 5, 999, NULL), (?, ?, 'INCR', 7, 70, 'yesterday')",
       {business, product_, business, product_}},
  });
  // Undated opening stock counts from the books' start; a row dated with text never counts.
  const auto plain = [&](std::int64_t at) {
    const Json v = db::RE_ZARIRAROdb().queryScalar(
        "SELECT SUM(CASE WHEN adj_type = 'INCR' THEN total_value ELSE 0 END) / SUM(CASE WHEN adj_type = 'INCR' THEN "
        "qty ELSE 0 END) FROM txn_stock_movements WHERE (date < ? OR date IS NULL) AND inventory_uuid = ?",
        {at, product_});
    return v.is_null() ? 0.0 : v.get<double>();
  };
  std::vector<std::int64_t> cuts = {0, test::localNoon(2027, 1, 1)};
  for (const auto at : instants)
    for (const std::int64_t step : {-86'400'000LL, -1LL, 0LL, 1LL}) cuts.push_back(at + step);
  // Midnights (UTC days) around the movements too.
  for (const auto at : instants) cuts.push_back(db::dayOf(at) * db::kDayMillis), cuts.push_back(db::dayOf(at) * db::kDayMillis - 1);
  for (const auto cut : cuts) {
    const double expected = plain(cut);
    EXPECT_NEAR(StockMovementDao::averageUnitValueBefore(product_, cut), expected, 1e-9 * std::max(1.0, std::abs(expected)))
        << cut;
  }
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

// A line's stored row is the row its map gives, whatever the line holds or leaves empty.
TEST(LineRecord, IsTheRowTheLinesMapGives) {
  using data::FlatPercentageOptions;
  using data::ItcClaimedOptions;
  using data::TaxType;
  std::vector<data::CommonLineItems> lines(1);  // the first leaves everything empty
  const ItcClaimedOptions itc[] = {ItcClaimedOptions::notSelected, ItcClaimedOptions::inputGoods,
                                   ItcClaimedOptions::inputServices, ItcClaimedOptions::capitalGoods,
                                   ItcClaimedOptions::inEligible, ItcClaimedOptions::blockedCredit};
  for (int i = 0; i < 6; ++i) {
    data::CommonLineItems l;
    double v = 1.25 * (i + 1);
    for (auto* amount : {&l.add_cess, &l.cess, &l.delivery_unit_charge, &l.discount_value, &l.free_qty,
                         &l.freight_unit_charge, &l.gst_amount, &l.gst_rate, &l.itc_claim_value, &l.qty, &l.subtotal,
                         &l.cessAmount, &l.total_amount, &l.total_cess_amount, &l.total_delivery_amount,
                         &l.total_discount_amount, &l.total_freight_amount, &l.total_itc_claimed, &l.unit_price,
                         &l.taxable_amount})
      *amount = (v += 0.5);
    int n = 0;
    for (auto* text : {&l.txn_uuid, &l.uuid, &l.account_uuid, &l.barcode, &l.description, &l.expense_item_type,
                       &l.expense_type_uuid, &l.gst_rate_uuid, &l.inventory_uuid, &l.unit_uuid, &l.item_name,
                       &l.hsn_sac_code})
      *text = "t" + std::to_string(i) + "-" + std::to_string(n++) + (i == 2 ? "'; --" : "");
    l.cess_type = i % 2 ? FlatPercentageOptions::flat : FlatPercentageOptions::percentage;
    l.discount_type = i % 2 ? FlatPercentageOptions::percentage : FlatPercentageOptions::flat;
    l.tax_type = i % 2 ? TaxType::withTax : TaxType::withOutTax;
    l.itc_eligibility = itc[i];
    if (i == 3) l.qty = 0.0;  // a zero is a value, not a default
    if (i == 4) l.unit_uuid.reset(), l.tax_type.reset(), l.qty.reset();  // some empty among given ones
    lines.push_back(l);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto record = lineRecord(lines[i]);
    EXPECT_EQ(record.toMap(), db::Txn_common_line_item::fromMap(lines[i].toMap()).toMap()) << i;
    // Its insert puts each value in its own column's place.
    const auto expected = data::getInsertQuery(db::Txn_common_line_item::kTableName, record.toMap());
    const auto made = recordInsert(record);
    EXPECT_EQ(made.sql, expected.sql) << i;
    EXPECT_EQ(Json(made.args), Json(expected.args)) << i;
  }
}

// A kind's detail row inserted from its record's values is the insert of the record's map.
template <class R>
void expectRecordInsertIsTheMapsInsert() {
  Json map = R().toMap();
  int n = 0;
  for (auto it = map.begin(); it != map.end(); ++it, ++n)
    if (it.key() != "id") it.value() = n % 3 == 0 ? Json(n + 0.25) : n % 3 == 1 ? Json(n) : Json("d" + std::to_string(n) + "'");
  const R record = R::fromMap(map);
  const auto expected = data::getInsertQuery(R::kTableName, record.toMap());
  const auto made = recordInsert(record);
  EXPECT_EQ(made.sql, expected.sql) << R::kTableName;
  EXPECT_EQ(Json(made.args), Json(expected.args)) << R::kTableName;
}

TEST(DetailRecord, IsInsertedAsItsMapWouldBe) {
  expectRecordInsertIsTheMapsInsert<db::Txn_sales_invoice>();
  expectRecordInsertIsTheMapsInsert<db::Txn_sales_order>();
  expectRecordInsertIsTheMapsInsert<db::Txn_sales_quotation>();
  expectRecordInsertIsTheMapsInsert<db::Txn_sales_challan>();
  expectRecordInsertIsTheMapsInsert<db::Txn_sales_credit_debit_note>();
  expectRecordInsertIsTheMapsInsert<db::Txn_purchase_invoice>();
  expectRecordInsertIsTheMapsInsert<db::Txn_purchase_order>();
  expectRecordInsertIsTheMapsInsert<db::Txn_purchase_credit_debit_note>();
  expectRecordInsertIsTheMapsInsert<db::Txn_expense>();
}

// A header's stored row is the row its map gives: with everything given, nothing given, and
// given empties, zeros and falses.
TEST(HeaderRecord, IsTheRowTheHeadersMapGives) {
  using data::FlatPercentageOptions;
  std::vector<data::CommonJournal> headers(2);  // a new header's defaults; then nothing given at all
  auto& bare = headers[1];
  bare.is_cash.reset(), bare.is_reverse_charge.reset(), bare.txn_discount_type.reset();
  for (int i = 0; i < 3; ++i) {
    data::CommonJournal h;
    int n = 0;
    for (auto* text : {&h.txn_uuid, &h.audit_uuid, &h.txn_number, &h.module_type, &h.module_sub_type, &h.party_uuid,
                       &h.payment_term_uuid, &h.company_gstin, &h.party_gstin, &h.party_name, &h.party_phone,
                       &h.ship_add_uuid, &h.notes, &h.bank_details_uuid, &h.txn_status, &h.party_pan})
      *text = i == 1 ? "" : "h" + std::to_string(i) + "-" + std::to_string(n++) + (i == 2 ? "'; --" : "");
    double v = 0.75 * i;
    for (auto* amount : {&h.txn_discount_value, &h.txn_discount_amount, &h.round_off, &h.txn_amount, &h.balance_due,
                         &h.total_itc_claimed, &h.total_qty, &h.total_tax_amount, &h.total_taxable_amount,
                         &h.total_reverse_charge, &h.total_cess_amount, &h.sub_total, &h.total_discount, &h.other_charge})
      *amount = (v -= 0.5);
    for (auto* number : {&h.base_txn_number, &h.due_date, &h.place_of_supply}) *number = i == 1 ? 0 : 7 + i;
    for (auto* flag : {&h.is_cash, &h.is_tax_details, &h.is_hsn_sac_details, &h.is_reverse_charge, &h.is_igst})
      *flag = i != 1;
    h.txn_discount_type = i == 2 ? FlatPercentageOptions::percentage : FlatPercentageOptions::flat;
    h.txn_date = 1700000000000 + i;
    headers.push_back(h);
  }
  // The full header gives every field its map has: a field added to the header is compared too.
  const Json full = headers.back().toMap();
  for (const auto& [key, value] : full.items()) EXPECT_FALSE(value.is_null()) << key;
  for (std::size_t i = 0; i < headers.size(); ++i)
    EXPECT_EQ(headerRecord(headers[i]).toMap(), db::Txn_common_journal::fromMap(headers[i].toMap()).toMap()) << i;
}

}  // namespace
}  // namespace kv::ledger

namespace kv::ledger {
namespace {

class DocumentService : public Documents {
 protected:
  static std::int64_t rowsOf(const char* table) {
    return db::RE_ZARIRAROdb().queryScalar(std::string("SELECT COUNT(*) FROM ") + table).get<std::int64_t>();
  }
};

TEST_F(DocumentService, ANumberIsRefusedWhileADocumentOfTheKindHoldsIt) {
  TransactionService service;
  auto first = spec(TxnType::purchaseInvoice, 1, 100);
  first.number = "P-1";
  auto r = save(first);
  EXPECT_EQ(r.message, "Purchase Invoice saved successfully");
  const std::string uuid = uuidOf(TxnType::purchaseInvoice, "P-1");

  auto twin = spec(TxnType::purchaseInvoice, 1, 200);
  twin.number = "P-1";
  EXPECT_EQ(save(twin).message, "Purchase Invoice already exists with same txn number");
  ASSERT_TRUE(service.voidTransaction(uuid).isSuccess);
  EXPECT_FALSE(save(twin).isSuccess) << "a voided document keeps its number";

  // Its own number is no duplicate when the document is saved again.
  auto edit = spec(TxnType::purchaseInvoice, 1, 150);
  edit.number = "P-1";
  edit.txnUuid = uuid;
  edit.auditUuid = header(uuid).audit_uuid;
  EXPECT_EQ(save(edit).message, "Purchase Invoice updated successfully");

  // A deleted document frees its number; another kind never held it.
  ASSERT_TRUE(service.deleteTransaction(uuid).isSuccess);
  EXPECT_TRUE(save(twin).isSuccess);
  auto sale = spec(TxnType::saleInvoice, 1, 100);
  sale.number = "P-1";
  EXPECT_EQ(save(sale).message, "Sales Invoice saved successfully");
}

TEST_F(DocumentService, AnEditRewritesTheDocumentInPlace) {
  auto d = spec(TxnType::saleInvoice, 2, 100, 18);
  const std::string uuid = saved(d);
  const auto detailId = db::Txn_sales_invoice().select().txn_uuid().equals(uuid).toSingle()->id;

  d.txnUuid = uuid;
  d.auditUuid = header(uuid).audit_uuid;
  d.lines[0].qty = 3;
  d.lines.push_back(d.lines[0]);
  ASSERT_TRUE(save(d).isSuccess);
  EXPECT_EQ(db::Txn_common_journal().select().txn_uuid().equals(uuid).toCount(), 1);
  EXPECT_EQ(db::Txn_sales_invoice().select().txn_uuid().equals(uuid).toSingle()->id, detailId);
  EXPECT_EQ(db::Txn_common_line_item().select().txn_uuid().equals(uuid).toCount(), 2);
  EXPECT_EQ(movements(uuid).size(), 2u);
  EXPECT_DOUBLE_EQ(*header(uuid).txn_amount, 708);
  EXPECT_EQ(test::postingsOf(uuid)[0], (PostingRow{"Ravi Stores", 708, 0}));
}

// A saved header says what its postings hold, its other charge too; and lines worth something
// that come to nothing at the business's places are refused, not saved as a document of 0.
TEST_F(DocumentService, AHeaderHoldsItsPostingsAndLinesWorthSomethingAreNeverSavedAsNothing) {
  struct Case {
    const char* name;
    int places;
    double qty, price, gst, otherCharge, discount;
    const char* refusal;  // none: saved
    double amount;
  } cases[] = {
      {"a charge in thousandths at two places", 2, 1, 100, 0, 10.123, 0, nullptr, 110.12},
      {"three lines of 0.05 at 18 % at no places", 0, 3, 0.05, 18, 0, 0,
       "The total is 0 at 0 decimal places, while the items come to 0.177", 0},
      {"three lines of 0.2 at no places", 0, 3, 0.2, 0, 0, 0, nullptr, 1},
      {"a discount of the whole at two places", 2, 1, 100, 0, 0, 100, nullptr, 0},
  };
  const AccountRoles roles = AccountRoles::load("INV");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", c.places}}, "business_uuid",
                                                             db_.businessUuid, "setting_financial")});
    selectBusiness(db_.businessUuid);
    auto d = spec(TxnType::saleInvoice, c.qty, c.price, c.gst);
    d.otherCharge = c.otherCharge;
    d.discount = c.discount;
    const std::int64_t before = rowsOf("txn_common_journal");
    const auto r = save(d);
    if (c.refusal) {
      EXPECT_FALSE(r.isSuccess);
      EXPECT_EQ(r.message, c.refusal);
      EXPECT_EQ(rowsOf("txn_common_journal"), before);
      continue;
    }
    ASSERT_TRUE(r.isSuccess) << r.message;
    const std::string uuid = uuidOf(TxnType::saleInvoice, d.number);
    const auto h = header(uuid);
    EXPECT_EQ(h.txn_amount, c.amount);
    const Json charged = db::RE_ZARIRAROdb().queryScalar(
        "SELECT TOTAL(credit_amount - debit_amount) FROM txn_account_postings WHERE txn_uuid = ? AND account_uuid = ?",
        {uuid, roles.account("addChargeAc")});
    EXPECT_EQ(h.other_charge.value_or(0), asReal(charged).value_or(-1));
  }
}

TEST_F(DocumentService, TheCloudRecordComesFirstAndHoldsTheStatementsAndTheDocument) {
  auto d = spec(TxnType::saleInvoice, 1, 100);
  d.lines[0].itemName = "Rod 'A' grade";
  auto record = kv::test::buildDocument(d);
  record->txnCommonJournal.notes = "Mother's order";
  ASSERT_TRUE(TransactionService().addTransaction(*record).isSuccess);
  const std::string uuid = uuidOf(TxnType::saleInvoice, d.number);

  ASSERT_TRUE(cloud_);
  auto doc = cloud_->document({"users", db_.userUuid, "transactions", uuid});
  ASSERT_TRUE(doc);
  const Json& queries = (*doc)["queries"];
  ASSERT_GT(queries.size(), 5u);
  EXPECT_EQ(queries.back(), uuid);
  EXPECT_EQ(queries[0].get<std::string>().rfind("INSERT INTO kv_audit_fields", 0), 0u);
  bool quoted = false;
  for (const auto& q : queries) quoted = quoted || q.get<std::string>().find("'Mother''s order'") != std::string::npos;
  EXPECT_TRUE(quoted);
  EXPECT_TRUE((*doc)["data"]["txn_common_journal"]["txn_uuid"].is_null());
  EXPECT_TRUE((*doc)["data"].contains("txn_sales_invoice"));
  EXPECT_EQ(header(uuid).notes, "Mother's order");

  // A store that cannot be reached: the error is reported and nothing is written locally.
  const auto journals = rowsOf("txn_common_journal"), audits = rowsOf("kv_audit_fields"), postings = rowsOf("txn_account_postings");
  useCloudStore(std::make_shared<platform::FailingCloudDocumentStore>("The cloud store cannot be reached", true));
  auto offline = spec(TxnType::saleInvoice, 1, 100);
  offline.paid = {{cashAccount().first, cashAccount().second, "Cash in Hand", 50}};
  auto r = save(offline);
  EXPECT_FALSE(r.isSuccess);
  EXPECT_EQ(r.message, "The cloud store cannot be reached");
  EXPECT_EQ(rowsOf("txn_common_journal"), journals);
  EXPECT_EQ(rowsOf("kv_audit_fields"), audits);
  EXPECT_EQ(rowsOf("txn_account_postings"), postings);
}

TEST_F(DocumentService, VoidingRemovesTheBooksEffectButKeepsTheDocument) {
  const std::string uuid = saved(spec(TxnType::saleInvoice, 2, 100, 18));
  auto r = TransactionService().voidTransaction(uuid);
  EXPECT_EQ(r.message, "Transaction voided successfully");
  EXPECT_EQ(header(uuid).txn_status, "TRVD");
  EXPECT_TRUE(test::postingsOf(uuid).empty());
  EXPECT_TRUE(movements(uuid).empty());
  EXPECT_EQ(db::Txn_common_line_item().select().txn_uuid().equals(uuid).toCount(), 1);
  // An unknown uuid, or voiding again, is a failure (the refusals are tested with the guards).
  EXPECT_EQ(TransactionService().voidTransaction("no-such-document").message, "Transaction not found");
  EXPECT_EQ(TransactionService().voidTransaction(uuid).message, "Transaction is already voided");
}

TEST_F(DocumentService, VendorBankDetailsAreStoredOrDetached) {
  auto d = spec(TxnType::purchaseInvoice, 1, 100);
  auto record = kv::test::buildDocument(d);
  data::GlobalDetails bank;
  bank.bank_name = "State Bank";
  bank.account_holder_name = "Mehta Supplies";
  bank.account_number = "001234";
  bank.ifsc_code = "SBIN0001234";
  record->bankDetails = bank;
  ASSERT_TRUE(TransactionService().addTransaction(*record).isSuccess);
  const std::string uuid = uuidOf(TxnType::purchaseInvoice, d.number);
  const auto bankUuid = header(uuid).bank_details_uuid;
  ASSERT_TRUE(bankUuid && !bankUuid->empty());
  EXPECT_EQ(db::Global_bank_detail().select().uuid().equals(*bankUuid).toSingle()->account_number, "001234");

  // Saved again with the IFSC code cleared: the document lets go of the row, which stays.
  auto again = kv::test::buildDocument(d);
  again->txnCommonJournal.txn_uuid = uuid;
  again->txnCommonJournal.audit_uuid = header(uuid).audit_uuid;
  again->txnCommonJournal.bank_details_uuid = bankUuid;
  bank.uuid = bankUuid;
  bank.ifsc_code.reset();
  again->bankDetails = bank;
  ASSERT_TRUE(TransactionService().addTransaction(*again).isSuccess);
  EXPECT_EQ(header(uuid).bank_details_uuid, "");
  EXPECT_EQ(db::Global_bank_detail().select().uuid().equals(*bankUuid).toCount(), 1);

  // Incomplete new details store nothing.
  auto third = spec(TxnType::purchaseInvoice, 1, 100);
  auto partial = kv::test::buildDocument(third);
  data::GlobalDetails onlyName;
  onlyName.bank_name = "";
  partial->bankDetails = onlyName;
  const auto banks = db::Global_bank_detail().select().toCount();
  ASSERT_TRUE(TransactionService().addTransaction(*partial).isSuccess);
  EXPECT_EQ(db::Global_bank_detail().select().toCount(), banks);
}

TEST_F(DocumentService, ListingTextsAndFilters) {
  TransactionService service;
  auto credit = spec(TxnType::saleInvoice, 1, 100);
  credit.dueDate.reset();
  const std::string creditUuid = saved(credit);
  auto cash = spec(TxnType::saleInvoice, 1, 100);
  cash.cash = true;
  cash.date = test::localNoon(2026, 6, 3);
  cash.dueDate = test::localNoon(2026, 7, 3);
  const std::string cashUuid = saved(cash);
  ASSERT_TRUE(service.voidTransaction(cashUuid).isSuccess);
  auto gone = spec(TxnType::saleInvoice, 1, 100);
  ASSERT_TRUE(service.deleteTransaction(saved(gone)).isSuccess);

  auto listing = service.getTransactionListing("INV");
  EXPECT_EQ(listing.message, "Transactions fetched");
  const Json rows = listing.data["data"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["txn_uuid"], cashUuid);  // newest first
  EXPECT_EQ(rows[0]["txn_status"], "Void");
  EXPECT_EQ(rows[0]["mode_of_payment"], "Cash");
  EXPECT_EQ(rows[0]["due_date"], test::localNoon(2026, 7, 3));
  EXPECT_EQ(rows[1]["txn_status"], "Approved");
  EXPECT_EQ(rows[1]["mode_of_payment"], "Credit");
  EXPECT_EQ(rows[1]["due_date"], rows[1]["txn_date"]);
  EXPECT_EQ(rows[1]["party_name"], "Ravi Stores");
  EXPECT_EQ(rows[1]["type"], "B2C");
  EXPECT_EQ(listing.data["filters"], Json::array({"Approved", "Partially Paid", "Paid", "Void"}));
  const auto item = CommonDisplayItems::fromMap(rows[1]);
  EXPECT_FALSE(item.is_gst);
  EXPECT_EQ(item.txn_uuid, creditUuid);

  // Orders expire; an expense says whether it is a GST expense.
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>(test::localNoon(2026, 6, 10) * 1000));
  auto record = kv::test::buildDocument(spec(TxnType::saleOrder, 1, 100));
  static_cast<data::SaleOrderDetail&>(*record).typeDetail.expriy_date = test::localNoon(2026, 6, 5);
  ASSERT_TRUE(service.addTransaction(*record).isSuccess);
  ASSERT_TRUE(save(spec(TxnType::saleOrder, 1, 100)).isSuccess);
  const Json orders = service.getTransactionListing("SOR").data["data"];
  ASSERT_EQ(orders.size(), 2u);
  std::multiset<std::string> statuses{orders[0]["txn_status"].get<std::string>(), orders[1]["txn_status"].get<std::string>()};
  EXPECT_EQ(statuses, (std::multiset<std::string>{"Approved", "Expired"}));
  EXPECT_EQ(service.getTransactionListing("SOR").data["filters"], Json::array({"Approved", "Expired", "Void"}));
  ASSERT_TRUE(save(spec(TxnType::expense, 1, 100)).isSuccess);
  const auto expenses = service.getTransactionListing("EXP");
  EXPECT_EQ(expenses.data["data"][0]["is_gst"], true);
  EXPECT_EQ(expenses.data["filters"], Json::array({"Approved", "Partially Paid", "Paid", "GST", "Non-GST", "Void"}));
  EXPECT_EQ(service.getTransactionListing("PBL").data["data"], Json::array());
}

class TwoBusinesses : public test::TwoBusinessTest {};

TEST_F(TwoBusinesses, NumbersDuplicatesAndListingsStayInTheirBusiness) {
  auto saveFirst = [&](const std::string& number) {
    kv::test::DocumentSpec d;
    d.type = TxnType::saleInvoice;
    d.number = number;
    d.baseNumber = 1;
    d.partyUuid = addParty("Ravi Stores");
    kv::test::LineSpec l;
    l.inventoryUuid = addItem("Rod");
    l.accountUuid = ledgerNamed("Sales");
    l.unitPrice = 100;
    d.lines.push_back(l);
    return TransactionService().addTransaction(*kv::test::buildDocument(d));
  };
  ASSERT_TRUE(saveFirst("1").isSuccess);
  EXPECT_EQ(SeriesSettingService().generateTxnNumber("INV").number, "2");

  selectBusiness(db_.secondBusinessUuid);
  EXPECT_EQ(SeriesSettingService().generateTxnNumber("INV").number, "1");
  EXPECT_TRUE(TransactionService().getTransactionListing("INV").data["data"].empty());
  auto r = saveFirst("1");
  ASSERT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(TransactionService().getTransactionListing("INV").data["data"].size(), 1u);
  // The postings went to this business's own ledgers.
  const std::string uuid = TransactionService().getTransactionListing("INV").data["data"][0]["txn_uuid"];
  const Json business = db::RE_ZARIRAROdb().queryScalar(
      "SELECT DISTINCT a.business_uuid FROM txn_account_postings p JOIN chart_of_accounts a ON a.uuid = p.account_uuid "
      "WHERE p.txn_uuid = ?",
      {uuid});
  EXPECT_EQ(business, db_.secondBusinessUuid);
}

}  // namespace
}  // namespace kv::ledger

namespace kv::ledger {
namespace {

class OnTheFly : public Documents {};

TEST_F(OnTheFly, APartyAndItemsTypedOnADocumentAreMadeInItsBatch) {
  auto d = spec(TxnType::saleInvoice, 2, 500, 18);
  d.partyUuid.reset();
  d.partyName = "Nisha's Boutique";
  d.lines[0].inventoryUuid.reset();
  d.lines[0].itemName = "Silk Saree";
  d.lines.push_back(d.lines[0]);
  d.lines[1].itemName = "Cotton Saree";
  const auto [cash, cashLedger] = cashAccount();
  d.paid = {{cash, cashLedger, "Cash in Hand", 100}};
  const std::string uuid = saved(d);

  const auto party = db::Party().select().name().equals("Nisha's Boutique").toSingle();
  ASSERT_TRUE(party);
  EXPECT_EQ(party->primary_type, "Customer");
  EXPECT_EQ(header(uuid).party_uuid, party->uuid);
  const auto postings = test::postingsOf(uuid);
  ASSERT_FALSE(postings.empty());
  EXPECT_EQ(postings[0], (PostingRow{"Nisha's Boutique", 2360, 0}));
  const auto code = db::RE_ZARIRAROdb().queryScalar(
      "SELECT master_account_code FROM txn_account_postings WHERE txn_uuid = ? ORDER BY id", {uuid});
  EXPECT_EQ(code, "ASST");

  // The receipt settles the new party's ledger.
  const auto line = db::Txn_bank_payment_receipt_line().select().aganist_txn_uuid().equals(uuid).toSingle();
  ASSERT_TRUE(line);
  EXPECT_EQ(test::postingsOf(*line->pay_txn_uuid)[0], (PostingRow{"Nisha's Boutique", 0, 100}));

  // Two new products with codes of their own, moving stock.
  const auto lines = db::Txn_common_line_item().select().txn_uuid().equals(uuid).toList();
  ASSERT_EQ(lines.size(), 2u);
  const auto first = db::Inventory().select().uuid().equals(*lines[0].inventory_uuid).toSingle();
  const auto second = db::Inventory().select().uuid().equals(*lines[1].inventory_uuid).toSingle();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name, "Silk Saree");
  EXPECT_NE(first->code, second->code);
  EXPECT_EQ(movements(uuid).size(), 2u);

  // The party's statements come right after the document's audit row.
  const auto queries = (*cloud_->document({"users", db_.userUuid, "transactions", uuid}))["queries"];
  EXPECT_EQ(queries[1].get<std::string>().rfind("INSERT INTO kv_audit_fields", 0), 0u);
  EXPECT_EQ(queries[2].get<std::string>().rfind("INSERT INTO chart_of_accounts", 0), 0u);
  EXPECT_EQ(queries[3].get<std::string>().rfind("INSERT INTO party", 0), 0u);
}

TEST_F(OnTheFly, ExpenseLinesMakeOnlyServices) {
  auto d = spec(TxnType::expense, 1, 300);
  d.lines[0].expenseItemType = "Account";
  d.lines.push_back(d.lines[0]);
  d.lines[1].expenseItemType = "Service";
  d.lines[1].itemName = "Cleaning";
  const auto items = db::Inventory().select().toCount();
  const std::string uuid = saved(d);
  EXPECT_EQ(db::Inventory().select().toCount(), items + 1);
  const auto lines = db::Txn_common_line_item().select().txn_uuid().equals(uuid).toList();
  EXPECT_FALSE(lines[0].inventory_uuid);
  ASSERT_TRUE(lines[1].inventory_uuid);
  EXPECT_EQ(db::Inventory().select().uuid().equals(*lines[1].inventory_uuid).toSingle()->is_product, 0);
}

TEST_F(OnTheFly, AnEditorOpensWithPickersTheNextNumberAndTheStoredDocument) {
  TransactionService service;
  auto fresh = service.getInitialTransactionData(std::nullopt, TxnType::purchaseInvoice);
  ASSERT_TRUE(fresh.isSuccess) << fresh.message;
  EXPECT_EQ(fresh.message, "Data Fetched");
  EXPECT_EQ(fresh.data["txn_number"], (Json{{"number", "1"}, {"base_number", 0}}));
  EXPECT_EQ(fresh.data["cash_bank_accounts"].size(), 1u);
  EXPECT_FALSE(fresh.data.contains("parties"));  // the editor reads its parties packed
  EXPECT_FALSE(fresh.dataClass);

  auto d = spec(TxnType::purchaseInvoice, 3, 100, 18, true);
  const std::string uuid = saved(d);
  auto stored = service.getInitialTransactionData(uuid, TxnType::purchaseInvoice);
  ASSERT_TRUE(stored.isSuccess) << stored.message;
  EXPECT_EQ(stored.data["txn_number"], (Json{{"number", d.number}, {"base_number", d.baseNumber}}));
  ASSERT_TRUE(stored.dataClass && *stored.dataClass);
  auto* purchase = dynamic_cast<data::PurchaseInvoiceDetail*>(stored.dataClass->get());
  ASSERT_TRUE(purchase);
  EXPECT_EQ(purchase->txnCommonJournal.txn_uuid, uuid);
  ASSERT_EQ(purchase->txnCommonLineItems.size(), 1u);
  EXPECT_EQ(purchase->txnCommonLineItems[0].item_name, "Steel Rod");
  EXPECT_DOUBLE_EQ(*purchase->txnCommonLineItems[0].qty, 3);
  EXPECT_TRUE(purchase->receipts.empty());
  ASSERT_TRUE(purchase->bankDetails);
  EXPECT_FALSE(purchase->bankDetails->bank_name);

  // A sales document opens without bank details; an expense line of a type without text shows its ledger.
  auto sale = service.getInitialTransactionData(saved(spec(TxnType::saleInvoice, 1, 10)), TxnType::saleInvoice);
  ASSERT_TRUE(sale.dataClass);
  EXPECT_FALSE((*sale.dataClass)->bankDetails);
  data::executeMultipleWrites({data::getInsertQuery("txn_expense_types", Json{{"uuid", "et-1"}, {"business_uuid", db_.businessUuid}})});
  auto e = spec(TxnType::expense, 1, 10);
  e.lines[0].expenseItemType = "Expense";
  e.lines[0].expenseTypeUuid = "et-1";
  auto expense = service.getInitialTransactionData(saved(e), TxnType::expense);
  ASSERT_TRUE(expense.dataClass) << expense.message;
  EXPECT_EQ((*expense.dataClass)->txnCommonLineItems[0].item_name, "General Expenses");

  auto missing = service.getInitialTransactionData("no-such-document", TxnType::saleInvoice);
  EXPECT_FALSE(missing.isSuccess);
  EXPECT_TRUE(missing.data.empty());
}

// Each line of an expense shows its own name: its expense type's text, else its ledger's; an
// "Account" line its ledger's, a "Service" line its item's. The names are read for all lines at
// once, so lines naming the same or different types and ledgers must not borrow each other's.
TEST_F(OnTheFly, EachExpenseLineShowsItsOwnTypeLedgerOrItemName) {
  data::executeMultipleWrites(
      {data::getInsertQuery("txn_expense_types", Json{{"uuid", "et-fuel"}, {"expense", "Fuel"}, {"business_uuid", db_.businessUuid}}),
       data::getInsertQuery("txn_expense_types", Json{{"uuid", "et-plain"}, {"business_uuid", db_.businessUuid}})});
  auto e = spec(TxnType::expense, 1, 10);
  const auto base = e.lines[0];
  const std::string otherLedger = *db::Chart_of_account().select().name().equals("Capital").toSingle()->uuid;
  struct Line {
    std::optional<std::string> kind, type;
    std::string ledger;
    std::string shown;
  } cases[] = {
      {"Expense", "et-fuel", base.accountUuid, "Fuel"},
      {"Expense", "et-plain", otherLedger, "Capital"},
      {"Expense", "et-plain", base.accountUuid, "General Expenses"},
      {"Expense", std::nullopt, otherLedger, "Capital"},
      {"Account", "et-fuel", otherLedger, "Capital"},
      {"Expense", "et-fuel", otherLedger, "Fuel"},
      {"Service", std::nullopt, base.accountUuid, base.itemName},
  };
  e.lines.clear();
  for (const Line& c : cases) {
    auto line = base;
    line.expenseItemType = c.kind;
    line.expenseTypeUuid = c.type;
    line.accountUuid = c.ledger;
    e.lines.push_back(line);
  }
  auto opened = TransactionService().getInitialTransactionData(saved(e), TxnType::expense);
  ASSERT_TRUE(opened.dataClass) << opened.message;
  const auto& lines = (*opened.dataClass)->txnCommonLineItems;
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].item_name, cases[i].shown) << "line " << i;
}

}  // namespace
}  // namespace kv::ledger

namespace kv::ledger {
namespace {

// "INSERT txn_common_journal", "DELETE txn_account_postings", ... for each statement.
std::vector<std::string> shapes(const std::vector<data::SqlStatement>& statements) {
  std::vector<std::string> out;
  for (const auto& s : statements) {
    std::istringstream words(s.sql);
    std::string verb, second, third;
    words >> verb >> second >> third;
    out.push_back(verb + " " + (verb == "UPDATE" ? second : third));
  }
  return out;
}

class Batch : public Documents {};

TEST_F(Batch, StatementsComeInTheirOrderForANewAndAnEditedDocument) {
  auto d = spec(TxnType::saleInvoice, 1, 100, 18);
  d.lines.push_back(d.lines[0]);
  auto record = kv::test::buildDocument(d);
  const auto fresh = TransactionDao().getTransactionsQuery(*record);
  EXPECT_EQ(shapes(fresh.statements),
            (std::vector<std::string>{"INSERT kv_audit_fields", "INSERT txn_common_journal", "INSERT txn_sales_invoice",
                                      "DELETE txn_common_line_items", "INSERT txn_common_line_items",
                                      "INSERT txn_common_line_items", "DELETE document_entity_mapping",
                                      "DELETE txn_account_postings", "DELETE txn_stock_movements",
                                      "INSERT txn_account_postings", "INSERT txn_account_postings",
                                      "INSERT txn_account_postings", "INSERT txn_account_postings",
                                      "INSERT txn_account_postings", "INSERT txn_account_postings",
                                      "INSERT txn_account_postings", "INSERT txn_stock_movements",
                                      "INSERT txn_stock_movements"}));
  EXPECT_FALSE(record->txnCommonJournal.txn_uuid) << "the record itself is not changed";
  data::executeMultipleWrites(fresh.statements);

  record->txnCommonJournal.txn_uuid = fresh.txnUuid;
  record->txnCommonJournal.audit_uuid = header(fresh.txnUuid).audit_uuid;
  const auto edit = TransactionDao().getTransactionsQuery(*record);
  EXPECT_EQ(edit.txnUuid, fresh.txnUuid);
  const auto editShapes = shapes(edit.statements);
  EXPECT_EQ(std::vector<std::string>(editShapes.begin(), editShapes.begin() + 4),
            (std::vector<std::string>{"UPDATE kv_audit_fields", "UPDATE txn_common_journal", "UPDATE txn_sales_invoice",
                                      "DELETE txn_common_line_items"}));
  // Every save gives every line a new uuid.
  EXPECT_NE(edit.statements[4].args[1], fresh.statements[4].args[1]);

  // An order still clears postings and stock but writes none.
  const auto order = TransactionDao().getTransactionsQuery(*kv::test::buildDocument(spec(TxnType::saleOrder, 1, 100)));
  const auto orderShapes = shapes(order.statements);
  EXPECT_EQ(std::vector<std::string>(orderShapes.end() - 2, orderShapes.end()),
            (std::vector<std::string>{"DELETE txn_account_postings", "DELETE txn_stock_movements"}));
}

}  // namespace
}  // namespace kv::ledger
