/*
 * Sorts a window's width to height ratio into a screen class and keeps that class as process-wide
 * state for layout code to read. A tracker filters the window's resize events, computes the class
 * and stores it in the service, which signals only a difference; once a first class is known, a
 * change also asks for a rebuild. SizeConfig::init takes its width factor from the stored class,
 * so that class has to be current before the factors are recomputed.
 */
#include "shell/screen_type.h"

#include <cmath>

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

#include "platform/log.h"

namespace kv::app {

DeviceScreenType deviceScreenTypeFromSize(double width, double height) {
  // A zero height never reaches the division: 0 by 0 gives ratio 0 and so mobile, 800 by 0 gives
  // infinity and so large desktop.
  const double ratio = height == 0.0 ? (width == 0.0 ? 0.0 : INFINITY) : width / height;
  if (ratio < 0.75) return DeviceScreenType::mobile;
  if (ratio < 1.15) return DeviceScreenType::tablet;
  // NaN fails both comparisons above and would end as plain desktop without the explicit test.
  // 1920 by 1080 gives 1.78 and is large, 1280 by 800 gives 1.6 and is desktop.
  if (std::isnan(ratio) || ratio >= 1.65) return DeviceScreenType::largeScreenDesktop;
  return DeviceScreenType::desktop;
}

bool isDesktop(DeviceScreenType type) {
  return type == DeviceScreenType::desktop || type == DeviceScreenType::largeScreenDesktop;
}

int bodySizeFlex(DeviceScreenType type) {
  switch (type) {
    case DeviceScreenType::tablet:
      return 4;
    case DeviceScreenType::desktop:
      return 6;
    case DeviceScreenType::largeScreenDesktop:
      return 8;
    default:
      return 1;
  }
}

std::string toString(DeviceScreenType type) {
  switch (type) {
    case DeviceScreenType::unidentified:
      return "DeviceScreenType.unidentified";
    case DeviceScreenType::mobile:
      return "DeviceScreenType.mobile";
    case DeviceScreenType::tablet:
      return "DeviceScreenType.tablet";
    case DeviceScreenType::desktop:
      return "DeviceScreenType.desktop";
    case DeviceScreenType::largeScreenDesktop:
      return "DeviceScreenType.largeScreenDesktop";
  }
  return "DeviceScreenType.unidentified";
}

AppService& AppService::instance() {
  // Allocated once and never deleted, so code that runs during shutdown can still reach it.
  static AppService* service = new AppService;
  return *service;
}

void AppService::setDeviceScreenType(DeviceScreenType type) {
  if (type == type_) return;
  // Stored before the signal, so a slot that reads deviceScreenType() gets the new value.
  type_ = type;
  emit deviceScreenTypeChanged(type);
}

void SizeConfig::init(double maxWidth, double maxHeight) {
  const bool portrait = maxHeight >= maxWidth;
  if (portrait) {
    if (maxWidth < 480) {
      isMobilePortrait = true;
      isTabletPortrait = false;
    } else if (maxWidth > 480 && maxWidth < 767) {
      isTabletPortrait = true;
    }
  } else {
    isMobilePortrait = false;
    isTabletPortrait = false;
  }
  heightMultiplier = maxHeight / designHeight;
  switch (AppService::deviceScreenType()) {
    case DeviceScreenType::tablet:
      widthMultiplier = 1.1;
      break;
    case DeviceScreenType::desktop:
      widthMultiplier = 1.2;
      break;
    case DeviceScreenType::largeScreenDesktop:
      widthMultiplier = 1.3;
      break;
    default:
      // Mobile and unidentified scale with the real width: 720 gives 2.0, where the wider classes
      // use a fixed factor.
      widthMultiplier = maxWidth / designWidth;
  }
}

bool PlatformFunc::isDesktop() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS) || defined(Q_OS_LINUX)
  return true;
#else
  return false;
#endif
}

int PlatformFunc::desktopPortraitBodyPadding(int screenWidth) {
  return isDesktop() ? static_cast<int>(screenWidth * 0.3) : 0;
}

bool StringFunc::isSalesType(const std::string& moduleCode) {
  return moduleCode == "SOR" || moduleCode == "SQU" || moduleCode == "SDC" || moduleCode == "SCN" ||
         moduleCode == "SDN" || moduleCode == "INV";
}

ScreenTypeTracker::ScreenTypeTracker(QWidget* window) : QObject(window), window_(window) {
  // The window is also the parent, so the tracker is destroyed with it.
  window_->installEventFilter(this);
}

bool ScreenTypeTracker::metricsChanged(QSize logicalSize) {
  const DeviceScreenType type = deviceScreenTypeFromSize(logicalSize);
  AppService& service = AppService::instance();
  if (AppService::deviceScreenType() == DeviceScreenType::unidentified) {
    service.setDeviceScreenType(type);
    return false;
  }
  if (type == AppService::deviceScreenType()) return false;
  service.setDeviceScreenType(type);
  // The focus stays where it is: a field the new layout keeps keeps it, and one a page builds
  // anew hands it to its counterpart (the navigator's own care). Dropping it here left a keyboard
  // user with no field at all after each resize across a size class, the next keys lost.
  kv::platform::debugLog(toString(type));
  emit rebuildRequested(type);
  return true;
}

bool ScreenTypeTracker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) {
    const QMargins m = window_->contentsMargins();
    // Only the area inside the margins counts: 1000 by 700 with margins of 10 is measured as 980
    // by 680.
    metricsChanged(static_cast<QResizeEvent*>(event)->size().shrunkBy(m));
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kv::app
