// Tests of the frame loop driven one tick at a time, and of the test music.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "engine/engine.h"
#include "engine/fake.h"
#include "engine/painter.h"
#include "support/engine_fakes.h"
#include "support/log_lines.h"

namespace glintry::engine {
namespace {

using namespace std::chrono_literals;

constexpr rgb::Colour kWhite{255, 255, 255};
constexpr rgb::Colour kBlack{};

using fakes::Board;
using fakes::Recorder;

struct Rig {
  explicit Rig(settings::Equaliser s = settings::Default().Equaliser)
      : ev(std::make_shared<Recorder>()), e(s, ev, clock) {
    e.SetConnect([b = board](const settings::Equaliser&) {
      return std::pair{Found{.kb = b, .name = "Moonlander Mark I", .via = engine::Via::USB},
                       engine::Step{.ID = "keyboard", .State = engine::Done}};
    });
    e.SetCapture([](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
      return std::make_shared<Silence>();
    });
  }
  // One tick `step` after the last, and the sender's write.
  void Tick(Painter& p, std::chrono::nanoseconds step = 40ms) {
    clock.Advance(step);
    p.Paint(clock.Now());
    p.Drain();
  }
  ManualClock clock;
  std::shared_ptr<Board> board = std::make_shared<Board>();
  std::shared_ptr<Recorder> ev;
  Engine e;
};

TEST(Loop, WithoutAPipeTheKeyboardGoesBackOnce) {
  Rig r;
  Painter p(r.e, false);
  for (int i = 0; i < 5; ++i) r.Tick(p);
  EXPECT_EQ(r.board->Restores(), 0);  // nobody is the output: nothing to hand back on the board
  ASSERT_TRUE(r.e.Start());
  r.e.Stop();
  const int before = r.board->Restores();
  for (int i = 0; i < 5; ++i) r.Tick(p);
  EXPECT_EQ(r.board->Restores(), before);
}

TEST(Loop, TestMusicLightsTheBars) {
  Rig r;
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e, false);
  r.Tick(p);
  ASSERT_TRUE(r.e.StartTest());
  bool lit = false;
  for (int i = 0; i < 3000 && !lit; ++i) {
    std::this_thread::sleep_for(2ms);
    r.Tick(p);
    for (const auto& [led, c] : r.board->Lit()) lit = lit || c != kBlack;
  }
  EXPECT_TRUE(lit);
  EXPECT_GT(r.e.Level(), 0);
  auto previews = r.ev->TakePreviews();
  ASSERT_FALSE(previews.empty());
  EXPECT_EQ(previews.back().Rows, 7);
  EXPECT_EQ(previews.back().Keys.size(), 98u);
  r.e.StopTest();
}

TEST(Loop, QuietPictureHandsBackAfterIdle) {
  struct Case {
    int64_t idleMs;
    int ticksAfterSilence;
  };
  for (const auto& c : {Case{0, 0}, Case{3000, 75}}) {
    auto s = settings::Default().Equaliser;
    s.Idle = std::chrono::milliseconds(c.idleMs);
    Rig r(s);
    ASSERT_TRUE(r.e.Start());
    Painter p(r.e, false);
    ASSERT_TRUE(r.e.SetPlays("cpu"));
    r.e.SetCores({1});
    for (int i = 0; i < 5; ++i) r.Tick(p);
    ASSERT_FALSE(r.board->Lit().empty());
    r.e.SetCores({0});
    // The bars sink; the first tick whose levels are all 0 is the first silent send.
    int restores = 0;
    for (int i = 0; i < 500; ++i) {
      restores = r.board->Restores();
      r.Tick(p);
      if (r.e.Level() == 0) break;
    }
    ASSERT_EQ(r.e.Level(), 0);
    int ticks = 0;
    while (r.board->Restores() == restores && ticks < 500) {
      r.Tick(p);
      ++ticks;
    }
    EXPECT_EQ(ticks, c.ticksAfterSilence) << c.idleMs;
    const int after = r.board->Restores();
    for (int i = 0; i < 10; ++i) r.Tick(p);
    EXPECT_EQ(r.board->Restores(), after) << "handed back once, until something shows";
  }
}

TEST(Loop, PausedSendsNothingAndPreviewsUnlit) {
  auto s = settings::Default().Equaliser;
  s.Idle = std::chrono::milliseconds(60000);
  Rig r(s);
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e, false);
  EXPECT_TRUE(r.e.SetPlays("cpu"));
  r.e.SetCores({1, 1, 1, 1});
  for (int i = 0; i < 5; ++i) r.Tick(p);
  EXPECT_FALSE(r.board->Lit().empty());
  r.e.SetPaused(true);
  r.Tick(p);
  const int sets = r.board->Sets();
  for (int i = 0; i < 5; ++i) r.Tick(p);
  EXPECT_EQ(r.board->Sets(), sets);
  EXPECT_TRUE(r.board->Lit().empty());
  auto previews = r.ev->TakePreviews();
  ASSERT_FALSE(previews.empty());
  const auto& last = previews.back();
  int holes = 0;
  for (const auto& k : last.Keys) {
    EXPECT_TRUE(k.empty() || k == "-");
    holes += k == "-";
  }
  EXPECT_GT(holes, 0);
  EXPECT_FALSE(last.Bands.empty());
  r.e.SetSeen(false);
  for (int i = 0; i < 5; ++i) r.Tick(p);
  EXPECT_TRUE(r.ev->TakePreviews().empty());
}

