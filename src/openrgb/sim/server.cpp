// The simulator's server: accepts on 127.0.0.1, one thread per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "openrgb/sim/sim.h"

namespace glintry::openrgb::sim {
namespace {

// Plays an OpenRGB server over loopback TCP. An accepting thread hands each connection to a thread
// of its own, which reads a packet, applies it to the devices, records it, and then sends an
// answer or acts out the chosen fault. Devices, recorded packets, connections and the fault are
// shared under mu_, and cv_ wakes those waiting for a change in them. Stop must end the accepting
// thread before it collects the connection threads, so that no new one can appear.
constexpr int kBacklog = 16;

// Repeats recv until n bytes are in, as a stream may deliver them in pieces. False means the peer
// closed or an error occurred. With n of 0 it succeeds without reading, which suits packets that
// have no data.
bool readFull(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

// Owns the socket and closes it when the last shared pointer goes. SendRaw keeps its own pointers
// while sending, so the descriptor's number can't be reused under it.
struct Server::Conn {
  Conn(int id, int fd) : id(id), fd(fd) {}
  ~Conn() { ::close(fd); }

  bool send(const Bytes& b) {
    // Answers and SendRaw come from different threads; holding the lock for the whole buffer keeps
    // their packets from mixing.
    std::lock_guard lock(wmu);
    size_t off = 0;
    while (off < b.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the process.
      ssize_t k = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      off += static_cast<size_t>(k);
    }
    return true;
  }
  // Shutting down wakes a thread blocked in recv or send but leaves the descriptor open until the
  // destructor.
  void hangUp() { ::shutdown(fd, SHUT_RDWR); }

  const int id;
  const int fd;
  std::mutex wmu;
  uint32_t version = 0;  // agreed on this connection; only its own thread touches it
};

std::optional<Fault> ParseFault(std::string_view s) {
  static const std::pair<std::string_view, Fault> names[] = {
      {"none", Fault::kNone},
      {"stall", Fault::kStall},
      {"stop-reading", Fault::kStopReading},
      {"close-mid-packet", Fault::kCloseMidPacket},
      {"bad-length", Fault::kBadLength},
      {"bad-magic", Fault::kBadMagic},
      {"hang-up", Fault::kHangUp},
  };
  for (const auto& [name, f] : names) {
    if (name == s) return f;
  }
  return std::nullopt;
}

Result<std::unique_ptr<Server>> Server::Start(std::vector<DeviceSpec> devices, Options opts) {
  std::unique_ptr<Server> s(new Server());
  s->opts_ = opts;
  s->devices_ = std::move(devices);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(Errorf("openrgb-sim: socket: %s", std::strerror(errno)));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listening, so that accepted connections start with it.
  if (opts.receiveBuffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &opts.receiveBuffer, sizeof opts.receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(opts.port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kBacklog) != 0) {
    // Saved first, because close may change errno.
    int e = errno;
    ::close(fd);
    return Fail(Errorf("openrgb-sim: listen on 127.0.0.1:%d: %s", opts.port, std::strerror(e)));
  }
  socklen_t len = sizeof addr;
  // With port 0 the kernel picks a free port, so the real one is read back.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  s->listenFd_ = fd;
  s->port_ = ntohs(addr.sin_port);
  // Started last, since the loop uses listenFd_. The raw pointer holds because the destructor
  // joins this thread through Stop.
  s->acceptor_ = std::jthread([srv = s.get()] { srv->acceptLoop(); });
  return s;
}

Server::~Server() { Stop(); }

std::string Server::Addr() const { return "127.0.0.1:" + std::to_string(port_); }

void Server::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // Stop shut the socket down
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu_);
    // Checked under the lock that also covers adding to conns_: a connection is either listed in
    // time for Stop to hang it up or closed here.
    if (stopping_) {
      ::close(fd);
      return;
    }
    auto c = std::make_shared<Conn>(++nextConn_, fd);
    conns_.push_back(c);
    threads_.emplace_back([this, c] { serve(c); });
    cv_.notify_all();
  }
}

