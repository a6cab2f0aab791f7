#include "db/value.h"

#include <gtest/gtest.h>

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
