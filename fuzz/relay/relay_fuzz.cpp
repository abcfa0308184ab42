// Fuzzes what the relay sends: with the first byte even, the rest is the whole HTTP answer to
// creating an address; odd, the rest is the text messages of an event connection, NUL-separated.
// Both come from a loopback server in a network namespace of the target's own. A created address
// reads back the same from hooks.json's form; every event delivered names the address's provider
// and an event.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "relay/relay.h"

using namespace glintry;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A namespace whose only network is its own loopback, up.
void ownLoopback() {
  static const bool done = [] {
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) std::abort();
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) std::abort();
    ifr.ifr_flags |= IFF_UP;
    if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) std::abort();
    ::close(s);
    return true;
  }();
  (void)done;
}

// One connection served by `serve` on a thread of its own; the relay's address points at it.
template <class Serve>
void withServer(Serve serve, const std::function<void()>& client) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ::setenv("RELAY_SERVER", ("http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port())).c_str(),
           1);
  std::thread server([&] {
    boost::system::error_code ec;
    tcp::socket s(io);
    acceptor.accept(s, ec);
    if (!ec) serve(std::move(s));
  });
  client();
  boost::system::error_code ignored;
  acceptor.close(ignored);
  server.join();
}

relay::Limits shortLimits() {
  relay::Limits l;
  l.request = std::chrono::seconds(5);
  l.dial = std::chrono::seconds(5);
  l.idle = std::chrono::seconds(5);
  return l;
}

void created(std::string_view answer) {
  withServer(
      [&](tcp::socket s) {
        boost::system::error_code ec;
        asio::streambuf request;
        asio::read_until(s, request, "\r\n\r\n", ec);
        asio::write(s, asio::buffer(answer.data(), answer.size()), ec);
        s.shutdown(tcp::socket::shutdown_both, ec);
      },
      [&] {
        relay::Product product("glintry-pro", Clock::System(), shortLimits());
        auto hook = product.Create(std::stop_token(), "github", "credential");
        if (!hook) {
          if (hook.error().Message().empty()) std::abort();
          return;
        }
        if (hook->Provider != "github") std::abort();
        std::vector<relay::Hook> again;
        if (!json::Read(json::Write(std::vector<relay::Hook>{*hook}, true), again) || again.size() != 1 ||
            !(again[0] == *hook)) {
          std::abort();
        }
      });
}

void events(std::string_view frames) {
  withServer(
      [&](tcp::socket s) {
        boost::system::error_code ec;
        websocket::stream<tcp::socket> ws(std::move(s));
        ws.accept(ec);
        if (ec) return;
        ws.text(true);
        for (size_t at = 0; at <= frames.size() && !ec;) {
          size_t end = std::min(frames.find('\0', at), frames.size());
          ws.write(asio::buffer(frames.data() + at, end - at), ec);
          at = end + 1;
        }
        ws.close(websocket::close_code::normal, ec);
      },
      [&] {
        relay::Product product("glintry-pro", Clock::System(), shortLimits());
        relay::Hook hook;
        hook.ID = "h1";
        hook.Provider = "forgejo";
        hook.Token = "t";
        Error ended = product.Session(
            std::stop_token(), hook,
            [](const relay::Event& ev) {
              if (ev.Source != "forgejo" || ev.Name.empty()) std::abort();
              relay::Event back;
              if (!json::Read(json::Write(ev), back) || !(back == ev)) std::abort();
            },
            [] {});
        if (ended.Message().empty()) std::abort();
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ownLoopback();
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    created(rest);
  } else {
    events(rest);
  }
  return 0;
}
