#include "db/change_marks.h"

#include <sqlite3.h>

#include "db/row_cursor.h"
#include "db/running_totals.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kv::db {
namespace {

// The main rows of the change set's groups: an update of one marks its own audit row. A new main
// row is written with its own new audit row, which is stamped already.
constexpr const char* kMainTables[] = {
    "user_business",   "m_module_custom_setting", "txn_series_setting", "chart_of_accounts",
    "chart_of_accounts_groups", "cash_bank_accounts", "party_group", "txn_expense_types",
    "inventory_category", "inventory", "party", "txn_common_journal",
};

// A dependent row and the main rows it belongs to: the owner's `ownerColumn` equals the
// dependent row's `column`.
struct Link {
  const char* table;
  const char* column;
  const char* owner;
  const char* ownerColumn;
};

constexpr Link kLinks[] = {
    {"global_bank_details", "uuid", "cash_bank_accounts", "bank_details_uuid"},
    {"global_bank_details", "uuid", "party", "bank_details_uuid"},
    {"inventory_sales_purchase_details", "uuid", "inventory", "sales_details_uuid"},
    {"inventory_sales_purchase_details", "uuid", "inventory", "purchase_details_uuid"},
    {"inventory_gst_details", "uuid", "inventory", "gst_details_uuid"},
    {"inventory_stock_details", "uuid", "inventory", "stock_details_uuid"},
    {"party_tds_mapping", "party_uuid", "party", "uuid"},
    {"address_details", "uuid", "party", "address_uuid"},
    {"address_details", "uuid", "user_business", "address_uuid"},
    {"address_details", "uuid", "txn_common_journal", "ship_add_uuid"},
    {"document_entity_mapping", "entity_uuid", "party", "uuid"},
    {"document_entity_mapping", "entity_uuid", "inventory", "uuid"},
    {"document_entity_mapping", "entity_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_account_postings", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_common_line_items", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_stock_movements", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_bank_payment_receipt_line", "pay_txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_bank_contra", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_bank_payment_receipt", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_expense", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_manual_journal", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_purchase_credit_debit_note", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_purchase_invoice", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_purchase_order", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_sales_challan", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_sales_credit_debit_note", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_sales_invoice", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_sales_order", "txn_uuid", "txn_common_journal", "txn_uuid"},
    {"txn_sales_quotation", "txn_uuid", "txn_common_journal", "txn_uuid"},
};

// Attachments belong to their owners through the mapping rows.
constexpr const char* kAttachmentOwners[][2] = {
    {"party", "uuid"}, {"inventory", "uuid"}, {"txn_common_journal", "txn_uuid"}};

// Rows that belong to a main row without being named by it:
// - an item's opening stock, its stock movement of no document;
// - the business's own list of shipping addresses (neither a party's address nor the business's).
std::string noteOpeningStockItem(const char* ref) {
  return std::string("SELECT kv_note_audit(audit_uuid) FROM main.inventory WHERE uuid = ") + ref +
         ".inventory_uuid AND audit_uuid IS NOT NULL AND coalesce(" + ref + ".txn_uuid, '') = '';";
}
std::string ofNoDocument(const char* ref) { return std::string("coalesce(") + ref + ".txn_uuid, '') = ''"; }
std::string noteAddressBusiness(const char* ref) {
  return std::string("SELECT kv_note_audit(audit_uuid) FROM main.user_business WHERE business_uuid = ") + ref +
         ".business_uuid AND audit_uuid IS NOT NULL AND coalesce(" + ref + ".is_party, 0) = 0 AND coalesce(" + ref +
         ".is_business, 0) = 0;";
}

// A document's own rows note only their txn_uuid, and not through a trigger: the connection's
// update hook notes it as the row changes (a 20-line invoice writes some 100 such rows, each of
// which a trigger would run a program of its own for). The journal row and its audit uuid are
// looked up once, when the transaction stamps.
bool ownedByJournal(const Link& l) {
  return std::string_view(l.owner) == "txn_common_journal" && std::string_view(l.ownerColumn) == "txn_uuid";
}

std::string noteOwner(const Link& l, const char* ref) {
  if (ownedByJournal(l)) return {};
  return std::string("SELECT kv_note_audit(audit_uuid) FROM main.") + l.owner + " WHERE " + l.ownerColumn + " = " +
         ref + "." + l.column + " AND audit_uuid IS NOT NULL;";
}

std::string noteAttachmentOwners(const char* ref) {
  std::string body;
  for (const auto& [owner, column] : kAttachmentOwners)
    body += std::string("SELECT kv_note_audit(audit_uuid) FROM main.") + owner + " WHERE " + column +
            " IN (SELECT entity_uuid FROM main.document_entity_mapping WHERE doc_uuid = " + ref +
            ".uuid) AND audit_uuid IS NOT NULL;";
  return body;
}

std::string trigger(const std::string& name, const char* event, const std::string& table, const std::string& body,
                    const std::string& when = {}) {
  return "CREATE TEMP TRIGGER IF NOT EXISTS " + name + " AFTER " + event + " ON main." + table +
         (when.empty() ? std::string() : " WHEN " + when) + " BEGIN " + body + " END";
}

ChangeNotes& notesOf(sqlite3_context* context) { return *static_cast<ChangeNotes*>(sqlite3_user_data(context)); }

void noteAudit(sqlite3_context* context, int, sqlite3_value** args) { notesOf(context).noteAudit(valueText(args[0])); }

void journalNoted(sqlite3_context* context, int, sqlite3_value** args) {
  sqlite3_result_int(context, notesOf(context).journalNoted(valueText(args[0])) ? 1 : 0);
}

void rowChanging(void* watched, sqlite3* db, int op, const char* schema, const char* table, sqlite3_int64,
                 sqlite3_int64 rowid) {
  if (std::strcmp(schema, "main") != 0) return;
  const auto& watch = *static_cast<RowWatch*>(watched);
  if (watch.totals) {
    if (op == SQLITE_INSERT) watch.totals->rowInserted(db, table, rowid);
    else watch.totals->rowChanging(db, op, table);
  }
  if (!watch.marks) return;
  auto& n = *watch.marks;
  const int column = n.columnOf(table);
  if (column < 0) return;
  sqlite3_value* v = nullptr;
  if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, column, &v) == SQLITE_OK) n.noteJournal(valueText(v));
  if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, column, &v) == SQLITE_OK) n.noteJournal(valueText(v));
}

}  // namespace

