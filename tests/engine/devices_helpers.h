// Shared pieces of the device tests: a recording sink, polling waits, scripted ZSA boards and a
// source that plays a tone, and guards that put the search's platform steps back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "engine/connect.h"
#include "engine/engine.h"
#include "log_lines.h"
#include "zsa/fake_stream.h"

namespace glintry::engine::testing {

using namespace std::chrono_literals;

// Generous: the CI machine is small and busy.
inline constexpr auto kWait = 20s;

// Polls cond until it holds or the wait runs out.
template <class F>
bool eventually(F cond, std::chrono::milliseconds wait = kWait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Keeps every step the engine reports.
class Recorder : public Events {
 public:
  void Frame(const Preview& p) override {
    std::lock_guard lock(mu_);
    last_ = p;
    ++previews_;
    if (!p.Off.empty()) withOff_ = p;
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
  void Step(const engine::Step& s) override {
    std::lock_guard lock(mu_);
    steps_.push_back(s);
  }
  void Test(const TestStatus&) override {}

  std::vector<engine::Step> Steps() {
    std::lock_guard lock(mu_);
    return steps_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    steps_.clear();
  }
  // Whether a reported step satisfies pred, waiting for it.
  bool WaitFor(const std::function<bool(const engine::Step&)>& pred, std::chrono::milliseconds wait = kWait) {
    return eventually(
        [&] {
          for (const auto& s : Steps()) {
            if (pred(s)) return true;
          }
          return false;
        },
        wait);
  }

 private:
  std::mutex mu_;
  std::vector<engine::Step> steps_;
  Preview last_;
  std::optional<Preview> withOff_;
  int previews_ = 0;
};

// Log lines go to `lines` while it lives.
class LogTo {
 public:
  explicit LogTo(std::shared_ptr<Lines> lines) { log::SetSinks({std::move(lines)}, log::Stamp::kNone); }
  ~LogTo() { log::SetSinks({log::StderrSink()}, log::Stamp::kDateTime); }
  LogTo(const LogTo&) = delete;
  LogTo& operator=(const LogTo&) = delete;
};

// Puts the search's platform steps back when the test ends.
class PlatformGuard {
 public:
  PlatformGuard() : open_(detail::openZSA), rule_(detail::zsaRuleMissing) {}
  ~PlatformGuard() {
    detail::openZSA = open_;
    detail::zsaRuleMissing = rule_;
  }

 private:
  detail::OpenZSAFn open_;
  std::function<bool()> rule_;
};

// A ZSA board over a scripted stream whose firmware answers `version` (none: no answer).
inline Result<std::unique_ptr<zsa::Board>> scriptedBoard(std::shared_ptr<zsa::testing::Script> script,
                                                         std::string name, std::optional<uint8_t> version) {
  if (version) script->AnswerVersion(*version);
  return zsa::New(std::make_unique<zsa::testing::FakeStream>(script), std::move(name));
}

// Equaliser settings as the settings file holds them by default.
inline settings::Equaliser defaultEqualiser() { return settings::Default().Equaliser; }

// An audio source that plays a 440 Hz tone into the callback every 10 ms until closed. Its loudness
// swells and fades twice a second, so the bars keep changing and every frame differs.
class Tone : public AudioSource {
 public:
  static constexpr int kRate = 48000;
  static constexpr double kHz = 440;
  static constexpr double kSwellHz = 2;
  explicit Tone(SampleFn fn)
      : task_([fn = std::move(fn)](std::stop_token stop) {
          std::vector<float> block(kRate / 100);
          int64_t at = 0;
          while (!stop.stop_requested()) {
            for (auto& v : block) {
              const double t = static_cast<double>(at++) / kRate;
              const double loud = 0.45 + 0.45 * std::sin(2 * std::numbers::pi * kSwellHz * t);
              v = static_cast<float>(loud * std::sin(2 * std::numbers::pi * kHz * t));
            }
            fn(block);
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  void Close() override {
    task_.request_stop();
    if (task_.joinable()) task_.join();
  }
  int Rate() const override { return kRate; }

 private:
  std::jthread task_;
};

inline CaptureFn toneCapture() {
  return [](const std::string&, SampleFn fn) -> Result<std::shared_ptr<AudioSource>> {
    return std::make_shared<Tone>(std::move(fn));
  };
}

}  // namespace glintry::engine::testing
