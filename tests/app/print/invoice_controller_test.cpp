// The invoice print model built from stored rows of a real business database.
#include "invoice_controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "data/statements.h"
#include "print_fixtures.h"
#include "print_generator.h"
#include "support/business_database.h"

namespace kv::app::print {
namespace {

// Each call writes one row with a statement of its own, so rows land in the order of the calls.
// The tables and columns are plain text here, checked by no type.
void insert(const char* table, const Json& row) { data::executeMultipleWrites({data::getInsertQuery(table, row)}); }

// 5 March 2024, 16:35 UTC.
constexpr std::int64_t kDate = 1709656500000;
// The business's GSTIN, stored with each document it issues.
constexpr const char* kGstin = "27ABCDE1234F1Z0";

// SetUp() stores the rows that the tests share: addresses, one party, items and bank accounts. A
// test then adds its documents and receipts with document() and receipt(), and build() makes the
// model from what is stored and from context_. GoogleTest makes a new fixture object for each
// test, so a change to context_ ends with the test that made it.
class InvoiceBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The printed date and time depend on the local zone. With UTC in force kDate prints as
    // 05/03/2024 and 04:35 PM; another zone could move the hour or even the day. tzset() makes the
    // C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // This address has no state, and the expected seller address simply goes from the street to
    // the city: "4 Laxmi Road, Pune".
    insert("address_details", {{"uuid", "addr-biz"}, {"address1", "4 Laxmi Road"}, {"city", "Pune"}, {"pincode", 411030}});
    insert("address_details", {{"uuid", "addr-party"}, {"address1", "12 MG Road"}, {"address2", "Camp"},
                                {"city", "Pune"}, {"state", "Maharashtra"}, {"pincode", 411001}});
    // With neither a second line nor a state, the expected text is "Plot 7, Bhosari": absent parts
    // leave no stray comma behind.
    insert("address_details", {{"uuid", "addr-ship"}, {"address1", "Plot 7"}, {"city", "Bhosari"}, {"pincode", 411026}});
    insert("party", {{"uuid", "p1"}, {"name", "Ravi Stores"}, {"gstin", "27AAACR1234A1Z3"}, {"pan", "AAACR1234A"},
                     {"mobile", "9822012345"}, {"email", "ravi@example.in"}, {"address_uuid", "addr-party"}});
    insert("inventory_units", {{"uuid", "unit-bag"}, {"name", "Bag"}});
    // is_product decides the label of the code: 1 gives HSN and 0 gives SAC. The items further
    // down leave the column out and are expected to print as HSN.
    insert("inventory", {{"uuid", "item-rice"}, {"name", "Rice"}, {"hsn_sac_code", "1006"}, {"is_product", 1}});
    insert("inventory", {{"uuid", "item-fix"}, {"name", "Repairs"}, {"hsn_sac_code", "99"}, {"is_product", 0}});
    insert("inventory", {{"uuid", "item-long"}, {"name", "Oil"}, {"hsn_sac_code", "15079010"}});
    insert("inventory", {{"uuid", "item-empty"}, {"name", "Bag"}, {"hsn_sac_code", ""}});
    insert("inventory", {{"uuid", "item-none"}, {"name", "Misc"}});
    // Bank data is reached in two steps: a document names a cash_bank_accounts row, and that row
    // names one of these. The name of the account ("HDFC Current") appears with receipts, while
    // the holder, number and IFSC in the payment block come from here.
    insert("global_bank_details", {{"uuid", "gbd-1"}, {"account_holder_name", "Asha Rao"},
                                   {"account_number", "50100012345678"}, {"ifsc_code", "HDFC0000123"},
                                   {"upi_id", "asha@okbank"}});
    // The same holder without a upi_id, for the case where a bank account is known but no payment
    // link can be made.
    insert("global_bank_details", {{"uuid", "gbd-2"}, {"account_holder_name", "Asha Rao"}});
    insert("cash_bank_accounts", {{"uuid", "bank-upi"}, {"name", "HDFC Current"}, {"bank_details_uuid", "gbd-1"}});
    insert("cash_bank_accounts", {{"uuid", "bank-plain"}, {"name", "SBI Savings"}, {"bank_details_uuid", "gbd-2"}});
    // An account without bank details. The tests use it only as the place where receipts were paid
    // in.
    insert("cash_bank_accounts", {{"uuid", "cash"}, {"name", "Cash"}});

    // The business is read from the database once, and the fields set below change this object in
    // memory only; its stored row keeps its values. Tests that alter selectedBusiness later rely
    // on the same thing.
    context_.selectedBusiness =
        db::User_busines().select().business_uuid().equals(business_.businessUuid).toSingleOrDefault();
    context_.selectedBusiness.address_uuid = "addr-biz";
    context_.selectedBusiness.pan = "ABCDE1234F";
    // Documents store the id of the state (21) as place_of_supply, while the printed text carries
    // the GSTIN prefix (27). The two numbers differ on purpose, so mixing them up would fail the
    // check for "Maharashtra(27)".
    data::States maharashtra;
    maharashtra.id = 21;
    maharashtra.name = "Maharashtra";
    maharashtra.gstinPrefix = "27";
    context_.states = {maharashtra};
    context_.termsLinkUrl = "https://terms.example/";
  }
  // The environment belongs to the whole process, so the variable must not stay set for tests that
  // run later in it.
  void TearDown() override { unsetenv("TZ"); }

