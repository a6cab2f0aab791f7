#include "db/running_totals.h"
#include "db/file_fault.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "db/row_cursor.h"

namespace kv::db {
namespace {

const std::string kUndated = std::to_string(kUndatedDay);
const std::string kDay = std::to_string(kDayMillis);

// The day of a date column, as dayOf() computes it; undated rows go under kUndatedDay.
std::string dayExpr(const std::string& date) {
  return "(CASE WHEN " + date + " IS NULL THEN " + kUndated + " WHEN " + date + " >= 0 THEN CAST(" + date +
         " AS INTEGER) / " + kDay + " ELSE (CAST(" + date + " AS INTEGER) + 1) / " + kDay + " - 1 END)";
}

// A date that some range can hold: a number, or none. Written as comparisons: a list after IN
// would build a small temporary index each time a trigger's condition is checked.
std::string dated(const std::string& date) {
  return "(typeof(" + date + ") = 'integer' OR typeof(" + date + ") = 'real' OR " + date + " IS NULL)";
}

// The document of this uuid has no journal row marked deleted.
std::string live(const std::string& txnUuid) {
  return "NOT EXISTS (SELECT 1 FROM txn_common_journal WHERE txn_uuid = " + txnUuid + " AND is_deleted = 1)";
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += (s.empty() ? "" : ", ") + e;
  return s;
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
  // "-").
  // `sum` is SQLite's own in the triggers, which must run in any program that writes the file.
  std::string grouped(const std::string& filter, const std::string& sign = "", const char* sum = "SUM") const {
    std::string select;
    for (const auto& k : keys("s")) select += k + ", ";
    select += dayExpr("s." + dateColumn);
    for (const auto& v : sums("s")) select += ", " + sign + sum + "(" + v + ")";
    std::string groups;
    for (size_t i = 1; i <= keyColumns.size() + 1; ++i) groups += (i > 1 ? ", " : "") + std::to_string(i);
    return "SELECT " + select + ", " + sign + "COUNT(*) FROM " + source + " AS s WHERE " + counted("s") + " AND " +
           filter + " GROUP BY " + groups;
  }

  // Adds every row of document `txn` when the document is live.
  std::string addDocument(const std::string& txn, const std::string& when) const {
    return "INSERT INTO " + table + " (" + columnList() + ") " +
           grouped("s.txn_uuid = " + txn + " AND " + when + " AND " + live(txn)) +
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
    const std::string filter = "s.txn_uuid = " + txn + " AND " + when + " AND " + live(txn);
    return "INSERT INTO " + table + " (" + columnList() + ") " + grouped(filter, "-") + upsertTail() +
           "; DELETE FROM " + table + " WHERE " + allZero() + " AND (" + keyTuple + ") IN (SELECT " + sourceTuple +
           " FROM " + source + " AS s WHERE s.txn_uuid = " + txn + ");";
  }

  // Adds the rows of the given rowid (bound as ?1) to the recent table if its document is live;
  // returns the changed row's sums and keys.
  std::string addRowid() const {
    return "INSERT INTO " + recent + " (" + columnList() + ") " + grouped("s.rowid = ?1 AND " + live("s.txn_uuid")) +
           upsertTail() + " RETURNING " + joined(sumColumns) + ", " + joined(keyColumns);
  }

  // Adds `rows` rows of keys and sums, bound in the order of columnList(), to the recent table;
  // returns each changed row's sums and keys.
  std::string addValues(std::size_t rows) const {
    std::string one = "(?";
    for (size_t i = 1; i < keyColumns.size() + 1 + sumColumns.size() + 1; ++i) one += ", ?";
    one += ")";
    std::string values;
    for (size_t r = 0; r < rows; ++r) values += (r ? ", " : "") + one;
    return "INSERT INTO " + recent + " (" + columnList() + ") VALUES " + values + upsertTail() + " RETURNING " +
           joined(sumColumns) + ", " + joined(keyColumns);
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
                   "AND txn_uuid IS NOT NULL)",
                   "", kTotalsSum);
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
      {"txn_uuid", "account_uuid", "txn_date", "debit_amount", "credit_amount"}};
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
      [](const std::string& r) { return movementSums(r); },
      [](const std::string& r) { return r + ".business_uuid IS NOT NULL AND " + dated(r + ".date"); },
      {"txn_uuid", "business_uuid", "inventory_uuid", "date", "qty", "total_value", "adj_type", "module_type"}};
  return t;
}

