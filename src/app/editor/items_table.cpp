/*
 * Turns each edit of the items table into a change of the document line and of the cell that shows
 * it. Lines and cells are parallel lists kept by the shared line controller, matched by row index.
 * An edit first asks whether the document is open and the row exists, then writes the line. It
 * ends by repricing that line, refreshing its amount cells and telling the owner through the
 * update callback. The rest offers item and unit suggestions, finds item names typed but not
 * chosen, and writes the totals row, from posted figures when a source for them is set.
 */
#include "editor/items_table.h"

#include <algorithm>

#include "editor/bill_of_supply.h"
#include "editor/lookups.h"

#include "shell/amounts.h"

#include "data/codes.h"
#include "data/session.h"
#include "shell/screen_type.h"

namespace kv::app::editor {

ItemsTableLogic::ItemsTableLogic(CommonAddedItemSectionController& lines, std::string moduleCode,
                                 std::optional<std::string> defaultAccountUuid, std::function<void()> onUpdate,
                                 bool canEditBalance)
    : lines_(lines),
      moduleCode_(std::move(moduleCode)),
      defaultAccountUuid_(std::move(defaultAccountUuid)),
      onUpdate_(std::move(onUpdate)),
      canEditBalance_(canEditBalance) {}

QString lockedLinesMessage() {
  return QStringLiteral("Cannot add items to an invoice whose receipt is already generated");
}

QString untakenItemMessage() { return QStringLiteral("Choose an item from the list or add a new one"); }

// Finds the first line whose item cell shows something other than the name taken from a chosen
// item, as a zero-based index. With the cell at "Ric" and the line's item_name "Rice", that line
// is returned. An empty cell doesn't count, and the comparison is exact, capitals included.
std::optional<int> lineWithUntakenItemName(const CommonAddedItemSectionController& lines) {
  const int item = RowItemTypes::i(RowItemType::Item);
  const auto& rows = lines.cellControllers();
  // A negative index means there is no item column to look in.
  if (item < 0) return std::nullopt;
  // Rows and lines are counted separately, so the walk stops at the shorter list.
  for (size_t k = 0; k < rows.size() && k < lines.lineItems->size(); ++k) {
    if (item >= static_cast<int>(rows[k].size())) continue;
    const QString shown = rows[k][static_cast<size_t>(item)]->value();
    if (!shown.isEmpty() && shown != QString::fromStdString((*lines.lineItems)[k].item_name.value_or("")))
      return static_cast<int>(k);
  }
  return std::nullopt;
}

// The gate of the edits: a locked document shows its message, while a row that doesn't exist is
// refused silently. It must come before at(line), which the edits use without a further range
// check.
bool ItemsTableLogic::editable(int line) {
  if (!canEditBalance_) {
    lines_.showMessage(lockedLinesMessage());
    return false;
  }
  return line >= 0 && line < static_cast<int>(lines_.lineItems->size());
}

bool ItemsTableLogic::addLine() {
  if (!canEditBalance_) {
    lines_.showMessage(lockedLinesMessage());
    return false;
  }
  // Inserting at the current size puts the empty line last. No line's amounts change, so there is
  // nothing to reprice.
  lines_.insertItem(emptyLine(), static_cast<int>(lines_.lineItems->size()));
  return true;
}

bool ItemsTableLogic::removeLine(int line) {
  if (!editable(line)) return false;
  lines_.deleteItem(line);
  // The removed line can't be repriced, so the callback is called directly instead of through
  // afterEdit.
  if (onUpdate_) onUpdate_();
  return true;
}

// Writes the shown text only, never the line's data. A column without an index or a row without
// that cell is skipped, so callers may write any column without first asking whether the table has
// it.
void ItemsTableLogic::setCell(int line, RowItemType column, const QString& text) {
  const int c = RowItemTypes::i(column);
  const auto& rows = lines_.cellControllers();
  if (c < 0 || line < 0 || line >= static_cast<int>(rows.size()) || c >= static_cast<int>(rows[line].size())) return;
  rows[line][c]->set(text);
}

void ItemsTableLogic::editNumber(int line, RowItemType column, const QString& text) {
  if (!editable(line)) return;
  auto value = readNumber(text);
  data::CommonLineItems& l = at(line);
  switch (column) {
    case RowItemType::Qty: l.qty = value; break;
    case RowItemType::PriceUnit: l.unit_price = value; break;
    case RowItemType::Discount:
      // The line and the cell are written apart: the parsed number goes here, the typed text to
      // the cell below.
      l.discount_value = value;
      // The selector shows "Flat" for a line without a kind: the typed value is taken so.
      if (!l.discount_type) l.discount_type = data::FlatPercentageOptions::flat;
      break;
    case RowItemType::FreightUnit: l.freight_unit_charge = value; break;
    case RowItemType::DeliveryUnit: l.delivery_unit_charge = value; break;
    case RowItemType::Cess: l.cess = value; break;
    case RowItemType::AddCess: l.add_cess = value; break;
    // Other columns leave before the cell is written or the line repriced.
    default: return;
  }
  // The cell keeps the text as typed: a redraw while it is edited shows it.
  setCell(line, column, text);
  afterEdit(line);
}

// Puts the cell back to what the line holds, dropping what was typed there. The serial number
// passed is one more than the row index.
void ItemsTableLogic::showStored(int line, RowItemType column) {
  if (line < 0 || line >= static_cast<int>(lines_.lineItems->size())) return;
  setCell(line, column, stringItemValue(column, line + 1, at(line),
                                        [this](const std::string& uuid) { return lines_.unitName(uuid); }));
}

// The same test as lineWithUntakenItemName, for a text still being typed rather than the one in
// the cell.
bool ItemsTableLogic::itemNameUntaken(int line, const QString& text) const {
  if (line < 0 || line >= static_cast<int>(lines_.lineItems->size())) return false;
  return !text.isEmpty() && text != QString::fromStdString((*lines_.lineItems)[line].item_name.value_or(""));
}

// Leaves item_name as it was, so the kept text still counts as untaken until an item is chosen.
void ItemsTableLogic::keepItemText(int line, const QString& text) {
  if (line < 0 || line >= static_cast<int>(lines_.lineItems->size())) return;
  setCell(line, RowItemType::Item, text);
}

// A cleared cell gets the stored name back, since clearing the text doesn't take the item off the
// line. Other text stays for the user to finish.
void ItemsTableLogic::leaveItemCell(int line, const QString& text) {
  if (text.isEmpty()) showStored(line, RowItemType::Item);
}

void ItemsTableLogic::sayItemNameUntaken() { lines_.showMessage(untakenItemMessage()); }

void ItemsTableLogic::editText(int line, RowItemType column, const QString& text) {
  if (!editable(line)) return;
  data::CommonLineItems& l = at(line);
  if (column == RowItemType::Description) l.description = text.toStdString();
  else if (column == RowItemType::HSNSAC) l.hsn_sac_code = text.toStdString();
  else return;
  // The cell keeps the text as typed: the table laid out anew (another size class) shows it.
  setCell(line, column, text);
  afterEdit(line);
}

// From here on the line is priced by this type and no longer by the default that afterEdit
// borrows.
void ItemsTableLogic::chooseTaxType(int line, data::TaxType type) {
  if (!editable(line)) return;
  at(line).tax_type = type;
  afterEdit(line);
}

void ItemsTableLogic::chooseDiscountType(int line, data::FlatPercentageOptions type) {
  if (!editable(line)) return;
  at(line).discount_type = type;
  afterEdit(line);
}

void ItemsTableLogic::chooseCessType(int line, data::FlatPercentageOptions type) {
  if (!editable(line)) return;
  at(line).cess_type = type;
  afterEdit(line);
}

// Takes an item into the line. Its name and uuid always replace the old ones, but most other
// fields are filled only where the line has none: a line already priced at 90 keeps 90 when the
// item's price is 100. The discount and the account follow their own rules below.
void ItemsTableLogic::chooseItem(int line, const InventoryDetails& d) {
  if (!editable(line)) return;
  data::CommonLineItems& l = at(line);
  l.item_name = d.item.name.value_or("");
  l.inventory_uuid = d.item.uuid;
  if (!l.hsn_sac_code) l.hsn_sac_code = d.item.hsn_sac_code;
  if (!l.unit_uuid) l.unit_uuid = d.item.primary_unit_uuid;
  if (d.gst) {
    const auto& g = *d.gst;
    // The item stores a rate but no uuid of it, so the first listed rate of equal value supplies
    // the uuid. A rate of 0 is a value like any other here; only a missing one is passed over.
    if (!l.gst_rate_uuid && g.rate && lines_.gstRates) {
      for (const auto& r : *lines_.gstRates)
        if (r.rate == g.rate) {
          l.gst_rate_uuid = r.uuid;
          break;
        }
    }
    if (!l.gst_rate) l.gst_rate = g.rate;
    if (!l.itc_eligibility && g.itc_eligibility) l.itc_eligibility = data::getITCEnumValue(*g.itc_eligibility);
    if (!l.itc_claim_value) l.itc_claim_value = g.itc_claim;
    if (!l.cess) l.cess = g.cess;
    if (!l.cess_type && g.cess_type) l.cess_type = data::getFlatPercentEnumValue(*g.cess_type);
    if (!l.add_cess) l.add_cess = g.add_cess;
  }
  const bool sales = StringFunc::isSalesType(moduleCode_);
  // Modules that are neither sales nor purchase take the name, unit and GST fields, but no price,
  // discount or account.
  const bool purchase = moduleCode_ == "POR" || moduleCode_ == "PBL" || moduleCode_ == "PCN" || moduleCode_ == "PDN";
  if (sales || purchase) {
    const auto& detail = sales ? d.sales : d.purchase;
    if (detail) {
      if (!l.unit_price) l.unit_price = detail->unit_price;
      if (!l.tax_type && detail->tax_type) l.tax_type = data::getTaxTypeEnumValue(*detail->tax_type);
      // The discount goes with its kind: a line without a discount of its own takes the item's
      // (its "Flat" is only what the selector shows while nothing is typed).
      if (!l.discount_value || *l.discount_value == 0) {
        if (detail->discount) l.discount_value = detail->discount;
        // A kind that can't be read leaves the line's own kind in place.
        if (detail->discount_type)
          if (auto kind = data::getFlatPercentEnumValue(*detail->discount_type)) l.discount_type = kind;
      }
    }
    // Unlike the price, the account is replaced on every choice: the item's own account if it has
    // one, otherwise the default. Without a default account the line's account is left alone.
    if (defaultAccountUuid_) {
      l.account_uuid = detail && detail->account_uuid ? *detail->account_uuid : *defaultAccountUuid_;
    }
  }
  // A fresh row is built only to get its texts, which are copied into the existing cells, so the
  // cell objects stay the same. afterEdit then writes the amounts over the ones copied here.
  CellRow fresh = lines_.makeRow(l, line + 1);
  const auto& rows = lines_.cellControllers();
  if (line < static_cast<int>(rows.size()))
    for (size_t c = 0; c < fresh.size() && c < rows[line].size(); ++c) rows[line][c]->set(fresh[c]->value());
  afterEdit(line);
}

void ItemsTableLogic::chooseUnit(int line, const data::InventoryUnit& unit) {
  if (!editable(line)) return;
  // The cell shows the unit's name while the line keeps only its uuid.
  setCell(line, RowItemType::Unit, QString::fromStdString(unit.name.value_or("")));
  at(line).unit_uuid = unit.uuid;
  afterEdit(line);
}

void ItemsTableLogic::chooseGstRate(int line, const data::GstRate& rate) {
  if (!editable(line)) return;
  // A rate without a value shows as zero, yet stays null on the line.
  setCell(line, RowItemType::GSTRate, QString::fromStdString(data::doubleString(rate.rate.value_or(0), 2)));
  at(line).gst_rate_uuid = rate.uuid;
  at(line).gst_rate = rate.rate;
  afterEdit(line);
}

void ItemsTableLogic::chooseItc(int line, data::ItcClaimedOptions option) {
  if (!editable(line)) return;
  setCell(line, RowItemType::ITCEligibility, QString::fromUtf8(data::ItcClaimedOptionsFunction::title(option).data()));
  at(line).itc_eligibility = option;
  afterEdit(line);
}

std::vector<InventoryDetails> ItemsTableLogic::itemSuggestions(const QString& text) const {
  return matchingItems(lines_.inventoryDetails(), text);
}

std::vector<data::InventoryUnit> ItemsTableLogic::unitSuggestions(const QString& text) const {
  if (!lines_.units) return {};
  return matchingUnits(*lines_.units, text);
}

std::vector<InventoryDetails> ItemsTableLogic::matchingItems(const ItemChoices& items, const QString& text) {
  return items.matching(text, kShownChoices);
}

// Finds units holding the text anywhere in their name, whatever the case: "kg" finds "KGS". An
// empty text matches every unit that has a name.
std::vector<data::InventoryUnit> ItemsTableLogic::matchingUnits(const std::vector<data::InventoryUnit>& units,
                                                                const QString& text) {
  std::vector<data::InventoryUnit> found;
  const QString key = text.toLower();
  for (const auto& u : units)
    if (u.name && QString::fromStdString(*u.name).toLower().contains(key)) found.push_back(u);
  return found;
}

// The full qualification is needed: a plain groupedAmount would find this one-argument function
// first and hide the two-argument one.
QString groupedAmount(double value) { return kv::app::groupedAmount(value, businessDecimalLimit()); }

// Sums the lines' own amounts, then lets the posted totals replace the tax, cess and gross sums if
// there is a source for them. Text columns give an empty string, except the description, which
// carries the row's label.
QString ItemsTableLogic::totalText(RowItemType column) const {
  double sum = 0;
  bool money = true;
  for (const auto& l : *lines_.lineItems) {
    switch (column) {
      case RowItemType::Qty:
        // As the document's total quantity: the lines with an item (an expense's lines all count);
        // the empty line "+ Add New" leaves is none.
        if (moduleCode_ == "EXP" || (l.inventory_uuid && !l.inventory_uuid->empty()) ||
            (l.item_name && !l.item_name->empty()))
          sum += l.qty.value_or(0);
        money = false;
        break;
      // The price column totals price times quantity, not the prices: 2 at 50 and 3 at 10 give
      // 130.
      case RowItemType::PriceUnit: sum += l.unit_price.value_or(0) * l.qty.value_or(0); break;
      case RowItemType::Discount: sum += l.total_discount_amount.value_or(0); break;
      case RowItemType::FreightUnit: sum += l.total_freight_amount.value_or(0); break;
      case RowItemType::DeliveryUnit: sum += l.total_delivery_amount.value_or(0); break;
      case RowItemType::Taxable: sum += l.taxable_amount.value_or(0); break;
      case RowItemType::GSTAmt: sum += l.gst_amount.value_or(0); break;
      // The stored lines carry the cess in total_cess_amount (with the additional cess); the
      // cess amount of the arithmetic is known only for a line repriced since it was read.
      case RowItemType::Cess: sum += l.total_cess_amount.value_or(0) - l.add_cess.value_or(0); break;
      case RowItemType::AddCess: sum += l.add_cess.value_or(0); break;
      case RowItemType::GrossAmt: sum += l.total_amount.value_or(0); break;
      default: return column == RowItemType::Description ? QStringLiteral("Total Item Value") : QString();
    }
  }
  // With no lines the loop never reaches the quantity case, and the zero would be shown as rupees.
  if (column == RowItemType::Qty) money = false;
  if (posted_) {
    // The row adds up as the postings do: the cess band less the additional cess as its lines
    // show it, and the gross the taxable amount with the tax.
    const PostedTotals p = posted_();
    double addCess = 0;
    for (const auto& l : *lines_.lineItems) addCess += l.add_cess.value_or(0);
    // Rounded before it is taken from the posted cess. A posted cess of 12 with additional cess of
    // 2 shows as 10 and 2, while the gross takes the whole 12: 100 taxable and 18 GST make 130.
    addCess = data::roundToDecimalPlaces(addCess, businessDecimalLimit());
    switch (column) {
      case RowItemType::Taxable: sum = p.taxable; break;
      case RowItemType::GSTAmt: sum = p.gst; break;
      case RowItemType::Cess: sum = p.cess - addCess; break;
      case RowItemType::AddCess: sum = addCess; break;
      case RowItemType::GrossAmt: sum = p.taxable + p.gst + p.cess; break;
      default: break;
    }
  }
  // Reached by the text columns only when there are no lines, as the loop above returns for them
  // at its first line.
  switch (column) {
    case RowItemType::SerialNo: case RowItemType::Item: case RowItemType::HSNSAC: case RowItemType::Unit:
    case RowItemType::ITCEligibility: case RowItemType::GSTRate: return QString();
    case RowItemType::Description: return QStringLiteral("Total Item Value");
    default: break;
  }
  // Amounts at the business's decimal places, the quantity at least at two.
  const int places = businessDecimalLimit();
  // A business with no decimal places still sees quantities at two; one with three sees three.
  const QString text = kv::app::groupedAmount(sum, money ? places : std::max(2, places));
  if (!money) return text;
  // As every amount on screen: the minus before the rupee sign.
  return text.startsWith(QLatin1Char('-')) ? QStringLiteral("-₹ ") + text.mid(1) : QStringLiteral("₹ ") + text;
}

// Writes the posted amounts over the cells that afterEdit filled from the line's own arithmetic.
// The lines themselves keep their figures, and the next edit of a line shows those again.
void ItemsTableLogic::showPostedLines() {
  if (!posted_) return;
  const PostedTotals p = posted_();
  // The posted lines are matched by position, and those beyond the shorter list are left alone.
  const std::size_t count = std::min(p.lines.size(), lines_.lineItems->size());
  const int places = businessDecimalLimit();
  const auto text = [places](double v) { return QString::fromStdString(data::doubleString(v, places)); };
  for (std::size_t i = 0; i < count; ++i) {
    const data::PostedLine& l = p.lines[i];
    const int line = static_cast<int>(i);
    setCell(line, RowItemType::Taxable, text(l.taxable));
    setCell(line, RowItemType::GSTAmt, text(l.gst));
    setCell(line, RowItemType::GrossAmt, text(l.taxable + l.gst + l.cess));
  }
}

// The common end of the edits. The line must exist, which editable has already checked for its
// callers.
void ItemsTableLogic::afterEdit(int line) {
  data::CommonLineItems& l = at(line);
  if (chargesNoGst(moduleCode_)) {
    // GST comes off before the pricing below, so that the amounts are worked out without it, and
    // the three cells are redrawn because their stored values may have changed.
    takeOffGst(l);
    const auto unitName = [this](const std::string& uuid) { return lines_.unitName(uuid); };
    for (RowItemType column : {RowItemType::GSTRate, RowItemType::Cess, RowItemType::AddCess})
      setCell(line, column, stringItemValue(column, line + 1, l, unitName));
  }
  // A line whose price type is not chosen yet ("Select Type") is priced as the financial
  // settings' default for the side says (Sales "Without Tax": the tax on top of the price); it
  // still asks for its type before a save.
  if (!l.tax_type) {
    const db::Setting_financial settings = data::financialSettings();
    const auto& side = StringFunc::isSalesType(moduleCode_) ? settings.sales_tax_type : settings.purchase_tax_type;
    // The type is only borrowed: set, used by calculatePrice, then cleared, so the line still
    // counts as having none chosen. If the settings name no default either, the line is priced
    // without a type.
    l.tax_type = side ? data::getTaxTypeEnumValue(*side) : std::nullopt;
    l.calculatePrice();
    l.tax_type.reset();
  } else {
    l.calculatePrice();
  }
  // An amount that isn't known gives an empty cell, not a zero.
  auto two = [places = businessDecimalLimit()](const std::optional<double>& v) {
    return v ? QString::fromStdString(data::doubleString(*v, places)) : QString();
  };
  setCell(line, RowItemType::Taxable, two(l.taxable_amount));
  setCell(line, RowItemType::GSTAmt, two(l.gst_amount));
  setCell(line, RowItemType::GrossAmt, two(l.total_amount));
  // Called last, so that the callback finds the line and its cells already up to date.
  if (onUpdate_) onUpdate_();
}

}  // namespace kv::app::editor
