#include "ledger/report_service.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>
#include <unordered_map>
#include <unordered_set>

#include "data/codes.h"
#include "data/errors.h"
#include "data/session.h"
#include "db/database.h"
#include "ledger/ledger_support.h"
#include "ledger/report_queries.h"
#include "platform/clock.h"

namespace kv::ledger {
namespace {

using detail::AccountFigures;
using detail::TypeScope;

struct TypeRow {
  std::string uuid, name, masterCode, masterName;
};

struct GroupRow {
  std::string uuid, name, typeUuid;
  std::optional<std::string> parentUuid;  // the parent's uuid for a second-level group
};

std::string requiredText(const Json& row, const char* key, const char* what) {
  auto v = asText(row[key]);
  if (!v) throw data::DataException(std::string(what) + " without " + key);
  return *v;
}

std::vector<TypeRow> readTypes(TypeScope scope) {
  std::string sql =
      "SELECT uuid, name, master_code, master_name FROM chart_of_accounts_types WHERE COALESCE(is_deleted, 0) = 0";
  if (scope == TypeScope::income) sql += " AND master_code IN ('REV', 'EXPNS')";
  if (scope == TypeScope::position) sql += " AND COALESCE(master_code, '') NOT IN ('REV', 'EXPNS')";
  std::vector<TypeRow> types;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(sql))
    types.push_back({requiredText(row, "uuid", "An account type"), requiredText(row, "name", "An account type"),
                     requiredText(row, "master_code", "An account type"),
                     requiredText(row, "master_name", "An account type")});
  return types;
}

// How the live groups of the statement's types are shown: a group without a (live) parent is a
// top-level node, a group under one a second-level node, and a group further down lists its
// accounts in its second-level ancestor, so that no account is lost from the statement.
struct GroupLayout {
  std::vector<GroupRow> tops;
  std::vector<GroupRow> subs;
  std::unordered_map<std::string, std::string> nodeOf;  // group uuid → the node its accounts are in
  std::unordered_set<std::string> subUuids;

  // The node an account of this group is listed in, none when the account is in no shown group.
  const std::string* node(const std::optional<std::string>& groupUuid) const {
    if (!groupUuid || groupUuid->empty()) return nullptr;
    auto it = nodeOf.find(*groupUuid);
    return it == nodeOf.end() ? nullptr : &it->second;
  }
};

GroupLayout layoutGroups(const std::vector<TypeRow>& types) {
  std::unordered_set<std::string> typeUuids;
  for (const auto& t : types) typeUuids.insert(t.uuid);
  std::vector<GroupRow> groups;
  std::unordered_map<std::string, size_t> index;
  const auto rows = db::RE_ZARIRAROdb().queryRows(
      "SELECT uuid, name, parent_group_uuid, coa_type_uuid FROM chart_of_accounts_groups"
      " WHERE COALESCE(is_deleted, 0) = 0");
  for (const Json& row : rows) {
    GroupRow g{requiredText(row, "uuid", "A group"), requiredText(row, "name", "A group"),
               requiredText(row, "coa_type_uuid", "A group"), asText(row["parent_group_uuid"])};
    if (!typeUuids.count(g.typeUuid)) continue;
    if (g.parentUuid && g.parentUuid->empty()) g.parentUuid.reset();
    index.emplace(g.uuid, groups.size());
    groups.push_back(std::move(g));
  }
  GroupLayout layout;
  for (const GroupRow& g : groups) {
    // The chain from the group up to its root; a cycle makes the group a root of its own.
    std::vector<const GroupRow*> chain{&g};
    std::unordered_set<std::string> seen{g.uuid};
    bool cycle = false;
    while (chain.back()->parentUuid) {
      auto it = index.find(*chain.back()->parentUuid);
      if (it == index.end()) break;
      const GroupRow* parent = &groups[it->second];
      if (!seen.insert(parent->uuid).second) {
        cycle = true;
        break;
      }
      chain.push_back(parent);
    }
    if (cycle || chain.size() == 1) {
      GroupRow top = g;
      top.parentUuid.reset();
      layout.nodeOf[g.uuid] = g.uuid;
      layout.tops.push_back(std::move(top));
    } else if (chain.size() == 2) {
      GroupRow sub = g;
      sub.parentUuid = chain[1]->uuid;
      layout.nodeOf[g.uuid] = g.uuid;
      layout.subUuids.insert(g.uuid);
      layout.subs.push_back(std::move(sub));
    } else {
      layout.nodeOf[g.uuid] = chain[chain.size() - 2]->uuid;
    }
  }
  return layout;
}

// The stock figures of a range [from, to]: the stock value strictly before `from` and at `to`,
// and the opening stock brought in before and within the range.
struct StockFigures {
  double before = 0, closing = 0;
  // The part of the closing stock of the items whose stock is below zero (0 or less): shown on a
  // line of its own, so that it never silently cancels the value of the items in stock.
  double closingBelowZero = 0;
  double broughtInBefore = 0, broughtInWithin = 0;

