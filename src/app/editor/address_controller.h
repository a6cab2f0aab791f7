#pragma once
// The shipping address of a document: CommonAddressController holds the address book the
// chooser shows (every address but the business's own, narrowed to the chosen party's) and the
// address chosen for the document; CommonAddAddressController is the address screen's form,
// which adds or edits one address and fills city, state and country from the PIN code.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "data/address_service.h"
#include "data/metadata.h"
#include "editor/editor_support.h"
#include "shell/metadata_bloc.h"

namespace kv::app::editor {

class CommonAddressController : public EditorController {
  Q_OBJECT
 public:
  explicit CommonAddressController(std::optional<std::string> shipAddUuid, QObject* parent = nullptr);

  std::optional<std::string> shipAddUuid;
  std::string partyAddressUuid = "NA";
  Rx<std::optional<data::AddressDetail>> selectedAddress;
  std::vector<data::AddressDetail> allAddresses;
  std::vector<data::AddressDetail> shownAddresses;
  Rx<int> selectedIndex{-1};

  // Loads the addresses (on the database worker) and chooses the document's stored one;
  // `done` runs once they are in place.
  void onInit(std::function<void()> done = {});
  void getAddress(std::function<void()> done = {});
  // The chooser's cards: every address while no party is chosen ("NA"), else the addresses of
  // no party and the chosen party's own; the chosen card follows its address.
  void filterAddress();
  // Opening the chooser for the party whose address is `partyAddressUuid`.
  void openFor(const std::string& partyAddress);
  // Removes the card's address at once; the row is deleted in the background.
  void deleteAddress(int index);
  // "Save Address": the chosen card becomes the document's address (none chosen: unchanged).
  void saveChoice();
  // "Choose Shipping Address " or "Shipping Address :- " and the address's type name.
  QString sectionLabel() const;
  // An address card's text: lines, city and state, trimmed.
  static QString addressText(const data::AddressDetail& address);
};

class CommonAddAddressController : public EditorController {
  Q_OBJECT
 public:
  explicit CommonAddAddressController(std::optional<data::AddressDetail> address, QObject* parent = nullptr);

  data::AddressDetail address;
  static const QStringList& typeNames();  // "Home", "Shop", "Warehouse", "Other"
  static const QStringList& typeIcons();
  Rx<int> selectedTypeIndex{0};
  Rx<bool> isSaving{false};
  std::string typeNameController;  // the custom type of "Other"

  void onInit();
  void chooseType(int index);
  void editCustomType(const std::string& text);
  // Fills PIN, city, state and country from a six-digit PIN; "Invalid pincode" for an unknown one.
  void getCityAndStateFromPinCode(const QString& pin);
  // Checks and stores the address; `done` gets whether it was stored.
  void saveAddress(std::function<void(bool)> done = {});

 private:
  std::shared_ptr<const PinDirectory> places_;
};

}  // namespace kv::app::editor
