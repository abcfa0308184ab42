// The frame sender: stands between the frame loop and one output, writes the newest frame on a
// task of its own, only the keys that changed, and measures what a write costs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "bars/frame.h"
#include "base/clock.h"
#include "base/error.h"
#include "engine/devices.h"
#include "rgb/colour.h"

namespace glintry::engine {

// Every this often the whole frame is written again, repairing anything the keyboard lost.
inline constexpr auto kRefreshEvery = std::chrono::seconds(5);

class Sender {
 public:
  // With `task` false no task runs and Drain writes a waiting frame on the caller's task (tests).
  Sender(std::shared_ptr<rgb::LEDs> leds, const Clock& clock, bool task = true);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Hands over the newest frame (null: none, which drops a waiting frame) and returns the error
  // of an earlier write, if one waits. Never waits for a write.
  Status Send(const bars::Frame* frame);
  // The error of an earlier write, if one waits; hands over no frame and wakes nobody.
  Status Failure();
  // The smoothed time one write takes.
  std::chrono::nanoseconds Cost();
  // Drops the waiting frame and waits until no write is in progress.
  void Settle();
  // Hands every LED back to the keyboard's own lighting, between writes.
  Status Restore();
  // Ends the task after the write in progress.
  void Stop();
  // Writes the waiting frame, if any, on the caller's task; whether one was written.
  bool Drain();
  // Writes the frame on the caller's task when the output takes it without waiting (a
  // QuickFlusher that is Quick, no write in progress or waiting, no key to hand back); whether it
  // took the frame. A frame stored but not sent goes on to the task. Errors come back from the
  // next Send or Failure.
  bool WriteHere(const bars::Frame& frame);

  const std::shared_ptr<rgb::LEDs>& Output() const { return leds_; }

 private:
  void run(std::stop_token stop);
  // Writes one frame: the keys set and the first error. With `quick` it sends with TryFlush and
  // sets `*sent` to its answer.
  std::pair<int, Status> write(const bars::Frame& frame, QuickFlusher* quick = nullptr, bool* sent = nullptr);
  // Whether a key shown now is left out of `frame` (every key then goes back first).
  bool leavesOut(const bars::Frame& frame) const;
  // Ends a write begun at `start`: its error and cost kept, busy_ cleared.
  void finish(Clock::Mono start, int count, Status st);

  std::shared_ptr<rgb::LEDs> leds_;
  const Clock& clock_;
  // Owned by whoever set busy_: the task while it writes, Restore while it hands back.
  bars::Frame shown_;
  std::optional<Clock::Mono> refreshed_;
  bars::Frame writing_;

  std::mutex mu_;  // guards the fields below
  std::condition_variable_any idle_;
  std::condition_variable_any wake_;
  bars::Frame next_;
  bool hasNext_ = false;
  bool woken_ = false;
  bool busy_ = false;
  std::optional<Error> err_;
  std::chrono::nanoseconds took_{0};

  std::jthread task_;  // last: stopped and joined before the fields above go
};

}  // namespace glintry::engine
