#pragma once
// The plan of a sales, purchase or expense document's ledger postings: what goes to the party,
// to the lines' own ledgers and to the accounts of the module's roles, each posting in whole units
// of the business's decimal places. The engine writes a saved document's postings from it and the
// editor prices the document with it, so the tax, round-off and total the editor shows, the header
// stores and the prints show are those the books get.
//
// Amounts are rounded in bands: the lines' taxable amounts (with their freight and delivery), the
// other charge, the discount, and each tax slot of each role (the CGST of the output role, say)
// are each summed over the document and rounded once; each posting takes what its share adds to
// its band's running sum. So a band's postings add up to the rounded sum of its amounts: CGST and
// SGST each the rounded half of the lines' GST, IGST and cess their rounded sums — the tax the
// document shows and prints. Whatever the document's own amount and round-off leave between the
// two sides goes into its round-off posting.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/codes.h"

namespace kv::db {
class Txn_common_line_item;
}

namespace kv::data {

class CommonLineItems;

// The amounts of a line the postings are made from.
struct PlanLine {
  double taxable = 0;   // with freight and delivery
  double total = 0;     // with tax
  double freight = 0, delivery = 0;
  double gst = 0;       // the whole GST of the line
  double cess = 0;      // with the additional cess
  bool claimed = false; // claims the input tax credit
  // Priced with the tax in it: what is paid for the line is its total, so its taxable amount is
  // the rounded total less its rounded tax (the rounding stays inside the taxable amount).
  bool inclusive = false;
};

// A line of the editor or of a document being saved.
PlanLine planLine(const CommonLineItems& line);
// A line as stored (what a print of a saved document prices with).
PlanLine planLine(const db::Txn_common_line_item& line);

struct PlanDocument {
  TxnType type = TxnType::saleInvoice;
  bool reverseCharge = false;
  bool igst = false;        // supplied to another state
  double amount = 0;        // the party's: the document's total
  double otherCharge = 0;
  double discount = 0;      // the document's own discount, as an amount
  double roundOff = 0;      // added to the total (negative when the total was rounded down)
  std::vector<PlanLine> lines;
};

// One posting of the plan.
struct PlannedPosting {
  enum class To { party, line, role };
  To to = To::party;
  const char* role = nullptr;  // of To::role: the module's role ("cgstOutput", "roundOffAc")
  int line = -1;               // the line it is made for; -1 for the document's own
  bool debit = false;
  std::int64_t units = 0;      // never negative but for a line's own posting
};

struct PostingPlan {
  std::vector<PlannedPosting> postings;  // debits equal credits exactly
  // The document's figures as the postings make them, in units.
  std::int64_t taxable = 0;      // the lines' taxable amounts
  std::int64_t otherCharge = 0;
  std::int64_t discount = 0;
  std::int64_t cgst = 0, sgst = 0, igst = 0, cess = 0;  // the tax bands (those a sale under
                                                         // reverse charge shows, though not posted)
  std::int64_t claimed = 0;      // the tax of the lines that claim the credit
  // What the party owes before the round-off: taxable + other charge + tax − discount (less the
  // tax a purchase under reverse charge owes the government itself).
  std::int64_t total = 0;
  // The round-off as posted, added to the total: the document's own and whatever its amount
  // leaves to the postings.
  std::int64_t roundOff = 0;
  std::int64_t tax() const { return cgst + sgst + igst + cess; }
  // Each line's share of those figures, in the document's order: what its postings add to each
  // band's running sum (the bands' rounding falls on the line that takes it over a unit). The
  // lines' shares add up to the figures exactly, so a line shows what the books hold of it.
  struct Line {
    std::int64_t taxable = 0;  // with its freight and delivery
    std::int64_t gst = 0;      // CGST, SGST and IGST
    std::int64_t cess = 0;
  };
  std::vector<Line> lines;
};

// The plan at the given places (0 to 6). Raises Refusal when an amount is beyond what a count of
// units holds.
PostingPlan planPostings(const PlanDocument& document, int places);

// What a stored document's header says of its figures beside those PlanDocument holds.
struct HeaderFigures {
  double taxable = 0, tax = 0, cess = 0, claimed = 0;
};

// The fewest decimal places, up to `most`, at which a stored document's own figures were made: its
// plan there gives its header's taxable amount, tax, cess, credit claimed, charge and discount and
// leaves it nothing to round off beyond its own round-off, and every amount of its header and of
// its postings is whole units there. None when no places up to `most` do (figures stored before
// they were kept at the business's places). A document made at more places whose figures all
// happen to be whole units at fewer is planned alike at both.
std::optional<int> placesMadeAt(const PlanDocument& document, const HeaderFigures& header,
                                const std::vector<double>& postings, int most);

// The document's total rounded to whole rupees by the business's round-off kind ("NORMAL": half
// away from zero; "UPWARD"; anything else downward), in units at `places`.
std::int64_t roundedTotal(std::int64_t total, int places, const std::string& roundOffType);

// The supply goes to another state than the business's: the place of supply's state name against
// the business address's (names compared without case; a business without a state is in none).
bool isInterState(const std::optional<std::string>& businessState, const std::string& placeOfSupplyState);

}  // namespace kv::data
