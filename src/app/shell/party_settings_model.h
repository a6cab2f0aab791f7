#pragma once
// The switches of the party module: the "PARTY" module-settings map and its in-memory form, read
// from the metadata store beside it. The party list's settings drawer writes it; the party editor
// reads it to decide which fields it shows and checks, the document editor whether parties bring a
// discount of their own.
#include <optional>
#include <string>

#include "db/value.h"

namespace kv::app {

class MetaDataBloc;

struct PartySettingsModel {
  bool gstin = false;
  bool partyAddress = false;
  bool printPartyAddress = false;
  bool group = false;
  bool itemWiseDiscount = false;
  bool partyDiscount = false;
  bool tdsRate = false;
  bool tracking = false;
  std::optional<bool> customFields;
  Json customFieldList = Json::array();
  Json others = Json::object();  // the stored keys this model does not know, in their stored order

  // A switch key that is missing or holds no flag takes its default (off); 1 and 0 read as on
  // and off. "customFields" is a flag or absent, "customFieldList" a list or empty. Keys of no
  // switch are kept in `others`. Only a value that is not a map raises std::invalid_argument.
  static PartySettingsModel fromJson(const Json& map);
  // The ten keys, the eight switches first, in the map's fixed order, then the kept others.
  Json toJson() const;

  bool operator==(const PartySettingsModel&) const = default;
};

// The drawer's and settings screen's rows: label, key, switch.
struct PartySwitch {
  const char* label;
  const char* key;
  bool PartySettingsModel::*flag;
};
inline constexpr PartySwitch kPartySwitches[] = {
    {"GSTIN & PAN", "gstin", &PartySettingsModel::gstin},
    {"Party Address", "partyAddress", &PartySettingsModel::partyAddress},
    {"Print Party Address", "printPartyAddress", &PartySettingsModel::printPartyAddress},
    {"Group", "group", &PartySettingsModel::group},
    {"Party Discount", "partyDiscount", &PartySettingsModel::partyDiscount},
    {"TDS Rate", "tdsRate", &PartySettingsModel::tdsRate},
    {"Tracking", "tracking", &PartySettingsModel::tracking},
};

// The model of the single "PARTY" entry held by the metadata store. Raises std::runtime_error
// when there is no such entry, more than one, or its current map is no JSON object, and
// std::invalid_argument when fromJson refuses the map.
PartySettingsModel readPartySettings(const MetaDataBloc& metaData);

}  // namespace kv::app
