/*
 * Lays out the balance sheet, the profit and loss account and the trial balance as worksheets,
 * from section trees that were totalled beforehand. The three sheet builders share one shape: no
 * sections gives back an untouched sheet, otherwise heading rows 1 to 5 come first, column heads
 * in rows 6 and 7, and the body from row 8. A running row number moves down the body, and column
 * widths are set last because they need the final row. Numeric writes count rows from 1 and
 * columns from 0, so (7, 0) is cell A7. One StatementAmounts made from the page's decimal places
 * decides both what counts as zero and how a figure is printed, so a row is dropped by the same
 * rounding that would have shown it as zero.
 */
#include "reports/statement_workbooks.h"

#include <algorithm>
#include <cmath>

#include "data/codes.h"
#include "data/session.h"

namespace kv::app::reports {

using ledger::AccountTypeDetail;
using ledger::BalanceSheetModel;
using ledger::GroupDetail;
using ledger::TrialBalanceExport;

namespace {

using Amounts = StatementAmounts;

// Indent is the nesting depth: callers raise it by one for each level below the type.
CellStyle style(std::string name, bool bold = false, bool italic = false, int indent = 0) {
  CellStyle s;
  s.name = std::move(name);
  s.bold = bold;
  s.italic = italic;
  s.indent = indent;
  return s;
}

// Works on its own copy, so the style passed in keeps its alignment and can be used again.
CellStyle withAlign(CellStyle s, Align a) {
  s.align = a;
  return s;
}

// Rows 1 to 5 merged across the sheet's columns: name, address, tax number, title, period.
void writeHeading(Sheet& sheet, const WorkbookHeading& heading, const std::string& title, const std::string& period,
                  const CellStyle& centred, bool boldName, const std::string& lastColumn) {
  // The order is the row order: entry row - 1 lands in the given row, so the title must stay
  // fourth for the bold rule below.
  const std::vector<std::string> texts{heading.businessName, heading.address, heading.taxNumber, title, period};
  for (int row = 1; row <= 5; ++row) {
    CellStyle s = centred;
    // Overwrites whatever weight the centred style came with. The title in row 4 is bold on each
    // sheet, the business name just where the caller asks for it.
    s.bold = row == 4 || (row == 1 && boldName);
    sheet.write(row, 0, texts[static_cast<std::size_t>(row - 1)], s);
    sheet.merge("A" + std::to_string(row) + ":" + lastColumn + std::to_string(row));
  }
}

// ---- Balance sheet ----

struct SideStyles {
  // The order of these members matters: sideStyles fills them by position, and as they share one
  // type the compiler would not notice two being swapped.
  CellStyle type, typeAccount, group, groupAccount, subGroup, subGroupAccount;
};

// Both sides get the same weights and indents and differ in the style names alone. The list must
// follow the member order of SideStyles.
SideStyles sideStyles(bool assets) {
  auto named = [&](const char* left, const char* right) { return std::string(assets ? right : left); };
  return {style(named("AccountTypeStyle", "assetsAccountTypeStyle"), true),
          style(named("AccountTypeCOAStyle", "assetsAccountTypeCOAStyle"), true, false, 1),
          style(named("groupStyle", "assetsGroupStyle"), true, false, 1),
          style(named("groupChartOfAccount", "assetsGroupChartOfAccount"), false, false, 2),
          style(named("subGroupStyle", "assetsSubGroupStyle"), true, false, 2),
          style(named("subGroupChartOfAccount", "assetsSubGroupChartOfAccount"), false, false, 3)};
}

// One half of the balance sheet: names in nameCol and amounts in the column to its right. Each
// half counts its own rows from 8, so the two run down side by side without affecting each other.
// The sheet and the amounts are held by reference and must outlive the object.
class BalanceSheetSide {
 public:
  BalanceSheetSide(Sheet& sheet, int nameCol, bool withLedgers, const Amounts& amounts, bool assets)
      : sheet_(sheet), nameCol_(nameCol), withLedgers_(withLedgers), amounts_(amounts), styles_(sideStyles(assets)) {}

