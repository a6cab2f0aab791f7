#include "shell/formats.h"

#include <cmath>
#include <cstdio>

#include <QLocale>

namespace kv::app {

namespace {
QLocale englishUs() { return QLocale(QLocale::English, QLocale::UnitedStates); }

// The program's patterns in Qt's notation: only the AM/PM marker is written differently.
QString qtPattern(const char* pattern) {
  QString p = QString::fromLatin1(pattern);
  p.replace(QStringLiteral("aa"), QStringLiteral("AP"));
  return p;
}
}  // namespace

QString formatDate(const QDateTime& date, const char* pattern) {
  return englishUs().toString(date, qtPattern(pattern));
}

QString formatDateMillis(qint64 millis, const char* pattern) {
  return formatDate(QDateTime::fromMSecsSinceEpoch(millis), pattern);
}

const QRegularExpression& ifscRegEx() {
  static const QRegularExpression re(QStringLiteral("^[A-Z]{4}0[A-Z0-9]{6}$"));
  return re;
}

QDateTime Time::setTime(const QDateTime& date, QTime timeOfDay) {
  const QTime old = date.time();
  QDateTime result = date;
  result.setTime(QTime(timeOfDay.hour(), timeOfDay.minute(), old.second(), old.msec()));
  return result;
}

std::string removeDecimalZeroFormat(std::optional<double> value) {
  if (!value) return {};
  const double v = *value;
  char buffer[64];
  if (std::isfinite(v) && v == std::trunc(v)) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  } else {
    // One decimal, halves away from zero (2.75 gives 2.8, 2.65 gives 2.7).
    const double rounded = std::round(v * 10.0) / 10.0;
    std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
  }
  std::string text = buffer;
  if (text == "-0") text = "0";
  return text;
}

TextEditingValue UpperCaseTextFormatter::operator()(const TextEditingValue&, const TextEditingValue& newValue) const {
  return {newValue.text.toUpper(), newValue.selectionBase, newValue.selectionExtent};
}

TextEditingValue DecimalTextInputFormatter::operator()(const TextEditingValue& oldValue,
                                                       const TextEditingValue& newValue) const {
  TextEditingValue result = newValue;
  const QString& text = newValue.text;
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  if (decimalRange == 0 && dot >= 0) result = oldValue;
  if (dot >= 0 && text.size() - dot - 1 > decimalRange) {
    result = oldValue;
  } else if (text == QStringLiteral(".")) {
    // The dot completed with a leading zero; the caret goes after it.
    result = TextEditingValue::collapsed(QStringLiteral("0."));
  }
  return result;
}

TextEditingValue DenyCharactersFormatter::operator()(const TextEditingValue&, const TextEditingValue& newValue) const {
  QString text;
  int base = newValue.selectionBase;
  int extent = newValue.selectionExtent;
  for (qsizetype i = 0; i < newValue.text.size(); ++i) {
    const QChar c = newValue.text.at(i);
    if (characters.contains(c)) {
      if (i < newValue.selectionBase) --base;
      if (i < newValue.selectionExtent) --extent;
      continue;
    }
    text.append(c);
  }
  return {text, base, extent};
}

TextEditingValue DigitsOnlyFormatter::operator()(const TextEditingValue&, const TextEditingValue& newValue) const {
  QString text;
  int base = newValue.selectionBase;
  int extent = newValue.selectionExtent;
  for (qsizetype i = 0; i < newValue.text.size(); ++i) {
    const QChar c = newValue.text.at(i);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      text.append(c);
      continue;
    }
    if (i < newValue.selectionBase) --base;
    if (i < newValue.selectionExtent) --extent;
  }
  return {text, base, extent};
}

TextEditingValue applyFormatters(const std::vector<TextInputFormatter>& formatters, const TextEditingValue& oldValue,
                                 TextEditingValue newValue) {
  for (const auto& f : formatters) newValue = f(oldValue, newValue);
  return newValue;
}

}  // namespace kv::app
