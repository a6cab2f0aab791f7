#pragma once
// Views shared by the party screens: the type tag, the round picture, the sheets that slide in
// from the right or from the bottom.
#include <functional>
#include <optional>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kv::app {

// The colours of a primary type's tag: text and fill (none for another text).
struct TagColors {
  std::optional<unsigned> text;
  std::optional<unsigned> fill;
};
TagColors tagColors(const QString& primaryType);

// The primary type in a rounded tag; an inactive party's tag is #BBBBBB whatever its type.
QLabel* typeTag(const QString& primaryType, bool active = true, QWidget* parent = nullptr);

// A round picture of the file at `path`, or the placeholder when the path is empty or unreadable.
class RoundPicture : public QWidget {
  Q_OBJECT
 public:
  RoundPicture(const QString& path, int diameter, const QString& placeholderIcon, std::optional<unsigned> border = {},
               QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap pixmap_;
  QString placeholder_;
  std::optional<unsigned> border_;
};

// A panel over the window behind a dimming barrier, sliding in from the right edge (a drawer of
// the given width) or from the bottom (a sheet of the given height). Tapping the barrier or
// Escape closes it; `closed` is emitted once, however it closes. It opens with the focus on its
// first field or control, keeps Tab among its own widgets and gives the focus back on closing.
class EdgeSheet : public QWidget {
  Q_OBJECT
 public:
  enum class Edge { right, bottom };
  EdgeSheet(QWidget* window, QWidget* content, Edge edge, int extent);
  void open();
  QWidget* panel() const { return panel_; }

 public slots:
  void dismiss();

 signals:
  void closed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QRect panelGeometry() const;
  QFrame* panel_;
  QPointer<QWidget> focusBefore_;
  Edge edge_;
  int extent_;
  bool closed_ = false;
};

// A round grey close button with a white cross.
QWidget* roundCloseButton(std::function<void()> onTap, QWidget* parent = nullptr);

}  // namespace kv::app
