/*
 * Fills the selected business's books with random data through the program's own services, so each
 * record takes the route a user's entry would. A single Writer makes one pass: parties, accounts
 * and stock with opening balances first, then a dated mix of documents, vouchers, contras and
 * journals, and finally edits, voids and deletes of part of what was saved. The later steps need
 * the earlier ones, because vouchers settle bills already stored and the last pass walks the lists
 * the middle one filled. All choices in Writer draw on one seeded engine, so adding or reordering
 * a draw changes everything generated after it. An unexpected refusal ends the run with an
 * exception; the expected kind is only counted.
 */
#include "support/book_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/amounts.h"
#include "data/codes.h"
#include "data/inventory_dao.h"
#include "data/inventory_service.h"
#include "data/party_dao.h"
#include "data/party_services.h"
#include "data/session.h"
#include "db/records.h"
#include "ledger/account_service.h"
#include "ledger/numbering.h"
#include "ledger/receipt_payment.h"
#include "ledger/transaction_service.h"
#include "platform/clock.h"
#include "support/document_generator.h"

namespace kv::test {
namespace {

using data::TxnType;

// Dates are counted in milliseconds: 24 * 60 * 60 * 1000 for one day.
constexpr std::int64_t kDayMs = 86'400'000;

// Account types and groups delivered in every business database.
const char* const kAssets = "d95f20c6-29c2-11ed-9022-dea49a159dd4";
const char* const kLiabilities = "06506266-29c3-11ed-9022-dea49a159dd4";
const char* const kEquity = "265a5120-29c3-11ed-9022-dea49a159dd4";
const char* const kRevenue = "c863c000-efba-11ee-9a11-4b564c554d4f";
const char* const kExpenses = "402882ca-29c3-11ed-9022-dea49a159dd4";
// An account group, not a type: it goes into account_group_uuid, next to kAssets as the type.
const char* const kFixedAssets = "cac61a00-efba-11ee-9a11-4b564c554d4f";

// Turns a failed result into an exception, so the first refused step stops the run. The text names
// the step before the service's own message, which is how a failing seed is traced to one record.
void require(const data::Result<>& r, const std::string& what) {
  if (!r.isSuccess) throw std::runtime_error(what + ": " + r.message);
}

class Writer {
 public:
  // The engine and the document generator both start from the plan's seed. The mt19937 sequence is
  // fixed by the C++ standard but the distributions' algorithms are not, so another standard
  // library may build a different book from the same seed.
  Writer(const BookPlan& plan) : plan_(plan), rng_(plan.seed), generator_(plan.seed) {}

  BookCounts run() {
    // Has to come first: voucher() picks its party from the generator's customers and vendors, and
    // an empty list would give pick() no valid range.
    generator_.prepare(4, 6, 2);
    openings();
    documents();
    afterwards();
    return counts_;
  }

 private:
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  // Whole cents: 12.3456 becomes 1234.56, rounds to 1235 and returns 12.35.
  double money(double lo, double hi) { return std::round(uniform(lo, hi) * 100) / 100; }
  bool chance(double p) { return uniform(0, 1) < p; }
  // An index from 0 to n - 1. n must be at least 1, since the distribution requires its lower
  // bound not to exceed its upper one.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::int64_t dateIn(std::int64_t from, std::int64_t to) {
    // The end is exclusive, so dateIn(1, 60) yields 1 to 59. The max keeps an empty or reversed
    // range valid by returning from itself.
    return std::uniform_int_distribution<std::int64_t>(from, std::max(from, to - 1))(rng_);
  }
  // An opening's date: none, before the documents, or early among them.
  Json openingDate() {
    // One draw decides between the cases: below 0.3 no date, from 0.3 to 0.5 a day 1 to 59 days
    // before the plan starts, and otherwise a moment in the plan's first 120 days. That last range
    // is not capped by plan_.to, so in a short plan an opening may fall after the last document.
    const double p = uniform(0, 1);
    if (p < 0.3) return Json();
    if (p < 0.5) return plan_.from - dateIn(1, 60) * kDayMs;
    return dateIn(plan_.from, plan_.from + 120 * kDayMs);
  }
  // Ledger codes count up from 7001 and are shared by the cash accounts and the ledgers, so no two
  // created here get the same one.
  std::string code() { return std::to_string(7000 + ++codes_); }

