/*
 * Tests the document number series settings at three depths. The state holder alone turns typed
 * parts into one preview per display style; the same state with a stubbed bloc shows which forms
 * save() refuses and what row an accepted form yields; the real screen then runs through a
 * navigator over a test database, where stored rows, messages and the engine's next number are
 * checked. Saving finishes through queued work, so settle() has to run between a save and any look
 * at its outcome.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <QLabel>
#include <QTabBar>

#include "data/statements.h"
#include "ledger/numbering.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "settings/series_settings.h"
#include "settings_test_support.h"

namespace kv::app {
namespace {

using namespace kv::app::test;

// Drops the style keys and keeps the order of styles(), so the expected lists below must stand in
// that same order.
QStringList previews(const SeriesSettingsScreenState& s) {
  QStringList out;
  for (const auto& [key, preview] : s.styles()) out << preview;
  return out;
}

// A part left empty, or set to "None", keeps its placeholder in the preview, while an empty start
// number shows as 1. With prefix INV, start 100, year 22-23 and month None, the first style reads
// INV/100/{Suffix}/{Month}/22-23.
TEST(SeriesPreview, FollowsTheTypedPartsInEveryDisplayStyle) {
  struct Case {
    const char *prefix, *start, *suffix, *year, *month;
    QStringList expected;
  } cases[] = {
      {"", "", "", "", "",
       {"{Prefix}/1/{Suffix}/{Month}/{Year}", "{Year}/{Prefix}/1/{Suffix}", "{Year}/{Month}/{Prefix}/1/{Suffix}",
        "{Prefix}/1/{Suffix}/{Year}", "{Month}/{Prefix}/1/{Suffix}", "{Prefix}/1/{Month}"}},
      {"INV", "100", "", "22-23", "None",
       {"INV/100/{Suffix}/{Month}/22-23", "22-23/INV/100/{Suffix}", "22-23/{Month}/INV/100/{Suffix}",
        "INV/100/{Suffix}/22-23", "{Month}/INV/100/{Suffix}", "INV/100/{Month}"}},
      {"S", "7", "X", "None", "M01",
       {"S/7/X/M01/{Year}", "{Year}/S/7/X", "{Year}/M01/S/7/X", "S/7/X/{Year}", "M01/S/7/X", "S/7/M01"}},
  };
  // Previews need no bloc, hence the null. The one state serves all cases without a reset, which
  // works because each case sets all five parts again.
  SeriesSettingsScreenState state(nullptr);
  for (const auto& c : cases) {
    state.prefix.set(c.prefix);
    state.startNumber.set(c.start);
    state.suffix.set(c.suffix);
    state.yearStyle.set(c.year);
    state.monthStyle.set(c.month);
    EXPECT_EQ(previews(state), c.expected) << c.prefix << c.start << c.year;
    EXPECT_EQ(state.styles().front().first, "Prefix/Number/Suffix/Month/Year");
  }
}

// The save rules, with the row handed to the state holder.
TEST(SeriesSave, ChecksTheComposedNumberAndBuildsTheRow) {
  // Only the parts named by the chosen style count towards the limit of 16. Under
  // Prefix/Number/Month, ABCD/12345678/M01 is 4+1+8+1+3 = 17 characters and is refused; one digit
  // less gives 16 and passes, though suffix and year are filled in too.
  struct Case {
    const char *prefix, *start, *suffix, *year, *month, *style;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"", "", "", "", "", "", "Style not selected"},
      {"ABCD", "12345678", "WXYZ", "2022-2023", "M01", "Prefix/Number/Suffix/Month/Year",
       "Series number cannot be greater than 16"},
      {"ABCD", "12345678", "WXYZ", "2022-2023", "M01", "Prefix/Number/Month", "Series number cannot be greater than 16"},
      {"ABCD", "1234567", "WXYZ", "2022-2023", "M01", "Prefix/Number/Month", ""},  // 16 characters
      {"A 1", "", "", "", "", "Prefix/Number/Suffix/Year", "Only / and - are allowed in series"},
      {"A_1", "", "", "", "", "Prefix/Number/Suffix/Year", "Only / and - are allowed in series"},
      {"A#1", "", "", "", "", "Year/Prefix/Number/Suffix", "Only / and - are allowed in series"},
      {"A-1", "", "", "", "", "Prefix/Number/Suffix/Year", ""},
      {"A/B", "", "", "", "", "Prefix/Number/Suffix/Year", ""},
      {"", "", "", "", "", "Year/Month/Prefix/Number/Suffix", ""},  // the number alone: 1
  };
  // Declared before the bloc because the save stub holds a reference to it. The stub records each
  // row and returns it as the stored one, so no database is involved.
  std::vector<db::Txn_series_setting> handed;
  SeriesSettingsBloc bloc({.fetch = [](const std::string&) { return db::Txn_series_setting::blank(); },
                           .save = [&](const db::Txn_series_setting& row) {
                             handed.push_back(row);
                             data::Result<db::Txn_series_setting> r;
                             r.dataClass = row;
                             return r;
                           }});
  SeriesSettingsScreenState state(&bloc);
  for (const auto& c : cases) {
    // Clears the style and parts of the case before, which would otherwise carry over into this
    // one.
    state.resetForm();
    state.prefix.set(c.prefix);
    state.startNumber.set(c.start);
    state.suffix.set(c.suffix);
    state.yearStyle.set(c.year);
    state.monthStyle.set(c.month);
    state.displayStyle.set(c.style);
    // The refusal text comes back from the call itself, empty when the form is accepted; the row
    // reaches the stub separately.
    EXPECT_EQ(state.save().toStdString(), c.refusal) << c.prefix << " " << c.style;
  }
  settle();
  ASSERT_EQ(handed.size(), 4u);  // the refused ones never reach the state holder
  // Relies on the table's last case being the accepted one with every part empty. A case added
  // after it would change what is checked here, and another accepted case also changes the count
  // above.
  const auto& empty = handed.back();
  EXPECT_EQ(empty.prefix, "");
  EXPECT_EQ(empty.suffix, "");
  EXPECT_EQ(empty.start_number, 1);
  EXPECT_EQ(empty.year_style, "");
  EXPECT_EQ(empty.month_style, "");
  EXPECT_EQ(empty.module_type, "INV");
  // The stubbed fetch gave a blank row, so there is no stored identity for the new row to take
  // over.
  EXPECT_FALSE(empty.uuid);

  // Text that is not wholly a number falls back to 1, so "12a" does not become 12. A typed "0" is
  // a number and is stored as 0, not replaced by the fallback.
  struct Start {
    const char* typed;
    std::int64_t stored;
  } starts[] = {{"12a", 1}, {"", 1}, {"100", 100}, {"0", 0}};
  for (const auto& s : starts) {
    state.resetForm();
    state.startNumber.set(s.typed);
    state.yearStyle.set("None");
    state.displayStyle.set("Prefix/Number/Suffix/Year");
    EXPECT_EQ(state.save(), "");
    settle();
    EXPECT_EQ(handed.back().start_number, s.stored) << s.typed;
    EXPECT_EQ(handed.back().year_style, "") << "None is stored empty";
  }
}

// The screen over the engine's series of the selected business.
class SeriesScreen : public BusinessFixture {
 protected:
  void SetUp() override {
    BusinessFixture::SetUp();
    // The factory reads bloc_ when the page is built, not here, so a test may put another bloc in
    // its place before calling open().
    table_.add(routes::seriesSettings, [this](const QVariant&, RouteContext&) -> QWidget* { return new SeriesSettings(bloc_); });
    nav_ = startNavigator(table_, window_);
  }
  void TearDown() override {
    // The fixture owns whichever bloc is in place at the end, and releases it before the base
    // class closes the databases.
    delete bloc_;
    BusinessFixture::TearDown();
  }
  void open() {
    nav_->push(routes::seriesSettings);
    settle();
  }
  QWidget* page() { return nav_->currentWidget(); }
  // Valid only after open(): until then the current page is the plain start label, and the
  // unchecked cast would be wrong.
  SeriesSettingsScreenState* state() { return static_cast<SeriesSettings*>(page())->state(); }
  std::vector<db::Txn_series_setting> rows(const std::string& business) {
    return db::Txn_series_setting().select().business_uuid().equals(business).toList();
  }
  // The menu lists previews, not keys, so the key is translated through the form as it stands now.
  // Type the parts first: with INVO, 100 and 22-23, Prefix/Number/Suffix/Year is found as
  // INVO/100/{Suffix}/22-23. An unknown key leaves the text empty, and choose() reports the
  // missing item.
  void chooseStyle(const QString& key) {
    QString shown;
    for (const auto& [k, p] : state()->styles())
      if (k == key) shown = p;
    choose(page(), "Style*", shown);
  }
  void save() {
    click(page(), "Save");
    settle();
  }

  SeriesSettingsBloc* bloc_ = new SeriesSettingsBloc;
  // Declared ahead of window_ so that it is destroyed after the window and the navigator built
  // over this table.
  RouteTable table_;
  QWidget window_;
  Navigator* nav_ = nullptr;
};

TEST_F(SeriesScreen, FirstSaveInsertsTheSecondUpdatesTheSameRowAndTheEngineNumbersByIt) {
  // Another business's series is not this business's.
  db::Txn_series_setting other = db::Txn_series_setting::blank();
  other.uuid = "series-other";
  other.prefix = "OTHR";
  other.start_number = 5;
  other.display_style = "Prefix/Number";
  other.module_type = "INV";
  other.business_uuid = db_.secondBusinessUuid;
  // Written directly to the table, past the screen, so the row exists before the page first
  // fetches. The empty Prefix checked below shows that OTHR was not picked up.
  data::executeMultipleWrites({data::getInsertQuery(db::Txn_series_setting::kTableName, other.toMap())});

  open();
  EXPECT_EQ(state()->moduleCode(), "INV");
  EXPECT_EQ(edit(page(), "Prefix")->text(), "");
  EXPECT_TRUE(dropDown(page(), "Year")->hintShown());
  EXPECT_TRUE(dropDown(page(), "Style*")->hintShown());
  EXPECT_EQ(items(page(), "Year"), SeriesSettingsScreenState::yearStyles());
  EXPECT_EQ(items(page(), "Month"), SeriesSettingsScreenState::monthStyles());

  type(page(), "Prefix", "INVOICE");  // four characters at most
  type(page(), "Start Number", "100");
  choose(page(), "Year", "22-23");
  choose(page(), "Month", "None");
  EXPECT_EQ(items(page(), "Style*").first(), "INVO/100/{Suffix}/{Month}/22-23");
  chooseStyle("Prefix/Number/Suffix/Year");
  EXPECT_EQ(dropDown(page(), "Style*")->shownText(), "INVO/100/{Suffix}/22-23");
  save();
  EXPECT_EQ(takeSnackBars(&window_), QStringList{"Settings Saved Successfully"});
  auto mine = rows(db_.businessUuid);
  ASSERT_EQ(mine.size(), 1u);
  // A copy, since mine is filled again after the second save and the identity must still be
  // comparable then.
  const auto first = mine[0];
  EXPECT_EQ(first.prefix, "INVO");
  EXPECT_EQ(first.start_number, 100);
  EXPECT_EQ(first.year_style, "22-23");
  EXPECT_EQ(first.month_style, "");
  EXPECT_EQ(first.display_style, "Prefix/Number/Suffix/Year");
  EXPECT_EQ(first.module_type, "INV");
  // The form shows the stored row; the engine numbers the next invoice by it.
  EXPECT_EQ(edit(page(), "Prefix")->text(), "INVO");
  EXPECT_EQ(dropDown(page(), "Year")->shownText(), "22-23");
  const auto number = ledger::SeriesSettingService().generateTxnNumber("INV").number;
  // Compared only up to the separator after the number, which leaves open how the engine writes
  // the empty suffix and the year.
  EXPECT_TRUE(QString::fromStdString(number).startsWith("INVO/100/")) << number;

  // Only the suffix is typed. The style and other parts must come from the stored row now in the
  // form, or this save would be refused for lack of a style.
  type(page(), "Suffix", "A");
  save();
  mine = rows(db_.businessUuid);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].id, first.id);
  EXPECT_EQ(mine[0].uuid, first.uuid);
  EXPECT_EQ(mine[0].suffix, "A");
  ASSERT_EQ(rows(db_.secondBusinessUuid).size(), 1u);
  EXPECT_EQ(rows(db_.secondBusinessUuid)[0].prefix, "OTHR");
}

TEST_F(SeriesScreen, TabsAndChipsChooseTheModuleAndDiscardWhatWasTyped) {
  open();
  auto* tabs = page()->findChild<QTabBar*>("seriesTabs");
  auto* chips = page()->findChild<QWidget*>("documentChips");
  ASSERT_TRUE(tabs && chips);
  EXPECT_TRUE(chips->isVisible());
  EXPECT_TRUE(chips->findChild<QLabel*>("Delivery Challan"));

  // Typed but never saved: switching the document must drop it, and the single row found later
  // confirms it was not stored on the way.
  type(page(), "Prefix", "QT");
  QTest::mouseClick(chips->findChild<QLabel*>("Quotation"), Qt::LeftButton);
  settle();
  EXPECT_EQ(state()->moduleCode(), "SQU");
  EXPECT_EQ(edit(page(), "Prefix")->text(), "");

  // The chips widget is hidden rather than rebuilt on a tab change, so the pointer taken above
  // still serves for the visibility checks.
  tabs->setCurrentIndex(2);  // "Expense": a module of its own, no chips
  settle();
  EXPECT_EQ(state()->moduleCode(), "EXP");
  EXPECT_EQ(state()->documentIndex, -1);
  EXPECT_FALSE(chips->isVisible());
  type(page(), "Prefix", "EX");
  chooseStyle("Prefix/Number/Month");
  save();
  auto mine = rows(db_.businessUuid);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].module_type, "EXP");

  tabs->setCurrentIndex(4);  // "Bank": its first document
  settle();
  EXPECT_EQ(state()->moduleCode(), "PMT");
  EXPECT_TRUE(chips->isVisible());
}

TEST_F(SeriesScreen, AFailedSaveIsShownAndTheFormComesBackAsTyped) {
  // Replaced before open() because the page takes the bloc when it is built. Only the save
  // function is substituted, and it fails without touching the database.
  delete bloc_;
  bloc_ = new SeriesSettingsBloc({.save = [](const db::Txn_series_setting&) {
    return data::Result<db::Txn_series_setting>::failure("database is locked");
  }});
  open();
  type(page(), "Prefix", "SAL");
  chooseStyle("Prefix/Number/Month");
  save();
  EXPECT_EQ(takeSnackBars(&window_), QStringList{"database is locked"});
  EXPECT_TRUE(bloc_->is<series::FetchedSettings>());  // no spinner left behind
  EXPECT_EQ(edit(page(), "Prefix")->text(), "SAL");
  // The style survives the failure along with the prefix; the start number was never typed, so the
  // preview shows 1.
  EXPECT_EQ(dropDown(page(), "Style*")->shownText(), "SAL/1/{Month}");
  EXPECT_TRUE(rows(db_.businessUuid).empty());
}

}  // namespace
}  // namespace kv::app
