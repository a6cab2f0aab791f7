#pragma once
// What the desktop items table does to the lines, apart from drawing them: every cell edit is
// written into its line at once, the line is repriced by CommonLineItems::calculatePrice, the
// row's computed cells are refreshed and onUpdate has the document's sums recomputed. The
// table view (items_table_view.h) calls these; tests drive them directly.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/line_items_controller.h"

namespace kv::app::editor {

class ItemsTableLogic {
 public:
  ItemsTableLogic(CommonAddedItemSectionController& lines, std::string moduleCode,
                  std::optional<std::string> defaultAccountUuid, std::function<void()> onUpdate);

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

  // The active items whose name holds the text, ignoring case.
  std::vector<InventoryDetails> itemSuggestions(const QString& text) const;
  std::vector<data::InventoryUnit> unitSuggestions(const QString& text) const;

  // The totals row's text of a column ("" for the columns without a sum); money with "₹ ".
  QString totalText(RowItemType column) const;
  // Reprices a line and refreshes its Taxable, GST Amt and Gross Amt cells, then onUpdate.
  void afterEdit(int line);

 private:
  void setCell(int line, RowItemType column, const QString& text);
  data::CommonLineItems& at(int line) { return (*lines_.lineItems)[line]; }

  CommonAddedItemSectionController& lines_;
  std::string moduleCode_;
  std::optional<std::string> defaultAccountUuid_;
  std::function<void()> onUpdate_;
};

// A sum as the totals row writes it: two decimals with commas between thousands.
QString groupedAmount(double value);

}  // namespace kv::app::editor
