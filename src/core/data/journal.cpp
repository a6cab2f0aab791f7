/*
 * Carries a document's header between its stored map and memory, prices the document and checks it
 * before a save. Pricing starts in priceAsPosted, which sums the lines and passes a plan document
 * to priceBands; that plans the postings twice, without and with the document discount, and writes
 * the totals into the header. The lines must have their own amounts calculated before that, since
 * they are read here and not recomputed. calculateBalanceDue falls back on the total that pricing
 * sets, and validateBalanceDue then judges both, so the calls belong in that order.
 */
#include "data/journal.h"

#include <algorithm>
#include <cmath>

#include "data/amounts.h"
#include "data/errors.h"
#include "data/line_item.h"
#include "data/posting_plan.h"
#include "data/map_read.h"
#include "data/validations.h"
#include "platform/clock.h"

namespace kv::data {
namespace {

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. The bytes C3
// A9 39 are two characters: A9 is skipped.
std::size_t characterCount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Negative zero compares equal to 0 and comes back as plain 0, so a settled balance carries no
// minus sign.
double positiveZero(double x) { return x == 0 ? 0.0 : x; }

// Two missing amounts count as the same, one missing as different. At two places 100.001 and
// 100.004 are the same, as both round to 100.00.
bool sameAtPlaces(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  return roundToDecimalPlaces(*a) == roundToDecimalPlaces(*b);
}

}  // namespace

Json TransactionReceiptModel::toMap() const {
  Json m = Json::object();
  m["account"] = account.toMap();
  m["amount"] = amount;
  return m;
}

CommonJournal::CommonJournal()
    : txn_date(platform::nowMillis()),
      is_cash(false),
      is_reverse_charge(false),
      txn_discount_type(FlatPercentageOptions::flat) {}

Json CommonJournal::toMap() const {
  using maps::opt;
  // An unset flag is written as 0, so after a round trip through the map it reads as false and no
  // longer as unset.
  auto flag = [](const std::optional<bool>& b) { return Json(b.value_or(false) ? 1 : 0); };
  // Each key once, in this order: appended in place, without a search per key.
  Json m = Json::object();
  auto& fields = m.get_ref<Json::object_t&>();
  fields.reserve(40);
  // Appending does not look for an existing key, so a key put twice would stand in the map twice.
  // A new key should also raise the reserve above.
  const auto put = [&fields](const char* key, Json value) { fields.emplace_back(key, std::move(value)); };
  put("txn_uuid", opt(txn_uuid));
  put("audit_uuid", opt(audit_uuid));
  put("txn_number", opt(txn_number));
  put("base_txn_number", opt(base_txn_number));
  put("total_taxable_amount", opt(total_taxable_amount));
  put("txn_date", txn_date);
  put("is_cash", flag(is_cash));
  put("module_type", opt(module_type));
  put("module_sub_type", opt(module_sub_type));
  put("party_uuid", opt(party_uuid));
  put("due_date", opt(due_date));
  put("payment_term_uuid", opt(payment_term_uuid));
  put("company_gstin", opt(company_gstin));
  put("party_gstin", opt(party_gstin));
  put("party_phone", opt(party_phone));
  put("party_pan", opt(party_pan));
  put("place_of_supply", opt(place_of_supply));
  put("is_tax_details", flag(is_tax_details));
  put("is_hsn_sac_details", opt(is_hsn_sac_details));
  put("is_reverse_charge", flag(is_reverse_charge));
  put("txn_discount_type", txn_discount_type ? Json(flatPercentCode(*txn_discount_type)) : Json(nullptr));
  put("txn_discount_value", opt(txn_discount_value));
  put("txn_discount_amount", opt(txn_discount_amount));
  put("round_off", opt(round_off));
  put("txn_amount", opt(txn_amount));
  put("balance_due", opt(balance_due));
  put("ship_add_uuid", opt(ship_add_uuid));
  put("notes", opt(notes));
  put("bank_details_uuid", opt(bank_details_uuid));
  put("total_itc_claimed", opt(total_itc_claimed));
  put("total_qty", opt(total_qty));
  put("total_tax_amount", opt(total_tax_amount));
  put("total_reverse_charge", opt(total_reverse_charge));
  put("total_cess_amount", opt(total_cess_amount));
  put("sub_total", opt(sub_total));
  put("total_discount", opt(total_discount));
  put("txn_status", opt(txn_status));
  put("other_charge", opt(other_charge));
  put("party_name", opt(party_name));
  put("is_igst", opt(is_igst));
  return m;
}

// Does not take back everything toMap writes: party_name is left unset, and priced_places is in
// neither direction, so a copy made through the map loses both.
CommonJournal CommonJournal::fromMap(const Json& m) {
  using namespace maps;
  CommonJournal j;
  j.txn_uuid = strictText(m, "txn_uuid");
  j.audit_uuid = strictText(m, "audit_uuid");
  j.txn_number = strictText(m, "txn_number");
  j.base_txn_number = strictInteger(m, "base_txn_number");
  j.total_taxable_amount = strictReal(m, "total_taxable_amount");
  auto date = strictInteger(m, "txn_date");
  // Without this refusal the date set by the constructor would remain, and a stored document would
  // silently be dated now.
  if (!date) throw TypeError("The value of txn_date must be an integer, not null");
  j.txn_date = *date;
  const Json* cash = present(m, "is_cash");
  j.is_cash = cash ? isOne(cash) : false;
  j.module_type = strictText(m, "module_type");
  j.module_sub_type = strictText(m, "module_sub_type");
  j.party_uuid = strictText(m, "party_uuid");
  j.due_date = strictInteger(m, "due_date");  // a document without one keeps none
  j.payment_term_uuid = strictText(m, "payment_term_uuid");
  j.company_gstin = strictText(m, "company_gstin");
  j.party_gstin = strictText(m, "party_gstin");
  j.party_phone = strictText(m, "party_phone");
  j.party_pan = strictText(m, "party_pan");
  j.place_of_supply = strictInteger(m, "place_of_supply");
  // The negated test counts as true whatever isZero does not accept, while is_reverse_charge below
  // is true just for what isOne accepts. The two forms are not interchangeable.
  j.is_tax_details = !isZero(present(m, "is_tax_details"));
  j.is_hsn_sac_details = !isZero(present(m, "is_hsn_sac_details"));
  j.is_reverse_charge = isOne(present(m, "is_reverse_charge"));
  // The constructor has already set the flat kind, so a row without a kind must clear it or it
  // would read back as flat.
  if (auto t = strictText(m, "txn_discount_type")) j.txn_discount_type = getFlatPercentEnumValue(*t);
  else j.txn_discount_type.reset();
  j.txn_discount_value = strictReal(m, "txn_discount_value");
  j.txn_discount_amount = strictReal(m, "txn_discount_amount");
  j.round_off = strictReal(m, "round_off");
  j.txn_amount = strictReal(m, "txn_amount");
  j.balance_due = strictReal(m, "balance_due");
  j.ship_add_uuid = strictText(m, "ship_add_uuid");
  j.notes = strictText(m, "notes");
  j.bank_details_uuid = strictText(m, "bank_details_uuid");
  j.total_itc_claimed = strictReal(m, "total_itc_claimed");
  j.total_qty = strictReal(m, "total_qty");
  j.total_tax_amount = strictReal(m, "total_tax_amount");
  j.total_reverse_charge = strictReal(m, "total_reverse_charge");
  j.total_cess_amount = strictReal(m, "total_cess_amount");
  j.sub_total = strictReal(m, "sub_total");
  j.total_discount = strictReal(m, "total_discount");
  j.txn_status = strictText(m, "txn_status");
  j.other_charge = strictReal(m, "other_charge");
  j.is_igst = !isZero(present(m, "is_igst"));
  return j;
}

// Stops at the first failing rule, so the order decides which message the user sees: number,
// party, then phone, GSTIN and PAN. The last three are checked when the caller asks for them, and
// an absent or empty value passes.
std::string CommonJournal::validateJournalData(const std::string& partyName, bool checkPhone, bool checkGstin,
                                               bool checkPan) const {
  const std::string module = module_type.value_or("");
  if (!txn_number || txn_number->empty()) return txnNumberEmptyErrorMessage(module);
  if (!validTxnNumber(*txn_number)) return txnNumberValidateErrorMessage(module);
  if (partyName.empty()) return partyErrorMessage(module);
  // Characters are counted, not bytes, so a digit of another script that takes several bytes
  // counts once.
  if (checkPhone && party_phone && !party_phone->empty() && characterCount(*party_phone) != 10)
    return "Invalid Phone number";
  if (checkGstin && party_gstin && !party_gstin->empty() && !validateGSTINReg(*party_gstin))
    return "Invalid GSTIN number";
  if (!checkPan) return "";
  if (party_pan && !party_pan->empty() && !validatePan(*party_pan)) return "Invalid PAN number";
  return "";
}

// Missing amounts count as 0. The total is tested before the balance because a negative total
// usually makes the balance negative too: at a total of -5 with nothing received, the message
// names the discount as the cause.
std::string CommonJournal::validateBalanceDue(bool partialPayment) const {
  const double due = roundToDecimalPlaces(balance_due.value_or(0.0));
  if (roundToDecimalPlaces(txn_amount.value_or(0.0)) < 0) return std::string(kDiscountBeyondAmount);
  if (due < 0) return "Balance due cannot be negative";
  if (!partialPayment) {
    // A new cash document must be paid in full. One that already has a txn_uuid may keep a
    // balance.
    if (is_cash.value_or(false) && due > 0 && !txn_uuid) return "Balance due should be zero in case of cash payment";
    return "";
  }
  // A balance equal to the total means that no receipt has reduced it. With a total of 500 and
  // nothing received the balance is 500 and is refused; with 200 received it is 300 and passes.
  if (is_cash.value_or(false) && sameAtPlaces(balance_due, txn_amount)) return "Enter some amount for each bank selected";
  return "";
}

// An amount passed as 0 is used as 0; just a missing one falls back on txn_amount. Rounding comes
// once, after the last subtraction, to remove the tiny remainder binary fractions can leave.
// Receipts above the amount give a negative balance, which is kept here and refused by
// validateBalanceDue.
void CommonJournal::calculateBalanceDue(std::optional<double> amount,
                                        const std::vector<TransactionReceiptModel>& receipts) {
  double due = amount ? *amount : txn_amount.value_or(0.0);
  for (const auto& r : receipts) due -= r.amount;
  balance_due = positiveZero(roundToDecimalPlaces(due));
}

std::vector<PostedLine> CommonJournal::priceAsPosted(TxnType type, bool roundOff, bool reverseCharge, bool igst,
                                                    const std::string& roundOffType,
                                                    const std::vector<CommonLineItems>& lines, double linesQty) {
  // Places outside the range are pulled into it: with two book places, 3 becomes 2 and -1 becomes
  // 0, while 1 stays 1.
  const int places = priced_places ? std::clamp(*priced_places, 0, bookPlaces()) : bookPlaces();
  PlanDocument document;
  document.type = type;
  document.reverseCharge = reverseCharge;
  document.igst = igst;
  document.otherCharge = other_charge.value_or(0.0);
  double subtotal = 0, discounts = 0;
  document.lines.reserve(lines.size());
  for (const auto& line : lines) {
    document.lines.push_back(planLine(line));
    subtotal += line.subtotal.value_or(0);
    discounts += line.total_discount_amount.value_or(0);
  }
  // Set before the try, so these header fields hold whether the plan succeeds or is refused.
  is_reverse_charge = reverseCharge;
  is_igst = igst;
  sub_total = subtotal;
  total_discount = discounts;
  total_qty = linesQty;
  // priceBands may have changed the discount amount before it raises. The handler therefore
  // assigns each header figure that priceBands would, and starts from the entered discount value,
  // so nothing half-made remains.
  try {
    return priceBands(document, roundOff, roundOffType, places);
  } catch (const Refusal&) {
    // Beyond what a count of units holds: the save refuses the amount with its own message; until
    // then the figures are the plain sums.
    double tax = 0, cess = 0, total = 0, taxable = 0, claimed = 0;
    for (const auto& line : lines) {
      tax += line.gst_amount.value_or(0) + line.total_cess_amount.value_or(0);
      cess += line.total_cess_amount.value_or(0);
      total += line.total_amount.value_or(0);
      taxable += line.taxable_amount.value_or(0);
      claimed += line.total_itc_claimed.value_or(0);
    }
    // A line's total includes its tax, which under reverse charge is not part of what the supplier
    // is paid. With taxable 1000, tax 180 and other charge 50 the base is 1180 - 180 + 50 = 1050;
    // a 10 percent discount takes 105 and leaves 945.
    const double base = (reverseCharge ? total - tax : total) + document.otherCharge;
    txn_discount_amount = txn_discount_type == FlatPercentageOptions::percentage
                              ? std::optional(base * txn_discount_value.value_or(0.0) / 100)
                              : txn_discount_value;
    total_itc_claimed = claimed;
    total_tax_amount = tax;
    total_reverse_charge = reverseCharge ? tax : 0.0;
    total_cess_amount = cess;
    total_taxable_amount = taxable;
    // Nothing is rounded on this path, even when roundOff was asked for.
    round_off = 0.0;
    txn_amount = base - txn_discount_amount.value_or(0.0);
    std::vector<PostedLine> own;
    own.reserve(lines.size());
    for (const auto& line : lines)
      own.push_back({line.taxable_amount.value_or(0), line.gst_amount.value_or(0), line.total_cess_amount.value_or(0)});
    return own;
  }
}

// The figures depend on one another and on their decimal places, so they are copied as a set.
// sub_total, total_discount, total_qty and balance_due stay this header's own; if the total
// changes, calculateBalanceDue has to run again.
void CommonJournal::keepPricedFiguresOf(const CommonJournal& stored) {
  priced_places = stored.priced_places;
  txn_discount_amount = stored.txn_discount_amount;
  total_itc_claimed = stored.total_itc_claimed;
  total_tax_amount = stored.total_tax_amount;
  total_reverse_charge = stored.total_reverse_charge;
  total_cess_amount = stored.total_cess_amount;
  total_taxable_amount = stored.total_taxable_amount;
  round_off = stored.round_off;
  txn_amount = stored.txn_amount;
}

std::vector<PostedLine> CommonJournal::priceBands(PlanDocument& document, bool roundOff,
                                                 const std::string& roundOffType, int places) {
  // Before the document's own discount: a percentage is taken of this.
  const PostingPlan before = planPostings(document, places);
  // The first plan is made while document.discount is still unset, so the percentage is not taken
  // of an already reduced total. A missing kind goes to the other branch and counts as a flat
  // amount.
  if (txn_discount_type == FlatPercentageOptions::percentage) {
    txn_discount_amount = amountOfUnits(before.total, places) * txn_discount_value.value_or(0.0) / 100;
  } else {
    txn_discount_amount = txn_discount_value;
  }
  // Going to whole units and back makes the header's discount the very amount the plan deducts. At
  // two places 12.345 percent of 99.99 is 12.3438, kept as 12.34. A missing discount stays missing
  // in the header and is 0 in the plan.
  if (txn_discount_amount)
    txn_discount_amount = amountOfUnits(unitsOf(*txn_discount_amount, places), places);
  document.discount = txn_discount_amount.value_or(0.0);
  // The figures below come from this second plan, which knows the discount; the first one served
  // just as the base of the percentage.
  const PostingPlan plan = planPostings(document, places);
  total_itc_claimed = amountOfUnits(plan.claimed, places);
  total_tax_amount = amountOfUnits(plan.tax(), places);
  // Reads the tax assigned just above, so it must follow that line.
  total_reverse_charge = document.reverseCharge ? *total_tax_amount : 0.0;
  total_cess_amount = amountOfUnits(plan.cess, places);
  total_taxable_amount = amountOfUnits(plan.taxable, places);
  // The difference is taken in whole units, so total and round-off agree exactly. At two places, a
  // plan total of 94550 rounded to 94600 gives a round-off of 0.50 and an amount of 946.00;
  // rounded down from 94530 to 94500 it is -0.30.
  const std::int64_t amount = roundOff ? roundedTotal(plan.total, places, roundOffType) : plan.total;
  round_off = amountOfUnits(amount - plan.total, places);
  txn_amount = amountOfUnits(amount, places);
  std::vector<PostedLine> posted;
  posted.reserve(plan.lines.size());
  for (const auto& l : plan.lines)
    posted.push_back({amountOfUnits(l.taxable, places), amountOfUnits(l.gst, places), amountOfUnits(l.cess, places)});
  return posted;
}

}  // namespace kv::data
