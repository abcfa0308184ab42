// The OpenRGB SDK client: TCP connection, reader thread, requests and the controller listing.
#include "openrgb/client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "base/log.h"
#include "base/unicode.h"
#include "openrgb/client_state.h"
#include "openrgb/device.h"
#include "openrgb/socket.h"

namespace glintry::openrgb {
namespace {

using std::chrono::steady_clock;

// The reader's buffer.
constexpr size_t kReadBuffer = 4096;
// Data of a large packet is taken in steps of this size, so memory follows what really arrives.
constexpr size_t kGrowStep = 64 * 1024;

// How often a writer looks at the backlog while it waits for it to drain: nothing wakes a waiter
// when the peer takes bytes but the buffer still has room.
constexpr auto kBacklogPoll = std::chrono::milliseconds(5);

// One address of the list: a socket connected within the deadline, left blocking, with
// TCP_NODELAY since every packet is a whole frame that should leave at once.
Result<posix::Fd> connectTo(const addrinfo& ai, steady_clock::time_point deadline) {
  posix::Fd fd = TRY(net::Socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol));
  TRY_VOID(net::SetNonBlocking(fd.get(), true));
  if (!TRY(net::Connect(fd.get(), ai.ai_addr, ai.ai_addrlen))) {
    if (!TRY(net::Wait(fd.get(), POLLOUT, deadline))) return Fail(Errorf("i/o timeout"));
    if (int err = TRY(net::PendingError(fd.get())); err != 0) return Fail(posix::SysError("connect", err));
  }
  TRY_VOID(net::SetNonBlocking(fd.get(), false));
  TRY_VOID(net::SetOption(fd.get(), IPPROTO_TCP, TCP_NODELAY, 1));
#ifdef SO_NOSIGPIPE
  TRY_VOID(net::SetOption(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, 1));
#endif
  return fd;
}

// Connects within the wait to the first address of addr that takes the connection.
Result<posix::Fd> connectTCP(std::string_view addr, std::chrono::milliseconds wait) {
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos) {
    return Fail(Errorf("dial tcp %s: address %s: missing port in address", addr, addr));
  }
  std::string host(addr.substr(0, colon));
  std::string port(addr.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list); rc != 0) {
    return Fail(Errorf("dial tcp: lookup %s: %s", addr, gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, freeaddrinfo);
  auto deadline = steady_clock::now() + wait;
  Error last = Errorf("no address");
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    auto fd = connectTo(*ai, deadline);
    if (fd) return fd;
    last = fd.error();
    // The deadline covers every address: once it passed, no other is tried.
    if (steady_clock::now() >= deadline) break;
  }
  return Fail(Errorf("dial tcp %s: %w", addr, last));
}

// Reads the connection through a small buffer.
class bufferedReader {
 public:
  explicit bufferedReader(int fd) : fd_(fd) {}

  // Exactly n bytes into out (appended). ErrEOF when the stream ends before the first byte,
  // ErrUnexpectedEOF when it ends inside.
  Status readFull(Bytes& out, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (pos_ == end_) {
        auto s = fill();
        if (!s) {
          if (got > 0 && s.error().Is(ErrEOF)) return Fail(ErrUnexpectedEOF);
          return s;
        }
      }
      size_t take = std::min(n - got, end_ - pos_);
      out.insert(out.end(), buf_ + pos_, buf_ + pos_ + take);
      pos_ += take;
      got += take;
    }
    return {};
  }

 private:
  Status fill() {
    size_t n = TRY(net::Recv(fd_, buf_, "read tcp"));
    if (n == 0) return Fail(ErrEOF);
    pos_ = 0;
    end_ = n;
    return {};
  }

  int fd_;
  uint8_t buf_[kReadBuffer];
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace

void Client::State::shutdown() {
  if (auto s = net::Shutdown(fd.get()); !s) log::Debugf("openrgb %s: %v", addr, s.error());
}

