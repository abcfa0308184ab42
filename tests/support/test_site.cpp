// The test site: one io_context thread; tests talk to it through a locked state.
#include "support/test_site.h"

#include <zlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>

namespace glintry::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Answers HTTP on a local port from one io_context thread. Accept wraps a connection in a
// SitePeer, which reads a request, routes it, writes the answer and reads again until an error or
// a close. Routing looks up the handler, records the request, wakes waiting tests and then runs
// the handler outside the lock. Tests reach the routes, the record and the held count under one
// mutex; the list of peers belongs to the io thread, so shutdown is posted there.
constexpr size_t kBodyLimit = size_t{64} << 20;

class SitePeer;

struct TestSite::State {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  mutable std::mutex mu;  // guards what follows; the io thread and the tests share it
  mutable std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, Handler> routes;  // (pattern, method)
  std::vector<Request> seen;
  size_t held = 0;
  // Only touched on the io thread.
  std::list<std::shared_ptr<SitePeer>> peers;

  void Accept();
  // The handler for a request, or none.
  Handler Find(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu);
    const Handler* best = nullptr;
    size_t bestLen = 0;
    for (const auto& [key, h] : routes) {
      const auto& [pattern, m] = key;
      if (!m.empty() && m != method) continue;
      // "/a/" matches "/a/" and "/a/b" but not "/a". The path comes without its query.
      bool match = pattern.ends_with('/') ? path.starts_with(pattern) : path == pattern;
      if (!match) continue;
      // An exact method beats any method on the same pattern.
      size_t len = pattern.size() * 2 + (m.empty() ? 0 : 1);
      // Doubling leaves the lowest bit for the method: "/a/" for any method scores 6, "/a/" for
      // GET 7 and "/a/b" for any method 8. A longer pattern thus wins whatever the methods are.
      if (best == nullptr || len > bestLen) {
        best = &h;
        bestLen = len;
      }
    }
    // Returns a copy made under the lock, so replacing the route can't destroy a handler that is
    // running.
    return best ? *best : Handler();
  }
};

// One accepted connection: requests answered in turn until either side closes. (Named apart from
// the test relay's connection: both live in this namespace, and one test program links both.)
class SitePeer : public std::enable_shared_from_this<SitePeer> {
 public:
  SitePeer(TestSite::State& s, tcp::socket sock) : s_(s), stream_(std::move(sock)) {}

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // peer.
  void Start() { readRequest(); }

  void Close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void readRequest() {
    // A parser serves one message, so each request gets a new one. buffer_ stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    // The callback's copy keeps the peer alive while the read is pending, even after it has left
    // the list.
    auto self = shared_from_this();
    bhttp::async_read(stream_, buffer_, *parser_, [self](error_code ec, size_t) {
      if (ec) return self->forget();
      self->route();
    });
  }

  void forget() {
    Close();
    // The callback that led here still holds the peer, so leaving the list doesn't destroy it
    // mid-call.
    s_.peers.remove(shared_from_this());
  }

  void route() {
    auto& req = parser_->get();
    TestSite::Request seen;
    seen.method = std::string(req.method_string());
    seen.target = std::string(req.target());
    auto q = seen.target.find('?');
    // For "/a?b=1" the path is "/a" and the query "b=1". Without a "?" q is npos and substr takes
    // the whole target.
    seen.path = seen.target.substr(0, q);
    if (q != std::string::npos) seen.query = seen.target.substr(q + 1);
    for (const auto& f : req) seen.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    seen.body = req.body();
    keepAlive_ = req.keep_alive();
    // The handler is chosen before the request is seen, so a test that changes a route once it has
    // seen a request changes only the later ones.
    TestSite::Handler h = s_.Find(seen.method, seen.path);
    {
      std::lock_guard lock(s_.mu);
      s_.seen.push_back(seen);
    }
    s_.changed.notify_all();

    TestSite::Response res{404, "404 page not found\n", {{"Content-Type", "text/plain; charset=utf-8"}}};
    // Called without the mutex, which isn't recursive: a handler may itself use Route or Requests.
    if (h) res = h(seen);
    if (res.hold) return hold();
    answer(std::move(res));
  }

  // Never answers; notices only when the client goes away.
  void hold() {
    {
      std::lock_guard lock(s_.mu);
      ++s_.held;
    }
    s_.changed.notify_all();
    waitGone();
  }

