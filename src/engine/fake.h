// The simulated keyboard and the silent audio source: the engine without any device.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "engine/devices.h"

namespace glintry::engine {

// A keyboard that records which LEDs the engine has lit and how often it was opened and closed.
class Fake : public Keyboard {
 public:
  explicit Fake(std::string name) : name_(std::move(name)) {}

  // Black removes the LED from Lit. Never fails.
  Status Set(int64_t led, rgb::Colour c) override;
  Status RestoreAll() override;
  Status Close() override;

  const std::string& Name() const { return name_; }
  // A copy of the lit LEDs.
  std::map<int64_t, rgb::Colour> Lit() const;
  // How often the engine's search opened it, and whether it was closed since.
  std::pair<int, bool> Opened() const;
  // Counts one more opening (the engine's search).
  void Open();

 private:
  const std::string name_;
  mutable std::mutex mu_;  // guards the fields below
  std::map<int64_t, rgb::Colour> lit_;
  int opened_ = 0;
  bool closed_ = false;
};

// An audio source that delivers nothing, at 48000 samples a second.
class Silence : public AudioSource {
 public:
  static constexpr int kRate = 48000;
  void Close() override {}
  int Rate() const override { return kRate; }
};

}  // namespace glintry::engine