// The triggers of one totals table on its source. A new row is added by the connection that
// writes it (see TotalsNotes): any trigger on inserts makes SQLite copy an insert of several rows
// through a temporary table before it writes them.
std::vector<std::string> rowTriggers(const Totals& t, const std::string& prefix) {
  const auto when = [&](const std::string& r) { return t.counted(r) + " AND " + live(r + ".txn_uuid"); };
  return {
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

// kv_sum's running state: integers summed exactly in 128 bits, reals apart. SQLite's aggregate
// memory is aligned for 8 bytes only and a 128-bit integer wants 16: the state is copied in and out
// of it rather than used where it lies.
struct WideSum {
  __int128 whole;
  double real;
  bool any;
  bool anyReal;
};

void wideSumStep(sqlite3_context* context, int, sqlite3_value** argv) {
  void* state = sqlite3_aggregate_context(context, sizeof(WideSum));
  if (!state) return sqlite3_result_error_nomem(context);
  WideSum sum;
  std::memcpy(&sum, state, sizeof sum);
  switch (sqlite3_value_numeric_type(argv[0])) {
    case SQLITE_NULL: return;
    case SQLITE_INTEGER: sum.whole += sqlite3_value_int64(argv[0]); break;
    default:
      sum.real += sqlite3_value_double(argv[0]);
      sum.anyReal = true;
  }
  sum.any = true;
  std::memcpy(state, &sum, sizeof sum);
}

void wideSumFinal(sqlite3_context* context) {
  const void* state = sqlite3_aggregate_context(context, 0);
  if (!state) return sqlite3_result_null(context);
  WideSum sum;
  std::memcpy(&sum, state, sizeof sum);
  if (!sum.any) return sqlite3_result_null(context);
  constexpr __int128 kMost = std::numeric_limits<std::int64_t>::max();
  constexpr __int128 kLeast = std::numeric_limits<std::int64_t>::min();
  if (!sum.anyReal && sum.whole <= kMost && sum.whole >= kLeast)
    return sqlite3_result_int64(context, static_cast<std::int64_t>(sum.whole));
  sqlite3_result_double(context, static_cast<double>(sum.whole) + sum.real);
}

}  // namespace

std::string micro(const std::string& value) {
  const std::string v = "COALESCE(" + value + ", 0)";
  return "(CASE WHEN ABS(" + v + ") < " + kLargestWholeMillionths + " THEN CAST(ROUND(" + v +
         " * 1000000) AS INTEGER) ELSE ROUND(" + v + " * 1000000) END)";
}

std::string stockInSign(const std::string& r) {
  return "(CASE WHEN " + r + ".adj_type = 'INCR' THEN 1 WHEN " + r + ".module_type = 'PDN' THEN -1 ELSE 0 END)";
}

std::vector<std::string> movementSums(const std::string& r) {
  const std::string in = r + ".adj_type = 'INCR'";
  const std::string back = r + ".module_type = 'PDN'";
  const std::string qty = micro(r + ".qty"), value = micro(r + ".total_value");
  return {"CASE WHEN " + in + " THEN " + qty + " WHEN " + back + " THEN -" + qty + " ELSE 0 END",
          "CASE WHEN " + in + " OR " + back + " THEN 0 ELSE " + qty + " END",
          "CASE WHEN " + in + " THEN " + value + " WHEN " + back + " THEN -" + value + " ELSE 0 END",
          "CASE WHEN " + in + " OR " + back + " THEN 0 ELSE " + value + " END",
          "CASE WHEN " + in + " AND " + r + ".module_type = 'OPBL' AND COALESCE(" + r + ".txn_uuid, '') = '' THEN " +
              value + " ELSE 0 END"};
}

int addTotalsFunctions(sqlite3* db) {
  return sqlite3_create_function_v2(db, kTotalsSum, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                    wideSumStep, wideSumFinal, nullptr);
}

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
  };
  for (auto& s : rowTriggers(accountTotals(), "kv_totals_posting")) out.push_back(std::move(s));
  for (auto& s : rowTriggers(itemTotals(), "kv_totals_movement")) out.push_back(std::move(s));
  for (auto& s : journalTriggers()) out.push_back(std::move(s));
  return out;
}

