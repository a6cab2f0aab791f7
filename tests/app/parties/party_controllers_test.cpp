// The party screens' controllers against a real business database: the editor, the list with
// its switches and the details (the import: import_test.cpp).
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
    // Listening starts before onInit(), so a message shown while the editor opens is caught too.
    // The settle() at the end lets the reads that opening starts finish, so a test finds the form
    // filled. Arguments with a "uuid" open that stored party for editing; without them the editor
    // starts a new one.
    auto c = std::make_unique<AddPartyController>(&metaData);
    listen(*c);
    c->onSaved = [this] { ++saved; };
    c->onInit(arguments);
    settle();
    return c;
  }
  // Looks in the database rather than in the controller, and only within the selected business, so
  // the checks see what was really written.
  db::Party stored(const std::string& name) {
    return db::Party().select().name().equals(name).and_().business_uuid().equals(db_.businessUuid).toSingleOrDefault();
  }
  // A count rather than a flag, so that a test can tell one save from two. All editors opened in
  // one test add to it.
  int saved = 0;
};

// Follows one new party from the defaults of an empty form through the save to the three tables it
// ends in: the party, its address and its TDS mapping.
TEST_F(PartyEditor, NewPartyOpensAsCustomerAndIsStoredWithItsAddress) {
  auto c = open();
  EXPECT_FALSE(c->isEdit());
  EXPECT_EQ(c->contactTypes(), QStringList{"Customer"});
  EXPECT_TRUE(c->isCustomer());
  EXPECT_EQ(c->primaryType(), "Customer");
  EXPECT_EQ(c->party.gst_type, "NA");
  ASSERT_TRUE(c->party.opening_bal_date.has_value());
  // The date is in milliseconds and is taken from the clock at opening, so it is compared with a
  // tolerance of one minute (60000 ms) instead of exactly.
  EXPECT_NEAR(static_cast<double>(*c->party.opening_bal_date), static_cast<double>(QDateTime::currentMSecsSinceEpoch()), 60000.0);
  // The business's own "PARTY" switches: GSTIN and address on.
  EXPECT_TRUE(c->partySettings().gstin);
  EXPECT_TRUE(c->partySettings().partyAddress);
  EXPECT_FALSE(c->tdsRates().empty());

  // A GSTIN typed before "No" is chosen is not stored; the PAN is.
  c->setGstRegistered(true);
  c->party.gstin = "27AAAPL1234C1ZE";
  c->setGstRegistered(false);
  c->party.pan = "AAAPL1234C";
  c->party.name = "Meera Stores";
  c->party.party_code = "C90001";
  c->party.mobile = "9820012345";
  // The lookup fills city and state within the call: the next line reads them with no settle()
  // between.
  c->onPinCodeChanged("411001");
  EXPECT_EQ(c->cityState(), "Pune,Maharashtra");
  // The second rate, not the first, so a save that just took the head of the list would fail
  // below. The master data has to hold at least two rates for this.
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
  // An absent GSTIN and an empty one both count as not stored.
  EXPECT_FALSE(p.gstin.has_value() && !p.gstin->empty());
  EXPECT_EQ(p.pan, "AAAPL1234C");
  EXPECT_EQ(p.invoice_type, "NA");
  // The address is a row of its own, reached through the address_uuid that the save put on the
  // party.
  const auto address = db::Address_detail().select().uuid().equals(p.address_uuid.value_or("")).toSingle();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->city, "Pune");
  EXPECT_EQ(address->state, "Maharashtra");
  // Nothing in this test enters a country; it comes with the address.
  EXPECT_EQ(address->country, "IND");
  // The chosen rate is not read from the party row but from a mapping row that points to both the
  // party and the rate.
  const auto tds = db::Party_tds_mapping().select().party_uuid().equals(*p.uuid).toSingle();
  ASSERT_TRUE(tds.has_value());
  EXPECT_EQ(tds->tds_uuid, c->tdsRates()[1].uuid);
}

