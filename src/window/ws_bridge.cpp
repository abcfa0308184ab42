// The loopback WebSocket bridge (Boost.Beast), built only into test builds.
#include "window/ws_bridge.h"

#include <sodium.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <deque>
#include <thread>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "diag/tasks.h"
#include "window/page.h"

namespace glintry::window {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Serves the page over HTTP and its bridge over a WebSocket on one loopback port. Start opens the
// acceptor and runs the I/O context on a single thread; each accepted connection becomes a Session
// that reads one request and either answers it with a file or an error, or upgrades to a socket.
// An upgraded session passes messages to the bridge and queues the answers, while Broadcast queues
// events for the same sessions. Other threads may reach a session only through send(), which posts
// to the I/O thread.
constexpr size_t kTokenBytes = 16;

// Writes each random byte as two hex digits, so 16 bytes give 32 characters that need no escaping
// in an address. sodium_init returns 1 when it has already run, so only a negative result counts
// as failure.
std::string newToken() {
  unsigned char raw[kTokenBytes];
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  randombytes_buf(raw, sizeof raw);
  std::string out;
  for (unsigned char b : raw) out += Sprintf("%02x", static_cast<int>(b));
  return out;
}

// The sizes are compared first because sodium_memcmp reads the same length from both. Its time
// does not depend on where the texts differ, so it tells nothing about a partly right token.
bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The value of `key` in the query of `target` ("/bridge?token=..."), taken as it is.
std::string queryValue(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    // The "=" must follow the key directly: for the key "token", "token=ab" gives "ab" and
    // "tokens=ab" is passed over. The first match wins, and a missing key gives the same empty
    // text as an empty value.
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

// The window's own rules, with this bridge's socket among the places the page may connect to; a
// policy of the bridge's own would let the page meet other rules here than in the window.
std::string policyFor(std::string_view host) {
  std::string policy(kPolicy);
  constexpr std::string_view connect = "connect-src 'self'";
  policy.insert(policy.find(connect) + connect.size(), " ws://" + std::string(host));
  return policy;
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view typeOf(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

struct SocketBridge::Impl {
  struct Session;

  Impl(Bridge& b, const FileTree& p, std::string t) : bridge(b), page(p), token(std::move(t)) {}

  Bridge& bridge;
  const FileTree& page;
  const std::string token;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string host;    // "127.0.0.1:PORT"
  std::string origin;  // "http://127.0.0.1:PORT"
  std::mutex mu;       // guards sessions
  // Weak, so this list never keeps a closed connection alive; live() clears out the expired
  // entries.
  std::vector<std::weak_ptr<Session>> sessions;
  std::thread thread;

  void accept();
  size_t live();
};

// One connection. Each pending operation holds a shared pointer to the session, so it lives while
// something is in flight and goes away once a handler returns without starting more.
struct SocketBridge::Impl::Session : std::enable_shared_from_this<Session> {
  Session(Impl* i, tcp::socket s) : impl(i), stream(std::move(s)) {}

  // The sessions live in the handlers of impl's I/O context, which goes before impl does.
  Impl* impl;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  // Empty until the upgrade, which moves `stream` into it; read(), send() and write() need it set.
  std::optional<websocket::stream<beast::tcp_stream>> ws;
  std::deque<std::string> outbox;  // I/O thread only

  void start() {
    http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) self->route();
    });
  }

  void reply(http::status status, std::string body, std::string_view type = "text/plain; charset=utf-8") {
    // The write refers to the response until it completes, so the handler shares ownership of it.
    auto res = std::make_shared<http::response<http::string_body>>(status, request.version());
    res->set(http::field::content_type, std::string(type));
    res->set("Content-Security-Policy", policyFor(impl->host));
    res->set("X-Content-Type-Options", "nosniff");
    res->body() = std::move(body);
    res->prepare_payload();
    res->keep_alive(false);
    http::async_write(stream, *res, [self = shared_from_this(), res](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  void route() {
    // A page of another site that reaches this port by a name of its own is turned away here.
    if (std::string_view(request[http::field::host]) != impl->host)
      return reply(http::status::forbidden, "wrong host\n");
    std::string_view target(request.target().data(), request.target().size());
    if (!websocket::is_upgrade(request)) {
      if (request.method() != http::verb::get) return reply(http::status::method_not_allowed, "GET only\n");
      std::string path(pathOf(target));
      if (path == "/") path = "/index.html";
      auto file = impl->page.Read(std::string_view(path).substr(1));
      if (!file) return reply(http::status::not_found, "not found\n");
      return reply(http::status::ok, std::string(*file), typeOf(path));
    }
    auto origin = std::string_view(request[http::field::origin]);
    // Browsers send Origin with a WebSocket handshake; a client that sends none passes here but
    // still needs the token.
    if (!origin.empty() && origin != impl->origin) return reply(http::status::forbidden, "wrong origin\n");
    if (pathOf(target) != "/bridge" || !sameSecret(queryValue(target, "token"), impl->token)) {
      return reply(http::status::forbidden, "wrong token\n");
    }
    if (impl->live() >= kSocketClients) return reply(http::status::service_unavailable, "too many clients\n");
    ws.emplace(std::move(stream));
    ws->read_message_max(kSocketMessageLimit);
    // The upgrade request has already been read from the stream, so it is handed over instead of
    // being read again.
    ws->async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      {
        std::lock_guard lock(self->impl->mu);
        // Listed only after the handshake, so Broadcast cannot write to a socket that is not open
        // yet.
        self->impl->sessions.push_back(self);
      }
      self->buffer.clear();
      self->read();
    });
  }

  void read() {
    ws->async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      std::string message = beast::buffers_to_string(self->buffer.data());
      self->buffer.clear();
      // A slow call must not keep a closed connection alive; if the session is gone by then, its
      // answer is dropped.
      std::weak_ptr<Session> weak = self;
      self->impl->bridge.Call(message, [weak](const PageCall& call, Answer answer) {
        json::Writer w;
        w.BeginObject();
        w.Key("id");
        // The page matches answers to calls by this id; a call without one is answered with a null
        // id.
        call.ID ? w.Int(*call.ID) : w.Null();
        if (answer) {
          w.Key("result");
          // A successful answer is already JSON and goes in as it is; an empty one becomes null to
          // keep the message valid.
          answer->empty() ? w.Null() : w.RawJSON(*answer);
        } else {
          w.Key("error");
          w.String(answer.error().Message());
        }
        w.EndObject();
        if (auto s = weak.lock()) s->send(w.Take());
      });
      // Reads on without waiting for the answer, so answers can go out in another order than their
      // calls.
      self->read();
    });
  }

