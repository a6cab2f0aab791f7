/*
 * Turns the stored party settings map into a struct of switches and back, carrying along keys it
 * does not know. Two parallel tables pair each switch key with its member, and both directions
 * walk them by index. Reading tolerates odd single values but refuses anything that is not a map;
 * the lookup in the metadata store throws unless exactly one row qualifies.
 */
#include "shell/party_settings_model.h"

#include <stdexcept>

#include "shell/metadata_bloc.h"

namespace kv::app {

namespace {
// Entry i here belongs to entry i of kSwitchFlags, so a switch is added to both at the same
// position; index 3 pairs "group" with the group member.
constexpr const char* kSwitchKeys[] = {"gstin",         "partyAddress", "printPartyAddress", "group",
                                       "itemWiseDiscount", "partyDiscount", "tdsRate",        "tracking"};
constexpr bool PartySettingsModel::*kSwitchFlags[] = {
    &PartySettingsModel::gstin,         &PartySettingsModel::partyAddress, &PartySettingsModel::printPartyAddress,
    &PartySettingsModel::group,         &PartySettingsModel::itemWiseDiscount, &PartySettingsModel::partyDiscount,
    &PartySettingsModel::tdsRate,       &PartySettingsModel::tracking};
}  // namespace

namespace {
// Known keys stay out of `others` even when their value was unusable and the default was taken.
bool isKnownKey(const std::string& key) {
  for (const char* k : kSwitchKeys)
    if (key == k) return true;
  return key == "customFields" || key == "customFieldList";
}
}  // namespace

PartySettingsModel PartySettingsModel::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("The party settings are not a map");
  PartySettingsModel model;
  // A switch that is missing or holds no flag takes its default (off); one stored as 1 or 0 is
  // read as the flag it stands for, so that one odd key never turns the others off.
  for (size_t i = 0; i < std::size(kSwitchKeys); ++i) {
    auto it = map.find(kSwitchKeys[i]);
    if (it == map.end()) continue;
    if (it->is_boolean()) model.*kSwitchFlags[i] = it->get<bool>();
    else if (it->is_number()) model.*kSwitchFlags[i] = it->get<double>() != 0;
  }
  if (auto it = map.find("customFields"); it != map.end() && it->is_boolean()) model.customFields = it->get<bool>();
  if (auto list = map.find("customFieldList"); list != map.end() && list->is_array()) model.customFieldList = *list;
  for (auto it = map.begin(); it != map.end(); ++it)
    if (!isKnownKey(it.key())) model.others[it.key()] = it.value();
  return model;
}

Json PartySettingsModel::toJson() const {
  Json map = Json::object();
  for (size_t i = 0; i < std::size(kSwitchKeys); ++i) map[kSwitchKeys[i]] = this->*kSwitchFlags[i];
  // Null stands for an absent flag: fromJson takes only a boolean here, so null reads back as
  // absent.
  map["customFields"] = customFields ? Json(*customFields) : Json(nullptr);
  map["customFieldList"] = customFieldList.is_array() ? customFieldList : Json::array();
  // A key already written wins, so a kept key cannot overwrite a switch.
  if (others.is_object())
    for (auto it = others.begin(); it != others.end(); ++it)
      if (!map.contains(it.key())) map[it.key()] = it.value();
  return map;
}

PartySettingsModel readPartySettings(const MetaDataBloc& metaData) {
  const data::ModuleSettings* entry = nullptr;
  for (const auto& m : metaData.moduleSettings) {
    if (m.moduleCode != "PARTY") continue;
    // Throws at the second match instead of picking one, so the result never depends on row order.
    if (entry) throw std::runtime_error("More than one \"PARTY\" settings row is held");
    entry = &m;
  }
  if (!entry) throw std::runtime_error("No \"PARTY\" settings row is held");
  if (!entry->currentJson || !entry->currentJson->is_object())
    throw std::runtime_error("The \"PARTY\" settings row has no map");
  return PartySettingsModel::fromJson(*entry->currentJson);
}

}  // namespace kv::app
