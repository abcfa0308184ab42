// The three-way merge of the window's settings edits into the settings in force.
#include "app/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/json.h"

namespace glintry::app {
namespace {

using settings::Rule;
using settings::Settings;

// Two calls with equal arguments build equal rules, so a want edit can rebuild a rule from its
// literals instead of copying it from another side.
Rule rule(std::string id, std::string name, int64_t led = 0, std::string colour = "#ff0000") {
  Rule r;
  r.ID = std::move(id);
  r.Name = std::move(name);
  r.On = true;
  r.Source = "cli";
  r.Event = "build.failed";
  // One entry, LED number to colour. With the default LED 0, a case that writes Keys[0] recolours
  // this entry rather than adding a second one.
  r.Keys = {{led, std::move(colour)}};
  r.Effect = "flash";
  return r;
}

// The single frame has two characters, one row of two columns, in step with Rows and Cols below.
ambient::Animation scene(std::string id, std::string name) {
  ambient::Animation a;
  a.ID = std::move(id);
  a.Name = std::move(name);
  a.Colours = {"#ff0000"};
  a.FPS = 4;
  a.Rows = 1;
  a.Cols = 2;
  a.Frames = {"1."};
  return a;
}

// The pointer leads into s.Alerts, so inserting or erasing rules can invalidate it. It is null for
// an unknown id, and the cases dereference it unchecked: they may look up only a rule that the
// settings they edit still hold.
Rule* find(Settings& s, std::string_view id) {
  auto it = std::find_if(s.Alerts.begin(), s.Alerts.end(), [&](const Rule& r) { return r.ID == id; });
  return it == s.Alerts.end() ? nullptr : &*it;
}

// Removes every rule with the id and does nothing when there is none.
void erase(Settings& s, std::string_view id) {
  std::erase_if(s.Alerts, [&](const Rule& r) { return r.ID == id; });
}

// The settings the window received: two rules, one key map, one painted scene.
Settings base() {
  Settings s = settings::Default();
  s.Alerts = {rule("a", "Build failed"), rule("b", "Deploy done", 1, "#00ff00")};
  s.Maps["Board"] = {{0, 1}, {2, -1}};
  s.Ambient.Mine = {scene("s1", "Blink")};
  return s;
}

using Edit = std::function<void(Settings&)>;

// One row of the table. The edits do not build on each other: each runs on its own clone of the
// same starting settings.
struct Case {
  const char* what;
  Edit mine;             // the window's edit of base
  Edit theirs;           // what changed in force meanwhile
  // Starts from base, not from mine or theirs, so it has to repeat each edit that should survive,
  // whichever side made it.
  Edit want;             // applied to base, gives the merged settings
  // Runs before the clones are made, so base, both sides and the expected result all see it. Rows
  // that don't need it leave it off, and the empty function then tests false.
  Edit start = nullptr;  // applied to base first, when set
};

// A side without edits still needs a real function: mine and theirs are called unchecked, and
// calling an empty std::function throws.
void none(Settings&) {}

const Case kCases[] = {
    {"window's value and a command's new rule both survive, the new rule first",
     [](Settings& s) { s.Equaliser.Brightness = 40; },
     [](Settings& s) { s.Alerts.insert(s.Alerts.begin(), rule("c", "Tests passed", 2)); },
     [](Settings& s) {
       s.Equaliser.Brightness = 40;
       s.Alerts.insert(s.Alerts.begin(), rule("c", "Tests passed", 2));
     }},
    {"a rule renamed by the window and deleted by a command comes back renamed",
     [](Settings& s) { find(s, "a")->Name = "Broken build"; }, [](Settings& s) { erase(s, "a"); },
     [](Settings& s) { find(s, "a")->Name = "Broken build"; }},
    {"a rule deleted by the window and recoloured by a command stays recoloured",
     [](Settings& s) { erase(s, "a"); }, [](Settings& s) { find(s, "a")->Keys[0] = "#0000ff"; },
     [](Settings& s) {
       // The window's list holds only b, yet a returns ahead of it: rules found only on the other
       // side go before the window's own.
       s.Alerts = {rule("a", "Build failed", 0, "#0000ff"), rule("b", "Deploy done", 1, "#00ff00")};
     }},
    {"a rule deleted by the window and untouched since is gone", [](Settings& s) { erase(s, "a"); }, none,
     [](Settings& s) { erase(s, "a"); }},
    {"different keys of one rule changed on each side keep both",
     [](Settings& s) { find(s, "a")->Effect = "pulse"; },
     [](Settings& s) {
       // Assigning the whole map drops LED 0 as well as adding LED 5, while the window's side
       // touches only Effect. The two edits meet inside one rule without overlapping.
       find(s, "a")->Keys = {{5, "#ffffff"}};
     },
     [](Settings& s) {
       find(s, "a")->Effect = "pulse";
       find(s, "a")->Keys = {{5, "#ffffff"}};
     }},
    {"the same key of one rule changed on both sides takes the window's",
     [](Settings& s) { find(s, "a")->Effect = "pulse"; }, [](Settings& s) { find(s, "a")->Effect = "wave"; },
     [](Settings& s) { find(s, "a")->Effect = "pulse"; }},
    {"LEDs added by the window and dropped by a command in one rule's keys",
     [](Settings& s) { find(s, "b")->Keys[7] = "#123456"; },
     [](Settings& s) {
       find(s, "b")->Keys = {{3, "#abcdef"}};
     },
     [](Settings& s) {
       // Base has LED 1, mine has 1 and 7, theirs has 3. LED 1 goes because the window left it
       // unchanged and the command dropped it; 3 and 7 stay as additions from either side.
       find(s, "b")->Keys = {{3, "#abcdef"}, {7, "#123456"}};
     }},
    {"colour lists changed on both sides: the window's list wins whole",
     [](Settings& s) {
       s.Equaliser.Colours = {"#111111", "#222222"};
     },
     [](Settings& s) {
       s.Equaliser.Colours = {"#333333", "#444444", "#555555"};
     },
     [](Settings& s) {
       // Plain texts carry no ids to match entries by, so nothing of the other side's three
       // colours is mixed in.
       s.Equaliser.Colours = {"#111111", "#222222"};
     }},
    {"the window deletes its last rule while a command adds one: the added rule stays",
     [](Settings& s) { s.Alerts.clear(); },
     [](Settings& s) { s.Alerts.push_back(rule("c", "Tests passed", 2)); },
     [](Settings& s) { s.Alerts = {rule("c", "Tests passed", 2)}; }},
    {"the window deletes every rule while a command changes one: the changed rule stays",
     [](Settings& s) { s.Alerts.clear(); }, [](Settings& s) { find(s, "b")->On = false; },
     [](Settings& s) {
       // Only b returns. Rule a was deleted by the window and is the same in theirs as in base, so
       // its deletion holds.
       s.Alerts = {rule("b", "Deploy done", 1, "#00ff00")};
       s.Alerts[0].On = false;
     }},
    {"every rule deleted on both sides", [](Settings& s) { s.Alerts.clear(); },
     [](Settings& s) { s.Alerts.clear(); }, [](Settings& s) { s.Alerts.clear(); }},
    {"the window sends what it received: the settings in force stand", none,
     [](Settings& s) {
       s.Plays = "cpu";
       s.Developer = true;
       erase(s, "b");
       s.Maps.clear();
     },
     [](Settings& s) {
       s.Plays = "cpu";
       s.Developer = true;
       erase(s, "b");
       s.Maps.clear();
     }},
    {"rules added on both sides: theirs first, then the window's in its order",
     [](Settings& s) {
       s.Alerts.insert(s.Alerts.begin(), rule("w", "Window's"));
       // After the insert the list is w, a, b; the swap makes it w, b, a. This shows that the
       // window's reordering of old rules survives too.
       std::swap(s.Alerts[1], s.Alerts[2]);
     },
     [](Settings& s) { s.Alerts.push_back(rule("c", "Command's")); },
     [](Settings& s) {
       // Theirs is a, b, c. Only c is unknown to the window, so it leads, followed by the window's
       // w, b, a.
       s.Alerts = {rule("c", "Command's"), rule("w", "Window's"), rule("b", "Deploy done", 1, "#00ff00"),
                   rule("a", "Build failed")};
     }},
    {"both sides add a rule with one id: the window's wins",
     [](Settings& s) { s.Alerts.push_back(rule("n", "Window's")); },
     [](Settings& s) { s.Alerts.push_back(rule("n", "Command's")); },
     [](Settings& s) { s.Alerts.push_back(rule("n", "Window's")); }},
    {"painted scenes merge by id like rules", [](Settings& s) { s.Ambient.Mine[0].Name = "Renamed"; },
     [](Settings& s) { s.Ambient.Mine.push_back(scene("s2", "Added")); },
     [](Settings& s) {
       s.Ambient.Mine = {scene("s2", "Added"), scene("s1", "Renamed")};
     }},
    {"the window deletes its last key map while the market adds one: the added map stays",
     [](Settings& s) { s.Maps.clear(); },
     [](Settings& s) {
       s.Maps["Other"] = {{4, 5}};
     },
     [](Settings& s) {
       s.Maps = {{"Other", {{4, 5}}}};
     }},
    {"key maps added on both sides from none keep both",
     [](Settings& s) {
       s.Maps = {{"Mine", {{1}}}};
     },
     [](Settings& s) {
       s.Maps = {{"Theirs", {{2}}}};
     },
     [](Settings& s) {
       s.Maps = {{"Mine", {{1}}}, {"Theirs", {{2}}}};
     },
     [](Settings& s) { s.Maps.clear(); }},
    {"a key map kept by the window and deleted by the market is gone",
     [](Settings& s) { s.Maps["New"] = {{9}}; }, [](Settings& s) { s.Maps.erase("Board"); },
     [](Settings& s) {
       // Board is unchanged in the window's copy, so the market's deletion holds; New is in
       // neither base nor theirs, so it stays.
       s.Maps = {{"New", {{9}}}};
     }},
    {"the window empties a field the command changed: the window's empty value wins",
     [](Settings& s) { s.Hide.clear(); },
     [](Settings& s) {
       s.Hide = {"typing", "focus"};
     },
     [](Settings& s) { s.Hide.clear(); }},
    {"a scene's optional list the window cleared, untouched since, stays cleared",
     [](Settings& s) { s.Ambient.Colours.clear(); }, [](Settings& s) { s.Ambient.Speed = 150; },
     [](Settings& s) {
       s.Ambient.Colours.clear();
       s.Ambient.Speed = 150;
     }},
    {"unchanged reserve kept missing, changed numbers kept exactly",
     [](Settings& s) {
       s.Equaliser.Gain = 0.1;
       find(s, "a")->Seconds = 2.5;
     },
     [](Settings& s) { s.Equaliser.Reserve = std::vector<int64_t>{}; },
     [](Settings& s) {
       // 0.1 has no exact binary form, so this matches only if the number comes through the merge
       // to the same double.
       s.Equaliser.Gain = 0.1;
       find(s, "a")->Seconds = 2.5;
       s.Equaliser.Reserve = std::vector<int64_t>{};
     }},
};

// Runs each row through the same steps: build the base, clone it for each side, edit, merge, then
// compare with the edited base.
TEST(Merge, KeepsEditsOfBothSides) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Settings b = base();
    // Hide and the scene colours are filled here so that the rows clearing them make a real
    // change; on lists already empty, clearing would equal no edit.
    b.Hide = {"typing"};
    b.Ambient.Colours = {"#010203"};
    if (c.start) c.start(b);
    // Separate clones keep b as the common ancestor. An edit that reached b would look like no
    // change at all to the merge.
    Settings m = b.Clone(), t = b.Clone(), want = b.Clone();
    c.mine(m);
    c.theirs(t);
    c.want(want);
    auto got = merge(b, m, t);
    // Stops the whole test, not just this row, since *got below needs a value.
    ASSERT_TRUE(got) << got.error().Message();
    // Compared as text first, so that a failure prints both settings in readable form.
    EXPECT_EQ(json::Write(*got, true), json::Write(want, true));
    EXPECT_TRUE(*got == want);  // also what the JSON form can't show
  }
}

