#include "editor/common_journal_controller.h"

#include <gtest/gtest.h>

#include "app/editor/editor_fixture.h"
#include "data/statements.h"
#include "platform/clock.h"

namespace kv::app::editor {
namespace {

using data::AccountDropDownModel;
using data::CommonJournal;

PartyDropDownModel party(const char* uuid, const char* name, const char* code = nullptr,
                         const char* state = nullptr) {
  PartyDropDownModel p;
  p.uuid = uuid;
  p.name = name;
  if (code) p.party_code = code;
  if (state) p.place_of_supply = state;
  return p;
}

class JournalControllerTest : public test::EditorFixture {
 protected:
  std::unique_ptr<CommonJournalController> make(std::optional<CommonJournal> stored = std::nullopt,
                                                bool canEdit = true, std::string module = "INV") {
    auto c = std::make_unique<CommonJournalController>(
        std::vector<AccountDropDownModel>{{"cash", "Cash in Hand", "l-cash"}, {"hdfc", "HDFC", "l-hdfc"},
                                          {"sbi", "SBI", "l-sbi"}},
        std::move(stored), true,
        std::vector<PartyDropDownModel>{party("p1", "ACME Traders", "C00001", "maharashtra"),
                                        party("p2", "Bacon", "V00001"), party("p3", "Zeta")},
        TxnNumber{"INV-7", 6}, canEdit);
    c->metaDataBloc = &metaData;
    c->onInit();
    c->journal.module_type = module;
    QObject::connect(c.get(), &EditorController::messageShown, c.get(),
                     [this](const QString& text, SnackBarTypes) { messages.push_back(text.toStdString()); });
    return c;
  }
  // Prices a document of one line of `amount` with `tax` in it.
  static void linesOf(CommonJournalController& c, double amount, double tax = 0, bool reverse = false) {
    data::CommonLineItems line;
    line.taxable_amount = amount - tax;
    line.gst_amount = tax;
    line.total_cess_amount = 0.0;
    line.total_amount = amount;
    line.subtotal = amount - tax;
    c.reprice({line}, 1, reverse);
  }
  std::vector<std::string> messages;
};

TEST_F(JournalControllerTest, NewDocumentStartsOnCreditWithTheSuggestedNumber) {
  auto clock = std::make_shared<platform::ManualClock>(1709282700000000);  // 1 March 2024 08:45 UTC
  auto previous = platform::setClock(clock);
  auto c = make();
  platform::setClock(previous);
  EXPECT_EQ(c->journal.txn_date, 1709282700000);
  EXPECT_EQ(c->journal.txn_number, "INV-7");
  EXPECT_EQ(c->journal.base_txn_number, 6);
  EXPECT_EQ(c->journal.is_cash, false);
  EXPECT_EQ(c->journal.txn_discount_type, data::FlatPercentageOptions::flat);
  EXPECT_FALSE(c->journal.place_of_supply);
  EXPECT_EQ(c->accounts.front().name, "+ Add Account");
  EXPECT_FALSE(c->showReceiptSection());
  c->changeCreditCashTab(true);
  EXPECT_TRUE(c->showReceiptSection());
}

TEST_F(JournalControllerTest, HeaderRulesInOrderAndPartyBinding) {
  struct Case {
    std::string module, number, typed, phone, gstin, pan;
    bool checkPhone, checkGstin, checkPan;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"SOR", "", "", "", "", "", true, true, true, "Please enter Sale Order no"},
      {"INV", "INV 7", "Acme", "", "", "", false, false, false, "Only / and - are allowed in sales invoice no"},
      {"SDC", "C-1", "", "", "", "", false, false, false, "Please select a consignee"},
      {"PBL", "P/1", "   ", "", "", "", false, false, false, "Please select a vendor"},
      {"EXP", "", "Rent", "", "", "", false, false, false, "Please enter Expense no"},
      {"EXP", "E 1", "Rent", "", "", "", false, false, false, "Only / and - are allowed in expense no"},
      {"INV", "1", "Acme", "987654321", "", "", true, false, false, "Invalid Phone number"},
      {"INV", "1", "Acme", "987654321", "", "", false, false, false, ""},
      {"INV", "1", "Acme", "", "", "", true, false, false, ""},
      {"INV", "1", "Acme", "", "27ABCDE1234F1Z0X", "", false, true, false, "Invalid GSTIN number"},
      {"INV", "1", "Acme", "", "27ABCDE1234F1Z0X", "", false, false, false, ""},
      {"INV", "1", "Acme", "", "", "PAN:ABCDE1234F..", false, false, true, ""},
      {"INV", "1", "Acme", "", "", "abcde1234f", false, false, true, "Invalid PAN number"},
  };
  for (const auto& k : cases) {
    auto c = make(std::nullopt, true, k.module);
    messages.clear();
    c->journal.txn_number = k.number;
    c->partyNameController.set(k.typed);
    c->journal.party_phone = k.phone.empty() ? std::nullopt : std::optional<std::string>(k.phone);
    c->journal.party_gstin = k.gstin;
    c->journal.party_pan = k.pan;
    const bool ok = c->validateJournal(k.checkPhone, k.checkGstin, k.checkPan);
    EXPECT_EQ(ok, k.message.empty()) << k.module << " " << k.number;
    EXPECT_EQ(messages.empty() ? "" : messages.back(), k.message) << k.module << " " << k.number;
  }

