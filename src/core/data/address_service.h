#pragma once
// Postal addresses. Every address of the book is one address_details row: the business's own
// ("Business", is_business 1), each party's (the party's name and code, is_party 1) and the
// shipping addresses saved from the document editors under a name the user gives.
#include <cstdint>
#include <optional>
#include <string>

#include "data/result.h"
#include "db/value.h"

namespace kv::data {

// One address as every caller hands it to the data layer. It has no defaults: a key that is
// missing leaves its field empty.
struct AddressDetail {
  std::optional<std::string> uuid;  // none for an address not stored yet
  std::optional<std::string> type_name;
  std::optional<std::string> address1;
  std::optional<std::string> address2;
  std::optional<std::string> city;
  std::optional<std::string> state;  // the state's name; a party's place of supply
  std::optional<std::string> country;
  std::optional<std::int64_t> pincode;
  std::optional<std::int64_t> is_party;
  std::optional<std::int64_t> is_business;

  // The ten keys in the table's order, empty values included.
  Json toMap() const;
  // Values through their text; a PIN code or flag that is no integer stays empty.
  static AddressDetail fromMap(const Json& map);
  // True when no line, city, state, country or PIN code is given (empty texts count as none).
  bool isEmpty() const;
};

class AddressService {
 public:
  // "Address"; data {"address_list": every address row but the selected business's own}.
  // Party addresses come too: the shipping-address section filters the list. Read errors are raised.
  static Result<> getAddress();
  // "Address saved successfully"; refused with "Address already exists with same type" when
  // another row has the same type name. An address without a uuid (or with an empty one) is
  // inserted under a new uuid, any other is updated by its uuid.
  static Result<> saveAddress(const Json& addressMap);
  // "Address deleted successfully".
  static Result<> deleteAddress(const std::string& uuid);
};

}  // namespace kv::data
