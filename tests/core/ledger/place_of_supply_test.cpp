// The tax a document carries follows the law's facts, whoever saves it: the recipient's state is
// its GSTIN's (its address's only without one), an unregistered buyer is supplied where the goods
// are shipped, a note supplies where the invoice it names did, the business is in its GSTIN's
// state, a stored document keeps its tax type, and a business without a GSTIN claims no input
// credit. Every figure is read back with plain SQL over the postings and the ledgers' names.
#include <gtest/gtest.h>

#include <map>

#include "data/gst_states.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/records.h"
#include "ledger/postings.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "platform/uuid.h"
#include "support/document_generator.h"

namespace kv::ledger {
namespace {

using data::TxnType;
using kv::test::DocumentSpec;
using kv::test::LineSpec;

// What the tax ledgers of one document hold, by ledger name (debit − credit), read with SQL.
std::map<std::string, double> taxLedgers(const std::string& txnUuid) {
  std::map<std::string, double> out;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT c.name AS name, ROUND(TOTAL(p.debit_amount) - TOTAL(p.credit_amount), 2) AS net"
           " FROM txn_account_postings AS p JOIN chart_of_accounts AS c ON c.uuid = p.account_uuid"
           " WHERE p.txn_uuid = ? AND (c.name LIKE '%CGST%' OR c.name LIKE '%SGST%' OR c.name LIKE '%IGST%'"
           " OR c.name LIKE '%Cess%') GROUP BY c.name HAVING net <> 0",
           {txnUuid}))
    out[row["name"].get<std::string>()] = row["net"].get<double>();
  return out;
}

// The m_states id of a GSTIN state code ("27": Maharashtra), read with SQL.
std::int64_t stateOfCode(const std::string& code) {
  return db::RE_ZARIRAROdb().queryScalar("SELECT id FROM m_states WHERE gstin_prefix = ?", {code}).get<std::int64_t>();
}

class PlaceOfSupply : public test::LedgerTest {
 protected:
  explicit PlaceOfSupply(kv::test::BusinessOptions options = {.gstin = "29ABCDE1234F1ZW"}) : LedgerTest(options) {}

  void SetUp() override {
    LedgerTest::SetUp();
    product_ = addItem("Steel Rod");
  }

  // A party with a GSTIN and an address in a state (each optional), stored with SQL.
  std::string party(const std::string& name, const std::string& gstin, const std::string& addressState,
                    const std::string& role = "Customer") {
    const std::string uuid = addParty(name, role);
    Json change = Json::object();
    if (!gstin.empty()) change["gstin"] = gstin, change["gst_type"] = "Yes";
    if (!addressState.empty()) change["address_uuid"] = address(addressState);
    if (!change.empty()) data::executeMultipleWrites({data::getUpdateQueryByField(change, "uuid", uuid, "party")});
    return uuid;
  }
  // An address row in that state; its uuid.
  std::string address(const std::string& state) {
    const std::string uuid = platform::uuidV1();
    data::executeMultipleWrites({data::getInsertQuery(
        "address_details", Json{{"uuid", uuid}, {"type_name", "Godown"}, {"city", "C"}, {"state", state},
                                {"country", "India"}, {"pincode", 400001}, {"business_uuid", db_.businessUuid}})});
    return uuid;
  }

  // One line of 1,000 at 18 % (and `cess` % cess), claiming the input credit on the purchase side.
  DocumentSpec spec(TxnType type, std::optional<std::string> partyUuid, double price = 1000, double cess = 0) {
    DocumentSpec d;
    d.type = type;
    std::tie(d.number, d.baseNumber) = kv::test::nextNumber(type);
    d.date = test::localNoon(2026, 6, 1);
    d.partyUuid = std::move(partyUuid);
    d.partyName = "Walk-in";
    LineSpec l;
    l.inventoryUuid = product_;
    l.itemName = "Steel Rod";
    const auto roles = AccountRoles::load(data::dbKey(type));
    l.accountUuid = roles.account(data::isSaleType(type) ? "salesAc" : type == TxnType::expense ? "expenseAc" : "purchaseAc");
    l.qty = 1;
    l.unitPrice = price;
    l.gstRate = 18;
    l.cess = cess;
    l.cessPercent = cess != 0;
    l.claimItc = !data::isSaleType(type);
    if (type == TxnType::expense) l.expenseItemType = "Account", l.inventoryUuid.reset();
    d.lines.push_back(l);
    return d;
  }

