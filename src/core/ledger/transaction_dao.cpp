#include "ledger/transaction_dao.h"

#include "data/gst_states.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>

#include "data/amounts.h"
#include "data/errors.h"
#include "data/posting_plan.h"
#include "data/session.h"
#include "db/database.h"
#include "db/query.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "db/value.h"
#include "ledger/ledger_support.h"
#include "ledger/master_data.h"
#include "ledger/numbering.h"
#include "ledger/postings.h"
#include "ledger/receipt_payment.h"
#include "ledger/settlement.h"
#include "ledger/stock.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/uuid.h"

namespace kv::ledger {
namespace {

using data::DataException;
using data::TxnType;

// The statement of a kind's detail row, read from the detail record's map: every column in
// table order, defaults for what the map does not carry, keys that are no column dropped. A new
// row is inserted from the record's values, an edited one updated by its document's uuid.
template <class R>
data::SqlStatement detailStatement(const Json& map, bool edited, const std::string& txnUuid) {
  const R row = R::fromMap(map);
  if (edited) return data::getUpdateQueryByField(row.toMap(), "txn_uuid", txnUuid, R::kTableName);
  return recordInsert(row);
}

data::SqlStatement detailStatement(std::string_view table, const Json& map, bool edited, const std::string& txnUuid) {
  if (table == db::Txn_sales_invoice::kTableName) return detailStatement<db::Txn_sales_invoice>(map, edited, txnUuid);
  if (table == db::Txn_sales_order::kTableName) return detailStatement<db::Txn_sales_order>(map, edited, txnUuid);
  if (table == db::Txn_sales_quotation::kTableName) return detailStatement<db::Txn_sales_quotation>(map, edited, txnUuid);
  if (table == db::Txn_sales_challan::kTableName) return detailStatement<db::Txn_sales_challan>(map, edited, txnUuid);
  if (table == db::Txn_sales_credit_debit_note::kTableName)
    return detailStatement<db::Txn_sales_credit_debit_note>(map, edited, txnUuid);
  if (table == db::Txn_purchase_invoice::kTableName)
    return detailStatement<db::Txn_purchase_invoice>(map, edited, txnUuid);
  if (table == db::Txn_purchase_order::kTableName) return detailStatement<db::Txn_purchase_order>(map, edited, txnUuid);
  if (table == db::Txn_purchase_credit_debit_note::kTableName)
    return detailStatement<db::Txn_purchase_credit_debit_note>(map, edited, txnUuid);
  if (table == db::Txn_expense::kTableName) return detailStatement<db::Txn_expense>(map, edited, txnUuid);
  throw DataException("Unknown document detail " + std::string(table));
}

bool isNote(TxnType t) {
  return t == TxnType::saleCreditNote || t == TxnType::saleDebitNote || t == TxnType::purchaseCreditNote ||
         t == TxnType::purchaseDebitNote;
}

bool postsLedger(TxnType t) {
  return t != TxnType::saleOrder && t != TxnType::saleQuotation && t != TxnType::saleDelivery &&
         t != TxnType::purchaseOrder;
}

bool movesStock(TxnType t) {
  return t != TxnType::saleOrder && t != TxnType::saleQuotation && t != TxnType::purchaseOrder &&
         t != TxnType::expense;
}

// Receipts are made on the kinds whose postings debit the party; payments on the others.
bool receivesMoney(TxnType t) {
  return t == TxnType::saleInvoice || t == TxnType::saleDebitNote || t == TxnType::purchaseDebitNote;
}

// The column names of a table's records, in the order db::columnValues gives their values.
template <class R>
std::vector<std::string> columnNames() {
  std::vector<std::string> names;
  const Json map = R().toMap();
  for (auto it = map.begin(); it != map.end(); ++it) names.push_back(it.key());
  return names;
}

}  // namespace

std::optional<std::string_view> detailTableOf(TxnType type) {
  switch (type) {
    case TxnType::saleInvoice: return db::Txn_sales_invoice::kTableName;
    case TxnType::saleOrder: return db::Txn_sales_order::kTableName;
    case TxnType::saleQuotation: return db::Txn_sales_quotation::kTableName;
    case TxnType::saleDelivery: return db::Txn_sales_challan::kTableName;
    case TxnType::saleCreditNote:
    case TxnType::saleDebitNote: return db::Txn_sales_credit_debit_note::kTableName;
    case TxnType::purchaseInvoice: return db::Txn_purchase_invoice::kTableName;
    case TxnType::purchaseOrder: return db::Txn_purchase_order::kTableName;
    case TxnType::purchaseCreditNote:
    case TxnType::purchaseDebitNote: return db::Txn_purchase_credit_debit_note::kTableName;
    case TxnType::expense: return db::Txn_expense::kTableName;
    default: return std::nullopt;
  }
}

db::Txn_common_line_item lineRecord(const data::CommonLineItems& line) {
  db::Txn_common_line_item r;  // the defaults set
  const auto put = [](auto& field, const auto& value) {
    if (value) field = *value;
  };
  const auto code = [](auto& field, const auto& value, auto text) {
    if (value) field = std::string(text(*value));
  };
  put(r.uuid, line.uuid);
  put(r.txn_uuid, line.txn_uuid);
  put(r.barcode, line.barcode);
  put(r.inventory_uuid, line.inventory_uuid);
  put(r.description, line.description);
  put(r.unit_price, line.unit_price);
  put(r.account_uuid, line.account_uuid);
  code(r.tax_type, line.tax_type, [](data::TaxType t) { return data::taxTypeCode(t); });
  put(r.qty, line.qty);
  put(r.free_qty, line.free_qty);
  put(r.expense_item_type, line.expense_item_type);
  put(r.expense_type_uuid, line.expense_type_uuid);
  put(r.discount_value, line.discount_value);
  code(r.discount_type, line.discount_type, [](data::FlatPercentageOptions o) { return data::flatPercentCode(o); });
  put(r.freight_unit_charge, line.freight_unit_charge);
  put(r.delivery_unit_charge, line.delivery_unit_charge);
  put(r.gst_rate, line.gst_rate);
  put(r.gst_rate_uuid, line.gst_rate_uuid);
  put(r.cess, line.cess);
  code(r.cess_type, line.cess_type, [](data::FlatPercentageOptions o) { return data::flatPercentCode(o); });
  put(r.add_cess, line.add_cess);
  code(r.itc_eligibility, line.itc_eligibility,
       [](data::ItcClaimedOptions o) { return data::ItcClaimedOptionsFunction::title(o); });
  put(r.itc_claim_value, line.itc_claim_value);
  put(r.total_itc_claimed, line.total_itc_claimed);
  put(r.subtotal, line.subtotal);
  put(r.gst_amount, line.gst_amount);
  put(r.total_freight_amount, line.total_freight_amount);
  put(r.total_delivery_amount, line.total_delivery_amount);
  put(r.total_discount_amount, line.total_discount_amount);
  put(r.total_cess_amount, line.total_cess_amount);
  put(r.taxable_amount, line.taxable_amount);
  put(r.total_amount, line.total_amount);
  put(r.unit_uuid, line.unit_uuid);
  return r;
}

db::Txn_common_journal headerRecord(const data::CommonJournal& header) {
  db::Txn_common_journal r;  // the defaults set
  const auto put = [](auto& field, const auto& value) {
    if (value) field = *value;
  };
  const auto flag = [](const std::optional<bool>& value) -> std::int64_t { return value.value_or(false) ? 1 : 0; };
  put(r.txn_uuid, header.txn_uuid);
  put(r.audit_uuid, header.audit_uuid);
  put(r.txn_number, header.txn_number);
  put(r.base_txn_number, header.base_txn_number);
  put(r.total_taxable_amount, header.total_taxable_amount);
  r.txn_date = header.txn_date;
  r.is_cash = flag(header.is_cash);
  put(r.module_type, header.module_type);
  put(r.module_sub_type, header.module_sub_type);
  put(r.party_uuid, header.party_uuid);
  put(r.due_date, header.due_date);
  put(r.payment_term_uuid, header.payment_term_uuid);
  put(r.company_gstin, header.company_gstin);
  put(r.party_gstin, header.party_gstin);
  put(r.party_phone, header.party_phone);
  put(r.party_pan, header.party_pan);
  put(r.place_of_supply, header.place_of_supply);
  r.is_tax_details = flag(header.is_tax_details);
  r.is_reverse_charge = flag(header.is_reverse_charge);
  if (header.txn_discount_type) r.txn_discount_type = std::string(data::flatPercentCode(*header.txn_discount_type));
  put(r.txn_discount_value, header.txn_discount_value);
  put(r.txn_discount_amount, header.txn_discount_amount);
  put(r.round_off, header.round_off);
  put(r.txn_amount, header.txn_amount);
  put(r.balance_due, header.balance_due);
  put(r.ship_add_uuid, header.ship_add_uuid);
  put(r.notes, header.notes);
  put(r.bank_details_uuid, header.bank_details_uuid);
  put(r.total_itc_claimed, header.total_itc_claimed);
  put(r.total_qty, header.total_qty);
  put(r.total_tax_amount, header.total_tax_amount);
  put(r.total_reverse_charge, header.total_reverse_charge);
  put(r.total_cess_amount, header.total_cess_amount);
  put(r.sub_total, header.sub_total);
  put(r.total_discount, header.total_discount);
  put(r.txn_status, header.txn_status);
  put(r.other_charge, header.other_charge);
  if (header.is_igst) r.is_igst = flag(header.is_igst);
  return r;
}

namespace {
// The first column of the first row: none without a row.
std::optional<std::optional<std::string>> firstText(const std::string& sql, Json key) {
  std::optional<std::optional<std::string>> first;
  db::forEachRow(db::RE_ZARIRAROdb(), sql, {std::move(key)}, [&](const db::RowCursor& row) { first.emplace(row.fieldText(0)); });
  return first;
}
}  // namespace

std::optional<std::optional<std::string>> businessState() {
  // The GSTIN's state first: a registered business is in the state its GSTIN names.
  if (const auto business = data::businessGstState(); business && data::businessIsRegistered()) return {{business->name}};
  // Only the one name is read (every save asks this).
  static const std::string addressSql =
      "SELECT state FROM " + std::string(db::Address_detail::kTableName) + " WHERE uuid = ? LIMIT 1";
  return firstText(addressSql, data::selectedBusiness().address_uuid.value_or(""));
}

int isIgst(const std::optional<std::int64_t>& placeOfSupply) {
  if (!placeOfSupply) return 0;
  const auto place = data::stateWithId(*placeOfSupply);
  if (!place) throw DataException("The place of supply is not a known state");
  const auto own = data::businessGstState();
  platform::debugLog("Business State : " + (own ? own->name : std::string()) + "  Party State : " + place->name);
  // A business whose state is not known cannot tell one state from another: within the state.
  if (!own) return 0;
  return own->id != place->id ? 1 : 0;
}

std::optional<std::int64_t> originalPlaceOfSupply(TxnType noteType, const std::string& number,
                                                  const std::string& partyUuid) {
  if (!isNote(noteType) || number.empty() || partyUuid.empty()) return std::nullopt;
  // The invoice as the lists show it: live in the selected business (a document this program
  // writes always carries its deleted flag).
  static const std::string saleSql =
      "SELECT place_of_supply FROM txn_common_journal WHERE module_type = 'INV' AND txn_number = ?1"
      " AND party_uuid = ?2 AND " + db::liveInBusinessSql({}, "?3") +
      " AND COALESCE(txn_status, '') <> 'TRVD' AND place_of_supply IS NOT NULL ORDER BY txn_date DESC LIMIT 1";
  static const std::string purchaseSql =
      "SELECT j.place_of_supply FROM txn_common_journal AS j LEFT JOIN txn_purchase_invoice AS b"
      " ON b.txn_uuid = j.txn_uuid WHERE j.module_type = 'PBL' AND (j.txn_number = ?1 OR b.vendor_bill_number = ?1)"
      " AND j.party_uuid = ?2 AND " + db::liveInBusinessSql("j", "?3") +
      " AND COALESCE(j.txn_status, '') <> 'TRVD' AND j.place_of_supply IS NOT NULL ORDER BY j.txn_date DESC LIMIT 1";
  std::optional<std::int64_t> original;
  db::forEachRow(db::RE_ZARIRAROdb(), data::isSaleType(noteType) ? saleSql : purchaseSql,
                 {number, partyUuid, data::businessScope()},
                 [&](const db::RowCursor& row) { original = row.fieldInteger(0); });
  if (original && !data::stateWithId(*original)) return std::nullopt;
  return original;
}

namespace {
// The place of supply the law gives the document (see decideTaxType).
std::optional<std::int64_t> placeOfSupplyOf(const data::TransactionDetail& record, const db::Txn_common_journal& header) {
  const TxnType type = record.txnType;
  // A note that names a stored invoice of its party supplies where that invoice did.
  if (isNote(type) && hasText(header.party_uuid)) {
    const Json detail = *record.detailMap();
    const auto number = detail.contains("orginal_inv_number") ? asText(detail["orginal_inv_number"]) : std::nullopt;
    if (hasText(number))
      if (const auto original = originalPlaceOfSupply(type, *number, *header.party_uuid)) return original;
  }
  if (header.place_of_supply) return header.place_of_supply;
  // The recipient's state: a registered party's GSTIN state, an unregistered buyer's ship-to
  // address when one is chosen, else the party's address.
  std::optional<std::string> gstin = header.party_gstin, addressState;
  if (hasText(header.party_uuid)) {
    static const std::string partySql =
        "SELECT p.gstin, a.state FROM party AS p LEFT JOIN address_details AS a ON a.uuid = p.address_uuid"
        " WHERE p.uuid = ? LIMIT 1";
    db::forEachRow(db::RE_ZARIRAROdb(), partySql, {*header.party_uuid}, [&](const db::RowCursor& row) {
      if (!hasText(gstin)) gstin = row.fieldText(0);
      addressState = row.fieldText(1);
    });
  }
  if (hasText(gstin))
    if (const auto state = data::stateOfGstin(*gstin)) return state->id;
  if (data::isSaleType(type) && hasText(header.ship_add_uuid)) {
    const auto shipTo = firstText("SELECT state FROM address_details WHERE uuid = ? LIMIT 1", *header.ship_add_uuid);
    if (shipTo && *shipTo)
      if (const auto state = data::stateNamed(**shipTo)) return state->id;
  }
  if (addressState)
    if (const auto state = data::stateNamed(*addressState)) return state->id;
  // Nothing tells another state: the business's own, shown as chosen.
  if (const auto own = data::businessGstState()) return own->id;
  return std::nullopt;
}
}  // namespace

namespace {

using Statements = std::vector<data::SqlStatement>;

template <class List>
void append(Statements& list, List&& more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A party named on the document and not stored yet: its ledger and code, which the vouchers made
// with the document name too (none for a stored party).
struct NewParty {
  std::optional<std::string> ledger, code;
};

// The statements of a party named on the document and not stored yet; the header then names it.
NewParty addNewParty(const data::TransactionDetail& record, const std::string& module, db::Txn_common_journal& header,
                     Statements& list) {
  NewParty made;
  if (header.party_uuid) return made;
  Json headerMap = record.txnCommonJournal.toMap();
  headerMap["module_type"] = module;
  auto party = master::partyFromHeader(headerMap);
  append(list, party.sql);
  header.party_uuid = party.uuid;
  made.ledger = party.ledgerUuid;
  made.code = party.masterCode;
  return made;
}

// The vendor's bank details. Complete details are stored; incomplete ones of a stored row only
// detach the document from that row, which other documents may share.
void addBankDetails(const data::TransactionDetail& record, db::Txn_common_journal& header, Statements& list) {
  if (!record.bankDetails) return;
  auto bank = db::Global_bank_detail::fromMap(record.bankDetails->toMap());
  const bool complete = bank.bank_name && bank.account_holder_name && bank.account_number && bank.ifsc_code;
  if (!bank.uuid) {
    if (complete) {
      bank.uuid = platform::uuidV1();
      list.push_back(data::getInsertQuery(db::Global_bank_detail::kTableName, bank.toMap()));
      header.bank_details_uuid = bank.uuid;
    }
  } else if (complete) {
    list.push_back(data::getUpdateQueryByField(bank.toMap(), "uuid", *bank.uuid, db::Global_bank_detail::kTableName));
    header.bank_details_uuid = bank.uuid;
  } else {
    header.bank_details_uuid = "";
  }
}

// What the document names is the selected business's: its party and its lines' items, expense
// types and ledgers (items and parties made in this batch aside).
void requireNamesOfSelectedBusiness(const data::TransactionDetail& record, const db::Txn_common_journal& header,
                                    const NewParty& party) {
  if (!party.ledger && hasText(header.party_uuid)) requireOfSelectedBusiness(db::Party::kTableName, *header.party_uuid, "party");
  // One read per table for all the lines; the lines' own texts, not copies.
  const auto view = [](const std::optional<std::string>& uuid) { return uuid ? std::string_view(*uuid) : std::string_view(); };
  std::vector<std::string_view> items, expenseTypes, accounts;
  for (auto* names : {&items, &expenseTypes, &accounts}) names->reserve(record.txnCommonLineItems.size());
  for (const auto& line : record.txnCommonLineItems) {
    items.push_back(view(line.inventory_uuid));
    expenseTypes.push_back(view(line.expense_type_uuid));
    accounts.push_back(view(line.account_uuid));
  }
  requireAllOfSelectedBusiness(db::Inventory::kTableName, items, "item");
  requireAllOfSelectedBusiness(db::Txn_expense_type::kTableName, expenseTypes, "expense type");
  requireAllOfSelectedBusiness(db::Chart_of_account::kTableName, accounts, "account");
}

// The amounts received or paid with the document against its own. An edited document owes its
// new amount less what vouchers in force settled on it (and what is received with this save); it
// cannot fall below what was settled. What is received or paid is within what the books hold and
// never exceeds the document's amount, whoever saves it: the editor's own check, for every caller.
void settleAmounts(const data::TransactionDetail& record, TxnType type, bool edited, db::Txn_common_journal& header) {
  double received = 0;
  for (const auto& r : record.receipts) received += r.amount;
  const double amount = header.txn_amount.value_or(0.0);
  // Only a discount takes a document below nothing: said as such, not as a balance due.
  if (atDecimalPlaces(amount) < 0) throw Refusal(std::string(data::kDiscountBeyondAmount));
  bool settledBefore = false;
  if (edited) {
    const Json settled = db::RE_ZARIRAROdb().queryScalar(
        "SELECT TOTAL(l.pay_amount) FROM txn_bank_payment_receipt_line AS l"
        " INNER JOIN txn_common_journal AS v ON v.txn_uuid = l.pay_txn_uuid"
        " WHERE l.aganist_txn_uuid = ? AND COALESCE(v.is_deleted, 0) = 0 AND COALESCE(v.txn_status, '') <> 'TRVD'",
        {*header.txn_uuid});
    const double before = asReal(settled).value_or(0.0);
    auto stored = db::Txn_common_journal().select().txn_uuid().equals(*header.txn_uuid).toSingle();
    if (!isZeroAtDecimalPlaces(before) && stored && stored->txn_status != "TRVD") {
      settledBefore = true;
      const double balance = atDecimalPlaces(amount - before - received);
      if (balance < 0)
        throw Refusal(receivesMoney(type) ? "The amount cannot be less than what was already received"
                                                : "The amount cannot be less than what was already paid");
      header.balance_due = balance;
      header.txn_status = statusAfterGiveBack(balance, amount);
    }
  }
  // (The document's lines and its own amounts are checked as they are written.)
  for (const auto& r : record.receipts)
    data::requireHoldable(r.amount, receivesMoney(type) ? "The amount received" : "The amount paid");
  if (!settledBefore && (atDecimalPlaces(amount - received) < 0 || atDecimalPlaces(header.balance_due.value_or(0.0)) < 0))
    throw Refusal("Balance due cannot be negative");
}

// The place of supply and IGST against CGST and SGST. A stored document whose place of supply is
// the one it was stored with keeps the tax type it was stored with, whatever changed in the
// business's settings since; otherwise the place is the recipient's (placeOfSupplyOf) and the tax
// type follows it.
void decideTaxType(const data::TransactionDetail& record, bool edited, db::Txn_common_journal& header) {
  if (edited) {
    static const std::string storedSql = "SELECT place_of_supply, is_igst FROM txn_common_journal WHERE txn_uuid = ? LIMIT 1";
    bool found = false;
    std::optional<std::int64_t> place, igst;
    db::forEachRow(db::RE_ZARIRAROdb(), storedSql, {*header.txn_uuid}, [&](const db::RowCursor& row) {
      found = true;
      place = row.fieldInteger(0);
      igst = row.fieldInteger(1);
    });
    if (found && igst && place == header.place_of_supply) {
      header.is_igst = *igst != 0 ? 1 : 0;
      return;
    }
  }
  header.place_of_supply = placeOfSupplyOf(record, header);
  header.is_igst = isIgst(header.place_of_supply);
}

// The header's tax, taxable amount, credit claimed and round-off as the document's postings make
// them, at `places`: the round-off also takes whatever the document's amount leaves to the
// postings, so the header says what the Round Off ledger gets. (A document priced by the editor
// leaves nothing: it was priced by the same plan.)
void headerAsPosted(const std::vector<data::CommonLineItems>& items, TxnType type, int places,
                    db::Txn_common_journal& header) {
  data::PlanDocument document;
  document.type = type;
  document.reverseCharge = header.is_reverse_charge == 1;
  document.igst = header.is_igst != 0;
  document.amount = header.txn_amount.value_or(0);
  document.otherCharge = header.other_charge.value_or(0);
  document.discount = header.txn_discount_amount.value_or(0);
  document.roundOff = header.round_off.value_or(0);
  document.lines.reserve(items.size());
  for (const auto& line : items) document.lines.push_back(data::planLine(line));
  data::PostingPlan plan;
  try {
    plan = data::planPostings(document, places);
  } catch (const Refusal&) {
    return;  // an amount beyond what the books hold, refused below with its own message
  }
  const auto amount = [places](std::int64_t units) { return data::amountOfUnits(units, places); };
  // Lines worth something that come to nothing at the business's places would leave the books
  // without a word (0.18 at no decimal places): refused, the document is not written.
  double worth = document.otherCharge - document.discount;
  for (const auto& line : document.lines) worth += line.total;
  if (plan.total == 0 && data::roundToDecimalPlaces(worth, 6) != 0) {
    std::string shown = data::doubleString(worth, 6);
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    throw Refusal("The total is 0 at " + std::to_string(places) +
                  " decimal places, while the items come to " + shown);
  }
  header.round_off = amount(plan.roundOff);
  header.total_tax_amount = amount(plan.tax());
  header.total_cess_amount = amount(plan.cess);
  header.total_itc_claimed = amount(plan.claimed);
  header.total_taxable_amount = amount(plan.taxable);
  header.total_reverse_charge = document.reverseCharge ? amount(plan.tax()) : 0.0;
  if (header.txn_discount_amount) header.txn_discount_amount = amount(plan.discount);
  if (header.other_charge) header.other_charge = amount(plan.otherCharge);
}

// The kind's detail row; true when the document moves stock by it (a note does only when it is
// made with items).
bool addDetailRow(const data::TransactionDetail& record, TxnType type, std::string_view table, bool edited,
                  const std::string& txnUuid, Statements& list) {
  Json detail = *record.detailMap();
  bool stockSwitch = true;
  if (isNote(type)) {
    if (!detail.contains("is_with_item") || detail["is_with_item"].is_null())
      throw DataException("The note does not say whether it is made with items");
    stockSwitch = asInteger(detail["is_with_item"]) == 1;
  }
  if (type == TxnType::expense) {
    const bool gst = detail.contains("is_gst_expense") && (detail["is_gst_expense"] == true || detail["is_gst_expense"] == 1);
    detail = Json{{"txn_uuid", txnUuid}, {"is_gst_expense", gst ? 1 : 0}};
  }
  detail["txn_uuid"] = txnUuid;
  list.push_back(detailStatement(table, detail, edited, txnUuid));
  return stockSwitch;
}

// The lines, written anew, each within what the books hold; items named on a line and not stored
// yet are made with it. Returns the lines' rows.
std::vector<db::Txn_common_line_item> addLines(const std::vector<data::CommonLineItems>& items, TxnType type,
                                               const std::string& module, const std::string& txnUuid, Statements& list) {
  list.push_back(data::getDeleteQueryByField("txn_uuid", txnUuid, db::Txn_common_line_item::kTableName));
  std::vector<db::Txn_common_line_item> lines;
  lines.reserve(items.size());
  std::set<std::string> issuedCodes;
  for (const auto& line : items) {
    auto lineRow = lineRecord(line);
    lineRow.uuid = platform::uuidV1();
    lineRow.txn_uuid = txnUuid;
    if (!lineRow.inventory_uuid && (type != TxnType::expense || lineRow.expense_item_type == "Service")) {
      auto item = master::itemFromLine(line.toMap(), module, issuedCodes);
      append(list, item.sql);
      lineRow.inventory_uuid = item.uuid;
    }
    list.push_back(recordInsert(lineRow));
    static const std::vector<std::string> lineColumns = columnNames<db::Txn_common_line_item>();
    data::requireHoldableColumns(list.back().args, lineColumns, "A line's amount");
    lines.push_back(std::move(lineRow));
  }
  return lines;
}

// The lines with no input tax credit claimed (none when no line claims any).
std::vector<data::CommonLineItems> withoutInputCredit(const std::vector<data::CommonLineItems>& lines) {
  const auto claims = [](const data::CommonLineItems& l) {
    return (l.itc_claim_value && *l.itc_claim_value != 0) || (l.total_itc_claimed && *l.total_itc_claimed != 0) ||
           data::claimsInputTaxCredit(l.itc_eligibility);
  };
  if (std::none_of(lines.begin(), lines.end(), claims)) return {};
  std::vector<data::CommonLineItems> out = lines;
  for (auto& line : out) {
    if (!claims(line)) continue;
    line.itc_eligibility = data::ItcClaimedOptions::inEligible;
    line.itc_claim_value = 0.0;
    line.total_itc_claimed = 0.0;
  }
  return out;
}

// One voucher per amount received or paid with the document.
void addVouchers(const data::TransactionDetail& record, TxnType type, const db::Txn_common_journal& header,
                 const NewParty& party, Statements& list) {
  const bool receipt = receivesMoney(type);
  const std::string voucherModule = receipt ? "RCP" : "PMT";
  const auto numbers = SeriesSettingService().generateMultipleTxnNumber(
      voucherModule, static_cast<int>(record.receipts.size()), header.txn_date.value_or(platform::nowMillis()));
  const Json headerRow = record.receipts.empty() ? Json() : header.toMap();
  for (std::size_t i = 0; i < record.receipts.size(); ++i) {
    const auto& paid = record.receipts[i];
    Json voucher = Json::object();
    voucher["receipts_payments"] = Json::array({Json{{"txn_common_journal", headerRow}, {"amount", paid.amount}}});
    voucher["module_type"] = voucherModule;
    voucher["txn_date"] = db::fieldJson(header.txn_date);
    voucher["txn_number"] = numbers[i].number;
    voucher["adjustment_amount"] = 0;
    voucher["txn_amount"] = paid.amount;
    voucher["company_gstin"] = db::fieldJson(header.company_gstin);
    voucher["party_ledger_uuid"] = party.ledger ? Json(*party.ledger) : Json();
    voucher["party_master_code"] = party.code ? Json(*party.code) : Json();
    voucher["bank_details_uuid"] = paid.account.uuid;
    voucher["party_uuid"] = db::fieldJson(header.party_uuid);
    voucher["bank_ledger_uuid"] = paid.account.ledger_uuid;
    voucher["module_sub_type"] = receipt ? "RAB" : "PAB";
    voucher["base_txn_number"] = numbers[i].base_number + 1;
    append(list, ReceiptPaymentService().getReceiptPaymentQueries(voucher, false));
  }
}

}  // namespace

TransactionQueries TransactionDao::getTransactionsQuery(const data::TransactionDetail& record) const {
  const TxnType type = record.txnType;
  const auto table = detailTableOf(type);
  if (!table) throw DataException(std::string(data::title(type)) + " is not a document with lines");
  if (record.detailTable() != table) throw DataException("The document's details do not belong to a " + std::string(data::title(type)));
  const std::string module(data::dbKey(type));

  TransactionQueries out;
  auto& list = out.statements;
  // Room for the usual statements: a line's insert, its postings (its account and two taxes) and its
  // stock movement, and the document's own dozen.
  list.reserve(12 + 5 * record.txnCommonLineItems.size());

  // 1. Audit row.
  auto audit = data::AuditDao::addAudit(record.txnCommonJournal.audit_uuid);
  list.push_back(std::move(audit.statement));

  // 2. Header row.
  auto header = headerRecord(record.txnCommonJournal);
  if (!header.module_type) header.module_type = module;
  if (header.module_type != module)
    throw DataException("The document's details do not belong to a " + std::string(data::title(type)));

  // 3. A party named on the document and not stored yet.
  const NewParty party = addNewParty(record, module, header, list);

  // 4. The vendor's bank details.
  addBankDetails(record, header, list);

  // 5.-6. New or edited; the header's statement.
  const bool edited = hasText(header.txn_uuid);
  requireNamesOfSelectedBusiness(record, header, party);
  settleAmounts(record, type, edited, header);
  decideTaxType(record, edited, header);
  // A stored document edited without a change to what prices it keeps the places its figures were
  // made at (the editor says so); anything else is priced at the business's places.
  const int places = edited && record.txnCommonJournal.priced_places
                         ? std::clamp(*record.txnCommonJournal.priced_places, 0, data::bookPlaces())
                         : data::bookPlaces();
  // A business without a GSTIN claims no input tax credit: what it pays as tax is part of the
  // cost of what it buys, whatever the lines ask.
  std::vector<data::CommonLineItems> uncredited;
  if (!data::isSaleType(type) && !data::businessIsRegistered()) uncredited = withoutInputCredit(record.txnCommonLineItems);
  const std::vector<data::CommonLineItems>& items = uncredited.empty() ? record.txnCommonLineItems : uncredited;
  if (postsLedger(type)) headerAsPosted(items, type, places, header);
  header.business_uuid = requireBusinessUuid();
  header.company_gstin = data::selectedBusiness().gstin;
  if (!header.audit_uuid) header.audit_uuid = audit.uuid;
  if (edited) {
    list.push_back(
        data::getUpdateQueryByField(header.toMap(), "txn_uuid", *header.txn_uuid, db::Txn_common_journal::kTableName));
  } else {
    header.txn_uuid = platform::uuidV1();
    list.push_back(recordInsert(header));
  }
  const std::string txnUuid = *header.txn_uuid;
  out.txnUuid = txnUuid;

  // 7. The kind's detail row.
  const bool stockSwitch = addDetailRow(record, type, *table, edited, txnUuid, list);

  // 8.-9. The lines.
  const std::vector<db::Txn_common_line_item> lines = addLines(items, type, module, txnUuid, list);

  // Every amount, price and quantity of the document within what the books hold (its lines' were
  // checked as each was written).
  {
    static const std::vector<std::string> columns = columnNames<db::Txn_common_journal>();
    data::requireHoldableColumns(db::columnValues(header), columns, "The document's total");
  }

  // 10. Attachments.
  append(list, master::attachmentStatements(txnUuid, record.documents));

  // 11.-13. Postings and stock, written anew.
  list.push_back(data::getDeleteQueryByField("txn_uuid", txnUuid, db::Txn_account_posting::kTableName));
  list.push_back(data::getDeleteQueryByField("txn_uuid", txnUuid, db::Txn_stock_movement::kTableName));
  if (postsLedger(type)) append(list, AccountPostingDao().addAccountPostingData(header, lines, type, party.code, party.ledger, places));
  const bool stock = movesStock(type) && stockSwitch;
  if (stock) append(list, StockMovementDao().addStockMovementData(header, lines, type));
  // What came in changed: the later sale returns of its items come back at the average it makes now.
  append(list, StockMovementDao::returnsValuedAgain(txnUuid, type, header.txn_date,
                                                     stock ? lines : std::vector<db::Txn_common_line_item>{}));

  // 14. One voucher per amount received or paid with the document.
  addVouchers(record, type, header, party, list);
  return out;
}

std::shared_ptr<data::TransactionDetail> TransactionDao::getTxnSpecificClass(const data::TransactionDetail& detail,
                                                                             const std::string& txnUuid,
                                                                             TxnType type) const {
  auto fill = [&](auto record) {
    record->txnCommonJournal = detail.txnCommonJournal;
    record->txnCommonLineItems = detail.txnCommonLineItems;
    record->documents = detail.documents;
    record->txnType = type;
    return record;
  };
  auto stored = [&](auto row) { return row.select().txn_uuid().equals(txnUuid).toSingleOrDefault().toMap(); };
  switch (type) {
    case TxnType::saleInvoice: {
      auto r = fill(std::make_shared<data::SalesInvoiceDetail>());
      r->typeDetail = data::SaleInvoice::fromMap(stored(db::Txn_sales_invoice()));
      return r;
    }
    case TxnType::saleOrder: {
      auto r = fill(std::make_shared<data::SaleOrderDetail>());
      r->typeDetail = data::SaleOrder::fromMap(stored(db::Txn_sales_order()));
      return r;
    }
    case TxnType::saleQuotation: {
      auto r = fill(std::make_shared<data::SalesQuotationDetail>());
      r->typeDetail = data::SalesQuotation::fromMap(stored(db::Txn_sales_quotation()));
      return r;
    }
    case TxnType::saleDelivery: {
      auto r = fill(std::make_shared<data::DeliveryChallanDetail>());
      r->typeDetail = data::DeliveryChallan::fromMap(stored(db::Txn_sales_challan()));
      return r;
    }
    case TxnType::saleCreditNote:
    case TxnType::saleDebitNote: {
      auto r = fill(std::make_shared<data::SaleDebitCreditNoteModel>(type));
      r->typeDetail = data::DebitCreditNote::fromMap(stored(db::Txn_sales_credit_debit_note()));
      return r;
    }
    case TxnType::purchaseOrder: {
      auto r = fill(std::make_shared<data::PurchaseOrderDetail>());
      r->typeDetail = data::PurchaseOrder::fromMap(stored(db::Txn_purchase_order()));
      r->bankDetails = detail.bankDetails;
      return r;
    }
    case TxnType::purchaseInvoice: {
      auto r = fill(std::make_shared<data::PurchaseInvoiceDetail>());
      r->typeDetail = data::PurchaseInvoice::fromMap(stored(db::Txn_purchase_invoice()));
      r->bankDetails = detail.bankDetails;
      return r;
    }
    case TxnType::purchaseCreditNote:
    case TxnType::purchaseDebitNote: {
      auto r = fill(std::make_shared<data::PurchaseDebitCreditNoteModel>(type));
      r->typeDetail = data::PurchaseDebitCreditNote::fromMap(stored(db::Txn_purchase_credit_debit_note()));
      r->bankDetails = detail.bankDetails;
      return r;
    }
    case TxnType::expense: {
      auto r = fill(std::make_shared<data::ExpenseModel>());
      const auto row = db::Txn_expense().select().txn_uuid().equals(txnUuid).toSingleOrDefault();
      r->typeDetail.txn_uuid = row.txn_uuid;
      r->typeDetail.is_gst_expense = row.is_gst_expense == 1;
      r->bankDetails = detail.bankDetails;
      return r;
    }
    default: return std::make_shared<data::TransactionDetail>(detail);
  }
}

}  // namespace kv::ledger
