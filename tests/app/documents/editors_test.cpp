// The document editors as their controllers run them against a real business: what they open
// with, the order of their save checks with each type's messages, the number base, the status,
// edits of stored documents and what reaches the transaction engine.
#include <functional>

#include "app/documents/documents_fixture.h"
#include "db/records.h"
#include "editor/line_items_controller.h"

namespace kv::app::documents {
namespace {

using test::DocumentsTest;

// GoogleTest builds a new fixture for each test, so metaData, messages and the session start
// afresh every time. Within one test the store is shared by all editors opened there, and
// storedHeader expects exactly one document of the module it is asked for.
class EditorsTest : public DocumentsTest {};

// A step of a save-check sequence: a change to the form, then the message the save shows.
struct Step {
  // Applied to the same open editor as the steps before it, so changes add up: a step supplies
  // just what the previous refusal asked for.
  std::function<void(DocumentEditorController&)> change;
  std::string message;
};

// Sets the name alone, as if typed, without choosing a stored party; that is enough for the party
// check of every type tested here.
void party(DocumentEditorController& e) { e.header->partyNameController.set("Acme Traders"); }
// Replaces whatever lines the form holds, so it also clears away a bad line left by an earlier
// step. The document then totals 2 × 100 = 200 with no GST, the figure the receipt and status
// tests count on.
void lines(DocumentEditorController& e) { DocumentsTest::setLine(e, DocumentsTest::line("Steel Bottle", 2, 100)); }
// Midnight of the day in local time, as milliseconds since the epoch, the form in which the date
// fields below are assigned.
std::int64_t day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)).toMSecsSinceEpoch(); }

// The code both picks the editor to open and finds the stored header afterwards, so each code may
// appear in just one case.
struct SaveCase {
  std::string moduleCode;
  // Runs once, after the editor has opened and before the first step. It switches on optional
  // fields, which makes the save check them.
  std::function<void(DocumentEditorController&)> prepare;  // settings the case relies on
  std::vector<Step> steps;
};

