/*
 * Checks how receipts and payments settle stored documents, and how saving, editing, voiding and
 * deleting them moves balances, statuses, settlement lines and account postings. Each test stores
 * its documents through TransactionService and passes voucher JSON to ReceiptPaymentService, or
 * lets a document's paid amounts make the vouchers. It then reads the rows back from the database,
 * so what is checked is the stored state and not only the service's reply. The order of steps
 * matters, since each balance builds on the settlements saved before it.
 */
#include <gtest/gtest.h>

#include "db/records.h"
#include "ledger/receipt_payment.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "support/document_generator.h"

namespace kv::ledger {
namespace {

using data::TxnType;
using test::PostingRow;

class Vouchers : public test::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    customer_ = addParty("Ravi Stores");
    std::tie(cash_, cashLedger_) = cashAccount();
  }

  // A stored sales invoice of one untaxed line; returns its uuid.
  std::string bill(double amount) {
    kv::test::DocumentSpec d;
    d.type = TxnType::saleInvoice;
    // Sets the printed number and its numeric base together, so the two stay in step when several
    // bills are made in one test.
    std::tie(d.number, d.baseNumber) = kv::test::nextNumber(d.type);
    d.date = test::localNoon(2026, 6, 1);
    d.partyUuid = customer_;
    kv::test::LineSpec l;
    l.inventoryUuid = addItem("Item");
    l.accountUuid = ledgerNamed("Sales");
    l.unitPrice = amount;
    d.lines.push_back(l);
    auto r = TransactionService().addTransaction(*kv::test::buildDocument(d));
    EXPECT_TRUE(r.isSuccess) << r.message;
    // The number alone is not enough to find the row, because different modules may use the same
    // one. The checks in this helper are EXPECT and not ASSERT because a fatal assertion cannot be
    // used in a function that returns a value.
    return *db::Txn_common_journal().select().txn_number().equals(d.number).and_().module_type().equals("INV").toSingle()->txn_uuid;
  }

  // Queries the database on each call, so a row fetched before a service call does not show what
  // that call changed; fetch it again afterwards.
  static db::Txn_common_journal row(const std::string& uuid) {
    return db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingleOrDefault();
  }

  // A receipt of `amount` from the customer settling the given bills by the given amounts.
  Json receipt(double amount, const std::vector<std::pair<std::string, double>>& settles, const std::string& number) {
    Json entries = Json::array();
    // Each entry carries the bill's whole row as it stands now, balance included. Build the
    // receipt after the steps that should already have changed the bill.
    for (const auto& [uuid, paid] : settles) entries.push_back(Json{{"txn_common_journal", row(uuid).toMap()}, {"amount", paid}});
    // Describes a receipt settling bills; tests that need a payment overwrite the module, sub type
    // and party. The number must be numeric text, because std::stoll throws on anything else.
    return Json{{"module_type", "RCP"},
                {"module_sub_type", "RAB"},
                {"txn_number", number},
                {"base_txn_number", std::stoll(number)},
                {"txn_date", test::localNoon(2026, 6, 2)},
                {"txn_amount", amount},
                {"party_uuid", customer_},
                {"bank_details_uuid", cash_},
                {"bank_ledger_uuid", cashLedger_},
                {"receipts_payments", entries}};
  }

  // Saves the voucher and returns its uuid.
  std::string save(const Json& voucher) {
    // Serves new vouchers and edits alike, as both are expected to answer with the same message.
    // Tests that expect a refusal call the service directly.
    auto r = ReceiptPaymentService().generatePaymentReceipt(voucher);
    EXPECT_TRUE(r.isSuccess) << r.message;
    EXPECT_EQ(r.message, "Saved Successfully");
    // Deleted rows are left out because a deleted voucher gives up its number, so a later one of
    // the same module may carry it too.
    return *db::Txn_common_journal()
                .select()
                .txn_number()
                .equals(voucher["txn_number"])
                .and_()
                .module_type()
                .equals(voucher["module_type"])
                .and_()
                .is_deleted()
                .equals(0)
                .toSingle()
                ->txn_uuid;
  }

