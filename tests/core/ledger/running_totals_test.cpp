// The running totals per account and day and per item and day, against the postings and stock
// movements summed afresh by plain SQL, over a random book of two businesses: documents saved,
// saved again as edits, voided and deleted, receipts settling bills (and voided or deleted
// again), manual journals, items with opening stock given, changed and deleted.
#include <gtest/gtest.h>

#include <random>

#include "data/inventory_dao.h"
#include "data/inventory_service.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/records.h"
#include "db/running_totals.h"
#include "ledger/account_service.h"
#include "ledger/receipt_payment.h"
#include "ledger/report_service.h"
#include "data/balances.h"
#include "data/party_services.h"
#include <sqlite3.h>
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "support/document_generator.h"
#include "support/running_totals_check.h"

namespace kv::ledger {
namespace {

using data::TxnType;

std::vector<Json> rows(const std::string& sql) { return db::RE_ZARIRAROdb().queryRows(sql); }

std::vector<Json> accountTotals() { return kv::test::keptAccountTotals(); }
std::vector<Json> itemTotals() { return kv::test::keptItemTotals(); }

#define EXPECT_TOTALS_KEPT(context) EXPECT_EQ(kv::test::runningTotalsDifference(), "") << context

constexpr TxnType kKinds[] = {TxnType::purchaseInvoice,   TxnType::saleInvoice,        TxnType::saleInvoice,
                              TxnType::saleCreditNote,    TxnType::saleDebitNote,      TxnType::purchaseCreditNote,
                              TxnType::purchaseDebitNote, TxnType::expense,            TxnType::saleDelivery,
                              TxnType::saleOrder,         TxnType::purchaseInvoice};

class RunningTotals : public test::TwoBusinessTest {
 protected:
  struct Book {
    std::string business;
    std::unique_ptr<kv::test::DocumentGenerator> generator;
    std::vector<std::string> documents;  // uuids of saved documents, kind after a bar
    std::vector<std::string> receipts;
  };

  void SetUp() override {
    TwoBusinessTest::SetUp();
    for (const std::string& business : {db_.businessUuid, db_.secondBusinessUuid}) {
      selectBusiness(business);
      Book b;
      b.business = business;
      b.generator = std::make_unique<kv::test::DocumentGenerator>(static_cast<std::uint32_t>(books_.size() + 11));
      b.generator->prepare(3, 4, 1);
      books_.push_back(std::move(b));
    }
  }

  static db::Txn_common_journal journal(const std::string& uuid) {
    return db::Txn_common_journal().select().txn_uuid().equals(uuid).toSingleOrDefault();
  }

  std::int64_t randomDate() {
    return test::localNoon(2025, 1, 1) + std::uniform_int_distribution<std::int64_t>(0, 500)(rng_) * 86'400'000 +
           std::uniform_int_distribution<std::int64_t>(-43'200'000, 43'199'999)(rng_);
  }

  template <class T>
  const T& pickFrom(const std::vector<T>& v) {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_)];
  }

