// The A4 layouts of payment and receipt vouchers and of journal vouchers.
#include "template_parts.h"
#include "templates.h"

namespace kv::app::print {

using namespace layout;
using namespace parts;

namespace {

// Colours the rules under receipt rows and the lines of the bank block; journal rows take
// kBandGrey for theirs.
const QColor kLineGrey = QColor(238, 238, 238);
const QColor kCaptionGrey = QColor(189, 189, 189);

// A header row of three equal columns: the logo at the left, the title centred in a 30-point strip.
NodePtr buildTopHeader(const std::optional<QByteArray>& logo, const QString& title, const QFont& titleFont) {
  BoxStyle strip;
  strip.height = 30;
  strip.verticalAlign = Qt::AlignVCenter;
  // The empty third column balances the logo's, and a missing logo leaves its column blank instead
  // of removing it, so the title keeps the middle third either way.
  return row({weight(1, logo ? image(*logo, 20, ImageFit::Contain, Align::Left) : nullptr),
              weight(1, box(text(title, titleFont, Qt::black, Qt::AlignHCenter), strip)), weight(1, nullptr)});
}

// Who issues the voucher, at the left under the title: the business's name, its address and its
// GSTIN; only what is known.
NodePtr issuerBlock(const IssuerModel& issuer, Face nameFace, Face textFace) {
  // The address and the GSTIN each bring their own 2-point gap, so an absent one leaves no hole.
  // Name and address count as absent when they hold only spaces.
  std::vector<ColumnItem> items;
  if (!issuer.name.trimmed().isEmpty()) items.push_back({text(issuer.name, font(nameFace, 11), Qt::black, Qt::AlignLeft, Wrap::Words), Align::Left});
  if (!issuer.addressText.trimmed().isEmpty()) {
    items.push_back({gap(2)});
    items.push_back({text(issuer.addressText, font(textFace, 9), Qt::black, Qt::AlignLeft, Wrap::Words), Align::Left});
  }
  // The journal header empties this field on its copy of the issuer to keep the GSTIN out of this
  // block.
  if (!issuer.gstin.isEmpty()) {
    items.push_back({gap(2)});
    items.push_back({text({{QStringLiteral("GSTIN: "), font(nameFace, 9), Qt::black, {}},
                           {issuer.gstin, font(textFace, 9), Qt::black, {}}}),
                     Align::Left});
  }
  // With margins of 56.69 the content is 595.28 - 113.38 = 481.9 wide, so the text gets two
  // thirds, about 321 points, before a long address wraps.
  return row({weight(2, column(std::move(items))), weight(1, nullptr)});
}

// "Authorized Signatory" at the right and "Terms & Conditions *" at the left, each in a 30-point strip.
NodePtr signatoryFooter(QColor termsColor) {
  // Both strips share this style, so the footer takes 60 points. Receipts pass black for the terms
  // line and journals kLinkBlue.
  BoxStyle strip;
  strip.height = 30;
  strip.verticalAlign = Qt::AlignVCenter;
  return column({box(text(QStringLiteral("Authorized Signatory"), font(Face::OpenSansBold, 12), Qt::black, Qt::AlignRight),
                     strip),
                 box(text(QStringLiteral("Terms & Conditions *"), font(Face::OpenSansBold, 8), termsColor), strip)});
}

// ======================= Receipt and payment vouchers =======================

namespace receipt {

QFont regular(double p) { return font(Face::OpenSansRegular, p); }
QFont boldFace(double p) { return font(Face::OpenSansBold, p); }

// Sets the party, its address or addresses and the voucher's number and date side by side in one
// row.
struct AddressBlockBuilder {
  static NodePtr buildAddress(const QString& title, const std::optional<ReceiptAddressModel>& a) {
    // The address and its PIN as far as they are known; "N/A" only when nothing is.
    std::vector<NodePtr> items{text(title, boldFace(12)), gap(2.5)};
    if (a && a->addressText) items.push_back(text(*a->addressText, regular(9), Qt::black, Qt::AlignLeft, Wrap::Words));
    items.push_back(gap(2.5));
    // A PIN of 0 or less counts as unknown and gets no line.
    if (a && a->pinCode > 0)
      items.push_back(text(QStringLiteral("Pincode: ") + QString::number(a->pinCode), regular(9)));
    else if (!a)
      items.push_back(text(QStringLiteral("N/A"), regular(9)));
    return column(std::move(items));
  }

