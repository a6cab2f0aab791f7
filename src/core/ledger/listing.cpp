#include <algorithm>
#include <unordered_map>

#include "data/errors.h"
#include "data/map_read.h"
#include "db/records.h"
#include "ledger/ledger_support.h"
#include "ledger/transaction_service.h"
#include "platform/clock.h"

namespace kv::ledger {
namespace {

std::string statusText(const std::string& status) {
  if (status == "TRPP") return "Partially Paid";
  if (status == "TRAP") return "Approved";
  if (status == "TRPD") return "Paid";
  return "";
}

const Json& required(const Json& row, const char* key, bool text) {
  const auto it = row.find(key);
  if (it == row.end() || it->is_null() || (text ? !it->is_string() : !it->is_number_integer()))
    throw data::TypeError(std::string("A listed document has no ") + key);
  return *it;
}

// The detail rows of the listed documents, read in one query: the first row of each document
// (in table order), or a row of defaults for a document that has none.
template <class Row>
class DetailsOf {
 public:
  DetailsOf(const std::string& module, const Json& business) {
    const auto rows = db::RE_ZARIRAROdb().queryRows(
        "SELECT d.* FROM " + std::string(Row::kTableName) +
            " d WHERE d.txn_uuid IN (SELECT txn_uuid FROM txn_common_journal WHERE module_type = ? AND "
            "business_uuid = ?) ORDER BY d.id",
        {module, business});
    for (const auto& r : rows) {
      const auto uuid = asText(r.value("txn_uuid", Json()));
      if (uuid) rows_.emplace(*uuid, Row::fromMap(r));  // keeps the first
    }
  }
  Row operator()(const std::string& txnUuid) const {
    auto it = rows_.find(txnUuid);
    return it != rows_.end() ? it->second : Row();
  }

