// The A4 and thermal-roll layouts of a sales document.
#include <QRegularExpression>
#include <QStringList>

#include "template_parts.h"
#include "templates.h"

namespace kv::app::print {

using namespace layout;
using namespace parts;

// Gives the word both layouts put before " No: " and " Date: ", so "SCN" prints "CN No: ". The
// match is exact and case-sensitive. A code not in this list yields an empty string and the label
// then reads just " No: ", so a new kind of document needs its own line here.
QString kindWord(const QString& code) {
  if (code == QLatin1String("INV")) return QStringLiteral("Invoice");
  if (code == QLatin1String("SQU")) return QStringLiteral("Quotation");
  if (code == QLatin1String("SOR")) return QStringLiteral("Order");
  if (code == QLatin1String("SDC")) return QStringLiteral("Challan");
  if (code == QLatin1String("SCN")) return QStringLiteral("CN");
  if (code == QLatin1String("SDN")) return QStringLiteral("DN");
  return {};
}

namespace {

// ======================= A4 =======================

namespace a4 {

// Sets the face pair shared by the A4 details, a semi-bold label with a regular value. The value
// is optional, and the callers below decide whether the line is printed at all.
NodePtr label(const QString& l, const std::optional<QString>& v) {
  return customLabelValue(l, Face::MulishSemiBold, v, Face::MulishRegular);
}

// Lays the title over three columns of equal weight with the middle one left null, so the seller
// keeps to the left third and the document's number to the right third.
struct HeaderBuilder {
  static NodePtr build(const InvoiceModel& m) {
    return column(std::vector<NodePtr>{
        text(m.documentTitle, font(Face::MulishBold, 14), Qt::black, Qt::AlignHCenter),
        shrinkableGap(32, 12),
        row({weight(1, sellerColumn(m)), fixed(5), weight(1, nullptr), fixed(5), weight(1, buildLogoWithInvoiceNumber(m))}),
    });
  }

  // Stacks the seller's details from the top, leaving out whatever the model does not hold. The
  // list is built item by item because the logo carries its own left alignment and each optional
  // line brings its own gap.
  static NodePtr sellerColumn(const InvoiceModel& m) {
    std::vector<ColumnItem> items;
    if (m.logoBytes) items.push_back({image(*m.logoBytes, 20, ImageFit::Contain, Align::Left), Align::Left});
    items.push_back({text(m.sellerName, font(Face::MulishExtraBold, 9))});
    // The label decides whether the tax line appears, not the number. The two small gaps belong to
    // that line and go away with it.
    if (m.sellerTaxIdLabel) {
      items.push_back({gap(2)});
      items.push_back({label(*m.sellerTaxIdLabel + QStringLiteral(": "), m.sellerTaxId)});
      items.push_back({gap(2)});
    }
    if (m.sellerAddressLine) items.push_back({label(QStringLiteral("Address: "), m.sellerAddressLine)});
    if (m.sellerPinCode) items.push_back({label(QStringLiteral("Pin Code: "), m.sellerPinCode)});
    return column(std::move(items));
  }

  // Despite its name this places no logo, which sellerColumn does. It stacks number, date, the
  // facts of this kind of document and then the payment code, which appears only when the model
  // holds a UPI link.
  static NodePtr buildLogoWithInvoiceNumber(const InvoiceModel& m) {
    const QString kind = kindWord(m.documentCode);
    std::vector<ColumnItem> items{
        {label(kind + QStringLiteral(" No: "), m.documentNumber)},
        {gap(5)},
        {label(kind + QStringLiteral(" Date: "), m.documentDate)},
    };
    // Each fact brings its gap in front of it, so a document without facts leaves no blank space
    // between the date and the payment code.
    for (const DocumentFact& fact : m.facts) {
      items.push_back({gap(5)});
      items.push_back({label(fact.label, fact.value)});
    }
    if (m.upiPaymentLink) {
      items.push_back({gap(4)});
      items.push_back({qrCode(*m.upiPaymentLink, 70, Align::Right)});
    }
    return column(std::move(items));
  }
};

struct AddressBlockBuilder {
  // The null third cell still carries its weight, so the billing and shipping blocks stay in the
  // same place whether or not there is a bank account. Only the shipping block is handed the place
  // of supply.
  static NodePtr build(const InvoiceModel& m) {
    // What is not a bill names no account to pay to.
    return row({weight(1, buildAddress(m.buyerHeading, m.buyer.billingAddress, nullptr)), fixed(5),
                weight(1, buildAddress(QStringLiteral("Shipping Address"), m.buyer.shippingAddress, &m.placeOfSupplyText)),
                fixed(5), weight(1, m.buyer.bankAccount ? buildPayTo(m.buyer.bankAccount) : nullptr)});
  }

