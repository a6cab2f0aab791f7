/*
 * Pins down the arithmetic and checks of a single line and of a document header, with no database
 * involved. A line's calculatePrice yields the taxable, tax and total figures; a header's
 * priceAsPosted adds up such lines, applies charge, discount and round-off, and
 * calculateBalanceDue then takes the receipts away. Amounts on lines are left unrounded, while the
 * header's are rounded the way they are posted, so the two groups of tests expect different
 * precision. The map forms and the order of the validation messages are checked as well, and the
 * header tests reset the shared session around each run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "data/errors.h"
#include "data/journal.h"
#include "data/line_item.h"
#include "data/session.h"

namespace kv::data {
namespace {

using FP = FlatPercentageOptions;

// One row of the table: inputs up to itc, then the expected figures. An empty optional means that
// the field was never chosen, which is different from a zero value.
struct LineCase {
  const char* name;
  double qty, price;
  std::optional<FP> discountType;
  double discount, freight, delivery, gstRate;
  std::optional<TaxType> tax;
  std::optional<FP> cessType;
  double cess, addCess;
  std::optional<ItcClaimedOptions> itc;
  // expected, compared bit for bit
  double subtotal, discountAmount, taxable, gst, cessAmount, totalCess, total, itcClaimed;
};

TEST(LineArithmetic, CalculatePriceInItsExactOrderOfOperations) {
  // Traced for the first two rows: 2 × 100 = 200, less 2 × 5 discount, plus 2 × (1 + 2) charges
  // gives 196. Without tax in the price, 18 % of 196 is 35.28 and the total 231.28; with tax in
  // it, 196 / 1.18 = 166.10 is taxable. Flat cess comes off before dividing, (1180 − 15) / 1.18 =
  // 987.29, while percentage cess joins the divisor, 113 / 1.13.
  const LineCase cases[] = {
      {"without tax", 2, 100, FP::flat, 5, 1, 2, 18, TaxType::withOutTax, {}, 0, 0, {},
       200, 10, 196, 35.28, 0, 0, 231.28, 0},
      {"with tax", 2, 100, FP::flat, 5, 1, 2, 18, TaxType::withTax, {}, 0, 0, {},
       200, 10, 166.10169491525426, 29.898305084745765, 0, 0, 196.00000000000003, 0},
      {"percentage discount spares freight", 2, 100, FP::percentage, 10, 1, 0, 0, {}, {}, 0, 0, {},
       200, 20, 182, 0, 0, 0, 182, 0},
      {"flat cess and additional cess in the price", 1, 1180, {}, 0, 0, 0, 18, TaxType::withTax, FP::flat, 10, 5, {},
       1180, 0, 987.2881355932204, 177.71186440677968, 10, 15, 1180, 0},
      {"percentage cess widens the divisor", 1, 113, {}, 0, 0, 0, 12, TaxType::withTax, FP::percentage, 1, 0, {},
       113, 0, 99.99999999999999, 11.999999999999998, 0.9999999999999999, 0.9999999999999999, 112.99999999999999, 0},
      {"cess on top", 1, 100, {}, 0, 0, 0, 5, TaxType::withOutTax, FP::percentage, 2, 3, ItcClaimedOptions::capitalGoods,
       100, 0, 100, 5, 2, 5, 110, 10},
      {"blocked credit claims nothing", 1, 100, {}, 0, 0, 0, 5, TaxType::withOutTax, {}, 0, 0,
       ItcClaimedOptions::blockedCredit, 100, 0, 100, 5, 0, 0, 105, 0},
      {"no tax type and no rate", 3, 10, {}, 0, 0, 0, 0, {}, {}, 0, 0, {}, 30, 0, 30, 0, 0, 0, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommonLineItems l;
    l.qty = c.qty;
    l.unit_price = c.price;
    l.discount_type = c.discountType;
    l.discount_value = c.discount;
    l.freight_unit_charge = c.freight;
    l.delivery_unit_charge = c.delivery;
    l.gst_rate = c.gstRate;
    l.tax_type = c.tax;
    l.cess_type = c.cessType;
    l.cess = c.cess;
    l.add_cess = c.addCess;
    l.itc_eligibility = c.itc;
    l.free_qty = 3;  // takes no part
    l.calculatePrice();
    // EXPECT_EQ on doubles allows no tolerance, so regrouping a sum or a division in
    // calculatePrice fails here even when only the last bit changes, as in 196.00000000000003.
    EXPECT_EQ(l.subtotal, c.subtotal);
    EXPECT_EQ(l.total_discount_amount, c.discountAmount);
    EXPECT_EQ(l.taxable_amount, c.taxable);
    EXPECT_EQ(l.gst_amount, c.gst);
    EXPECT_EQ(l.cessAmount, c.cessAmount);
    EXPECT_EQ(l.total_cess_amount, c.totalCess);
    EXPECT_EQ(l.total_amount, c.total);
    EXPECT_EQ(l.total_itc_claimed, c.itcClaimed);
    // The claim is all or nothing: 100 per cent when any credit is claimed, otherwise 0. In the
    // capital goods row the claim is GST 5 plus cess 5, which makes 10.
    EXPECT_EQ(l.itc_claim_value, c.itcClaimed != 0 ? 100.0 : 0.0);
  }
  CommonLineItems empty;  // every field absent: nothing fails, everything is 0
  empty.calculatePrice();
  EXPECT_EQ(empty.total_amount, 0.0);
}

TEST(LineRecord, ValidateClassRulesInOrder) {
  // Takes optionals so that a row could leave a figure unset; the rows below pass plain numbers,
  // with 0 counting as empty.
  auto line = [](std::optional<double> qty, std::optional<double> price) {
    CommonLineItems l;
    l.qty = qty;
    l.unit_price = price;
    return l;
  };
  CommonLineItems priced = line(1, 10);
  CommonLineItems taxed = priced;
  taxed.tax_type = TaxType::withTax;
  // Quantity 0 together with an empty name: the ledger message wins, which shows that the name is
  // checked first.
  CommonLineItems ledgerless = line(0, 10);
  // The first failing rule decides the text. An expense line words the missing name by its kind
  // and skips the quantity rule, so zero quantity and zero price give the price message there but
  // the quantity message for an item. With tax shown, an expense line also needs a GST rate, which
  // the item "Pen" does not.
  struct {
    CommonLineItems l;
    bool taxShown;
    std::optional<ProductSpendType> kind;
    bool expense;
    std::string name;
    std::string expected;
  } cases[] = {
      {priced, false, {}, false, "", "Please enter item name"},
      {line(0, 0), false, {}, false, "Pen", "Quantity cannot be empty"},
      {line(1, 0), false, {}, false, "Pen", "Price cannot be empty"},
      {priced, false, {}, false, "Pen", ""},
      {priced, true, {}, false, "Pen", "Please select a price type"},
      {taxed, true, {}, false, "Pen", ""},
      {ledgerless, false, ProductSpendType::Account, true, "", "Please select a ledger"},
      {priced, false, ProductSpendType::Expense, true, "", "Please select an expense type"},
      {priced, false, ProductSpendType::Service, true, "", "Please select a service"},
      {line(0, 0), false, ProductSpendType::Service, true, "Repairs", "Price cannot be empty"},
      {taxed, true, ProductSpendType::Service, true, "Repairs", "Please select gst rate"},
  };
  // An empty string means that the line is valid. The expected text doubles as the label of a
  // failing row.
  for (const auto& c : cases)
    EXPECT_EQ(c.l.validateClass(c.taxShown, c.kind, c.expense, c.name), c.expected) << c.expected;
}

TEST(LineRecord, MapFormKeysCodesAndStrictReading) {
  // "NTAX" is read as no tax type at all, and discount codes are accepted in mixed case.
  CommonLineItems l = CommonLineItems::fromMap(
      {{"uuid", "l1"}, {"tax_type", "NTAX"}, {"discount_type", "Flat"}, {"cess_type", "PCT"},
       {"itc_eligibility", "Input Goods"}, {"qty", 2}, {"hsn_sac_code", "8471"}, {"item_name", "Pen"}});
  EXPECT_FALSE(l.tax_type);
  EXPECT_EQ(l.discount_type, FP::flat);
  EXPECT_EQ(l.qty, 2.0);
  EXPECT_EQ(l.hsn_sac_code, "8471");
  Json m = l.toMap();
  // Size, first key and last key together fix the shape of the map without listing every column.
  // hsn_sac_code can be read in but is never written out.
  ASSERT_EQ(m.size(), 34u);
  EXPECT_EQ(m.begin().key(), "txn_uuid");
  EXPECT_EQ((--m.end()).key(), "unit_uuid");
  EXPECT_FALSE(m.contains("hsn_sac_code"));
  // An unset field keeps its key with a null value, so the column is cleared on saving instead of
  // being left alone.
  EXPECT_TRUE(m["tax_type"].is_null());
  // Written in the stored form "FLAT", though it was read as "Flat".
  EXPECT_EQ(m["discount_type"], "FLAT");
  EXPECT_EQ(m["itc_eligibility"], "Input Goods");
  // No conversion between text and numbers: a quantity given as "2" is refused, where
  // AddressDetail would convert it.
  EXPECT_THROW(CommonLineItems::fromMap({{"qty", "2"}}), TypeError);
  EXPECT_THROW(CommonLineItems::fromMap({{"uuid", 5}}), TypeError);
}

class Document : public ::testing::Test {
 protected:
  // The session is shared by the whole process. Resetting before and after keeps settings from
  // other tests out of these figures, and these out of theirs.
  void SetUp() override { resetSession(); }
  void TearDown() override { resetSession(); }
};

TEST_F(Document, DiscountOtherChargeReverseChargeAndRoundOff) {
  // One line of `total` with `tax` in it, a sales invoice; figures as the postings make them.
  struct {
    // Inputs run from name to other, expected results from discountAmount on. The discount applies
    // to the total with the other charge: (1180 + 20) × 10 % = 120 leaves 1080. Under reverse
    // charge the tax is taken out first: (1000 + 20) × 10 % = 102 leaves 918.
    const char* name;
    bool reverse, igst;
    std::optional<FP> kind;
    std::optional<double> value;
    bool roundOff;
    const char* roundType;
    double total, tax, other;
    std::optional<double> discountAmount;
    double amount, roundOffValue, shownTax;
  } cases[] = {
      {"percentage on total with tax", false, false, FP::percentage, 10, false, "NORMAL", 1180, 180, 20, 120, 1080, 0, 180},
      {"reverse charge leaves the tax out", true, false, FP::percentage, 10, false, "NORMAL", 1180, 180, 20, 102, 918, 0,
       180},
      {"flat", false, false, FP::flat, 50, false, "NORMAL", 1180, 180, 20, 50, 1150, 0, 180},
      {"flat without value", false, false, FP::flat, {}, false, "NORMAL", 1180, 180, 20, {}, 1200, 0, 180},
      {"percentage discount in paise", false, false, FP::percentage, 3.3, false, "NORMAL", 100, 0, 0, 3.3, 96.7, 0, 0},
      {"normal down", false, false, FP::flat, {}, true, "NORMAL", 1003.45, 0, 0, {}, 1003, -0.45, 0},
      {"normal half up", false, false, FP::flat, {}, true, "NORMAL", 100.5, 0, 0, {}, 101, 0.5, 0},
      {"upward", false, false, FP::flat, {}, true, "UPWARD", 1003.01, 0, 0, {}, 1004, 0.99, 0},
      {"downward", false, false, FP::flat, {}, true, "DOWNWARD", 1003.99, 0, 0, {}, 1003, -0.99, 0},
      // 3 × 0.05 at 18 %: GST 0.027, each half 0.0135 posted 0.01; the total is what is posted.
      {"halves of a tiny tax", false, false, FP::flat, {}, false, "NORMAL", 0.177, 0.027, 0, {}, 0.17, 0, 0.02},
      {"a tiny tax to another state", false, true, FP::flat, {}, false, "NORMAL", 0.177, 0.027, 0, {}, 0.18, 0, 0.03},
      {"a tiny tax rounded off", false, false, FP::flat, {}, true, "NORMAL", 0.177, 0.027, 0, {}, 0, -0.17, 0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommonLineItems line;
    // The header is built from the line's taxable and tax parts, not from its total alone, so the
    // three must agree.
    line.taxable_amount = c.total - c.tax;
    line.gst_amount = c.tax;
    line.total_cess_amount = 0.0;
    line.total_amount = c.total;
    CommonJournal j;
    j.txn_discount_type = c.kind;
    j.txn_discount_value = c.value;
    j.other_charge = c.other;
    j.priceAsPosted(TxnType::saleInvoice, c.roundOff, c.reverse, c.igst, c.roundType, {line}, 1);
    // A flat discount with no value stays unset instead of becoming 0, and the optional comparison
    // tells the two apart.
    EXPECT_EQ(j.txn_discount_amount, c.discountAmount);
    EXPECT_EQ(j.txn_amount, c.amount);
    // Holds what was added to reach the whole amount, so it is negative when rounding down:
    // 1003.45 becomes 1003 with −0.45.
    EXPECT_EQ(j.round_off, c.roundOffValue);
    EXPECT_EQ(j.total_reverse_charge, c.reverse ? c.shownTax : 0.0);
    // Tax is shown even under reverse charge, where the 180 is missing from the amount.
    EXPECT_EQ(j.total_tax_amount, c.shownTax);
  }
}

// What the editor shows is what is posted: a price with the tax in it is the total, and under
// reverse charge the supplier is owed the goods and the tax shown is the tax owed.
TEST_F(Document, APriceWithTheTaxInItAndAReverseChargeArePricedAsPosted) {
  // Takes the taxable and tax parts ready made instead of calling calculatePrice, so these cases
  // depend on the header's pricing alone.
  const auto line = [](double taxable, double gst, bool inclusive, bool claimed) {
    CommonLineItems l;
    l.taxable_amount = taxable;
    l.gst_amount = gst;
    l.total_cess_amount = 0.0;
    l.total_amount = taxable + gst;
    l.tax_type = inclusive ? TaxType::withTax : TaxType::withOutTax;
    l.itc_claim_value = claimed ? 100.0 : 0.0;
    return l;
  };
  // For ₹100 with tax, half of 15.254 is 7.627, posted as 7.63 twice, so tax is 15.26 and the
  // taxable part gives way to 84.74 to keep the total at 100. In the last row each line's half of
  // 0.027 is 0.0135, posted as 0.01; four of them make 0.04, where halving the summed tax would
  // give 0.06.
  struct {
    const char* name;
    TxnType type;
    bool reverse;
    std::vector<CommonLineItems> lines;
    double amount, tax, taxable;
  } cases[] = {
      {"₹100 with tax at 18 %", TxnType::saleInvoice, false, {line(100 / 1.18, 18 / 1.18, true, false)}, 100, 15.26,
       84.74},
      {"the same without tax in it", TxnType::saleInvoice, false, {line(100, 18, false, false)}, 118, 18, 100},
      {"two lines of 0.15 under reverse charge, one claimed", TxnType::purchaseInvoice, true,
       {line(0.15, 0.027, false, true), line(0.15, 0.027, false, false)}, 0.30, 0.04, 0.30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommonJournal j;
    j.txn_discount_type = FP::flat;
    j.other_charge = 0.0;
    j.priceAsPosted(c.type, false, c.reverse, false, "NORMAL", c.lines, 1);
    EXPECT_EQ(j.txn_amount, c.amount);
    // Round-off is switched off here, so a paisa lost in splitting the tax may not be hidden in
    // it.
    EXPECT_EQ(j.round_off, 0.0);
    EXPECT_EQ(j.total_tax_amount, c.tax);
    EXPECT_EQ(j.total_reverse_charge, c.reverse ? c.tax : 0.0);
    EXPECT_EQ(j.total_taxable_amount, c.taxable);
  }
}

TEST_F(Document, BalanceDueRoundsAtTheDecimalPlacesAndNeverShowsMinusZero) {
  auto receipt = [](double amount) { return TransactionReceiptModel{{"a", "Cash", "l"}, amount}; };
  CommonJournal j;
  j.txn_amount = 500;
  // Without a given amount, the header's own txn_amount is what the receipts are taken from.
  j.calculateBalanceDue(std::nullopt, {receipt(200), receipt(300)});
  EXPECT_EQ(j.balance_due, 0.0);
  j.calculateBalanceDue(std::nullopt, {receipt(200), receipt(400)});
  EXPECT_EQ(j.balance_due, -100.0);
  // The amount itself is positive, so the negative balance comes from receiving 600 against 500.
  EXPECT_EQ(j.validateBalanceDue(false), "Balance due cannot be negative");
  // Below nothing before anything is received: only a discount does that, and it is said so.
  j.txn_amount = -23.10;
  j.calculateBalanceDue(std::nullopt, {});
  EXPECT_EQ(j.validateBalanceDue(false), kDiscountBeyondAmount);
  j.calculateBalanceDue(std::nullopt, {receipt(10)});
  // The discount message comes before the others even when receipts exist and the bank check is
  // on.
  EXPECT_EQ(j.validateBalanceDue(true), kDiscountBeyondAmount);

  j.txn_amount = 100;
  j.calculateBalanceDue(std::nullopt, {receipt(100.001)});
  EXPECT_EQ(j.balance_due, 0.0);
  // 100 − 100.001 rounds to a negative zero, which compares equal to 0.0, so the check above
  // cannot see the sign; printed, it would read as "-0".
  EXPECT_FALSE(std::signbit(*j.balance_due));
  j.calculateBalanceDue(250.0, {receipt(0.125)});  // the given amount wins; 249.875 → 249.88
  EXPECT_EQ(j.balance_due, 249.88);
}

TEST_F(Document, ValidateBalanceDueTexts) {
  CommonJournal fresh;
  fresh.is_cash = true;
  fresh.txn_amount = 100;
  fresh.balance_due = 10;
  EXPECT_EQ(fresh.validateBalanceDue(false), "Balance due should be zero in case of cash payment");
  CommonJournal saved = fresh;
  // A txn_uuid marks the document as already saved, and the cash rule is then not applied, though
  // the balance is still 10.
  saved.txn_uuid = "t1";
  EXPECT_EQ(saved.validateBalanceDue(false), "");
  // The balance equals the whole amount, so nothing was entered for the banks. is_cash is still
  // set, which shows that the bank rule is tried before the cash rule.
  fresh.balance_due = 100;
  EXPECT_EQ(fresh.validateBalanceDue(true), "Enter some amount for each bank selected");
  fresh.balance_due = 100.004;  // equal to the amount at 2 places
  EXPECT_EQ(fresh.validateBalanceDue(true), "Enter some amount for each bank selected");
  fresh.balance_due = -0.004;  // zero at 2 places: not negative
  EXPECT_EQ(fresh.validateBalanceDue(false), "");
  fresh.balance_due = 0.004;   // zero at 2 places: a cash document may be saved
  EXPECT_EQ(fresh.validateBalanceDue(false), "");
}

TEST_F(Document, HeaderChecksInOrder) {
  // A null pointer leaves the field unset, while an empty string sets it to empty; both occur in
  // stored documents and are checked separately.
  auto header = [](const char* number, const char* phone = nullptr, const char* gstin = nullptr, const char* pan = nullptr) {
    CommonJournal j;
    // The module code decides the wording: the message further down speaks of the purchase invoice
    // no.
    j.module_type = "PBL";
    if (number) j.txn_number = number;
    if (phone) j.party_phone = phone;
    if (gstin) j.party_gstin = gstin;
    if (pan) j.party_pan = pan;
    return j;
  };
  EXPECT_EQ(header("").validateJournalData("V", true, true, true), "Please enter Invoice no");
  EXPECT_EQ(header(nullptr).validateJournalData("V", true, true, true), "Please enter Invoice no");
  // The space is what is refused here, and the missing vendor is looked at only after the number
  // has passed.
  EXPECT_EQ(header("B 1").validateJournalData("V", true, true, true), "Only / and - are allowed in purchase invoice no");
  EXPECT_EQ(header("B1").validateJournalData("", true, true, true), "Please select a vendor");
  EXPECT_EQ(header("B1", "987654321").validateJournalData("V", true, true, true), "Invalid Phone number");
  // An empty phone number counts as not given, so only a number that was really entered is
  // checked.
  EXPECT_EQ(header("B1", "").validateJournalData("V", true, true, true), "");
  // The first flag switches off the phone check, and nine digits pass.
  EXPECT_EQ(header("B1", "987654321").validateJournalData("V", false, true, true), "");
  // Fourteen characters, one short of a GSTIN.
  EXPECT_EQ(header("B1", nullptr, "27ABCDE1234F1Z").validateJournalData("V", true, true, true), "Invalid GSTIN number");
  // The length and pattern are those of a PAN, but lower case is not accepted. The last flag
  // switches this check off, as the next line shows.
  EXPECT_EQ(header("B1", nullptr, nullptr, "abcde1234f").validateJournalData("V", true, true, true), "Invalid PAN number");
  EXPECT_EQ(header("B1", nullptr, nullptr, "abcde1234f").validateJournalData("V", true, true, false), "");
}

TEST_F(Document, HeaderMapFormAndReadingAStoredRow) {
  Json row = {{"txn_uuid", "t1"}, {"txn_date", 1700000000000}, {"due_date", nullptr}, {"is_igst", 0},
              {"is_tax_details", nullptr}, {"is_cash", 1}, {"txn_discount_type", "PCT"}, {"txn_amount", 10},
              {"is_hsnsac_details", 1}, {"business_uuid", "b"}};
  // Flags arrive as 0, 1 or null. A null is_tax_details turns into true, and the key
  // is_hsnsac_details, spelled without the second underscore, fills is_hsn_sac_details.
  CommonJournal j = CommonJournal::fromMap(row);
  EXPECT_FALSE(j.due_date);  // never set: stays unset, not 0 (1970)
  EXPECT_EQ(j.is_igst, false);
  EXPECT_EQ(j.is_tax_details, true);
  EXPECT_EQ(j.is_hsn_sac_details, true);
  EXPECT_EQ(j.is_cash, true);
  EXPECT_EQ(j.txn_discount_type, FP::percentage);
  Json m = j.toMap();
  ASSERT_EQ(m.size(), 40u);
  std::vector<std::string> keys;
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
  // Only both ends of the key list are compared; with the size of 40 this catches a column that
  // was added, dropped or moved to an edge.
  EXPECT_THAT(std::vector<std::string>(keys.begin(), keys.begin() + 6),
              ::testing::ElementsAre("txn_uuid", "audit_uuid", "txn_number", "base_txn_number", "total_taxable_amount",
                                     "txn_date"));
  EXPECT_THAT(std::vector<std::string>(keys.end() - 3, keys.end()),
              ::testing::ElementsAre("other_charge", "party_name", "is_igst"));
  EXPECT_TRUE(m["due_date"].is_null());
  EXPECT_EQ(m["is_igst"], false);  // the flag itself
  // Written as a number, unlike is_igst, which stays a boolean; code that reads the map has to
  // accept both.
  EXPECT_EQ(m["is_reverse_charge"], 0);
  EXPECT_EQ(m["txn_discount_type"], "PCT");

  EXPECT_THROW(CommonJournal::fromMap(Json{{"txn_uuid", "t"}}), TypeError);  // no date
  // A numeric txn_number is refused, not turned into text, so a number like 0012 cannot lose its
  // zeros unnoticed.
  EXPECT_THROW(CommonJournal::fromMap(Json{{"txn_date", 1}, {"txn_number", 12}}), TypeError);

  CommonJournal fresh;
  // A new header starts with a flat discount, so the type is written even when no discount has
  // been entered.
  EXPECT_EQ(fresh.toMap()["txn_discount_type"], "FLAT");
  EXPECT_TRUE(fresh.toMap()["due_date"].is_null());
}

}  // namespace
}  // namespace kv::data
