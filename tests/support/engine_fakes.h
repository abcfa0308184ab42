// The engine's fakes for tests: a sink that records what the engine reports, and a keyboard that
// records what it shows, counts hand-backs and closes, sets every LED at once, can stall its writes
// and can report its own loss.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace glintry::engine::fakes {

// Keeps every step, test report and preview the engine reports.
class Recorder : public Events {
 public:
  void Frame(const Preview& p) override {
    std::lock_guard lock(mu_);
    previews_.push_back(p);
    last_ = p;
    if (!p.Off.empty()) withOff_ = p;
  }
  void Step(const engine::Step& s) override {
    {
      std::lock_guard lock(mu_);
      steps_.push_back(s);
    }
    cv_.notify_all();
  }
  void Test(const TestStatus& t) override {
    {
      std::lock_guard lock(mu_);
      tests_.push_back(t);
    }
    cv_.notify_all();
  }

  std::vector<engine::Step> Steps() {
    std::lock_guard lock(mu_);
    return steps_;
  }
  // The steps so far, leaving none behind.
  std::vector<engine::Step> TakeSteps() {
    std::lock_guard lock(mu_);
    return std::exchange(steps_, {});
  }
  void Clear() {
    std::lock_guard lock(mu_);
    steps_.clear();
  }
  std::vector<TestStatus> Tests() {
    std::lock_guard lock(mu_);
    return tests_;
  }
  std::vector<Preview> Previews() {
    std::lock_guard lock(mu_);
    return previews_;
  }
  // The previews so far, leaving none behind.
  std::vector<Preview> TakePreviews() {
    std::lock_guard lock(mu_);
    return std::exchange(previews_, {});
  }
  // The latest preview, and the latest that showed off-grid keys lit.
  Preview LastPreview() {
    std::lock_guard lock(mu_);
    return last_;
  }
  std::optional<Preview> WithOff() {
    std::lock_guard lock(mu_);
    return withOff_;
  }
  // Whether a reported step satisfies `pred`, waiting for it.
  bool WaitFor(const std::function<bool(const engine::Step&)>& pred,
               std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, wait, [&] {
      for (const auto& s : steps_) {
        if (pred(s)) return true;
      }
      return false;
    });
  }
  // Waits (generously) until `pred` holds for the test reports.
  bool WaitTests(const std::function<bool(const std::vector<TestStatus>&)>& pred,
                 std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, wait, [&] { return pred(tests_); });
  }

 private:
  std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  std::vector<engine::Step> steps_;
  std::vector<TestStatus> tests_;
  std::vector<Preview> previews_;
  Preview last_;
  std::optional<Preview> withOff_;
};

// A keyboard that keeps what it shows. Gate stalls its writes until Open.
class Board : public Keyboard, public AllSetter, public LossReporter {
 public:
  Status Set(int64_t led, rgb::Colour c) override {
    std::unique_lock lock(mu_);
    if (gated_) {
      blocked_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !gated_; });
    }
    ++sets_;
    lit_[led] = c;
    return {};
  }
  Status SetAll(rgb::Colour c) override {
    std::lock_guard lock(mu_);
    lit_.clear();
    allSet_ = c;
    return {};
  }
  Status RestoreAll() override {
    std::lock_guard lock(mu_);
    ++restores_;
    lit_.clear();
    return {};
  }
  Status Close() override {
    std::lock_guard lock(mu_);
    ++closes_;
    return {};
  }
  void OnLost(std::function<void(Error)> fn) override {
    std::lock_guard lock(mu_);
    lost_ = std::move(fn);
  }

  // Reports the keyboard lost, as a pulled cable does.
  void Lose() {
    std::function<void(Error)> fn;
    {
      std::lock_guard lock(mu_);
      fn = lost_;
    }
    if (fn) fn(Error("device gone"));
  }
  void Gate() {
    std::lock_guard lock(mu_);
    gated_ = true;
  }
  // Waits until a write is stalled by the gate.
  void WaitBlocked() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return blocked_; });
  }
  void Open() {
    {
      std::lock_guard lock(mu_);
      gated_ = false;
    }
    cv_.notify_all();
  }
  int Restores() {
    std::lock_guard lock(mu_);
    return restores_;
  }
  int Closes() {
    std::lock_guard lock(mu_);
    return closes_;
  }
  int Sets() {
    std::lock_guard lock(mu_);
    return sets_;
  }
  // Every LED written since the last hand-back, black ones too.
  std::map<int64_t, rgb::Colour> Lit() {
    std::lock_guard lock(mu_);
    return lit_;
  }
  // The LEDs showing a colour other than black.
  std::map<int64_t, rgb::Colour> Shown() {
    std::lock_guard lock(mu_);
    std::map<int64_t, rgb::Colour> out;
    for (const auto& [led, c] : lit_) {
      if (c != rgb::Colour{}) out[led] = c;
    }
    return out;
  }
  std::optional<rgb::Colour> AllSet() {
    std::lock_guard lock(mu_);
    return allSet_;
  }

 private:
  std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  std::map<int64_t, rgb::Colour> lit_;
  std::optional<rgb::Colour> allSet_;
  std::function<void(Error)> lost_;
  int restores_ = 0, closes_ = 0, sets_ = 0;
  bool gated_ = false, blocked_ = false;
};

}  // namespace glintry::engine::fakes
