// The party screens' controllers against a real business database: the editor, the list with
// its switches, the details and the import.
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xlsxwriter.h>

#include "app/reports/workbook_reader.h"
#include "data/party_services.h"
#include "data/statements.h"
#include "db/records.h"
#include "parties/add_party_controller.h"
#include "parties/import_party.h"
#include "parties/import_party_screen.h"
#include "parties/party_controller.h"
#include "parties/party_details_controller.h"
#include "parties_fixture.h"

namespace kv::app {
namespace {

// ---- the editor ---------------------------------------------------------------------------------

class PartyEditor : public PartiesFixture {
 protected:
  // An editor opened as the route opens it.
  std::unique_ptr<AddPartyController> open(const QVariant& arguments = {}) {
    auto c = std::make_unique<AddPartyController>(&metaData);
    listen(*c);
    c->onSaved = [this] { ++saved; };
    c->onInit(arguments);
    settle();
    return c;
  }
  db::Party stored(const std::string& name) {
    return db::Party().select().name().equals(name).and_().business_uuid().equals(db_.businessUuid).toSingleOrDefault();
  }
  int saved = 0;
};

TEST_F(PartyEditor, NewPartyOpensAsCustomerAndIsStoredWithItsAddress) {
  auto c = open();
  EXPECT_FALSE(c->isEdit());
  EXPECT_EQ(c->contactTypes(), QStringList{"Customer"});
  EXPECT_TRUE(c->isCustomer());
  EXPECT_EQ(c->primaryType(), "Customer");
  EXPECT_EQ(c->party.gst_type, "NA");
  ASSERT_TRUE(c->party.opening_bal_date.has_value());
  EXPECT_NEAR(static_cast<double>(*c->party.opening_bal_date), static_cast<double>(QDateTime::currentMSecsSinceEpoch()), 60000.0);
  // The business's own "PARTY" switches: GSTIN and address on.
  EXPECT_TRUE(c->partySettings().gstin);
  EXPECT_TRUE(c->partySettings().partyAddress);
  EXPECT_FALSE(c->tdsRates().empty());

  // A GSTIN typed before "No" is chosen is not stored; the PAN is.
  c->setGstRegistered(true);
  c->party.gstin = "27AAAPL1234C1ZV";
  c->setGstRegistered(false);
  c->party.pan = "AAAPL1234C";
  c->party.name = "Meera Stores";
  c->party.party_code = "C90001";
  c->party.mobile = "9820012345";
  c->onPinCodeChanged("411001");
  EXPECT_EQ(c->cityState(), "Pune,Maharashtra");
  c->chooseTdsRate(c->tdsRates()[1].uuid);
  c->saveDataToDb();
  settle();
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(lastMessage(), "Party added successfully");
  EXPECT_EQ(messages.back().type, SnackBarTypes::success);

  const db::Party p = stored("Meera Stores");
  EXPECT_EQ(p.customer, 1);
  EXPECT_EQ(p.vendor, 0);
  EXPECT_EQ(p.primary_type, "Customer");
  EXPECT_EQ(p.gst_type, "NA");
  EXPECT_FALSE(p.gstin.has_value() && !p.gstin->empty());
  EXPECT_EQ(p.pan, "AAAPL1234C");
  EXPECT_EQ(p.invoice_type, "NA");
  const auto address = db::Address_detail().select().uuid().equals(p.address_uuid.value_or("")).toSingle();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->city, "Pune");
  EXPECT_EQ(address->state, "Maharashtra");
  EXPECT_EQ(address->country, "IND");
  const auto tds = db::Party_tds_mapping().select().party_uuid().equals(*p.uuid).toSingle();
  ASSERT_TRUE(tds.has_value());
  EXPECT_EQ(tds->tds_uuid, c->tdsRates()[1].uuid);
}

TEST_F(PartyEditor, RegisteredPartyNeedsAGstTypeAndIsStoredWithoutPan) {
  auto c = open();
  c->party.name = "Kiran Steel";
  c->party.party_code = "V90001";
  c->party.pan = "AAAPL1234C";
  c->party.address_detail.pincode = 411001;
  c->setGstRegistered(true);
  c->party.gstin = "27AAAPL1234C1ZV";
  c->saveDataToDb();
  settle();
  EXPECT_EQ(lastMessage(), "GST Type is missing");
  EXPECT_EQ(saved, 0);

  c->chooseGstType("Registered (Composite)");
  c->saveDataToDb();
  c->saveDataToDb();  // a second press while the first save runs does nothing
  settle();
  EXPECT_EQ(saved, 1);
  const db::Party p = stored("Kiran Steel");
  EXPECT_EQ(p.gst_type, "Registered (Composite)");
  EXPECT_EQ(p.gstin, "27AAAPL1234C1ZV");
  EXPECT_FALSE(p.pan.has_value() && !p.pan->empty());
  EXPECT_EQ(db::Party().select().name().equals("Kiran Steel").toCount(), 1);
}

TEST_F(PartyEditor, StoredPartyOpensWithItsValuesAndKeepsThemWhenUpdated) {
  // A party made elsewhere ("Yes" as its GST type) in a child group, with a TDS rate.
  auto top = data::PartyServices::addPartyGroup({{"name", "Trade"}, {"parent_uuid", nullptr}});
  auto child = data::PartyServices::addPartyGroup({{"name", "Retail"}, {"parent_uuid", top.data["uuid"]}});
  ASSERT_TRUE(child.isSuccess) << child.message;
  const std::string tdsUuid = *metaData.tdsRates.front().uuid;
  Json map = {{"name", "Asha Agency"}, {"party_code", "A90001"}, {"agent", 1}, {"vendor", 1},
              {"primary_type", "Agent"}, {"gst_type", "Yes"}, {"gstin", "27AAAPL1234C1ZV"},
              {"group_uuid", child.data["uuid"]}, {"tds_rate_uuid", tdsUuid}, {"discount_type", "FLAT"},
              {"discount_value", 150.0}, {"address_detail", data::AddressDetail().toMap()}};
  auto added = data::PartyServices::addParty(map);
  ASSERT_TRUE(added.isSuccess) << added.message;

  auto c = open(QVariantMap{{"uuid", QString::fromStdString(added.data["uuid"].get<std::string>())}});
  EXPECT_TRUE(c->isEdit());
  EXPECT_EQ(c->selectedGstType(), QString("Registered (Regular)"));
  EXPECT_EQ(c->party.gst_type, "Registered (Regular)");
  EXPECT_TRUE(c->gstRegistered());
  EXPECT_EQ(c->groupName(), "Retail");
  EXPECT_EQ(c->contactTypes(), (QStringList{"Agent", "Vendor"}));
  EXPECT_EQ(c->primaryType(), "Agent");
  EXPECT_EQ(c->discountKind(), data::FlatPercentageOptions::flat);
  EXPECT_EQ(c->selectedTdsRateUuid(), tdsUuid);
  EXPECT_TRUE(c->imagePath().isEmpty());

  c->party.mobile = "9000000001";
  c->onPinCodeChanged("411001");  // the address switch is on: a stored party without one needs it
  c->saveDataToDb();
  settle();
  EXPECT_EQ(lastMessage(), "Party added successfully");
  const db::Party p = stored("Asha Agency");
  EXPECT_EQ(p.gst_type, "Registered (Regular)");
  EXPECT_EQ(p.group_uuid, child.data["uuid"].get<std::string>());
  EXPECT_EQ(p.mobile, "9000000001");
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), 1);

  // A code that another party's ledger holds is refused and the form stays.
  auto other = open();
  other->party.name = "Copy";
  other->party.party_code = "A90001";
  other->party.address_detail.pincode = 411001;
  other->party.pan = "AAAPL1234C";
  other->saveDataToDb();
  settle();
  EXPECT_EQ(lastMessage(), "Party already exists with same code");
  EXPECT_EQ(messages.back().type, SnackBarTypes::error);
  EXPECT_FALSE(other->isLoading());
}

