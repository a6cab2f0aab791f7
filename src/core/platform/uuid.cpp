/*
 * Makes and reads time-based identifiers. A generator turns the clock's microseconds into
 * 100-nanosecond ticks since 1582, moves them past the last value it handed out, and writes them
 * with its node and clock sequence as 36 characters. uuidV1 shares one generator across the
 * process, and uuidV1Micros undoes the time part. isUuidText looks at characters and length only,
 * not at the layout.
 */
#include "platform/uuid.h"

#include <random>

#include "platform/clock.h"

namespace kv::platform {
namespace {
// 100-nanosecond intervals between 1582-10-15 and 1970-01-01.
constexpr std::uint64_t kGregorianOffset = 0x01B21DD213814000ULL;

std::uint64_t randomBits() {
  std::random_device rd;
  return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}
}  // namespace

UuidV1Generator::UuidV1Generator()
    : node_((randomBits() & 0xFFFFFFFFFFFFULL) | 0x010000000000ULL),  // multicast bit: not a real MAC
      clockSequence_(static_cast<std::uint16_t>(randomBits() & 0x3FFF)) {}

UuidV1Generator::UuidV1Generator(std::uint64_t node, std::uint16_t clockSequence)
    : node_(node & 0xFFFFFFFFFFFFULL), clockSequence_(clockSequence & 0x3FFF) {}

std::string UuidV1Generator::next() {
  std::uint64_t ts = static_cast<std::uint64_t>(nowMicros()) * 10 + kGregorianOffset;
  std::uint16_t seq;
  {
    std::lock_guard lock(mutex_);
    // Three calls within one microsecond get t, t+1 and t+2. The comparison and the store must
    // stay under one lock, or two threads could take the same tick.
    if (ts <= lastTimestamp_) ts = lastTimestamp_ + 1;
    lastTimestamp_ = ts;
    seq = clockSequence_;
  }
  const std::uint32_t timeLow = static_cast<std::uint32_t>(ts & 0xFFFFFFFFULL);
  const std::uint16_t timeMid = static_cast<std::uint16_t>((ts >> 32) & 0xFFFF);
  // The top four bits carry the version, so 0x1ed becomes 0x11ed; uuidV1Micros tests for that 1.
  const std::uint16_t timeHi = static_cast<std::uint16_t>(((ts >> 48) & 0x0FFF) | 0x1000);
  const std::uint16_t clockSeq = static_cast<std::uint16_t>((seq & 0x3FFF) | 0x8000);
  // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx in lower-case hex, written directly (a save makes dozens).
  std::string text(36, '-');
  const auto hex = [&text](std::size_t at, std::uint64_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[at + static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  };
  hex(0, timeLow, 8);
  hex(9, timeMid, 4);
  hex(14, timeHi, 4);
  hex(19, clockSeq, 4);
  hex(24, node_, 12);
  return text;
}

std::string uuidV1() {
  static UuidV1Generator generator;
  return generator.next();
}

std::int64_t uuidV1Micros(const std::string& uuid) {
  unsigned int timeLow = 0, timeMid = 0, timeHi = 0;
  if (uuid.size() != 36 || std::sscanf(uuid.c_str(), "%8x-%4x-%4x-", &timeLow, &timeMid, &timeHi) != 3) return -1;
  if ((timeHi >> 12) != 1) return -1;
  const std::uint64_t ts =
      (static_cast<std::uint64_t>(timeHi & 0x0FFF) << 48) | (static_cast<std::uint64_t>(timeMid) << 32) | timeLow;
  // Dividing by 10 drops the single ticks, so identifiers up to nine ticks apart in one
  // microsecond read back as the same time.
  return static_cast<std::int64_t>((ts - kGregorianOffset) / 10);
}

bool isUuidText(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

}  // namespace kv::platform