  // The typed name binds a listed party whatever its case and blanks; otherwise a new one.
  auto c = make();
  c->partyNameController.set("  acme traders ");
  ASSERT_TRUE(c->validateJournal(false, false, false));
  EXPECT_EQ(c->journal.party_uuid, "p1");
  c->partyNameController.set(" New Shop ");
  ASSERT_TRUE(c->validateJournal(false, false, false));
  EXPECT_FALSE(c->journal.party_uuid);
  EXPECT_EQ(c->journal.party_name, "New Shop");
}

TEST_F(JournalControllerTest, PricingPassDiscountReverseChargeAndRoundOff) {
  // Lines of 1,000.00 with 180.00 tax, reverse charge, other charge 50, 10 % discount.
  auto c = make();
  c->journal.other_charge = 50;
  c->journal.txn_discount_value = 10;
  c->chooseDiscountTitle("Percentage(%)");
  c->isRoundOff.set(true);
  linesOf(*c, 1000, 180, true);
  EXPECT_DOUBLE_EQ(*c->journal.txn_discount_amount, 87);
  EXPECT_DOUBLE_EQ(*c->journal.txn_amount, 783);
  EXPECT_DOUBLE_EQ(*c->journal.round_off, 0);
  EXPECT_DOUBLE_EQ(*c->journal.total_reverse_charge, 180);
  EXPECT_DOUBLE_EQ(c->txnAmount(), 783);
  EXPECT_DOUBLE_EQ(c->balanceDue(), 783);

  struct Round {
    std::string mode;
    double net, amount, roundOff;
  };
  for (const Round& r : std::vector<Round>{{"NORMAL", 100.5, 101, 0.5},
                                           {"UPWARD", 100.5, 101, 0.5},
                                           {"DOWNWARD", 100.5, 100, -0.5},
                                           {"NORMAL", -100.5, -101, -0.5},
                                           {"UPWARD", 1080.01, 1081, 0.99},
                                           {"DOWNWARD", 1080.99, 1080, -0.99}}) {
    auto d = make();
    d->roundOffType = r.mode;
    d->isRoundOff.set(true);
    linesOf(*d, r.net);
    EXPECT_DOUBLE_EQ(*d->journal.txn_amount, r.amount) << r.mode << " " << r.net;
    EXPECT_NEAR(*d->journal.round_off, r.roundOff, 1e-9) << r.mode << " " << r.net;
  }

  // Footer edits run the pass again with the last sums; a cleared flat discount stays unset.
  auto e = make();
  linesOf(*e, 1180, 180);
  e->setOtherChargeText("20");
  e->setDiscountValueText("10");
  e->chooseDiscountTitle("Percentage(%)");
  EXPECT_DOUBLE_EQ(e->txnDiscountAmount(), 120);
  EXPECT_DOUBLE_EQ(e->txnAmount(), 1080);
  e->chooseDiscountTitle("Flat");
  e->setDiscountValueText("");
  EXPECT_FALSE(e->journal.txn_discount_amount);
  EXPECT_DOUBLE_EQ(e->txnDiscountAmount(), 0);
  EXPECT_DOUBLE_EQ(e->txnAmount(), 1200);
  EXPECT_FALSE(e->setRoundOff(true, false));
  EXPECT_EQ(messages.back(), "Cannot edit balance once receipt is generated");
  EXPECT_FALSE(e->isRoundOff());
}

TEST_F(JournalControllerTest, StoredDocumentRestoresChoicesAndLocksTheBalance) {
  CommonJournal stored;
  stored.txn_uuid = "t1";
  stored.txn_number = "INV-3";
  stored.base_txn_number = 3;
  stored.party_uuid = "p2";
  stored.place_of_supply = 27;
  stored.bank_details_uuid = "hdfc";
  stored.txn_amount = 1000;
  stored.balance_due = 400;
  stored.round_off = 0.2;
  stored.txn_status = "TRPP";
  stored.txn_discount_type = data::FlatPercentageOptions::percentage;
  auto c = make(stored, false);
  EXPECT_EQ(c->journal.txn_number, "INV-3");
  EXPECT_EQ(c->partyNameController(), "Bacon");
  ASSERT_TRUE(c->selectedState());
  EXPECT_EQ(c->selectedState()->name, "Maharashtra");
  ASSERT_TRUE(c->selectedBankAccount());
  EXPECT_EQ(c->selectedBankAccount()->name, "HDFC");
  EXPECT_TRUE(c->isRoundOff());
  EXPECT_EQ(c->discountType(), data::FlatPercentageOptions::percentage);
  EXPECT_DOUBLE_EQ(c->amountPaid, 600);
  EXPECT_TRUE(c->showReceiptSection());
  c->chooseReceiptAccount(0, {"cash", "Cash in Hand", "l-cash"}, "400");
  EXPECT_DOUBLE_EQ(c->balanceDue(), 0);

  stored.txn_status = "TRPD";
  EXPECT_FALSE(make(stored)->showReceiptSection());

  // A party no longer listed: no name, and saving unchanged is refused.
  stored.party_uuid = "gone";
  auto d = make(stored);
  EXPECT_EQ(d->partyNameController(), "");
  EXPECT_FALSE(d->selectedParty());
  EXPECT_FALSE(d->validateJournal(false, false, false));
  EXPECT_EQ(messages.back(), "Please select a customer");
}

TEST_F(JournalControllerTest, PartySuggestionsAndChoice) {
  auto c = make();
  auto names = [](const std::vector<PartyDropDownModel>& list) {
    std::vector<std::string> n;
    for (const auto& p : list) n.push_back(p.name.value_or(""));
    return n;
  };
  EXPECT_EQ(names(c->filterPartyData("ac")), (std::vector<std::string>{"+ Add Party", "ACME Traders", "Bacon"}));
  EXPECT_TRUE(c->filterPartyData("xyz").empty());
  EXPECT_EQ(c->filterPartyData("").size(), 4u);

  c->journal.txn_discount_value = 5;
  c->chooseParty(party("p1", "ACME Traders", "C00001", "maharashtra"));
  EXPECT_EQ(c->partyNameController(), "ACME Traders");
  ASSERT_TRUE(c->selectedState());
  EXPECT_EQ(c->journal.place_of_supply, 27);  // the state row of that name, any case
  EXPECT_EQ(c->journal.txn_discount_value, 5);  // the party brings none: the typed one stays
  c->chooseParty(party("p3", "Zeta"));
  EXPECT_FALSE(c->selectedState());  // no state on the party: cleared
  EXPECT_FALSE(c->journal.place_of_supply);
}

// A document discount typed before the party is chosen stays, unless the party brings a discount
// of its own and parties carry discounts in this book ("Party Discount" on); it was reset to 0 by
// any party.
TEST_F(JournalControllerTest, ATypedDocumentDiscountStaysUnlessThePartyBringsItsOwn) {
  struct Case {
    const char* what;
    bool partyDiscounts;                  // the party setting "Party Discount"
    std::optional<double> partyValue;     // the party's own discount
    double value;                         // the document's discount after the choice
    data::FlatPercentageOptions kind;
  };
  const Case cases[] = {
      {"switch off, party without", false, std::nullopt, 12.5, data::FlatPercentageOptions::flat},
      {"switch off, party with 10 %", false, 10.0, 12.5, data::FlatPercentageOptions::flat},
      {"switch on, party without", true, std::nullopt, 12.5, data::FlatPercentageOptions::flat},
      {"switch on, party with 0", true, 0.0, 12.5, data::FlatPercentageOptions::flat},
      {"switch on, party with 10 %", true, 10.0, 10.0, data::FlatPercentageOptions::percentage},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    bool found = false;
    for (auto& m : metaData.moduleSettings)
      if (m.moduleCode == "PARTY") {
        if (!m.currentJson || !m.currentJson->is_object()) m.currentJson = kv::Json::object();
        (*m.currentJson)["partyDiscount"] = k.partyDiscounts;
        found = true;
      }
    if (!found) {
      data::ModuleSettings m;
      m.moduleCode = "PARTY";
      m.currentJson = kv::Json{{"partyDiscount", k.partyDiscounts}};
      metaData.moduleSettings.push_back(m);
    }
    auto c = make();
    c->journal.txn_discount_value = 12.5;
    PartyDropDownModel p = party("p1", "ACME Traders", "C00001", "maharashtra");
    p.discount_value = k.partyValue;
    if (k.partyValue) p.discount_type = "Percentage(%)";
    c->chooseParty(p);
    EXPECT_EQ(c->journal.txn_discount_value, k.value);
    EXPECT_EQ(c->journal.txn_discount_type, k.kind);
    EXPECT_EQ(c->discountType(), k.kind);
  }
}

TEST_F(JournalControllerTest, ReceiptRowsAddChangeAndDrop) {
  auto c = make();
  c->changeCreditCashTab(true);
  linesOf(*c, 1000);
  c->setMultiTender(true);
  EXPECT_TRUE(c->canOfferNewTenderRow());
  EXPECT_FALSE(c->addTenderRow());  // the first row holds no receipt yet
  EXPECT_EQ(messages.back(), "Select a bank first to add another");

  c->chooseReceiptAccount(0, {"cash", "Cash in Hand", "l-cash"}, "300");
  ASSERT_TRUE(c->addTenderRow());
  // A new row does not offer the account used above.
  for (const auto& a : c->receiptRowChoices(1)) EXPECT_NE(a.uuid, "cash");
  EXPECT_EQ(c->receiptRowChoices(0).size(), 4u);  // a row with a receipt is not narrowed
  c->chooseReceiptAccount(1, {"hdfc", "HDFC", "l-hdfc"}, "");
  c->changeReceiptAmount(1, "200");
  ASSERT_TRUE(c->addTenderRow());
  c->chooseReceiptAccount(2, {"sbi", "SBI", "l-sbi"}, "100");
  EXPECT_DOUBLE_EQ(c->balanceDue(), 400);
  EXPECT_EQ(c->tenderRowCount(), 3);

  // Another account in the first row keeps only that row, with its amount.
  c->chooseReceiptAccount(0, {"sbi", "SBI", "l-sbi"}, "300");
  ASSERT_EQ(c->receipts.size(), 1u);
  EXPECT_EQ(c->receipts[0].account.uuid, "sbi");
  EXPECT_EQ(c->tenderRowCount(), 1);
  EXPECT_DOUBLE_EQ(c->balanceDue(), 700);

  // Delete on the last row: drops its receipt only when it holds one.
  ASSERT_TRUE(c->addTenderRow());
  c->deleteLastTenderRow();
  EXPECT_EQ(c->receipts.size(), 1u);
  EXPECT_EQ(c->tenderRowCount(), 1);

  ASSERT_TRUE(c->addTenderRow());
  c->chooseReceiptAccount(1, {"cash", "Cash in Hand", "l-cash"}, "100");
  c->setMultiTender(false);
  EXPECT_EQ(c->receipts.size(), 1u);
  EXPECT_DOUBLE_EQ(c->balanceDue(), 700);

  c->changeCreditCashTab(false);  // back to credit: every receipt goes
  EXPECT_TRUE(c->receipts.empty());
  EXPECT_DOUBLE_EQ(c->balanceDue(), 1000);
}

TEST_F(JournalControllerTest, ReceiptChecksAndStatusOfASave) {
  struct Case {
    bool partial;
    std::vector<double> amounts;
    std::string message, status;
  };
  const std::vector<Case> cases = {
      {false, {400}, "Balance due should be zero in case of cash payment", "TRPP"},
      {true, {400}, "", "TRPP"},
      {true, {0}, "Please Enter Amount", "TRAP"},
      {true, {}, "Enter some amount for each bank selected", "TRAP"},
      {false, {600, 400}, "", "TRPD"},
      {true, {600, 500}, "Balance due cannot be negative", "TRPP"},
  };
  for (const auto& k : cases) {
    auto c = make();
    c->changeCreditCashTab(true);
    linesOf(*c, 1000);
    const char* ids[] = {"cash", "hdfc"};
    for (size_t i = 0; i < k.amounts.size(); ++i)
      c->chooseReceiptAccount(static_cast<int>(i), {ids[i], ids[i], ids[i]}, QString::number(k.amounts[i]));
    EXPECT_EQ(c->validateReceipts(k.partial), k.message) << k.amounts.size();
    EXPECT_EQ(c->statusFromBalanceDue(), k.status) << k.amounts.size();
  }
}

TEST_F(JournalControllerTest, ReloadsKeepTheEarlierChoice) {
  data::executeMultipleWrites({data::getInsertQuery(
      "party", {{"uuid", "n1"}, {"name", "Nova"}, {"business_uuid", db_.businessUuid}, {"active", 1}, {"is_deleted", 0}})});
  auto c = make();
  c->chooseBankAccount({"gone", "Gone", "l"});
  c->chooseParty(party("n1", "Nova"));
  bool partiesDone = false, accountsDone = false;
  c->reloadPartyData([&] { partiesDone = true; });
  c->reloadCashAndBanks([&] { accountsDone = true; });
  EXPECT_TRUE(c->parties.empty());  // emptied while loading
  test::settle();
  ASSERT_TRUE(partiesDone && accountsDone);
  ASSERT_EQ(c->parties.size(), 1u);
  ASSERT_TRUE(c->selectedParty());
  EXPECT_EQ(c->selectedParty()->uuid, "n1");
  EXPECT_FALSE(c->selectedBankAccount());  // the chosen account is gone
  ASSERT_EQ(c->accounts.size(), 2u);  // "+ Add Account" and the business's cash account
  EXPECT_EQ(c->accounts[0].name, "+ Add Account");
  EXPECT_EQ(c->accounts[1].name, "Cash in Hand");
}

}  // namespace
}  // namespace kv::app::editor

