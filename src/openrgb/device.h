// An opened OpenRGB keyboard: the engine's keyboard output for OpenRGB.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "openrgb/client.h"
#include "openrgb/controller.h"
#include "rgb/colour.h"

namespace glintry::openrgb {

// Sets colours lazily in per-LED control and sends one whole frame per Flush; hands the keys back
// to the mode the keyboard had; follows its controller when the server renumbers its devices.
//
// Thread safety: the engine's sender calls Set/Flush while another thread may hand the keyboard
// back or close it, so every operation takes mu_. Close takes no lock of the device (it only ends
// the connection, which cuts short any write or wait in progress). Lock order: mu_, then the
// client's locks; watchMu_ is taken alone.
class Device : public rgb::LEDs, public rgb::Flusher {
 public:
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  // Stops the loss watchers without calling their functions.
  ~Device() override;

  // Stores the colour; nothing is sent before Flush. An LED outside the controller fails with
  // "openrgb: %s: no such LED %d".
  Status Set(int64_t led, rgb::Colour colour) override;
  // Sends every LED's colour in one packet when something changed.
  Status Flush() override;
  // Whether Set now only stores and TryFlush may send: the device is in direct mode and the
  // server's device list is unchanged since it was read. False while another call holds it.
  bool Quick() const;
  // Flush without any wait: false, with the colours kept for the next Flush, when another call
  // holds the device or its connection, the device isn't Quick, or the kernel still holds unsent
  // bytes of the connection.
  Result<bool> TryFlush();
  // Every LED in one colour, sent at once.
  Status SetAll(rgb::Colour colour);
  // Puts the keyboard back into the mode it had when it was opened.
  Status RestoreAll() override;
  // Calls fn once, on a thread of its own, when the connection is lost; never after Close.
  void OnLost(std::function<void(const Error&)> fn);
  // Ends the connection without handing the colours back. Safe from any thread, the loss
  // function included.
  Status Close();

  // A copy of the controller as opened (with its current index).
  openrgb::Controller Controller() const;
  Result<std::string> Keyboard() const;
  // The LED's name; empty outside the controller's LEDs.
  std::string Name(int64_t led) const;
  Result<std::optional<Grid>> Map() const;

 private:
  friend class Client;
  Device(std::shared_ptr<Client> c, openrgb::Controller ctl);

  // These run with mu_ held.
  Status enterDirect();
  Result<bool> follow();
  Status flushLocked();

  std::shared_ptr<Client> c_;
  mutable std::mutex mu_;
  openrgb::Controller ctl_;
  bool direct_ = false;
  bool gone_ = false;
  std::vector<rgb::Colour> buf_;
  bool dirty_ = false;

  std::mutex watchMu_;
  std::vector<std::jthread> watchers_;
};

}  // namespace glintry::openrgb
