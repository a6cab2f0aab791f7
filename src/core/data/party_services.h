#pragma once
// The party services behind the party screens, the party import and the document editors'
// party pickers. Writes return a Result (never throw); the listings raise their read errors.
#include <optional>
#include <string>
#include <vector>

#include "data/address_service.h"
#include "data/result.h"
#include "db/value.h"

namespace kv::data {

// One row of a party import file, already validated by the import screen.
struct AddPartyFromFile {
  std::string name;
  std::string mobile;
  std::string primaryType;  // "Customer", "Vendor", "Employee" or "Agent"
  AddressDetail address;    // the first line and the PIN code
  std::optional<double> openingBalance;
  std::optional<std::string> gstin;
};

class PartyServices {
 public:
  // "Parties fetched"; data {"data": one row per party ledger of the selected business with
  // "uuid", "mobile", "primary_type", "name", "ledger_uuid", "total_balance", "pan", "gstin",
  // "code", "active", "image_path"}. Deleted parties are left out, inactive ones listed.
  static Result<> getPartyListing();
  // The party's balance as on now (its ledger's, by the one rule of balances, data/balances.h),
  // the figure the listing shows for it; 0 for a party the business does not have.
  static double partyBalance(const std::string& partyUuid);
  // "Parties Fetched"; data {"parties": the active parties of the selected business with "uuid",
  // "name", "address_uuid", "mobile", "gstin", "party_code", "pan", "discount_value",
  // "discount_type" and "place_of_supply" (the state of the party's address, or null)}.
  static Result<> getPartyDropDownData();
  // "Party added successfully"; data {"uuid"}. Refused with "Party already exists with same
  // code" when a ledger of the business other than the party's own holds its code.
  static Result<> addParty(const Json& partyMap);
  // "Parties added successfully": every row in one batch, each with the next free code of its
  // role (the import's own rows counted).
  static Result<> addMultipleParties(const std::vector<AddPartyFromFile>& rows);
  // "Party Groups Fetched"; data {"party_groups": top-level groups of the selected business, each
  // with "children", its sub-groups}.
  static Result<> getPartyGroups();
  // "Group added successfully"; data {"uuid"}. The map holds "name", "parent_uuid" and,
  // optionally, "description".
  static Result<> addPartyGroup(const Json& groupMap);
  // The name + " is now  " + "inactive" or "active"; switches the party and its ledger.
  static Result<> activeInactiveParty(bool makeInactive, const std::string& ledgerUuid, const std::string& partyName,
                                      const std::string& partyUuid);
  // "Party deleted successfully": marks the party and its ledger deleted and removes its address.
  // Refused with "Cannot delete the party whose transactions are made" while a document that is
  // neither voided nor deleted names it.
  static Result<> deleteParty(const std::string& partyUuid);
  // "Parties fetched"; data {"party": the party's columns plus "address_detail",
  // "tds_rate_uuid" and "document_detail", "party_groups": as getPartyGroups}.
  static Result<> fetchPartyData(const std::string& partyUuid);
};

}  // namespace kv::data