// A frame like the one handed over last wakes no sender: it is handed over again only for the
// periodic rewrite of every key, or after the keyboard went back to its own lighting.
TEST(Loop, AnUnchangedFrameIsHandedOverOnlyToRewriteOrAfterAHandBack) {
  auto s = settings::Default().Equaliser;
  s.Idle = std::chrono::milliseconds(600000);
  Rig r(s);
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e, false);
  ASSERT_TRUE(r.e.SetPlays("cpu"));
  r.e.SetCores({1, 1, 1, 1});
  // A tick whose frame the sender got; the bars rise and then stand still.
  auto handed = [&] {
    r.clock.Advance(40ms);
    p.Paint(r.clock.Now());
    return p.Drain();
  };
  // Ticks until a second passes with nothing handed over; the time of the last hand-over.
  Clock::Mono last = r.clock.Now();
  for (int i = 0; i < 500 && r.clock.Now() - last < 1s; ++i) {
    if (handed()) last = r.clock.Now();
  }
  ASSERT_LT(r.clock.Now() - last, 2s) << "the bars never stood still";
  ASSERT_FALSE(r.board->Shown().empty());
  const auto shown = r.board->Shown();

  // Still bars: nothing handed over until the rewrite is due, then the whole frame once.
  const int sets = r.board->Sets();
  while (!handed() && r.clock.Now() - last < 2 * kRefreshEvery) {
  }
  EXPECT_GE(r.clock.Now() - last, kRefreshEvery);
  EXPECT_LT(r.clock.Now() - last, kRefreshEvery + 80ms);
  EXPECT_EQ(r.board->Sets() - sets, static_cast<int>(r.board->Lit().size())) << "every key written again";
  EXPECT_FALSE(handed());

  // Lights off and on: the keyboard went back to its own lighting, so the same frame goes again.
  r.e.SetPaused(true);
  handed();
  EXPECT_TRUE(r.board->Shown().empty());
  r.e.SetPaused(false);
  bool again = false;
  for (int i = 0; i < 3 && !again; ++i) again = handed();
  EXPECT_TRUE(again);
  EXPECT_EQ(r.board->Shown(), shown);
}

TEST(Loop, FindKeysLightsOneLEDAndSleepWins) {
  Rig r;
  ASSERT_FALSE(r.e.FindStart());
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e, false);
  r.Tick(p);
  auto info = r.e.FindStart();
  ASSERT_TRUE(info);
  EXPECT_EQ(json::Write(*info), R"({"keyboard":"Moonlander Mark I","leds":72})");
  r.Tick(p);
  EXPECT_EQ(r.board->AllSet(), kBlack);
  EXPECT_TRUE(r.board->Lit().empty());
  r.e.FindLight(5);
  r.Tick(p);
  r.e.FindLight(6);
  r.Tick(p);
  EXPECT_EQ(r.board->Lit(), (std::map<int64_t, rgb::Colour>{{5, kBlack}, {6, kWhite}}));
  r.e.FindLight(-1);
  r.Tick(p);
  EXPECT_EQ(r.board->Lit(), (std::map<int64_t, rgb::Colour>{{5, kBlack}, {6, kBlack}}));
  r.e.FindLight(7);
  r.Tick(p);
  // Going to sleep in find-keys mode hands the keyboard back.
  const int restores = r.board->Restores();
  auto slept = std::async(std::launch::async, [&] { r.e.Sleep(true); });
  while (slept.wait_for(1ms) != std::future_status::ready) r.Tick(p);
  EXPECT_EQ(r.board->Restores(), restores + 1);
  EXPECT_TRUE(r.board->Lit().empty());
  r.e.Sleep(false);
  r.e.FindStop();
}

