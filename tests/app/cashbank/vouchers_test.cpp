// Payment and receipt entry: the spreading of an amount, the state holders' lists and open
// documents, the form's controls and checks, the saved voucher and the bill selection screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cashbank/voucher_form.h"
#include "cashbank/voucher_form_bloc.h"
#include "cashbank/voucher_form_controller.h"
#include "cashbank_fixture.h"

namespace kv::app::cashbank::test {
namespace {

using ::testing::ElementsAre;

// Builds documents doc0, doc1 and so on, with numbers B-0, B-1. Both vectors must be of one
// length, as `selected` is indexed by the positions of `dues` without a check.
Documents documentsDue(std::vector<double> dues, std::vector<bool> selected) {
  Documents out;
  for (size_t i = 0; i < dues.size(); ++i) {
    ReceiptPaymentDetail d;
    d.txnCommonJournal.txn_uuid = "doc" + std::to_string(i);
    d.txnCommonJournal.txn_number = "B-" + std::to_string(i);
    d.txnCommonJournal.balance_due = dues[i];
    d.selected = selected[i];
    d.amount = 99;  // overwritten by every spreading
    out.push_back(d);
  }
  return out;
}

// Plain values in document order, so a whole spreading can be compared at once, unselected
// documents included.
std::vector<double> amounts(const Documents& docs) {
  std::vector<double> out;
  for (const auto& d : docs) out.push_back(d.amount);
  return out;
}

// Each selected document in turn takes the smaller of its due and what is left: 500 over three
// dues of 200 gives 200, 200 and 100. Of 700 the last 100 stays unplaced, and no document gets
// more than it owes. Zero and negative amounts give zeros.
TEST(VoucherArithmetic, TheAmountIsSpreadOverSelectedDocumentsInOrder) {
  struct Case {
    double amount;
    std::vector<double> dues;
    std::vector<bool> selected;
    std::vector<double> expected;
  } cases[] = {
      {500, {200, 200, 200}, {true, true, true}, {200, 200, 100}},
      {700, {200, 200, 200}, {true, true, true}, {200, 200, 200}},
      {0, {200, 200}, {true, true}, {0, 0}},
      {-50, {200, 200}, {true, true}, {0, 0}},
      {500, {300, 400}, {true, true}, {300, 200}},
      {500, {300, 100}, {true, true}, {300, 100}},
      {300, {100, 500, 100}, {true, false, true}, {100, 0, 100}},  // an unselected one takes nothing
      {0.3, {0.1, 0.2, 0.5}, {true, true, true}, {0.1, 0.2, 0}},   // no rounding noise reaches the third
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    // Built anew for each case, because the spreading changes the documents in place.
    Documents docs = documentsDue(c.dues, c.selected);
    spreadAmount(c.amount, docs);
    // Compared exactly. In doubles 0.3 - 0.1 falls just short of 0.2, so the case of 0.3 passes
    // only if the remainder is rounded on the way.
    EXPECT_EQ(amounts(docs), c.expected);
  }
}

TEST(VoucherArithmetic, DueByPayCellsAndTheirEdits) {
  // Counted from the present day, in the listings' words: a bill dated 1 March and due on the 10th
  // is "Overdue by 11 days" on the 21st, whatever its own date.
  const auto at = [](int month, int day, int hour = 12) {
    // Noon by default; the hour is given where a case needs a time near midnight.
    return QDateTime(QDate(2024, month, day), QTime(hour, 0)).toMSecsSinceEpoch();
  };
  // Handed to the function in place of the clock's date, so the expected day counts stay true.
  const QDate today(2024, 3, 21);
  struct Due {
    // Without a due date the count runs from the bill's own date: from 1 March to the 21st is 20
    // days.
    std::optional<std::int64_t> due;
    const char* text;
    bool overdue;
  } dues[] = {{at(3, 10), "Overdue by 11 days", true},   {std::nullopt, "Overdue by 20 days", true},
              {at(3, 21, 0), "Due in 0 days", false},    {at(3, 21, 23), "Due in 0 days", false},
              {at(3, 20, 23), "Overdue by 1 days", true}, {at(4, 20), "Due in 30 days", false}};
  for (const auto& c : dues) {
    db::Txn_common_journal j;
    // The same for every case, so a result can differ through the due date alone.
    j.txn_date = at(3, 1);
    j.due_date = c.due;
    // Calendar days are counted, not hours: due at 0:00 or 23:00 on the 21st is 0 days, and due at
    // 23:00 on the 20th is already 1 day over.
    EXPECT_EQ(dueBy(j, today).text, c.text);
    EXPECT_EQ(dueBy(j, today).overdue, c.overdue);
  }
  // At the business's places, as the Outstanding beside the cell.
  EXPECT_EQ(payCellText(0, 2), "");
  // A zero shows as an empty cell, but an amount is padded to the business's places: 12 becomes
  // "12.00".
  EXPECT_EQ(payCellText(12, 2), "12.00");
  EXPECT_EQ(payCellText(12.55, 2), "12.55");
  EXPECT_EQ(payCellText(617.28, 3), "617.280");
  // A half goes up. Rounding ties to the even digit would give "1234" here.
  EXPECT_EQ(payCellText(1234.5, 0), "1235");
  struct Edit {
    const char* text;
    // No value means the text is not a number, which is kept apart from 0: an empty cell is an
    // amount of 0, and "12." is a number still being typed, while a lone "." is not.
    std::optional<double> amount;
  } edits[] = {{"", 0.0}, {"12.", 12.0}, {"12.0", 12.0}, {"12.50", 12.5}, {"617.20", 617.2},
               {"12.5", 12.5}, {"abc", std::nullopt}, {".", std::nullopt}, {"300", 300.0}};
  for (const auto& e : edits) EXPECT_EQ(payCellAmount(e.text), e.amount) << e.text;
}

// Joins a bloc, which loads lists and saves vouchers, to a form controller, which holds what was
// entered. Tests act on the controller, let the events run with settle(), and hand the voucher
// from save() to the bloc.
class Vouchers : public CashBankFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the account and the parties are added to what it sets
    // up.
    CashBankFixture::SetUp();
    bank = addAccount("BANK", "Current Account", "1201", 0);
    customer = addParty("Meera Stores", "Customer");
    vendor = addParty("Kiran Steel", "Vendor");
  }
  // A form opened as the given caller opens it, after its lists arrived.
  std::unique_ptr<VoucherFormController> open(VoucherFormBloc& bloc, VoucherOpening opening = {}) {
    auto c = std::make_unique<VoucherFormController>(&bloc, &metaData, std::move(opening));
    // The controller is also the connection's context, so Qt drops the connection when the form is
    // destroyed and the captured pointer is not used afterwards. Several forms may listen to one
    // bloc.
    QObject::connect(&bloc, &BlocBase::stateChanged, c.get(), [c = c.get()](const StatePtr& s) {
      if (auto* f = dynamic_cast<const voucherform::FetchedState*>(s.get())) c->onFetched(*f);
    });
    // Started after connecting, so the state that brings the lists is not missed.
    c->start();
    settle();
    return c;
  }
  void choose(VoucherFormController& c, const std::string& kindCode) {
    // Takes the kind from the form's own list. A code that is not offered there chooses nothing
    // and reports nothing.
    for (const auto& k : c.kinds)
      if (k.code == kindCode) c.chooseKind(k);
  }
  void setModuleSetting(const std::string& module, const char* key, Json value) {
    // Changes the metadata shared by the fixture's forms, so it must be called before the form it
    // is meant for is opened. The module must already have a setting.
    auto* row = metaData.moduleSetting(module);
    (*row->currentJson)[key] = std::move(value);
  }
  db::Cash_bank_account bank;
  db::Party customer, vendor;
};