  // One random write in the selected business; returns what it did.
  std::string step(Book& b) {
    TransactionService service;
    const int what = std::uniform_int_distribution<int>(0, 99)(rng_);
    if (what < 45 || b.documents.empty()) {
      const TxnType kind = kKinds[std::uniform_int_distribution<size_t>(0, std::size(kKinds) - 1)(rng_)];
      auto spec = b.generator->next(kind, randomDate());
      auto r = service.addTransaction(*kv::test::buildDocument(spec));
      EXPECT_TRUE(r.isSuccess) << r.message;
      const auto row = db::Txn_common_journal()
                           .select()
                           .module_type()
                           .equals(std::string(data::dbKey(kind)))
                           .and_()
                           .txn_number()
                           .equals(spec.number)
                           .and_()
                           .business_uuid()
                           .equals(b.business)
                           .toSingle();
      if (row) b.documents.push_back(*row->txn_uuid + "|" + std::string(data::dbKey(kind)));
      return "saved a " + std::string(data::dbKey(kind));
    }
    const std::string picked = pickFrom(b.documents);
    const std::string uuid = picked.substr(0, picked.find('|'));
    const TxnType kind = data::getTxnTypeFromModuleCode(picked.substr(picked.find('|') + 1));
    const auto row = journal(uuid);
    if (what < 60) {
      if (row.is_deleted.value_or(0) == 1 || row.txn_status.value_or("") == "TRVD") return "nothing";
      // Saved again as an edit with other lines on another day.
      auto edit = b.generator->next(kind, randomDate());
      edit.number = row.txn_number.value_or("");
      edit.baseNumber = row.base_txn_number.value_or(0);
      edit.txnUuid = uuid;
      edit.auditUuid = row.audit_uuid;
      edit.partyUuid = row.party_uuid;
      edit.paid.clear();
      auto r = service.addTransaction(*kv::test::buildDocument(edit));
      return "edited " + uuid + (r.isSuccess ? "" : " (refused: " + r.message + ")");
    }
    if (what < 68) {
      auto r = service.voidTransaction(uuid);
      return "voided " + uuid + (r.isSuccess ? "" : " (refused: " + r.message + ")");
    }
    if (what < 74) {
      auto r = service.deleteTransaction(uuid);
      return "deleted " + uuid + (r.isSuccess ? "" : " (refused: " + r.message + ")");
    }
    if (what < 84) {
      // A receipt settling part of an open sales invoice.
      if (kind != TxnType::saleInvoice || row.is_deleted.value_or(0) == 1 || !row.party_uuid ||
          row.balance_due.value_or(0) <= 1)
        return "nothing";
      const auto cash = CashBankDao::getAllEntries();
      if (cash.empty()) return "nothing";
      const auto number = kv::test::nextNumber(TxnType::receipt);
      const double amount = std::floor(row.balance_due.value_or(0) / 2);
      Json entries = Json::array({Json{{"txn_common_journal", row.toMap()}, {"amount", amount}}});
      Json voucher{{"module_type", "RCP"},
                   {"module_sub_type", "RAB"},
                   {"txn_number", number.first},
                   {"base_txn_number", number.second},
                   {"txn_date", randomDate()},
                   {"txn_amount", amount},
                   {"party_uuid", *row.party_uuid},
                   {"bank_details_uuid", *cash.front().uuid},
                   {"bank_ledger_uuid", *cash.front().ledger_uuid},
                   {"receipts_payments", entries}};
      auto r = ReceiptPaymentService().generatePaymentReceipt(voucher);
      EXPECT_TRUE(r.isSuccess) << r.message;
      const auto saved = db::Txn_common_journal()
                             .select()
                             .module_type()
                             .equals("RCP")
                             .and_()
                             .txn_number()
                             .equals(number.first)
                             .and_()
                             .business_uuid()
                             .equals(b.business)
                             .toSingle();
      if (saved) b.receipts.push_back(*saved->txn_uuid);
      return "received against " + uuid;
    }
    if (what < 90) {
      if (b.receipts.empty()) return "nothing";
      const std::string receipt = pickFrom(b.receipts);
      const auto header = journal(receipt);
      if (header.is_deleted.value_or(0) == 1 || header.txn_status.value_or("") == "TRVD") return "nothing";
      if (what % 2) {
        Json voided = header.toMap();
        voided["txn_status"] = "TRVD";
        auto r = ReceiptPaymentService().voidReceiptPayment(voided);
        return "voided receipt " + receipt + (r.isSuccess ? "" : " (refused: " + r.message + ")");
      }
      auto r = ReceiptPaymentService().deleteReceiptPayment(receipt);
      return "deleted receipt " + receipt + (r.isSuccess ? "" : " (refused: " + r.message + ")");
    }
    if (what < 94) {
      ManualJournal j;
      const auto number = kv::test::nextNumber(TxnType::manualJournal);
      j.txnNumber = number.first;
      j.baseTxnNumber = number.second;
      j.txnDate = randomDate();
      j.narration = "Capital introduced";
      j.amount = 1234.56;
      const auto cash = CashBankDao::getAllEntries();
      j.debits = {CreditDebit{j.amount, *cash.front().ledger_uuid, std::string("Cash")}};
      j.credits = {CreditDebit{j.amount, ledgerNamed("Capital"), std::string("Capital")}};
      auto r = service.addManualJournal(j);
      EXPECT_TRUE(r.isSuccess) << r.message;
      return "journal";
    }
    // An item's opening stock given again: another quantity, dated or not; or the item deleted.
    const std::string item = pickFrom(b.generator->products());
    auto detail = data::InventoryService::getInventoryInitialData(item);
    if (!detail.isSuccess || !detail.dataClass) return "nothing";
    if (what == 99) {
      auto r = data::InventoryService::deleteItem(item);
      return "deleted item " + item + (r.isSuccess ? "" : " (refused: " + r.message + ")");
    }
    data::InventoryDetail changed = *detail.dataClass;
    changed.stock_details.opening_balance = std::uniform_int_distribution<int>(0, 3)(rng_) * 12.5;
    changed.stock_details.unit_price = 40.25;
    changed.stock_details.opening_date =
        what % 2 ? std::optional<std::int64_t>(randomDate()) : std::optional<std::int64_t>();
    // Written as the item editor's save writes it (the service's own checks are not the point here).
    data::executeMultipleWrites(data::InventoryDao::getAddItemQuery(changed).sql);
    return "opening stock of " + item;
  }

