// Tests of the alert layer: firing and clearing on events, taking new rules, and the effects'
// pictures over time.
#include "engine/alert_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "alert/effects.h"

namespace glintry::engine::detail {
namespace {

using namespace std::chrono_literals;

constexpr rgb::Colour kRed{255, 0, 0};
constexpr rgb::Colour kBlue{0, 0, 255};
constexpr rgb::Colour kBlack{};

// Well away from the clock's zero, so an effect timed from zero instead of from its firing would
// show a different picture.
const Clock::Mono t0 = Clock::Mono{} + 1000s;

// Each text is derived from the id, and the tests count on it: rule("a", ...) is named "rule a"
// and listens for "ev.a" from "cli". The one default key is LED 1 in red. Seconds, Until and
// ClearOn keep their defaults unless a test sets them.
settings::Rule rule(std::string id, std::string effect,
                    std::map<int64_t, std::string> keys = {{1, "#ff0000"}}) {
  settings::Rule r;
  r.ID = id;
  r.Name = "rule " + id;
  r.On = true;
  r.Source = "cli";
  r.Event = "ev." + id;
  r.Keys = std::move(keys);
  r.Effect = std::move(effect);
  return r;
}

// The default source is the same as in rule(), so an event matches on its name alone unless a test
// changes the source.
alert::Event event(std::string name, std::string source = "cli") {
  alert::Event e;
  e.Source = std::move(source);
  e.Name = std::move(name);
  return e;
}

layout::Grid grid(const std::vector<std::vector<int64_t>>& cells) {
  // The result is dereferenced without a check, so the cells must be ones FromCells accepts.
  auto m = layout::FromCells("board", cells);
  return {*m, m->Rows()};
}

// A picture as a plain map, for readable comparisons.
std::map<int64_t, rgb::Colour> frameAt(Alerter& a, Clock::Mono now, Drawn* drawn = nullptr) {
  // A new frame for each call, so the map holds just what this call drew. Drawing also moves the
  // alerter on: an effect that has run out is dropped by the call that notices it, so the order of
  // calls matters. Indexing the returned map with an LED it lacks gives black, so only a size or
  // count check tells a dark key from an undrawn one.
  bars::Frame f;
  Drawn d = a.Frame(now, f);
  if (drawn) *drawn = d;
  return {f.begin(), f.end()};
}

TEST(Alerter, OffRuleNeverFiresButItsClearOnStopsItsEffect) {
  Alerter a;
  auto r = rule("a", "hold");
  r.On = false;
  // A list of event names parted by spaces, any one of which stops the effect. "Closed" below
  // matches without regard to case.
  r.ClearOn = "merged closed";
  a.SetRules({r});
  // Being off only blocks firing by events. Fire, called directly, plays the rule all the same,
  // and clearing still works on it.
  EXPECT_TRUE(a.Handle(t0, false, event("ev.a")).empty());
  EXPECT_TRUE(a.Empty());
  a.Fire(t0, r);  // tried
  EXPECT_EQ(a.Names(), std::vector<std::string>{"rule a"});
  EXPECT_TRUE(a.Handle(t0 + 1s, false, event("other")).empty());
  EXPECT_FALSE(a.Empty());
  EXPECT_TRUE(a.Handle(t0 + 2s, false, event("Closed")).empty());
  EXPECT_TRUE(a.Empty());
}

TEST(Alerter, HandleFiresMatchingRulesInRuleOrder) {
  Alerter a;
  auto first = rule("a", "hold"), second = rule("b", "flash"), third = rule("c", "hold"),
       off = rule("d", "hold");
  second.Event = first.Event;
  second.Name.clear();  // named by its event
  third.Event = first.Event;
  third.Source = "github";
  off.Event = first.Event;
  off.On = false;
  a.SetRules({first, second, third, off});
  // Only the first two play: the third wants another source and the last is off. The unnamed rule
  // shows the event as written in the rule, "ev.a", not as it arrived.
  EXPECT_EQ(a.Handle(t0, false, event("EV.A")), (std::vector<std::string>{"rule a", "ev.a"}));
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"rule a", "ev.a"}));
  EXPECT_TRUE(a.Handle(t0, false, event("nothing")).empty());
}

