#include "db/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kv {

std::string realText(double value) {
  // A whole number below 10^15 (most amounts and quantities) is its integer's digits and ".0", as
  // the general form below writes it; minus zero takes the general form.
  if (std::fabs(value) < 1e15 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
    char whole[24];
    char* end = std::to_chars(whole, whole + sizeof whole - 2, static_cast<std::int64_t>(value)).ptr;
    *end++ = '.';
    *end++ = '0';
    return std::string(whole, end);
  }
  // A number of at most four decimals below 10^11 (prices, amounts, quantities, rates) is written
  // from its integer count of ten-thousandths: at that size two such numbers are never one double,
  // so these digits are the shortest that give the number back, those the general form writes.
  if (std::fabs(value) < 1e11) {
    const std::int64_t units = std::llround(value * 10000.0);
    if (units % 10000 != 0 && static_cast<double>(units) / 10000.0 == value) {
      const std::uint64_t magnitude = units < 0 ? static_cast<std::uint64_t>(-units) : static_cast<std::uint64_t>(units);
      char text[32];
      char* end = text;
      if (units < 0) *end++ = '-';
      end = std::to_chars(end, text + sizeof text - 6, magnitude / 10000).ptr;
      *end++ = '.';
      std::uint64_t fraction = magnitude % 10000;
      for (std::uint64_t place = 1000; place > 0 && fraction > 0; place /= 10) {
        *end++ = static_cast<char>('0' + fraction / place);
        fraction %= place;
      }
      return std::string(text, end);
    }
  }
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const double magnitude = std::fabs(value);
  std::to_chars_result r;
  if (magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  }
  std::string s(buf, r.ptr);
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  // Exponent form as "1e+21" / "1.5e-7": std::to_chars already writes e+21 / e-07; drop leading zeros.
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