// Each type keeps one editor through all its steps, so a refused save must also leave the form
// able to be saved again. Since a step changes one thing and the message moves on to the next
// check, the sequence pins the order of the checks and not just their wording. Cases that begin
// with the party skip the message for a missing one.
TEST_F(EditorsTest, EachTypeChecksItsFormInOrderThenSaves) {
  auto none = [](DocumentEditorController&) {};
  // The static_casts in the steps hold only while the module code of the case opens that
  // controller type; change the two together.
  const std::vector<SaveCase> cases = {
      {"INV", none,
       {{none, "Please select a customer"},
        {party, "Please add items to sale"},
        {lines, "Sales Invoice saved successfully"}}},
      {"SOR", [](auto& e) { e.settings.expireOn = true; },
       {{none, "Please select a customer"},
        {party, "Please select a expiry date"},
        {[](auto& e) { static_cast<AddSalesOrderController&>(e).section->saleOrder.expriy_date = day(2030, 1, 1); },
         "Please select a conversion type"},
        {[](auto& e) { static_cast<AddSalesOrderController&>(e).section->chooseConversionType(0); },
         "Please add items to Sale"},
        {lines, "Sales Order saved successfully"}}},
      {"SQU", [](auto& e) { e.settings.expireOn = true; },
       {{party, "Please select a expriy date"},
        {[](auto& e) { static_cast<AddSalesQuotationController&>(e).section->salesQuotation.expriy_date = day(2030, 1, 1); },
         "Please add items to Sale"},
        {lines, "Sales Quotation saved successfully"}}},
      // The consignee comes first, then the challan type, before the lines.
      {"SDC", none,
       {{none, "Please select a consignee"},
        {party, "Please select a Challan Type"},
        {[](auto& e) { static_cast<AddSalesDeliveryChallanController&>(e).section->chooseChallanType(0); },
         "Please add items to sale"},
        {lines, "Sales Delivery Challan saved successfully"}}},
      {"SCN", none,
       {{party, "Please add items to sale"}, {lines, "Sales Credit Note saved successfully"}}},
      {"SDN", none,
       {{party, "Please add items to sale"}, {lines, "Sales Debit Note saved successfully"}}},
      // The expense: the party first, then the presence of lines.
      {"EXP", none,
       {{none, "Please select a party"},
        {party, "Please add expenses"},
        {lines, "Expense saved successfully"}}},
      // The purchase invoice checks the vendor's bank details last.
      {"PBL", [](auto& e) { e.settings.bankDetail = true; },
       {{none, "Please select a vendor"},
        {party, "Please add items to purchase"},
        {[](auto& e) {
           // The lines go in along with the switch because the line check comes first; without
           // them the save would stop there and never reach the bank details, which are still
           // blank at this step.
           lines(e);
           e.bankSection->onSwitchChanged(true);
         },
         "Please select bank name"},
        {[](auto& e) {
           // Everything but the IFSC code is acceptable here. This code and the accepted one in
           // the next step both have 11 characters and lower-case letters, so neither length nor
           // case is the cause: they part at the fifth character, 1 here and 0 there, and an IFSC
           // code has a zero in that place.
           e.bankSection->editField("bank_name", "State Bank");
           e.bankSection->editField("account_holder_name", "Acme");
           e.bankSection->editField("account_number", "123456");
           e.bankSection->editField("ifsc_code", "sbin1234567");
         },
         "Invalid IFSC Code"},
        {[](auto& e) { e.bankSection->editField("ifsc_code", "sbin0123456"); }, "Purchase Invoice saved successfully"}}},
      // The order: conversion type, then the valid-till and delivery dates, then lines at all.
      {"POR",
       [](auto& e) {
         // Both dates are demanded only because these switches are on; with them off an order
         // saves without either, as the test of unset dates shows.
         e.settings.validTill = true;
         e.settings.deliveryDate = true;
       },
       {{party, "Please select a conversion type"},
        {[](auto& e) { static_cast<AddPurchaseOrderController&>(e).section->chooseConversionType(1); },
         "Please select a valid till"},
        {[](auto& e) { static_cast<AddPurchaseOrderController&>(e).section->purchaseOrder.valid_till = day(2030, 1, 1); },
         "Please select a delivery date"},
        // Only the untouched empty line: nothing to save.
        {[](auto& e) { static_cast<AddPurchaseOrderController&>(e).section->purchaseOrder.delivery_date = day(2030, 2, 1); },
         "Please add items to purchase"},
        // A priced line without an item is refused with the editor's message, not the engine's.
        {[](auto& e) { DocumentsTest::setLine(e, DocumentsTest::line("", 1, 10)); }, "Please add items to purchase"},
        {lines, "Purchase Order saved successfully"}}},
      {"PCN", none,
       {{none, "Please select a vendor"}, {party, "Please add items to Purchase"}, {lines, "Purchase Credit Note saved successfully"}}},
      {"PDN", none, {{party, "Please add items to Purchase"}, {lines, "Purchase Debit Note saved successfully"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moduleCode);
    auto e = open(c.moduleCode);
    // Stops the whole test, not just this case, since the steps would work on a form that never
    // loaded.
    ASSERT_TRUE(e->isLoaded) << e->loadError.toStdString();
    c.prepare(*e);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      SCOPED_TRACE(k);
      c.steps[k].change(*e);
      // saveAndSettle clears the kept messages before it saves, so a message left from the
      // previous step cannot satisfy this one.
      EXPECT_EQ(saveAndSettle(*e), c.steps[k].message);
    }
    // Also proves that the refused saves stored nothing, because storedHeader fails on more than
    // one row.
    const auto stored = storedHeader(c.moduleCode);
    EXPECT_EQ(stored.base_txn_number, 1);  // the suggested number was kept, once
  }
}

// Two rules are told apart: a line nobody touched is dropped silently, while a priced line without
// an item refuses the whole document, even when a good line follows it.
TEST_F(EditorsTest, UntouchedLinesStayOutAndLinesWithoutAnItemAreRefused) {
  struct Case {
    const char* what;
    std::function<void(DocumentEditorController&)> lines;  // after the desktop's empty first line
    std::string message;
    // Line rows this case adds to the store; 0 also means that no document may be stored.
    size_t storedLines;
  };
  const std::vector<Case> cases = {
      {"the empty first line and a filled second",
       [](auto& e) {
         // This line goes in through addItem and not through setLine, which would have filled in
         // the default ledger, so the account has to be given here.
         auto filled = DocumentsTest::line("Steel Bottle", 2, 100);
         filled.account_uuid = DocumentsTest::defaultLedger(*e.metaDataBloc, "INV");
         // Index -1 appends, which keeps the empty first line in place; index 0 would overwrite
         // it.
         e.lines->addItem(filled, -1);
       },
       "Sales Invoice saved successfully", 1},
      {"a filled line and a blank one added after it",
       [](auto& e) {
         DocumentsTest::setLine(e, DocumentsTest::line("Steel Bottle", 2, 100));
         // Inserted at index 1, behind the filled line, so that a blank line at the end is covered
         // as well as one at the start.
         e.lines->insertItem(editor::emptyLine(), 1);
       },
       "Sales Invoice saved successfully", 1},
      {"a priced line without an item", [](auto& e) { DocumentsTest::setLine(e, DocumentsTest::line("", 1, 10)); },
       "Please add items to sale", 0},
      {"a named line after one without an item",
       [](auto& e) {
         DocumentsTest::setLine(e, DocumentsTest::line("", 1, 10));
         // The good line must not rescue the document: storing it alone would silently lose the 10
         // priced on the nameless line.
         e.lines->addItem(DocumentsTest::line("Steel Bottle", 2, 100), -1);
       },
       "Please add items to sale", 0},
      {"only blank lines", [](auto& e) { e.lines->insertItem(editor::emptyLine(), 1); }, "Please add items to sale", 0},
  };
  // Running totals, because the cases share one store. The first two cases bring both to 2, and
  // the three refusals after them must leave both at 2.
  size_t documents = 0, storedLines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = open("INV");
    ASSERT_TRUE(e->isLoaded) << e->loadError.toStdString();
    party(*e);
    // The cases count on an empty line at index 0, so one is added if the editor opened without
    // it.
    if (e->lines->lineItems->empty()) e->lines->insertItem(editor::emptyLine(), 0);  // as on a desktop
    c.lines(*e);
    EXPECT_EQ(saveAndSettle(*e), c.message);
    if (c.storedLines > 0) ++documents;
    storedLines += c.storedLines;
    const auto headers = db::Txn_common_journal().select().module_type().equals("INV").toList();
    EXPECT_EQ(headers.size(), documents);
    // Counts the line rows of every stored invoice, so a blank line written with an earlier
    // document would show up as a surplus.
    size_t lineRows = 0;
    for (const auto& h : headers)
      lineRows += static_cast<size_t>(db::Txn_common_line_item().select().txn_uuid().equals(*h.txn_uuid).toCount());
    EXPECT_EQ(lineRows, storedLines);
  }
}

