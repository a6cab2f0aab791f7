#include "data/posting_plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include "data/amounts.h"
#include "data/errors.h"
#include "data/line_item.h"
#include "db/records.h"

namespace kv::data {
namespace {

// What a share of a posting counts as among the document's figures.
enum class Figure { none, taxable, otherCharge, discount, cgst, sgst, igst, cess };

// A share of a posting: its band (rounded as one sum over the document) and amount. A line's own
// posting of a purchase that does not claim the credit holds the line's tax too, in the tax's bands.
struct Share {
  std::string_view band;
  double amount = 0;
  Figure figure = Figure::none;
  bool claimed = false;
  int taxOf = -1;      // the line of a tax-inclusive price whose tax this is
  int grossOf = -1;    // the line of a tax-inclusive price whose whole amount this is
};

struct Entry {
  PlannedPosting posting;
  std::array<Share, 5> shares{};
  int count = 0;
  void add(Share s) { shares[count++] = s; }
};

// The party is debited for invoices and debit notes of the sales side and for purchase debit
// notes, credited otherwise; the lines take the other side.
bool partyIsDebited(TxnType type) {
  return type == TxnType::saleInvoice || type == TxnType::saleDebitNote || type == TxnType::purchaseDebitNote;
}

// The role keys of a line's four tax slots: cgst, sgst, igst, cess.
struct TaxRoles {
  const char* cgst;
  const char* sgst;
  const char* igst;
  const char* cess;
  const char* operator[](int slot) const {
    switch (slot) {
      case 0: return cgst;
      case 1: return sgst;
      case 2: return igst;
      default: return cess;
    }
  }
};

constexpr TaxRoles kReverseChargeOutput{"rvchCgstOutput", "rvchSgstOutput", "rvchIgstOutput", "rvchCessOutput"};

TaxRoles taxRoles(bool sale, bool reverseCharge, bool claimed) {
  if (sale) return {"cgstOutput", "sgstOutput", "igstOutput", "cessOutput"};
  if (reverseCharge && !claimed) return kReverseChargeOutput;
  if (reverseCharge) return {"rvchCgstInput", "rvchSgstInput", "rvchIgstInput", "rvchCessInput"};
  return {"cgstinput", "sgstinput", "igstinput", "cessinput"};
}

constexpr const char* kChargeRole = "addChargeAc";
constexpr const char* kRoundOffRole = "roundOffAc";
constexpr const char* kDiscountRole = "discountAc";

// The bands of tax held in a line's own posting (a purchase that does not claim the credit), and
// of the tax a sale under reverse charge shows without posting it.
constexpr TaxRoles kInCost{"cgst in cost", "sgst in cost", "igst in cost", "cess in cost"};
constexpr TaxRoles kShownOnly{"cgst shown", "sgst shown", "igst shown", "cess shown"};

// The tax shares of a line (none of a slot that is not above zero), in the slots' bands, each
// given with its slot (0 CGST, 1 SGST, 2 IGST, 3 cess).
template <class Add>
void taxShares(const PlanLine& line, bool igst, const TaxRoles& bands, Figure cgst, Figure sgst, Figure igstFigure,
               Figure cess, bool claimed, Add add) {
  if (line.gst > 0) {
    if (igst) {
      add(Share{bands.igst, line.gst, igstFigure, claimed}, 2);
    } else {
      add(Share{bands.cgst, line.gst / 2, cgst, claimed}, 0);
      add(Share{bands.sgst, line.gst / 2, sgst, claimed}, 1);
    }
  }
  if (line.cess > 0) add(Share{bands.cess, line.cess, cess, claimed}, 3);
}

}  // namespace

namespace {

bool withTax(const CommonLineItems& l) { return l.tax_type == TaxType::withTax; }
bool withTax(const db::Txn_common_line_item& l) {
  return l.tax_type && getTaxTypeEnumValue(*l.tax_type) == TaxType::withTax;
}

// A line as the editor holds it or as it is stored: the same figures under the same names.
template <class Line>
PlanLine planLineOf(const Line& l) {
  PlanLine p;
  p.taxable = l.taxable_amount.value_or(0);
  p.total = l.total_amount.value_or(0);
  p.freight = l.total_freight_amount.value_or(0);
  p.delivery = l.total_delivery_amount.value_or(0);
  p.gst = l.gst_amount.value_or(0);
  p.cess = l.total_cess_amount.value_or(0);
  p.claimed = l.itc_claim_value && *l.itc_claim_value != 0;
  p.inclusive = withTax(l);
  return p;
}

}  // namespace

PlanLine planLine(const CommonLineItems& l) { return planLineOf(l); }

PlanLine planLine(const db::Txn_common_line_item& l) { return planLineOf(l); }

PostingPlan planPostings(const PlanDocument& d, int places) {
  const bool sale = isSaleType(d.type);
  const bool partyDebit = partyIsDebited(d.type);
  const bool reverseCharge = d.reverseCharge;
  std::vector<Entry> entries;
  entries.reserve(4 + 5 * d.lines.size());
  const auto make = [&](PlannedPosting::To to, const char* role, int line, bool onPartySide) -> Entry& {
    Entry e;
    e.posting.to = to;
    e.posting.role = role;
    e.posting.line = line;
    e.posting.debit = onPartySide == partyDebit;
    entries.push_back(e);
    return entries.back();
  };
  constexpr auto party = PlannedPosting::To::party;
  constexpr auto lineTo = PlannedPosting::To::line;
  constexpr auto role = PlannedPosting::To::role;

  // The document as a whole.
  make(party, nullptr, -1, true).add({"party", d.amount});
  if (d.otherCharge > 0) make(role, kChargeRole, -1, false).add({"charge", d.otherCharge, Figure::otherCharge});
  if (d.discount > 0) make(role, kDiscountRole, -1, true).add({"discount", d.discount, Figure::discount});
  std::optional<std::size_t> ownRoundOff;
  if (d.roundOff != 0) {
    ownRoundOff = entries.size();
    make(role, kRoundOffRole, -1, d.roundOff < 0).add({"round off", d.roundOff > 0 ? d.roundOff : -d.roundOff});
  }

  // The tax a sale under reverse charge shows, rounded as it would be posted, with its line.
  std::vector<std::pair<int, Share>> shownOnly;

  // The line's own posting of each line priced with the tax in it.
  std::vector<std::pair<int, std::size_t>> inclusiveOwn;

  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    const PlanLine& line = d.lines[i];
    const int at = static_cast<int>(i);
    const bool claimed = line.claimed;
    const bool taxSeparate = sale || claimed;
    const bool taxPosted = sale ? !reverseCharge : (claimed || reverseCharge);
    // A price with the tax in it is what is paid for the line (unless a sale under reverse charge
    // leaves the tax out): its own posting is the rounded whole less its rounded tax.
    const bool inclusive = line.inclusive && (!sale || !reverseCharge);
    if (inclusive) inclusiveOwn.emplace_back(at, entries.size());
    Entry& own = make(lineTo, nullptr, at, false);
    const double goods = line.total - line.freight - line.delivery;
    if (taxSeparate) {
      if (inclusive)
        own.add({"inclusive", goods, Figure::none, false, -1, at});
      else
        own.add({"taxable", line.taxable - line.freight - line.delivery, Figure::taxable});
    } else {
      // The tax stays in the cost: the line's own posting holds it, in the tax's own bands.
      double held = 0;
      std::array<Share, 3> tax{};
      int count = 0;
      taxShares(line, d.igst, kInCost, Figure::cgst, Figure::sgst, Figure::igst, Figure::cess, false,
                [&](Share s, int) {
                  if (inclusive) s.taxOf = at;
                  tax[count++] = s;
                  held += s.amount;
                });
      if (inclusive)
        own.add({"inclusive", goods, Figure::none, false, -1, at});
      else
        own.add({"taxable", goods - held, Figure::taxable});
      for (int k = 0; k < count; ++k) own.add(tax[k]);
    }
    if (line.freight > 0) make(role, kChargeRole, at, false).add({"taxable", line.freight, Figure::taxable});
    if (line.delivery > 0) make(role, kChargeRole, at, false).add({"taxable", line.delivery, Figure::taxable});

    const bool liability = !sale && reverseCharge && claimed;
    const bool onPartySide = !sale && reverseCharge && !claimed;
    if (taxPosted) {
      const TaxRoles roles = taxRoles(sale, reverseCharge, claimed);
      // Tax on the party's side is what a purchase under reverse charge owes; its figures are those
      // the line's own posting holds, and it is rounded as they are (in their bands, on its own
      // side), so that what is owed is the tax the document shows.
      const auto figure = [&](Figure f) { return onPartySide ? Figure::none : f; };
      const TaxRoles& bands = onPartySide ? kInCost : roles;
      taxShares(line, d.igst, bands, figure(Figure::cgst), figure(Figure::sgst), figure(Figure::igst),
                figure(Figure::cess), claimed && !onPartySide, [&](Share s, int slot) {
                  if (inclusive && !onPartySide) s.taxOf = at;
                  make(role, roles[slot], at, onPartySide).add(s);
                });
    } else if (sale) {
      taxShares(line, d.igst, kShownOnly, Figure::cgst, Figure::sgst, Figure::igst, Figure::cess, false,
                [&](Share s, int) { shownOnly.emplace_back(at, s); });
    }
    // What a purchase under reverse charge owes for the tax it claims: the credit it takes, rounded
    // as the credit is (its bands, on the party's side).
    if (liability) {
      const TaxRoles credit = taxRoles(false, true, true);
      taxShares(line, d.igst, credit, Figure::none, Figure::none, Figure::none, Figure::none, false,
                [&](Share s, int slot) { make(role, kReverseChargeOutput[slot], at, true).add(s); });
    }
  }

