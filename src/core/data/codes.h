#pragma once
// The closed code lists shared by documents, lines, items and the ledger, with their stored
// codes and shown titles, and doubleString, where an amount becomes text with the business's
// decimal places.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kv::data {

enum class TxnType {
  saleInvoice,
  saleOrder,
  saleQuotation,
  saleDelivery,
  saleCreditNote,
  saleDebitNote,
  purchaseInvoice,
  purchaseOrder,
  purchaseDebitNote,
  purchaseCreditNote,
  expense,
  receipt,
  payment,
  contra,
  manualJournal,
};

inline constexpr std::array<TxnType, 15> kAllTxnTypes = {
    TxnType::saleInvoice,     TxnType::saleOrder,         TxnType::saleQuotation,     TxnType::saleDelivery,
    TxnType::saleCreditNote,  TxnType::saleDebitNote,     TxnType::purchaseInvoice,   TxnType::purchaseOrder,
    TxnType::purchaseDebitNote, TxnType::purchaseCreditNote, TxnType::expense,        TxnType::receipt,
    TxnType::payment,         TxnType::contra,            TxnType::manualJournal};

struct TxnTypeMapping {
  static std::string_view dbKey(TxnType type);   // the module code ("INV")
  static std::string_view title(TxnType type);   // "Sales Invoice"
  static bool isSaleType(TxnType type);          // the six sales kinds
};
inline std::string_view dbKey(TxnType t) { return TxnTypeMapping::dbKey(t); }
inline std::string_view title(TxnType t) { return TxnTypeMapping::title(t); }
inline bool isSaleType(TxnType t) { return TxnTypeMapping::isSaleType(t); }

// The kind of a module code, compared exactly; raises StateError ("No element") for any other text.
TxnType getTxnTypeFromModuleCode(std::string_view code);

enum class TaxType { withTax, withOutTax };
std::string_view taxTypeCode(TaxType t);   // "ITAX" / "ETAX"
std::string_view taxTypeTitle(TaxType t);  // "With Tax" / "Without Tax"
// "ITAX"/"With Tax" → withTax, "ETAX"/"Without Tax" → withOutTax, anything else (the column
// default "NTAX" too) → none.
std::optional<TaxType> getTaxTypeEnumValue(std::string_view text);

enum class FlatPercentageOptions { flat, percentage };
std::string_view flatPercentCode(FlatPercentageOptions o);   // "FLAT" / "PCT"
std::string_view flatPercentTitle(FlatPercentageOptions o);  // "Flat" / "Percentage(%)"
std::optional<FlatPercentageOptions> getFlatPercentEnumValue(std::string_view text);

enum class ItcClaimedOptions { notSelected, inputGoods, inputServices, capitalGoods, inEligible, blockedCredit };
struct ItcClaimedOptionsFunction {
  static std::string_view title(ItcClaimedOptions o);  // also the stored text
};
std::optional<ItcClaimedOptions> getITCEnumValue(std::string_view text);
// True for the three kinds that claim input tax credit.
bool claimsInputTaxCredit(std::optional<ItcClaimedOptions> o);

enum class ProductSpendType { Expense, Account, Service };
std::string_view productSpendTypeName(ProductSpendType t);  // "Expense" / "Account" / "Service"
struct ProductSpendTypes {
  // The kind whose name equals the text when both are upper-cased; StateError otherwise.
  static ProductSpendType fromDBValue(std::string_view text);
};

// Diagnostic forms ("TxnType.saleInvoice"); never stored.
std::string toString(TxnType v);
std::string toString(TaxType v);
std::string toString(FlatPercentageOptions v);
std::string toString(ItcClaimedOptions v);
std::string toString(ProductSpendType v);

// The amount as fixed-point text with exactly `places` decimals, rounded on its decimal value
// (the shortest decimal that reads back as the double, taken at 15 significant digits when it
// needs more) with ties away from zero (0.125 → "0.13", 1.005 → "1.01", 1.15 × 3 with 1 → "3.5",
// -2.5 with 0 → "-3").
std::string doubleString(double amount, int places);
// The same with the selected business's decimal places (2 when unset).
std::string doubleString(double amount);
// doubleString read back as a number.
double roundToDecimalPlaces(double amount, int places);
double roundToDecimalPlaces(double amount);

}  // namespace kv::data