  std::mt19937 rng_{20261214};
  std::vector<Book> books_;
};

TEST_F(RunningTotals, EqualTheSumsOfTheLivePostingsAndMovementsAfterEveryWrite) {
  EXPECT_TOTALS_KEPT("after the businesses were prepared");
  for (int i = 0; i < 240; ++i) {
    Book& b = books_[static_cast<size_t>(i % 3 == 2)];
    selectBusiness(b.business);
    const std::string did = step(b);
    EXPECT_TOTALS_KEPT("step " << i << ", " << did);
    if (HasFailure()) return;
  }
  // The book has every kind of row the totals take in.
  EXPECT_GT(rows("SELECT 1 FROM txn_common_journal WHERE is_deleted = 1").size(), 0u);
  EXPECT_GT(rows("SELECT 1 FROM txn_stock_movements WHERE date IS NULL").size(), 0u);
  EXPECT_GT(rows("SELECT DISTINCT business_uuid FROM kv_item_day_totals").size(), 1u);
}

// New rows are noted by the connection and added to the totals before anything else in the write
// runs; whatever the same write does next to them, to other documents' rows moved into or out of
// their document, or to the document itself, the totals come out as the rows give them.
TEST_F(RunningTotals, AddNewRowsOnceWhateverTheSameWriteDoesAfterThem) {
  for (int i = 0; i < 40; ++i) {
    Book& b = books_[0];
    selectBusiness(b.business);
    step(b);
  }
  const auto documents = rows(
      "SELECT txn_uuid FROM txn_common_journal WHERE is_deleted = 0 AND txn_uuid IN (SELECT txn_uuid FROM "
      "txn_stock_movements) AND txn_uuid IN (SELECT txn_uuid FROM txn_account_postings) ORDER BY id LIMIT 2");
  ASSERT_EQ(documents.size(), 2u);
  const std::string d = documents[0]["txn_uuid"], e = documents[1]["txn_uuid"];
  const std::string posting = "INSERT INTO txn_account_postings (txn_uuid, account_uuid, txn_date, debit_amount, "
                              "credit_amount) SELECT '{D}', account_uuid, txn_date + %, 10.25, 0.5 FROM "
                              "txn_account_postings WHERE txn_uuid = '{D}' ORDER BY id LIMIT 1";
  const std::string movement = "INSERT INTO txn_stock_movements (txn_uuid, inventory_uuid, business_uuid, date, qty, "
                               "total_value, adj_type, module_type) SELECT '{D}', inventory_uuid, business_uuid, date + "
                               "%, 3, 37.5, 'INCR', module_type FROM txn_stock_movements WHERE txn_uuid = '{D}' ORDER "
                               "BY id LIMIT 1";
  auto at = [](std::string sql, const char* shift) { return sql.replace(sql.find('%'), 1, shift); };
  const struct {
    const char* what;
    std::vector<std::string> writes;  // in one batch; {D} and {E} are the documents
  } cases[] = {
      {"rows written, one removed again",
       {at(posting, "0"), at(posting, "86400000"), "DELETE FROM txn_account_postings WHERE id = last_insert_rowid()",
        at(movement, "0")}},
      {"the document's rows removed and written again, as an edit does",
       {"DELETE FROM txn_account_postings WHERE txn_uuid = '{D}' AND id < (SELECT MAX(id) FROM txn_account_postings "
        "WHERE txn_uuid = '{D}')",
        "DELETE FROM txn_stock_movements WHERE txn_uuid = '{D}' AND id < (SELECT MAX(id) FROM txn_stock_movements "
        "WHERE txn_uuid = '{D}')",
        at(posting, "0"), at(movement, "0")}},
      {"a new row moved to another document",
       {at(posting, "0"), "UPDATE txn_account_postings SET txn_uuid = '{E}' WHERE id = last_insert_rowid()"}},
      {"another document's older rows moved into it",
       {"UPDATE txn_account_postings SET txn_uuid = '{D}' WHERE id = (SELECT MIN(id) FROM txn_account_postings WHERE "
        "txn_uuid = '{E}')",
        "UPDATE txn_stock_movements SET txn_uuid = '{D}' WHERE id = (SELECT MIN(id) FROM txn_stock_movements WHERE "
        "txn_uuid = '{E}')"}},
      {"new rows' amounts and days changed",
       {at(posting, "0"), "UPDATE txn_account_postings SET debit_amount = 99.75, txn_date = txn_date - 86400000 WHERE "
        "id = last_insert_rowid()",
        at(movement, "0"), "UPDATE txn_stock_movements SET qty = 7, adj_type = 'DECR' WHERE id = last_insert_rowid()"}},
      {"the document deleted while its rows were written",
       {at(posting, "0"), "UPDATE txn_common_journal SET is_deleted = 1 WHERE txn_uuid = '{D}'", at(movement, "0")}},
      {"the document brought back while its rows were written",
       {"UPDATE txn_common_journal SET is_deleted = 1 WHERE txn_uuid = '{D}'", at(posting, "0"),
        "UPDATE txn_common_journal SET is_deleted = 0 WHERE txn_uuid = '{D}'", at(movement, "0")}},
      {"rows of both documents, one of them deleted, then the rows of both written again",
       {at(posting, "0"), "UPDATE txn_common_journal SET is_deleted = 1 WHERE txn_uuid = '{E}'",
        "INSERT INTO txn_account_postings (txn_uuid, account_uuid, txn_date, debit_amount) SELECT txn_uuid, "
        "account_uuid, txn_date, 2.5 FROM txn_account_postings WHERE txn_uuid IN ('{D}', '{E}')",
        "UPDATE txn_common_journal SET is_deleted = 0 WHERE txn_uuid = '{E}'"}},
      {"a new row replaced by another with its id",
       {at(posting, "0"),
        "INSERT OR REPLACE INTO txn_account_postings (id, txn_uuid, account_uuid, txn_date, debit_amount) SELECT id, "
        "'{E}', account_uuid, txn_date + 86400000, 4.75 FROM txn_account_postings WHERE id = last_insert_rowid()"}},
  };
  auto fill = [&](std::string sql) {
    for (const auto& [mark, uuid] : {std::pair<std::string, std::string>{"{D}", d}, {"{E}", e}})
      for (size_t p; (p = sql.find(mark)) != std::string::npos;) sql.replace(p, mark.size(), uuid);
    return sql;
  };
  for (const auto& c : cases) {
    std::vector<db::Statement> batch;
    for (const std::string& sql : c.writes) batch.push_back({fill(sql), {}});
    ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch(batch).success) << c.what;
    EXPECT_TOTALS_KEPT(c.what);
    // The next case starts from live documents again.
    ASSERT_TRUE(db::RE_ZARIRAROdb()
                    .executeBatch({{"UPDATE txn_common_journal SET is_deleted = 0 WHERE txn_uuid IN ('" + d + "', '" +
                                        e + "')",
                                    {}}})
                    .success);
    EXPECT_TOTALS_KEPT(c.what << ", brought back");
  }
  // A failed write adds nothing: its new rows go back with it, and the next write adds only its own.
  ASSERT_FALSE(db::RE_ZARIRAROdb()
                   .executeBatch({{fill(at(posting, "0")), {}}, {"INSERT INTO no_such_table VALUES (1)", {}}})
                   .success);
  ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch({{"UPDATE txn_common_journal SET is_deleted = 0 WHERE id = 0", {}}}).success);
  EXPECT_TOTALS_KEPT("after a failed write");
}

