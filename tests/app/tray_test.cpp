// The menu-bar menu as values: labels, the status line, which rows show, the edits rows make, the
// key that decides a rebuild, and the timed lights-off's presets and resume.
#include "app/tray.h"

#include <ctime>
#include <functional>

// g++ 12 at -O3 takes the strings of partly designated records in the case tables for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "ambient/catalogue.h"
#include "support.h"
#include "support/local_time.h"

namespace glintry::app::testing {
namespace {

// Local time in a zone of our choosing for the life of the value.
class Zone {
 public:
  // Members are built before this body runs, so TZ already holds the new value when tzset makes
  // the C library read it.
  explicit Zone(const std::string& tz) : env_("TZ", tz) { ::tzset(); }

 private:
  // Destroyed after env_ has put TZ back, so the old zone is read again.
  struct Reset {
    // Without this second read, the C library could go on using the test's zone after the variable
    // itself is back, and later tests would see the wrong local times.
    ~Reset() { ::tzset(); }
  };
  // Members are destroyed in reverse order of declaration, so this one has to stand above env_.
  // With the two swapped, tzset would run while TZ still names the test's zone.
  Reset reset_;
  Env env_;
};

using glintry::testing::LocalTime;

// Sets just the two fields the menu tests compare: the ID, which follows "mine:" or "market:" in a
// scene reference, and the name used as the row's label. The other fields keep their defaults.
ambient::Animation painted(std::string id, std::string name) {
  ambient::Animation a;
  a.ID = std::move(id);
  a.Name = std::move(name);
  return a;
}

// A work phase with the given number of seconds left. Tests vary this one number because the
// labels and the rebuild key depend on it.
engine::FocusStatus work(double remaining) { return {"work", remaining, 1500}; }

// A started minute counts as a whole one: 60 seconds read as 1 minute, 61 as 2. Half a second
// still reads as 0, so a fraction of a second does not start a minute. A break shows no time at
// all, and an empty status offers to start.
TEST(TrayLabels, FocusLabelRoundsMinutesUp) {
  const struct {
    engine::FocusStatus focus;
    std::string label;
  } cases[] = {
      {work(60), "Stop focus (1 min left)"},    {work(61), "Stop focus (2 min left)"},
      {work(1500), "Stop focus (25 min left)"}, {work(0.5), "Stop focus (0 min left)"},
      {{"break", 200, 300}, "End the break"},   {{}, "Start focus"},
  };
  for (const auto& c : cases) EXPECT_EQ(FocusLabel(c.focus), c.label) << c.focus.Remaining;
}

// The prefix picks the list to search, and the part after it is matched against the IDs there. A
// reference that matches nothing comes back unchanged, so "mine:gone" is its own label and an
// empty scene gives an empty name.
TEST(TrayLabels, SceneNamePrefersHeldPaintedScenesThenBuiltInsThenTheReference) {
  settings::Ambient a;
  a.Mine = {painted("m1", "My waves")};
  a.Market = {painted("k1", "Bought")};
  const struct {
    std::string scene, name;
  } cases[] = {
      {"mine:m1", "My waves"},
      {"market:k1", "Bought"},
      {"snow", "Snowfall"},
      {"mine:gone", "mine:gone"},
      {"mine:k1", "mine:k1"},  // a mine reference never looks in the market
      {"", ""},
  };
  // One Ambient serves all the cases. Only its Scene changes between them, so the same two painted
  // scenes are held throughout.
  for (const auto& c : cases) {
    a.Scene = c.scene;
    EXPECT_EQ(SceneName(a), c.name) << c.scene;
  }
}

TEST(TrayLabels, ClockTextAndMorningFollowTheLocalCalendar) {
  // Set before the tables are built, since their entries are local times of this zone. Sydney also
  // moves its clocks forward on 4 October 2026, which the last morning case relies on.
  Zone zone("Australia/Sydney");
  const Clock::Wall monday = LocalTime(2026, 12, 14, 10, 0);  // a Monday
  const struct {
    std::string name;
    Clock::Wall now, t;
    std::string text;
  } clocks[] = {
      {"same day", monday, LocalTime(2026, 12, 14, 23, 5), "23:05"},
      {"next day", monday, LocalTime(2026, 12, 15, 8, 0), "Tue 08:00"},
      {"same weekday a week on", monday, LocalTime(2026, 12, 21, 10, 0), "Mon 10:00"},
  };
  // The time to show comes first and the present second. The weekday is added when the calendar
  // dates differ, not when the weekdays do: from Monday the 14th to Monday the 21st the text is
  // still "Mon 10:00".
  for (const auto& c : clocks) EXPECT_EQ(ClockText(c.t, c.now), c.text) << c.name;

  // Morning means 08:00 on the next calendar date, even shortly after midnight: 00:30 on the 15th
  // gives the 16th, more than 31 hours on. On the night of 3 October an hour is skipped, so noon
  // to 08:00 lasts 19 hours, and adding a fixed 20 would land on 09:00.
  const struct {
    std::string name;
    Clock::Wall now, morning;
  } mornings[] = {
      {"just after midnight is still the next calendar day", LocalTime(2026, 12, 15, 0, 30),
       LocalTime(2026, 12, 16, 8, 0)},
      {"evening", LocalTime(2026, 12, 14, 21, 0), LocalTime(2026, 12, 15, 8, 0)},
      {"end of the year", LocalTime(2026, 12, 31, 23, 59), LocalTime(2027, 1, 1, 8, 0)},
      {"into summer time", LocalTime(2026, 10, 3, 12, 0), LocalTime(2026, 10, 4, 8, 0)},
  };
  for (const auto& c : mornings) EXPECT_EQ(Morning(c.now), c.morning) << c.name;
}

// A failed step beats lights off, lights off beats a work phase, and a work phase beats the mode.
// Among several failed steps the first in the list is named, so the map's problem hides the
// audio's. The keyboard's name is appended to a mode or work phase when there is one, and a break
// falls through to the mode.
TEST(TrayLabels, StatusLineTakesTheFirstRuleThatApplies) {
  Zone zone("UTC");
  const Clock::Wall monday = LocalTime(2026, 12, 14, 10, 0);
  TrayInputs voyager{.Keyboard = "Voyager"};
  const struct {
    std::string name;
    std::string plays, scene;
    TrayInputs in;
    std::string status;
  } cases[] = {
      {"equaliser", "music", "", voyager, "Equaliser on Voyager"},
      {"ambient without a keyboard", "ambient", "snow", {}, "Ambient: Snowfall"},
      {"cpu hides the scene", "cpu", "snow", {}, "CPU cores"},
      {"work phase",
       "music",
       "",
       {.Focus = work(180), .Keyboard = "Moonlander"},
       "Focus · 3 min left on Moonlander"},
      {"work phase of two minutes",
       "ambient",
       "snow",
       {.Focus = work(61), .Keyboard = "Moonlander"},
       "Focus · 2 min left on Moonlander"},
      {"break shows the mode", "music", "", {.Focus = {"break", 100, 300}}, "Equaliser"},
      {"lights off beats focus", "music", "", {.Focus = work(180), .Paused = true}, "Lights off"},
      {"timed lights off",
       "music",
       "",
       {.Paused = true, .PauseUntil = LocalTime(2026, 12, 15, 8, 0)},
       "Lights off until Tue 08:00"},
      {"an end without the pause is ignored",
       "music",
       "",
       {.PauseUntil = LocalTime(2026, 12, 15, 8, 0)},
       "Equaliser"},
      {"a problem beats lights off",
       "music",
       "",
       {.Paused = true,
        .Steps = {{.ID = "keyboard", .Label = "Keyboard", .State = engine::Done},
                  {.ID = "map", .Label = "Map", .State = engine::Failed, .Detail = "no map for Foo"},
                  {.ID = "audio", .Label = "Audio", .State = engine::Failed, .Detail = "no device"}}},
       "Map: no map for Foo"},
      {"a failed step with no detail",
       "music",
       "",
       {.Steps = {{.ID = "keyboard", .Label = "Keyboard", .State = engine::Failed}}},
       "Keyboard: "},
      {"reconnecting",
       "music",
       "",
       {.Steps = {{.ID = "keyboard", .Label = "Keyboard", .State = engine::Running, .Reconnecting = true},
                  {.ID = "map", .Label = "Map", .State = engine::Failed, .Detail = "x"}}},
       "Reconnecting to the keyboard…"},
  };
  // Settings start from the defaults in each round, so nothing carries over from the case before.
  // The tooltip must be the same status behind the product's name, which keeps the two texts from
  // drifting apart.
  for (const auto& c : cases) {
    settings::Settings s = settings::Default();
    s.Plays = c.plays;
    s.Ambient.Scene = c.scene;
    TrayState st = TrayNow(s, c.in);
    EXPECT_EQ(TrayStatus(st, monday), c.status) << c.name;
    EXPECT_EQ(TrayTooltip(st, monday), "glintry Pro · " + c.status) << c.name;
  }
}

// The labels of a menu's rows, separators as "-", submenus as "label>".
std::vector<std::string> labels(const std::vector<TrayItem>& rows) {
  std::vector<std::string> out;
  // Looks at one level only: a submenu adds its own label with ">" and its rows are left out. To
  // compare those, pass the submenu's Items.
  for (const auto& r : rows) {
    switch (r.kind) {
      case TrayItem::Kind::Separator:
        out.push_back("-");
        break;
      case TrayItem::Kind::Submenu:
        out.push_back(r.Label + ">");
        break;
      case TrayItem::Kind::Item:
        out.push_back(r.Label);
        break;
    }
  }
  return out;
}

// Searches the given level without entering submenus. The result refers into rows, so a caller
// that passes a temporary menu must copy what it needs within the same statement, as the tests do
// by copying Items.
const TrayItem& find(const std::vector<TrayItem>& rows, std::string_view label) {
  for (const auto& r : rows) {
    if (r.Label == label) return r;
  }
  ADD_FAILURE() << "no row " << label;
  // A missing row is recorded as a failure but the test goes on, so the returned reference needs
  // something that outlives the call. The empty static row serves for that.
  static const TrayItem none;
  return none;
}

TEST(TrayMenu, RowsFollowWhatPlaysAndWhetherTheLightsAreOn) {
  Zone zone("UTC");
  // Half past midnight on a Monday, so that Morning(now) falls on Tuesday and the rows for timed
  // lights off must carry the weekday.
  const Clock::Wall now = LocalTime(2026, 12, 14, 0, 30);
  using V = std::vector<std::string>;
  // Rows that close the menu in every case, kept apart so that the table lists only what differs.
  const V tail = {"-", "Help>", "Quit glintry Pro"};
  const struct {
    std::string name;
    std::string plays;
    TrayInputs in;
    V rows;
  } cases[] = {
      {"nothing playing, lights on",
       "music",
       {},
       {"Equaliser", "-", "Open glintry Pro", "-", "Plays>", "Theme>", "-", "Start focus", "Lights off",
        "Lights off for>"}},
      {"a track with its artist",
       "music",
       {.Title = "Song", .Artist = "Band", .Playing = true},
       {"Song · Band", "Pause", "Next track", "-", "Equaliser", "-", "Open glintry Pro", "-", "Plays>",
        "Theme>", "-", "Start focus", "Lights off", "Lights off for>"}},
      {"a paused track without an artist",
       "ambient",
       {.Title = "Song"},
       {"Song", "Play", "Next track", "-", "Ambient: Rain", "-", "Open glintry Pro", "-", "Plays>", "Scene>",
        "Theme>", "-", "Start focus", "Lights off", "Lights off for>"}},
      {"lights off until tomorrow morning",
       "music",
       {.Focus = work(600), .Paused = true, .PauseUntil = Morning(now)},
       {"Lights off until Tue 08:00", "-", "Open glintry Pro", "-", "Plays>", "Theme>", "-",
        "Stop focus (10 min left)", "Lights on (off until Tue 08:00)"}},
      {"lights off with no end",
       "music",
       {.Paused = true},
       {"Lights off", "-", "Open glintry Pro", "-", "Plays>", "Theme>", "-", "Start focus", "Lights on"}},
  };
  for (const auto& c : cases) {
    settings::Settings s = settings::Default();
    s.Plays = c.plays;
    // Set for every case, though the Scene submenu is expected only where ambient plays. The music
    // cases thus show that a chosen scene alone does not bring the submenu up.
    s.Ambient.Scene = "rain";
    auto menu = TrayMenu(TrayNow(s, c.in), s, now);
    V want = c.rows;
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(labels(menu), want) << c.name;
    // Only the track and the status line are greyed.
    size_t info = c.in.Title.empty() ? 1 : 5;
    // With a track the status line is the fifth row, after title, play or pause, next and a
    // separator, so info is 5 and index 4 is greyed along with the title at 0. Without a track it
    // is the first row, and both conditions name index 0.
    for (size_t i = 0; i < menu.size(); ++i) {
      if (menu[i].kind != TrayItem::Kind::Item) continue;
      EXPECT_EQ(menu[i].Greyed, i == 0 || i + 1 == info) << c.name << ": " << menu[i].Label;
    }
  }
}

TEST(TrayMenu, SubmenusMarkTheChoiceInForce) {
  Zone zone("UTC");
  settings::Settings s = settings::Default();
  s.Plays = "ambient";
  s.Palette = "ice";
  s.Ambient.Scene = "snow";
  auto menu = TrayMenu(TrayNow(s, {}), s, Clock::Wall{});

  const auto plays = find(menu, "Plays").Items;
  EXPECT_EQ(labels(plays), (std::vector<std::string>{"Equaliser", "CPU cores", "Ambient", "Typing"}));
  // Compares the mark on all four rows, so a second marked mode fails as well as a missing one.
  for (const auto& r : plays) EXPECT_EQ(r.Marked, r.Arg == "ambient") << r.Label;

  const auto themes = find(menu, "Theme").Items;
  ASSERT_EQ(themes.size(), settings::Palettes().size());
  for (size_t i = 0; i < themes.size(); ++i) {
    EXPECT_EQ(themes[i].Label, settings::Palettes()[i].Name);
    EXPECT_EQ(themes[i].Marked, settings::Palettes()[i].ID == "ice");
  }

  // Only the built-in scenes, no separator, when the settings hold no painted scenes.
  const auto scenes = find(menu, "Scene").Items;
  ASSERT_EQ(scenes.size(), ambient::All().size());
  for (size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].Label, ambient::All()[i].Name);
    EXPECT_EQ(scenes[i].Marked, ambient::All()[i].ID == "snow");
  }

