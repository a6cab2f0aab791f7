/*
 * Checks the number suggested for a new document: the highest base number among the live documents
 * of its module and business, plus one, dressed by the module's series if there is one. Tests
 * write journal rows directly or save a series through the service, then compare the suggestion.
 * The selected business decides which rows and series count, and the date passed in, or else the
 * clock, decides the month and year parts.
 */
#include "ledger/numbering.h"

#include <gtest/gtest.h>

#include "data/errors.h"
#include "ledger_fixture.h"

namespace kv::ledger {
namespace {

using test::ClockAt;

void insertDocument(const std::string& module, std::int64_t base, const std::string& business, int deleted = 0) {
  // The uuid joins all four arguments, so rows that differ in any one of them stay distinct; the
  // same four twice would repeat a uuid.
  Json row{{"txn_uuid", "t-" + module + std::to_string(base) + business + std::to_string(deleted)},
           {"txn_number", std::to_string(base)},
           {"base_txn_number", base},
           {"module_type", module},
           {"is_deleted", deleted},
           {"business_uuid", business}};
  data::executeMultipleWrites({data::getInsertQuery("txn_common_journal", row)});
}

// The month and year styles are samples whose shape picks the format: in September "Jan" gives
// "Sep" and "M01" gives "M09", and for 2026-27 "22-23" gives "26-27" while "FY22-23" gives
// "FY26-27".
db::Txn_series_setting series(const std::string& module, const std::string& style, std::optional<std::string> prefix,
                              std::optional<std::string> suffix, std::optional<std::int64_t> start,
                              const std::string& month = "M01", const std::string& year = "2022-2023") {
  db::Txn_series_setting s = db::Txn_series_setting::blank();
  s.module_type = module;
  s.display_style = style;
  s.prefix = std::move(prefix);
  s.suffix = std::move(suffix);
  s.start_number = start;
  s.month_style = month;
  s.year_style = year;
  return s;
}

class Numbering : public test::TwoBusinessTest {};

TEST_F(Numbering, CountsTheModulesDocumentsOfTheSelectedBusinessOnly) {
  SeriesSettingService service;
  // With nothing counted yet the number is "1" and the base 0; the second value is the count
  // before this number, not the number itself.
  EXPECT_EQ(service.generateTxnNumber("INV"), (TxnNumber{"1", 0}));

  insertDocument("INV", 41, db_.businessUuid);
  insertDocument("INV", 57, db_.businessUuid, /*deleted=*/1);  // a deleted document frees its number
  insertDocument("INV", 90, db_.secondBusinessUuid);           // another business's documents
  insertDocument("PBL", 70, db_.businessUuid);                 // another module
  // All the rows are in place before this call, so a filter that failed would show in the result:
  // 58 from the deleted row, 91 from the other business or 71 from the other module, in place of
  // 42.
  EXPECT_EQ(service.generateTxnNumber("INV"), (TxnNumber{"42", 41}));

  selectBusiness(db_.secondBusinessUuid);
  EXPECT_EQ(service.generateTxnNumber("INV"), (TxnNumber{"91", 90}));
  EXPECT_EQ(service.generateTxnNumber("PBL"), (TxnNumber{"1", 0}));
}

TEST_F(Numbering, ConsecutiveNumbersForReceiptsMadeTogether) {
  insertDocument("RCP", 7, db_.businessUuid);
  SeriesSettingService service;
  // Each number serves as the base of the next, so one call gives three different numbers although
  // no receipt is stored in between.
  EXPECT_EQ(service.generateMultipleTxnNumber("RCP", 3),
            (std::vector<TxnNumber>{{"8", 7}, {"9", 8}, {"10", 9}}));
  // A count of zero or less gives an empty list, not an error.
  EXPECT_TRUE(service.generateMultipleTxnNumber("RCP", 0).empty());
  EXPECT_TRUE(service.generateMultipleTxnNumber("RCP", -2).empty());
}

// The parts are joined by slashes in the order the style names them, and an empty part takes its
// slash with it: prefix "INV" with an empty suffix gives "INV/100", not "INV/100/".
TEST_F(Numbering, SeriesStylesDressTheCount) {
  struct Case {
    db::Txn_series_setting series;
    // The day matters for the two-year styles: 15 January 2000 falls in 1999-2000 and gives
    // "99-00", as June 2099 does for 2099-2100. Single-year styles take the calendar year, so 15
    // February 2027 is "2027" there but "FY26-27" in the other.
    int year, month, day;
    // Documents already counted, added to the start number: start 100 with count 0 gives 100, with
    // count 5 gives 105.
    std::int64_t count;
    std::string expected;
  } cases[] = {
      {series("INV", "Prefix/Number/Suffix/Month/Year", "INV", "", 1), 2026, 12, 13, 0, "INV/1/M12/2026-2027"},
      {series("INV", "Prefix/Number/Suffix", "INV", "", 100), 2026, 12, 13, 0, "INV/100"},
      {series("INV", "Prefix/Number/Suffix", "INV", "", 100), 2026, 12, 13, 5, "INV/105"},
      {series("INV", "Year/Prefix/Number/Suffix", "S", "X", 1, "M01", "22"), 2026, 3, 1, 2, "26/S/3/X"},
      {series("INV", "Year/Month/Prefix/Number/Suffix", "", "", 1, "01", "22-23"), 2026, 11, 1, 0, "26-27/11/1"},
      {series("INV", "Month/Prefix/Number/Suffix", "A", "", 1, "Jan", "2022"), 2026, 9, 30, 0, "Sep/A/1"},
      {series("INV", "Prefix/Number/Month", "B", "", 1, "M01"), 2026, 3, 5, 0, "B/1/M03"},
      {series("INV", "Prefix/Number/Suffix/Year", "C", "", 1, "M01", "22-23"), 2099, 6, 1, 0, "C/1/99-00"},
      // The two-year styles name the financial year of the day (1 April to 31 March).
      {series("INV", "Prefix/Number/Suffix/Year", "C", "", 1, "M01", "FY22-23"), 2027, 2, 15, 0, "C/1/FY26-27"},
      {series("INV", "Prefix/Number/Suffix/Year", "C", "", 1, "M01", "FY22-23"), 2027, 4, 1, 0, "C/1/FY27-28"},
      {series("INV", "Prefix/Number/Suffix/Year", "C", "", 1, "M01", "2022-2023"), 2026, 3, 31, 0, "C/1/2025-2026"},
      {series("INV", "Prefix/Number/Suffix/Year", "C", "", 1, "M01", "22-23"), 2000, 1, 15, 0, "C/1/99-00"},
      {series("INV", "Prefix/Number/Suffix/Year", "C", "", 1, "M01", "2022"), 2027, 2, 15, 0, "C/1/2027"},
      {series("INV", "Number", std::nullopt, std::nullopt, 1), 2026, 1, 1, 9, "10"},
      // Part names are exact: "prefix" and "YEAR" add nothing; unknown styles add nothing.
      {series("INV", "prefix/Number/YEAR", "P", "", 1), 2026, 1, 1, 0, "1"},
      {series("INV", "Number/Month/Year", "", "", 1, "Mon", "23"), 2026, 1, 1, 0, "1"},
  };
  for (auto& c : cases) {
    // No date is passed to formatNumber below, so the month and year come from this clock, which
    // is set anew for each case.
    ClockAt clock(c.year, c.month, c.day);
    c.series.id = 1;
    EXPECT_EQ(SeriesSettingService::formatNumber(c.series, c.count), c.expected) << *c.series.display_style;
  }
}

// A document is numbered by its own date, whatever the clock says: a back-dated invoice takes its
// month and financial year, and the receipts saved with it theirs.
TEST_F(Numbering, TheDocumentsDateNamesItsMonthAndYear) {
  // The clock stands in FY26-27, so the cases dated in other years fail if today's date is used
  // for them.
  ClockAt clock(2027, 2, 15);
  SeriesSettingService service;
  ASSERT_TRUE(service.saveSeriesSettings(series("INV", "Prefix/Number/Month/Year", "MT", "", 1, "M01", "FY22-23"))
                  .isSuccess);
  ASSERT_TRUE(service.saveSeriesSettings(series("RCP", "Prefix/Number/Year", "R", "", 1, "Jan", "2022")).isSuccess);
  // The same day can name different years: 25 March 2026 is FY25-26 on the invoice, but 2026 on
  // the receipt, whose style is the calendar year.
  struct Case {
    int year, month, day;
    std::string invoice, receipt;
  } cases[] = {
      {2026, 3, 25, "MT/1/M03/FY25-26", "R/1/2026"},
      {2027, 2, 15, "MT/1/M02/FY26-27", "R/1/2027"},
      {2026, 3, 31, "MT/1/M03/FY25-26", "R/1/2026"},
      {2026, 4, 1, "MT/1/M04/FY26-27", "R/1/2026"},
      {2027, 12, 31, "MT/1/M12/FY27-28", "R/1/2027"},
  };
  // Suggesting a number stores nothing, so every case starts from 1 again.
  for (const auto& c : cases) {
    const std::int64_t date = test::localNoon(c.year, c.month, c.day);
    EXPECT_EQ(service.generateTxnNumber("INV", date).number, c.invoice) << c.day << "/" << c.month << "/" << c.year;
    const auto receipts = service.generateMultipleTxnNumber("RCP", 2, date);
    ASSERT_EQ(receipts.size(), 2u);
    EXPECT_EQ(receipts[0].number, c.receipt);
    // Dropping the four characters "R/1/" leaves the year, so "R/1/2026" becomes "R/2/2026".
    EXPECT_EQ(receipts[1].number, "R/2/" + c.receipt.substr(4));
  }
  // Midnight and the last minute of 31 March belong to the year that ends then.
  platform::LocalDateTime last{2026, 3, 31, 23, 59, 59, 999, 0};
  EXPECT_EQ(service.generateTxnNumber("INV", platform::fromLocalDateTime(last)).number, "MT/1/M03/FY25-26");
  platform::LocalDateTime first{2026, 4, 1, 0, 0, 0, 0, 0};
  // One millisecond after the moment above, both the month and the financial year change.
  EXPECT_EQ(service.generateTxnNumber("INV", platform::fromLocalDateTime(first)).number, "MT/1/M04/FY26-27");
  // Undated, the number is today's.
  EXPECT_EQ(service.generateTxnNumber("INV").number, "MT/1/M02/FY26-27");
}

TEST_F(Numbering, SeriesIsStoredAndReadPerBusiness) {
  ClockAt clock(2026, 12, 13);
  SeriesSettingService service;
  auto saved = service.saveSeriesSettings(series("INV", "Prefix/Number/Suffix/Month/Year", "INV", "", 1));
  ASSERT_TRUE(saved.isSuccess) << saved.message;
  EXPECT_EQ(saved.message, "Settings save successfully");
  // The saved row comes back with its identifiers filled in; the second save below starts from
  // this copy, so it carries them too.
  ASSERT_TRUE(saved.dataClass && saved.dataClass->uuid && saved.dataClass->audit_uuid);
  EXPECT_EQ(service.generateTxnNumber("INV"), (TxnNumber{"INV/1/M12/2026-2027", 0}));

  // Saving it again updates the same row.
  auto row = *saved.dataClass;
  row.prefix = "SI";
  ASSERT_TRUE(service.saveSeriesSettings(row).isSuccess);
  EXPECT_EQ(db::Txn_series_setting().select().toCount(), 1);
  EXPECT_EQ(service.generateTxnNumber("INV").number, "SI/1/M12/2026-2027");

  // The other business has no series of its own.
  selectBusiness(db_.secondBusinessUuid);
  // Without a series the suggestion is the bare count plus one.
  EXPECT_EQ(service.generateTxnNumber("INV").number, "1");
}

TEST_F(Numbering, ASeriesMissingAPartItNamesFailsTheSuggestion) {
  SeriesSettingService service;
  // Saving accepts the null prefix; the error comes only when a number is asked for. A null part
  // that the style does not name is harmless, as the plain "Number" style above shows.
  ASSERT_TRUE(service.saveSeriesSettings(series("SOR", "Prefix/Number", std::nullopt, "", 1)).isSuccess);
  EXPECT_THROW(service.generateTxnNumber("SOR"), data::DataException);
  // An empty prefix is no error.
  ASSERT_TRUE(service.saveSeriesSettings(series("SQU", "Prefix/Number", "", "", 1)).isSuccess);
  // The empty prefix is dropped with its slash, leaving "1" and not "/1".
  EXPECT_EQ(service.generateTxnNumber("SQU").number, "1");
}

}  // namespace
}  // namespace kv::ledger
