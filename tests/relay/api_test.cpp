// The relay's HTTPS interface against the test relay: create, switch, delete, and every way an
// answer can go wrong.
#include <gtest/gtest.h>

#include <thread>

#include "base/clock.h"
#include "helpers.h"
#include "relay/http.h"
#include "relay/relay.h"
#include "support/relay_server.h"

namespace glintry::relay {
namespace {

using testing::RelayServer;

// Calls the Product client against an in-process relay and checks both ends: the result or error
// text the caller gets, and the requests the relay recorded. The relay starts first because its
// address goes into RELAY_SERVER, which is set before the first client call. AnswerNext scripts
// the answer to one request, and StallRequests withholds answers. Creation carries the account
// key, switching and deleting the hook's own token, and the test request its secret.
TEST(RelayApi, CreateSwitchDelete) {
  RelayServer relay;
  // The extra slash must not double up in the request path or the hook's address, as the checks on
  // target and URL below show.
  EnvVar env("RELAY_SERVER", relay.Base() + "/");
  // With a clock that stands still, the creation time can be compared exactly.
  ManualClock clock;
  Product hooks("glintry-pro", clock);

  auto hook = hooks.Create({}, "github", "account-key");
  ASSERT_TRUE(hook) << hook.error().Message();
  EXPECT_EQ(hook->ID, "hook1");
  EXPECT_EQ(hook->Provider, "github");
  EXPECT_EQ(hook->Token, "token-hook1");
  EXPECT_EQ(hook->Secret, "secret-hook1");
  EXPECT_EQ(hook->URL, relay.Base() + "/in/hook1");
  EXPECT_EQ(hook->Added, RFC3339(clock.WallNow()));
  EXPECT_FALSE(hook->RequireSecret);

  ASSERT_TRUE(hooks.RequireSecret({}, *hook, true));
  ASSERT_TRUE(hooks.RequireSecret({}, *hook, false));
  ASSERT_TRUE(hooks.Delete({}, *hook));
  // Gone already: as good as deleted.
  ASSERT_TRUE(hooks.Delete({}, *hook));

  auto seen = relay.Requests();
  // One creation, two switches and two deletions: the repeated deletion is sent to the relay, not
  // answered from memory.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/glintry-pro/hooks");
  EXPECT_EQ(seen[0].authorization, "Bearer account-key");
  EXPECT_EQ(seen[0].body, R"({"provider":"github"})");
  EXPECT_EQ(seen[1].method, "PATCH");
  EXPECT_EQ(seen[1].target, "/v1/glintry-pro/hooks/hook1");
  EXPECT_EQ(seen[1].authorization, "Bearer token-hook1");
  EXPECT_EQ(seen[1].body, R"({"requireSecret":true})");
  EXPECT_EQ(seen[2].body, R"({"requireSecret":false})");
  EXPECT_EQ(seen[3].method, "DELETE");
  EXPECT_EQ(seen[3].authorization, "Bearer token-hook1");
}

TEST(RelayApi, ReportsTheRelaysRefusals) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  // The relay's own words are passed on when the body is an object with a non-empty error; an HTML
  // page, an empty error, an array or an empty body falls back to the status line.
  const Case cases[] = {
      {400, R"({"error":"unknown provider"})", "the relay said: unknown provider"},
      {502, "<html>bad gateway</html>", "the relay answered 502 Bad Gateway"},
      {500, R"({"error":""})", "the relay answered 500 Internal Server Error"},
      {503, R"(["error"])", "the relay answered 503 Service Unavailable"},
      {418, "", "the relay answered 418"},
      // A success must be 201 for a creation; 200 is an answer of the wrong kind.
      {200, R"({"id":"x"})", "the relay answered 200 OK"},
  };
  RelayServer relay;
  EnvVar env("RELAY_SERVER", relay.Base());
  Product hooks("glintry-pro");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    relay.AnswerNext(c.status, c.body);
    auto hook = hooks.Create({}, "github", "k");
    ASSERT_FALSE(hook);
    EXPECT_EQ(hook.error().Message(), c.want);
  }
  Hook h{"h1", "github", "", "t", "", "", false};
  relay.AnswerNext(403, R"({"error":"not yours"})");
  EXPECT_EQ(hooks.Delete({}, h).error().Message(), "the relay said: not yours");
  relay.AnswerNext(500, "");
  EXPECT_EQ(hooks.RequireSecret({}, h, true).error().Message(),
            "the relay answered 500 Internal Server Error");
}

TEST(RelayApi, CreatedAnswerMustBeAnAddress) {
  RelayServer relay;
  EnvVar env("RELAY_SERVER", relay.Base());
  Product hooks("glintry-pro");
  // The status is the right 201 in each case, so it is the body that fails: an array, no JSON at
  // all, and an id that is a number.
  for (std::string body : {"[1]", "not json", R"({"id":7})"}) {
    SCOPED_TRACE(body);
    relay.AnswerNext(201, body);
    EXPECT_FALSE(hooks.Create({}, "github", "k"));
  }
  // Keys the relay leaves out keep what the client knew.
  relay.AnswerNext(201, R"({"id":"x1","token":"t"})");
  auto hook = hooks.Create({}, "forgejo", "k");
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook->Provider, "forgejo");
  EXPECT_FALSE(hook->Added.empty());
}

