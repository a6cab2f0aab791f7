#pragma once
// The inventory module's switches: the "INVT" entry of MetaDataBloc's module settings, whose
// current map holds five group objects ("general", "levels", "pricing", "tax", "other") with
// eighteen keys. The item editor and the inventory screen read it; the inventory settings
// screen edits it. A key that is missing or of another kind reads as the caller's fallback.
#include <cstdint>
#include <string>

#include "db/value.h"

namespace kv::app {
class MetaDataBloc;
}

namespace kv::app::inventory {

inline constexpr const char* kInventoryModule = "INVT";

// The item types the settings offer.
inline constexpr const char* kItemTypeProduct = "Product";
inline constexpr const char* kItemTypeServices = "Services";
inline constexpr const char* kItemTypeBoth = "Products and Services";

// The current map of the "INVT" entry (the first when there are several); null when the store
// holds no such entry or its current settings are not a map. The pointer lives until the store
// is loaded again.
Json* inventorySettingsMap(MetaDataBloc& metaData);

bool settingFlag(const Json& map, const char* group, const char* key, bool fallback);
std::int64_t settingInteger(const Json& map, const char* group, const char* key, std::int64_t fallback);
std::string settingText(const Json& map, const char* group, const char* key, const std::string& fallback);
// "general"/"itemType"; the empty text when it is missing or no text.
std::string settingItemType(const Json& map);

// Writes a value under its group in place: a key already there keeps its position, a new one is
// appended; a missing group (or one that is not an object) becomes an object.
void putSetting(Json& map, const char* group, const char* key, Json value);

}  // namespace kv::app::inventory
