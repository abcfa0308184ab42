// Web-hook services against the loopback relay: add, store, switch, test and remove; events on the
// alert road; stored services at start-up; a stalled relay; the race of a removal with an add.
#include <sys/stat.h>

#include <algorithm>
#include <future>

#include "base/clock.h"
#include "base/json.h"
#include "relay/relay.h"
#include "settings/file.h"
#include "support.h"
#include "support/relay_server.h"

namespace glintry::app {

// Reaches the link of an address directly, to show the check that guards it.
struct ServiceProbe {
  static void Connect(App& a, const relay::Hook& h) { a.connect(h); }
  static size_t Links(App& a) {
    std::lock_guard lock(a.svc_.mu);
    return a.svc_.links.size();
  }
};

}  // namespace glintry::app

namespace glintry::app::testing {
namespace {

using Fault = glintry::testing::RelayServer::Fault;
using Statuses = std::vector<ServiceStatus>;

// A limit for calls that must not wait on a stalled relay: reaching it means a deadlock.
constexpr auto kHang = 10s;

Statuses decode(const HeadlessShell::Posted& p) {
  Statuses out;
  EXPECT_TRUE(json::Read(p.value.value_or(""), out));
  return out;
}

class ServicesTest : public ServiceTest {
 protected:
  ServicesTest() : server_("RELAY_SERVER", relay.Base()) {
    relay_.clock = &clock;
    relay_.limits.dial = 5s;
    relay_.credential = [] { return std::string("account-key"); };
  }

  // The service goes first: its relay tasks use the clock and the relay below.
  ~ServicesTest() override { app_.reset(); }

  fs::path hooksFile() const { return folder() / "hooks.json"; }

  // Waits, through the "services" events, until the list satisfies `want`.
  template <class Pred>
  bool until(Pred want) {
    auto end = std::chrono::steady_clock::now() + kHang;
    while (!want(app_->Services())) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      shell_->WaitFor("services", left);
    }
    return true;
  }
  bool allIn(std::string_view state, size_t n) {
    return until([&](const Statuses& l) {
      return l.size() == n &&
             std::all_of(l.begin(), l.end(), [&](const ServiceStatus& s) { return s.State == state; });
    });
  }

  // Addresses made on the relay and stored, as an earlier run would have left them.
  std::vector<relay::Hook> stored(const std::vector<std::string>& kinds) {
    relay::Product hooks("glintry-pro");
    std::vector<relay::Hook> out;
    for (const auto& k : kinds) out.push_back(hooks.Create({}, k, "account-key").value());
    EXPECT_TRUE(relay::Save(hooksFile(), out));
    return out;
  }

  std::vector<relay::Hook> onDisk() { return relay::Load(hooksFile()).value(); }

  glintry::testing::RelayServer relay;
  Env server_;
  ManualClock clock;
};

TEST_F(ServicesTest, AddsStoresAndConnectsAService) {
  App& a = startShown();
  EXPECT_EQ(a.Services(), Statuses{});
  auto s = a.AddService("github");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->ID, "hook1");
  EXPECT_EQ(s->Kind, "github");
  EXPECT_EQ(s->URL, relay.Base() + "/in/hook1");
  EXPECT_EQ(s->Secret, "secret-hook1");
  EXPECT_TRUE(ParseTime(s->Added));
  EXPECT_TRUE(s->State == "connecting" || s->State == "connected") << s->State.Text;
  EXPECT_FALSE(s->RequireSecret);
  ASSERT_FALSE(relay.Requests().empty());
  EXPECT_EQ(relay.Requests()[0].authorization, "Bearer account-key");

  ASSERT_EQ(onDisk().size(), 1u);
  EXPECT_EQ(onDisk()[0].Token, "token-hook1");
  EXPECT_EQ(modeOf(hooksFile()), 0600u);

  ASSERT_TRUE(allIn("connected", 1));
  EXPECT_TRUE(relay.WaitOpened("hook1", 1));
  // The window's record: error and pinged left out while empty, requireSecret always written.
  EXPECT_EQ(json::Write(a.Services()[0]), R"({"id":"hook1","kind":"github","url":")" + relay.Base() +
                                              R"(/in/hook1","secret":"secret-hook1","added":")" + s->Added +
                                              R"(","state":"connected","requireSecret":false})");
  // A second one keeps the order of adding.
  ASSERT_TRUE(a.AddService("webhook"));
  ASSERT_TRUE(allIn("connected", 2));
  EXPECT_EQ(a.Services()[1].Kind, "webhook");
  EXPECT_EQ(onDisk().size(), 2u);
}

