/*
 * Drives the financial settings form through its widgets and compares what it shows with the
 * stored row and the values held in memory. The fixture registers one route whose factory builds
 * the controller and then the screen, and a test normally seeds the row, opens the page, clicks
 * and presses Update. Seeding has to come before opening, because the form takes its starting
 * values when the page is built. After a save the tests look at three places that must agree: the
 * database row, metaData and the data:: session functions. The second business's row is compared
 * whole to show that a save stays within the selected business.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLabel>

#include "shell/amounts.h"
#include "data/codes.h"
#include "data/session.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "settings/financial_settings.h"
#include "settings_test_support.h"
#include "widgets/chrome.h"

namespace kv::app {
namespace {

using namespace kv::app::test;

class FinancialSettings : public BusinessFixture {
 protected:
  void SetUp() override {
    BusinessFixture::SetUp();
    // onInit runs before the screen is constructed, so the screen starts from loaded values.
    // Registering the controller with the route's context is what lets controller() find it in the
    // registry.
    table_.add(routes::financialSettings, [this](const QVariant&, RouteContext& context) -> QWidget* {
      auto* c = context.registerController(new FinancialSettingsController(&metaData));
      c->onInit();
      return new FinancialSettingsScreen(c);
    });
    nav_ = startNavigator(table_, window_);
  }
  void open() {
    nav_->push(routes::financialSettings);
    settle();
  }
  QWidget* page() { return nav_->currentWidget(); }
  FinancialSettingsController* controller() { return nav_->registry().find<FinancialSettingsController>(); }
  // Rows are found by object name and dereferenced unchecked, so the page must be open and the
  // name must match exactly.
  QString shownDate(const char* row) { return page()->findChild<QWidget*>(row)->findChild<QLabel*>("dateText")->text(); }
  QString decimals() { return page()->findChild<QLabel*>("decimalLimit")->text(); }
  db::Setting_financial rowOf(const std::string& business) {
    return db::Setting_financial().select().business_uuid().equals(business).toSingleOrDefault();
  }
  // Reads the whole row, changes it and writes it back, so columns the callback leaves alone keep
  // their values. A failed ASSERT_TRUE returns from this helper only; the calling test carries on.
  void store(const std::function<void(db::Setting_financial&)>& change) {
    auto row = rowOf(db_.businessUuid);
    change(row);
    ASSERT_TRUE(row.upsert());
  }
  void update() {
    click(page(), "Update");
    settle();
  }

  // Declared before window_ so that it outlives it, since members are destroyed in reverse order.
  RouteTable table_;
  QWidget window_;
  Navigator* nav_ = nullptr;
};

TEST_F(FinancialSettings, WithoutARowOfItsOwnTheBusinessStartsFromTheDefaultsAndUpdateInsertsIt) {
  const auto other = rowOf(db_.secondBusinessUuid);
  // Only the selected business loses its row. The second one keeps its own, so a lookup that
  // forgot the business filter would show that row instead of the defaults.
  db::RE_ZARIRAROdb().executeWrite({"DELETE FROM setting_financial WHERE business_uuid = ?", {db_.businessUuid}});
  open();
  // The other business's row is not taken for this one.
  EXPECT_EQ(shownDate("Book Start Date"), "Select date");
  EXPECT_EQ(shownDate("FY Start Date"), "Select date");
  EXPECT_TRUE(dropDown(page(), "Sales")->hintShown());
  EXPECT_TRUE(dropDown(page(), "Purchase")->hintShown());
  EXPECT_EQ(decimals(), "1");
  EXPECT_EQ(dropDown(page(), "roundOff")->shownText(), "NORMAL");
  EXPECT_EQ(dropDown(page(), "currency")->shownText(), "Indian Rupee (INR)");
  // Rupees are the only currency: the list says there is nothing else to choose.
  EXPECT_EQ(items(page(), "currency"), QStringList{"Nothing to choose"});

  update();
  EXPECT_EQ(takeSnackBars(&window_), QStringList{"Updated Successfully"});
  EXPECT_EQ(nav_->currentRoute(), "/start");
  const auto row = rowOf(db_.businessUuid);
  // An id tells an inserted row from the default object the query gives when nothing matches.
  ASSERT_TRUE(row.id);
  EXPECT_EQ(row.currency_code, "INR");
  // The list shows NORMAL while the column holds Normal, so the shown text and the stored default
  // differ in case.
  EXPECT_EQ(row.round_off_type, "Normal");
  EXPECT_EQ(row.decimal_limit, 1);
  // Fields left unchosen are stored as empty columns, not as a made-up tax type or date.
  EXPECT_FALSE(row.sales_tax_type);
  EXPECT_FALSE(row.book_start_date);
  EXPECT_EQ(rowOf(db_.secondBusinessUuid).toMap(), other.toMap());
  EXPECT_EQ(metaData.decimalLimit(), 1);
  EXPECT_EQ(data::decimalLimit(), 1);
}

TEST_F(FinancialSettings, TaxTypesDatesAndRoundOffAreStoredAsChosen) {
  store([](db::Setting_financial& r) {
    // The stored codes map to the shown texts as ITAX to With Tax and ETAX to Without Tax.
    // Starting the two lists on different codes shows that they are not swapped.
    r.sales_tax_type = "ITAX";
    r.purchase_tax_type = "ETAX";
    r.round_off_type = "UPWARD";
    r.book_start_date.reset();
  });
  const auto other = rowOf(db_.secondBusinessUuid);
  open();
  EXPECT_EQ(dropDown(page(), "Sales")->shownText(), "With Tax");
  EXPECT_EQ(dropDown(page(), "Purchase")->shownText(), "Without Tax");
  EXPECT_EQ(items(page(), "Sales"), (QStringList{"With Tax", "Without Tax"}));
  EXPECT_EQ(dropDown(page(), "roundOff")->shownText(), "UPWARD");

  choose(page(), "Sales", "Without Tax");
  choose(page(), "roundOff", "DOWNWARD");
  const QString before = shownDate("FY Start Date");
  const auto pickFyStart = [&](QDate day) {
    QTest::mouseClick(page()->findChild<QWidget*>("FY Start Date")->findChild<QLabel*>("dateText"), Qt::LeftButton);
    DialogOverlay* picker = nullptr;
    // Pickers from earlier rounds may still be children of the window, so the visible one is
    // taken, not the first one found.
    for (auto* shown : window_.findChildren<DialogOverlay*>("datePicker"))
      if (shown->isVisible()) picker = shown;
    ASSERT_TRUE(picker);
    picker->findChild<QCalendarWidget*>()->setSelectedDate(day);
    click(picker, "OK");
    settle();
  };
  // The financial year runs from 1 April: another day is refused and the shown date stays.
  for (const QDate day : {QDate(2024, 3, 15), QDate(2024, 6, 15), QDate(2024, 4, 2), QDate(2025, 3, 31)}) {
    SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
    // Drops messages left from the round before, so that the check below counts only this refusal.
    takeSnackBars(&window_);
    pickFyStart(day);
    EXPECT_EQ(takeSnackBars(&window_), QStringList{"The financial year starts on 1 April"});
    EXPECT_EQ(shownDate("FY Start Date"), before);
  }
  pickFyStart(QDate(2024, 4, 1));
  EXPECT_EQ(shownDate("FY Start Date"), "01/04/2024");
  EXPECT_EQ(shownDate("Book Start Date"), "Select date");

  update();
  const auto row = rowOf(db_.businessUuid);
  EXPECT_EQ(row.sales_tax_type, "ETAX");
  // Purchase was not touched on the form and keeps its seeded code; only Sales moved from ITAX to
  // ETAX.
  EXPECT_EQ(row.purchase_tax_type, "ETAX");
  EXPECT_EQ(row.round_off_type, "DOWNWARD");
  // The date is stored as milliseconds since the epoch at the start of the day in local time. On a
  // machine set to UTC, 1 April 2024 is 1711929600000; other zones give a shifted number, so the
  // expectation is computed, not written out.
  EXPECT_EQ(row.fy_start_date, QDate(2024, 4, 1).startOfDay().toMSecsSinceEpoch());
  EXPECT_EQ(row.currency_code, "INR");
  EXPECT_EQ(metaData.financialSetting.salesTaxType, "ETAX");
  EXPECT_EQ(metaData.financialSetting.roundOffType, "DOWNWARD");
  EXPECT_EQ(data::financialSettings().fy_start_date, row.fy_start_date);
  EXPECT_EQ(rowOf(db_.secondBusinessUuid).toMap(), other.toMap());
}

TEST_F(FinancialSettings, DecimalPlacesStayBetweenNoneAndFour) {
  struct Case {
    // An empty optional writes a null column, which is a different case from a stored 0.
    std::optional<std::int64_t> stored;
    const char* button;
    const char* shown;
    const char* message;
  } cases[] = {
      {4, "decimalPlus", "4", "Max decimal digit can't be more than 4"},
      {0, "decimalMinus", "0", nullptr},
      {1, "decimalMinus", "0", nullptr},
      {2, "decimalMinus", "1", nullptr},
      {0, "decimalPlus", "1", nullptr},
      {3, "decimalPlus", "4", nullptr},
      {std::nullopt, "decimalPlus", "3", nullptr},  // an empty column is the 2 every amount uses
  };
  // Each round seeds the column, opens a fresh page, clicks once and pops the page without saving.
  // The last case reads the empty column as 2, so one plus shows 3.
  for (const auto& c : cases) {
    store([&](db::Setting_financial& r) { r.decimal_limit = c.stored; });
    open();
    QTest::mouseClick(page()->findChild<QPushButton*>(c.button), Qt::LeftButton);
    settle();  // below the stored places, the minus asks the books what places they use
    // An empty column is printed as -1 in the failure text, which no real limit can be.
    EXPECT_EQ(decimals(), c.shown) << c.button << " from " << c.stored.value_or(-1);
    // A null message means that no snack bar may appear at all, as when 3 goes up to 4; only a
    // click on plus at 4 brings the warning.
    EXPECT_EQ(takeSnackBars(&window_), c.message ? QStringList{c.message} : QStringList{}) << c.shown;
    nav_->pop();
  }
}

TEST_F(FinancialSettings, SavedDecimalPlacesReachTheAmountsAtOnce) {
  store([](db::Setting_financial& r) { r.decimal_limit = 2; });
  // Fixes the starting point: with two places 1.23456 is cut to 1.23, so the change further down
  // can only come from the save.
  EXPECT_EQ(data::doubleString(1.23456), "1.23");
  open();
  QTest::mouseClick(page()->findChild<QPushButton*>("decimalPlus"), Qt::LeftButton);
  update();
  ASSERT_EQ(nav_->currentRoute(), "/start");
  // The document arithmetic and the screens now write three places.
  EXPECT_EQ(data::doubleString(1.23456), "1.235");
  // The half at the fourth place goes up: 2.0005 becomes 2.001 with three places.
  EXPECT_EQ(data::roundToDecimalPlaces(2.0005), 2.001);
  EXPECT_EQ(decimalLimitOf(&metaData), 3);
  EXPECT_EQ(rowOf(db_.businessUuid).decimal_limit, 3);
}

// Down to no decimal places by the minus, saved: amounts are whole rupees at once.
TEST_F(FinancialSettings, NoDecimalPlacesCanBeChosenAndSaved) {
  store([](db::Setting_financial& r) { r.decimal_limit = 1; });
  open();
  QTest::mouseClick(page()->findChild<QPushButton*>("decimalMinus"), Qt::LeftButton);
  // The minus may have to look at the places used in the books before it changes the number, so
  // the label is read only after that work has finished.
  settle();
  EXPECT_EQ(decimals(), "0");
  update();
  ASSERT_EQ(nav_->currentRoute(), "/start");
  EXPECT_EQ(rowOf(db_.businessUuid).decimal_limit, 0);
  EXPECT_EQ(decimalLimitOf(&metaData), 0);
  // A half goes up to the next rupee; rounding halves to the even number would give 1234 here.
  EXPECT_EQ(data::doubleString(1234.5), "1235");
}

TEST_F(FinancialSettings, AFailedWriteIsShownAndChangesNothing) {
  // RAISE(ABORT) makes the insert fail and undoes what the statement did. The trigger fires on
  // INSERT only, so a save rewritten as a plain UPDATE would get past it and this test would no
  // longer see a failure.
  db::RE_ZARIRAROdb().executeWrite(
      {"CREATE TRIGGER no_financial_writes BEFORE INSERT ON setting_financial BEGIN SELECT RAISE(ABORT, 'read only'); END",
       {}});
  const auto before = rowOf(db_.businessUuid);
  const int heldBefore = metaData.decimalLimit();
  open();
  // Chooses the direction that still has room. At 4 the plus would change nothing and add its own
  // message, which would break the exact snack bar list below.
  QTest::mouseClick(page()->findChild<QPushButton*>(heldBefore < 4 ? "decimalPlus" : "decimalMinus"), Qt::LeftButton);
  update();
  EXPECT_EQ(takeSnackBars(&window_), QStringList{"Financial settings could not be saved"});
  EXPECT_EQ(nav_->currentRoute(), routes::financialSettings);  // the form stays for another try
  EXPECT_TRUE(page()->findChild<QPushButton*>("updateButton")->isEnabled());
  EXPECT_EQ(metaData.decimalLimit(), heldBefore);
  // The expected session value counts an empty column as two places, the same rule the decimal
  // cases rely on.
  EXPECT_EQ(data::decimalLimit(), before.decimal_limit.value_or(2));
  EXPECT_EQ(rowOf(db_.businessUuid).toMap(), before.toMap());
}

}  // namespace
}  // namespace kv::app
