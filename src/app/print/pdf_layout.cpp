/*
 * Builds PDF pages from a tree of nodes that are measured for a width and then painted into a
 * rectangle. Parents measure their children again while painting, so a node has to give the same
 * answer for the same width. Columns settle spare or lacking height through flexible and
 * shrinkable gaps, and rows share out width among fixed, natural and weighted items. renderPdf()
 * fixes the page sizes, scales down a page whose least height doesn't fit, paints the trees and
 * finally corrects the page boxes in the finished bytes. Fonts are registered on first use and
 * kept for the life of the process.
 */
#include "pdf_layout.h"

#include "platform/log.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "shell/theme.h"

// Stands outside the namespaces because Q_INIT_RESOURCE has to be used from a function in the
// global namespace.
static void initPrintResources() {
  kv::app::initResources();
  Q_INIT_RESOURCE(print_fonts);
}

namespace kv::app::print::layout {

// ---- Faces ----

namespace {

// A null path stands for a face with no file of its own: family() then answers with the plain name
// Helvetica and registers nothing.
struct FaceFile {
  const char* path;
  QFont::Weight weight;
};

FaceFile faceFile(Face face) {
  switch (face) {
    case Face::MulishRegular: return {":/fonts/Mulish_400Regular.ttf", QFont::Normal};
    case Face::MulishSemiBold: return {":/fonts/Mulish_600SemiBold.ttf", QFont::DemiBold};
    case Face::MulishBold: return {":/fonts/Mulish_700Bold.ttf", QFont::Bold};
    case Face::MulishExtraBold: return {":/fonts/Mulish_800ExtraBold.ttf", QFont::ExtraBold};
    case Face::PoppinsBold: return {":/fonts/Poppins_700Bold.ttf", QFont::Bold};
    case Face::OpenSansRegular: return {":/print-fonts/OpenSans-Regular.ttf", QFont::Normal};
    case Face::OpenSansSemiBold: return {":/print-fonts/OpenSans-Semibold.ttf", QFont::DemiBold};
    case Face::OpenSansBold: return {":/print-fonts/OpenSans-Bold.ttf", QFont::Bold};
    case Face::Helvetica: return {nullptr, QFont::Normal};
    case Face::HelveticaBold: return {nullptr, QFont::Bold};
  }
  // Reached only by a value outside the enumeration; it is treated like plain Helvetica.
  return {nullptr, QFont::Normal};
}

// The family name under which the face's file was registered.
QString family(Face face) {
  static std::mutex mutex;
  static std::map<Face, QString> families;
  const FaceFile file = faceFile(face);
  if (!file.path) return QStringLiteral("Helvetica");
  // Held over both the lookup and the registering, so two threads can't register one face twice. A
  // failed load throws before an entry is stored, and a later call tries again.
  std::lock_guard lock(mutex);
  auto it = families.find(face);
  if (it != families.end()) return it->second;
  static const bool resources = [] {
    initPrintResources();
    return true;
  }();
  (void)resources;
  const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file.path));
  const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (names.isEmpty())
    throw std::runtime_error("The font " + std::string(file.path).substr(std::string(file.path).rfind('/') + 1) +
                             " could not be loaded");
  return families[face] = names.front();
}

}  // namespace

QFont font(Face face, double points, std::optional<Face> fallback) {
  // The order matters: Qt takes a character from the second family only when the first has no
  // glyph for it.
  QStringList families{family(face)};
  if (fallback) families << family(*fallback);
  QFont f(families.front());
  f.setFamilies(families);
  if (face == Face::Helvetica || face == Face::HelveticaBold) f.setStyleHint(QFont::Helvetica);
  // Helvetica and HelveticaBold share one family name, so the weight alone tells them apart.
  f.setWeight(faceFile(face).weight);
  // Pages are drawn at 72 dots per inch, where a pixel is a point; pixel sizes also keep the text
  // measured off screen the same size as the text drawn on the page.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  return f;
}

// ---- Nodes ----

