/*
 * Drives the party editor: it fills the form for a new or stored party, keeps the party record and
 * the observable form values in step, and hands reads and saves to the database worker. Opening
 * takes the settings and TDS rates from the metadata store first, because the handler of a loaded
 * party looks up its rate among them. Field handlers usually write both the record and the
 * observable value the form shows. Once the form is filled, a text snapshot of it is kept, and
 * later comparisons with that snapshot tell whether anything changed. Saving validates the record,
 * settles the fields that depend on registration, and sends a map built beforehand.
 */
#include "parties/add_party_controller.h"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

#include "shell/ardeno_app.h"
#include "data/gst_states.h"
#include "data/map_read.h"
#include "data/party_services.h"
#include "editor/documents_controller.h"
#include "shell/metadata_bloc.h"
#include "shell/user_text.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace kv::app {

namespace {
QString partyNotRead() { return QStringLiteral("The party could not be read"); }
QString partyNotSaved() { return QStringLiteral("The party could not be saved"); }
QString groupNotSaved() { return QStringLiteral("The group could not be saved"); }
const QString kCustomer = QStringLiteral("Customer");
const QString kVendor = QStringLiteral("Vendor");
const QString kEmployee = QStringLiteral("Employee");
const QString kAgent = QStringLiteral("Agent");

std::optional<double> numberOf(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Text such as "12.5", or a number beyond 64 bits, gives no value instead of a rounded or cut one.
std::optional<std::int64_t> wholeNumberOf(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

MetaDataBloc* rootMetaData() {
  AppScope* scope = rootScope();
  return scope ? scope->find<MetaDataBloc>() : nullptr;
}
}  // namespace

AddPartyController::AddPartyController(MetaDataBloc* metaData, QObject* parent)
    : PartiesController(parent), metaData_(metaData ? metaData : rootMetaData()) {
  // Dividing microseconds by 1000 gives milliseconds, so a new party's opening balance date starts
  // as the present moment in that unit.
  party.opening_bal_date = platform::nowMicros() / 1000;
}

void AddPartyController::onInit(const QVariant& arguments) {
  isLoading.set(true);
  getPartySettingsSwitchValues();
  getPartyGroupData();
  // The rates must be in place before a stored party arrives, since its handler matches the stored
  // rate uuid against this list.
  if (metaData_) tdsRates.set(PartyRxList<data::TdsRate>(metaData_->tdsRates));
  const QVariantMap map = arguments.toMap();
  if (auto it = map.find(QStringLiteral("uuid")); it != map.end() && !it->isNull() && it->isValid()) {
    getPartyData(it->toString().toStdString());
    isEdit.set(true);
    isLoading.set(false);
    return;
  }
  // A new party starts as a customer. The list, both flags and both copies of the primary type
  // have to agree, so they are set together.
  contactTypes.set({kCustomer});
  party.customer = true;
  isCustomer.set(true);
  primaryType.set(kCustomer);
  party.primary_type = kCustomer.toStdString();
  isLoading.set(false);
  // The snapshot comes after the defaults, so a form nobody has touched does not count as changed.
  keepAsOpened();
}

// Joins the record's map with form values that the map lacks or that reach the record only on
// saving, such as the picture path. Anything left out of both would go unnoticed by hasChanges.
std::string AddPartyController::formState() const {
  Json state = party.toMap();
  state["kvForm"] = {gstRegistered(), selectedGstType().value_or(QString()).toStdString(),
                     primaryType().toStdString(), imagePath().toStdString(), groupName().toStdString(),
                     isCustomer(), isVendor(), isEmployee(), isAgent()};
  return state.dump();
}

// An empty snapshot means the form has not been filled yet, for example while a stored party is
// still being read, and then no change is reported. A real snapshot is never empty, because it is
// the text of a Json object.
bool AddPartyController::hasChanges() const { return !opened_.empty() && formState() != opened_; }

void AddPartyController::getPartyData(const std::string& uuid) {
  partyRequest_.run<data::Result<>>(
      this, [uuid] { return data::PartyServices::fetchPartyData(uuid); },
      [this](data::Result<> result) {
        if (!result.isSuccess) {
          showMessage(shownError(result, partyNotRead()), SnackBarTypes::error);
          return;
        }
        const Json& stored = result.data["party"];
        // The party's group, searched among the top-level groups and their children.
        GroupItem group;
        const std::optional<std::string> groupUuid = data::maps::lenientText(stored, "group_uuid");
        // The check that a uuid exists matters: two absent optionals compare equal, so without it
        // a party with no group would match a group that has no uuid.
        if (groupUuid && result.data["party_groups"].is_array()) {
          for (const Json& top : result.data["party_groups"]) {
            if (data::maps::lenientText(top, "uuid") == groupUuid) {
              group = GroupItem::fromMap(top);
              break;
            }
            // The inner break leaves only the loop over the children; this flag carries the hit
            // out to the loop over the top-level groups.
            bool found = false;
            if (top.contains("children") && top["children"].is_array())
              for (const Json& child : top["children"])
                if (data::maps::lenientText(child, "uuid") == groupUuid) {
                  group = GroupItem::fromMap(child);
                  found = true;
                  break;
                }
            if (found) break;
          }
        }
        party = AddParty::fromMap(stored, group);
        if (party.gst_type && party.gst_type->empty()) party.gst_type.reset();
        // Registration is derived below from the mere presence of a GSTIN, so an empty text has to
        // become absent or the party would appear registered.
        if (party.gstin && party.gstin->empty()) party.gstin.reset();

        // Stored "Yes" and "No" are translated into the values the form works with: "Yes" becomes
        // "Registered (Regular)" and is shown as selected, while "No" becomes "NA" with nothing
        // selected. Other non-empty texts are shown as they are.
        if (party.gst_type == "Yes") {
          party.gst_type = "Registered (Regular)";
          selectedGstType.set(QStringLiteral("Registered (Regular)"));
        } else if (party.gst_type == "No") {
          party.gst_type = "NA";
          selectedGstType.set(std::nullopt);
        } else if (party.gst_type == "NA" || !party.gst_type) {
          selectedGstType.set(std::nullopt);
        } else {
          selectedGstType.set(QString::fromStdString(*party.gst_type));
        }
        gstRegistered.set(party.gstin.has_value());
        // The note depends on gstRegistered, so it is worked out after that value is set.
        refreshGstinNote();

        // After this step a document that remains has a non-empty path, which is why the next line
        // may dereference abs_path without checking it.
        if (party.document_detail && (!party.document_detail->abs_path || party.document_detail->abs_path->empty()))
          party.document_detail.reset();
        imagePath.set(party.document_detail ? QString::fromStdString(*party.document_detail->abs_path) : QString());
        primaryType.set(QString::fromStdString(party.primary_type.value_or("")));

        QStringList types;
        isCustomer.set(party.customer);
        isEmployee.set(party.employee);
        isAgent.set(party.agent);
        isVendor.set(party.vendor);
        // The order of this list matters later: when a box is cleared, toggleContactType makes the
        // first remaining entry the primary type.
        if (party.customer) types << kCustomer;
        if (party.employee) types << kEmployee;
        if (party.agent) types << kAgent;
        if (party.vendor) types << kVendor;
        contactTypes.set(types);

        discountKind.set(party.discount_type);
        // Without a stored uuid, or with one that is not in the list, no rate is selected.
        party.tds_rate.reset();
        for (const auto& rate : tdsRates())
          if (party.stored_tds_rate_uuid && rate.uuid == party.stored_tds_rate_uuid) {
            party.tds_rate = rate;
            break;
          }
        selectedTdsRateUuid.set(party.tds_rate ? party.tds_rate->uuid : std::nullopt);
        groupName.set(QString::fromStdString(group.name.value_or("")));
        // The snapshot is taken once the record and the form values have their final contents, so
        // the adjustments made while loading are not seen as edits.
        keepAsOpened();
        emit partyLoaded();
        update();
      },
      [this](const std::string& error) { showMessage(workerFailure(error, partyNotRead()), SnackBarTypes::error); });
}

void AddPartyController::saveDataToDb() {
  if (saving_) return;  // a second press while the save is under way does nothing
  // "NA" means no GST type for a registered party. Clearing it lets validation answer "GST Type is
  // missing" when the GSTIN switch is on, where the text "NA" would have passed as a filled field.
  if (gstRegistered() && party.gst_type == "NA") party.gst_type.reset();
  const std::string message = party.validationMessage(gstRegistered(), partySettings());
  if (!message.empty()) {
    showMessage(QString::fromStdString(message), SnackBarTypes::error);
    return;
  }
  saving_ = true;
  isLoading.set(true);
  party.invoice_type = data::InvoiceType::fromCode("NA");
  // A party keeps either its GSTIN or its PAN, depending on registration. The other is dropped
  // only after validation has passed, so a refused save does not lose what was typed.
  if (gstRegistered()) {
    party.pan.reset();
  } else {
    party.gstin.reset();
    party.gst_type = "NA";
  }
  const QString path = imagePath();
  // A new picture record is built only when the path differs from the one the party already holds;
  // an unchanged picture keeps its loaded record.
  if (!path.isEmpty() &&
      (!party.document_detail || party.document_detail->abs_path.value_or("") != path.toStdString())) {
    data::CommonDocumentDetail image;
    // Without a picked name, the part after the last slash is used. If there is no slash,
    // lastIndexOf gives -1 and mid(0) returns the whole path.
    image.name = (imageName.isEmpty() ? path.mid(path.lastIndexOf(QLatin1Char('/')) + 1) : imageName).toStdString();
    image.abs_path = path.toStdString();
    image.size = imageBytes();  // the copy's real size in bytes
    // The extension stands in this field with its dot: a path ending in "photo.png" gives ".png".
    image.mime_type = "." + path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toStdString();
    image.profile_flag = 1;
    party.document_detail = image;
  }
  DatabaseWorker::instance().run<data::Result<>>(
      this, [map = party.toMap()] { return data::PartyServices::addParty(map); },
      [this](data::Result<> result) {
        saving_ = false;
        isLoading.set(false);
        if (result.isSuccess) {
          if (onSaved) onSaved();
          showMessage(QString::fromStdString(result.message), SnackBarTypes::success);
        } else {
          showMessage(shownError(result, partyNotSaved()), SnackBarTypes::error);
        }
      },
      [this](const std::string& error) {
        // Both outcomes must clear saving_, or each later press would return at the top of this
        // method and the party could not be saved again.
        saving_ = false;
        isLoading.set(false);
        showMessage(workerFailure(error, partyNotSaved()), SnackBarTypes::error);
      });
}

// Without a metadata store, or when reading throws, partySettings keeps its previous value and the
// editor stays usable.
void AddPartyController::getPartySettingsSwitchValues() {
  if (!metaData_) return;
  try {
    partySettings.set(readPartySettings(*metaData_));
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("Party settings not read: ") + e.what());
  }
}

void AddPartyController::getPartyGroupData() {
  groupRequest_.run<data::Result<>>(
      this, [] { return data::PartyServices::getPartyGroups(); },
      [this](data::Result<> result) {
        PartyRxList<GroupItem> groups;
        if (result.data.contains("party_groups") && result.data["party_groups"].is_array())
          for (const Json& g : result.data["party_groups"]) groups.push_back(GroupItem::fromMap(g));
        allGroups_ = std::move(groups);
        // The search is applied to the fresh list too, so a reload while the user is searching
        // does not bring back groups that were filtered out.
        partyGroups.set(matchingGroups());
      },
      [](const std::string& error) { kv::platform::debugLog("Party groups not read: " + error); });
}

void AddPartyController::filterGroupItems() {
  if (groupSearch.isEmpty()) {
    getPartyGroupData();
    return;
  }
  partyGroups.set(matchingGroups());
}

// The groups of the last full read that match the search, so that a shorter search widens the
// list again: a group stays when its own name or one of its children's contains the text.
PartyRxList<GroupItem> AddPartyController::matchingGroups() const {
  const QString search = groupSearch.toLower();
  if (search.isEmpty()) return allGroups_;
  // Both sides are lowercased, so case does not matter. An absent name is treated as empty text
  // and cannot match, since an empty search has already returned.
  auto contains = [&](const std::optional<std::string>& name) {
    return QString::fromStdString(name.value_or("")).toLower().contains(search);
  };
  PartyRxList<GroupItem> kept;
  for (const GroupItem& g : allGroups_) {
    bool keep = contains(g.name);
    // A match in one child keeps the whole group, including the children that do not match.
    for (const GroupItem& child : g.children) keep = keep || contains(child.name);
    if (keep) kept.push_back(g);
  }
  return kept;
}

// An empty name is ignored without a message. The list is read again after success and failure
// alike, so the picker shows what is actually stored.
void AddPartyController::addPartyGroupToDataBase(const std::optional<std::string>& parentUuid) {
  if (newGroupName().isEmpty()) return;
  GroupItem group;
  group.name = newGroupName().toStdString();
  group.parent_uuid = parentUuid;
  DatabaseWorker::instance().run<data::Result<>>(
      this, [map = group.toMap()] { return data::PartyServices::addPartyGroup(map); },
      [this](data::Result<> result) {
        showMessage(shownError(result, groupNotSaved()), result.isSuccess ? SnackBarTypes::success : SnackBarTypes::error);
        getPartyGroupData();
      },
      [this](const std::string& error) {
        showMessage(workerFailure(error, groupNotSaved()), SnackBarTypes::error);
        getPartyGroupData();
      });
}

void AddPartyController::selectImage() { selectImageForDesktop(); }

void AddPartyController::selectImageForDesktop() {
  QWidget* parent = view ? view->window() : nullptr;
  const QString picked = QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
  // A cancelled dialog returns an empty path, and the current picture then stays.
  if (!picked.isEmpty()) useImage(picked);
}

void AddPartyController::useImage(const QString& pickedPath) {
  const QFileInfo picked(pickedPath);
  // Only an ordinary file of a picture's size is taken; else it is said at once.
  QString why;
  const auto copy = editor::copyPickedFile(pickedPath, documentsFolder, kPictureBytesLimit, &why);
  if (!copy) return showMessage(why, SnackBarTypes::error);
  // The picture it replaces goes too once no row names it.
  if (!imagePath().isEmpty()) imageCopies_.push_back(imagePath().toStdString());
  imageCopies_.push_back(copy->path.toStdString());
  imageName = picked.fileName();
  imageBytes.set(copy->bytes);
  // The path is set last, so whoever reacts to its change finds the name and size of the new
  // picture already in place.
  imagePath.set(copy->path);
}

AddPartyController::~AddPartyController() { editor::removeUnreferencedCopies(std::move(imageCopies_), documentsFolder); }

// The result is a bare number without its unit. For 1536 bytes the exponent is 1, 1536 / 1024 is
// 1.5, and rounding gives "2"; 500 bytes have exponent 0 and give "500". Zero and negative sizes
// return early because they have no usable logarithm.
QString AddPartyController::getFileSizeString(std::int64_t bytes) {
  if (bytes <= 0) return QStringLiteral("0");
  const int e = static_cast<int>(std::floor(std::log(static_cast<double>(bytes)) / std::log(1024.0)));
  return QString::number(std::llround(static_cast<double>(bytes) / std::pow(1024.0, e)));
}

void AddPartyController::setGstRegistered(bool registered) {
  // The type becomes empty text for now; saving an unregistered party turns it into "NA".
  if (!registered) party.gst_type = std::string();
  gstRegistered.set(registered);
  refreshGstinNote();
  update();
}

void AddPartyController::chooseGstType(const QString& type) {
  party.gst_type = type.toStdString();
  selectedGstType.set(type);
}

void AddPartyController::onPinCodeChanged(const QString& text) {
  if (text.isEmpty()) {
    party.address_detail.pincode.reset();
    return;
  }
  // A partial code is kept as typed, so "4110" is stored as 4110 and refused by the six-digit rule
  // on saving. The directory is asked only once the text has six characters.
  party.address_detail.pincode = wholeNumberOf(text);
  if (text.size() != 6) {
    cityState.set(QString());
    refreshGstinNote();
    return;
  }
  // The code written in decimal must be the text: "041100" matches nothing.
  const PinPlace* place = metaData_ ? metaData_->pinDirectory()->find(text.toStdString()) : nullptr;
  if (place) {
    party.address_detail.city = place->city;
    party.address_detail.state = place->state;
    party.address_detail.country = "IND";
    cityState.set(QString::fromStdString(place->city + "," + place->state));
  } else {
    // The record's mark for a code the directory does not know; validationMessage tests for it, so
    // the party is refused even if this message is overlooked.
    party.address_detail.pincode = -1;
    cityState.set(QString());
    showMessage(QStringLiteral("Please Enter Valid PIN"), SnackBarTypes::error);
  }
  refreshGstinNote();
}

// Compares the state named by the GSTIN prefix with the state of the address. Either name is left
// empty when it is unknown, for instance for an unregistered party.
void AddPartyController::refreshGstinNote() {
  std::string registered;
  const auto code = party.gstin && gstRegistered() ? data::gstinStateCode(*party.gstin) : std::nullopt;
  if (code && metaData_)
    for (const auto& s : metaData_->states)
      if (s.gstinPrefix == code) {
        registered = s.name.value_or("");
        break;
      }
  // A failed lookup sets the PIN to -1 but leaves the earlier state in the record, so the state is
  // used only with a positive PIN.
  const std::string address = party.address_detail.pincode && *party.address_detail.pincode > 0
                                  ? party.address_detail.state.value_or("")
                                  : std::string();
  gstinNote.set(QString::fromStdString(data::gstinStateMismatchNote(registered, address)));
}

// The kind follows the number: "18" and "100" become percentages, "150" a flat amount. Text that
// is no number stores 0 and leaves the kind alone. Clearing the field removes the value but keeps
// the kind, which validation then refuses with a request for a value.
void AddPartyController::onDiscountChanged(const QString& text) {
  const std::optional<double> number = numberOf(text);
  party.discount_value = number.value_or(0.0);
  if (text.isEmpty()) {
    party.discount_value.reset();
    return;
  }
  if (!number) return;
  party.discount_type = *number > 100 ? data::FlatPercentageOptions::flat : data::FlatPercentageOptions::percentage;
  discountKind.set(party.discount_type);
}

// This choice lasts until another number is typed, because onDiscountChanged then sets the kind
// again from its size.
void AddPartyController::onDiscountKindChosen(const QString& label) {
  party.discount_type = data::getFlatPercentEnumValue(label.toStdString());
  discountKind.set(party.discount_type);
}

// This and recordFlag map the same four labels, one to the box on the form and the other to the
// record's field. A new type has to be added to both, or toggleContactType ignores it.
Rx<bool>* AddPartyController::contactFlag(const QString& type) {
  if (type == kCustomer) return &isCustomer;
  if (type == kVendor) return &isVendor;
  if (type == kEmployee) return &isEmployee;
  if (type == kAgent) return &isAgent;
  return nullptr;
}

bool* AddPartyController::recordFlag(const QString& type) {
  if (type == kCustomer) return &party.customer;
  if (type == kVendor) return &party.vendor;
  if (type == kEmployee) return &party.employee;
  if (type == kAgent) return &party.agent;
  return nullptr;
}

// Starting from Customer, ticking Vendor leaves Customer primary, as another box is already on.
// Clearing Customer then leaves Vendor first in the list and makes it primary. Clearing the last
// box empties the primary type, and validation asks for a contact type.
void AddPartyController::toggleContactType(const QString& type) {
  Rx<bool>* box = contactFlag(type);
  bool* flag = recordFlag(type);
  if (!box || !flag) return;
  const bool on = !box->value();
  box->set(on);
  *flag = on;
  QStringList types = contactTypes();
  if (!on) {
    types.removeAll(type);
    const QString first = types.isEmpty() ? QString() : types.front();
    primaryType.set(first);
    party.primary_type = first.toStdString();
  } else {
    types.append(type);
    int othersOn = 0;
    for (const QString& other : {kCustomer, kVendor, kEmployee, kAgent})
      if (other != type && contactFlag(other)->value()) ++othersOn;
    if (othersOn == 0) {
      primaryType.set(type);
      party.primary_type = type.toStdString();
    }
  }
  contactTypes.set(types);
}

void AddPartyController::choosePrimaryType(const QString& type) {
  primaryType.set(type);
  party.primary_type = type.toStdString();
}

void AddPartyController::chooseTdsRate(const std::optional<std::string>& uuid) {
  // Clearing first means that an absent or unknown uuid ends with no rate, in the record and on
  // the form.
  party.tds_rate.reset();
  for (const auto& rate : tdsRates())
    if (uuid && rate.uuid == uuid) party.tds_rate = rate;
  selectedTdsRateUuid.set(party.tds_rate ? party.tds_rate->uuid : std::nullopt);
}

void AddPartyController::chooseGroup(const GroupItem& group) {
  // The record and the shown name change together, here and in clearGroup, since formState reads
  // both.
  party.group = group;
  groupName.set(QString::fromStdString(group.name.value_or("")));
}

void AddPartyController::clearGroup() {
  party.group.reset();
  groupName.set(QString());
}

}  // namespace kv::app
