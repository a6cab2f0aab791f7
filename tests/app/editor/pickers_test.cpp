// The parties and items the document editors offer: what the pickers answer for a typed name or
// code (best match first, at most a screenful), and the lists read from a generated book compared
// with plain SQL written here.
#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "app/editor/editor_fixture.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "editor/item_choices.h"
#include "editor/lookups.h"
#include "editor/party_choices.h"

namespace kv::app::editor {
namespace {

PartyDropDownModel party(std::string uuid, std::string name, std::optional<std::string> code = std::nullopt) {
  PartyDropDownModel p;
  p.uuid = std::move(uuid);
  p.name = std::move(name);
  p.party_code = std::move(code);
  return p;
}

std::vector<std::string> names(const std::vector<PartyDropDownModel>& found) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(p.name.value_or("<none>"));
  return out;
}

// For "cotton shirt" party 4 is the whole name, 3 and 5 begin with it, 2 has it at a later word
// and 1 only inside a word, so the first party listed comes last. Within one rank the list's order
// holds, which is why "Cotton" puts party 3 before party 4.
TEST(PickerSearch, ExactNameOrCodeFirstThenBeginningThenAWordThenAnywhere) {
  const PartyChoices parties(std::vector<PartyDropDownModel>{
      party("1", "Polycotton Shirt", "PC1"), party("2", "Blue Cotton Shirt", "BC1"),
      party("3", "Cotton Shirt Blue M", "CSB"), party("4", "COTTON SHIRT", "CS"), party("5", "Cotton Shirts", "CS2"),
      party("6", "Shirt (Cotton)", "ART-900"), party("7", "Éclair Foods"), party("8", "Café Élan")});
  struct Case {
    const char* typed;
    std::vector<std::string> shown;
  };
  // In "Shirt (Cotton)" the bracket counts as a word break, so party 6 ranks ahead of Polycotton.
  // For "cs" the code CS is exact, while CSB and CS2 only begin with it.
  const std::vector<Case> cases = {
      {"cotton shirt", {"COTTON SHIRT", "Cotton Shirt Blue M", "Cotton Shirts", "Blue Cotton Shirt", "Polycotton Shirt"}},
      {"Cotton",
       {"Cotton Shirt Blue M", "COTTON SHIRT", "Cotton Shirts", "Blue Cotton Shirt", "Shirt (Cotton)", "Polycotton Shirt"}},
      // A code typed: its own party first, then codes beginning with it.
      {"cs", {"COTTON SHIRT", "Cotton Shirt Blue M", "Cotton Shirts"}},
      {"t-9", {"Shirt (Cotton)"}},  // inside a code
      // Letters beyond ASCII in any case.
      {"ÉC", {"Éclair Foods"}},
      {"él", {"Café Élan"}},
      {"zzz", {}},
  };
  for (const Case& k : cases) EXPECT_EQ(names(parties.matching(QString::fromUtf8(k.typed), 50)), k.shown) << k.typed;
  // The picker leads the matches with its add entry, and offers no add entry when nothing matches.
  EXPECT_EQ(names(filterParties(parties, "shirt (")), (std::vector<std::string>{"+ Add Party", "Shirt (Cotton)"}));
  EXPECT_TRUE(filterParties(parties, "zzz").empty());
}

TEST(PickerSearch, TheExactNameComesFirstEvenLastOfAThousandMatches) {
  std::vector<PartyDropDownModel> list;
  for (int i = 1; i <= 1200; ++i) list.push_back(party(std::to_string(i), "Mehta Textiles " + std::to_string(i)));
  // Added last, so a search that stopped after filling its limit would miss it; the whole list has
  // to be ranked before it is cut.
  list.push_back(party("exact", "Mehta Textiles"));
  const PartyChoices parties(list);
  const auto found = parties.matching(QStringLiteral("mehta textiles"), kShownChoices);
  ASSERT_EQ(found.size(), kShownChoices);
  EXPECT_EQ(found[0].uuid, "exact");
  EXPECT_EQ(found[1].name, "Mehta Textiles 1");
  // The exact match takes one of the places, so the numbered names reach only kShownChoices - 1.
  EXPECT_EQ(found.back().name, "Mehta Textiles " + std::to_string(kShownChoices - 1));
  // No text: the first of the list, in its order.
  const auto first = parties.matching(QString(), 3);
  EXPECT_EQ(names(first), (std::vector<std::string>{"Mehta Textiles 1", "Mehta Textiles 2", "Mehta Textiles 3"}));
  EXPECT_EQ(parties.byUuid("exact")->name, "Mehta Textiles");
  EXPECT_EQ(parties.byLoweredName("mehta textiles 7")->uuid, "7");
  EXPECT_FALSE(parties.byUuid("none"));
}

// active has three states here: 1, 0 and no value. The last serves to check that an item without a
// flag is still offered.
InventoryDetails item(std::string uuid, std::string name, std::optional<std::int64_t> active,
                      std::optional<std::string> code = std::nullopt) {
  InventoryDetails d;
  d.item.uuid = std::move(uuid);
  d.item.name = std::move(name);
  d.item.code = std::move(code);
  d.item.active = active;
  return d;
}

TEST(PickerSearch, ItemsOfferedAreActiveAndComeBackWhole) {
  InventoryDetails shirt = item("a", "Cotton Shirt", 1, "CS-1");
  shirt.item.hsn_sac_code = "6205";
  shirt.item.primary_unit_uuid = "unit-pcs";
  db::Inventory_gst_detail gst;
  gst.rate = 12;
  gst.cess = 1.5;
  gst.cess_type = "percentage";
  gst.itc_eligibility = "inputs";
  shirt.gst = gst;
  db::Inventory_sales_purchase_detail sale;
  sale.unit_price = 499.5;
  sale.discount = 10;
  sale.discount_type = "percentage";
  sale.tax_type = "withTax";
  sale.account_uuid = "acc-sales";
  shirt.sales = sale;  // no purchase side
  // The best match is placed last and an inactive near match first, so the result depends on
  // ranking and on the active filter, not on list order.
  const ItemChoices items(std::vector<InventoryDetails>{item("b", "Cotton Shirt Old", 0), item("c", "Cotton Shirts", std::nullopt),
                                                        shirt});
  const auto found = items.matching(QStringLiteral("cotton shirt"), kShownChoices);
  ASSERT_EQ(found.size(), 2u);  // the inactive one is not offered; one without a flag is
  EXPECT_EQ(found[1].item.uuid, "c");
  const InventoryDetails& back = found[0];
  EXPECT_EQ(back.item.uuid, "a");
  EXPECT_EQ(back.item.code, "CS-1");
  EXPECT_EQ(back.item.hsn_sac_code, "6205");
  EXPECT_EQ(back.item.primary_unit_uuid, "unit-pcs");
  ASSERT_TRUE(back.gst);
  EXPECT_EQ(back.gst->rate, 12);
  EXPECT_EQ(back.gst->cess, 1.5);
  EXPECT_EQ(back.gst->cess_type, "percentage");
  EXPECT_EQ(back.gst->itc_eligibility, "inputs");
  EXPECT_EQ(back.gst->add_cess, 0);  // the record's default
  ASSERT_TRUE(back.sales);
  EXPECT_EQ(back.sales->unit_price, 499.5);
  EXPECT_EQ(back.sales->discount, 10);
  EXPECT_EQ(back.sales->discount_type, "percentage");
  EXPECT_EQ(back.sales->tax_type, "withTax");
  EXPECT_EQ(back.sales->account_uuid, "acc-sales");
  EXPECT_FALSE(back.purchase);
  // By code.
  EXPECT_EQ(items.matching(QStringLiteral("cs-1"), kShownChoices).at(0).item.uuid, "a");
}

// A generated book of parties and items of two businesses, some deleted or inactive, with
// addresses and detail rows present, missing or dangling.
class PickerLists : public test::EditorFixture {
 protected:
  // A failed ASSERT leaves only this function, so the test goes on after a bad write, but it is
  // marked as failed with the database's error.
  void write(const std::string& sql, std::vector<Json> args) {
    const auto r = db::RE_ZARIRAROdb().executeWrite({sql, std::move(args)});
    ASSERT_TRUE(r.success) << r.error;
  }
  // Null one time in four, so that columns with and without a value both occur.
  static Json maybe(std::mt19937& random, Json value) { return random() % 4 == 0 ? Json() : std::move(value); }
  std::string word(std::mt19937& random) {
    static const char* words[] = {"Mehta", "Textiles", "Cotton", "SHIRT", "steel", "Rao", "Café", "Élan", "(Pune)", "A-1"};
    std::string out;
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) out += std::string(out.empty() ? "" : " ") + words[random() % 10];
    return out;
  }
  void generate(unsigned seed) {
    // The standard fixes the sequence of mt19937 for a seed, and plain remainders are used in
    // place of library distributions, whose results can differ between platforms. Arguments in
    // braces are evaluated left to right, so a seed gives the same book each time.
    std::mt19937 random(seed);
    const char* states[] = {"Maharashtra", "Karnataka", "Gujarat"};
    for (int i = 0; i < 400; ++i) {
      const std::string uuid = "p" + std::to_string(i);
      const std::string business = random() % 5 == 0 ? "other-business" : db_.businessUuid;
      Json address;
      // An address is absent, dangling or real. A dangling one, such as missing-p3, has no row
      // behind it, so the party must still be listed but gets no state from its address.
      switch (random() % 3) {
        case 0: break;
        case 1: address = "missing-" + uuid; break;
        default:
          address = "addr-" + uuid;
          write("INSERT INTO address_details (uuid, state, business_uuid) VALUES (?, ?, ?)",
                {address, maybe(random, states[random() % 3]), business});
      }
      // The GSTINs cover the three state codes the test knows, one of the same length beginning
      // with 99, one that starts with letters, and an empty one. Discounts are multiples of 1/8,
      // which a double holds exactly, so they can be compared with ==.
      write("INSERT INTO party (uuid, name, party_code, address_uuid, mobile, gstin, pan, discount_type, discount_value,"
            " active, is_deleted, business_uuid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid, maybe(random, word(random)), maybe(random, "C" + std::to_string(random() % 50)), address,
             maybe(random, std::to_string(9000000000LL + i)),
             maybe(random, std::array{"27ABCDE1234F1Z5", "29ABCDE1234F1Z5", "24ABCDE1234F1Z5", "99ABCDE1234F1Z5",
                                      "AB12", ""}[random() % 6]),
             maybe(random, "ABCDE1234F"),
             maybe(random, std::array{"flat", "percentage", ""}[random() % 3]), maybe(random, static_cast<double>(random() % 1000) / 8),
             random() % 6 == 0 ? Json(0) : Json(1), random() % 7 == 0 ? 1 : 0, business});
    }
    for (int i = 0; i < 300; ++i) {
      const std::string uuid = "i" + std::to_string(i);
      const std::string business = random() % 5 == 0 ? "other-business" : db_.businessUuid;
      Json gst, sale, purchase;
      // Two items in three name a GST row, and about a quarter of those names lead nowhere. The
      // first letter tells them apart: g-i5 gets a row, missing-g-i5 does not.
      if (random() % 3) {
        gst = random() % 4 ? "g-" + uuid : "missing-g-" + uuid;
        if (gst.get<std::string>()[0] == 'g')
          write("INSERT INTO inventory_gst_details (uuid, rate, cess, cess_type, add_cess, itc_eligibility, itc_claim)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)",
                {gst, maybe(random, static_cast<double>(random() % 29)), maybe(random, 1.5), maybe(random, "flat"),
                 maybe(random, 2.0), maybe(random, "inputs"), maybe(random, 100.0)});
      }
      // Both sides live in one table, so the suffix keeps their uuids apart, as in s-i5-sale and
      // s-i5-purchase.
      for (Json* side : {&sale, &purchase})
        if (random() % 3) {
          *side = (random() % 4 ? "s-" : "missing-s-") + uuid + (side == &sale ? "-sale" : "-purchase");
          if (side->get<std::string>()[0] == 's')
            write("INSERT INTO inventory_sales_purchase_details (uuid, unit_price, discount, discount_type, tax_type,"
                  " account_uuid) VALUES (?, ?, ?, ?, ?, ?)",
                  {*side, maybe(random, static_cast<double>(random() % 100000) / 100), maybe(random, 5.0),
                   maybe(random, "flat"), maybe(random, random() % 2 ? "withTax" : ""), maybe(random, "acc-" + uuid)});
        }
      // The second draw for active is made only when the first did not give 0, so it is 0 for
      // about 1/6 of the items, null for 5/36 and 1 for the rest.
      write("INSERT INTO inventory (uuid, name, code, hsn_sac_code, primary_unit_uuid, active, is_deleted, business_uuid,"
            " gst_details_uuid, sales_details_uuid, purchase_details_uuid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid, maybe(random, word(random)), maybe(random, "IT" + std::to_string(random() % 80)), maybe(random, "6205"),
             maybe(random, "unit-pcs"), random() % 6 == 0 ? Json(0) : random() % 6 == 0 ? Json() : Json(1),
             random() % 7 == 0 ? 1 : 0, business, gst, sale, purchase});
    }
  }
};