TEST_F(PartyEditor, PinLookupFillsTheAddressOrMarksItInvalid) {
  struct Case {
    const char* typed;
    std::optional<std::int64_t> pincode;
    const char* cityState;
    bool message;
  };
  const std::vector<Case> cases = {
      {"411001", 411001, "Pune,Maharashtra", false},
      {"41100", 41100, "", false},      // not six digits: no lookup, no message
      {"999999", -1, "", true},         // not in the master list
      {"011001", -1, "", true},         // a leading zero matches nothing
      {"", std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    auto editor = open();
    messages.clear();
    editor->cityState.set("before");
    editor->onPinCodeChanged(c.typed);
    EXPECT_EQ(editor->party.address_detail.pincode, c.pincode) << c.typed;
    if (*c.typed) {
      EXPECT_EQ(editor->cityState(), c.cityState) << c.typed;
    }
    EXPECT_EQ(!messages.empty() && messages.back().text == "Please Enter Valid PIN", c.message) << c.typed;
  }
  // After a failed lookup the save names the problem by the address switch.
  auto editor = open();
  editor->onPinCodeChanged("999999");
  editor->party.name = "X";
  editor->party.party_code = "X1";
  editor->party.pan = "AAAPL1234C";
  EXPECT_EQ(editor->party.validationMessage(false, editor->partySettings()), "Please Enter Valid PIN Code");
}

TEST_F(PartyEditor, DiscountKindFollowsTheNumberAndContactTypesSetThePrimaryType) {
  auto c = open();
  c->onDiscountChanged("150");
  EXPECT_EQ(c->discountKind(), data::FlatPercentageOptions::flat);
  c->onDiscountChanged("15");
  EXPECT_EQ(c->discountKind(), data::FlatPercentageOptions::percentage);
  c->onDiscountKindChosen("Flat");
  EXPECT_EQ(c->party.discount_type, data::FlatPercentageOptions::flat);
  c->onDiscountChanged("20");
  EXPECT_EQ(c->discountKind(), data::FlatPercentageOptions::percentage);
  c->onDiscountChanged("");
  EXPECT_FALSE(c->party.discount_value.has_value());
  EXPECT_EQ(c->discountKind(), data::FlatPercentageOptions::percentage);  // the kind stays

  // Customer is ticked at first; Vendor and Agent after it; unticking Customer leaves the first
  // of the others in ticking order.
  c->toggleContactType("Vendor");
  c->toggleContactType("Agent");
  EXPECT_EQ(c->primaryType(), "Customer");
  c->toggleContactType("Customer");
  EXPECT_EQ(c->primaryType(), "Vendor");
  EXPECT_EQ(c->contactTypes(), (QStringList{"Vendor", "Agent"}));
  c->toggleContactType("Vendor");
  c->toggleContactType("Agent");
  EXPECT_EQ(c->primaryType(), "");
  EXPECT_FALSE(c->party.customer || c->party.vendor || c->party.agent || c->party.employee);
  c->party.name = "X";
  c->party.party_code = "X1";
  c->party.pan = "AAAPL1234C";
  c->party.address_detail.pincode = 411001;
  c->party.discount_type.reset();
  EXPECT_EQ(c->party.validationMessage(false, c->partySettings()), "Please select contact type");
  c->toggleContactType("Vendor");
  EXPECT_EQ(c->primaryType(), "Vendor");
  EXPECT_EQ(c->party.primary_type, "Vendor");
}

TEST_F(PartyEditor, GroupsAreAddedNarrowedAndChosen) {
  auto c = open();
  c->newGroupName.set("");
  c->addPartyGroupToDataBase(std::nullopt);  // an empty name adds nothing
  settle();
  EXPECT_TRUE(c->partyGroups().empty());
  EXPECT_TRUE(messages.empty());

  c->newGroupName.set("Wholesale");
  c->addPartyGroupToDataBase(std::nullopt);
  settle();
  EXPECT_EQ(lastMessage(), "Group added successfully");
  ASSERT_EQ(c->partyGroups().size(), 1u);
  c->newGroupName.set("Retail");
  c->addPartyGroupToDataBase(c->partyGroups()[0].uuid);
  c->newGroupName.set("Traders");
  c->addPartyGroupToDataBase(std::nullopt);
  settle();
  ASSERT_EQ(c->partyGroups().size(), 2u);
  ASSERT_EQ(c->partyGroups()[0].children.size(), 1u);
  EXPECT_EQ(c->partyGroups()[0].children[0].name, "Retail");

  // "r" keeps Wholesale (its child matches) and Traders; "re" keeps only Wholesale; going
  // back to "r" widens the list again, and so does an empty search.
  for (const auto& [search, count] :
       std::vector<std::pair<const char*, size_t>>{{"r", 2}, {"re", 1}, {"r", 2}, {"tr", 1}, {"", 2}}) {
    c->groupSearch = search;
    c->filterGroupItems();
    settle();
    EXPECT_EQ(c->partyGroups().size(), count) << search;
  }
  const GroupItem child = c->partyGroups()[0].children[0];
  c->chooseGroup(child);
  EXPECT_EQ(c->groupName(), "Retail");
  EXPECT_EQ(c->party.toMap()["group_uuid"], *child.uuid);
  c->clearGroup();
  EXPECT_TRUE(c->party.toMap()["group_uuid"].is_null());
  EXPECT_TRUE(c->groupName().isEmpty());
}

TEST_F(PartyEditor, PickedImageIsCopiedAndStoredAsTheProfilePicture) {
  QTemporaryDir dir;
  const QString picked = dir.path() + "/face.png";
  QFile file(picked);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(2048, 'x'));
  file.close();
  auto c = open();
  c->documentsFolder = dir.path() + "/docs";
  c->useImage(picked);
  // A copy under a uuid name in the data folder, with its size in bytes; the original may go.
  EXPECT_TRUE(c->imagePath().startsWith(dir.path() + "/docs/"));
  EXPECT_TRUE(c->imagePath().endsWith(".png"));
  EXPECT_NE(QFileInfo(c->imagePath()).fileName(), "face.png");
  EXPECT_EQ(c->imageBytes(), 2048);
  ASSERT_TRUE(QFile::remove(picked));
  EXPECT_EQ(QFileInfo(c->imagePath()).size(), 2048);
  c->party.name = "Pic";
  c->party.party_code = "C77001";
  c->party.pan = "AAAPL1234C";
  c->party.address_detail.pincode = 411001;
  c->saveDataToDb();
  settle();
  EXPECT_EQ(lastMessage(), "Party added successfully");
  const auto document = c->party.document_detail;
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->name, "face.png");
  EXPECT_EQ(document->mime_type, ".png");
  EXPECT_EQ(document->size, 2048);  // bytes, as read from the copy
  EXPECT_EQ(document->profile_flag, 1);
  auto listing = data::PartyServices::getPartyListing();
  ASSERT_EQ(listing.data["data"].size(), 1u);
  EXPECT_EQ(listing.data["data"][0]["image_path"], c->imagePath().toStdString());
}