  void expectBill(const std::string& uuid, double balance, const std::string& status) {
    const auto r = row(uuid);
    // A missing balance reads as -1 and fails the check, since the tests expect only balances of
    // zero or more. The tolerance absorbs binary rounding, as in 100.30 - 100.10, which is not
    // exactly 0.2.
    EXPECT_NEAR(r.balance_due.value_or(-1), balance, 1e-9);
    EXPECT_EQ(r.txn_status, status);
  }

  // Counts one line for each bill the voucher settles; money not set against a bill has none.
  static std::int64_t linesOf(const std::string& voucher) {
    return db::Txn_bank_payment_receipt_line().select().pay_txn_uuid().equals(voucher).toCount();
  }

  std::string customer_, cash_, cashLedger_;
};

TEST_F(Vouchers, AReceiptSettlesBillsAndVoidingItGivesThemBack) {
  const std::string a = bill(300), b = bill(250);
  const std::string r = save(receipt(500, {{a, 300}, {b, 200}}, "1"));
  // 300 - 300 leaves 0, a bill paid in full; 250 - 200 leaves 50, one paid in part. An untouched
  // bill has the status TRAP, which both return to after the void.
  expectBill(a, 0, "TRPD");
  expectBill(b, 50, "TRPP");
  // A posting row is the ledger's name, its debit and its credit: a receipt credits the customer
  // and debits cash.
  EXPECT_EQ(test::postingsOf(r), (std::vector<PostingRow>{{"Ravi Stores", 0, 500}, {"Cash in Hand", 500, 0}}));
  EXPECT_EQ(linesOf(r), 2);
  const auto detail = db::Txn_bank_payment_receipt().select().txn_uuid().equals(r).toSingle();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->bank_account_uuid, cash_);

  // The void call takes the voucher's full row with the status already changed, not just its uuid.
  Json voided = row(r).toMap();
  voided["txn_status"] = "TRVD";
  auto result = ReceiptPaymentService().voidReceiptPayment(voided);
  EXPECT_EQ(result.message, "Receipt voided successfully");
  expectBill(a, 300, "TRAP");
  expectBill(b, 250, "TRAP");
  EXPECT_TRUE(test::postingsOf(r).empty());
  EXPECT_EQ(linesOf(r), 0);
  // Voiding keeps the journal row and changes its status, while its postings and lines are gone.
  EXPECT_EQ(row(r).txn_status, "TRVD");
}

TEST_F(Vouchers, SettlementStatusComparesAtTheDecimalPlaces) {
  const std::string a = bill(100.30);
  save(receipt(100.10, {{a, 100.10}}, "1"));
  expectBill(a, 0.2, "TRPP");
  // Subtracting both amounts from 100.30 as doubles leaves a residue of a few 1e-15. A status
  // chosen by comparing with exact zero would stay TRPP.
  save(receipt(0.20, {{a, 0.20}}, "2"));
  expectBill(a, 0, "TRPD");

  // More than the balance is refused: the bill never goes below zero.
  const std::string b = bill(100);
  const auto refused = ReceiptPaymentService().generatePaymentReceipt(receipt(120, {{b, 120}}, "3"));
  EXPECT_FALSE(refused.isSuccess);
  EXPECT_EQ(refused.message, "The amount settled against " + *row(b).txn_number + " is more than its balance due");
  // The refusal must leave no trace: the balance is still 100 and the status that of an untouched
  // bill.
  expectBill(b, 100, "TRAP");
}

