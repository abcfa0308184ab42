// A connection to an OpenRGB SDK server: framing, the protocol-version exchange, one reader thread
// handing answers to the one waiting request, the controller listing and the choice of keyboard.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "openrgb/controller.h"
#include "openrgb/protocol.h"

namespace glintry::openrgb {

class Device;

// A request's wait ran out.
inline const Error errNoReply = Error::Sentinel("openrgb: no reply");
// The server ended the stream between packets, or inside one.
inline const Error ErrEOF = Error::Sentinel("EOF");
inline const Error ErrUnexpectedEOF = Error::Sentinel("unexpected EOF");
// An LED number outside the controller's LEDs.
inline const Error ErrNoLED = Error::Sentinel("no such LED");

// Giving up on the TCP connection.
inline constexpr auto kConnectWait = std::chrono::milliseconds(3000);
// Waiting for the answer to the protocol-version request; older servers never answer it.
inline constexpr auto kVersionWait = std::chrono::milliseconds(1000);
// Waiting for the answer to a controller count or data request.
inline constexpr auto timeout = std::chrono::milliseconds(5000);
// Writing one packet: a server that stops reading must not hold the connection's lock forever.
inline constexpr auto kWriteWait = std::chrono::milliseconds(5000);
// The whole controller listing: a server that answers each device just inside the reply wait must
// not hold the caller for minutes.
inline constexpr auto kListWait = std::chrono::milliseconds(15000);
// The controller data of one listing, every device's together.
inline constexpr size_t kMaxListing = 64 * 1024 * 1024;
// Packets the kernel may hold unsent (counted in the largest packet sent so far) before the
// server counts as no longer reading; the write wait then runs until the backlog drains.
inline constexpr size_t kBacklogPackets = 4;

// How long the client waits. Tests shorten them.
struct Waits {
  std::chrono::milliseconds connect = kConnectWait;
  std::chrono::milliseconds version = kVersionWait;
  std::chrono::milliseconds reply = timeout;
  std::chrono::milliseconds write = kWriteWait;
  std::chrono::milliseconds listing = kListWait;
};

class Client {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Closes the connection (without it counting as asked for) and waits for the reader.
  ~Client();

  // Ends the connection on purpose: a device's OnLost does not report it. Repeated calls succeed.
  Status Close();
  // The agreed protocol version, 0 or 1.
  uint32_t Version() const;
  // Every controller the server reports, in index order, within the listing wait and kMaxListing
  // bytes of controller data.
  Result<std::vector<Controller>> Controllers();
  // The controller whose name contains `name` (any letter case), or with an empty name the first
  // keyboard or keypad, as a Device that shares this client.
  Result<std::shared_ptr<Device>> Open(std::string_view name);

  struct State;

 private:
  friend Result<std::shared_ptr<Client>> Dial(std::string_view addr, const Waits& waits);
  friend class Device;
  friend struct ClientTestPeer;  // tests look at the reply queue

  explicit Client(std::shared_ptr<State> st);

  Result<Bytes> request(uint32_t dev, uint32_t id, std::span<const uint8_t> data,
                        std::chrono::milliseconds wait);
  Status send(uint32_t dev, uint32_t id, std::span<const uint8_t> data);
  // send, only when nobody holds the connection and the kernel has sent everything written
  // before; false, with nothing written, otherwise.
  Result<bool> trySend(uint32_t dev, uint32_t id, std::span<const uint8_t> data);

  std::weak_ptr<Client> self_;
  // Shared with the reader thread and the devices' loss watchers, so neither depends on the
  // lifetime of this object.
  std::shared_ptr<State> st_;
  std::jthread reader_;
};

// Connects to addr ("host:port"), agrees the protocol version and names the client.
Result<std::shared_ptr<Client>> Dial(std::string_view addr, const Waits& waits = Waits{});

}  // namespace glintry::openrgb