TEST_F(PartyEditor, TwoPicturesOfTheSameNameStayTwoFiles) {
  QTemporaryDir dir;
  QStringList copies;
  for (const char* from : {"/a", "/b"}) {
    QDir().mkpath(dir.path() + from);
    QFile file(dir.path() + from + "/logo.png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(from[1] == 'a' ? 100 : 300, 'x'));
    file.close();
    auto c = open();
    c->documentsFolder = dir.path() + "/docs";
    c->useImage(file.fileName());
    copies << c->imagePath();
    EXPECT_EQ(c->imageName, "logo.png");
    // Keep the copy: a stored picture row names it.
    data::executeMultipleWrites({data::getInsertQuery(
        "document_details", {{"uuid", std::string("pic") + from[1]}, {"abs_path", c->imagePath().toStdString()}})});
  }
  settle();
  ASSERT_EQ(copies.size(), 2);
  EXPECT_NE(copies[0], copies[1]);
  EXPECT_EQ(QFileInfo(copies[0]).size(), 100);
  EXPECT_EQ(QFileInfo(copies[1]).size(), 300);

  // A picture picked and replaced before any save: the first copy goes with the editor.
  auto c = open();
  c->documentsFolder = dir.path() + "/docs";
  c->useImage(dir.path() + "/a/logo.png");
  const QString first = c->imagePath();
  c->useImage(dir.path() + "/b/logo.png");
  const QString second = c->imagePath();
  c.reset();
  settle();
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(second));  // never saved either
  EXPECT_TRUE(QFileInfo::exists(copies[0]));
  EXPECT_TRUE(QFileInfo::exists(copies[1]));
}

// ---- the list -----------------------------------------------------------------------------------

class PartyList : public PartiesFixture {
 protected:
  std::string add(const std::string& name, const std::string& role, const std::string& code,
                  const std::string& mobile = "", const std::string& gstin = "") {
    Json map = {{"name", name}, {"party_code", code}, {"primary_type", role}, {"mobile", mobile},
                {"address_detail", data::AddressDetail().toMap()}};
    if (!gstin.empty()) map["gstin"] = gstin;
    map[role == "Customer" ? "customer" : "vendor"] = 1;
    auto r = data::PartyServices::addParty(map);
    EXPECT_TRUE(r.isSuccess) << r.message;
    return r.data.value("uuid", "");
  }
  std::unique_ptr<PartyController> open(Rx<int>* index = nullptr) {
    auto c = std::make_unique<PartyController>(&metaData, &settings, index);
    listen(*c);
    c->onInit();
    settle();
    return c;
  }
  static std::vector<std::string> names(const PartyController& c) {
    std::vector<std::string> out;
    for (const auto& row : c.partyList()) out.push_back(row.name.value_or(""));
    return out;
  }
};

TEST_F(PartyList, SearchNarrowsAndWidensOverTheLastReadAndAnEmptySearchReadsThemAgain) {
  auto c = open();
  EXPECT_TRUE(c->isLoaded());
  EXPECT_TRUE(c->partyList().empty());
  add("Meera Stores", "Customer", "C00001", "9820012345");
  add("Kiran Steel", "Vendor", "V00001", "", "27AAAPL1234C1ZV");
  add("Ramesh", "Customer", "C00002", "9000000001");
  c->loadData();
  settle();
  EXPECT_EQ(c->partyList().size(), 3u);
  struct Step {
    const char* text;
    std::vector<std::string> names;
  };
  const std::vector<Step> steps = {{"e", {"Meera Stores", "Kiran Steel", "Ramesh"}},
                                   {"ee", {"Meera Stores", "Kiran Steel"}},
                                   {"e", {"Meera Stores", "Kiran Steel", "Ramesh"}},  // deleting widens again
                                   {"", {"Meera Stores", "Kiran Steel", "Ramesh"}},
                                   {"27aaa", {"Kiran Steel"}},
                                   {"", {"Meera Stores", "Kiran Steel", "Ramesh"}},
                                   {"90000", {"Ramesh"}},
                                   {"zz", {}}};
  for (const auto& s : steps) {
    c->setSearchText(s.text);
    settle();
    EXPECT_EQ(names(*c), s.names) << s.text;
  }
}