std::vector<std::string> runningTotalsRebuild() {
  // What earlier layouts kept beside the totals goes first: the triggers on new rows and the
  // deferred saves' table.
  std::vector<std::string> out{"DROP TRIGGER IF EXISTS kv_totals_posting_insert",
                               "DROP TRIGGER IF EXISTS kv_totals_movement_insert",
                               "DROP TRIGGER IF EXISTS kv_totals_deferred_end", "DROP TABLE IF EXISTS kv_totals_deferred"};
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
                                              kItemTotalsTables[1], "kv_totals_info"};
  return names;
}

const std::vector<std::string>& runningTotalsTriggers() {
  static const std::vector<std::string> names{
      "kv_totals_posting_delete",        "kv_totals_posting_update_out",   "kv_totals_posting_update_in",
      "kv_totals_movement_delete",       "kv_totals_movement_update_out",  "kv_totals_movement_update_in",
      "kv_totals_journal_update_before", "kv_totals_journal_update_after", "kv_totals_journal_insert",
      "kv_totals_journal_delete"};
  return names;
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

// ---------------------------------------------------------------------------------------------
// New rows noted by the connection.

namespace {

// SQL's CAST of a real to an integer: out-of-range values are held at the ends.
std::int64_t castToInteger(double r) {
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

// SQL's ROUND(r): half away from zero; beyond 2^52 a real has no fraction to round.
double roundAsSql(double r) {
  if (r < -4503599627370496.0 || r > 4503599627370496.0) return r;
  return static_cast<double>(static_cast<std::int64_t>(r + (r < 0 ? -0.5 : 0.5)));
}

// Sums that far from zero are left to SQL, which goes over to reals where the sums of whole
// numbers would not fit.
constexpr std::int64_t kLargestNoted = std::int64_t{1} << 50;

int valueType(sqlite3_value* v) { return v ? sqlite3_value_type(v) : SQLITE_NULL; }

// A value the noting reads as it is: a text or nothing (a blob is left to SQL).
bool textOrNull(sqlite3_value* v) {
  const int type = valueType(v);
  return type == SQLITE_TEXT || type == SQLITE_NULL;
}

// micro(value) as SQL computes it from the column's value (`real`: the column has REAL affinity,
// so a whole number stored as an integer reads as a real). False for a value SQL would read
// otherwise (text, a blob) or a sum too far out.
bool microOf(sqlite3_value* v, bool real, std::int64_t& out) {
  switch (valueType(v)) {
    case SQLITE_NULL:
      out = 0;
      return true;
    case SQLITE_INTEGER: {
      const std::int64_t i = sqlite3_value_int64(v);
      std::int64_t product = 0;
      if (real || __builtin_mul_overflow(i, std::int64_t{1'000'000}, &product))
        out = castToInteger(roundAsSql(static_cast<double>(i) * 1'000'000.0));
      else
        out = castToInteger(roundAsSql(static_cast<double>(product)));
      break;
    }
    case SQLITE_FLOAT:
      out = castToInteger(roundAsSql(sqlite3_value_double(v) * 1'000'000.0));
      break;
    default:
      return false;
  }
  return out > -kLargestNoted && out < kLargestNoted;
}

// The day of a date column's value as dayExpr computes it; false when the row is not counted
// (a date held as text or a blob).
bool dayOfValue(sqlite3_value* v, std::int64_t& day) {
  switch (valueType(v)) {
    case SQLITE_NULL:
      day = kUndatedDay;
      return true;
    case SQLITE_INTEGER:
      day = dayOf(sqlite3_value_int64(v));
      return true;
    case SQLITE_FLOAT: {
      // Not dayOf(c): SQL tests the real's sign, so a date just below zero (c is 0) falls on day -1.
      const double r = sqlite3_value_double(v);
      const std::int64_t c = castToInteger(r);
      day = r >= 0 ? c / kDayMillis : (c + 1) / kDayMillis - 1;
      return true;
    }
    default:
      return false;
  }
}

// A column type's affinity is REAL (SQLite's rules, in their order).
bool realAffinity(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
  const auto has = [&](const char* s) { return type.find(s) != std::string::npos; };
  if (has("INT") || has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || type.empty()) return false;
  return has("REAL") || has("FLOA") || has("DOUB");
}

// The columns each source's rows are read by, in the order the noting reads them.
const std::array<std::vector<const char*>, 2> kNotedColumns{
    std::vector<const char*>{"txn_uuid", "account_uuid", "txn_date", "debit_amount", "credit_amount"},
    std::vector<const char*>{"txn_uuid", "business_uuid", "inventory_uuid", "date", "qty", "total_value", "adj_type",
                             "module_type"}};

const Totals& totalsOf(int source) { return source == 0 ? accountTotals() : itemTotals(); }

int sourceOf(const char* table) {
  if (std::strcmp(table, "txn_account_postings") == 0) return 0;
  if (std::strcmp(table, "txn_stock_movements") == 0) return 1;
  return -1;
}

// Two values of a column are the same value of the same type.
bool sameValue(sqlite3_value* a, sqlite3_value* b) {
  const int type = valueType(a);
  if (type != valueType(b)) return false;
  switch (type) {
    case SQLITE_NULL: return true;
    case SQLITE_INTEGER: return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: return sqlite3_value_double(a) == sqlite3_value_double(b);
    default: {
      const void* pa = sqlite3_value_blob(a);
      const void* pb = sqlite3_value_blob(b);
      const int na = sqlite3_value_bytes(a);
      return na == sqlite3_value_bytes(b) && (na == 0 || std::memcmp(pa, pb, static_cast<std::size_t>(na)) == 0);
    }
  }
}

void appendPart(std::string& key, std::string_view part) {
  const auto size = static_cast<std::uint32_t>(part.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(part);
}

}  // namespace

struct TotalsNotes::Impl {
  using Wide = __int128;

  // One document's sums of one key and day.
  struct Noted {
    int source = 0;
    bool txnNull = false;
    std::string txn;
    std::string key1, key2;  // key2: the item (items only)
    std::int64_t day = 0;
    std::array<Wide, 5> sums{};
    Wide count = 0;
  };

  sqlite3* db = nullptr;
  std::array<std::vector<int>, 2> columns;  // positions of kNotedColumns in the file, -1 when missing
  std::array<std::vector<bool>, 2> real;
  std::vector<Noted> noted;
  std::unordered_map<std::string, std::size_t> index;  // noted's entries by document, key and day
  std::string key;
  std::vector<std::pair<int, std::int64_t>> byRowid;  // rows SQL sums: source and rowid
  sqlite3_stmt* deleted = nullptr;
  std::array<sqlite3_stmt*, 2> addRowid{};
  std::map<std::pair<int, std::size_t>, sqlite3_stmt*> addValues;
  // What the totals hold of a key over all days (the sums of its rows in both tables), as far as
  // this connection knows: read when the key is first written, then kept up by what the
  // connection adds. Forgotten when rows are taken away or brought back (a trigger changed the
  // totals) and when a transaction is rolled back.
  std::unordered_map<std::string, std::array<Wide, 5>> lifetimes;
  std::array<sqlite3_stmt*, 2> lifetimeRead{};
  std::array<sqlite3_stmt*, 2> nameRead{};
  std::array<int, 2> journalColumns{-1, -1};  // is_deleted and txn_uuid of the journal, -1 when missing

  std::string prepare(const std::string& sql, sqlite3_stmt*& st) {
    if (st) return {};
    if (const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &st, nullptr);
        rc != SQLITE_OK) {
      noteFileFault(db, rc);
      std::string err = sqlite3_errmsg(db);
      sqlite3_finalize(st);
      st = nullptr;
      return err;
    }
    return {};
  }

  std::string run(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    std::string err;
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      noteFileFault(db, rc);
      err = sqlite3_errmsg(db);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return err;
  }

  sqlite3_value* value(sqlite3* connection, int source, int which) {
    const int column = columns[source][which];
    sqlite3_value* v = nullptr;
    if (column < 0 || sqlite3_preupdate_new(connection, column, &v) != SQLITE_OK) return nullptr;
    return v;
  }

  void note(sqlite3* connection, int source, std::int64_t rowid) {
    auto at = [&](int which) { return value(connection, source, which); };
    const auto realAt = [&](int which) { return real[source][which]; };
    sqlite3_value* const txn = at(0);
    sqlite3_value* const key1 = at(1);
    sqlite3_value* const key2 = source == 1 ? at(2) : nullptr;
    const int dateAt = source == 0 ? 2 : 3;
    std::int64_t day = 0;
    // Not counted at all: no account or business, or a date no range holds.
    if (valueType(key1) == SQLITE_NULL || !dayOfValue(at(dateAt), day)) return;
    std::array<std::int64_t, 5> sums{};
    bool plain = valueType(key1) == SQLITE_TEXT && textOrNull(txn) && textOrNull(key2);
    if (plain && source == 0) {
      plain = microOf(at(3), realAt(3), sums[0]) && microOf(at(4), realAt(4), sums[1]);
    } else if (plain) {
      sqlite3_value* const adj = at(6);
      sqlite3_value* const module = at(7);
      std::int64_t qty = 0, total = 0;
      plain = microOf(at(4), realAt(4), qty) && microOf(at(5), realAt(5), total) && textOrNull(adj) &&
              textOrNull(module);
      if (plain) {
        // As movementSums counts them.
        const bool in = valueType(adj) == SQLITE_TEXT && valueText(adj) == "INCR";
        const bool back = !in && valueType(module) == SQLITE_TEXT && valueText(module) == "PDN";
        const bool opening = in && valueType(module) == SQLITE_TEXT && valueText(module) == "OPBL" &&
                             (valueType(txn) == SQLITE_NULL || valueText(txn).empty());
        sums = in     ? std::array<std::int64_t, 5>{qty, 0, total, 0, opening ? total : 0}
               : back ? std::array<std::int64_t, 5>{-qty, 0, -total, 0, 0}
                      : std::array<std::int64_t, 5>{0, qty, 0, total, 0};
      }
    }
    if (!plain) {
      byRowid.emplace_back(source, rowid);
      return;
    }
    const bool txnNull = valueType(txn) == SQLITE_NULL;
    const std::string_view txnText = txnNull ? std::string_view() : valueText(txn);
    const std::string_view keyText = valueText(key1);
    const std::string_view item = valueType(key2) == SQLITE_TEXT ? valueText(key2) : std::string_view();
    key.assign(1, static_cast<char>('0' + source * 2 + (txnNull ? 1 : 0)));
    appendPart(key, txnText);
    appendPart(key, keyText);
    appendPart(key, item);
    key.append(reinterpret_cast<const char*>(&day), sizeof day);
    auto [found, added] = index.try_emplace(key, noted.size());
    if (added) {
      Noted n;
      n.source = source;
      n.txnNull = txnNull;
      n.txn.assign(txnText);
      n.key1.assign(keyText);
      n.key2.assign(item);
      n.day = day;
      noted.push_back(std::move(n));
    }
    Noted& n = noted[found->second];
    for (std::size_t i = 0; i < sums.size(); ++i) n.sums[i] += sums[i];
    n.count += 1;
  }

  static bool withinBound(Wide v) { return v >= -Wide{kLargestDayTotal} && v <= Wide{kLargestDayTotal}; }

  // The name a refusal gives a key: the ledger's or the item's, as the user knows it.
  std::string nameOf(int source, std::string_view key1, std::string_view key2) {
    const std::string_view uuid = source == 0 ? key1 : key2;
    std::string name;
    sqlite3_stmt*& st = nameRead[source];
    if (prepare(source == 0 ? "SELECT name FROM chart_of_accounts WHERE uuid = ?1 LIMIT 1"
                            : "SELECT name FROM inventory WHERE uuid = ?1 LIMIT 1",
                st)
            .empty()) {
      sqlite3_bind_text(st, 1, uuid.data(), static_cast<int>(uuid.size()), SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT)
        name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
    if (name.empty()) name = source == 0 ? "a ledger" : "an item";
    return name;
  }

  std::string dayRefusal(int source, std::string_view key1, std::string_view key2) {
    return totalsRefusal(TotalsLimit::day, nameOf(source, key1, key2));
  }

  // Runs an insert that returns the sums and keys of the rows it changed: each sum must be a
  // whole number within the bound (a sum beyond what an integer holds turns into a real). The
  // keys of the rows go to `keys` when given.
  std::string runChecked(sqlite3_stmt* st, int source, std::vector<std::pair<std::string, std::string>>* keys = nullptr) {
    const int columns = static_cast<int>(totalsOf(source).sumColumns.size());
    const auto text = [&](int c) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      return std::string(t ? t : "");
    };
    std::string err;
    int rc = SQLITE_ROW;
    while (err.empty() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const std::string key1 = text(columns), key2 = source == 1 ? text(columns + 1) : std::string();
      for (int c = 0; c < columns && err.empty(); ++c)
        if (sqlite3_column_type(st, c) != SQLITE_INTEGER || !withinBound(sqlite3_column_int64(st, c)))
          err = dayRefusal(source, key1, key2);
      if (keys) keys->emplace_back(key1, key2);
    }
    if (err.empty() && rc != SQLITE_DONE) err = sqlite3_errmsg(db);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return err;
  }

  static std::string lifetimeKey(int source, std::string_view key1, std::string_view key2) {
    std::string k(1, static_cast<char>('0' + source));
    appendPart(k, key1);
    appendPart(k, key2);
    return k;
  }

  // A key's sums over all days as the tables hold them now; false when they cannot be read.
  bool readLifetime(int source, const std::string& key1, const std::string& key2, std::array<Wide, 5>& out) {
    const Totals& t = totalsOf(source);
    sqlite3_stmt*& st = lifetimeRead[source];
    if (!st) {
      std::string rows, where;
      for (std::size_t i = 0; i < t.keyColumns.size(); ++i)
        where += (i ? " AND " : "") + t.keyColumns[i] + " = ?" + std::to_string(i + 1);
      for (const std::string& table : {t.table, t.recent})
        rows += (rows.empty() ? "" : " UNION ALL ") + ("SELECT " + joined(t.sumColumns) + " FROM " + table + " WHERE " + where);
      std::string sums;
      for (const auto& c : t.sumColumns) sums += (sums.empty() ? "" : ", ") + std::string(kTotalsSum) + "(" + c + ")";
      if (!prepare("SELECT " + sums + " FROM (" + rows + ")", st).empty()) return false;
    }
    sqlite3_bind_text(st, 1, key1.data(), static_cast<int>(key1.size()), SQLITE_STATIC);
    if (source == 1) sqlite3_bind_text(st, 2, key2.data(), static_cast<int>(key2.size()), SQLITE_STATIC);
    out = {};
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
      for (std::size_t c = 0; c < t.sumColumns.size(); ++c) {
        const int column = static_cast<int>(c);
        out[c] = sqlite3_column_type(st, column) == SQLITE_INTEGER ? Wide{sqlite3_column_int64(st, column)}
                                                                   : static_cast<Wide>(sqlite3_column_double(st, column));
      }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_ROW;
  }

  static bool withinLifetime(const std::array<Wide, 5>& sums) {
    for (Wide v : sums)
      if (v < -Wide{kLargestLifetimeTotal} || v > Wide{kLargestLifetimeTotal}) return false;
    return true;
  }

  // Refuses rows (of one source, sorted by key) that would take a key's sums over all days beyond
  // kLargestLifetimeTotal, and counts them into what the connection knows of the key.
  std::string checkLifetimes(int source, const std::vector<Noted*>& rows) {
    for (std::size_t i = 0; i < rows.size();) {
      const Noted& first = *rows[i];
      std::array<Wide, 5> added{};
      std::size_t j = i;
      for (; j < rows.size() && rows[j]->key1 == first.key1 && rows[j]->key2 == first.key2; ++j)
        for (std::size_t c = 0; c < added.size(); ++c) added[c] += rows[j]->sums[c];
      i = j;
      const std::string k = lifetimeKey(source, first.key1, first.key2);
      auto known = lifetimes.find(k);
      std::array<Wide, 5> sums{};
      const auto sumWith = [&](const std::array<Wide, 5>& base) {
        for (std::size_t c = 0; c < sums.size(); ++c) sums[c] = base[c] + added[c];
      };
      if (known != lifetimes.end()) sumWith(known->second);
      // Read afresh when not known, or when what is known (which may be more than the tables hold
      // now that rows went) would refuse.
      if (known == lifetimes.end() || !withinLifetime(sums)) {
        std::array<Wide, 5> held{};
        if (!readLifetime(source, first.key1, first.key2, held)) return sqlite3_errmsg(db);
        sumWith(held);
      }
      if (!withinLifetime(sums)) {
        lifetimes.erase(k);
        return totalsRefusal(TotalsLimit::lifetime, nameOf(source, first.key1, first.key2));
      }
      lifetimes[k] = sums;
    }
    return {};
  }

  static void bindWide(sqlite3_stmt* st, int at, Wide v) {
    if (v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max())
      sqlite3_bind_int64(st, at, static_cast<std::int64_t>(v));
    else
      sqlite3_bind_double(st, at, static_cast<double>(v));
  }

  // Adds `rows` (of one source, one key each) to the recent table, a few statements of fixed
  // sizes for any count.
  std::string add(int source, const std::vector<Noted*>& rows) {
    const Totals& t = totalsOf(source);
    const std::size_t sumCount = t.sumColumns.size();
    std::size_t done = 0;
    while (done < rows.size()) {
      std::size_t size = 1;
      while (size * 2 <= rows.size() - done && size < 64) size *= 2;
      sqlite3_stmt*& st = addValues[{source, size}];
      if (std::string err = prepare(t.addValues(size), st); !err.empty()) return err;
      int at = 1;
      for (std::size_t r = done; r < done + size; ++r) {
        const Noted& n = *rows[r];
        sqlite3_bind_text(st, at++, n.key1.data(), static_cast<int>(n.key1.size()), SQLITE_STATIC);
        if (source == 1) sqlite3_bind_text(st, at++, n.key2.data(), static_cast<int>(n.key2.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, at++, n.day);
        for (std::size_t i = 0; i < sumCount; ++i) {
          if (!withinBound(n.sums[i])) {
            sqlite3_clear_bindings(st);
            return dayRefusal(source, n.key1, n.key2);
          }
          bindWide(st, at++, n.sums[i]);
        }
        bindWide(st, at++, n.count);
      }
      if (std::string err = runChecked(st, source); !err.empty()) return err;
      done += size;
    }
    return {};
  }

  std::string flush() {
    // The documents marked deleted now are left out, as the triggers leave their rows out.
    std::unordered_map<std::string_view, bool> dead;
    for (const Noted& n : noted) {
      if (n.txnNull || dead.count(n.txn)) continue;
      if (std::string err = prepare("SELECT 1 FROM txn_common_journal WHERE txn_uuid = ?1 AND is_deleted = 1", deleted);
          !err.empty())
        return err;
      sqlite3_bind_text(deleted, 1, n.txn.data(), static_cast<int>(n.txn.size()), SQLITE_STATIC);
      const int rc = sqlite3_step(deleted);
      sqlite3_reset(deleted);
      sqlite3_clear_bindings(deleted);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        noteFileFault(db, rc);
        return sqlite3_errmsg(db);
      }
      dead.emplace(n.txn, rc == SQLITE_ROW);
    }
    // One row per key and day across the documents: sorted, and the sums of equal keys folded
    // into the first of them.
    for (int source = 0; source < 2; ++source) {
      std::vector<Noted*> live;
      for (Noted& n : noted)
        if (n.source == source && (n.txnNull || !dead[n.txn])) live.push_back(&n);
      std::sort(live.begin(), live.end(), [](const Noted* a, const Noted* b) {
        return std::tie(a->key1, a->key2, a->day) < std::tie(b->key1, b->key2, b->day);
      });
      std::vector<Noted*> rows;
      for (Noted* n : live) {
        if (!rows.empty() && rows.back()->key1 == n->key1 && rows.back()->key2 == n->key2 &&
            rows.back()->day == n->day) {
          Noted* first = rows.back();
          for (std::size_t i = 0; i < n->sums.size(); ++i) first->sums[i] += n->sums[i];
          first->count += n->count;
        } else {
          rows.push_back(n);
        }
      }
      if (!rows.empty()) {
        if (std::string err = checkLifetimes(source, rows); !err.empty()) return err;
        if (std::string err = add(source, rows); !err.empty()) return err;
      }
    }
    for (const auto& [source, rowid] : byRowid) {
      sqlite3_stmt*& st = addRowid[source];
      if (std::string err = prepare(totalsOf(source).addRowid(), st); !err.empty()) return err;
      sqlite3_bind_int64(st, 1, rowid);
      std::vector<std::pair<std::string, std::string>> keys;
      if (std::string err = runChecked(st, source, &keys); !err.empty()) return err;
      // Summed by SQL (a value the connection does not read itself, or one too far out): the
      // keys' sums over all days are read as the tables hold them now, with the row.
      for (const auto& [key1, key2] : keys) {
        std::array<Wide, 5> held{};
        if (!readLifetime(source, key1, key2, held)) return sqlite3_errmsg(db);
        const std::string k = lifetimeKey(source, key1, key2);
        if (!withinLifetime(held)) {
          lifetimes.erase(k);
          return totalsRefusal(TotalsLimit::lifetime, nameOf(source, key1, key2));
        }
        lifetimes[k] = held;
      }
    }
    return {};
  }

  void forgetLifetimes() { lifetimes.clear(); }

  void clear() {
    noted.clear();
    index.clear();
    byRowid.clear();
  }

  void finalize() {
    sqlite3_finalize(deleted);
    deleted = nullptr;
    for (auto* statements : {&addRowid, &lifetimeRead, &nameRead})
      for (auto& st : *statements) {
        sqlite3_finalize(st);
        st = nullptr;
      }
    lifetimes.clear();
    for (auto& [size, st] : addValues) sqlite3_finalize(st);
    addValues.clear();
  }
};

TotalsNotes::TotalsNotes() : impl_(std::make_unique<Impl>()) {}
TotalsNotes::~TotalsNotes() { detach(); }

std::string TotalsNotes::attach(sqlite3* db) {
  detach();
  impl_->db = db;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT cid, type FROM pragma_table_info(?1) WHERE name = ?2", -1, &st, nullptr) !=
      SQLITE_OK) {
    std::string err = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return err;
  }
  for (int source = 0; source < 2; ++source) {
    impl_->columns[source].clear();
    impl_->real[source].clear();
    for (const char* name : kNotedColumns[source]) {
      const std::string& table = totalsOf(source).source;
      sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, name, -1, SQLITE_STATIC);
      int column = -1;
      bool real = false;
      if (sqlite3_step(st) == SQLITE_ROW) {
        column = sqlite3_column_int(st, 0);
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        real = realAffinity(type ? type : "");
      }
      sqlite3_reset(st);
      impl_->columns[source].push_back(column);
      impl_->real[source].push_back(real);
    }
  }
  for (std::size_t i = 0; i < impl_->journalColumns.size(); ++i) {
    sqlite3_bind_text(st, 1, "txn_common_journal", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, i == 0 ? "is_deleted" : "txn_uuid", -1, SQLITE_STATIC);
    impl_->journalColumns[i] = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return {};
}

void TotalsNotes::detach() {
  impl_->finalize();
  impl_->clear();
  impl_->db = nullptr;
}

void TotalsNotes::rowInserted(sqlite3* db, const char* table, std::int64_t rowid) {
  const int source = sourceOf(table);
  if (source >= 0 && impl_->db) impl_->note(db, source, rowid);
}

void TotalsNotes::rowChanging(sqlite3* db, int op, const char* table) {
  if (!impl_->db || impl_->lifetimes.empty()) return;
  if (sourceOf(table) >= 0) return impl_->forgetLifetimes();
  if (std::strcmp(table, "txn_common_journal") != 0) return;
  // A journal row takes its document's rows out of the totals or brings them back only when it
  // is (or was) marked deleted or moves to another document.
  if (op == SQLITE_DELETE) return impl_->forgetLifetimes();
  for (const int column : impl_->journalColumns) {
    sqlite3_value* before = nullptr;
    sqlite3_value* after = nullptr;
    if (column < 0 || sqlite3_preupdate_old(db, column, &before) != SQLITE_OK ||
        sqlite3_preupdate_new(db, column, &after) != SQLITE_OK || !sameValue(before, after))
      return impl_->forgetLifetimes();
  }
}

bool TotalsNotes::empty() const { return impl_->noted.empty() && impl_->byRowid.empty(); }

std::string TotalsNotes::flush() {
  if (empty()) return {};
  std::string err = impl_->flush();
  impl_->clear();
  return err;
}

void TotalsNotes::clear() { impl_->clear(); }

void TotalsNotes::rolledBack() {
  impl_->clear();
  impl_->forgetLifetimes();
}


std::string totalsRefusal(TotalsLimit limit, const std::string& name) {
  return limit == TotalsLimit::day
             ? "The day's total of " + name + " would be larger than the books can hold (at most 10,00,00,00,00,000 in a day)"
             : "The total of " + name + " would be larger than the books can hold (at most 90,00,00,00,00,000 in all)";
}

bool isTotalsRefusal(std::string_view error) {
  return error.find(" would be larger than the books can hold (at most ") != std::string_view::npos;
}

bool insertsTotalledRowsOnly(std::string_view sql) {
  for (std::string_view head : {std::string_view("INSERT INTO txn_account_postings"),
                                std::string_view("INSERT INTO txn_stock_movements")})
    if (sql.size() > head.size() && sql.substr(0, head.size()) == head &&
        (sql[head.size()] == ' ' || sql[head.size()] == '('))
      return true;
  return false;
}

}  // namespace kv::db
