/*
 * Exercises the party services and the DAO beneath them against a database with a selected
 * business. Adding a party also writes its ledger, and its address when that is complete, so the
 * tests follow ledger_uuid and address_uuid from the stored party to check those rows. Codes,
 * balances and the active flag depend on the ledger as well as the party, which is why several
 * tests change ledger or posting rows directly and then read through the services. Listings,
 * pickers, groups and codes are all confined to the business selected in the session.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/party_dao.h"
#include "data/party_services.h"
#include "data/statements.h"
#include "db/records.h"
#include "platform/clock.h"
#include "support/business_session.h"
#include "support/statement_kinds.h"
#include "support/rows.h"

namespace kv::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The defaults make a complete address. Passing no PIN code or a null city gives an incomplete
// one; the null is turned into an unset optional first, because a string cannot be built from a
// null pointer.
Json addressMap(std::optional<std::int64_t> pincode = 411001, const char* city = "Pune") {
  AddressDetail a;
  a.address1 = "4 Station Road";
  a.city = city ? std::optional<std::string>(city) : std::nullopt;
  a.state = "Maharashtra";
  a.country = "India";
  a.pincode = pincode;
  return a.toMap();
}

// The caller supplies the code, so a test that adds several parties must give each its own, or the
// service refuses the later one.
Json partyMap(const std::string& name, const std::string& role, const std::string& code, double opening = 0) {
  return {{"name", name},         {"party_code", code},   {"primary_type", role},
          {"mobile", "9820012345"}, {"opening_balance", opening}, {"address_detail", addressMap()}};
}

// Adds a party through the service and returns its stored row.
db::Party addParty(const Json& map) {
  // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns one. After a failed add the test therefore goes on, with whatever row
  // the lookup below gives.
  auto r = PartyServices::addParty(map);
  EXPECT_TRUE(r.isSuccess) << r.message;
  return db::Party().select().uuid().equals(r.data.value("uuid", "")).toSingleOrDefault();
}

class Parties : public ::testing::Test {
 protected:
  test::BusinessSession db_;
};

TEST_F(Parties, ImportNumbersEveryRowAndLaterCodesSkipTakenOnes) {
  AddressDetail address;
  address.address1 = "Shop 3";
  address.pincode = 411001;
  // The rows differ in what is optional: only Meera has an opening balance and only Kiran Steel
  // has a GSTIN, which is what decides gst_type below.
  std::vector<AddPartyFromFile> rows{{"Meera", "9000000001", "Customer", address, 250.0, std::nullopt},
                                     {"Kiran Steel", "9000000002", "Vendor", address, std::nullopt, "27AAAPL1234C1ZE"},
                                     {"Ravi", "9000000003", "Customer", address, std::nullopt, std::nullopt}};
  auto r = PartyServices::addMultipleParties(rows);
  ASSERT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(r.message, "Parties added successfully");

  auto stored = db::Party().select().business_uuid().equals(db_.businessUuid).toList();
  ASSERT_EQ(stored.size(), 3u);
  std::vector<std::string> codes;
  for (const auto& p : stored) codes.push_back(p.party_code.value_or(""));
  // One running number is shared by all roles within an import: the vendor in second place gets
  // V00002 and not V00001, and the next customer gets C00003. Only the letter depends on the role.
  EXPECT_THAT(codes, ElementsAre("C00001", "V00002", "C00003"));
  // The import rows carry no opening date, so the start of the financial year from the settings is
  // used.
  EXPECT_EQ(stored[0].opening_bal_date, financialSettings().fy_start_date);
  EXPECT_EQ(stored[0].gst_type, "No");
  EXPECT_EQ(stored[1].gst_type, "Yes");
  EXPECT_EQ(stored[1].vendor, 1);
  // A line and a PIN code only (no city or state known): the address is kept as it came.
  ASSERT_TRUE(stored[0].address_uuid);
  const auto kept = db::Address_detail().select().uuid().equals(*stored[0].address_uuid).toSingleOrDefault();
  EXPECT_EQ(kept.address1, "Shop 3");
  EXPECT_EQ(kept.pincode, 411001);
  EXPECT_FALSE(kept.city);
  EXPECT_EQ(kept.business_uuid, db_.businessUuid);

  // Each party has its ledger, placed by role, sharing the party's audit row.
  auto vendorLedger = db::Chart_of_account().select().uuid().equals(*stored[1].ledger_uuid).toSingleOrDefault();
  // The ledger carries the same code as the party, which is what lets the code check look at
  // ledgers alone.
  EXPECT_EQ(vendorLedger.code, "V00002");
  EXPECT_EQ(vendorLedger.account_type_uuid, "06506266-29c3-11ed-9022-dea49a159dd4");
  EXPECT_EQ(vendorLedger.account_group_uuid, "0a1e67de-29c4-11ed-9022-dea49a159dd4");
  EXPECT_EQ(vendorLedger.is_party, 1);
  EXPECT_EQ(vendorLedger.audit_uuid, stored[1].audit_uuid);
  EXPECT_EQ(vendorLedger.business_uuid, db_.businessUuid);

  // Two customers are stored, so the count gives C00003, which the import took: the next is C00004.
  EXPECT_EQ(PartyDao::generatePartyCode("Customer"), "C00004");
  // With no agent stored the count is 0 and the number is 0 + 1.
  EXPECT_EQ(PartyDao::generatePartyCode("Agent"), "A00001");
  // The second argument is added to the stored count, so no employees and an offset of 2 give 0 +
  // 2 + 1 = 3.
  EXPECT_EQ(PartyDao::generatePartyCode("Employee", 2), "E00003");
  // Codes in the third argument count as taken even though they are not stored; A00001 is passed
  // over for A00002.
  EXPECT_EQ(PartyDao::generatePartyCode("Agent", 0, {"A00001"}), "A00002");
}

TEST_F(Parties, CodesPassOverCodesHeldByLedgersAndGrowPastFiveDigits) {
  // No vendor is stored, so the count alone would give V00001. This ledger holds that code without
  // any party behind it, and the number moves on to 2.
  test::insertRow("chart_of_accounts", {{"uuid", "l1"}, {"code", "V00001"}, {"business_uuid", db_.businessUuid}, {"is_deleted", 0}});
  EXPECT_EQ(PartyDao::generatePartyCode("Vendor"), "V00002");
  // The number is padded to at least five digits but not cut: 0 + 99999 + 1 gives 100000, six
  // digits after the letter.
  EXPECT_EQ(PartyDao::generatePartyCode("Vendor", 99999), "V100000");
}

// A party's balance is its ledger's as on now, in the sign of the ledger's type, as every screen
// shows it: the opening from its date (an undated one from the books' start), the postings of live
// documents dated by now.
TEST_F(Parties, ListingBalanceIsAsOnNowAndSkipsDeletedDocuments) {
  // The clock is read once so that all the dates below are offsets from the same moment. The
  // current postings lie one second back, which keeps them dated before the time the service reads
  // later.
  const std::int64_t now = platform::nowMillis();
  const auto vendor = addParty(partyMap("Kiran Steel", "Vendor", "V00001", 100));
  const auto customer = addParty(partyMap("Meera", "Customer", "C00001", 100));
  const auto quiet = addParty(partyMap("Quiet", "Customer", "C00002", 40));
  // Both ledgers get identical postings, so the sign of the ledger's type alone makes the results
  // differ. The vendor has 100 - 30 + 50 = 120 and the customer 100 + 30 - 50 = 80. The post-dated
  // debit of 7000 would be plain to see in either figure.
  for (const auto* ledger : {&*vendor.ledger_uuid, &*customer.ledger_uuid}) {
    test::insertRow("txn_account_postings", {{"account_uuid", *ledger}, {"txn_date", now - 86'400'000},
                                             {"debit_amount", 30.0}, {"credit_amount", 0.0}});
    test::insertRow("txn_account_postings",
                    {{"account_uuid", *ledger}, {"txn_date", now - 1000}, {"debit_amount", 0.0}, {"credit_amount", 50.0}});
    // Post-dated: not in the books yet.
    test::insertRow("txn_account_postings", {{"account_uuid", *ledger}, {"txn_date", now + 86'400'000},
                                             {"debit_amount", 7000.0}, {"credit_amount", 0.0}});
  }
  // A deleted document's postings count nowhere, here as in the statements.
  test::insertRow("txn_common_journal", {{"txn_uuid", "deleted-doc"}, {"is_deleted", 1}, {"business_uuid", db_.businessUuid}});
  test::insertRow("txn_account_postings", {{"txn_uuid", "deleted-doc"}, {"account_uuid", *vendor.ledger_uuid},
                                           {"txn_date", now - 1000}, {"debit_amount", 0.0}, {"credit_amount", 999.0}});
  // An opening dated after today is not in the books yet either.
  const auto later = addParty(partyMap("Later", "Customer", "C00004", 300));
  // The date is moved on the ledger row, not on the party, because the balance is worked out from
  // the ledger. The opening of 300 then drops out and the party shows 0.
  executeMultipleWrites({getUpdateQueryByField({{"opening_balance_date", now + 86'400'000}}, "uuid", *later.ledger_uuid,
                                               "chart_of_accounts")});
  // The ledger's own opening balance is what a party without postings shows.
  executeMultipleWrites({getUpdateQueryByField({{"opening_balance", 45.5}}, "uuid", *quiet.ledger_uuid, "chart_of_accounts")});
  // A ledger that no party names, and a deleted party, are not listed.
  test::insertRow("chart_of_accounts", {{"uuid", "orphan"}, {"is_party", 1}, {"is_deleted", 0}, {"business_uuid", db_.businessUuid}});
  const auto gone = addParty(partyMap("Gone", "Customer", "C00003"));
  ASSERT_TRUE(PartyServices::deleteParty(*gone.uuid).isSuccess);

  auto r = PartyServices::getPartyListing();
  EXPECT_EQ(r.message, "Parties fetched");
  std::map<std::string, double> balances;
  for (const auto& row : r.data["data"]) balances[row["name"].get<std::string>()] = row["total_balance"].get<double>();
  // Comparing the whole map also proves that neither the orphan ledger nor the deleted party is
  // listed, as either would add an entry or fail the read by name.
  EXPECT_EQ(balances, (std::map<std::string, double>{{"Kiran Steel", 120.0}, {"Meera", 80.0}, {"Quiet", 45.5},
                                                      {"Later", 0.0}}));
  // The party details read the same figure.
  EXPECT_EQ(PartyServices::partyBalance(*vendor.uuid), 120.0);
  EXPECT_EQ(PartyServices::partyBalance(*later.uuid), 0.0);
  // An unknown party gives zero and no error.
  EXPECT_EQ(PartyServices::partyBalance("no-such-party"), 0.0);

  const Json& first = r.data["data"][0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // ElementsAre checks the order of the keys as well as their presence.
  EXPECT_THAT(keys, ElementsAre("uuid", "mobile", "primary_type", "name", "ledger_uuid", "total_balance", "pan", "gstin",
                                "code", "active", "image_path"));
}

// A list of many parties holds only their keys and reads the rows in sight and its searches'
// words by them: the same rows in the same order as the whole read, whatever is left out of it.
TEST_F(Parties, TheListingsKeysRowsAndWordsAgreeWithTheWholeRead) {
  // The stored parties are kept because their ledger uuids are needed below. Indexes 0, 3, 6 and 9
  // become vendors and the rest customers, so both roles appear in the rows compared.
  std::vector<db::Party> parties;
  for (int i = 0; i < 12; ++i)
    parties.push_back(addParty(partyMap("Party " + std::to_string(i), i % 3 ? "Customer" : "Vendor",
                                        "C8" + std::to_string(i), i * 10.0)));
  // A second party on a ledger (only the first is listed), a ledger without a party, a deleted
  // party: none adds a row.
  test::insertRow("party", {{"uuid", "twin"}, {"name", "Twin"}, {"ledger_uuid", *parties[4].ledger_uuid},
                            {"is_deleted", 0}, {"business_uuid", db_.businessUuid}});
  test::insertRow("chart_of_accounts", {{"uuid", "orphan"}, {"is_party", 1}, {"is_deleted", 0}, {"business_uuid", db_.businessUuid}});
  ASSERT_TRUE(PartyServices::deleteParty(*parties[7].uuid).isSuccess);

  const PartyListingRows whole = PartyServices::getPartyListingRows(false);
  const std::vector<std::int64_t> keys = PartyServices::partyListingKeys();
  ASSERT_EQ(keys.size(), whole.size());
  // Twelve parties were added and one deleted, leaving 11. The twin shares a ledger already listed
  // and the orphan has no party, so neither changes the count.
  ASSERT_EQ(whole.size(), 11u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // Every other key, and one whose ledger is no longer listed (the deleted party's).
  std::vector<std::int64_t> some;
  // Holds, for each requested key, its position in the whole read, so that row r of the partial
  // read can be compared with row at[r] of the whole one. With 11 keys the loop takes positions 0,
  // 2, 4, 6, 8 and 10.
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < keys.size(); i += 2) {
    some.push_back(keys[i]);
    at.push_back(i);
  }
  // The keys are the row ids of the ledgers, so the deleted party's key is looked up in
  // chart_of_accounts. It goes last and must be dropped without shifting the other rows.
  some.push_back(asInteger(db::RE_ZARIRAROdb().queryScalar("SELECT rowid FROM chart_of_accounts WHERE uuid = ?",
                                                                 {*parties[7].ledger_uuid})).value_or(-1));
  std::vector<std::int64_t> found;
  const PartyListingRows rows = PartyServices::partyListingRowsOf(some, found);
  ASSERT_EQ(rows.size(), at.size());
  // The found list reports which keys gave a row. It has to run in step with the rows, since a
  // caller cannot otherwise tell which requested key was dropped.
  ASSERT_EQ(found.size(), at.size());
  for (std::size_t r = 0; r < at.size(); ++r) {
    EXPECT_EQ(found[r], keys[at[r]]);
    for (const auto f : {PartyListingRows::uuid, PartyListingRows::name, PartyListingRows::ledgerUuid,
                         PartyListingRows::primaryType, PartyListingRows::code})
      EXPECT_EQ(rows.text(r, f), whole.text(at[r], f)) << r;
    EXPECT_EQ(rows.active(r), whole.active(at[r])) << r;
  }

  std::vector<std::pair<std::int64_t, std::string>> words;
  // The callback receives string views, so the name is copied into an owned string before it is
  // collected. The words must come in the same order as the keys, one call for each listed party.
  PartyServices::forEachPartyListingWords(
      [&](std::int64_t key, std::string_view name, std::string_view, std::string_view, std::string_view) {
        words.emplace_back(key, std::string(name));
      });
  ASSERT_EQ(words.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(words[i].first, keys[i]);
    EXPECT_EQ(words[i].second, whole.text(i, PartyListingRows::name));
  }
}

TEST_F(Parties, DeletionIsRefusedOnlyByLiveDocuments) {
  // A document blocks deletion only when its is_deleted is 0 and its status counts. TRAP and TRPP
  // do, TRVD and a null status do not, and TRAP on a deleted document does not either.
  struct Case {
    const char* status;
    int deleted;
    bool refused;
  } cases[] = {{"TRAP", 0, true}, {"TRPP", 0, true}, {"TRVD", 0, false}, {"TRAP", 1, false}, {nullptr, 0, false}};
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a fresh party, so the document of one case cannot affect the deletion in the
    // next.
    const auto party = addParty(partyMap("P" + std::to_string(n), "Customer", "C9" + std::to_string(n)));
    ++n;
    test::insertRow("txn_common_journal", {{"txn_uuid", "t" + std::to_string(n)},
                                  {"party_uuid", *party.uuid},
                                  {"txn_status", c.status ? Json(c.status) : Json(nullptr)},
                                  {"is_deleted", c.deleted}});
    auto r = PartyServices::deleteParty(*party.uuid);
    SCOPED_TRACE(c.status ? c.status : "null");
    if (c.refused) {
      EXPECT_FALSE(r.isSuccess);
      EXPECT_EQ(r.message, "Cannot delete the party whose transactions are made");
      // A refusal must leave the party row untouched, not merely report failure.
      EXPECT_EQ(db::Party().select().uuid().equals(*party.uuid).toSingleOrDefault().is_deleted, 0);
    } else {
      ASSERT_TRUE(r.isSuccess) << r.message;
      EXPECT_EQ(r.message, "Party deleted successfully");
      EXPECT_EQ(db::Party().select().uuid().equals(*party.uuid).toSingleOrDefault().is_deleted, 1);
      // Party and ledger rows stay in their tables and are only marked deleted, while the address
      // lookup finds no row any more.
      EXPECT_EQ(db::Chart_of_account().select().uuid().equals(*party.ledger_uuid).toSingleOrDefault().is_deleted, 1);
      EXPECT_EQ(db::Address_detail().select().uuid().equals(*party.address_uuid).toCount(), 0);
    }
  }
  EXPECT_FALSE(PartyServices::deleteParty("no-such-party").isSuccess);
}

TEST_F(Parties, ActivationSwitchesPartyAndLedgerAndReportsAFailedWrite) {
  const auto party = addParty(partyMap("Kiran Steel", "Vendor", "V00001"));
  // The first argument is the state the party is in now, not the one wanted: true turns an active
  // party inactive, and false turns it back on.
  auto r = PartyServices::activeInactiveParty(true, *party.ledger_uuid, "Kiran Steel", *party.uuid);
  ASSERT_TRUE(r.isSuccess) << r.message;
  // The two spaces before the last word belong to the message, which is compared exactly.
  EXPECT_EQ(r.message, "Kiran Steel is now  inactive");
  EXPECT_EQ(db::Party().select().uuid().equals(*party.uuid).toSingleOrDefault().active, 0);
  EXPECT_EQ(db::Chart_of_account().select().uuid().equals(*party.ledger_uuid).toSingleOrDefault().active, 0);
  // An inactive party is left out of the picker, although its row is not deleted.
  EXPECT_TRUE(PartyServices::getPartyDropDownData().data["parties"].empty());

  r = PartyServices::activeInactiveParty(false, *party.ledger_uuid, "Kiran Steel", *party.uuid);
  EXPECT_EQ(r.message, "Kiran Steel is now  active");
  EXPECT_EQ(db::Chart_of_account().select().uuid().equals(*party.ledger_uuid).toSingleOrDefault().active, 1);

  // When nothing matches the given uuids, the call reports failure and does not claim a switch
  // that never happened.
  r = PartyServices::activeInactiveParty(true, "no-ledger", "Nobody", "no-party");
  EXPECT_FALSE(r.isSuccess);
  EXPECT_THAT(r.message, HasSubstr("not found"));
}

TEST_F(Parties, CodeCheckAndEditing) {
  const auto party = addParty(partyMap("Meera", "Customer", "C00001", 10));
  // Another party under a code that a ledger of the business holds is refused.
  auto r = PartyServices::addParty(partyMap("Meera Two", "Customer", "C00001"));
  EXPECT_FALSE(r.isSuccess);
  EXPECT_EQ(r.message, "Party already exists with same code");
  r = PartyServices::addParty(partyMap("Cash party", "Customer", "1111"));  // the "Cash in Hand" ledger's code
  EXPECT_EQ(r.message, "Party already exists with same code");

  // Editing: the party keeps its code, its ledger follows, the TDS mapping is rewritten.
  Json fetched = PartyServices::fetchPartyData(*party.uuid).data["party"];
  EXPECT_EQ(fetched["address_detail"]["type_name"], "Meera(C00001)");
  EXPECT_EQ(fetched["address_detail"]["is_party"], 1);
  EXPECT_TRUE(fetched["tds_rate_uuid"].is_null());
  EXPECT_EQ(fetched["document_detail"]["active"], 1);  // no picture: an empty row with its defaults
  Json edit = fetched;
  // Removing the key tests what an edit does with a missing flag, as opposed to one sent as 1 or
  // 0.
  edit.erase("active");
  edit["name"] = "Meera Rao";
  edit["primary_type"] = "Vendor";
  edit["opening_balance"] = 75.0;
  edit["tds_rate_uuid"] = "tds-194c";
  edit["document_detail"] = {{"name", "meera.png"}, {"size", 1}, {"abs_path", "/pics/meera.png"}, {"mime_type", ".png"},
                             {"profile_flag", 1}};
  // The ledger is switched off behind the service's back. After the edit the party has active 1
  // and its ledger still 0, which shows that the two flags are written separately.
  executeMultipleWrites({getUpdateQueryByField({{"active", 0}}, "uuid", *party.ledger_uuid, "chart_of_accounts")});
  // Adding a map fetched from a stored party updates that party: the result has the same uuid, and
  // its own code is not taken for a duplicate.
  r = PartyServices::addParty(edit);
  ASSERT_TRUE(r.isSuccess) << r.message;
  EXPECT_EQ(r.data["uuid"], *party.uuid);

  const auto stored = db::Party().select().uuid().equals(*party.uuid).toSingleOrDefault();
  EXPECT_EQ(stored.name, "Meera Rao");
  EXPECT_EQ(stored.active, 1);  // a missing "active" is written as its default
  // The address row is updated in place, so the party goes on pointing to the same uuid while
  // type_name below takes the new name.
  EXPECT_EQ(stored.address_uuid, party.address_uuid);
  const auto ledger = db::Chart_of_account().select().uuid().equals(*party.ledger_uuid).toSingleOrDefault();
  EXPECT_EQ(ledger.name, "Meera Rao");
  EXPECT_EQ(ledger.opening_balance, 75.0);
  // The role changed from Customer to Vendor, so the ledger moves to the group that the import
  // test expects for vendors.
  EXPECT_EQ(ledger.account_group_uuid, "0a1e67de-29c4-11ed-9022-dea49a159dd4");
  EXPECT_EQ(ledger.active, 0);  // an edit never switches the ledger
  EXPECT_EQ(db::Address_detail().select().uuid().equals(*party.address_uuid).toSingleOrDefault().type_name,
            "Meera Rao(C00001)");

  fetched = PartyServices::fetchPartyData(*party.uuid).data["party"];
  EXPECT_EQ(fetched["tds_rate_uuid"], "tds-194c");
  EXPECT_EQ(fetched["document_detail"]["abs_path"], "/pics/meera.png");
  EXPECT_EQ(PartyServices::getPartyListing().data["data"][0]["image_path"], "/pics/meera.png");

  // Saved again without a TDS rate: the mapping goes.
  edit.erase("tds_rate_uuid");
  edit.erase("document_detail");
  ASSERT_TRUE(PartyServices::addParty(edit).isSuccess);
  EXPECT_EQ(db::Party_tds_mapping().select().party_uuid().equals(*party.uuid).toCount(), 0);
  // Leaving out document_detail does not unlink the picture, unlike a missing tds_rate_uuid, which
  // deletes its mapping.
  EXPECT_EQ(db::Document_entity_mapping().select().entity_uuid().equals(*party.uuid).toCount(), 1);
}

// An address needs both a PIN code and a city to be stored from this form; an empty city counts as
// missing. An import is less strict and keeps an address without a city.
TEST_F(Parties, AnIncompleteAddressIsNotStored) {
  struct Case {
    std::optional<std::int64_t> pincode;
    const char* city;
    bool stored;
  } cases[] = {{411001, "Pune", true}, {411001, nullptr, false}, {411001, "", false}, {std::nullopt, "Pune", false}};
  int n = 0;
  for (const auto& c : cases) {
    Json map = partyMap("P" + std::to_string(n), "Customer", "C8" + std::to_string(n));
    ++n;
    map["address_detail"] = addressMap(c.pincode, c.city);
    // This value marks the outcome: storing the address replaces it with another uuid, while an
    // incomplete address leaves it on the party as it was sent.
    map["address_uuid"] = "kept";
    const auto party = addParty(map);
    EXPECT_EQ(party.address_uuid != "kept", c.stored) << n;
  }
  // An incomplete address_detail is accepted, but a map without that key fails as a whole.
  EXPECT_FALSE(PartyServices::addParty({{"name", "No address"}, {"party_code", "C00077"}}).isSuccess);
}

TEST_F(Parties, PartyMadeFromADocumentHeader) {
  struct Case {
    const char* module;
    const char* role;
  } cases[] = {{"SQU", "Customer"}, {"INV", "Customer"}, {"PBL", "Vendor"}, {"EXP", "Vendor"}};
  for (const auto& c : cases) {
    Json map = PartyDao::makePartyData({{"module_type", c.module}, {"party_name", "Walk-in"}, {"party_gstin", ""},
                                        {"party_phone", "9811111111"}});
    EXPECT_EQ(map["primary_type"], c.role) << c.module;
    // The code starts with the first letter of the role, C or V. Only the prefix is checked, so
    // the last digit is left open.
    EXPECT_THAT(map["party_code"].get<std::string>(), StartsWith(std::string(1, c.role[0]) + "0000"));
    EXPECT_EQ(map["gst_type"], "No");
  }
  Json map = PartyDao::makePartyData({{"module_type", "SQU"}, {"party_name", "Walk-in"}});
  const PartyQuery q = PartyDao::getAddPartyQuery(map);
  // The order matters to this check: the audit row comes first, then the ledger and then the party
  // that refers to them. There is no address statement, as the header gives no address, and the
  // TDS mapping is cleared even for a new party.
  EXPECT_THAT(test::statementKinds(q.sql), ElementsAre("INSERT kv_audit_fields", "INSERT chart_of_accounts", "INSERT party",
                                           "DELETE party_tds_mapping"));
  EXPECT_EQ(q.master_code, "ASST");
  EXPECT_FALSE(q.ledger_uuid.empty());
  // The role is derived from module_type, so a header without it cannot be turned into a party.
  EXPECT_THROW(PartyDao::makePartyData({{"party_name", "x"}}), std::exception);
}

TEST_F(Parties, PickerAndGroups) {
  const auto party = addParty(partyMap("Meera", "Customer", "C00001"));
  auto noAddress = partyMap("Ravi", "Customer", "C00002");
  // An empty object adds the party without an address, and the picker then reports place_of_supply
  // as null instead of leaving the party out.
  noAddress["address_detail"] = Json::object();
  addParty(noAddress);
  auto r = PartyServices::getPartyDropDownData();
  EXPECT_EQ(r.message, "Parties Fetched");
  ASSERT_EQ(r.data["parties"].size(), 2u);
  EXPECT_EQ(r.data["parties"][0]["place_of_supply"], "Maharashtra");
  EXPECT_TRUE(r.data["parties"][1]["place_of_supply"].is_null());

  // A null parent makes a top-level group; the next one names this group as its parent.
  auto top = PartyServices::addPartyGroup({{"name", "Wholesale"}, {"parent_uuid", nullptr}});
  ASSERT_TRUE(top.isSuccess) << top.message;
  const std::string topUuid = top.data["uuid"];
  auto sub = PartyServices::addPartyGroup({{"name", "North"}, {"parent_uuid", topUuid}, {"description", "d"}});
  PartyServices::addPartyGroup({{"name", "Deeper"}, {"parent_uuid", sub.data["uuid"]}});
  auto groups = PartyServices::getPartyGroups();
  EXPECT_EQ(groups.message, "Party Groups Fetched");
  ASSERT_EQ(groups.data["party_groups"].size(), 1u);
  EXPECT_EQ(groups.data["party_groups"][0]["uuid"], topUuid);
  // Deeper is stored below North, but the result lists only the top group and its direct children.
  ASSERT_EQ(groups.data["party_groups"][0]["children"].size(), 1u);  // only two levels
  EXPECT_EQ(groups.data["party_groups"][0]["children"][0]["name"], "North");
  // The party details carry the same group tree, so an edit form needs no second call.
  EXPECT_EQ(PartyServices::fetchPartyData(*party.uuid).data["party_groups"], groups.data["party_groups"]);
}

TEST(PartiesOfTwoBusinesses, EachBusinessSeesItsOwnPartiesAndCodes) {
  test::BusinessSession db({.secondBusiness = true});
  ASSERT_TRUE(PartyServices::addParty(partyMap("Meera", "Customer", PartyDao::generatePartyCode("Customer"))).isSuccess);
  ASSERT_TRUE(PartyServices::addPartyGroup({{"name", "Wholesale"}}).isSuccess);

  // From here on the same calls answer for the second business. Its customer count is 0, so the
  // code starts again at C00001 although the first business already uses it.
  db.select(db.secondBusinessUuid);
  EXPECT_EQ(PartyDao::generatePartyCode("Customer"), "C00001");
  EXPECT_TRUE(PartyServices::getPartyListing().data["data"].empty());
  EXPECT_TRUE(PartyServices::getPartyDropDownData().data["parties"].empty());
  EXPECT_TRUE(PartyServices::getPartyGroups().data["party_groups"].empty());
  EXPECT_TRUE(PartyDao::getAllParties().empty());
  // The same code is free in the other business.
  ASSERT_TRUE(PartyServices::addParty(partyMap("Anand", "Customer", "C00001")).isSuccess);
  ASSERT_EQ(PartyServices::getPartyListing().data["data"].size(), 1u);
  EXPECT_EQ(PartyServices::getPartyListing().data["data"][0]["name"], "Anand");

  // Switching back shows that the party added in the second business did not leak into the first.
  db.select(db.businessUuid);
  ASSERT_EQ(PartyDao::getAllParties().size(), 1u);
  EXPECT_EQ(PartyDao::getAllParties()[0].name, "Meera");
}

}  // namespace
}  // namespace kv::data
