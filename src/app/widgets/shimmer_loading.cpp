/*
 * Recolours what a child widget paints with a moving gradient while it is loading. ShimmerLoading
 * runs one endless animation and passes each value to the ShimmerEffect on the child, which
 * repaints with its gradient shifted by that value. The effect exists only between
 * setLoading(true) and setLoading(false).
 */
#include "widgets/shimmer_loading.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kv::app {

QLinearGradient ShimmerEffect::gradient(const QRectF& bounds) const {
  // From (-1, -0.3) to (1, 0.3) where -1 and 1 are the box's edges.
  auto point = [&](double ax, double ay) {
    return QPointF(bounds.left() + (ax + 1) / 2 * bounds.width(), bounds.top() + (ay + 1) / 2 * bounds.height());
  };
  // For a box 200 wide, a slide of 0.5 moves both end points right by 100.
  const QTransform shift = SlidingGradientTransform{slide_}.transform(bounds);
  QLinearGradient g(shift.map(point(-1, -0.3)), shift.map(point(1, 0.3)));
  g.setColorAt(0.1, QColor::fromRgba(0xFFEBEBF4));
  g.setColorAt(0.3, QColor::fromRgba(0xFFF4F4F4));
  g.setColorAt(0.4, QColor::fromRgba(0xFFEBEBF4));
  g.setSpread(QGradient::PadSpread);
  return g;
}

void ShimmerEffect::draw(QPainter* painter) {
  QPoint offset;
  const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
  if (source.isNull()) return;
  QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&image);
    // Keeps the alpha the child painted and takes the colour from the gradient, so transparent
    // parts stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units: 400 pixels at ratio 2 are 200 wide.
    const QRectF bounds(QPointF(0, 0), QSizeF(image.size()) / image.devicePixelRatio());
    p.fillRect(bounds, gradient(bounds));
  }
  const QTransform world = painter->worldTransform();
  // The pixmap and its offset are in device coordinates already; the world transform would move
  // them twice.
  painter->setWorldTransform(QTransform());
  painter->drawImage(offset, image);
  painter->setWorldTransform(world);
}

ShimmerLoading::ShimmerLoading(bool isLoading, QWidget* child, QWidget* parent)
    : QWidget(parent), loading_(false), child_(child) {
  setObjectName(QStringLiteral("shimmerLoading"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child_);
  animation_.setStartValue(-0.5);
  animation_.setEndValue(1.5);
  animation_.setDuration(1000);
  animation_.setLoopCount(-1);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (effect_) effect_->setSlide(v.toDouble());
  });
  animation_.start();  // runs while the view is shown, loading or not
  // loading_ starts as false, so only true gets past the early return.
  setLoading(isLoading);
}

ShimmerLoading::~ShimmerLoading() { animation_.stop(); }

void ShimmerLoading::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  if (loading) {
    auto* effect = new ShimmerEffect(child_);
    effect->setSlide(animationValue());
    child_->setGraphicsEffect(effect);  // the child keeps its place and size
    effect_ = effect;
  } else {
    // Qt deletes the removed effect, which turns effect_ null and makes the animation's callback
    // idle.
    child_->setGraphicsEffect(nullptr);
  }
}

double ShimmerLoading::animationValue() const { return animation_.currentValue().toDouble(); }

}  // namespace kv::app
