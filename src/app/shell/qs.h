#pragma once
// Standard strings of the core as Qt strings: a missing one is empty.

#include <optional>
#include <string>

#include <QString>

namespace kv::app {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QString qs(const std::optional<std::string>& s) { return QString::fromStdString(s.value_or("")); }

}  // namespace kv::app
