/*
 * Looks up and writes the rows that ledger tests start from, and reads back the postings they end
 * with. The lookups and the two add helpers take the business from the session, so one must be
 * selected first, as SetUp does, and selecting another redirects later calls. The posting readers
 * go by transaction uuid alone, whatever business is selected.
 */
#include "ledger_fixture.h"

#include <cmath>

#include "data/errors.h"
#include "db/database.h"
#include "platform/uuid.h"

namespace kv::ledger::test {

std::string LedgerTest::ledgerNamed(const std::string& name) const {
  const Json uuid = db::RE_ZARIRAROdb().queryScalar(
      "SELECT uuid FROM chart_of_accounts WHERE name = ? AND business_uuid = ?",
      {name, *data::selectedBusinessUuid()});
  // A name without a row gives no string, so a misspelt ledger stops the test here and not in a
  // later comparison.
  if (!uuid.is_string()) throw std::runtime_error("no ledger named " + name);
  return uuid.get<std::string>();
}

std::pair<std::string, std::string> LedgerTest::cashAccount() const {
  auto rows = db::RE_ZARIRAROdb().queryRows("SELECT uuid, ledger_uuid FROM cash_bank_accounts WHERE business_uuid = ?",
                                            {*data::selectedBusinessUuid()});
  // Guards rows[0] below; with several cash accounts the first row returned is taken, in no set
  // order.
  if (rows.empty()) throw std::runtime_error("no cash account");
  return {rows[0]["uuid"].get<std::string>(), rows[0]["ledger_uuid"].get<std::string>()};
}

// Any role but exactly "Customer" gets a vendor's flags and ledger group, while primary_type keeps
// the text as given.
std::string LedgerTest::addParty(const std::string& name, const std::string& role) {
  const bool customer = role == "Customer";
  const std::string party = platform::uuidV1();
  const std::string ledger = platform::uuidV1();
  const std::string business = *data::selectedBusinessUuid();
  Json account{{"uuid", ledger},
               {"name", name},
               {"account_type_uuid", customer ? "d95f20c6-29c2-11ed-9022-dea49a159dd4" : "06506266-29c3-11ed-9022-dea49a159dd4"},
               {"account_group_uuid", customer ? "408d4d56-29df-11ed-9022-dea49a159dd4" : "0a1e67de-29c4-11ed-9022-dea49a159dd4"},
               {"is_party", 1},
               {"business_uuid", business}};
  Json row{{"uuid", party},  {"name", name}, {"primary_type", role}, {"customer", customer ? 1 : 0},
           {"vendor", customer ? 0 : 1}, {"ledger_uuid", ledger}, {"business_uuid", business}};
  // The ledger goes in ahead of the party row that points to it through ledger_uuid.
  data::executeMultipleWrites({data::getInsertQuery("chart_of_accounts", account), data::getInsertQuery("party", row)});
  return party;
}

std::string LedgerTest::addItem(const std::string& name, bool product) {
  const std::string item = platform::uuidV1();
  Json row{{"uuid", item}, {"name", name}, {"is_product", product ? 1 : 0}, {"business_uuid", *data::selectedBusinessUuid()}};
  data::executeMultipleWrites({data::getInsertQuery("inventory", row)});
  return item;
}

// Amounts are sums of doubles: 0.1 + 0.2 must still equal 0.3.
bool PostingRow::operator==(const PostingRow& o) const {
  return account == o.account && std::fabs(debit - o.debit) < 1e-9 && std::fabs(credit - o.credit) < 1e-9;
}

void PrintTo(const PostingRow& p, std::ostream* os) {
  *os << "{" << p.account << " Dr " << p.debit << " Cr " << p.credit << "}";
}

// The left join keeps a posting whose ledger is missing, shown as "?", and a null amount reads as
// 0.
std::vector<PostingRow> postingsOf(const std::string& txnUuid) {
  std::vector<PostingRow> out;
  for (const auto& r : db::RE_ZARIRAROdb().queryRows(
           "SELECT a.name AS name, p.debit_amount AS dr, p.credit_amount AS cr FROM txn_account_postings p "
           "LEFT JOIN chart_of_accounts a ON a.uuid = p.account_uuid WHERE p.txn_uuid = ? ORDER BY p.id",
           {txnUuid}))
    out.push_back({r["name"].is_string() ? r["name"].get<std::string>() : "?", asReal(r["dr"]).value_or(0),
                   asReal(r["cr"]).value_or(0)});
  return out;
}

// Debit 100 against credits 60 and 40 gives 0, but so does a transaction without postings.
double imbalanceOf(const std::string& txnUuid) {
  double sum = 0;
  for (const auto& p : postingsOf(txnUuid)) sum += p.debit - p.credit;
  return sum;
}

}  // namespace kv::ledger::test