TEST_F(PartyList, RowActionsChangeTheStoredPartyAndReloadTheRows) {
  const std::string meera = add("Meera Stores", "Customer", "C00001");
  const std::string kiran = add("Kiran Steel", "Vendor", "V00001");
  auto c = open();
  auto row = [&](const std::string& uuid) {
    for (const auto& r : c->partyList())
      if (r.uuid == uuid) return r;
    return PartyListingItem{};
  };
  // An active party with a document that is not voided cannot be deleted.
  insert("txn_common_journal", {{"txn_uuid", "t-1"}, {"party_uuid", meera}, {"module_type", "INV"},
                                {"txn_status", "TRAP"}, {"business_uuid", db_.businessUuid}});
  c->popupButtonAction("Inactive", *row(meera).ledger_uuid, "Meera Stores", meera);
  settle();
  EXPECT_FALSE(row(meera).isActive());
  EXPECT_TRUE(c->isLoaded());
  c->popupButtonAction("Delete", *row(meera).ledger_uuid, "Meera Stores", meera);
  settle();
  EXPECT_EQ(lastMessage(), "Cannot delete the party whose transactions are made");
  EXPECT_EQ(c->partyList().size(), 2u);

  // Once its only document is voided it is deleted and leaves the list.
  data::executeMultipleWrites({data::getUpdateQueryByField({{"txn_status", "TRVD"}}, "txn_uuid", "t-1", "txn_common_journal")});
  c->popupButtonAction("Delete", *row(meera).ledger_uuid, "Meera Stores", meera);
  settle();
  EXPECT_EQ(lastMessage(), "Party deleted successfully");
  EXPECT_EQ(names(*c), std::vector<std::string>{"Kiran Steel"});

  c->popupButtonAction("Inactive", *row(kiran).ledger_uuid, "Kiran Steel", kiran);
  settle();
  c->popupButtonAction("Active", *row(kiran).ledger_uuid, "Kiran Steel", kiran);
  settle();
  EXPECT_TRUE(row(kiran).isActive());
  EXPECT_EQ(db::Chart_of_account().select().uuid().equals(*row(kiran).ledger_uuid).toSingleOrDefault().active, 1);
}

TEST_F(PartyList, DrawerSwitchesAreSharedAtOnceAndStoredWithAllTenKeysAndTheUnknownOnes) {
  data::ModuleSettings* entry = metaData.moduleSetting("PARTY");
  ASSERT_NE(entry, nullptr);
  (*entry->currentJson)["extra"] = 1;
  auto c = open();
  EXPECT_TRUE(c->partySettings().gstin);
  c->setSwitch(&PartySettingsModel::group, true);
  c->setSwitch(&PartySettingsModel::gstin, false);
  c->updateSwitchValueToDatabase();
  // An editor opened now follows the new switches, before the row is written.
  AddPartyController editor(&metaData);
  editor.getPartySettingsSwitchValues();
  EXPECT_TRUE(editor.partySettings().group);
  EXPECT_FALSE(editor.partySettings().gstin);
  settle();
  const auto row = db::M_module_custom_setting().select().uuid().equals(*entry->uuid).toSingleOrDefault();
  const Json stored = Json::parse(row.current_json.value_or("{}"));
  EXPECT_EQ(stored.size(), 11u);
  EXPECT_EQ(stored["extra"], 1);
  EXPECT_EQ(stored["group"], true);
  EXPECT_EQ(stored["gstin"], false);
}

TEST_F(PartyList, AMissingSwitchTakesItsDefaultAndTheStoredOnesSurviveTheDrawerAndBackLeavesTheDashboardTabFirst) {
  data::ModuleSettings* entry = metaData.moduleSetting("PARTY");
  (*entry->currentJson)["gstin"] = true;
  entry->currentJson->erase("tracking");
  (*entry->currentJson)["laterSwitch"] = Json::parse(R"({"on":true})");
  auto c = open();
  EXPECT_TRUE(c->partySettings().gstin);
  EXPECT_FALSE(c->partySettings().tracking);
  // Closing the drawer writes the ten keys with the values shown and the unknown key unchanged.
  c->updateSwitchValueToDatabase();
  settle();
  const auto row = db::M_module_custom_setting().select().uuid().equals(*entry->uuid).toSingleOrDefault();
  const Json stored = Json::parse(row.current_json.value_or("{}"));
  EXPECT_EQ(stored["gstin"], true);
  EXPECT_EQ(stored["tracking"], false);
  EXPECT_EQ(stored["laterSwitch"], Json::parse(R"({"on":true})"));
  EXPECT_TRUE(readPartySettings(metaData).gstin);

  Rx<int> index{4};
  auto tab = open(&index);
  EXPECT_FALSE(tab->backAction(false));
  EXPECT_EQ(index(), 0);
  EXPECT_TRUE(tab->backAction(false));
}

// ---- details ------------------------------------------------------------------------------------