  // What the range starts with: the stock carried in plus the opening stock brought in within it.
  double opening() const { return before + broughtInWithin; }
  // What the stock added to the earnings before the range: its value then, less what was brought in.
  double earlierGain() const { return before - broughtInBefore; }
  double broughtInUpTo() const { return broughtInBefore + broughtInWithin; }
};

StockFigures stockFigures(const std::string& business, std::int64_t from, std::int64_t to) {
  if (from == detail::kBeginning) {
    // Nothing lies before the beginning: the range brings in all its opening stock.
    const auto read = detail::readStock(business, {to}, std::nullopt, {{from, to}});
    StockFigures s;
    s.closing = read.values[0];
    s.closingBelowZero = read.belowZero[0];
    s.broughtInWithin = read.broughtIn[0];
    return s;
  }
  const std::int64_t before = detail::justBefore(from);
  const auto read = detail::readStock(business, {before, to}, std::nullopt,
                                      {{detail::kBeginning, before}, {from, to}});
  StockFigures s;
  s.before = read.values[0];
  s.closing = read.values[1];
  s.closingBelowZero = read.belowZero[1];
  s.broughtInBefore = read.broughtIn[0];
  s.broughtInWithin = read.broughtIn[1];
  return s;
}

// A figure as the statements show it: at the business's decimal places.
double shown(double v) { return data::roundToDecimalPlaces(v); }

bool isZeroShown(double v) { return shown(v) == 0; }

// The stock figures at the business's decimal places, each rounded once, so that the statements'
// rows made of them (the stock rows, the earnings, the opening difference) agree with each other.
StockFigures shownStock(StockFigures s) {
  s.before = shown(s.before);
  s.closing = shown(s.closing);
  s.closingBelowZero = shown(s.closingBelowZero);
  s.broughtInBefore = shown(s.broughtInBefore);
  s.broughtInWithin = shown(s.broughtInWithin);
  return s;
}

// One column of figures rounded together to the business's decimal places, in one nature (Dr
// positive: a credit-natural figure is counted negated). Each figure is shown at its own rounding
// except the fewest needed for the column to add up to its total as shown: the rounded sum of its
// figures or, where given, `total` (a column whose figures balance in the books, total 0, balances
// as shown). Those move a unit of the last place each, the figures that their own rounding moved
// furthest the other way first, so that every figure stays within a unit of its own; none moves
// when the books hold whole units.
class RoundedColumn {
 public:
  void add(double& figure, bool creditNature) { figures_.push_back({&figure, creditNature ? -1.0 : 1.0}); }
  void round(std::optional<double> total = std::nullopt) {
    if (figures_.empty()) return;
    const double scale = std::pow(10.0, data::decimalLimit());
    const std::size_t n = figures_.size();
    std::vector<std::int64_t> units(n);  // each figure's own rounding, in units of the last place
    std::vector<double> moved(n);        // how far its own rounding moved it, in units (up: above 0)
    double sum = 0;
    std::int64_t shownSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double figure = figures_[i].second * *figures_[i].first;
      sum += figure;
      units[i] = std::llround(shown(figure) * scale);
      moved[i] = static_cast<double>(units[i]) - figure * scale;
      shownSum += units[i];
    }
    std::int64_t left = std::llround(shown(total ? *total : sum) * scale) - shownSum;
    if (left != 0) {
      const std::int64_t step = left > 0 ? 1 : -1;
      // Up: the figures rounded down the furthest first; down: those rounded up the furthest.
      std::vector<std::size_t> order(n);
      std::iota(order.begin(), order.end(), std::size_t{0});
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return step > 0 ? moved[a] < moved[b] : moved[a] > moved[b];
      });
      for (std::size_t k = 0; k < n && left != 0; ++k, left -= step) units[order[k]] += step;
      units[n - 1] += left;  // only where the books do not add up to `total`: the last takes it
    }
    for (std::size_t i = 0; i < n; ++i)
      *figures_[i].first = shown(figures_[i].second * static_cast<double>(units[i]) / scale);
  }

 private:
  std::vector<std::pair<double*, double>> figures_;
};

