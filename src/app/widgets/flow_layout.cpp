/*
 * Breaks the items into lines and either places them or only measures the height they need. Both
 * jobs go through arrange, with apply false for the height at a given width and true from
 * setGeometry, so the measured and the placed lines agree. The layout owns its items until takeAt
 * hands them out.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

namespace kv::app {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing, Qt::Alignment alignment)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing), alignment_(alignment) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int y = area.y();
  int bottom = y;
  qsizetype i = 0;
  while (i < items_.size()) {
    // One line: as many widgets as fit.
    QList<QLayoutItem*> line;
    int lineWidth = 0;
    int lineHeight = 0;
    for (; i < items_.size(); ++i) {
      QLayoutItem* item = items_[i];
      if (item->widget() && item->widget()->isHidden()) continue;
      const QSize hint = item->sizeHint();
      const int width = line.isEmpty() ? hint.width() : lineWidth + hSpacing_ + hint.width();
      // The first visible item is taken whatever its width, so a too wide one stands alone on its
      // line. In an area 300 wide with a spacing of 16, two items of 140 need 296 and fit; a third
      // would need 452 and starts the next line.
      if (!line.isEmpty() && width > area.width()) break;
      line.append(item);
      lineWidth = width;
      lineHeight = std::max(lineHeight, hint.height());
    }
    // Only hidden items were left; going on would add another vSpacing_ below the last line.
    if (line.isEmpty()) break;
    if (apply) {
      int x = area.x();
      if (alignment_ & Qt::AlignHCenter) x += std::max(0, (area.width() - lineWidth) / 2);
      for (QLayoutItem* item : line) {
        const QSize hint = item->sizeHint();
        const int top = alignment_ & Qt::AlignVCenter ? y + (lineHeight - hint.height()) / 2 : y;
        item->setGeometry(QRect(QPoint(x, top), hint));
        x += hint.width() + hSpacing_;
      }
    }
    bottom = y + lineHeight;
    y = bottom + vSpacing_;
  }
  return bottom - rect.y() + m.bottom();
}

}  // namespace kv::app
