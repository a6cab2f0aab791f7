/*
 * Works out the money amounts of one document line, checks what was entered and converts the line
 * to and from its map. calculatePrice reads the entered quantity, prices, rates and kinds and
 * overwrites the derived amounts, so it has to run again after an entered field changes. Neither
 * validateClass nor the map conversions call it: the check looks at entered fields, and a line
 * read from a map keeps the amounts it was stored with.
 */
#include "data/line_item.h"

#include "data/map_read.h"

namespace kv::data {
namespace {
// A missing amount counts as zero, so a half-filled line can be priced while it is being typed.
double v(const std::optional<double>& x) { return x.value_or(0.0); }
}  // namespace

// The steps build on each other: subtotal, discount, charges, taxable amount, GST, cess, credit,
// total. Later steps read members set by earlier ones, so the order cannot be changed freely.
void CommonLineItems::calculatePrice() {
  const double quantity = v(qty);
  subtotal = quantity * v(unit_price);
  total_freight_amount = quantity * v(freight_unit_charge);
  total_delivery_amount = quantity * v(delivery_unit_charge);

  double discount;
  // A flat discount is per unit. For 3 units at 200, a value of 5 takes 15 when flat and 5 percent
  // of 600, so 30, otherwise. An unset kind counts as a percentage.
  if (discount_type == FlatPercentageOptions::flat) {
    discount = quantity * v(discount_value);
  } else {
    discount = *subtotal * v(discount_value) / 100;
  }
  total_discount_amount = discount;

  // Freight and delivery are added after the discount: they are not discounted, but they are taxed
  // with the goods.
  double gross = *subtotal - discount + *total_freight_amount + *total_delivery_amount;
  taxable_amount = gross;
  const bool flatCess = cess_type == FlatPercentageOptions::flat;
  double cessValue;
  // Here the price excludes tax, so the gross is already the taxable amount. With 1000, GST at 18
  // and cess at 1 percent, the tax is 180 and the cess 10.
  if (tax_type == TaxType::withOutTax) {
    gst_amount = *taxable_amount * v(gst_rate) / 100;
    cessValue = flatCess ? v(cess) : *taxable_amount * v(cess) / 100;
  } else {
    // Here the price includes tax, so the taxable amount is worked back out of the gross; an unset
    // tax type lands here too. A gross of 1195 with GST 18, cess 1 percent and additional cess 5
    // gives (1195 - 5) / 1.19 = 1000, then GST 180 and cess 10.
    double divisor = 1 + v(gst_rate) / 100;
    // A flat cess does not grow with the taxable amount, so it is subtracted before the division
    // and kept out of the divisor. A gross of 1200 with a flat cess of 20 and GST 18 gives 1180 /
    // 1.18 = 1000.
    if (flatCess) {
      gross = gross - v(cess);
    } else {
      divisor = divisor + v(cess) / 100;
    }
    taxable_amount = (gross - v(add_cess)) / divisor;
    gst_amount = (v(gst_rate) / 100) * *taxable_amount;
    cessValue = flatCess ? v(cess) : *taxable_amount * v(cess) / 100;
  }
  cessAmount = cessValue;
  total_cess_amount = v(add_cess) + cessValue;

  // The credit is all or nothing and covers GST and both kinds of cess: 180 with a total cess of
  // 15 claims 195, or 0 when not eligible.
  if (claimsInputTaxCredit(itc_eligibility)) {
    total_itc_claimed = *total_cess_amount + *gst_amount;
    itc_claim_value = 100.0;
  } else {
    total_itc_claimed = 0.0;
    itc_claim_value = 0.0;
  }
  // For a price that includes tax this adds back up to the gross, apart from floating-point error:
  // 1000 + 180 + 15 = 1195.
  total_amount = *taxable_amount + *gst_amount + *total_cess_amount;
}

// Checks first what the line is for, then its price, then its tax, and returns at the first
// problem. What identifies the line depends on isExpense and, for an expense, on its kind; an
// unset kind is treated as a service.
std::string CommonLineItems::validateClass(bool taxTypeShown, std::optional<ProductSpendType> kind, bool isExpense,
                                           const std::string& typedItemName) const {
  if (!isExpense) {
    if (typedItemName.empty()) return "Please enter item name";
    if (!qty || *qty == 0) return "Quantity cannot be empty";
  } else if (kind == ProductSpendType::Expense) {
    if (!expense_type_uuid) return "Please select an expense type";
  } else if (kind == ProductSpendType::Account) {
    // Either a typed name or a picked inventory item is enough for a service.
    if (!account_uuid) return "Please select a ledger";
  } else if (typedItemName.empty() && !inventory_uuid) {
    return "Please select a service";
  }
  if (!unit_price || *unit_price == 0) return "Price cannot be empty";
  // Without a visible price type the user could not correct the tax fields, so they are not
  // checked.
  if (!taxTypeShown) return "";
  if (!tax_type) return "Please select a price type";
  if (isExpense && !gst_rate_uuid) return "Please select gst rate";
  return "";
}

// cessAmount and hsn_sac_code are left out, so a line copied through the map loses them;
// calculatePrice restores the first.
Json CommonLineItems::toMap() const {
  using maps::opt;
  // Each key once, in this order: appended in place, without a search per key, to room for all 34
  // (one short, the last key would copy every pair before it: their keys are const).
  Json m = Json::object();
  auto& fields = m.get_ref<Json::object_t&>();
  fields.reserve(34);
  const auto put = [&fields](const char* key, Json value) { fields.emplace_back(key, std::move(value)); };
  put("txn_uuid", opt(txn_uuid));
  put("uuid", opt(uuid));
  put("account_uuid", opt(account_uuid));
  put("add_cess", opt(add_cess));
  put("barcode", opt(barcode));
  put("item_name", opt(item_name));
  put("taxable_amount", opt(taxable_amount));
  put("cess", opt(cess));
  put("cess_type", cess_type ? Json(flatPercentCode(*cess_type)) : Json(nullptr));
  put("delivery_unit_charge", opt(delivery_unit_charge));
  put("description", opt(description));
  put("discount_type", discount_type ? Json(flatPercentCode(*discount_type)) : Json(nullptr));
  put("discount_value", opt(discount_value));
  put("expense_item_type", opt(expense_item_type));
  put("expense_type_uuid", opt(expense_type_uuid));
  put("free_qty", opt(free_qty));
  put("freight_unit_charge", opt(freight_unit_charge));
  put("gst_amount", opt(gst_amount));
  put("gst_rate", opt(gst_rate));
  put("gst_rate_uuid", opt(gst_rate_uuid));
  put("inventory_uuid", opt(inventory_uuid));
  put("itc_claim_value", opt(itc_claim_value));
  put("itc_eligibility", itc_eligibility ? Json(ItcClaimedOptionsFunction::title(*itc_eligibility)) : Json(nullptr));
  put("qty", opt(qty));
  put("subtotal", opt(subtotal));
  put("tax_type", tax_type ? Json(taxTypeCode(*tax_type)) : Json(nullptr));
  put("total_amount", opt(total_amount));
  put("total_cess_amount", opt(total_cess_amount));
  put("total_delivery_amount", opt(total_delivery_amount));
  put("total_discount_amount", opt(total_discount_amount));
  put("total_freight_amount", opt(total_freight_amount));
  put("total_itc_claimed", opt(total_itc_claimed));
  put("unit_price", opt(unit_price));
  put("unit_uuid", opt(unit_uuid));
  return m;
}

CommonLineItems CommonLineItems::fromMap(const Json& m) {
  using namespace maps;
  CommonLineItems l;
  l.txn_uuid = strictText(m, "txn_uuid");
  l.uuid = strictText(m, "uuid");
  l.account_uuid = strictText(m, "account_uuid");
  l.add_cess = strictReal(m, "add_cess");
  l.barcode = strictText(m, "barcode");
  l.item_name = strictText(m, "item_name");
  l.taxable_amount = strictReal(m, "taxable_amount");
  l.cess = strictReal(m, "cess");
  // A new line starts without kinds, so a missing code needs no reset here.
  if (auto t = strictText(m, "cess_type")) l.cess_type = getFlatPercentEnumValue(*t);
  l.delivery_unit_charge = strictReal(m, "delivery_unit_charge");
  l.description = strictText(m, "description");
  if (auto t = strictText(m, "discount_type")) l.discount_type = getFlatPercentEnumValue(*t);
  l.discount_value = strictReal(m, "discount_value");
  l.expense_item_type = strictText(m, "expense_item_type");
  l.expense_type_uuid = strictText(m, "expense_type_uuid");
  l.free_qty = strictReal(m, "free_qty");
  l.freight_unit_charge = strictReal(m, "freight_unit_charge");
  l.gst_amount = strictReal(m, "gst_amount");
  l.gst_rate = strictReal(m, "gst_rate");
  l.gst_rate_uuid = strictText(m, "gst_rate_uuid");
  l.inventory_uuid = strictText(m, "inventory_uuid");
  l.itc_claim_value = strictReal(m, "itc_claim_value");
  if (auto t = strictText(m, "itc_eligibility")) l.itc_eligibility = getITCEnumValue(*t);
  l.qty = strictReal(m, "qty");
  l.subtotal = strictReal(m, "subtotal");
  if (auto t = strictText(m, "tax_type")) l.tax_type = getTaxTypeEnumValue(*t);
  l.total_amount = strictReal(m, "total_amount");
  l.total_cess_amount = strictReal(m, "total_cess_amount");
  l.total_delivery_amount = strictReal(m, "total_delivery_amount");
  l.total_discount_amount = strictReal(m, "total_discount_amount");
  l.total_freight_amount = strictReal(m, "total_freight_amount");
  l.total_itc_claimed = strictReal(m, "total_itc_claimed");
  l.unit_price = strictReal(m, "unit_price");
  l.unit_uuid = strictText(m, "unit_uuid");
  l.hsn_sac_code = strictText(m, "hsn_sac_code");
  return l;
}

}  // namespace kv::data