  // From any thread.
  void send(std::string text) {
    asio::post(ws->get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->outbox.push_back(std::move(text));
      // A size of 1 means nothing was being written. Otherwise the write in flight picks this
      // message up when it ends, as a WebSocket stream allows only one write at a time.
      if (self->outbox.size() == 1) self->write();
    });
  }

  void write() {
    ws->text(true);
    // The buffer points into the front message, so that message stays in the queue until the write
    // is done.
    ws->async_write(asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      self->outbox.pop_front();
      if (!self->outbox.empty()) self->write();
    });
  }
};

// Takes one connection and then calls itself for the next. Start makes the first call before the
// thread runs, because io.run() would return at once with nothing to wait for.
void SocketBridge::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    std::make_shared<Session>(this, std::move(socket))->start();
    accept();
  });
}

size_t SocketBridge::Impl::live() {
  std::lock_guard lock(mu);
  std::erase_if(sessions, [](const auto& w) { return w.expired(); });
  return sessions.size();
}

SocketBridge::SocketBridge(Bridge& bridge, const FileTree& page)
    : token_(newToken()), impl_(std::make_unique<Impl>(bridge, page, token_)) {}

SocketBridge::~SocketBridge() {
  // Makes run() return without waiting for open connections. The thread is not joinable if Start
  // was never called or failed.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // impl_ goes now: its I/O context drops the handlers, and with them the sessions.
}

Result<uint16_t> SocketBridge::Start() {
  beast::error_code ec;
  // Port 0 lets the system choose a free port, which is read back after listening.
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(at.protocol(), ec);
  if (!ec) impl_->acceptor.bind(at, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Fail(Errorf("test bridge: listening on 127.0.0.1: %s", ec.message()));
  uint16_t port = impl_->acceptor.local_endpoint().port();
  // Host and origin are set before the I/O thread starts and not changed by it, so sessions read
  // them without a lock.
  impl_->host = Sprintf("127.0.0.1:%d", port);
  impl_->origin = "http://" + impl_->host;
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] {
    diag::Task named("test bridge");
    impl->io.run();
  });
  return port;
}

void SocketBridge::Broadcast(std::string_view name, const std::optional<std::string>& value) {
  json::Writer w;
  w.BeginObject();
  w.Key("event");
  w.String(name);
  // An event without a value leaves the key out instead of sending null.
  if (value) {
    w.Key("value");
    w.RawJSON(*value);
  }
  w.EndObject();
  std::string text = w.Take();
  // Strong pointers are collected under the lock and used after it, so no session is called while
  // it is held.
  std::vector<std::shared_ptr<Impl::Session>> live;
  {
    std::lock_guard lock(impl_->mu);
    for (const auto& s : impl_->sessions) {
      if (auto p = s.lock()) live.push_back(std::move(p));
    }
  }
  for (const auto& s : live) s->send(text);
}

}  // namespace glintry::window