  // A sales document of party p1 with the given header values and lines (GST, total, item).
  struct Line {
    // The tests fill this by position: {90, 593.75, "item-fix", 3} is GST, total, item and cess.
    // Reordering the fields would change the meaning of those lists; a shorter one such as {90,
    // 590} takes the default item and no cess.
    double gst;
    double total;  // with the GST and the cess
    const char* item = "item-rice";
    double cess = 0;
  };
  // Nothing here is worked out from the lines: txn_amount, balance_due and the other header totals
  // are stored only if the test gives them, and they may differ from the sums of the lines.
  void document(const std::string& uuid, Json header, const std::vector<Line>& lines) {
    // As the engine stores them: the business's and the buyer's registrations of the day.
    Json row = {{"txn_uuid", uuid},         {"txn_number", "INV-" + uuid},         {"txn_date", kDate},
                {"module_type", "INV"},     {"party_uuid", "p1"},                  {"is_igst", 0},
                {"company_gstin", kGstin},  {"party_gstin", "27AAACR1234A1Z3"},    {"party_pan", "AAACR1234A"}};
    // Values of the test replace the defaults of the same name, which is how a test changes the
    // party or the module_type. A header written as {} arrives as null rather than as an object,
    // and update() takes objects only, hence the check.
    if (header.is_object()) row.update(header);
    insert("txn_common_journal", row);
    // The taxable value is what remains of the total: 593.75 less 90 GST and 3 cess is 500.75.
    // Quantity and price stay at 2 × 250 whatever the total is, so they agree with the taxable
    // value only when it is 500. An empty list leaves a document without lines, which the failure
    // test needs.
    for (const Line& l : lines)
      insert("txn_common_line_items", {{"txn_uuid", uuid}, {"inventory_uuid", l.item}, {"unit_uuid", "unit-bag"},
                                       {"qty", 2}, {"unit_price", 250}, {"gst_rate", 18}, {"gst_amount", l.gst},
                                       {"total_cess_amount", l.cess}, {"taxable_amount", l.total - l.gst - l.cess},
                                       {"total_amount", l.total}});
  }
  // A receipt is spread over rows in three tables joined by its uuid: the journal has the number
  // and the status, the second table the account, and the third the amount and the document it
  // pays. The defaults describe a receipt that counts; status and deleted let a test store one
  // that does not.
  void receipt(const std::string& uuid, const std::string& number, const std::string& account,
               const std::string& against, double amount, const char* status = "TRPD", int deleted = 0) {
    insert("txn_common_journal", {{"txn_uuid", uuid}, {"txn_number", number}, {"module_type", "RCP"},
                                  {"txn_status", status}, {"is_deleted", deleted}});
    insert("txn_bank_payment_receipt", {{"txn_uuid", uuid}, {"bank_account_uuid", account}});
    insert("txn_bank_payment_receipt_line", {{"pay_txn_uuid", uuid}, {"aganist_txn_uuid", against}, {"pay_amount", amount}});
  }
  // The result of buildInvoiceModel() holds more than the model, and only the model is kept here.
  // context_ is passed anew at each call, so a setting changed between two builds takes effect in
  // the next one.
  InvoiceModel build(const std::string& uuid, bool is3mm = false) {
    return buildInvoiceModel(context_, uuid, is3mm).model;
  }

  // Declared before context_ and thus constructed first and destroyed last. The database must be
  // there before SetUp() writes its first row.
  test::BusinessDatabase business_;
  InvoicePrintContext context_;
};

