#include "data/data_sync.h"

#include <mutex>
#include <optional>
#include <string>

#include "data/documents_dao.h"
#include "data/session.h"
#include "db/database.h"
#include "db/records.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace kv::data {
namespace {

// The rows of a table whose audit row was updated at or after `since`, as stored. A row without
// an audit row is never selected.
std::vector<Json> changedRows(const char* table, std::int64_t since) {
  return db::RE_ZARIRAROdb().queryRows(std::string("SELECT a.* FROM ") + table +
                                           " as a INNER JOIN kv_audit_fields as b on a.audit_uuid = b.uuid"
                                           " WHERE b.updated_at >= ?",
                                       {since});
}

std::optional<std::string> presentText(const Json& row, const char* key) {
  auto v = asText(row.contains(key) ? row[key] : Json());
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The first row of a table whose key column equals the value, as its record writes it.
template <class Record, class Column>
std::optional<Json> firstRecord(Column column, const std::string& value) {
  auto builder = Record().select();
  auto row = (builder.*column)().equals(value).toSingle();
  if (!row) return std::nullopt;
  return row->toMap();
}

// The same, or an empty record's map when there is no such row.
template <class Record, class Column>
Json recordOrEmpty(Column column, const std::optional<std::string>& value) {
  std::optional<Json> row;
  if (value) row = firstRecord<Record>(column, *value);
  return row ? *row : Record().toMap();
}

template <class Record, class Column>
std::vector<Json> rowsAsStored(Column column, const std::string& value) {
  auto builder = Record().select();
  return (builder.*column)().equals(value).toListObject();
}

struct Listener {
  std::mutex mutex;
  std::optional<DeviceCollectionStream> stream;
  std::uint64_t subscription = 0;
};
Listener& listener() {
  static Listener l;
  return l;
}

// The callback of the device's collection: received documents are not acted on (and nothing
// received is ever run).
void realTimeDataListener(const std::vector<platform::DocumentChange>&) {}

}  // namespace

std::vector<Json> DataSyncDao::getCompanySettings(std::int64_t since) const { return changedRows("user_business", since); }
std::vector<Json> DataSyncDao::getModuleSettings(std::int64_t since) const {
  return changedRows("m_module_custom_setting", since);
}
std::vector<Json> DataSyncDao::getSeriesSettings(std::int64_t since) const {
  return changedRows("txn_series_setting", since);
}
std::vector<Json> DataSyncDao::getChartOfAccounts(std::int64_t since) const {
  return changedRows("chart_of_accounts", since);
}
std::vector<Json> DataSyncDao::getChartOfAccountGroups(std::int64_t since) const {
  return changedRows("chart_of_accounts_groups", since);
}
std::vector<Json> DataSyncDao::getPartyGroups(std::int64_t since) const { return changedRows("party_group", since); }
std::vector<Json> DataSyncDao::getExpenseTypes(std::int64_t since) const {
  return changedRows("txn_expense_types", since);
}
std::vector<Json> DataSyncDao::getInventoryCategories(std::int64_t since) const {
  return changedRows("inventory_category", since);
}

std::vector<Json> DataSyncDao::getCashBankAccounts(std::int64_t since) const {
  std::vector<Json> entries;
  for (const Json& account : changedRows("cash_bank_accounts", since)) {
    Json entry = {{"cash_bank_accounts", account}};
    if (textForm(account["type"]) != "CASH")
      // An account without bank details gets an empty record, never some other account's details.
      entry["global_bank_details"] =
          recordOrEmpty<db::Global_bank_detail>(&db::Global_bank_detailFilterBuilder::uuid,
                                                presentText(account, "bank_details_uuid"));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getInventoryItems(std::int64_t since) const {
  using Details = db::Inventory_sales_purchase_detail;
  std::vector<Json> entries;
  for (const Json& row : changedRows("inventory", since)) {
    const Json item = db::Inventory::fromMap(row).toMap();
    Json entry = {{"inventory", item}};
    if (auto uuid = presentText(item, "sales_details_uuid"))
      entry["sale_detail"] = recordOrEmpty<Details>(&db::Inventory_sales_purchase_detailFilterBuilder::uuid, uuid);
    if (auto uuid = presentText(item, "purchase_details_uuid"))
      entry["purchase_detail"] = recordOrEmpty<Details>(&db::Inventory_sales_purchase_detailFilterBuilder::uuid, uuid);
    if (auto uuid = presentText(item, "gst_details_uuid"))
      entry["inventory_gst_details"] =
          recordOrEmpty<db::Inventory_gst_detail>(&db::Inventory_gst_detailFilterBuilder::uuid, uuid);
    if (auto uuid = presentText(item, "stock_details_uuid"))
      entry["inventory_stock_details"] =
          recordOrEmpty<db::Inventory_stock_detail>(&db::Inventory_stock_detailFilterBuilder::uuid, uuid);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getParties(std::int64_t since) const {
  std::vector<Json> entries;
  for (const Json& row : changedRows("party", since)) {
    const Json party = db::Party::fromMap(row).toMap();
    Json entry = {{"party", party}};
    if (auto uuid = presentText(party, "uuid")) {
      auto documents = DocumentsDao::getDocumentDetails(*uuid);
      if (!documents.empty()) entry["document_details"] = documents;
      if (auto tds = firstRecord<db::Party_tds_mapping>(&db::Party_tds_mappingFilterBuilder::party_uuid, *uuid))
        entry["party_tds_mapping"] = *tds;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getTransactions(std::int64_t since) const {
  std::vector<Json> entries;
  for (const Json& row : changedRows("txn_common_journal", since)) {
    const Json header = db::Txn_common_journal::fromMap(row).toMap();
    Json entry = {{"txn_common_journal", header}};
    auto txn = presentText(header, "txn_uuid");
    if (!txn) {
      entries.push_back(std::move(entry));
      continue;
    }
    auto list = [&](const char* key, std::vector<Json> rows) {
      if (!rows.empty()) entry[key] = std::move(rows);
    };
    auto first = [&](const char* key, std::optional<Json> record) {
      if (record) entry[key] = std::move(*record);
    };
    list("txn_account_postings", rowsAsStored<db::Txn_account_posting>(&db::Txn_account_postingFilterBuilder::txn_uuid, *txn));
    first("txn_bank_contra", firstRecord<db::Txn_bank_contra>(&db::Txn_bank_contraFilterBuilder::txn_uuid, *txn));
    first("txn_bank_payment_receipt",
          firstRecord<db::Txn_bank_payment_receipt>(&db::Txn_bank_payment_receiptFilterBuilder::txn_uuid, *txn));
    list("txn_bank_payment_receipt_line",
         rowsAsStored<db::Txn_bank_payment_receipt_line>(&db::Txn_bank_payment_receipt_lineFilterBuilder::pay_txn_uuid, *txn));
    list("txn_common_line_items", rowsAsStored<db::Txn_common_line_item>(&db::Txn_common_line_itemFilterBuilder::txn_uuid, *txn));
    first("txn_expense", firstRecord<db::Txn_expense>(&db::Txn_expenseFilterBuilder::txn_uuid, *txn));
    first("txn_manual_journal", firstRecord<db::Txn_manual_journal>(&db::Txn_manual_journalFilterBuilder::txn_uuid, *txn));
    first("txn_purchase_credit_debit_note",
          firstRecord<db::Txn_purchase_credit_debit_note>(&db::Txn_purchase_credit_debit_noteFilterBuilder::txn_uuid, *txn));
    first("txn_purchase_invoice", firstRecord<db::Txn_purchase_invoice>(&db::Txn_purchase_invoiceFilterBuilder::txn_uuid, *txn));
    first("txn_purchase_order", firstRecord<db::Txn_purchase_order>(&db::Txn_purchase_orderFilterBuilder::txn_uuid, *txn));
    first("txn_sales_challan", firstRecord<db::Txn_sales_challan>(&db::Txn_sales_challanFilterBuilder::txn_uuid, *txn));
    first("txn_sales_credit_debit_note",
          firstRecord<db::Txn_sales_credit_debit_note>(&db::Txn_sales_credit_debit_noteFilterBuilder::txn_uuid, *txn));
    first("txn_sales_invoice", firstRecord<db::Txn_sales_invoice>(&db::Txn_sales_invoiceFilterBuilder::txn_uuid, *txn));
    first("txn_sales_order", firstRecord<db::Txn_sales_order>(&db::Txn_sales_orderFilterBuilder::txn_uuid, *txn));
    first("txn_sales_quotation", firstRecord<db::Txn_sales_quotation>(&db::Txn_sales_quotationFilterBuilder::txn_uuid, *txn));
    list("txn_stock_movements", rowsAsStored<db::Txn_stock_movement>(&db::Txn_stock_movementFilterBuilder::txn_uuid, *txn));
    list("document_details", DocumentsDao::getDocumentDetails(*txn));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> DataSyncDao::getFinancialSettings() const { return db::Setting_financial().select().toListObject(); }

std::vector<Json> DataSyncDao::getAuditFields(std::int64_t since) const {
  return db::Kv_audit_field().select().updated_at().greaterThanOrEquals(since).toListObject();
}

Result<std::int64_t> DataSyncService::syncInitialData(std::int64_t since) const {
  // The moment is taken before the reads: a row changed while they run is sent again next time.
  const std::int64_t moment = platform::nowMillis();
  auto result = runGuarded<std::int64_t>("Data synced successfully", [&](Result<std::int64_t>& r) {
    DataSyncDao dao;
    const std::pair<const char*, std::vector<Json>> groups[] = {
        {"company_settings", dao.getCompanySettings(since)},
        {"module_settings", dao.getModuleSettings(since)},
        {"series_settings", dao.getSeriesSettings(since)},
        {"chart_of_accounts", dao.getChartOfAccounts(since)},
        {"chart_of_account_groups", dao.getChartOfAccountGroups(since)},
        {"cash_bank_accounts", dao.getCashBankAccounts(since)},
        {"party_groups", dao.getPartyGroups(since)},
        {"expense_type", dao.getExpenseTypes(since)},
        {"inventory_categories", dao.getInventoryCategories(since)},
        {"inventories", dao.getInventoryItems(since)},
        {"parties", dao.getParties(since)},
        {"transactions", dao.getTransactions(since)},
        {"financial_settings", dao.getFinancialSettings()},
        {"audits", dao.getAuditFields(since)},
    };
    Json changes = Json::object();
    for (const auto& [key, rows] : groups)
      if (!rows.empty()) changes[key] = rows;
    r.data = std::move(changes);
    r.dataClass = moment;
  });
  if (!result.isSuccess) result.data = Json::object();
  return result;
}

void DataSyncService::attachFirebaseListener() const {
  platform::debugLog("Attaching Firebase Listener");
  auto stream = deviceCollectionStream();
  Listener& l = listener();
  std::lock_guard lock(l.mutex);
  // One subscription at a time: a reconnection replaces the one held instead of adding another.
  if (l.stream) l.stream->cancel(l.subscription);
  l.stream.reset();
  if (!stream) return;
  l.subscription = stream->listen(realTimeDataListener);
  l.stream = std::move(stream);
}

void DataSyncService::detachListener() const {
  platform::debugLog("Removing Firebase Listener");
  Listener& l = listener();
  std::lock_guard lock(l.mutex);
  if (l.stream) l.stream->cancel(l.subscription);
  l.stream.reset();
}

std::int64_t lastSyncDate(const platform::KeyValueStore& store) { return store.getInt(kLastSyncDateKey).value_or(0); }

void storeLastSyncDate(platform::KeyValueStore& store, std::int64_t moment) { store.setInt(kLastSyncDateKey, moment); }

}  // namespace kv::data