// The connection sums each new row as SQL would, whatever the row holds: amounts as whole
// numbers, halves of a millionth, amounts past what the connection sums itself, text and bytes
// where numbers belong, dates as reals, before 1970, missing or held as text, rows of no account, item or
// document. Each row is written in a write of its own and all of them in one.
TEST_F(RunningTotals, SumNewRowsAsSqlDoesWhateverTheyHold) {
  const std::string account = rows("SELECT uuid FROM chart_of_accounts LIMIT 1")[0]["uuid"];
  const std::string item = books_[0].generator->products().front();
  const auto postings = std::vector<std::string>{
      "'d1', 'A', 1767225600000, 100, 0",
      "'d1', 'A', 1767225600000.75, 0.0000005, -0.0000005",
      "'d1', 'A', -1, 0.0000015, 2.5e-7",
      "'d1', 'A', -86400000, 1234567890.12, -2000000000.5",
      "'d1', 'A', NULL, NULL, 7",
      "'d1', 'A', '2026-01-01', 5, 5",
      "'d1', NULL, 1767225600000, 5, 5",
      "NULL, 'A', 1767225600000, 1e3, -1e-3",
      "'d2', 'A', 1767225600000, 'twelve', x'3132'",
      "'d2', x'41', 1767225600000, 3, 0",
      "'', 'A', 1767225600000, 4503599627, 3",
  };
  const auto movements = std::vector<std::string>{
      "NULL, 'I', 'B', 1767225600000, 2, 50, 'INCR', 'OPBL'",
      "'', 'I', 'B', 1767225600000, 2, 50, 'INCR', 'OPBL'",
      "'d1', 'I', 'B', 1767225600000, 2, 50, 'INCR', 'OPBL'",
      "'d1', NULL, 'B', NULL, 1.5, 0.0000005, 'DECR', 'INV'",
      "'d1', 'I', 'B', 1767225600000, 1, 1, NULL, NULL",
      "'d1', 'I', NULL, 1767225600000, 1, 1, 'INCR', 'INV'",
      "'d1', 'I', 'B', x'00', 1, 1, 'INCR', 'INV'",
      "'d2', 'I', 'B', 1767225600000, 'a few', 3, x'494e4352', 'INV'",
  };
  auto named = [&](std::string values) {
    for (const auto& [mark, with] : {std::pair<std::string, std::string>{"'A'", "'" + account + "'"},
                                     {"'I'", "'" + item + "'"}, {"'B'", "'" + books_[0].business + "'"}})
      for (size_t p; (p = values.find(mark)) != std::string::npos;) values.replace(p, mark.size(), with);
    return values;
  };
  auto postingInsert = [&](const std::string& values) {
    return "INSERT INTO txn_account_postings (txn_uuid, account_uuid, txn_date, debit_amount, credit_amount) VALUES (" +
           named(values) + ")";
  };
  auto movementInsert = [&](const std::string& values) {
    return "INSERT INTO txn_stock_movements (txn_uuid, inventory_uuid, business_uuid, date, qty, total_value, "
           "adj_type, module_type) VALUES (" + named(values) + ")";
  };
  std::vector<db::Statement> all;
  for (const auto& v : postings) {
    ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch({{postingInsert(v), {}}}).success) << v;
    EXPECT_TOTALS_KEPT(v);
    all.push_back({postingInsert(v), {}});
  }
  for (const auto& v : movements) {
    ASSERT_TRUE(db::RE_ZARIRAROdb().executeWrite({movementInsert(v), {}}).success) << v;
    EXPECT_TOTALS_KEPT(v);
    all.push_back({movementInsert(v), {}});
  }
  ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch(all).success);
  EXPECT_TOTALS_KEPT("all of them in one write");
  // What was summed here is what a build of the totals from the rows gives.
  const auto accounts = accountTotals();
  const auto items = itemTotals();
  db::DatabaseModel::closeAll();
  ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch({{"UPDATE kv_totals_info SET version = 0", {}}}).success);
  db::DatabaseModel::closeAll();
  EXPECT_EQ(accountTotals(), accounts);
  EXPECT_EQ(itemTotals(), items);
}

