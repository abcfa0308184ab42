// Exporting the settings as items, and key positions that resolve back to the same keys.
#include "market/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "market/install.h"
#include "support.h"

namespace glintry::market {
namespace {

using settings::Settings;
using LEDs = std::vector<int64_t>;

// Exports settings as items to share and, for packs and looks, installs them again to show that
// nothing meant to travel is lost. Export takes the settings, a Share request and a keyboard's
// grid, and returns an item with notes beside an optional error; both can be filled at once.
// Positions, tested first and on its own, turns LED numbers into the key text a pack rule carries,
// and keysel::Keys reads that text back. The helpers supply a rule, a request and a 4 by 4 grid
// with two holes, and each test changes only what it is about.
settings::Rule userRule(std::string id, std::string name, std::map<int64_t, std::string> keys) {
  settings::Rule r;
  r.ID = std::move(id);
  r.Name = std::move(name);
  r.On = true;
  r.Source = "github";
  r.Event = "ci.failed";
  r.Repo = "me/app";
  r.Keys = std::move(keys);
  r.Effect = "pulse";
  r.ClearOn = "ci.passed";
  r.Seconds = 4;
  return r;
}

// The name matters beyond its text: the item's id is made from it, so items exported with this
// request are called "shared-thing". Rules stays empty, which asks for every rule.
Share share(std::string type) {
  Share req;
  req.Type = std::move(type);
  req.Name = "Shared thing";
  req.Author = "tester";
  return req;
}

// 4 rows of 4 cells, LED r*4+c, with no key at r1c3 (LED 2) and r4c4 (LED 15).
keysel::Grid small() {
  keysel::Grid g{4, 4, {}, {}};
  for (int64_t i = 0; i < 16; ++i) g.LEDs.push_back(i == 2 || i == 15 ? -1 : i);
  return g;
}

// A run of other characters becomes one dash, and dashes at either end go. The é and the blank of
// "Café Nights" together give a single dash. The cut to 48 bytes comes before the last trim: 47
// letters, a dash and "z" are cut after the dash, which is then removed, leaving 47. A name
// without usable letters gives an empty slug.
TEST(Slug, NamesBecomeIDs) {
  const std::string sixty(60, 'x');
  struct Case {
    std::string name;
    std::string slug;
  } cases[] = {
      {"Deep Work!", "deep-work"},
      {"--A  B--", "a-b"},
      {sixty, std::string(48, 'x')},
      {std::string(47, 'y') + " z", std::string(47, 'y')},  // the 48th byte is a dash
      {"Café Nights", "caf-nights"},
      {"\u212Aey", "key"},  // the Kelvin sign lower-cases to an ASCII k
      {"日本", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Slug(c.name), c.slug) << c.name;
}

TEST(Positions, RowsRunsAndAll) {
  const auto g = small();
  // Rows and columns in the text count from 1. Full rows come first and neighbouring ones join, so
  // LEDs 4 to 11 give row:2-3. What remains is written as runs: for 1, 3 and 5 the run goes from
  // r1c2 to r1c4, because the cell of LED 2 has no key. LEDs 4 and 6 stay apart, because the key
  // between them isn't chosen. off counts LEDs without a cell, so 2 and 15 count there just as 40
  // does.
  struct Case {
    const char* what;
    LEDs leds;
    std::string text;
    int off;
  } cases[] = {
      {"nothing", {}, "", 0},
      {"every key", {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, "all", 0},
      {"every key and one off the grid", {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99}, "all", 1},
      {"only off the grid", {2, 15, 40}, "", 3},
      {"rows two and three and a start of four", {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, "row:2-3,r4c1-r4c2", 0},
      {"a row whose hole is not a key", {0, 1, 3}, "row:1", 0},
      {"a run across a cell without a key", {1, 3, 5}, "r1c2-r1c4,r2c2", 0},
      {"keys apart by an unlit key", {4, 6}, "r2c1,r2c3", 0},
      {"the last row without its empty cell", {12, 13, 14}, "row:4", 0},
      {"first and last row", {0, 1, 3, 12, 13, 14}, "row:1,row:4", 0},
      {"one key", {9}, "r3c2", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Positions(g, c.leds), std::pair(c.text, c.off)) << c.what;
  }
}

// Any set of grid keys written as positions resolves back to exactly that set.
TEST(Positions, ResolveBackOnEveryBuiltInBoard) {
  // The fixed seed makes a failing set come up again on the next run.
  std::mt19937 random(20261217);
  for (const auto& [board, g] : testing::boards()) {
    SCOPED_TRACE(board);
    LEDs keys;
    for (int64_t led : g.LEDs) {
      if (led >= 0) keys.push_back(led);
    }
    std::sort(keys.begin(), keys.end());
    // The sets start with the whole board and then each single key, the two ends of what a rule
    // can hold.
    std::vector<LEDs> sets{keys};
    for (int64_t led : keys) sets.push_back({led});
    for (int r = 0; r < g.Rows; ++r) {
      // row is row r alone and fromRow is everything from r down to the bottom, which brings out
      // joined row ranges. For r = 0 the latter is the whole board again.
      LEDs row, fromRow;
      for (int rr = r; rr < g.Rows; ++rr) {
        for (int c = 0; c < g.Cols; ++c) {
          int64_t led = g.LEDs[rr * g.Cols + c];
          if (led < 0) continue;
          if (rr == r) row.push_back(led);
          fromRow.push_back(led);
        }
      }
      if (!row.empty()) sets.push_back(row);
      if (!fromRow.empty()) sets.push_back(fromRow);
    }
    for (int n = 0; n < 50; ++n) {
      // A new share for each round gives sparse sets with many single keys as well as dense ones
      // with long runs.
      const double share = std::uniform_real_distribution<double>(0.05, 0.95)(random);
      LEDs some;
      for (int64_t led : keys) {
        if (std::bernoulli_distribution(share)(random)) some.push_back(led);
      }
      if (!some.empty()) sets.push_back(some);
    }
    for (auto& set : sets) {
      // LED numbers need not rise along a row, so sets gathered by cell may be out of order. The
      // keys read back are compared in rising order.
      std::sort(set.begin(), set.end());
      auto [text, off] = Positions(g, set);
      EXPECT_EQ(off, 0);
      auto back = keysel::Keys(g, text);
      ASSERT_TRUE(back) << text << ": " << back.error().Message();
      ASSERT_EQ(*back, set) << text;
    }
  }
}

TEST(ExportPack, RulesAsPositionsWithOneColour) {
  const auto g = small();
  Settings s = settings::Default();
  // Each rule shows one case. "Mostly red" has three red keys, one written in capitals, against
  // two blue ones. "Even" is a tie. The LEDs of "Off the map" are the grid's two holes, so no key
  // is left, and "Half on" keeps one key of two.
  s.Alerts = {userRule("a", "Mostly red",
                       {{0, "#FF3B30"}, {1, "#ff3b30"}, {3, "#ff3b30"}, {4, "#2f80ff"}, {5, "#2f80ff"}}),
              userRule("b", "Even", {{6, "#2f80ff"}, {7, "#00e676"}}),
              userRule("c", "Off the map", {{2, "#ffffff"}, {15, "#ffffff"}}),
              userRule("d", "Half on", {{8, "#123456"}, {99, "#123456"}})};
  auto [out, err] = Export(s, share("pack"), g);
  ASSERT_FALSE(err) << err->Message();
  const Item& it = out.Item;
  ASSERT_EQ(it.Rules.size(), 3u);
  // LEDs 0, 1 and 3 are all the keys of row 1, and 4 and 5 start row 2. The colour is given by
  // name here, while the note about it below shows the hex value.
  EXPECT_EQ(it.Rules[0], (Rule{.Name = "Mostly red",
                               .Source = "github",
                               .Event = "ci.failed",
                               .Keys = "row:1,r2c1-r2c2",
                               .Colour = "red",
                               .Effect = "pulse",
                               .ClearOn = "ci.passed",
                               .Seconds = 4,
                               .Until = false,
                               .Repo = "me/app",
                               .Branch = ""}));
  // "#00e676" sorts before "#2f80ff", so it wins one against one.
  EXPECT_EQ(it.Rules[1].Colour, "green") << "on a tie the colour first in byte order";
  EXPECT_EQ(it.Rules[2].Colour, "#123456");
  // Notes follow the order of the rules. "Half on" gets no note on colour, because its keys
  // already share one.
  EXPECT_EQ(out.Notes, (std::vector<std::string>{
                           "Mostly red: a pack rule has one colour, so its keys are all #ff3b30",
                           "Even: a pack rule has one colour, so its keys are all #00e676",
                           "Off the map: 2 keys aren't on this keyboard's map and were left out",
                           "Off the map: no keys on this keyboard's map, so it was left out",
                           "Half on: 1 keys aren't on this keyboard's map and were left out",
                       }));
  EXPECT_EQ(it.ID, "shared-thing");
  EXPECT_EQ(it.Version, "1.0");

  // The exported pack installs again on the same keyboard with the same keys.
  auto again = Install(settings::Default(), it, g, testing::counter());
  ASSERT_TRUE(again) << again.error().Message();
  // Keys 4 and 5 were blue and come back red: the round trip keeps the keys, but not more than one
  // colour.
  EXPECT_EQ(again->settings.Alerts[0].Keys,
            (std::map<int64_t, std::string>{
                {0, "#ff3b30"}, {1, "#ff3b30"}, {3, "#ff3b30"}, {4, "#ff3b30"}, {5, "#ff3b30"}}));
}

TEST(ExportPack, ChoosingRulesAndItsFailures) {
  const auto g = small();
  Settings s = settings::Default();
  s.Alerts = {userRule("a", "A", {{0, "#ffffff"}}), userRule("b", "B", {{1, "#ffffff"}}),
              userRule("off", "Off", {{40, "#ffffff"}})};
  Share req = share("pack");
  // Rules are chosen by id, not by name.
  req.Rules = {"b"};
  auto [one, err] = Export(s, req, g);
  ASSERT_FALSE(err);
  ASSERT_EQ(one.Item.Rules.size(), 1u);
  EXPECT_EQ(one.Item.Rules[0].Name, "B");

  req.Rules = {"nope"};
  EXPECT_EQ(Export(s, req, g).second->Message(), "no rules to share");
  // This rule exists, but its only key isn't on the grid. It is dropped with two notes, and the
  // pack fails the check on its size instead of the earlier "no rules to share".
  req.Rules = {"off"};
  auto [empty, emptyErr] = Export(s, req, g);
  ASSERT_TRUE(emptyErr);
  EXPECT_EQ(emptyErr->Message(), "a pack of 1 to 20 rules");
  EXPECT_EQ(empty.Notes.size(), 2u) << "the item and notes come with the check's error";

  s.Alerts.clear();
  // 21 rules are one more than a pack may hold.
  for (int i = 0; i < 21; ++i) s.Alerts.push_back(userRule(Sprintf("r%d", i), "R", {{0, "#ffffff"}}));
  EXPECT_EQ(Export(s, share("pack"), g).second->Message(), "a pack of 1 to 20 rules");
}

TEST(ExportLook, EveryLookSettingAndItInstallsBack) {
  const Settings s = settings::Default();
  auto [out, err] = Export(s, share("look"), small());
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(
      json::Write(out.Item.Look),
      R"({"equaliser":{"brightness":100,"colours":["#00ff00"],"peakColour":"#ffffff","peakFall":6,)"
      R"("peakHoldMs":400,"peaks":true,"smoothing":50},"focus":{"breakColour":"#00e676","colour":"#2f80ff"},)"
      R"("matchKeyboard":false,"palette":"green","system":{"colours":["#00ff00","#ffff00","#ff0000"]},)"
      R"("typing":{"colours":["#00e5ff","#7a5cff","#ff3df2"],"look":"ripple"}})");
  // Changing three groups first makes Install overwrite something in each. Comparing the whole
  // settings then also shows that it left the rest alone.
  Settings other = s;
  other.Palette = "ember";
  other.Equaliser.Colours = {"#111111", "#222222"};
  other.Typing.Look = "heatmap";
  auto back = Install(other, out.Item, small(), testing::counter());
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->settings, s);
}

TEST(ExportAmbient, SceneOrPaintedCopy) {
  Settings s = settings::Default();
  s.Ambient.Scene = "snow";
  s.Ambient.Colours = {"#ffffff"};
  Share req = share("ambient");
  req.BasedOn = Credit{"first-snow", "First Snow", "glintry"};
  auto [plain, err] = Export(s, req, small());
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(plain.Item.Ambient, (Ambient{"snow", std::nullopt, {"#ffffff"}, 40, 100}));
  EXPECT_EQ(plain.Item.BasedOn, req.BasedOn);

  // A painted scene is picked by "mine:" and its id, and its animation travels inside the item.
  ambient::Animation mine{"blink", "Blink", {"#ff0000"}, 4, false, false, 1, 1, {"1"}, "some-item"};
  s.Ambient.Mine = {mine};
  s.Ambient.Scene = "mine:blink";
  auto [painted, paintedErr] = Export(s, req, small());
  ASSERT_FALSE(paintedErr) << paintedErr->Message();
  // The copy takes the id of the new item and loses its From. The item's own scene and colours
  // stay empty, although the settings have a colour, since the animation brings its colours along.
  mine.ID = "shared-thing";
  mine.From = "";
  EXPECT_EQ(painted.Item.Ambient, (Ambient{"", mine, {}, 40, 100}));

  s.Ambient.Scene = "mine:gone";
  auto [gone, goneErr] = Export(s, req, small());
  ASSERT_TRUE(goneErr);
  // Only the start is compared, because the names of the scenes follow. The item still comes back,
  // holding the scene that wasn't found.
  EXPECT_TRUE(goneErr->Message().starts_with(
      "an ambient item names one of the scenes, or carries a painted one: rain, "));
  EXPECT_EQ(gone.Item.Ambient->Scene, "mine:gone");

  // Scenes marked "market:" are refused with a message of their own.
  s.Ambient.Scene = "market:bought";
  EXPECT_EQ(Export(s, req, small()).second->Message(),
            "this scene is from the marketplace: make a copy to change it, then share that");
}

TEST(ExportMap, SavedMapsAndOtherTypes) {
  Settings s = settings::Default();
  // Saved maps are looked up by keyboard name, and a cell of -1 travels unchanged.
  s.Maps["Board"] = {{0, 1}, {-1, 2}};
  Share req = share("map");
  req.Keyboard = "Board";
  auto [out, err] = Export(s, req, small());
  ASSERT_FALSE(err);
  EXPECT_EQ(out.Item.Map, (Map{"Board", {{0, 1}, {-1, 2}}}));
  req.Keyboard = "Other";
  EXPECT_EQ(Export(s, req, small()).second->Message(), "no saved map for \"Other\": make one with Find keys");
  EXPECT_EQ(Export(s, share("integration"), small()).second->Message(),
            "share a look, a pack, a map or an ambient scene, not \"integration\"");
}

TEST(Export, AuthorIsTheLoginName) {
  std::string login;
  if (FILE* p = ::popen("id -un", "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) login += buf;
    ::pclose(p);
  }
  while (!login.empty() && login.back() == '\n') login.pop_back();
  // If the command gave nothing, an author left empty would pass for the right one, so the test
  // stops here.
  ASSERT_FALSE(login.empty());
  Settings s = settings::Default();
  s.Maps["Board"] = {{0}};
  Share req = share("map");
  req.Keyboard = "Board";
  // share() fills in "tester"; only an empty author is replaced by the login name.
  req.Author = "";
  EXPECT_EQ(Export(s, req, small()).first.Item.Author, login);
}

}  // namespace
}  // namespace glintry::market