  // The row-7 heads and the side's rows from row 8; returns the side's next free row.
  int build(const BalanceSheetModel& section) {
    CellStyle bold;
    bold.bold = true;
    sheet_.write(7, nameCol_, section.name, bold);
    sheet_.write(7, nameCol_ + 1, "Amount", bold);
    // The rows under a type or a group add up to its total. A node with rows under it (shown
    // groups or sub-groups, or its ledgers with the ledgers) leaves its amount to them; a ledger in
    // none of the groups shown beside it is listed in a row of its own, with the ledgers or
    // without.
    for (const AccountTypeDetail& type : section.accountTypes) {
      // With a type of 500 made of a group of 300 and an ungrouped ledger of 200, and no ledgers
      // asked for, both flags are true: the type's amount stays blank and the rows 200 and 300
      // stand for it. Without a shown group, ledgers is false here and the type prints 500 itself.
      const bool groups = anyShown(type.groups);
      const bool ledgers = withLedgers_ ? anyShownAccount(type.accounts) : groups && anyShownAccount(type.accounts);
      std::string amount;
      // A type row is written even at a zero total, and then prints its zero although rows may
      // follow, as with groups of 100 and -100 that cancel out.
      if (amounts_.isZero(type.total) || !(groups || ledgers)) amount = amounts_.text(type.total);
      entry(type.name, amount, styles_.type);
      if (ledgers) accounts(type.accounts, styles_.typeAccount);
      for (const GroupDetail& group : type.groups) {
        // Skips the group together with its sub-groups and ledgers. What is left out sums to zero
        // at the shown decimal places, so the rows beside it still make up the type.
        if (amounts_.isZero(group.total)) continue;
        const bool subs = anyShown(group.subGroups);
        // Same rule as for a type: without the ledgers, a group's own ledgers appear just when
        // sub-groups are shown next to them, since the blank group amount must be covered by the
        // rows below.
        const bool own = withLedgers_ ? anyShownAccount(group.accounts) : subs && anyShownAccount(group.accounts);
        entry(group.name, subs || own ? std::string() : amounts_.text(group.total), styles_.group);
        if (own) accounts(group.accounts, styles_.groupAccount);
        for (const GroupDetail& sub : group.subGroups) {
          if (amounts_.isZero(sub.total)) continue;
          // Sub-groups are the deepest level, so no sibling rows can leave part of the total
          // uncovered and the ledgers depend on withLedgers alone.
          const bool subOwn = withLedgers_ && anyShownAccount(sub.accounts);
          entry(sub.name, subOwn ? std::string() : amounts_.text(sub.total), styles_.subGroup);
          if (subOwn) accounts(sub.accounts, styles_.subGroupAccount);
        }
      }
    }
    return row_;
  }

 private:
  bool anyShown(const std::vector<GroupDetail>& groups) const {
    return std::any_of(groups.begin(), groups.end(), [&](const GroupDetail& g) { return !amounts_.isZero(g.total); });
  }
  bool anyShownAccount(const std::vector<ledger::COADetail>& list) const {
    return std::any_of(list.begin(), list.end(), [&](const auto& a) { return !amounts_.isZero(a.amount); });
  }
  void accounts(const std::vector<ledger::COADetail>& list, const CellStyle& s) {
    for (const auto& account : list)
      if (!amounts_.isZero(account.amount)) entry(account.coaName, amounts_.text(account.amount), s);
  }
  void entry(const std::string& name, const std::string& amount, const CellStyle& s) {
    sheet_.write(row_, nameCol_, name, s);
    sheet_.write(row_, nameCol_ + 1, amount, withAlign(CellStyle{}, Align::right));
    ++row_;
  }

  Sheet& sheet_;
  int nameCol_;
  bool withLedgers_;
  const Amounts& amounts_;
  SideStyles styles_;
  // The first row under the heads in row 7; build returns 8 if the section has no account types.
  int row_ = 8;
};

// ---- Profit and loss ----

class ProfitLossWriter {
 public:
  // Writes the account in three columns: labels in A, the details' amounts in B and the amounts of
  // the main lines in C. The gross profit found by the trading block is carried in c_ to the
  // income block, so the trading block has to run first.
  ProfitLossWriter(Sheet& sheet, bool withLedgers, const Amounts& amounts)
      : sheet_(sheet), withLedgers_(withLedgers), amounts_(amounts) {}