TEST(Alerter, AnEventThatClearsAndFiresRestartsTheEffect) {
  Alerter a;
  auto r = rule("a", "fade");
  r.ClearOn = "ev.a";
  a.SetRules({r});
  ASSERT_EQ(a.Handle(t0, false, event("ev.a")).size(), 1u);
  // Halfway through a 3 s fade: 255 * 0.5 = 127.5, cut to 127.
  EXPECT_EQ(frameAt(a, t0 + 1500ms)[1], (rgb::Colour{127, 0, 0}));
  // Clearing has to come before firing within one event. The other way round, the effect would be
  // stopped as soon as it started.
  ASSERT_EQ(a.Handle(t0 + 2s, false, event("ev.a")).size(), 1u);
  EXPECT_EQ(frameAt(a, t0 + 2s)[1], kRed);
  // Counted from the second firing this is 2.5 s, so a sixth is left: 255 / 6 = 42.5, cut to 42.
  // Counted from the first it would be 4.5 s.
  EXPECT_EQ(frameAt(a, t0 + 4500ms)[1], (rgb::Colour{42, 0, 0}));
}

TEST(Alerter, QuietDropsTimedEffectsAndKeepsHeldOnes) {
  Alerter a;
  auto flash = rule("f", "flash"), hold = rule("h", "hold"), held = rule("u", "flash"),
       breathe = rule("b", "breathe"), chase = rule("c", "chase"), timed = rule("s", "hold");
  held.Until = true;
  for (auto* r : {&flash, &hold, &held, &breathe, &chase, &timed}) r->Event = "build";
  a.SetRules({flash, hold, held, breathe, chase, timed});
  // The second argument is the quiet flag. A plain flash ends by itself and is dropped, but the
  // same effect with Until set is held and still plays.
  EXPECT_EQ(a.Handle(t0, true, event("build")),
            (std::vector<std::string>{"rule h", "rule u", "rule b", "rule c", "rule s"}));
  EXPECT_FALSE(a.Playing("f"));
  // Stops what the quiet event started, so the next call fires from an empty alerter and all six
  // are reported.
  a.Clear();
  EXPECT_EQ(a.Handle(t0, false, event("build")).size(), 6u);
}

TEST(Alerter, FlashTimeline) {
  Alerter a;
  auto r = rule("a", "flash");
  a.Fire(t0, r);
  Drawn d;
  EXPECT_EQ(frameAt(a, t0, &d)[1], kRed);
  EXPECT_EQ(d, (Drawn{true, false}));
  // The flash is 150 ms lit and 150 ms dark, three times over, which gives the 900 ms total. Each
  // boundary belongs to the phase that begins there.
  EXPECT_EQ(frameAt(a, t0 + 149ms)[1], kRed);
  EXPECT_EQ(frameAt(a, t0 + 150ms)[1], kBlack);
  EXPECT_EQ(frameAt(a, t0 + 299ms)[1], kBlack);
  EXPECT_EQ(frameAt(a, t0 + 300ms)[1], kRed);
  // The key is dark but still drawn, so the frame holds one entry until the effect ends.
  EXPECT_EQ(frameAt(a, t0 + 899ms, &d).size(), 1u);
  EXPECT_EQ(frameAt(a, t0 + 900ms, &d).size(), 0u);
  // The second flag marks the frame in which the effect ends. The next frame has both flags false,
  // so the end is reported once.
  EXPECT_EQ(d, (Drawn{false, true}));
  EXPECT_EQ(frameAt(a, t0 + 1s, &d).size(), 0u);
  EXPECT_EQ(d, (Drawn{false, false}));

  r.Seconds = 5;
  a.Fire(t0, r);
  // 4800 / 150 = 32, an even phase and so lit. 4950 / 150 = 33 is odd, so dark, yet shown stays
  // true because black is being drawn.
  EXPECT_EQ(frameAt(a, t0 + 4800ms)[1], kRed);
  EXPECT_EQ(frameAt(a, t0 + 4950ms, &d)[1], kBlack);
  EXPECT_TRUE(d.shown);
  frameAt(a, t0 + 5s, &d);
  EXPECT_EQ(d, (Drawn{false, true}));
}

