// A loopback OpenRGB SDK server for tests and demos: simulated devices behind the server side of
// protocol versions 0 and 1, a record of every packet received, and faults on request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "openrgb/controller.h"
#include "openrgb/protocol.h"
#include "rgb/colour.h"

namespace glintry::openrgb::sim {

struct ModeSpec {
  std::string name;
  int32_t value = 0;
  uint32_t flags = 0;
  uint32_t speedMin = 0, speedMax = 0, coloursMin = 0, coloursMax = 0, speed = 0;
  uint32_t direction = 0;
  uint32_t colourMode = 0;
  std::vector<rgb::Colour> colours;
};

struct ZoneSpec {
  std::string name;
  int32_t type = 0;
  uint32_t count = 0;
  // Zone-local LED indices per key position, -1 for none; rows may differ in length (padded
  // with -1). Empty: the zone has no matrix.
  Grid matrix;
};

struct DeviceSpec {
  int32_t type = TypeKeyboard;
  std::string name;
  std::string vendor;
  std::string description;
  std::string version;
  std::string serial;
  std::string location;
  std::vector<ModeSpec> modes;
  int32_t activeMode = 0;
  std::vector<ZoneSpec> zones;
  std::vector<std::string> leds;
  std::vector<rgb::Colour> colours;  // as long as leds
};

// The controller data block of a device as a server of protocol `version` sends it.
Bytes Encode(const DeviceSpec& d, uint32_t version);

// The modes every simulated device offers: 0 "Direct" (per-LED), 1 "Static", 2 "Rainbow Wave".
std::vector<ModeSpec> DefaultModes();
inline constexpr int32_t kModeDirect = 0;
inline constexpr int32_t kModeStatic = 1;
inline constexpr int32_t kModeWave = 2;

// A keyboard with one matrix zone "Keyboard" holding every LED, in mode "Static".
DeviceSpec Keyboard(std::string name, std::vector<std::string> leds, Grid matrix);
// A full-size 104-key keyboard with key names such as "Key: Escape" on a 6 x 21 matrix.
DeviceSpec Keyboard104(std::string name);
// A device without a matrix: `leds` LEDs named "LED 1", "LED 2", ...
DeviceSpec Plain(int32_t type, std::string name, uint32_t leds);

// One packet the server received.
struct Packet {
  int conn = 0;  // which connection, from 1 in accept order
  uint32_t dev = 0;
  uint32_t id = 0;
  Bytes data;
  // The packet as it was on the wire.
  Bytes Wire() const { return encodePacket(dev, id, data); }
};

// What the server does to an answer when told to misbehave.
enum class Fault {
  kNone,
  kStall,           // reads on but answers nothing
  kStopReading,     // stops reading the connection (the client's writes back up)
  kCloseMidPacket,  // sends the header and half the data, then hangs up
  kBadLength,       // sends a header whose length is above the largest packet
  kBadMagic,        // sends the answer with a wrong magic
  kHangUp,          // hangs up instead of answering
};
// "stall", "stop-reading", "close-mid-packet", "bad-length", "bad-magic", "hang-up".
std::optional<Fault> ParseFault(std::string_view s);

class Server {
 public:
  struct Options {
    // 0 for a free port.
    uint16_t port = 0;
    // The version answered to the protocol-version request; none: the request goes unanswered, as
    // servers older than it do.
    std::optional<uint32_t> protocol = protocolVersion;
    // Keep every packet for Received; off for long runs that only count bytes.
    bool keep = true;
    // The kernel's receive buffer of each connection in bytes (0: the system's). A small one
    // makes a server that stops reading close its window after a few packets.
    int receiveBuffer = 0;
  };

  // Listens on 127.0.0.1 only.
  static Result<std::unique_ptr<Server>> Start(std::vector<DeviceSpec> devices, Options opts);
  static Result<std::unique_ptr<Server>> Start(std::vector<DeviceSpec> devices) {
    return Start(std::move(devices), Options{});
  }
  ~Server();

  uint16_t Port() const { return port_; }
  std::string Addr() const;

  // Every packet received so far, over all connections, in arrival order.
  std::vector<Packet> Received() const;
  // Waits until at least n packets have arrived; false when the wait ran out.
  bool WaitReceived(size_t n, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
  void ClearReceived();
  // Bytes received over all connections, headers included, whether kept or not.
  uint64_t BytesReceived() const;
  // Called on a connection's thread for every packet received (after it is recorded).
  void SetRecorder(std::function<void(const Packet&)> fn);
  // When set, every packet received goes to fn first; bytes it returns are sent as they are in
  // place of the normal answer (empty: no answer). Nothing: normal handling.
  void SetReplier(std::function<std::optional<Bytes>(const Packet&)> fn);
  // The normal answer to a packet (empty for packets without one) under protocol `version`.
  Bytes Answer(const Packet& p, uint32_t version) const;

  // The devices now, with the colours and modes the clients set.
  std::vector<DeviceSpec> Devices() const;
  // Replaces the device list; with notify, tells every client (packet 100).
  void SetDevices(std::vector<DeviceSpec> devices, bool notify);
  // Sends packet 100 to every client.
  void Notify();
  // Sends bytes as they are to every client.
  void SendRaw(const Bytes& bytes);

  // Misbehaves on every answer after the next `after` ones; kNone behaves again.
  void Misbehave(Fault f, int after = 0);

  // Connections open now; waits until exactly n are open.
  int Connections() const;
  bool WaitConnections(int n, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
  // Hangs up on every client and keeps listening.
  void HangUpAll();
  // Stops listening, hangs up and waits for every thread. Also done by the destructor.
  void Stop();

 private:
  struct Conn;
  Server() = default;
  void acceptLoop();
  void serve(std::shared_ptr<Conn> c);
  void apply(const Packet& p);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  Options opts_;

  mutable std::mutex mu_;  // guards everything below; never held while writing to a socket
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<DeviceSpec> devices_;
  std::vector<Packet> received_;
  uint64_t bytesReceived_ = 0;
  std::vector<std::shared_ptr<Conn>> conns_;
  int nextConn_ = 0;
  Fault fault_ = Fault::kNone;
  int faultAfter_ = 0;
  std::function<void(const Packet&)> recorder_;
  std::function<std::optional<Bytes>(const Packet&)> replier_;
  std::vector<std::jthread> threads_;
  std::jthread acceptor_;
};

}  // namespace glintry::openrgb::sim
