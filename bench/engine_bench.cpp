// The engine over a large book, each measurement beside the floor it is compared with: the same
// work done by hand with prepared statements on a plain SQLite connection (same file, same
// durability settings). bench/ratios.sh prints each ratio. The book's size is $KV_BENCH_DOCUMENTS
// (300 when unset, the short run CI does; the full run uses 100000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#include "data/balances.h"
#include "data/data_sync.h"
#include "data/metadata.h"
#include "db/change_marks.h"
#include "db/insert_rows.h"
#include "db/running_totals.h"
#include "platform/clock.h"
#include "db/database.h"
#include "db/records.h"
#include "large_book.h"
#include "ledger/chart_of_accounts_repository.h"
#include "ledger/ledger_support.h"
#include "ledger/report_service.h"
#include "ledger/stock.h"
#include "ledger/transaction_dao.h"
#include "ledger/transaction_service.h"
#ifdef KV_BENCH_DASHBOARD
#include "home/dashboard_bloc.h"
#include "home/dashboard_queries.h"
#include "reports/reports_controller.h"
#endif
#include "support/document_generator.h"
#ifdef KV_BENCH_LISTING_SEARCH
#include "documents/transaction_listing.h"
#endif

namespace kv::bench {
namespace {

using data::TxnType;

// ---------------------------------------------------------------------------------------------
// The book, opened once per run.

LargeBook& book() {
  static LargeBook* b = [] {
    auto* opened = new LargeBook(openLargeBook(bookSize(300)));
    std::atexit([] { closeLargeBook(book()); });
    return opened;
  }();
  return *b;
}

// Peak resident memory of the process so far, in MiB.
double peakMemoryMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// A plain SQLite connection on the book's file, with the engine's durability settings, running
// statements prepared once and kept.
class RawConnection {
 public:
  explicit RawConnection(const std::string& file = db::databasePath().string()) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the book");
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA recursive_triggers=ON");  // as the engine's connection has it
    db::addTotalsFunctions(db_);           // the running totals' own statements sum with it
  }
  ~RawConnection() {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  sqlite3* handle() const { return db_; }
  // Pages written to the file (the log) since the last call.
  int pagesWritten() {
    int current = 0, highest = 0;
    sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1);
    return current;
  }
  // The floor writes without the running totals' triggers.
  void dropTotalsTriggers() {
    for (const std::string& name : db::runningTotalsTriggers()) exec(("DROP TRIGGER IF EXISTS " + name).c_str());
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  // Runs a statement to its end; returns the number of rows it gave.
  int run(const std::string& sql, const std::vector<Json>& args) {
    sqlite3_stmt* st = prepared(sql);
    for (size_t i = 0; i < args.size(); ++i) bind(st, static_cast<int>(i) + 1, args[i]);
    return finish(st);
  }
  // Runs a write's statements as the engine does: runs of one-row inserts of one text as inserts
  // of several rows; with `totals`, the new postings and movements noted there are added to the
  // totals as the engine adds them.
  void runAll(const std::vector<db::Statement>& statements, db::TotalsNotes* totals = nullptr) {
    for (const db::RowGroup& g : db::rowGroups(statements)) {
      if (totals && !totals->empty() && !db::insertsTotalledRowsOnly(statements[g.first].sql))
        if (std::string err = totals->flush(); !err.empty()) throw std::runtime_error(err);
      if (g.rows == 1) {
        run(statements[g.first].sql, statements[g.first].args);
        continue;
      }
      std::string& text = rowsTexts_[{statements[g.first].sql, g.rows}];
      if (text.empty()) text = db::insertOfRows(statements[g.first].sql, g.rows);
      sqlite3_stmt* st = prepared(text);
      int at = 1;
      for (size_t r = g.first; r < g.first + g.rows; ++r)
        for (const Json& v : statements[r].args) bind(st, at++, v);
      finish(st);
    }
  }

 private:
  sqlite3_stmt* prepared(const std::string& sql) {
    sqlite3_stmt*& st = cache_[sql];
    if (!st && sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    return st;
  }
  static void bind(sqlite3_stmt* st, int at, const Json& v) {
    if (v.is_null()) sqlite3_bind_null(st, at);
    else if (v.is_number_integer()) sqlite3_bind_int64(st, at, v.get<std::int64_t>());
    else if (v.is_number()) sqlite3_bind_double(st, at, v.get<double>());
    else if (v.is_boolean()) sqlite3_bind_int(st, at, v.get<bool>());
    else {
      const auto& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(st, at, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    }
  }
  int finish(sqlite3_stmt* st) {
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) benchmark::DoNotOptimize(sqlite3_column_value(st, c));
      ++rows;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return rows;
  }

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> cache_;
  std::map<std::pair<std::string, size_t>, std::string> rowsTexts_;
};

// A sales invoice of exactly 20 lines, priced as the editor prices it.
std::unique_ptr<data::TransactionDetail> invoiceOf20Lines(kv::test::DocumentGenerator& generator) {
  auto spec = generator.next(TxnType::saleInvoice, book().yearStart + 200LL * 86'400'000);
  spec.paid.clear();
  while (spec.lines.size() < 20) spec.lines.push_back(spec.lines[spec.lines.size() % 3 % spec.lines.size()]);
  spec.lines.resize(20);
  return kv::test::buildDocument(spec);
}

kv::test::DocumentGenerator& generator() {
  static kv::test::DocumentGenerator* g = [] {
    book();
    auto* made = new kv::test::DocumentGenerator(99);
    made->prepare(4, 6, 2);
    return made;
  }();
  return *g;
}

std::vector<std::string> someInvoices() {
  static std::vector<std::string> uuids = [] {
    book();
    std::vector<std::string> out;
    for (const auto& row : db::RE_ZARIRAROdb().queryRows(
             "SELECT txn_uuid FROM txn_common_journal WHERE module_type = 'INV' AND is_deleted = 0 LIMIT 200"))
      out.push_back(row["txn_uuid"]);
    return out;
  }();
  return uuids;
}

// ---------------------------------------------------------------------------------------------
// Saving a 20-line GST invoice.

void BM_SaveInvoice20Lines(benchmark::State& state) {
  book();
  auto& g = generator();
  for (auto _ : state) {
    state.PauseTiming();
    auto record = invoiceOf20Lines(g);
    state.ResumeTiming();
    auto r = ledger::TransactionService().addTransaction(*record);
    if (!r.isSuccess) state.SkipWithError(r.message.c_str());
  }
}
BENCHMARK(BM_SaveInvoice20Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same statements on a plain connection, in one transaction each, with or without the work of
// the two mechanisms a save carries: the running totals (the new rows noted by the connection and
// added before the commit; the triggers kept in the file for other changes) and the change marks
// (noted by the connection, the audit rows stamped before the commit). Without the totals the
// totals are built again afterwards, untimed, so that the book stays sound for the benchmarks that
// follow.
enum class Triggers { none, totals, marks, both };

void saveByHand(benchmark::State& state, Triggers triggers) {
  book();
  auto& g = generator();
  RawConnection raw;
  const bool totals = triggers == Triggers::totals || triggers == Triggers::both;
  const bool marks = triggers == Triggers::marks || triggers == Triggers::both;
  if (!totals)
    raw.dropTotalsTriggers();
  db::ChangeNotes notes;
  db::TotalsNotes totalsNotes;
  db::RowWatch watch{marks ? &notes : nullptr, totals ? &totalsNotes : nullptr};
  if (marks) {
    db::registerChangeMarking(raw.handle(), notes);
    for (const std::string& sql : db::changeMarkingSetup()) raw.exec(sql.c_str());
  }
  if (totals && !totalsNotes.attach(raw.handle()).empty()) throw std::runtime_error("cannot note the totals");
  db::watchRowChanges(raw.handle(), watch);
  raw.pagesWritten();
  for (auto _ : state) {
    state.PauseTiming();
    const auto statements = ledger::TransactionDao().getTransactionsQuery(*invoiceOf20Lines(g)).statements;
    state.ResumeTiming();
    raw.exec("BEGIN IMMEDIATE");
    raw.runAll(statements, totals ? &totalsNotes : nullptr);
    if (totals)
      if (std::string err = totalsNotes.flush(); !err.empty()) throw std::runtime_error(err);
    if (marks) {
      const Json now = platform::nowMillis();
      for (const std::string& uuid : notes.audits()) raw.run(db::kStampAudit, {now, uuid});
      for (const std::string& uuid : notes.journals()) raw.run(db::kStampJournal, {now, uuid});
    }
    raw.exec("COMMIT");
    notes.clear();
  }
  state.counters["pages"] = benchmark::Counter(raw.pagesWritten(), benchmark::Counter::kAvgIterations);
  if (!totals) {
    raw.exec("BEGIN IMMEDIATE");
    for (const std::string& sql : db::runningTotalsSchema()) raw.exec(sql.c_str());
    for (const std::string& sql : db::runningTotalsRebuild()) raw.exec(sql.c_str());
    raw.exec("COMMIT");
  }
}

// The bare floor: the rows inserted, nothing else.
void BM_SaveInvoice20Lines_Floor(benchmark::State& state) { saveByHand(state, Triggers::none); }
BENCHMARK(BM_SaveInvoice20Lines_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's save and its floor taken in turns, one of each per iteration, the floor on a copy of
// the book without the running totals' triggers (its runs of one insert written as the engine
// writes them, several rows a statement): both see the same machine at the same moments, so
// the ratio does not follow what the machine did between two benchmarks (saves timed one benchmark
// after the other moved by a third from run to run on a shared machine). Reports the mean time of
// each, by the clock and by CPU, and their ratios.
double threadCpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double wallMillis() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// With argument 1 the floor also empties the log before each transaction, as the engine's write
// scope does (a truncating checkpoint: the earlier commits' pages written into the file and the
// file synced, then the log cut), so that both sides pay the same durable work: one synced log
// commit, and the checkpoint of the commit before it.
void BM_SaveInvoice20Lines_Paired(benchmark::State& state) {
  const bool sameCheckpoint = state.range(0) == 1;
  book();
  auto& g = generator();
  const std::filesystem::path copy = db::databasePath().string() + ".floor";
  emptyLog(db::databasePath());  // the copy is then the whole book
  std::filesystem::copy_file(db::databasePath(), copy, std::filesystem::copy_options::overwrite_existing);
  flushToDisk(copy);
  double engineWall = 0, engineCpu = 0, floorWall = 0, floorCpu = 0;
  {
    RawConnection floor(copy.string());
    floor.dropTotalsTriggers();
    for (auto _ : state) {
      // One invoice for both: the floor writes the rows the engine writes.
      auto record = invoiceOf20Lines(g);
      auto statements = ledger::TransactionDao().getTransactionsQuery(*record).statements;
      double w = wallMillis(), c = threadCpuMillis();
      auto r = ledger::TransactionService().addTransaction(*record);
      engineWall += wallMillis() - w;
      engineCpu += threadCpuMillis() - c;
      if (!r.isSuccess) state.SkipWithError(r.message.c_str());
      w = wallMillis();
      c = threadCpuMillis();
      if (sameCheckpoint) floor.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      floor.exec("BEGIN IMMEDIATE");
      floor.runAll(statements);
      floor.exec("COMMIT");
      floorWall += wallMillis() - w;
      floorCpu += threadCpuMillis() - c;
    }
  }
  std::error_code ec;
  for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(copy.string() + tail, ec);
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engineWall / n;
  state.counters["floor_ms"] = floorWall / n;
  state.counters["engine_cpu_ms"] = engineCpu / n;
  state.counters["floor_cpu_ms"] = floorCpu / n;
  state.counters["ratio"] = floorWall > 0 ? engineWall / floorWall : 0;
  state.counters["cpu_ratio"] = floorCpu > 0 ? engineCpu / floorCpu : 0;
}
// A few seconds: the first saves of a connection prepare its statements (a run of half a second
// is a hundred saves, whose ratio those first ones move by 0.1).
BENCHMARK(BM_SaveInvoice20Lines_Paired)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_SaveTriggers_Totals(benchmark::State& state) { saveByHand(state, Triggers::totals); }
BENCHMARK(BM_SaveTriggers_Totals)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SaveTriggers_Marks(benchmark::State& state) { saveByHand(state, Triggers::marks); }
BENCHMARK(BM_SaveTriggers_Marks)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SaveTriggers_Both(benchmark::State& state) { saveByHand(state, Triggers::both); }
BENCHMARK(BM_SaveTriggers_Both)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Opening a stored document as its editor does.

void BM_OpenDocument(benchmark::State& state) {
  const auto uuids = someInvoices();
  size_t i = 0;
  for (auto _ : state) {
    auto r = ledger::TransactionService().getInitialTransactionData(uuids[i++ % uuids.size()], TxnType::saleInvoice);
    if (!r.isSuccess) state.SkipWithError(r.message.c_str());
  }
}
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMicrosecond);

void BM_OpenDocument_Floor(benchmark::State& state) {
  const auto uuids = someInvoices();
  const std::string business = book().businessUuid;
  RawConnection raw;
  size_t i = 0;
  for (auto _ : state) {
    const Json uuid = uuids[i++ % uuids.size()];
    raw.run("SELECT * FROM txn_common_journal WHERE txn_uuid = ?", {uuid});
    raw.run("SELECT * FROM txn_common_line_items WHERE txn_uuid = ?", {uuid});
    raw.run("SELECT * FROM txn_sales_invoice WHERE txn_uuid = ?", {uuid});
    raw.run("SELECT * FROM party WHERE business_uuid = ? AND is_deleted = 0", {business});
    raw.run("SELECT * FROM cash_bank_accounts WHERE business_uuid = ? AND is_deleted = 0", {business});
    raw.run("SELECT MAX(base_txn_number) FROM txn_common_journal WHERE business_uuid = ? AND module_type = 'INV'",
            {business});
  }
}
BENCHMARK(BM_OpenDocument_Floor)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The listing of sales invoices: every row as the screen reads it, and the first screenful the
// screen shows before the rest is read.

const char* kListingFloorSql =
    "SELECT j.txn_uuid, j.module_type, j.txn_date, j.due_date, j.party_uuid, j.party_gstin, j.txn_amount, "
    "j.balance_due, j.txn_status, j.txn_number, j.is_cash, p.name, d.* FROM txn_common_journal j "
    "LEFT JOIN party p ON p.uuid = j.party_uuid LEFT JOIN txn_sales_invoice d ON d.txn_uuid = j.txn_uuid "
    "WHERE j.business_uuid = ? AND j.module_type = 'INV' AND j.is_deleted = 0 ORDER BY j.txn_date DESC";

void BM_Listing(benchmark::State& state) {
  book();
  for (auto _ : state) benchmark::DoNotOptimize(ledger::TransactionService().listTransactions("INV"));
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_Listing)->Unit(benchmark::kMillisecond);

void BM_Listing_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  for (auto _ : state) raw.run(kListingFloorSql, {business});
}
BENCHMARK(BM_Listing_Floor)->Unit(benchmark::kMillisecond);

void BM_ListingFirstScreen(benchmark::State& state) {
  book();
  for (auto _ : state)
    benchmark::DoNotOptimize(ledger::TransactionService().listTransactions("INV", ledger::kListingFirstScreen));
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_ListingFirstScreen)->Unit(benchmark::kMicrosecond);

void BM_ListingFirstScreen_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  const std::string sql = std::string(kListingFloorSql) + " LIMIT " + std::to_string(ledger::kListingFirstScreen);
  for (auto _ : state) raw.run(sql, {business});
}
BENCHMARK(BM_ListingFirstScreen_Floor)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Account balances and the statements of the book's current year.

std::vector<data::COAType> accountTypes() {
  std::vector<data::COAType> types;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows("SELECT * FROM chart_of_accounts_types WHERE is_deleted = 0"))
    types.push_back(data::COAType::fromMap(row));
  return types;
}

// Postings of live documents of the business, summed per account over a range.
const char* const kPostingsByAccount =
    "SELECT p.account_uuid, SUM(p.debit_amount) AS debit, SUM(p.credit_amount) AS credit "
    "FROM txn_account_postings p JOIN txn_common_journal j ON j.txn_uuid = p.txn_uuid "
    "WHERE j.business_uuid = ? AND j.is_deleted = 0 AND p.txn_date >= ? AND p.txn_date <= ? "
    "GROUP BY p.account_uuid";

void BM_AccountBalances(benchmark::State& state) {
  book();
  const auto types = accountTypes();
  for (auto _ : state) benchmark::DoNotOptimize(ledger::AccountDao().getAccountsAndGroups(types));
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_AccountBalances)->Unit(benchmark::kMillisecond);

void BM_AccountBalances_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  for (auto _ : state) raw.run(kPostingsByAccount, {business, INT64_MIN, INT64_MAX});
}
BENCHMARK(BM_AccountBalances_Floor)->Unit(benchmark::kMillisecond);