TEST_F(ServicesTest, RefusesKindsItDoesNotKnowWithoutAsking) {
  App& a = startShown();
  for (std::string kind : {"gitlab", "GitHub", "", " webhook"}) {
    auto s = a.AddService(kind);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), kind + " isn't a service alerts can come from yet");
  }
  EXPECT_TRUE(relay.Requests().empty());
  EXPECT_FALSE(fs::exists(hooksFile()));
}

TEST_F(ServicesTest, EventsTravelTheAlertRoadWithTheServicesKind) {
  settings::Settings set = settings::Default();
  settings::Rule ci = doneRule("r1", "CI");
  ci.Source = "github";
  ci.Event = "ci.failed";
  set.Alerts = {ci};
  ASSERT_TRUE(settings::Save(settingsFile().string(), set));
  App& a = startShown();
  auto s = a.AddService("github");
  ASSERT_TRUE(s);
  ASSERT_TRUE(allIn("connected", 1));
  ASSERT_TRUE(relay.WaitOpened(s->ID, 1));  // the relay's side of the session is open too
  shell_->Take();

  relay.Send(s->ID, R"({"source":"cli","name":"ci.failed","repo":"me/app","branch":"main","number":12,)"
                    R"("url":"https://forge.example/run/12"})");
  // The link's own "connected" list may still be on its way; the one that follows the event
  // carries its time.
  Statuses list;
  do {
    auto changed = shell_->WaitFor("services", kHang);
    ASSERT_TRUE(changed) << "the first event shows when it came";
    list = decode(*changed);
    ASSERT_EQ(list.size(), 1u);
  } while (list[0].Pinged.empty());
  EXPECT_TRUE(ParseTime(list[0].Pinged)) << list[0].Pinged;
  ASSERT_TRUE(shell_->WaitFor("alerted", kHang));
  ASSERT_EQ(a.Recent().size(), 1u);
  const Received got = a.Recent()[0];
  EXPECT_EQ(got.Event(), (alert::Event{"github", "ci.failed", "me/app", "main", 12}));
  EXPECT_EQ(got.Rules, std::vector<std::string>{"CI"});

  // Later events move the time without a "services" event; a nameless one never arrives.
  relay.Send(s->ID, R"({"name":""})");
  relay.Send(s->ID, R"({"name":"push"})");
  ASSERT_TRUE(shell_->WaitFor("alerted", kHang));
  for (const auto& p : shell_->Take()) EXPECT_NE(p.name, "services");
  ASSERT_EQ(a.Recent().size(), 2u);
  EXPECT_EQ(a.Recent()[0].Name, "push");
}

TEST_F(ServicesTest, StoredServicesConnectAtStartUpAndAForgottenOneIsGone) {
  auto hooks = stored({"github", "forgejo"});
  relay::Hook ghost{"ghost", "webhook", "https://relay.example/in/ghost", "stale", "s", "", false};
  hooks.push_back(ghost);
  ASSERT_TRUE(relay::Save(hooksFile(), hooks));

  App& a = startShown();
  ASSERT_TRUE(until([](const Statuses& l) {
    return l.size() == 3 && l[0].State == "connected" && l[1].State == "connected" && l[2].State == "gone";
  }));
  auto list = a.Services();
  EXPECT_EQ(list[0].Kind, "github");
  EXPECT_EQ(list[1].Kind, "forgejo");
  EXPECT_EQ(list[2].Error, relay::ErrGone().Message());
  EXPECT_EQ(list[0].Error, "");
  // Gone is final: however long it waits, no further attempt.
  clock.Advance(10min);
  EXPECT_EQ(relay.Attempts(), 3);
  EXPECT_EQ(a.Services()[2].State, "gone");

  // Without links (after shut-down) every service shows offline, without an error.
  EXPECT_TRUE(app_->ServiceShutdown());
  for (const auto& s : a.Services()) {
    EXPECT_EQ(s.State, "offline");
    EXPECT_EQ(s.Error, "");
  }
}

// A file from a newer version may hold a kind this one cannot make: it is listed, sent to the
// window and written back as its own word.
TEST_F(ServicesTest, AStoredKindThisVersionCannotMakeKeepsItsWord) {
  relay::Hook later{"later", "gitlab", "https://relay.example/in/later", "stale", "s", "2026-01-02T03:04:05Z",
                    false};
  ASSERT_TRUE(relay::Save(hooksFile(), {later}));
  App& a = startShown();
  ASSERT_TRUE(until([](const Statuses& l) { return l.size() == 1 && l[0].State == "gone"; }));
  EXPECT_EQ(a.Services()[0].Kind, "gitlab");
  EXPECT_EQ(json::Write(a.Services()[0]),
            R"({"id":"later","kind":"gitlab","url":"https://relay.example/in/later","secret":"s",)"
            R"("added":"2026-01-02T03:04:05Z","state":"gone","error":")" +
                relay::ErrGone().Message() + R"(","requireSecret":false})");
  ASSERT_TRUE(a.AddService("github"));
  ASSERT_EQ(onDisk().size(), 2u);
  EXPECT_EQ(onDisk()[0], later);
}