  // Market scenes, then own scenes, each behind a separator.
  s.Ambient.Market = {painted("k1", "Bought")};
  s.Ambient.Mine = {painted("m1", "Mine"), painted("m2", "Mine too")};
  s.Ambient.Scene = "mine:m2";
  // The copy outlives the temporary menu it is taken from. From here on this variable hides the
  // painted() helper, so scenes have to be made above this line.
  auto painted = find(TrayMenu(TrayNow(s, {}), s, Clock::Wall{}), "Scene").Items;
  const size_t n = ambient::All().size();
  // The five extra rows are two separators, one market scene and two own scenes.
  ASSERT_EQ(painted.size(), n + 5);
  std::vector<TrayItem> extra(painted.begin() + static_cast<long>(n), painted.end());
  EXPECT_EQ(labels(extra), (std::vector<std::string>{"-", "Bought", "-", "Mine", "Mine too"}));
  // Arg holds the full reference that is written to the settings as the scene, while Item holds
  // the bare ID of a market scene.
  EXPECT_EQ(extra[1].Arg, "market:k1");
  EXPECT_EQ(extra[1].Item, "k1");
  EXPECT_TRUE(extra[4].Marked);
  EXPECT_FALSE(extra[3].Marked);

  const auto presets = find(TrayMenu(TrayNow(s, {}), s, Clock::Wall{}), "Lights off for").Items;
  EXPECT_EQ(labels(presets),
            (std::vector<std::string>{"30 minutes", "1 hour", "2 hours", "Until tomorrow morning"}));
  // Preset is the row's position in the submenu, in the same order as the entries of Pauses().
  // Reordering one without the other would make a label start a different pause.
  for (size_t i = 0; i < presets.size(); ++i) EXPECT_EQ(presets[i].Preset, static_cast<int>(i));
}