namespace {

// Text held in a QTextDocument that is laid out again for each width asked for. Measuring and
// painting both change the document's width and wrap mode, so neither may rely on the layout the
// other left behind. Fit text is the exception: it is laid out once in the constructor and only
// scaled afterwards.
class TextNode : public Node {
 public:
  TextNode(std::vector<Span> spans, Qt::Alignment align, int maxLines, Wrap wrap)
      : spans_(std::move(spans)), align_(align), maxLines_(maxLines), wrap_(wrap) {
    // A document has a margin of its own by default, which would add to each measured size and
    // shift the text inside its rectangle.
    doc_.setDocumentMargin(0);
    doc_.setUndoRedoEnabled(false);
    setWrapMode(wrap_ == Wrap::Fit ? QTextOption::NoWrap : QTextOption::WordWrap);
    if (!spans_.empty()) doc_.setDefaultFont(spans_.front().font);
    QTextCursor cursor(&doc_);
    for (const Span& s : spans_) {
      QTextCharFormat format;
      format.setFont(s.font);
      format.setForeground(s.color);
      if (!s.href.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(s.href);
      }
      cursor.insertText(s.text, format);
    }
    if (wrap_ == Wrap::Fit) {
      // A width of -1 sets no limit, so idealWidth() gives the full length of the text. The
      // document then keeps that width, with a hair more against rounding.
      doc_.setTextWidth(-1);
      natural_ = doc_.idealWidth();
      doc_.setTextWidth(natural_ + 0.01);
    } else {
      // Laid out as narrow as it goes, every line holds one word: the widest is the longest word.
      doc_.setTextWidth(0.01);
      natural_ = doc_.idealWidth();
    }
  }

  QSizeF measure(double maxWidth) override {
    maxWidth = std::max(0.0, maxWidth);
    if (wrap_ == Wrap::Fit) {
      const double scale = fitScale(maxWidth);
      return {std::min(natural_ * scale, maxWidth), height() * scale};
    }
    const double scale = wordsScale(maxWidth);
    // Needed even though wordsScale() lays text out itself: its search may have ended on another
    // scale, or its remembered answer may have skipped the layout altogether.
    layOut(maxWidth, scale);
    // The small addition is for parents that hand this width back for painting. Without it,
    // rounding could leave the line slightly too narrow and push its last word onto a new line.
    return {std::min(doc_.idealWidth() * scale + 0.01, maxWidth), height() * scale};
  }

  void paint(QPainter& painter, const QRectF& rect) override {
    painter.save();
    painter.translate(rect.topLeft());
    const double scale = wrap_ == Wrap::Fit ? fitScale(rect.width()) : wordsScale(rect.width());
    if (wrap_ == Wrap::Fit) {
      // One line as wide as the text, placed by the alignment and scaled down when too wide.
      const double w = natural_ * scale;
      double x = 0;
      if (align_ & Qt::AlignRight) x = rect.width() - w;
      if (align_ & Qt::AlignHCenter) x = (rect.width() - w) / 2;
      painter.translate(x, 0);
    } else {
      layOut(rect.width(), scale);
    }
    // Comes after the translations, so that those count in page units. From here on the painter
    // works in the document's own units, as the clip rectangle does.
    painter.scale(scale, scale);
    const double h = height();
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, doc_.textWidth(), h);
    context.palette.setColor(QPalette::Text, Qt::black);
    doc_.documentLayout()->draw(&painter, context);
    painter.restore();
  }

 private:
  // Below this, a word too long for its line is broken instead of the text getting smaller.
  static constexpr double kSmallestWordScale = 0.6;

  void setWrapMode(QTextOption::WrapMode mode) {
    QTextOption option(align_ | Qt::AlignTop);
    option.setWrapMode(mode);
    option.setUseDesignMetrics(true);
    doc_.setDefaultTextOption(option);
  }

  // A line too narrow for the text's longest word: one line (Fit) or the whole text (Words) is
  // scaled down so that it fits, words staying whole. A word that would need more than the
  // smallest scale is broken at the line's end instead, at full size.
  double fitScale(double maxWidth) const {
    // Examples: a longest word of 120 on a width of 90 gives 0.75. On a width of 60 it would need
    // 0.5, so wrapped text stays at 1.0 and layOut() breaks the word, while a Fit line does go
    // down to 0.5.
    if (natural_ <= maxWidth || natural_ <= 0) return 1.0;
    const double scale = maxWidth / natural_;
    return wrap_ == Wrap::Words && scale < kSmallestWordScale ? 1.0 : scale;
  }

