// Start-up and shut-down of the service: what it loads, what it logs, what it keeps aside, and
// that it hands the keyboard back.
#include <set>

#include "base/json.h"
#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

TEST_F(ServiceTest, StartsFromTheFileRunsTheStepsAndHandsTheKeyboardBack) {
  settings::Settings s = settings::Default();
  s.Alerts = {doneRule()};
  s.Ambient.Brightness = 40;
  ASSERT_TRUE(settings::Save(settingsFile().string(), s));
  // The raw bytes, not the parsed settings: even a rewrite with equal values but another layout
  // would fail the comparison at the end.
  const std::string before = ReadFile(settingsFile());
  History h{{Received{.Source = "cli", .Name = "build.failed", .At = "2026-01-02T03:04:05Z"}}, ""};
  writeFile(historyFile(), json::Write(h));

  App& a = start();
  const fs::path running = logFile().parent_path() / "running";
  EXPECT_TRUE(fs::exists(running)) << "the run is noted for crash tracking";
  EXPECT_EQ(a.Settings().Alerts, s.Alerts);
  EXPECT_EQ(a.Eng()->Ambient().Brightness, 40);
  ASSERT_EQ(a.Recent().size(), 1u);
  EXPECT_EQ(a.Recent()[0].Name, "build.failed");
  ASSERT_TRUE(settled());
  for (const auto& step : a.Eng()->Steps()) EXPECT_EQ(step.State, engine::Done) << step.ID;

  // Nothing was sent before the page loaded; loading it sends every step once, in order, then the
  // rival programs.
  EXPECT_TRUE(shell_->Take().empty());
  // The steps have all settled by now, so what is posted is a replay for a page that came late.
  a.PageLoaded();
  std::vector<std::string> ids;
  auto posted = shell_->Take();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().name, "rivals");
  // Taken off so that the loop can insist on every remaining event being a step.
  posted.pop_back();
  for (const auto& p : posted) {
    ASSERT_EQ(p.name, "step");
    engine::Step step;
    ASSERT_TRUE(json::Read(*p.value, step));
    ids.push_back(step.ID);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"keyboard", "map", "audio", "mode"}));

  // The rules reached the engine before anything else ran.
  EXPECT_EQ(a.Eng()->Alert(event("cli", "agent.done")), std::vector<std::string>{"Done"});

  EXPECT_TRUE(a.ServiceShutdown());
  EXPECT_TRUE(board_->Opened().second) << "the keyboard was handed back and closed";
  EXPECT_FALSE(fs::exists(running)) << "a clean end withdraws the run marker";
  EXPECT_TRUE(a.ServiceShutdown()) << "a second shut-down does nothing";
  EXPECT_EQ(ReadFile(settingsFile()), before) << "start-up and shut-down never rewrite the settings";
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(lines_->All().empty()) << lines_->All().front();
}

