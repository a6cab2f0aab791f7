/*
 * Turns the settings map of the one "PARTY" module row into a PartySettingsModel and back into
 * JSON. Reading is strict: a missing or mistyped entry throws instead of falling back to a
 * default, so a caller gets a complete model or an exception. What toJson writes, fromJson accepts
 * again.
 */
#include "parties/party_settings_model.h"

#include <stdexcept>

#include "shell/metadata_bloc.h"

namespace kv::app {

namespace {
constexpr const char* kSwitchKeys[] = {"gstin",         "partyAddress", "printPartyAddress", "group",
                                       "itemWiseDiscount", "partyDiscount", "tdsRate",        "tracking"};
// Paired with kSwitchKeys by index, and both loops run to the size of kSwitchKeys: a new switch
// goes at the same place in both arrays.
constexpr bool PartySettingsModel::*kSwitchFlags[] = {
    &PartySettingsModel::gstin,         &PartySettingsModel::partyAddress, &PartySettingsModel::printPartyAddress,
    &PartySettingsModel::group,         &PartySettingsModel::itemWiseDiscount, &PartySettingsModel::partyDiscount,
    &PartySettingsModel::tdsRate,       &PartySettingsModel::tracking};
}  // namespace

PartySettingsModel PartySettingsModel::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("The party settings are not a map");
  PartySettingsModel model;
  for (size_t i = 0; i < std::size(kSwitchKeys); ++i) {
    auto it = map.find(kSwitchKeys[i]);
    // Nothing is coerced: null, 1 or "true" throws just as a missing key does.
    if (it == map.end() || !it->is_boolean())
      throw std::invalid_argument(std::string("The party setting \"") + kSwitchKeys[i] + "\" is not a flag");
    model.*kSwitchFlags[i] = it->get<bool>();
  }
  // Unlike the switches, this flag may be absent or null, which leaves the model's default.
  if (auto it = map.find("customFields"); it != map.end() && !it->is_null()) {
    if (!it->is_boolean()) throw std::invalid_argument("The party setting \"customFields\" is not a flag");
    model.customFields = it->get<bool>();
  }
  auto list = map.find("customFieldList");
  if (list == map.end() || !list->is_array())
    throw std::invalid_argument("The party setting \"customFieldList\" is not a list");
  model.customFieldList = *list;
  return model;
}

Json PartySettingsModel::toJson() const {
  Json map = Json::object();
  for (size_t i = 0; i < std::size(kSwitchKeys); ++i) map[kSwitchKeys[i]] = this->*kSwitchFlags[i];
  map["customFields"] = customFields ? Json(*customFields) : Json(nullptr);
  // A list that is not an array is written as [], since fromJson refuses null here.
  map["customFieldList"] = customFieldList.is_array() ? customFieldList : Json::array();
  return map;
}

PartySettingsModel readPartySettings(const MetaDataBloc& metaData) {
  const data::ModuleSettings* entry = nullptr;
  for (const auto& m : metaData.moduleSettings) {
    if (m.moduleCode != "PARTY") continue;
    // The scan goes on past the first match so that a duplicate row throws.
    if (entry) throw std::runtime_error("More than one \"PARTY\" settings row is held");
    entry = &m;
  }
  if (!entry) throw std::runtime_error("No \"PARTY\" settings row is held");
  if (!entry->currentJson || !entry->currentJson->is_object())
    throw std::runtime_error("The \"PARTY\" settings row has no map");
  return PartySettingsModel::fromJson(*entry->currentJson);
}

}  // namespace kv::app
