// One clock for the whole system: monotonic time for intervals, wall time for dates and seeds.
// Tests drive a ManualClock by hand.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace glintry {

class Clock {
 public:
  using Mono = std::chrono::steady_clock::time_point;
  using Wall = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual Mono Now() const = 0;
  virtual Wall WallNow() const = 0;

  // The process's real clock.
  static const Clock& System();
};

// A wall time as local RFC 3339 text with whole seconds and the zone offset
// ("2026-12-17T08:40:00+01:00", "Z" for UTC).
std::string RFC3339(Clock::Wall t);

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
  // Moves both clocks forward.
  void Advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    mono_ += d;
    wall_ += std::chrono::duration_cast<Wall::duration>(d);
  }
  void SetWall(Wall w) {
    std::lock_guard lock(mu_);
    wall_ = w;
  }

 private:
  mutable std::mutex mu_;
  Mono mono_{};
  Wall wall_;
};

}  // namespace glintry
