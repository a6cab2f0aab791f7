#include "invoice_controller.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <QFile>
#include <QImage>
#include <QStringList>
#include <QUrl>

#include "data/amounts.h"
#include "data/codes.h"
#include "data/posting_plan.h"
#include "ledger/postings.h"
#include "shell/formats.h"
#include "number_words.h"
#include "platform/log.h"
#include "print_generator.h"

#ifndef KV_TERMS_URL
#define KV_TERMS_URL "https://kvlumo.in/terms-and-conditions"
#endif

namespace kv::app::print {

QString termsLinkUrl() { return QStringLiteral(KV_TERMS_URL); }

BusinessLogo readLogo(const std::optional<std::string>& path) {
  if (!path || path->empty()) return {};
  QFile file(QString::fromStdString(*path));
  if (!file.open(QIODevice::ReadOnly)) {
    platform::debugLog("The business logo file cannot be opened; documents are printed without it");
    return {std::nullopt, true};
  }
  QByteArray bytes = file.readAll();
  if (QImage::fromData(bytes).isNull()) {
    platform::debugLog("The business logo is not an image that can be read; documents are printed without it");
    return {std::nullopt, true};
  }
  return {std::move(bytes), false};
}

QString logoLeftOutNotice() {
  return QStringLiteral("The business logo could not be read, so this document is printed without it. "
                        "Choose the logo again in Company Settings.");
}

namespace {

const QString kRupee = QStringLiteral("\u20b9 ");

QString text(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }
std::optional<QString> optionalText(const std::optional<std::string>& s) {
  return s ? std::optional<QString>(QString::fromStdString(*s)) : std::nullopt;
}
bool filled(const std::optional<std::string>& s) { return s && !s->empty(); }

struct Amounts {
  int places;
  QString form(double v) const { return QString::fromStdString(data::doubleString(v, places)); }
  QString rupees(double v) const { return kRupee + form(v); }
  // The figure as printed: at the business's places.
  double shown(double v) const { return data::roundToDecimalPlaces(v, places); }
  // A rate or a quantity is not an amount: printed with at least two places, so that a price of
  // 99.50 in a business without decimals is not printed as 100.
  QString rate(double v) const { return QString::fromStdString(data::doubleString(v, std::max(places, 2))); }
  // A price is money: at the business's places as the editor shows it ("7" in whole rupees), unless
  // it holds more places than those (printed with them, as a rate).
  QString price(double v) const { return data::roundToDecimalPlaces(v, places) == v ? form(v) : rate(v); }
};

// The first row whose key column equals the value; a row of default values when none does or when
// there is no value to look for.
template <class Row, class Pick>
Row firstOrEmpty(const std::optional<std::string>& key, Pick pick) {
  if (!key) return Row();
  auto builder = Row().select();
  return pick(builder).equals(*key).toSingleOrDefault();
}

// "address1 address2,city,state"; none unless the first or second line has text.
std::optional<QString> addressText(const db::Address_detail& a, bool shipping) {
  if (!filled(a.address1) && !filled(a.address2)) return std::nullopt;
  QString s = text(a.address1) + QLatin1Char(' ') + text(a.address2) + QLatin1Char(',') + text(a.city) +
              QLatin1Char(',') + text(a.state);
  if (shipping) s += QLatin1Char(' ');
  return s;
}

QString hsnSacText(const std::optional<std::string>& code) {
  if (!code) return QStringLiteral("NA");
  QString s = QString::fromStdString(*code);
  while (s.size() < 4) s.prepend(QLatin1Char('0'));
  return s;
}

}  // namespace

QString rateText(double rate) {
  if (!std::isfinite(rate)) return QStringLiteral("0.0");
  if (rate == std::trunc(rate) && std::fabs(rate) < 1e15) return QString::number(static_cast<long long>(rate)) + ".0";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, rate);  // shortest form that reads back the same
  return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

double printedLineTotal(const db::Txn_common_line_item& line, int places) {
  const Amounts a{places};
  return a.shown(a.shown(line.taxable_amount.value_or(0)) + a.shown(line.gst_amount.value_or(0)) +
                 a.shown(line.total_cess_amount.value_or(0)));
}

std::vector<InvoiceItemModel> buildPrintedLines(const std::vector<db::Txn_common_line_item>& lines, int decimalLimit,
                                                double& gstTotal) {
  const Amounts a{decimalLimit};
  std::vector<InvoiceItemModel> printed;
  int serial = 0;
  for (const db::Txn_common_line_item& line : lines) {
    gstTotal += line.gst_amount.value_or(0);
    const auto item = firstOrEmpty<db::Inventory>(line.inventory_uuid, [](auto& b) { return b.uuid(); });
    const auto unit = firstOrEmpty<db::Inventory_unit>(line.unit_uuid, [](auto& b) { return b.uuid(); });
    InvoiceItemModel m;
    m.serialNumber = ++serial;
    m.lineItemName = text(item.name);
    m.hsnSacLabel = item.is_product == 1 ? QStringLiteral("HSN") : QStringLiteral("SAC");
    m.quantityText = line.qty ? a.rate(*line.qty) : QString();
    m.unitName = text(unit.name);
    m.priceText = a.price(line.unit_price.value_or(0));
    m.discountAmount = a.form(line.total_discount_amount.value_or(0));
    m.gstText = (line.gst_amount ? a.form(*line.gst_amount) : QString()) + QStringLiteral("\n(") +
                rateText(line.gst_rate.value_or(0)) + QStringLiteral("%)");
    // The line's amount is what its printed taxable value, GST and cess add up to.
    m.lineTotal = a.form(printedLineTotal(line, a.places));
    m.taxableText = a.form(line.taxable_amount.value_or(0));
    m.hsnSacText = hsnSacText(item.hsn_sac_code);
    QStringList charges;
    if (const double freight = a.shown(line.total_freight_amount.value_or(0)); freight != 0)
      charges << QStringLiteral("Freight: ") + a.form(freight);
    if (const double delivery = a.shown(line.total_delivery_amount.value_or(0)); delivery != 0)
      charges << QStringLiteral("Delivery: ") + a.form(delivery);
    m.chargesText = charges.join(QStringLiteral(", "));
    printed.push_back(std::move(m));
  }
  return printed;
}

InvoiceBuild buildInvoiceModel(const InvoicePrintContext& context, const std::string& txnUuid, bool is3mm) {
  const Amounts a{context.decimalLimit};
  double gstTotal = 0;
  std::vector<TenderDetails> tenders;

  // 1. The document.
  const auto journal = firstOrEmpty<db::Txn_common_journal>(txnUuid, [](auto& b) { return b.txn_uuid(); });
  if (!journal.txn_number || !journal.txn_date) throw std::runtime_error("The document to print was not found");

  // 2. The live receipts made against it, in stored order: a voided or deleted receipt is no
  // money received.
  for (const auto& line : db::Txn_bank_payment_receipt_line().select().aganist_txn_uuid().equals(txnUuid).toList()) {
    const auto receiptJournal =
        firstOrEmpty<db::Txn_common_journal>(line.pay_txn_uuid, [](auto& b) { return b.txn_uuid(); });
    if (!receiptJournal.txn_uuid || receiptJournal.txn_status == "TRVD" || receiptJournal.is_deleted == 1) continue;
    const auto receipt =
        firstOrEmpty<db::Txn_bank_payment_receipt>(line.pay_txn_uuid, [](auto& b) { return b.txn_uuid(); });
    const auto account =
        firstOrEmpty<db::Cash_bank_account>(receipt.bank_account_uuid, [](auto& b) { return b.uuid(); });
    tenders.push_back({text(account.name), text(receiptJournal.txn_number),
                       line.pay_amount ? a.rupees(*line.pay_amount) : kRupee});
  }

  // 3. The lines; 4. the party.
  const auto lines = db::Txn_common_line_item().select().txn_uuid().equals(txnUuid).toList();
  if (lines.empty()) throw std::runtime_error("The document has no lines to print");
  const auto party = firstOrEmpty<db::Party>(journal.party_uuid, [](auto& b) { return b.uuid(); });
  if (!party.name) throw std::runtime_error("The party of the document was not found");

  // 5–8. Addresses and the bank account.
  std::optional<db::Address_detail> shipping =
      db::Address_detail().select().uuid().equals(journal.ship_add_uuid.value_or("")).toSingle();
  const db::User_busines& business = context.selectedBusiness;
  const auto businessAddress = firstOrEmpty<db::Address_detail>(business.address_uuid, [](auto& b) { return b.uuid(); });
  const auto partyAddress = firstOrEmpty<db::Address_detail>(party.address_uuid, [](auto& b) { return b.uuid(); });
  if (!shipping) shipping = partyAddress;
  const auto bankAccount =
      firstOrEmpty<db::Cash_bank_account>(journal.bank_details_uuid, [](auto& b) { return b.uuid(); });
  const auto bank =
      firstOrEmpty<db::Global_bank_detail>(bankAccount.bank_details_uuid, [](auto& b) { return b.uuid(); });

  // 9. The place of supply.
  QString placeOfSupply;
  for (const data::States& s : context.states) {
    if (s.id && journal.place_of_supply && *s.id == *journal.place_of_supply) {
      placeOfSupply = text(s.name) + QLatin1Char('(') + text(s.gstinPrefix) + QLatin1Char(')');
      break;
    }
  }

  // 10. The printed lines.
  std::vector<InvoiceItemModel> printed = buildPrintedLines(lines, context.decimalLimit, gstTotal);
  // The item discounts as the rows print them (the tax and amount columns' totals are the
  // postings', below).
  double discountSum = 0;
  for (const auto& l : lines) discountSum += a.shown(l.total_discount_amount.value_or(0));

  // 11. The logo, when its file is there and is an image.
  const BusinessLogo logo = readLogo(business.logo);

  const double txnAmount = journal.txn_amount.value_or(0);
  const double balanceDue = journal.balance_due.value_or(0);
  const bool igst = journal.is_igst == 1;

  InvoiceModelFields f;
  f.documentNumber = text(journal.txn_number);
  f.documentDate = formatDateMillis(*journal.txn_date, dateFormat);
  f.documentTime = formatDateMillis(*journal.txn_date, timeFormat);
  const std::string code = journal.module_type.value_or("");
  f.documentCode = QString::fromStdString(code);
  // A business without GSTIN charges no GST: its invoice is a bill of supply, printed without
  // tax columns and bands.
  const bool registered = filled(business.gstin);
  f.taxShown = registered;
  f.documentTitle = code == "INV"   ? (registered ? QStringLiteral("Tax Invoice") : QStringLiteral("Bill of Supply"))
                    : code == "SQU" ? QStringLiteral("Quotation")
                    : code == "SOR" ? QStringLiteral("Sales Order")
                    : code == "SDC" ? QStringLiteral("Delivery Challan")
                    : code == "SCN" ? QStringLiteral("Credit Note")
                    : code == "SDN" ? QStringLiteral("Debit Note")
                                    : QString();
  f.logoBytes = logo.bytes;
  f.logoLeftOut = logo.leftOut;
  if (filled(bank.upi_id)) {
    // The payee's address and name are percent-encoded so that a name with "&" or "=" cannot
    // change the link's other parameters.
    f.upiPaymentLink = QStringLiteral("upi://pay?pa=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(text(bank.upi_id), "@")) + QStringLiteral("&pn=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(text(bank.account_holder_name))) +
                       QStringLiteral("&tr=&am=") + Amounts{2}.form(txnAmount) + QStringLiteral("&cu=INR") +
                       QStringLiteral("&mode=01&purpose=10&orgid=-&sign=-&tn=");
  }
  f.placeOfSupplyText = placeOfSupply;

  // The buyer.
  InvoiceAddressModel billing;
  billing.contactName = text(party.name);
  if (filled(party.gstin))
    billing.taxIdLabel = QStringLiteral("GSTIN");
  else if (filled(party.pan))
    billing.taxIdLabel = QStringLiteral("PAN");
  billing.taxId = filled(party.gstin) ? text(party.gstin) : (party.pan ? text(party.pan) : QStringLiteral("N/A"));
  billing.addressText = addressText(partyAddress, false);
  billing.pinCode = partyAddress.pincode;
  InvoiceAddressModel shippingBlock;
  shippingBlock.addressText = addressText(*shipping, true);
  shippingBlock.pinCode = shipping->pincode;
  auto orNA = [](const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QStringLiteral("N/A"); };
  f.buyer.companyName = text(party.name);
  f.buyer.contactNumber = optionalText(party.mobile);
  f.buyer.emailText = optionalText(party.email);
  f.buyer.taxId = optionalText(party.gstin);
  f.buyer.addressLine = InvoiceAddressModel{std::nullopt, optionalText(shipping->address1), std::nullopt, std::nullopt,
                                            shipping->pincode};
  f.buyer.billingAddress = billing;
  f.buyer.shippingAddress = shippingBlock;
  f.buyer.bankAccount = InvoiceBankAccountModel{orNA(bank.account_holder_name), orNA(bank.account_number),
                                                orNA(bank.ifsc_code)};

  // The seller. The e-mail may be stored as the text "null", which means none.
  const std::optional<std::string> email =
      business.email && *business.email != "null" ? business.email : std::optional<std::string>();
  f.seller.companyName = text(business.business_name);
  f.seller.contactNumber = optionalText(business.mobile);
  f.seller.emailText = optionalText(email);
  f.seller.taxId = filled(business.pan) ? optionalText(business.pan) : optionalText(business.gstin);
  if (filled(business.pan))
    f.seller.taxIdLabel = QStringLiteral("PAN: ");
  else if (filled(business.gstin))
    f.seller.taxIdLabel = QStringLiteral("GSTIN: ");
  f.seller.addressLine = InvoiceAddressModel{std::nullopt, optionalText(businessAddress.address1), std::nullopt,
                                             std::nullopt, businessAddress.pincode};

  f.lineItems = std::move(printed);
  f.tenderDetails = tenders;
  // The bands as the books post them (data/posting_plan.h): the taxable amount, each half of the
  // GST or the IGST, the cess, the charge and the discount, each rounded once over the document at
  // the business's places, and the round-off the postings hold, so the bands add up to the total.
  data::PlanDocument document;
  try {
    document.type = data::getTxnTypeFromModuleCode(code);
  } catch (const std::exception&) {
    document.type = data::TxnType::saleInvoice;
  }
  document.reverseCharge = journal.is_reverse_charge == 1;
  document.igst = igst;
  document.amount = txnAmount;
  document.otherCharge = journal.other_charge.value_or(0);
  document.discount = journal.txn_discount_amount.value_or(0);
  document.roundOff = journal.round_off.value_or(0);
  for (const auto& l : lines) document.lines.push_back(data::planLine(l));
  // A stored document's figures are made at the places they were stored at (a business that
  // raised its places since prints its old invoices as they were issued).
  const int planPlaces = ledger::storedDocumentPlaces(txnUuid, document.type, journal, lines).value_or(a.places);
  const data::PostingPlan plan = data::planPostings(document, planPlaces);
  const auto band = [planPlaces](std::int64_t units) { return data::amountOfUnits(units, planPlaces); };
  // Each row's taxable value, GST and amount are its share of the bands as posted, so the rows
  // add up to the totals (one line of 1 × 7 at 18 % in whole rupees prints GST 2 and 9).
  if (plan.lines.size() == f.lineItems.size())
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const data::PostingPlan::Line& share = plan.lines[i];
      InvoiceItemModel& row = f.lineItems[i];
      row.taxableText = a.form(band(share.taxable));
      row.gstText = a.form(band(share.gst)) + QStringLiteral("\n(") + rateText(lines[i].gst_rate.value_or(0)) +
                    QStringLiteral("%)");
      row.lineTotal = a.form(band(share.taxable + share.gst + share.cess));
    }
  const double firstTax = band(igst ? plan.igst : plan.sgst);
  const double secondTax = igst ? 0.0 : band(plan.cgst);
  const double cess = band(plan.cess);
  const double txnDiscount = band(plan.discount);
  const double otherCharges = band(plan.otherCharge);
  const double taxable = band(plan.taxable);
  const double roundOff = band(plan.roundOff);
  f.firstTaxLabel = igst ? QStringLiteral("IGST") : QStringLiteral("SGST");
  f.firstTaxAmount = a.rupees(firstTax);
  f.secondTaxLabel = igst ? QString() : QStringLiteral("CGST");
  f.secondTaxAmount = igst ? QString() : a.rupees(secondTax);
  f.cessAmount = a.rupees(cess);
  f.additionalDiscount = a.rupees(txnDiscount);
  f.totalItemDiscount = a.rupees(discountSum);
  f.savedAmount = a.rupees(discountSum + txnDiscount);
  f.taxableTotalText = a.rupees(taxable);
  f.totalQuantity = a.rate(journal.total_qty.value_or(0));
  // The item table's totals are the document's figures as posted: its GST column the GST bands,
  // its amount column the taxable amount with the tax (the rows' own roundings may differ from
  // them by a unit of the last place).
  f.totalGstAmount = a.rupees(band(plan.cgst + plan.sgst + plan.igst));
  f.itemsTotalAmount = a.rupees(band(plan.taxable + plan.tax()));
  f.itemsTotalText = a.form(band(plan.taxable + plan.tax()));
  f.otherChargesAmount = otherCharges != 0 ? a.form(otherCharges) : QString();
  f.grandTotalText = a.form(txnAmount);
  f.receivedAmount = a.rupees(txnAmount - balanceDue);
  f.dueAmount = a.rupees(balanceDue);
  f.roundOffAmount = a.form(roundOff);
  f.otherChargesText = otherCharges != 0 ? a.rupees(otherCharges) : QString();
  f.roundOffText = roundOff != 0 ? a.rupees(roundOff) : QString();
  f.amountInWords = amountToWords(txnAmount);
  f.sellerName = text(business.business_name);
  if (filled(business.gstin))
    f.sellerTaxIdLabel = QStringLiteral("GSTIN");
  else if (filled(business.pan))
    f.sellerTaxIdLabel = QStringLiteral("PAN");
  f.sellerTaxId = filled(business.gstin) ? text(business.gstin) : orNA(business.pan);
  f.sellerAddressLine = filled(businessAddress.address1) ? optionalText(businessAddress.address1)
                                                          : optionalText(businessAddress.address2);
  if (businessAddress.pincode) f.sellerPinCode = QString::number(*businessAddress.pincode);
  f.contactEmail = text(email);
  f.is3mm = is3mm;
  f.termsText = text(journal.notes);
  f.footerNotes = optionalText(journal.notes);
  f.termsLinkUrl = context.termsLinkUrl;
  return InvoiceBuild{InvoiceModel(std::move(f)), gstTotal, std::move(tenders)};
}

InvoiceController::InvoiceController(InvoicePrintContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

InvoiceModel InvoiceController::generateInvoiceModel(const std::string& txnUuid, bool is3mm) {
  gstTotal = 0;
  tenders.clear();
  InvoiceBuild build = buildInvoiceModel(context_, txnUuid, is3mm);
  takeBuild(build);
  return build.model;
}

void InvoiceController::takeBuild(const InvoiceBuild& build) {
  gstTotal = build.gstTotal;
  tenders = build.tenders;
}

QByteArray InvoiceController::generatePdf(const InvoiceModel& model) const {
  if (templateName == QLatin1String("einvoice")) return PrintGenerator::instance().generateEInvoice(model);
  return PrintGenerator::instance().generateThermalInvoice(model);
}

}  // namespace kv::app::print
