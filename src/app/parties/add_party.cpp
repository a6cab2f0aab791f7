/*
 * Turns parties and party groups into the maps the services exchange, reads them back, and decides
 * whether a party may be saved. Writing keeps a key for an absent value and sets it to null, while
 * reading leaves a missing field absent. Linked records such as the group and the TDS rate go out
 * as uuids alone, so whoever reads a party back has to supply the group and look up the rate. The
 * save check is a chain of rules that stops at the first failure, and the snack bar variant only
 * displays its result.
 */
#include "parties/add_party.h"

#include <QString>

#include "data/map_read.h"
#include "data/validations.h"
#include "shell/snack_bar.h"

namespace kv::app {

namespace {
namespace maps = data::maps;

// Absent and empty text count alike here, since a field the user cleared may hold either.
bool empty(const std::optional<std::string>& text) { return !text || text->empty(); }
// Length in characters as the user typed them.
qsizetype length(const std::string& text) { return QString::fromStdString(text).size(); }

// These overloads write an explicit null for an absent value, so the key stays in the map instead
// of vanishing.
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

Json GroupItem::toMap() const {
  Json map = Json::object();
  map["name"] = opt(name);
  map["parent_uuid"] = opt(parent_uuid);
  return map;
}

GroupItem GroupItem::fromMap(const Json& map) {
  GroupItem item;
  item.name = maps::lenientText(map, "name");
  item.uuid = maps::lenientText(map, "uuid");
  item.parent_uuid = maps::lenientText(map, "parent_uuid");
  // Each child is read by the same function, so children nested inside children are kept as well.
  if (const Json* children = maps::present(map, "children"); children && children->is_array())
    for (const Json& child : *children) item.children.push_back(fromMap(child));
  return item;
}

Json AddParty::toMap() const {
  Json map = Json::object();
  map["uuid"] = opt(uuid);
  map["party_code"] = opt(party_code);
  map["customer"] = customer;
  map["vendor"] = vendor;
  map["employee"] = employee;
  map["agent"] = agent;
  map["name"] = opt(name);
  map["primary_type"] = opt(primary_type);
  map["gst_type"] = opt(gst_type);
  map["gstin"] = opt(gstin);
  map["pan"] = opt(pan);
  map["mobile"] = opt(mobile);
  map["address_detail"] = address_detail.toMap();
  map["alt_mobile"] = opt(alt_mobile);
  map["email"] = opt(email);
  map["ledger_uuid"] = opt(ledger_uuid);
  // The discount kind travels as its text code, which fromMap turns back into the enum value.
  map["discount_type"] = discount_type ? Json(std::string(data::flatPercentCode(*discount_type))) : Json(nullptr);
  map["discount_value"] = opt(discount_value);
  map["invoice_type"] = invoice_type ? Json(invoice_type->code) : Json(nullptr);
  map["credit_limit"] = opt(credit_limit);
  map["credit_days"] = opt(credit_days);
  map["opening_balance"] = opt(opening_balance);
  // No group and a group without a uuid both come out as null.
  map["group_uuid"] = group ? opt(group->uuid) : Json(nullptr);
  map["address_uuid"] = opt(address_detail.uuid);
  map["audit_uuid"] = opt(audit_uuid);
  map["business_uuid"] = opt(business_uuid);
  map["opening_bal_date"] = opt(opening_bal_date);
  // The uuid is taken from the resolved rate, not from stored_tds_rate_uuid. A party written
  // before its rate has been looked up therefore carries null here.
  map["tds_rate_uuid"] = tds_rate ? opt(tds_rate->uuid) : Json(nullptr);
  map["document_detail"] = document_detail ? document_detail->toMap() : Json(nullptr);
  return map;
}

AddParty AddParty::fromMap(const Json& map, const GroupItem& group) {
  AddParty p;
  p.uuid = maps::lenientText(map, "uuid");
  p.name = maps::lenientText(map, "name");
  p.party_code = maps::lenientText(map, "party_code");
  p.primary_type = maps::lenientText(map, "primary_type");
  // This assignment replaces the member's initial "NA", so a map without the key does not leave
  // "NA" behind.
  p.gst_type = maps::lenientText(map, "gst_type");
  p.gstin = maps::lenientText(map, "gstin");
  p.pan = maps::lenientText(map, "pan");
  p.mobile = maps::lenientText(map, "mobile");
  p.alt_mobile = maps::lenientText(map, "alt_mobile");
  p.email = maps::lenientText(map, "email");
  p.business_uuid = maps::lenientText(map, "business_uuid");
  p.audit_uuid = maps::lenientText(map, "audit_uuid");
  p.ledger_uuid = maps::lenientText(map, "ledger_uuid");
  p.stored_tds_rate_uuid = maps::lenientText(map, "tds_rate_uuid");
  p.customer = maps::isOne(maps::present(map, "customer"));
  p.vendor = maps::isOne(maps::present(map, "vendor"));
  p.employee = maps::isOne(maps::present(map, "employee"));
  p.agent = maps::isOne(maps::present(map, "agent"));
  auto real = [&](const char* key) -> std::optional<double> {
    const Json* v = maps::present(map, key);
    return v ? asReal(*v) : std::nullopt;
  };
  p.discount_value = real("discount_value");
  p.opening_balance = real("opening_balance");
  p.credit_limit = real("credit_limit");
  p.opening_bal_date = maps::lenientInteger(map, "opening_bal_date");
  p.credit_days = maps::lenientInteger(map, "credit_days");
  if (auto kind = maps::lenientText(map, "discount_type")) p.discount_type = data::getFlatPercentEnumValue(*kind);
  if (const Json* code = maps::present(map, "invoice_type"); code && code->is_string())
    p.invoice_type = data::InvoiceType::fromCode(code->get<std::string>());
  if (const Json* address = maps::present(map, "address_detail"); address && address->is_object())
    p.address_detail = data::AddressDetail::fromMap(*address);
  if (const Json* document = maps::present(map, "document_detail"); document && document->is_object()) {
    // Only the picture is given up when its row throws; the rest of the party is still returned.
    try {
      p.document_detail = data::CommonDocumentDetail::fromMap(*document);
    } catch (const std::exception&) {
      p.document_detail.reset();  // a picture row that cannot be read is left out
    }
  }
  // The group is set even when the caller passes an empty GroupItem. Its uuid is then absent, and
  // toMap writes null for group_uuid.
  p.group = group;
  return p;
}

// The order of the rules decides which message the user sees when several fail: tax details come
// first, then names, discount, contact data, contact type and address. The GSTIN and address
// switches turn off only the rules that test them, so an unregistered party's typed PAN is still
// checked with the GSTIN switch off.
std::string AddParty::validationMessage(bool registered, const PartySettingsModel& settings) const {
  const bool gstinSwitch = settings.gstin;
  const bool addressSwitch = settings.partyAddress;
  if (gstinSwitch && registered && empty(gstin)) return "GSTIN  is missing";
  if (gstinSwitch && !registered && empty(pan)) return "PAN  is missing";
  if (!registered && !empty(pan) && !data::validatePan(*pan)) return "Invalid PAN";
  // An empty GSTIN has already returned above under the same two conditions, so the fallback to
  // empty text is never what gets validated here.
  if (gstinSwitch && registered && !data::validateGSTINReg(gstin.value_or(""))) return "Invalid GSTIN";
  if (gstinSwitch && registered && empty(gst_type)) return "GST Type is missing";
  if (empty(name)) return "Party Name is missing";
  if (empty(party_code)) return "Party Code is missing";
  // The rule works one way: a kind without a value is refused, while a value without a kind
  // passes.
  if (discount_type && !discount_value) return "Please Enter Discount Value";
  if (!empty(mobile) && length(*mobile) != 10) return "Invalid Mobile Number";
  if (!empty(alt_mobile) && length(*alt_mobile) != 10) return "Invalid Alternate Mobile Number";
  if (!empty(email) && !data::validateEmail(*email)) return "Invalid Email";
  if (!customer && !vendor && !employee && !agent) return "Please select contact type";
  if (!address_detail.pincode && addressSwitch) return "Please Enter PIN Code";
  // The editor stores -1 when a six-character code is not in its PIN directory. With the address
  // switch on, this line reports it. With the switch off it reaches the next rule, where "-1" has
  // two characters instead of six and gives "Invalid PIN".
  if (address_detail.pincode == -1 && addressSwitch) return "Please Enter Valid PIN Code";
  if (address_detail.pincode && std::to_string(*address_detail.pincode).size() != 6) return "Invalid PIN";
  return {};
}

bool AddParty::validate(QWidget* context, bool registered, const PartySettingsModel& settings) const {
  const std::string message = validationMessage(registered, settings);
  if (message.empty()) return true;
  showSnackBar(context, QString::fromStdString(message), SnackBarTypes::error);
  return false;
}

}  // namespace kv::app
