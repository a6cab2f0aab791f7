/*
 * Builds the ordered statements that store a party with its address, ledger account, TDS mapping
 * and picture, and works out free codes and names for parties and ledgers. One party map feeds
 * several rows, so the audit and address uuids are settled before the party row that refers to
 * them is turned into a statement. A new party's code is written to both the party and its ledger,
 * which is why code lookups cover both tables. Finding a code does not reserve it: codes handed
 * out but not yet written must be passed back in by the caller.
 */
#include "data/party_dao.h"

#include <cctype>
#include <map>
#include <set>

#include "data/address_service.h"
#include "data/amounts.h"
#include "data/documents_dao.h"
#include "data/errors.h"
#include "data/field_text.h"
#include "data/gst_states.h"
#include "data/map_read.h"
#include "data/session.h"
#include "platform/uuid.h"

namespace kv::data {
namespace {

constexpr const char* kAssetType = "d95f20c6-29c2-11ed-9022-dea49a159dd4";
constexpr const char* kLiabilityType = "06506266-29c3-11ed-9022-dea49a159dd4";

// Party rows are matched without any condition on deletion, so a deleted party keeps its code,
// while ledgers are matched only when live. The SQL in generatePartyCodes makes the same split and
// must stay in step.
bool partyCodeTaken(const std::string& code, const std::string& business) {
  if (db::Party().select().party_code().equals(code).and_().business_uuid().equals(business).toCount() > 0)
    return true;
  return db::Chart_of_account()
             .select()
             .code()
             .equals(code)
             .and_()
             .liveInBusiness(business)
             .toCount() > 0;
}

}  // namespace

// The match is exact, so "customer" in small letters gives the empty role, and getAddPartyQuery
// then writes a ledger with empty group and type uuids.
PartyRole partyRole(const std::string& primaryType) {
  if (primaryType == "Customer") return {"408d4d56-29df-11ed-9022-dea49a159dd4", kAssetType, "ASST"};
  if (primaryType == "Vendor") return {"0a1e67de-29c4-11ed-9022-dea49a159dd4", kLiabilityType, "LBTS"};
  if (primaryType == "Employee") return {"45ef2cf6-2b38-11ed-9022-dea49a159dd4", kLiabilityType, "LBTS"};
  if (primaryType == "Agent") return {"3c966c84-29c4-11ed-9022-dea49a159dd4", kLiabilityType, "LBTS"};
  return {};
}

PartyQuery PartyDao::getAddPartyQuery(const Json& partyMap, bool anyAddress) {
  const Json* addressMap = maps::present(partyMap, "address_detail");
  if (!addressMap) throw DataException("The party's address details are missing");

  db::Party party = db::Party::fromMap(partyMap);
  party.id.reset();
  // Settled once here, because a new party is given its uuid further down and the test would then
  // come out the other way.
  const bool isNew = !given(party.uuid);
  // The opening balance within what the books hold, stored at the business's decimal places.
  if (party.opening_balance) {
    // The bound is tested on the amount as given, before it is converted. The converted amount
    // goes back into the party, from which the ledger row also takes it, so both rows hold the
    // same balance.
    requireHoldable(*party.opening_balance, "The opening balance");
    party.opening_balance = storedAmount(*party.opening_balance);
  }
  if (party.credit_limit) requireHoldable(*party.credit_limit, "The credit limit");

  PartyQuery out;
  const AuditEntry audit = AuditDao::addAudit(maps::lenientText(partyMap, "audit_uuid"));
  out.sql.push_back(audit.statement);
  party.business_uuid = selectedBusinessUuid();

  // The address, stored only when it is complete (or, when asked, whenever it holds anything).
  const AddressDetail detail = AddressDetail::fromMap(*addressMap);
  db::Address_detail address = db::Address_detail::fromMap(*addressMap);
  address.id.reset();
  // A party named Blue Mart with code C00012 gives "Blue Mart(C00012)"; a missing name or code
  // leaves its part blank.
  address.type_name = party.name.value_or("") + "(" + party.party_code.value_or("") + ")";
  address.business_uuid = party.business_uuid;  // a party's address is its business's
  if (isNew) address.is_party = 1;
  // When neither condition holds, no address statement is made and the party keeps the
  // address_uuid its map brought. Otherwise the address is updated or inserted by its uuid, which
  // must reach the party before the party's own statement is built.
  if ((address.pincode && given(address.city) && given(address.state) && given(address.country)) ||
      (anyAddress && !detail.isEmpty())) {
    if (given(address.uuid)) {
      out.sql.push_back(getUpdateQueryByField(address.toMap(), "uuid", *address.uuid, "address_details"));
    } else {
      address.uuid = platform::uuidV1();
      out.sql.push_back(getInsertQuery("address_details", address.toMap()));
    }
    party.address_uuid = address.uuid;
  }

  const PartyRole role = partyRole(party.primary_type.value_or(""));
  if (!isNew) {
    // An edited party keeps its audit row; one stored without it takes the new one.
    if (!party.audit_uuid) party.audit_uuid = audit.uuid;
    out.sql.push_back(getUpdateQueryByField(party.toMap(), "uuid", *party.uuid, "party"));
    // Only these six columns of the ledger are updated, so its business, audit row and party mark
    // stay as stored. The ledger is found by the ledger_uuid in the party map, so the map of an
    // edited party must carry it.
    Json ledger = Json::object();
    ledger["opening_balance"] = db::fieldJson(party.opening_balance);
    ledger["account_type_uuid"] = role.accountTypeUuid;
    ledger["account_group_uuid"] = role.accountGroupUuid;
    ledger["name"] = db::fieldJson(party.name);
    ledger["code"] = db::fieldJson(party.party_code);
    ledger["opening_balance_date"] = db::fieldJson(party.opening_bal_date);
    out.sql.push_back(getUpdateQueryByField(ledger, "uuid", db::fieldJson(party.ledger_uuid), "chart_of_accounts"));
  } else {
    // Both uuids are made here, before anything is stored, so that the party row can name its
    // ledger. Any ledger_uuid or legal_name in the map of a new party is replaced.
    party.uuid = platform::uuidV1();
    party.ledger_uuid = platform::uuidV1();
    party.audit_uuid = audit.uuid;
    party.legal_name = party.name;
    db::Chart_of_account ledger;
    ledger.uuid = party.ledger_uuid;
    ledger.code = party.party_code;
    ledger.name = party.name;
    ledger.opening_balance = party.opening_balance;
    ledger.opening_balance_date = party.opening_bal_date;
    ledger.account_group_uuid = role.accountGroupUuid;
    ledger.account_type_uuid = role.accountTypeUuid;
    ledger.is_party = 1;
    ledger.audit_uuid = audit.uuid;
    ledger.business_uuid = party.business_uuid;
    out.sql.push_back(getInsertQuery("chart_of_accounts", ledger.toMap()));
    out.sql.push_back(getInsertQuery("party", party.toMap()));
  }

  // The mapping is replaced, not merged: the old one is deleted first, and a map without
  // tds_rate_uuid leaves the party with none. An edit must therefore send the rate again to keep
  // it.
  out.sql.push_back(getDeleteQueryByField("party_uuid", *party.uuid, "party_tds_mapping"));
  if (const auto tds = maps::lenientText(partyMap, "tds_rate_uuid"); given(tds)) {
    Json mapping = Json::object();
    mapping["id"] = nullptr;
    mapping["tds_uuid"] = *tds;
    mapping["party_uuid"] = *party.uuid;
    out.sql.push_back(getInsertQuery("party_tds_mapping", mapping));
  }
  if (const Json* document = maps::present(partyMap, "document_detail")) {
    for (auto& s : DocumentsDao::getDocumentQueries(*party.uuid, std::vector<Json>{*document}))
      out.sql.push_back(std::move(s));
  }

  out.uuid = *party.uuid;
  out.ledger_uuid = party.ledger_uuid.value_or("");
  out.master_code = role.masterCode;
  return out;
}

Json PartyDao::makePartyData(const Json& header) {
  const auto moduleType = maps::lenientText(header, "module_type");
  if (!moduleType) throw DataException("The document has no module type");
  // Any module type outside this set, an unknown one included, makes the party a vendor.
  static const std::set<std::string> salesKinds{"INV", "SCN", "SDN", "SOR", "SDC", "SQU"};
  const bool customer = salesKinds.count(*moduleType) > 0;
  const std::string role = customer ? "Customer" : "Vendor";
  const auto gstin = maps::lenientText(header, "party_gstin");

  Json party = Json::object();
  party["name"] = maps::opt(maps::lenientText(header, "party_name"));
  party["party_code"] = generatePartyCode(role);
  party["customer"] = customer ? 1 : 0;
  party["vendor"] = customer ? 0 : 1;
  party["primary_type"] = role;
  party["gst_type"] = given(gstin) ? "Yes" : "No";
  party["gstin"] = maps::opt(gstin);
  party["pan"] = maps::opt(maps::lenientText(header, "party_pan"));
  party["mobile"] = maps::opt(maps::lenientText(header, "party_phone"));
  party["invoice_type"] = "NA";
  // A registered party's state is its GSTIN's: the address it is made with holds that state.
  AddressDetail address;
  if (given(gstin))
    if (const auto state = stateOfGstin(*gstin)) {
      address.state = state->name;
      address.country = "IND";
    }
  // No city or PIN code is set here, so getAddPartyQuery stores this address only when called with
  // anyAddress. The map has no uuid either, which makes that method treat the party as new.
  party["address_detail"] = address.toMap();
  return party;
}

std::int64_t PartyDao::storedPartiesOfType(const std::string& primaryType) {
  return db::Party().select().primary_type().equals(primaryType).and_().business_uuid().equals(businessScope()).toCount();
}

std::string PartyDao::generatePartyCode(const std::string& primaryType, std::int64_t increment,
                                        const std::set<std::string>& reserved) {
  if (primaryType.empty()) throw DataException("The party has no primary type");
  const std::string business = businessScope();
  const std::int64_t stored = storedPartiesOfType(primaryType);
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(primaryType.front())));
  // The count is only a starting point. With 11 vendors stored and an increment of 2, the first
  // try is 11 + 1 + 2 = 14, V00014; if that is reserved or taken, V00015 is tried, and so on
  // upward. Gaps below the start are not filled.
  std::int64_t number = stored + 1 + increment;
  std::string code = numbered(letter, number);
  while (reserved.count(code) || partyCodeTaken(code, business)) code = numbered(letter, ++number);
  return code;
}

