#pragma once
// The debug console: one sink for the whole process. Tests install a capturing sink;
// by default lines go to standard error.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty function restores standard error. Returns the previous sink.
LogSink setLogSink(LogSink sink);

// Writes one line to the current sink.
void debugLog(std::string_view line);

// Whether anyone reads the lines: an installed sink that is not quiet, or a standard error that
// goes somewhere (a terminal, a file or a pipe). Costly debug text is made only when it is read.
bool debugLogListening();

// A sink that drops every line and tells debugLogListening() that nobody reads.
LogSink quietLogSink();

// A sink that keeps every line while it lives (for tests), restoring the previous one after.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;

 private:
  struct State;
  State* state_;
  LogSink previous_;
};

}  // namespace kv::platform