namespace kv::app::editor {
namespace {

// The place of supply as the header works it out, in a business of Karnataka (29).
class PlaceOfSupplyHeader : public JournalControllerTest {
 protected:
  std::unique_ptr<CommonJournalController> inKarnataka(std::optional<CommonJournal> stored = std::nullopt) {
    auto c = std::make_unique<CommonJournalController>(
        std::vector<AccountDropDownModel>{}, std::move(stored), true,
        std::vector<PartyDropDownModel>{party("p1", "Konkan Traders", "C00001", "Maharashtra"),
                                        party("p2", "Walk-in", "C00002")},
        TxnNumber{"INV-7", 6}, true);
    c->metaDataBloc = &metaData;
    c->businessState = std::optional<std::string>("Karnataka");
    c->onInit();
    c->journal.module_type = "INV";
    return c;
  }
  static std::string shown(const CommonJournalController& c) {
    return c.selectedState() ? c.selectedState()->name.value_or("") : "(none)";
  }
};

TEST_F(PlaceOfSupplyHeader, ANewDocumentStartsInTheBusinessesStateAndFollowsTheRecipient) {
  auto c = inKarnataka();
  EXPECT_EQ(shown(*c), "Karnataka");  // shown as chosen: never saved empty
  EXPECT_FALSE(c->isInterState());

  // A GSTIN typed for a buyer typed by name: its first two digits tell the state, as they come.
  struct Typed {
    const char* gstin;
    const char* state;
  } typed[] = {{"2", "Karnataka"}, {"27", "Maharashtra"}, {"27AAECM5678N1ZP", "Maharashtra"},
               {"", "Karnataka"},  // cleared: the buyer is unregistered, back where it was
               {"AB", "Karnataka"}, {"07AAECM5678N1ZQ", "Delhi"}, {"27AAECM5678N1ZP", "Maharashtra"},
               {"2", "Karnataka"},  // corrected and cleared: back where it was before the first
               {"97AAECM5678N1ZI", "Other Territory"}};
  for (const auto& t : typed) {
    c->setPartyGstin(t.gstin);
    EXPECT_EQ(c->journal.party_gstin, std::optional<std::string>(t.gstin));
    EXPECT_EQ(shown(*c), t.state) << t.gstin;
  }
  EXPECT_TRUE(c->isInterState());

  // A place picked by hand stays when the GSTIN that moved the place before goes.
  c->setPartyGstin("07AAECM5678N1ZQ");
  const auto stateNamed = [&](const char* name) {
    for (const auto& s : c->states)
      if (s.name == std::optional<std::string>(name)) return s;
    ADD_FAILURE() << "no state " << name;
    return data::States{};
  };
  c->chooseState(stateNamed("Kerala"));
  c->setPartyGstin("");
  EXPECT_EQ(shown(*c), "Kerala");

  // A note's invoice gives its place; a number naming no invoice gives the place back.
  c->setPartyGstin("29AAECM5678N1ZL");
  EXPECT_EQ(shown(*c), "Karnataka");
  c->takeOriginalPlace(stateNamed("Maharashtra").id.value_or(0));
  EXPECT_EQ(shown(*c), "Maharashtra");
  c->releaseOriginalPlace();
  EXPECT_EQ(shown(*c), "Karnataka");

  // A chosen party: its state; a party of no known state: the business's own.
  c->chooseParty(party("p1", "Konkan Traders", "C00001", "Maharashtra"));
  EXPECT_EQ(shown(*c), "Maharashtra");
  c->chooseParty(party("p2", "Walk-in", "C00002"));
  EXPECT_EQ(shown(*c), "Karnataka");
  EXPECT_EQ(c->journal.place_of_supply, c->selectedState()->id);
}

TEST_F(PlaceOfSupplyHeader, AnUnregisteredBuyerIsSuppliedWhereTheGoodsAreShipped) {
  auto c = inKarnataka();
  c->chooseParty(party("p2", "Walk-in", "C00002"));
  c->chooseShipTo(std::string("Maharashtra"));
  EXPECT_EQ(shown(*c), "Maharashtra");
  EXPECT_TRUE(c->isInterState());
  c->chooseShipTo(std::string("Atlantis"));  // no such state: nothing changes
  EXPECT_EQ(shown(*c), "Maharashtra");

  // A registered buyer is where its GSTIN is, wherever the goods go.
  auto r = inKarnataka();
  r->setPartyGstin("29AAECM5678N1ZL");
  r->chooseShipTo(std::string("Maharashtra"));
  EXPECT_EQ(shown(*r), "Karnataka");
  EXPECT_FALSE(r->isInterState());
}

// A stored intrastate invoice opened after the business moved to another state keeps CGST and
// SGST and its figures while its place of supply is the stored one; a changed place decides anew.
TEST_F(PlaceOfSupplyHeader, AStoredDocumentKeepsItsTaxTypeAfterTheBusinessMoved) {
  CommonJournal stored;
  stored.txn_uuid = "t1";
  stored.party_uuid = "p1";
  stored.place_of_supply = 27;  // Maharashtra, where the business was
  stored.is_igst = false;
  stored.txn_amount = 1180;
  stored.balance_due = 1180;
  stored.priced_places = 2;
  auto c = inKarnataka(stored);
  data::CommonLineItems line;
  line.taxable_amount = 1000;
  line.gst_amount = 180;
  line.total_cess_amount = 0.0;
  line.total_amount = 1180;
  line.subtotal = 1000;
  c->keepStoredPricing({line});
  c->reprice({line}, 1, false);
  EXPECT_EQ(shown(*c), "Maharashtra");
  EXPECT_FALSE(c->isInterState());
  EXPECT_EQ(c->journal.priced_places, 2);  // unchanged: saved as stored

  c->chooseState(c->states.at(0).name == std::optional<std::string>("Maharashtra") ? c->states.at(1) : c->states.at(0));
  EXPECT_FALSE(c->journal.priced_places);  // another place: priced afresh
  for (const auto& s : c->states)
    if (s.name == std::optional<std::string>("Maharashtra")) c->chooseState(s);
  // Back at its stored place: as stored again.
  EXPECT_FALSE(c->isInterState());
  EXPECT_EQ(c->journal.priced_places, 2);
}

}  // namespace
}  // namespace kv::app::editor
