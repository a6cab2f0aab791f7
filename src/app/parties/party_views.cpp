/*
 * Draws type tags, round pictures and a close button, and runs a modal panel that slides over its
 * window. The panel's life is one way: the constructor leaves it hidden, open() places it, moves
 * the focus in and starts the slide, and dismiss() hides it, restores the focus, emits closed and
 * schedules its deletion. A sheet is therefore opened once and made anew for the next use.
 */
#include "parties/party_views.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/focus_order.h"
#include "shell/regions.h"
#include "shell/theme.h"
#include "widgets/chrome.h"

namespace kv::app {

// The match is exact, including case. Another text gives two empty colours, and typeTag() then
// leaves those rules out of its style.
TagColors tagColors(const QString& primaryType) {
  if (primaryType == QLatin1String("Customer")) return {AppColors::navyBlue, AppColors::lightBlue};
  if (primaryType == QLatin1String("Vendor")) return {0xFFA9592B, 0xFFFDF2EC};
  if (primaryType == QLatin1String("Agent")) return {0xFF087700, AppColors::lightGreen};
  if (primaryType == QLatin1String("Employee")) return {0xFFAF9232, 0xFFFEFAED};
  return {};
}

QLabel* typeTag(const QString& primaryType, bool active, QWidget* parent) {
  auto* tag = new QLabel(primaryType, parent);
  tag->setObjectName(QStringLiteral("typeTag"));
  tag->setFont(appFont(12, QFont::DemiBold));
  const TagColors colors = tagColors(primaryType);
  std::optional<unsigned> fill = colors.fill;
  // Inactive replaces the fill alone: the text keeps its type's colour, and an unknown type gets
  // the grey fill too.
  if (!active) fill = AppColors::iconGrey;
  QString style = QStringLiteral("padding: 2px 10px; border-radius: 10px;");
  if (colors.text) style += QStringLiteral("color: %1;").arg(cssColor(*colors.text));
  if (fill) style += QStringLiteral("background: %1;").arg(cssColor(*fill));
  tag->setStyleSheet(style);
  tag->setProperty("fill", fill ? QVariant(static_cast<uint>(*fill)) : QVariant());
  tag->setProperty("textColor", colors.text ? QVariant(static_cast<uint>(*colors.text)) : QVariant());
  tag->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return tag;
}

RoundPicture::RoundPicture(const QString& path, int diameter, const QString& placeholderIcon,
                           std::optional<unsigned> border, QWidget* parent)
    : QWidget(parent), placeholder_(placeholderIcon), border_(border) {
  setObjectName(QStringLiteral("roundPicture"));
  setFixedSize(diameter, diameter);
  setCursor(Qt::PointingHandCursor);
  if (!path.isEmpty()) pixmap_.load(path);
}

void RoundPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by 1 because the 2-wide border is centred on this line; half of it would otherwise fall
  // outside the widget.
  const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath clip;
  clip.addEllipse(circle);
  if (!pixmap_.isNull()) {
    p.setClipPath(clip);
    // Scaled in device pixels to cover the circle, then centred in logical ones. At ratio 2 a
    // 100x200 picture in a 40-wide widget becomes 80x160, which is 40x80 logical, and is drawn
    // from y = -20.
    const QPixmap scaled =
        pixmap_.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QPointF offset((width() - scaled.width() / devicePixelRatioF()) / 2,
                         (height() - scaled.height() / devicePixelRatioF()) / 2);
    p.drawPixmap(QRectF(offset, QSizeF(scaled.size()) / devicePixelRatioF()), scaled, scaled.rect());
    // The clip is the circle itself and would cut off the outer half of the border.
    p.setClipping(false);
    if (border_) {
      p.setPen(QPen(argb(*border_), 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(circle);
    }
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF1, 0xF4, 0xF8));
  p.drawEllipse(circle);
  const int icon = width() * 11 / 20;
  p.drawPixmap(QRect((width() - icon) / 2, (height() - icon) / 2, icon, icon),
               svgPixmap(iconPath(placeholder_), QSize(icon, icon), argb(AppColors::hintGrey), devicePixelRatioF()));
}

void RoundPicture::mouseReleaseEvent(QMouseEvent* event) {
  // The widget that was pressed also gets a release made outside it; such a release is no click.
  if (rect().contains(event->position().toPoint())) emit clicked();
}

EdgeSheet::EdgeSheet(QWidget* window, QWidget* content, Edge edge, int extent)
    : QWidget(window), panel_(new QFrame(this)), edge_(edge), extent_(extent) {
  panel_->setObjectName(QStringLiteral("edgeSheet"));
  setRole(panel_, StyleRole::page,
          edge == Edge::bottom ? QStringLiteral("border-top-left-radius: 16px; border-top-right-radius: 16px;") : QString());
  auto* layout = new QVBoxLayout(panel_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  window->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);
  markAsOverlay(this);  // it keeps the focus while it is open
  hide();
}

// The extent is capped by the window. A bottom sheet leaves at least 24 of the barrier to tap:
// with extent 700 in a window 600 high it is 576 high and starts at y = 24.
QRect EdgeSheet::panelGeometry() const {
  if (edge_ == Edge::right) {
    const int w = std::min(extent_, width());
    return QRect(width() - w, 0, w, height());
  }
  const int h = std::min(extent_, height() - 24);
  return QRect(0, height() - h, width(), h);
}

void EdgeSheet::open() {
  setGeometry(parentWidget()->rect());
  const QRect target = panelGeometry();
  panel_->setGeometry(target);
  QWidget* before = QApplication::focusWidget();
  // Noted before the focus moves into the sheet, for dismiss() to restore. The QPointer becomes
  // null if that widget is deleted meanwhile.
  if (before && !isAncestorOf(before)) focusBefore_ = before;
  show();
  raise();
  // Its first field, else its first control, else the sheet (which takes Esc).
  if (!focusFirstField(panel_)) {
    const std::vector<QWidget*> order = readingOrder(panel_);
    if (!order.empty()) order.front()->setFocus(Qt::OtherFocusReason);
    else setFocus();
  }
  // Moves the position alone, from just outside the edge to the target; the size is already final.
  // The animation deletes itself when it stops.
  auto* slide = new QPropertyAnimation(panel_, "pos", panel_);
  slide->setDuration(200);
  slide->setStartValue(edge_ == Edge::right ? QPoint(width(), 0) : QPoint(0, height()));
  slide->setEndValue(target.topLeft());
  slide->setEasingCurve(QEasingCurve::OutCubic);
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void EdgeSheet::dismiss() {
  if (closed_) return;
  closed_ = true;
  // Asked before hide(), which takes the focus away from the sheet. If the focus was elsewhere by
  // then, it is left there.
  const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
  hide();
  // The focus goes back to what opened the sheet.
  if (hadFocus && focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled())
    focusBefore_->setFocus(Qt::OtherFocusReason);
  emit closed();
  deleteLater();
}

bool EdgeSheet::focusNextPrevChild(bool next) {
  // Tab goes round the sheet's own widgets.
  return moveFocusInReadingOrder(panel_, next) || QWidget::focusNextPrevChild(next);
}

void EdgeSheet::mousePressEvent(QMouseEvent* event) {
  if (!panel_->geometry().contains(event->position().toPoint())) dismiss();
  // Accepted so that the press does not pass to the window behind. The sheet still exists here
  // after dismiss(), which deletes it later.
  event->accept();
}

void EdgeSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

void EdgeSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

bool EdgeSheet::eventFilter(QObject* watched, QEvent* event) {
  // Keeps an open sheet fitted to its window. A hidden one is skipped, as open() sets the geometry
  // itself.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
    setGeometry(parentWidget()->rect());
    panel_->setGeometry(panelGeometry());
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* roundCloseButton(std::function<void()> onTap, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("roundCloseButton"));
  button->setFixedSize(24, 24);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(svgIcon(iconPath(QStringLiteral("close")), QSize(14, 14), Qt::white));
  button->setIconSize(QSize(14, 14));
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; }")
                            .arg(cssColor(AppColors::iconGrey)));
  QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  return button;
}

}  // namespace kv::app
