// One event connection over Boost.Beast, run on the caller's thread in an io_context of its own,
// and the loop that keeps reconnecting it.
//
// Every handler runs on the thread inside io_context::run(); the stop token only posts a close
// into it, so the connection's state needs no lock.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>

#include "base/format.h"
#include "base/json.h"
#include "relay/address.h"
#include "relay/relay.h"

namespace glintry::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The relay's close code for an address it no longer knows.
constexpr uint16_t kCloseGone = 4001;

// Lowers the first letter only, so a library message reads on after a prefix such as "dial: "
// while capitals further in stay as they are.
std::string lower(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Sets up certificate and host name checks: Beast leaves both to the caller.
Status setUpTLS(SSL* ssl, const std::string& host) {
  if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return Fail(Errorf("tls: server name %q", host));
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  error_code ec;
  asio::ip::make_address(host, ec);
  int ok = ec ? X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size())
              : X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  if (ok != 1) return Fail(Errorf("tls: host %q", host));
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  return {};
}

// One connection attempt, from name lookup to its end. Start resolves and connects, secure adds
// TLS where the stream has it, upgrade does the WebSocket handshake, and opened starts the read,
// ping and idle cycles. Each step is begun by the previous one's handler. The handlers capture
// this and the constructor stores references, so the object and its arguments must outlive
// io_context::run().
template <class Stream>
class Connection {
 public:
  Connection(asio::io_context& io, Stream& ws, const Url& url, const Hook& hook, const Limits& limits,
             const OnEvent& onEvent, const std::function<void()>& connected)
      : io_(io),
        ws_(ws),
        url_(url),
        hook_(hook),
        limits_(limits),
        onEvent_(onEvent),
        connected_(connected),
        resolver_(io),
        dialTimer_(io),
        pingTimer_(io),
        idleTimer_(io) {}

  void Start() {
    dialTimer_.expires_after(limits_.dial);
    dialTimer_.async_wait([this](error_code ec) {
      // An error means the timer was cancelled. open_ covers an expiry already queued when
      // opened() cancelled the timer, which cancelling can't take back.
      if (ec || open_) return;
      // end() is not called here: closing aborts the pending step, whose handler then calls
      // dialError, and this flag makes that report the timeout instead of the abort.
      dialTimedOut_ = true;
      closeNow();
    });
    resolver_.async_resolve(url_.host, url_.port, [this](error_code ec, tcp::resolver::results_type found) {
      if (ec) return end(dialError(ec));
      beast::get_lowest_layer(ws_).async_connect(found, [this](error_code ec, const tcp::endpoint&) {
        if (ec) return end(dialError(ec));
        secure();
      });
    });
  }

  // Ends the connection from the stop token (posted onto the io_context).
  void Cancel() {
    // If the connection has already ended by itself, its first result stays.
    cancelled_ = true;
    end(Error("cancelled"));
  }

  Error Result() const { return result_.value_or(Error("connection ended")); }

 private:
  void secure() {
    // Chosen at compile time, because a plain tcp_stream has no TLS handle or handshake to call.
    if constexpr (std::is_same_v<typename Stream::next_layer_type, beast::ssl_stream<beast::tcp_stream>>) {
      if (auto st = setUpTLS(ws_.next_layer().native_handle(), url_.host); !st) return end(st.error());
      ws_.next_layer().async_handshake(asio::ssl::stream_base::client, [this](error_code ec) {
        if (ec) return end(dialError(ec));
        upgrade();
      });
    } else {
      upgrade();
    }
  }

  void upgrade() {
    // A cancel may have run while the previous step's success was already queued; no new work may
    // start then.
    if (ended()) return;
    // Copied because the stream keeps the decorator beyond this function.
    std::string token = hook_.Token;
    ws_.set_option(websocket::stream_base::decorator(
        [token](websocket::request_type& req) { req.set(http::field::authorization, "Bearer " + token); }));
    // The Host header needs the brackets that ParseServer removed: "::1" with port "8080" is sent
    // as "[::1]:8080".
    std::string host = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
    ws_.async_handshake(handshake_, host + ":" + url_.port, url_.target, [this](error_code ec) {
      if (ec) {
        // When the relay refuses the upgrade, its HTTP answer is in handshake_. 401 and 404 become
        // ErrGone, at which Run stops for good; another status, such as 503, is a dial error that
        // Run retries.
        auto status = handshake_.result_int();
        if (status == 401 || status == 404) return end(ErrGone());
        return end(dialError(ec));
      }
      opened();
    });
  }

