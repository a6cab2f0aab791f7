#pragma once
// A whole document as handed to the transaction engine: header, lines, attached files, amounts
// received or paid at once, the vendor's bank details and the kind, plus the kind's own detail
// row. Its map form is the data of the document's cloud record.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/codes.h"
#include "data/journal.h"
#include "data/line_item.h"
#include "db/value.h"

namespace kv::data {

// Dates are epoch milliseconds. Strict readers (SaleInvoice, PurchaseInvoice) take each key
// with its type; lenient ones take present values through their text (a date that is no
// number reads as 0).
struct SaleInvoice {
  static constexpr std::string_view kMapKey = "txn_sales_invoice";
  static constexpr std::string_view kTable = "txn_sales_invoice";
  std::optional<std::string> txn_uuid;
  std::optional<std::int64_t> so_flag;
  std::optional<std::string> so_number;
  std::optional<std::int64_t> so_date;
  std::optional<std::int64_t> challan_flag;
  std::optional<std::string> challan_number;
  std::optional<std::int64_t> challan_date;
  std::optional<std::string> irn_number;
  std::optional<std::string> ack_number;
  std::optional<std::int64_t> ack_date;
  std::optional<std::string> eway_bill_number;
  std::optional<std::int64_t> eway_bill_date;
  std::optional<std::int64_t> cancel_date;
  Json toMap() const;
  static SaleInvoice fromMap(const Json& map);
};

struct SaleOrder {
  static constexpr std::string_view kMapKey = "txn_sale_order";  // not the table's name
  static constexpr std::string_view kTable = "txn_sales_order";
  std::optional<std::string> txn_uuid;
  std::optional<std::int64_t> expriy_date;
  std::optional<std::string> conversion_type;
  Json toMap() const;
  static SaleOrder fromMap(const Json& map);
};

struct SalesQuotation {
  static constexpr std::string_view kMapKey = "txn_sales_quotation";
  static constexpr std::string_view kTable = "txn_sales_quotation";
  std::optional<std::string> txn_uuid;
  std::optional<std::int64_t> expriy_date;
  Json toMap() const;
  static SalesQuotation fromMap(const Json& map);
};

struct DeliveryChallan {
  static constexpr std::string_view kMapKey = "txn_sales_challan";
  static constexpr std::string_view kTable = "txn_sales_challan";
  std::optional<std::string> txn_uuid;
  std::optional<std::string> challan_type;
  Json toMap() const;
  static DeliveryChallan fromMap(const Json& map);
};

// The fields of a credit or debit note, sales or purchase.
struct NoteFields {
  std::optional<std::string> txn_uuid;
  std::optional<std::int64_t> ack_date;
  std::optional<std::int64_t> eway_bill_date;
  std::optional<std::int64_t> original_inv_date;
  std::optional<std::string> orginal_inv_number;
  std::optional<bool> is_with_item;  // only a note made with items moves stock
  std::optional<std::string> irn_number;
  std::optional<std::string> ack_number;
  std::optional<std::string> eway_bill_number;
  // Raises StateError when is_with_item is unset.
  Json toMap() const;
  void readFrom(const Json& map);
};

struct DebitCreditNote : NoteFields {
  static constexpr std::string_view kMapKey = "txn_sales_credit_debit_note";
  static constexpr std::string_view kTable = "txn_sales_credit_debit_note";
  static DebitCreditNote fromMap(const Json& map);
};

struct PurchaseDebitCreditNote : NoteFields {
  static constexpr std::string_view kMapKey = "txn_purchase_credit_debit_note";
  static constexpr std::string_view kTable = "txn_purchase_credit_debit_note";
  static PurchaseDebitCreditNote fromMap(const Json& map);
};

struct PurchaseInvoice {
  static constexpr std::string_view kMapKey = "txn_purchase_invoice";
  static constexpr std::string_view kTable = "txn_purchase_invoice";
  std::optional<std::string> txn_uuid;
  std::optional<std::int64_t> grn_flag;
  std::optional<std::string> grn_number;
  std::optional<std::int64_t> grn_date;
  std::optional<std::int64_t> po_flag;
  std::optional<std::string> po_number;
  std::optional<std::int64_t> po_date;
  std::optional<std::string> vendor_bill_number;
  std::optional<std::int64_t> vendor_bill_date;
  Json toMap() const;
  static PurchaseInvoice fromMap(const Json& map);
};

struct PurchaseOrder {
  static constexpr std::string_view kMapKey = "txn_purchase_order";
  static constexpr std::string_view kTable = "txn_purchase_order";
  std::optional<std::string> txn_uuid;
  std::optional<std::int64_t> valid_till;
  std::optional<std::int64_t> delivery_date;
  std::optional<std::string> conversion_type;
  Json toMap() const;
  static PurchaseOrder fromMap(const Json& map);
};

struct Expense {
  static constexpr std::string_view kMapKey = "txn_expense";
  static constexpr std::string_view kTable = "txn_expense";
  std::optional<std::string> txn_uuid;
  bool is_gst_expense = false;
  Json toMap() const;
};

// An attached file of a document, party or item.
struct CommonDocumentDetail {
  std::optional<std::string> name;
  std::optional<std::int64_t> size;  // whole megabytes
  std::optional<std::string> mime_type;  // the extension with its dot
  std::optional<std::string> abs_path;
  std::optional<std::int64_t> profile_flag;
  Json toMap() const;  // name, size, abs_path, mime_type, profile_flag
  static CommonDocumentDetail fromMap(const Json& map);  // strict
};

// Bank details of a vendor or of a bank or liability account. Account and card numbers are
// kept as their digits, so leading zeros survive.
struct GlobalDetails {
  std::optional<std::string> uuid;
  std::optional<std::string> bank_name;
  std::optional<std::string> account_holder_name;
  std::optional<std::string> account_number;
  std::optional<std::string> card_number;
  std::optional<std::string> ifsc_code;
  std::optional<std::string> upi_id;
  std::optional<std::string> branch_name;
  std::optional<std::string> branch_address;
  Json toMap() const;
  // Lenient; a number given with anything but digits reads as absent.
  static GlobalDetails fromMap(const Json& map);
  // The first problem of the bank section (when it is shown and switched on), or the empty text.
  std::string validateBankDetails(bool bankSectionOn) const;
};

// The party's invoice-type code.
struct InvoiceType {
  std::string code;
  static const std::vector<InvoiceType>& invoiceTypeItems();  // "NA", "R", "DE", "SEWP", "CBW"
  static InvoiceType fromCode(const std::string& code);       // "NA" when unknown
  bool operator==(const InvoiceType&) const = default;
};

class TransactionDetail {
 public:
  TransactionDetail() = default;
  explicit TransactionDetail(TxnType type) : txnType(type) {}
  virtual ~TransactionDetail() = default;