TEST(Alerter, FadeLengths) {
  Alerter a;
  auto r = rule("a", "fade");
  // A length below 3 s cuts the fade short without making it steeper: 255 * (1 - 0.999 / 3) is
  // 170.
  r.Seconds = 1;
  a.Fire(t0, r);
  EXPECT_EQ(frameAt(a, t0 + 999ms)[1], (rgb::Colour{170, 0, 0}));  // about two thirds at the end
  EXPECT_TRUE(frameAt(a, t0 + 1s).empty());
  // A longer time stretches the fade, so at 3 of 6 s it stands at half.
  r.Seconds = 6;
  a.Fire(t0, r);
  EXPECT_EQ(frameAt(a, t0 + 3s)[1], (rgb::Colour{127, 0, 0}));
  EXPECT_EQ(frameAt(a, t0 + 5999ms)[1], kBlack);
  r.Seconds = 0;
  r.Until = true;
  a.Fire(t0, r);
  EXPECT_EQ(frameAt(a, t0 + 1500ms)[1], (rgb::Colour{127, 0, 0}));
  // A held fade repeats every 3 s: 301.5 s is 100 full rounds and half of the next.
  EXPECT_EQ(frameAt(a, t0 + 301500ms)[1], (rgb::Colour{127, 0, 0}));
}

TEST(Alerter, EarlierRulesShowOverLaterOnesAndLitEffectsOverAll) {
  Alerter a;
  // Both rules light key 1, and the earlier one in the list wins it. Keys 2 and 3 are not shared,
  // so each rule still shows there.
  auto first = rule("a", "hold", {{1, "#ff0000"}, {2, "#ff0000"}});
  auto second = rule("b", "hold", {{1, "#0000ff"}, {3, "#0000ff"}});
  a.SetRules({first, second});
  a.Fire(t0, first);
  a.Fire(t0, second);
  auto f = frameAt(a, t0);
  EXPECT_EQ(f, (std::map<int64_t, rgb::Colour>{{1, kRed}, {2, kRed}, {3, kBlue}}));
  // This rule was never passed to SetRules, which makes it a lit effect that covers key 1 over
  // both listed rules.
  a.Fire(t0, rule("lit", "hold", {{1, "#00ff00"}}));
  EXPECT_EQ(frameAt(a, t0)[1], (rgb::Colour{0, 255, 0}));
  // Lit effects are named first, then the rules' in list order, whatever the firing order.
  a.Fire(t0, first);
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"rule lit", "rule a", "rule b"}));
}

TEST(Alerter, TakingRules) {
  Alerter a;
  auto kept = rule("kept", "fade"), gone = rule("gone", "hold"), off = rule("off", "hold");
  a.SetRules({kept, gone, off});
  for (const auto& r : {kept, gone, off}) a.Fire(t0, r);
  // Not in the list, so the later SetRules must leave it playing.
  a.Fire(t0, rule("lit", "hold", {{9, "#ffffff"}}));
  ASSERT_EQ(a.Names().size(), 4u);

  kept.Keys = {{1, "#0000ff"}};
  off.On = false;
  // The effect of a rule that is missing or now off stops. The kept rule goes on although its
  // place in the list moves.
  a.SetRules({off, kept});
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"rule lit", "rule kept"}));
  // The new colour shows at once, and the fade goes on from where it was.
  EXPECT_EQ(frameAt(a, t0 + 1500ms)[1], (rgb::Colour{0, 0, 127}));
  // Rank is the index in the list just taken, counting rules that are off. An effect from outside
  // the list gets -1.
  EXPECT_EQ(a.Rank("kept"), 1);
  EXPECT_EQ(a.Rank("lit"), -1);

  // A rule whose keys all fail to read plays with no keys.
  kept.Keys = {{1, "red"}, {2, "#12345"}};
  a.SetRules({kept});
  auto f = frameAt(a, t0 + 1500ms);
  EXPECT_FALSE(f.count(1));
  EXPECT_TRUE(a.Playing("kept"));
}