 private:
  std::unordered_map<std::string, Row> rows_;
};

// The names of the parties the listed documents name, read in one query.
std::unordered_map<std::string, Json> partyNames(const std::string& module, const Json& business) {
  std::unordered_map<std::string, Json> names;
  for (const auto& r : db::RE_ZARIRAROdb().queryRows(
           "SELECT uuid, name FROM party WHERE uuid IN (SELECT party_uuid FROM txn_common_journal WHERE "
           "module_type = ? AND business_uuid = ?) ORDER BY id",
           {module, business}))
    if (auto uuid = asText(r.value("uuid", Json()))) names.emplace(*uuid, r.value("name", Json()));
  return names;
}

}  // namespace

data::Result<> TransactionService::getTransactionListing(std::string_view moduleCode) const {
  const std::string module(moduleCode);
  const Json business = businessKey();
  const auto rows = db::Txn_common_journal()
                        .select({"txn_uuid", "module_type", "txn_date", "due_date", "party_uuid", "party_gstin",
                                 "txn_amount", "balance_due", "txn_status", "txn_number", "is_cash"})
                        .module_type()
                        .equals(module)
                        .and_()
                        .is_deleted()
                        .equalsOrNull(0)
                        .and_()
                        .business_uuid()
                        .equals(business)
                        .orderByDesc("txn_date")
                        .toListObject();
  std::vector<std::string> filters;
  auto addFilter = [&](const char* name) {
    if (std::find(filters.begin(), filters.end(), name) == filters.end()) filters.emplace_back(name);
  };
  const std::int64_t now = platform::nowMillis();
  const auto parties = partyNames(module, business);
  std::optional<DetailsOf<db::Txn_sales_order>> salesOrders;
  std::optional<DetailsOf<db::Txn_sales_quotation>> quotations;
  std::optional<DetailsOf<db::Txn_purchase_order>> purchaseOrders;
  std::optional<DetailsOf<db::Txn_sales_challan>> challans;
  std::optional<DetailsOf<db::Txn_sales_credit_debit_note>> salesNotes;
  std::optional<DetailsOf<db::Txn_purchase_credit_debit_note>> purchaseNotes;
  std::optional<DetailsOf<db::Txn_expense>> expenses;
  if (module == "SOR") salesOrders.emplace(module, business);
  if (module == "SQU") quotations.emplace(module, business);
  if (module == "POR") purchaseOrders.emplace(module, business);
  if (module == "SDC") challans.emplace(module, business);
  if (module == "SCN" || module == "SDN") salesNotes.emplace(module, business);
  if (module == "PCN" || module == "PDN") purchaseNotes.emplace(module, business);
  if (module == "EXP") expenses.emplace(module, business);
  Json list = Json::array();
  for (const auto& row : rows) {
    const std::string uuid = required(row, "txn_uuid", true).get<std::string>();
    const std::string status = required(row, "txn_status", true).get<std::string>();
    const std::string party = required(row, "party_uuid", true).get<std::string>();
    const std::int64_t date = required(row, "txn_date", false).get<std::int64_t>();
    const Json gstin = row.value("party_gstin", Json());

    Json m = Json::object();
    m["module_code"] = module;
    m["txn_uuid"] = uuid;
    m["txn_number"] = row.value("txn_number", Json());
    m["total_amount"] = row.value("txn_amount", Json());
    m["balance_due"] = row.value("balance_due", Json());
    m["type"] = gstin.is_string() && !gstin.get<std::string>().empty() ? "B2B" : "B2C";

    std::string statusShown, payment;
    Json due = nullptr;
    addFilter("Approved");
    const bool cash = asInteger(row.value("is_cash", Json())) == 1;
    auto expiring = [&](std::optional<std::int64_t> until) {
      statusShown = until && *until < now ? "Expired" : "Approved";
      payment = "Amount";
      due = db::fieldJson(until);
      addFilter("Expired");
    };
    if (module == "SOR") {
      expiring((*salesOrders)(uuid).expriy_date);
    } else if (module == "SQU") {
      expiring((*quotations)(uuid).expriy_date);
    } else if (module == "POR") {
      expiring((*purchaseOrders)(uuid).valid_till);
    } else if (module == "SDC") {
      statusShown = "Approved";
      payment = "Amount";
      m["delivery_type"] = db::fieldJson((*challans)(uuid).challan_type);
    } else if (module == "SCN" || module == "SDN" || module == "PCN" || module == "PDN") {
      statusShown = statusText(status);
      payment = cash ? "Cash" : "Credit";
      if (module == "SCN" || module == "SDN") {
        auto note = (*salesNotes)(uuid);
        m["org_inv_date"] = db::fieldJson(note.original_inv_date);
        m["org_inv_no"] = db::fieldJson(note.orginal_inv_number);
      } else {
        auto note = (*purchaseNotes)(uuid);
        m["org_inv_date"] = db::fieldJson(note.original_inv_date);
        m["org_inv_no"] = db::fieldJson(note.orginal_inv_number);
      }
      addFilter("Partially Paid");
      addFilter("Paid");
    } else if (module == "INV" || module == "PBL") {
      statusShown = statusText(status);
      payment = cash ? "Cash" : "Credit";
      const Json dueDate = row.value("due_date", Json());
      due = dueDate.is_number_integer() ? dueDate : Json(date);
      addFilter("Partially Paid");
      addFilter("Paid");
    } else if (module == "EXP") {
      statusShown = statusText(status);
      payment = cash ? "Cash" : "Credit";
      m["is_gst"] = (*expenses)(uuid).is_gst_expense == 1;
      addFilter("Partially Paid");
      addFilter("Paid");
      addFilter("GST");
      addFilter("Non-GST");
    }
    addFilter("Void");
    if (status == "TRVD") statusShown = "Void";

    m["txn_date"] = date;
    m["due_date"] = due;
    m["txn_status"] = statusShown;
    m["mode_of_payment"] = payment;
    const auto name = parties.find(party);
    m["party_name"] = name != parties.end() ? name->second : Json();
    list.push_back(std::move(m));
  }
  auto result = data::Result<>::success("Transactions fetched");
  result.data = Json{{"data", list}, {"filters", filters}};
  return result;
}

CommonDisplayItems CommonDisplayItems::fromMap(const Json& map) {
  using namespace data::maps;
  CommonDisplayItems r;
  r.txn_uuid = strictText(map, "txn_uuid");
  r.txn_number = strictText(map, "txn_number");
  r.txn_date = strictInteger(map, "txn_date");
  r.due_date = strictInteger(map, "due_date");
  r.party_name = strictText(map, "party_name");
  r.total_amount = strictReal(map, "total_amount");
  r.txn_status = strictText(map, "txn_status");
  r.mode_of_payment = strictText(map, "mode_of_payment");
  if (const Json* gst = present(map, "is_gst")) {
    if (!gst->is_boolean()) throw data::TypeError("is_gst is not a flag");
    r.is_gst = gst->get<bool>();
  }
  r.balance_due = strictReal(map, "balance_due");
  r.type = strictText(map, "type");
  r.delivery_type = strictText(map, "delivery_type");
  r.org_inv_date = strictInteger(map, "org_inv_date");
  r.org_inv_no = strictText(map, "org_inv_no");
  return r;
}

Json CommonDisplayItems::toMap() const {
  using data::maps::opt;
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["txn_number"] = opt(txn_number);
  m["txn_date"] = opt(txn_date);
  m["due_date"] = opt(due_date);
  m["party_name"] = opt(party_name);
  m["total_amount"] = opt(total_amount);
  m["txn_status"] = opt(txn_status);
  m["mode_of_payment"] = opt(mode_of_payment);
  m["is_gst"] = is_gst;
  m["balance_due"] = opt(balance_due);
  m["type"] = opt(type);
  m["delivery_type"] = opt(delivery_type);
  m["org_inv_date"] = opt(org_inv_date);
  m["org_inv_no"] = opt(org_inv_no);
  return m;
}

}  // namespace kv::ledger