TEST(Loop, AStalledWriteHoldsUpNoEngineOperation) {
  auto s = settings::Default().Equaliser;
  s.Idle = std::chrono::milliseconds(60000);
  Rig r(s);
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e);  // senders with their own tasks
  EXPECT_TRUE(r.e.SetPlays("cpu"));
  r.e.SetCores({1});
  r.board->Gate();
  for (int i = 0; i < 3; ++i) {
    r.clock.Advance(40ms);
    p.Paint(r.clock.Now());
  }
  r.board->WaitBlocked();
  // The output changes while the old sender is stuck in a write: the tick settles it without
  // holding the engine's lock.
  auto stopped = std::async(std::launch::async, [&] { r.e.Stop(); });
  EXPECT_EQ(stopped.wait_for(30s), std::future_status::ready);
  auto tick = std::async(std::launch::async, [&] {
    r.clock.Advance(40ms);
    p.Paint(r.clock.Now());
  });
  EXPECT_EQ(tick.wait_for(50ms), std::future_status::timeout);
  auto steps = std::async(std::launch::async, [&] { return r.e.Steps(); });
  EXPECT_EQ(steps.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(r.e.SetPlays("music"));
  r.board->Open();
  tick.get();
  p.Close();
}

TEST(TestMusic, StartStopAndReports) {
  Rig r;
  auto st = r.e.StartTest();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the keyboard's map isn't loaded yet");
  r.e.StopTest();  // nothing plays: nothing happens
  ASSERT_TRUE(r.e.Start());
  ASSERT_TRUE(r.e.StartTest());
  ASSERT_TRUE(r.e.StartTest());  // already playing
  ASSERT_TRUE(r.ev->WaitTests([](const auto& t) { return t.size() >= 2; }));
  r.e.StopTest();
  ASSERT_TRUE(r.ev->WaitTests([](const auto& t) { return !t.back().Running; }));
  auto tests = r.ev->Tests();
  EXPECT_TRUE(tests.front().Running);
  EXPECT_EQ(tests.front().Elapsed, 0);
  EXPECT_EQ(tests.front().Part, "Arpeggio, low to high");
  EXPECT_EQ(tests.front().Length, 30);
  EXPECT_EQ(json::Write(tests.back()), R"({"running":false,"elapsed":0,"length":30,"part":""})");
  int finals = 0;
  for (const auto& t : tests) finals += !t.Running;
  EXPECT_EQ(finals, 1);
}

TEST(TestMusic, TheBarsFallOnceItStopsThoughNothingElseIsHeard) {
  Rig r;  // the capture hears nothing at all, as with no sound server
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e, false);
  ASSERT_TRUE(r.e.StartTest());
  for (int i = 0; i < 3000 && r.e.Level() == 0; ++i) {
    std::this_thread::sleep_for(2ms);
    r.Tick(p);
  }
  ASSERT_GT(r.e.Level(), 0);
  r.e.StopTest();
  for (int i = 0; i < 500 && r.e.Level() > 0; ++i) r.Tick(p);
  EXPECT_EQ(r.e.Level(), 0) << "the music's last moment stayed on the keys";
  for (int i = 0; i < 250; ++i) r.Tick(p);
  r.ev->TakePreviews();
  for (int i = 0; i < 50; ++i) r.Tick(p);
  EXPECT_TRUE(r.ev->TakePreviews().empty()) << "the preview kept changing with nothing playing";
}

TEST(TestMusic, AStoppedRunsLastReportComesBeforeTheNextRunsFirst) {
  Rig r;
  ASSERT_TRUE(r.e.Start());
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(r.e.StartTest());
    r.e.StopTest();
  }
  ASSERT_TRUE(r.e.StartTest());
  ASSERT_TRUE(r.ev->WaitTests([](const auto& t) {
    int finals = 0;
    for (const auto& s : t) finals += !s.Running;
    return finals == 5 && t.back().Running;
  }));
  r.e.StopTest();
  ASSERT_TRUE(r.ev->WaitTests([](const auto& t) { return !t.back().Running; }));
  // Runs alternate: every run's reports end with its one "not running" before the next begins.
  auto tests = r.ev->Tests();
  bool inRun = false;
  for (const auto& t : tests) {
    if (t.Running && t.Elapsed == 0) {
      EXPECT_FALSE(inRun) << "a run began before the previous one's last report";
      inRun = true;
    }
    if (!t.Running) inRun = false;
  }
}

}  // namespace
}  // namespace glintry::engine

