// Contra entries: the list's filter by range, number and account, void and delete; the form's
// checks, numbering and edits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cashbank/contra.h"
#include "cashbank/cashbank_routes.h"
#include "app/app_window.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "app/calendar_clicks.h"
#include "app/card_menus.h"
#include "cashbank_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/log.h"
#include "shell/snack_bar.h"

namespace kv::app::cashbank::test {
namespace {

// Builds a row in memory with just the number, date and two accounts set; `from` is the paying
// account's uuid and `to` the receiving one's. The date is stored as milliseconds since the epoch,
// so tests can place rows to the millisecond.
ledger::ContraListing listed(const std::string& number, QDateTime date, const std::string& from, const std::string& to) {
  ledger::ContraListing row;
  row.txnNumber = number;
  row.txnDate = date.toMSecsSinceEpoch();
  row.paymentAccountUuid = from;
  row.receiptAccountUuid = to;
  return row;
}

// Keeps the order of the rows, so comparing its result checks the order as well as which rows
// passed.
std::vector<std::string> numbers(const std::vector<ledger::ContraListing>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.txnNumber);
  return out;
}

// The rows are put straight into the controller without onInit, so the filter is tried on known
// data and not on what the database holds.
TEST(ContraList, RangeNumberAndTickedAccountsFilterTheRows) {
  ContraController c;
  const QDate first(2024, 5, 1);
  // Two rows stand just outside the range and two on its very edges: CTR-1 is one millisecond
  // before 1 May and X-4 is at the first instant of 11 May, while ctr-2 is at midnight of the
  // first day and CTR-3 in the last millisecond of the tenth. A bound wrong by one millisecond
  // would change the result.
  c.contrasList = {listed("CTR-1", QDateTime(QDate(2024, 4, 30), QTime(23, 59, 59, 999)), "a", "b"),
                   listed("ctr-2", QDateTime(first, QTime(0, 0)), "a", "c"),
                   listed("CTR-3", QDateTime(QDate(2024, 5, 10), QTime(23, 59, 59, 999)), "c", "b"),
                   listed("X-4", QDateTime(QDate(2024, 5, 11), QTime(0, 0)), "b", "a")};
  // The order matters: the ticks set below go by position, so {false, false, true} means Card.
  // That keeps ctr-2, which pays into "c", and CTR-3, which pays out of it, so either side of a
  // contra may match.
  c.accountFilters.set({{"a", "Cash"}, {"b", "Bank"}, {"c", "Card"}});
  c.changeDate(std::make_pair(first, QDate(2024, 5, 10)));
  struct Case {
    QString search;
    std::vector<bool> ticks;
    std::vector<std::string> expected;
  } cases[] = {{"", {false, false, false}, {"ctr-2", "CTR-3"}},  // whole days of the range only
               {"CTR", {false, false, false}, {"ctr-2", "CTR-3"}},
               {"3", {false, false, false}, {"CTR-3"}},
               {"", {false, false, true}, {"ctr-2", "CTR-3"}},
               {"", {true, false, false}, {"ctr-2"}}};
  // No tick at all means no account filter, and "CTR" also finds "ctr-2", so case is ignored.
  // Ticking only "a" leaves ctr-2: CTR-1 and X-4 touch "a" too but fall outside the dates.
  for (const auto& k : cases) {
    c.searchText = k.search;
    c.banksBool.set(k.ticks);
    // Called after both inputs are set, since filteredContras is read right after it. Each case
    // sets the search and the ticks anew, so nothing carries over from the case before.
    c.searchContra();
    EXPECT_EQ(numbers(c.filteredContras()), k.expected) << k.search.toStdString();
  }
}

class Contras : public CashBankFixture {
 protected:
  void SetUp() override {
    // Must come first, as the account is added to, and the cash account read from, what the base
    // fixture prepares. "Cash in Hand" is looked up and not added, because it is already there by
    // then.
    CashBankFixture::SetUp();
    bank = addAccount("BANK", "Current Account", "1201");
    cash = db::Cash_bank_account().select().name().equals("Cash in Hand").toSingleOrDefault();
  }
  // The account must have its uuid, name and ledger uuid, as all three are dereferenced unchecked.
  data::AccountDropDownModel model(const db::Cash_bank_account& a) { return {*a.uuid, *a.name, *a.ledger_uuid}; }
  // An empty uuid opens a new contra, a stored one opens that contra for editing. The settle lets
  // the loading started by onInit finish before a test reads the form.
  std::unique_ptr<AddContraController> form(const QString& uuid = {}) {
    auto c = std::make_unique<AddContraController>();
    c->onInit(uuid);
    settle();
    return c;
  }
  // A save can end in two ways: onPayNow returns a refusal at once when a form check fails, while
  // the outcome of the save itself comes through the callback. The result starts as a failure, so
  // a callback that never runs cannot pass for a save.
  data::Result<> saveNow(AddContraController& c, std::optional<QString>* refusal = nullptr) {
    data::Result<> result = data::Result<>::failure("not saved");
    auto failure = c.onPayNow([&](const data::Result<>& r) { result = r; });
    if (refusal) *refusal = failure;
    // The callback writes to the local `result` by reference, so pending work has to finish before
    // this function returns.
    settle();
    return result;
  }
  db::Cash_bank_account bank, cash;
};

// The steps build on each other: each one mends what the step before was refused for, so the
// messages come out in the order of the checks. "0.00" is refused before the accounts are looked
// at, but an empty amount only after both are chosen, which is why clearing it brings up the
// payment account.
TEST_F(Contras, FormChecksStopAtTheFirstFailure) {
  auto c = form();
  EXPECT_FALSE(c->numberSuggestion->number.empty());
  EXPECT_EQ(c->paymentAccounts().size(), 2u);
  struct Step {
    std::function<void()> change;
    const char* message;
  } steps[] = {{[&] { c->contraNo.clear(); }, "Please Enter Contra Number"},
               {[&] { c->contraNo = "CTR 1"; }, "Only / and - are allowed in contra number"},
               {[&] { c->contraNo = "CTR-1", c->amount = "0.00"; }, "Amount cannot be zero"},
               {[&] { c->amount.clear(); }, "Please Select Payment Account."},
               {[&] { c->choosePaymentAccount(model(cash)); }, "Please Select Recipient Account."},
               {[&] { c->chooseRecipientAccount(model(bank)); }, "Please Enter Amount"},
               {[&] { c->amount = "abc"; }, "Please Enter Amount"}};
  for (const auto& s : steps) {
    s.change();
    std::optional<QString> refusal;
    saveNow(*c, &refusal);
    EXPECT_EQ(refusal.value_or(""), s.message);
  }
}

TEST_F(Contras, RecipientsFollowThePayingAccount) {
  auto c = form();
  std::vector<QString> messages;
  QObject::connect(c.get(), &AddContraController::messageShown, [&](const QString& t, bool) { messages.push_back(t); });
  // With no paying account chosen yet, the choice is refused with a message and not kept.
  c->chooseRecipientAccount(model(bank));
  EXPECT_FALSE(c->recipientAccount());
  EXPECT_EQ(messages, std::vector<QString>{"Please select payment account first"});
  // The add entry has an empty uuid and is no account, so choosing it reports false.
  EXPECT_FALSE(c->choosePaymentAccount({"", "+ Add Account", ""}));
  c->choosePaymentAccount(model(cash));
  c->chooseRecipientAccount(model(bank));
  // Bank was the receiving account until here. Making it the paying one empties the other side and
  // leaves cash as the sole recipient, so a contra cannot be set up from an account to itself.
  c->choosePaymentAccount(model(bank));
  EXPECT_FALSE(c->recipientAccount());  // a new paying account empties the receiving one
  ASSERT_EQ(c->recipientAccounts().size(), 1u);
  EXPECT_EQ(c->recipientAccounts()[0].uuid, *cash.uuid);
}

TEST_F(Contras, TheFormShowsEachMessageOnce) {
  auto c = form();
  ContraForm page(c.get());
  std::vector<QString> shown;
  // The previous observer is kept to be put back at the end, because this one refers to the local
  // `shown`.
  auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { shown.push_back(t); });
  struct Step {
    std::function<void()> event;
    std::vector<QString> messages;
  } steps[] = {
      {[&] { page.findChild<QPushButton*>("payNow")->click(); }, {"Please Select Payment Account."}},
      {[&] { c->chooseRecipientAccount(model(bank)); }, {"Please select payment account first"}},
      {[&] {
         c->choosePaymentAccount(model(cash));
         c->chooseRecipientAccount(model(bank));
         c->amount = "250";
         page.payNow();
         settle();
       },
       {"Contra Added Successfully"}},
  };
  // The whole list of messages is compared, so one shown twice fails as surely as one missing. The
  // form's state carries over: the first two steps choose nothing, and the third fills everything
  // in and saves.
  for (const auto& s : steps) {
    shown.clear();
    s.event();
    EXPECT_EQ(shown, s.messages);
  }
  setSnackBarObserver(std::move(previous));
}

