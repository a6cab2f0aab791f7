#include "data/settings_services.h"

#include "data/map_read.h"
#include "data/session.h"
#include "data/statements.h"
#include "platform/uuid.h"

namespace kv::data {

Result<> CompanySettingsService::updateCompanySettings(const AddressDetail& given, db::User_busines business) {
  return runGuarded("Settings saved successfully", [&](Result<>&) {
    std::vector<SqlStatement> statements;
    const AuditEntry audit = AuditDao::addAudit(business.audit_uuid);
    statements.push_back(audit.statement);
    business.business_uuid = selectedBusinessUuid();
    business.audit_uuid = audit.uuid;

    db::Address_detail address = db::Address_detail::fromMap(given.toMap());
    address.id.reset();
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
        business.address_uuid = address.uuid;
        statements.push_back(getInsertQuery("address_details", address.toMap()));
      }
    }

    Json row = business.toMap();
    SqlStatement update = getUpdateQueryByField(row, "business_uuid", db::fieldJson(business.business_uuid), "user_business");
    update.unchangedError = "The business was not found";
    statements.push_back(std::move(update));
    executeMultipleWrites(statements);

    const db::User_busines storedBusiness =
        db::User_busines().select().business_uuid().equals(*business.business_uuid).toSingleOrDefault();
    const db::Address_detail storedAddress =
        db::Address_detail().select().uuid().equals(storedBusiness.address_uuid.value_or("")).toSingleOrDefault();
    setBusinessDetails(storedBusiness, storedAddress);
  });
}

Result<> CompanySettingsService::setLogo(const std::string& business, const std::string& path) {
  return runGuarded("Logo saved", [&](Result<>&) {
    const AuditEntry audit = AuditDao::addAudit();
    SqlStatement update = getUpdateQueryByField(Json{{"logo", path}, {"audit_uuid", audit.uuid}}, "business_uuid",
                                                Json(business), "user_business");
    update.unchangedError = "The business was not found";
    executeMultipleWrites({audit.statement, update});
    if (selectedBusinessUuid() != business) return;
    const db::User_busines stored = db::User_busines().select().business_uuid().equals(business).toSingleOrDefault();
    const db::Address_detail address =
        db::Address_detail().select().uuid().equals(stored.address_uuid.value_or("")).toSingleOrDefault();
    setBusinessDetails(stored, address);
  });
}

Result<> SettingsDao::saveSettings(Json settingsMap) {
  return runGuarded("Settings saved successfully", [&](Result<>&) {
    // Every save adds its own audit row, and the settings row names the latest one; the audit
    // rows of earlier saves stay as they were.
    const AuditEntry audit = AuditDao::addAudit();
    settingsMap["audit_uuid"] = audit.uuid;
    const Json key = settingsMap.contains("uuid") ? settingsMap["uuid"] : Json(nullptr);
    SqlStatement update = getUpdateQueryByField(settingsMap, "uuid", key, "m_module_custom_setting");
    update.unchangedError = "The settings were not found";
    executeMultipleWrites({update, audit.statement});
  });
}

}  // namespace kv::data
