// The day book of generated books of two businesses (every kind, with edits, voids and deletes,
// receipts and payments settling bills, contras and journals), over periods from one day to the
// whole book, whole and as its first documents, compared with what plain SQL over the stored rows
// says it must hold: the business's live documents of the period that are not orders, quotations
// or delivery challans and not voided, newest first (the later made first among documents of one
// moment), each with its postings in stored order and their accounts' names; one business keeps
// two decimal places, the other three. Every document balances to the unit, and the day book's
// totals are those of its documents' stored postings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/ledger/ledger_book.h"
#include "core/ledger/ledger_fixture.h"
#include "data/codes.h"
#include "db/database.h"
#include "reports/reports_controller.h"
#include "shell/formats.h"
#include "support/book_generator.h"

namespace kv::app::reports {
namespace {

using ledger::test::day;

// A document of the day book as plain SQL gives it.
struct Expected {
  std::int64_t id = 0, date = 0;
  CustomRow row;
};

std::vector<CustomRow> byPlainSql(const std::string& business, std::int64_t from, std::int64_t to, int places) {
  std::vector<Expected> documents;
  for (const Json& j : db::RE_ZARIRAROdb().queryRows(
           "SELECT id, txn_uuid, txn_number, txn_date, module_type, txn_amount, txn_status, is_deleted "
           "FROM txn_common_journal WHERE business_uuid = ?",
           {business})) {
    const auto date = asInteger(j["txn_date"]);
    const auto module = asText(j["module_type"]);
    const auto status = asText(j["txn_status"]);
    if (!date || *date < from || *date > to || !module || !status || *status == "TRVD") continue;
    if (*module == "SOR" || *module == "POR" || *module == "SDC" || *module == "SQU") continue;
    if (asInteger(j["is_deleted"]).value_or(0) != 0) continue;
    Expected e;
    e.id = j["id"].get<std::int64_t>();
    e.date = *date;
    e.row.date = formatDateMillis(*date, dayBookDateFormat).toStdString();
    e.row.txnNumber = asText(j["txn_number"]).value_or("");
    e.row.txnUuid = asText(j["txn_uuid"]).value_or("");
    e.row.moduleType = *module;
    if (const auto amount = asReal(j["txn_amount"])) e.row.amount = data::doubleString(*amount, places);
    for (const Json& p : db::RE_ZARIRAROdb().queryRows(
             "SELECT debit_amount, credit_amount, account_uuid FROM txn_account_postings WHERE txn_uuid = ? "
             "ORDER BY rowid",
             {e.row.txnUuid})) {
      e.row.debits.push_back(asReal(p["debit_amount"]).value_or(0));
      e.row.credits.push_back(asReal(p["credit_amount"]).value_or(0));
      const auto names =
          db::RE_ZARIRAROdb().queryRows("SELECT name FROM chart_of_accounts WHERE uuid = ?", {p["account_uuid"]});
      e.row.accountNames.push_back(names.empty() ? "" : asText(names[0]["name"]).value_or(""));
    }
    documents.push_back(std::move(e));
  }
  std::sort(documents.begin(), documents.end(),
            [](const Expected& a, const Expected& b) { return a.date != b.date ? a.date > b.date : a.id > b.id; });
  std::vector<CustomRow> rows;
  for (Expected& e : documents) rows.push_back(std::move(e.row));
  return rows;
}

class DayBookProperties : public ledger::test::TwoBusinessTest {};

TEST_F(DayBookProperties, EveryPeriodAgreesWithPlainSql) {
  struct Book {
    std::string business;
    int documents;
    std::uint32_t seed;
    int places;
  };
  const std::int64_t from = day(2024, 4, 1), to = day(2025, 4, 1);
  const Book books[] = {{db_.businessUuid, 150, 7, 2}, {db_.secondBusinessUuid, 80, 23, 3}};
  for (const Book& b : books) {
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", b.places}}, "business_uuid",
                                                             b.business, "setting_financial")});
    selectBusiness(b.business);
    const auto counts = kv::test::generateBook({b.documents, b.seed, from, to});
    EXPECT_GT(counts.voided, 0);
    EXPECT_GT(counts.deleted, 0);
  }
  // Rows the generator does not write: a kind the app does not make, a document without a kind.
  selectBusiness(db_.businessUuid);
  for (const auto& [uuid, kind] : {std::pair<std::string, Json>{"odd-kind", "XYZ"}, {"no-kind", nullptr}})
    ledger::test::LedgerBook::insert("txn_common_journal", {{"txn_uuid", uuid}, {"txn_number", uuid},
                                                            {"txn_date", day(2024, 9, 10)}, {"module_type", kind},
                                                            {"txn_status", "TRAP"}, {"is_deleted", 0},
                                                            {"business_uuid", db_.businessUuid}});

  struct Period {
    std::int64_t first, last;
  };
  const Period periods[] = {{from, to},
                            {day(2024, 9, 1), day(2024, 10, 1) - 1},
                            {day(2024, 9, 10), day(2024, 9, 11) - 1},
                            {day(2023, 1, 1), day(2023, 2, 1)}};
  std::size_t listed = 0;
  for (const Book& b : books) {
    selectBusiness(b.business);
    for (const Period& p : periods) {
      SCOPED_TRACE(b.business + " " + std::to_string(p.first) + ".." + std::to_string(p.last));
      const std::vector<CustomRow> expected = byPlainSql(b.business, p.first, p.last, b.places);
      const std::vector<CustomRow> whole = loadDayBook(p.first, p.last, b.places);
      ASSERT_EQ(whole.size(), expected.size());
      for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i], expected[i]) << expected[i].txnUuid;
      listed += whole.size();
      // Each document's debits equal its credits in the business's units, and the day book's
      // totals are those of the stored postings of its documents.
      const double scale = b.places == 3 ? 1000.0 : 100.0;
      std::int64_t debits = 0, credits = 0;
      for (const CustomRow& r : whole) {
        std::int64_t d = 0, c = 0;
        for (const double v : r.debits) d += std::llround(v * scale);
        for (const double v : r.credits) c += std::llround(v * scale);
        EXPECT_EQ(d, c) << r.txnUuid;
        debits += d;
        credits += c;
      }
      const Json sums = db::RE_ZARIRAROdb().queryRows(
          "SELECT CAST(ROUND(TOTAL(p.debit_amount) * ?4) AS INTEGER) AS d, CAST(ROUND(TOTAL(p.credit_amount) * ?4) AS "
          "INTEGER) AS c FROM txn_account_postings AS p JOIN txn_common_journal AS j ON j.txn_uuid = p.txn_uuid WHERE "
          "j.business_uuid = ?1 AND j.txn_date BETWEEN ?2 AND ?3 AND j.txn_status <> 'TRVD' AND COALESCE(j.is_deleted, "
          "0) = 0 AND j.module_type NOT IN ('SOR', 'POR', 'SDC', 'SQU')",
          {b.business, p.first, p.last, scale})[0];
      EXPECT_EQ(debits, asInteger(sums["d"]).value_or(-1));
      EXPECT_EQ(credits, asInteger(sums["c"]).value_or(-1));
      // The first documents are the start of the whole day book.
      for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{7}, kDayBookPage}) {
        const std::vector<CustomRow> first = loadDayBook(p.first, p.last, b.places, limit);
        ASSERT_EQ(first.size(), std::min(limit, expected.size())) << limit;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin())) << limit;
      }
    }
  }
  EXPECT_GT(listed, 150u);
}

}  // namespace
}  // namespace kv::app::reports
