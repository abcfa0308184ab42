// Tests of the picture pipe, the cross-fader, the rate adaptation, the preview and the start lock.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "base/log.h"
#include "engine/internal.h"
#include "engine/preview.h"
#include "support/log_lines.h"

namespace glintry::engine::detail {
namespace {

using namespace std::chrono_literals;

constexpr rgb::Colour kRed{255, 0, 0};

// The settings shared by the pipe tests; each test copies them and changes only what it is about.
// Expected numbers further down rest on these values, so a change here moves them.
settings::Equaliser defaults() {
  settings::Equaliser s;
  s.Low = 50;
  s.High = 12000;
  s.Gain = 1.5;
  s.Colours = {"#00ff00"};
  s.Brightness = 100;
  s.PeakColour = "#ffffff";
  s.PeakHold = std::chrono::milliseconds(400);
  s.PeakFall = 6;
  s.Smoothing = 50;
  s.FPS = 30;
  s.Adapt = true;
  s.Idle = std::chrono::milliseconds(1000);
  return s;
}

// The text has to be a valid map: the parse result is dereferenced without a check.
layout::Map parse(std::string_view text) { return *layout::Parse("board", text); }

// Each pipe is built from the one before it, and comparing the `an` pointers tells whether the
// analyser was handed on or made anew.
TEST(Pipe, KeepsItsAnalyserOnlyWhileBandsFrequenciesAndRateStay) {
  auto m = parse("0 1 2 3\n4 5 6 7\n");
  auto s = defaults();
  auto p1 = NewPipe(m, 48000, nullptr, s);
  ASSERT_TRUE(p1);
  auto colours = s;
  colours.Colours = {"#ff0000"};
  colours.Smoothing = 100;
  auto p2 = NewPipe(m, 48000, p1->get(), colours);
  ASSERT_TRUE(p2);
  EXPECT_EQ((*p2)->an, (*p1)->an);
  // The analyser is the same object, yet it has the new smoothing: a reused analyser takes on the
  // changed setting without losing its place in the chain.
  EXPECT_DOUBLE_EQ((*p2)->an->Fall(), 0.98);
  auto rate = NewPipe(m, 44100, p2->get(), colours);
  ASSERT_TRUE(rate);
  EXPECT_NE((*rate)->an, (*p2)->an);  // a new sample rate needs new band edges
  auto low = colours;
  low.Low = 60;
  auto p3 = NewPipe(m, 44100, rate->get(), low);
  EXPECT_NE((*p3)->an, (*rate)->an);
  // A fresh analyser gets its fall from the settings too, not only a reused one.
  EXPECT_DOUBLE_EQ((*p3)->an->Fall(), 0.98);
}

TEST(Pipe, BrightnessBandsAndSilence) {
  auto m = parse("0 1\n2 3\n");
  auto s = defaults();
  // With a height of 2 a full bar is level 16, which is what the fractions further down divide by.
  s.Height = 2;
  s.Gain = 1;
  s.Colours = {"#ff8001"};
  s.Brightness = 50;
  auto p = NewPipe(m, 48000, nullptr, s);
  ASSERT_TRUE(p);
  bars::Frame f;
  std::vector<int> levels{16, 0};
  // The result says whether the picture is silent; one band with a level is enough to make it
  // false.
  EXPECT_FALSE((*p)->Frame(Clock::Mono{}, &levels, f));
  EXPECT_EQ(*f.Find(2), (rgb::Colour{127, 64, 0}));  // 50 × c / 100, rounded down
  // Bands takes no levels of its own: it reports those of the latest Frame call, as fractions of a
  // full bar rounded to hundredths, so Frame has to run first.
  std::vector<double> bands;
  levels = {5, 11};
  (*p)->Frame(Clock::Mono{}, &levels, f);
  (*p)->Bands(bands);
  EXPECT_EQ(bands, (std::vector<double>{0.31, 0.69}));  // 5/16 = 0.3125, 11/16 = 0.6875
  levels = {0, 0};
  EXPECT_TRUE((*p)->Frame(Clock::Mono{}, &levels, f));
  EXPECT_TRUE((*p)->Frame(Clock::Mono{}, nullptr, f));  // the analyser has heard nothing
}

TEST(Fader, FadesBetweenPicturesWithAnEaseOut) {
  Fader fader;
  const Clock::Mono t0{10s};
  bars::Frame red{{1, kRed}}, none;
  EXPECT_FALSE(fader.Frame("equaliser", red, t0, 1s));  // the first picture does not fade in
  EXPECT_EQ(fader.last, red);
  // A new picture name starts a fade at the time of this call, so the fade runs from 100 ms to
  // 1100 ms. True means that it is still under way.
  EXPECT_TRUE(fader.Frame("ambient rain", none, t0 + 100ms, 1s));
  EXPECT_TRUE(fader.Frame("ambient rain", none, t0 + 600ms, 1s));
  // Half the time gives 1 - 0.5³ = 0.875 of the new picture. An LED it lacks counts as black, so
  // red keeps 255 × 0.125 = 31.875, rounded to 32.
  EXPECT_EQ(*fader.last.Find(1), (rgb::Colour{32, 0, 0}));  // k = 0.875 halfway
  EXPECT_FALSE(fader.Frame("ambient rain", none, t0 + 1100ms, 1s));
  EXPECT_TRUE(fader.last.empty());
  EXPECT_FALSE(fader.Frame("equaliser", red, t0 + 2s, 0s));  // no fade at length 0
  EXPECT_EQ(fader.last, red);
}

TEST(Fader, MixColourRoundsHalvesAway) {
  // The exact values are 127.5, 0.5 and 1.5. A share above 1, as in the next two checks, goes past
  // the second colour: 10 + 2 × 10 = 30, while 10 + 2 × 240 = 490 is held at 255.
  EXPECT_EQ(MixColour({0, 0, 0}, {255, 1, 3}, 0.5), (rgb::Colour{128, 1, 2}));
  EXPECT_EQ(MixColour({10, 10, 10}, {20, 20, 20}, 2), (rgb::Colour{30, 30, 30}));
  EXPECT_EQ(MixColour({10, 10, 10}, {250, 250, 250}, 2), (rgb::Colour{255, 255, 255}));
}

TEST(Rate, AdaptsToTheKeyboardAndTheLoad) {
  struct Case {
    int want;
    std::chrono::nanoseconds cost;
    double load;
    int fps;
    std::string slower;
  };
  // Writes of 40 ms leave room for at most 25 frames a second, so 60 drops to 20 but 15 stays,
  // with no reason given. A busy computer halves 30 to 15. Neither cause goes below 10: half of 12
  // would be 6, and 400 ms would allow only 2.5.
  const Case cases[] = {
      {60, 40ms, 0, 20, "the keyboard takes 40 ms a frame"},
      {15, 40ms, 0, 15, ""},
      {30, 0ms, 0.95, 15, "the computer is busy"},
      {12, 0ms, 0.95, 10, "the computer is busy"},
      {60, 200us, 0, 60, ""},
      {60, 400ms, 0, 10, "the keyboard takes 400 ms a frame"},
  };
  for (const auto& c : cases) {
    Rate r;
    EXPECT_EQ(r.Adapt(Clock::Mono{1s}, c.want, true, c.cost, c.load), c.fps) << c.want;
    EXPECT_EQ(r.slower, c.slower) << c.want;
    // With adapting off, the wanted rate comes back whatever the cost and load.
    Rate off;
    EXPECT_EQ(off.Adapt(Clock::Mono{1s}, c.want, false, c.cost, c.load), c.want);
  }
}

TEST(Rate, LooksAgainAtMostOnceASecond) {
  Rate r;
  const Clock::Mono t0{5s};
  EXPECT_EQ(r.Adapt(t0, 60, true, 40ms, 0), 20);
  EXPECT_EQ(r.Adapt(t0 + 500ms, 60, true, 1ms, 0), 20);  // same wanted rate within the second
  EXPECT_EQ(r.Adapt(t0 + 600ms, 30, true, 1ms, 0), 30);  // a new wanted rate at once
  // The last look was at 600 ms, 1.1 s ago, so the new cost counts although the wanted rate is the
  // same.
  EXPECT_EQ(r.Adapt(t0 + 1700ms, 30, true, 100ms, 0), 10);
}

TEST(Preview, RenderShowsHolesLitAndOffGridKeys) {
  auto m = parse("0 - 2\n3 4 5\n");
  auto g = *layout::New(m, 2);
  bars::Frame f{{0, kRed}, {5, {0, 0, 1}}, {9, kRed}, {42, kRed}};
  Preview p;
  detail::RenderPreview(g, {{9, 0}}, f, p);
  EXPECT_EQ(p.Rows, 2);
  EXPECT_EQ(p.Cols, 3);
  // Keys run row by row: "-" is a hole in the map, an empty string a key that is not lit.
  EXPECT_EQ(p.Keys, (std::vector<std::string>{"#ff0000", "-", "", "", "", "#000001"}));
  EXPECT_EQ(p.Off, (std::map<int64_t, std::string>{{9, "#ff0000"}}));  // LED 42 shows nowhere
  EXPECT_EQ(json::Write(p),
            R"({"rows":2,"cols":3,"keys":["#ff0000","-","","","","#000001"],"off":{"9":"#ff0000"}})");
}

TEST(Preview, Equality) {
  Preview a{.Rows = 1,
            .Cols = 2,
            .Keys = {"", "-"},
            .Off = {{3, "#ffffff"}, {1, "#000000"}},
            .Bands = {0.5},
            .Alerts = {}};
  Preview b = a;
  b.Off.clear();
  b.Off[1] = "#000000";
  b.Off[3] = "#ffffff";
  // The order in which the off-grid keys were added makes no difference.
  EXPECT_TRUE(EqualPreview(a, b));
  // A key lit black is not the same as an unlit one.
  b.Keys[0] = "#000000";
  EXPECT_FALSE(EqualPreview(a, b));
  b = a;
  b.Alerts = {"deploy"};
  EXPECT_FALSE(EqualPreview(a, b));
  b = a;
  b.Bands = {0.51};
  EXPECT_FALSE(EqualPreview(a, b));
  // NaN equals nothing, itself included, so a preview holding one counts as changed even against
  // itself.
  a.Bands = {std::numeric_limits<double>::quiet_NaN()};
  EXPECT_FALSE(EqualPreview(a, a));
}

TEST(StartLock, WarnsOncePerHoldingAfterThirtySeconds) {
  auto sink = std::make_shared<log::Lines>();
  log::LogTo logging(sink);
  // The debug switch outlives this test's sink, so it is turned off again at the end.
  log::SetDebug(true);
  ManualClock clock;
  StartLock l(clock);
  auto start = l.Try("start");
  ASSERT_TRUE(start);
  clock.Advance(29400ms);
  EXPECT_FALSE(l.Try("keyboard watchdog"));
  clock.Advance(200ms);  // 29.6 s rounds to 30 s
  EXPECT_FALSE(l.Try("audio watchdog"));
  // The warning for this holding has been given, so a later refusal is only a debug line, at 34.6
  // s rounded to 35.
  clock.Advance(5s);
  EXPECT_FALSE(l.Try("quit"));
  EXPECT_EQ(sink->Take(),
            (std::vector<std::string>{
                "glintry-pro: debug: keyboard watchdog waits: start has been connecting for 29s\n",
                "glintry-pro: start has been connecting for 30s; the audio watchdog is waiting\n",
                "glintry-pro: debug: quit waits: start has been connecting for 35s\n"}));
  start.Release();
  auto again = l.Try("start");
  ASSERT_TRUE(again);
  // The time counts from the second holding's own start, and a new holding may warn again.
  clock.Advance(31s);
  EXPECT_FALSE(l.Try("quit"));
  EXPECT_EQ(
      sink->Take(),
      (std::vector<std::string>{"glintry-pro: start has been connecting for 31s; the quit is waiting\n"}));
  again.Release();
  log::SetDebug(false);
}

// The watchdogs' passes run beside each other; a holding alone excludes everything else.
TEST(StartLock, PassesRunBesideEachOtherButNotBesideAStart) {
  ManualClock clock;
  StartLock l(clock);
  {
    auto keyboard = l.TryPass("keyboard watchdog");
    auto audio = l.TryPass("audio watchdog");
    EXPECT_TRUE(keyboard);
    EXPECT_TRUE(audio) << "one watchdog's pass held up the other's";
    EXPECT_FALSE(l.TryPass("keyboard watchdog")) << "one watchdog ran two passes at once";
    EXPECT_FALSE(l.Try("quit"));
  }
  {
    auto start = l.Try("start");
    ASSERT_TRUE(start);
    EXPECT_FALSE(l.TryPass("audio watchdog"));
    // While a start holds the lock this gives up at once; it waits for passes, not for another
    // holding.
    EXPECT_FALSE(l.LockAfterPasses("keyboard watchdog"));
  }
  {
    // Lock waits until the lock is free, so this line would hang if a holding or pass from the
    // blocks above were still alive.
    auto hold = l.Lock("start");
    EXPECT_TRUE(hold);
  }
  EXPECT_TRUE(l.TryPass("audio watchdog")) << "a holding outlived its scope";
}

// The keyboard watchdog's restart waits for the audio watchdog's pass to end.
TEST(StartLock, RestartWaitsForThePassesRunning) {
  ManualClock clock;
  StartLock l(clock);
  auto audio = l.TryPass("audio watchdog");
  ASSERT_TRUE(audio);
  // The call blocks while the pass runs, so it needs its own thread; the holding it gets ends with
  // the lambda.
  auto restart = std::async(std::launch::async, [&] {
    auto h = l.LockAfterPasses("keyboard watchdog");
    return static_cast<bool>(h);
  });
  EXPECT_EQ(restart.wait_for(50ms), std::future_status::timeout);
  EXPECT_FALSE(l.TryPass("audio watchdog")) << "a pass started while a restart waits";
  // The pass has to end before get(), or both would wait for ever.
  audio.Release();
  EXPECT_TRUE(restart.get());
}

}  // namespace
}  // namespace glintry::engine::detail
