#include "db/running_totals.h"

#include <iterator>
#include <mutex>
#include <utility>

namespace kv::db {
namespace {

const std::string kUndated = std::to_string(kUndatedDay);
const std::string kDay = std::to_string(kDayMillis);

// The day of a date column, as dayOf() computes it; undated rows go under kUndatedDay.
std::string dayExpr(const std::string& date) {
  return "(CASE WHEN " + date + " IS NULL THEN " + kUndated + " WHEN " + date + " >= 0 THEN CAST(" + date +
         " AS INTEGER) / " + kDay + " ELSE (CAST(" + date + " AS INTEGER) + 1) / " + kDay + " - 1 END)";
}

// An amount or quantity in whole millionths.
std::string micro(const std::string& value) { return "CAST(ROUND(COALESCE(" + value + ", 0) * 1000000) AS INTEGER)"; }

// A date that some range can hold: a number, or none. Written as comparisons: a list after IN
// would build a small temporary index each time a trigger's condition is checked.
std::string dated(const std::string& date) {
  return "(typeof(" + date + ") = 'integer' OR typeof(" + date + ") = 'real' OR " + date + " IS NULL)";
}

// The document of this uuid has no journal row marked deleted.
std::string live(const std::string& txnUuid) {
  return "NOT EXISTS (SELECT 1 FROM txn_common_journal WHERE txn_uuid = " + txnUuid + " AND is_deleted = 1)";
}

// A deferred document's rows written after its deferral began are summed when the deferral ends
// (see deferTotals): they are left out of every change until then.
std::string notDeferred(const std::string& r, const std::string& from) {
  return "NOT EXISTS (SELECT 1 FROM kv_totals_deferred AS d WHERE d.txn_uuid = " + r + ".txn_uuid AND " + r +
         ".id > d." + from + ")";
}

// One table of totals: where its rows come from and how they are keyed and summed.
struct Totals {
  std::string table;         // the totals table
  std::string recent;        // the recent saves' totals (see runningTotalsSchema)
  std::string source;        // the table of rows it sums
  std::vector<std::string> keyColumns;  // in the totals table, before `day`
  std::string dateColumn;    // in the source
  std::string countColumn;   // in the totals table
  std::vector<std::string> sumColumns;  // in the totals table

  // The source row's key values, with the row's name ("NEW", "OLD" or an alias) before each column.
  std::function<std::vector<std::string>(const std::string&)> keys;
  // The source row's summed values, in the order of sumColumns.
  std::function<std::vector<std::string>(const std::string&)> sums;
  // The source row takes part at all (its keys are present and its date can be ranged).
  std::function<std::string(const std::string&)> counted;
  std::vector<std::string> updateColumns;  // the source columns that move a row between totals
  std::string deferredFrom;  // in kv_totals_deferred: the last source row before a deferral began

  std::string keyList() const {
    std::string s;
    for (const auto& k : keyColumns) s += k + ", ";
    return s + "day";
  }
  std::string columnList() const {
    std::string s = keyList();
    for (const auto& c : sumColumns) s += ", " + c;
    return s + ", " + countColumn;
  }
  std::string upsertTail() const {
    std::string s = " ON CONFLICT (" + keyList() + ") DO UPDATE SET ";
    for (const auto& c : sumColumns) s += c + " = " + c + " + excluded." + c + ", ";
    return s + countColumn + " = " + countColumn + " + excluded." + countColumn;
  }

  // A key's row that sums nothing any more.
  std::string allZero() const {
    std::string s;
    for (const auto& c : sumColumns) s += c + " = 0 AND ";
    return s + countColumn + " = 0";
  }

  // Adds one source row (`r` is NEW or OLD) with `sign` "" or "-" (takes it away).
  std::string addRow(const std::string& r, const std::string& sign = "") const {
    std::string values;
    for (const auto& k : keys(r)) values += k + ", ";
    values += dayExpr(r + "." + dateColumn);
    for (const auto& s : sums(r)) values += ", " + sign + s;
    return "INSERT INTO " + table + " (" + columnList() + ") VALUES (" + values + ", " + sign + "1)" + upsertTail() +
           ";";
  }

