/*
 * Puts test data into the fixture's business. Accounts and parties go through the application's
 * services and are then read back by name, so the caller gets the stored row with its identifiers.
 * Documents and postings are written directly as journal and ledger rows, which lets a test choose
 * their amounts, dates and deleted flag. An account has to exist before a posting can use its
 * ledger, and a party before a document can name it.
 */
#include "cashbank_fixture.h"

#include "data/party_services.h"
#include "ledger/account_service.h"
#include "ledger/ledger_support.h"
#include "platform/uuid.h"

namespace kv::app::cashbank::test {

// Without a number the account gets its ledger code plus "0001", so "1202" gives "12020001". Cash
// gets no bank details. The row is found by name, so names should be unique within a test.
db::Cash_bank_account CashBankFixture::addAccount(const std::string& type, const std::string& name,
                                                  const std::string& ledgerCode, double opening,
                                                  const std::string& accountNumber) {
  Json map = {{"name", name}, {"ledger_code", ledgerCode}, {"type", type}, {"opening_balance", opening},
              {"provider_uuid", "SBIN"}, {"account_type_uuid", type == "LIABILITY" ? "CCACC" : "SBACC"}};
  if (type != "CASH")
    map["bank_details"] = {{"bank_name", name}, {"account_holder_name", "Asha Rao"},
                           {"account_number", accountNumber.empty() ? ledgerCode + "0001" : accountNumber},
                           {"ifsc_code", "SBIN0001234"}};
  auto r = ledger::AccountService::addCashBankLiability(map);
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in functions
  // that return void.
  EXPECT_TRUE(r.isSuccess) << r.message;
  return db::Cash_bank_account().select().name().equals(name).toSingleOrDefault();
}

db::Party CashBankFixture::addParty(const std::string& name, const std::string& primaryType) {
  // Counts on across all tests in the process, so two parties never get the same code, even with
  // equal names.
  static int code = 0;
  Json map = {{"name", name},
              {"party_code", "P" + std::to_string(++code) + name.substr(0, 2)},
              {"primary_type", primaryType},
              {"customer", primaryType == "Customer"},
              {"vendor", primaryType == "Vendor"},
              {"employee", false},
              {"agent", false},
              {"gst_type", "NA"},
              {"opening_balance", 0.0},
              {"invoice_type", "NA"},
              {"address_detail", {{"address1", "4 Station Road"}, {"city", "Pune"}, {"state", "Maharashtra"},
                                  {"country", "India"}, {"pincode", 411001}}}};
  auto r = data::PartyServices::addParty(map);
  EXPECT_TRUE(r.isSuccess) << r.message;
  return db::Party().select().name().equals(name).toSingleOrDefault();
}

// The balance due equals the full amount, so nothing counts as paid yet. The record returned is
// the one built here, not read back from the database.
db::Txn_common_journal CashBankFixture::addDocument(const db::Party& party, const std::string& module,
                                                    const std::string& number, double amount, std::int64_t date,
                                                    std::optional<std::int64_t> dueDate) {
  db::Txn_common_journal j;
  j.txn_uuid = platform::uuidV1();
  j.txn_number = number;
  j.base_txn_number = 1;
  j.txn_date = date;
  j.due_date = dueDate;
  j.module_type = module;
  j.party_uuid = party.uuid;
  j.txn_amount = amount;
  j.balance_due = amount;
  j.txn_status = "TRAP";
  j.business_uuid = db_.businessUuid;
  j.is_deleted = 0;
  data::executeMultipleWrites({data::getInsertQuery(db::Txn_common_journal::kTableName, j.toMap())});
  return j;
}

// Writes a journal row and one posting that points to it through the same uuid. `documentDeleted`
// marks only the journal row, so the posting itself looks like any other.
void CashBankFixture::addPosting(const std::string& ledgerUuid, double debit, double credit, bool documentDeleted) {
  db::Txn_common_journal j;
  j.txn_uuid = platform::uuidV1();
  j.txn_number = "J-" + *j.txn_uuid;
  j.module_type = "MJL";
  j.business_uuid = db_.businessUuid;
  j.is_deleted = documentDeleted ? 1 : 0;
  data::executeMultipleWrites(
      {data::getInsertQuery(db::Txn_common_journal::kTableName, j.toMap()),
       ledger::postingInsert(*j.txn_uuid, ledgerUuid, ledger::masterCodeByQuery(ledgerUuid), 1'711'909'800'000, debit,
                             credit)});
}

}  // namespace kv::app::cashbank::test
