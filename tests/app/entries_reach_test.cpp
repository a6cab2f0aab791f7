// Every saved entry reached, every balance explained and every typed date kept, through the real
// window on an X server: a journal a year back found from the journal list by its date bar and
// opened, its date kept by Enter on its calendar; the contra list naming the range it shows; a
// party's details whose rows, a journal and a voided receipt among them, add up to the balance it
// shows (against plain SQL); the digits typed on each side date field taken, and Enter on its
// calendar keeping the stored date; the receipt form's Amount clicked where it stands after the
// choices above it, taking the amount typed.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QToolButton>

#include "accounts/journal_screens.h"
#include "app/editor_window.h"
#include "data/party_services.h"
#include "documents/editor_screen.h"
#include "data/session.h"
#include "db/database.h"
#include "ledger/account_service.h"
#include "ledger/numbering.h"
#include "ledger/receipt_payment.h"
#include "ledger/transaction_service.h"
#include "parties/parties_support.h"
#include "parties/party_details_screen.h"
#include "platform/clock.h"
#include "shell/ardeno_app.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "support/wait_until.h"
#include "widgets/search_drop_down.h"

namespace kv::test {
namespace {

std::int64_t entryMillis(QDate day) { return QDateTime(day, QTime(10, 0)).toMSecsSinceEpoch(); }

class EntriesReach : public EditorWindowTest {
 public:

  static std::string focused() {
    QWidget* f = QApplication::focusWidget();
    if (!f) return "nothing";
    QString said = QString::fromLatin1(f->metaObject()->className()) + QLatin1Char('#') + f->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(f)) said += QStringLiteral(" \"") + b->text() + QLatin1Char('"');
    return said.toStdString();
  }

  // The ledger of this name of the selected business.
  static std::string ledgerNamed(const std::string& name) {
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT uuid FROM chart_of_accounts WHERE name = ? AND business_uuid = ? AND is_deleted = 0",
                     {name, data::businessScope()})
        .get<std::string>();
  }

  // A journal of `amount` on `day`: debit `debit`, credit the cash in hand; its number.
  static std::string addJournal(QDate day, double amount, const std::string& debit) {
    ledger::ManualJournal j;
    const auto number = ledger::SeriesSettingService().generateTxnNumber("MJL");
    j.txnNumber = number.number;
    j.baseTxnNumber = number.base_number + 1;
    j.txnDate = entryMillis(day);
    j.narration = "Brought over";
    j.amount = amount;
    j.debits = {{amount, debit, std::nullopt}};
    j.credits = {{amount, ledgerNamed("Cash in Hand"), std::nullopt}};
    const auto saved = ledger::TransactionService().addManualJournal(j);
    EXPECT_TRUE(saved.isSuccess) << saved.message;
    return j.txnNumber;
  }