  void openings() {
    // Customers and vendors with opening balances, some undated as a party added by hand is.
    for (int i = 0; i < 6; ++i) {
      const bool customer = i % 2 == 0;
      const std::string role = customer ? "Customer" : "Vendor";
      Json map{{"name", role + " with opening " + std::to_string(i + 1)},
               {"primary_type", role},
               {"party_code", data::PartyDao::generatePartyCode(role)},
               {"address_detail", Json::object()},
               {"opening_balance", money(100, 20000)},
               {"opening_bal_date", openingDate()}};
      auto r = data::PartyServices::addParty(map);
      require(r, "party");
      (customer ? openCustomers_ : openVendors_).push_back(r.data.at("uuid").get<std::string>());
    }
    // Cash and liability accounts.
    const char* kinds[] = {"CASH", "LIABILITY", "CASH"};
    // The lower bound of the opening balance is negative, so an account can also start overdrawn.
    for (int i = 0; i < 3; ++i)
      require(ledger::AccountService::addCashBankLiability(Json{{"name", std::string(kinds[i]) + " account " + std::to_string(i + 1)},
                                                                 {"ledger_code", code()},
                                                                 {"type", kinds[i]},
                                                                 {"opening_balance", money(-500, 30000)},
                                                                 {"date", openingDate()}}),
              "cash account");
    // Ledgers of every type.
    struct LedgerKind {
      const char* name;
      const char* type;
      const char* group;
    } ledgers[] = {{"Furniture", kAssets, kFixedAssets}, {"Bank Loan", kLiabilities, nullptr},
                   {"Partner Capital", kEquity, nullptr}, {"Prepaid Rent", kExpenses, nullptr},
                   {"Commission Received", kRevenue, nullptr}};
    for (const auto& l : ledgers) {
      db::Chart_of_account a;
      a.name = l.name;
      a.code = code();
      a.account_type_uuid = l.type;
      // Only Furniture names a group; for the others the field stays unset.
      if (l.group) a.account_group_uuid = l.group;
      a.opening_balance = money(0, 40000);
      const Json date = openingDate();
      // A null date leaves the field unset, which is how an undated opening is passed on.
      if (!date.is_null()) a.opening_balance_date = date.get<std::int64_t>();
      a.active = 1;
      a.is_deleted = 0;
      require(ledger::AccountService::addChartOfAccount(a), "ledger");
    }
    // Items with an opening stock, one of them undated.
    for (int i = 0; i < 3; ++i) {
      data::InventoryDetail item;
      item.name = "Stocked item " + std::to_string(i + 1);
      item.code = data::InventoryDao::generateItemCode(true);
      item.is_product = true;
      // Whole quantities from 10 to 99.
      item.stock_details.opening_balance = static_cast<double>(10 + pick(90));
      item.stock_details.unit_price = money(5, 500);
      const Json date = openingDate();
      if (!date.is_null()) item.stock_details.opening_date = date.get<std::int64_t>();
      require(data::InventoryService::addInventory(item), "item");
    }
  }

  // Returns the uuids of a cash or bank entry and of its ledger, as copies, because the list they
  // come from is gone on return. The modulo wraps an index past the end, but needs at least one
  // entry.
  std::pair<std::string, std::string> cashAccount(int index) {
    const auto cash = ledger::CashBankDao::getAllEntries();
    const auto& a = cash[static_cast<size_t>(index) % cash.size()];
    return {*a.uuid, *a.ledger_uuid};
  }

