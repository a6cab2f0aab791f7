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
  // At the business's places, grouped the Indian way ("12,37,004.40").
  QString form(double v) const { return indianGrouping(plain(v)); }
  QString plain(double v) const { return QString::fromStdString(data::doubleString(v, places)); }
  QString rupees(double v) const { return kRupee + form(v); }
  // The figure as printed: at the business's places.
  double shown(double v) const { return data::roundToDecimalPlaces(v, places); }
  // A rate or a quantity is not an amount: printed with at least two places, so that a price of
  // 99.50 in a business without decimals is not printed as 100.
  QString rate(double v) const { return indianGrouping(QString::fromStdString(data::doubleString(v, std::max(places, 2)))); }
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

std::optional<QString> addressText(const db::Address_detail& a) { return wholeAddress(a); }

// A PIN code when one is known (0 is none).
std::optional<qint64> pinOf(const db::Address_detail& a) {
  if (a.pincode && *a.pincode > 0) return a.pincode;
  return std::nullopt;
}

QString hsnSacText(const std::optional<std::string>& code) {
  if (!code) return QStringLiteral("NA");
  QString s = QString::fromStdString(*code);
  while (s.size() < 4) s.prepend(QLatin1Char('0'));
  return s;
}

}  // namespace

std::optional<QString> wholeAddress(const db::Address_detail& a) {
  QStringList parts;
  for (const auto* part : {&a.address1, &a.address2, &a.city, &a.state})
    if (filled(*part)) parts << QString::fromStdString(**part).trimmed();
  parts.removeAll(QString());
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QStringLiteral(", "));
}

IssuerModel issuerOf(const db::User_busines& business, const std::optional<std::string>& storedGstin) {
  IssuerModel issuer;
  issuer.name = text(business.business_name);
  const auto address = firstOrEmpty<db::Address_detail>(business.address_uuid, [](auto& b) { return b.uuid(); });
  issuer.addressText = wholeAddress(address).value_or(QString());
  if (const auto pin = pinOf(address))
    issuer.addressText += (issuer.addressText.isEmpty() ? QString() : QStringLiteral(" - ")) + QString::number(*pin);
  issuer.gstin = text(storedGstin).trimmed();
  return issuer;
}

QString groupedAmount(double value, int places) { return Amounts{places}.form(value); }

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
    m.gstAmountText = line.gst_amount ? a.form(*line.gst_amount) : QString();
    m.rateLabel = rateText(line.gst_rate.value_or(0)) + QLatin1Char('%');
    m.gstText = m.gstAmountText + QStringLiteral("\n(") + m.rateLabel + QLatin1Char(')');
    if (const double cess = a.shown(line.total_cess_amount.value_or(0)); cess != 0)
      m.cessText = QStringLiteral("Cess: ") + a.form(cess);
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

