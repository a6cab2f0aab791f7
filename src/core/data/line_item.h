#pragma once
// One line of a sales, purchase or expense document, and calculatePrice, the one place where a
// line's subtotal, discount, taxable amount, GST, cess, input tax credit and total are computed.
#include <optional>
#include <string>

#include "data/codes.h"
#include "db/value.h"

namespace kv::data {

class CommonLineItems {
 public:
  std::optional<std::string> txn_uuid;
  std::optional<std::string> uuid;
  std::optional<std::string> account_uuid;
  std::optional<double> add_cess;  // additional cess: an amount for the whole line
  std::optional<std::string> barcode;
  std::optional<double> cess;      // an amount for the whole line when flat, else a percentage
  std::optional<FlatPercentageOptions> cess_type;
  std::optional<double> delivery_unit_charge;
  std::optional<std::string> description;
  std::optional<FlatPercentageOptions> discount_type;
  std::optional<double> discount_value;  // per unit when flat, else a percentage of the subtotal
  std::optional<std::string> expense_item_type;
  std::optional<std::string> expense_type_uuid;
  std::optional<double> free_qty;
  std::optional<double> freight_unit_charge;
  std::optional<double> gst_amount;
  std::optional<double> gst_rate;
  std::optional<std::string> gst_rate_uuid;
  std::optional<std::string> inventory_uuid;
  std::optional<double> itc_claim_value;
  std::optional<ItcClaimedOptions> itc_eligibility;
  std::optional<double> qty;
  std::optional<double> subtotal;
  std::optional<double> cessAmount;  // cess without the additional cess; shown, never stored
  std::optional<TaxType> tax_type;
  std::optional<double> total_amount;
  std::optional<double> total_cess_amount;
  std::optional<double> total_delivery_amount;
  std::optional<double> total_discount_amount;
  std::optional<double> total_freight_amount;
  std::optional<double> total_itc_claimed;
  std::optional<std::string> unit_uuid;
  std::optional<double> unit_price;
  std::optional<std::string> item_name;
  std::optional<std::string> hsn_sac_code;  // read only
  std::optional<double> taxable_amount;

  // Recomputes every derived amount from the entered ones, in place, without rounding.
  void calculatePrice();

  // The first problem of the line, or the empty text when it may be added to the document.
  std::string validateClass(bool taxTypeShown, std::optional<ProductSpendType> expenseLineKind, bool isExpense,
                            const std::string& typedItemName) const;

  // The 34 keys of the line (no hsn_sac_code), codes as stored.
  Json toMap() const;
  // Strict: texts must be texts and amounts numbers; raises TypeError otherwise.
  static CommonLineItems fromMap(const Json& map);
};

}  // namespace kv::data