  void opened() {
    if (ended()) return;
    open_ = true;
    dialTimer_.cancel();
    ws_.read_message_max(limits_.readLimit);
    ws_.text(true);
    // Called before the first read starts, so the caller learns of the connection before any
    // event. It runs on the I/O thread, as onEvent_ does: a slow callback holds up reads, pings
    // and timers.
    connected_();
    schedulePing();
    armIdle();
    read();
  }

  // A half-open connection never fails a read by itself: silence past the limit ends it. Every
  // message read, a "pong" included, starts the count again.
  void armIdle() {
    // Setting a new expiry cancels the pending wait, whose handler then returns on its error. With
    // the default 75 s, a message 40 s after opening moves the deadline from 75 s to 115 s.
    idleTimer_.expires_after(limits_.idle);
    idleTimer_.async_wait([this](error_code ec) {
      if (ec || ended()) return;
      end(Errorf("no word from the relay in %v", std::chrono::duration_cast<Duration>(limits_.idle)));
    });
  }

  void schedulePing() {
    pingTimer_.expires_after(limits_.keepalive);
    pingTimer_.async_wait([this](error_code ec) {
      if (ec || ended()) return;
      // The next ping is scheduled only once this write is done, so two writes never overlap,
      // which Beast forbids. The buffer points at a static constant and stays valid throughout.
      ws_.async_write(asio::buffer(kPing), [this](error_code ec, size_t) {
        if (ended()) return;
        if (ec) {
          // A failed write means a dead connection: close it, which ends the read as well.
          beast::get_lowest_layer(ws_).close();
          return;
        }
        schedulePing();
      });
    });
  }

  void read() {
    ws_.async_read(buffer_, [this](error_code ec, size_t) {
      if (ended()) return;
      if (ec) return end(readError(ec));
      armIdle();
      std::string text = beast::buffers_to_string(buffer_.data());
      // async_read appends to the buffer, so without this the next message would be joined to this
      // one. The text has been copied out by then.
      buffer_.consume(buffer_.size());
      if (text != kPong) deliver(text);
      if (!ended()) read();
    });
  }

  void deliver(std::string_view text) {
    Event ev;
    auto v = json::Parse(text);
    // A message that is malformed, not an object or without a name is dropped silently, and the
    // connection stays up.
    if (!v || v->type != json::Value::Type::kObject || !json::ReadValue(*v, ev) || ev.Name.empty()) return;
    ev.Source = hook_.Provider;
    onEvent_(ev);
  }

  Error dialError(error_code ec) const {
    if (dialTimedOut_)
      return Errorf("dial: no connection within %v", std::chrono::duration_cast<Duration>(limits_.dial));
    return Errorf("dial: %s", lower(ec.message()));
  }

  Error readError(error_code ec) const {
    // The relay sent a close frame, and reason() holds its code and text. Code 1001 with the text
    // "restart" is shown as "(1001 restart)", without text as "(1001)".
    if (ec == websocket::error::closed) {
      const auto& reason = ws_.reason();
      if (reason.code == kCloseGone) return ErrGone();
      if (reason.reason.empty()) return Errorf("the relay closed the connection (%d)", reason.code);
      return Errorf("the relay closed the connection (%d %s)", reason.code,
                    std::string(reason.reason.data(), reason.reason.size()));
    }
    if (ec == websocket::error::message_too_big) return Errorf("a message over %d bytes", limits_.readLimit);
    return Errorf("read: %s", lower(ec.message()));
  }

  bool ended() const { return result_.has_value(); }

  // The first call decides the result. Closing makes the pending operations fail, and their
  // handlers' own calls to end() then change nothing.
  void end(Error why) {
    if (ended()) return;
    result_ = cancelled_ ? Error("cancelled") : std::move(why);
    closeNow();
  }