// A file without the totals, with one of their triggers lost or with another layout of them gets
// them built when opened; the recent saves' sums go into the totals' tables at every open.
TEST_F(RunningTotals, AreBuiltWhenAFileIsOpenedWithoutThem) {
  // Each book is written with its own business selected: the engine refuses another business's parties.
  for (int i = 0; i < 60; ++i) {
    Book& b = books_[static_cast<size_t>(i % 2)];
    selectBusiness(b.business);
    step(b);
  }
  const auto accounts = accountTotals();
  const auto items = itemTotals();
  ASSERT_FALSE(accounts.empty());
  ASSERT_FALSE(items.empty());
  // The saves' sums wait in the recent tables until the next open.
  ASSERT_FALSE(rows("SELECT 1 FROM kv_account_day_recent").empty());
  ASSERT_FALSE(rows("SELECT 1 FROM kv_item_day_recent").empty());

  const struct {
    const char* name;
    std::vector<std::string> damage;
  } cases[] = {
      {"the recent saves' sums only", {}},
      {"no totals at all", {"DROP TABLE kv_account_day_totals", "DROP TABLE kv_item_day_totals",
                            "DROP TABLE kv_totals_info"}},
      {"a lost trigger", {"DROP TRIGGER kv_totals_journal_update_before", "DELETE FROM kv_account_day_totals"}},
      {"another layout", {"UPDATE kv_totals_info SET version = 0", "DELETE FROM kv_item_day_totals"}},
  };
  for (const auto& c : cases) {
    std::vector<db::Statement> statements;
    for (const auto& sql : c.damage) statements.push_back({sql, {}});
    ASSERT_TRUE(db::RE_ZARIRAROdb().executeBatch(statements).success) << c.name;
    int lastPercent = -1;
    auto previous = db::setRunningTotalsProgress([&](int p) { lastPercent = p; });
    db::DatabaseModel::closeAll();
    db::RE_ZARIRAROdb().open();
    db::setRunningTotalsProgress(previous);
    EXPECT_EQ(accountTotals(), accounts) << c.name;
    EXPECT_EQ(itemTotals(), items) << c.name;
    EXPECT_TOTALS_KEPT(c.name);
    EXPECT_TRUE(rows("SELECT 1 FROM kv_account_day_recent UNION ALL SELECT 1 FROM kv_item_day_recent").empty())
        << c.name << ": the recent saves' sums are in the totals' tables after an open";
    EXPECT_TRUE(rows("SELECT 1 FROM kv_account_day_totals WHERE debit = 0 AND credit = 0 AND postings = 0").empty())
        << c.name;
    EXPECT_EQ(lastPercent, -1) << c.name << ": a small book is built without showing progress";
  }
}


