/*
 * Checks how dates and numbers are shown as text and how text fields treat what is typed into
 * them. The date and number tests compare a formatted string with a literal. The formatter tests
 * pass the old and the edited field value, and expect back the edit, a corrected form of it, or
 * the old value. The number field tests use one NumberKind both to accept or refuse a text and to
 * word the refusal. Each test builds its own values, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "shell/amounts.h"
#include "shell/formats.h"

namespace kv::app {
namespace {

TEST(Formats, DatePatterns) {
  // 5 March keeps day and month distinguishable: swapped, 05/03/2024 would read 03/05/2024. The
  // hour 15 shows that the time patterns use a 12-hour clock.
  const QDateTime afternoon(QDate(2024, 3, 5), QTime(15, 7, 30));
  // Seven minutes past midnight must show as 12:07 AM, not 00:07.
  const QDateTime morning(QDate(2024, 3, 5), QTime(0, 7));
  struct Case {
    const char* pattern;
    QDateTime date;
    const char* expected;
  } cases[] = {
      {dateFormat, afternoon, "05/03/2024"},
      {timeFormat, afternoon, "03:07 PM"},
      {timeFormat, morning, "12:07 AM"},
      {dateFormatMonth, afternoon, "March 05, 2024"},
      {dateAndTimeFormat, afternoon, "March 05, 2024 03:07 PM"},
      {saveFileDateFormat, afternoon, "05_Mar_24"},
      {dayBookDateFormat, afternoon, "05 Mar, 24"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDate(c.date, c.pattern).toStdString(), c.expected) << c.pattern;
  EXPECT_EQ(DateFunctions::ddMMyyyy(afternoon), QStringLiteral("05/03/2024"));
}

// Only the hour and minute come from the new time. 10:20:30.250 set to 14:05 becomes 14:05:30.250,
// so the milliseconds survive as well.
TEST(Formats, SetTimeKeepsTheDayAndTheSeconds) {
  const QDateTime date(QDate(2024, 3, 5), QTime(10, 20, 30, 250));
  EXPECT_EQ(Time::setTime(date, QTime(14, 5)), QDateTime(QDate(2024, 3, 5), QTime(14, 5, 30, 250)));
}

// At most one decimal is shown, and a zero decimal is dropped: 18.0 gives 18, while 2.75 rounds to
// 2.8. A large value such as 1e15 is written out without an exponent, and a missing value gives an
// empty string rather than 0.
TEST(Formats, RemoveDecimalZeroFormat) {
  struct Case {
    std::optional<double> value;
    const char* expected;
  } cases[] = {
      {18.0, "18"}, {12.0, "12"}, {0.0, "0"}, {-3.0, "-3"}, {2.75, "2.8"}, {12.34, "12.3"},
      {0.5, "0.5"}, {-2.75, "-2.8"}, {1e15, "1000000000000000"}, {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(removeDecimalZeroFormat(c.value), c.expected);
}

TEST(Formats, IfscPattern) {
  for (const char* good : {"HDFC0ABC123", "SBIN0001234"}) EXPECT_TRUE(ifscRegEx().match(good).hasMatch()) << good;
  // In turn: a fifth character other than 0, lower case, one character short, one too many, and
  // empty. The 12-character text begins with a valid code, so the pattern must cover the whole
  // text to refuse it.
  for (const char* bad : {"HDFC1ABC123", "hdfc0abc123", "HDFC0ABC12", "HDFC0ABC1234", ""})
    EXPECT_FALSE(ifscRegEx().match(bad).hasMatch()) << bad;
}

// Builds a field value with a caret and no selected range. Comparing two such values compares the
// caret as well as the text.
TextEditingValue typed(const char* text) { return TextEditingValue::collapsed(QString::fromUtf8(text)); }

TEST(DecimalTextInputFormatter, RefusesTooManyDecimalsAndCompletesALoneDot) {
  struct Case {
    int range;
    const char* before;
    const char* after;
    // The text the field holds afterwards: the edit as typed, the edit corrected, or the old text
    // when the edit is refused.
    const char* kept;
  } cases[] = {
      {2, "12.34", "12.345", "12.34"},  // a third decimal is refused
      {2, "12.3", "12.34", "12.34"},
      {2, "", ".", "0."},               // a lone dot gains its leading zero
      {2, "", "1.5.5", ""},             // pasted: three characters after the first dot
      {3, "", "1.5.5", "1.5.5"},        // the formatter does not check for a number
      {2, "12", "12.", "12."},
      {0, "12", "12.5", "12"},          // no decimals at all
      {0, "12", "12.", "12"},
      {0, "", ".", "0."},               // except the lone dot
      {2, "7", "", ""},
  };
  for (const auto& c : cases) {
    DecimalTextInputFormatter f{c.range};
    EXPECT_EQ(f(typed(c.before), typed(c.after)).text.toStdString(), c.kept)
        << c.range << " '" << c.before << "' -> '" << c.after << "'";
  }
  // The refused edit keeps the old selection too.
  const TextEditingValue before{"12.34", 2, 2};
  // The caret sits in the middle, at 2, so a refusal that returned the old text with the caret
  // moved to its end would fail here.
  EXPECT_EQ(DecimalTextInputFormatter{2}(before, typed("12.345")), before);
}

TEST(TextInputFormatters, UpperCaseDenyAndDigits) {
  // Upper-casing leaves the length of this text alone, so the selection from 2 to 3 stays where it
  // was.
  EXPECT_EQ(UpperCaseTextFormatter{}(typed(""), TextEditingValue{"abc1x", 2, 3}), (TextEditingValue{"ABC1X", 2, 3}));
  // Removing characters moves the caret with the text before it.
  EXPECT_EQ(DenyCharactersFormatter{":|"}(typed(""), typed("a:b|c")), typed("abc"));
  // The caret stands after the comma. One removed character lies before it, so it moves from 2 to
  // 1; the colon lies after it and does not count.
  EXPECT_EQ(DenyCharactersFormatter{":|,"}(typed(""), TextEditingValue{"1,2:3", 2, 2}), (TextEditingValue{"123", 1, 1}));
  // A digits field refuses a text with anything else whole, never keeping its digits.
  const NumberTextFormatter digits{{.decimals = 0, .negative = false}};
  EXPECT_EQ(digits(typed("98"), typed("+91 98-76")), typed("98"));
  EXPECT_EQ(digits(typed("98"), typed("9876")), typed("9876"));
  const std::vector<TextInputFormatter> chain{UpperCaseTextFormatter{}, DenyCharactersFormatter{":|"}};
  // Both formatters must act on the one edit: gst:in becomes GST:IN, then loses its colon. This
  // pair would give the same result in either order, so the order is not pinned here.
  EXPECT_EQ(applyFormatters(chain, typed(""), typed("gst:in")), typed("GSTIN"));
}

TEST(NumberFields, WhatANumberFieldTakesWhileItIsTyped) {
  const NumberKind amount{.decimals = 2, .negative = true};
  const NumberKind whole{.decimals = 0, .negative = false, .maxLength = 6};
  struct Case {
    const char* text;
    NumberKind kind;
    // Whether the text may stand while typing goes on. Beginnings of a number, such as a lone
    // minus or 12. with nothing after the dot, have to pass, or the rest could not be typed.
    bool taken;
  } cases[] = {
      {"", amount, true},        {"-", amount, true},       {"12.", amount, true},     {".5", amount, true},
      {"-1250.50", amount, true}, {"12.345", amount, false}, {"1e5", amount, false},    {"12abc", amount, false},
      {"1.2.3", amount, false},  {"1-2", amount, false},    {"--1", amount, false},    {"+1", amount, false},
      {"1,250", amount, false},  {" 12", amount, false},    {"Infinity", amount, false}, {"0x10", amount, false},
      {"１２", amount, false},   {"١٢", amount, false},      // digits of other scripts are not numbers here
      {"123456", whole, true},   {"1234567", whole, false}, {"12.", whole, false},     {"-1", whole, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isPartialNumber(QString::fromUtf8(c.text), c.kind), c.taken) << c.text;
  EXPECT_TRUE(isPartialNumber(QStringLiteral("1234567890123456"), amount));  // 16 characters
  EXPECT_FALSE(isPartialNumber(QStringLiteral("12345678901234567"), amount));
  // An amount, price or quantity field stops at what the books hold.
  const NumberKind bounded{.decimals = 2, .negative = true, .largest = kBooksLimit};
  for (const char* within : {"1000000000000", "-1000000000000.0", "999999999999.99", "-", "0."})
    EXPECT_TRUE(isPartialNumber(QString::fromLatin1(within), bounded)) << within;
  // None of these is longer than the 16 characters accepted above, so it is the bound that refuses
  // them and not the length.
  for (const char* beyond : {"1000000000000.01", "-1000000000001", "9999999999999999"})
    EXPECT_FALSE(isPartialNumber(QString::fromLatin1(beyond), bounded)) << beyond;
  // At three places the largest amount is typed whole with its decimals (17 characters, 18 with
  // a minus); a thousandth more is refused as beyond the bound, not as too long.
  const NumberKind thousandths{.decimals = 3, .negative = true, .largest = kBooksLimit};
  for (const char* within : {"1000000000000.000", "-1000000000000.000", "999999999999.999"})
    EXPECT_TRUE(isPartialNumber(QString::fromLatin1(within), thousandths)) << within;
  // The last text has the value 1, well within the bound, so its length is what refuses it.
  for (const char* beyond : {"1000000000000.001", "-1000000000000.001", "00000000000000000001"})
    EXPECT_FALSE(isPartialNumber(QString::fromLatin1(beyond), thousandths)) << beyond;
  // The pasted 1 is a number by itself, so the message quotes the whole text it would have
  // produced.
  EXPECT_EQ(refusedNumberMessage(QStringLiteral("1"), QStringLiteral("1000000000000.001"), thousandths).toStdString(),
            "\"1000000000000.001\" is larger than the books can hold (at most 10,00,00,00,00,000)");
  // The figure the refusal names is the largest amount the field takes, grouped as every amount
  // is shown (10^12 is 10,00,00,00,00,000), never a tenth of it.
  const QString largest = indianGrouping(QString::number(kBooksLimit, 'f', 0));
  // The last three digits form one group and those before them go in pairs.
  EXPECT_EQ(largest, "10,00,00,00,00,000");
  EXPECT_TRUE(refusedNumberMessage(QStringLiteral("1"), QStringLiteral("1000000000000.01"), bounded)
                  .endsWith(QStringLiteral("(at most ") + largest + QStringLiteral(")")));
}

TEST(NumberFields, ARefusedPasteIsNamedWithTheReason) {
  const NumberKind amount{.decimals = 2, .negative = false};
  const NumberKind bounded{.decimals = 2, .negative = true, .largest = kBooksLimit};
  const NumberKind whole{.decimals = 0, .negative = false, .maxLength = 6};
  const NumberKind tenths{.decimals = 1, .negative = false};
  struct Case {
    const char* pasted;
    // The whole text of the field after the paste. It differs from the pasted text in two rows,
    // and there the message quotes this one.
    const char* result;
    NumberKind kind;
    // One reason is given even when several apply. -1e5x12.345678 also has a minus and too many
    // decimals, yet is reported as no number; 98765 43210 is also over six characters, yet is
    // reported as not whole.
    const char* message;
  } cases[] = {
      {"1e5", "1e5", amount, "\"1e5\" is not a number"},
      {"12abc", "12abc", amount, "\"12abc\" is not a number"},
      {"１２", "１２", amount, "\"１２\" is not a number"},
      {"-1e5x12.345678", "-1e5x12.345678", amount, "\"-1e5x12.345678\" is not a number"},
      {"12.345", "12.345", amount, "\"12.345\" has more than 2 decimal places"},
      {"500.45", "500.45", tenths, "\"500.45\" has more than 1 decimal place"},
      {"-5", "-5", amount, "This field takes no negative number"},
      {"12.5", "12.5", whole, "\"12.5\" is not a whole number"},
      {"98765 43210", "98765 43210", whole, "\"98765 43210\" is not a whole number"},
      {"1234567", "1234567", whole, "This field takes at most 6 characters"},
      {"5.5", "1.25.5", amount, "\"1.25.5\" is not a number"},  // a number that makes none where it went
      {"a very long text pasted from a letter", "a very long text pasted from a letter", amount,
       "\"a very long text pasted…\" is not a number"},
      {"1", "10000000000001", bounded, "\"10000000000001\" is larger than the books can hold (at most 10,00,00,00,00,000)"},
  };
  // The texts are decoded as UTF-8 because the rows hold full-width digits, and the shortened
  // quote ends in an ellipsis character.
  for (const Case& c : cases)
    EXPECT_EQ(refusedNumberMessage(QString::fromUtf8(c.pasted), QString::fromUtf8(c.result), c.kind).toStdString(),
              c.message)
        << c.pasted;
}

}  // namespace
}  // namespace kv::app
