// The shipping address: which addresses the chooser offers for a party, how the chosen card
// follows its address, and the address form's PIN lookup and save checks.
#include "app/editor/editor_fixture.h"
#include "data/statements.h"
#include "editor/address_controller.h"

namespace kv::app::editor {
namespace {

class AddressTest : public test::EditorFixture {
 protected:
  void SetUp() override {
    test::EditorFixture::SetUp();
    auto add = [&](const std::string& uuid, const std::string& type, int isParty) {
      data::executeMultipleWrites({data::getInsertQuery(
          "address_details", {{"uuid", uuid}, {"type_name", type}, {"address1", "Line " + uuid}, {"is_party", isParty},
                              {"is_business", 0}})});
    };
    add("home", "Home", 0);
    add("acme", "Acme Traders", 1);
    add("shop", "Shop", 0);
    add("zeta", "Zeta", 1);
    // The two parties of the business whose own addresses these are.
    for (const char* party : {"acme", "zeta"})
      data::executeMultipleWrites({data::getInsertQuery(
          "party", {{"uuid", std::string("party-") + party}, {"name", party}, {"address_uuid", party},
                    {"business_uuid", db_.businessUuid}, {"is_deleted", 0}, {"active", 1}})});
  }
  std::vector<std::string> shown(const CommonAddressController& c) const {
    std::vector<std::string> out;
    for (const auto& a : c.shownAddresses) out.push_back(a.uuid.value_or(""));
    return out;
  }
};

TEST_F(AddressTest, TheChooserOffersTheChosenPartysAddressAndTheFreeOnes) {
  CommonAddressController c(std::string("shop"));
  c.onInit();
  test::settle();
  // A stored document's address is chosen before the chooser opens.
  ASSERT_TRUE(c.selectedAddress());
  EXPECT_EQ(c.sectionLabel(), "Shipping Address :- Shop");
  auto all = shown(c);
  EXPECT_NE(std::find(all.begin(), all.end(), "acme"), all.end());  // no party: every address
  c.openFor("acme");
  const auto forAcme = shown(c);
  EXPECT_EQ(std::find(forAcme.begin(), forAcme.end(), "zeta"), forAcme.end());
  EXPECT_NE(std::find(forAcme.begin(), forAcme.end(), "acme"), forAcme.end());
  ASSERT_GE(c.selectedIndex(), 0);
  EXPECT_EQ(c.shownAddresses[c.selectedIndex()].uuid, "shop");  // the chosen card follows its address

  // Deleting a card before the chosen one keeps the chosen address.
  const int before = c.selectedIndex();
  int home = -1;
  for (size_t k = 0; k < c.shownAddresses.size(); ++k)
    if (c.shownAddresses[k].uuid == "home") home = static_cast<int>(k);
  ASSERT_GE(home, 0);
  ASSERT_LT(home, before);
  c.deleteAddress(home);
  test::settle();
  EXPECT_EQ(c.shownAddresses[c.selectedIndex()].uuid, "shop");
  CommonAddressController reread(std::nullopt);
  reread.onInit();
  test::settle();
  const auto left = shown(reread);
  EXPECT_EQ(std::find(left.begin(), left.end(), "home"), left.end());  // deleted in the background

  // "Save Address" with a card chosen makes it the document's; deleting the chosen card unchooses.
  c.selectedIndex.set(0);
  c.saveChoice();
  EXPECT_EQ(c.selectedAddress()->uuid, c.shownAddresses[0].uuid);
  c.deleteAddress(0);
  EXPECT_EQ(c.selectedIndex(), -1);
}

TEST_F(AddressTest, AnAddressInUseComesBackWithTheMessage) {
  data::executeMultipleWrites({data::getInsertQuery(
      "txn_common_journal",
      {{"txn_uuid", "t1"}, {"txn_date", 1700000000000}, {"ship_add_uuid", "shop"}, {"is_deleted", 0}})});
  std::vector<std::string> said;
  CommonAddressController c(std::nullopt);
  QObject::connect(&c, &EditorController::messageShown, &c,
                   [&](const QString& t, SnackBarTypes) { said.push_back(t.toStdString()); });
  c.onInit();
  test::settle();
  int shop = -1;
  for (size_t k = 0; k < c.shownAddresses.size(); ++k)
    if (c.shownAddresses[k].uuid == "shop") shop = static_cast<int>(k);
  ASSERT_GE(shop, 0);
  c.deleteAddress(shop);
  test::settle();
  EXPECT_EQ(said, std::vector<std::string>{"Cannot delete address used in transactions"});
  const auto after = shown(c);
  EXPECT_NE(std::find(after.begin(), after.end(), "shop"), after.end());
  EXPECT_EQ(db::Address_detail().select().uuid().equals("shop").toCount(), 1);
}

TEST_F(AddressTest, TheFormFillsThePlaceFromThePinAndChecksBeforeSaving) {
  std::vector<std::string> said;
  CommonAddAddressController c(std::nullopt);
  c.metaDataBloc = &metaData;
  QObject::connect(&c, &EditorController::messageShown, &c,
                   [&](const QString& t, SnackBarTypes) { said.push_back(t.toStdString()); });
  c.onInit();
  ASSERT_FALSE(metaData.pinCodes.empty());
  const auto known = *metaData.pinCodes.front().pincode;
  const QString pin = QString::number(known);
  c.getCityAndStateFromPinCode(pin.left(5));  // five digits: nothing yet
  EXPECT_FALSE(c.address.pincode);
  c.getCityAndStateFromPinCode(pin);
  EXPECT_EQ(c.address.pincode, known);
  EXPECT_TRUE(c.address.city && c.address.state && c.address.country);
  const auto city = c.address.city;
  c.getCityAndStateFromPinCode("000000");
  EXPECT_EQ(said.back(), "Invalid pincode");
  EXPECT_EQ(c.address.city, city);  // kept

  struct Step {
    std::function<void()> change;
    std::string message;
  };
  CommonAddAddressController blank(std::nullopt);
  QObject::connect(&blank, &EditorController::messageShown, &blank,
                   [&](const QString& t, SnackBarTypes) { said.push_back(t.toStdString()); });
  for (const Step& s : {Step{[] {}, "Address Line 1 cannot be empty"},
                        Step{[&] { blank.address.address1 = "12 MG Road"; }, "Enter valid Area PIN"},
                        Step{[&] {
                               blank.address.pincode = known;
                               blank.chooseType(3);  // "Other" with no name yet
                             },
                             "Enter type name"},
                        Step{[&] { blank.editCustomType("Home"); }, "Address already exists with same type"},
                        Step{[&] { blank.editCustomType("Godown"); }, "Address saved successfully"}}) {
    s.change();
    blank.saveAddress();
    test::settle();
    EXPECT_EQ(said.back(), s.message);
    EXPECT_FALSE(blank.isSaving());
  }

  // An address of a kind that is none of the chips opens on "Other" with its name.
  data::AddressDetail godown;
  godown.type_name = "Godown";
  CommonAddAddressController edit(godown);
  EXPECT_EQ(edit.selectedTypeIndex(), 3);
  EXPECT_EQ(edit.typeNameController, "Godown");
}

}  // namespace
}  // namespace kv::app::editor
