/*
 * Checks how stored settings JSON becomes header and option tiles and goes back to JSON, and how
 * the settings drawer's controller commits edits. The first tests work on literal JSON alone:
 * reading, writing, refusing bad input, looking up by key or title, and copying. The fixture tests
 * use the settings of a new business held in metaData. There an edit goes into the controller's
 * tempData(), commitSettings publishes it to data() and metaData, and the SettingsBloc hands a map
 * to whichever save function the test gave it.
 */
#include "editor/settings_tiles.h"

#include <gtest/gtest.h>

#include "app/editor/editor_fixture.h"
#include "data/settings_services.h"
#include "db/records.h"
#include "editor/settings_controller.h"
#include "shell/metadata_bloc.h"

namespace kv::app::editor {
namespace {

// A list with every kind: a header holding a toggle, a drop-down, a text value, a document, a
// coming-soon entry, a switched sub-header and a nested SubHeader (which yields no tile).
const char* kList = R"([
 {"title":"General","type":"Header","valueType":"general","isOpened":1,"options":[
   {"title":"PAN","type":"Toggle","valueType":"pan","isEnabled":2},
   {"title":"Phone","type":"Toggle","valueType":"searchPhone","isEnabled":1,"hint":{"since":2}},
   {"title":"Sales Account","type":"DropDown","valueType":"salesAc","selectedValue":"a1"},
   {"title":"Terms","type":"InputValue","valueType":"terms","selectedValue":30},
   {"title":"Logo","type":"Document","valueType":"logo","file":null},
   {"title":"Branch","type":"ComingSoon","valueType":"branch"},
   {"title":"E-Invoice","type":"SubHeaderWithToggle","valueType":"eInvoice","isOpened":0,"options":[
     {"title":"IRN","type":"Toggle","valueType":"irnNumber","isEnabled":0}]},
   {"title":"Old","type":"SubHeader","valueType":"old","isOpened":0,"options":[]}]},
 {"title":"Legacy","type":"SubHeader","isOpened":0,"options":[]}])";

TEST(SettingsTiles, ReadWriteKeepsTheStoredFormWithItsUnknownKeysAndNestedSubHeaders) {
  HeaderList list = readHeaderList(Json::parse(kList));
  ASSERT_EQ(list.size(), 2u);
  auto& general = *list[0];
  // The JSON holds eight options under General. The nested SubHeader is left out of the tiles but
  // must be remembered with its position, since the write below has to restore it at index 7.
  EXPECT_EQ(general.options.size(), 7u);  // the nested SubHeader yields no tile
  // Only 1 reads as on. PAN's 2 is accepted rather than refused, and the write below turns it into
  // 0, so this one value does not survive a round trip.
  EXPECT_FALSE(general.toggle("pan"));   // 2 is not on
  EXPECT_TRUE(general.toggle("searchPhone"));
  EXPECT_EQ(general.dropDown("salesAc"), "a1");
  EXPECT_EQ(general.dropDown("terms"), "30");  // any stored value as text
  EXPECT_EQ(list[1]->type, AddCommonJournalSettingsTileEnum::SubHeader);
  // Legacy has no valueType in the JSON. Reading gives an empty string, and writing then adds the
  // key as "", so the output gains a key the input lacked.
  EXPECT_EQ(list[1]->valueType, "");

  Json written = writeHeaderList(list);
  EXPECT_EQ(written[0]["options"][0].dump(), R"({"title":"PAN","type":"Toggle","valueType":"pan","isEnabled":0})");
  EXPECT_EQ(written[0]["options"][4].dump(),
            R"({"title":"Logo","type":"Document","valueType":"logo","file":null})");
  EXPECT_EQ(written[1].dump(), R"({"title":"Legacy","type":"SubHeader","valueType":"","isOpened":0,"options":[]})");
  // A key no tile knows and the nested SubHeader are written back unchanged, in their places.
  EXPECT_EQ(written[0]["options"][1].dump(),
            R"({"title":"Phone","type":"Toggle","valueType":"searchPhone","isEnabled":1,"hint":{"since":2}})");
  // Seven tiles plus the restored SubHeader make eight. The size is asserted first because the
  // next check indexes element 7.
  ASSERT_EQ(written[0]["options"].size(), 8u);
  EXPECT_EQ(written[0]["options"][7], Json::parse(kList)[0]["options"][7]);
  // So are they in a working copy, as the settings drawer writes it.
  EXPECT_EQ(writeHeaderList(copyHeaderList(list)), written);
  // Read, written and read again: the same tiles.
  EXPECT_EQ(writeHeaderList(readHeaderList(written)), written);
}