  // A receipt of `amount` from the party into the cash in hand, settling nothing; its uuid.
  static std::string addReceipt(const std::string& party, QDate day, double amount) {
    const auto cash = db::RE_ZARIRAROdb().queryRows(
        "SELECT uuid, ledger_uuid FROM cash_bank_accounts WHERE name = 'Cash in Hand' AND business_uuid = ?",
        {data::businessScope()})[0];
    const auto number = ledger::SeriesSettingService().generateTxnNumber("RCP");
    const nlohmann::ordered_json map{{"module_type", "RCP"},          {"module_sub_type", "RAB"},
                                     {"txn_number", number.number},   {"base_txn_number", number.base_number + 1},
                                     {"txn_date", entryMillis(day)},     {"txn_amount", amount},
                                     {"party_uuid", party},           {"bank_details_uuid", cash["uuid"]},
                                     {"bank_ledger_uuid", cash["ledger_uuid"]}, {"receipts_payments", Json::array()}};
    const auto saved = ledger::ReceiptPaymentService().generatePaymentReceipt(map);
    EXPECT_TRUE(saved.isSuccess) << saved.message;
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT txn_uuid FROM txn_common_journal WHERE txn_number = ? AND module_type = 'RCP'",
                     {number.number})
        .get<std::string>();
  }

  // Clicks the day's cell of the calendar shown (days 8 to 21 stand once on a page).
  bool clickDay(QCalendarWidget* calendar, QDate day) {
    auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (!view) return false;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
      for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex index = model->index(row, column);
        if (model->data(index).toString() != QString::number(day.day())) continue;
        input().click(view->viewport(), view->visualRect(index).center());
        input().sync();
        return true;
      }
    return false;
  }

  // The texts of the shown labels inside `w`, in order, joined by blanks.
  static QString shownTexts(QWidget* w) {
    QStringList texts;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
    for (QLabel* l : w->findChildren<QLabel*>())
      if (l->isVisibleTo(w) && !l->text().isEmpty()) texts << l->text();
    return texts.join(QLatin1Char(' '));
  }

  QCalendarWidget* openCalendar() {
    QWidget* picker = nullptr;
    if (!waitUntil([&] { return (picker = shownChild(&window(), QStringLiteral("datePicker"))) != nullptr; })) return nullptr;
    return picker->findChild<QCalendarWidget*>(QStringLiteral("datePickerCalendar"));
  }

  // Clicks `w` once it stands still (a question lays its card out over a few turns): at the same
  // place after two quiet spells in a row.
  void clickStill(QWidget* w) {
    QPoint was(-1, -1);
    EXPECT_TRUE(waitUntil([&] {
      quiet();
      const QPoint now = w->mapToGlobal(w->rect().center());
      const bool still = now == was && w->isVisible();
      was = now;
      return still;
    }));
    input().click(w);
    input().sync();
  }

  QString shownError() {
    auto* host = window().findChild<app::SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
    return host && host->isVisible() ? host->currentText() : QString();
  }
};

