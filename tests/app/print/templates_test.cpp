// Every template rendered from a small model: a well-formed PDF with the expected pages, page
// sizes and key texts.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>

#include "print_fixtures.h"
#include "number_words.h"
#include "print_generator.h"

namespace kv::app::print {
namespace {

using namespace kv::test::print;

// Renders small models through the shared PrintGenerator and reads the finished PDF back with
// QPdfDocument, so that the checks are made on what a PDF reader finds. The usual path runs from
// fixture options to model fields, to the generator's bytes, and through read() into a Pdf of page
// sizes and texts. A test that needs an unusual document changes the fields before it builds the
// model from them. Two tests go beyond the text: one measures where the page number stands, the
// other renders a page and counts dark pixels.
struct Pdf {
  // Runs parallel to texts: the same index is the same page, counted from 0. Sizes are in points,
  // 72 to the inch, so A4 (210 by 297 mm) reads 595.28 by 841.89.
  std::vector<QSizeF> sizes;
  std::vector<QString> texts;
  // Tests assert this count before they index sizes, which has no bounds check. page() uses at(),
  // which throws for a page that does not exist.
  int pages() const { return static_cast<int>(texts.size()); }
  // All the text of a page with runs of white space made single blanks.
  QString page(int i) const { return texts.at(static_cast<size_t>(i)).simplified(); }
};

// Uses EXPECT throughout because GoogleTest's ASSERT macros return without a value and so work
// only in void functions. After a failed load the caller still gets a Pdf, and its own page count
// assertion stops the test.
Pdf read(const QByteArray& bytes) {
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  // Declared before the document so that it outlives it, as QPdfDocument reads from the device it
  // was given. The data is set before open() because QBuffer ignores setData() while it is open.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument doc;
  doc.load(&buffer);
  EXPECT_EQ(doc.status(), QPdfDocument::Status::Ready);
  Pdf pdf;
  for (int i = 0; i < doc.pageCount(); ++i) {
    pdf.sizes.push_back(doc.pagePointSize(i));
    pdf.texts.push_back(doc.getAllText(i).text());
  }
  return pdf;
}

PrintGenerator& generator() { return PrintGenerator::instance(); }

TEST(EInvoiceTemplate, OnePageDocumentHoldsEveryBlock) {
  // Six lines are the most this layout fits on one page together with the totals; the next test
  // shows that a seventh starts a second page.
  const Pdf pdf = read(generator().generateEInvoice(sampleInvoice({.lines = 6, .logo = sampleLogo()})));
  ASSERT_EQ(pdf.pages(), 1);
  EXPECT_NEAR(pdf.sizes[0].width(), 595.28, 0.01);
  EXPECT_NEAR(pdf.sizes[0].height(), 841.89, 0.01);
  const QString t = pdf.page(0);
  // Labels are searched in white-space-simplified text, so one that wraps onto a second line still
  // matches. The strings go through fromUtf8 because some hold characters beyond ASCII, such as
  // the rupee sign.
  for (const char* expected :
       {"Tax Invoice", "Asha Traders", "GSTIN: 27ABCDE1234F1Z0", "Invoice No: INV-0042", "Invoice Date: 05/03/2024",
        "Buyer's Details", "Name: Ravi Stores", "Shipping Address", "Place Of Supply: Maharashtra(27)", "Pay To",
        "Account Holder\u2019s Name: Asha Rao", "Bank IFSC Code: HDFC0000123", "Currency: INR", "Item Name",
        "Price/Unit", "Rice bag 6", "HSN: 1006", "(18.0%)", "Invoice Amount in Words:",
        "One Thousand One Hundred Eighty", "Taxable Amt.", "CGST", "SGST", "Txn. Level Disc.", "\u20b9 1180.00",
        "Received", "Due", "You Saved", "Authorized Signatory", "Terms & Conditions *", "Page No. 1 of 1"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(expected))) << expected << "\n" << t.toStdString();
}

TEST(EInvoiceTemplate, LaterPagesCarryOnlyTheTableAndTheLastPageTheTotals) {
  // The first page can hold 14 lines when more follow, as the 32-line test shows, yet with 7 it
  // stops after the sixth. The seventh moves on with the totals, so the last page still has a row
  // of the table above them.
  const Pdf pdf = read(generator().generateEInvoice(sampleInvoice({.lines = 7})));
  ASSERT_EQ(pdf.pages(), 2);
  EXPECT_TRUE(pdf.page(0).contains("Buyer's Details"));
  EXPECT_TRUE(pdf.page(0).contains("Rice bag 6"));
  EXPECT_FALSE(pdf.page(0).contains("Rice bag 7"));
  EXPECT_FALSE(pdf.page(0).contains("Authorized Signatory"));
  EXPECT_TRUE(pdf.page(0).contains("Page No. 1 of 2"));
  EXPECT_FALSE(pdf.page(1).contains("Buyer's Details"));
  EXPECT_FALSE(pdf.page(1).contains("Tax Invoice"));
  for (const char* expected : {"Currency: INR", "Item Name", "Rice bag 7", "Total", "Amount in Words",
                               "Authorized Signatory", "Page No. 2 of 2"})
    EXPECT_TRUE(pdf.page(1).contains(expected)) << expected;
}

TEST(EInvoiceTemplate, KindsAndTaxBandsFollowTheModel) {
  struct Case {
    InvoiceOptions options;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // Matching is by substring, so the absent list does part of the work. "Amount in Words" is also
  // found inside "Invoice Amount in Words"; only the ban on the longer title shows that a credit
  // note uses the shorter one. The last case has an unknown code and an empty title: the number is
  // then printed after a bare "No:", and the label must not fall back to "Invoice No".
  const std::vector<Case> cases = {
      {{.code = "SCN", .title = "Credit Note"}, {"Credit Note", "CN No: INV-0042", "CN Date:", "Amount in Words"},
       {"You Saved", "Invoice Amount in Words", "Received", "Due", "Pay To"}},
      {{.code = "SQU", .title = "Quotation"}, {"Quotation No:", "Amount in Words"},
       {"Invoice Amount", "You Saved", "Received", "Due", "Pay To"}},
      {{.interstate = true}, {"IGST", "\u20b9 180.00"}, {"CGST", "SGST"}},
      {{.code = "XYZ", .title = ""}, {" No: INV-0042"}, {"Invoice No"}},
  };
  for (const Case& c : cases) {
    const Pdf pdf = read(generator().generateEInvoice(sampleInvoice(c.options)));
    // Guards page(0) below. An assertion returns from the whole test, so the cases after a failing
    // one are not run.
    ASSERT_EQ(pdf.pages(), 1);
    for (const char* s : c.present) EXPECT_TRUE(pdf.page(0).contains(QString::fromUtf8(s))) << s;
    for (const char* s : c.absent) EXPECT_FALSE(pdf.page(0).contains(QString::fromUtf8(s))) << s;
  }
}

TEST(EInvoiceTemplate, ManyLinesMakeManyPagesWithEveryLineOnce) {
  const Pdf pdf = read(generator().generateEInvoice(sampleInvoice({.lines = 32})));
  ASSERT_EQ(pdf.pages(), 3);  // 14, 16 and 2 lines
  for (int line = 1; line <= 32; ++line) {
    const QString name = QStringLiteral("Rice bag %1").arg(line);
    int found = 0;
    // The blank after the name ends the number: without it, "Rice bag 1" would also be found in
    // "Rice bag 10" to "Rice bag 19", 11 hits instead of 1. Summing over the pages catches a line
    // lost at a page break as well as one printed on both sides of it.
    for (int p = 0; p < 3; ++p) found += pdf.page(p).count(name + QLatin1Char(' '));
    EXPECT_EQ(found, 1) << line;
  }
  EXPECT_TRUE(pdf.page(2).contains("Page No. 3 of 3"));
}

TEST(ThermalInvoiceTemplate, OneLongPageOfTheRollWidth) {
  // Both roll widths must carry the same texts, so the narrow one may wrap a label but not drop
  // it.
  for (const bool wide : {false, true}) {
    const Pdf pdf = read(generator().generateThermalInvoice(sampleInvoice({.lines = 40, .is3mm = wide})));
    ASSERT_EQ(pdf.pages(), 1);
    EXPECT_NEAR(pdf.sizes[0].width(), wide ? 273 : 182, 0.5);
    // The roll has one page that grows with its content. Forty lines at no less than 12 points
    // each make more than 480 points, before the header and totals are counted.
    EXPECT_GT(pdf.sizes[0].height(), 40 * 12);
    const QString t = pdf.page(0);
    for (const char* s : {"Asha Traders", "Phone: 9876543210", "GSTIN: 27ABCDE1234F1Z0", "Tax Invoice", "Invoice No: INV-0042",
                          "Invoice Time: 04:35 PM", "Party: Ravi Stores", "Mobile: 9822012345", "Rice bag 40",
                          "Net Payable", "Tender", "RCP-9", "Tax Desc", "Total Savings:", "Terms & Conditions",
                          "accounts@ashatraders.in", "This is computer generated invoice and should be treated as",
                          "Thank you for shopping with us"})
      EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << (wide ? " wide" : " narrow");
  }
}

TEST(ThermalInvoiceTemplate, CreditNoteWithoutReceiptsOrMobile) {
  // Receipts and the UPI block are switched off through the options, while the mobile number is an
  // optional field that is emptied afterwards. The model is built last, from the changed fields.
  InvoiceModelFields fields = sampleInvoice({.code = "SCN", .title = "Credit Note", .upi = false, .tenders = false});
  fields.buyer.contactNumber.reset();
  const Pdf pdf = read(generator().generateThermalInvoice(InvoiceModel(fields)));
  const QString t = pdf.page(0);
  EXPECT_TRUE(t.contains("CN No: INV-0042"));
  EXPECT_TRUE(t.contains("computer generated document"));
  EXPECT_TRUE(t.contains("Net Amount"));
  // No empty "Mobile:" label, and nothing a bill says.
  for (const char* s : {"Total Savings", "Tender", "Ref. No", "Mobile:", "Net Payable", "Thank you for shopping"})
    EXPECT_FALSE(t.contains(s)) << s;
}

TEST(EReceiptTemplate, ColumnsFollowTheVoucherKind) {
  struct Case {
    const char* kind;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // Each kind is checked for the columns it must have and for those that belong to other kinds.
  // RAB and PAB differ only in whose document number they list, the invoice's or the bill's.
  const std::vector<Case> cases = {
      {"RAB", {"Invoice No.", "Date", "Amount"}, {"Particulars", "GST", "Bill No."}},
      {"PAB", {"Bill No.", "Date", "Amount"}, {"Particulars", "GST", "Invoice No."}},
      {"RAD", {"Particulars", "GST (18.0%)", "Amount"}, {"Invoice No.", "Bill No."}},
      {"PAC", {"Particulars", "Amount"}, {"GST", "Invoice No.", "Bill No."}},
      {"POT", {"Bill No.", "Amount"}, {"Particulars", "GST"}},
  };
  for (const Case& c : cases) {
    const Pdf pdf = read(generator().generateEReceipt(sampleReceipt({.lines = 2, .kind = c.kind})));
    ASSERT_EQ(pdf.pages(), 1);
    // The header row and the table sit between "Dated" and the totals.
    const QString t = pdf.page(0);
    // Cuts out the part from "Dated:" up to "CGST"; with these at 300 and 420 it takes 120
    // characters. On the whole page the ban on "GST" could not hold, since the issuer's "GSTIN"
    // stands in the header and "CGST" in the totals.
    const QString table = t.mid(t.indexOf("Dated:"), t.indexOf("CGST") - t.indexOf("Dated:"));
    for (const char* s : c.present) EXPECT_TRUE(table.contains(s)) << c.kind << " " << s;
    for (const char* s : c.absent) EXPECT_FALSE(table.contains(s)) << c.kind << " " << s;
  }
}

TEST(EReceiptTemplate, TotalsAndBankDetailsOnTheLastPageOnly) {
  const Pdf pdf = read(generator().generateEReceipt(sampleReceipt({.lines = 19, .kind = "RAC", .reverseCharge = false})));
  ASSERT_EQ(pdf.pages(), 3);
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(pdf.page(p).contains("Receipt Voucher"));
    EXPECT_TRUE(pdf.page(p).contains(QStringLiteral("Page No. %1 of 3").arg(p + 1)));
    // Comparing with p == 2 checks both directions at once: the block must be missing from the
    // first two pages and present on the third.
    EXPECT_EQ(pdf.page(p).contains("Bank Transaction Details"), p == 2);
    EXPECT_EQ(pdf.page(p).contains("Authorized Signatory"), p == 2);
  }
  // The issuer heads every page.
  for (int p = 0; p < 3; ++p)
    for (const char* s : {"Asha Traders", "GSTIN: 27ABCDE1234F1Z0"}) EXPECT_TRUE(pdf.page(p).contains(s)) << p << s;
  for (const char* s : {"Reversed Charge No", "Unadjusted Amount", "Total", "Amount in Words:", "Through", "HDFC Bank",
                        "Received As", "Against Invoice", "IFSC Code: HDFC0000123", "Date: 06/03/2024"})
    EXPECT_TRUE(pdf.page(2).contains(QString::fromUtf8(s))) << s;
  // On-account vouchers repeat the total in the bank transaction details.
  EXPECT_EQ(pdf.page(2).count(QString::fromUtf8("\u20b9 320.00")), 2);
}

TEST(EReceiptTemplate, NoLinesStillMakesOnePageWithTheTotals) {
  // With no rows there is still a page to carry the column header and the totals. This voucher
  // sets no reverse charge and prints no label for it, whereas the one in the test above sets it
  // to false and prints "No".
  const Pdf pdf = read(generator().generateEReceipt(sampleReceipt({.lines = 0})));
  ASSERT_EQ(pdf.pages(), 1);
  EXPECT_TRUE(pdf.page(0).contains("Invoice No."));
  EXPECT_TRUE(pdf.page(0).contains("Total"));
  EXPECT_FALSE(pdf.page(0).contains("Reversed Charge"));
}

TEST(EJournalTemplate, HeaderAndColumnTitlesOnTheFirstPageTotalsOnTheLast) {
  const Pdf pdf = read(generator().generateEJournal(sampleJournal(16)));
  ASSERT_EQ(pdf.pages(), 2);
  for (const char* s : {"Journal", "Journal No.: MJL-3", "Journal Date: 07/03/2024", "Company GSTIN: 27ABCDE1234F1Z0",
                        "Narration: Monthly rent", "Auto Reversing Date: N/A", "Description", "Debit INR", "Credit INR",
                        "Page No. 1 of 2", "Asha Traders", "4 Laxmi Road, Pune, Maharashtra - 411030"})
    EXPECT_TRUE(pdf.page(0).contains(s)) << s;
  EXPECT_FALSE(pdf.page(0).contains("Order"));
  EXPECT_FALSE(pdf.page(0).contains("Authorized Signatory"));
  // Every page has its column header; the journal's own header is on the first.
  EXPECT_TRUE(pdf.page(1).contains("Description"));
  EXPECT_TRUE(pdf.page(1).contains("Debit INR"));
  // Searched with its full stop, as the journal's own number label is written, so other uses of
  // the word "Journal" on the page do not matter.
  EXPECT_FALSE(pdf.page(1).contains("Journal No."));
  for (const char* s : {"16", "Total", "3000.00", "Authorized Signatory", "Page No. 2 of 2"})
    EXPECT_TRUE(pdf.page(1).contains(s)) << s;
}

TEST(EJournalTemplate, EmptyJournalPrintsHeaderAndTotals) {
  // The two emptied fields are treated differently: the "Narration:" label stays with nothing
  // after it, while the GSTIN label goes together with its value.
  JournalModelFields fields = sampleJournal(0);
  fields.narrationText.clear();
  fields.businessGstinText.clear();
  const Pdf pdf = read(generator().generateEJournal(JournalModel(fields)));
  ASSERT_EQ(pdf.pages(), 1);
  for (const char* s : {"Narration:", "Description", "Total", "Page No. 1 of 1"})
    EXPECT_TRUE(pdf.page(0).contains(s)) << s;
  // No GSTIN label over nothing.
  EXPECT_FALSE(pdf.page(0).contains("GSTIN"));
}

TEST(PrintGenerator, ALogoThatIsNoImageIsLeftOut) {
  // Three ways to be no image: plain text, the opening characters of a GIF signature with nothing
  // behind them, and a real logo cut off after 30 bytes. The last two show that a plausible
  // beginning is not enough.
  for (const QByteArray& damaged : {QByteArray("not an image"), QByteArray("GIF8"), sampleLogo().left(30)}) {
    const Pdf a4 = read(generator().generateEInvoice(sampleInvoice({.lines = 6, .logo = damaged})));
    const Pdf plain = read(generator().generateEInvoice(sampleInvoice({.lines = 6})));
    // Compares the raw texts of all pages, line breaks included, and so the page count too. A
    // space kept free for the missing logo would go unnoticed here unless it moved text to another
    // line or page.
    EXPECT_EQ(a4.texts, plain.texts);
    const Pdf roll = read(generator().generateThermalInvoice(sampleInvoice({.logo = damaged})));
    const Pdf plainRoll = read(generator().generateThermalInvoice(sampleInvoice({})));
    EXPECT_EQ(roll.texts, plainRoll.texts);
    // For vouchers and journals the check is looser: a damaged logo must neither stop the
    // rendering nor change the single page.
    ReceiptModelFields voucher = sampleReceipt();
    voucher.logoBytes = damaged;
    EXPECT_EQ(read(generator().generateEReceipt(ReceiptModel(voucher))).pages(), 1);
    JournalModelFields journal = sampleJournal(3);
    journal.logoBytes = damaged;
    EXPECT_EQ(read(generator().generateEJournal(JournalModel(journal))).pages(), 1);
  }
}

// Where "Page No." is printed on each page, in points from the page's top left corner.
std::vector<QRectF> pageNumberBoxes(const QByteArray& bytes, std::vector<QSizeF>& sizes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument doc;
  doc.load(&buffer);
  std::vector<QRectF> boxes;
  for (int i = 0; i < doc.pageCount(); ++i) {
    // Added before the search for the label, so a page without one makes boxes shorter than sizes.
    // The caller asserts equal lengths before it uses one index for both; it has to pass an empty
    // vector.
    sizes.push_back(doc.pagePointSize(i));
    const QString text = doc.getAllText(i).text();
    const qsizetype at = text.indexOf(QStringLiteral("Page No."));
    EXPECT_GE(at, 0) << "page " << i;
    if (at < 0) continue;
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("of \\d+")), at);
    // The 5 covers "of " and a total of two digits. For "Page No. 3 of 12" starting at 100, "of"
    // is at 111, and 111 + 5 - 100 gives the 16 characters of the label. Both positions count in
    // the page's raw text, which is what getSelectionAtIndex expects, so the text must not be
    // simplified first.
    boxes.push_back(doc.getSelectionAtIndex(i, static_cast<int>(at), static_cast<int>(end + 5 - at)).boundingRectangle());
  }
  return boxes;
}

TEST(A4Templates, EveryPageIsA4AndItsPageNumberStaysInsideTheMargin) {
  constexpr double kMargin = 56.69;  // 2 cm
  // Where a page breaks depends on the number of lines, so a footer pushed too low may show at a
  // few counts only. Going through 1 to 60 for three kinds of document renders 180 PDFs.
  for (int lines = 1; lines <= 60; ++lines) {
    const std::vector<std::pair<const char*, QByteArray>> documents = {
        {"invoice", generator().generateEInvoice(sampleInvoice({.lines = lines, .logo = sampleLogo()}))},
        {"receipt", generator().generateEReceipt(sampleReceipt({.lines = lines, .reverseCharge = true}))},
        {"journal", generator().generateEJournal(sampleJournal(lines))},
    };
    for (const auto& [name, bytes] : documents) {
      std::vector<QSizeF> sizes;
      const std::vector<QRectF> boxes = pageNumberBoxes(bytes, sizes);
      ASSERT_EQ(boxes.size(), sizes.size()) << name << " " << lines;
      for (size_t p = 0; p < boxes.size(); ++p) {
        SCOPED_TRACE(std::string(name) + ", " + std::to_string(lines) + " lines, page " + std::to_string(p + 1));
        EXPECT_NEAR(sizes[p].width(), 595.28, 0.01);
        EXPECT_NEAR(sizes[p].height(), 841.89, 0.01);
        // An empty rectangle at the origin would satisfy the bottom and right limits, so the box
        // must have a height. For A4 those limits are 841.89 - 56.69 + 0.5 = 785.70 and 595.28 -
        // 56.69 + 0.5 = 539.09 points.
        EXPECT_GT(boxes[p].height(), 0);
        EXPECT_LE(boxes[p].bottom(), sizes[p].height() - kMargin + 0.5);
        EXPECT_GE(boxes[p].top(), kMargin);
        EXPECT_LE(boxes[p].right(), sizes[p].width() - kMargin + 0.5);
      }
    }
  }
}

// A receipt is worded for money received from a customer, a payment for money paid to a payee:
// its number, whom it names, the addresses and how the money went.
TEST(EReceiptTemplate, VouchersAreWordedForMoneyPaidOrReceived) {
  struct Case {
    const char* name;
    bool payment;
    QString party;
    std::vector<const char*> said;
    std::vector<const char*> notSaid;
  };
  // The expected strings join a label to its value, as in "Paid To Sunil Steel", so the two must
  // follow each other in the page's text. An empty party name is printed as "N/A".
  const Case cases[] = {
      {"receipt", false, "Ravi Stores",
       {"Receipt Voucher", "Received From Ravi Stores", "Billing Address 12 MG Road Camp",
        "Customer Address Plot 7 MIDC", "Receipt No. : RCP-7", "Received As Against Invoice"},
       {"Paid", "Payee", "Payment"}},
      {"payment", true, "Sunil Steel",
       {"Payment Voucher", "Paid To Sunil Steel", "Payee's Address 12 MG Road Camp", "Payment No. : RCP-7",
        "Paid As Against Bill"},
       {"Receipt", "Received", "Billing Address", "Customer Address", "Invoice"}},
      {"payment to nobody named", true, "", {"Paid To N/A"}, {"Received"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kind, payment flag, title and the received-as text are separate fields and have to be
    // changed together. A payment left with "Against Invoice" would print a word its own list
    // forbids.
    ReceiptModelFields f = sampleReceipt({.kind = c.payment ? "PAB" : "RAB"});
    f.isPayment = c.payment;
    f.voucherTitle = c.payment ? QStringLiteral("Payment Voucher") : QStringLiteral("Receipt Voucher");
    f.partyBlock.customerName = c.party;
    f.transactionBlock.receivedAs = c.payment ? QStringLiteral("Against Bill") : QStringLiteral("Against Invoice");
    const QString t = read(generator().generateEReceipt(ReceiptModel(f))).page(0);
    for (const char* s : c.said) EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
    for (const char* s : c.notSaid) EXPECT_FALSE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
  }
}

// Texts wrap between words: a long item name or account in a narrow column keeps its words
// whole on the A4 page, the roll and the journal (a word longer than its line makes the text
// smaller rather than cut), and nothing of it is lost.
TEST(A4Templates, LongTextsWrapBetweenWords) {
  const QString name = QStringLiteral("Annual Maintenance Management Consultancy Services");
  const QStringList words = name.split(QLatin1Char(' '));
  InvoiceModelFields invoice = sampleInvoice({.lines = 2});
  invoice.lineItems[0].lineItemName = name;
  JournalModelFields journal = sampleJournal(2);
  journal.lineItems[0].accountName = name;
  journal.lineItems[0].postingTag = name;
  const std::vector<std::pair<const char*, QByteArray>> documents = {
      {"A4", generator().generateEInvoice(InvoiceModel(invoice))},
      {"narrow roll", generator().generateThermalInvoice(InvoiceModel(invoice))},
      {"journal", generator().generateEJournal(JournalModel(journal))},
  };
  for (const auto& [kind, bytes] : documents) {
    SCOPED_TRACE(kind);
    // page() turns a line break into a blank, so a wrap between words leaves the name intact. A
    // break within a word would read like "Manage ment" and the search would fail.
    const QString t = read(bytes).page(0);
    // Each word is printed whole, and the words follow each other across the line breaks.
    EXPECT_TRUE(t.contains(words.join(QLatin1Char(' ')))) << t.toStdString();
  }
}

// The amount in words of an A4 invoice is printed whole: an amount whose words take three lines
// at the block's size (₹97,77,777.77, and the largest amount the books hold) is drawn to its last
// word, read back from the page as PDFium renders it (the third line, "and Seventy Seven Paise",
// stood in the text layer but was clipped off the paper, and the words stated another amount).
TEST(A4Templates, TheAmountInWordsIsPrintedToItsLastWord) {
  for (const double amount : {9777777.77, 582716044138.24, 1176.0}) {
    SCOPED_TRACE(amount);
    InvoiceModelFields invoice = sampleInvoice({.lines = 2});
    // Replaces only the words; the figures on the invoice stay those of the fixture, and the test
    // does not compare the two. The third amount is a short one beside the two long ones.
    invoice.amountInWords = amountToWords(amount);
    // The bytes are loaded here and not through read(), because the document must stay open for
    // the selection boxes and the rendering.
    const QByteArray bytes = generator().generateEInvoice(InvoiceModel(invoice));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    ASSERT_EQ(doc.status(), QPdfDocument::Status::Ready);
    const int page = doc.pageCount() - 1;  // the words stand with the totals, on the last page
    const QString text = doc.getAllText(page).text();
    const QStringList words = invoice.amountInWords.simplified().split(QLatin1Char(' '));
    // The loop below takes the address of the last word but one, so there must be two.
    ASSERT_GE(words.size(), 2);
    // The last two words, where the text layer has them after the block's title.
    const qsizetype title = text.indexOf(QStringLiteral("Amount in Words"));
    ASSERT_GE(title, 0) << text.toStdString();
    const QSizeF points = doc.pagePointSize(page);
    constexpr double kScale = 3.0;  // pixels a point
    // At 3 pixels a point an A4 page becomes 1786 by 2526 pixels.
    const QImage shown = doc.render(page, (points * kScale).toSize()).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(shown.isNull());
    qsizetype from = title;
    for (const QString& word : words) {
      const qsizetype at = text.indexOf(word, from);
      ASSERT_GE(at, 0) << "\"" << word.toStdString() << "\" is not in the text: " << text.toStdString();
      // Each search starts behind the word found before, so the words must appear in order and a
      // repeated one is matched to its own place. Starting at the title every time, "Seven" would
      // be found inside an earlier "Seventy" and the box would belong to the wrong word.
      from = at + word.size();
      // Compares addresses, not texts, so an earlier word with the same spelling is not taken for
      // one of the last two. All words must be in the text layer; only these two are looked up in
      // the image.
      if (&word != &words.back() && &word != &words[words.size() - 2]) continue;
      // Ink inside the word's box on the rendered page.
      const QRectF box = doc.getSelectionAtIndex(page, static_cast<int>(at), static_cast<int>(word.size())).boundingRectangle();
      ASSERT_FALSE(box.isEmpty()) << word.toStdString();
      // Scales the box from points to pixels, rounds it outwards and clips it to the image, so
      // that pixel() is never asked for a point outside.
      const QRect pixels = QRectF(box.topLeft() * kScale, box.size() * kScale).toAlignedRect().intersected(shown.rect());
      int ink = 0;
      // QRect's bottom and right are the last pixels inside it, hence the <=.
      for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
          if (qGray(shown.pixel(x, y)) < 110) ++ink;
      // Asks for more dark pixels than one full row of the box: in a box 60 pixels wide, a
      // one-pixel rule gives 60 and is not enough. A box wholly off the page is clipped to nothing
      // and fails as well, since 0 is not greater than 0.
      EXPECT_GT(ink, pixels.width()) << "\"" << word.toStdString() << "\" is not drawn (" << pixels.x() << ","
                                     << pixels.y() << " " << pixels.width() << "×" << pixels.height() << ")";
    }
  }
}

}  // namespace
}  // namespace kv::app::print
