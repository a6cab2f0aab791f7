#pragma once
// The master lists, module settings and financial settings that pickers and editors need,
// loaded in one go after sign-in, and the records the metadata state holder makes of them.
#include <cstdint>
#include <optional>
#include <string>

#include "db/value.h"

namespace kv::data {

struct PinCode;

class MetaDataService {
 public:
  // A map of twelve keys in this order: "char_of_accounts_type", "inventory_units",
  // "global_data", "gst_rates", "module_settings", "tds_rates", "sac_codes", "pin_codes",
  // "cities", "states", "countries" (lists of row maps) and "financial_settings" (one map).
  // Module and financial settings are those of the selected business; the master lists are
  // shared. Read errors are raised.
  Json loadAppMetaData() const { return loadAppMetaData(true); }
  // The same without "pin_codes" (eleven keys), when the PIN codes are read on their own later.
  Json loadAppMetaData(bool withPinCodes) const;
  // The PIN codes in stored order, read as they are (a list of thousands, kept out of the lists
  // the first screen waits for).
  std::vector<PinCode> loadPinCodes() const;
};

struct COAType {
  std::optional<std::string> uuid, name, masterName;
  static COAType fromMap(const Json& row);
};
struct InventoryUnit {
  std::optional<std::string> uuid, name, gstCode;
  static InventoryUnit fromMap(const Json& row);
};
struct GlobalData {
  std::optional<std::string> code, name, module;
  static GlobalData fromMap(const Json& row);
};
struct GstRate {
  std::optional<std::string> uuid, name;
  std::optional<double> rate;
  static GstRate fromMap(const Json& row);
};
struct TdsRate {
  std::optional<std::string> uuid, section;
  std::optional<double> rate;
  static TdsRate fromMap(const Json& row);
};
struct HsnSacCode {
  std::optional<std::string> code, description;
  static HsnSacCode fromMap(const Json& row);
};
struct PinCode {
  std::optional<std::int64_t> pincode, cityId;
  static PinCode fromMap(const Json& row);
};
struct City {
  std::optional<std::int64_t> id, stateId;
  std::optional<std::string> name;
  static City fromMap(const Json& row);  // TypeError when id is stored as anything but an integer
};
struct States {
  std::optional<std::int64_t> id, countryId;
  std::optional<std::string> name;
  std::optional<std::int64_t> stateCode;
  std::optional<std::string> gstinPrefix;
  static States fromMap(const Json& row);  // TypeError when id is stored as anything but an integer
};
struct Country {
  std::optional<std::int64_t> id;
  std::optional<std::string> name;
  static Country fromMap(const Json& row);
};
struct FinancialSetting {
  std::optional<std::string> salesTaxType;
  std::optional<std::int64_t> decimalLimit;  // 2 when stored but not a whole number
  std::optional<std::string> roundOffType;
  static FinancialSetting fromMap(const Json& row);
};

// One module's settings row. Each JSON column is read as stored: document modules keep a list
// of settings tiles, the party and inventory modules a map of switches.
struct ModuleSettings {
  std::optional<std::string> uuid;
  std::optional<std::string> moduleCode;
  std::optional<std::string> auditUuid;
  std::optional<Json> defaultJson;         // when default_json holds an object
  Json defaultJsonList = Json::array();    // when it holds an array
  std::optional<Json> currentJson;
  Json currentJsonList = Json::array();

  // Raises TypeError when a JSON column holds neither an object nor an array, and a JSON
  // parse error when it is not JSON even after the old cleaning of backslashes.
  static ModuleSettings fromMap(const Json& row);
  // The same, keeping what can be read: a JSON column that cannot be read is left unread (its
  // list null, which no reader of settings tiles takes, and no map), and the row is marked so.
  // Raises only when the row is not a map.
  static ModuleSettings fromMapKeepingWhatReads(const Json& row, bool* unreadable);
  // {"uuid", "module_code", "default_json", "current_json", "audit_uuid"}, JSON as compact text.
  Json toMap() const;
};

// Reading a settings text: parsed as JSON (a JSON string inside is parsed again); only a text
// that is no JSON gets the old cleaning (escaped line breaks and backslashes removed).
Json parseSettingsJson(const std::string& text);

}  // namespace kv::data
