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

}  // namespace kv::app
