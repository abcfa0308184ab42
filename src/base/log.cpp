// The process-wide log.
#include "base/log.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

#include "base/posix.h"

namespace glintry::log {
namespace {

// Puts a stamp and a fixed prefix before each message and hands the finished line to every sink.
// The sink list and the stamp style sit in one mutex-guarded state that SetSinks replaces and Line
// reads. Line takes its copy under the lock and writes after releasing it.
class StderrWriter : public Sink {
 public:
  void Write(std::string_view line) override {
    // Nowhere is left to report a failure to write the log itself.
    (void)posix::WriteAll(STDERR_FILENO, line, "standard error");
  }
};

struct State {
  std::mutex mu;
  std::vector<std::shared_ptr<Sink>> sinks{std::make_shared<StderrWriter>()};
  Stamp stamp = Stamp::kDateTime;
};

State& state() {
  // Built on first use, so logging works even while other static objects are still being
  // constructed.
  static State s;
  return s;
}

std::string stampText(Stamp stamp) {
  if (stamp == Stamp::kNone) return {};
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  if (stamp == Stamp::kTime) return fmt::format("{:%H:%M:%S} ", local);
  return fmt::format("{:%Y/%m/%d %H:%M:%S} ", local);
}

}  // namespace

void SetSinks(std::vector<std::shared_ptr<Sink>> sinks, Stamp stamp) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.sinks = std::move(sinks);
  s.stamp = stamp;
}

std::shared_ptr<Sink> StderrSink() { return std::make_shared<StderrWriter>(); }

void Line(std::string_view message) {
  State& s = state();
  std::vector<std::shared_ptr<Sink>> sinks;
  std::string line;
  {
    std::lock_guard lock(s.mu);
    // The copied pointers keep these sinks alive if SetSinks swaps the list before the writes
    // below. A sink just replaced can therefore still receive this line.
    sinks = s.sinks;
    line = stampText(s.stamp);
  }
  line += "glintry-pro: ";
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  for (const auto& sink : sinks) sink->Write(line);
}

}  // namespace glintry::log