std::vector<std::string> PartyDao::generatePartyCodes(const std::vector<std::string>& primaryTypes) {
  const std::string business = businessScope();
  std::map<std::string, std::int64_t> stored;
  std::vector<std::string> codes;
  codes.reserve(primaryTypes.size());
  for (size_t i = 0; i < primaryTypes.size(); ++i) {
    const std::string& type = primaryTypes[i];
    if (type.empty()) throw DataException("The party has no primary type");
    auto count = stored.find(type);
    if (count == stored.end()) count = stored.emplace(type, storedPartiesOfType(type)).first;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(type.front())));
    // The position counts rows of every type, so numbers may be skipped. With 4 customers and 7
    // vendors stored, the list Customer, Vendor, Customer gives C00005, V00009 and C00007.
    codes.push_back(numbered(letter, count->second + 1 + static_cast<std::int64_t>(i)));
  }
  // The first choices that a party or ledger of the business holds already, in two queries, each
  // code looked up by its own index (the unary + keeps the business's index, which would read
  // every party of the business, out of the plan).
  Json list = Json::array();
  // The codes travel as one JSON text that json_each unpacks, so the SQL stays the same however
  // many there are.
  for (const auto& code : codes) list.push_back(code);
  std::set<std::string> taken;
  for (const char* sql :
       {"SELECT party_code FROM party WHERE party_code IN (SELECT value FROM json_each(?2)) AND +business_uuid = ?1",
        "SELECT code FROM chart_of_accounts WHERE code IN (SELECT value FROM json_each(?2)) AND +business_uuid = ?1 "
        "AND is_deleted = 0"})
    for (const auto& row : db::RE_ZARIRAROdb().queryRows(sql, {business, list.dump()}))
      for (const auto& [column, value] : row.items())
        if (value.is_string()) taken.insert(value.get<std::string>());
  std::set<std::string> given;
  for (auto& code : codes) {
    // An earlier code that moved up can land on a later first choice, so codes given in this run
    // are checked too. If C00005 and C00006 are held, the first customer moves to C00007, and a
    // later one whose first choice was C00007 goes on to C00008.
    if (given.count(code) || taken.count(code)) {
      // Taken: the next free number, looked up one at a time (rare).
      const char letter = code.front();
      std::int64_t number = std::stoll(code.substr(1));
      do code = numbered(letter, ++number);
      while (given.count(code) || partyCodeTaken(code, business));
    }
    given.insert(code);
  }
  return codes;
}

