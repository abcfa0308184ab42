// A private PulseAudio daemon for tests: its own runtime folder, null sinks to play into, and
// their monitors to capture from. Works as root without --system.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace glintry::testing {

class PulseDaemon {
 public:
  // A null sink: what is played into it comes out of its monitor source.
  struct Sink {
    std::string name;         // e.g. "glintry_test"; its monitor is "<name>.monitor"
    std::string description;  // e.g. "BlackHole 2ch"; its monitor reads "Monitor of <description>"
  };

  // Starts a daemon with `sinks` (the first becomes the default output), waiting until it
  // accepts clients. Fails with the reason and the daemon's log when it can't start; tests
  // skip on that failure.
  static Result<std::unique_ptr<PulseDaemon>> Start(std::vector<Sink> sinks = {
                                                        {"glintry_test", "Null Output"}});

  // Stops the daemon, removes its folder, and gives PULSE_SERVER back its earlier value.
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // The address clients use: "unix:<folder>/native".
  const std::string& Server() const { return server_; }

  // Makes the PulseAudio clients of this process (those connecting to the default server) use
  // this daemon, until it is destroyed.
  void Use();

  // Plays interleaved stereo samples at `rate` into `sink` and waits until they were played.
  Status Play(const std::string& sink, std::span<const float> stereo, int rate) const;

  // The daemon's log so far.
  std::string Log() const;

 private:
  PulseDaemon() = default;

  std::string folder_;
  std::string server_;
  pid_t pid_ = -1;
  bool used_ = false;
  std::optional<std::string> oldServer_;
};

// Interleaved stereo: `seconds` of a sine of `hz` at `amplitude` on the left and
// `rightAmplitude` times it on the right.
std::vector<float> StereoTone(double hz, int rate, double seconds, float amplitude, float rightAmplitude);

// The amplitude of the `hz` component of `samples` (Goertzel); a pure sine of amplitude a gives a.
double ToneAmplitude(std::span<const float> samples, double hz, int rate);

}  // namespace glintry::testing
