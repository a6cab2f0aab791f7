#pragma once
// The line item editor page ("/common-add-item"): one scrolling column of the line's fields in
// their order, the pricing details and "Add Item", over CommonLineItemsController; and the two
// expense type dialogs of expense lines (the list sheet and the add dialog).
#include <optional>
#include <utility>

#include <QMetaType>
#include <QVariant>
#include <QWidget>

#include "data/line_item.h"
#include "editor/line_item_editor_controller.h"

class QVBoxLayout;

namespace kv::app {
class DialogOverlay;
class RouteTable;
}

namespace kv::app::editor {

// The route's result {"item": line, "index": index}; none for anything else.
std::optional<std::pair<data::CommonLineItems, int>> lineItemResult(const QVariant& result);

class CommonAddItemScreen : public QWidget {
  Q_OBJECT
 public:
  CommonAddItemScreen(bool canEditBalance, CommonLineItemsController* controller, int index, std::string moduleCode,
                      QWidget* parent = nullptr);
  CommonLineItemsController* controller() const { return controller_; }

 private:
  // The form, top to bottom, in the parts below.
  QWidget* form();
  void addKindChoice(QVBoxLayout* v, bool locked);
  void addItemFields(QVBoxLayout* v, bool locked);
  void addPriceFields(QVBoxLayout* v, bool locked);
  void addTaxFields(QVBoxLayout* v, bool locked);
  QWidget* pricingDetails();
  bool canEditBalance_;
  CommonLineItemsController* controller_;
  int index_;
  std::string moduleCode_;
  bool isExpense_;
};

// Adds "/common-add-item".
void registerLineItemRoutes(RouteTable& table);

// ExpenseTypeListDialog: the "Expense" sheet with its search and the types of the controller.
DialogOverlay* openExpenseTypeList(QWidget* context, CommonLineItemsController* controller);
// AddExpenseTypeDialog: `done` gets the stored type, or none when the dialog closed without one.
DialogOverlay* openAddExpenseType(QWidget* context, CommonLineItemsController* controller,
                                  std::function<void(std::optional<data::ExpenseType>)> done);

}  // namespace kv::app::editor