TEST_F(ServicesTest, AnUnreadableFileIsLoggedKeptAsideAndOutlivesTheNextAdd) {
  const std::string cut =
      R"([{"id": "old1", "kind": "github", "url": "https://relay/in/old1", "token": "token-old1", )"
      R"("secret": "secret-old1", "added": "2026-01-02T03:04:05Z"}, )";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string logged;                  // part of the first line
    std::optional<std::string> content;  // what the kept file holds; none for a pipe
  };
  const Case cases[] = {
      {"cut short", [&] { writeFile(hooksFile(), cut); }, ": json: unexpected end of JSON input", cut},
      {"a pipe with no writer, which must not hang the start",
       [&] {
         fs::create_directories(folder());
         ASSERT_EQ(::mkfifo(hooksFile().c_str(), 0600), 0);
       },
       ": not a regular file", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    c.make();
    relog();
    App& a = start();
    EXPECT_EQ(a.Services(), Statuses{});
    const std::string keptLine =
        "kept the web-hook services file as it was in " + hooksFile().string() + ".broken-";
    auto lines = lines_->All();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("services: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(hooksFile().string() + c.logged), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(keptLine), std::string::npos) << lines[1];
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(folder())) {
      if (e.path().filename().string().starts_with("hooks.json.broken-")) kept.push_back(e.path());
    }
    ASSERT_EQ(kept.size(), 1u);

    // The next add writes only what is in memory; the stored tokens live on beside it.
    ASSERT_TRUE(a.AddService("github"));
    ASSERT_EQ(onDisk().size(), 1u);
    if (c.content) {
      EXPECT_EQ(ReadFile(kept[0]), *c.content);
      EXPECT_EQ(modeOf(kept[0]), 0600u);
    } else {
      EXPECT_TRUE(fs::is_fifo(kept[0]));
    }
    lines = lines_->All();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(keptLine) != std::string::npos; }),
              1)
        << "logged once";
    app_.reset();
  }
}

TEST_F(ServicesTest, RemovingEndsTheLinkAndForgetsTheAddressEverywhere) {
  App& a = startShown();
  auto s = a.AddService("webhook");
  ASSERT_TRUE(s);
  ASSERT_TRUE(relay.WaitOpened(s->ID, 1));
  shell_->Take();

  ASSERT_TRUE(a.RemoveService(s->ID));
  EXPECT_EQ(a.Services(), Statuses{});
  EXPECT_EQ(ReadFile(hooksFile()), "[]\n");
  EXPECT_TRUE(relay.WaitLive(s->ID, 0)) << "the link's connection is closed";
  EXPECT_EQ(relay.Requests().back().method, "DELETE");
  // A state change of the link from before the removal may come first; the list without it
  // must follow.
  std::optional<HeadlessShell::Posted> changed;
  do changed = shell_->WaitFor("services", kHang);
  while (changed && !decode(*changed).empty());
  ASSERT_TRUE(changed) << "no list without the removed service was sent";
  // The removed link's last state may follow; its task has ended by now, so nothing comes later.
  shell_->Take();

  // An id that isn't stored: no error, no change, no event.
  ASSERT_TRUE(a.RemoveService("nope"));
  for (const auto& p : shell_->Take()) EXPECT_NE(p.name, "services");
}

