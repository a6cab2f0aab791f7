#pragma once
// The header of a sales, purchase or expense document and the arithmetic of the whole
// document: sums of the lines, document discount, other charge, round-off and balance due,
// with the header checks every save runs first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/codes.h"
#include "data/drop_downs.h"
#include "db/value.h"

namespace kv::data {

// The refusal of a document whose discount takes it below nothing.
inline constexpr std::string_view kDiscountBeyondAmount = "The discount cannot be more than the document's amount";

class CommonLineItems;
struct PlanDocument;

// One amount received or paid on a document at once, and the account it went to.
struct TransactionReceiptModel {
  AccountDropDownModel account;
  double amount = 0;
  Json toMap() const;  // {"account": {...}, "amount"}
};

// A line's figures as the document's postings hold them (data::PostingPlan::Line).
struct PostedLine {
  double taxable = 0, gst = 0, cess = 0;
};

class CommonJournal {
 public:
  // A new header: dated now, not cash, no reverse charge, flat discount kind.
  CommonJournal();

  std::optional<std::string> txn_uuid;
  std::optional<std::string> audit_uuid;
  std::optional<std::string> txn_number;
  std::optional<std::int64_t> base_txn_number;
  std::int64_t txn_date = 0;  // epoch milliseconds
  std::optional<bool> is_cash;
  std::optional<std::string> module_type;
  std::optional<std::string> module_sub_type;
  std::optional<std::string> party_uuid;
  std::optional<std::int64_t> due_date;  // epoch milliseconds
  std::optional<std::string> payment_term_uuid;
  std::optional<std::string> company_gstin;
  std::optional<std::string> party_gstin;
  std::optional<std::string> party_name;  // as typed; no column
  std::optional<std::string> party_phone;
  std::optional<std::int64_t> place_of_supply;
  std::optional<bool> is_tax_details;
  std::optional<bool> is_hsn_sac_details;
  std::optional<bool> is_reverse_charge;
  std::optional<double> txn_discount_value;
  std::optional<FlatPercentageOptions> txn_discount_type;
  std::optional<double> txn_discount_amount;
  std::optional<double> round_off;
  std::optional<double> txn_amount;
  std::optional<double> balance_due;
  std::optional<std::string> ship_add_uuid;
  std::optional<std::string> notes;
  std::optional<std::string> bank_details_uuid;
  std::optional<double> total_itc_claimed;
  std::optional<double> total_qty;
  std::optional<double> total_tax_amount;
  std::optional<double> total_taxable_amount;
  std::optional<double> total_reverse_charge;
  std::optional<double> total_cess_amount;
  std::optional<double> sub_total;
  std::optional<double> total_discount;
  std::optional<std::string> txn_status;
  std::optional<double> other_charge;
  std::optional<bool> is_igst;
  std::optional<std::string> party_pan;
  // The decimal places the document's figures are made at when they are not the business's (no
  // column): a stored document read for edit says the places its own figures were made at
  // (data::placesMadeAt), and keeps them while nothing that prices it changes, so raising the
  // business's places never reprices a stored document; none prices at the business's places.
  std::optional<int> priced_places;

  // The 40 keys of the header, in order (priced_places is none of them).
  Json toMap() const;
  // Strict reading of a stored row (or a map of toMap); raises TypeError on a wrong type or a
  // missing txn_date.
  static CommonJournal fromMap(const Json& map);

  // The first failing header rule's message, or the empty text.
  std::string validateJournalData(const std::string& partyName, bool checkPhone, bool checkGstin,
                                  bool checkPan) const;
  // Balance-due rules of a save; amounts compare at the business's decimal places.
  std::string validateBalanceDue(bool partialPayment) const;
  // Balance due = (amount, else txn_amount, else 0) − receipts, at the decimal places.
  void calculateBalanceDue(std::optional<double> amount, const std::vector<TransactionReceiptModel>& receipts);
  // Prices the document as its postings will be (data/posting_plan.h): the document's discount,
  // its tax (each band rounded to the business's places), taxable amount, credit claimed and total
  // are those the books get; the total is rounded to whole rupees only when `roundOff` is asked,
  // and the round-off is then what that adds. `igst`: supplied to another state. Also the lines'
  // sums (subtotal, discount; `linesQty` counted by the caller). Priced at `priced_places` when
  // set, else at the business's places. Gives each line's share of the figures as posted (its
  // own figures when the amounts are beyond what a count of units holds).
  std::vector<PostedLine> priceAsPosted(TxnType type, bool roundOff, bool reverseCharge, bool igst,
                                        const std::string& roundOffType, const std::vector<CommonLineItems>& lines,
                                        double linesQty);
  // Takes the figures `stored` holds as priced (discount amount, tax, cess, credit, taxable,
  // reverse charge, round-off and total) and the places they were made at.
  void keepPricedFiguresOf(const CommonJournal& stored);

 private:
  // The part of priceAsPosted the plan gives; raises Refusal beyond what a count of units holds.
  std::vector<PostedLine> priceBands(PlanDocument& document, bool roundOff, const std::string& roundOffType, int places);
};

}  // namespace kv::data