TEST(RelayApi, NoAnswerIsCantReach) {
  std::string base;
  {
    RelayServer gone;  // a port that nobody listens on once this is gone
    base = gone.Base();
  }
  EnvVar env("RELAY_SERVER", base);
  Product hooks("glintry-pro");
  auto hook = hooks.Create({}, "github", "k");
  ASSERT_FALSE(hook);
  EXPECT_TRUE(hook.error().Message().starts_with("can't reach the relay: ")) << hook.error().Message();
  // The underlying cause stays reachable beneath the prefix.
  ASSERT_NE(hook.error().Unwrap(), nullptr);
  Hook h{"h1", "github", "", "t", "", "", false};
  // With no answer, a deletion must not pass for done.
  EXPECT_TRUE(hooks.Delete({}, h).error().Message().starts_with("can't reach the relay: "));
}

TEST(RelayApi, RefusesAnInsecureRelayBeforeSendingTheCredential) {
  EnvVar env("RELAY_SERVER", "http://relay.example");
  Product hooks("glintry-pro");
  auto hook = hooks.Create({}, "github", "account-key");
  ASSERT_FALSE(hook);
  // Asking for this text, and not just for any failure, tells a refused address from a relay that
  // could not be reached.
  EXPECT_NE(hook.error().Message().find("want https"), std::string::npos);
}

TEST(RelayApi, AStalledRelayCostsNoMoreThanTheTimeLimit) {
  RelayServer relay;
  relay.StallRequests(true);
  EnvVar env("RELAY_SERVER", relay.Base());
  Limits limits;
  limits.request = std::chrono::milliseconds(200);
  Product hooks("glintry-pro", Clock::System(), limits);
  auto hook = hooks.Create({}, "github", "k");
  ASSERT_FALSE(hook);
  EXPECT_TRUE(hook.error().Message().starts_with("can't reach the relay: ")) << hook.error().Message();
}

TEST(RelayApi, CancellationEndsAStalledRequest) {
  RelayServer relay;
  relay.StallRequests(true);
  EnvVar env("RELAY_SERVER", relay.Base());
  Product hooks("glintry-pro");  // the full 20 s limit: only the stop can end it early
  std::stop_source stop;
  // Waits until the relay has logged the request, so the stop hits one in flight and not one yet
  // to be sent. Declared after the relay and the stop source, the thread is joined before they are
  // destroyed.
  std::jthread canceller([&] {
    while (relay.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  auto hook = hooks.Create(stop.get_token(), "github", "k");
  ASSERT_FALSE(hook);
  EXPECT_EQ(hook.error().Message(), "can't reach the relay: request cancelled");
}

TEST(RelayApi, TheTestRequestTakesTheSecretOnlyToTheAddressItself) {
  RelayServer relay;
  EnvVar env("RELAY_SERVER", relay.Base());
  Product hooks("glintry-pro");
  auto hook = hooks.Create({}, "webhook", "k");
  ASSERT_TRUE(hook);
  ASSERT_TRUE(hooks.SendTest({}, *hook));
  auto seen = relay.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  // SendTest adds /test to the hook's own URL instead of building a path from the product name and
  // ID.
  EXPECT_EQ(seen[1].target, "/in/hook1/test");
  EXPECT_EQ(seen[1].authorization, "Bearer secret-hook1");
  EXPECT_EQ(seen[1].body, "");

  struct Case {
    std::string url;
    std::string secret;
    std::string want;  // how the error begins
    bool sent;
  };
  const Case cases[] = {
      {hook->URL, "wrong", "the relay answered 401 Unauthorized", true},
      // An address in clear text across a network, or no web address at all, never gets the secret.
      {"http://relay.example/in/hook1", hook->Secret, "relay address \"http://relay.example/in/hook1/test\"",
       false},
      {"file:///etc/passwd", hook->Secret, "relay address ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Copying the good hook leaves its other fields valid, so just the address or the secret can
    // cause the error.
    Hook h = *hook;
    h.URL = c.url;
    h.Secret = c.secret;
    // The relay's log keeps growing through the test, so each case counts from here: the wrong
    // secret adds one request, the two refused addresses none.
    size_t before = relay.Requests().size();
    auto st = hooks.SendTest({}, h);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with(c.want)) << st.error().Message();
    EXPECT_EQ(relay.Requests().size(), before + (c.sent ? 1 : 0));
  }
}

TEST(RelayHttp, StatusLines) {
  HttpAnswer a;
  // 599 has no known phrase and gives the number alone, with no trailing space. Only the first
  // entry needs to spell out std::pair, which fixes the type for the rest.
  for (auto [code, line] : {std::pair{201L, "201 Created"}, {404L, "404 Not Found"}, {599L, "599"}}) {
    a.status = code;
    EXPECT_EQ(a.StatusLine(), line);
  }
}

}  // namespace
}  // namespace glintry::relay
