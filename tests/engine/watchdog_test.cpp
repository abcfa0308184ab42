// The keyboard watchdog against the OpenRGB simulator and scripted ZSA boards: each state logged
// once, no search while the engine is stopped, and a keyboard found while Quit stops the engine is
// dropped.
#include <gtest/gtest.h>

#include "devices_helpers.h"
#include "diag/debug.h"
#include "engine/connect.h"
#include "engine/internal.h"
#include "openrgb/sim/sim.h"

namespace glintry::engine {
namespace {

using namespace testing;
namespace sim = openrgb::sim;

// Debug lines on and collected while it lives.
class Debugging {
 public:
  Debugging() { diag::SetDebug(true); }
  ~Debugging() { diag::SetDebug(false); }
  size_t Count(std::string_view line) {
    const auto all = lines->All();
    return static_cast<size_t>(std::count(all.begin(), all.end(), std::string(line)));
  }
  std::shared_ptr<Lines> lines = std::make_shared<Lines>();
  LogTo logging{lines};
};

constexpr auto kEvery = 100ms;
const char kConnected[] = "glintry-pro: debug: keyboard watchdog: connected\n";
const char kLooking[] = "glintry-pro: debug: keyboard watchdog: looking: OpenRGB not running.\n";

TEST(KeyboardWatchdog, LogsEachStateOnce) {
  Debugging debug;
  const auto kb = sim::Keyboard104("Sim Keyboard");
  auto srv = sim::Server::Start({kb});
  ASSERT_TRUE(srv) << srv.error().Message();
  const uint16_t port = (*srv)->Port();
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*srv)->Addr();
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  e.SetTimings({.reconnectEvery = kEvery});
  ASSERT_TRUE(e.Start());
  std::jthread run([&e](std::stop_token st) { e.Run(st); });

  ASSERT_TRUE(eventually([&] { return debug.Count(kConnected) == 1; }));
  std::this_thread::sleep_for(kEvery * 5);
  EXPECT_EQ(debug.Count(kConnected), 1u);

  (*srv)->Stop();
  srv->reset();
  ASSERT_TRUE(eventually([&] { return debug.Count(kLooking) == 1; }));
  std::this_thread::sleep_for(kEvery * 5);
  EXPECT_EQ(debug.Count(kLooking), 1u) << "a keyboard that stays missing is logged once";

  auto back = sim::Server::Start({kb}, {.port = port});
  ASSERT_TRUE(back) << back.error().Message();
  ASSERT_TRUE(eventually([&] { return debug.Count(kConnected) == 2; }));
  EXPECT_TRUE(
      rec->WaitFor([](const engine::Step& s) { return s.ID == "keyboard" && s.State == engine::Done; }));
}

// A start that failed at the map leaves the engine stopped: the watchdog does not search.
TEST(KeyboardWatchdog, DoesNotLookAfterAFailedMap) {
  Debugging debug;
  auto srv = sim::Server::Start({sim::Keyboard104("Sim Keyboard")});
  ASSERT_TRUE(srv) << srv.error().Message();
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*srv)->Addr();
  set.Model = "moonlander";
  Engine e(set, std::make_shared<Recorder>());
  e.SetCapture(toneCapture());
  auto st = e.Start();
  ASSERT_FALSE(st);
  EXPECT_EQ(e.Steps()[1].State, engine::Failed);
  EXPECT_EQ(e.Steps()[1].Fix, "Choose a map in Settings, Keys, or retry once the keyboard is connected.");
  ASSERT_TRUE((*srv)->WaitConnections(0)) << "the keyboard of a failed start stays open";
  const size_t asked = (*srv)->Received().size();

  e.LookForKeyboard();
  e.LookForKeyboard();
  EXPECT_EQ(debug.Count("glintry-pro: debug: keyboard watchdog: not looking: stopped\n"), 1u);
  EXPECT_EQ((*srv)->Received().size(), asked);
}

// With the audio lost the engine still runs, so the watchdog looks; while keys are being found it
// does not.
TEST(KeyboardWatchdog, LooksWithAudioLostButNotWhileFindingKeys) {
  Debugging debug;
  auto srv = sim::Server::Start({sim::Keyboard104("Sim Keyboard")});
  ASSERT_TRUE(srv) << srv.error().Message();
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*srv)->Addr();
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture([](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    return Fail(Error("no such device"));
  });
  ASSERT_FALSE(e.Start());
  EXPECT_EQ(e.Steps()[2].State, engine::Failed);
  ASSERT_TRUE(e.FindStart());

  (*srv)->HangUpAll();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.Reconnecting; }));
  const size_t asked = (*srv)->Received().size();
  e.LookForKeyboard();
  EXPECT_EQ(debug.Count("glintry-pro: debug: keyboard watchdog: not looking while finding keys\n"), 1u);
  EXPECT_EQ((*srv)->Received().size(), asked);

  e.FindStop();
  e.LookForKeyboard();
  EXPECT_EQ(debug.Count("glintry-pro: debug: keyboard watchdog: looking: Sim Keyboard · OpenRGB\n"), 1u);
  EXPECT_TRUE(e.Devices().Keyboard);
}