// The header's taxable total (1000) and discount (12.5) differ from what the lines and the
// additional discount give, so the checks show which source each printed figure comes from.
TEST_F(InvoiceBuilder, WritesEveryTextOfATypicalInvoice) {
  document("d1",
           {{"txn_amount", 1176}, {"balance_due", 176}, {"total_taxable_amount", 1000}, {"total_qty", 4},
            {"total_discount", 12.5}, {"txn_discount_amount", 7.5}, {"round_off", -0.25}, {"total_cess_amount", 3},
            {"place_of_supply", 21}, {"ship_add_uuid", "addr-ship"}, {"notes", "No returns"},
            {"bank_details_uuid", "bank-upi"}},
           {{90, 590}, {90, 593.75, "item-fix", 3}});
  const InvoiceModel m = build("d1", true);
  EXPECT_EQ(m.documentNumber, "INV-d1");
  EXPECT_EQ(m.documentDate, "05/03/2024");
  EXPECT_EQ(m.documentTime, "04:35 PM");
  EXPECT_EQ(m.documentTitle, "Tax Invoice");
  EXPECT_EQ(m.documentCode, "INV");
  EXPECT_EQ(m.placeOfSupplyText, "Maharashtra(27)");
  // 1,000.75 taxable + 180 GST + 3 cess − 7.50 discount − 0.25 round-off.
  EXPECT_EQ(m.grandTotalText, "1,176.00");
  // Received is the total less what is still due: 1,176 − 176 = 1,000. No receipt is stored for
  // this document, so the figure cannot come from receipts.
  EXPECT_EQ(m.receivedAmount, "\u20b9 1,000.00");
  EXPECT_EQ(m.dueAmount, "\u20b9 176.00");
  // The printed columns' totals are the sums of the printed rows (these lines carry no discount).
  EXPECT_EQ(m.savedAmount, "\u20b9 7.50");
  // The saving of 7.50 is this discount plus the 0.00 discount of the lines; the header's
  // total_discount of 12.5 is not what is printed.
  EXPECT_EQ(m.additionalDiscount, "\u20b9 7.50");
  EXPECT_EQ(m.totalItemDiscount, "\u20b9 0.00");
  EXPECT_EQ(m.roundOffAmount, "-0.25");  // with its sign: the total was rounded down
  EXPECT_EQ(m.roundOffText, "\u20b9 -0.25");
  EXPECT_EQ(m.cessAmount, "\u20b9 3.00");
  EXPECT_EQ(m.totalQuantity, "4.00");
  // 500 + 500.75 from the two lines, and not the 1000 stored in the header.
  EXPECT_EQ(m.taxableTotalText, "\u20b9 1,000.75");
  EXPECT_EQ(m.totalGstAmount, "\u20b9 180.00");
  // The sum of the line totals, 590 + 593.75, before the discount of 7.50 and the round-off of
  // −0.25 lead to 1,176.00.
  EXPECT_EQ(m.itemsTotalAmount, "\u20b9 1,183.75");
  EXPECT_EQ(m.amountInWords, "Rupees One Thousand One Hundred Seventy Six Only");
  // An invoice asks to be paid and says whether tax is payable on reverse charge.
  EXPECT_TRUE(m.payable);
  EXPECT_FALSE(m.reverseCharge);
  // An assertion that ends the test on failure, since the next line reads the first element.
  ASSERT_EQ(m.facts.size(), 1u);
  EXPECT_EQ(m.facts[0].label + m.facts[0].value, "Tax payable on reverse charge: No");
  EXPECT_EQ(m.lineItems[1].cessText, "Cess: 3.00");
  // The document's notes feed both the terms and the footer.
  EXPECT_EQ(m.termsText, "No returns");
  EXPECT_EQ(m.footerNotes, "No returns");
  EXPECT_EQ(m.termsLinkUrl, "https://terms.example/");
  EXPECT_TRUE(m.is3mm);

  ASSERT_EQ(m.lineItems.size(), 2u);
  const InvoiceItemModel& l = m.lineItems[0];
  EXPECT_EQ(l.serialNumber, 1);
  EXPECT_EQ(l.lineItemName, "Rice");
  EXPECT_EQ(l.quantityText, "2.00");
  EXPECT_EQ(l.unitName, "Bag");
  EXPECT_EQ(l.priceText, "250.00");
  // The amount and the rate share one cell, split by a line break, and the rate keeps one decimal
  // even when it is whole.
  EXPECT_EQ(l.gstText, "90.00\n(18.0%)");
  EXPECT_EQ(l.lineTotal, "590.00");
  EXPECT_EQ(l.taxableText, "500.00");
  EXPECT_EQ(m.lineItems[1].serialNumber, 2);

  // The buyer: party, its billing address, the shipping address and the bank account.
  EXPECT_EQ(m.buyer.companyName, "Ravi Stores");
  EXPECT_EQ(m.buyer.contactNumber, "9822012345");
  ASSERT_TRUE(m.buyer.billingAddress);
  EXPECT_EQ(m.buyer.billingAddress->contactName, "Ravi Stores");
  EXPECT_EQ(m.buyer.billingAddress->taxIdLabel, "GSTIN");
  EXPECT_EQ(m.buyer.billingAddress->taxId, "27AAACR1234A1Z3");
  EXPECT_EQ(m.buyer.billingAddress->addressText, "12 MG Road, Camp, Pune, Maharashtra");
  // The pin code is a number of its own here, and the address text beside it leaves it out.
  EXPECT_EQ(m.buyer.billingAddress->pinCode, 411001);
  EXPECT_EQ(m.buyer.shippingAddress->addressText, "Plot 7, Bhosari");
  EXPECT_EQ(m.buyer.shippingAddress->pinCode, 411026);
  EXPECT_EQ(m.buyer.bankAccount->holderName, "Asha Rao");
  EXPECT_EQ(m.buyer.bankAccount->accountNo, "50100012345678");
  EXPECT_EQ(m.buyer.bankAccount->ifsc, "HDFC0000123");

  // The seller prints the GSTIN the invoice was issued under, never its PAN in its place, and its
  // whole address.
  EXPECT_EQ(m.seller.companyName, "Asha Traders");
  // The seller appears in two forms. The nested one has a colon in its label and the pin code
  // inside the address text; the flat fields below have neither, and give the pin code as a
  // separate text. A template must not mix them, or the colon or the pin code would be doubled or
  // lost.
  EXPECT_EQ(m.seller.taxIdLabel, "GSTIN:");
  EXPECT_EQ(m.seller.taxId, "27ABCDE1234F1Z0");
  EXPECT_EQ(m.seller.addressLine->addressText, "4 Laxmi Road, Pune - 411030");
  EXPECT_EQ(m.sellerTaxIdLabel, "GSTIN");
  EXPECT_EQ(m.sellerTaxId, "27ABCDE1234F1Z0");
  EXPECT_EQ(m.sellerAddressLine, "4 Laxmi Road, Pune");
  EXPECT_EQ(m.sellerPinCode, "411030");
}

TEST_F(InvoiceBuilder, SplitsTheGstByPlaceOfSupply) {
  // Both documents have the same lines with 90 + 30 = 120 GST and differ only in is_igst. That
  // stored flag decides the split: the whole 120 as IGST, or two halves of 60.
  document("inter", {{"is_igst", 1}}, {{90, 590}, {30, 230}});
  document("intra", {{"is_igst", 0}}, {{90, 590}, {30, 230}});
  const InvoiceModel inter = build("inter");
  EXPECT_EQ(inter.firstTaxLabel, "IGST");
  EXPECT_EQ(inter.firstTaxAmount, "\u20b9 120.00");
  // With IGST the second tax has an empty label and amount, not a zero amount.
  EXPECT_EQ(inter.secondTaxLabel, "");
  EXPECT_EQ(inter.secondTaxAmount, "");
  const InvoiceModel intra = build("intra");
  EXPECT_EQ(intra.firstTaxLabel, "SGST");
  EXPECT_EQ(intra.firstTaxAmount, "\u20b9 60.00");
  EXPECT_EQ(intra.secondTaxLabel, "CGST");
  EXPECT_EQ(intra.secondTaxAmount, "\u20b9 60.00");
}