namespace {

// The live receipts made against the document, in stored order: a voided or deleted receipt is no
// money received.
std::vector<TenderDetails> liveTenders(const std::string& txnUuid, const Amounts& a) {
  std::vector<TenderDetails> tenders;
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
  return tenders;
}

// The place of supply as the document stores it. A document that stores none is supplied in the
// buyer's registered state when it crosses states, else in the business's own state.
QString placeOfSupplyShown(const db::Txn_common_journal& journal, const std::vector<data::States>& states,
                          const std::string& partyGstin, const std::string& companyGstin) {
  const data::States* place = nullptr;
  for (const data::States& s : states)
    if (s.id && journal.place_of_supply && *s.id == *journal.place_of_supply) {
      place = &s;
      break;
    }
  if (!place) {
    const std::string& gstin = journal.is_igst == 1 ? partyGstin : companyGstin;
    if (gstin.size() >= 2)
      for (const data::States& s : states)
        if (s.gstinPrefix && *s.gstinPrefix == gstin.substr(0, 2)) {
          place = &s;
          break;
        }
  }
  if (!place) return {};
  return text(place->name) + QLatin1Char('(') + text(place->gstinPrefix) + QLatin1Char(')');
}

// A document issued without GSTIN charges no GST: an invoice is then a bill of supply.
QString titleOf(const std::string& code, bool registered) {
  return code == "INV"   ? (registered ? QStringLiteral("Tax Invoice") : QStringLiteral("Bill of Supply"))
         : code == "SQU" ? QStringLiteral("Quotation")
         : code == "SOR" ? QStringLiteral("Sales Order")
         : code == "SDC" ? QStringLiteral("Delivery Challan")
         : code == "SCN" ? QStringLiteral("Credit Note")
         : code == "SDN" ? QStringLiteral("Debit Note")
                         : QString();
}

// The link asks for what is still due. The payee's address and name are percent-encoded so that a
// name with "&" or "=" cannot change the link's other parameters.
QString upiLinkFor(const db::Global_bank_detail& bank, double balanceDue) {
  return QStringLiteral("upi://pay?pa=") + QString::fromLatin1(QUrl::toPercentEncoding(text(bank.upi_id), "@")) +
         QStringLiteral("&pn=") + QString::fromLatin1(QUrl::toPercentEncoding(text(bank.account_holder_name))) +
         QStringLiteral("&tr=&am=") + Amounts{2}.plain(balanceDue) + QStringLiteral("&cu=INR") +
         QStringLiteral("&mode=01&purpose=10&orgid=-&sign=-&tn=");
}

// What the kind adds under the number and date, and the reverse-charge line.
void addKindFacts(InvoiceModelFields& f, const std::string& code, const std::string& txnUuid, bool registered) {
  if (code == "SCN" || code == "SDN") {
    const auto note = firstOrEmpty<db::Txn_sales_credit_debit_note>(txnUuid, [](auto& b) { return b.txn_uuid(); });
    if (filled(note.orginal_inv_number))
      f.facts.push_back({QStringLiteral("Original Invoice No: "), text(note.orginal_inv_number)});
    if (note.original_inv_date && *note.original_inv_date > 0)
      f.facts.push_back({QStringLiteral("Original Invoice Date: "), formatDateMillis(*note.original_inv_date, dateFormat)});
  } else if (code == "SQU") {
    const auto quotation = firstOrEmpty<db::Txn_sales_quotation>(txnUuid, [](auto& b) { return b.txn_uuid(); });
    if (quotation.expriy_date && *quotation.expriy_date > 0)
      f.facts.push_back({QStringLiteral("Expire on: "), formatDateMillis(*quotation.expriy_date, dateFormat)});
  } else if (code == "SDC") {
    const auto challan = firstOrEmpty<db::Txn_sales_challan>(txnUuid, [](auto& b) { return b.txn_uuid(); });
    if (filled(challan.challan_type)) {
      QString name = text(challan.challan_type);
      const auto kind = db::M_data_global()
                            .select()
                            .module()
                            .equals("challan_type")
                            .and_()
                            .code()
                            .equals(*challan.challan_type)
                            .toSingle();
      if (kind && filled(kind->name)) name = text(kind->name);
      f.facts.push_back({QStringLiteral("Challan Type: "), name});
    }
    f.buyerHeading = QStringLiteral("Consignee's Details");
  }
  if (f.reverseCharge || (registered && (code == "INV" || code == "SCN" || code == "SDN")))
    f.facts.push_back({QStringLiteral("Tax payable on reverse charge: "),
                       f.reverseCharge ? QStringLiteral("Yes") : QStringLiteral("No")});
}

QString orNA(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QStringLiteral("N/A"); }

// The buyer, with the registration the document stored.
void fillBuyer(InvoiceModelFields& f, const db::Txn_common_journal& journal, const db::Party& party,
               const db::Address_detail& partyAddress, const db::Address_detail& shipping,
               const db::Global_bank_detail& bank, const std::string& partyGstin) {
  InvoiceAddressModel billing;
  billing.contactName = text(party.name);
  const std::string partyPan = journal.party_pan.value_or("");
  if (!partyGstin.empty()) {
    billing.taxIdLabel = QStringLiteral("GSTIN");
    billing.taxId = QString::fromStdString(partyGstin);
  } else if (!partyPan.empty()) {
    billing.taxIdLabel = QStringLiteral("PAN");
    billing.taxId = QString::fromStdString(partyPan);
  }
  billing.addressText = addressText(partyAddress);
  billing.pinCode = pinOf(partyAddress);
  InvoiceAddressModel shippingBlock;
  shippingBlock.addressText = addressText(shipping);
  shippingBlock.pinCode = pinOf(shipping);
  f.buyer.companyName = text(party.name);
  f.buyer.contactNumber = filled(journal.party_phone) ? optionalText(journal.party_phone) : optionalText(party.mobile);
  f.buyer.emailText = optionalText(party.email);
  if (!partyGstin.empty()) f.buyer.taxId = QString::fromStdString(partyGstin);
  f.buyer.addressLine = InvoiceAddressModel{std::nullopt, optionalText(shipping.address1), std::nullopt, std::nullopt,
                                            pinOf(shipping)};
  f.buyer.billingAddress = billing;
  f.buyer.shippingAddress = shippingBlock;
  if (f.payable)
    f.buyer.bankAccount = InvoiceBankAccountModel{orNA(bank.account_holder_name), orNA(bank.account_number),
                                                  orNA(bank.ifsc_code)};
}

// The seller: the GSTIN the document was issued under, else the business's PAN. The e-mail may be
// stored as the text "null", which means none.
void fillSeller(InvoiceModelFields& f, const db::User_busines& business, const std::string& companyGstin) {
  const bool registered = !companyGstin.empty();
  const auto businessAddress = firstOrEmpty<db::Address_detail>(business.address_uuid, [](auto& b) { return b.uuid(); });
  const std::optional<std::string> email =
      business.email && *business.email != "null" ? business.email : std::optional<std::string>();
  const std::optional<QString> businessAddressText = addressText(businessAddress);
  const std::optional<qint64> businessPin = pinOf(businessAddress);
  f.seller.companyName = text(business.business_name);
  f.seller.contactNumber = optionalText(business.mobile);
  f.seller.emailText = optionalText(email);
  if (registered) {
    f.seller.taxId = QString::fromStdString(companyGstin);
    f.seller.taxIdLabel = QStringLiteral("GSTIN:");
  } else if (filled(business.pan)) {
    f.seller.taxId = text(business.pan);
    f.seller.taxIdLabel = QStringLiteral("PAN:");
  }
  {
    QString whole = businessAddressText.value_or(QString());
    if (businessPin) whole += (whole.isEmpty() ? QString() : QStringLiteral(" - ")) + QString::number(*businessPin);
    f.seller.addressLine = InvoiceAddressModel{std::nullopt, whole.isEmpty() ? std::nullopt : std::optional<QString>(whole),
                                               std::nullopt, std::nullopt, businessPin};
  }
  f.sellerName = text(business.business_name);
  if (registered)
    f.sellerTaxIdLabel = QStringLiteral("GSTIN");
  else if (filled(business.pan))
    f.sellerTaxIdLabel = QStringLiteral("PAN");
  f.sellerTaxId = registered ? QString::fromStdString(companyGstin) : orNA(business.pan);
  f.sellerAddressLine = businessAddressText;
  if (businessPin) f.sellerPinCode = QString::number(*businessPin);
  f.contactEmail = text(email);
}

// The bands as the books post them (data/posting_plan.h): the taxable amount, each half of the
// GST or the IGST, the cess, the charge and the discount, each rounded once over the document at
// the business's places, and the round-off the postings hold, so the bands add up to the total.
// Under reverse charge the tax is not part of the total: its bands are shown apart.
void fillFigures(InvoiceModelFields& f, const Amounts& a, const std::string& txnUuid,
                 const db::Txn_common_journal& journal, const std::vector<db::Txn_common_line_item>& lines) {
  const std::string code = journal.module_type.value_or("");
  const bool registered = f.taxShown;
  const bool igst = journal.is_igst == 1;
  const double txnAmount = journal.txn_amount.value_or(0);
  const double balanceDue = journal.balance_due.value_or(0);
  // The item discounts as the rows print them (the tax and amount columns' totals are the
  // postings', below).
  double discountSum = 0;
  for (const auto& l : lines) discountSum += a.shown(l.total_discount_amount.value_or(0));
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
  const bool taxInAmount = !document.reverseCharge;
  // Each row's taxable value and cess are its share of the bands as posted. Its GST is what an
  // officer finds who multiplies: the rate times the row's taxable value, rounded once to the
  // business's places (half away from zero). The tax the document charges is rounded once over
  // all its rows (the GST bands and the table's total); where the rows' own roundings add up to a
  // unit more or less, a note under the table says so. Under reverse charge a row's amount is its
  // taxable value: the buyer pays the tax to the government.
  std::int64_t rowsGst = 0;
  const auto unitsOf = [planPlaces](double v) {
    return static_cast<std::int64_t>(std::llround(data::roundToDecimalPlaces(v, planPlaces) * std::pow(10.0, planPlaces)));
  };
  bool rowsFollowPlan = plan.lines.size() == f.lineItems.size();
  if (rowsFollowPlan)
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const data::PostingPlan::Line& share = plan.lines[i];
      InvoiceItemModel& row = f.lineItems[i];
      const double rowTaxable = band(share.taxable);
      const std::int64_t gstUnits = unitsOf(rowTaxable * lines[i].gst_rate.value_or(0) / 100.0);
      rowsGst += gstUnits;
      row.taxableText = a.form(rowTaxable);
      row.gstAmountText = a.form(band(gstUnits));
      row.gstText = row.gstAmountText + QStringLiteral("\n(") + row.rateLabel + QLatin1Char(')');
      row.cessText = share.cess != 0 ? QStringLiteral("Cess: ") + a.form(band(share.cess)) : QString();
      // A document that shows no tax (a bill of supply) has no GST column to multiply: its rows
      // carry their share of the tax as posted, so that they add up to its items' total.
      const std::int64_t rowTax = registered ? gstUnits : share.gst;
      row.lineTotal = a.form(band(share.taxable + (taxInAmount ? rowTax + share.cess : 0)));
    }
  if (rowsFollowPlan && registered && rowsGst != plan.cgst + plan.sgst + plan.igst)
    f.gstRoundingNote = QStringLiteral("Each line's GST is its rate times its taxable value, rounded on its own; the "
                                       "GST charged, rounded once on the document, differs from their sum by %1.")
                            .arg(a.rupees(band(plan.cgst + plan.sgst + plan.igst - rowsGst)));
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
  if (f.reverseCharge) {
    if (!igst) f.reverseChargeTaxes.push_back({QStringLiteral("CGST"), f.secondTaxAmount});
    f.reverseChargeTaxes.push_back({f.firstTaxLabel, f.firstTaxAmount});
    if (plan.cess != 0) f.reverseChargeTaxes.push_back({QStringLiteral("CESS"), f.cessAmount});
  }
  f.additionalDiscount = a.rupees(txnDiscount);
  f.totalItemDiscount = a.rupees(discountSum);
  f.savedAmount = a.rupees(discountSum + txnDiscount);
  f.taxableTotalText = a.rupees(taxable);
  f.totalQuantity = a.rate(journal.total_qty.value_or(0));
  // The item table's totals are the document's figures as posted: its GST column the GST bands,
  // its amount column the taxable amount with the tax (the rows' own roundings may differ from
  // them by a unit of the last place).
  const std::int64_t itemsUnits = plan.taxable + (taxInAmount ? plan.tax() : 0);
  f.totalGstAmount = a.rupees(band(plan.cgst + plan.sgst + plan.igst));
  f.itemsTotalAmount = a.rupees(band(itemsUnits));
  f.itemsTotalText = a.form(band(itemsUnits));
  f.otherChargesAmount = otherCharges != 0 ? a.form(otherCharges) : QString();
  f.grandTotalText = a.form(txnAmount);
  f.receivedAmount = a.rupees(txnAmount - balanceDue);
  f.dueAmount = a.rupees(balanceDue);
  f.roundOffAmount = a.form(roundOff);
  f.otherChargesText = otherCharges != 0 ? a.rupees(otherCharges) : QString();
  f.roundOffText = roundOff != 0 ? a.rupees(roundOff) : QString();
  f.amountInWords = rupeesInWords(txnAmount);
}
}  // namespace

