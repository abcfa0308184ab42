// Requests through the HTTP layer against the loopback test site.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <thread>

#include "http/http.h"
#include "support/test_site.h"

namespace glintry::http {
namespace {

using testing::TestSite;
using namespace std::chrono_literals;

// Sends requests with Do to a TestSite on loopback and checks both ends: the result the caller
// gets and the request the site recorded. A test that needs a site builds its own, adds routes
// with Route and reads Requests() once Do has returned, so the last entry is the request just
// made. Any HTTP status counts as a result; errors are told apart by Is(ErrTimeout()),
// Is(ErrCanceled()) and a message that opens with the method and URL. Held routes end only by time
// limit or stop token. The last test pins down the site's own route matching, which the other
// tests rely on.
TEST(Client, SendsMethodTargetHeadersAndBodyAndReadsTheAnswer) {
  TestSite site;
  site.Route("POST", "/api/support", [](const TestSite::Request& r) {
    // The answer is built from the request's body, so the one check for got {"a":1} covers the
    // bytes going up and coming back.
    return TestSite::Response{201, "got " + r.body, {{"X-Ref", "r-1"}}};
  });
  Request req{.method = "POST",
              .url = site.Base() + "/api/support?q=a+b",
              .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
              .body = R"({"a":1})"};
  auto res = Do(req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->Status(), "201 Created");
  EXPECT_EQ(res->body, R"(got {"a":1})");
  // The name is asked for in lower case though the route wrote X-Ref: header lookup must ignore
  // letter case.
  EXPECT_EQ(FindHeader(res->headers, "x-ref"), "r-1");
  EXPECT_EQ(FindHeader(res->headers, "content-type"), "application/json");
  EXPECT_FALSE(res->cut);

  auto seen = site.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // The target arrives exactly as written, with the plus in a+b not escaped again; path and query
  // are its two halves around the question mark.
  EXPECT_EQ(seen[0].target, "/api/support?q=a+b");
  EXPECT_EQ(seen[0].path, "/api/support");
  EXPECT_EQ(seen[0].query, "q=a+b");
  EXPECT_EQ(seen[0].Header("content-type"), "application/json");
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer t");
  // An Expect header would have the client wait for an interim answer before sending the body. An
  // empty value stands for a header that was not sent.
  EXPECT_EQ(seen[0].Header("Expect"), "");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
}

TEST(Client, MethodsReachTheSiteAsGiven) {
  TestSite site;
  // An empty method matches every method and a path ending in a slash matches all below it, so
  // this one route answers each request of the test.
  site.Route("", "/", TestSite::Response{200, "ok"});
  for (std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    auto res = Do({.method = method, .url = site.Base() + "/x", .body = method == "GET" ? "" : "b"});
    ASSERT_TRUE(res) << method << ": " << res.error().Message();
    EXPECT_EQ(res->body, "ok");
    EXPECT_EQ(site.Requests().back().method, method);
  }
  // HEAD stands apart from the loop because its answer carries no body: the client must finish
  // without waiting for the "ok" that other methods get.
  auto head = Do({.method = "HEAD", .url = site.Base() + "/x"});
  ASSERT_TRUE(head) << head.error().Message();
  EXPECT_EQ(head->body, "");
}

TEST(Client, HeadersFollowWhatTheRequestAsks) {
  TestSite site;
  site.Route("", "/", TestSite::Response{200, "ok"});
  struct Case {
    Request req;
    std::string header;
    bool sent;
  };
  const std::string url = site.Base() + "/x";
  const Case cases[] = {
      {{.url = url}, "Accept-Encoding", true},
      {{.url = url, .decode = false}, "Accept-Encoding", false},
      // A DELETE without a body goes as bare as a GET; a POST always says its length.
      {{.method = "DELETE", .url = url}, "Content-Length", false},
      {{.method = "DELETE", .url = url}, "Content-Type", false},
      {{.method = "DELETE", .url = url, .body = "b"}, "Content-Length", true},
      {{.method = "POST", .url = url}, "Content-Length", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.req.method + " " + c.header);
    auto res = Do(c.req);
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(site.Requests().back().method, c.req.method);
    // A header counts as sent when its value isn't empty. The POST without a body still passes, as
    // its length is the text "0".
    EXPECT_EQ(!site.Requests().back().Header(c.header).empty(), c.sent);
  }
}

// A status of 500 or 404 is a successful result; an error is kept for requests that got no answer.
// A code without a known reason phrase, such as 299, gives the bare number with no trailing space.
// No route matches /missing, so its text is the site's own 404 page.
TEST(Client, AnyStatusIsAnAnswer) {
  TestSite site;
  site.Route("GET", "/boom", TestSite::Response{500, R"({"error":"down"})"});
  site.Route("GET", "/odd", TestSite::Response{299, ""});
  struct Case {
    std::string path;
    int status;
    std::string text, body;
  };
  const Case cases[] = {{"/boom", 500, "500 Internal Server Error", R"({"error":"down"})"},
                        {"/missing", 404, "404 Not Found", "404 page not found\n"},
                        {"/odd", 299, "299", ""}};
  for (const auto& c : cases) {
    auto res = Do({.url = site.Base() + c.path});
    ASSERT_TRUE(res) << c.path << ": " << res.error().Message();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->Status(), c.text);
    EXPECT_EQ(res->body, c.body);
  }
}

TEST(Client, BodyCapCountsDecodedBytes) {
  TestSite site;
  const std::string big(1 << 20, 'a');  // compresses to about a kilobyte
  site.Route("GET", "/plain", TestSite::Response{200, std::string(100, 'p')});
  site.Route("GET", "/gzip-big", testing::Gzipped(200, big));
  site.Route("GET", "/gzip-small", testing::Gzipped(200, "hello"));
  struct Case {
    std::string path;
    size_t cap;
    // The number of bytes kept is the smaller of the cap and the decoded length. With a body of
    // 100, a cap of 100 keeps 100 and is not cut, while a cap of 99 keeps 99 and is.
    size_t want;
    bool cut;
  };
  const Case cases[] = {
      {"/plain", 100, 100, false},  // exactly at the cap
      {"/plain", 99, 99, true},     // one byte over
      {"/plain", 0, 0, true},
      {"/gzip-small", 5, 5, false},
      {"/gzip-big", 4096, 4096, true},  // far more decoded than sent
      {"/gzip-big", big.size(), big.size(), false},
  };
  // Reaching the cap is no failure: the result still holds status 200 and the first bytes, and
  // only the cut flag tells the caller that the rest is gone. The roughly one kilobyte sent for
  // /gzip-big would fit under 4096, so that case fails if the cap counts bytes on the wire.
  for (const auto& c : cases) {
    auto res = Do({.url = site.Base() + c.path, .maxBody = c.cap});
    ASSERT_TRUE(res) << c.path << " " << c.cap << ": " << res.error().Message();
    EXPECT_EQ(res->body.size(), c.want) << c.path << " " << c.cap;
    EXPECT_EQ(res->cut, c.cut) << c.path << " " << c.cap;
    EXPECT_EQ(res->status, 200);
  }
  // The table compares sizes only; this checks the decoded text itself, and that a request without
  // a cap of its own isn't cut to nothing.
  auto small = Do({.url = site.Base() + "/gzip-small"});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "hello");
}