TEST_F(InvoiceBuilder, GathersTheReceiptsAgainstTheDocumentAfreshEachBuild) {
  document("d1", {{"txn_amount", 1180}}, {{90, 590}, {90, 590}});
  document("d2", {{"txn_amount", 100}}, {{10, 100}});
  receipt("r1", "RCP-7", "cash", "d1", 500);
  receipt("r2", "RCP-9", "bank-upi", "d1", 180.5);
  receipt("r3", "RCP-10", "cash", "d2", 100);
  // Receipts that are no money received: voided, deleted, and a line whose receipt is gone.
  receipt("r4", "RCP-11", "cash", "d1", 70, "TRVD");
  // The status is that of a live receipt, so only the deleted flag can keep this one out.
  receipt("r5", "RCP-12", "cash", "d1", 60, "TRPD", 1);
  // There is no journal row for "gone", so nothing tells whether the receipt still counts, and its
  // line must not add a tender.
  insert("txn_bank_payment_receipt_line", {{"pay_txn_uuid", "gone"}, {"aganist_txn_uuid", "d1"}});

  // One controller serves every build in this test, so anything it kept from an earlier build
  // would show in a later one.
  InvoiceController controller(context_);
  // The second round repeats the first. If tenders or GST were added to instead of started afresh,
  // it would find 4 tenders and 360 GST in place of 2 and 180.
  for (int build = 0; build < 2; ++build) {
    const InvoiceModel m = controller.generateInvoiceModel("d1", false);
    EXPECT_DOUBLE_EQ(controller.gstTotal, 180);
    ASSERT_EQ(controller.tenders.size(), 2u);
    EXPECT_EQ(m.tenderDetails.size(), 2u);
    EXPECT_EQ(controller.tenders[0].accountName, "Cash");
    EXPECT_EQ(controller.tenders[0].referenceNumber, "RCP-7");
    EXPECT_EQ(controller.tenders[0].amountText, "\u20b9 500.00");
    EXPECT_EQ(controller.tenders[1].accountName, "HDFC Current");
    EXPECT_EQ(controller.tenders[1].amountText, "\u20b9 180.50");
    EXPECT_EQ(m.firstTaxAmount, "\u20b9 90.00");
  }
  // The printed roll shows the live receipts only.
  const QString roll = [&] {
    // The name of the template selects what generatePdf() draws, here the thermal roll.
    controller.templateName = QStringLiteral("ethermal");
    const QByteArray bytes = controller.generatePdf(controller.generateInvoiceModel("d1", false));
    QBuffer buffer;
    // QBuffer takes new data only while it is closed, so this comes before open(). The buffer is
    // also declared before the document that reads from it, and so outlives it.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    return doc.getAllText(0).text();
  }();
  // A receipt that must be present is checked first: with an empty text, the checks for absent
  // numbers below would pass without proving anything.
  EXPECT_TRUE(roll.contains("RCP-7"));
  for (const char* gone : {"RCP-11", "RCP-12"}) EXPECT_FALSE(roll.contains(gone)) << gone;
  // Another document on the same controller: the tenders of d1 must be gone, and only the receipt
  // against d2 remains.
  controller.generateInvoiceModel("d2", false);
  ASSERT_EQ(controller.tenders.size(), 1u);
  EXPECT_EQ(controller.tenders[0].referenceNumber, "RCP-10");
  EXPECT_DOUBLE_EQ(controller.gstTotal, 10);
}

TEST_F(InvoiceBuilder, UpiLinkOnlyForABankAccountWithAUpiId) {
  document("upi", {{"txn_amount", 1180}, {"balance_due", 1180}, {"bank_details_uuid", "bank-upi"}}, {{180, 1180}});
  document("plain", {{"txn_amount", 1180}, {"bank_details_uuid", "bank-plain"}}, {{180, 1180}});
  document("none", {{"txn_amount", 1180}}, {{180, 1180}});
  // pa is the UPI id, pn the holder's name with its space written as %20, and am the amount due.
  // The fields without a value stay in the link with nothing after the equals sign.
  EXPECT_EQ(build("upi").upiPaymentLink,
            "upi://pay?pa=asha@okbank&pn=Asha%20Rao&tr=&am=1180.00&cu=INR&mode=01&purpose=10&orgid=-&sign=-&tn=");
  // The link's amount has two decimals whatever the business's places; the printed amounts keep
  // the business's.
  document("three", {{"txn_amount", 2360}, {"balance_due", 2360}, {"bank_details_uuid", "bank-upi"}}, {{360, 2360}});
  // The setting holds for every later build in this test until it is changed again, which is why
  // it is put back to 2 below.
  context_.decimalLimit = 3;
  const InvoiceModel three = build("three");
  EXPECT_TRUE(three.upiPaymentLink->contains("&am=2360.00&")) << three.upiPaymentLink->toStdString();
  EXPECT_EQ(three.grandTotalText, "2,360.000");
  context_.decimalLimit = 0;
  EXPECT_TRUE(build("three").upiPaymentLink->contains("&am=2360.00&"));
  context_.decimalLimit = 2;
  EXPECT_FALSE(build("plain").upiPaymentLink);
  EXPECT_FALSE(build("none").upiPaymentLink);
  // The link asks for what is due: a part-paid invoice for the rest, a paid one for nothing, and
  // what is not a bill never.
  document("part", {{"txn_amount", 1180}, {"balance_due", 680}, {"bank_details_uuid", "bank-upi"}}, {{180, 1180}});
  // 680 is the balance due; the document's total of 1,180 must not be asked for again.
  EXPECT_TRUE(build("part").upiPaymentLink->contains("&am=680.00&"));
  document("paid", {{"txn_amount", 1180}, {"balance_due", 0}, {"bank_details_uuid", "bank-upi"}}, {{180, 1180}});
  EXPECT_FALSE(build("paid").upiPaymentLink);
  // Each of these documents has an amount due and an account with a UPI id, just like the invoice
  // that gets a link, so the refusal can come only from the kind of document.
  for (const char* code : {"SCN", "SDN", "SQU", "SOR", "SDC"}) {
    document(std::string("k-") + code,
             {{"module_type", code}, {"txn_amount", 1180}, {"balance_due", 1180}, {"bank_details_uuid", "bank-upi"}},
             {{180, 1180}});
    const InvoiceModel m = build(std::string("k-") + code);
    EXPECT_FALSE(m.upiPaymentLink) << code;
    // The bank account is absent altogether here, unlike an invoice without bank details, whose
    // block is there and reads "N/A".
    EXPECT_FALSE(m.buyer.bankAccount) << code;
    EXPECT_FALSE(m.payable) << code;
  }
  // Without bank details the "Pay To" block says "N/A".
  const InvoiceModel none = build("none");
  EXPECT_EQ(none.buyer.bankAccount->holderName, "N/A");
  EXPECT_EQ(none.buyer.bankAccount->accountNo, "N/A");
  EXPECT_EQ(none.buyer.bankAccount->ifsc, "N/A");
}

