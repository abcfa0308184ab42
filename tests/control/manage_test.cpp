// The management commands through a real socket to a real service on the OpenRGB simulator: their
// words and errors, resets, settings by key and by import, alert rules and the theme.
#include <atomic>
#include <thread>

#include "control/fixture.h"
#include "keysel/keysel.h"

namespace glintry::app {
namespace {

using namespace testing;

// A small scene that passes the check of a save: one frame of one row, whose two characters match
// `Cols`. The settings refer to it by its id behind a prefix, as in `mine:m1`.
ambient::Animation scene(std::string id) {
  ambient::Animation a;
  a.ID = id;
  a.Name = "scene " + id;
  a.Colours = {"#ff0000"};
  a.FPS = 4;
  a.Rows = 1;
  a.Cols = 2;
  a.Frames = {"1."};
  return a;
}

// Tells an id the service made from one that a request or a test supplied: eight characters, all
// lowercase hex digits. "0a1b2c3d" passes; "r1", "x1" and "mine" are too short, so an id that was
// kept by mistake can't pass for a fresh one.
bool isNewID(std::string_view id) {
  return id.size() == 8 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The names stay in the order of the answer and are not sorted here, so a caller can check that
// order.
std::vector<std::string> keysOf(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.members) keys.push_back(m.key);
  return keys;
}

// The command is quoted back exactly as sent, letter case and trailing space included, so "quit "
// shows its space in the message.
std::string unknown(std::string_view cmd) {
  return errorLine("glintry Pro doesn't know \"" + std::string(cmd) +
                   "\"; is glintry-pro newer than the app?");
}

// Every refused request answers its message and leaves settings.json as it was.
TEST_F(ControlTest, ManagementRefusalsAnswerTheirMessages) {
  startOnSim({doneRule("r1", "Done")});
  // What is wrong with a key selection or a colour is worded by `keysel`. The table asks it for
  // the message, on the same grid the service uses, so its wording can change without a change
  // here.
  const keysel::Grid grid = app_->Eng()->Layout().Grid();
  const std::string noRule = errorLine("no rule called \"nope\": glintry-pro rules lists them");
  const std::string resetWords = errorLine("reset: want equaliser, system, focus, typing, appearance or all");
  // Commands, actions, parts and event names are matched exactly: "Equaliser", " focus" and "quit
  // " are all refused. Rule names are not, so adding "dONE" collides with the "Done" the service
  // started with. A missing name or part counts as an empty one and gets the same message as a
  // wrong one, with "" in the quotes.
  struct Case {
    std::string request;
    // The `settings` rows fail at different steps. An unknown key is refused first, and that
    // includes a list entry such as `alerts.0` and a path that goes on below a plain number. Then
    // the value has to be JSON, and a missing one reads as empty input. Last it has to fit the
    // field: text for `equaliser.gain` and 2.5 for the whole number `equaliser.fps` are refused
    // with the key in the message.
    std::string want;
  } cases[] = {
      {R"({"cmd":"reset"})", resetWords},
      {R"({"cmd":"reset","args":{"part":"Equaliser"}})", resetWords},
      {R"({"cmd":"reset","args":{"part":5}})", errorLine("reset: json: part: want text, got number 5")},
      {R"({"cmd":"watch","args":{"only":["paused","frame"]}})",
       errorLine(
           "watch: no event \"frame\"; want alerted, focus, typing, paused, step, services, settings, test")},
      {R"({"cmd":"watch","args":{"only":[" focus"]}})",
       errorLine("watch: no event \" focus\"; want alerted, focus, typing, paused, step, services, settings, "
                 "test")},
      {R"({"cmd":"watch","args":{"only":"focus"}})", errorLine("watch: json: only: want a list, got text")},
      {R"({"cmd":"debug","args":{"do":"ON"}})", errorLine("debug: want on, off or stacks")},
      {R"({"cmd":"rules","args":{"action":"List"}})",
       errorLine("rules: want list, on, off, try, export or import")},
      {R"({"cmd":"rules","args":{"action":"on","name":"nope"}})", noRule},
      {R"({"cmd":"rules","args":{"action":"try","name":"nope"}})", noRule},
      {R"({"cmd":"rule-remove","args":{"name":"nope"}})", noRule},
      {R"({"cmd":"rule-remove"})", errorLine("no rule called \"\": glintry-pro rules lists them")},
      {R"({"cmd":"rule-add","args":{"rule":{"name":"dONE","event":"x"},"keys":"esc","colour":"red"}})",
       errorLine("there's already a rule called \"dONE\"")},
      {R"({"cmd":"rule-add","args":{"rule":{"name":"New","event":"x"},"keys":"","colour":"red"}})",
       errorLine(keysel::Keys(grid, "").error().Message())},
      {R"({"cmd":"rule-add","args":{"rule":{"name":"New","event":"x"},"keys":"esc","colour":"reddish"}})",
       errorLine(keysel::Colour("reddish").error().Message())},
      {R"({"cmd":"theme","args":{"palette":"Green"}})",
       errorLine("no theme \"Green\": want one of green, meter, ice, sunset, synthwave, ember")},
      {R"({"cmd":"theme","args":{"scheme":"dim"}})", errorLine("theme \"dim\": want system, light or dark")},
      {R"({"cmd":"settings","args":{"action":"Get"}})",
       errorLine("settings: want get, set, export or import")},
      {R"({"cmd":"settings","args":{"key":"alerts.0"}})", errorLine("no setting \"alerts.0\"")},
      {R"({"cmd":"settings","args":{"key":"equaliser.gain.x"}})",
       errorLine("no setting \"equaliser.gain.x\"")},
      {R"({"cmd":"settings","args":{"key":"Equaliser"}})", errorLine("no setting \"Equaliser\"")},
      {R"({"cmd":"settings","args":{"action":"set","key":"ambient.colours","value":["#ff0000"]}})",
       errorLine("no setting \"ambient.colours\"")},
      {R"({"cmd":"settings","args":{"action":"set","key":"equaliser.gain"}})",
       errorLine("equaliser.gain: json: unexpected end of JSON input")},
      {R"({"cmd":"settings","args":{"action":"set","key":"equaliser.gain","value":"loud"}})",
       errorLine("equaliser.gain: json: equaliser.gain: want a number, got text")},
      {R"({"cmd":"settings","args":{"action":"set","key":"equaliser.fps","value":2.5}})",
       errorLine("equaliser.fps: json: equaliser.fps: want a whole number, got number 2.5")},
      {R"({"cmd":"settings","args":{"action":"set","key":"equaliser.gain","value":1e400}})",
       errorLine("equaliser.gain: json: number 1e400 is out of range")},
      {R"({"cmd":"settings","args":{"action":"import","text":"garbage"}})",
       errorLine("pasted settings: line 1: want name = value, got \"garbage\"")},
      {R"({"cmd":"webhook"})",
       errorLine("there's no any-webhook address yet: add one on the Connections page")},
      {R"({"cmd":"webhook","args":{"action":"test"}})",
       errorLine("there's no any-webhook address yet: add one on the Connections page")},
      {R"({"cmd":"disconnect","args":{"kind":"github"}})",
       errorLine("github isn't connected: glintry-pro services lists what is")},
      {R"({"cmd":"webhook-secret","args":{"on":true}})",
       errorLine("webhook isn't connected: glintry-pro services lists what is")},
      {R"({"cmd":"map-save","args":[]})", errorLine("the map has no keys yet")},
      {R"({"cmd":"map-save","args":{"rows":[[0]]}})",
       errorLine("map-save: json: want a list, got an object")},
      {R"({"cmd":"Watch"})", unknown("Watch")},
      {R"({"cmd":"quit "})", unknown("quit ")},
      {R"({"cmd":"rule_add"})", unknown("rule_add")},
  };
  // The file is compared byte for byte after the last row. A failure therefore says that some row
  // wrote to it but not which one.
  const std::string before = ReadFile(settingsFile());
  for (const auto& c : cases) EXPECT_EQ(call(c.request), Lines{c.want}) << c.request;
  EXPECT_EQ(ReadFile(settingsFile()), before);
}

TEST_F(ControlTest, ManagementReadsAnswerTheirRecords) {
  startOnSim({doneRule("r1", "Done")});
  // Two alerts, one that plays a rule and one that matches none. Both are listed, the newest
  // first, so "later" is entry 0 and "agent.done", with the rule it played, is entry 1.
  call(R"({"cmd":"alert","args":{"name":"agent.done"}})");
  call(R"({"cmd":"alert","args":{"name":"later"}})");
  json::Value v = data(R"({"cmd":"events"})");
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_EQ(v.items[0].Find("name")->text, "later");
  EXPECT_EQ(v.items[1].Find("rules")->items[0].text, "Done");

  v = data(R"({"cmd":"layout"})");
  EXPECT_FALSE(v.Find("name")->text.empty());
  // The list has one entry for every cell of the grid, so its length is rows times columns: a grid
  // of 6 by 20 would answer 120 entries.
  EXPECT_EQ(v.Find("leds")->items.size(),
            std::stoul(v.Find("rows")->text) * std::stoul(v.Find("cols")->text));
  EXPECT_NE(data(R"({"cmd":"system"})").Find("cores"), nullptr);
  v = data(R"({"cmd":"devices"})");
  EXPECT_EQ(v.Find("keyboard")->Find("name")->text, "Sim Keyboard");
  EXPECT_TRUE(v.Find("openrgb")->Find("running")->boolean);
  EXPECT_EQ(data(R"({"cmd":"services"})").type, json::Value::Type::kArray);

  // The rows run in order on one service, so debug logging switched on in the second row is still
  // on in the third: asking for stacks doesn't turn it off. The `stacks` text appears only in the
  // answer to the request for it, and every answer names the log file.
  struct Case {
    std::string request;
    bool debug;
    bool stacks;
  } debugs[] = {
      {R"({"cmd":"debug"})", false, false},
      {R"({"cmd":"debug","args":{"do":"on"}})", true, false},
      {R"({"cmd":"debug","args":{"do":"stacks"}})", true, true},
      {R"({"cmd":"debug","args":{"do":"off"}})", false, false},
  };
  for (const auto& c : debugs) {
    v = data(c.request);
    EXPECT_EQ(v.Find("debug")->boolean, c.debug) << c.request;
    EXPECT_EQ(v.Find("log")->text, logFile().string()) << c.request;
    EXPECT_EQ(v.Find("stacks") != nullptr, c.stacks) << c.request;
  }
  // The answer is made while this very request is being served, so the threads it describes
  // include one for a control connection.
  EXPECT_NE(data(R"({"cmd":"debug","args":{"do":"stacks"}})").Find("stacks")->text.find("control connection"),
            std::string::npos);
  // Written when the second row switched debugging on; the captured log still holds it.
  EXPECT_TRUE(lines_->Has("glintry-pro: debug logging on\n"));
}

TEST_F(ControlTest, SimpleCommandsAct) {
  startOnSim();
  // The window starts hidden, which makes the check after `open` mean something.
  EXPECT_FALSE(shell_->Visible());
  EXPECT_EQ(call(R"({"cmd":"open"})"), Lines{"{}"});
  EXPECT_TRUE(shell_->Visible());
  EXPECT_EQ(call(R"({"cmd":"retry"})"), Lines{"{}"});
  // The engine has to be settled again after the retry before the map commands run, since the map
  // is saved under the name of the keyboard in use.
  EXPECT_TRUE(settled());
  EXPECT_EQ(call(R"({"cmd":"map-save","args":[[0,1,-1],[2]]})"), Lines{"{}"});
  // The rows are brought to one width before they are saved. The third column holds no key in any
  // row, as -1 means none, so it is dropped: [0,1,-1] becomes {0,1}. The short row [2] is filled
  // up with -1 to {2,-1}.
  EXPECT_EQ(app_->Settings().Maps.at("Sim Keyboard"), (std::vector<std::vector<int64_t>>{{0, 1}, {2, -1}}));
  EXPECT_EQ(call(R"({"cmd":"map-forget"})"), Lines{"{}"});
  EXPECT_TRUE(app_->Settings().Maps.empty());
  EXPECT_TRUE(settings::Load(settingsFile().string()).settings.Maps.empty());
}

// Each part goes back to its defaults from settings that differ everywhere; the rest stays.
TEST_F(ControlTest, ResetPutsBackOnlyItsPart) {
  startOnSim();
  // Starting from the running settings keeps the simulator's address in `Equaliser`; the changes
  // below then give each part something for a reset to undo.
  settings::Settings custom = app_->Settings();
  custom.Theme = "dark";
  custom.Palette = "ice";
  custom.MatchKeyboard = true;
  custom.Plays = "cpu";
  custom.Equaliser.Gain = 2.5;
  custom.System.CPU = 70;
  custom.Focus.Work = 40;
  custom.Typing.Target = 50;
  custom.Ambient.Speed = 150;
  custom.Ambient.Mine = {scene("m1")};
  // A save refuses a scene it can't find, so the painted scene has to be in `Mine` when `Scene`
  // names it.
  custom.Ambient.Scene = "mine:m1";
  custom.Alerts = {doneRule("r1", "Done")};
  custom.Maps = {{"Other Board", {{0, 1}}}};
  const settings::Settings d = settings::Default();

  struct Case {
    std::string part;
    // Gets a copy of the custom settings and makes the change the reset is expected to make.
    // Whatever it leaves alone must come through the reset as it was.
    std::function<void(settings::Settings&)> want;  // from the custom settings
  } cases[] = {
      {"equaliser", [&](settings::Settings& s) { s.Equaliser = d.Equaliser; }},
      {"system", [&](settings::Settings& s) { s.System = d.System; }},
      {"focus", [&](settings::Settings& s) { s.Focus = d.Focus; }},
      {"typing", [&](settings::Settings& s) { s.Typing = d.Typing; }},
      {"appearance",
       [&](settings::Settings& s) {
         s.Theme = d.Theme;
         s.Palette = d.Palette;
         s.MatchKeyboard = false;
       }},
      // The user's rules, key maps and painted scenes stay; the scene in play is the default one.
      {"all",
       [&](settings::Settings& s) {
         // Built from the defaults with three parts carried over, not the other way round. A
         // setting added later is thus expected to go back with `all` unless it is carried over
         // here too. `Ambient.Mine` is kept but `Ambient.Scene` is not, so `mine:m1` stays in the
         // list while the default scene plays.
         settings::Settings kept = d;
         kept.Alerts = s.Alerts;
         kept.Maps = s.Maps;
         kept.Ambient.Mine = s.Ambient.Mine;
         s = kept;
       }},
  };
  for (const auto& c : cases) {
    // Every row starts from the full custom settings again; otherwise a part reset by one row
    // would hide a later row that resets too much.
    ASSERT_TRUE(app_->Save(custom));
    EXPECT_EQ(call(R"({"cmd":"reset","args":{"part":")" + c.part + R"("}})"), Lines{"{}"}) << c.part;
    settings::Settings want = custom;
    c.want(want);
    // Whole settings are compared, in memory and then on disk, so a reset that reaches into
    // another part fails as surely as one that does too little.
    EXPECT_EQ(app_->Settings(), want) << c.part;
    EXPECT_EQ(settings::Load(settingsFile().string()).settings, want) << c.part;
  }
}

TEST_F(ControlTest, SettingsAreReadAndChangedByDottedKey) {
  startOnSim();
  json::Value whole = data(R"({"cmd":"settings"})");
  // Settings are answered with their keys in alphabetical order, at the top and inside a part,
  // unlike the status, which has an order of its own.
  std::vector<std::string> keys = keysOf(whole);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << ::testing::PrintToString(keys);
  EXPECT_EQ(whole.Find("alerts"), nullptr) << "left out while empty";
  keys = keysOf(*whole.Find("equaliser"));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << ::testing::PrintToString(keys);
  // Asking with no action and no key gives the same text as an export.
  EXPECT_EQ(json::Write(data(R"({"cmd":"settings","args":{"action":"export"}})")), json::Write(whole));

  // The same text is sent and expected back, so it must be written as the service writes it: no
  // spaces, and the keys of an object in alphabetical order, as in the `focus` row. That row also
  // shows that a key may name a whole part and set all its fields at once.
  struct Case {
    std::string key;
    std::string value;  // JSON, as sent and as `settings get` then answers it
  } cases[] = {
      {"equaliser.gain", "2.5"},
      {"equaliser.colours", R"(["#ff0000","#0000ff"])"},
      {"equaliser.reserve", "[3,4]"},
      {"equaliser.peakHoldMs", "250"},
      {"theme", R"("dark")"},
      {"focus",
       R"({"break":10,"breakColour":"#00e676","colour":"#2f80ff","homeRow":true,"quiet":false,"work":50})"},
  };
  for (const auto& c : cases) {
    // Takes away the events gathered so far, so the check below can't be met by the announcement
    // of an earlier row.
    shell_->Take();
    EXPECT_EQ(call(R"({"cmd":"settings","args":{"action":"set","key":")" + c.key + R"(","value":)" + c.value +
                   "}}"),
              Lines{"{}"})
        << c.key;
    EXPECT_EQ(json::Write(data(R"({"cmd":"settings","args":{"key":")" + c.key + R"("}})")), c.value);
    // Waiting 0 ms means the event must be there already: the service announces the change before
    // it answers the request.
    EXPECT_TRUE(shell_->WaitFor("settings", 0ms)) << c.key << ": announced";
  }
  // Loaded from disk once all rows are done. Each set rewrites the settings, so this shows that
  // the later ones kept what the earlier ones had changed.
  settings::Settings s = settings::Load(settingsFile().string()).settings;
  EXPECT_EQ(s.Equaliser.Gain, 2.5);
  EXPECT_EQ(s.Equaliser.Reserve, (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(s.Focus.Work, 50);
  EXPECT_EQ(s.Theme, "dark");
  EXPECT_EQ(s.Equaliser.OpenRGB, sim_->Addr()) << "the rest of the settings as they were";

  // A value that the save's check refuses: its message, and the file, the engine and the events
  // untouched.
  const std::string before = ReadFile(settingsFile());
  shell_->Take();
  Lines refused =
      call(R"({"cmd":"settings","args":{"action":"set","key":"equaliser.brightness","value":500}})");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with(R"({"error":"Brightness: 500)")) << refused[0];
  EXPECT_EQ(ReadFile(settingsFile()), before);
  // Still 100, the value before the request: 500 never got into the running settings.
  EXPECT_EQ(app_->Settings().Equaliser.Brightness, 100);
  // No wait is needed to trust a missing event, since a change that goes through is announced
  // before its answer, and the answer is already here.
  EXPECT_FALSE(shell_->WaitFor("settings", 0ms));
}

TEST_F(ControlTest, SettingsImportTakesAFileOrPastedSettings) {
  startOnSim();
  // A settings file as another computer might export it: its gain should be taken over, its
  // OpenRGB address should not.
  settings::Settings file = settings::Default();
  file.Equaliser.Gain = 3;
  file.Equaliser.OpenRGB = "elsewhere:1";
  // The file travels as text inside the request, so its JSON is quoted once more to become a JSON
  // string.
  json::Value notes = data(R"({"cmd":"settings","args":{"action":"import","text":)" +
                           json::Quote(json::Write(file, true)) + "}}");
  EXPECT_EQ(json::Write(notes), R"(["kept this computer's audio source and keyboard"])");
  EXPECT_EQ(app_->Settings().Equaliser.Gain, 3);
  EXPECT_EQ(app_->Settings().Equaliser.OpenRGB, sim_->Addr());

  // In a raw literal `\n` stays a backslash and an n, which JSON then reads as a line break, so
  // the service gets two lines. Pasted settings use short names, `gain` for `equaliser.gain`. An
  // unknown name is left out with a note and the rest is applied, whereas a line without "="
  // refuses the whole import.
  notes = data(R"({"cmd":"settings","args":{"action":"import","text":"gain = 2\nwobble = 1\n"}})");
  EXPECT_EQ(json::Write(notes), R"(["Left out \"wobble\", which glintry Pro doesn't know."])");
  EXPECT_EQ(settings::Load(settingsFile().string()).settings.Equaliser.Gain, 2);
  // With nothing to note, `data` is null and not an empty list.
  EXPECT_TRUE(data(R"({"cmd":"settings","args":{"action":"import","text":"gain = 1.5"}})").IsNull());
}

TEST_F(ControlTest, RulesAreAddedImportedSwitchedAndRemoved) {
  startOnSim({doneRule("r1", "Done")});
  // The rule carries an id and a key colour of its own, and neither survives: the service makes a
  // new id, and the keys come from `keys` and `colour` beside the rule. The source and the effect
  // weren't sent and are filled in as `cli` and `hold`.
  json::Value added = data(
      R"({"cmd":"rule-add","args":{"rule":{"id":"mine","name":"Deploy","event":"deploy.done","keys":{"5":"#000000"}},"keys":"esc","colour":"red"}})");
  EXPECT_TRUE(isNewID(added.Find("id")->text)) << added.Find("id")->text;
  EXPECT_EQ(added.Find("source")->text, "cli");
  EXPECT_EQ(added.Find("effect")->text, "hold");
  EXPECT_FALSE(added.Find("on")->boolean) << "sent without on: added switched off";
  // The name `esc` stands for a single key here, so its first number is enough. Comparing the
  // written maps also proves that key 5 from the request is gone.
  std::vector<int64_t> esc = *keysel::Keys(app_->Eng()->Layout().Grid(), "esc");
  EXPECT_EQ(json::Write(*added.Find("keys")),
            json::Write(std::map<int64_t, std::string>{{esc[0], *keysel::Colour("red")}}));

  // Imported rules go at the end: a taken or empty id gets a fresh one, a free one stays.
  settings::Rule taken = doneRule("r1", "Again");
  settings::Rule empty = doneRule("", "Empty");
  settings::Rule free = doneRule("x1", "Free");
  json::Value count = data(R"({"cmd":"rules","args":{"action":"import","rules":)" +
                           json::Write(std::vector{taken, empty, free}) + "}}");
  // The number is how many rules there are now, not how many came in: two before the import and
  // three with it.
  EXPECT_EQ(json::Write(count), R"({"rules":5})");
  std::vector<settings::Rule> rules = app_->Settings().Alerts;
  ASSERT_EQ(rules.size(), 5u);
  // An added rule goes to the front, so "Deploy" stands before the "Done" the service started
  // with. The three imported ones follow in the order sent.
  EXPECT_EQ(rules[0].Name, "Deploy");
  EXPECT_EQ(rules[1].ID, "r1");
  EXPECT_EQ(rules[2].Name, "Again");
  EXPECT_TRUE(isNewID(rules[2].ID)) << rules[2].ID;
  EXPECT_TRUE(isNewID(rules[3].ID)) << rules[3].ID;
  EXPECT_EQ(rules[4].ID, "x1");
  // An export writes the rules just as they are in the settings, so its text can be sent back as
  // an import.
  EXPECT_EQ(json::Write(data(R"({"cmd":"rules","args":{"action":"export"}})")), json::Write(rules));

  // Each row works on the list the row before left. A rule is found by its name in any letter
  // case, as "DEPLOY" and "again", or by its id, as "x1". The last row replaces the whole list,
  // and its rule comes in switched off because it was sent without `on`.
  struct Case {
    std::string request;
    std::vector<std::pair<std::string, bool>> want;  // names and whether each is on, in order
  } cases[] = {
      {R"({"cmd":"rules","args":{"action":"on","name":"DEPLOY"}})",
       {{"Deploy", true}, {"Done", true}, {"Again", true}, {"Empty", true}, {"Free", true}}},
      {R"({"cmd":"rules","args":{"action":"off","name":"x1"}})",
       {{"Deploy", true}, {"Done", true}, {"Again", true}, {"Empty", true}, {"Free", false}}},
      {R"({"cmd":"rule-remove","args":{"name":"again"}})",
       {{"Deploy", true}, {"Done", true}, {"Empty", true}, {"Free", false}}},
      {R"({"cmd":"rules","args":{"action":"import","replace":true,"rules":[{"name":"Only","source":"cli","event":"e","keys":{"0":"#ffffff"},"effect":"flash"}]}})",
       {{"Only", false}}},
  };
  for (const auto& c : cases) {
    // The answer is not looked at; what counts is the list in the file, in its order.
    call(c.request);
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& r : settings::Load(settingsFile().string()).settings.Alerts)
      got.emplace_back(r.Name, r.On);
    EXPECT_EQ(got, c.want) << c.request;
  }

  // 51 rules fail the save's check and nothing changes.
  std::vector<settings::Rule> many(50, doneRule("", "Many"));
  // One rule is left from the last row, and these 50 bring the list to 51. Numbering the names,
  // "Many0" to "Many49", keeps a repeated name from being the reason for the refusal.
  for (size_t i = 0; i < many.size(); ++i) many[i].Name += std::to_string(i);
  Lines refused = call(R"({"cmd":"rules","args":{"action":"import","rules":)" + json::Write(many) + "}}");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with(R"({"error":)")) << refused[0];
  // All or nothing: the import doesn't take as many rules as would fit.
  EXPECT_EQ(app_->Settings().Alerts.size(), 1u);

  // The rule is switched off, yet trying it plays it, and its name is again matched in any letter
  // case.
  EXPECT_EQ(call(R"({"cmd":"rules","args":{"action":"try","name":"only"}})"), Lines{"{}"});
  // Polls because the light may come on a moment after the answer.
  EXPECT_TRUE(eventually([&] { return !app_->Eng()->Playing().empty(); }));
  EXPECT_TRUE(app_->Recent().empty()) << "a try is not an alert";
}

TEST_F(ControlTest, ThemeSetsPaletteAndScheme) {
  startOnSim();
  settings::Settings s = app_->Settings();
  // `Surprise` is switched on first to show which theme requests leave it alone and which end it.
  s.Surprise = true;
  ASSERT_TRUE(app_->Save(s));
  shell_->Take();
  EXPECT_EQ(call(R"({"cmd":"theme"})"), Lines{R"({"data":{"palette":"green","scheme":"system"}})"});
  EXPECT_TRUE(shell_->WaitFor("settings", 0ms)) << "saved even when nothing was asked";
  // A request that names neither palette nor scheme keeps it on.
  EXPECT_TRUE(app_->Settings().Surprise);
  EXPECT_EQ(call(R"({"cmd":"theme","args":{"palette":"ice","scheme":"dark"}})"),
            Lines{R"({"data":{"palette":"ice","scheme":"dark"}})"});
  s = settings::Load(settingsFile().string()).settings;
  EXPECT_EQ(s.Palette, "ice");
  EXPECT_EQ(s.Theme, "dark");
  // Off once a palette and a scheme were chosen. Both came in one request, so this doesn't tell
  // which of them did it.
  EXPECT_FALSE(s.Surprise);
}

// Concurrent changes of different keys each read, change and save under the edit lock, so none
// is lost.
TEST_F(ControlTest, ConcurrentSettingsSetsLoseNoUpdate) {
  startOnSim();
  // No key appears twice, so whatever the order of the saves there is one right value for each.
  // The values are written as the service answers them, because the same text is compared when
  // they are read back.
  const std::pair<std::string, std::string> sets[] = {
      {"theme", R"("dark")"},
      {"palette", R"("ice")"},
      {"surprise", "true"},
      {"matchKeyboard", "true"},
      {"startInTray", "true"},
      {"welcomed", "true"},
      {"checkUpdates", "false"},
      {"developer", "true"},
      {"transitionsMs", "500"},
      {"equaliser.nowPlaying", "false"},
      {"equaliser.lowHz", "60"},
      {"equaliser.highHz", "10000"},
      {"equaliser.gain", "2"},
      {"equaliser.brightness", "80"},
      {"equaliser.peaks", "false"},
      {"equaliser.peakColour", R"("#ff0000")"},
      {"equaliser.peakHoldMs", "300"},
      {"equaliser.peakFall", "5"},
      {"equaliser.smoothing", "40"},
      {"equaliser.adapt", "false"},
      {"equaliser.idleMs", "2000"},
      {"system.cpu", "80"},
      {"system.memory", "70"},
      {"system.temperature", "85"},
      {"focus.work", "30"},
      {"focus.break", "10"},
      {"focus.quiet", "false"},
      {"focus.colour", R"("#112233")"},
      {"typing.look", R"("heatmap")"},
      {"typing.target", "60"},
      {"ambient.speed", "150"},
      {"ambient.whenQuiet", "true"},
  };
  // Ties the number of threads, one for each entry, to the size meant for this test: an entry
  // added or dropped has to change this figure too.
  static_assert(std::size(sets) == 32);
  std::atomic<int> bad{0};
  {
    std::vector<std::jthread> clients;
    for (const auto& [key, value] : sets) {
      // Key and value are copied into the thread, while `bad` is shared by reference. It is
      // declared outside the block whose end joins the threads, so it outlives them all.
      clients.emplace_back([&, key, value] {
        Lines got = call(R"({"cmd":"settings","args":{"action":"set","key":")" + key + R"(","value":)" +
                         value + "}}");
        if (got != Lines{"{}"}) bad.fetch_add(1);
      });
    }
  }
  EXPECT_EQ(bad.load(), 0);
  // Read back after every thread has finished. If one set read the settings, another saved
  // `theme`, and the first then saved its own copy, `theme` would be back at its old value here
  // although both had answered `{}`.
  for (const auto& [key, value] : sets) {
    EXPECT_EQ(json::Write(data(R"({"cmd":"settings","args":{"key":")" + key + R"("}})")), value) << key;
  }
  settings::Settings file = settings::Load(settingsFile().string()).settings;
  // The file and the running settings must also agree as a whole: saves that reached the two in a
  // different order would leave them apart.
  EXPECT_EQ(file, app_->Settings());
}

}  // namespace
}  // namespace glintry::app