std::optional<std::string> text(const db::RowCursor& r, int i) { return r.fieldText(i); }

// A party's state is its GSTIN's (the state its first two digits stand for), its address's only
// when its GSTIN names no state.
TEST_F(PickerLists, PartiesOfferedAreTheBusinessesActivePartiesWithTheirGstinsOrAddressesState) {
  const std::map<std::string, std::string> gstinStates{{"27", "Maharashtra"}, {"29", "Karnataka"}, {"24", "Gujarat"}};
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // The uuids p0 to p399 come back with each seed. Left-over address rows with the same uuid
    // would join a party more than once, and old parties would mix with the new.
    write("DELETE FROM party", {});
    write("DELETE FROM address_details", {});
    generate(seed);
    const PartyChoices read = DatabaseWorker::instance().call<PartyChoices>([] { return PartyChoices::read(); });
    std::vector<PartyDropDownModel> want;
    // The two lists are compared place by place, so read() must keep the rowid order. Inactive
    // parties are left out here, whereas the item list in the next test still holds its inactive
    // items.
    db::forEachRow(db::RE_ZARIRAROdb(),
                   "SELECT p.uuid, p.name, p.party_code, p.address_uuid, p.mobile, p.gstin, p.pan, p.discount_value,"
                   " p.discount_type, a.state FROM party p LEFT JOIN address_details a ON a.uuid = p.address_uuid"
                   " WHERE p.business_uuid = ? AND p.active = 1 AND p.is_deleted = 0 ORDER BY p.rowid",
                   {db_.businessUuid}, [&](const db::RowCursor& r) {
                     PartyDropDownModel p;
                     // Columns are read by position, so these numbers must follow the order of the
                     // SELECT: the discount's value is 7, its type 8 and the address's state 9.
                     p.uuid = text(r, 0), p.name = text(r, 1), p.party_code = text(r, 2), p.address_uuid = text(r, 3);
                     p.mobile = text(r, 4), p.gstin = text(r, 5), p.pan = text(r, 6), p.discount_value = r.fieldReal(7);
                     p.discount_type = text(r, 8), p.place_of_supply = text(r, 9);
                     // place_of_supply starts as the address's state and is replaced when the
                     // first two characters are a known code: 29 gives Karnataka whatever the
                     // address says, while 99 and AB leave the address's state in place.
                     if (p.gstin && p.gstin->size() >= 2)
                       if (auto s = gstinStates.find(p.gstin->substr(0, 2)); s != gstinStates.end()) p.place_of_supply = s->second;
                     want.push_back(p);
                   });
    ASSERT_EQ(read.size(), want.size());
    // About 400 × 4/5 × 5/6 × 6/7 ≈ 229 parties should qualify; the check keeps an almost empty
    // book from passing unnoticed.
    ASSERT_GT(want.size(), 100u);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const PartyDropDownModel got = read[i];
      // The optionals are compared as they are, so a missing value and an empty string count as
      // different.
      const auto fields = [](const PartyDropDownModel& p) {
        return std::tie(p.uuid, p.name, p.party_code, p.address_uuid, p.mobile, p.gstin, p.pan, p.discount_value,
                        p.discount_type, p.place_of_supply);
      };
      EXPECT_TRUE(fields(got) == fields(want[i])) << *want[i].uuid;
    }
    // Every typed text finds the parties whose name or code holds it in any case, and no other.
    for (const char* typed : {"cotton", "SHIRT", "c1", "élan", "(pune", "a-1 mehta", "x"}) {
      std::set<std::string> found;
      // The limit is far above the size of the book, so nothing is cut and the matches can be
      // compared as sets, without regard to rank.
      for (const auto& p : read.matching(QString::fromUtf8(typed), 100000)) found.insert(*p.uuid);
      std::set<std::string> holding;
      const QString key = QString::fromUtf8(typed).toLower();
      // An expected hit is a plain substring in lower case: c1 finds the codes C1 and C10 to C19,
      // and x the names with Textiles. A missing name or code counts as empty and so matches none
      // of these texts.
      for (const auto& p : want)
        if (QString::fromStdString(p.name.value_or("")).toLower().contains(key) ||
            QString::fromStdString(p.party_code.value_or("")).toLower().contains(key))
          holding.insert(*p.uuid);
      EXPECT_EQ(found, holding) << typed;
    }
  }
}