  std::string whereKeyOf(const std::string& r) const {
    std::string w;
    const auto k = keys(r);
    for (size_t i = 0; i < keyColumns.size(); ++i) w += keyColumns[i] + " = " + k[i] + " AND ";
    return w + "day = " + dayExpr(r + "." + dateColumn);
  }

  // Takes one source row away. Its sums may sit in the recent table: they are taken from the
  // totals table, whose row may then be below zero (the two are read together).
  std::string removeRow(const std::string& r) const {
    return addRow(r, "-") + " DELETE FROM " + table + " WHERE " + whereKeyOf(r) + " AND " + allZero() + ";";
  }

  // The source rows matching `filter` grouped as the totals are, their sums with `sign` ("" or
  // "-"). With `tail`, the rows are read from the end of the table by their ids (the filter bounds
  // the id from below), not through an index.
  std::string grouped(const std::string& filter, bool tail = false, const std::string& sign = "") const {
    std::string select;
    for (const auto& k : keys("s")) select += k + ", ";
    select += dayExpr("s." + dateColumn);
    for (const auto& v : sums("s")) select += ", " + sign + "SUM(" + v + ")";
    std::string groups;
    for (size_t i = 1; i <= keyColumns.size() + 1; ++i) groups += (i > 1 ? ", " : "") + std::to_string(i);
    return "SELECT " + select + ", " + sign + "COUNT(*) FROM " + source + " AS s" + (tail ? " NOT INDEXED" : "") +
           " WHERE " + counted("s") + " AND " + filter + " GROUP BY " + groups;
  }

  // Adds every row of document `txn` when the document is live.
  std::string addDocument(const std::string& txn, const std::string& when) const {
    return "INSERT INTO " + table + " (" + columnList() + ") " +
           grouped("s.txn_uuid = " + txn + " AND " + when + " AND " + notDeferred("s", deferredFrom) + " AND " + live(txn)) +
           upsertTail() + ";";
  }

  // Takes every row of document `txn` away when the document is live (from the totals table, as
  // removeRow does).
  std::string removeDocument(const std::string& txn, const std::string& when) const {
    std::string keyTuple, sourceTuple;
    const auto k = keys("s");
    for (size_t i = 0; i < keyColumns.size(); ++i) {
      keyTuple += (i ? ", " : "") + keyColumns[i];
      sourceTuple += (i ? ", " : "") + k[i];
    }
    const std::string filter =
        "s.txn_uuid = " + txn + " AND " + when + " AND " + notDeferred("s", deferredFrom) + " AND " + live(txn);
    return "INSERT INTO " + table + " (" + columnList() + ") " + grouped(filter, false, "-") + upsertTail() +
           "; DELETE FROM " + table + " WHERE " + allZero() + " AND (" + keyTuple + ") IN (SELECT " + sourceTuple +
           " FROM " + source + " AS s WHERE s.txn_uuid = " + txn + ");";
  }

  // Adds the rows a deferral left out, when it ends (`OLD` is its kv_totals_deferred row).
  std::string addDeferred() const {
    return "INSERT INTO " + recent + " (" + columnList() + ") " +
           grouped("s.id > OLD." + deferredFrom + " AND s.txn_uuid = OLD.txn_uuid AND " + live("OLD.txn_uuid"), true) +
           upsertTail() + ";";
  }

  // Moves the recent table's sums into the totals table.
  std::vector<std::string> settle() const {
    return {"INSERT INTO " + table + " (" + columnList() + ") SELECT " + columnList() + " FROM " + recent +
                " WHERE true" + upsertTail(),
            "DELETE FROM " + table + " WHERE " + allZero() + " AND (" + keyList() + ") IN (SELECT " + keyList() +
                " FROM " + recent + ")",
            "DELETE FROM " + recent};
  }

