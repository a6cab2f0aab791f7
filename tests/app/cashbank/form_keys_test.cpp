// The bank and payment forms worked from the keyboard, as a counter clerk does: the focus starts in
// the first field, Tab goes through the fields in the order they stand, pickers open only when
// asked, Enter saves, and Esc leaves (asking first when something was typed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/real_input.h"
#include "cashbank/account_forms.h"
#include "cashbank/cash_and_banks_bloc.h"
#include "cashbank/voucher_form.h"
#include "cashbank/voucher_form_bloc.h"
#include "app/app_window.h"
#include "cashbank/cashbank_routes.h"
#include "cashbank_fixture.h"
#include "shell/ardeno_app.h"
#include "shell/routes.h"
#include "data/statements.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"
#include "widgets/chrome.h"

namespace kv::app::cashbank::test {
namespace {

class FormKeys : public CashBankFixture {
 protected:
  void SetUp() override {
    CashBankFixture::SetUp();
    AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
    routes_.add(QStringLiteral("/start"), [](const QVariant&, RouteContext&) { return new QWidget; });
  }
  void TearDown() override {
    nav_.reset();
    AppService::instance().setDeviceScreenType(saved_);
    CashBankFixture::TearDown();
  }
  // Opens `page` over a start page in a shown 1280×800 window that has the keyboard.
  QWidget* open(PageFactory page) {
    routes_.add(QStringLiteral("/form"), std::move(page));
    nav_ = std::make_unique<Navigator>(routes_);
    nav_->resize(1280, 800);
    EXPECT_TRUE(kv::test::showActive(nav_.get()));
    nav_->push(QStringLiteral("/start"));
    nav_->push(QStringLiteral("/form"));
    settle();  // the first field takes the focus once the form stands
    return nav_->currentWidget();
  }
  // The question over the window, if one is open.
  QWidget* discardQuestion() const {
    for (auto* d : nav_->findChildren<DialogOverlay*>(QStringLiteral("discardChangesDialog")))
      if (d->isVisible()) return d;
    return nullptr;
  }
  RouteTable routes_;
  std::unique_ptr<Navigator> nav_;
  DeviceScreenType saved_ = AppService::deviceScreenType();
};

// Typed with Tab between the fields, every value lands in its own field (they used to land in the
// wrong ones: Bank Name "MG Road", Account Holder "BANK-002"); the two pickers on the way take
// the focus and open only on Enter; Enter in the last field saves the bank.
TEST_F(FormKeys, TheBankFormIsFilledInReadingOrderAndEnterSavesIt) {
  CashAndBanksBloc bloc;
  auto* form = qobject_cast<AccountForm*>(open([&](const QVariant&, RouteContext&) -> QWidget* {
    return new AccountForm(AccountKind::bank, QString(), &bloc, &metaData);
  }));
  ASSERT_TRUE(form);
  EXPECT_EQ(QApplication::focusWidget(), form->field(QStringLiteral("Bank Name*")));
  using kv::test::press;
  using kv::test::type;
  type(QStringLiteral("HDFC Bank"));
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // Tab never opens a picker
  press(Qt::Key_Return);  // the provider's list
  ASSERT_TRUE(QApplication::activePopupWidget());
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  settle();
  // The choice hands the focus to the next field.
  type(QStringLiteral("Asha Rao"));
  press(Qt::Key_Tab);
  press(Qt::Key_Return);  // the account type's list
  ASSERT_TRUE(QApplication::activePopupWidget());
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  settle();
  bool first = true;  // the account type's choice has put the focus on the account number
  for (const char* text : {"1234567890", "1234567890", "HDFC0000123", "MG Road", "asha@hdfc", "BANK-002"}) {
    if (!first) press(Qt::Key_Tab);
    first = false;
    type(QString::fromLatin1(text));
  }
  const AccountFormState& s = form->state();
  EXPECT_EQ(s.name, "HDFC Bank");
  EXPECT_EQ(s.accountHolder, "Asha Rao");
  EXPECT_EQ(s.accountNumber, "1234567890");
  EXPECT_EQ(s.reEnterAccountNumber, "1234567890");
  EXPECT_EQ(s.ifsc, "HDFC0000123");
  EXPECT_EQ(s.branch, "MG Road");
  EXPECT_EQ(s.upiId, "asha@hdfc");
  EXPECT_EQ(s.ledgerCode, "BANK-002");
  EXPECT_TRUE(s.selectedProvider.has_value());
  EXPECT_TRUE(s.selectedAccountType.has_value());

  press(Qt::Key_Return);
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  EXPECT_EQ(db::Cash_bank_account().select().name().equals("HDFC Bank").toSingleOrDefault().ledger_code, "BANK-002");
}

// Esc leaves an untouched form at once; once something is typed it asks "Discard changes?":
// Esc closes the question and keeps the form, "Discard" leaves without saving. The back button
// asks the same.
TEST_F(FormKeys, EscLeavesTheFormAndAsksFirstWhenSomethingWasTyped) {
  CashAndBanksBloc bloc;
  const auto openForm = [&] {
    return qobject_cast<AccountForm*>(open([&](const QVariant&, RouteContext&) -> QWidget* {
      return new AccountForm(AccountKind::cash, QString(), &bloc, &metaData);
    }));
  };
  using kv::test::press;
  ASSERT_TRUE(openForm());
  press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  EXPECT_EQ(discardQuestion(), nullptr);

  AccountForm* form = openForm();
  ASSERT_TRUE(form);
  kv::test::type(QStringLiteral("Petty Cash"));
  press(Qt::Key_Escape);
  settle();
  ASSERT_TRUE(discardQuestion());
  EXPECT_EQ(discardQuestion()->findChild<QLabel*>(QStringLiteral("discardTitle"))->text(), "Discard changes?");
  press(Qt::Key_Escape);  // keeps editing
  settle();
  EXPECT_EQ(discardQuestion(), nullptr);
  EXPECT_EQ(nav_->currentWidget(), form);
  EXPECT_EQ(form->field(QStringLiteral("Cash Name*"))->text(), "Petty Cash");
  // The app bar's back button asks too; "Discard" leaves and nothing is stored.
  kv::test::click(form->findChild<AppBackButton*>());
  settle();
  ASSERT_TRUE(discardQuestion());
  kv::test::click(discardQuestion()->findChild<QPushButton*>(QStringLiteral("discardChanges")));
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  EXPECT_FALSE(db::Cash_bank_account().select().name().equals("Petty Cash").toSingle().has_value());
}

// The payment form saves on Enter from its amount field.
TEST_F(FormKeys, EnterSavesThePaymentForm) {
  const auto bank = addAccount("BANK", "Current Account", "1201");
  const auto vendor = addParty("Kiran Steel", "Vendor");
  PaymentFormBloc bloc;
  auto* form = qobject_cast<VoucherForm*>(open([&](const QVariant&, RouteContext&) -> QWidget* {
    return new VoucherForm(&bloc, &metaData, {.cashBankUuid = QString::fromStdString(*bank.uuid)});
  }));
  ASSERT_TRUE(form);
  VoucherFormController* c = form->controller();
  for (const auto& k : c->kinds)
    if (k.code == "PAC") c->chooseKind(k);
  c->chooseParty({vendor.uuid, vendor.name});
  c->update();
  settle();
  auto* amount = form->findChild<QLineEdit*>(QStringLiteral("amountField"));
  ASSERT_TRUE(amount);
  kv::test::click(amount);
  kv::test::type(QStringLiteral("75"));
  kv::test::press(Qt::Key_Return);
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  const auto stored = db::Txn_common_journal().select().module_type().equals("PMT").toSingle();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->txn_amount, 75.0);
  EXPECT_EQ(stored->party_uuid, vendor.uuid);
}

// In a book of thousands of parties the payee picker answers a typed name or code with its party
// first, at most a screenful of answers, and the first answer is chosen by keys only: Enter opens
// the list, the typing goes to its search, Enter takes the first party.
TEST_F(FormKeys, ThePayeePickerFindsAPartyOfThousandsByNameOrCodeByKeys) {
  const auto bank = addAccount("BANK", "Current Account", "1201");
  std::vector<db::Statement> rows;
  const auto party = [&](std::string uuid, std::string name, std::string code) {
    rows.push_back({"INSERT INTO party (uuid, name, party_code, active, is_deleted, business_uuid) VALUES (?, ?, ?, 1, 0, ?)",
                    {std::move(uuid), std::move(name), std::move(code), db_.businessUuid}});
  };
  for (int i = 1; i <= 3000; ++i)
    party("p" + std::to_string(i), "Mehta Textiles " + std::to_string(i), "C" + std::to_string(i));
  party("exact-party", "Mehta Textiles", "MT");  // stored last: found first all the same
  const auto done = db::RE_ZARIRAROdb().executeBatch(rows);
  ASSERT_TRUE(done.success) << done.error;

  PaymentFormBloc bloc;
  auto* form = qobject_cast<VoucherForm*>(open([&](const QVariant&, RouteContext&) -> QWidget* {
    return new VoucherForm(&bloc, &metaData, {.cashBankUuid = QString::fromStdString(*bank.uuid)});
  }));
  ASSERT_TRUE(form);
  VoucherFormController* c = form->controller();
  for (const auto& k : c->kinds)
    if (k.code == "PAC") c->chooseKind(k);
  settle();
  const auto picker = [&] { return form->findChild<CommonSearchDropDown*>(QStringLiteral("partyPicker")); };
  // After a choice the focus goes on to the next field, the amount; keys typed before it is there
  // wait for it (they are meant for it), so the picker is gone back to once it has moved on.
  const auto movedOn = [&] {
    return QTest::qWaitFor([&] {
      QWidget* f = QApplication::focusWidget();
      return qobject_cast<QLineEdit*>(f) && !(picker() && picker()->isAncestorOf(f));
    });
  };
  // Opens the picker by keys and types the text into its search; the rows the list shows.
  const auto search = [&](const QString& text) {
    CommonSearchDropDown* p = picker();
    EXPECT_TRUE(p);
    if (!p) return QStringList();
    p->findChild<QPushButton*>()->setFocus(Qt::TabFocusReason);
    kv::test::press(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->searchField() && p->searchField()->hasFocus(); }));
    kv::test::type(text);
    settle();
    return p->shownEntries();
  };

  // Opened: the add entry and a screenful of parties, never all three thousand.
  QStringList shown = search(QString());
  ASSERT_GE(shown.size(), 2);
  EXPECT_EQ(shown[0], "+ Add Party");
  EXPECT_LE(shown.size(), 51);
  kv::test::press(Qt::Key_Escape);
  settle();

  // The exact name first of three thousand that hold it, in any case.
  shown = search(QStringLiteral("mehta TEXTILES"));
  ASSERT_GE(shown.size(), 2);
  EXPECT_EQ(shown[0], "Mehta Textiles");
  EXPECT_EQ(shown[1], "Mehta Textiles 1");
  EXPECT_LE(shown.size(), 50);
  kv::test::press(Qt::Key_Return);
  settle();
  ASSERT_TRUE(movedOn()) << "the focus stayed after the choice";
  ASSERT_TRUE(c->party);
  EXPECT_EQ(c->party->uuid, "exact-party");
  ASSERT_TRUE(picker());
  EXPECT_EQ(picker()->shownText(), "Mehta Textiles");

  // A party's code finds it too; Down and Enter choose it.
  shown = search(QStringLiteral("c2999"));
  ASSERT_GE(shown.size(), 1);
  EXPECT_EQ(shown[0], "Mehta Textiles 2999");
  kv::test::press(Qt::Key_Down);
  kv::test::press(Qt::Key_Return);
  settle();
  ASSERT_TRUE(movedOn()) << "the focus stayed after the choice";
  ASSERT_TRUE(c->party);
  EXPECT_EQ(c->party->uuid, "p2999");
  EXPECT_EQ(picker()->shownText(), "Mehta Textiles 2999");

  // A text that matches nothing says so.
  shown = search(QStringLiteral("zzzz"));
  EXPECT_TRUE(shown.isEmpty());
  kv::test::press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(c->party->uuid, "p2999");
}

