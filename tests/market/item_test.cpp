// Item files: decoding, the ordered checks, flattening to setting paths, and the built-in items.
#include "market/item.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "ambient/catalogue.h"
#include "market/data.h"
#include "settings/settings.h"
#include "support.h"

namespace glintry::market {
namespace {

// Turns a result into its message, with an empty string for success, so one comparison covers both
// accepted and refused items. This form takes what Parse returns, the one below what Check
// returns.
std::string errorOf(const std::pair<Item, std::optional<Error>>& parsed) {
  return parsed.second ? parsed.second->Message() : "";
}

std::string errorOf(const Status& st) { return st ? "" : st.error().Message(); }

// Gives an item that passes Check with only the part its type needs, so that a test can break one
// thing and know that the message is about that. Any type not named in the branches gets a link
// and nothing else, as an integration does.
Item valid(std::string_view type) {
  Item it;
  it.Format = 1;
  it.Type = type;
  it.ID = "an-item";
  it.Name = "An item";
  it.Author = "someone";
  it.Version = "1.0";
  if (type == "look") {
    auto parsed = json::Parse(R"({"palette":"ice","equaliser":{"colours":["#112233"]}})");
    it.Look = Look{parsed->members};
  } else if (type == "pack") {
    it.Rules = {Rule{.Name = "Done", .Event = "agent.done", .Keys = "esc", .Colour = "green"}};
  } else if (type == "map") {
    it.Map = Map{"Board", {{0, 1}}};
  } else if (type == "ambient") {
    it.Ambient = Ambient{.Scene = "rain"};
  } else {
    it.URL = "https://example.org/tool";
  }
  return it;
}

// A painted scene that passes its own check. The id "dots" differs from the ids of the items that
// carry it, which shows which of the two ends up in the scene name.
ambient::Animation painted() {
  return ambient::Animation{"dots", "Dots", {"#ff0000"}, 5, false, false, 1, 2, {"1."}, ""};
}

// Joins the scene ids in catalogue order, as the refusal message lists them. Taking them from the
// catalogue keeps the expected text right when a scene is added.
std::string allScenes() {
  std::string ids;
  for (const auto& info : ambient::All()) ids += (ids.empty() ? "" : ", ") + info.ID;
  return ids;
}

TEST(Parse, SizeLimitCountsBytesBeforeDecoding) {
  std::string text = json::Write(valid("integration"));
  // Blanks after a JSON value are allowed, so the padding changes the size and not the content.
  // The subtraction is unsigned and relies on the item's text being shorter than MaxSize.
  std::string exact = text + std::string(MaxSize - text.size(), ' ');
  // 256 KB is meant as 256 times 1024, which is 262144 bytes.
  ASSERT_EQ(exact.size(), 262144u);
  EXPECT_EQ(errorOf(Parse(exact)), "");
  // One byte more is refused even though it would decode.
  EXPECT_EQ(errorOf(Parse(exact + " ")), "a .glintry file is at most 256 KB");
}

TEST(Parse, DecodesLikeTheItemReaderOfEveryOtherFile) {
  // Everything a valid integration needs except the format number. It starts with a comma, so each
  // case supplies the opening brace and its own first member.
  const std::string tail = R"(,"type":"integration","id":"ab","name":"N","author":"a","url":"https://x"})";
  struct Case {
    std::string text;
    std::string error;  // "" for an accepted item; a prefix when it ends with "..."
  } cases[] = {
      {R"({"glintry":1)" + tail, ""},
      // Keys match without regard to case; unknown keys are ignored.
      {R"({"GLINTRY":1,"Type":"integration","ID":"ab","NAME":"N","author":"a","URL":"https://x","more":[1]})",
       ""},
      {R"({"glintry":1.0)" + tail, "not a .glintry file: ..."},
      {R"({"glintry":"1")" + tail, "not a .glintry file: ..."},
      {"not json", "not a .glintry file: ..."},
      {R"({"x":1)" + tail, "not a .glintry file: no \"glintry\" format number"},
      {R"({"glintry":0)" + tail, "not a .glintry file: no \"glintry\" format number"},
      {R"({"glintry":-1)" + tail, "not a .glintry file: no \"glintry\" format number"},
      {R"({"glintry":2)" + tail, "made for a newer glintry Pro (format 2)"},
  };
  // The format must be written as a whole number: 1.0 and "1" already fail in the decoder. A
  // missing number, 0 and -1 share one message, and 2 is reported as made for a newer program.
  for (const auto& c : cases) {
    auto got = errorOf(Parse(c.text));
    // The dots only mark a prefix in this table and are cut off, three characters, before
    // comparing. The decoder's own wording is left open.
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 3))) << c.text << " gave " << got;
      // The message has to be longer than the prefix, so a wrapper that dropped the decoder's
      // reason would fail here.
      EXPECT_GT(got.size(), c.error.size() - 3) << "the decoder's message is wrapped";
    } else {
      EXPECT_EQ(got, c.error) << c.text;
    }
  }
}