// Quit stops the engine while a watchdog search runs; what the search finds is dropped.
TEST(KeyboardWatchdog, KeyboardFoundDuringQuitIsDropped) {
  PlatformGuard guard;
  std::mutex mu;
  std::shared_ptr<zsa::testing::Script> script = std::make_shared<zsa::testing::Script>();
  detail::Latch searching, answer;
  std::atomic<bool> hold = false;
  detail::zsaRuleMissing = [] { return false; };
  detail::openZSA = [&]() -> Result<std::unique_ptr<zsa::Board>> {
    if (hold) {
      searching.Close();
      answer.WaitFor(kWait);
    }
    std::lock_guard lock(mu);
    return scriptedBoard(script, "Voyager", 6);
  };
  auto set = defaultEqualiser();
  set.Keyboard = "zsa";
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  ASSERT_TRUE(e.Start());

  std::shared_ptr<zsa::testing::Script> lost;
  {
    std::lock_guard lock(mu);
    lost = std::exchange(script, std::make_shared<zsa::testing::Script>());
  }
  lost->Break(Error("read error: device disconnected"));
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.Reconnecting; }));

  hold = true;
  std::jthread watchdog([&e] { e.LookForKeyboard(); });
  ASSERT_TRUE(searching.WaitFor(kWait));
  e.Quit();  // does not wait for the watchdog's start lock
  answer.Close();
  watchdog.join();
  EXPECT_TRUE(script->Closed()) << "the board found during Quit stays open";
  EXPECT_FALSE(e.Devices().Keyboard);
}

// A port on loopback where no server listens (yet).
uint16_t freePort() {
  auto probe = sim::Server::Start({});
  return probe ? (*probe)->Port() : 0;
}

// The test music runs on: a keyboard that arrives starts the engine over on it, and the music plays
// on over the new keyboard.
TEST(KeyboardWatchdog, AKeyboardArrivingDoesNotEndTheTestMusic) {
  const uint16_t port = freePort();
  ASSERT_NE(port, 0);
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = "127.0.0.1:" + std::to_string(port);
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  ASSERT_TRUE(e.Start());
  ASSERT_EQ(e.KeyboardName(), "");
  ASSERT_TRUE(e.StartTest());
  ASSERT_TRUE(rec->WaitTests([](const auto& t) { return !t.empty(); }, kWait));

  auto srv = sim::Server::Start({sim::Keyboard104("Late Keyboard")}, {.port = port});
  ASSERT_TRUE(srv) << srv.error().Message();
  e.LookForKeyboard();
  ASSERT_EQ(e.KeyboardName(), "Late Keyboard");
  const double arrived = rec->Tests().back().Elapsed;
  ASSERT_TRUE(rec->WaitTests(
      [&](const auto& t) { return !t.back().Running || t.back().Elapsed > arrived + 0.5; }, kWait));
  for (const auto& t : rec->Tests())
    EXPECT_TRUE(t.Running) << "the test music ended at " << t.Elapsed << " s";
  e.StopTest();
  ASSERT_TRUE(rec->WaitTests([](const auto& t) { return !t.back().Running; }, kWait));
}

// A capture that waits for Open once gated; the first `fails` openings fail.
class SlowCapture {
 public:
  explicit SlowCapture(int fails) : fails_(fails) {}
  CaptureFn Fn() {
    return [this](const std::string&, SampleFn fn) -> Result<std::shared_ptr<AudioSource>> {
      if (gated_) {
        waiting_.Close();
        open_.WaitFor(kWait);
      }
      if (fails_-- > 0) return Fail(Error("Connection refused"));
      return std::make_shared<Tone>(std::move(fn));
    };
  }
  void Gate() { gated_ = true; }
  bool Waiting() { return waiting_.WaitFor(kWait); }
  void Open() { open_.Close(); }

 private:
  std::atomic<int> fails_;
  std::atomic<bool> gated_ = false;
  detail::Latch waiting_, open_;
};

// The keyboard watchdog takes a keyboard back while the audio watchdog waits for the sound
// server, and the audio watchdog reopens the audio while the keyboard watchdog's search waits.
TEST(Watchdogs, NeitherWaitsForTheOther) {
  auto srv = sim::Server::Start({sim::Keyboard104("Sim Keyboard")});
  ASSERT_TRUE(srv) << srv.error().Message();
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*srv)->Addr();
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  SlowCapture audio(1);
  e.SetCapture(audio.Fn());
  detail::Latch searching, found;
  std::atomic<bool> holdSearch = false;
  e.SetConnect([&](const settings::Equaliser& s) {
    if (holdSearch) {
      searching.Close();
      found.WaitFor(kWait);
    }
    return detail::Connect(s);
  });
  ASSERT_FALSE(e.Start());
  ASSERT_EQ(e.Steps()[2].State, engine::Failed);

  // The keyboard comes back while the audio watchdog's pass waits.
  (*srv)->HangUpAll();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.Reconnecting; }));
  audio.Gate();
  std::jthread audioPass([&e] { e.CheckAudio(); });
  ASSERT_TRUE(audio.Waiting());
  e.LookForKeyboard();
  EXPECT_TRUE(e.Devices().Keyboard) << "the keyboard watchdog skipped its pass for the audio's";
  audio.Open();
  audioPass.join();
  EXPECT_EQ(e.Steps()[2].State, engine::Done);

  // The audio comes back while the keyboard watchdog's search waits.
  Engine other(set, std::make_shared<Recorder>());
  SlowCapture lostAudio(1);
  other.SetCapture(lostAudio.Fn());
  other.SetConnect([&](const settings::Equaliser&) {
    if (holdSearch) {
      searching.Close();
      found.WaitFor(kWait);
    }
    return std::pair{
        Found{}, engine::Step{.ID = "keyboard", .State = engine::Warning, .Detail = "OpenRGB not running."}};
  });
  ASSERT_FALSE(other.Start());
  holdSearch = true;
  std::jthread keyboardPass([&other] { other.LookForKeyboard(); });
  ASSERT_TRUE(searching.WaitFor(kWait));
  other.CheckAudio();
  EXPECT_EQ(other.Steps()[2].State, engine::Done) << "the audio watchdog skipped its pass for the keyboard's";
  found.Close();
  keyboardPass.join();
}

}  // namespace
}  // namespace glintry::engine