// The mirror of the test above: with registration on, the GSTIN is kept and the PAN typed earlier
// is dropped. A refused save must also leave the same editor able to save once the type is chosen.
TEST_F(PartyEditor, RegisteredPartyNeedsAGstTypeAndIsStoredWithoutPan) {
  auto c = open();
  c->party.name = "Kiran Steel";
  c->party.party_code = "V90001";
  c->party.pan = "AAAPL1234C";
  // Set straight on the model, without the PIN lookup. The number alone is enough to get the
  // address past validation, so the save below stops at the GST type.
  c->party.address_detail.pincode = 411001;
  c->setGstRegistered(true);
  c->party.gstin = "27AAAPL1234C1ZE";
  c->saveDataToDb();
  settle();
  EXPECT_EQ(lastMessage(), "GST Type is missing");
  EXPECT_EQ(saved, 0);

  c->chooseGstType("Registered (Composite)");
  // There is no settle() between the two calls, so the second one comes before the first has
  // reported back.
  c->saveDataToDb();
  c->saveDataToDb();  // a second press while the first save runs does nothing
  settle();
  EXPECT_EQ(saved, 1);
  const db::Party p = stored("Kiran Steel");
  EXPECT_EQ(p.gst_type, "Registered (Composite)");
  EXPECT_EQ(p.gstin, "27AAAPL1234C1ZE");
  EXPECT_FALSE(p.pan.has_value() && !p.pan->empty());
  // Counts rows as well as callbacks: a double save could call onSaved once and still leave two
  // parties.
  EXPECT_EQ(db::Party().select().name().equals("Kiran Steel").toCount(), 1);
}

TEST_F(PartyEditor, StoredPartyOpensWithItsValuesAndKeepsThemWhenUpdated) {
  // A party made elsewhere ("Yes" as its GST type) in a child group, with a TDS rate.
  auto top = data::PartyServices::addPartyGroup({{"name", "Trade"}, {"parent_uuid", nullptr}});
  // The group is nested on purpose: the editor must find the name of a group below the top level
  // when it opens the party.
  auto child = data::PartyServices::addPartyGroup({{"name", "Retail"}, {"parent_uuid", top.data["uuid"]}});
  ASSERT_TRUE(child.isSuccess) << child.message;
  const std::string tdsUuid = *metaData.tdsRates.front().uuid;
  // Written through the service and not through an editor, so the row can hold values in a form
  // the editor does not offer. The address is a blank one, which is why a PIN is needed before the
  // update.
  Json map = {{"name", "Asha Agency"}, {"party_code", "A90001"}, {"agent", 1}, {"vendor", 1},
              {"primary_type", "Agent"}, {"gst_type", "Yes"}, {"gstin", "27AAAPL1234C1ZE"},
              {"group_uuid", child.data["uuid"]}, {"tds_rate_uuid", tdsUuid}, {"discount_type", "FLAT"},
              {"discount_value", 150.0}, {"address_detail", data::AddressDetail().toMap()}};
  auto added = data::PartyServices::addParty(map);
  ASSERT_TRUE(added.isSuccess) << added.message;

  // The uuid travels as a QString inside a QVariantMap, and its presence is what turns the editor
  // into edit mode.
  auto c = open(QVariantMap{{"uuid", QString::fromStdString(added.data["uuid"].get<std::string>())}});
  EXPECT_TRUE(c->isEdit());
  // The stored "Yes" is translated when the party opens, both in the selection and in the model.
  // The next save therefore writes "Registered (Regular)" back, as checked further down.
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
  // An update reports the same text as an insert, so the message cannot tell the two apart; the
  // row count below does.
  EXPECT_EQ(lastMessage(), "Party added successfully");
  const db::Party p = stored("Asha Agency");
  EXPECT_EQ(p.gst_type, "Registered (Regular)");
  // The group was not touched in the form, so this shows that an update does not lose fields the
  // user left alone.
  EXPECT_EQ(p.group_uuid, child.data["uuid"].get<std::string>());
  EXPECT_EQ(p.mobile, "9000000001");
  EXPECT_EQ(db::Party().select().business_uuid().equals(db_.businessUuid).toCount(), 1);

  // A code that another party's ledger holds is refused and the form stays.
  auto other = open();
  other->party.name = "Copy";
  other->party.party_code = "A90001";
  // PIN and PAN are filled in so that validation passes and the save gets as far as the clash of
  // codes.
  other->party.address_detail.pincode = 411001;
  other->party.pan = "AAAPL1234C";
  other->saveDataToDb();
  settle();
  EXPECT_EQ(lastMessage(), "Party already exists with same code");
  EXPECT_EQ(messages.back().type, SnackBarTypes::error);
  // Loading has to end after a refusal too, or the user could not correct the code and save again.
  EXPECT_FALSE(other->isLoading());
}

