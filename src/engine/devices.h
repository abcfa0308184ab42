// What the engine needs of a keyboard and of an audio source, and the null output it writes to
// while no keyboard is connected.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "rgb/colour.h"

namespace glintry::engine {

// A connected keyboard: an output the engine can close. The abilities below are optional; the
// engine asks for each with a dynamic_cast.
class Keyboard : public rgb::LEDs {
 public:
  virtual Status Close() = 0;
};

// Reports key presses by switch-matrix position.
class KeyReporter {
 public:
  virtual ~KeyReporter() = default;
  virtual void OnKey(std::function<void(int row, int col, bool down)> fn) = 0;
};

// Reports, once, that the keyboard was lost.
class LossReporter {
 public:
  virtual ~LossReporter() = default;
  virtual void OnLost(std::function<void(Error)> fn) = 0;
};

// Hands the keyboard back when it is dropped, in place of RestoreAll.
class Releaser {
 public:
  virtual ~Releaser() = default;
  virtual Status Release() = 0;
};

// Sets every LED at once.
class AllSetter {
 public:
  virtual ~AllSetter() = default;
  virtual Status SetAll(rgb::Colour c) = 0;
};

// Takes a frame without waiting, so that the frame loop may write it itself instead of waking
// the sender: while Quick holds, Set only stores; TryFlush sends what was stored, or says false
// (keeping it for the next Flush) when sending would wait.
class QuickFlusher {
 public:
  virtual ~QuickFlusher() = default;
  virtual bool Quick() = 0;
  virtual Result<bool> TryFlush() = 0;
};

// A running audio capture.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void Close() = 0;
  virtual int Rate() const = 0;
  // Passes on what has arrived since the last call, on the caller's thread; the frame loop calls
  // it once a frame. A source that delivers from a thread of its own does nothing here.
  virtual void Drain() {}
};

// The output that frames go to while no keyboard is connected: it does nothing and never fails.
class Nobody : public rgb::LEDs {
 public:
  Status RestoreAll() override { return {}; }
  Status Set(int64_t, rgb::Colour) override { return {}; }
};

std::shared_ptr<rgb::LEDs> nobody();

// Receives captured mono samples; the list is valid only during the call.
using SampleFn = std::function<void(std::span<const float>)>;
// Opens an audio source for a device name (empty: the system output).
using CaptureFn = std::function<Result<std::shared_ptr<AudioSource>>(const std::string& device, SampleFn fn)>;

}  // namespace glintry::engine