TEST(Client, RedirectsStayOnHttpAndHttps) {
  TestSite site;
  site.Route("GET", "/final", TestSite::Response{200, "here", {{"X-Last", "yes"}}});
  // X-Hop is only on the redirect and X-Last only on the final answer, so the checks below can
  // tell whose headers were kept.
  site.Route("GET", "/hop", TestSite::Response{302, "", {{"Location", "/final"}, {"X-Hop", "1"}}});
  site.Route("GET", "/to-file", TestSite::Response{302, "", {{"Location", "file:///etc/passwd"}}});
  site.Route("GET", "/to-ftp", TestSite::Response{301, "", {{"Location", "ftp://127.0.0.1/x"}}});
  site.Route("GET", "/loop", TestSite::Response{302, "", {{"Location", "/loop"}}});

  auto res = Do({.url = site.Base() + "/hop"});
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "here");
  EXPECT_EQ(FindHeader(res->headers, "X-Last"), "yes");
  EXPECT_EQ(FindHeader(res->headers, "X-Hop"), std::nullopt);

  // With following turned off the 302 is itself the answer, and Location is left for the caller to
  // read.
  auto kept = Do({.url = site.Base() + "/hop", .followRedirects = false});
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(FindHeader(kept->headers, "location"), "/final");

  // Each of these gets a proper redirect first and fails afterwards: two lead to a scheme that
  // isn't followed, and the loop would never end without a limit. The message names the URL first
  // asked for, not the redirect's target.
  for (std::string path : {"/to-file", "/to-ftp", "/loop"}) {
    auto bad = Do({.url = site.Base() + path});
    ASSERT_FALSE(bad) << path;
    EXPECT_TRUE(bad.error().Message().starts_with("Get \"" + site.Base() + path + "\": "))
        << bad.error().Message();
  }
}

TEST(Client, RefusesOtherSchemesBeforeSending) {
  for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "dict://x/"}) {
    // No method is given, so the default GET shows up in the message as "Get", followed by the URL
    // in quotes.
    auto res = Do({.url = url});
    ASSERT_FALSE(res) << url;
    EXPECT_TRUE(res.error().Message().starts_with("Get \"" + url + "\": ")) << res.error().Message();
  }
}