TEST_F(PartyList, DetailsListThePartysUndeletedDocumentsWithSearchAndFilter) {
  const std::string meera = add("Meera Stores", "Customer", "C00001");
  const std::string other = add("Kiran Steel", "Vendor", "V00001");
  struct Doc {
    const char* uuid;
    const char* number;
    const char* module;
    const char* status;
    int deleted;
    std::string party;
  };
  const std::vector<Doc> docs = {{"d1", "INV-12", "INV", "TRAP", 0, meera}, {"d2", "PMT-120", "PMT", "TRPD", 0, meera},
                                 {"d3", "INV-13", "INV", "TRVD", 0, meera}, {"d4", "INV-124", "INV", "TRAP", 1, meera},
                                 {"d5", "RCP-1", "RCP", "TRPD", 0, meera},  {"d6", "INV-125", "INV", "TRAP", 0, other}};
  for (const auto& d : docs)
    insert("txn_common_journal", {{"txn_uuid", d.uuid}, {"txn_number", d.number}, {"module_type", d.module},
                                  {"txn_status", d.status}, {"is_deleted", d.deleted}, {"party_uuid", d.party},
                                  {"txn_amount", 100.5}, {"business_uuid", db_.businessUuid}});
  PartyDetailsController c;
  c.onInit({{"partyName", "Meera Stores"}, {"uuid", QString::fromStdString(meera)}, {"is_active", "0"}, {"phoneNumber", QVariant()}});
  settle();
  EXPECT_FALSE(c.active);
  EXPECT_TRUE(c.phone().isEmpty());
  auto numbers = [&] {
    std::vector<std::string> out;
    if (!c.transactions()) return out;
    EXPECT_EQ(c.transactions()->keys.size(), c.transactions()->first.size());  // all on the first page
    for (const auto& t : c.transactions()->first) out.push_back(t.number.value_or(""));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(numbers(), (std::vector<std::string>{"INV-12", "INV-13", "PMT-120", "RCP-1"}));

  c.saleInvoice.set(true);
  c.payment.set(true);
  c.filterDataFromFilterButton();
  settle();
  EXPECT_EQ(numbers(), (std::vector<std::string>{"INV-12", "INV-13", "PMT-120"}));
  c.filterData("1");
  c.filterData("12");
  settle();
  EXPECT_EQ(numbers(), (std::vector<std::string>{"INV-12", "PMT-120"}));
  c.filterData("1");  // deleting a character widens the list again, within the ticked kinds
  settle();
  EXPECT_EQ(numbers(), (std::vector<std::string>{"INV-12", "INV-13", "PMT-120"}));
  c.filterData("");  // an empty search reads every row of the party, whatever is ticked
  settle();
  EXPECT_EQ(numbers().size(), 4u);
  c.saleInvoice.set(false);
  c.payment.set(false);
  c.filterDataFromFilterButton();
  settle();
  EXPECT_EQ(numbers().size(), 4u);
  EXPECT_EQ(transactionTitle(std::string("RCP")), "Receipt");
  EXPECT_EQ(transactionTitle(std::string("XYZ")), "");
  EXPECT_EQ(transactionTitle(std::nullopt), "");
}

// ---- import -------------------------------------------------------------------------------------

const QString kImportFixtures = QStringLiteral(KV_IMPORT_FIXTURES);

class PartyImport : public PartiesFixture {
 protected:
  void SetUp() override {
    PartiesFixture::SetUp();
    controller = std::make_unique<ImportPartyController>(&metaData);
    controller->documentsFolder = dir.path() + "/documents";
    controller->supportFolder = dir.path() + "/support";
    listen(*controller);
    QObject::connect(controller.get(), &ImportPartyController::imported, controller.get(),
                     [this](const QVariantMap& a) { arguments = a; });
  }
  QString write(const WorkbookSheetOut& sheet) {
    const QString path = dir.path() + "/upload.xlsx";
    writeWorkbook(path, sheet);
    return path;
  }
  // Starts the import and waits until it has ended (it reads the file away from this thread).
  void import(const QString& path) {
    controller->importFile(path);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          settle();
          return !controller->isBusy();
        },
        60000));
    settle();
  }
  static std::vector<WorkbookCellOut> header() {
    std::vector<WorkbookCellOut> h;
    for (const QString& text : partyimport::importHeaderTexts()) h.push_back({text});
    return h;
  }
  // The rows of tests/fixtures/import/parties.xls as an .xlsx workbook, numbers stored as numbers.
  QString partiesXlsx() {
    const QString path = dir.path() + "/parties.xlsx";
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const auto& texts = partyimport::importHeaderTexts();
    for (int c = 0; c < texts.size(); ++c) worksheet_write_string(sheet, 0, c, texts[c].toUtf8().constData(), nullptr);
    auto text = [&](int r, int c, const char* t) { worksheet_write_string(sheet, r, c, t, nullptr); };
    auto number = [&](int r, int c, double v) { worksheet_write_number(sheet, r, c, v, nullptr); };
    text(1, 0, "Meera"), number(1, 1, 9820012345), text(1, 2, "customer"), text(1, 3, "Shop 3"), number(1, 4, 411001),
        number(1, 5, 1500);
    text(2, 0, "Kiran Steel"), text(2, 2, "VENDOR"), number(2, 5, 2500.75), text(2, 6, "27AAAPL1234C1ZV");
    text(3, 2, "Supplier");
    text(5, 0, "Ravi"), number(5, 1, 98200), text(5, 2, "Customer"), number(5, 4, 41100);
    text(6, 0, "Asha"), text(6, 2, "Customer"), text(6, 5, "abc");
    text(1, 9, "beyond G");
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return path;
  }
  struct Stored {
    std::string mobile, type, gstin, city;
    std::optional<double> balance;
    bool operator==(const Stored&) const = default;
  };
  std::multimap<std::string, Stored> storedParties() {
    std::multimap<std::string, Stored> out;
    for (const auto& p : db::Party().select().business_uuid().equals(db_.businessUuid).toList()) {
      const auto address = db::Address_detail().select().uuid().equals(p.address_uuid.value_or("")).toSingle();
      out.emplace(p.name.value_or(""), Stored{p.mobile.value_or(""), p.primary_type.value_or(""), p.gstin.value_or(""),
                                              address ? address->city.value_or("") : "", p.opening_balance});
    }
    return out;
  }
  // Chooses `path` in the file chooser that "Upload File" opens, as a user does: the name typed
  // into its field, then "Open" clicked, again on a later turn for as long as the chooser stays
  // (a busy machine may have it still reading its folder, or its completion list open, at the
  // first click); done once the chooser has come and gone.
  void chooseInFileDialog(const QString& path) {
    auto* poll = new QTimer(controller.get());
    auto came = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, came] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        if (*came) poll->deleteLater();
        return;
      }
      *came = true;
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
      if (!name || !open) return;
      if (name->text() != path) {
        name->setFocus();
        name->clear();
        QTest::keyClicks(name, path);
        return;  // "Open" on the next turn, once the chooser has taken the name
      }
      // The name's completion list, when it shows, closes first.
      if (QWidget* list = QApplication::activePopupWidget()) {
        QTest::keyClick(list, Qt::Key_Escape);
        return;
      }
      QTest::mouseClick(open, Qt::LeftButton);
    });
    poll->start(20);
  }
  // Imports the file as the user does: "Upload File" on the screen, the file typed into the
  // chooser; waits until the screen has shown the import's end. Returns what the progress line
  // read meanwhile.
  std::vector<QString> importThroughScreen(ImportPartyScreen& screen, const QString& path) {
    auto* upload = screen.findChild<QPushButton*>(QStringLiteral("uploadFile"));
    EXPECT_NE(upload, nullptr);
    if (!upload) return {};
    chooseInFileDialog(path);
    QTest::mouseClick(upload, Qt::LeftButton);
    std::vector<QString> seen;
    // The events are handled as the application handles them, never waiting for the database
    // worker to run dry: the import keeps it busy on purpose.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (auto* counts = screen.findChild<QLabel*>(QStringLiteral("importCounts")))
            if (seen.empty() || seen.back() != counts->text()) seen.push_back(counts->text());
          return !controller->isBusy();
        },
        120000));
    settle();
    return seen;
  }
  std::unique_ptr<ImportPartyScreen> shownScreen() {
    auto screen = std::make_unique<ImportPartyScreen>(controller.get());
    screen->resize(960, 640);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    return screen;
  }
  struct Party {
    std::string mobile, type, address, city, state, gstin;
    std::optional<std::int64_t> pincode;
    std::optional<double> balance;
    bool operator==(const Party&) const = default;
    friend void PrintTo(const Party& p, std::ostream* os) {
      *os << "{" << p.mobile << ", " << p.type << ", " << p.address << ", " << p.city << ", " << p.state << ", "
          << p.gstin << ", " << (p.pincode ? std::to_string(*p.pincode) : "-") << ", "
          << (p.balance ? std::to_string(*p.balance) : "-") << "}";
    }
  };
  std::map<std::string, Party> partiesByName() {
    std::map<std::string, Party> out;
    for (const auto& p : db::Party().select().business_uuid().equals(db_.businessUuid).toList()) {
      const auto a = db::Address_detail().select().uuid().equals(p.address_uuid.value_or("")).toSingleOrDefault();
      out[p.name.value_or("")] = {p.mobile.value_or(""), p.primary_type.value_or(""), a.address1.value_or(""),
                                  a.city.value_or(""), a.state.value_or(""), p.gstin.value_or(""), a.pincode,
                                  p.opening_balance};
    }
    return out;
  }
  void TearDown() override {
    // An import still under way belongs to no later test.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
          settle();
          return partyimport::ImportRun::current() == nullptr;
        },
        120000));
    PartiesFixture::TearDown();
  }
  QTemporaryDir dir;
  std::unique_ptr<ImportPartyController> controller;
  QVariantMap arguments;
};

