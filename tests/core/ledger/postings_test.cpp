#include "ledger/postings.h"

#include <gtest/gtest.h>

#include "data/errors.h"
#include "data/metadata.h"
#include "data/posting_plan.h"
#include "ledger/ledger_support.h"
#include "ledger_fixture.h"
#include "platform/uuid.h"

namespace kv::ledger {
namespace {

using data::TxnType;
using test::PostingRow;

struct Line {
  double taxable = 0, freight = 0, delivery = 0, gst = 0, cess = 0;
  bool claimed = false;
  const char* account = nullptr;  // the line's ledger; the module's usual one when null
  bool inclusive = false;         // priced with the tax in it
};

struct Doc {
  TxnType type;
  int igst = 0;
  int reverseCharge = 0;
  double amount = 0;
  double otherCharge = 0;
  double discount = 0;
  double roundOff = 0;
  std::vector<Line> lines;
};

class Postings : public test::LedgerTest {
 protected:
  // Writes the postings the engine makes for the document and returns them.
  std::vector<PostingRow> post(const Doc& d, const std::string& party) {
    const bool sale = data::isSaleType(d.type);
    db::Txn_common_journal j;
    j.txn_uuid = platform::uuidV1();
    j.txn_date = 1'700'000'000'000;
    j.party_uuid = party;
    j.is_igst = d.igst;
    j.is_reverse_charge = d.reverseCharge;
    j.txn_amount = d.amount;
    j.other_charge = d.otherCharge;
    j.txn_discount_amount = d.discount;
    j.round_off = d.roundOff;
    std::vector<db::Txn_common_line_item> lines;
    for (const auto& l : d.lines) {
      db::Txn_common_line_item r;
      r.uuid = platform::uuidV1();
      r.account_uuid = ledgerNamed(l.account ? l.account : sale ? "Sales" : d.type == TxnType::expense ? "General Expenses" : "Purchases");
      r.itc_claim_value = l.claimed ? 100.0 : 0.0;
      r.taxable_amount = l.taxable;
      r.total_freight_amount = l.freight;
      r.total_delivery_amount = l.delivery;
      r.gst_amount = l.gst;
      r.total_cess_amount = l.cess;
      r.total_amount = l.taxable + l.gst + l.cess;
      r.tax_type = l.inclusive ? "ITAX" : "ETAX";
      lines.push_back(r);
    }
    data::executeMultipleWrites(AccountPostingDao().addAccountPostingData(j, lines, d.type, std::nullopt, std::nullopt));
    EXPECT_NEAR(test::imbalanceOf(*j.txn_uuid), 0.0, 1e-9);
    return test::postingsOf(*j.txn_uuid);
  }
};

TEST_F(Postings, SidesAndAccountsByKindAndTaxCase) {
  const std::string customer = addParty("Ravi Stores");
  const std::string vendor = addParty("Mehta Supplies", "Vendor");
  struct Case {
    const char* name;
    Doc doc;
    std::vector<PostingRow> expected;
  } cases[] = {
      {"sale within the state",
       {TxnType::saleInvoice, 0, 0, 1180, 0, 0, 0, {{1000, 0, 0, 180}}},
       {{"Ravi Stores", 1180, 0}, {"Sales", 0, 1000}, {"Output CGST", 0, 90}, {"Output SGST", 0, 90}}},
      {"sale to another state",
       {TxnType::saleInvoice, 1, 0, 1180, 0, 0, 0, {{1000, 0, 0, 180}}},
       {{"Ravi Stores", 1180, 0}, {"Sales", 0, 1000}, {"Output IGST", 0, 180}}},
      {"sale with cess, charge, discount and freight",
       {TxnType::saleInvoice, 1, 0, 1320, 100, 50, 0, {{1070, 50, 20, 180, 20}}},
       {{"Ravi Stores", 1320, 0},
        {"Other Charges Collected", 0, 100},
        {"Discount Allowed", 50, 0},
        {"Sales", 0, 1000},
        {"Other Charges Collected", 0, 50},
        {"Other Charges Collected", 0, 20},
        {"Output IGST", 0, 180},
        {"Output Cess", 0, 20}}},
      {"sale rounded up", {TxnType::saleInvoice, 0, 0, 100, 0, 0, 0.4, {{99.6}}},
       {{"Ravi Stores", 100, 0}, {"Round Off", 0, 0.4}, {"Sales", 0, 99.6}}},
      {"sale rounded down", {TxnType::saleInvoice, 0, 0, 100, 0, 0, -0.3, {{100.3}}},
       {{"Ravi Stores", 100, 0}, {"Round Off", 0.3, 0}, {"Sales", 0, 100.3}}},
      {"sale under reverse charge: no tax rows",
       {TxnType::saleInvoice, 0, 1, 1000, 0, 0, 0, {{1000, 0, 0, 180}}},
       {{"Ravi Stores", 1000, 0}, {"Sales", 0, 1000}}},
      // Each half of a GST of 0.05 is the 0.03 the document prints for it; the paisa more than
      // the document's total goes to round-off.
      {"tiny tax split in halves",
       {TxnType::saleInvoice, 0, 0, 10.05, 0, 0, 0, {{10, 0, 0, 0.05}}},
       {{"Ravi Stores", 10.05, 0},
        {"Sales", 0, 10},
        {"Output CGST", 0, 0.03},
        {"Output SGST", 0, 0.03},
        {"Round Off", 0.01, 0}}},
      {"sales credit note mirrors the invoice",
       {TxnType::saleCreditNote, 0, 0, 1180, 0, 0, 0, {{1000, 0, 0, 180}}},
       {{"Ravi Stores", 0, 1180}, {"Sales", 1000, 0}, {"Output CGST", 90, 0}, {"Output SGST", 90, 0}}},
      // Every posting at two places: the line's 10.004 is 10.00, and nothing is left over.
      {"a line amount beyond two places is posted at two",
       {TxnType::saleInvoice, 0, 0, 10.0, 0, 0, 0, {{10.004}}},
       {{"Ravi Stores", 10, 0}, {"Sales", 0, 10}}},
      {"a line amount rounded up leaves its residual for round-off",
       {TxnType::saleInvoice, 0, 0, 10.0, 0, 0, 0, {{10.005}}},
       {{"Ravi Stores", 10, 0}, {"Sales", 0, 10.01}, {"Round Off", 0.01, 0}}},
      // Lines of one account are rounded together: the account takes the rounded sum (three
      // lines of 0.333 are 1.00, not 0.99), each line what its running sum adds.
      {"three lines of a third",
       {TxnType::saleInvoice, 0, 0, 1.0, 0, 0, 0, {{0.333}, {0.333}, {0.334}}},
       {{"Ravi Stores", 1, 0}, {"Sales", 0, 0.33}, {"Sales", 0, 0.34}, {"Sales", 0, 0.33}}},
      // A price with the tax in it is what the customer pays: ₹100 at 18 % is 84.74 and two
      // halves of 7.63, not 84.75 + 15.26 and a paisa more than the price.
      {"a price with the tax in it",
       {TxnType::saleInvoice, 0, 0, 100, 0, 0, 0, {{100 / 1.18, 0, 0, 18 / 1.18, 0, false, nullptr, true}}},
       {{"Ravi Stores", 100, 0}, {"Sales", 0, 84.74}, {"Output CGST", 0, 7.63}, {"Output SGST", 0, 7.63}}},
      // Two such lines: each half of the tax is rounded over the document (15.25), and each line's
      // taxable amount is what its tax leaves of its price.
      {"two prices with the tax in them",
       {TxnType::saleInvoice, 0, 0, 200, 0, 0, 0,
        {{100 / 1.18, 0, 0, 18 / 1.18, 0, false, nullptr, true}, {100 / 1.18, 0, 0, 18 / 1.18, 0, false, nullptr, true}}},
       {{"Ravi Stores", 200, 0},
        {"Sales", 0, 84.74},
        {"Output CGST", 0, 7.63},
        {"Output SGST", 0, 7.63},
        {"Sales", 0, 84.76},
        {"Output CGST", 0, 7.62},
        {"Output SGST", 0, 7.62}}},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.doc, customer), c.expected) << c.name;

