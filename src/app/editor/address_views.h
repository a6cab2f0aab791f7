#pragma once
// The shipping address views: the section's one-line label, the chooser sheet of address cards
// and the "Add Address" screen.
#include <QWidget>

#include "editor/address_controller.h"

namespace kv::app {
class DialogOverlay;
class RouteContext;
}

namespace kv::app::editor {

// CommonAddressSection: "Choose Shipping Address " or the chosen address's type; tapping it opens
// the chooser for the party whose address is `addressUuid` ("NA" without a party). Nothing when
// not visible.
QWidget* commonAddressSection(CommonAddressController* controller, const std::string& addressUuid, bool isVisible);

// The chooser sheet over the window of `context`.
DialogOverlay* openAddressChooser(QWidget* context, CommonAddressController* controller);

// The address screen, pushed as a page; the chooser reloads the addresses when it closes.
class CommonAddAddressScreen : public QWidget {
  Q_OBJECT
 public:
  CommonAddAddressScreen(CommonAddAddressController* controller, QWidget* parent = nullptr);
  CommonAddAddressController* controller() const { return controller_; }

 private:
  QWidget* form();
  CommonAddAddressController* controller_;
};

// Pushes the address screen (editing `address`, or a new one) and runs `closed` when it is gone.
void openAddAddressScreen(QWidget* context, std::optional<data::AddressDetail> address, std::function<void()> closed);

}  // namespace kv::app::editor
