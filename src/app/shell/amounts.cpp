/*
 * Turns amounts into text in two steps: the data layer's doubleString rounds to a number of
 * places, then indianGrouping puts commas into the digits. The rupee forms share signedRupees and
 * differ in the sign text and the places. Overloads without places ask businessDecimalLimit at
 * each call, so a changed setting shows at the next call.
 */
#include "shell/amounts.h"

#include <cmath>

#include "shell/ardeno_app.h"
#include "data/codes.h"
#include "shell/metadata_bloc.h"

namespace kv::app {

int decimalLimitOf(const MetaDataBloc* metaData) { return metaData ? metaData->decimalLimit() : 2; }

int businessDecimalLimit() {
  // Before there is a root scope, or while it holds no MetaDataBloc, the limit is 2.
  AppScope* scope = rootScope();
  return decimalLimitOf(scope ? scope->find<MetaDataBloc>() : nullptr);
}

std::string doubleString(double amount) { return kv::data::doubleString(amount, businessDecimalLimit()); }

QString indianGrouping(const QString& plain) {
  const bool negative = plain.startsWith(QLatin1Char('-'));
  const QString unsignedText = negative ? plain.mid(1) : plain;
  const qsizetype point = unsignedText.indexOf(QLatin1Char('.'));
  const QString whole = point < 0 ? unsignedText : unsignedText.left(point);
  const QString rest = point < 0 ? QString() : unsignedText.mid(point);
  if (whole.isEmpty()) return plain;
  // Checking each character sends texts such as "1e+20" or "1.2.3" back unchanged.
  for (const QChar c : whole)
    if (!c.isDigit()) return plain;
  for (const QChar c : rest.mid(1))
    if (!c.isDigit()) return plain;
  QString head = whole;
  // For 12345678 grouped grows from 678 to 45,678, then 23,45,678, then 1,23,45,678; right(2)
  // simply takes the single digit left at the end.
  QString grouped = head.right(3);
  head.chop(3);
  while (!head.isEmpty()) {
    grouped.prepend(head.right(2) + QLatin1Char(','));
    head.chop(2);
  }
  return (negative ? QStringLiteral("-") : QString()) + grouped + rest;
}

QString groupedAmount(double amount, int places) {
  return indianGrouping(QString::fromStdString(kv::data::doubleString(amount, places)));
}

QString groupedAmount(double amount) { return groupedAmount(amount, businessDecimalLimit()); }

namespace {
// The sign and the grouped magnitude of an amount as it is written: an amount that rounds to zero
// has no minus.
QString signedRupees(double amount, const QString& sign, int places) {
  const QString text = groupedAmount(amount, places);
  if (text.startsWith(QLatin1Char('-'))) return QStringLiteral("-") + sign + text.mid(1);
  return sign + text;
}
}  // namespace

QString amountText(double amount, int places) { return signedRupees(amount, QStringLiteral("₹ "), places); }
QString amountText(double amount) { return amountText(amount, businessDecimalLimit()); }

QString rupees(double amount, int places) { return signedRupees(amount, QStringLiteral("₹"), places); }
QString rupees(double amount) { return rupees(amount, businessDecimalLimit()); }

QString wholeRupees(double amount) { return signedRupees(amount, QStringLiteral("₹"), 0); }

bool shownAsZero(double amount) {
  const std::string shown = doubleString(amount);
  // "-0.00" holds nothing but these characters and counts as zero; "0.01" does not.
  return shown.find_first_not_of("-0.") == std::string::npos;
}

QString deductionText(double amount, const QString& minus) {
  return (shownAsZero(amount) ? QString() : minus) + amountText(amount);
}

}  // namespace kv::app