  // Each share takes what it adds to its band's running sum, in units.
  PostingPlan plan;
  plan.lines.resize(d.lines.size());
  // A line's share of a figure.
  const auto toLine = [&plan](int line, Figure figure, std::int64_t units) {
    if (line < 0) return;
    PostingPlan::Line& l = plan.lines[static_cast<std::size_t>(line)];
    switch (figure) {
      case Figure::taxable: l.taxable += units; break;
      case Figure::cgst: case Figure::sgst: case Figure::igst: l.gst += units; break;
      case Figure::cess: l.cess += units; break;
      default: break;
    }
  };
  struct Running {
    double exact = 0;
    std::int64_t units = 0;
  };
  std::map<std::pair<std::string_view, bool>, Running> bands;  // (band, debit side)
  const auto take = [&](const Share& s, bool debit) {
    Running& r = bands[{s.band, debit}];
    r.exact += s.amount;
    const std::int64_t upTo = unitsOf(r.exact, places);
    const std::int64_t units = upTo - r.units;
    r.units = upTo;
    switch (s.figure) {
      case Figure::taxable: plan.taxable += units; break;
      case Figure::otherCharge: plan.otherCharge += units; break;
      case Figure::discount: plan.discount += units; break;
      case Figure::cgst: plan.cgst += units; break;
      case Figure::sgst: plan.sgst += units; break;
      case Figure::igst: plan.igst += units; break;
      case Figure::cess: plan.cess += units; break;
      case Figure::none: break;
    }
    if (s.claimed) plan.claimed += units;
    return units;
  };
  std::map<int, std::int64_t> grossUnits, taxUnits;  // of the lines priced with the tax in them
  for (Entry& e : entries)
    for (int k = 0; k < e.count; ++k) {
      const std::int64_t units = take(e.shares[k], e.posting.debit);
      e.posting.units += units;
      toLine(e.posting.line, e.shares[k].figure, units);
      if (e.shares[k].grossOf >= 0) grossUnits[e.shares[k].grossOf] += units;
      if (e.shares[k].taxOf >= 0) taxUnits[e.shares[k].taxOf] += units;
    }
  // A line priced with the tax in it: its own posting is the rounded whole (less the tax posted
  // apart from it), and its taxable amount what the tax leaves of the whole.
  for (const auto& [at, index] : inclusiveOwn) {
    Entry& own = entries[index];
    const bool taxHeld = own.count > 1;  // the tax stays in the cost, in the line's own posting
    own.posting.units = taxHeld ? grossUnits[at] : grossUnits[at] - taxUnits[at];
    plan.taxable += grossUnits[at] - taxUnits[at];
    plan.lines[static_cast<std::size_t>(at)].taxable += grossUnits[at] - taxUnits[at];
  }
  std::int64_t debits = 0, credits = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    (e.posting.debit ? debits : credits) += e.posting.units;
    const bool partyOwn = e.posting.to == party;
    if (!partyOwn && (!ownRoundOff || i != *ownRoundOff))
      plan.total += (e.posting.debit == partyDebit) ? -e.posting.units : e.posting.units;
  }
  for (const auto& [line, s] : shownOnly) toLine(line, s.figure, take(s, !partyDebit));

  // What is left between the sides goes to the round-off, as an amount added to the total.
  const std::int64_t residual = debits - credits;  // wanting as much more on the credit side
  std::int64_t roundOff = 0;
  if (ownRoundOff) {
    const PlannedPosting& p = entries[*ownRoundOff].posting;
    roundOff = p.debit == partyDebit ? -p.units : p.units;
  }
  roundOff += partyDebit ? residual : -residual;
  plan.roundOff = roundOff;
  if (residual != 0 && !ownRoundOff) {
    ownRoundOff = entries.size();
    make(role, kRoundOffRole, -1, roundOff < 0);
  }
  if (ownRoundOff) {
    PlannedPosting& p = entries[*ownRoundOff].posting;
    p.debit = (roundOff < 0) == partyDebit;
    p.units = roundOff < 0 ? -roundOff : roundOff;
  }
  plan.postings.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The party's posting and a line's own are kept even at zero; a round-off of nothing is not.
    if (ownRoundOff && i == *ownRoundOff && entries[i].posting.units == 0) continue;
    plan.postings.push_back(entries[i].posting);
  }
  return plan;
}

