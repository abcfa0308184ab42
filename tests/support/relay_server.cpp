// The test relay: one io_context thread; tests talk to it through a locked state.
#include "support/relay_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <variant>

namespace glintry::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Serves HTTP requests and WebSocket sessions on a loopback port from one background thread,
// misbehaving on request. State::Accept makes a Peer per connection; the Peer reads one request,
// then either answers it and closes or becomes a session that records messages. Peers and their
// sockets belong to the io thread, so Send and the destructor post their work there. Scripts,
// counters and records are shared with the tests under State::mu, and the condition variable wakes
// the Wait methods when a counter or record they watch changes.
constexpr auto kSlowPause = std::chrono::milliseconds(300);
constexpr auto kWaitLimit = std::chrono::seconds(10);

struct Address {
  std::string token;
  std::string secret;
  int opened = 0;
  int live = 0;  // sessions open now
  std::vector<std::string> received;
};

class Peer;

// Held by shared pointer from the server, its thread and the posted handlers, so it outlives
// whichever of them finishes first.
struct RelayServer::State {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  // Set before the thread starts and only read afterwards, so it needs no lock.
  std::optional<asio::ssl::context> tls;
  std::mutex mu;  // guards what follows; the io thread and the tests share it
  std::condition_variable changed;
  std::deque<Fault> faults;
  // Used up by one plain HTTP request; upgrades leave it alone.
  std::optional<std::pair<int, std::string>> answer;
  bool stall = false;
  int attempts = 0;
  int next = 0;
  std::map<std::string, Address> addresses;
  std::vector<Seen> seen;
  // Only touched on the io thread.
  std::list<std::shared_ptr<Peer>> peers;

  void Accept();
  std::string Base() const {
    // The port is the one the system chose at bind, so this works only while the acceptor is open.
    return std::string(tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  }
};

namespace {

// "Bearer token-hook1" gives "token-hook1"; a missing header or another scheme gives "".
std::string afterBearer(std::string_view auth) {
  constexpr std::string_view kBearer = "Bearer ";
  return auth.starts_with(kBearer) ? std::string(auth.substr(kBearer.size())) : std::string();
}

}  // namespace

// One accepted connection: an HTTP exchange, then possibly a WebSocket session.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  using Fault = RelayServer::Fault;
  using Plain = beast::tcp_stream;
  using Secure = beast::ssl_stream<beast::tcp_stream>;

  Peer(RelayServer::State& s, tcp::socket sock) : s_(s), timer_(s.io) {
    if (s.tls) {
      stream_.emplace<Secure>(std::move(sock), *s.tls);
    } else {
      stream_.emplace<Plain>(std::move(sock));
    }
  }

  // Separate from the constructor because shared_from_this works only once a shared pointer owns
  // the peer. With TLS the request is read after the handshake, and a failed handshake ends the
  // work on this connection.
  void Start() {
    auto self = shared_from_this();
    if (auto* tls = std::get_if<Secure>(&stream_)) {
      tls->async_handshake(asio::ssl::stream_base::server, [self](error_code ec) {
        if (!ec) self->readRequest();
      });
    } else {
      readRequest();
    }
  }

  // Errors are ignored so that it can run again on a closed connection, as when the destructor
  // closes peers that have already finished. Cancelling the timer also calls off an upgrade still
  // in its kSlow pause.
  void Close() {
    timer_.cancel();
    error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }

  // Sends a text message when this peer is an open session of `id`.
  void Push(const std::string& id, const std::string& text) {
    // The check lets callers offer a message to all peers and have only the open sessions of that
    // address send it.
    if (id != id_ || !open_) return;
    outbox_.push_back(text);
    // A WebSocket stream allows one write at a time. A size of 1 means none is running; otherwise
    // the running write's handler goes on to this message.
    if (outbox_.size() == 1) writeNext();
  }

 private:
  // The connection's socket, wherever it lives now (the WebSocket layer takes the stream over).
  tcp::socket& socket() {
    // The WebSocket layer is asked first, because after accept() stream_ is only a moved-from
    // shell. Before that, ws_ holds a null pointer, hence the second test.
    if (auto* ws = std::get_if<0>(&ws_); ws && *ws) return beast::get_lowest_layer(**ws).socket();
    if (auto* ws = std::get_if<1>(&ws_); ws && *ws) return beast::get_lowest_layer(**ws).socket();
    if (auto* tls = std::get_if<Secure>(&stream_)) return beast::get_lowest_layer(*tls).socket();
    return std::get<Plain>(stream_).socket();
  }

