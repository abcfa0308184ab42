// Tests of one tick's composition without any device: which picture plays, the layers over it,
// a rule tried alone, the quiet flag and the cross-fade.
#include "engine/compose.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/maps.h"

namespace glintry::engine::detail {
namespace {

using namespace std::chrono_literals;

// Drives the composer, the ambient layer and Fill by hand, with small made-up frames and a made-up
// monotonic time, so no engine loop or device takes part. The table test composes one tick per
// case on a fresh Board and sorts the preview and keyboard frames into kinds by comparing them
// with the equaliser's picture. The fade and scene tests keep one Composer or one layer over
// several ticks instead, because their results depend on what earlier ticks showed. The last test
// checks the texts of the modes, also through the engine's setter.
constexpr rgb::Colour kGreen{0, 255, 0};
constexpr rgb::Colour kRed{255, 0, 0};
// Must stay clear of LEDs 0 and 1, which the equaliser's picture uses below: what() tells the
// alert from the picture by its key.
constexpr int64_t kAlertLED = 3;

// The key's "#ff0000" and kRed must stay the same colour, since what() compares whole frames,
// colours included.
settings::Rule hold(std::string id) {
  settings::Rule r;
  r.ID = std::move(id);
  r.Name = "rule " + r.ID;
  r.On = true;
  r.Source = "cli";
  r.Event = "build";
  r.Keys = {{kAlertLED, "#ff0000"}};
  r.Effect = "hold";
  return r;
}

// The layers placed on the moonlander's grid.
struct Board {
  // A fixed date, so nothing here depends on the day the test runs.
  Board() : layers([] { return std::string("2026-01-01"); }) {
    auto m = layout::Load(ZSA(), "moonlander");
    EXPECT_TRUE(m);
    auto g = layout::New(*m, m->Rows());
    EXPECT_TRUE(g);
    grid = *g;
    layers.Place(grid, {});
  }
  layout::Grid grid;
  Layers layers;
};

// What a composed frame is, in terms of the equaliser's picture and the alert's key.
enum class Shows { kEqualiser, kEqualiserAndAlert, kAlertAlone, kNothing, kAnotherPicture };

// Builds the two frames an alert can give and compares exactly. With the equaliser on LEDs 0 and
// 1, both is {0 green, 1 green, 3 red}. Whatever matches nothing and isn't empty counts as another
// picture, so a scene passes by being lit and different, not by its exact colours.
Shows what(const bars::Frame& f, const bars::Frame& equaliser) {
  bars::Frame alert{{kAlertLED, kRed}};
  bars::Frame both = equaliser;
  both.Merge(alert);
  if (f == equaliser) return Shows::kEqualiser;
  if (f == both) return Shows::kEqualiserAndAlert;
  if (f == alert) return Shows::kAlertAlone;
  if (f.empty()) return Shows::kNothing;
  return Shows::kAnotherPicture;
}

TEST(Compose, WhatTheWindowAndTheKeyboardShow) {
  const auto alert = [](Layers& l, Clock::Mono now) { l.notes.Fire(now, hold("a")); };
  // The solo id has to name a rule that is playing, so the rule is fired first; the "gone" case
  // below sets an id that was never fired.
  const auto tried = [](Layers& l, Clock::Mono now) {
    l.notes.Fire(now, hold("a"));
    l.solo = "a";
  };
  const auto scene = [](Layers& l, Clock::Mono) { l.ambient.Set(settings::Default().Ambient); };
  const auto sceneWhenQuiet = [](Layers& l, Clock::Mono) {
    auto a = settings::Default().Ambient;
    a.WhenQuiet = true;
    l.ambient.Set(a);
  };
  struct Case {
    std::string name;
    Mode plays;
    bool testing;
    bool silent;
    // Null where the case needs no layer; otherwise it runs before Compose and with the same time,
    // so a fired rule is at its start.
    std::function<void(Layers&, Clock::Mono)> setup;
    Shows preview;
    // Differs from the preview in one case, the alert over silence: the window keeps the equaliser
    // under the alert while the keyboard lights the alert's key alone.
    Shows keyboard;
    // Expected in one case, silent music with nothing over it. An alert, a scene or the typing
    // picture on the same silence isn't quiet.
    bool quiet;
  };
  const std::vector<Case> cases{
      {"music", Mode::Music, false, false, nullptr, Shows::kEqualiser, Shows::kEqualiser, false},
      {"silent music is quiet", Mode::Music, false, true, nullptr, Shows::kEqualiser, Shows::kEqualiser,
       true},
      {"cpu bars", Mode::CPU, false, false, nullptr, Shows::kEqualiser, Shows::kEqualiser, false},
      {"an alert over music", Mode::Music, false, false, alert, Shows::kEqualiserAndAlert,
       Shows::kEqualiserAndAlert, false},
      {"an alert over silence lights only its keys", Mode::Music, false, true, alert,
       Shows::kEqualiserAndAlert, Shows::kAlertAlone, false},
      {"a rule tried alone hides the picture", Mode::Music, false, false, tried, Shows::kAlertAlone,
       Shows::kAlertAlone, false},
      {"a rule tried alone that no longer plays is forgotten", Mode::Music, false, false,
       [](Layers& l, Clock::Mono) { l.solo = "gone"; }, Shows::kEqualiser, Shows::kEqualiser, false},
      {"ambient takes the equaliser's place", Mode::Ambient, false, true, scene, Shows::kAnotherPicture,
       Shows::kAnotherPicture, false},
      {"the test music keeps the equaliser over ambient", Mode::Ambient, true, false, scene,
       Shows::kEqualiser, Shows::kEqualiser, false},
      {"the scene stands in for silent music", Mode::Music, false, true, sceneWhenQuiet,
       Shows::kAnotherPicture, Shows::kAnotherPicture, false},
      {"the scene waits while the music sounds", Mode::Music, false, false, sceneWhenQuiet, Shows::kEqualiser,
       Shows::kEqualiser, false},
      {"typing takes the equaliser's place", Mode::Typing, false, true, nullptr, Shows::kAnotherPicture,
       Shows::kAnotherPicture, false},
  };
  const bars::Frame equaliser{{0, kGreen}, {1, kGreen}};
  const std::map<int64_t, int64_t> off;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    const Clock::Mono now = Clock::Mono{} + 10s;
    if (c.setup) c.setup(b.layers, now);
    // A new composer for each case: its first picture doesn't fade, so frames can be compared
    // exactly in spite of the one-second fadeFor.
    Composer composer;
    const Composed got = composer.Compose({.plays = c.plays,
                                           .testing = c.testing,
                                           .equaliser = &equaliser,
                                           .silent = c.silent,
                                           .off = &off,
                                           .fadeFor = 1s},
                                          b.layers, now);
    EXPECT_EQ(what(*got.preview, equaliser), c.preview);
    EXPECT_EQ(what(*got.keyboard, equaliser), c.keyboard);
    EXPECT_EQ(got.quiet, c.quiet);
    EXPECT_FALSE(got.fading) << "the first picture fades in from nothing";
    // Only the case that sets "gone" can trip this: Compose itself has to clear a solo id whose
    // rule no longer plays.
    if (b.layers.solo == "gone") ADD_FAILURE() << "a rule tried alone stays after it stopped playing";
  }
}

// A scene that can't be made leaves the keys dark; it is made as soon as the settings name one
// that can be, and a name that failed before is tried afresh once the settings change again.
TEST(AmbientLayer, ASceneThatCannotBeMadePlaysOnceTheSettingsChange) {
  Board b;
  AmbientLayer& l = b.layers.ambient;
  auto a = settings::Default().Ambient;
  const Clock::Wall wall{};
  Clock::Mono now = Clock::Mono{} + 10s;
  // Starts lit, so a failed scene must empty the frame and not merely return false.
  bars::Frame out{{0, kGreen}};
  struct Step {
    std::string scene;
    bool made;
  };
  // The bad name comes twice in a row, then again after a good one, and a second bad name follows
  // it, so neither a remembered failure nor a remembered success may leak into the next scene.
  for (const auto& step : {Step{"no-such-scene", false}, Step{"no-such-scene", false}, Step{"rain", true},
                           Step{"no-such-scene", false}, Step{"mine:gone", false}, Step{"aurora", true}}) {
    SCOPED_TRACE(step.scene);
    a.Scene = step.scene;
    l.Set(a);
    // Several ticks per scene, as the answer must hold after the first try too.
    for (int tick = 0; tick < 3; ++tick) {
      now += 16ms;
      EXPECT_EQ(l.Frame(now, wall, out), step.made);
      EXPECT_EQ(out.empty(), !step.made);
    }
  }
}

// Another picture fades in over its length; while it fades, silence is not quiet.
TEST(Compose, ANewPictureFadesInAndIsNotQuietMeanwhile) {
  Board b;
  Composer composer;
  const bars::Frame green{{0, kGreen}};
  const bars::Frame red{{0, kRed}};
  const std::map<int64_t, int64_t> off;
  Clock::Mono now = Clock::Mono{} + 10s;
  // Silent on every tick, so whether the result is quiet turns on the fade alone.
  auto tick = [&](Mode plays, const bars::Frame& picture) {
    return composer.Compose(
        {.plays = plays, .equaliser = &picture, .silent = true, .off = &off, .fadeFor = 1s}, b.layers, now);
  };
  ASSERT_FALSE(tick(Mode::Music, green).fading);
  now += 100ms;
  // The mode is unchanged, so the new colours show at once and in full.
  auto c = tick(Mode::Music, red);
  EXPECT_FALSE(c.fading) << "the same picture with new colours fades";
  EXPECT_EQ(*c.keyboard, red);
  now += 100ms;
  // The mode changes here, which starts the fade; no time has passed in it yet, so the keyboard
  // still shows pure red.
  c = tick(Mode::CPU, green);
  EXPECT_TRUE(c.fading);
  EXPECT_EQ(*c.keyboard, red) << "the fade does not start at the old picture";
  // Now 300 ms into a fade of 1 s, so LED 0 must hold some red and some green. The exact mix is
  // left open.
  now += 300ms;
  c = tick(Mode::CPU, green);
  EXPECT_TRUE(c.fading);
  EXPECT_FALSE(c.quiet);
  const rgb::Colour* mid = c.keyboard->Find(0);
  ASSERT_NE(mid, nullptr);
  EXPECT_GT(mid->R, 0) << "the old picture vanished at once";
  EXPECT_GT(mid->G, 0) << "the fade does not move toward the new picture";
  // 1.3 s after the fade began, past its length: the new picture is exact and the silence counts
  // as quiet again.
  now += 1s;
  c = tick(Mode::CPU, green);
  EXPECT_FALSE(c.fading);
  EXPECT_TRUE(c.quiet);
  EXPECT_EQ(*c.keyboard, green);
}

// Off-grid LEDs take the colour of their grid LED unless the picture gives them one.
TEST(Compose, FillGivesOffGridLEDsTheirGridColour) {
  // LED 70 takes green from LED 1. LED 71 keeps its own green, though its grid LED 2 is red. LED
  // 72 gets no entry, because LED 9 isn't lit.
  const std::map<int64_t, int64_t> off{{70, 1}, {71, 2}, {72, 9}};
  const bars::Frame in{{1, kGreen}, {2, kRed}, {71, kGreen}};
  bars::Frame out;
  Fill(in, off, out);
  EXPECT_EQ(out, (bars::Frame{{1, kGreen}, {2, kRed}, {70, kGreen}, {71, kGreen}}));
  // Reuses the filled frame: Fill replaces what out held and doesn't add to it.
  Fill(bars::Frame{}, off, out);
  EXPECT_TRUE(out.empty());
}

// What plays is one of the four modes; empty is the music.
TEST(Compose, ModesFromTheirTexts) {
  // The match is exact, so "Music" with a capital is no mode.
  const std::vector<std::pair<std::string, std::optional<Mode>>> cases{
      {"", Mode::Music},        {"music", Mode::Music},  {"cpu", Mode::CPU},     {"ambient", Mode::Ambient},
      {"typing", Mode::Typing}, {"Music", std::nullopt}, {"disco", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(ModeOf(text), want) << text;

  Engine e(settings::Default().Equaliser, nullptr);
  auto st = e.SetPlays("disco");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), R"(plays "disco": want one of [music cpu ambient typing])");
  EXPECT_TRUE(e.SetPlays("typing"));
}

}  // namespace
}  // namespace glintry::engine::detail
