/*
 * Holds one clock for the whole process in a slot guarded by a mutex and turns epoch milliseconds
 * into local date fields and back. Time reads take a shared copy of the current clock under the
 * lock and ask it for the time after the lock is released. The conversions use the C library's
 * zone, so useIndiaTime must run before them for Indian dates.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace kv::platform {
namespace {
std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Clock>& clockSlot() {
  static std::shared_ptr<Clock> c = std::make_shared<SystemClock>();
  return c;
}
// Rounds toward minus infinity, where C++ division rounds toward zero: -1500 / 1000 gives -1 with
// remainder -500, so the result becomes -2. b must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

std::int64_t SystemClock::nowMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t ManualClock::nowMicros() const {
  ++reads_;
  return micros_;
}
void ManualClock::set(std::int64_t micros) { micros_ = micros; }
void ManualClock::advance(std::int64_t micros) { micros_ += micros; }
int ManualClock::reads() const { return reads_; }

std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(clockMutex());
  auto previous = clockSlot();
  clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
  return previous;
}

// The returned copy keeps the clock alive even if setClock replaces it meanwhile.
std::shared_ptr<Clock> currentClock() {
  std::lock_guard lock(clockMutex());
  return clockSlot();
}

std::int64_t nowMicros() { return currentClock()->nowMicros(); }
std::int64_t nowMillis() { return floorDiv(nowMicros(), 1000); }

LocalDateTime toLocalDateTime(std::int64_t millis) {
  const std::int64_t seconds = floorDiv(millis, 1000);
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalDateTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  // Stays within 0..999 because seconds was floored: for millis -1, seconds is -1 and this gives
  // 999.
  out.millisecond = static_cast<int>(millis - seconds * 1000);
  out.utcOffsetSeconds = tm.tm_gmtoff;
  return out;
}

std::int64_t fromLocalDateTime(const LocalDateTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // A negative value makes mktime work out itself whether daylight saving applies.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return static_cast<std::int64_t>(t) * 1000 + local.millisecond;
}

// POSIX writes the offset as what is added to local time to reach UTC, so zones east of Greenwich
// are negative.
void useIndiaTime() {
  // A rule rather than a zone name: it needs no zone database on the machine.
  ::setenv("TZ", "IST-5:30", 1);
  ::tzset();
}

}  // namespace kv::platform
