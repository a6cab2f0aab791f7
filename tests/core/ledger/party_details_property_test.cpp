// A party's details explain its balance: over generated books of two businesses (documents of
// every kind, receipts and payments, journals that post to parties' ledgers, edits, voids and
// deletes), every party's listed entries are those plain SQL finds moving its ledger or naming
// it, each with what it moves the balance by; a voided one is marked and moves nothing; the
// opening and the entries add up to the balance the party list shows, which plain SQL computes
// from the openings and postings by the rule of balances.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "data/party_services.h"
#include "db/database.h"
#include "ledger/numbering.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "statement_tree.h"
#include "platform/clock.h"
#include "support/book_generator.h"

namespace kv::ledger {
namespace {

using test::midnight;

class PartyDetailsProperties : public test::TwoBusinessTest {};

// Plain SQL: each live document's move of the ledger's balance as on `now` (natural sign of the
// ledger's type), by document id, and the ledger's balance (its opening by its date, undated from
// the financial year's start).
struct PartyExpected {
  std::map<std::int64_t, double> moves;  // every document that names the party or posts to its ledger
  std::set<std::int64_t> voided;
  double opening = 0;
  double balance = 0;
};

PartyExpected partyExpectedOf(const std::string& partyUuid, std::int64_t now) {
  const db::RE_ZARIRAROdb model;
  const Json ledgerRow = model.queryRows(
      "SELECT a.uuid AS uuid, t.master_code AS code, a.opening_balance AS opening, a.opening_balance_date AS since "
      "FROM party p JOIN chart_of_accounts a ON a.uuid = p.ledger_uuid LEFT JOIN chart_of_accounts_types t ON t.uuid = "
      "a.account_type_uuid WHERE p.uuid = ?",
      {partyUuid})[0];
  const std::string ledger = ledgerRow["uuid"].get<std::string>();
  const std::string code = ledgerRow["code"].is_string() ? ledgerRow["code"].get<std::string>() : "";
  const double sign = code == "ASST" || code == "EXPNS" ? 1.0 : -1.0;
  PartyExpected e;
  const auto since = ledgerRow["since"];
  // The books' start: the business's financial settings' start date (none: the earliest moment).
  const Json startRow =
      model.queryScalar("SELECT fy_start_date FROM setting_financial WHERE business_uuid = ?", {data::businessScope()});
  const std::int64_t start = startRow.is_number() ? startRow.get<std::int64_t>() : INT64_MIN;
  const std::int64_t from = since.is_number() ? since.get<std::int64_t>() : start;
  e.opening = from <= now && ledgerRow["opening"].is_number() ? ledgerRow["opening"].get<double>() : 0.0;
  for (const Json& r : model.queryRows(
           "SELECT j.id AS id, j.txn_status AS status, (SELECT TOTAL(p.debit_amount) - TOTAL(p.credit_amount) FROM "
           "txn_account_postings p WHERE p.txn_uuid = j.txn_uuid AND p.account_uuid = ?2 AND p.txn_date <= ?3) AS moved "
           "FROM txn_common_journal j WHERE j.is_deleted = 0 AND (j.party_uuid = ?1 OR EXISTS (SELECT 1 FROM "
           "txn_account_postings q WHERE q.txn_uuid = j.txn_uuid AND q.account_uuid = ?2))",
           {partyUuid, ledger, now})) {
    const std::int64_t id = r["id"].get<std::int64_t>();
    e.moves[id] = sign * r["moved"].get<double>();
    if (r["status"] == "TRVD") e.voided.insert(id);
  }
  double posted = 0;
  for (const Json& r : model.queryRows(
           "SELECT TOTAL(p.debit_amount) - TOTAL(p.credit_amount) AS moved FROM txn_account_postings p JOIN "
           "txn_common_journal j ON j.txn_uuid = p.txn_uuid AND j.is_deleted = 0 WHERE p.account_uuid = ? AND "
           "p.txn_date <= ?",
           {ledger, now}))
    posted = sign * r["moved"].get<double>();
  e.balance = e.opening + posted;
  return e;
}

TEST_F(PartyDetailsProperties, EveryPartysEntriesAddUpToItsBalance) {
  struct Book {
    std::string business;
    int documents;
    std::uint32_t seed;
  };
  const Book books[] = {{db_.businessUuid, 160, 7}, {db_.secondBusinessUuid, 90, 23}};
  int journals = 0, voided = 0, parties = 0;
  for (const auto& b : books) {
    selectBusiness(b.business);
    const auto counts = kv::test::generateBook({b.documents, b.seed, midnight(2025, 4, 1), midnight(2027, 4, 1)});
    EXPECT_GT(counts.journals, 0);
    // A journal that moves a customer's balance, as a person makes one (it names no party).
    const Json customer = db::RE_ZARIRAROdb().queryRows(
        "SELECT ledger_uuid FROM party WHERE business_uuid = ? AND is_deleted = 0 AND primary_type = 'Customer' LIMIT 1",
        {b.business})[0];
    ManualJournal j;
    const auto number = SeriesSettingService().generateTxnNumber("MJL");
    j.txnNumber = number.number;
    j.baseTxnNumber = number.base_number + 1;
    j.txnDate = platform::nowMillis() - 86'400'000;
    j.narration = "Balance brought over";
    j.amount = 8500;
    j.debits = {{8500, customer["ledger_uuid"].get<std::string>(), std::nullopt}};
    j.credits = {{8500, cashAccount().second, std::nullopt}};
    ASSERT_TRUE(TransactionService().addManualJournal(j).isSuccess);
  }
  const std::int64_t now = platform::nowMillis();
  for (const auto& b : books) {
    selectBusiness(b.business);
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT uuid FROM party WHERE business_uuid = ? AND is_deleted = 0", {b.business})) {
      const std::string party = row["uuid"].get<std::string>();
      SCOPED_TRACE(party);
      ++parties;
      const PartyExpected expected = partyExpectedOf(party, now);
      // All of them at once, and the same again read a few at a time as the list pages them in.
      const data::PartyDocuments documents = data::PartyServices::partyDocuments(party, {}, 1'000'000);
      ASSERT_EQ(documents.keys.size(), expected.moves.size());
      ASSERT_EQ(documents.first.size(), documents.keys.size());
      std::vector<data::PartyDocument> paged;
      for (std::size_t at = 0; at < documents.keys.size(); at += 3) {
        std::vector<std::int64_t> keys(documents.keys.begin() + static_cast<std::ptrdiff_t>(at),
                                       documents.keys.begin() + static_cast<std::ptrdiff_t>(std::min(at + 3, documents.keys.size())));
        for (auto& d : data::PartyServices::partyDocumentsByKeys(keys, documents.ledgerUuid, documents.debitNature))
          paged.push_back(std::move(d));
      }
      double sum = documents.opening;
      for (std::size_t i = 0; i < documents.first.size(); ++i) {
        const data::PartyDocument& d = documents.first[i];
        ASSERT_TRUE(expected.moves.count(d.key)) << d.key;
        EXPECT_NEAR(d.balanceEffect, expected.moves.at(d.key), 1e-6) << d.key;
        EXPECT_NEAR(paged[i].balanceEffect, d.balanceEffect, 1e-9);
        EXPECT_EQ(d.status == "TRVD", expected.voided.count(d.key) == 1);
        if (d.status == "TRVD") {
          EXPECT_EQ(d.balanceEffect, 0.0) << "a voided entry still moves the balance";
          ++voided;
        }
        if (d.moduleType == "MJL") ++journals;
        sum += d.balanceEffect;
      }
      EXPECT_NEAR(documents.opening, expected.opening, 1e-6);
      EXPECT_NEAR(sum, expected.balance, 1e-6);
      EXPECT_NEAR(data::PartyServices::partyBalance(party), expected.balance, 1e-6);
    }
  }
  // The books held what the property is about.
  EXPECT_GT(parties, 10);
  EXPECT_GT(journals, 0) << "no journal posted to a party";
  EXPECT_GT(voided, 0) << "no voided entry of a party";
}

}  // namespace
}  // namespace kv::ledger
