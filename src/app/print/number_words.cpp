/*
 * Spells whole numbers and rupee amounts in words, and sets the commas in plain decimal text. A
 * number has its sign taken off, then is split into groups that are each below a hundred, with the
 * crores spelled by the same routine again. Amounts are first rounded to whole paise, so that
 * rupees and paise come from one integer. An empty string passes upwards as the sign of an amount
 * that can't be written, and stops the wording around it from being added.
 */
#include "number_words.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/codes.h"

namespace kv::app::print {

namespace {

const char* const kUnits[] = {"",         "One",     "Two",       "Three",    "Four",
                              "Five",     "Six",     "Seven",     "Eight",    "Nine",
                              "Ten",      "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                              "Fifteen",  "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
const char* const kTens[] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// 0 to 99: nothing for 0, one word below 20, else the tens word and the unit word.
void pair(QString& out, int n) {
  if (n == 0) return;
  if (n < 20) {
    out += QLatin1String(kUnits[n]) + QLatin1Char(' ');
    return;
  }
  out += QLatin1String(kTens[n / 10]) + QLatin1Char(' ');
  if (n % 10) out += QLatin1String(kUnits[n % 10]) + QLatin1Char(' ');
}

// Appends nothing for 0. The crores go through the function again, so 1250000000 spells 125 first
// and gives "One Hundred Twenty Five Crore ".
void words(QString& out, std::uint64_t n) {
  const std::uint64_t crores = n / 10000000;
  if (crores) {
    words(out, crores);
    out += QStringLiteral("Crore ");
  }
  const int lakhs = static_cast<int>(n / 100000 % 100);
  const int thousands = static_cast<int>(n / 1000 % 100);
  const int hundreds = static_cast<int>(n / 100 % 10);
  if (lakhs) {
    pair(out, lakhs);
    out += QStringLiteral("Lakh ");
  }
  if (thousands) {
    pair(out, thousands);
    out += QStringLiteral("Thousand ");
  }
  if (hundreds) out += QLatin1String(kUnits[hundreds]) + QStringLiteral(" Hundred ");
  pair(out, static_cast<int>(n % 100));
}

}  // namespace

QString numberToWords(std::int64_t number) {
  // Negating after the cast to unsigned also works for the smallest int64, whose absolute value
  // has no signed form.
  const std::uint64_t n = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  QString out;
  words(out, n);
  return out;
}

QString amountToWords(double amount) {
  if (!std::isfinite(amount)) return {};
  // In whole paise (on the decimal value, as the figures are printed): a total of 0.17 is
  // "Seventeen Paise", of 1180.75 "One Thousand One Hundred Eighty and Seventy Five Paise".
  const double paise = std::fabs(data::roundToDecimalPlaces(amount, 2)) * 100;
  // Keeps the rounded value inside the range of int64, which ends near 9.22e18.
  if (paise >= 9.0e18) return {};
  // Rounds instead of cutting off: 0.29 * 100 is 28.999999999999996 as a double and must count as
  // 29.
  const auto all = static_cast<std::int64_t>(std::llround(paise));
  const std::int64_t rupees = all / 100;
  const int cents = static_cast<int>(all % 100);
  QString out = numberToWords(rupees);
  if (cents == 0) return rupees == 0 ? QStringLiteral("Zero ") : out;
  if (rupees != 0) out += QStringLiteral("and ");
  pair(out, cents);
  return out + QStringLiteral("Paise ");
}

QString rupeesInWords(double amount) {
  const QString words = amountToWords(amount);
  if (words.isEmpty()) return {};
  const double paise = std::fabs(data::roundToDecimalPlaces(amount, 2)) * 100;
  // Between 1 and 99 paise the text has no rupees in it. The bound of 99.5 keeps floating point
  // noise around 100 from mattering, and zero falls through to "Rupees Zero Only".
  if (paise > 0 && paise < 99.5) return words + QStringLiteral("Only");
  return QStringLiteral("Rupees ") + words + QStringLiteral("Only");
}

QString indianGrouping(const QString& plain) {
  qsizetype start = plain.startsWith(QLatin1Char('-')) ? 1 : 0;
  qsizetype point = plain.indexOf(QLatin1Char('.'));
  if (point < 0) point = plain.size();
  for (qsizetype i = start; i < point; ++i)
    if (!plain[i].isDigit()) return plain;
  for (qsizetype i = point + 1; i < plain.size(); ++i)
    if (!plain[i].isDigit()) return plain;
  const QString digits = plain.mid(start, point - start);
  if (digits.size() <= 3) return plain;
  QString grouped = digits.right(3);
  // For 1237004 the last three digits stand first; end = 4 then prepends "37," and end = 2
  // prepends "12,". With an odd count left, the leading group has one digit.
  for (qsizetype end = digits.size() - 3; end > 0; end -= 2)
    grouped.prepend(digits.mid(std::max<qsizetype>(0, end - 2), std::min<qsizetype>(2, end)) + QLatin1Char(','));
  return plain.left(start) + grouped + plain.mid(point);
}

}  // namespace kv::app::print
