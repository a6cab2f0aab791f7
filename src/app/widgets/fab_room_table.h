#pragma once
// A desktop table that keeps room under its last row for the page's round "+", so that the
// button covers no row's figures or menu.
#include <QTableWidget>

namespace kv::app {

class FabRoomTable : public QTableWidget {
 public:
  FabRoomTable(int rows, int columns, QWidget* parent = nullptr) : QTableWidget(rows, columns, parent) {
    leaveRoomBelow();
  }

 protected:
  // The header takes its top margin here; the room below is kept.
  void updateGeometries() override {
    QTableWidget::updateGeometries();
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
