// The place of supply as a person meets it, through the real window on an X server: a customer
// typed into the sale invoice with a GSTIN of another state is charged IGST and the form shows
// that state; a party whose GSTIN disagrees with its PIN is pointed out on the Party screen and
// charged by its GSTIN; a credit note takes the place of the invoice it names, whether the
// customer or the invoice's number comes first; an unregistered buyer is supplied where the goods
// are shipped; a business without a GSTIN is not offered the input credit and its figures say
// so. The book is read back in plain SQL.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "app/editor_window.h"
#include "data/session.h"
#include "db/database.h"
#include "editor/suggest_field.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"
#include "widgets/search_drop_down.h"

namespace kv::test {
namespace {

using Json = nlohmann::ordered_json;

class PlaceOfSupplyWindow : public EditorWindowTest {
 public:
  // The field a person finds by its hint.
  QLineEdit* hinted(const QString& hint) {
    for (auto* field : page()->findChildren<QLineEdit*>())
      if (field->isVisible() && field->placeholderText() == hint) return field;
    return nullptr;
  }

  // The business registered with another GSTIN (and its address in that GSTIN's state), as
  // Company Settings stores it; before open().
  void registerBusinessAs(const std::string& gstin, const std::string& state) {
    db::RE_ZARIRAROdb db;
    const std::string business = db.queryScalar("SELECT default_business FROM users").get<std::string>();
    ASSERT_TRUE(db.executeWrite({"UPDATE user_business SET gstin = ? WHERE business_uuid = ?", {gstin, business}}).success);
    ASSERT_TRUE(db.executeWrite({"UPDATE address_details SET state = ? WHERE uuid = (SELECT address_uuid FROM "
                                 "user_business WHERE business_uuid = ?)",
                                 {state, business}})
                    .success);
    // Every item at 18 % and no cess, claiming the input credit: each line carries tax.
    ASSERT_TRUE(db.executeWrite({"INSERT INTO inventory_gst_details (uuid) SELECT 'gst-' || uuid FROM inventory"
                                 " WHERE gst_details_uuid IS NULL OR gst_details_uuid NOT IN"
                                 " (SELECT uuid FROM inventory_gst_details)",
                                 {}})
                    .success);
    ASSERT_TRUE(db.executeWrite({"UPDATE inventory SET gst_details_uuid = 'gst-' || uuid WHERE gst_details_uuid IS NULL"
                                 " OR gst_details_uuid NOT IN (SELECT uuid FROM inventory_gst_details)",
                                 {}})
                    .success);
    ASSERT_TRUE(db.executeWrite({"UPDATE inventory_gst_details SET rate = 18, cess = 0, add_cess = 0,"
                                 " itc_eligibility = 'Input Goods', itc_claim = 100",
                                 {}})
                    .success);
    data::setUserDetail(db.queryScalar("SELECT mobile FROM users").get<std::string>());
  }

  // The place of supply the form shows.
  QString placeShown() {
    auto* d = qobject_cast<app::CommonSearchDropDown*>(named(QStringLiteral("placeOfSupply")));
    return d ? d->shownText() : QStringLiteral("(no field)");
  }

  QStringList columnTitles() {
    QStringList titles;
    for (auto* table : page()->findChildren<QTableView*>()) {
      if (!table->isVisible() || !table->model()) continue;
      for (int s = 0; s < table->horizontalHeader()->count(); ++s)
        titles << table->model()->headerData(s, Qt::Horizontal).toString();
    }
    return titles;
  }