  Case purchases[] = {
      {"purchase with credit claimed",
       {TxnType::purchaseInvoice, 0, 0, 1180, 0, 0, 0, {{1000, 0, 0, 180, 0, true}}},
       {{"Mehta Supplies", 0, 1180}, {"Purchases", 1000, 0}, {"Input CGST", 90, 0}, {"Input SGST", 90, 0}}},
      {"purchase without credit keeps the tax in the cost",
       {TxnType::purchaseInvoice, 0, 0, 1180, 0, 0, 0, {{1000, 0, 0, 180}}},
       {{"Mehta Supplies", 0, 1180}, {"Purchases", 1180, 0}}},
      {"purchase under reverse charge with credit",
       {TxnType::purchaseInvoice, 1, 1, 1000, 0, 0, 0, {{1000, 0, 0, 180, 0, true}}},
       {{"Mehta Supplies", 0, 1000},
        {"Purchases", 1000, 0},
        {"Input IGST (Reverse Charge)", 180, 0},
        {"IGST Payable (Reverse Charge)", 0, 180}}},
      {"purchase under reverse charge without credit",
       {TxnType::purchaseInvoice, 0, 1, 1000, 0, 0, 0, {{1000, 0, 0, 180, 10}}},
       {{"Mehta Supplies", 0, 1000},
        {"Purchases", 1190, 0},
        {"CGST Payable (Reverse Charge)", 0, 90},
        {"SGST Payable (Reverse Charge)", 0, 90},
        {"Cess Payable (Reverse Charge)", 0, 10}}},
      {"purchase without credit at a price with the tax in it",
       {TxnType::purchaseInvoice, 0, 0, 100, 0, 0, 0, {{100 / 1.18, 0, 0, 18 / 1.18, 0, false, nullptr, true}}},
       {{"Mehta Supplies", 0, 100}, {"Purchases", 100, 0}}},
      // Under reverse charge the supplier is owed the goods (0.30) and the government the tax the
      // bill shows (0.04: each line's halves of 0.0135 are 0.01), one line claiming the credit and
      // one not.
      {"tiny taxes under reverse charge, claimed and not",
       {TxnType::purchaseInvoice, 0, 1, 0.30, 0, 0, 0, {{0.15, 0, 0, 0.027, 0, true}, {0.15, 0, 0, 0.027}}},
       {{"Mehta Supplies", 0, 0.30},
        {"Purchases", 0.15, 0},
        {"Input CGST (Reverse Charge)", 0.01, 0},
        {"Input SGST (Reverse Charge)", 0.01, 0},
        {"CGST Payable (Reverse Charge)", 0, 0.01},
        {"SGST Payable (Reverse Charge)", 0, 0.01},
        {"Purchases", 0.17, 0},
        {"CGST Payable (Reverse Charge)", 0, 0.01},
        {"SGST Payable (Reverse Charge)", 0, 0.01}}},
      {"purchase debit note mirrors the purchase",
       {TxnType::purchaseDebitNote, 0, 0, 1180, 0, 0, 0, {{1000, 0, 0, 180, 0, true}}},
       {{"Mehta Supplies", 1180, 0}, {"Purchases", 0, 1000}, {"Input CGST", 0, 90}, {"Input SGST", 0, 90}}},
      {"expense with freight and a charge",
       {TxnType::expense, 1, 0, 640, 50, 10, 0, {{550, 25, 25, 50, 0, true}}},
       {{"Mehta Supplies", 0, 640},
        {"Freight and Other Charges Paid", 50, 0},
        {"Discount Received", 0, 10},
        {"General Expenses", 500, 0},
        {"Freight and Other Charges Paid", 25, 0},
        {"Freight and Other Charges Paid", 25, 0},
        {"Input IGST", 50, 0}}},
  };
  for (const auto& c : purchases) EXPECT_EQ(post(c.doc, vendor), c.expected) << c.name;
}

TEST_F(Postings, ADocumentWithNothingToPostStillPostsThePartyAndTheLine) {
  const std::string customer = addParty("Ravi Stores");
  EXPECT_EQ(post({TxnType::saleInvoice, 0, 0, 0, 0, 0, 0, {{0}}}, customer),
            (std::vector<PostingRow>{{"Ravi Stores", 0, 0}, {"Sales", 0, 0}}));
}

TEST_F(Postings, MissingAccountsRefuseTheDocument) {
  const std::string customer = addParty("Ravi Stores");
  auto build = [&](TxnType type, const std::string& party, std::optional<std::string> lineAccount) {
    db::Txn_common_journal j;
    j.txn_uuid = "t1";
    j.party_uuid = party;
    db::Txn_common_line_item line;
    line.uuid = "l1";
    line.account_uuid = std::move(lineAccount);
    try {
      AccountPostingDao().addAccountPostingData(j, {line}, type, std::nullopt, std::nullopt);
    } catch (const data::DataException& e) {
      return e.message();
    }
    return std::string("(built)");
  };
  const std::string sales = ledgerNamed("Sales");
  EXPECT_EQ(build(TxnType::saleInvoice, customer, std::nullopt), "A line of the document has no account");
  EXPECT_EQ(build(TxnType::saleInvoice, "no-such-party", sales), "The party of the document has no ledger account");
  EXPECT_EQ(build(TxnType::saleInvoice, customer, "no-such-ledger"), "The ledger account no-such-ledger does not exist");

  // A ledger whose type is missing or names no type: the line's account is refused.
  const std::string untyped = ledgerNamed("General Expenses");
  for (const Json& type : {Json(), Json("no-such-type")}) {
    data::executeMultipleWrites(
        {data::getUpdateQueryByField(Json{{"account_type_uuid", type}}, "uuid", untyped, std::string(db::Chart_of_account::kTableName))});
    EXPECT_EQ(build(TxnType::saleInvoice, customer, untyped), "The account type of a ledger does not exist") << type.dump();
  }
  // A type stored twice is no single type.
  const Json salesType = db::RE_ZARIRAROdb().queryScalar(
      "SELECT account_type_uuid FROM " + std::string(db::Chart_of_account::kTableName) + " WHERE uuid = ?", {sales});
  ASSERT_TRUE(salesType.is_string());
  data::executeMultipleWrites({data::getInsertQuery(db::Chart_of_accounts_type::kTableName,
                                                    Json{{"uuid", salesType}, {"master_code", "X"}})});
  EXPECT_EQ(build(TxnType::saleInvoice, customer, sales), "The account type of a ledger is stored more than once");

  // A module whose account setting lacks a role it needs.
  data::executeMultipleWrites({data::getUpdateQueryByField(
      Json{{"current_json", R"([{"valueType":"accountSetting","options":[{"valueType":"addChargeAc","selectedValue":"x"}]}])"}},
      "module_code", "SDN", "m_module_custom_setting")});
  EXPECT_EQ(build(TxnType::saleDebitNote, customer, sales), "The ledger account x does not exist");
}

TEST_F(Postings, ARoleMovedInTheSettingsTakesEffectAtTheNextDocument) {
  const std::string customer = addParty("Ravi Stores");
  const Doc discounted{TxnType::saleInvoice, 0, 0, 90, 0, 10, 0, {{100}}};
  const auto discountAccount = [&] {
    for (const auto& p : post(discounted, customer))
      if (p.debit == 10) return p.account;
    return std::string("(none)");
  };
  const std::string before = discountAccount();
  ASSERT_NE(before, "General Expenses");

  // The role moved to another ledger, then back: each document follows the settings as stored.
  const auto settings = [] {
    return db::M_module_custom_setting().select().module_code().equals("INV").toSingle()->current_json.value_or("");
  };
  const std::string original = settings();
  Json tiles = data::parseSettingsJson(original);
  for (auto& tile : tiles)
    if (tile.value("valueType", "") == "accountSetting")
      for (auto& option : tile["options"])
        if (option.value("valueType", "") == "discountAc") option["selectedValue"] = ledgerNamed("General Expenses");
  const auto store = [](const std::string& text) {
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"current_json", text}}, "module_code", "INV",
                                                             "m_module_custom_setting")});
  };
  store(tiles.dump());
  EXPECT_EQ(discountAccount(), "General Expenses");
  store(original);
  EXPECT_EQ(discountAccount(), before);
}