// A journal dated a year back is out of the list's first range: the list says so under its search
// and the range it shows (it said "No Journal made yet." with neither bar), the range is moved
// back by the bar's calendar with clicks, the journal is listed and opened by a click, and Enter
// on its date's calendar, unchanged, keeps its date (it put today's in).
TEST_F(EntriesReach, AJournalAYearBackIsFoundByTheListsDateBar) {
  const QDate today = QDate::currentDate();
  const QDate day(today.year() - 1, today.month(), 15);
  db::Chart_of_account rent;
  rent.name = "Office Rent";
  rent.code = "5390";
  rent.account_type_uuid = "402882ca-29c3-11ed-9022-dea49a159dd4";  // expenses
  ASSERT_TRUE(ledger::AccountService::addChartOfAccount(rent).isSuccess);
  const std::string number = addJournal(day, 1500, ledgerNamed("Office Rent"));
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Journal")));
  ASSERT_TRUE(waitUntil([&] {
    auto* list = qobject_cast<app::accounts::Journal*>(page());
    return list && !list->loading();
  }));
  auto* list = qobject_cast<app::accounts::Journal*>(page());
  quiet();
  EXPECT_EQ(list->cardCount(), 0);
  QWidget* bar = shownChild(page(), QStringLiteral("dateRangeBar"));
  ASSERT_TRUE(bar) << "the date bar is not shown";
  EXPECT_TRUE(list->searchField()->isVisible()) << "the search is not shown";
  const auto shortDate = [](QDate d) { return QLocale(QLocale::English).toString(d, QStringLiteral("dd MMM yyyy")); };
  EXPECT_EQ(shownTexts(bar), shortDate(today.addDays(-30)) + QLatin1Char(' ') + shortDate(today.addDays(30)));
  auto* message = qobject_cast<QLabel*>(shownChild(page(), QStringLiteral("emptyStateMessage")));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text(), QStringLiteral("No journal in this period"));

  // The range: the 8th to the 21st of the journal's month, by clicks on the bar's calendar.
  QToolButton* calendarButton = bar->findChild<QToolButton*>();
  ASSERT_TRUE(calendarButton);
  input().click(calendarButton);
  input().sync();
  QCalendarWidget* calendar = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (calendar = qobject_cast<QCalendarWidget*>(shownChild(&window(), QStringLiteral("dateRangeCalendar")))) != nullptr;
  }));
  auto* back = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"));
  ASSERT_TRUE(back);
  for (int i = 0; i < 12; ++i) {
    input().click(back);
    input().sync();
  }
  ASSERT_TRUE(waitUntil([&] { return calendar->yearShown() == day.year() && calendar->monthShown() == day.month(); }))
      << calendar->yearShown() << "-" << calendar->monthShown();
  const auto rangeText = [&] {
    auto* shown = qobject_cast<QLabel*>(shownChild(&window(), QStringLiteral("dateRangeText")));
    return shown ? shown->text() : QString();
  };
  ASSERT_TRUE(clickDay(calendar, QDate(day.year(), day.month(), 8)));
  ASSERT_TRUE(waitUntil([&] { return rangeText().contains(QStringLiteral("08")); })) << rangeText().toStdString();
  ASSERT_TRUE(clickDay(calendar, QDate(day.year(), day.month(), 21)));
  QWidget* save = shownChild(&window(), QStringLiteral("dateRangeSave"));
  ASSERT_TRUE(save);
  ASSERT_TRUE(waitUntil([&] { return save->isEnabled() && rangeText().contains(QStringLiteral("21")); }))
      << rangeText().toStdString();
  input().click(save);
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return list->cardCount() == 1; })) << list->cardCount();
  EXPECT_EQ(list->card(0)->numberText(), QString::fromStdString(number));
  EXPECT_EQ(list->card(0)->dateText(), day.toString(QStringLiteral("dd/MM/yyyy")));
  EXPECT_EQ(shownTexts(bar), shortDate(QDate(day.year(), day.month(), 8)) + QLatin1Char(' ') +
                                 shortDate(QDate(day.year(), day.month(), 21)));

  // Opened by a click on its card; Enter on its date's calendar keeps the date.
  input().click(list->list()->viewport(), list->list()->partRect(0).center());
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::journalForm); })) << route().toStdString();
  quiet();
  const auto dateTile = [&] { return shownChild(page(), QStringLiteral("journalDate")); };
  ASSERT_TRUE(dateTile());
  const QString shown = day.toString(QStringLiteral("dd/MM/yyyy"));
  EXPECT_TRUE(shownTexts(dateTile()).contains(shown)) << shownTexts(dateTile()).toStdString();
  input().click(dateTile());
  input().sync();
  calendar = openCalendar();
  ASSERT_TRUE(calendar);
  EXPECT_EQ(calendar->selectedDate(), day) << "the calendar opened on another day";
  input().key(Qt::Key_Return);
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return !shownChild(&window(), QStringLiteral("datePicker")); }));
  quiet();
  EXPECT_TRUE(shownTexts(dateTile()).contains(shown)) << shownTexts(dateTile()).toStdString();
}

// The contra list with notes outside its range says that the range holds none, under the range
// it shows and its search (it said "No contra note made yet").
TEST_F(EntriesReach, TheContraListSaysItsRangeIsEmpty) {
  addPettyCash();
  const auto cash = ledger::CashBankDao::getAllEntries();
  ASSERT_GE(cash.size(), 2u);
  ledger::ContraDetail c;
  const auto number = ledger::SeriesSettingService().generateTxnNumber("CTR");
  c.txnNumber = number.number;
  c.baseTxnNumber = number.base_number + 1;
  c.txnDate = entryMillis(QDate::currentDate().addYears(-1));
  c.amount = 200;
  c.paymentAccountUuid = *cash[0].uuid;
  c.receiptAccountUuid = *cash[1].uuid;
  c.credit = {c.amount, *cash[0].ledger_uuid, std::nullopt};
  c.debit = {c.amount, *cash[1].ledger_uuid, std::nullopt};
  ASSERT_TRUE(ledger::ReceiptPaymentService().addContra(c).isSuccess);
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Contra/Transfer")));
  ASSERT_TRUE(waitUntil([&] {
    auto* message = qobject_cast<QLabel*>(shownChild(page(), QStringLiteral("emptyStateMessage")));
    return message && message->text() == QLatin1String("No contra in this period");
  })) << route().toStdString();
  bool searchShown = false;
  for (QLineEdit* edit : page()->findChildren<QLineEdit*>())
    searchShown = searchShown || (edit->isVisible() && edit->placeholderText() == QLatin1String("Search by Contra Number"));
  EXPECT_TRUE(searchShown);
  // The list's range: this month to today.
  const QDate today = QDate::currentDate();
  const QString from = QLocale(QLocale::English).toString(QDate(today.year(), today.month(), 1), QStringLiteral("dd MMM yyyy"));
  bool rangeShown = false;
  for (QLabel* l : page()->findChildren<QLabel*>()) rangeShown = rangeShown || (l->isVisible() && l->text() == from);
  EXPECT_TRUE(rangeShown) << "the range is not shown";
}

