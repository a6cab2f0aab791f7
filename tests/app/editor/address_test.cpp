// The shipping address: which addresses the chooser offers for a party, how the chosen card
// follows its address, and the address form's PIN lookup and save checks.
#include <tuple>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/editor/editor_fixture.h"
#include "app/app_window.h"
#include "data/statements.h"
#include "editor/address_controller.h"
#include "editor/address_views.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app::editor {
namespace {

class AddressTest : public test::EditorFixture {
 protected:
  void SetUp() override {
    test::EditorFixture::SetUp();
    auto add = [&](const std::string& uuid, const std::string& type, int isParty) {
      data::executeMultipleWrites({data::getInsertQuery(
          "address_details", {{"uuid", uuid}, {"type_name", type}, {"address1", "Line " + uuid}, {"is_party", isParty},
                              {"is_business", 0}, {"business_uuid", db_.businessUuid}})});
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
      {{"txn_uuid", "t1"}, {"txn_date", 1700000000000}, {"ship_add_uuid", "shop"}, {"is_deleted", 0},
       {"business_uuid", db_.businessUuid}})});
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

// A PIN code typed into the address form fills its city and state: the towns of the post-office
// directory as well as the cities, in the states of today.
TEST_F(AddressTest, APinCodeTypedIntoTheFormFillsItsCityAndState) {
  std::vector<std::string> said;
  auto* c = new CommonAddAddressController(std::nullopt);
  c->metaDataBloc = &metaData;
  QObject::connect(c, &EditorController::messageShown, c,
                   [&](const QString& t, SnackBarTypes) { said.push_back(t.toStdString()); });
  CommonAddAddressScreen screen(c);
  c->setParent(&screen);
  screen.resize(1280, 800);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  auto text = [&](const char* name) {
    auto* f = screen.findChild<CommonInputTextField*>(QString::fromLatin1(name));
    return f && f->lineEdit() ? f->lineEdit()->text().toStdString() : std::string("(no field)");
  };
  // The form is drawn again as the lookup fills it: the field is found afresh for each code.
  auto typePin = [&](const char* code) {
    auto* pin = screen.findChild<CommonInputTextField*>(QStringLiteral("Area PIN*"));
    ASSERT_TRUE(pin && pin->lineEdit());
    QTest::mouseClick(pin->lineEdit(), Qt::LeftButton);
    pin->lineEdit()->selectAll();
    QTest::keyClick(pin->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(pin->lineEdit(), code);
    test::settle();
  };
  const std::vector<std::tuple<const char*, const char*, const char*>> places = {
      {"382330", "Ahmedabad", "Gujarat"},
      {"334401", "Bikaner", "Rajasthan"},
      {"505172", "Peddapalli", "Telangana"},
      {"194101", "Leh", "Ladakh"},
      {"396230", "Silvassa", "Dadra and Nagar Haveli and Daman and Diu"},
  };
  for (const auto& [code, city, state] : places) {
    typePin(code);
    EXPECT_EQ(text("City"), city) << code;
    EXPECT_EQ(text("State"), state) << code;
  }
  EXPECT_TRUE(said.empty()) << said.front();
  // A code the directory does not hold keeps the place shown and says so.
  typePin("999999");
  EXPECT_EQ(said, std::vector<std::string>{"Invalid pincode"});
  EXPECT_EQ(text("State"), "Dadra and Nagar Haveli and Daman and Diu");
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

// Two businesses of one file, each saving its "Shop" through the address screen as a user does:
// the chooser's "+Add Address", the fields typed into, the "Shop" chip, "Save".
class TwoBusinessesAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    select(db_.businessUuid);
    previous_ = setSnackBarObserver([this](const QString& t, SnackBarTypes, int) { said.push_back(t.toStdString()); });
    app = kv::test::openAppWindow(DeviceScreenType::mobile, QSize(390, 844));
  }
  void TearDown() override {
    kv::test::closeAppWindow(app);
    setSnackBarObserver(previous_);
    DatabaseWorker::instance().drain();
    db::DatabaseModel::closeAll();
    data::resetSession();
  }
  void select(const std::string& business) {
    data::SessionValues s = data::SessionValues::initial();
    s.selectedBusiness = db::User_busines().select().business_uuid().equals(business).toSingleOrDefault();
    s.financialSettings = db::Setting_financial().select().business_uuid().equals(business).toSingleOrDefault();
    data::replaceSession(s);
  }
  // A page with the shipping address section; its label opens the chooser.
  CommonAddressController* addressPage() {
    auto* controller = new CommonAddressController(std::nullopt);
    app->navigator().pushPage(QStringLiteral("addresses"), [controller](const QVariant&, RouteContext&) {
      auto* page = new QWidget;
      controller->setParent(page);
      auto* v = new QVBoxLayout(page);
      v->addWidget(commonAddressSection(controller, "NA", true));
      v->addStretch(1);
      return page;
    });
    controller->onInit();
    test::settle();
    return controller;
  }
  QWidget* chooser() {
    for (QWidget* c : app->findChildren<QWidget*>(QStringLiteral("addressChooser")))
      if (c->isVisible()) return c;
    return nullptr;
  }
  QPushButton* button(QWidget* in, const QString& text) {
    for (auto* b : in->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisibleTo(in)) return b;
    return nullptr;
  }
  // The chooser's cards once it has drawn them (it draws again after the addresses are read).
  QStringList cards(int wanted) {
    kv::test::waitUntil([&] { return shownCards().size() == wanted; });
    test::settle();
    return shownCards();
  }
  QStringList shownCards() {
    QStringList names;
    if (QWidget* c = chooser())
      for (auto* card : c->findChildren<QWidget*>(QStringLiteral("addressCard")))
        if (card->isVisible()) names << card->findChild<QRadioButton*>()->text();
    return names;
  }
  // The chooser, opened from the section's label when it is not open yet.
  void openChooser() {
    if (chooser()) return;
    QTest::mouseClick(app->navigator().currentWidget()->findChild<QPushButton*>(QStringLiteral("shippingAddress")),
                      Qt::LeftButton);
    test::settle();
  }
  // In the chooser, "+Add Address", and a Shop saved at `line`.
  void addShop(const QString& line) {
    openChooser();
    ASSERT_NE(chooser(), nullptr);
    QTest::mouseClick(button(chooser(), QStringLiteral("+Add Address")), Qt::LeftButton);
    test::settle();
    QWidget* screen = app->navigator().currentWidget();
    ASSERT_EQ(screen->objectName(), "commonAddAddressScreen");
    auto type = [&](const char* field, const QString& text) {
      auto* f = screen->findChild<CommonInputTextField*>(QString::fromLatin1(field));
      QTest::mouseClick(f->lineEdit(), Qt::LeftButton);
      QTest::keyClicks(f->lineEdit(), text);
    };
    type("Address Line 1*", line);
    type("Area PIN*", QString::number(*app->scope().read<MetaDataBloc>().pinCodes.front().pincode));
    QTest::mouseClick(button(screen, QStringLiteral("Shop")), Qt::LeftButton);
    test::settle();
    said.clear();
    QTest::mouseClick(app->navigator().currentWidget()->findChild<QWidget*>(QStringLiteral("saveAddressButton")),
                      Qt::LeftButton);
    test::settle();
  }

  // The save said so, and nothing refused it (the window's own notices aside).
  bool saved() const {
    return std::find(said.begin(), said.end(), "Address saved successfully") != said.end() &&
           std::find(said.begin(), said.end(), "Address already exists with same type") == said.end();
  }

  kv::test::BusinessDatabase db_{{.secondBusiness = true}};
  std::unique_ptr<ArdenoApp> app;
  std::vector<std::string> said;

 private:
  SnackBarObserver previous_;
};

TEST_F(TwoBusinessesAddressTest, EachBusinessSavesAndOffersItsOwnShop) {
  addressPage();
  addShop(QStringLiteral("Market road"));
  EXPECT_TRUE(saved());
  EXPECT_EQ(cards(1), QStringList{"Shop"});  // the chooser is back with the new card

  // A click beside the sheet closes it; the second business takes over.
  QWidget* overlay = chooser();
  while (overlay && !qobject_cast<DialogOverlay*>(overlay)) overlay = overlay->parentWidget();
  ASSERT_NE(overlay, nullptr);
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
  test::settle();
  select(db_.secondBusinessUuid);
  app->navigator().pop();
  test::settle();
  addressPage();
  openChooser();
  test::settle();
  EXPECT_TRUE(cards(0).isEmpty());  // the first business's Shop is not offered here
  addShop(QStringLiteral("Brigade road"));
  EXPECT_TRUE(saved());  // not "Address already exists with same type"
  ASSERT_EQ(cards(1), QStringList{"Shop"});
  EXPECT_EQ(db::Address_detail().select().type_name().equals("Shop").toCount(), 2);
  for (const auto& [business, line] : {std::pair{db_.businessUuid, "Market road"}, {db_.secondBusinessUuid, "Brigade road"}}) {
    const auto row = db::Address_detail().select().type_name().equals("Shop").and_().business_uuid().equals(business)
                         .toSingleOrDefault();
    EXPECT_EQ(row.address1, line);
  }
}

}  // namespace
}  // namespace kv::app::editor