// A book written before the totals were bounded over all days (or by another program) may hold a
// ledger whose days add up beyond what an integer holds: it still opens, and every balance and
// statement reads it (the sums go over to reals instead of failing with "integer overflow").
TEST_F(RunningTotals, ABookWhoseLedgerTotalsPassWhatAnIntegerHoldsStillReads) {
  selectBusiness(db_.businessUuid);
  const std::string cash = ledgerNamed("Cash in Hand"), capital = ledgerNamed("Capital");
  db::DatabaseModel::closeAll();
  {
    // Twelve days of ₹9,90,00,00,00,000 each, written by another program; the totals are built
    // again at the next open.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db::databasePath().c_str(), &raw), SQLITE_OK);
    std::string sql = "BEGIN;";
    for (int d = 0; d < 12; ++d) {
      const std::string date = std::to_string(test::localNoon(2025, 5, 1 + d));
      sql += "INSERT INTO txn_account_postings (txn_uuid, account_uuid, master_account_code, txn_date, debit_amount, "
             "credit_amount) VALUES ('huge-" + std::to_string(d) + "', '" + cash + "', 'ASST', " + date +
             ", 990000000000.0, 0.0), ('huge-" + std::to_string(d) + "', '" + capital + "', 'LBTS', " + date +
             ", 0.0, 990000000000.0);";
    }
    sql += "UPDATE kv_totals_info SET version = 0; COMMIT;";
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  db::RE_ZARIRAROdb().open();
  const std::int64_t now = test::localNoon(2026, 1, 1);
  const double expected = 12 * 990'000'000'000.0;
  EXPECT_NEAR(data::ledgerBalanceAsOn(cash, now), expected, expected * 1e-12);
  const auto all = data::ledgerBalancesAsOn(data::LedgerSet::all, now);
  ASSERT_TRUE(all.count(capital));
  EXPECT_NEAR(all.at(capital), expected, expected * 1e-12);
  EXPECT_NEAR(data::ledgerBalancesAsOn(data::LedgerSet::cashAndBank, now).at(cash), expected, expected * 1e-12);
  EXPECT_TRUE(data::PartyServices::getPartyListing().isSuccess);
  ReportService reports;
  for (const auto& [what, r] : {std::pair{"trial balance", reports.getTrialBalance(test::localNoon(2025, 4, 1), now)},
                                {"profit and loss", reports.getProfitLossReport(test::localNoon(2025, 4, 1), now)}}) {
    EXPECT_TRUE(r.isSuccess) << what << ": " << r.message;
    EXPECT_EQ(r.message.find("overflow"), std::string::npos) << what;
  }
  const auto sheet = reports.getBalanceSheetWithGroups(now);
  EXPECT_TRUE(sheet.isSuccess) << sheet.message;
  const auto exported = reports.getTrialBalanceExport(test::localNoon(2025, 4, 1), now);
  EXPECT_TRUE(exported.isSuccess) << exported.message;

  // The next write naming the ledger is refused, plainly: its totals are beyond the bound.
  Json v{{"module_type", "RCP"}, {"module_sub_type", "ROT"}, {"txn_number", "900"}, {"base_txn_number", 900},
         {"txn_date", now}, {"txn_amount", 10.0}, {"party_uuid", capital}, {"bank_details_uuid", cashAccount().first},
         {"bank_ledger_uuid", cash}, {"receipts_payments", Json::array()}};
  const auto refused = ReceiptPaymentService().generatePaymentReceipt(v);
  EXPECT_FALSE(refused.isSuccess);
  EXPECT_EQ(refused.message.rfind("The total of ", 0), 0u) << refused.message;
}

}  // namespace
}  // namespace kv::ledger