  // Saves the record and returns the stored document's uuid.
  static std::string save(const data::TransactionDetail& record) {
    const auto r = TransactionService().addTransaction(record);
    EXPECT_TRUE(r.isSuccess) << r.message;
    if (record.txnCommonJournal.txn_uuid) return *record.txnCommonJournal.txn_uuid;
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT txn_uuid FROM txn_common_journal WHERE module_type = ? AND txn_number = ?",
                     {std::string(data::dbKey(record.txnType)), *record.txnCommonJournal.txn_number})
        .get<std::string>();
  }
  static Json stored(const std::string& uuid, const char* column) {
    return db::RE_ZARIRAROdb().queryScalar(std::string("SELECT ") + column + " FROM txn_common_journal WHERE txn_uuid = ?",
                                           {uuid});
  }

  std::string product_;
};

const std::map<std::string, double> kIgstOut{{"Output IGST", -180}};
const std::map<std::string, double> kLocalOut{{"Output CGST", -90}, {"Output SGST", -90}};

// A business in Karnataka (29). The place of supply is left to the engine, as the editors leave it
// when nothing was picked.
TEST_F(PlaceOfSupply, TheRecipientsStateIsItsGstinsThenItsShipToThenItsAddress) {
  struct Case {
    const char* what;
    const char* gstin;         // of the party
    const char* addressState;  // of the party's address
    const char* shipTo;        // the document's shipping address ("" none)
    bool newParty;             // typed on the document, made with it
    const char* placeCode;     // the state the document is supplied in
    std::map<std::string, double> tax;
  } cases[] = {
      {"a customer typed on the invoice with GSTIN 27", "27AAECM5678N1ZP", "", "", true, "27", kIgstOut},
      {"a stored customer with GSTIN 27 and no address", "27AAECM5678N1ZP", "", "", false, "27", kIgstOut},
      {"GSTIN 27 with a Karnataka address", "27AAECM5678N1ZP", "Karnataka", "", false, "27", kIgstOut},
      {"GSTIN 29 with a Mumbai address", "29AAECM5678N1ZL", "Maharashtra", "", false, "29", kLocalOut},
      {"GSTIN 29 shipped to Mumbai: a registered buyer is where its GSTIN is", "29AAECM5678N1ZL", "", "Maharashtra",
       false, "29", kLocalOut},
      {"unregistered, Karnataka address, shipped to Mumbai", "", "Karnataka", "Maharashtra", false, "27", kIgstOut},
      {"unregistered, address in Maharashtra", "", "maharashtra", "", false, "27", kIgstOut},
      {"unregistered, no address: within the business's state", "", "", "", false, "29", kLocalOut},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = spec(TxnType::saleInvoice, std::nullopt);
    if (!c.newParty) d.partyUuid = party("Buyer " + std::to_string(++n), c.gstin, c.addressState);
    auto record = kv::test::buildDocument(d);
    record->txnCommonJournal.party_name = "Typed Buyer " + std::to_string(++n);
    if (*c.gstin) record->txnCommonJournal.party_gstin = c.gstin;
    if (*c.shipTo) record->txnCommonJournal.ship_add_uuid = address(c.shipTo);
    const std::string uuid = save(*record);
    EXPECT_EQ(stored(uuid, "place_of_supply"), stateOfCode(c.placeCode));
    EXPECT_EQ(stored(uuid, "is_igst"), c.tax == kIgstOut ? 1 : 0);
    EXPECT_EQ(taxLedgers(uuid), c.tax);
  }
  // The party typed on the invoice is stored with its GSTIN: its state is known from then on.
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT gstin FROM party WHERE name = 'Typed Buyer 1'"), "27AAECM5678N1ZP");
  // Its state is stored with it: its GSTIN's, for it had no address.
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar("SELECT a.state FROM party AS p JOIN address_details AS a ON a.uuid ="
                                            " p.address_uuid WHERE p.name = 'Typed Buyer 1'"),
            "Maharashtra");
  EXPECT_EQ(data::stateOfRecipient(std::string("27AAECM5678N1ZP"), std::string("Karnataka"))->name, "Maharashtra");
  EXPECT_EQ(data::stateOfRecipient(std::nullopt, std::string("karnataka "))->name, "Karnataka");
}

// A place the user picked stays: the engine fills only what was left empty.
TEST_F(PlaceOfSupply, APickedPlaceOfSupplyIsKept) {
  auto d = spec(TxnType::saleInvoice, party("Picked", "29AAECM5678N1ZL", ""));
  d.placeOfSupply = stateOfCode("07");
  const std::string uuid = save(*kv::test::buildDocument(d));
  EXPECT_EQ(stored(uuid, "place_of_supply"), stateOfCode("07"));
  EXPECT_EQ(taxLedgers(uuid), kIgstOut);
}

