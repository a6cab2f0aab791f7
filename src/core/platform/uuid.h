#pragma once
// Time-based (version 1) UUIDs, the identifiers of every new row. The time comes from the
// process clock; the node is a random multicast address drawn once per generator, and the
// clock sequence is random, so identifiers of different machines do not collide.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kv::platform {

class UuidV1Generator {
 public:
  UuidV1Generator();
  // A node (48 bits) and clock sequence (14 bits) chosen by the caller (tests).
  UuidV1Generator(std::uint64_t node, std::uint16_t clockSequence);

  // The next identifier, lower-case, in the 8-4-4-4-12 form. Never repeats within a generator,
  // even when the clock stands still or goes back.
  std::string next();

 private:
  std::mutex mutex_;
  std::uint64_t node_;
  std::uint16_t clockSequence_;
  std::uint64_t lastTimestamp_ = 0;
};

// A new identifier from the process's generator.
std::string uuidV1();

// The 60-bit timestamp of a version-1 identifier as epoch microseconds (for checks); -1 when
// the text is not a version-1 UUID.
std::int64_t uuidV1Micros(const std::string& uuid);

// True when the text holds only the characters of a uuid (hexadecimal digits and "-") and is 1
// to 64 long: an identifier from outside that may become part of a file or folder name.
bool isUuidText(std::string_view text);

}  // namespace kv::platform