  // The scale of wrapped text: fitScale's, and for a text of at most maxLines lines smaller
  // still, to six tenths at most, until it fits in them. A text that needs more lines even then
  // takes them at its full size: never cut (the words of an amount that lost a line stated
  // another amount).
  double wordsScale(double maxWidth) {
    const double fit = fitScale(maxWidth);
    if (maxLines_ <= 0) return fit;
    // Only the last width is remembered, which suits a parent that measures and then paints at one
    // width. The search it saves can take 21 layouts, from 1.0 down to 0.6.
    if (maxWidth == wordsWidth_) return wordsScale_;
    wordsWidth_ = maxWidth;
    wordsScale_ = fit;
    // The tolerance lets 0.6 itself be tried, since repeated subtraction of 0.02 may end just
    // below it. Starting at fit means the longest word is never made larger than its line allows.
    for (double scale = fit; scale >= kSmallestWordScale - 1e-9; scale -= 0.02) {
      layOut(maxWidth, scale);
      if (lineCount() <= maxLines_) {
        wordsScale_ = scale;
        return wordsScale_;
      }
    }
    return wordsScale_;
  }

  // Adds up the lines of all blocks, so line breaks within the text count towards maxLines_ as
  // wrapped lines do.
  int lineCount() const {
    int lines = 0;
    for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next())
      if (const QTextLayout* l = b.layout()) lines += l->lineCount();
    return lines;
  }

  // Wraps the text between words at the width the scale gives it (or anywhere, for a word too
  // long even at the smallest scale).
  void layOut(double width, double scale) {
    // A scale of 1.0 with the longest word still wider than the line means that fitScale() refused
    // to shrink the text that far. The mode is changed only when this answer changes.
    const bool breakWords = natural_ > width && scale == 1.0;
    if (breakWords != breaksWords_) {
      breaksWords_ = breakWords;
      setWrapMode(breakWords ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    }
    // The painter shrinks the result afterwards, so the text is wrapped at a wider measure: 90
    // points at a scale of 0.75 are laid out as 120.
    const double textWidth = width / scale;
    if (doc_.textWidth() != textWidth) doc_.setTextWidth(textWidth);
  }

  // The height of the laid-out text, all its lines.
  double height() { return doc_.size().height(); }

  std::vector<Span> spans_;
  Qt::Alignment align_;
  // Zero or less sets no limit.
  int maxLines_;
  Wrap wrap_;
  double natural_ = 0;  // Fit: the one line's width; Words: the longest word's
  bool breaksWords_ = false;
  double wordsWidth_ = -1;  // the width wordsScale_ was found for
  double wordsScale_ = 1.0;
  QTextDocument doc_;
};

class GapNode : public Node {
 public:
  GapNode(double h, double w) : h_(h), w_(w) {}
  QSizeF measure(double maxWidth) override { return {std::min(w_, maxWidth), h_}; }
  void paint(QPainter&, const QRectF&) override {}

 private:
  double h_, w_;
};

// Asks for its full height when measured and states separately how low it can go.
// ColumnNode::paint() takes the difference as room it may reclaim, and renderPdf() counts only the
// least height when it decides whether to scale a page.
class ShrinkGapNode : public Node {
 public:
  ShrinkGapNode(double h, double min) : h_(h), min_(min) {}
  QSizeF measure(double) override { return {0, h_}; }
  double minHeight(double) override { return min_; }
  void paint(QPainter&, const QRectF&) override {}

 private:
  double h_, min_;
};

// Takes no room when measured. ColumnNode::paint() recognises the type among its direct children
// and gives it the height left over, so one wrapped in another node doesn't grow.
class FlexibleNode : public Node {
 public:
  QSizeF measure(double) override { return {0, 0}; }
  void paint(QPainter&, const QRectF&) override {}
};

// Lays items side by side. An item without a node draws nothing but still takes its fixed or
// weighted width, and so serves as a spacer. The row reports the whole width offered, even when
// its items fill less of it.
class RowNode : public Node {
 public:
  RowNode(std::vector<RowItem> items, Cross cross) : items_(std::move(items)), cross_(cross) {}

