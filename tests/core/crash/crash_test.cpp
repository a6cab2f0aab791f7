// A writer process saving documents is killed with SIGKILL at random moments. After each kill the
// database must pass SQLite's integrity check, hold every document whole or not at all, and every
// document's postings must balance; the running totals must equal the rows they sum.
// $KV_CRASH_KILLS sets the number of kills (a short run by default; run a few hundred by hand).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "data/codes.h"
#include "db/database.h"
#include "support/business_database.h"
#include "support/running_totals_check.h"

extern char** environ;

namespace kv {
namespace {

using data::TxnType;

int killCount() {
  const char* v = std::getenv("KV_CRASH_KILLS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 30;
}

// The writer child with its stdout on a pipe.
class Writer {
 public:
  Writer(const std::string& folder, const std::string& mobile, unsigned seed) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string seedText = std::to_string(seed);
    char* argv[] = {const_cast<char*>(KV_CRASH_WRITER), const_cast<char*>(folder.c_str()),
                    const_cast<char*>(mobile.c_str()), const_cast<char*>(seedText.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, KV_CRASH_WRITER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("cannot start the writer");
  }
  ~Writer() {
    if (pid_ > 0) kill();
    close(out_);
  }
  // Waits up to `timeout` for the writer's first saved document.
  bool waitReady(std::chrono::milliseconds timeout) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (seen.find("ready") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[256];
      const auto n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // Kills the writer; returns whether it was still running (it never stops on its own).
  bool kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

std::int64_t count(const std::string& sql) { return asInteger(db::RE_ZARIRAROdb().queryScalar(sql, {})).value_or(-1); }

// Every check of one killed run; returns the number of documents found.
std::int64_t checkDatabase() {
  const db::RE_ZARIRAROdb database;
  const auto integrity = database.queryRows("PRAGMA integrity_check", {});
  EXPECT_EQ(integrity.size(), 1u);
  if (!integrity.empty()) { EXPECT_EQ(textForm(integrity.front().begin().value()), "ok"); }

  // No part of a document without its header (an item's opening stock belongs to the item).
  for (const char* table : {"txn_account_postings", "txn_common_line_items", "txn_stock_movements",
                            "txn_sales_invoice", "txn_purchase_invoice", "txn_sales_credit_debit_note",
                            "txn_expense", "txn_sales_order"})
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table +
                    " WHERE txn_uuid NOT IN (SELECT txn_uuid FROM txn_common_journal)" +
                    (std::string(table) == "txn_stock_movements" ? " AND module_type <> 'OPBL'" : "")),
              0)
        << table;
  EXPECT_EQ(count("SELECT count(*) FROM txn_stock_movements WHERE module_type = 'OPBL' AND inventory_uuid NOT IN "
                  "(SELECT uuid FROM inventory)"),
            0)
      << "opening stock without its item";

  // Every header with its kind's detail row and its lines; posting kinds with balanced postings.
  const std::pair<TxnType, const char*> kinds[] = {{TxnType::saleInvoice, "txn_sales_invoice"},
                                                   {TxnType::purchaseInvoice, "txn_purchase_invoice"},
                                                   {TxnType::saleCreditNote, "txn_sales_credit_debit_note"},
                                                   {TxnType::expense, "txn_expense"},
                                                   {TxnType::saleOrder, "txn_sales_order"}};
  for (const auto& [kind, detail] : kinds) {
    const std::string module(data::dbKey(kind));
    const std::string headers = "SELECT txn_uuid FROM txn_common_journal WHERE module_type = '" + module + "'";
    EXPECT_EQ(count("SELECT count(*) FROM (" + headers + ") h WHERE h.txn_uuid NOT IN (SELECT txn_uuid FROM " +
                    detail + ")"),
              0)
        << module << " without its detail row";
    EXPECT_EQ(count("SELECT count(*) FROM (" + headers +
                    ") h WHERE h.txn_uuid NOT IN (SELECT txn_uuid FROM txn_common_line_items)"),
              0)
        << module << " without lines";
    if (kind == TxnType::saleOrder) continue;
    EXPECT_EQ(count("SELECT count(*) FROM (" + headers +
                    ") h WHERE h.txn_uuid NOT IN (SELECT txn_uuid FROM txn_account_postings)"),
              0)
        << module << " without postings";
  }
  EXPECT_EQ(count("SELECT count(*) FROM (SELECT txn_uuid FROM txn_account_postings GROUP BY txn_uuid "
                  "HAVING abs(sum(debit_amount) - sum(credit_amount)) > 0.005)"),
            0)
      << "documents whose debits and credits differ";
  // The running totals were written in the same transactions as the rows they sum.
  EXPECT_EQ(test::runningTotalsDifference(), "");
  return count("SELECT count(*) FROM txn_common_journal");
}

TEST(CrashSafety, KilledWritersLeaveWholeBalancedDocuments) {
  test::BusinessDatabase book;
  const std::string folder = db::databasePath().parent_path().string();
  std::mt19937 rng(20261214);
  std::int64_t documents = 0;
  const int kills = killCount();
  for (int k = 0; k < kills; ++k) {
    SCOPED_TRACE(::testing::Message() << "kill " << k);
    db::DatabaseModel::closeAll();
    {
      Writer writer(folder, book.mobile, rng());
      // Most kills land among saved documents; some while the writer is still starting up.
      if (rng() % 5 != 0) { ASSERT_TRUE(writer.waitReady(std::chrono::seconds(30))) << "the writer did not start"; }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60'000));
      ASSERT_TRUE(writer.kill()) << "the writer stopped on its own";
    }
    const auto found = checkDatabase();
    EXPECT_GE(found, documents) << "saved documents were lost";
    documents = found;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(documents, 0);
}

}  // namespace
}  // namespace kv