// A party's details list every entry that moves its balance: a journal that names no party but
// posts to its ledger, a receipt, and a voided receipt marked "Void" that moves nothing; the
// opening and the rows' moves, as drawn, add up to the balance drawn, which is the party's
// balance by plain SQL.
TEST_F(EntriesReach, APartysRowsAddUpToItsBalanceWithAJournalAndAVoidedReceipt) {
  const std::string party = book->customerUuid;
  const std::string ledger = db::RE_ZARIRAROdb()
                                 .queryScalar("SELECT ledger_uuid FROM party WHERE uuid = ?", {party})
                                 .get<std::string>();
  const QDate today = QDate::currentDate();
  const std::string journal = addJournal(today.addDays(-2), 8500, ledger);
  addReceipt(party, today.addDays(-1), 1000);
  const std::string voided = addReceipt(party, today.addDays(-1), 2000);
  {
    auto header = db::Txn_common_journal().select().txn_uuid().equals(voided).toSingleOrDefault().toMap();
    header["txn_status"] = "TRVD";
    ASSERT_TRUE(ledger::ReceiptPaymentService().voidReceiptPayment(header).isSuccess);
  }
  // Plain SQL: the balance as on now, in the customer's (debit) sign, and the entries.
  const std::int64_t now = platform::nowMillis();
  const double posted = db::RE_ZARIRAROdb()
                            .queryScalar("SELECT TOTAL(p.debit_amount) - TOTAL(p.credit_amount) FROM txn_account_postings p "
                                         "JOIN txn_common_journal j ON j.txn_uuid = p.txn_uuid AND j.is_deleted = 0 "
                                         "WHERE p.account_uuid = ? AND p.txn_date <= ?",
                                         {ledger, now})
                            .get<double>();
  const double opening = db::RE_ZARIRAROdb()
                             .queryScalar("SELECT COALESCE(opening_balance, 0) FROM chart_of_accounts WHERE uuid = ?", {ledger})
                             .get<double>();
  const auto entries = db::RE_ZARIRAROdb()
                           .queryScalar("SELECT COUNT(*) FROM txn_common_journal j WHERE j.is_deleted = 0 AND (j.party_uuid = ?1 "
                                        "OR j.txn_uuid IN (SELECT txn_uuid FROM txn_account_postings WHERE account_uuid = ?2))",
                                        {party, ledger})
                           .get<std::int64_t>();

  ASSERT_TRUE(open(kTall.size));
  visit(root(), {QString::fromLatin1(app::routes::partyDetailsScreen),
                 QVariantMap{{QStringLiteral("partyName"), QString::fromStdString(book->customerName)},
                             {QStringLiteral("primaryType"), QStringLiteral("Customer")},
                             {QStringLiteral("uuid"), QString::fromStdString(party)},
                             {QStringLiteral("is_active"), QStringLiteral("1")}}});
  auto* details = qobject_cast<app::PartyDetails*>(page());
  ASSERT_TRUE(details);
  auto* rows = details->documents();
  ASSERT_TRUE(waitUntil([&] {
    if (rows->rowCount() != entries) return false;
    // Scrolled through, as a person reads them: each card is read as it comes into sight.
    for (int r = 0; r < rows->rowCount(); ++r)
      if (!rows->at(r)) {
        details->list()->scrollTo(rows->index(r, 0));
        return false;
      }
    return true;
  })) << rows->rowCount() << " rows of " << entries;
  auto* balance = qobject_cast<QLabel*>(shownChild(details, QStringLiteral("partyBalance")));
  ASSERT_TRUE(balance);
  ASSERT_TRUE(waitUntil([&] { return balance->isVisible() && !balance->text().isEmpty(); }));
  // The figures as the cards draw them.
  const auto figure = [](QString text) {
    text.remove(QStringLiteral("Balance")).remove(QStringLiteral("Opening")).remove(QChar(0x20B9)).remove(QLatin1Char(','));
    text.replace(QChar(0x2212), QLatin1Char('-')).remove(QChar(0x00A0)).remove(QLatin1Char(' '));
    const bool credit = text.contains(QStringLiteral("Cr"));
    text.remove(QStringLiteral("Dr")).remove(QStringLiteral("Cr"));
    const double value = text.trimmed().toDouble();
    return credit ? -value : value;
  };
  double sum = 0;
  int journals = 0, voids = 0;
  for (int r = 0; r < rows->rowCount(); ++r) {
    std::unique_ptr<QWidget> card = details->list()->cards()->card(rows->index(r, 0), QSize(400, 200));
    ASSERT_TRUE(card);
    auto* moves = card->findChild<QLabel*>(QStringLiteral("transactionMoves"));
    ASSERT_TRUE(moves) << "row " << r << " does not say what it moves";
    sum += figure(moves->text());
    const bool isVoid = card->findChild<QLabel*>(QStringLiteral("transactionVoid")) != nullptr;
    auto* number = card->findChild<QLabel*>(QStringLiteral("transactionNumber"));
    auto* title = card->findChild<QLabel*>(QStringLiteral("transactionTitle"));
    if (number->text() == QStringLiteral("Txn No.: ") + QString::fromStdString(journal) &&
        title->text() == app::transactionTitle(std::string("MJL")))
      ++journals;
    if (isVoid) {
      ++voids;
      EXPECT_EQ(figure(moves->text()), 0.0) << "a voided receipt still moves the balance";
    }
  }
  EXPECT_EQ(journals, 1) << "the journal is not listed";
  EXPECT_EQ(voids, 1) << "the voided receipt is not marked";
  auto* openingLabel = qobject_cast<QLabel*>(details->findChild<QLabel*>(QStringLiteral("partyOpening")));
  ASSERT_TRUE(openingLabel);
  const double drawnOpening = openingLabel->isVisible() ? figure(openingLabel->text()) : 0.0;
  EXPECT_NEAR(drawnOpening, opening, 0.005);
  EXPECT_NEAR(drawnOpening + sum, opening + posted, 0.005) << "the rows do not add up to the balance";
  EXPECT_NEAR(figure(balance->text()), opening + posted, 0.005) << balance->text().toStdString();
}

