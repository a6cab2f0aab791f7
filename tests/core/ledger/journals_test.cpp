/*
 * Drives cash-to-bank contras and manual journals through the service classes, then reads the
 * stored rows back to check headers, detail rows and postings. Each fixture builds a valid entry
 * that a test can alter before saving it. A saved entry is found again by its number, and its uuid
 * and audit uuid go back in with an edited copy to update it in place. The steps inside a test
 * share database state, so their order matters: save, clash, void, delete, then save again.
 */
#include <gtest/gtest.h>

#include "db/records.h"
#include "ledger/account_service.h"
#include "ledger/receipt_payment.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"

namespace kv::ledger {
namespace {

using test::PostingRow;

class Contra : public test::LedgerTest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so the base must be called explicitly, before the
    // account lookups and service calls that follow.
    LedgerTest::SetUp();
    std::tie(cash_, cashLedger_) = cashAccount();
    Json bank{{"name", "SBI Current"}, {"ledger_code", "1120"}, {"type", "BANK"}, {"opening_balance", 0.0},
              {"bank_details", {{"bank_name", "State Bank"}, {"account_holder_name", "Asha Rao"},
                                {"account_number", "001234"}, {"ifsc_code", "SBIN0001234"}}}};
    auto r = AccountService::addCashBankLiability(bank);
    // A fatal failure here returns before the row is dereferenced, and GoogleTest then skips the
    // test body.
    ASSERT_TRUE(r.isSuccess) << r.message;
    auto row = db::Cash_bank_account().select().name().equals("SBI Current").toSingle();
    // An account has two identifiers: its own uuid, which the contra row and list filters use, and
    // a ledger uuid, which the credit and debit lines use. Swapping them would point a line at the
    // wrong kind of record.
    bank_ = *row->uuid;
    bankLedger_ = *row->ledger_uuid;
  }

  // Cash deposited in the bank.
  ContraDetail deposit(const std::string& number, double amount) const {
    ContraDetail c;
    c.txnNumber = number;
    // std::stoll throws if the text does not start with a number, so callers must pass numeric
    // strings such as "1".
    c.baseTxnNumber = std::stoll(number);
    c.txnDate = test::localNoon(2026, 6, 1);
    c.amount = amount;
    c.paymentAccountUuid = cash_;
    c.receiptAccountUuid = bank_;
    // Cash gives the money up and is credited; the bank receives it and is debited. Both sides
    // carry the same amount, so a deposit of 2000 posts 2000 against each ledger.
    c.credit = {amount, cashLedger_, std::nullopt};
    c.debit = {amount, bankLedger_, std::nullopt};
    return c;
  }

  // Finds the live entry with this number. Voided entries still match, but deleted ones are
  // filtered out, so a reused number does not lead back to its deleted holder. The entry must
  // exist, because the result is dereferenced directly.
  static std::string uuidOf(const std::string& number) {
    return *db::Txn_common_journal()
                .select()
                .module_type()
                .equals("CTR")
                .and_()
                .txn_number()
                .equals(number)
                .and_()
                .is_deleted()
                .equals(0)
                .toSingle()
                ->txn_uuid;
  }

  std::string cash_, cashLedger_, bank_, bankLedger_;
};

TEST_F(Contra, MovesMoneyBetweenTheBusinesssOwnAccounts) {
  ReceiptPaymentService service;
  auto r = service.addContra(deposit("1", 2000));
  EXPECT_EQ(r.message, "Contra saved successfully");
  const std::string uuid = uuidOf("1");
  EXPECT_EQ(test::postingsOf(uuid), (std::vector<PostingRow>{{"SBI Current", 2000, 0}, {"Cash in Hand", 0, 2000}}));
  const auto header = db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingle();
  EXPECT_EQ(header->txn_status, "TRPD");
  EXPECT_EQ(header->business_uuid, db_.businessUuid);
  auto row = db::Txn_bank_contra().select().txn_uuid().equals(uuid).toList();
  // Fatal on purpose, since the next lines index row[0].
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].payment_account_uuid, cash_);
  EXPECT_EQ(row[0].receipt_account_uuid, bank_);

  // Edited under its own number: still one contra row, postings rewritten.
  auto edit = deposit("1", 2500);
  // The uuid marks this as an edit of the stored entry; without it, saving number 1 again would be
  // refused as a duplicate.
  edit.txnUuid = uuid;
  edit.auditUuid = header->audit_uuid;
  ASSERT_TRUE(service.addContra(edit).isSuccess);
  EXPECT_EQ(db::Txn_bank_contra().select().txn_uuid().equals(uuid).toCount(), 1);
  EXPECT_EQ(test::postingsOf(uuid), (std::vector<PostingRow>{{"SBI Current", 2500, 0}, {"Cash in Hand", 0, 2500}}));

  // Opening it for editing.
  auto opened = service.getInitialContraData(uuid);
  EXPECT_EQ(opened.message, "Contra detail fetched");
  ASSERT_TRUE(opened.dataClass);
  EXPECT_EQ(opened.dataClass->amount, 2500);
  EXPECT_EQ(opened.dataClass->receiptAccountUuid, bank_);
  EXPECT_EQ(opened.data["txn_number"], (Json{{"number", "1"}, {"base_number", 1}}));
  EXPECT_EQ(opened.data["accounts"].size(), 2u);
  // Called without a uuid, it proposes the number for a new entry: 1 is in use, so 2 comes back.
  EXPECT_EQ(service.getInitialContraData().data["txn_number"]["number"], "2");
}