std::vector<db::Party> PartyDao::getAllParties() {
  return db::Party().select().activeInBusiness(businessScope()).toList();
}

// Another ledger of the selected business holding the code (a missing code collides with nothing).
bool ledgerCodeTaken(const std::optional<std::string>& code, const std::optional<std::string>& ownUuid) {
  if (!code) return false;
  return db::Chart_of_account()
             .select()
             .code()
             .equals(*code)
             .and_()
             .uuid()
             .not_()
             .equals(ownUuid.value_or(""))
             .and_()
             .liveInBusiness(businessScope())
             .toCount() > 0;
}

bool ledgerNameTaken(const std::optional<std::string>& name, const std::optional<std::string>& ownUuid) {
  if (!name) return false;
  // A missing own uuid is passed as a text because uuid <> NULL is never true in SQL and would
  // hide every collision. COALESCE counts a ledger with no party mark as an ordinary one. By this
  // comparison " Cash " collides with "CASH".
  const auto taken = db::RE_ZARIRAROdb().queryScalar(
      "SELECT COUNT(1) FROM chart_of_accounts WHERE lower(trim(name)) = lower(trim(?1)) AND trim(?1) <> '' AND "
      "uuid <> ?2 AND COALESCE(is_party, 0) = 0 AND " +
          db::liveInBusinessSql("", "?3"),
      {*name, ownUuid.value_or(""), businessScope()});
  return asInteger(taken).value_or(0) > 0;
}

}  // namespace kv::data
