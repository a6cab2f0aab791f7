#include <gtest/gtest.h>

#include <mutex>

#include <QLabel>

#include "shell/ardeno_app.h"
#include "data/metadata.h"
#include "login/login_bloc.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "platform/key_value_store.h"
#include "shell/routes.h"
#include "settings/party_settings.h"
#include "settings_test_support.h"
#include "widgets/chrome.h"
#include "editor/settings_views.h"

namespace kv::app {

// Stands in for the party list's controller, as the settings screen finds it by class name
// (whatever its namespace; the real one lives in kv::app).
namespace standins {
// Q_OBJECT and Q_INVOKABLE make the class name and the method reachable through Qt's meta-object
// system. As the class is declared in a source file, the .moc include at the bottom is needed for
// it to link.
class PartyController : public QObject {
  Q_OBJECT
 public:
  int reads = 0;
  Q_INVOKABLE void getPartySettingsSwitchValues() { ++reads; }
};
}  // namespace standins
using standins::PartyController;

namespace {

using namespace kv::app::test;

// Holds more than the page can show: itemWiseDiscount and the custom field keys have no switch, so
// they reveal a save that rebuilds the map from the switches instead of changing it.
Json partyMap() {
  return Json{{"gstin", true},           {"partyAddress", false}, {"printPartyAddress", false},
              {"group", false},          {"itemWiseDiscount", true}, {"partyDiscount", false},
              {"tdsRate", false},        {"tracking", false},     {"customFields", nullptr},
              {"customFieldList", Json::array({"Licence"})}};
}

class PartySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    data::ModuleSettings party;
    party.uuid = "ms-party";
    party.moduleCode = "PARTY";
    party.auditUuid = "au-1";
    party.currentJson = partyMap();
    party.defaultJson = partyMap();
    data::ModuleSettings invoice;
    invoice.uuid = "ms-inv";
    invoice.moduleCode = "INV";
    // The party entry comes second, so taking the first entry would pick the wrong module. It must
    // also stay last, because a later test removes it with pop_back.
    meta_.moduleSettings = {invoice, party};

    table_.add(routes::partyScreen, [](const QVariant&, RouteContext& context) {
      context.registerController(new PartyController);
      return new QLabel("parties");
    });
    table_.add(routes::partySettings, [this](const QVariant&, RouteContext& context) -> QWidget* {
      // The controller gets the navigator's registry so that, on leaving, it can find the party
      // list's controller and have it read the switches again.
      auto* c = context.registerController(new PartySettingsController(&meta_, &settings_, &context.navigator().registry()));
      c->onInit();
      return new PartySettingsScreen(c);
    });
    nav_ = startNavigator(table_, window_);
  }
  // Lets a pending save finish while the members its callback writes to still exist.
  void TearDown() override { settle(); }

  // Gives null when the row is missing, so a test can assert on it and name the label instead of
  // crashing.
  editor::SwitchButton* toggle(const char* label) {
    auto* row = nav_->currentWidget()->findChild<QWidget*>(label);
    return row ? row->findChild<editor::SwitchButton*>() : nullptr;
  }
  void leave() { QTest::mouseClick(nav_->currentWidget()->findChild<AppBackButton*>(), Qt::LeftButton); }
  // Returns a copy made under the lock, so the caller can look at it while the callback may still
  // be adding entries.
  std::vector<Json> saved() {
    std::lock_guard lock(mutex_);
    return saved_;
  }

  MetaDataBloc meta_{[] { return Json::object(); }};
  // Guards saved_ between the save callback and the test. Both are declared before settings_ and
  // so are destroyed after the bloc that uses them.
  std::mutex mutex_;
  std::vector<Json> saved_;
  SettingsBloc settings_{[this](const Json& map) {
    std::lock_guard lock(mutex_);
    saved_.push_back(map);
    return data::Result<>::success("Settings saved successfully");
  }};
  RouteTable table_;
  QWidget window_;
  Navigator* nav_ = nullptr;
};