TEST_F(Contras, SavingNumbersEditingAndRefusingDuplicates) {
  auto c = form();
  // Copied before saving, so the later checks compare with the suggestion as it stood when the
  // form opened.
  const auto suggestion = *c->numberSuggestion;
  c->choosePaymentAccount(model(cash));
  c->chooseRecipientAccount(model(bank));
  c->amount = "250";
  ASSERT_TRUE(saveNow(*c).isSuccess);
  auto header = db::Txn_common_journal().select().module_type().equals("CTR").toSingleOrDefault();
  // The suggestion carries the maximum before this contra, and the stored row the next one: a base
  // number of 7 is saved as 8.
  EXPECT_EQ(header.base_txn_number, suggestion.base_number + 1);
  EXPECT_EQ(header.txn_number, suggestion.number);

  // The list loads it; a second contra under the same number is refused.
  ContraController list;
  list.onInit();
  settle();
  ASSERT_EQ(list.contrasList.size(), 1u);
  EXPECT_EQ(list.accountFilters().size(), 2u);
  auto twin = form();
  // Overwrites the twin's own suggestion with the number already used. The form checks let it
  // through; the duplicate is reported by the save's result.
  twin->contraNo = QString::fromStdString(suggestion.number);
  twin->choosePaymentAccount(model(bank));
  twin->chooseRecipientAccount(model(cash));
  twin->amount = "10";
  EXPECT_EQ(saveNow(*twin).message, "Contra already exists with same contra number");
  twin->contraNo = "MY-1";
  ASSERT_TRUE(saveNow(*twin).isSuccess);
  // Continuing from 7: the first contra took 8, and MY-1 is stored with 8 as well, not 9.
  EXPECT_EQ(db::Txn_common_journal().select().txn_number().equals("MY-1").toSingleOrDefault().base_txn_number,
            suggestion.base_number + 1);  // a number of one's own keeps the current maximum

  // An edited contra keeps its identifiers and base number.
  auto edit = form(QString::fromStdString(*header.txn_uuid));
  EXPECT_TRUE(edit->isEdit);
  EXPECT_EQ(edit->amount, "250.00");
  ASSERT_TRUE(edit->paymentAccount() && edit->recipientAccount());
  EXPECT_EQ(edit->paymentAccount()->uuid, *cash.uuid);
  edit->amount = "300";
  ASSERT_TRUE(saveNow(*edit).isSuccess);
  const auto updated = db::Txn_common_journal().select().txn_uuid().equals(*header.txn_uuid).toSingleOrDefault();
  EXPECT_EQ(updated.txn_amount, 300.0);
  EXPECT_EQ(updated.base_txn_number, header.base_txn_number);
  // Still two, so the edit changed the stored row and did not add another.
  EXPECT_EQ(db::Txn_common_journal().select().module_type().equals("CTR").toCount(), 2);

  // Void keeps the row with its status; delete removes it from the list.
  list.onVoid(*header.txn_uuid);
  settle();
  // The list was loaded when there was one contra; finding two shows that voiding reads it again,
  // which brings in MY-1.
  ASSERT_EQ(list.contrasList.size(), 2u);
  EXPECT_EQ(ContraScreen::cardMenu(list.contrasList[0]), std::vector<QString>{"Delete"});
  EXPECT_EQ(ContraScreen::cardMenu(list.contrasList[1]), (std::vector<QString>{"Edit", "Void"}));
  list.deleteContrafromDB(*header.txn_uuid);
  settle();
  EXPECT_EQ(list.contrasList.size(), 1u);
  EXPECT_FALSE(list.isLoading());
}