TEST(Alerter, RemoveAndClear) {
  Alerter a;
  EXPECT_FALSE(a.Remove("x"));
  EXPECT_FALSE(a.Clear());
  a.Fire(t0, rule("x", "hold"));
  a.Fire(t0, rule("y", "hold"));
  // The result tells whether anything was stopped, so a second removal of the same id gives false.
  EXPECT_TRUE(a.Remove("x"));
  EXPECT_FALSE(a.Remove("x"));
  EXPECT_EQ(a.Names(), std::vector<std::string>{"rule y"});
  EXPECT_TRUE(a.Clear());
  Drawn d;
  EXPECT_TRUE(frameAt(a, t0, &d).empty());
  // Unlike an effect that runs out, one stopped by Clear does not raise the end flag in the next
  // frame.
  EXPECT_EQ(d, (Drawn{false, false}));
}

TEST(Alerter, ChaseOverFourKeysInOneRow) {
  Alerter a;
  // The chase needs the places of its keys, so Place comes before the first frame.
  a.Place(grid({{10, 11, 12, 13}}), {});
  // Given out of order: the chase runs by place, not by LED number.
  a.Fire(t0, rule("c", "chase", {{13, "#ffffff"}, {10, "#ffffff"}, {12, "#ffffff"}, {11, "#ffffff"}}));
  auto at0 = frameAt(a, t0);
  // LED 10 is the head. The tail wraps round the end, so 13 is one step behind it, 12 two steps
  // and 11 three, where the level rests at its floor: 255 * 0.15 = 38.
  EXPECT_EQ(at0[10].R, 255);
  EXPECT_EQ(at0[11].R, 38);   // 15 %
  EXPECT_EQ(at0[12].R, 85);   // a third
  EXPECT_EQ(at0[13].R, 170);  // two thirds
  auto at3 = frameAt(a, t0 + 300ms);
  // After 300 ms the head has moved one key on and the whole tail has moved with it.
  EXPECT_EQ(at3[11].R, 255);
  EXPECT_EQ(at3[10].R, 170);
  EXPECT_EQ(at3[13].R, 85);
  EXPECT_EQ(at3[12].R, 38);
}

TEST(Alerter, ChaseOrdersByColumnThenRow) {
  Alerter a;
  a.Place(grid({{0, 1}, {2, 3}}), {});
  a.Fire(t0, rule("c", "chase", {{0, "#ffffff"}, {1, "#ffffff"}, {2, "#ffffff"}, {3, "#ffffff"}}));
  // Order 0, 2, 1, 3: at 0.3 s the head stands on the second key of that order, LED 2.
  auto f = frameAt(a, t0 + 300ms);
  EXPECT_EQ(f[2].R, 255);
  EXPECT_EQ(f[0].R, 170);
  // LED 3 ends the order, so by wrapping it stands two steps behind the head.
  EXPECT_EQ(f[3].R, 85);
  EXPECT_EQ(f[1].R, 38);
}

TEST(Alerter, RippleFromOneKey) {
  Alerter a;
  std::vector<std::vector<int64_t>> cells(6, std::vector<int64_t>(23));
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 23; ++c) cells[r][c] = r * 23 + c;
  }
  // One gap in the board, so a ripple over all keys draws 6 * 23 - 1 = 137 of them.
  cells[5][22] = -1;
  a.Place(grid(cells), {});
  const int64_t source = 2 * 23 + 10;  // row 2, column 10
  a.Fire(t0, rule("r", "ripple", {{source, "#ff0000"}}));
  auto start = frameAt(a, t0);
  EXPECT_EQ(start.size(), 6u * 23 - 1);
  for (const auto& [led, c] : start) EXPECT_EQ(c, led == source ? kRed : kBlack) << led;

  auto half = frameAt(a, t0 + 500ms);
  // The fade runs over 1.5 s, so a third is gone after 0.5 s: 255 * 2 / 3 = 170. The source key
  // follows this fade even after the ring has left it.
  EXPECT_EQ(half[source], (rgb::Colour{170, 0, 0}));
  // The ring travels 8 keys a second, so at 0.5 s it stands 4 keys out.
  EXPECT_EQ(half[2 * 23 + 14], (rgb::Colour{170, 0, 0}));  // 4 keys to the right
  EXPECT_EQ(half[2 * 23 + 6], (rgb::Colour{170, 0, 0}));   // 4 keys to the left
  EXPECT_EQ(half[2 * 23 + 12], kBlack);                    // inside the ring
  for (const auto& [led, c] : half) {
    // LEDs are numbered row by row, 23 to a row, so whole division gives the row back and the
    // remainder the column. A key one or more away from the ring's radius of 4 must be dark.
    const double d = std::hypot(led / 23 - 2, led % 23 - 10);
    if (led != source && std::abs(d - 4) >= 1) {
      EXPECT_EQ(c, kBlack) << led;
    }
    EXPECT_LE(c.R, 170) << led;
  }
}