  void documents() {
    const TxnType kinds[] = {TxnType::purchaseInvoice,    TxnType::saleInvoice,       TxnType::saleInvoice,
                             TxnType::expense,            TxnType::saleCreditNote,    TxnType::saleDebitNote,
                             TxnType::purchaseCreditNote, TxnType::purchaseDebitNote, TxnType::saleDelivery,
                             TxnType::saleOrder,          TxnType::saleQuotation,     TxnType::purchaseOrder,
                             TxnType::purchaseInvoice,    TxnType::saleInvoice};
    for (int i = 0; i < plan_.documents; ++i) {
      const std::int64_t date = dateIn(plan_.from, plan_.to);
      // Of every ten turns seven make a document, two a voucher and one a contra or a journal:
      // turn 8 is a contra, turn 18 a journal. The continue goes on with the loop, so these turns
      // never reach the document code below.
      switch (i % 10) {
        case 3: voucher(date, true); continue;
        case 6: voucher(date, false); continue;
        case 8: if (i % 20 == 8) contra(date); else journal(date); continue;
        default: break;
      }
      // The list of 14 kinds and the cycle of ten turns drift against each other, so a kind hidden
      // by a voucher turn shows up later. Turn 3 is a receipt and skips the expense, but turn 17
      // lands on the same entry and makes one.
      auto spec = generator_.next(kinds[i % std::size(kinds)], date);
      require(ledger::TransactionService().addTransaction(*buildDocument(spec)), "document " + std::to_string(i + 1) + " of the plan, " + documentName(spec));
      const std::string module(data::dbKey(spec.type));
      // The uuid is read back from the stored header by number, kind and business, leaving out
      // deleted rows. afterwards() needs it to edit, void or delete this document, and the spec
      // beside it to rebuild the document.
      saved_.push_back({spec, *db::Txn_common_journal()
                                   .select()
                                   .txn_number()
                                   .equals(spec.number)
                                   .and_()
                                   .module_type()
                                   .equals(module)
                                   .and_()
                                   .is_deleted()
                                   .equals(0)
                                   .and_()
                                   .business_uuid()
                                   .equals(*data::selectedBusinessUuid())
                                   .toSingle()
                                   ->txn_uuid});
      ++counts_.documents;
    }
  }

  // A day as a refusal names it: "2025-04-01".
  static std::string day(std::int64_t millis) {
    // The day is taken in local time, so a moment near midnight can show another date than it
    // would in UTC.
    const auto d = platform::toLocalDateTime(millis);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
  }
  // A document as a refusal names it: its kind, number and date.
  static std::string documentName(const DocumentSpec& spec) {
    return std::string(data::dbKey(spec.type)) + " " + spec.number + " dated " + day(spec.date);
  }
  static std::string voucherName(const db::Txn_common_journal& header) {
    return header.module_type.value_or("") + " " + header.txn_number.value_or("") + " dated " +
           day(header.txn_date.value_or(0));
  }

  // A receipt from a customer or a payment to a vendor settling some of its open bills by part
  // of their balance, sometimes with an amount left over.
  void voucher(std::int64_t date, bool receipt) {
    const auto& parties = receipt ? generator_.customers() : generator_.vendors();
    const std::string party = parties[static_cast<size_t>(pick(static_cast<int>(parties.size())))];
    const std::string module(data::dbKey(receipt ? TxnType::saleInvoice : TxnType::purchaseInvoice));
    Json entries = Json::array();
    double settled = 0;
    for (const auto& bill : ledger::JournalDao().getJournalsByPartyIdAndModuleType(module, party)) {
      // About half of the party's bills are passed over, so some stay open for later vouchers.
      if (!chance(0.5)) continue;
      const double due = bill.balance_due.value_or(0);
      // Either the whole balance or 10 to 90 percent of it. Rounding down keeps the part from
      // exceeding the balance: half of 250.55 is 125.275 and becomes 125.27.
      const double paid = chance(0.5) ? due : std::floor(due * uniform(0.1, 0.9) * 100) / 100;
      // Drops bills with nothing left to pay, and parts that round down to zero, such as a tenth
      // of 0.05.
      if (paid <= 0) continue;
      entries.push_back(Json{{"txn_common_journal", bill.toMap()}, {"amount", paid}});
      settled += paid;
    }
    // At the business's decimal places, never below what it settles.
    const double amount = data::storedAmount(settled + (chance(0.4) || settled == 0 ? money(1, 3000) : 0));
    const std::string voucherModule = receipt ? "RCP" : "PMT";
    const auto number = ledger::SeriesSettingService().generateTxnNumber(voucherModule);
    const auto [cash, cashLedger] = cashAccount(pick(2));
    Json map{{"module_type", voucherModule},
             {"module_sub_type", receipt ? "RAB" : "PAB"},
             {"txn_number", number.number},
             {"base_txn_number", number.base_number + 1},
             {"txn_date", date},
             {"txn_amount", amount},
             {"party_uuid", party},
             {"bank_details_uuid", cash},
             {"bank_ledger_uuid", cashLedger},
             {"receipts_payments", entries}};
    require(ledger::ReceiptPaymentService().generatePaymentReceipt(map), voucherModule + " " + number.number + " dated " + day(date));
    // Added only after saving, so the first request carries no uuid. The kept map then holds it,
    // and afterwards() uses it to find the voucher and to send the edit for that same record.
    map["txn_uuid"] = *db::Txn_common_journal()
                           .select()
                           .txn_number()
                           .equals(number.number)
                           .and_()
                           .module_type()
                           .equals(voucherModule)
                           .and_()
                           .is_deleted()
                           .equals(0)
                           .and_()
                           .business_uuid()
                           .equals(*data::selectedBusinessUuid())
                           .toSingle()
                           ->txn_uuid;
    vouchers_.push_back(map);
    ++counts_.vouchers;
  }

