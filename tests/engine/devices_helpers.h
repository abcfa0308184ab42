// Shared pieces of the device tests: polling waits, scripted ZSA boards and a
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
#include "support/engine_fakes.h"
#include "support/log_lines.h"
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

using fakes::Recorder;
using log::Lines;
using log::LogTo;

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