TEST_F(PartyImport, AcceptedRowsAreStoredAndRejectedOnesGoToTheErrorWorkbook) {
  const QString path = write({header(),
                              {{"Meera"}, {"9820012345"}, {"customer"}, {"Shop 3"}, {"411001"}, {"1500"}, {}},
                              {{"Kiran Steel"}, {}, {"VENDOR"}, {}, {}, {"2500.75"}, {"27AAAPL1234C1ZV"}},
                              {{}, {}, {"Supplier"}},
                              {},
                              {{"Ravi"}, {"98200"}, {"Customer"}, {}, {"41100"}},
                              {{"Asha"}, {}, {"Customer"}}});
  import(path);
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 5);  // the rows with data
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 2);
  EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 3);
  for (const char* key : {"uploadedFilePath", "errorFilePath", "successFilePath"})
    EXPECT_TRUE(QFileInfo::exists(arguments[key].toString())) << key;
  EXPECT_TRUE(arguments["errorFilePath"].toString().endsWith("/1.xlsx"));
  EXPECT_TRUE(arguments["successFilePath"].toString().endsWith("/2.xlsx"));
  EXPECT_TRUE(arguments["uploadedFilePath"].toString().endsWith("/3.xlsx"));

  const auto parties = db::Party().select().business_uuid().equals(db_.businessUuid).toList();
  ASSERT_EQ(parties.size(), 3u);
  std::map<std::string, db::Party> byName;
  for (const auto& p : parties) byName[p.name.value_or("")] = p;
  EXPECT_EQ(byName["Kiran Steel"].primary_type, "Vendor");
  EXPECT_EQ(byName["Kiran Steel"].gst_type, "Yes");
  EXPECT_EQ(byName["Meera"].gst_type, "No");
  EXPECT_EQ(byName["Meera"].mobile, "9820012345");
  EXPECT_NE(byName["Meera"].party_code, byName["Asha"].party_code);
  const auto address = db::Address_detail().select().uuid().equals(byName["Meera"].address_uuid.value_or("")).toSingle();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->city, "Pune");
  EXPECT_EQ(address->country, "IND");

  // The error rows in source order, with the failing cells red, as the written workbook holds
  // them; the success workbook keeps the values as read and no city.
  const auto errors = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
  ASSERT_TRUE(errors.ok);
  EXPECT_EQ(errors.text("A1"), "Party Name*");
  EXPECT_EQ(errors.text("A2"), "Missing");
  EXPECT_EQ(errors.cells.at("A2").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.text("C2"), "Supplier");
  EXPECT_EQ(errors.cells.at("C2").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.cells.count("B2") ? errors.cells.at("B2").style.fontColor : 0u, 0u);
  EXPECT_EQ(errors.cells.at("B3").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.text("E3"), "Invalid");
  EXPECT_EQ(errors.cells.count("A4"), 0u);
  const auto success = readFirstSheetFile(arguments["successFilePath"].toString());
  ASSERT_EQ(success.size(), 4u);
  EXPECT_EQ(success[1][4].text, "411001");
  EXPECT_EQ(success[1][5].text, "1500.0");
  EXPECT_EQ(success[2][2].text, "Vendor");
  EXPECT_EQ(success[2][5].text, "2500.75");
}

TEST_F(PartyImport, BothFormatsImportTheSamePartiesAndShowEveryRejectedCellAsRead) {
  struct Case {
    const char* name;
    QString path;
    const char* copy;
  };
  const Case cases[] = {{"xls", kImportFixtures + "/parties.xls", "/3.xls"}, {"xlsx", partiesXlsx(), "/3.xlsx"}};
  std::vector<std::multimap<std::string, Stored>> stored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arguments.clear();
    import(c.path);
    ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
    const int total = arguments["uploadedFileEntryCount"].toInt();
    const int errors = arguments["errorFileEntryCount"].toInt();
    const int accepted = arguments["successFileEntryCount"].toInt();
    EXPECT_EQ(total, 5);
    EXPECT_EQ(errors, 3);
    EXPECT_EQ(accepted + errors, total);
    ImportPartyResultController result(arguments);
    EXPECT_EQ(result.processedCount(), accepted);
    // The copy keeps the chosen file's format and bytes.
    EXPECT_TRUE(arguments["uploadedFilePath"].toString().endsWith(c.copy));
    QFile chosen(c.path), copy(arguments["uploadedFilePath"].toString());
    ASSERT_TRUE(chosen.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(chosen.readAll(), copy.readAll());

    // The written error workbook, read back: the text balance as read and red, no formulas.
    const auto book = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
    ASSERT_TRUE(book.ok);
    EXPECT_FALSE(book.anyFormula());
    EXPECT_EQ(book.text("A1"), "Party Name*");
    EXPECT_EQ(book.text("A4"), "Asha");
    EXPECT_EQ(book.text("F4"), "abc");
    EXPECT_EQ(book.cells.at("F4").style.fontColor, 0xFF0000u);
    EXPECT_EQ(book.cells.at("A4").style.fontColor, 0u);
    EXPECT_EQ(book.text("A2"), "Missing");
    EXPECT_EQ(book.cells.at("A2").style.fontColor, 0xFF0000u);
    EXPECT_EQ(book.text("B3"), "98200");
    EXPECT_EQ(book.cells.at("B3").style.fontColor, 0xFF0000u);
    const auto success = reports::test::readWorkbook(arguments["successFilePath"].toString().toStdString());
    EXPECT_EQ(success.text("A2"), "Meera");
    EXPECT_EQ(success.text("B2"), "9820012345");
    EXPECT_EQ(success.text("F3"), "2500.75");
    EXPECT_FALSE(success.anyFormula());

    auto parties = storedParties();
    for (const auto& before : stored)
      for (const auto& [name, party] : before) parties.erase(parties.find(name));
    stored.push_back(parties);
  }
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].size(), 2u);
  EXPECT_TRUE(stored[0] == stored[1]);
  const auto meera = stored[0].find("Meera");
  ASSERT_NE(meera, stored[0].end());
  EXPECT_EQ(meera->second, (Stored{"9820012345", "Customer", "", "Pune", 1500.0}));
}