void BM_AccountBalances_Totals(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  for (auto _ : state)
    raw.run("SELECT account_uuid, SUM(debit), SUM(credit) FROM (SELECT account_uuid, SUM(debit) AS debit, SUM(credit) "
            "AS credit FROM kv_account_day_totals WHERE account_uuid IN (SELECT uuid FROM chart_of_accounts WHERE "
            "business_uuid = ?1) GROUP BY account_uuid UNION ALL SELECT account_uuid, debit, credit FROM "
            "kv_account_day_recent WHERE account_uuid IN (SELECT uuid FROM chart_of_accounts WHERE business_uuid = ?1)) "
            "GROUP BY account_uuid",
            {business});
}
BENCHMARK(BM_AccountBalances_Totals)->Unit(benchmark::kMillisecond);

std::int64_t yearEnd() { return book().yearStart + 365LL * 86'400'000 - 1; }

// A statement by hand from the running totals: per account, the sums before and since the year's
// start, the whole days from the per-day totals, the last day (cut by the year's end, which is
// not a day boundary of the totals) read from the postings.
const char* const kStatementFromTotals =
    "SELECT account_uuid, TOTAL(CASE WHEN at >= ?2 THEN debit END), TOTAL(CASE WHEN at >= ?2 THEN credit END), "
    "TOTAL(debit), TOTAL(credit) FROM (SELECT t.account_uuid, t.day * 86400000 AS at, t.debit, t.credit FROM "
    "kv_account_day_totals t WHERE t.account_uuid IN (SELECT uuid FROM chart_of_accounts WHERE business_uuid = ?1) "
    "AND t.day <= ?3 UNION ALL SELECT r.account_uuid, r.day * 86400000, r.debit, r.credit FROM kv_account_day_recent r "
    "WHERE r.account_uuid IN (SELECT uuid FROM chart_of_accounts WHERE business_uuid = ?1) AND r.day <= ?3 "
    "UNION ALL SELECT p.account_uuid, p.txn_date, p.debit_amount, p.credit_amount FROM "
    "txn_account_postings p WHERE p.account_uuid IN (SELECT uuid FROM chart_of_accounts WHERE business_uuid = ?1) "
    "AND p.txn_date BETWEEN ?4 AND ?5) GROUP BY account_uuid";