// Each of the first three cases overruns a single limit by one character: 65 for the IRN, 13 for
// the e-way bill, 16 for the acknowledgement. The last case sits exactly on 64, 12 and 15 and must
// be stored uncut, which proves the limits inclusive.
TEST_F(EditorsTest, EInvoiceReferencesAreStoredWholeOrRefused) {
  // The parentheses matter: with braces this would be a string of two characters and not 64 times
  // the letter a.
  const std::string irn(64, 'a');
  struct Case {
    std::string eway, irn, ack;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"123456789012", irn + "b", "123456789012345", "IRN Number cannot be longer than 64 characters"},
      {"1234567890123", irn, "123456789012345", "E-Way Bill No. cannot be longer than 12 characters"},
      {"123456789012", irn, "1234567890123456", "Ack. Number cannot be longer than 15 characters"},
      {"123456789012", irn, "123456789012345", "Sales Invoice saved successfully"},
  };
  auto e = open("INV");
  party(*e);
  lines(*e);
  // A reference into the open editor, written to directly, so the lengths are tested where the
  // save checks them and not in an input field.
  auto& invoice = static_cast<AddSaleInvoiceController&>(*e).section->saleInvoice;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // All three are set in every round, which takes back the overlong value of the round before.
    invoice.eway_bill_number = c.eway;
    invoice.irn_number = c.irn;
    invoice.ack_number = c.ack;
    EXPECT_EQ(saveAndSettle(*e), c.message);
  }
  // One row means that the three refused saves left nothing behind.
  const auto stored = db::Txn_sales_invoice().select().toList();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front().irn_number, irn);
  EXPECT_EQ(stored.front().eway_bill_number, "123456789012");
  EXPECT_EQ(stored.front().ack_number, "123456789012345");

  // Notes check the same references.
  auto note = open("SCN");
  party(*note);
  lines(*note);
  static_cast<NoteEditorController&>(*note).section->debitCreditNote.irn_number = irn + "b";
  EXPECT_EQ(saveAndSettle(*note), "IRN Number cannot be longer than 64 characters");
}