struct SpecialRow {
  std::string name;
  std::string typeUuid;
  double value = 0;
};

// An account's row as the statement lists it: what the tree needs of it, and no more, so that a
// book of many accounts holds one small row each while the statement is made.
struct Line {
  std::string name;
  const std::string* node;  // the group node it is listed in (GroupLayout::node), none: under its type
  std::uint32_t type;       // its type's place among the statement's types
  bool creditNature;
  double amount;
};

// Collects a statement's rows from the figures as they are read.
class Lines {
 public:
  Lines(const std::vector<TypeRow>& types, const GroupLayout& layout) : layout_(layout) {
    for (std::uint32_t i = 0; i < types.size(); ++i) typeIndex_.emplace(types[i].uuid, i);
  }
  void add(const AccountFigures& f, double amount) {
    const std::string* node = layout_.node(f.groupUuid);
    const auto type = typeIndex_.find(f.typeUuid);
    // (Neither in a shown group nor of a shown type, it still counts in the rounding of the
    // column, and is then left out.)
    rows_.push_back({f.name, node, type == typeIndex_.end() ? kNoType : type->second, !f.debitNature(), amount});
  }
  std::vector<Line> take() { return std::move(rows_); }

  static constexpr std::uint32_t kNoType = 0xFFFFFFFFu;

 private:
  const GroupLayout& layout_;
  std::unordered_map<std::string, std::uint32_t> typeIndex_;
  std::vector<Line> rows_;
};

struct SectionLayout {
  std::string name;
  std::vector<std::string> masterNames;
};

bool inSection(const SectionLayout& s, const std::string& masterName) {
  for (const auto& m : s.masterNames)
    if (m == masterName) return true;
  return false;
}