void statementFromTotals(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  const std::int64_t lastWholeDay = yearEnd() / 86'400'000 - 1;
  for (auto _ : state)
    raw.run(kStatementFromTotals,
            {business, book().yearStart, lastWholeDay, (lastWholeDay + 1) * 86'400'000, yearEnd()});
}

void BM_TrialBalance(benchmark::State& state) {
  book();
  for (auto _ : state) {
    auto r = ledger::ReportService().getTrialBalance(book().yearStart, yearEnd());
    if (!r.isSuccess) state.SkipWithError(r.message.c_str());
  }
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_TrialBalance)->Unit(benchmark::kMillisecond);

// Balance-sheet accounts to the end, the others over the year: two sums per account in one pass.
void BM_TrialBalance_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  const std::string sql =
      "SELECT p.account_uuid, SUM(CASE WHEN p.txn_date >= ? THEN p.debit_amount ELSE 0 END), "
      "SUM(CASE WHEN p.txn_date >= ? THEN p.credit_amount ELSE 0 END), SUM(p.debit_amount), SUM(p.credit_amount) "
      "FROM txn_account_postings p JOIN txn_common_journal j ON j.txn_uuid = p.txn_uuid "
      "WHERE j.business_uuid = ? AND j.is_deleted = 0 AND p.txn_date <= ? GROUP BY p.account_uuid";
  for (auto _ : state) raw.run(sql, {book().yearStart, book().yearStart, business, yearEnd()});
}
BENCHMARK(BM_TrialBalance_Floor)->Unit(benchmark::kMillisecond);