// A save the database refuses shows the editor's plain message, however much the database's
// text reads like a sentence (the engine's own refusals, such as a used number, are shown as they
// are: see the number test).
TEST_F(EditorsTest, ASaveTheDatabaseRefusesShowsThePlainMessage) {
  // The trigger aborts every insert into the journal table, so the form passes its own checks and
  // the failure comes from the database. It stays in force for both modules, and its text must not
  // reach the user.
  db::RE_ZARIRAROdb().executeWrite(
      {"CREATE TRIGGER closed_books BEFORE INSERT ON txn_common_journal BEGIN SELECT RAISE(ABORT, 'Books are closed'); END",
       {}});
  for (const char* module : {"INV", "PBL"}) {
    SCOPED_TRACE(module);
    auto e = open(module);
    party(*e);
    lines(*e);
    EXPECT_EQ(saveAndSettle(*e), "The document could not be saved. Please try again.");
    EXPECT_FALSE(e->isLoading());  // back to the form
    // The failed save must leave no header behind.
    EXPECT_EQ(db::Txn_common_journal().select().module_type().equals(module).toCount(), 0);
  }
}

// All documents total 200. With nothing received the status is TRAP, with 200 received it is TRPD,
// and with 50 received 150 stays due and it is TRPP.
TEST_F(EditorsTest, StatusFollowsTheBalanceOnlyWhereTheTypeTakesReceipts) {
  struct Case {
    std::string moduleCode;
    bool cash;
    // Without a value no receipt row is chosen at all, which differs from a row with an amount of
    // 0.
    std::optional<double> received;  // on a document of 200
    std::string status;
  };
  const std::vector<Case> cases = {
      {"INV", false, std::nullopt, "TRAP"}, {"SCN", true, 200.0, "TRPD"}, {"PBL", true, 50.0, "TRPP"},
      {"EXP", true, 200.0, "TRPD"},         {"SOR", false, std::nullopt, "TRAP"}, {"POR", false, std::nullopt, "TRAP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moduleCode);
    auto e = open(c.moduleCode);
    // Needed for the purchase invoice: a cash document with 150 still due is refused unless part
    // payment is allowed.
    e->settings.partialPayment = true;
    party(*e);
    lines(*e);
    // Orders are refused without a conversion type; for the other types the cast gives null and
    // the line does nothing.
    if (auto* order = dynamic_cast<AddSalesOrderController*>(e.get())) order->section->chooseConversionType(0);
    if (auto* order = dynamic_cast<AddPurchaseOrderController*>(e.get())) order->section->chooseConversionType(0);
    if (c.cash) e->header->changeCreditCashTab(true);
    if (c.received) e->header->chooseReceiptAccount(0, e->header->accounts.at(1), QString::number(*c.received));
    EXPECT_NE(saveAndSettle(*e).find("saved successfully"), std::string::npos) << messages.back();
    EXPECT_EQ(storedHeader(c.moduleCode).txn_status, c.status);
  }
}

// One invoice is taken through the receipt rules in turn, each refusal leaving the form as it was,
// until an amount fits.
TEST_F(EditorsTest, ReceiptRulesOfCashDocuments) {
  auto e = open("INV");
  party(*e);
  lines(*e);  // 200.00
  e->header->changeCreditCashTab(true);
  e->settings.partialPayment = false;
  // Nothing has been received, so the full 200 is due, which a cash document may not leave open
  // while part payment is off.
  EXPECT_EQ(saveAndSettle(*e), "Balance due should be zero in case of cash payment");
  // Allowing part payment lifts the zero-balance rule, but a cash document still needs some amount
  // received.
  e->settings.partialPayment = true;
  EXPECT_EQ(saveAndSettle(*e), "Enter some amount for each bank selected");
  // A row whose amount is 0 is refused before the balance rules.
  e->header->chooseReceiptAccount(0, e->header->accounts.at(1), "");
  EXPECT_EQ(saveAndSettle(*e), "Please Enter Amount");
  // 200 - 250 leaves -50, which is refused even with part payment on; the 120 that follows leaves
  // 80 and is accepted.
  e->header->changeReceiptAmount(0, "250");
  EXPECT_EQ(saveAndSettle(*e), "Balance due cannot be negative");
  e->header->changeReceiptAmount(0, "120");
  EXPECT_EQ(saveAndSettle(*e), "Sales Invoice saved successfully");
  const auto stored = storedHeader("INV");
  EXPECT_EQ(stored.txn_status, "TRPP");
  EXPECT_DOUBLE_EQ(stored.balance_due.value_or(-1), 80.0);
  EXPECT_EQ(stored.due_date, stored.txn_date);  // an empty due date becomes the document date
  // The receipt is stored as a document of its own under RCP. A single one shows that the refused
  // attempts created none.
  EXPECT_EQ(db::Txn_common_journal().select().module_type().equals("RCP").toCount(), 1);

  // The expense leaves a payment row of 0 out instead of refusing it.
  auto x = open("EXP");
  party(*x);
  lines(*x);
  // The empty text counts as an amount of 0. The expense is saved all the same, and no PMT
  // document may come from that row.
  x->header->chooseReceiptAccount(0, x->header->accounts.at(1), "");
  EXPECT_EQ(saveAndSettle(*x), "Expense saved successfully");
  EXPECT_EQ(db::Txn_common_journal().select().module_type().equals("PMT").toCount(), 0);
}

// The base is raised by one for a document that keeps its suggested number and left as it was for
// a number the user changed. Attempts do not count: however often a save is refused, the raise
// happens once.
TEST_F(EditorsTest, TheNumberBaseMovesOnOnceAndOnlyForTheSuggestedNumber) {
  auto first = open("INV");
  // Copied before any save, so the later comparisons rest on the value the editor opened with.
  const auto suggested = first->txnNumber;
  // A refused save sets the base; a second attempt does not raise it again.
  EXPECT_EQ(saveAndSettle(*first), "Please select a customer");
  // The base is already raised although the save stopped at the missing customer.
  EXPECT_EQ(first->header->journal.base_txn_number, suggested.base_number + 1);
  party(*first);
  lines(*first);
  EXPECT_EQ(saveAndSettle(*first), "Sales Invoice saved successfully");
  EXPECT_EQ(storedHeader("INV").base_txn_number, suggested.base_number + 1);

  // A changed number keeps the base it was suggested with; a used number is refused.
  auto second = open("INV");
  party(*second);
  lines(*second);
  // Takes the number the first invoice was stored with, to provoke the engine's refusal, which
  // unlike a database error is shown in its own words.
  second->header->journal.txn_number = first->header->journal.txn_number;
  EXPECT_EQ(saveAndSettle(*second), "Sales Invoice already exists with same txn number");
  EXPECT_FALSE(second->isLoading());  // back to the form
  second->header->journal.txn_number = "A/7";
  EXPECT_EQ(saveAndSettle(*second), "Sales Invoice saved successfully");
  auto a7 = db::Txn_common_journal().select().txn_number().equals("A/7").toSingle();
  ASSERT_TRUE(a7);
  // No + 1 here: A/7 was typed in, so the base stays where the suggestion had it.
  EXPECT_EQ(a7->base_txn_number, second->txnNumber.base_number);
}

// With 50 of 200 paid, the invoice must come back with its party, vendor bill number, line and
// payment, and saving it again must update the same document.
TEST_F(EditorsTest, AStoredDocumentOpensAsStoredAndIsUpdated) {
  auto e = open("PBL");
  party(*e);
  lines(*e);
  e->settings.partialPayment = true;
  e->header->changeCreditCashTab(true);
  e->header->chooseReceiptAccount(0, e->header->accounts.at(1), "50");
  auto* pbl = static_cast<AddPurchaseInvoiceController*>(e.get());
  pbl->section->purchaseInvoice.vendor_bill_number = "VB-9";
  ASSERT_EQ(saveAndSettle(*e), "Purchase Invoice saved successfully");
  const auto stored = storedHeader("PBL");

  auto again = open("PBL", stored.txn_uuid);
  ASSERT_TRUE(again->isLoaded) << again->loadError.toStdString();
  // A payment already rests on this balance, so it is locked, and the editor and its header
  // section must agree on that.
  EXPECT_FALSE(again->canEditBalance);  // part paid
  EXPECT_FALSE(again->header->canEditBalance);
  EXPECT_EQ(again->header->journal.txn_number, stored.txn_number);
  EXPECT_EQ(again->header->partyNameController(), "Acme Traders");
  EXPECT_EQ(static_cast<AddPurchaseInvoiceController&>(*again).section->purchaseInvoice.vendor_bill_number, "VB-9");
  EXPECT_DOUBLE_EQ(again->header->amountPaid, 50.0);
  ASSERT_EQ(again->lines->lineItems->size(), 1u);
  EXPECT_EQ(saveAndSettle(*again), "Purchase Invoice updated successfully");
  // storedHeader also fails if the second save added a document instead of updating the first.
  EXPECT_EQ(storedHeader("PBL").base_txn_number, stored.base_txn_number);  // not renumbered
}

TEST_F(EditorsTest, ExpenseGstChoiceEmptiesTheLinesUnlessLocked) {
  auto e = open("EXP");
  auto& x = static_cast<AddExpenseController&>(*e);
  EXPECT_TRUE(x.isGst);
  // Put in first so that there is something for the switch to empty.
  lines(x);
  x.switchGst(false);
  EXPECT_FALSE(x.isGst);
  EXPECT_TRUE(x.lines->lineItems->empty());
  EXPECT_DOUBLE_EQ(x.lines->totalAmount, 0);
  party(x);
  // The switch removed the lines, so the form needs them again before it can be saved.
  lines(x);
  ASSERT_EQ(saveAndSettle(x), "Expense saved successfully");
  EXPECT_EQ(db::Txn_expense().select().toList().front().is_gst_expense, 0);

  // Reopened part paid: the choice is kept and cannot change.
  auto stored = storedHeader("EXP");
  // Sets the part-paid status directly in the stored header, without making a payment, because the
  // lock on reopening is what is tested.
  data::executeMultipleWrites(
      {data::getUpdateQueryByField(Json{{"txn_status", "TRPP"}}, "txn_uuid", *stored.txn_uuid, "txn_common_journal")});
  auto again = open("EXP", stored.txn_uuid);
  auto& y = static_cast<AddExpenseController&>(*again);
  EXPECT_FALSE(y.isGst);
  // The list gathers the messages of every editor opened in the test; it is cleared so that the
  // comparison below sees just this refusal.
  messages.clear();
  y.switchGst(true);
  EXPECT_EQ(messages, std::vector<std::string>{"Cannot change gst type once payment is maid"});
  EXPECT_FALSE(y.isGst);
  // A refused switch must not empty the lines as an allowed one does.
  EXPECT_EQ(y.lines->lineItems->size(), 1u);
}

// Notes share one controller type, so the module has to come from the kind the editor was opened
// with. The with-item choice starts on and is turned off here, so a reopened note that fell back
// to the default would be noticed.
TEST_F(EditorsTest, NotesKeepTheirModuleAndWithItemChoice) {
  auto e = open("SDN");
  ASSERT_TRUE(e->isLoaded) << e->loadError.toStdString();
  auto& note = static_cast<NoteEditorController&>(*e);
  EXPECT_EQ(note.kind.title, "Debit Note");
  EXPECT_TRUE(note.section->isWithItem());
  note.section->chooseWithItem(false);
  note.section->debitCreditNote.orginal_inv_number = "INV-4";
  party(note);
  lines(note);
  EXPECT_EQ(saveAndSettle(note), "Sales Debit Note saved successfully");
  const auto stored = storedHeader("SDN");
  auto detail = db::Txn_sales_credit_debit_note().select().txn_uuid().equals(*stored.txn_uuid).toSingle();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->is_with_item, 0);
  EXPECT_EQ(detail->orginal_inv_number, "INV-4");

  auto again = open("SDN", stored.txn_uuid);
  EXPECT_FALSE(static_cast<NoteEditorController&>(*again).section->isWithItem());
}