  void contra(std::int64_t date) {
    const auto cash = ledger::CashBankDao::getAllEntries();
    // With fewer than two accounts the turn passes without a contra and without being counted.
    if (cash.size() < 2) return;
    const auto& from = cash[static_cast<size_t>(pick(static_cast<int>(cash.size())))];
    const auto& to = cash[static_cast<size_t>(pick(static_cast<int>(cash.size())))];
    ledger::ContraDetail c;
    const auto number = ledger::SeriesSettingService().generateTxnNumber("CTR");
    c.txnNumber = number.number;
    c.baseTxnNumber = number.base_number + 1;
    c.txnDate = date;
    c.amount = money(10, 5000);
    c.paymentAccountUuid = *from.uuid;
    c.receiptAccountUuid = *to.uuid;
    // The paying account's ledger is credited and the receiving one's debited with the same
    // amount, so the entry balances.
    c.credit = {c.amount, *from.ledger_uuid, std::nullopt};
    c.debit = {c.amount, *to.ledger_uuid, std::nullopt};
    require(ledger::ReceiptPaymentService().addContra(c), "CTR " + c.txnNumber + " dated " + day(date));
    ++counts_.contras;
  }

  void journal(std::int64_t date) {
    const auto accounts = db::Chart_of_account()
                              .select()
                              .business_uuid()
                              .equals(*data::selectedBusinessUuid())
                              .and_()
                              .is_deleted()
                              .equals(0)
                              .toList();
    ledger::ManualJournal j;
    const auto number = ledger::SeriesSettingService().generateTxnNumber("MJL");
    j.txnNumber = number.number;
    j.baseTxnNumber = number.base_number + 1;
    j.txnDate = date;
    j.narration = "Adjustment";
    const double a = money(10, 5000), b = money(10, 5000);
    // Picks any ledger of the business that is not deleted; the three lines draw independently, so
    // a ledger can occur more than once.
    auto any = [&] { return *accounts[static_cast<size_t>(pick(static_cast<int>(accounts.size())))].uuid; };
    j.debits = {{a, any(), std::nullopt}, {b, any(), std::nullopt}};
    // The credit must equal both debits. Rounding removes binary residue, as in 0.1 + 0.2 giving
    // 0.30000000000000004, and the header amount is copied from this line so the two cannot
    // differ.
    j.credits = {{std::round((a + b) * 100) / 100, any(), std::nullopt}};
    j.amount = j.credits[0].amount;
    require(ledger::TransactionService().addManualJournal(j), "MJL " + j.txnNumber + " dated " + day(date));
    ++counts_.journals;
  }

