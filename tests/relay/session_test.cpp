// Event connections against the test relay: events, keep-alive, every scripted fault and the
// back-off after it on a manual clock, the relay's "gone", cancellation, and TLS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/clock.h"
#include "helpers.h"
#include "relay/relay.h"
#include "support/files.h"
#include "support/relay_server.h"

namespace glintry::relay {
namespace {

using namespace std::chrono_literals;
using Fault = testing::RelayServer::Fault;
using testing::RelayServer;

using States = std::vector<std::pair<std::string, std::string>>;

// Short in-connection limits so that dead links are found quickly; the back-off runs on `clock`.
Limits quick() {
  Limits l;
  l.dial = 500ms;
  l.keepalive = 50ms;
  l.idle = 400ms;
  return l;
}

struct Fixture {
  explicit Fixture(Limits limits = quick())
      : env("RELAY_SERVER", relay.Base()), hooks("glintry-pro", clock, limits) {
    hook = hooks.Create({}, "github", "k").value();
  }
  void Start() {
    task = std::jthread([this](std::stop_token stop) { hooks.Run(stop, hook, rec.Events(), rec.States()); });
  }
  // The wait Run has begun, measured on the manual clock.
  std::optional<std::chrono::nanoseconds> Delay() {
    auto wake = clock.NextWake();
    if (!wake) return std::nullopt;
    return *wake - clock.Now();
  }

