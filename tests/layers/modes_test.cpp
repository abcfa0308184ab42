// Tests of the mode operations that drive the layers, and of the layers laid over the picture by
// the frame loop, on an engine with a simulated keyboard and a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fake.h"
#include "engine/painter.h"
#include "support/engine_fakes.h"

namespace glintry::engine {
namespace {

using namespace std::chrono_literals;

// Drives an Engine through its mode calls and checks the status it gives back or the colours that
// reach a simulated board. The clock moves only when a test advances it, so phases, fades and
// cross-fades pass without real waiting. Tests that need frames call Start, make a Painter and
// step it with Tick; those that only read status need neither. Pictures are read with the board's
// Shown, and hand-backs of the keyboard are counted with Restores.
constexpr rgb::Colour kRed{255, 0, 0};

using Sink = fakes::Recorder;
using fakes::Board;

// The source and event match what build() sends, so one Alert reaches the rules a test has set.
// Alert, Playing and the preview list a rule by its name, "rule " plus the id, while ClearRule
// takes the bare id.
settings::Rule rule(std::string id, std::string effect, int64_t led) {
  settings::Rule r;
  r.ID = id;
  r.Name = "rule " + id;
  r.On = true;
  r.Source = "cli";
  r.Event = "build";
  r.Keys = {{led, "#ff0000"}};
  r.Effect = std::move(effect);
  return r;
}

alert::Event build() {
  alert::Event e;
  e.Source = "cli";
  e.Name = "build";
  return e;
}

// Members are built in the order they are declared, so the clock and sink exist before the engine
// that takes them. The engine, declared last, is also destroyed first, while they are still alive;
// keep it last.
struct Rig {
  Rig() : e(settings::Default().Equaliser, sink, clock) {
    // The lambda holds a copy of the shared pointer, so the engine writes to the same board that a
    // test reads through r.board.
    e.SetConnect([b = board](const settings::Equaliser&) {
      return std::pair{Found{.kb = b, .name = "Moonlander Mark I", .via = engine::Via::USB},
                       engine::Step{.ID = "keyboard", .State = engine::Done}};
    });
    e.SetCapture([](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
      return std::make_shared<Silence>();
    });
    auto s = settings::Default();
    e.SetFocus(s.Focus);
    e.SetTyping(s.Typing);
    e.SetAmbient(s.Ambient);
  }
  // The clock moves before the paint, so the frame shows the new time, and Drain comes before the
  // return because callers read the board straight after. With the default step, 40 ticks cover
  // 1.6 s.
  void Tick(Painter& p, std::chrono::nanoseconds step = 40ms) {
    clock.Advance(step);
    p.Paint(clock.Now());
    p.Drain();
  }
  // The key map's top row, left to right.
  std::vector<int64_t> TopRow() {
    auto l = e.Layout();
    std::vector<int64_t> top;
    for (int64_t c = 0; c < l.Cols; ++c) {
      // A negative entry is a place without a key, so top can be shorter than Cols, and top[1] is
      // the second key, not always the second column.
      if (l.LEDs[c] >= 0) top.push_back(l.LEDs[c]);
    }
    return top;
  }
  ManualClock clock;
  std::shared_ptr<Board> board = std::make_shared<Board>();
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  Engine e;
};

TEST(Modes, QuietOnlyDuringAQuietWorkPhase) {
  Rig r;
  auto f = settings::Default().Focus;
  f.Work = 1;
  f.Break = 1;
  f.Quiet = true;
  r.e.SetFocus(f);
  r.e.SetRules({rule("flash", "flash", 1), rule("hold", "hold", 2)});
  EXPECT_EQ(r.e.Alert(build()), (std::vector<std::string>{"rule flash", "rule hold"}));
  // Puts out the two alerts just lit, so that Playing below lists only what the quiet phase let
  // through.
  r.e.ClearAlerts();
  r.e.StartFocus();
  EXPECT_EQ(r.e.Alert(build()), std::vector<std::string>{"rule hold"});
  EXPECT_EQ(r.e.Playing(), std::vector<std::string>{"rule hold"});
  // Into the break: every rule fires again.
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e, false);
  // Work is one minute, so a single 61 s step passes its end. The phase moves on when a frame is
  // drawn, which is why this test needs a started engine and a painter.
  r.Tick(p, 61s);
  EXPECT_EQ(r.e.Focus().Phase, "break");
  EXPECT_EQ(r.e.Alert(build()), (std::vector<std::string>{"rule flash", "rule hold"}));
  // Quiet off: a work phase holds nothing back.
  f.Quiet = false;
  r.e.SetFocus(f);
  r.e.StartFocus();
  EXPECT_EQ(r.e.Alert(build()).size(), 2u);
}

TEST(Modes, TimersAndTheirStatus) {
  Rig r;
  EXPECT_EQ(r.e.Countdown(), CountdownStatus{});
  r.e.StartCountdown(10s, "tea");
  r.clock.Advance(4s);
  // No frame is painted here: the status is worked out from the clock, 10 s less the 4 s gone by.
  EXPECT_EQ(r.e.Countdown(), (CountdownStatus{"tea", 6, 10}));
  r.e.StartCountdown(60s, "");
  EXPECT_EQ(r.e.Countdown(), (CountdownStatus{"", 60, 60}));
  r.e.StopCountdown();
  EXPECT_EQ(r.e.Countdown(), CountdownStatus{});

  auto f = settings::Default().Focus;
  f.Work = 25;
  r.e.SetFocus(f);
  // The ten minutes hold for this one phase. The next StartFocus goes back to the setting, 25 × 60
  // = 1500 s.
  r.e.StartFocusFor(10min);
  EXPECT_EQ(r.e.Focus(), (FocusStatus{"work", 600, 600}));
  r.e.StartFocus();
  EXPECT_EQ(r.e.Focus(), (FocusStatus{"work", 1500, 1500}));
  r.e.StopFocus();
  EXPECT_EQ(r.e.Focus(), FocusStatus{});
}

TEST(Modes, TypingCountsOfTodayOnly) {
  Rig r;
  // The day is taken from the rig's own clock, so it agrees with the engine's in whatever time
  // zone the test runs.
  const std::string today = detail::LocalDay(r.clock.WallNow());
  r.e.SetTypingCounts("1999-01-01", {{4, 9}});
  EXPECT_TRUE(r.e.Typing().Counts.empty());
  r.e.SetTypingCounts(today, {{4, 9}, {5, 1}});
  auto s = r.e.Typing();
  EXPECT_EQ(s.Today, 10);
  EXPECT_EQ(s.Day, today);
  r.clock.Advance(24h);
  // The read itself notices the new date; no key press or frame is needed to drop the old counts.
  s = r.e.Typing();
  EXPECT_EQ(s.Today, 0);
  EXPECT_NE(s.Day, today);
}

TEST(Modes, AmbientSettingsRoundTrip) {
  Rig r;
  auto a = settings::Default().Ambient;
  a.Scene = "zen";
  a.Brightness = 40;
  r.e.SetAmbient(a);
  EXPECT_EQ(r.e.Ambient(), a);
}

TEST(Modes, StoppingWhatDoesNotRunChangesNothing) {
  Rig r;
  ASSERT_TRUE(r.e.Start());
  Painter p(r.e, false);
  for (int i = 0; i < 3; ++i) r.Tick(p);
  // Counted after a few frames, so that a hand-back from starting up is not taken for one caused
  // by the calls below.
  const int restores = r.board->Restores();
  r.e.StopCountdown();
  r.e.StopFocus();
  r.e.ClearAlerts();
  EXPECT_FALSE(r.e.ClearRule("nothing"));
  auto a = r.e.Ambient();
  r.e.SetAmbient(a);  // the same WhenQuiet
  r.Tick(p);
  EXPECT_EQ(r.board->Restores(), restores);
  // Each of these, with something to stop, hands the keyboard back once.
  struct Case {
    std::string what;
    std::function<void(Engine&)> start, stop;
  };
  const Case cases[] = {
      {"countdown", [](Engine& e) { e.StartCountdown(1h, "x"); }, [](Engine& e) { e.StopCountdown(); }},
      {"focus", [](Engine& e) { e.StartFocus(); }, [](Engine& e) { e.StopFocus(); }},
      {"alerts", [](Engine& e) { e.Light(rule("a", "hold", 1)); }, [](Engine& e) { e.ClearAlerts(); }},
      {"rule", [](Engine& e) { e.Light(rule("a", "hold", 1)); },
       [](Engine& e) { EXPECT_TRUE(e.ClearRule("a")); }},
      {"when quiet", [](Engine& e) { e.Light(rule("k", "hold", 1)); },  // keeps the keyboard in use
       [](Engine& e) {
         // Flipping the value guarantees a change whatever it was; setting the same value again
         // hands nothing back, as shown above.
         auto a = e.Ambient();
         a.WhenQuiet = !a.WhenQuiet;
         e.SetAmbient(a);
       }},
  };
  for (const auto& c : cases) {
    c.start(r.e);
    r.Tick(p);
    // The count is taken again for each case, after its start has been painted, so only the
    // hand-back from its stop can add the one expected.
    const int before = r.board->Restores();
    c.stop(r.e);
    // A cross-fade that starts (the scene standing in for silent music) puts the hand-back off
    // until it ends.
    for (int i = 0; i < 40; ++i) r.Tick(p);
    EXPECT_EQ(r.board->Restores(), before + 1) << c.what;
  }
}

TEST(Modes, LayersOverThePicture) {
  Rig r;
  ASSERT_TRUE(r.e.Start());
  ASSERT_TRUE(r.e.SetPlays("cpu"));
  r.e.SetCores({1});
  Painter p(r.e, false);
  for (int i = 0; i < 40; ++i) r.Tick(p);
  const auto top = r.TopRow();
  ASSERT_GE(top.size(), 3u);
  const auto bars = r.board->Shown();
  // More keys than the top row holds means at least one bar key lies below it, so the loop at the
  // end has something to compare.
  ASSERT_GT(bars.size(), top.size());

  // A focus phase lays its bar over the top row, an alert over that; the bars stay below.
  auto f = settings::Default().Focus;
  f.Colour = "#0000ff";
  // With the home row on, the focus layer would paint the rest of the board black and hide the
  // bars.
  f.HomeRow = false;
  r.e.SetFocus(f);
  r.e.StartFocus();
  r.e.Light(rule("lit", "hold", top[0]));
  r.Tick(p);
  auto lit = r.board->Shown();
  EXPECT_EQ(lit[top[0]], kRed);
  EXPECT_EQ(lit[top[1]], (rgb::Colour{0, 0, 255}));
  for (const auto& [led, c] : bars) {
    if (std::find(top.begin(), top.end(), led) == top.end()) {
      EXPECT_EQ(lit[led], c) << led;
    }
  }
  EXPECT_EQ(r.sink->LastPreview().Alerts, std::vector<std::string>{"rule lit"});
}

TEST(Modes, ATriedRulePlaysAloneUntilItEnds) {
  Rig r;
  ASSERT_TRUE(r.e.Start());
  ASSERT_TRUE(r.e.SetPlays("cpu"));
  r.e.SetCores({1});
  Painter p(r.e, false);
  for (int i = 0; i < 40; ++i) r.Tick(p);
  ASSERT_GT(r.board->Shown().size(), 1u);
  auto off = rule("tried", "fade", 3);
  // A rule that is switched off still plays when tried.
  off.On = false;
  r.e.SetRules({off});
  r.e.TryRule(off);
  r.Tick(p);
  EXPECT_EQ(r.board->Shown().size(), 1u);
  EXPECT_TRUE(r.board->Shown().count(3));
  EXPECT_EQ(r.e.Playing(), std::vector<std::string>{"rule tried"});
  // The fade ends after 3 s; the bars come back.
  for (int i = 0; i < 80; ++i) r.Tick(p);
  EXPECT_TRUE(r.e.Playing().empty());
  r.Tick(p);
  EXPECT_GT(r.board->Shown().size(), 1u);
}

TEST(Modes, AmbientSceneAsThePicture) {
  Rig r;
  ASSERT_TRUE(r.e.Start());
  auto a = settings::Default().Ambient;
  a.Scene = "zen";
  a.Brightness = 100;
  r.e.SetAmbient(a);
  ASSERT_TRUE(r.e.SetPlays("ambient"));
  Painter p(r.e, false);
  for (int i = 0; i < 60; ++i) r.Tick(p);  // past the cross-fade
  EXPECT_GT(r.board->Shown().size(), 10u);
}

TEST(Modes, TypingPictureFromKeyPresses) {
  Rig r;
  ASSERT_TRUE(r.e.Start());
  auto t = settings::Default().Typing;
  t.Look = "heatmap";
  // The gauge is drawn on the top row and would cover the very key this test looks at.
  t.Gauge = false;
  r.e.SetTyping(t);
  ASSERT_TRUE(r.e.SetPlays("typing"));
  r.e.SetTypingCounts(detail::LocalDay(r.clock.WallNow()), {{r.TopRow()[1], 5}});
  Painter p(r.e, false);
  for (int i = 0; i < 60; ++i) r.Tick(p);
  // The only key with counts is also the busiest, so it gets the hottest colour. Keys without
  // presses, black in the heat map, do not appear in what Shown returns.
  EXPECT_EQ(r.board->Shown(), (std::map<int64_t, rgb::Colour>{{r.TopRow()[1], {255, 210, 0}}}));
}

}  // namespace
}  // namespace glintry::engine
