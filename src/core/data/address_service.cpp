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
  // The selected business's shipping addresses and its parties' own addresses; never the
  // business's own address, and nothing of another business.
  auto query = db::Address_detail().select();
  query.business_uuid().equals(businessScope());
  Json list = Json::array();
  for (const Json& row : query.toListObject()) {
    if (AddressDetail::fromMap(row).is_business.value_or(0) == 1) continue;
    list.push_back(row);
  }
  result.data["address_list"] = std::move(list);
  return result;
}

Result<> AddressService::saveAddress(const Json& addressMap) {
  return runGuarded("Address saved successfully", [&](Result<>& result) {
    db::Address_detail address = db::Address_detail::fromMap(addressMap);
    // An empty uuid names no row: the address is a new one.
    if (address.uuid && address.uuid->empty()) address.uuid.reset();
    const std::string business = businessScope();
    address.business_uuid = business;

    // An address kept under its uuid is one of this business's.
    if (address.uuid && db::Address_detail().select().uuid().equals(*address.uuid).and_().business_uuid().equals(
                            business).toCount() == 0) {
      result.fail("The address was not found");
      return;
    }

    // The type names an address among its business's. A party's own address is its party's only
    // one; the business's addresses are its own and the shipping addresses saved in its
    // documents, so a shipping address is compared with those only (never with a party's).
    const bool ownAddress = address.is_party.value_or(0) == 1 || address.is_business.value_or(0) == 1;
    if (!ownAddress) {
      auto query = db::Address_detail().select();
      query.business_uuid().equals(business).and_();
      if (address.type_name)
        query.type_name().equals(*address.type_name);
      else
        query.type_name().isNull();
      query.and_().uuid().not_().equals(address.uuid.value_or(""));
      for (const auto& other : query.toList()) {
        if (other.is_party.value_or(0) != 1) {
          result.fail("Address already exists with same type");
          return;
        }
      }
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
  return runGuarded("Address deleted successfully", [&](Result<>& result) {
    if (db::Address_detail().select().uuid().equals(uuid).and_().business_uuid().equals(
            businessScope()).toCount() == 0) {
      result.fail("The address was not found");
      return;
    }
    // An address a live document ships to, or a party's or business's own, stays.
    const auto shipping = db::Txn_common_journal().select().ship_add_uuid().equals(uuid).and_().is_deleted().equals(0);
    const auto parties = db::Party().select().address_uuid().equals(uuid).and_().is_deleted().equals(0);
    const auto businesses = db::User_busines().select().address_uuid().equals(uuid);
    if (shipping.toCount() > 0 || parties.toCount() > 0 || businesses.toCount() > 0) {
      result.fail("Cannot delete address used in transactions");
      return;
    }
    executeMultipleWrites({getDeleteQueryByField("uuid", uuid, "address_details")});
  });
}

}  // namespace kv::data
