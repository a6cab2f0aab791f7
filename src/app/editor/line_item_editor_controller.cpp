/*
 * Composes or changes one line of a document on a working copy, commonLineItemDetail, and keeps
 * observable mirrors of it for the screen. onInit reads the module's settings, loads the pickers'
 * lists through the database worker and, for an existing line, finds what its uuids name. Picks
 * and edits then write into the working copy; those that touch amounts go through updatePrice,
 * which prices the copy and refreshes the mirrors from it. saveItem validates, ties the typed name
 * to an item and emits the finished line. At the end stands the state of the dialog that adds an
 * expense type, whose result takeAddedExpenseType accepts.
 */
#include "editor/line_item_editor_controller.h"

#include "editor/bill_of_supply.h"
#include "editor/lookups.h"

#include <algorithm>
#include <cctype>

#include "data/codes.h"
#include "data/gst_states.h"
#include "shell/database_worker.h"
#include "editor/settings_tiles.h"
#include "shell/metadata_bloc.h"
#include "platform/log.h"
#include "shell/screen_type.h"

namespace kv::app::editor {

namespace {
// A value field's kind follows the number: flat above 100 (or no number), else percentage.
data::FlatPercentageOptions kindFromValue(const QString& text) {
  auto v = readNumber(text);
  // Text that is no number counts as flat, while an empty field falls through as 0 and gives
  // percentage. The bound itself is a percentage: "100" gives percentage, "100.5" gives flat.
  if (!text.trimmed().isEmpty() && !v) return data::FlatPercentageOptions::flat;
  return v.value_or(0) > 100 ? data::FlatPercentageOptions::flat : data::FlatPercentageOptions::percentage;
}
}  // namespace

// Whether a line was handed in decides isEdit, and with it whether onInit restores selections or
// sets up a new line.
CommonLineItemsController::CommonLineItemsController(std::optional<data::CommonLineItems> line, std::string module,
                                                     bool gst, QObject* parent)
    : EditorController(parent), moduleCode(std::move(module)), isGst(gst), isEdit(line.has_value()) {
  if (line) {
    commonLineItemDetail = *line;
  } else {
    // A new line starts with its totals at zero, so they hold a number before the first pricing.
    auto& l = commonLineItemDetail;
    l.gst_amount = l.subtotal = l.total_amount = l.total_cess_amount = l.total_delivery_amount =
        l.total_discount_amount = l.total_freight_amount = l.total_itc_claimed = 0.0;
  }
}

// Runs in two stages: side, units, rates and settings are set at once, then the lists arrive
// through the worker. Selections can only be restored in the second stage, because they are looked
// up in those lists.
void CommonLineItemsController::onInit(std::function<void()> done) {
  // Must be set before the worker call below, which copies it to ask for the items of the right
  // side.
  isSales = StringFunc::isSalesType(moduleCode);
  isLoading.set(true);
  if (MetaDataBloc* meta = metaData()) {
    units = meta->inventoryUnits;
    gstRates = meta->gstRates;
  }
  fetchSettings();
  const bool expense = moduleCode == "EXP";
  struct Loaded {
    std::vector<data::ItemDropDownModel> items;
    std::vector<data::CommonDropDownModel> accounts;
    std::vector<data::ExpenseType> types;
  };
  // The loading step captures only copies of two flags and returns its lists in Loaded, so it
  // touches no member of the controller; the members are filled in the completion step.
  DatabaseWorker::instance().run<Loaded>(
      this,
      [sales = isSales, expense] {
        Loaded l;
        data::ItemService service;
        auto items = service.getItemsDropDownList(sales);
        // A list the service does not deliver stays empty, and the editor still opens with the
        // others.
        if (items.dataClass) l.items = std::move(*items.dataClass);
        if (expense) {
          // An expense line offers only items that are not products.
          std::erase_if(l.items, [](const data::ItemDropDownModel& i) { return i.isProduct; });
          auto accounts = service.getChartOfAccountDropDown();
          if (accounts.dataClass) l.accounts = std::move(*accounts.dataClass);
          auto types = service.getExpenseTypes();
          if (types.dataClass) l.types = std::move(*types.dataClass);
        }
        return l;
      },
      [this, done, expense](Loaded loaded) {
        items = std::move(loaded.items);
        expenseAccounts = std::move(loaded.accounts);
        expenseTypes = std::move(loaded.types);
        filteredExpenseTypes.set(expenseTypes);
        auto& l = commonLineItemDetail;
        // Each stored uuid is looked up in its list. One that is no longer there leaves the picker
        // without a selection, but the line keeps its uuid and its other values.
        if (isEdit) {
          std::optional<data::ItemDropDownModel> item;
          for (const auto& i : items)
            if (l.inventory_uuid && i.uuid == l.inventory_uuid) {
              item = i;
              break;
            }
          selectedItem.set(item);
          // The name comes from the line and not from the item found, so a line whose item is gone
          // or was renamed still shows the name it was saved with.
          itemNameController.set(l.item_name.value_or(""));
          std::optional<data::InventoryUnit> unit;
          for (const auto& u : units)
            if (l.unit_uuid && u.uuid == l.unit_uuid) {
              unit = u;
              break;
            }
          selectedUnit.set(unit);
          std::optional<data::GstRate> rate;
          for (const auto& r : gstRates)
            if (l.gst_rate_uuid && r.uuid == l.gst_rate_uuid) {
              rate = r;
              break;
            }
          selectedGstRate.set(rate);
          if (expense && l.expense_item_type) {
            try {
              expenseItemType.set(data::ProductSpendTypes::fromDBValue(*l.expense_item_type));
            } catch (const std::exception&) {
              // An unknown kind is shown as an expense type line with no type chosen.
            }
            if (expenseItemType() == data::ProductSpendType::Expense) {
              std::optional<data::ExpenseType> found;
              for (const auto& top : expenseTypes) {
                // A stored type may be a top-level one or a child. A matching top-level type wins
                // over its own children, and the search ends at the first parent that yields a
                // match.
                if (top.uuid && top.uuid == l.expense_type_uuid) found = top;
                for (const auto& child : top.children)
                  if (!found && child.uuid && child.uuid == l.expense_type_uuid) found = child;
                if (found) break;
              }
              selectedExpenseType.set(found);
            } else if (expenseItemType() == data::ProductSpendType::Account) {
              std::optional<data::CommonDropDownModel> ledger;
              for (const auto& a : expenseAccounts)
                if (l.account_uuid && a.uuid == *l.account_uuid) {
                  ledger = a;
                  break;
                }
              selectedAccount.set(ledger);
            }
          }
          mirrorFromLine();
          // Has to follow mirrorFromLine, which sets the same observable from another field. The
          // additional cess is taken out of the total here: a total of 12 with an additional cess
          // of 2 shows 10.
          cessAmount.set(l.total_cess_amount.value_or(0) - l.add_cess.value_or(0));
        } else if (expense) {
          l.expense_item_type = "Expense";
          l.qty = 1;
          // The pricing section shows the line it edits: one unit, not "0.0x0.0".
          mirrorFromLine();
        }
        isLoading.set(false);
        update();
        if (done) done();
      },
      [this, done](const std::string& error) {
        // A failed load also ends the loading state and runs done, so a caller waiting for it is
        // not left hanging.
        platform::debugLog("Line editor lists not loaded: " + error);
        isLoading.set(false);
        update();
        if (done) done();
      });
}

// Tries the module's own settings first and its defaults only when those throw
// SettingsFormatError. If both fail, or there is no metadata, the flags keep the values they had.
void CommonLineItemsController::fetchSettings() {
  MetaDataBloc* meta = metaData();
  if (!meta) return;
  // Everything is read into locals before a member is assigned, and the same reader serves both
  // the module's settings and its defaults.
  auto readFrom = [this](const HeaderList& list) {
    auto& item = findHeader(list, headers::itemSetting);
    auto& gst = findHeader(list, headers::gstTaxes);
    auto& price = findHeader(list, headers::priceDiscount);
    const bool cess = gst.toggle("cess");
    const bool addCess = gst.toggle("addCess");
    const bool freeQty = gst.toggle("focItem");
    // A business without a GSTIN claims no input credit: the choice is not offered.
    const bool itc = gst.has("itcEligibilty") && gst.toggle("itcEligibilty") && data::businessIsRegistered();
    // The tax type flag also governs GST rate, cess and input credit when an item is picked, so an
    // editor opened with isGst false takes none of these from the item.
    const bool taxType = item.toggle("taxTypeAllow") && isGst;
    const bool unit = item.toggle("uom");
    const bool barCode = moduleCode != "EXP" && item.toggle("barCode");
    const bool discount = price.toggle("itemLvlDiscount");
    const bool freight = price.toggle("itemLvlFreightDelivery");
    std::string ledger;
    const std::string key = StringFunc::isSalesType(moduleCode) ? "salesAc" : moduleCode == "EXP" ? "expenseAc" : "purchaseAc";
    // The account setting is optional: when the header, its options or the module's key is absent,
    // the default ledger becomes empty and the other settings still apply.
    if (auto* accounts = firstHeader(list, headers::accountSetting); accounts && !accounts->options.empty() &&
                                                                       accounts->has(key))
      ledger = accounts->dropDown(key);
    // Set only once the whole list has been read: a list that fails half-way sets nothing.
    showCess = cess;
    showAddCess = addCess;
    showFreeQty = freeQty;
    showItcEligibility = itc;
    showTaxType = taxType;
    showUnit = unit;
    showBarCode = barCode;
    showItemDiscount = discount;
    showFreightDelivery = freight;
    defaultLedgerUuid = ledger;
  };
  try {
    readFrom(readModuleTiles(*meta, moduleCode));
    return;
  } catch (const SettingsFormatError& e) {
    platform::debugLog(e.what());
  }
  // Settings that cannot be read are said once, naming the module; the editor offers the fields
  // of the settings the module came with (the plain fields when those cannot be read either).
  if (auto message = unreadableSettingsMessageOnce(*meta, moduleCode)) showMessage(*message);
  try {
    readFrom(readModuleDefaultTiles(*meta, moduleCode));
  } catch (const SettingsFormatError& e) {
    platform::debugLog(e.what());
  }
}

// Reloads the items alone, with the same side and the same product filter as onInit.
void CommonLineItemsController::loadInventoryData(std::function<void()> done) {
  isLoading.set(true);
  items.clear();
  DatabaseWorker::instance().run<std::vector<data::ItemDropDownModel>>(
      this,
      [sales = isSales, expense = moduleCode == "EXP"] {
        auto result = data::ItemService().getItemsDropDownList(sales);
        std::vector<data::ItemDropDownModel> list = result.dataClass ? *result.dataClass : std::vector<data::ItemDropDownModel>{};
        if (expense) std::erase_if(list, [](const data::ItemDropDownModel& i) { return i.isProduct; });
        return list;
      },
      [this, done](std::vector<data::ItemDropDownModel> list) {
        items = std::move(list);
        // The selection is a copy of a list entry, so it is looked up again by uuid to take over
        // changed details. It is cleared when the item is no longer listed; the line itself is not
        // changed here.
        if (selectedItem()) {
          std::optional<data::ItemDropDownModel> again;
          for (const auto& i : items)
            if (i.uuid == selectedItem()->uuid) {
              again = i;
              break;
            }
          selectedItem.set(again);
        }
        isLoading.set(false);
        update();
        if (done) done();
      },
      [this](const std::string&) { isLoading.set(false); });
}

std::vector<data::ItemDropDownModel> CommonLineItemsController::filterItemsList(const std::string& text) const {
  return filterItems(items, text);
}

// Matches the text anywhere in the name, ignoring case. An empty text matches every item, and an
// item without a name is found only by the empty text.
std::vector<data::ItemDropDownModel> filterItems(const std::vector<data::ItemDropDownModel>& items,
                                                 const std::string& text) {
  const std::string key = lower(text);
  std::vector<data::ItemDropDownModel> found;
  for (const auto& i : items)
    if (lower(i.name.value_or("")).find(key) != std::string::npos) found.push_back(i);
  if (!found.empty()) {
    // This entry carries nothing but its caption and goes first, ahead of at least one match;
    // without a match the result is empty.
    data::ItemDropDownModel add;
    add.name = "+ Add Item";
    found.insert(found.begin(), add);
  }
  return found;
}

// A parent is shown when its own name or that of a child matches, and it keeps all its children.
// Child indices therefore stay the same as in expenseTypes, which pickExpenseTypeValue relies on
// to resolve "<parent uuid>:<child index>".
void CommonLineItemsController::filterExpenseList(const std::string& text) {
  const std::string key = lower(text);
  std::vector<data::ExpenseType> shown;
  for (const auto& top : expenseTypes) {
    bool match = lower(top.expense.value_or("")).find(key) != std::string::npos;
    for (const auto& c : top.children) match = match || lower(c.expense.value_or("")).find(key) != std::string::npos;
    if (match) shown.push_back(top);
  }
  filteredExpenseTypes.set(std::move(shown));
}

// Overwrites the line's fields with those of the selected item, so selectedItem must be set first,
// as pickItem does. Discount, unit and tax fields are taken only where the settings show them.
void CommonLineItemsController::populateFormBySelectedItem() {
  if (!selectedItem()) return;
  const data::ItemDropDownModel item = *selectedItem();
  auto& l = commonLineItemDetail;
  l.barcode = item.barcode;
  l.inventory_uuid = item.uuid;
  l.item_name = item.name;
  l.hsn_sac_code = item.hsnSacCode;
  // Only a missing or zero quantity becomes 1; a quantity of 5 entered before the item was picked
  // stays 5.
  if (!l.qty || *l.qty == 0) {
    l.qty = 1;
    quantity.set(1);
  }
  l.unit_price = item.unitPrice;
  if (showItemDiscount) {
    l.discount_value = item.discount;
    l.discount_type = item.discountType;
  }
  // An item without an account of its own books to the ledger named in the module's settings.
  l.account_uuid = item.accountUuid ? *item.accountUuid : defaultLedgerUuid;
  if (showUnit) {
    std::optional<data::InventoryUnit> unit;
    for (const auto& u : units)
      if (item.unitUuid && u.uuid == item.unitUuid) {
        unit = u;
        break;
      }
    selectedUnit.set(unit);
    if (unit) l.unit_uuid = unit->uuid;
  }
  if (showTaxType) {
    l.tax_type = item.taxType;
    // An item without a tax type takes the business's sales tax type; with no metadata or no such
    // setting the line has none.
    if (!item.taxType) {
      MetaDataBloc* meta = metaData();
      l.tax_type = meta && meta->financialSetting.salesTaxType
                       ? data::getTaxTypeEnumValue(*meta->financialSetting.salesTaxType)
                       : std::nullopt;
    }
    if (showCess) {
      l.cess = item.cess;
      l.cess_type = item.cessType;
    }
    if (showAddCess) l.add_cess = item.addCess;
    if (showItcEligibility) l.itc_eligibility = item.itcEligibility;
    std::optional<data::GstRate> rate;
    // The item holds its rate as a number and not as a uuid, so the first listed rate of equal
    // value is chosen. When none is equal, both the line's rate and its rate uuid are unset.
    for (const auto& r : gstRates)
      if (item.gstRate && r.rate == item.gstRate) {
        rate = r;
        break;
      }
    selectedGstRate.set(rate);
    l.gst_rate = rate ? rate->rate : std::nullopt;
    l.gst_rate_uuid = rate ? rate->uuid : std::nullopt;
  } else {
    l.cess.reset();
    l.add_cess.reset();
    l.cess_type.reset();
    l.itc_eligibility.reset();
    selectedGstRate.set(std::nullopt);
  }
  // Comes last because pricing works from the fields filled above and then copies the results to
  // the screen.
  updatePrice();
  update();
}

// Copies in one direction, from the line to the observables. A missing amount is shown as 0, while
// a missing choice stays unset. Code that changes an amount on the line must end here, usually
// through updatePrice, or the screen keeps the old figure.
void CommonLineItemsController::mirrorFromLine() {
  const auto& l = commonLineItemDetail;
  cessType.set(l.cess_type);
  discountType.set(l.discount_type);
  taxType.set(l.tax_type);
  itcOption.set(l.itc_eligibility);
  cessAmount.set(l.cessAmount.value_or(0));
  addCessAmount.set(l.add_cess.value_or(0));
  subTotal.set(l.subtotal.value_or(0));
  discountAmount.set(l.total_discount_amount.value_or(0));
  gstAmount.set(l.gst_amount.value_or(0));
  itcClaimed.set(l.total_itc_claimed.value_or(0));
  quantity.set(l.qty.value_or(0));
  unitPrice.set(l.unit_price.value_or(0));
  freightAmount.set(l.total_freight_amount.value_or(0));
  deliveryAmount.set(l.total_delivery_amount.value_or(0));
  taxableAmount.set(l.taxable_amount.value_or(0));
  totalAmount.set(l.total_amount.value_or(0));
}

void CommonLineItemsController::updatePrice() {
  // For a module that charges no GST, the tax is taken off before pricing so that the totals are
  // worked out without it. This happens on every repricing, so a rate set by a picked item or by
  // pickGstRate does not last.
  if (chargesNoGst(moduleCode)) {
    takeOffGst(commonLineItemDetail);
    if (selectedGstRate()) selectedGstRate.set(std::nullopt);
  }
  commonLineItemDetail.calculatePrice();
  mirrorFromLine();
}

// The kinds identify a line differently: by item, by ledger or by expense type. All of these links
// and the name are dropped, so nothing of the former kind is saved with the new one; the quantity
// returns to 1 and the unit price is kept.
void CommonLineItemsController::changeExpenseItemType(data::ProductSpendType kind) {
  expenseItemType.set(kind);
  auto& l = commonLineItemDetail;
  l.expense_item_type = std::string(data::productSpendTypeName(kind));
  itemNameController.set("");
  l.inventory_uuid.reset();
  l.account_uuid.reset();
  l.expense_type_uuid.reset();
  l.item_name.reset();
  selectedExpenseType.set(std::nullopt);
  selectedItem.set(std::nullopt);
  selectedAccount.set(std::nullopt);
  l.qty = 1;
  quantity.set(1);
  updatePrice();
}

// The selection is set before the form is filled, because populateFormBySelectedItem reads the
// item from there.
void CommonLineItemsController::pickItem(const data::ItemDropDownModel& item) {
  itemNameController.set(item.name.value_or(""));
  selectedItem.set(item);
  populateFormBySelectedItem();
}

void CommonLineItemsController::editBarcode(const QString& text, bool canEditBalance) {
  commonLineItemDetail.barcode = text.toStdString();
  // The typed code is already stored at this point. With an empty text or a locked balance the
  // search is skipped, so no item replaces what the line holds.
  if (text.isEmpty() || !canEditBalance) return;
  const std::string key = lower(text.toStdString());
  // The whole code must match, ignoring case, and the first such item is picked as if chosen from
  // the list. A code that matches nothing changes only the barcode.
  for (const auto& i : items)
    if (lower(i.barcode.value_or("")) == key && i.barcode) {
      pickItem(i);
      return;
    }
}

// Value and kind are set together before pricing: "10" gives 10 percent, "250" a flat 250.
// Clearing the field unsets the value and returns the kind to percentage.
void CommonLineItemsController::editDiscountValue(const QString& text) {
  commonLineItemDetail.discount_value = readNumber(text);
  commonLineItemDetail.discount_type = kindFromValue(text);
  updatePrice();
}

void CommonLineItemsController::editCessValue(const QString& text) {
  commonLineItemDetail.cess = readNumber(text);
  commonLineItemDetail.cess_type = kindFromValue(text);
  updatePrice();
}

// The uuid is stored beside the rate because onInit finds the selected rate by uuid when the line
// is opened again.
void CommonLineItemsController::pickGstRate(const data::GstRate& rate) {
  selectedGstRate.set(rate);
  commonLineItemDetail.gst_rate = rate.rate;
  commonLineItemDetail.gst_rate_uuid = rate.uuid;
  updatePrice();
}

// An unknown uuid leaves both the selection and the line as they were. No amount is repriced for a
// change of unit.
void CommonLineItemsController::pickUnit(const std::string& unitUuid) {
  for (const auto& u : units)
    if (u.uuid == unitUuid) {
      selectedUnit.set(u);
      commonLineItemDetail.unit_uuid = u.uuid;
      return;
    }
}

// The ledger also gives the line its name, since a line of this kind has no item to take one from.
void CommonLineItemsController::pickLedger(const data::CommonDropDownModel& ledger) {
  selectedAccount.set(ledger);
  commonLineItemDetail.account_uuid = ledger.uuid;
  commonLineItemDetail.item_name = ledger.name;
}

void CommonLineItemsController::pickExpenseTypeValue(const std::string& value) {
  std::optional<data::ExpenseType> type;
  // With a colon the value names a child: "abc:1" is the second child of the top-level type whose
  // uuid is "abc". An unknown parent or an index out of range leaves the type unset.
  if (auto colon = value.find(':'); colon != std::string::npos) {
    const std::string parent = value.substr(0, colon);
    const int index = static_cast<int>(kv::parseIntegerText(value.substr(colon + 1)).value_or(0));
    for (const auto& top : expenseTypes)
      if (top.uuid == parent && index >= 0 && index < static_cast<int>(top.children.size())) type = top.children[index];
  } else {
    for (const auto& top : expenseTypes)
      if (top.uuid == value) {
        type = top;
        break;
      }
  }
  selectedExpenseType.set(type);
  auto& l = commonLineItemDetail;
  // When no type was found, the type, name and account are all unset together, so the line keeps
  // no part of an earlier pick.
  l.expense_type_uuid = type ? type->uuid : std::nullopt;
  l.item_name = type ? type->expense : std::nullopt;
  l.account_uuid = type ? type->accountUuid : std::nullopt;
}

void CommonLineItemsController::takeAddedExpenseType(const data::ExpenseType& type) {
  selectedExpenseType.set(type);
  auto& l = commonLineItemDetail;
  l.item_name = type.expense;
  l.account_uuid = type.accountUuid;
  l.expense_type_uuid = type.uuid;
  // A type without a parent uuid becomes a top-level entry. A child is appended after its
  // siblings, which keeps the indices of the existing children valid.
  if (!type.parentUuid) {
    expenseTypes.push_back(type);
  } else {
    for (auto& top : expenseTypes)
      if (top.uuid == type.parentUuid) top.children.push_back(type);
  }
  // Rebuilds the shown list from expenseTypes; the empty text matches everything, so the new type
  // appears whatever was searched before.
  filterExpenseList("");
}

// On a validation failure the message is shown and returned, and neither the binding of the item
// nor the signal is reached.
std::string CommonLineItemsController::saveItem(int index) {
  const bool expense = moduleCode == "EXP";
  auto& l = commonLineItemDetail;
  const std::string message = l.validateClass(showTaxType, expenseItemType(), expense, itemNameController());
  if (!message.empty()) {
    showMessage(QString::fromStdString(message));
    return message;
  }
  // Expense lines of the other kinds got their name and account from pickLedger or the expense
  // type functions, so the typed name is not bound to an item for them.
  if (!expense || expenseItemType() == data::ProductSpendType::Service) {
    const std::string typed = trim(itemNameController());
    const std::string key = lower(typed);
    std::optional<data::ItemDropDownModel> item;
    // The selected item is tried first because several items may share a name; taking the first
    // match in the list could bind the line to a different one. It counts only while the typed
    // name still equals its own, ignoring case and outer spaces.
    if (selectedItem() && lower(trim(selectedItem()->name.value_or(""))) == key) {
      item = selectedItem();
    } else {
      for (const auto& i : items)
        if (lower(i.name.value_or("")) == key) {
          item = i;
          break;
        }
    }
    l.item_name = typed;
    if (item) {
      l.inventory_uuid = item->uuid;
      l.account_uuid = item->accountUuid ? *item->accountUuid : defaultLedgerUuid;
    } else {
      // A name that matches no item is kept as typed and booked to the default ledger. The uuid of
      // a formerly picked item is overwritten, so the line does not stay tied to it.
      l.inventory_uuid = std::string();
      l.account_uuid = defaultLedgerUuid;
    }
  }
  emit saved(l, index);
  return {};
}

AddExpenseTypeState::AddExpenseTypeState(const std::vector<data::ExpenseType>& types,
                                         std::vector<data::CommonDropDownModel> ledgers_)
    : ledgers(std::move(ledgers_)) {
  // The entry for "no parent" has no uuid and must stay at index 0, where selectedParent starts
  // and which validate takes to mean a top-level type.
  data::ExpenseType primary;
  primary.expense = "Primary";
  parentOptions.push_back(primary);
  for (const auto& t : types) parentOptions.push_back(t);
}

// A child type takes its parent's ledger, or none when that account is not among the ledgers.
// Returning to "Primary" keeps the ledger at hand, which can then be changed. An index out of
// range or already selected does nothing.
void AddExpenseTypeState::chooseParent(int index) {
  if (index == selectedParent || index < 0 || index >= static_cast<int>(parentOptions.size())) return;
  selectedParent = index;
  const auto& parent = parentOptions[index];
  if (parent.expense != std::optional<std::string>("Primary")) {
    selectedLedger.reset();
    for (const auto& l : ledgers)
      if (parent.accountUuid && l.uuid == *parent.accountUuid) {
        selectedLedger = l;
        break;
      }
  }
  // Only the message about the account is withdrawn here; one about the name stays until the next
  // validate.
  if (selectedLedger && errorText == "Please link account") errorText.clear();
}

bool AddExpenseTypeState::ledgerEditable() const {
  return parentOptions[selectedParent].expense == std::optional<std::string>("Primary");
}

void AddExpenseTypeState::chooseLedger(const data::CommonDropDownModel& ledger) {
  // Under any other parent the choice is ignored, because the ledger was set by chooseParent.
  if (ledgerEditable()) selectedLedger = ledger;
  // The missing account is said no more once one is linked.
  if (selectedLedger && errorText == "Please link account") errorText.clear();
}

// Checks the name before the account and reports only the first failure in errorText, which is
// cleared on success.
std::optional<data::ExpenseType> AddExpenseTypeState::validate() {
  std::string compact = name;
  // The name is stripped on a copy, so a name of blanks alone is refused while an accepted one is
  // stored as typed, spaces included. The unsigned char parameter matters: std::isspace is
  // undefined for the negative values that bytes of non-ASCII text can have.
  std::erase_if(compact, [](unsigned char c) { return std::isspace(c); });
  if (compact.empty()) {
    errorText = "Please enter expense name";
    return std::nullopt;
  }
  if (!selectedLedger) {
    errorText = "Please link account";
    return std::nullopt;
  }
  errorText.clear();
  const auto& parent = parentOptions[selectedParent];
  // Under "Primary" the parent uuid is left unset, which is how takeAddedExpenseType tells a
  // top-level type from a child.
  return data::ExpenseType(selectedLedger->uuid, name, selectedParent == 0 ? std::nullopt : parent.uuid);
}

}  // namespace kv::app::editor
