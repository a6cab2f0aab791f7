/*
 * Reads the pick lists from which a document is filled in and stores new expense types. A list
 * method builds a query bound to businessScope(), copies the rows into models and hands them over
 * in dataClass of a result made as a success beforehand, so no matching rows means a success with
 * an empty list. The one write runs inside runGuarded and returns the uuid it made.
 */
#include "data/item_service.h"

#include "data/session.h"
#include "data/statements.h"
#include "db/records.h"
#include "platform/uuid.h"

namespace kv::data {
namespace {

// A missing code stays "no kind" and is not passed to the lookup, which takes a text.
std::optional<FlatPercentageOptions> flatPercent(const std::optional<std::string>& t) {
  return t ? getFlatPercentEnumValue(*t) : std::nullopt;
}
}  // namespace

Result<std::vector<ItemDropDownModel>> ItemService::getItemsDropDownList(bool sale) const {
  auto result = Result<std::vector<ItemDropDownModel>>::success("Items fetched");
  using F = db::InventoryFields;
  // A column that the loop below reads has to be named here as well.
  auto query = db::Inventory().select({F::uuid, F::name, F::code, F::hsn_sac_code, F::sales_details_uuid,
                                       F::purchase_details_uuid, F::gst_details_uuid, F::barcode,
                                       F::primary_unit_uuid, F::is_product});
  query.activeInBusiness(businessScope());
  std::vector<ItemDropDownModel> items;
  // Each item adds up to two lookups to this first query: 100 items with both price and GST
  // details take 201 queries.
  for (const auto& inv : query.toList()) {
    ItemDropDownModel m;
    m.uuid = inv.uuid;
    m.name = inv.name;
    m.code = inv.code;
    m.barcode = inv.barcode;
    m.hsnSacCode = inv.hsn_sac_code;
    m.unitUuid = inv.primary_unit_uuid;
    m.isProduct = inv.is_product == 1;
    // Both sides live in one table, so the flag just picks which uuid is looked up. An item
    // without that side is still listed, with the price fields as the model starts them.
    const auto& sideUuid = sale ? inv.sales_details_uuid : inv.purchase_details_uuid;
    if (sideUuid) {
      auto side = db::Inventory_sales_purchase_detail().select().uuid().equals(*sideUuid).toSingleOrDefault();
      m.unitPrice = side.unit_price;
      m.accountUuid = side.account_uuid;
      m.discount = side.discount;
      m.taxType = side.tax_type ? getTaxTypeEnumValue(*side.tax_type) : std::nullopt;
      m.discountType = flatPercent(side.discount_type);
    }
    if (inv.gst_details_uuid) {
      auto gst = db::Inventory_gst_detail().select().uuid().equals(*inv.gst_details_uuid).toSingleOrDefault();
      m.gstRate = gst.rate;
      m.cess = gst.cess;
      m.addCess = gst.add_cess;
      m.cessType = flatPercent(gst.cess_type);
      m.itcEligibility = gst.itc_eligibility ? getITCEnumValue(*gst.itc_eligibility) : std::nullopt;
    }
    items.push_back(std::move(m));
  }
  result.dataClass = std::move(items);
  return result;
}

Result<std::vector<ExpenseType>> ItemService::getExpenseTypes() const {
  auto result = Result<std::vector<ExpenseType>>::success("Expense Types Fetched");
  const std::string business = businessScope();
  // Sub-types are read once and matched in memory, which saves a query per top-level type.
  auto subsQuery = db::Txn_expense_type().select();
  subsQuery.liveInBusiness(business).and_().parent_uuid().not_().isNull();
  auto topsQuery = db::Txn_expense_type().select();
  topsQuery.liveInBusiness(business).and_().parent_uuid().isNull();
  const auto subs = subsQuery.toList();
  // The arguments go by position, and several are uuids of the same kind, so a swapped pair would
  // still compile.
  auto make = [](const db::Txn_expense_type& r) {
    return ExpenseType(r.account_uuid, r.expense, r.parent_uuid, r.uuid, r.description);
  };
  std::vector<ExpenseType> tops;
  for (const auto& top : topsQuery.toList()) {
    ExpenseType t = make(top);
    // Two levels come out: with B under A and C under B, A gets B as a child and C appears
    // nowhere. The uuid test matters because two empty optionals compare equal.
    for (const auto& sub : subs)
      if (top.uuid && sub.parent_uuid == top.uuid) t.children.push_back(make(sub));
    tops.push_back(std::move(t));
  }
  result.dataClass = std::move(tops);
  return result;
}

Result<> ItemService::addExpenseType(const ExpenseType& type) const {
  return runGuarded<>("Expense type added successfully", [&](Result<>& result) {
    // Made here, so the same value can be stored and returned without reading the row back.
    const std::string uuid = platform::uuidV1();
    AuditEntry audit = AuditDao::addAudit();
    db::Txn_expense_type row = db::Txn_expense_type::blank();
    row.uuid = uuid;
    row.expense = type.expense;
    row.parent_uuid = type.parentUuid;
    row.account_uuid = type.accountUuid;
    row.description = type.description;
    row.business_uuid = selectedBusinessUuid();
    row.audit_uuid = audit.uuid;
    row.active = 1;
    row.is_deleted = 0;
    row.is_bin = 0;
    // The audit statement goes first because the new row refers to it by audit_uuid.
    executeMultipleWrites({audit.statement, getInsertQuery(db::TableTxn_expense_type::tableName(), row.toMap())});
    result.data = Json{{"uuid", uuid}};
  });
}

// The values bind in the order of the placeholders: the master code first, then the business for
// the condition appended at the end. The inner join leaves out a ledger whose account type has no
// row.
std::vector<CommonDropDownModel> activeLedgersOfType(const std::string& masterCode) {
  std::vector<CommonDropDownModel> list;
  for (const auto& r : db::RE_ZARIRAROdb().queryRows(
           "select a.uuid,a.name from chart_of_accounts as a INNER join chart_of_accounts_types as b on "
           "a.account_type_uuid = b.uuid where b.master_code = ? AND " +
               db::activeInBusinessSql("a"),
           {masterCode, businessScope()}))
    list.push_back(CommonDropDownModel::fromMap(r));
  return list;
}

Result<std::vector<CommonDropDownModel>> ItemService::getChartOfAccountDropDown() const {
  auto result = Result<std::vector<CommonDropDownModel>>::success("COA Fetched");
  result.dataClass = activeLedgersOfType("EXPNS");
  return result;
}

}  // namespace kv::data