TEST(TrayMenu, HelpOffersANewerReleaseWhenOneIsKnown) {
  settings::Settings s = settings::Default();
  using V = std::vector<std::string>;
  // With no known release the menu ends at the report row. The separator before the update row
  // must be missing too, or it would be left dangling.
  EXPECT_EQ(labels(find(TrayMenu(TrayNow(s, {}), s, {}), "Help").Items),
            (V{"Changelog", "-", "Suggest a feature…", "Report a problem…"}));
  auto help = find(TrayMenu(TrayNow(s, {.Update = "2.1.0"}), s, {}), "Help").Items;
  EXPECT_EQ(labels(help),
            (V{"Changelog", "-", "Suggest a feature…", "Report a problem…", "-", "Get glintry Pro 2.1.0…"}));
  EXPECT_EQ(help.back().Do, TrayDo::GetUpdate);
}

// A player's title, a keyboard's and a scene's name and a release's version come from elsewhere:
// what reaches the panel holds no escape, bell or line break.
TEST(TrayMenu, TextsFromElsewhereLoseTheirControlCharacters) {
  Zone zone("UTC");
  settings::Settings s = settings::Default();
  s.Plays = "ambient";
  s.Ambient.Scene = "aurora";
  s.Ambient.Market = {painted("k1", "Bou\x1b[5mght\n")};
  // Only the control characters go; the printable rest of an escape sequence stays, as in
  // "Song]0;pwnedTwo". The last two bytes of the artist are U+009B in UTF-8, a control character
  // outside ASCII, so a filter on single bytes below 0x20 would miss it.
  const TrayInputs in{.Keyboard = "Voy\aager",
                      .Update = "2.1\x1b]0;x\x07",
                      .Title = "Song\x1b]0;pwned\x07\nTwo",
                      .Artist = "Ba\tnd\xc2\x9b",
                      .Playing = true};
  const TrayState st = TrayNow(s, in);
  const auto menu = TrayMenu(st, s, {});
  EXPECT_EQ(menu.front().Label, "Song]0;pwnedTwo · Band");
  // Index 4 because a track is set: title, pause, next and a separator come first.
  EXPECT_EQ(menu[4].Label, "Ambient: Aurora on Voyager") << "the status line";
  EXPECT_EQ(find(menu, "Scene").Items.back().Label, "Bou[5mght");
  EXPECT_EQ(find(menu, "Help").Items.back().Label, "Get glintry Pro 2.1]0;x…");
  EXPECT_EQ(TrayTooltip(st, {}), "glintry Pro · Ambient: Aurora on Voyager");
  // Every label of every submenu, whatever its source.
  std::function<void(const std::vector<TrayItem>&)> clean = [&](const std::vector<TrayItem>& rows) {
    for (const auto& r : rows) {
      EXPECT_EQ(r.Label.find_first_of("\x1b\x07\n\t"), std::string::npos) << r.Label;
      // Goes down into submenus. The lambda can call itself because it is held in a named
      // std::function that it captures by reference.
      clean(r.Items);
    }
  };
  clean(menu);
}

