// The alert road and the alert history: engine, history, history.json, "alerted" event and the
// developer flag.
#include "base/clock.h"
#include "base/json.h"
#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

// The events of that name posted since the last look.
std::vector<std::string> posted(HeadlessShell& shell, std::string_view name) {
  // Take empties the shell's queue, so events of other names are thrown away as well. Look for two
  // names with one Take, not with two calls of this helper.
  std::vector<std::string> out;
  for (const auto& p : shell.Take()) {
    if (p.name == name) out.push_back(p.value.value_or(""));
  }
  return out;
}

// A file that doesn't parse fails the test here, but the caller still gets a History and carries
// on.
History fileHistory(const fs::path& p) {
  History h;
  EXPECT_TRUE(json::Read(ReadFile(p), h));
  return h;
}

TEST_F(ServiceTest, AnAlertTravelsTheWholeRoad) {
  settings::Settings s = settings::Default();
  s.Alerts = {doneRule()};
  // The rule must be on disk before the service starts, since that is where it reads its settings
  // from.
  ASSERT_TRUE(settings::Save(settingsFile().string(), s));
  App& a = startShown();

  // The capitals are deliberate: "Agent.Done" must play the same rule as the plain "agent.done"
  // sent at the end of this test.
  alert::Event ev = event("cli", "Agent.Done");
  ev.Repo = "me/it";
  ev.Number = 7;
  auto played = a.alerted(ev);
  EXPECT_EQ(played, std::vector<std::string>{"Done"});
  EXPECT_EQ(a.Eng()->Playing(), std::vector<std::string>{"Done"});

  ASSERT_EQ(a.Recent().size(), 1u);
  Received got = a.Recent()[0];
  EXPECT_EQ(got.Event(), ev);
  EXPECT_EQ(got.Rules, std::vector<std::string>{"Done"});
  EXPECT_EQ(got.Missed, "");
  auto at = ParseTime(got.At);
  ASSERT_TRUE(at);
  // The time is stored as text, so it is parsed back and only has to lie within five seconds of
  // now.
  EXPECT_LT(std::chrono::abs(*at - std::chrono::system_clock::now()), 5s);

  const std::string file = ReadFile(historyFile());
  // The second member is the empty seen time: receiving an alert does not mark the history as
  // seen.
  EXPECT_EQ(file, json::Write(History{{got}, ""})) << "compact, without a final newline";
  EXPECT_EQ(modeOf(historyFile()), 0600u);

  std::vector<HeadlessShell::Posted> all;
  for (auto& p : shell_->Take()) {
    // Frames for the page's picture of the keyboard are posted in between at moments the test
    // doesn't control, so they are left out before the order is checked.
    if (p.name != "frame") all.push_back(std::move(p));
  }
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].name, "alerted");
  EXPECT_EQ(all[0].value, json::Write(got));
  EXPECT_EQ(all[1].name, "settings") << "the first alert from the command line turns on the developer pages";
  EXPECT_TRUE(a.Settings().Developer);
  EXPECT_TRUE(settings::Load(settingsFile().string()).settings.Developer);

  // The flag is already on, so a second alert from the same source must not announce the settings
  // again. The queue was emptied above, so only events from this alert onwards count.
  a.alerted(event("cli", "agent.done"));
  EXPECT_TRUE(posted(*shell_, "settings").empty()) << "only once";
}

