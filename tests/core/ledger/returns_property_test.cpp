// Sale returns come back at the average cost of what came in before them, and returns to the
// supplier leave at the cost their goods came in at: a return that names its purchase invoice at
// that invoice's unit cost for up to the quantity it brought in (less what the returns before it
// that name it took), the rest (and a return that names
// none, or an invoice of another party, or one voided or deleted) at the average cost of what came
// in up to it, never more than it holds; however the stock-in before them and the named invoices
// are edited, deleted or voided afterwards. Over generated books of purchases, returns to the
// supplier, purchase credit notes, sales and sale returns on a few items, every live return's
// cost row equals what is computed here in plain SQL from the rows as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "data/codes.h"
#include "data/statements.h"
#include "db/database.h"
#include "db/records.h"
#include "ledger/transaction_service.h"
#include "ledger_fixture.h"
#include "statement_tree.h"
#include "support/document_generator.h"
#include "support/running_totals_check.h"

namespace kv::ledger {
namespace {

using data::TxnType;

// Every live sale return's row with the figures of its item as plain SQL gives them: what came in
// strictly before it (undated rows first), less what went back to the supplier; the item's
// purchase price; and what was bought in at any date (opening stock, purchases, purchase credit
// notes).
constexpr const char* kReturnsWithAverages = R"(
WITH live AS (
  SELECT m.*, m.rowid AS rid FROM txn_stock_movements AS m
  WHERE typeof(m.date) IN ('integer', 'null')
    AND COALESCE((SELECT MAX(j.is_deleted) FROM txn_common_journal AS j WHERE j.txn_uuid = m.txn_uuid), 0) = 0),
signed AS (
  SELECT live.*, CASE WHEN adj_type = 'INCR' THEN 1 WHEN module_type = 'PDN' THEN -1 ELSE 0 END AS sign FROM live)
SELECT r.txn_uuid, r.inventory_uuid, r.date, r.qty, r.unit_price, r.total_value,
  (SELECT TOTAL(b.sign * b.total_value) FROM signed AS b WHERE b.inventory_uuid = r.inventory_uuid
     AND (b.date IS NULL OR b.date < r.date)) AS before_value,
  (SELECT TOTAL(b.sign * b.qty) FROM signed AS b WHERE b.inventory_uuid = r.inventory_uuid
     AND (b.date IS NULL OR b.date < r.date)) AS before_qty,
  COALESCE((SELECT p.unit_price FROM inventory AS i JOIN inventory_sales_purchase_details AS p
     ON p.uuid = i.purchase_details_uuid WHERE i.uuid = r.inventory_uuid), 0) AS price,
  (SELECT TOTAL(a.total_value) FROM signed AS a WHERE a.inventory_uuid = r.inventory_uuid
     AND a.adj_type = 'INCR' AND a.module_type <> 'SCN') AS all_value,
  (SELECT TOTAL(a.qty) FROM signed AS a WHERE a.inventory_uuid = r.inventory_uuid
     AND a.adj_type = 'INCR' AND a.module_type <> 'SCN') AS all_qty
FROM signed AS r WHERE r.module_type = 'SCN' AND r.adj_type = 'INCR' AND r.date IS NOT NULL
ORDER BY r.date)";

// Every live return to the supplier's row with what came in up to it as plain SQL gives it: dated
// before it (undated rows first), and of its own moment all but the returns to the supplier stored
// after it; less what went back to the supplier.
constexpr const char* kSupplierReturnsWithAverages = R"(
WITH live AS (
  SELECT m.*, m.rowid AS rid FROM txn_stock_movements AS m
  WHERE typeof(m.date) IN ('integer', 'null')
    AND COALESCE((SELECT MAX(j.is_deleted) FROM txn_common_journal AS j WHERE j.txn_uuid = m.txn_uuid), 0) = 0),
signed AS (
  SELECT live.*, CASE WHEN adj_type = 'INCR' THEN 1 WHEN module_type = 'PDN' THEN -1 ELSE 0 END AS sign FROM live),
upto AS (
  SELECT r.rid AS of, b.* FROM signed AS r JOIN signed AS b ON b.inventory_uuid = r.inventory_uuid
  WHERE r.module_type = 'PDN' AND ((b.date IS NULL AND r.date IS NOT NULL) OR b.date < r.date
     OR (b.date IS r.date AND (b.module_type <> 'PDN' OR b.rid < r.rid))))
SELECT r.txn_uuid, r.inventory_uuid, r.date, r.rid, r.qty, r.unit_price, r.total_value,
  (SELECT TOTAL(u.sign * u.total_value) FROM upto AS u WHERE u.of = r.rid) AS before_value,
  (SELECT TOTAL(u.sign * u.qty) FROM upto AS u WHERE u.of = r.rid) AS before_qty
FROM signed AS r WHERE r.module_type = 'PDN')";