  void body(const std::vector<BalanceSheetModel>& sections) {
    // Kept for the two blocks, which search the whole list again; the list must stay alive while
    // body runs.
    sections_ = &sections;
    // Direct income is summed over a section before its blocks start, because the trading block
    // adds it to revenue; it therefore counts even when it stands after the revenue type in that
    // section. The revenue type sets off the trading block and the indirect income type the income
    // block, so a list lacking one of them gets no such block.
    for (const BalanceSheetModel& section : sections) {
      for (const AccountTypeDetail& type : section.accountTypes)
        if (type.name == "Direct Income") directIncome_ += type.total;
      for (const AccountTypeDetail& type : section.accountTypes) {
        if (type.name == "Revenue Account") tradingAccount();
        if (type.name == "Indirect Income") incomeStatement();
      }
    }
  }
  int nextRow() const { return row_; }

 private:
  enum class LineKind { revenue, directExpense, indirectIncome, indirectExpense, grossProfit, netProfit };

  void tradingAccount() {
    blockHead("Trading Account:");
    // Goes through the sections anew because the direct expense may lie in another section than
    // the revenue that started the block. Revenue has to come before the direct expense, as the
    // gross profit uses a_ as it stands by then.
    for (const BalanceSheetModel& section : *sections_) {
      for (const AccountTypeDetail& type : section.accountTypes) {
        if (type.name == "Revenue Account") {
          // For example revenue 1000 and direct income 50 make A 1050; with a direct expense of
          // 600 the gross profit C is 450.
          a_ = type.total + directIncome_;
          line(LineKind::revenue, type.name, a_);
          if (withLedgers_) {
            details(type);
            // Direct income is part of the revenue figure above, so it is listed among that line's
            // details by its total.
            for (const BalanceSheetModel& s : *sections_)
              for (const AccountTypeDetail& t : s.accountTypes)
                if (t.name == "Direct Income") detail(t.name, t.total, style("titleStyle", true, false, 1));
          }
        } else if (type.name == "Direct Expense") {
          b_ = type.total;
          line(LineKind::directExpense, type.name, b_);
          if (withLedgers_) details(type);
          c_ = a_ - b_;
          line(LineKind::grossProfit, type.name, c_);
          // An empty row that parts the trading account from the block after it.
          for (int col = 0; col < 3; ++col) sheet_.write(row_, col, "");
          ++row_;
        }
      }
    }
  }

  void incomeStatement() {
    blockHead("Income Statement :");
    for (const BalanceSheetModel& section : *sections_) {
      for (const AccountTypeDetail& type : section.accountTypes) {
        if (type.name == "Indirect Income") {
          d_ = type.total;
          line(LineKind::indirectIncome, type.name, d_);
          if (withLedgers_) details(type);
        } else if (type.name == "Indirect Expense") {
          e_ = type.total;
          line(LineKind::indirectExpense, type.name, e_);
          if (withLedgers_) details(type);
          // Continuing the figures of the trading block: C 450, indirect income 30 and indirect
          // expense 100 give a net profit of 380. A loss comes out negative.
          line(LineKind::netProfit, type.name, c_ + d_ - e_);
        }
      }
    }
  }

  void blockHead(const std::string& title) {
    CellStyle s = style("", true, true);
    s.bottom = Line::thin;
    sheet_.write(row_, 0, title, s);
    sheet_.write(row_, 1, "");
    sheet_.write(row_, 2, "");
    ++row_;
  }

  // One line of the account: its label in A, its amount in C.
  void line(LineKind kind, const std::string& typeName, double amount) {
    std::string label;
    // The letters appear just with the ledgers, where they tie each line to the formulas in the
    // two profit labels. In that mode the expense and indirect lines take the type's own name;
    // otherwise the labels are fixed.
    switch (kind) {
      case LineKind::revenue:
        label = withLedgers_ ? "Revenue (A)" : "Revenue";
        break;
      case LineKind::directExpense:
        label = withLedgers_ ? typeName + " (B)" : "Direct Expense";
        break;
      case LineKind::indirectIncome:
        label = withLedgers_ ? typeName + " (D)" : "Indirect Income";
        break;
      case LineKind::indirectExpense:
        label = withLedgers_ ? typeName + " (E)" : "Indirect Expense";
        break;
      case LineKind::grossProfit:
        label = withLedgers_ ? "Gross Profit (C=A-B)" : "Gross Profit";
        break;
      case LineKind::netProfit:
        label = withLedgers_ ? "Net Profit (C+D-E)" : "Net Profit";
        break;
    }
    const bool result = kind == LineKind::grossProfit || kind == LineKind::netProfit;
    CellStyle labelStyle = style("", true, false, result ? 2 : 0);
    CellStyle amountStyle;
    amountStyle.bold = true;
    CellStyle middle;
    // With the ledgers, column B holds detail amounts, so its cell gets the same rules as C and
    // the line runs under both columns. Without them B is empty and just the amounts of the two
    // results are ruled.
    if (withLedgers_) {
      if (!result) {
        middle.bottom = amountStyle.bottom = Line::thin;
      } else if (kind == LineKind::grossProfit) {
        middle.top = amountStyle.top = Line::thin;
        middle.bottom = amountStyle.bottom = Line::double_;
      } else {
        middle.top = amountStyle.top = Line::thick;
        middle.bottom = amountStyle.bottom = Line::thick;
      }
    } else if (kind == LineKind::grossProfit) {
      amountStyle.top = Line::thin;
    } else if (kind == LineKind::netProfit) {
      amountStyle.top = Line::thin;
      amountStyle.bottom = Line::double_;
    }
    sheet_.write(row_, 0, label, labelStyle);
    sheet_.write(row_, 1, "", middle);
    sheet_.write(row_, 2, amounts_.text(amount), amountStyle);
    ++row_;
  }

