#pragma once
// The clock of the process. Everything that stamps a time reads it here, so tests can
// put a manual clock in its place. Local dates go through the C library's time zone.
#include <cstdint>
#include <memory>

namespace kv::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since the Unix epoch (UTC).
  virtual std::int64_t nowMicros() const = 0;
};

class SystemClock : public Clock {
 public:
  std::int64_t nowMicros() const override;
};

// A clock that only moves when told (tests, replays).
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t micros = 0) : micros_(micros) {}
  std::int64_t nowMicros() const override;
  void set(std::int64_t micros);
  void advance(std::int64_t micros);
  // How many times the clock was read.
  int reads() const;

 private:
  mutable std::int64_t micros_;
  mutable int reads_ = 0;
};

// Replaces the process clock; an empty pointer restores the system clock. Returns the previous one.
std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> clock);
std::shared_ptr<Clock> currentClock();

std::int64_t nowMicros();
// Milliseconds since the epoch, truncated from the clock's microseconds.
std::int64_t nowMillis();

// A moment in the local time zone of the machine.
struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  long utcOffsetSeconds = 0;
};

LocalDateTime toLocalDateTime(std::int64_t millisSinceEpoch);
// The epoch milliseconds of a local date and time (the offset field is ignored).
std::int64_t fromLocalDateTime(const LocalDateTime& local);

// Makes India's zone (UTC+05:30, no daylight saving) the local zone of the process, for this
// library, Qt and SQLite's 'localtime' alike: a business's dates are India's calendar dates,
// whatever the machine's zone. Programs call it first in main, before any thread starts.
void useIndiaTime();

// RAII helper for tests: installs a clock and restores the previous one afterwards.
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<Clock> clock) : previous_(setClock(std::move(clock))) {}
  ~ScopedClock() { setClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<Clock> previous_;
};

}  // namespace kv::platform
