#pragma once
// The start-up steps before the root view: the key-value store persisted on disk, and the
// application version and device identifier written to it at every start.
namespace kv::app {

// Installs the store persisted on disk and writes `version` and then `deviceId`.
void recordStartValues();

}  // namespace kv::app