TEST_F(Vouchers, NumbersAreCheckedPerModuleAndAVoidedVoucherKeepsItsNumber) {
  const std::string a = bill(300);
  const std::string first = save(receipt(100, {{a, 100}}, "7"));
  auto again = ReceiptPaymentService().generatePaymentReceipt(receipt(100, {{a, 100}}, "7"));
  EXPECT_FALSE(again.isSuccess);
  EXPECT_EQ(again.message, "Receipt already exists with same number");

  Json voided = row(first).toMap();
  voided["txn_status"] = "TRVD";
  ASSERT_TRUE(ReceiptPaymentService().voidReceiptPayment(voided).isSuccess);
  EXPECT_EQ(ReceiptPaymentService().generatePaymentReceipt(receipt(100, {{a, 100}}, "7")).message,
            "Receipt already exists with same number");

  // A payment may carry a receipt's number; a deleted receipt frees its number.
  Json payment = receipt(50, {}, "7");
  payment["module_type"] = "PMT";
  payment["module_sub_type"] = "PAC";
  EXPECT_TRUE(ReceiptPaymentService().generatePaymentReceipt(payment).isSuccess);
  // This receipt is already voided, so the step also shows that a voided voucher can be deleted.
  ASSERT_TRUE(ReceiptPaymentService().deleteReceiptPayment(first).isSuccess);
  EXPECT_TRUE(ReceiptPaymentService().generatePaymentReceipt(receipt(100, {{a, 100}}, "7")).isSuccess);
}

TEST_F(Vouchers, APaymentAgainstALedgerPostsToThatLedger) {
  Json payment = receipt(750, {}, "1");
  payment["module_type"] = "PMT";
  payment["module_sub_type"] = "POT";
  // For this sub type the party field holds the uuid of a ledger instead of a customer or vendor.
  payment["party_uuid"] = ledgerNamed("General Expenses");
  const std::string p = save(payment);
  EXPECT_EQ(test::postingsOf(p), (std::vector<PostingRow>{{"General Expenses", 750, 0}, {"Cash in Hand", 0, 750}}));
  // Sorting by id gives the order in which the postings were written, so the expense side comes
  // first and cash second.
  const auto codes = db::RE_ZARIRAROdb().queryRows(
      "SELECT master_account_code AS c FROM txn_account_postings WHERE txn_uuid = ? ORDER BY id", {p});
  EXPECT_EQ(codes[0]["c"], "EXPNS");
  EXPECT_EQ(codes[1]["c"], "ASST");
  EXPECT_EQ(linesOf(p), 0);
}

TEST_F(Vouchers, EditingAVoucherGivesBackItsOldSettlementFirst) {
  const std::string a = bill(300), b = bill(250);
  Json first = receipt(200, {{a, 200}}, "1");
  const std::string r = save(first);
  expectBill(a, 100, "TRPP");

  // The same voucher now settles the other bill.
  Json edited = receipt(200, {{b, 200}}, "1");
  // Naming the stored voucher makes this an edit. Without it, number 1 would be refused as a
  // duplicate.
  edited["txn_uuid"] = r;
  edited["audit_uuid"] = *row(r).audit_uuid;
  save(edited);
  expectBill(a, 300, "TRAP");
  expectBill(b, 50, "TRPP");
  EXPECT_EQ(linesOf(r), 1);

  // And then settles more of the same bill.
  edited = receipt(250, {{b, 250}}, "1");
  // Bill b has only 50 left here, so 250 fits only if the old 200 is given back before the check:
  // 50 + 200 - 250 = 0.
  edited["txn_uuid"] = r;
  save(edited);
  expectBill(b, 0, "TRPD");
  // The postings are replaced, not added to: cash shows 250 and not 200 + 250.
  EXPECT_EQ(test::postingsOf(r), (std::vector<PostingRow>{{"Ravi Stores", 0, 250}, {"Cash in Hand", 250, 0}}));
}

