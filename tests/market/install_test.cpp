// Installing and removing items, settings by path, rule prints and the market.json file.
#include "market/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "support.h"
#include "support/env.h"
#include "support/files.h"

namespace glintry::market {
namespace {

using settings::Settings;

// Builds a look item from the JSON text of its settings block. The parse result is used without a
// test, so members must be readable JSON. Running Check here means that a later refusal in a test
// comes from Install and not from a badly made item.
Item look(std::string id, std::string_view members) {
  Item it{.Format = 1, .Type = "look", .ID = std::move(id), .Name = "Look", .Author = "a", .Version = "1.0"};
  it.Look = Look{json::Parse(members)->members};
  EXPECT_TRUE(it.Check()) << members;
  return it;
}

// Unlike look and scene this does not run Check, so a test can hand over rules that are meant to
// be refused and read the refusal from Install.
Item pack(std::vector<Rule> rules) {
  Item it{.Format = 1, .Type = "pack", .ID = "a-pack", .Name = "Pack", .Author = "a", .Version = "1.0"};
  it.Rules = std::move(rules);
  return it;
}

Item scene(std::string id, Ambient a) {
  Item it{
      .Format = 1, .Type = "ambient", .ID = std::move(id), .Name = "Scene", .Author = "a", .Version = "1.1"};
  it.Ambient = std::move(a);
  EXPECT_TRUE(it.Check());
  return it;
}

// From is filled in on purpose: an installed copy must come out with it empty, and that could not
// be seen if it were empty from the start.
ambient::Animation painted(std::string id) {
  return ambient::Animation{std::move(id), "Dots", {"#ff0000"}, 5, false, false, 1, 2, {"1."}, "elsewhere"};
}

// For tests where the install must succeed. A refusal is recorded as a failure and an empty
// Installation comes back, so the test runs on instead of reading a missing value. The message is
// only asked for when the expectation fails, which keeps error() away from a success.
Installation install(const Settings& s, const Item& it) {
  auto done = Install(s, it, testing::moonlander(), testing::counter());
  EXPECT_TRUE(done) << done.error().Message();
  return done ? *done : Installation{};
}

// The counterpart of install, with the same handling of a refusal. Tests that expect Remove to
// fail have to call Remove itself.
Settings remove(const Settings& s, const Installed& rec) {
  auto out = Remove(s, rec);
  EXPECT_TRUE(out) << out.error().Message();
  return out ? *out : Settings{};
}

using Env = glintry::testing::ScopedEnv;

// A settings rule that passes its check.
settings::Rule userRule(std::string id, std::string event) {
  settings::Rule r;
  r.ID = std::move(id);
  r.Name = "Mine";
  r.On = true;
  r.Source = "cli";
  r.Event = std::move(event);
  // A settings rule maps key numbers to colours, whereas a market rule holds key text and one
  // colour that are resolved at install.
  r.Keys = {{0, "#ffffff"}};
  r.Effect = "flash";
  return r;
}

// Key joins source, event and repo with blanks and ends in one more blank here, so a rule with no
// repo gives "cli x" and two blanks. Effect, colours and clearOn don't show in it; they count only
// in Print.
TEST(Made, KeyAndPrintOfTheRuleWithoutItsID) {
  settings::Rule r = userRule("abc123", "deploy.failed");
  r.Name = "Deploy <failed> & gone";
  r.Repo = "me/site";
  // The map holds these as 2, 9, 10, but the encoder sorts member names as text, which gives "10",
  // "2", "9". The numbers are chosen so that the two orders differ.
  r.Keys = {{9, "#00e676"}, {10, "#ff3b30"}, {2, "#ff3b30"}};
  r.Effect = "pulse";
  r.ClearOn = "deploy.done";
  r.Seconds = 2.5;
  // The print covers exactly this text: any change to the rule encoding makes every installed rule
  // look edited, so both the text and its digest are pinned here.
  settings::Rule bare = r;
  // The id is emptied and not left out: the encoded text still starts with an empty "id" member,
  // and the digest covers that too.
  bare.ID.clear();
  EXPECT_EQ(json::Write(bare),
            R"({"id":"","name":"Deploy \u003cfailed\u003e \u0026 gone","on":true,"source":"cli",)"
            R"("event":"deploy.failed","repo":"me/site","keys":{"10":"#ff3b30","2":"#ff3b30","9":"#00e676"},)"
            R"("effect":"pulse","clearOn":"deploy.done","seconds":2.5})");
  EXPECT_EQ(made(r), (Made{"cli deploy.failed me/site ", "000660fd0fffe4f6"}));

  settings::Rule other = r;
  other.ID = "another";
  EXPECT_EQ(made(other), made(r)) << "the id is not part of the print";
  // The id still differs as well, but the line above has shown that it doesn't count, so the
  // changed print comes from On alone.
  other.On = false;
  EXPECT_NE(made(other).Print, made(r).Print) << "switching a rule off is an edit";
  EXPECT_EQ(made(userRule("", "x")).Key, "cli x  ");
}

TEST(SettingPaths, ReadWriteAndCompare) {
  const Settings s = settings::Default();
  // Reading never fails for a path that leads nowhere. A step into a plain string, an unknown
  // block and the default alert list all read as null, so null alone doesn't tell whether a
  // setting exists.
  auto got =
      getPaths(s, {"equaliser.colours", "palette", "palette.x", "nope.x", "alerts", "ambient.brightness"});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (PathValues{{"equaliser.colours", {R"(["#00ff00"])"}},
                              {"palette", {R"("green")"}},
                              {"palette.x", {"null"}},
                              {"nope.x", {"null"}},
                              {"alerts", {"null"}},
                              {"ambient.brightness", {"40"}}}));

  // setPaths gives the new settings together with the values the same paths had before, which is
  // what an install record needs for going back. An unknown name without a dot is accepted, has
  // null as its earlier value and leaves no trace in the settings.
  auto set = setPaths(s, {{"palette", {R"("ice")"}}, {"focus.work", {"50"}}, {"extra", {"1"}}});
  ASSERT_TRUE(set);
  Settings want = s;
  want.Palette = "ice";
  want.Focus.Work = 50;
  EXPECT_EQ(set->first, want) << "a member the settings don't have is dropped";
  EXPECT_EQ(set->second,
            (PathValues{{"palette", {R"("green")"}}, {"focus.work", {"25"}}, {"extra", {"null"}}}));

  // The cases fail at different stages: a dotted path that leads nowhere, a value that isn't JSON,
  // a value of the wrong kind for its setting, and a value that decodes but fails the settings
  // check.
  struct Bad {
    PathValues set;
    std::string error;  // a prefix
  } bad[] = {
      {{{"nope.x", {"1"}}}, "no setting nope.x"},
      {{{"palette.x", {"1"}}}, "no setting palette.x"},
      {{{"equaliser.colours", {"[1"}}}, "equaliser.colours: "},
      {{{"equaliser.brightness", {R"("x")"}}}, "json: "},
      {{{"palette", {R"("nope")"}}}, "palette \"nope\": want one of the themes"},
  };
  for (const auto& b : bad) {
    auto out = setPaths(s, b.set);
    ASSERT_FALSE(out) << b.error;
    // Only the start is compared, because the JSON cases go on with the decoder's own words.
    EXPECT_TRUE(out.error().Message().starts_with(b.error)) << out.error().Message();
  }

  // Values are compared by meaning: member order, number notation and escapes don't count, array
  // order does. Text that can't be read equals nothing, not even itself, and 1e400 falls under
  // that because it is beyond the range of a double.
  struct Same {
    const char* a;
    const char* b;
    bool equal;
  } same[] = {
      {R"({"a":1,"b":[true,null]})", R"({ "b":[true,null], "a":1.0 })", true},
      {"1", "1e0", true},
      {R"("<")", R"("\u003c")", true},
      {"[1,2]", "[2,1]", false},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {"bad", "bad", false},
      {"1e400", "1e400", false},
      {"null", "false", false},
  };
  for (const auto& c : same) EXPECT_EQ(jsonEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// The item brings equaliser colours and never mentions matchKeyboard, yet the record must list
// that switch too. Without it in Set and Was, removal could not turn matching back on.
TEST(InstallLook, OwnColoursSwitchMatchingOffAndRemovalPutsItBack) {
  Settings s = settings::Default();
  s.MatchKeyboard = true;
  const Item it = look("blue", R"({"palette":"ice","equaliser":{"colours":["#0000ff"],"peaks":false}})");
  auto done = install(s, it);
  EXPECT_EQ(done.settings.Palette, "ice");
  EXPECT_EQ(done.settings.Equaliser.Colours, std::vector<std::string>{"#0000ff"});
  EXPECT_FALSE(done.settings.MatchKeyboard);
  EXPECT_EQ(done.record.Set.at("matchKeyboard").text, "false");
  EXPECT_EQ(done.record.Was.at("matchKeyboard").text, "true");
  EXPECT_EQ(done.record.Was.at("equaliser.peaks").text, "true");
  EXPECT_EQ(remove(done.settings, done.record), s);

  // A path the user changed since keeps the user's value; the others go back.
  Settings changed = done.settings;
  // Removal compares each path with the value in Set. Here "ember" is not the recorded "ice", so
  // the palette counts as the user's and stays.
  changed.Palette = "ember";
  // This differs from the recorded false and is left alone. The value from before the install was
  // true as well, so the switch ends up on either way.
  changed.MatchKeyboard = true;
  Settings back = remove(changed, done.record);
  EXPECT_EQ(back.Palette, "ember");
  EXPECT_TRUE(back.MatchKeyboard);
  EXPECT_EQ(back.Equaliser.Colours, s.Equaliser.Colours);
  EXPECT_TRUE(back.Equaliser.Peaks);
}

TEST(InstallLook, AValueTheSettingsReadOtherwiseStillComesBack) {
  // A null leaves a switch as the fresh record has it; the record keeps what the settings hold.
  Settings s = settings::Default();
  // Switched on first, so that the effect of the null can be seen: it doesn't keep the current
  // value but ends as false.
  s.MatchKeyboard = true;
  auto done = install(s, look("nulls", R"({"matchKeyboard":null,"equaliser":{"peakFall":6.50}})"));
  EXPECT_FALSE(done.settings.MatchKeyboard);
  // Set holds the values as read back from the settings, so 6.50 becomes 6.5 and null becomes
  // false. Had the record kept null, removal would compare null with false, find them unequal,
  // take the switch for a user's change and never restore true.
  EXPECT_EQ(done.record.Set, (PathValues{{"matchKeyboard", {"false"}}, {"equaliser.peakFall", {"6.5"}}}));
  EXPECT_EQ(remove(done.settings, done.record), s);
}

// The two looks pass Check, which tests neither theme names nor what lies inside a palette object.
// They are refused only when their paths are applied to the settings, and the messages reach the
// caller without a prefix.
TEST(InstallLook, RefusalsChangeNothing) {
  const Settings s = settings::Default();
  struct Case {
    Item it;
    std::string error;
  } cases[] = {
      {look("bad-theme", R"({"palette":"nope"})"), "palette \"nope\": want one of the themes"},
      {look("palette-object", R"({"palette":{"x":1}})"), "no setting palette.x"},
      {Item{.Format = 1, .Type = "integration", .ID = "tool", .Name = "Tool", .URL = "https://x.org"},
       "Tool is an integration: install it from https://x.org"},
  };
  for (const auto& c : cases) {
    auto done = Install(s, c.it, testing::moonlander(), testing::counter());
    ASSERT_FALSE(done) << c.error;
    EXPECT_EQ(done.error().Message(), c.error);
  }
}

TEST(InstallLook, TwoLooksOnOnePath) {
  const Settings start = settings::Default();
  const Item a = look("look-a", R"({"palette":"ice"})");
  const Item b = look("look-b", R"({"palette":"ember"})");
  // Record A holds green before and ice after, record B ice before and ember after. Each removal
  // acts only if the palette still has that record's own value, which explains all four results:
  // with ember in place, removing A finds no ice and changes nothing.
  auto withA = install(start, a);
  auto withB = install(withA.settings, b);
  // Removing A first leaves B's value; removing B then puts back A's value, though A is gone.
  Settings s = remove(withB.settings, withA.record);
  EXPECT_EQ(s.Palette, "ember");
  EXPECT_EQ(remove(s, withB.record).Palette, "ice");
  // Removing B first puts back A's value; removing A then the value from before A.
  s = remove(withB.settings, withB.record);
  EXPECT_EQ(s.Palette, "ice");
  EXPECT_EQ(remove(s, withA.record).Palette, "green");
}

TEST(InstallPack, RulesGoFirstAndRemovalTakesExactlyThem) {
  Settings s = settings::Default();
  // A rule the user already had, which must move behind the installed ones and survive their
  // removal.
  s.Alerts = {userRule("mine", "x")};
  const Item it =
      pack({Rule{.Name = "One", .Event = "a", .Keys = "esc", .Colour = "RED"}, Rule{.Name = "Two",
                                                                                    .Source = "github",
                                                                                    .Event = "ci.failed",
                                                                                    .Keys = "r1c1-r1c2",
                                                                                    .Colour = "00e676",
                                                                                    .Effect = "pulse",
                                                                                    .Seconds = 3,
                                                                                    .Repo = "me/app"}});
  auto done = install(s, it);
  const auto& rules = done.settings.Alerts;
  // Asserted and not just expected, because the lines below index up to the third rule.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].ID, "id-1");
  EXPECT_EQ(rules[0].Source, "cli") << "an empty source installs as cli";
  EXPECT_EQ(rules[0].Effect, "hold") << "an empty effect installs as hold";
  // The key text "esc" is resolved to key 0 on this keyboard and the colour name to its hex value.
  // The name was given as RED, so case doesn't matter.
  EXPECT_EQ(rules[0].Keys, (std::map<int64_t, std::string>{{0, "#ff3b30"}}));
  EXPECT_TRUE(rules[0].On);
  EXPECT_EQ(rules[1].Name, "Two");
  const auto g = testing::moonlander();
  // The range r1c1-r1c2 covers the first two entries of the grid, so rows and columns count from
  // 1. The colour was given without its number sign and gets one.
  EXPECT_EQ(rules[1].Keys, (std::map<int64_t, std::string>{{g.LEDs[0], "#00e676"}, {g.LEDs[1], "#00e676"}}));
  EXPECT_EQ(rules[1].Repo, "me/app");
  EXPECT_EQ(rules[2].ID, "mine");
  EXPECT_EQ(done.record.Rules, (std::vector<std::string>{"id-1", "id-2"}));
  // The record keeps the key and print of each rule as it was installed, under the id the rule was
  // given, so a later edit can be told from the original.
  EXPECT_EQ(done.record.Made.at("id-2"), made(rules[1]));

  Settings edited = done.settings;
  // Removal goes by the recorded ids and not by the prints, so a renamed rule and one that is
  // switched off leave with the pack as well.
  edited.Alerts[1].Name = "Renamed by the user";
  edited.Alerts[0].On = false;
  EXPECT_EQ(remove(edited, done.record).Alerts, s.Alerts);
}

// Rules pass through key lookup, colour lookup and the check of a settings rule, and each kind of
// refusal must name the rule it came from. The long rule fails because a day has 86400 seconds and
// it asks for 90000.
TEST(InstallPack, KeysAndColoursResolveOnThisKeyboard) {
  const auto g = testing::moonlander();
  struct Case {
    Rule rule;
    std::string error;
  } cases[] = {
      {Rule{.Name = "Far", .Event = "a", .Keys = "row:9", .Colour = "red"},
       Sprintf("rule \"Far\": \"row:9\" is off this %d × %d keyboard", g.Rows, g.Cols)},
      {Rule{.Name = "Grey", .Event = "a", .Keys = "esc", .Colour = "grey"},
       "rule \"Grey\": \"grey\" isn't a colour: use #rrggbb or one of red, amber, orange, green, blue, cyan, "
       "purple, pink, white, off"},
      {Rule{.Name = "Bad source", .Source = "mail", .Event = "a", .Keys = "esc", .Colour = "red"},
       "rule \"Bad source\": source \"mail\": want one of cli, github, forgejo, webhook, system"},
      {Rule{.Name = "Long", .Event = "a", .Keys = "esc", .Colour = "red", .Seconds = 90000},
       "rule \"Long\": plays for 90000 seconds: want 0 to a day"},
  };
  for (const auto& c : cases) {
    auto done = Install(settings::Default(), pack({c.rule}), g, testing::counter());
    ASSERT_FALSE(done) << c.error;
    EXPECT_EQ(done.error().Message(), c.error);
  }
  // Fifty rules at most, with the settings check's message.
  Settings full = settings::Default();
  // The limit counts the whole list and not just the pack: 49 rules of the user and 2 new ones
  // make 51, one too many.
  for (int i = 0; i < 49; ++i) {
    full.Alerts.push_back(userRule(Sprintf("r%d", i), "x"));
  }
  auto over = Install(full,
                      pack({Rule{.Name = "A", .Event = "a", .Keys = "esc", .Colour = "red"},
                            Rule{.Name = "B", .Event = "b", .Keys = "esc", .Colour = "red"}}),
                      g, testing::counter());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "51 alert rules: there can be up to 50");
}

TEST(InstallMap, RecordsAndRestoresTheEarlierMap) {
  Item it{.Format = 1, .Type = "map", .ID = "board-map", .Name = "Map", .Author = "a", .Version = "1.0"};
  it.Map = Map{"Board", {{0, 1, -1}, {2, 3, 4}}};
  Settings s = settings::Default();
  auto fresh = install(s, it);
  // The map is stored under the keyboard's name and not the item's id, so a keyboard has one map
  // at a time and an install replaces it.
  EXPECT_EQ(fresh.settings.Maps.at("Board"), it.Map->Cells);
  // An absent Before means that the keyboard had no map, and removal then deletes the entry
  // instead of writing an empty map.
  EXPECT_FALSE(fresh.record.Before);
  EXPECT_EQ(fresh.record.Keyboard, "Board");
  EXPECT_EQ(remove(fresh.settings, fresh.record).Maps, s.Maps);

  s.Maps["Board"] = {{5, 6}};
  // A map for another keyboard, which must come through install and removal untouched.
  s.Maps["Other"] = {{1}};
  auto over = install(s, it);
  EXPECT_EQ(over.record.Before, (std::vector<std::vector<int64_t>>{{5, 6}}));
  Settings changed = over.settings;
  // Maps don't follow the rule for looks: removal doesn't ask whether the value is still the
  // item's own, so this edit is lost.
  changed.Maps["Board"] = {{9}};
  EXPECT_EQ(remove(changed, over.record).Maps, s.Maps) << "the earlier map comes back over the user's change";
}

TEST(InstallAmbient, PaintedSceneIsKeptOnceUnderTheItemsID) {
  const Item it = scene("dots", Ambient{.Animation = painted("whatever"), .Brightness = 50});
  Settings s = settings::Default();
  s.Ambient.Market = {painted("other")};
  auto once = install(s, it);
  // The second install starts from the result of the first. The copy with the same id must be
  // replaced and not added again, which leaves two entries: "other" and "dots".
  auto twice = install(once.settings, it);
  const auto& market = twice.settings.Ambient.Market;
  ASSERT_EQ(market.size(), 2u);
  EXPECT_EQ(market[0].ID, "other");
  EXPECT_EQ(market[1].ID, "dots");
  EXPECT_EQ(market[1].From, "") << "the copy forgets where the painter took it from";
  // A painted scene is named by "market:" and the item's id, so the copy in Market must carry that
  // id and not the "whatever" it was painted under.
  EXPECT_EQ(twice.settings.Ambient.Scene, "market:dots");
  EXPECT_EQ(twice.settings.Ambient.Item, "dots");
  EXPECT_EQ(twice.settings.Ambient.Brightness, 50);
  EXPECT_EQ(twice.settings.Plays, "ambient");

  // The first record is used because its earlier values are those of s. The second was made with
  // the item already in place, so its earlier scene is the item's own.
  Settings back = remove(once.settings, once.record);
  EXPECT_EQ(back, s);
}

TEST(InstallAmbient, RemovalLeavesNoSceneThatNamesTheItem) {
  const Item a = scene("painted-a", Ambient{.Animation = painted("a")});
  Settings s = settings::Default();
  // The record will now hold the item's own scene as the earlier value. Putting that back would
  // name a copy that removal has just taken out, so the default scene is used instead.
  s.Ambient.Scene = "market:painted-a";  // as if an earlier install of the same item were the "was"
  s.Ambient.Market = {painted("painted-a")};
  s.Ambient.Market[0].From = "";
  auto done = install(s, a);
  Settings back = remove(done.settings, done.record);
  EXPECT_EQ(back.Ambient.Scene, "rain") << "the default scene";
  EXPECT_EQ(back.Ambient.Item, "");
  EXPECT_TRUE(back.Ambient.Market.empty());

  // A scene the user chose meanwhile stays.
  Settings chosen = done.settings;
  // The scene is no longer the recorded "market:painted-a", so it counts as the user's choice and
  // neither the earlier value nor the default replaces it.
  chosen.Ambient.Scene = "snow";
  EXPECT_EQ(remove(chosen, done.record).Ambient.Scene, "snow");
}

TEST(InstallAmbient, RemovingTheEarlierPaintedItemFirstLeavesTheLaterInstalled) {
  const Item a = scene("painted-a", Ambient{.Animation = painted("a")});
  const Item b = scene("built-in-b", Ambient{.Scene = "snow", .Colours = {"#ffffff"}});
  auto withA = install(settings::Default(), a);
  auto withB = install(withA.settings, b);
  // This takes the painted copy out but leaves the scene, since "snow" was set by B. B's record
  // still has "market:painted-a" as its earlier scene.
  Settings s = remove(withB.settings, withA.record);
  EXPECT_EQ(s.Ambient.Scene, "snow");
  EXPECT_TRUE(s.Ambient.Market.empty());
  // Putting that scene back would name a copy that is gone, and the settings check refuses it. The
  // fallback to the default scene covers only the item's own scene, so the call fails and the
  // caller keeps the settings with B in them.
  auto out = Remove(s, withB.record);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().Message().starts_with("ambient scene \"market:painted-a\": want one of rain, zen"))
      << out.error().Message();
}

TEST(InstallAmbient, NothingToPutBackStillDropsTheItemsScene) {
  const Item a = scene("painted-a", Ambient{.Animation = painted("a")});
  auto done = install(settings::Default(), a);
  Settings changed = done.settings;
  // These four edits cover every path a painted item sets when it gives neither brightness nor
  // speed. None matches the record any more, so no value goes back, and dropping the copy must not
  // depend on one that does.
  changed.Plays = "music";
  changed.Ambient.Scene = "zen";
  changed.Ambient.Item = "";
  changed.Ambient.Colours = {"#123456"};
  Settings back = remove(changed, done.record);
  EXPECT_TRUE(back.Ambient.Market.empty()) << "the painted copy leaves with its item";
  EXPECT_EQ(back.Ambient.Scene, "zen");
}

// One record each of a look, a pack and a map, so that between them the fields that belong to one
// type are all written and read at least once. The list is built on the first call and shared by
// the tests.
const std::vector<Installed>& records() {
  static const std::vector<Installed> list{
      {.ID = "aurora",
       .Name = "Aurora <3",
       .Type = "look",
       .Version = "1.1",
       .Author = "glintry",
       .At = "2026-12-17T10:00:00+01:00",
       .Set = {{"palette", {R"("ice")"}}, {"equaliser.colours", {R"(["#0a3d62","#22e39a"])"}}},
       .Was = {{"palette", {R"("green")"}}, {"equaliser.colours", {R"(["#00ff00"])"}}}},
      {.ID = "build-lights",
       .Name = "Build Lights",
       .Type = "pack",
       .Version = "1.0",
       .Author = "glintry",
       .At = "2026-12-17T10:01:00Z",
       .Rules = {"0badf00d", "00c0ffee"},
       .Made = {{"0badf00d", {"cli build.failed  ", "0011223344556677"}},
                {"00c0ffee", {"cli build.passed  ", "8899aabbccddeeff"}}}},
      {.ID = "my-board",
       .Name = "My board",
       .Type = "map",
       .Version = "1.0",
       .Author = "me",
       .At = "2026-12-17T10:02:00Z",
       .Keyboard = "Board",
       .Before = std::vector<std::vector<int64_t>>{{0, -1}}},
  };
  return list;
}

TEST(RecordFile, ExactBytesWrittenAtomically) {
  glintry::testing::TempFolder dir;
  // The folder "new" doesn't exist yet, so Save has to create it before it can write.
  const auto path = (dir / "new" / "market.json").string();
  ASSERT_TRUE(Save(path, records()));
  // Members that a record doesn't use are left out. Objects are sorted by name, so "00c0ffee"
  // comes first under "made", while the "rules" list keeps its install order. There is no line end
  // after the last bracket.
  const char* want = R"([
  {
    "id": "aurora",
    "name": "Aurora \u003c3",
    "type": "look",
    "version": "1.1",
    "author": "glintry",
    "at": "2026-12-17T10:00:00+01:00",
    "set": {
      "equaliser.colours": [
        "#0a3d62",
        "#22e39a"
      ],
      "palette": "ice"
    },
    "was": {
      "equaliser.colours": [
        "#00ff00"
      ],
      "palette": "green"
    }
  },
  {
    "id": "build-lights",
    "name": "Build Lights",
    "type": "pack",
    "version": "1.0",
    "author": "glintry",
    "at": "2026-12-17T10:01:00Z",
    "rules": [
      "0badf00d",
      "00c0ffee"
    ],
    "made": {
      "00c0ffee": {
        "key": "cli build.passed  ",
        "print": "8899aabbccddeeff"
      },
      "0badf00d": {
        "key": "cli build.failed  ",
        "print": "0011223344556677"
      }
    }
  },
  {
    "id": "my-board",
    "name": "My board",
    "type": "map",
    "version": "1.0",
    "author": "me",
    "at": "2026-12-17T10:02:00Z",
    "keyboard": "Board",
    "before": [
      [
        0,
        -1
      ]
    ]
  }
])";
  EXPECT_EQ(glintry::testing::ReadFile(path), want);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also holds the file type, so it is cut down to the permission bits before comparing.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~::umask(::umask(0)));
  // Counts the entries of the folder; a temporary file left behind by the write would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "new"), {}), 1)
      << "no temporary file is left";

  auto back = Load(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, records());

  // An empty list replaces the longer file completely and is written as an empty array, not as
  // null.
  ASSERT_TRUE(Save(path, {}));
  EXPECT_EQ(glintry::testing::ReadFile(path), "[]");
}

TEST(RecordFile, LoadCases) {
  glintry::testing::TempFolder dir;
  auto missing = Load((dir / "market.json").string());
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  glintry::testing::WriteFile(dir / "null.json", "null");
  auto null = Load((dir / "null.json").string());
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->empty());
  // A list cut short, an object in place of the list and a list of a plain number. They must fail
  // and not read as empty, or the next Save would overwrite the records with an empty list.
  for (const char* broken : {"[{\"id\":\"x\"", "{}", "[1]"}) {
    glintry::testing::WriteFile(dir / "broken.json", broken);
    EXPECT_FALSE(Load((dir / "broken.json").string())) << broken;
  }
  // Only a path that doesn't exist counts as an empty record; one that exists but can't be read as
  // a file is an error.
  EXPECT_FALSE(Load(dir.path().string())) << "a folder is no record file";
}

TEST(RecordFile, LiesBesideTheSettings) {
  glintry::testing::TempFolder dir;
  // Points the configuration folder at the temporary one, so the result doesn't depend on who runs
  // the test. It is declared after dir and therefore goes out of scope before the folder does.
  Env config("XDG_CONFIG_HOME", dir.path().string());
  auto path = Path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (dir / "glintry-pro" / "market.json").string());
}

}  // namespace
}  // namespace glintry::market