TEST(Alerter, RippleWithoutReadableKeysStillDarkensTheBoard) {
  Alerter a;
  a.Place(grid({{0, 1, 2}}), {});
  a.Fire(t0, rule("r", "ripple", {{1, "nope"}}));
  // The whole map is compared, so the keys must be present and black, not merely left out.
  EXPECT_EQ(frameAt(a, t0), (std::map<int64_t, rgb::Colour>{{0, kBlack}, {1, kBlack}, {2, kBlack}}));
}

TEST(Alerter, RipplesMeetingShowTheBrighter) {
  Alerter a;
  a.Place(grid({{0, 1, 2, 3, 4, 5, 6}}), {});
  a.Fire(t0, rule("r", "ripple", {{0, "#ff0000"}, {6, "#0000ff"}}));
  // At 0.375 s both rings stand 3 keys out and meet on key 3 equally bright (the fade is then at
  // 0.75): the lower LED's colour wins.
  auto f = frameAt(a, t0 + 375ms);
  EXPECT_EQ(f[3], (rgb::Colour{191, 0, 0}));
  // Each source shows its own colour at the fade's level, 255 * 0.75 = 191, as the other ring is
  // still 3 keys away.
  EXPECT_EQ(f[0], (rgb::Colour{191, 0, 0}));
  EXPECT_EQ(f[6], (rgb::Colour{0, 0, 191}));
}

TEST(Alerter, WaveUsesKeyPlaces) {
  Alerter a;
  a.Place(grid({{0, 1, 2, 3, 4}}), {{.LED = 7, .Row = 0, .Col = 4, .Thumb = false}});
  a.Fire(t0,
         rule("w", "wave", {{0, "#ffffff"}, {2, "#ffffff"}, {4, "#ffffff"}, {7, "#ffffff"}, {9, "#ffffff"}}));
  // x is the column divided by the last column, so LED 2 is at 2 / 4 = 0.5. The front crosses the
  // board in 1.2 s and has just reached it.
  auto f = frameAt(a, t0 + 600ms);
  EXPECT_EQ(f[0].R, 255);
  EXPECT_EQ(f[2].R, 255);  // x = 0.5
  EXPECT_EQ(f[4].R, 0);    // x = 1
  EXPECT_EQ(f[7].R, 0);    // off the grid at column 4
  EXPECT_EQ(f[9].R, 255);  // no place: lit from the start
  f = frameAt(a, t0 + 1200ms);
  EXPECT_EQ(f[4].R, 255);
  f = frameAt(a, t0 + 1600ms);  // the second cycle
  // The front has started again from the left and is not yet back at the middle.
  EXPECT_EQ(f[2].R, 0);
}

TEST(Positions, GridAndOffGridKeys) {
  Positions p;
  p.Set(grid({{0, 1, 2}, {3, -1, 4}}), {{.LED = 9, .Row = 1, .Col = 1, .Thumb = true}});
  // Five grid keys and one off the grid; the -1 cell gets no place.
  ASSERT_EQ(p.All().size(), 6u);
  const Place* k = p.Find(4);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->x, 1);
  EXPECT_EQ(k->row, 1);
  EXPECT_EQ(k->col, 2);
  k = p.Find(9);
  ASSERT_NE(k, nullptr);
  // An off-grid key takes x from its nearest column: 1 / 2.
  EXPECT_EQ(k->x, 0.5);
  EXPECT_EQ(k->row, 2);  // a thumb key stands a row below its nearest key
  EXPECT_EQ(k->col, 1);
  EXPECT_EQ(p.Find(5), nullptr);
  // A one-column board puts its keys at the left.
  p.Set(grid({{5}, {6}}), {});
  // Dividing by the last column would mean dividing by 0 here, so x has to be fixed at 0.
  EXPECT_EQ(p.Find(6)->x, 0);
  EXPECT_EQ(p.Find(6)->row, 1);
}