  QSizeF measure(double maxWidth) override {
    const auto widths = allocate(maxWidth);
    double h = 0;
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].node) h = std::max(h, items_[i].node->measure(widths[i]).height());
    return {maxWidth, h};
  }

  void paint(QPainter& painter, const QRectF& rect) override {
    const auto widths = allocate(rect.width());
    double x = rect.left();
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].node) {
        const double h = items_[i].node->measure(widths[i]).height();
        double y = rect.top();
        double ch = h;
        // With neither Center nor Stretch, an item stays at the top with its own height. Stretch
        // hands it the full row height, which lets the backgrounds and borders of neighbouring
        // boxes end level.
        if (cross_ == Cross::Center) y += (rect.height() - h) / 2;
        if (cross_ == Cross::Stretch) ch = rect.height();
        items_[i].node->paint(painter, QRectF(x, y, widths[i], ch));
      }
      x += widths[i];
    }
  }

 private:
  // Fixed widths are taken first, natural ones next, and weights share the rest. With 500 points,
  // a fixed 100 and a natural item measuring 80, weights of 1 and 3 get 80 and 240. Fixed widths
  // aren't reduced when they exceed the row; the others then get what a width of zero yields.
  std::vector<double> allocate(double maxWidth) {
    std::vector<double> widths(items_.size(), 0);
    double used = 0, weights = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].kind == RowItem::Fixed) {
        widths[i] = items_[i].value;
        used += widths[i];
      } else if (items_[i].kind == RowItem::Weight) {
        weights += items_[i].value;
      }
    }
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].kind != RowItem::Natural || !items_[i].node) continue;
      // Each natural item is offered what the fixed ones and the natural ones before it have left,
      // so an earlier item has first claim on the room.
      widths[i] = items_[i].node->measure(std::max(0.0, maxWidth - used)).width();
      used += widths[i];
    }
    const double left = std::max(0.0, maxWidth - used);
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].kind == RowItem::Weight && weights > 0) widths[i] = left * items_[i].value / weights;
    return widths;
  }

  std::vector<RowItem> items_;
  Cross cross_;
};

// Stacks items from top to bottom. Measuring reports the natural height with each gap in full;
// painting then fits the items to the height really given. Unlike in a row, each item must have a
// node.
class ColumnNode : public Node {
 public:
  explicit ColumnNode(std::vector<ColumnItem> items) : items_(std::move(items)) {}

  QSizeF measure(double maxWidth) override {
    double w = 0, h = 0;
    for (auto& item : items_) {
      const QSizeF s = item.node->measure(maxWidth);
      w = std::max(w, s.width());
      h += s.height();
    }
    return {w, h};
  }

  // The height with each child at its own least. This lets shrinkable gaps in nested columns count
  // for the page as well.
  double minHeight(double width) override {
    double h = 0;
    for (auto& item : items_) h += item.node->minHeight(width);
    return h;
  }

  void paint(QPainter& painter, const QRectF& rect) override {
    std::vector<QSizeF> sizes;
    std::vector<double> slack;  // what each item can give up
    double natural = 0, slackTotal = 0;
    int flexCount = 0;
    for (auto& item : items_) {
      sizes.push_back(item.node->measure(rect.width()));
      natural += sizes.back().height();
      // A shrinkable gap gives up room, and so does a child that holds one: each down to its
      // least height, which is what the page was scaled for.
      slack.push_back(std::max(0.0, sizes.back().height() - item.node->minHeight(rect.width())));
      slackTotal += slack.back();
      if (dynamic_cast<FlexibleNode*>(item.node.get())) ++flexCount;
    }
    // Spare height is split evenly among the flexible children: 700 given for 600 needed leaves 50
    // for each of two.
    const double extra = flexCount ? std::max(0.0, rect.height() - natural) / flexCount : 0;
    // The share of its slack that each child gives up. When 760 is needed, 700 given and the slack
    // is 80, each yields three quarters of its own. The upper limit of 1 keeps every child at or
    // above its least height.
    const double shrink = slackTotal > 0 ? std::clamp((natural - rect.height()) / slackTotal, 0.0, 1.0) : 0;
    double y = rect.top();
    for (size_t i = 0; i < items_.size(); ++i) {
      const bool flex = dynamic_cast<FlexibleNode*>(items_[i].node.get()) != nullptr;
      const double h = sizes[i].height() + (flex ? extra : 0) - slack[i] * shrink;
      // Only Stretch passes on the full width; otherwise the child gets its measured width, which
      // is what leaves room to centre it or move it right.
      double w = items_[i].align == Align::Stretch ? rect.width() : std::min(sizes[i].width(), rect.width());
      double x = rect.left();
      if (items_[i].align == Align::Center) x += (rect.width() - w) / 2;
      if (items_[i].align == Align::Right) x += rect.width() - w;
      items_[i].node->paint(painter, QRectF(x, y, w, h));
      y += h;
    }
  }

