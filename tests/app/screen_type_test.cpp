/*
 * Checks how a window's width over height becomes a device type, and how that type then steers
 * values, layout flags, multipliers and rebuilds. The current type lives in one process-wide
 * service and the size flags are static, so what one test sets would still be there for the next.
 * Tests that set the type therefore hold a guard that puts it back, and the size test first gives
 * its flags a known value. The plain mapping functions are checked from tables without touching
 * that state.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "platform/log.h"
#include "shell/screen_type.h"

namespace kv::app {
namespace {

using T = DeviceScreenType;

// Restores the process-wide type after a test that changes it.
struct ScreenTypeGuard {
  // Read when the guard is constructed, so the guard must be declared before the first call that
  // sets a type.
  DeviceScreenType saved = AppService::deviceScreenType();
  ~ScreenTypeGuard() { AppService::instance().setDeviceScreenType(saved); }
};

// Each boundary is tried on the value and 0.001 below it: 0.75, 1.15 and 1.65 belong to the wider
// type.
TEST(DeviceScreenType, FromSizeFollowsTheAspectRatio) {
  struct Case {
    double w, h;
    T expected;
  } cases[] = {
      {960, 640, T::desktop},              // the opening window, ratio 1.5
      {1920, 1080, T::largeScreenDesktop}, // 1.78
      {1024, 1000, T::tablet},             // 1.024
      {400, 800, T::mobile},               // 0.5
      {750, 1000, T::tablet},              // exactly 0.75
      {749, 1000, T::mobile},
      {1150, 1000, T::desktop},            // exactly 1.15
      {1149, 1000, T::tablet},
      {1650, 1000, T::largeScreenDesktop}, // exactly 1.65
      {1649, 1000, T::desktop},
      {0, 0, T::mobile},                   // ratio 0
      {100, 0, T::largeScreenDesktop},     // infinite ratio
  };
  for (const auto& c : cases)
    EXPECT_EQ(deviceScreenTypeFromSize(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(DeviceScreenType, DerivedValuesAndText) {
  struct Case {
    T type;
    bool desktop;
    int flex;
    const char* text;
  } cases[] = {
      {T::unidentified, false, 1, "DeviceScreenType.unidentified"},
      {T::mobile, false, 1, "DeviceScreenType.mobile"},
      {T::tablet, false, 4, "DeviceScreenType.tablet"},
      {T::desktop, true, 6, "DeviceScreenType.desktop"},
      {T::largeScreenDesktop, true, 8, "DeviceScreenType.largeScreenDesktop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isDesktop(c.type), c.desktop);
    EXPECT_EQ(isNotDesktop(c.type), !c.desktop);
    EXPECT_EQ(bodySizeFlex(c.type), c.flex);
    EXPECT_EQ(toString(c.type), c.text);
  }
}

// A tablet given only mobile 12 gets 12, but a desktop given the same keeps the default 0: the
// fallback stays within each pair. An unidentified type takes the default even when every choice
// is given.
TEST(ScreenSpecific, FallsBackTabletToMobileAndLargeToDesktop) {
  struct Case {
    T type;
    int onlyMobile;   // ScreenSpecific(0, mobile: 12)
    int onlyDesktop;  // ScreenSpecific(10, desktop: 14)
    int all;          // every choice given
  } cases[] = {
      {T::unidentified, 0, 10, 1},
      {T::mobile, 12, 10, 2},
      {T::tablet, 12, 10, 3},
      {T::desktop, 0, 14, 4},
      {T::largeScreenDesktop, 0, 14, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screenSpecific<int>(c.type, 0, {.mobile = 12}), c.onlyMobile);
    EXPECT_EQ(screenSpecific<int>(c.type, 10, {.desktop = 14}), c.onlyDesktop);
    EXPECT_EQ(screenSpecific<int>(c.type, 1, {.mobile = 2, .tablet = 3, .desktop = 4, .fullScreenDesktop = 5}), c.all);
  }
  ScreenTypeGuard guard;
  AppService::instance().setDeviceScreenType(T::tablet);
  // This form is given no type and reads the service's: tablet, which falls back to the mobile
  // value.
  EXPECT_EQ(ScreenSpecific<int>(0, {.mobile = 12}), 12);
}

TEST(SizeConfig, PortraitFlagsAndMultipliers) {
  ScreenTypeGuard guard;
  SizeConfig::isMobilePortrait = false;
  SizeConfig::isTabletPortrait = false;
  AppService::instance().setDeviceScreenType(T::mobile);
  SizeConfig::init(400, 800);
  EXPECT_TRUE(SizeConfig::isMobilePortrait);
  EXPECT_FALSE(SizeConfig::isTabletPortrait);
  // With the mobile type the multipliers scale from a 360 by 690 base: 400 / 360 is about 1.11.
  EXPECT_DOUBLE_EQ(SizeConfig::widthMultiplier, 400.0 / 360.0);
  EXPECT_DOUBLE_EQ(SizeConfig::heightMultiplier, 800.0 / 690.0);
  SizeConfig::init(600, 800);  // a wider portrait keeps the phone flag
  EXPECT_TRUE(SizeConfig::isMobilePortrait);
  EXPECT_TRUE(SizeConfig::isTabletPortrait);
  SizeConfig::init(480, 800);  // exactly 480 changes nothing
  EXPECT_TRUE(SizeConfig::isMobilePortrait);
  EXPECT_TRUE(SizeConfig::isTabletPortrait);
  AppService::instance().setDeviceScreenType(T::desktop);
  SizeConfig::init(960, 640);  // landscape clears both
  EXPECT_FALSE(SizeConfig::isMobilePortrait);
  EXPECT_FALSE(SizeConfig::isTabletPortrait);
  // Fixed by the type here: scaling from the 360 base would give 960 / 360, about 2.67.
  EXPECT_DOUBLE_EQ(SizeConfig::widthMultiplier, 1.2);
  // The size stays the same in both rounds, so the difference comes from the type that was set.
  for (auto [type, multiplier] : {std::pair{T::tablet, 1.1}, {T::largeScreenDesktop, 1.3}}) {
    AppService::instance().setDeviceScreenType(type);
    SizeConfig::init(960, 640);
    EXPECT_DOUBLE_EQ(SizeConfig::widthMultiplier, multiplier);
  }
}

TEST(ScreenTypeTracker, FirstTypeWithoutRebuildThenRebuildsOnceAcrossABoundary) {
  ScreenTypeGuard guard;
  // The first measurement counts as the first type only when it starts from unidentified.
  AppService::instance().setDeviceScreenType(T::unidentified);
  QWidget window;
  ScreenTypeTracker tracker(&window);
  int rebuilds = 0;
  QObject::connect(&tracker, &ScreenTypeTracker::rebuildRequested, [&] { ++rebuilds; });
  kv::platform::CapturedLog log;

  EXPECT_FALSE(tracker.metricsChanged(QSize(960, 640)));
  EXPECT_EQ(AppService::deviceScreenType(), T::desktop);
  EXPECT_FALSE(tracker.metricsChanged(QSize(1000, 640)));  // same type
  EXPECT_TRUE(tracker.metricsChanged(QSize(1000, 900)));   // ratio 1.11: tablet
  EXPECT_EQ(AppService::deviceScreenType(), T::tablet);
  EXPECT_EQ(rebuilds, 1);
  // One line only: neither the first type nor the unchanged one is logged.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"DeviceScreenType.tablet"});

  // A real resize of the window goes through the same tracker.
  window.resize(1000, 900);
  // The window is shown at a tablet ratio, which is already the current type, so the count stays
  // at 1.
  window.show();
  EXPECT_EQ(rebuilds, 1);
  // No event loop runs before the checks, so the tracker has to react during the resize itself.
  window.resize(1920, 1080);
  EXPECT_EQ(AppService::deviceScreenType(), T::largeScreenDesktop);
  EXPECT_EQ(rebuilds, 2);
}

TEST(StringFunc, SalesTypes) {
  for (const char* code : {"SOR", "SQU", "SDC", "SCN", "SDN", "INV"}) EXPECT_TRUE(StringFunc::isSalesType(code)) << code;
  // The match is case-sensitive: "INV" is a sales type, "inv" is not.
  for (const char* code : {"PBL", "POR", "PCN", "PDN", "EXP", "RCP", "inv", ""})
    EXPECT_FALSE(StringFunc::isSalesType(code)) << code;
}

}  // namespace
}  // namespace kv::app
