/*
 * Loads the shared lists and the selected business's settings from the database into one JSON
 * object, and turns single rows into typed records. The two jobs are separate: the lists keep
 * their rows as queried, and a caller converts a row with the fromMap of its type. Those
 * conversions go through small column readers that give an empty optional for a missing or null
 * column and differ in what they do with a value they cannot read. Settings columns are decoded
 * from text first, then sorted by shape into a map or a list.
 */
#include "data/metadata.h"

#include <tuple>

#include "data/errors.h"
#include "data/session.h"
#include "db/records.h"

namespace kv::data {
namespace {

// Unlike maps::present, a row that is not an object does not raise here: it reads as a row without
// columns, so the readers below give nothing for it.
const Json* valueOf(const Json& row, const char* key) {
  if (!row.is_object()) return nullptr;
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return nullptr;
  return &*it;
}
std::optional<std::string> text(const Json& row, const char* key) {
  const Json* v = valueOf(row, key);
  return v ? std::optional<std::string>(textForm(*v)) : std::nullopt;
}
std::optional<std::int64_t> integerFromText(const Json& row, const char* key) {
  const Json* v = valueOf(row, key);
  return v ? parseIntegerText(textForm(*v)) : std::nullopt;
}
// A rate that is stored must read: one that cannot be read is no rate at all (a GST rate read as
// none would be charged as 0%), so its row is refused, and the caller leaves it out and says so.
std::optional<double> readableReal(const Json& row, const char* key) {
  const Json* v = valueOf(row, key);
  if (!v) return std::nullopt;
  auto value = parseRealText(textForm(*v));
  if (!value) throw TypeError(std::string("The value of ") + key + " is not a number: " + v->dump());
  return value;
}
// Takes the value only when it is stored as an integer: the text "12" raises here, while
// integerFromText reads it as 12.
std::optional<std::int64_t> integer(const Json& row, const char* key) {
  const Json* v = valueOf(row, key);
  if (!v) return std::nullopt;
  if (!v->is_number_integer()) throw TypeError(std::string("The value of ") + key + " is not an integer: " + v->dump());
  return v->get<std::int64_t>();
}

std::vector<Json> rows(const std::string& sql, const std::vector<Json>& args = {}) {
  return db::RE_ZARIRAROdb().queryRows(sql, args);
}

Json list(std::vector<Json> v) {
  Json out = Json::array();
  for (auto& r : v) out.push_back(std::move(r));
  return out;
}

// Fills one of the two outputs and leaves the other as it was. A missing column touches neither,
// so the caller's defaults stand, and a failure raises before either is changed.
void readSettingsColumn(const Json& row, const char* key, std::optional<Json>& map, Json& listOut) {
  const Json* v = valueOf(row, key);
  if (!v) return;
  Json decoded = v->is_string() ? parseSettingsJson(v->get<std::string>()) : *v;
  if (decoded.is_array()) {
    listOut = std::move(decoded);
  } else if (decoded.is_object()) {
    map = std::move(decoded);
  } else {
    throw TypeError(std::string("The settings in ") + key + " are neither a map nor a list");
  }
}

}  // namespace

Json parseSettingsJson(const std::string& textValue) {
  Json parsed = parseJson(textValue);
  if (!parsed.is_discarded()) {
    if (parsed.is_string()) {
      // Settings may have been encoded twice: a text whose first parse gives the string {"a":1} is
      // parsed again into an object. When the inner text is no JSON, the string itself is
      // returned, and readSettingsColumn then refuses it.
      Json inner = parseJson(parsed.get<std::string>());
      if (!inner.is_discarded()) return inner;
    }
    return parsed;
  }
  // The old way of storing settings: JSON text with escaped line breaks and quotes.
  std::string cleaned;
  cleaned.reserve(textValue.size());
  for (std::size_t i = 0; i < textValue.size(); ++i) {
    // The two-character break must be tested before the lone backslash, or its n would stay in the
    // text. The raw text {\n\"a\":1} loses the pair \n and then the backslash before each quote,
    // leaving {"a":1}.
    if (textValue[i] == '\\' && i + 1 < textValue.size() && textValue[i + 1] == 'n') {
      ++i;
      continue;
    }
    if (textValue[i] == '\\') continue;
    cleaned += textValue[i];
  }
  // Raises a parse error when still no JSON (or nested past the bound).
  if (!jsonDepthWithin(cleaned)) throw Json::parse_error::create(101, 0, "nested too deeply", nullptr);
  return Json::parse(cleaned);
}

Json MetaDataService::loadAppMetaData(bool withPinCodes) const {
  const auto business = selectedBusinessUuid();
  Json out = Json::object();
  out["char_of_accounts_type"] = list(rows("SELECT * FROM chart_of_accounts_types WHERE is_deleted = ?", {0}));
  out["inventory_units"] = list(rows("SELECT * FROM inventory_units"));
  out["global_data"] = list(rows("SELECT * FROM m_data_global"));
  out["gst_rates"] = list(rows("SELECT * FROM m_gst_rate WHERE is_deleted = ?", {0}));
  out["module_settings"] =
      business ? list(rows("SELECT * FROM m_module_custom_setting WHERE business_uuid = ?", {*business})) : Json::array();
  out["tds_rates"] = list(rows("SELECT * FROM m_tds_rate WHERE is_deleted = ?", {0}));
  out["sac_codes"] = list(rows("SELECT * FROM m_hsn_sac_code"));
  if (withPinCodes) out["pin_codes"] = list(rows("SELECT * FROM m_pincodes"));
  out["cities"] = list(rows("SELECT * FROM m_cities"));
  out["states"] = list(rows("SELECT * FROM m_states"));
  out["countries"] = list(rows("SELECT * FROM m_countries"));

  // These defaults, with two decimal places, stay in the result when no business is selected or no
  // settings are found. Found settings replace them as a whole, and the same call fills the list
  // of unread columns.
  db::Setting_financial settings = db::Setting_financial::blank();
  settings.decimal_limit = 2;
  std::vector<std::string> unread;
  if (business)
    if (auto found = readFinancialSettings(*business, &unread)) settings = *found;
  out["financial_settings"] = settings.toMap();
  // The columns whose stored values could not be read (their defaults are in the map above).
  if (!unread.empty()) out["financial_settings_unread"] = unread;
  return out;
}

COAType COAType::fromMap(const Json& r) { return {text(r, "uuid"), text(r, "name"), text(r, "master_name")}; }
InventoryUnit InventoryUnit::fromMap(const Json& r) { return {text(r, "uuid"), text(r, "name"), text(r, "gst_code")}; }
GlobalData GlobalData::fromMap(const Json& r) { return {text(r, "code"), text(r, "name"), text(r, "module")}; }
GstRate GstRate::fromMap(const Json& r) { return {text(r, "uuid"), text(r, "name"), readableReal(r, "rate")}; }
TdsRate TdsRate::fromMap(const Json& r) { return {text(r, "uuid"), text(r, "section"), readableReal(r, "rate")}; }
HsnSacCode HsnSacCode::fromMap(const Json& r) { return {text(r, "code"), text(r, "description")}; }
std::vector<PinCode> MetaDataService::loadPinCodes() const {
  std::vector<PinCode> out;
  for (const Json& row : rows("SELECT pincode, city_id FROM m_pincodes ORDER BY id")) out.push_back(PinCode::fromMap(row));
  return out;
}

PinCode PinCode::fromMap(const Json& r) { return {integerFromText(r, "pincode"), integerFromText(r, "city_id")}; }
City City::fromMap(const Json& r) { return {integer(r, "id"), integerFromText(r, "state_id"), text(r, "name")}; }
States States::fromMap(const Json& r) {
  return {integer(r, "id"), integerFromText(r, "country_id"), text(r, "name"), integerFromText(r, "state_code"),
          text(r, "gstin_prefix")};
}
// The id goes through its text form, so one that is no integer gives nothing, where City and
// States raise.
Country Country::fromMap(const Json& r) { return {integerFromText(r, "id"), text(r, "name")}; }
FinancialSetting FinancialSetting::fromMap(const Json& r) {
  FinancialSetting f;
  f.salesTaxType = text(r, "sales_tax_type");
  // A missing column and an unreadable one are kept apart: no stored value leaves the limit empty,
  // a stored "3" gives 3, and a stored "abc" gives 2.
  if (valueOf(r, "decimal_limit")) f.decimalLimit = integerFromText(r, "decimal_limit").value_or(2);
  f.roundOffType = text(r, "round_off_type");
  return f;
}

ModuleSettings ModuleSettings::fromMap(const Json& r) {
  ModuleSettings m;
  m.uuid = text(r, "uuid");
  m.moduleCode = text(r, "module_code");
  m.auditUuid = text(r, "audit_uuid");
  readSettingsColumn(r, "default_json", m.defaultJson, m.defaultJsonList);
  readSettingsColumn(r, "current_json", m.currentJson, m.currentJsonList);
  return m;
}

ModuleSettings ModuleSettings::fromMapKeepingWhatReads(const Json& r, bool* unreadable) {
  if (unreadable) *unreadable = false;
  ModuleSettings m;
  m.uuid = text(r, "uuid");
  m.moduleCode = text(r, "module_code");
  m.auditUuid = text(r, "audit_uuid");
  // Each column has its own try, so a broken default_json does not cost the row its current_json.
  for (const auto& [key, map, list] : {std::tuple{"default_json", &m.defaultJson, &m.defaultJsonList},
                                       std::tuple{"current_json", &m.currentJson, &m.currentJsonList}}) {
    try {
      readSettingsColumn(r, key, *map, *list);
    } catch (const std::exception&) {
      // The null list tells an unreadable column from an absent one, which keeps the empty array.
      // toMap writes such a column as the text null, not as what the row held.
      map->reset();
      *list = nullptr;
      if (unreadable) *unreadable = true;
    }
  }
  return m;
}

Json ModuleSettings::toMap() const {
  Json out = Json::object();
  out["uuid"] = db::fieldJson(uuid);
  out["module_code"] = db::fieldJson(moduleCode);
  // The map wins when there is one; otherwise the list is written, so a column that was missing
  // when read comes back as the text [].
  out["default_json"] = defaultJson ? defaultJson->dump() : defaultJsonList.dump();
  out["current_json"] = currentJson ? currentJson->dump() : currentJsonList.dump();
  out["audit_uuid"] = db::fieldJson(auditUuid);
  return out;
}

}  // namespace kv::data