TEST_F(ServiceTest, AnUnusableSettingsFileIsLoggedKeptAsideAndLeftAlone) {
  struct Case {
    std::string name;
    // With no value, no file is written and the start finds none.
    std::optional<std::string> file;
    std::vector<std::string> logged;  // parts of the lines, in order
    bool kept;
  };
  std::string withBadMode = json::Write(settings::Default(), true);
  // Both texts are 16 characters long, so the rest of the file stays as it was. The search relies
  // on the indented layout with a blank after the colon; should that change, find() gives npos and
  // replace() throws.
  withBadMode.replace(withBadMode.find("\"plays\": \"music\""), 16, "\"plays\": \"dance\"");
  const std::vector<Case> cases = {
      {"missing", std::nullopt, {}, false},
      {"not JSON", "{\"version\": 1, ", {"settings.json: ", "kept the settings file as it was in "}, true},
      {"newer format",
       "{\"version\": 2, \"equaliser\": {}}",
       {"settings.json: written by a newer glintry Pro (format 2); using defaults", "kept the settings file"},
       true},
      {"a part this release lacks",
       withBadMode,
       {"settings this release doesn't have went back to their defaults: what plays",
        "kept the settings file"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with an empty place and a new log, as copies and lines are counted exactly
    // below.
    fs::remove_all(folder());
    if (c.file) writeFile(settingsFile(), *c.file);
    relog();

    App& a = start();
    // Holds for all the cases: a file that is missing, unreadable or too new, and an unknown
    // value, all end at the default.
    EXPECT_EQ(a.Settings().Plays, "music");
    auto lines = lines_->All();
    // Stops here on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(lines.size(), c.logged.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_NE(lines[i].find(c.logged[i]), std::string::npos) << lines[i];

    std::vector<fs::path> kept;
    // In the missing case the folder itself may not exist, and directory_iterator would throw on
    // it.
    if (fs::exists(folder())) {
      for (const auto& e : fs::directory_iterator(folder())) {
        if (e.path().filename().string().starts_with("settings.json.broken-")) kept.push_back(e.path());
      }
    }
    if (!c.kept) {
      EXPECT_TRUE(kept.empty());
      EXPECT_FALSE(fs::exists(settingsFile())) << "a missing file stays missing until a save";
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), *c.file);
    // The copy holds the user's settings, so only the owner may read it.
    EXPECT_EQ(modeOf(kept[0]), 0600u);
    EXPECT_NE(lines.back().find(kept[0].string()), std::string::npos) << "the log names the copy";
    EXPECT_EQ(ReadFile(settingsFile()), *c.file) << "the file itself is left as it was";
  }
}

TEST_F(ServiceTest, ABrokenFileKeptAsideOutlivesTheNextSaveAndTheNextBrokenFile) {
  writeFile(settingsFile(), "{ broken one");
  App& a = start();
  settings::Settings s = a.Defaults();
  s.Theme = "dark";
  // Writes over the broken file, after which its text survives only in the copy made at the start.
  ASSERT_TRUE(a.Save(s));
  EXPECT_EQ(a.Settings().Theme, "dark");
  a.ServiceShutdown();

  // Another broken file in the same second gets a name of its own.
  writeFile(settingsFile(), "{ broken two");
  // A second start finds the second broken file. Its copy must not take the place of the first
  // one.
  start().ServiceShutdown();

  // A directory is listed in no fixed order, so the contents are compared sorted. A multiset,
  // unlike a set, would also show a copy made twice.
  std::multiset<std::string> kept;
  for (const auto& e : fs::directory_iterator(folder())) {
    if (e.path().filename().string().starts_with("settings.json.broken-")) kept.insert(ReadFile(e.path()));
  }
  EXPECT_EQ(kept, (std::multiset<std::string>{"{ broken one", "{ broken two"}));
}

TEST_F(ServiceTest, ANewerFormatFileIsNotOverwrittenByTheDeveloperFlag) {
  const std::string newer = "{\"version\": 7, \"equaliser\": {}}";
  writeFile(settingsFile(), newer);
  App& a = start();
  // The service's own handling of an event may neither write to the file nor switch the flag on in
  // memory while the file has a newer format.
  a.alerted(event("cli", "agent.done"));
  EXPECT_EQ(ReadFile(settingsFile()), newer);
  EXPECT_FALSE(a.Settings().Developer);

  // A change the user asks for still saves.
  ASSERT_TRUE(a.edit([](settings::Settings& s) -> Status {
    s.Developer = true;
    return {};
  }));
  EXPECT_NE(ReadFile(settingsFile()), newer);
}

TEST_F(ServiceTest, SurpriseSavesAnotherPaletteAtEveryStart) {
  settings::Settings s = settings::Default();
  s.Surprise = true;
  s.Palette = "green";
  ASSERT_TRUE(settings::Save(settingsFile().string(), s));
  std::string last = "green";
  // A pick that could repeat the last palette might pass a single run by luck; several runs in a
  // row make that less likely.
  for (int run = 0; run < 3; ++run) {
    App& a = start();
    std::string now = a.Settings().Palette;
    // Compared only with the run before, so a palette may come back two starts later.
    EXPECT_NE(now, last);
    // Read from the file while the service is still running, so the save can't be the work of the
    // shut-down.
    auto loaded = settings::Load(settingsFile().string());
    EXPECT_EQ(loaded.settings.Palette, now) << "saved at once";
    a.ServiceShutdown();
    last = now;
  }
}

}  // namespace
}  // namespace glintry::app::testing
