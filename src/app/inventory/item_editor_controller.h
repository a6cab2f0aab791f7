#pragma once
// NewAddInventoryController: the page controller of the item editor ("/add-inventory-screen-new").
// One editor serves a new product, a new service, an edit of a stored item and a duplicate of
// one. It loads what the form offers (units, HSN/SAC codes and GST rates from MetaDataBloc; the
// categories and the sales and purchase accounts from the database), reads the "INVT" switches
// that decide which blocks the form shows, loads the stored item, takes every entry of the form
// into `inventoryDetail` and saves it through InventoryService. It prices nothing: prices,
// discounts, tax types and cess are stored as the user gives them.
#include <optional>
#include <string>
#include <vector>

#include <QDate>
#include <QString>

#include "data/drop_downs.h"
#include "data/inventory_records.h"
#include "data/metadata.h"
#include "editor/documents_controller.h"
#include "editor/editor_support.h"

namespace kv::app::inventory {

using editor::RxList;

enum class PriceSide { sales, purchase };
enum class StockField { openingBalance, unitPrice, minQty, maxQty, reorderLvl, reorderQty };

class NewAddInventoryController : public editor::EditorController {
  Q_OBJECT
 public:
  NewAddInventoryController(bool isDuplicate, bool isProduct, std::optional<std::string> uuid,
                            QObject* parent = nullptr);

  bool isProduct;
  bool isLoading = true;
  bool isDuplicate;
  std::optional<std::string> uuid;
  data::InventoryDetail inventoryDetail;
  std::vector<data::InventoryUnit> units;
  std::vector<data::HsnSacCode> hsnSacCodes;
  std::vector<data::GstRate> gstRates;
  std::vector<data::InventoryCategory> categories;
  std::vector<data::CommonDropDownModel> salesAccounts;
  std::vector<data::CommonDropDownModel> purchaseAccounts;
  Rx<RxList<data::InventoryCategory>> filteredCategories;
  Rx<std::optional<data::InventoryUnit>> selectedPrimaryUnit;
  Rx<std::optional<data::InventoryUnit>> selectedSecondaryUnit;
  Rx<std::optional<data::HsnSacCode>> selectedHsnSacCode;
  Rx<std::optional<data::InventoryCategory>> selectedCategory;
  Rx<std::optional<data::CommonDropDownModel>> selectedSalesAccount;
  Rx<std::optional<data::CommonDropDownModel>> selectedPurchaseAccount;
  Rx<std::optional<data::GstRate>> selectedGstRate;
  Rx<std::optional<data::TaxType>> salesTaxType, purchaseTaxType;
  Rx<std::optional<data::FlatPercentageOptions>> salesDiscountType, purchaseDiscountType, cessType;
  Rx<bool> isStockLevelAlert{false};
  bool isCategoryLoaded = false;
  bool isAccountLoaded = false;

  // The "INVT" switches (see loadSettings).
  std::optional<data::ModuleSettings> settings;
  bool stockLvl = false;
  bool barcodeScan = false;
  std::string itemType;
  bool stockMantain = true;
  bool hsnCode = true;
  bool gst = true;
  bool salePurchase = true;
  bool discounts = false;
  bool category = false;

  // The attachments block's list (images), filled from the stored item; taken at save.
  editor::CommonDocumentController* documentController;
  // Why the set-up stopped (a read failed); empty while it runs or when it ended well.
  QString loadError;
  bool isSaving = false;

  // The set-up: waits for the metadata store, reads the categories, the accounts and (with a
  // uuid) the stored item on the database worker, then the switches; ends loading.
  void onInit();
  // Reads the switches of the "INVT" entry once; a switch that is missing keeps its value.
  void loadSettings();
  // The categories whose own name or one of whose sub-categories' names holds the text
  // (ignoring case), each with all its sub-categories.
  void filterCategoryList(const QString& text);
  // The category sheet's pick: a top-level uuid, or "parent uuid:position" of a sub-category.
  void onCategorySelected(const QString& text);
  // A category made by the add-category dialog: selected and added to the tree.
  void onCategoryAdded(const data::InventoryCategory& added);

  // Entries of the form, each written into inventoryDetail at once.
  void setName(const QString& text);
  void setCode(const QString& text);
  void setBarcode(const QString& text);
  void choosePrimaryUnit(const data::InventoryUnit& unit);
  void chooseHsnSacCode(const std::string& code);
  void setPriceText(PriceSide side, const QString& text);
  void chooseTaxType(PriceSide side, const QString& label);  // "With Tax" / "Without Tax"
  // The kind follows the amount: above 100 "Flat", else "Percentage(%)".
  void setDiscountText(PriceSide side, const QString& text);
  void chooseDiscountType(PriceSide side, const QString& label);  // "Flat" / "Percentage(%)"
  void chooseAccount(PriceSide side, const data::CommonDropDownModel& account);
  void chooseGstRate(const data::GstRate& rate);
  void setCessText(const QString& text);
  void chooseCessType(const QString& label);
  void setAddCessText(const QString& text);
  void setStockNumber(StockField field, const QString& text);
  void setOpeningDate(QDate day);  // the day at local midnight
  void setLocation(const QString& text);
  // The stock level alert on or off.
  void changeBoolVal();
  // The product/service switch of a new item.
  void setKind(bool product);
  bool isItemProduct() const { return inventoryDetail.is_product.value_or(false); }

  // Which choices the product/service switch offers, after the item type.
  bool offersProduct() const;
  bool offersServices() const;
  // "Update" while editing a stored item, otherwise "Save".
  QString saveLabel() const;
  // The stock panel starts open when the item already has an opening quantity.
  bool stockPanelStartsOpen() const;

  // The first rule the item breaks, "" when it may be saved.
  std::string validate() const;
  // Checks, then saves on the database worker; a refusal or failure is shown and the form keeps
  // its values; success is shown and `saved` is emitted. A tap while a save runs is ignored.
  void saveInventory();

 signals:
  void saved();

 private:
  // The item type setting decides the kind of a new or stored item ("Product", "Services").
  void applyItemType();
  void applyLoadedItem(data::InventoryDetail item);
  data::SalesPurchaseDetail& side(PriceSide s) {
    return s == PriceSide::sales ? inventoryDetail.sales_details : inventoryDetail.purchase_details;
  }
  bool waiting_ = false;
};

// The shown text of a stored price: none gives "", a whole number no decimals, otherwise every
// digit it has (12.55 gives "12.55"), so a redraw shows what was typed.
QString priceText(const std::optional<double>& value);
// The shown text of a stored quantity: the business's decimal places; none gives "".
QString quantityText(const std::optional<double>& value);

}  // namespace kv::app::inventory