// The list screen: each card's menu, opened in the list, voids and then deletes its own contra.
TEST_F(Contras, TheListsCardMenusVoidAndDeleteTheirOwnContra) {
  // Two contras are needed to show that a menu acts on its own card: with one, acting on the wrong
  // row would go unnoticed.
  for (const char* amount : {"250", "75"}) {
    auto c = form();
    c->choosePaymentAccount(model(cash));
    c->chooseRecipientAccount(model(bank));
    c->amount = amount;
    ASSERT_TRUE(saveNow(*c).isSuccess);
  }
  ContraController controller;
  ContraScreen screen(&controller);
  screen.resize(960, 640);
  screen.show();
  settle();
  ASSERT_EQ(screen.rows().size(), 2u);
  ASSERT_NE(screen.list(), nullptr);
  // The contra is remembered by number because its position may differ once the list is read
  // again; rowOf finds its current row.
  const std::string target = screen.rows()[1].txnNumber;
  const auto rowOf = [&](const std::string& number) {
    for (size_t i = 0; i < screen.rows().size(); ++i)
      if (screen.rows()[i].txnNumber == number) return static_cast<int>(i);
    return -1;
  };
  EXPECT_EQ(kv::test::cardMenuEntries(screen.list(), 1), (QStringList{"Edit", "Void"}));
  ASSERT_TRUE(kv::test::chooseFromCardMenu(screen.list(), 1, "Void"));
  settle();
  // rowOf gives -1 when the number is gone, which would turn into a huge index in the cast below,
  // so the test stops here first.
  ASSERT_GE(rowOf(target), 0);
  EXPECT_EQ(screen.rows()[static_cast<size_t>(rowOf(target))].txnStatus, "TRVD");
  EXPECT_EQ(kv::test::cardMenuEntries(screen.list(), rowOf(target)), QStringList{"Delete"});
  ASSERT_TRUE(kv::test::chooseFromCardMenu(screen.list(), rowOf(target), "Delete"));
  settle();
  ASSERT_EQ(screen.rows().size(), 1u);
  EXPECT_NE(screen.rows()[0].txnNumber, target);
  EXPECT_NE(screen.rows()[0].txnStatus, "TRVD");
}

