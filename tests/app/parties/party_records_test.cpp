// The party screens' records: the "PARTY" switch map, the editor's record and its checks, the
// listing's row texts and the import's row verdicts.
#include <gtest/gtest.h>

#include "parties/add_party.h"
#include "parties/add_party_controller.h"
#include "parties/import_party.h"
#include "parties/party_controller.h"
#include "shell/party_settings_model.h"

namespace kv::app {
namespace {

// Three switches are on and the other five off. A missing switch reads as off, so a value that was
// kept can be told from a default just by "gstin", "group" or "partyDiscount" still being on.
// Callers get a fresh map on each call and may change it freely.
Json storedPartyMap() {
  return Json::parse(R"({"gstin":true,"partyAddress":false,"printPartyAddress":false,"group":true,
    "itemWiseDiscount":false,"partyDiscount":true,"tdsRate":false,"tracking":false,"customFields":null,
    "customFieldList":[]})");
}

TEST(PartySettingsModel, ReadsTheSwitchesAndWritesTenKeysInTheirOrder) {
  const PartySettingsModel model = PartySettingsModel::fromJson(storedPartyMap());
  EXPECT_TRUE(model.gstin);
  EXPECT_TRUE(model.group);
  EXPECT_TRUE(model.partyDiscount);
  // The five switches are joined in one condition, so a failure here says that one of them was
  // read as on but not which.
  EXPECT_FALSE(model.partyAddress || model.printPartyAddress || model.itemWiseDiscount || model.tdsRate || model.tracking);
  // A null "customFields" is read as no value, which the optional keeps apart from a stored false.
  EXPECT_FALSE(model.customFields.has_value());

  // Stored in another order, with an extra key and without "customFields": written back with
  // the ten keys in the fixed order, "customFields" null, the list's elements kept, and the
  // extra key after them, unchanged.
  Json shuffled = Json::parse(R"({"tracking":true,"extra":1,"customFieldList":[{"a":1},"b"],"tdsRate":false,
    "partyDiscount":false,"itemWiseDiscount":true,"group":false,"printPartyAddress":true,"partyAddress":true,
    "gstin":false})");
  // The map goes through the model and back. What the checks below see is therefore what saving
  // the settings would leave of a map stored in another shape.
  const Json written = PartySettingsModel::fromJson(shuffled).toJson();
  std::vector<std::string> keys;
  // The keys are collected by iteration and compared as a vector, so their order counts as well as
  // their presence. This holds only while Json keeps its keys in insertion order: in a sorted map
  // "customFieldList" would come first and "extra" would stand before "group".
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"gstin", "partyAddress", "printPartyAddress", "group", "itemWiseDiscount",
                                            "partyDiscount", "tdsRate", "tracking", "customFields", "customFieldList",
                                            "extra"}));
  EXPECT_EQ(written["extra"], 1);
  // The key was absent from the input, yet it is written. A missing value becomes an explicit null
  // rather than a missing key.
  EXPECT_TRUE(written["customFields"].is_null());
  // One element is a map and the other a text. Both come back as they were, so the model carries
  // the elements along without requiring a shape of them.
  EXPECT_EQ(written["customFieldList"], Json::parse(R"([{"a":1},"b"])"));
  EXPECT_EQ(written["tracking"], true);
  EXPECT_EQ(written["itemWiseDiscount"], true);
}