Status Client::State::write(uint32_t dev, uint32_t id, std::span<const uint8_t> data) {
  Bytes packet = encodePacket(dev, id, data);
  auto deadline = steady_clock::now() + waits.write;
  auto breakOff = [&](Error err) -> Status {
    {
      std::lock_guard lock(qmu);
      if (!broken) broken = err;
    }
    shutdown();
    return Fail(err);
  };
  auto closedErr = [&] { return Fail(Errorf("write tcp %s: use of closed network connection", addr)); };
  auto timedOut = [&] { return breakOff(Errorf("write tcp %s: i/o timeout", addr)); };

  largest = std::max(largest, packet.size());
  // On a connection already ended nothing drains: the send below fails at once instead.
  auto ended = [&] {
    std::lock_guard lock(qmu);
    return done || broken.has_value();
  };
  for (;;) {
    auto unsent = net::Unsent(fd.get());
    if (!unsent) return breakOff(Errorf("write tcp %s: %w", addr, unsent.error()));
    if (*unsent <= kBacklogPackets * largest || ended()) break;
    if (closed.load()) return closedErr();
    auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return timedOut();
    std::this_thread::sleep_for(std::min<steady_clock::duration>(left, kBacklogPoll));
  }
  std::span<const uint8_t> rest = packet;
  while (!rest.empty()) {
    auto n = net::Send(fd.get(), rest, "write tcp", addr);
    if (n && *n > 0) {
      rest = rest.subspan(*n);
      continue;
    }
    if (closed.load()) return closedErr();
    const int e = n ? EAGAIN : n.error().Code().value_or(0);
    if (e != EAGAIN && e != EWOULDBLOCK) return breakOff(n.error());
    auto waited = net::Wait(fd.get(), POLLOUT, deadline);
    if (!waited) return breakOff(Errorf("write tcp %s: %w", addr, waited.error()));
    if (!*waited) return timedOut();
  }
  return {};
}

void Client::State::read(std::stop_token) {
  bufferedReader in(fd.get());
  Error err;
  for (;;) {
    Bytes head;
    head.reserve(kHeaderSize);
    if (auto s = in.readFull(head, kHeaderSize); !s) {
      err = s.error();
      break;
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), head.begin())) {
      err = Errorf("openrgb: bad packet header");
      break;
    }
    uint32_t id = getU32(head.data() + 8);
    uint32_t length = getU32(head.data() + 12);
    if (length > maxPacket) {
      err = Errorf("openrgb: %d-byte packet is too big", length);
      break;
    }
    Bytes data;
    data.reserve(std::min<size_t>(length, kGrowStep));
    if (auto s = in.readFull(data, length); !s) {
      err = s.error();
      break;
    }
    if (id == deviceListUpdated) {
      changed.store(true);
      continue;
    }
    {
      std::lock_guard lock(qmu);
      if (replies.size() >= kReplyQueue) continue;  // nobody waits for it
      replies.push_back(reply{id, std::move(data)});
    }
    cv.notify_all();
  }
  {
    std::lock_guard lock(qmu);
    readErr = broken ? *broken : err;
    done = true;
  }
  log::Debugf("openrgb %s: reader ended: %v", addr, readErr);
  cv.notify_all();
}

Client::Client(std::shared_ptr<State> st) : st_(std::move(st)) {
  reader_ = std::jthread([st = st_](std::stop_token stop) { st->read(stop); });
}

Client::~Client() {
  st_->shutdown();
  // The reader never runs client code, but never join a thread from itself all the same.
  if (reader_.joinable() && reader_.get_id() == std::this_thread::get_id()) reader_.detach();
}

Status Client::Close() {
  st_->closed.store(true);
  st_->shutdown();
  return {};
}

uint32_t Client::Version() const { return st_->version; }

Result<Bytes> Client::request(uint32_t dev, uint32_t id, std::span<const uint8_t> data,
                              std::chrono::milliseconds wait) {
  std::lock_guard req(st_->mu);
  {
    std::lock_guard lock(st_->qmu);
    st_->replies.clear();  // late answers to earlier requests
  }
  TRY_VOID(st_->write(dev, id, data));
  auto deadline = steady_clock::now() + wait;
  std::unique_lock lock(st_->qmu);
  for (;;) {
    while (!st_->replies.empty()) {
      reply r = std::move(st_->replies.front());
      st_->replies.pop_front();
      if (r.id == id) return std::move(r.data);
    }
    if (st_->done) return Fail(st_->readErr);
    if (st_->cv.wait_until(lock, deadline) == std::cv_status::timeout && st_->replies.empty() && !st_->done) {
      return Fail(errNoReply);
    }
  }
}

Status Client::send(uint32_t dev, uint32_t id, std::span<const uint8_t> data) {
  std::lock_guard req(st_->mu);
  return st_->write(dev, id, data);
}

