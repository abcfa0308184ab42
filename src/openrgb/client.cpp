// The OpenRGB SDK client: TCP connection, reader thread, requests and the controller listing.
#include "openrgb/client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/format.h"
#include "base/log.h"
#include "base/unicode.h"
#include "openrgb/client_state.h"
#include "openrgb/device.h"

namespace glintry::openrgb {
namespace {

using std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int kSendFlags = MSG_DONTWAIT;
#endif

// The reader's buffer.
constexpr size_t kReadBuffer = 4096;
// Data of a large packet is taken in steps of this size, so memory follows what really arrives.
constexpr size_t kGrowStep = 64 * 1024;

// The system's text for an errno value, starting in lower case as network errors are printed.
std::string errText(int e) {
  std::string s = std::system_category().message(e);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

int pollMillis(steady_clock::duration left) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
}

// Connects within the wait; the socket is left blocking, with TCP_NODELAY since every packet is a
// whole frame that should leave at once.
Result<int> connectTCP(std::string_view addr, std::chrono::milliseconds wait) {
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
  Error last = Errorf("dial tcp %s: no address", addr);
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = Errorf("dial tcp %s: socket: %s", addr, errText(errno));
      continue;
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int n;
      do {
        n = ::poll(&p, 1, pollMillis(deadline - steady_clock::now()));
      } while (n < 0 && errno == EINTR);
      if (n == 0) {
        ::close(fd);
        return Fail(Errorf("dial tcp %s: i/o timeout", addr));
      }
      socklen_t len = sizeof err;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    }
    if (err != 0) {
      ::close(fd);
      last = Errorf("dial tcp %s: connect: %s", addr, errText(err));
      continue;
    }
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#ifdef SO_NOSIGPIPE
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return fd;
  }
  return Fail(last);
}

// Reads the connection through a small buffer.
class bufferedReader {
 public:
  explicit bufferedReader(int fd) : fd_(fd) {}

  // Exactly n bytes into out (appended). "EOF" when the stream ends before the first byte,
  // "unexpected EOF" when it ends inside.
  Status readFull(Bytes& out, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (pos_ == end_) {
        auto s = fill();
        if (!s) {
          if (got > 0 && s.error().Message() == "EOF") return Fail(Errorf("unexpected EOF"));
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
    for (;;) {
      ssize_t n = ::recv(fd_, buf_, sizeof buf_, 0);
      if (n > 0) {
        pos_ = 0;
        end_ = static_cast<size_t>(n);
        return {};
      }
      if (n == 0) return Fail(Errorf("EOF"));
      if (errno == EINTR) continue;
      return Fail(Errorf("read tcp: %s", errText(errno)));
    }
  }

  int fd_;
  uint8_t buf_[kReadBuffer];
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace

Client::State::~State() { ::close(fd); }

void Client::State::shutdown() { ::shutdown(fd, SHUT_RDWR); }

Status Client::State::write(uint32_t dev, uint32_t id, std::span<const uint8_t> data) {
  Bytes packet = encodePacket(dev, id, data);
  auto deadline = steady_clock::now() + waits.write;
  size_t off = 0;
  while (off < packet.size()) {
    ssize_t n = ::send(fd, packet.data() + off, packet.size() - off, kSendFlags);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    int e = errno;
    if (n < 0 && e == EINTR) continue;
    if (closed.load()) return Fail(Errorf("write tcp %s: use of closed network connection", addr));
    Error err;
    if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK)) {
      auto left = deadline - steady_clock::now();
      if (left > steady_clock::duration::zero()) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, pollMillis(left));
        continue;
      }
      err = Errorf("write tcp %s: i/o timeout", addr);
    } else {
      err = Errorf("write tcp %s: %s", addr, errText(e));
    }
    {
      std::lock_guard lock(qmu);
      if (!broken) broken = err;
    }
    shutdown();
    return Fail(err);
  }
  return {};
}

void Client::State::read(std::stop_token) {
  bufferedReader in(fd);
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

Result<std::shared_ptr<Client>> Dial(std::string_view addr, const Waits& waits) {
  int fd = TRY([&]() -> Result<int> {
    auto r = connectTCP(addr, waits.connect);
    if (!r)
      return Fail(Errorf("openrgb %s: %w (is OpenRGB running with its SDK server on?)", addr, r.error()));
    return r;
  }());
  std::shared_ptr<Client> c(new Client(std::make_shared<Client::State>(fd, std::string(addr), waits)));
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
  Bytes count = TRY(request(0, requestControllerCount, {}, st_->waits.reply));
  if (count.size() < 4) return Fail(Errorf("openrgb: short controller count"));
  uint32_t n = getU32(count.data());
  if (n > maxDevices) return Fail(Errorf("openrgb: server reports %d devices", n));
  Bytes ask;
  if (st_->version == 1) putU32(ask, st_->version);
  std::vector<Controller> list;
  for (uint32_t i = 0; i < n; ++i) {
    Bytes block = TRY(request(i, requestControllerData, ask, st_->waits.reply));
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