void Server::serve(std::shared_ptr<Conn> c) {
  for (;;) {
    uint8_t head[kHeaderSize];
    if (!readFull(c->fd, head, sizeof head)) break;
    if (!std::equal(kMagic.begin(), kMagic.end(), head)) break;
    Packet p{.conn = c->id, .dev = getU32(head + 4), .id = getU32(head + 8), .data = {}};
    uint32_t length = getU32(head + 12);
    // Checked before the resize, so a length field can't ask for more than maxPacket bytes.
    if (length > maxPacket) break;
    p.data.resize(length);
    if (!readFull(c->fd, p.data.data(), length)) break;

    // Applied before it is recorded, so whoever sees the packet sees its effect.
    apply(p);
    std::function<void(const Packet&)> recorder;
    std::function<std::optional<Bytes>(const Packet&)> replier;
    {
      std::lock_guard lock(mu_);
      bytesReceived_ += kHeaderSize + p.data.size();
      if (opts_.keep) received_.push_back(p);
      // The callbacks are copied and then called without mu_, so they can use the server's own
      // methods.
      recorder = recorder_;
      replier = replier_;
    }
    cv_.notify_all();
    if (recorder) recorder(p);
    if (p.id == requestProtocolVersion && opts_.protocol) {
      uint32_t theirs = p.data.size() >= 4 ? getU32(p.data.data()) : 0;
      // The lowest of the three wins: a client offering 1 to a server set to 0 gets 0. Without a
      // protocol option the version stays 0.
      c->version = std::min({theirs, *opts_.protocol, protocolVersion});
    }
    std::optional<Bytes> custom;
    if (replier) custom = replier(p);
    // A replier's bytes replace the normal answer, and an empty buffer from it means nothing is
    // sent.
    Bytes answer = custom ? std::move(*custom) : Answer(p, c->version);

    Fault f = Fault::kNone;
    {
      std::unique_lock lock(mu_);
      // This fault counts down on every packet, the others only on packets that have an answer.
      // With a count of 2, two pass normally and the fault applies from the third on, until
      // Misbehave changes it.
      if (fault_ == Fault::kStopReading) {
        if (faultAfter_ > 0) {
          --faultAfter_;
        } else {
          // While this thread waits it reads nothing, so the client's data piles up in the socket
          // buffers. Once the fault is lifted, the held answer is sent as usual.
          cv_.wait(lock, [&] { return stopping_ || fault_ != Fault::kStopReading; });
          if (stopping_) break;
        }
      } else if (!answer.empty() && fault_ != Fault::kNone) {
        if (faultAfter_ > 0) {
          --faultAfter_;
        } else {
          f = fault_;
        }
      }
    }
    bool ok = true;
    switch (f) {
      case Fault::kNone:
      case Fault::kStopReading:
        if (!answer.empty()) ok = c->send(answer);
        break;
      case Fault::kStall:
        break;
      case Fault::kCloseMidPacket:
        // Keeps the header and half of the data: a controller count answer of 20 bytes is cut to
        // 18, while its header still announces 4 bytes of data.
        answer.resize(kHeaderSize + (answer.size() - kHeaderSize) / 2);
        c->send(answer);
        ok = false;
        break;
      case Fault::kBadLength: {
        Bytes head(kMagic.begin(), kMagic.end());
        putU32(head, p.dev);
        putU32(head, p.id);
        // One more than the reader's limit, sent as a header without data; the connection stays
        // open.
        putU32(head, maxPacket + 1);
        c->send(head);
        break;
      }
      case Fault::kBadMagic:
        answer[3] = 'X';
        c->send(answer);
        break;
      case Fault::kHangUp:
        ok = false;
        break;
    }
    if (!ok) break;
  }
  c->hangUp();
  std::lock_guard lock(mu_);
  std::erase(conns_, c);
  cv_.notify_all();
}

// Carries out the packets that change a device; unknown ids and device numbers are ignored.
void Server::apply(const Packet& p) {
  std::lock_guard lock(mu_);
  if (p.dev >= devices_.size()) return;
  DeviceSpec& d = devices_[p.dev];
  switch (p.id) {
    case updateLEDs: {
      if (p.data.size() < 6) return;
      size_t n = getU16(p.data.data() + 4);
      // The LED count must fit the data that arrived: 2 LEDs need 6 + 8 = 14 bytes, and a shorter
      // packet changes nothing.
      if (6 + 4 * n > p.data.size()) return;
      for (size_t i = 0; i < n && i < d.colours.size(); ++i) {
        const uint8_t* c = p.data.data() + 6 + 4 * i;
        d.colours[i] = rgb::Colour{c[0], c[1], c[2]};
      }
      return;
    }
    case setCustomMode:
      for (size_t i = 0; i < d.modes.size(); ++i) {
        if (d.modes[i].flags & flagPerLED) {
          d.activeMode = static_cast<int32_t>(i);
          return;
        }
      }
      return;
    case updateMode:
      // Only the mode's index is used; the record after it isn't written back into the device.
      if (p.data.size() >= 8 && getU32(p.data.data() + 4) < d.modes.size()) {
        d.activeMode = static_cast<int32_t>(getU32(p.data.data() + 4));
      }
      return;
    default:
      return;
  }
}