// Each row of the table gives the text typed, the PIN the model must then hold, the city and state
// shown, and whether the message appears. In the model, -1 stands for a failed lookup and nullopt
// for no PIN at all.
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
    // A new editor for each case, so no PIN carries over. The message list belongs to the fixture
    // and is shared, so it is cleared by hand.
    auto editor = open();
    messages.clear();
    // A marker that no lookup returns. It shows that a PIN without a match clears the old place:
    // for "41100" the text must become empty, not stay "before".
    editor->cityState.set("before");
    editor->onPinCodeChanged(c.typed);
    EXPECT_EQ(editor->party.address_detail.pincode, c.pincode) << c.typed;
    // For an empty PIN the text shown is left unchecked; only the model and the message are.
    if (*c.typed) {
      EXPECT_EQ(editor->cityState(), c.cityState) << c.typed;
    }
    // Compares two truth values, so a case fails both when the message is missing and when it
    // appears without cause.
    EXPECT_EQ(!messages.empty() && messages.back().text == "Please Enter Valid PIN", c.message) << c.typed;
  }
  // After a failed lookup the save names the problem by the address switch.
  auto editor = open();
  editor->onPinCodeChanged("999999");
  // The other fields are filled so that the PIN is the problem that validation names.
  editor->party.name = "X";
  editor->party.party_code = "X1";
  editor->party.pan = "AAAPL1234C";
  EXPECT_EQ(editor->party.validationMessage(false, editor->partySettings()), "Please Enter Valid PIN Code");
}

// The kind of discount is worked out again each time a number is typed: 150 gives flat, 15 gives
// percentage. The primary type likewise follows from the ticks, so neither can be relied on to
// stay as it was chosen.
TEST_F(PartyEditor, DiscountKindFollowsTheNumberAndContactTypesSetThePrimaryType) {
  auto c = open();
  c->onDiscountChanged("150");
  EXPECT_EQ(c->discountKind(), data::FlatPercentageOptions::flat);
  c->onDiscountChanged("15");
  EXPECT_EQ(c->discountKind(), data::FlatPercentageOptions::percentage);
  // Choosing by hand overrules the kind derived from 15, but only until the next number: typing 20
  // below turns it back to percentage.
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
  // With the last type unticked the primary type is empty and all four role flags are off. The
  // form allows this state; validation is what refuses it.
  c->toggleContactType("Vendor");
  c->toggleContactType("Agent");
  EXPECT_EQ(c->primaryType(), "");
  EXPECT_FALSE(c->party.customer || c->party.vendor || c->party.agent || c->party.employee);
  c->party.name = "X";
  c->party.party_code = "X1";
  c->party.pan = "AAAPL1234C";
  c->party.address_detail.pincode = 411001;
  // Clears the kind left over from the discount steps, so that only the missing contact type is
  // wrong.
  c->party.discount_type.reset();
  EXPECT_EQ(c->party.validationMessage(false, c->partySettings()), "Please select contact type");
  // The first type ticked after none becomes primary at once, in the value shown and in the model
  // that is saved.
  c->toggleContactType("Vendor");
  EXPECT_EQ(c->primaryType(), "Vendor");
  EXPECT_EQ(c->party.primary_type, "Vendor");
}