TEST(SettingsTiles, FormatErrorsRefuseTheWholeList) {
  // Each entry breaks one rule in a list of a single header. The last two leave out the value
  // their option kind needs: isEnabled for a Toggle, selectedValue for a DropDown.
  const std::vector<std::string> bad = {
      R"([{"title":"G","type":"Header","valueType":"g","isOpened":true,"options":[]}])",   // flag not 1/0
      R"([{"title":"G","type":"Heading","valueType":"g","isOpened":1,"options":[]}])",     // unknown kind
      R"([{"title":"G","type":"Header","valueType":"g","isOpened":1,"options":{}}])",      // options not a list
      R"([{"type":"Header","valueType":"g","isOpened":1,"options":[]}])",                  // no title
      R"([{"title":"G","type":"Header","isOpened":1,"options":[{"title":"T","type":"Toggle","valueType":"t"}]}])",
      R"([{"title":"G","type":"Header","isOpened":1,"options":[{"title":"D","type":"DropDown","valueType":"d"}]}])",
  };
  for (const auto& text : bad) EXPECT_THROW(readHeaderList(Json::parse(text)), SettingsFormatError) << text;

  // Duplicate keys and titles are accepted by the reader. They are refused only when a lookup
  // would have to choose between them.
  HeaderList list = readHeaderList(Json::parse(
      R"([{"title":"G","type":"Header","isOpened":1,"options":[
         {"title":"A","type":"Toggle","valueType":"k","isEnabled":1},
         {"title":"B","type":"Toggle","valueType":"k","isEnabled":0}]},
         {"title":"G","type":"Header","isOpened":1,"options":[]}])"));
  EXPECT_THROW(list[0]->toggle("k"), SettingsFormatError);        // key found twice
  EXPECT_THROW(list[0]->toggle("missing"), SettingsFormatError);  // key missing
  EXPECT_THROW(findHeader(list, "G"), SettingsFormatError);       // title found twice
  // Unlike findHeader, firstHeader tolerates repeated titles and gives the earliest one, as a
  // pointer into the list and not a copy.
  EXPECT_EQ(firstHeader(list, "G"), list[0].get());
}

TEST(SettingsTiles, CopiesShareNoValue) {
  HeaderList list = readHeaderList(Json::parse(kList));
  HeaderList copy = copyHeaderList(list);
  // Both values start as on, so switching them off in the original would show in the copy if the
  // two shared a tile or a header value.
  list[0]->toggleTile("searchPhone").isEnabled.set(false);
  list[0]->isOpened.set(false);
  EXPECT_TRUE(copy[0]->toggle("searchPhone"));
  EXPECT_TRUE(copy[0]->isOpened());

  AddCommonJournalSettingsData data;
  data.mainSettings = std::move(copy);
  AddCommonJournalSettingsController controller(data, "Sale Invoices Settings");
  // PAN reads as off, so turning it on in the working copy is a visible change. Neither the
  // controller's committed copy nor the data it was built from may follow.
  controller.tempData()->mainSettings[0]->toggleTile("pan").isEnabled.set(true);
  EXPECT_FALSE(controller.data()->mainSettings[0]->toggle("pan"));
  EXPECT_FALSE(data.mainSettings[0]->toggle("pan"));
}

TEST(SettingsTiles, TitlesByModule) {
  // Sale and purchase notes share a title, as SCN and PCN do. RCP stands for a code without a
  // settings title, which gives an empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SOR", "Sale Order Settings"},      {"SQU", "Sale Quotation Settings"}, {"SDC", "Delivery Challan Settings"},
      {"SCN", "Credit Note Settings"},     {"PCN", "Credit Note Settings"},    {"SDN", "Debit Note Settings"},
      {"PDN", "Debit Note Settings"},      {"INV", "Sale Invoices Settings"},  {"POR", "Purchase Order Settings"},
      {"PBL", "Purchase Invoices Settings"}, {"EXP", "Expense Settings"},      {"RCP", ""}};
  for (const auto& [code, title] : cases) EXPECT_EQ(settingsTitle(code), title) << code;
}

using ModuleSettingsTest = test::EditorFixture;

