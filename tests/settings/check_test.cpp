// The settings checks, the repair and the alert-rule checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fixtures.h"
#include "settings/settings.h"

namespace glintry::settings {
namespace {

using testing::GoodRule;
using testing::Scene;

// Turns a status into text, so that passing and failing records go through the same comparison.
// "<ok>" keeps a pass distinct from an error with an empty message.
std::string message(const Status& st) { return st ? std::string("<ok>") : st.error().Message(); }

// One change to a default record. Check stops at its first failure, so want holds a single
// message, while Repair goes through the whole record and may name several parts.
struct Case {
  const char* what;
  std::function<void(Settings&)> change;
  std::string want;  // "" when the record passes
  // The names Repair returns, in its order. When empty, the record must also come back unchanged.
  std::vector<std::string> repaired;
};

// Refusals of an ambient scene quote this list and are compared whole, so the order and the
// separators count too.
const std::string kSceneIDs =
    "rain, zen, autumn, aurora, ocean, fireflies, snow, embers, breathing, lava, starfield, code, sunrise, "
    "snake, "
    "pong, blocks, rows-clock, ring-clock, spelled-clock, binary-clock";

// Limits are mostly tried just outside the range, with some cases on the edge itself: transitions
// of 0 and 5000 ms pass, -1 does not. Where a text setting is tried with a capital letter, as in
// "Dark" or "Centre", it is refused, so matching is exact.
std::vector<Case> cases() {
  return {
      {"defaults", [](Settings&) {}, "", {}},
      {"theme case counts",
       [](Settings& s) { s.Theme = "Dark"; },
       R"(theme "Dark": want system, light or dark)",
       {"theme"}},
      {"theme and frame rate",
       [](Settings& s) {
         // Both values are wrong. Check names the theme alone, while Repair lists the theme and
         // then the frame rate.
         s.Theme = "blue";
         s.Equaliser.FPS = 75;
       },
       R"(theme "blue": want system, light or dark)",
       {"theme", "Frame rate"}},
      {"plays",
       [](Settings& s) { s.Plays = "radio"; },
       R"(plays "radio": want one of [music cpu ambient typing])",
       {"what plays"}},
      {"transitions -1",
       [](Settings& s) { s.Transitions = std::chrono::milliseconds(-1); },
       "transitions of -1 ms: want 0 to 5000",
       {"transitions"}},
      {"transitions 0", [](Settings& s) { s.Transitions = std::chrono::milliseconds(0); }, "", {}},
      {"transitions 5000", [](Settings& s) { s.Transitions = std::chrono::milliseconds(5000); }, "", {}},
      {"palette",
       [](Settings& s) { s.Palette = "Green"; },
       R"(palette "Green": want one of the themes)",
       {"app theme colours"}},
      {"cpu", [](Settings& s) { s.System.CPU = 101; }, "CPU alert 101%: want 0 to 100", {"CPU alert"}},
      {"memory",
       [](Settings& s) { s.System.Memory = -1; },
       "memory alert -1%: want 0 to 100",
       {"memory alert"}},
      {"temperature",
       [](Settings& s) { s.System.Temperature = 121; },
       "temperature alert 121 °C: want 0 to 120",
       {"temperature alert"}},
      {"cpu colours empty",
       [](Settings& s) { s.System.Colours.clear(); },
       "CPU bars need at least one colour",
       {"CPU bar colours"}},
      {"cpu colour bad",
       [](Settings& s) { s.System.Colours[1] = "red"; },
       R"(CPU bar colour "red": want #rrggbb)",
       {"CPU bar colours"}},
      {"look",
       [](Settings& s) { s.Typing.Look = "glow"; },
       R"(typing look "glow": want ripple, afterglow or heatmap)",
       {"typing look"}},
      {"target",
       [](Settings& s) { s.Typing.Target = 19; },
       "a target of 19 words a minute: want 20 to 200",
       {"typing target"}},
      {"typing colours empty",
       [](Settings& s) { s.Typing.Colours.clear(); },
       "typing needs at least one colour",
       {"typing colours"}},
      {"typing colour bad",
       [](Settings& s) {
         // The first colour is good, so the message must come from the second: the whole list is
         // looked at, not just its head. "#12345" is one digit short.
         s.Typing.Colours = {"#00e5ff", "#12345"};
       },
       R"(typing colour "#12345": want #rrggbb)",
       {"typing colours"}},
      {"ambient scene unknown",
       [](Settings& s) { s.Ambient.Scene = "Rain"; },
       R"(ambient scene "Rain": want one of )" + kSceneIDs + ", or a painted one",
       {"ambient scene"}},
      {"ambient market reference",
       [](Settings& s) {
         // A "market:" reference is valid only while a scene with that ID is installed. The next
         // case uses the same reference with no such scene and is refused.
         s.Ambient.Market = {Scene("glow")};
         s.Ambient.Scene = "market:glow";
       },
       "",
       {}},
      {"ambient market reference missing",
       [](Settings& s) { s.Ambient.Scene = "market:glow"; },
       R"(ambient scene "market:glow": want one of )" + kSceneIDs + ", or a painted one",
       {"ambient scene"}},
      {"ambient brightness",
       [](Settings& s) { s.Ambient.Brightness = 4; },
       "ambient brightness 4%: want 5 to 100",
       {"ambient brightness"}},
      {"ambient speed",
       [](Settings& s) { s.Ambient.Speed = 401; },
       "ambient speed 401%: want 25 to 400",
       {"ambient speed"}},
      {"ambient colours none", [](Settings& s) { s.Ambient.Colours.clear(); }, "", {}},
      {"ambient colours nine",
       [](Settings& s) { s.Ambient.Colours.assign(9, "#ffffff"); },
       "ambient: at most 8 colours",
       {"ambient colours"}},
      {"ambient colour bad",
       [](Settings& s) {
         s.Ambient.Colours = {"#ffffff", "x"};
       },
       R"(ambient colour "x": want #rrggbb)",
       {"ambient colours"}},
      {"bad scene with nine colours: only the scene is listed",
       [](Settings& s) {
         // Repair names just the scene, yet the test runs Check on the mended record and expects
         // it to pass. The nine colours, one over the limit, must therefore be put right as well,
         // without being listed.
         s.Ambient.Scene = "nope";
         s.Ambient.Colours.assign(9, "#ffffff");
       },
       R"(ambient scene "nope": want one of )" + kSceneIDs + ", or a painted one",
       {"ambient scene"}},
      {"work", [](Settings& s) { s.Focus.Work = 0; }, "focus for 0 minutes: want 1 to 180", {"focus length"}},
      {"break", [](Settings& s) { s.Focus.Break = 61; }, "a 61-minute break: want 0 to 60", {"break length"}},
      {"break colour",
       [](Settings& s) { s.Focus.BreakColour = "#gggggg"; },
       R"(focus colour "#gggggg": want #rrggbb)",
       {"focus colours"}},
      {"low",
       [](Settings& s) { s.Equaliser.Low = 19.5; },
       "Lowest frequency: 19.5 is outside 20 to 500",
       {"Lowest frequency"}},
      {"high",
       [](Settings& s) { s.Equaliser.High = 20001; },
       "Highest frequency: 20001 is outside 2000 to 20000",
       {"Highest frequency"}},
      {"gain 5", [](Settings& s) { s.Equaliser.Gain = 5; }, "Gain: 5 is outside 0.5 to 4", {"Gain"}},
      {"gain NaN",
       [](Settings& s) { s.Equaliser.Gain = std::nan(""); },
       "Gain: NaN is outside 0.5 to 4",
       {"Gain"}},
      {"gain infinite",
       [](Settings& s) { s.Equaliser.Gain = std::numeric_limits<double>::infinity(); },
       "Gain: +Inf is outside 0.5 to 4",
       {"Gain"}},
      {"brightness",
       [](Settings& s) { s.Equaliser.Brightness = 9; },
       "Brightness: 9 is outside 10 to 100",
       {"Brightness"}},
      {"peak hold",
       [](Settings& s) { s.Equaliser.PeakHold = std::chrono::milliseconds(2001); },
       "Peak hold: 2001 is outside 0 to 2000",
       {"Peak hold"}},
      {"peak fall",
       [](Settings& s) { s.Equaliser.PeakFall = 0.5; },
       "Peak fall speed: 0.5 is outside 1 to 20",
       {"Peak fall speed"}},
      {"smoothing",
       [](Settings& s) { s.Equaliser.Smoothing = 101; },
       "Smoothing: 101 is outside 0 to 100",
       {"Smoothing"}},
      {"fps",
       [](Settings& s) { s.Equaliser.FPS = 75; },
       "Frame rate: 75 is outside 10 to 60",
       {"Frame rate"}},
      {"height",
       [](Settings& s) { s.Equaliser.Height = -1; },
       "Bar height: -1 is outside 0 to 12",
       {"Bar height"}},
      {"idle large",
       [](Settings& s) { s.Equaliser.Idle = std::chrono::milliseconds(20000000); },
       "Silence before restoring the layout: 2e+07 is outside 0 to 10000",
       {"Silence before restoring the layout"}},
      {"symmetry empty", [](Settings& s) { s.Equaliser.Symmetry = ""; }, "", {}},
      {"symmetry",
       [](Settings& s) { s.Equaliser.Symmetry = "Centre"; },
       R"(symmetry "Centre": want off, centre or edges)",
       {"symmetry"}},
      {"keyboard",
       [](Settings& s) { s.Equaliser.Keyboard = "usb"; },
       R"(keyboard "usb": want zsa or openrgb)",
       {"keyboard"}},
      {"bar colours empty",
       [](Settings& s) { s.Equaliser.Colours.clear(); },
       "bars need at least one colour",
       {"bar colours"}},
      {"bar colour bad",
       [](Settings& s) {
         s.Equaliser.Colours = {"#00ff00", "green"};
       },
       R"(colour "green": want #rrggbb)",
       {"bar colours"}},
      {"peak colour empty, peaks off",
       [](Settings& s) {
         // The peak colour is checked even with the peaks off, and an empty one does not mean
         // "none", unlike an empty symmetry, which passes.
         s.Equaliser.PeakColour = "";
         s.Equaliser.Peaks = false;
       },
       R"(colour "": want #rrggbb)",
       {"peak colour"}},
      {"unchecked fields",
       [](Settings& s) {
         // Check accepts these fields whatever they hold, and Repair must hand them back
         // untouched: the empty repaired list makes the test compare the whole record.
         s.Version = 99;
         s.Hide = {"anything"};
         s.Maps["x"] = {{-5}};
         s.Equaliser.Device = "?";
         s.Equaliser.Model = "?";
         s.Equaliser.Reserve = std::vector<int64_t>{-3};
         s.Ambient.Item = "?";
       },
       "",
       {}},
  };
}

// Runs every case through Check, then Repair, then Check again. One Repair has to be enough to
// make the record pass.
TEST(Check, FirstFailingPartAndRepair) {
  for (const auto& c : cases()) {
    Settings s = Default();
    c.change(s);
    EXPECT_EQ(message(s.Check()), c.want.empty() ? "<ok>" : c.want) << c.what;
    // Repair works in place, so it gets a copy and s stays as the record to compare with.
    Settings mended = s;
    EXPECT_EQ(mended.Repair(), c.repaired) << c.what;
    EXPECT_TRUE(mended.Check()) << c.what;
    if (c.repaired.empty()) {
      EXPECT_EQ(mended, s) << c.what;
    }
  }
}

// The theme and a gain of 2.5, within 0.5 to 4, are valid and differ from nothing Repair should
// touch, so they must survive. The alert rules are mended one by one rather than cleared as a
// whole.
TEST(Repair, ResetsOnlyTheFailingParts) {
  Settings s = Default();
  s.Theme = "dark";
  s.Equaliser.Gain = 2.5;
  // One of three rules is left: the second "a" repeats an ID, and "b" gets an unknown effect on
  // the next line.
  s.Alerts = {GoodRule("a"), GoodRule("a"), GoodRule("b")};
  s.Alerts[2].Effect = "boom";
  s.Equaliser.FPS = 500;
  // Copied from the broken record, so any further change made by Repair would show up as a
  // difference.
  Settings want = s;
  want.Alerts = {GoodRule("a")};
  // The frame rate goes back to 30, not to the nearest limit, which would be 60.
  want.Equaliser.FPS = 30;
  EXPECT_EQ(s.Repair(), (std::vector<std::string>{"alert rules", "Frame rate"}));
  EXPECT_EQ(s, want);
}

// The two focus colours are reset as a pair: "#010101" is valid by itself but is replaced because
// the break colour is bad.
TEST(Repair, FocusColoursGoBackTogether) {
  Settings s = Default();
  s.Focus.Colour = "#010101";
  s.Focus.BreakColour = "bad";
  EXPECT_EQ(s.Repair(), std::vector<std::string>{"focus colours"});
  EXPECT_EQ(s.Focus.Colour, "#2f80ff");
  EXPECT_EQ(s.Focus.BreakColour, "#00e676");
}

TEST(Rules, ListLimitsAndDuplicates) {
  Settings s = Default();
  // Fills the list exactly to its limit, with IDs r0 to r49, which must still pass.
  for (int i = 0; i < MaxRules; ++i) s.Alerts.push_back(GoodRule("r" + std::to_string(i)));
  EXPECT_TRUE(s.Check());
  s.Alerts.push_back(GoodRule("r50"));
  {
    // Works on a copy, so that s keeps all 51 rules for the second half of the test.
    Settings valid = s;
    EXPECT_EQ(message(valid.Check()), "51 alert rules: there can be up to 50");
    EXPECT_EQ(valid.Repair(), std::vector<std::string>{"alert rules"});
    ASSERT_EQ(valid.Alerts.size(), 50u);
    // With every rule valid, the surplus is cut from the end: r50 goes and r49 is now last.
    EXPECT_EQ(valid.Alerts.back().ID, "r49");
  }
  s.Alerts[0].Source = "";  // the count is reported before any rule is tested
  EXPECT_EQ(message(s.Check()), "51 alert rules: there can be up to 50");
  EXPECT_EQ(s.Repair(), std::vector<std::string>{"alert rules"});
  ASSERT_EQ(s.Alerts.size(), 50u);
  // Failing rules are dropped before the list is cut to 50. Without r0 exactly 50 remain, so r50
  // is kept this time; cutting first would have lost it and left 49.
  EXPECT_EQ(s.Alerts.front().ID, "r1");
  EXPECT_EQ(s.Alerts.back().ID, "r50");

  Settings d = Default();
  d.Alerts = {GoodRule("x"), GoodRule("x")};
  EXPECT_EQ(message(d.Check()), R"(two rules share the ID "x")");
  d.Alerts[1].Event = " ";  // its own check comes first
  EXPECT_EQ(message(d.Check()), R"(rule "Build failed" needs an event to match)");

  // Of two rules with one id, the first that passes its own check is kept.
  Settings r = Default();
  r.Alerts = {GoodRule("x"), GoodRule("x"), GoodRule("y")};
  r.Alerts[0].Keys.clear();
  r.Alerts[1].Name = "second";
  // An ID may count as taken only once its rule has passed. If the failing first "x" claimed it,
  // the second would be dropped as a duplicate and "y" alone would remain.
  r.Repair();
  ASSERT_EQ(r.Alerts.size(), 2u);
  EXPECT_EQ(r.Alerts[0].Name, "second");
  EXPECT_EQ(r.Alerts[1].ID, "y");
}

TEST(Scenes, OwnAndInstalledLists) {
  Settings s = Default();
  // Makes 31 scenes, s0 to s30, one more than allowed.
  for (int i = 0; i < MaxScenes + 1; ++i) s.Ambient.Mine.push_back(Scene("s" + std::to_string(i)));
  s.Ambient.Mine[0].FPS = 0;  // the count comes before any single scene
  EXPECT_EQ(message(s.Check()), "at most 30 scenes of your own");
  // The chosen scene is the one Repair is about to drop. The list has to be mended before the
  // choice is checked; the other way round, "mine:s0" would pass and then point at a scene that is
  // gone.
  s.Ambient.Scene = "mine:s0";
  EXPECT_EQ(s.Repair(), (std::vector<std::string>{"scenes of your own", "ambient scene"}));
  ASSERT_EQ(s.Ambient.Mine.size(), 30u);
  EXPECT_EQ(s.Ambient.Mine.front().ID, "s1");
  // A choice that no longer resolves falls back to "rain".
  EXPECT_EQ(s.Ambient.Scene, "rain");

  Settings dup = Default();
  dup.Ambient.Mine = {Scene("a"), Scene("a")};
  EXPECT_EQ(message(dup.Check()), "two scenes called a");
  // A name of blanks counts as no name. The IDs still clash, but the scene's own check is reported
  // first, as with the alert rules.
  dup.Ambient.Mine[1].Name = "  ";
  EXPECT_EQ(message(dup.Check()), "a scene needs a name of 1 to 60 characters");

  Settings market = Default();
  // The limit of 30 is for the user's own scenes: 40 installed ones pass.
  for (int i = 0; i < 40; ++i) market.Ambient.Market.push_back(Scene("m" + std::to_string(i)));
  EXPECT_TRUE(market.Check());
  market.Ambient.Market.push_back(Scene("m3"));
  EXPECT_EQ(message(market.Check()), "two installed scenes called m3");
  EXPECT_EQ(market.Repair(), std::vector<std::string>{"installed scenes"});
  // Only the repeated m3 is dropped, which brings 41 scenes back to 40.
  EXPECT_EQ(market.Ambient.Market.size(), 40u);
}

// Tests a rule by itself, without the list checks for count and repeated IDs. The number of
// seconds includes both ends: 0 and 86400, which is 24 * 60 * 60, pass, while 86400.5 is refused.
TEST(RuleCheck, MessagesInOrder) {
  struct RuleCase {
    const char* what;
    std::function<void(Rule&)> change;
    std::string want;
  };
  const RuleCase cases[] = {
      {"good", [](Rule&) {}, ""},
      {"no id, named by its event",
       [](Rule& r) {
         // Messages call a rule by its name. With the name cleared, the event stands in, here
         // "build.failed".
         r.ID = "";
         r.Name = "";
       },
       R"(rule "build.failed" has no ID)"},
      {"no id, no event",
       [](Rule& r) {
         // With name and event both empty, the label is empty too. The event is also at fault, but
         // the missing ID is reported first.
         r.ID = "";
         r.Name = "";
         r.Event = "";
       },
       R"(rule "" has no ID)"},
      {"blank id passes", [](Rule& r) { r.ID = " "; }, ""},
      {"source case", [](Rule& r) { r.Source = "GitHub"; },
       R"(rule "Build failed": source "GitHub": want one of cli, github, forgejo, webhook, system)"},
      {"source empty", [](Rule& r) { r.Source = ""; },
       R"(rule "Build failed": source "": want one of cli, github, forgejo, webhook, system)"},
      {"blank event", [](Rule& r) { r.Event = "   "; }, R"(rule "Build failed" needs an event to match)"},
      {"effect", [](Rule& r) { r.Effect = "Flash"; },
       R"(rule "Build failed": effect "Flash": want one of flash, pulse, hold, wave, fade, sparkle, ripple, breathe, chase)"},
      {"no keys", [](Rule& r) { r.Keys.clear(); }, R"(rule "Build failed" lights no keys)"},
      {"seconds 0", [](Rule& r) { r.Seconds = 0; }, ""},
      {"seconds a day", [](Rule& r) { r.Seconds = 86400; }, ""},
      {"seconds past a day", [](Rule& r) { r.Seconds = 86400.5; },
       R"(rule "Build failed": plays for 86400.5 seconds: want 0 to a day)"},
      {"seconds negative", [](Rule& r) { r.Seconds = -1; },
       R"(rule "Build failed": plays for -1 seconds: want 0 to a day)"},
      {"seconds large", [](Rule& r) { r.Seconds = 2e6; },
       R"(rule "Build failed": plays for 2e+06 seconds: want 0 to a day)"},
      {"led -1",
       [](Rule& r) {
         r.Keys = {{-1, "#ff0000"}};
       },
       R"(rule "Build failed": LED -1)"},
      {"colour",
       [](Rule& r) {
         r.Keys = {{3, "red"}};
       },
       R"(rule "Build failed": colour "red": want #rrggbb)"},
      {"unchecked fields",
       [](Rule& r) {
         // None of these is checked: "[" and "]" pass as they stand, and a blank ClearOn is
         // accepted although a blank Event is not.
         r.On = false;
         r.Repo = "[";
         r.Branch = "]";
         r.ClearOn = "  ";
         r.Until = true;
       },
       ""},
  };
  for (const auto& c : cases) {
    // A fresh rule for each case, so one change cannot carry over into the next.
    Rule r = GoodRule("r");
    c.change(r);
    EXPECT_EQ(message(r.Check()), c.want.empty() ? "<ok>" : c.want) << c.what;
  }
}

// A rule holds when its effect is hold, breathe or chase, or when Until is set, as the two flash
// cases show. The effect is matched exactly, so "Hold" does not count.
TEST(RuleCheck, Holds) {
  Rule r = GoodRule("r");
  struct HoldCase {
    std::string effect;
    bool until, holds;
  };
  const HoldCase cases[] = {{"hold", false, true},   {"breathe", false, true}, {"chase", false, true},
                            {"flash", false, false}, {"flash", true, true},    {"Hold", false, false}};
  for (const auto& c : cases) {
    // The rule is shared by the cases, so both fields are set each time; otherwise Until from the
    // second flash case would make "Hold" appear to hold.
    r.Effect = c.effect;
    r.Until = c.until;
    EXPECT_EQ(r.Holds(), c.holds) << c.effect << c.until;
  }
}

}  // namespace
}  // namespace glintry::settings
