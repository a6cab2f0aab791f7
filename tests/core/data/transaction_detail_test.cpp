/*
 * Fixes the JSON form in which a transaction and its parts are saved, and how those parts are read
 * back. Each kind of transaction listed here writes the same four common keys and then its own
 * detail key, and key order is compared along with the names. Reading is strict for some details,
 * which throw a TypeError on a value of the wrong type, and lenient for others, which convert it
 * or leave the field unset. Bank details are also validated in a set order, the first problem
 * found being the text returned.
 */
#include "data/transaction_detail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/errors.h"
#include "support/rows.h"

namespace kv::data {
namespace {

TEST(SaveRecords, EachKindCarriesItsDetailUnderItsKey) {
  // Takes the note by value and returns the changed copy, so one lambda serves both the sale and
  // the purchase model. The flag has to be set before toMap, as the StateError at the end of this
  // test shows.
  auto withNote = [](auto detail) {
    detail.typeDetail.is_with_item = true;
    return detail;
  };
  std::vector<std::pair<std::unique_ptr<TransactionDetail>, std::string>> kinds;
  kinds.emplace_back(std::make_unique<SalesInvoiceDetail>(), "txn_sales_invoice");
  kinds.emplace_back(std::make_unique<SaleOrderDetail>(), "txn_sale_order");
  kinds.emplace_back(std::make_unique<SalesQuotationDetail>(), "txn_sales_quotation");
  kinds.emplace_back(std::make_unique<DeliveryChallanDetail>(), "txn_sales_challan");
  kinds.emplace_back(std::make_unique<SaleDebitCreditNoteModel>(withNote(SaleDebitCreditNoteModel(TxnType::saleDebitNote))),
                     "txn_sales_credit_debit_note");
  kinds.emplace_back(std::make_unique<PurchaseInvoiceDetail>(), "txn_purchase_invoice");
  kinds.emplace_back(std::make_unique<PurchaseOrderDetail>(), "txn_purchase_order");
  kinds.emplace_back(std::make_unique<PurchaseDebitCreditNoteModel>(withNote(PurchaseDebitCreditNoteModel())),
                     "txn_purchase_credit_debit_note");
  kinds.emplace_back(std::make_unique<ExpenseModel>(), "txn_expense");
  for (auto& [detail, key] : kinds) {
    // Filled in so that the search for SBI below would find it if the map carried bank details.
    detail->bankDetails = GlobalDetails{};
    detail->bankDetails->bank_name = "SBI";
    Json m = detail->toMap();
    EXPECT_THAT(test::keysOf(m), ::testing::ElementsAre("txn_common_journal", "txn_common_line_items", "documents", "receipts", key));
    EXPECT_EQ(m["receipts"], Json::array());
    EXPECT_EQ(m.dump().find("SBI"), std::string::npos);  // bank details never travel in the map
  }
  // The table's name is not the key in the map: txn_sales_order here, txn_sale_order above.
  EXPECT_EQ(*SaleOrderDetail().detailTable(), "txn_sales_order");
  EXPECT_EQ(SaleDebitCreditNoteModel(TxnType::saleDebitNote).txnType, TxnType::saleDebitNote);
  EXPECT_THROW(SaleDebitCreditNoteModel().toMap(), StateError);  // a note must say whether it has items
}

TEST(SaveRecords, DetailKeysInOrderAndTheTwoWaysOfReading) {
  EXPECT_THAT(test::keysOf(SaleInvoice().toMap()),
              ::testing::ElementsAre("txn_uuid", "so_date", "so_flag", "ack_date", "ack_number", "cancel_date",
                                     "challan_date", "challan_flag", "challan_number", "eway_bill_date",
                                     "eway_bill_number", "irn_number", "so_number"));
  DebitCreditNote note;
  note.is_with_item = false;
  EXPECT_THAT(test::keysOf(note.toMap()),
              ::testing::ElementsAre("txn_uuid", "ack_date", "eway_bill_date", "original_inv_date", "orginal_inv_number",
                                     "ack_number", "irn_number", "eway_bill_number", "is_with_item"));
  // The flag is written as the number 0, not as a JSON boolean.
  EXPECT_EQ(note.toMap()["is_with_item"], 0);

  PurchaseInvoice p = PurchaseInvoice::fromMap({{"po_flag", 1}, {"po_date", 1700000000000}});
  EXPECT_EQ(p.toMap()["po_flag"], 1);
  EXPECT_EQ(p.toMap()["po_date"], 1700000000000);
  EXPECT_THROW(PurchaseInvoice::fromMap({{"po_date", "1700000000000"}}), TypeError);  // strict: a date is an integer
  EXPECT_THROW(SaleInvoice::fromMap({{"so_number", 12}}), TypeError);

  SaleOrder o = SaleOrder::fromMap({{"expriy_date", "soon"}, {"conversion_type", 3}});
  EXPECT_FALSE(o.expriy_date);  // lenient: no number stays unset, never the epoch
  EXPECT_EQ(o.conversion_type, "3");
  // The same digits as text that PurchaseInvoice refused above are read as a number here.
  EXPECT_EQ(PurchaseOrder::fromMap({{"valid_till", "1700000000000"}}).valid_till, 1700000000000);
  DebitCreditNote n = DebitCreditNote::fromMap({{"is_with_item", 1}, {"orginal_inv_number", "INV-1"}});
  EXPECT_EQ(n.is_with_item, true);
  // The integer 1 means true, while the text "1" reads as false without an error.
  EXPECT_EQ(DebitCreditNote::fromMap({{"is_with_item", "1"}}).is_with_item, false);

  CommonDocumentDetail d = CommonDocumentDetail::fromMap({{"name", "a.pdf"}, {"size", 1}, {"abs_path", "/x/a.pdf"},
                                                          {"mime_type", ".pdf"}, {"profile_flag", 1}});
  EXPECT_THAT(test::keysOf(d.toMap()), ::testing::ElementsAre("name", "size", "abs_path", "mime_type", "profile_flag"));
  EXPECT_THROW(CommonDocumentDetail::fromMap({{"size", "1"}}), TypeError);

  TransactionReceiptModel r{{"cb1", "Cash", "led1"}, 50};
  // Comparing the dumped text fixes the order of the nested keys too, and shows the amount 50
  // written as a real, 50.0.
  EXPECT_EQ(r.toMap().dump(), R"({"account":{"uuid":"cb1","ledger_uuid":"led1","name":"Cash"},"amount":50.0})");
}

TEST(SaveRecords, BankDetailsKeepAccountDigitsAndCheckInOrder) {
  GlobalDetails g = GlobalDetails::fromMap(
      {{"bank_name", "SBI"}, {"account_holder_name", "A"}, {"account_number", "000123456789"}, {"card_number", 4111}});
  EXPECT_EQ(g.account_number, "000123456789");  // the leading zeros are part of the number
  // The card number came in as an integer and is kept as text.
  EXPECT_EQ(g.card_number, "4111");
  EXPECT_THAT(test::keysOf(g.toMap()),
              ::testing::ElementsAre("uuid", "bank_name", "account_holder_name", "account_number", "card_number",
                                     "ifsc_code", "upi_id", "branch_name", "branch_address"));
  // A missing and an empty code both ask for a selection. The accepted one has eleven characters,
  // four capitals first; ten, twelve or lower case is invalid, and an empty result means no
  // problem.
  struct {
    std::optional<std::string> ifsc;
    const char* expected;
  } cases[] = {{{}, "Please select IFSC Code"},     {"", "Please select IFSC Code"},
               {"sbin0001234", "Invalid IFSC Code"}, {"SBIN000123", "Invalid IFSC Code"},
               {"SBIN00012345", "Invalid IFSC Code"}, {"SBIN0001234", ""}};
  for (const auto& c : cases) {
    // Only the code changes between cases; the other details of g already pass, so each message
    // comes from the code's own check.
    g.ifsc_code = c.ifsc;
    EXPECT_EQ(g.validateBankDetails(true), c.expected);
  }
  // With false, even details with nothing filled in pass; with true, the bank name is the first
  // thing missed.
  EXPECT_EQ(GlobalDetails().validateBankDetails(false), "");
  EXPECT_EQ(GlobalDetails().validateBankDetails(true), "Please select bank name");
  GlobalDetails letters = GlobalDetails::fromMap({{"bank_name", "SBI"}, {"account_holder_name", "A"}, {"account_number", "12AB"}});
  // A number with letters is dropped on reading, so validation reports it as not selected. The
  // IFSC code is missing here as well, which shows that the account number is checked first.
  EXPECT_FALSE(letters.account_number);
  EXPECT_EQ(letters.validateBankDetails(true), "Please select account number");
}

TEST(SaveRecords, InvoiceTypes) {
  EXPECT_EQ(InvoiceType::fromCode("SEWP"), InvoiceType::invoiceTypeItems()[3]);
  // An empty or unknown code falls back to NA, and letter case counts: sewp is not SEWP.
  EXPECT_EQ(InvoiceType::fromCode("").code, "NA");
  EXPECT_EQ(InvoiceType::fromCode("sewp").code, "NA");
  EXPECT_EQ(InvoiceType::invoiceTypeItems().size(), 5u);
}

}  // namespace
}  // namespace kv::data
