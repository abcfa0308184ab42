// The log: every line is "glintry-pro: " and a message, behind a time stamp, sent to every sink;
// debug lines only while debug logging is on.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/format.h"

namespace glintry::log {

// Somewhere log lines go: standard error, the log file, the in-memory tail. `line` ends in "\n".
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view line) = 0;
};

enum class Stamp {
  kDateTime,  // "2006/01/02 15:04:05 " (the command-line program)
  kTime,      // "15:04:05 " (the application)
  kNone,      // nothing (tests)
};

// Replaces the sinks (standard error until this is called). Thread-safe.
void SetSinks(std::vector<std::shared_ptr<Sink>> sinks, Stamp stamp);
// A sink writing to standard error.
std::shared_ptr<Sink> StderrSink();

// Writes one line: the stamp, "glintry-pro: " and `message`. Safe from any thread.
void Line(std::string_view message);

template <class... Args>
void Printf(std::string_view format, const Args&... args) {
  Line(Sprintf(format, args...));
}

namespace detail {
std::atomic<bool>& debugFlag();
}

// Debug lines are on from start when GLINTRY_DEBUG is set to a non-empty text; the service
// switches them at run time.
inline bool DebugOn() { return detail::debugFlag().load(std::memory_order_relaxed); }
void SetDebug(bool on);

// Writes "debug: " and the message while debug lines are on; formats nothing while they are off.
template <class... Args>
void Debugf(std::string_view format, const Args&... args) {
  if (!DebugOn()) return;
  Line("debug: " + Sprintf(format, args...));
}

}  // namespace glintry::log