// The list screen tells what went wrong in the system's own words: a refusal and a DataException as
// written, the database's own text replaced by the screen's message (the text goes to the log).
TEST_F(Contras, TheListShowsFailuresInTheSystemsOwnWords) {
  // This one contra serves all the cases, so each must leave it unvoided and undo its damage.
  auto c = form();
  c->choosePaymentAccount(model(cash));
  c->chooseRecipientAccount(model(bank));
  c->amount = "250";
  ASSERT_TRUE(saveNow(*c).isSuccess);
  // A failed assertion in here leaves only this lambda; the test itself goes on.
  auto write = [](const std::string& sql, std::vector<Json> args = {}) {
    ASSERT_TRUE(db::RE_ZARIRAROdb().executeWrite({sql, std::move(args)}).success) << sql;
  };
  const std::string bankUuid = *bank.uuid;
  struct Case {
    const char* source;
    std::function<void()> damage, repair;  // the damage is done before the screen opens
    // Null for the cases that fail while reading, which are over once the screen has opened. An
    // empty function is not null, so the void is still carried out.
    std::function<void()> behindTheScreen;  // once the list is shown, before its first card is voided
    QString shown;
    const char* logged;  // null: the message is the system's own, nothing is logged
  } cases[] = {
      {"a read that the database refuses",
       [&] { write("ALTER TABLE txn_bank_contra RENAME TO contra_gone"); },
       [&] { write("ALTER TABLE contra_gone RENAME TO txn_bank_contra"); }, nullptr, "The contras could not be read",
       "txn_bank_contra"},
      {"a read that raises the system's own error",
       [&] { write("UPDATE cash_bank_accounts SET name = NULL WHERE uuid = ?", {bankUuid}); },
       [&] { write("UPDATE cash_bank_accounts SET name = 'Current Account' WHERE uuid = ?", {bankUuid}); }, nullptr,
       "Exception: An account of a contra entry no longer exists", nullptr},
      {"a void that the database refuses",
       [&] {
         // Only updates of the journal are aborted, so the list still loads and the failure comes
         // with the void.
         write("CREATE TRIGGER no_voids BEFORE UPDATE ON txn_common_journal BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
       },
       [&] { write("DROP TRIGGER no_voids"); }, [] {}, "The contra could not be voided", "disk is full"},
      {"a void that the engine refuses", [] {}, [&] { write("UPDATE txn_common_journal SET is_deleted = 0 WHERE module_type = 'CTR'"); },
       [&] { write("UPDATE txn_common_journal SET is_deleted = 1 WHERE module_type = 'CTR'"); },
       "Transaction not found", nullptr},
  };
  for (const auto& k : cases) {
    QStringList shown;
    auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { shown << t; });
    platform::CapturedLog log;
    k.damage();
    {
      ContraController controller;
      ContraScreen screen(&controller);
      screen.resize(960, 640);
      screen.show();
      settle();
      if (k.behindTheScreen) {
        ASSERT_EQ(screen.rows().size(), 1u) << k.source;
        k.behindTheScreen();
        ASSERT_TRUE(kv::test::chooseFromCardMenu(screen.list(), 0, "Void")) << k.source;
        settle();
      }
    }
    setSnackBarObserver(std::move(previous));
    // Runs before the checks, since the last of them reads the journal again.
    k.repair();
    EXPECT_EQ(shown, QStringList{k.shown}) << k.source;
    if (k.logged) {
      EXPECT_TRUE(log.contains(k.logged)) << k.source;
    }
    EXPECT_EQ(db::Txn_common_journal().select().module_type().equals("CTR").toSingleOrDefault().txn_status, "TRPD")
        << k.source;  // nothing was voided
  }
}