  template <class F>
  void withStream(F&& f) {
    std::visit([&](auto& s) { f(s); }, stream_);
  }
  // Dereferences the pointer in ws_, so it may be called only after accept() has filled it.
  template <class F>
  void withWs(F&& f) {
    std::visit([&](auto& ws) { f(*ws); }, ws_);
  }

  void readRequest() {
    auto self = shared_from_this();
    withStream([&](auto& s) {
      http::async_read(s, buffer_, req_, [self](error_code ec, size_t) {
        if (!ec) self->route();
      });
    });
  }

  void answer(int status, std::string body) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    res->set(http::field::content_type, "application/json");
    res->body() = std::move(body);
    res->prepare_payload();
    // The write refers to *res after this method has returned, so the handler holds the response
    // as well as the peer.
    auto self = shared_from_this();
    withStream(
        [&](auto& s) { http::async_write(s, *res, [self, res](error_code, size_t) { self->Close(); }); });
  }

  void route() {
    std::string target(req_.target());
    std::string auth = afterBearer(std::string(req_[http::field::authorization]));
    // Comes first, so upgrades are not recorded in seen, are not stalled by StallRequests and
    // don't use up the canned answer.
    if (websocket::is_upgrade(req_)) return upgrade(target, auth);
    std::optional<std::pair<int, std::string>> canned;
    {
      std::lock_guard lock(s_.mu);
      s_.seen.push_back({std::string(req_.method_string()), target,
                         std::string(req_[http::field::authorization]), req_.body()});
      // Leaves before the swap below, so a canned answer waits for the first request that isn't
      // stalled.
      if (s_.stall) return;  // keeps the connection open, unanswered
      canned.swap(s_.answer);
    }
    s_.changed.notify_all();
    if (canned) return answer(canned->first, canned->second);
    constexpr std::string_view kIn = "/in/";
    constexpr std::string_view kTest = "/test";
    if (target.starts_with(kIn) && target.ends_with(kTest) && req_.method() == http::verb::post) {
      // "/in/hook1/test" has 14 characters; less 4 in front and 5 behind, the 5 of "hook1" remain.
      std::string id = target.substr(kIn.size(), target.size() - kIn.size() - kTest.size());
      bool known = false;
      {
        std::lock_guard lock(s_.mu);
        auto it = s_.addresses.find(id);
        known = it != s_.addresses.end() && it->second.secret == auth;
      }
      if (!known) return answer(401, R"({"error":"bad secret"})");
      // Pushes directly, as this already runs on the io thread. The event is handed to the
      // sessions before the 200 is written.
      for (auto& p : s_.peers) p->Push(id, R"({"source":"webhook","name":"test"})");
      return answer(200, "{}");
    }
    constexpr std::string_view kHooks = "/v1/glintry-pro/hooks";
    if (target == kHooks && req_.method() == http::verb::post) {
      std::string id;
      std::string token;
      {
        std::lock_guard lock(s_.mu);
        // Numbers count up from 1, so the first address is "hook1" with token "token-hook1" and
        // secret "secret-hook1".
        id = "hook" + std::to_string(++s_.next);
        token = "token-" + id;
        s_.addresses[id].token = token;
        s_.addresses[id].secret = "secret-" + id;
      }
      return answer(201, R"({"id":")" + id + R"(","url":")" + s_.Base() + "/in/" + id + R"(","token":")" +
                             token + R"(","secret":"secret-)" + id + "\"}");
    }
    if (target.starts_with(std::string(kHooks) + "/")) {
      std::string id = target.substr(kHooks.size() + 1);
      bool known = false;
      {
        std::lock_guard lock(s_.mu);
        auto it = s_.addresses.find(id);
        known = it != s_.addresses.end() && it->second.token == auth;
        // Erased under the same lock as the token check, so no test sees a state in between.
        if (known && req_.method() == http::verb::delete_) s_.addresses.erase(it);
      }
      if (!known) return answer(404, R"({"error":"no such address"})");
      if (req_.method() == http::verb::delete_) return answer(204, "");
      // Accepted without changing anything. Other methods on a known address fall through to the
      // 405.
      if (req_.method() == http::verb::patch) return answer(200, "{}");
    }
    answer(405, "");
  }

  void upgrade(const std::string& target, const std::string& auth) {
    constexpr std::string_view kPrefix = "/v1/glintry-pro/hooks/";
    constexpr std::string_view kSuffix = "/connect";
    Fault fault = Fault::kNone;
    bool known = false;
    if (target.starts_with(kPrefix) && target.ends_with(kSuffix)) {
      id_ = target.substr(kPrefix.size(), target.size() - kPrefix.size() - kSuffix.size());
    }
    {
      std::lock_guard lock(s_.mu);
      // Counted before the fault or token is looked at, so refused and stalled connections are
      // included. A fault is used up even when the address turns out to be unknown.
      ++s_.attempts;
      if (!s_.faults.empty()) {
        fault = s_.faults.front();
        s_.faults.pop_front();
      }
      auto it = s_.addresses.find(id_);
      known = it != s_.addresses.end() && it->second.token == auth;
    }
    s_.changed.notify_all();
    switch (fault) {
      case Fault::kRefuse:
        return Close();
      case Fault::kStall:
        // The peers list keeps this peer, and so its socket, open with no operation pending.
        return;
      case Fault::kUnauthorized:
        return answer(401, R"({"error":"bad token"})");
      case Fault::kNotFound:
        return answer(404, R"({"error":"no such address"})");
      case Fault::kSlow: {
        auto self = shared_from_this();
        timer_.expires_after(kSlowPause);
        // The handler keeps the peer alive during the pause. Close() cancels the wait, which then
        // arrives with an error and accepts nothing.
        timer_.async_wait([self](error_code ec) {
          if (!ec) self->accept(Fault::kNone);
        });
        return;
      }
      // kDropMidFrame, kCloseGone and kSilent need an opened session, so they travel on through
      // accept() to opened().
      default:
        break;
    }
    if (!known) return answer(404, R"({"error":"no such address"})");
    accept(fault);
  }

  // Moves the connection into a WebSocket stream, after which stream_ must not be used. The
  // handshake is given req_ because the request has already been read off the socket.
  void accept(Fault fault) {
    if (auto* tls = std::get_if<Secure>(&stream_)) {
      ws_ = std::make_unique<websocket::stream<Secure>>(std::move(*tls));
    } else {
      ws_ = std::make_unique<websocket::stream<Plain>>(std::move(std::get<Plain>(stream_)));
    }
    auto self = shared_from_this();
    withWs([&](auto& ws) {
      ws.async_accept(req_, [self, fault](error_code ec) {
        if (ec) return;
        self->opened(fault);
      });
    });
  }

  void opened(Fault fault) {
    // Set before the waiting tests are told, so a Send made after WaitOpened finds a session that
    // takes messages.
    open_ = true;
    {
      std::lock_guard lock(s_.mu);
      ++s_.addresses[id_].opened;
      ++s_.addresses[id_].live;
    }
    s_.changed.notify_all();
    auto self = shared_from_this();
    if (fault == Fault::kDropMidFrame) {
      // A text frame that promises 64 bytes and carries 3, written under the WebSocket layer.
      static const std::string half = std::string("\x81\x40", 2) + "{\"n";
      withWs([&](auto& ws) {
        // Writing to the next layer skips the WebSocket framing but not TLS. The text is static
        // because the buffer must outlive this call.
        asio::async_write(ws.next_layer(), asio::buffer(half), [self](error_code, size_t) { self->Close(); });
      });
      return;
    }
    if (fault == Fault::kCloseGone) {
      withWs([&](auto& ws) {
        // 4001 is in the range the WebSocket standard leaves to applications, so Beast has no name
        // for it and the cast is needed.
        ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(4001), "gone"),
                       [self](error_code) {});
      });
      return;
    }
    // A half-open link: the peer has vanished, so nothing is read or answered any more.
    if (fault == Fault::kSilent) return;
    read();
  }

  // Keeps one read pending: each message is recorded, then the next read starts. A failed read
  // ends the loop, lowers the live count that WaitLive watches and closes the connection.
  void read() {
    auto self = shared_from_this();
    withWs([&](auto& ws) {
      ws.async_read(in_, [self](error_code ec, size_t) {
        if (ec) {
          {
            std::lock_guard lock(self->s_.mu);
            --self->s_.addresses[self->id_].live;
          }
          self->s_.changed.notify_all();
          return self->Close();
        }
        std::string text = beast::buffers_to_string(self->in_.data());
        // Without this the next message would be appended to the one just handled.
        self->in_.consume(self->in_.size());
        {
          std::lock_guard lock(self->s_.mu);
          self->s_.addresses[self->id_].received.push_back(text);
        }
        self->s_.changed.notify_all();
        // The ping itself has been recorded too and counts towards WaitReceived. The pong goes
        // through Push so that it queues behind a write in progress.
        if (text == "ping") self->Push(self->id_, "pong");
        self->read();
      });
    });
  }

  void writeNext() {
    auto self = shared_from_this();
    withWs([&](auto& ws) {
      ws.text(true);
      // The message stays at the front of outbox_ until the write is done, because the buffer only
      // points at it; adding to the back of a deque doesn't move it.
      ws.async_write(asio::buffer(outbox_.front()), [self](error_code ec, size_t) {
        // After a failure the message stays queued, so later Push calls find more than one and
        // start no write on the broken connection.
        if (ec) return;
        self->outbox_.pop_front();
        if (!self->outbox_.empty()) self->writeNext();
      });
    });
  }

  RelayServer::State& s_;
  // Neither stream type can be made without an argument, so an unconnected plain stream holds the
  // place until the constructor body sets the real one.
  std::variant<Plain, Secure> stream_{std::in_place_type<Plain>, tcp::socket(s_.io)};
  std::variant<std::unique_ptr<websocket::stream<Plain>>, std::unique_ptr<websocket::stream<Secure>>> ws_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  beast::flat_buffer in_;
  http::request<http::string_body> req_;
  std::string id_;
  bool open_ = false;
  std::deque<std::string> outbox_;
};