// A posting's statement is the one the posting record's map gives: the same text, columns and values.
TEST_F(Postings, APostingsStatementIsThatOfItsRecord) {
  struct Case {
    std::optional<std::int64_t> date;
    double debit, credit;
    std::optional<std::string> line, tag;
  } cases[] = {{1'700'000'000'000, 12.5, 0, "l1", std::nullopt},
               {std::nullopt, 0, 7.25, std::nullopt, "Opening"},
               {0, 0, 0, "", ""}};
  for (const auto& c : cases) {
    db::Txn_account_posting p;
    p.txn_uuid = "t1";
    p.account_uuid = "a1";
    p.master_account_code = "1100";
    p.txn_date = c.date;
    p.debit_amount = c.debit;
    p.credit_amount = c.credit;
    p.line_item_uuid = c.line;
    p.tag = c.tag;
    const auto expected = data::getInsertQuery(db::Txn_account_posting::kTableName, p.toMap());
    const auto made = postingInsert("t1", "a1", "1100", c.date, c.debit, c.credit, c.line, c.tag);
    EXPECT_EQ(made.sql, expected.sql);
    EXPECT_EQ(Json(made.args), Json(expected.args));
    EXPECT_EQ(data::renderStatement(made), data::renderStatement(expected));
  }
}