TEST_F(EditorsTest, StoredOrdersKeepACodeTheListDoesNotKnow) {
  auto e = open("SOR");
  auto& order = static_cast<AddSalesOrderController&>(*e);
  // Written past the list of choices, as with a stored order whose code has since been dropped
  // from it.
  order.section->saleOrder.conversion_type = "RETIRED";
  party(order);
  lines(order);
  ASSERT_EQ(saveAndSettle(order), "Sales Order saved successfully");
  const auto stored = storedHeader("SOR");
  // An invoice without a due date takes the document date; an order must stay without one.
  EXPECT_FALSE(stored.due_date);  // no default due date on an order

  auto again = open("SOR", stored.txn_uuid);
  auto& reopened = static_cast<AddSalesOrderController&>(*again);
  // The list shows nothing as chosen, yet the save below passes the conversion type check and must
  // write the old code back rather than blank it.
  EXPECT_FALSE(reopened.section->conversionTypes.chosen());
  EXPECT_FALSE(reopened.header->journal.due_date);  // reopened without one
  EXPECT_EQ(saveAndSettle(reopened), "Sales Order updated successfully");
  EXPECT_EQ(db::Txn_sales_order().select().toList().front().conversion_type, "RETIRED");
  EXPECT_FALSE(storedHeader("SOR").due_date);  // the update wrote no 0 (1970)
}