TEST_F(Vouchers, ListsNumbersAndOpenDocumentsOfTheParty) {
  const auto inactive = addAccount("BANK", "Closed", "1202");
  // The account is stored first and then made inactive, so the status alone can keep it out of the
  // list.
  ASSERT_TRUE(ledger::AccountService::activeInactiveAccount(true, *inactive.ledger_uuid, *inactive.uuid).isSuccess);
  addDocument(vendor, "EXP", "E-1", 50, 1'711'000'000'000);
  // Added from last to first with rising dates, so the order P-1 to P-5 must come from sorting.
  // E-1 has the earliest date and is still expected after the bills.
  for (int i = 5; i >= 1; --i) addDocument(vendor, "PBL", "P-" + std::to_string(i), 100 * i, 1'711'000'000'000 + i);
  auto paid = addDocument(vendor, "PBL", "P-paid", 10);
  // The status is written straight to the table; a document with "TRPD" must not be offered for
  // payment.
  data::executeMultipleWrites({data::getUpdateQueryByField({{"txn_status", "TRPD"}}, "txn_uuid", *paid.txn_uuid,
                                                           db::Txn_common_journal::kTableName)});

  PaymentFormBloc bloc;
  bloc.add<voucherform::FetchBanksAndPartyChartOfAccount>();
  // Checked before settle(): the loading state is set as soon as the event is added, while the
  // lists come later.
  EXPECT_TRUE(bloc.is<voucherform::LoadingState>());
  settle();
  const auto& lists = *bloc.lists();
  std::vector<std::string> accounts;
  for (const auto& a : lists.cashBankAccounts) accounts.push_back(a.name.value_or(""));
  EXPECT_THAT(accounts, ElementsAre("Cash in Hand", "Current Account"));
  EXPECT_EQ(lists.parties.size(), 2u);
  // No payment is stored yet, so the highest number is 0 and the first voucher will take 1.
  EXPECT_EQ(lists.txnNumber.base_number, 0);
  // Accounts and parties have their own choices in the form, so their ledgers are left out of this
  // list.
  for (const auto& l : lists.ledgers) EXPECT_TRUE(l.is_bank == 0 && l.is_party == 0) << l.name.value_or("");

  struct Case {
    bool isAuto, bill, expense;
    std::vector<std::string> numbers;
    // In automatic mode the first three documents at most are ticked: 3 of 6, but 1 when there is
    // just one. Manual mode ticks none.
    int selected;
  } cases[] = {{true, true, true, {"P-1", "P-2", "P-3", "P-4", "P-5", "E-1"}, 3},
               {false, true, false, {"P-1", "P-2", "P-3", "P-4", "P-5"}, 0},
               {true, false, true, {"E-1"}, 1},
               {true, false, false, {}, 0}};
  for (const auto& c : cases) {
    bloc.add<voucherform::FetchPartyPurchaseInvoices>(*vendor.uuid, c.isAuto, c.bill, c.expense);
    settle();
    std::vector<std::string> numbers;
    int selected = 0;
    for (size_t i = 0; i < bloc.lists()->documents.size(); ++i) {
      const auto& d = bloc.lists()->documents[i];
      numbers.push_back(d.txnCommonJournal.txn_number.value_or(""));
      // A ticked document adds 1. The check below also demands that the ticks stand at the front
      // of the list.
      selected += d.selected;
      if (d.selected) {
        EXPECT_LT(i, 3u);
      }
    }
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(selected, c.selected);
  }
}