// LibreOffice wrote one party sheet in both formats (tests/fixtures/import/make_pair.py):
// formulas, a mobile number and a PIN code typed as text, a date, truth values and an error value
// where numbers belong, GSTINs in small letters, and PIN codes of five states. Chosen through the
// screen's file chooser, both give the same parties and the same rejected cells.
TEST_F(PartyImport, AnotherProgramsWorkbookGivesTheSamePartiesFromBothFormats) {
  std::vector<std::map<std::string, Party>> stored;
  for (const char* name : {"pair.xlsx", "pair.xls"}) {
    SCOPED_TRACE(name);
    arguments.clear();
    auto screen = shownScreen();
    importThroughScreen(*screen, kImportFixtures + "/" + name);
    ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
    EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 9);
    EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 4);
    EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 5);
    stored.push_back(partiesByName());
    // Each format's parties are removed again, so that the next one is stored afresh.
    data::executeMultipleWrites({{"DELETE FROM party WHERE business_uuid = ?", {db_.businessUuid}},
                                 {"DELETE FROM chart_of_accounts WHERE is_party = 1 AND business_uuid = ?",
                                  {db_.businessUuid}}});

    // The rejected rows show the cell that could not be taken, as read, in red.
    const auto errors = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
    ASSERT_TRUE(errors.ok);
    const std::vector<std::tuple<const char*, const char*>> red = {
        {"F2", "2024-04-01"}, {"F3", "TRUE"}, {"F4", "#DIV/0!"}, {"B5", "FALSE"}};
    for (const auto& [cell, text] : red) {
      EXPECT_EQ(errors.text(cell), text) << cell;
      EXPECT_EQ(errors.cells.count(cell) ? errors.cells.at(cell).style.fontColor : 0u, 0xFF0000u) << cell;
    }
    EXPECT_EQ(errors.text("A2"), "Asha Dates");
  }
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], stored[1]);
  const std::map<std::string, Party> expected = {
      {"Meera Stores",
       {"9820012345", "Customer", "Shop 3, Naroda", "Ahmedabad", "Gujarat", "24AAAPL1234C1ZV", 382330, 200.5}},
      {"Kiran Steel",
       {"9876543210", "Vendor", "Plot 7, Gangashahar", "Bikaner", "Rajasthan", "08AAAPL1234C1ZV", 334401, 2500.75}},
      {"Ravi Agencies", {"9820000001", "Agent", "Peddapalli", "Peddapalli", "Telangana", "", 505172, 1500.0}},
      {"Leh Traders", {"", "Employee", "Main Bazaar", "Leh", "Ladakh", "", 194101, -120.5}},
      {"Silvassa Plastics",
       {"", "Customer", "", "Silvassa", "Dadra and Nagar Haveli and Daman and Diu", "26AAAPL1234C1ZV", 396230,
        0.0}},  // no balance: the column's default
  };
  EXPECT_EQ(stored[0], expected);
}

// openpyxl writes formulas without their values: such a row goes to the error workbook with the
// formula in red, never in with an empty or zero value.
TEST_F(PartyImport, AFormulaWithoutAValueGoesToTheErrorWorkbook) {
  auto screen = shownScreen();
  importThroughScreen(*screen, kImportFixtures + "/openpyxl.xlsx");
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  const auto errors = reports::test::readWorkbook(arguments["errorFilePath"].toString().toStdString());
  ASSERT_TRUE(errors.ok);
  EXPECT_EQ(errors.text("A2"), "Meera Stores");
  EXPECT_EQ(errors.text("F2"), "=100*2+0.5");
  EXPECT_EQ(errors.cells.at("F2").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.text("D3"), "=\"Plot \"&7&\", Gangashahar\"");
  EXPECT_EQ(errors.cells.at("D3").style.fontColor, 0xFF0000u);
  EXPECT_EQ(errors.text("A4"), "=\"Ravi \"&\"Agencies\"");
  EXPECT_EQ(errors.text("B4"), "=9820000000+1");
  const auto parties = partiesByName();
  EXPECT_EQ(parties.count("Meera Stores"), 0u);
  EXPECT_EQ(parties.count("Kiran Steel"), 0u);
  EXPECT_EQ(parties.count("Leh Traders"), 1u);
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 7);
}

// xlwt wrote a sheet whose size record claims the header row alone: every row is imported.
TEST_F(PartyImport, AnXlsThatUnderstatesItsSizeImportsEveryRow) {
  auto screen = shownScreen();
  importThroughScreen(*screen, kImportFixtures + "/understated.xls");
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 5);
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 2);  // a truth value and a date as balances
  const auto parties = partiesByName();
  ASSERT_EQ(parties.size(), 3u);
  EXPECT_EQ(parties.at("Kiran Steel").gstin, "24AAAPL1234C1ZV");
  EXPECT_EQ(parties.at("Kiran Steel").city, "Ahmedabad");
  EXPECT_EQ(parties.at("Leela").state, "Ladakh");
}