std::optional<int> placesMadeAt(const PlanDocument& document, const HeaderFigures& header,
                                const std::vector<double>& postings, int most) {
  for (int places = 0; places <= std::clamp(most, 0, 6); ++places) {
    try {
      const auto whole = [places](double v) { return amountOfUnits(unitsOf(v, places), places) == v; };
      const double figures[] = {document.amount, document.otherCharge, document.discount, document.roundOff,
                                header.taxable, header.tax, header.cess, header.claimed};
      if (!std::all_of(std::begin(figures), std::end(figures), whole)) continue;
      if (!std::all_of(postings.begin(), postings.end(), whole)) continue;
      const PostingPlan plan = planPostings(document, places);
      const auto units = [places](double v) { return unitsOf(v, places); };
      if (plan.taxable == units(header.taxable) && plan.tax() == units(header.tax) && plan.cess == units(header.cess) &&
          plan.claimed == units(header.claimed) && plan.otherCharge == units(document.otherCharge) &&
          plan.discount == units(document.discount) && plan.roundOff == units(document.roundOff))
        return places;
    } catch (const Refusal&) {
      return std::nullopt;  // beyond what a count of units holds: no places make it
    }
  }
  return std::nullopt;
}

std::int64_t roundedTotal(std::int64_t total, int places, const std::string& roundOffType) {
  static constexpr std::int64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  const std::int64_t rupee = kScale[std::clamp(places, 0, 6)];
  // Whole rupees below (floor) and the part above them.
  std::int64_t below = total / rupee;
  std::int64_t rest = total % rupee;
  if (rest < 0) {
    below -= 1;
    rest += rupee;
  }
  bool up;
  if (roundOffType == "NORMAL") {
    up = total >= 0 ? 2 * rest >= rupee : 2 * rest > rupee;  // half away from zero
  } else if (roundOffType == "UPWARD") {
    up = rest > 0;
  } else {
    up = false;
  }
  return (below + (up ? 1 : 0)) * rupee;
}

bool isInterState(const std::optional<std::string>& businessState, const std::string& placeOfSupplyState) {
  const auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  return lower(placeOfSupplyState) != lower(businessState.value_or(""));
}

}  // namespace kv::data