// Walks through the checks in their order, repairing one fault at a time, so each message proves
// that the checks before it passed. save() stores nothing; it returns either a message or the
// voucher.
TEST_F(Vouchers, PaymentChecksStopAtTheFirstFailure) {
  PaymentFormBloc bloc;
  auto c = open(bloc);
  // Gives the message of a refused save, and an empty text when a voucher was returned.
  auto first = [&] { auto r = c->save(); return std::holds_alternative<QString>(r) ? std::get<QString>(r) : QString(); };
  // A number made of zeros counts as no number.
  c->numberText = "00";
  EXPECT_EQ(first(), "Payment number cannot be empty");
  c->numberText = "PMT #1";
  EXPECT_EQ(first(), "Only / and - are allowed in payment number");
  c->numberText = "PMT/1";
  EXPECT_EQ(first(), "Please select payment account");
  c->chooseAccount(bloc.lists()->cashBankAccounts.back());
  EXPECT_EQ(first(), "Please select type");
  // This kind asks for a ledger account where the next one asks for a payee, so the message
  // changes with the kind.
  choose(*c, "POT");
  EXPECT_EQ(first(), "Please select an account");
  choose(*c, "PAB");
  EXPECT_EQ(first(), "Please select payee");
  // Stored before the payee is chosen, because that choice is what loads the documents.
  addDocument(vendor, "PBL", "P-1", 300);
  c->chooseParty({vendor.uuid, vendor.name});
  settle();
  EXPECT_EQ(first(), "Please enter amount");
  c->setAmountText("abc");
  settle();
  EXPECT_EQ(first(), "Please enter amount");
  c->editPayCell(0, "400");
  settle();
  // Written straight to the field, which skips the spreading: the cell still holds 400, so 350 -
  // 400 leaves -50 unadjusted.
  c->amountText = "350";
  EXPECT_EQ(first(), "Unadjusted Amount cannot be negative");
  c->setAmountText("350");  // spreads again: 300 on the bill, 50 unadjusted
  settle();
  EXPECT_EQ(first(), "");
  // An emptied cell pays 0, so nothing is left to settle although the amount is still entered.
  c->editPayCell(0, "");
  settle();
  EXPECT_EQ(first(), "No invoices selected to pay");
  // An advance has its own amount field, so the 350 entered above does not count and the amount is
  // asked for again.
  choose(*c, "PAD");
  EXPECT_EQ(first(), "Please select a place of supply");
  c->choosePlaceOfSupply(c->states.front());
  EXPECT_EQ(first(), "Please enter an amount greater than zero");
  c->setAdvanceAmountText("-5");
  EXPECT_EQ(first(), "Please enter an amount greater than zero");
  c->setAdvanceAmountText("1000");
  // The rate is asked for only once GST is switched on.
  c->setGst(true);
  EXPECT_EQ(first(), "Please select a gst rate");
}

