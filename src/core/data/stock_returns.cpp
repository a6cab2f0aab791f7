#include "data/stock_returns.h"

#include <algorithm>
#include <tuple>

#include "data/session.h"
#include "db/database.h"
#include "db/query.h"
#include "db/row_cursor.h"
#include "db/running_totals.h"

namespace kv::data {
namespace {

// The stock-in sums (value `v`, quantity `q`) of the movements `m` of one item (the first value)
// in one business (the second value) that are live and dated as a date range can hold.
std::string stockInSums() {
  const std::string sign = db::stockInSign("m");
  return "SELECT TOTAL(" + sign + " * m.total_value) AS v, TOTAL(" + sign + " * m.qty) AS q"
         " FROM txn_stock_movements AS m WHERE m.inventory_uuid = ? AND m.business_uuid = ? AND"
         " typeof(m.date) IN ('integer', 'null') AND " + liveMovement("m");
}

// The value of one unit a sale return of `item` dated `date` comes back at, in SQL, with its
// values in order.
std::pair<std::string, std::vector<Json>> returnedUnitSql(const std::string& item, const std::string& business,
                                                          std::int64_t date) {
  std::string sql =
      "(SELECT CASE WHEN s.q > 0 THEN s.v / s.q WHEN p.price > 0 THEN p.price WHEN a.q > 0 THEN a.v / a.q ELSE 0 END"
      " FROM (" + stockInSums() + " AND (m.date IS NULL OR m.date < ?)) AS s,"
      " (SELECT COALESCE((SELECT c.unit_price FROM inventory AS i JOIN inventory_sales_purchase_details AS c ON"
      " c.uuid = i.purchase_details_uuid WHERE i.uuid = ? AND i.business_uuid = ? LIMIT 1), 0) AS price) AS p,"
      " (" + boughtSums() + ") AS a)";
  return {std::move(sql), {item, business, date, item, business, item, business}};
}

// The uuid of the purchase invoice the return to the supplier of movement `r` names by its "Org.
// Inv No.", in SQL, with the business as its one value: the invoice of the return's party, live
// and not voided, whose number or vendor bill number is the one named. Of several (a supplier's
// numbers start again each year), the one of the named day (which the date field stores as its
// midnight, while an invoice keeps its time), else the one nearest the named date; without a
// named date, the latest not after the return, else the latest. None when the return names none
// or the invoice is not found.
std::string namedInvoiceOf(const std::string& r) {
  return "(SELECT i.txn_uuid FROM txn_purchase_credit_debit_note AS d JOIN txn_common_journal AS r ON r.txn_uuid ="
         " d.txn_uuid JOIN txn_common_journal AS i ON i.module_type = 'PBL' AND i.party_uuid = r.party_uuid"
         " LEFT JOIN txn_purchase_invoice AS b ON b.txn_uuid = i.txn_uuid"
         " WHERE d.txn_uuid = " + r + ".txn_uuid AND COALESCE(d.orginal_inv_number, '') <> '' AND"
         " (i.txn_number = d.orginal_inv_number OR b.vendor_bill_number = d.orginal_inv_number) AND " +
         db::liveInBusinessSql("i", "?") + " AND COALESCE(i.txn_status, '') <> 'TRVD'"
         " ORDER BY COALESCE(i.txn_date >= NULLIF(d.original_inv_date, 0) AND"
         " i.txn_date < d.original_inv_date + 86400000, 0) DESC, ABS(i.txn_date - NULLIF(d.original_inv_date, 0)),"
         " COALESCE(i.txn_date <= r.txn_date, 0) DESC, i.txn_date DESC LIMIT 1)";
}

// What the purchase invoice a return to the supplier (the row being updated) names brought in of
// the row's item (value `v`, quantity `q`), and how much of that quantity is left for this return
// (`lot`, at most its own): less what the returns to the supplier before it that name the same
// invoice took. In SQL, with its values in order.
std::pair<std::string, std::vector<Json>> namedInvoiceSums(const std::string& item, const std::string& business) {
  const std::string self = "txn_stock_movements";
  std::string sql =
      "SELECT a.v, a.q, CASE WHEN a.q > u.q THEN MIN(" + self + ".qty, a.q - u.q) ELSE 0 END AS lot FROM"
      " (SELECT TOTAL(l.total_value) AS v, TOTAL(l.qty) AS q FROM txn_stock_movements AS l WHERE l.inventory_uuid = ?"
      " AND l.business_uuid = ? AND l.module_type = 'PBL' AND l.adj_type = 'INCR' AND typeof(l.date) IN ('integer',"
      " 'null') AND " + liveMovement("l") + " AND l.txn_uuid = " + namedInvoiceOf(self) + ") AS a,"
      " (SELECT TOTAL(o.qty) AS q FROM txn_stock_movements AS o WHERE o.inventory_uuid = ? AND o.business_uuid = ?"
      " AND o.module_type = 'PDN' AND o.adj_type = 'DECR' AND typeof(o.date) IN ('integer', 'null') AND " +
      liveMovement("o") + " AND ((o.date IS NULL AND " + self + ".date IS NOT NULL) OR o.date < " + self +
      ".date OR (o.date IS " + self + ".date AND o.rowid < " + self + ".rowid)) AND " + namedInvoiceOf("o") + " = " +
      namedInvoiceOf(self) + ") AS u";
  return {std::move(sql), {item, business, business, item, business, business, business}};
}

// The value a return to the supplier (the row being updated) takes out, in SQL, with its values in
// order. Of the quantity its named invoice brought in and left for it (`n`), at that invoice's unit
// cost; the rest at the average cost of the stock-in up to it (`s`), for no more units than that
// stock-in holds beyond those; never more than the stock-in's value, and nothing when nothing came
// in. Up to it:
// what is dated before it (undated rows before every dated one), and of its own moment everything
// but the returns to the supplier stored after it, so that goods bought and sent back the same day
// go back at what they came in at.
std::pair<std::string, std::vector<Json>> supplierReturnValueSql(const std::string& item, const std::string& business) {
  const std::string self = "txn_stock_movements";
  auto [named, values] = namedInvoiceSums(item, business);
  std::string sql =
      "(SELECT CASE WHEN s.q <= 0 THEN 0 WHEN n.lot > 0 THEN MAX(0, MIN(n.lot * n.v / n.q + MIN(" + self +
      ".qty - n.lot, MAX(s.q - n.lot, 0)) * s.v / s.q, s.v)) ELSE MIN(" + self + ".qty, s.q) * s.v / s.q END"
      " FROM (" + stockInSums() +
      " AND ((m.date IS NULL AND " + self + ".date IS NOT NULL) OR m.date < " + self + ".date OR (m.date IS " + self +
      ".date AND (m.module_type <> 'PDN' OR m.rowid < " + self + ".rowid)))) AS s,"
      " (" + named + ") AS n)";
  std::vector<Json> args{item, business};
  args.insert(args.end(), values.begin(), values.end());
  return {std::move(sql), std::move(args)};
}

// The condition that names one return's row, and its values.
std::pair<std::string, std::vector<Json>> rowOf(const StockReturn& r, const std::string& business) {
  return {" WHERE txn_uuid = ? AND line_item_uuid IS ? AND inventory_uuid = ? AND module_type = ? AND adj_type = ?"
          " AND business_uuid = ?",
          {r.txn, r.line ? Json(*r.line) : Json(), r.item, r.toSupplier ? "PDN" : "SCN",
           r.toSupplier ? "DECR" : "INCR", business}};
}

}  // namespace

std::string boughtSums() {
  return "SELECT TOTAL(m.total_value) AS v, TOTAL(m.qty) AS q FROM txn_stock_movements AS m WHERE"
         " m.inventory_uuid = ? AND m.business_uuid = ? AND typeof(m.date) IN ('integer', 'null') AND"
         " m.adj_type = 'INCR' AND m.module_type <> 'SCN' AND " + liveMovement("m");
}

std::string liveMovement(const std::string& r) {
  return "NOT EXISTS (SELECT 1 FROM txn_common_journal AS j WHERE j.txn_uuid = COALESCE(" + r +
         ".txn_uuid, '') AND j.is_deleted = 1)";
}

void sortReturns(std::vector<StockReturn>& returns) {
  const auto key = [](const StockReturn& r) {
    // Of one moment, the sale returns first: a return to the supplier counts them.
    return std::make_tuple(r.date.has_value(), r.date.value_or(0), r.toSupplier, r.rowid == 0, r.rowid);
  };
  std::stable_sort(returns.begin(), returns.end(),
                   [&](const StockReturn& a, const StockReturn& b) { return key(a) < key(b); });
}

std::vector<SqlStatement> returnValueUpdates(const std::vector<StockReturn>& returns) {
  const std::string business = businessScope();
  std::vector<SqlStatement> out;
  out.reserve(returns.size() * 2);
  for (const StockReturn& r : returns) {
    auto [where, key] = rowOf(r, business);
    if (r.toSupplier) {
      auto [value, values] = supplierReturnValueSql(r.item, business);
      SqlStatement s{"UPDATE txn_stock_movements SET total_value = " + value + where, values};
      s.args.insert(s.args.end(), key.begin(), key.end());
      out.push_back(std::move(s));
      out.push_back({"UPDATE txn_stock_movements SET unit_price = CASE WHEN qty <> 0 THEN total_value / qty ELSE 0"
                     " END" + where,
                     key});
      continue;
    }
    if (!r.date) continue;  // an undated sale return keeps the value it was saved with
    auto [unit, values] = returnedUnitSql(r.item, business, *r.date);
    SqlStatement s{"UPDATE txn_stock_movements SET unit_price = " + unit + ", total_value = qty * " + unit + where, values};
    s.args.insert(s.args.end(), values.begin(), values.end());
    s.args.insert(s.args.end(), key.begin(), key.end());
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<StockReturn> storedReturnsOf(const std::string& item) {
  std::vector<StockReturn> out;
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT m.date, m.txn_uuid, m.line_item_uuid, m.module_type = 'PDN', m.rowid FROM txn_stock_movements"
                 " AS m WHERE m.inventory_uuid = ?1 AND m.business_uuid = ?2 AND ((m.module_type = 'SCN' AND"
                 " m.adj_type = 'INCR' AND typeof(m.date) = 'integer') OR (m.module_type = 'PDN' AND m.adj_type ="
                 " 'DECR' AND typeof(m.date) IN ('integer', 'null'))) AND " + liveMovement("m"),
                 {Json(item), Json(businessScope())}, [&](const db::RowCursor& row) {
                   StockReturn r;
                   if (!row.isNull(0)) r.date = row.fieldInteger(0);
                   r.txn = row.fieldText(1).value_or("");
                   r.line = row.isNull(2) ? std::nullopt : row.fieldText(2);
                   r.item = item;
                   r.toSupplier = row.fieldInteger(3).value_or(0) != 0;
                   r.rowid = row.fieldInteger(4).value_or(0);
                   out.push_back(std::move(r));
                 });
  sortReturns(out);
  return out;
}

}  // namespace kv::data
