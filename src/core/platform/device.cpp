/*
 * Tells which machine the program runs on. An installed source is asked at each call; without one,
 * the first non-empty line among two system files is read once and kept for the process, even when
 * the answer is none.
 */
#include "platform/device.h"

#include <fstream>
#include <mutex>

namespace kv::platform {
namespace {
std::mutex& deviceMutex() {
  static std::mutex m;
  return m;
}
DeviceIdentifierSource& sourceSlot() {
  static DeviceIdentifierSource s;
  return s;
}

std::optional<std::string> machineId() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string line;
    if (in && std::getline(in, line) && !line.empty()) return line;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> deviceIdentifier() {
  DeviceIdentifierSource source;
  {
    std::lock_guard lock(deviceMutex());
    // Copied out so that the source runs with the mutex free: one that calls
    // setDeviceIdentifierSource itself would otherwise deadlock.
    source = sourceSlot();
  }
  if (source) return source();
  // The machine's identifier does not change while the program runs: read once, not at every save.
  static const std::optional<std::string> machine = machineId();
  return machine;
}

DeviceIdentifierSource setDeviceIdentifierSource(DeviceIdentifierSource source) {
  std::lock_guard lock(deviceMutex());
  auto previous = std::move(sourceSlot());
  sourceSlot() = std::move(source);
  return previous;
}

}  // namespace kv::platform