TEST_F(Vouchers, AReceiptAgainstInvoicesSettlesThemAndKeepsTheFormOnADuplicate) {
  const auto a = addDocument(customer, "INV", "INV-1", 600, 1'711'000'000'000);
  const auto b = addDocument(customer, "INV", "INV-2", 300, 1'711'000'000'001);
  ReceiptFormBloc bloc;
  auto c = open(bloc, {.cashBankUuid = QString::fromStdString(*bank.uuid)});
  ASSERT_TRUE(c->account);
  EXPECT_EQ(c->account->uuid, bank.uuid);  // preset from the account card
  // Kept so that a second receipt can be given the same number.
  const QString firstNumber = c->numberText;
  choose(*c, "RAB");
  c->chooseParty({customer.uuid, customer.name});
  settle();
  ASSERT_EQ(c->documents()->size(), 2u);
  // 600 and 300 settle both invoices, and the remaining 100 is saved as the voucher's adjustment.
  c->setAmountText("1000");
  settle();
  EXPECT_EQ(amounts(*c->documents()), (std::vector<double>{600, 300}));
  EXPECT_EQ(c->unadjustedAmount(), 100);
  // std::get throws if save() returned a message, so a refused voucher fails the test at this
  // point.
  auto voucher = std::get<TxnReceiptPaymentDetail>(c->save());
  EXPECT_EQ(voucher.adjustmentAmount, 100);
  // The proposed number was left as it stood, so the voucher takes the next number after the
  // highest one stored.
  EXPECT_EQ(voucher.baseTxnNumber, bloc.lists()->txnNumber.base_number + 1);
  EXPECT_EQ(voucher.receiptsPayments.size(), 2u);
  const Json map = voucher.toMap();
  EXPECT_EQ(map["module_type"], "RCP");
  EXPECT_EQ(map["bank_ledger_uuid"], *bank.ledger_uuid);
  EXPECT_EQ(map["party_uuid"], *customer.uuid);
  EXPECT_TRUE(map["account_uuid"].is_null());
  bloc.add<voucherform::GenerateReceipt>(voucher);
  settle();
  ASSERT_TRUE(bloc.is<voucherform::SavedState>());
  for (const auto& [doc, status] : {std::pair{a, "TRPD"}, std::pair{b, "TRPD"}}) {
    // Read again from the database, as `a` and `b` are copies from before the receipt.
    auto stored = db::Txn_common_journal().select().txn_uuid().equals(*doc.txn_uuid).toSingleOrDefault();
    EXPECT_EQ(stored.balance_due, 0.0);
    EXPECT_EQ(stored.txn_status, status);
  }

  // The same number again: the receipt form stays with everything entered and the message.
  auto again = open(bloc);
  // The form now proposes a later number, so typing the old one counts as changing it.
  again->numberText = firstNumber;
  again->chooseAccount(bloc.lists()->cashBankAccounts.back());
  choose(*again, "RAC");
  again->chooseParty({customer.uuid, customer.name});
  settle();
  again->setAmountText("75");
  settle();
  auto onAccount = std::get<TxnReceiptPaymentDetail>(again->save());
  EXPECT_EQ(onAccount.adjustmentAmount, 0);  // receipts other than against invoices adjust nothing
  EXPECT_EQ(onAccount.baseTxnNumber, again->baseNumber);  // a changed number keeps the current maximum
  EXPECT_EQ(again->baseNumber, 1);
  bloc.add<voucherform::GenerateReceipt>(onAccount);
  settle();
  // A duplicate comes back as a fetched state with a message and not as an error state, which is
  // why the form and its entries remain.
  auto fetched = std::dynamic_pointer_cast<const voucherform::FetchedState>(bloc.state());
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->message, "Receipt already exists with same number");
  EXPECT_EQ(again->amountText, "75");
  EXPECT_EQ(again->saveButtonText(), "Save");

  // A payment's failure replaces the form by the message instead.
  PaymentFormBloc payments;
  auto pay = open(payments);
  pay->chooseAccount(payments.lists()->cashBankAccounts.back());
  choose(*pay, "PAC");
  pay->chooseParty({vendor.uuid, vendor.name});
  settle();
  pay->setAmountText("10");
  settle();
  auto detail = std::get<TxnReceiptPaymentDetail>(pay->save());
  // Removed after the form's checks have passed, so the failure arises in saving and not in the
  // form.
  detail.bankLedgerUuid.reset();
  payments.add<voucherform::GeneratePayment>(detail);
  settle();
  EXPECT_TRUE(payments.is<voucherform::ErrorState>());
}