// Each case damages one key of an otherwise whole map. The predicate then checks both sides: the
// damaged key took its default or its converted value, and the neighbours were not lost with it.
TEST(PartySettingsModel, AMissingOrOddKeyTakesItsDefaultAndTheOthersKeepTheirValues) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::function<bool(const PartySettingsModel&)> expected;
  };
  // Covers five of the eight switches: the three stored as on, and two of those stored as off.
  // Some of the cases below capture it by reference, so it has to stay declared before the list
  // and live as long as it.
  const auto asStored = [](const PartySettingsModel& m) {
    return m.gstin && m.group && m.partyDiscount && !m.partyAddress && !m.tracking;
  };
  // A number in place of a truth value is converted (1 is on, 0 is off), while null counts as off.
  // For the two custom field keys a value of the wrong type is dropped instead: the list becomes
  // an empty array and "customFields" becomes no value.
  const std::vector<Case> cases = {
      {"no tracking", [](Json& m) { m.erase("tracking"); }, asStored},
      {"no gstin", [](Json& m) { m.erase("gstin"); }, [](const PartySettingsModel& m) { return !m.gstin && m.group && m.partyDiscount; }},
      {"a switch stored as 1", [](Json& m) { m["tracking"] = 1; }, [](const PartySettingsModel& m) { return m.tracking && m.gstin; }},
      {"a switch stored as 0", [](Json& m) { m["gstin"] = 0; }, [](const PartySettingsModel& m) { return !m.gstin && m.group; }},
      {"a switch that is null", [](Json& m) { m["group"] = nullptr; }, [](const PartySettingsModel& m) { return !m.group && m.gstin; }},
      {"no custom field list", [](Json& m) { m.erase("customFieldList"); },
       [&](const PartySettingsModel& m) { return asStored(m) && m.customFieldList == Json::array(); }},
      {"a custom field list that is a map", [](Json& m) { m["customFieldList"] = Json::object(); },
       [&](const PartySettingsModel& m) { return asStored(m) && m.customFieldList == Json::array(); }},
      {"custom fields as text", [](Json& m) { m["customFields"] = "yes"; },
       [&](const PartySettingsModel& m) { return asStored(m) && !m.customFields; }},
  };
  for (const auto& c : cases) {
    // A new copy for each case, so that one case's damage does not reach the next.
    Json map = storedPartyMap();
    c.change(map);
    PartySettingsModel model;
    // The model is declared outside because the macro runs its statement in a block of its own. A
    // throw ends the whole test here, since the checks below would otherwise judge a model that
    // was never read.
    ASSERT_NO_THROW(model = PartySettingsModel::fromJson(map)) << c.name;
    EXPECT_TRUE(c.expected(model)) << c.name;
    // Written back, the map is whole again and the read gives the same switches.
    const Json written = model.toJson();
    // Compares whole models through their equality operator, so it also notices a loss in fields
    // that the case's predicate does not look at.
    EXPECT_EQ(PartySettingsModel::fromJson(written), model) << c.name;
    // The types are mended on the way out: a "tracking" stored as 1 is written as true, and a
    // "customFieldList" that was a map is written as an array.
    EXPECT_TRUE(written["tracking"].is_boolean() && written["customFieldList"].is_array()) << c.name;
  }
  // Tolerance ends at the top level. An odd value under a key falls back to its default, but a
  // document that is no map at all is refused with an exception.
  EXPECT_THROW(PartySettingsModel::fromJson(Json::array()), std::invalid_argument);
}

// A party that passes every rule with every switch on.
AddParty validParty() {
  // No PAN is set, which the cases for unregistered parties rely on: the same record passes as
  // registered and fails as unregistered once the GSTIN switch is on.
  AddParty p;
  p.name = "Meera Stores";
  p.party_code = "C00001";
  p.customer = true;
  p.primary_type = "Customer";
  p.gstin = "27AAAPL1234C1ZE";
  p.gst_type = "Registered (Regular)";
  p.address_detail.pincode = 411001;
  return p;
}