// A long list is stored a batch at a time: a read made by another screen while the import runs
// finds some of the parties stored and not all, and the screen counts rows read and parties saved.
TEST_F(PartyImport, ALongListIsStoredInBatchesWhileOtherScreensWork) {
  auto screen = shownScreen();
  constexpr int kRows = 8 * partyimport::ImportRun::kBatchRows;
  WorkbookSheetOut sheet{header()};
  for (int i = 0; i < kRows; ++i)
    sheet.push_back({{QStringLiteral("Party %1").arg(i)}, {}, {"Customer"}, {}, {"411001"}, {QString::number(i)}});
  const QString path = write(sheet);

  std::vector<std::int64_t> seenByOthers;
  QTimer otherScreen;
  QObject::connect(&otherScreen, &QTimer::timeout, controller.get(), [&] {
    DatabaseWorker::instance().run<std::int64_t>(
        controller.get(), [&] { return db::Party().select().business_uuid().equals(db_.businessUuid).toCount(); },
        [&](std::int64_t n) { seenByOthers.push_back(n); });
  });
  otherScreen.start(5);
  const std::vector<QString> counts = importThroughScreen(*screen, path);
  otherScreen.stop();
  settle();
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), kRows);
  EXPECT_TRUE(std::any_of(seenByOthers.begin(), seenByOthers.end(), [](std::int64_t n) { return n > 0 && n < kRows; }))
      << "the other screen waited for the whole store";
  // The progress line counted the parties saved as they were saved.
  EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [](const QString& t) {
    return t.contains(QLatin1String("Parties saved: ")) && !t.contains(QLatin1String("Parties saved: 0 ")) &&
           !t.contains(QStringLiteral("Parties saved: %1 of").arg(kRows));
  })) << counts.size() << " " << (counts.empty() ? std::string() : counts.front().toStdString()) << " / " << (counts.empty() ? std::string() : counts.back().toStdString());
}

// Leaving the screen does not stop the import: the parties are stored and the outcome is told
// wherever the user is.
TEST_F(PartyImport, AnImportGoesOnWhenItsScreenIsLeft) {
  std::vector<QString> told;
  const auto previous = setSnackBarObserver([&](const QString& text, SnackBarTypes, int) { told.push_back(text); });
  WorkbookSheetOut sheet{header()};
  for (int i = 0; i < 3 * partyimport::ImportRun::kBatchRows; ++i)
    sheet.push_back({{QStringLiteral("Party %1").arg(i)}, {}, {"Vendor"}});
  sheet.push_back({{"No Type"}});
  controller->importFile(write(sheet));
  ASSERT_TRUE(controller->isBusy());
  controller.reset();  // the user went to another screen
  {
    // Opened again meanwhile, the screen shows the import under way and starts no second one;
    // then the user leaves it again.
    ImportPartyController again(&metaData);
    EXPECT_TRUE(again.isBusy());
    again.importFile(kImportFixtures + "/pair.xlsx");
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        settle();
        return partyimport::ImportRun::current() == nullptr;
      },
      120000));
  settle();
  setSnackBarObserver(previous);
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), 3 * partyimport::ImportRun::kBatchRows);
  EXPECT_EQ(told, (std::vector<QString>{"Import Party: 1500 parties saved, 1 rows with errors"}));
}

TEST_F(PartyImport, FilesThatCannotBeImportedStoreNothing) {
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* message;
  };
  auto six = header();
  six.pop_back();
  auto bad = header();
  bad[0].text = "Party Name";
  auto bytesOf = [&](const WorkbookSheetOut& sheet) {
    QFile f(write(sheet));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  };
  QFile xls(kImportFixtures + "/parties.xls");
  ASSERT_TRUE(xls.open(QIODevice::ReadOnly));
  const std::vector<Case> cases = {
      {"an empty sheet", bytesOf({}), ""},
      {"six columns", bytesOf({six, {{"Meera"}, {}, {"Customer"}}}), "Some fields are missing"},
      {"a header without its asterisk", bytesOf({bad, {{"Meera"}, {}, {"Customer"}}}),
       "Headers are not in proper format"},
      {"text named .xls", QByteArray("Party Name*\tMobile No\n"), kWorkbookUnreadable},
      {"the first half of an .xls", xls.readAll().left(3000), kWorkbookUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const QString path = dir.path() + "/chosen.xls";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.bytes);
    f.close();
    import(path);
    EXPECT_EQ(lastMessage().toStdString(), c.message);
    EXPECT_FALSE(lastMessage().contains(dir.path()));
    EXPECT_FALSE(controller->isBusy());
  }
  EXPECT_TRUE(arguments.isEmpty());
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(controller->errorFilePath()));
}

TEST_F(PartyImport, TheScreenShowsProgressWhileTheFileIsReadAndStaysResponsive) {
  ImportPartyScreen screen(controller.get());
  screen.resize(800, 600);
  screen.show();
  // A long list, so that the reading is still under way when the choice returns.
  WorkbookSheetOut sheet{header()};
  for (int i = 0; i < 5000; ++i)
    sheet.push_back({{QStringLiteral("Party %1").arg(i)}, {}, {"Customer"}, {}, {}, {QString::number(i)}});
  const QString path = write(sheet);
  controller->importFile(path);
  EXPECT_TRUE(controller->isBusy());
  EXPECT_NE(screen.findChild<QProgressBar*>(QStringLiteral("loadingIndicator")), nullptr);
  // A second choice while one is under way is ignored.
  controller->importFile(path);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        return !controller->isBusy();
      },
      120000));
  settle();
  ASSERT_FALSE(arguments.isEmpty()) << lastMessage().toStdString();
  EXPECT_EQ(arguments["successFileEntryCount"].toInt(), 5000);
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), 5000);
  EXPECT_NE(screen.findChild<QPushButton*>(QStringLiteral("uploadFile")), nullptr);
}

TEST_F(PartyImport, HeaderOnlyFileGivesZeroCountsAndEmptyWorkbooks) {
  import(write({header()}));
  ASSERT_FALSE(arguments.isEmpty());
  EXPECT_EQ(arguments["uploadedFileEntryCount"].toInt(), 0);
  EXPECT_EQ(arguments["errorFileEntryCount"].toInt(), 0);
  EXPECT_TRUE(readFirstSheetFile(arguments["errorFilePath"].toString()).empty());
  EXPECT_TRUE(readFirstSheetFile(arguments["successFilePath"].toString()).empty());
  ImportPartyResultController result(arguments);
  EXPECT_EQ(result.processedCount(), 0);
}

TEST_F(PartyImport, SampleIsWrittenOnceAndOpenedAsItIs) {
  std::vector<QString> opened;
  controller->openFile = [&](const QString& p) { opened.push_back(p); };
  controller->downloadSample();
  ASSERT_EQ(opened.size(), 1u);
  const auto rows = readFirstSheetFile(opened[0]);
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(ImportPartyController::verifyHeader(rows));
  // A sample the user changed is opened unchanged.
  QFile f(opened[0]);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("changed");
  f.close();
  controller->downloadSample();
  QFile again(opened[0]);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), "changed");
}

}  // namespace
}  // namespace kv::app