TEST_F(Contra, NumbersAreRefusedWhileAnotherEntryHoldsThem) {
  ReceiptPaymentService service;
  ASSERT_TRUE(service.addContra(deposit("1", 100)).isSuccess);
  EXPECT_EQ(service.addContra(deposit("1", 200)).message, "Contra already exists with same contra number");
  // Voiding does not release the number, so the next save still fails; only the deletion after it
  // makes 1 available again.
  ASSERT_TRUE(TransactionService().voidTransaction(uuidOf("1")).isSuccess);
  EXPECT_FALSE(service.addContra(deposit("1", 200)).isSuccess);
  ASSERT_TRUE(TransactionService().deleteTransaction(uuidOf("1")).isSuccess);
  EXPECT_TRUE(service.addContra(deposit("1", 200)).isSuccess);
}

TEST_F(Contra, TheListNamesTheAccountsOnce) {
  ReceiptPaymentService service;
  for (const char* n : {"1", "2", "3"}) ASSERT_TRUE(service.addContra(deposit(n, 100)).isSuccess);
  auto list = service.getContrasList();
  EXPECT_EQ(list.message, "Contras fetched");
  ASSERT_TRUE(list.dataClass);
  ASSERT_EQ(list.dataClass->size(), 3u);
  EXPECT_EQ((*list.dataClass)[0].paymentAccountName, "Cash in Hand");
  EXPECT_EQ((*list.dataClass)[0].receiptAccountName, "SBI Current");
  // Three contras use the same two accounts, yet the filter holds two entries rather than six.
  // Array comparison is ordered, so the paying account must come first.
  EXPECT_EQ(list.data["filters"], (Json::array({Json{{"uuid", cash_}, {"name", "Cash in Hand"}},
                                                Json{{"uuid", bank_}, {"name", "SBI Current"}}})));
}

class Journals : public test::LedgerTest {
 protected:
  ManualJournal journal(const std::string& number, std::vector<CreditDebit> debits, std::vector<CreditDebit> credits) {
    ManualJournal j;
    j.txnNumber = number;
    j.baseTxnNumber = 1;
    j.txnDate = test::localNoon(2026, 6, 1);
    j.narration = "Rent for June";
    j.debits = std::move(debits);
    j.credits = std::move(credits);
    // Reads j.credits because the parameter has already been moved from. The total comes from the
    // credits alone, so an unbalanced journal carries its credit total.
    for (const auto& c : j.credits) j.amount += c.amount;
    return j;
  }
  CreditDebit line(double amount, const std::string& ledger) { return {amount, ledgerNamed(ledger), std::nullopt}; }
  static std::string uuidOf(const std::string& number) {
    return *db::Txn_common_journal().select().module_type().equals("MJL").and_().txn_number().equals(number).and_().is_deleted().equals(0).toSingle()->txn_uuid;
  }
};