void BM_TrialBalance_Totals(benchmark::State& state) { statementFromTotals(state); }
BENCHMARK(BM_TrialBalance_Totals)->Unit(benchmark::kMillisecond);

void BM_ProfitLoss(benchmark::State& state) {
  book();
  for (auto _ : state) {
    auto r = ledger::ReportService().getProfitLossReport(book().yearStart, yearEnd());
    if (!r.isSuccess) state.SkipWithError(r.message.c_str());
  }
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_ProfitLoss)->Unit(benchmark::kMillisecond);

// A statement by hand in one query: the postings of the period by account, and the stock value
// (each item's quantity at its average cost) just before the year's start and at the end, which
// the opening and closing stock rows and the year's earnings need.
const std::string kStatementByHand =
    std::string(kPostingsByAccount) +
    " UNION ALL SELECT 'stock', TOTAL(s0 * c0), TOTAL(s1 * c1) FROM (SELECT "
    "SUM(CASE WHEN m.date <= ?4 THEN CASE WHEN m.adj_type = 'INCR' THEN m.qty ELSE -m.qty END END) AS s0, "
    "SUM(CASE WHEN m.date <= ?4 AND m.adj_type = 'INCR' THEN m.total_value WHEN m.date <= ?4 AND m.module_type = 'PDN' THEN -m.total_value END) / "
    "SUM(CASE WHEN m.date <= ?4 AND m.adj_type = 'INCR' THEN m.qty WHEN m.date <= ?4 AND m.module_type = 'PDN' THEN -m.qty END) AS c0, "
    "SUM(CASE WHEN m.adj_type = 'INCR' THEN m.qty ELSE -m.qty END) AS s1, "
    "SUM(CASE WHEN m.adj_type = 'INCR' THEN m.total_value WHEN m.module_type = 'PDN' THEN -m.total_value END) / SUM(CASE WHEN m.adj_type = 'INCR' THEN m.qty WHEN m.module_type = 'PDN' THEN -m.qty END) "
    "AS c1 FROM txn_stock_movements m WHERE m.business_uuid = ?1 AND m.date <= ?3 AND COALESCE(m.txn_uuid, '') NOT IN "
    "(SELECT txn_uuid FROM txn_common_journal WHERE is_deleted = 1 AND txn_uuid IS NOT NULL) GROUP BY m.inventory_uuid)";