// Every document module delivered with a new business carries what its editors read.
TEST_F(ModuleSettingsTest, EveryDocumentModuleOfANewBusinessReads) {
  for (const char* code : {"INV", "SOR", "SQU", "SDC", "SCN", "SDN", "PBL", "POR", "PCN", "PDN", "EXP"}) {
    EXPECT_NO_THROW(DocumentSettings::read(metaData, code)) << code;
    // Reading and writing a delivered list gives back the stored text unchanged.
    const auto& stored = moduleSettingsOf(metaData, code);
    EXPECT_EQ(writeHeaderList(readHeaderList(stored.currentJsonList)), stored.currentJsonList) << code;
  }
  DocumentSettings inv = DocumentSettings::read(metaData, "INV");
  EXPECT_TRUE(inv.searchPhone);
  EXPECT_TRUE(inv.partialPayment);
  EXPECT_FALSE(inv.salesAc.empty());
}

TEST_F(ModuleSettingsTest, ClosingTheDrawerCommitsAndStoresTheList) {
  std::vector<Json> saved;
  // The save function only records the map, so the test can inspect what would be stored and count
  // the saves.
  SettingsBloc settings([&](const Json& map) {
    saved.push_back(map);
    return data::Result<>::success("Settings saved successfully");
  });
  auto controller = makeSettingsController(metaData, "INV", {{"a1", "Sales"}});
  EXPECT_EQ(controller->title, "Sale Invoices Settings");
  // Switching "Phone" in the working copy leaves the committed copy alone until the commit.
  auto& phone = controller->tempData()->mainSettings[0]->toggleTile("searchPhone");
  phone.isEnabled.set(false);
  EXPECT_TRUE(controller->data()->mainSettings[0]->toggle("searchPhone"));

  commitSettings(*controller, metaData, &settings, "INV");
  test::settle();
  // Before the commit the two were separate objects. Afterwards an edit through tempData() reaches
  // the committed settings at once, without another commit.
  EXPECT_EQ(controller->data(), controller->tempData());  // one object from now on
  EXPECT_FALSE(DocumentSettings::read(metaData, "INV").searchPhone);  // the next editor sees it
  ASSERT_EQ(saved.size(), 1u);
  // current_json travels as a string of JSON text, so it is parsed before its options can be
  // indexed.
  const Json stored = data::parseSettingsJson(saved[0]["current_json"].get<std::string>());
  // Pins index 3 to searchPhone, so that the flag checked next is known to belong to the switch
  // that was changed.
  EXPECT_EQ(stored[0]["options"][3]["valueType"], "searchPhone");
  EXPECT_EQ(stored[0]["options"][3]["isEnabled"], 0);
  // A commit changes only the current list; the module's defaults are passed along as they were.
  EXPECT_EQ(saved[0]["default_json"], moduleSettingsOf(metaData, "INV").toMap()["default_json"]);

  // Closing again without a change still stores the list.
  commitSettings(*controller, metaData, &settings, "INV");
  test::settle();
  EXPECT_EQ(saved.size(), 2u);
}

TEST_F(ModuleSettingsTest, EachDrawerCommitAddsAnAuditRow) {
  // Here the save goes through the real SettingsDao, because the audit rows are counted in the
  // database.
  SettingsBloc settings([](const Json& map) { return data::SettingsDao::saveSettings(map); });
  auto controller = makeSettingsController(metaData, "INV", {});
  const auto auditRows = [] { return db::Kv_audit_field().select().toCount(); };
  const auto before = auditRows();
  std::vector<std::optional<std::string>> named;
  for (int round = 0; round < 2; ++round) {
    // Round 0 sets the switch on, as it is delivered, and round 1 sets it off. The first commit
    // therefore changes nothing in the list and must still add an audit row.
    controller->tempData()->mainSettings[0]->toggleTile("searchPhone").isEnabled.set(round == 0);
    commitSettings(*controller, metaData, &settings, "INV");
    test::settle();
    EXPECT_TRUE(settings.is<SettingsSavedState>());
    const auto row = db::M_module_custom_setting()
                         .select()
                         .module_code()
                         .equals("INV")
                         .and_()
                         .business_uuid()
                         .equals(db_.businessUuid)
                         .toSingleOrDefault();
    named.push_back(row.audit_uuid);
    // The count covers the whole audit table, so exactly one row per commit is expected: before +
    // 1 in round 0, before + 2 in round 1.
    EXPECT_EQ(auditRows(), before + round + 1);
    // Has to stop the test when empty, since the next line dereferences it.
    ASSERT_TRUE(row.audit_uuid);
    EXPECT_EQ(db::Kv_audit_field().select().uuid().equals(*row.audit_uuid).toCount(), 1);
  }
  // The setting's row must point to the newest audit row after each commit, not keep the uuid from
  // the first.
  EXPECT_NE(named[0], named[1]);
}

}  // namespace
}  // namespace kv::app::editor