class ReturnsProperty : public test::LedgerTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ReturnsProperty, EveryReturnIsValuedAtWhatItsGoodsCameInAtAfterEdits) {
  const std::uint32_t seed = GetParam();
  kv::test::DocumentGenerator generator(seed);
  // Few items, so that documents meet on them; their opening stock is 400 days old, and some
  // documents come before it.
  generator.prepare(3, 2, 1);
  // Two items with no opening stock, one bought at a purchase price: their early returns have
  // nothing in before them.
  const std::string priced = addItem("Loose Part"), unpriced = addItem("Spare Part");
  data::executeMultipleWrites(
      {{"INSERT INTO inventory_sales_purchase_details (uuid, unit_price) VALUES (?, ?)", {"pd-" + priced, 42.5}},
       {"UPDATE inventory SET purchase_details_uuid = ? WHERE uuid = ?", {"pd-" + priced, priced}}});
  const std::pair<std::string, std::string> bare[] = {{priced, "Loose Part"}, {unpriced, "Spare Part"}};
  const TxnType kinds[] = {TxnType::purchaseInvoice, TxnType::saleCreditNote,     TxnType::saleInvoice,
                           TxnType::purchaseInvoice, TxnType::purchaseDebitNote,  TxnType::saleCreditNote,
                           TxnType::saleDelivery,    TxnType::purchaseCreditNote, TxnType::saleCreditNote};
  std::mt19937 rng(seed * 7919u + 1);
  const auto someDate = [&] {
    return test::kYear1 + std::uniform_int_distribution<std::int64_t>(0, test::kYear3 - test::kYear1 - 1)(rng);
  };
  struct Stored {
    kv::test::DocumentSpec spec;
    std::string uuid;
  };
  std::vector<Stored> stored;
  // The purchase invoice each return to the supplier names, when it is of the return's party.
  std::map<std::string, std::string> named;
  std::set<std::string> gone;  // invoices voided or deleted
  int naming = 0, otherParty = 0;
  // A return of the unpriced item before anything came in, kept as it is: valued by all the
  // item's stock-in, whatever the edits do to it, and the later returns by its value.
  {
    auto first = generator.next(TxnType::saleCreditNote, test::kYear1);
    first.paid.clear();
    first.lines.resize(1);
    first.lines[0].inventoryUuid = unpriced;
    first.lines[0].itemName = "Spare Part";
    kv::test::keepSound(first);
    const auto r = TransactionService().addTransaction(*kv::test::buildDocument(first));
    ASSERT_TRUE(r.isSuccess) << r.message;
  }
  // Makes the return to the supplier name a stored purchase invoice and send back some of its first
  // line's product; one in four names an invoice of another party. The invoice's uuid when it is
  // of the return's party.
  const auto nameAnInvoice = [&](kv::test::DocumentSpec& spec) -> std::optional<std::string> {
    std::vector<const Stored*> invoices;
    const auto& products = generator.products();
    for (const Stored& s : stored)
      if (s.spec.type == TxnType::purchaseInvoice && !s.spec.lines.empty() && s.spec.partyUuid &&
          s.spec.lines[0].inventoryUuid &&
          std::find(products.begin(), products.end(), *s.spec.lines[0].inventoryUuid) != products.end())
        invoices.push_back(&s);
    if (invoices.empty()) return std::nullopt;
    const Stored& invoice = *invoices[std::uniform_int_distribution<std::size_t>(0, invoices.size() - 1)(rng)];
    spec.withItems = true;
    spec.originalNumber = invoice.spec.number;
    spec.originalDate = invoice.spec.date;
    spec.lines.resize(1);
    spec.lines[0].inventoryUuid = invoice.spec.lines[0].inventoryUuid;
    spec.lines[0].itemName = invoice.spec.lines[0].itemName;
    spec.lines[0].qty =
        std::max(1.0, std::round(invoice.spec.lines[0].qty * std::uniform_real_distribution<double>(0.2, 1.5)(rng)));
    std::optional<std::string> names;
    const auto& vendors = generator.vendors();
    if (std::bernoulli_distribution(0.25)(rng) && vendors.size() > 1) {
      spec.partyUuid = vendors[0] == *invoice.spec.partyUuid ? vendors[1] : vendors[0];
      ++otherParty;
    } else {
      spec.partyUuid = invoice.spec.partyUuid;
      names = invoice.uuid;
      ++naming;
    }
    kv::test::keepSound(spec);
    return names;
  };
  for (int i = 0; i < 90; ++i) {
    auto spec = generator.next(kinds[i % std::size(kinds)], someDate());
    spec.paid.clear();
    // Most returns to the supplier name an earlier purchase invoice.
    std::optional<std::string> names;
    if (spec.type == TxnType::purchaseDebitNote && std::bernoulli_distribution(0.75)(rng)) names = nameAnInvoice(spec);
    if (!names && !spec.originalNumber && !spec.lines.empty() && spec.lines[0].inventoryUuid && i % 2 == 1) {
      const auto& [uuid, name] = bare[(i / 2) % 2];
      spec.lines[0].inventoryUuid = uuid;
      spec.lines[0].itemName = name;
      kv::test::keepSound(spec);
    }
    const auto r = TransactionService().addTransaction(*kv::test::buildDocument(spec));
    ASSERT_TRUE(r.isSuccess) << r.message;
    const Json uuid = db::RE_ZARIRAROdb().queryScalar(
        "SELECT txn_uuid FROM txn_common_journal WHERE module_type = ? AND txn_number = ? AND is_deleted = 0",
        {std::string(data::dbKey(spec.type)), spec.number});
    stored.push_back({spec, asText(uuid).value_or("")});
    if (names) named[stored.back().uuid] = *names;
  }
  // More returns to the supplier that name an invoice, some of them later edited, voided or deleted
  // with the rest.
  for (int i = 0; i < 8; ++i) {
    auto spec = generator.next(TxnType::purchaseDebitNote, someDate());
    spec.paid.clear();
    const auto names = nameAnInvoice(spec);
    const auto r = TransactionService().addTransaction(*kv::test::buildDocument(spec));
    ASSERT_TRUE(r.isSuccess) << r.message;
    const Json uuid = db::RE_ZARIRAROdb().queryScalar(
        "SELECT txn_uuid FROM txn_common_journal WHERE module_type = 'PDN' AND txn_number = ? AND is_deleted = 0",
        {spec.number});
    stored.push_back({spec, asText(uuid).value_or("")});
    if (names) named[stored.back().uuid] = *names;
  }
  // Two more that name one invoice, each of most of what it brought in: the later one finds less
  // of it left.
  {
    const auto first = std::find_if(stored.begin(), stored.end(), [&](const Stored& s) { return named.count(s.uuid) > 0; });
    ASSERT_NE(first, stored.end());
    const auto invoice = std::find_if(stored.begin(), stored.end(),
                                      [&](const Stored& s) { return s.uuid == named.at(first->uuid); });
    ASSERT_NE(invoice, stored.end());
    const kv::test::DocumentSpec bought = invoice->spec;
    const std::string invoiceUuid = invoice->uuid;
    for (int i = 0; i < 2; ++i) {
      auto spec = generator.next(TxnType::purchaseDebitNote, bought.date + (i + 1) * 3600000);
      spec.paid.clear();
      spec.withItems = true;
      spec.partyUuid = bought.partyUuid;
      spec.originalNumber = bought.number;
      spec.originalDate = bought.date;
      spec.lines.resize(1);
      spec.lines[0].inventoryUuid = bought.lines[0].inventoryUuid;
      spec.lines[0].itemName = bought.lines[0].itemName;
      spec.lines[0].qty = std::max(1.0, std::round(bought.lines[0].qty * 0.7));
      kv::test::keepSound(spec);
      const auto r = TransactionService().addTransaction(*kv::test::buildDocument(spec));
      ASSERT_TRUE(r.isSuccess) << r.message;
      const Json uuid = db::RE_ZARIRAROdb().queryScalar(
          "SELECT txn_uuid FROM txn_common_journal WHERE module_type = 'PDN' AND txn_number = ? AND is_deleted = 0",
          {spec.number});
      named[asText(uuid).value_or("")] = invoiceUuid;
    }
  }
  ASSERT_GT(naming, 2);
  ASSERT_GT(otherParty, 0);

