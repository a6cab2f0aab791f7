/*
 * Gives the editors' controllers their messages and shared metadata, turns typed text into numbers
 * and back, and fills the pickers' models from JSON maps. Number reading strips grouping first,
 * then checks the shape of the text, and parses it last. The account list comes from the ledger
 * service, whose failure is thrown to the caller as an exception.
 */
#include "editor/editor_support.h"

#include <algorithm>

#include "shell/formats.h"

#include "shell/ardeno_app.h"
#include "data/map_read.h"
#include "data/session.h"
#include "ledger/account_service.h"
#include "shell/metadata_bloc.h"

namespace kv::app::editor {

void EditorController::showMessage(const QString& text, SnackBarTypes type) {
  showSnackBar(view, text, type);
  emit messageShown(text, type);
}

MetaDataBloc* EditorController::metaData() {
  if (!metaDataBloc) {
    // Without a root scope the pointer stays null and the next call looks again, so callers must
    // expect null.
    if (AppScope* scope = rootScope()) metaDataBloc = scope->find<MetaDataBloc>();
  }
  return metaDataBloc;
}

std::optional<double> readNumber(const QString& text) {
  QString t = text;
  // "₹ 1,250.50" becomes "1250.50" after these two steps and is read as 1250.5.
  t.remove(QLatin1Char(',')).remove(QStringLiteral("₹"));
  t = t.simplified().remove(QLatin1Char(' '));
  if (t.isEmpty()) return std::nullopt;
  // A plain decimal only: a sign, digits and one point. "1e5", "0x10" and "Infinity" are no
  // numbers a user typed; nor is a text reduced to the digits it holds.
  const NumberKind plain{.decimals = 1 << 20, .negative = true, .maxLength = 1 << 20};
  // The digit test refuses a text such as "-", which may begin a number but is none yet.
  if (!isPartialNumber(t, plain) || !std::any_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
    return std::nullopt;
  auto value = kv::parseRealText(t.toStdString());
  // A very long run of digits can exceed the range of a double; an infinite result counts as no
  // number.
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

QString plainDecimal(double value) { return QString::fromStdString(kv::realText(value)); }

PartyDropDownModel PartyDropDownModel::fromMap(const Json& map) {
  namespace m = data::maps;
  PartyDropDownModel p;
  p.uuid = m::lenientText(map, "uuid");
  p.name = m::lenientText(map, "name");
  p.party_code = m::lenientText(map, "party_code");
  p.address_uuid = m::lenientText(map, "address_uuid");
  p.mobile = m::lenientText(map, "mobile");
  p.gstin = m::lenientText(map, "gstin");
  p.pan = m::lenientText(map, "pan");
  if (const Json* v = m::present(map, "discount_value")) p.discount_value = kv::asReal(*v);
  p.discount_type = m::lenientText(map, "discount_type");
  p.place_of_supply = m::lenientText(map, "place_of_supply");
  return p;
}

PartyDropDownModel PartyDropDownModel::addParty() {
  PartyDropDownModel p;
  p.name = "+ Add Party";
  return p;
}

namespace sources {

std::vector<data::AccountDropDownModel> accountDropDown() {
  auto result = ledger::AccountService::getAccountDropDown();
  if (!result.isSuccess) throw std::runtime_error(result.message);
  std::vector<data::AccountDropDownModel> list;
  // A missing key or a value that is no array gives an empty list, not an error.
  if (auto it = result.data.find("cash_bank_accounts"); it != result.data.end() && it->is_array())
    for (const Json& row : *it) list.push_back(data::AccountDropDownModel::fromMap(row));
  return list;
}

}  // namespace sources

}  // namespace kv::app::editor