// Every side date field takes a date typed on it as the document's own date does: reached by Tab,
// its first digit opens the calendar with it in the date line and the others follow, Enter takes
// the date and the field shows it (the digits went to other cells). Clicked again, the calendar
// opens on that date, and Enter on it unchanged keeps it (it opened on today and put today's in).
TEST_F(EntriesReach, EverySideDateFieldKeepsTheDateTypedOnIt) {
  struct Case {
    const char* what;
    const char* route;  // none: the editor of `module` opened as its list opens it
    QVariant argument;
    const char* field;  // the date field's name
    NamedSize size;
    const char* module = nullptr;
    const char* setting = nullptr;  // the module's switch that shows the field, turned on first
  };
  const Case cases[] = {
      {"the quotation's Expire on", app::routes::addSalesQuotationsScreen, {}, "Expire on *", kLaptop},
      {"the credit note's original invoice date", app::routes::addSalesCreditDebitNote,
       QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("SCN")}}, "orgInvDate", kLaptop},
      {"the purchase's Vendor Bill Date", app::partyLinks::addPurchaseInvoice, {}, "Vendor Bill Date", kLaptop},
      {"the sale's Due On", app::partyLinks::addSaleInvoice, {}, "Due On", kLaptop},
      {"the credit note's original invoice date on a phone", app::routes::addSalesCreditDebitNote,
       QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("SCN")}}, "orgInvDate", kTall},
      {"the phone header's Due on", app::partyLinks::addSaleInvoice, {}, "dueOn", kTall},
      {"the purchase's vendor bill date on a phone", app::partyLinks::addPurchaseInvoice, {}, "Vendor Bill Date.", kTall},
      {"the sales order's Expire on", app::routes::addSaleOrderScreen, {}, "Expire on*", kLaptop, "SOR", "expireOn"},
      {"the purchase order's Valid Till", nullptr, {}, "Valid Till *", kLaptop, "POR", "validTill"},
      {"the purchase order's Delivery Date", nullptr, {}, "Delivery Date *", kLaptop, "POR", "deliveryDate"},
      {"the purchase order's Valid Till on a phone", nullptr, {}, "Valid Till *", kTall, "POR", "validTill"},
      {"the invoice's Ack. Date", app::partyLinks::addSaleInvoice, {}, "Ack. Date", kLaptop, "INV", "ackDate"},
      {"the invoice's Ack. Date on a phone, beside its number", app::partyLinks::addSaleInvoice, {}, "Ack. Date", kTall,
       "INV", "ackDate"},
      {"the credit note's Ack. Date", app::routes::addSalesCreditDebitNote,
       QVariantMap{{QStringLiteral("moduleCode"), QStringLiteral("SCN")}}, "Ack. Date", kLaptop, "SCN", "ackDate"},
  };
  ASSERT_TRUE(open(kLaptop.size));
  const QDate typed(2026, 11, 30);
  const QString shown = typed.toString(QStringLiteral("dd/MM/yyyy"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString why;
    ASSERT_TRUE(resizeTo(c.size, &why)) << why.toStdString();
    if (c.setting) {
      ASSERT_TRUE(switchOn(c.module, c.setting)) << c.module << " has no switch " << c.setting;
    }
    if (c.route)
      visit(root(), {QString::fromLatin1(c.route), c.argument});
    else
      app::documents::openDocumentEditor(page(), c.module, std::nullopt, {});
    quiet();
    const QString name = QString::fromLatin1(c.field);
    const auto target = [&] { return shownChild(page(), name); };
    ASSERT_TRUE(target()) << "no " << c.field;
    for (int i = 0; i < 80 && QApplication::focusWidget() != target(); ++i) {
      input().key(Qt::Key_Tab);
      input().sync();
    }
    ASSERT_EQ(QApplication::focusWidget(), target()) << "Tab never reached it; the focus is on " << focused();
    input().type(QStringLiteral("30112026"), 10);
    input().key(Qt::Key_Return);
    input().sync();
    ASSERT_TRUE(waitUntil([&] {
      return !shownChild(&window(), QStringLiteral("datePicker")) && target() && shownTexts(target()).contains(shown);
    })) << "the field shows \"" << (target() ? shownTexts(target()).toStdString() : std::string("nothing")) << "\"";

    // Opened again: on its own date, and Enter keeps it.
    reveal(target());
    input().click(target());
    input().sync();
    QCalendarWidget* calendar = openCalendar();
    ASSERT_TRUE(calendar) << "no calendar opened";
    EXPECT_EQ(calendar->selectedDate(), typed);
    input().key(Qt::Key_Return);
    input().sync();
    ASSERT_TRUE(waitUntil([&] { return !shownChild(&window(), QStringLiteral("datePicker")); }));
    quiet();
    ASSERT_TRUE(target());
    EXPECT_TRUE(shownTexts(target()).contains(shown)) << shownTexts(target()).toStdString();
    visit(root(), {QString::fromLatin1(app::routes::dashboard), {}});
    quiet();
  }
}

