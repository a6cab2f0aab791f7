/*
 * Converts picker records to and from JSON maps; a required text that is null raises a TypeError
 * naming its key.
 */
#include "data/drop_downs.h"

#include "data/errors.h"
#include "data/map_read.h"

namespace kv::data {
namespace {
std::string required(const Json& m, const char* key) {
  auto v = maps::strictText(m, key);
  if (!v) throw TypeError(std::string("The value of ") + key + " must be a text, not null");
  return *v;
}
}  // namespace

Json AccountDropDownModel::toMap() const {
  Json m = Json::object();
  m["uuid"] = uuid;
  m["ledger_uuid"] = ledger_uuid;
  m["name"] = name;
  return m;
}

AccountDropDownModel AccountDropDownModel::fromMap(const Json& m) {
  // The values follow the struct's member order, not toMap's: all three are strings, so a swap
  // would compile unnoticed.
  return {required(m, "uuid"), required(m, "name"), required(m, "ledger_uuid")};
}

CommonDropDownModel CommonDropDownModel::fromMap(const Json& m) { return {required(m, "uuid"), required(m, "name")}; }

}  // namespace kv::data
