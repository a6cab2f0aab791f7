/*
 * Turns a document and the detail row of its kind into JSON maps, and reads detail rows, attached
 * files and bank details back from such maps. TransactionDetail::toMap builds the part common to
 * all kinds, and TransactionDetailWith in the header adds the kind's row through that row's own
 * toMap. Sale and purchase invoices and attached files are read with the strict readers, the other
 * rows with the lenient ones. The two directions are tied only by the key texts, so a key changed
 * in a toMap must change in its fromMap too.
 */
#include "data/transaction_detail.h"

#include "data/errors.h"
#include "data/map_read.h"
#include "data/validations.h"

namespace kv::data {

using maps::opt;

// Each key is written even when its field is unset, so the map has the same thirteen keys for
// every sale invoice.
Json SaleInvoice::toMap() const {
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["so_date"] = opt(so_date);
  m["so_flag"] = opt(so_flag);
  m["ack_date"] = opt(ack_date);
  m["ack_number"] = opt(ack_number);
  m["cancel_date"] = opt(cancel_date);
  m["challan_date"] = opt(challan_date);
  m["challan_flag"] = opt(challan_flag);
  m["challan_number"] = opt(challan_number);
  m["eway_bill_date"] = opt(eway_bill_date);
  m["eway_bill_number"] = opt(eway_bill_number);
  m["irn_number"] = opt(irn_number);
  m["so_number"] = opt(so_number);
  return m;
}

// Fields are assigned by name, so the order here is free, unlike in the readers below that fill a
// struct by position.
SaleInvoice SaleInvoice::fromMap(const Json& m) {
  using namespace maps;
  SaleInvoice s;
  s.txn_uuid = strictText(m, "txn_uuid");
  s.so_flag = strictInteger(m, "so_flag");
  s.so_number = strictText(m, "so_number");
  s.so_date = strictInteger(m, "so_date");
  s.challan_flag = strictInteger(m, "challan_flag");
  s.challan_number = strictText(m, "challan_number");
  s.challan_date = strictInteger(m, "challan_date");
  s.irn_number = strictText(m, "irn_number");
  s.ack_number = strictText(m, "ack_number");
  s.ack_date = strictInteger(m, "ack_date");
  s.eway_bill_number = strictText(m, "eway_bill_number");
  s.eway_bill_date = strictInteger(m, "eway_bill_date");
  s.cancel_date = strictInteger(m, "cancel_date");
  return s;
}

namespace {
// A date that is missing or no number stays unset (never 0, which would show as 1970).
std::optional<std::int64_t> lenientDate(const Json& m, const char* key) {
  return maps::lenientInteger(m, key, std::nullopt);
}
}  // namespace

Json SaleOrder::toMap() const {
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["expriy_date"] = opt(expriy_date);
  m["conversion_type"] = opt(conversion_type);
  return m;
}
SaleOrder SaleOrder::fromMap(const Json& m) {
  // The braces fill the fields in the order the struct declares them, so a field added or moved
  // there must be added or moved here. The key is "expriy_date" in both directions; respelling it
  // in one alone would lose the date on reading.
  return {maps::lenientText(m, "txn_uuid"), lenientDate(m, "expriy_date"), maps::lenientText(m, "conversion_type")};
}

Json SalesQuotation::toMap() const {
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["expriy_date"] = opt(expriy_date);
  return m;
}
SalesQuotation SalesQuotation::fromMap(const Json& m) {
  return {maps::lenientText(m, "txn_uuid"), lenientDate(m, "expriy_date")};
}

Json DeliveryChallan::toMap() const {
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["challan_type"] = opt(challan_type);
  return m;
}
DeliveryChallan DeliveryChallan::fromMap(const Json& m) {
  return {maps::lenientText(m, "txn_uuid"), maps::lenientText(m, "challan_type")};
}

Json NoteFields::toMap() const {
  // An unset flag is refused rather than written as 0, which would say that the note moves no
  // stock. The dereference of is_with_item below relies on this check, and the exception also
  // leaves TransactionDetailWith's toMap and detailMap, which both come through here.
  if (!is_with_item) throw StateError("The note does not say whether it is made with items");
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["ack_date"] = opt(ack_date);
  m["eway_bill_date"] = opt(eway_bill_date);
  m["original_inv_date"] = opt(original_inv_date);
  m["orginal_inv_number"] = opt(orginal_inv_number);
  m["ack_number"] = opt(ack_number);
  m["irn_number"] = opt(irn_number);
  m["eway_bill_number"] = opt(eway_bill_number);
  m["is_with_item"] = *is_with_item ? 1 : 0;
  return m;
}

// Only the keys that present() finds overwrite their fields, so a map read into a note that is
// already filled keeps what that map leaves out. The two fromMap functions start from a fresh
// note, where a key left out means an unset field.
void NoteFields::readFrom(const Json& m) {
  using namespace maps;
  if (present(m, "txn_uuid")) txn_uuid = lenientText(m, "txn_uuid");
  if (present(m, "ack_date")) ack_date = lenientDate(m, "ack_date");
  if (present(m, "eway_bill_date")) eway_bill_date = lenientDate(m, "eway_bill_date");
  if (present(m, "original_inv_date")) original_inv_date = lenientDate(m, "original_inv_date");
  if (present(m, "orginal_inv_number")) orginal_inv_number = lenientText(m, "orginal_inv_number");
  // A key that is found decides the flag: a value isOne does not accept gives false, not unset. A
  // key that is not found leaves the flag as it was, so a fresh note read without it cannot be
  // written by toMap.
  if (const Json* v = present(m, "is_with_item")) is_with_item = isOne(v);
  if (present(m, "irn_number")) irn_number = lenientText(m, "irn_number");
  if (present(m, "ack_number")) ack_number = lenientText(m, "ack_number");
  if (present(m, "eway_bill_number")) eway_bill_number = lenientText(m, "eway_bill_number");
}

DebitCreditNote DebitCreditNote::fromMap(const Json& m) {
  DebitCreditNote n;
  n.readFrom(m);
  return n;
}
PurchaseDebitCreditNote PurchaseDebitCreditNote::fromMap(const Json& m) {
  PurchaseDebitCreditNote n;
  n.readFrom(m);
  return n;
}

Json PurchaseInvoice::toMap() const {
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["grn_flag"] = opt(grn_flag);
  m["grn_number"] = opt(grn_number);
  m["grn_date"] = opt(grn_date);
  m["po_flag"] = opt(po_flag);
  m["po_number"] = opt(po_number);
  m["po_date"] = opt(po_date);
  m["vendor_bill_number"] = opt(vendor_bill_number);
  m["vendor_bill_date"] = opt(vendor_bill_date);
  return m;
}
PurchaseInvoice PurchaseInvoice::fromMap(const Json& m) {
  using namespace maps;
  PurchaseInvoice p;
  p.txn_uuid = strictText(m, "txn_uuid");
  p.grn_flag = strictInteger(m, "grn_flag");
  p.grn_number = strictText(m, "grn_number");
  p.grn_date = strictInteger(m, "grn_date");
  p.po_flag = strictInteger(m, "po_flag");
  p.po_number = strictText(m, "po_number");
  p.po_date = strictInteger(m, "po_date");
  p.vendor_bill_number = strictText(m, "vendor_bill_number");
  p.vendor_bill_date = strictInteger(m, "vendor_bill_date");
  return p;
}

Json PurchaseOrder::toMap() const {
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  m["valid_till"] = opt(valid_till);
  m["delivery_date"] = opt(delivery_date);
  m["conversion_type"] = opt(conversion_type);
  return m;
}
PurchaseOrder PurchaseOrder::fromMap(const Json& m) {
  // Filled by position: valid_till and delivery_date have the same type, so swapping them here or
  // in the struct would still compile and exchange the two dates.
  return {maps::lenientText(m, "txn_uuid"), lenientDate(m, "valid_till"), lenientDate(m, "delivery_date"),
          maps::lenientText(m, "conversion_type")};
}

Json Expense::toMap() const {
  Json m = Json::object();
  m["txn_uuid"] = opt(txn_uuid);
  // A plain bool has no unset state, so unlike a note, an expense that was never marked is written
  // as 0 and raises nothing.
  m["is_gst_expense"] = is_gst_expense ? 1 : 0;
  return m;
}

Json CommonDocumentDetail::toMap() const {
  Json m = Json::object();
  m["name"] = opt(name);
  m["size"] = opt(size);
  m["abs_path"] = opt(abs_path);
  m["mime_type"] = opt(mime_type);
  m["profile_flag"] = opt(profile_flag);
  return m;
}
CommonDocumentDetail CommonDocumentDetail::fromMap(const Json& m) {
  using namespace maps;
  CommonDocumentDetail d;
  d.name = strictText(m, "name");
  d.size = strictInteger(m, "size");
  d.abs_path = strictText(m, "abs_path");
  d.mime_type = strictText(m, "mime_type");
  d.profile_flag = strictInteger(m, "profile_flag");
  return d;
}

namespace {
// Gives the text under the key without the blanks around it, if the rest is digits only: " 0012 "
// has its first digit at 1 and its last at 4, so four characters are kept, "0012". A blank text, a
// letter or an inner blank as in "12 34" gives nothing, so a result is never empty.
std::optional<std::string> digits(const Json& m, const char* key) {
  auto t = maps::lenientText(m, key);
  if (!t) return std::nullopt;
  const auto first = t->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  std::string d = t->substr(first, t->find_last_not_of(" \t\r\n") - first + 1);
  for (char c : d)
    if (c < '0' || c > '9') return std::nullopt;
  return d;
}
}  // namespace

Json GlobalDetails::toMap() const {
  Json m = Json::object();
  m["uuid"] = opt(uuid);
  m["bank_name"] = opt(bank_name);
  m["account_holder_name"] = opt(account_holder_name);
  m["account_number"] = opt(account_number);
  m["card_number"] = opt(card_number);
  m["ifsc_code"] = opt(ifsc_code);
  m["upi_id"] = opt(upi_id);
  m["branch_name"] = opt(branch_name);
  m["branch_address"] = opt(branch_address);
  return m;
}

GlobalDetails GlobalDetails::fromMap(const Json& m) {
  using maps::lenientText;
  GlobalDetails g;
  g.uuid = lenientText(m, "uuid");
  g.bank_name = lenientText(m, "bank_name");
  g.account_holder_name = lenientText(m, "account_holder_name");
  // A number that digits() refuses is left unset, so validateBankDetails then asks for an account
  // number as if none had been given.
  g.account_number = digits(m, "account_number");
  g.card_number = digits(m, "card_number");
  g.ifsc_code = lenientText(m, "ifsc_code");
  g.upi_id = lenientText(m, "upi_id");
  g.branch_name = lenientText(m, "branch_name");
  g.branch_address = lenientText(m, "branch_address");
  return g;
}

// The checks run in a fixed order and stop at the first problem, so one message is shown at a
// time. Card number, UPI id and branch are not checked.
std::string GlobalDetails::validateBankDetails(bool bankSectionOn) const {
  if (!bankSectionOn) return "";
  if (!bank_name || bank_name->empty()) return "Please select bank name";
  if (!account_holder_name || account_holder_name->empty()) return "Please select account holder name";
  // Testing for presence is enough for details read by fromMap, since digits() gives no empty
  // text.
  if (!account_number) return "Please select account number";
  if (!ifsc_code || ifsc_code->empty()) return "Please select IFSC Code";
  if (!validIFSCCode(*ifsc_code)) return "Invalid IFSC Code";
  return "";
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid for callers.
const std::vector<InvoiceType>& InvoiceType::invoiceTypeItems() {
  static const std::vector<InvoiceType> items{{"NA"}, {"R"}, {"DE"}, {"SEWP"}, {"CBW"}};
  return items;
}

// The match is exact and minds case: "DE" is found, while "de" falls back to "NA".
InvoiceType InvoiceType::fromCode(const std::string& code) {
  for (const auto& i : invoiceTypeItems())
    if (i.code == code) return i;
  return {"NA"};
}

// The lists keep the order of their vectors, and an empty one is written as an empty array, so the
// four keys are there for every document.
Json TransactionDetail::toMap() const {
  // Room for every key at once (and a kind's detail row): the object's pairs have const keys, so
  // a growing object copies, not moves, what it holds (the whole list of lines).
  Json m = Json::object();
  // Four keys are set here and TransactionDetailWith::toMap adds the fifth; raise the count along
  // with any new key.
  m.get_ref<Json::object_t&>().reserve(5);
  m["txn_common_journal"] = txnCommonJournal.toMap();
  Json lines = Json::array();
  lines.get_ref<Json::array_t&>().reserve(txnCommonLineItems.size());
  for (const auto& l : txnCommonLineItems) lines.push_back(l.toMap());
  m["txn_common_line_items"] = std::move(lines);
  Json docs = Json::array();
  for (const auto& d : documents) docs.push_back(d.toMap());
  m["documents"] = std::move(docs);
  Json paid = Json::array();
  for (const auto& r : receipts) paid.push_back(r.toMap());
  m["receipts"] = std::move(paid);
  return m;
}

}  // namespace kv::data