TEST(Client, ConnectionRefusedNamesTheRequest) {
  std::string base;
  {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port. Binding it and then closing it gives an address
    // that refuses connections without fixing a port number that might be in use.
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    base = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port());
  }  // closed: nothing listens there now
  auto res = Do({.method = "POST", .url = base + "/api/support", .body = "{}"});
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Message().starts_with("Post \"" + base + "/api/support\": "))
      << res.error().Message();
  // A refused connection must carry neither mark, or callers would take it for a slow site or a
  // stop they asked for.
  EXPECT_FALSE(res.error().Is(ErrTimeout()));
  EXPECT_FALSE(res.error().Is(ErrCanceled()));
  // The reason alone is the cause, for callers that name the peer their own way.
  ASSERT_NE(res.error().Unwrap(), nullptr);
  EXPECT_EQ(res.error().Message(), "Post \"" + base + "/api/support\": " + res.error().Unwrap()->Message());
}

TEST(Client, TimeLimitCoversAHeldRequest) {
  TestSite site;
  // The held route sends no answer, so only the 300 ms limit can end the call.
  site.Route("GET", "/slow", TestSite::Response{.hold = true});
  auto res = Do({.url = site.Base() + "/slow", .timeout = 300ms});
  ASSERT_FALSE(res);
  EXPECT_TRUE(site.WaitHeld(0));
  EXPECT_TRUE(res.error().Is(ErrTimeout())) << res.error().Message();
  EXPECT_FALSE(res.error().Is(ErrCanceled()));
  ASSERT_NE(res.error().Unwrap(), nullptr);
  // The timeout mark must be found on the cause as well, for callers that drop the outer message.
  EXPECT_TRUE(res.error().Unwrap()->Is(ErrTimeout()));
  EXPECT_FALSE(res.error().Unwrap()->Message().starts_with("Get "));
  // One recorded request shows that a timeout isn't followed by another try.
  EXPECT_EQ(site.Requests().size(), 1u);
}

TEST(Client, StopTokenCancelsAHeldRequest) {
  TestSite site;
  site.Route("GET", "/slow", TestSite::Response{.hold = true});
  std::stop_source stop;
  // Do blocks this thread, so the stop comes from another one. It waits until the site has seen
  // the request, which makes this a stop in mid-request. Being declared last, the thread is joined
  // before the site and the stop source are destroyed.
  std::jthread canceller([&] {
    if (site.WaitRequests(1)) stop.request_stop();
  });
  // The limit is far off, so an early end can only come from the stop.
  auto res = Do({.url = site.Base() + "/slow", .timeout = 60s}, stop.get_token());
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(ErrCanceled())) << res.error().Message();
  EXPECT_EQ(res.error().Message(), "Get \"" + site.Base() + "/slow\": context canceled");
  // The connection is let go, not left open.
  EXPECT_TRUE(site.WaitHeld(0));
}

TEST(Client, AStopAlreadyAskedSendsNothing) {
  TestSite site;
  std::stop_source stop;
  stop.request_stop();
  auto res = Do({.url = site.Base() + "/"}, stop.get_token());
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(ErrCanceled()));
  // The token must be looked at before anything is sent; a check made only while waiting would
  // leave a request here.
  EXPECT_TRUE(site.Requests().empty());
}

TEST(TestSite, LongestRouteWinsAndPrefixesMatchBelow) {
  TestSite site;
  site.Route("GET", "/m/", TestSite::Response{200, "item"});
  site.Route("GET", "/m/special.glintry", TestSite::Response{200, "special"});
  // This route and the one above both fit a GET of the same path. The one naming the method wins,
  // and this one serves the rest, such as POST.
  site.Route("", "/m/special.glintry", TestSite::Response{200, "any method"});
  struct Case {
    std::string method, path, body;
  };
  // The route /m/ matches what lies below it but not /m itself. A POST to /m/other finds only a
  // GET route and gets the plain 404.
  const Case cases[] = {{"GET", "/m/a%2Fb.glintry", "item"},
                        {"GET", "/m/special.glintry", "special"},
                        {"POST", "/m/special.glintry", "any method"},
                        {"POST", "/m/other", "404 page not found\n"},
                        {"GET", "/m", "404 page not found\n"}};
  for (const auto& c : cases) {
    auto res = Do({.method = c.method, .url = site.Base() + c.path});
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->body, c.body) << c.method << " " << c.path;
  }
  // The escaped slash must stay %2F on its way; decoded, it would split one name into two path
  // segments.
  EXPECT_EQ(site.Requests()[0].target, "/m/a%2Fb.glintry");
}

}  // namespace
}  // namespace glintry::http