  static NodePtr buildReceiptDetails(const ReceiptModel& m) {
    const QString number = m.isPayment ? QStringLiteral("Payment No. : ") : QStringLiteral("Receipt No. : ");
    // The 12-point heading, the 2.5 gap and the 9-point line repeat the sizes of buildAddress and
    // buildParty, so the neighbouring columns read on the same levels.
    return column({text(number + m.voucherNumber, boldFace(12)), gap(2.5),
                   text(QStringLiteral("Dated: ") + m.printedDate, regular(9)), gap(2.5)});
  }

  // Whom the voucher paid or received from.
  static NodePtr buildParty(const ReceiptModel& m) {
    // Trimming first makes a name of spaces print "N/A" like an empty one.
    const QString name = m.partyBlock.customerName.trimmed();
    return column({text(m.isPayment ? QStringLiteral("Paid To") : QStringLiteral("Received From"), boldFace(12)),
                   gap(2.5), text(name.isEmpty() ? QStringLiteral("N/A") : name, regular(9))});
  }

  // A receipt shows the customer's billing and customer addresses; a payment the payee's one.
  static NodePtr build(const ReceiptModel& m) {
    // The weights add up to 4 in both layouts, so the outer columns hardly move between them: a
    // payment has (481.9 - 10) / 4, about 118 points a unit, and a receipt (481.9 - 15) / 4, about
    // 117.
    std::vector<RowItem> columns{weight(1, buildParty(m)), fixed(5)};
    if (m.isPayment) {
      // The payee's address is read from billingAddress; customerAddress is not printed on a
      // payment. The weight of 2 fills the place of the two receipt columns.
      columns.push_back(weight(2, buildAddress(QStringLiteral("Payee's Address"), m.partyBlock.billingAddress)));
    } else {
      columns.push_back(weight(1, buildAddress(QStringLiteral("Billing Address"), m.partyBlock.billingAddress)));
      columns.push_back(fixed(5));
      columns.push_back(weight(1, buildAddress(QStringLiteral("Customer Address"), m.partyBlock.customerAddress)));
    }
    columns.push_back(fixed(5));
    columns.push_back(weight(1, buildReceiptDetails(m)));
    return row(std::move(columns));
  }
};

// The sub-type code decides which columns the table has. Header and lines go through the same
// buildTile with the same code, which keeps their columns aligned.
struct ItemListBuilder {
  // Every code not tested here, PAB among them, ends at "Bill No.".
  static QString referenceHeader(const QString& kind) {
    if (kind == QLatin1String("RAC") || kind == QLatin1String("RAD") || kind == QLatin1String("PAC") ||
        kind == QLatin1String("PAD"))
      return QStringLiteral("Particulars");
    if (kind == QLatin1String("RAB")) return QStringLiteral("Invoice No.");
    return QStringLiteral("Bill No.");
  }