TEST_F(InvoiceBuilder, HsnAndSacCodes) {
  // The last line names an item that is not stored. It must keep its place in the list, with the
  // code "NA" and an empty name, and not be dropped or make the build fail.
  document("d1", {},
           {{0, 1, "item-rice"}, {0, 1, "item-fix"}, {0, 1, "item-long"}, {0, 1, "item-empty"}, {0, 1, "item-none"},
            {0, 1, "item-gone"}});
  // Kept by value, because the model that build() returns is a temporary and ends with this
  // statement.
  const auto lines = build("d1").lineItems;
  // One pair for each line, in the order the lines were stored. "99" is filled up with zeros on
  // the left to four digits, "1006" already has four, and the eight digits of "15079010" are left
  // whole. An item without a code gives "NA".
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"HSN", "1006"}, {"SAC", "0099"}, {"HSN", "15079010"}, {"HSN", "0000"}, {"HSN", "NA"}, {"HSN", "NA"}};
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].hsnSacLabel, expected[i].first) << i;
    EXPECT_EQ(lines[i].hsnSacText, expected[i].second) << i;
  }
  EXPECT_EQ(lines[5].lineItemName, "");
}

TEST_F(InvoiceBuilder, PartyAddressStandsInForAMissingShippingAddress) {
  document("noship", {}, {{0, 1}});
  // The uuid is given but no such address is stored; this must end the same way as giving none.
  document("gone", {{"ship_add_uuid", "addr-gone"}}, {{0, 1}});
  for (const char* uuid : {"noship", "gone"}) {
    const InvoiceModel m = build(uuid);
    EXPECT_EQ(m.buyer.shippingAddress->addressText, "12 MG Road, Camp, Pune, Maharashtra") << uuid;
    EXPECT_EQ(m.buyer.shippingAddress->pinCode, 411001) << uuid;
    // addressLine holds the first line of the address only, while the shipping address has all its
    // parts.
    EXPECT_EQ(m.buyer.addressLine->addressText, "12 MG Road") << uuid;
  }
}

TEST_F(InvoiceBuilder, DocumentKindsGiveTheirTitles) {
  // A kind without a title of its own, here PBL, gives an empty title and still builds a model
  // with its code.
  const std::vector<std::pair<const char*, const char*>> kinds = {
      {"INV", "Tax Invoice"}, {"SQU", "Quotation"},  {"SOR", "Sales Order"}, {"SDC", "Delivery Challan"},
      {"SCN", "Credit Note"}, {"SDN", "Debit Note"}, {"PBL", ""}};
  for (const auto& [code, title] : kinds) {
    // The code doubles as the uuid, which keeps the documents apart.
    document(code, {{"module_type", code}}, {{0, 1}});
    EXPECT_EQ(build(code).documentTitle, title) << code;
    EXPECT_EQ(build(code).documentCode, code);
  }
}

TEST_F(InvoiceBuilder, BusinessWithoutTaxIdsPinCodeOrLogoStillPrints) {
  // The tax ids are taken away from the business here and from the document below. Both are
  // needed, as the seller prints the GSTIN stored with the document.
  context_.selectedBusiness.pan.reset();
  context_.selectedBusiness.gstin = "";
  // Only the second address line is filled, so the expected text starts with it and there is no
  // pin code.
  insert("address_details", {{"uuid", "addr-bare"}, {"address2", "Market Yard"}});
  context_.selectedBusiness.address_uuid = "addr-bare";
  context_.selectedBusiness.logo = "/nonexistent/logo.png";
  // The word "null" stored as text counts as no e-mail address and must not be printed.
  context_.selectedBusiness.email = "null";
  insert("party", {{"uuid", "p-bare"}, {"name", "Walk-in"}});
  // A null overrides the party ids that document() would fill in; leaving the keys out would keep
  // those defaults.
  document("d1", {{"party_uuid", "p-bare"}, {"company_gstin", ""}, {"party_gstin", nullptr}, {"party_pan", nullptr}},
           {{0, 1}});
  const InvoiceModel m = build("d1");
  EXPECT_EQ(m.documentTitle, "Bill of Supply");
  EXPECT_FALSE(m.taxShown);
  EXPECT_FALSE(m.logoBytes);
  // The label is absent while the id itself reads "N/A", so code that prints the pair must test
  // the label separately.
  EXPECT_FALSE(m.sellerTaxIdLabel);
  EXPECT_EQ(m.sellerTaxId, "N/A");
  EXPECT_FALSE(m.seller.taxIdLabel);
  EXPECT_EQ(m.sellerAddressLine, "Market Yard");
  EXPECT_FALSE(m.sellerPinCode);
  EXPECT_EQ(m.contactEmail, "");
  // The billing address exists even for a party without one; it is its parts that are empty.
  EXPECT_FALSE(m.buyer.billingAddress->taxIdLabel);
  EXPECT_FALSE(m.buyer.billingAddress->taxId);
  EXPECT_FALSE(m.buyer.billingAddress->addressText);

  // Drawing is tried as well, since a missing optional value could pass through the model and fail
  // only when it is printed.
  const QByteArray pdf = PrintGenerator::instance().generateEInvoice(m);
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
}

