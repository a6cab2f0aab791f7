/*
 * Builds invoice, receipt and journal models with fixed contents, plus a PNG logo, for code that
 * needs something to print. Each model builder fills a fields struct with ready-formatted text,
 * repeats a line item as often as the caller asks and moves the struct into the model. Options
 * change only selected parts: amounts and totals are literals, so none of them is summed from the
 * lines. The builders share no state, and the same arguments give the same texts each time.
 */
#include "print_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace kv::test::print {

InvoiceModel sampleInvoice(const InvoiceOptions& o) {
  InvoiceModelFields f;
  f.documentNumber = QStringLiteral("INV-0042");
  f.documentDate = QStringLiteral("05/03/2024");
  f.documentTime = QStringLiteral("04:35 PM");
  f.documentTitle = o.title;
  f.documentCode = o.code;
  f.logoBytes = o.logo;
  // The link depends on this option alone, not on the document code. Its am=1180.00 repeats the
  // grand total set further down, so the two must be changed together.
  if (o.upi)
    f.upiPaymentLink = QStringLiteral(
        "upi://pay?pa=asha@okbank&pn=Asha Rao&tr=&am=1180.00&cu=INR&mode=01&purpose=10&orgid=-&sign=-&tn=");
  f.placeOfSupplyText = QStringLiteral("Maharashtra(27)");
  InvoiceAddressModel billing{QStringLiteral("Ravi Stores"), QStringLiteral("12 MG Road Camp,Pune,Maharashtra"),
                              QStringLiteral("GSTIN"), QStringLiteral("27AAACR1234A1Z3"), 411001};
  // Leaves out the name and the tax id and label, where billing has them all, so one sample covers
  // both full and partial addresses.
  InvoiceAddressModel shipping{std::nullopt, QStringLiteral("Plot 7 MIDC Bhosari,Pune,Maharashtra "), std::nullopt,
                               std::nullopt, 411026};
  // Values are matched to members by position, and many neighbours are strings, so reordering the
  // struct could shift texts without a compile error.
  f.buyer = {QStringLiteral("Ravi Stores"),
             QStringLiteral("9822012345"),
             QStringLiteral("ravi@example.in"),
             QStringLiteral("27AAACR1234A1Z3"),
             std::nullopt,
             InvoiceAddressModel{std::nullopt, QStringLiteral("Plot 7"), std::nullopt, std::nullopt, 411026},
             billing,
             shipping,
             InvoiceBankAccountModel{QStringLiteral("Asha Rao"), QStringLiteral("50100012345678"),
                                     QStringLiteral("HDFC0000123")}};
  f.seller = {QStringLiteral("Asha Traders"),
              QStringLiteral("9876543210"),
              QStringLiteral("accounts@ashatraders.in"),
              QStringLiteral("27ABCDE1234F1Z0"),
              QStringLiteral("GSTIN:"),
              InvoiceAddressModel{std::nullopt, QStringLiteral("4 Laxmi Road"), std::nullopt, std::nullopt, 411030},
              std::nullopt,
              std::nullopt,
              std::nullopt};
  // Serial numbers start at 1, and a count of zero gives no items. Every third line is labelled
  // SAC and the others HSN, so with three lines only the last is SAC.
  for (int i = 1; i <= o.lines; ++i)
    f.lineItems.push_back({i, QStringLiteral("Rice bag %1").arg(i), i % 3 ? QStringLiteral("HSN") : QStringLiteral("SAC"),
                           QStringLiteral("2.00"), QStringLiteral("Bag"), QStringLiteral("500.00"), QStringLiteral("0.00"),
                           QStringLiteral("90.00\n(18.0%)"), QStringLiteral("590.00"), QStringLiteral("500.00"),
                           QStringLiteral("1006")});
  // The two tenders add up to the received amount below: 500.00 + 180.00 = 680.00.
  if (o.tenders) {
    f.tenderDetails = {{QStringLiteral("Cash"), QStringLiteral("RCP-7"), QStringLiteral("\u20b9 500.00")},
                       {QStringLiteral("HDFC Current"), QStringLiteral("RCP-9"), QStringLiteral("\u20b9 180.00")}};
  }
  // Interstate puts the whole 180.00 in the first tax slot and leaves the second one null.
  // Otherwise it is split into two halves of 90.00, so the total GST of 180.00 holds either way.
  f.firstTaxLabel = o.interstate ? QStringLiteral("IGST") : QStringLiteral("SGST");
  f.firstTaxAmount = o.interstate ? QStringLiteral("\u20b9 180.00") : QStringLiteral("\u20b9 90.00");
  f.secondTaxLabel = o.interstate ? QString() : QStringLiteral("CGST");
  f.secondTaxAmount = o.interstate ? QString() : QStringLiteral("\u20b9 90.00");
  f.additionalDiscount = QStringLiteral("\u20b9 0.00");
  f.sellerName = QStringLiteral("Asha Traders");
  f.sellerTaxId = QStringLiteral("27ABCDE1234F1Z0");
  f.sellerTaxIdLabel = QStringLiteral("GSTIN");
  f.sellerAddressLine = QStringLiteral("4 Laxmi Road");
  f.sellerPinCode = QStringLiteral("411030");
  f.cessAmount = QStringLiteral("\u20b9 0.00");
  // The totals from here on are those of two lines: quantity 2 x 2.00, taxable 2 x 500.00, GST 2 x
  // 90.00, grand total 2 x 590.00 = 1180.00. They stay the same whatever line count is asked for.
  f.totalQuantity = QStringLiteral("4.00");
  f.totalItemDiscount = QStringLiteral("\u20b9 0.00");
  f.taxableTotalText = QStringLiteral("\u20b9 1000.00");
  f.totalGstAmount = QStringLiteral("\u20b9 180.00");
  f.grandTotalText = QStringLiteral("1180.00");
  f.roundOffAmount = QStringLiteral("0.00");
  f.is3mm = o.is3mm;
  f.itemsTotalAmount = QStringLiteral("\u20b9 1180.00");
  f.itemsTotalText = QStringLiteral("1180.00");
  // The trailing blank is the form numberToWords gives for 1180, so keep it when changing the
  // amount.
  f.amountInWords = QStringLiteral("One Thousand One Hundred Eighty ");
  // Received and due together make the grand total: 680.00 + 500.00 = 1180.00.
  f.receivedAmount = QStringLiteral("\u20b9 680.00");
  f.savedAmount = QStringLiteral("\u20b9 0.00");
  f.termsText = QStringLiteral("Goods once sold will not be taken back.");
  f.termsLinkUrl = QStringLiteral("https://kvlumo.example/terms");
  f.contactEmail = QStringLiteral("accounts@ashatraders.in");
  f.dueAmount = QStringLiteral("\u20b9 500.00");
  f.footerNotes = QStringLiteral("Goods once sold will not be taken back.");
  // Only an invoice asks to be paid.
  f.payable = o.code == QLatin1String("INV");
  // Drops the bank account set with the buyer above, so it has to run after that assignment.
  if (!f.payable) f.buyer.bankAccount.reset();
  // The model splits its lines into pages while it is constructed, so the fields must be complete
  // by now.
  return InvoiceModel(std::move(f));
}

