// Audio capture: what the computer plays, or a named input, as mono float samples to a callback.
// The platform backend (PulseAudio's protocol on Linux, served by PulseAudio or PipeWire) sits
// behind Source; the pure parts (mixing, device choice) are here for every backend.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace glintry::capture {

inline constexpr int kRate = 48000;  // asked of every source; the sound server converts
inline constexpr int kChannels = 2;
// The sound server sends samples about this often; at 25 ms a beat still reaches the keys within
// a frame or two at 60 frames a second.
inline constexpr auto kFragment = std::chrono::milliseconds(25);
// Longest a Start or Devices call waits for the sound server before giving up.
inline constexpr auto kAnswerWait = std::chrono::seconds(5);
inline constexpr size_t kMonoCapacity = 4096;  // the mono list's first size; grows when needed

// Receives mono samples in time order, on the thread that calls Drain. The list is valid only
// during the call: its memory is reused.
using SampleFn = std::function<void(std::span<const float> mono)>;

// A running capture. It has no thread of its own: the samples wait at the sound server until the
// owner drains them, about once a frame, so nothing wakes between frames just to pass them on.
// Drain and Close may be called from any thread; they never run at the same time.
class Source {
 public:
  virtual ~Source() = default;
  // Samples per second of what the callback receives.
  virtual int Rate() const = 0;
  // Hands everything the sound server has sent since the last call to the callback, without
  // waiting for more. Does nothing once closed. Not from the callback.
  virtual void Drain() = 0;
  // Stops the capture and frees what it holds; safe to call twice. Not from the callback.
  virtual void Close() = 0;
};

// An empty `device` captures the system output (the monitor of the default output); any other
// name captures from the first input whose description or name contains it, ignoring case.
Result<std::unique_ptr<Source>> Start(std::string_view device, SampleFn fn);

// The names of the inputs (monitors of outputs included), in the sound server's order.
Result<std::vector<std::string>> Devices();

// The sound server's name and version as it reports itself ("PulseAudio (on PipeWire 1.0.5)
// 15.0.0"), asked within `wait`.
Result<std::string> Server(std::chrono::milliseconds wait);

// One input as the sound server lists it.
struct DeviceInfo {
  std::string name;         // the server's id, e.g. "alsa_input.usb-...analog-stereo"
  std::string description;  // what people read, e.g. "BlackHole 2ch"
};

// The first input whose description or name, lower-cased, contains `want` lower-cased.
std::optional<size_t> FindDevice(std::span<const DeviceInfo> devices, std::string_view want);

// Replaces `mono` with one sample per stereo frame of `interleaved`: (left + right) × 0.5.
// Keeps the memory of `mono`; an odd last value (half a frame) is left out.
void MixToMono(std::span<const float> interleaved, std::vector<float>& mono);

}  // namespace glintry::capture