void BM_ProfitLoss_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  for (auto _ : state) raw.run(kStatementByHand, {business, book().yearStart, yearEnd(), book().yearStart - 1});
}
BENCHMARK(BM_ProfitLoss_Floor)->Unit(benchmark::kMillisecond);

void BM_ProfitLoss_Totals(benchmark::State& state) { statementFromTotals(state); }
BENCHMARK(BM_ProfitLoss_Totals)->Unit(benchmark::kMillisecond);

void BM_BalanceSheet(benchmark::State& state) {
  book();
  for (auto _ : state) {
    auto r = ledger::ReportService().getBalanceSheetWithGroups(yearEnd());
    if (!r.isSuccess) state.SkipWithError(r.message.c_str());
  }
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_BalanceSheet)->Unit(benchmark::kMillisecond);

void BM_BalanceSheet_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  for (auto _ : state) raw.run(kStatementByHand, {business, INT64_MIN, yearEnd(), book().yearStart - 1});
}
BENCHMARK(BM_BalanceSheet_Floor)->Unit(benchmark::kMillisecond);

void BM_BalanceSheet_Totals(benchmark::State& state) { statementFromTotals(state); }
BENCHMARK(BM_BalanceSheet_Totals)->Unit(benchmark::kMillisecond);

void BM_StockValue(benchmark::State& state) {
  book();
  for (auto _ : state) benchmark::DoNotOptimize(ledger::StockMovementDao().getCurrentStockValue(yearEnd()));
}
BENCHMARK(BM_StockValue)->Unit(benchmark::kMillisecond);

// The valuation by hand: each item's quantity in stock at its average cost of purchase (a return
// to the supplier taken back from what came in).
const char* const kStockValueByHand =
    "SELECT TOTAL(stock * cost) FROM (SELECT SUM(CASE WHEN m.adj_type = 'INCR' THEN m.qty ELSE -m.qty END) AS stock, "
    "SUM(CASE WHEN m.adj_type = 'INCR' THEN m.total_value WHEN m.module_type = 'PDN' THEN -m.total_value END) / SUM(CASE WHEN m.adj_type = 'INCR' THEN m.qty WHEN m.module_type = 'PDN' THEN -m.qty END) "
    "AS cost FROM txn_stock_movements m LEFT JOIN txn_common_journal j ON j.txn_uuid = m.txn_uuid "
    "WHERE m.business_uuid = ? AND m.date <= ? AND COALESCE(j.is_deleted, 0) = 0 GROUP BY m.inventory_uuid)";

void BM_StockValue_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  for (auto _ : state) raw.run(kStockValueByHand, {business, yearEnd()});
}
BENCHMARK(BM_StockValue_Floor)->Unit(benchmark::kMillisecond);