 private:
  std::vector<ColumnItem> items_;
};

// A child inside padding, a background and margins, from the inside out. The border lines lie on
// the inner edge of the margin and take no room of their own, so padding has to keep the child
// clear of them.
class BoxNode : public Node {
 public:
  BoxNode(NodePtr child, BoxStyle style) : child_(std::move(child)), s_(std::move(style)) {}

  QSizeF measure(double maxWidth) override {
    // Despite its name this is the horizontal room taken by margins and padding on both sides.
    const double outerH = s_.margin.left() + s_.margin.right() + s_.padding.left() + s_.padding.right();
    double w = s_.width ? *s_.width : maxWidth;
    QSizeF child;
    if (child_) child = child_->measure(std::max(0.0, w - outerH));
    // A box with neither a set width nor expand closes around its child, but not below minWidth
    // and never beyond the width offered. A set width is not held to the width offered.
    if (!s_.width && !s_.expand) w = std::min(maxWidth, std::max(s_.minWidth, child.width() + outerH));
    if (s_.width || s_.expand) w = std::max(w, s_.minWidth);
    // A set height wins over both the child and minHeight, so the child may need more than there
    // is; paint() handles that.
    const double h = s_.height ? *s_.height
                               : std::max(s_.minHeight, child.height() + s_.margin.top() + s_.margin.bottom() +
                                                            s_.padding.top() + s_.padding.bottom());
    return {w, h};
  }

  void paint(QPainter& painter, const QRectF& rect) override {
    const QRectF outer = rect.marginsRemoved(s_.margin);
    if (s_.background.isValid()) painter.fillRect(outer, s_.background);
    const QRectF inner = outer.marginsRemoved(s_.padding);
    if (child_) {
      // A child taller than the room inside, as can happen with a set height, is handed just that
      // room. The offsets below then come out as zero instead of lifting it above the padding.
      const double h = std::min(child_->measure(inner.width()).height(), std::max(0.0, inner.height()));
      double y = inner.top();
      if (s_.verticalAlign & Qt::AlignVCenter) y += (inner.height() - h) / 2;
      if (s_.verticalAlign & Qt::AlignBottom) y += inner.height() - h;
      child_->paint(painter, QRectF(inner.left(), y, inner.width(), h));
    }
    auto line = [&](double w, QRectF r) {
      if (w > 0) painter.fillRect(r, s_.borderColor);
    };
    // Drawn after the child, so the lines stay visible over a child that fills the box up to its
    // edge.
    line(s_.top, QRectF(outer.left(), outer.top(), outer.width(), s_.top));
    line(s_.bottom, QRectF(outer.left(), outer.bottom() - s_.bottom, outer.width(), s_.bottom));
    line(s_.left, QRectF(outer.left(), outer.top(), s_.left, outer.height()));
    line(s_.right, QRectF(outer.right() - s_.right, outer.top(), s_.right, outer.height()));
  }

 private:
  NodePtr child_;
  BoxStyle s_;
};

class ImageNode : public Node {
 public:
  // Bytes that are no readable image (a damaged logo) draw nothing and take no room.
  ImageNode(const QByteArray& bytes, double height, ImageFit fit, Align align)
      : height_(height), fit_(fit), align_(align) {
    if (!image_.loadFromData(bytes)) {
      platform::debugLog("The logo is not an image that can be read; it is left out");
      // A null image is what measure() and paint() check for, so the document is still produced
      // without it.
      image_ = QImage();
    }
  }

