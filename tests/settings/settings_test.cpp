// The settings record's defaults, themes and small operations.
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <set>

#include "base/json.h"
#include "fixtures.h"

namespace glintry::settings {
namespace {

// Pins the settings record's default values and the operations that derive one record from
// another. Keyboard() works out the equaliser actually used, Surprised() returns a copy with
// another palette, and Clone() returns an independent copy. The tests lean on whole-record
// equality, so a change to an unrelated field also fails them. Ambient's scene references are
// checked separately, against lists filled by hand.
TEST(Default, HoldsTheDocumentedValues) {
  Settings s = Default();
  EXPECT_EQ(s.Version, 1);
  EXPECT_EQ(s.Theme, "system");
  EXPECT_EQ(s.Palette, "green");
  EXPECT_TRUE(s.CheckUpdates);
  EXPECT_FALSE(s.Surprise || s.MatchKeyboard || s.StartInTray || s.Welcomed || s.Developer);
  EXPECT_EQ(s.Transitions, std::chrono::milliseconds(1000));
  EXPECT_EQ(s.Plays, "music");
  EXPECT_EQ(s.Equaliser.Colours, std::vector<std::string>{"#00ff00"});
  EXPECT_FALSE(s.Equaliser.Reserve.has_value());
  EXPECT_EQ(s.System.Colours, (std::vector<std::string>{"#00ff00", "#ffff00", "#ff0000"}));
  EXPECT_EQ(s.Typing.Colours, (std::vector<std::string>{"#00e5ff", "#7a5cff", "#ff3df2"}));
  EXPECT_TRUE(s.Alerts.empty());
  EXPECT_TRUE(s.Maps.empty());
  EXPECT_TRUE(s.Ambient.Mine.empty() && s.Ambient.Market.empty());
}

TEST(Default, TwoRecordsShareNoList) {
  Settings a = Default();
  Settings b = Default();
  // One edit overwrites an element and the other grows a list, so sharing would show up either as
  // a changed value or as a changed size.
  a.Equaliser.Colours[0] = "#123456";
  a.System.Colours.push_back("#000000");
  EXPECT_EQ(b.Equaliser.Colours, std::vector<std::string>{"#00ff00"});
  EXPECT_EQ(b.System.Colours.size(), 3u);
  EXPECT_EQ(Default(), b);
}

TEST(Palettes, SixThemesInOrderAndPresetsByName) {
  std::vector<std::string> ids;
  for (const auto& p : Palettes()) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"green", "meter", "ice", "sunset", "synthwave", "ember"}));
  // Fatal on purpose: the loop below indexes both lists with the same i.
  ASSERT_EQ(Presets().size(), Palettes().size());
  for (size_t i = 0; i < Presets().size(); ++i) {
    EXPECT_EQ(Presets()[i].Name, Palettes()[i].Name);
    EXPECT_EQ(Presets()[i].Colours, Palettes()[i].Colours);
  }
  EXPECT_EQ(json::Write(Palettes()[5]),
            R"({"id":"ember","name":"Ember","colours":["#ff2e00","#ff8a00","#ffd200"]})");
}

TEST(Keyboard, TakesTheThemeColoursOnlyWhenMatching) {
  Settings s = Default();
  s.Equaliser.Colours = {"#010203"};
  s.Palette = "ember";
  s.MatchKeyboard = true;
  EXPECT_EQ(s.Keyboard().Colours, (std::vector<std::string>{"#ff2e00", "#ff8a00", "#ffd200"}));
  // An unknown palette id falls back to the equaliser's own colours, even with matching on.
  s.Palette = "nope";
  EXPECT_EQ(s.Keyboard().Colours, std::vector<std::string>{"#010203"});
  s.Palette = "ember";
  s.MatchKeyboard = false;
  EXPECT_EQ(s.Keyboard(), s.Equaliser);
}

TEST(Surprised, NeverDrawsTheCurrentThemeAndChangesNothingElse) {
  Settings s = Default();
  // A value other than the default, so a result built from Default() instead of from s would fail
  // the equality below.
  s.Theme = "dark";
  std::set<std::string> drawn;
  for (int i = 0; i < 200; ++i) {
    Settings t = s.Surprised();
    EXPECT_NE(t.Palette, "green");
    drawn.insert(t.Palette);
    // With the palette put back, equality proves that no other compared field moved.
    t.Palette = s.Palette;
    EXPECT_EQ(t, s);
  }
  EXPECT_EQ(drawn.size(), 5u);  // 200 draws of five: all turn up unless the source is broken
  // A current palette outside the list must still be replaced by a different one.
  s.Palette = "none";
  EXPECT_NE(s.Surprised().Palette, "none");
}

TEST(SceneReferences, ResolveToTheirOwnLists) {
  Ambient a;
  a.Mine = {testing::Scene("wave")};
  a.Market = {testing::Scene("glow"), testing::Scene("wave-2")};
  // The new name tells the Market scene apart from "Blink", the name expected of the "wave" scene
  // in Mine.
  a.Market[1].Name = "Market wave";

  struct Case {
    std::string scene, mine, market;
    bool found;
    std::string name;
  };
  const Case cases[] = {
      {"mine:wave", "wave", "", true, "Blink"},
      {"mine:", "", "", false, ""},
      {"rain", "", "", false, ""},
      {"market:wave-2", "", "wave-2", true, "Market wave"},
      {"market:nope", "", "nope", false, ""},
      {"mine:glow", "glow", "", false, ""},  // only in Market: a "mine:" reference never looks there
  };
  for (const auto& c : cases) {
    a.Scene = c.scene;
    EXPECT_EQ(a.MineID(), c.mine) << c.scene;
    EXPECT_EQ(a.MarketID(), c.market) << c.scene;
    // When nothing matches, ok is false and the scene that comes back has an empty name.
    auto [found, ok] = a.Animation();
    EXPECT_EQ(ok, c.found) << c.scene;
    EXPECT_EQ(found.Name, c.name) << c.scene;
  }
}

TEST(Clone, IsAnEqualCopyThatSharesNothing) {
  Settings s = Default();
  s.Alerts = {testing::GoodRule("r1")};
  s.Maps["Board"] = {{1, 2}, {-1, 3}};
  // A list that is present but empty differs from no list at all, so the equality below also
  // checks that the copy keeps this distinction.
  s.Equaliser.Reserve = std::vector<int64_t>{};
  Settings c = s.Clone();
  EXPECT_EQ(c, s);
  // The edit goes two levels down, where a copy of only the outer map would still share its rows.
  c.Maps["Board"][0][0] = 9;
  c.Alerts[0].Keys[5] = "#000000";
  EXPECT_EQ(s.Maps["Board"][0][0], 1);
  EXPECT_EQ(s.Alerts[0].Keys.size(), 1u);
}

}  // namespace
}  // namespace glintry::settings