TEST_F(Vouchers, VoidingABillGivesBackItsSettlementNotTheMoney) {
  const std::string a = bill(300), b = bill(250), c = bill(400), d = bill(500);
  const std::string whole = save(receipt(300, {{a, 300}}, "1"));          // settles only bill a
  const std::string shared = save(receipt(500, {{b, 250}, {c, 250}}, "2"));  // bills b and c
  const std::string partly = save(receipt(700, {{d, 500}}, "3"));          // bill d and 200 unadjusted
  const auto cashPostings = [&] {
    // SQLite's TOTAL yields 0.0 where SUM would yield NULL for no rows, so the result can always
    // be read as a double. The three receipts give 300 + 500 + 700 = 1500.
    return db::RE_ZARIRAROdb().queryScalar("SELECT TOTAL(debit_amount) - TOTAL(credit_amount) FROM txn_account_postings "
                                           "WHERE account_uuid = ?", {cashLedger_}).get<double>();
  };
  EXPECT_DOUBLE_EQ(cashPostings(), 1500);

  // Each receipt stays in force with its amount and postings: the money came in all the same.
  // What it paid on the voided bill is unadjusted now.
  TransactionService service;
  EXPECT_EQ(service.voidTransaction(a).message, "Transaction voided successfully");
  EXPECT_EQ(row(whole).txn_status, "TRPD");
  EXPECT_DOUBLE_EQ(*row(whole).txn_amount, 300);
  EXPECT_EQ(linesOf(whole), 0);
  EXPECT_EQ(test::postingsOf(whole), (std::vector<PostingRow>{{"Ravi Stores", 0, 300}, {"Cash in Hand", 300, 0}}));
  EXPECT_TRUE(test::postingsOf(a).empty());

  ASSERT_TRUE(service.voidTransaction(b).isSuccess);
  EXPECT_EQ(row(shared).txn_status, "TRPD");
  EXPECT_DOUBLE_EQ(*row(shared).txn_amount, 500);
  // Only the line for bill b goes; the one for bill c stays, so c still owes 400 - 250 = 150.
  EXPECT_EQ(linesOf(shared), 1);
  EXPECT_EQ(test::postingsOf(shared), (std::vector<PostingRow>{{"Ravi Stores", 0, 500}, {"Cash in Hand", 500, 0}}));
  expectBill(c, 150, "TRPP");

  ASSERT_TRUE(service.voidTransaction(d).isSuccess);
  EXPECT_EQ(row(partly).txn_status, "TRPD");
  EXPECT_DOUBLE_EQ(*row(partly).txn_amount, 700);
  EXPECT_EQ(linesOf(partly), 0);
  EXPECT_EQ(test::postingsOf(partly), (std::vector<PostingRow>{{"Ravi Stores", 0, 700}, {"Cash in Hand", 700, 0}}));
  EXPECT_DOUBLE_EQ(cashPostings(), 1500);

  // Voiding again is refused and changes nothing more.
  EXPECT_EQ(service.voidTransaction(b).message, "Transaction is already voided");
  EXPECT_DOUBLE_EQ(*row(shared).txn_amount, 500);
  EXPECT_EQ(linesOf(shared), 1);
}

TEST_F(Vouchers, DeletingUndoesLikeVoiding) {
  const std::string a = bill(300), b = bill(250);
  const std::string r = save(receipt(550, {{a, 300}, {b, 250}}, "1"));

  // Deleting the receipt gives the bills back and removes its postings.
  EXPECT_EQ(ReceiptPaymentService().deleteReceiptPayment(r).message, "Receipt/Payment deleted successfully");
  // The row is only marked as deleted, which is why it can still be read here.
  EXPECT_EQ(row(r).is_deleted, 1);
  EXPECT_TRUE(test::postingsOf(r).empty());
  expectBill(a, 300, "TRAP");
  expectBill(b, 250, "TRAP");
  // Deleting it again is refused and gives nothing back twice.
  EXPECT_EQ(ReceiptPaymentService().deleteReceiptPayment(r).message, "Transaction not found");
  expectBill(a, 300, "TRAP");

  // Deleting a settled bill removes its postings and stock and gives back its settlement: the
  // receipt stays with its amount, unadjusted. The bill keeps its status.
  const std::string r2 = save(receipt(300, {{a, 300}}, "2"));
  EXPECT_EQ(TransactionService().deleteTransaction(a).message, "Transaction deleted successfully");
  EXPECT_EQ(row(a).is_deleted, 1);
  EXPECT_EQ(row(a).txn_status, "TRPD");
  EXPECT_TRUE(test::postingsOf(a).empty());
  EXPECT_EQ(db::Txn_stock_movement().select().txn_uuid().equals(a).toCount(), 0);
  EXPECT_EQ(row(r2).txn_status, "TRPD");
  EXPECT_DOUBLE_EQ(*row(r2).txn_amount, 300);
  EXPECT_EQ(linesOf(r2), 0);
  EXPECT_EQ(test::postingsOf(r2), (std::vector<PostingRow>{{"Ravi Stores", 0, 300}, {"Cash in Hand", 300, 0}}));

  // Open bills of the party leave out deleted and paid ones.
  const auto open = JournalDao().getJournalsByPartyIdAndModuleType("INV", customer_);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].txn_uuid, b);
}