TEST_F(InvoiceBuilder, ALogoThatIsAnImageIsPrintedAndADamagedOneLeftOut) {
  document("d1", {}, {{0, 1}});
  const QByteArray png = test::print::sampleLogo();
  struct Case {
    const char* name;
    QByteArray bytes;
    bool kept;
  };
  // The 40 bytes begin like a real image but cannot be decoded, so looking at the first bytes
  // alone would not be enough to pass this case.
  const Case cases[] = {{"an image", png, true},
                        {"the start of an image only", png.left(40), false},
                        {"not an image", QByteArray("\x89PNG bytes"), false},
                        {"empty", QByteArray(), false}};
  for (const Case& c : cases) {
    const auto path = business_.folder() / "logo.png";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before build() reads it. Each case replaces the file of the one before, at the same path.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.bytes.constData(), c.bytes.size());
    context_.selectedBusiness.logo = path.string();
    const InvoiceModel m = build("d1");
    EXPECT_EQ(m.logoBytes.has_value(), c.kept) << c.name;
    if (c.kept) { EXPECT_EQ(*m.logoBytes, png); }
    // Every document prints, with or without the logo.
    for (const bool a4 : {true, false}) {
      const QByteArray pdf = a4 ? PrintGenerator::instance().generateEInvoice(m)
                                : PrintGenerator::instance().generateThermalInvoice(m);
      EXPECT_TRUE(pdf.startsWith("%PDF-")) << c.name;
    }
  }
}

TEST_F(InvoiceBuilder, FailsWhenTheModelLacksWhatItNeeds) {
  // The control case: the same kind of document with nothing taken away must build, so the
  // failures below come from what each one lacks.
  document("ok", {}, {{0, 1}});
  document("nolines", {}, {});
  document("noparty", {{"party_uuid", "p-gone"}}, {{0, 1}});
  // Written directly because document() gives each row a txn_number. This one has a party and a
  // line, and lacks only the number.
  insert("txn_common_journal", {{"txn_uuid", "nonumber"}, {"txn_date", kDate}, {"party_uuid", "p1"}});
  insert("txn_common_line_items", {{"txn_uuid", "nonumber"}, {"total_amount", 1}});
  EXPECT_NO_THROW(build("ok"));
  // In turn: no document at all, a document without lines, one whose party is not stored, and one
  // without a number.
  for (const char* uuid : {"missing", "nolines", "noparty", "nonumber"})
    EXPECT_THROW(build(uuid), std::runtime_error) << uuid;
}

// The text of a PDF as pdftotext (poppler) reads it, with its layout kept.
QString pdfText(const QByteArray& pdf) {
  // The folder and the file in it are deleted when the function returns, on the early returns too.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("printed.pdf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
  // Another process opens the file next, so the buffered bytes must be written out first.
  file.close();
  QProcess reader;
  // The final "-" sends the text to standard output. With "-layout" a label and its figure stay on
  // one row, which rollFigure() depends on.
  reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  // A reader that is not installed, takes over a minute or reports an error gives an empty text,
  // the same as a failed write. Callers check for an empty text, or fail when they look for a
  // figure in it.
  if (!reader.waitForFinished(60000) || reader.exitCode() != 0) return {};
  return QString::fromUtf8(reader.readAllStandardOutput());
}

// The amount of a band: its label followed by "₹" and the figure ("Taxable Amt.  ₹ 43800.00").
double printedAfter(const QString& text, const QString& label) {
  // The label is escaped because "Taxable Amt." contains a dot. Demanding the rupee sign right
  // after the label passes over headings with the same word, and the decimals are optional, so
  // both "43800.00" and "118" are read.
  const QRegularExpression band(QRegularExpression::escape(label) + QStringLiteral("\\s+\u20b9\\s*(-?[0-9][0-9,]*(\\.[0-9]+)?)"));
  const QRegularExpressionMatch m = band.match(text);
  if (m.hasMatch()) return m.captured(1).remove(QLatin1Char(',')).toDouble();
  // This marks the test as failed without stopping it, and the 0 returned lets the caller go on to
  // its other checks.
  ADD_FAILURE() << "no amount after " << label.toStdString() << " in\n" << text.toStdString();
  return 0;
}