TEST_F(PartySettings, SwitchesShowTheHeldMapChangeItAtOnceAndAreStoredOnLeaving) {
  nav_->push(routes::partyScreen);
  // Taken while the party list is on top; that route stays below the settings page, so the pointer
  // is still good after leaving.
  auto* parties = nav_->registry().find<PartyController>();
  nav_->push(routes::partySettings);
  EXPECT_EQ(nav_->currentWidget()->findChild<CustomAppBar*>()->title(), "Party Settings");
  std::vector<bool> shown;
  for (const auto& row : PartySettingsController::rows()) {
    ASSERT_TRUE(toggle(row.label)) << row.label;
    shown.push_back(toggle(row.label)->isChecked());
  }
  // The order is that of rows(). Only one switch is on although the map holds two true values,
  // since itemWiseDiscount is not among them.
  EXPECT_EQ(shown, (std::vector<bool>{true, false, false, false, false, false, false}));

  // Two switches go on and one goes off, so both directions are covered.
  QTest::mouseClick(toggle("Tracking"), Qt::LeftButton);
  QTest::mouseClick(toggle("Party Discount"), Qt::LeftButton);
  QTest::mouseClick(toggle("GSTIN & PAN"), Qt::LeftButton);
  QCoreApplication::processEvents();
  // The held entry carries the change before anything is stored.
  const Json& held = *meta_.moduleSetting("PARTY")->currentJson;
  EXPECT_EQ(held["tracking"], true);
  EXPECT_EQ(held["partyDiscount"], true);
  EXPECT_EQ(held["gstin"], false);
  EXPECT_TRUE(toggle("Tracking")->isChecked());
  settle();
  // Even after pending work has run, toggling alone has stored nothing; the save waits for the
  // back button.
  EXPECT_TRUE(saved().empty());

  leave();
  EXPECT_EQ(nav_->currentRoute(), routes::partyScreen);
  EXPECT_EQ(parties->reads, 1);  // the open party list reads the switches again
  settle();
  ASSERT_EQ(saved().size(), 1u);
  // Copied on purpose: saved() returns a temporary vector, and a reference into it would dangle
  // after this statement.
  const Json row = saved()[0];
  EXPECT_EQ(row["uuid"], "ms-party");
  EXPECT_EQ(row["audit_uuid"], "au-1");
  // The column carries JSON as text, so it is parsed before comparing and neither spacing nor key
  // order matters.
  Json stored = Json::parse(row["current_json"].get<std::string>());
  Json expected = partyMap();
  expected["tracking"] = true;
  expected["partyDiscount"] = true;
  expected["gstin"] = false;
  EXPECT_EQ(stored, expected);  // every other key (itemWiseDiscount, the custom fields) kept
  EXPECT_EQ(Json::parse(row["default_json"].get<std::string>()), partyMap());
  EXPECT_TRUE(settings_.is<SettingsSavedState>());
  // Still two entries: the save updates the held party entry and does not append another.
  EXPECT_EQ(meta_.moduleSettings.size(), 2u);
  EXPECT_EQ(*meta_.moduleSetting("PARTY")->currentJson, expected);

  // Leaving without a change stores the entry again.
  nav_->push(routes::partySettings);
  EXPECT_TRUE(toggle("Tracking")->isChecked());
  leave();
  settle();
  EXPECT_EQ(saved().size(), 2u);
  EXPECT_EQ(parties->reads, 2);
}

TEST_F(PartySettings, WithoutAPartyEntryTheSwitchesAreOffAndNothingIsStored) {
  // Removes the party entry and leaves only the invoice one, so the page has nothing to show or
  // change.
  meta_.moduleSettings.pop_back();
  nav_->push(routes::partySettings);
  for (const auto& row : PartySettingsController::rows()) {
    ASSERT_TRUE(toggle(row.label));
    EXPECT_FALSE(toggle(row.label)->isChecked());
    // Disabled as well as off, so a click cannot create a change that has no entry to go to.
    EXPECT_FALSE(toggle(row.label)->isEnabled());
  }
  leave();
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  EXPECT_TRUE(saved().empty());
}

TEST_F(PartySettings, AFailedStoreIsShownAndTheHeldChangeStays) {
  SettingsBloc failing([](const Json&) { return data::Result<>::failure("database is locked"); });
  // Registers the same route again so that this page gets the failing bloc. That bloc is a local
  // and is gone before TearDown runs, which is why the page is left and settled inside the test.
  table_.add(routes::partySettings, [&](const QVariant&, RouteContext& context) -> QWidget* {
    auto* c = context.registerController(new PartySettingsController(&meta_, &failing));
    c->onInit();
    return new PartySettingsScreen(c);
  });
  nav_->push(routes::partySettings);
  QTest::mouseClick(toggle("Group"), Qt::LeftButton);
  leave();
  // Read before settle(): leaving puts the bloc into its saving state straight away, and the
  // result arrives later.
  EXPECT_TRUE(failing.is<SavingSettings>());
  settle();
  EXPECT_TRUE(failing.is<SettingsSaveFailed>());
  // A failed store does not roll back the held map, so the switch the user flipped remains in
  // force in memory.
  EXPECT_EQ(meta_.moduleSetting("PARTY")->currentJson->at("group"), true);
}