// An empty message means the party passes. Each case starts from the valid party and normally
// breaks one rule, so the message names that rule; the last case breaks two to pin their order.
TEST(AddParty, ReportsTheFirstFailingRule) {
  PartySettingsModel on;
  on.gstin = true;
  on.partyAddress = true;
  PartySettingsModel off;
  struct Case {
    const char* name;
    std::function<void(AddParty&)> change;
    // Chooses which number is demanded when the GSTIN switch is on: the GSTIN for a registered
    // party, the PAN for an unregistered one.
    bool registered;
    PartySettingsModel settings;
    const char* message;
  };
  // The PIN code has three bad states. A missing one matters only with the address switch on. The
  // value -1, left by a failed lookup, is refused either way, but with a different message for
  // each setting. A code of five digits such as 41100 gives "Invalid PIN". A PAN or a GSTIN
  // differs too: a malformed PAN is refused even with the GSTIN switch off, a malformed GSTIN is
  // not.
  const std::vector<Case> cases = {
      {"valid registered party", [](AddParty&) {}, true, on, ""},
      {"registered without GSTIN", [](AddParty& p) { p.gstin.reset(); }, true, on, "GSTIN  is missing"},
      {"unregistered without PAN", [](AddParty&) {}, false, on, "PAN  is missing"},
      {"unregistered, switch off, no PAN", [](AddParty&) {}, false, off, ""},
      {"bad PAN checked with the switch off", [](AddParty& p) { p.pan = "ABCDE1234"; }, false, off, "Invalid PAN"},
      {"PAN found inside a longer text", [](AddParty& p) { p.pan = "xxABCDE1234Fyy"; }, false, off, ""},
      {"bad GSTIN", [](AddParty& p) { p.gstin = "27AAAPL1234C1Z"; }, true, on, "Invalid GSTIN"},
      {"bad GSTIN ignored with the switch off", [](AddParty& p) { p.gstin = "nonsense"; }, true, off, ""},
      {"no GST type", [](AddParty& p) { p.gst_type = ""; }, true, on, "GST Type is missing"},
      {"no name", [](AddParty& p) { p.name = ""; }, true, on, "Party Name is missing"},
      {"no code", [](AddParty& p) { p.party_code.reset(); }, true, on, "Party Code is missing"},
      {"discount kind without value",
       [](AddParty& p) { p.discount_type = data::FlatPercentageOptions::flat; }, true, on, "Please Enter Discount Value"},
      {"five digit mobile", [](AddParty& p) { p.mobile = "98765"; }, true, on, "Invalid Mobile Number"},
      {"empty mobile", [](AddParty& p) { p.mobile = ""; }, true, on, ""},
      {"short alternate", [](AddParty& p) { p.alt_mobile = "123"; }, true, on, "Invalid Alternate Mobile Number"},
      {"bad e-mail", [](AddParty& p) { p.email = "meera@"; }, true, on, "Invalid Email"},
      {"no contact type", [](AddParty& p) { p.customer = false; }, true, on, "Please select contact type"},
      {"no PIN code, address on", [](AddParty& p) { p.address_detail.pincode.reset(); }, true, on, "Please Enter PIN Code"},
      {"no PIN code, address off", [](AddParty& p) { p.address_detail.pincode.reset(); }, true, off, ""},
      {"failed lookup, address on", [](AddParty& p) { p.address_detail.pincode = -1; }, true, on,
       "Please Enter Valid PIN Code"},
      {"failed lookup, address off", [](AddParty& p) { p.address_detail.pincode = -1; }, true, off, "Invalid PIN"},
      {"five digit PIN", [](AddParty& p) { p.address_detail.pincode = 41100; }, true, on, "Invalid PIN"},
      {"name and mobile both bad: the name first",
       [](AddParty& p) {
         p.name.reset();
         p.mobile = "1";
       },
       true, on, "Party Name is missing"},
  };
  for (const auto& c : cases) {
    // A new valid party for each case, since the change edits it in place.
    AddParty p = validParty();
    c.change(p);
    EXPECT_EQ(p.validationMessage(c.registered, c.settings), c.message) << c.name;
  }
}

