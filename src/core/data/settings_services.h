#pragma once
// The business's profile with its address, and one module's settings row.
#include "data/address_service.h"
#include "data/result.h"
#include "db/records.h"
#include "db/value.h"

namespace kv::data {

class CompanySettingsService {
 public:
  // "Settings saved successfully". Stores the business row of the selected business and its
  // address in one audited batch: an address with nothing in it removes the stored one (the
  // business then has none), any other is updated in place or inserted as the "Business"
  // address. Afterwards the session's business and address are the rows as stored.
  static Result<> updateCompanySettings(const AddressDetail& address, db::User_busines business);
  // "Logo saved". The logo of the business `businessUuid` becomes `path` (a file in the
  // application's data folder), in one audited write; when it is the selected business, the
  // session's business is the row as stored afterwards.
  static Result<> setLogo(const std::string& businessUuid, const std::string& path);
};

// The fewest decimal places at which every amount the business's books hold reads as it is
// shown at `shownPlaces`: its postings, its documents' and vouchers' own figures, the amounts
// paid against bills and the opening balances of its parties, ledgers and cash and bank accounts.
// Fewer places would change a stored amount the next time its document is written.
int decimalPlacesInUse(const std::string& business, int shownPlaces);

// "Decimal digit can't be less than 2, the books hold amounts with 2 decimal digits".
std::string tooFewDecimalPlacesMessage(int placesInUse);

// Raises Refusal(tooFewDecimalPlacesMessage) when the business's Decimal Limit may not go from
// `currentPlaces` to `places` because its books hold amounts with more places than `places`;
// raising it, or lowering it where nothing stored has the places, is taken.
void requireDecimalLimitKeepsTheBooks(const std::string& business, int currentPlaces, int places);

class SettingsDao {
 public:
  // "Settings saved successfully". The map is one module's settings row ("uuid", "module_code",
  // "default_json", "current_json", "audit_uuid", JSON as text); the row is updated by its
  // uuid, then its audit row is updated (or made, when the map has none).
  static Result<> saveSettings(Json settingsMap);
};

}  // namespace kv::data