InvoiceBuild buildInvoiceModel(const InvoicePrintContext& context, const std::string& txnUuid, bool is3mm) {
  const Amounts a{context.decimalLimit};
  double gstTotal = 0;

  // 1. The document; 2. the live receipts made against it.
  const auto journal = firstOrEmpty<db::Txn_common_journal>(txnUuid, [](auto& b) { return b.txn_uuid(); });
  if (!journal.txn_number || !journal.txn_date) throw std::runtime_error("The document to print was not found");
  std::vector<TenderDetails> tenders = liveTenders(txnUuid, a);

  // 3. The lines; 4. the party.
  const auto lines = db::Txn_common_line_item().select().txn_uuid().equals(txnUuid).toList();
  if (lines.empty()) throw std::runtime_error("The document has no lines to print");
  const auto party = firstOrEmpty<db::Party>(journal.party_uuid, [](auto& b) { return b.uuid(); });
  if (!party.name) throw std::runtime_error("The party of the document was not found");

  // 5–8. Addresses and the bank account.
  std::optional<db::Address_detail> shipping =
      db::Address_detail().select().uuid().equals(journal.ship_add_uuid.value_or("")).toSingle();
  const db::User_busines& business = context.selectedBusiness;
  const auto partyAddress = firstOrEmpty<db::Address_detail>(party.address_uuid, [](auto& b) { return b.uuid(); });
  if (!shipping) shipping = partyAddress;
  const auto bankAccount =
      firstOrEmpty<db::Cash_bank_account>(journal.bank_details_uuid, [](auto& b) { return b.uuid(); });
  const auto bank =
      firstOrEmpty<db::Global_bank_detail>(bankAccount.bank_details_uuid, [](auto& b) { return b.uuid(); });

  // The registrations as the document stored them when it was issued: the business's GSTIN then
  // (none: a bill of supply, whatever the business holds today) and the buyer's.
  const std::string companyGstin = QString::fromStdString(journal.company_gstin.value_or("")).trimmed().toStdString();
  const std::string partyGstin = QString::fromStdString(journal.party_gstin.value_or("")).trimmed().toStdString();
  const bool registered = !companyGstin.empty();

  // 11. The logo, when its file is there and is an image.
  const BusinessLogo logo = readLogo(business.logo);

  InvoiceModelFields f;
  f.documentNumber = text(journal.txn_number);
  f.documentDate = formatDateMillis(*journal.txn_date, dateFormat);
  f.documentTime = formatDateMillis(*journal.txn_date, timeFormat);
  const std::string code = journal.module_type.value_or("");
  f.documentCode = QString::fromStdString(code);
  // A bill of supply is printed without tax columns and bands.
  f.taxShown = registered;
  f.documentTitle = titleOf(code, registered);
  f.logoBytes = logo.bytes;
  f.logoLeftOut = logo.leftOut;
  // Only an invoice asks to be paid; notes, quotations, orders and challans ask for nothing.
  const bool payable = code == "INV";
  f.payable = payable;
  f.reverseCharge = registered && journal.is_reverse_charge == 1;
  if (payable && filled(bank.upi_id) && a.shown(journal.balance_due.value_or(0)) > 0)
    f.upiPaymentLink = upiLinkFor(bank, journal.balance_due.value_or(0));
  // 9. The place of supply.
  f.placeOfSupplyText = placeOfSupplyShown(journal, context.states, partyGstin, companyGstin);
  addKindFacts(f, code, txnUuid, registered);
  fillBuyer(f, journal, party, partyAddress, *shipping, bank, partyGstin);
  fillSeller(f, business, companyGstin);

  // 10. The printed lines, with the figures as the books post them.
  f.lineItems = buildPrintedLines(lines, context.decimalLimit, gstTotal);
  f.tenderDetails = payable ? tenders : std::vector<TenderDetails>{};
  fillFigures(f, a, txnUuid, journal, lines);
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
