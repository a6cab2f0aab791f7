#include "db/value.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

namespace kv {
namespace {

TEST(TextForm, MatchesHowRowsTurnValuesIntoText) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {Json(5), "5"},          {Json(5.0), "5.0"},     {Json(0.1), "0.1"},     {Json(-1250.5), "-1250.5"},
      {Json(1e21), "1e+21"},   {Json(1e20), "100000000000000000000.0"},     {Json(1.5e-7), "1.5e-7"},
      {Json("x'y"), "x'y"},    {Json(nullptr), "null"}, {Json(true), "true"}, {Json(0.30000000000000004), "0.30000000000000004"},
      // Whole numbers about the short form's edges: zero of either sign, the largest below 10^15,
      // 10^15 itself, 2^53 and what rounds to it, and the shortest form's neighbours.
      {Json(0.0), "0.0"},      {Json(-0.0), "-0.0"},    {Json(-5.0), "-5.0"},  {Json(999999999999999.0), "999999999999999.0"},
      {Json(-999999999999999.0), "-999999999999999.0"},  {Json(1e15), "1000000000000000.0"},
      {Json(9007199254740992.0), "9007199254740992.0"},  {Json(9007199254740993.0), "9007199254740992.0"},
      {Json(123456.5), "123456.5"}, {Json(-0.5), "-0.5"}, {Json(1e-7), "1e-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(textForm(c.value), c.text) << c.value.dump();
}

// A real's text is the shortest that reads back as the same double, in plain digits between 10^-6
// and 10^21: checked against the standard library's shortest form over numbers of up to four
// decimals (the short path's ground), their neighbours, and numbers of more decimals.
TEST(TextForm, RealsAreTheirShortestPlainDigits) {
  const auto shortest = [](double v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
  };
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.05, "0.05"},       {-0.05, "-0.05"},           {118.47, "118.47"},          {-1.2345, "-1.2345"},
      {0.0001, "0.0001"},   {0.00005, "0.00005"},       {2.50, "2.5"},               {1.0 / 3, "0.3333333333333333"},
      {99999999999.9999, "99999999999.9999"},           {100000000000.5, "100000000000.5"},
      {1234567.0005, "1234567.0005"},                   {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(realText(c.value), c.text) << c.text;

  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const int decimals = 1 + static_cast<int>(random() % 4);
    const double scale = std::pow(10.0, decimals);
    const std::int64_t top = std::int64_t{1} << (1 + random() % 50);
    const auto units = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(top)) - top / 2;
    double v = static_cast<double>(units) / scale;
    if (i % 3 == 1) v = std::nextafter(v, 1e300);  // a neighbour: no longer a short decimal
    if (i % 3 == 2) v *= 1.0000001;
    if (v == std::trunc(v) || std::fabs(v) < 1e-6) continue;
    ASSERT_EQ(realText(v), shortest(v)) << units << " / " << scale;
  }
}

TEST(NumberParsing, AcceptsOnlyNumerals) {
  EXPECT_EQ(parseIntegerText("42"), 42);
  EXPECT_EQ(parseIntegerText(" -7 "), -7);
  EXPECT_EQ(parseIntegerText("+3"), 3);
  for (const char* bad : {"5.0", "", "-", "1e3", "0x10", "12a", "99999999999999999999"})
    EXPECT_FALSE(parseIntegerText(bad).has_value()) << bad;

  EXPECT_DOUBLE_EQ(*parseRealText("5"), 5.0);
  EXPECT_DOUBLE_EQ(*parseRealText("-2.5e2"), -250.0);
  EXPECT_DOUBLE_EQ(*parseRealText(" .5 "), 0.5);
  for (const char* bad : {"", "abc", "1,5", "0x1p3", "5.0.1", "--1"})
    EXPECT_FALSE(parseRealText(bad).has_value()) << bad;
}

TEST(SqlLiteral, QuotesTextAndMarksReals) {
  EXPECT_EQ(sqlLiteral(Json("Mother's Kitchen")), "'Mother''s Kitchen'");
  EXPECT_EQ(sqlLiteral(Json(5.0)), "5.0");
  EXPECT_EQ(sqlLiteral(Json(5)), "5");
  EXPECT_EQ(sqlLiteral(Json(nullptr)), "NULL");
}

}  // namespace
}  // namespace kv