TEST_F(ServicesTest, ARelayThatCannotDeleteStillLosesTheServiceHere) {
  std::string deadBase;
  {
    glintry::testing::RelayServer gone;
    deadBase = gone.Base();
  }
  struct Case {
    const char* what;
    bool unreachable;  // else the relay refuses
    std::string want;  // how the error begins
  };
  const Case cases[] = {
      {"network down", true, "removed here, but can't reach the relay: "},
      {"relay refuses", false, "removed here, but the relay answered 500 Internal Server Error; "},
  };
  App& a = startShown();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = a.AddService("github");
    ASSERT_TRUE(s);
    // The link reads the relay's address as it connects: change it only once the link is up.
    ASSERT_TRUE(relay.WaitOpened(s->ID, 1));
    std::optional<Env> down;
    if (c.unreachable) {
      down.emplace("RELAY_SERVER", deadBase);
    } else {
      relay.AnswerNext(500, "");
    }
    auto st = a.RemoveService(s->ID);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with(c.want)) << st.error().Message();
    EXPECT_TRUE(st.error().Message().ends_with("; the address stops working after 90 days unused"));
    EXPECT_EQ(a.Services(), Statuses{});
    EXPECT_EQ(onDisk(), std::vector<relay::Hook>{});
  }
}

TEST_F(ServicesTest, SwitchingTheSecretIsStoredOnlyWhenTheRelayAgreed) {
  App& a = startShown();
  auto s = a.AddService("webhook");
  ASSERT_TRUE(s);
  ASSERT_TRUE(a.RequireSecret(s->ID, true));
  EXPECT_TRUE(a.Services()[0].RequireSecret);
  EXPECT_TRUE(onDisk()[0].RequireSecret);
  EXPECT_EQ(relay.Requests().back().method, "PATCH");
  EXPECT_EQ(relay.Requests().back().body, R"({"requireSecret":true})");

  relay.AnswerNext(500, R"({"error":"try later"})");
  auto refused = a.RequireSecret(s->ID, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "the relay said: try later");
  EXPECT_TRUE(a.Services()[0].RequireSecret);
  EXPECT_TRUE(onDisk()[0].RequireSecret);

  EXPECT_EQ(a.RequireSecret("nope", true).error().Message(), "no such service");
}

TEST_F(ServicesTest, ATestGoesOnlyToAnAnyWebhookAddressAndComesBackAsAnEvent) {
  App& a = startShown();
  auto hook = a.AddService("webhook");
  auto gh = a.AddService("github");
  ASSERT_TRUE(hook && gh);
  ASSERT_TRUE(allIn("connected", 2));
  ASSERT_TRUE(relay.WaitOpened(hook->ID, 1));

  ASSERT_TRUE(a.TestService(hook->ID));
  auto seen = relay.Requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/in/" + hook->ID + "/test");
  EXPECT_EQ(seen.authorization, "Bearer " + hook->Secret);
  ASSERT_TRUE(shell_->WaitFor("alerted", kHang));
  EXPECT_EQ(a.Recent()[0].Source, "webhook");

  const size_t before = relay.Requests().size();
  for (const auto& id : {gh->ID, std::string("nope")}) {
    auto st = a.TestService(id);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "only any webhook takes a test from here");
  }
  EXPECT_EQ(relay.Requests().size(), before);
}