TEST(Parse, ReturnsTheItemWithTheCheckError) {
  // A failed check still hands back the decoded item, so a caller can say which item was refused.
  // The item must not be taken as valid without looking at the error.
  auto [it, err] = Parse(R"({"glintry":1,"type":"pack","id":"ab","name":"N","author":"a","rules":[]})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "a pack of 1 to 20 rules");
  EXPECT_EQ(it.ID, "ab");
}

// A repeat can hide in three ways: a block given twice, a member given twice within one block, and
// a dotted name beside the nested form. All come down to the same path, so they are compared after
// flattening; otherwise one of the two values would be lost without a word.
TEST(Parse, RefusesALookThatNamesOneSettingTwice) {
  const std::string head = R"({"glintry":1,"type":"look","id":"ab","name":"N","author":"a","look":)";
  const char* looks[] = {
      R"({"equaliser":{"colours":["#000000"]},"equaliser":{"colours":["#ffffff"]}})",
      R"({"equaliser":{"colours":["#000000"],"colours":["#ffffff"]}})",
      R"({"equaliser.colours":["#000000"],"equaliser":{"colours":["#ffffff"]}})",
  };
  for (const char* look : looks) {
    EXPECT_EQ(errorOf(Parse(head + look + "}")), "a look sets equaliser.colours twice") << look;
  }
  // Different settings of one block in two objects are no repeat.
  EXPECT_EQ(
      errorOf(Parse(head + R"({"equaliser":{"peaks":true},"equaliser":{"colours":["#000000"]}})" + "}")), "");
}

TEST(Check, TestsInOrderWithTheirMessages) {
  using Change = std::function<void(Item&)>;
  // Each case is a valid item with one change. Where a change breaks more than one rule the
  // expected message fixes the order of the tests: twenty-one empty rules are reported by their
  // number, before any single rule is looked at.
  struct Case {
    const char* what;
    std::string type;
    Change change;
    std::string error;
  } cases[] = {
      {"every type valid", "look", [](Item&) {}, ""},
      {"pack valid", "pack", [](Item&) {}, ""},
      {"map valid", "map", [](Item&) {}, ""},
      {"ambient valid", "ambient", [](Item&) {}, ""},
      {"integration valid", "integration", [](Item&) {}, ""},
      {"type", "look", [](Item& it) { it.Type = "scene"; },
       "type \"scene\": want look, pack, map, ambient or integration"},
      {"id of one character", "look", [](Item& it) { it.ID = "a"; },
       "id \"a\": lowercase letters, digits and dashes, 2 to 48"},
      {"id with a leading dash", "look", [](Item& it) { it.ID = "-ab"; },
       "id \"-ab\": lowercase letters, digits and dashes, 2 to 48"},
      {"id in capitals", "look", [](Item& it) { it.ID = "Ab"; },
       "id \"Ab\": lowercase letters, digits and dashes, 2 to 48"},
      {"id of two", "look", [](Item& it) { it.ID = "ab"; }, ""},
      {"id of 48", "look", [](Item& it) { it.ID = std::string(48, 'a'); }, ""},
      {"id of 49", "look", [](Item& it) { it.ID = std::string(49, 'a'); },
       "id \"" + std::string(49, 'a') + "\": lowercase letters, digits and dashes, 2 to 48"},
      {"id with a new line", "look", [](Item& it) { it.ID = "ab\n"; },
       "id \"ab\\n\": lowercase letters, digits and dashes, 2 to 48"},
      {"name of 60 bytes", "look", [](Item& it) { it.Name = std::string(60, 'n'); }, ""},
      {"name of 61 bytes", "look", [](Item& it) { it.Name = std::string(61, 'n'); },
       "a name of 1 to 60 characters"},
      {"name of 31 two-byte letters", "look",
       [](Item& it) {
         it.Name.clear();
         // The limit counts bytes and not letters. In UTF-8 this letter takes two, so 31 of them
         // make 62 bytes and pass the limit of 60.
         for (int i = 0; i < 31; ++i) it.Name += "é";
       },
       "a name of 1 to 60 characters"},
      {"blank name", "look", [](Item& it) { it.Name = " \t"; }, "a name of 1 to 60 characters"},
      {"blank author", "look", [](Item& it) { it.Author = "  "; }, "an author"},
      {"description of 500", "look", [](Item& it) { it.Description = std::string(500, 'd'); }, ""},
      {"description of 501", "look", [](Item& it) { it.Description = std::string(501, 'd'); },
       "a description of at most 500 characters"},
      {"basedOn without author", "look",
       [](Item& it) {
         // Once a credit is given it must be complete; here the last member, the author, is empty.
         it.BasedOn = Credit{"ab", "A", ""};
       },
       "basedOn: the original's id, name and author"},
      {"basedOn with a bad id", "look",
       [](Item& it) {
         // The original's id follows the same rule as the item's own: a single capital is both too
         // short and of the wrong case.
         it.BasedOn = Credit{"A", "A", "x"};
       },
       "basedOn: the original's id, name and author"},
      {"the first failing test wins", "look",
       [](Item& it) {
         // Both members are wrong, but only the name is reported, since it is tested before the
         // author.
         it.Name = "";
         it.Author = "";
       },
       "a name of 1 to 60 characters"},
      {"map without keyboard", "map", [](Item& it) { it.Map->Keyboard = ""; },
       "a map with its keyboard and cells"},
      {"map without rows", "map", [](Item& it) { it.Map->Cells.clear(); },
       "a map with its keyboard and cells"},
      {"map absent", "map", [](Item& it) { it.Map.reset(); }, "a map with its keyboard and cells"},
      {"look absent", "look", [](Item& it) { it.Look.reset(); }, "a look with no settings"},
      {"look setting outside the list", "look",
       [](Item& it) { it.Look = Look{json::Parse(R"({"equaliser":{"colours":[],"speed":2}})")->members}; },
       "a look can't set equaliser.speed"},
      {"look block as a plain value", "look",
       [](Item& it) { it.Look = Look{json::Parse(R"({"typing":"ripple"})")->members}; },
       "a look can't set typing"},
      {"palette as an object passes", "look",
       [](Item& it) { it.Look = Look{json::Parse(R"({"palette":{"x":1}})")->members}; }, ""},
      {"pack of none", "pack", [](Item& it) { it.Rules.clear(); }, "a pack of 1 to 20 rules"},
      {"pack of 21 with bad rules", "pack", [](Item& it) { it.Rules.assign(21, Rule{}); },
       "a pack of 1 to 20 rules"},
      {"pack of 20", "pack", [](Item& it) { it.Rules.assign(20, it.Rules[0]); }, ""},
      {"rule with a blank event", "pack", [](Item& it) { it.Rules[0].Event = " "; },
       "rule \"Done\": needs an event, keys and a colour"},
      {"rule with blank keys", "pack", [](Item& it) { it.Rules[0].Keys = "\t"; },
       "rule \"Done\": needs an event, keys and a colour"},
      {"rule without a colour", "pack", [](Item& it) { it.Rules[0].Colour = ""; },
       "rule \"Done\": needs an event, keys and a colour"},
      {"rule with a blank colour", "pack", [](Item& it) { it.Rules[0].Colour = " "; }, ""},
      {"painted and a scene", "ambient",
       [](Item& it) { it.Ambient = Ambient{.Scene = "rain", .Animation = painted()}; },
       "a painted scene has its own colours and no built-in scene"},
      {"painted and colours", "ambient",
       [](Item& it) { it.Ambient = Ambient{.Animation = painted(), .Colours = {"#000000"}}; },
       "a painted scene has its own colours and no built-in scene"},
      {"painted with any brightness", "ambient",
       [](Item& it) { it.Ambient = Ambient{.Animation = painted(), .Brightness = 500}; }, ""},
      {"painted that fails its own check", "ambient",
       [](Item& it) {
         // The animation's own message comes through as it is. It starts with the animation's
         // name, Dots, and not with the name of the item.
         auto a = painted();
         a.FPS = 0;
         it.Ambient = Ambient{.Animation = a};
       },
       "Dots: 1 to 20 frames a second"},
      {"unknown scene", "ambient", [](Item& it) { it.Ambient->Scene = "Rain"; },
       "an ambient item names one of the scenes, or carries a painted one: " + allScenes()},
      {"ambient absent", "ambient", [](Item& it) { it.Ambient.reset(); },
       "an ambient item names one of the scenes, or carries a painted one: " + allScenes()},
      {"nine colours", "ambient", [](Item& it) { it.Ambient->Colours.assign(9, "#000000"); },
       "an ambient item has at most 8 colours"},
      {"brightness 0 is not given", "ambient", [](Item& it) { it.Ambient->Brightness = 0; }, ""},
      {"brightness 4", "ambient", [](Item& it) { it.Ambient->Brightness = 4; },
       "ambient brightness 4%: want 5 to 100"},
      {"brightness 101", "ambient", [](Item& it) { it.Ambient->Brightness = 101; },
       "ambient brightness 101%: want 5 to 100"},
      {"speed 24", "ambient", [](Item& it) { it.Ambient->Speed = 24; }, "ambient speed 24%: want 25 to 400"},
      {"speed 400", "ambient", [](Item& it) { it.Ambient->Speed = 400; }, ""},
      {"named colour", "ambient",
       [](Item& it) {
         // Every colour in the list is tested, so a good first one doesn't hide the second. Names
         // like "red" are accepted in pack rules but not here.
         it.Ambient->Colours = {"#00ff00", "red"};
       },
       "ambient colour \"red\": want #rrggbb"},
      {"http link", "integration", [](Item& it) { it.URL = "http://x"; },
       "an integration with an https link"},
      {"HTTPS in capitals", "integration", [](Item& it) { it.URL = "HTTPS://x"; },
       "an integration with an https link"},
      {"bare https", "integration", [](Item& it) { it.URL = "https://"; }, ""},
  };
  for (const auto& c : cases) {
    // A fresh item for each case, so no change carries over to the next one. The changes reach
    // into the part that belongs to the type, which valid has filled in.
    Item it = valid(c.type);
    c.change(it);
    EXPECT_EQ(errorOf(it.Check()), c.error) << c.what;
  }
}

TEST(Parse, ALookReadsBackTheSameWhateverItsMemberOrder) {
  auto [it, err] = Parse(R"({"glintry":1,"type":"look","id":"ab","name":"N","author":"a",)"
                         R"("look":{"typing":{"look":"heatmap"},"palette":"ice"}})");
  ASSERT_FALSE(err);
  // The input has typing first and the output palette first, so a look is written with its members
  // sorted by name.
  EXPECT_EQ(json::Write(it.Look), R"({"palette":"ice","typing":{"look":"heatmap"}})");
  auto [again, againErr] = Parse(json::Write(it));
  ASSERT_FALSE(againErr);
  // The second item was read from the sorted text and must still equal the first, so the order of
  // members in a file makes no difference to equality.
  EXPECT_EQ(again, it);
  Look inner = *it.Look;
  // The counter-check: a look with another value must not be equal, or the comparison above would
  // prove nothing.
  inner.Members[0] = {"typing", *json::Parse(R"({"look":"ripple"})")};
  EXPECT_FALSE(inner == *it.Look);
}

TEST(Paths, FlattenOneLevelOfTheLook) {
  Item it = valid("look");
  it.Look = Look{
      json::Parse(
          R"({"palette":{"x":1},"matchKeyboard":true,"equaliser":{"peaks":false,"colours":[ "#000000" ]}})")
          ->members};
  // lookPaths names palette itself even though it holds an object here, while Paths goes one level
  // into it and gives palette.x. That path is no setting, so installing such a look is refused
  // later.
  EXPECT_EQ(lookPaths(it),
            (std::vector<std::string>{"equaliser.colours", "equaliser.peaks", "matchKeyboard", "palette"}));
  // Values are kept as compact JSON text, so the blanks inside the colour list are gone.
  PathValues want{{"equaliser.colours", {R"(["#000000"])"}},
                  {"equaliser.peaks", {"false"}},
                  {"matchKeyboard", {"true"}},
                  {"palette.x", {"1"}}};
  EXPECT_EQ(it.Paths(), want);
}

// The scene name and the item's id are recorded separately, so two items can play the same
// built-in scene and still be told apart.
TEST(Paths, AmbientItemsPlayTheirScene) {
  Item scene = valid("ambient");
  scene.ID = "my-rain";
  scene.Ambient = Ambient{.Scene = "rain", .Colours = {"#112233"}, .Brightness = 30};
  // Brightness was given and is listed; speed was not and has no path, so installing this item
  // leaves the user's speed alone.
  EXPECT_EQ(ambientPaths(scene), (PathValues{{"plays", {R"("ambient")"}},
                                             {"ambient.scene", {R"("rain")"}},
                                             {"ambient.item", {R"("my-rain")"}},
                                             {"ambient.colours", {R"(["#112233"])"}},
                                             {"ambient.brightness", {"30"}}}));
  Item paint = valid("ambient");
  paint.ID = "my-dots";
  paint.Ambient = Ambient{.Animation = painted(), .Speed = 50};
  // The scene is made from the item's id, not from the animation's own "dots". Colours are listed
  // even though a painted scene gives none: the empty list clears those an earlier item may have
  // left.
  EXPECT_EQ(ambientPaths(paint), (PathValues{{"plays", {R"("ambient")"}},
                                             {"ambient.scene", {R"("market:my-dots")"}},
                                             {"ambient.item", {R"("my-dots")"}},
                                             {"ambient.colours", {"[]"}},
                                             {"ambient.speed", {"50"}}}));
}

TEST(Defaults, FortyNineItemsOfTheirPromisedShape) {
  const auto items = Defaults();
  // The total is asserted apart from the counts by type further down, which add up to it: 20, 19,
  // 9 and 1.
  ASSERT_EQ(items.size(), 49u);
  std::map<std::string, int> types;
  std::set<std::string> ids;
  for (const auto& it : items) {
    // Adds the item's id to any failure inside the loop, since most of the expectations don't name
    // it.
    SCOPED_TRACE(it.ID);
    ++types[it.Type];
    // insert reports false in its second part when the id is already in the set.
    EXPECT_TRUE(ids.insert(it.ID).second) << "ids are unique";
    EXPECT_EQ(it.Format, 1);
    EXPECT_EQ(it.Author, "glintry");
    EXPECT_EQ(it.Licence, "CC0-1.0");
    EXPECT_TRUE(it.Version == "1.0" || it.Version == "1.1" || it.Version == "1.2") << it.Version;
    EXPECT_FALSE(it.Description.empty());
    EXPECT_TRUE(it.Description.ends_with(".")) << "one sentence";
    EXPECT_FALSE(it.BasedOn);
    if (it.Type == "look") {
      // Not const, because the lookup with square brackets below needs a map it may change. The
      // line after this one checks that the path is there.
      auto paths = it.Paths();
      EXPECT_TRUE(paths.contains("palette") && paths.contains("equaliser.colours"));
      std::vector<std::string> colours;
      // The path value is JSON text and has to be decoded before the colours can be counted.
      ASSERT_TRUE(json::Read(paths["equaliser.colours"].text, colours));
      EXPECT_TRUE(colours.size() >= 1 && colours.size() <= 6);
    }
    if (it.Type == "ambient") {
      // The built-in ambient items name a scene from the catalogue and none carries a painted one.
      // The install test further down relies on this when it compares scene names.
      EXPECT_FALSE(it.Ambient->Animation);
    }
    if (it.Type == "pack") {
      // Tighter than the format, which allows 20 rules in a pack.
      EXPECT_LE(it.Rules.size(), 6u);
    }
  }
  // The whole map is compared, so a type that is missing from it, such as "map", must have no
  // built-in item at all.
  EXPECT_EQ(types,
            (std::map<std::string, int>{{"look", 20}, {"ambient", 19}, {"pack", 9}, {"integration", 1}}));
  // Default gives an item and whether it was found; the flag is tested before the item is used.
  EXPECT_TRUE(Default("glintry-tollam").second);
  EXPECT_EQ(Default("glintry-tollam").first.URL.substr(0, 8), "https://");
}

TEST(Defaults, SortedByTypeThenName) {
  const auto items = Defaults();
  const auto rank = [](const Item& it) {
    // The position in Types is the sort order for types, so this test follows that list and not
    // the alphabet.
    return std::find(Types.begin(), Types.end(), it.Type) - Types.begin();
  };
  for (size_t i = 1; i < items.size(); ++i) {
    // Pairs compare by type first and by name only within one type. Equal neighbours are allowed,
    // since names, unlike ids, need not be unique here.
    EXPECT_LE(std::pair(rank(items[i - 1]), items[i - 1].Name), std::pair(rank(items[i]), items[i].Name))
        << items[i - 1].ID << " before " << items[i].ID;
  }
  EXPECT_FALSE(Default("no-such-item").second);
  // An unknown id gives an empty item beside the false flag, so a caller who ignores the flag gets
  // blank members and not some other item.
  EXPECT_EQ(Default("no-such-item").first, Item{});
}

TEST(Defaults, FilesAreWrittenAsTheProgramWritesItems) {
  const FileTree& files = detail::Files();
  for (const auto& name : files.Glob("*.glintry")) {
    auto data = files.Read(name);
    ASSERT_TRUE(data);
    auto [it, err] = Parse(*data);
    ASSERT_FALSE(err) << name << ": " << err->Message();
    // The file name has to be the id with the extension, so two files can't carry the same id.
    EXPECT_EQ(name, it.ID + ".glintry");
    // Compared byte for byte: an item file with other spacing, another member order or no final
    // line end fails even though it reads correctly. The writer adds no line end itself, so one is
    // added here.
    EXPECT_EQ(json::Write(it, /*indent=*/true) + "\n", *data) << name;
  }
}

TEST(Defaults, EveryItemInstallsIntoDefaultSettings) {
  const auto grid = testing::moonlander();
  for (const auto& it : Defaults()) {
    SCOPED_TRACE(it.ID);
    // Every item starts from untouched defaults, so none depends on what another installed, and
    // this copy is what removal has to give back.
    const settings::Settings before = settings::Default();
    auto done = Install(before, it, grid, testing::counter());
    if (it.Type == "integration") {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().Message(), it.Name + " is an integration: install it from " + it.URL);
      // A refused install leaves no record, so there is nothing to remove for this item.
      continue;
    }
    ASSERT_TRUE(done) << done.error().Message();
    const settings::Settings& s = done->settings;
    EXPECT_TRUE(s.Check());
    if (it.Type == "look") {
      // Reads the item's own paths back from the installed settings, to show that the values
      // arrived there and not just in the record.
      auto now = getPaths(s, lookPaths(it));
      ASSERT_TRUE(now);
      for (const auto& [path, value] : it.Paths())
        EXPECT_TRUE(jsonEqual(now->at(path).text, value.text)) << path;
      // Follows from the rule that a look with equaliser colours turns matching off, as every
      // built-in look has them.
      EXPECT_FALSE(s.MatchKeyboard);
    } else if (it.Type == "ambient") {
      EXPECT_EQ(s.Plays, "ambient");
      EXPECT_EQ(s.Ambient.Scene, it.Ambient->Scene);
      EXPECT_EQ(s.Ambient.Item, it.ID);
    } else if (it.Type == "pack") {
      // Equal sizes also mean that the default settings hold no rules of their own.
      ASSERT_EQ(s.Alerts.size(), it.Rules.size());
      // A rule with no keys would light nothing, so each one must have found at least one key on
      // this grid.
      for (const auto& r : s.Alerts) EXPECT_TRUE(r.On && !r.Keys.empty());
    }
    // Removal with the record just made has to match in every setting, including the ones the item
    // never named.
    auto removed = Remove(s, done->record);
    ASSERT_TRUE(removed) << removed.error().Message();
    EXPECT_EQ(*removed, before) << "removing it right away gives the defaults back";
  }
}

// A pack names its keys by text and can't know which keyboard it will meet, so the built-in ones
// may only use keys that every board has.
TEST(Defaults, EveryPackResolvesOnEveryBuiltInBoard) {
  const auto all = testing::boards();
  // Guards the loop below: with an empty list of boards it would pass without testing anything.
  ASSERT_GE(all.size(), 24u);
  for (const auto& it : Defaults()) {
    if (it.Type != "pack") continue;
    for (const auto& [board, grid] : all) {
      // Calls the resolving step directly, so only keys, colours and rule members are tested and
      // no settings are involved.
      auto rules = packRules(it, grid, testing::counter());
      EXPECT_TRUE(rules) << it.ID << " on " << board << ": " << rules.error().Message();
    }
  }
}

}  // namespace
}  // namespace glintry::market
