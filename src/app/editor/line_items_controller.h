#pragma once
// The lines of the document an editor is composing: CommonAddedItemSectionController holds
// them (the very list the document screen saves), keeps their eight running sums and, for the
// desktop items table, one row of cell texts per line over the columns of RowItemType.
// Lines reach it already priced (CommonLineItems::calculatePrice); it only adds up.
//
// The sums go to the header through CommonJournalController::reprice (the views that show the
// lines do that after every change); the controller itself never touches the header.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/line_item.h"
#include "data/metadata.h"
#include "db/records.h"
#include "editor/common_journal_controller.h"
#include "editor/editor_support.h"
#include "editor/item_choices.h"

namespace kv::app::editor {

// The columns of the desktop items table, in order.
enum class RowItemType {
  SerialNo,
  Item,
  Description,
  HSNSAC,
  Qty,
  Unit,
  PriceUnit,
  Discount,
  FreightUnit,
  DeliveryUnit,
  Taxable,
  ITCEligibility,
  GSTRate,
  GSTAmt,
  Cess,
  AddCess,
  GrossAmt,
};

struct RowItemTypes {
  // The header text of a column ("Serial No.", "Price / Unit", …).
  static QString toString(RowItemType type);
  // Every column in order; ITC eligibility left out when the flag is false.
  static std::vector<RowItemType> filteredValues(bool itcEligibility = true);
  // The columns the tables show now, set by each document screen when it starts.
  static Rx<std::vector<RowItemType>>& currentList();
  // The column's position in currentList (-1 when it is not shown).
  static int i(RowItemType type);
};

using UnitNameLookup = std::function<std::string(const std::string& unitUuid)>;
// The text a cell shows for a line: the serial number, the stored text, the unit's name, the
// ITC option's title, or a number with two decimals; empty when the field is unset.
QString stringItemValue(RowItemType type, int serialNo, const data::CommonLineItems& line,
                        const UnitNameLookup& unitName);

// A line with qty 1 and its totals at 0, nothing else set.
data::CommonLineItems emptyLine();

// The texts of one row of the table, one per column of currentList.
using CellText = std::shared_ptr<Rx<QString>>;
using CellRow = std::vector<CellText>;

class CommonAddedItemSectionController : public EditorController {
  Q_OBJECT
 public:
  using Lines = std::shared_ptr<std::vector<data::CommonLineItems>>;
  CommonAddedItemSectionController(Lines lines, std::string moduleCode, bool isReverseCharge,
                                   QObject* parent = nullptr);

  Lines lineItems;
  Rx<std::vector<CellRow>> cellControllers;
  const std::vector<data::InventoryUnit>* units = nullptr;  // MetaDataBloc's own lists
  const std::vector<data::GstRate>* gstRates = nullptr;
  // The items the item cells offer (ItemChoices::read, when the controller starts).
  Rx<ItemChoices> inventoryDetails;
  std::string moduleCode;
  Rx<bool> isExpanded{true};
  Rx<bool> showTaxAmount{true};
  Rx<bool> showHsnSac{true};
  Rx<bool> isReverseCharge{false};
  double subTotal = 0, totalDiscount = 0, totalQty = 0, totalCess = 0, totalTax = 0, totalAmount = 0,
         totalTaxable = 0, totalItcClaimed = 0;

  // Sums the lines; on a desktop operating system a new document (not an expense) gets one
  // empty line; the items load in the background and then every row of cells is rebuilt.
  void onInit();
  void loadInventoryData(std::function<void()> done = {});
  void updatePrices();
  void insertItem(const data::CommonLineItems& line, int index);
  void addItem(const data::CommonLineItems& line, int index);
  void deleteItem(int index);

  LineSums sums() const;
  // The unit's name of a uuid ("" when none).
  std::string unitName(const std::string& unitUuid) const;
  CellRow makeRow(const data::CommonLineItems& line, int serialNo) const;
  // Flips the reverse-charge choice; refused with "Cannot edit amount if receipt is generated".
  bool toggleReverseCharge(bool canEditBalance);
};

}  // namespace kv::app::editor
