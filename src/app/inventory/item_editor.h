#pragma once
// "/add-inventory-screen-new": the item editor. One scrolling column of fields for one product or
// service, each entry written at once into the controller's item; the save bar saves it. Which
// blocks show follows the "INVT" switches read by the controller.
#include <QWidget>

class QVBoxLayout;

namespace kv::app {
class RouteTable;
}

namespace kv::app::inventory {

class NewAddInventoryController;

class AddInventoryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit AddInventoryScreen(NewAddInventoryController* controller, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void rebuild();
  QWidget* form();
  QWidget* productServiceTab();
  QWidget* priceBlock(bool sales);
  QWidget* gstBlock();
  QWidget* stockPanel();

  NewAddInventoryController* controller_;
  QVBoxLayout* body_;
  QWidget* saveBar_;
  bool stockPanelOpen_ = false;
  bool built_ = false;
};

// Adds "/add-inventory-screen-new" (argument: a map with "uuid", "isDuplicate" and "IsProduct",
// each optional).
void registerItemEditorRoute(RouteTable& table);

}  // namespace kv::app::inventory