// The receipt form keeps the room of each picker's caption from the start: the Amount field does
// not move when the type and the party are chosen, so a click where it stood before the choices
// lands in it, and the amount typed there is the receipt's (it landed on the frame, 18 pixels
// higher, and the amount was lost). The same at the smallest window.
TEST_F(EntriesReach, TheReceiptsAmountStaysWhereItStoodAfterTheChoices) {
  for (const NamedSize& size : {kLaptop, kMinimum}) {
    SCOPED_TRACE(size.name);
    if (!window_) {
      ASSERT_TRUE(open(size.size));
    }
    QString why;
    ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
    visit(root(), {QString::fromLatin1(app::routes::receiptForm), {}});
    quiet();
    auto* kind = qobject_cast<app::CommonSearchDropDown*>(shownChild(page(), QStringLiteral("kindPicker")));
    ASSERT_TRUE(kind);
    reveal(kind);
    ASSERT_TRUE(choose(kind, QStringLiteral("Against Bills")) || choose(kind, QStringLiteral("Against")))
        << "no such kind";
    quiet();
    auto* edit = qobject_cast<QLineEdit*>(shownChild(page(), QStringLiteral("amountField")));
    ASSERT_TRUE(edit) << "no Amount after the kind";
    reveal(edit);
    // The field's frame (its caption floats within it once it has the keyboard).
    const auto frameOf = [](QLineEdit* e) {
      QWidget* frame = e->parentWidget();
      return QRect(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    };
    const QRect frameBefore = frameOf(edit);
    const QPoint before = edit->mapToGlobal(edit->rect().center());
    auto* party = qobject_cast<app::CommonSearchDropDown*>(shownChild(page(), QStringLiteral("partyPicker")));
    ASSERT_TRUE(party);
    ASSERT_TRUE(choose(party, QString::fromStdString(book->customerName))) << book->customerName;
    quiet();
    edit = qobject_cast<QLineEdit*>(shownChild(page(), QStringLiteral("amountField")));
    ASSERT_TRUE(edit);
    // Where it stands (a scroll bar that comes with the bills below may take some of its width).
    EXPECT_EQ(frameOf(edit).topLeft(), frameBefore.topLeft()) << "the Amount moved";
    EXPECT_EQ(frameOf(edit).height(), frameBefore.height());
    // A click where it stood, and the amount typed.
    input().clickAt(before);
    input().sync();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == edit; })) << focused();
    input().type(QStringLiteral("750"), 10);
    input().sync();
    quiet();
    // Read from the field as drawn now (the form may have been built again meanwhile).
    auto* shownAmount = qobject_cast<QLineEdit*>(shownChild(page(), QStringLiteral("amountField")));
    ASSERT_TRUE(shownAmount);
    EXPECT_TRUE(shownAmount->text().startsWith(QStringLiteral("750"))) << shownAmount->text().toStdString();
    visit(root(), {QString::fromLatin1(app::routes::dashboard), {}});
    quiet();
  }
}

