// The reader of stored settings texts over any text: parsing either gives a value or raises the
// parse error the caller reports, and a module settings row built from the text either reads or
// raises a type or parse error; nothing else escapes and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "data/errors.h"
#include "data/metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    kv::data::parseSettingsJson(text);
  } catch (const nlohmann::json::exception&) {
  }
  kv::Json row = {{"uuid", "u"}, {"module_code", "INV"}, {"default_json", text}, {"current_json", text},
                  {"audit_uuid", "a"}};
  try {
    auto settings = kv::data::ModuleSettings::fromMap(row);
    // What was read writes back as text the reader takes again.
    auto again = kv::data::ModuleSettings::fromMap(settings.toMap());
    if (again.toMap() != settings.toMap()) __builtin_trap();
  } catch (const nlohmann::json::exception&) {
  } catch (const kv::data::TypeError&) {
  }
  return 0;
}