  // A null model asks for the header row. Absent optional texts of a line print as empty cells, so
  // the columns after them stay in place.
  static NodePtr buildTile(const QString& kind, const ReceiptItemModel* model, QColor color) {
    const QFont f = font(Face::OpenSansSemiBold, 8, Face::PoppinsBold);
    auto c = [&](const QString& s, Qt::Alignment align, Wrap wrap = Wrap::Fit) {
      return cell(text(s, f, color, align, wrap));
    };
    const bool header = model == nullptr;
    const ReceiptItemModel m = header ? ReceiptItemModel{} : *model;
    // The weights share what the fixed 15 points leave. RAB has 1 + 4 + 4 + 3 = 12 units of 466.9
    // / 12, about 39 points, while RAC has 1 + 4 + 3 = 8 units of about 58. Only the reference of
    // a line wraps by words, and the band around it can grow to hold it.
    std::vector<RowItem> items{weight(1, nullptr),
                               weight(4, c(header ? referenceHeader(kind) : m.referenceText.value_or(QString()),
                                           Qt::AlignLeft, header ? Wrap::Fit : Wrap::Words))};
    if (kind == QLatin1String("RAB") || kind == QLatin1String("PAB"))
      items.push_back(weight(4, c(header ? QStringLiteral("Date") : m.dateText.value_or(QString()), Qt::AlignLeft)));
    if (kind == QLatin1String("RAD") || kind == QLatin1String("PAD"))
      items.push_back(weight(3, c(header ? QStringLiteral("GST") : m.gstText.value_or(QString()), Qt::AlignLeft)));
    items.push_back(weight(3, c(header ? QStringLiteral("Amount") : m.amountText.value_or(QString()), Qt::AlignRight)));
    // Matches the 15-point right padding in totalsLine, so the amounts here and the totals below
    // end on the same vertical.
    items.push_back(fixed(15));
    return row(std::move(items), Cross::Stretch);
  }

  // `lines` is the slice of one page, so the header row is repeated on each page, and an empty
  // slice gives the header alone.
  static NodePtr build(const ReceiptModel& m, const std::vector<ReceiptItemModel>& lines) {
    std::vector<NodePtr> rows{band(buildTile(m.subTypeCode, nullptr, Qt::white), 24, kHeaderBlue, 1, kLineGrey)};
    for (const ReceiptItemModel& l : lines)
      rows.push_back(band(buildTile(m.subTypeCode, &l, Qt::black), 30, Qt::white, 1, kLineGrey));
    return column(std::move(rows));
  }
};

// Works in two passes: the first finds the widest label and the widest value, the second lays out
// every line with those two widths, so that the cells form straight columns.
struct TotalAmountBlockBuilder {
  // A default Band has two empty texts and prints as a blank line.
  struct Band {
    QString label;
    QString value;
  };

  // The 30 is the left and right padding of 15 in totalsLine, and the font has to be the one used
  // there, or the measured width would not fit the printed text. A text 75 wide gives 105 and is
  // raised to 120; one 110 wide gives 140.
  static double cellWidth(const QString& s, bool total) {
    return std::max(120.0, s.isEmpty() ? 0.0 : text(s, totalsFont(total))->measure(1000).width() + 30);
  }

  // The label takes its own width and the words get the rest of the line. The leading gap of 20
  // adds to the 10 that build puts before it.
  static NodePtr buildAmountInWords(const ReceiptModel& m) {
    return column({gap(20),
                   row({natural(text(QStringLiteral("Amount in Words: "), font(Face::Helvetica, 10), kLabelGrey)),
                        weight(1, text(m.amountInWords, font(Face::HelveticaBold, 10), Qt::black, Qt::AlignRight))}),
                   gap(20)});
  }