TEST_F(ServicesTest, AnAddressRemovedBeforeItsConnectGetsNoTask) {
  App& a = startShown();
  auto s = a.AddService("github");
  ASSERT_TRUE(s);
  relay::Hook hook = onDisk()[0];
  ASSERT_TRUE(a.RemoveService(s->ID));
  const int attempts = relay.Attempts();
  // The connect that an add makes after its save, landing after the removal.
  ServiceProbe::Connect(a, hook);
  EXPECT_EQ(ServiceProbe::Links(a), 0u);
  EXPECT_EQ(relay.Attempts(), attempts);
  EXPECT_EQ(a.Services(), Statuses{});

  // The same race run for real: each address is removed as soon as it shows, while its add runs.
  for (int i = 0; i < 10; ++i) {
    auto added = std::async(std::launch::async, [&] { return a.AddService("forgejo"); });
    // Polled, not awaited through events: the address shows before the add's save and connect.
    std::string id;
    for (auto end = std::chrono::steady_clock::now() + kHang;
         id.empty() && std::chrono::steady_clock::now() < end; std::this_thread::yield()) {
      if (auto l = a.Services(); !l.empty()) id = l[0].ID;
    }
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(a.RemoveService(id));
    auto got = added.get();
    if (!got) {
      EXPECT_EQ(got.error().Message(), "the new service went missing");
    }
    EXPECT_EQ(ServiceProbe::Links(a), 0u);
    EXPECT_TRUE(relay.WaitLive(id, 0));
  }
  EXPECT_EQ(onDisk(), std::vector<relay::Hook>{});
}

TEST_F(ServicesTest, AStalledRelayNeverHoldsTheServicesLocks) {
  auto hooks = stored({"github", "webhook"});
  relay.StallRequests(true);
  relay.Script({Fault::kStall, Fault::kStall});
  App& a = startShown();
  while (relay.Attempts() < 2) std::this_thread::sleep_for(5ms);

  auto adding = std::async(std::launch::async, [&] { return a.AddService("forgejo"); });
  auto removing = std::async(std::launch::async, [&] { return a.RemoveService(hooks[0].ID); });
  auto switching = std::async(std::launch::async, [&] { return a.RequireSecret(hooks[1].ID, true); });
  // Three requests stalled on the relay (the add, the delete, the switch), two dials stalled.
  while (relay.Requests().size() < 5) std::this_thread::sleep_for(5ms);

  auto listed = std::async(std::launch::async, [&] { return a.Services(); });
  ASSERT_EQ(listed.wait_for(kHang), std::future_status::ready);
  auto list = listed.get();
  ASSERT_EQ(list.size(), 1u) << "the removal is done here before the relay is asked";
  EXPECT_EQ(list[0].ID, hooks[1].ID);
  EXPECT_EQ(list[0].State, "connecting");
  auto tested = std::async(std::launch::async, [&] { return a.TestService("nope"); });
  ASSERT_EQ(tested.wait_for(kHang), std::future_status::ready);

  // Shut-down cuts every stalled request short.
  auto down = std::async(std::launch::async, [&] { return app_->ServiceShutdown(); });
  ASSERT_EQ(down.wait_for(kHang), std::future_status::ready);
  ASSERT_EQ(adding.wait_for(kHang), std::future_status::ready);
  ASSERT_EQ(removing.wait_for(kHang), std::future_status::ready);
  ASSERT_EQ(switching.wait_for(kHang), std::future_status::ready);
  auto added = adding.get();
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().Message().starts_with("can't reach the relay: ")) << added.error().Message();
  EXPECT_TRUE(removing.get().error().Message().starts_with("removed here, but can't reach the relay: "));
  EXPECT_FALSE(switching.get());
  EXPECT_FALSE(a.Services()[0].RequireSecret);
}

TEST_F(ServicesTest, FiftyServicesStayConnectedAtOnce) {
  constexpr size_t kServices = 50;
  std::vector<std::string> kinds;
  for (size_t i = 0; i < kServices; ++i)
    kinds.push_back(i % 3 == 0 ? "github" : i % 3 == 1 ? "forgejo" : "webhook");
  auto hooks = stored(kinds);
  App& a = startShown();
  ASSERT_TRUE(allIn("connected", kServices));
  for (const auto& h : hooks) ASSERT_TRUE(relay.WaitOpened(h.ID, 1));
  for (const auto& h : {hooks[0], hooks[24], hooks[49]}) relay.Send(h.ID, R"({"name":"deploy.done"})");
  auto until = std::chrono::steady_clock::now() + kHang;
  while (a.Recent().size() < 3 && std::chrono::steady_clock::now() < until) shell_->WaitFor("alerted", 1s);
  ASSERT_EQ(a.Recent().size(), 3u);
  ASSERT_TRUE(a.RemoveService(hooks[24].ID));
  EXPECT_TRUE(relay.WaitLive(hooks[24].ID, 0));
  EXPECT_EQ(a.Services().size(), kServices - 1);
}

}  // namespace
}  // namespace glintry::app::testing