  // The newest document of the kind: its place of supply's name and what each tax ledger got
  // (credit − debit), in plain SQL.
  struct Taxed {
    std::string place;
    double igst = 0, cgst = 0, sgst = 0, taxShown = 0;
  };
  Taxed newest(const char* module) {
    db::RE_ZARIRAROdb db;
    const auto rows = db.queryRows(
        "SELECT j.txn_uuid, COALESCE(s.name, '') AS place, j.total_tax_amount - j.total_cess_amount AS tax"
        " FROM txn_common_journal AS j LEFT JOIN m_states AS s ON s.id = j.place_of_supply"
        " WHERE j.module_type = ? AND j.is_deleted = 0 ORDER BY j.rowid DESC LIMIT 1",
        {module});
    if (rows.empty()) return {"(none)"};
    Taxed t;
    t.place = rows[0]["place"].get<std::string>();
    t.taxShown = rows[0]["tax"].get<double>();
    const auto net = [&](const char* like) {
      return db
          .queryScalar("SELECT ROUND(TOTAL(p.credit_amount) - TOTAL(p.debit_amount), 2) FROM txn_account_postings AS p"
                       " JOIN chart_of_accounts AS c ON c.uuid = p.account_uuid WHERE p.txn_uuid = ? AND c.name LIKE ?",
                       {rows[0]["txn_uuid"], like})
          .get<double>();
    };
    t.igst = net("%IGST%");
    t.cgst = net("%CGST%");
    t.sgst = net("%SGST%");
    return t;
  }
};

// A business in Karnataka (29); a new customer typed into the invoice with GSTIN 27 and no PIN.
TEST_F(PlaceOfSupplyWindow, ACustomerTypedWithAGstinOfAnotherStateIsChargedIgst) {
  ASSERT_NO_FATAL_FAILURE(registerBusinessAs("29ABCDE1234F1ZW", "Karnataka"));
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  // Nothing known of the buyer yet: the business's own state is shown as chosen.
  EXPECT_EQ(placeShown(), "Karnataka");

  typeInto(edit(QStringLiteral("partyName")), QStringLiteral("Mehta Exports"), 20);
  input().key(Qt::Key_Tab);
  input().sync();
  quiet();
  QLineEdit* gstin = edit(QStringLiteral("GSTIN"));
  ASSERT_TRUE(gstin) << "no GSTIN field";
  typeInto(gstin, QStringLiteral("27aaecm5678n1zp"), 20);
  EXPECT_TRUE(waitUntil([&] { return placeShown() == "Maharashtra"; })) << placeShown().toStdString();
  ASSERT_NO_FATAL_FAILURE(addProductLine(QStringLiteral("1000")));
  EXPECT_EQ(placeShown(), "Maharashtra");  // the line did not move it
  ASSERT_NO_FATAL_FAILURE(saveAndLeave(app::partyLinks::addSaleInvoice));

  const Taxed sale = newest("INV");
  EXPECT_EQ(sale.place, "Maharashtra");
  EXPECT_GT(sale.igst, 0);
  EXPECT_DOUBLE_EQ(sale.igst, sale.taxShown);  // all the tax is IGST
  EXPECT_DOUBLE_EQ(sale.cgst, 0);
  EXPECT_DOUBLE_EQ(sale.sgst, 0);
  // The party is stored with its GSTIN: the next invoice to it is interstate too.
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT gstin FROM party WHERE name = 'Mehta Exports'"), "27AAECM5678N1ZP");
  // Its state is its GSTIN's, stored with it (no PIN was typed).
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT a.state FROM party AS p JOIN address_details AS a ON a.uuid ="
                                            " p.address_uuid WHERE p.name = 'Mehta Exports'"),
            "Maharashtra");
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  ASSERT_NO_FATAL_FAILURE(takeParty(QStringLiteral("Mehta Exp")));
  EXPECT_EQ(placeShown(), "Maharashtra");
}

