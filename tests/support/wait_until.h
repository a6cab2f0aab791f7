#pragma once
// Waits, running the event loop, until a condition holds or the time is up (30 s by default: a
// busy machine needs it; a passing test never waits that long).

#include <functional>

#include <QTest>

namespace kv::test {

inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 30000) {
  return QTest::qWaitFor(condition, milliseconds);
}

}  // namespace kv::test
