// A web site of our own for tests: plain HTTP on 127.0.0.1, routes answered by handlers the test
// gives, and a record of every request received (method, target as sent, headers, body). A handler
// can hold a request without ever answering it, for time-out and cancellation tests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace glintry::testing {

class TestSite {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string method;
    std::string target;  // as sent, still escaped: path and query
    std::string path;    // the target before any "?"
    std::string query;   // after the "?", "" when none
    Headers headers{};
    std::string body{};
    // The first header of that name, any case; "" when missing.
    std::string Header(std::string_view name) const;
  };

  struct Response {
    int status = 200;
    std::string body{};
    Headers headers{};  // Content-Type defaults to application/json when not given
    bool hold = false;  // keep the connection open and never answer
  };

  using Handler = std::function<Response(const Request&)>;

  TestSite();
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  // "http://127.0.0.1:<port>", without a final slash.
  std::string Base() const;

  // Answers `method` requests for `pattern`: an exact path, or with a final "/" every path below
  // it; the longest matching pattern wins, a later route replaces an earlier one of the same
  // pattern. An empty method matches any. Unrouted requests get 404 with "404 page not found\n".
  // Handlers run on the site's thread, one at a time.
  void Route(std::string method, std::string pattern, Handler handler);
  // The same answer every time.
  void Route(std::string method, std::string pattern, Response fixed);

  // Every request received so far, in arrival order.
  std::vector<Request> Requests() const;
  // Waits until at least `count` requests have arrived (true), or `limit` has passed.
  bool WaitRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Held connections still open (they close when the client gives up).
  size_t Held() const;
  // Waits until exactly `count` held connections are open (true), or `limit` has passed.
  bool WaitHeld(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// A Response whose body is `text` compressed with gzip, labelled Content-Encoding: gzip.
TestSite::Response Gzipped(int status, std::string_view text);

}  // namespace glintry::testing