TEST_F(Vouchers, AutoManualAndAdjustAllSelectDocuments) {
  for (int i = 1; i <= 5; ++i) addDocument(vendor, "PBL", "P-" + std::to_string(i), 100, 1'711'000'000'000 + i);
  // Set before the form opens. "Both" offers the two modes and starts in the automatic one.
  setModuleSetting("PMT", "adjustType", "Both");
  PaymentFormBloc bloc;
  auto c = open(bloc);
  EXPECT_TRUE(c->isAuto && c->showAuto && c->showManual);
  c->chooseAccount(bloc.lists()->cashBankAccounts.back());
  choose(*c, "PAB");
  c->chooseParty({vendor.uuid, vendor.name});
  settle();
  c->setAmountText("250");
  settle();
  EXPECT_EQ(amounts(*c->documents()), (std::vector<double>{100, 100, 50, 0, 0}));
  // Switching to manual drops the ticks but not the amount, so going back to automatic spreads the
  // same 250 again.
  c->chooseManual();
  settle();
  EXPECT_EQ(c->selectedCount(), 0);
  c->chooseAuto();
  settle();
  EXPECT_EQ(c->selectedCount(), 3);
  EXPECT_EQ(amounts(*c->documents()), (std::vector<double>{100, 100, 50, 0, 0}));
  // Goes beyond the three documents of automatic mode; switching it off returns to those three.
  c->setAdjustAll(true);
  settle();
  EXPECT_EQ(c->selectedCount(), 5);
  EXPECT_EQ(c->totalOutstanding(), 500);
  c->setAdjustAll(false);
  settle();
  EXPECT_EQ(c->selectedCount(), 3);

  // Editing a pay cell keeps the others and is overwritten by the next spreading.
  c->setAmountText("1000");
  settle();
  // The cells then hold 100, 25 and 100, so 775 of the 1000 is left over; the 75 taken from this
  // cell does not move to another document.
  c->editPayCell(1, "25");
  settle();
  EXPECT_EQ(amounts(*c->documents()), (std::vector<double>{100, 25, 100, 0, 0}));
  EXPECT_EQ(c->unadjustedAmount(), 775);
  c->setAmountText("1000");
  settle();
  EXPECT_EQ(amounts(*c->documents()), (std::vector<double>{100, 100, 100, 0, 0}));

  // The adjustment settings decide the mode a form starts in.
  for (const auto& [type, isAuto, showAuto, showManual] :
       {std::tuple{"Manual", false, false, true}, std::tuple{"Auto", true, true, false}}) {
    // Changed before each form is opened; the form `c`, opened under "Both", is not looked at
    // again.
    setModuleSetting("PMT", "adjustType", type);
    auto f = open(bloc);
    EXPECT_EQ(f->isAuto, isAuto) << type;
    EXPECT_EQ(f->showAuto, showAuto) << type;
    EXPECT_EQ(f->showManual, showManual) << type;
  }
}