// A GSTIN typed for a new buyer and emptied again (the buyer is not registered after all): the
// place the GSTIN moved goes back to the business's own state, and the sale is taxed within it.
// A place the user picks himself after the GSTIN moved it stays when the GSTIN goes.
TEST_F(PlaceOfSupplyWindow, AGstinEmptiedAgainGivesBackThePlaceItMoved) {
  ASSERT_NO_FATAL_FAILURE(registerBusinessAs("29ABCDE1234F1ZW", "Karnataka"));
  ASSERT_TRUE(open(kLaptop.size));
  const auto emptyGstin = [&](QLineEdit* gstin) {
    ASSERT_TRUE(clickInto(gstin));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().key(Qt::Key_Backspace);
    input().sync();
    quiet();
    ASSERT_TRUE(gstin->text().isEmpty()) << gstin->text().toStdString();
  };
  for (const bool pickedByHand : {false, true}) {
    SCOPED_TRACE(pickedByHand ? "a place picked by hand" : "the GSTIN's place");
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    const QString buyer = pickedByHand ? QStringLiteral("Ravi Stores") : QStringLiteral("Walk-in Anil");
    typeInto(edit(QStringLiteral("partyName")), buyer, 20);
    input().key(Qt::Key_Tab);
    input().sync();
    quiet();
    QLineEdit* gstin = edit(QStringLiteral("GSTIN"));
    ASSERT_TRUE(gstin) << "no GSTIN field";
    typeInto(gstin, QStringLiteral("33AABCS9999F1ZU"), 20);
    ASSERT_TRUE(waitUntil([&] { return placeShown() == "Tamil Nadu"; })) << placeShown().toStdString();
    if (pickedByHand) {
      ASSERT_TRUE(choose(named(QStringLiteral("placeOfSupply")), QStringLiteral("Kerala")));
    }
    ASSERT_NO_FATAL_FAILURE(emptyGstin(gstin));
    const QString expected = pickedByHand ? QStringLiteral("Kerala") : QStringLiteral("Karnataka");
    EXPECT_TRUE(waitUntil([&] { return placeShown() == expected; })) << placeShown().toStdString();
    ASSERT_NO_FATAL_FAILURE(addProductLine(QStringLiteral("1000")));
    ASSERT_NO_FATAL_FAILURE(saveAndLeave(app::partyLinks::addSaleInvoice));

    const Taxed sale = newest("INV");
    EXPECT_EQ(sale.place, expected.toStdString());
    EXPECT_GT(sale.taxShown, 0);
    if (pickedByHand) {
      EXPECT_DOUBLE_EQ(sale.igst, sale.taxShown);
      EXPECT_DOUBLE_EQ(sale.cgst + sale.sgst, 0);
    } else {
      EXPECT_DOUBLE_EQ(sale.igst, 0);
      EXPECT_DOUBLE_EQ(sale.cgst + sale.sgst, sale.taxShown);
    }
  }
}

// The Party screen: GSTIN 27 with a Karnataka PIN is pointed out (the party is still saved), and
// an invoice to the party is supplied in Maharashtra, IGST. The same screen with a PIN of the
// GSTIN's own state says nothing.
TEST_F(PlaceOfSupplyWindow, AGstinThatDisagreesWithItsPinIsPointedOutAndDecidesTheTax) {
  ASSERT_NO_FATAL_FAILURE(registerBusinessAs("29ABCDE1234F1ZW", "Karnataka"));
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::addPartyScreen), {}});
  quiet();
  QWidget* yes = nullptr;
  for (auto* radio : page()->findChildren<QWidget*>(QStringLiteral("customRadioTile")))
    if (radio->isVisible() && radio->accessibleName() == QLatin1String("Yes")) yes = radio;
  ASSERT_TRUE(yes) << "no GSTIN choice";
  input().click(yes);
  input().sync();
  quiet();
  ASSERT_TRUE(hinted(QStringLiteral("Enter GSTIN*"))) << "no GSTIN field";
  typeInto(hinted(QStringLiteral("Enter GSTIN*")), QStringLiteral("27AAECM5678N1ZP"), 20);
  ASSERT_TRUE(XWindowTest::choose(named(QStringLiteral("gstTypeDropDown")), QStringLiteral("Registered (Regular)")));
  typeInto(hinted(QStringLiteral("Party Name*")), QStringLiteral("Konkan Traders"), 20);
  if (hinted(QStringLiteral("Party Code*"))->text().isEmpty())
    typeInto(hinted(QStringLiteral("Party Code*")), QStringLiteral("KT1"), 20);
  QLineEdit* pin = hinted(QStringLiteral("Enter PIN Code"));
  ASSERT_TRUE(pin) << "no PIN field";
  reveal(pin);
  typeInto(pin, QStringLiteral("560001"), 20);
  quiet();
  auto* note = qobject_cast<QLabel*>(named(QStringLiteral("gstinNote")));
  ASSERT_TRUE(note) << "the difference is not pointed out";
  EXPECT_EQ(note->text(),
            "The GSTIN is of Maharashtra but the address is in Karnataka: the place of supply is Maharashtra");
  // A PIN of Maharashtra: nothing to point out.
  input().key(Qt::Key_End);
  for (int i = 0; i < 6; ++i) input().key(Qt::Key_Backspace);
  input().type(QStringLiteral("411001"), 20);
  input().sync();
  quiet();
  EXPECT_FALSE(named(QStringLiteral("gstinNote")));
  for (int i = 0; i < 6; ++i) input().key(Qt::Key_Backspace);
  input().type(QStringLiteral("560001"), 20);
  input().sync();
  quiet();
  EXPECT_TRUE(named(QStringLiteral("gstinNote")));
  ASSERT_NO_FATAL_FAILURE(saveAndLeave(app::routes::addPartyScreen));
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT a.state FROM party AS p JOIN address_details AS a ON a.uuid = "
                                            "p.address_uuid WHERE p.name = 'Konkan Traders'"),
            "Karnataka");  // the address is as typed

  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  ASSERT_NO_FATAL_FAILURE(takeParty(QStringLiteral("Konkan")));
  EXPECT_EQ(placeShown(), "Maharashtra");
  ASSERT_NO_FATAL_FAILURE(addProductLine(QStringLiteral("500")));
  ASSERT_NO_FATAL_FAILURE(saveAndLeave(app::partyLinks::addSaleInvoice));
  const Taxed sale = newest("INV");
  EXPECT_EQ(sale.place, "Maharashtra");
  EXPECT_GT(sale.igst, 0);
  EXPECT_DOUBLE_EQ(sale.cgst + sale.sgst, 0);
}

