// The engine's inner parts: the picture pipe, the audio queue, signals, the start lock, the
// cross-fader and the rate adaptation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bars/frame.h"
#include "base/clock.h"
#include "engine/equaliser.h"
#include "settings/settings.h"
#include "spectrum/analyser.h"

namespace glintry::engine::detail {

// The sample rate a pipe is built for while no audio source runs.
inline constexpr int kSilentRate = 48000;

// The picture pipe: settings, equaliser and spectrum analyser.
struct Pipe {
  settings::Equaliser set;
  std::unique_ptr<Equaliser> eq;
  std::shared_ptr<spectrum::Analyser> an;
  int rate = 0;

  // The frame for the time and, when given, levels in place of the analyser's; whether it is
  // silent.
  bool Frame(Clock::Mono now, const std::vector<int>* levels, bars::Frame& out);
  // The band levels from 0 to 1, rounded to hundredths.
  void Bands(std::vector<double>& out) const;
};

// A new pipe for a map and rate, reusing the previous pipe's analyser and peaks where they fit.
Result<std::shared_ptr<Pipe>> NewPipe(const layout::Map& m, int rate, const Pipe* previous,
                                      const settings::Equaliser& set);

// Captured samples waiting for the analyser, the newest kept.
struct AudioQueue {
  static constexpr size_t kMaxPending = 32768;
  std::mutex mu;  // guards pending
  std::vector<float> pending;

  void Add(std::span<const float> samples);
  // Hands out the pending samples; `out`'s storage takes their place, so nothing is allocated.
  void Take(std::vector<float>& out);
  void Reset();
};

// A signal closed once; waiters see it closed.
struct Latch {
  std::mutex mu;
  std::condition_variable_any cv;
  bool closed = false;

  void Close() {
    {
      std::lock_guard lock(mu);
      closed = true;
    }
    cv.notify_all();
  }
  bool Closed() {
    std::lock_guard lock(mu);
    return closed;
  }
  // Whether it closed within `d`.
  bool WaitFor(std::chrono::nanoseconds d) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [&] { return closed; });
  }
};

// Keeps Start, settings changes, Quit and the watchdogs' reconnect attempts apart; a waiter
// that finds it held for 30 s or more logs once per holding.
class StartLock {
 public:
  explicit StartLock(const Clock& clock) : clock_(clock) {}
  void Lock(std::string_view by);
  bool Try(std::string_view by);
  void Unlock();

 private:
  void hold(std::string_view by);
  const Clock& clock_;
  std::mutex lock_;  // what is taken and released
  std::mutex mu_;    // guards the fields below
  std::string by_;
  Clock::Mono since_{};
  bool warned_ = false;
};

// The picture's cross-fade.
struct Fader {
  std::string source;
  bars::Frame last;
  bars::Frame from;
  bool fading = false;
  Clock::Mono start{};

  // The frame to show for the picture `id`; whether a fade runs. The result lives in `last`.
  bool Frame(std::string_view id, const bars::Frame& show, Clock::Mono now, std::chrono::nanoseconds length);

 private:
  bars::Frame next_;
};

rgb::Colour MixColour(rgb::Colour a, rgb::Colour b, double k);

// The send rate decided from the keyboard's cost and the computer's load.
struct Rate {
  static constexpr int kMinRate = 10;
  int fps = 0;
  int want = 0;
  std::string slower;
  Clock::Mono at{};
  bool decided = false;

  int Adapt(Clock::Mono now, int wanted, bool adapt, std::chrono::nanoseconds cost, double load);
};

}  // namespace glintry::engine::detail