  // Builds one address block from whatever is known. A null placeOfSupply means this column never
  // prints one, while an empty text means the document has none; both leave the line out.
  static NodePtr buildAddress(const QString& title, const std::optional<InvoiceAddressModel>& a,
                              const QString* placeOfSupply) {
    std::vector<ColumnItem> items{{text(title, font(Face::MulishBold, 12))}};
    // A missing address becomes an empty one, so the checks below need no second case. Such a
    // block still prints its title and, in the shipping column, the place of supply.
    const InvoiceAddressModel address = a.value_or(InvoiceAddressModel{});
    if (address.contactName)
      items.push_back({text({{QStringLiteral("Name: "), font(Face::MulishSemiBold, 9), Qt::black, {}},
                             {*address.contactName, font(Face::MulishRegular, 9), Qt::black, {}}})});
    if (address.taxIdLabel)
      items.push_back({row({natural(text(*address.taxIdLabel + QStringLiteral(": "), font(Face::MulishSemiBold, 9))),
                            fixed(2.5),
                            weight(1, text(address.taxId.value_or(QString()), font(Face::MulishRegular, 9)))})});
    // Only what is known is printed: no empty "Address:" or "Pin Code: N/A".
    if (address.addressText) items.push_back({label(QStringLiteral("Address: "), address.addressText)});
    items.push_back({gap(2.5)});
    if (address.pinCode)
      items.push_back({label(QStringLiteral("Pin Code: "), QString::number(*address.pinCode))});
    if (placeOfSupply && !placeOfSupply->isEmpty())
      items.push_back({label(QStringLiteral("Place Of Supply: "), *placeOfSupply)});
    return column(std::move(items));
  }

  // Prints the account as label and value pairs. It is reached only for a document whose model
  // holds a bank account, which AddressBlockBuilder::build checks before the call.
  static NodePtr buildPayTo(const std::optional<InvoiceBankAccountModel>& b) {
    const InvoiceBankAccountModel bank =
        b.value_or(InvoiceBankAccountModel{QStringLiteral("N/A"), QStringLiteral("N/A"), QStringLiteral("N/A")});
    return column({
        text(QStringLiteral("Pay To"), font(Face::MulishBold, 12)),
        label(QStringLiteral("Account Holder\u2019s Name: "), bank.holderName),
        gap(2.5),
        label(QStringLiteral("Bank Account: "), bank.accountNo),
        gap(2.5),
        label(QStringLiteral("Bank IFSC Code: "), bank.ifsc),
        gap(2.5),
    });
  }
};

struct ItemListBuilder {
  // Shared by the header row and the line rows, so that headings and figures have the same size.
  // The footer row has its own font.
  static QFont cellFont() { return font(Face::MulishSemiBold, 8, Face::PoppinsBold); }

  // The header row (no line) or one line's row; without tax, no "Taxable" and "GST" columns.
  static NodePtr buildTile(const InvoiceItemModel* model, QColor color, bool taxShown) {
    // The helper c below captures this font and the row's colour by reference, so header and lines
    // differ only in the texts, the wrapping of the name and the colour passed in.
    const QFont f = cellFont();
    auto c = [&](const QString& s, Qt::Alignment align, double inset, Wrap wrap = Wrap::Fit) {
      return cell(text(s, f, color, align, wrap), inset);
    };
    const bool header = model == nullptr;
    // The header works on an empty item, so m can be used without a null check. Every cell below
    // picks its heading or its value by the header flag.
    const InvoiceItemModel m = header ? InvoiceItemModel{} : *model;
    std::vector<RowItem> cells{
        weight(1, c(header ? QStringLiteral("#") : QString::number(m.serialNumber), Qt::AlignHCenter, 0)),
        weight(3, c(header ? QStringLiteral("Item Name")
                           : m.lineItemName + QLatin1Char('\n') + m.hsnSacLabel + QStringLiteral(": ") + m.hsnSacText +
                                 (m.chargesText.isEmpty() ? QString() : QLatin1Char('\n') + m.chargesText) +
                                 (m.cessText.isEmpty() || !taxShown ? QString() : QLatin1Char('\n') + m.cessText),
                    Qt::AlignLeft, 10, header ? Wrap::Fit : Wrap::Words)),
        weight(2, c(header ? QStringLiteral("Quantity") : m.quantityText, Qt::AlignRight, 10)),
        weight(2, nullptr),
        weight(2, c(header ? QStringLiteral("Unit") : m.unitName, Qt::AlignLeft, 10)),
        weight(3, c(header ? QStringLiteral("Price/Unit") : m.priceText, Qt::AlignRight, 10)),
        weight(3, c(header ? QStringLiteral("Discount") : m.discountAmount, Qt::AlignRight, 10))};
    // The header and all lines must get the same taxShown, or their columns would not line up. The
    // two tax columns raise the sum of the weights from 19 to 25, so without them the remaining
    // columns become wider.
    if (taxShown) {
      cells.push_back(weight(3, c(header ? QStringLiteral("Taxable") : m.taxableText, Qt::AlignRight, 10)));
      cells.push_back(weight(3, c(header ? QStringLiteral("GST") : m.gstText, Qt::AlignRight, 10)));
    }
    cells.push_back(weight(3, c(header ? QStringLiteral("Amount") : m.lineTotal, Qt::AlignRight, 10)));
    cells.push_back(fixed(15));
    return row(std::move(cells), Cross::Stretch);
  }