TEST_F(EditorsTest, AnUpdateKeepsUnsetDatesUnset) {
  for (const char* module : {"SQU", "SOR", "POR"}) {
    SCOPED_TRACE(module);
    auto e = open(module);
    // Switched off because a date that is switched on is demanded by the save, and this test needs
    // the dates left empty.
    e->settings.expireOn = false;
    e->settings.validTill = false;
    e->settings.deliveryDate = false;
    if (auto* order = dynamic_cast<AddSalesOrderController*>(e.get())) order->section->chooseConversionType(0);
    if (auto* order = dynamic_cast<AddPurchaseOrderController*>(e.get())) order->section->chooseConversionType(0);
    party(*e);
    lines(*e);
    ASSERT_EQ(saveAndSettle(*e).find("saved successfully") != std::string::npos, true) << messages.back();
    const auto stored = storedHeader(module);
    // Two rounds, because an empty date turned into 0 by the first update would come back as a set
    // date when the document is opened for the second.
    for (int round = 0; round < 2; ++round) {
      auto again = open(module, stored.txn_uuid);
      ASSERT_TRUE(again->isLoaded);
      // Each opened editor has its own settings, so the switches must be turned off again here.
      again->settings.expireOn = false;
      again->settings.validTill = false;
      again->settings.deliveryDate = false;
      EXPECT_FALSE(again->header->journal.due_date);
      EXPECT_NE(saveAndSettle(*again).find("updated successfully"), std::string::npos);
    }
    EXPECT_FALSE(storedHeader(module).due_date);
    if (std::string(module) == "SQU") { EXPECT_FALSE(db::Txn_sales_quotation().select().toList().front().expriy_date); }
    if (std::string(module) == "SOR") { EXPECT_FALSE(db::Txn_sales_order().select().toList().front().expriy_date); }
    if (std::string(module) == "POR") {
      const auto order = db::Txn_purchase_order().select().toList().front();
      EXPECT_FALSE(order.valid_till);
      EXPECT_FALSE(order.delivery_date);
    }
  }
}