  // Reading is how a closed connection shows. Bytes that do arrive are dropped and the wait goes
  // on; an error lowers the count and wakes WaitHeld.
  void waitGone() {
    auto self = shared_from_this();
    stream_.async_read_some(asio::buffer(sink_), [self](error_code ec, size_t) {
      if (!ec) return self->waitGone();
      {
        std::lock_guard lock(self->s_.mu);
        --self->s_.held;
      }
      self->s_.changed.notify_all();
      self->forget();
    });
  }

  void answer(TestSite::Response r) {
    // Shared because async_write uses the message until it completes, long after this function has
    // returned.
    auto res =
        std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(r.status), 11);
    bool typed = false;
    for (const auto& [k, v] : r.headers) {
      // insert, unlike set, keeps repeated names, such as two Set-Cookie headers.
      res->insert(k, v);
      typed = typed || beast::iequals(k, "Content-Type");
    }
    if (!typed) res->set(bhttp::field::content_type, "application/json");
    res->body() = std::move(r.body);
    res->keep_alive(keepAlive_);
    // Must follow the body, whose size it writes as Content-Length.
    res->prepare_payload();
    auto self = shared_from_this();
    bhttp::async_write(stream_, *res, [self, res](error_code ec, size_t) {
      if (ec || !res->keep_alive()) return self->forget();
      self->readRequest();
    });
  }

  TestSite::State& s_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::array<char, 256> sink_{};
  bool keepAlive_ = false;
};

void TestSite::State::Accept() {
  // Each accept starts the next one. Closing the acceptor completes the pending one with an error,
  // which ends the chain.
  acceptor.async_accept([this](error_code ec, tcp::socket sock) {
    if (ec) return;
    auto p = std::make_shared<SitePeer>(*this, std::move(sock));
    peers.push_back(p);
    p->Start();
    Accept();
  });
}

std::string TestSite::Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (beast::iequals(k, beast::string_view(name.data(), name.size()))) return v;
  }
  return {};
}

TestSite::TestSite() : state_(std::make_shared<State>()) {
  // Port 0 lets the system choose a free port, which Base reads back.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(ep.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(ep);
  state_->acceptor.listen();
  // Queued before the thread starts, since run returns at once when there is no work.
  state_->Accept();
  // The thread's own reference keeps the state alive for callbacks that hold a bare `this`.
  thread_ = std::thread([s = state_] { s->io.run(); });
}

TestSite::~TestSite() {
  asio::post(state_->io, [s = state_] {
    error_code ignored;
    s->acceptor.close(ignored);
    for (auto& p : std::list(s->peers)) p->Close();
    s->peers.clear();
    s->io.stop();
  });
  thread_.join();
}

std::string TestSite::Base() const {
  return "http://127.0.0.1:" + std::to_string(state_->acceptor.local_endpoint().port());
}

void TestSite::Route(std::string method, std::string pattern, Handler handler) {
  std::lock_guard lock(state_->mu);
  state_->routes[{std::move(pattern), std::move(method)}] = std::move(handler);
}

void TestSite::Route(std::string method, std::string pattern, Response fixed) {
  // Returns a new copy per request, so answer can move the body out without emptying the stored
  // one.
  Route(std::move(method), std::move(pattern), [fixed](const Request&) { return fixed; });
}

std::vector<TestSite::Request> TestSite::Requests() const {
  std::lock_guard lock(state_->mu);
  return state_->seen;
}

bool TestSite::WaitRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, limit, [&] { return state_->seen.size() >= count; });
}

bool TestSite::WaitHeld(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mu);
  // Tests for equality, so a count of 0 waits until the held clients have gone.
  return state_->changed.wait_for(lock, limit, [&] { return state_->held == count; });
}

size_t TestSite::Held() const {
  std::lock_guard lock(state_->mu);
  return state_->held;
}

TestSite::Response Gzipped(int status, std::string_view text) {
  z_stream z{};
  constexpr int kGzipWindow = 15 + 16;  // zlib's way of asking for a gzip wrapper
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound is the upper limit for this input, so one deflate call with Z_FINISH has room to
  // finish.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // Runs before the result is checked, so the throw leaks nothing; total_out can still be read
  // afterwards.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return {status, std::move(out), {{"Content-Encoding", "gzip"}}, false};
}

}  // namespace glintry::testing
