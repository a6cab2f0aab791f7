#pragma once
// What the desktop items table does to the lines, apart from drawing them: every cell edit is
// written into its line at once, the line is repriced by CommonLineItems::calculatePrice, the
// row's computed cells are refreshed and onUpdate has the document's sums recomputed. The
// table view (ItemsTableView in line_views.h) calls these; tests drive them directly.
//
// A document whose receipt has been generated (canEditBalance false) is locked: every edit,
// choice, addition and removal is refused with the editor's message and changes nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/journal.h"
#include "editor/line_items_controller.h"

namespace kv::app::editor {

class ItemsTableLogic {
 public:
  ItemsTableLogic(CommonAddedItemSectionController& lines, std::string moduleCode,
                  std::optional<std::string> defaultAccountUuid, std::function<void()> onUpdate,
                  bool canEditBalance = true);

  bool locked() const { return !canEditBalance_; }
  // "+ Add New": an empty line at the end. Refused while locked.
  bool addLine();
  // Removes the line and its row of cells. Refused while locked.
  bool removeLine(int line);

  // Number cells (Qty, Price / Unit, Discount / Unit, Freight / Unit, Delivery / Unit, Cess,
  // Add. Cess): text that is no number unsets the field.
  void editNumber(int line, RowItemType column, const QString& text);
  // Free-text cells (Description, HSN/SAC), stored as typed.
  void editText(int line, RowItemType column, const QString& text);
  void chooseTaxType(int line, data::TaxType type);
  void chooseDiscountType(int line, data::FlatPercentageOptions type);
  void chooseCessType(int line, data::FlatPercentageOptions type);
  // Replaces the item's name and uuid (and, with a default account, the account); fills the
  // other fields only where the line has none.
  void chooseItem(int line, const InventoryDetails& item);
  void chooseUnit(int line, const data::InventoryUnit& unit);
  void chooseGstRate(int line, const data::GstRate& rate);
  void chooseItc(int line, data::ItcClaimedOptions option);

  // The active items whose name or code matches the text, best first (ItemChoices::matching), at
  // most kShownChoices of them.
  std::vector<InventoryDetails> itemSuggestions(const QString& text) const;
  std::vector<data::InventoryUnit> unitSuggestions(const QString& text) const;
  // The same over given lists (the type-ahead searches them on the database worker).
  static std::vector<InventoryDetails> matchingItems(const ItemChoices& items, const QString& text);
  static std::vector<data::InventoryUnit> matchingUnits(const std::vector<data::InventoryUnit>& units,
                                                        const QString& text);

  // The text the cell of a column shows for what its line holds (two decimals for numbers),
  // written into the cell: what every redraw shows once an edit is finished.
  void showStored(int line, RowItemType column);
  // A text in the item cell that names no item chosen for the line: not empty and not the
  // line's own name (typing alone never changes the line's item).
  bool itemNameUntaken(int line, const QString& text) const;
  // The item cell's text as typed, kept in its cell so that a redraw shows it; an empty text
  // left in the cell gives the line's own name back to it.
  void keepItemText(int line, const QString& text);
  void leaveItemCell(int line, const QString& text);
  // "Choose an item from the list or add a new one", over the editor.
  void sayItemNameUntaken();

  // The document's figures as its postings make them (the editor's pricing): the lines' taxable
  // amount, GST and cess, each rounded once over the document at the business's places.
  struct PostedTotals {
    double taxable = 0;
    double gst = 0;
    double cess = 0;  // with the additional cess
    // Each line's share of them (one per line, in order; none before the first pricing).
    std::vector<data::PostedLine> lines;
  };
  // Where the totals row takes them from; without it the row sums the lines.
  void takePostedTotals(std::function<PostedTotals()> posted) { posted_ = std::move(posted); }

  // The totals row's text of a column ("" for the columns without a sum); money with "₹ ". The
  // taxable, GST, cess and gross totals are the document's figures as posted, so the row agrees
  // with the GST and total shown beside it (3 lines of 0.05 at 18 %: GST 0.02, gross 0.17).
  QString totalText(RowItemType column) const;
  // Each line's Taxable, GST Amt and Gross Amt cells show its share of the figures as posted, so
  // the rows add up to the totals row (one line of 1 × 7 at 18 % in whole rupees: GST 2, not 1).
  void showPostedLines();
  // Reprices a line and refreshes its Taxable, GST Amt and Gross Amt cells, then onUpdate.
  void afterEdit(int line);

 private:
  void setCell(int line, RowItemType column, const QString& text);
  data::CommonLineItems& at(int line) { return (*lines_.lineItems)[line]; }

  CommonAddedItemSectionController& lines_;
  std::function<PostedTotals()> posted_;
  std::string moduleCode_;
  std::optional<std::string> defaultAccountUuid_;
  std::function<void()> onUpdate_;
  bool canEditBalance_ = true;
  // False (after the message) while locked or when the line does not exist.
  bool editable(int line);
};

// The message of every refused change of a locked document's lines.
QString lockedLinesMessage();
// The message of a name typed in an item cell without choosing an item.
QString untakenItemMessage();
// The first line whose item cell holds a name that names no item chosen for it (the desktop
// table's cells); none when every cell shows its line's item.
std::optional<int> lineWithUntakenItemName(const CommonAddedItemSectionController& lines);

// An amount as the totals row writes it: the business's decimal places, the digits grouped the
// Indian way as every amount on screen (12,34,567.00).
QString groupedAmount(double value);

}  // namespace kv::app::editor
