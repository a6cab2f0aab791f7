#pragma once
// Amounts as the screens show them: the data layer's doubleString with the decimal places of the
// financial setting held by MetaDataBloc (2 until it is loaded, or when it has none). What a user
// reads is written one way everywhere: the digits grouped the Indian way (lakhs and crores:
// 1,23,45,678.90) and a negative amount with a leading minus before the rupee sign ("-₹ 3,065.00"),
// a colour only in addition to that sign. What goes into an input field to be edited stays plain
// (doubleString).
#include <string>

#include <QString>

namespace kv::app {

class MetaDataBloc;

// The decimal places of amounts and amount inputs.
int businessDecimalLimit();
int decimalLimitOf(const MetaDataBloc* metaData);

// The amount with exactly the business's decimal places, no grouping, leading minus: the text of
// an amount field and of the stored values.
std::string doubleString(double amount);

// A plain number's text ("-1234567.89") with its whole digits grouped the Indian way: the last
// three, then pairs ("-12,34,567.89"). Texts that are not plain numbers come back unchanged.
QString indianGrouping(const QString& plain);
// The amount as a user reads it, without a currency sign: the business's places, grouped, with a
// leading minus ("-1,23,456.00").
QString groupedAmount(double amount);
QString groupedAmount(double amount, int places);
// On screen: "₹ " followed by the grouped amount; a negative amount leads with its minus
// ("-₹ 250.50").
QString amountText(double amount);
QString amountText(double amount, int places);
// The same without the blank after the sign, where the amount stands alone in a tight place
// (cards and panels): "₹1,25,000.00", "-₹3,065.00".
QString rupees(double amount);
QString rupees(double amount, int places);
// A figure rounded to whole rupees (halves away from zero), grouped: "₹80,40,04,985", "-₹3,065".
QString wholeRupees(double amount);
// Whether the amount shows as zero at the business's decimal places.
bool shownAsZero(double amount);
// An amount taken off (a discount): `minus` before "₹ " and the amount ("-₹ 1,250.00", as every
// negative amount on screen), except for an amount that shows as zero, which takes no sign.
QString deductionText(double amount, const QString& minus = QStringLiteral("-"));

}  // namespace kv::app