  // Prints the sums under the columns of buildTile. A sum the model leaves out of this row, such
  // as a total of prices, has a null cell instead.
  static NodePtr buildFooterTile(const InvoiceModel& m) {
    const QFont f = font(Face::PoppinsBold, 8);
    auto c = [&](const QString& s, Qt::Alignment align, double inset = 0) {
      return cell(text(s, f, Qt::black, align, Wrap::Fit), inset, Qt::AlignTop);
    };
    // The weights must follow buildTile column by column: 1 for the number, 3 for the name, 2 for
    // the quantity, then 4 for the blank column and the unit together (2 + 2), and 3 for the price
    // and the discount each. Change a weight there and it has to change here, or the totals move
    // away from their columns.
    std::vector<RowItem> cells{weight(1, nullptr), weight(3, c(QStringLiteral("Total"), Qt::AlignLeft)),
                               weight(2, c(m.totalQuantity, Qt::AlignRight)), weight(4, nullptr), weight(3, nullptr),
                               weight(3, c(m.totalItemDiscount, Qt::AlignRight))};
    // The same condition as in buildTile. If only one of the two rows dropped its tax cells, the
    // amount would stand under the wrong heading.
    if (m.taxShown) {
      cells.push_back(weight(3, c(m.taxableTotalText, Qt::AlignRight, 10)));
      cells.push_back(weight(3, c(m.totalGstAmount, Qt::AlignRight, 10)));
    }
    cells.push_back(weight(3, c(m.itemsTotalAmount, Qt::AlignRight, 10)));
    cells.push_back(fixed(15));
    return row(std::move(cells), Cross::Stretch);
  }

  // Prints the lines of one page. The heading row is repeated on each page, while the totals row
  // comes only on the last, since it sums the whole document and not this page's share.
  static NodePtr build(const InvoiceModel& m, const std::vector<InvoiceItemModel>& lines, bool last) {
    std::vector<NodePtr> rows{band(buildTile(nullptr, Qt::white, m.taxShown), 24, kHeaderBlue)};
    for (size_t i = 0; i < lines.size(); ++i)
      rows.push_back(band(buildTile(&lines[i], Qt::black, m.taxShown), 30, i % 2 == 0 ? kBandGrey : QColor(Qt::white)));
    if (last) rows.push_back(band(buildFooterTile(m), 40, lines.size() % 2 == 0 ? kBandGrey : QColor(Qt::white)));
    return column(std::move(rows));
  }

  static NodePtr buildAmountInWords(const InvoiceModel& m) {
    // This local text hides the function label for the rest of the method, so a label and value
    // pair cannot be made by that name here.
    const QString label = m.documentCode == QLatin1String("INV") ? QStringLiteral("Invoice Amount in Words: ")
                                                                 : QStringLiteral("Amount in Words: ");
    return column({text(label, font(Face::Helvetica, 10), kLabelGrey),
                   text({{m.amountInWords, font(Face::HelveticaBold, 10), Qt::black, {}}}, Qt::AlignLeft, 2)});
  }
};

struct SubtotalGstBlockBuilder {
  struct Band {
    QString label;
    QString value;
  };