// `balances`: the statement's rows balance in the books (the trial balance, the balance sheet).
std::vector<BalanceSheetModel> buildStatement(const std::vector<TypeRow>& types, const GroupLayout& layout,
                                              std::vector<Line> lines, std::vector<SpecialRow> specials,
                                              const std::vector<SectionLayout>& sections, bool balances) {
  // Every row at the business's decimal places, rounded together down the statement (in one
  // nature, Dr positive; see RoundedColumn): each row at its own rounding but the fewest that must
  // move a unit for the statement to add up, each of those within a unit of its own figure (none
  // when the books hold whole units); the totals, made of the rows as shown, add up to the paisa
  // and balance as the books do.
  {
    RoundedColumn column;
    for (SpecialRow& special : specials) column.add(special.value, special.typeUuid == kEquityTypeUuid);
    for (Line& line : lines) column.add(line.amount, line.creditNature);
    column.round(balances ? std::optional<double>(0.0) : std::nullopt);
  }
  std::unordered_map<std::string, GroupDetail> nodes;
  for (const auto& g : layout.subs) nodes[g.uuid] = GroupDetail{g.name, g.typeUuid, g.parentUuid, 0, {}, {}};
  for (const auto& g : layout.tops) nodes[g.uuid] = GroupDetail{g.name, g.typeUuid, std::nullopt, 0, {}, {}};
  std::vector<std::vector<COADetail>> ungrouped(types.size());  // by the type's place
  for (Line& line : lines) {
    COADetail account{std::move(line.name), line.amount};
    if (line.node) {
      GroupDetail& g = nodes[*line.node];
      g.accounts.push_back(std::move(account));
      g.total += line.amount;
    } else if (line.type != Lines::kNoType) {
      ungrouped[line.type].push_back(std::move(account));
    }
  }
  lines.clear();
  lines.shrink_to_fit();
  for (const auto& s : layout.subs) {
    GroupDetail& parent = nodes[*s.parentUuid];
    parent.total += nodes[s.uuid].total;
    parent.subGroups.push_back(std::move(nodes[s.uuid]));
  }
  std::vector<GroupDetail> tops;
  for (const auto& t : layout.tops) tops.push_back(std::move(nodes[t.uuid]));
  for (const auto& s : specials) tops.push_back(GroupDetail{s.name, s.typeUuid, std::nullopt, s.value, {}, {}});

  std::vector<BalanceSheetModel> out;
  for (const auto& section : sections) out.push_back(BalanceSheetModel{section.name, 0, {}});
  // Each node is moved to its place once (a type listed twice gets its groups once), never copied:
  // a group may hold most of the book's accounts.
  std::vector<bool> placed(tops.size(), false);
  for (std::size_t k = 0; k < types.size(); ++k) {
    const TypeRow& type = types[k];
    AccountTypeDetail t{type.name, type.masterName, 0, std::move(ungrouped[k]), {}};
    for (const auto& a : t.accounts) t.total += a.amount;
    for (std::size_t g = 0; g < tops.size(); ++g)
      if (!placed[g] && tops[g].typeUuid == type.uuid) {
        placed[g] = true;
        t.total += tops[g].total;
        t.groups.push_back(std::move(tops[g]));
      }
    for (size_t i = 0; i < sections.size(); ++i)
      if (inSection(sections[i], type.masterName)) {
        out[i].total += t.total;
        out[i].accountTypes.push_back(std::move(t));
        break;
      }
  }
  return out;
}

// The row that balances openings which do not balance each other: on the credit side (under the
// equity type) when the debit openings are the larger, on the debit side (under the asset type)
// when the credit ones are; its amount is positive on the side it stands on.
void addOpeningDifference(std::vector<SpecialRow>& specials, double netDebit) {
  if (netDebit == 0) return;
  if (netDebit > 0)
    specials.push_back({kOpeningDifferenceRow, kEquityTypeUuid, netDebit});
  else
    specials.push_back({kOpeningDifferenceRow, kAssetTypeUuid, -netDebit});
}

const std::vector<SectionLayout>& fiveSections() {
  static const std::vector<SectionLayout> s{{"Equity", {"Equity"}},
                                          {"Liabilities", {"Liabilities"}},
                                          {"Assets", {"Assets"}},
                                          {"Revenue", {"Revenue"}},
                                          {"Expenses", {"Expenses"}}};
  return s;
}

template <class T>
data::Result<T> resultOf(std::string message, T payload) {
  auto r = data::Result<T>::success(std::move(message));
  r.dataClass = std::move(payload);
  return r;
}

// Export rows add up the four amounts of what is folded into them; their side is the nature of
// their account type.
template <class Row, class Folded>
void fold(Row& into, const Folded& folded) {
  into.openingBalance += folded.openingBalance;
  into.closingBalance += folded.closingBalance;
  into.debit += folded.debit;
  into.credit += folded.credit;
}

ExportGroupDetail exportGroup(std::string name, std::string typeUuid, std::optional<std::string> parentUuid,
                              bool isCredit) {
  ExportGroupDetail g;
  g.isCredit = isCredit;
  g.name = std::move(name);
  g.typeUuid = std::move(typeUuid);
  g.parentUuid = std::move(parentUuid);
  return g;
}

}  // namespace

OpeningDifference openingDifferenceOf(const std::vector<BalanceSheetModel>& statement) {
  for (const auto& section : statement)
    for (const auto& type : section.accountTypes)
      for (const auto& g : type.groups)
        if (g.name == kOpeningDifferenceRow)
          return {g.total, g.typeUuid == kAssetTypeUuid ? "Dr" : "Cr"};
  return {};
}

