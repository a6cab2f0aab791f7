// The engine refuses unsound entries whoever sends them: each refusal comes with its message
// and leaves the file exactly as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "data/errors.h"
#include "data/inventory_dao.h"
#include "data/inventory_service.h"
#include "data/party_dao.h"
#include "data/party_services.h"
#include "db/database.h"
#include "db/records.h"
#include "ledger/account_service.h"
#include "ledger/receipt_payment.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "support/document_generator.h"

namespace kv::ledger {
namespace {

using data::TxnType;

// The whole file as another program reads it: the text of `sqlite3 .dump` (the SQLite shell),
// read-only beside the program's own connection.
std::string dumpOfBook() {
  const std::string command = "sqlite3 -readonly '" + db::databasePath().string() + "' .dump";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(sqlite3 could not be started)";
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) out += "(sqlite3 failed)";
  return out;
}

// Every table's row count, every transaction's amount, balance and status, and the file's dump.
struct Snapshot {
  std::map<std::string, std::int64_t> counts;
  std::string journals;
  std::string dump;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  db::RE_ZARIRAROdb model;
  Snapshot s;
  s.dump = dumpOfBook();
  for (const Json& row : model.queryRows("SELECT name FROM sqlite_master WHERE type = 'table'")) {
    const std::string table = row["name"].get<std::string>();
    s.counts[table] = asInteger(model.queryScalar("SELECT COUNT(*) FROM \"" + table + "\"")).value_or(-1);
  }
  s.journals = textForm(model.queryScalar(
      "SELECT group_concat(txn_uuid || ':' || COALESCE(txn_amount, '') || ':' || COALESCE(balance_due, '') || ':' ||"
      " COALESCE(txn_status, '') || ':' || COALESCE(is_deleted, ''), ';') FROM txn_common_journal"));
  return s;
}

class Guards : public test::TwoBusinessTest {
 protected:
  void SetUp() override {
    TwoBusinessTest::SetUp();
    customer_ = addParty("Ravi Stores");
    other_ = addParty("Lata Traders");
    vendor_ = addParty("Mehta Supplies", "Vendor");
    item_ = addItem("Pen");
    std::tie(cash_, cashLedger_) = cashAccount();
  }

  // A stored sales invoice of the party, of one untaxed line; returns its uuid.
  std::string bill(double amount, const std::string& party, std::vector<kv::test::PaidAtOnce> paid = {}) {
    const auto spec = billSpec(amount, party, std::move(paid));
    auto r = TransactionService().addTransaction(*kv::test::buildDocument(spec));
    EXPECT_TRUE(r.isSuccess) << r.message;
    return uuidOf(spec.number, "INV");
  }

  kv::test::DocumentSpec billSpec(double amount, const std::string& party, std::vector<kv::test::PaidAtOnce> paid = {}) {
    kv::test::DocumentSpec d;
    d.type = TxnType::saleInvoice;
    std::tie(d.number, d.baseNumber) = kv::test::nextNumber(d.type);
    d.date = test::localNoon(2026, 6, 1);
    d.partyUuid = party;
    kv::test::LineSpec l;
    l.inventoryUuid = item_;
    l.accountUuid = ledgerNamed("Sales");
    l.unitPrice = amount;
    d.lines.push_back(l);
    d.paid = std::move(paid);
    return d;
  }

  // A stored document of the kind for the party, of one untaxed line; returns its uuid.
  std::string document(TxnType type, double amount, const std::string& party, const std::string& ledger) {
    auto spec = billSpec(amount, party);
    spec.type = type;
    std::tie(spec.number, spec.baseNumber) = kv::test::nextNumber(type);
    spec.lines[0].accountUuid = ledgerNamed(ledger);
    auto r = TransactionService().addTransaction(*kv::test::buildDocument(spec));
    EXPECT_TRUE(r.isSuccess) << r.message;
    return uuidOf(spec.number, std::string(data::dbKey(type)).c_str());
  }

  static std::string uuidOf(const std::string& number, const char* module) {
    return *db::Txn_common_journal().select().txn_number().equals(number).and_().module_type().equals(module).toSingle()->txn_uuid;
  }

  static db::Txn_common_journal row(const std::string& uuid) {
    return db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingleOrDefault();
  }

  // A receipt (or payment) of the customer settling the given bills by the given amounts.
  Json voucher(double amount, const std::vector<std::pair<std::string, double>>& settles, const char* module = "RCP") {
    Json entries = Json::array();
    for (const auto& [uuid, paid] : settles) entries.push_back(Json{{"txn_common_journal", row(uuid).toMap()}, {"amount", paid}});
    const bool receipt = std::string(module) == "RCP";
    return Json{{"module_type", module},
                {"module_sub_type", receipt ? "RAB" : "PAB"},
                {"txn_number", std::to_string(++numbers_)},
                {"base_txn_number", numbers_},
                {"txn_date", test::localNoon(2026, 6, 2)},
                {"txn_amount", amount},
                {"party_uuid", receipt ? customer_ : vendor_},
                {"bank_details_uuid", cash_},
                {"bank_ledger_uuid", cashLedger_},
                {"receipts_payments", entries}};
  }

