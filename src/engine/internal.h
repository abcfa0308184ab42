// The engine's inner parts: the picture pipe, the audio queue, signals, the start lock, the
// cross-fader and the rate adaptation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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

// Keeps Start, settings changes, Quit and a keyboard watchdog's restart apart from everything
// else. The two watchdogs' passes run beside each other, so neither waits for the other. A waiter
// that finds it held for 30 s or more logs once per holding.
class StartLock {
 public:
  // A holding; released when it goes out of scope. Empty when the lock was not taken.
  class [[nodiscard]] Hold {
   public:
    Hold() = default;
    Hold(Hold&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)), id_(o.id_) {}
    Hold& operator=(Hold&& o) noexcept {
      if (this != &o) {
        Release();
        lock_ = std::exchange(o.lock_, nullptr);
        id_ = o.id_;
      }
      return *this;
    }
    ~Hold() { Release(); }
    explicit operator bool() const { return lock_ != nullptr; }
    void Release();

   private:
    friend class StartLock;
    Hold(StartLock* l, uint64_t id) : lock_(l), id_(id) {}
    StartLock* lock_ = nullptr;
    uint64_t id_ = 0;
  };

  explicit StartLock(const Clock& clock) : clock_(clock) {}
  // Held alone, waiting for every holder.
  Hold Lock(std::string_view by);
  // Held alone, or empty at once when anyone holds it.
  Hold Try(std::string_view by);
  // A watchdog's pass: held beside other watchdogs' passes; empty when it is held alone or `by`
  // already holds it.
  Hold TryPass(std::string_view by);
  // Held alone once the passes running now end; empty when it is, or gets, held alone meanwhile.
  Hold LockAfterPasses(std::string_view by);

 private:
  struct Holder {
    uint64_t id = 0;
    std::string by;
    Clock::Mono since{};
    bool alone = false;
    bool warned = false;
  };
  Hold hold(std::string_view by, bool alone);  // mu_ held
  bool heldAlone() const;                      // mu_ held
  void refuse(std::unique_lock<std::mutex>& lock, std::string_view by);
  void release(uint64_t id);

  const Clock& clock_;
  std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  std::vector<Holder> holders_;
  int waiting_ = 0;      // callers waiting to hold it alone; no pass starts meanwhile
  uint64_t alones_ = 0;  // holdings alone so far
  uint64_t next_ = 0;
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