  CommonJournal txnCommonJournal;
  std::vector<CommonLineItems> txnCommonLineItems;
  std::vector<CommonDocumentDetail> documents;
  std::vector<TransactionReceiptModel> receipts;
  // A stored document only: what the vouchers in force settled on it, oldest first, each with
  // the cash, bank or liability account the money went to (or came from). Read to be shown;
  // never written by a save (the save writes `receipts` only) and never in the map.
  std::vector<TransactionReceiptModel> receivedBefore;
  std::optional<GlobalDetails> bankDetails;  // purchases and expenses only; never in the map
  TxnType txnType = TxnType::saleInvoice;

  // "txn_common_journal", "txn_common_line_items", "documents", "receipts" and, for a kind
  // with a detail row, that row under its key.
  virtual Json toMap() const;
  // The kind's detail table and its row's map (none for the plain record).
  virtual std::optional<std::string_view> detailTable() const { return std::nullopt; }
  virtual std::optional<Json> detailMap() const { return std::nullopt; }
};

template <class Detail>
class TransactionDetailWith : public TransactionDetail {
 public:
  explicit TransactionDetailWith(TxnType type) : TransactionDetail(type) {}
  Detail typeDetail;

  Json toMap() const override {
    Json m = TransactionDetail::toMap();
    const std::string key(Detail::kMapKey);
    if (!m.contains(key)) m[key] = typeDetail.toMap();
    return m;
  }
  std::optional<std::string_view> detailTable() const override { return Detail::kTable; }
  std::optional<Json> detailMap() const override { return typeDetail.toMap(); }
};

struct SalesInvoiceDetail : TransactionDetailWith<SaleInvoice> {
  SalesInvoiceDetail() : TransactionDetailWith(TxnType::saleInvoice) {}
};
struct SaleOrderDetail : TransactionDetailWith<SaleOrder> {
  SaleOrderDetail() : TransactionDetailWith(TxnType::saleOrder) {}
};
struct SalesQuotationDetail : TransactionDetailWith<SalesQuotation> {
  SalesQuotationDetail() : TransactionDetailWith(TxnType::saleQuotation) {}
};
struct DeliveryChallanDetail : TransactionDetailWith<DeliveryChallan> {
  DeliveryChallanDetail() : TransactionDetailWith(TxnType::saleDelivery) {}
};
struct SaleDebitCreditNoteModel : TransactionDetailWith<DebitCreditNote> {
  explicit SaleDebitCreditNoteModel(TxnType type = TxnType::saleCreditNote) : TransactionDetailWith(type) {}
};
struct PurchaseInvoiceDetail : TransactionDetailWith<PurchaseInvoice> {
  PurchaseInvoiceDetail() : TransactionDetailWith(TxnType::purchaseInvoice) {}
};
struct PurchaseOrderDetail : TransactionDetailWith<PurchaseOrder> {
  PurchaseOrderDetail() : TransactionDetailWith(TxnType::purchaseOrder) {}
};
struct PurchaseDebitCreditNoteModel : TransactionDetailWith<PurchaseDebitCreditNote> {
  explicit PurchaseDebitCreditNoteModel(TxnType type = TxnType::purchaseCreditNote) : TransactionDetailWith(type) {}
};
struct ExpenseModel : TransactionDetailWith<Expense> {
  ExpenseModel() : TransactionDetailWith(TxnType::expense) {}
};

}  // namespace kv::data
