#pragma once
// The statements of a party: the party row with its own ledger account, its address, its TDS
// mapping and its picture. Nothing here writes: the party services run the statements as one
// batch, and the document batch appends them to its own when a document names a new party.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/statements.h"
#include "db/records.h"
#include "db/value.h"

namespace kv::data {

// Where a party's ledger sits, by its primary type.
struct PartyRole {
  std::string accountGroupUuid;  // empty for an unknown type
  std::string accountTypeUuid;
  std::string masterCode;        // "ASST", "LBTS" or empty
};
// "Customer": customers group, asset type, "ASST"; "Vendor", "Employee", "Agent": their group,
// liability type, "LBTS"; any other text: all empty.
PartyRole partyRole(const std::string& primaryType);

// Whether another live ledger of the selected business holds the code (a missing code collides
// with nothing): a party's code is its ledger's, so parties and ledgers share one list of codes.
bool ledgerCodeTaken(const std::optional<std::string>& code, const std::optional<std::string>& ownUuid);
// Whether another live ledger of the selected business that is not a party's has the name, in
// any letter case and without the spaces round it (an empty name collides with nothing).
bool ledgerNameTaken(const std::optional<std::string>& name, const std::optional<std::string>& ownUuid);

struct PartyQuery {
  std::string uuid;               // the party's uuid (new for a new party)
  std::vector<SqlStatement> sql;  // audit, address, party and ledger, TDS delete and insert, picture
  std::string ledger_uuid;        // the party's ledger account
  std::string master_code;        // "ASST", "LBTS" or empty, by role
};

class PartyDao {
 public:
  // The statements that store a new or edited party (a party is new when its "uuid" is missing
  // or empty). The map holds party columns plus "address_detail" (required, an address map),
  // "tds_rate_uuid" and "document_detail" (one attachment map), both optional.
  //
  // Order: audit; address (only when its PIN code, city, state and country are all given, or
  // with `anyAddress` whenever it holds anything); for an edit the party update then the ledger
  // update, for a new party the ledger insert then the party insert; the TDS delete and insert;
  // the picture's statements.
  static PartyQuery getAddPartyQuery(const Json& partyMap, bool anyAddress = false);

  // The map of a new party named on a document header ("module_type" required; "party_name",
  // "party_gstin", "party_pan", "party_phone"): a customer on the sales kinds, a vendor on the
  // others, with the next code of its role; its address holds only its GSTIN's state (none
  // without a GSTIN that names one).
  static Json makePartyData(const Json& headerMap);

  // The next code of the primary type in the selected business: its first letter upper-cased and
  // (the number of stored parties of the type + 1 + increment), padded with zeros to five
  // digits. Deleted parties count, so a code is never given twice; a code already held by a
  // party or a ledger of the business, or listed in `reserved` (codes handed out for rows not
  // yet written), is passed over for the next free one.
  static std::string generatePartyCode(const std::string& primaryType, std::int64_t increment = 0,
                                       const std::set<std::string>& reserved = {});
  // The number of stored parties of the primary type in the selected business, deleted ones
  // included.
  static std::int64_t storedPartiesOfType(const std::string& primaryType);
  // The codes of a list of new parties of the given primary types, each as generatePartyCode
  // gives it with its position in the list as the increment and the codes before it reserved;
  // the stored parties of each type are counted once and the codes looked up together.
  static std::vector<std::string> generatePartyCodes(const std::vector<std::string>& primaryTypes);

  // The active parties of the selected business, deleted ones left out, every column.
  static std::vector<db::Party> getAllParties();
};

}  // namespace kv::data