TEST(AddParty, MapHoldsTwentyNineKeysAndReadsAStoredPartyBack) {
  AddParty p = validParty();
  p.discount_type = data::FlatPercentageOptions::percentage;
  p.discount_value = 5;
  p.invoice_type = data::InvoiceType::fromCode("NA");
  GroupItem group;
  group.uuid = "g-1";
  group.name = "Retail";
  p.group = group;
  data::TdsRate rate;
  rate.uuid = "tds-1";
  p.tds_rate = rate;
  // Set together with a loaded rate to show which one is written: the map takes "tds-1" from the
  // rate and ignores this field.
  p.stored_tds_rate_uuid = "not written";
  const Json map = p.toMap();
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  // Compared as an ordered list, so moving a key fails the test just as adding or dropping one
  // does. Fields that were never set, such as the document, are still present as null.
  EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "party_code", "customer", "vendor", "employee", "agent", "name",
                                            "primary_type", "gst_type", "gstin", "pan", "mobile", "address_detail",
                                            "alt_mobile", "email", "ledger_uuid", "discount_type", "discount_value",
                                            "invoice_type", "credit_limit", "credit_days", "opening_balance",
                                            "group_uuid", "address_uuid", "audit_uuid", "business_uuid",
                                            "opening_bal_date", "tds_rate_uuid", "document_detail"}));
  EXPECT_EQ(map["discount_type"], "PCT");
  EXPECT_EQ(map["invoice_type"], "NA");
  EXPECT_EQ(map["group_uuid"], "g-1");
  EXPECT_EQ(map["tds_rate_uuid"], "tds-1");
  EXPECT_TRUE(map["document_detail"].is_null());
  EXPECT_EQ(map["customer"], true);

  // A stored row: flags as 1 and 0, numbers as stored, the kind by its code.
  Json stored = map;
  // "customer" was already true in the map, but "agent" was false. Turning it to 1 below therefore
  // shows that the number itself is read, not a value left from before.
  stored["customer"] = 1;
  stored["vendor"] = 0;
  stored["agent"] = 1;
  stored["discount_type"] = "FLAT";
  stored["credit_days"] = 30;
  stored["credit_limit"] = 5000;
  stored["invoice_type"] = "R";
  stored["tds_rate_uuid"] = "tds-2";
  // The map holds just the group's uuid, so the caller has to hand in the group itself. The name
  // "Retail" checked below can come from nowhere else.
  const AddParty back = AddParty::fromMap(stored, group);
  EXPECT_TRUE(back.customer);
  EXPECT_TRUE(back.agent);
  EXPECT_FALSE(back.vendor);
  EXPECT_EQ(back.discount_type, data::FlatPercentageOptions::flat);
  EXPECT_EQ(back.credit_days, 30);
  EXPECT_EQ(back.credit_limit, 5000.0);
  EXPECT_EQ(back.invoice_type->code, "R");
  // Reading a stored party gives the rate's uuid alone. The rate object stays empty, so code that
  // needs its details must load it by this uuid first.
  EXPECT_EQ(back.stored_tds_rate_uuid, "tds-2");
  EXPECT_FALSE(back.tds_rate.has_value());
  EXPECT_EQ(back.group->name, "Retail");
  // The address travels inside the party's map as a nested map, and its PIN code survives the trip
  // in both directions.
  EXPECT_EQ(back.address_detail.pincode, 411001);

  // Children are read recursively into groups of their own, each keeping the uuid of its parent.
  const GroupItem tree = GroupItem::fromMap(Json::parse(
      R"({"name":"Trade","uuid":"t","parent_uuid":null,"children":[{"name":"Retail","uuid":"r","parent_uuid":"t"}]})"));
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children[0].parent_uuid, "t");
  // Writing a group is narrower than reading one: its uuid and its children are left out, so the
  // result cannot be used to rebuild the tree.
  EXPECT_EQ(tree.children[0].toMap(), Json::parse(R"({"name":"Retail","parent_uuid":"t"})"));
}