// The argument of addPartyGroupToDataBase is the parent's uuid; nullopt makes a top-level group.
// The name is taken from newGroupName.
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
  // The parent's uuid is known only because the list was reloaded by the settle() before. The name
  // must be taken during the call, since newGroupName is overwritten with "Traders" before
  // anything settles.
  c->addPartyGroupToDataBase(c->partyGroups()[0].uuid);
  c->newGroupName.set("Traders");
  c->addPartyGroupToDataBase(std::nullopt);
  settle();
  // Only top-level groups are counted here; Retail sits under Wholesale.
  ASSERT_EQ(c->partyGroups().size(), 2u);
  ASSERT_EQ(c->partyGroups()[0].children.size(), 1u);
  EXPECT_EQ(c->partyGroups()[0].children[0].name, "Retail");

  // "r" keeps Wholesale (its child matches) and Traders; "re" keeps only Wholesale; going
  // back to "r" widens the list again, and so does an empty search.
  for (const auto& [search, count] :
       std::vector<std::pair<const char*, size_t>>{{"r", 2}, {"re", 1}, {"r", 2}, {"tr", 1}, {"", 2}}) {
    // Each search has to start from all groups and not from the last result, or going from "re" (1
    // group) back to "r" could not give 2 again. Letter case does not count: "tr" finds Traders.
    c->groupSearch = search;
    c->filterGroupItems();
    settle();
    EXPECT_EQ(c->partyGroups().size(), count) << search;
  }
  // Taken as a copy, so the item does not depend on the controller's list. The last search was
  // empty, so the list is whole here.
  const GroupItem child = c->partyGroups()[0].children[0];
  c->chooseGroup(child);
  EXPECT_EQ(c->groupName(), "Retail");
  // Checked through toMap(), which shows what the party would carry into a save and not just the
  // label on screen.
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
  // The content is not a real picture, so this passes only while the copy is made without decoding
  // the file.
  file.write(QByteArray(2048, 'x'));
  // Closing flushes the bytes to disk; a copy made earlier could come out short.
  file.close();
  auto c = open();
  // Keeps the copies inside the temporary directory. The folder does not exist yet, so the
  // controller has to create it.
  c->documentsFolder = dir.path() + "/docs";
  c->useImage(picked);
  // A copy under a uuid name in the data folder, with its size in bytes; the original may go.
  EXPECT_TRUE(c->imagePath().startsWith(dir.path() + "/docs/"));
  EXPECT_TRUE(c->imagePath().endsWith(".png"));
  EXPECT_NE(QFileInfo(c->imagePath()).fileName(), "face.png");
  EXPECT_EQ(c->imageBytes(), 2048);
  // Removing the original shows that imagePath() does not lean on the picked file.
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
  // The document keeps the name the user picked, while the file on disk has the uuid name. The
  // mime_type field holds the extension with its dot.
  EXPECT_EQ(document->name, "face.png");
  EXPECT_EQ(document->mime_type, ".png");
  EXPECT_EQ(document->size, 2048);  // bytes, as read from the copy
  EXPECT_EQ(document->profile_flag, 1);
  auto listing = data::PartyServices::getPartyListing();
  ASSERT_EQ(listing.data["data"].size(), 1u);
  // The list must show the copy, since the original is already gone.
  EXPECT_EQ(listing.data["data"][0]["image_path"], c->imagePath().toStdString());
}