TEST_F(ServiceTest, SystemEventsNeverTurnOnTheDeveloperFlag) {
  App& a = start();
  a.alerted(event("system", "cpu.high"));
  EXPECT_FALSE(a.Settings().Developer);
  // No settings file existed at the start, so finding none now shows that nothing was saved, not
  // merely that the flag stayed off.
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(ServiceTest, WhyAnAlertShowedNothing) {
  struct Case {
    std::string name;
    std::string effect;
    bool paused;
    bool focus;
    std::string event;
    std::vector<std::string> rules;
    std::string missed;
  };
  // Paused lights and a quiet work phase differ: with the lights off the rule still counts as
  // played and the reason is "off", while a work phase keeps a flash from playing, so the rules
  // are empty and the reason is "focus". An event that no rule matches has no reason, even during
  // a work phase.
  const std::vector<Case> cases = {
      {"played", "flash", false, false, "agent.done", {"Done"}, ""},
      {"played while the lights are off", "flash", true, false, "agent.done", {"Done"}, "off"},
      {"held back by a quiet work phase", "flash", false, true, "agent.done", {}, "focus"},
      {"a lasting effect plays through a quiet work phase", "hold", false, true, "agent.done", {"Done"}, ""},
      {"matched nothing", "flash", false, false, "agent.started", {}, ""},
      {"matched nothing in a quiet work phase", "flash", false, true, "agent.started", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so that neither the settings nor the history of the
    // case before are loaded.
    fs::remove_all(folder());
    settings::Settings s = settings::Default();
    // Already on, so the alert from "cli" doesn't also change and save the settings.
    s.Developer = true;
    s.Alerts = {doneRule()};
    s.Alerts[0].Effect = c.effect;
    // The focus rows rest on this default; if it changed, the test should stop here and not fail
    // with a puzzling reason.
    ASSERT_TRUE(s.Focus.Quiet);
    ASSERT_TRUE(settings::Save(settingsFile().string(), s));
    App& a = start();
    a.Eng()->SetPaused(c.paused);
    if (c.focus) a.Eng()->StartFocus();

    EXPECT_EQ(a.alerted(event("cli", c.event)), c.rules);
    Received got = a.Recent().at(0);
    EXPECT_EQ(got.Rules, c.rules);
    EXPECT_EQ(got.Missed, c.missed);
    const std::string file = ReadFile(historyFile());
    EXPECT_NE(file.find("\"rules\":["), std::string::npos) << "an empty list, never null: " << file;
    EXPECT_EQ(file.find("\"missed\""), c.missed.empty() ? std::string::npos : file.find("\"missed\""));
  }
}

TEST_F(ServiceTest, TheHistoryKeepsTheNewestHundred) {
  App& a = start();
  // One more than the limit: e0 to e100 are sent, the newest goes to the front, and e0 drops off
  // the end, leaving e100 to e1.
  for (int i = 0; i < 101; ++i) a.alerted(event("system", Sprintf("e%d", i)));
  auto recent = a.Recent();
  ASSERT_EQ(recent.size(), 100u);
  EXPECT_EQ(recent.front().Name, "e100");
  EXPECT_EQ(recent.back().Name, "e1");
  EXPECT_EQ(fileHistory(historyFile()).Events, recent);
}

TEST_F(ServiceTest, AHistoryFileLoadsItsFirstHundred) {
  History big;
  // All entries carry the same time, so the cut goes by position in the file: e0 to e99 stay and
  // e100 to e149 go.
  for (int i = 0; i < 150; ++i) {
    big.Events.push_back({.Source = "github", .Name = Sprintf("e%d", i), .At = "2026-01-02T03:04:05+10:00"});
  }
  big.Seen = "2026-01-02T03:04:05+10:00";
  writeFile(historyFile(), json::Write(big));
  App& a = start();
  auto h = a.History();
  ASSERT_EQ(h.Events.size(), 100u);
  EXPECT_EQ(h.Events.front().Name, "e0");
  EXPECT_EQ(h.Events.back().Name, "e99");
  // Compared as moments and not as text, so another spelling of the same time would pass.
  EXPECT_EQ(ParseTime(h.Seen), ParseTime(big.Seen));
}

TEST_F(ServiceTest, ClearingKeepsSeenAndSeeingKeepsTheEvents) {
  App& a = start();
  a.alerted(event("system", "cpu.high"));
  EXPECT_EQ(a.History().Seen, "") << "never seen";
  a.SeenHistory();
  auto seen = a.History();
  EXPECT_EQ(seen.Events.size(), 1u);
  ASSERT_TRUE(ParseTime(seen.Seen));
  EXPECT_EQ(fileHistory(historyFile()), seen);

  // Clearing removes the events only. The seen time must come through unchanged, both in memory
  // and in the file.
  a.ClearHistory();
  auto cleared = a.History();
  EXPECT_TRUE(cleared.Events.empty());
  EXPECT_EQ(cleared.Seen, seen.Seen);
  EXPECT_EQ(fileHistory(historyFile()), cleared);
  // Position 1 is right behind the opening brace, so the list is also the first member written.
  EXPECT_EQ(ReadFile(historyFile()).find("\"events\":[]"), 1u) << "an empty list, not null";
}

TEST_F(ServiceTest, ABrokenHistoryIsLoggedAndReplacedByTheNextSave) {
  writeFile(historyFile(), "[not a history");
  App& a = start();
  EXPECT_TRUE(a.Recent().empty());
  // The unreadable file must not stop the start: the service logs it and goes on with an empty
  // history.
  EXPECT_TRUE(lines_->Has("reading history: "));
  a.alerted(event("system", "cpu.high"));
  EXPECT_EQ(fileHistory(historyFile()).Events.size(), 1u);
}

TEST_F(ServiceTest, AHistoryThatCantBeWrittenStaysInMemoryAndLeavesNoTemporaryFile) {
  App& a = start();
  // A folder in the file's place: the rename over it fails after the temporary file was written.
  fs::create_directories(historyFile() / "taken");
  // Two alerts, to show that a failed save neither loses the first event nor blocks the next one.
  a.alerted(event("system", "first"));
  a.alerted(event("system", "second"));
  EXPECT_EQ(a.Recent().size(), 2u);
  EXPECT_TRUE(fs::is_directory(historyFile() / "taken"));
  EXPECT_TRUE(lines_->Has("saving history: rename "));
  // The temporary file is written in the same folder as its target, under a name with this prefix,
  // so a leftover would show up in this listing.
  for (const auto& e : fs::directory_iterator(folder())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".history.json.")) << "no temporary file left";
  }
}

}  // namespace
}  // namespace glintry::app::testing