  RelayServer relay;
  EnvVar env;
  ManualClock clock;
  Product hooks;
  Hook hook;
  Recorder rec;
  std::jthread task;
};

TEST(RelaySession, HandsOverEventsWithTheAddressesProvider) {
  Fixture f;
  f.Start();
  ASSERT_TRUE(f.relay.WaitOpened(f.hook.ID, 1));
  ASSERT_EQ(f.rec.WaitStates(2), (States{{"connecting", ""}, {"connected", ""}}));
  for (std::string text :
       {"pong", "not json", R"({"name":""})", R"(["name"])", R"({"name":7})",
        R"({"source":"cli","name":"ci.failed","repo":"me/app","branch":"main","number":12,"url":"u"})",
        R"({"name":"push"})"}) {
    f.relay.Send(f.hook.ID, text);
  }
  auto events = f.rec.WaitEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (Event{"github", "ci.failed", "me/app", "main", 12, "u"}));
  EXPECT_EQ(events[1], (Event{"github", "push", "", "", std::nullopt, ""}));
  // The client keeps the link alive with "ping" and nothing else.
  ASSERT_TRUE(f.relay.WaitReceived(f.hook.ID, 2));
  for (const auto& m : f.relay.Received(f.hook.ID)) EXPECT_EQ(m, "ping");
  // Skipped messages did not end the connection.
  EXPECT_EQ(f.rec.Names(), (std::vector<std::string>{"connecting", "connected"}));
}

TEST(RelaySession, ReconnectsAfterEachFaultWithinTheBackOff) {
  struct Case {
    Fault fault;
    bool opened;           // whether the faulty attempt opened first (the back-off then starts over)
    std::string_view why;  // how the offline report begins
  };
  const Case cases[] = {
      {Fault::kRefuse, false, "dial: "},
      {Fault::kStall, false, "dial: no connection within 500ms"},
      {Fault::kDropMidFrame, true, "read: "},
      // A half-open link fails no read and no write: only its silence past the idle limit ends it.
      {Fault::kSilent, true, "no word from the relay in 400ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    Fixture f;
    f.relay.Script({c.fault});
    f.Start();
    auto delay = f.Delay();
    ASSERT_TRUE(delay);
    EXPECT_EQ(*delay, 1s);
    auto states = f.rec.WaitStates(c.opened ? 3 : 2);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.back().first, "offline");
    EXPECT_TRUE(states.back().second.starts_with(c.why)) << states.back().second;
    f.clock.Advance(1s);
    ASSERT_TRUE(f.relay.WaitOpened(f.hook.ID, c.opened ? 2 : 1));
    auto after = f.rec.WaitStates(states.size() + 2);
    EXPECT_EQ(after[states.size()].first, "connecting");
    EXPECT_EQ(after[states.size() + 1].first, "connected");
  }
}

TEST(RelaySession, ASlowRelayStillConnects) {
  Fixture f;
  f.relay.Script({Fault::kSlow});
  f.Start();
  ASSERT_TRUE(f.relay.WaitOpened(f.hook.ID, 1));
  EXPECT_EQ(f.rec.WaitStates(2), (States{{"connecting", ""}, {"connected", ""}}));
}

TEST(RelaySession, WaitsGrowToAMinuteAndStartOverAfterAnOpenedLink) {
  Fixture f;
  f.relay.Script({Fault::kRefuse, Fault::kDropMidFrame, Fault::kRefuse, Fault::kRefuse, Fault::kRefuse,
                  Fault::kRefuse, Fault::kRefuse, Fault::kRefuse, Fault::kRefuse, Fault::kRefuse});
  f.Start();
  std::vector<std::chrono::nanoseconds> waits;
  for (int i = 0; i < 10; ++i) {
    auto d = f.Delay();
    ASSERT_TRUE(d) << "attempt " << i;
    waits.push_back(*d);
    f.clock.Advance(*d);
  }
  // The link that opened (second attempt) starts the series over.
  const std::vector<std::chrono::nanoseconds> want = {1s, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
  EXPECT_EQ(waits, want);
  ASSERT_TRUE(f.relay.WaitOpened(f.hook.ID, 2));
  EXPECT_EQ(f.rec.WaitStates(23).back().first, "connected");
}

TEST(RelaySession, AnAddressTheRelayForgotIsGone) {
  struct Case {
    Fault fault;
    std::vector<std::string> states;
  };
  const Case cases[] = {
      {Fault::kUnauthorized, {"connecting", "gone"}},
      {Fault::kNotFound, {"connecting", "gone"}},
      {Fault::kCloseGone, {"connecting", "connected", "gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    Fixture f;
    f.relay.Script({c.fault});
    f.Start();
    f.task.join();  // gone is final: Run ends by itself
    auto states = f.rec.WaitStates(c.states.size());
    EXPECT_EQ(f.rec.Names(), c.states);
    EXPECT_EQ(states.back().second, ErrGone().Message());
    EXPECT_EQ(f.relay.Attempts(), 1);
  }
}

TEST(RelaySession, CancellationEndsRunPromptlyWithoutAReport) {
  struct Case {
    const char* what;
    std::vector<Fault> script;
    size_t statesBefore;  // what Run has reported when the stop comes
  };
  const Case cases[] = {
      {"while dialling a stalled relay", {Fault::kStall}, 1},
      {"while connected", {}, 2},
      {"while waiting to retry", {Fault::kRefuse}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Limits limits = quick();
    limits.dial = 20s;  // only the stop can end the stalled dial
    limits.keepalive = 30s;
    limits.idle = 75s;
    Fixture f(limits);
    f.relay.Script(c.script);
    f.Start();
    if (c.statesBefore == 1) {
      while (f.relay.Attempts() == 0) std::this_thread::sleep_for(5ms);
    }
    if (c.script == std::vector{Fault::kRefuse}) {
      ASSERT_TRUE(f.Delay());
    }
    auto before = f.rec.WaitStates(c.statesBefore);
    f.task.request_stop();
    f.task.join();
    EXPECT_EQ(f.rec.WaitStates(0), before);
  }
}

TEST(RelaySession, RefusesAMessageOverTheLimitAndReconnects) {
  Limits limits = quick();
  limits.readLimit = 1024;
  Fixture f(limits);
  f.Start();
  ASSERT_TRUE(f.relay.WaitOpened(f.hook.ID, 1));
  f.relay.Send(f.hook.ID, R"({"name":")" + std::string(2000, 'x') + "\"}");
  auto delay = f.Delay();
  ASSERT_TRUE(delay);
  auto states = f.rec.WaitStates(3);
  EXPECT_EQ(states[2].first, "offline");
  f.clock.Advance(*delay);
  EXPECT_TRUE(f.relay.WaitOpened(f.hook.ID, 2));
  f.relay.Send(f.hook.ID, R"({"name":"push"})");
  EXPECT_EQ(f.rec.WaitEvents(1).size(), 1u);
}

// A certificate made for this test alone and trusted by it alone.
struct Certificate {
  Certificate() {
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null";
    ok = std::system(cmd.c_str()) == 0;
  }
  std::string cert() const { return (dir / "cert.pem").string(); }
  std::string key() const { return (dir / "key.pem").string(); }
  testing::TempFolder dir;
  bool ok = false;
};

TEST(RelaySession, SpeaksTLSToARelayItTrusts) {
  Certificate cert;
  ASSERT_TRUE(cert.ok);
  RelayServer relay(cert.cert(), cert.key());
  EnvVar env("RELAY_SERVER", relay.Base());
  ASSERT_TRUE(relay.Base().starts_with("https://"));
  ManualClock clock;
  Product hooks("glintry-pro", clock, quick());
  hooks.caFile = cert.cert();
  auto hook = hooks.Create({}, "webhook", "k");
  ASSERT_TRUE(hook) << hook.error().Message();

  Recorder rec;
  std::jthread task([&](std::stop_token stop) { hooks.Run(stop, *hook, rec.Events(), rec.States()); });
  ASSERT_TRUE(relay.WaitOpened(hook->ID, 1));
  relay.Send(hook->ID, R"({"name":"deploy.done"})");
  auto events = rec.WaitEvents(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Source, "webhook");
  task.request_stop();
  task.join();

  // Without the test's trust, the same relay is a stranger: no request, no connection. What the
  // first session sent (its keep-alive pings among them) is counted before.
  const size_t received = relay.Received(hook->ID).size();
  const int attempts = relay.Attempts();
  Product strict("glintry-pro", clock, quick());
  auto refused = strict.Create({}, "webhook", "k");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("can't reach the relay: "));
  Recorder rec2;
  std::jthread task2([&](std::stop_token stop) { strict.Run(stop, *hook, rec2.Events(), rec2.States()); });
  auto states = rec2.WaitStates(2);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].first, "offline");
  EXPECT_EQ(relay.Received(hook->ID).size(), received);
  EXPECT_EQ(relay.Attempts(), attempts);
}

}  // namespace
}  // namespace glintry::relay