// Moves from "PAD" to "PAC" to "POT". The first change drops the advance's place of supply, GST
// and amounts but keeps the party; the second drops the party too, as that kind is paid to a
// ledger.
TEST_F(Vouchers, KindChangesClearWhatTheNewKindDoesNotUse) {
  PaymentFormBloc bloc;
  auto c = open(bloc);
  choose(*c, "PAD");
  c->choosePlaceOfSupply(c->states.front());
  c->setGst(true);
  c->chooseGstRate(c->gstRates.back());
  c->setAdvanceAmountText("1000");
  // The tax follows from the advance and the rate: at a rate of 18, an advance of 1000 gives 180.
  EXPECT_EQ(c->gstAmountText.toDouble(), 1000 * c->gstRates.back().rate.value_or(0) / 100);
  c->chooseParty({vendor.uuid, vendor.name});
  choose(*c, "PAC");
  EXPECT_FALSE(c->placeOfSupply || c->gstRate || c->isGst);
  EXPECT_TRUE(c->advanceAmountText.isEmpty() && c->gstAmountText.isEmpty());
  EXPECT_TRUE(c->party);
  choose(*c, "POT");
  EXPECT_FALSE(c->party);
  c->chooseLedger(bloc.lists()->ledgers.front());
  c->chooseAccount(bloc.lists()->cashBankAccounts.back());
  c->setAmountText("40");
  settle();
  const Json map = std::get<TxnReceiptPaymentDetail>(c->save()).toMap();
  EXPECT_EQ(map["account_uuid"], *bloc.lists()->ledgers.front().uuid);
  // With no party chosen, the ledger's uuid is saved in both places.
  EXPECT_EQ(map["party_uuid"], map["account_uuid"]);
  EXPECT_EQ(map["base_txn_number"], 1);
}

TEST_F(Vouchers, AStoredAdvanceOpensWithItsGstEvenWhenTheSettingIsOff) {
  PaymentFormBloc bloc;
  auto c = open(bloc);
  c->chooseAccount(bloc.lists()->cashBankAccounts.back());
  choose(*c, "PAD");
  c->chooseParty({vendor.uuid, vendor.name});
  // Not the first state, so a form that fell back to the first one on reopening would be caught.
  c->choosePlaceOfSupply(c->states[3]);
  c->setGst(true);
  c->chooseGstRate(c->gstRates.back());
  c->setAdvanceAmountText("1000");
  bloc.add<voucherform::GeneratePayment>(std::get<TxnReceiptPaymentDetail>(c->save()));
  settle();
  ASSERT_TRUE(bloc.is<voucherform::SavedState>());

  // Switched off after the advance was stored, so the reopened form must take GST from the voucher
  // and not from the setting.
  setModuleSetting("PMT", "gstAdvance", false);
  PaymentReceiptDetail stored;
  // The module is enough to find it, as this is the one payment the test has stored.
  stored.journal = db::Txn_common_journal().select().module_type().equals("PMT").toSingleOrDefault();
  stored.paymentDetail =
      db::Txn_bank_payment_receipt().select().txn_uuid().equals(*stored.journal.txn_uuid).toSingleOrDefault();
  auto edit = open(bloc, {.voucher = stored});
  EXPECT_TRUE(edit->isEdit && edit->editApplied);
  // Switched on for this form although the module's setting is off; otherwise the stored tax could
  // not be shown or edited.
  EXPECT_TRUE(edit->settings.gstAdvance);
  EXPECT_TRUE(edit->isGst);
  EXPECT_EQ(edit->gstRate->uuid, c->gstRates.back().uuid);
  EXPECT_EQ(edit->placeOfSupply->stateCode, c->states[3].stateCode);
  EXPECT_EQ(edit->advanceAmountText, "1000.00");
  EXPECT_EQ(edit->party->uuid, vendor.uuid);
  EXPECT_EQ(edit->account->uuid, bank.uuid);
  const auto again = std::get<TxnReceiptPaymentDetail>(edit->save());
  // Saving an edit keeps the voucher's uuid and its base number, so it stands for the same voucher
  // and takes no new number.
  EXPECT_EQ(again.txnUuid, stored.journal.txn_uuid);
  EXPECT_EQ(again.baseTxnNumber, stored.journal.base_txn_number);
}

