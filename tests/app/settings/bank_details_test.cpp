/*
 * Drives the add-bank-details form through a real navigator, using simulated typing, clicks and
 * window sizes. The fixture registers the routes, starts the navigator in a bare window and pushes
 * the form, so a test begins with the page open. Input goes in through the widgets and is read
 * back from them and from the controller's values, which shows that the two agree. Closing the
 * form runs the callback given at the push, and that stores the result for the test to inspect.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLabel>

#include "bank_details/add_bank_details.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "settings_test_support.h"
#include "widgets/chrome.h"

namespace kv::app {
namespace {

using namespace kv::app::test;

class BankDetailsForm : public ::testing::Test {
 protected:
  void SetUp() override {
    registerBankDetailsRoutes(table_);
    nav_ = startNavigator(table_, window_);
    nav_->push(routes::addBankDetails, {}, [this](const QVariant& r) { result_ = r; returned_ = true; });
  }
  QWidget* page() { return nav_->currentWidget(); }
  // Looked up afresh on each call, because the registry drops the controller when its route
  // closes; a kept pointer would then dangle.
  AddBankDetailsController* controller() { return nav_->registry().find<AddBankDetailsController>(); }

  RouteTable table_;
  QWidget window_;
  Navigator* nav_ = nullptr;
  QVariant result_;
  // Tells a close without a value from no close at all, since result_ is an invalid QVariant in
  // both cases.
  bool returned_ = false;
};

TEST_F(BankDetailsForm, OpensEmptyAndKeepsWhatIsTypedWithinItsLimits) {
  ASSERT_TRUE(controller());
  EXPECT_EQ(page()->findChild<CustomAppBar*>()->title(), "Add Bank Details");
  for (const char* hint : {"Bank Provider*", "Account Type*"}) {
    EXPECT_TRUE(dropDown(page(), hint)->hintShown()) << hint;
    EXPECT_EQ(items(page(), hint), (QStringList{"1", "2", "3"})) << hint;
  }
  const QVariantMap empty = controller()->values();
  for (auto it = empty.begin(); it != empty.end(); ++it) EXPECT_TRUE(it.value().toString().isEmpty()) << it.key().toStdString();

  // Typed text is filtered as well as cut: the 20-digit account number keeps its first 16 digits,
  // the repeated number loses its dash and space, and the balance stops at two decimals.
  struct Case {
    const char* label;
    const char* typed;
    const char* kept;
    const char* key;
  } cases[] = {
      {"Bank Account Number*", "12345678901234567890", "1234567890123456", "accountNumber"},
      {"Re-Bank Account Number*", "0012-34 56", "00123456", "reAccountNumber"},  // leading zeros stay
      {"Opening Balance", "12345.678", "12345.67", "openingBalance"},
      {"IFSC Code*", "SBIN0001234ABCDEFG", "SBIN0001234ABCDE", "ifscCode"},
      {"Ledger code*", "L-0001-0002-0003-0004", "L-0001-0002-0003", "ledgerCode"},
      {"Account  Holder", "Asha Rao", "Asha Rao", "accountHolder"},
  };
  for (const auto& c : cases) {
    type(page(), c.label, c.typed);
    EXPECT_EQ(edit(page(), c.label)->text().toStdString(), c.kept) << c.label;
    EXPECT_EQ(controller()->values()[c.key].toString().toStdString(), c.kept) << c.label;
  }

  choose(page(), "Bank Provider*", "2");
  EXPECT_EQ(controller()->bankProvider(), "2");
  EXPECT_EQ(dropDown(page(), "Bank Provider*")->shownText(), "2");
  EXPECT_TRUE(dropDown(page(), "Bank Provider*")->floatingLabelShown());
  EXPECT_TRUE(dropDown(page(), "Account Type*")->hintShown());
}

TEST_F(BankDetailsForm, TheFormIsCentredOnADesktopAndNarrowsToAPhone) {
  auto columnOf = [this] {
    // Lets pending layout and resize events run first, otherwise the widths measured could be
    // stale.
    QCoreApplication::processEvents();
    return page()->findChildren<QWidget*>("formColumn").first();
  };
  QWidget* column = columnOf();
  const int gap = column->parentWidget()->width() - column->width();
  EXPECT_EQ(column->width(), 560);
  // gap - x is the room on the right. An odd gap cannot be halved evenly: 241 gives 120 and 121,
  // hence the tolerance of one pixel.
  EXPECT_LE(std::abs(column->x() - (gap - column->x())), 1);  // as much room left as right

  window_.resize(390, 640);
  nav_->resize(390, 640);
  column = columnOf();
  EXPECT_LE(page()->minimumSizeHint().width(), 390);
  EXPECT_EQ(column->width(), column->parentWidget()->width());  // the whole width
  EXPECT_LE(column->width(), 390);
}

TEST_F(BankDetailsForm, DateBoxTakesThePickedDateAndAddHandsTheValuesBack) {
  auto* dateBox = page()->findChild<QWidget*>("openingBalanceDate")->findChild<BoxWithSuffixIcon*>();
  ASSERT_TRUE(dateBox);
  EXPECT_TRUE(dateBox->findChild<QLabel*>() && dateBox->findChildren<QLabel*>().first()->text() == "Date");
  QTest::mouseClick(dateBox, Qt::LeftButton);
  auto* picker = window_.findChild<DialogOverlay*>("datePicker");
  ASSERT_TRUE(picker);
  // A day and month that differ prove the day-first order: 1 April must read 01/04/2024.
  picker->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2024, 4, 1));
  click(picker, "OK");
  EXPECT_EQ(controller()->openingBalanceDate(), "01/04/2024");

  type(page(), "Bank Name/Display Name", "State Bank");
  click(page(), "Add");
  EXPECT_TRUE(returned_);
  EXPECT_EQ(nav_->currentRoute(), "/start");
  const QVariantMap values = result_.toMap();
  EXPECT_EQ(values["bankName"], "State Bank");
  EXPECT_EQ(values["openingBalanceDate"], "01/04/2024");
}

TEST_F(BankDetailsForm, BackAndCancelCloseWithoutAnything) {
  for (const char* how : {"back", "Cancel"}) {
    // SetUp has already opened the form for the first pass; the second must push it again because
    // the first pass closed it.
    if (nav_->currentRoute() != routes::addBankDetails)
      nav_->push(routes::addBankDetails, {}, [this](const QVariant& r) { result_ = r; returned_ = true; });
    // Cleared on each pass, or the first close would satisfy the check for the second.
    returned_ = false;
    type(page(), "Branch", "MG Road");
    if (QString(how) == "back") QTest::mouseClick(page()->findChild<AppBackButton*>(), Qt::LeftButton);
    else click(page(), how);
    EXPECT_TRUE(returned_) << how;
    EXPECT_FALSE(result_.isValid()) << how;
    EXPECT_EQ(nav_->currentRoute(), "/start") << how;
    EXPECT_EQ(controller(), nullptr) << how;  // the controller went with its route
  }
}

}  // namespace
}  // namespace kv::app