std::int64_t financialYearStartFor(std::int64_t asOn) {
  // The financial year runs 1 April to 31 March: the year of asOn's day starts at midnight of the
  // last 1 April on or before that day.
  const auto day = platform::toLocalDateTime(asOn);
  platform::LocalDateTime start;
  start.year = day.month >= 4 ? day.year : day.year - 1;
  start.month = 4;
  start.day = 1;
  return platform::fromLocalDateTime(start);
}

data::Result<std::vector<BalanceSheetModel>> ReportService::getTrialBalance(std::int64_t from, std::int64_t to) const {
  const std::string business = requireBusinessUuid();
  const auto types = readTypes(TypeScope::all);
  const auto layout = layoutGroups(types);
  // One pass over the postings up to `to`, split at `from`, each account's row taken as it is read.
  Lines lines(types, layout);
  double priorEarnings = 0, netDebit = 0;
  detail::forEachAccountFigures(business, TypeScope::all, from, to, detail::kBeginning, false, [&](const AccountFigures& f) {
    if (f.isIncome()) priorEarnings += f.earning(f.priorAmount());
    netDebit += detail::openingAsDebit(f);
    if (f.isIncome()) {
      if (f.hasPeriod()) lines.add(f, f.periodAmount());
    } else if (f.hasPrior() || f.hasPeriod()) {
      lines.add(f, f.cumulativeAmount());
    }
  });
  const StockFigures stock = shownStock(stockFigures(business, from, to));
  std::vector<SpecialRow> specials{{"Opening Stock", kAssetTypeUuid, stock.opening()},
                                   {"Retain Earning", kEquityTypeUuid, shown(priorEarnings) + stock.earlierGain()}};
  addOpeningDifference(specials, shown(netDebit) + stock.broughtInUpTo());
  return resultOf("Trial Balance sheet ", buildStatement(types, layout, lines.take(), std::move(specials), fiveSections(), true));
}

data::Result<std::vector<BalanceSheetModel>> ReportService::getProfitLossReport(std::int64_t from,
                                                                                std::int64_t to) const {
  const std::string business = requireBusinessUuid();
  const auto types = readTypes(TypeScope::income);
  const auto layout = layoutGroups(types);
  Lines lines(types, layout);
  detail::forEachAccountFigures(business, TypeScope::income, from, to, from, false, [&](const AccountFigures& f) {
    if (f.hasPeriod()) lines.add(f, f.periodAmount());
  });
  const StockFigures stock = shownStock(stockFigures(business, from, to));
  std::vector<SpecialRow> specials{{"Opening Stock", kExpenseTypeUuid, stock.opening()},
                                   {"Less Closing Stock", kExpenseTypeUuid, -(stock.closing - stock.closingBelowZero)}};
  // Stock below zero is not taken off the expenses: its line adds to them, and says so.
  if (stock.closingBelowZero != 0)
    specials.push_back({kStockBelowZeroAddedRow, kExpenseTypeUuid, -stock.closingBelowZero});
  static const std::vector<SectionLayout> sections{{"Revenue", {"Revenue"}}, {"Expenses", {"Expenses"}}};
  return resultOf("Profit sheet ", buildStatement(types, layout, lines.take(), std::move(specials), sections, false));
}