// A credit note names an invoice supplied in Maharashtra to a customer of Karnataka: the note is
// supplied where the invoice was, whichever comes first, the customer or the invoice's number
// typed into "Org. Inv No."; saved, it reverses IGST (read back in SQL). A number naming no
// invoice gives the customer's place back.
TEST_F(PlaceOfSupplyWindow, ANoteTakesItsInvoicesPlaceWhicheverIsChosenFirst) {
  ASSERT_NO_FATAL_FAILURE(registerBusinessAs("29ABCDE1234F1ZW", "Karnataka"));
  db::RE_ZARIRAROdb db;
  // An invoice of the book, shipped to Maharashtra; its customer unregistered, of Karnataka.
  const auto invoices = db.queryRows(
      "SELECT j.txn_uuid, j.txn_number, p.uuid AS party, p.name FROM txn_common_journal AS j JOIN party AS p"
      " ON p.uuid = j.party_uuid WHERE j.module_type = 'INV' AND j.is_deleted = 0 AND COALESCE(j.txn_status, '') <> 'TRVD'"
      " ORDER BY j.rowid LIMIT 1");
  ASSERT_EQ(invoices.size(), 1u);
  const std::string invoice = invoices[0]["txn_uuid"].get<std::string>();
  const std::string party = invoices[0]["party"].get<std::string>();
  const auto maharashtra = db.queryScalar("SELECT id FROM m_states WHERE name = 'Maharashtra'").get<std::int64_t>();
  ASSERT_TRUE(db.executeWrite({"UPDATE txn_common_journal SET place_of_supply = ?, is_igst = 1 WHERE txn_uuid = ?",
                               {maharashtra, invoice}})
                  .success);
  ASSERT_TRUE(db.executeWrite({"UPDATE party SET gstin = NULL, gst_type = 'No' WHERE uuid = ?", {party}}).success);
  ASSERT_TRUE(db.executeWrite({"UPDATE address_details SET state = 'Karnataka' WHERE uuid = (SELECT address_uuid FROM"
                               " party WHERE uuid = ?)",
                               {party}})
                  .success);
  const QString number = QString::fromStdString(invoices[0]["txn_number"].get<std::string>());
  const QString customer = QString::fromStdString(invoices[0]["name"].get<std::string>());
  ASSERT_TRUE(open(kLaptop.size));
  const auto originalNumberField = [&]() -> QLineEdit* {
    for (auto* e : page()->findChildren<QLineEdit*>(QStringLiteral("Org. Inv No.")))
      if (e->isVisible()) return e;
    return nullptr;
  };
  const auto newNote = [&] {
    visit(root(), {QString::fromLatin1(app::routes::addSalesCreditDebitNote),
                   QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("SCN")}}});
    quiet();
  };

  {
    SCOPED_TRACE("the customer, then the number");
    newNote();
    ASSERT_NO_FATAL_FAILURE(takeParty(customer));
    EXPECT_TRUE(waitUntil([&] { return placeShown() == "Karnataka"; })) << placeShown().toStdString();
    ASSERT_TRUE(originalNumberField());
    typeInto(originalNumberField(), number, 10);
    EXPECT_TRUE(waitUntil([&] { return placeShown() == "Maharashtra"; })) << placeShown().toStdString();
    // Typed on, the number names no invoice: the place the invoice gave goes back to the customer's.
    ASSERT_TRUE(clickInto(originalNumberField()));
    input().key(Qt::Key_End);
    input().type(QStringLiteral("-X"), 10);
    input().sync();
    quiet();
    EXPECT_TRUE(waitUntil([&] { return placeShown() == "Karnataka"; })) << placeShown().toStdString();
  }
  {
    SCOPED_TRACE("the number, then the customer");
    newNote();
    ASSERT_TRUE(originalNumberField());
    typeInto(originalNumberField(), number, 10);
    quiet();
    EXPECT_EQ(placeShown(), "Karnataka");  // no customer yet: the business's own state
    ASSERT_NO_FATAL_FAILURE(takeParty(customer));
    EXPECT_TRUE(waitUntil([&] { return placeShown() == "Maharashtra"; })) << placeShown().toStdString();
    ASSERT_NO_FATAL_FAILURE(addProductLine(QStringLiteral("400")));
    EXPECT_EQ(placeShown(), "Maharashtra");
    ASSERT_NO_FATAL_FAILURE(saveAndLeave(app::routes::addSalesCreditDebitNote));
    const Taxed note = newest("SCN");
    EXPECT_EQ(note.place, "Maharashtra");
    EXPECT_LT(note.igst, 0);  // IGST reversed: debited
    EXPECT_DOUBLE_EQ(note.igst, -note.taxShown);
    EXPECT_DOUBLE_EQ(note.cgst + note.sgst, 0);
  }
}