// A credit note naming an IGST invoice reverses IGST, whatever state the note was given; a note
// naming no stored invoice of its party follows the party.
TEST_F(PlaceOfSupply, ANoteSuppliesWhereTheInvoiceItNamesDid) {
  const std::string buyer = party("Ravi", "", "Karnataka");
  auto invoice = kv::test::buildDocument(spec(TxnType::saleInvoice, buyer));
  invoice->txnCommonJournal.ship_add_uuid = address("Maharashtra");
  const std::string invoiceUuid = save(*invoice);
  ASSERT_EQ(taxLedgers(invoiceUuid), kIgstOut);
  const std::string number = stored(invoiceUuid, "txn_number").get<std::string>();

  for (const TxnType type : {TxnType::saleCreditNote, TxnType::saleDebitNote}) {
    auto d = spec(type, buyer);
    d.placeOfSupply = stateOfCode("29");  // the party's own state, as the editor first shows it
    auto note = kv::test::buildDocument(d);
    auto& detail = static_cast<data::SaleDebitCreditNoteModel&>(*note).typeDetail;
    detail.orginal_inv_number = number;
    const std::string uuid = save(*note);
    EXPECT_EQ(stored(uuid, "place_of_supply"), stateOfCode("27"));
    const double sign = type == TxnType::saleCreditNote ? 1 : -1;
    EXPECT_EQ(taxLedgers(uuid), (std::map<std::string, double>{{"Output IGST", sign * 180}}));
  }
  // The number of another party's invoice, or of none, says nothing about this note.
  auto other = spec(TxnType::saleCreditNote, party("Asha", "", "Karnataka"));
  auto note = kv::test::buildDocument(other);
  static_cast<data::SaleDebitCreditNoteModel&>(*note).typeDetail.orginal_inv_number = number;
  EXPECT_EQ(taxLedgers(save(*note)), (std::map<std::string, double>{{"Output CGST", 90}, {"Output SGST", 90}}));
  EXPECT_EQ(originalPlaceOfSupply(TxnType::saleCreditNote, "NO-SUCH", buyer), std::nullopt);
  EXPECT_EQ(originalPlaceOfSupply(TxnType::saleInvoice, number, buyer), std::nullopt);
}

// A purchase note naming the vendor's bill by the bill's own number or the vendor's number.
TEST_F(PlaceOfSupply, APurchaseNoteFindsItsBillByEitherNumber) {
  const std::string vendor = party("Mehta", "", "Karnataka", "Vendor");
  auto bill = spec(TxnType::purchaseInvoice, vendor);
  bill.placeOfSupply = stateOfCode("27");
  auto record = kv::test::buildDocument(bill);
  static_cast<data::PurchaseInvoiceDetail&>(*record).typeDetail.vendor_bill_number = "MH/778";
  const std::string billUuid = save(*record);
  EXPECT_EQ(originalPlaceOfSupply(TxnType::purchaseCreditNote, "MH/778", vendor), stateOfCode("27"));
  EXPECT_EQ(originalPlaceOfSupply(TxnType::purchaseDebitNote, stored(billUuid, "txn_number").get<std::string>(), vendor),
            stateOfCode("27"));
}

// A business is in its GSTIN's state, whatever its address says; 97 is Other Territory.
TEST_F(PlaceOfSupply, TheBusinessIsInItsGstinsState) {
  const auto address = data::selectedBusiness().address_uuid.value_or("");
  data::executeMultipleWrites(
      {data::getUpdateQueryByField(Json{{"state", "Maharashtra"}}, "uuid", address, "address_details")});
  EXPECT_EQ(data::businessGstState()->name, "Karnataka");
  EXPECT_EQ(*businessState(), std::optional<std::string>("Karnataka"));
  const std::string uuid = save(*kv::test::buildDocument(spec(TxnType::saleInvoice, party("Local", "29AAECM5678N1ZL", ""))));
  EXPECT_EQ(taxLedgers(uuid), kLocalOut);
  EXPECT_EQ(data::stateOfGstin("97AAECM5678N1ZI")->name, "Other Territory");
  EXPECT_EQ(data::stateOfGstin("AB"), std::nullopt);
  EXPECT_EQ(data::stateOfGstin("98AAECM5678N1ZI"), std::nullopt);
}

// After the business moved from Maharashtra to Karnataka in Company Settings, an old invoice
// saved unchanged keeps its postings to the paisa; one whose place of supply is changed is
// decided afresh, and a new one follows the new state.
class StoredTaxType : public PlaceOfSupply {
 protected:
  StoredTaxType() : PlaceOfSupply({}) {}  // a business in Maharashtra (27)
};

