#include "db/change_marks.h"

#include <algorithm>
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
    {"document_entity_mapping", "entity_uuid", "party", "uuid"},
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
constexpr const char* kAttachmentOwners[][2] = {{"party", "uuid"}, {"txn_common_journal", "txn_uuid"}};

// A document's own rows note only their txn_uuid: the journal row and its audit uuid are looked
// up once, when the transaction stamps (a 20-line invoice writes some 85 such rows).
bool ownedByJournal(const Link& l) {
  return std::string_view(l.owner) == "txn_common_journal" && std::string_view(l.ownerColumn) == "txn_uuid";
}

std::string noteOwner(const Link& l, const char* ref) {
  if (ownedByJournal(l))
    return std::string("INSERT OR IGNORE INTO kv_marked_journals SELECT ") + ref + "." + l.column + " WHERE " + ref +
           "." + l.column + " IS NOT NULL;";
  return std::string("INSERT OR IGNORE INTO kv_marked_audits SELECT audit_uuid FROM main.") + l.owner +
         " WHERE " + l.ownerColumn + " = " + ref + "." + l.column + " AND audit_uuid IS NOT NULL;";
}

std::string noteAttachmentOwners(const char* ref) {
  std::string body;
  for (const auto& [owner, column] : kAttachmentOwners)
    body += std::string("INSERT OR IGNORE INTO kv_marked_audits SELECT audit_uuid FROM main.") + owner +
            " WHERE " + column + " IN (SELECT entity_uuid FROM main.document_entity_mapping WHERE doc_uuid = " +
            ref + ".uuid) AND audit_uuid IS NOT NULL;";
  return body;
}

std::string trigger(const std::string& name, const char* event, const std::string& table, const std::string& body) {
  return "CREATE TEMP TRIGGER IF NOT EXISTS " + name + " AFTER " + event + " ON main." + table + " BEGIN " + body +
         " END";
}

}  // namespace

std::vector<std::string> changeMarkingSetup() {
  std::vector<std::string> out;
  out.push_back("CREATE TEMP TABLE IF NOT EXISTS kv_marked_audits (uuid TEXT PRIMARY KEY) WITHOUT ROWID");
  out.push_back("CREATE TEMP TABLE IF NOT EXISTS kv_marked_journals (txn_uuid TEXT PRIMARY KEY) WITHOUT ROWID");
  // A journal row removed after its rows were noted cannot be found at the stamp: its audit row
  // is noted as it goes.
  out.push_back(trigger("kv_mark_txn_common_journal_delete", "DELETE", "txn_common_journal",
                        "INSERT OR IGNORE INTO kv_marked_audits SELECT OLD.audit_uuid WHERE OLD.audit_uuid IS NOT "
                        "NULL AND OLD.txn_uuid IN (SELECT txn_uuid FROM kv_marked_journals);"));
  for (const char* table : kMainTables) {
    out.push_back(trigger(std::string("kv_mark_") + table, "UPDATE", table,
                          "INSERT OR IGNORE INTO kv_marked_audits SELECT NEW.audit_uuid WHERE NEW.audit_uuid IS "
                          "NOT NULL; INSERT OR IGNORE INTO kv_marked_audits SELECT OLD.audit_uuid WHERE "
                          "OLD.audit_uuid IS NOT NULL;"));
  }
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
