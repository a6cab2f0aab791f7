#pragma once
// A small box layout for printed pages, in points: rows with fixed, weighted and natural-width
// parts, columns with fixed gaps and flexible space, boxes with size, inset, background and
// border lines, rich text (with link annotations), images, QR codes, dashed dividers and ruled
// tables. Each node measures itself for a width, then paints into the rectangle it is given; the
// renderer writes the pages with Qt's PDF writer.
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace kv::app::print::layout {

// ---- Faces ----

enum class Face {
  MulishRegular,
  MulishSemiBold,
  MulishBold,
  MulishExtraBold,
  PoppinsBold,
  OpenSansRegular,
  OpenSansSemiBold,
  OpenSansBold,
  Helvetica,      // the document's default face
  HelveticaBold,
};

// The face at the size in points; `fallback` is used for glyphs the face lacks (the "₹" of
// Open Sans, for one). Raises std::runtime_error when the face's font file cannot be loaded.
QFont font(Face face, double points, std::optional<Face> fallback = std::nullopt);

// ---- Nodes ----

class Node {
 public:
  virtual ~Node() = default;
  // The natural size within `maxWidth`.
  virtual QSizeF measure(double maxWidth) = 0;
  // The least height it can be painted in (less than measured when it holds shrinkable gaps).
  virtual double minHeight(double width) { return measure(width).height(); }
  virtual void paint(QPainter& painter, const QRectF& rect) = 0;
};
using NodePtr = std::shared_ptr<Node>;

struct Span {
  QString text;
  QFont font;
  QColor color = Qt::black;
  QString href;  // a link annotation over the text when not empty
};

enum class Wrap {
  Words,  // wrapped between words; a word longer than the line makes the whole text smaller (to
          // six tenths at most; a longer word still is broken at the line's end)
  Fit,    // one line, scaled down when it is wider than its room (amounts in narrow cells)
};

// Rich text, aligned inside its rectangle. With `maxLines`, wrapped text is made smaller (to six
// tenths at most) to fit in that many lines; text that needs more even then takes them whole.
NodePtr text(std::vector<Span> spans, Qt::Alignment align = Qt::AlignLeft, int maxLines = 0, Wrap wrap = Wrap::Words);
NodePtr text(const QString& s, const QFont& f, QColor color = Qt::black, Qt::Alignment align = Qt::AlignLeft,
             Wrap wrap = Wrap::Words);

// Empty room of a fixed size (a gap in a column, or in a row when given a width).
NodePtr gap(double height, double width = 0);

// A gap of `height` in a column that gives up room, down to `minHeight`, when the column's
// contents would otherwise run past the bottom of the page.
NodePtr shrinkableGap(double height, double minHeight);

// Space that takes what a column has left over (shared by all flexible items of the column).
NodePtr flexible();

struct RowItem {
  enum Kind { Weight, Fixed, Natural };
  NodePtr node;
  Kind kind = Weight;
  double value = 1;  // weight or width
};
inline RowItem weight(double w, NodePtr node) { return {std::move(node), RowItem::Weight, w}; }
inline RowItem fixed(double width, NodePtr node = nullptr) { return {std::move(node), RowItem::Fixed, width}; }
inline RowItem natural(NodePtr node) { return {std::move(node), RowItem::Natural, 0}; }

enum class Cross { Top, Center, Stretch };
// A full-width row: fixed parts keep their width, natural parts take their measured width, and
// the weighted parts share what is left in proportion to their weights.
NodePtr row(std::vector<RowItem> items, Cross cross = Cross::Top);

enum class Align { Stretch, Left, Center, Right };
struct ColumnItem {
  NodePtr node;
  Align align = Align::Stretch;
};
// Items top to bottom; each is as wide as the column (Stretch) or as wide as it measures. The
// column's natural width is that of its widest item as measured.
NodePtr column(std::vector<ColumnItem> items);
NodePtr column(std::vector<NodePtr> items, Align align = Align::Stretch);

struct BoxStyle {
  std::optional<double> width;
  std::optional<double> height;
  double minHeight = 0;           // without a height: at least this high, higher when the child needs
  double minWidth = 0;
  bool expand = true;             // without a width: as wide as offered (else as the child needs)
  QMarginsF margin;               // outside the background and border
  QMarginsF padding;              // inside
  QColor background;              // none when invalid
  QColor borderColor = Qt::black;
  double top = 0, bottom = 0, left = 0, right = 0;  // border line widths
  Qt::Alignment verticalAlign = Qt::AlignTop;
};
NodePtr box(NodePtr child, BoxStyle style);
// Border lines of one width on all four sides.
inline BoxStyle allBorders(BoxStyle s, double w, QColor c) {
  s.top = s.bottom = s.left = s.right = w;
  s.borderColor = c;
  return s;
}

enum class ImageFit {
  Contain,  // scaled down (never up) to the offered width and the given height, aligned
  Fill,     // stretched to the offered width and the given height
};
// Raises std::runtime_error when the bytes are no image.
NodePtr image(const QByteArray& bytes, double height, ImageFit fit, Align align = Align::Left);

// A QR code (error correction level L) of the text as vector squares, `size` points square.
NodePtr qrCode(const QString& text, double size, Align align = Align::Right);

// A full-width row of `segments` equal dashes, alternately dark and white, starting dark.
NodePtr dashedDivider(QColor dark, double height = 1, int segments = 60);

// A table with lines of `lineWidth` around and between all cells; columns share the width by
// weight, each row is as high as its highest cell, cells are inset left and right.
NodePtr ruledTable(std::vector<double> weights, std::vector<std::vector<NodePtr>> rows, double lineWidth,
                   QColor lineColor, double cellInset);

// ---- Pages ----

struct Page {
  QSizeF size;          // points; a height of 0 makes the page as long as its content
  QMarginsF margins;
  NodePtr root;         // laid out in the page less its margins
};

// Writes the pages as one PDF document and returns its bytes. A page of fixed height whose
// contents stay too tall after its gaps have shrunk is scaled down as a whole to fit.
QByteArray renderPdf(const std::vector<Page>& pages, const QString& title);

}  // namespace kv::app::print::layout