TEST_F(Journals, PostsEveryLineAsGiven) {
  auto j = journal("J1", {line(1000, "General Expenses"), line(500, "Round Off")}, {line(1500, "Cash in Hand")});
  j.debits[0].description = "June rent";
  auto r = TransactionService().addManualJournal(j);
  EXPECT_EQ(r.message, "Journal saved successfully");
  const std::string uuid = uuidOf("J1");
  EXPECT_EQ(test::postingsOf(uuid), (std::vector<PostingRow>{{"General Expenses", 1000, 0}, {"Round Off", 500, 0},
                                                             {"Cash in Hand", 0, 1500}}));
  const auto header = db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingle();
  EXPECT_EQ(header->txn_status, "TRAP");
  EXPECT_EQ(header->txn_amount, 1500);
  EXPECT_EQ(db::Txn_manual_journal().select().txn_uuid().equals(uuid).toSingle()->narration, "Rent for June");
  // Sorting by id keeps the rows in posting order, debits before credits, so index 0 is the
  // expense line and index 2 is cash.
  const auto tags = db::RE_ZARIRAROdb().queryRows("SELECT tag, master_account_code FROM txn_account_postings WHERE txn_uuid = ? ORDER BY id", {uuid});
  EXPECT_EQ(tags[0]["tag"], "June rent");
  EXPECT_EQ(tags[0]["master_account_code"], "EXPNS");
  EXPECT_EQ(tags[2]["master_account_code"], "ASST");

  // Edited: header, detail row and postings rewritten under the same uuid.
  auto edit = journal("J1", {line(800, "General Expenses")}, {line(800, "Cash in Hand")});
  edit.txnUuid = uuid;
  edit.auditUuid = header->audit_uuid;
  ASSERT_TRUE(TransactionService().addManualJournal(edit).isSuccess);
  // The edit has two lines where the original had three; leftover postings would make the count
  // five.
  EXPECT_EQ(test::postingsOf(uuid).size(), 2u);
  EXPECT_EQ(db::Txn_manual_journal().select().txn_uuid().equals(uuid).toCount(), 1);
}

// Balance is judged at the decimal places: 100 against 99.99 is refused, while 0.1 + 0.2, which is
// 0.30000000000000004 in doubles, matches 0.3.
TEST_F(Journals, RefusesUnbalancedOrEmptyAmountsAndTakenNumbers) {
  TransactionService service;
  // Each case isolates one check. J4 balances, as -50 + 150 equals 100, so only a look at the
  // single lines can reject it. J5 also balances but names an unknown ledger.
  struct Case {
    ManualJournal journal;
    const char* message;
  } cases[] = {
      {journal("J2", {line(100, "General Expenses")}, {line(99.99, "Cash in Hand")}),
       "Total credit and debit does not match, please correct your entries."},
      {journal("J3", {line(0, "General Expenses")}, {line(0, "Cash in Hand")}), "Please enter an amount greater than zero"},
      {journal("J4", {line(-50, "General Expenses"), line(150, "Round Off")}, {line(100, "Cash in Hand")}),
       "Please enter an amount greater than zero"},
      {journal("J5", {line(100, "General Expenses")}, {{100, "no-such-ledger", std::nullopt}}),
       "This account does not belong to the selected business"},
  };
  for (auto& c : cases) {
    auto r = service.addManualJournal(c.journal);
    EXPECT_FALSE(r.isSuccess) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
  // A refused journal must leave no header behind, not even a deleted one, as the count does not
  // filter on deletion.
  EXPECT_EQ(db::Txn_common_journal().select().module_type().equals("MJL").toCount(), 0);

  // 0.1 + 0.2 against 0.3 balances at the decimal places.
  EXPECT_TRUE(service.addManualJournal(journal("J6", {line(0.1, "General Expenses"), line(0.2, "Round Off")},
                                               {line(0.3, "Cash in Hand")})).isSuccess);
  auto taken = service.addManualJournal(journal("J6", {line(1, "General Expenses")}, {line(1, "Cash in Hand")}));
  EXPECT_EQ(taken.message, "Journal already exists with same number");
  ASSERT_TRUE(service.voidTransaction(uuidOf("J6")).isSuccess);
  // Voiding removes the postings but keeps the header, which is why uuidOf still finds J6 here and
  // again for the deletion.
  EXPECT_TRUE(test::postingsOf(uuidOf("J6")).empty());
  EXPECT_FALSE(service.addManualJournal(journal("J6", {line(1, "General Expenses")}, {line(1, "Cash in Hand")})).isSuccess);
  ASSERT_TRUE(service.deleteTransaction(uuidOf("J6")).isSuccess);
  EXPECT_TRUE(service.addManualJournal(journal("J6", {line(1, "General Expenses")}, {line(1, "Cash in Hand")})).isSuccess);
}

}  // namespace
}  // namespace kv::ledger