// "Import Party" from the menu over a purchase with changes asks first, as every other entry
// does: "Keep Editing" stays on the purchase with what was typed, "Discard" opens the import; the
// next entry of the menu then asks about nothing (it asked about the purchase no longer shown).
TEST_F(EntriesReach, ImportPartyAsksBeforeLeavingChangedWork) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addPurchaseInvoice), {}});
  quiet();
  QLineEdit* bill = nullptr;
  for (QLineEdit* e : page()->findChildren<QLineEdit*>())
    if (e->isVisible() && e->placeholderText() == QLatin1String("Vendor Bill No")) bill = e;
  ASSERT_TRUE(bill);
  typeInto(bill, QStringLiteral("VB-9"), 10);
  const QString purchase = route();
  const auto question = [&] { return shownChild(&window(), QStringLiteral("discardChangesDialog")); };
  ASSERT_TRUE(clickMenu(QStringLiteral("Import Party")));
  ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "no question; the route is " << route().toStdString();
  EXPECT_EQ(route(), purchase);
  QWidget* keep = shownChild(question(), QStringLiteral("keepEditing"));
  ASSERT_TRUE(keep);
  clickStill(keep);
  ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
  EXPECT_EQ(route(), purchase);
  EXPECT_EQ(bill->text(), QStringLiteral("VB-9"));

  ASSERT_TRUE(clickMenu(QStringLiteral("Import Party")));
  ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
  QWidget* discard = shownChild(question(), QStringLiteral("discardChanges"));
  ASSERT_TRUE(discard);
  clickStill(discard);
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyScreen); })) << route().toStdString();
  for (const QString& r : root().navigator().routeNames()) EXPECT_NE(r, purchase) << "the purchase is still open below";
  ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::partyScreen); })) << route().toStdString();
  EXPECT_EQ(question(), nullptr) << "the menu asked about a form no longer there";
}

