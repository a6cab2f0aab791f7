#pragma once
// Waits, running the event loop, until a condition holds or the time is up (30 s by default: a
// busy machine needs it; a passing test never waits that long).

#include <functional>

#include <QTest>

namespace kv::test {

// A chain of exchanges with a server on this machine (a sign-in, a set-up, a restore and the
// screens they lead to): each exchange may take seconds on a loaded machine.
inline constexpr int kServerChainMs = 180000;
// A request's time-out of a test's clients of a server on this machine where the time-out itself
// is not under test: longer than a loaded machine keeps a request waiting.
inline constexpr int kPatientRequestMs = 120000;

inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 30000) {
  return QTest::qWaitFor(condition, milliseconds);
}

}  // namespace kv::test
