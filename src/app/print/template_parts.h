#pragma once
// Pieces shared by the templates (internal to the print library).
#include "pdf_layout.h"

namespace kv::app::print::parts {

using namespace layout;

inline constexpr double kA4Width = 595.28;
inline constexpr double kA4Height = 841.89;
inline constexpr double kA4Margin = 56.69;

inline QColor rgb(int r, int g, int b) { return QColor(r, g, b); }
inline const QColor kHeaderBlue = QColor(33, 150, 243);
inline const QColor kBandGrey = QColor(245, 245, 245);
inline const QColor kLabelGrey = QColor(97, 97, 97);
inline const QColor kLinkBlue = QColor(100, 181, 246);

inline Page a4Page(NodePtr root) {
  return {QSizeF(kA4Width, kA4Height), QMarginsF(kA4Margin, kA4Margin, kA4Margin, kA4Margin), std::move(root)};
}

// One A4 page for each slice of the model's lines, built by `buildPage(model, index, count)`.
template <typename Model, typename BuildPage>
std::vector<Page> a4Pages(const Model& model, BuildPage buildPage) {
  std::vector<Page> pages;
  const size_t count = model.slicedItems().size();
  for (size_t i = 0; i < count; ++i) pages.push_back(a4Page(buildPage(model, i, count)));
  return pages;
}

// The cells of a totals block: Poppins bold, 10 points on the "Total" line and 8 on the others.
inline QFont totalsFont(bool total) { return font(Face::PoppinsBold, total ? 10 : 8); }

// A line of a totals block, at the right: the label and the value right-aligned in cells of the
// given widths, 20 high; the "Total" line 40 high on a grey band.
inline NodePtr totalsLine(const QString& label, const QString& value, double labelWidth, double valueWidth) {
  const bool total = label == QLatin1String("Total");
  auto cell = [total](const QString& s) {
    BoxStyle st;
    st.height = total ? 40 : 20;
    st.padding = QMarginsF(15, 0, 15, 0);
    st.background = total ? kBandGrey : QColor();
    st.verticalAlign = Qt::AlignVCenter;
    return box(text(s, totalsFont(total), Qt::black, Qt::AlignRight, Wrap::Fit), st);
  };
  return row({weight(1, nullptr), fixed(labelWidth, cell(label)), fixed(valueWidth, cell(value))});
}

// One line: the label directly followed by the value, 9 points, each in its face; an absent value
// prints "N/A".
inline NodePtr customLabelValue(const QString& label, Face labelFace, const std::optional<QString>& value,
                                Face valueFace, double points = 9, QColor color = Qt::black) {
  return text({{label, font(labelFace, points), color, {}},
               {value ? *value : QStringLiteral("N/A"), font(valueFace, points), color, {}}});
}

// "Page No. 1 of 3" at the right, in the default face and size.
inline NodePtr pageNumber(size_t index, size_t count) {
  return text(QStringLiteral("Page No. %1 of %2").arg(index + 1).arg(count), font(Face::Helvetica, 12), Qt::black,
              Qt::AlignRight);
}

// "Currency: INR" at the left, 8 points, with 2 points of room on its right.
inline NodePtr currencyLine(const QFont& f, QColor color = Qt::black) {
  return row({natural(text(QStringLiteral("Currency: INR"), f, color)), fixed(2), weight(1, nullptr)});
}

// A cell of a banded table row: text inset from the left, vertically centred.
inline NodePtr cell(NodePtr content, double leftInset = 0, Qt::Alignment vertical = Qt::AlignVCenter) {
  BoxStyle s;
  s.padding = QMarginsF(leftInset, 0, 0, 0);
  s.verticalAlign = vertical;
  return box(std::move(content), s);
}

// A full-width band with an optional background and a bottom line. Line rows grow past their
// height when a long text needs more room, so nothing is cut off or drawn over the next row.
inline NodePtr band(NodePtr content, double height, QColor background = {}, double bottomLine = 0,
                    QColor lineColor = Qt::black) {
  BoxStyle s;
  s.minHeight = height;
  s.background = background;
  s.bottom = bottomLine;
  s.borderColor = lineColor;
  return box(std::move(content), s);
}

}  // namespace kv::app::print::parts
