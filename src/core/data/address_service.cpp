#include "data/address_service.h"

#include "data/map_read.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/records.h"
#include "platform/uuid.h"

namespace kv::data {

Json AddressDetail::toMap() const {
  using maps::opt;
  Json m = Json::object();
  m["uuid"] = opt(uuid);
  m["type_name"] = opt(type_name);
  m["address1"] = opt(address1);
  m["address2"] = opt(address2);
  m["city"] = opt(city);
  m["state"] = opt(state);
  m["country"] = opt(country);
  m["pincode"] = opt(pincode);
  m["is_party"] = opt(is_party);
  m["is_business"] = opt(is_business);
  return m;
}

AddressDetail AddressDetail::fromMap(const Json& m) {
  using maps::lenientInteger;
  using maps::lenientText;
  AddressDetail a;
  a.uuid = lenientText(m, "uuid");
  a.type_name = lenientText(m, "type_name");
  a.address1 = lenientText(m, "address1");
  a.address2 = lenientText(m, "address2");
  a.city = lenientText(m, "city");
  a.state = lenientText(m, "state");
  a.country = lenientText(m, "country");
  a.pincode = lenientInteger(m, "pincode");
  a.is_party = lenientInteger(m, "is_party");
  a.is_business = lenientInteger(m, "is_business");
  return a;
}

bool AddressDetail::isEmpty() const {
  auto blank = [](const std::optional<std::string>& t) { return !t || t->empty(); };
  return blank(address1) && blank(address2) && blank(city) && blank(state) && blank(country) && !pincode;
}

Result<> AddressService::getAddress() {
  Result<> result = Result<>::success("Address");
  const auto own = selectedBusiness().address_uuid;
  auto query = db::Address_detail().select();
  query.uuid().not_().equalsIfPresent(db::fieldJson(own));
  result.data["address_list"] = query.toListObject();
  return result;
}

Result<> AddressService::saveAddress(const Json& addressMap) {
  return runGuarded("Address saved successfully", [&](Result<>& result) {
    db::Address_detail address = db::Address_detail::fromMap(addressMap);
    // An empty uuid names no row: the address is a new one.
    if (address.uuid && address.uuid->empty()) address.uuid.reset();

    auto query = db::Address_detail().select();
    if (address.type_name)
      query.type_name().equals(*address.type_name);
    else
      query.type_name().isNull();
    query.and_().uuid().not_().equals(address.uuid.value_or(""));
    if (!query.toList().empty()) {
      result.fail("Address already exists with same type");
      return;
    }

    SqlStatement statement;
    if (!address.uuid) {
      address.uuid = platform::uuidV1();
      address.id.reset();
      statement = getInsertQuery("address_details", address.toMap());
    } else {
      statement = getUpdateQueryByField(address.toMap(), "uuid", *address.uuid, "address_details");
    }
    executeMultipleWrites({statement});
  });
}

Result<> AddressService::deleteAddress(const std::string& uuid) {
  return runGuarded("Address deleted successfully",
                    [&](Result<>&) { executeMultipleWrites({getDeleteQueryByField("uuid", uuid, "address_details")}); });
}

}  // namespace kv::data