  QSizeF measure(double maxWidth) override {
    if (image_.isNull()) return {0, 0};
    // Fill stretches the picture to the whole width at the set height, whatever its proportions;
    // the other fit keeps them.
    if (fit_ == ImageFit::Fill) return {maxWidth, height_};
    return contained(maxWidth);
  }

  void paint(QPainter& painter, const QRectF& rect) override {
    if (image_.isNull()) return;
    if (fit_ == ImageFit::Fill) {
      painter.drawImage(QRectF(rect.left(), rect.top(), rect.width(), height_), image_);
      return;
    }
    const QSizeF s = contained(rect.width());
    double x = rect.left();
    if (align_ == Align::Center) x += (rect.width() - s.width()) / 2;
    if (align_ == Align::Right) x += rect.width() - s.width();
    painter.drawImage(QRectF(QPointF(x, rect.top()), s), image_);
  }

 private:
  QSizeF contained(double maxWidth) const {
    const double iw = image_.width(), ih = image_.height();
    if (iw <= 0 || ih <= 0) return {0, 0};
    // The limit of 1.0 means a small picture is never enlarged. One of 400 x 200 in a width of 100
    // and a height of 60 takes the smaller of 0.25 and 0.3 and becomes 100 x 50.
    const double scale = std::min({1.0, maxWidth / iw, height_ / ih});
    return {iw * scale, ih * scale};
  }

  QImage image_;
  double height_;
  ImageFit fit_;
  Align align_;
};

class QrNode : public Node {
 public:
  QrNode(const QString& text, double size, Align align) : size_(size), align_(align) {
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the text, at the lowest
    // level of error correction. It returns null on failure, for example when the text is too long
    // for any symbol.
    QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L);
    if (!code) throw std::runtime_error("The QR code could not be made");
    width_ = code->width;
    modules_.resize(static_cast<size_t>(width_) * width_);
    // The lowest bit of each byte says whether the module is dark; the other bits carry details of
    // the symbol's construction. Copying the modules allows the library's object to be freed at
    // once.
    for (int i = 0; i < width_ * width_; ++i) modules_[static_cast<size_t>(i)] = code->data[i] & 1;
    QRcode_free(code);
  }

  QSizeF measure(double maxWidth) override { return {std::min(size_, maxWidth), size_}; }

  void paint(QPainter& painter, const QRectF& rect) override {
    // In a narrower place the symbol shrinks and stays square, though measure() still reports the
    // full height. No light border is added, so the layout around it has to leave that room.
    const double side = std::min(size_, rect.width());
    double x = rect.left();
    if (align_ == Align::Center) x += (rect.width() - side) / 2;
    if (align_ == Align::Right) x += rect.width() - side;
    const double m = side / width_;
    painter.save();
    // An outline would make the dark modules larger than their grid cells.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int r = 0; r < width_; ++r) {
      // One rectangle per run of dark modules in a row keeps the drawing small.
      for (int c = 0; c < width_;) {
        if (!modules_[static_cast<size_t>(r * width_ + c)]) {
          ++c;
          continue;
        }
        int end = c;
        while (end < width_ && modules_[static_cast<size_t>(r * width_ + end)]) ++end;
        painter.drawRect(QRectF(x + c * m, rect.top() + r * m, (end - c) * m, m));
        c = end;
      }
    }
    painter.restore();
  }

 private:
  double size_;
  Align align_;
  int width_ = 0;
  // Row by row, width_ to a row; nonzero is dark.
  std::vector<char> modules_;
};

class DashesNode : public Node {
 public:
  DashesNode(QColor dark, double height, int segments) : dark_(dark), height_(height), segments_(segments) {}
  QSizeF measure(double maxWidth) override { return {maxWidth, height_}; }
  void paint(QPainter& painter, const QRectF& rect) override {
    const double w = rect.width() / segments_;
    // Every second segment is painted, starting with the first, so an odd number of segments ends
    // dark as well: 5 segments give three dashes.
    for (int i = 0; i < segments_; i += 2) painter.fillRect(QRectF(rect.left() + i * w, rect.top(), w, height_), dark_);
  }

 private:
  QColor dark_;
  double height_;
  int segments_;
};

