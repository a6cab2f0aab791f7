// The document listings of generated books of two businesses (every kind, with edits, voids and
// deletes), each compared with what plain SQL over the stored rows says it must hold: the live
// documents of the business and kind, newest first (the latest made first among documents of
// one moment), with their party's name, status, payment mode, due date and kind's values; the
// first screenful is the start of the whole listing; the maps of the listing are the same rows.
#include <gtest/gtest.h>

#include <map>

#include "db/database.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "platform/clock.h"
#include "statement_tree.h"
#include "support/book_generator.h"

namespace kv::ledger {
namespace {

using test::midnight;

// A row as plain SQL gives it, before the listing's rules.
struct Stored {
  std::string uuid;
  std::optional<std::string> number, party, gstin, status;
  std::int64_t date = 0, id = 0;
  std::optional<std::int64_t> due;
  std::optional<double> amount, balance;
  bool cash = false;
  bool paidLater = false;  // vouchers dated after now settle some of it
};

// What live vouchers dated after `now` settle on the document: not paid yet as on now.
double paidLater(const std::string& uuid, std::int64_t now) {
  double later = 0;
  for (const Json& r : db::RE_ZARIRAROdb().queryRows(
           "SELECT l.pay_amount AS amount, v.txn_date AS date, v.is_deleted AS deleted, v.txn_status AS status FROM"
           " txn_bank_payment_receipt_line AS l JOIN txn_common_journal AS v ON v.txn_uuid = l.pay_txn_uuid"
           " WHERE l.aganist_txn_uuid = ?",
           {uuid}))
    if (asInteger(r["date"]).value_or(0) > now && asInteger(r["deleted"]).value_or(0) == 0 &&
        asText(r["status"]).value_or("") != "TRVD")
      later += asReal(r["amount"]).value_or(0);
  return later;
}

std::vector<Stored> storedRows(const std::string& business, const std::string& module, std::int64_t now,
                               int* postDated) {
  std::vector<Stored> out;
  for (const Json& r : db::RE_ZARIRAROdb().queryRows(
           "SELECT id, txn_uuid, txn_number, txn_date, due_date, txn_amount, balance_due, txn_status, party_gstin,"
           " is_cash, party_uuid FROM txn_common_journal WHERE business_uuid = ? AND module_type = ?"
           " AND (is_deleted IS NULL OR is_deleted = 0)",
           {business, module})) {
    Stored s;
    s.id = r["id"].get<std::int64_t>();
    s.uuid = r["txn_uuid"].get<std::string>();
    s.number = asText(r["txn_number"]);
    s.date = r["txn_date"].get<std::int64_t>();
    s.due = asInteger(r["due_date"]);
    s.amount = asReal(r["txn_amount"]);
    s.balance = asReal(r["balance_due"]);
    // The listing's due is as on now, as the party's details count it.
    if (const double later = paidLater(s.uuid, now); s.balance && later != 0) {
      *s.balance += later;
      s.paidLater = true;
      ++*postDated;
    }
    s.status = asText(r["txn_status"]);
    s.gstin = asText(r["party_gstin"]);
    s.cash = asInteger(r["is_cash"]).value_or(0) == 1;
    // The party of the lowest id with the document's party uuid.
    const auto names = db::RE_ZARIRAROdb().queryRows("SELECT id, name FROM party WHERE uuid = ?", {r["party_uuid"]});
    std::int64_t lowest = 0;
    for (const Json& p : names)
      if (s.party == std::nullopt || p["id"].get<std::int64_t>() < lowest) {
        lowest = p["id"].get<std::int64_t>();
        s.party = asText(p["name"]);
      }
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const Stored& a, const Stored& b) {
    return a.date != b.date ? a.date > b.date : a.id > b.id;
  });
  return out;
}

// The first detail row's value of a document, by plain SQL.
Json firstDetail(const char* table, const char* column, const std::string& uuid) {
  const auto rows = db::RE_ZARIRAROdb().queryRows(
      std::string("SELECT ") + column + " AS v, id FROM " + table + " WHERE txn_uuid = ?", {uuid});
  const Json* first = nullptr;
  for (const Json& r : rows)
    if (!first || r["id"].get<std::int64_t>() < (*first)["id"].get<std::int64_t>()) first = &r;
  return first ? (*first)["v"] : Json();
}

class ListingProperties : public test::TwoBusinessTest {};

TEST_F(ListingProperties, EveryListingAgreesWithPlainSql) {
  // Within the books' years: some receipts and payments are dated after now.
  test::ClockAt clock(2025, 10, 15);
  struct Book {
    std::string business;
    int documents;
    std::uint32_t seed;
  };
  const Book books[] = {{db_.businessUuid, 140, 5}, {db_.secondBusinessUuid, 70, 17}};
  for (const auto& b : books) {
    selectBusiness(b.business);
    const auto counts = kv::test::generateBook({b.documents, b.seed, midnight(2024, 4, 1), midnight(2027, 4, 1)});
    EXPECT_GT(counts.voided, 0);
    EXPECT_GT(counts.deleted, 0);
  }
  const std::int64_t now = platform::nowMillis();
  const std::map<std::string, std::string> statuses{{"TRPP", "Partially Paid"}, {"TRAP", "Approved"}, {"TRPD", "Paid"}};
  int listed = 0, postDated = 0, laterStatuses = 0;
  for (const auto& b : books) {
    selectBusiness(b.business);
    for (const std::string module : {"INV", "SOR", "SQU", "SDC", "SCN", "SDN", "PBL", "POR", "PCN", "PDN", "EXP"}) {
      SCOPED_TRACE(module);
      const auto stored = storedRows(b.business, module, now, &postDated);
      const TransactionListing listing = TransactionService().listTransactions(module);
      ASSERT_EQ(listing.rows.size(), stored.size());
      EXPECT_EQ(listing.filters.empty(), stored.empty());
      listed += static_cast<int>(stored.size());
      for (size_t i = 0; i < stored.size(); ++i) {
        const Stored& s = stored[i];
        const CommonDisplayItems& r = listing.rows[i];
        SCOPED_TRACE(s.uuid);
        ASSERT_EQ(r.txn_uuid, s.uuid);
        EXPECT_EQ(r.txn_number, s.number);
        EXPECT_EQ(r.txn_date, s.date);
        EXPECT_EQ(r.party_name, s.party);
        EXPECT_EQ(r.total_amount, s.amount);
        ASSERT_EQ(r.balance_due.has_value(), s.balance.has_value());
        if (s.balance) {
          EXPECT_NEAR(*r.balance_due, *s.balance, 1e-6);
        }
        EXPECT_EQ(r.type, s.gstin && !s.gstin->empty() ? "B2B" : "B2C");
        std::string status;
        std::optional<std::int64_t> due;
        std::string mode = s.cash ? "Cash" : "Credit";
        if (module == "SOR" || module == "SQU" || module == "POR") {
          due = asInteger(firstDetail(module == "SOR"   ? "txn_sales_order"
                                      : module == "SQU" ? "txn_sales_quotation"
                                                        : "txn_purchase_order",
                                      module == "POR" ? "valid_till" : "expriy_date", s.uuid));
          status = due && *due < now ? "Expired" : "Approved";
          mode = "Amount";
        } else if (module == "SDC") {
          status = "Approved";
          mode = "Amount";
          EXPECT_EQ(r.delivery_type, asText(firstDetail("txn_sales_challan", "challan_type", s.uuid)));
        } else {
          const auto known = statuses.find(s.status.value_or(""));
          status = known != statuses.end() ? known->second : "";
          // Paid only by vouchers dated later: not paid yet, and the status says so.
          if (s.paidLater && (s.status == "TRPD" || s.status == "TRPP")) {
            status = *s.balance >= s.amount.value_or(0) - 0.0005 ? "Approved" : "Partially Paid";
            ++laterStatuses;
          }
          if (module == "INV" || module == "PBL") due = s.due ? s.due : std::optional<std::int64_t>(s.date);
        }
        if (s.status == "TRVD") status = "Void";
        EXPECT_EQ(r.txn_status, status);
        EXPECT_EQ(r.mode_of_payment, mode);
        EXPECT_EQ(r.due_date, due);
        if (module == "EXP") {
          EXPECT_EQ(r.is_gst, asInteger(firstDetail("txn_expense", "is_gst_expense", s.uuid)) == 1);
        }
        if (module == "SCN" || module == "SDN" || module == "PCN" || module == "PDN") {
          const char* table = module[0] == 'S' ? "txn_sales_credit_debit_note" : "txn_purchase_credit_debit_note";
          EXPECT_EQ(r.org_inv_no, asText(firstDetail(table, "orginal_inv_number", s.uuid)));
          EXPECT_EQ(r.org_inv_date, asInteger(firstDetail(table, "original_inv_date", s.uuid)));
        }
      }
      // The first screenful is the start of the listing; the maps are the same rows.
      for (const size_t limit : {size_t{0}, size_t{1}, size_t{7}, kListingFirstScreen}) {
        const auto first = TransactionService().listTransactions(module, limit);
        ASSERT_EQ(first.rows.size(), std::min(limit, stored.size())) << limit;
        for (size_t i = 0; i < first.rows.size(); ++i) EXPECT_EQ(first.rows[i].toMap(), listing.rows[i].toMap()) << limit;
        EXPECT_EQ(first.filters, first.rows.empty() ? std::vector<std::string>{} : listing.filters) << limit;
      }
      // Read a page at a time by the listing's keys, the rows are the listing's, in its order,
      // whatever the page's size; the other business's keys and a deleted document's give none.
      const auto keys = TransactionService().listingKeys(module);
      ASSERT_EQ(keys.size(), stored.size());
      for (const size_t page : {size_t{1}, size_t{7}, size_t{1000}}) {
        std::vector<CommonDisplayItems> paged;
        for (size_t from = 0; from < keys.size(); from += page) {
          const std::vector<std::int64_t> some(keys.begin() + static_cast<std::ptrdiff_t>(from),
                                               keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), from + page)));
          const auto read = TransactionService().listTransactionsByKeys(module, some);
          EXPECT_EQ(read.rows.size(), some.size());
          EXPECT_EQ(read.filters, read.rows.empty() ? std::vector<std::string>{} : listing.filters);
          paged.insert(paged.end(), read.rows.begin(), read.rows.end());
        }
        ASSERT_EQ(paged.size(), listing.rows.size()) << page;
        for (size_t i = 0; i < paged.size(); ++i) EXPECT_EQ(paged[i].toMap(), listing.rows[i].toMap()) << page << " " << i;
      }
      const auto others = db::RE_ZARIRAROdb().queryRows(
          "SELECT id FROM txn_common_journal WHERE module_type = ? AND (business_uuid <> ? OR is_deleted = 1)",
          {module, b.business});
      std::vector<std::int64_t> otherKeys;
      for (const Json& r : others) otherKeys.push_back(asInteger(r["id"]).value_or(0));
      EXPECT_TRUE(TransactionService().listTransactionsByKeys(module, otherKeys).rows.empty());
      const auto maps = TransactionService().getTransactionListing(module);
      ASSERT_EQ(maps.data["data"].size(), listing.rows.size());
      for (size_t i = 0; i < listing.rows.size(); ++i)
        EXPECT_EQ(CommonDisplayItems::fromMap(maps.data["data"][i]).toMap(), listing.rows[i].toMap());
      EXPECT_EQ(maps.data["filters"], Json(listing.filters));
    }
  }
  EXPECT_GT(listed, 100);
  EXPECT_GT(postDated, 0) << "no document with a receipt or payment dated after now";
  EXPECT_GT(laterStatuses, 0) << "no paid document whose voucher is dated after now";
}

}  // namespace
}  // namespace kv::ledger
