#pragma once
// The loading placeholder: while loading, the child's shapes are painted with a light band that
// sweeps from left to right once a second; otherwise the child is shown as it is.
#include <QGraphicsEffect>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace kv::app {

// Moves a gradient horizontally by the painted box's width times the slide fraction.
struct SlidingGradientTransform {
  double slidePercent = 0;
  QTransform transform(const QRectF& bounds) const { return QTransform::fromTranslate(bounds.width() * slidePercent, 0); }
};

// Replaces the colours of what the child paints by the shimmer gradient, keeping its shape.
class ShimmerEffect : public QGraphicsEffect {
  Q_OBJECT
 public:
  using QGraphicsEffect::QGraphicsEffect;
  void setSlide(double slide) {
    slide_ = slide;
    update();
  }
  // The gradient for a box at the current slide.
  QLinearGradient gradient(const QRectF& bounds) const;

 protected:
  void draw(QPainter* painter) override;

 private:
  double slide_ = 0;
};

class ShimmerLoading : public QWidget {
  Q_OBJECT
 public:
  ShimmerLoading(bool isLoading, QWidget* child, QWidget* parent = nullptr);
  ~ShimmerLoading() override;

  void setLoading(bool loading);
  bool isLoading() const { return loading_; }
  QWidget* child() const { return child_; }
  double animationValue() const;

 private:
  bool loading_;
  QWidget* child_;
  QVariantAnimation animation_;
  QPointer<ShimmerEffect> effect_;
};

}  // namespace kv::app