  // Returns to the supplier of far more than came in, kept as they are while the stock-in before
  // them changes.
  for (const auto& [uuid, name] : bare) {
    auto spec = generator.next(TxnType::purchaseDebitNote, someDate());
    spec.paid.clear();
    spec.lines.resize(1);
    spec.lines[0].inventoryUuid = uuid;
    spec.lines[0].itemName = name;
    spec.lines[0].qty = 10000;
    spec.withItems = true;
    kv::test::keepSound(spec);
    const auto r = TransactionService().addTransaction(*kv::test::buildDocument(spec));
    ASSERT_TRUE(r.isSuccess) << r.message;
  }

  // Afterwards: documents edited (quantity, price and date), voided and deleted, in random order.
  int edited = 0, voided = 0, deleted = 0;
  for (int i = 0; i < 45 && !stored.empty(); ++i) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, stored.size() - 1)(rng);
    Stored& s = stored[at];
    const int what = std::uniform_int_distribution<int>(0, 3)(rng);
    if (what <= 1) {
      auto edit = s.spec;
      edit.txnUuid = s.uuid;
      edit.auditUuid = db::Txn_common_journal().select().txn_uuid().equals(s.uuid).toSingleOrDefault().audit_uuid;
      auto& line = edit.lines[0];
      line.qty = std::max(1.0, std::round(line.qty * std::uniform_real_distribution<double>(0.3, 2.5)(rng)));
      line.unitPrice = std::round(line.unitPrice * std::uniform_real_distribution<double>(0.5, 1.8)(rng) * 100) / 100;
      if (what == 1) edit.date = someDate();
      kv::test::keepSound(edit);
      const auto r = TransactionService().addTransaction(*kv::test::buildDocument(edit));
      ASSERT_TRUE(r.isSuccess) << "edit of " << edit.number << ": " << r.message;
      s.spec = edit;
      ++edited;
      continue;
    }
    const auto r = what == 2 ? TransactionService().voidTransaction(s.uuid) : TransactionService().deleteTransaction(s.uuid);
    ASSERT_TRUE(r.isSuccess) << r.message;
    ++(what == 2 ? voided : deleted);
    gone.insert(s.uuid);
    stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(at));
  }
  ASSERT_GT(edited, 5);
  ASSERT_GT(voided + deleted, 5);

  int returns = 0, fromBefore = 0;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(kReturnsWithAverages)) {
    const double qty = asReal(row["qty"]).value_or(0);
    const double beforeQty = asReal(row["before_qty"]).value_or(0), beforeValue = asReal(row["before_value"]).value_or(0);
    const double price = asReal(row["price"]).value_or(0);
    const double allQty = asReal(row["all_qty"]).value_or(0), allValue = asReal(row["all_value"]).value_or(0);
    const double unit = beforeQty > 0 ? beforeValue / beforeQty : price > 0 ? price : allQty > 0 ? allValue / allQty : 0;
    fromBefore += beforeQty > 0;
    ++returns;
    const double tolerance = 1e-6 * std::max(1.0, std::abs(unit * qty));
    EXPECT_NEAR(asReal(row["unit_price"]).value_or(-1), unit, tolerance) << asText(row["txn_uuid"]).value_or("");
    EXPECT_NEAR(asReal(row["total_value"]).value_or(-1), unit * qty, tolerance) << asText(row["txn_uuid"]).value_or("");
  }
  // The book holds returns valued both ways.
  EXPECT_GT(fromBefore, 3);
  EXPECT_GT(returns, fromBefore);

  // Returns to the supplier: of what their live named invoice brought in of the item, at its unit
  // cost; the rest at the average of what came in up to them, for no more units than that holds;
  // never more than that holds. What is left of the stock-in is never worth less than nothing.
  int toSupplier = 0, capped = 0, atInvoiceCost = 0, apartFromAverage = 0, shared = 0;
  const auto supplierReturns = db::RE_ZARIRAROdb().queryRows(kSupplierReturnsWithAverages);
  // The live invoice a return names, if any.
  const auto invoiceOf = [&](const Json& row) -> std::optional<std::string> {
    const auto invoice = named.find(asText(row["txn_uuid"]).value_or(""));
    if (invoice == named.end() || gone.count(invoice->second)) return std::nullopt;
    return invoice->second;
  };
  // Whether return `a` is valued before return `b`: undated first, then by date, then as stored.
  const auto before = [](const Json& a, const Json& b) {
    const auto da = asInteger(a["date"]), db = asInteger(b["date"]);
    if (!da || !db) return !da && db;
    return *da < *db || (*da == *db && asInteger(a["rid"]).value_or(0) < asInteger(b["rid"]).value_or(0));
  };
  for (const Json& row : supplierReturns) {
    const double qty = asReal(row["qty"]).value_or(0);
    const double beforeQty = asReal(row["before_qty"]).value_or(0), beforeValue = asReal(row["before_value"]).value_or(0);
    const std::string txn = asText(row["txn_uuid"]).value_or("");
    double lotQty = 0, lotValue = 0, used = 0;
    if (const auto invoice = invoiceOf(row)) {
      const auto lot = db::RE_ZARIRAROdb().queryRows(
          "SELECT TOTAL(qty) AS q, TOTAL(total_value) AS v FROM txn_stock_movements WHERE txn_uuid = ? AND"
          " inventory_uuid = ? AND module_type = 'PBL' AND adj_type = 'INCR'",
          {*invoice, row["inventory_uuid"]});
      lotQty = asReal(lot.at(0)["q"]).value_or(0);
      lotValue = asReal(lot.at(0)["v"]).value_or(0);
      // What the returns before it that name the same invoice took of it.
      for (const Json& other : supplierReturns)
        if (other["inventory_uuid"] == row["inventory_uuid"] && invoiceOf(other) == invoice && before(other, row))
          used += asReal(other["qty"]).value_or(0);
      shared += used > 0 && lotQty > 0;
    }
    const double average = beforeQty > 0 ? std::min(qty, beforeQty) * beforeValue / beforeQty : 0;
    double value = average;
    if (beforeQty > 0 && lotQty > used) {
      const double fromLot = std::min(qty, lotQty - used);
      value = fromLot * lotValue / lotQty + std::min(qty - fromLot, std::max(beforeQty - fromLot, 0.0)) * beforeValue / beforeQty;
      value = std::max(0.0, std::min(value, beforeValue));
      ++atInvoiceCost;
      apartFromAverage += std::abs(value - average) > 0.01;
    }
    ++toSupplier;
    capped += qty > beforeQty;
    const double tolerance = 1e-6 * std::max(1.0, std::abs(value));
    EXPECT_NEAR(asReal(row["total_value"]).value_or(-1), value, tolerance) << txn;
    EXPECT_NEAR(asReal(row["unit_price"]).value_or(-1), qty != 0 ? value / qty : 0, tolerance) << txn;
    EXPECT_LE(value, std::max(beforeValue, 0.0) + tolerance) << txn;
  }
  EXPECT_GT(toSupplier, 3);
  EXPECT_GT(capped, 0);
  EXPECT_GT(toSupplier, capped);
  EXPECT_GT(atInvoiceCost, 2);
  EXPECT_GT(apartFromAverage, 0);
  EXPECT_GT(shared, 0);
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT inventory_uuid, TOTAL(CASE WHEN adj_type = 'INCR' THEN total_value WHEN module_type = 'PDN' THEN"
           " -total_value END) AS v FROM txn_stock_movements AS m WHERE COALESCE((SELECT MAX(j.is_deleted) FROM"
           " txn_common_journal AS j WHERE j.txn_uuid = m.txn_uuid), 0) = 0 GROUP BY inventory_uuid"))
    EXPECT_GE(asReal(row["v"]).value_or(0), -1e-6) << asText(row["inventory_uuid"]).value_or("");
  // The running totals took every new value.
  EXPECT_EQ(kv::test::runningTotalsDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReturnsProperty, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace kv::ledger
