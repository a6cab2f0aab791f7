#pragma once
// What the core asks of the machine: its device identifier and whether it runs on Windows.
#include <functional>
#include <optional>
#include <string>

namespace kv::platform {

// True when the program is built for Windows.
constexpr bool runsOnWindows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

// The platform's device identifier as it reports it (untrimmed); none when it reports none.
// By default the machine id of the operating system.
std::optional<std::string> deviceIdentifier();

using DeviceIdentifierSource = std::function<std::optional<std::string>()>;
// Replaces where the identifier comes from (tests, the shell); an empty function restores the
// default. Returns the previous source.
DeviceIdentifierSource setDeviceIdentifierSource(DeviceIdentifierSource source);

}  // namespace kv::platform