  // Collects the bands first and lays them out afterwards, because the width of both columns
  // depends on the widest text among them. Optional bands are added with an empty label and value,
  // which the last loop skips.
  static NodePtr build(const InvoiceModel& m) {
    std::vector<Band> bands;
    // A bill of supply shows no tax: its items' amount stands for the taxable value and the tax.
    if (!m.taxShown) bands = {{QStringLiteral("Items Total"), m.itemsTotalAmount}};
    if (m.taxShown) {
      // Replaces the list rather than adding to it, so the first band is either the items' total
      // or the taxable amount, never both. The second tax is put before the first, in the same
      // order as on the roll.
      bands = {{QStringLiteral("Taxable Amt."), m.taxableTotalText}};
      // Under reverse charge the tax is not part of the total: it is shown after it.
      if (!m.reverseCharge)
        bands.insert(bands.end(), {{m.secondTaxLabel, m.secondTaxAmount},
                                   {m.firstTaxLabel, m.firstTaxAmount},
                                   {QStringLiteral("CESS"), m.cessAmount}});
    }
    // The bands add up to the total: other charges and the round-off are printed when there are any.
    bands.insert(bands.end(), {{QStringLiteral("Txn. Level Disc."), m.additionalDiscount},
                               {m.otherChargesText.isEmpty() ? QString() : QStringLiteral("Other Charges"),
                                m.otherChargesText},
                               {m.roundOffText.isEmpty() ? QString() : QStringLiteral("Round Off"), m.roundOffText},
                               {QStringLiteral("Total"), QStringLiteral("\u20b9 ") + m.grandTotalText}});
    // These come after the Total band because they are not part of it. The list is walked without
    // looking at taxShown, so whatever the model puts in it is printed.
    for (const DocumentFact& tax : m.reverseChargeTaxes)
      bands.push_back({tax.label + QStringLiteral(" (reverse charge)"), tax.value});
    // Only a bill asks what was received and what is due.
    if (m.payable) {
      bands.push_back({QStringLiteral("Received"), m.receivedAmount});
      bands.push_back({QStringLiteral("Due"), m.dueAmount});
      bands.push_back({QStringLiteral("You Saved"), m.savedAmount});
    }
    // Both columns are as wide as their widest cell (at least 100 points).
    double labelWidth = 0, valueWidth = 0;
    // The Total band is measured in its own font, and it is recognised by its exact label.
    // Renaming that label means changing both comparisons here, or its width would be taken from
    // the wrong font. "Items Total" does not match.
    for (const Band& b : bands) {
      labelWidth = std::max(labelWidth, cellWidth(b.label, b.label == QLatin1String("Total")));
      valueWidth = std::max(valueWidth, cellWidth(b.value, b.label == QLatin1String("Total")));
    }
    std::vector<NodePtr> rows;
    for (const Band& b : bands) {
      if (b.label.isEmpty() && b.value.isEmpty()) continue;  // an empty cell takes no room
      rows.push_back(totalsLine(b.label, b.value, labelWidth, valueWidth));
    }
    return column(std::move(rows));
  }

