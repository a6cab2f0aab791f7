/*
 * Turns the document, tax, discount, tax credit and spend enums into the codes, titles and names
 * used for them, reads text back into enums, and formats and rounds amounts. Lookups from an enum
 * go through constant tables indexed by its integer value, while lookups from text scan those
 * tables or compare against fixed spellings. Text that matches nothing either throws StateError or
 * gives an empty optional, depending on the function. Rounding is done on decimal digits held as
 * text, and the numeric rounding parses that same text, so a rounded number and its printed form
 * agree.
 */
#include "data/codes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "data/errors.h"
#include "data/session.h"

namespace kv::data {
namespace {
struct TxnInfo {
  TxnType type;
  const char* code;
  const char* title;
  const char* name;
  bool sale;
};
// Rows must stand in the order of the enum's integer values, because info() picks a row by
// position and not by its `type` field. A row added or moved out of step gives another type's code
// and title without any error.
constexpr TxnInfo kTxn[] = {
    {TxnType::saleInvoice, "INV", "Sales Invoice", "saleInvoice", true},
    {TxnType::saleOrder, "SOR", "Sales Order", "saleOrder", true},
    {TxnType::saleQuotation, "SQU", "Sales Quotation", "saleQuotation", true},
    {TxnType::saleDelivery, "SDC", "Sales Delivery Challan", "saleDelivery", true},
    {TxnType::saleCreditNote, "SCN", "Sales Credit Note", "saleCreditNote", true},
    {TxnType::saleDebitNote, "SDN", "Sales Debit Note", "saleDebitNote", true},
    {TxnType::purchaseInvoice, "PBL", "Purchase Invoice", "purchaseInvoice", false},
    {TxnType::purchaseOrder, "POR", "Purchase Order", "purchaseOrder", false},
    {TxnType::purchaseDebitNote, "PDN", "Purchase Debit Note", "purchaseDebitNote", false},
    {TxnType::purchaseCreditNote, "PCN", "Purchase Credit Note", "purchaseCreditNote", false},
    {TxnType::expense, "EXP", "Expense", "expense", false},
    {TxnType::receipt, "RCP", "Receipt", "receipt", false},
    {TxnType::payment, "PMT", "Payment", "payment", false},
    {TxnType::contra, "CTR", "Contra", "contra", false},
    {TxnType::manualJournal, "MJL", "Journal", "manualJournal", false},
};
// No bounds check: a TxnType without a row here would read past the table.
const TxnInfo& info(TxnType t) { return kTxn[static_cast<int>(t)]; }

// Indexed by the enum's value, as is kItcNames below. Both need the same order and length, and the
// loop in getITCEnumValue carries the count 6 as a literal.
constexpr const char* kItcTitles[] = {"Not Selected", "Input Goods",  "Input Services",
                                      "Capital Goods", "Ineligible", "Blocked Credit 17(5)"};
constexpr const char* kItcNames[] = {"notSelected", "inputGoods", "inputServices",
                                     "capitalGoods", "inEligible", "blockedCredit"};
constexpr const char* kSpendNames[] = {"Expense", "Account", "Service"};

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// through as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
}  // namespace

std::string_view TxnTypeMapping::dbKey(TxnType t) { return info(t).code; }
std::string_view TxnTypeMapping::title(TxnType t) { return info(t).title; }
bool TxnTypeMapping::isSaleType(TxnType t) { return info(t).sale; }

// Matches the code exactly, case included, and throws for an unknown one, so callers with doubtful
// text must be ready to catch.
TxnType getTxnTypeFromModuleCode(std::string_view code) {
  for (const auto& i : kTxn)
    if (code == i.code) return i.type;
  throw StateError("Bad state: No element");
}

std::string_view taxTypeCode(TaxType t) { return t == TaxType::withTax ? "ITAX" : "ETAX"; }
std::string_view taxTypeTitle(TaxType t) { return t == TaxType::withTax ? "With Tax" : "Without Tax"; }
std::optional<TaxType> getTaxTypeEnumValue(std::string_view text) {
  if (text == "ITAX" || text == "With Tax") return TaxType::withTax;
  if (text == "ETAX" || text == "Without Tax") return TaxType::withOutTax;
  return std::nullopt;
}

std::string_view flatPercentCode(FlatPercentageOptions o) { return o == FlatPercentageOptions::flat ? "FLAT" : "PCT"; }
std::string_view flatPercentTitle(FlatPercentageOptions o) {
  return o == FlatPercentageOptions::flat ? "Flat" : "Percentage(%)";
}
// Takes the stored code, the title, and also "Percent", which flatPercentTitle never gives.
std::optional<FlatPercentageOptions> getFlatPercentEnumValue(std::string_view text) {
  if (text == "FLAT") return FlatPercentageOptions::flat;
  if (text == "PCT") return FlatPercentageOptions::percentage;
  if (text == "Percentage(%)") return FlatPercentageOptions::percentage;
  if (text == "Flat") return FlatPercentageOptions::flat;
  if (text == "Percent") return FlatPercentageOptions::percentage;
  return std::nullopt;
}

std::string_view ItcClaimedOptionsFunction::title(ItcClaimedOptions o) { return kItcTitles[static_cast<int>(o)]; }
std::optional<ItcClaimedOptions> getITCEnumValue(std::string_view text) {
  for (int i = 0; i < 6; ++i)
    if (text == kItcTitles[i]) return static_cast<ItcClaimedOptions>(i);
  return std::nullopt;
}
// An empty optional equals none of the three values, so no selection claims nothing.
bool claimsInputTaxCredit(std::optional<ItcClaimedOptions> o) {
  return o == ItcClaimedOptions::inputGoods || o == ItcClaimedOptions::inputServices ||
         o == ItcClaimedOptions::capitalGoods;
}

std::string_view productSpendTypeName(ProductSpendType t) { return kSpendNames[static_cast<int>(t)]; }
// Both sides are put in capitals before comparing, so "expense" and "EXPENSE" both give the first
// value. Unknown text throws.
ProductSpendType ProductSpendTypes::fromDBValue(std::string_view text) {
  const std::string u = upper(text);
  for (int i = 0; i < 3; ++i)
    if (u == upper(kSpendNames[i])) return static_cast<ProductSpendType>(i);
  throw StateError("Bad state: No element");
}

std::string toString(TxnType v) { return std::string("TxnType.") + info(v).name; }
std::string toString(TaxType v) { return v == TaxType::withTax ? "TaxType.withTax" : "TaxType.withOutTax"; }
std::string toString(FlatPercentageOptions v) {
  return v == FlatPercentageOptions::flat ? "FlatPercentageOptions.flat" : "FlatPercentageOptions.percentage";
}
std::string toString(ItcClaimedOptions v) { return std::string("ItcClaimedOptions.") + kItcNames[static_cast<int>(v)]; }
std::string toString(ProductSpendType v) { return "ProductSpendType." + std::string(productSpendTypeName(v)); }

std::string doubleString(double amount, int places) {
  if (places < 0) places = 0;
  if (std::isnan(amount)) return "NaN";
  if (std::isinf(amount)) return amount > 0 ? "Infinity" : "-Infinity";
  const bool negative = std::signbit(amount);
  const double magnitude = std::fabs(amount);
  // The decimal the double stands for, then rounding in decimal: a tie or more in the first
  // dropped digit rounds away from zero. That decimal is the shortest one that reads back as the
  // double (the number as typed: 1.005, not 1.00499999999999989...); when that needs more than
  // 15 significant digits, the last of them are the noise of binary arithmetic (1.15 × 3 gives
  // 3.4499999999999997 for 3.45) and the decimal is the double at 15 significant digits.
  char buf[400];  // the fixed form of the largest double has 309 digits
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed);
  std::string digits(buf, r.ptr);
  // Below 1e15 the whole part has at most 15 digits, so a number with more than 15 significant
  // digits has a decimal point, which the arithmetic below relies on.
  if (magnitude < 1e15) {
    const auto first = digits.find_first_not_of("0.");
    if (first != std::string::npos) {
      const auto dot = digits.find('.');
      // The point is taken off the count only when it lies after the first significant digit:
      // "3.4499999999999997" has 18 characters and 17 significant digits.
      const std::size_t significant = digits.size() - first - (dot != std::string::npos && dot > first ? 1 : 0);
      if (significant > 15) {
        // Digits before the point, or zeros after it before the first significant one.
        const int whole = dot == std::string::npos ? static_cast<int>(digits.size()) : static_cast<int>(dot);
        // Decimal places that leave 15 significant digits: 15 - 1 = 14 for 3.4499999999999997,
        // which becomes "3.45000000000000"; for a number starting 0.0123, the one zero after the
        // point makes it 16.
        const int fraction = digits[0] != '0' ? 15 - whole : 15 + static_cast<int>(first - dot - 1);
        r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, std::max(fraction, 0));
        digits.assign(buf, r.ptr);
      }
    }
  }
  const auto point = digits.find('.');
  std::string intPart = digits.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : digits.substr(point + 1);
  // Padding guarantees that `kept` ends in exactly `places` decimals, which the split at the end
  // depends on.
  if (frac.size() < static_cast<std::size_t>(places)) frac.append(static_cast<std::size_t>(places) - frac.size(), '0');
  std::string kept = intPart + frac.substr(0, static_cast<std::size_t>(places));
  const bool roundUp = static_cast<std::size_t>(places) < frac.size() && frac[places] >= '5';
  if (roundUp) {
    // Carries through trailing nines: 9.995 at 2 places keeps "999", turns it into "000" and gains
    // a leading 1, giving "1000" and so "10.00".
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i >= 0) ++kept[i];
    else kept.insert(kept.begin(), '1');
  }
  // An amount that rounds to zero is zero, never "-0.00" (-0.004 at 2 places is "0.00").
  const bool zero = kept.find_first_not_of('0') == std::string::npos;
  std::string out = negative && !zero ? "-" : "";
  // Measured after the carry, since the whole part may have grown by a digit.
  const std::size_t intLen = kept.size() - static_cast<std::size_t>(places);
  out += kept.substr(0, intLen);
  if (places > 0) out += "." + kept.substr(intLen);
  return out;
}

std::string doubleString(double amount) { return doubleString(amount, decimalLimit()); }

// Goes through the decimal text rather than scaling by a power of ten, so 1.005 at 2 places gives
// 1.01. The sign is stepped over before parsing and put back at the end; if parsing fails, the
// amount comes back unrounded.
double roundToDecimalPlaces(double amount, int places) {
  const std::string text = doubleString(amount, places);
  double v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '-') ++b;
  if (std::from_chars(b, e, v).ec != std::errc()) return amount;
  return text[0] == '-' ? -v : v;  // doubleString never gives "-0"
}

double roundToDecimalPlaces(double amount) { return roundToDecimalPlaces(amount, decimalLimit()); }

}  // namespace kv::data
