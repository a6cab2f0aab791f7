/*
 * Converts item records to map form and back, and category records to map form only. Each toMap
 * writes its full set of keys whether or not the fields are set, so readers can count on a key
 * being there. An item's map holds the maps of its four details and a list of its documents, and
 * InventoryDetail::fromMap passes these on to the readers of those types, raising when one is
 * absent or has the wrong shape. The isBlank methods tell a detail with nothing in it from one
 * that holds something, even a zero.
 */
#include "data/inventory_records.h"
#include "platform/data_log.h"

#include "data/errors.h"
#include "data/map_read.h"
#include "platform/log.h"

namespace kv::data {

using maps::opt;

namespace {
bool blankText(const std::optional<std::string>& t) { return !t || t->empty(); }

// A missing key raises just as a value of the wrong type does: an item without GST details must
// still bring a map, if an empty one, under "gst_details".
Json nestedMap(const Json& m, const char* key) {
  const Json* v = maps::present(m, key);
  if (!v || !v->is_object()) throw TypeError(std::string("The value of ") + key + " must be a map");
  return *v;
}
}  // namespace

Json SalesPurchaseDetail::toMap() const {
  Json m = Json::object();
  m["uuid"] = opt(uuid);
  m["unit_price"] = opt(unit_price);
  m["discount"] = opt(discount);
  // The enumerator is dereferenced only when set; an unset one goes out as null.
  m["discount_type"] = discount_type ? Json(flatPercentCode(*discount_type)) : Json(nullptr);
  m["mrp"] = opt(mrp);
  m["markup"] = opt(markup);
  m["tax_type"] = tax_type ? Json(taxTypeCode(*tax_type)) : Json(nullptr);
  m["account_uuid"] = opt(account_uuid);
  return m;
}

SalesPurchaseDetail SalesPurchaseDetail::fromMap(const Json& m) {
  using namespace maps;
  SalesPurchaseDetail d;
  d.uuid = strictText(m, "uuid");
  d.unit_price = strictReal(m, "unit_price");
  d.discount = strictReal(m, "discount");
  // The code is looked up only when a text was read, so a missing type stays unset instead of
  // becoming some default.
  if (auto t = strictText(m, "discount_type")) d.discount_type = getFlatPercentEnumValue(*t);
  d.mrp = strictReal(m, "mrp");
  d.markup = strictReal(m, "markup");
  if (auto t = strictText(m, "tax_type")) d.tax_type = getTaxTypeEnumValue(*t);
  d.account_uuid = strictText(m, "account_uuid");
  return d;
}

bool SalesPurchaseDetail::isBlank() const {
  // Numbers and enumerators are tested for presence, not for value: a detail whose only content is
  // a discount of 0 is not blank. Texts count as blank when missing or empty.
  return blankText(uuid) && !tax_type && !unit_price && !markup && !mrp && !discount && !discount_type &&
         blankText(account_uuid);
}

Json GstDetail::toMap() const {
  Json m = Json::object();
  m["uuid"] = opt(uuid);
  m["cess"] = opt(cess);
  m["cess_type"] = cess_type ? Json(flatPercentCode(*cess_type)) : Json(nullptr);
  m["rate"] = opt(rate);
  // Goes out as the title of the option, which getITCEnumValue must recognise when fromMap reads
  // it back, so the two have to change together.
  m["itc_eligibility"] = itc_eligibility ? Json(ItcClaimedOptionsFunction::title(*itc_eligibility)) : Json(nullptr);
  m["itc_claim"] = opt(itc_claim);
  m["add_cess"] = opt(add_cess);
  return m;
}

GstDetail GstDetail::fromMap(const Json& m) {
  using namespace maps;
  // Logged ahead of the reads, so the map is on the console even when reading one of its fields
  // raises.
  platform::customerDataLog(m.dump());
  GstDetail d;
  d.uuid = strictText(m, "uuid");
  d.cess = strictReal(m, "cess");
  if (auto t = strictText(m, "cess_type")) d.cess_type = getFlatPercentEnumValue(*t);
  d.rate = strictReal(m, "rate");
  if (auto t = strictText(m, "itc_eligibility")) d.itc_eligibility = getITCEnumValue(*t);
  d.itc_claim = strictReal(m, "itc_claim");
  d.add_cess = strictReal(m, "add_cess");
  return d;
}

Json StockDetail::toMap() const {
  Json m = Json::object();
  m["uuid"] = opt(uuid);
  m["opening_balance"] = opt(opening_balance);
  m["opening_date"] = opt(opening_date);
  m["unit_price"] = opt(unit_price);
  m["location"] = opt(location);
  // Unset and false both go out as 0, so the map no longer tells them apart.
  m["is_lvl_alert"] = is_lvl_alert.value_or(false) ? 1 : 0;
  m["max_qty"] = opt(max_qty);
  m["min_qty"] = opt(min_qty);
  m["reorder_lvl"] = opt(reorder_lvl);
  m["reorder_qty"] = opt(reorder_qty);
  return m;
}

StockDetail StockDetail::fromMap(const Json& m) {
  using namespace maps;
  platform::customerDataLog(m.dump());
  StockDetail d;
  d.uuid = strictText(m, "uuid");
  d.opening_balance = strictReal(m, "opening_balance");
  d.opening_date = strictInteger(m, "opening_date");
  d.unit_price = strictReal(m, "unit_price");
  d.location = strictText(m, "location");
  // The flag stays unset when no value is found. Once set, even to false, it makes isBlank answer
  // false, because that method asks whether the optional holds something.
  if (const Json* v = present(m, "is_lvl_alert")) d.is_lvl_alert = isOne(v);
  d.max_qty = strictReal(m, "max_qty");
  d.min_qty = strictReal(m, "min_qty");
  d.reorder_lvl = strictReal(m, "reorder_lvl");
  d.reorder_qty = strictReal(m, "reorder_qty");
  return d;
}

bool StockDetail::isBlank() const {
  return blankText(uuid) && !opening_balance && !opening_date && !unit_price && !max_qty && !min_qty &&
         !reorder_lvl && !reorder_qty && !is_lvl_alert && blankText(location);
}

Json InventoryDetail::toMap() const {
  Json m = Json::object();
  m["uuid"] = opt(uuid);
  m["audit_uuid"] = opt(audit_uuid);
  m["name"] = opt(name);
  m["code"] = opt(code);
  m["barcode"] = opt(barcode);
  m["primary_unit_uuid"] = opt(primary_unit_uuid);
  m["secoundry_unit_uuid"] = opt(secoundry_unit_uuid);
  m["hsn_sac_code"] = opt(hsn_sac_code);
  // An item whose kind was never set goes out as 0, the same as a service.
  m["is_product"] = is_product.value_or(false) ? 1 : 0;
  m["category_uuid"] = opt(category_uuid);
  m["sales_details"] = sales_details.toMap();
  m["purchase_details"] = purchase_details.toMap();
  m["gst_details"] = gst_details.toMap();
  m["stock_details"] = stock_details.toMap();
  Json docs = Json::array();
  for (const auto& d : documents) docs.push_back(d.toMap());
  m["documents"] = std::move(docs);
  return m;
}

InventoryDetail InventoryDetail::fromMap(const Json& m) {
  using namespace maps;
  InventoryDetail d;
  d.uuid = lenientText(m, "uuid");
  d.audit_uuid = lenientText(m, "audit_uuid");
  d.name = lenientText(m, "name");
  d.code = lenientText(m, "code");
  d.barcode = lenientText(m, "barcode");
  d.primary_unit_uuid = lenientText(m, "primary_unit_uuid");
  d.secoundry_unit_uuid = lenientText(m, "secoundry_unit_uuid");
  d.hsn_sac_code = lenientText(m, "hsn_sac_code");
  const Json* product = present(m, "is_product");
  // Only the integer 1 makes a product. A missing value, a JSON true or a 1.0 gives false, and the
  // field is always set after reading.
  d.is_product = product && product->is_number_integer() && product->get<std::int64_t>() == 1;
  d.category_uuid = lenientText(m, "category_uuid");
  d.sales_details = SalesPurchaseDetail::fromMap(nestedMap(m, "sales_details"));
  d.purchase_details = SalesPurchaseDetail::fromMap(nestedMap(m, "purchase_details"));
  d.gst_details = GstDetail::fromMap(nestedMap(m, "gst_details"));
  d.stock_details = StockDetail::fromMap(nestedMap(m, "stock_details"));
  const Json* docs = present(m, "documents");
  // An empty list is fine, but a missing one raises, so callers that build the map by hand must
  // add the key.
  if (!docs || !docs->is_array()) throw TypeError("The value of documents must be a list");
  for (const auto& doc : *docs) {
    if (!doc.is_object()) throw TypeError("Each document must be a map");
    d.documents.push_back(CommonDocumentDetail::fromMap(doc));
  }
  return d;
}

// The item count and the sub-categories stay out of the map, since they are worked out from other
// rows when the tree is read.
Json InventoryCategory::toMap() const {
  Json m = Json::object();
  m["uuid"] = opt(uuid);
  m["audit_uuid"] = opt(audit_uuid);
  m["active"] = active ? 1 : 0;
  m["parent_uuid"] = opt(parent_uuid);
  m["description"] = opt(description);
  m["name"] = opt(name);
  return m;
}

}  // namespace kv::data