TEST_F(StoredTaxType, AnOldDocumentSavedUnchangedAfterAStateChangeKeepsItsPostings) {
  const std::string buyer = party("Pune Buyer", "27AAECM5678N1ZP", "Maharashtra");
  auto d = spec(TxnType::saleInvoice, buyer);
  d.placeOfSupply = stateOfCode("27");
  const std::string uuid = save(*kv::test::buildDocument(d));
  const auto postings = [&] {
    return db::RE_ZARIRAROdb().queryRows(
        "SELECT c.name, p.debit_amount, p.credit_amount FROM txn_account_postings AS p"
        " JOIN chart_of_accounts AS c ON c.uuid = p.account_uuid WHERE p.txn_uuid = ? ORDER BY c.name, p.debit_amount",
        {uuid});
  };
  const auto before = postings();
  ASSERT_EQ(taxLedgers(uuid), kLocalOut);

  // Company Settings: the business is now registered in Karnataka.
  const auto business = data::selectedBusiness();
  data::executeMultipleWrites(
      {data::getUpdateQueryByField(Json{{"gstin", "29ABCDE1234F1ZW"}}, "business_uuid", db_.businessUuid, "user_business"),
       data::getUpdateQueryByField(Json{{"state", "Karnataka"}}, "uuid", business.address_uuid.value_or(""),
                                   "address_details")});
  data::setUserDetail(db_.mobile);
  ASSERT_EQ(data::businessGstState()->name, "Karnataka");

  // Opened and saved unchanged: the same postings, still CGST and SGST.
  auto opened = TransactionService().getInitialTransactionData(uuid, TxnType::saleInvoice);
  ASSERT_TRUE(opened.isSuccess) << opened.message;
  save(**opened.dataClass);
  EXPECT_EQ(postings(), before);
  EXPECT_EQ(stored(uuid, "is_igst"), 0);

  // Its place of supply changed (and back): decided again against today's state.
  auto again = TransactionService().getInitialTransactionData(uuid, TxnType::saleInvoice);
  (*again.dataClass)->txnCommonJournal.place_of_supply = stateOfCode("07");
  save(**again.dataClass);
  EXPECT_EQ(taxLedgers(uuid), kIgstOut);
  (*again.dataClass)->txnCommonJournal.place_of_supply = stateOfCode("27");
  save(**again.dataClass);
  EXPECT_EQ(taxLedgers(uuid), kIgstOut);  // Maharashtra is another state now

  // A new invoice to the same buyer is interstate now.
  auto fresh = spec(TxnType::saleInvoice, buyer);
  EXPECT_EQ(taxLedgers(save(*kv::test::buildDocument(fresh))), kIgstOut);
}

// A business without a GSTIN claims no input credit, whatever the lines ask: the tax is part of
// the cost, no input ledger is touched, and the header claims nothing.
class Unregistered : public PlaceOfSupply {
 protected:
  Unregistered() : PlaceOfSupply({.gstin = ""}) {}
};

TEST_F(Unregistered, APurchaseAndAnExpenseTouchNoInputLedger) {
  ASSERT_FALSE(data::businessIsRegistered());
  const std::string vendor = party("Mehta Supplies", "27AAECM5678N1ZP", "", "Vendor");
  struct Case {
    TxnType type;
    double cost;  // the line's ledger gets the price and the tax
  } cases[] = {{TxnType::purchaseInvoice, 6000 + 1080 + 300}, {TxnType::expense, 6000 + 1080 + 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(data::title(c.type));
    auto d = spec(c.type, vendor, 6000, 5);
    const std::string uuid = save(*kv::test::buildDocument(d));
    const auto& line = d.lines.front();
    EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar(
                  "SELECT COUNT(*) FROM txn_account_postings AS p JOIN chart_of_accounts AS c ON c.uuid = p.account_uuid"
                  " WHERE p.txn_uuid = ? AND (c.name LIKE '%Input%' OR c.name LIKE '%ITC%')",
                  {uuid}),
              0);
    EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar(
                  "SELECT ROUND(TOTAL(debit_amount) - TOTAL(credit_amount), 2) FROM txn_account_postings"
                  " WHERE txn_uuid = ? AND account_uuid = ?",
                  {uuid, line.accountUuid}),
              c.cost);
    EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar(
                  "SELECT ROUND(TOTAL(debit_amount) - TOTAL(credit_amount), 2) FROM txn_account_postings WHERE txn_uuid = ?",
                  {uuid}),
              0.0);
    EXPECT_EQ(stored(uuid, "total_itc_claimed"), 0.0);
    EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar(
                  "SELECT TOTAL(total_itc_claimed) + TOTAL(itc_claim_value) FROM txn_common_line_items WHERE txn_uuid = ?",
                  {uuid}),
              0.0);
  }
}

}  // namespace
}  // namespace kv::ledger
