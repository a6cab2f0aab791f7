/*
 * Reads and writes single values inside the inventory settings map. The readers share valueOf()
 * for the two-level lookup and then check the kind, so that malformed stored settings lead to the
 * fallback rather than an error; putSetting() builds what is missing on the way.
 */
#include "inventory/inventory_settings_map.h"

#include "shell/metadata_bloc.h"

namespace kv::app::inventory {

namespace {
// The pointer leads into map itself, so it holds only until map changes.
const Json* valueOf(const Json& map, const char* group, const char* key) {
  if (!map.is_object()) return nullptr;
  auto g = map.find(group);
  if (g == map.end() || !g->is_object()) return nullptr;
  auto v = g->find(key);
  return v == g->end() ? nullptr : &*v;
}
}  // namespace

Json* inventorySettingsMap(MetaDataBloc& metaData) {
  data::ModuleSettings* entry = metaData.moduleSetting(kInventoryModule);
  if (!entry || !entry->currentJson || !entry->currentJson->is_object()) return nullptr;
  return &*entry->currentJson;
}

bool settingFlag(const Json& map, const char* group, const char* key, bool fallback) {
  const Json* v = valueOf(map, group, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::int64_t settingInteger(const Json& map, const char* group, const char* key, std::int64_t fallback) {
  const Json* v = valueOf(map, group, key);
  // A stored 2.5 is a number but no integer and gives the fallback.
  return v && v->is_number_integer() ? v->get<std::int64_t>() : fallback;
}

std::string settingText(const Json& map, const char* group, const char* key, const std::string& fallback) {
  const Json* v = valueOf(map, group, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

std::string settingItemType(const Json& map) { return settingText(map, "general", "itemType", ""); }

void putSetting(Json& map, const char* group, const char* key, Json value) {
  if (!map.is_object()) map = Json::object();
  // For an unknown group, operator[] adds a null entry, which the next check turns into an object.
  Json& g = map[group];
  if (!g.is_object()) g = Json::object();
  g[key] = std::move(value);
}

}  // namespace kv::app::inventory