  // Puts the amount in B and leaves C blank, so that C holds the amounts of main lines alone.
  void detail(const std::string& name, double amount, const CellStyle& s) {
    sheet_.write(row_, 0, name, s);
    sheet_.write(row_, 1, amounts_.text(amount));
    sheet_.write(row_, 2, "");
    ++row_;
  }

  void accounts(const std::vector<ledger::COADetail>& list) {
    const CellStyle s = style("chartOfAccountStyle", false, true, 1);
    for (const auto& account : list)
      if (!amounts_.isZero(account.amount)) detail(account.coaName, account.amount, s);
  }

  // Group totals and the ledgers inside them both go to column B, so B must not be summed: a group
  // of 300 with one ledger of 300 shows the figure twice. A group of zero total loses its own row
  // but its ledgers and sub-groups are still visited, while a zero sub-group is left out with its
  // ledgers.
  void details(const AccountTypeDetail& type) {
    const CellStyle group = style("groupStyle", false, false, 1);
    accounts(type.accounts);
    for (const GroupDetail& g : type.groups) {
      if (!amounts_.isZero(g.total)) detail(g.name, g.total, group);
      accounts(g.accounts);
      for (const GroupDetail& sub : g.subGroups) {
        if (amounts_.isZero(sub.total)) continue;
        detail(sub.name, sub.total, group);
        accounts(sub.accounts);
      }
    }
  }