TEST(Colours, LeavesOutWhatDoesNotRead) {
  // Hexadecimal digits read in either case. Entries that don't read are left out, not turned
  // black.
  auto f = Colours({{1, "#FF0000"}, {2, "red"}, {3, "#00ff00"}, {4, ""}});
  EXPECT_EQ((std::map<int64_t, rgb::Colour>(f.begin(), f.end())),
            (std::map<int64_t, rgb::Colour>{{1, kRed}, {3, {0, 255, 0}}}));
}

}  // namespace
}  // namespace glintry::engine::detail

namespace glintry::engine::detail {
namespace {

// The ripple drawn the plain way: every key against every source.
std::map<int64_t, rgb::Colour> plainRipple(const Positions& at, const std::map<int64_t, rgb::Colour>& keys,
                                           Duration t) {
  std::map<int64_t, rgb::Colour> out;
  for (const Place& p : at.All()) {
    // Starting from 0 with a strict comparison leaves keys without light black. On a tie the first
    // source stays, and as the map runs in ascending order, that is the lower LED.
    double best = 0;
    rgb::Colour c{};
    for (const auto& [led, colour] : keys) {
      const Place* s = at.Find(led);
      // The random keys may name LEDs the board doesn't have; these send out no ring.
      if (!s) continue;
      const double dr = p.row - s->row, dc = p.col - s->col;
      const double v = alert::Ripple(t, std::sqrt(dr * dr + dc * dc), p.led == led);
      if (v > best) {
        best = v;
        c = alert::Scale(colour, v);
      }
    }
    // Each placed key gets an entry, even a black one, so the comparison also covers which keys
    // are drawn.
    out[p.led] = c;
  }
  return out;
}

TEST(Alerter, RippleAgreesWithThePlainWay) {
  std::vector<std::vector<int64_t>> cells(6, std::vector<int64_t>(23));
  for (int r = 0; r < 6; ++r) {
    // Every fifth number is a gap, such as 3, 8 and 13, and its LED has no place.
    for (int c = 0; c < 23; ++c) cells[r][c] = (r * 23 + c) % 5 == 3 ? -1 : r * 23 + c;
  }
  // The two thumb keys stand a row below row 5. LED 202 sits at row 2, column 7, which is a gap in
  // the grid: 2 * 23 + 7 = 53, and 53 % 5 = 3.
  const std::vector<keysel::Off> off{{.LED = 200, .Row = 5, .Col = 3, .Thumb = true},
                                     {.LED = 201, .Row = 5, .Col = 4, .Thumb = true},
                                     {.LED = 202, .Row = 2, .Col = 7, .Thumb = false}};
  Alerter a;
  a.Place(grid(cells), off);
  // Must be given the same cells and off-grid keys as the alerter, or the two pictures could not
  // be compared.
  Positions at;
  at.Set(grid(cells), off);
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps, and the seed is fixed, so each run sees the same rounds and a
  // failure can be repeated.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 20; ++round) {
    std::map<int64_t, std::string> keys;
    std::map<int64_t, rgb::Colour> colours;
    const int n = 1 + static_cast<int>(next() % 12);
    for (int i = 0; i < n; ++i) {
      // Numbers up to 209 take in grid keys, gaps, LEDs nobody has and the off-grid ones. A number
      // drawn twice overwrites its colour in both maps alike, so they stay in step.
      const int64_t led = next() % 210;
      const rgb::Colour c{static_cast<uint8_t>(next()), static_cast<uint8_t>(next()),
                          static_cast<uint8_t>(next())};
      keys[led] = c.String();
      colours[led] = c;
    }
    // The id is the same in each round, so the new ripple has to replace the last one. If both
    // played, old keys would show in the picture.
    a.Fire(t0, rule("r", "ripple", keys));
    // The last step is 1480 ms, within the first 1.5 s round, so the plain drawing can use the
    // time as it is without folding it. Colours must match exactly, rounding included.
    for (int ms = 0; ms < 1500; ms += 37) {
      ASSERT_EQ(frameAt(a, t0 + std::chrono::milliseconds(ms)),
                plainRipple(at, colours, std::chrono::milliseconds(ms)))
          << "round " << round << " at " << ms << " ms";
    }
  }
}

}  // namespace
}  // namespace glintry::engine::detail
