// The payments and receipts list: its filter, its cards' menus, void, delete and share, the
// voucher's print model and the settings rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "cashbank/payment_receipt_bloc.h"
#include "cashbank/cashbank_widgets.h"
#include "widgets/card_grid_view.h"
#include "cashbank/payment_receipt_screen.h"
#include "app/card_menus.h"
#include "cashbank_fixture.h"
#include "ledger/receipt_payment.h"
#include "print_generator.h"
#include "print_preview.h"
#include "shell/navigator.h"

namespace kv::app::cashbank::test {
namespace {

using ::testing::ElementsAre;

// The account goes into both the journal and the payment detail, so the filter finds it whichever
// of the two it reads. Fields left unset stay at their defaults, so a text search has little else
// to match by accident.
PaymentReceiptDetail row(const std::string& number, const std::string& kind, const std::string& account, double amount) {
  PaymentReceiptDetail d;
  d.journal.txn_number = number;
  d.journal.module_sub_type = kind;
  d.journal.bank_details_uuid = account;
  d.journal.txn_amount = amount;
  d.paymentDetail.bank_account_uuid = account;
  return d;
}

// Uuid and name are enough for the filter tests: the uuid ties a voucher to its account and the
// name is what typed text can match.
db::Cash_bank_account account(const std::string& uuid, const std::string& name) {
  db::Cash_bank_account a;
  a.uuid = uuid;
  a.name = name;
  return a;
}

// A voucher without a number yields an empty string instead of being skipped, so the result keeps
// the length and order of the rows.
std::vector<std::string> numbers(const std::vector<PaymentReceiptDetail>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.journal.txn_number.value_or(""));
  return out;
}

// Chosen kinds and accounts both narrow the rows and set their order: vouchers come grouped in the
// order the choices were made, and in row order within a group. With "PAB" chosen before "PAD",
// P-2 and P-4 come ahead of pmt-ab-1 and P-3, though pmt-ab-1 is the first row. An empty choice
// leaves that filter out.
TEST(VoucherList, FiltersGroupByChosenKindsAndAccountsThenMatchText) {
  const std::vector<PaymentReceiptDetail> rows{row("pmt-ab-1", "PAD", "a1", 100), row("P-2", "PAB", "a2", 1250.5),
                                               row("P-3", "PAD", "a2", 70), row("P-4", "PAB", "a1", 1500)};
  // The names matter to the text case "AB": pmt-ab-1 matches by its number, P-2 and P-3 by "Bank
  // of Abc", in either letter case. P-4 is of kind "PAB" but lies in "Cash in Hand" and is not
  // found, so the kind's code is not searched.
  const std::vector<db::Cash_bank_account> accounts{account("a1", "Cash in Hand"), account("a2", "Bank of Abc")};
  data::GlobalData pab, pad;
  pab.code = "PAB";
  pad.code = "PAD";
  struct Case {
    // Amounts match as part of their text: "50.5" finds 1250.5, and "1500.0" finds 1500, so a
    // whole amount is searched with a decimal place.
    QString text;
    std::vector<data::GlobalData> kinds;
    // Accounts are grouped in the order chosen, not that of the list: choosing a2 before a1 puts
    // P-2 and P-3 first. Together with a kind, both must hold, so "PAD" and a2 leave P-3 alone.
    std::vector<db::Cash_bank_account> selected;
    // Compared as vectors, so a right set of numbers in the wrong order fails.
    std::vector<std::string> expected;
  } cases[] = {{"", {pab, pad}, {}, {"P-2", "P-4", "pmt-ab-1", "P-3"}},
               {"", {}, {accounts[1], accounts[0]}, {"P-2", "P-3", "pmt-ab-1", "P-4"}},
               {"AB", {}, {}, {"pmt-ab-1", "P-2", "P-3"}},
               {"50.5", {}, {}, {"P-2"}},
               {"1500.0", {}, {}, {"P-4"}},
               {"", {pad}, {accounts[1]}, {"P-3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(numbers(filterVouchers(rows, accounts, c.text, c.kinds, c.selected)), c.expected);
  }
}

// The kind decides whether Share and Edit are offered, but a voided voucher offers Delete alone
// whatever its kind would give: "PAD" goes from three entries to one.
TEST(VoucherList, CardMenusFollowTheKindAndTheStatus) {
  struct Case {
    const char* kind;
    bool voided;
    // The order of the entries is checked too, as it is the order the user sees.
    std::vector<QString> menu;
  } cases[] = {{"PAB", false, {"Share", "Void"}}, {"RAB", false, {"Share", "Void"}},
               {"POT", false, {"Edit", "Void"}},  {"PAD", false, {"Share", "Edit", "Void"}},
               {"RAC", false, {"Share", "Edit", "Void"}}, {"PAD", true, {"Delete"}}};
  for (const auto& c : cases) {
    // Kind code and voided flag are all that is set, so the expected menu must follow from these
    // two.
    PaymentCardData d;
    d.kindCode = c.kind;
    d.voided = c.voided;
    EXPECT_EQ(paymentCardMenu(d), c.menu) << c.kind;
  }
}

// The payments list's cards are as tall as what they show (each was 213 px whatever it held);
// a long account name stays on its line, shortened, whole in its tooltip.
TEST(VoucherList, CardsAreAsTallAsTheirContent) {
  // Far wider than the 328 px left to a card when the 16 px side margins are taken from a 360 px
  // grid, so the name has to be shortened.
  const QString longName = QStringLiteral("State Bank of India, current account of the Pune branch on Main Street");
  std::vector<PaymentCardData> rows;
  // The two cards differ in the account name alone, so a difference in height or clipping can be
  // laid to the name.
  for (const QString& name : {QStringLiteral("Cash"), longName}) {
    PaymentCardData d;
    d.partyName = QStringLiteral("Acme Traders");
    d.amount = QStringLiteral("1,250.00");
    d.accountName = name;
    d.date = QStringLiteral("15/12/2026");
    d.moduleCode = QStringLiteral("PMT");
    d.paymentNo = QStringLiteral("P-2");
    d.kindName = QStringLiteral("Against Bill");
    d.kindCode = QStringLiteral("PAB");
    rows.push_back(d);
  }
  // Declared before the grid, because the card builder holds the model by reference and the grid,
  // destroyed first, must not outlive it.
  RowListModel<PaymentCardData> model;
  model.setRows(rows);
  // No parent is given here, so the unique_ptr owns the grid and deletes it at the end of the
  // test.
  std::unique_ptr<CardGridView> grid(cardList(
      &model, [&model](const QModelIndex& index) { return customCardPayment(model.at(index.row())); },
      cardColumns(QMargins(16, 10, 16, 80), 10), [](int) { return std::vector<MenuEntry>{}; }, {}));
  grid->resize(360, 700);
  grid->show();
  // Showing a widget queues its layout work; it has to run before the cells' rectangles are read.
  QCoreApplication::processEvents();
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const QRect place = grid->visualRect(model.index(row));
    // The card is asked for at the size of its cell, so its labels are measured at the width the
    // user sees.
    const auto card = grid->cards()->card(model.index(row), place.size());
    ASSERT_TRUE(card);
    card->grab();  // drawn as the list draws it
    // The cell takes its height from the card's layout, so there is neither a blank strip nor a
    // cut line; the bound of 160 below keeps both sides from growing together.
    EXPECT_EQ(place.height(), card->layout()->totalSizeHint().height());
    EXPECT_LT(place.height(), 160);
    for (QLabel* label : card->findChildren<QLabel*>()) {
      // A label may be one pixel short of its hint, which leaves room for rounding in the layout;
      // more than that would cut the text.
      EXPECT_GE(label->height() + 1, label->sizeHint().height()) << label->text().toStdString();
      // The label's own text is measured, so a long name has to be shortened in the text itself
      // and not just clipped when painted.
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
    }
    auto* name = card->findChild<QLabel*>(QStringLiteral("accountName"));
    ASSERT_TRUE(name);
    // Holds for the short name as well: the tooltip carries the full name whether or not the label
    // had to shorten it.
    EXPECT_EQ(name->toolTip(), rows[static_cast<size_t>(row)].accountName);
    if (row == 1) {
      // Row 1 holds the long name; the character is the ellipsis, which must end the shortened
      // text.
      EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    }
  }
}

// A card's menu opens under its button and keeps clear of the window's right edge, though the
// button sits at the card's right (it opened flush against the edge, or past it).
TEST(VoucherList, CardMenusKeepClearOfTheWindowsEdge) {
  PaymentCardData d;
  d.partyName = QStringLiteral("Acme Traders");
  d.amount = QStringLiteral("1,250.00");
  d.accountName = QStringLiteral("Cash");
  d.date = QStringLiteral("15/12/2026");
  d.moduleCode = QStringLiteral("PMT");
  d.paymentNo = QStringLiteral("P-2");
  d.kindName = QStringLiteral("On Account");
  d.kindCode = QStringLiteral("PAC");
  // Outlives the window declared below it, and with it the grid that reads the rows through a
  // reference.
  RowListModel<PaymentCardData> model;
  model.setRows({d});
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  // Without margins the grid reaches the window's edges, which puts the card's button as far right
  // as it can get.
  column->setContentsMargins(0, 0, 0, 0);
  // The window is passed as the parent and owns the grid, so a plain pointer is enough here.
  CardGridView* grid = cardList(
      &model, [&model](const QModelIndex& index) { return customCardPayment(model.at(index.row())); },
      cardColumns(QMargins(16, 10, 16, 80), 10),
      [](int) { return std::vector<MenuEntry>{{"Share", "Share"}, {"Edit", "Edit"}, {"Void", "Void"}}; }, {}, &window);
  column->addWidget(grid);
  window.resize(360, 640);
  window.show();
  QCoreApplication::processEvents();
  // The part's rectangle is in viewport coordinates while a menu is placed on the screen, so the
  // corner is mapped to global coordinates before the two are compared.
  const QRect button(grid->viewport()->mapToGlobal(grid->partRect(0, QStringLiteral("cardMenu")).topLeft()),
                     grid->partRect(0, QStringLiteral("cardMenu")).size());
  // The menu is opened through the card of row 0, so its placing is the list's own and not
  // something the test chose.
  QMenu* menu = kv::test::openCardMenu(grid, 0);
  ASSERT_TRUE(menu);
  const QRect placed = menu->geometry();
  // Mapped to the screen as well; the window may stand anywhere on it.
  const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
  // Eight pixels are kept free, with one pixel of tolerance. For a window at x = 0 and 360 wide,
  // area.right() is 359, so the menu may reach x = 352 at most.
  EXPECT_LE(placed.right(), area.right() - 8 + 1);
  EXPECT_GE(placed.left(), area.left() + 8);
  EXPECT_FALSE(placed.intersects(button));
  // QRect::bottom() is the last row inside the rectangle, so the menu starts on the very next one:
  // a button at y = 100 and 24 high has its bottom at 123, and the menu's top is 124.
  EXPECT_EQ(placed.top(), button.bottom() + 1);
  menu->close();
}

// The switch function returns whether it made the change. Turning one switch off is refused while
// the other is off, and a refusal leaves the map as it was.
TEST(VoucherList, BillAndExpensePaymentAreNeverBothOff) {
  Json map = {{"billPayment", true}, {"expensePayment", false}};
  EXPECT_FALSE(setPaymentSwitch(map, "billPayment", false));
  EXPECT_EQ(map["billPayment"], true);
  // The order of the calls counts: expense payment has to go on first, for only then may bill
  // payment go off.
  EXPECT_TRUE(setPaymentSwitch(map, "expensePayment", true));
  EXPECT_TRUE(setPaymentSwitch(map, "billPayment", false));
  EXPECT_FALSE(setPaymentSwitch(map, "expensePayment", false));
  // The whole map is compared, so the refused call just before must have changed nothing and no
  // stray key may have been added.
  EXPECT_EQ(map, (Json{{"billPayment", false}, {"expensePayment", true}}));
}

// Vouchers in these tests are made by the ledger service and read back from the database, so the
// list, the print model and the sharing work on what a real save leaves behind.
class VoucherListFlows : public CashBankFixture {
 protected:
  // A payment of `amount` against the given bills (each paid in full) through the account.
  db::Txn_common_journal pay(const db::Cash_bank_account& through, const db::Party& party, const std::string& number,
                             const std::string& kind, double amount, std::vector<db::Txn_common_journal> bills = {},
                             const std::string& module = "PMT") {
    TxnReceiptPaymentDetail v;
    // Each bill is settled at its full amount, not at its balance due; a bill without an amount
    // counts as 0.
    for (auto& b : bills) v.receiptsPayments.push_back({b, b.txn_amount.value_or(0.0), true});
    v.moduleType = module;
    // A fixed date, 1 April 2024 in Indian time, so tests can tell the voucher's own day from the
    // day they run and from the dates given to bills.
    v.txnDate = 1'711'909'800'000;
    v.txnNumber = number;
    v.txnAmount = amount;
    // The account must come from the database: its uuid is dereferenced without a check.
    v.bankDetailsUuid = *through.uuid;
    v.bankLedgerUuid = through.ledger_uuid;
    v.partyUuid = party.uuid;
    v.moduleSubType = kind;
    // The flag is set for "PAD" alone, while rate and tax amount are filled for every kind. The
    // test of an advance without GST leans on this: it clears the flag and leaves the figures.
    v.isGst = kind == "PAD";
    v.gstRate = 18;
    v.gstAmount = 180;
    // Sent for every kind as well; the print tests see it as "₹ 15.00" on a payment against bills
    // and as no text on account.
    v.adjustmentAmount = 15;
    auto r = ledger::ReceiptPaymentService().generatePaymentReceipt(v.toMap());
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one. After a failure the lookup below still runs.
    EXPECT_TRUE(r.isSuccess) << r.message;
    // Looked up by number alone, so a test must give each of its vouchers a different number.
    return db::Txn_common_journal().select().txn_number().equals(number).toSingleOrDefault();
  }
  // Gathers a voucher from three tables by the journal's txn_uuid. The lines point to it as
  // pay_txn_uuid, the uuid of the paying voucher and not of the bill paid. The journal must be a
  // stored one, since the uuid is dereferenced.
  PaymentReceiptDetail stored(const db::Txn_common_journal& j) {
    PaymentReceiptDetail d;
    d.journal = j;
    d.lines = db::Txn_bank_payment_receipt_line().select().pay_txn_uuid().equals(*j.txn_uuid).toList();
    d.paymentDetail = db::Txn_bank_payment_receipt().select().txn_uuid().equals(*j.txn_uuid).toSingleOrDefault();
    return d;
  }
};

// One voucher is taken through its life in order: fetched, voided, deleted. Each event is followed
// by settle(), as the bloc's rows are read straight afterwards.
TEST_F(VoucherListFlows, VoidingReopensBillsAndDeletingRemovesTheVoucher) {
  const auto bank = addAccount("BANK", "Bank of Abc", "1201");
  const auto vendor = addParty("Kiran Steel", "Vendor");
  const auto bill = addDocument(vendor, "PBL", "P-1", 400);
  pay(bank, vendor, "PMT-1", "PAB", 400, {bill});
  PaymentReceiptBloc bloc;
  // Kept in order of arrival and compared at the end, so a surplus message, for example from the
  // first fetch, would fail the test.
  std::vector<std::pair<QString, bool>> messages;
  QObject::connect(&bloc, &PaymentReceiptBloc::messageShown, [&](const QString& t, bool e) { messages.push_back({t, e}); });
  bloc.add<vouchers::FetchPaymentReceiptData>("PMT");
  settle();
  // Fatal on a wrong count, because the lines below index row 0.
  ASSERT_EQ(bloc.rows().size(), 1u);
  EXPECT_EQ(bloc.rows()[0].lines.size(), 1u);

  // A copy, not a reference: the rows change with the events while the test goes on altering its
  // own journal.
  auto journal = bloc.rows()[0].journal;
  // The sender sets the new status on the journal before handing it over; the event carries the
  // wanted state.
  journal.txn_status = "TRVD";
  bloc.add<vouchers::CancelPaymentReceipt>(journal);
  settle();
  EXPECT_EQ(bloc.rows()[0].journal.txn_status, "TRVD");
  // Read afresh, because `bill` is a copy from before the payment and would show the old balance
  // in any case.
  const auto reopened = db::Txn_common_journal().select().txn_uuid().equals(*bill.txn_uuid).toSingleOrDefault();
  // The payment of 400 is given back in full, and the bill leaves its paid status.
  EXPECT_EQ(reopened.balance_due, 400.0);
  EXPECT_EQ(reopened.txn_status, "TRAP");

  // Set on the same copy, which still carries the voided status: deleting follows voiding.
  journal.is_deleted = 1;
  bloc.add<vouchers::DeletePaymentReceipt>(journal);
  settle();
  EXPECT_TRUE(bloc.rows().empty());
  // The cast gives null for another state, so this also checks that the list is still in its
  // fetched state after the last voucher has gone.
  auto fetched = std::dynamic_pointer_cast<const vouchers::FetchedState>(bloc.state());
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(fetched->rows.empty());
  EXPECT_THAT(messages, ElementsAre(std::pair<QString, bool>{"PMT No : PMT-1 is voided successfully", false},
                                    std::pair<QString, bool>{"PMT No : PMT-1 is deleted successfully", false}));
}

// Each kind of voucher is paid, read back and turned into a print model. The module and the number
// of decimal places are arguments of the model, so one stored voucher can be printed in more than
// one way.
TEST_F(VoucherListFlows, VoucherPrintModelsByKind) {
  const auto bank = addAccount("BANK", "Current Account", "1201");
  const auto vendor = addParty("Kiran Steel", "Vendor");
  const auto b1 = addDocument(vendor, "PBL", "P-1", 300);
  const auto b2 = addDocument(vendor, "PBL", "P-2", 200);
  // This account is found by name and not added by the test, so the fixture must already have
  // stored it.
  const auto cash = db::Cash_bank_account().select().name().equals("Cash in Hand").toSingleOrDefault();

  const auto bills = voucherPrintModel(stored(pay(bank, vendor, "PMT-1", "PAB", 500, {b1, b2})), "PMT", 2);
  EXPECT_EQ(bills.voucherTitle, "Payment Voucher");
  EXPECT_EQ(bills.transactionBlock.receivedAs, "Against Bill");
  EXPECT_TRUE(bills.isPayment);
  EXPECT_EQ(bills.unadjustedAmount, "₹ 15.00");
  // Two bills give two lines, numbered from 1, so the line at index 1 has serial number 2.
  ASSERT_EQ(bills.lineItems.size(), 2u);
  EXPECT_EQ(bills.lineItems[1].serialNumber, 2);
  EXPECT_EQ(bills.lineItems[1].referenceText, "P-2");
  EXPECT_EQ(bills.lineItems[1].amountText, "₹ 200.00");
  // Both bills are dated as the voucher here: each line carries its bill's own date.
  EXPECT_EQ(bills.lineItems[0].dateText, QDateTime::fromMSecsSinceEpoch(*b1.txn_date).toString("MMMM dd, yyyy"));
  EXPECT_EQ(bills.partyBlock.bankAccount->bankLabel, "Current Account");
  EXPECT_EQ(bills.transactionBlock.ifsc, "SBIN0001234");
  EXPECT_EQ(bills.partyBlock.billingAddress->pinCode, 411001);

  // An advance settles no bill and yet prints one line: it bears the party's name where a bill's
  // number would stand, and the whole amount.
  const auto advance = voucherPrintModel(stored(pay(cash, vendor, "PMT-2", "PAD", 1234.99)), "PMT", 2);
  EXPECT_EQ(advance.transactionBlock.receivedAs, "Advance");
  EXPECT_EQ(advance.lineItems.size(), 1u);
  EXPECT_EQ(advance.lineItems[0].gstText, "GST (18.00%)");
  EXPECT_EQ(advance.lineItems[0].referenceText, "Kiran Steel");
  EXPECT_EQ(advance.taxAmount, "₹ 180.00");
  EXPECT_EQ(advance.reverseChargeFlag, false);
  EXPECT_EQ(advance.voucherTotalText, "₹ 1,234.99");
  // The voucher's own date, and its total at the business's places (three here).
  const auto stored3 = stored(pay(cash, vendor, "PMT-3", "PAD", 1234.13));
  // The third place is filled with a zero: 1234.13 becomes "1,234.130".
  const auto threePlaces = voucherPrintModel(stored3, "PMT", 3);
  EXPECT_EQ(threePlaces.voucherTotalText, "₹ 1,234.130");
  // Formatted in local time, as the voucher prints it, so the test holds in other time zones too.
  const QString voucherDay = QDateTime::fromMSecsSinceEpoch(*stored3.journal.txn_date).toString("MMMM dd, yyyy");
  EXPECT_EQ(threePlaces.printedDate, voucherDay);
  // Printed years after its date, the voucher still says its own date (read back by pdftotext).
  {
    // The folder and the PDF in it are removed at the end of this block.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("voucher.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(print::PrintGenerator::instance().generateEReceipt(threePlaces));
    // Closing writes out what is still buffered; another process reads the file next and must find
    // it whole.
    file.close();
    QProcess reader;
    // The final "-" sends the text to standard output. The tool must be installed on the machine,
    // or the wait below fails the test.
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(reader.waitForFinished(60000));
    // The layout option pads columns with blanks; making them single lets a label and its value be
    // looked for as one phrase.
    const QString printed = QString::fromUtf8(reader.readAllStandardOutput()).simplified();
    EXPECT_TRUE(printed.contains(QStringLiteral("Dated: ") + voucherDay)) << printed.toStdString();
    // Works because the voucher's date is fixed in 2024: today's date could only come from the
    // clock.
    EXPECT_FALSE(printed.contains(QDate::currentDate().toString("MMMM dd, yyyy"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Total ₹ 1,234.130"))) << printed.toStdString();
    // The voucher names its issuer: the business, and the GSTIN the voucher stored.
    EXPECT_TRUE(printed.contains(QStringLiteral("Asha Traders"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("GSTIN: 27ABCDE1234F1Z0"))) << printed.toStdString();
    // No unlabelled amount and no empty rate: the tax line says what it is.
    EXPECT_TRUE(printed.contains(QStringLiteral("GST ₹ 180.000"))) << printed.toStdString();
  }
  // The total and the voucher's one line at the business's places, none or three (it was two
  // places always).
  for (const auto& [places, text] : std::vector<std::pair<int, QString>>{{0, "₹ 1,235"}, {3, "₹ 1,234.990"}}) {
    // Numbered from the places, PMT-4 and PMT-7, to stay apart from the other vouchers of this
    // test.
    const auto at = voucherPrintModel(stored(pay(cash, vendor, "PMT-" + std::to_string(4 + places), "PAD", 1234.99)),
                                      "PMT", places);
    EXPECT_EQ(at.voucherTotalText, text) << places;
    ASSERT_EQ(at.lineItems.size(), 1u);
    EXPECT_EQ(at.lineItems[0].amountText, text) << places;
  }
  // Made from the two-place model: 1234 in rupees and the 99 hundredths in paise.
  EXPECT_EQ(advance.amountInWords.trimmed(), "Rupees One Thousand Two Hundred Thirty Four and Ninety Nine Paise Only");
  // A cash account shows a fixed label here, while the text for "through" keeps the account's own
  // name and the IFSC stays empty.
  EXPECT_EQ(advance.partyBlock.bankAccount->bankLabel, "Cash");
  EXPECT_EQ(advance.transactionBlock.throughText, "Cash in Hand");
  EXPECT_EQ(advance.transactionBlock.ifsc, "");

  // The title follows the module passed to the model: pay() stored this voucher under its default
  // module "PMT", and it still prints as a receipt.
  const auto onAccount = voucherPrintModel(stored(pay(cash, vendor, "RCP-1", "PAC", 50)), "RCP", 2);
  EXPECT_EQ(onAccount.voucherTitle, "Receipt Voucher");
  EXPECT_EQ(onAccount.transactionBlock.receivedAs, "On Account");
  EXPECT_EQ(onAccount.unadjustedAmount, "");
  // An advance without GST has no tax line, no rate and no reverse-charge line.
  auto plain = stored(pay(cash, vendor, "PMT-9", "PAD", 300));
  // Changed in the copy alone; the rate of 18 and the tax of 180 are still there, so the flag by
  // itself must suppress them.
  plain.paymentDetail.is_gst = 0;
  const auto noGst = voucherPrintModel(plain, "PMT", 2);
  EXPECT_EQ(noGst.taxLabel, "");
  EXPECT_EQ(noGst.taxAmount, "");
  EXPECT_FALSE(noGst.reverseChargeFlag);
  EXPECT_EQ(noGst.lineItems[0].gstText.value_or(""), "");
  // A receipt against invoices that settles none does not hold its own number under "Invoice No.".
  auto unsettled = stored(pay(cash, vendor, "RCP-2", "RAB", 75));
  // The lines are emptied by hand to get a voucher that settles nothing. The model still gives one
  // line, so the voucher does not print an empty table.
  unsettled.lines.clear();
  const auto none = voucherPrintModel(unsettled, "RCP", 2);
  ASSERT_EQ(none.lineItems.size(), 1u);
  EXPECT_NE(none.lineItems[0].referenceText.value_or(""), "RCP-2");
}

// All the text of the PDF on show in a print preview, blanks made single.
QString previewText(const QWidget* page) {
  // A page of another type, or none, gives an empty text. Callers must check for that before they
  // test that words are missing.
  auto* screen = qobject_cast<const print::journal::InvoiceScreen*>(page);
  if (!screen) return {};
  QBuffer buffer;
  // The data goes in before the buffer is opened, as QBuffer ignores setData() while it is open.
  // The buffer is declared before the document that reads from it and so outlives it.
  buffer.setData(screen->preview()->bytes());
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument pdf;
  pdf.load(&buffer);
  QString all;
  // A blank follows each page, so the last word of one and the first of the next do not run
  // together.
  for (int i = 0; i < pdf.pageCount(); ++i) all += pdf.getAllText(i).text() + QLatin1Char(' ');
  return all.simplified();
}

// A payment shared from its card prints as a payment: its number, the payee by name with the
// payee's address, "Paid As", the bills it settled each with its own number and date, and none
// of a receipt's words; a receipt keeps its own.
TEST_F(VoucherListFlows, ASharedVoucherSaysWhoWasPaidOrWhoPaidAndEachBillsOwnDate) {
  const auto bank = addAccount("BANK", "Current Account", "1201");
  const auto vendor = addParty("Kiran Steel", "Vendor");
  const auto customer = addParty("Meera Stores", "Customer");
  // Bills of 10 February and 15 March, paid on 1 April (2024, Indian time).
  const auto b1 = addDocument(vendor, "PBL", "P-1", 300, 1'707'503'400'000);
  const auto b2 = addDocument(vendor, "PBL", "P-2", 200, 1'710'441'000'000);
  // The customer's invoice has the same date as the first bill, and none of the three documents
  // has the date pay() gives its vouchers.
  const auto invoice = addDocument(customer, "INV", "INV-7", 250, 1'707'503'400'000);
  pay(bank, vendor, "PMT-1", "PAB", 500, {b1, b2});
  pay(bank, customer, "RCP-1", "RAB", 250, {invoice}, "RCP");
  RouteTable table;
  table.add(QStringLiteral("/vouchers"), &PaymentAndReceiptScreen::page);
  Navigator nav(table);
  nav.resize(1280, 800);
  nav.show();
  // Goes the user's way: opens the module's list, chooses Share on the first card and reads the
  // preview that then stands on top. It returns an empty text when the list or the menu entry is
  // not there.
  const auto shared = [&](const QString& module) {
    nav.push(QStringLiteral("/vouchers"), module);
    settle();
    auto* list = qobject_cast<PaymentAndReceiptScreen*>(nav.currentWidget());
    EXPECT_TRUE(list);
    if (!list || !kv::test::chooseFromCardMenu(list->grid(), 0, "Share")) return QString();
    settle();
    const QString text = previewText(nav.currentWidget());
    // Two pages were pushed, the list and the preview, so two are taken off, and the next call
    // starts from the same stack.
    nav.pop();
    nav.pop();
    settle();
    return text;
  };
  const auto day = [](std::int64_t millis) { return QDateTime::fromMSecsSinceEpoch(millis).toString("MMMM dd, yyyy"); };

  const QString payment = shared(QStringLiteral("PMT"));
  // Fatal, because the checks for missing words below would all pass on an empty text.
  ASSERT_FALSE(payment.isEmpty());
  // Number and date are looked for as one phrase, which ties each bill to its own date; apart,
  // they could stand on different lines.
  for (const QString& said : {QStringLiteral("Payment Voucher"), QStringLiteral("Payment No. : PMT-1"),
                              QStringLiteral("Paid To Kiran Steel"), QStringLiteral("Payee's Address 4 Station Road"),
                              QStringLiteral("Paid As Against Bill"), QStringLiteral("Bill No."),
                              QStringLiteral("P-1 ") + day(*b1.txn_date), QStringLiteral("P-2 ") + day(*b2.txn_date)})
    EXPECT_TRUE(payment.contains(said)) << said.toStdString() << "\n" << payment.toStdString();
  // The search heeds letter case. "Receipt" and "Received" are both listed, since neither contains
  // the other.
  for (const char* receiptWord : {"Receipt", "Received", "Invoice", "Billing Address", "Customer Address"})
    EXPECT_FALSE(payment.contains(QLatin1String(receiptWord))) << receiptWord << "\n" << payment.toStdString();
  // The voucher's own date is not any bill's.
  EXPECT_FALSE(payment.contains(QStringLiteral("P-1 ") + day(1'711'909'800'000)));

  // No check for an empty text is needed here: the phrases looked for first would already fail on
  // it.
  const QString receipt = shared(QStringLiteral("RCP"));
  for (const QString& said : {QStringLiteral("Receipt No. : RCP-1"), QStringLiteral("Received From Meera Stores"),
                              QStringLiteral("Billing Address"), QStringLiteral("Received As Against Invoice"),
                              QStringLiteral("INV-7 ") + day(*invoice.txn_date)})
    EXPECT_TRUE(receipt.contains(said)) << said.toStdString() << "\n" << receipt.toStdString();
  EXPECT_FALSE(receipt.contains(QLatin1String("Paid")));
}

// Two parts share one bloc: a payment is shared as a PDF with a file name, and then a receipts
// screen is closed out of its settings drawer.
TEST_F(VoucherListFlows, SharingMakesAVoucherPdfAndTheSettingsDrawerSavesOnClose) {
  const auto vendor = addParty("Kiran Steel", "Vendor");
  const auto cash = db::Cash_bank_account().select().name().equals("Cash in Hand").toSingleOrDefault();
  const auto j = pay(cash, vendor, "PMT-9", "PAC", 75);
  PaymentReceiptBloc bloc;
  QByteArray bytes;
  QString name;
  // The preview arrives by signal and not as a state, so bytes and name are caught here and
  // checked after settle().
  QObject::connect(&bloc, &PaymentReceiptBloc::previewReady, [&](const QByteArray& b, const QString& n) {
    bytes = b;
    name = n;
  });
  bloc.add<vouchers::FetchPaymentReceiptData>("PMT");
  settle();
  bloc.add<vouchers::ShareInvoices>(stored(j));
  settle();
  // A PDF file begins with these characters, so this tells a rendered document from an empty or
  // failed one.
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // Named after the voucher: kind, number and the day it was made (in local time).
  const QString day = QDateTime::fromMSecsSinceEpoch(*j.txn_date).toString("dd-MM-yyyy");
  EXPECT_EQ(name, "Payment Voucher PMT-9 " + day + ".pdf");
  // The module argument chooses the first words of the name, as it does the title of the print
  // model.
  EXPECT_EQ(voucherFileName(stored(j), "RCP"), "Receipt Voucher PMT-9 " + day + ".pdf");
  PaymentReceiptDetail other = stored(j);
  // A slash would split the file name into a folder and a file, so it becomes a hyphen: "RCP/10"
  // gives "RCP-10".
  other.journal.txn_number = "RCP/10";
  EXPECT_EQ(voucherFileName(other, "RCP"), "Receipt Voucher RCP-10 " + day + ".pdf");
  // Sharing leaves the bloc in its fetched state, so the list stays on show behind the preview.
  EXPECT_TRUE(bloc.is<vouchers::FetchedState>());

  std::vector<Json> saved;
  // The save function is given from outside. This one records the settings and reports success, so
  // the number of saves can be counted.
  SettingsBloc settings([&](const Json& m) {
    saved.push_back(m);
    return data::Result<>::success("Settings saved successfully");
  });
  // The screen gets plain pointers to the blocs, so both are declared before it and outlive it.
  PaymentAndReceiptScreen screen("RCP", &bloc, &metaData, &settings);
  settle();
  // The one stored voucher is a payment, so the receipts list is empty and uses the receipts'
  // wording.
  EXPECT_EQ(screen.emptyText(), "No receipts made yet");
  screen.settingsClosed();  // what closing the drawer does, changed or not
  settle();
  ASSERT_EQ(saved.size(), 1u);
  // The saved map names its module, which keeps receipts' settings apart from payments'.
  EXPECT_EQ(saved[0]["module_code"], "RCP");
}

// The list reads the names of the parties its module's vouchers name, and of no other: a party of
// the other module, one named by no voucher, and one made inactive are left out.
TEST_F(VoucherListFlows, TheListReadsOnlyTheNamesOfItsVouchersParties) {
  const auto vendor = addParty("Kiran Steel", "Vendor");
  const auto customer = addParty("Meera Stores", "Customer");
  addParty("Idle Traders", "Vendor");
  const auto gone = addParty("Gone Metals", "Vendor");
  const auto cash = db::Cash_bank_account().select().name().equals("Cash in Hand").toSingleOrDefault();
  // Two vouchers for the same vendor: the name must come back once.
  pay(cash, vendor, "PMT-1", "PAC", 75);
  pay(cash, vendor, "PMT-2", "PAC", 25);
  pay(cash, gone, "PMT-3", "PAC", 10);
  pay(cash, customer, "RCP-1", "RAC", 40, {}, "RCP");
  // Made inactive after its payment, so PMT-3 does name this party and its absence below can only
  // come from the status.
  data::executeMultipleWrites({data::getUpdateQueryByField({{"active", 0}}, "uuid", *gone.uuid, db::Party::kTableName)});
  EXPECT_EQ(vouchers::voucherPartyNames("PMT"), (vouchers::PartyNames{{*vendor.uuid, "Kiran Steel"}}));
  EXPECT_EQ(vouchers::voucherPartyNames("RCP"), (vouchers::PartyNames{{*customer.uuid, "Meera Stores"}}));
}

// Two lists of different modules stand on one navigator. The lower one is checked while covered,
// after it is uncovered and after acting on it, so rows fetched for the upper list must not reach
// it.
TEST_F(VoucherListFlows, StackedPaymentAndReceiptListsEachKeepTheirOwnRows) {
  const auto vendor = addParty("Kiran Steel", "Vendor");
  const auto customer = addParty("Meera Stores", "Customer");
  const auto cash = db::Cash_bank_account().select().name().equals("Cash in Hand").toSingleOrDefault();
  pay(cash, vendor, "PMT-1", "PAC", 75);
  pay(cash, customer, "RCP-1", "RAC", 40, {}, "RCP");
  RouteTable table;
  table.add(QStringLiteral("/vouchers"), &PaymentAndReceiptScreen::page);
  Navigator nav(table);
  nav.resize(960, 640);
  nav.show();
  nav.push(QStringLiteral("/vouchers"), QStringLiteral("PMT"));
  settle();
  // The page stays alive under the next one, so this pointer is still good after the second push.
  auto* payments = qobject_cast<PaymentAndReceiptScreen*>(nav.currentWidget());
  nav.push(QStringLiteral("/vouchers"), QStringLiteral("RCP"));
  settle();
  auto* receipts = qobject_cast<PaymentAndReceiptScreen*>(nav.currentWidget());
  ASSERT_TRUE(payments && receipts && payments != receipts);
  // Hides the function of the same name above. The module code is joined to the number, so a row
  // from the other module would show itself.
  const auto numbers = [](const PaymentAndReceiptScreen* screen) {
    std::vector<QString> out;
    for (const auto& card : screen->cards()) out.push_back(card.moduleCode + " " + card.paymentNo);
    return out;
  };
  EXPECT_EQ(numbers(receipts), std::vector<QString>{"RCP RCP-1"});
  // Each card names its own party, read for the list's vouchers alone.
  ASSERT_EQ(receipts->cards().size(), 1u);
  EXPECT_EQ(receipts->cards()[0].partyName, "Meera Stores");
  ASSERT_EQ(payments->cards().size(), 1u);
  EXPECT_EQ(payments->cards()[0].partyName, "Kiran Steel");
  // The receipts page is not touched after this pop; what follows uses the payments page alone.
  nav.pop();
  settle();
  EXPECT_EQ(numbers(payments), std::vector<QString>{"PMT PMT-1"});
  // The payments list's card menu, opened in its grid, acts on its own voucher.
  EXPECT_EQ(kv::test::cardMenuEntries(payments->grid(), 0), (QStringList{"Share", "Edit", "Void"}));
  ASSERT_TRUE(kv::test::chooseFromCardMenu(payments->grid(), 0, "Void"));
  // Voiding runs through the bloc, so the card's new status, and with it the menu of one entry, is
  // there after this call.
  settle();
  EXPECT_EQ(kv::test::cardMenuEntries(payments->grid(), 0), QStringList{"Delete"});
  EXPECT_EQ(db::Txn_common_journal().select().txn_number().equals("PMT-1").toSingleOrDefault().txn_status, "TRVD");
  // The receipt sits at row 0 of its own list too, so an action sent to the wrong list would void
  // it.
  EXPECT_NE(db::Txn_common_journal().select().txn_number().equals("RCP-1").toSingleOrDefault().txn_status, "TRVD");
}

}  // namespace
}  // namespace kv::app::cashbank::test