  // Measures the text on one wide line, adds 30 points and applies the minimum: a text of 60
  // points gives 90 and is raised to 100, one of 85 gives 115. An empty text counts as 0, so a
  // skipped band does not widen a column.
  static double cellWidth(const QString& s, bool total) {
    if (s.isEmpty()) return 0;
    return std::max(100.0, text(s, totalsFont(total))->measure(1000).width() + 30);
  }
};

struct FooterBuilder {
  static NodePtr build(const InvoiceModel& m) {
    // Both boxes share the height and the vertical centring, so the terms link and the notes stand
    // on one line. The copy turns off expand because it sits in a cell of natural width, next to
    // the weighted cell that takes the rest.
    BoxStyle strip;
    strip.height = 30;
    strip.verticalAlign = Qt::AlignVCenter;
    BoxStyle narrowStrip = strip;
    narrowStrip.expand = false;
    return column({
        box(text(QStringLiteral("Authorized Signatory"), font(Face::MulishBold, 12), Qt::black, Qt::AlignRight), strip),
        row({natural(box(text({{QStringLiteral("Terms & Conditions *"), font(Face::MulishBold, 8), kLinkBlue,
                                 m.termsLinkUrl}}),
                         narrowStrip)),
             fixed(10),
             weight(1, box(text(m.footerNotes.value_or(QString()), font(Face::MulishBold, 8)), strip))}),
    });
  }
};

// Builds page i, counted from 0, of count pages. The parts around the item table depend on the
// position: the header and addresses go on the first page, the words, totals and signature on the
// last. A one-page document is both first and last and gets everything.
NodePtr buildPage(const InvoiceModel& m, size_t i, size_t count) {
  const bool first = i == 0;
  const bool last = i + 1 == count;
  std::vector<NodePtr> items;
  if (first) {
    items.push_back(HeaderBuilder::build(m));
    items.push_back(shrinkableGap(20, 8));
    items.push_back(AddressBlockBuilder::build(m));
    items.push_back(shrinkableGap(25, 8));
  }
  items.push_back(currencyLine(font(Face::Helvetica, 8)));
  items.push_back(gap(2));
  // Page i takes slice i of the model, so count must not be larger than the number of slices; the
  // index is not checked here.
  items.push_back(ItemListBuilder::build(m, m.slicedItems()[i], last));
  // The rounding note follows the item table of the last page. Unlike the roll, this layout tests
  // only the note's text and not taxShown.
  if (last && !m.gstRoundingNote.isEmpty()) {
    items.push_back(gap(4));
    items.push_back(text(m.gstRoundingNote, font(Face::MulishRegular, 7), kLabelGrey, Qt::AlignLeft, Wrap::Words));
  }
  if (last) {
    items.push_back(shrinkableGap(25, 10));
    // The words and the totals share the width 7 to 8 around a fixed gap and are centred on each
    // other, since the number of bands, and with it the height of the totals, differs between
    // documents.
    items.push_back(row({weight(7, ItemListBuilder::buildAmountInWords(m)), fixed(32),
                         weight(8, SubtotalGstBlockBuilder::build(m))},
                        Cross::Center));
    items.push_back(shrinkableGap(70, 12));
    items.push_back(FooterBuilder::build(m));
  }
  items.push_back(flexible());
  items.push_back(pageNumber(i, count));
  return column(std::move(items));
}

}  // namespace a4

// ======================= Thermal roll =======================

namespace roll {

// The dark ink of the roll's texts and dashed dividers. The item table, the frame of the tax box,
// the savings and the closing lines use plain black instead.
const QColor kInk = QColor(0x0F, 0x0F, 0x0F);

QFont themeFont(double points = 12) { return font(Face::MulishRegular, points, Face::MulishSemiBold); }
QFont semi(double points) { return font(Face::MulishSemiBold, points); }
QFont bold(double points) { return font(Face::MulishBold, points); }
QFont regular(double points) { return font(Face::MulishRegular, points); }

NodePtr divider() { return dashedDivider(kInk); }

NodePtr centred(const QString& s, const QFont& f, QColor color = kInk) { return text(s, f, color, Qt::AlignHCenter); }

struct CompanyLogoBuilder {
  // Returns a list rather than one node, so without a logo the gap above it goes away too and
  // buildPage adds nothing.
  static std::vector<NodePtr> build(const InvoiceModel& m) {
    if (!m.logoBytes) return {};
    return {gap(9), image(*m.logoBytes, 43, ImageFit::Fill)};
  }
};

struct AddressBlockBuilder {
  // Unlike its A4 namesake, this prints the seller's own contact details, not the buyer's
  // addresses. The buyer appears on the roll in invoiceDetails.
  static NodePtr build(const InvoiceModel& m) {
    const InvoiceCompanyModel& s = m.seller;
    std::vector<NodePtr> lines;
    const std::optional<InvoiceAddressModel>& a = s.addressLine;
    if (a && a->addressText) lines.push_back(text(*a->addressText, semi(10), kInk, Qt::AlignHCenter, Wrap::Words));
    // A contact number that is present but empty still adds the gap of 6, without a "Phone:" line;
    // only an absent one adds nothing.
    if (s.contactNumber) {
      lines.push_back(gap(6));
      if (!s.contactNumber->isEmpty()) lines.push_back(centred(QStringLiteral("Phone: ") + *s.contactNumber, semi(10)));
    }
    if (!s.emailText.value_or(QString()).isEmpty()) lines.push_back(gap(2.5));
    if (s.emailText) lines.push_back(centred(*s.emailText, semi(10)));
    // As on the A4 page the label decides whether the line is printed, but here a label without a
    // number is followed by "N/A".
    if (s.taxIdLabel) {
      lines.push_back(gap(2.5));
      lines.push_back(centred(*s.taxIdLabel + QLatin1Char(' ') + s.taxId.value_or(QStringLiteral("N/A")), semi(10)));
    }
    BoxStyle inset;
    inset.padding = QMarginsF(13, 0, 13, 0);
    return box(column(std::move(lines)), inset);
  }
};

NodePtr header(const InvoiceModel& m) { return centred(m.documentTitle, bold(12)); }

// Number, date and time are printed unconditionally. The lines after them go through add, which
// drops a value that is empty or only spaces together with its gap and label, so callers can pass
// a missing optional as an empty text.
NodePtr invoiceDetails(const InvoiceModel& m) {
  const QString kind = kindWord(m.documentCode);
  const QFont f = semi(10);
  std::vector<NodePtr> lines{text(kind + QStringLiteral(" No: ") + m.documentNumber, f, kInk), gap(5),
                             text(kind + QStringLiteral(" Date: ") + m.documentDate, f, kInk), gap(5),
                             text(kind + QStringLiteral(" Time: ") + m.documentTime, f, kInk)};
  // The facts of the kind, the buyer with its GSTIN and the place of supply; no empty label.
  auto add = [&](const QString& label, const QString& value) {
    if (value.trimmed().isEmpty()) return;
    lines.push_back(gap(5));
    lines.push_back(text(label + value, f, kInk, Qt::AlignLeft, Wrap::Words));
  };
  for (const DocumentFact& fact : m.facts) add(fact.label, fact.value);
  // A challan names its receiver a consignee, while every other kind of document says party.
  add(m.documentCode == QLatin1String("SDC") ? QStringLiteral("Consignee: ") : QStringLiteral("Party: "),
      m.buyer.companyName);
  add(QStringLiteral("GSTIN: "), m.buyer.taxId.value_or(QString()));
  add(QStringLiteral("Mobile: "), m.buyer.contactNumber.value_or(QString()));
  add(QStringLiteral("Place of Supply: "), m.placeOfSupplyText);
  return column(std::move(lines));
}

struct TableBuilder {
  // The index is that of the five-column table: the name at the left, the amount (4) at the right,
  // the figures between them centred. The three-column table has to translate its last index
  // before asking.
  static Qt::Alignment getTextAlign(size_t column) {
    if (column == 0) return Qt::AlignLeft;
    if (column == 4) return Qt::AlignRight;
    return Qt::AlignHCenter;
  }