  Sheet& sheet_;
  bool withLedgers_;
  const Amounts& amounts_;
  const std::vector<BalanceSheetModel>* sections_ = nullptr;
  int row_ = 8;
  // Running figures named after the letters in the labels: A revenue with direct income, B direct
  // expense, C gross profit, D indirect income, E indirect expense.
  double directIncome_ = 0, a_ = 0, b_ = 0, c_ = 0, d_ = 0, e_ = 0;
};

// The profit and loss account in the five account types the writer knows. A book whose
// sections hold one type each ("Revenue", "Expenses", as new business databases have) gets them
// from its groups: the groups named "Indirect …" make the indirect income or expense, the rest
// of the type (its other groups, the stock rows and its ungrouped accounts) the revenue or the
// direct expense. Types that already carry one of the five names stay as they are.
std::vector<BalanceSheetModel> profitLossLines(const std::vector<BalanceSheetModel>& sections) {
  // These names must match the ones ProfitLossWriter compares with, letter for letter; a type
  // under another name is passed over there.
  static const std::vector<std::string> known{"Revenue Account", "Direct Income", "Direct Expense", "Indirect Income",
                                              "Indirect Expense"};
  std::vector<BalanceSheetModel> out;
  for (const BalanceSheetModel& section : sections) {
    BalanceSheetModel lines{section.name, section.total, {}};
    const bool revenue = section.name == "Revenue";
    for (const AccountTypeDetail& type : section.accountTypes) {
      // Types of a section that is neither "Revenue" nor "Expenses" are also passed on untouched,
      // as nothing tells which side they belong to.
      if (std::find(known.begin(), known.end(), type.name) != known.end() ||
          (!revenue && section.name != "Expenses")) {
        lines.accountTypes.push_back(type);
        continue;
      }
      // Totals start at 0 and are rebuilt from the parts, since the type's own total covers both
      // lines. Ungrouped accounts of 100 with groups "Purchases" 200 and "Indirect Expenses" 40
      // become a direct expense of 300 and an indirect one of 40.
      AccountTypeDetail direct{revenue ? "Revenue Account" : "Direct Expense", type.masterName, 0, type.accounts, {}};
      AccountTypeDetail indirect{revenue ? "Indirect Income" : "Indirect Expense", type.masterName, 0, {}, {}};
      for (const auto& account : type.accounts) direct.total += account.amount;
      for (const GroupDetail& group : type.groups) {
        // True just when the name begins with "Indirect", with that capital; the word further on
        // in a name leaves the group in the direct line.
        AccountTypeDetail& line = group.name.rfind("Indirect", 0) == 0 ? indirect : direct;
        line.groups.push_back(group);
        line.total += group.total;
      }
      // Both lines are added even when one is empty, because the writer starts its blocks on
      // meeting "Revenue Account" and "Indirect Income"; without an empty indirect income there
      // would be no net profit line. Direct goes first so that the gross profit is known by then.
      lines.accountTypes.push_back(std::move(direct));
      lines.accountTypes.push_back(std::move(indirect));
    }
    out.push_back(std::move(lines));
  }
  return out;
}

// ---- Trial balance ----

// A balance without its sign followed by the side it lies on ("250.00Cr"); zero has no side.
std::string sidedBalance(double balance, bool creditNature, const Amounts& amounts) {
  // Tested on the rounded value, so a remainder too small to print gets no side either.
  if (amounts.isZero(balance)) return amounts.text(0.0);
  const bool above = balance > 0;
  // A positive balance lies on the account's natural side and a negative one on the other: 250 is
  // Cr for a credit account and Dr for a debit one, -250 the reverse.
  const char* side = creditNature == above ? "Cr" : "Dr";
  return amounts.text(std::fabs(balance)) + side;
}

}  // namespace

// Compares after rounding, so leftovers of floating-point sums below the shown places count as
// zero.
bool StatementAmounts::isZero(double amount) const { return data::roundToDecimalPlaces(amount, places) == 0.0; }

std::string StatementAmounts::text(double amount) const {
  // Hands over a plain 0.0 for such leftovers, so that a tiny negative cannot bring its minus sign
  // into the text.
  return data::doubleString(isZero(amount) ? 0.0 : amount, places);
}

WorkbookHeading WorkbookHeading::ofSelectedBusiness() {
  const data::SessionValues s = data::session();
  // Turns an absent value into empty text, so the heading keeps its five rows whatever the
  // business has filled in.
  auto text = [](const std::optional<std::string>& v) { return v.value_or(std::string()); };
  WorkbookHeading h;
  h.businessName = text(s.selectedBusiness.business_name);
  const auto& a = s.businessAddress;
  h.address = text(a.address1) + " " + text(a.city) + " " + text(a.state) + " " +
              (a.pincode ? std::to_string(*a.pincode) : std::string());
  const std::string gstin = text(s.selectedBusiness.gstin);
  // An empty GSTIN falls back to the PAN just as an absent one does.
  h.taxNumber = !gstin.empty() ? gstin : text(s.selectedBusiness.pan);
  return h;
}

Sheet balanceSheetSheet(const std::vector<BalanceSheetModel>& sections, bool withLedgers, const StatementPage& page) {
  Sheet sheet;
  if (sections.empty()) return sheet;
  const Amounts amounts{page.decimalPlaces};
  // A balance sheet stands at one date, so the period row takes page.from alone.
  writeHeading(sheet, page.heading, "Balance Sheet", page.from, withAlign(style("titleStyle"), Align::center),
               false, "D");
  for (int col = 0; col < 4; ++col) sheet.write(6, col, "");

  // The first body row, kept for a side whose section is absent so that the total row can still be
  // placed.
  int left = 8, right = 8;
  for (const BalanceSheetModel& section : sections) {
    if (section.name == "Equity & Liabilities")
      left = BalanceSheetSide(sheet, 0, withLedgers, amounts, false).build(section);
    else if (section.name == "Assets")
      right = BalanceSheetSide(sheet, 2, withLedgers, amounts, true).build(section);
  }

  // Both totals share one row below the longer side: with next free rows 12 and 15 they stand in
  // row 17, after two blank rows.
  const int t = std::max(left, right) + 2;
  CellStyle bold;
  bold.bold = true;
  const CellStyle boldRight = withAlign(bold, Align::right);
  sheet.write(t, 0, "Total", bold);
  // The totals go by position while the sides above go by name, so the list must hold the equity
  // and liabilities first and the assets second. With one section the right total is blank.
  sheet.write(t, 1, amounts.text(sections[0].total), boldRight);
  sheet.write(t, 2, "Total", bold);
  sheet.write(t, 3, sections.size() > 1 ? amounts.text(sections[1].total) : std::string(), boldRight);

  const std::string last = std::to_string(t);
  // Starting below the merged heading keeps a long business name or address from widening the
  // columns.
  sheet.fitColumns(Range::parse("A7:A" + last));
  sheet.fitColumns(Range::parse("C7:C" + last));
  sheet.fitColumns(Range::parse("B8:B" + last));
  sheet.fitColumns(Range::parse("D8:D" + last));
  sheet.border("A7:D7", Edge::allEdges);
  sheet.border("A7:C" + last, Edge::left);
  sheet.border("D7:D" + last, Edge::left | Edge::right);
  sheet.border("A" + last + ":D" + last, Edge::allEdges);
  return sheet;
}

Sheet profitLossSheet(const std::vector<BalanceSheetModel>& sections, bool withLedgers, const StatementPage& page) {
  Sheet sheet;
  if (sections.empty()) return sheet;
  const Amounts amounts{page.decimalPlaces};
  writeHeading(sheet, page.heading, "Profit & Loss A/c", "From " + page.from + " to " + page.to,
               withAlign(style("style1"), Align::center), true, "C");
  for (int col = 0; col < 3; ++col) sheet.write(6, col, "");
  CellStyle head = withAlign(style("headerStyle", true), Align::center);
  sheet.write("A7", "Particular", head);
  sheet.write("B7", "Amount(in Rs)", head);
  sheet.merge("B7:C7");
  sheet.border("A7:C7", Edge::allEdges, Line::thick);

  // The writer knows just the five type names, so it is given the regrouped lines and not the
  // sections as they came.
  ProfitLossWriter writer(sheet, withLedgers, amounts);
  const std::vector<BalanceSheetModel> lines = profitLossLines(sections);
  writer.body(lines);

  // This is one past the last written row, so the ranges below take in one empty row at the end.
  // Alignment is set here for B and C at once because the writer's cells carry none.
  const std::string n = std::to_string(writer.nextRow());
  sheet.fitColumns(Range::parse("A8:C" + n));
  sheet.align(Range::parse("B8:C" + n), Align::right);
  return sheet;
}

Sheet trialBalanceSheet(const std::vector<TrialBalanceExport>& sections, bool withLedgers, const StatementPage& page) {
  Sheet sheet;
  if (sections.empty()) return sheet;
  const Amounts amounts{page.decimalPlaces};
  writeHeading(sheet, page.heading, "Trail Balance", page.from + " to " + page.to,
               withAlign(style("style1"), Align::center), true, "E");
  const CellStyle head = style("headerStyle", true);
  sheet.write("A6", "Particular", head);
  sheet.write("B6", "Openning Balance", head);
  sheet.write("C6", "Transaction", head);
  // "Transaction" spans the Debit and Credit heads that stand under it in row 7.
  sheet.merge("C6:D6");
  sheet.write("E6", "Closing Balance", head);
  sheet.write("A7", "");
  sheet.write("B7", "");
  sheet.write("E7", "");
  sheet.write("C7", "Debit", head);
  sheet.write("D7", "Credit", head);

  const CellStyle typeStyle = style("accountTypeStyle", true);
  // Italics mark the lowest level shown: groups and sub-groups without the ledgers, the ledger
  // rows with them.
  const CellStyle groupStyle = style("style2", false, !withLedgers, 1);
  const CellStyle subGroupStyle = style("subGroupStyle", false, !withLedgers, 2);
  const CellStyle accountStyle = style("chartOfAccountStyle", false, true, 2);
  const CellStyle subGroupAccountStyle = style("subGroupChartOfAccount", false, true, 3);
  int row = 8;
  // A row is written when any of its four figures shows at the decimal places, so that the
  // opening column adds up as the closing one does (a row can open at an amount and close at zero).
  auto shows = [&](const auto& r) {
    return !(amounts.isZero(r.openingBalance) && amounts.isZero(r.debit) && amounts.isZero(r.credit) &&
             amounts.isZero(r.closingBalance));
  };
  // Takes a type, group, sub-group or ledger alike, as they share the four figures and the credit
  // flag. It leaves row where it is, so the caller can still underline the line and must then move
  // on itself.
  auto amountRow = [&](const std::string& name, const auto& r, const CellStyle& s) {
    sheet.write(row, 0, name, s);
    sheet.write(row, 1, sidedBalance(r.openingBalance, r.isCredit, amounts));
    sheet.write(row, 2, amounts.text(r.debit));
    sheet.write(row, 3, amounts.text(r.credit));
    sheet.write(row, 4, sidedBalance(r.closingBalance, r.isCredit, amounts));
  };
  auto accountRows = [&](const std::vector<ledger::ExportCOADetail>& list, const CellStyle& s) {
    for (const auto& a : list) {
      if (!shows(a)) continue;
      amountRow(a.name, a, s);
      ++row;
    }
  };
  // Used for its columns alone, B to E; underline puts in the current row.
  const Range figures{0, 1, 0, 4};
  // Has to be called before row is advanced, or it would mark the next line.
  auto underline = [&](bool bold) {
    const Range r{row, figures.firstCol, row, figures.lastCol};
    sheet.border(r, Edge::bottom);
    if (bold) sheet.setBold(r);
  };
  // Openings that do not balance come as the export's "Difference in Opening Balances" row under
  // the equity or the asset type: it is written like a group, with its side. Every group the
  // statement shows is written with its sub-groups, and with the ledgers every ledger under them.
  for (const TrialBalanceExport& section : sections) {
    for (const auto& type : section.types) {
      if (shows(type)) {
        amountRow(type.name, type, typeStyle);
        underline(true);
        ++row;
      }
      // A ledger in none of the type's groups is listed in a row of its own, with the ledgers or
      // without, so that the rows under a type add up to it.
      accountRows(type.accounts, accountStyle);
      // Hiding a row does not hide what is under it: each level is tested on its own figures, so
      // ledgers that cancel out within a group still appear when the ledgers are asked for.
      for (const auto& group : type.groups) {
        if (shows(group)) {
          amountRow(group.name, group, groupStyle);
          if (withLedgers) underline(false);
          ++row;
        }
        if (withLedgers) accountRows(group.accounts, accountStyle);
        for (const auto& sub : group.subGroups) {
          if (shows(sub)) {
            amountRow(sub.name, sub, subGroupStyle);
            ++row;
          }
          if (withLedgers) accountRows(sub.accounts, subGroupAccountStyle);
        }
      }
    }
  }

  // Summed from the sections' own debit and credit and not from the written rows, where a group
  // and its ledgers would count the same amount twice.
  double debit = 0, credit = 0;
  for (const TrialBalanceExport& section : sections) {
    debit += section.debit;
    credit += section.credit;
  }
  CellStyle bold;
  bold.bold = true;
  // The total takes the row right after the last body row, without a gap, and also ends the ranges
  // below.
  const int g = row;
  sheet.write(g, 0, "Grand Total", bold);
  sheet.write(g, 1, "");
  sheet.write(g, 2, amounts.text(debit) + " ", bold);
  sheet.write(g, 3, amounts.text(credit) + " ", bold);
  sheet.write(g, 4, "");
  const std::string last = std::to_string(g);
  sheet.border("A" + last, Edge::left);
  sheet.border("E" + last, Edge::right);
  sheet.border("A" + last + ":E" + last, Edge::top | Edge::bottom);

  sheet.fitColumns(Range::parse("A6:A" + last));
  // C and D start at row 7 so that the merged "Transaction" head in row 6 does not set the width
  // of C; B and E have their heads in row 6 and start there.
  for (const char* column : {"B6:B", "C7:C", "D7:D", "E6:E"}) {
    const Range r = Range::parse(column + last);
    sheet.align(r, Align::right);
    sheet.fitColumns(r);
  }

  sheet.border("A6:E6", Edge::allEdges);
  sheet.border("C6:C7", Edge::allEdges);
  sheet.border("C7:E7", Edge::allEdges);
  sheet.border("A6:A7", Edge::left);
  return sheet;
}

}  // namespace kv::app::reports