TEST_F(PickerLists, ItemsOfferedAreTheBusinessesItemsWithTheirDetailRows) {
  generate(7);
  const ItemChoices read = DatabaseWorker::instance().call<ItemChoices>([] { return ItemChoices::read(); });
  // What the item cells took before: each item by the record classes, then its detail rows.
  struct Want {
    InventoryDetails d;
    bool active;
  };
  std::vector<Want> want;
  for (auto& row : db::Inventory().select().business_uuid().equals(db_.businessUuid).and_().is_deleted().equals(0).toList()) {
    Want w;
    // A GST reference is looked up with toSingleOrDefault() and the two sides with toSingle().
    // read() has to agree with each of them, also for dangling references.
    if (row.gst_details_uuid)
      w.d.gst = db::Inventory_gst_detail().select().uuid().equals(*row.gst_details_uuid).toSingleOrDefault();
    if (row.sales_details_uuid)
      w.d.sales = db::Inventory_sales_purchase_detail().select().uuid().equals(*row.sales_details_uuid).toSingle();
    if (row.purchase_details_uuid)
      w.d.purchase = db::Inventory_sales_purchase_detail().select().uuid().equals(*row.purchase_details_uuid).toSingle();
    // Taken before the row is moved from on the next line, as are the detail uuids above.
    w.active = row.active == 1;
    w.d.item = std::move(row);
    want.push_back(std::move(w));
  }
  ASSERT_EQ(read.size(), want.size());
  // About 300 × 4/5 × 6/7 ≈ 206 items should qualify, inactive ones included.
  ASSERT_GT(want.size(), 100u);
  // Wrapped in an optional so that two missing rows are equal, while a missing row differs from a
  // present one even if that one has no values set.
  const auto gstFields = [](const std::optional<db::Inventory_gst_detail>& g) {
    return g ? std::optional(std::tie(g->rate, g->cess, g->cess_type, g->add_cess, g->itc_eligibility, g->itc_claim))
             : std::nullopt;
  };
  const auto sideFields = [](const std::optional<db::Inventory_sales_purchase_detail>& s) {
    return s ? std::optional(std::tie(s->unit_price, s->discount, s->discount_type, s->tax_type, s->account_uuid))
             : std::nullopt;
  };
  std::set<std::string> offered;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const InventoryDetails got = read[i];
    const InventoryDetails& w = want[i].d;
    EXPECT_TRUE(std::tie(got.item.uuid, got.item.name, got.item.code, got.item.hsn_sac_code, got.item.primary_unit_uuid,
                         got.item.active) == std::tie(w.item.uuid, w.item.name, w.item.code, w.item.hsn_sac_code,
                                                      w.item.primary_unit_uuid, w.item.active))
        << *w.item.uuid;
    EXPECT_TRUE(gstFields(got.gst) == gstFields(w.gst)) << *w.item.uuid;
    EXPECT_TRUE(sideFields(got.sales) == sideFields(w.sales)) << *w.item.uuid;
    EXPECT_TRUE(sideFields(got.purchase) == sideFields(w.purchase)) << *w.item.uuid;
    if (want[i].active) offered.insert(*w.item.uuid);
  }
  std::set<std::string> all;
  // An empty text matches the whole offered list, so this checks the active filter alone: inactive
  // items were in read[i] above but must be absent here.
  for (const auto& d : read.matching(QString(), 100000)) all.insert(*d.item.uuid);
  EXPECT_EQ(all, offered);
}

}  // namespace
}  // namespace kv::app::editor