// An unregistered customer of Karnataka whose goods go to a godown in Mumbai: the shipping address
// chosen on the invoice by clicks moves the place of supply to Maharashtra, and the invoice is
// charged IGST (read back in SQL).
TEST_F(PlaceOfSupplyWindow, AnUnregisteredBuyerShippedToAnotherStateIsChargedIgst) {
  ASSERT_NO_FATAL_FAILURE(registerBusinessAs("29ABCDE1234F1ZW", "Karnataka"));
  db::RE_ZARIRAROdb db;
  ASSERT_TRUE(db.executeWrite({"UPDATE party SET gstin = NULL, gst_type = 'No' WHERE uuid = ?", {book->customerUuid}}).success);
  ASSERT_TRUE(db.executeWrite({"UPDATE address_details SET state = 'Karnataka' WHERE uuid = (SELECT address_uuid FROM"
                               " party WHERE uuid = ?)",
                               {book->customerUuid}})
                  .success);
  ASSERT_TRUE(db.executeWrite({"INSERT INTO address_details (uuid, type_name, address1, city, state, country, pincode,"
                               " is_party, is_business, business_uuid) VALUES ('mumbai-godown', 'Mumbai Godown',"
                               " 'Plot 4, Andheri', 'Mumbai', 'Maharashtra', 'India', 400053, 0, 0,"
                               " (SELECT default_business FROM users))",
                               {}})
                  .success);
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(switchOn("INV", "address")) << "the invoice has no shipping address switch";
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  ASSERT_NO_FATAL_FAILURE(takeParty(QString::fromStdString(book->customerName)));
  EXPECT_EQ(placeShown(), "Karnataka");

  QWidget* link = named(QStringLiteral("shippingAddress"));
  ASSERT_TRUE(link) << "no shipping address on the invoice";
  reveal(link);
  input().click(link);
  input().sync();
  QAbstractButton* godown = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* radio : window().findChildren<QAbstractButton*>())
      if (radio->isVisible() && radio->text() == QLatin1String("Mumbai Godown")) godown = radio;
    return godown != nullptr;
  })) << "the godown is not offered";
  quiet();  // the sheet laid out and mapped before it is clicked
  input().click(godown);
  input().sync();
  quiet();
  QWidget* keep = nullptr;
  for (auto* b : window().findChildren<QAbstractButton*>(QStringLiteral("saveAddress")))
    if (b->isVisible()) keep = b;
  ASSERT_TRUE(keep);
  input().click(keep);
  input().sync();
  EXPECT_TRUE(waitUntil([&] { return placeShown() == "Maharashtra"; })) << placeShown().toStdString();
  ASSERT_NO_FATAL_FAILURE(addProductLine(QStringLiteral("1000")));
  EXPECT_EQ(placeShown(), "Maharashtra");
  ASSERT_NO_FATAL_FAILURE(saveAndLeave(app::partyLinks::addSaleInvoice));
  const Taxed sale = newest("INV");
  EXPECT_EQ(sale.place, "Maharashtra");
  EXPECT_GT(sale.igst, 0);
  EXPECT_DOUBLE_EQ(sale.igst, sale.taxShown);
  EXPECT_DOUBLE_EQ(sale.cgst + sale.sgst, 0);
  EXPECT_EQ(db.queryScalar("SELECT ship_add_uuid FROM txn_common_journal WHERE module_type = 'INV' AND is_deleted = 0"
                           " ORDER BY rowid DESC LIMIT 1"),
            "mumbai-godown");
}

