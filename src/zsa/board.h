// A ZSA keyboard over its raw-HID interface: LED colours out, key presses and loss in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "rgb/colour.h"

namespace glintry::zsa {

inline constexpr uint16_t kVendorID = 0x3297;
inline constexpr uint16_t kUsagePage = 0xFF60;
inline constexpr uint16_t kUsage = 0x61;
inline constexpr size_t kPacket = 32;     // bytes of an input report
inline constexpr size_t kReport = 33;     // bytes of an output report: report id 0, command, 31 parameters
inline constexpr size_t kBatch = 7;       // LEDs per batch command
inline constexpr uint8_t kBatchFrom = 6;  // first protocol version that takes batches
inline constexpr auto kProbe = std::chrono::milliseconds(300);  // wait for the protocol version
// LED numbers travel as one byte; larger or negative numbers would reach another LED.
inline constexpr int64_t kLEDLimit = 256;

inline constexpr uint8_t kCmdPairingInit = 1;
inline constexpr uint8_t kCmdRGBControl = 5;
inline constexpr uint8_t kCmdSetRGBLED = 6;
inline constexpr uint8_t kCmdSetRGBLEDs = 13;
inline constexpr uint8_t kCmdProtocolVersion = 254;
inline constexpr uint8_t kEvtKeyDown = 6;
inline constexpr uint8_t kEvtKeyUp = 7;
inline constexpr uint8_t kEvtProtocolVersion = 254;

// "the keyboard was handed back to its layout": every write after Release.
const Error& ErrReleased();
// End of stream: what a stream's Read returns once it was closed.
const Error& ErrClosed();

// The byte stream a board talks through (the raw-HID interface, or a fake in tests).
// Read, Write and Close may be called from different threads at once.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads one input report into `into`, waiting at most `timeout`. Returns the byte count, 0 when
  // nothing came in time; ErrClosed once the stream was closed; any other error when it broke.
  virtual Result<size_t> Read(std::span<uint8_t> into, std::chrono::milliseconds timeout) = 0;
  // Writes one output report whole.
  virtual Result<size_t> Write(std::span<const uint8_t> report) = 0;
  // Ends the stream; a second call succeeds without doing anything.
  virtual Status Close() = 0;
};

class Board final : public rgb::LEDs, public rgb::Flusher {
 public:
  using KeyFn = std::function<void(int row, int column, bool down)>;
  using LostFn = std::function<void(const Error&)>;

  // Closes the board (see Close). May be run on the reader thread (from a loss callback).
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Below protocol 6 sends the LED at once; from 6 on queues it until Flush, a repeated LED
  // keeping its first place. An LED outside 0 to 255 is skipped (nothing sent, no error): the
  // report carries one byte, and the low byte of such a number names another LED.
  Status Set(int64_t led, rgb::Colour colour) override;
  // Sends the queued LEDs in batches of 7; nothing when nothing is queued.
  Status Flush() override;
  // Drops the queue and hands the LEDs back to the keyboard's layout; later Sets light again.
  Status RestoreAll() override;
  // Hands the LEDs back for good: every later write fails with ErrReleased.
  Status Release();
  // The key callback, run on the reader thread; a throw inside it is logged and ignored.
  void OnKey(KeyFn fn);
  // The loss callback: run once, on the reader thread, when the stream breaks without Close;
  // when the loss already happened, run at once on a thread of its own.
  void OnLost(LostFn fn);
  // Ends the board; never reported as a loss. Safe from any thread, the reader included.
  Status Close();

  const std::string& Name() const { return name_; }
  int Protocol() const { return version_; }
  bool Batches() const { return version_ >= kBatchFrom; }

 private:
  struct State;
  friend Result<std::unique_ptr<Board>> New(std::unique_ptr<Stream> dev, std::string name);

  Board(std::shared_ptr<State> state, std::string name);

  std::shared_ptr<State> state_;  // shared with the reader thread, which may outlive the Board
  std::string name_;
  uint8_t version_ = 0;  // set by New before the board is handed out
  std::jthread reader_;
  std::thread::id readerId_;
  std::stop_source stop_;
  std::mutex joinMu_;  // two Close calls must not join the reader at once
};

// Wraps an opened interface: starts the reader, pairs, and waits up to kProbe for the protocol
// version (none: version 0, one LED a report). Fails only when a write fails.
Result<std::unique_ptr<Board>> New(std::unique_ptr<Stream> dev, std::string name);

// Finds the first ZSA keyboard's raw-HID interface and opens it.
Result<std::unique_ptr<Board>> Open();

// The LED under a switch-matrix position of the moonlander or the voyager.
std::optional<int> LED(std::string_view board, int row, int column);

}  // namespace glintry::zsa