void BM_StockValue_Totals(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  const std::string sql =
      "SELECT TOTAL((qi - qo) * vi / qi) FROM (SELECT SUM(qi) AS qi, SUM(qo) AS qo, SUM(vi) AS vi FROM (SELECT "
      "inventory_uuid, SUM(qty_in) AS qi, SUM(qty_out) AS qo, SUM(value_in) AS vi FROM kv_item_day_totals WHERE "
      "business_uuid = ?1 AND day <= ?2 GROUP BY inventory_uuid UNION ALL SELECT inventory_uuid, qty_in, qty_out, "
      "value_in FROM kv_item_day_recent WHERE business_uuid = ?1 AND day <= ?2) GROUP BY inventory_uuid)";
  for (auto _ : state) raw.run(sql, {business, yearEnd() / 86'400'000});
}
BENCHMARK(BM_StockValue_Totals)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The dashboard's data: every read of its steps.

#ifdef KV_BENCH_DASHBOARD
void BM_Dashboard(benchmark::State& state) {
  book();
  const app::home::FinancialYear year{book().yearStart, yearEnd()};
  const std::int64_t now = platform::nowMillis();
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::home::salesAsOn(now));
    benchmark::DoNotOptimize(app::home::purchasesAsOn(now));
    benchmark::DoNotOptimize(app::home::latestInvoices());
    benchmark::DoNotOptimize(app::home::monthlySales(now));
    benchmark::DoNotOptimize(app::home::monthlyPurchases(now));
    // The stock list and the stock value share one read, as the dashboard's refresh does.
    const auto stocks = data::itemStocksAsOn(now);
    benchmark::DoNotOptimize(app::home::topStockItems(stocks, true));
    benchmark::DoNotOptimize(app::home::itemCount());
    benchmark::DoNotOptimize(data::stockValueOf(stocks));
    // The cash and bank and the watch-list cards share one read of the ledger sums, as the
    // dashboard's refresh does; the party totals are a read of their own.
    const auto sums = app::home::ledgerSums(year.first, now);
    benchmark::DoNotOptimize(app::home::cashBankFigures(sums));
    benchmark::DoNotOptimize(app::home::partyFigures(now));
    benchmark::DoNotOptimize(app::home::watchList(sums));
  }
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond);

// The old floor: the same reads by hand, the stock valued and the balances summed over the
// postings and movements (three passes, as the cash and bank figures, the party figures and the
// watch list each need them).
void BM_Dashboard_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  const std::string byAccount =
      "SELECT account_uuid, SUM(debit_amount), SUM(credit_amount) FROM txn_account_postings WHERE account_uuid IN "
      "(SELECT uuid FROM chart_of_accounts WHERE business_uuid = ?) GROUP BY account_uuid";
  for (auto _ : state) {
    for (const char* module : {"INV", "PBL"}) {
      raw.run("SELECT SUM(txn_amount) FROM txn_common_journal WHERE module_type = ? AND txn_status != 'TRVD' AND "
              "is_deleted = 0 AND business_uuid = ?",
              {module, business});
      raw.run("SELECT sum(txn_amount), strftime('%Y-%m', txn_date/1000, 'unixepoch', 'localtime') AS ym FROM "
              "txn_common_journal WHERE txn_status != 'TRVD' AND module_type = ? AND txn_date BETWEEN ? AND ? AND "
              "is_deleted = 0 AND business_uuid = ? GROUP BY ym",
              {module, book().yearStart, yearEnd(), business});
    }
    raw.run("SELECT * FROM txn_common_journal WHERE module_type IN ('INV', 'PBL') AND txn_status != 'TRVD' AND "
            "is_deleted = 0 AND business_uuid = ? ORDER BY txn_date DESC LIMIT 5",
            {business});
    raw.run("SELECT inventory_uuid, SUM(total_value), SUM(qty) AS q FROM txn_stock_movements WHERE adj_type = 'DECR' "
            "AND business_uuid = ? GROUP BY inventory_uuid ORDER BY q DESC LIMIT 5",
            {business});
    raw.run("SELECT count(*) FROM inventory WHERE is_deleted = 0 AND business_uuid = ?", {business});
    raw.run(kStockValueByHand, {business, INT64_MAX});
    raw.run(byAccount, {business});
    raw.run(byAccount, {business});
    raw.run(byAccount, {business});
  }
}
BENCHMARK(BM_Dashboard_Floor)->Unit(benchmark::kMillisecond);

// The day book of the 30 days up to the year's end, as its screen reads it: every document of the
// period with its postings and their accounts' names, and the first screenful shown before the
// rest is read. The floor: the same rows by one plain join.
std::int64_t dayBookFrom() { return yearEnd() + 1 - 30LL * 86'400'000; }

void BM_DayBook(benchmark::State& state) {
  book();
  for (auto _ : state) benchmark::DoNotOptimize(app::reports::loadDayBook(dayBookFrom(), yearEnd(), 2));
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_DayBook)->Unit(benchmark::kMillisecond);

void BM_DayBookFirstScreen(benchmark::State& state) {
  book();
  for (auto _ : state)
    benchmark::DoNotOptimize(app::reports::loadDayBook(dayBookFrom(), yearEnd(), 2, app::reports::kDayBookPage));
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_DayBookFirstScreen)->Unit(benchmark::kMicrosecond);