// A ledger with postings keeps its type: "Office Rent", an expense posted in the last closed year,
// turned into an asset in its editor by clicks and keys, is refused with a message that stays on
// the form; the book keeps its type, so the closed year's expenses (by plain SQL over the types)
// stay what they were. Another name within its type is taken.
TEST_F(EntriesReach, ALedgerWithPostingsKeepsItsTypeInItsEditor) {
  constexpr const char* kExpenses = "402882ca-29c3-11ed-9022-dea49a159dd4";
  db::Chart_of_account rent;
  rent.name = "Office Rent";
  rent.code = "5390";
  rent.account_type_uuid = kExpenses;
  ASSERT_TRUE(ledger::AccountService::addChartOfAccount(rent).isSuccess);
  const std::string uuid = ledgerNamed("Office Rent");
  // Posted in the last closed financial year.
  const QDate today = QDate::currentDate();
  const int fyStart = today.month() >= 4 ? today.year() : today.year() - 1;
  addJournal(QDate(fyStart - 1, 9, 10), 3000, uuid);
  const auto expensesOfClosedYear = [&] {
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT TOTAL(p.debit_amount) - TOTAL(p.credit_amount) FROM txn_account_postings p JOIN "
                     "chart_of_accounts a ON a.uuid = p.account_uuid WHERE a.account_type_uuid = ? AND a.business_uuid = ? "
                     "AND p.txn_date >= ? AND p.txn_date < ?",
                     {kExpenses, data::businessScope(), entryMillis(QDate(fyStart - 1, 4, 1)), entryMillis(QDate(fyStart, 4, 1))})
        .get<double>();
  };
  const double closedYear = expensesOfClosedYear();
  ASSERT_NE(closedYear, 0.0);

  ASSERT_TRUE(open(kLaptop.size));
  // From the chart of accounts: the ledger's row clicked.
  ASSERT_TRUE(clickMenu(QStringLiteral("Chart Of Accounts")));
  QTableView* table = nullptr;
  QModelIndex row;
  ASSERT_TRUE(waitUntil([&] {
    table = qobject_cast<QTableView*>(page() ? shownChild(page(), QStringLiteral("ledgerTable")) : nullptr);
    if (!table) return false;
    for (int r = 0; r < table->model()->rowCount(); ++r)
      for (int c = 0; c < table->model()->columnCount(); ++c)
        if (table->model()->index(r, c).data().toString() == QLatin1String("Office Rent")) row = table->model()->index(r, c);
    return row.isValid();
  })) << "no Office Rent in the chart";
  table->scrollTo(row);
  quiet();
  input().click(table->viewport(), table->visualRect(row).center());
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::addAccount); })) << route().toStdString();
  quiet();
  QWidget* typeField = shownChild(page(), QStringLiteral("typeField"));
  ASSERT_TRUE(typeField);
  ASSERT_TRUE(waitUntil([&] { return shownTexts(typeField).contains(QStringLiteral("Expenses")); }))
      << shownTexts(typeField).toStdString();
  input().click(typeField);
  input().sync();
  quiet();
  input().type(QStringLiteral("Assets"), 10);
  input().sync();
  quiet();
  input().key(Qt::Key_Return);
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return shownTexts(typeField).contains(QStringLiteral("Assets")); }))
      << shownTexts(typeField).toStdString();
  QWidget* save = shownChild(page(), QStringLiteral("saveButton"));
  ASSERT_TRUE(save);
  input().click(save);
  input().sync();
  ASSERT_TRUE(waitUntil([&] {
    return shownError() == QLatin1String("Cannot change the type of the account whose transactions are made");
  })) << "the bar says \"" << shownError().toStdString() << "\"";
  EXPECT_EQ(route(), QLatin1String(app::routes::addAccount)) << "the form went";
  EXPECT_EQ(db::Chart_of_account().select().uuid().equals(uuid).toSingleOrDefault().account_type_uuid, kExpenses);
  EXPECT_EQ(expensesOfClosedYear(), closedYear);
}

}  // namespace
}  // namespace kv::test
