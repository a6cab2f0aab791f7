/*
 * Saves the business profile, its logo and a module's settings row, and decides whether a business
 * may show fewer decimal places. Each save runs inside runGuarded and hands its row changes and an
 * audit statement to executeMultipleWrites as one transaction, so a failure keeps none of them.
 * The two profile saves then read the rows back and pass them to setBusinessDetails. The decimal
 * check is separate: it builds SQL that measures stored amounts and throws a Refusal when the new
 * limit is too small.
 */
#include "data/settings_services.h"

#include <string>
#include <vector>

#include "data/errors.h"
#include "data/map_read.h"
#include "data/session.h"
#include "data/statements.h"
#include "platform/uuid.h"

namespace kv::data {

Result<> CompanySettingsService::updateCompanySettings(const AddressDetail& given, db::User_busines business) {
  return runGuarded("Settings saved successfully", [&](Result<>&) {
    std::vector<SqlStatement> statements;
    // With an audit uuid on the business this updates that audit row; without one it inserts a new
    // row, whose uuid the business takes below.
    const AuditEntry audit = AuditDao::addAudit(business.audit_uuid);
    statements.push_back(audit.statement);
    // Replaces whatever uuid the caller sent, so the update and the read afterwards both concern
    // the selected business.
    business.business_uuid = selectedBusinessUuid();
    business.audit_uuid = audit.uuid;

    db::Address_detail address = db::Address_detail::fromMap(given.toMap());
    // The caller's id is dropped so that an insert cannot carry another row's key; an update finds
    // its row by uuid instead.
    address.id.reset();
    // Looks for the row itself, not just a uuid on the business: an update keyed on a uuid without
    // a row would match nothing and the address would be lost.
    const bool stored = business.address_uuid && !business.address_uuid->empty() &&
                        db::Address_detail().select().uuid().equals(*business.address_uuid).toCount() > 0;
    if (given.isEmpty()) {
      // Every field cleared: the address goes.
      if (business.address_uuid)
        statements.push_back(getDeleteQueryByField("uuid", *business.address_uuid, "address_details"));
      business.address_uuid.reset();
    } else {
      address.is_business = 1;
      address.type_name = "Business";
      address.business_uuid = business.business_uuid;
      if (stored) {
        address.uuid = business.address_uuid;
        statements.push_back(getUpdateQueryByField(address.toMap(), "uuid", *address.uuid, "address_details"));
      } else {
        // No address yet, or its row is gone: a new one.
        address.uuid = platform::uuidV1();
        // Has to happen before business.toMap() below, which carries the link to the new address
        // into the user_business row.
        business.address_uuid = address.uuid;
        statements.push_back(getInsertQuery("address_details", address.toMap()));
      }
    }

    Json row = business.toMap();
    SqlStatement update = getUpdateQueryByField(row, "business_uuid", db::fieldJson(business.business_uuid), "user_business");
    // executeMultipleWrites compares the batch's error with this text to raise it as a
    // DataException rather than a DatabaseError.
    update.unchangedError = "The business was not found";
    statements.push_back(std::move(update));
    executeMultipleWrites(statements);

    // Reached only when the batch succeeded, since executeMultipleWrites throws otherwise; a
    // failed save leaves the session as it was.
    const db::User_busines storedBusiness =
        db::User_busines().select().business_uuid().equals(*business.business_uuid).toSingleOrDefault();
    const db::Address_detail storedAddress =
        db::Address_detail().select().uuid().equals(storedBusiness.address_uuid.value_or("")).toSingleOrDefault();
    setBusinessDetails(storedBusiness, storedAddress);
  });
}

Result<> CompanySettingsService::setLogo(const std::string& business, const std::string& path) {
  return runGuarded("Logo saved", [&](Result<>&) {
    // Called without a uuid, so each logo change inserts a new audit row and the business is
    // pointed at it.
    const AuditEntry audit = AuditDao::addAudit();
    SqlStatement update = getUpdateQueryByField(Json{{"logo", path}, {"audit_uuid", audit.uuid}}, "business_uuid",
                                                Json(business), "user_business");
    update.unchangedError = "The business was not found";
    executeMultipleWrites({audit.statement, update});
    // Another business's logo is already saved here; the session describes the selected one and
    // must not be overwritten.
    if (selectedBusinessUuid() != business) return;
    const db::User_busines stored = db::User_busines().select().business_uuid().equals(business).toSingleOrDefault();
    const db::Address_detail address =
        db::Address_detail().select().uuid().equals(stored.address_uuid.value_or("")).toSingleOrDefault();
    setBusinessDetails(stored, address);
  });
}

namespace {

// The places (0 to shown) an amount needs to read as it does at `shown` places: the first at
// which its rounding is that at `shown` (two roundings to different amounts at `shown` places
// are at least a unit of that place apart).
std::string placesNeeded(const std::string& amount, int shown) {
  // A null amount counts as 0 and so needs no places.
  const std::string atShown = "ROUND(COALESCE(" + amount + ", 0), " + std::to_string(shown) + ")";
  // Half a unit of the last shown place: for shown = 2 the text grows from 0.5 to 0.05 to 0.005.
  // Comparing against it, not for equality, absorbs floating-point noise.
  std::string unit = "0.5";
  for (int i = 0; i < shown; ++i) unit.insert(unit.size() - 1, "0");
  std::string sql = "CASE";
  // Tried from the fewest places up, so the first match is the smallest. With shown = 2, 12.30
  // differs from 12 by 0.3 but not from 12.3, giving 1; 12.34 matches neither and falls to ELSE 2.
  for (int p = 0; p < shown; ++p)
    sql += " WHEN ABS(" + atShown + " - ROUND(COALESCE(" + amount + ", 0), " + std::to_string(p) + ")) < " + unit +
           " THEN " + std::to_string(p);
  return sql + " ELSE " + std::to_string(shown) + " END";
}

// The most places any of the amounts of the read's rows needs.
std::string mostPlaces(const std::vector<std::string>& amounts, int shown) {
  std::string each;
  for (const auto& a : amounts) each += (each.empty() ? "" : ", ") + placesNeeded(a, shown);
  // In SQLite, MAX with several arguments picks the largest within a row, and with one argument it
  // aggregates over rows. Several amounts need both, while a single amount needs only the
  // aggregate, as nesting aggregates is an error.
  return amounts.size() == 1 ? "MAX(" + each + ")" : "MAX(MAX(" + each + "))";
}

}  // namespace

int decimalPlacesInUse(const std::string& business, int shownPlaces) {
  if (shownPlaces <= 0) return 0;
  const std::string journalOfBusiness = "j.business_uuid = ?1";
  // Each read yields one number and takes the business as ?1. Postings and receipts reach their
  // business through the journal row they join. No read filters on deletion, so documents marked
  // deleted count too.
  const std::vector<std::string> reads = {
      "SELECT " + mostPlaces({"p.debit_amount", "p.credit_amount"}, shownPlaces) +
          " FROM txn_common_journal AS j JOIN txn_account_postings AS p ON p.txn_uuid = j.txn_uuid WHERE " +
          journalOfBusiness,
      "SELECT " +
          mostPlaces({"j.txn_amount", "j.other_charge", "j.txn_discount_amount", "j.round_off",
                      "j.total_taxable_amount", "j.total_tax_amount", "j.total_cess_amount", "j.total_itc_claimed",
                      "j.total_reverse_charge", "j.balance_due"},
                     shownPlaces) +
          " FROM txn_common_journal AS j WHERE " + journalOfBusiness,
      "SELECT " + mostPlaces({"r.adjustment_amount", "r.gst_amount"}, shownPlaces) +
          " FROM txn_common_journal AS j JOIN txn_bank_payment_receipt AS r ON r.txn_uuid = j.txn_uuid WHERE " +
          journalOfBusiness,
      "SELECT " + mostPlaces({"l.pay_amount"}, shownPlaces) +
          " FROM txn_common_journal AS j JOIN txn_bank_payment_receipt_line AS l ON l.pay_txn_uuid = j.txn_uuid"
          " WHERE " + journalOfBusiness,
      "SELECT " + mostPlaces({"opening_balance"}, shownPlaces) + " FROM party WHERE business_uuid = ?1",
      "SELECT " + mostPlaces({"opening_balance"}, shownPlaces) + " FROM cash_bank_accounts WHERE business_uuid = ?1",
      "SELECT " + mostPlaces({"opening_balance"}, shownPlaces) + " FROM chart_of_accounts WHERE business_uuid = ?1",
  };
  int most = 0;
  for (const auto& sql : reads) {
    const auto places = asInteger(db::RE_ZARIRAROdb().queryScalar(sql, {Json(business)}));
    // MAX over no rows is null, so a table without rows for the business leaves the result
    // unchanged.
    if (places && *places > most) most = static_cast<int>(*places);
    // No read can give more than shownPlaces, so the remaining ones could not change the answer.
    if (most >= shownPlaces) break;
  }
  return most;
}

std::string tooFewDecimalPlacesMessage(int placesInUse) {
  const std::string n = std::to_string(placesInUse);
  return "Decimal digit can't be less than " + n + ", the books hold amounts with " + n +
         (placesInUse == 1 ? " decimal digit" : " decimal digits");
}

void requireDecimalLimitKeepsTheBooks(const std::string& business, int currentPlaces, int places) {
  if (places >= currentPlaces) return;
  // Measured at the current limit, so digits beyond what is shown today do not block the change.
  // Going from 3 to 2, an amount of 1.250 needs 2 places and passes, while 1.255 needs 3 and is
  // refused.
  const int inUse = decimalPlacesInUse(business, currentPlaces);
  if (places < inUse) throw Refusal(tooFewDecimalPlacesMessage(inUse));
}

Result<> SettingsDao::saveSettings(Json settingsMap) {
  return runGuarded("Settings saved successfully", [&](Result<>&) {
    // Every save adds its own audit row, and the settings row names the latest one; the audit
    // rows of earlier saves stay as they were.
    const AuditEntry audit = AuditDao::addAudit();
    // Set before the update is built, because the statement takes its columns and values from the
    // map at that moment.
    settingsMap["audit_uuid"] = audit.uuid;
    // A missing uuid becomes null, which getUpdateQueryByField refuses before anything is written;
    // this method never inserts a settings row. Checking contains first also keeps operator[] from
    // adding an empty uuid entry to the map.
    const Json key = settingsMap.contains("uuid") ? settingsMap["uuid"] : Json(nullptr);
    SqlStatement update = getUpdateQueryByField(settingsMap, "uuid", key, "m_module_custom_setting");
    update.unchangedError = "The settings were not found";
    // Both statements share one transaction, so when no settings row matches, the new audit row is
    // not kept either.
    executeMultipleWrites({update, audit.statement});
  });
}

}  // namespace kv::data
