#pragma once
// A desktop table over an item model that keeps room under its last row for the page's round
// "+", so that the button covers no row's figures or menu.
#include <QTableView>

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
  void leaveRoomBelow() {
    const QMargins m = viewportMargins();
    if (m.bottom() != kRoom) setViewportMargins(m.left(), m.top(), m.right(), kRoom);
  }
  static constexpr int kRoom = 80;
};

}  // namespace kv::app