  static NodePtr build(const ReceiptModel& m) {
    // The number of bands is fixed and only their texts vary, so the block is always 5 x 20 + 40 =
    // 140 points high. The reverse charge has three states: an absent flag leaves its line blank,
    // true prints "Yes" and false prints "No".
    std::vector<Band> bands{
        {},
        {m.taxLabel, m.taxAmount},
        {m.reverseChargeFlag ? QStringLiteral("Reversed Charge") : QString(),
         m.reverseChargeFlag ? (*m.reverseChargeFlag ? QStringLiteral("Yes") : QStringLiteral("No")) : QString()},
        {m.unadjustedAmount.isEmpty() ? QString() : QStringLiteral("Unadjusted Amount"), m.unadjustedAmount},
        {},
        {QStringLiteral("Total"), m.voucherTotalText},
    };
    double labelWidth = 0, valueWidth = 0;
    for (const Band& b : bands) {
      // The literal "Total" selects the larger font here and the tall grey line in totalsLine. The
      // label above and the tests in both places have to change together.
      labelWidth = std::max(labelWidth, cellWidth(b.label, b.label == QLatin1String("Total")));
      valueWidth = std::max(valueWidth, cellWidth(b.value, b.label == QLatin1String("Total")));
    }
    std::vector<NodePtr> items;
    for (const Band& b : bands) items.push_back(totalsLine(b.label, b.value, labelWidth, valueWidth));  // empty ones keep their height
    items.push_back(gap(10));
    items.push_back(buildAmountInWords(m));
    return column(std::move(items));
  }
};

// Two lines in equal thirds, the first third empty, so the captions and values stay in the right
// part of the frame.
struct BankBuilder {
  static NodePtr build(const ReceiptModel& m) {
    auto c = [](const QString& s, QColor color) {
      BoxStyle st;
      st.height = 20;
      st.minWidth = 120;
      st.padding = QMarginsF(15, 0, 15, 0);
      st.verticalAlign = Qt::AlignVCenter;
      return box(text(s, font(Face::OpenSansBold, 8), color, Qt::AlignRight, Wrap::Fit), st);
    };
    // No bank account and an account without a label both give an empty text; the "Through"
    // caption is printed all the same.
    const QString bank =
        m.partyBlock.bankAccount ? m.partyBlock.bankAccount->bankLabel.value_or(QString()) : QString();
    BoxStyle frame;
    frame.padding = QMarginsF(10, 10, 10, 10);
    // Only the top and bottom edges get a line; the sides stay open.
    frame.top = frame.bottom = 1;
    frame.borderColor = kLineGrey;
    return box(column({row({weight(1, nullptr), weight(1, c(QStringLiteral("Through"), kCaptionGrey)),
                            weight(1, c(bank, Qt::black))}),
                       row({weight(1, nullptr),
                            weight(1, c(m.isPayment ? QStringLiteral("Paid As") : QStringLiteral("Received As"),
                                        kCaptionGrey)),
                            weight(1, c(m.transactionBlock.receivedAs, Qt::black))})}),
               frame);
  }
};

// The labels are printed without testing the values, so an empty IFSC code or date leaves its
// label standing alone.
struct BankTransactionDetailsBuilder {
  static NodePtr build(const ReceiptModel& m) {
    const ReceiptTransactionModel& t = m.transactionBlock;
    std::vector<ColumnItem> items{
        {gap(20)},
        {text(QStringLiteral("Bank Transaction Details"), boldFace(12)), Align::Left},
        {gap(5)},
        {text(t.throughText, regular(9)), Align::Left},
        {gap(5)},
        {text(QStringLiteral("IFSC Code: ") + t.ifsc, regular(9)), Align::Left},
        {gap(5)},
        {text(QStringLiteral("Date: ") + t.transactionDate, regular(9)), Align::Left},
        {gap(5)},
    };
    // Only these two sub-types add a thin line and the voucher's total under the bank details.
    if (m.subTypeCode == QLatin1String("RAC") || m.subTypeCode == QLatin1String("PAC")) {
      BoxStyle line;
      line.expand = false;
      line.height = 1;
      line.background = QColor(0xE9, 0xE9, 0xE9);
      items.push_back({box(nullptr, line)});
      items.push_back({gap(5)});
      // The block around it takes its natural width, so the weighted amount cell needs a definite
      // width in which to align right.
      BoxStyle width163;
      width163.width = 163;
      items.push_back(
          {box(row({natural(text(QStringLiteral("Amount"), font(Face::HelveticaBold, 8), kCaptionGrey)),
                    weight(1, text(m.voucherTotalText, font(Face::PoppinsBold, 8), QColor(0x26, 0x32, 0x38),
                                   Qt::AlignRight))}),
               width163),
           Align::Left});
    }
    items.push_back({gap(20)});
    // The block sits at the right, 20 points from the edge, while its lines are left-aligned among
    // themselves.
    return row({weight(1, nullptr), natural(column(std::move(items))), fixed(20)});
  }
};

// Called by a4Pages with i below count, the number of slices, so indexing slicedItems() with i
// stays in range. The heading, issuer and address row are repeated on every page.
NodePtr buildPage(const ReceiptModel& m, size_t i, size_t count) {
  const bool last = i + 1 == count;
  std::vector<NodePtr> items{
      buildTopHeader(m.logoBytes, m.voucherTitle, font(Face::PoppinsBold, 14)),
      issuerBlock(m.issuer, Face::OpenSansBold, Face::OpenSansRegular),
      shrinkableGap(20, 8),
      AddressBlockBuilder::build(m),
      shrinkableGap(25, 10),
      ItemListBuilder::build(m, m.slicedItems()[i]),
  };
  // Totals and bank details cover the whole voucher and so wait for the last slice. With one
  // slice, i = 0 and count = 1 make the first page also the last.
  if (last) {
    items.push_back(TotalAmountBlockBuilder::build(m));
    items.push_back(shrinkableGap(30, 8));
    items.push_back(BankBuilder::build(m));
    items.push_back(BankTransactionDetailsBuilder::build(m));
    items.push_back(shrinkableGap(70, 8));
  }
  items.push_back(flexible());
  if (last) items.push_back(signatoryFooter(Qt::black));
  items.push_back(pageNumber(i, count));
  return column(std::move(items));
}

}  // namespace receipt

// ======================= Journal vouchers =======================

namespace journal {

// Label and value are two runs of one text, so a long narration flows on directly after its label.
// An empty value leaves the label alone.
NodePtr pair(const QString& label, const QString& value, double points) {
  return text({{label, font(Face::OpenSansBold, points), Qt::black, {}},
               {value, font(Face::OpenSansRegular, points), Qt::black, {}}});
}

// Built for the first page only, unlike the receipt's heading, which every page repeats.
struct HeaderBuilder {
  static NodePtr buildSubHeader(const JournalModel& m) {
    NodePtr left = column({gap(20), pair(QStringLiteral("Journal No.: "), m.journalNumber, 9), gap(5),
                           pair(QStringLiteral("Journal Date: "), m.journalDate, 9)},
                          Align::Left);
    std::vector<NodePtr> rightItems{gap(20)};
    // The line and its gap are added together, so without a GSTIN the narration moves up to the
    // top of the column.
    if (!m.businessGstinText.isEmpty()) {
      rightItems.push_back(pair(QStringLiteral("Company GSTIN: "), m.businessGstinText, 10));
      rightItems.push_back(gap(5));
    }
    rightItems.push_back(pair(QStringLiteral("Narration: "), m.narrationText, 10));
    rightItems.push_back(gap(5));
    rightItems.push_back(pair(QStringLiteral("Auto Reversing Date: "), m.autoReversingDate, 10));
    NodePtr right = column(std::move(rightItems));
    // The fixed 180 points bound the narration, which would otherwise compete with the journal
    // number and date for the width.
    return row({natural(left), weight(1, nullptr), fixed(180, right)});
  }