  std::string rebuild() const {
    return "INSERT INTO " + table + " (" + columnList() + ") " +
           grouped("COALESCE(s.txn_uuid, '') NOT IN (SELECT txn_uuid FROM txn_common_journal WHERE is_deleted = 1 "
                   "AND txn_uuid IS NOT NULL)");
  }
};

const Totals& accountTotals() {
  static const Totals t{
      kAccountTotalsTables[0],
      kAccountTotalsTables[1],
      "txn_account_postings",
      {"account_uuid"},
      "txn_date",
      "postings",
      {"debit", "credit"},
      [](const std::string& r) { return std::vector<std::string>{r + ".account_uuid"}; },
      [](const std::string& r) {
        return std::vector<std::string>{micro(r + ".debit_amount"), micro(r + ".credit_amount")};
      },
      [](const std::string& r) { return r + ".account_uuid IS NOT NULL AND " + dated(r + ".txn_date"); },
      {"txn_uuid", "account_uuid", "txn_date", "debit_amount", "credit_amount"},
      "posting_from"};
  return t;
}

const Totals& itemTotals() {
  static const Totals t{
      kItemTotalsTables[0],
      kItemTotalsTables[1],
      "txn_stock_movements",
      {"business_uuid", "inventory_uuid"},
      "date",
      "movements",
      {"qty_in", "qty_out", "value_in", "value_out", "opening_value"},
      [](const std::string& r) {
        return std::vector<std::string>{r + ".business_uuid", "COALESCE(" + r + ".inventory_uuid, '')"};
      },
      [](const std::string& r) {
        const std::string in = r + ".adj_type = 'INCR'";
        return std::vector<std::string>{"CASE WHEN " + in + " THEN " + micro(r + ".qty") + " ELSE 0 END",
                                        "CASE WHEN " + in + " THEN 0 ELSE " + micro(r + ".qty") + " END",
                                        "CASE WHEN " + in + " THEN " + micro(r + ".total_value") + " ELSE 0 END",
                                        "CASE WHEN " + in + " THEN 0 ELSE " + micro(r + ".total_value") + " END",
                                        "CASE WHEN " + in + " AND " + r + ".module_type = 'OPBL' AND COALESCE(" + r +
                                            ".txn_uuid, '') = '' THEN " + micro(r + ".total_value") + " ELSE 0 END"};
      },
      [](const std::string& r) { return r + ".business_uuid IS NOT NULL AND " + dated(r + ".date"); },
      {"txn_uuid", "business_uuid", "inventory_uuid", "date", "qty", "total_value", "adj_type", "module_type"},
      "movement_from"};
  return t;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += (s.empty() ? "" : ", ") + e;
  return s;
}

// The triggers of one totals table on its source.
std::vector<std::string> rowTriggers(const Totals& t, const std::string& prefix) {
  const auto when = [&](const std::string& r) {
    return t.counted(r) + " AND " + notDeferred(r, t.deferredFrom) + " AND " + live(r + ".txn_uuid");
  };
  return {
      "CREATE TRIGGER IF NOT EXISTS " + prefix + "_insert AFTER INSERT ON " + t.source + " WHEN " + when("NEW") +
          " BEGIN " + t.addRow("NEW") + " END",
      "CREATE TRIGGER IF NOT EXISTS " + prefix + "_delete AFTER DELETE ON " + t.source + " WHEN " + when("OLD") +
          " BEGIN " + t.removeRow("OLD") + " END",
      "CREATE TRIGGER IF NOT EXISTS " + prefix + "_update_out AFTER UPDATE OF " + joined(t.updateColumns) + " ON " +
          t.source + " WHEN " + when("OLD") + " BEGIN " + t.removeRow("OLD") + " END",
      "CREATE TRIGGER IF NOT EXISTS " + prefix + "_update_in AFTER UPDATE OF " + joined(t.updateColumns) + " ON " +
          t.source + " WHEN " + when("NEW") + " BEGIN " + t.addRow("NEW") + " END",
  };
}

// A journal row marked deleted takes its document's rows out of the totals; unmarking it, moving
// it to another document or removing it brings them back.
std::vector<std::string> journalTriggers() {
  const std::string changes = "(OLD.is_deleted = 1 OR NEW.is_deleted = 1) AND (OLD.is_deleted IS NOT NEW.is_deleted "
                              "OR OLD.txn_uuid IS NOT NEW.txn_uuid)";
  const std::string other = "NEW.txn_uuid IS NOT OLD.txn_uuid";
  std::string before, after;
  for (const Totals* t : {&accountTotals(), &itemTotals()}) {
    before += t->removeDocument("OLD.txn_uuid", "1") + " " + t->removeDocument("NEW.txn_uuid", other) + " ";
    after += t->addDocument("OLD.txn_uuid", "1") + " " + t->addDocument("NEW.txn_uuid", other) + " ";
  }
  std::string inserted, removed;
  for (const Totals* t : {&accountTotals(), &itemTotals()}) {
    inserted += t->removeDocument("NEW.txn_uuid", "1") + " ";
    removed += t->addDocument("OLD.txn_uuid", "1") + " ";
  }
  return {
      "CREATE TRIGGER IF NOT EXISTS kv_totals_journal_update_before BEFORE UPDATE OF is_deleted, txn_uuid ON "
      "txn_common_journal WHEN " + changes + " BEGIN " + before + "END",
      "CREATE TRIGGER IF NOT EXISTS kv_totals_journal_update_after AFTER UPDATE OF is_deleted, txn_uuid ON "
      "txn_common_journal WHEN " + changes + " BEGIN " + after + "END",
      "CREATE TRIGGER IF NOT EXISTS kv_totals_journal_insert BEFORE INSERT ON txn_common_journal WHEN "
      "NEW.is_deleted = 1 BEGIN " + inserted + "END",
      "CREATE TRIGGER IF NOT EXISTS kv_totals_journal_delete AFTER DELETE ON txn_common_journal WHEN "
      "OLD.is_deleted = 1 BEGIN " + removed + "END",
  };
}

std::mutex& progressMutex() {
  static std::mutex m;
  return m;
}
TotalsProgress& progressListener() {
  static TotalsProgress p;
  return p;
}

// A totals table of `columns`, keyed by `key`.
std::string totalsTable(const char* name, const char* columns, const char* key) {
  return std::string("CREATE TABLE IF NOT EXISTS ") + name + " (" + columns + ", PRIMARY KEY (" + key +
         ")) WITHOUT ROWID";
}

}  // namespace

std::vector<std::string> runningTotalsSchema() {
  const char* accountColumns = "account_uuid TEXT NOT NULL, day INTEGER NOT NULL, debit INTEGER NOT NULL, "
                               "credit INTEGER NOT NULL, postings INTEGER NOT NULL";
  const char* itemColumns = "business_uuid TEXT NOT NULL, inventory_uuid TEXT NOT NULL, day INTEGER NOT NULL, "
                            "qty_in INTEGER NOT NULL, qty_out INTEGER NOT NULL, value_in INTEGER NOT NULL, "
                            "value_out INTEGER NOT NULL, opening_value INTEGER NOT NULL, movements INTEGER NOT NULL";
  std::vector<std::string> out{
      totalsTable(kAccountTotalsTables[0], accountColumns, "account_uuid, day"),
      totalsTable(kItemTotalsTables[0], itemColumns, "business_uuid, inventory_uuid, day"),
      // A save adds its document's sums here, keyed by day first: a document's rows share its day,
      // so they sit side by side and a save changes a page or two, not one per account or item.
      // The totals are the sums of both tables; these rows go into the tables above when the
      // file is next opened.
      totalsTable(kAccountTotalsTables[1], accountColumns, "day, account_uuid"),
      totalsTable(kItemTotalsTables[1], itemColumns, "business_uuid, day, inventory_uuid"),
      "CREATE TABLE IF NOT EXISTS kv_totals_info (version INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS kv_totals_deferred (txn_uuid TEXT NOT NULL PRIMARY KEY, posting_from INTEGER NOT NULL, "
      "movement_from INTEGER NOT NULL) WITHOUT ROWID",
      "CREATE TRIGGER IF NOT EXISTS kv_totals_deferred_end AFTER DELETE ON kv_totals_deferred BEGIN " +
          accountTotals().addDeferred() + " " + itemTotals().addDeferred() + " END",
  };
  for (auto& s : rowTriggers(accountTotals(), "kv_totals_posting")) out.push_back(std::move(s));
  for (auto& s : rowTriggers(itemTotals(), "kv_totals_movement")) out.push_back(std::move(s));
  for (auto& s : journalTriggers()) out.push_back(std::move(s));
  return out;
}

std::vector<std::string> runningTotalsRebuild() {
  std::vector<std::string> out{"DELETE FROM kv_totals_deferred"};
  for (const Totals* t : {&accountTotals(), &itemTotals()}) {
    out.push_back("DELETE FROM " + t->table);
    out.push_back("DELETE FROM " + t->recent);
    out.push_back(t->rebuild());
  }
  out.push_back("DELETE FROM kv_totals_info");
  out.push_back("INSERT INTO kv_totals_info (version) VALUES (" + std::to_string(kRunningTotalsVersion) + ")");
  return out;
}

std::vector<std::string> runningTotalsSettle() {
  std::vector<std::string> out;
  for (const Totals* t : {&accountTotals(), &itemTotals()})
    for (auto& sql : t->settle()) out.push_back(std::move(sql));
  return out;
}

const std::vector<std::string>& runningTotalsTables() {
  static const std::vector<std::string> names{kAccountTotalsTables[0], kItemTotalsTables[0], kAccountTotalsTables[1],
                                              kItemTotalsTables[1], "kv_totals_info", "kv_totals_deferred"};
  return names;
}

const std::vector<std::string>& runningTotalsTriggers() {
  static const std::vector<std::string> names{
      "kv_totals_posting_insert",        "kv_totals_posting_delete",      "kv_totals_posting_update_out",
      "kv_totals_posting_update_in",     "kv_totals_movement_insert",     "kv_totals_movement_delete",
      "kv_totals_movement_update_out",   "kv_totals_movement_update_in",  "kv_totals_journal_update_before",
      "kv_totals_journal_update_after",  "kv_totals_journal_insert",      "kv_totals_journal_delete",
      "kv_totals_deferred_end"};
  return names;
}

std::vector<Statement> withDeferredTotals(const std::string& txnUuid, std::vector<Statement> statements) {
  std::vector<Statement> out;
  out.reserve(statements.size() + 2);
  out.push_back(deferTotals(txnUuid));
  std::move(statements.begin(), statements.end(), std::back_inserter(out));
  out.push_back(endDeferredTotals(txnUuid));
  return out;
}

Statement deferTotals(const std::string& txnUuid) {
  return {"INSERT INTO kv_totals_deferred (txn_uuid, posting_from, movement_from) VALUES (?, (SELECT COALESCE(MAX(id), "
          "0) FROM txn_account_postings), (SELECT COALESCE(MAX(id), 0) FROM txn_stock_movements))",
          {Json(txnUuid)}};
}

Statement endDeferredTotals(const std::string& txnUuid) {
  return {"DELETE FROM kv_totals_deferred WHERE txn_uuid = ?", {Json(txnUuid)}};
}

TotalsProgress setRunningTotalsProgress(TotalsProgress listener) {
  std::lock_guard lock(progressMutex());
  return std::exchange(progressListener(), std::move(listener));
}

void reportRunningTotalsProgress(int percent) {
  TotalsProgress listener;
  {
    std::lock_guard lock(progressMutex());
    listener = progressListener();
  }
  if (listener) listener(percent);
}

}  // namespace kv::db