// A grid with ruled lines whose column widths come from weights alone, not from the contents. Each
// row is as high as its tallest cell, and lower cells are centred in it. A row with fewer cells
// than there are weights leaves the rest blank, and cells beyond the last weight are not drawn.
class RuledTableNode : public Node {
 public:
  RuledTableNode(std::vector<double> weights, std::vector<std::vector<NodePtr>> rows, double line, QColor color,
                 double inset)
      : weights_(std::move(weights)), rows_(std::move(rows)), line_(line), color_(color), inset_(inset) {}

  QSizeF measure(double maxWidth) override {
    // Starts with the top line; each row then adds its own height and the line below it.
    double h = line_;
    for (size_t r = 0; r < rows_.size(); ++r) h += rowHeight(r, columnWidths(maxWidth)) + line_;
    return {maxWidth, h};
  }

  void paint(QPainter& painter, const QRectF& rect) override {
    const auto widths = columnWidths(rect.width());
    double y = rect.top();
    painter.fillRect(QRectF(rect.left(), y, rect.width(), line_), color_);
    y += line_;
    for (size_t r = 0; r < rows_.size(); ++r) {
      const double h = rowHeight(r, widths);
      double x = rect.left() + line_;
      for (size_t c = 0; c < widths.size() && c < rows_[r].size(); ++c) {
        const double inner = std::max(0.0, widths[c] - 2 * inset_);
        const double ch = rows_[r][c]->measure(inner).height();
        rows_[r][c]->paint(painter, QRectF(x + inset_, y + (h - ch) / 2, inner, ch));
        x += widths[c] + line_;
      }
      y += h;
      painter.fillRect(QRectF(rect.left(), y, rect.width(), line_), color_);
      y += line_;
    }
    // Vertical lines: the outer edges and one between every two columns.
    double x = rect.left();
    // Drawn last, when y has reached the bottom of the table. The loop runs once more than there
    // are columns, for the right edge.
    for (size_t c = 0; c <= widths.size(); ++c) {
      painter.fillRect(QRectF(x, rect.top(), line_, y - rect.top()), color_);
      if (c < widths.size()) x += widths[c] + line_;
    }
  }

 private:
  std::vector<double> columnWidths(double maxWidth) const {
    double total = 0;
    for (double w : weights_) total += w;
    // One line more than there are columns comes off first. A width of 304 with three columns and
    // lines of 1 leaves 300, which weights of 1, 1 and 2 split into 75, 75 and 150.
    const double room = std::max(0.0, maxWidth - line_ * (weights_.size() + 1));
    std::vector<double> widths;
    for (double w : weights_) widths.push_back(total > 0 ? room * w / total : 0);
    return widths;
  }
  double rowHeight(size_t r, const std::vector<double>& widths) const {
    double h = 0;
    for (size_t c = 0; c < widths.size() && c < rows_[r].size(); ++c)
      h = std::max(h, rows_[r][c]->measure(std::max(0.0, widths[c] - 2 * inset_)).height());
    return h;
  }

  std::vector<double> weights_;
  std::vector<std::vector<NodePtr>> rows_;
  double line_;
  QColor color_;
  double inset_;
};

}  // namespace

NodePtr text(std::vector<Span> spans, Qt::Alignment align, int maxLines, Wrap wrap) {
  return std::make_shared<TextNode>(std::move(spans), align, maxLines, wrap);
}
NodePtr text(const QString& s, const QFont& f, QColor color, Qt::Alignment align, Wrap wrap) {
  // A maxLines of 0 leaves the number of lines open.
  return text(std::vector<Span>{{s, f, color, {}}}, align, 0, wrap);
}
NodePtr gap(double height, double width) { return std::make_shared<GapNode>(height, width); }
NodePtr shrinkableGap(double height, double minHeight) { return std::make_shared<ShrinkGapNode>(height, minHeight); }
NodePtr flexible() { return std::make_shared<FlexibleNode>(); }
NodePtr row(std::vector<RowItem> items, Cross cross) { return std::make_shared<RowNode>(std::move(items), cross); }
NodePtr column(std::vector<ColumnItem> items) { return std::make_shared<ColumnNode>(std::move(items)); }
NodePtr column(std::vector<NodePtr> items, Align align) {
  std::vector<ColumnItem> out;
  for (auto& n : items) out.push_back({std::move(n), align});
  return column(std::move(out));
}
NodePtr box(NodePtr child, BoxStyle style) { return std::make_shared<BoxNode>(std::move(child), std::move(style)); }
NodePtr image(const QByteArray& bytes, double height, ImageFit fit, Align align) {
  return std::make_shared<ImageNode>(bytes, height, fit, align);
}
NodePtr qrCode(const QString& text, double size, Align align) { return std::make_shared<QrNode>(text, size, align); }
NodePtr dashedDivider(QColor dark, double height, int segments) {
  return std::make_shared<DashesNode>(dark, height, segments);
}
NodePtr ruledTable(std::vector<double> weights, std::vector<std::vector<NodePtr>> rows, double lineWidth,
                   QColor lineColor, double cellInset) {
  return std::make_shared<RuledTableNode>(std::move(weights), std::move(rows), lineWidth, lineColor, cellInset);
}