  static NodePtr build(const JournalModel& m) {
    // A copy, because the model is const and issuerBlock prints any GSTIN it is given.
    IssuerModel issuer = m.issuer;
    issuer.gstin.clear();  // printed as "Company GSTIN" beside the narration
    return column({buildTopHeader(m.logoBytes, QStringLiteral("Journal"), font(Face::OpenSansBold, 14)),
                   issuerBlock(issuer, Face::OpenSansBold, Face::OpenSansRegular), buildSubHeader(m)});
  }
};

struct ItemListBuilder {
  // A null model asks for the header row. The weights 1 + 3 + 3 + 2 + 2 = 11 share 466.9 points,
  // about 42 each, so the description gets about 127 and an amount about 85.
  static NodePtr buildTile(const JournalItemModel* model, QColor color, const QFont& f) {
    auto c = [&](const QString& s, Qt::Alignment align, Wrap wrap = Wrap::Fit) {
      return cell(text(s, f, color, align, wrap));
    };
    const bool header = model == nullptr;
    const JournalItemModel m = header ? JournalItemModel{} : *model;
    return row({weight(1, c(header ? QStringLiteral("#") : QString::number(m.serialNumber), Qt::AlignHCenter)),
                weight(3, c(header ? QStringLiteral("Description") : m.postingTag, Qt::AlignLeft, Wrap::Words)),
                weight(3, c(header ? QStringLiteral("Account") : m.accountName, Qt::AlignLeft, Wrap::Words)),
                weight(2, c(header ? QStringLiteral("Debit INR") : m.debitText, Qt::AlignRight)),
                weight(2, c(header ? QStringLiteral("Credit INR") : m.creditText, Qt::AlignRight)), fixed(15)},
               Cross::Stretch);
  }

