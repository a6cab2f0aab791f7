#pragma once
// A layout that places its widgets left to right at their preferred widths and starts a new line
// when the next one does not fit: the field rows of the wide forms.
#include <QLayout>
#include <QList>

namespace kv::app {

class FlowLayout : public QLayout {
 public:
  // `alignment`: Qt::AlignHCenter centres each line, Qt::AlignVCenter centres the widgets of a
  // line on its height; by default lines start at the left and widgets at the line's top.
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 16, int vSpacing = 12, Qt::Alignment alignment = {});
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
  Qt::Alignment alignment_;
};

}  // namespace kv::app
