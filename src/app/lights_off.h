// The timed lights-off: one end time at most, looked at again at least every minute on the wall
// clock, and a resume call when it has passed. Cancelling or re-arming makes a pending look find
// nothing to do.
//
// Lock order: mu_ is a leaf; `resume` is called with it released.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/clock.h"

namespace glintry::app {

class LightsOff {
 public:
  LightsOff(const Clock& clock, std::function<void()> resume);
  ~LightsOff();
  LightsOff(const LightsOff&) = delete;
  LightsOff& operator=(const LightsOff&) = delete;

  // Sets the end time in force (replacing any other) and starts looking at the clock for it.
  void Arm(Clock::Wall until);
  // Forgets the end time; a pending look does nothing.
  void Cancel();
  // The end time in force; the zero time when none.
  Clock::Wall Until();

 private:
  void run(std::stop_token stop);

  const Clock& clock_;
  std::function<void()> resume_;
  std::mutex mu_;  // guards the fields below
  std::condition_variable_any changed_;
  Clock::Wall until_{};
  uint64_t generation_ = 0;  // moves on every Arm and Cancel
  std::stop_source look_;    // cuts the current wait short
  std::jthread task_;        // last: started after the fields it reads
};

}  // namespace glintry::app
