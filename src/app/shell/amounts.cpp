#include "shell/amounts.h"

#include "shell/ardeno_app.h"
#include "data/codes.h"
#include "shell/metadata_bloc.h"

namespace kv::app {

int decimalLimitOf(const MetaDataBloc* metaData) { return metaData ? metaData->decimalLimit() : 2; }

int businessDecimalLimit() {
  AppScope* scope = rootScope();
  return decimalLimitOf(scope ? scope->find<MetaDataBloc>() : nullptr);
}

std::string doubleString(double amount) { return kv::data::doubleString(amount, businessDecimalLimit()); }

QString amountText(double amount) { return QStringLiteral("₹ ") + QString::fromStdString(doubleString(amount)); }

bool shownAsZero(double amount) {
  const std::string shown = doubleString(amount);
  return shown.find_first_not_of("-0.") == std::string::npos;
}

QString deductionText(double amount, const QString& minus) {
  return (shownAsZero(amount) ? QString() : minus) + amountText(amount);
}

}  // namespace kv::app
