/*
 * Drives the item editor: it gathers what the form offers, holds the item being edited and saves
 * it. onInit waits for the metadata, reads the rest on the database worker and gets it back as one
 * SetupData; loadSettings and then applyLoadedItem or applyItemType prepare the form from it.
 * After that the setters write the user's entries into inventoryDetail, and where the form shows a
 * picked choice they also set its Rx value, so the two must change together. saveInventory runs
 * validate, adds the attachments and sends a copy of inventoryDetail to the worker.
 */
#include "inventory/item_editor_controller.h"
#include "platform/data_log.h"

#include <QDateTime>
#include <QStringList>

#include "shell/amounts.h"
#include "data/inventory_service.h"
#include "shell/database_worker.h"
#include "editor/shown_texts.h"
#include "shell/formats.h"
#include "inventory/inventory_controller.h"
#include "inventory/inventory_settings_map.h"
#include "shell/metadata_bloc.h"
#include "platform/log.h"

namespace kv::app::inventory {

namespace {

using editor::readNumber;

// What the worker job brings back in one piece, so that the controller's own lists are changed in
// the result callback and not from the job. The item stays empty when there is no uuid to load.
struct SetupData {
  std::vector<data::InventoryCategory> categories;
  std::vector<data::CommonDropDownModel> salesAccounts;
  std::vector<data::CommonDropDownModel> purchaseAccounts;
  std::optional<data::InventoryDetail> item;
};

// A value that is not a JSON array, such as null, gives an empty list instead of an error.
std::vector<data::CommonDropDownModel> accountList(const Json& list) {
  std::vector<data::CommonDropDownModel> out;
  if (list.is_array())
    for (const Json& entry : list) out.push_back(data::CommonDropDownModel::fromMap(entry));
  return out;
}

// Returns a copy of the first match, so the result stays valid when the list it came from changes
// later. No match gives nullopt, which clears a selection when it is passed to set().
template <class T>
std::optional<T> firstWhere(const std::vector<T>& list, auto&& matches) {
  for (const T& entry : list)
    if (matches(entry)) return entry;
  return std::nullopt;
}

// The kind of a discount or cess from the amount typed: above 100 flat, otherwise percentage.
data::FlatPercentageOptions kindForAmount(const QString& text) {
  // Text without a number counts as 0 and so gives percentage. The limit itself is still a
  // percentage: 100 gives percentage, 100.5 gives flat.
  return readNumber(text).value_or(0) > 100 ? data::FlatPercentageOptions::flat
                                            : data::FlatPercentageOptions::percentage;
}

// Ties a switch in the settings map to the member it controls. The pointer to member lets
// loadSettings fill the flags in one loop, so a new switch needs a bool member in the controller
// and a row in kSwitches.
struct SwitchKey {
  const char* group;
  const char* key;
  bool NewAddInventoryController::*flag;
};
// The members' initial values in the class are the defaults, because loadSettings passes the
// current value as the fallback: with nothing stored, stockMantain stays true and discounts stays
// false.
constexpr SwitchKey kSwitches[] = {
    {"general", "barcodeScan", &NewAddInventoryController::barcodeScan},
    {"levels", "stockMantain", &NewAddInventoryController::stockMantain},
    {"pricing", "salePurchase", &NewAddInventoryController::salePurchase},
    {"other", "category", &NewAddInventoryController::category},
    {"pricing", "discounts", &NewAddInventoryController::discounts},
    {"tax", "hsnCode", &NewAddInventoryController::hsnCode},
    {"tax", "gst", &NewAddInventoryController::gst},
    {"levels", "stockLvl", &NewAddInventoryController::stockLvl},
};

// What a failed save says when the failure is the engine's.
QString itemNotSaved() { return QStringLiteral("The item could not be saved. Please try again."); }

}  // namespace

// Every digit the value has (125.99 stays "125.99" through a redraw), no ".0" on whole numbers.
QString priceText(const std::optional<double>& value) { return editor::fullDecimal(value); }

QString quantityText(const std::optional<double>& value) {
  return value ? QString::fromStdString(doubleString(*value)) : QString();
}

// An empty uuid counts as none, so the rest of the class can test the optional alone to know
// whether there is a stored item to read.
NewAddInventoryController::NewAddInventoryController(bool duplicate, bool product, std::optional<std::string> itemUuid,
                                                     QObject* parent)
    : EditorController(parent),
      isProduct(product),
      isDuplicate(duplicate),
      uuid(itemUuid && !itemUuid->empty() ? std::move(itemUuid) : std::nullopt),
      documentController(new editor::CommonDocumentController(nullptr, true, this)) {}

void NewAddInventoryController::onInit() {
  MetaDataBloc* store = metaData();
  // The set-up runs a single time: waiting_ stays true once it is set, so a second call returns
  // here.
  if (!store || waiting_ || !isLoading) return;
  waiting_ = true;
  // The kind asked for by the opener holds until a stored item or the item type setting decides
  // otherwise.
  inventoryDetail.is_product = isProduct;
  waitForState<FetchedMetaDataState>(*store, this, [this, store](std::shared_ptr<const FetchedMetaDataState>) {
    // These three lists are copied before the job starts, since applyLoadedItem later looks up the
    // item's unit, HSN/SAC code and GST rate in them.
    units = store->inventoryUnits;
    hsnSacCodes = store->hsnSacCodes;
    gstRates = store->gstRates;
    DatabaseWorker::instance().run<SetupData>(
        this,
        [uuid = uuid] {
          // The job works on a copied uuid and its own SetupData and does not touch the
          // controller.
          SetupData d;
          // Without a category list in the answer the set-up goes on with an empty one. A failed
          // account read below throws instead, which ends the set-up in the error callback.
          d.categories = data::InventoryService::getCategories().dataClass.value_or(d.categories);
          const auto accounts = data::InventoryService::getSalesAndPurchaseAccounts();
          if (!accounts.isSuccess) throw std::runtime_error(accounts.message);
          d.salesAccounts = accountList(accounts.data.value("sales_accounts", Json::array()));
          d.purchaseAccounts = accountList(accounts.data.value("purchase_accounts", Json::array()));
          if (uuid) d.item = data::InventoryService::getInventoryInitialData(*uuid).dataClass;
          return d;
        },
        [this](SetupData d) {
          // The order matters: applyLoadedItem searches the categories and accounts, so they go in
          // first, and applyItemType reads itemType, so loadSettings has to run before it.
          categories = std::move(d.categories);
          filterCategoryList(QString());
          isCategoryLoaded = true;
          salesAccounts = std::move(d.salesAccounts);
          purchaseAccounts = std::move(d.purchaseAccounts);
          isAccountLoaded = true;
          loadSettings();
          // A stored item keeps its kind whatever item type the settings now name; only a new
          // item takes the kind they force.
          if (d.item) applyLoadedItem(std::move(*d.item));
          else applyItemType();
          // Opens the way for saveInventory, which returns at once while this is true.
          isLoading = false;
          update();
        },
        [this](const std::string& error) {
          platform::debugLog("Item editor not opened: " + error);
          // isLoading stays true on this path, so saveInventory keeps refusing and an item that
          // was never filled in cannot be stored.
          loadError = QStringLiteral("The item editor could not be opened");
          showMessage(loadError);
          update();
        });
  });
}

void NewAddInventoryController::loadSettings() {
  // The settings member doubles as the mark that the switches were read. When the module has no
  // entry it stays empty, so a later call tries again.
  if (settings || !metaData()) return;
  const data::ModuleSettings* entry = metaData()->moduleSetting(kInventoryModule);
  if (!entry) return;
  settings = *entry;
  const Json map = entry->currentJson.value_or(Json::object());
  platform::customerDataLog(map.dump());
  for (const SwitchKey& s : kSwitches) this->*s.flag = settingFlag(map, s.group, s.key, this->*s.flag);
  itemType = settingItemType(map);
}

// Takes the item in, then turns its stored ids into the entries the form shows by searching the
// loaded lists. An id that is not in its list leaves the selection empty, but stays in
// inventoryDetail and is saved again unless the user picks something else.
void NewAddInventoryController::applyLoadedItem(data::InventoryDetail item) {
  inventoryDetail = std::move(item);
  // A stored opening quantity or price of 0 is one that was never given (the row stores 0 for
  // none): the form shows it empty and the stock checks leave it alone.
  auto& stock = inventoryDetail.stock_details;
  if (stock.opening_balance == 0.0) stock.opening_balance.reset();
  if (stock.unit_price == 0.0) stock.unit_price.reset();
  // Refers to the member, because the parameter has been moved from by now.
  const auto& d = inventoryDetail;
  // The test of u.uuid matters because two empty optionals compare equal: without it an item with
  // no unit would select a unit that has no uuid.
  selectedPrimaryUnit.set(firstWhere(units, [&](const auto& u) { return u.uuid && u.uuid == d.primary_unit_uuid; }));
  selectedSalesAccount.set(firstWhere(salesAccounts, [&](const auto& a) { return a.uuid == d.sales_details.account_uuid; }));
  selectedPurchaseAccount.set(
      firstWhere(purchaseAccounts, [&](const auto& a) { return a.uuid == d.purchase_details.account_uuid; }));
  selectedHsnSacCode.set(firstWhere(hsnSacCodes, [&](const auto& h) { return h.code && h.code == d.hsn_sac_code; }));
  salesTaxType.set(d.sales_details.tax_type);
  salesDiscountType.set(d.sales_details.discount_type);
  purchaseTaxType.set(d.purchase_details.tax_type);
  purchaseDiscountType.set(d.purchase_details.discount_type);
  cessType.set(d.gst_details.cess_type);
  isStockLevelAlert.set(d.stock_details.is_lvl_alert.value_or(false));
  // Looks two levels deep, at a top-level category and then at its sub-categories, and stops at
  // the first match. For the second sub-category of the third category, the match comes in the
  // third pass with i at 1.
  std::optional<data::InventoryCategory> found;
  if (d.category_uuid) {
    for (const auto& top : categories) {
      if (top.uuid == d.category_uuid) found = top;
      for (size_t i = 0; !found && i < top.subCategories.size(); ++i)
        if (top.subCategories[i].uuid == d.category_uuid) found = top.subCategories[i];
      if (found) break;
    }
  }
  selectedCategory.set(found);
  selectedGstRate.set(firstWhere(gstRates, [&](const auto& g) { return g.rate && g.rate == d.gst_details.rate; }));
  // Runs after the lookups, so the copy keeps the chosen unit, accounts, category and rate. With
  // the code cleared, validate refuses the copy until a new one is entered; the name, prices and
  // documents carry over.
  if (isDuplicate) {
    // The copy is a new item with the same contents.
    inventoryDetail.uuid.reset();
    inventoryDetail.audit_uuid.reset();
    inventoryDetail.barcode.reset();
    inventoryDetail.code.reset();
    inventoryDetail.sales_details.uuid.reset();
    inventoryDetail.purchase_details.uuid.reset();
    inventoryDetail.gst_details.uuid.reset();
    inventoryDetail.stock_details.uuid.reset();
  }
  *documentController->documents = inventoryDetail.documents;
}

// A setting that names neither of the two kinds alone leaves is_product as it was.
void NewAddInventoryController::applyItemType() {
  if (itemType == kItemTypeProduct) inventoryDetail.is_product = true;
  if (itemType == kItemTypeServices) inventoryDetail.is_product = false;
}

void NewAddInventoryController::filterCategoryList(const QString& text) {
  filteredCategories.set(matchingCategories(categories, text));
}

void NewAddInventoryController::onCategorySelected(const QString& text) {
  std::optional<data::InventoryCategory> picked;
  // The colon tells the two forms apart. "abc:1" means the parent "abc" and position 1, its second
  // sub-category, while "abc" alone is looked up among the top-level categories.
  const int colon = text.indexOf(QLatin1Char(':'));
  if (colon >= 0) {
    const std::string parent = text.left(colon).toStdString();
    bool ok = false;
    int position = text.mid(colon + 1).toInt(&ok);
    if (!ok) position = 0;
    // The position counts within the parent's full list here, so whoever builds the text must
    // number the sub-categories without leaving any out.
    for (const auto& top : categories)
      if (top.uuid == parent && position >= 0 && position < static_cast<int>(top.subCategories.size()))
        picked = top.subCategories[position];
  } else {
    picked = firstWhere(categories, [&](const auto& c) { return c.uuid && *c.uuid == text.toStdString(); });
  }
  // A pick that matches nothing clears both the shown category and the uuid on the item.
  selectedCategory.set(picked);
  inventoryDetail.category_uuid = picked ? picked->uuid : std::nullopt;
}

void NewAddInventoryController::onCategoryAdded(const data::InventoryCategory& added) {
  selectedCategory.set(added);
  inventoryDetail.category_uuid = added.uuid;
  // No parent means a top-level category. A sub-category goes to the end of its parent's list,
  // which keeps the positions of the existing ones valid.
  if (!added.parent_uuid) {
    categories.push_back(added);
  } else {
    for (auto& top : categories)
      if (top.uuid == added.parent_uuid) top.subCategories.push_back(added);
  }
  // filteredCategories is a separate copy that does not follow changes to the tree, so it is built
  // again here, without a search text.
  filterCategoryList(QString());
}

void NewAddInventoryController::setName(const QString& text) { inventoryDetail.name = text.toStdString(); }
void NewAddInventoryController::setCode(const QString& text) { inventoryDetail.code = text.toStdString(); }
void NewAddInventoryController::setBarcode(const QString& text) { inventoryDetail.barcode = text.toStdString(); }

void NewAddInventoryController::choosePrimaryUnit(const data::InventoryUnit& unit) {
  selectedPrimaryUnit.set(unit);
  inventoryDetail.primary_unit_uuid = unit.uuid;
}

void NewAddInventoryController::chooseHsnSacCode(const std::string& code) {
  auto entry = firstWhere(hsnSacCodes, [&](const auto& h) { return h.code == code; });
  // An unknown code leaves the previous choice in place.
  if (!entry) return;
  selectedHsnSacCode.set(entry);
  inventoryDetail.hsn_sac_code = entry->code;
}

void NewAddInventoryController::setPriceText(PriceSide s, const QString& text) { side(s).unit_price = readNumber(text); }

void NewAddInventoryController::chooseTaxType(PriceSide s, const QString& label) {
  const auto type = data::getTaxTypeEnumValue(label.toStdString());
  side(s).tax_type = type;
  (s == PriceSide::sales ? salesTaxType : purchaseTaxType).set(type);
}

// Decides the kind anew at each call and replaces one picked by hand, so chooseDiscountType has a
// lasting effect only after the amount is entered. Calls with 1, 15 and 150 give percentage,
// percentage and flat.
void NewAddInventoryController::setDiscountText(PriceSide s, const QString& text) {
  const auto kind = kindForAmount(text);
  side(s).discount_type = kind;
  (s == PriceSide::sales ? salesDiscountType : purchaseDiscountType).set(kind);
  side(s).discount = readNumber(text);
}

// Changes the kind and leaves the amount alone, so a discount of 50 can be made flat.
void NewAddInventoryController::chooseDiscountType(PriceSide s, const QString& label) {
  const auto kind = data::getFlatPercentEnumValue(label.toStdString());
  side(s).discount_type = kind;
  (s == PriceSide::sales ? salesDiscountType : purchaseDiscountType).set(kind);
}

void NewAddInventoryController::chooseAccount(PriceSide s, const data::CommonDropDownModel& account) {
  side(s).account_uuid = account.uuid;
  (s == PriceSide::sales ? selectedSalesAccount : selectedPurchaseAccount).set(account);
}

void NewAddInventoryController::chooseGstRate(const data::GstRate& rate) {
  selectedGstRate.set(rate);
  inventoryDetail.gst_details.rate = rate.rate;
}

// Follows the same rule as the discount, but the item has a single cess and not one for each price
// side.
void NewAddInventoryController::setCessText(const QString& text) {
  const auto kind = kindForAmount(text);
  inventoryDetail.gst_details.cess_type = kind;
  cessType.set(kind);
  inventoryDetail.gst_details.cess = readNumber(text);
}

void NewAddInventoryController::chooseCessType(const QString& label) {
  const auto kind = data::getFlatPercentEnumValue(label.toStdString());
  inventoryDetail.gst_details.cess_type = kind;
  cessType.set(kind);
}

void NewAddInventoryController::setAddCessText(const QString& text) {
  inventoryDetail.gst_details.add_cess = readNumber(text);
}

void NewAddInventoryController::setStockNumber(StockField field, const QString& text) {
  auto& s = inventoryDetail.stock_details;
  // Text with no readable number gives an empty value, not 0. validate depends on the difference:
  // an opening quantity may be left out, while a typed 0 is refused.
  const auto value = readNumber(text);
  switch (field) {
    case StockField::openingBalance:
      s.opening_balance = value;
      break;
    case StockField::unitPrice:
      s.unit_price = value;
      break;
    case StockField::minQty:
      s.min_qty = value;
      break;
    case StockField::maxQty:
      s.max_qty = value;
      break;
    case StockField::reorderLvl:
      s.reorder_lvl = value;
      break;
    case StockField::reorderQty:
      s.reorder_qty = value;
      break;
  }
}

void NewAddInventoryController::setOpeningDate(QDate day) {
  // Stored as milliseconds since the epoch in UTC, so the number depends on the local offset: 1
  // January 1970 at UTC+5:30 gives -19800000.
  inventoryDetail.stock_details.opening_date = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
  // The date has no Rx value to announce the change, so a redraw is asked for.
  update();
}

void NewAddInventoryController::setLocation(const QString& text) {
  inventoryDetail.stock_details.location = text.toStdString();
}

void NewAddInventoryController::changeBoolVal() {
  // The Rx value is the one that is flipped and the item then takes the result, so the two agree
  // even when the stored flag was empty.
  const bool on = !isStockLevelAlert();
  isStockLevelAlert.set(on);
  inventoryDetail.stock_details.is_lvl_alert = on;
}

void NewAddInventoryController::setKind(bool product) {
  inventoryDetail.is_product = product;
  // The setting has the last word: when it names products, setKind(false) still ends with
  // is_product true.
  applyItemType();
  update();
}

bool NewAddInventoryController::offersProduct() const {
  return itemType == kItemTypeProduct || itemType == kItemTypeBoth;
}

bool NewAddInventoryController::offersServices() const {
  return itemType == kItemTypeServices || itemType == kItemTypeBoth;
}

QString NewAddInventoryController::saveLabel() const {
  // A duplicate still carries the uuid it was copied from, so the uuid alone cannot tell an edit
  // from a copy.
  return uuid && !isDuplicate ? QStringLiteral("Update") : QStringLiteral("Save");
}

bool NewAddInventoryController::stockPanelStartsOpen() const {
  // applyLoadedItem has already turned a stored 0 into no value, so the panel of such an item
  // starts closed.
  return inventoryDetail.stock_details.opening_balance.has_value();
}

std::string NewAddInventoryController::validate() const {
  const auto& d = inventoryDetail;
  if (!d.name || d.name->empty()) return "Item Name is mandatory";
  // A service may go without a unit.
  if (isItemProduct() && !d.primary_unit_uuid) return "Item Unit is mandatory";
  if (!d.code || d.code->empty()) return "Item Code is mandatory";
  const auto& s = d.stock_details;
  // Opening stock is all or nothing: either the quantity or the price makes the other one and the
  // date required. A quantity of 10 with no price gives "Enter unit price"; with both empty the
  // block is skipped, even if a date is set.
  if (s.opening_balance || s.unit_price) {
    if (!s.opening_balance) return "Enter quantity in hand";
    if (*s.opening_balance <= 0) return "Please enter quantity more than zero";
    if (!s.unit_price) return "Enter unit price";
    if (*s.unit_price <= 0) return "Please enter unit price more than zero";
    if (!s.opening_date) return "Select opening date";
  }
  return {};
}

void NewAddInventoryController::saveInventory() {
  if (isSaving || isLoading) return;
  const std::string problem = validate();
  if (!problem.empty()) {
    showMessage(QString::fromStdString(problem));
    return;
  }
  // The attachments live in the document controller during editing and join the item here, before
  // the copy for the worker is made.
  inventoryDetail.documents = *documentController->documents;
  // Set before the job starts and cleared in both callbacks; a path that left it true would block
  // later saves.
  isSaving = true;
  // The job gets its own copy of the item, so typing during the save does not change what is being
  // stored.
  DatabaseWorker::instance().run<data::Result<>>(
      this, [item = inventoryDetail] { return data::InventoryService::addInventory(item); },
      [this](data::Result<> result) {
        isSaving = false;
        if (result.isSuccess) {
          showMessage(QString::fromStdString(result.message), SnackBarTypes::success);
          emit saved();
        } else {
          showMessage(editor::failureMessage(result, itemNotSaved()));
          update();
        }
      },
      [this](const std::string& error) {
        isSaving = false;
        // The detailed error goes to the log, while the user sees the general text.
        platform::debugLog("Item not saved: " + error);
        showMessage(itemNotSaved());
        update();
      });
}

}  // namespace kv::app::inventory