void ChangeNotes::noteJournal(std::string_view txnUuid) {
  if (txnUuid.empty() || txnUuid == lastJournal_) return;
  lastJournal_.assign(txnUuid);
  journals_.insert(lastJournal_);
}

void ChangeNotes::noteAudit(std::string_view auditUuid) {
  if (!auditUuid.empty()) audits_.emplace(auditUuid);
}

bool ChangeNotes::journalNoted(std::string_view txnUuid) const {
  return !txnUuid.empty() && journals_.count(std::string(txnUuid)) > 0;
}

void ChangeNotes::clear() {
  journals_.clear();
  audits_.clear();
  lastJournal_.clear();
}

int ChangeNotes::columnOf(std::string_view table) {
  if (table == lastTable_) return lastColumn_;
  const auto found = columns_.find(std::string(table));
  lastTable_.assign(table);
  lastColumn_ = found == columns_.end() ? -1 : found->second;
  return lastColumn_;
}

std::string registerChangeMarking(sqlite3* db, ChangeNotes& notes) {
  // Where each document-owned table keeps its document's txn_uuid, as the file has the table.
  notes.columns_.clear();
  notes.lastTable_.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT cid FROM pragma_table_info(?) WHERE name = ?", -1, &st, nullptr) != SQLITE_OK)
    return sqlite3_errmsg(db);
  for (const Link& l : kLinks) {
    if (!ownedByJournal(l)) continue;
    sqlite3_bind_text(st, 1, l.table, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, l.column, -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) notes.columns_[l.table] = sqlite3_column_int(st, 0);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  for (const auto& [name, function] : {std::pair{"kv_note_audit", &noteAudit}, {"kv_journal_noted", &journalNoted}})
    if (sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8, &notes, function, nullptr, nullptr, nullptr) != SQLITE_OK)
      return sqlite3_errmsg(db);
  return {};
}