// A stock row's statement is the one its record's map gives, for a full row and an empty one.
TEST_F(Postings, AStockRowsStatementIsThatOfItsRecord) {
  db::Txn_stock_movement full;
  full.txn_uuid = "t1";
  full.date = 1'700'000'000'000;
  full.inventory_uuid = "i1";
  full.line_item_uuid = "l1";
  full.business_uuid = "b1";
  full.module_type = "INV";
  full.qty = 2.5;
  full.adj_type = "DECR";
  full.unit_price = 40;
  full.total_value = 100;
  for (const auto& row : {full, db::Txn_stock_movement()}) {
    const auto expected = data::getInsertQuery(db::Txn_stock_movement::kTableName, row.toMap());
    const auto made = recordInsert(row);
    EXPECT_EQ(made.sql, expected.sql);
    EXPECT_EQ(Json(made.args), Json(expected.args));
  }
}

// A document of a book written before postings were kept at the business's places is shown
// balanced: every amount at the places, the residual on its round-off posting or on one of its
// own.
TEST(ShownPostings, AStoredDocumentIsShownBalancedAtTheBusinessesPlaces) {
  using P = ShownPosting;
  struct Case {
    const char* what;
    int places;
    std::vector<P> stored;
    std::vector<P> shown;
    std::optional<P> extra;
  } cases[] = {
      {"already whole paise", 2, {{1180, 0}, {0, 1000}, {0, 90}, {0, 90}}, {{1180, 0}, {0, 1000}, {0, 90}, {0, 90}}, {}},
      {"halves of a tax rounded up, no round-off posting",
       2,
       {{10.05, 0}, {0, 10}, {0, 0.025}, {0, 0.025}},
       {{10.05, 0}, {0, 10}, {0, 0.03}, {0, 0.03}},
       P{0.01, 0, true}},
      {"what a line rounded up gains, its round-off posting loses",
       2,
       {{100, 0}, {0, 99.996}, {0, 0.004, true}},
       {{100, 0}, {0, 100}, {0, 0, true}},
       {}},
      {"the residual on the document's round-off, which changes side",
       2,
       {{100, 0}, {0, 33.335}, {0, 33.335}, {0, 33.33}, {0, 0, true}},
       {{100, 0}, {0, 33.34}, {0, 33.34}, {0, 33.33}, {0.01, 0, true}},
       {}},
      {"unrounded lines and a round-off that takes the residual",
       2,
       {{14296.19, 0}, {0, 12115.4148}, {0, 1090.38735}, {0, 1090.38735}, {0, 0.0005, true}},
       {{14296.19, 0}, {0, 12115.41}, {0, 1090.39}, {0, 1090.39}, {0.0, 0.0, true}},
       {}},
      {"three places", 3, {{1.0, 0}, {0, 0.3333}, {0, 0.3333}, {0, 0.3334}}, {{1.0, 0}, {0, 0.333}, {0, 0.333}, {0, 0.333}},
       P{0, 0.001, true}},
      {"no places", 0, {{500.4, 0}, {0, 500.4}}, {{500, 0}, {0, 500}}, {}},
      // Postings that do not balance as stored are no rounding's doing: shown only rounded.
      {"postings that never balanced", 2, {{1.004, 0}, {1.004, 0}, {0, 0.5}}, {{1, 0}, {1, 0}, {0, 0.5}}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<P> postings = c.stored;
    const auto extra = showAtDecimalPlaces(postings, c.places);
    ASSERT_EQ(postings.size(), c.shown.size());
    for (std::size_t i = 0; i < postings.size(); ++i) {
      EXPECT_EQ(postings[i].debit, c.shown[i].debit) << i;
      EXPECT_EQ(postings[i].credit, c.shown[i].credit) << i;
    }
    ASSERT_EQ(extra.has_value(), c.extra.has_value());
    if (extra) {
      EXPECT_EQ(extra->debit, c.extra->debit);
      EXPECT_EQ(extra->credit, c.extra->credit);
      EXPECT_TRUE(extra->roundOff);
    }
  }
}

// The places a stored document's figures were made at: the fewest at which its plan gives its
// header's figures and every amount it holds is whole units.
TEST(StoredPlaces, AStoredDocumentIsPlannedAtThePlacesItsFiguresWereMadeAt) {
  // One line at 18 % within the state, of the given taxable amount.
  const auto document = [](double taxable, double rate, double amount, double roundOff) {
    data::PlanDocument d;
    d.type = data::TxnType::saleInvoice;
    d.amount = amount;
    d.roundOff = roundOff;
    data::PlanLine l;
    l.taxable = taxable;
    l.gst = taxable * rate / 100;
    l.total = taxable + l.gst;
    d.lines.push_back(l);
    return d;
  };
  struct Case {
    const char* name;
    data::PlanDocument document;
    data::HeaderFigures header;
    std::vector<double> postings;
    int most;
    std::optional<int> places;
  } cases[] = {
      // 1 × ₹7 at 18 % saved in whole rupees: ₹9, CGST and SGST ₹1 each; at two places it would be 8.26.
      {"whole rupees", document(7, 18, 9, 0), {7, 2, 0, 0}, {9, 7, 1, 1}, 2, 0},
      {"whole rupees, the business still at none", document(7, 18, 9, 0), {7, 2, 0, 0}, {9, 7, 1, 1}, 0, 0},
      // The same line saved at two places.
      {"paise", document(7, 18, 8.26, 0), {7, 1.26, 0, 0}, {8.26, 7, 0.63, 0.63}, 3, 2},
      // ₹25 at 28 % is ₹7 of tax in halves of 3.50: whole rupees in the header, not in the postings.
      {"halves in the postings", document(25, 28, 32, 0), {25, 7, 0, 0}, {32, 25, 3.5, 3.5}, 2, 1},
      // A total rounded off: 84.75 at 18 % with CGST 7.6275 each way, 7.63 at two places, 7.628 at three.
      {"rounded off at two", document(84.75, 18, 100, -0.01), {84.75, 15.26, 0, 0}, {100, 84.75, 7.63, 7.63, 0.01}, 3, 2},
      // Postings stored unrounded before they were kept at the business's places.
      {"unrounded", document(7, 18, 8.26, 0), {7, 1.26, 0, 0}, {8.26, 7, 0.6300000001, 0.63}, 2, std::nullopt},
      // A header that its plan does not give at any places up to the business's.
      {"tax not as planned", document(7, 18, 9, 0), {7, 2, 0, 0}, {9, 7, 1, 1}, 2, std::nullopt},
  };
  cases[6].document.lines[0].gst = 0.8;  // the header says 2
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(data::placesMadeAt(c.document, c.header, c.postings, c.most), c.places);
  }
}

}  // namespace
}  // namespace kv::ledger