// The calendar icon's range picker: a saved range becomes the list's whole days and narrows it, a
// cancelled one changes no date.
TEST_F(Contras, TheRangePickerSetsTheListsDaysAndACancelKeepsThem) {
  ContraController controller;
  ContraScreen screen(&controller);
  screen.resize(960, 640);
  screen.show();
  settle();
  const QDateTime start = controller.startDate(), end = controller.endDate();
  // Clicks the days in the calendar, then the button found by its text. The dates are compared
  // after it returns, so it settles first.
  const auto pick = [&](std::vector<QDate> days, bool save) {
    QWidget* picker = screen.openRangePicker();
    ASSERT_NE(picker, nullptr);
    auto* calendar = picker->findChild<QCalendarWidget*>(QStringLiteral("dateRangeCalendar"));
    for (const QDate& day : days) ASSERT_TRUE(kv::test::clickCalendarDay(calendar, day));
    for (auto* button : picker->findChildren<QPushButton*>())
      if (button->text() == (save ? QLatin1String("Save") : QLatin1String("Cancel"))) QTest::mouseClick(button, Qt::LeftButton);
    settle();
  };
  // The same days are cancelled first and saved afterwards, so the button alone accounts for the
  // difference.
  pick({QDate(2025, 6, 12), QDate(2025, 6, 20)}, false);
  EXPECT_EQ(controller.startDate(), start);
  EXPECT_EQ(controller.endDate(), end);
  pick({QDate(2025, 6, 12), QDate(2025, 6, 20)}, true);
  EXPECT_EQ(controller.startDate(), QDateTime(QDate(2025, 6, 12), QTime(0, 0)));
  EXPECT_EQ(controller.endDate().date(), QDate(2025, 6, 20));
  EXPECT_EQ(controller.endDate().time().hour(), 23);
}