  // Repeats the weights and the closing 15 points of buildTile; a change to one has to be made in
  // the other, or the totals leave their columns.
  static NodePtr buildFooterTile(const JournalModel& m) {
    const QFont f = font(Face::OpenSansBold, 8);
    auto c = [&](const QString& s, Qt::Alignment align) { return cell(text(s, f, Qt::black, align, Wrap::Fit)); };
    return row({weight(1, nullptr), weight(3, c(QStringLiteral("Total"), Qt::AlignLeft)), weight(3, nullptr),
                weight(2, c(m.debitTotal, Qt::AlignRight)), weight(2, c(m.creditTotal, Qt::AlignRight)), fixed(15)},
               Cross::Stretch);
  }

  static NodePtr build(const JournalModel& m, size_t index, const std::vector<JournalItemModel>& lines, bool last) {
    const QFont f = font(Face::OpenSansSemiBold, 8, Face::OpenSansBold);
    std::vector<NodePtr> rows;
    // Every page repeats the column header.
    (void)index;
    rows.push_back(band(buildTile(nullptr, Qt::white, f), 24, kHeaderBlue, 1, kBandGrey));
    // Shading goes by the position on the page, not by serial number, so each page starts grey.
    // The totals row takes the next position: after 5 lines it is position 5 and white.
    auto shade = [](size_t position) { return position % 2 == 0 ? kBandGrey : QColor(Qt::white); };
    for (size_t i = 0; i < lines.size(); ++i)
      rows.push_back(band(buildTile(&lines[i], Qt::black, f), 30, shade(i), 1, kBandGrey));
    // The totals are those of the whole journal, so they follow the lines of the last page only.
    if (last) rows.push_back(band(buildFooterTile(m), 40, shade(lines.size()), 1, kBandGrey));
    return column(std::move(rows));
  }
};

NodePtr buildPage(const JournalModel& m, size_t i, size_t count) {
  const bool last = i + 1 == count;
  std::vector<NodePtr> items;
  // Later pages start straight with the table, which leaves them more room for lines than the
  // first.
  if (i == 0) {
    items.push_back(HeaderBuilder::build(m));
    items.push_back(shrinkableGap(25, 8));
  }
  items.push_back(ItemListBuilder::build(m, i, m.slicedItems()[i], last));
  items.push_back(flexible());
  if (last) items.push_back(signatoryFooter(kLinkBlue));
  items.push_back(pageNumber(i, count));
  return column(std::move(items));
}

}  // namespace journal

}  // namespace

// Page count follows the model's slices: three slices give three pages, and a model without any
// gives an empty vector.
std::vector<Page> EReceiptTemplate::getPdf(const ReceiptModel& model) { return a4Pages(model, receipt::buildPage); }

std::vector<Page> EJournalTemplate::getPdf(const JournalModel& model) { return a4Pages(model, journal::buildPage); }

}  // namespace kv::app::print