  // What a line folds under its name: on the narrow roll its rate and discount, then its HSN or
  // SAC, GST rate and amount, taxable value, cess and charges.
  static QString details(const InvoiceModel& m, const InvoiceItemModel& l, bool narrow) {
    QStringList parts;
    if (narrow) {
      parts << QStringLiteral("Rate: ") + l.priceText;
      // A discount counts only when its text holds a digit from 1 to 9: "0.00" is left out, "0.50"
      // is printed. The test works on the formatted text, so grouping and signs do not matter.
      if (!l.discountAmount.isEmpty() && l.discountAmount.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        parts << QStringLiteral("Disc: ") + l.discountAmount;
    }
    parts << l.hsnSacLabel + QStringLiteral(": ") + l.hsnSacText;
    if (m.taxShown) {
      parts << QStringLiteral("Taxable: ") + l.taxableText;
      parts << QStringLiteral("GST ") + l.rateLabel + QStringLiteral(": ") + l.gstAmountText;
      if (!l.cessText.isEmpty()) parts << l.cessText;
    }
    if (!l.chargesText.isEmpty()) parts << l.chargesText;
    return parts.join(QLatin1Char('\n'));
  }

  static NodePtr build(const InvoiceModel& m) {
    // The 2-inch roll keeps three columns wide enough to read; the 3-inch roll has five.
    const bool narrow = !m.is3mm;
    std::vector<std::vector<NodePtr>> rows;
    // Adds one row of cells. The headings pass no folded text and get a plain first cell; each
    // item passes its details, which always hold at least the HSN or SAC part, and gets the name
    // with the details under it.
    auto makeRow = [&](const std::vector<QString>& texts, const QFont& f, const QString& folded) {
      std::vector<NodePtr> cells;
      for (size_t c = 0; c < texts.size(); ++c) {
        // On the narrow roll the last cell has index 2 but is the amount, so it takes the
        // alignment of column 4. Without this it would be centred like the quantity.
        const size_t column = narrow && c == texts.size() - 1 ? 4 : c;
        if (c == 0 && !folded.isEmpty())
          cells.push_back(column_(texts[c], folded));
        else
          cells.push_back(text(texts[c], f, Qt::black, getTextAlign(column), c == 0 ? Wrap::Words : Wrap::Fit));
      }
      rows.push_back(std::move(cells));
    };
    if (narrow) {
      makeRow({QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Amt")}, bold(9), {});
      for (const InvoiceItemModel& l : m.lineItems)
        makeRow({l.lineItemName, l.quantityText, l.lineTotal}, semi(9), details(m, l, true));
    } else {
      makeRow({QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Rate"), QStringLiteral("Disc"),
               QStringLiteral("Amt")},
              bold(9), {});
      for (const InvoiceItemModel& l : m.lineItems)
        makeRow({l.lineItemName, l.quantityText, l.priceText, l.discountAmount, l.lineTotal}, semi(9),
                details(m, l, false));
    }
    BoxStyle margin;
    margin.margin = QMarginsF(0.5, 0.5, 0.5, 0.5);
    // One weight for each cell of a row, so this list must change together with the makeRow calls.
    // On the narrow roll the name gets 4 of 8 parts, half the width, because it also carries the
    // rate and the discount.
    const std::vector<double> weights =
        narrow ? std::vector<double>{4, 1.5, 2.5} : std::vector<double>{2, 1.5, 1.5, 1.5, 2};
    return box(ruledTable(weights, std::move(rows), 1, Qt::black, 2.5), margin);
  }

  // The item's name with its details under it, in a smaller face.
  static NodePtr column_(const QString& name, const QString& folded) {
    return column({text(name, semi(9), Qt::black, Qt::AlignLeft, Wrap::Words),
                   text(folded, regular(8), Qt::black, Qt::AlignLeft, Wrap::Words)});
  }
};

// A totals line: label, optional middle value and the value at the right.
NodePtr tableFooter(const QString& label, const QString& value, const std::optional<QString>& middle = std::nullopt) {
  const QFont f = semi(10);
  // What counts is whether a middle value was passed, not whether it has text. Only the "Total:"
  // line passes one, the quantity, and its label then gets 4 of 17 parts of the width instead of 9
  // of 19.
  if (middle)
    return row({weight(4, text(label, f, kInk, Qt::AlignLeft, Wrap::Fit)),
                weight(3, text(*middle, f, kInk, Qt::AlignHCenter, Wrap::Fit)), weight(3, nullptr),
                weight(7, text(value, f, kInk, Qt::AlignRight, Wrap::Fit)), fixed(2.5)});
  // The label takes the room a middle value would have, so that "Other Charges:" stays readable
  // on the 2-inch roll.
  return row({weight(9, text(label, f, kInk, Qt::AlignLeft, Wrap::Fit)),
              weight(10, text(value, f, kInk, Qt::AlignRight, Wrap::Fit)), fixed(2.5)});
}

// A tender row (or its header): three parts, the third centred; an empty middle text is left out.
NodePtr threeValueItem(const QString& a, const QString& b, const QString& c, bool tender) {
  // Tender rows are in the regular face and their heading in the semi-bold one. When the middle
  // text is left out, the other two cells share the width in halves instead of thirds.
  const QFont f = tender ? regular(10) : semi(10);
  std::vector<RowItem> items{weight(1, text(a, f, kInk))};
  if (!b.isEmpty()) items.push_back(weight(1, text(b, f, kInk)));
  items.push_back(weight(1, text(c, f, kInk, Qt::AlignHCenter, Wrap::Fit)));
  return row(std::move(items));
}

struct TotalBlockBuilder {
  static NodePtr build(const InvoiceModel& m) {
    // The items, the other charges, the round-off and the discount add up to Net Payable.
    std::vector<NodePtr> items{tableFooter(QStringLiteral("Total:"), m.itemsTotalText, m.totalQuantity), gap(4)};
    // The roll reads otherChargesAmount and roundOffAmount, while the A4 totals read
    // otherChargesText and roundOffText. These are separate fields of the model, so a change to
    // one layout's figures does not reach the other. Here only the charges are optional; the
    // round-off line is printed in any case.
    if (!m.otherChargesAmount.isEmpty()) {
      items.push_back(tableFooter(QStringLiteral("Other Charges:"), m.otherChargesAmount));
      items.push_back(gap(4));
    }
    // The list is a temporary that lives until the loop ends, and its elements are not const, so
    // each node can be moved out of it. The nodes are printed in the order written here.
    for (NodePtr& node : std::vector<NodePtr>{
        tableFooter(QStringLiteral("Round Off:"), m.roundOffAmount),
        gap(4),
        tableFooter(QStringLiteral("Add. Disc"), m.additionalDiscount),
        gap(14),
        divider(),
        gap(10),
        row({natural(text(m.payable ? QStringLiteral("Net Payable") : QStringLiteral("Net Amount"), semi(10), kInk)),
             weight(1, text(QStringLiteral("\u20b9 ") + m.grandTotalText, semi(10), kInk, Qt::AlignRight, Wrap::Fit)),
             fixed(2.5)}),
        gap(10),
        divider(),
        gap(12),
         })
      items.push_back(std::move(node));
    // The heading row goes with the rows, so a document without tenders prints neither.
    if (!m.tenderDetails.empty()) {
      items.push_back(threeValueItem(QStringLiteral("Tender"), QStringLiteral("Ref. No"), QStringLiteral("Amount"), false));
      items.push_back(gap(3));
      for (const TenderDetails& t : m.tenderDetails)
        items.push_back(threeValueItem(t.accountName, t.referenceNumber, t.amountText, true));
    }
    // The tax box, the reverse-charge line and the rounding note stand or fall together here: a
    // document that shows no tax prints none of them, even when the model holds a note.
    if (m.taxShown) {
      items.push_back(gap(12));
      if (m.reverseCharge) {
        items.push_back(text(QStringLiteral("Tax payable on reverse charge: Yes"), semi(10), kInk, Qt::AlignLeft,
                             Wrap::Words));
        items.push_back(gap(4));
      }
      items.push_back(taxBox(m));
      if (!m.gstRoundingNote.isEmpty()) {
        items.push_back(gap(4));
        items.push_back(text(m.gstRoundingNote, regular(8), kInk, Qt::AlignLeft, Wrap::Words));
      }
    }
    items.push_back(gap(13));
    return column(std::move(items));
  }

  // Frames the tax amounts in rows of two cells, the description twice as wide as the amount. The
  // second tax comes above the first, as on the A4 page. Only that second row is passed through
  // keep, which turns an empty text into a space so that the row still has a line's height.
  static NodePtr taxBox(const InvoiceModel& m) {
    auto taxRow = [](const QString& a, const QString& b, const QFont& f) {
      return row({weight(2, text(a, f, kInk)), weight(1, text(b, f, kInk, Qt::AlignHCenter, Wrap::Fit))});
    };
    // An interstate document's empty second row keeps its place.
    auto keep = [](const QString& s) { return s.isEmpty() ? QStringLiteral(" ") : s; };
    BoxStyle st = allBorders({}, 1, Qt::black);
    st.margin = QMarginsF(0.5, 0.5, 0.5, 0.5);
    st.padding = QMarginsF(4, 0, 4, 0);
    return box(column({taxRow(QStringLiteral("Tax Desc"), QStringLiteral("Tax"), semi(10)), gap(2),
                       taxRow(keep(m.secondTaxLabel), keep(m.secondTaxAmount), regular(10)), gap(2),
                       taxRow(m.firstTaxLabel, m.firstTaxAmount, regular(10)), gap(2),
                       taxRow(QStringLiteral("CESS"), m.cessAmount, regular(10))}),
               st);
  }
};

struct TotalSavingsBuilder {
  static NodePtr build(const QString& savedAmount) {
    return text(QStringLiteral("Total Savings: ") + savedAmount, bold(12), Qt::black);
  }
};

// Returns an empty gap rather than a null node when there is no link, so buildPage can add the
// result without a check. The space of 40 below the code is used only when there is a code.
NodePtr paymentQr(const InvoiceModel& m) {
  if (!m.upiPaymentLink) return gap(0);
  return column(std::vector<NodePtr>{qrCode(*m.upiPaymentLink, 70, Align::Right), gap(40)});
}

// Closes the roll with the full text of the terms, where the A4 footer prints a link to them. The
// gaps of 35 and 20 stay even when the terms or the e-mail are left out.
struct FooterBuilder {
  static NodePtr build(const InvoiceModel& m) {
    // The closing sentence says "invoice" only for the code "INV"; quotations, challans, notes and
    // the rest are called a "document".
    const QString kind = m.documentCode == QLatin1String("INV") ? QStringLiteral("invoice") : QStringLiteral("document");
    // No heading over nothing: the terms and the e-mail only when there are some.
    std::vector<NodePtr> items{gap(5)};
    if (!m.termsText.trimmed().isEmpty()) {
      items.push_back(text(QStringLiteral("Terms & Conditions"), bold(12), Qt::black));
      items.push_back(gap(5));
      items.push_back(text(m.termsText, regular(10), Qt::black));
    }
    items.push_back(gap(35));
    if (!m.contactEmail.trimmed().isEmpty()) {
      items.push_back(text(QStringLiteral("You can also write to us at:"), regular(10), Qt::black, Qt::AlignHCenter));
      items.push_back(gap(5));
      items.push_back(text(m.contactEmail, semi(10), Qt::black, Qt::AlignHCenter));
    }
    items.push_back(gap(20));
    items.push_back(
        text(QStringLiteral("This is computer generated ") + kind +
                 QStringLiteral(" and should be treated as signed by an authorised signatory"),
             regular(8), Qt::black, Qt::AlignHCenter));
    return column(std::move(items));
  }
};

// Stacks the whole roll from top to bottom, so the order of the calls is the printed order. The
// savings and the thanks to the shopper are for payable documents only; the other parts decide for
// themselves what to leave out.
NodePtr buildPage(const InvoiceModel& m) {
  std::vector<NodePtr> items{gap(18)};
  for (auto& n : CompanyLogoBuilder::build(m)) items.push_back(n);
  items.push_back(gap(10));
  items.push_back(centred(m.sellerName, semi(10)));
  items.push_back(AddressBlockBuilder::build(m));
  items.push_back(gap(18));
  items.push_back(divider());
  items.push_back(gap(5));
  items.push_back(header(m));
  items.push_back(gap(5));
  items.push_back(divider());
  items.push_back(gap(14));
  items.push_back(invoiceDetails(m));
  items.push_back(gap(10));
  items.push_back(currencyLine(themeFont(8), kInk));
  items.push_back(gap(2));
  items.push_back(TableBuilder::build(m));
  items.push_back(gap(4));
  items.push_back(TotalBlockBuilder::build(m));
  if (m.payable) items.push_back(TotalSavingsBuilder::build(m.savedAmount));
  items.push_back(gap(16));
  items.push_back(paymentQr(m));
  items.push_back(FooterBuilder::build(m));
  items.push_back(gap(31));
  if (m.payable) items.push_back(centred(QStringLiteral("Thank you for shopping with us"), bold(10)));
  items.push_back(gap(40));
  return column(std::move(items));
}

}  // namespace roll

}  // namespace

// The page builder is passed as a function, so the splitting into pages stays with a4Pages, and
// a4::buildPage only needs the page's index and the count to know which parts belong on it.
std::vector<Page> EInvoiceTemplate::getPdf(const InvoiceModel& model) { return a4Pages(model, a4::buildPage); }

// Returns a single page however many lines there are, with no fixed height and no margins. The
// flag is3mm picks the width, 273 or 182, and also decides in TableBuilder between five and three
// columns, so both must keep reading the same flag.
std::vector<Page> ThermalInvoiceTemplate::getPdf(const InvoiceModel& model) {
  return {Page{QSizeF(model.is3mm ? 273 : 182, 0), QMarginsF(), roll::buildPage(model)}};
}

}  // namespace kv::app::print