namespace glintry::engine {
namespace {

TEST(Run, PaintsTheTestMusicAndHandsBackWhenItEnds) {
  auto ev = std::make_shared<Recorder>();
  auto s = settings::Default().Equaliser;
  s.FPS = 60;
  Engine e(s, ev);
  auto fake = e.UseFake("");
  e.SetTimings({.reconnectEvery = 20ms, .audioEvery = 20ms});
  ASSERT_TRUE(e.Start());
  ASSERT_TRUE(e.StartTest());
  {
    std::jthread loop([&](std::stop_token stop) { e.Run(stop); });
    bool lit = false;
    for (int i = 0; i < 3000 && !lit; ++i) {
      std::this_thread::sleep_for(5ms);
      lit = !fake->Lit().empty();
    }
    EXPECT_TRUE(lit);
  }
  // Leaving Run hands the keyboard back.
  EXPECT_TRUE(fake->Lit().empty());
  EXPECT_FALSE(ev->Previews().empty());
  e.Quit();
  EXPECT_EQ(fake->Opened(), (std::pair{1, true}));
}

}  // namespace
}  // namespace glintry::engine

namespace glintry::engine {
namespace {

// A keyboard whose direct writes (find-keys painting, on the frame loop's task) throw.
class Throwing : public Board {
 public:
  Status Set(int64_t, rgb::Colour) override { throw std::runtime_error("boom"); }
};

TEST(Loop, PaintingFailuresAreCaughtAndLoggedSparingly) {
  auto sink = std::make_shared<log::Lines>();
  log::LogTo logging(sink);
  Rig r;
  auto board = std::make_shared<Throwing>();
  r.e.SetConnect([board](const settings::Equaliser&) {
    return std::pair{Found{.kb = board, .name = "Moonlander Mark I", .via = engine::Via::USB},
                     engine::Step{.ID = "keyboard", .State = engine::Done}};
  });
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e, false);
  r.Tick(p);
  ASSERT_TRUE(r.e.FindStart());
  sink->Take();
  int n = 0;
  auto light = [&](std::chrono::nanoseconds after) {
    r.e.FindLight(++n);
    r.Tick(p, after);
  };
  light(40ms);
  auto first = sink->Take();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].starts_with("glintry-pro: painting failed: boom\n")) << first[0];
  light(40ms);
  light(59s);
  EXPECT_TRUE(sink->Take().empty());
  light(60s);
  EXPECT_EQ(sink->Take(), (std::vector<std::string>{"glintry-pro: painting failed 4 times; last: boom\n"}));
  EXPECT_GT(board->Restores(), 0);
}

TEST(Engine, DevicesBeforeAnyStart) {
  Engine e(settings::Default().Equaliser, nullptr);
  auto d = e.Devices();
  EXPECT_EQ(json::Write(d).substr(0, 52), R"({"keyboard":null,"map":"","audio":"System output","r)");
  EXPECT_EQ(d.Rate, 0);
  EXPECT_TRUE(d.Checked.empty());
}

}  // namespace
}  // namespace glintry::engine

namespace glintry::engine {
namespace {

TEST(Loop, CPUBarsRiseFifteenPercentATick) {
  Rig r;
  ASSERT_TRUE(r.e.Start());
  ASSERT_TRUE(r.e.SetPlays("cpu"));
  r.e.SetCores({0, 1});  // with 7 bands, core 0 shows in bands 0 to 3, core 1 in 4 to 6
  Painter p(r.e, false);
  for (int i = 0; i < 3; ++i) r.Tick(p);
  auto previews = r.ev->TakePreviews();
  ASSERT_EQ(previews.size(), 3u);
  // Heights of 48 fine steps: 7, 13, 19 (0.15, 0.2775, 0.386 of full), as bands of 0 to 1.
  const double want[] = {7 / 48.0, 13 / 48.0, 19 / 48.0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(previews[i].Bands.size(), 7u);
    EXPECT_EQ(previews[i].Bands[0], 0);
    EXPECT_EQ(previews[i].Bands[3], 0);
    EXPECT_DOUBLE_EQ(previews[i].Bands[4], std::round(want[i] * 100) / 100) << i;
    EXPECT_DOUBLE_EQ(previews[i].Bands[6], std::round(want[i] * 100) / 100) << i;
  }
}

}  // namespace
}  // namespace glintry::engine