TEST(TrayMenu, RowsDoWhatTheirLabelsSay) {
  settings::Settings s = settings::Default();
  // A title without Playing, so the track rows exist and the first control reads "Play".
  auto menu = TrayMenu(TrayNow(s, {.Title = "Song"}), s, {});
  const struct {
    std::string label;
    TrayDo what;
  } cases[] = {
      {"Play", TrayDo::PlayPause},        {"Next track", TrayDo::NextTrack},
      {"Open glintry Pro", TrayDo::Open}, {"Start focus", TrayDo::StartFocus},
      {"Lights off", TrayDo::LightsOff},  {"Quit glintry Pro", TrayDo::Quit},
  };
  for (const auto& c : cases) EXPECT_EQ(find(menu, c.label).Do, c.what) << c.label;
  // Ending a break and stopping a work phase are the same action under two labels.
  EXPECT_EQ(find(TrayMenu(TrayNow(s, {.Focus = {"break", 1, 2}}), s, {}), "End the break").Do,
            TrayDo::StopFocus);
  EXPECT_EQ(find(TrayMenu(TrayNow(s, {.Paused = true}), s, {}), "Lights on").Do, TrayDo::LightsOn);
}

TEST(TrayMenu, EditsChangeOnlyWhatTheRowNames) {
  settings::Settings base = settings::Default();
  // Both fields start away from the values that the theme and built-in scene rows set, so that
  // clearing them shows up in the comparison.
  base.Surprise = true;
  base.Ambient.Item = "old";
  const struct {
    std::string name;
    TrayItem row;
    bool edits;
    std::function<void(settings::Settings&)> want;
  } cases[] = {
      {"mode", {.Do = TrayDo::Plays, .Arg = "cpu"}, true, [](settings::Settings& s) { s.Plays = "cpu"; }},
      {"theme turns the surprise off",
       {.Do = TrayDo::Theme, .Arg = "ember"},
       true,
       [](settings::Settings& s) {
         s.Palette = "ember";
         s.Surprise = false;
       }},
      {"built-in scene clears the item",
       {.Do = TrayDo::Scene, .Arg = "snow"},
       true,
       [](settings::Settings& s) {
         s.Ambient.Scene = "snow";
         s.Ambient.Item = "";
       }},
      {"market scene sets the item",
       {.Do = TrayDo::Scene, .Arg = "market:k1", .Item = "k1"},
       true,
       [](settings::Settings& s) {
         s.Ambient.Scene = "market:k1";
         s.Ambient.Item = "k1";
       }},
      {"not an edit", {.Do = TrayDo::LightsOff}, false, [](settings::Settings&) {}},
  };
  for (const auto& c : cases) {
    // The row edits one copy and the expectation the other. Comparing whole settings also catches
    // a field changed by mistake, and for a row that is no edit it proves that nothing was
    // touched.
    settings::Settings got = base, want = base;
    EXPECT_EQ(TrayEdit(c.row, got), c.edits) << c.name;
    c.want(want);
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(TrayMenu, KeyChangesOnlyWithWhatTheMenuShows) {
  settings::Settings s = settings::Default();
  s.Ambient.Mine = {painted("m1", "Waves")};
  const TrayInputs in{.Keyboard = "Voyager", .Title = "Song", .Artist = "Band", .Playing = true};
  // The key all cases are measured against. These inputs hold no focus phase, so the focus case
  // below goes from "Start focus" to "Stop focus (2 min left)" and has to rebuild.
  const std::string key = TrayKey(TrayNow(s, in), s);

  const struct {
    std::string name;
    std::function<void(settings::Settings&, TrayInputs&)> change;
    bool rebuilds;
  } cases[] = {
      {"brightness", [](auto& s, auto&) { s.Ambient.Brightness += 1; }, false},
      {"a focus second within the minute", [](auto&, auto& i) { i.Focus = work(119); }, true},
      {"palette", [](auto& s, auto&) { s.Palette = "ember"; }, true},
      {"painted scene renamed", [](auto& s, auto&) { s.Ambient.Mine[0].Name = "Tides"; }, true},
      {"same scene moved to the market",
       [](auto& s, auto&) {
         // The label stays "Waves", but the row's reference changes from mine to market. A key
         // made of names alone would keep a menu whose row selects a scene no longer there.
         s.Ambient.Market = s.Ambient.Mine;
         s.Ambient.Mine.clear();
       },
       true},
      {"track paused", [](auto&, auto& i) { i.Playing = false; }, true},
      {"keyboard lost", [](auto&, auto& i) { i.Keyboard.clear(); }, true},
      {"a newer release", [](auto&, auto& i) { i.Update = "9.9"; }, true},
  };
  for (const auto& c : cases) {
    settings::Settings s2 = s;
    TrayInputs in2 = in;
    c.change(s2, in2);
    EXPECT_EQ(TrayKey(TrayNow(s2, in2), s2) != key, c.rebuilds) << c.name;
  }
  // Within one focus minute the key holds still.
  TrayInputs a = in, b = in;
  // 119 and 61 seconds both round up to 2 minutes, so the menu reads the same and must not be
  // rebuilt every second.
  a.Focus = work(119);
  b.Focus = work(61);
  EXPECT_EQ(TrayKey(TrayNow(s, a), s), TrayKey(TrayNow(s, b), s));
}

TEST(TrayLightsOff, PresetsEndWhereTheirLabelsSay) {
  Zone zone("Europe/Berlin");
  const Clock::Wall now = LocalTime(2026, 12, 14, 0, 30);
  using namespace std::chrono_literals;
  // The indexes below rely on this order and count, so the assertion stops the test before a
  // shorter list is read past its end.
  ASSERT_EQ(Pauses().size(), 4u);
  EXPECT_EQ(Pauses()[0].End(now), now + 30min);
  EXPECT_EQ(Pauses()[1].End(now), now + 1h);
  EXPECT_EQ(Pauses()[2].End(now), now + 2h);
  // Counted from Monday 00:30, the morning is Tuesday's, not the one seven and a half hours away.
  EXPECT_EQ(Pauses()[3].End(now), LocalTime(2026, 12, 15, 8, 0));
}

TEST(TrayLightsOff, ResumeLooksAgainAtMostEveryMinuteAndIgnoresAStaleEnd) {
  using namespace std::chrono_literals;
  // Any time well away from Clock::Wall{} would do, since that value means no end is set in the
  // case where the lights came on meanwhile.
  const Clock::Wall t = Clock::Wall{} + 24h * 20000;
  using K = ResumeStep::Kind;
  const struct {
    std::string name;
    Clock::Wall until, now;
    ResumeStep step;
  } cases[] = {
      {"hours left waits a minute", t, t - 2h, {K::Wait, 60s}},
      {"seconds left waits exactly those", t, t - 15s, {K::Wait, 15s}},
      {"the end passed", t, t + 1s, {K::Resume, {}}},
      {"at the end", t, t, {K::Resume, {}}},
      {"lights turned on meanwhile", Clock::Wall{}, t + 1s, {}},
      {"another end chosen", t + 1h, t + 1s, {}},
  };
  // The arguments are the end this timer was started for, the end in force now, and the present.
  // If the first two differ, the step is the default one and nothing happens. Otherwise it waits
  // for what is left, at most 60 seconds: two hours give 60, fifteen seconds give 15, and reaching
  // the end exactly already resumes.
  for (const auto& c : cases) EXPECT_EQ(ResumeAt(t, c.until, c.now), c.step) << c.name;
}

}  // namespace
}  // namespace glintry::app::testing
