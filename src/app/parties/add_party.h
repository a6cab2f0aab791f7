#pragma once
// The party as the editor holds it while it is typed: the map the party service stores, the
// record read back from a stored party, and the checks made before saving. GroupItem is one
// node of the two-level party-group tree.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/address_service.h"
#include "data/codes.h"
#include "data/metadata.h"
#include "data/transaction_detail.h"
#include "db/value.h"
#include "shell/party_settings_model.h"

class QWidget;

namespace kv::app {

struct GroupItem {
  std::optional<std::string> name;
  std::optional<std::string> uuid;
  std::optional<std::string> parent_uuid;
  std::vector<GroupItem> children;

  // {"name", "parent_uuid"}: what the group service stores.
  Json toMap() const;
  // "name", "uuid", "parent_uuid" and, when present, every element of "children".
  static GroupItem fromMap(const Json& map);
};

struct AddParty {
  std::optional<std::string> uuid;
  std::optional<std::string> party_code;
  bool customer = false;
  bool vendor = false;
  bool employee = false;
  bool agent = false;
  std::optional<std::string> name;
  std::optional<std::string> primary_type;
  std::optional<std::string> gst_type = std::string("NA");
  std::optional<std::string> gstin;
  std::optional<std::string> pan;
  std::optional<std::string> mobile;
  std::optional<std::string> alt_mobile;
  std::optional<std::string> email;
  std::optional<std::string> ledger_uuid;
  std::optional<data::FlatPercentageOptions> discount_type;
  std::optional<double> discount_value;
  std::optional<data::InvoiceType> invoice_type;
  std::optional<double> credit_limit;
  std::optional<std::int64_t> credit_days;
  std::optional<double> opening_balance;
  std::optional<std::int64_t> opening_bal_date;
  std::optional<GroupItem> group;
  data::AddressDetail address_detail;
  std::optional<data::TdsRate> tds_rate;
  std::optional<std::string> stored_tds_rate_uuid;  // only used to find the TdsRate
  std::optional<data::CommonDocumentDetail> document_detail;
  std::optional<std::string> audit_uuid;
  std::optional<std::string> business_uuid;

  // The 29 keys the party service takes, in its order; absent values as null.
  Json toMap() const;
  // From the "party" map of a stored party and its already resolved group. The TdsRate is left
  // for the caller to resolve from stored_tds_rate_uuid.
  static AddParty fromMap(const Json& map, const GroupItem& group);

  // The message of the first rule the party fails, or the empty text when it may be saved.
  std::string validationMessage(bool registered, const PartySettingsModel& settings) const;
  // The same, shown as an error snack bar over `context`; true when the party may be saved.
  bool validate(QWidget* context, bool registered, const PartySettingsModel& settings) const;
};

}  // namespace kv::app
