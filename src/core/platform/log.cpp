/*
 * Passes debug lines to one sink, or to standard error when none is installed, with a separate
 * switch for lines given to customerDataLog. The mutex is held while a sink runs, so lines arrive
 * one at a time and a sink must not call back into debugLog, debugLogListening or setLogSink.
 * CapturedLog takes over both sink and switch and puts them back, so nested captures must end in
 * reverse order.
 */
#include "platform/log.h"

#include "platform/data_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace kv::platform {
namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogSink& currentSink() {
  static LogSink sink;
  return sink;
}
void dropLine(std::string_view) {}

bool standardErrorIsRead() {
  // Found out once per process, so a later redirection goes unnoticed. /dev/null is a character
  // device but no terminal, and counts as unread.
  static const bool read = [] {
    struct stat st {};
    if (fstat(STDERR_FILENO, &st) != 0) return false;
    return isatty(STDERR_FILENO) == 1 || S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  }();
  return read;
}
}  // namespace

LogSink quietLogSink() { return &dropLine; }

bool debugLogListening() {
  std::lock_guard lock(sinkMutex());
  const LogSink& sink = currentSink();
  if (!sink) return standardErrorIsRead();
  // The quiet sink is known by its function pointer; target gives null for a sink of another type,
  // such as a lambda, which counts as listening.
  const auto* target = sink.target<void (*)(std::string_view)>();
  return !(target && *target == &dropLine);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

void debugLog(std::string_view line) {
  std::lock_guard lock(sinkMutex());
  if (currentSink()) {
    currentSink()(line);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
}

namespace {
std::atomic<bool>& dataLogging() {
  static std::atomic<bool> on = [] {
    const char* value = std::getenv("KV_DEBUG_DATA");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}
}  // namespace

bool customerDataLogging() { return dataLogging().load(); }

bool setCustomerDataLogging(bool on) { return dataLogging().exchange(on); }

void customerDataLog(std::string_view line) {
  if (customerDataLogging()) debugLog(line);
}

struct CapturedLog::State {
  bool previousDataLogging = false;
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

CapturedLog::CapturedLog() : state_(new State) {
  state_->previousDataLogging = setCustomerDataLogging(true);
  State* s = state_;
  previous_ = setLogSink([s](std::string_view line) {
    std::lock_guard lock(s->mutex);
    s->lines.emplace_back(line);
  });
}

CapturedLog::~CapturedLog() {
  // The sink is replaced first: setLogSink waits for a line being written, so once it returns no
  // call can reach the state deleted below.
  setLogSink(std::move(previous_));
  setCustomerDataLogging(state_->previousDataLogging);
  delete state_;
}

std::vector<std::string> CapturedLog::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

bool CapturedLog::contains(std::string_view fragment) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& l : state_->lines)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace kv::platform