TEST_F(Vouchers, AmountsPaidWithADocumentBecomeVouchersOfTheRightKind) {
  struct Case {
    TxnType type;
    const char* module;
    const char* subType;
  } cases[] = {
      {TxnType::saleInvoice, "RCP", "RAB"},
      {TxnType::purchaseDebitNote, "RCP", "RAB"},
      {TxnType::purchaseCreditNote, "PMT", "PAB"},
      {TxnType::purchaseInvoice, "PMT", "PAB"},
  };
  const std::string vendor = addParty("Mehta Supplies", "Vendor");
  for (const auto& c : cases) {
    kv::test::DocumentSpec d;
    d.type = c.type;
    std::tie(d.number, d.baseNumber) = kv::test::nextNumber(d.type);
    // The party follows the document's side, not the direction of the money: a purchase debit note
    // brings in a receipt, yet from the vendor.
    d.partyUuid = data::isSaleType(c.type) ? customer_ : vendor;
    kv::test::LineSpec l;
    l.inventoryUuid = addItem("Item");
    l.accountUuid = ledgerNamed(data::isSaleType(c.type) ? "Sales" : "Purchases");
    l.unitPrice = 1000;
    d.lines.push_back(l);
    d.paid = {{cash_, cashLedger_, "Cash in Hand", 300}, {cash_, cashLedger_, "Cash in Hand", 200}};
    // Read before saving, and again for each case, because two cases share each voucher series and
    // every document moves it on by two.
    const auto before = SeriesSettingService().generateTxnNumber(c.module);
    ASSERT_TRUE(TransactionService().addTransaction(*kv::test::buildDocument(d)).isSuccess) << c.module;
    const std::string doc = *db::Txn_common_journal().select().txn_number().equals(d.number).and_().module_type().equals(std::string(data::dbKey(c.type))).toSingle()->txn_uuid;

    // The document keeps the balance its editor gave it; each voucher settles it by its amount.
    EXPECT_DOUBLE_EQ(*row(doc).balance_due, 500);
    // 1000 less the 300 and 200 paid leaves 500. If the vouchers took their amounts off again, the
    // balance would be 0 and the status that of a paid document.
    EXPECT_EQ(row(doc).txn_status, "TRPP");
    const auto lines = db::Txn_bank_payment_receipt_line().select().aganist_txn_uuid().equals(doc).toList();
    ASSERT_EQ(lines.size(), 2u);
    const auto first = row(*lines[0].pay_txn_uuid), second = row(*lines[1].pay_txn_uuid);
    EXPECT_EQ(first.module_type, c.module);
    EXPECT_EQ(first.module_sub_type, c.subType);
    EXPECT_EQ(first.txn_number, std::to_string(before.base_number + 1));
    EXPECT_EQ(second.txn_number, std::to_string(before.base_number + 2));
    EXPECT_EQ(second.base_txn_number, before.base_number + 2);
    EXPECT_DOUBLE_EQ(*lines[0].pay_amount, 300);
    EXPECT_NEAR(test::imbalanceOf(*first.txn_uuid), 0, 1e-9);
  }
}

}  // namespace
}  // namespace kv::ledger