// Printed documents add up, read back from the PDF: a line's freight and delivery are printed on
// the line whose taxable value they enter; the line's amount is its printed taxable value and
// tax; the bands (taxable, taxes, other charges, round-off) add up to the printed total, at two
// places and at none.
TEST_F(InvoiceBuilder, PrintedDocumentsAddUpAndShowTheFreight) {
  // 3 × 15,000 less 1,500 discount plus freight 100 × 3: taxable 43,800; GST 18 % within the state.
  insert("txn_common_journal", {{"txn_uuid", "f1"}, {"txn_number", "INV-F1"}, {"txn_date", kDate}, {"module_type", "INV"},
                                {"party_uuid", "p1"}, {"company_gstin", kGstin}, {"is_igst", 0}, {"txn_amount", 51684}, {"total_taxable_amount", 43800},
                                {"total_discount", 1500}, {"total_qty", 3}});
  // Written out in full, as document() has neither freight nor discount. The figures follow from
  // each other: 45,000 − 1,500 + 300 = 43,800, 18 % of that is 7,884, and together they make
  // 51,684.
  insert("txn_common_line_items",
         {{"txn_uuid", "f1"}, {"inventory_uuid", "item-rice"}, {"unit_uuid", "unit-bag"}, {"qty", 3}, {"unit_price", 15000},
          {"total_discount_amount", 1500}, {"freight_unit_charge", 100}, {"total_freight_amount", 300}, {"gst_rate", 18},
          {"gst_amount", 7884}, {"taxable_amount", 43800}, {"total_amount", 51684}, {"subtotal", 45000}});
  const InvoiceModel withFreight = build("f1");
  // The charge is the freight of the whole line, 300, and not the 100 for each unit.
  EXPECT_EQ(withFreight.lineItems[0].chargesText, "Freight: 300.00");
  const QString freight = pdfText(PrintGenerator::instance().generateEInvoice(withFreight));
  ASSERT_FALSE(freight.isEmpty());
  // The item's cell wraps the words: "Freight:" under the item's name, "300.00" below it.
  const QRegularExpression charge(QStringLiteral("Freight:\\s[^\\n]*\\n\\s*300\\.00|Freight: 300\\.00"));
  EXPECT_TRUE(charge.match(freight).hasMatch()) << freight.toStdString();
  EXPECT_DOUBLE_EQ(printedAfter(freight, QStringLiteral("Taxable Amt.")), 43800);
  EXPECT_DOUBLE_EQ(printedAfter(freight, QStringLiteral("CGST")) + printedAfter(freight, QStringLiteral("SGST")), 7884);
  // 43,800 + 7,884 is exactly the total, so there is nothing to round off and the band is left
  // out.
  EXPECT_FALSE(freight.contains(QStringLiteral("Round Off")));
  const QString roll = pdfText(PrintGenerator::instance().generateThermalInvoice(build("f1", true)));
  EXPECT_TRUE(charge.match(roll).hasMatch()) << roll.toStdString();

  // A business without decimals: 1 × 99.50 with 18 % IGST is 117.41, stored as 117 (round-off
  // -0.41). Printed: the price as it is, the taxable value 100, IGST 18, the line 118, and a
  // round-off of -1 that brings the bands to 117.
  context_.decimalLimit = 0;
  insert("txn_common_journal", {{"txn_uuid", "z1"}, {"txn_number", "INV-Z1"}, {"txn_date", kDate}, {"module_type", "INV"},
                                {"party_uuid", "p1"}, {"company_gstin", kGstin}, {"is_igst", 1}, {"txn_amount", 117}, {"round_off", -0.41},
                                {"total_taxable_amount", 99.5}, {"total_qty", 1}});
  // The stored figures add up before rounding: 99.50 + 17.91 = 117.41. Printed without decimals
  // they become 100 and 18, which make 118, one more than the payable 117.
  insert("txn_common_line_items", {{"txn_uuid", "z1"}, {"inventory_uuid", "item-rice"}, {"unit_uuid", "unit-bag"},
                                   {"qty", 1}, {"unit_price", 99.5}, {"gst_rate", 18}, {"gst_amount", 17.91},
                                   {"taxable_amount", 99.5}, {"total_amount", 117.41}, {"subtotal", 99.5}});
  const InvoiceModel zero = build("z1");
  // The price keeps its two decimals although the business has none; rounded to 100 it would
  // misstate what was charged.
  EXPECT_EQ(zero.lineItems[0].priceText, "99.50");
  EXPECT_EQ(zero.lineItems[0].taxableText, "100");
  EXPECT_EQ(zero.lineItems[0].lineTotal, "118");
  const QString noPlaces = pdfText(PrintGenerator::instance().generateEInvoice(zero));
  const double taxable = printedAfter(noPlaces, QStringLiteral("Taxable Amt."));
  const double igst = printedAfter(noPlaces, QStringLiteral("IGST"));
  // The printed round-off is the gap between the printed bands and the total, 117 − 118 = −1. The
  // stored −0.41 would round to 0 and leave the bands at 118.
  const double roundOff = printedAfter(noPlaces, QStringLiteral("Round Off"));
  const double total = printedAfter(noPlaces, QStringLiteral("Total"));
  EXPECT_EQ(taxable, 100);
  EXPECT_EQ(igst, 18);
  EXPECT_EQ(roundOff, -1);
  EXPECT_EQ(total, 117);
  EXPECT_EQ(taxable + igst + roundOff, total);

  // A quotation of 450 with 9 % + 9 %: 40.50 each, 41 printed each; the round-off of -1 brings the
  // bands to the total of 531.
  insert("txn_common_journal", {{"txn_uuid", "q1"}, {"txn_number", "QUO-1"}, {"txn_date", kDate}, {"module_type", "SQU"},
                                {"party_uuid", "p1"}, {"company_gstin", kGstin}, {"is_igst", 0}, {"txn_amount", 531}, {"total_taxable_amount", 450},
                                {"total_qty", 1}});
  // No round-off is stored for this quotation. It arises in printing alone: 450 + 41 + 41 = 532,
  // against a total of 531.
  insert("txn_common_line_items", {{"txn_uuid", "q1"}, {"inventory_uuid", "item-rice"}, {"unit_uuid", "unit-bag"},
                                   {"qty", 1}, {"unit_price", 450}, {"gst_rate", 18}, {"gst_amount", 81},
                                   {"taxable_amount", 450}, {"total_amount", 531}, {"subtotal", 450}});
  const QString quotation = pdfText(PrintGenerator::instance().generateEInvoice(build("q1")));
  const double q = printedAfter(quotation, QStringLiteral("Taxable Amt.")) + printedAfter(quotation, QStringLiteral("CGST")) +
                   printedAfter(quotation, QStringLiteral("SGST")) + printedAfter(quotation, QStringLiteral("Round Off"));
  EXPECT_EQ(q, printedAfter(quotation, QStringLiteral("Total")));
  EXPECT_EQ(printedAfter(quotation, QStringLiteral("Total")), 531);
}

// The printed number at the end of a label's line on the thermal roll ("Round Off:   -0.494").
double rollFigure(const QString& text, const QString& label) {
  // The last figure of the label's line (the Total line has the quantity in its middle).
  const QRegularExpression figure(QRegularExpression::escape(label) +
                                  QStringLiteral("[^\\n]*[^0-9.,\\n-](-?[0-9][0-9,]*(\\.[0-9]+)?) *$"),
                                  QRegularExpression::MultilineOption);
  // The match stays within the label's line and takes its last figure. The character before the
  // figure may not be a digit, dot, comma or minus, so "-0.494" is read whole with its sign and
  // not as "0.494" or "4". The multiline option lets the dollar sign match at the end of each line
  // and not just at the end of the text.
  const QRegularExpressionMatch m = figure.match(text);
  if (m.hasMatch()) return m.captured(1).remove(QLatin1Char(',')).toDouble();
  ADD_FAILURE() << "no figure after " << label.toStdString() << " in\n" << text.toStdString();
  return 0;
}