TEST(AddPartyController, FileSizeText) {
  // Below 1024 the number of bytes is given as it is. From there on the size is divided by 1024 as
  // often as it fits and rounded: 1536 / 1024 = 1.5 gives "2", and 3145728 is divided twice to
  // give "3". The text carries no unit, so 2048 bytes and 2 bytes would look alike.
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {500, "500"}, {1023, "1023"}, {1024, "1"}, {1536, "2"}, {2048, "2"}, {3145728, "3"}, {0, "0"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(AddPartyController::getFileSizeString(bytes), text) << bytes;
}

TEST(PartyListing, BalanceTextsAndRowMenus) {
  struct Case {
    std::optional<std::string> stored;
    const char* text;
    bool negative;
  };
  // The sign is decided after rounding to two decimals, so -0.004 shows as a plain zero and -0.005
  // as minus one paisa. std::to_string writes six decimals, which turns the tiny remainder into a
  // zero with a minus sign in front; the case after it gives such a remainder in exponent form,
  // which must be understood too. No stored balance shows as zero.
  const std::vector<Case> cases = {{"1234.5", "₹ 1,234.50", false},
                                   {"-250.5", "-₹ 250.50", true},
                                   {"0", "₹ 0.00", false},
                                   {"-0.0", "₹ 0.00", false},
                                   {std::to_string(0.30 - 0.10 - 0.20), "₹ 0.00", false},  // -5.55e-17
                                   {"-5.551115123125783e-17", "₹ 0.00", false},
                                   {"-0.004", "₹ 0.00", false},
                                   {"-0.005", "-₹ 0.01", true},  // half away from zero
                                   {"0.004", "₹ 0.00", false},
                                   {std::nullopt, "₹ 0.00", false}};
  for (const auto& c : cases) {
    const BalanceText b = balanceText(c.stored);
    EXPECT_EQ(b.text.toStdString(), c.text) << c.stored.value_or("none");
    // The flag is checked apart from the text, because the two must agree: a balance shown as zero
    // may not be flagged as negative.
    EXPECT_EQ(b.negative, c.negative) << c.stored.value_or("none");
  }
  // The menu offers the switch to the opposite state. "Delete" appears only in the second menu,
  // the one that offers "Active", so a party has to be made inactive before it can be deleted from
  // here.
  EXPECT_EQ(rowMenuEntries(true), (QStringList{"Sale", "Inactive", "Purchase", "Edit"}));
  EXPECT_EQ(rowMenuEntries(false), (QStringList{"Active", "Delete"}));

  // The row keeps the balance as text whatever type the service gave it; toJson leaves out the
  // picture.
  const PartyListingItem row = PartyListingItem::fromJson(Json::parse(
      R"({"uuid":"u","name":"Meera","total_balance":1500.25,"active":1,"image_path":"/x.png","code":"C00001"})"));
  EXPECT_EQ(row.total_balance, "1500.25");
  EXPECT_TRUE(row.isActive());
  EXPECT_FALSE(row.toJson().contains("image_path"));
  // The input has six keys, one of them the picture. Ten written keys mean that fields the service
  // did not send are written as well.
  EXPECT_EQ(row.toJson().size(), 10u);
  std::vector<QString> titles;
  for (auto column : PartyListingRowTypes::currentList()) titles.push_back(title(column));
  EXPECT_EQ(titles, (std::vector<QString>{"Name", "Primary Type", "GSTIN", "Balance", "Action"}));
}

// ---- import rows -------------------------------------------------------------------------------

using partyimport::AddPartyFromFile;

// Pads with empty cells to the seven columns: name, mobile, type, address, PIN code, balance,
// GSTIN. A case can thus list just the cells up to the last one it cares about. A longer list
// would be cut to seven.
SheetRow row(std::vector<SheetCell> cells) {
  cells.resize(7);
  return cells;
}
// The text ends at the first NUL, as with any C string. Cases that need a NUL or half a character
// pair inside a cell build their QString directly instead.
SheetCell t(const char* text) { return SheetCell::ofText(QString::fromUtf8(text)); }
SheetCell n(double v) { return SheetCell::ofNumber(v); }
// A cell that was never filled, which is not the same input as t(""), a text cell holding an empty
// text. The reader has to treat both as no data.
SheetCell e() { return {}; }

TEST(PartyImportRow, ReadsEachColumnAsItsKind) {
  const AddPartyFromFile p =
      AddPartyFromFile::fromRow(row({t("Meera"), n(9876543210.0), t("VENDOR"), t("Shop 3"), n(411001.9), n(1500), t("27AAAPL1234C1ZE")}));
  EXPECT_EQ(p.name, "Meera");
  // A mobile typed as a number must come out as its plain digits, with no exponent and no decimal
  // part, or the ten-digit check would refuse it.
  EXPECT_EQ(p.mobile, "9876543210");
  EXPECT_EQ(p.primary_type, "Vendor");
  EXPECT_EQ(p.address.address1, "Shop 3");
  // The fraction is cut off, not rounded: 411001.9 gives 411001, where rounding would give 411002,
  // another code.
  EXPECT_EQ(p.address.pincode, 411001);
  EXPECT_EQ(p.opening_balance, 1500.0);
  // Index 5 is the balance column. A whole balance is shown with one decimal, while the PIN code
  // and the mobile are shown without.
  EXPECT_EQ(p.successTexts()[5], "1500.0");

  // Numbers typed as text are read as numbers; text that is no number gives no value but is kept
  // as read; a number in a text column is read as its text.
  const AddPartyFromFile q = AddPartyFromFile::fromRow(row({n(42), t("9876543210"), t("customer"), e(), t("x"), t("abc")}));
  EXPECT_EQ(q.name, "42");
  EXPECT_EQ(q.mobile, "9876543210");
  EXPECT_EQ(q.primary_type, "Customer");
  // The value and the text are kept apart: no number is stored, but "x" stays available so that
  // the verdict can show the cell as the file has it.
  EXPECT_FALSE(q.address.pincode.has_value());
  EXPECT_EQ(q.pincodeText, "x");
  EXPECT_FALSE(q.opening_balance.has_value());
  EXPECT_EQ(q.balanceText, "abc");
  EXPECT_TRUE(AddPartyFromFile::fromRow(row({e(), t("")})).allEmpty());
  EXPECT_TRUE(AddPartyFromFile::fromRow(row({})).allEmpty());
  // A row whose only cell is a text balance has data.
  EXPECT_FALSE(AddPartyFromFile::fromRow(row({e(), e(), e(), e(), e(), t("abc")})).allEmpty());
  EXPECT_EQ(partyimport::importNumberText(2500.75), "2500.75");
}

TEST(PartyImportRow, VerdictMarksEveryFailingCell) {
  struct Case {
    const char* name;
    SheetRow cells;
    bool valid;
    // The complete list of failing columns, counted from 0 in ascending order. A column missing
    // from it must pass.
    std::vector<int> red;  // columns
    // Expected cell texts for chosen columns, failing or not. Columns left out are not compared.
    std::vector<std::pair<int, const char*>> texts;
  };
  // The order of the checks shows in the PIN code. Alone, 41100 is marked and its text replaced by
  // "Invalid"; beside a bad GSTIN it keeps "41100" and is not marked, because checking stops
  // there. The balance is judged before that point, so "abc" is still marked together with the bad
  // GSTIN. A missing name or type shows "Missing", while an unknown type keeps its own text. The
  // balance limit of 1e12 is inclusive in size: -1e12 passes and 1000000000000.01 fails.
  const std::vector<Case> cases = {
      {"valid", row({t("Meera"), n(9876543210.0), t("Customer"), t("Shop"), n(411001), n(10), t("27AAAPL1234C1ZE")}), true, {}, {}},
      {"no name and an unknown type", row({e(), e(), t("Supplier")}), false, {0, 2}, {{0, "Missing"}, {2, "Supplier"}}},
      {"no type", row({t("Meera")}), false, {2}, {{2, "Missing"}}},
      {"empty type text", row({t("Meera"), e(), t("")}), false, {2}, {{2, "Missing"}}},
      {"bad GSTIN stops before the PIN", row({t("Meera"), e(), t("Agent"), e(), n(41100), e(), t("27XYZ")}), false, {6},
       {{4, "41100"}, {6, "27XYZ"}}},
      {"five digit PIN", row({t("Meera"), e(), t("Agent"), e(), n(41100)}), false, {4}, {{4, "Invalid"}}},
      {"nine digit mobile", row({t("Meera"), n(987654321), t("Employee")}), false, {1}, {{1, "987654321"}}},
      {"empty mobile", row({t("Meera"), e(), t("Employee")}), true, {}, {}},
      {"a text balance", row({t("Meera"), e(), t("Customer"), e(), e(), t("abc")}), false, {5}, {{5, "abc"}}},
      {"a text mobile", row({t("Meera"), t("98200 12345"), t("Customer")}), false, {1}, {{1, "98200 12345"}}},
      {"a mobile with its country code, shown as the file has it",
       row({t("Meera"), t("+919811111121"), t("Customer")}), false, {1}, {{1, "+919811111121"}}},
      {"ten digits and a plus", row({t("Meera"), t("+9811111121"), t("Customer")}), false, {1}, {{1, "+9811111121"}}},
      {"ten digits typed as text between blanks", row({t("Meera"), t(" 9811111121 "), t("Customer")}), true, {},
       {{1, "9811111121"}}},
      {"a text PIN", row({t("Meera"), e(), t("Customer"), e(), t("Pune")}), false, {4}, {{4, "Pune"}}},
      {"a text balance and a bad GSTIN", row({t("Meera"), e(), t("Vendor"), e(), t("x"), t("abc"), t("27XYZ")}), false,
       {5, 6}, {{4, "x"}, {5, "abc"}}},
      {"blanks in number columns", row({t("Meera"), t(" "), t("Customer"), e(), t("  "), t(" ")}), true, {}, {}},
      {"a GSTIN in small letters", row({t("Meera"), e(), t("Vendor"), e(), e(), e(), t("27aaapl1234c1ze")}), true, {},
       {{6, "27AAAPL1234C1ZE"}}},
      {"a balance beyond what the books hold", row({t("Meera"), e(), t("Vendor"), e(), e(), n(1e300)}), false, {5},
       {{5, "1e+300"}}},
      {"a balance just within them", row({t("Meera"), e(), t("Vendor"), e(), e(), n(-999999999999.5)}), true, {}, {}},
      {"a balance of exactly what they hold, as the editor takes it",
       row({t("Meera"), e(), t("Vendor"), e(), e(), n(-1e12)}), true, {}, {}},
      {"a balance a paisa past it", row({t("Meera"), e(), t("Vendor"), e(), e(), n(1000000000000.01)}), false, {5},
       {{5, "1000000000000.01"}}},
      {"a date, a truth value and an error where numbers belong",
       row({t("Meera"), SheetCell{SheetCell::Kind::boolean, "TRUE", 0}, t("Vendor"), e(),
            SheetCell{SheetCell::Kind::error, "#N/A", 0}, SheetCell{SheetCell::Kind::date, "2024-04-01", 45383}}),
       false, {1, 4, 5}, {{1, "TRUE"}, {4, "#N/A"}, {5, "2024-04-01"}}},
      {"a formula without a value as the name", row({SheetCell{SheetCell::Kind::error, "=A1", 0}, e(), t("Vendor")}),
       false, {0}, {{0, "=A1"}}},
      // Characters that are no text, as "_x0000_" and "_xD800_" decode: refused, shown as escapes.
      {"a name holding a NUL", row({SheetCell::ofText(QStringLiteral("Mee") + QChar(0) + QStringLiteral("ra")), e(), t("Vendor")}),
       false, {0}, {{0, "Mee_x0000_ra"}}},
      {"an address holding half a character pair and a bell",
       row({t("Meera"), e(), t("Vendor"), SheetCell::ofText(QStringLiteral("Shop ") + QChar(0xD800) + QChar(7))}), false, {3},
       {{3, "Shop _xD800__x0007_"}}},
      {"a type holding a lone second half", row({t("Meera"), e(), SheetCell::ofText(QStringLiteral("Vendor") + QChar(0xDC00))}),
       false, {2}, {{2, "Vendor_xDC00_"}}},
      {"tabs, line breaks and a whole character pair are text",
       row({SheetCell::ofText(QStringLiteral("Meera\tTraders ") + QString::fromUcs4(U"\U0001F600")), e(), t("Vendor"),
            t("Plot 7\r\nMIDC")}),
       true, {}, {}},
  };
  for (const auto& c : cases) {
    const partyimport::Result verdict = AddPartyFromFile::fromRow(c.cells).isValid();
    EXPECT_EQ(verdict.valid, c.valid) << c.name;
    // Gathers the failing columns by position in ascending order, so the comparison catches a cell
    // marked by mistake as well as one that was missed.
    std::vector<int> red;
    for (int i = 0; i < 7; ++i)
      if (!verdict.errors[i].valid) red.push_back(i);
    EXPECT_EQ(red, c.red) << c.name;
    for (const auto& [column, text] : c.texts) EXPECT_EQ(verdict.errors[column].text.toStdString(), text) << c.name;
  }
}

TEST(PartyImportHeader, MatchesWithoutBlanksOrCaseButNeedsTheAsterisks) {
  // Builds a sheet of one row, its header. Unlike row() it does not pad, so that a header with too
  // few columns stays short.
  auto header = [](std::vector<const char*> texts) {
    SheetRow r;
    for (const char* x : texts) r.push_back(t(x));
    return std::vector<SheetRow>{r};
  };
  EXPECT_TRUE(ImportPartyController::verifyHeader(
      header({"Party Name*", "Mobile No", "Party Type*", "Address", "Pin Code", "Balance", "GSTIN"})));
  // Blanks are ignored wherever they stand, so "PARTYNAME*" and "pincode" match, and a column
  // after the seventh does no harm.
  EXPECT_TRUE(ImportPartyController::verifyHeader(
      header({"PARTYNAME*", "mobile no", "party type*", "ADDRESS", "pincode", "Balance", "gstin", "extra"})));
  // Differs from the first header in one character, the asterisk after "Party Name", and that
  // alone is enough to refuse the file.
  EXPECT_FALSE(ImportPartyController::verifyHeader(
      header({"Party Name", "Mobile No", "Party Type*", "Address", "Pin Code", "Balance", "GSTIN"})));
  // Both texts are right, but five columns are missing, so matching the columns that are present
  // is not enough.
  EXPECT_FALSE(ImportPartyController::verifyHeader(header({"Party Name*", "Mobile No"})));
}

}  // namespace
}  // namespace kv::app