// The whole way through the application: the route, the held settings and the stored row of the
// selected business (the other business's row stays as it was).
class PartySettingsStored : public BusinessFixture {};

TEST_F(PartySettingsStored, LeavingWritesThePartyRowOfTheSelectedBusiness) {
  auto partyRow = [](const std::string& business) {
    auto rows = db::RE_ZARIRAROdb().queryRows(
        "SELECT current_json, audit_uuid FROM m_module_custom_setting WHERE module_code = 'PARTY' AND business_uuid = ?",
        {business});
    // EXPECT is used because an ASSERT cannot return from a lambda that yields a value. The empty
    // object below keeps rows[0] from being read when no row was found.
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? Json::object() : rows[0];
  };
  const Json otherBefore = partyRow(db_.secondBusinessUuid);
  ArdenoApp root{nullptr};
  root.resize(960, 640);
  MetaDataBloc& held = root.scope().read<MetaDataBloc>();
  held.add<FetchMetaData>();
  settle();
  // Must hold before going on, since the lines below dereference the party entry that this load
  // brings in.
  ASSERT_TRUE(held.is<FetchedMetaDataState>());
  // The starting value is read, not assumed; the test then expects its opposite, so a stored false
  // must end as true.
  const bool before = held.moduleSetting("PARTY")->currentJson->at("tracking").get<bool>();

  root.navigator().push(routes::partySettings);
  auto* row = root.navigator().currentWidget()->findChild<QWidget*>("Tracking");
  ASSERT_TRUE(row);
  QTest::mouseClick(row->findChild<editor::SwitchButton*>(), Qt::LeftButton);
  QTest::mouseClick(root.navigator().currentWidget()->findChild<AppBackButton*>(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(root.scope().read<SettingsBloc>().is<SettingsSavedState>());
  const Json stored = data::parseSettingsJson(partyRow(db_.businessUuid)["current_json"].get<std::string>());
  EXPECT_EQ(stored["tracking"], !before);
  // Compares the settings text and the audit id, so a write that missed the business filter would
  // show up in either.
  EXPECT_EQ(partyRow(db_.secondBusinessUuid), otherBefore);
}

// At start-up nobody is taken up yet: the application's first master-data load takes up the
// signed-in user, so the held switches and decimal places are those of the user's business.
TEST_F(PartySettingsStored, TheFirstLoadHoldsTheSettingsOfTheSignedInUsersBusiness) {
  // The expected business comes from the user's own record, so the test does not depend on which
  // one the fixture selected.
  const Json business =
      db::RE_ZARIRAROdb().queryScalar("SELECT default_business FROM users WHERE mobile = ?", {db_.mobile});
  db::RE_ZARIRAROdb().executeWrite({"UPDATE setting_financial SET decimal_limit = 3 WHERE business_uuid = ?", {business}});
  const auto partyUuid = db::RE_ZARIRAROdb().queryScalar(
      "SELECT uuid FROM m_module_custom_setting WHERE module_code = 'PARTY' AND business_uuid = ?", {business});
  // Clears the session the fixture set up, otherwise the selected business would already be known
  // and the load would have nothing to take up.
  data::resetSession();
  auto store = platform::keyValueStore();
  // The stored phone number is the only thing here that tells the new application who is signed
  // in.
  store->setString(login::keys::phoneNumber, db_.mobile);
  ArdenoApp root{nullptr};
  MetaDataBloc& held = root.scope().read<MetaDataBloc>();
  held.add<FetchMetaData>();
  settle();
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // number behind for later tests.
  store->remove(login::keys::phoneNumber);
  ASSERT_TRUE(held.is<FetchedMetaDataState>());
  EXPECT_EQ(data::selectedBusinessUuid(), business.get<std::string>());
  ASSERT_TRUE(held.moduleSetting("PARTY"));
  EXPECT_EQ(held.moduleSetting("PARTY")->uuid.value_or(""), partyUuid.get<std::string>());
  // Matches the 3 written to that business's row above, so the held limit was loaded from it.
  EXPECT_EQ(held.decimalLimit(), 3);
}

}  // namespace
}  // namespace kv::app

#include "party_settings_test.moc"
