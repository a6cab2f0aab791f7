/*
 * Keeps a document's shipping address choice, and checks, completes and stores an edited address.
 * The chooser's side reads the addresses on the database worker into allAddresses, copies the
 * cards to show from there, and marks the chosen card by its place in that copy, so a change to
 * the copy has to bring selectedIndex along. The document's address is a separate value,
 * selectedAddress, set from the stored uuid at start-up and later by saveChoice. The form's side
 * edits one address in memory and sends a copy to the worker.
 */
#include "editor/address_controller.h"

#include "editor/shown_texts.h"

#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "platform/log.h"
#include "shell/qs.h"

namespace kv::app::editor {

namespace {


}  // namespace

CommonAddressController::CommonAddressController(std::optional<std::string> ship, QObject* parent)
    : EditorController(parent), shipAddUuid(std::move(ship)) {}

// The card is looked up among the shown addresses but the document's address in the whole book, so
// a stored address that the narrowing hides still becomes selectedAddress, with selectedIndex at
// -1. After a failed load `done` does not run.
void CommonAddressController::onInit(std::function<void()> done) {
  getAddress([this, done] {
    if (shipAddUuid) {
      int at = -1;
      for (size_t k = 0; k < shownAddresses.size(); ++k)
        if (shownAddresses[k].uuid == shipAddUuid) at = static_cast<int>(k);
      selectedIndex.set(at);
      std::optional<data::AddressDetail> chosen;
      for (const auto& a : allAddresses)
        if (a.uuid == shipAddUuid) chosen = a;
      selectedAddress.set(chosen);
    }
    update();
    if (done) done();
  });
}

void CommonAddressController::getAddress(std::function<void()> done) {
  DatabaseWorker::instance().run<std::vector<data::AddressDetail>>(
      this,
      [] {
        auto result = data::AddressService::getAddress();
        // A refused read becomes an exception, so it ends in the error callback below and the
        // addresses already held stay as they were.
        if (!result.isSuccess) throw std::runtime_error(result.message);
        std::vector<data::AddressDetail> list;
        if (auto it = result.data.find("address_list"); it != result.data.end() && it->is_array())
          for (const Json& row : *it) list.push_back(data::AddressDetail::fromMap(row));
        return list;
      },
      [this, done](std::vector<data::AddressDetail> list) {
        allAddresses = std::move(list);
        filterAddress();
        if (done) done();
      },
      [](const std::string& error) { platform::debugLog("Addresses not loaded: " + error); });
}

void CommonAddressController::filterAddress() {
  // selectedIndex counts in the old shownAddresses, so the chosen uuid is read before the list is
  // replaced. With no card chosen, the document's own address is looked for.
  std::string chosen;
  const int at = selectedIndex();
  if (!shownAddresses.empty() && at >= 0 && at < static_cast<int>(shownAddresses.size()))
    chosen = shownAddresses[at].uuid.value_or("");
  else if (selectedAddress())
    chosen = selectedAddress()->uuid.value_or("");
  shownAddresses = allAddresses;
  if (partyAddressUuid == "NA") {
    update();
    return;
  }
  // A missing is_party counts as 0, so such an address stays for any party; a party address goes
  // unless its uuid is partyAddressUuid.
  std::erase_if(shownAddresses, [this](const data::AddressDetail& a) {
    return a.is_party.value_or(0) == 1 && a.uuid.value_or("") != partyAddressUuid;
  });
  // Stays -1 when the chosen address was narrowed away or has no uuid: no card is marked then, but
  // selectedAddress keeps its value.
  int found = -1;
  for (size_t k = 0; k < shownAddresses.size(); ++k)
    if (!chosen.empty() && shownAddresses[k].uuid == chosen) found = static_cast<int>(k);
  selectedIndex.set(found);
  update();
}

void CommonAddressController::openFor(const std::string& partyAddress) {
  partyAddressUuid = partyAddress;
  filterAddress();
}

void CommonAddressController::deleteAddress(int index) {
  if (index < 0 || index >= static_cast<int>(shownAddresses.size())) return;
  const std::string uuid = shownAddresses[index].uuid.value_or("");
  const int chosen = selectedIndex();
  // With card 2 chosen, deleting card 0 moves the choice to 1, deleting card 2 clears it, and
  // deleting card 3 leaves it at 2.
  if (chosen == index) selectedIndex.set(-1);
  else if (chosen > index) selectedIndex.set(chosen - 1);  // the chosen card keeps its address
  shownAddresses.erase(shownAddresses.begin() + index);
  std::erase_if(allAddresses, [&](const data::AddressDetail& a) { return a.uuid.value_or("") == uuid; });
  update();
  // A refusal (an address a live document ships to) brings the card back with the message.
  DatabaseWorker::instance().run<data::Result<>>(
      this, [uuid] { return data::AddressService::deleteAddress(uuid); },
      [this](data::Result<> result) {
        if (result.isSuccess) return;
        showMessage(failureMessage(result, QStringLiteral("The address could not be deleted")));
        getAddress();
      },
      [this](const std::string&) {
        showMessage(QStringLiteral("The address could not be deleted"));
        getAddress();
      });
}

void CommonAddressController::saveChoice() {
  const int at = selectedIndex();
  if (at >= 0 && at < static_cast<int>(shownAddresses.size())) {
    selectedAddress.set(shownAddresses[at]);
    update();
  }
}

QString CommonAddressController::sectionLabel() const {
  if (!selectedAddress()) return QStringLiteral("Choose ") + QStringLiteral("Shipping Address ");
  return QStringLiteral("Shipping Address ") + QStringLiteral(":- ") + qs(selectedAddress()->type_name);
}

// The trim touches just the ends: with an empty address2, the two double spaces around it stay as
// four spaces between address1 and the city.
QString CommonAddressController::addressText(const data::AddressDetail& a) {
  return (qs(a.address1) + QStringLiteral("  ") + qs(a.address2) + QStringLiteral("  ") + qs(a.city) +
          QStringLiteral(" , ") + qs(a.state))
      .trimmed();
}

// ---- The address screen's form ----------------------------------------------------------------

const QStringList& CommonAddAddressController::typeNames() {
  // A type's index is its place here. typeIcons() follows the same order, and "Other" has to stay
  // last: the constructor sets 3, chooseType tests for more than 2, and the form compares with the
  // last place.
  static const QStringList names{QStringLiteral("Home"), QStringLiteral("Shop"), QStringLiteral("Warehouse"),
                                 QStringLiteral("Other")};
  return names;
}

const QStringList& CommonAddAddressController::typeIcons() {
  static const QStringList icons{QStringLiteral("home"), QStringLiteral("shop"), QStringLiteral("box"),
                                 QStringLiteral("location")};
  return icons;
}

CommonAddAddressController::CommonAddAddressController(std::optional<data::AddressDetail> given, QObject* parent)
    : EditorController(parent) {
  if (given) {
    address = std::move(*given);
    const QString type = qs(address.type_name);
    const int at = static_cast<int>(typeNames().indexOf(type));
    if (at >= 0) {
      selectedTypeIndex.set(at);
    } else {
      // A name outside the list, say "Godown", is shown as "Other" with the name in the custom
      // field; address.type_name keeps it too, so saving unchanged stores it again.
      selectedTypeIndex.set(3);
      typeNameController = address.type_name.value_or("");
    }
  } else {
    address.type_name = "Home";
  }
}

void CommonAddAddressController::onInit() {
  if (MetaDataBloc* meta = metaData()) {
    places_ = meta->pinDirectory();
  }
  update();
}

void CommonAddAddressController::chooseType(int index) {
  if (index < 0 || index >= typeNames().size()) return;
  selectedTypeIndex.set(index);
  if (index > 2) {
    address.type_name = typeNameController;
  } else {
    address.type_name = typeNames()[index].toStdString();
    // Going back to "Other" therefore starts with an empty name, which saveAddress refuses until
    // one is typed.
    typeNameController.clear();
  }
  update();
}

void CommonAddAddressController::editCustomType(const std::string& text) {
  typeNameController = text;
  address.type_name = text;
}

void CommonAddAddressController::getCityAndStateFromPinCode(const QString& text) {
  if (text.size() != 6) return;
  bool ok = false;
  const std::int64_t pin = text.toLongLong(&ok);
  const std::int64_t value = ok ? pin : 0;
  if (address.pincode && *address.pincode == value) return;
  // The directory as it is now: the PIN codes are read after the first screen's lists.
  if (MetaDataBloc* meta = metaData()) places_ = meta->pinDirectory();
  // `place` points into the directory, which places_ keeps alive while the names are copied out.
  const PinPlace* place = places_ ? places_->find(value) : nullptr;
  if (!place) {
    showMessage(QStringLiteral("Invalid pincode"));
    return;
  }
  const auto named = [](const std::string& name) { return name.empty() ? std::nullopt : std::optional<std::string>(name); };
  address.pincode = value;
  address.city = named(place->city);
  address.state = named(place->state);
  address.country = named(place->country);
  update();
}

void CommonAddAddressController::saveAddress(std::function<void(bool)> done) {
  isSaving.set(true);
  std::string message;
  // The first check that fails gives the message: with both the first line and the PIN missing,
  // just the first line is reported.
  if (address.address1.value_or("").empty()) message = "Address Line 1 cannot be empty";
  else if (!address.pincode) message = "Enter valid Area PIN";
  else if (address.type_name.value_or("").empty()) message = "Enter type name";
  if (!message.empty()) {
    showMessage(QString::fromStdString(message));
    isSaving.set(false);
    if (done) done(false);
    return;
  }
  // The worker gets this copy, so it does not read `address` while the form can still change it.
  const Json map = address.toMap();
  DatabaseWorker::instance().run<data::Result<>>(
      this, [map] { return data::AddressService::saveAddress(map); },
      [this, done](data::Result<> result) {
        isSaving.set(false);
        if (result.isSuccess) {
          showMessage(QString::fromStdString(result.message), SnackBarTypes::success);
        } else {
          platform::debugLog(result.message);
          showMessage(failureMessage(result, QStringLiteral("The address could not be saved")));
        }
        if (done) done(result.isSuccess);
      },
      [this, done](const std::string& error) {
        isSaving.set(false);
        platform::debugLog(error);
        showMessage(QStringLiteral("The address could not be saved"));
        if (done) done(false);
      });
}

}  // namespace kv::app::editor