// The business's kinds walked through the (business, kind, date) index, each kind's documents of
// the period read through it.
std::string dayBookByHand(const std::string& limit) {
  return "WITH RECURSIVE kinds(kind) AS (SELECT (SELECT min(module_type) FROM txn_common_journal WHERE "
         "business_uuid = ?1) UNION ALL SELECT (SELECT min(module_type) FROM txn_common_journal WHERE business_uuid = "
         "?1 AND module_type > kind) FROM kinds WHERE kind IS NOT NULL) "
         "SELECT j.txn_uuid, j.txn_number, j.txn_date, j.module_type, j.txn_amount, p.debit_amount, p.credit_amount, "
         "c.name FROM (SELECT d.* FROM kinds JOIN txn_common_journal d ON d.business_uuid = ?1 AND d.module_type = "
         "kinds.kind WHERE kinds.kind NOT IN ('SOR', 'POR', 'SDC', 'SQU') AND d.txn_date BETWEEN ?2 AND ?3 AND "
         "d.txn_status <> 'TRVD' AND d.is_deleted = 0 ORDER BY d.txn_date DESC" + limit + ") j "
         "LEFT JOIN txn_account_postings p ON p.txn_uuid = j.txn_uuid LEFT JOIN chart_of_accounts c ON c.uuid = p.account_uuid";
}

void BM_DayBook_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  const std::string sql = dayBookByHand("");
  for (auto _ : state) raw.run(sql, {business, dayBookFrom(), yearEnd()});
}
BENCHMARK(BM_DayBook_Floor)->Unit(benchmark::kMillisecond);

void BM_DayBookFirstScreen_Floor(benchmark::State& state) {
  const std::string business = book().businessUuid;
  RawConnection raw;
  const std::string sql = dayBookByHand(" LIMIT " + std::to_string(app::reports::kDayBookPage));
  for (auto _ : state) raw.run(sql, {business, dayBookFrom(), yearEnd()});
}
BENCHMARK(BM_DayBookFirstScreen_Floor)->Unit(benchmark::kMicrosecond);
#endif

// ---------------------------------------------------------------------------------------------
// The change set (of the whole book and of the last month), and opening the database.

// Every audit stamp of the generated book is the moment it was built, so a start before that
// (as a first synchronisation has) takes the whole book; the last month's change set takes the
// rows of the newest 1/36 of the stamps, a month's share of the book's three years.
std::int64_t wholeBookSince() { return yearEnd() - 30LL * 86'400'000; }
std::int64_t lastMonthSince() {
  static const std::int64_t since = [] {
    book();
    const auto n = asInteger(db::RE_ZARIRAROdb().queryScalar("SELECT count(*) FROM kv_audit_fields")).value_or(0);
    return asInteger(db::RE_ZARIRAROdb().queryScalar(
                         "SELECT updated_at FROM kv_audit_fields ORDER BY updated_at DESC LIMIT 1 OFFSET ?", {n / 36}))
        .value_or(0);
  }();
  return since;
}

// The change set as the text sent to the server, written in pieces as the reconnection writes it
// (there to a file it posts); here each piece is counted and dropped.
void changeSet(benchmark::State& state, std::int64_t since) {
  for (auto _ : state) {
    std::size_t pieces = 0;
    auto r = data::DataSyncService().writeChangeSet(since, [&pieces](std::string_view piece) {
      benchmark::DoNotOptimize(piece.data());
      ++pieces;
    });
    if (!r.isSuccess) state.SkipWithError(r.message.c_str());
    if (r.dataClass) state.counters["text_MiB"] = static_cast<double>(r.dataClass->bytes) / (1 << 20);
  }
  state.counters["peak_MiB"] = peakMemoryMiB();
}
void BM_SyncChangeSet(benchmark::State& state) { changeSet(state, wholeBookSince()); }
BENCHMARK(BM_SyncChangeSet)->Unit(benchmark::kMillisecond);
void BM_SyncChangeSetMonth(benchmark::State& state) { changeSet(state, lastMonthSince()); }
BENCHMARK(BM_SyncChangeSetMonth)->Unit(benchmark::kMillisecond);

