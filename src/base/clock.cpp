// The real clock, and the waits of the manual one.
#include "base/clock.h"

#include <ctime>

#include "base/format.h"

namespace glintry {
namespace {

class SystemClock : public Clock {
 public:
  Mono Now() const override { return std::chrono::steady_clock::now(); }
  Wall WallNow() const override { return std::chrono::system_clock::now(); }
  bool SleepUntil(Mono deadline, std::stop_token stop) const override {
    std::mutex mu;
    std::condition_variable_any never;
    std::unique_lock lock(mu);
    never.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

const Clock& Clock::System() {
  static const SystemClock clock;
  return clock;
}

bool ManualClock::SleepUntil(Mono deadline, std::stop_token stop) const {
  std::unique_lock lock(mu_);
  auto me = sleepers_.insert(deadline);
  changed_.notify_all();  // tells NextWake there is a sleeper
  bool reached = changed_.wait(lock, stop, [&] { return mono_ >= deadline; });
  sleepers_.erase(me);
  return reached;
}

std::optional<Clock::Mono> ManualClock::NextWake(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // Real time on purpose: this guards a test against a sleeper that never comes.
  auto until = std::chrono::steady_clock::now() + limit;
  // A sleeper whose deadline has passed is on its way out and does not count.
  auto waiting = [&] { return sleepers_.upper_bound(mono_); };
  if (!changed_.wait_until(lock, until, [&] { return waiting() != sleepers_.end(); })) return std::nullopt;
  return *waiting();
}

bool ManualClock::WaitSleepers(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  auto until = std::chrono::steady_clock::now() + limit;
  return changed_.wait_until(lock, until, [&] {
    return static_cast<size_t>(std::distance(sleepers_.upper_bound(mono_), sleepers_.end())) >= count;
  });
}

std::string RFC3339(Clock::Wall t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = buf;
  const long off = local.tm_gmtoff;
  if (off == 0) return out + "Z";
  const long a = off < 0 ? -off : off;
  return out + Sprintf("%s%02d:%02d", off < 0 ? "-" : "+", a / 3600, a / 60 % 60);
}

}  // namespace glintry
