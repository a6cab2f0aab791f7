#pragma once
// Where a drop-down's list opens: below its field when the window has room for it there, else
// above it, else on the side with more room with the list shortened to fit. The list never
// covers its own field and never runs past the window.
#include <QLayout>
#include <QListWidget>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <algorithm>

namespace kv::app {

// The window's area in global coordinates.
inline QRect windowArea(const QWidget* field) {
  const QWidget* window = field->window();
  return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

// Moves `popup` (already sized) beside `field`. Where neither side holds it, `list` (the popup's
// scrolling list, if any) is made shorter so that the popup fits the roomier side.
inline void placeBesideField(QWidget* popup, const QWidget* field, QListWidget* list = nullptr) {
  if (popup->layout()) popup->layout()->activate();
  const QRect area = windowArea(field);
  const QPoint top = field->mapToGlobal(QPoint(0, 0));
  const int below = area.bottom() + 1 - (top.y() + field->height());
  const int above = top.y() - area.top();
  int height = popup->height();
  bool goAbove = false;
  if (height > below) {
    if (height <= above) {
      goAbove = true;
    } else {
      goAbove = above > below;
      const int room = std::max(goAbove ? above : below, 0);
      if (list) {
        const int shorter = std::max(list->height() - (height - room), 40);
        height -= list->height() - shorter;
        if (list == popup) {
          popup->setFixedHeight(shorter);
        } else {
          list->setFixedHeight(shorter);
          popup->setFixedHeight(height);
        }
      }
    }
  }
  int x = top.x();
  // Keep it inside the window sideways too.
  if (x + popup->width() > area.right() + 1) x = std::max(area.left(), area.right() + 1 - popup->width());
  // Its client area put there before it is shown (a move would place the frame a platform may add
  // there, and the list a frame's width lower). No native window is asked for first: on a pop-up
  // with a parent that made every widget around the field a native window of its own, which
  // covered what the widgets drew.
  popup->setGeometry(x, goAbove ? top.y() - height : top.y() + field->height(), popup->width(), popup->height());
}

// Where a menu of `size` opens for `spot`, the rectangle of what opened it (global
// coordinates): under it with its left edge at the spot's, moved left as far as needed to keep
// `margin` from the window's right edge (a card's menu button sits at the card's right); above
// the spot when the window has no room under it.
inline QPoint menuPosition(const QWidget* anchor, const QRect& spot, QSize size, int margin = 8) {
  const QRect area = windowArea(anchor);
  int x = spot.left();
  if (x + size.width() > area.right() + 1 - margin)
    x = std::max(area.left() + margin, area.right() + 1 - margin - size.width());
  int y = spot.bottom() + 1;
  if (y + size.height() > area.bottom() + 1 - margin && spot.top() - size.height() >= area.top())
    y = spot.top() - size.height();
  return {x, y};
}

}  // namespace kv::app
