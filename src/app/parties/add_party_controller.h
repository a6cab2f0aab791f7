#pragma once
// The controller of the party editor ("/add-party-screen"): opens blank for a new party or
// loaded for a stored one, holds what the form shows, keeps the party-group list of the group
// picker, copies the profile image, and saves through the party service on the database worker.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "data/codes.h"
#include "data/metadata.h"
#include "shell/database_worker.h"
#include "parties/add_party.h"
#include "parties/parties_support.h"
#include "shell/party_settings_model.h"

namespace kv::app {

class MetaDataBloc;

// A list held by an observable value: every set notifies (the elements have no equality).
template <class T>
struct PartyRxList : std::vector<T> {
  PartyRxList() = default;
  PartyRxList(std::vector<T> list) : std::vector<T>(std::move(list)) {}  // NOLINT: implicit on purpose
  friend bool operator==(const PartyRxList&, const PartyRxList&) = delete;
};

class AddPartyController : public PartiesController {
  Q_OBJECT
 public:
  // `metaData` is the application's store (the root's when null).
  explicit AddPartyController(MetaDataBloc* metaData = nullptr, QObject* parent = nullptr);
  // Picked pictures that no stored row names (replaced, or never saved) are removed.
  ~AddPartyController() override;

  AddParty party;  // plain: views read it when they are redrawn
  Rx<bool> isEdit{false};
  Rx<bool> isLoading{false};
  Rx<PartySettingsModel> partySettings;
  Rx<QStringList> contactTypes;
  Rx<bool> isCustomer{false};
  Rx<bool> isVendor{false};
  Rx<bool> isEmployee{false};
  Rx<bool> isAgent{false};
  Rx<QString> primaryType{QStringLiteral("Customer")};
  Rx<bool> gstRegistered{false};
  const QStringList gstTypes{QStringLiteral("Registered (Regular)"), QStringLiteral("Registered (Composite)")};
  Rx<std::optional<QString>> selectedGstType;
  Rx<std::optional<data::FlatPercentageOptions>> discountKind;
  Rx<PartyRxList<data::TdsRate>> tdsRates;
  Rx<std::optional<std::string>> selectedTdsRateUuid;  // the TDS rate shown
  Rx<QString> cityState;
  // A note when the GSTIN names another state than the address's PIN (empty otherwise): the
  // party's state is its GSTIN's; the note points the difference out, it refuses nothing.
  Rx<QString> gstinNote;
  void refreshGstinNote();
  Rx<QString> imagePath;
  Rx<std::int64_t> imageBytes{0};
  Rx<PartyRxList<GroupItem>> partyGroups;
  Rx<QString> groupName;
  QString groupSearch;  // the picker's search text
  Rx<QString> newGroupName;
  Rx<std::optional<GroupItem>> parentGroup;

  // The opening steps, with the route's argument ({"uuid"} to edit a stored party).
  void onInit(const QVariant& arguments);
  void getPartyData(const std::string& uuid);
  // Validates and stores the party; `onSaved` runs after a successful save (the screen closes).
  void saveDataToDb();
  std::function<void()> onSaved;
  Q_INVOKABLE void getPartySettingsSwitchValues();
  void getPartyGroupData();
  // A non-empty `groupSearch` shows the groups of the last full read that match it (so deleting
  // characters widens the list again); an empty one reads all groups again.
  void filterGroupItems();
  void addPartyGroupToDataBase(const std::optional<std::string>& parentUuid);
  // The file chooser restricted to images; the chosen file is copied by useImage.
  void selectImage();
  void selectImageForDesktop();
  // A picked image is copied into the data folder under a new uuid name (two parties' "logo.png"
  // never meet, and the original may go); the copy becomes imagePath, its size in bytes
  // imageBytes and the picked file's name imageName. A file that cannot be copied changes
  // nothing (the debug console says why).
  void useImage(const QString& pickedPath);
  // Where images are copied (the application's attachments folder unless set).
  QString documentsFolder;
  QString imageName;

  // The size of a file as the image record carries it: bytes / 1024^⌊log1024 bytes⌋, rounded.
  static QString getFileSizeString(std::int64_t bytes);

  // What the form's fields do besides copying their text.
  void setGstRegistered(bool registered);
  void chooseGstType(const QString& type);
  void onPinCodeChanged(const QString& text);
  void onDiscountChanged(const QString& text);
  void onDiscountKindChosen(const QString& label);
  // "Customer", "Vendor", "Employee" or "Agent": flips the box.
  void toggleContactType(const QString& type);
  void choosePrimaryType(const QString& type);
  void chooseTdsRate(const std::optional<std::string>& uuid);
  void chooseGroup(const GroupItem& group);
  void clearGroup();

  MetaDataBloc* metaData() const { return metaData_; }

  // The form differs from what it showed when it opened (for a stored party, once read).
  bool hasChanges() const;

 signals:
  // The stored party's data arrived: the whole form is drawn anew.
  void partyLoaded();

 private:
  Rx<bool>* contactFlag(const QString& type);
  bool* recordFlag(const QString& type);
  std::string formState() const;
  void keepAsOpened() { opened_ = formState(); }
  std::string opened_;  // the form as it opened; empty until then

  MetaDataBloc* metaData_;
  std::vector<std::string> imageCopies_;  // the copies made here
  bool saving_ = false;
  LatestRequest partyRequest_;
  LatestRequest groupRequest_;
  PartyRxList<GroupItem> allGroups_;  // the groups of the last full read, before the search
  PartyRxList<GroupItem> matchingGroups() const;
};

}  // namespace kv::app
