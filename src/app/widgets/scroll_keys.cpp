/*
 * Turns key presses into actions of an area's vertical scroll bar. Two routes lead to the same
 * function: an event filter set on a page and its area, and a scroll area that handles its own key
 * presses. True means the key is used up, false leaves it to its usual handler.
 */
#include "widgets/scroll_keys.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>

namespace kv::app {

bool scrollByKey(QAbstractScrollArea* area, QKeyEvent* event) {
  // Keypad and Ctrl are masked out, so Ctrl+End acts as End; Shift+Down keeps its Shift and is
  // refused.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier);
  if (mods != Qt::NoModifier) return false;
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (event->key()) {
    case Qt::Key_Up:
      action = QAbstractSlider::SliderSingleStepSub;
      break;
    case Qt::Key_Down:
      action = QAbstractSlider::SliderSingleStepAdd;
      break;
    case Qt::Key_PageUp:
      action = QAbstractSlider::SliderPageStepSub;
      break;
    case Qt::Key_PageDown:
      action = QAbstractSlider::SliderPageStepAdd;
      break;
    case Qt::Key_Home:
      action = QAbstractSlider::SliderToMinimum;
      break;
    case Qt::Key_End:
      action = QAbstractSlider::SliderToMaximum;
      break;
    default:
      return false;
  }
  // The slider keeps its value within its range, so at the very end the key moves nothing but is
  // still taken.
  area->verticalScrollBar()->triggerAction(action);
  event->accept();
  return true;
}

namespace {
class PageScrollKeys : public QObject {
 public:
  PageScrollKeys(QWidget* page, QAbstractScrollArea* area) : QObject(area), page_(page), area_(area) {
    page->installEventFilter(this);
    area->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !area_ || !area_->isVisible()) return false;
    // The keys the focused widget left unused come up to the page; the area's own keys too.
    if (watched != page_ && watched != area_) return false;
    return scrollByKey(area_, static_cast<QKeyEvent*>(event));
  }

 private:
  QPointer<QWidget> page_;
  QPointer<QAbstractScrollArea> area_;
};
}  // namespace

void scrollByKeysOnPage(QWidget* page, QAbstractScrollArea* area) {
  // The shell leaves a page's scrolling areas without a focus of their own; this one keeps it.
  area->setProperty("kvScrollsByKeys", true);
  area->setFocusPolicy(Qt::StrongFocus);
  // The area owns the filter, which is deleted with it.
  new PageScrollKeys(page, area);
}

ScrollingPage::ScrollingPage(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // Tab passes the page by; only a click focuses it.
  setFocusPolicy(Qt::ClickFocus);
}

void ScrollingPage::keyPressEvent(QKeyEvent* event) {
  // Keys not used for scrolling keep the base class's handling.
  if (!scrollByKey(this, event)) QScrollArea::keyPressEvent(event);
}

}  // namespace kv::app