void changeSetByHand(benchmark::State& state, std::int64_t since) {
  book();
  RawConnection raw;
  // The same rows read by hand: the changed rows of each table, the rows of the changed documents
  // and parties, the financial settings and the changed audit rows.
  const std::string changed = "SELECT j.txn_uuid FROM txn_common_journal j JOIN kv_audit_fields a ON a.uuid = "
                              "j.audit_uuid WHERE a.updated_at >= ?";
  const std::string changedParties =
      "SELECT p.uuid FROM party p JOIN kv_audit_fields a ON a.uuid = p.audit_uuid WHERE a.updated_at >= ?";
  for (auto _ : state) {
    for (const char* table : {"user_business", "m_module_custom_setting", "txn_series_setting", "chart_of_accounts",
                              "chart_of_accounts_groups", "cash_bank_accounts", "party_group", "txn_expense_types",
                              "inventory_category", "inventory", "party", "txn_common_journal"})
      raw.run(std::string("SELECT t.* FROM ") + table +
                  " t JOIN kv_audit_fields a ON a.uuid = t.audit_uuid WHERE a.updated_at >= ?",
              {since});
    for (const char* table : {"txn_account_postings", "txn_bank_contra", "txn_bank_payment_receipt",
                              "txn_common_line_items", "txn_expense", "txn_manual_journal",
                              "txn_purchase_credit_debit_note", "txn_purchase_invoice", "txn_purchase_order",
                              "txn_sales_challan", "txn_sales_credit_debit_note", "txn_sales_invoice",
                              "txn_sales_order", "txn_sales_quotation", "txn_stock_movements"})
      raw.run(std::string("SELECT * FROM ") + table + " WHERE txn_uuid IN (" + changed + ")", {since});
    raw.run("SELECT * FROM txn_bank_payment_receipt_line WHERE pay_txn_uuid IN (" + changed + ")", {since});
    raw.run("SELECT * FROM party_tds_mapping WHERE party_uuid IN (" + changedParties + ")", {since});
    for (const std::string& owners : {changed, changedParties})
      raw.run("SELECT * FROM document_details a JOIN document_entity_mapping b ON b.doc_uuid = a.uuid "
              "WHERE b.entity_uuid IN (" + owners + ")",
              {since});
    raw.run("SELECT * FROM setting_financial", {});
    raw.run("SELECT * FROM kv_audit_fields WHERE updated_at >= ?", {since});
  }
}
void BM_SyncChangeSet_Floor(benchmark::State& state) { changeSetByHand(state, wholeBookSince()); }
BENCHMARK(BM_SyncChangeSet_Floor)->Unit(benchmark::kMillisecond);
void BM_SyncChangeSetMonth_Floor(benchmark::State& state) { changeSetByHand(state, lastMonthSince()); }
BENCHMARK(BM_SyncChangeSetMonth_Floor)->Unit(benchmark::kMillisecond);

void BM_OpenDatabase(benchmark::State& state) {
  book();
  for (auto _ : state) {
    db::DatabaseModel::closeAll();
    db::RE_ZARIRAROdb().open();
  }
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);

void BM_OpenDatabase_Floor(benchmark::State& state) {
  book();
  for (auto _ : state) {
    RawConnection raw;
    raw.run("SELECT count(*) FROM sqlite_master", {});
  }
}
BENCHMARK(BM_OpenDatabase_Floor)->Unit(benchmark::kMillisecond);

// The check before a document is voided or deleted: its journal row, looked up by uuid within the
// selected business. The floor reads the row by its uuid alone.
void BM_DeleteCheck(benchmark::State& state) {
  const auto uuids = someInvoices();
  if (uuids.empty()) return state.SkipWithError("the book has no invoices");
  std::size_t i = 0;
  for (auto _ : state) ledger::requireDeletable(uuids[i++ % uuids.size()]);
}
BENCHMARK(BM_DeleteCheck)->Unit(benchmark::kMicrosecond);

void BM_DeleteCheck_Floor(benchmark::State& state) {
  const auto uuids = someInvoices();
  if (uuids.empty()) return state.SkipWithError("the book has no invoices");
  RawConnection raw;
  std::size_t i = 0;
  for (auto _ : state)
    if (raw.run("SELECT * FROM txn_common_journal WHERE txn_uuid = ?", {uuids[i++ % uuids.size()]}) != 1)
      state.SkipWithError("the document is missing");
}
BENCHMARK(BM_DeleteCheck_Floor)->Unit(benchmark::kMicrosecond);

#ifdef KV_BENCH_LISTING_SEARCH
// A search typed into the listing of sales invoices, a key at a time ("c", "cu", "cus", "cust"),
// then cleared: the rows each keystroke leaves, over the rows just read. Last, as it holds two
// copies of the listing's rows: the peak memory of the benchmarks before stays theirs.
void BM_ListingSearch(benchmark::State& state) {
  book();
  const std::vector<ledger::CommonDisplayItems> rows = ledger::TransactionService().listTransactions("INV").rows;
  app::documents::TransactionListingController listing("INV");
  std::size_t left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    listing.searchText.clear();
    listing.setTransactions(rows);
    state.ResumeTiming();
    for (const char* text : {"c", "cu", "cus", "cust", ""}) {
      listing.searchText = QString::fromLatin1(text);
      listing.filterTransactionList();
      left += listing.filteredTransactions().size();
    }
  }
  benchmark::DoNotOptimize(left);
  state.counters["rows"] = static_cast<double>(rows.size());
  state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_ListingSearch)->Unit(benchmark::kMillisecond);

// The floor: the same keystrokes over the rows' number and party lowered once (ASCII), each a
// scan that notes the places of the rows left.
void BM_ListingSearch_Floor(benchmark::State& state) {
  book();
  const std::vector<ledger::CommonDisplayItems> rows = ledger::TransactionService().listTransactions("INV").rows;
  const auto lowered = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::size_t left = 0;
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(rows.size());
    for (const auto& r : rows) keys.emplace_back(lowered(r.txn_number.value_or("")), lowered(r.party_name.value_or("")));
    for (const char* text : {"c", "cu", "cus", "cust", ""}) {
      const std::string needle = text;
      std::vector<std::uint32_t> places;
      for (std::uint32_t at = 0; at < keys.size(); ++at)
        if (needle.empty() || keys[at].first.find(needle) != std::string::npos ||
            keys[at].second.find(needle) != std::string::npos)
          places.push_back(at);
      left += places.size();
    }
  }
  benchmark::DoNotOptimize(left);
}
BENCHMARK(BM_ListingSearch_Floor)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace kv::bench