  ContraDetail contra(double amount) {
    const auto accounts = db::Cash_bank_account().select().business_uuid().equals(db_.businessUuid).toList();
    ContraDetail c;
    c.txnNumber = "C" + std::to_string(++numbers_);
    c.txnDate = test::localNoon(2026, 6, 3);
    c.amount = amount;
    c.paymentAccountUuid = *accounts.front().uuid;
    c.receiptAccountUuid = *accounts.back().uuid;
    c.credit = {amount, *accounts.front().ledger_uuid, std::nullopt};
    c.debit = {amount, *accounts.back().ledger_uuid, std::nullopt};
    return c;
  }

  // Runs the refused call and checks its message and that nothing was written.
  // `orMessage`: where the write takes two keys beyond a bound at once, naming either is right.
  void expectRefused(const std::string& what, const std::function<data::Result<>()>& call, const std::string& message,
                     const std::string& orMessage = {}) {
    SCOPED_TRACE(what);
    const Snapshot before = snapshot();
    ASSERT_GT(before.dump.size(), 1000u) << before.dump;
    const auto r = call();
    EXPECT_FALSE(r.isSuccess);
    if (orMessage.empty())
      EXPECT_EQ(r.message, message);
    else
      EXPECT_TRUE(r.message == message || r.message == orMessage) << r.message << "\n" << message << "\n" << orMessage;
    const Snapshot after = snapshot();
    EXPECT_EQ(after.counts, before.counts);
    EXPECT_EQ(after.journals, before.journals);
    EXPECT_TRUE(after.dump == before.dump) << "the file changed";
  }