// The thermal roll's sum adds up, read back by pdftotext: the items (taxable amount and tax as
// posted), the other charge, the round-off and the discount come to Net Payable (3 places: 3 ×
// 123.457 with the tax in the price, a charge of 10.123, rounded to 380). The A4 item table's GST
// and amount totals are the posted figures (3 × 0.05 at 18 %: GST 0.02 as CGST 0.01 + SGST 0.01,
// amount 0.17, not the lines' 0.03 and 0.18), and a total of paise alone is written in words.
TEST_F(InvoiceBuilder, PrintedTotalsAddUpToWhatIsPayable) {
  context_.decimalLimit = 3;
  insert("txn_common_journal", {{"txn_uuid", "t3"}, {"txn_number", "INV-T3"}, {"txn_date", kDate}, {"module_type", "INV"},
                                {"party_uuid", "p1"}, {"company_gstin", kGstin}, {"is_igst", 0}, {"txn_amount", 380}, {"other_charge", 10.123},
                                {"round_off", -0.494}, {"total_qty", 3}});
  // The price includes the tax here, so the taxable value is 370.371 / 1.18, about 313.874, and
  // the GST about 56.497. Both are stored unrounded and come back to 370.371 together.
  insert("txn_common_line_items",
         {{"txn_uuid", "t3"}, {"inventory_uuid", "item-rice"}, {"unit_uuid", "unit-bag"}, {"qty", 3},
          {"unit_price", 123.457}, {"gst_rate", 18}, {"tax_type", "ITAX"}, {"gst_amount", 370.371 / 1.18 * 0.18},
          {"taxable_amount", 370.371 / 1.18}, {"total_amount", 370.371}, {"subtotal", 370.371}});
  const QString roll = pdfText(PrintGenerator::instance().generateThermalInvoice(build("t3", true)));
  ASSERT_FALSE(roll.isEmpty());
  const double items = rollFigure(roll, QStringLiteral("Total:"));
  const double charge = rollFigure(roll, QStringLiteral("Other Charges:"));
  const double roundOff = rollFigure(roll, QStringLiteral("Round Off:"));
  // No discount is stored, yet its line is expected on the roll; if the label were missing,
  // rollFigure() would report a failure.
  const double discount = rollFigure(roll, QStringLiteral("Add. Disc"));
  const double payable = rollFigure(roll, QStringLiteral("Net Payable"));
  EXPECT_DOUBLE_EQ(items, 370.371) << roll.toStdString();
  EXPECT_DOUBLE_EQ(charge, 10.123);
  EXPECT_DOUBLE_EQ(payable, 380);
  // 370.371 + 10.123 − 0.494 − 0 = 380. The sum is compared in whole thousandths, because these
  // fractions are not exact in binary and a direct comparison could fail by a tiny remainder.
  EXPECT_EQ(std::llround((items + charge + roundOff - discount) * 1000), 380000) << roll.toStdString();

  context_.decimalLimit = 2;
  insert("txn_common_journal", {{"txn_uuid", "p2"}, {"txn_number", "INV-P2"}, {"txn_date", kDate}, {"module_type", "INV"},
                                {"party_uuid", "p1"}, {"company_gstin", kGstin}, {"is_igst", 0}, {"txn_amount", 0.17}, {"total_qty", 3}});
  // The tax comes on top of the price here: 18 % of 0.15 is 0.027. Each half, 0.0135, rounds to
  // 0.01, so 0.02 is posted and the total is 0.17. Rounding the line as a whole would give 0.03
  // and 0.18.
  insert("txn_common_line_items", {{"txn_uuid", "p2"}, {"inventory_uuid", "item-rice"}, {"unit_uuid", "unit-bag"},
                                   {"qty", 3}, {"unit_price", 0.05}, {"gst_rate", 18}, {"tax_type", "ETAX"},
                                   {"gst_amount", 0.027}, {"taxable_amount", 0.15}, {"total_amount", 0.177},
                                   {"subtotal", 0.15}});
  const InvoiceModel paise = build("p2");
  EXPECT_EQ(paise.totalGstAmount, "\u20b9 0.02");
  EXPECT_EQ(paise.itemsTotalAmount, "\u20b9 0.17");
  EXPECT_EQ(paise.amountInWords, "Seventeen Paise Only");
  // simplified() turns each run of spaces and line breaks into one space, so neighbouring cells
  // can be searched for as one text however wide the columns are.
  const QString a4 = pdfText(PrintGenerator::instance().generateEInvoice(paise)).simplified();
  ASSERT_FALSE(a4.isEmpty());
  // The two totals are looked for side by side, which ties them to the totals row of the item
  // table and not to one of the bands.
  EXPECT_TRUE(a4.contains(QStringLiteral("\u20b9 0.02 \u20b9 0.17"))) << a4.toStdString();
  EXPECT_FALSE(a4.contains(QStringLiteral("\u20b9 0.18"))) << a4.toStdString();
  EXPECT_TRUE(a4.contains(QStringLiteral("Seventeen Paise"))) << a4.toStdString();
  EXPECT_DOUBLE_EQ(printedAfter(a4, QStringLiteral("CGST")) + printedAfter(a4, QStringLiteral("SGST")), 0.02);
  EXPECT_DOUBLE_EQ(printedAfter(a4, QStringLiteral("Total")), 0.17);
}

// A whole rate gets ".0" and other rates keep just the digits they need: 0.25 is neither cut to
// one decimal nor filled up, and 0.1 shows none of its binary remainder.
TEST(RateText, ShortestFormWithOneDecimalAtLeast) {
  const std::vector<std::pair<double, const char*>> cases = {
      {18, "18.0"}, {0, "0.0"}, {0.25, "0.25"}, {12.5, "12.5"}, {3, "3.0"}, {0.1, "0.1"}, {28, "28.0"}};
  for (const auto& [rate, expected] : cases) EXPECT_EQ(rateText(rate), expected) << rate;
}

}  // namespace
}  // namespace kv::app::print