// Builds the normal answer to a request. An empty result means there is none, as for the packets
// that only change a device.
Bytes Server::Answer(const Packet& p, uint32_t version) const {
  std::lock_guard lock(mu_);
  Bytes data;
  switch (p.id) {
    case requestControllerCount:
      putU32(data, static_cast<uint32_t>(devices_.size()));
      break;
    case requestControllerData: {
      if (p.dev >= devices_.size()) return {};
      uint32_t asked = p.data.size() >= 4 ? getU32(p.data.data()) : 0;
      // The block follows the version named in the request, but never goes above the one agreed on
      // this connection.
      data = Encode(devices_[p.dev], std::min({asked, version, protocolVersion}));
      break;
    }
    case requestProtocolVersion:
      // Without the option the version request gets no answer.
      if (!opts_.protocol) return {};
      putU32(data, *opts_.protocol);
      break;
    default:
      return {};
  }
  return encodePacket(p.dev, p.id, data);
}

std::vector<Packet> Server::Received() const {
  std::lock_guard lock(mu_);
  return received_;
}

// Counts the recorded packets, so it needs the keep option, and ClearReceived starts the count
// again.
bool Server::WaitReceived(size_t n, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, wait, [&] { return received_.size() >= n; });
}

uint64_t Server::BytesReceived() const {
  std::lock_guard lock(mu_);
  return bytesReceived_;
}

void Server::ClearReceived() {
  std::lock_guard lock(mu_);
  received_.clear();
}

void Server::SetRecorder(std::function<void(const Packet&)> fn) {
  std::lock_guard lock(mu_);
  recorder_ = std::move(fn);
}

void Server::SetReplier(std::function<std::optional<Bytes>(const Packet&)> fn) {
  std::lock_guard lock(mu_);
  replier_ = std::move(fn);
}

std::vector<DeviceSpec> Server::Devices() const {
  std::lock_guard lock(mu_);
  return devices_;
}

void Server::SetDevices(std::vector<DeviceSpec> devices, bool notify) {
  {
    std::lock_guard lock(mu_);
    devices_ = std::move(devices);
  }
  // Called after the lock is released, because SendRaw locks mu_ itself.
  if (notify) Notify();
}

void Server::Notify() { SendRaw(encodePacket(0, deviceListUpdated, {})); }

void Server::SendRaw(const Bytes& bytes) {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mu_);
    // Copied so that a send blocked by a client that doesn't read doesn't hold mu_.
    conns = conns_;
  }
  for (auto& c : conns) c->send(bytes);
}

void Server::Misbehave(Fault f, int after) {
  {
    std::lock_guard lock(mu_);
    fault_ = f;
    faultAfter_ = after;
  }
  // Wakes connection threads held by kStopReading, so that they see the new fault.
  cv_.notify_all();
}

int Server::Connections() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(conns_.size());
}

bool Server::WaitConnections(int n, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mu_);
  // Waits for exactly n, so it also serves to wait for connections to go away, with n of 0 for all
  // of them.
  return cv_.wait_for(lock, wait, [&] { return static_cast<int>(conns_.size()) == n; });
}

void Server::HangUpAll() {
  std::lock_guard lock(mu_);
  for (auto& c : conns_) c->hangUp();
}

void Server::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    for (auto& c : conns_) c->hangUp();
  }
  cv_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  // The shutdown above makes accept fail and ends the loop; the descriptor is closed only after
  // this join, when the loop no longer uses it.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listenFd_);
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mu_);
    // Joined outside the lock, since each connection thread takes mu_ to remove itself from conns_
    // before it ends.
    threads.swap(threads_);
  }
  threads.clear();  // joins
}

}  // namespace glintry::openrgb::sim