// ---- Pages ----

QByteArray renderPdf(const std::vector<Page>& pages, const QString& title) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  std::vector<QSizeF> sizes;
  {
    // Lives in an inner block so that the writer is finished and gone before the bytes are edited
    // below.
    QPdfWriter writer(&buffer);
    writer.setResolution(72);  // one unit is one point
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Kv Lumo"));
    auto sizeOf = [](const Page& page) {
      QSizeF size = page.size;
      // A page without a height becomes as tall as its content at that width plus its margins,
      // rounded up to a whole point.
      if (size.height() <= 0) {
        const double w = size.width() - page.margins.left() - page.margins.right();
        size.setHeight(std::ceil(page.root->measure(w).height() + page.margins.top() + page.margins.bottom()));
      }
      return size;
    };
    auto applySize = [&writer](QSizeF size) {
      // ExactMatch keeps Qt from replacing the size with a standard one close to it. The margins
      // are zero here because each page's own are taken off its content rectangle below.
      writer.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    };
    for (const Page& page : pages) sizes.push_back(sizeOf(page));
    // Has to come before painter.begin(), which opens the first page with the layout set by then.
    if (!sizes.empty()) applySize(sizes.front());
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("The PDF document could not be started");
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (size_t i = 0; i < pages.size(); ++i) {
      if (i > 0) {
        // A new layout holds from the next page on, so it is set before newPage().
        applySize(sizes[i]);
        writer.newPage();
      }
      const QRectF content = QRectF(QPointF(0, 0), sizes[i]).marginsRemoved(pages[i].margins);
      const double least = pages[i].root->minHeight(content.width());
      // Only a page that is too tall even with its gaps at their least is scaled: 1000 needed in
      // 800 gives 0.8. The tolerance ignores differences due to rounding.
      const double scale = least > content.height() + 0.01 ? content.height() / least : 1.0;
      painter.save();
      painter.translate(content.topLeft());
      painter.scale(scale, scale);
      // The rectangle is enlarged by as much as the painter shrinks it, so the page still fills
      // its full content width and the root gets at least the height it needs.
      pages[i].root->paint(painter, QRectF(0, 0, content.width() / scale, content.height() / scale));
      painter.restore();
    }
    painter.end();
  }
  // The writer keeps page sizes in whole points (an A4 page becomes 595 x 842). The exact sizes
  // go back into the page boxes where the text keeps its length, so no offset of the file moves.
  qsizetype from = 0;
  for (const QSizeF& size : sizes) {
    static const QByteArray box("/MediaBox [0 0 ");
    const qsizetype at = bytes.indexOf(box, from);
    const qsizetype end = at < 0 ? -1 : bytes.indexOf(']', at);
    // With no further box found, the remaining sizes are given up and the file stays as the writer
    // made it.
    if (end < 0) break;
    const QByteArray exact =
        box + QByteArray::number(size.width(), 'f', 6) + ' ' + QByteArray::number(size.height(), 'f', 6) + ']';
    if (exact.size() == end + 1 - at) bytes.replace(at, exact.size(), exact);
    // Boxes are matched to sizes by their order in the file, so the search continues behind the
    // last one, whether or not it was replaced.
    from = end;
  }
  return bytes;
}

}  // namespace kv::app::print::layout
