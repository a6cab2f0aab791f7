#pragma once
// A desktop table over an item model that keeps room under its last row for the page's round
// "+", so that the button covers no row's figures or menu.
#include <algorithm>

#include <QTableView>

#include "widgets/chrome.h"

namespace kv::app {

class FabRoomTable : public QTableView {
 public:
  explicit FabRoomTable(QWidget* parent = nullptr) : QTableView(parent) { leaveRoomBelow(); }

 protected:
  // The header takes its top margin here; the room below is kept.
  void updateGeometries() override {
    QTableView::updateGeometries();
    leaveRoomBelow();
  }

 private:
  // As much as the button takes of the table's foot (it moves with the window's height), and no
  // less than the least room.
  void leaveRoomBelow() {
    const QMargins m = viewportMargins();
    const int room = std::max(kLeastRoom, FloatingButton::roomBelow(this));
    if (m.bottom() != room) setViewportMargins(m.left(), m.top(), m.right(), room);
  }
  static constexpr int kLeastRoom = 80;
};

}  // namespace kv::app
