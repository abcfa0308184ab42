// The test bridge over a real loopback socket: who it lets in, and that calls and events travel.
#include "window/ws_bridge.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "base/format.h"
#include "base/json.h"
#include "window/page.h"

namespace glintry::window {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Runs a SocketBridge on a loopback port and talks to it with blocking Beast clients. The
// dispatcher built here gives the Bridge one method that answers and one that fails. The fixture
// starts the socket in its constructor; the tests then either upgrade through dial and take
// messages with read, or send plain HTTP to the same port. The client side blocks the test thread,
// so the answers have to come from another thread, and a missing one hangs the test instead of
// failing it.
app::Dispatcher methods() {
  app::Dispatcher d;
  d.Add("Echo", [](const json::Value& args) -> Result<app::Dispatcher::Answer> {
    // The answer is JSON text already, so the string is encoded again here. at(0) throws when a
    // call brings no arguments.
    return app::Dispatcher::Answer{json::Write(args.items.at(0).text)};
  });
  d.Add("Fails",
        [](const json::Value&) -> Result<app::Dispatcher::Answer> { return Fail(Error("no keyboard")); });
  return d;
}

class SocketBridgeTest : public ::testing::Test {
 protected:
  SocketBridgeTest() {
    // The bridge reports the port it got. A constructor cannot use fatal assertions, so a failed
    // start is recorded and port_ stays 0.
    auto p = socket_.Start();
    EXPECT_TRUE(p);
    port_ = p.value_or(0);
  }

  std::string host() const { return Sprintf("127.0.0.1:%d", port_); }

  // Opens a WebSocket with these headers; the handshake's error, if any.
  beast::error_code dial(websocket::stream<tcp::socket>& ws, std::string hostHeader, std::string target,
                         std::optional<std::string> origin) {
    // This connect throws on failure, while the handshake below hands its error back, so a refusal
    // can be compared as a value.
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (origin) req.set(http::field::origin, *origin);
    }));
    beast::error_code ec;
    ws.handshake(hostHeader, target, ec);
    return ec;
  }

  std::string read(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buf;
    ws.read(buf);
    return beast::buffers_to_string(buf.data());
  }

  // Members are built in this order and destroyed in reverse: page_ and bridge_ must exist before
  // socket_ takes them and must outlive it.
  FileTree page_{{{"index.html", "<!doctype html><p>hi"}}};
  Bridge bridge_{methods()};
  SocketBridge socket_{bridge_, page_};
  uint16_t port_ = 0;
  asio::io_context io_;
};

TEST_F(SocketBridgeTest, RefusesAWrongHostOriginOrToken) {
  // The target that is let in; each refused case departs from it, or from the right host and
  // origin, in one point.
  const std::string good = "/bridge?token=" + socket_.Token();
  const struct {
    std::string name, host, target;
    std::optional<std::string> origin;
    bool ok;
  } cases[] = {
      {"right host, no origin", host(), good, {}, true},
      {"the page's own origin", host(), good, "http://" + host(), true},
      {"another site's origin", host(), good, "http://evil.example", false},
      {"a name that resolves here", Sprintf("evil.example:%d", port_), good, {}, false},
      {"localhost is another origin", Sprintf("localhost:%d", port_), good, {}, false},
      {"no token", host(), "/bridge", {}, false},
      {"wrong token", host(), "/bridge?token=" + std::string(socket_.Token().size(), '0'), {}, false},
      {"token cut short", host(), good.substr(0, good.size() - 1), {}, false},
      {"another path", host(), "/other?token=" + socket_.Token(), {}, false},
  };
  for (const auto& c : cases) {
    websocket::stream<tcp::socket> ws(io_);
    auto ec = dial(ws, c.host, c.target, c.origin);
    EXPECT_EQ(!ec, c.ok) << c.name << ": " << ec.message();
  }
}

TEST_F(SocketBridgeTest, CallsAreAnsweredByIDAndEventsReachEveryClient) {
  websocket::stream<tcp::socket> a(io_), b(io_);
  ASSERT_FALSE(dial(a, host(), "/bridge?token=" + socket_.Token(), {}));
  ASSERT_FALSE(dial(b, host(), "/bridge?token=" + socket_.Token(), "http://" + host()));

  // The write is synchronous, so the temporary string outlives the buffer that points into it.
  a.write(asio::buffer(std::string(R"({"id":1,"method":"Echo","args":["hé"]})")));
  EXPECT_EQ(read(a), R"({"id":1,"result":"hé"})");
  a.write(asio::buffer(std::string(R"({"id":2,"method":"Fails"})")));
  EXPECT_EQ(read(a), R"({"id":2,"error":"no keyboard"})");
  a.write(asio::buffer(std::string("not json")));
  EXPECT_NE(read(a).find(R"({"id":null,"error":"bridge: )"), std::string::npos);

  // The value is passed as JSON text and appears unquoted in the event; nullopt leaves the "value"
  // key out altogether.
  socket_.Broadcast("paused", "true");
  socket_.Broadcast("findStopped", std::nullopt);
  // Both of a's answers and its error were read above, so the next message on either socket is the
  // first event.
  for (auto* ws : {&a, &b}) {
    EXPECT_EQ(read(*ws), R"({"event":"paused","value":true})");
    EXPECT_EQ(read(*ws), R"({"event":"findStopped"})");
  }
}

TEST_F(SocketBridgeTest, ServesThePageOnlyUnderItsOwnHost) {
  const struct {
    std::string host, target;
    http::status status;
  } cases[] = {
      {host(), "/", http::status::ok},
      {host(), "/index.html?bridge=1&token=x", http::status::ok},
      {host(), "/missing.js", http::status::not_found},
      {"evil.example", "/", http::status::forbidden},
  };
  for (const auto& c : cases) {
    tcp::socket s(io_);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    http::request<http::empty_body> req(http::verb::get, c.target, 11);
    req.set(http::field::host, c.host);
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    EXPECT_EQ(res.result(), c.status) << c.host << c.target;
    if (c.status == http::status::ok) {
      EXPECT_EQ(res.body(), "<!doctype html><p>hi");
      // The window's own rules (the dark theme's data: images among them), and the bridge's socket.
      std::string want(kPolicy);
      // 18 is the length of "connect-src 'self'", so the directive is kept and only the ws source
      // is added. Without it in kPolicy, replace would throw.
      want.replace(want.find("connect-src 'self'"), 18, "connect-src 'self' ws://" + host());
      EXPECT_EQ(res["Content-Security-Policy"], want);
    }
  }
}

}  // namespace
}  // namespace glintry::window
