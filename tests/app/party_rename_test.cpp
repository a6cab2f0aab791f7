// A party chosen from the suggestions, then its name typed over with another: the document goes to
// a party of the typed name, and that party carries only what the user typed, never the chosen
// party's PAN, GSTIN, phone or place of supply. Through the real window on an X server; the book
// read back in plain SQL.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "app/editor_window.h"
#include "data/party_services.h"
#include "db/database.h"
#include "editor/suggest_field.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

using Json = nlohmann::ordered_json;

class PartyRename : public EditorWindowTest {
 public:
  // A party with a PAN, GSTIN, mobile and an address in Karnataka (the business is in Maharashtra).
  void addParty(const std::string& name, const std::string& role, const std::string& pan, const std::string& gstin,
                const std::string& mobile) {
    const Json map = {{"name", name},
                      {"party_code", role == "Customer" ? "AS1" : "BV1"},
                      {"primary_type", role},
                      {"customer", role == "Customer"},
                      {"vendor", role == "Vendor"},
                      {"employee", false},
                      {"agent", false},
                      {"gst_type", "Yes"},
                      {"gstin", gstin},
                      {"pan", pan},
                      {"mobile", mobile},
                      {"opening_balance", 0.0},
                      {"invoice_type", "NA"},
                      {"address_detail", {{"address1", "4 Station Road"}, {"city", "Bengaluru"}, {"state", "Karnataka"},
                                          {"country", "India"}, {"pincode", 560001}}}};
    const auto r = data::PartyServices::addParty(map);
    ASSERT_TRUE(r.isSuccess) << r.message;
  }

  // The field emptied by keys and typed anew.
  void retype(const QString& name, const QString& text) {
    QLineEdit* field = edit(name);
    ASSERT_TRUE(field) << name.toStdString();
    ASSERT_TRUE(clickInto(field));
    input().key(Qt::Key_End);
    for (qsizetype i = 0; i < field->text().size(); ++i) input().key(Qt::Key_Backspace);
    input().type(text, 20);
    input().sync();
    quiet();
  }

  Json newest(const char* module) {
    const auto rows = db::RE_ZARIRAROdb().queryRows(
        "SELECT j.party_uuid, j.party_pan, j.party_gstin, j.party_phone, "
        "(SELECT s.name FROM m_states AS s WHERE s.id = j.place_of_supply) AS place_of_supply, "
        "p.name AS bound_name, p.pan AS bound_pan, p.gstin AS bound_gstin, p.mobile AS bound_mobile "
        "FROM txn_common_journal AS j LEFT JOIN party AS p ON p.uuid = j.party_uuid "
        "WHERE j.module_type = ? AND j.is_deleted = 0 ORDER BY j.rowid DESC LIMIT 1",
        {module});
    return rows.empty() ? Json() : rows.front();
  }
  int parties(const std::string& name) {
    return db::RE_ZARIRAROdb().queryScalar("SELECT COUNT(*) FROM party WHERE name = ?", {name}).get<int>();
  }
};

std::string storedText(const Json& v) { return v.is_null() ? std::string("(none)") : v.get<std::string>(); }

TEST_F(PartyRename, ANameTypedOverAChosenPartyTakesNoneOfItsDetails) {
  struct Case {
    const char* what;
    const char* route;
    const char* module;
    const char* party;   // chosen from the suggestions
    const char* typed;   // typed over its name afterwards
    const char* phone;   // typed into the phone field after the choice (empty: none)
    const char* boundName;
    const char* boundPan;     // of the party the document names, "(none)" when it has none
    const char* boundMobile;
    bool stateKept;  // the chosen party's place of supply stays on the document
  };
  const Case cases[] = {
      {"sale, another name", app::partyLinks::addSaleInvoice, "INV", "Asha Stores", "Zq", "", "Zq", "(none)", "(none)",
       false},
      {"sale, another name and the user's own phone", app::partyLinks::addSaleInvoice, "INV", "Asha Stores",
       "Zq Traders", "9123456780", "Zq Traders", "(none)", "9123456780", false},
      {"sale, the same name in other letters", app::partyLinks::addSaleInvoice, "INV", "Asha Stores", " asha STORES ",
       "", "Asha Stores", "AAAPA1111A", "9876543210", true},
      {"purchase, another name", app::partyLinks::addPurchaseInvoice, "PBL", "Bharat Supplies", "Zq Vendor", "",
       "Zq Vendor", "(none)", "(none)", false},
  };
  addParty("Asha Stores", "Customer", "AAAPA1111A", "29AAAPA1111A1ZX", "9876543210");
  addParty("Bharat Supplies", "Vendor", "BBBPB2222B", "29BBBPB2222B1ZK", "9876500000");
  ASSERT_TRUE(open(kLaptop.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    ASSERT_NO_FATAL_FAILURE(takeParty(QString::fromLatin1(c.party)));
    QLineEdit* phone = edit(QStringLiteral("Phone Number"));
    ASSERT_TRUE(phone) << "no phone field";
    ASSERT_EQ(phone->text(), c.module == std::string("INV") ? "9876543210" : "9876500000") << "the choice did not fill";
    if (*c.phone) {
      retype(QStringLiteral("Phone Number"), QString::fromLatin1(c.phone));
      ASSERT_EQ(edit(QStringLiteral("Phone Number"))->text(), QString::fromLatin1(c.phone));
    }
    retype(QStringLiteral("partyName"), QString::fromLatin1(c.typed));
    // Leaving the name: the form shows at once what goes with the name typed.
    input().key(Qt::Key_Tab);
    input().sync();
    quiet();
    phone = edit(QStringLiteral("Phone Number"));
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->text().toStdString(), std::string(c.boundMobile) == "(none)" ? "" : c.boundMobile);

    ASSERT_NO_FATAL_FAILURE(addProductLine(QStringLiteral("100")));
    ASSERT_NO_FATAL_FAILURE(saveAndLeave(QString::fromLatin1(c.route)));

    const Json doc = newest(c.module);
    ASSERT_FALSE(doc.is_null());
    EXPECT_EQ(storedText(doc["bound_name"]), c.boundName);
    EXPECT_EQ(storedText(doc["bound_pan"]), c.boundPan);
    EXPECT_EQ(storedText(doc["bound_mobile"]), c.boundMobile);
    if (std::string(c.boundPan) == "(none)") {
      EXPECT_EQ(storedText(doc["bound_gstin"]), "(none)");
      EXPECT_EQ(storedText(doc["party_pan"]), "(none)");
      EXPECT_EQ(storedText(doc["party_gstin"]), "(none)");
    }
    // The chosen party's state when kept; otherwise the business's own, shown as chosen: a GST
    // document is never saved without a place of supply.
    EXPECT_EQ(storedText(doc["place_of_supply"]), c.stateKept ? "Karnataka" : "Maharashtra");
    EXPECT_EQ(parties(c.boundName), 1);
  }
  // The chosen parties are as they were.
  const auto asha = db::RE_ZARIRAROdb().queryRows("SELECT pan, mobile FROM party WHERE name = 'Asha Stores'");
  ASSERT_EQ(asha.size(), 1u);
  EXPECT_EQ(storedText(asha[0]["pan"]), "AAAPA1111A");
  EXPECT_EQ(storedText(asha[0]["mobile"]), "9876543210");
}

}  // namespace
}  // namespace kv::test