data::Result<std::vector<BalanceSheetModel>> ReportService::getBalanceSheetWithGroups(std::int64_t asOn) const {
  const std::string business = requireBusinessUuid();
  const std::int64_t yearStart = financialYearStartFor(asOn);
  const auto types = readTypes(TypeScope::position);
  const auto layout = layoutGroups(types);
  // One pass over the postings up to asOn, split at the year's start: balance-sheet accounts
  // take everything, revenue and expense accounts make the two earnings rows.
  Lines lines(types, layout);
  double periodEarnings = 0, priorEarnings = 0, netDebit = 0;
  detail::forEachAccountFigures(business, TypeScope::all, yearStart, asOn, detail::kBeginning, false, [&](const AccountFigures& f) {
    if (f.isIncome()) {
      periodEarnings += f.earning(f.periodAmount());
      priorEarnings += f.earning(f.priorAmount());
    }
    netDebit += detail::openingAsDebit(f);
    if (!f.isIncome() && (f.hasPrior() || f.hasPeriod())) lines.add(f, f.cumulativeAmount());
  });
  const StockFigures stock = shownStock(stockFigures(business, yearStart, asOn));
  const double currentYear = shown(periodEarnings) - stock.opening() + stock.closing;
  const double retained = shown(priorEarnings) + stock.earlierGain();
  std::vector<SpecialRow> specials{{"Closing Stock", kAssetTypeUuid, stock.closing - stock.closingBelowZero}};
  if (stock.closingBelowZero != 0) specials.push_back({kStockBelowZeroRow, kAssetTypeUuid, stock.closingBelowZero});
  specials.push_back({"Retain Earning", kEquityTypeUuid, retained});
  specials.push_back({"Current year earning", kEquityTypeUuid, currentYear});
  addOpeningDifference(specials, shown(netDebit) + stock.broughtInUpTo());
  static const std::vector<SectionLayout> sections{{"Equity & Liabilities", {"Equity", "Liabilities"}},
                                                 {"Assets", {"Assets"}}};
  return resultOf("Balance sheet ", buildStatement(types, layout, lines.take(), std::move(specials), sections, true));
}