TEST_F(EditorsTest, EditorsThatCannotOpenSaySo) {
  // A document that is not there.
  auto missing = open("INV", std::string("no-such-document"));
  EXPECT_FALSE(missing->isLoaded);
  EXPECT_EQ(missing->loadError, "The document was not found");
  // An editor that failed to load must not start a save.
  EXPECT_TRUE(missing->save().empty());
  // Called directly because open() uses the editor it gets at once, and an unknown module code
  // yields none.
  EXPECT_EQ(makeDocumentEditor("XYZ", std::nullopt), nullptr);
}

TEST_F(EditorsTest, UnreadableSettingsAreSaidOnceAndTheEditorOpensWithTheDeliveredOnes) {
  // The list in use lacks its headers; the list the module came with has them, with the
  // expiry date on. The editor says so once, naming the module, and opens with the latter.
  for (auto& entry : metaData.moduleSettings)
    if (entry.moduleCode == "SQU") {
      // The delivered list is decoded, changed and written back; switching the expiry date on
      // marks it, so the check of expireOn below tells which list the editor used.
      auto delivered = editor::readHeaderList(entry.defaultJsonList);
      editor::findHeader(delivered, editor::headers::general).toggleTile("expireOn").isEnabled.set(true);
      entry.defaultJsonList = editor::writeHeaderList(delivered);
      entry.currentJsonList = Json::array();
    }
  auto broken = open("SQU");
  EXPECT_TRUE(broken->isLoaded) << broken->loadError.toStdString();
  EXPECT_EQ(messages, std::vector<std::string>{"The Sales Quotation settings cannot be read: the settings it came with are used"});
  EXPECT_TRUE(broken->settings.expireOn);
  // Cleared so that an empty list after the second opening proves the message was not repeated.
  messages.clear();
  auto again = open("SQU");
  EXPECT_TRUE(again->isLoaded);
  EXPECT_TRUE(messages.empty());  // said once

  // Neither list can be read: the editor still opens, with every switch off.
  for (auto& entry : metaData.moduleSettings)
    if (entry.moduleCode == "SOR") {
      entry.currentJsonList = Json::array({Json{{"title", "General"}, {"type", "Header"}, {"isOpened", "yes"}}});
      entry.defaultJsonList = Json::array();
    }
  auto plain = open("SOR");
  EXPECT_TRUE(plain->isLoaded);
  EXPECT_EQ(messages, std::vector<std::string>{"The Sales Order settings cannot be read: the settings it came with are used"});
  // With no list to read, the switches fall back to off, so no optional field is demanded.
  EXPECT_FALSE(plain->settings.expireOn);
  EXPECT_FALSE(plain->settings.address);
}

TEST_F(EditorsTest, ItemsTableColumnsFollowTheSide) {
  struct Case {
    std::string moduleCode;
    size_t columns;
  };
  // The column list is shared by all editors. A single column is planted first, so an expense that
  // leaves the list alone can be told from one that fills or empties it.
  editor::RowItemTypes::currentList().set({editor::RowItemType::Item});
  auto expense = open("EXP");
  EXPECT_EQ(editor::RowItemTypes::currentList()().size(), 1u);  // the expense has no table
  // Each editor replaces the list when it opens: the two sales types get 16 columns, the two
  // purchase types 17.
  for (const Case& c : {Case{"INV", 16}, Case{"SDC", 16}, Case{"PBL", 17}, Case{"PCN", 17}}) {
    auto e = open(c.moduleCode);
    EXPECT_EQ(editor::RowItemTypes::currentList()().size(), c.columns) << c.moduleCode;
  }
  {
    // The inner block closes the editor before the check, because the quotation empties the shared
    // list when it is destroyed.
    auto quote = open("SQU");
  }
  EXPECT_TRUE(editor::RowItemTypes::currentList()().empty());  // the quotation empties it when it closes
}

}  // namespace
}  // namespace kv::app::documents
