// One clock for the whole system: monotonic time for intervals, wall time for dates and seeds.
// Tests drive a ManualClock by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace glintry {

class Clock {
 public:
  using Mono = std::chrono::steady_clock::time_point;
  using Wall = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual Mono Now() const = 0;
  virtual Wall WallNow() const = 0;
  // Waits until Now() reaches `deadline`; false when `stop` cut the wait short.
  virtual bool SleepUntil(Mono deadline, std::stop_token stop) const = 0;
  bool SleepFor(std::chrono::nanoseconds d, std::stop_token stop) const {
    return SleepUntil(Now() + d, stop);
  }

  // The process's real clock.
  static const Clock& System();
};

// A wall time as local RFC 3339 text with whole seconds and the zone offset
// ("2026-12-17T08:40:00+01:00", "Z" for UTC).
std::string RFC3339(Clock::Wall t);

// Reads RFC 3339 text (fractions of a second allowed); none when it is not such a time.
std::optional<Clock::Wall> ParseTime(std::string_view text);

// A clock that moves only when told. Its sleepers wake when Advance reaches their deadline.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Wall wall = Wall{std::chrono::hours(24 * 365 * 56)}) : wall_(wall) {}
  Mono Now() const override {
    std::lock_guard lock(mu_);
    return mono_;
  }
  Wall WallNow() const override {
    std::lock_guard lock(mu_);
    return wall_;
  }
  bool SleepUntil(Mono deadline, std::stop_token stop) const override;
  // Moves both clocks forward.
  void Advance(std::chrono::nanoseconds d) {
    {
      std::lock_guard lock(mu_);
      mono_ += d;
      wall_ += std::chrono::duration_cast<Wall::duration>(d);
    }
    changed_.notify_all();
  }
  void SetWall(Wall w) {
    std::lock_guard lock(mu_);
    wall_ = w;
  }
  // Waits (in real time, at most `limit`) until some thread sleeps on this clock with a deadline
  // still ahead, and returns the earliest such deadline; empty when none fell asleep in time.
  std::optional<Mono> NextWake(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits (in real time, at most `limit`) until at least `count` threads sleep on this clock with
  // deadlines still ahead, which tells that tasks woken by an Advance are done and asleep again;
  // false when they were not in time.
  bool WaitSleepers(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any changed_;
  mutable std::multiset<Mono> sleepers_;
  Mono mono_{};
  Wall wall_;
};

}  // namespace glintry
