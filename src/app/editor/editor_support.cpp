#include "editor/editor_support.h"

#include "ardeno_app.h"
#include "data/map_read.h"
#include "data/session.h"
#include "db/records.h"
#include "metadata_bloc.h"

namespace kv::app::editor {

void EditorController::showMessage(const QString& text, SnackBarTypes type) {
  showSnackBar(view, text, type);
  emit messageShown(text, type);
}

MetaDataBloc* EditorController::metaData() {
  if (!metaDataBloc) {
    if (AppScope* scope = rootScope()) metaDataBloc = scope->find<MetaDataBloc>();
  }
  return metaDataBloc;
}

std::optional<double> readNumber(const QString& text) {
  QString t = text;
  t.remove(QLatin1Char(',')).remove(QStringLiteral("₹"));
  t = t.simplified().remove(QLatin1Char(' '));
  if (t.isEmpty()) return std::nullopt;
  auto value = kv::parseRealText(t.toStdString());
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

std::vector<PartyDropDownModel> partyDropDown() {
  const std::string business = data::selectedBusinessUuid().value_or("");
  auto query = db::Party().select();
  query.active().equals(1).and_().is_deleted().equals(0).and_().business_uuid().equals(business);
  std::vector<PartyDropDownModel> list;
  for (const auto& row : query.toList()) {
    PartyDropDownModel p;
    p.uuid = row.uuid;
    p.name = row.name;
    p.party_code = row.party_code;
    p.address_uuid = row.address_uuid;
    p.mobile = row.mobile;
    p.gstin = row.gstin;
    p.pan = row.pan;
    p.discount_value = row.discount_value;
    p.discount_type = row.discount_type;
    if (row.address_uuid) {
      auto address = db::Address_detail().select().uuid().equals(*row.address_uuid).toSingleOrDefault();
      p.place_of_supply = address.state;
    }
    list.push_back(std::move(p));
  }
  return list;
}

std::vector<data::AccountDropDownModel> accountDropDown() {
  const std::string business = data::selectedBusinessUuid().value_or("");
  auto query = db::Cash_bank_account().select();
  query.active().equals(1).and_().is_deleted().equals(0).and_().business_uuid().equals(business);
  std::vector<data::AccountDropDownModel> list;
  for (const auto& row : query.toList())
    list.push_back({row.uuid.value_or(""), row.name.value_or(""), row.ledger_uuid.value_or("")});
  return list;
}

}  // namespace sources

}  // namespace kv::app::editor