Result<bool> Client::trySend(uint32_t dev, uint32_t id, std::span<const uint8_t> data) {
  std::unique_lock req(st_->mu, std::try_to_lock);
  if (!req) return false;
  // A failing look leaves the report of the failure to the next ordinary send.
  auto unsent = net::Unsent(st_->fd.get());
  if (!unsent || *unsent > 0) return false;
  TRY_VOID(st_->write(dev, id, data));
  return true;
}

Result<std::shared_ptr<Client>> Dial(std::string_view addr, const Waits& waits) {
  auto fd = connectTCP(addr, waits.connect);
  if (!fd)
    return Fail(Errorf("openrgb %s: %w (is OpenRGB running with its SDK server on?)", addr, fd.error()));
  std::shared_ptr<Client> c(
      new Client(std::make_shared<Client::State>(std::move(*fd), std::string(addr), waits)));
  c->self_ = c;
  Bytes version;
  putU32(version, protocolVersion);
  auto answer = c->request(0, requestProtocolVersion, version, waits.version);
  if (answer) {
    // The lower of the server's version and ours; a short answer means version 0.
    c->st_->version = answer->size() >= 4 && getU32(answer->data()) != 0 ? protocolVersion : 0;
  } else if (answer.error().Is(errNoReply)) {
    c->st_->version = 0;  // servers older than the version packet don't answer it
  } else {
    return Fail(Errorf("openrgb %s: %w", addr, answer.error()));
  }
  Bytes name(std::begin(kClientName), std::end(kClientName));  // with its NUL
  TRY_VOID(c->send(0, setClientName, name));
  return c;
}

Result<std::vector<Controller>> Client::Controllers() {
  st_->changed.store(false);
  const auto deadline = steady_clock::now() + st_->waits.listing;
  // Each request waits its usual time, but never past the end of the whole listing.
  auto tooLong = [&] {
    return Fail(Errorf("openrgb: listing the devices took over %v", st_->waits.listing));
  };
  auto ask = [&](uint32_t dev, uint32_t id, std::span<const uint8_t> data) -> Result<Bytes> {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return tooLong();
    auto r = request(dev, id, data, std::min(left, st_->waits.reply));
    if (!r && r.error().Is(errNoReply) && steady_clock::now() >= deadline) return tooLong();
    return r;
  };
  Bytes count = TRY(ask(0, requestControllerCount, {}));
  if (count.size() < 4) return Fail(Errorf("openrgb: short controller count"));
  uint32_t n = getU32(count.data());
  if (n > maxDevices) return Fail(Errorf("openrgb: server reports %d devices", n));
  Bytes version;
  if (st_->version == 1) putU32(version, st_->version);
  std::vector<Controller> list;
  size_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    Bytes block = TRY(ask(i, requestControllerData, version));
    total += block.size();
    if (total > kMaxListing) {
      return Fail(Errorf("openrgb: the data of %d devices is over %d bytes", n, kMaxListing));
    }
    auto ctl = ParseController(block, st_->version);
    if (!ctl) return Fail(Errorf("openrgb device %d: %w", i, ctl.error()));
    ctl->Index = i;
    ctl->raw_ = std::move(block);
    list.push_back(std::move(*ctl));
  }
  return list;
}

Result<std::shared_ptr<Device>> Client::Open(std::string_view name) {
  std::vector<Controller> list = TRY(Controllers());
  const Controller* chosen = nullptr;
  std::string want = text::ToLower(name);
  for (const auto& c : list) {
    bool match = name.empty() ? c.Type == TypeKeyboard || c.Type == TypeKeypad
                              : text::ToLower(c.Name).find(want) != std::string::npos;
    if (match) {
      chosen = &c;
      break;
    }
  }
  if (chosen == nullptr) {
    std::string names;
    for (const auto& c : list) {
      if (!names.empty()) names += ", ";
      names += Quote(c.Name);
    }
    std::string what = name.empty() ? std::string("keyboard") : Sprintf("device named %q", name);
    return Fail(Errorf("openrgb has no %s (devices: %s)", what, names));
  }
  bool perLED = std::any_of(chosen->Modes.begin(), chosen->Modes.end(),
                            [](const Mode& m) { return (m.Flags & flagPerLED) != 0; });
  if (!perLED) return Fail(Errorf("openrgb: %s has no per-LED mode", chosen->Name));
  return std::shared_ptr<Device>(new Device(self_.lock(), *chosen));
}

}  // namespace glintry::openrgb
