#pragma once
// Amounts as the screens show them: the data layer's doubleString with the decimal places of the
// financial setting held by MetaDataBloc (2 until it is loaded, or when it has none).
#include <string>

#include <QString>

namespace kv::app {

class MetaDataBloc;

// The decimal places of amounts and amount inputs.
int businessDecimalLimit();
int decimalLimitOf(const MetaDataBloc* metaData);

// The amount with exactly the business's decimal places, no grouping, leading minus.
std::string doubleString(double amount);
// On screen: "₹ " followed by doubleString.
QString amountText(double amount);
// Whether the amount shows as zero at the business's decimal places.
bool shownAsZero(double amount);
// An amount taken off (a discount): `minus` ("- " or "-") before "₹ " and the amount, except
// for an amount that shows as zero, which takes no sign.
QString deductionText(double amount, const QString& minus = QStringLiteral("- "));

}  // namespace kv::app