TEST_F(Vouchers, APartyPresetChoosesItsKindAndLoadsItsDocuments) {
  addDocument(customer, "INV", "INV-9", 90);
  ReceiptFormBloc bloc;
  // No further choice is made: the presets alone must choose the kind and the party and load the
  // party's open invoices.
  auto c = open(bloc, {.kindCode = "RAB", .partyUuid = QString::fromStdString(*customer.uuid)});
  ASSERT_TRUE(c->kind && c->party);
  EXPECT_EQ(c->kind->code, "RAB");
  ASSERT_EQ(c->documents()->size(), 1u);
  // An unknown kind is ignored without losing the party that came with it.
  auto unknown = open(bloc, {.kindCode = "XYZ", .partyUuid = QString::fromStdString(*customer.uuid)});
  EXPECT_FALSE(unknown->kind);
  EXPECT_TRUE(unknown->party);
}

TEST_F(Vouchers, TheBillScreenSearchesSelectsAndEditsItsCopy) {
  // The screens and the test share these documents through the pointer, so a tick or an edit can
  // be read here at once.
  auto docs = std::make_shared<Documents>(documentsDue({100, 200, 300}, {true, false, true}));
  (*docs)[0].amount = 100;
  (*docs)[1].txnCommonJournal.txn_number = "XB-1";
  AddBill fixed(docs, false, false, 2);
  fixed.toggle(0);
  EXPECT_TRUE((*docs)[0].selected);  // not selectable: nothing changes
  AddBill bill(docs, true, true, 2);
  bill.search("xb");
  // The result holds positions in the whole list, not copies of the documents.
  ASSERT_EQ(bill.shownDocuments(), std::vector<size_t>{1});
  // Takes a position among the shown documents: with the search on "xb", position 0 is the
  // document at index 1.
  bill.toggle(0);
  EXPECT_TRUE((*docs)[1].selected);
  bill.search("nothing");
  EXPECT_TRUE(bill.shownDocuments().empty());
  bill.search("");
  EXPECT_EQ(bill.shownDocuments().size(), 3u);
  // With the search emptied, shown and stored positions agree again, so this is the first
  // document.
  bill.toggle(0);
  EXPECT_FALSE((*docs)[0].selected);
  EXPECT_EQ((*docs)[0].amount, 0);  // a tick resets the amount
  bill.editAmount(2, "12.5");
  // The same figure with one more digit must leave the amount at 12.5.
  bill.editAmount(2, "12.50");
  EXPECT_EQ((*docs)[2].amount, 12.5);
  bill.editAmount(2, "12.");  // the last figures taken away: what the cell shows
  EXPECT_EQ((*docs)[2].amount, 12);
  // An emptied cell sets the amount to 0 and does not keep the last figure.
  bill.editAmount(2, "");
  EXPECT_EQ((*docs)[2].amount, 0);
}

}  // namespace
}  // namespace kv::app::cashbank::test
