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