// A business with a PAN only: the purchase editor offers no ITC choice and its figures say the
// tax is part of the cost; the purchase touches no input ledger.
TEST_F(PlaceOfSupplyWindow, ABusinessWithoutGstinIsOfferedNoInputCredit) {
  ASSERT_NO_FATAL_FAILURE(registerBusinessAs("", "Maharashtra"));
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addPurchaseInvoice), {}});
  quiet();
  for (const QString& title : columnTitles()) EXPECT_FALSE(title.contains(QStringLiteral("ITC"))) << title.toStdString();
  ASSERT_NO_FATAL_FAILURE(takeParty(QStringLiteral("Vendor")));
  ASSERT_NO_FATAL_FAILURE(addProductLine(QStringLiteral("6000")));
  QWidget* figure = named(QStringLiteral("figItc"));
  ASSERT_TRUE(figure) << "the figures say nothing of the credit";
  QStringList texts;
  for (auto* label : figure->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("None: no GSTIN, tax is part of the cost"))) << texts.join('|').toStdString();
  ASSERT_NO_FATAL_FAILURE(saveAndLeave(app::partyLinks::addPurchaseInvoice));
  const auto uuid = db::RE_ZARIRAROdb().queryScalar(
      "SELECT txn_uuid FROM txn_common_journal WHERE module_type = 'PBL' AND is_deleted = 0 ORDER BY rowid DESC LIMIT 1");
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar(
                "SELECT COUNT(*) FROM txn_account_postings AS p JOIN chart_of_accounts AS c ON c.uuid = p.account_uuid"
                " WHERE p.txn_uuid = ? AND c.name LIKE '%Input%'",
                {uuid}),
            0);
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT total_itc_claimed FROM txn_common_journal WHERE txn_uuid = ?", {uuid}),
            0.0);
  // The tax was paid all the same: it is in the document's amount and in the purchase's cost.
  EXPECT_GT(db::RE_ZARIRAROdb().queryScalar("SELECT total_tax_amount FROM txn_common_journal WHERE txn_uuid = ?", {uuid})
                .get<double>(),
            0.0);
}

}  // namespace
}  // namespace kv::test