// An amount typed into the contra form of a business that keeps no decimal places: the point is
// refused with a message and so is the digit typed after it, so "500.4" is never "5004"; what is
// saved is what the field shows. Typed key by key through the real window.
TEST_F(Contras, AnAmountTypedAtNoDecimalPlacesIsRefusedVisiblyNeverChanged) {
  data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", 0}}, "business_uuid",
                                                           db_.businessUuid, "setting_financial")});
  // Selects the business again after the write, so that it is selected with the limit of 0 already
  // stored.
  db_.select(db_.businessUuid);
  registerCashBankRoutes(ArdenoApp::routeTable());
  auto app = kv::test::openAppWindow(DeviceScreenType::desktop, QSize(1280, 800));
  settle();
  app->navigator().push(QString::fromLatin1(routes::contraForm));
  settle();
  auto* form = qobject_cast<ContraForm*>(app->navigator().currentWidget());
  ASSERT_NE(form, nullptr);
  // The window's own controller, taken from the navigator's registry, so the checks see the one
  // the form works with.
  AddContraController* c = app->navigator().registry().find<AddContraController>();
  ASSERT_NE(c, nullptr);
  std::vector<QString> shown;
  auto previous = setSnackBarObserver([&](const QString& t, SnackBarTypes, int) { shown.push_back(t); });
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get(), 30000));
  QLineEdit* amount = form->findChild<QLineEdit*>(QStringLiteral("contraAmount"));
  ASSERT_NE(amount, nullptr);
  QTest::mouseClick(amount, Qt::LeftButton);
  // The keys go to the window and reach whichever field has the focus, as real typing does. "500"
  // is taken, the point brings the one message, and the 4 is dropped without a second one.
  for (const char ch : std::string("500.4")) QTest::keyClick(app->windowHandle(), ch);
  settle();
  EXPECT_EQ(amount->text(), "500");
  EXPECT_EQ(shown, (std::vector<QString>{"\"500.\" is not a whole number"}));
  // A key typed elsewhere in the field is taken again.
  QTest::keyClick(app->windowHandle(), Qt::Key_Home);
  // Typed at the front after Home, the 1 makes 1500; Backspace then removes it, and the
  // controller's amount has to follow back to 500.
  QTest::keyClick(app->windowHandle(), '1');
  EXPECT_EQ(amount->text(), "1500");
  QTest::keyClick(app->windowHandle(), Qt::Key_Backspace);
  EXPECT_EQ(amount->text(), "500");
  EXPECT_EQ(c->amount, "500");
  // Saved, the contra holds what the field shows.
  c->choosePaymentAccount(model(cash));
  c->chooseRecipientAccount(model(bank));
  settle();
  // The form is looked up again after the choices, so the click does not rely on a pointer taken
  // before them.
  form = qobject_cast<ContraForm*>(app->navigator().currentWidget());
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(form->findChild<QPushButton*>("payNow"), Qt::LeftButton);
  settle();
  EXPECT_EQ(db::Txn_common_journal().select().module_type().equals("CTR").toSingleOrDefault().txn_amount, 500.0);
  // Put back while `shown`, which the test's observer writes to, still exists.
  setSnackBarObserver(std::move(previous));
  kv::test::closeAppWindow(app);
}

}  // namespace
}  // namespace kv::app::cashbank::test
