#include "db/value.h"
#include "db/real_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kv {

namespace {
// A real outside the forms putRealText writes itself: not a number, infinite, or written with an
// exponent ("1e+21", "1.5e-7").
std::string exponentOrSpecialText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  // std::to_chars writes e+21 / e-07; the exponent's leading zeros are dropped.
  auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    char sign = '+';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
      sign = exp[0];
      exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "e" + sign + exp;
  }
  return s;
}
}  // namespace

char* putRealText(char* at, double value) {
  // A whole number below 10^15 (most amounts and quantities) is its integer's digits and ".0", as
  // the general form below writes it; minus zero takes the general form.
  if (std::fabs(value) < 1e15 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
    at = std::to_chars(at, at + kRealTextRoom - 2, static_cast<std::int64_t>(value)).ptr;
    *at++ = '.';
    *at++ = '0';
    return at;
  }
  // A number of at most four decimals below 10^11 (prices, amounts, quantities, rates) is written
  // from its integer count of ten-thousandths: at that size two such numbers are never one double,
  // so these digits are the shortest that give the number back, those the general form writes.
  if (std::fabs(value) < 1e11) {
    const std::int64_t units = std::llround(value * 10000.0);
    if (units % 10000 != 0 && static_cast<double>(units) / 10000.0 == value) {
      const std::uint64_t magnitude = units < 0 ? static_cast<std::uint64_t>(-units) : static_cast<std::uint64_t>(units);
      if (units < 0) *at++ = '-';
      at = std::to_chars(at, at + kRealTextRoom - 6, magnitude / 10000).ptr;
      *at++ = '.';
      std::uint64_t fraction = magnitude % 10000;
      for (std::uint64_t place = 1000; place > 0 && fraction > 0; place /= 10) {
        *at++ = static_cast<char>('0' + fraction / place);
        fraction %= place;
      }
      return at;
    }
  }
  // The general form: the shortest digits that give the number back, without an exponent from
  // 10^-6 up to 10^21, with ".0" when they have no point.
  const double magnitude = std::fabs(value);
  if (!std::isnan(value) && (magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21))) {
    char* const start = at;
    at = std::to_chars(at, at + kRealTextRoom - 2, value, std::chars_format::fixed).ptr;
    if (std::find(start, at, '.') == at) {
      *at++ = '.';
      *at++ = '0';
    }
    return at;
  }
  const std::string text = exponentOrSpecialText(value);
  return std::copy(text.begin(), text.end(), at);
}

std::string realText(double value) {
  char text[kRealTextRoom];
  return std::string(text, putRealText(text, value));
}

std::string textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return realText(value.get<double>());
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::null:
      return "null";
    default:
      return value.dump();
  }
}

namespace {
std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}
}  // namespace

std::optional<std::int64_t> parseIntegerText(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (v > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - v);
  }
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::optional<double> parseRealText(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) return std::nullopt;
  if (body == "NaN") return std::nan("");
  if (body == "Infinity") return negative ? -INFINITY : INFINITY;
  // Only decimal digits, one point and an exponent; no hexadecimal or words.
  bool digit = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return std::nullopt;
  }
  if (!digit) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
  return negative ? -v : v;
}

std::optional<std::int64_t> asInteger(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return parseIntegerText(textForm(value));
}

std::optional<double> asReal(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number()) return value.get<double>();
  return parseRealText(textForm(value));
}

std::optional<std::string> asText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return textForm(value);
}

std::string sqlLiteral(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "NULL";
    case Json::value_t::string: {
      std::string out = "'";
      for (char c : value.get_ref<const std::string&>()) {
        if (c == '\'') out += "''";
        else out += c;
      }
      out += "'";
      return out;
    }
    case Json::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    default:
      return textForm(value);
  }
}

}  // namespace kv