void RelayServer::State::Accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket sock) {
    // Closing the acceptor arrives here as an error and ends the chain; otherwise each accept
    // starts the next.
    if (ec) return;
    auto peer = std::make_shared<Peer>(*this, std::move(sock));
    peers.push_back(peer);
    peer->Start();
    Accept();
  });
}

RelayServer::RelayServer(std::string certFile, std::string keyFile) : state_(std::make_shared<State>()) {
  if (!certFile.empty()) {
    state_->tls.emplace(asio::ssl::context::tls_server);
    state_->tls->use_certificate_chain_file(certFile);
    state_->tls->use_private_key_file(keyFile, asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free one, so servers in parallel tests don't collide.
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(at.protocol());
  state_->acceptor.bind(at);
  state_->acceptor.listen();
  // Must come before the thread starts: run() returns at once when the context has no work.
  state_->Accept();
  thread_ = std::thread([s = state_] { s->io.run(); });
}

RelayServer::~RelayServer() {
  // Posted because peers may be touched only on the io thread. stop() makes run() return even with
  // operations still pending, so the join can't hang on a silent client.
  asio::post(state_->io, [s = state_] {
    error_code ignored;
    s->acceptor.close(ignored);
    for (auto& p : s->peers) p->Close();
    s->peers.clear();
    s->io.stop();
  });
  thread_.join();
}

std::string RelayServer::Base() const { return state_->Base(); }

void RelayServer::Script(std::vector<Fault> faults) {
  std::lock_guard lock(state_->mu);
  // Replaces faults not yet used; an empty list brings back normal sessions.
  state_->faults.assign(faults.begin(), faults.end());
}

void RelayServer::AnswerNext(int status, std::string body) {
  std::lock_guard lock(state_->mu);
  state_->answer.emplace(status, std::move(body));
}

void RelayServer::StallRequests(bool on) {
  std::lock_guard lock(state_->mu);
  // Turning it off doesn't answer the requests stalled earlier; those connections stay open and
  // silent.
  state_->stall = on;
}

void RelayServer::Send(const std::string& id, const std::string& text) {
  // Copies id and text, since the handler runs after this call may have returned. Without an open
  // session for id the text is dropped.
  asio::post(state_->io, [s = state_, id, text] {
    for (auto& p : s->peers) p->Push(id, text);
  });
}

bool RelayServer::WaitOpened(const std::string& id, int count) {
  std::unique_lock lock(state_->mu);
  // Counts openings in total, so a client that connected, dropped and reconnected satisfies a
  // count of 2.
  return state_->changed.wait_for(lock, kWaitLimit, [&] { return state_->addresses[id].opened >= count; });
}

bool RelayServer::WaitReceived(const std::string& id, size_t count) {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, kWaitLimit,
                                  [&] { return state_->addresses[id].received.size() >= count; });
}

bool RelayServer::WaitLive(const std::string& id, int count) {
  std::unique_lock lock(state_->mu);
  // Compares for equality, so it can wait for sessions to end as well as to open: a count of 0
  // waits until the relay has noticed the last one going.
  return state_->changed.wait_for(lock, kWaitLimit, [&] { return state_->addresses[id].live == count; });
}

std::vector<std::string> RelayServer::Received(const std::string& id) {
  std::lock_guard lock(state_->mu);
  return state_->addresses[id].received;
}

std::vector<RelayServer::Seen> RelayServer::Requests() {
  std::lock_guard lock(state_->mu);
  return state_->seen;
}

int RelayServer::Attempts() {
  std::lock_guard lock(state_->mu);
  return state_->attempts;
}

}  // namespace glintry::testing