// The three inputs are default-constructed, not settings::Default(). Each side sets one field, and
// any default slipped in by the decoding would make the result differ from want.
TEST(Merge, DecodesIntoAnEmptyRecordNotTheDefaults) {
  // A block present on no side stays empty; nothing comes back from the defaults.
  Settings b;
  Settings m;
  m.Plays = "cpu";
  Settings t;
  t.Theme = "dark";
  auto got = merge(b, m, t);
  ASSERT_TRUE(got) << got.error().Message();
  Settings want;
  want.Plays = "cpu";
  want.Theme = "dark";
  EXPECT_EQ(*got, want);
}

// The tree with every object's members sorted, written compactly: member order carries no meaning.
std::string canonical(json::Value v) {
  // A std::function rather than auto, because the lambda calls itself by name through the capture.
  std::function<void(json::Value&)> sort = [&](json::Value& x) {
    for (auto& e : x.items) sort(e);
    for (auto& [k, e] : x.members) sort(e);
    // Stable, so repeated keys keep their relative order and a different last value still shows.
    // Only members are sorted: list items stay in place, which keeps record order under test.
    std::stable_sort(x.members.begin(), x.members.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
  };
  sort(v);
  return json::Write(v);
}

json::Value parse(std::string_view text) {
  // A default Value stands for absent, both as an input to merge3 and as the expected result.
  if (text.empty()) return {};
  auto v = json::Parse(text);
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. The test fails but carries on with an absent value.
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value{};
}

TEST(Merge3, FollowsTheRulesOnTrees) {
  struct Case {
    const char* what;
    const char* base;  // "" for an absent value
    const char* mine;
    const char* theirs;
    const char* want;
  };
  // Take the repeated id: mine lists a (v 2), b, a (v 3), and theirs lists c, a (v 1). The last a
  // counts but stands at the first one's place, and c, which only theirs has, leads: c, a (v 3),
  // b.
  const Case cases[] = {
      {"numbers compare as written", R"({"a":1})", R"({"a":1.0})", R"({"a":2})", R"({"a":1.0})"},
      {"numbers re-encode as written", R"({"a":1,"b":1e2})", R"({"a":1.50})", R"({"a":1,"b":1e2,"c":-0.0})",
       R"({"a":1.50,"c":-0.0})"},
      {"objects compare without regard to member order", R"({"a":1,"b":2})", R"({"b":2,"a":1})", R"({"a":3})",
       R"({"a":3})"},
      {"a repeated key counts once, the last", R"({"a":1,"a":2})", R"({"a":2})", R"({"a":5})", R"({"a":5})"},
      {"an object against a list: mine", R"({"x":{"a":1}})", R"({"x":[1]})", R"({"x":{"a":2}})",
       R"({"x":[1]})"},
      {"a list with a record without a text id is a plain value", R"({"x":[{"id":"a"}]})",
       R"({"x":[{"id":"a"},{"id":1}]})", R"({"x":[{"id":"a"},{"id":"b"}]})",
       R"({"x":[{"id":"a"},{"id":1}]})"},
      {"a list with text is a plain value", R"({"x":[{"id":"a"}]})", R"({"x":[{"id":"a"},"b"]})",
       R"({"x":[{"id":"b"}]})", R"({"x":[{"id":"a"},"b"]})"},
      {"an empty list merges as records", R"({"x":[{"id":"a","v":1}]})", R"({"x":[]})",
       R"({"x":[{"id":"a","v":1},{"id":"b"}]})", R"({"x":[{"id":"b"}]})"},
      {"a repeated id stands once, its last record", R"({"x":[{"id":"a","v":1}]})",
       R"({"x":[{"id":"a","v":2},{"id":"b"},{"id":"a","v":3}]})", R"({"x":[{"id":"c"},{"id":"a","v":1}]})",
       R"({"x":[{"id":"c"},{"id":"a","v":3},{"id":"b"}]})"},
      {"a member mine kept and theirs dropped is left out", R"({"k":{"1":"a","2":"b"}})",
       R"({"k":{"1":"a","2":"b","3":"c"}})", R"({"k":{"2":"b"}})", R"({"k":{"2":"b","3":"c"}})"},
      {"a key mine dropped and theirs changed: mine", R"({"a":1,"b":2})", R"({"b":2})", R"({"a":3,"b":2})",
       R"({"b":2})"},
      {"keys only theirs has stay", R"({"a":1})", R"({"a":2})", R"({"a":1,"z":9})", R"({"a":2,"z":9})"},
      {"absent everywhere", "", "", "", ""},
      {"absent base, records on both sides", "", R"([{"id":"m"}])", R"([{"id":"t"}])",
       R"([{"id":"t"},{"id":"m"}])"},
      {"scalars changed on both sides: mine", "1", "2", "3", "2"},
      {"mine dropped a value theirs changed", R"("x")", "", R"("y")", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json::Value got = merge3(parse(c.base), parse(c.mine), parse(c.theirs));
    // Both sides pass through canonical, so the table may write members in any order, while number
    // text such as 1.50 must match character for character.
    EXPECT_EQ(canonical(got), canonical(parse(c.want)));
  }
}

// The text form is what lets the merge tell 1 from 1.0, so the tree must carry the written digits
// and not a converted value.
TEST(Tree, HoldsNumbersAsTheirText) {
  Settings s = settings::Default();
  s.Equaliser.Gain = 1.5;
  s.Equaliser.Brightness = 80;
  auto t = tree(s);
  ASSERT_TRUE(t) << t.error().Message();
  const json::Value* eq = t->Find("equaliser");
  // Fatal, because the checks below go through the pointer.
  ASSERT_NE(eq, nullptr);
  EXPECT_EQ(eq->Find("gain")->type, json::Value::Type::kNumber);
  EXPECT_EQ(eq->Find("gain")->text, "1.5");
  EXPECT_EQ(eq->Find("brightness")->text, "80");
  EXPECT_EQ(t->Find("alerts"), nullptr);  // left out when empty
}

}  // namespace
}  // namespace glintry::app
