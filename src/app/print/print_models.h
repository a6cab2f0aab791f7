#pragma once
// The print models: display-ready texts of one printed document. Whoever builds a model does all
// the formatting (amounts, dates, labels); the templates only join fixed labels to these texts and
// lay them out. The A4 models cut their lines into pages once, when they are made.
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace kv::app::print {

// ---- Sales documents (invoice, quotation, order, challan, credit and debit note) ----

struct InvoiceItemModel {
  int serialNumber = 0;
  QString lineItemName;
  QString hsnSacLabel;   // "HSN" or "SAC"
  QString quantityText;
  QString unitName;
  QString priceText;
  QString discountAmount;
  QString gstText;       // the GST amount, a line break, "(18.0%)"
  QString lineTotal;
  QString taxableText;
  QString hsnSacText;
  // The freight and delivery charges the line adds to its taxable value ("Freight: 300.00"),
  // empty when it has none.
  QString chargesText;
  // The line's GST amount and rate apart ("90.00", "18.0%") and its cess ("Cess: 49.95", empty
  // when it has none), for the roll's folded line and the A4 item cell.
  QString gstAmountText;
  QString rateLabel;
  QString cessText;
};

// A fact of the document printed beside its number and date ("Original Invoice No: ", "INV-12").
struct DocumentFact {
  QString label;
  QString value;
};

struct InvoiceAddressModel {
  std::optional<QString> contactName;
  std::optional<QString> addressText;
  std::optional<QString> taxIdLabel;  // "GSTIN" or "PAN"
  std::optional<QString> taxId;
  std::optional<qint64> pinCode;
};

// The "Pay To" block; each text "N/A" when the bank details lack it.
struct InvoiceBankAccountModel {
  QString holderName;
  QString accountNo;
  QString ifsc;
};

// A party or the business.
struct InvoiceCompanyModel {
  QString companyName;
  std::optional<QString> contactNumber;
  std::optional<QString> emailText;
  std::optional<QString> taxId;
  std::optional<QString> taxIdLabel;
  std::optional<InvoiceAddressModel> addressLine;
  std::optional<InvoiceAddressModel> billingAddress;
  std::optional<InvoiceAddressModel> shippingAddress;
  std::optional<InvoiceBankAccountModel> bankAccount;
};

// One receipt against the document.
struct TenderDetails {
  QString accountName;
  QString referenceNumber;
  QString amountText;
};

// Every field but slicedItems, as the builder gives them.
struct InvoiceModelFields {
  QString documentNumber;
  QString documentDate;
  QString documentTime;
  QString documentTitle;
  std::optional<QByteArray> logoBytes;
  std::optional<QString> upiPaymentLink;
  QString placeOfSupplyText;
  InvoiceCompanyModel buyer;
  InvoiceCompanyModel seller;
  std::vector<InvoiceItemModel> lineItems;
  std::vector<TenderDetails> tenderDetails;
  QString firstTaxLabel;
  QString firstTaxAmount;
  QString additionalDiscount;
  QString sellerName;
  QString sellerTaxId;
  std::optional<QString> sellerAddressLine;
  std::optional<QString> sellerPinCode;
  std::optional<QString> sellerTaxIdLabel;
  QString secondTaxLabel;
  QString secondTaxAmount;
  QString cessLabel = QStringLiteral("CESS");
  QString cessAmount;
  QString totalQuantity;
  QString totalItemDiscount;
  QString taxableTotalText;
  QString totalGstAmount;
  QString grandTotalText;
  QString roundOffAmount;
  // The bands' own figures, so that they add up to the total as printed: the document's other
  // charges (empty when none) and the round-off that brings the printed bands to the total
  // (signed; empty when none).
  QString otherChargesText;
  QString roundOffText;
  // The thermal roll's sum, without the rupee sign: the items as posted (taxable amount and tax),
  // then the other charges (empty when none), so that Total, Other Charges, Round Off and the
  // discount add up to Net Payable.
  QString itemsTotalText;
  QString otherChargesAmount;
  bool is3mm = false;
  QString itemsTotalAmount;
  QString amountInWords;
  QString receivedAmount;
  QString savedAmount;
  QString termsText;
  QString termsLinkUrl;
  QString contactEmail;
  QString documentCode;
  QString dueAmount;
  std::optional<QString> footerNotes;
  // The tax columns and bands are printed (false for a document issued without GSTIN: a bill of
  // supply shows no tax).
  bool taxShown = true;
  // The buyer pays the tax to the government: the tax is shown apart from the amount payable.
  bool reverseCharge = false;
  // The document asks for payment (an invoice): received, due, "Pay To", the QR and the roll's
  // tenders are printed. Notes, quotations, orders and challans ask for none.
  bool payable = true;
  // Printed under the number and date: a note's original invoice, a quotation's validity, a
  // challan's type, whether tax is payable on reverse charge.
  std::vector<DocumentFact> facts;
  // The heading of the party's block: "Buyer's Details", or "Consignee's Details" on a challan.
  QString buyerHeading = QStringLiteral("Buyer's Details");
  // The taxes under reverse charge, shown apart from the total ("IGST", "₹ 11,908.54"); empty
  // unless reverseCharge.
  std::vector<DocumentFact> reverseChargeTaxes;
  // Said under the item table when the rows' GST, each rounded on its own, does not add up to the
  // GST charged on the document; empty when it does.
  QString gstRoundingNote;
  // The business has a logo that could not be read: the document goes without it (not printed;
  // the preview says so).
  bool logoLeftOut = false;
};

using InvoicePages = std::vector<std::vector<InvoiceItemModel>>;

// The printed form of a sales document. The A4 pages (slicedItems) are cut once, here.
class InvoiceModel : public InvoiceModelFields {
 public:
  explicit InvoiceModel(InvoiceModelFields fields);
  const InvoicePages& slicedItems() const { return slicedItems_; }

  // The A4 cut: the first page holds at most 14 lines (6 when it is the only one), the middle
  // pages 18, and the last page, which carries the totals, at most 13.
  static InvoicePages slice(const std::vector<InvoiceItemModel>& lines);

 private:
  InvoicePages slicedItems_;
};

// ---- Payment and receipt vouchers ----

struct ReceiptAddressModel {
  std::optional<QString> addressText;
  qint64 pinCode = 0;  // 0: none known
};

// Who issues a voucher: the business's name, its whole address and the GSTIN it was issued under.
struct IssuerModel {
  QString name;
  QString addressText;
  QString gstin;
};

struct ReceiptBankAccountModel {
  std::optional<QString> bankLabel;  // the bank's name, or "Cash"
};

struct ReceiptCompanyModel {
  QString customerName;
  std::optional<ReceiptAddressModel> billingAddress;
  std::optional<ReceiptAddressModel> customerAddress;
  std::optional<ReceiptBankAccountModel> bankAccount;
};

struct ReceiptTransactionModel {
  QString throughText;
  QString ifsc;
  QString transactionDate;
  // "On Account", "Advance", or "Against Invoice" on a receipt and "Against Bill" on a payment
  QString receivedAs;
};

struct ReceiptItemModel {
  int serialNumber = 0;
  std::optional<QString> referenceText;
  std::optional<QString> dateText;
  std::optional<QString> gstText;
  std::optional<QString> amountText;
};

struct ReceiptModelFields {
  QString voucherTitle;
  QString voucherNumber;
  QString subTypeCode;  // "RAB", "PAB", "RAC", "PAC", "RAD", "PAD", "ROT", "POT" or ""
  QString printedDate;
  std::optional<QByteArray> logoBytes;
  ReceiptCompanyModel partyBlock;
  std::vector<ReceiptItemModel> lineItems;
  QString taxLabel;
  QString taxAmount;
  std::optional<bool> reverseChargeFlag;
  QString unadjustedAmount;
  QString voucherTotalText;
  QString amountInWords;
  ReceiptTransactionModel transactionBlock;
  // A payment: the voucher is worded for money paid ("Payment No.", "Paid To", the payee's
  // address, "Paid As"); else for money received.
  bool isPayment = false;
  bool logoLeftOut = false;  // as for the invoice model
  IssuerModel issuer;
};

using ReceiptPages = std::vector<std::vector<ReceiptItemModel>>;

class ReceiptModel : public ReceiptModelFields {
 public:
  explicit ReceiptModel(ReceiptModelFields fields);
  const ReceiptPages& slicedItems() const { return slicedItems_; }

  // Up to 3 lines stay on one page; otherwise the last page (with the totals) takes the last 1
  // to 3 lines and the lines before it go 15 to a page, ordered by serial number.
  static ReceiptPages slice(std::vector<ReceiptItemModel> lines);

 private:
  ReceiptPages slicedItems_;
};

// ---- Journal vouchers ----

struct JournalItemModel {
  int serialNumber = 0;
  QString postingTag;
  QString accountName;
  QString debitText;
  QString creditText;
};

struct JournalModelFields {
  QString journalNumber;
  QString journalDate;
  QString autoReversingDate;  // "N/A" when none is shown
  std::optional<QByteArray> logoBytes;
  std::vector<JournalItemModel> lineItems;
  QString creditTotal;
  QString debitTotal;
  QString narrationText;
  QString businessGstinText;
  bool logoLeftOut = false;  // as for the invoice model
  IssuerModel issuer;
};

using JournalPages = std::vector<std::vector<JournalItemModel>>;

class JournalModel : public JournalModelFields {
 public:
  explicit JournalModel(JournalModelFields fields);
  const JournalPages& slicedItems() const { return slicedItems_; }

  // 15 lines on the first page and 20 on each later one; the page that takes what remains
  // (possibly nothing) is the last.
  static JournalPages slice(const std::vector<JournalItemModel>& lines);

 private:
  JournalPages slicedItems_;
};

}  // namespace kv::app::print
