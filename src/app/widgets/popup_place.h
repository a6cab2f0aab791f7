#pragma once
// Where a drop-down's list opens: below its field when the window has room for it there, else
// above it, else on the side with more room with the list shortened to fit. The list never
// covers its own field and never runs past the window.
#include <QLayout>
#include <QListWidget>
#include <QPoint>
#include <QRect>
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
  // Made before it moves, so that a platform that would add a frame when showing it keeps it
  // where it is put.
  popup->winId();
  popup->move(x, goAbove ? top.y() - height : top.y() + field->height());
}

}  // namespace kv::app