void watchRowChanges(sqlite3* db, RowWatch& watch) { sqlite3_preupdate_hook(db, rowChanging, &watch); }

std::vector<std::string> changeMarkingSetup() {
  std::vector<std::string> out;
  // A journal row removed after its rows were noted cannot be found at the stamp: its audit row
  // is noted as it goes.
  out.push_back(trigger("kv_mark_txn_common_journal_delete", "DELETE", "txn_common_journal",
                        "SELECT kv_note_audit(OLD.audit_uuid) WHERE kv_journal_noted(OLD.txn_uuid);"));
  for (const char* table : kMainTables) {
    out.push_back(trigger(std::string("kv_mark_") + table, "UPDATE", table,
                          "SELECT kv_note_audit(NEW.audit_uuid), kv_note_audit(OLD.audit_uuid);"));
  }
  // Every audit row a transaction writes is stamped again as it commits: a new main row's audit
  // row is written with the time its statements were made, which may be before a change set took
  // its moment while the row commits after the set's reading began.
  out.push_back(trigger("kv_mark_kv_audit_fields_insert", "INSERT", "kv_audit_fields", "SELECT kv_note_audit(NEW.uuid);"));
  out.push_back(trigger("kv_mark_kv_audit_fields_update", "UPDATE", "kv_audit_fields", "SELECT kv_note_audit(NEW.uuid);"));
  // An item's opening stock: the item changes with it. (Only rows of no document: a document's
  // movements are noted by the update hook.)
  out.push_back(trigger("kv_mark_opening_stock_insert", "INSERT", "txn_stock_movements", noteOpeningStockItem("NEW"),
                        ofNoDocument("NEW")));
  out.push_back(trigger("kv_mark_opening_stock_update", "UPDATE", "txn_stock_movements",
                        noteOpeningStockItem("NEW") + noteOpeningStockItem("OLD"),
                        ofNoDocument("NEW") + " OR " + ofNoDocument("OLD")));
  out.push_back(trigger("kv_mark_opening_stock_delete", "DELETE", "txn_stock_movements", noteOpeningStockItem("OLD"),
                        ofNoDocument("OLD")));
  // One trigger per table and event, noting the owners of every link of the table.
  auto linkTriggers = [&](const std::string& table) {
    std::string inserted, deleted;
    for (const Link& l : kLinks) {
      if (table != l.table) continue;
      inserted += noteOwner(l, "NEW");
      deleted += noteOwner(l, "OLD");
    }
    if (table == "document_details") {
      inserted += noteAttachmentOwners("NEW");
      deleted += noteAttachmentOwners("OLD");
    }
    if (table == "address_details") {
      inserted += noteAddressBusiness("NEW");
      deleted += noteAddressBusiness("OLD");
    }
    if (inserted.empty()) return;  // the document's own rows: noted by the update hook
    out.push_back(trigger("kv_mark_" + table + "_insert", "INSERT", table, inserted));
    out.push_back(trigger("kv_mark_" + table + "_update", "UPDATE", table, inserted + deleted));
    out.push_back(trigger("kv_mark_" + table + "_delete", "DELETE", table, deleted));
  };
  std::vector<std::string> done;
  for (const Link& l : kLinks) {
    if (std::find(done.begin(), done.end(), l.table) != done.end()) continue;
    done.emplace_back(l.table);
    linkTriggers(l.table);
  }
  linkTriggers("document_details");
  return out;
}

}  // namespace kv::db