  // Drops the connection without a WebSocket or TLS goodbye, so an unresponsive relay can't delay
  // it. All timers must be cancelled, since io_context::run() returns only when no work is left: a
  // forgotten idle timer could hold it for 75 s. The shutdown error is ignored because the socket
  // may never have connected.
  void closeNow() {
    error_code ignored;
    resolver_.cancel();
    dialTimer_.cancel();
    pingTimer_.cancel();
    idleTimer_.cancel();
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  static constexpr std::string_view kPing = "ping";
  static constexpr std::string_view kPong = "pong";

  asio::io_context& io_;
  Stream& ws_;
  const Url& url_;
  const Hook& hook_;
  const Limits& limits_;
  const OnEvent& onEvent_;
  const std::function<void()>& connected_;
  tcp::resolver resolver_;
  asio::steady_timer dialTimer_;
  asio::steady_timer pingTimer_;
  asio::steady_timer idleTimer_;
  beast::flat_buffer buffer_;
  websocket::response_type handshake_;
  bool open_ = false;
  bool dialTimedOut_ = false;
  bool cancelled_ = false;
  // Empty while the attempt is alive; having a value is what ended() tests.
  std::optional<Error> result_;
};

template <class Stream>
Error runConnection(asio::io_context& io, Stream& ws, std::stop_token stop, const Url& url, const Hook& hook,
                    const Limits& limits, const OnEvent& onEvent, const std::function<void()>& connected) {
  Connection<Stream> conn(io, ws, url, hook, limits, onEvent, connected);
  conn.Start();
  {
    // The callback runs on the thread that requests the stop, or at once on this one if the stop
    // came earlier, hence the post. Its destructor waits for a callback in progress, so leaving
    // this block guarantees that none touches conn or io afterwards.
    std::stop_callback cancel(stop, [&] { asio::post(io, [&] { conn.Cancel(); }); });
    io.run();
  }
  return conn.Result();
}

}  // namespace

Error Product::Session(std::stop_token stop, const Hook& hook, const OnEvent& onEvent,
                       const std::function<void()>& connected) const {
  // Beast takes host, port and path; the scheme only says whether TLS is spoken (wss or ws).
  auto address = HookAddress(ID, hook.ID);
  if (!address) return address.error();
  // The http form is parsed rather than ConnectAddress's result, because ParseServer refuses ws
  // and wss.
  auto url = ParseServer(*address + "/connect");
  if (!url) return url.error();
  asio::io_context io(1);
  if (!url->tls) {
    websocket::stream<beast::tcp_stream> ws(io);
    return runConnection(io, ws, stop, *url, hook, limits_, onEvent, connected);
  }
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_verify_mode(asio::ssl::verify_peer);
  error_code ec;
  if (caFile.empty()) {
    tls.set_default_verify_paths(ec);
  } else {
    tls.load_verify_file(caFile, ec);
  }
  if (ec) return Errorf("tls: trusted certificates: %s", lower(ec.message()));
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, tls);
  return runConnection(io, ws, stop, *url, hook, limits_, onEvent, connected);
}

std::chrono::seconds NextDelay(std::chrono::seconds previous) {
  if (previous <= std::chrono::seconds::zero()) return kFirstDelay;
  // From 1 s the waits go 2, 4, 8, 16, 32 and then 60, as 64 is over the cap.
  return std::min(previous * 2, std::chrono::duration_cast<std::chrono::seconds>(kMaxDelay));
}

void Product::Run(std::stop_token stop, const Hook& hook, const OnEvent& onEvent,
                  const OnState& onState) const {
  std::chrono::seconds delay = kFirstDelay;
  for (;;) {
    onState(State::kConnecting, nullptr);
    Error err = Session(stop, hook, onEvent, [&] {
      // A connection that opened clears the backoff: after failures with waits of 1, 2 and 4 s,
      // one that opens and later drops is retried after 1 s.
      delay = kFirstDelay;
      onState(State::kConnected, nullptr);
    });
    // Tested before the error is looked at, so a requested stop is not reported as offline or
    // gone.
    if (stop.stop_requested()) return;
    if (err.Is(ErrGone())) {
      onState(State::kGone, &err);
      return;
    }
    // The error is local to this round; the pointer is valid only during the callback.
    onState(State::kOffline, &err);
    if (!clock_.SleepFor(delay, stop)) return;
    delay = NextDelay(delay);
  }
}

std::string_view StateName(State s) {
  switch (s) {
    case State::kConnecting:
      return "connecting";
    case State::kConnected:
      return "connected";
    case State::kOffline:
      return "offline";
    case State::kGone:
      return "gone";
  }
  return "";
}

const Error& ErrGone() {
  static const Error gone =
      Error::Sentinel("the relay no longer knows this address; remove it and make a new one");
  return gone;
}

}  // namespace glintry::relay