  // Edits, voids and deletes after the fact.
  void afterwards() {
    ledger::TransactionService documents;
    for (size_t i = 0; i < saved_.size(); ++i) {
      auto& [spec, uuid] = saved_[i];
      // The position in saved_ chooses the action, and the first match wins: 2 is edited, 5
      // voided, 7 deleted, and 83, which fits both the edit and the void rule, is edited.
      // Positions that match no rule stay as they were saved.
      if (i % 9 == 2) {
        // A new amount: more or fewer of the first line's items. An amount below what was
        // already settled is refused.
        auto edited = spec;
        edited.txnUuid = uuid;
        // Read from the stored header just before the edit, because the spec was kept when the
        // document was first saved and later steps may have changed the record.
        edited.auditUuid = db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingleOrDefault().audit_uuid;
        edited.paid.clear();
        // Whole items, at least one: a quantity of 1 times 0.3 rounds to 0 and is raised to 1.
        edited.lines[0].qty = std::max(1.0, std::round(edited.lines[0].qty * uniform(0.3, 2.5)));
        keepSound(edited);
        const auto r = documents.addTransaction(*buildDocument(edited));
        if (r.isSuccess) ++counts_.edited;
        else if (r.message.find("cannot be less than") != std::string::npos) ++counts_.refused;
        else throw std::runtime_error("edit of " + documentName(spec) + ": " + r.message);
      } else if (i % 13 == 5) {
        require(documents.voidTransaction(uuid), "void of " + documentName(spec));
        ++counts_.voided;
      } else if (i % 17 == 7) {
        require(documents.deleteTransaction(uuid), "delete of " + documentName(spec));
        ++counts_.deleted;
      }
    }
    ledger::ReceiptPaymentService service;
    for (size_t i = 0; i < vouchers_.size(); ++i) {
      const Json& map = vouchers_[i];
      const std::string uuid = map["txn_uuid"].get<std::string>();
      // Read again here because the loop above may have changed the voucher since it was saved.
      const auto header = db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingleOrDefault();
      if (header.txn_status == "TRVD" || header.is_deleted == 1) continue;  // withdrawn with a bill
      // As with the documents, the first match wins: voucher 1 is edited, 3 voided, 4 deleted, and
      // 31, which fits both the edit and the void rule, is edited.
      if (i % 5 == 1) {
        // More money received on the same settlement; the lines stay as they were.
        Json edited = map;
        edited["audit_uuid"] = db::fieldJson(header.audit_uuid);
        edited["txn_amount"] = data::storedAmount(header.txn_amount.value_or(0) + money(1, 500));
        Json entries = Json::array();
        // The settlement is rebuilt from the stored lines and current bills, since the bills
        // inside the kept map are copies from before the voucher was posted. A line whose bill
        // cannot be found is left out.
        for (const auto& line : db::Txn_bank_payment_receipt_line().select().pay_txn_uuid().equals(uuid).toList()) {
          const auto bill = db::Txn_common_journal().select().txn_uuid().equals(line.aganist_txn_uuid.value_or("")).toSingle();
          if (bill) entries.push_back(Json{{"txn_common_journal", bill->toMap()}, {"amount", line.pay_amount.value_or(0)}});
        }
        edited["receipts_payments"] = entries;
        require(service.generatePaymentReceipt(edited), "edit of " + voucherName(header));
        ++counts_.edited;
      } else if (i % 7 == 3) {
        // Voiding takes the whole header with its status already changed, while deleting below
        // needs only the uuid.
        Json voided = header.toMap();
        voided["txn_status"] = "TRVD";
        require(service.voidReceiptPayment(voided), "void of " + voucherName(header));
        ++counts_.voided;
      } else if (i % 11 == 4) {
        require(service.deleteReceiptPayment(uuid), "delete of " + voucherName(header));
        ++counts_.deleted;
      }
    }
  }

  BookPlan plan_;
  std::mt19937 rng_;
  DocumentGenerator generator_;
  BookCounts counts_;
  int codes_ = 0;
  std::vector<std::string> openCustomers_, openVendors_;
  // Saved documents in the order they were made, each spec with its stored uuid; afterwards()
  // chooses by position, so the order matters.
  std::vector<std::pair<DocumentSpec, std::string>> saved_;
  // The request map of each voucher, with the uuid added after saving.
  std::vector<Json> vouchers_;
};

}  // namespace

// Writes into the currently selected business, which must be set beforehand. An exception leaves
// this function without counts, and nothing here undoes the records written before it.
BookCounts generateBook(const BookPlan& plan) { return Writer(plan).run(); }

}  // namespace kv::test