ReceiptModel sampleReceipt(const ReceiptOptions& o) {
  ReceiptModelFields f;
  f.voucherTitle = QStringLiteral("Receipt Voucher");
  f.voucherNumber = QStringLiteral("RCP-7");
  f.subTypeCode = o.kind;
  f.printedDate = QStringLiteral("06/03/2024");
  f.partyBlock = {QStringLiteral("Ravi Stores"),
                  ReceiptAddressModel{QStringLiteral("12 MG Road Camp, Pune"), 411001},
                  ReceiptAddressModel{QStringLiteral("Plot 7 MIDC Bhosari, Pune"), 411026},
                  ReceiptBankAccountModel{QStringLiteral("HDFC Bank")}};
  for (int i = 1; i <= o.lines; ++i)
    f.lineItems.push_back({i, QStringLiteral("INV-%1").arg(40 + i), QStringLiteral("0%1/03/2024").arg(i % 9 + 1),
                           QStringLiteral("GST (18.0%)"), QStringLiteral("\u20b9 100.00")});
  f.taxLabel = QStringLiteral("CGST");
  f.taxAmount = QStringLiteral("\u20b99.00");
  // Passed on as an optional, so unset remains distinct from false.
  f.reverseChargeFlag = o.reverseCharge;
  f.unadjustedAmount = QStringLiteral("\u20b9 20.00");
  // Fits the default of three lines: 3 x 100.00 plus 20.00 unadjusted. Other line counts keep this
  // total and its words.
  f.voucherTotalText = QStringLiteral("\u20b9 320.00");
  f.amountInWords = QStringLiteral("Three Hundred Twenty ");
  f.transactionBlock = {QStringLiteral("HDFC Bank"), QStringLiteral("HDFC0000123"), QStringLiteral("06/03/2024"),
                        QStringLiteral("Against Invoice")};
  f.issuer = {QStringLiteral("Asha Traders"), QStringLiteral("4 Laxmi Road, Pune, Maharashtra - 411030"),
              QStringLiteral("27ABCDE1234F1Z0")};
  return ReceiptModel(std::move(f));
}

JournalModel sampleJournal(int lines) {
  JournalModelFields f;
  f.journalNumber = QStringLiteral("MJL-3");
  f.journalDate = QStringLiteral("07/03/2024");
  f.autoReversingDate = QStringLiteral("N/A");
  // Odd and even lines form pairs: the odd one has 1500.00 in the first amount column and a
  // description, the even one has it in the second and a null description.
  for (int i = 1; i <= lines; ++i)
    f.lineItems.push_back({i, i % 2 ? QStringLiteral("Rent for March") : QString(),
                           i % 2 ? QStringLiteral("Rent") : QStringLiteral("Cash"),
                           i % 2 ? QStringLiteral("1500.00") : QStringLiteral("0.00"),
                           i % 2 ? QStringLiteral("0.00") : QStringLiteral("1500.00")});
  // Both totals match the default four lines, two of 1500.00 in each column, and do not follow
  // other counts.
  f.creditTotal = QStringLiteral("3000.00");
  f.debitTotal = QStringLiteral("3000.00");
  f.narrationText = QStringLiteral("Monthly rent");
  f.businessGstinText = QStringLiteral("27ABCDE1234F1Z0");
  f.issuer = {QStringLiteral("Asha Traders"), QStringLiteral("4 Laxmi Road, Pune, Maharashtra - 411030"),
              QStringLiteral("27ABCDE1234F1Z0")};
  return JournalModel(std::move(f));
}

// Draws with a font, so a QGuiApplication must exist before the call.
QByteArray sampleLogo() {
  QImage img(240, 60, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so the fill has to come before any drawing.
  img.fill(QColor(33, 150, 243));
  QPainter p(&img);
  p.setPen(Qt::white);
  p.setFont(QFont(QStringLiteral("Helvetica"), 28, QFont::Bold));
  p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("ASHA"));
  p.end();
  QByteArray bytes;
  // The buffer writes straight into bytes, which must outlive it and therefore is declared first.
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  // The format is named because a buffer has no file suffix to derive it from.
  img.save(&b, "PNG");
  return bytes;
}

}  // namespace kv::test::print
