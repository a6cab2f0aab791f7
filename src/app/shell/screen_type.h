#pragma once
// Screen types and the responsive layout rules. The type follows the window's aspect ratio
// alone, so a desktop window made tall and narrow is laid out like a phone.
#include <optional>
#include <string>

#include <QObject>
#include <QSize>
#include <QString>

class QWidget;

namespace kv::app {

enum class DeviceScreenType { unidentified, mobile, tablet, desktop, largeScreenDesktop };

// The type for a logical size: ratio width/height below 0.75 mobile, below 1.15 tablet,
// at least 1.65 (or not a number) large desktop, otherwise desktop.
DeviceScreenType deviceScreenTypeFromSize(double width, double height);
inline DeviceScreenType deviceScreenTypeFromSize(QSize size) {
  return deviceScreenTypeFromSize(size.width(), size.height());
}

bool isDesktop(DeviceScreenType type);
inline bool isNotDesktop(DeviceScreenType type) { return !isDesktop(type); }
// The flex of the navigator area beside a side panel of flex 1.
int bodySizeFlex(DeviceScreenType type);
// "DeviceScreenType." followed by the value's name.
std::string toString(DeviceScreenType type);

// The process-wide current screen type, with a signal when it changes.
class AppService : public QObject {
  Q_OBJECT
 public:
  static AppService& instance();
  static DeviceScreenType deviceScreenType() { return instance().type_; }
  // Stores the type (tests, the tracker); emits deviceScreenTypeChanged when it differs.
  void setDeviceScreenType(DeviceScreenType type);

 signals:
  void deviceScreenTypeChanged(kv::app::DeviceScreenType type);

 private:
  DeviceScreenType type_ = DeviceScreenType::unidentified;
};

// A value picked for the current screen type: tablet falls back to mobile, large desktop to
// desktop, and every type to the default; unidentified always gives the default.
template <typename T>
struct ScreenChoices {
  std::optional<T> mobile = std::nullopt;
  std::optional<T> tablet = std::nullopt;
  std::optional<T> desktop = std::nullopt;
  std::optional<T> fullScreenDesktop = std::nullopt;
};

template <typename T>
T screenSpecific(DeviceScreenType type, T defaultValue, const ScreenChoices<T>& c) {
  switch (type) {
    case DeviceScreenType::unidentified:
      return defaultValue;
    case DeviceScreenType::mobile:
      return c.mobile ? *c.mobile : defaultValue;
    case DeviceScreenType::tablet:
      return c.tablet ? *c.tablet : c.mobile ? *c.mobile : defaultValue;
    case DeviceScreenType::desktop:
      return c.desktop ? *c.desktop : defaultValue;
    case DeviceScreenType::largeScreenDesktop:
      return c.fullScreenDesktop ? *c.fullScreenDesktop : c.desktop ? *c.desktop : defaultValue;
  }
  return defaultValue;
}

// The same for the process-wide current type.
template <typename T>
T ScreenSpecific(T defaultValue, const ScreenChoices<T>& c = {}) {
  return screenSpecific(AppService::deviceScreenType(), std::move(defaultValue), c);
}

// Scale values recomputed on every layout pass of the root view; design size 360 by 690.
struct SizeConfig {
  static inline bool isMobilePortrait = false;
  static inline bool isTabletPortrait = false;
  static inline double heightMultiplier = 1.0;
  static inline double widthMultiplier = 1.0;

  static constexpr double designWidth = 360.0;
  static constexpr double designHeight = 690.0;

  // From the available width and height; portrait when the height is at least the width.
  static void init(double maxWidth, double maxHeight);
};

struct PlatformFunc {
  // True on macOS, Windows and Linux whatever the window's shape.
  static bool isDesktop();
  // Horizontal padding of a centred form: 30 percent of the width each side on desktop platforms.
  static int desktopPortraitBodyPadding(int screenWidth);
};

struct StringFunc {
  // Sales module codes: "SOR", "SQU", "SDC", "SCN", "SDN", "INV".
  static bool isSalesType(const std::string& moduleCode);
};

// Follows a window's size: computes the type on every resize (less the window's margins). The
// first type is taken without a rebuild; a later change stores the type, drops the keyboard
// focus, writes the type to the debug log and asks for a rebuild.
class ScreenTypeTracker : public QObject {
  Q_OBJECT
 public:
  explicit ScreenTypeTracker(QWidget* window);
  // Feeds one metrics change; returns whether the views must be rebuilt.
  bool metricsChanged(QSize logicalSize);

 signals:
  void rebuildRequested(kv::app::DeviceScreenType type);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
};

}  // namespace kv::app