data::Result<std::vector<TrialBalanceExport>> ReportService::getTrialBalanceExport(std::int64_t from,
                                                                                   std::int64_t to) const {
  const std::string business = requireBusinessUuid();
  const auto figures = detail::accountFigures(business, TypeScope::all, from, to, detail::kBeginning);
  const auto types = readTypes(TypeScope::all);
  const auto layout = layoutGroups(types);

  std::unordered_map<std::string, bool> creditNature;  // by type uuid
  for (const auto& t : types) creditNature[t.uuid] = !isDebitNature(t.masterCode);
  // Every account's row and the special rows, first as the books have them.
  std::vector<ExportCOADetail> accounts;
  accounts.reserve(figures.size());
  // The accounts' openings (Dr positive) dated before the period and within it.
  double openingsBefore = 0, openingsWithin = 0;
  for (const auto& f : figures) {
    ExportCOADetail a = exportAccount(f);
    const double signedOpening = f.debitNature() ? f.opening : -f.opening;
    if (f.openingWhen == detail::OpeningWhen::before) openingsBefore += signedOpening;
    if (f.openingWhen == detail::OpeningWhen::within) openingsWithin += signedOpening;
    a.groupUuid = f.groupUuid;
    a.typeUuid = f.typeUuid;
    accounts.push_back(std::move(a));
  }
  // The stock carried in opens the period and the opening stock brought in within it is its
  // movement; the earlier earnings (revenue less expenses before the period, with what the stock
  // added to them) stand in "Retain Earning" only, opening and closing alike. Stock is of a debit
  // nature and earnings of a credit nature: a negative stock or an earlier loss shows on the other
  // side.
  const StockFigures stock = shownStock(stockFigures(business, from, to));
  std::vector<ExportGroupDetail> specials;
  {
    ExportGroupDetail row = exportGroup("Opening Stock", kAssetTypeUuid, std::nullopt, false);
    row.openingBalance = stock.before;
    (stock.broughtInWithin >= 0 ? row.debit : row.credit) = std::abs(stock.broughtInWithin);
    specials.push_back(std::move(row));
  }
  {
    ExportGroupDetail row = exportGroup("Retain Earning", kEquityTypeUuid, std::nullopt, true);
    row.openingBalance = shown(detail::earningsOf(figures, &AccountFigures::priorAmount)) + stock.earlierGain();
    specials.push_back(std::move(row));
  }
  // The difference in opening balances opens at what the openings dated before the period leave
  // unbalanced and closes at what those dated up to its end leave; the openings dated within the
  // period are its movement, on the other side from theirs.
  const double before = shown(openingsBefore) + stock.broughtInBefore;
  const double within = shown(openingsWithin) + stock.broughtInWithin;
  const double netDebit = before + within;
  if (!isZeroShown(netDebit) || !isZeroShown(before) || !isZeroShown(within)) {
    const bool onCredit = !isZeroShown(netDebit) ? netDebit > 0 : before > 0;
    ExportGroupDetail row = exportGroup(kOpeningDifferenceRow, onCredit ? kEquityTypeUuid : kAssetTypeUuid,
                                        std::nullopt, onCredit);
    (within > 0 ? row.credit : row.debit) = std::abs(within);
    row.openingBalance = onCredit ? before : -before;
    specials.push_back(std::move(row));
  }

  // Then at the business's decimal places, each column rounded together (see RoundedColumn): a row
  // is at its own rounding but the fewest that must move a unit, each within a unit of its own
  // figure (none when the books hold whole units), and each column adds up to its rounded total,
  // so the opening and closing columns balance and the debits equal the credits as they do in the
  // books.
  {
    RoundedColumn opening, debit, credit;
    for (auto& r : specials) {
      opening.add(r.openingBalance, r.isCredit);
      debit.add(r.debit, false);
      credit.add(r.credit, false);
    }
    for (auto& a : accounts) {
      opening.add(a.openingBalance, a.isCredit);
      debit.add(a.debit, false);
      credit.add(a.credit, false);
    }
    double debits = 0;
    for (const auto& a : accounts) debits += a.debit;
    for (const auto& r : specials) debits += r.debit;
    // The openings balance, and the period's debits equal its credits: so they are shown.
    opening.round(0.0);
    debit.round(debits);
    credit.round(debits);
    auto close = [](auto& r) { r.closingBalance = shown(r.openingBalance + (r.isCredit ? r.credit - r.debit : r.debit - r.credit)); };
    for (auto& a : accounts) close(a);
    for (auto& r : specials) close(r);
  }

  std::unordered_map<std::string, ExportGroupDetail> nodes;
  for (const auto& g : layout.subs)
    nodes[g.uuid] = exportGroup(g.name, g.typeUuid, g.parentUuid, creditNature[g.typeUuid]);
  for (const auto& g : layout.tops)
    nodes[g.uuid] = exportGroup(g.name, g.typeUuid, std::nullopt, creditNature[g.typeUuid]);
  std::unordered_map<std::string, std::vector<ExportCOADetail>> ungrouped;  // by type uuid
  for (auto& a : accounts) {
    if (const std::string* node = layout.node(a.groupUuid)) {
      ExportGroupDetail& g = nodes[*node];
      fold(g, a);
      g.accounts.push_back(std::move(a));
    } else {
      ungrouped[*a.typeUuid].push_back(std::move(a));
    }
  }
  // Sub-groups count in their parent's figures and are listed under it with their accounts.
  for (const auto& sub : layout.subs) {
    ExportGroupDetail& parent = nodes[*sub.parentUuid];
    fold(parent, nodes[sub.uuid]);
    parent.subGroups.push_back(std::move(nodes[sub.uuid]));
  }
  std::vector<ExportGroupDetail> tops;
  for (const auto& t : layout.tops) tops.push_back(std::move(nodes[t.uuid]));
  for (auto& r : specials) tops.push_back(std::move(r));

  std::vector<TrialBalanceExport> out;
  for (const auto& section : fiveSections()) {
    out.emplace_back();
    out.back().name = section.name;
  }
  for (const TypeRow& type : types) {
    ExportTypeDetail t;
    t.name = type.name;
    t.masterName = type.masterName;
    t.isCredit = !isDebitNature(type.masterCode);
    t.accounts = std::move(ungrouped[type.uuid]);
    for (const auto& a : t.accounts) fold(t, a);
    for (const auto& g : tops)
      if (g.typeUuid == type.uuid) {
        fold(t, g);
        t.groups.push_back(g);
      }
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i].name == type.masterName) {
        out[i].debit += t.debit;
        out[i].credit += t.credit;
        out[i].openingBalance += t.openingBalance;
        out[i].types.push_back(std::move(t));
        break;
      }
  }
  return resultOf("Trial Balance export ", std::move(out));
}

}  // namespace kv::ledger
