#include "shell/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QLocale>

#include "data/amounts.h"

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

DueWording dueWording(qint64 dueDateMillis, QDate today) {
  const qint64 difference = today.daysTo(QDateTime::fromMSecsSinceEpoch(dueDateMillis).date());
  const qint64 days = std::llabs(difference);
  if (difference < 0) return {QStringLiteral("Overdue by ") + QString::number(days) + QStringLiteral(" days"), days, true};
  return {QStringLiteral("Due in ") + QString::number(days) + QStringLiteral(" days"), days, false};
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

namespace {
bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The text shown inside a message: at most 24 characters, in quotes.
QString quoted(const QString& text) {
  QString shown = text;
  if (shown.size() > 24) shown = shown.left(23) + QChar(0x2026);
  return QStringLiteral("\"") + shown + QStringLiteral("\"");
}
}  // namespace

const double kBooksLimit = data::kLargestAmount;

namespace {
// The text's value passes the kind's bound.
bool beyondLargest(const QString& text, NumberKind kind) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  return kind.largest > 0 && ok && std::fabs(value) > kind.largest;
}
}  // namespace

namespace {
// The characters a field of the kind takes.
int roomOf(NumberKind kind) {
  // A length of the field's own is kept; the usual one makes room for the bound.
  if (kind.largest <= 0 || kind.maxLength != NumberKind{}.maxLength) return kind.maxLength;
  // A bounded field takes its bound written whole with every decimal place (1000000000000.000 at
  // three places): a longer number is refused as beyond the bound, not as too long.
  const int whole = static_cast<int>(QString::number(kind.largest, 'f', 0).size());
  return std::max(kind.maxLength, whole + (kind.decimals > 0 ? 1 + kind.decimals : 0) + (kind.negative ? 1 : 0));
}
}  // namespace

bool isPartialNumber(const QString& text, NumberKind kind) {
  if (text.size() > roomOf(kind) || beyondLargest(text, kind)) return false;
  qsizetype i = 0;
  if (kind.negative && text.startsWith(QLatin1Char('-'))) i = 1;
  int decimals = -1;  // none: no point seen yet
  for (; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (asciiDigit(c)) {
      if (decimals >= 0 && ++decimals > kind.decimals) return false;
      continue;
    }
    if (c == QLatin1Char('.') && decimals < 0 && kind.decimals > 0) {
      decimals = 0;
      continue;
    }
    return false;
  }
  return true;
}

QString refusedNumberMessage(const QString& pasted, const QString& result, NumberKind kind) {
  const QString text = pasted.trimmed().isEmpty() ? result : pasted.trimmed();
  const NumberKind loose{.decimals = 1 << 20, .negative = true, .maxLength = 1 << 20};
  const bool digits = std::any_of(text.begin(), text.end(), asciiDigit);
  if (!kind.negative && text.startsWith(QLatin1Char('-')) && isPartialNumber(text, loose))
    return QStringLiteral("This field takes no negative number");
  if (!digits || !isPartialNumber(text, loose))
    return quoted(text) + (kind.decimals == 0 ? QStringLiteral(" is not a whole number") : QStringLiteral(" is not a number"));
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  if (dot >= 0 && kind.decimals == 0) return quoted(text) + QStringLiteral(" is not a whole number");
  if (dot >= 0 && text.size() - dot - 1 > kind.decimals)
    return quoted(text) + (kind.decimals == 1 ? QStringLiteral(" has more than 1 decimal place")
                                              : QStringLiteral(" has more than %1 decimal places").arg(kind.decimals));
  if (beyondLargest(result, kind)) return QString::fromStdString(data::tooLargeMessage(quoted(result).toStdString()));
  if (result.size() > roomOf(kind)) return QStringLiteral("This field takes at most %1 characters").arg(roomOf(kind));
  // A number in itself that makes no number where it was put (a "-" inside, a second point).
  return quoted(result) + (kind.decimals == 0 ? QStringLiteral(" is not a whole number") : QStringLiteral(" is not a number"));
}

TextEditingValue applyFormatters(const std::vector<TextInputFormatter>& formatters, const TextEditingValue& oldValue,
                                 TextEditingValue newValue) {
  for (const auto& f : formatters) newValue = f(oldValue, newValue);
  return newValue;
}

}  // namespace kv::app