// A bill's pay cell shows the business's places as the Outstanding beside it (617.280 at three),
// and what is typed into it stays as typed while the form is drawn again at each key, "12.50"
// with its last zero; the amount is what the cell shows; left, the cell shows it at the places
// ("12." is 12.000). Typed key by key through the window.
TEST_F(FormKeys, APayCellShowsTheBusinessesPlacesAndKeepsWhatIsTyped) {
  data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", 3}}, "business_uuid",
                                                           db_.businessUuid, "setting_financial")});
  db_.select(db_.businessUuid);
  const auto bank = addAccount("BANK", "Current Account", "1201");
  const auto vendor = addParty("Kiran Steel", "Vendor");
  addDocument(vendor, "PBL", "P-1", 617.28);
  // The whole application, whose held settings give the places.
  registerCashBankRoutes(ArdenoApp::routeTable());
  auto app = kv::test::openAppWindow(DeviceScreenType::desktop, QSize(1280, 800));
  settle();
  app->navigator().push(QString::fromLatin1(routes::paymentAgainstBill),
                        QVariantMap{{QStringLiteral("cashBankUuid"), QString::fromStdString(*bank.uuid)},
                                    {QStringLiteral("moduleSubType"), QStringLiteral("PAB")},
                                    {QStringLiteral("partyUuid"), QString::fromStdString(*vendor.uuid)}});
  settle();
  auto* form = qobject_cast<VoucherForm*>(app->navigator().currentWidget());
  ASSERT_TRUE(form);
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get(), 30000));
  VoucherFormController* c = form->controller();
  ASSERT_TRUE(c->party);
  auto* amount = form->findChild<QLineEdit*>(QStringLiteral("amountField"));
  ASSERT_TRUE(amount);
  kv::test::click(amount);
  kv::test::type(QStringLiteral("617.28"));
  settle();
  const auto pay = [&] { return form->findChild<QLineEdit*>(QStringLiteral("pay0")); };
  ASSERT_TRUE(pay());
  EXPECT_EQ(pay()->text(), "617.280");
  kv::test::click(pay());
  kv::test::press(Qt::Key_A, Qt::ControlModifier);
  for (const QChar key : QStringLiteral("12.50")) {
    kv::test::type(QString(key));
    settle();
  }
  ASSERT_TRUE(pay());
  EXPECT_EQ(pay()->text(), "12.50");
  ASSERT_TRUE(c->documents());
  EXPECT_EQ(c->documents()->at(0).amount, 12.5);
  EXPECT_DOUBLE_EQ(c->unadjustedAmount(), 604.78);
  // The last figures taken away: the amount follows what the cell shows.
  kv::test::press(Qt::Key_Backspace);
  settle();
  kv::test::press(Qt::Key_Backspace);
  settle();
  ASSERT_TRUE(pay());
  EXPECT_EQ(pay()->text(), "12.");
  EXPECT_EQ(c->documents()->at(0).amount, 12);
  // Left by a click elsewhere, the cell shows its amount at the business's places, as the
  // Outstanding beside it; the amount stays.
  auto* elsewhere = form->findChild<QLineEdit*>(QStringLiteral("amountField"));  // the form was drawn again
  ASSERT_TRUE(elsewhere);
  kv::test::click(elsewhere);
  settle();
  ASSERT_TRUE(pay());
  EXPECT_EQ(pay()->text(), "12.000");
  EXPECT_EQ(c->documents()->at(0).amount, 12);
  EXPECT_DOUBLE_EQ(c->unadjustedAmount(), 605.28);
}

}  // namespace
}  // namespace kv::app::cashbank::test