  std::string customer_, other_, vendor_, item_, cash_, cashLedger_;
  std::int64_t numbers_ = 100;
};

TEST_F(Guards, EveryUnsoundEntryIsRefusedWithItsMessageAndNothingWritten) {
  const std::string open = bill(300, customer_);
  const std::string othersBill = bill(200, other_);
  const std::string voided = bill(100, customer_);
  const std::string deleted = bill(100, customer_);
  ASSERT_TRUE(TransactionService().voidTransaction(voided).isSuccess);
  ASSERT_TRUE(TransactionService().deleteTransaction(deleted).isSuccess);
  const std::string number = *row(open).txn_number;
  ReceiptPaymentService vouchers;
  TransactionService documents;

  // The second business's own ledger, item and party.
  selectBusiness(db_.secondBusinessUuid);
  const std::string foreignItem = addItem("Foreign Pen");
  const std::string foreignParty = addParty("Foreign Customer");
  const std::string foreignLedger = ledgerNamed("Sales");
  selectBusiness(db_.businessUuid);

  struct Case {
    const char* what;
    std::function<data::Result<>()> call;
    std::string message;
  };
  const std::vector<Case> cases{
      {"more than the bill's balance", [&] { return vouchers.generatePaymentReceipt(voucher(400, {{open, 300.01}})); },
       "The amount settled against " + number + " is more than its balance due"},
      {"two lines on one bill beyond its balance",
       [&] { return vouchers.generatePaymentReceipt(voucher(400, {{open, 200}, {open, 150}})); },
       "The amount settled against " + number + " is more than its balance due"},
      {"lines beyond the voucher's amount", [&] { return vouchers.generatePaymentReceipt(voucher(100, {{open, 150}})); },
       "Unadjusted Amount cannot be negative"},
      {"another party's bill", [&] { return vouchers.generatePaymentReceipt(voucher(200, {{othersBill, 200}})); },
       "A voucher can settle only its own party's bills"},
      {"a voided bill", [&] { return vouchers.generatePaymentReceipt(voucher(100, {{voided, 100}})); },
       "A voided or deleted bill cannot be settled"},
      {"a deleted bill", [&] { return vouchers.generatePaymentReceipt(voucher(100, {{deleted, 100}})); },
       "A voided or deleted bill cannot be settled"},
      {"a negative line", [&] { return vouchers.generatePaymentReceipt(voucher(100, {{open, -50}})); },
       "Please enter an amount greater than zero"},
      {"a zero receipt", [&] { return vouchers.generatePaymentReceipt(voucher(0, {})); },
       "Please enter an amount greater than zero"},
      {"a receipt that rounds to zero", [&] { return vouchers.generatePaymentReceipt(voucher(0.004, {})); },
       "Please enter an amount greater than zero"},
      {"a negative receipt", [&] { return vouchers.generatePaymentReceipt(voucher(-50, {})); },
       "Please enter an amount greater than zero"},
      {"a negative payment", [&] { return vouchers.generatePaymentReceipt(voucher(-50, {}, "PMT")); },
       "Please enter an amount greater than zero"},
      {"a payment against a ledger settling a bill",
       [&] {
         Json v = voucher(100, {{open, 100}}, "PMT");
         v["module_sub_type"] = "POT";
         v["party_uuid"] = ledgerNamed("General Expenses");
         return vouchers.generatePaymentReceipt(v);
       },
       "A voucher can settle only its own party's bills"},
      {"a voucher of another business's party",
       [&] {
         Json v = voucher(100, {});
         v["party_uuid"] = foreignParty;
         return vouchers.generatePaymentReceipt(v);
       },
       "This party does not belong to the selected business"},
      {"a zero contra", [&] { return vouchers.addContra(contra(0)); }, "Please enter an amount greater than zero"},
      {"a negative contra", [&] { return vouchers.addContra(contra(-10)); }, "Please enter an amount greater than zero"},
      {"a contra into another business's ledger",
       [&] {
         auto c = contra(10);
         c.debit.accountUuid = foreignLedger;
         return vouchers.addContra(c);
       },
       "This account does not belong to the selected business"},
      {"an empty journal",
       [&] {
         ManualJournal j;
         j.txnNumber = "J1";
         return documents.addManualJournal(j);
       },
       "Please enter an amount greater than zero"},
      {"a journal line on another business's ledger",
       [&] {
         ManualJournal j;
         j.txnNumber = "J1";
         j.amount = 50;
         j.debits = {{50, foreignLedger, std::nullopt}};
         j.credits = {{50, ledgerNamed("Capital"), std::nullopt}};
         return documents.addManualJournal(j);
       },
       "This account does not belong to the selected business"},
      {"a line with another business's item",
       [&] {
         auto spec = billSpec(100, customer_);
         spec.lines[0].inventoryUuid = foreignItem;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       "This item does not belong to the selected business"},
      {"a line on another business's ledger",
       [&] {
         auto spec = billSpec(100, customer_);
         spec.lines[0].accountUuid = foreignLedger;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       "This account does not belong to the selected business"},
      // The lines are checked together: a foreign row after lines that repeat a sound one.
      {"another business's item on the last of three lines",
       [&] {
         auto spec = billSpec(100, customer_);
         spec.lines.push_back(spec.lines[0]);
         spec.lines.push_back(spec.lines[0]);
         spec.lines[2].inventoryUuid = foreignItem;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       "This item does not belong to the selected business"},
      {"another business's ledger on the last of three lines",
       [&] {
         auto spec = billSpec(100, customer_);
         spec.lines.push_back(spec.lines[0]);
         spec.lines.push_back(spec.lines[0]);
         spec.lines[2].accountUuid = foreignLedger;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       "This account does not belong to the selected business"},
      {"a journal's second credit on another business's ledger",
       [&] {
         ManualJournal j;
         j.txnNumber = "J1";
         j.amount = 50;
         j.debits = {{50, ledgerNamed("Capital"), std::nullopt}};
         j.credits = {{25, ledgerNamed("Sales"), std::nullopt}, {25, foreignLedger, std::nullopt}};
         return documents.addManualJournal(j);
       },
       "This account does not belong to the selected business"},
      {"a document of another business's party",
       [&] { return documents.addTransaction(*kv::test::buildDocument(billSpec(100, foreignParty))); },
       "This party does not belong to the selected business"},
      {"voiding what does not exist", [&] { return documents.voidTransaction("no-such-document"); },
       "Transaction not found"},
      {"deleting what does not exist", [&] { return documents.deleteTransaction("no-such-document"); },
       "Transaction not found"},
      {"voiding twice", [&] { return documents.voidTransaction(voided); }, "Transaction is already voided"},
      {"deleting twice", [&] { return documents.deleteTransaction(deleted); }, "Transaction not found"},
      {"deleting a voucher that does not exist", [&] { return vouchers.deleteReceiptPayment("no-such-voucher"); },
       "Transaction not found"},
  };
  for (const auto& c : cases) expectRefused(c.what, c.call, c.message);

  // What is sound still goes through: lines that repeat one item and ledger, a settlement of the
  // whole balance at the decimal places, and a receipt larger than what it settles.
  {
    auto spec = billSpec(100, customer_);
    spec.lines.push_back(spec.lines[0]);
    spec.lines.push_back(spec.lines[0]);
    const auto r = documents.addTransaction(*kv::test::buildDocument(spec));
    EXPECT_TRUE(r.isSuccess) << r.message;
  }
  EXPECT_TRUE(vouchers.generatePaymentReceipt(voucher(400, {{open, 300.004}})).isSuccess);
  EXPECT_EQ(row(open).txn_status, "TRPD");
  EXPECT_EQ(row(open).balance_due, 0.0);
}

// What a document receives or pays at once, what a voucher settles and every amount are refused
// by the engine, whoever calls it, as the forms would refuse them.
TEST_F(Guards, PaymentsBeyondTheAmountWrongSettlementsAndAmountsTheBooksCannotHoldAreRefused) {
  const std::string invoice = bill(300, customer_);
  const std::string purchase = document(TxnType::purchaseInvoice, 400, vendor_, "Purchases");
  const std::string creditNote = document(TxnType::saleCreditNote, 50, customer_, "Sales");
  const std::string order = document(TxnType::saleOrder, 80, customer_, "Sales");
  const kv::test::PaidAtOnce cash{cash_, cashLedger_, "Cash", 0};
  const auto paying = [&](double amount) {
    auto p = cash;
    p.amount = amount;
    return std::vector<kv::test::PaidAtOnce>{p};
  };
  const auto tooLarge = [](const std::string& what) {
    return what + " is larger than the books can hold (at most 10,00,00,00,00,000)";
  };
  ReceiptPaymentService vouchers;
  TransactionService documents;

  struct Case {
    const char* what;
    std::function<data::Result<>()> call;
    std::string message;
  };
  const std::vector<Case> cases{
      // Received or paid at once beyond the document's own amount: the editor's message.
      {"a sales invoice of 100 with 500 received",
       [&] { return documents.addTransaction(*kv::test::buildDocument(billSpec(100, customer_, paying(500)))); },
       "Balance due cannot be negative"},
      {"a purchase invoice of 100 with 250 paid",
       [&] {
         auto spec = billSpec(100, vendor_, paying(250));
         spec.type = TxnType::purchaseInvoice;
         std::tie(spec.number, spec.baseNumber) = kv::test::nextNumber(spec.type);
         spec.lines[0].accountUuid = ledgerNamed("Purchases");
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       "Balance due cannot be negative"},
      // A flat discount beyond what the document comes to is said as such, not as a balance due,
      // whatever is received with it.
      {"a sales invoice of 32 with a discount of 55.10",
       [&] {
         auto spec = billSpec(32, customer_);
         spec.discount = 55.10;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       std::string(data::kDiscountBeyondAmount)},
      {"a purchase credit note of 32 with a discount of 55.10 and 10 received",
       [&] {
         auto spec = billSpec(32, vendor_, paying(10));
         spec.type = TxnType::purchaseCreditNote;
         std::tie(spec.number, spec.baseNumber) = kv::test::nextNumber(spec.type);
         spec.lines[0].accountUuid = ledgerNamed("Purchases");
         spec.discount = 55.10;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       std::string(data::kDiscountBeyondAmount)},
      // A receipt settles only sales invoices and a payment only purchase invoices and expenses,
      // each as a voucher against bills of its own party.
      {"a payment to a customer settling its sales invoice",
       [&] {
         Json v = voucher(100, {{invoice, 100}}, "PMT");
         v["party_uuid"] = customer_;
         return vouchers.generatePaymentReceipt(v);
       },
       "A payment settles only purchase invoices and expenses"},
      {"a receipt from a vendor settling its purchase invoice",
       [&] {
         Json v = voucher(100, {{purchase, 100}});
         v["party_uuid"] = vendor_;
         return vouchers.generatePaymentReceipt(v);
       },
       "A receipt settles only sales invoices"},
      {"a receipt settling a sales credit note", [&] { return vouchers.generatePaymentReceipt(voucher(50, {{creditNote, 50}})); },
       "A receipt settles only sales invoices"},
      {"a receipt settling a sales order", [&] { return vouchers.generatePaymentReceipt(voucher(80, {{order, 80}})); },
       "A receipt settles only sales invoices"},
      {"a receipt on account settling an invoice",
       [&] {
         Json v = voucher(100, {{invoice, 100}});
         v["module_sub_type"] = "RAC";
         return vouchers.generatePaymentReceipt(v);
       },
       "Only a receipt against bills settles bills"},
      {"an advance payment settling a purchase invoice",
       [&] {
         Json v = voucher(100, {{purchase, 100}}, "PMT");
         v["module_sub_type"] = "PAD";
         return vouchers.generatePaymentReceipt(v);
       },
       "Only a payment against bills settles bills"},
      // Amounts beyond what the books hold, at every entry.
      {"a line's quantity",
       [&] {
         auto spec = billSpec(1, customer_);
         spec.lines[0].qty = 1e13;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       tooLarge("The quantity")},
      {"a quantity of 9999999999999999 at 1234567890123456",
       [&] {
         auto spec = billSpec(1234567890123456, customer_);
         spec.lines[0].qty = 9999999999999999;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       tooLarge("The price")},
      {"a line's amount of quantity and price each within the limit",
       [&] {
         auto spec = billSpec(1e6, customer_);
         spec.lines[0].qty = 1e7;
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       tooLarge("A line's amount")},
      {"a document's total of lines each within the limit",
       [&] {
         auto spec = billSpec(6e11, customer_);
         spec.lines.push_back(spec.lines[0]);
         return documents.addTransaction(*kv::test::buildDocument(spec));
       },
       tooLarge("The document's total")},
      {"an amount received beyond the limit",
       [&] { return documents.addTransaction(*kv::test::buildDocument(billSpec(100, customer_, paying(1e13)))); },
       tooLarge("The amount received")},
      {"a receipt beyond the limit", [&] { return vouchers.generatePaymentReceipt(voucher(1e13, {})); }, tooLarge("The amount")},
      {"a contra of 9999999999999999", [&] { return vouchers.addContra(contra(9999999999999999)); }, tooLarge("The amount")},
      {"a journal beyond the limit",
       [&] {
         ManualJournal j;
         j.txnNumber = "J9";
         j.amount = 1e13;
         j.debits = {{1e13, ledgerNamed("Capital"), std::nullopt}};
         j.credits = {{1e13, ledgerNamed("Sales"), std::nullopt}};
         return documents.addManualJournal(j);
       },
       tooLarge("The amount")},
      {"a party's opening balance",
       [&] {
         return data::PartyServices::addParty({{"name", "Huge Opening"}, {"primary_type", "Customer"},
                                               {"party_code", data::PartyDao::generatePartyCode("Customer")},
                                               {"address_detail", Json::object()}, {"opening_balance", 1e13}});
       },
       tooLarge("The opening balance")},
      {"a cash account's opening balance",
       [&] {
         return AccountService::addCashBankLiability(
             {{"name", "Huge Till"}, {"ledger_code", "9901"}, {"type", "CASH"}, {"opening_balance", 9999999999999999.0}});
       },
       tooLarge("The opening balance")},
      {"a ledger's opening balance",
       [&] {
         db::Chart_of_account a;
         a.name = "Huge Ledger";
         a.code = "9902";
         a.account_type_uuid = "d95f20c6-29c2-11ed-9022-dea49a159dd4";
         a.opening_balance = -1e13;
         return AccountService::addChartOfAccount(a);
       },
       tooLarge("The opening balance")},
      {"an item's price",
       [&] {
         data::InventoryDetail item;
         item.name = "Huge Price";
         item.code = data::InventoryDao::generateItemCode(true);
         item.is_product = true;
         item.sales_details.unit_price = 1e13;
         return data::InventoryService::addInventory(item);
       },
       tooLarge("The price")},
      {"an item's opening stock worth more than the books hold",
       [&] {
         data::InventoryDetail item;
         item.name = "Huge Stock";
         item.code = data::InventoryDao::generateItemCode(true);
         item.is_product = true;
         item.stock_details.opening_balance = 1e7;
         item.stock_details.unit_price = 1e6;
         return data::InventoryService::addInventory(item);
       },
       tooLarge("The opening stock's value")},
  };
  for (const auto& c : cases) expectRefused(c.what, c.call, c.message);

  // At the limit itself a document is taken, on a day of its own; a second one that day would
  // pass what the day's running total of its ledgers holds, and is refused with nothing written.
  auto atLimit = billSpec(1e12, customer_);
  atLimit.date = test::localNoon(2026, 7, 1);
  const auto taken = documents.addTransaction(*kv::test::buildDocument(atLimit));
  EXPECT_TRUE(taken.isSuccess) << taken.message;
  auto sameDay = billSpec(0.01, customer_);
  sameDay.date = atLimit.date;
  // The first of its ledgers whose day is full, in the order of their uuids.
  std::vector<std::string> full{ledgerNamed("Sales"), *db::Party().select().uuid().equals(customer_).toSingle()->ledger_uuid};
  std::sort(full.begin(), full.end());
  expectRefused("a day's running total beyond the limit",
                [&] { return documents.addTransaction(*kv::test::buildDocument(sameDay)); },
                "The day's total of " + *db::Chart_of_account().select().uuid().equals(full[0]).toSingle()->name +
                    " would be larger than the books can hold (at most 10,00,00,00,00,000 in a day)");
}

// Nothing that would break the books is written: a party, item or ledger that the books name is
// not deleted (a manual journal names a party's ledger, not the party), a ledger's or item's
// totals over all days stay within what the totals hold exactly, and a day's total of a ledger
// within its bound; each refusal says what it is about and leaves the file as it was.
TEST_F(Guards, NoWriteThatWouldBreakTheBooksIsTaken) {
  const std::string journaled = addParty("Journal Only");
  const auto partyRow = db::Party().select().uuid().equals(journaled).toSingle();
  ASSERT_TRUE(partyRow && partyRow->ledger_uuid);
  ManualJournal j;
  j.txnNumber = "J7";
  j.amount = 250;
  j.txnDate = test::localNoon(2026, 6, 4);
  j.debits = {{250, *partyRow->ledger_uuid, std::nullopt}};
  j.credits = {{250, ledgerNamed("Capital"), std::nullopt}};
  ASSERT_TRUE(TransactionService().addManualJournal(j).isSuccess);
  bill(120, customer_);  // the item is on a document now
  const db::Chart_of_account capital = db::Chart_of_account().select().uuid().equals(ledgerNamed("Capital")).toSingleOrDefault();

  // Receipts that take the cash ledger's debits over all days to 8,91,00,00,00,000: each on a
  // day of its own, each within the day's bound.
  constexpr double kLarge = 990'000'000'000.0;
  for (int d = 0; d < 9; ++d) {
    Json v = voucher(kLarge, {});
    v["module_sub_type"] = "RAC";
    v["txn_date"] = test::localNoon(2026, 7, 1 + d);
    const auto r = ReceiptPaymentService().generatePaymentReceipt(v);
    ASSERT_TRUE(r.isSuccess) << d << ": " << r.message;
  }
  const auto customerLedger = *db::Party().select().uuid().equals(customer_).toSingle()->ledger_uuid;
  const auto nameOf = [](const std::string& ledger) {
    return *db::Chart_of_account().select().uuid().equals(ledger).toSingle()->name;
  };
  // The two ledgers the tenth receipt would take beyond the bound: the refusal names one of them.
  const auto overMessage = [&](const std::string& ledger) {
    return "The total of " + nameOf(ledger) + " would be larger than the books can hold (at most 90,00,00,00,00,000 in all)";
  };
  // A journal that fills the day of two ledgers.
  const std::string expenses = ledgerNamed("General Expenses"), capitalLedger = ledgerNamed("Capital");
  int journals = 0;
  const auto journalOn = [&](double amount, int dayOfMonth) {
    ManualJournal m;
    m.txnNumber = "JD" + std::to_string(++journals);
    m.amount = amount;
    m.txnDate = test::localNoon(2026, 8, dayOfMonth);
    m.debits = {{amount, expenses, std::nullopt}};
    m.credits = {{amount, capitalLedger, std::nullopt}};
    return m;
  };
  ASSERT_TRUE(TransactionService().addManualJournal(journalOn(1e12, 1)).isSuccess);
  const std::string dayLedger = nameOf(std::min(expenses, capitalLedger));

  struct Case {
    const char* what;
    std::function<data::Result<>()> call;
    std::string message;
    std::string orMessage = {};
  };
  const std::vector<Case> cases{
      {"a party whose ledger only a manual journal names",
       [&] { return data::PartyServices::deleteParty(journaled); }, "Cannot delete the party whose transactions are made"},
      {"a party with a document", [&] { return data::PartyServices::deleteParty(customer_); },
       "Cannot delete the party whose transactions are made"},
      {"an item on a document", [&] { return data::InventoryService::deleteItem(item_); },
       "Cannot delete item who's transactions are created"},
      {"a ledger with postings marked deleted",
       [&] {
         db::Chart_of_account gone = capital;
         gone.is_deleted = 1;
         return AccountService::addChartOfAccount(gone);
       },
       "Cannot delete the account whose transactions are made"},
      {"a tenth receipt beyond what the cash ledger's totals hold",
       [&] {
         Json v = voucher(kLarge, {});
         v["module_sub_type"] = "RAC";
         v["txn_date"] = test::localNoon(2026, 7, 20);
         return ReceiptPaymentService().generatePaymentReceipt(v);
       },
       overMessage(cashLedger_), overMessage(customerLedger)},
      {"half a paisa more on a day that holds 10,00,00,00,00,000",
       [&] { return TransactionService().addManualJournal(journalOn(0.005, 1)); },
       "The day's total of " + dayLedger + " would be larger than the books can hold (at most 10,00,00,00,00,000 in a day)"},
  };
  for (const auto& c : cases) expectRefused(c.what, c.call, c.message, c.orMessage);

  // The same on another day is taken; so is a smaller receipt within the bound.
  EXPECT_TRUE(TransactionService().addManualJournal(journalOn(0.005, 2)).isSuccess);
  Json within = voucher(8e10, {});
  within["module_sub_type"] = "RAC";
  within["txn_date"] = test::localNoon(2026, 7, 21);
  const auto taken = ReceiptPaymentService().generatePaymentReceipt(within);
  EXPECT_TRUE(taken.isSuccess) << taken.message;
  // A party without entries is deleted.
  const std::string unused = addParty("Never Used");
  EXPECT_TRUE(data::PartyServices::deleteParty(unused).isSuccess);
}

// Voiding a bill a payment settled gives back the settlement, not the money: the payment keeps
// its amount and postings, what it paid on the bill is unadjusted now, and the file changes only
// in the bill's own rows and that one settlement line (read from the file's dump).
TEST_F(Guards, AVoidedPaidBillGivesBackItsSettlementNotTheMoney) {
  data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", 3}}, "business_uuid",
                                                           db_.businessUuid, "setting_financial")});
  selectBusiness(db_.businessUuid);
  const std::string first = document(TxnType::purchaseInvoice, 1296.234, vendor_, "Purchases");
  const std::string second = document(TxnType::purchaseInvoice, 100.1, vendor_, "Purchases");
  const std::string third = document(TxnType::purchaseInvoice, 104.166, vendor_, "Purchases");
  ASSERT_TRUE(ReceiptPaymentService()
                  .generatePaymentReceipt(voucher(1500.5, {{first, 1296.234}, {second, 100.1}, {third, 104.166}}, "PMT"))
                  .isSuccess);
  const std::string payment = uuidOf(std::to_string(numbers_), "PMT");
  EXPECT_EQ(row(first).txn_status, "TRPD");
  const auto cash = [&] {
    return asReal(db::RE_ZARIRAROdb().queryScalar(
                      "SELECT TOTAL(debit_amount) - TOTAL(credit_amount) FROM txn_account_postings WHERE account_uuid = ?",
                      {cashLedger_}))
        .value_or(0);
  };
  EXPECT_DOUBLE_EQ(cash(), -1500.5);

  const auto lines = [](const std::string& dump, const char* table) {
    std::multiset<std::string> out;
    const std::string head = std::string("INSERT INTO ") + table + " VALUES";
    std::size_t at = 0;
    while (at < dump.size()) {
      const std::size_t end = dump.find('\n', at);
      const std::string line = dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.rfind(head, 0) == 0) out.insert(line);
      at = end == std::string::npos ? dump.size() : end + 1;
    }
    return out;
  };
  const auto gone = [](const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
    std::vector<std::string> out;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(out));
    return out;
  };
  const std::string before = dumpOfBook();
  ASSERT_TRUE(TransactionService().voidTransaction(first).isSuccess);
  const std::string after = dumpOfBook();

  // The postings: only the bill's are gone, nothing is new.
  for (const std::string& line : gone(lines(before, "txn_account_postings"), lines(after, "txn_account_postings")))
    EXPECT_NE(line.find(first), std::string::npos) << line;
  EXPECT_TRUE(gone(lines(after, "txn_account_postings"), lines(before, "txn_account_postings")).empty());
  // The settlement lines: only the one against the bill is gone.
  const auto settlementsGone = gone(lines(before, "txn_bank_payment_receipt_line"), lines(after, "txn_bank_payment_receipt_line"));
  ASSERT_EQ(settlementsGone.size(), 1u);
  EXPECT_NE(settlementsGone[0].find(first), std::string::npos);
  EXPECT_TRUE(gone(lines(after, "txn_bank_payment_receipt_line"), lines(before, "txn_bank_payment_receipt_line")).empty());
  // The payment's own row changes only in its unadjusted amount, which gains what it had paid on
  // the bill (it is printed with the voucher).
  const auto detailsGone = gone(lines(before, "txn_bank_payment_receipt"), lines(after, "txn_bank_payment_receipt"));
  ASSERT_EQ(detailsGone.size(), 1u);
  EXPECT_NE(detailsGone[0].find(payment), std::string::npos);
  const auto unadjusted = [&] {
    return db::Txn_bank_payment_receipt().select().txn_uuid().equals(payment).toSingle()->adjustment_amount.value_or(0);
  };
  EXPECT_DOUBLE_EQ(unadjusted(), 1296.234);
  // The payment keeps its amount and status, the cash what really moved; 1,296.234 of it is
  // unadjusted now, and the other bills stay paid.
  EXPECT_DOUBLE_EQ(*row(payment).txn_amount, 1500.5);
  EXPECT_EQ(row(payment).txn_status, "TRPD");
  EXPECT_DOUBLE_EQ(cash(), -1500.5);
  EXPECT_EQ(row(first).txn_status, "TRVD");
  EXPECT_EQ(row(second).txn_status, "TRPD");
  EXPECT_EQ(row(third).txn_status, "TRPD");
  const double settled = asReal(db::RE_ZARIRAROdb().queryScalar(
                                    "SELECT TOTAL(pay_amount) FROM txn_bank_payment_receipt_line WHERE pay_txn_uuid = ?",
                                    {payment}))
                             .value_or(-1);
  EXPECT_NEAR(1500.5 - settled, 1296.234, 1e-9);
}

// Amounts are stored at the business's decimal places (two here), whoever sends them.
TEST_F(Guards, AmountsAreStoredAtTheBusinessesDecimalPlaces) {
  auto party = data::PartyServices::addParty({{"name", "Half Paisa"}, {"primary_type", "Customer"},
                                              {"party_code", data::PartyDao::generatePartyCode("Customer")},
                                              {"address_detail", Json::object()}, {"opening_balance", 0.005}});
  ASSERT_TRUE(party.isSuccess) << party.message;
  const auto stored = db::Party().select().uuid().equals(party.data["uuid"].get<std::string>()).toSingle();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->opening_balance, 0.01);
  EXPECT_EQ(db::Chart_of_account().select().uuid().equals(*stored->ledger_uuid).toSingle()->opening_balance, 0.01);
  // Rounded on the decimal value: 1.005 is 1.01, as 0.005 is 0.01 (the binary value of 1.005 is
  // a little below it).
  auto above = data::PartyServices::addParty({{"name", "Rupee Half Paisa"}, {"primary_type", "Customer"},
                                              {"party_code", data::PartyDao::generatePartyCode("Customer")},
                                              {"address_detail", Json::object()}, {"opening_balance", 1.005}});
  ASSERT_TRUE(above.isSuccess) << above.message;
  EXPECT_EQ(db::Party().select().uuid().equals(above.data["uuid"].get<std::string>()).toSingle()->opening_balance, 1.01);

  ASSERT_TRUE(AccountService::addCashBankLiability(
                  {{"name", "Fine Till"}, {"ledger_code", "9903"}, {"type", "CASH"}, {"opening_balance", 10.12345678901234}})
                  .isSuccess);
  const auto till = db::Cash_bank_account().select().name().equals("Fine Till").toSingle();
  ASSERT_TRUE(till);
  EXPECT_EQ(till->opening_balance, 10.12);
  EXPECT_EQ(db::Chart_of_account().select().uuid().equals(*till->ledger_uuid).toSingle()->opening_balance, 10.12);

  ASSERT_TRUE(ReceiptPaymentService().generatePaymentReceipt(voucher(250.004, {})).isSuccess);
  EXPECT_EQ(row(uuidOf(std::to_string(numbers_), "RCP")).txn_amount, 250.0);
  ASSERT_TRUE(ReceiptPaymentService().addContra(contra(99.999)).isSuccess);
  EXPECT_EQ(row(uuidOf("C" + std::to_string(numbers_), "CTR")).txn_amount, 100.0);
}

TEST_F(Guards, VoidingAVoucherTwiceIsRefused) {
  const std::string open = bill(300, customer_);
  ASSERT_TRUE(ReceiptPaymentService().generatePaymentReceipt(voucher(100, {{open, 100}})).isSuccess);
  Json header = row(uuidOf(std::to_string(numbers_), "RCP")).toMap();
  header["txn_status"] = "TRVD";
  ASSERT_TRUE(ReceiptPaymentService().voidReceiptPayment(header).isSuccess);
  EXPECT_EQ(row(open).balance_due, 300.0);
  expectRefused("voiding again", [&] { return ReceiptPaymentService().voidReceiptPayment(header); },
                "Transaction is already voided");
}

// An edited document owes its new amount less what was settled on it, and cannot go below it.
TEST_F(Guards, AnEditedDocumentOwesItsNewAmountLessWhatWasSettled) {
  struct Case {
    const char* what;
    double newAmount;
    std::optional<double> balance;  // none: refused
    const char* status;
  } cases[] = {
      {"raised", 5000, 4400, "TRPP"},
      {"lowered to what was received", 600, 0, "TRPD"},
      {"lowered below what was received", 500, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string invoice = bill(1000, customer_);
    ASSERT_TRUE(ReceiptPaymentService().generatePaymentReceipt(voucher(600, {{invoice, 600}})).isSuccess);
    auto spec = billSpec(c.newAmount, customer_);
    spec.txnUuid = invoice;
    spec.auditUuid = row(invoice).audit_uuid;
    spec.number = *row(invoice).txn_number;
    spec.baseNumber = *row(invoice).base_txn_number;
    if (!c.balance) {
      expectRefused(c.what, [&] { return TransactionService().addTransaction(*kv::test::buildDocument(spec)); },
                    "The amount cannot be less than what was already received");
      continue;
    }
    ASSERT_TRUE(TransactionService().addTransaction(*kv::test::buildDocument(spec)).isSuccess);
    EXPECT_NEAR(*row(invoice).balance_due, *c.balance, 1e-9);
    EXPECT_EQ(row(invoice).txn_status, c.status);
  }
}

}  // namespace
}  // namespace kv::ledger
