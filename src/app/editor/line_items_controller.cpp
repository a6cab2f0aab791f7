/*
 * Keeps a document's lines, their running sums and the table's cell texts in step. onInit sums the
 * lines, takes the unit and rate lists from the metadata, then loads the items and builds a row of
 * cells for each line. Later changes go to lineItems first, then to cellControllers, and end in
 * updatePrices, which sums again and notifies the views. RowItemTypes::currentList decides which
 * cells a row has and in what order, so it has to be set before rows are made.
 */
#include "editor/line_items_controller.h"
#include "platform/data_log.h"

#include <algorithm>

#include "data/codes.h"
#include "data/session.h"
#include "shell/amounts.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "platform/log.h"
#include "shell/screen_type.h"

namespace kv::app::editor {

// The switch has no default, so a compiler can warn when a new column has no title here.
QString RowItemTypes::toString(RowItemType type) {
  switch (type) {
    case RowItemType::SerialNo: return QStringLiteral("Serial No.");
    case RowItemType::Item: return QStringLiteral("Item");
    case RowItemType::Description: return QStringLiteral("Description");
    case RowItemType::HSNSAC: return QStringLiteral("HSN/SAC");
    case RowItemType::Qty: return QStringLiteral("Qty");
    case RowItemType::Unit: return QStringLiteral("Unit");
    case RowItemType::PriceUnit: return QStringLiteral("Price / Unit");
    case RowItemType::Discount: return QStringLiteral("Discount / Unit");
    case RowItemType::FreightUnit: return QStringLiteral("Freight / Unit");
    case RowItemType::DeliveryUnit: return QStringLiteral("Delivery / Unit");
    case RowItemType::Taxable: return QStringLiteral("Taxable");
    case RowItemType::ITCEligibility: return QStringLiteral("ITC Eligibility");
    case RowItemType::GSTRate: return QStringLiteral("GST Rate");
    case RowItemType::GSTAmt: return QStringLiteral("GST Amt");
    case RowItemType::Cess: return QStringLiteral("Cess");
    case RowItemType::AddCess: return QStringLiteral("Add. Cess");
    case RowItemType::GrossAmt: return QStringLiteral("Gross Amt");
  }
  return {};
}

std::vector<RowItemType> RowItemTypes::filteredValues(bool itcEligibility) {
  std::vector<RowItemType> list;
  // Relies on the enum running from 0 without gaps and ending in GrossAmt; a column declared after
  // GrossAmt would be left out.
  for (int v = 0; v <= static_cast<int>(RowItemType::GrossAmt); ++v) {
    auto type = static_cast<RowItemType>(v);
    if (type == RowItemType::ITCEligibility && !itcEligibility) continue;
    list.push_back(type);
  }
  return list;
}

Rx<std::vector<RowItemType>>& RowItemTypes::currentList() {
  // One list shared by all controllers, made on first use and never destroyed, so no listener can
  // outlive it at exit.
  static Rx<std::vector<RowItemType>>* list = new Rx<std::vector<RowItemType>>();
  return *list;
}

// Positions depend on the filter: GSTRate is at 12 in the full list but at 11 when ITC eligibility
// is left out.
int RowItemTypes::i(RowItemType type) {
  const auto& list = currentList()();
  for (size_t k = 0; k < list.size(); ++k)
    if (list[k] == type) return static_cast<int>(k);
  return -1;
}

namespace {
// Amounts at the business's decimal places; quantities, rates and discounts (a flat amount or a
// percentage) at least at two.
QString amountText(const std::optional<double>& v) {
  // Unset and zero differ: an unset amount gives an empty cell, a stored 0 is written out as a
  // figure.
  return v ? QString::fromStdString(data::doubleString(*v, businessDecimalLimit())) : QString();
}
QString figureText(const std::optional<double>& v) {
  // With a business limit of 0 places a quantity still shows two; with a limit of 3 it shows
  // three.
  return v ? QString::fromStdString(data::doubleString(*v, std::max(2, businessDecimalLimit()))) : QString();
}
QString text(const std::optional<std::string>& v) { return v ? QString::fromStdString(*v) : QString(); }
}  // namespace

QString stringItemValue(RowItemType type, int serialNo, const data::CommonLineItems& line,
                        const UnitNameLookup& unitName) {
  switch (type) {
    case RowItemType::SerialNo: return QString::number(serialNo);
    case RowItemType::Item: return text(line.item_name);
    case RowItemType::Description: return text(line.description);
    case RowItemType::HSNSAC: return text(line.hsn_sac_code);
    case RowItemType::Unit:
      // The lookup is tested as well as the uuid, because calling an empty std::function throws.
      return line.unit_uuid && unitName ? QString::fromStdString(unitName(*line.unit_uuid)) : QString();
    case RowItemType::ITCEligibility:
      return line.itc_eligibility
                 ? QString::fromUtf8(data::ItcClaimedOptionsFunction::title(*line.itc_eligibility).data())
                 : QString();
    case RowItemType::Qty: return figureText(line.qty);
    case RowItemType::PriceUnit: return amountText(line.unit_price);
    case RowItemType::Discount: return figureText(line.discount_value);
    case RowItemType::FreightUnit: return amountText(line.freight_unit_charge);
    case RowItemType::DeliveryUnit: return amountText(line.delivery_unit_charge);
    case RowItemType::Taxable: return amountText(line.taxable_amount);
    case RowItemType::GSTRate: return figureText(line.gst_rate);
    case RowItemType::GSTAmt: return amountText(line.gst_amount);
    case RowItemType::Cess: return figureText(line.cess);
    case RowItemType::AddCess: return amountText(line.add_cess);
    case RowItemType::GrossAmt: return amountText(line.total_amount);
  }
  return {};
}

data::CommonLineItems emptyLine() {
  data::CommonLineItems line;
  // This quantity shows in the row but stays out of totalQty until the line names an item. Price
  // and discount stay unset, so their cells are blank, while the GST and gross amounts show zero.
  line.qty = 1;
  line.gst_amount = 0;
  line.subtotal = 0;
  line.total_amount = 0;
  line.total_cess_amount = 0;
  line.total_delivery_amount = 0;
  line.total_discount_amount = 0;
  line.total_freight_amount = 0;
  line.total_itc_claimed = 0;
  return line;
}

// The list is shared with the caller, who sees each edit made here. A null list is replaced by a
// new empty one, so the methods use lineItems without testing it.
CommonAddedItemSectionController::CommonAddedItemSectionController(Lines lines, std::string module,
                                                                   bool reverseCharge, QObject* parent)
    : EditorController(parent),
      lineItems(lines ? std::move(lines) : std::make_shared<std::vector<data::CommonLineItems>>()),
      moduleCode(std::move(module)),
      isReverseCharge(reverseCharge) {}

void CommonAddedItemSectionController::onInit() {
  updatePrices();
  // Has to come before any row is made: without units, unitName gives an empty text and the Unit
  // cells would be blank.
  if (MetaDataBloc* meta = metaData()) {
    units = &meta->inventoryUnits;
    gstRates = &meta->gstRates;
  }
  platform::debugLog("moduleCode " + moduleCode);
  // The desktop table starts with a line to type into; a phone-shaped window lists only the
  // lines the user added.
  const DeviceScreenType type = AppService::deviceScreenType();
  const bool tall = type == DeviceScreenType::mobile || type == DeviceScreenType::tablet;
  if (lineItems->empty() && PlatformFunc::isDesktop() && !tall && moduleCode != "EXP") insertItem(emptyLine(), 0);
  loadInventoryData([this] {
    std::vector<CellRow> rows;
    // Reads the lines as they stand when the items arrive, so lines added during the load get a
    // row too.
    for (size_t k = 0; k < lineItems->size(); ++k) rows.push_back(makeRow((*lineItems)[k], static_cast<int>(k) + 1));
    cellControllers.set(std::move(rows));
    update();
  });
}

void CommonAddedItemSectionController::loadInventoryData(std::function<void()> done) {
  DatabaseWorker::instance().run<ItemChoices>(
      this, [] { return ItemChoices::read(); },
      [this, done](ItemChoices list) {
        // Stored before done runs, because done may read it: ItemsTableView::addNewItem looks
        // there for the item just added.
        inventoryDetails.set(std::move(list));
        if (done) done();
      },
      [](const std::string& error) { platform::debugLog("Items not loaded: " + error); });
}

void CommonAddedItemSectionController::updatePrices() {
  // Summing starts from zero each time, so callers never have to subtract a line's old figures.
  // Unset fields count as 0.
  subTotal = totalDiscount = totalQty = totalCess = totalTax = totalAmount = totalTaxable = totalItcClaimed = 0;
  for (const auto& line : *lineItems) {
    subTotal += line.subtotal.value_or(0);
    totalItcClaimed += line.total_itc_claimed.value_or(0);
    // The quantity of a line with an item: the empty line "+ Add New" leaves (quantity 1) is not
    // one. An expense's lines name ledgers and expense kinds instead, and all count.
    const auto named = [](const std::optional<std::string>& s) { return s && !s->empty(); };
    if (moduleCode == "EXP" || named(line.inventory_uuid) || named(line.item_name)) totalQty += line.qty.value_or(0);
    totalDiscount += line.total_discount_amount.value_or(0);
    totalCess += line.total_cess_amount.value_or(0);
    // Tax includes cess: a line with GST 18 and cess 2 adds 20 here and 2 to totalCess, so adding
    // the two sums would count the cess twice.
    totalTax += line.gst_amount.value_or(0) + line.total_cess_amount.value_or(0);
    totalAmount += line.total_amount.value_or(0);
    totalTaxable += line.taxable_amount.value_or(0);
  }
  update();
}

LineSums CommonAddedItemSectionController::sums() const {
  // Eight doubles passed by position: two swapped would still compile, so the order must follow
  // LineSums.
  return {totalAmount, totalTax, totalQty, totalItcClaimed, totalCess, totalTaxable, subTotal, totalDiscount};
}

std::string CommonAddedItemSectionController::unitName(const std::string& unitUuid) const {
  if (!units) return {};
  for (const auto& u : *units)
    if (u.uuid == unitUuid) return u.name.value_or("");
  return {};
}

CellRow CommonAddedItemSectionController::makeRow(const data::CommonLineItems& line, int serialNo) const {
  CellRow row;
  // Each cell gets a new text object. The table recognises a row by its first one, so a row made
  // again counts as new there and its widgets are made again.
  for (RowItemType type : RowItemTypes::currentList()())
    row.push_back(std::make_shared<Rx<QString>>(
        stringItemValue(type, serialNo, line, [this](const std::string& u) { return unitName(u); })));
  return row;
}

// The index must lie between 0 and the number of lines; it is not checked. The line must not be an
// element of lineItems itself, as the insertion can move the storage before makeRow reads it.
void CommonAddedItemSectionController::insertItem(const data::CommonLineItems& line, int index) {
  lineItems->insert(lineItems->begin() + index, line);
  cellControllers.modify([&](std::vector<CellRow>& rows) {
    // There can be fewer rows than lines, for instance before the items have loaded: index 3 with
    // one row puts the new row at 1, still numbered 4.
    const int at = std::min<int>(index, static_cast<int>(rows.size()));
    rows.insert(rows.begin() + at, makeRow(line, index + 1));
  });
  updatePrices();
}

void CommonAddedItemSectionController::addItem(const data::CommonLineItems& line, int index) {
  // A negative index appends and any other replaces that line, which must exist. With two lines,
  // -1 gives position 2 and serial number 3.
  const bool isNew = index < 0;
  if (isNew) lineItems->push_back(line);
  else (*lineItems)[index] = line;
  // Rows serve the desktop table, so phone-sized screens and expenses change only the line.
  if (AppService::deviceScreenType() != DeviceScreenType::mobile && moduleCode != "EXP") {
    const int position = isNew ? static_cast<int>(lineItems->size()) - 1 : index;
    CellRow row = makeRow(line, position + 1);
    cellControllers.modify([&](std::vector<CellRow>& rows) {
      if (isNew) rows.push_back(std::move(row));
      else if (index < static_cast<int>(rows.size())) rows[index] = std::move(row);
    });
  }
  updatePrices();
}

void CommonAddedItemSectionController::deleteItem(int index) {
  if (index < 0 || index >= static_cast<int>(lineItems->size())) return;
  // The line goes before its row: the table listens to cellControllers and compares its size with
  // that of lineItems, and would otherwise meet a row too few.
  lineItems->erase(lineItems->begin() + index);
  // The desktop table's rows follow the lines: the row goes and the serial numbers close up.
  if (index < static_cast<int>(cellControllers().size())) {
    cellControllers.modify([&](std::vector<CellRow>& rows) {
      rows.erase(rows.begin() + index);
      // Removing index 1 of four leaves the old rows 3 and 4 at indexes 1 and 2, renumbered 2 and
      // 3. Their text objects are kept, so the table keeps those rows and what is typed in them.
      const int serial = RowItemTypes::i(RowItemType::SerialNo);
      if (serial >= 0)
        for (size_t k = static_cast<size_t>(index); k < rows.size(); ++k)
          if (serial < static_cast<int>(rows[k].size())) rows[k][serial]->set(QString::number(k + 1));
    });
  }
  updatePrices();
}

bool CommonAddedItemSectionController::toggleReverseCharge(bool canEditBalance) {
  if (!canEditBalance) {
    showMessage(QStringLiteral("Cannot edit amount if receipt is generated"));
    // The check box has already flipped itself on the click; false tells its handler to set it
    // back.
    return false;
  }
  isReverseCharge.set(!isReverseCharge());
  // No new sums are needed, since updatePrices does not read this choice; the views only have to
  // redraw.
  update();
  return true;
}

}  // namespace kv::app::editor