// Covers both sides of the cleanup: a copy named by a stored row outlives its editor, and a copy
// that was never saved is removed with it.
TEST_F(PartyEditor, TwoPicturesOfTheSameNameStayTwoFiles) {
  QTemporaryDir dir;
  QStringList copies;
  for (const char* from : {"/a", "/b"}) {
    QDir().mkpath(dir.path() + from);
    QFile file(dir.path() + from + "/logo.png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The second character of the folder tells the rounds apart: "/a" gives 100 bytes and "/b"
    // 300, so the sizes later show which picture each copy came from.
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
  // Lets the work left by the two closed editors run, so the checks see the folder after their
  // cleanup.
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
  // Destroying the editor is what triggers the cleanup; settle() then lets it finish before the
  // files are looked for.
  c.reset();
  settle();
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(second));  // never saved either
  // The cleanup may take only the editor's own unsaved copies and must leave the other files in
  // the same folder.
  EXPECT_TRUE(QFileInfo::exists(copies[0]));
  EXPECT_TRUE(QFileInfo::exists(copies[1]));
}

// ---- the list -----------------------------------------------------------------------------------

class PartyList : public PartiesFixture {
 protected:
  // Adds through the service, so a list that is already open does not show the party until it
  // loads again. A role other than "Customer" is stored as vendor. The check is an EXPECT because
  // ASSERT cannot be used in a function that returns a value.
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
  // The index is the dashboard's current tab. It stays with the caller, who must keep it alive as
  // long as the controller; null means the list is not a tab.
  std::unique_ptr<PartyController> open(Rx<int>* index = nullptr) {
    auto c = std::make_unique<PartyController>(&metaData, &settings, index);
    listen(*c);
    c->onInit();
    settle();
    return c;
  }
  // Keeps the order of the rows, so comparisons check the order as well as the content.
  static std::vector<std::string> names(const PartyController& c) {
    std::vector<std::string> out;
    for (const auto& row : c.partyList()) out.push_back(row.name.value_or(""));
    return out;
  }
};

// Every search, the empty one too, is answered at once from the last read (the rows are read again
// after each change made from the list), never by a read of its own.
TEST_F(PartyList, SearchNarrowsAndWidensOverTheLastReadAndAnEmptySearchShowsItWholeAtOnce) {
  auto c = open();
  EXPECT_TRUE(c->isLoaded());
  EXPECT_TRUE(c->partyList().empty());
  add("Meera Stores", "Customer", "C00001", "9820012345");
  add("Kiran Steel", "Vendor", "V00001", "", "27AAAPL1234C1ZE");
  add("Ramesh", "Customer", "C00002", "9000000001");
  add("ŚRĪ Ganesh Traders", "Vendor", "V00002");
  // Needed because the four parties were added behind the controller's back.
  c->loadData();
  settle();
  EXPECT_EQ(c->partyList().size(), 4u);
  struct Step {
    const char* text;
    std::vector<std::string> names;
  };
  // All four names contain an "e", so the one-letter search has to return the whole list. The
  // later steps also reach other fields: "27aaa" matches Kiran's GSTIN and "90000" Ramesh's mobile
  // number.
  const std::vector<std::string> all{"Meera Stores", "Kiran Steel", "Ramesh", "ŚRĪ Ganesh Traders"};
  const std::vector<Step> steps = {{"e", all},
                                   {"ee", {"Meera Stores", "Kiran Steel"}},
                                   {"e", all},  // deleting widens again
                                   {"", all},
                                   {"27aaa", {"Kiran Steel"}},
                                   {"", all},
                                   {"90000", {"Ramesh"}},
                                   // Letter case does not count, in plain ASCII and beyond it.
                                   {"MEERA", {"Meera Stores"}},
                                   {"śrī g", {"ŚRĪ Ganesh Traders"}},
                                   {"ŚrĪ", {"ŚRĪ Ganesh Traders"}},
                                   {"zz", {}}};
  for (const auto& s : steps) {
    c->setSearchText(s.text);
    // Checked once before settle() and once after: the first shows that the answer comes within
    // the call, the second that no later read replaces it.
    EXPECT_TRUE(c->isLoaded()) << s.text;
    EXPECT_EQ(names(*c), s.names) << s.text;
    settle();
    EXPECT_EQ(names(*c), s.names) << s.text;
  }
}

TEST_F(PartyList, RowActionsChangeTheStoredPartyAndReloadTheRows) {
  const std::string meera = add("Meera Stores", "Customer", "C00001");
  const std::string kiran = add("Kiran Steel", "Vendor", "V00001");
  auto c = open();
  // Looks the row up afresh each time, because every action reloads the list and an older copy
  // would show the old state. Callers that use ledger_uuid need the party to be in the list.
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
  // The party is inactive by now and the refusal still holds. Both rows stay in the list.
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
  // The active flag is kept on the party's ledger, which is why the action takes the ledger's uuid
  // as well as the party's.
  EXPECT_EQ(db::Chart_of_account().select().uuid().equals(*row(kiran).ledger_uuid).toSingleOrDefault().active, 1);
}

TEST_F(PartyList, DrawerSwitchesAreSharedAtOnceAndStoredWithAllTenKeysAndTheUnknownOnes) {
  // Points into the metadata store itself, so the key added next is seen by every controller that
  // uses the store.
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
  // Nothing has settled since the switches changed, so the new values can only come from the
  // shared metadata. Only the switches are loaded here; the editor is not opened in full.
  editor.getPartySettingsSwitchValues();
  EXPECT_TRUE(editor.partySettings().group);
  EXPECT_FALSE(editor.partySettings().gstin);
  settle();
  const auto row = db::M_module_custom_setting().select().uuid().equals(*entry->uuid).toSingleOrDefault();
  const Json stored = Json::parse(row.current_json.value_or("{}"));
  // Ten known keys and "extra" make eleven. A smaller count would mean that saving the switches
  // drops keys it does not know.
  EXPECT_EQ(stored.size(), 11u);
  EXPECT_EQ(stored["extra"], 1);
  EXPECT_EQ(stored["group"], true);
  EXPECT_EQ(stored["gstin"], false);
}

TEST_F(PartyList, AMissingSwitchTakesItsDefaultAndTheStoredOnesSurviveTheDrawerAndBackLeavesTheDashboardTabFirst) {
  data::ModuleSettings* entry = metaData.moduleSetting("PARTY");
  (*entry->currentJson)["gstin"] = true;
  // The key is removed before the list opens, so the controller has to fall back on the default,
  // which is off.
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
  // Reads the switches again from the shared metadata, to show that it agrees with the row just
  // written.
  EXPECT_TRUE(readPartySettings(metaData).gstin);

  Rx<int> index{4};
  auto tab = open(&index);
  // The first Back only moves from tab 4 to tab 0 and returns false. With tab 0 showing there is
  // nothing left to switch, so the second returns true.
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
  // d4 is deleted and d6 belongs to another party, yet both numbers contain "12", so a search that
  // forgot either condition would show them. d3 is voided but not deleted and must stay in the
  // list.
  const std::vector<Doc> docs = {{"d1", "INV-12", "INV", "TRAP", 0, meera}, {"d2", "PMT-120", "PMT", "TRPD", 0, meera},
                                 {"d3", "INV-13", "INV", "TRVD", 0, meera}, {"d4", "INV-124", "INV", "TRAP", 1, meera},
                                 {"d5", "RCP-1", "RCP", "TRPD", 0, meera},  {"d6", "INV-125", "INV", "TRAP", 0, other}};
  for (const auto& d : docs)
    insert("txn_common_journal", {{"txn_uuid", d.uuid}, {"txn_number", d.number}, {"module_type", d.module},
                                  {"txn_status", d.status}, {"is_deleted", d.deleted}, {"party_uuid", d.party},
                                  {"txn_amount", 100.5}, {"business_uuid", db_.businessUuid}});
  PartyDetailsController c;
  // The arguments come as loose values: is_active is the text "0" and the phone number is null.
  // They must be read as inactive and as an empty text.
  c.onInit({{"partyName", "Meera Stores"}, {"uuid", QString::fromStdString(meera)}, {"is_active", "0"}, {"phoneNumber", QVariant()}});
  settle();
  EXPECT_FALSE(c.active);
  EXPECT_TRUE(c.phone().isEmpty());
  // Sorts the numbers, so these checks say nothing about the order on screen. If nothing is
  // loaded, the result is empty.
  auto numbers = [&] {
    std::vector<std::string> out;
    if (!c.transactions()) return out;
    EXPECT_EQ(c.transactions()->keys.size(), c.transactions()->first.size());  // all on the first page
    for (const auto& t : c.transactions()->first) out.push_back(t.number.value_or(""));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(numbers(), (std::vector<std::string>{"INV-12", "INV-13", "PMT-120", "RCP-1"}));

  // Ticks add up: sale invoices and payments together keep INV and PMT, and only RCP-1 drops out.
  c.saleInvoice.set(true);
  c.payment.set(true);
  c.filterDataFromFilterButton();
  settle();
  EXPECT_EQ(numbers(), (std::vector<std::string>{"INV-12", "INV-13", "PMT-120"}));
  // Two searches with no settle() between them: the later one must win. If the result for "1" came
  // in last, INV-13 would show up in the list.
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
  // With nothing ticked there is no narrowing by kind, so all four documents show and not an empty
  // list.
  c.filterDataFromFilterButton();
  settle();
  EXPECT_EQ(numbers().size(), 4u);
  EXPECT_EQ(transactionTitle(std::string("RCP")), "Receipt");
  // A code without a title and a missing code both give an empty text.
  EXPECT_EQ(transactionTitle(std::string("XYZ")), "");
  EXPECT_EQ(transactionTitle(std::nullopt), "");
}

}  // namespace
}  // namespace kv::app
