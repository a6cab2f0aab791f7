#pragma once
// CommonLineItemsController: the controller of the line item editor ("/common-add-item"), on
// which one line of a sales, purchase or expense document is composed or changed. It works on
// a copy of the line, loads what the pickers offer (items priced for the document's side,
// units, GST rates, and for expenses the expense types and ledgers), reads the module's
// settings once, fills the line from a picked item, reprices it after every edit and hands it
// back through saveItem.
//
// Also the state of the expense-type dialogs: picking a type from the list and adding a type.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/drop_downs.h"
#include "data/item_service.h"
#include "data/line_item.h"
#include "data/metadata.h"
#include "editor/editor_support.h"

// Lines travel in route arguments and results.
Q_DECLARE_METATYPE(kv::data::CommonLineItems)

namespace kv::app::editor {

class CommonLineItemsController : public EditorController {
  Q_OBJECT
 public:
  CommonLineItemsController(std::optional<data::CommonLineItems> line, std::string moduleCode, bool isGst = true,
                            QObject* parent = nullptr);

  data::CommonLineItems commonLineItemDetail;
  std::string moduleCode;
  bool isGst = true;
  bool isEdit = false;
  bool isSales = false;
  Rx<std::string> itemNameController;
  std::vector<data::InventoryUnit> units;
  std::vector<data::GstRate> gstRates;
  std::vector<data::ItemDropDownModel> items;
  std::vector<data::ExpenseType> expenseTypes;
  Rx<RxList<data::ExpenseType>> filteredExpenseTypes;
  std::vector<data::CommonDropDownModel> expenseAccounts;
  Rx<std::optional<data::ItemDropDownModel>> selectedItem;
  Rx<std::optional<data::InventoryUnit>> selectedUnit;
  Rx<std::optional<data::GstRate>> selectedGstRate;
  Rx<std::optional<data::CommonDropDownModel>> selectedAccount;
  Rx<std::optional<data::ExpenseType>> selectedExpenseType;
  Rx<data::ProductSpendType> expenseItemType{data::ProductSpendType::Expense};
  Rx<std::optional<data::FlatPercentageOptions>> cessType;
  Rx<std::optional<data::FlatPercentageOptions>> discountType;
  Rx<std::optional<data::TaxType>> taxType;
  Rx<std::optional<data::ItcClaimedOptions>> itcOption;
  Rx<bool> isLoading{false};
  bool showCess = false, showAddCess = false, showFreeQty = false, showItcEligibility = false, showTaxType = false,
       showUnit = false, showBarCode = false, showItemDiscount = false, showFreightDelivery = false;
  std::string defaultLedgerUuid;
  Rx<double> cessAmount{0.0}, addCessAmount{0.0}, subTotal{0.0}, discountAmount{0.0}, gstAmount{0.0},
      itcClaimed{0.0}, quantity{0.0}, unitPrice{0.0}, freightAmount{0.0}, deliveryAmount{0.0}, taxableAmount{0.0},
      totalAmount{0.0};

  // Loads the lists (on the database worker), then selects what an existing line names;
  // `done` runs when everything is in place.
  void onInit(std::function<void()> done = {});
  // The settings flags of the module (MetaDataBloc's list, read once).
  void fetchSettings();
  void loadInventoryData(std::function<void()> done = {});

  std::vector<data::ItemDropDownModel> filterItemsList(const std::string& text) const;
  void filterExpenseList(const std::string& text);
  void populateFormBySelectedItem();
  void updatePrice();
  void changeExpenseItemType(data::ProductSpendType kind);

  // Field handlers of the screen.
  void pickItem(const data::ItemDropDownModel& item);
  void editBarcode(const QString& text, bool canEditBalance);
  // "Discount" and "Cess" values also set their kind: flat above 100 (or no number).
  void editDiscountValue(const QString& text);
  void editCessValue(const QString& text);
  void pickGstRate(const data::GstRate& rate);
  void pickUnit(const std::string& unitUuid);
  void pickLedger(const data::CommonDropDownModel& ledger);

  // Picking from the expense type list: a top-level uuid, or "<parent uuid>:<child index>".
  void pickExpenseTypeValue(const std::string& value);
  // A type added by the add dialog becomes the line's and joins the list.
  void takeAddedExpenseType(const data::ExpenseType& type);

  // Validates the line; the message on failure (also shown), else binds the typed name to an
  // item and returns the empty text. `result` receives the line to hand back.
  std::string saveItem(int index);

 signals:
  // The route closes with {"item": line, "index": index}.
  void saved(const kv::data::CommonLineItems& line, int index);

 private:
  void mirrorFromLine();
  int pendingLoads_ = 0;
};

// The add dialog of expense types: "Primary" first, then the given top-level types.
class AddExpenseTypeState {
 public:
  AddExpenseTypeState(const std::vector<data::ExpenseType>& types, std::vector<data::CommonDropDownModel> ledgers);

  std::vector<data::ExpenseType> parentOptions;
  int selectedParent = 0;  // index into parentOptions; 0 is "Primary"
  std::optional<data::CommonDropDownModel> selectedLedger;
  std::vector<data::CommonDropDownModel> ledgers;
  std::string name;
  std::string errorText;

  void chooseParent(int index);
  // The ledger can be changed only under "Primary".
  bool ledgerEditable() const;
  void chooseLedger(const data::CommonDropDownModel& ledger);
  // The validation message, or the type to store (no uuid yet).
  std::optional<data::ExpenseType> validate();
};

}  // namespace kv::app::editor
