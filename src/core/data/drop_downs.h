#pragma once
// The records that pickers show: items for document lines, expense types, cash/bank/liability
// accounts and plain uuid-name pairs.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/codes.h"
#include "db/value.h"

namespace kv::data {

// One item as the line-item picker offers it. It has no equality of its own.
struct ItemDropDownModel {
  std::optional<std::string> uuid;
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<std::string> barcode;
  std::optional<std::string> hsnSacCode;
  std::optional<std::string> unitUuid;
  std::optional<double> unitPrice;
  std::optional<double> discount;
  std::optional<double> cess;
  std::optional<double> addCess;
  std::optional<FlatPercentageOptions> discountType;
  std::optional<FlatPercentageOptions> cessType;
  std::optional<ItcClaimedOptions> itcEligibility;
  std::optional<double> gstRate;
  std::optional<TaxType> taxType;
  std::optional<std::string> accountUuid;
  bool isProduct = false;
};

// One node of the two-level expense-type tree.
struct ExpenseType {
  ExpenseType() = default;
  ExpenseType(std::optional<std::string> accountUuid, std::optional<std::string> expense,
              std::optional<std::string> parentUuid, std::optional<std::string> uuid = std::nullopt,
              std::optional<std::string> description = std::nullopt)
      : uuid(std::move(uuid)),
        expense(std::move(expense)),
        parentUuid(std::move(parentUuid)),
        description(std::move(description)),
        accountUuid(std::move(accountUuid)) {}

  std::optional<std::string> uuid;
  std::optional<std::string> expense;
  std::optional<std::string> parentUuid;
  std::optional<std::string> description;
  std::optional<std::string> accountUuid;
  std::vector<ExpenseType> children;
};

// A cash, bank or liability account as the receipt and contra pickers show it.
struct AccountDropDownModel {
  std::string uuid;
  std::string name;
  std::string ledger_uuid;

  Json toMap() const;  // {"uuid", "ledger_uuid", "name"}
  // Each of the three keys must hold a text; raises TypeError otherwise.
  static AccountDropDownModel fromMap(const Json& map);
  bool operator==(const AccountDropDownModel& o) const {
    return name == o.name && uuid == o.uuid && ledger_uuid == o.ledger_uuid;
  }
};

struct CommonDropDownModel {
  std::string uuid;
  std::string name;
  static CommonDropDownModel fromMap(const Json& map);  // both required texts
  bool operator==(const CommonDropDownModel& o) const = default;
};

}  // namespace kv::data

template <>
struct std::hash<kv::data::AccountDropDownModel> {
  std::size_t operator()(const kv::data::AccountDropDownModel& a) const noexcept {
    std::size_t h = std::hash<std::string>()(a.name);
    h = h * 31 + std::hash<std::string>()(a.uuid);
    return h * 31 + std::hash<std::string>()(a.ledger_uuid);
  }
};
