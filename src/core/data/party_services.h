#pragma once
// The party services behind the party screens, the party import and the document editors'
// party pickers. Writes return a Result (never throw); the listings raise their read errors.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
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

// One of a party's documents as the party details list it.
struct PartyDocument {
  std::int64_t key = 0;  // the journal row's id
  std::optional<std::string> number;
  std::optional<std::string> moduleType;
  std::optional<std::int64_t> date;  // milliseconds since the epoch
  double amount = 0;                 // an empty amount reads as 0
  double balanceDue = 0;             // as on now: what vouchers dated after now settle is still due
  std::optional<std::string> status;  // "TRVD" for a voided one
  // What it moves the party's balance by as on now: its postings on the party's ledger dated by
  // now, in the ledger's natural sign (a voided document has none).
  double balanceEffect = 0;
};

// Which of a party's documents a read takes: those of the kinds given (module codes; every kind
// when none is given) whose number contains the text (letter case counts; any number when empty).
struct PartyDocumentFilter {
  std::vector<std::string> moduleCodes;
  std::string numberContains;
};

// A party's documents in the order the details list them: the key of every one, so that the list
// knows its length and reads the rest a page at a time, and the first of them read.
struct PartyDocuments {
  std::vector<std::int64_t> keys;
  std::vector<PartyDocument> first;
  // The party's ledger, whose postings are the documents' effects on its balance, and its sign:
  // debits less credits (an asset's), or credits less debits.
  std::string ledgerUuid;
  bool debitNature = true;
  // The ledger's opening balance as on now (0 when it opens later): it and the documents' effects
  // add up to the party's balance.
  double opening = 0;
};

// The party list's rows, packed: a few dozen bytes a party, so that a book of any size lists its
// parties in little memory. Each row's texts lie one after another in one block.
class PartyListingRows {
 public:
  enum Field { uuid, mobile, primaryType, name, ledgerUuid, pan, gstin, imagePath, code, kFields };
  std::size_t size() const { return active_.size(); }
  // The field's text; empty when absent.
  std::string_view text(std::size_t row, Field field) const;
  bool has(std::size_t row, Field field) const;
  std::optional<std::string> optional(std::size_t row, Field field) const;
  double balance(std::size_t row) const { return balances_[row]; }
  std::optional<std::int64_t> active(std::size_t row) const;

  // Appends a row: its fields in the order of Field (absent ones as none).
  void add(const std::array<std::optional<std::string_view>, kFields>& fields, double balance,
           std::optional<std::int64_t> active);

 private:
  std::string texts_;
  std::vector<std::uint32_t> starts_;   // kFields per row; a field ends where the next begins
  std::vector<std::uint16_t> present_;  // a bit per field
  std::vector<double> balances_;
  std::vector<std::int64_t> active_;  // kAbsent when absent
  static constexpr std::int64_t kAbsent = INT64_MIN;
};

class PartyServices {
 public:
  // The rows of getPartyListing, packed, in the same order with the same values; without
  // `balances` every balance is left at 0 (unread: a list of many parties reads the balances of
  // the rows in sight, by ledgerBalancesAsOn).
  static PartyListingRows getPartyListingRows(bool balances = true);
  // The key of each ledger the listing lists, in its order (ascending): a list of many parties
  // holds these and reads the rows in sight by partyListingRowsOf.
  static std::vector<std::int64_t> partyListingKeys();
  // The listing's rows of these keys, without balances, each with its key in `found`, in the
  // listing's order; a key whose ledger is no longer listed gives no row.
  static PartyListingRows partyListingRowsOf(const std::vector<std::int64_t>& keys, std::vector<std::int64_t>& found);
  // Each listed row's key and the texts a search looks through (name, GSTIN, mobile, PAN; empty
  // when absent), in the listing's order, read one at a time.
  static void forEachPartyListingWords(
      const std::function<void(std::int64_t key, std::string_view name, std::string_view gstin, std::string_view mobile,
                               std::string_view pan)>& row);
  // "Parties fetched"; data {"data": one row per party ledger of the selected business with
  // "uuid", "mobile", "primary_type", "name", "ledger_uuid", "total_balance", "pan", "gstin",
  // "code", "active", "image_path"}. Deleted parties are left out, inactive ones listed.
  static Result<> getPartyListing();
  // The party's balance as on now (its ledger's, by the one rule of balances, data/balances.h),
  // the figure the listing shows for it; 0 for a party the business does not have.
  static double partyBalance(const std::string& partyUuid);
  // The party's documents that are not deleted (voided ones included) that the filter takes: those
  // that name the party and those that post to its ledger (a journal), newest day first (the day
  // in local time), by number within a day, the highest first, undated ones last; the first
  // `firstCount` of them read, all on one state of the book.
  static PartyDocuments partyDocuments(const std::string& partyUuid, const PartyDocumentFilter& filter,
                                       std::size_t firstCount);
  // The documents of these keys, one for each and in their order (a key whose row is gone gives a
  // document with nothing but its key); their effects on the balance of the ledger given.
  static std::vector<PartyDocument> partyDocumentsByKeys(const std::vector<std::int64_t>& keys,
                                                         const std::string& ledgerUuid = {}, bool debitNature = true);
  // "Parties Fetched"; data {"parties": the active parties of the selected business with "uuid",
  // "name", "address_uuid", "mobile", "gstin", "party_code", "pan", "discount_value",
  // "discount_type" and "place_of_supply" (the state of the party's address, or null)}.
  static Result<> getPartyDropDownData();
  // "Party added successfully"; data {"uuid"}. Refused with "Party already exists with same
  // code" when a ledger of the business other than the party's own holds its code.
  static Result<> addParty(const Json& partyMap);
  // "Parties added successfully": every row in one batch, each with the next free code of its
  // role (the import's own rows counted), its address stored whenever it holds anything.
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
